#pragma once
// The server configuration editor: the working server's configuration
// keys in one box per group, each key with the input widget of its style
// (pages/ConfigurationWidgets.h). A box is saved, or its ticked keys are
// restored to their defaults, one set command per key.
#include <string>

#include "serverdata/VQServerData.h"
#include "web/PageHandler.h"
#include "web/TemplateValues.h"

namespace Actions {

// The page action "confVQServer". Form fields: op "confSave" or
// "confRestoredefualt", confTypeBox (the submitted box's group, General
// when empty), result (the key names, separated by ";"), one field per
// key value, "list" + key for the several values of a "vqusers" key.
// A key is acted on only when the server listed it, the submitted box
// shows it and it is not read-only; a save sends a key only when its
// posted value means something else than the current one, a restore
// (refused on a version 1 server) only when the server gives the key a
// default. Every value is checked before anything is sent. The outcome
// (OPERATIONMESSAGE of the submitted box, SERVEROPERATIONMESSAGE): 
// "modify.configuration.ok", "modify.configuration.unchanged",
// "last.operation.failed" (a reply with "ERROR" or a failure line),
// "general.error-- separator --" + the entries that name each key not
// changed (joined by "<br>"), or a refusal that sent nothing:
// "operation.line.too.long-- separator --" + key,
// "modify.configuration.value.invalid-- separator --" + key,
// "restore.configuration.version.one". Not logged in to the working
// server: its server page instead.
void confVQServer(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                  const std::string& rest);

// Appends to groups the box of group groupName ("General" when empty)
// with its rows (confDataList) and the group's look; the box of
// submittedGroup ("General" when empty) also gets message, escaped once
// for the page's script strings, as OPERATIONMESSAGE. Returns groups.
Web::TemplateLoop& setConfigurationData(Web::TemplateLoop& groups, Web::TemplateLoop rows, std::string groupName,
                                        std::string submittedGroup, const std::string& message);

}  // namespace Actions

namespace Pages {

// The frame of both configuration pages: the data object of the working
// server when its account is logged in (otherwise its server page is
// built and the result is nullptr); the page is recorded as the editor's,
// so that a reload leads to it; isAdmin, the page's flag and VQSERVERNAME
// (the parameter vqserver, else the working server's name) are set.
VQServerData* openConfigurationPage(BrowserSession& session, Web::PageTemplate& tmpl,
                                    Main::ParameterMap& parameters, const std::string& rest, const char* flag);

}  // namespace Pages

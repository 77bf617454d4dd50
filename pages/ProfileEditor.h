#pragma once
// The profile rules editor: the allowed and denied nodes, session types,
// services and features of a server user's profile, or of the system's,
// with its clipboard, bandwidth and start-up script, changed group by
// group, and the whole profile deleted.
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "confVQProfiles", also reached from "userAction" with op
// "confProfiles". userName names the profile (empty,
// "VQSystemUserProfileName" or "VQ System": the system's). op "delete"
// deletes it; op "confSave" saves Configuration_Group ("sessions",
// "script", "services", "nodes", "features" or "all", in that order): the
// names of sessionsToModify, servicesToModify and nodesToModify flip
// between the old lists the page carried (old_allowed_sessions ...), and
// scriptToModify, bandwidthModifiedValue and featuresToModify (the
// clipboard) are sent only when they differ from the profile in force,
// read from the server first. Every rule is checked before anything is
// sent. OPERATIONMESSAGE: the outcome ("... has been updated", "... has
// been deleted", "Operation Failed" when any rule failed, with the
// server's lines about every failure in SERVEROPERATIONMESSAGE, "Operation
// Completed" when nothing was sent) or a refusal that sent nothing. On a
// version 1 server or with profiles off nothing is sent and the page says
// why. The page is then built from the profile as the server has it.
// Not logged in to the working server: its server page instead.
void confVQProfiles(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                    const std::string& rest);

}  // namespace Actions

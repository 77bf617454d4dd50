/*
 * Serves the manager options page. It reads the web server file at VIVerezidConfPath and lets an
 * administrator rewrite the allowed-address line of its address restriction section and then
 * reload the web server. It also stores the two manager rights in the configurator. Each step runs
 * inside reportFailure, which turns an exception into the options panel message. The rights are
 * stored only when the file could be read, and the address list shown always comes from the text
 * read or written in this request.
 */
#include "pages/ManagerOptions.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

#include "managerdb/VIVerezidConfigurator.h"
#include "pages/AddressRestrictions.h"
#include "pages/ManagerGuard.h"
#include "pages/PageParameters.h"
#include "pages/ReloadCommand.h"
#include "pages/WebServerConfFile.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"
#include "web/ConnectedServers.h"

namespace Actions {
namespace {

using Pages::isTrue;
using Pages::parameterText;
using Pages::setMessage;

// These configurator parameter names are also the request parameter names of the two check boxes.
constexpr const char* kModifyOption = "allowManagerModifyServerConfigurations";
constexpr const char* kCreateOption = "allowManagerCreateUser";

// Runs step; a failure in it is reported on the options panel. False after
// a failure.
bool reportFailure(Web::PageTemplate& tmpl, const std::function<void()>& step) {
  std::string text;
  try {
    step();
    return true;
  } catch (const Exception::Common& failure) {
    text = failure.text();
  } catch (const std::exception& failure) {
    text = failure.what();
  }
  // Only the first line break is removed: "a\nb\nc" becomes "ab\nc".
  if (std::size_t lineBreak = text.find('\n'); lineBreak != std::string::npos) text.erase(lineBreak, 1);
  tmpl.set("SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1");
  setMessage(tmpl, "OPERATIONMESSAGEPANEL", "modify.restrictions.none-- separator --" + text);
  return false;
}

// The typed list with line breaks, ";" and "," as blanks.
std::string typedList(std::string list) {
  for (char& c : list)
    if (c == '\n' || c == '\r' || c == ';' || c == ',') c = ' ';
  return list;
}

// The hosts to write for the typed list (separators already blanks):
// entries that the line holds now are taken as they are, new ones only
// when checkIsValidHost keeps them; their faults go to OPERATIONMESSAGE.
std::string hostsToWrite(Web::PageTemplate& tmpl, const std::string& list, const std::vector<std::string>& existing) {
  // "All" passes only when it is the whole typed list; "All;" becomes "All " and is then handled
  // as a host entry.
  if (list == "All") return list;
  std::string hosts, rejected;
  std::istringstream entries(list);
  for (std::string entry; entries >> entry;) {
    std::string kept = entry;
    // An entry that the section already holds is written back as typed, without checkIsValidHost.
    if (std::find(existing.begin(), existing.end(), entry) == existing.end()) {
      auto [checked, faults] = checkIsValidHost(entry);
      if (!faults.empty()) rejected += (rejected.empty() ? "" : "<br>") + faults;
      kept = checked;
    }
    if (!kept.empty()) hosts += (hosts.empty() ? "" : " ") + kept;
  }
  setMessage(tmpl, "OPERATIONMESSAGE", rejected);
  // The rewrite stops only when some entry was rejected and none was kept; an empty list with no
  // faults returns "", and an empty list is written.
  if (hosts.empty() && !rejected.empty())
    throw WebServerConf::Failure("No valid host was given: nothing was changed.");
  return hosts;
}

// Writes the typed hosts into the section, reloads the web server and
// returns the file's new text.
std::string rewriteAddressList(Web::PageTemplate& tmpl, const std::string& path, const std::string& typed) {
  const std::string list = typedList(typed);
  std::string written;
  // The section is looked up inside the lambda, so the lookup and the replacement work on the same
  // current text of the file.
  WebServerConf::rewrite(path, [&](const std::string& now) -> std::optional<std::string> {
    std::optional<AddressRestrictions::Section> section = AddressRestrictions::findSection(now);
    if (!section) throw WebServerConf::Failure("Address restriction section is missing.");
    const std::vector<std::string> existing = AddressRestrictions::allowedEntries(
        std::string_view(now).substr(section->begin, section->end - section->begin));
    const std::string line = AddressRestrictions::allowFromLine(hostsToWrite(tmpl, list, existing));
    written = AddressRestrictions::withSection(now, *section, line);
    return written;
  });

  // The reload runs only after rewrite has returned; its output is logged and shown in
  // SERVEROPERATIONMESSAGEPANEL.
  const std::string output = WebServerConf::runReloadCommand(CONFIG.get("ApacheHTTPDReloadCommand"));
  VIVerezidLog::log("After command result is: " + output, "RESTRICTIONS");
  // "ok" is tested first, so output holding both "ok" and "fail" counts as ok; output with neither
  // gives the unknown key.
  const char* outcome = output.find("ok") != std::string::npos     ? "modify.restrictions.ok"
                        : output.find("fail") != std::string::npos ? "modify.restrictions.ok.reload"
                                                                    : "modify.restrictions.ok.unknown";
  setMessage(tmpl, "OPERATIONMESSAGEPANEL", outcome);
  tmpl.set("SERVEROPERATIONMESSAGEPANEL", output);
  // The caller stores this text, so the list shown below is the one just written.
  return written;
}

// Stores both rights from the posted check boxes and throws Failure when either store reports
// false.
void storeManagerRights(Web::PageTemplate& tmpl, const Main::ParameterMap& parameters) {
  VIVerezidConfigurator& configurator = VIVerezidConfigurator::process();
  bool stored = true;
  // The store call is left of "&& stored", so the second option is still stored after the first
  // one fails; the reverse order would skip it by short-circuit.
  for (const char* option : {kModifyOption, kCreateOption})
    stored = configurator.set_viverezid_param(option, isTrue(Pages::parameter(parameters, option)) ? "1" : "0") &&
             stored;
  if (!stored) throw WebServerConf::Failure("The manager options could not be stored.");
  setMessage(tmpl, "OPERATIONMESSAGEPANEL", "modify.restrictions.ok");
  tmpl.set("doneActionsForLetManagers", "1");
}

}  // namespace

void confManagerOptions(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                        const std::string&) {
  if (Pages::leftForGuestOrLogout(session, tmpl, parameters)) return;
  setLoggedTo(session, "viverezid", std::string("confManagerOptions"));
  tmpl.set("SHOWCONFIGURATIONVIVEREZIDOPTIONSFORM", "1");
  const std::string update = parameterText(parameters, "update");
  // Anyone logged in sees the page; only an administrator changes it.
  const bool admin = isTrue(session.param("userIsVIVerezidAdmin"));
  const std::string path = CONFIG.get("VIVerezidConfPath");

  std::string text;
  // fileRead is false when the read fails, the section is missing or the rewrite throws; text then
  // holds "" or the unchanged file.
  const bool fileRead = reportFailure(tmpl, [&] {
    text = WebServerConf::readWhole(path);
    if (!AddressRestrictions::findSection(text))
      throw WebServerConf::Failure("Address restriction section is missing.");
    if (update == "yes" && admin) text = rewriteAddressList(tmpl, path, parameterText(parameters, "ipacclist"));
  });
  // A page whose web server file cannot be read changes nothing: its
  // failure stays the page's message.
  reportFailure(tmpl, [&] {
    // Storing comes before reading the options back, so the boxes show the values just stored.
    if (update == "letManager" && admin && fileRead) storeManagerRights(tmpl, parameters);
    VIVerezidConfigurator& configurator = VIVerezidConfigurator::process();
    if (isTrue(configurator.get_viverezid_param(kModifyOption))) tmpl.set("CHECK_ALLOW_MODIFY_CONFIG", "checked");
    if (isTrue(configurator.get_viverezid_param(kCreateOption))) tmpl.set("CHECK_ALLOW_CREATE_USER", "checked");
  });

  // The section is looked up again because text may now be the rewritten file; without a section,
  // showList gets an empty view.
  std::optional<AddressRestrictions::Section> section = AddressRestrictions::findSection(text);
  const AddressRestrictions::ShownList shown = AddressRestrictions::showList(
      section ? std::string_view(text).substr(section->begin, section->end - section->begin) : std::string_view());
  tmpl.set("ALLOW_FROM", shown.allowFrom);
  tmpl.set("ALLOW_FROM_VIEW", shown.allowFromView);
  if (shown.allAddresses) tmpl.set("ALLOW_FROM_ALL", "1");
  tmpl.set("ROWS", static_cast<long long>(shown.rows));
}

}  // namespace Actions

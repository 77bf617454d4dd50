#include "startup/MainLine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "managerdb/DatabaseBootstrap.h"
#include "managerdb/VIVerezidConfigurator.h"
#include "startup/ConfigStore.h"
#include "startup/ErrorLogText.h"
#include "startup/Exception/Exceptions.h"
#include "startup/NameResolver.h"
#include "startup/ShellMode.h"
#include "startup/TextFields.h"
#include "startup/VIVerezidLog.h"
#include "web/HttpParameters.h"
#include "web/HttpSession.h"
#include "web/LinkHooks.h"
#include "web/RequestContext.h"
#include "web/RequestRoad.h"
#include "web/ResponseHeaders.h"
#include "web/ResponseOutput.h"

namespace Main {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// name, and host = name + "." + domain.
void splitHost(const std::string& serverName, std::string& name, std::string& host) {
  std::vector<std::string> labels = TextFields::split(serverName, '.');
  name = labels.empty() ? "" : labels.front();
  std::string domain;
  for (std::size_t i = 1; i < labels.size(); ++i) domain += (i > 1 ? "." : "") + labels[i];
  host = name + "." + domain;
}

// Four groups of one to three digits joined by dots.
bool isDottedIPv4(const std::string& text) {
  int groups = 0, digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (++digits > 3) return false;
    } else if (c == '.' && digits > 0 && groups < 3) {
      ++groups;
      digits = 0;
    } else {
      return false;
    }
  }
  return groups == 3 && digits > 0;
}

// A failure before any page still answers with a page: the failure header
// block and the built-in error page (no template, no session id, no cookie).
void sendFailurePage() {
  if (checkLaunchMode() != "cgi_mode" || Web::Response::sentAnything()) return;
  Web::Response::print(Web::kFailureHeaderBlock);
  Web::Response::print(kBuiltInErrorPage);
  Web::Response::send();
}

int writeFailure(const std::string& text) {
  sendFailurePage();
  std::fflush(stdout);
  const std::string line = ErrorLogText::oneLine(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 255;
}

// However the request ends, the cache records are written back, the
// browser-session locks are given back and what the request printed goes
// out.
struct RequestEnd {
  ~RequestEnd() {
    HTTPSessionClose();
    Web::Response::send();
  }
};

// The page of a request whose records could not be written back: whatever
// it printed is replaced by the error page that says so.
void showSessionNotStored(BrowserSession& session, const ParameterMap& parameters) {
  VIVerezidLog::log("The records of browser session '" + CONFIG.get("CGI::SessionId") +
                        "' could not be stored; the page says so",
                    "ERROR");
  Web::Response::discard();
  templateError("The browser session could not be stored", session, parameters, kSessionNotStored);
}

// The end of a request whose records are written back, whose locks are
// given back and whose page is sent: the databases are closed and the
// output flushed here, and what is left is only memory, which the process
// leaves to the system instead of freeing it piece by piece (the records
// of a long session list take longer to free than to read). The sanitizer
// build ends the normal way, so that its leak check still runs.
int leaveRequest(int status) {
  ManagerDB::closeAll();
  std::fflush(nullptr);
#ifndef __SANITIZE_ADDRESS__
  _exit(status);
#endif
  return status;
}

int runCgiMode() {
  // Lives until the cache records are written back: it holds the request's
  // data objects and request-level values.
  Web::RequestContext request;
  ManagerDB::bootstrap();
  initConfigData();
  const FormBody body = readRequestBody();
  RequestEnd end;
  registerLinkHooks();
  BrowserSession& session = HTTPSessionInit();
  const ParameterMap parameters = mergeHash(HTTPGetParameters(), HTTPPostParameters(body));
  try {
    if (!body.complete) throw IncompleteBody("The form body did not arrive within the reply deadline");
    requestPrologue(session, parameters);
  } catch (const Exception::Common& failure) {
    errorRoad(failureOf(failure), session, parameters);
  } catch (const std::exception& failure) {
    errorRoad(failureOf(failure), session, parameters);
  }
  // The page is printed only now, so that it tells what was stored.
  if (HTTPSessionClose() == SessionStore::WriteBack::Failed) showSessionNotStored(session, parameters);
  Web::Response::send();
  purgeIdleBrowserSessions();
  return leaveRequest(0);
}

}  // namespace

std::string checkLaunchMode() {
  return environment("SCRIPT_FILENAME").empty() ? "shell_mode" : "cgi_mode";
}

void deriveIdentity(const std::string& serverName, const std::string& serverPort) {
  std::string name, host;
  splitHost(serverName, name, host);
  if (isDottedIPv4(host)) {
    std::string found = NameResolver::current().hostOfAddress(host);
    if (!found.empty()) {
      splitHost(found, name, host);
    } else {
      name = host;
    }
  }
  CONFIG.define("viverezid.name", name);
  if (std::size_t local = host.find(".local"); local != std::string::npos) host.erase(local, 6);
  CONFIG.define("viverezid.host", host);
  CONFIG.define("viverezid.port", serverPort);
  CONFIG.define("HOSTNAME", host + ":" + serverPort);
}

void initConfigData() {
  deriveIdentity(environment("SERVER_NAME"), environment("SERVER_PORT"));
  VIVerezidConfigurator::process();
}

int run(int argc, char** argv) {
  try {
    fillDefaults();
    init_by_config_file(CONFIG.get("CONFIG_FILE"));
    VIVerezidLog::init(CONFIG.get("SessionLogLevel"));
    VIVerezidLog::log("Starting Main Program. Log level set to " + CONFIG.get("SessionLogLevel"),
                      "DEBUG");
    if (checkLaunchMode() == "shell_mode") return runShellMode(argc > 1 ? argv[1] : "");
    return runCgiMode();
  } catch (const Exception::Common& failure) {
    return writeFailure(failure.toString());
  } catch (const std::exception& failure) {
    return writeFailure(failure.what());
  }
}

}  // namespace Main

/*
 * Carries out the node page actions on the logged-in working server. nodeStart and nodeStop share
 * one body, switchNode, which is driven by a NodeSwitch entry: its member-function pointer, its
 * phrases and its message keys. nodeAdd and nodeDel each run their own flow. Every path gets the
 * server from Pages::loggedInServer, checks the parameters and sends one operation. It shows the
 * reply lines and matches known server phrases before falling back to Pages::resultOf. Add, start
 * and stop settle a NoReply result from the node's cached record.
 */
#include "pages/NodeOperations.h"

#include "commands/ServerOperation.h"
#include "managerdb/RecordFields.h"
#include "pages/NodeList.h"
#include "pages/OperationResult.h"
#include "pages/PageParameters.h"
#include "pages/WorkingServer.h"
#include "startup/VIVerezidLog.h"
#include "web/OperationMessages.h"
#include "web/RequestContext.h"

namespace Actions {
namespace {

using Pages::OperationResult;
using Pages::parameterText;
using ServerOperation::Outcome;

void log(const std::string& text) { VIVerezidLog::log(text, "DEBUG", "Actions"); }

// The server's reply lines, when it said anything.
void showReply(Web::PageTemplate& tmpl, const std::string& reply) {
  // A reply of "0" counts as nothing said, the same rule resultOf uses for NoReply, so no empty
  // reply block is shown.
  if (!reply.empty() && reply != "0") tmpl.set("SERVEROPERATIONMESSAGE", get_server_operation_message(reply));
}

// Ends on the node list with the message key.
void endOnNodeList(BrowserSession& session, Web::PageTemplate& tmpl, const Main::ParameterMap& parameters,
                   const std::string& key, const char* added) {
  // The list is rebuilt from the cache first; only then are the flags set and the message key,
  // escaped by setMessage, stored.
  refreshNodeListPage(session, tmpl, parameters);
  tmpl.set("ISNODEADDEDSUCCESSFULLY", added);
  tmpl.set("SHOWLISTNODE", "1");
  Pages::setMessage(tmpl, "OPERATIONMESSAGE", key);
}

// Ends on the add-node form with the message key.
void endOnAddForm(Web::PageTemplate& tmpl, const std::string& key) {
  // Always "0": every route back to the form, including a server refusal after sending, reports
  // the node as not added.
  tmpl.set("ISNODEADDEDSUCCESSFULLY", "0");
  tmpl.set("SHOWNODEADDFORM", "1");
  Pages::setMessage(tmpl, "OPERATIONMESSAGE", key);
}

// A node name the pages send: not empty, and able to stand between the
// double quotes of a command line.
bool isNodeName(const std::string& node) { return !node.empty() && ServerOperation::isSendable(node); }

// "1" when the operation was sent, "0" when it was refused before sending.
const char* sentFlag(const Outcome& outcome) {
  // Only a refusal before sending gives "0". An operation the server rejected still gives "1": for
  // example, a failed delete shows "last.operation.failed" with flag "1".
  return outcome.refused == ServerOperation::Refusal::None ? "1" : "0";
}

bool isListed(VQServerData& server, const std::string& node) {
  const CacheValue& record = server.getNodeHash(node);
  // True only when the cache holds a non-empty map under that key; a missing or non-map record
  // counts as not listed.
  return record.asMap() && !record.asMap()->empty();
}

// nodeStart and nodeStop.
struct NodeSwitch {
  const char* doing;
  // Called as (server->*operation)(node), so one switchNode body serves both startNode and
  // stopNode.
  Outcome (VQServerData::*operation)(const std::string&);
  const char* alreadyTail;  // "Node: <node>" + this
  // This key and the next two end in the separator, and switchNode appends the node name to them.
  const char* alreadyKey;
  const char* unknownKey;
  const char* doneKey;
  const char* status;  // the node's status afterwards
};

void switchNode(const NodeSwitch& change, BrowserSession& session, Web::PageTemplate& tmpl,
                Main::ParameterMap& parameters, const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  const std::string node = parameterText(parameters, "nodeName");
  const int administrator = server->isAdmin();
  tmpl.set("USERISADMIN", administrator);
  // Non-administrators are turned away before the name is checked. Neither refusal sends anything,
  // so the flag is "0".
  if (!administrator) return endOnNodeList(session, tmpl, parameters, "nodes.privileges", "0");
  if (!isNodeName(node)) return endOnNodeList(session, tmpl, parameters, "add.nodes.name", "0");

  log(std::string("Executing ") + change.doing + " operation on " + node + ".");
  const Outcome outcome = (server->*change.operation)(node);
  const std::string reply = Pages::replyText(outcome);
  showReply(tmpl, reply);
  std::string key;
  // Known server phrases are checked before resultOf. A reply such as "Node: n1 is already
  // running" therefore yields "start.nodes.already.running-- separator --n1" rather than a generic
  // outcome.
  if (Pages::holdsPhrase(reply, "Node: ", change.alreadyTail)) {
    key = change.alreadyKey + node;
  } else if (Pages::holdsPhrase(reply, "Cannot found node:")) {
    key = change.unknownKey + node;
  } else {
    OperationResult result = Pages::resultOf(outcome);
    // A silent server is judged by the node's cached Status. For a start, a Status containing
    // "running" counts as Done and anything else counts as Failed.
    if (result == OperationResult::NoReply)
      result = RecordFields::text(&server->getNodeHash(node), "Status").find(change.status) != std::string::npos
                   ? OperationResult::Done
                   : OperationResult::Failed;
    // NoReply has been settled above, so only Done, LineTooLong and Failed remain here.
    key = result == OperationResult::Done          ? change.doneKey + node
          : result == OperationResult::LineTooLong ? "operation.line.too.long"
                                                   : "last.operation.failed";
  }
  endOnNodeList(session, tmpl, parameters, key, sentFlag(outcome));
}

}  // namespace

void nodeAdd(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
             const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  const std::string host = parameterText(parameters, "NodeHostName");
  const std::string port = parameterText(parameters, "nodePort");
  const std::string type = parameterText(parameters, "ConnectionTypeNode");
  tmpl.set("USERISADMIN", server->isAdmin());
  // Host must be non-empty. Port and connection type may be empty but, like host, must be able to
  // stand between the quotes of a command line.
  if (host.empty() || !ServerOperation::isSendable(host) || !ServerOperation::isSendable(port) ||
      !ServerOperation::isSendable(type))
    return endOnAddForm(tmpl, "add.nodes.name");

  const Outcome outcome = server->addNode(host, port, type);
  const std::string reply = Pages::replyText(outcome);
  showReply(tmpl, reply);
  // The duplicate and bad-port phrases return to the form with the host appended to the key,
  // before resultOf is consulted.
  if (Pages::holdsPhrase(reply, "Node already exist"))
    return endOnAddForm(tmpl, "add.nodes.already.exists-- separator --" + host);
  if (Pages::holdsPhrase(reply, "Port: ", " is not valid"))
    return endOnAddForm(tmpl, "add.nodes.port.not.valid-- separator --" + host);
  // For a silent server, host "h" with port "5000" counts as added when the cache lists "h:5000"
  // or "h".
  OperationResult result = Pages::resultOf(outcome);
  if (result == OperationResult::LineTooLong) return endOnAddForm(tmpl, "operation.line.too.long");
  // The reloaded node list tells what a silent server did.
  if (result == OperationResult::NoReply)
    result = isListed(*server, host + ":" + port) || isListed(*server, host) ? OperationResult::Done
                                                                               : OperationResult::Failed;
  const bool added = result == OperationResult::Done;
  // Closes the form so only the refreshed list shows.
  tmpl.set("SHOWNODEADDFORM", "0");
  endOnNodeList(session, tmpl, parameters, added ? "add.nodes.ok-- separator --" + host : "last.operation.failed",
                added ? "1" : "0");
}

void nodeStart(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
               const std::string& rest) {
  switchNode({"start", &VQServerData::startNode, " is already running", "start.nodes.already.running-- separator --",
              "start.nodes.not.exists-- separator --", "start.nodes.ok-- separator --", "running"},
             session, tmpl, parameters, rest);
}

void nodeStop(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
              const std::string& rest) {
  switchNode({"stop", &VQServerData::stopNode, " is already stopped", "stop.nodes.already.stopped-- separator --",
              "stop.nodes.not.exists-- separator --", "stop.nodes.ok-- separator --", "stopped"},
             session, tmpl, parameters, rest);
}

void nodeDel(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
             const std::string& rest) {
  VQServerData* server = Pages::loggedInServer(session, tmpl, parameters, rest);
  if (!server) return;
  const std::string node = parameterText(parameters, "nodeName");
  tmpl.set("USERISADMIN", server->isAdmin());
  // Load balancing is set before the name check, so it is present on every ending of this action.
  tmpl.set("ENABLED_LOAD_BALANCING", Pages::loadBalancingSwitch(*server));
  if (!isNodeName(node)) return endOnNodeList(session, tmpl, parameters, "add.nodes.name", "0");

  const Outcome outcome = server->delNode(node);
  const std::string reply = Pages::replyText(outcome);
  showReply(tmpl, reply);
  std::string key;
  // The restriction phrase gets its own key with the node name, before resultOf is consulted.
  if (Pages::holdsPhrase(reply, "Node is set for user restrictions")) {
    key = "del.nodes.none.is.restrictions-- separator --" + node;
  } else {
    switch (Pages::resultOf(outcome)) {
      case OperationResult::Done: key = "del.nodes.ok-- separator --" + node; break;
      // Unlike add, start and stop, a silent delete is not checked against the cache; it is
      // reported as no reply.
      case OperationResult::NoReply: key = "operation.no.reply"; break;
      case OperationResult::LineTooLong: key = "operation.line.too.long"; break;
      case OperationResult::Failed: key = "last.operation.failed"; break;
    }
  }
  endOnNodeList(session, tmpl, parameters, key, sentFlag(outcome));
}

}  // namespace Actions

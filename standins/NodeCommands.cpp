// Nodes: the node table, adding, deleting, starting and stopping. A node
// is named "host:port".
//   nodelist                          104, the node table
//   nodeadd --host="H" --port="P" --connection="C"
//   nodedel --node="N"   nodestart --node="N"   nodestop --node="N"
// Changes are administrators' work; an empty node name is refused before
// anything is looked up. The refusals carry the phrases the console looks
// for: "Node already exists", "Port: P is not valid",
// "Cannot found node: N", "Node: N is already running" (or stopped) and
// "Node is set for user restrictions".
#include <algorithm>
#include <cctype>

#include "standins/CommandFamilies.h"
#include "standins/CommandLine.h"
#include "standins/Session.h"
#include "standins/State.h"
#include "standins/Table.h"

namespace standin {
namespace {

std::string notAdministrator() { return refusal("permission denied: administrator level required"); }

bool validHost(const std::string& host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

bool validPort(const std::string& port) {
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  long number = std::stol(port);
  return number >= 1 && number <= 65535;
}

// The node a --node command names, for an administrator; otherwise the
// refusal to send.
struct NamedNode {
  std::vector<Node> nodes;
  std::string name;
  std::string refused;
  Node* node() { return findBy(nodes, &Node::name, name); }
};

NamedNode namedNode(Session& session, const std::string& line) {
  NamedNode found;
  CommandLine command(line);
  std::string why = command.check({"node"});
  if (why.empty()) why = command.empty({"node"});
  if (!why.empty()) {
    found.refused = refusal(why);
  } else if (!session.isAdmin()) {
    found.refused = notAdministrator();
  } else {
    found.name = command.value("node");
    found.nodes = load<Node>(session.folder());
    if (!found.node()) found.refused = refusal("Cannot found node: " + found.name);
  }
  return found;
}

// Starts or stops a node.
std::string setStatus(Session& session, const std::string& line, const std::string& status,
                      const std::string& doneText) {
  NamedNode found = namedNode(session, line);
  if (!found.refused.empty()) return found.refused;
  std::vector<Node>& nodes = found.nodes;
  Node* node = found.node();
  const std::string& name = found.name;
  if (node->status == status) return refusal("Node: " + name + " is already " + status);
  node->status = status;
  save(session.folder(), nodes);
  return done("100", "Node: " + name + " " + doneText);
}

}  // namespace

std::string nodelist(Session& session, const std::string& line) {
  if (std::string why = CommandLine(line).check({}); !why.empty()) return refusal(why);
  std::vector<std::vector<std::string>> rows;
  for (const Node& node : load<Node>(session.folder())) rows.push_back({node.name, node.connection, node.status});
  return replyLine("104", "Node list") + formatTable({"Node", "Connection", "Status"}, rows) + kPrompt;
}

std::string nodeadd(Session& session, const std::string& line) {
  CommandLine command(line);
  if (std::string why = command.check({"host", "port", "connection"}); !why.empty()) return refusal(why);
  if (!session.isAdmin()) return notAdministrator();
  std::string host = command.value("host"), port = command.value("port");
  if (!validHost(host)) return refusal("Host: " + host + " is not valid");
  if (!validPort(port)) return refusal("Port: " + port + " is not valid");
  if (command.value("connection").empty()) return refusal("the connection type is missing");
  std::vector<Node> nodes = load<Node>(session.folder());
  std::string name = host + ":" + port;
  if (findBy(nodes, &Node::name, name)) return refusal("Node already exists: " + name);
  nodes.push_back(Node{name, command.value("connection"), "stopped"});
  save(session.folder(), nodes);
  return done("100", "Node " + name + " added");
}

std::string nodedel(Session& session, const std::string& line) {
  NamedNode found = namedNode(session, line);
  if (!found.refused.empty()) return found.refused;
  std::vector<Node>& nodes = found.nodes;
  Node* node = found.node();
  const std::string& name = found.name;
  for (const Rule& rule : load<Rule>(session.folder()))
    if (rule.kind == "node" && (rule.name == node->name || rule.name == node->host()))
      return refusal("Node is set for user restrictions: " + name);
  std::erase_if(nodes, [&](const Node& n) { return n.name == name; });
  save(session.folder(), nodes);
  return done("100", "Node " + name + " deleted");
}

std::string nodestart(Session& session, const std::string& line) {
  return setStatus(session, line, "running", "started");
}

std::string nodestop(Session& session, const std::string& line) {
  return setStatus(session, line, "stopped", "stopped");
}

}  // namespace standin

// The node pages and operations, and the two dispatchers of user and node
// operations, through the real executable, the test templates and the
// stand-in server (three nodes, load balancing on): the node list, add,
// start, stop and delete with each reply class and the exact lines the
// server received; every op of userAction and nodeAction; nodeAction's
// refusals on a version 1 server and with load balancing off.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/CgiRunner.h"
#include "tests/support/ConnectedConsole.h"
#include "tests/support/StandinDialogue.h"
#include "tests/support/StandinServers.h"
#include "tests/support/StandinPageTest.h"
#include "tests/support/TemplateDump.h"

namespace {

using testsupport::ConnectedConsole;
using testsupport::rowsOf;
using testsupport::TemplateDump;
using testsupport::TestTree;
using Names = std::vector<std::string>;

// The lines of sent that begin with one of the node commands.
Names nodeCommands(const std::string& sent) {
  Names found;
  for (const std::string& line : testsupport::transcriptLines(sent))
    for (const char* word : {"nodeadd", "nodedel", "nodestart", "nodestop"})
      if (line.rfind(std::string(word) + " ", 0) == 0) found.push_back(line);
  return found;
}

class NodePages : public testsupport::StandinPageTest {
 protected:
  std::string nodesOnServer() { return tree.readFile(testsupport::standinFile("localhost", "22", "nodes")); }

  Names listed(const TemplateDump& page) { return rowsOf(page, "NODES", {"Node", "Connection", "Status"}); }
};

TEST_F(NodePages, TheListInEveryOrder) {
  connect();
  const Names byName = {"node1.example:4000 vq running", "node2.example:4000 vq stopped", "node3.example:22 ssh running"};
  struct Case {
    const char* order;
    Names nodes;
  };
  const Case cases[] = {
      {"", byName},
      {"order1=2", {byName[2], byName[1], byName[0]}},
      {"order2=1", {byName[2], byName[0], byName[1]}},  // ssh < vq, ties in name order
      {"order3=1", {byName[0], byName[2], byName[1]}},  // running < stopped
      {"order3=2", {byName[1], byName[2], byName[0]}},
      {"order4=1", byName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    TemplateDump page = console->get(std::string("action=nodeList&") + c.order);
    EXPECT_EQ(listed(page), c.nodes);
    EXPECT_EQ(page.var("SHOWLISTNODE"), "1");
    EXPECT_EQ(page.var("NONODE"), "0");
    EXPECT_EQ(page.var("ENABLED_LOAD_BALANCING"), "1");
    EXPECT_EQ(page.var("USERISADMIN"), "1");
    EXPECT_EQ(nodeCommands(sent.fresh()), Names{});
  }
}

TEST_F(NodePages, AddStartStopAndDeleteWithEachReply) {
  connect();
  struct Case {
    const char* what;
    std::string action;  // action and fields
    const char* line;    // what the server must receive; "" for nothing
    const char* key;
    const char* addedFlag;
    const char* addForm;   // SHOWNODEADDFORM, nullptr for unset
    const char* listShown; // SHOWLISTNODE, nullptr for unset
  };
  const Case cases[] = {
      {"add", "action=nodeAdd&NodeHostName=node4.example&nodePort=4100&ConnectionTypeNode=vq",
       "nodeadd --host=\"node4.example\" --port=\"4100\" --connection=\"vq\"", "add.nodes.ok-- separator --node4.example",
       "1", "0", "1"},
      {"add an existing node", "action=nodeAdd&NodeHostName=node4.example&nodePort=4100&ConnectionTypeNode=vq",
       "nodeadd --host=\"node4.example\" --port=\"4100\" --connection=\"vq\"",
       "add.nodes.already.exists-- separator --node4.example", "0", "1", nullptr},
      {"add with a bad port", "action=nodeAdd&NodeHostName=node5.example&nodePort=99999&ConnectionTypeNode=vq",
       "nodeadd --host=\"node5.example\" --port=\"99999\" --connection=\"vq\"",
       "add.nodes.port.not.valid-- separator --node5.example", "0", "1", nullptr},
      {"add a host the server refuses", "action=nodeAdd&NodeHostName=bad%2Fhost&nodePort=4000&ConnectionTypeNode=vq",
       "nodeadd --host=\"bad/host\" --port=\"4000\" --connection=\"vq\"", "last.operation.failed", "0", "0", "1"},
      {"add a host with a double quote", "action=nodeAdd&NodeHostName=a%22b&nodePort=4000&ConnectionTypeNode=vq", "",
       "add.nodes.name", "0", "1", nullptr},
      {"add without a host", "action=nodeAdd&NodeHostName=&nodePort=4000&ConnectionTypeNode=vq", "", "add.nodes.name",
       "0", "1", nullptr},
      {"start", "action=nodeAction&op=start&nodeName=node2.example:4000", "nodestart --node=\"node2.example:4000\"",
       "start.nodes.ok-- separator --node2.example:4000", "1", nullptr, "1"},
      {"start a running node", "action=nodeAction&op=start&nodeName=node2.example:4000",
       "nodestart --node=\"node2.example:4000\"", "start.nodes.already.running-- separator --node2.example:4000", "1",
       nullptr, "1"},
      {"start an unknown node", "action=nodeAction&op=start&nodeName=nowhere:1", "nodestart --node=\"nowhere:1\"",
       "start.nodes.not.exists-- separator --nowhere:1", "1", nullptr, "1"},
      {"stop", "action=nodeAction&op=stop&nodeName=node2.example:4000", "nodestop --node=\"node2.example:4000\"",
       "stop.nodes.ok-- separator --node2.example:4000", "1", nullptr, "1"},
      {"stop a stopped node", "action=nodeAction&op=stop&nodeName=node2.example:4000",
       "nodestop --node=\"node2.example:4000\"", "stop.nodes.already.stopped-- separator --node2.example:4000", "1",
       nullptr, "1"},
      {"stop an unknown node", "action=nodeAction&op=stop&nodeName=nowhere:1", "nodestop --node=\"nowhere:1\"",
       "stop.nodes.not.exists-- separator --nowhere:1", "1", nullptr, "1"},
      {"toggle a running node stops it", "action=nodeAction&op=Enable_Disable&status=running&nodeName=node3.example:22",
       "nodestop --node=\"node3.example:22\"", "stop.nodes.ok-- separator --node3.example:22", "1", nullptr, "1"},
      {"toggle a stopped node starts it", "action=nodeAction&op=Enable_Disable&status=stopped&nodeName=node3.example:22",
       "nodestart --node=\"node3.example:22\"", "start.nodes.ok-- separator --node3.example:22", "1", nullptr, "1"},
      {"delete a node of a profile rule", "action=nodeAction&op=DeleteNode&nodeName=node1.example:4000",
       "nodedel --node=\"node1.example:4000\"", "del.nodes.none.is.restrictions-- separator --node1.example:4000", "1",
       nullptr, "1"},
      {"delete", "action=nodeAction&op=DeleteNode&nodeName=node4.example:4100", "nodedel --node=\"node4.example:4100\"",
       "del.nodes.ok-- separator --node4.example:4100", "1", nullptr, "1"},
      {"delete an unknown node", "action=nodeDel&nodeName=nowhere:1", "nodedel --node=\"nowhere:1\"",
       "last.operation.failed", "1", nullptr, "1"},
      // Nothing sent: the flag says so.
      {"start without a node", "action=nodeAction&op=start&nodeName=", "", "add.nodes.name", "0", nullptr, "1"},
      {"stop without a node", "action=nodeAction&op=stop&nodeName=", "", "add.nodes.name", "0", nullptr, "1"},
      {"delete without a node", "action=nodeAction&op=DeleteNode&nodeName=", "", "add.nodes.name", "0", nullptr, "1"},
      {"start a node that ends in a backslash", "action=nodeStart&nodeName=node2.example:4000%5C", "",
       "add.nodes.name", "0", nullptr, "1"},
      {"delete a node that ends in a backslash", "action=nodeDel&nodeName=node2.example:4000%5C", "",
       "add.nodes.name", "0", nullptr, "1"},
      {"add a connection type that ends in a backslash",
       "action=nodeAdd&NodeHostName=node6.example&nodePort=4000&ConnectionTypeNode=vq%5C", "", "add.nodes.name", "0",
       "1", nullptr},
      {"start a node too long to send", "action=nodeStart&nodeName=" + std::string(4100, 'n'), "",
       "operation.line.too.long", "0", nullptr, "1"},
      {"stop a node too long to send", "action=nodeStop&nodeName=" + std::string(4100, 'n'), "",
       "operation.line.too.long", "0", nullptr, "1"},
      {"delete a node too long to send", "action=nodeDel&nodeName=" + std::string(4100, 'n'), "",
       "operation.line.too.long", "0", nullptr, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemplateDump page = console->get(c.action);
    EXPECT_EQ(nodeCommands(sent.fresh()), *c.line ? Names{c.line} : Names{});
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), c.key);
    EXPECT_EQ(page.var("ISNODEADDEDSUCCESSFULLY"), c.addedFlag);
    EXPECT_EQ(page.var("SHOWNODEADDFORM"), c.addForm ? std::optional<std::string>(c.addForm) : std::nullopt);
    EXPECT_EQ(page.var("SHOWLISTNODE"), c.listShown ? std::optional<std::string>(c.listShown) : std::nullopt);
    // The server's words stand beside every key of a reply.
    if (*c.line) {
      EXPECT_NE(page.var("SERVEROPERATIONMESSAGE"), std::nullopt);
    }
  }
  EXPECT_EQ(nodesOnServer(),
            "# name|connection|status\n"
            "node1.example:4000|vq|running\n"
            "node2.example:4000|vq|stopped\n"
            "node3.example:22|ssh|running\n");
}

// A node list the server refuses is told with its words and leaves the
// cached list as it was: on the list page, and after an operation whose
// list the server then refuses (the operation's own outcome stays).
TEST_F(NodePages, ARefusedNodeListIsToldAndTheCachedOneKept) {
  connect();
  const Names byName = {"node1.example:4000 vq running", "node2.example:4000 vq stopped", "node3.example:22 ssh running"};
  EXPECT_EQ(listed(console->get("action=nodeList")), byName);
  const std::string record = testsupport::serverRecordId(console->sessionId(), "localhost");
  const std::string cached = testsupport::storedField(tree, record, "nodesHash", "reply");
  sent.fresh();
  servers.setFaults("localhost", "22", "deny nodelist\n");
  struct Case {
    const char* what;
    std::string query;
    std::string message;
    std::optional<std::string> serverWords;
    Names operations;  // node commands sent
  };
  const Case cases[] = {
      {"the list page", "action=nodeList", "last.operation.failed", " ERROR: permission denied.<br>", {}},
      {"a start, then the list", "action=nodeAction&op=start&nodeName=node2.example:4000",
       "start.nodes.ok-- separator --node2.example:4000", " Node: node2.example:4000 started.<br>", {"nodestart --node=\"node2.example:4000\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemplateDump page = console->get(c.query);
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), c.message);
    EXPECT_EQ(page.var("SERVEROPERATIONMESSAGE"), c.serverWords);
    EXPECT_EQ(nodeCommands(sent.fresh()), c.operations);
    EXPECT_EQ(listed(page), byName);
    EXPECT_EQ(testsupport::storedField(tree, record, "nodesHash", "reply"), cached);
  }
  servers.setFaults("localhost", "22", "");
}

TEST_F(NodePages, TheLastNodeDeletedLeavesNoRowsAndNoPages) {
  tree.writeFile(testsupport::standinFile("localhost", "22", "nodes"), "# name|connection|status\nsolo.example:4000|vq|stopped\n");
  connect();
  TemplateDump page = console->get("action=nodeAction&op=DeleteNode&nodeName=solo.example:4000");
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "del.nodes.ok-- separator --solo.example:4000");
  EXPECT_EQ(page.var("NONODE"), "1");
  EXPECT_EQ(page.var("paginationLinks"), std::nullopt);
  EXPECT_TRUE(rowsOf(page, "NODES", {"Node"}).empty());
}

TEST_F(NodePages, AUserLevelLoginStartsAndStopsNothing) {
  connect("alice", "alice123");
  for (const char* action : {"nodeStart", "nodeStop"}) {
    SCOPED_TRACE(action);
    TemplateDump page = console->get(std::string("action=") + action + "&nodeName=node2.example:4000");
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), "nodes.privileges");
    EXPECT_EQ(page.var("ISNODEADDEDSUCCESSFULLY"), "0");
    EXPECT_EQ(page.var("SHOWLISTNODE"), "1");
    EXPECT_EQ(nodeCommands(sent.fresh()), Names{});
  }
  // The list is an administrator's; the forms too.
  TemplateDump page = console->get("action=nodeList");
  EXPECT_EQ(page.var("SHOWWARNINGPAGE"), "1");
  EXPECT_EQ(page.var("ERRORMESSAGE"), "Only administrators can view node list.");
  for (const char* op : {"Add", "Del"}) {
    SCOPED_TRACE(op);
    page = console->get(std::string("action=nodeAction&op=") + op + "&nodeName=node2.example:4000");
    EXPECT_EQ(page.var("OPERATIONMESSAGE"), "add.users.privileges");
    EXPECT_EQ(page.var("SHOWNODEADDFORM"), std::nullopt);
    EXPECT_EQ(page.var("SHOWNODEDELFORM"), std::nullopt);
    EXPECT_EQ(page.var("SHOWLISTUSER"), "1");
  }
  // Deleting is the server's decision.
  page = console->get("action=nodeAction&op=DeleteNode&nodeName=node2.example:4000");
  EXPECT_EQ(nodeCommands(sent.fresh()), Names{"nodedel --node=\"node2.example:4000\""});
  EXPECT_EQ(page.var("OPERATIONMESSAGE"), "last.operation.failed");
}

TEST_F(NodePages, NodeActionRefusesWithoutLoadBalancingAndOnVersionOne) {
  connect();
  setServerKey("EnableLoadBalancing", "0");
  for (const char* op : {"Add", "Del", "DeleteNode", "start", "stop", "Enable_Disable"}) {
    SCOPED_TRACE(op);
    TemplateDump page = console->get(std::string("action=nodeAction&op=") + op + "&nodeName=node2.example:4000&status=running");
    EXPECT_EQ(page.var("SHOWERRORPAGE"), "1");
    EXPECT_EQ(page.var("ERRORMESSAGE"), "Multi-node capabilities are not enabled on this server.");
    EXPECT_EQ(page.var("SHOWNODEADDFORM"), std::nullopt);
    EXPECT_EQ(nodeCommands(sent.fresh()), Names{});
  }
  TemplateDump list = console->get("action=nodeList");
  EXPECT_EQ(list.var("SHOWWARNINGPAGE"), "1");
  EXPECT_EQ(list.var("OPERATIONMESSAGE"), "load.balancing.not.enabled");
  EXPECT_EQ(list.var("ERRORMESSAGE"), "Multi-node support is not enabled on this server");
  console->logout();

  // A version 1 server: refused before anything is asked of it.
  tree.writeFile(testsupport::standinFile("localhost", "22", "version"), "Version 1.5.0\n");
  connect();
  for (const char* op : {"Add", "Del", "start"}) {
    SCOPED_TRACE(op);
    TemplateDump page = console->get(std::string("action=nodeAction&op=") + op + "&nodeName=node2.example:4000");
    EXPECT_EQ(page.var("SHOWERRORPAGE"), "1");
    EXPECT_EQ(page.var("ERRORMESSAGE"), "VQ server version 1.5.0 doesn't support multi-node capabilities.");
    EXPECT_EQ(page.var("SHOWNODEADDFORM"), std::nullopt);
    EXPECT_EQ(sent.fresh(), "");
  }
  list = console->get("action=nodeList");
  EXPECT_EQ(list.var("SHOWERRORPAGE"), "1");
  EXPECT_EQ(list.var("PAGEFOCUS"), "node");
}

TEST_F(NodePages, EveryOpOfTheDispatchers) {
  connect();
  struct Case {
    const char* query;
    const char* flag;   // a variable it must set, or nullptr
    const char* other;  // a panel it must not show, or nullptr
  };
  const Case userOps[] = {
      {"op=Add", "SHOWUSERADDFORM", "SHOWLISTUSER"},
      {"op=Delete&userName=bob", "SHOWUSERDELETEFORM", "SHOWLISTUSER"},
      {"op=DeleteUser&userName=nobody-known&deleteUserOption=fromVQ", "SHOWLISTUSER", "SHOWUSERDELETEFORM"},
      {"op=Enable&userName=bob", "doneActionsForEnableDisable", nullptr},
      {"op=Disable&userName=bob", "doneActionsForEnableDisable", "SHOWUSERDELETEFORM"},
      {"op=ToggleEnableDisable&userName=bob", "doneActionsForEnableDisable", "SHOWUSERDELETEFORM"},
      {"op=ShowChangePassword&userName=bob", "Change_Password_tab", "SHOWLISTUSER"},
      {"op=ChangePassword&userName=bob&newpassword=a&newpassword2=b", "OPERATIONMESSAGEPANEL", "SHOWLISTUSER"},
      {"op=Sessions&userName=bob", "SHOWSINGLEUSER", "Change_Password_tab"},
      {"op=Sessions", "SHOWSINGLEUSER", "SHOWLISTUSER"},
      {"op=confProfiles&userName=bob", "CONFVQPROFILESFORM", "SHOWSINGLEUSER"},
      {"op=nothing", "SHOWUSERACTION", "SHOWLISTUSER"},
      {"", "SHOWUSERACTION", "SHOWLISTUSER"},
  };
  for (const Case& c : userOps) {
    SCOPED_TRACE(c.query);
    TemplateDump page = console->get(std::string("action=userAction&") + c.query);
    EXPECT_TRUE(page.var(c.flag).has_value());
    EXPECT_EQ(page.var("SHOWUSERACTION"), "1");
    if (c.other) {
      EXPECT_EQ(page.var(c.other), std::nullopt);
    }
  }
  const Case nodeOps[] = {
      {"op=Add", "SHOWNODEADDFORM", "SHOWLISTNODE"},
      {"op=Del&nodeName=node2.example:4000", "SHOWNODEDELFORM", "SHOWLISTNODE"},
      {"op=DeleteNode&nodeName=nowhere:1", "SHOWLISTNODE", "SHOWNODEDELFORM"},
      {"op=start&nodeName=nowhere:1", "SHOWLISTNODE", "SHOWNODEADDFORM"},
      {"op=stop&nodeName=nowhere:1", "SHOWLISTNODE", "SHOWNODEADDFORM"},
      {"op=Enable_Disable&status=paused&nodeName=node2.example:4000", nullptr, "SHOWLISTNODE"},
      {"op=nothing", nullptr, "SHOWLISTNODE"},
  };
  for (const Case& c : nodeOps) {
    SCOPED_TRACE(c.query);
    TemplateDump page = console->get(std::string("action=nodeAction&") + c.query);
    if (c.flag) {
      EXPECT_TRUE(page.var(c.flag).has_value());
    }
    if (c.other) {
      EXPECT_EQ(page.var(c.other), std::nullopt);
    }
    EXPECT_EQ(page.var("SHOWERRORPAGE"), std::nullopt);
  }
  TemplateDump form = console->get("action=nodeAction&op=Del&nodeName=node2.example:4000");
  EXPECT_EQ(form.var("nodeName"), "node2.example:4000");
}

TEST_F(NodePages, ShowConsoleIsTheConsoleSessionFile) {
  connect();
  testsupport::RunOptions options;
  options.env["QUERY_STRING"] = "page=body&action=userAction&op=showConsole";
  options.env["HTTP_COOKIE"] = "CGISESSID=" + console->sessionId();
  tree.writeFile("share/keys/client.id_dsa.key",
                 "-----BEGIN DSA PRIVATE KEY-----\nAAAA\n-----END DSA PRIVATE KEY-----\n", 0600);
  const testsupport::RunResult run = testsupport::runViverezid(tree, options);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string headers = run.out.substr(0, run.out.find("\n\n") + 2);
  EXPECT_EQ(headers,
            "Content-Type: application/vqs\nContent-Disposition: attachment; filename=console.vqs\nExpires: 0\n"
            "Pragma: private\n\n");
  EXPECT_NE(run.out.find("<VQClientSettings"), std::string::npos);
  EXPECT_EQ(run.out.find("SHOWUSERACTION"), std::string::npos);
}

}  // namespace

/*
 * Reads and writes cache records of the session database, and drives a ConsoleBrowser through the
 * console login and one server login per server. Records are read with the sqlite3 command-line
 * program and written through SessionStore. Each server's pool pid is read from the server record
 * that its login wrote, and passed to rememberPool for the suite's final check. Logging out waits
 * for every connected pool to end and its files to go. ServerTranscript and the line helpers cut a
 * server's received text into new pieces and lines for assertions.
 */
#include "tests/support/ConnectedConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "managerdb/Database.h"
#include "managerdb/SessionStore.h"
#include "managerdb/VQCache.h"
#include "tests/support/LeftoverCheck.h"

namespace testsupport {

// std::stoi reads the leading digits of the single key, so a key "4321-x" gives 4321; a key that
// does not begin with a number makes it throw.
pid_t rememberedPool(const TestTree& tree, const std::string& record) {
  std::optional<SessionRecord> parsed = storedRecord(tree, record);
  CacheValue* connections = parsed ? parsed->get("rhConnections") : nullptr;
  // No record, no rhConnections map, or zero or several connections all give -1, because no single
  // pool can then be named.
  if (!connections || !connections->asMap() || connections->asMap()->size() != 1) return -1;
  return std::stoi(connections->asMap()->begin()->first);
}

std::optional<SessionRecord> storedRecord(const TestTree& tree, const std::string& id) {
  // sqlite3 prints the column followed by a line end; it is cut off so that parse sees only the
  // stored text, and empty output (no row) gives nullopt.
  std::string text =
      runProgram({"sqlite3", tree.sessionDb(), "SELECT a_session FROM sessions WHERE id = '" + id + "'"}).out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return std::nullopt;
  return SessionRecord::parse(id, text);
}

std::string managerRecordId(const std::string& sessionId) {
  return "vq_" + sessionId + "_VIVerezid-console.example.test_8080";
}

// Session "abc", host "h" and port "22" give "vq_abc_h_22".
std::string serverRecordId(const std::string& sessionId, const std::string& host, const std::string& port) {
  return "vq_" + sessionId + "_" + host + "_" + port;
}

std::string storedField(const TestTree& tree, const std::string& id, const std::string& entry,
                        const std::string& field) {
  std::optional<SessionRecord> found = storedRecord(tree, id);
  if (!found) return "(no record)";
  CacheValue* value = found->get(entry);
  CacheValue* member = value ? value->find(field) : nullptr;
  // A member that is present but undefined counts as missing and gives "(none)".
  return member && !member->isUndefined() ? member->text() : "(none)";
}

void storeEntries(const TestTree& tree, const std::string& id, const CacheValue::Map& entries) {
  Database db(tree.sessionDb(), false);
  // An ASSERT here returns only from storeEntries, so the calling test keeps running after the
  // failure is recorded.
  ASSERT_TRUE(db.isOpen());
  SessionStore store(db, "sessions");
  auto record = store.open(id, VQCacheIDgenerator::generate_id);
  for (const auto& [key, value] : entries) record->set(key, value);
  // Any other WriteBack result fails the test, so a caller never goes on with entries that were
  // not stored.
  ASSERT_EQ(store.writeBack(), SessionStore::WriteBack::Stored);
}

ConnectedConsole::ConnectedConsole(const TestTree& tree, const std::string& host, const std::string& account,
                                   const std::string& password, const std::map<std::string, std::string>& env)
    : tree_(tree), browser_(tree) {
  // The environment is set before the console login, so that login and every later request carry
  // it.
  for (const auto& [name, value] : env) browser_.setEnv(name, value);
  browser_.login("viverezid", "viverezid");
  connect(host, account, password);
}

pid_t ConnectedConsole::connect(const std::string& host, const std::string& account, const std::string& password) {
  // The port is fixed at 22, which matches the default port serverRecordId uses on the next lines.
  TemplateDump in = browser_.post("action=Server_Only_Login", "vqserver_name=" + formValue(host) +
                                                                   "&portnumber=22&vqserver_login=" +
                                                                   formValue(account) + "&vqserver_pass=" +
                                                                   formValue(password));
  EXPECT_EQ(in.var("vqserver.login"), account) << "server login of " << account;
  // connected stays false when no pool is found, so logout sends no logout request for that
  // server.
  Server server{host, rememberedPool(tree_, serverRecordId(browser_.sessionId(), host)), false};
  EXPECT_GT(server.pool, 0) << "no pool remembered for " << account;
  if (server.pool > 0) {
    rememberPool(server.pool);
    server.connected = true;
  }
  // The server is added even without a pool, so pool() reports -1 for it instead of failing.
  servers_.push_back(server);
  return server.pool;
}

ConnectedConsole::~ConnectedConsole() { logout(); }

void ConnectedConsole::logout() {
  for (Server& server : servers_) {
    if (!server.connected) continue;
    // The flag is cleared before the request, so the destructor's second logout skips servers
    // already logged out.
    server.connected = false;
    browser_.get("action=vqserver_logout&vqserver=" + formValue(server.host));
    if (server.pool <= 0) continue;
    // waitForPoolEnd polls for about ten seconds; only then are the pool's pipes and token file
    // expected to be gone.
    EXPECT_TRUE(waitForPoolEnd(server.pool)) << "pool " << server.pool;
    EXPECT_FALSE(poolFilesExist(server.pool)) << "pool " << server.pool;
  }
}

std::string ServerTranscript::fresh() {
  const std::string all = servers_.transcript(host_, port_);
  // seen_ counts bytes already handed out. If the transcript is shorter than seen_, min gives an
  // empty result; with seen_ 10 and 6 bytes it returns "" and seen_ becomes 6.
  std::string news = all.substr(std::min(seen_, all.size()));
  seen_ = all.size();
  return news;
}

// "a\n\nb\n" gives {"a", "", "b"}: no empty line follows the final line end, and empty text gives
// no lines.
std::vector<std::string> transcriptLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> commandLines(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  for (const std::string& line : transcriptLines(text))
    if (line == word || line.rfind(word + " ", 0) == 0) found.push_back(line);
  return found;
}

bool sentInARow(const std::string& text, const std::vector<std::string>& want) {
  const std::vector<std::string> lines = transcriptLines(text);
  // Every window of want.size() lines is compared in turn; an empty want matches at once, even
  // against empty text.
  for (std::size_t i = 0; i + want.size() <= lines.size(); ++i)
    if (std::equal(want.begin(), want.end(), lines.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  return false;
}

}  // namespace testsupport

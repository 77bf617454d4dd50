#include "tests/support/ConnectedConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "managerdb/SessionRecord.h"
#include "tests/support/LeftoverCheck.h"

namespace testsupport {
namespace {

// The one connection id remembered in the server record, or -1.
pid_t rememberedPool(const TestTree& tree, const std::string& record) {
  const std::string text =
      runProgram({"sqlite3", tree.sessionDb(), "SELECT a_session FROM sessions WHERE id = '" + record + "'"}).out;
  std::optional<SessionRecord> parsed = SessionRecord::parse(record, text.substr(0, text.find_last_not_of('\n') + 1));
  CacheValue* connections = parsed ? parsed->get("rhConnections") : nullptr;
  if (!connections || !connections->asMap() || connections->asMap()->size() != 1) return -1;
  return std::stoi(connections->asMap()->begin()->first);
}

}  // namespace

ConnectedConsole::ConnectedConsole(const TestTree& tree, const std::string& host, const std::string& account,
                                   const std::string& password)
    : host_(host), browser_(tree) {
  browser_.login("viverezid", "viverezid");
  TemplateDump in = browser_.post("action=Server_Only_Login", "vqserver_name=" + formValue(host) +
                                                                   "&portnumber=22&vqserver_login=" +
                                                                   formValue(account) + "&vqserver_pass=" +
                                                                   formValue(password));
  EXPECT_EQ(in.var("vqserver.login"), account) << "server login of " << account;
  pool_ = rememberedPool(tree, "vq_" + browser_.sessionId() + "_" + host + "_22");
  EXPECT_GT(pool_, 0) << "no pool remembered for " << account;
  if (pool_ > 0) {
    rememberPool(pool_);
    connected_ = true;
  }
}

ConnectedConsole::~ConnectedConsole() {
  if (connected_) logout();
}

void ConnectedConsole::logout() {
  connected_ = false;
  browser_.get("action=vqserver_logout&vqserver=" + formValue(host_));
  if (pool_ <= 0) return;
  EXPECT_TRUE(waitForPoolEnd(pool_)) << "pool " << pool_;
  EXPECT_FALSE(poolFilesExist(pool_)) << "pool " << pool_;
}

std::string ServerTranscript::fresh() {
  const std::string all = servers_.transcript(host_, port_);
  std::string news = all.substr(std::min(seen_, all.size()));
  seen_ = all.size();
  return news;
}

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
  for (std::size_t i = 0; i + want.size() <= lines.size(); ++i)
    if (std::equal(want.begin(), want.end(), lines.begin() + static_cast<std::ptrdiff_t>(i))) return true;
  return false;
}

}  // namespace testsupport

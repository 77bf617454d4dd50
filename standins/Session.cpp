#include "standins/Session.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "standins/Commands.h"
#include "standins/Faults.h"

namespace standin {
namespace {

bool writeAll(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void sleepMilliseconds(int ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::string firstWord(const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  return line.substr(start, line.find_first_of(" \t", start) - start);
}

}  // namespace

bool Session::send(const std::string& target, const std::string& reply) {
  Faults faults = Faults::read(folder_, target);
  if (faults.slowMilliseconds > 0) sleepMilliseconds(faults.slowMilliseconds);
  if (faults.silent) return true;
  std::string bytes = faults.wrongCode.empty() ? reply : withCode(reply, faults.wrongCode);
  if (faults.close) {
    writeAll(bytes.substr(0, (bytes.size() + 1) / 2));
    return false;
  }
  return writeAll(bytes);
}

std::string Session::answer(const std::string& line, std::string& target) {
  if (state_ == State::AwaitName) {
    target = "login";
    pendingName_ = line;
    state_ = State::AwaitPassword;
    return "VQ> 102 Password:\n";
  }
  if (state_ == State::AwaitPassword) {
    target = "login";
    state_ = State::Command;
    std::optional<Account> account = folder_.account(pendingName_);
    if (!account || account->password != line || pendingName_.empty())
      return "VQ> 500 ERROR: login failed for user '" + pendingName_ + "'\n" + kPrompt;
    user_ = account->name;
    level_ = account->level;
    return "VQ> 103 Login successful\n" + std::string(kPrompt);
  }
  target = firstWord(line);
  if (target.empty()) return kPrompt;
  const Command* command = findCommand(target);
  if (!command) return "VQ> 500 ERROR: unknown command '" + target + "'\n" + kPrompt;
  if (command->needsLogin && !loggedIn()) return "VQ> 500 ERROR: not logged in\n" + std::string(kPrompt);
  return command->handler(*this, line);
}

int Session::run() {
  if (!send("greeting", "HELLO VQSERVER - " + folder_.versionText() + "\n" + kPrompt)) return 0;
  std::string pending;
  char bytes[4096];
  while (true) {
    ssize_t n = read(0, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(bytes, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string raw = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      folder_.record(raw);
      std::string line = raw.substr(0, raw.size() - 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string target;
      std::string reply = answer(line, target);
      if (!send(target, reply) || ending_) return 0;
    }
  }
  if (!pending.empty()) folder_.record(pending);
  return 0;
}

}  // namespace standin

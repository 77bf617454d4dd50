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
  FolderLock lock(folder_);
  if (pending_) {
    target = dialogueTarget_;
    Continuation next = std::move(pending_);
    pending_ = nullptr;
    return next(*this, line);
  }
  target = firstWord(line);
  dialogueTarget_ = target;
  if (target.empty()) return kPrompt;
  const Command* command = findCommand(target);
  if (!command) return refusal("unknown command '" + target + "'");
  if (command->needsLogin && !loggedIn()) return refusal("not logged in");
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

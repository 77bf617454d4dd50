/*
 * Runs one connection. run sends the greeting, reads standard input, splits it into lines, records
 * each line in the transcript and passes it to answer; send then writes the reply to standard
 * output. answer holds the folder lock while it either resumes a pending continuation or looks up
 * the command by its first word. send reads the fault modes of the reply's target before each
 * reply and changes, delays, splits or drops the bytes as they say.
 */
#include "standins/Session.h"

#include <poll.h>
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
  // nanosleep puts the time left into left, so an interrupted sleep resumes for the rest.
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

bool Session::write(const std::string& bytes, bool whole) {
  if (whole) return writeAll(bytes);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Mostly short pieces, now and then a long one; a pause after some of
    // the short ones lets the reader take them one by one.
    const bool shortPiece = pieces_() % 4 != 0;
    // A short piece is 1 to 9 bytes and a long one 1 to 4096. Because pieces_ is seeded from the
    // faults' pieceSeed, the same seed splits a reply the same way.
    const std::size_t size = 1 + (shortPiece ? pieces_() % 9 : pieces_() % 4096);
    if (!writeAll(bytes.substr(at, size))) return false;
    at += size;
    if (shortPiece && pieces_() % 4 == 0 && at < bytes.size()) {
      timespec pause{0, 50'000};
      nanosleep(&pause, nullptr);
    }
  }
  return true;
}

bool Session::send(const std::string& target, const std::string& reply) {
  const Faults faults = Faults::read(folder_, target);
  if (faults.slowMilliseconds > 0) sleepMilliseconds(faults.slowMilliseconds);
  if (faults.silent) return true;
  // insert succeeds only the first time a target is seen, so only the first reply of each target
  // is dropped.
  if (faults.silentOnce && silencedOnce_.insert(target).second) return true;
  std::string bytes = faults.wrongCode.empty() ? reply : withCode(reply, faults.wrongCode);
  if (faults.notPng) bytes = withOtherImage(bytes);
  if (faults.picture593) bytes = withRefusalBeforePicture(bytes);
  if (faults.quiet) {
    bytes = kPrompt;
    // Also drops any pending continuation, so the next line starts a new command.
    pending_ = nullptr;
  }
  if (faults.hugeBytes > 0) {
    // The filler line goes before the last prompt, or at the end when there is none.
    const std::size_t prompt = bytes.rfind(kPrompt);
    bytes.insert(prompt == std::string::npos ? bytes.size() : prompt,
                 std::string(static_cast<std::size_t>(faults.hugeBytes), 'H') + "\n");
  }
  // Bytes of a terminal that are no reply, without a line end.
  if (faults.garbage) bytes.insert(0, "\x1b[0m\x07~#\x01");
  const bool whole = faults.wholeWrites;
  // The first half rounds up: a 9-byte reply splits into 5 and 4 bytes.
  const std::string first = bytes.substr(0, (bytes.size() + 1) / 2);
  if (faults.close) {
    write(first, whole);
    // Returning false ends the connection after half a reply.
    return false;
  }
  if (faults.stallMilliseconds > 0) {
    if (!write(first, whole)) return false;
    sleepMilliseconds(faults.stallMilliseconds);
    bytes.erase(0, first.size());
  }
  if (!write(bytes, whole)) return false;
  if (faults.unsolicited) {
    sleepMilliseconds(20);
    return write(replyLine("900", "Notice: the administrator says hello") + "stray text nobody asked for\n", whole);
  }
  return true;
}

std::string Session::answer(const std::string& line, std::string& target) {
  FolderLock lock(folder_);
  if (pending_) {
    // A continuation takes the line whatever its first word, and its reply keeps the target of the
    // command that started the dialogue.
    target = dialogueTarget_;
    Continuation next = std::move(pending_);
    pending_ = nullptr;
    return next(*this, line);
  }
  target = firstWord(line);
  dialogueTarget_ = target;
  if (target.empty()) return kPrompt;
  const Command* command = findCommand(target);
  // On a version 1 server the newer commands are refused as unknown.
  if (!command || (command->newerThanVersionOne && folder_.isVersionOne()))
    return refusal("unknown command '" + target + "'");
  if (command->needsLogin && !loggedIn()) return refusal("not logged in");
  return command->handler(*this, line);
}

int Session::run() {
  pieces_.seed(Faults::read(folder_, "").pieceSeed);
  if (!send("greeting", "HELLO VQSERVER - " + folder_.versionText() + "\n" + kPrompt)) return 0;
  std::string pending;
  char bytes[4096];
  while (true) {
    // A server that closes idle connections does so after that long
    // without a line.
    if (const int idle = Faults::read(folder_, "").idleCloseSeconds; idle > 0) {
      pollfd input{0, POLLIN, 0};
      // poll returns 0 when the idle time runs out without input.
      if (poll(&input, 1, idle * 1000) == 0) return 0;
    }
    ssize_t n = read(0, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(bytes, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string raw = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      // The raw line, line end included, goes to the transcript before the CR and LF are stripped.
      folder_.record(raw);
      std::string line = raw.substr(0, raw.size() - 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string target;
      std::string reply = answer(line, target);
      if (!send(target, reply) || ending_) return 0;
    }
  }
  // A last line without a line end is recorded but never answered.
  if (!pending.empty()) folder_.record(pending);
  return 0;
}

}  // namespace standin

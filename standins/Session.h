#pragma once
// One connection to a simulated VQ server: the administrative line
// protocol on standard input and output (reply forms in Replies.h).
#include <functional>
#include <random>
#include <set>
#include <string>

#include "standins/Replies.h"
#include "standins/ServerFolder.h"

namespace standin {

class Session;

// What answers the next line of a dialogue (a line sent at a prompt such
// as "VQ> 102 Password:").
using Continuation = std::function<std::string(Session& session, const std::string& line)>;

class Session {
 public:
  explicit Session(const ServerFolder& folder) : folder_(folder) {}

  // Greets, then answers line after line until "bye", "exit" or the end
  // of standard input. Returns the exit status.
  int run();

  const ServerFolder& folder() const { return folder_; }
  bool loggedIn() const { return !user_.empty(); }
  const std::string& user() const { return user_; }
  const std::string& level() const { return level_; }
  bool isAdmin() const { return level_ == "admin"; }

  // Records a successful login.
  void logIn(const std::string& user, const std::string& level) {
    user_ = user;
    level_ = level;
  }
  // The next line goes to `next` instead of the command table; its reply
  // counts as a reply of the command that began the dialogue.
  void expect(Continuation next) { pending_ = std::move(next); }
  // Ends the connection after the current reply.
  void endAfterReply() { ending_ = true; }
  // A "set" line set key; login needs the three settings of the set-up.
  void settingMade(const std::string& key) { settings_.insert(key); }
  bool setUp() const { return settings_.size() == 3; }

 private:
  // Sends reply under the faults of target; false when the connection must end.
  bool send(const std::string& target, const std::string& reply);
  // Writes bytes, in pieces of random size unless whole; false when the
  // output is gone.
  bool write(const std::string& bytes, bool whole);
  // The reply to one received line (without its line end); target becomes
  // the fault target it counts for.
  std::string answer(const std::string& line, std::string& target);

  const ServerFolder& folder_;
  Continuation pending_;
  std::string dialogueTarget_;
  std::string user_;
  std::string level_;
  bool ending_ = false;
  std::set<std::string> settings_;
  // The targets whose one silent reply has been skipped.
  std::set<std::string> silencedOnce_;
  std::mt19937 pieces_;
};

}  // namespace standin

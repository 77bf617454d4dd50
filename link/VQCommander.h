#pragma once
// One server connection within one request. The connection side starts a
// connection-pool process (in the server-login request) or attaches to a
// running one by its connection id, writes cookie-framed lines to it and
// reads the server's bytes from it. The reply side runs reply sequences
// over that: it sends the lines of a dialogue, reads the replies with its
// ReplyReader and collects the result text.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "link/MarkerSkip.h"
#include "link/ReplyReader.h"
#include "link/ReplySequence.h"
#include "link/ServerState.h"

class VQCommander {
 public:
  using Parameters = std::map<std::string, std::string>;
  // Named command arguments in the order given; a later pair replaces an
  // earlier one of the same name.
  using Arguments = std::vector<std::pair<std::string, std::string>>;
  // Called by the pool, with its copy of the object, after every client
  // wait that ended without a client.
  using TimeoutHook = std::function<void(VQCommander&)>;

  // Takes the pairs "hostname", "portnumber", "connectionid" ("0" or absent
  // asks for a new connection), and optionally "commandvqssh" (the ssh
  // client's path) and "fileidentity" (its identity file). No I/O.
  explicit VQCommander(Parameters parameters);
  virtual ~VQCommander() = default;
  // The reply reader reads through the object, so it stays where it is.
  VQCommander(const VQCommander&) = delete;
  VQCommander& operator=(const VQCommander&) = delete;

  // With connection id "0": forks a new pool and attaches to it when the
  // request's action is "Server_Only_Login"; otherwise marks the connection
  // as lost and throws. With any other id ("<pid>-<token>"): attaches to
  // that running pool (PoolAttachment.h). Afterwards getConnectionId() is
  // the pool's id. Throws the Exception::VQCommander family.
  void connectionStart();

  // Writes the working host's process cookie + text + "\n" to the pool in
  // one write. With hide the log shows '*****' instead of the text. Throws
  // Exception::VQCommander::UnsendableText for a text with a line break,
  // and Exception::VQCommander::Error when there is no cookie, when the
  // framed line would be longer than 4096 bytes (nothing is written then),
  // when this request has given the connection up, or when the write fails
  // or finds no room within the reply deadline.
  // Virtual so that tests can script a server without a pool.
  virtual void sendStrBytes(const std::string& text, bool hide = false);

  // The next bytes (at most 512) of the server's output, or nothing once
  // the connection has closed (either pipe at end of file). Bytes on the
  // error pipe are logged and dropped. When the server waits for the answer
  // to a question (a password prompt) that nobody gives, no line could be
  // sent that is meant for it: the request lets go of the connection (the
  // pool then ends it) and gets nothing. Nobody gives it once the
  // question's line has ended, and, while a reply sequence runs, as soon as
  // more bytes are needed after its head. Throws
  // Exception::VQCommander::ReplyDeadline when nothing arrives within the
  // reply deadline (the request lets go of the connection then too), and
  // Exception::VQCommander::Error on a read failure.
  virtual std::optional<std::string> readBytes();

  // True once the connection has ended under this object: the pool's pipes
  // closed, a write found the pool gone, or this request let go of it.
  bool connectionEnded() const;
  // From now on an end of the connection outside bye and exit is a lost
  // connection (the command layer says so once the connection is set up).
  void setEstablished() { established_ = true; }
  // A bye or exit is under way: the server may end the connection.
  void setClosingExpected(bool expected) { closingExpected_ = expected; }
  // True when the connection was established and has ended outside bye and
  // exit: a lost connection.
  bool connectionLost() const;

  // The connection id: the pool's id after connectionStart, before it the
  // id given at construction.
  std::string getConnectionId() const;
  std::string getHostName() const;
  std::string getPortNumber() const;

  // Releases nothing: the attachment lasts until the process ends.
  void finish() {}

  // Runs a reply sequence and returns 1 when it ran to its end, 0 on a wrong
  // or missing reply (logged at ERROR; no reply ever raises). exec ends a
  // body at any reply line with a three-digit code and lets a reply 593 at
  // a required step add its text to the result and go on; exec_new ends a
  // body only at the prompt, so error replies land in the result text.
  // Either way the connection is left in step: after a run that stopped
  // early, the rest of the answer is read up to the next prompt, so that
  // the next sequence reads only its own replies. Throws
  // Exception::VQCommander::Error for a step of unknown form and, before
  // anything is sent, for a command argument the sequence names but that
  // has no value; transport failures pass through.
  int exec(const ReplySequence& sequence);
  int exec_new(const ReplySequence& sequence);
  // The reply line ("VQ> " + code + " " + its text, without the line end)
  // at which the last exec or exec_new stopped with 0; "" when it ran to
  // its end, stopped at a bare prompt or found the connection closed.
  const std::string& stoppedAtReply() const { return stoppedAtReply_; }

  // Sends the value of a command argument; one whose name contains
  // "password" (in any case) shows as '*****' in the log.
  void sendStrParameterBytes(const std::string& name);
  // Copies the pairs into the command arguments, keeping other names.
  void setCommandArguments(const Arguments& arguments);
  void resetCommandArguments();

  // Appends text to the result text.
  void pushResult(const std::string& text);
  // The result text collected so far (nothing when none was ever set);
  // the result text becomes "".
  std::optional<std::string> resetResult();

  // True when this object has read the server's greeting and no bye.
  bool connected() const;

  void setTimeoutHandlerFunction(TimeoutHook hook);

  // Log rendering of received bytes: "\n    [" + text + "]", every line
  // break shown as "\n" and starting a new bracket.
  static std::string sDumpBuffer(std::string_view text);

  // Ends the process at once with status: no destructors, no flushing, no
  // write-back of anything.
  [[noreturn]] static void exit(int status);

 protected:
  Parameters objParameters_;
  // Reads the server's replies through readBytes().
  ReplyReader reader_{[this] { return readBytes(); }};
  // The result text of the reply sequences; unset until first set.
  std::optional<std::string> currentResult_;
  // Named command arguments of the reply sequences.
  std::map<std::string, std::string> rhCommandArguments_;
  TimeoutHook refTimeoutHandlerFunction_;

 private:
  int runSequence(const ReplySequence& sequence, ReplyReader::BodyEnd end);
  int interpret(const ReplySequence& sequence, ReplyReader::BodyEnd end);
  void act(const ReplyStep& step, const std::vector<std::string>& arguments);
  std::string errorText(const std::optional<std::string>& code, ReplyReader::BodyEnd end);
  void bringIntoStep(ReplyReader::BodyEnd end);

  void startNewPool();
  void reuse(const std::string& id);
  void attachTo(const std::string& pid);
  std::string parameter(const char* name) const;

  // Lets go of the connection for the rest of the request.
  void giveUp(const std::string& why);
  // The pool's pipes ended under this object: what a killed pool left is
  // removed.
  void poolHasEnded();

  // The object's wait set: which of the attached ".out" and ".err" pipes
  // it still watches. A pipe that reached end of file stays out for good.
  bool watchOut_ = false;
  bool watchErr_ = false;
  std::string stoppedAtReply_;
  // What an earlier request left on the pool's pipes is skipped.
  MarkerSkip staleOut_, staleErr_;
  // What the server does, from the lines sent and the bytes read.
  ServerState server_;
  bool established_ = false;
  bool closingExpected_ = false;
  // A reply sequence runs (exec or exec_new).
  bool inSequence_ = false;
  // The pool's pipes reached their end, or a write found the pool gone.
  bool poolEnded_ = false;
  // This request let go of the connection.
  bool givenUp_ = false;
};

#pragma once
// The connection side of one server connection within one request: starts
// a connection-pool process (in the server-login request) or attaches to a
// running one by its connection id, and writes cookie-framed lines to it
// and reads the server's bytes from it. The reply reader and the reply
// sequences build on readBytes() and sendStrBytes().
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class VQCommander {
 public:
  using Parameters = std::map<std::string, std::string>;
  // Called by the pool, with its copy of the object, after every client
  // wait that ended without a client.
  using TimeoutHook = std::function<void(VQCommander&)>;

  // Takes the pairs "hostname", "portnumber", "connectionid" ("0" or absent
  // asks for a new connection), and optionally "commandvqssh" (the ssh
  // client's path) and "fileidentity" (its identity file). No I/O.
  explicit VQCommander(Parameters parameters);
  virtual ~VQCommander() = default;

  // With connection id "0": forks a new pool and attaches to it when the
  // request's action is "Server_Only_Login"; otherwise marks the connection
  // as lost and throws. With any other id: attaches to that running pool.
  // Afterwards getConnectionId() is the pool's pid. Throws the
  // Exception::VQCommander family.
  void connectionStart();

  // Writes the working host's process cookie + text + "\n" to the pool in
  // one write. With hide the log shows '*****' instead of the text. Throws
  // Exception::VQCommander::Error when there is no cookie, when the framed
  // line would be longer than 4096 bytes (nothing is written then), or when
  // the write fails or finds no room within the reply deadline.
  void sendStrBytes(const std::string& text, bool hide = false);

  // The next bytes (at most 512) of the server's output, or nothing once
  // the connection has closed (either pipe at end of file). Bytes on the
  // error pipe are logged and dropped. Throws Exception::VQCommander::Error
  // on a read failure and when nothing arrives within the reply deadline.
  std::optional<std::string> readBytes();

  // The connection id: the pool's pid after connectionStart, before it the
  // id given at construction.
  std::string getConnectionId() const;
  std::string getHostName() const;
  std::string getPortNumber() const;

  // Releases nothing: the attachment lasts until the process ends.
  void finish() {}

  void setTimeoutHandlerFunction(TimeoutHook hook);

  // Log rendering of received bytes: "\n    [" + text + "]", every line
  // break shown as "\n" and starting a new bracket.
  static std::string sDumpBuffer(std::string_view text);

  // Ends the process at once with status: no destructors, no flushing, no
  // write-back of anything.
  [[noreturn]] static void exit(int status);

 protected:
  Parameters objParameters_;
  // Text read from the pool and not yet consumed by the reply reader.
  std::string buffer_;
  // The result text of the reply sequences; unset until first set.
  std::optional<std::string> currentResult_;
  bool receivedhello_ = false;
  bool receivedbye_ = false;
  // Named command arguments of the reply sequences.
  std::map<std::string, std::string> rhCommandArguments_;
  TimeoutHook refTimeoutHandlerFunction_;

 private:
  void startNewPool();
  void reuse(const std::string& id);
  void attachTo(const std::string& pid);
  std::string parameter(const char* name) const;

  // The object's wait set: which of the attached ".out" and ".err" pipes
  // it still watches. A pipe that reached end of file stays out for good.
  bool watchOut_ = false;
  bool watchErr_ = false;
};

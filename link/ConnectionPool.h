#pragma once
// The connection-pool process: owns the ssh client of one server
// connection and relays between it and the request processes that attach,
// one at a time, to its three named pipes. Runs only in the process forked
// for it and never returns into the request's code.
#include <functional>
#include <string>
#include <vector>

struct PoolSettings {
  // The process cookie that every line on ".in" must begin with.
  std::string cookie;
  // The pool's token (PoolToken.h); a new one is drawn when empty.
  std::string token;
  // The ssh client's argument vector (element 0 is the program).
  std::vector<std::string> argv;
  // Server host and port, for the log.
  std::string host, port;
  // The library folder the ssh client needs in LD_LIBRARY_PATH.
  std::string libraryPath;
  // Written to (one byte) and closed once the pool's pipes exist and its
  // ends are open; closed without a byte when the pool cannot start. -1
  // for none.
  int readyFd = -1;
  // Called after every client wait (LinkTimings::clientWait) that passed
  // without a client.
  std::function<void()> onClientWaitTimeout;
};

namespace ConnectionPool {

// The whole life of the pool, in the freshly forked process: releases the
// request's resources and environment, takes its token file, makes its
// pipes (clearing stale ones of its pid), and then serves clients:
//   - a client attaches by writing a hello line with a nonce on ".in"; the
//     pool answers with a marker carrying the nonce on ".out" and ".err"
//     and starts the ssh client at the first one;
//   - the pool knows the server's state (ServerState.h) and passes a
//     client's line (without its cookie) only when the server is ready, or
//     asks a question of that client; a line with another cookie gets an
//     error reply from the pool; the server's output goes only to the
//     client whose exchange it answers, and output nobody owns is dropped;
//   - a client that leaves while the server answers its line: that answer
//     is awaited up to the reply deadline counted from the forward and
//     dropped, then the next client is served; without a prompt by then,
//     and at once when the client leaves while the server asks it a
//     question, the pool ends the connection;
//   - with no client for the idle limit the pool ends the connection,
//     saying bye to a server that waits for a command.
// Ending the connection removes the pool's files first, closes the ssh
// client's input (after a bye when the idle limit or SIGTERM ends a
// server that waits for a command), sends the client SIGTERM with SIGCONT
// when it has not ended within five seconds, SIGKILL two seconds later,
// and reaps it. The pool also ends when its ssh client ends, after passing
// on what it said last. Every way out (its own decision, a failure inside
// the pool, SIGTERM) removes the pool's files and ends and reaps a client
// that still runs; SIGTERM makes the pool exit with status 1.
[[noreturn]] void run(const PoolSettings& settings);

// LD_LIBRARY_PATH for the ssh client: current with library added as one
// more element unless it is one already; never an empty element for an
// empty or unset current value.
std::string libraryPathFor(const std::string& current, const std::string& library);

}  // namespace ConnectionPool

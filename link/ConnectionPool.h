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
  // The ssh client's argument vector (element 0 is the program).
  std::vector<std::string> argv;
  // Server host and port, for the log.
  std::string host, port;
  // The library folder the ssh client needs in LD_LIBRARY_PATH.
  std::string libraryPath;
  // Called after every client wait that ended without a client.
  std::function<void()> onClientWaitTimeout;
};

namespace ConnectionPool {

// The whole life of the pool, in the freshly forked process: releases the
// request's resources, makes the pipes "/tmp/ruduz_" + own pid + ".out",
// ".err", ".in" (refusing to go on when a name exists), waits for clients,
// starts the ssh client at the first attach, relays, and at the end
// removes its pipes and leaves through _exit. Every way out, a termination
// signal included, removes the pipes it made. A pool that never sees a
// first client within one client wait ends by itself. What the server
// still sends in answer to a client that has gone is not passed on to the
// next client (StaleAnswerFilter.h).
[[noreturn]] void run(const PoolSettings& settings);

}  // namespace ConnectionPool

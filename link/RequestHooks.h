#pragma once
// What the server link needs to know from the request above it. The web
// layer registers these functions at start-up; the link never includes it.
// Until one is registered, each hook gives its neutral answer.
#include <functional>
#include <optional>
#include <string>

namespace RequestHooks {

struct Hooks {
  // The process cookie stored for the working server's host, or nothing
  // when none is stored. Asked before every line written to a pool.
  std::function<std::optional<std::string>()> cookieOfWorkingHost;
  // The action of the running request; a pool may be forked only while it
  // is "Server_Only_Login".
  std::function<std::string()> executingOperation;
  // The cookie made by this request's server login; the forked pool keeps
  // it as its own for its whole life.
  std::function<std::string()> loginProcessCookie;
  // Called when a new connection was needed but may not be made: the
  // request marks its connection as lost.
  std::function<void()> markConnectionLost;
  // Called first thing in a freshly forked pool process: let go of the
  // request's browser session and database handles and its browser-session
  // lock, without writing anything and without any database call.
  std::function<void()> releaseInForkedPool;
};

// Replaces every hook at once (an empty function keeps the neutral answer).
void set(Hooks hooks);
// The registered hooks, for a layer that registers only its own.
Hooks& registered();

std::optional<std::string> cookieOfWorkingHost();
std::string executingOperation();
std::string loginProcessCookie();
void markConnectionLost();
void releaseInForkedPool();

}  // namespace RequestHooks

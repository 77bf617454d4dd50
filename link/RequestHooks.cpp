/*
 * Keeps one process-wide Hooks in a function-local static and forwards each call to the registered
 * function, giving nullopt, an empty string or no action while that hook is empty.
 */
#include "link/RequestHooks.h"

namespace RequestHooks {
namespace {

Hooks& current() {
  // Built on first use, so calls made before set() see empty hooks.
  static Hooks hooks;
  return hooks;
}

}  // namespace

void set(Hooks hooks) { current() = std::move(hooks); }
Hooks& registered() { return current(); }

std::optional<std::string> cookieOfWorkingHost() {
  return current().cookieOfWorkingHost ? current().cookieOfWorkingHost() : std::nullopt;
}

std::string executingOperation() {
  return current().executingOperation ? current().executingOperation() : std::string();
}

std::string loginProcessCookie() {
  return current().loginProcessCookie ? current().loginProcessCookie() : std::string();
}

void markConnectionLost() {
  if (current().markConnectionLost) current().markConnectionLost();
}

void releaseInForkedPool() {
  if (current().releaseInForkedPool) current().releaseInForkedPool();
}

}  // namespace RequestHooks

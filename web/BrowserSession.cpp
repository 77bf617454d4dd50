/*
 * Stores and reads one session's named values, keyed by name; a value set to nothing stays stored
 * as nothing.
 */
#include "web/BrowserSession.h"

#include "startup/Random.h"

BrowserSession::BrowserSession() : id_(Random::fromAlphabet("0123456789abcdef", 32)) {}

std::optional<std::string> BrowserSession::param(std::string_view name) const {
  auto it = values_.find(name);
  // A name never set and a name set to nothing both return nothing.
  return it == values_.end() ? std::nullopt : it->second;
}

void BrowserSession::setParam(std::string_view name, std::optional<std::string> value) {
  values_[std::string(name)] = std::move(value);
}

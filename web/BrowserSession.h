#pragma once
// The browser session of one request: named values that the request
// prologue fills and the page handlers read and change. No later request
// ever reads it, so it lives in memory only.
#include <map>
#include <optional>
#include <string>
#include <string_view>

class BrowserSession {
 public:
  // A new, empty session under a random id of its own (32 hex digits; not
  // the browser-session id).
  BrowserSession();

  const std::string& id() const { return id_; }

  // The named value; nothing when it was never set or was set to nothing.
  std::optional<std::string> param(std::string_view name) const;
  void setParam(std::string_view name, std::optional<std::string> value);

  // Deletes the session (manager logout).
  void deleteSession() { deleted_ = true; }
  bool isDeleted() const { return deleted_; }

 private:
  std::string id_;
  std::map<std::string, std::optional<std::string>, std::less<>> values_;
  bool deleted_ = false;
};

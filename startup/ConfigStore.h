#pragma once
// The configuration store CONFIG: every setting of the console, key text to
// value text. Filled at start-up with the built-in defaults, then the
// configuration file is read over it; a few keys are set per request.
#include <map>
#include <optional>
#include <string>
#include <string_view>

class ConfigStore {
 public:
  // Sets key to value; the key becomes present. An empty key does nothing.
  void define(std::string_view key, std::string value);
  // The value of key, or "" when it is absent.
  const std::string& get(std::string_view key) const;
  // True when the key is present (has a default or was set at run time).
  bool has(std::string_view key) const;
  // Makes the key absent.
  void remove(std::string_view key);
  // Removes every key (tests).
  void clear() {
    values_.clear();
    ++generation_;
  }
  // A number that changes with every define, remove and clear: a reader
  // that derives something from a value can keep it while this stays.
  unsigned long long generation() const { return generation_; }

 private:
  std::map<std::string, std::string, std::less<>> values_;
  unsigned long long generation_ = 0;
};

// The process-wide store.
extern ConfigStore CONFIG;

namespace Main {

// Fills CONFIG with the built-in defaults, in their fixed order.
void fillDefaults();

// Reads the configuration file at path over the store: only keys that are
// already present are taken, later lines win. Returns false (after a
// warning on standard error) when the file cannot be opened or is a
// folder. Lines dropped for their form are told on standard error with
// their line numbers once the file has been read.
bool init_by_config_file(const std::string& path);

// Applies one line of a configuration file to the store. Returns why a
// line was dropped (a byte-order mark, a NUL byte, a value without its
// closing quote, no setting at all); nothing for a setting, a blank line,
// a comment or a key without a default. Exposed for tests.
std::optional<std::string> applyConfigLine(std::string_view line);

// The validation pattern called name ("user.name", "user.password"), or ""
// for an unknown name.
const std::string& REGEX(std::string_view name);

// True when the whole of text matches the validation pattern called name.
// A trailing line break never passes. An unknown name never matches.
bool matchesPattern(std::string_view name, const std::string& text);

}  // namespace Main

// The values of the HTTP parameter "page".
namespace HTMLParameter {
inline constexpr const char* mainPage = "main";
inline constexpr const char* toolbarPage = "toolbar";
inline constexpr const char* toolbarNopPage = "toolbarNop";
inline constexpr const char* defaultPage = "default";
inline constexpr const char* menuPage = "menu";
inline constexpr const char* menuDataPage = "menudata.js";
inline constexpr const char* bodyPage = "body";
}  // namespace HTMLParameter

#pragma once
// The values a page template is filled with: named variables and loops.
// A loop is an ordered list of rows, and each row is again a TemplateValues,
// so rows hold their own variables and nested loops. Names are matched
// without regard to case; setting a name again replaces its value.
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Web {

class TemplateValues;
using TemplateLoop = std::vector<TemplateValues>;

// One named value: no value at all, a text, or a loop.
struct TemplateEntry {
  std::variant<std::monostate, std::string, TemplateLoop> value;

  // True for a text other than "" and "0", and for a loop with rows.
  bool isTrue() const;
};

class TemplateValues {
 public:
  // Sets a text variable.
  void set(std::string_view name, std::string value);
  void set(std::string_view name, const char* value) { set(name, std::string(value)); }
  // Sets a number variable, printed in decimal.
  template <std::integral T>
  void set(std::string_view name, T value) {
    set(name, std::to_string(value));
  }
  // Sets a variable with no value: it prints as nothing and counts as false.
  void setNone(std::string_view name);
  // Sets a text variable, or one with no value when there is no text.
  void setOrNone(std::string_view name, const std::optional<std::string>& value);
  // Sets a loop.
  void setLoop(std::string_view name, TemplateLoop rows);
  // Leaves names to fill later: the first look at any of them runs fill,
  // and what fill sets is taken for those names that are still unset then.
  // A value that costs a database read is thus read only by a page that
  // shows it. An exception of fill goes to the one who looked; the names
  // then stay unset.
  void setDeferred(std::vector<std::string> names, std::function<void(TemplateValues&)> fill);

  // The text of a variable, or nullptr when it is absent, has no value or
  // is a loop.
  const std::string* get(std::string_view name) const;
  // The rows of a loop, or nullptr when the name holds no loop.
  const TemplateLoop* loop(std::string_view name) const;
  // True when the name was set (to anything).
  bool has(std::string_view name) const { return find(name) != nullptr; }

  // The entry under name, or nullptr. Used by the renderer, which passes
  // names already in lower case.
  const TemplateEntry* findLowered(std::string_view loweredName) const;

 private:
  struct Deferred {
    std::vector<std::string> names;  // lower case
    std::function<void(TemplateValues&)> fill;
  };

  const TemplateEntry* find(std::string_view name) const;
  TemplateEntry& slot(std::string_view name);
  // Runs the deferred fill that loweredName waits for, if any.
  void fillDeferred(std::string_view loweredName) const;

  // Mutable: a look at a deferred name fills it in.
  mutable std::map<std::string, TemplateEntry, std::less<>> entries_;
  mutable std::map<std::string, std::shared_ptr<Deferred>, std::less<>> deferred_;
};

// ASCII lower case of a name.
std::string lowerName(std::string_view name);

}  // namespace Web

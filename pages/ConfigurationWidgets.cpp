/*
 * Turns a configuration key's style text into the template fields of its input widget and decides
 * when a posted value means the same as the current one. StyleReader parses style prefixes for the
 * bounded string and number styles and for list styles. addWidget tries the styles in a fixed
 * order and sets the row's flag, name, value and options. sameMeaning, twoStateMeaning and
 * userNames give the editor the same reading of two-state and user-list values that the widgets
 * show.
 */
#include "pages/ConfigurationWidgets.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "startup/TextFields.h"

namespace Pages {
namespace {

// Reads a style from its start, piece by piece.
class StyleReader {
 public:
  explicit StyleReader(std::string_view text) : rest_(text) {}
  // Takes word when the text goes on with it.
  bool take(std::string_view word) {
    // The match is exact, with no blanks skipped, and nothing is consumed when it fails.
    if (!rest_.starts_with(word)) return false;
    rest_.remove_prefix(word.size());
    return true;
  }
  // Takes a run of decimal digits, possibly empty.
  std::string digits() {
    std::size_t n = 0;
    while (n < rest_.size() && std::isdigit(static_cast<unsigned char>(rest_[n]))) ++n;
    std::string run(rest_.substr(0, n));
    rest_.remove_prefix(n);
    return run;
  }
  // Skips white space.
  void blanks() {
    while (!rest_.empty() && std::isspace(static_cast<unsigned char>(rest_.front()))) rest_.remove_prefix(1);
  }
  // Takes everything up to the next ")" and the ")" itself; nothing when
  // there is no ")".
  std::optional<std::string_view> upToClose() {
    const std::size_t close = rest_.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = rest_.substr(0, close);
    rest_.remove_prefix(close + 1);
    return inside;
  }

 private:
  std::string_view rest_;
};

// Two bounds: name(a,b) with no blanks, or with blanks around each bound.
struct Bounds {
  std::string low, high;
};

// Example: "string(3,20)" with tail ")" gives low "3" and high "20"; either run of digits may be
// empty, and text after the tail is not checked.
std::optional<Bounds> tightBounds(std::string_view style, std::string_view name, std::string_view tail) {
  StyleReader reader(style);
  if (!reader.take(name) || !reader.take("(")) return std::nullopt;
  Bounds bounds{reader.digits(), ""};
  if (!reader.take(",")) return std::nullopt;
  bounds.high = reader.digits();
  if (!reader.take(tail)) return std::nullopt;
  return bounds;
}

// Blanks may surround each bound: "integer( 1 , 65535 )" gives "1" and "65535".
std::optional<Bounds> spacedBounds(std::string_view style, std::string_view name) {
  StyleReader reader(style);
  if (!reader.take(name) || !reader.take("(")) return std::nullopt;
  reader.blanks();
  Bounds bounds{reader.digits(), ""};
  reader.blanks();
  if (!reader.take(",")) return std::nullopt;
  reader.blanks();
  bounds.high = reader.digits();
  reader.blanks();
  if (!reader.take(")")) return std::nullopt;
  return bounds;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The words of a two-state style for on and off, or nothing.
std::optional<std::pair<const char*, const char*>> twoStateWords(std::string_view style) {
  if (style == "truefalse") return std::pair{"true", "false"};
  if (style == "yesno") return std::pair{"yes", "no"};
  if (style == "enabledisable") return std::pair{"enable", "disable"};
  return std::nullopt;
}

// An item of a list style without one blank at either end and one pair of
// enclosing double, then single, quotes.
std::string bareItem(std::string_view item) {
  if (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
  if (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
  for (char quote : {'"', '\''})
    if (item.size() >= 2 && item.front() == quote && item.back() == quote) item = item.substr(1, item.size() - 2);
  return std::string(item);
}

Web::TemplateValues option(const std::string& value, bool selected) {
  Web::TemplateValues row;
  row.set("optValue", value);
  row.set("optSelected", selected ? 1 : 0);
  return row;
}

// The options of values, those in selected selected; selected names the
// values lack are added at the end, selected.
Web::TemplateLoop optionsOf(const std::vector<std::string>& values, const std::vector<std::string>& selected) {
  Web::TemplateLoop rows;
  for (const std::string& value : values)
    rows.push_back(option(value, std::find(selected.begin(), selected.end(), value) != selected.end()));
  for (const std::string& value : selected)
    if (std::find(values.begin(), values.end(), value) == values.end()) rows.push_back(option(value, true));
  return rows;
}

std::vector<std::string> userOptions(const std::vector<std::string>& users) {
  // The empty option and "all" come before the user names.
  std::vector<std::string> values{"", "all"};
  values.insert(values.end(), users.begin(), users.end());
  return values;
}

// The widgets of the two-state styles: their flag and the fields that say
// which state the value is in.
struct TwoStateWidget {
  const char* style;
  const char* flag;
  const char* on;
  const char* off;
};
constexpr TwoStateWidget kTwoStateWidgets[] = {
    {"truefalse", "inputTypeTrueFalse", "inputValueTrue", "inputValueFalse"},
    {"yesno", "inputTypeYesNo", "inputValueYes", "inputValueNo"},
    {"enabledisable", "inputTypeEnableDisable", "inputValueEnable", "inputValueDisable"},
};

void field(Web::TemplateValues& row, const char* flag, const std::string& key, const std::string& value) {
  row.set(flag, 1);
  row.set("inputName", key);
  row.set("inputValue", value);
  row.set("inputSize", 20);
}

}  // namespace

bool isReadOnlyStyle(std::string_view style) { return style == "readonly" || style == "readonly()"; }

std::optional<bool> twoStateMeaning(std::string_view style, std::string_view value) {
  const auto words = twoStateWords(style);
  if (!words) return std::nullopt;
  // "1" and "0" work for every two-state style, and the words match in any case, so "YES" is on
  // for yesno.
  if (value == "1" || equalsIgnoringCase(value, words->first)) return true;
  if (value == "0" || equalsIgnoringCase(value, words->second)) return false;
  return std::nullopt;
}

std::vector<std::string> userNames(std::string_view value) {
  std::vector<std::string> names;
  // Empty names from ",," or a trailing comma are dropped.
  for (std::string& name : TextFields::split(value, ','))
    if (!name.empty()) names.push_back(std::move(name));
  return names;
}

bool sameMeaning(std::string_view style, std::string_view posted, std::string_view current) {
  // Two-state values are compared by meaning only when both sides are understood; otherwise the
  // texts are compared as they are.
  if (twoStateWords(style)) {
    const std::optional<bool> a = twoStateMeaning(style, posted), b = twoStateMeaning(style, current);
    if (a && b) return *a == *b;
  }
  if (style == "vqusers") {
    const std::vector<std::string> a = userNames(posted), b = userNames(current);
    // User lists compare as sets: "b,a,a" means the same as "a,b".
    return std::set(a.begin(), a.end()) == std::set(b.begin(), b.end());
  }
  return posted == current;
}

std::optional<std::vector<std::string>> listItems(std::string_view style) {
  StyleReader reader(style);
  if (!reader.take("list(")) return std::nullopt;
  const std::optional<std::string_view> inside = reader.upToClose();
  if (!inside) return std::nullopt;
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = inside->find(',', start);
    // Every comma splits, so "list(a, 'b c')" gives "a" and "b c", and "list()" gives one empty
    // item; text after ")" is ignored.
    items.push_back(bareItem(inside->substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

void addWidget(Web::TemplateValues& row, const std::string& key, std::string_view style, const std::string& value,
               const std::vector<std::string>& users) {
  // An empty style and "string" give a plain text field; exact styles are tried before the
  // prefixed ones.
  if (style.empty() || style == "string") return field(row, "inputTypeText", key, value);
  if (isReadOnlyStyle(style)) return row.set("noInputType", 1);
  if (style == "integer" || style == "integer()") return field(row, "inputTypeNumber", key, value);
  // The ")" tail is tried first; "string(0,64,'empty')" fails it at the third piece and then
  // matches the second tail.
  for (const auto& [flag, tail] : {std::pair{"inputTypeTextRange", ")"}, {"inputTypeTextRangeEmpty", ",'empty')"}}) {
    if (const std::optional<Bounds> bounds = tightBounds(style, "string", tail)) {
      field(row, flag, key, value);
      row.set("inputCharCountMin", bounds->low);
      row.set("inputCharCountMax", bounds->high);
      return;
    }
  }
  // "integer" and "number" with bounds share the ranged number widget.
  for (const char* name : {"integer", "number"}) {
    if (const std::optional<Bounds> bounds = spacedBounds(style, name)) {
      field(row, "inputTypeNumberRange", key, value);
      row.set("inputBoundaryMin", bounds->low);
      row.set("inputBoundaryMax", bounds->high);
      return;
    }
  }
  if (const std::optional<std::vector<std::string>> items = listItems(style)) {
    row.set("inputTypeSelect", 1);
    row.set("inputName", key);
    row.set("inputSize", 20);
    // The current value is the only selected option.
    row.setLoop("confOptionList", optionsOf(*items, {value}));
    return;
  }
  for (const TwoStateWidget& widget : kTwoStateWidgets) {
    if (style != widget.style) continue;
    row.set(widget.flag, 1);
    row.set("inputName", key);
    // A value that is neither state sets no state field, so neither choice is preselected.
    if (const std::optional<bool> meaning = twoStateMeaning(style, value)) row.set(*meaning ? widget.on : widget.off, 1);
    return;
  }
  if (style == "path") return field(row, "inputTypePath", key, value);
  if (style == "path('empty')") return field(row, "inputTypePathEmpty", key, value);
  if (style == "vquser") {
    row.set("inputTypeUserSingle", 1);
    row.set("inputName", key);
    row.set("inputValue", value);
    row.setLoop("confOptionList", optionsOf(userOptions(users), {value}));
    return;
  }
  if (style == "vqusers") {
    row.set("inputTypeUserMultiple", 1);
    // The field is named "list" + key, which postedValue reads first and joins with ",".
    row.set("inputName", "list" + key);
    row.set("inputSize", 5);
    // The empty option stands for nobody: chosen alone, it empties the key.
    const std::vector<std::string> names = userNames(value);
    // With no names in value the empty option is selected; otherwise each name is, and names
    // missing from the user list are added selected.
    row.setLoop("confOptionList", optionsOf(userOptions(users), names.empty() ? std::vector<std::string>{""} : names));
  }
}

}  // namespace Pages

/*
 * Splits a console command line into its first word and a map of "--" options, recording the first
 * problem in fault_ and stopping there. The constructor parses once; check, empty and value only
 * query the result, and check reports a stored fault before anything else.
 */
#include "standins/CommandLine.h"

#include <algorithm>

namespace standin {

CommandLine::CommandLine(const std::string& line) {
  std::size_t at = line.find_first_not_of(' ');
  // An empty or all-blank line leaves word_ empty and sets no fault.
  if (at == std::string::npos) return;
  std::size_t end = std::min(line.find(' ', at), line.size());
  word_ = line.substr(at, end - at);
  at = end;
  while (fault_.empty()) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    // For example, "adduser x" faults with unexpected text 'x'.
    if (line.compare(at, 2, "--") != 0) {
      fault_ = "unexpected text '" + line.substr(at) + "'";
      break;
    }
    std::size_t nameEnd = std::min(line.find_first_of(" =", at), line.size());
    std::string name = line.substr(at + 2, nameEnd - at - 2);
    Option option;
    // A name that ends at a blank or at the end of the line is a flag; "=" starts a value, which
    // must open with a double quote right after it.
    option.flag = nameEnd == line.size() || line[nameEnd] == ' ';
    at = nameEnd;
    if (!option.flag) {
      std::size_t close = std::string::npos;
      if (at + 1 < line.size() && line[at + 1] == '"') {
        // The usual quoting: a backslash takes the double quote or the
        // backslash after it into the value; any other backslash stays.
        for (std::size_t i = at + 2; i < line.size(); ++i) {
          if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            option.value += line[++i];
          } else if (line[i] == '"') {
            close = i;
            break;
          } else {
            option.value += line[i];
          }
        }
      }
      if (close == std::string::npos) {
        fault_ = "option '--" + name + "' needs a value between double quotes";
        break;
      }
      at = close + 1;
      // For example, --a="1"--b faults here, yet this option is still stored, because the loop
      // only ends after the current pass.
      if (at < line.size() && line[at] != ' ') fault_ = "no blank after option '--" + name + "'";
    }
    if (name.empty()) fault_ = "option without a name";
    // A repeated name faults, yet the later option still overwrites the first in the map.
    if (options_.count(name)) fault_ = "option '--" + name + "' given twice";
    options_[name] = option;
  }
}

std::string CommandLine::check(std::initializer_list<const char*> required,
                               std::initializer_list<const char*> optional,
                               std::initializer_list<const char*> flags) const {
  if (!fault_.empty()) return fault_;
  auto among = [](std::initializer_list<const char*> names, const std::string& name) {
    return std::find_if(names.begin(), names.end(), [&](const char* n) { return name == n; }) !=
           names.end();
  };
  for (const char* name : required)
    if (!has(name)) return "missing option '--" + std::string(name) + "'";
  for (const auto& [name, option] : options_) {
    // A name in required or optional must have a value, a name in flags must be bare, and any
    // other name fails; missing required options are reported before unknown ones.
    bool takesValue = among(required, name) || among(optional, name);
    if (!takesValue && !among(flags, name)) return "unknown option '--" + name + "'";
    if (takesValue && option.flag) return "option '--" + name + "' needs a value";
    if (!takesValue && !option.flag) return "option '--" + name + "' takes no value";
  }
  return "";
}

std::string CommandLine::empty(std::initializer_list<const char*> names) const {
  for (const char* name : names)
    if (has(name) && value(name).empty()) return "option '--" + std::string(name) + "' is empty";
  return "";
}

std::string CommandLine::value(const std::string& name) const {
  auto found = options_.find(name);
  // Flags and absent options both give "", so has() is what tells them apart.
  return found == options_.end() ? "" : found->second.value;
}

}  // namespace standin

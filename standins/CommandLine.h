#pragma once
// A command line as the console writes it: the command word, then options,
// each "--" + name, either alone (a flag) or followed by "=" and a value
// between double quotes. Blanks before, between and after the options are
// free; nothing else may stand between them. A value is read with the usual
// quoting: a backslash before a double quote or another backslash puts that
// character into the value (so a value that ends in a backslash has no
// closing quote); any other backslash stays.
#include <initializer_list>
#include <map>
#include <string>

namespace standin {

class CommandLine {
 public:
  explicit CommandLine(const std::string& line);

  const std::string& word() const { return word_; }
  // Why the line cannot be read, or "" when it can.
  const std::string& fault() const { return fault_; }
  // "" when the line can be read, holds every option of `required` with a
  // value, and nothing but those, the options of `optional` with a value
  // and the flags of `flags`; else the reason, for an error reply.
  std::string check(std::initializer_list<const char*> required,
                    std::initializer_list<const char*> optional = {},
                    std::initializer_list<const char*> flags = {}) const;

  // "" when none of the options of `names` that the line holds has an
  // empty value; else the reason, for an error reply.
  std::string empty(std::initializer_list<const char*> names) const;

  bool has(const std::string& name) const { return options_.count(name) > 0; }
  // The value of an option ("" when it is absent or a flag).
  std::string value(const std::string& name) const;

 private:
  struct Option {
    std::string value;
    bool flag = false;
  };
  std::string word_;
  std::string fault_;
  std::map<std::string, Option> options_;
};

}  // namespace standin

/*
 * Builds each exception's raise location, calling function and stack trace once, when it is
 * constructed. what returns a cached copy of the string form.
 */
#include "startup/Exception/Exceptions.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Exception {
namespace {

// "void Actions::showServer(Session&, ...)" -> "Actions::showServer"
std::string functionName(const char* signature) {
  std::string s = signature ? signature : "";
  std::size_t open = s.find('(');
  if (open != std::string::npos) s.erase(open);
  std::size_t space = s.rfind(' ');
  if (space != std::string::npos) s.erase(0, space + 1);
  while (!s.empty() && (s.front() == '*' || s.front() == '&')) s.erase(0, 1);
  return s;
}

std::string demangleFrame(const char* symbol) {
  // backtrace_symbols gives "binary(mangled+0x12) [0xaddr]".
  std::string line = symbol;
  std::size_t open = line.find('('), plus = line.find('+', open);
  // A frame without parentheses, or with an empty name as in "bin(+0x12)", is kept whole; if
  // demangling fails, the mangled name is returned.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
  std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> plain(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && plain ? std::string(plain.get()) : mangled;
}

std::string callingFrames() {
  void* frames[32];
  int count = backtrace(frames, 32);
  std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
  std::string out;
  if (!symbols) return out;
  // Skip this helper and the constructor itself.
  for (int i = 2; i < count; ++i) out += "\t" + demangleFrame(symbols.get()[i]) + "\n";
  return out;
}

}  // namespace

Common::Common(std::string text, RaiseLocation where)
    : text_(std::move(text)),
      file_(where.file_name()),
      line_(where.line()),
      csub_(functionName(where.function_name())) {
  stacktrace_ = (text_.empty() ? std::string("Died") : text_) + " at " + file_ + " line " +
                std::to_string(line_) + "\n" + callingFrames();
}

std::string Common::toString() const { return text_.empty() ? "Died" : text_; }

const char* Common::what() const noexcept {
  try {
    // The text is cached in what_, so the pointer stays valid until the next call or destruction;
    // if building it throws, the fixed "Died" is returned instead.
    what_ = toString();
  } catch (...) {
    return "Died";
  }
  return what_.c_str();
}

bool Common::notify() const {
  std::printf("%s%s %s\n%s", prefix(), text_.c_str(), csub_.c_str(), stacktrace_.c_str());
  return true;
}

std::string Plain::toString() const {
  std::string s = text_.empty() ? "Died" : text_;
  if (!s.empty() && s.back() == '\n') return s;
  return s + " at " + file_ + " line " + std::to_string(line_) + ".\n";
}

}  // namespace Exception

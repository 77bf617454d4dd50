#pragma once
// Where an exception was raised: the file, line and function of the throw,
// taken as a default argument of the exception's constructor.
//
// This is std::source_location wherever the standard library offers it.
// libstdc++ offers it only to compilers with __builtin_source_location,
// which clang gained after version 14; there the compiler's older builtins
// stand in, and they name the function without its namespace or class.
#include <version>

#ifdef __cpp_lib_source_location
#include <source_location>

namespace Exception {
using RaiseLocation = std::source_location;
}  // namespace Exception

#else

namespace Exception {

class RaiseLocation {
 public:
  // The location of the call that this default argument belongs to.
  static constexpr RaiseLocation current(const char* file = __builtin_FILE(),
                                         unsigned line = __builtin_LINE(),
                                         const char* function = __builtin_FUNCTION()) noexcept {
    RaiseLocation where;
    where.file_ = file;
    where.line_ = line;
    where.function_ = function;
    return where;
  }

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  const char* function_ = "";
};

}  // namespace Exception

#endif

#pragma once
// The general exception classes. Every failure of the console is one of
// these or derives from one of them:
//
//   Exception::Common        the common base: text, raise location, trace
//     Exception::Base        base of the server-layer families
//     Exception::Error       general failures (databases, templates, dispatch)
//     Exception::TimeOut     kept for completeness; nothing raises it
//     Exception::Plain       a failure raised with a text alone
//
// A catch for Exception::Base never sees an Exception::Error or a plain
// failure; a catch for Exception::Common sees them all.
#include <exception>
#include "startup/Exception/RaiseLocation.h"
#include <string>

namespace Exception {

// What every exception object has: its text, where it was raised and a
// stack trace that begins with the text and the raise location.
class Common : public std::exception {
 public:
  explicit Common(std::string text,
                  RaiseLocation where = RaiseLocation::current());

  // The message text as raised (may be empty).
  const std::string& text() const { return text_; }
  // The text, or "Died" when there is none. What the error road prints.
  virtual std::string toString() const;
  const char* what() const noexcept override;

  const std::string& file() const { return file_; }
  unsigned line() const { return line_; }
  // Full name of the function that raised it; empty when unknown.
  const std::string& csub() const { return csub_; }
  const std::string& stacktrace() const { return stacktrace_; }

  // The class's notice prefix, such as "Exception::Error: ".
  virtual const char* prefix() const { return "Exception: "; }
  // Writes prefix, text, a blank and csub, then the stack trace, to
  // standard output. Returns true.
  virtual bool notify() const;

 protected:
  std::string text_;
  std::string file_;
  unsigned line_ = 0;
  std::string csub_;
  std::string stacktrace_;

 private:
  mutable std::string what_;
};

// Base of the families raised by the server link and command layers.
class Base : public Common {
 public:
  using Common::Common;
  const char* prefix() const override { return "Exception: "; }
};

// A general failure.
class Error : public Common {
 public:
  using Common::Common;
  const char* prefix() const override { return "Exception::Error: "; }
};

// A time-out. Defined for completeness.
class TimeOut : public Common {
 public:
  using Common::Common;
  const char* prefix() const override { return "Exception::TimeOut: "; }
};

// A failure raised with a text and no class. Its string form carries the
// raise location unless the text already ends with a line break.
class Plain : public Common {
 public:
  using Common::Common;
  std::string toString() const override;
};

}  // namespace Exception

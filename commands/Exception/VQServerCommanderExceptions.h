#pragma once
// The failures of the command layer:
//
//   Exception::VQServerCommander::Base            reply number, reply text
//     Exception::VQServerCommander::General         a command name not in the table
//     Exception::VQServerCommander::ConnectionBad   a remembered connection that is gone
//     Exception::VQServerCommander::ConnectionBusy  a remembered connection in use
//
// No server reply becomes one of these: a refused command shows only in
// its result text. The string form of every class is its text.
#include "startup/Exception/RaiseLocation.h"
#include <string>

#include "startup/Exception/Exceptions.h"

namespace Exception::VQServerCommander {

class Base : public Exception::Base {
 public:
  // A reply number of 0 becomes 500. Without a text the text is
  // "Error received message num N: <reply text>\n".
  explicit Base(int messageNum = 500, std::string messageText = "", std::string text = "",
                RaiseLocation where = RaiseLocation::current());

  int getMessageNum() const { return messageNum_; }
  const std::string& getMessageText() const { return messageText_; }

 private:
  int messageNum_;
  std::string messageText_;
};

// "Exception::VQCommander::General: " + error text + "\n"; number 500 and
// an empty reply text.
class General : public Base {
 public:
  explicit General(const std::string& errorText = "",
                   RaiseLocation where = RaiseLocation::current());
};

// "Error " + number + ": " + reply text + " \n"; number 5000 by default.
class ConnectionBad : public Base {
 public:
  explicit ConnectionBad(int messageNum = 5000, const std::string& messageText = "",
                         RaiseLocation where = RaiseLocation::current());
};

// "Exception::VQServerCommander::ConnectionBusy: connection not available, "
// + reply text + " \n"; number 5000 by default.
class ConnectionBusy : public Base {
 public:
  explicit ConnectionBusy(int messageNum = 5000, const std::string& messageText = "",
                          RaiseLocation where = RaiseLocation::current());
};

}  // namespace Exception::VQServerCommander

#pragma once
// Fault modes of a simulated server, read from its "faults" file before
// every reply so that tests can switch them while a connection runs. One
// fault per line; the target is a command word, "greeting" for the
// greeting, or "*" for every reply (the answers to a command's prompts,
// such as the login's, count as replies of that command):
//   refuse                     the connection is refused at its start
//   slow <target> <ms>         wait that long before the reply
//   silent <target>            never send the reply (the line is still read)
//   close <target>             send half of the reply, then end the connection
//   wrongcode <target> <code>  the reply's first code becomes <code>
// Lines beginning with "#" and unknown words are ignored.
#include <string>

#include "standins/ServerFolder.h"

namespace standin {

struct Faults {
  bool refuse = false;
  int slowMilliseconds = 0;
  bool silent = false;
  bool close = false;
  std::string wrongCode;

  // The faults of folder that apply to a reply for target ("" for the
  // connection as a whole).
  static Faults read(const ServerFolder& folder, const std::string& target);
};

// reply with its first "VQ> NNN" code replaced by code.
std::string withCode(const std::string& reply, const std::string& code);

}  // namespace standin

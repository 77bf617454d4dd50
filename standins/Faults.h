#pragma once
// Fault modes of a simulated server, read from its "faults" file before
// every reply so that tests can switch them while a connection runs. One
// fault per line; the target is a command word, "greeting" for the
// greeting, or "*" for every reply (the answers to a command's prompts,
// such as the login's, count as replies of that command):
//   refuse                     the connection is refused at its start
//   slow <target> <ms>         wait that long before the reply
//   silent <target>            never send the reply (the line is still read)
//   quiet <target>             the reply is the prompt alone: no reply lines
//                              and no question (a dialogue the command would
//                              begin is dropped, and nothing is done)
//   silentonce <target>        the first reply of the connection to target
//                              is never sent; later ones are
//   close <target>             send half of the reply, then end the connection
//   stall <target> <ms>        send half of the reply, wait that long, send
//                              the rest
//   wrongcode <target> <code>  the reply's first code becomes <code>
//   garbage <target>           bytes that are no reply (no line end among
//                              them) come before the reply, on its first line
//   huge <target> <bytes>      a body line of that many bytes comes before
//                              the reply's last prompt
//   unsolicited <target>       after the reply, the server sends lines that
//                              answer nothing: a notice and a line of text
//   notpng <target>            a picture sent after "MIME64:" is another
//                              kind of image (a GIF header) instead of a PNG
//   picture593 <target>        the reply line before a picture ("MIME64:"),
//                              the 310 of getstat, becomes the refusal
//                              "VQ> 593 ERROR: ..."; the picture still follows
//   idleclose <seconds>        the server ends the connection when no line
//                              came for that long
//   pieces <seed>|off          replies are written in pieces of random size
//                              drawn from seed (default 1, so a run can be
//                              repeated), prompts split across writes
//                              included; "off" writes each reply whole
// Lines beginning with "#" and unknown words are ignored.
#include <string>

#include "standins/ServerFolder.h"

namespace standin {

struct Faults {
  bool refuse = false;
  int slowMilliseconds = 0;
  bool silent = false;
  bool silentOnce = false;
  bool quiet = false;
  bool close = false;
  int stallMilliseconds = 0;
  std::string wrongCode;
  bool garbage = false;
  long hugeBytes = 0;
  bool unsolicited = false;
  bool notPng = false;
  bool picture593 = false;
  // For the connection as a whole.
  int idleCloseSeconds = 0;
  bool wholeWrites = false;
  unsigned long pieceSeed = 1;

  // The faults of folder that apply to a reply for target ("" for the
  // connection as a whole).
  static Faults read(const ServerFolder& folder, const std::string& target);
};

// reply with the Base64 text after its "MIME64:" replaced by that of a GIF
// header.
std::string withOtherImage(const std::string& reply);

// reply with the reply line before its "MIME64:" replaced by a refusal 593.
std::string withRefusalBeforePicture(const std::string& reply);

// reply with its first "VQ> NNN" code replaced by code.
std::string withCode(const std::string& reply, const std::string& code);

}  // namespace standin

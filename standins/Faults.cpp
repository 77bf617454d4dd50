/*
 * Reads the fault lines of a server folder into a Faults value and rewrites replies for the faults
 * that change their text. read applies the lines in order, so a later line wins for a numeric
 * fault, while a boolean fault once set stays set. The three rewriting functions return the reply
 * unchanged when the marker they look for is missing.
 */
#include "standins/Faults.h"

#include <cstdlib>
#include <sstream>

#include "standins/Png.h"

namespace standin {

// Comment lines and unknown words match no kind and are skipped. The kinds refuse, idleclose and
// pieces are read before the target test, because their second word is no target, so they apply
// whatever target is asked.
Faults Faults::read(const ServerFolder& folder, const std::string& target) {
  Faults faults;
  for (const std::string& line : folder.lines("faults")) {
    std::istringstream words(line);
    std::string kind, which, value;
    words >> kind >> which >> value;
    if (kind == "refuse") faults.refuse = true;
    if (kind == "idleclose") faults.idleCloseSeconds = std::atoi(which.c_str());
    if (kind == "pieces") {
      faults.wholeWrites = which == "off";
      if (!faults.wholeWrites) faults.pieceSeed = std::strtoul(which.c_str(), nullptr, 10);
    }
    // The remaining kinds apply only for "*" or the exact target, and take their value from the
    // third word: "slow nodelist 200" waits 200 ms before the reply to nodelist.
    if (which != "*" && which != target) continue;
    if (kind == "slow") faults.slowMilliseconds = std::atoi(value.c_str());
    if (kind == "silent") faults.silent = true;
    if (kind == "silentonce") faults.silentOnce = true;
    if (kind == "quiet") faults.quiet = true;
    if (kind == "close") faults.close = true;
    if (kind == "stall") faults.stallMilliseconds = std::atoi(value.c_str());
    if (kind == "wrongcode") faults.wrongCode = value;
    if (kind == "garbage") faults.garbage = true;
    if (kind == "huge") faults.hugeBytes = std::atol(value.c_str());
    if (kind == "unsolicited") faults.unsolicited = true;
    if (kind == "notpng") faults.notPng = true;
    if (kind == "picture593") faults.picture593 = true;
  }
  return faults;
}

std::string withOtherImage(const std::string& reply) {
  const std::size_t at = reply.find("MIME64:");
  if (at == std::string::npos) return reply;
  // 7 is the length of "MIME64:". The text from there to the line end is replaced and the line end
  // and all after it are kept; without a line end, the whole rest is replaced.
  const std::size_t start = at + 7, end = reply.find('\n', start);
  return reply.substr(0, start) + base64(std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)) +
         (end == std::string::npos ? "" : reply.substr(end));
}

std::string withRefusalBeforePicture(const std::string& reply) {
  const std::size_t picture = reply.find("MIME64:");
  if (picture == std::string::npos) return reply;
  // The reply line is the last "VQ> " before the picture; if that line does not end before
  // "MIME64:", nothing changes. "VQ> 310 ...\nMIME64:..." becomes "VQ> 593 ERROR:
  // ...\nMIME64:...".
  const std::size_t line = reply.rfind("VQ> ", picture);
  if (line == std::string::npos) return reply;
  const std::size_t end = reply.find('\n', line);
  if (end == std::string::npos || end > picture) return reply;
  return reply.substr(0, line) + "VQ> 593 ERROR: the samples of this graph are incomplete" + reply.substr(end);
}

std::string withCode(const std::string& reply, const std::string& code) {
  std::size_t at = reply.find("VQ> ");
  if (at == std::string::npos) return reply;
  // Only the digits right after the first "VQ> " are replaced, and with none the code is inserted.
  // With code "500", "VQ> 308 Configuration follows" becomes "VQ> 500 Configuration follows".
  std::size_t digits = at + 4, end = digits;
  while (end < reply.size() && reply[end] >= '0' && reply[end] <= '9') ++end;
  return reply.substr(0, digits) + code + reply.substr(end);
}

}  // namespace standin

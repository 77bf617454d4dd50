/*
 * Checks that an argument vector is exactly the console's fixed ssh invocation and pulls out its
 * host, port and identity. The expected list fixes every word and its position, with three empty
 * entries marking the free slots, which are screened after the match.
 */
#include "standins/Arguments.h"

namespace standin {

std::optional<Arguments> parseArguments(const std::vector<std::string>& argv, std::string& why) {
  // "" marks the places of host, port and identity.
  static const std::vector<std::string> expected = {
      "", "-vqadminmode", "-l", "vq", "", "-p", "", "-x", "-4", "-i", "",
      "-o", "KbdInteractiveAuthentication no", "-o", "PubkeyAuthentication yes",
      "-o", "RSAAuthentication yes", "-o", "RhostsAuthentication no",
      "-o", "PasswordAuthentication no", "-o", "RhostsRSAAuthentication no",
      "-o", "StrictHostKeyChecking no"};
  // argv[0] counts toward the size but is never compared, so the message counts without it: here
  // 24 expected.
  if (argv.size() != expected.size()) {
    why = "expected " + std::to_string(expected.size() - 1) + " arguments, got " +
          std::to_string(argv.size() - 1);
    return std::nullopt;
  }
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (!expected[i].empty() && argv[i] != expected[i]) {
      why = "argument " + std::to_string(i) + " is '" + argv[i] + "', expected '" + expected[i] + "'";
      return std::nullopt;
    }
  }
  // Indices 4, 6 and 10 are the three empty slots of the expected list.
  Arguments args{argv[4], argv[6], argv[10]};
  // Rejects a host that could read as an option or a path, such as "-oX" or "a/b".
  if (args.host.empty() || args.host[0] == '-' || args.host.find('/') != std::string::npos ||
      args.host == "." || args.host == "..") {
    why = "bad host '" + args.host + "'";
    return std::nullopt;
  }
  // Only digits are allowed, at any length, so "0" or "99999" passes.
  if (args.port.empty() || args.port.find_first_not_of("0123456789") != std::string::npos) {
    why = "bad port '" + args.port + "'";
    return std::nullopt;
  }
  return args;
}

}  // namespace standin

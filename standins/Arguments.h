#pragma once
// The fixed argument vector the console starts its ssh client with:
//   prog -vqadminmode -l vq HOST -p PORT -x -4 -i IDENTITY
//        -o "KbdInteractiveAuthentication no" ... (seven -o options)
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Arguments {
  std::string host;
  std::string port;
  std::string identity;
};

// The host, port and identity when argv is exactly the console's vector,
// else nothing and a reason in `why`.
std::optional<Arguments> parseArguments(const std::vector<std::string>& argv, std::string& why);

}  // namespace standin

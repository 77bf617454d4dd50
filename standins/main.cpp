// A stand-in for the product's ssh client and the VQ server behind it, for
// tests and local runs: started with the console's fixed argument vector,
// it speaks the server's administrative line protocol on standard input
// and output for the simulated server named by host and port.
//
// The simulated servers live in the data folder given by the environment
// variable VQ_STANDIN_DATA, or else "<folder of this program's path>/../var/vq-standin".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "standins/Arguments.h"
#include "standins/Faults.h"
#include "standins/ServerFolder.h"
#include "standins/Seed.h"
#include "standins/Session.h"

namespace {

std::string dataFolder(const std::string& program) {
  const char* given = std::getenv("VQ_STANDIN_DATA");
  if (given && *given) return given;
  std::size_t slash = program.rfind('/');
  std::string dir = slash == std::string::npos ? "." : program.substr(0, slash);
  return dir + "/../var/vq-standin";
}

int refuse(const standin::Arguments& args) {
  std::fprintf(stderr, "ssh: connect to host %s port %s: Connection refused\r\n", args.host.c_str(),
               args.port.c_str());
  return 255;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  std::string why;
  std::optional<standin::Arguments> args = standin::parseArguments(arguments, why);
  if (!args) {
    std::fprintf(stderr, "ruduz-standin: unexpected argument vector: %s\n", why.c_str());
    return 255;
  }
  standin::ServerFolder folder(dataFolder(arguments[0]), args->host, args->port);
  if (!folder.exists()) return refuse(*args);
  folder.recordLaunch(arguments);
  if (standin::Faults::read(folder, "").refuse) return refuse(*args);
  {
    standin::FolderLock lock(folder);
    standin::seedMissingFiles(folder);
  }
  return standin::Session(folder).run();
}

#include "tests/support/StandinServers.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace testsupport {

StandinServers::StandinServers(const TestTree& tree) : tree_(tree) {
  // A link left from an earlier run is removed first, since symlink fails when the path already
  // exists.
  unlink(program().c_str());
  if (symlink(VIVEREZID_STANDIN_EXE, program().c_str()) != 0)
    throw std::runtime_error("cannot link the stand-in into the test tree");
}

std::string StandinServers::program() const { return tree_.path("bin/ruduz"); }
std::string StandinServers::dataFolder() const { return tree_.path("var/vq-standin"); }

std::string StandinServers::relative(const std::string& host, const std::string& port,
                                     const std::string& file) const {
  return "var/vq-standin/" + host + "_" + port + "/" + file;
}

void StandinServers::addServer(const std::string& host, const std::string& port,
                               const std::vector<std::string>& accounts) const {
  std::string text;
  for (const std::string& a : accounts) text += a + "\n";
  // One account per line, written with mode 0600.
  tree_.writeFile(relative(host, port, "accounts"), text, 0600);
}

void StandinServers::setFaults(const std::string& host, const std::string& port,
                               const std::string& faults) const {
  // The whole faults file is replaced, not appended to.
  tree_.writeFile(relative(host, port, "faults"), faults);
}

std::string StandinServers::transcript(const std::string& host, const std::string& port) const {
  return tree_.readFile(relative(host, port, "transcript"));
}

std::vector<std::string> StandinServers::launch(const std::string& host, const std::string& port) const {
  std::vector<std::string> lines;
  // getline keeps empty lines, and a last line without a newline is still returned.
  std::istringstream in(tree_.readFile(relative(host, port, "launch")));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

}  // namespace testsupport

#pragma once
// The stand-in VQ servers of one test tree: the stand-in program linked in
// as the tree's "bin/ruduz" (where RUDUZPathBinary points by default) and
// the simulated servers' folders under "var/vq-standin".
#include <string>
#include <vector>

#include "tests/support/CgiRunner.h"

namespace testsupport {

class StandinServers {
 public:
  explicit StandinServers(const TestTree& tree);

  // tree + "/bin/ruduz"
  std::string program() const;
  // The data folder the stand-in finds from its program path.
  std::string dataFolder() const;

  // Creates a simulated server with accounts "name:password:level".
  void addServer(const std::string& host, const std::string& port,
                 const std::vector<std::string>& accounts) const;
  // Replaces the fault modes of a server (see standins/Faults.h).
  void setFaults(const std::string& host, const std::string& port, const std::string& faults) const;
  // Every line the server received so far, byte for byte.
  std::string transcript(const std::string& host, const std::string& port) const;
  // The last launch record of a server: argument vector lines, then its
  // environment ("NAME=value" lines, sorted).
  std::vector<std::string> launch(const std::string& host, const std::string& port) const;

 private:
  std::string relative(const std::string& host, const std::string& port, const std::string& file) const;
  const TestTree& tree_;
};

}  // namespace testsupport

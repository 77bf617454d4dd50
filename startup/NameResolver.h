#pragma once
// Name resolution: IPv4 address to host name and host name to address.
// Behind an interface so that tests can answer for the network.
#include <string>
#include <vector>

class NameResolver {
 public:
  virtual ~NameResolver() = default;
  // The host name of a dotted IPv4 address, or "" when none is known.
  virtual std::string hostOfAddress(const std::string& address) = 0;
  // The IPv4 addresses of a host name, dotted; empty when none is known.
  virtual std::vector<std::string> addressesOfHost(const std::string& host) = 0;

  // The resolver the program uses; tests may install their own.
  static NameResolver& current();
  static void install(NameResolver* resolver);  // nullptr restores the system one
};

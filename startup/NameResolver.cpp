/*
 * Answers name lookups through the C resolver functions unless a test has installed its own
 * NameResolver; current() returns the installed one, else one system resolver that lives for the
 * whole program.
 */
#include "startup/NameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

class SystemResolver : public NameResolver {
 public:
  std::string hostOfAddress(const std::string& address) override {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return "";
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address with no name fail, so the answer is "" rather than the address
    // itself as text.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
      return "";
    return host;
  }

  std::vector<std::string> addressesOfHost(const std::string& host) override {
    std::vector<std::string> out;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // IPv4 only; SOCK_STREAM keeps getaddrinfo from listing each address once for every socket
    // type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
    for (addrinfo* a = found; a; a = a->ai_next) {
      char text[INET_ADDRSTRLEN];
      auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
      if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    freeaddrinfo(found);
    return out;
  }
};

SystemResolver systemResolver;
// Not owned: install keeps only the pointer, so the caller must keep its resolver alive while it
// is installed.
NameResolver* installed = nullptr;

}  // namespace

NameResolver& NameResolver::current() { return installed ? *installed : systemResolver; }

void NameResolver::install(NameResolver* resolver) { installed = resolver; }

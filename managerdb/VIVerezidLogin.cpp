/*
 * Builds and checks stored passwords: a two-character salt, then the MD5 hex of salt, user name
 * and password.
 */
#include "managerdb/VIVerezidLogin.h"

#include "startup/Digest.h"
#include "startup/Random.h"

namespace VIVerezidLogin {

std::string salt(const std::string& word) {
  if (word.empty() || word == "0") return Random::fromAlphabet(Random::kAlphanumerics, 2);
  return word.substr(0, 2);
}

std::string compute_password(const std::string& saltText, const std::string& userName,
                             const std::string& password) {
  std::string s = saltText.empty() ? salt() : saltText;
  return s + Digest::md5Hex(s + userName + password);
}

bool check_login(const std::string& userName, const std::string& stored,
                 const std::string& password) {
  // Reusing the first two characters of stored makes expected equal stored exactly when the
  // password matches; an empty or "0" stored value draws a random salt, so the size check fails.
  const std::string expected = compute_password(salt(stored), userName, password);
  if (expected.size() != stored.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < stored.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i] ^ stored[i]);
  return difference == 0;
}

}  // namespace VIVerezidLogin

#pragma once
// How a manager user's password is stored: a 2-character salt from the 62
// letters and digits, then the 32 lower-case hex digits of
// MD5(salt + user name + password).
#include <string>

namespace VIVerezidLogin {

// Two random characters when word is empty or "0"; else the first two
// characters of word (fewer when it is shorter).
std::string salt(const std::string& word = "");

// The stored form for salt, user name and clear password. An empty salt is
// replaced by a new random one.
std::string compute_password(const std::string& salt, const std::string& userName,
                             const std::string& password);

// True when stored is the stored form of password for userName. The
// comparison takes the same time wherever the texts differ.
bool check_login(const std::string& userName, const std::string& stored,
                 const std::string& password);

}  // namespace VIVerezidLogin

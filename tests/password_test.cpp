/*
 * Checks the digest helpers against known test vectors, then the manager password form built on
 * them. A stored password is a two-character salt followed by the hex MD5 of salt, user name and
 * password. The salt comes from the first two characters of a given stored value, or is drawn
 * fresh when that value is empty or "0". check_login is expected to accept only a stored value
 * that recomputes exactly from its own salt.
 */
#include <gtest/gtest.h>

#include <regex>

#include "managerdb/VIVerezidLogin.h"
#include "startup/Digest.h"

namespace {

TEST(Digest, Md5HexMatchesRfc1321Vectors) {
  EXPECT_EQ(Digest::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Digest::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Digest::md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(Digest, Sha256HexMatchesFips180Vectors) {
  EXPECT_EQ(Digest::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Digest::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Digest::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Digest, Base64RoundTripsEveryByte) {
  std::string all;
  // Every byte value from 0 to 255, zero and high bytes included, must survive encoding and
  // decoding.
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Digest::base64Encode("Man"), "TWFu");
  EXPECT_EQ(Digest::base64Encode("Ma"), "TWE=");
  EXPECT_EQ(Digest::base64Decode(Digest::base64Encode(all)), all);
  // "!!!!" holds no base64 characters, so decoding yields no value.
  EXPECT_FALSE(Digest::base64Decode("!!!!").has_value());
  // The 16-byte digest encodes to 22 characters with the "==" padding left off.
  EXPECT_EQ(Digest::md5Base64(""), "1B2M2Y8AsgTpgAmY7PhCfg");
}

TEST(ManagerPassword, StoredFormIsSaltThenDigestOfSaltNamePassword) {
  EXPECT_EQ(VIVerezidLogin::compute_password("ab", "viverezid", "secret"),
            "ab" + Digest::md5Hex("abviverezidsecret"));
  const std::string fresh = VIVerezidLogin::compute_password("", "viverezid", "secret");
  // An empty first argument draws a new salt: two alphanumerics, then 32 lowercase hex digits.
  EXPECT_TRUE(std::regex_match(fresh, std::regex("[0-9A-Za-z]{2}[0-9a-f]{32}")));
}

TEST(ManagerPassword, SaltTakesTwoCharactersOrDrawsNew) {
  EXPECT_EQ(VIVerezidLogin::salt("xyz"), "xy");
  EXPECT_EQ(VIVerezidLogin::salt("x"), "x");
  for (const char* word : {"", "0"}) {
    std::string s = VIVerezidLogin::salt(word);
    EXPECT_TRUE(std::regex_match(s, std::regex("[0-9A-Za-z]{2}"))) << s;
  }
}

TEST(ManagerPassword, CheckLogin) {
  const std::string first = VIVerezidLogin::compute_password("", "admin", "pass1");
  std::string second;
  // Drawing is repeated until the second stored form differs, so two salts of one password are
  // tested.
  do second = VIVerezidLogin::compute_password("", "admin", "pass1");
  while (second == first);  // a new salt each time (equal salts: 1 in 3844)
  struct Case {
    const char* name;
    std::string stored;
    const char* password;
    bool ok;
  } cases[] = {
      {"admin", first, "pass1", true},
      {"admin", second, "pass1", true},
      {"admin", first, "pass2", false},
      {"Admin", first, "pass1", false},  // the name is part of the digest
      {"admin", "", "pass1", false},
      {"admin", "a", "pass1", false},
      {"admin", first.substr(0, 33), "pass1", false},
      {"admin", first + "x", "pass1", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VIVerezidLogin::check_login(c.name, c.stored, c.password), c.ok)
        << c.name << " / " << c.stored << " / " << c.password;
}

}  // namespace

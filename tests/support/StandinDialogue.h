#pragma once
// Conversations with the stand-in server of a test tree, run as the ssh
// client would be (its standard input and output), and readers for what
// it answers: reply codes, reply tables and PNG images.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/StandinServers.h"

namespace testsupport {

// The console's argument vector for the stand-in and a server.
std::vector<std::string> standinArgv(const StandinServers& servers, const std::string& host,
                                     const std::string& port = "22");

// Makes an empty folder for a server, so that it starts from the default seed.
void addSeededServer(const TestTree& tree, const std::string& host, const std::string& port = "22");

// The path of a server's state file below the tree.
std::string standinFile(const std::string& host, const std::string& port, const std::string& file);

// Sets the current value of a configuration key in a seeded server's
// "configuration" file (port 22). Fails the test when the key is not there.
void setStandinConfigValue(const TestTree& tree, const std::string& host, const std::string& key,
                           const std::string& value);

// One connection that sets itself up as the console does, logs in with
// account and password, sends lines and
// says bye: the answer to the login and the answer to every line that the
// server ends with its prompt, without the prompt, in order (the dialogue
// prompts of a command stay in its answer).
struct Conversation {
  std::string login;
  std::vector<std::string> answers;
};
Conversation talk(const StandinServers& servers, const std::string& host, const std::string& account,
                  const std::string& password, const std::vector<std::string>& lines);
// The answers of talk, for an account whose login must succeed.
std::vector<std::string> converse(const StandinServers& servers, const std::string& host,
                                  const std::string& account, const std::string& password,
                                  const std::vector<std::string>& lines);

// The codes of the reply lines ("VQ> " + code + " ") of an answer, in order.
std::vector<std::string> replyCodes(const std::string& answer);

// A reply table read by the rules of the console's table parser: the
// heading line is the last line before the first separator line; a column
// headed "Value" is read 10 characters and one headed "Node" 15
// characters wider than its dash group.
struct ReplyTable {
  std::vector<std::string> columns;
  std::vector<std::map<std::string, std::string>> rows;
  // Lines after the separator whose first column is empty.
  int blankRows = 0;
};
ReplyTable readReplyTable(const std::string& answer);

// A PNG file checked against the format: signature, chunk order and CRCs,
// an 8-bit palette image whose zlib data is in stored deflate blocks (as
// the stand-in writes it), with its Adler-32 sum, unfiltered rows and
// indices inside the palette. `fault` says what is wrong, "" for none.
struct PngCheck {
  std::string fault;
  unsigned width = 0, height = 0;
  std::size_t paletteSize = 0;
  std::vector<std::uint8_t> pixels;  // index per pixel, row by row
};
PngCheck checkPng(const std::string& bytes);

// Base64 text decoded (characters outside the alphabet are skipped).
std::string decodeBase64(const std::string& text);

}  // namespace testsupport

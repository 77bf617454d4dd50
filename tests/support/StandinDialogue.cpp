#include "tests/support/StandinDialogue.h"

#include <gtest/gtest.h>

#include <sstream>

namespace testsupport {
namespace {

// Every answer that ends with this prompt becomes one part of a conversation.
const std::string kPrompt = "VQ> 105 ";

// Reads four bytes at `at`, most significant first; at + 4 must not pass the end.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The standard reflected CRC-32 that PNG chunks carry, computed bit by bit without a table.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

std::string trimBlanks(std::string text) {
  // Only spaces are trimmed. An all-blank text becomes empty, since both finds then give npos.
  text.erase(0, text.find_first_not_of(' '));
  std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// The first `width` characters of text, which then loses them and one more.
std::string take(std::string& text, std::size_t width) {
  std::string piece = text.substr(0, width);
  // Example: take on "Name Value" with width 4 gives "Name" and leaves "Value". A width at or past
  // the end leaves "".
  text = width + 1 < text.size() ? text.substr(width + 1) : "";
  return piece;
}

// "^--[ -]*--": two dashes, blanks and dashes, two dashes.
bool isSeparator(const std::string& line) {
  if (line.compare(0, 2, "--") != 0) return false;
  // run is the leading stretch of blanks and dashes: "----" and "-- --" pass, "--x" does not.
  std::string run = line.substr(0, line.find_first_not_of(" -"));
  return run.find("--", 2) != std::string::npos;
}

}  // namespace

std::vector<std::string> standinArgv(const StandinServers& servers, const std::string& host,
                                     const std::string& port) {
  // Fixed ssh-style options; only the program, host and port vary between calls.
  return {servers.program(), "-vqadminmode", "-l", "vq", host, "-p", port, "-x", "-4", "-i", "/id",
          "-o", "KbdInteractiveAuthentication no", "-o", "PubkeyAuthentication yes",
          "-o", "RSAAuthentication yes", "-o", "RhostsAuthentication no",
          "-o", "PasswordAuthentication no", "-o", "RhostsRSAAuthentication no",
          "-o", "StrictHostKeyChecking no"};
}

void addSeededServer(const TestTree& tree, const std::string& host, const std::string& port) {
  // Writing the version file creates the server's folder, with nothing else in it.
  tree.writeFile(standinFile(host, port, "version"), "Version 3.5.0-4\n");
}

std::string standinFile(const std::string& host, const std::string& port, const std::string& file) {
  return "var/vq-standin/" + host + "_" + port + "/" + file;
}

void setStandinConfigValue(const TestTree& tree, const std::string& host, const std::string& key,
                           const std::string& value) {
  // Always the folder for port 22, whatever port the server was added with.
  const std::string file = standinFile(host, "22", "configuration");
  std::string text = tree.readFile(file);
  // The key is searched after a newline, so a key on the file's very first line is not found.
  const std::size_t at = text.find("\n" + key + "|");
  ASSERT_NE(at, std::string::npos) << key;
  // key|style|default|value|description
  std::size_t field = at + 1;
  // Skips key, style and default. In "\nmax|int|10|12|text", field ends up at "12", which is then
  // replaced.
  for (int i = 0; i < 3; ++i) field = text.find('|', field) + 1;
  text.replace(field, text.find('|', field) - field, value);
  tree.writeFile(file, text);
}

Conversation talk(const StandinServers& servers, const std::string& host, const std::string& account,
                  const std::string& password, const std::vector<std::string>& lines) {
  // The set-up the server wants before a login; its three prompts are not
  // part of the conversation.
  std::string input = "set auth_mode password\nset verbose_mode 1\nset shell_mode shell\n";
  input += "login\n" + account + "\n" + password + "\n";
  for (const std::string& line : lines) input += line + "\n";
  RunResult result = runProgram(standinArgv(servers, host), input + "bye\n");
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> parts;
  std::size_t at = 0, prompt;
  // Each text before a prompt becomes one part. The greeting, the three settings and the login
  // answer come first, in that order.
  while ((prompt = result.out.find(kPrompt, at)) != std::string::npos) {
    parts.push_back(result.out.substr(at, prompt - at));
    at = prompt + kPrompt.size();
  }
  EXPECT_EQ(result.out.substr(at), "VQ> 999 Bye\n") << "the connection ended early";
  Conversation conversation;
  const std::size_t loginPart = 4;  // after the greeting and the three settings
  // Too few parts leave login or answers empty rather than failing here.
  if (parts.size() > loginPart) conversation.login = parts[loginPart];
  if (parts.size() > loginPart + 1) conversation.answers.assign(parts.begin() + loginPart + 1, parts.end());
  return conversation;
}

std::vector<std::string> converse(const StandinServers& servers, const std::string& host,
                                  const std::string& account, const std::string& password,
                                  const std::vector<std::string>& lines) {
  Conversation conversation = talk(servers, host, account, password, lines);
  // The login answer must contain the reply line "VQ> 103 ". The answers are returned either way.
  EXPECT_NE(conversation.login.find("VQ> 103 "), std::string::npos) << "login: " << conversation.login;
  return conversation.answers;
}

std::vector<std::string> replyCodes(const std::string& answer) {
  std::vector<std::string> codes;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, 4, "VQ> ") != 0) continue;
    std::size_t end = line.find_first_not_of("0123456789", 4);
    // At least one digit is needed, and a space must follow it: "VQ> 105 x" gives "105", while
    // "VQ> 12x" gives nothing.
    if (end != std::string::npos && end > 4 && line[end] == ' ') codes.push_back(line.substr(4, end - 4));
  }
  return codes;
}

ReplyTable readReplyTable(const std::string& answer) {
  ReplyTable table;
  std::vector<std::size_t> widths;
  std::string heading;
  bool reading = false;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    // Lines before the separator only replace heading, so the heading is the last line before the
    // separator.
    if (!reading) {
      if (!isSeparator(line)) {
        heading = line;
        continue;
      }
      reading = true;
      std::istringstream pieces(line);
      // Each dash group of width w takes w heading characters plus the blank after them. Example:
      // separator "---- -----" over "Name Value" gives Name with width 4 and Value with width 5 +
      // 10 = 15. An empty piece from a double blank eats one heading character and adds no column.
      for (std::string piece; std::getline(pieces, piece, ' ');) {
        std::string name = trimBlanks(take(heading, piece.size()));
        if (name.empty()) continue;
        table.columns.push_back(name);
        widths.push_back(piece.size() + (name == "Value" ? 10 : name == "Node" ? 15 : 0));
      }
      continue;
    }
    std::map<std::string, std::string> row;
    // Row lines are cut with the same widths, each followed by one skipped character; characters
    // missing at the end give empty fields.
    for (std::size_t i = 0; i < widths.size(); ++i) row[table.columns[i]] = trimBlanks(take(line, widths[i]));
    // Rows with an empty first column are kept in rows; blankRows only counts them.
    if (!table.columns.empty() && row[table.columns[0]].empty()) ++table.blankRows;
    table.rows.push_back(row);
  }
  return table;
}

PngCheck checkPng(const std::string& bytes) {
  PngCheck png;
  // The comma expression sets fault and returns png in one statement, so checking stops at the
  // first fault.
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return png.fault = "no PNG signature", png;
  std::vector<std::string> order;
  std::string zlib;
  for (std::size_t at = 8; at < bytes.size();) {
    // A chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC over type and data,
    // hence 12 bytes beyond the data.
    if (at + 12 > bytes.size()) return png.fault = "a chunk runs past the end", png;
    std::uint32_t length = bigEndian(bytes, at);
    if (at + 12 + length > bytes.size()) return png.fault = "a chunk runs past the end", png;
    std::string type = bytes.substr(at + 4, 4), data = bytes.substr(at + 8, length);
    if (crc32(type + data) != bigEndian(bytes, at + 8 + length)) return png.fault = "bad CRC of " + type, png;
    order.push_back(type);
    if (type == "IHDR") {
      png.width = bigEndian(data, 0);
      png.height = bigEndian(data, 4);
      // After width and height, the remaining IHDR bytes must match the 8-bit palette form
      // exactly.
      if (data.substr(8) != std::string("\x08\x03\0\0\0", 5)) return png.fault = "not an 8-bit palette image", png;
    }
    // Three bytes per palette entry.
    if (type == "PLTE") png.paletteSize = length / 3;
    if (type == "IDAT") zlib += data;
    at += 12 + length;
  }
  // Exactly one chunk of each kind, in this order, so a second IDAT also fails.
  if (order != std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}) return png.fault = "chunk order", png;
  std::string rows;
  // Skips the 2-byte zlib header.
  std::size_t at = 2;
  for (bool last = false; !last;) {
    // Each stored block starts with a byte whose bit 0 marks the last block and whose bits 1-2
    // give the block type, which must be 0. LEN follows, little-endian, then two more bytes before
    // the data.
    if (at + 5 > zlib.size() || (zlib[at] & 6) != 0) return png.fault = "not a stored deflate block", png;
    last = zlib[at] & 1;
    std::size_t length = static_cast<unsigned char>(zlib[at + 1]) | static_cast<unsigned char>(zlib[at + 2]) << 8;
    rows += zlib.substr(at + 5, length);
    at += 5 + length;
  }
  std::uint32_t a = 1, b = 0;
  // Adler-32 of the uncompressed rows, both sums taken modulo 65521.
  for (unsigned char c : rows) a = (a + c) % 65521, b = (b + a) % 65521;
  // The sum must fill the last four zlib bytes, big-endian, with nothing after it.
  if (at + 4 != zlib.size() || bigEndian(zlib, at) != ((b << 16) | a)) return png.fault = "bad Adler-32", png;
  // Each row is one filter byte plus one index per pixel: width 2 and height 3 need 9 bytes.
  if (rows.size() != png.height * (png.width + 1)) return png.fault = "wrong amount of image data", png;
  for (unsigned y = 0; y < png.height; ++y) {
    // Filter byte 0 means the row is stored unfiltered.
    if (rows[y * (png.width + 1)] != 0) return png.fault = "filtered row", png;
    for (unsigned x = 0; x < png.width; ++x) {
      std::uint8_t index = static_cast<std::uint8_t>(rows[y * (png.width + 1) + 1 + x]);
      if (index >= png.paletteSize) return png.fault = "index outside the palette", png;
      png.pixels.push_back(index);
    }
  }
  return png;
}

std::string decodeBase64(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    std::size_t value = alphabet.find(c);
    // The skipped characters include '=' padding and line breaks.
    if (value == std::string::npos) continue;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // Each character adds 6 bits, and a byte is emitted once 8 are pending. "TQ==" gives 12 bits:
    // one byte, 77, and 4 leftover bits that are dropped.
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace testsupport

/*
 * Reads what the test templates print into a TemplateDump and prepares trees and configuration for
 * page tests. The dump format is lines of NAME=value with percent-encoded values, "(unset)" for an
 * unset variable and PAGE=name at top level. Loops appear as "LOOP name {" blocks of "ROW {" … "}"
 * rows, and rows may nest further loops. parseInto walks these recursively, and any malformed line
 * throws std::runtime_error. Helpers copy the test templates into a tree, split a CGI response and
 * flatten loop rows into text.
 */
#include "tests/support/TemplateDump.h"

#include "startup/ConfigStore.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a % followed by two hex digits is decoded: "a%20b" gives "a b", while "%zz" stays as it
    // is.
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Reads lines into dump until a "}" line (inside a row) or the end.
void parseInto(TemplateDump& dump, std::istringstream& in, bool inRow) {
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // A row ends at its own "}"; at top level a "}" is an error.
    if (line == "}") {
      if (!inRow) throw std::runtime_error("template dump: '}' without a row");
      return;
    }
    // "LOOP items {" gives the name "items"; the size test requires at least one character of
    // name.
    if (line.rfind("LOOP ", 0) == 0 && line.size() > 7 && line.substr(line.size() - 2) == " {") {
      std::string name = line.substr(5, line.size() - 7);
      std::vector<TemplateDump>& rows = dump.loops[name];
      // Inside a loop only "ROW {" lines are allowed until the closing "}", so a blank line there
      // throws. Rows of a repeated loop name are appended to the same list.
      while (std::getline(in, line) && line != "}") {
        if (line != "ROW {") throw std::runtime_error("template dump: expected 'ROW {' in loop " + name);
        rows.emplace_back();
        parseInto(rows.back(), in, true);
      }
      continue;
    }
    std::size_t equals = line.find('=');
    // A line with no '=', or with an empty name, is malformed.
    if (equals == std::string::npos || equals == 0) throw std::runtime_error("template dump: bad line '" + line + "'");
    std::string name = line.substr(0, equals), value = line.substr(equals + 1);
    // Inside a row, PAGE is stored as an ordinary variable.
    if (name == "PAGE" && !inRow) {
      dump.page = value;
      continue;
    }
    if (value == "(unset)")
      dump.vars[name] = std::nullopt;
    else
      dump.vars[name] = percentDecode(value);
  }
  // Running out of input inside a row is an error; at top level the end of input just ends the
  // dump.
  if (inRow) throw std::runtime_error("template dump: a row is not closed");
}

void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

}  // namespace

std::optional<std::string> TemplateDump::var(const std::string& name) const {
  auto it = vars.find(name);
  // A name the dump lacks fails the test and returns nullopt, the same as an unset variable. Only
  // the recorded failure tells the two apart.
  if (it == vars.end()) {
    ADD_FAILURE() << "the test templates print no variable " << name;
    return std::nullopt;
  }
  return it->second;
}

TemplateDump parseTemplateDump(const std::string& body) {
  TemplateDump dump;
  std::istringstream in(body);
  parseInto(dump, in, false);
  return dump;
}

bool splitResponse(const std::string& out, std::string& headers, std::string& body) {
  std::size_t end = out.find("\n\n");
  if (end == std::string::npos) return false;
  // headers keeps the last header line's newline, and body starts right after the blank line.
  headers = out.substr(0, end + 1);
  body = out.substr(end + 2);
  return true;
}

TemplateDump parseHtmlResponse(const std::string& out) {
  std::string headers, body;
  if (!splitResponse(out, headers, body)) throw std::runtime_error("response without a header block: " + out);
  // The header block must match these three lines exactly, in this order.
  if (headers != "Content-Type: text/html\nCache-Control: no-cache, no-store\nPragma: no-cache\n")
    throw std::runtime_error("not the HTML header block: " + headers);
  return parseTemplateDump(body);
}

std::string testTemplatesDir() { return std::string(VIVEREZID_SOURCE_DIR) + "/tests/templates"; }

void installTestTemplates(const TestTree& tree) {
  const std::string from = testTemplatesDir();
  DIR* dir = opendir(from.c_str());
  if (!dir) throw std::runtime_error("cannot read " + from);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // Only names ending in ".tmpl", with at least one character before the suffix, are copied.
    // Other entries, "." and ".." among them, are skipped.
    if (name.size() > 5 && name.substr(name.size() - 5) == ".tmpl")
      copyFile(from + "/" + name, tree.path("share/htdocs/viverezid/templates/" + name));
  }
  closedir(dir);
}

std::vector<std::string> rowsOf(const TemplateDump& dump, const std::string& loop,
                                const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  auto found = dump.loops.find(loop);
  // A loop the dump does not contain gives no rows and does not fail the test.
  if (found == dump.loops.end()) return out;
  for (const TemplateDump& row : found->second) {
    std::string text;
    // A row's fields are joined with single spaces, and an unset field prints as "(unset)": fields
    // a and b with b unset give "1 (unset)". A field the row lacks also prints "(unset)" and fails
    // the test through var.
    for (const std::string& field : fields) text += (text.empty() ? "" : " ") + row.var(field).value_or("(unset)");
    out.push_back(text);
  }
  return out;
}

std::string shippedTemplatesDir() { return std::string(VIVEREZID_SOURCE_DIR) + "/templates"; }

void configureForPages() {
  // Clearing first drops values left by an earlier test. The fixed values defined afterwards
  // override the defaults.
  CONFIG.clear();
  Main::fillDefaults();
  CONFIG.define("SessionLogLevel", "NOLOG");
  CONFIG.define("CGI::SessionId", "AbCdEfGhIjKlMnOpQrStUvWxYz012345");
  CONFIG.define("viverezid.name", "console");
  CONFIG.define("viverezid.host", "console.example.test");
  CONFIG.define("viverezid.port", "8080");
}

}  // namespace testsupport

/*
 * Turns a column-aligned table into rows. parseLine is a state machine: before the dash line it
 * keeps the latest line as the heading. The dash line fixes column names and widths through
 * readColumns. Then each line until a lone "\n" becomes a row queued for shiftHash;
 * parseLineValues can instead return that row as a value vector. Values are cut by position, not
 * by blanks.
 */
#include "link/VQParser.h"

namespace {

// "--", any run of blanks and dashes, "--" at the start of the line.
bool isSeparator(const std::string& line) {
  if (line.size() < 4 || line.compare(0, 2, "--") != 0) return false;
  // Examples: "----" and "-- --" are separators, "-- x--" and "--" are not; only blanks and dashes
  // may lie between the leading "--" and the next pair.
  for (std::size_t i = 2; i + 1 < line.size() && (line[i] == ' ' || line[i] == '-'); ++i)
    if (line[i] == '-' && line[i + 1] == '-') return true;
  return false;
}

void dropLineEnd(std::string& text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
}

std::string_view trimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // Only spaces are trimmed: "  ab " gives "ab", and an all-blank text gives "".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The next width characters of text from `at` (fewer at its end), and `at`
// moved past them and one separator character.
std::string_view take(std::string_view text, std::size_t& at, std::size_t width) {
  std::string_view piece = at < text.size() ? text.substr(at, width) : std::string_view();
  // Clamped to the text's size, so a take past the end yields an empty piece.
  at = std::min(text.size(), at + width + 1);
  return piece;
}

// The separator line cut at every blank, "+" or tab; empty pieces at the
// end are dropped, those at the start and between stay.
std::vector<std::string> splitSeparator(const std::string& line) {
  // Example: "---  --" gives {"---", "", "--"}; the empty middle piece has width 0 but still moves
  // the heading position by one character.
  std::vector<std::string> pieces(1);
  for (char c : line) {
    if (c == ' ' || c == '+' || c == '\t')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

}  // namespace

void VQParser::parseLine(const std::string& line) {
  if (status_ == 0) {
    if (isSeparator(line)) {
      // The heading is the line just before the separator; with none, every name is empty and no
      // column is made.
      readColumns(lastLine_, line);
      status_ = 2;
    } else {
      lastLine_ = line;
    }
  } else if (status_ == 2) {
    // Only a line that is exactly "\n" ends the table; from status 3 on, every line is ignored.
    if (line == "\n")
      status_ = 3;
    else
      hashes_.push_back(parseRow(line));
  }
}

std::optional<VQParser::Row> VQParser::shiftHash() {
  if (hashes_.empty()) return std::nullopt;
  Row row = std::move(hashes_.front());
  hashes_.pop_front();
  return row;
}

void VQParser::readColumns(std::string heading, std::string separator) {
  dropLineEnd(heading);
  dropLineEnd(separator);
  std::size_t at = 0;
  for (const std::string& piece : splitSeparator(separator)) {
    std::size_t width = piece.size();
    std::string name(trimBlanks(take(heading, at, width)));
    // A blank heading slice adds no column, though its width was already consumed from the
    // heading.
    if (name.empty()) continue;
    // The extra width applies to value lines only, so a widened column shifts where the following
    // columns are read. Example: "Value" over "-----" reads 15 characters, and the next column
    // starts at 16.
    if (name == "Value") width += 10;
    if (name == "Node") width += 15;
    fieldName_.push_back(name);
    fieldLength_.push_back(width);
  }
}

std::optional<std::vector<std::string>> VQParser::parseLineValues(std::string_view line) {
  // While rows are read, a line other than "\n" yields values without being queued; other lines go
  // through parseLine so state still changes.
  if (status_ == 2 && line != "\n") return parseValues(line);
  parseLine(std::string(line));
  return std::nullopt;
}

std::vector<std::string> VQParser::parseValues(std::string_view line) const {
  std::vector<std::string> values;
  values.reserve(fieldName_.size());
  std::size_t at = 0;
  // Each column takes its width plus one separator character; a short line gives empty values for
  // the columns past its end.
  for (std::size_t i = 0; i < fieldName_.size(); ++i) values.emplace_back(trimBlanks(take(line, at, fieldLength_[i])));
  return values;
}

VQParser::Row VQParser::parseRow(const std::string& line) const {
  Row row;
  std::vector<std::string> values = parseValues(line);
  // parseValues gives one value per column, so i stays in range; a repeated column name keeps its
  // last value.
  for (std::size_t i = 0; i < fieldName_.size(); ++i) row[fieldName_[i]] = std::move(values[i]);
  return row;
}

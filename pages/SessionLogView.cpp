/*
 * Turns a session's log or statistics text into HTML for the detail page. shownLines picks the
 * lines, then renderSessionLog wraps each one in its own table. A line without tabs becomes one
 * cell. A line with tabs is cut into cells by cellsOf, and for figure and heading rows its first
 * cell is replaced by words from wordsOf. The cell counts of the last figure row and the last
 * heading row are kept across lines and decide whether a figure row is shown.
 */
#include "pages/SessionLogView.h"

#include <optional>
#include <vector>

#include "web/TemplateEscape.h"

namespace Pages {
namespace {

constexpr std::string_view kMarker = "VQ> 136";
constexpr std::string_view kTableStart = "<table border=\"0\"><tr>";
constexpr std::string_view kTableEnd = "</tr></table>";

// Pieces between separators, keeping empty ones inside: "a", newline, newline, "b", newline gives
// "a", "", "b", because only trailing empty pieces are dropped. Empty text gives none.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// The lines of a log text that are shown.
std::vector<std::string_view> shownLines(std::string_view text) {
  const std::size_t marker = text.find(kMarker);
  if (marker == std::string_view::npos) {
    std::vector<std::string_view> lines = split(text, '\n');
    // Without the marker the first line is always dropped, even when it is the only one.
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }
  // Text right after the first marker; the rest of the marker's line becomes the first shown line.
  std::string_view part = text.substr(marker + kMarker.size());
  if (std::size_t next = part.find(kMarker); next != std::string_view::npos) part = part.substr(0, next);
  return split(part, '\n');
}

// Cells at runs of tabs; a leading tab gives an empty first cell, empty
// cells at the end are dropped.
std::vector<std::string_view> cellsOf(std::string_view row) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  while (true) {
    std::size_t end = row.find('\t', start);
    cells.push_back(row.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    // Skips the whole run of tabs, so a and b with two tabs between them give "a", "b". A trailing
    // run ends the loop with no empty cell.
    start = row.find_first_not_of('\t', end);
    if (start == std::string_view::npos) break;
  }
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}

// The first three words at runs of blanks and tabs ("" for missing ones).
std::vector<std::string_view> wordsOf(std::string_view row) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (words.size() < 3) {
    at = row.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    std::size_t end = row.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = row.size();
    words.push_back(row.substr(at, end - at));
    at = end;
  }
  // Pads to exactly three, so callers can index w[0] to w[2]; "total sent" gives "total", "sent",
  // "".
  words.resize(3);
  return words;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
// Only ASCII A to Z count.
bool hasCapital(std::string_view text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

void cell(std::string& html, std::string_view text) {
  html += "<td width=\"100\">";
  Web::appendEscaped(html, text, Web::Escape::Html);
  html += "</td>";
}

}  // namespace

std::string renderSessionLog(std::string_view text, std::string_view versionWord) {
  std::string html;
  // Cell counts of the last figure row ("#", "total") and the last heading.
  std::optional<std::size_t> figures, heading;
  for (std::string_view row : shownLines(text)) {
    html += kTableStart;
    // An empty line still yields an empty table.
    if (row.find('\t') == std::string_view::npos) {
      if (!row.empty()) {
        html += "<td>";
        Web::appendEscaped(html, row, Web::Escape::Html);
        html += "</td>";
      }
      html += kTableEnd;
      continue;
    }
    const std::vector<std::string_view> cells = cellsOf(row);
    const bool figureRow = row.starts_with("#") || row.starts_with("total");
    const bool headingRow = contains(row, "Request") || contains(row, "Reply") || contains(row, "Event");
    // A row with no cells leaves both counts as they were.
    if (!cells.empty()) {
      if (figureRow)
        figures = cells.size();
      else if (headingRow)
        heading = cells.size();
    }
    // A figure row whose cell count equals that of the last heading gets an empty table. While no
    // heading has been seen, a figure row is always shown.
    const bool figuresShown = figureRow && figures != heading;
    const bool headingShown = headingRow || contains(row, "---");
    std::size_t c = 0, d = 0;
    for (std::string_view value : cells) {
      if (figuresShown) {
        // The first cell is not printed as is; the row's words take its place. "# calls" then a
        // tab and "5" gives "#" and "calls". "total Bytes sent" then a tab and "12 KB" gives
        // "total Bytes" and "sent", because Bytes has a capital.
        if (c == 0) {
          const std::vector<std::string_view> w = wordsOf(row);
          if (!hasCapital(w[1])) {
            cell(html, w[0]);
            cell(html, w[1]);
          } else {
            cell(html, std::string(w[0]) + " " + std::string(w[1]));
            cell(html, w[2]);
          }
        }
        ++c;
        // The second cell is preceded by an "N/A" cell for version 1.5.0-91, or else by a blank
        // cell when it holds KB, as "12 KB" does above.
        if (c == 2) {
          if (versionWord == "1.5.0-91") {
            cell(html, "N/A");
          } else if (contains(value, "KB")) {
            html += "<td width=\"100\">&nbsp;</td>";
          }
          cell(html, value);
        } else if (c > 2) {
          cell(html, value);
        }
      } else if (headingShown) {
        // As with figure rows, the first cell gives way to the row's first two words.
        if (d == 0) {
          const std::vector<std::string_view> w = wordsOf(row);
          cell(html, w[0]);
          cell(html, w[1]);
        } else {
          cell(html, value);
        }
        ++d;
      }
    }
    html += kTableEnd;
  }
  return html;
}

}  // namespace Pages

#pragma once
// A session's log or statistics text as the detail page shows it: one small
// HTML table per line, the statistics lines cut into cells at their tabs.
// Every piece of text is HTML-escaped.
#include <string>
#include <string_view>

namespace Pages {

// The HTML of a log text. With the log marker "VQ> 136" only what follows
// its first occurrence up to the next one counts (the rest of the marker's
// line is the first line); without it the first line is dropped. Empty
// lines at the end are dropped. A line without a tab is one cell; a line
// with tabs is a statistics row: rows beginning with "#" or "total" show
// their name words and figures, rows with "Request", "Reply", "Event" or
// "---" are headings. versionWord is the working server's version (the
// second word of its greeting): for "1.5.0-91" the statistics rows carry
// an "N/A" cell.
std::string renderSessionLog(std::string_view text, std::string_view versionWord);

}  // namespace Pages

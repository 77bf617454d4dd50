#pragma once
// The two header blocks a response can begin with. Lines end with a single
// line feed and an empty line ends the block. No other header is ever sent;
// in particular no cookie: the page templates set the session cookie.
#include <cstdio>
#include <string_view>

namespace Web {

// Every page. "no-store" keeps a browser from showing a page of a logged-in
// user again from its cache (the Back button after a logout).
inline constexpr std::string_view kHtmlHeaderBlock =
    "Content-Type: text/html\n"
    "Cache-Control: no-cache, no-store\n"
    "Pragma: no-cache\n"
    "\n";

// The console session file download (action "launch_console").
inline constexpr std::string_view kDownloadHeaderBlock =
    "Content-Type: application/vqs\n"
    "Content-Disposition: attachment; filename=console.vqs\n"
    "Expires: 0\n"
    "Pragma: private\n"
    "\n";

// Writes a block whole to out (standard output by default).
void printHeaderBlock(std::string_view block, std::FILE* out = stdout);

// Writes a block as the response's header block to standard output now
// and notes that the request has one (RequestValues::headerBlockPrinted).
// The page road prints the HTML block after the page's handler unless the
// handler printed a block of its own, as a download does.
void printResponseHeader(std::string_view block);

}  // namespace Web

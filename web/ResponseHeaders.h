#pragma once
// The header blocks a response can begin with. Lines end with a single
// line feed and an empty line ends the block. No other header is ever sent;
// in particular no cookie: the page templates set the session cookie when
// the response hands the browser a new browser-session id.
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

// A request that failed before it had any page (the database bootstrap,
// the session database's connection): the web server is told it failed.
inline constexpr std::string_view kFailureHeaderBlock =
    "Status: 500 Internal Server Error\n"
    "Content-Type: text/html\n"
    "Cache-Control: no-cache\n"
    "Pragma: no-cache\n"
    "\n";

}  // namespace Web

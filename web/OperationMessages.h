#pragma once
// The message values of the page template. A message value is a message
// key such as "add.users.ok", optionally followed directly by
// "-- separator --" and one argument; the page templates hold the texts.
#include <string>
#include <string_view>

namespace Actions {

// The text made safe for a single-quoted script string: backslashes are
// doubled first, a line feed becomes a blank, CR becomes \r, a single quote
// \', and < and > become \x3c and \x3e.
std::string parseForOperationMessage(std::string_view text);

// The reply lines of a server reply as HTML: only the lines that begin with
// "VQ> " and a reply code, without that prefix, each HTML-escaped, ended
// with "." (unless it already ends so) and "<br>", joined in order.
std::string get_server_operation_message(std::string_view reply);

}  // namespace Actions

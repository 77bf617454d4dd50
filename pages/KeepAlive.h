#pragma once
// The keep-alive that the browser's frame asks for every few minutes while
// servers are connected: one "nop" to each of them, so that no connection
// pool ends for want of use.
#include <chrono>
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// How long the keep-alive waits for one server's answer.
inline constexpr std::chrono::seconds kKeepAliveDeadline{10};

// The page action "nop": sends "nop" once to every server connected in this
// browser session, in the order of the connected-servers list, each as the
// working server of the moment, and then restores the working server. A
// server whose account is not logged in is passed over; one that does not
// answer within kKeepAliveDeadline, or whose connection is busy, is logged
// and passed over; one whose connection is found lost is forgotten (it
// leaves the connected servers, its process cookie and its cache record
// go, and where the user works forgets it). No server's failure stops the
// others, and the page, the current page and where the user works stay
// as they were.
void nop(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters, const std::string& rest);

}  // namespace Actions

#pragma once
// What the server link asks of the running request, registered by the
// request layer once per CGI request (link/RequestHooks.h).
namespace Main {

// Registers the link's hooks: the process cookie of the working host
// (Actions::generate_process_cookie), the running action, the cookie of
// this request's server login, the lost-connection mark and the release
// of the request's resources in a forked connection pool (initSibling).
void registerLinkHooks();

}  // namespace Main

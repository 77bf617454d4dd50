#pragma once
// The console session file: the settings document with which the VQ
// client program opens a session on the working server as the server
// account the console is logged in with. Served as the download
// "console.vqs".
#include <string>

#include "web/PageHandler.h"

namespace Actions {

// The page action "launch_console": prints the download header block and
// the document for the working server (vqserver.host, vqserver.port) and
// its recorded login; the page itself is then not printed (also when
// another action hands over to it). Only for a logged-in manager user (not
// a guest). Throws Exception::Error, printing nothing, when no manager user
// is logged in or the client key file cannot be read: the request then
// answers with the HTML error page.
void launch_console(BrowserSession& session, Web::PageTemplate& tmpl, Main::ParameterMap& parameters,
                    const std::string& rest);

// The document for host, port and user (each XML-escaped) with the client
// login key block (its lines, each ended by a line feed).
std::string consoleSessionDocument(const std::string& host, const std::string& port, const std::string& user,
                                   const std::string& keyBlock);

// The client login key block from the product's key file
// (share/keys/client.id_dsa.key), a DSA private key in PEM form that the
// set-up script makes at install. Throws Exception::Error when the file
// cannot be read or holds no such key.
std::string readClientKeyBlock();

// The key file's path.
std::string clientKeyPath();

}  // namespace Actions

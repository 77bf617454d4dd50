#pragma once
// The web server's reload command, run after the address restrictions were
// rewritten.
#include <string>

namespace WebServerConf {

// Runs commandLine (from the configuration, never from the request) through
// /bin/sh -c, with standard input from /dev/null and nothing of the request
// in its environment (PATH only). Returns its standard output: everything
// it wrote until it closed its output, or until it ended (a server started
// in the background may keep the output open). Its standard error goes to
// the log, never to the page. Gives up waiting after a minute; sends no
// signal. A command that cannot be started gives "".
std::string runReloadCommand(const std::string& commandLine);

}  // namespace WebServerConf

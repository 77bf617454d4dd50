#pragma once
// The program's main line, shared by both launch modes.
#include <string>

namespace Main {

// "shell_mode" when SCRIPT_FILENAME is unset or empty, else "cgi_mode".
std::string checkLaunchMode();

// Derives the console's identity (viverezid.name, viverezid.host,
// viverezid.port, HOSTNAME) from SERVER_NAME and SERVER_PORT, and makes
// the process's VIVerezidConfigurator.
void initConfigData();

// The identity keys for a given SERVER_NAME and SERVER_PORT (the work of
// initConfigData, without the environment).
void deriveIdentity(const std::string& serverName, const std::string& serverPort);

// Runs the whole program and returns its exit status.
int run(int argc, char** argv);

}  // namespace Main

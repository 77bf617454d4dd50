#pragma once
// The command handlers of the simulated server, one file per family. Each
// takes the session and the whole line and returns the whole reply, prompt
// included, or starts a dialogue (Session::expect) and returns its first
// prompt. Refusals are error replies ("VQ> 500 ERROR: ..." unless a family
// says otherwise); they change nothing.
#include <string>

namespace standin {

class Session;

// UserCommands.cpp
std::string userlist(Session& session, const std::string& line);
std::string adduser(Session& session, const std::string& line);
std::string deleteuser(Session& session, const std::string& line);
std::string enableuser(Session& session, const std::string& line);
std::string disableuser(Session& session, const std::string& line);
// PasswordCommand.cpp
std::string passwd(Session& session, const std::string& line);

// NodeCommands.cpp
std::string nodelist(Session& session, const std::string& line);
std::string nodeadd(Session& session, const std::string& line);
std::string nodedel(Session& session, const std::string& line);
std::string nodestart(Session& session, const std::string& line);
std::string nodestop(Session& session, const std::string& line);

// SessionCommands.cpp
std::string history(Session& session, const std::string& line);
std::string suspend(Session& session, const std::string& line);
std::string terminate(Session& session, const std::string& line);
std::string broadcast(Session& session, const std::string& line);
std::string message(Session& session, const std::string& line);
// SessionLogs.cpp
std::string getlog(Session& session, const std::string& line);

// ProfileCommands.cpp
std::string rulelist(Session& session, const std::string& line);
std::string ruleadd(Session& session, const std::string& line);
std::string ruledel(Session& session, const std::string& line);

// ConfigureCommand.cpp
std::string configure(Session& session, const std::string& line);

// StatisticsCommand.cpp
std::string getstat(Session& session, const std::string& line);

}  // namespace standin

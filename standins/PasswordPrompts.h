#pragma once
// The new-password dialogue of passwd and adduser. How many times the
// server asks for the new password is part of its state: the file
// "password-prompts" of the server folder holds the number (1 to 9; 2, the
// password and its repetition, when the file is missing or unreadable).
#include <functional>
#include <string>

#include "standins/ServerFolder.h"

namespace standin {

class Session;

// The server's number of new-password prompts.
int passwordPromptCount(const ServerFolder& folder);

// What ends the dialogue: the password first given, and whether every
// repetition matched it. Returns the reply.
using PasswordsGiven = std::function<std::string(Session& session, const std::string& password, bool agree)>;

// Asks for the new password (prompt text first, then again for each
// repetition, "again" added from the third prompt on) and then calls done.
// Returns the first prompt.
std::string askNewPassword(Session& session, const std::string& first, const std::string& again,
                           PasswordsGiven done);

}  // namespace standin

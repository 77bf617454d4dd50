#pragma once
// What ends the console logins that a manager user made so far: its
// deletion, or a change of its password. The session database keeps, per
// manager user name, a generation that every such change makes one greater.
// A login records the generation it was made in; a logged-in request whose
// recorded generation is not the stored one runs logged out.
//
// A number that only grows, not a time: a clock step, or a change and a
// login in the same second, can neither keep an old login nor end a new
// one. Rows are never removed: a user made again under a deleted user's
// name would otherwise start again at 0, where the deleted user's logins
// are.
#include <optional>
#include <string>

class Database;

namespace LoginRevocation {

// The table: "name" (the manager user name, its key) and "generation".
inline constexpr const char* kTable = "login_revocation";

// The statement that makes the table where it is missing.
const std::string& createStatement();

// The generation of name: 0 when no change ever ended its logins. Nothing
// when the database cannot tell, the table missing included (the database
// layer reports why).
std::optional<long long> generation(Database& db, const std::string& name);

// Ends every login of name made so far: its generation grows by one, in a
// transaction of its own (the table is made first when it is missing).
// The new generation; nothing when it could not be stored, and then
// nothing changed.
std::optional<long long> advance(Database& db, const std::string& name);

}  // namespace LoginRevocation

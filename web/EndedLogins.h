#pragma once
// The request's side of ended logins (managerdb/LoginRevocation.h): a
// login records the generation of its manager user; deleting the user or
// changing its password ends the logins made before; the next request of a
// browser session whose login was ended runs logged out.
//
// The manager record's login entry ("viverezid") keeps the generation in
// field "generation" (a number as text; a login made before generations
// existed has none, which counts as 0).
#include <chrono>
#include <functional>
#include <string>

#include "managerdb/CacheValue.h"
#include "web/BrowserSession.h"

namespace Main {

// How long the end of an ended login waits for each server's answer to its
// bye.
inline constexpr std::chrono::seconds kEndedLoginByeDeadline{10};

// The generation to record with a login of name that is about to be
// checked. Read before the password is: a change that comes after this
// read ends the login, whenever the check ran. Throws
// SessionStore::Unreadable when the session database cannot tell.
std::string loginGeneration(const std::string& name);

// True when login (the manager record's login entry) is a manager user's
// login that a change of the user ended since it was made; false for no
// login and for a guest's. One read of the session database. Throws
// SessionStore::Unreadable when the session database cannot tell.
bool loginWasEnded(const CacheValue* login);

// Ends the login of this browser session, whose manager user userName
// was changed: logs out of every connected server as the server logout
// does (bye, after which the server ends the session and its connection
// pool ends), although a manager logout is otherwise refused while a
// server is connected, then logs out of the console as the manager logout
// does (the server records and the whole manager record go). A server
// that cannot be told bye (its connection lost, busy or silent) is logged
// and forgotten all the same. Leaves the browser session logged out.
void endLogin(BrowserSession& session, const std::string& userName);

// Makes change, a change of the manager user name that ends its logins
// (its deletion, a change of its password; true when it was made), and
// ends every login of name made before it, in every browser session. The
// end is stored before the change (when it cannot be, change is not made)
// and again after it (a login checked against the old password meanwhile
// ends too). With keepOwn, the login of name in this browser session goes
// on (its own password change), unless another change of name came after
// this request began. Returns what change returned. Throws
// Exception::Error when the end could not be stored.
bool changeEndingLogins(const std::string& name, bool keepOwn, const std::function<bool()>& change);

}  // namespace Main

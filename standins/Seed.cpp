/*
 * Builds the default text of each state file of a simulated server and writes it where the file is
 * missing. Fixed tables hold the users, nodes, rules and both configurations, while accounts and
 * sessions are generated. The users list grows by one line for each account that it lacks.
 * defaultSeed puts the column comment in front of each body, and seedMissingFiles calls it file by
 * file, accounts first, because usersSeed reads the accounts already written.
 */
#include "standins/Seed.h"

#include <time.h>

#include <cstdint>
#include <cstdio>

#include "standins/State.h"

namespace standin {
namespace {

// The VQ users that accountsSeed gives an account of level user, beside vqadmin.
const char* const kVqUsers[] = {"alice", "bob",   "carol", "erin",    "frank", "grace",
                                "heidi", "ivan",  "judy",  "mallory", "oscar", "peggy"};

// Uids 500 and 1001 to 1011 are taken here, which is why usersSeed numbers the users it adds from
// 2000.
const char* const kUsers =
    "vqadmin|500|100|VQ administrator|/home/vqadmin|/bin/bash||yes|enabled\n"
    "alice|1001|100|Alice Archer|/home/alice|/bin/bash||yes|enabled\n"
    "bob|1002|100|Bob Baker|/home/bob|/bin/bash|2025-12-31|yes|disabled\n"
    "carol|na|na|na|na|na||yes|enabled\n"
    "dave|1003|100|Dave Dyer|/home/dave|/bin/sh||no|na\n"
    "erin|na|na|na|na|na||yes|disabled\n"
    "frank|1004|100|Frank Fisher|/home/frank|/bin/bash||yes|enabled\n"
    "grace|1005|100|Grace Gray|/home/grace|/bin/bash||yes|enabled\n"
    "heidi|1006|100|Heidi Hill|/home/heidi|/bin/zsh||yes|enabled\n"
    "ivan|1007|100|Ivan Irwin|/home/ivan|/bin/bash||yes|enabled\n"
    "judy|1008|100|Judy Jones|/home/judy|/bin/bash||yes|enabled\n"
    "mallory|1009|100|Mallory Moss|/home/mallory|/bin/bash||yes|enabled\n"
    "oscar|1010|100|Oscar Owens|/home/oscar|/bin/bash||yes|enabled\n"
    "peggy|1011|100|Peggy Price|/home/peggy|/bin/bash||yes|enabled\n";

const char* const kNodes =
    "node1.example:4000|vq|running\n"
    "node2.example:4000|vq|stopped\n"
    "node3.example:22|ssh|running\n";

// Rows are user|class|name|value, and the "__system__" rows make the system profile.
const char* const kRules =
    "alice|node|node1.example:4000|yes\n"
    "alice|node|node2.example:4000|no\n"
    "alice|session|unix-kde|yes\n"
    "alice|session|windows|no\n"
    "alice|session|unix-script|/usr/local/bin/alice-startup.sh\n"
    "alice|service|printers|no\n"
    "alice|feature|server-clipboard|yes\n"
    "alice|feature|client-clipboard|no\n"
    "alice|feature|bandwidth|256k\n"
    "carol|session|unix-gnome|yes\n"
    "carol|service|media|no\n"
    "__system__|session|vnc|no\n"
    "__system__|service|shares|yes\n"
    "__system__|feature|client-clipboard|yes\n";

// Rows are key|style|default|value|description. The switches that the header names are the rows
// whose default is 0 and whose value is 1.
const char* const kConfiguration =
    "EnableUserDB|truefalse|0|1|General: Only users of the VQ user database may connect\n"
    "EnablePasswordDB|truefalse|0|1|General: Users log in with their VQ password\n"
    "EnableUserProfile|truefalse|0|1|General: Apply the profile rules of users and of the system\n"
    "EnableLoadBalancing|truefalse|0|1|General: Spread new sessions over the nodes\n"
    "EnableStatistics|truefalse|0|1|General: Collect the data of the statistics graphs\n"
    "ServerVersion|readonly|3.5.0-4|3.5.0-4|General: Version of the server software\n"
    "LogLevel|list('error', 'warning', 'info', 'debug')|warning|info|General: Detail of the server log\n"
    "Administrators|vqusers|vqadmin|vqadmin|General: Users who administer the server\n"
    "SSHDPort|integer(1,65535)|22|22|General: Port of the ssh daemon that clients connect to\n"
    "AdminEmail|string(0,64,'empty')|||General: Address that receives the server's warnings\n"
    "HostKeyFingerprint|readonly|||Fingerprint of the server's host key\n"
    "SessionLimit|integer|20|20|Session: Most sessions the server runs at once\n"
    "UserSessionLimit|integer(0,10)|0|3|Session: Most sessions of one user, 0 for no limit\n"
    "SessionIdleTimeout|number(0,86400)|0|3600|Session: Seconds of idleness before a session is suspended\n"
    "DefaultDesktop|list(\"kde\",\"gnome\",\"cde\",\"xdm\")|kde|kde|Session: Desktop of a session that asks for none\n"
    "DisplayBase|integer|1000|1000|Session: First display number of the sessions\n"
    "EnableSessionShadowing|yesno|no|yes|Session: Users may look at each other's sessions\n"
    "UserScriptBeforeSessionStart|path('empty')|||Custom scripts: Run before a session starts\n"
    "UserScriptAfterSessionClose|path('empty')|||Custom scripts: Run after a session has closed\n"
    "EnableGuestUser|enabledisable|disable|disable|Guest: Make guest accounts on demand\n"
    "GuestUserGroup|string(1,32)|guests|guests|Guest: Group of the guest accounts\n"
    "GuestUserLimit|integer(0,100)|10|10|Guest: Most guest accounts at once\n"
    "AgentLogin|vquser||vqadmin|Agent: Account the monitoring agent logs in with\n"
    "AgentInterval|integer(5,3600)|60|60|Agent: Seconds between two reports of the agent\n"
    "CommandXauth|path|/usr/bin/xauth|/usr/bin/xauth|Command: The xauth program\n"
    "CommandSessreg|path|/usr/bin/sessreg|/usr/bin/sessreg|Command: The sessreg program\n";

// Rows are key|value|description, with no style or default column.
const char* const kNodeConfiguration =
    "NodeLogLevel|warning|General: Detail of the node logs\n"
    "NodeGuestAccess|disable|Guest: Guest accounts on the nodes\n"
    "NodeSessionLimit|20|Session: Most sessions a node runs at once\n"
    "NodeDisplayBase|2000|Session: First display number of the sessions on a node\n"
    "NodeUserScriptBeforeSessionStart||Custom scripts: Run on the node before a session starts\n"
    "NodeAgentInterval|60|Agent: Seconds between two reports of the node agents\n"
    "CommandXauth|/usr/bin/xauth|Command: The xauth program on the nodes\n";

// One "name:password:level" line per account, vqadmin first.
std::string accountsSeed() {
  std::string text = "vqadmin:vqadmin123:admin\n";
  for (const char* name : kVqUsers) text += std::string(name) + ":" + name + "123:user\n";
  return text;
}

// Every account gets a user of the list; those the fixed list lacks get a
// system account of their own.
std::string usersSeed(const ServerFolder& folder) {
  std::string text = kUsers;
  // Without an accounts file only the fixed list is written.
  std::vector<Account> accounts = folder.read("accounts") ? folder.accounts() : std::vector<Account>{};
  int uid = 2000;
  for (const Account& a : accounts) {
    // Skips names the fixed list already has. A name is found either after a line end or at the
    // very start of the text, which is how vqadmin is found, since its line has no line end before
    // it.
    if (text.find("\n" + a.name + "|") != std::string::npos || text.rfind(a.name + "|", 0) == 0) continue;
    // An empty name, or one holding "|" or "\", would not make a single plain name field, so such
    // accounts get no user.
    if (a.name.empty() || a.name.find_first_of("|\\") != std::string::npos) continue;
    text += a.name + "|" + std::to_string(uid++) + "|100|" + a.name + "|/home/" + a.name +
            "|/bin/bash||yes|enabled\n";
  }
  return text;
}

// Scrambles a number into a fixed 64-bit value, so the session ids look random but are the same on
// every run.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::string sessionsSeed() {
  static const char* const statuses[] = {
      "Running",    "Finished",   "Suspended",   "Running",     "Failed",
      "Terminated", "Starting",   "Connecting",  "Reconnecting", "Reconnected",
      "Connected",  "Suspending", "Terminating", "Exited",      "Error",
      "Initial",    "Suspended (?)", "Finished", "Running",     "Finished"};
  static const char* const others[] = {"vqadmin", "carol", "bob", "carol", "frank", "grace",
                                       "erin",    "carol", "heidi", "vqadmin"};
  static const char* const nodes[] = {"", "node1.example:4000", "node3.example:22", ""};
  static const char* const types[] = {"unix-kde", "unix-gnome", "windows", "vnc", "unix-shadow", "unix-desktop"};
  static const char* const links[] = {"adsl", "lan", "wan", "modem"};
  static const char* const sizes[] = {"1024x768", "1280x1024", "1600x1200", "800x600"};
  const time_t newest = 1719770400;  // 2024-06-30 18:00:00 UTC
  std::string text;
  // Session k starts k times 26131 seconds before the newest, so the oldest (k = 54) lies 1411074
  // seconds before it. Every other column cycles through its table by k modulo the table's length.
  // For example, k = 5 gives display 1006, status "Terminated", nodes[1], type "unix-desktop",
  // link "lan", fullscreen 1 and screen size 1280x1024.
  for (int k = 0; k < 55; ++k) {
    // The first 34 sessions are alice's; the other 21 take their user from others, which holds no
    // alice.
    std::string user = k < 34 ? "alice" : others[k % 10];
    // Two 16-digit hexadecimal halves make the 32-character id, and 33 bytes leave room for the
    // terminator.
    char id[33];
    std::snprintf(id, sizeof id, "%016llX%016llX", static_cast<unsigned long long>(mix(2 * k)),
                  static_cast<unsigned long long>(mix(2 * k + 1)));
    time_t started = newest - static_cast<time_t>(k) * 26131;
    struct tm utc;
    // UTC, so the date text does not depend on the local time zone.
    gmtime_r(&started, &utc);
    char date[32];
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &utc);
    // The address's third part runs from 1 to 3 and its last part from 10 to 209; k = 5 gives 3
    // and 195.
    text += std::string(id) + "|" + std::to_string(1001 + k) + "|" + user + "|192.168." +
            std::to_string(1 + k % 3) + "." + std::to_string(10 + (k * 37) % 200) + "|" + date + "|" +
            statuses[k % 20] + "|" + nodes[k % 4] + "|" + types[k % 6] + "|link=" + links[k % 4] +
            ",fullscreen=" + std::to_string(k % 2) + "|" + sizes[k % 4] + "\n";
  }
  return text;
}

}  // namespace

// Each comment names the columns of its file; accounts and unknown names get none.
std::string columnComment(const std::string& file) {
  if (file == "users") return "# name|uid|gid|gecos|home|shell|expire|vquser|access\n";
  if (file == "nodes") return "# name|connection|status\n";
  if (file == "sessions")
    return "# id|display|user|remote ip|date|status|node|type|options|screensize\n";
  if (file == "messages") return "# session id|date|text\n";
  if (file == "rules") return "# user|class|name|value\n";
  if (file == "configuration") return "# key|style|default|value|description\n";
  if (file == "node-configuration") return "# key|value|description\n";
  return "";
}

std::string defaultSeed(const ServerFolder& folder, const std::string& file) {
  // The accounts file has colon-separated lines rather than records, so it gets no column comment.
  if (file == "accounts") return accountsSeed();
  // messages has no body, so its default text is the comment line alone.
  std::string body;
  if (file == "users") body = usersSeed(folder);
  if (file == "nodes") body = kNodes;
  if (file == "sessions") body = sessionsSeed();
  if (file == "rules") body = kRules;
  if (file == "configuration") body = kConfiguration;
  if (file == "node-configuration") body = kNodeConfiguration;
  return columnComment(file) + body;
}

// Files that exist are left as they are, even when empty. accounts comes first in the list because
// usersSeed reads it.
void seedMissingFiles(const ServerFolder& folder) {
  for (const char* file : {"accounts", "users", "nodes", "sessions", "messages", "rules",
                           "configuration", "node-configuration"})
    if (!folder.read(file)) folder.write(file, defaultSeed(folder, file));
}

}  // namespace standin

// The profile reader's rule listing turned into the nine lists of the
// rules pages: allowed and denied nodes, session types, services and
// features, and the start-up script, from listings laid out as the server
// lays them out.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pages/ProfileReader.h"

namespace {

using Lists = std::array<std::string, 9>;

// A listing of rules (user, class, type, value) in the server's table.
std::string listing(const std::vector<std::array<const char*, 4>>& rules) {
  // The two header lines stand above the rules, just as in the server's table; the reader has to
  // pass over them and not take them as a rule.
  std::string text = "User       Class    Type                 Value\n"
                     "---------- -------- -------------------- ----------\n";
  for (const auto& rule : rules) {
    std::string line;
    // Column widths: a column's text is padded with spaces to this width. For example, "VQ system"
    // (9 characters) gets 2 spaces to reach 11, and "node1.example:4000" (18) gets 3 to reach 21.
    // Width 0 leaves the value column unpadded.
    const std::size_t widths[] = {11, 9, 21, 0};
    for (std::size_t i = 0; i < 4; ++i) {
      line += rule[i];
      // Text as long as its column or longer still gets one separating space, except after the
      // value, so that the columns never run together.
      if (widths[i] > std::string(rule[i]).size()) line += std::string(widths[i] - std::string(rule[i]).size(), ' ');
      else if (i < 3) line += ' ';
    }
    // Every rule ends with a line feed, including the last, so the reader must stop each value at
    // the line end.
    text += line + "\n";
  }
  return text;
}

TEST(ProfileReader, RulesBecomeTheNineLists) {
  struct Case {
    const char* what;
    std::string listing;
    const char* profile;
    // The nine lists come in this order: allowed nodes, denied nodes, allowed sessions, denied
    // sessions, the script, allowed services, denied services, allowed features, denied features.
    // Each list is comma-joined in listing order.
    Lists lists;  // allowed/denied nodes, sessions, script, services, features
  };
  // A node's host:port is listed as host/port. Any value other than exactly "yes" (and "0k" for
  // features) denies the rule. A bandwidth of "yes" or "0k" lands in neither list.
  const Case cases[] = {
      {"nodes with and without a port",
       listing({{"alice", "node", "node1.example:4000", "yes"},
                {"alice", "node", "node2.example:4000", "no"},
                {"alice", "node", "plainhost", "yes"},
                {"alice", "node", "otherhost", "Yes"}}),
       "alice",
       {"node1.example/4000,plainhost", "node2.example/4000,otherhost", "", "", "", "", "", "", ""}},
      {"session types: only the exact \"yes\" allows",
       listing({{"bob", "session", "unix-kde", "yes"},
                {"bob", "session", "windows", "no"},
                {"bob", "session", "vnc", "1"},
                {"bob", "session", "unix-gnome", "YES"}}),
       "bob",
       {"", "", "unix-kde", "windows,vnc,unix-gnome", "", "", "", "", ""}},
      {"services",
       listing({{"carol", "service", "media", "no"}, {"carol", "service", "shares", "yes"}}),
       "carol",
       {"", "", "", "", "", "shares", "media", "", ""}},
      {"features: yes and 0k allow, a bandwidth limit is denied with its value",
       listing({{"dave", "feature", "server-clipboard", "0k"},
                {"dave", "feature", "client-clipboard", "no"},
                {"dave", "feature", "bandwidth", "yes"},
                {"dave", "feature", "bandwidth", "0k"},
                {"dave", "feature", "bandwidth", "256k"}}),
       "dave",
       {"", "", "", "", "", "", "", "server-clipboard", "client-clipboard,bandwidth/256k"}},
      {"the later start-up script wins and is read whole",
       listing({{"erin", "session", "unix-script", "/opt/first.sh"},
                {"erin", "session", "unix-script", "/opt/x:y/start up.sh"}}),
       "erin",
       {"", "", "", "", "/opt/x:y/start up.sh", "", "", "", ""}},
      {"the system profile is listed as \"VQ system\"",
       listing({{"VQ system", "session", "vnc", "no"}, {"VQ system", "service", "shares", "yes"}}),
       "VQ system",
       {"", "", "", "vnc", "", "shares", "", "", ""}},
      {"lines of another name, a longer name and without a rule word add nothing",
       listing({{"frank", "session", "vnc", "yes"},
                {"frankie", "session", "windows", "yes"},
                {"frank", "colour", "blue", "yes"},
                {"frank", "service", "media", "yes"}}),
       "frank",
       {"", "", "vnc", "", "", "media", "", "", ""}},
      {"a reply line after the table is no part of the last rule",
       listing({{"grace", "service", "printers", "yes"}}) + "VQ> 100 Rules listed\n",
       "grace",
       {"", "", "", "", "", "printers", "", "", ""}},
      {"text but no rule", "VQ> 100 nothing here\n", "heidi", {"", "", "", "", "", "", "", "", ""}},
  };
  // The whole array is compared at once, so a failure shows all nine lists side by side, and
  // SCOPED_TRACE names the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pages::readProfileRules(c.listing, c.profile), c.lists);
  }
}

}  // namespace

#pragma once
// What the web server's reload checks before the file that the console
// wrote (VIVerezidConfPath, the web server's user's) may become the copy
// that the web server includes (root's): the console changes nothing but
// the "Allow from" line of the address-restriction section.
#include <string>
#include <string_view>

namespace WebServerConf {

// Why written may not take the place of copy, or "" when it may: both hold
// the address-restriction section; outside it written equals copy byte for
// byte; inside it written holds nothing but blanks, tabs, line breaks and
// one line of blanks or tabs, "Allow from" and entries separated by blanks
// or tabs, each of them "All", a host that Actions::checkIsValidHost
// keeps as it is, or an entry of copy's own "Allow from" line (which the
// console keeps as it stands).
std::string whyNotIncludable(std::string_view written, std::string_view copy);

}  // namespace WebServerConf

/*
 * Holds the console's settings in one sorted map with a generation counter. Start-up calls
 * fillDefaults first, then init_by_config_file, which lays the file over those defaults line by
 * line. Each line is judged by applyConfigLine, and a key with no default is passed over. REGEX
 * and matchesPattern check user names and passwords by length alone, read back out of a fixed
 * pattern text.
 */
#include "startup/ConfigStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "startup/ProductRoot.h"

ConfigStore CONFIG;

void ConfigStore::define(std::string_view key, std::string value) {
  if (key.empty()) return;
  // The generation rises on every call, even when the key already held the same value, so a reader
  // that caches derived values recomputes after any define.
  ++generation_;
  // lower_bound with the transparent comparator finds either the key or its insertion point in one
  // search, and emplace_hint then inserts there without a second lookup.
  auto it = values_.lower_bound(key);
  if (it == values_.end() || it->first != key)
    values_.emplace_hint(it, std::string(key), std::move(value));
  else
    it->second = std::move(value);
}

const std::string& ConfigStore::get(std::string_view key) const {
  // Absent keys yield this static empty string, so the caller always gets a valid reference; a
  // reference to a stored value shows later defines of that key and is valid only until the key is
  // removed or the store cleared.
  static const std::string empty;
  auto it = values_.find(key);
  return it == values_.end() ? empty : it->second;
}

bool ConfigStore::has(std::string_view key) const { return values_.find(key) != values_.end(); }

void ConfigStore::remove(std::string_view key) {
  ++generation_;
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

namespace Main {

void fillDefaults() {
  const std::string& root = productRoot();
  const std::string images = "/viverezid/images";
  const std::string sessionDb = root + "/var/db/manager/viverezid_session.db";
  CONFIG.define("CONFIG_FILE", root + "/etc/manager.cfg");
  CONFIG.define("SessionLogLevel", "ERROR");
  CONFIG.define("VERSION", "3.5.0");
  CONFIG.define("RELEASE", "4");
  CONFIG.define("VIVerezidConfPath", root + "/etc/manager.conf");
  CONFIG.define("ApacheHTTPDReloadCommand", "/usr/local/apache2/bin/apachectl graceful");
  CONFIG.define("VIVerezidPathDB", root + "/var/db/manager/viverezid_conf.db");
  CONFIG.define("VIVEREZID_PATH_SESS_DB", sessionDb);
  CONFIG.define("RUDUZPathBinary", root + "/bin/ruduz");
  CONFIG.define("RUDUZPathIdentity", root + "/share/keys/server.id_dsa.key");
  CONFIG.define("RUDUZPathLib", root + "/lib");
  // Empty defaults make these keys present, so the configuration file may set them, since
  // applyConfigLine takes only present keys; deriveIdentity later defines the viverezid ones again
  // for each request.
  CONFIG.define("viverezid.name", "");
  CONFIG.define("viverezid.host", "");
  CONFIG.define("viverezid.port", "");
  CONFIG.define("vqserver.name", "");
  CONFIG.define("vqserver.host", "");
  CONFIG.define("vqserver.port", "");
  CONFIG.define("CGI::Session.method", "driver:SQLite");
  CONFIG.define("CGI::Session.db.path", sessionDb);
  CONFIG.define("CGI::Session.db.tablename", "sessions");
  CONFIG.define("CGI::SessionId", "");
  CONFIG.define("TemplatePath", root + "/share/htdocs/viverezid/templates");
  CONFIG.define("HTML::Template.default.filename", "main.tmpl");
  CONFIG.define("HTML::Template.main.filename", "main.tmpl");
  CONFIG.define("HTML::Template.toolbar.filename", "toolbar.tmpl");
  CONFIG.define("HTML::Template.toolbar.nop.filename", "toolbar.nop.tmpl");
  CONFIG.define("HTML::Template.menu.filename", "menu.tmpl");
  CONFIG.define("HTML::Template.body.filename", "body.tmpl");
  CONFIG.define("images.URI.tree", images + "/tree");
  CONFIG.define("images.URI.menu", images + "/menu");
  CONFIG.define("images.URI.toolbar", images + "/toolbar");
  CONFIG.define("images.URI.buttons", images + "/buttons");
  CONFIG.define("images.URI.shared", images + "/shared");
  CONFIG.define("images.URI.sessions", images + "/shared");
  CONFIG.define("images.URI.users", images + "/shared");
  CONFIG.define("images.URI.config", images + "/shared");
  CONFIG.define("images.URI.stats", images + "/stats");
  CONFIG.define("StatPathTempFs", root + "/share/htdocs/viverezid/images/stats/tmp");
  CONFIG.define("StatPathTempWeb", "/viverezid/images/stats/tmp");
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The whole text of the file at path; nothing when it cannot be opened or
// read. Read without C++ streams, whose set-up every request would pay.
std::optional<std::string> fileText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    // A read interrupted by a signal is retried; any other error ends the loop with got negative,
    // which makes the whole read fail below instead of returning part of the text.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

}  // namespace

// A line is: blanks, a key (no "=", ";" or "#"), blanks, "=", blanks,
// a double-quoted value without inner quotes, then anything.
std::optional<std::string> applyConfigLine(std::string_view line) {
  auto isBlankLine = [](std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i == text.size() || text[i] == '#';  // empty, blanks only, or a comment
  };
  // A UTF-8 byte-order mark at the start of any line, not only the first, drops that line unless
  // what follows it is blank or a comment.
  if (line.substr(0, 3) == "\xEF\xBB\xBF")
    return isBlankLine(line.substr(3)) ? std::nullopt
                                       : std::optional<std::string>("it begins with a byte-order mark");
  if (isBlankLine(line)) return std::nullopt;
  if (line.find('\0') != std::string_view::npos) return "it holds a NUL byte";

  const std::string notASetting = "it is not a setting of the form key = \"value\"";
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  std::size_t keyStart = i;
  while (i < line.size() && line[i] != '=' && line[i] != ';' && line[i] != '#') ++i;
  // The key scan stops at the first "=", ";" or "#", and the line is a setting only if that stop
  // is an "=" after at least one character, so "; x = 1" and a bare "key" are both rejected.
  if (i == keyStart || i == line.size() || line[i] != '=') return notASetting;
  std::string_view key = line.substr(keyStart, i - keyStart);
  ++i;  // past "="
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i == line.size() || line[i] != '"') return notASetting;
  // The value ends at the next double quote and the rest is ignored: in port = "22" # ssh the
  // value is 22, and a trailing comment or carriage return is dropped.
  std::size_t close = line.find('"', i + 1);
  if (close == std::string_view::npos) return "its value has no closing double quote";
  std::string_view value = line.substr(i + 1, close - i - 1);

  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.remove_suffix(1);
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front()))) key.remove_prefix(1);
  // A key without a default is passed over in silence: the file may hold
  // settings of the set-up script too.
  if (CONFIG.has(key)) CONFIG.define(key, std::string(value));
  return std::nullopt;
}

bool init_by_config_file(const std::string& path) {
  struct stat st {};
  // A folder is caught by stat before any open is tried; if stat itself fails, fileText decides
  // whether the path can be read.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "viverezid: WARNING: configuration file '%s' is a folder, not a file\n", path.c_str());
    return false;
  }
  std::optional<std::string> text = fileText(path);
  if (!text) {
    std::fprintf(stderr, "viverezid: WARNING: configuration file '%s' does not exist\n", path.c_str());
    return false;
  }
  std::vector<std::pair<std::size_t, std::string>> dropped;
  for (std::size_t start = 0, number = 1; start < text->size(); ++number) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    if (std::optional<std::string> why = applyConfigLine(std::string_view(*text).substr(start, end - start)))
      dropped.emplace_back(number, std::move(*why));
    start = end + 1;
  }
  // Told after the whole file was read, like the warning of a missing file.
  for (const auto& [number, why] : dropped)
    std::fprintf(stderr, "viverezid: WARNING: configuration file '%s' line %zu was ignored: %s\n", path.c_str(),
                 number, why.c_str());
  return true;
}

const std::string& REGEX(std::string_view name) {
  static const std::string userName = "^.{1,65}$", userPassword = "^.{5,30}$", none;
  if (name == "user.name") return userName;
  if (name == "user.password") return userPassword;
  return none;
}

// Every validation pattern has the form "^.{min,max}$": min to max
// characters, none of them a line break, over the whole text.
bool matchesPattern(std::string_view name, const std::string& text) {
  const std::string& pattern = REGEX(name);
  unsigned least = 0, most = 0;
  // The bounds are read back out of the pattern text: "^.{1,65}$" yields least 1 and most 65, and
  // a pattern not of that form makes the match fail.
  if (pattern.empty() || std::sscanf(pattern.c_str(), "^.{%u,%u}$", &least, &most) != 2) return false;
  // Sizes count bytes, so a name of 65 two-byte UTF-8 characters, which is 130 bytes, fails the
  // user.name limit.
  if (text.size() < least || text.size() > most) return false;
  return text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace Main

// The configuration file, read over the built-in defaults.
//
// Input: the file's bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "startup/ConfigStore.h"
#include "startup/TextFields.h"

namespace {

// The keys and values of the store, for comparing.
std::map<std::string, std::string> snapshot(const std::map<std::string, std::string>& keys) {
  std::map<std::string, std::string> now;
  for (const auto& [key, value] : keys) now[key] = CONFIG.get(key);
  return now;
}

// The key texts that the lines of text name before their "=", trimmed.
std::vector<std::string> namedKeys(std::string_view text) {
  std::vector<std::string> keys;
  for (const std::string& line : TextFields::split(text, '\n')) {
    std::string key = line.substr(0, line.find('='));
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t\r\n\f\v") + 1);
    keys.push_back(key);
  }
  return keys;
}

// Reads text as the configuration file, from a file in memory.
void readFile(std::string_view text) {
  int fd = memfd_create("manager.cfg", MFD_CLOEXEC);
  Fuzz::check(fd >= 0, "a file in memory");
  Fuzz::check(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()), "the file is written");
  Fuzz::check(Main::init_by_config_file("/proc/self/fd/" + std::to_string(fd)), "the file is read");
  close(fd);
}

std::map<std::string, std::string> defaults;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::quietLog();
  Main::fillDefaults();
  for (const char* key : {"CONFIG_FILE", "SessionLogLevel", "VERSION", "RELEASE", "VIVerezidConfPath",
                          "ApacheHTTPDReloadCommand", "VIVerezidPathDB", "VIVEREZID_PATH_SESS_DB",
                          "RUDUZPathBinary", "RUDUZPathIdentity", "RUDUZPathLib", "viverezid.name",
                          "viverezid.host", "viverezid.port", "vqserver.name", "vqserver.host",
                          "vqserver.port", "CGI::Session.method", "CGI::Session.db.path",
                          "CGI::Session.db.tablename", "CGI::SessionId", "TemplatePath",
                          "HTML::Template.default.filename", "images.URI.tree", "StatPathTempFs"})
    defaults[key] = CONFIG.get(key);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = Fuzz::Input(data, size).rest();
  CONFIG.clear();
  Main::fillDefaults();
  const std::vector<std::string> keys = namedKeys(text);
  std::vector<bool> known;
  for (const std::string& key : keys) known.push_back(CONFIG.has(key));
  readFile(text);

  // Only keys that have a default are taken; a value never spans lines or
  // holds its closing quote.
  for (std::size_t i = 0; i < keys.size(); ++i)
    Fuzz::check(CONFIG.has(keys[i]) == known[i], "no key without a default is taken", keys[i]);
  for (const auto& [key, value] : snapshot(defaults))
    Fuzz::check(value == defaults.at(key) ||
                    (value.find('\n') == std::string::npos && value.find('"') == std::string::npos),
                "a value is the text between two quotes of one line", key);

  // Whatever came before, a good line after it is honoured, and the file
  // read a second time gives the same store.
  const auto afterFile = snapshot(defaults);
  std::string withLine(text);
  withLine += "\nvqserver.port = \"4242\"\n";
  CONFIG.clear();
  Main::fillDefaults();
  readFile(withLine);
  Fuzz::check(CONFIG.get("vqserver.port") == "4242", "a good last line is honoured");
  CONFIG.define("vqserver.port", afterFile.at("vqserver.port"));
  Fuzz::check(snapshot(defaults) == afterFile, "a good last line changes only its own key");
  return 0;
}

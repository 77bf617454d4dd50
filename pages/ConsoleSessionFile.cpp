#include "pages/ConsoleSessionFile.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "pages/PageParameters.h"
#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/ProductRoot.h"
#include "web/RequestContext.h"
#include "web/ResponseHeaders.h"
#include "web/ResponseOutput.h"

namespace Actions {
namespace {

constexpr std::string_view kKeyBegin = "-----BEGIN DSA PRIVATE KEY-----";
constexpr std::string_view kKeyEnd = "-----END DSA PRIVATE KEY-----";
// Stands for an empty password of a Windows session.
constexpr const char* kEmptyPassword = "EMPTY_PASSWORD";

// Where an option's value comes from: a fixed text or a value of the request.
enum class Source { Fixed, Host, Port, User, Key, EmptyPassword };

struct Option {
  const char* group;
  const char* key;
  Source source;
  const char* value = "";
};

// Every option, in document order; a group runs while the name repeats.
constexpr Option kOptions[] = {
    {"Advanced", "Cache size", Source::Fixed, "8"},
    {"Advanced", "Cache size on disk", Source::Fixed, "32"},
    {"Advanced", "Current keyboard", Source::Fixed, "true"},
    {"Advanced", "Custom keyboard layout", Source::Fixed, "us"},
    {"Advanced", "Disable TCP no-delay", Source::Fixed, "false"},
    {"Advanced", "Disable ZLIB stream compression", Source::Fixed, "false"},
    {"Advanced", "Enable SSL encryption", Source::Fixed, "true"},
    {"Advanced", "Enable response time optimisations", Source::Fixed, "false"},
    {"Advanced", "Restore cache", Source::Fixed, "true"},
    {"Advanced", "StreamCompression", Source::Fixed, ""},
    {"Environment", "CUPSD path", Source::Fixed, "/usr/sbin/cupsd"},
    {"General", "Automatic reconnect", Source::Fixed, "false"},
    {"General", "Backingstore", Source::Fixed, "when_requested"},
    {"General", "Command line", Source::Fixed, "konsole"},
    {"General", "Custom Unix Desktop", Source::Fixed, "console"},
    {"General", "Desktop", Source::Fixed, "console"},
    {"General", "Disable SHM", Source::Fixed, "false"},
    {"General", "Emulate shared pixmaps", Source::Fixed, "false"},
    {"General", "Link speed", Source::Fixed, "adsl"},
    {"General", "Remember password", Source::Fixed, "true"},
    {"General", "Resolution", Source::Fixed, "available"},
    {"General", "Resolution height", Source::Fixed, "600"},
    {"General", "Resolution width", Source::Fixed, "800"},
    {"General", "Server host", Source::Host},
    {"General", "Server port", Source::Port},
    {"General", "Session", Source::Fixed, "unix"},
    {"General", "Use default image encoding", Source::Fixed, "0"},
    {"General", "Use render", Source::Fixed, "true"},
    {"General", "Use taint", Source::Fixed, "true"},
    {"General", "Virtual desktop", Source::Fixed, "false"},
    {"General", "XAgent encoding", Source::Fixed, "true"},
    {"General", "displaySaveOnExit", Source::Fixed, "true"},
    {"General", "xdm broadcast port", Source::Fixed, "177"},
    {"General", "xdm list host", Source::Fixed, "localhost"},
    {"General", "xdm list port", Source::Fixed, "177"},
    {"General", "xdm mode", Source::Fixed, "server decide"},
    {"General", "xdm query host", Source::Fixed, "localhost"},
    {"General", "xdm query port", Source::Fixed, "177"},
    {"Images", "Disable JPEG Compression", Source::Fixed, "0"},
    {"Images", "Disable all image optimisations", Source::Fixed, "false"},
    {"Images", "Disable composite", Source::Fixed, "false"},
    {"Images", "Image Compression Type", Source::Fixed, "0"},
    {"Images", "Image Encoding Type", Source::Fixed, "0"},
    {"Images", "Image JPEG Encoding", Source::Fixed, "false"},
    {"Images", "JPEG Quality", Source::Fixed, "6"},
    {"Images", "RDP optimization for low-bandwidth link", Source::Fixed, "false"},
    {"Images", "Reduce colors to", Source::Fixed, ""},
    {"Images", "Use PNG Compression", Source::Fixed, "true"},
    {"Images", "VNC images compression", Source::Fixed, "0"},
    {"Images", "Windows Image Compression", Source::Fixed, "1"},
    {"Login", "Guest Mode", Source::Fixed, "false"},
    {"Login", "Login Method", Source::Fixed, "vq"},
    {"Login", "Public Key", Source::Key},
    {"Login", "User", Source::User},
    {"Services", "Audio", Source::Fixed, "false"},
    {"Services", "IPPPort", Source::Fixed, "631"},
    {"Services", "IPPPrinting", Source::Fixed, "false"},
    {"Services", "Shares", Source::Fixed, "false"},
    {"VNC Session", "Display", Source::Fixed, "0"},
    {"VNC Session", "Remember", Source::Fixed, "false"},
    {"VNC Session", "Server", Source::Fixed, ""},
    {"Windows Session", "Application", Source::Fixed, ""},
    {"Windows Session", "Authentication", Source::Fixed, "2"},
    {"Windows Session", "Color Depth", Source::Fixed, "8"},
    {"Windows Session", "Domain", Source::Fixed, ""},
    {"Windows Session", "Image Cache", Source::Fixed, "true"},
    {"Windows Session", "Password", Source::EmptyPassword},
    {"Windows Session", "Remember", Source::Fixed, "true"},
    {"Windows Session", "Run application", Source::Fixed, "false"},
    {"Windows Session", "Server", Source::Fixed, ""},
    {"Windows Session", "User", Source::Fixed, ""},
    {"share chosen", "Share number", Source::Fixed, "0"},
};

std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

bool isBase64Line(const std::string& line) {
  if (line.empty()) return false;
  for (char c : line) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter && c != '+' && c != '/' && c != '=') return false;
  }
  return true;
}

[[noreturn]] void keyFailure(const std::string& why) {
  throw Exception::Error("launch_console: the client key file '" + clientKeyPath() + "' " + why);
}

}  // namespace

std::string clientKeyPath() { return productRoot() + "/share/keys/client.id_dsa.key"; }

std::string readClientKeyBlock() {
  std::ifstream in(clientKeyPath());
  if (!in) keyFailure("cannot be read");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  if (in.bad()) keyFailure("cannot be read");
  if (lines.size() < 3 || lines.front() != kKeyBegin || lines.back() != kKeyEnd)
    keyFailure("holds no DSA private key");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i)
    if (!isBase64Line(lines[i])) keyFailure("holds no DSA private key");
  std::string block;
  for (const std::string& line : lines) block += line + "\n";
  return block;
}

std::string consoleSessionDocument(const std::string& host, const std::string& port, const std::string& user,
                                   const std::string& keyBlock) {
  std::string out = "<!DOCTYPE VQClientSettings>\n<VQClientSettings application=\"vqclient\" version=\"1.3\" >\n";
  std::string_view group;
  for (const Option& option : kOptions) {
    if (option.group != group) {
      if (!group.empty()) out += "</group>\n";
      group = option.group;
      out += "<group name=\"" + std::string(group) + "\" >\n";
    }
    std::string value;
    switch (option.source) {
      case Source::Fixed: value = option.value; break;
      case Source::Host: value = xmlEscape(host); break;
      case Source::Port: value = xmlEscape(port); break;
      case Source::User: value = xmlEscape(user); break;
      case Source::Key: value = keyBlock; break;
      case Source::EmptyPassword: value = kEmptyPassword; break;
    }
    out += "<option key=\"" + std::string(option.key) + "\" value=\"" + value + "\" />\n";
  }
  out += "</group>\n</VQClientSettings>\n\n";
  return out;
}

void launch_console(BrowserSession& session, Web::PageTemplate&, Main::ParameterMap&, const std::string&) {
  if (!Pages::isTrue(session.param("userIsLogged")) || Pages::isTrue(session.param("user_is_guest")))
    throw Exception::Error("launch_console: the console session file is only for a logged-in manager user");
  const std::string key = readClientKeyBlock();
  const std::string user = getVQServerData(session).isLoggedIn();
  const std::string document =
      consoleSessionDocument(CONFIG.get("vqserver.host"), CONFIG.get("vqserver.port"), user, key);
  Web::Response::printHeader(Web::kDownloadHeaderBlock);
  Web::Response::print(document);
}

}  // namespace Actions

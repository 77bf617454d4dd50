// viverezid-reload: the web server's reload that the console runs through
// sudo (as root, without arguments) after it rewrote the address
// restrictions. Prints "reload ok" or "reload failed"; why it failed goes
// to standard error.
#include <sys/stat.h>

#include <cstdio>

#include "pages/IncludedCopyReload.h"
#include "startup/ConfigStore.h"

int main(int argc, char**) {
  ::umask(022);
  bool reloaded = false;
  if (argc > 1) {
    std::fputs("viverezid-reload: takes no arguments\n", stderr);
  } else {
    Main::fillDefaults();
    // The configuration's folder may be written by the web server's user:
    // a file of that user (or a pipe, or a link) names nothing to believe.
    const std::string configuration = CONFIG.get("CONFIG_FILE");
    if (WebServerConf::configurationIsOwn(configuration)) {
      Main::init_by_config_file(configuration);
      reloaded = WebServerConf::reloadIncludedCopy(CONFIG.get("VIVerezidConfPath"),
                                                   WebServerConf::includedCopyPath(),
                                                   WebServerConf::gracefulCommand());
    }
  }
  std::fputs(reloaded ? "reload ok\n" : "reload failed\n", stdout);
  return reloaded ? 0 : 1;
}

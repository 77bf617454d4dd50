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
    Main::init_by_config_file(CONFIG.get("CONFIG_FILE"));
    reloaded = WebServerConf::reloadIncludedCopy(CONFIG.get("VIVerezidConfPath"), WebServerConf::includedCopyPath(),
                                                 WebServerConf::gracefulCommand());
  }
  std::fputs(reloaded ? "reload ok\n" : "reload failed\n", stdout);
  return reloaded ? 0 : 1;
}

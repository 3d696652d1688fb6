// gn5launch: boots the controller on a PC (see Launcher.h).
#include <sys/stat.h>

#include "Launcher.h"

int main(int argc, char** argv) {
  // Whoever starts it, the device's folders it lays out are writable by
  // their owner only, as the module's own file system has them.
  umask(0022);
  return gn5launch::LauncherMain(argc, argv);
}

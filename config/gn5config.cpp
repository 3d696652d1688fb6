// gn5config: the operator's configuration console.
#include <sys/stat.h>

#include "ConsoleScreens.h"

int main() {
  // Whoever starts it, what it creates is writable by its owner only;
  // the module's daemons read the files it edits.
  umask(0022);
  return Gn5ConfigMain();
}

#include <sys/stat.h>

#include "Supervisor.h"

int main(int argc, char** argv) {
  // Whoever starts it, what it creates is writable by its owner only;
  // the tools and the module read its data and network files.
  umask(0022);
  return Gn5Main(argc, argv);
}

#include <sys/stat.h>

#include "LogProgram.h"

int main(int argc, char** argv) {
  // Whoever starts it, what it creates is writable by its owner only;
  // its log files are for whoever fetches them.
  umask(0022);
  return Gn5Log(argc, argv);
}

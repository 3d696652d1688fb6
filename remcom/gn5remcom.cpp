#include <sys/stat.h>

#include "RemCom.h"

int main(int argc, char** argv) {
  // Whoever starts it, what it creates is for its owner and group only.
  umask(0027);
  return Gn5RemCom(argc, argv);
}

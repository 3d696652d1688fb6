#include <sys/stat.h>

#include "BsCom.h"

int main() {
  // Whoever starts it, what it creates is for its owner and group only.
  umask(0027);
  return Gn5BsCom();
}

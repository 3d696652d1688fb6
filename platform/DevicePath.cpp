/*
 * Places a device path under GN5_ROOT, less trailing slashes; without it, the path stays
 * unchanged.
 */
#include "DevicePath.h"

#include <cstdlib>

std::string DevicePath(std::string_view devicePath) {
  const char* root = std::getenv("GN5_ROOT");
  std::string path = root ? root : "";
  while (!path.empty() && path.back() == '/') path.pop_back();
  path += devicePath;
  return path;
}

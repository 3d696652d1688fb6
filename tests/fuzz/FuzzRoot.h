// A device root of the fuzzing process's own (GN5_ROOT), on tmpfs where
// there is one since targets write files for every input, removed when the
// process ends.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void MakeFuzzRoot(const char* name) {
  static std::string root;
  for (const char* folder : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(folder) + "/" + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      root = pattern;
      break;
    }
  }
  if (root.empty() || setenv("GN5_ROOT", root.c_str(), 1) != 0) abort();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  });
}

}  // namespace

// Runs the data-file fuzz entry over the files named on the command line
// (a directory stands for the files in it), without a fuzzing engine.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FuzzDataFile.h"

namespace {

bool RunFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    perror(path.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  unsigned char block[8192];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  fclose(file);
  FuzzDataFile(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    if (stat(argv[i], &info) == 0 && S_ISDIR(info.st_mode)) {
      if (DIR* dir = opendir(argv[i])) {
        while (dirent* entry = readdir(dir))
          if (entry->d_name[0] != '.') paths.push_back(std::string(argv[i]) + "/" + entry->d_name);
        closedir(dir);
      }
    } else {
      paths.push_back(argv[i]);
    }
  }
  // The readers report every fault of a broken file on the console.
  if (freopen("/dev/null", "w", stdout) == nullptr) return 1;
  int failed = 0;
  for (const std::string& path : paths)
    if (!RunFile(path)) ++failed;
  fprintf(stderr, "%zu passed, %d failed\n", paths.size() - failed, failed);
  return failed == 0 && !paths.empty() ? 0 : 1;
}

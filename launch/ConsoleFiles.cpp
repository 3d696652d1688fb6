// The programs' console files, kept to their last few MiB (see Launcher.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Launcher.h"

namespace gn5launch {

bool CapConsoleFile(const std::string& path, int* file, off_t limitBytes) {
  struct stat info {};
  if (fstat(*file, &info) != 0 || info.st_size <= limitBytes) return false;
  const std::string older = path + ".1";
  // Moved aside whole, replacing the part before: nothing is copied.
  if (rename(path.c_str(), older.c_str()) != 0) return false;
  const int fresh = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fresh < 0) {
    // The text stays where it was, its writer with it.
    rename(older.c_str(), path.c_str());
    return false;
  }
  close(*file);
  *file = fresh;
  char line[160];
  const int n = std::snprintf(line, sizeof line,
                              "---- gn5launch: the console passed %lld KiB, what it held before is in %s ----\n",
                              static_cast<long long>(limitBytes / 1024), older.substr(older.rfind('/') + 1).c_str());
  [[maybe_unused]] const ssize_t written = write(fresh, line, static_cast<size_t>(n));
  return true;
}

}  // namespace gn5launch

// The programs' console files, kept to their last few MiB (see Launcher.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Launcher.h"

namespace gn5launch {
namespace {

// Copies the whole of `from` to the end of `to`.
void CopyAll(int from, int to) {
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = pread(from, buffer, sizeof buffer, offset);
    if (n <= 0) return;
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = write(to, buffer + written, static_cast<size_t>(n - written));
      if (w <= 0) return;
      written += w;
    }
    offset += n;
  }
}

}  // namespace

bool CapConsoleFile(const std::string& path, off_t limitBytes) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || info.st_size <= limitBytes) return false;
  const int from = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (from < 0) return false;
  const std::string older = path + ".1";
  const std::string temporary = older + ".new";
  const int to = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (to < 0) {
    close(from);
    return false;
  }
  // The console pump is the file's only writer: nothing arrives during the
  // copy.
  CopyAll(from, to);
  close(to);
  const bool moved = rename(temporary.c_str(), older.c_str()) == 0;
  if (moved) {
    // The pump's descriptor appends, so it goes on at the new end.
    [[maybe_unused]] const int cut = ftruncate(from, 0);
    char line[160];
    const int n = std::snprintf(line, sizeof line,
                                "---- gn5launch: the console passed %lld KiB, what it held before is in %s ----\n",
                                static_cast<long long>(limitBytes / 1024), older.substr(older.rfind('/') + 1).c_str());
    const int append = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (append >= 0) {
      [[maybe_unused]] const ssize_t written = write(append, line, static_cast<size_t>(n));
      close(append);
    }
  } else {
    unlink(temporary.c_str());
  }
  close(from);
  return moved;
}

}  // namespace gn5launch

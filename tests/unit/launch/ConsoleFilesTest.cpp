// Console files kept to their last few MiB while their programs append.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Launcher.h"
#include "ReadFile.h"
#include "TemporaryRoot.h"

namespace {

namespace fs = std::filesystem;
using gn5launch::CapConsoleFile;

class ConsoleFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.MakeFolder("gn5console");
    ASSERT_FALSE(folder_.empty());
    path_ = folder_ + "/gn5main.console";
    // As the launcher gives a program its console.
    writer_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(writer_, 0);
  }
  void TearDown() override { close(writer_); }

  void Append(const std::string& text) const { ASSERT_EQ(write(writer_, text.data(), text.size()), ssize_t(text.size())); }

  TemporaryRoot root_;
  std::string folder_, path_;
  int writer_ = -1;
};

TEST_F(ConsoleFilesTest, AFileOverTheLimitStartsAgainAndItsTextMovesAside) {
  Append(std::string(1000, 'a') + "\n");
  EXPECT_FALSE(CapConsoleFile(path_, 1001)) << "not over the limit";
  EXPECT_FALSE(fs::exists(path_ + ".1"));
  EXPECT_FALSE(CapConsoleFile(folder_ + "/absent.console", 10));

  Append("b\n");
  ASSERT_TRUE(CapConsoleFile(path_, 1001));
  EXPECT_EQ(ReadFile(path_ + ".1"), std::string(1000, 'a') + "\nb\n");
  const std::string marker =
      "---- gn5launch: the console passed 0 KiB, what it held before is in gn5main.console.1 ----\n";
  EXPECT_EQ(ReadFile(path_), marker);
  // The program's descriptor goes on at the new end: no hole, nothing lost.
  Append("c\n");
  EXPECT_EQ(ReadFile(path_), marker + "c\n");

  // The next cut replaces the part before.
  Append(std::string(2000, 'd') + "\n");
  ASSERT_TRUE(CapConsoleFile(path_, 1001));
  EXPECT_EQ(ReadFile(path_ + ".1"), marker + "c\n" + std::string(2000, 'd') + "\n");
  EXPECT_EQ(ReadFile(path_), marker);
  EXPECT_FALSE(fs::exists(path_ + ".1.new"));
}

// A writer in another process floods while the file is watched as the
// launcher watches it: both files stay bounded and the last line is kept.
TEST_F(ConsoleFilesTest, AFloodKeepsBothFilesBounded) {
  constexpr off_t kLimit = 256 * 1024;
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    char line[128];
    for (int n = 1; n <= 40000; ++n) {
      const int length = std::snprintf(line, sizeof line, "could not queue Debug %06d\n", n);
      if (write(writer_, line, static_cast<size_t>(length)) != length) _exit(1);
      if (n % 500 == 0) usleep(2000);
    }
    _exit(0);
  }
  uintmax_t largest = 0;
  int cuts = 0;
  for (int status = 0; waitpid(writer, &status, WNOHANG) != writer;) {
    cuts += CapConsoleFile(path_, kLimit);
    largest = std::max({largest, FileSize(path_), FileSize(path_ + ".1")});
    usleep(5000);
  }
  EXPECT_GE(cuts, 2) << "about 1.1 MB written";
  EXPECT_LT(largest, static_cast<uintmax_t>(2 * kLimit));
  const std::string kept = ReadFile(path_);
  EXPECT_TRUE(kept.ends_with("could not queue Debug 040000\n")) << kept.substr(kept.size() - 100);
}

}  // namespace

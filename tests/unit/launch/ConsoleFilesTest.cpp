// Console files kept to their last few MiB while their programs append.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Launcher.h"
#include "ReadFile.h"
#include "TemporaryRoot.h"

namespace {

namespace fs = std::filesystem;
using gn5launch::CapConsoleFile;
using gn5launch::ConsolePump;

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
  EXPECT_FALSE(CapConsoleFile(path_, &writer_, 1001)) << "not over the limit";
  EXPECT_FALSE(fs::exists(path_ + ".1"));

  Append("b\n");
  struct stat before {};
  ASSERT_EQ(fstat(writer_, &before), 0);
  const int old = writer_;
  ASSERT_TRUE(CapConsoleFile(path_, &writer_, 1001));
  EXPECT_EQ(ReadFile(path_ + ".1"), std::string(1000, 'a') + "\nb\n");
  struct stat moved {};
  ASSERT_EQ(stat((path_ + ".1").c_str(), &moved), 0);
  EXPECT_EQ(moved.st_ino, before.st_ino) << "the file itself moved aside, not a copy of it";
  EXPECT_NE(writer_, old);
  EXPECT_EQ(fcntl(writer_, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "no program inherits it";
  const std::string marker =
      "---- gn5launch: the console passed 0 KiB, what it held before is in gn5main.console.1 ----\n";
  EXPECT_EQ(ReadFile(path_), marker);
  // The writer goes on at the new file's end: no hole, nothing lost.
  Append("c\n");
  EXPECT_EQ(ReadFile(path_), marker + "c\n");

  // The next cut replaces the part before.
  Append(std::string(2000, 'd') + "\n");
  ASSERT_TRUE(CapConsoleFile(path_, &writer_, 1001));
  EXPECT_EQ(ReadFile(path_ + ".1"), marker + "c\n" + std::string(2000, 'd') + "\n");
  EXPECT_EQ(ReadFile(path_), marker);
  Append("e\n");
  EXPECT_EQ(ReadFile(path_), marker + "e\n");
}

// A file that cannot be moved aside (its name gone) is not cut: its writer
// goes on where it was.
TEST_F(ConsoleFilesTest, AFileThatCannotMoveAsideKeepsItsWriter) {
  Append(std::string(2000, 'a') + "\n");
  ASSERT_EQ(rename(path_.c_str(), (path_ + ".elsewhere").c_str()), 0);
  const int old = writer_;
  EXPECT_FALSE(CapConsoleFile(path_, &writer_, 1001));
  EXPECT_EQ(writer_, old);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(fs::exists(path_ + ".1"));
}

// A program floods its console through the pump: both files stay bounded,
// and no cut loses a line, the last one included.
TEST_F(ConsoleFilesTest, AFloodKeepsBothFilesBoundedAndEveryLineAroundACut) {
  constexpr off_t kLimit = 256 * 1024;
  constexpr int kLines = 40000;
  ConsolePump pump(kLimit);
  const std::string path = folder_ + "/gn5web.console";
  const int console = pump.Open(path);
  ASSERT_GE(console, 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    char line[128];
    for (int n = 1; n <= kLines; ++n) {
      const int length = std::snprintf(line, sizeof line, "could not queue Debug %06d\n", n);
      if (write(console, line, static_cast<size_t>(length)) != length) _exit(1);
      if (n % 500 == 0) usleep(2000);
    }
    _exit(0);
  }
  close(console);
  uintmax_t largest = 0;
  int status = 0;
  while (waitpid(writer, &status, WNOHANG) != writer) {
    largest = std::max({largest, FileSize(path), FileSize(path + ".1")});
    usleep(2000);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  pump.Finish(5);
  largest = std::max({largest, FileSize(path), FileSize(path + ".1")});
  EXPECT_LT(largest, static_cast<uintmax_t>(2 * kLimit));

  // The older part, then the newer one after its marker: one unbroken run of
  // lines up to the last.
  const std::string older = ReadFile(path + ".1");
  const std::string newer = ReadFile(path);
  ASSERT_TRUE(newer.starts_with("---- gn5launch: the console passed 256 KiB")) << "about 1.1 MB written: cut";
  std::istringstream lines(older.substr(older.find('\n') + 1) + newer.substr(newer.find('\n') + 1));
  int expected = 0;
  for (std::string line; std::getline(lines, line);) {
    const int n = std::stoi(line.substr(line.rfind(' ') + 1));
    if (expected == 0) expected = n;
    ASSERT_EQ(n, expected) << "a line lost at a cut";
    ++expected;
  }
  EXPECT_EQ(expected, kLines + 1) << "the last line is kept";
}

// A program's own output and the launcher's line before it arrive in order,
// and the pump ends once its writers have gone.
TEST_F(ConsoleFilesTest, ThePumpAppendsInOrderAndEndsWhenItsWritersHaveGone) {
  ConsolePump pump;
  Append("before\n");
  const int console = pump.Open(path_);
  ASSERT_GE(console, 0);
  EXPECT_EQ(fcntl(console, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "no other program inherits it";
  ASSERT_EQ(write(console, "one\n", 4), 4);
  ASSERT_EQ(write(console, "two\n", 4), 4);
  close(console);
  pump.Finish(5);
  EXPECT_EQ(ReadFile(path_), "before\none\ntwo\n");
}

}  // namespace

// The modes of what the programs create do not depend on who starts them:
// a controller (gn5main and gn5dnp3) booted by a launcher started under
// umask 0 runs each program with its own umask, and its folders, data
// files, DNP3 settings and two-wire lock get the modes meant for them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "LauncherFixture.h"

namespace {

class FileModesSystemTest : public LauncherFixture {
 protected:
  FileModesSystemTest() : LauncherFixture("gn5modes") {}

  mode_t Mode(const std::string& devicePath) {
    struct stat info {};
    if (stat((root_ + devicePath).c_str(), &info) != 0) return 07777;
    return info.st_mode & 0777;
  }
  // The umask line of /proc/<pid>/status of the program, as it runs inside.
  std::string Umask(const std::string& program) {
    return Exec("sh -c 'for d in /proc/[0-9]*; do [ \"$(cat $d/comm 2>/dev/null)\" = " + program +
                " ] && grep Umask $d/status; done'");
  }
};

TEST_F(FileModesSystemTest, ProgramsStartedUnderUmaskZeroCreateWhatTheyMeanTo) {
  const mode_t previous = umask(0);
  Boot({.plant = TestPlant::Empty(), .programs = {"gn5dnp3"}});
  umask(previous);
  ASSERT_TRUE(Ready("gn5dnp3", 120)) << Output() << Status();
  ASSERT_TRUE(Eventually([&] { return Mode("/home/admin/data/miscData.d") != 07777; }, 60)) << Status();

  EXPECT_EQ(Umask("gn5main"), "Umask:\t0022\n");
  EXPECT_EQ(Umask("gn5dnp3"), "Umask:\t0027\n");
  struct Case {
    const char* path;
    mode_t mode;
  } cases[] = {
      {"/home/admin/data", 0755},           {"/home/admin/data/miscData.d", 0600},
      {"/home/admin/dnp3", 0750},           {"/home/admin/dnp3/dnp3Data.d", 0600},
      {"/var/run/gn5twi.lock", 0600},
  };
  for (const Case& c : cases) EXPECT_EQ(Mode(c.path), c.mode) << c.path;
}

}  // namespace

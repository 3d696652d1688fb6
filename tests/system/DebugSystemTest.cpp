// gn5debug inside a controller booted by the launcher (gn5main and the
// board): piped keys show the running store, check string 1's file, read
// the R-Bus USART through the simulated board and end with q; the end of
// the input or SIGTERM ends the console through its orderly end.
#include <gtest/gtest.h>

#include <string>

#include "LauncherFixture.h"

namespace {

class DebugSystemTest : public LauncherFixture {
 protected:
  DebugSystemTest() : LauncherFixture("gn5ctl") {}

  void SetUp() override {
    LauncherFixture::SetUp();
    // Every test reads the default plant of one controller.
    ASSERT_NO_FATAL_FAILURE(SharedBoot({.programs = {"gn5main"}}));
    ASSERT_TRUE(Ready("gn5main", 120)) << Output() << Status();
  }
  std::string Debug(const std::string& keys, int* status) { return ExecWithInput(kBinary + "/gn5debug", keys, status); }
};

TEST_F(DebugSystemTest, PipedKeysShowTheRunningStoreAndQEndsTheConsole) {
  int status = -1;
  const std::string out = Debug("zsFuq", &status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(out.starts_with("gn5debug() START\rgn5debug() Starting daemon\r\nsizeof(VtlBatAgentDefinations) = 312\n\r"))
      << out;
  EXPECT_NE(out.find("GN5 main   Version 1.43\n\r"), std::string::npos) << out;
  EXPECT_NE(out.find("gn5debug() Test messages sent to Debug, Error, and Event Queues\r"), std::string::npos);
  // The default plant: strings 1 and 2 of four jars each.
  EXPECT_NE(out.find("Jars in index 0 4\nJars in index 1 4\nJars in index 2 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n\rCheck String 1 File\n\rCheckStringFile() START string 1\n\r"), std::string::npos);
  EXPECT_NE(out.find("CheckStringFile() jars in this string 4 ,result 0\n\r"), std::string::npos) << out;
  EXPECT_NE(out.find("CheckStringFile() string 1, jar 4, result 0\n\rCheckStringFile() END   result 0\n\r"),
            std::string::npos);
  // USART0's registers as the simulated board holds them.
  EXPECT_NE(out.find("\n\r \n\rMR    0xFFFB0004 0x"), std::string::npos) << out;
  EXPECT_NE(out.find("TNCR  0xFFFB011C 0x"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\n\rExit Debug \r")) << out;
  EXPECT_EQ(out.find("gn5debug() END"), std::string::npos) << "q ends at once";
  EXPECT_TRUE(Ready("gn5main", 5)) << "the controller runs on";
}

TEST_F(DebugSystemTest, TheEndOfTheInputEndsTheConsoleAndLeavesTheStore) {
  int status = -1;
  const std::string out = Debug("S", &status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(out.ends_with("\n\rRecord Sizes\n\rsize of ValidDiscreteValues 32 \n\r"
                            "gn5debug() Shutting down\n\rgn5debug() END\n\r"))
      << out;
  EXPECT_NE(Exec("ipcs -m").find("0x0000270f"), std::string::npos) << "never removed";
}

TEST_F(DebugSystemTest, SigtermEndsAConsoleWaitingForAKey) {
  const std::string out = Exec(
      "sh -c 'sleep 8 2>/dev/null | " + kBinary +
      "/gn5debug & debug=$!; sleep 3; kill -TERM $debug; wait $debug; echo status $?'");
  EXPECT_NE(out.find("gn5debug() Type q to exit\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("gn5debug() Shutting down\n\rgn5debug() END\n\rstatus 1\n"), std::string::npos) << out;
}

}  // namespace

// gn5dnp3 in the booted controller: the launcher seeds its map with the
// plant, and a master from the standard polls the default plant and finds
// the points the map gives it, keeps the console quiet, is not locked out by
// silent connections and meets the outstation's limits.
#include <gtest/gtest.h>

#include <string>

#include "LauncherFixture.h"

namespace {

const std::string kSource = GN5_SOURCE_DIR;

class Dnp3ControllerSystemTest : public LauncherFixture {
 protected:
  Dnp3ControllerSystemTest() : LauncherFixture("gn5dnp3boot") {}
  std::string Diagnostics() const override {
    return LauncherFixture::Diagnostics() + "---- gn5dnp3 console\n" + Console("gn5dnp3");
  }
};

TEST_F(Dnp3ControllerSystemTest, AMastersIntegrityPollOfTheDefaultPlantFindsThePointsOfTheSeededMap) {
  Boot({.programs = {"gn5bscom", "gn5remcom", "gn5dnp3"}});
  ASSERT_TRUE(Ready("gn5dnp3", 120)) << Output() << Status();
  EXPECT_NE(Output().find("seeded the default DNP3 map"), std::string::npos) << Output();
  // Static points are served once the store is complete (gn5bscom's
  // discovery: about three minutes).
  ASSERT_TRUE(Eventually([&] { return Status().find("controller ready") != std::string::npos; }, 400)) << Status();
  // Two strings of four jars: 33 binary inputs a string and 22 a jar; 4
  // analog inputs of the site, 54 a string and 39 a jar.
  const int binary = 2 * (33 + 4 * 22);
  const int analog = 4 + 2 * (54 + 4 * 39);
  int status = -1;
  const std::string output =
      Exec("python3 " + kSource + "/tests/system/dnp3_app_master.py 20000 " + root_ + " integrity", &status,
           "EXPECT_BINARY=" + std::to_string(binary) + " EXPECT_ANALOG=" + std::to_string(analog));
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("PASS"), std::string::npos) << output;
  // The starting indexes go to the console once per map load, not once a
  // connection.
  const std::string lines = Console("gn5dnp3");
  size_t tables = 0;
  for (size_t at = lines.find("Highest Group 30"); at != std::string::npos; at = lines.find("Highest Group 30", at + 1))
    ++tables;
  EXPECT_LE(tables, 2u) << lines;
  // On the same boot: the console in normal service, silent connections and
  // fast reconnects, and requests at the outstation's limits.
  const std::string console = root_ + "/var/log/gn5dnp3.console";
  for (const char* scenario : {"polls", "lockout", "limits"}) {
    const std::string more = Exec("python3 " + kSource + "/tests/system/dnp3_app_master.py 20000 " + root_ + " " +
                                      scenario,
                                  &status, "CONSOLE_LOG=" + console + " POLLS=5 MAX_CONSOLE_PER_POLL=40");
    EXPECT_EQ(status, 0) << scenario << "\n" << more;
    EXPECT_NE(more.find("PASS"), std::string::npos) << scenario << "\n" << more;
  }
}

}  // namespace

// zelsnmp in a booted controller: a fresh boot on a PC's large disk raises
// no alarm, and the master agent's traps reach a receiver run inside the
// controller with the one command the README gives.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <string>

#include "ControllerStore.h"
#include "LauncherFixture.h"
#include "SharedSegments.h"

namespace {

const std::string kVendor = ".1.3.6.1.4.1." + std::to_string(GN5_ENTERPRISE);
const std::string kFreeDriveSpace = kVendor + ".1.1.1.8.1.2.0";
const std::string kControllerStatus = kVendor + ".1.1.1.4.18.0";
const std::string kLogEntries = ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.1.0";
const std::string kFreeSpaceAlarmState = ".1.3.6.1.4.1.5591.1.1.1.1.3.14.1.3.6.1.4.1." + std::to_string(GN5_ENTERPRISE) +
                                         ".1.1.1.8.1.2.0";

class ZelsnmpControllerSystemTest : public LauncherFixture {
 protected:
  ZelsnmpControllerSystemTest() : LauncherFixture("gn5snmpctl") {}

  std::string Diagnostics() const override {
    return "---- zelsnmp console\n" + Console("zelsnmp") + "---- snmpd console\n" + Console("snmpd");
  }

  // The value of one object, as snmpget inside the controller prints it
  // ("INTEGER: 6"); empty when there is none.
  std::string Value(const std::string& oid) const {
    int status = 0;
    const std::string out = Exec("/usr/bin/snmpget -v2c -c public -On -Oe 127.0.0.1 " + oid, &status);
    const size_t at = out.find(" = ");
    if (status != 0 || at == std::string::npos) return "";
    std::string value = out.substr(at + 3);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }
};

TEST_F(ZelsnmpControllerSystemTest, AFreshBootRaisesNoAlarmAndTrapsReachAReceiverInside) {
  // No plant: the boot's only alarm candidates are the controller's own.
  // The bus programs' word that they know their (no) strings and modules
  // is given by the test, so that gn5main counts the store complete at once.
  Boot({.plant = TestPlant::Empty(), .programs = {"zelsnmp"}});
  ASSERT_TRUE(Ready("zelsnmp", 60));
  ASSERT_EQ(controllerstore::InStore(InitPid(),
                                     [] {
                                       if (!controllerstore::AttachStore()) return std::string();
                                       ptrCommonVolatileMemory->usStringsInitialized = kStringsInitialized;
                                       ptrCommonVolatileMemory->usRemInitialized = kRemInitialized;
                                       return std::string("set");
                                     }),
            "set");
  ASSERT_TRUE(Eventually([&] { return Status().find("controller ready") != std::string::npos || !LauncherRuns(); },
                         60));
  ASSERT_TRUE(Eventually([&] { return !Value(kFreeDriveSpace).empty(); }, 60));
  // On a disk with more than 32000 MiB free the value is held there; on a
  // smaller one it is the free space itself, and still no alarm.
  struct statvfs disk {};
  ASSERT_EQ(statvfs(root_.c_str(), &disk), 0);
  const uint64_t freeMiB = (static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize) >> 20;
  if (freeMiB > 33000) {
    EXPECT_EQ(Value(kFreeDriveSpace), "INTEGER: 32000");
  } else {
    const std::string value = Value(kFreeDriveSpace);
    const long mib = value.starts_with("INTEGER: ") ? std::stol(value.substr(9)) : -1;
    EXPECT_TRUE(mib > 0 && mib <= 32000) << value << " with " << freeMiB << " MiB free";
  }
  // Several whole sweeps, and gn5main's status pass after them.
  std::this_thread::sleep_for(std::chrono::seconds(12));
  EXPECT_EQ(Value(kFreeSpaceAlarmState), "INTEGER: 1");
  EXPECT_EQ(Value(kLogEntries), "INTEGER: 0");
  EXPECT_EQ(Value(kControllerStatus), "INTEGER: 6") << "normal";

  // The site's snmpd.conf is private and SMUX listens nowhere.
  EXPECT_EQ(std::filesystem::status(root_ + "/home/admin/conf/snmpd.conf").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string listening = Exec("ss -Hltn");
  EXPECT_EQ(listening.find(":199 "), std::string::npos) << listening;

  // The README's receiver, in the background, its lines in a file.
  const std::string traps = root_ + "/var/log/traps.log";
  Exec("sh -c '/usr/sbin/snmptrapd -f -Lf " + traps +
       " -On -C --disableAuthorization=yes udp:127.0.0.1:162 </dev/null >/dev/null 2>&1 &'");
  ASSERT_TRUE(Eventually([&] { return ReadFile(traps).find("NET-SNMP version") != std::string::npos; }, 10))
      << ReadFile(traps);
  // An alias SET sends the configuration-change trap.
  int status = 0;
  const std::string set = Exec("/usr/bin/snmpset -v2c -c private -On 127.0.0.1 .1.3.6.1.2.1.47.1.1.1.1.14.1 s Hall",
                               &status);
  ASSERT_EQ(status, 0) << set;
  EXPECT_TRUE(Eventually([&] { return ReadFile(traps).find(".1.3.6.1.2.1.47.2.0.1") != std::string::npos; }, 15))
      << ReadFile(traps);
}

}  // namespace

// gn5main booted through the launcher on an empty root, as on the device:
// its start-up, the store it makes, its reboot, its plain shutdown and its
// crash, with the host actions it journals. A pass of gn5main takes about
// ten seconds and its stop paths wait tens of seconds, so these run long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BatteryObjects.h"
#include "CommandOutput.h"
#include "CommonMemory.h"
#include "ControllerStore.h"
#include "EntityTable.h"
#include "LauncherFixture.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"
#include "XmlConfig.h"

namespace {

namespace fs = std::filesystem;

const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";
constexpr key_t kSiteRecordKey = 11141;
constexpr key_t kTestMarkerKey = 0x6E5701;  // no key of the store

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SupervisorBootTest : public LauncherFixture {
 protected:
  SupervisorBootTest() : LauncherFixture("gn5boot") {}

  std::string Diagnostics() const override {
    return LauncherFixture::Diagnostics() + "---- journal\n" + ReadFile(root_ + "/var/log/gn5host.journal");
  }

  void Start() {
    // gn5main saves the clock whenever the hour turns. A test that would run
    // across the turn waits for it, so the host actions it checks are its own.
    for (;;) {
      const time_t now = time(nullptr);
      struct tm local {};
      localtime_r(&now, &local);
      if (local.tm_min < 55) break;
      std::this_thread::sleep_for(std::chrono::seconds(60 - local.tm_sec + 5));
    }
    // gn5main alone: the launcher starts whatever daemons lie in its
    // program folder, so it gets one with only gn5main and the board.
    Launch({"--fresh", "--bin", ProgramFolder({"gn5main"}), "--record", kSynthetic});
  }

  std::string Console() const { return LauncherFixture::Console("gn5main"); }

  std::vector<std::string> Journal() const {
    std::vector<std::string> lines;
    std::ifstream file(root_ + "/var/log/gn5host.journal");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // Boot n runs gn5main as a daemon that has finished a pass.
  bool BootReady(int boot, int seconds = 120) {
    const std::regex ready("\\[boot " + std::to_string(boot) +
                           " [^\\n]*gn5main pid [0-9]+ running, ready, heartbeat [1-9]");
    return Eventually([&] { return std::regex_search(Status(), ready); }, seconds);
  }

  pid_t MainPid() const {
    std::smatch match;
    const std::string status = Status();
    const std::regex pid("gn5main pid ([0-9]+)");
    return std::regex_search(status, match, pid) ? static_cast<pid_t>(std::stol(match[1])) : 0;
  }

  // Runs `work` in the controller's IPC namespace; its text comes back.
  std::string InStore(const std::function<std::string()>& work) const {
    return controllerstore::InStore(InitPid(), work);
  }
  static void* Attach(key_t key) { return controllerstore::Attach(key); }
  static bool AttachStore() { return controllerstore::AttachStore(); }

  // The strings and modules gn5main restored, one line each.
  std::string Plant() const {
    return InStore([] {
      if (!AttachStore()) return std::string("no store");
      std::string text;
      for (uint16_t string = 1; string <= kMaxStrings; ++string) {
        const uint16_t key[3] = {string, 0, 0};
        const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
        if (row >= kMaxStrings) continue;
        const VtlBatStringDefinations& s = ptrVtlBatStringObjects[row];
        text += "string " + std::to_string(string) + " jars " + std::to_string(s.usVtlBatStringJars) + " bank " +
                std::to_string(s.ucVtlBatStringBatteryBank) + " found";
        for (uint16_t jar = 1; jar <= kMaxJarsPerString; ++jar) {
          const uint16_t jarKey[3] = {string, jar, 0};
          if (EntityFind(ptrVtlBatBatteryIndex, jarKey) < kMaxJars) text += " " + std::to_string(jar);
        }
        text += "\n";
      }
      text += "modules";
      for (uint16_t module = kFirstRimEntity; module <= kLastMbiEntity; ++module) {
        const uint16_t key[3] = {module, 0, 0};
        if (EntityFind(ptrVtlRaUnitIndex, key) != kNoRow) text += " " + std::to_string(module);
      }
      return text + "\n";
    });
  }

  // Takes every line off the error queue (no gn5log runs to take them).
  std::vector<std::string> DrainErrors() const {
    const std::string text = InStore([] {
      std::string lines;
      const int id = msgget(kErrorQueueKey, 0);
      struct {
        long type;
        char text[512];
      } message{};
      for (ssize_t n; id >= 0 && (n = msgrcv(id, &message, sizeof message.text, 0, IPC_NOWAIT | MSG_NOERROR)) >= 0;) {
        lines += std::string(message.text, strnlen(message.text, static_cast<size_t>(n))) + "\n";
      }
      return lines;
    });
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string ResetCause() const {
    return InStore([] {
      const auto* nonvolatile = static_cast<const CommonNonvolatileMemory*>(Attach(kCommonNonvolatileMemoryKey));
      if (nonvolatile == nullptr) return std::string("no store");
      return "source " + std::to_string(nonvolatile->uiResetSource) + " watchdog " +
             std::to_string(nonvolatile->uiWatchdogResetCount) + " crashes " +
             std::to_string(nonvolatile->uiProcessCrashes);
    });
  }

  // Writes into the volatile record of the running controller; "done" or why not.
  std::string InVolatile(const std::function<void(CommonVolatileMemory*)>& change) const {
    return InStore([&] {
      auto* cvm = static_cast<CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
      if (cvm == nullptr) return std::string("no store");
      change(cvm);
      return std::string("done");
    });
  }

  // What gn5bscom and gn5remcom mark once they know their objects.
  std::string MarkBusesReady() const {
    return InVolatile([](CommonVolatileMemory* cvm) {
      cvm->usStringsInitialized = kStringsInitialized;
      cvm->usRemInitialized = kRemInitialized;
    });
  }

  bool ControllerReady(int boot, int seconds) {
    const std::regex ready("\\[boot " + std::to_string(boot) + " [^\\n]*controller ready \\(usVoltarisInitComplete 55\\)");
    return Eventually([&] { return std::regex_search(Status(), ready); }, seconds);
  }

  // The supervisor writes miscData.d at start and on its first pass.
  bool MiscFileWritten() const {
    return Eventually([&] { return fs::exists(root_ + "/home/admin/data/miscData.d"); }, 30);
  }

};

// The start-up's host actions on an empty root with the synthetic record:
// the clock from the board, the fake clock file not there yet, /etc taken
// away and made again around each of the two record changes, the daemon.
std::vector<std::string> StartActionsOfAFirstBoot() {
  return {
      "settimeofday, *",
      "system, /home/admin/bin/fake-hwclock.sh load, 256",
      // Discovery and telnet off and the serial lines set: one write of the record.
      "umount2, /etc 1, 0",
      "system, /sbin/ltrx_make_etc_ramdisk, 0",
      "daemon, 1 1, 0",
  };
}

void ExpectJournal(const std::vector<std::string>& journal, const std::vector<std::string>& expected) {
  ASSERT_GE(journal.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].ends_with("*")) {
      EXPECT_EQ(journal[i].rfind(expected[i].substr(0, expected[i].size() - 1), 0), 0u) << i << ": " << journal[i];
    } else {
      EXPECT_EQ(journal[i], expected[i]) << i;
    }
  }
}

TEST_F(SupervisorBootTest, FirstBootMakesTheStoreWithItsDefaults) {
  Start();
  ASSERT_TRUE(BootReady(1));

  // A second gn5main finds the single-instance port taken.
  int status = 0;
  const std::string second = Exec(kBinary + "/gn5main", &status);
  EXPECT_NE(second.find("gn5main is already running\n\r"), std::string::npos) << second;
  EXPECT_EQ(status, 1);

  // Every segment of the store, with its key and size.
  const std::string segments = InStore([] {
    size_t count = 0;
    const SharedSegment* table = SharedSegmentTable(&count);
    std::string wrong;
    for (size_t i = 0; i < count; ++i) {
      const int id = shmget(table[i].key, 0, 0);
      shmid_ds info{};
      if (id < 0 || shmctl(id, IPC_STAT, &info) != 0) {
        wrong += "missing " + std::to_string(table[i].key) + "\n";
      } else if (info.shm_segsz != table[i].bytes) {
        wrong += "key " + std::to_string(table[i].key) + " has " + std::to_string(info.shm_segsz) + " bytes\n";
      }
    }
    return std::to_string(count) + " segments\n" + wrong;
  });
  EXPECT_EQ(segments, "97 segments\n");

  // First-time defaults of the nonvolatile and site records.
  const std::string defaults = InStore([] {
    const auto* nv = static_cast<const CommonNonvolatileMemory*>(Attach(kCommonNonvolatileMemoryKey));
    const auto* site = static_cast<const VtlBatAgentDefinations*>(Attach(kSiteRecordKey));
    const auto* cvm = static_cast<const CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
    if (nv == nullptr || site == nullptr || cvm == nullptr) return std::string("no store");
    char text[512];
    std::snprintf(text, sizeof text,
                  "nv 0x%08X jars %d alarms %u port %u unit %u enable %u ethreset %d user %s admin %s\n"
                  "site 0x%04X '%s' outputs 0x%08X 0x%08X 0x%08X 0x%08X vstrings %u type %u\n"
                  "main 0x%08X ip %s dhcp %d ipv4 %d\n",
                  nv->initialized, nv->jars23or24, nv->alarmDetectionControl, nv->usModBusTcpPort, nv->ucModBusUnitID,
                  nv->ucModBusEnable, nv->ucDisableEthReset, reinterpret_cast<const char*>(nv->webPassword1),
                  reinterpret_cast<const char*>(nv->webPassword2), site->usVtlBatInitialized, site->cVtlBatLocation,
                  site->uiVtlBatOutputControl[0], site->uiVtlBatOutputControl[1], site->uiVtlBatOutputControl[2],
                  site->uiVtlBatOutputControl[3], site->ucVtlBatEnableVirtualStrings, site->ucVtlBatDeviceType,
                  cvm->mainTaskInitComplete, reinterpret_cast<const char*>(cvm->ipv4String), cvm->ipv4DHCP,
                  cvm->ucIpv4Enabled);
    return std::string(text);
  });
  EXPECT_EQ(defaults,
            "nv 0xAAA00AAA jars 24 alarms 2 port 502 unit 5 enable 2 ethreset 1 user pilk admin trosk\n"
            "site 0xA55A 'Default Site Location' outputs 0x81000000 0x81000000 0x81000000 0x81000000 vstrings 1 "
            "type 1\n"
            "main 0xCC0000CC ip 10.20.30.40 dhcp 0 ipv4 1\n");
  EXPECT_EQ(ResetCause(), "source 1 watchdog 0 crashes 0");
  ExpectJournal(Journal(), StartActionsOfAFirstBoot());
  EXPECT_EQ(Journal().size(), StartActionsOfAFirstBoot().size()) << "nothing more while idle";

  ASSERT_TRUE(MiscFileWritten());
  const std::string misc = root_ + "/home/admin/data/miscData.d";
  EXPECT_EQ(fs::file_size(misc), 2964u);

  // The default plant the launcher seeded into the empty root.
  EXPECT_NE(Output().find("seeded the default plant"), std::string::npos);
  EXPECT_EQ(Plant(),
            "string 1 jars 4 bank 1 found 1 2 3 4\n"
            "string 2 jars 4 bank 1 found 1 2 3 4\n"
            "modules 111 121 131 141\n");
}

TEST_F(SupervisorBootTest, RequestedRebootCountsDownAndBootsWithFreshSharedMemory) {
  Start();
  ASSERT_TRUE(BootReady(1));
  // A segment that only a reboot can take away.
  ASSERT_EQ(InStore([] { return std::to_string(shmget(kTestMarkerKey, 64, IPC_CREAT | 0600) >= 0); }), "1");
  ASSERT_EQ(InStore([] {
              auto* cvm = static_cast<CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
              if (cvm == nullptr) return std::string("no store");
              cvm->uiControllerResetRequired = kControllerResetRequest;
              return std::string("asked");
            }),
            "asked");
  ASSERT_TRUE(BootReady(2, 240));
  const std::string console = Console();
  const size_t second = console.find("---- gn5launch: boot 2 ----");
  ASSERT_NE(second, std::string::npos);
  const std::string first = console.substr(0, second);
  for (const char* line : {"gn5main.main() Pending reboot 3\n\r", "gn5main.main() Pending reboot 2\n\r",
                           "gn5main.main() Pending reboot 1\n\r", "gn5main.main() Shutting down processes\n\r",
                           "gn5main.main() Pending reboot 0\n\r", "gn5main.main() Reboot <<<<"}) {
    EXPECT_EQ(Count(first, line), 1u) << line;
  }
  EXPECT_LT(first.find("Pending reboot 1"), first.find("Shutting down processes"));
  EXPECT_LT(first.find("Shutting down processes"), first.find("Pending reboot 0"));
  EXPECT_NE(Output().find("reboot of the controller (gn5main asked for a reboot)"), std::string::npos);

  EXPECT_EQ(InStore([] { return std::to_string(shmget(kTestMarkerKey, 0, 0) >= 0); }), "0") << "fresh shared memory";
  EXPECT_EQ(ResetCause(), "source 1 watchdog 0 crashes 0") << "an orderly reboot is no watchdog reset";

  // Boot 1, its exit, the module's import of the record gn5main changed,
  // and boot 2. Both start-up changes of boot 1 went into one import, which
  // the module applies at the reboot: boot 2 has nothing left to change.
  std::vector<std::string> expected = StartActionsOfAFirstBoot();
  for (const char* line : {"system, /home/admin/bin/fake-hwclock.sh save, 0", "reboot, 0x01234567, 0",
                           "xmlimport, /ltrx_user/pwxcr/pwse1000_import.xcr, 0", "settimeofday, *",
                           "system, /home/admin/bin/fake-hwclock.sh load, 0", "daemon, 1 1, 0"}) {
    expected.push_back(line);
  }
  ExpectJournal(Journal(), expected);
  EXPECT_EQ(Journal().size(), expected.size());
}

TEST_F(SupervisorBootTest, PlainShutdownEndsWithEverySegmentGone) {
  Start();
  ASSERT_TRUE(BootReady(1));
  ASSERT_EQ(InStore([] {
              auto* cvm = static_cast<CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
              if (cvm == nullptr) return std::string("no store");
              cvm->shutdownRequest = kShutdownRequest;
              return std::string("asked");
            }),
            "asked");
  ASSERT_TRUE(Eventually([&] { return Output().find("gn5main pid") != std::string::npos &&
                                      Output().find("stopped (exit status 1)") != std::string::npos; },
                         90));
  EXPECT_NE(Console().find("gn5main.main() Shutdown\n\r"), std::string::npos);
  const std::string segments = Exec("ipcs -m");
  EXPECT_EQ(segments.find("0x0000"), std::string::npos) << segments;
  EXPECT_EQ(Journal().back(), "system, /home/admin/bin/fake-hwclock.sh save, 0") << "no reboot";
  EXPECT_EQ(Status().find("[boot 2"), std::string::npos);
}

TEST_F(SupervisorBootTest, CrashIsCountedAndTheWatchdogBringsTheNextBoot) {
  Start();
  ASSERT_TRUE(BootReady(1));
  const pid_t main = MainPid();
  ASSERT_GT(main, 0);
  ASSERT_EQ(kill(main, SIGSEGV), 0);
  ASSERT_TRUE(Eventually([&] { return Console().find("ABNORMAL TERMINATION - ActiveMemorySegments") !=
                                      std::string::npos; },
                         30));
  EXPECT_EQ(Exec("ipcs -m").find("0x0000"), std::string::npos) << "the store is removed";
  ASSERT_TRUE(BootReady(2, 180));
  EXPECT_NE(Output().find("reboot of the controller (the watchdog expired)"), std::string::npos);
  const std::vector<std::string> journal = Journal();
  const std::vector<std::string> first = StartActionsOfAFirstBoot();
  ASSERT_GT(journal.size(), first.size());
  EXPECT_EQ(journal[first.size()], "xmlimport, /ltrx_user/pwxcr/pwse1000_import.xcr, 0")
      << "the crash itself makes no host action";
  ASSERT_TRUE(MiscFileWritten());
  EXPECT_EQ(ResetCause(), "source 1 watchdog 0 crashes 1") << "counted by the crash, kept in miscData.d";
}

TEST_F(SupervisorBootTest, WebIpv4ChangeEndsInTheRecordAfterTheReboot) {
  Start();
  ASSERT_TRUE(BootReady(1));
  ASSERT_EQ(InStore([] {
              auto* cvm = static_cast<CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
              if (cvm == nullptr) return std::string("no store");
              cvm->newIpv4IP = 0x0302010A;  // 10.1.2.3
              cvm->newIpv4NM = 0x0000FFFF;  // 255.255.0.0
              cvm->newIpv4GW = 0x0100010A;  // 10.1.0.1
              cvm->newIpv4DHCP = 0;
              cvm->updateIpv4 = kUpdateIpv4Request;
              return std::string("asked");
            }),
            "asked");
  ASSERT_TRUE(BootReady(2, 240));
  const std::string record = ReadFile(root_ + kXmlRecordPath);
  EXPECT_NE(record.find("<value>10.1.2.3/16</value>"), std::string::npos) << record;
  EXPECT_NE(record.find("<value>10.1.0.1</value>"), std::string::npos);
  EXPECT_NE(Exec("ip -4 -o addr show dev eth0").find("inet 10.1.2.3/16"), std::string::npos);
  EXPECT_NE(Exec("ip route show default").find("default via 10.1.0.1"), std::string::npos);
  EXPECT_EQ(InStore([] {
              const auto* cvm = static_cast<const CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
              return cvm == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(cvm->ipv4String));
            }),
            "10.1.2.3")
      << "gn5main starts with the new address";
}

TEST_F(SupervisorBootTest, UsbOverCurrentSwitchesThePortOffAndIsReportedTenTimesThenOnce) {
  Start();
  ASSERT_TRUE(BootReady(1));
  DrainErrors();
  ASSERT_NE(SimCtl("overcurrent 2 on").find("overcurrent"), std::string::npos);
  // About ten inner iterations a second report it; four seconds are plenty.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_NE(SimCtl("status").find("usb2 overcurrent"), std::string::npos);
  const std::vector<std::string> errors = DrainErrors();
  size_t reports = 0;
  size_t stopped = 0;
  for (const std::string& line : errors) {
    if (line.find("USB Spare Port") != std::string::npos) ++reports;
    if (line.find("Error logging stopped after 10 failures") != std::string::npos) ++stopped;
  }
  std::string all;
  for (const std::string& line : errors) all += line + "\n";
  EXPECT_EQ(reports, 11u) << "ten reports and the one that says the logging stopped:\n" << all;
  EXPECT_EQ(stopped, 1u);
  const std::string after = InStore([] {
    const auto* cvm = static_cast<const CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X", cvm == nullptr ? 0xFFFFu : static_cast<uint16_t>(cvm->SPIoutData[1]));
    return std::string(text);
  });
  const unsigned word = static_cast<unsigned>(std::stoul(after, nullptr, 16));
  EXPECT_EQ(word & 0x6000u, 0x4000u) << after << ": spare port switched off, its LED's second colour cleared";
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(DrainErrors().empty()) << "later reports reach the console only";
}

TEST_F(SupervisorBootTest, ButtonHeldSixSecondsBootsWithTheFactoryAddress) {
  Start();
  ASSERT_TRUE(BootReady(1));
  // A short press does nothing.
  SimCtl("button press");
  std::this_thread::sleep_for(std::chrono::seconds(3));
  SimCtl("button release");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(InStore([] {
              const auto* cvm = static_cast<const CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
              return cvm == nullptr ? std::string("no store") : std::to_string(cvm->uiControllerResetRequired);
            }),
            "0");
  // Held past sixty inner iterations: factory settings and a reboot. Sixty
  // iterations are about six seconds, longer on a loaded machine, so the
  // button is held until the controller takes the request, as a user holds
  // it until the LED goes out.
  SimCtl("button press");
  const bool taken = Eventually(
      [&] {
        if (Status().find("[boot 2 ") != std::string::npos) return true;
        return InStore([] {
                 const auto* cvm = static_cast<const CommonVolatileMemory*>(Attach(kCommonVolatileMemoryKey));
                 return std::string(cvm != nullptr && cvm->uiControllerResetRequired != 0 ? "taken" : "");
               }) == "taken";
      },
      90);
  SimCtl("button release");
  ASSERT_TRUE(taken) << "the held button never asked for the reboot";
  ASSERT_TRUE(BootReady(2, 240));
  EXPECT_NE(Exec("ip -4 -o addr show dev eth0").find("inet 192.168.2.200/24"), std::string::npos);
  const std::string record = ReadFile(root_ + kXmlRecordPath);
  EXPECT_NE(record.find("<value>192.168.2.200/24</value>"), std::string::npos);
  // At the factory address the controller serves addresses itself.
  const std::vector<std::string> journal = Journal();
  const auto touch = std::find(journal.begin(), journal.end(), "system, touch /home/admin/data/dhcpd.leases, 0");
  ASSERT_NE(touch, journal.end());
  ASSERT_NE(touch + 1, journal.end());
  EXPECT_EQ(*(touch + 1), "system, dhcpd -cf /home/admin/conf/dhcpd.conf -lf /home/admin/data/dhcpd.leases, 0");
  EXPECT_TRUE(fs::exists(root_ + "/home/admin/data/dhcpd.leases"));
}

// With the bus programs' markers the store counts as complete once the
// temperature-monitoring system has started: the launcher shows the
// controller ready, the default plant's group is in the store, and a changed
// string setting reaches the string's file and survives a reboot.
TEST_F(SupervisorBootTest, StoreCompleteSavesAChangedStringSettingThatSurvivesAReboot) {
  Start();
  ASSERT_TRUE(BootReady(1));
  ASSERT_EQ(MarkBusesReady(), "done");
  ASSERT_TRUE(ControllerReady(1, 60)) << Status();
  EXPECT_EQ(InStore([] {
              if (!AttachStore()) return std::string("no store");
              const uint16_t key[3] = {1, 0, 0};
              const uint16_t row = EntityFind(ptrVtlQuorvelGroupIndex, key);
              if (row == kNoRow) return std::string("no group 1");
              std::string text = "group 1 ambient " +
                                 std::to_string(ptrVtlQuorvelGroupObjects[row].ucVtlQuorvelGroupAmbientRimNumber) +
                                 "." + std::to_string(ptrVtlQuorvelGroupObjects[row].ucVtlQuorvelGroupAmbientRimInput);
              for (uint16_t m = 1; m <= 5; ++m) {
                const uint16_t mKey[3] = {1, m, 0};
                const uint16_t mRow = EntityFind(ptrVtlQuorvelTemperatureIndex, mKey);
                if (mRow == kNoRow) continue;
                const VtlQuorvelTemperatureDefinations& t = ptrVtlQuorvelTemperatureObjects[mRow];
                text += " measurement " + std::to_string(m) + " on " + std::to_string(t.ucVtlQuorvelTemperatureRimNumber) +
                        "." + std::to_string(t.ucVtlQuorvelTemperatureRimInput);
              }
              return text;
            }),
            "group 1 ambient 1.1 measurement 1 on 1.2 measurement 2 on 1.3");

  const std::string file = root_ + "/home/admin/data/string1.d";
  ASSERT_EQ(InStore([] {
              if (!AttachStore()) return std::string("no store");
              const uint16_t key[3] = {1, 0, 0};
              const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
              if (row == kNoRow) return std::string("no string 1");
              VtlBatStringDefinations& s = ptrVtlBatStringObjects[row];
              std::snprintf(s.vtlBatStringName, sizeof s.vtlBatStringName, "%s", "North Rack");
              RaiseUpdateCounter(s.usVtlBatStringUpdateRequired);
              return std::string("changed");
            }),
            "changed");
  EXPECT_TRUE(Eventually([&] { return ReadFile(file).find("North Rack") != std::string::npos; }, 30))
      << "saved by the next pass";

  ASSERT_EQ(InVolatile([](CommonVolatileMemory* cvm) { cvm->uiControllerResetRequired = kControllerResetRequest; }),
            "done");
  ASSERT_TRUE(BootReady(2, 240));
  EXPECT_EQ(InStore([] {
              if (!AttachStore()) return std::string("no store");
              const uint16_t key[3] = {1, 0, 0};
              const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
              return row == kNoRow ? std::string("no string 1") : std::string(ptrVtlBatStringObjects[row].vtlBatStringName);
            }),
            "North Rack");
}

// A commissioning spreadsheet dropped into the data folder of a running
// controller (the csv module writes it, tests/data/setup): gn5main applies
// it, retires it into the backups and reboots, and boot 2 builds the same
// site from the data files its loop wrote before the reboot.
TEST_F(SupervisorBootTest, ASetupFileDroppedIntoTheDataFolderBuildsTheSiteThatTheRebootKeeps) {
  Start();
  ASSERT_TRUE(BootReady(1));
  ASSERT_EQ(MarkBusesReady(), "done");
  ASSERT_TRUE(ControllerReady(1, 60)) << Status();

  // Written aside and moved in whole, so that no pass reads half a file.
  const std::string aside = root_ + ".fixture";
  int status = -1;
  const std::string made = CommandOutput(std::string("python3 ") + GN5_SOURCE_DIR +
                                             "/tests/data/setup/make_setup_fixtures.py " + aside + " --vst 2 2>&1",
                                         &status);
  ASSERT_EQ(status, 0) << made;
  const std::string data = root_ + "/home/admin/data";
  fs::rename(aside + "/batterySpecs.csv", root_ + "/home/admin/conf/batterySpecs.csv");
  fs::rename(aside + "/SETUP.CSV", data + "/SETUP.CSV");
  fs::remove_all(aside);

  ASSERT_TRUE(Eventually([&] { return !fs::exists(data + "/SETUP.CSV"); }, 60)) << "taken by a pass";
  EXPECT_TRUE(fs::exists(data + "/backup/SETUP.bak01"));
  ASSERT_TRUE(BootReady(2, 240)) << Status();
  EXPECT_NE(Output().find("reboot of the controller (gn5main asked for a reboot)"), std::string::npos);
  const std::string console = Console();
  const std::string first = console.substr(0, console.find("---- gn5launch: boot 2 ----"));
  EXPECT_EQ(Count(first, "Pending reboot 3"), 1u);

  // Boot 2 has only its data files to go by.
  EXPECT_EQ(InStore([] {
              if (!AttachStore()) return std::string("no store");
              auto row = [](IndexColumn* index, uint16_t a, uint16_t b = 0) {
                const uint16_t key[3] = {a, b, 0};
                return EntityFind(index, key);
              };
              std::string text;
              const uint16_t site = row(ptrEntPhysicalTableIndex, 1);
              text += std::string("site ") + (site == kNoRow ? "none" : ptrEntityPhyObjects[site].entPhysicalAlias);
              text += std::string(" at ") + ptrVtlBatAgentObjects->cVtlBatLocation;
              text += " interval " + std::to_string(ptrVtlBatAgentObjects->usVtlBatMeasurementInterval);
              text += " mode " + std::to_string(ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings);
              for (uint16_t s = 1; s <= 3; ++s) {
                const uint16_t r = row(ptrVtlBatStringIndex, s);
                if (r == kNoRow) continue;
                const VtlBatStringDefinations& string = ptrVtlBatStringObjects[r];
                text += "; string " + std::to_string(s) + " '" + string.vtlBatStringName + "' jars " +
                        std::to_string(string.usVtlBatStringJars) + " in " +
                        std::to_string(string.ucVtlBatStringVirtualString) + " voltage HIHI " +
                        std::to_string(ptrVtlBatStringVoltageAP[r].intHIHI);
              }
              const uint16_t jar = row(ptrVtlBatBatteryIndex, 1, 24);
              text += "; jar 1.24 " + (jar == kNoRow ? std::string("none")
                                                     : "initial " + std::to_string(ptrVtlBatBatteryObjects[jar]
                                                                                       .usVtlBatJarCellInitialAdmittance) +
                                                           " HIHI " + std::to_string(ptrVtlBatBatteryVoltageAP[jar].intHIHI));
              for (uint16_t v = 1; v <= 3; ++v) {
                const uint16_t r = row(ptrVtlBatVirtualStringIndex, v);
                if (r == kNoRow) continue;
                text += "; virtual " + std::to_string(v) + " '" +
                        reinterpret_cast<const char*>(ptrVtlBatVirtualStringObjects[r].ucVtlBatVirtualStringName) + "'";
              }
              int groups = 0;
              for (uint16_t g = 1; g <= 6; ++g) groups += row(ptrVtlQuorvelGroupIndex, g) != kNoRow;
              text += "; groups " + std::to_string(groups);
              const uint16_t g2 = row(ptrVtlQuorvelGroupIndex, 2);
              if (g2 != kNoRow)
                text += " group 2 enable " + std::to_string(ptrVtlQuorvelGroupObjects[g2].ucVtlQuorvelGroupEnable) +
                        " critical " + std::to_string(ptrVtlQuorvelGroupObjects[g2].sVtlQuorvelGroupCriticalEventTemperature);
              const uint16_t probe = row(ptrVtlQuorvelTemperatureIndex, 2, 2);
              text += " probe 2.2 " + (probe == kNoRow ? std::string("none")
                                                       : "on " + std::to_string(ptrVtlQuorvelTemperatureObjects[probe]
                                                                                    .ucVtlQuorvelTemperatureRimNumber) +
                                                             "." + std::to_string(ptrVtlQuorvelTemperatureObjects[probe]
                                                                                      .ucVtlQuorvelTemperatureRimInput));
              return text;
            }),
            "site Plant, North at Building 4, Room 12 interval 30 mode 2"
            // The string file keeps names without commas.
            "; string 1 'Main Bank  String 1' jars 24 in 1 voltage HIHI 564"
            "; string 2 'Float Only' jars 4 in 2 voltage HIHI 600"
            "; jar 1.24 initial 1400 HIHI 250"
            "; virtual 1 'Combined A'; virtual 2 'Combined B'"
            "; groups 6 group 2 enable 2 critical 355 probe 2.2 on 1.6");
}

// The console's "Shutdown gn5Web Only" stops gn5web alone, and the process
// monitor does not take the stopped web server for a stalled one: no reboot
// through two of its looks. The same boot reads a board temperature out of
// the sensor's range as no reading, with the cause on the console.
TEST_F(SupervisorBootTest, AWebOnlyShutdownStaysOneAndABoardTemperatureOutOfRangeIsNoReading) {
  // The monitor looks on even minutes of the local clock, the first time at
  // least 100 s after its baseline (three minutes after the start): the
  // controller's local time is set so that an even minute begins just then.
  const time_t launched = time(nullptr);
  const long offset = (launched + 292) % 120;
  char zone[32];
  std::snprintf(zone, sizeof zone, "GNT+0:%02ld:%02ld", offset / 60, offset % 60);
  setenv("TZ", zone, 1);
  Launch({"--fresh", "--bin", ProgramFolder({"gn5main", "gn5web"}), "--record", kSynthetic});
  ASSERT_TRUE(Ready("gn5web", 120)) << Status();

  const auto siteTemperature = [&] {
    return InStore([] {
      const auto* site = static_cast<const VtlBatAgentDefinations*>(Attach(kSiteRecordKey));
      return site == nullptr ? std::string("no store") : std::to_string(site->sVtlBatTemperature);
    });
  };
  ASSERT_NE(SimCtl("temperature 125"), "");
  EXPECT_TRUE(Eventually([&] { return siteTemperature() == "32766"; }, 40)) << siteTemperature();
  EXPECT_NE(Console().find("I2C Temperature Read Failed! Out of range, GetTemperature()"), std::string::npos);
  SimCtl("temperature 30.5");
  EXPECT_TRUE(Eventually([&] { return siteTemperature() == "30"; }, 40)) << siteTemperature();

  int status = -1;
  const std::string answer = ExecWithInput(kBinary + "/gn5config", "91\\ny\\n99\\n", &status);
  EXPECT_NE(answer.find("Shutting down gn5Web"), std::string::npos) << answer;
  EXPECT_TRUE(Eventually([&] { return std::regex_search(Status(), std::regex("gn5web pid [0-9]+ ended")); }, 60))
      << Status();

  // Two looks of the monitor, then what it did.
  while (time(nullptr) < launched + 430 && LauncherRuns()) std::this_thread::sleep_for(std::chrono::seconds(5));
  const std::string console = Console();
  EXPECT_EQ(console.find("---- gn5launch: boot 2 ----"), std::string::npos) << "no reboot";
  EXPECT_EQ(console.find("Web Process Failed"), std::string::npos);
  EXPECT_EQ(console.find("Pending reboot"), std::string::npos);
  EXPECT_GE(Count(console, "ProcessMonitor() Check Processes"), 7u) << "looks in two even minutes";
  EXPECT_TRUE(Ready("gn5main", 5)) << Status();
}

// A daemon that stops counting: the monitor asks for the reboot once its
// three minutes from start have passed, and the launcher reboots.
TEST_F(SupervisorBootTest, AStalledDaemonEndsInARebootOfTheController) {
  Start();
  ASSERT_TRUE(BootReady(1));
  // gn5web ready and then stopped; where gn5web is not built, its marker
  // alone plays it.
  std::smatch web;
  const std::string status = Status();
  if (std::regex_search(status, web, std::regex("gn5web pid ([0-9]+) running"))) {
    ASSERT_EQ(kill(static_cast<pid_t>(std::stol(web[1])), SIGSTOP), 0);
  }
  ASSERT_EQ(InVolatile([](CommonVolatileMemory* cvm) { cvm->webTaskInitComplete = kTaskInitComplete; }), "done");
  // 180 s of start delay, up to two looks 120 s apart, four passes of countdown.
  ASSERT_TRUE(BootReady(2, 540)) << Status();
  const std::string console = Console();
  const std::string first = console.substr(0, console.find("---- gn5launch: boot 2 ----"));
  EXPECT_EQ(Count(first, "ERROR - Web Process Failed! Controller will be restarted, ProcessMonitor()"), 1u) << first;
  EXPECT_LT(first.find("Web Process Failed"), first.find("gn5main.main() Pending reboot 3"));
  EXPECT_NE(first.find("gn5main.main() Reboot <<<<"), std::string::npos);
  EXPECT_NE(Output().find("reboot of the controller (gn5main asked for a reboot)"), std::string::npos);
}

}  // namespace

// gn5remcom through the launcher: it starts after gn5main (and gn5bscom,
// where that exists), reaches its ready marker, and the default plant's four
// modules show the simulated board's values; a module silenced in the
// simulator goes to communications failure and comes back; four Modbus
// interfaces with eight packs are identified and read. The processor share
// of gn5remcom and the simulator while they poll is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "CommonMemory.h"
#include "EntityTable.h"
#include "LauncherFixture.h"
#include "RBusLink.h"
#include "SimDaemonFixture.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

namespace {

uint16_t Row(IndexColumn* index, uint16_t key) {
  const uint16_t k[3] = {key, 0, 0};
  return EntityFind(index, k);
}

// Run inside the controller's namespaces (never by ctest: disabled): plays
// gn5bscom's part, which this build may not have (the strings are known).
TEST(RemComStandIn, DISABLED_StringsReady) {
  CreateAllSharedMemory();
  ptrCommonVolatileMemory->usStringsInitialized = kStringsInitialized;
  DetachAllSharedMemory(0);
}

// Run inside the controller's namespaces: no more discovery probes, so that
// a pass is the exchanges of the modules known.
TEST(RemComStandIn, DISABLED_SkipDiscovery) {
  CreateAllSharedMemory();
  ptrCommonVolatileMemory->skipRemDiscovery = 1;
  DetachAllSharedMemory(0);
}

// Run inside the controller's namespaces: one line per module of the
// default plant with what the store shows of it.
TEST(RemComStandIn, DISABLED_Show) {
  CreateAllSharedMemory();
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  std::printf("ready 0x%X rem 0x%X\n", c->remComTaskInitComplete, c->usRemInitialized);
  for (uint16_t entity : {111, 121, 131, 141}) {
    const uint16_t entityRow = Row(ptrEntPhysicalTableIndex, entity), unitRow = Row(ptrVtlRaUnitIndex, entity);
    if (entityRow == kNoRow || unitRow == kNoRow) {
      std::printf("module %d missing\n", entity);
      continue;
    }
    const VtlRaUnitTableDefinations& unit = ptrVtlRaUnitTableObjects[unitRow];
    std::printf("module %d com %d temp %d humidity %d polls %u errors %u\n", entity,
                ptrVtlEntityStatusTableObjects[entityRow].vtlEntityComStatus, unit.sVtlRaUnitTemperature,
                unit.usVtlRaUnitHumidity, unit.uiVtlRaUnitPolls, unit.uiVtlRaUnitErrors);
  }
  const uint16_t stringRow = Row(ptrVtlBatStringIndex, 1);
  if (stringRow != kNoRow) std::printf("string 1 float %d\n", ptrVtlBatStringObjects[stringRow].sVtlBatStringFloatCurrent);
  const uint16_t ugmRow = Row(ptrVtlRaUgmIndex, 141);
  if (ugmRow != kNoRow) std::printf("ugm negative %d\n", ptrVtlRaUgmTableObjects[ugmRow].sVtlRaUgmNegativeBatteryVoltage);
  std::printf("site virtual strings %d\n", ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings);
  DetachAllSharedMemory(0);
}

// Run inside the controller's namespaces: one line per Modbus interface
// with its communications status and its packs' makes and status, and the
// values of each pack's virtual string (pack addresses 1 and 5) with its
// first cell, jar 1 of the parent string.
TEST(RemComStandIn, DISABLED_ShowPacks) {
  CreateAllSharedMemory();
  for (uint16_t entity = 151; entity <= 154; ++entity) {
    const uint16_t entityRow = Row(ptrEntPhysicalTableIndex, entity);
    if (entityRow == kNoRow) {
      std::printf("mbi %d missing\n", entity);
      continue;
    }
    std::printf("mbi %d com %d packs", entity, ptrVtlEntityStatusTableObjects[entityRow].vtlEntityComStatus);
    for (uint16_t address = 1; address <= 8; ++address) {
      const uint16_t key[3] = {entity, address, 0};
      const uint16_t row = EntityFind(ptrVtlRaDeviceIndex, key);
      if (row == kNoRow) continue;
      const VtlRaDeviceTableDefinations& pack = ptrVtlRaDeviceTableObjects[row];
      if (pack.ucVtlRaMbiDeviceType != 0)
        std::printf(" %d:make %d com %d", address, pack.ucVtlRaMbiDeviceType, pack.usVtlRaMbiDeviceComStatus);
    }
    std::printf("\n");
  }
  for (uint16_t v : {701, 901, 1101, 1301, 1501, 1701, 1901, 2101}) {
    const uint16_t row = Row(ptrVtlBatVirtualStringIndex, v);
    if (row == kNoRow) continue;
    const VtlBatVirtualStringDefinations& s = ptrVtlBatVirtualStringObjects[row];
    std::printf("vstring %d voltage %d current %d soc %u soh %u jars %u com %u model %s serial %s", v,
                s.usVtlBatVirtualStringVoltage, s.sVtlBatVirtualStringCurrent, s.usVtlBatVirtualStringStateOfCharge,
                s.ucVtlBatVirtualStringStateOfHealth, s.usVtlBatVirtualStringJars, s.usVtlBatVirtualStringSensorComStatus,
                s.cVtlBatVirtualStringBatteryModel, s.cVtlBatVirtualStringSerialNumber);
    const uint16_t cell = vstrings::JarRow(v / 100, 1);
    if (cell != kNoRow)
      std::printf(" cell1 %u mV %d C", ptrVtlBatBatteryObjects[cell].usVtlBatJarVoltageHiRes,
                  ptrVtlBatBatteryObjects[cell].sVtlBatJarTemperature);
    std::printf("\n");
  }
  DetachAllSharedMemory(0);
}

double CpuSeconds(pid_t pid) {
  const std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long utime = 0, stime = 0;
  std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class RemComSystemTest : public LauncherFixture {
 protected:
  RemComSystemTest() : LauncherFixture("gn5remsys") {}
  void SetUp() override {
    LauncherFixture::SetUp();
    self_ = std::filesystem::read_symlink("/proc/self/exe").string();
  }
  std::string Diagnostics() const override { return "---- gn5remcom console\n" + Console("gn5remcom"); }

  // Boots a fresh controller and waits for gn5remcom's ready marker: the
  // default plant with every program, or `plant` with gn5remcom alone.
  void LaunchUntilRemcomReady(std::optional<TestPlant> plant = std::nullopt) {
    if (plant) {
      Boot({.plant = plant, .programs = {"gn5remcom"}, .arguments = {"--stop-timeout", "60"}});
    } else {
      Launch({"--fresh", "--bin", kBinary, "--stop-timeout", "60"});
    }
    ASSERT_TRUE(Eventually([&] {
      const std::string status = Status();
      const size_t at = status.find("gn5remcom pid");
      return at != std::string::npos && status.find("running, ready", at) != std::string::npos;
    })) << Output() << Status();
  }

  std::string StandIn(const char* name) {
    return Exec(self_ + " --gtest_also_run_disabled_tests --gtest_filter=RemComStandIn.DISABLED_" + name);
  }
  // The line of the store dump that starts with `prefix`.
  std::string Line(const std::string& dump, const std::string& prefix) {
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(prefix, 0) == 0) return line;
    return "";
  }
  // The pid the launcher's status names for a program.
  pid_t Pid(const std::string& name) {
    const std::string status = Status();
    const size_t at = status.find(name + " pid ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(status.c_str() + at + name.size() + 5));
  }

  std::string self_;
};

TEST_F(RemComSystemTest, TheDefaultPlantsModulesShowTheirSimulatedValues) {
  ASSERT_NO_FATAL_FAILURE(LaunchUntilRemcomReady());
  const std::string output = Output();
  const size_t main = output.find("started gn5main"), bscom = output.find("started gn5bscom"),
               remcom = output.find("started gn5remcom");
  ASSERT_NE(remcom, std::string::npos);
  EXPECT_LT(main, remcom);
  if (bscom != std::string::npos) {
    EXPECT_LT(bscom, remcom);
  }

  // The simulator's share while gn5remcom waits for the strings.
  const pid_t simPid = Pid("gn5sim");
  ASSERT_GT(simPid, 0);
  const double idleBefore = CpuSeconds(simPid);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const double simIdle = (CpuSeconds(simPid) - idleBefore) / 5;

  StandIn("StringsReady");
  std::string dump;
  ASSERT_TRUE(Eventually([&] {
    dump = StandIn("Show");
    return Line(dump, "ready").find("rem 0xCCCC") != std::string::npos &&
           Line(dump, "module 131").find("polls 0 ") == std::string::npos;
  }, 90)) << dump << Output();
  EXPECT_NE(Line(dump, "ready").find("ready 0x55005500"), std::string::npos) << dump;
  for (const char* module : {"module 111", "module 121", "module 141"})
    EXPECT_NE(Line(dump, module).find("com 1 temp 25 humidity 45"), std::string::npos) << dump;
  EXPECT_NE(Line(dump, "module 131").find("com 1 temp"), std::string::npos) << dump;
  EXPECT_EQ(Line(dump, "string 1 float"), "string 1 float 50") << dump;
  EXPECT_EQ(Line(dump, "ugm negative"), "ugm negative -270") << dump;

  // A change in the simulator reaches the store.
  SimCtl("rbus rim 1 temperature 31");
  EXPECT_TRUE(Eventually([&] { return Line(StandIn("Show"), "module 111").find("temp 31 ") != std::string::npos; }, 20));

  // The processor share while the four modules are polled.
  const pid_t remcomPid = Pid("gn5remcom");
  ASSERT_GT(remcomPid, 0);
  const double remcomBefore = CpuSeconds(remcomPid), simBefore = CpuSeconds(simPid);
  const auto begin = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double remcomShare = (CpuSeconds(remcomPid) - remcomBefore) / seconds;
  const double simShare = (CpuSeconds(simPid) - simBefore) / seconds;
  std::printf("processor share while polling: gn5remcom %.3f, gn5sim %.3f (%.3f before the polling), together %.3f core\n",
              remcomShare, simShare, simIdle, remcomShare + simShare);
  RecordProperty("remcom_core_share", std::to_string(remcomShare));
  RecordProperty("sim_core_share", std::to_string(simShare));

  // A silenced input module fails after five polls and comes back.
  SimCtl("rbus rim 1 silent");
  ASSERT_TRUE(Eventually([&] { return Line(StandIn("Show"), "module 111").find("com 2 ") != std::string::npos; }, 30))
      << StandIn("Show");
  const std::string failed = Line(StandIn("Show"), "module 111");
  EXPECT_EQ(failed.find("errors 0"), std::string::npos) << failed;
  SimCtl("rbus rim 1 revive");
  EXPECT_TRUE(Eventually([&] { return Line(StandIn("Show"), "module 111").find("com 1 ") != std::string::npos; }, 30));
}

// A module that answers late fails only itself: the module polled after it
// stays communicating without an error, and a Modbus interface probed after
// it is not created from the late reply.
TEST_F(RemComSystemTest, ALateModuleFailsOnlyItselfAndCreatesNoModule) {
  ASSERT_NO_FATAL_FAILURE(
      LaunchUntilRemcomReady(TestPlant::Empty().Module("rim", 1).Module("rom", 1).Module("fcs", 1).Module("ugm", 1)));
  StandIn("StringsReady");
  std::string dump;
  ASSERT_TRUE(Eventually([&] {
    dump = StandIn("Show");
    for (const char* module : {"module 111", "module 121", "module 131", "module 141"})
      if (Line(dump, module).find(" com 1 ") == std::string::npos) return false;
    return true;
  }, 120)) << dump;
  const std::string vmode = Line(dump, "site virtual strings");
  // The input module's reply comes while the relay module's poll leaves, the
  // ground monitor's while the Modbus interfaces are probed.
  SimCtl("rbus rim 1 late 150");
  SimCtl("rbus ugm 1 late 180");
  const auto errors = [&](const std::string& module) {
    const std::string line = Line(dump, module);
    const size_t at = line.find("errors ");
    return at == std::string::npos ? -1L : std::atol(line.c_str() + at + 7);
  };
  dump = StandIn("Show");
  const long relayErrors = errors("module 121"), currentErrors = errors("module 131");
  ASSERT_TRUE(Eventually([&] {
    dump = StandIn("Show");
    return Line(dump, "module 111").find(" com 2 ") != std::string::npos &&
           Line(dump, "module 141").find(" com 2 ") != std::string::npos;
  }, 60)) << dump;
  std::this_thread::sleep_for(std::chrono::seconds(5));
  dump = StandIn("Show");
  EXPECT_NE(Line(dump, "module 121").find(" com 1 "), std::string::npos) << dump;
  EXPECT_EQ(errors("module 121"), relayErrors) << dump;
  EXPECT_EQ(errors("module 131"), currentErrors) << dump;
  EXPECT_EQ(Line(dump, "site virtual strings"), vmode) << dump;
  EXPECT_EQ(Line(StandIn("ShowPacks"), "mbi 151"), "mbi 151 missing");
}

// A pack that stops answering shows it within a few of its turns, and a pack
// of the other make put in its place is found and read.
TEST_F(RemComSystemTest, ASilentPackFailsSoonAndAPackOfTheOtherMakeInItsPlaceIsFound) {
  // Only the Modbus interface on the bus, known from the start, and no
  // discovery probes: a pass is its one exchange.
  ASSERT_NO_FATAL_FAILURE(
      LaunchUntilRemcomReady(TestPlant::Empty().Module("mbi", 1).Board("rbus mbi 1 pack 1 narada")));
  StandIn("SkipDiscovery");
  StandIn("StringsReady");
  std::string dump;
  ASSERT_TRUE(Eventually([&] {
    dump = StandIn("ShowPacks");
    return Line(dump, "mbi 151").find("1:make 1 com 1") != std::string::npos;
  }, 120)) << dump << Output();
  SimCtl("rbus mbi 1 pack 1 silent");
  const auto silenced = std::chrono::steady_clock::now();
  ASSERT_TRUE(Eventually([&] {
    dump = StandIn("ShowPacks");
    return Line(dump, "mbi 151").find("1:make 1 com 2") != std::string::npos;
  }, 150)) << dump;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - silenced).count();
  std::printf("a silent pack showed com 2 after %.0f s\n", seconds);
  RecordProperty("silent_pack_seconds", std::to_string(seconds));
  EXPECT_NE(Line(dump, "vstring 701").find(" com 2 "), std::string::npos) << dump;

  SimCtl("rbus mbi 1 pack 1 delta");
  SimCtl("rbus mbi 1 pack 1 serial DLT-AT-ONE");
  ASSERT_TRUE(Eventually([&] {
    dump = StandIn("ShowPacks");
    return Line(dump, "mbi 151").find("1:make 2 com 1") != std::string::npos &&
           Line(dump, "vstring 701").find("serial DLT-AT-ONE") != std::string::npos;
  }, 240)) << dump << SimCtl("rbus mbi 1 commands 40");
  EXPECT_NE(Line(dump, "vstring 701").find(" com 1 model VT48"), std::string::npos) << dump;
}

// Four Modbus interface modules with a Narada pack at address 1 and a Delta
// pack at 5 each, alone on the bus: every pack is identified and read into
// its virtual string, and the processor share of gn5remcom is measured
// while it serves them.
TEST_F(RemComSystemTest, FourModulesWithEightPacksAreReadAndTheirShareIsMeasured) {
  TestPlant plant = TestPlant::Empty();
  for (int m = 1; m <= 4; ++m) {
    const std::string mbi = "rbus mbi " + std::to_string(m);
    plant.Module("mbi", m).Board(mbi + " pack 1 narada").Board(mbi + " pack 5 delta");
  }
  ASSERT_NO_FATAL_FAILURE(LaunchUntilRemcomReady(plant));
  StandIn("SkipDiscovery");
  StandIn("StringsReady");
  std::string dump;
  // Each module sweeps eight addresses per make, one exchange a second.
  ASSERT_TRUE(Eventually([&] {
    dump = StandIn("ShowPacks");
    for (int m = 1; m <= 4; ++m)
      if (Line(dump, "mbi " + std::to_string(150 + m)).find(" 5:make 2 com 1") == std::string::npos) return false;
    return true;
  }, 300)) << dump << Output();
  for (int m = 1; m <= 4; ++m) {
    const std::string line = Line(dump, "mbi " + std::to_string(150 + m));
    EXPECT_NE(line.find("com 1 packs 1:make 1"), std::string::npos) << dump;
  }
  for (const char* v : {"vstring 701", "vstring 901", "vstring 1101", "vstring 1301", "vstring 1501", "vstring 1701",
                        "vstring 1901", "vstring 2101"})
    EXPECT_NE(Line(dump, v), "") << dump;

  const pid_t remcomPid = Pid("gn5remcom"), simPid = Pid("gn5sim");
  ASSERT_GT(remcomPid, 0);
  const double remcomBefore = CpuSeconds(remcomPid), simBefore = CpuSeconds(simPid);
  const auto begin = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(20));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double remcomShare = (CpuSeconds(remcomPid) - remcomBefore) / seconds;
  const double simShare = (CpuSeconds(simPid) - simBefore) / seconds;
  std::printf("processor share serving 4 modules and 8 packs: gn5remcom %.3f, gn5sim %.3f core\n", remcomShare,
              simShare);
  RecordProperty("remcom_packs_core_share", std::to_string(remcomShare));
  RecordProperty("sim_packs_core_share", std::to_string(simShare));
  const std::string after = StandIn("ShowPacks");
  for (int m = 1; m <= 4; ++m)
    EXPECT_NE(Line(after, "mbi " + std::to_string(150 + m)).find("com 1 packs 1:make 1 com 1"), std::string::npos)
        << after;
}

// A Delta pack behind a simulated Modbus interface whose reads libmodbus
// answers (so libmodbus checks the controller's CRC and framing): gn5remcom
// identifies the pack in its Delta sweep and reads it, and the pack's values
// reach its virtual string and cells in the store.
TEST_F(RemComSystemTest, ALibmodbusServedDeltaPackReachesItsVirtualString) {
  ASSERT_NO_FATAL_FAILURE(LaunchUntilRemcomReady(
      TestPlant::Empty()
          .Module("mbi", 1)
          .Board("rbus mbi 1 pack 5 delta libmodbus")
          .Board("rbus mbi 1 pack 5 voltage 53120 current -10000 soc 87 soh 91 cell 1 3412 temperature 1 26 model "
                 "A120 serial DLT-0042")));
  StandIn("SkipDiscovery");
  StandIn("StringsReady");
  std::string dump;
  // The Narada sweep of the eight addresses comes first.
  ASSERT_TRUE(Eventually([&] {
    dump = StandIn("ShowPacks");
    const std::string pack = Line(dump, "vstring 901");
    return pack.find("soh 91") != std::string::npos && pack.find("cell1 3412 mV 26 C") != std::string::npos;
  }, 300)) << dump << SimCtl("rbus mbi 1") << SimCtl("rbus mbi 1 commands 40");
  EXPECT_EQ(Line(dump, "mbi 151"), "mbi 151 com 1 packs 5:make 2 com 1") << dump;
  EXPECT_EQ(Line(dump, "vstring 901"),
            "vstring 901 voltage 531 current -10000 soc 87 soh 91 jars 16 com 1 model VT48A120 serial DLT-0042 "
            "cell1 3412 mV 26 C")
      << dump;
  // libmodbus answered every read and refused none.
  const std::string mbi = SimCtl("rbus mbi 1");
  EXPECT_NE(mbi.find("pack 5 delta server 5 libmodbus"), std::string::npos) << mbi;
  EXPECT_EQ(mbi.find("refused"), std::string::npos) << mbi;
  // The pack-value request went out with the Delta configuration byte 1.
  const std::string commands = SimCtl("rbus mbi 1 commands 256");
  EXPECT_NE(commands.find("control 1 config 1 modbus 05 04 00 97 00 17"), std::string::npos) << commands;
}

// The link in a process of its own against the simulator daemon, whose DMA
// page is a shared file each set-up maps.
class RBusDaemonTest : public SimDaemonFixture {
 protected:
  RBusDaemonTest() : SimDaemonFixture({}) {}
  static int MemoryMappings() {
    std::istringstream maps(ReadFile("/proc/self/maps"));
    int n = 0;
    for (std::string line; std::getline(maps, line);) n += line.find("gn5sim.sock.mem") != std::string::npos;
    return n;
  }
};

TEST_F(RBusDaemonTest, TestButtonPressesLeaveNoMappingBehindAndTheBusWorks) {
  ResetRbusProgramState();
  ASSERT_EQ(RbusUARTinit(), 0);
  const int mapped = MemoryMappings();
  EXPECT_GE(mapped, 1);
  for (int press = 0; press < 5; ++press) {
    ptrCommonVolatileMemory->ucTestButton = 1;
    ptrCommonVolatileMemory->ucTestButton2 = 1;
    ASSERT_EQ(RbusUARTinit(), 0);
  }
  EXPECT_EQ(MemoryMappings(), mapped);
  const Message* reply = TxToAndRxFromRemote(1, 1, kRbusTypeRim, 0, 0, 1);
  EXPECT_EQ(reply->error, 0);
  EXPECT_EQ(reply->actualRxLength, 28u);
  CleanUpRbus();
  EXPECT_EQ(MemoryMappings(), mapped - 1);
}

}  // namespace

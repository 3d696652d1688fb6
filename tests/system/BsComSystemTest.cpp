// gn5bscom booted by the launcher with gn5main on the default plant: the
// strings of both sensor kinds are discovered, readings follow the simulated
// jars, an unplugged port is reported and recovers, a second instance
// refuses to start, and a stop raises no bus error. With gn5remcom and the SNMP agent beside them, a thermal
// runaway and then a high-temperature disconnect of temperature group 1
// each open the group's breaker on the simulated relay output module for
// one pulse; admittance is measured on request, as an initial value and on
// schedule, as set through SNMP; and a set-up file's import keeps the
// addressed string addressed across its reboot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BatteryObjects.h"
#include "CommonMemory.h"
#include "ControllerStore.h"
#include "EntityTable.h"
#include "LauncherFixture.h"
#include "LogQueueLines.h"
#include "RemoteObjects.h"
#include "SharedSegments.h"
#include "SnmpPeers.h"
#include "UpdateCounter.h"

namespace {

namespace fs = std::filesystem;

const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";

// What the test reads of one jar and its string.
struct JarView {
  bool found = false;
  int jars = 0, type = 0, stringStatus = 0, sensorStatus = 0, millivolts = 0, celsius = 0;
};

class BsComSystemTest : public LauncherFixture {
 protected:
  BsComSystemTest() : LauncherFixture("gn5bscom") {}

  std::string Diagnostics() const override {
    const std::string console = Console("gn5bscom");
    return "---- gn5bscom console (end)\n" + (console.size() > 6000 ? console.substr(console.size() - 6000) : console);
  }

  // The launcher with gn5main and gn5bscom only, on a fresh root seeded
  // with the default plant.
  void Start() { Launch({"--fresh", "--bin", ProgramFolder({"gn5main", "gn5bscom"}), "--record", kSynthetic}); }

  JarView Jar(uint16_t string, uint16_t jar) const {
    const std::string text = controllerstore::InStore(InitPid(), [=] {
      if (!controllerstore::AttachStore()) return std::string();
      const uint16_t stringKey[3] = {string, 0, 0};
      const uint16_t jarKey[3] = {string, jar, 0};
      const uint16_t s = EntityFind(ptrVtlBatStringIndex, stringKey);
      const uint16_t j = EntityFind(ptrVtlBatBatteryIndex, jarKey);
      if (s >= kMaxStrings || j >= kMaxJars) return std::string();
      const VtlBatStringDefinations& sr = ptrVtlBatStringObjects[s];
      const VtlBatJarDefinations& jr = ptrVtlBatBatteryObjects[j];
      return std::to_string(sr.usVtlBatStringJars) + " " + std::to_string(sr.usVtlBatStringType) + " " +
             std::to_string(sr.usVtlBatStringStatus) + " " + std::to_string(jr.usVtlBatJarSensorStatus) + " " +
             std::to_string(jr.usVtlBatJarVoltageHiRes) + " " + std::to_string(jr.sVtlBatJarTemperature);
    });
    JarView v;
    v.found = std::sscanf(text.c_str(), "%d %d %d %d %d %d", &v.jars, &v.type, &v.stringStatus, &v.sensorStatus,
                          &v.millivolts, &v.celsius) == 6;
    return v;
  }

  // Frames the simulated sensor of port p, jar k has answered.
  int Answered(int port, int jar) const {
    const std::string text = SimCtl("bus");
    const std::regex line("port" + std::to_string(port) + " [^\\n]*\\n(?:  jar[^\\n]*\\n){" + std::to_string(jar - 1) +
                          "}  jar" + std::to_string(jar) + " [^\\n]* answered ([0-9]+)");
    std::smatch match;
    return std::regex_search(text, match, line) ? std::stoi(match[1]) : -1;
  }

  // The launcher with gn5main, gn5bscom, gn5remcom and the SNMP agent
  // (whose sweep raises the alarm states); the default plant's group 1 with
  // its modules and string 1, here of one jar.
  void StartWithRemoteModules() {
    Boot({.plant = TestPlant()
                       .String(1, 1, "bank 1")
                       .Module("rim", 1)
                       .Module("rom", 1)
                       .Module("fcs", 1)
                       .Group(1, {1, 1}, {{1, 2}, {1, 3}})
                       .Board("rbus rim 1 input 3 260"),
          .programs = {"gn5bscom", "gn5remcom", "zelsnmp"}});
  }

  static uint16_t Row(IndexColumn* index, uint16_t a, uint16_t b = 0) {
    const uint16_t key[3] = {a, b, 0};
    return index != nullptr ? EntityFind(index, key) : kNoRow;
  }

  // Runs `work` on the controller's store, attached as the daemons attach
  // it; its answer, or "" when the store or a row of group 1, its first
  // measurement or output 1 of relay module 1 is missing.
  std::string OnGroup1(
      const std::function<std::string(VtlQuorvelGroupDefinations&, VtlQuorvelTemperatureDefinations&,
                                      VtlRaOutputTableDefinations&)>& work) const {
    return controllerstore::InStore(InitPid(), [&] {
      if (!controllerstore::AttachStore()) return std::string();
      const uint16_t group = Row(ptrVtlQuorvelGroupIndex, 1);
      const uint16_t measurement = Row(ptrVtlQuorvelTemperatureIndex, 1, 1);
      const uint16_t output = Row(ptrVtlRaOutputIndex, kRomEntityBase + 1, 1);
      if (group >= kMaxQuorvelGroups || measurement >= kMaxQuorvelTemperatures || output >= kMaxRemoteOutputs)
        return std::string();
      return work(ptrVtlQuorvelGroupObjects[group], ptrVtlQuorvelTemperatureObjects[measurement],
                  ptrVtlRaOutputTableObjects[output]);
    });
  }

  // What the test reads of group 1 and its breaker output.
  struct GroupView {
    bool found = false;
    bool markers = false;  // the supervisor, gn5remcom and gn5bscom are ready
    int ambient = 0, current = 0, measurement = 0;  // sensor statuses
    int delta = 0, runaway = 0, romCom = 0;
    unsigned logFlags = 0;
    int requested = 0, present = 0;  // breaker output states
    int highTemperature = 0, measurementAlarm = 0;  // the measurement's temperature alarm state
    unsigned hihiStart = 0, breakerStart = 0;       // gn5bscom's ticks
  };
  GroupView Group1() const {
    const std::string text = OnGroup1([](VtlQuorvelGroupDefinations& g, VtlQuorvelTemperatureDefinations& t,
                                         VtlRaOutputTableDefinations& out) {
      const CommonVolatileMemory* c = ptrCommonVolatileMemory;
      const bool markers = c->usQuorvelInitialized == kQuorvelInitialized && c->usRemInitialized == kRemInitialized &&
                           c->usStringsInitialized == kStringsInitialized;
      const AnalogProperties& temperature = ptrVtlQuorvelTemperatureAP[&t - ptrVtlQuorvelTemperatureObjects];
      char line[200];
      std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %u %d %d %d %d %u %u", markers,
                    g.usVtlQuorvelGroupAmbientSensorStatus, g.usVtlQuorvelGroupCurrentSensorStatus,
                    t.usVtlQuorvelTemperatureSensorStatus, g.sVtlQuorvelGroupMaximumDeltaTemp,
                    g.usVtlQuorvelGroupThermalRunawayStatus, g.usVtlQuorvelGroupRomComStatus,
                    g.ucVtlQuorvelGroupBreakerLogFlags, out.usVtlRaOutputRequestedState,
                    out.usVtlRaOutputPresentState, g.ucVtlQuorvelGroupHighTempStatus,
                    static_cast<int>(temperature.enumCurrentAlarmState), g.uiVtlQuorvelGroupHiHiStartTime,
                    g.uiVtlQuorvelCircuitBreakerStartTime);
      return std::string(line);
    });
    GroupView v;
    int markers = 0;
    v.found = std::sscanf(text.c_str(), "%d %d %d %d %d %d %d %u %d %d %d %d %u %u", &markers, &v.ambient,
                          &v.current, &v.measurement, &v.delta, &v.runaway, &v.romCom, &v.logFlags, &v.requested,
                          &v.present, &v.highTemperature, &v.measurementAlarm, &v.hihiStart,
                          &v.breakerStart) == 14;
    v.markers = markers == 1;
    return v;
  }
  static std::string Show(const GroupView& v) {
    char line[300];
    std::snprintf(line, sizeof line,
                  "found %d markers %d ambient %d current %d measurement %d delta %d runaway %d romcom %d flags 0x%02X "
                  "requested %d present %d high %d alarm %d hihi-start %u breaker-start %u",
                  v.found, v.markers, v.ambient, v.current, v.measurement, v.delta, v.runaway, v.romCom, v.logFlags,
                  v.requested, v.present, v.highTemperature, v.measurementAlarm, v.hihiStart, v.breakerStart);
    return line;
  }

  // The lines now waiting in the event queue that hold `text` (all the
  // lines are taken: no event logger runs).
  int TakeEventLines(const char* text) const {
    const std::string count = controllerstore::InStore(
        InitPid(), [text] { return std::to_string(TakeQueueLinesHolding(kEventQueueKey, text)); });
    return !count.empty() && std::isdigit(static_cast<unsigned char>(count[0])) ? std::stoi(count) : -1;
  }

  // Relay output module 1 as the simulator sees it.
  struct RelayModule {
    bool found = false;
    int relays = 0;
    double changedSeconds = 0;  // bus time of the last change of its relays
    int answered = 0;
  };
  RelayModule Rom1() const {
    const std::string text = SimCtl("rbus");
    static const std::regex line("rom1 [^\\n]* relays 0x([0-9A-F]+) changed ([0-9.]+) [^\\n]* answered ([0-9]+)");
    std::smatch match;
    RelayModule m;
    if (!std::regex_search(text, match, line)) return m;
    m.found = true;
    m.relays = std::stoi(match[1], nullptr, 16);
    m.changedSeconds = std::stod(match[2]);
    m.answered = std::stoi(match[3]);
    return m;
  }
};

TEST_F(BsComSystemTest, TheDefaultPlantIsDiscoveredPolledAndFollowsTheSimulator) {
  Start();
  // Start-up: every sensor reset, three discoveries of each port, then ready.
  ASSERT_TRUE(Eventually([&] { return std::regex_search(Status(), std::regex("gn5bscom pid [0-9]+ running, ready")); },
                         600));
  // Discovery marks the jars found; the first cycle reads them.
  ASSERT_TRUE(Eventually([&] { return Jar(1, 2).millivolts > 0 && Jar(2, 3).millivolts > 0; }, 120));
  const JarView addressed = Jar(1, 2), ramp = Jar(2, 3);
  EXPECT_EQ(addressed.jars, 4);
  EXPECT_EQ(addressed.type, 2);
  EXPECT_EQ(ramp.jars, 4);
  EXPECT_EQ(ramp.type, 1);
  EXPECT_NEAR(addressed.millivolts, 13520, 16);
  EXPECT_EQ(addressed.celsius, 25);
  EXPECT_NEAR(ramp.millivolts, 13490, 16);

  // A changed jar reaches the store within two polls of it.
  SimCtl("bus jar 1 2 mv 12600");
  SimCtl("bus jar 1 2 temp 31");
  const int polled = Answered(1, 2);
  ASSERT_GE(polled, 0);
  ASSERT_TRUE(Eventually([&] { return Answered(1, 2) >= polled + 2; }, 120));
  EXPECT_NEAR(Jar(1, 2).millivolts, 12600, 16);
  EXPECT_EQ(Jar(1, 2).celsius, 31);

  // An unplugged port: status 10, the jars faulted; plugged again, it recovers.
  SimCtl("bus port 2 unplug");
  ASSERT_TRUE(Eventually([&] { return Jar(2, 1).stringStatus == 10 && Jar(2, 1).sensorStatus == 2; }, 120));
  SimCtl("bus port 2 plug");
  ASSERT_TRUE(Eventually([&] { return Jar(2, 1).stringStatus == 1 && Jar(2, 1).sensorStatus == 1; }, 120));

  // A second instance refuses to start.
  int status = 0;
  const std::string second = Exec(kBinary + "/gn5bscom", &status);
  EXPECT_NE(second.find("gn5bscom.main() is already running"), std::string::npos) << second;
  EXPECT_EQ(status, 1);

  // A stop in the middle of a cycle: gn5main soon switches no port any
  // more, and the cycle ends at the next port without a word of it.
  const auto presentPort = [&] {
    const std::string port = controllerstore::InStore(InitPid(), [] {
      return controllerstore::AttachStore() ? std::to_string(ptrCommonVolatileMemory->presentPort) : std::string();
    });
    return port.empty() ? -1 : std::stoi(port);
  };
  ASSERT_TRUE(Eventually([&] {
    const int port = presentPort();
    return port == 1 || port == 2;
  }, 60)) << "ports 3 to 6 still to come";
  ASSERT_TRUE(Stop());
  const std::string console = Console("gn5bscom");
  EXPECT_EQ(console.find("Port Select"), std::string::npos);
  EXPECT_EQ(console.find("could not get Error QueueID"), std::string::npos);
  EXPECT_NE(console.find("gn5bscom.main() END"), std::string::npos) << "gn5bscom ended by itself";
  EXPECT_EQ(Output().find("not all programs stopped by themselves"), std::string::npos) << Output();
}

// Group 1 of the default plant: ambient on input 1 of input module 1, its
// first measurement on input 2, float current sensor 1. Its breaker is set
// to output 1 of relay output module 1 as the group's settings page would;
// the thermal-runaway thresholds (no wait since the last discharge, 20.0 C
// above ambient, 40 mA) make the plant's 50 mA float current count.
TEST_F(BsComSystemTest, EachEpisodeOpensTheGroupsBreakerOnTheRelayModuleForOnePulse) {
  StartWithRemoteModules();
  // Start-up: gn5bscom's discovery and eight cycles, gn5remcom's six
  // passes; then the group's readings are good.
  GroupView group;
  ASSERT_TRUE(Eventually([&] {
    group = Group1();
    return (group.markers && group.ambient == 1 && group.current == 1 && group.measurement == 1) || !LauncherRuns();
  }, 900)) << Show(group);
  ASSERT_TRUE(LauncherRuns());
  ASSERT_TRUE(Rom1().found) << SimCtl("rbus");
  EXPECT_EQ(Rom1().relays, 0);

  EXPECT_EQ(OnGroup1([](VtlQuorvelGroupDefinations& g, VtlQuorvelTemperatureDefinations&,
                        VtlRaOutputTableDefinations&) {
              g.ucVtlQuorvelGroupBreakerRomNumber = 1;
              g.ucVtlQuorvelGroupBreakerRomOutput = 1;
              g.uiVtlQuorvelGroupThermalRunawayTime = 0;
              g.sVtlQuorvelGroupThermalRunawayTemperature = 200;
              g.sVtlQuorvelGroupThermalRunawayCurrent = 40;
              RaiseUpdateCounter(g.usVtlQuorvelGroupUpdateRequired);
              return std::string("set");
            }),
            "set");
  // gn5bscom takes the output over: labelled, manual, closed.
  std::string texts;
  ASSERT_TRUE(Eventually([&] {
    texts = OnGroup1([](VtlQuorvelGroupDefinations&, VtlQuorvelTemperatureDefinations&,
                        VtlRaOutputTableDefinations& out) {
      return std::string(out.cVtlRaOutputText) + "|" + out.cVtlRaOutputState1Text + "|" + out.cVtlRaOutputState2Text +
             "|" + std::to_string(out.uiVtlRaOutputMode) + "|" + std::to_string(out.usVtlRaOutputType);
    });
    return texts == "Group 1 Circuit Breaker Control|Normal|Open Breaker|0|1";
  }, 120)) << texts;
  group = Group1();
  EXPECT_EQ(group.romCom, 1) << Show(group);
  EXPECT_EQ(group.runaway, 1) << Show(group);
  EXPECT_EQ(group.requested, 1) << Show(group);
  EXPECT_EQ(Rom1().relays, 0);
  TakeEventLines("");

  // The first measurement rises to 54.3 C against 23.1 C ambient.
  SimCtl("rbus rim 1 input 2 600");
  RelayModule open;
  ASSERT_TRUE(Eventually([&] { return (open = Rom1()).relays == 1; }, 120)) << Show(Group1()) << "\n" << SimCtl("rbus");
  group = Group1();
  EXPECT_EQ(group.delta, 312) << Show(group);
  EXPECT_EQ(group.runaway, 2) << Show(group);
  EXPECT_EQ(group.logFlags & 0x01u, 0x01u) << Show(group);
  EXPECT_EQ(group.requested, 2) << Show(group);

  // The pulse ends after its 15 s, as the module's relay saw it.
  RelayModule closed;
  ASSERT_TRUE(Eventually([&] { return (closed = Rom1()).relays == 0; }, 120)) << Show(Group1());
  const double pulse = closed.changedSeconds - open.changedSeconds;
  std::printf("breaker pulse on the relay module: %.3f s (requested for 15 s; the module is polled every second)\n",
              pulse);
  RecordProperty("breaker_pulse_seconds", std::to_string(pulse));
  EXPECT_GE(pulse, 14.0);
  EXPECT_LE(pulse, 20.0);
  EXPECT_TRUE(Eventually([&] {
    group = Group1();
    return group.requested == 1 && group.present == 1;
  }, 30)) << Show(group);

  // One pulse and one event line per episode: ten polls of the module
  // later the runaway is still detected and the relay has stayed closed.
  ASSERT_TRUE(Eventually([&] { return Rom1().answered >= closed.answered + 10; }, 60));
  const RelayModule later = Rom1();
  EXPECT_EQ(later.relays, 0);
  EXPECT_EQ(later.changedSeconds, closed.changedSeconds);
  group = Group1();
  EXPECT_EQ(group.runaway, 2) << Show(group);
  EXPECT_EQ(group.requested, 1) << Show(group);
  EXPECT_EQ(TakeEventLines("Open Circuit Breaker - Thermal Runaway, Group 1, ROM 1, Output 1"), 1);

  // The runaway ends: the probe back at 36.1 C; its detection is held 60 s.
  SimCtl("rbus rim 1 input 2 250");
  ASSERT_TRUE(Eventually([&] {
    group = Group1();
    return group.runaway == 1 && (group.logFlags & 0x01u) == 0;
  }, 180)) << Show(group);

  // A high-temperature disconnect: the probe's HIHI limit set to 50.0 C as
  // the alarm settings page would; the probe at 54.3 C, the room at 43.6 C
  // (a delta of 10.7 C, no runaway).
  EXPECT_EQ(OnGroup1([](VtlQuorvelGroupDefinations&, VtlQuorvelTemperatureDefinations& t,
                        VtlRaOutputTableDefinations&) {
              AnalogProperties& temperature = ptrVtlQuorvelTemperatureAP[&t - ptrVtlQuorvelTemperatureObjects];
              temperature.intHIHI = 500;
              temperature.enumAnalogAlarmEnable = temperature.enumAnalogAlarmEnable | AnalogEnable::enableHIHI;
              RaiseUpdateCounter(temperature.usUpdateRequired);
              return std::string("set");
            }),
            "set");
  SimCtl("rbus rim 1 input 1 394 input 2 600");
  ASSERT_TRUE(Eventually([&] {
    group = Group1();
    return group.measurementAlarm == static_cast<int>(cas::casHIHI) && group.hihiStart != 0;
  }, 120)) << Show(group);
  EXPECT_EQ(group.delta, 107) << Show(group);
  const RelayModule beforeOpen = Rom1();
  EXPECT_EQ(beforeOpen.relays, 0);
  // More than 120 s of HIHI open the breaker.
  ASSERT_TRUE(Eventually([&] { return (open = Rom1()).relays == 1; }, 300)) << Show(Group1());
  group = Group1();
  EXPECT_EQ(group.highTemperature, 2) << Show(group);
  EXPECT_EQ(group.runaway, 1) << Show(group);
  std::printf("HIHI to breaker open in gn5bscom's ticks: %u ms (more than 120000)\n",
              group.breakerStart - group.hihiStart);
  EXPECT_GT(group.breakerStart - group.hihiStart, 120000u) << Show(group);
  EXPECT_LT(group.breakerStart - group.hihiStart, 150000u) << Show(group);
  ASSERT_TRUE(Eventually([&] { return (closed = Rom1()).relays == 0; }, 120)) << Show(Group1());
  // Without a runaway the pulse ends at the first group run past 10 s.
  const double disconnect = closed.changedSeconds - open.changedSeconds;
  std::printf("high-temperature-disconnect pulse on the relay module: %.3f s (10 s to 15 s)\n", disconnect);
  RecordProperty("disconnect_pulse_seconds", std::to_string(disconnect));
  EXPECT_GE(disconnect, 9.0);
  EXPECT_LE(disconnect, 17.0);
  ASSERT_TRUE(Eventually([&] { return Rom1().answered >= closed.answered + 10; }, 60));
  EXPECT_EQ(Rom1().changedSeconds, closed.changedSeconds) << "one pulse per episode";
  group = Group1();
  EXPECT_EQ(group.measurementAlarm, static_cast<int>(cas::casHIHI)) << Show(group);
  EXPECT_EQ(group.requested, 1) << Show(group);
  EXPECT_EQ(TakeEventLines("Open Circuit Breaker - High Temperature Disconnect, Group 1, ROM 1, Output 1"), 1);
}

// What the test reads of a jar's admittance.
struct AdmittanceView {
  bool found = false;
  int control = 0, cell = 0, initial = 0, status = 0;
  unsigned measured = 0;  // local POSIX seconds of the last good measurement
};

class BsComServiceTest : public BsComSystemTest {
 protected:
  // gn5main, both buses and the SNMP agent (with the launcher's snmpd) on
  // string 1 of four addressed 12 V jars and nothing else: the controller
  // gets ready and answers SNMP.
  void StartWithSnmp() {
    Boot({.plant = TestPlant().String(1, 4), .programs = {"gn5bscom", "gn5remcom", "zelsnmp"}});
  }

  bool ControllerReady(int boot, int seconds) {
    const std::regex ready("\\[boot " + std::to_string(boot) +
                           " [^\\n]*controller ready \\(usVoltarisInitComplete 55\\)");
    return Eventually([&] { return std::regex_search(Status(), ready) || !LauncherRuns(); }, seconds) &&
           LauncherRuns();
  }

  // snmpset or snmpget inside the controller, numeric, without MIBs.
  std::string Snmp(const std::string& tool, const std::string& community, const std::string& args,
                   int* status = nullptr) const {
    return Exec("/usr/bin/" + tool + " -v2c -c " + community + " -On -m '' -M /nonexistent 127.0.0.1 " + args,
                status, "MIBS=");
  }

  AdmittanceView Admittance(uint16_t string, uint16_t jar) const {
    const std::string text = controllerstore::InStore(InitPid(), [=] {
      if (!controllerstore::AttachStore()) return std::string();
      const uint16_t j = Row(ptrVtlBatBatteryIndex, string, jar);
      if (j >= kMaxJars) return std::string();
      const VtlBatJarDefinations& r = ptrVtlBatBatteryObjects[j];
      char line[120];
      std::snprintf(line, sizeof line, "%d %d %d %d %u", r.usVtlBatJarSensorControl, r.usVtlBatJarCellAdmittance,
                    r.usVtlBatJarCellInitialAdmittance, r.usVtlBatJarSensorStatus, r.uiVtlBatJarAdmittancePOSIXTime);
      return std::string(line);
    });
    AdmittanceView v;
    v.found = std::sscanf(text.c_str(), "%d %d %d %d %u", &v.control, &v.cell, &v.initial, &v.status, &v.measured) == 5;
    return v;
  }
  static std::string Show(const AdmittanceView& v) {
    return "control " + std::to_string(v.control) + " cell " + std::to_string(v.cell) + " initial " +
           std::to_string(v.initial) + " status " + std::to_string(v.status) + " measured " +
           std::to_string(v.measured);
  }

  // The simulated sensor's id and the 0xC0 starts it heard ("admittance
  // starts" is not shown: the starts are counted from the bus frames).
  int SensorId(int port, int jar) const {
    const std::string text = SimCtl("bus");
    const std::regex line("port" + std::to_string(port) + " [^\\n]*\\n(?:  jar[^\\n]*\\n){" +
                          std::to_string(jar - 1) + "}  jar" + std::to_string(jar) + " [^\\n]* id ([0-9]+) ");
    std::smatch match;
    return std::regex_search(text, match, line) ? std::stoi(match[1]) : -1;
  }
};

constexpr const char* kBattery = ".1.3.6.1.4.1.32473.1.1.1.4.";

// In service the cycle measures admittance: a "measure now" request and an
// initial-admittance request set through SNMP on a new site, which has no
// schedule (interval 0), then the first scheduled measurement of the other
// jars once a measurement interval is set. The simulated sensors measure
// 450 S a cell, which a 12 V jar shows as 2700. Then a set-up file is
// imported: its reboot keeps string 1 addressed, so a sensor replaced
// meanwhile by a new addressed one is given an id.
TEST_F(BsComServiceTest, AdmittanceIsMeasuredOnRequestAndOnScheduleAndAnImportKeepsTheSensorType) {
  StartWithSnmp();
  ASSERT_TRUE(ControllerReady(1, 300)) << Status();
  ASSERT_TRUE(Eventually([&] { return Snmp("snmpget", "public", std::string(kBattery) + "4.1.4.1.2").find("INTEGER: 1") != std::string::npos; }, 120))
      << Snmp("snmpget", "public", std::string(kBattery) + "4.1.4.1.2") << "\n" << Console("zelsnmp");
  // A new site measures only on request (interval 0).
  for (uint16_t k = 1; k <= 4; ++k) ASSERT_EQ(Admittance(1, k).cell, 32100) << k;

  // Both one-shot requests are served without a schedule.
  int status = -1;
  const std::string requests = Snmp(
      "snmpset", "private", std::string(kBattery) + "4.1.4.1.2 i 2 " + kBattery + "4.1.4.1.3 i 4", &status);
  ASSERT_EQ(status, 0) << requests;
  AdmittanceView now, initial;
  ASSERT_TRUE(Eventually([&] {
    now = Admittance(1, 2);
    initial = Admittance(1, 3);
    return (now.cell == 2700 && initial.initial == 2700) || !LauncherRuns();
  }, 240)) << "measure now: " << Show(now) << "; initial: " << Show(initial);
  EXPECT_EQ(now.control, 1) << Show(now);
  EXPECT_NE(now.measured, 0u) << Show(now);
  EXPECT_EQ(initial.control, 1) << Show(initial);
  EXPECT_EQ(initial.cell, 2700) << Show(initial);
  // Without a schedule nothing else is measured.
  EXPECT_EQ(Admittance(1, 1).cell, 32100) << Show(Admittance(1, 1));

  // With an interval set, the others' first measurements follow.
  const std::string interval = Snmp("snmpset", "private", std::string(kBattery) + "1.0 i 24", &status);
  ASSERT_EQ(status, 0) << interval;
  ASSERT_TRUE(Eventually([&] { return Admittance(1, 1).cell == 2700 && Admittance(1, 4).cell == 2700; }, 120))
      << Show(Admittance(1, 1)) << "; " << Show(Admittance(1, 4));
  EXPECT_NE(Snmp("snmpget", "public", std::string(kBattery) + "4.1.9.1.2").find("INTEGER: 2700"), std::string::npos);

  // The import of a set-up file that names string 1's 4 jars of 12 V.
  ASSERT_EQ(Jar(1, 1).type, 2);
  SimCtl("bus jar 1 2 address 0x1F0002");
  SimCtl("bus jar 1 2 id 0");
  const std::string data = root_ + "/home/admin/data";
  {
    std::ofstream aside(root_ + ".setup", std::ios::binary);
    aside << "Vantrel set-up,Initial Cell Admittance,String Voltage\r\n"
          << "#jars,4,,,,,,\r\n#volt,12,,,,,,\r\n$\r\n";
  }
  fs::rename(root_ + ".setup", data + "/SETUP.CSV");
  ASSERT_TRUE(Eventually([&] { return !fs::exists(data + "/SETUP.CSV") || !LauncherRuns(); }, 120)) << "taken by a pass";
  // Boot 2's discovery gives the new sensor the first free jar.
  ASSERT_TRUE(Eventually([&] { return Status().find("[boot 2 ") != std::string::npos || !LauncherRuns(); }, 180));
  ASSERT_TRUE(Eventually([&] { return SensorId(1, 2) == 5 || !LauncherRuns(); }, 300)) << SimCtl("bus");
  EXPECT_EQ(SensorId(1, 1), 1) << SimCtl("bus");
  JarView after;
  // The jar joins the store once the discovery rounds of every port are over
  // (about three minutes, longer on a loaded machine).
  ASSERT_TRUE(Eventually([&] { return (after = Jar(1, 5)).found || !LauncherRuns(); }, 360)) << SimCtl("bus");
  ASSERT_TRUE(after.found) << Status();
  EXPECT_EQ(after.type, 2) << "string 1 is still addressed";
  EXPECT_EQ(after.jars, 5);
}

}  // namespace

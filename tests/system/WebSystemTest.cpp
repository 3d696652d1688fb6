// gn5web as a program: a web-page client (tests/system/web_client.py, Python
// socket and struct) sends requests from the controller's own namespace and
// from a second namespace behind a veth pair; and, with the controller booted
// by the launcher, a renamed string reaches its data file and survives a
// reboot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "BatteryObjects.h"
#include "ChildProcess.h"
#include "CommandOutput.h"
#include "CommonMemory.h"
#include "ControllerStore.h"
#include "DevicePath.h"
#include "EntityTable.h"
#include "LauncherFixture.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "StringFiles.h"
#include "StringObjects.h"
#include "TemporaryRoot.h"
#include "WsServer.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = GN5_BINARY_DIR;
const std::string kClient = std::string("python3 ") + GN5_SOURCE_DIR + "/tests/system/web_client.py";
const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";
// A jar voltage goes through the sensor's counts: one count is below this.
constexpr int kSensorStepMv = 16;

// A shell command's output and exit status.

// Run by the launcher's exec inside a booted controller (never by ctest).
void AttachBootedStore() {
  size_t count = 0;
  const SharedSegment* table = SharedSegmentTable(&count);
  for (size_t i = 0; i < count; ++i) {
    const int id = shmget(table[i].key, 0, 0);
    ASSERT_GE(id, 0);
    table[i].set(shmat(id, nullptr, 0));
  }
}

TEST(WebStandIn, DISABLED_PrintStringOneName) {
  AttachBootedStore();
  const uint16_t key[3] = {1, 0, 0};
  const uint16_t row = EntityFind(ptrVtlBatStringIndex, key);
  ASSERT_LT(row, kMaxStrings);
  std::printf("string 1 name '%s'\n", ptrVtlBatStringObjects[row].vtlBatStringName);
}

// The bus programs are not part of this boot: their markers are set for
// them, so that gn5main counts the store complete and saves the strings.
TEST(WebStandIn, DISABLED_MarkBusProgramsInitialized) {
  AttachBootedStore();
  ptrCommonVolatileMemory->usStringsInitialized = kStringsInitialized;
  ptrCommonVolatileMemory->usRemInitialized = kRemInitialized;
  ptrCommonVolatileMemory->usQuorvelInitialized = kQuorvelInitialized;
  std::printf("bus programs marked\n");
}

// ------------------------------------------------------- gn5web on its own

class WebProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs private namespaces";
    root_ = folder_.MakeDeviceRoot("gn5websys", {"/var/log", "/home/admin/conf", "/home/admin/bin", "/home/admin/data"});
    ASSERT_FALSE(root_.empty());
    CreateAllSharedMemory();
    InitLogQueues("webtest");
    ASSERT_NE(CreateEntity(1, "Controller"), kNoRow);
    ASSERT_NE(CreateBatteryString(1, 4, 2), kNoRow);
    attached_ = true;
    // The controller's eth0, and a second host behind it in a namespace of its own.
    ASSERT_EQ(system("ip link add eth0 type veth peer name peer0 && ip addr add 10.99.0.1/24 dev eth0 && "
                     "ip link set eth0 up"),
              0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    other_ = fork();
    if (other_ == 0) {
      if (unshare(CLONE_NEWNET) != 0) _exit(1);
      [[maybe_unused]] ssize_t n = write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const std::string pid = std::to_string(other_);
    ASSERT_EQ(system(("ip link set peer0 netns " + pid + " && nsenter -t " + pid +
                      " -n sh -c 'ip link set lo up && ip addr add 10.99.0.2/24 dev peer0 && ip link set peer0 up'")
                         .c_str()),
              0);
  }

  void TearDown() override {
    if (web_.Pid() > 0) {
      ptrCommonVolatileMemory->gn5WebShutdownRequest = kShutdownRequest;
      if (!web_.Ended(10)) {
        web_.Kill();
        ADD_FAILURE() << "gn5web did not stop";
      } else {
        EXPECT_EQ(web_.Status(), 1);
        EXPECT_NE(Console().find("gn5web.main() END  Normal shutdown"), std::string::npos);
      }
    }
    if (other_ > 0) {
      kill(other_, SIGKILL);
      waitpid(other_, nullptr, 0);
    }
    if (HasFailure()) std::printf("---- gn5web console\n%s", Console().c_str());
    if (attached_) DetachAllSharedMemory(1);
    folder_.Remove();
  }

  // gn5web as `program`, its output appended to gn5web.console.
  void Launch(ChildProcess& program) {
    program.Start({kBinary + "/gn5web"}, root_ + "/gn5web.console", {}, SIGTERM, true);
  }

  void Start() {
    Launch(web_);
    ASSERT_TRUE(Eventually([] { return ptrCommonVolatileMemory->webTaskInitComplete == kTaskInitComplete; }, 10))
        << Console();
  }

  std::string Console() const { return ReadFile(root_ + "/gn5web.console"); }

  // The client from the controller's namespace, or from the second host.
  std::string Client(const std::string& arguments, bool fromOtherHost, int* status) const {
    const std::string prefix = fromOtherHost ? "nsenter -t " + std::to_string(other_) + " -n " : "";
    return CommandOutput(prefix + kClient + " " + arguments + " 2>&1", status);
  }

  std::vector<std::string> DebugLines() const {
    std::vector<std::string> lines;
    const int queue = msgget(kDebugQueueKey, 0);
    EventMsg message{};
    while (queue >= 0 && ReceiveLogMessage(queue, &message) >= 0) lines.emplace_back(message.msgText);
    return lines;
  }

  TemporaryRoot folder_;
  std::string root_;
  bool attached_ = false;
  ChildProcess web_;
  pid_t other_ = 0;
};

TEST_F(WebProgramTest, TheControllerItselfIsAnsweredAndRenamesAString) {
  Start();
  int status = -1;
  std::string out = Client("--object 6 --op 7 --target 1 --text 'Main Bus'", false, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("length 500 "), std::string::npos) << out;
  EXPECT_NE(out.find("handled 100"), std::string::npos) << out;
  const uint16_t key[3] = {1, 0, 0};
  EXPECT_STREQ(ptrVtlBatStringObjects[EntityFind(ptrVtlBatStringIndex, key)].vtlBatStringName, "Main Bus");
  // From the controller's own address, as the module's web server sends.
  out = Client("--host 10.99.0.1 --source 10.99.0.1 --read-target 0x1234 --read-item 5", false, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("target 4660 item 5"), std::string::npos) << out;
  out = Client("--host ::1 --object 0", false, &status);
  EXPECT_EQ(status, 0) << out;
}

TEST_F(WebProgramTest, AWebSocketClientReadsAJarOnTheLoopbackPort) {
  const uint16_t key[3] = {1, 2, 0};
  VtlBatJarDefinations& jar = ptrVtlBatBatteryObjects[EntityFind(ptrVtlBatBatteryIndex, key)];
  auto* bytes = reinterpret_cast<uint8_t*>(&jar);
  for (size_t i = 0; i < sizeof jar; ++i) bytes[i] = static_cast<uint8_t>(i * 5 + 3);
  Start();
  std::string hex;
  for (size_t i = 0; i < sizeof jar; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    hex += two;
  }
  int status = -1;
  std::string out;
  // The service starts beside the UDP loop: give it a moment to listen.
  Eventually([&] {
    out = CommandOutput(std::string("/usr/bin/python3 ") + GN5_SOURCE_DIR + "/tests/system/ws_client.py 8081 1 2 2>&1",
                        &status);
    return status == 0;
  }, 5);
  ASSERT_EQ(status, 0) << out;
  const size_t at = out.find("answer 01f40100");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.substr(at + 7 + 2 * 54, hex.size()), hex);
  EXPECT_NE(out.find("pipelined ok"), std::string::npos) << out;
  EXPECT_NE(out.find("fragmented ok"), std::string::npos) << out;
  EXPECT_NE(out.find("close 1000"), std::string::npos) << out;
}

TEST_F(WebProgramTest, OtherSendersAreDroppedAndCountedUnlessTheSettingAllowsThem) {
  Start();
  DebugLines();
  int status = -1;
  std::string out = Client("--host 10.99.0.1 --timeout 0.5 --object 6 --op 7 --target 1 --text Intruder", true, &status);
  EXPECT_EQ(status, 2) << out;
  const uint16_t key[3] = {1, 0, 0};
  EXPECT_STRNE(ptrVtlBatStringObjects[EntityFind(ptrVtlBatStringIndex, key)].vtlBatStringName, "Intruder");
  ASSERT_TRUE(Eventually(
      [&] {
        for (const std::string& line : DebugLines())
          if (line.find("gn5web,UDP request from ::ffff:10.99.0.2 dropped, 1 dropped so far") == 0) return true;
        return false;
      },
      5));

  std::ofstream(root_ + "/home/admin/conf/gn5web.conf") << "requestSenders any\n";
  out = Client("--host 10.99.0.1 --object 6 --op 7 --target 1 --text Remote", true, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_STREQ(ptrVtlBatStringObjects[EntityFind(ptrVtlBatStringIndex, key)].vtlBatStringName, "Remote");

  std::ofstream(root_ + "/home/admin/conf/gn5web.conf") << "requestSenders local\n";
  out = Client("--host 10.99.0.1 --timeout 0.5", true, &status);
  EXPECT_EQ(status, 2) << out;
}

TEST_F(WebProgramTest, WithoutItsSocketTheProgramEndsWithAFailure) {
  const int holder = socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(30704);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ChildProcess web;
  Launch(web);
  ASSERT_TRUE(web.Ended(10));
  EXPECT_GT(web.Status(), 0);
  EXPECT_LT(web.Status(), 128) << "an exit, not a signal";
  EXPECT_NE(ptrCommonVolatileMemory->webTaskInitComplete, kTaskInitComplete);
  close(holder);
}

TEST_F(WebProgramTest, ASecondInstanceRefusesToStart) {
  Start();
  ChildProcess second;
  Launch(second);
  ASSERT_TRUE(second.Ended(10));
  EXPECT_EQ(second.Status(), 1);
  EXPECT_NE(Console().find("gn5web is already running"), std::string::npos);
}

// ------------------------------------------------- booted by the launcher

class WebBootTest : public LauncherFixture {
 protected:
  WebBootTest() : LauncherFixture("gn5webboot") {}

  std::string Diagnostics() const override { return "---- gn5web console\n" + Console("gn5web"); }

  // gn5main and gn5web on the default plant (a stand-in marks the bus
  // programs' objects known).
  void Start() { Boot({.programs = {"gn5web"}}); }

  std::string StandIn(const std::string& name) const {
    return Exec(kBinary + "/tests/system_tests --gtest_also_run_disabled_tests --gtest_filter=WebStandIn.DISABLED_" +
                name);
  }
  // The jar's high-resolution voltage in the booted controller's store.
  int StoredMillivolts(uint16_t string, uint16_t jar) const {
    const std::string text = controllerstore::InStore(InitPid(), [=] {
      if (!controllerstore::AttachStore()) return std::string();
      const uint16_t key[3] = {string, jar, 0};
      const uint16_t row = EntityFind(ptrVtlBatBatteryIndex, key);
      return row < kMaxJars ? std::to_string(ptrVtlBatBatteryObjects[row].usVtlBatJarVoltageHiRes) : std::string();
    });
    return text.empty() ? -1 : std::atoi(text.c_str());
  }

  bool WebReady(int boot, int seconds) const {
    const std::regex ready("\\[boot " + std::to_string(boot) + " [^\\n]*gn5web pid [0-9]+ running, ready");
    return Eventually([&] { return std::regex_search(Status(), ready); }, seconds);
  }
};

TEST_F(WebBootTest, RenamedStringReachesItsFileAndSurvivesAReboot) {
  Start();
  ASSERT_TRUE(WebReady(1, 180));
  ASSERT_NE(StandIn("MarkBusProgramsInitialized").find("bus programs marked"), std::string::npos);
  const std::string out = Exec(kClient + " --object 6 --op 7 --target 1 --text WebRenamed");
  ASSERT_NE(out.find("handled 100"), std::string::npos) << out;
  setenv("GN5_ROOT", root_.c_str(), 1);
  const std::string file = StringFilePath(1);
  unsetenv("GN5_ROOT");
  EXPECT_TRUE(Eventually([&] { return ReadFile(file).find("WebRenamed") != std::string::npos; }, 30)) << file;
  // The web's own forced reset; the launcher boots the controller again.
  EXPECT_NE(Exec(kClient + " --timeout 5 --object 254 --op 254 --value 0").find("handled 100"), std::string::npos);
  ASSERT_TRUE(WebReady(2, 240));
  const std::string name = StandIn("PrintStringOneName");
  EXPECT_NE(name.find("string 1 name 'WebRenamed'"), std::string::npos) << name;
}

// Hostile WebSocket clients against the booted gn5web: sixteen handshakes
// that never finish hold the pages out for ten seconds at most, and a client
// that stops reading does not keep gn5web from ending at the launcher's stop.
TEST_F(WebBootTest, HostileWebSocketClientsNeitherShutThePagesOutNorHoldTheStop) {
  if (system("/usr/bin/python3 -c 'import websockets' 2>/dev/null") != 0) GTEST_SKIP() << "python3-websockets missing";
  Launch({"--fresh", "--bin", ProgramFolder({"gn5main", "gn5web"}), "--record", kSynthetic});
  ASSERT_TRUE(Ready("gn5web", 180)) << Status();
  const std::string hostile = "/usr/bin/python3 " + std::string(GN5_SOURCE_DIR) + "/tests/system/ws_hostile.py ";
  int status = -1;
  const std::string trickled = Exec(hostile + "trickle 8081 16", &status);
  ASSERT_EQ(status, 0) << trickled;
  std::smatch took;
  ASSERT_TRUE(std::regex_search(trickled, took, std::regex("served after ([0-9.]+) s"))) << trickled;
  std::printf("16 trickling handshakes: a new client served after %s s\n", took[1].str().c_str());
  EXPECT_LT(std::stod(took[1]), 11.0);

  const std::string stuckOut = root_ + "/stuck.out";
  Exec("sh -c '" + hostile + "stuck 8081 >" + stuckOut + " 2>&1 &'");
  ASSERT_TRUE(Eventually([&] { return ReadFile(stuckOut).find("stuck") != std::string::npos; }, 30))
      << ReadFile(stuckOut);
  const auto asked = std::chrono::steady_clock::now();
  kill(launcher_, SIGTERM);
  const std::regex ended("gn5web pid [0-9]+ stopped \\(exit status 1\\)");
  ASSERT_TRUE(Eventually([&] { return std::regex_search(Output(), ended); }, 60)) << Output();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  std::printf("gn5web ended %.1f s after the stop with a client that reads nothing\n", seconds);
  EXPECT_LT(seconds, 10.0);
  EXPECT_NE(Console("gn5web").find("gn5web.main() END  Normal shutdown"), std::string::npos);
  ASSERT_TRUE(Stop(0));
  EXPECT_EQ(Output().find("not all programs stopped by themselves"), std::string::npos) << Output();
}

// The whole path of a reading: the simulator sets a jar's voltage,
// gn5bscom polls it into the store, and headless Chromium asks gn5web for
// the jar over the WebSocket, from inside the controller's namespaces.
TEST_F(WebBootTest, ABrowserReadsTheJarVoltageTheSimulatorSet) {
  if (system("command -v chromium >/dev/null && /usr/bin/python3 -c 'import websockets' 2>/dev/null") != 0)
    GTEST_SKIP() << "chromium or python3-websockets missing";
  Boot({.plant = TestPlant().String(1, 2), .programs = {"gn5bscom", "gn5web"}});
  ASSERT_TRUE(Ready("gn5web", 180)) << Status();
  // Start-up resets every sensor and discovers the port three times.
  ASSERT_TRUE(Ready("gn5bscom", 600)) << Status();
  ASSERT_TRUE(Eventually([&] { return StoredMillivolts(1, 2) > 0; }, 120));

  constexpr int kSet = 12600;
  SimCtl("bus jar 1 2 mv " + std::to_string(kSet));
  // Readings may slew toward a new value: wait until it has stayed put
  // near the value for a few seconds.
  int stored = -1;
  auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(Eventually(
      [&] {
        const int now = StoredMillivolts(1, 2);
        if (now != stored) {
          stored = now;
          since = std::chrono::steady_clock::now();
        }
        return std::abs(now - kSet) <= kSensorStepMv &&
               std::chrono::steady_clock::now() - since >= std::chrono::seconds(3);
      },
      180))
      << "store shows " << stored;

  const std::string folder = kBinary + "/test-output";
  std::filesystem::create_directories(folder);
  const std::string page =
      "file://" + std::string(GN5_SOURCE_DIR) + "/tests/system/ws_page.html?port=8081&target=1&jar=2";
  int status = -1;
  const std::string text = Exec("/usr/bin/python3 " + std::string(GN5_SOURCE_DIR) + "/tests/system/browser_check.py '" +
                                    page + "' answer 'answer ' " + folder + "/ws-launcher-browser.png 60",
                                &status);
  ASSERT_EQ(status, 0) << text;
  // The page shows "answer " and the envelope's bytes in hex; the jar
  // record starts at byte 50 of the 500-byte answer record.
  const size_t at = text.find("answer 01f40100");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string hex = text.substr(at + 7);
  const size_t field = kWsEnvelopeHead + 50 + offsetof(VtlBatJarDefinations, usVtlBatJarVoltageHiRes);
  ASSERT_GE(hex.size(), 2 * (field + 2)) << text;
  const int answered = std::stoi(hex.substr(2 * field, 2), nullptr, 16) |
                       std::stoi(hex.substr(2 * field + 2, 2), nullptr, 16) << 8;
  const int storedAfter = StoredMillivolts(1, 2);
  std::printf("jar 1.2: simulator %d mV, store %d mV, browser's answer %d mV\n", kSet, storedAfter, answered);
  EXPECT_EQ(answered, storedAfter);
  EXPECT_NEAR(answered, kSet, kSensorStepMv);
  EXPECT_TRUE(std::filesystem::exists(folder + "/ws-launcher-browser.png"));
}

}  // namespace

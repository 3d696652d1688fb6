// gn5upload through the launcher: a job posted to gn5web as the pages post
// it starts gn5upload, which loads an image made by srec_cat into a
// simulated jar sensor and into a simulated remote module; each device's
// memory equals srec_cat's image of the same range, and the device comes
// back with its new version. Each fault knob of the simulated bootloaders
// ends the job in its status, the device left where the fault put it. A
// refused file name leaves no file for the next job, which is refused. A
// gn5upload that crashes in the middle of an upload says which device it
// left in its bootloader and what brings its port back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Bootloader.h"
#include "FramedLine.h"
#include "CommonMemory.h"
#include "ControllerStore.h"
#include "EntityTable.h"
#include "HexFixtures.h"
#include "LauncherFixture.h"
#include "ProtectedRange.h"
#include "SharedSegments.h"

namespace {

namespace fs = std::filesystem;

const std::string kClient = std::string("python3 ") + GN5_SOURCE_DIR + "/tests/system/web_client.py --timeout 5";
const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";

// What the store shows of the job and of the two devices.
struct JobView {
  int control = 0, status = 0, fileStatus = 0, record = 0, records = 0, breaks = 0;
  int ready = 0;               // usVoltarisInitComplete
  int jarStatus = 0, jarVersion = 0;
  std::string revision;        // of remote input module 1
  bool found = false;
};

class UploadSystemTest : public LauncherFixture {
 protected:
  UploadSystemTest() : LauncherFixture("gn5uploadsys") {}

  std::string Diagnostics() const override {
    std::string upload = Console("gn5web");
    if (upload.size() > 8000) upload = upload.substr(upload.size() - 8000);
    return "---- gn5web and gn5upload console (end)\n" + upload + "\n---- upload job\n" + ViewText();
  }

  // gn5main, both bus programs and gn5web on `plant`; gn5upload is started
  // by gn5web. With `log` gn5log too, writing to a flash drive. Once the
  // store is complete, and jar 1.2 polled where the plant has string 1.
  void Start(const TestPlant& plant, bool sensors, bool log = false) {
    std::vector<std::string> programs = {"gn5bscom", "gn5remcom", "gn5web", "gn5upload"};
    std::vector<std::string> arguments;
    if (log) {
      programs.push_back("gn5log");
      arguments = {"--drive", "16384"};
    }
    Boot({.plant = plant, .programs = programs, .arguments = arguments});
    ASSERT_TRUE(Ready("gn5web", 120)) << Status();
    ASSERT_TRUE(Eventually([&] { return View().ready == kVoltarisInitComplete && (!sensors || View().jarVersion > 0); },
                           600))
        << ViewText();
  }

  std::string ViewText() const {
    return controllerstore::InStore(InitPid(), [] {
      if (!controllerstore::AttachStore()) return std::string();
      const CommonVolatileMemory& c = *ptrCommonVolatileMemory;
      const UploadContext& u = c.ulc;
      const uint16_t jarKey[3] = {1, 2, 0};
      const uint16_t j = EntityFind(ptrVtlBatBatteryIndex, jarKey);
      const uint16_t moduleKey[3] = {111, 0, 0};
      const uint16_t m = EntityFind(ptrEntPhysicalTableIndex, moduleKey);
      char text[256];
      std::snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d %d rev:%s", static_cast<int>(u.eControl),
                    static_cast<int>(u.eStatus), static_cast<int>(u.eFileStatus), u.usUploadRecordNumber,
                    u.usTotalUploadRecords, static_cast<uint8_t>(u.cBreakAttempts), c.usVoltarisInitComplete,
                    j < kMaxJars ? ptrVtlBatBatteryObjects[j].usVtlBatJarSensorStatus : -1,
                    j < kMaxJars ? ptrVtlBatBatteryObjects[j].usVtlBatJarSensorVersion : -1,
                    m < kMaxEntities ? ptrEntityPhyObjects[m].entPhysicalFirmwareRev : "-");
      return std::string(text);
    });
  }
  JobView View() const {
    const std::string text = ViewText();
    JobView v;
    char revision[40] = "";
    v.found = std::sscanf(text.c_str(), "%d %d %d %d %d %d %d %d %d rev:%39s", &v.control, &v.status, &v.fileStatus,
                          &v.record, &v.records, &v.breaks, &v.ready, &v.jarStatus, &v.jarVersion, revision) >= 9;
    v.revision = revision;
    return v;
  }

  // A firmware file made by srec_cat in the device's firmware folder; the
  // image srec_cat gives of the program range goes to `expected`.
  void MakeFirmware(const std::string& name, size_t programLength, uint32_t seed, std::vector<uint8_t>& expected) {
    const std::string work = root_ + "/tmp/" + name + ".d";
    fs::create_directories(work);
    ASSERT_FALSE(SrecCatFirmware(work, programLength, seed, 16, expected).empty());
    fs::copy_file(work + "/firmware.hex", root_ + "/home/admin/firmware/" + name, fs::copy_options::overwrite_existing);
  }

  // The pages' requests: the file, then the job (object 120, operation 8).
  void Post(const std::string& file, const std::string& job) {
    ASSERT_NE(Exec(kClient + " --object 121 --op 7 --text " + file).find("handled 100"), std::string::npos);
    ASSERT_NE(Exec(kClient + " --object 120 --op 8 " + job).find("handled 100"), std::string::npos);
  }
  static std::string SensorJob(int string, int jar) {
    return "--value 2 --value2 3 --target " + std::to_string(string) + " --jar " + std::to_string(jar);
  }
  static std::string ModuleJob(int type, int port, int address) {
    return "--value 2 --value2 5 --value3 " + std::to_string(type) + " --parameter " + std::to_string(port) +
           " --parameter2 " + std::to_string(address);
  }

  // The job's end: control idle and a final status.
  JobView Finished(int seconds) {
    JobView v;
    Eventually(
        [&] {
          v = View();
          return v.control == 1 && v.status != 1 && v.status != 2 && v.status != 5 && v.status != 6 && v.status != 7 && v.status != 8 &&
                 v.status != 3;
        },
        seconds);
    return v;
  }

  // The device's memory image [from, to) as the simulator shows it.
  std::vector<uint8_t> DeviceImage(const std::string& device, uint32_t from, uint32_t to) {
    char range[40];
    std::snprintf(range, sizeof range, " image 0x%X 0x%X", from, to);
    uint32_t start = 0;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(gn5sim::ParseImageText(SimCtl(device + range), &start, &bytes)) << SimCtl(device + range);
    EXPECT_EQ(start, from);
    return bytes;
  }
  // How often the device's bootloader was entered and what it took.
  std::string BootCounts(const std::string& device) {
    std::smatch match;
    const std::string text = SimCtl(device + " boot");
    return std::regex_search(text, match, std::regex("entries [0-9]+ handshakes [0-9]+ taken [0-9]+")) ? match[0].str()
                                                                                                       : text;
  }
  // How many frames the module answered.
  int Answered(const std::string& module) {
    std::smatch match;
    const std::string text = SimCtl("rbus");
    return std::regex_search(text, match, std::regex("(^|\n)" + module + " port .* answered ([0-9]+)"))
               ? std::stoi(match[2].str())
               : -1;
  }
  // The error log gn5log writes on the flash drive.
  std::string ErrorLog() const {
    return Exec("sh -c 'cat " + root_ + "/ltrx_user/sda1/MA*/errors.csv 2>/dev/null'");
  }
  std::string BootState(const std::string& device) {
    std::smatch match;
    const std::string text = SimCtl(device + " boot");
    return std::regex_search(text, match, std::regex("boot ([a-z]+)")) ? match[1].str() : text;
  }

  // The device holds srec_cat's image of the program range past window 0's
  // vector area, window 0 starts with the bootloader's jump, and the
  // closing record carries the file's reset vector.
  void ExpectImage(const std::string& device, const std::vector<uint8_t>& expected) {
    ASSERT_EQ(expected.size(), kProtectedStart);
    const std::vector<uint8_t> image = DeviceImage(device, 0, kProtectedStart + 32);
    ASSERT_EQ(image.size(), kProtectedStart + 32u);
    EXPECT_TRUE(std::equal(expected.begin() + kWindowZeroFileStart, expected.end(),
                           image.begin() + kWindowZeroFileStart))
        << device;
    EXPECT_EQ(gn5sim::FrameText({image.begin(), image.begin() + 4}), "8A 15 80 2E");
    EXPECT_EQ(gn5sim::FrameText({image.begin() + kProtectedStart + 24, image.end()}), "8A 01 00 30 8A 00 E4 2F");
  }
};

TEST_F(UploadSystemTest, AJarSensorTakesAnImageAndComesBackWithItsNewVersion) {
  Start(TestPlant().String(1, 4), true);
  std::vector<uint8_t> expected;
  MakeFirmware("sensor.hex", 2000, 7, expected);
  SimCtl("bus jar 1 2 newfw 4");
  Post("sensor.hex", SensorJob(1, 2));
  const JobView done = Finished(300);
  EXPECT_EQ(done.status, 10) << ViewText();
  EXPECT_EQ(done.fileStatus, 7);
  EXPECT_EQ(done.records, 2 + (0x18 + 2000 + 31) / 32);
  ExpectImage("bus jar 1 2", expected);
  EXPECT_EQ(BootState("bus jar 1 2"), "application");
  // Rediscovered and polled: firmware 4 in the jar's version, the jar normal.
  EXPECT_TRUE(Eventually([&] { return View().jarVersion == 4 * 16 && View().jarStatus == 1; }, 300)) << ViewText();

  // A sensor that refuses every record: the job fails on the first one.
  SimCtl("bus jar 1 3 boot-refuse 50");
  Post("sensor.hex", SensorJob(1, 3));
  EXPECT_EQ(Finished(120).status, 105) << ViewText();
  EXPECT_NE(BootState("bus jar 1 3"), "application");

  // A sensor whose bootloader never answers: ten reset cycles, then 104;
  // it took no record and goes back to the application it holds.
  SimCtl("bus jar 1 4 boot-silent");
  Post("sensor.hex", SensorJob(1, 4));
  EXPECT_EQ(Finished(240).status, 104) << ViewText();
  const std::string silent = SimCtl("bus jar 1 4 boot");
  EXPECT_NE(silent.find("application whole"), std::string::npos) << silent;
  EXPECT_NE(silent.find(" taken 0 "), std::string::npos) << silent;
}

TEST_F(UploadSystemTest, ARemoteModuleTakesAnImageAndShowsItsNewRevision) {
  Start(TestPlant().Module("rim", 1).Module("rom", 1).Module("fcs", 1).Module("ugm", 1), false, true);
  std::vector<uint8_t> expected;
  MakeFirmware("module.hex", 3000, 11, expected);
  SimCtl("rbus rim 1 newfw 23");
  Post("module.hex", ModuleJob(1, 1, 1));
  const JobView done = Finished(300);
  EXPECT_EQ(done.status, 10) << ViewText();
  ExpectImage("rbus rim 1", expected);
  EXPECT_EQ(BootState("rbus rim 1"), "application");
  EXPECT_TRUE(Eventually([&] { return View().revision == "2.3"; }, 120)) << ViewText();

  // gn5upload crashes while the module takes its records: the module stays
  // in its bootloader, as the hardware does, and the console and the error
  // log name it and say what restores its port.
  Post("module.hex", ModuleJob(1, 1, 1));
  ASSERT_TRUE(Eventually(
      [&] {
        const JobView v = View();
        return v.status == 8 && v.record >= 3 && BootState("rbus rim 1") == "loading";
      },
      120))
      << ViewText();
  const std::string upload = Exec("pidof gn5upload");
  ASSERT_GT(std::atoi(upload.c_str()), 1) << upload;
  int killed = -1;
  Exec("kill -SEGV " + std::to_string(std::atoi(upload.c_str())), &killed);
  ASSERT_EQ(killed, 0);
  const std::string said =
      "ABNORMAL TERMINATION, R-Bus module address 1 type 1 on port 1 is left in its bootloader: a new upload job for "
      "it restores the port";
  EXPECT_TRUE(Eventually([&] { return Console("gn5web").find("ERROR - Application Failed! " + said + ", gn5upload\n") !=
                                      std::string::npos; },
                         30))
      << Diagnostics();
  EXPECT_NE(Console("gn5web").find("gn5upload.main() END  ABNORMAL TERMINATION"), std::string::npos);
  EXPECT_TRUE(Eventually([&] { return ErrorLog().find("ERROR - Application Failed! " + said) != std::string::npos; }, 60))
      << ErrorLog();
  EXPECT_EQ(BootState("rbus rim 1"), "loading");
  // As it says: a new job for the module loads it, and the port's other
  // modules answer again.
  const int romAnswered = Answered("rom1");
  Post("module.hex", ModuleJob(1, 1, 1));
  EXPECT_EQ(Finished(300).status, 10) << ViewText();
  EXPECT_EQ(BootState("rbus rim 1"), "application");
  EXPECT_TRUE(Eventually([&] { return Answered("rom1") > romAnswered; }, 120)) << SimCtl("rbus");
  EXPECT_TRUE(Eventually([&] { return View().revision == "2.3"; }, 120)) << ViewText();

  // A refusing module, one that answers too late, one that misses the break.
  SimCtl("rbus rom 1 boot-refuse 50");
  Post("module.hex", ModuleJob(2, 1, 1));
  EXPECT_EQ(Finished(120).status, 105) << ViewText();
  EXPECT_NE(BootState("rbus rom 1"), "application");

  SimCtl("rbus ugm 1 boot-late 300");
  Post("module.hex", ModuleJob(4, 1, 1));
  EXPECT_EQ(Finished(240).status, 104) << ViewText();
  EXPECT_NE(BootState("rbus ugm 1"), "application");

  SimCtl("rbus fcs 1 nobreak");
  Post("module.hex", ModuleJob(3, 1, 1));
  EXPECT_EQ(Finished(240).status, 104) << ViewText();
  EXPECT_EQ(BootState("rbus fcs 1"), "application") << "the break was not seen: never in its bootloader";

  // The pages name a file that is refused, then post a job: the job is
  // refused too, and the module that took the last good file is not reset.
  const std::string before = BootCounts("rbus rim 1");
  const JobView last = View();
  EXPECT_EQ(Exec(kClient + " --object 121 --op 7 --text ../module.hex").find("handled 100"), std::string::npos);
  EXPECT_EQ(Exec(kClient + " --object 120 --op 8 " + ModuleJob(1, 1, 1)).find("handled 100"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::seconds(6));  // three looks of gn5upload at the job
  const JobView after = View();
  EXPECT_EQ(after.control, 1) << ViewText();
  EXPECT_EQ(after.status, last.status) << ViewText();
  EXPECT_EQ(after.breaks, last.breaks) << ViewText();
  EXPECT_EQ(BootCounts("rbus rim 1"), before);
  EXPECT_EQ(BootState("rbus rim 1"), "application");
  EXPECT_EQ(View().revision, "2.3") << "no reset cleared the module's revision";
}

}  // namespace

// Upload requests: the job record, the guards on what the job names, and the
// start of the upload program (a stand-in here) without our descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Console.h"
#include "UploadStart.h"
#include "WebServer.h"
#include "WebTestSupport.h"

namespace {

namespace wa = web_answer;
namespace fs = std::filesystem;

// Sends upload requests through SetData and checks three results together: the answer byte
// kHandled, the job record ulc in shared memory, and the counter uiUploadRunning. A nonzero
// counter stands for a running upload program, so the guard tests set it first, while the start
// tests leave it at zero and put a shell script at UploadProgramPath(). That script reports what
// it inherited through a file under root_, which the test polls. Console text and requested pauses
// are captured, so no test really waits for the web code.
class Upload : public WebStoreTest {
 protected:
  void SetUp() override {
    WebStoreTest::SetUp();
    previous_ = SetConsole(&console_);
  }
  // The console goes back before console_ is destroyed with the fixture; otherwise the global
  // pointer would outlive its object.
  void TearDown() override {
    SetConsole(previous_);
    WebStoreTest::TearDown();
  }
  // The stand-in lists the link targets of its own descriptors.
  void InstallStandIn() {
    const std::string out = root_.path() + "/standin.fds";
    std::ofstream script(UploadProgramPath());
    // $$ is the shell's own process number, so ls lists the descriptors of the started program and
    // not those of ls. The list is written to a .part file and renamed when complete, so a reader
    // that waits for the final name never sees half a list.
    script << "#!/bin/sh\n"
           << "/bin/ls -l /proc/$$/fd > " << out << ".part\n"
           << "/bin/mv " << out << ".part " << out << "\n";
    // Closed before any start: the text must be flushed, and Linux refuses to execute a file that
    // is still open for writing.
    script.close();
    chmod(UploadProgramPath().c_str(), 0755);
  }
  std::string StandInOutput() {
    const std::string path = root_.path() + "/standin.fds";
    // Waits at most 500 times 10 ms, about 5 s. If the file never appears, the stream fails to
    // open and the result is an empty string, which the caller has to test for.
    for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  UploadContext& Job() { return ptrCommonVolatileMemory->ulc; }

  TempRoot root_{"/home/admin/bin", "/var/log"};
  ScriptedConsole console_{""};
  Console* previous_ = nullptr;
};

TEST_F(Upload, JobRequestFillsTheRecordWhileTheProgramRuns) {
  // Any nonzero count means a program is there already. The value 5 shows that the request neither
  // starts another one nor changes the count.
  ptrCommonVolatileMemory->uiUploadRunning = 5;
  Job().eFileStatus = eUploadFileStatus::ulfs_gotName;  // the file was named
  // The fields land as follows: value 2 is the control, value2 5 the target, parameter 2 the port,
  // parameter2 7 the address, target 2 the string and jar 4 the sensor. Of value3 only the low
  // byte is kept, so 0x103 gives device type 3.
  const std::vector<uint8_t> a = Send(
      {.object = 120, .op = 8, .target = 2, .jar = 4, .value = 2, .value2 = 5, .value3 = 0x103, .parameter = 2, .parameter2 = 7});
  EXPECT_EQ(a[wa::kHandled], 100);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_upload);
  EXPECT_EQ(Job().eTarget, eUploadTarget::ult_rBus);
  EXPECT_EQ(Job().ePort, eUploadPort::ulpt_B);
  EXPECT_EQ(Job().cTargetAddress, 7);
  EXPECT_EQ(Job().cTargetDeviceType, 3);
  EXPECT_EQ(Job().usString, 2);
  EXPECT_EQ(Job().usSensor, 4);
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_waiting);
  EXPECT_EQ(ptrCommonVolatileMemory->exitAllLoops, kExitAllLoopsUpload);
  EXPECT_EQ(ptrCommonVolatileMemory->uiUploadRunning, 5u);
  EXPECT_NE(console_.output.find("StartUploadProcess() gn5upload running"), std::string::npos);
  EXPECT_TRUE(Pauses().empty());
}

TEST_F(Upload, FileNameWithOperationZeroOnlyWaitsASecond) {
  // A different name is put in first, so that a write by the request would show.
  std::strcpy(Job().cFileName, "old.hex");
  const std::vector<uint8_t> a = Send({.object = 121, .op = 0, .text = "new.hex"});
  EXPECT_EQ(Pauses(), std::vector<uint32_t>{1000});
  EXPECT_STREQ(Job().cFileName, "old.hex");
  // Starts at 3 because answer bytes 0 to 2 repeat the string and jar numbers of the request.
  for (size_t i = 3; i <= wa::kHandled; ++i) EXPECT_EQ(a[i], 0) << i;
}

TEST_F(Upload, JobWithOperationZeroWritesAndStartsNothing) {
  // With operation 8 these values would ask for an upload; operation 0 must leave the job status
  // alone.
  const std::vector<uint8_t> a = Send({.object = 120, .op = 0, .value = 2, .value2 = 3});
  EXPECT_EQ(ptrCommonVolatileMemory->uiUploadRunning, 0u);
  EXPECT_NE(Job().eStatus, eUploadStatus::ulst_waiting);
  for (size_t i = 3; i <= wa::kHandled; ++i) EXPECT_EQ(a[i], 0) << i;
}

TEST_F(Upload, RefusesWhatTheUploadProgramDoesNotKnow) {
  ptrCommonVolatileMemory->uiUploadRunning = 1;
  struct Case {
    const char* name;
    Req request;
  } cases[] = {
      {"parent folder", {.object = 121, .op = 7, .text = "../etc/passwd"}},
      {"two dots", {.object = 121, .op = 7, .text = "a..hex"}},
      {"folder", {.object = 121, .op = 7, .text = "fw/a.hex"}},
      {"empty name", {.object = 121, .op = 7, .text = ""}},
      {"shell text", {.object = 121, .op = 7, .text = "a.hex;reboot"}},
      {"port 3", {.object = 116, .op = 8, .value = 3}},
      {"target 4", {.object = 122, .op = 8, .value = 4}},
      {"address mode 0", {.object = 119, .op = 8, .value = 0}},
      {"control 4", {.object = 120, .op = 8, .value = 4, .value2 = 3}},
      {"job target 1", {.object = 120, .op = 8, .value = 2, .value2 = 1}},
      {"R-Bus job on port 0", {.object = 120, .op = 8, .value = 2, .value2 = 5, .parameter = 0}},
  };
  // One snapshot serves all cases: since each refusal must leave the record byte for byte as it
  // was, a change made by one case would also fail the later ones. The name is still empty here,
  // so the clearing of a refused name makes no difference.
  const UploadContext before = Job();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.request)[wa::kHandled], 0);
    EXPECT_EQ(std::memcmp(&before, &Job(), sizeof before), 0);
  }
  // The counterpart to the refusals: letters, digits, underscore, hyphen and a single dot are
  // accepted.
  EXPECT_EQ(Send({.object = 121, .op = 7, .text = "RIM_v2-1.hex"})[wa::kHandled], 100);
  EXPECT_STREQ(Job().cFileName, "RIM_v2-1.hex");
  EXPECT_EQ(Job().eFileStatus, eUploadFileStatus::ulfs_gotName);
}

// A refused name leaves no name behind, and an upload job is taken only for
// a name accepted since the last job: the device never gets an old file.
TEST_F(Upload, AnUploadNeedsANameAcceptedSinceTheLastJob) {
  ptrCommonVolatileMemory->uiUploadRunning = 1;
  const Req upload = {.object = 120, .op = 8, .target = 1, .jar = 3, .value = 2, .value2 = 3};
  ASSERT_EQ(Send({.object = 121, .op = 7, .text = "old.hex"})[wa::kHandled], 100);
  ASSERT_EQ(Send(upload)[wa::kHandled], 100);
  // The job ran and ended; the pages name another file, which is refused.
  Job().eControl = eUploadControl::ulc_idle;
  // The test plays the upload program's part here. With the file status moved on from
  // ulfs_gotName, the next upload request has no fresh name to rely on.
  Job().eStatus = eUploadStatus::ulst_uploadDone;
  Job().eFileStatus = eUploadFileStatus::ulfs_fileOk;
  EXPECT_EQ(Send({.object = 121, .op = 7, .text = "../new.hex"})[wa::kHandled], 0);
  EXPECT_STREQ(Job().cFileName, "");
  EXPECT_EQ(Send(upload)[wa::kHandled], 0);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);
  // The refused request must not put the job back to waiting, so the result of the finished job
  // stays readable.
  EXPECT_EQ(Job().eStatus, eUploadStatus::ulst_uploadDone);

  // A name accepted and then a refused one: the accepted one is gone too.
  ASSERT_EQ(Send({.object = 121, .op = 7, .text = "good.hex"})[wa::kHandled], 100);
  EXPECT_EQ(Send({.object = 121, .op = 7, .text = "bad name.hex"})[wa::kHandled], 0);
  EXPECT_STREQ(Job().cFileName, "");
  EXPECT_NE(Job().eFileStatus, eUploadFileStatus::ulfs_gotName);
  EXPECT_EQ(Send(upload)[wa::kHandled], 0);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_idle);

  // A reset needs no file; an upload goes again once a name is accepted.
  EXPECT_EQ(Send({.object = 120, .op = 8, .target = 1, .jar = 3, .value = 3, .value2 = 3})[wa::kHandled], 100);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_reset);
  Job().eControl = eUploadControl::ulc_idle;
  ASSERT_EQ(Send({.object = 121, .op = 7, .text = "good.hex"})[wa::kHandled], 100);
  EXPECT_EQ(Send(upload)[wa::kHandled], 100);
  EXPECT_EQ(Job().eControl, eUploadControl::ulc_upload);
  EXPECT_STREQ(Job().cFileName, "good.hex");
}

TEST_F(Upload, StartedProgramHoldsNoDescriptorOfOurs) {
  InstallStandIn();
  const int web = OpenWebSocket(kWebPort);
  ASSERT_GE(web, 0);
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0);  // no close-on-exec, as a careless library might leave one
  // Object 117 with operation 41 starts the program when none is counted as running. Its value, 9,
  // becomes the target address checked further down.
  EXPECT_EQ(Send({.object = 117, .op = 41, .value = 9})[wa::kHandled], 100);
  EXPECT_EQ(ptrCommonVolatileMemory->uiUploadRunning, 1u);
  EXPECT_EQ(Pauses(), std::vector<uint32_t>{10});
  const std::string fds = StandInOutput();
  // The checks for absent descriptors would all pass on an empty list, so the list must be shown
  // to exist first.
  ASSERT_FALSE(fds.empty());
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  // Linux shows a pipe in /proc as pipe:[inode]. Both ends share one inode, so looking at leaky[0]
  // covers leaky[1] as well.
  struct stat pipeInfo {};
  ASSERT_EQ(fstat(leaky[0], &pipeInfo), 0);
  EXPECT_EQ(fds.find("pipe:[" + std::to_string(pipeInfo.st_ino) + "]"), std::string::npos) << fds;
  // Beyond the standard three, only the shell's script and its saved copies
  // of the standard three may be open.
  std::istringstream lines(fds);
  std::vector<std::string> standard, others;
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // Takes the number between the last space before the arrow and the arrow itself. In "... 10 ->
    // /dev/null" the search starts at the 0 of 10 and steps back to the space, and stoi then stops
    // at the next space. Lines without an arrow, such as the total, were skipped above.
    const int fd = std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1));
    (fd <= 2 ? standard : others).push_back(line.substr(arrow + 4));
  }
  standard.push_back(UploadProgramPath());
  // Targets are compared and not numbers, because the shell picks the numbers of its saved copies
  // itself.
  for (const std::string& target : others)
    EXPECT_NE(std::find(standard.begin(), standard.end(), target), standard.end()) << target << "\n" << fds;
  EXPECT_EQ(ptrCommonVolatileMemory->ulc.cTargetAddress, 9);
  close(leaky[0]);
  close(leaky[1]);
  close(web);
  ReapUploadPrograms();
}

TEST_F(Upload, StartedProgramFindsTheSameControllerAndNothingElse) {
  const std::string out = root_.path() + "/standin.env";
  std::ofstream script(UploadProgramPath());
  script << "#!/bin/sh\n/usr/bin/env > " << out << ".part\n/bin/mv " << out << ".part " << out << "\n";
  script.close();
  chmod(UploadProgramPath().c_str(), 0755);
  // Both variables must be set before the request, as the program receives its environment at the
  // start. They are removed right after it so that later tests do not inherit them.
  setenv("GN5_SIM_SOCKET", "/tmp/board.sock", 1);
  setenv("GN5_UNRELATED", "1", 1);
  EXPECT_EQ(Send({.object = 117, .op = 41, .value = 9})[wa::kHandled], 100);
  unsetenv("GN5_SIM_SOCKET");
  unsetenv("GN5_UNRELATED");
  for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream file(out);
  std::string env(std::istreambuf_iterator<char>(file), {});
  // The closing line break pins the whole value; a longer path beginning with the same text would
  // not match.
  EXPECT_NE(env.find("GN5_ROOT=" + root_.path() + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("GN5_SIM_SOCKET=/tmp/board.sock\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("GN5_UNRELATED"), std::string::npos) << env;
  // HOME is a usual variable that nobody passes on here, so its absence shows that the environment
  // is built from chosen entries and not copied.
  EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
  ReapUploadPrograms();
}

// The root has the bin folder but no program in it. The request is still answered as handled, yet
// the counter stays at 0 and the 10 ms pause of a successful start is not taken.
TEST_F(Upload, MissingProgramIsReportedAndNotCountedAsRunning) {
  EXPECT_EQ(Send({.object = 117, .op = 41, .value = 9})[wa::kHandled], 100);
  EXPECT_EQ(ptrCommonVolatileMemory->uiUploadRunning, 0u);
  EXPECT_TRUE(Pauses().empty());
  EXPECT_EQ(ptrCommonVolatileMemory->ulc.cTargetAddress, 9) << "the job fields wait for a later start";
}

}  // namespace

// The outstation's initialisation, restarts and supervision pass.
#include <sys/stat.h>

#include <fstream>

#include "CommonMemory.h"
#include "Dnp3EventQueue.h"
#include "Dnp3MapFile.h"
#include "Dnp3TestSupport.h"
#include "FlashBackup.h"
#include "UpdateCounter.h"

namespace {

// Each test works in a folder of its own under /tmp, announced through GN5_ROOT, so the settings
// and map files one test writes cannot reach the next.
class OutstationTest : public Dnp3Test {
 protected:
  void SetUp() override {
    Dnp3Test::SetUp();
    // A skip inside the base SetUp() returns only from that function. Stopping here leaves root_
    // empty, which TearDown() takes as nothing to delete.
    if (IsSkipped()) return;
    char pattern[] = "/tmp/gn5-outstation-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("GN5_ROOT", root_.c_str(), 1);
    // mkdir() makes one level at a time, so the parent has to come first.
    for (const char* d : {"/home", "/home/admin"}) mkdir((root_ + d).c_str(), 0777);
  }
  void TearDown() override {
    if (!root_.empty()) std::system(("rm -rf " + root_).c_str());
    unsetenv("GN5_ROOT");
    Dnp3Test::TearDown();
  }
  std::string SettingsFile() const { return root_ + kDnp3Directory + "/" + kDnp3SettingsFileName; }
  std::string root_;
};

TEST_F(OutstationTest, TheFirstStartCreatesTheFolderAndTheDefaultSettingsFile) {
  DetachAllSharedMemory(1);  // a controller just booted
  CreateAllSharedMemory();
  DNP3systemInit(1);
  struct stat file {};
  ASSERT_EQ(stat(SettingsFile().c_str(), &file), 0);
  EXPECT_EQ(file.st_size, static_cast<off_t>(kDnp3SettingsFileLength));
  EXPECT_EQ(ptrDNP3SystemObjects->usOutstationUdpPort, 20000);
  EXPECT_EQ(ptrDNP3EventQueue1->iInitialized, kDNP3EventQueueMarker);
  EXPECT_EQ(ptrDNP3Classes->iInitialized, kDNP3ClassesMarker);
  EXPECT_EQ(ucTimeSource.load(), kTimeSourceMaster);
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

TEST_F(OutstationTest, ADisabledOutstationStillKeepsItsSettingsFile) {
  DNP3systemInit(1);
  ptrDNP3SystemObjects->usEnabled = kDnp3Disabled;
  // Clearing the marker by hand makes a later set-up of this queue visible: it would no longer
  // read 0.
  ptrDNP3EventQueue2->iInitialized = 0;
  // The raised counter makes the supervision pass write the disabled state to the file, from which
  // the second DNP3systemInit() takes it.
  RaiseUpdateCounter(ptrDNP3SystemObjects->usDnp3UpdateRequired);
  Dnp3SupervisionPass();
  DNP3systemInit(0);
  EXPECT_EQ(ptrDNP3SystemObjects->usEnabled, kDnp3Disabled);  // read back from the file
  EXPECT_EQ(ptrDNP3EventQueue2->iInitialized, 0);             // nothing else initialised
}

TEST_F(OutstationTest, AColdRestartAsksTheSupervisorForAReboot) {
  DNP3systemInit(1);
  usRestartRequested = kColdRestart;
  EXPECT_EQ(HandleRestart(&context), 1);
  EXPECT_EQ(ptrCommonVolatileMemory->uiControllerResetRequired, kControllerResetRequest);
  EXPECT_EQ(usRestartRequested.load(), kColdRestart);  // pending until the reboot
  // HandleRestart() keeps a cold request pending, so it is withdrawn by hand; the next call would
  // otherwise find it still set.
  usRestartRequested = kNoRestart;
}

TEST_F(OutstationTest, AWarmRestartEmptiesTheEventQueues) {
  DNP3systemInit(1);
  ObjectSpec spec{};
  InitObjectSpec(&spec);
  spec.usString = 1;
  AddEvent(ptrDNP3EventQueue1, &spec, 10, static_cast<AlarmState>(3), 1);
  // Counting one event first proves that the 0 after the restart comes from emptying the queue.
  ASSERT_EQ(CountReadyEvents(ptrDNP3EventQueue1), 1);
  usRestartRequested = kWarmRestart;
  EXPECT_EQ(HandleRestart(&context), 1);
  EXPECT_EQ(CountReadyEvents(ptrDNP3EventQueue1), 0);
  EXPECT_EQ(usRestartRequested.load(), kNoRestart);
  // A value that is no known request is not carried out, hence the result 0, but it is cleared all
  // the same.
  usRestartRequested = 7;
  EXPECT_EQ(HandleRestart(&context), 0);
  EXPECT_EQ(usRestartRequested.load(), kNoRestart);
}

TEST_F(OutstationTest, TheSupervisionPassSavesChangedSettingsAndReloadsTheMap) {
  DNP3systemInit(1);
  ptrDNP3MasterRecords[2].usMasterAddress = 3;
  RaiseUpdateCounter(ptrDNP3MasterRecords[2].usDnp3UpdateRequired);
  // The temporary stream closes at the end of the statement, so the map is complete on disk before
  // the pass reads it. Its 3 comes back as usDNP3ObjectsPerSite.
  std::ofstream(root_ + kDnp3Directory + "/" + kDnp3MapFileName) << "#01\r\n3\r\n0\r\n0\r\n";
  ptrCommonVolatileMemory->cReloadDnp3Map = 1;
  Dnp3SupervisionPass();
  EXPECT_EQ(ptrDNP3MasterRecords[2].usDnp3UpdateRequired, 0);
  EXPECT_EQ(ptrCommonVolatileMemory->cReloadDnp3Map, 0);
  EXPECT_EQ(ptrIndexSpecGroup1->usDNP3ObjectsPerSite, 3);
  // Without this reset the last check would pass on the value set at the top instead of the one in
  // the file.
  ptrDNP3MasterRecords[2].usMasterAddress = 0;
  ASSERT_EQ(ReadDNP3File(), 0);
  EXPECT_EQ(ptrDNP3MasterRecords[2].usMasterAddress, 3);
}

}  // namespace

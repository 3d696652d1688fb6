// The flash drive on a mounted image: absent, badly named files, kept with
// little free space, another file system, read-only, full and pulled.
#include <dirent.h>
#include <sys/msg.h>

#include "HostActions.h"
#include "LogFixture.h"

namespace {

// Counts what is in a folder besides "." and "..". A folder that cannot be opened gives -1, so an
// expected 0 also proves that the folder exists.
int Entries(const std::string& folder) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return -1;
  int entries = 0;
  for (const dirent* entry = readdir(directory); entry != nullptr; entry = readdir(directory))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++entries;
  closedir(directory);
  return entries;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // Moves on by one character and not by the length of the match, so overlapping matches count
  // too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Takes every waiting message off the error queue, so a call also serves to empty it before the
// part under test.
std::vector<std::string> ErrorQueue() {
  std::vector<std::string> lines;
  // Without the create flag a missing queue gives -1; the loop is then skipped and the result is
  // empty.
  const int id = msgget(kErrorQueueKey, 0);
  EventMsg message;
  while (id >= 0 && ReceiveLogMessage(id, &message) >= 0) lines.push_back(message.msgText);
  return lines;
}

class FlashDriveTest : public LogTest {
 protected:
  // One pass of the status update. The tests call it by hand, so each decides exactly when a
  // change to the drive is noticed.
  void Refresh() { UpdateFlashDriveStatus(); }
  std::string DrivePath() { return ptrCommonVolatileMemory->flashDrivePath; }
};

TEST_F(FlashDriveTest, NoDriveIsNotInstalled) {
  Refresh();
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_notInstalled);
  EXPECT_EQ(site().usVtlVRThumbDriveStatus, kSiteDriveRemoved);
  EXPECT_EQ(DrivePath(), "");
  EXPECT_FALSE(PathExists(Local("/ltrx_user/sda1"))) << "the mount path is never made";
}

TEST_F(FlashDriveTest, FoundDriveIsReadyAndBoundOntoTheLogFolder) {
  AttachDrive();
  Refresh();
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_ready);
  EXPECT_EQ(site().usVtlVRThumbDriveStatus, kSiteDriveReady);
  EXPECT_EQ(DrivePath(), "/ltrx_user/sda1");
  EXPECT_TRUE(PathExists(Local("/home/admin/logfiles/MA12AB0C/errors.csv")));
  // At this point only errors.csv exists on the drive.
  EXPECT_EQ(cvm().usGoodLogFiles, 1);
  const std::string journal = ReadFile(HostJournalPath());
  EXPECT_NE(journal.find("umount2, /home/admin/logfiles 0,"), std::string::npos) << journal;
  EXPECT_NE(journal.find("mount, --bind /ltrx_user/sda1 /home/admin/logfiles, 0"), std::string::npos) << journal;
}

TEST_F(FlashDriveTest, AnotherFileSystemIsSkippedForTheNextLetter) {
  // The other file system gets the earlier letter, so the good drive is found only if the search
  // goes on past it.
  AttachForeign('a');
  AttachDrive('b');
  Refresh();
  EXPECT_EQ(DrivePath(), "/ltrx_user/sdb1");
  EXPECT_EQ(Entries(Local("/ltrx_user/sda1")), 0) << "nothing is made on the other file system";
}

TEST_F(FlashDriveTest, TheLastMountPointIsTriedToo) {
  AttachDrive('i');
  Refresh();
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_ready);
  EXPECT_EQ(DrivePath(), "/ltrx_user/sdi1");
}

TEST_F(FlashDriveTest, BadlyNamedFilesPutTheDriveInTroubleAndLinesStillGo) {
  AttachDrive();
  Refresh();
  LoggingSystemInit();
  for (const char* name : {"with space.csv", "tilde~.csv"}) {
    // Each file is removed again before the next is made, so either name has to cause the trouble
    // by itself.
    std::ofstream(Local(std::string(kControllerFolder) + "/" + name)) << "x";
    Refresh();
    EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_trouble) << name;
    EXPECT_EQ(site().usVtlVRThumbDriveStatus, kSiteDriveTrouble) << name;
    unlink(Local(std::string(kControllerFolder) + "/" + name).c_str());
  }
  std::ofstream(Local(std::string(kControllerFolder) + "/bad name")) << "x";
  Refresh();
  EXPECT_EQ(cvm().usBadLogFiles, 1);
  EXPECT_EQ(cvm().usGoodLogFiles, 3) << "errors, events and debug: the badly named file is not a good one";
  // Trouble is only a warning: the line is still taken, unlike on a full drive, where it is
  // refused.
  EXPECT_EQ(HandleDebugLog("test,in trouble"), 0);
  EXPECT_EQ(LogLines("debug.csv").size(), 1u);
  unlink(Local(std::string(kControllerFolder) + "/bad name").c_str());
}

TEST_F(FlashDriveTest, PulledDriveThatHeldABadFileIsNotInstalled) {
  AttachDrive();
  Refresh();
  std::ofstream(Local(std::string(kControllerFolder) + "/bad name")) << "x";
  Refresh();
  ASSERT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_trouble);
  // Set to something other than 0, so the 0 found after the pull must come from the refresh.
  site().usVtlVRFreeThumbDriveSpace = 500;
  PullDrive();
  Refresh();
  EXPECT_EQ(site().usVtlVRFreeThumbDriveSpace, 0) << "no drive, no free space";
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_notInstalled);
  EXPECT_EQ(site().usVtlVRThumbDriveStatus, kSiteDriveRemoved);
  EXPECT_EQ(cvm().usBadLogFiles, 0);
  EXPECT_EQ(cvm().usGoodLogFiles, 0);
}

// gn5main's free-space figure, whatever it is, never costs the drive: no
// line is lost and the drive is not bound again.
TEST_F(FlashDriveTest, ADriveIsKeptWhateverItsFreeSpace) {
  AttachDrive();
  Refresh();
  LoggingSystemInit();
  // Covers both ends of the 16-bit range and the values around 100. Six values give the six lines
  // counted below, while the single bind shows that none of the refreshes mounted the drive anew.
  for (uint16_t space : {50, 0, 1, 99, 100, 65535}) {
    site().usVtlVRFreeThumbDriveSpace = space;
    Refresh();
    EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_ready) << space;
    EXPECT_EQ(DrivePath(), "/ltrx_user/sda1") << space;
    EXPECT_EQ(site().usVtlVRFreeThumbDriveSpace, space) << "the figure stays gn5main's";
    EXPECT_EQ(HandleDebugLog(("test,free " + std::to_string(space)).c_str()), 0) << space;
  }
  EXPECT_EQ(LogLines("debug.csv").size(), 6u);
  EXPECT_EQ(Count(ReadFile(HostJournalPath()), "mount, --bind /ltrx_user/sda1"), 1) << "bound once";
}

TEST_F(FlashDriveTest, ReadOnlyDriveIsRemountedAndTheNextLineGoes) {
  AttachDrive();
  Refresh();
  LoggingSystemInit();
  // Drops what the start-up queued, since the comparison below expects the remount message and
  // nothing else.
  DebugQueue();
  std::string error;
  ASSERT_EQ(gn5sim::MakeFlashDriveReadOnly("/ltrx_user/sda1", &error), 0) << error;
  // The line that runs into the read-only drive is lost, but its failure sets off the remount, so
  // the next line goes through. That is why errors.csv ends with one line and not two.
  EXPECT_EQ(HandleErrorLog("ERROR - lost"), -1);
  EXPECT_EQ(DebugQueue(), std::vector<std::string>{"gn5log,Remount Read Only Flash Drive as Read/Write"});
  EXPECT_NE(ReadFile(HostJournalPath()).find("mount, -o remount,rw /ltrx_user/sda1, 0"), std::string::npos);
  EXPECT_EQ(HandleErrorLog("ERROR - kept"), 0);
  EXPECT_EQ(LogLines("errors.csv").size(), 1u);
}

TEST_F(FlashDriveTest, FullDriveIsMarkedFullAndReportedTenTimesThenOnce) {
  AttachDrive('a', 4096, 8);
  Refresh();
  LoggingSystemInit();
  // Emptied here so that the count of 11 below covers only this test's write failures.
  ErrorQueue();
  const std::string line(900, 'x');
  int written = 0;
  // Forty lines of 900 characters are more than this drive holds. The cap ends the loop if the
  // drive is never marked full, and the assertion then reports it.
  for (int i = 0; i < 40 && cvm().eFlashDriveStatus != DriveStatus::ds_full; ++i)
    if (HandleDebugLog(line.c_str()) == 0) ++written;
  ASSERT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_full) << written << " lines went";
  EXPECT_EQ(site().usVtlVRThumbDriveStatus, kSiteDriveTrouble);
  // A full drive refuses the line without trying to write, so this adds nothing to the failures
  // being counted.
  EXPECT_EQ(HandleDebugLog("test,refused"), kLogNoDrive);
  const std::string text = LogText("debug.csv");
  EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "no part of a line is left";
  // The line that failed partway has been taken back, so the file holds exactly the lines that
  // were answered with 0.
  EXPECT_EQ(Lines(text).size(), static_cast<size_t>(written));
  Refresh();
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_full) << "no room seen: still full";
  // A drive that shows a free block at every refresh but takes no line:
  // each failed line is one more failure of the rule.
  ASSERT_EQ(HostSetFreeSpace(kControllerFolder, 4096, 1, 1), 0);
  // These 15 failures and the one that filled the drive make 16. The queue shows ten of them and
  // then one closing message, so 11 in all, with errors[10] as the last.
  for (int i = 0; i < 15; ++i) {
    Refresh();
    EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_ready);
    EXPECT_EQ(HandleDebugLog(line.c_str()), -1);
  }
  HostSetFreeSpace(kControllerFolder, 0, 0, 0);
  const std::vector<std::string> errors = ErrorQueue();
  ASSERT_EQ(errors.size(), 11u);
  EXPECT_NE(errors[0].find("ERROR - File Write Failed! /MA12AB0C/debug.csv, WriteFile()"), std::string::npos)
      << errors[0];
  EXPECT_NE(errors[10].find("Error logging stopped after 10 failures"), std::string::npos) << errors[10];
  // Only now is there real room, and the next refresh takes the drive from full back to ready
  // without a new attach.
  unlink(Local("/ltrx_user/sda1/filler.bin").c_str());
  Refresh();
  EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_ready);
  EXPECT_EQ(HandleDebugLog("test,room again"), 0);
}

// Runs once for each way a pull can leave the mount point: its folder still there, or gone.
class PulledDriveTest : public FlashDriveTest, public testing::WithParamInterface<bool> {};

TEST_P(PulledDriveTest, NothingIsWrittenOutsideTheDrive) {
  const bool folderRemoved = GetParam();
  // Gives LogStringData a string with jars to log, so that its failure below is due to the missing
  // drive.
  MakeString(1, 4);
  cvm().usStringsInitialized = kStringsInitialized;
  AttachDrive();
  Refresh();
  LoggingSystemInit();
  ASSERT_EQ(HandleDebugLog("test,before"), 0);
  PullDrive('a', folderRemoved);
  // Until the next refresh the status still says ready: every writer tries.
  EXPECT_EQ(HandleDebugLog("test,after"), -1);
  EXPECT_NE(LogStringData(1, TimeText(12, 0, 0).c_str(), 1), 0);
  // Repeated, because a later refresh must neither make the folder again nor take the bare mount
  // point for a drive.
  for (int i = 0; i < 3; ++i) {
    Refresh();
    EXPECT_EQ(cvm().eFlashDriveStatus, DriveStatus::ds_notInstalled);
    EXPECT_EQ(HandleDebugLog("test,later"), kLogNoDrive);
  }
  if (folderRemoved) {
    EXPECT_FALSE(PathExists(Local("/ltrx_user/sda1")));
  } else {
    // Exactly 0: the folder is there and empty, so no writer put a file on the file system beneath
    // the mount.
    EXPECT_EQ(Entries(Local("/ltrx_user/sda1")), 0);
  }
}

// The names show up in the test list in place of 0 and 1; googletest accepts only letters, digits
// and underscores in them.
INSTANTIATE_TEST_SUITE_P(MountPoint, PulledDriveTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("FolderRemoved") : std::string("FolderLeft");
                         });

}  // namespace

/*
 * Checks how the launcher turns an XML record into a network plan, prepares a root folder for the
 * device programs, words its status lines and sets up the SNMP master agent. Each test works in a
 * temporary folder of its own, and the network tests feed the reader altered copies of one
 * synthetic record. The root tests call PrepareRoot repeatedly on the same path, because what
 * matters is what survives from one run to the next. The status tests build program states and
 * store samples by hand, so no program has to run. The last tests look at the files on disk, down
 * to their permission bits.
 */
#include "Launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "CommonMemory.h"
#include "TemporaryRoot.h"
#include "SnmpMaster.h"
#include "XmlConfig.h"

namespace {

namespace fs = std::filesystem;
using gn5launch::NetworkPlan;

// The shared record in the source tree is only read; RecordWith puts its changes into a copy in
// the test's folder.
const std::string kSynthetic = std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr";

class LauncherTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. With an empty dir_ the bodies would
  // build paths such as "/root" and work at the top of the real file system.
  void SetUp() override {
    dir_ = folder_.MakeFolder("gn5launch");
    ASSERT_FALSE(dir_.empty());
  }

  // The synthetic record with one item's value replaced.
  std::string RecordWith(const std::string& item, const std::string& from, const std::string& to) {
    std::ifstream in(kSynthetic);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // The item's name is part of the search text because several items can hold the same value,
    // such as "enable". The line break and the six blanks must match the record's layout exactly,
    // so reindenting the record makes this search fail.
    const std::string old = "<configitem name=\"" + item + "\">\n      <value>" + from + "</value>";
    const size_t at = text.find(old);
    // The ASSERT macros need a function returning void, so a miss is only recorded here. The check
    // below then keeps replace() from being called with npos, which would throw, and the record is
    // written unchanged.
    EXPECT_NE(at, std::string::npos) << item;
    if (at != std::string::npos) {
      text.replace(at, old.size(), "<configitem name=\"" + item + "\">\n      <value>" + to + "</value>");
    }
    // Every call writes the same path, so a record lasts only until the next call within the test.
    const std::string path = dir_ + "/record.xcr";
    std::ofstream(path, std::ios::trunc) << text;
    return path;
  }

  TemporaryRoot folder_;
  std::string dir_;
};

TEST_F(LauncherTest, Eth0GetsTheRecordsStaticAddress) {
  const NetworkPlan plan = gn5launch::ReadNetworkPlan(kSynthetic);
  EXPECT_TRUE(plan.addressed) << plan.note;
  EXPECT_EQ(plan.address, "10.20.30.40");
  EXPECT_EQ(plan.prefix, 8);
  EXPECT_EQ(plan.gateway, "10.0.0.1");
}

TEST_F(LauncherTest, NoAddressWithoutAUsableStaticSetting) {
  struct Case {
    const char* item;
    const char* from;
    const char* to;
    bool addressed;
    const char* gateway;
  };
  const Case kCases[] = {
      {"dhcp", "disable", "Enable", false, ""},
      {"ipv4 state", "enable", "disable", false, ""},
      {"ipv4 state", "enable", "ENABLE", true, "10.0.0.1"},
      {"ip address", "10.20.30.40/8", "192.168.2.200/24", true, "10.0.0.1"},
      {"ip address", "10.20.30.40/8", "10.20.30.40", false, ""},
      {"ip address", "10.20.30.40/8", "10.20.30.40/33", false, ""},
      {"ip address", "10.20.30.40/8", "10.20.30/8", false, ""},
      {"ip address", "10.20.30.40/8", "0.0.0.0/0", false, ""},
      {"ip address", "10.20.30.40/8", "", false, ""},
      {"default gateway", "10.0.0.1", "0.0.0.0", true, ""},
      {"default gateway", "10.0.0.1", "", true, ""},
      {"default gateway", "10.0.0.1", "none", true, ""},
  };
  for (const Case& c : kCases) {
    const NetworkPlan plan = gn5launch::ReadNetworkPlan(RecordWith(c.item, c.from, c.to));
    EXPECT_EQ(plan.addressed, c.addressed) << c.item << " " << c.to;
    EXPECT_EQ(plan.gateway, c.gateway) << c.item << " " << c.to;
    // The note is there exactly when no address is given, so a user always learns why; a dropped
    // gateway alone leaves it empty.
    EXPECT_EQ(plan.note.empty(), c.addressed) << c.item << " " << c.to << ": " << plan.note;
  }
  // The inner element is never closed, so the text is not well-formed XML. An unreadable record
  // must end in a plan without an address and with a note, just like an unusable setting.
  std::ofstream(dir_ + "/broken.xcr") << "<configrecord><configgroup></configrecord>";
  const NetworkPlan broken = gn5launch::ReadNetworkPlan(dir_ + "/broken.xcr");
  EXPECT_FALSE(broken.addressed);
  EXPECT_EQ(broken.note, "the XML record cannot be read");
  EXPECT_FALSE(gn5launch::ReadNetworkPlan(dir_ + "/missing.xcr").addressed);
}

TEST_F(LauncherTest, RootGetsTheDeviceFoldersAndKeepsItsRecord) {
  const std::string root = dir_ + "/root";
  std::string error;
  // The first call makes the root from nothing: dir_ exists, the folder below it does not.
  ASSERT_EQ(gn5launch::PrepareRoot(root, false, kSynthetic, &error), 0) << error;
  for (const char* folder : {"/home/admin/data/backup", "/home/admin/conf/backup", "/ltrx_user/pwxcr", "/var/run"}) {
    EXPECT_TRUE(fs::is_directory(root + folder)) << folder;
  }
  const std::string record = root + kXmlRecordPath;
  ASSERT_TRUE(fs::exists(record));
  EXPECT_EQ(fs::file_size(record), fs::file_size(kSynthetic));

  // Kept between runs: the record and the data files stay, and so does the MAC.
  const std::string mac = gn5launch::RootMac(root);
  EXPECT_TRUE(std::regex_match(mac, std::regex("[0-9a-f]{2}(:[0-9a-f]{2}){5}"))) << mac;
  // The two low bits of the first octet carry the meaning: bit 0 clear is unicast, bit 1 set is
  // locally administered. An octet of 0x5e passes, since 0x5e & 0x03 is 0x02, while 0x5f would be
  // multicast.
  EXPECT_EQ(std::stoi(mac.substr(0, 2), nullptr, 16) & 0x03, 0x02) << "unicast, locally administered";
  // This replacement is 15 bytes long, so the size check after the next run tells a kept record
  // from one copied again.
  std::ofstream(record, std::ios::trunc) << "<configrecord/>";
  std::ofstream(root + "/home/admin/data/misc.dat") << "x";
  ASSERT_EQ(gn5launch::PrepareRoot(root, false, kSynthetic, &error), 0) << error;
  EXPECT_EQ(fs::file_size(record), 15u);
  EXPECT_TRUE(fs::exists(root + "/home/admin/data/misc.dat"));
  EXPECT_EQ(gn5launch::RootMac(root), mac);

  // Fresh: emptied, the record copied again, the module's MAC kept.
  ASSERT_EQ(gn5launch::PrepareRoot(root, true, kSynthetic, &error), 0) << error;
  EXPECT_FALSE(fs::exists(root + "/home/admin/data/misc.dat"));
  EXPECT_EQ(fs::file_size(record), fs::file_size(kSynthetic));
  EXPECT_EQ(gn5launch::RootMac(root), mac);
}

TEST_F(LauncherTest, ProgramsStartedByTheirDevicePathAreLinkedIntoTheRoot) {
  const std::string root = dir_ + "/root";
  const std::string bin = dir_ + "/bin";
  std::string error;
  ASSERT_EQ(gn5launch::PrepareRoot(root, false, kSynthetic, &error), 0) << error;
  EXPECT_TRUE(fs::is_directory(root + "/home/admin/firmware"));
  fs::create_directories(bin);
  ASSERT_EQ(gn5launch::InstallDevicePrograms(root, bin, &error), 0) << error;
  // symlink_status looks at the link itself. A plain exists() follows it and would also answer
  // false for a link whose target is missing, hiding a link that should not be there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/home/admin/bin/gn5upload"))) << "none built: none linked";
  std::ofstream(bin + "/gn5upload") << "#!/bin/sh\n";
  fs::permissions(bin + "/gn5upload", fs::perms::owner_all);
  ASSERT_EQ(gn5launch::InstallDevicePrograms(root, bin, &error), 0) << error;
  // Creating a symlink fails when the name is taken, so a second start works only if the installer
  // copes with the link it left before.
  ASSERT_EQ(gn5launch::InstallDevicePrograms(root, bin, &error), 0) << "again, over its own link: " << error;
  EXPECT_EQ(fs::read_symlink(root + "/home/admin/bin/gn5upload"), fs::path(bin + "/gn5upload"));
}

TEST_F(LauncherTest, OnlyItsOwnRootsAreEmptied) {
  // Made by the test and holding a file, so PrepareRoot has never marked it as its own. Emptying
  // must be refused before anything is deleted, which the surviving file proves.
  const std::string other = dir_ + "/other";
  fs::create_directories(other);
  std::ofstream(other + "/precious") << "keep";
  std::string error;
  EXPECT_EQ(gn5launch::PrepareRoot(other, true, kSynthetic, &error), -1);
  EXPECT_NE(error.find("not made by gn5launch"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(other + "/precious"));

  EXPECT_EQ(gn5launch::PrepareRoot("relative/root", false, kSynthetic, &error), -1);
  // The same path is used again below with a good record. A refusal for a missing record must
  // therefore not leave the folder in a state that the next call rejects.
  EXPECT_EQ(gn5launch::PrepareRoot(dir_ + "/empty", true, dir_ + "/no-such.xcr", &error), -1);
  EXPECT_NE(error.find("no XML record"), std::string::npos) << error;
  EXPECT_EQ(gn5launch::PrepareRoot(dir_ + "/empty", true, kSynthetic, &error), 0) << "an empty folder may be used";
  // An empty record path gets its own hint in the message, separate from that for a named file
  // that does not exist.
  EXPECT_EQ(gn5launch::PrepareRoot(dir_ + "/none", false, "", &error), -1);
  EXPECT_NE(error.find("(none given; --record FILE gives one)"), std::string::npos) << error;
}

// Programs run from a build folder anywhere find the default record beside
// them; a folder outside any source tree without it has none.
TEST_F(LauncherTest, TheDefaultRecordLiesBesideThePrograms) {
  // The build puts the record into its binary folder, so this test depends on that copy being
  // there as well as on the code.
  EXPECT_EQ(gn5launch::DefaultRecord(GN5_BINARY_DIR), std::string(GN5_BINARY_DIR) + "/" + gn5launch::kDefaultRecordName);
  const std::string elsewhere = dir_ + "/bin";
  fs::create_directories(elsewhere);
  // An empty string means no record was found; PrepareRoot answers the same empty string with its
  // "none given" message.
  EXPECT_EQ(gn5launch::DefaultRecord(elsewhere), "");
  fs::copy_file(std::string(GN5_BINARY_DIR) + "/" + gn5launch::kDefaultRecordName,
                elsewhere + "/" + gn5launch::kDefaultRecordName);
  EXPECT_EQ(gn5launch::DefaultRecord(elsewhere), elsewhere + "/" + gn5launch::kDefaultRecordName);
}

TEST_F(LauncherTest, StatusLinesTellReadinessAndHeartbeat) {
  gn5launch::ProgramState state{"gn5main", 42, true, 0, "/r/var/log/gn5main.console"};
  const gn5launch::ProgramSpec* spec = gn5launch::FindProgram("gn5main");
  ASSERT_NE(spec, nullptr);
  // A new sample has no store present, which the first line reports in place of readiness and
  // heartbeat.
  gn5launch::StoreSample sample;
  // The last argument is the seconds since the heartbeat last moved, with -1 for no movement seen
  // yet. So -1 prints the bare count, 0 up to one below kStalledAfterSeconds adds "advancing", and
  // from that limit on, 30 seconds, the line says "stalled for".
  EXPECT_EQ(gn5launch::StatusLine(state, spec, sample, -1),
            "gn5main pid 42 running, no store, console /r/var/log/gn5main.console");
  sample.present = true;
  // Slot 0 of loops and ready belongs to gn5main, the first entry of the program table.
  sample.loops[0] = 17;
  EXPECT_EQ(gn5launch::StatusLine(state, spec, sample, -1),
            "gn5main pid 42 running, not ready (0x00000000), heartbeat 17, console /r/var/log/gn5main.console");
  sample.ready[0] = kMainTaskInitComplete;
  EXPECT_EQ(gn5launch::StatusLine(state, spec, sample, 0),
            "gn5main pid 42 running, ready, heartbeat 17 advancing, console /r/var/log/gn5main.console");
  EXPECT_EQ(gn5launch::StatusLine(state, spec, sample, gn5launch::kStalledAfterSeconds - 1),
            "gn5main pid 42 running, ready, heartbeat 17 advancing, console /r/var/log/gn5main.console")
      << "a pass of gn5main takes about ten seconds";
  EXPECT_EQ(gn5launch::StatusLine(state, spec, sample, gn5launch::kStalledAfterSeconds),
            "gn5main pid 42 running, ready, heartbeat 17 stalled for 30 s, console /r/var/log/gn5main.console");

  const gn5launch::ProgramSpec* bscom = gn5launch::FindProgram("gn5bscom");
  ASSERT_NE(bscom, nullptr);
  gn5launch::ProgramState daemon{"gn5bscom", 43, true, 0, "c"};
  // A program's slot is its position in Programs(). The subtraction works because FindProgram
  // answers a pointer into that same table. Reordering the table therefore moves every program's
  // slot. The marker differs too: kTaskInitComplete here, kMainTaskInitComplete for gn5main.
  sample.ready[bscom - gn5launch::Programs().data()] = kTaskInitComplete;
  EXPECT_EQ(gn5launch::StatusLine(daemon, bscom, sample, -1), "gn5bscom pid 43 running, ready, heartbeat 0, console c")
      << "not advancing before the heartbeat has moved";

  // An ended program shows no marker of the store: they are stale.
  struct Ended {
    int status;
    bool stopRequested;
    // The statuses are raw wait() values: an exit code sits in the second byte, so 1 << 8 is exit
    // status 1, while a bare signal number means killed by that signal. The stopRequested flag
    // picks the wording, so the same 1 << 8 reads "stopped" after a request and "ended unasked"
    // without one. The signal names are the system's own texts, hence "killed by Killed" for
    // SIGKILL.
    const char* shown;
  } const ended[] = {
      {1 << 8, true, "gn5main pid 42 stopped (exit status 1), console /r/var/log/gn5main.console"},
      {SIGTERM, true, "gn5main pid 42 stopped (Terminated), console /r/var/log/gn5main.console"},
      {1 << 8, false, "gn5main pid 42 ended unasked with status 1, console /r/var/log/gn5main.console"},
      {SIGSEGV, false, "gn5main pid 42 crashed, killed by Segmentation fault, console /r/var/log/gn5main.console"},
      {SIGKILL, false, "gn5main pid 42 crashed, killed by Killed, console /r/var/log/gn5main.console"},
  };
  // The sample still says ready with heartbeat 17 from above, so any trace of it in these lines
  // would show. The second check passes no spec: a program that has ended needs none for its line.
  for (const Ended& e : ended) {
    state.running = false;
    state.exitStatus = e.status;
    state.stopRequested = e.stopRequested;
    EXPECT_EQ(gn5launch::StatusLine(state, spec, sample, 0), e.shown);
    EXPECT_EQ(gn5launch::StatusLine(state, nullptr, sample, -1), e.shown);
  }
  EXPECT_EQ(gn5launch::FindProgram("gn5nothing"), nullptr);
}

TEST_F(LauncherTest, TheControllerLineTellsWhetherTheStoreIsComplete) {
  gn5launch::StoreSample sample;
  // The three answers follow the start of a controller: no store, a store whose marker is not yet
  // set, and the marker at its final value. The number is printed in both later cases, so a partly
  // started controller can be told from an absent one.
  EXPECT_EQ(gn5launch::ControllerLine(sample), "controller not ready (no store)");
  sample.present = true;
  EXPECT_EQ(gn5launch::ControllerLine(sample), "controller not ready (usVoltarisInitComplete 0)");
  sample.voltarisInitComplete = kVoltarisInitComplete;
  EXPECT_EQ(gn5launch::ControllerLine(sample), "controller ready (usVoltarisInitComplete 55)");
}

}  // namespace

namespace {

// A bare gn5launch boots nothing in the working folder: it prints its usage.
TEST_F(LauncherTest, NoArgumentsPrintsTheUsageAndBootsNothing) {
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process. It is put back before the first check, so
  // neither a failure nor a later test runs in the temporary folder.
  fs::current_path(dir_);
  char name[] = "gn5launch";
  // The null at the end is part of the argv convention and is not counted in argc, which is 1.
  char* argv[] = {name, nullptr};
  testing::internal::CaptureStderr();
  const int status = gn5launch::LauncherMain(1, argv);
  const std::string printed = testing::internal::GetCapturedStderr();
  fs::current_path(before);
  EXPECT_EQ(status, 2);
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the usage text.
  EXPECT_EQ(printed.rfind("usage: gn5launch run", 0), 0u) << printed;
  EXPECT_FALSE(fs::exists(dir_ + "/gn5root"));
}

// The master agent reads the site's file after the launcher's own, both
// private to their owner, and listens for no SMUX peer.
TEST_F(LauncherTest, TheMasterAgentUsesTheSitesSnmpdConf) {
  // Building the command also writes both configuration files; the checks below read them without
  // any other call.
  const std::vector<std::string> command = SnmpdCommand(dir_);
  // Option and value are separate arguments, so the value is the element after the match. The
  // assertion comes first because files[1] would otherwise read past the end of the vector.
  const auto files = std::find(command.begin(), command.end(), "-c");
  ASSERT_NE(files, command.end());
  const std::string site = dir_ + kSiteSnmpdConf;
  EXPECT_EQ(files[1], dir_ + "/etc/snmp/snmpd.conf," + site);
  const auto modules = std::find(command.begin(), command.end(), "-I");
  ASSERT_NE(modules, command.end());
  // A leading minus in snmpd's -I list switches the named module off and leaves the others on.
  EXPECT_EQ(modules[1], "-smux");
  for (const std::string& file : {dir_ + "/etc/snmp/snmpd.conf", site})
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << file;
  std::ifstream in(site);
  const std::string seeded(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(seeded, kDefaultSiteSnmpdConf);

  // What the console saved stays, and becomes private again.
  std::ofstream(site, std::ios::trunc) << "rwcommunity s3cret 127.0.0.1\ntrapsink 127.0.0.1 s3cret\n";
  // Widened to 0744, so the 0600 found afterwards can only come from WriteSnmpdConfig.
  fs::permissions(site, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  WriteSnmpdConfig(dir_);
  std::ifstream again(site);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "rwcommunity s3cret 127.0.0.1\ntrapsink 127.0.0.1 s3cret\n");
  EXPECT_EQ(fs::status(site).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Private from the moment they exist, not made so after they were written:
// a writer stopped at its first byte (a file size limit of 0 ends it there)
// leaves a new file, and an older copy that others could read, at 0600.
TEST_F(LauncherTest, TheMasterAgentsFilesAreNeverReadableByOthers) {
  const std::string own = dir_ + "/etc/snmp/snmpd.conf";
  const std::string site = dir_ + kSiteSnmpdConf;
  struct Case {
    const char* what;
    bool olderCopies;
  } cases[] = {{"new root", false}, {"older copies readable by all", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes the fixture's folder away too, so in the "new root" case the writer has to make every
    // folder down to its files.
    fs::remove_all(dir_);
    if (c.olderCopies) {
      fs::create_directories(fs::path(own).parent_path());
      fs::create_directories(fs::path(site).parent_path());
      for (const std::string& file : {own, site}) {
        std::ofstream(file) << "rwcommunity old 127.0.0.1\n";
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
      }
    }
    // The limits below apply to a whole process and the signal ends it, so the writer runs in a
    // child and the test program goes on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Under this mask a file created in the ordinary way comes out as 0644. A mode of 0600
      // therefore has to be asked for by the writer and cannot come from a strict mask in the
      // tester's shell.
      umask(022);
      const rlimit none{0, 0};
      // SIGXFSZ dumps core by default; a core limit of 0 keeps the planned death from leaving a
      // file behind.
      setrlimit(RLIMIT_CORE, &none);
      setrlimit(RLIMIT_FSIZE, &none);
      WriteSnmpdConfig(dir_);
      // Reached only if no write hit the limit. _exit skips the exit handlers and buffers copied
      // from the test program, and the parent then sees a normal exit, which fails the signal
      // check.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "stopped at its first byte, status " << status;
    // The child died at its first write, so this mode was set when the file was opened or before,
    // not in a step after writing.
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    if (c.olderCopies) {
      EXPECT_EQ(fs::file_size(own), 0u) << "emptied before anything is written";
    } else {
      EXPECT_FALSE(fs::exists(site)) << "the writer stopped before the site's file";
    }
  }
}

}  // namespace

// zelsnmp as a sub-agent of Debian's snmpd over AgentX, over a populated
// store: walks of the three roots with net-snmp's increasing-OID check,
// GETNEXT at scalars and between rows, and SETs through snmpset.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/msg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "AlarmLog.h"
#include "AlarmSweep.h"
#include "Email.h"
#include "EntityTable.h"
#include "Eventually.h"
#include "LargestPlant.h"
#include "Logging.h"
#include "ReadFile.h"
#include "SharedSegments.h"
#include "SnmpPeers.h"
#include "StoreFixture.h"
#include "StringObjects.h"
#include "TemporaryRoot.h"
#include "Traps.h"
#include "VendorStore.h"
#include "VirtualStrings.h"

namespace {

namespace fs = std::filesystem;

const std::string kBinary = GN5_BINARY_DIR;

// The test process fills the alarm log itself; its own traps and e-mail
// would go nowhere.
int QuietSend(int, int, const uint32_t*, size_t, const uint8_t*, size_t) { return 1; }
// Installed through kQuietTraps in SetUp, this touches only the test process. The zelsnmp child
// has a trap interface of its own, so its traps still go out.
int QuietRestart() { return 0; }
constexpr TrapIo kQuietTraps = {QuietSend, QuietRestart};

// Given both to snmptrapd and to the two sinks in sinks.conf, so the receiver and the master agent
// must agree on it. It lies above 1023, clear of the privileged range.
constexpr int kTrapPort = 1162;
// One number for two ends: StartSmtp passes it to the Python server and WriteMailConf writes it to
// mail.conf, so the agent connects where the server listens.
constexpr int kSmtpPort = 2525;

// Runs snmptrapd, snmpd and zelsnmp as child processes around one shared store. Tests change the
// store directly or through the net-snmp tools, then look at the store, traps.log, the agent's
// console output or the mail directory for the effect. Since the agent works on its own clock,
// effects are awaited with Eventually and not read at once.
class ZelsnmpSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
    // A skip here ends SetUp and keeps the test body from running, but TearDown is still called,
    // so it has to check for the skip itself.
    if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "needs private namespaces";
    root_ = folder_.MakeDeviceRoot("gn5snmp");
    ASSERT_FALSE(root_.empty());
    // The segments must exist before Populate writes through their pointers, and Populate must be
    // done before zelsnmp starts, so that the agent meets a filled and sorted store.
    CreateAllSharedMemory();
    InitLogQueues("test");
    Populate();

    // snmptrapd receives what the master sends to its two sinks, SNMPv1 and
    // SNMPv2c, one line per trap.
    std::ofstream(root_ + "/snmptrapd.conf") << "disableAuthorization yes\n"
                                             << "format1 V1 %N %w %q %v\\n\n"
                                             << "format2 V2 %v\\n\n";
    // Started before the master, because a trap is a UDP datagram and one sent before the receiver
    // listens is lost. With -C and -c it reads only the file written above, and -On keeps OIDs
    // numeric, which is the form the tests search for.
    snmptrapd_.Start({"/usr/sbin/snmptrapd", "-f", "-Lf", root_ + "/traps.log", "-On", "-C", "-c",
                      root_ + "/snmptrapd.conf", "-p", root_ + "/snmptrapd.pid",
                      "udp:127.0.0.1:" + std::to_string(kTrapPort)},
                     root_ + "/snmptrapd.out", SnmpEnvironment(root_));
    // SnmpdCommand's own configuration stays in use and the sinks are added to it, so that each
    // trap reaches the receiver once as SNMPv1 and once as SNMPv2c.
    std::vector<std::string> master = SnmpdCommand(root_);
    const std::string sinks = root_ + "/etc/snmp/sinks.conf";
    std::ofstream(sinks) << "trapsink 127.0.0.1:" << kTrapPort << " public\n"
                         << "trap2sink 127.0.0.1:" << kTrapPort << " public\n";
    // The argument after -c is a comma-separated list of files, so the sinks file is joined to it:
    // "a.conf" becomes "a.conf,<root>/etc/snmp/sinks.conf". The bound k + 1 keeps master[k + 1]
    // inside the vector when -c stands last.
    for (size_t k = 0; k + 1 < master.size(); ++k)
      if (master[k] == "-c") master[k + 1] += "," + sinks;
    snmpd_.Start(master, root_ + "/snmpd.out", SnmpEnvironment(root_));
    // The AgentX socket must be there before zelsnmp starts, or its attempt to join could come
    // before there is a master to join.
    ASSERT_TRUE(Eventually([&] { return fs::exists(root_ + "/var/agentx/master"); }, 10)) << ReadFile(root_ + "/snmpd.out");
    std::vector<std::string> environment = SnmpEnvironment(root_);
    environment.push_back("GN5_ROOT=" + root_);
    // The environment is fixed when the child starts, so the CA path is given to the agent in
    // every test, though only MakeCertificates creates the file. OpenSSL then takes this CA as its
    // trust store.
    environment.push_back("SSL_CERT_FILE=" + root_ + "/ca.pem");
    zelsnmp_.Start({kBinary + "/zelsnmp"}, root_ + "/zelsnmp.out", environment, SIGINT);
    CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
    // zelsnmp reports here that its own start is done. Only then does the test play gn5main's part
    // and declare the store complete.
    ASSERT_TRUE(Eventually([&] { return cvm->snmpInitComplete == kTaskInitComplete; }, 10)) << Log();
    cvm->usVoltarisInitComplete = kVoltarisInitComplete;  // gn5main's word that the store is complete
    // An answered GET shows the whole chain at work: the agent has joined, its objects are
    // registered and requests pass through the master. Without this wait the first request of a
    // test could come too early.
    ASSERT_TRUE(Eventually([&] { return Run("snmpget", "public", kProductId).status == 0; }, 15)) << Log();
    // The log is emptied on the agent's first periodic pass; then fill it
    // past the wrap of its index.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Has to come before the first AlarmLogAddEntry below, so that the entries written by the test
    // process send nothing.
    SetTrapIo(&kQuietTraps);
    // E-mail is off by default in every test, so the entries below are not mailed. A test that
    // wants mail calls WriteMailConf again with "Enabled".
    WriteMailConf("", "Disabled");
    // The filling starts at 27425. Taking one index for each entry, the 61st of the 120 entries
    // gets 27485 and the other 59 fall after the wrap, so the log ends with high and low indexes
    // side by side.
    ptrAlarmLog->usNextAvailableIndex = 27485 - 60;
    const OID oid = IndexRowAt(ptrAnalogPropertyTable, 0)->oidIndex;
    for (int k = 0; k < 120; ++k) {
      // Even k logs a HI alarm and odd k its return to nominal, with k itself as the reading, so
      // the entries form 60 pairs with values 0 to 119.
      AlarmLogAddEntry(&oid, static_cast<int16_t>(k), k % 2 ? AlarmState::heCommonNominal : AlarmState::heCommonHI,
                       "String Voltage", kAnalogAlarm);
      // Whatever an entry left on the event queue is taken off before the next one, so nothing
      // piles up there over the 120 passes and no old event is left for the test.
      DrainEvents();
    }
  }

  void TearDown() override {
    // After a skip neither the segments nor the processes exist, so there is nothing to stop or
    // detach.
    if (IsSkipped()) return;
    // The agent is stopped first, while its master still runs, and must end with exit status 0.
    // The segments are detached only after the processes using them have ended.
    EXPECT_EQ(zelsnmp_.Stop(), 0) << Log();
    snmpd_.Stop();
    snmptrapd_.Stop();
    smtp_.Stop();
    SetTrapIo(nullptr);
    // Log reads the output files under root_, so this has to happen before folder_.Remove deletes
    // them.
    if (HasFailure()) std::printf("%s", Log().c_str());
    DetachAllSharedMemory(1);
    folder_.Remove();
  }

  // Called by SetUp before zelsnmp starts; a derived fixture replaces it to test another plant.
  // Alarm detection starts disabled, so the log holds only what a test puts there until the test
  // itself enables detection.
  virtual void Populate() {
    ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionDisabled;
    ptrCommonVolatileMemory->usQuorvelInitialized = kQuorvelInitialized;
    // The order fixes the rows the tests rely on: entity 1 lands in ptrEntityPhyObjects[0] and
    // entity 111 in [1], which SetTable checks by position.
    for (uint16_t entity : {1, 111, 121}) {
      uint16_t key[3] = {entity, 0, 0};
      const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
      ASSERT_NE(row, kNoRow);
      InitEntityObject(row, entity, "VTL-GN5", 3);
    }
    // The size 33 leaves room for 32 characters and the terminator. This alias of entity 1 is also
    // the site name that the alarm traps and e-mails are expected to carry.
    snprintf(ptrEntityPhyObjects[0].entPhysicalAlias, 33, "%s", "Plant 7");
    uint16_t contains[3] = {1, 111, 0};
    EntityAdd(ptrEntPhysicalContainsTableIndex, contains, RowStatus::active);
    ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 3;
    for (uint16_t string : {1, 2, 3}) ASSERT_NE(CreateBatteryString(string, 8, 12), kNoRow);
    ptrVtlBatStringObjects[0].usVtlBatStringVoltage = kNoReading;
    // String 2 is described as split before CreateSplitVirtualStrings(2) is called for it. Its 2
    // sub-strings of 4 jars make 8, the same 8 given to CreateBatteryString above.
    ptrVtlBatStringObjects[1].ucVtlBatStringSubStringsPerString = 2;
    ptrVtlBatStringObjects[1].ucVtlBatStringJarsPerSubString = 4;
    ptrVtlBatStringObjects[1].usVtlBatStringReconfigureSplitStrings = 1;
    ASSERT_NE(CreateSplitVirtualStrings(2), kNoRow);
    PopulateVendorModules();
    // Sorting comes after the last row is added. GETNEXT and the walks need the rows in OID order,
    // and a row added later would stand out of place.
    SortAllIndexTables();
  }

  // Flags of 0 make msgget open the queue only if it exists. Without one it returns -1 and the
  // loop never runs; otherwise messages are taken and dropped until a receive gives a negative
  // result.
  void DrainEvents() {
    const int queue = msgget(kEventQueueKey, 0);
    EventMsg msg{};
    while (queue >= 0 && ReceiveLogMessage(queue, &msg) >= 0) {
    }
  }

  // The command comes from Manager and asks with -v2c; SetTable relies on that text when it swaps
  // in another version.
  CommandResult Run(const std::string& tool, const std::string& community, const std::string& args) {
    return RunCommand(Manager(tool, community, args));
  }

  std::string Log() { return "---- zelsnmp\n" + ReadFile(root_ + "/zelsnmp.out") + "---- snmpd\n" + ReadFile(root_ + "/snmpd.out"); }

  AnalogProperties* FirstAnalog(std::string* instance) {
    const IndexRow* row = IndexRowAt(ptrAnalogPropertyTable, NextLogicalRow(ptrAnalogPropertyTable, -1));
    *instance = std::to_string(row->oidIndex.usOIDLength);
    for (int k = 0; k < row->oidIndex.usOIDLength; ++k) *instance += "." + std::to_string(row->oidIndex.usOIDValue[k]);
    return reinterpret_cast<AnalogProperties*>(PropertyRowTarget(row));
  }

  // The trap lines snmptrapd wrote so far ("V1 ..." and "V2 ...").
  std::vector<std::string> Traps() {
    // The file is read anew on each call, so the result grows as traps arrive. The format lines in
    // snmptrapd.conf put "V1 " or "V2 " in front of each trap, and lines without either, such as
    // the start-up banner, are dropped.
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(root_ + "/traps.log"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("V1 ", 0) == 0 || line.rfind("V2 ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // The first trap line holding every one of `parts`, waiting up to `seconds`.
  std::string WaitForTrap(std::initializer_list<std::string> parts, double seconds = 15) {
    // Stays empty when the time runs out, which is how callers see that no trap came. The search
    // begins at the top of the file, so an older trap that fits is accepted too; callers name a
    // part that is unique to the trap they mean.
    std::string found;
    Eventually(
        [&] {
          for (const std::string& line : Traps()) {
            // All the parts must be on the same line. Parts spread over two traps do not count.
            bool all = true;
            for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
            if (all) {
              found = line;
              return true;
            }
          }
          return false;
        },
        seconds);
    return found;
  }

  // The SMTP server in `mode` on the namespace's loopback.
  void StartSmtp(const std::string& mode, const std::string& certificate = "") {
    // The previous server has to release kSmtpPort before another can listen on it.
    smtp_.Stop();
    // Each pair of mode and certificate has its own directory, "tls" with "good" giving
    // mail-tlsgood, so message numbers start again and the files of an earlier server are not
    // mistaken for new ones. Using the same pair twice in a test would find the old "ready" file
    // at once.
    mailDir_ = root_ + "/mail-" + mode + certificate;
    fs::create_directories(mailDir_);
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(GN5_SOURCE_DIR) + "/tests/system/smtp_server.py",
                                     std::to_string(kSmtpPort), mailDir_, mode};
    // The names are those MakeCertificates writes, so it must have run first. With no certificate
    // the server gets neither argument.
    if (!certificate.empty()) {
      argv.push_back(root_ + "/" + certificate + ".pem");
      argv.push_back(root_ + "/" + certificate + ".key");
    }
    smtp_.Start(argv, mailDir_ + "/server.out");
    ASSERT_TRUE(Eventually([&] { return fs::exists(mailDir_ + "/ready"); }, 10)) << ReadFile(mailDir_ + "/server.out");
  }

  // mail.conf as the console writes it, and the console's word that it changed.
  void WriteMailConf(const std::string& extra = "", const std::string& enable = "Enabled",
                     const std::string& second = "ops@plant.test", const std::string& server = "127.0.0.1") {
    fs::create_directories(root_ + "/home/admin/conf/backup");
    // toAddress1 is left empty on purpose and the recipient stands in toAddress2, so the tests
    // also show that an empty address is passed over. The stream is a temporary, closed at the end
    // of this statement.
    std::ofstream(root_ + "/home/admin/conf/mail.conf")
        << "# e-mail settings\nemailAlarms " << enable << "\nSMTPserver " << server << "\nSMTPport " << kSmtpPort
        << "\nfromAddress gn5@plant.test\ntoHeader Plant operators\ntoAddress1 \ntoAddress2 " << second << "\n"
        << extra;
    // Set only once the file is complete and closed, because the agent may reread it as soon as it
    // sees the flag.
    ptrCommonVolatileMemory->reinitializeEmailSettings = 1;
  }

  // A test CA, a server certificate from it for localhost, one from it for
  // another name, and a self-signed one for localhost.
  void MakeCertificates() {
    const std::string r = root_ + "/";
    // Returns nothing, as gtest's ASSERT macros require of the function they stand in. A failing
    // command is shown with its output.
    auto run = [&](const std::string& command) {
      const CommandResult result = RunCommand(command);
      ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
    };
    // The -nodes option leaves the private keys without a passphrase, so the server can load them
    // unattended.
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Writes ca.pem to the path SetUp gave the agent as SSL_CERT_FILE. The CA extensions allow
    // this certificate to sign the two made below.
    run("openssl req -x509" + key + " -keyout " + r + "ca.key -out " + r + "ca.pem -days 2 -subj '/CN=GN5 Test CA'" +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    // Both are signed by the trusted CA and differ in the name they carry, so a refusal of "other"
    // can only come from the name. The name is passed through an extension file because openssl
    // x509 -req takes the extensions to add from there.
    for (const auto& [name, san] : {std::pair<std::string, std::string>{"good", "DNS:localhost"},
                                    std::pair<std::string, std::string>{"other", "DNS:other.example"}}) {
      std::ofstream(r + name + ".ext") << "subjectAltName=" << san << "\n";
      run("openssl req" + key + " -keyout " + r + name + ".key -out " + r + name + ".csr -subj /CN=" + name);
      run("openssl x509 -req -in " + r + name + ".csr -CA " + r + "ca.pem -CAkey " + r + "ca.key -CAcreateserial -out " +
          r + name + ".pem -days 2 -extfile " + r + name + ".ext");
    }
    // The opposite case to "other": the name localhost is right, but no trusted CA has signed the
    // certificate.
    run("openssl req -x509" + key + " -keyout " + r + "self.key -out " + r + "self.pem -days 2 -subj /CN=self" +
        " -addext subjectAltName=DNS:localhost");
  }

  // Asks for a test e-mail and answers the state the request ends in (sent
  // or failed, once the session is over); 1 when it never ended.
  uint32_t RequestTestEmail() {
    // The state word is the whole exchange: the test writes kTestRequested, and the agent
    // overwrites it with the outcome. The caller is therefore held until the session is over, and
    // tests can send one message after another without overlap.
    CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
    cvm->uiTestEmailState = kTestRequested;
    Eventually([&] { return cvm->uiTestEmailState != kTestRequested; }, 20);
    return cvm->uiTestEmailState;
  }
  // Messages are numbered from 1 in the directory of the latest StartSmtp, so n starts over with
  // each new server.
  bool WaitForMail(int n, double seconds = 10) {
    return Eventually([&] { return fs::exists(mailDir_ + "/mail-" + std::to_string(n) + ".env"); }, seconds);
  }
  // The part is ".env" for the envelope, with sender and recipients, or ".eml" for the message as
  // it was received.
  std::string Mail(int n, const char* part) { return ReadFile(mailDir_ + "/mail-" + std::to_string(n) + part); }
  // Lines of zelsnmp's console output holding `text`.
  size_t OutputLines(const std::string& text) {
    // The count covers everything in the agent's output file, so a test that cares about new lines
    // takes the number before and compares after. A line holding the text twice counts once.
    size_t n = 0;
    std::istringstream in(ReadFile(root_ + "/zelsnmp.out"));
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
  }

  std::string mailDir_;
  // A scalar the agent serves whatever the plant looks like, which makes a GET of it a handy sign
  // that the agent answers.
  static constexpr const char* kProductId = ".1.3.6.1.4.1.32473.1.2.1.1.2.0";
  TemporaryRoot folder_;
  std::string root_;
  ChildProcess snmptrapd_;
  ChildProcess snmpd_;
  ChildProcess zelsnmp_;
  ChildProcess smtp_;
};

// Unlike OutputLines, this counts only lines that begin with the prefix. With numeric output that
// means one for each object, and continuation lines of a long value are left out.
size_t Lines(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(ZelsnmpSystemTest, BulkWalkOfEachRootPassesTheIncreasingCheck) {
  // The number beside each root is a lower bound for the objects found. It catches a walk that
  // ends early without an error, which the status alone would not show.
  const std::pair<const char*, size_t> roots[] = {
      {".1.3.6.1.2.1.47", 40}, {".1.3.6.1.4.1.5591", 1000}, {".1.3.6.1.4.1.32473", 8}};
  for (const auto& [root, least] : roots) {
    SCOPED_TRACE(root);
    const CommandResult walk = Run("snmpbulkwalk", "public", root);
    EXPECT_EQ(walk.status, 0) << walk.output.substr(0, 2000);
    EXPECT_EQ(walk.output.find("not increasing"), std::string::npos);
    EXPECT_GE(Lines(walk.output, root), least);
  }
  // The log table after its index wrapped: 100 entries, in index order.
  const CommandResult log = Run("snmpbulkwalk", "public", ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.3");
  // SetUp logged 120 entries, of which the newest 100 remain. The wrap of the index lies among
  // them, so this column would come out of order if rows were given as stored and not by index.
  EXPECT_EQ(Lines(log.output, ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.3.1.3."), 100u);
  EXPECT_EQ(log.output.find("not increasing"), std::string::npos);
}

TEST_F(ZelsnmpSystemTest, WalkAcrossTheThreeRootsAndTheMastersOwn) {
  // Starting above the three roots makes the walk pass from the master's own objects into the
  // agent's and out again, so the borders between the registered regions are checked as well.
  const CommandResult walk = Run("snmpbulkwalk", "public", ".1.3.6.1");
  EXPECT_EQ(walk.status, 0) << walk.output.substr(0, 2000);
  EXPECT_EQ(walk.output.find("not increasing"), std::string::npos);
  for (const char* root : {".1.3.6.1.2.1.47.", ".1.3.6.1.4.1.5591.", ".1.3.6.1.4.1.32473."})
    EXPECT_GT(walk.output.find(root), 0u) << root;
  EXPECT_NE(walk.output.find(".1.3.6.1.2.1.47."), std::string::npos);
  EXPECT_NE(walk.output.find(".1.3.6.1.4.1.5591."), std::string::npos);
  EXPECT_NE(walk.output.find(".1.3.6.1.4.1.32473."), std::string::npos);
}

TEST_F(ZelsnmpSystemTest, GetNextOnEachScalarsInstanceMovesOn) {
  for (const std::string& scalar : std::vector<std::string>{".1.3.6.1.2.1.47.1.4.1.0", ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.1.0",
                                   ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.2.0", ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.4.0",
                                   std::string(kProductId)}) {
    const CommandResult next = Run("snmpgetnext", "public", scalar);
    EXPECT_EQ(next.status, 0) << next.output;
    // The space after the OID makes this an exact comparison, so a longer OID that merely begins
    // with the scalar's would not be taken for the scalar itself.
    EXPECT_EQ(next.output.rfind(scalar + " ", 0), std::string::npos) << next.output;
  }
  EXPECT_NE(Run("snmpget", "public", ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.4.0").output.find("\"Plant 7\""), std::string::npos);
}

TEST_F(ZelsnmpSystemTest, GetNextBetweenRows) {
  // The store has entities 1, 111 and 121. Index 50 falls between the first two, so GETNEXT must
  // go on to 111, while a GET of 50 itself finds no instance.
  const CommandResult next = Run("snmpgetnext", "public", ".1.3.6.1.2.1.47.1.1.1.1.7.50");
  EXPECT_EQ(next.output.rfind(".1.3.6.1.2.1.47.1.1.1.1.7.111 ", 0), 0u) << next.output;
  const CommandResult get = Run("snmpget", "public", ".1.3.6.1.2.1.47.1.1.1.1.7.50");
  EXPECT_NE(get.output.find("No Such Instance"), std::string::npos) << get.output;
}

TEST_F(ZelsnmpSystemTest, SetTable) {
  std::string instance;
  AnalogProperties* ap = FirstAnalog(&instance);
  const std::string entry = ".1.3.6.1.4.1.5591.1.1.1.1.";
  // Taken before the refused SETs and compared after them: a refusal may change neither the limits
  // nor the update counter.
  const int16_t hihi = ap->intHIHI;
  const int16_t hi = ap->intHI;
  const uint16_t counter = ap->usUpdateRequired;
  // Each refusal with its SNMPv2 error status, and the SNMPv1 one the
  // master turns it into for a v1 request.
  struct Refused {
    const char* what;
    std::string args;
    const char* v2;
    const char* v1;
  };
  // The limits are tried just past their edge: 32001 is one above the range, and 32768 no longer
  // fits an int16_t. Arc 65537 is 65536 + 1, so cut to 16 bits it would pass for 1. The hex
  // 41420A43 is "AB", a line feed and "C". In the two-binding case the first value is good, and
  // the comparison after the loop shows that it was not stored either.
  const Refused refused[] = {
      {"wrong type", entry + "4." + instance + " s 100", "wrongType", "badValue"},
      {"out of range by one", entry + "4." + instance + " i 32001", "wrongValue", "badValue"},
      {"beyond 16 bits", entry + "4." + instance + " i 32768", "wrongValue", "badValue"},
      {"read-only", entry + "3." + instance + " i 2", "notWritable", "noSuchName"},
      {"absent column", entry + "8." + instance + " i 2", "noCreation", "noSuchName"},
      {"wide arc", entry + "4.65537 i 1", "noCreation", "noSuchName"},
      {"extra arc", entry + "4." + instance + ".99 i 1", "noCreation", "noSuchName"},
      {"second binding bad", entry + "4." + instance + " i 100 " + entry + "5." + instance + " i 32001", "wrongValue",
       "badValue"},
      {"long string", ".1.3.6.1.2.1.47.1.1.1.1.14.111 s " + std::string(33, 'a'), "wrongLength", "badValue"},
      {"control character", ".1.3.6.1.2.1.47.1.1.1.1.14.111 x 41420A43", "wrongValue", "badValue"},
      {"enable of two bytes", entry + "2." + instance + " x 0500", "wrongLength", "badValue"},
  };
  for (const Refused& r : refused) {
    for (const auto& [version, reason] : {std::pair{"-v2c", r.v2}, std::pair{"-v1", r.v1}}) {
      std::string command = Manager("snmpset", "private", r.args);
      // Manager always writes -v2c, so the four characters are replaced by the version under test;
      // for -v2c itself the command stays as it is.
      command.replace(command.find("-v2c"), 4, version);
      const CommandResult set = RunCommand(command);
      EXPECT_NE(set.status, 0) << r.what << " " << version << ": " << set.output;
      // net-snmp prints the reason differently for the two versions, as a bare name followed by a
      // space or as a name in parentheses. The closing space or parenthesis keeps a longer name
      // from matching.
      const bool named = set.output.find(std::string("Reason: ") + reason + " ") != std::string::npos ||
                         set.output.find(std::string("Reason: (") + reason + ")") != std::string::npos;
      EXPECT_TRUE(named) << r.what << " " << version << ": " << set.output;
    }
  }
  EXPECT_EQ(ap->intHIHI, hihi);
  EXPECT_EQ(ap->intHI, hi);
  EXPECT_EQ(ap->usUpdateRequired, counter);
  EXPECT_EQ(ptrEntityPhyObjects[1].entPhysicalAlias[0] == 'a', false);

  // Two bindings in one request: the lowest limit allowed, -32000, and the enable bits in a single
  // byte, where two bytes were refused above.
  const CommandResult good = Run("snmpset", "private", entry + "4." + instance + " i -32000 " + entry + "2." + instance + " x 05");
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_EQ(ap->intHIHI, -32000);
  EXPECT_EQ(static_cast<uint32_t>(ap->enumAnalogAlarmEnable) & 0xFF, 5u);
  // The counter goes up once for each object set, so by two for one request with two bindings.
  EXPECT_EQ(ap->usUpdateRequired, counter + 2);

  const uint16_t entityCounter = ptrEntityPhyObjects[1].usEntPhysicalUpdateRequired;
  // Entity 111 is ptrEntityPhyObjects[1], the second row Populate added. An accepted alias moves
  // that entity's counter by one.
  EXPECT_EQ(Run("snmpset", "private", ".1.3.6.1.2.1.47.1.1.1.1.14.111 s Rack-2").status, 0);
  EXPECT_STREQ(ptrEntityPhyObjects[1].entPhysicalAlias, "Rack-2");
  EXPECT_EQ(ptrEntityPhyObjects[1].usEntPhysicalUpdateRequired, entityCounter + 1);
  // The public community may read but not write, so a value well inside the range is refused.
  EXPECT_EQ(Run("snmpset", "public", entry + "4." + instance + " i 5").status == 0, false);
}

}  // namespace

namespace {

TEST_F(ZelsnmpSystemTest, SecondInstanceIsRefusedAndTestRequestsAreServed) {
  // Uses the same GN5_ROOT as the running agent, and must refuse and exit with 1 by itself, since
  // RunCommand waits for its output and status.
  const CommandResult second = RunCommand("GN5_ROOT=" + root_ + " " + kBinary + "/zelsnmp");
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.output.find("zelagent is already running"), std::string::npos) << second.output;

  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  cvm->uiTestTrapState = kTestRequested;
  // Both requests are open at once and must end differently: a master is there to take the trap,
  // but SetUp left e-mail disabled, so the e-mail reads failed.
  cvm->uiTestEmailState = kTestRequested;
  EXPECT_TRUE(Eventually([&] { return cvm->uiTestTrapState == kTestSent && cvm->uiTestEmailState == kTestFailed; }, 5));
  const uint32_t loops = cvm->snmpLoops;
  EXPECT_TRUE(Eventually([&] { return cvm->snmpLoops > loops + 10; }, 5)) << "the heartbeat counts";
  EXPECT_STREQ(cvm->snmpVersion, "1.43");
}

}  // namespace

namespace {

// For a "V1" line the tokens follow the format in snmptrapd.conf: [1] is the enterprise, [2] the
// generic trap number and [3] the specific one, printed with a leading dot.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

// Without a master agent the sub-agent says that joining failed, and a
// test trap, which has nowhere to go, reads failed and is reported as such.
TEST_F(ZelsnmpSystemTest, WithoutAMasterJoiningAndTestTrapsFail) {
  // The agent is stopped while its master still runs, so its normal end is checked before the
  // master goes.
  EXPECT_EQ(zelsnmp_.Stop(), 0);
  snmpd_.Stop();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  // The shared store outlives the agent and still holds the first one's mark. Unless it is
  // cleared, the wait below would succeed before the new agent has started.
  cvm->snmpInitComplete = 0;
  std::vector<std::string> environment = SnmpEnvironment(root_);
  environment.push_back("GN5_ROOT=" + root_);
  zelsnmp_.Start({kBinary + "/zelsnmp"}, root_ + "/zelsnmp.out", environment, SIGINT);
  ASSERT_TRUE(Eventually([&] { return cvm->snmpInitComplete == kTaskInitComplete; }, 10)) << Log();
  cvm->usVoltarisInitComplete = kVoltarisInitComplete;
  EXPECT_TRUE(Eventually([&] { return ReadFile(root_ + "/zelsnmp.out").find("Subagent Initialized, result -4") !=
                                   std::string::npos; }, 10))
      << Log();
  cvm->uiTestTrapState = kTestRequested;
  EXPECT_TRUE(Eventually([&] { return cvm->uiTestTrapState == kTestFailed; }, 5)) << cvm->uiTestTrapState;
  // The report says why, in words.
  EXPECT_EQ(OutputLines("ERROR - Trap send Failed! SendTheTrap(): no SNMP master agent has the sub-agent, zelagent"), 1u)
      << Log();
  EXPECT_EQ(OutputLines("Unknown error"), 0u) << Log();
}

TEST_F(ZelsnmpSystemTest, WarmStartTestAndConfigurationChangeTrapsInBothForms) {
  // Warm start: generic 1; SNMPv2 warmStart.
  const std::string warm = WaitForTrap({"V2 ", "OID: .1.3.6.1.6.3.1.1.5.2"});
  EXPECT_FALSE(warm.empty()) << ReadFile(root_ + "/traps.log");
  bool warmV1 = false;
  // The "V1" line cannot be found by the warmStart OID, because SNMPv1 carries a generic number
  // instead. It is found by its third token being 1.
  for (const std::string& line : Traps()) {
    const auto t = Tokens(line);
    warmV1 = warmV1 || (t.size() >= 4 && t[0] == "V1" && t[2] == "1");
  }
  EXPECT_TRUE(warmV1) << ReadFile(root_ + "/traps.log");

  // Test: generic 6, specific 0, no variables of ours.
  ptrCommonVolatileMemory->uiTestTrapState = kTestRequested;
  ASSERT_TRUE(Eventually([&] { return ptrCommonVolatileMemory->uiTestTrapState == kTestSent; }, 5));
  ASSERT_TRUE(Eventually(
      [&] {
        for (const std::string& line : Traps()) {
          const auto t = Tokens(line);
          if (t.size() >= 4 && t[0] == "V1" && t[2] == "6" && t[3] == ".0") return true;
        }
        return false;
      },
      10))
      << ReadFile(root_ + "/traps.log");
  // No trap so far may carry a log variable. This also shows that the 120 entries SetUp wrote sent
  // no traps.
  for (const std::string& line : Traps()) EXPECT_EQ(line.find(".1.3.6.1.4.1.5591.1.11."), std::string::npos) << line;

  // Configuration change: entConfigChange, after an alias SET only.
  EXPECT_EQ(Run("snmpset", "private", ".1.3.6.1.2.1.47.1.1.1.1.11.111 s SN-77").status, 0);
  EXPECT_EQ(Run("snmpset", "private", ".1.3.6.1.2.1.47.1.1.1.1.14.111 s Rack-9").status, 0);
  const std::string v2 = WaitForTrap({"V2 ", "OID: .1.3.6.1.2.1.47.2.0.1"});
  EXPECT_FALSE(v2.empty()) << ReadFile(root_ + "/traps.log");
  const std::string v1 = WaitForTrap({"V1 .1.3.6.1.2.1.47.2 6 .1"});
  EXPECT_FALSE(v1.empty()) << ReadFile(root_ + "/traps.log");
  size_t changes = 0;
  for (const std::string& line : Traps()) changes += line.find(".1.3.6.1.2.1.47.2.0.1") != std::string::npos;
  EXPECT_EQ(changes, 1u) << "the serial number SET sends none";
}

TEST_F(ZelsnmpSystemTest, AlarmTrapsCarryTheirSixVariablesWhateverTheLogIndexAndAreMailed) {
  StartSmtp("plain");
  WriteMailConf();
  // Only string 3's voltage is watched: HI at 55.0 V.
  const uint16_t key[3] = {3, 0, 0};
  VtlBatStringDefinations& string3 = ptrVtlBatStringObjects[EntityFind(ptrVtlBatStringIndex, key)];
  // 500 stands for 50.0 V, below the HI limit of 550, and is stored before detection is enabled so
  // that the string starts out nominal.
  string3.usVtlBatStringVoltage = 500;
  OID oid{};
  for (uint16_t arc : {1, 3, 6, 1, 4, 1, static_cast<int>(kEnterpriseNumber), 1, 1, 1, 4, 3, 1, 6, 3})
    oid.usOIDValue[oid.usOIDLength++] = static_cast<uint16_t>(arc);
  const uint16_t mine = SearchForOid(ptrAnalogPropertyTable, &oid);
  ASSERT_NE(mine, kNoRow);
  // The other properties are blocked, so they cannot take a log index or send an e-mail that the
  // numbered checks below would trip over.
  for (IndexColumn* table : {ptrAnalogPropertyTable, ptrDiscretePropertyTable})
    for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r)
      IndexRowAt(table, r)->ucBlockAlarmCheck = table == ptrAnalogPropertyTable && r == mine ? 0 : 1;
  auto* ap = reinterpret_cast<AnalogProperties*>(PropertyRowTarget(IndexRowAt(ptrAnalogPropertyTable, mine)));
  ap->intHI = 550;
  // Set out of reach of the 600 used below, and with no deadband, so that 600 can only mean HI and
  // 500 clears it.
  ap->intHIHI = 32000;
  ap->intDeadband = 0;
  ap->enumAnalogAlarmEnable = AnalogEnable::enableHI;
  const char* trapText = reinterpret_cast<const char*>(ap->strTrapText);
  // The text is a fixed array that may be filled to its end, so its length is bounded by the array
  // and not left to a terminator.
  const std::string text(trapText, strnlen(trapText, sizeof ap->strTrapText));
  ptrCommonNonvolatileMemory->minimumAlarmTime = 0;
  // Comes last, once limits, block flags and persistence time are in place, as the running agent
  // acts on them from its next sweep.
  ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionEnabled;

  const std::string h = ".1.3.6.1.4.1.5591.1.11.2.1.1.1.2.";
  // Chosen at the edges of the BER encoding, which packs 7 bits of an arc into each byte: up to
  // 127 takes one byte, 128 to 16383 two, and 16384 upwards three. 27485 is the high index used in
  // SetUp and comes last.
  const uint16_t indexes[] = {1, 127, 128, 16383, 16384, 27485};
  for (size_t k = 0; k < std::size(indexes); ++k) {
    const std::string L = std::to_string(indexes[k]);
    SCOPED_TRACE(L);
    // Alarm and restore take turns, so each pass is a change of state and makes one log entry.
    // Setting the same voltage twice would log nothing and the wait would run out.
    const bool alarm = k % 2 == 0;
    // Set before the voltage, so that the entry this change causes takes exactly this index.
    ptrAlarmLog->usNextAvailableIndex = indexes[k];
    string3.usVtlBatStringVoltage = alarm ? 600 : 500;
    // The " = OID" after the index closes it, so index 1 cannot match a variable of index 127 or
    // 128.
    const std::string v2 = WaitForTrap({"V2 ", h + "3.1.2." + L + " = OID"}, 30);
    ASSERT_FALSE(v2.empty()) << ReadFile(root_ + "/traps.log") << Log();
    EXPECT_NE(v2.find("OID: .1.3.6.1.4.1.5591.1.0.5"), std::string::npos) << v2;
    EXPECT_NE(v2.find(h + "3.1.2." + L + " = OID: .1.3.6.1.4.1.32473.1.1.1.4.3.1.6.3"), std::string::npos) << v2;
    EXPECT_NE(v2.find(h + "3.1.3." + L + " = INTEGER: " + (alarm ? "600" : "500")), std::string::npos) << v2;
    EXPECT_NE(v2.find(h + "3.1.4." + L + " = INTEGER: " + (alarm ? "3" : "1")), std::string::npos) << v2;
    EXPECT_NE(v2.find(h + "3.1.5." + L + " = "), std::string::npos) << v2;
    EXPECT_NE(v2.find(h + "3.1.6." + L + " = STRING: \"" + text + "\""), std::string::npos) << v2;
    EXPECT_NE(v2.find(h + "4.0 = STRING: \"Plant 7\""), std::string::npos) << v2;
    // The same trap in its SNMPv1 form: enterprise 5591.1 with specific 5 corresponds to the
    // SNMPv2 OID 5591.1.0.5, where a 0 stands between the two.
    const std::string v1 = WaitForTrap({"V1 .1.3.6.1.4.1.5591.1 6 .5", h + "3.1.2." + L + " = OID"});
    EXPECT_FALSE(v1.empty()) << ReadFile(root_ + "/traps.log");
  }

  // Each entry was mailed, the first as the new HI alarm.
  ASSERT_TRUE(WaitForMail(6, 20)) << Log();
  // The reading is in tenths of a volt: 600 is mailed as 60.0 VDC, and the restored 500 as 50.0.
  EXPECT_NE(Mail(1, ".eml").find("Subject: New HI Alarm - " + text + ", String 3, 60.0 VDC\r\n"), std::string::npos)
      << Mail(1, ".eml");
  EXPECT_NE(Mail(2, ".eml").find("Subject: Restored Alarm - " + text + ", String 3, 50.0 VDC\r\n"), std::string::npos)
      << Mail(2, ".eml");
  EXPECT_EQ(TrapFailureCount(), 0);
}

TEST_F(ZelsnmpSystemTest, TestEmailToAPlainServer) {
  StartSmtp("plain");
  // The odd capitals show that the word is matched without regard to case.
  WriteMailConf("", "eNaBlEd");
  EXPECT_EQ(RequestTestEmail(), kTestSent);
  ASSERT_TRUE(WaitForMail(1)) << Log();
  // There is a single recipient line, so the empty toAddress1 led to none.
  EXPECT_EQ(Mail(1, ".env"), "from gn5@plant.test\nto ops@plant.test\n");
  const std::string mail = Mail(1, ".eml");
  for (const char* header : {"Subject: Email Test\r\n", "To: Plant operators\r\n", "From: gn5@plant.test\r\n"})
    EXPECT_NE(mail.find(header), std::string::npos) << header << mail;
  const size_t body = mail.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  // The first empty line ends the headers. Adding 4 steps over its "\r\n\r\n" to the first
  // character of the body.
  EXPECT_EQ(mail.substr(body + 4).rfind("Email Test \r\n\r\nTest Time ", 0), 0u) << mail;
  EXPECT_NE(mail.find("\r\nSite Name: Plant 7 \r\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\r\nDo not reply to this email.\r\nMessage from Plant 7 Voltaris by\r\nVantrel, LLC.\r\n"),
            std::string::npos)
      << mail;
  // SMTP ends lines with CR LF, so the whole message is checked for a line feed standing alone,
  // the header as well as the body.
  for (size_t k = 0; k < mail.size(); ++k)
    if (mail[k] == '\n') {
      ASSERT_TRUE(k > 0 && mail[k - 1] == '\r') << "bare line feed at " << k;
    }

  // The console changes mail.conf: the next message uses the new recipient.
  WriteMailConf("", "ENABLE", "night@plant.test");
  EXPECT_EQ(RequestTestEmail(), kTestSent);
  ASSERT_TRUE(WaitForMail(2)) << Log();
  EXPECT_EQ(Mail(2, ".env"), "from gn5@plant.test\nto night@plant.test\n");

  // Any other word turns e-mail off.
  WriteMailConf("", "yes");
  EXPECT_EQ(RequestTestEmail(), kTestFailed) << "nothing is sent while e-mail is off";
  WriteMailConf("", "Enabled", "third@plant.test");
  EXPECT_EQ(RequestTestEmail(), kTestSent);
  ASSERT_TRUE(WaitForMail(3)) << Log();
  EXPECT_EQ(Mail(3, ".env"), "from gn5@plant.test\nto third@plant.test\n") << "the message of the 'yes' settings was not sent";
}

TEST_F(ZelsnmpSystemTest, TlsIsRequiredAndTheServerMustBeTrustedAndNamed) {
  MakeCertificates();
  // Appended to mail.conf as extra lines for the good session and for the refused ones, so those
  // differ only in the server and its certificate.
  const std::string tls = "authentication Enabled\nserverUserid gn5\nserverPassword s3cret\ntlsEncryption Enabled\n";
  const size_t failures = OutputLines("SMTP Server");

  StartSmtp("tls", "good");
  WriteMailConf(tls, "Enabled", "ops@plant.test", "localhost");
  EXPECT_EQ(RequestTestEmail(), kTestSent);
  ASSERT_TRUE(WaitForMail(1)) << Log() << ReadFile(mailDir_ + "/server.out");
  // The server's record shows that the login came only after the session was encrypted.
  EXPECT_EQ(ReadFile(mailDir_ + "/auth"), "gn5 s3cret tls\n");
  EXPECT_GE(OutputLines("SMTP_EV_STARTTLS_OK"), 1u);

  struct Refused {
    const char* what;
    const char* mode;
    const char* certificate;
    const char* printed;
  };
  // Each case breaks one condition and keeps the others. The last offers no TLS at all, so no
  // certificate event is expected and its printed text is null.
  const Refused refused[] = {
      {"untrusted certificate", "tls", "self", "SMTP_EV_INVALID_PEER_CERTIFICATE"},
      {"certificate of another name", "tls", "other", "SMTP_EV_INVALID_PEER_CERTIFICATE"},
      {"no STARTTLS offered", "plain", "", nullptr},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    // Two cases print the same event, so the count is taken afresh for each; otherwise the second
    // would pass on the line of the first.
    const size_t printed = r.printed != nullptr ? OutputLines(r.printed) : 0;
    StartSmtp(r.mode, r.certificate);
    WriteMailConf(tls, "Enabled", "ops@plant.test", "localhost");
    EXPECT_EQ(RequestTestEmail(), kTestFailed);
    if (r.printed != nullptr) {
      EXPECT_GT(OutputLines(r.printed), printed);
    }
    // The directory is new for this server, so a file in it could come only from this session.
    EXPECT_FALSE(fs::exists(mailDir_ + "/mail-1.env"));
    EXPECT_FALSE(fs::exists(mailDir_ + "/auth")) << "credentials on an unencrypted or untrusted session";
  }
  // The three make one run of failed sessions: reported at its first only.
  EXPECT_EQ(OutputLines("SMTP Server"), failures + 1) << Log();
}

// A relay that speaks TLS 1.3 only, and sends its session tickets right
// after each handshake, as OpenSSL does: every message goes, each over a
// session of its own. On the loopback the tickets arrive while libesmtp
// writes EHLO, the moment that used to stall a session.
TEST_F(ZelsnmpSystemTest, ATls13OnlyRelayTakesEveryMessage) {
  MakeCertificates();
  StartSmtp("tls13", "good");
  WriteMailConf("authentication Enabled\nserverUserid gn5\nserverPassword s3cret\ntlsEncryption Enabled\n", "Enabled",
                "ops@plant.test", "localhost");
  const size_t failures = OutputLines("SMTP Server");
  constexpr int kMessages = 8;
  // Each request waits for the previous session to end, so the eight messages use eight sessions
  // in turn, and the handshake and login counts below must both be 8.
  for (int n = 1; n <= kMessages; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(RequestTestEmail(), kTestSent) << Log() << ReadFile(mailDir_ + "/server.out");
    EXPECT_TRUE(WaitForMail(n));
  }
  EXPECT_EQ(OutputLines("SMTP Server"), failures);
  EXPECT_EQ(OutputLines("SMTP_EV_STARTTLS_OK"), static_cast<size_t>(kMessages));
  EXPECT_EQ(Lines(ReadFile(mailDir_ + "/auth"), "gn5 s3cret tls"), static_cast<size_t>(kMessages));
}

TEST_F(ZelsnmpSystemTest, AServerThatNeverGreetsDoesNotStopTheLoop) {
  StartSmtp("silent");
  WriteMailConf();
  const size_t failures = OutputLines("SMTP Server");
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  cvm->uiTestEmailState = kTestRequested;
  // Meanwhile the heartbeat moves and requests are answered, and the test
  // stays requested until the session has ended.
  for (int k = 0; k < 4; ++k) {
    // More than 20 passes in 500 ms means under 25 ms each on average, so a single blocking wait
    // for the greeting would show at once.
    const uint32_t loops = cvm->snmpLoops;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_GT(cvm->snmpLoops, loops + 20) << "the loop stood still";
    EXPECT_EQ(Run("snmpget", "public", kProductId).status, 0);
    // Still requested after four rounds, about two seconds: the state may not change before the
    // session has really ended.
    EXPECT_EQ(cvm->uiTestEmailState, kTestRequested);
  }
  EXPECT_TRUE(Eventually([&] { return OutputLines("SMTP Server") > failures; }, 15)) << Log();
  EXPECT_TRUE(Eventually([&] { return cvm->uiTestEmailState == kTestFailed; }, 5));
}

TEST_F(ZelsnmpSystemTest, BulkWalkOfEachVendorSubtree) {
  const std::pair<const char*, size_t> subtrees[] = {{".1.3.6.1.4.1.32473.1.1.1.4", 300},
                                                     {".1.3.6.1.4.1.32473.1.1.1.5", 100},
                                                     {".1.3.6.1.4.1.32473.1.1.1.8", 6},
                                                     {".1.3.6.1.4.1.32473.1.3", 20}};
  for (const auto& [subtree, least] : subtrees) {
    SCOPED_TRACE(subtree);
    const CommandResult walk = Run("snmpbulkwalk", "public", subtree);
    EXPECT_EQ(walk.status, 0) << walk.output.substr(0, 2000);
    EXPECT_EQ(walk.output.find("not increasing"), std::string::npos);
    EXPECT_GE(Lines(walk.output, subtree), least) << walk.output.substr(0, 4000);
  }
}

TEST_F(ZelsnmpSystemTest, VendorSetsThroughSnmpset) {
  const std::string b = ".1.3.6.1.4.1.32473.1.1.1.4.";
  const std::string r = ".1.3.6.1.4.1.32473.1.1.1.5.1.";
  const std::string q = ".1.3.6.1.4.1.32473.1.3.2.1.";
  const std::string c = ".1.3.6.1.4.1.32473.1.1.1.8.1.";
  struct Case {
    std::string args;
    bool ok;
  };
  // The cases run in this order against one store, and a refused one must leave what an earlier
  // one set. Several pairs try both sides of a limit, such as -401 and -400.
  const Case cases[] = {
      {b + "3.1.4.3 i 2", true},          {b + "3.1.4.3 i 3", false},       {b + "3.1.8.3 i 100000", true},
      {b + "3.1.15.3 i 1", false},        {b + "4.1.11.3.2 i 700", true},   {b + "4.1.20.3.2 i 16777215", false},
      {b + "6.1.38.201 i 6", true},       {b + "7.1.5.201.1 i 6", true},    {b + "19.1.3.1 i 10001", false},
      {b + "17.0 i 5000", true},          {b + "17.0 i 100000", false},     {r + "1.1.1.2.111 i 8", true},
      {r + "2.1.1.11.111.1 i 0", false},  {r + "3.1.1.7.121.1 i 2", true},  {r + "3.1.1.7.121.2 i 2", false},
      {r + "3.1.1.3.121.1 i 0", false},   {r + "4.1.1.4.141 i 1", false},   {r + "6.1.1.3.151.1 s Pack", true},
      {q + "3.1.7.1 i -401", false},      {q + "3.1.7.1 i -400", true},     {q + "3.1.7.2 i 0", false},
      {q + "2.0 i 2", true},              {c + "1.0 i 1", false},           {c + "6.0 i 1", false},
      // The discharge counters: -1 and 0 both clear them.
      {b + "3.1.15.3 i -1", true},        {b + "3.1.17.3 i -1", true},      {b + "3.1.17.3 i -2", false},
      {b + "6.1.15.201 i -1", true},      {b + "6.1.17.201 i 0", true},     {b + "6.1.15.201 i 1", false},
  };
  const uint16_t stringKey[3] = {3, 0, 0};
  VtlBatStringDefinations& string3 = ptrVtlBatStringObjects[EntityFind(ptrVtlBatStringIndex, stringKey)];
  // Nonzero at first, so that the zeros checked at the end prove the clearing.
  string3.usVtlBatStringDischargeEvents = 7;
  string3.uiVtlBatStringDischargeSecondsTotal = 5400;
  const uint16_t splitKey[3] = {201, 0, 0};
  VtlBatVirtualStringDefinations& split =
      ptrVtlBatVirtualStringObjects[EntityFind(ptrVtlBatVirtualStringIndex, splitKey)];
  split.usVtlBatVirtualStringDischargeEvents = 3;
  split.uiVtlBatVirtualStringDischargeSecondsTotal = 600;
  const uint16_t output2[3] = {121, 2, 0};
  // The same SET of column 7 is in the list for output 1, where it is accepted, and for output 2,
  // where it must be refused with this mode.
  ptrVtlRaOutputTableObjects[EntityFind(ptrVtlRaOutputIndex, output2)].uiVtlRaOutputMode = 1;
  const uint16_t jarKey[3] = {3, 2, 0};
  VtlBatJarDefinations& jar = ptrVtlBatBatteryObjects[EntityFind(ptrVtlBatBatteryIndex, jarKey)];
  // Of the two SETs aimed at this jar only the 700 is accepted, so the counter must rise by
  // exactly one. The cast in the comparison lets it wrap from 65535 to 0.
  const uint16_t jarCounter = jar.usVtlBatJarUpdateRequired;
  const uint16_t saves = ptrCommonVolatileMemory->writeNonvolatileDataFile;
  // Cleared so that a nonzero first character afterwards can only be the time stamped by the SET.
  memset(jar.cVtlBatJarInitialAdmittanceTime, 0, sizeof jar.cVtlBatJarInitialAdmittanceTime);
  for (const Case& k : cases) {
    const CommandResult set = Run("snmpset", "private", k.args);
    EXPECT_EQ(set.status == 0, k.ok) << k.args << ": " << set.output;
  }
  EXPECT_EQ(jar.usVtlBatJarCellInitialAdmittance, 700);
  EXPECT_EQ(jar.usVtlBatJarUpdateRequired, static_cast<uint16_t>(jarCounter + 1));
  EXPECT_NE(jar.cVtlBatJarInitialAdmittanceTime[0], 0) << "the time is stamped";
  EXPECT_GT(ptrCommonVolatileMemory->writeNonvolatileDataFile, saves);
  // The refused 100000 came after the accepted 5000 and must have left it in place.
  EXPECT_EQ(ptrCommonNonvolatileMemory->minimumAlarmTime, 5000u);
  EXPECT_EQ(string3.usVtlBatStringDischargeEvents, 0);
  EXPECT_EQ(string3.uiVtlBatStringDischargeSecondsTotal, 0u);
  EXPECT_EQ(split.usVtlBatVirtualStringDischargeEvents, 0);
  EXPECT_EQ(split.uiVtlBatVirtualStringDischargeSecondsTotal, 0u);
}

}  // namespace

namespace {

// The largest plant in the store: 22 strings of 40 jars, every module,
// every group; zelsnmp sweeps it as it would on a site.
class ZelsnmpLargestPlantTest : public ZelsnmpSystemTest {
 protected:
  // SetUp calls this in place of the small plant. Entity 1 is added first, then the rest of the
  // store, and the tables are sorted once everything is in.
  void Populate() override {
    ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionDisabled;
    ptrCommonVolatileMemory->usQuorvelInitialized = kQuorvelInitialized;
    uint16_t key[3] = {1, 0, 0};
    const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
    ASSERT_NE(row, kNoRow);
    InitEntityObject(row, 1, "VTL-GN5", 3);
    ASSERT_EQ(BuildLargestPlant(), 0);
    SortAllIndexTables();
  }

  // Watches a jar's voltage for HI (15.00 V); its property.
  static AnalogProperties* WatchJarVoltage(uint16_t string, uint16_t jar) {
    const OID oid = JarOid(7, string, jar);
    const uint16_t row = SearchForOid(ptrAnalogPropertyTable, &oid);
    if (row == kNoRow) return nullptr;
    IndexRow* indexRow = IndexRowAt(ptrAnalogPropertyTable, row);
    auto* ap = reinterpret_cast<AnalogProperties*>(PropertyRowTarget(indexRow));
    // The alarm is enabled before the row is unblocked, so the running agent never checks the row
    // half set up. The HI limit is the one already in the store.
    ap->enumAnalogAlarmEnable = AnalogEnable::enableHI;
    indexRow->ucBlockAlarmCheck = 0;
    return ap;
  }
  static VtlBatJarDefinations& Jar(uint16_t string, uint16_t jar) {
    // Gives a reference into shared memory, so an assignment is a new reading for the agent. The
    // jar must exist, because the row found is used unchecked.
    const uint16_t key[3] = {string, jar, 0};
    return ptrVtlBatBatteryObjects[EntityFind(ptrVtlBatBatteryIndex, key)];
  }
  // Detection on with no persistence time, every jar's voltage at a good
  // 13.00 V, and two whole sweeps so that nothing is pending. Only the
  // properties the test watches are checked: the others hold the store's
  // first values, which are no plant's.
  void StartDetection() {
    // All voltages are good before detection is enabled, so a later HI can only come from a value
    // the test stores.
    for (uint16_t string = 1; string <= kMaxStrings; ++string)
      for (uint16_t jar = 1; jar <= kMaxJarsPerString; ++jar) Jar(string, jar).usVtlBatJarVoltage = 1300;
    for (IndexColumn* table : {ptrAnalogPropertyTable, ptrDiscretePropertyTable})
      for (uint16_t r = 0; r < table->usMaximumNumberOfRows; ++r) IndexRowAt(table, r)->ucBlockAlarmCheck = 1;
    ptrCommonNonvolatileMemory->minimumAlarmTime = 0;
    ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionEnabled;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kSweepPeriodMs + 200));
  }
  bool LogHolds(const OID& oid, AlarmState state) {
    const AlarmLog* log = ptrAlarmLog;
    // The count is cut to the size of the array, so the loop stays inside it whatever the count
    // says.
    for (uint16_t k = 0; k < std::min<uint16_t>(log->usNumberOfEntries, kAlarmLogEntries); ++k) {
      const AlarmLogEntry& e = log->alarmLogEntry[k];
      // The lengths are compared first, as otherwise an OID that is only the beginning of a longer
      // one would match.
      if (e.eAlarmLogState == state && e.alarmLogOID.usOIDLength == oid.usOIDLength &&
          std::equal(oid.usOIDValue, oid.usOIDValue + oid.usOIDLength, e.alarmLogOID.usOIDValue))
        return true;
    }
    return false;
  }
};

TEST_F(ZelsnmpLargestPlantTest, AnAlarmReachesTheLogAndTheTrapReceiverWithinTwoSeconds) {
  StartDetection();
  // The last jar of the last string: the end of the sweep, as far from its
  // start as a row can be.
  for (const auto& [string, jar] : {std::pair<uint16_t, uint16_t>{22, 40}, {1, 1}, {11, 20}}) {
    SCOPED_TRACE(std::to_string(string) + "/" + std::to_string(jar));
    ASSERT_NE(WatchJarVoltage(string, jar), nullptr);
    // One full sweep sees the jar at its good voltage first, so the alarm measured below is a
    // fresh change of state.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSweepPeriodMs + 100));
    const OID oid = JarOid(7, string, jar);
    std::string dotted;
    for (int k = 0; k < oid.usOIDLength; ++k) dotted += "." + std::to_string(oid.usOIDValue[k]);
    // The clock starts just before the voltage is stored, so the figures include the wait until
    // the sweep gets round to the jar.
    const auto stored = std::chrono::steady_clock::now();
    Jar(string, jar).usVtlBatJarVoltage = 1550;  // above HI 1500
    // The wait is longer than the two seconds allowed, so a slow alarm is still measured and
    // reported with its time.
    ASSERT_TRUE(Eventually([&] { return LogHolds(oid, AlarmState::heCommonHI); }, 10)) << Log();
    const double logged = std::chrono::duration<double>(std::chrono::steady_clock::now() - stored).count();
    // snmptrapd puts a tab between variables, which ends the OID: without it jar 1 of a string
    // would also match jars 10 to 19.
    const std::string trap = WaitForTrap({"V2 ", "OID: " + dotted + "\t"}, 10);
    const double trapped = std::chrono::duration<double>(std::chrono::steady_clock::now() - stored).count();
    EXPECT_FALSE(trap.empty()) << ReadFile(root_ + "/traps.log");
    std::printf("jar %u/%u: logged after %.3f s, trap received after %.3f s\n", string, jar, logged, trapped);
    EXPECT_LE(logged, 2.0);
    EXPECT_LE(trapped, 2.0);
  }
}

TEST_F(ZelsnmpLargestPlantTest, FortySimultaneousAlarmsAreAllMailedThroughASlowServer) {
  StartSmtp("slow");
  WriteMailConf();
  StartDetection();
  // Every jar of string 5 crosses its HI limit at once.
  for (uint16_t jar = 1; jar <= kMaxJarsPerString; ++jar) ASSERT_NE(WatchJarVoltage(5, jar), nullptr);
  // A whole sweep with the jars watched but still good, so that all 40 cross the limit together
  // afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(kSweepPeriodMs + 100));
  for (uint16_t jar = 1; jar <= kMaxJarsPerString; ++jar) Jar(5, jar).usVtlBatJarVoltage = 1550;
  // A second for each message.
  ASSERT_TRUE(WaitForMail(40, 90)) << Log();
  // The server takes about a second for a message, so two seconds are enough for a surplus one to
  // show up.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(fs::exists(mailDir_ + "/mail-41.env")) << "one message for each alarm";
  // A set drops repeats, so 40 different jars in 40 messages means that none was mailed twice and
  // none left out.
  std::set<std::string> jars;
  for (int n = 1; n <= 40; ++n) {
    const std::string mail = Mail(n, ".eml");
    // Excluding the carriage return keeps the match within the subject line, and the comma after
    // the digits makes sure the whole jar number is taken.
    const std::regex subject("Subject: New HI Alarm - [^\\r]*, String 5, Jar ([0-9]+),");
    std::smatch match;
    if (std::regex_search(mail, match, subject)) jars.insert(match[1]);
  }
  EXPECT_EQ(jars.size(), 40u) << "every jar's alarm arrived";
  EXPECT_EQ(OutputLines("Mail Queue Full"), 0u);
}

}  // namespace

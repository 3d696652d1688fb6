// The web page's IPv4 change: the request fields and 85, then the next pass
// writes the module's record and asks for a reboot when anything changed.
#include <arpa/inet.h>

#include "ConsoleCapture.h"
#include "SupervisorTestSupport.h"

namespace supervisortest {
namespace {

using testing::HasSubstr;

// Checks how a posted IPv4 request ends up in the log, the reset flag and the module's record.
// Each case first seeds the record's DHCP item, then posts the fields in the shared store and
// calls ProcessWebXmlChanges() directly. The results are compared with the case's expected values
// after the import has been applied. The failure suite reuses the same fixture but spoils one
// precondition per test. The last test goes through the start-up and a full loop pass instead.
uint32_t Address(const char* dotted) {
  in_addr address{};
  inet_pton(AF_INET, dotted, &address);
  return address.s_addr;  // first octet in the lowest byte on this little-endian host
}

// One request and its expected outcome. The record has no separate mask item in these checks: the
// mask appears as the prefix length behind the address.
struct WebCase {
  const char* name;
  const char* recordDhcp;  // the record's DHCP item before the change
  const char* ip;
  const char* mask;
  const char* gateway;
  char dhcp;
  // The record afterwards.
  const char* address;
  const char* newGateway;
  const char* newDhcp;
  bool reboot;
};
// GoogleTest finds this by argument-dependent lookup and shows the case name instead of the raw
// bytes of the struct.
void PrintTo(const WebCase& c, std::ostream* out) { *out << c.name; }

class WebIpv4Test : public SupervisorTest, public testing::WithParamInterface<WebCase> {
 protected:
  void SetUp() override {
    SupervisorTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before shared memory and queues are created.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string record = ReadText(Path(kXmlRecordPath));
    // The pattern joins the item's name and value, because "disable" alone could match another
    // item. It depends on the exact line break and indentation of the sample record; if it is not
    // found, replace() throws out_of_range.
    const std::string dhcp = "<configitem name=\"dhcp\">\n      <value>disable</value>";
    record.replace(record.find(dhcp), dhcp.size(),
                   std::string("<configitem name=\"dhcp\">\n      <value>") + GetParam().recordDhcp + "</value>");
    std::ofstream(Path(kXmlRecordPath), std::ios::trunc) << record;
    // Stands in for Start(): store and queues exist, but no start-up has run. The queues are then
    // emptied so that the tests count only messages of the request.
    CreateAllSharedMemory();
    InitLogQueues("test");
    DrainQueue(kDebugQueueKey);
    DrainQueue(kErrorQueueKey);
  }

  void Post() {
    const WebCase& c = GetParam();
    cvm().newIpv4IP = Address(c.ip);
    cvm().newIpv4NM = Address(c.mask);
    cvm().newIpv4GW = Address(c.gateway);
    cvm().newIpv4DHCP = c.dhcp;
    // The request code goes in last, once every field it refers to is filled.
    cvm().updateIpv4 = kUpdateIpv4Request;
  }
};

TEST_P(WebIpv4Test, RecordHoldsTheNewSettingsAfterTheReboot) {
  const WebCase& c = GetParam();
  Post();
  StartConsoleCapture();
  EXPECT_EQ(ProcessWebXmlChanges(), 0);
  const std::string output = EndConsoleCapture();
  EXPECT_EQ(cvm().updateIpv4, 0) << "answered";
  // The reset is expected only if a setting really differs, so SameSettings is answered without
  // one.
  EXPECT_EQ(cvm().uiControllerResetRequired == kControllerResetRequest, c.reboot) << output;
  EXPECT_FALSE(HostEtcUnmounted());
  const std::vector<std::string> debug = DrainQueue(kDebugQueueKey);
  // The old address and mask come from the sample record. The line is expected once in every case,
  // even in SameSettings, where nothing differs. The DHCP line below leaves its old value open
  // because the cases seed different ones.
  EXPECT_EQ(CountContaining(debug, "WebUser,Changed IPv4 Address from 10.20.30.40 to "), 1u);
  EXPECT_EQ(CountContaining(debug, "WebUser,Changed IPv4 Netmask from 255.0.0.0 to "), 1u);
  EXPECT_EQ(CountContaining(debug, "WebUser,Changed IPv4 DHCP Server from "), 1u);
  EXPECT_EQ(CountContaining(debug, "System,Web IPv4 Changes Saved"), 1u);

  // The module applies its import; the next boot reads these.
  EXPECT_EQ(RecordItem(kXPathIpv4Address), c.address);
  EXPECT_EQ(RecordItem(kXPathIpv4Gateway), c.newGateway);
  EXPECT_EQ(RecordItem(kXPathDhcp), c.newDhcp);
  EXPECT_EQ(RecordItem(kXPathIpv4State), "enable");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WebIpv4Test,
    testing::Values(
        WebCase{"NewAddress", "disable", "10.1.2.3", "255.255.0.0", "10.1.0.1", 0, "10.1.2.3/16", "10.1.0.1", "disable",
                true},
        WebCase{"SameSettings", "disable", "10.20.30.40", "255.0.0.0", "10.0.0.1", 0, "10.20.30.40/8", "10.0.0.1",
                "disable", false},
        WebCase{"NoAddressWithoutDhcp", "disable", "0.0.0.0", "0.0.0.0", "0.0.0.0", 0, "192.168.2.200/24",
                "192.168.2.201", "disable", true},
        WebCase{"DhcpOn", "disable", "10.20.30.40", "255.0.0.0", "10.0.0.1", 1, "10.20.30.40/8", "10.0.0.1", "enable",
                true},
        // DHCP switched off with an address given is written as off.
        WebCase{"DhcpOff", "enable", "10.20.30.40", "255.0.0.0", "10.0.0.1", 0, "10.20.30.40/8", "10.0.0.1", "disable",
                true},
        WebCase{"DhcpStaysOnInOtherCase", "Enable", "10.20.30.40", "255.0.0.0", "10.0.0.1", 1, "10.20.30.40/8",
                "10.0.0.1", "enable", false}),
    [](const testing::TestParamInfo<WebCase>& info) { return std::string(info.param.name); });

// A suite of its own, so that the success test above is not run again with the failure parameters,
// while SetUp and Post() are inherited.
class WebIpv4FailureTest : public WebIpv4Test {};

TEST_P(WebIpv4FailureTest, UnreadableRecordIsNeverWrittenAndEtcComesBack) {
  // Removed only after SetUp has edited it, so the request meets a record that has gone missing.
  std::filesystem::remove(Path(kXmlRecordPath));
  Post();
  StartConsoleCapture();
  ProcessWebXmlChanges();
  EndConsoleCapture();
  EXPECT_FALSE(HostEtcUnmounted());
  EXPECT_EQ(CountContaining(Journal(), "system, /sbin/ltrx_make_etc_ramdisk, 0"), 1u);
  EXPECT_EQ(cvm().updateIpv4, 0);
  EXPECT_EQ(cvm().uiControllerResetRequired, 0u);
  EXPECT_FALSE(std::filesystem::exists(Path(kXmlImportPath)));
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "System,Error processing Web IPv4 Changes"), 1u);
}

TEST_P(WebIpv4FailureTest, MaskWithoutAPrefixChangesNothing) {
  Post();
  // Replaces the valid mask from Post(). The zero octet between two full ones means that no prefix
  // length can express it.
  cvm().newIpv4NM = Address("255.0.255.0");
  StartConsoleCapture();
  ProcessWebXmlChanges();
  EndConsoleCapture();
  EXPECT_FALSE(HostEtcUnmounted());
  EXPECT_EQ(cvm().updateIpv4, 0);
  EXPECT_EQ(cvm().uiControllerResetRequired, 0u);
  EXPECT_FALSE(std::filesystem::exists(Path(kXmlImportPath)));
  EXPECT_EQ(CountContaining(DrainQueue(kErrorQueueKey), "System,Error processing Web IPv4 Changes"), 1u);
}

TEST_P(WebIpv4FailureTest, NothingWithoutTheRequestCode) {
  Post();
  // Any code other than the request code must be left standing, not cleared. The absent journal
  // shows that no host action was carried out either.
  cvm().updateIpv4 = 84;
  ProcessWebXmlChanges();
  EXPECT_EQ(cvm().updateIpv4, 84);
  EXPECT_FALSE(std::filesystem::exists(HostJournalPath()));
}

INSTANTIATE_TEST_SUITE_P(Requests, WebIpv4FailureTest,
                         testing::Values(WebCase{"NewAddress", "disable", "10.1.2.3", "255.255.0.0", "10.1.0.1", 0,
                                                 "10.1.2.3/16", "10.1.0.1", "disable", true}),
                         [](const testing::TestParamInfo<WebCase>& info) { return std::string(info.param.name); });

// The octets lie in memory as 0A 01 02 03, which a little-endian load turns into 0x0302010A.
TEST(WebIpv4Address, FirstOctetInTheLowestByte) { EXPECT_EQ(Address("10.1.2.3"), 0x0302010Au); }

// Through the loop: values and 85, then one pass.
class WebIpv4PassTest : public SupervisorTest {};

TEST_F(WebIpv4PassTest, APassAppliesTheRequest) {
  Start();
  cvm().newIpv4IP = Address("172.16.5.9");
  cvm().newIpv4NM = Address("255.255.255.0");
  cvm().newIpv4GW = Address("172.16.5.1");
  cvm().newIpv4DHCP = 0;
  cvm().updateIpv4 = kUpdateIpv4Request;
  StartConsoleCapture();
  MainLoopPass();
  const std::string output = EndConsoleCapture();
  EXPECT_THAT(output, HasSubstr("Changes were made, a reset is required"));
  EXPECT_EQ(cvm().uiControllerResetRequired, kControllerResetRequest);
  EXPECT_EQ(RecordItem(kXPathIpv4Address), "172.16.5.9/24");
  EXPECT_EQ(RecordItem(kXPathIpv4Gateway), "172.16.5.1");
}

}  // namespace
}  // namespace supervisortest

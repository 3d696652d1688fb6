// The answers of GetData against a seeded store: each block is compared with
// the record bytes in the same segments the answer was read from, and every
// byte an answer does not name must stay 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AnswerParts.h"
#include "Answers.h"
#include "Console.h"
#include "WebTestSupport.h"

namespace {

using Range = std::pair<size_t, size_t>;  // first and last byte, inclusive

// Each test seeds the store through WebStoreTest, asks through Ask, and checks the answer twice:
// ExpectBytes for what must be copied, ExpectOnly for what must stay untouched. Printed lines are
// collected in console_, which tests clear or search.
class Answers : public WebStoreTest {
 protected:
  // When the base set-up skips the test, the console is not installed. GoogleTest still calls
  // TearDown after a skip, so that must work without it.
  void SetUp() override {
    WebStoreTest::SetUp();
    if (IsSkipped()) return;
    SetConsole(&console_);
  }
  // The console pointer is withdrawn before anything else, as console_ is a member and dies with
  // the fixture; a pointer left behind would dangle.
  void TearDown() override {
    SetConsole(nullptr);
    WebStoreTest::TearDown();
  }

  // Builds a request with the target low byte first and the jar in byte 2, the rest 0: target
  // 0xC06F, jar 3 gives 6F C0 03. The answer buffer is zeroed before the call, which is what lets
  // ExpectOnly take a non-zero byte as one that GetData wrote.
  std::vector<uint8_t> Ask(uint16_t target, uint8_t jar) {
    uint8_t record[kWebRequestBytes] = {static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8), jar};
    std::vector<uint8_t> answer(kWebAnswerBytes, 0);
    GetData(record, answer.data());
    return answer;
  }

  // There is no bounds check: `at` plus `bytes` must lie within the answer and `bytes` within the
  // record. A failure names the offset of the copy, not the first differing byte.
  static void ExpectBytes(const std::vector<uint8_t>& a, size_t at, const void* record, size_t bytes) {
    EXPECT_EQ(0, std::memcmp(a.data() + at, record, bytes)) << "record copy at " << at;
  }
  // Every byte outside the echo and `ranges` is 0.
  static void ExpectOnly(const std::vector<uint8_t>& a, std::initializer_list<Range> ranges) {
    // Starts at 3 because bytes 0 to 2 echo the request. An empty list therefore demands an answer
    // of nothing but the echo. Bytes inside a range are not looked at, so a range permits content
    // but does not prove it.
    for (size_t i = 3; i < a.size(); ++i) {
      bool named = false;
      for (const Range& r : ranges) named = named || (i >= r.first && i <= r.second);
      if (!named) {
        EXPECT_EQ(a[i], 0) << "byte " << i;
      }
    }
  }
  // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more moved up 24
  // places does not fit a signed int; 0xA0B0C0D0 in the status test is such a value. The lower
  // three bytes stay below that limit. Reading byte by byte also makes odd offsets such as 353
  // harmless.
  static uint32_t Le32(const std::vector<uint8_t>& a, size_t at) {
    return a[at] | a[at + 1] << 8 | a[at + 2] << 16 | static_cast<uint32_t>(a[at + 3]) << 24;
  }
  // Writes seed, seed + 7, seed + 14 and so on, modulo 256. As 7 is odd, the pattern repeats only
  // after 256 bytes, so a copy taken from a slightly wrong place in the record does not compare
  // equal.
  static void Fill(void* record, size_t bytes, uint8_t seed) {
    auto* p = static_cast<uint8_t*>(record);
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
  }

  // The output grows through a test, so a test that counts lines or looks for one from a given
  // request clears it first.
  ScriptedConsole console_{""};
};

// ------------------------------------------------------------------ dispatch

TEST_F(Answers, EchoTheReadTargetAndJarAndLeaveUnknownTargetsEmpty) {
  // Covers targets with no handler as well as known ones whose jar or record does not exist: all
  // must give an empty answer. A null line means that the console is not checked for that case.
  // The two numbers after "buf" are the request's first two bytes, the target's low and high byte.
  struct Case {
    uint16_t target;
    uint8_t jar;
    const char* line;  // expected on the console, or nullptr
  } cases[] = {
      {0, 2, "GetData() Unprocessed Entity[0] 0, 0x0000, Entity[1] 2, buf 0,0\n\r"},
      {0x7305, 7, nullptr},
      {0xC077, 0, "Unprocessed Entity[0] 49271, 0xC077"},
      {0xC083, 1, nullptr},
      {0xC06F, 7, nullptr},
      {70, 3, "Unprocessed Entity[0] 70, 0x0046, Entity[1] 3"},
      {0x80FA, 0, "GN5web.GetData() Requesting HVAC Data\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Both the text and the counter are reset for each case. Reports thin out as the count grows,
    // so a count carried over from an earlier case could suppress the line expected here.
    console_.output.clear();
    UnprocessedTargets().Reset();
    const std::vector<uint8_t> a = Ask(c.target, c.jar);
    EXPECT_EQ(Le16(a, 0), c.target);
    EXPECT_EQ(a[2], c.jar);
    ExpectOnly(a, {});
    if (c.line != nullptr) {
      EXPECT_NE(console_.output.find(c.line), std::string::npos) << console_.output;
    }
  }
}

// A sweep of read targets must not flood the console.
TEST_F(Answers, UnknownTargetsAreReportedOnceThenEachTenfold) {
  UnprocessedTargets().Reset();
  console_.output.clear();
  // The requests cycle through the 50 targets 2233 to 2282, yet the count runs over all of them
  // together. Lines appear at the 1st, 10th, 100th and 1000th request, hence 4; counting per
  // target would give at least 50.
  for (int i = 0; i < 1000; ++i) Ask(static_cast<uint16_t>(2233 + i % 50), 0);
  size_t lines = 0;
  // Stepping `at` by one after a match keeps the next search from finding the same match again.
  for (size_t at = 0; (at = console_.output.find("Unprocessed Entity", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 4u) << console_.output;
  // The first report names the first target asked: 2233 is 0x08B9, so its bytes are 185 (0xB9) and
  // 8.
  EXPECT_NE(console_.output.find("Unprocessed Entity[0] 2233, 0x08B9, Entity[1] 0, buf 185,8\n\r"), std::string::npos);
  for (const char* count : {", 10 such so far", ", 100 such so far", ", 1000 such so far"})
    EXPECT_NE(console_.output.find(count), std::string::npos) << count;
  // The total includes the requests that printed nothing.
  EXPECT_EQ(UnprocessedTargets().Total(), 1000u);
}

// ------------------------------------------------------------------ identity

TEST_F(Answers, IdentityCarriesTheSiteRecordAndScrambledPasswords) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  const uint8_t mac[6] = {0x00, 0x20, 0x4A, 0x12, 0xAB, 0xCD};
  std::memcpy(cvm->mac, mac, 6);
  std::strcpy(ptrEntityPhyObjects[EntityRowOf(1)].entPhysicalAlias, "Plant North");
  // Longer than the 20 bytes the answer has room for, so the copy must stop at the field's end:
  // byte 470 already belongs to the second password.
  std::strcpy(reinterpret_cast<char*>(cnvm->webPassword1), "abcdefghijklmnopqrstuvwx");  // 24 characters
  std::strcpy(reinterpret_cast<char*>(cnvm->webPassword2), "adm");
  cvm->presentPort = 4;
  // Wider than 16 bits on purpose: the answer carries only the low half, so 0x10203 arrives as
  // 0x0203.
  cvm->uiTotalBatterySensors = 0x10203;
  cvm->remAlarms = 9;
  ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemControl = 0x1234;

  const std::vector<uint8_t> a = Ask(0, 0);
  ExpectBytes(a, 50, mac, 6);
  EXPECT_STREQ(reinterpret_cast<const char*>(&a[56]), "Plant North");
  EXPECT_STREQ(reinterpret_cast<const char*>(&a[98]), "1.43");
  EXPECT_EQ(Le16(a, 115), kWebPasswordKey);
  EXPECT_EQ(Le16(a, 118), 0x0203);
  EXPECT_EQ(a[120], 6);
  EXPECT_EQ(a[121], 40);
  EXPECT_EQ(a[123], 4);
  ExpectBytes(a, 124, ptrVtlBatAgentObjects, 312);
  EXPECT_EQ(a[439], 22);
  EXPECT_EQ(Le16(a, 447), 0x1234);
  EXPECT_EQ(a[449], 9);
  EXPECT_EQ(a[490], static_cast<uint8_t>(ptrVtlBatControllerStatusDP[0].enumDiscreteAlarmState));

  // Byte 437: the virtual-string index's highest active row plus 1.
  MakeSplit();
  ASSERT_EQ(ptrVtlBatVirtualStringIndex->usHighestActiveRow, 1);
  EXPECT_EQ(Ask(0, 0)[437], 2);

  // Byte i is scrambled with bits i to i+7 of the key; from 16 on, plain.
  for (size_t i = 0; i < 20; ++i) {
    // The shifted key is cut to its low 8 bits. The key fits in 16 bits, so from byte 9 on fewer
    // than 8 key bits remain and the top of the mask is 0.
    const uint8_t mask = static_cast<uint8_t>(i < 16 ? kWebPasswordKey >> i : 0);
    EXPECT_EQ(a[450 + i], cnvm->webPassword1[i] ^ mask) << i;
  }
  // The second password has 3 characters. The bytes after it must be 0, not the bare mask, so
  // scrambling ends with the text instead of running over the whole field.
  for (size_t i = 3; i < 20; ++i) EXPECT_EQ(a[470 + i], 0) << i;
  // The page's unscrambling is the same operation.
  uint8_t field[21] = {};
  // The field has 21 bytes so that the 20 scrambled ones are followed by a zero.
  std::memcpy(field, &a[450], 20);
  uint8_t back[20];
  EncodePassword(back, field, kWebPasswordKey);
  // An XOR with the same mask undoes itself, so encoding twice gives back the text. The length is
  // given explicitly because the 20 bytes in `back` have no terminator, and only the first 20 of
  // the 24 characters were carried.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 20), "abcdefghijklmnopqrst");
}

// ------------------------------------------------------------ upload block

TEST_F(Answers, UploadBlockLiesAt420InStatusAndUnitAnswersAndAt400InJarAnswers) {
  UploadContext& u = ptrCommonVolatileMemory->ulc;
  u.eStatus = static_cast<eUploadStatus>(3);
  u.usUploadRecordNumber = 0x0102;
  u.usString = 5;
  u.cPicType = 7;
  std::strcpy(u.cFileName, "rim_v2.hex");
  // Negative where char is signed. The answer widens it to 16 bits and must give 0x00E1; a
  // sign-extending copy would give 0xFFE1.
  u.cTargetDeviceType = static_cast<char>(0xE1);
  u.cTargetAddress = 0x2A;
  u.usTotalUploadRecords = 999;
  u.cC1Attempts = 4;
  u.eControl = static_cast<eUploadControl>(2);
  u.eTarget = static_cast<eUploadTarget>(5);
  u.usSensor = 0x0708;
  u.usHwVersion = 0x0A0B;
  u.usFwVersion = 0x0C0D;
  u.cBootloaderVersion = 0x11;
  u.cSendReset = 1;
  u.eAddressMode = static_cast<eUploadAddressMode>(2);
  u.ePort = static_cast<eUploadPort>(2);
  u.cBreakAttempts = 9;
  u.eFileStatus = static_cast<eUploadFileStatus>(3);
  ptrCommonVolatileMemory->usVoltarisInitComplete = 55;
  // The same block is checked at both places: offset 420 for the status and unit answers, 400 for
  // jar answers. Jar 41 does not exist and still gets the block, so it does not depend on finding
  // the jar.
  for (auto [target, jar, base] : {std::tuple{0, 1, 420}, {0xC06F, 0, 420}, {1, 2, 400}, {1, 41, 400}}) {
    SCOPED_TRACE(target);
    const std::vector<uint8_t> a = Ask(static_cast<uint16_t>(target), static_cast<uint8_t>(jar));
    const size_t b = static_cast<size_t>(base);
    EXPECT_EQ(Le16(a, b), 3);
    EXPECT_EQ(Le16(a, b + 2), 0x0102);
    EXPECT_EQ(Le16(a, b + 4), 5);
    EXPECT_EQ(Le16(a, b + 6), 5);
    EXPECT_EQ(Le16(a, b + 8), 0x0708);
    EXPECT_EQ(Le16(a, b + 10), 0x0A0B);
    EXPECT_EQ(Le16(a, b + 12), 0x0C0D);
    EXPECT_EQ(a[b + 14], 0x11);
    EXPECT_EQ(a[b + 15], 1);
    EXPECT_EQ(a[b + 16], 7);
    EXPECT_EQ(a[b + 17], 2);
    EXPECT_EQ(Le16(a, b + 52), 2);
    EXPECT_EQ(a[b + 60], 9);
    EXPECT_EQ(Le16(a, b + 64), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(&a[b + 18]), "rim_v2.hex");
    EXPECT_EQ(Le16(a, b + 50), 0x00E1);
    EXPECT_EQ(Le16(a, b + 54), 0x002A);
    // No field set above belongs here; these two bytes must stay 0 between the target address and
    // the record total.
    EXPECT_EQ(Le16(a, b + 56), 0);
    EXPECT_EQ(Le16(a, b + 58), 999);
    EXPECT_EQ(a[b + 61], 4);
    // This value comes from the common memory, not from the upload context, although it travels
    // inside the block. The last field follows at 66, so the block is 68 bytes long: 400 to 467 or
    // 420 to 487.
    EXPECT_EQ(Le16(a, b + 62), 55);
    EXPECT_EQ(Le16(a, b + 66), 2);
  }
  // A jar that does not exist: the upload block and bytes 490 to 492 only.
  ExpectOnly(Ask(1, 41), {{400, 467}, {490, 492}});
}

TEST_F(Answers, StatusCarriesCountersAddressesAndTheLogFolder) {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  const uint8_t mac[6] = {0, 0x20, 0x4A, 0x0B, 0xC0, 0xDE};
  std::memcpy(cvm->mac, mac, 6);
  std::strcpy(cvm->flashDrivePath, "/mnt/usbfs/sda1");
  std::strcpy(reinterpret_cast<char*>(cvm->ipv4String), "192.168.1.20");
  std::strcpy(cvm->linuxVersion, "Linux 4.9");
  cvm->uiBatterySensorErrors = 0xA0B0C0D0;
  ptrCommonNonvolatileMemory->uiProcessCrashes = 3;
  // The numeric form is set independently of ipv4String, as the answer carries both. Its lowest
  // byte is the first part of the address: the top byte 0x14 is 20, the last part of the text.
  cvm->ipv4IP = 0x1401A8C0;
  cvm->ipv4DHCP = 1;
  // Every other field with a value of its own, so that no two can be confused.
  CommonNonvolatileMemory* cnvm = ptrCommonNonvolatileMemory;
  VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  cnvm->minimumAlarmTime = 0x01020304;
  cnvm->uiWatchdogResetCount = 0x11121314;
  cvm->usVoltarisInitComplete = 55;
  cvm->remAlarms = 7;
  site->ucVtlBatVirtualStringArrow = 9;
  ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemStatus = 0x0203;
  site->usVtlVRFreeDriveSpace = 0x1111;
  site->usVtlVRFreeThumbDriveSpace = 0x2222;
  cvm->usGoodLogFiles = 0x0333;
  cvm->usBadLogFiles = 0x0444;
  cvm->uiBatterySensorPolls = 0x21222324;
  std::strcpy(reinterpret_cast<char*>(cvm->ipv4GWString), "192.168.1.1");
  std::strcpy(reinterpret_cast<char*>(cvm->ipv4NMString), "255.255.255.0");
  cvm->ucSetupRunning = 1;
  cvm->ipv4GW = 0x0101A8C0;
  cvm->ipv4NM = 0x00FFFFFF;
  cvm->updateIpv4 = 85;
  cvm->uiControllerResetRequired = 0x10AAAA01;
  cvm->newIpv4DHCP = 2;
  // The clock is read on both sides of the request, because a second may pass while the answer is
  // being built.
  const time_t before = time(nullptr);
  const std::vector<uint8_t> a = Ask(0, 1);
  const time_t after = time(nullptr);
  EXPECT_EQ(Le32(a, 50), 0x01020304u);
  EXPECT_EQ(Le16(a, 54), 55);
  EXPECT_EQ(a[56], 7);
  EXPECT_EQ(a[62], 9);
  EXPECT_EQ(Le16(a, 63), 0x0203);
  EXPECT_EQ(Le16(a, 66), 0x1111) << "free drive space";
  EXPECT_EQ(Le16(a, 68), 0x2222) << "free thumb drive space";
  EXPECT_EQ(Le16(a, 72), 0x0333);
  EXPECT_EQ(Le16(a, 74), 0x0444);
  EXPECT_EQ(Le32(a, 76), 0x21222324u);
  // The folder is put together from two fields: the last part of the flash drive path, sda1, and
  // the end of the MAC address. The bytes 0B C0 DE keep their leading zero.
  EXPECT_STREQ(reinterpret_cast<const char*>(&a[100]), "/Logfiles/sda1/MA0BC0DE");
  EXPECT_STREQ(reinterpret_cast<const char*>(&a[160]), "192.168.1.20");
  EXPECT_STREQ(reinterpret_cast<const char*>(&a[180]), "192.168.1.1");
  EXPECT_STREQ(reinterpret_cast<const char*>(&a[200]), "255.255.255.0");
  EXPECT_STREQ(reinterpret_cast<const char*>(&a[220]), "Linux 4.9");
  EXPECT_EQ(Le32(a, 80), 0xA0B0C0D0u);
  EXPECT_EQ(Le32(a, 84), 0x11121314u);
  EXPECT_EQ(Le32(a, 88), 3u);
  EXPECT_EQ(a[339], 1);
  EXPECT_EQ(Le32(a, 340), 0x1401A8C0u);
  EXPECT_EQ(Le32(a, 344), 0x0101A8C0u);
  EXPECT_EQ(Le32(a, 348), 0x00FFFFFFu);
  EXPECT_EQ(a[352], 85);
  EXPECT_EQ(Le32(a, 353), 0x10AAAA01u);
  EXPECT_EQ(a[357], 2);
  EXPECT_EQ(a[358], 1);
  // Checked only for being non-zero, as the test sets no value for it.
  EXPECT_NE(Le32(a, 58), 0u);
  // The local time as hours:minutes:seconds month-day-year, the month
  // counted from 1; the answer was built at one of the seconds seen around it.
  const std::string clock(reinterpret_cast<const char*>(&a[300]));
  // Holds the text for each second from `before` to `after`, usually one or two. Comparing with a
  // single reading would fail whenever the second changed during the request.
  std::vector<std::string> seen;
  for (time_t t = before; t <= after; ++t) {
    struct tm local {};
    localtime_r(&t, &local);
    char text[40];
    // The dash in %-m and %-d drops the leading zero, a glibc extension. strftime counts months
    // from 1 although tm_mon counts from 0.
    strftime(text, sizeof text, "%H:%M:%S %-m-%-d-%Y", &local);
    seen.emplace_back(text);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), clock), seen.end()) << clock << " not " << seen.front();
}

// ----------------------------------------------------------- birth certificates

TEST_F(Answers, BirthCertificateHalvesAreTheRecordsTwoHalves) {
  const uint16_t row = Row(ptrVtlBatBatteryIndex, 1, 3);
  ASSERT_NE(row, kNoRow);
  auto& certificate = ptrVtlBatJarBirthCertificateObjects[row];
  // With seed 11 the second half starts at 11 + 376 * 7 = 2643, which is 83 modulo 256, while the
  // first starts at 11. Swapped or repeated halves therefore fail the comparison.
  Fill(&certificate, sizeof certificate, 11);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&certificate);
  // The target's high byte picks the half, 0x71 or 0x72, and its low byte the string. Each half is
  // 376 bytes, so the first fills bytes 50 to 425.
  const std::vector<uint8_t> first = Ask(0x7101, 3);
  ExpectBytes(first, 50, bytes, 376);
  ExpectOnly(first, {{50, 425}});
  const std::vector<uint8_t> second = Ask(0x7201, 3);
  ExpectBytes(second, 50, bytes + 376, 376);
  EXPECT_NE(console_.output.find("GetJarBirthCert() START string 1, jar 3, part 2, length 376 \n\r"),
            std::string::npos);
  ExpectOnly(Ask(0x7101, 9), {});  // no such jar
}

// ------------------------------------------------------------ battery answers

TEST_F(Answers, StringAnswerCopiesTheStringRecordAndItsBank) {
  // `s` refers to the record in the store, not to a copy, so changing the bank through it further
  // down affects the next answer.
  VtlBatStringDefinations& s = String(1);
  s.ucVtlBatStringBatteryBank = 2;
  s.ucVtlBatStringPolarityControl = 1;
  // Bank numbers count from 1 and the table from 0: bank 2 is entry 1.
  VtlBatBankDefinations& bank = ptrVtlBatBankObjects[1];
  bank.usVtlBatBankRemainingRuntime = 0x0321;
  bank.usVtlBatBankDischargeStatus = 0x0102;
  bank.usVtlBatBankEstimatedLoad = 0x0111;
  bank.sVtlBatBankMeasuredDischargeCurrent = -2;
  bank.usVtlBatBankTotalAmpHours = 0x0333;
  bank.usVtlBatBankTotalAdjustedAmpHours = 0x0444;
  bank.usVtlBatBankAdjustedEstimatedRuntime = 0x0555;
  ptrVtlBatBankRemainingRuntimeAP[1].enumCurrentAlarmState = cas::casLO;
  ptrCommonVolatileMemory->presentJar = 17;
  const std::vector<uint8_t> a = Ask(1, 0);
  ExpectBytes(a, 50, &s, sizeof s);
  EXPECT_EQ(Le16(a, 421 + 0), 0x0111);
  // The current is signed and travels as two's complement, so -2 reads back as 0xFFFE.
  EXPECT_EQ(Le16(a, 421 + 2), 0xFFFE);
  // Only the low byte of the discharge status is carried: 0x0102 gives 0x02.
  EXPECT_EQ(a[421 + 4], 0x02);
  EXPECT_EQ(Le16(a, 421 + 5), 0x0333);
  EXPECT_EQ(Le16(a, 421 + 7), 0x0444);
  EXPECT_EQ(Le16(a, 421 + 9), 0x0555);
  EXPECT_EQ(Le16(a, 421 + 11), 0x0321);
  EXPECT_EQ(a[421 + 13], 4);
  EXPECT_EQ(a[444], static_cast<uint8_t>(ptrVtlBatStringVoltageAP[Row(ptrVtlBatStringIndex, 1)].enumCurrentAlarmState));
  EXPECT_EQ(Le16(a, 446), 1);
  EXPECT_EQ(a[448], 17);
  // String 1's float current sensor module 131 and ground monitor 141 exist.
  EXPECT_NE(a[465], 0);
  EXPECT_NE(Le16(a, 490), 0);

  // A bank outside 1 to 16 leaves the bank block empty.
  s.ucVtlBatStringBatteryBank = 17;
  const std::vector<uint8_t> b = Ask(1, 0);
  for (size_t i = 421; i <= 434; ++i) EXPECT_EQ(b[i], 0) << i;
}

// Each alarm-state byte is the state of its own property: every property
// is given a state of its own (the answer carries the state's low byte).
TEST_F(Answers, AlarmStateBytesOfEachPropertyLieAtTheirOwnOffsets) {
  // The numbers need not be named states. They serve as markers, and work because the answer is
  // expected to copy a state without interpreting it.
  auto analog = [](AnalogProperties* p, uint8_t v) { p->enumCurrentAlarmState = static_cast<cas>(v); };
  auto discrete = [](DiscreteProperties* p, uint8_t v) { p->enumDiscreteAlarmState = static_cast<DiscreteAlarmState>(v); };
  const uint16_t s = Row(ptrVtlBatStringIndex, 1);
  discrete(&ptrVtlBatStringAggregateAdmitStatusDP[s], 20);
  discrete(&ptrVtlBatStringSensorComStatusDP[s], 21);
  analog(&ptrVtlBatStringRippleCurrentAP[s], 22);
  analog(&ptrVtlBatStringDischargeCurrentAP[s], 23);
  discrete(&ptrVtlBatStringDischargeStatusDP[s], 24);
  analog(&ptrVtlBatStringJarVoltageDeltaAP[s], 25);
  analog(&ptrVtlBatStringVoltageAP[s], 26);
  analog(&ptrVtlBatStringCurrentAP[s], 27);
  const std::vector<uint8_t> a = Ask(1, 0);
  const std::pair<size_t, int> stringBytes[] = {{436, 20}, {437, 21}, {438, 22}, {439, 23},
                                                {440, 24}, {441, 25}, {444, 26}, {445, 27}};
  for (const auto& [at, state] : stringBytes) EXPECT_EQ(a[at], state) << "string byte " << at;

  const uint16_t j = Row(ptrVtlBatBatteryIndex, 1, 2);
  analog(&ptrVtlBatBatteryVoltageAP[j], 30);
  analog(&ptrVtlBatBatteryTemperatureAP[j], 31);
  analog(&ptrVtlBatBatteryCellCondChangeAP[j], 32);
  discrete(&ptrVtlBatBatteryElectrolyteLevelDP[j], 33);
  const std::vector<uint8_t> jar = Ask(1, 2);
  // The four states lie in the order they were set, so byte 480 holds 30 and byte 483 holds 33.
  for (size_t at = 480; at <= 483; ++at) EXPECT_EQ(jar[at], 30 + (at - 480)) << "jar byte " << at;

  // Virtual string 1 has to be made before its row is looked up, because the row indexes all the
  // property tables that follow.
  MakeCombinedA();
  const uint16_t v = Row(ptrVtlBatVirtualStringIndex, 1);
  discrete(&ptrVtlBatVirtualStringSensorComStatusDP[v], 40);
  analog(&ptrVtlBatVirtualStringRippleCurrentAP[v], 41);
  analog(&ptrVtlBatVirtualStringDischargeCurrentAP[v], 42);
  discrete(&ptrVtlBatVirtualStringDischargeStatusDP[v], 43);
  analog(&ptrVtlBatVirtualStringJarVoltageDeltaAP[v], 44);
  discrete(&ptrVtlBatVirtualStringAggregateAdmitStatusDP[v], 45);
  analog(&ptrVtlBatVirtualStringVoltageAP[v], 46);
  analog(&ptrVtlBatVirtualStringCurrentAP[v], 47);
  discrete(&ptrVtlBatVirtualStringBatteryPackAlarmStatusDP[v], 48);
  const std::vector<uint8_t> vs = Ask(65, 0);
  const std::pair<size_t, int> virtualBytes[] = {{437, 40}, {438, 41}, {439, 42}, {440, 43}, {441, 44},
                                                 {443, 45}, {444, 46}, {445, 47}, {446, 48}};
  for (const auto& [at, state] : virtualBytes) EXPECT_EQ(vs[at], state) << "virtual string byte " << at;
}

TEST_F(Answers, UnconfiguredStringCarriesOnlyTheStatusAndItsModules) {
  // Only the status block at 448 to 463 may hold anything; the record area from 50 and the alarm
  // bytes must stay 0.
  const std::vector<uint8_t> a = Ask(5, 0);  // no string 5, no modules 135 and 145
  ExpectOnly(a, {{448, 463}});
}

TEST_F(Answers, JarAnswersCopyThePhysicalJarRecord) {
  VtlBatJarDefinations& jar = Jar(2, 4);
  Fill(&jar, sizeof jar, 3);
  const std::vector<uint8_t> a = Ask(2, 4);
  ExpectBytes(a, 50, &jar, sizeof jar);
  EXPECT_EQ(a[480], static_cast<uint8_t>(ptrVtlBatBatteryVoltageAP[Row(ptrVtlBatBatteryIndex, 2, 4)].enumCurrentAlarmState));

  // Combined string A over strings 1 and 2: its jar 8 is string 2's jar 4.
  MakeCombinedA();
  const std::vector<uint8_t> v = Ask(1, 8);
  ExpectOnly(v, {{400, 467}, {490, 492}});  // physical string 1 has no jar 8
  const uint16_t vsEntity = 1;
  const uint16_t key[3] = {vsEntity, 8, 0};
  std::vector<uint8_t> direct(kWebAnswerBytes, 0);
  // Called directly, with a key of virtual string, jar and 0, because target 1 means physical
  // string 1, as the request above shows. The echo is not checked here. The bytes must equal those
  // of the physical jar filled at the start.
  GetVirtualJarData(direct.data(), key);
  ExpectBytes(direct, 50, &jar, sizeof jar);
}

TEST_F(Answers, VirtualStringAnswerFollowsTheVirtualStringMode) {
  MakeCombinedA();
  const uint16_t row = Row(ptrVtlBatVirtualStringIndex, 1);
  ASSERT_NE(row, kNoRow);
  const std::vector<uint8_t> a = Ask(65, 0);
  ExpectBytes(a, 50, &ptrVtlBatVirtualStringObjects[row], sizeof(VtlBatVirtualStringDefinations));
  // Byte 48 is the string's place in sorted order, counted from 1, while usLogicalPosition counts
  // from 0.
  EXPECT_EQ(a[48], IndexRowAt(ptrVtlBatVirtualStringIndex, row)->usLogicalPosition + 1);
  EXPECT_EQ(Le16(a, 435), ptrVtlBatVirtualStringIndex->usHighestActiveRow);
  ExpectOnly(Ask(66, 0), {{448, 463}});  // no string B

  // While jars are added to virtual strings: only the status block.
  ptrVtlBatVirtualBatteryIndex->eIndexLock = IndexLock::locked;
  // The lock sits on the virtual battery index, yet the string's own record and its place at byte
  // 48 must be withheld too. The lock is part of the store, so it is released again afterwards.
  ExpectOnly(Ask(65, 0), {{448, 463}});
  ptrVtlBatVirtualBatteryIndex->eIndexLock = IndexLock::accessOk;
}

TEST_F(Answers, SplitSubstringsAnswerByEntityAndBySortedPlace) {
  MakeSplit();
  const uint16_t second = Row(ptrVtlBatVirtualStringIndex, 102);
  ASSERT_NE(second, kNoRow);
  const std::vector<uint8_t> byEntity = Ask(102, 0);
  ExpectBytes(byEntity, 50, &ptrVtlBatVirtualStringObjects[second], sizeof(VtlBatVirtualStringDefinations));
  // Adding the place to 64 gives the target for asking by order: place 2 is target 66. Both ways
  // must lead to the same record.
  const uint8_t place = byEntity[48];
  EXPECT_EQ(place, IndexRowAt(ptrVtlBatVirtualStringIndex, second)->usLogicalPosition + 1);
  // The same substring by its place in sorted order (65 is the first).
  const std::vector<uint8_t> byPlace = Ask(static_cast<uint16_t>(64 + place), 0);
  ExpectBytes(byPlace, 50, &ptrVtlBatVirtualStringObjects[second], sizeof(VtlBatVirtualStringDefinations));
}

// ------------------------------------------------------------- module answers

TEST_F(Answers, ModuleAnswersCopyTheirRecords) {
  // The module targets are 0xC000 plus the module number: 0xC06F is 111, 0xC079 is 121, 0xC083 is
  // 131, 0xC08D is 141 and 0xC097 is 151. Jar 0 asks for the module itself, and for units with
  // inputs, outputs or devices another number picks one of those.
  std::strcpy(ptrEntityPhyObjects[EntityRowOf(111)].entPhysicalFirmwareRev, "fw 2.1");
  ptrCommonVolatileMemory->totalRemPolls = 0x01020304;
  ptrCommonVolatileMemory->uiBatterySensorPolls = 77;
  const uint16_t unit = Row(ptrVtlRaUnitIndex, 111);
  const std::vector<uint8_t> u = Ask(0xC06F, 0);
  ExpectBytes(u, 50, &ptrVtlRaUnitTableObjects[unit], 100);
  EXPECT_STREQ(reinterpret_cast<const char*>(&u[150]), "fw 2.1");
  EXPECT_EQ(Le32(u, 286), 0x01020304u);
  EXPECT_EQ(Le32(u, 320), 77u);

  const uint16_t input = Row(ptrVtlRaInputIndex, 111, 3);
  const std::vector<uint8_t> in = Ask(0xC06F, 3);
  ExpectBytes(in, 50, &ptrVtlRaInputTableObjects[input], 240);
  EXPECT_EQ(Le16(in, 294), static_cast<uint16_t>(ptrVtlRaInputDigitalStateDP[input].enumDiscreteAlarmState));
  ExpectOnly(in, {{50, 301}});

  const uint16_t output = Row(ptrVtlRaOutputIndex, 121, 2);
  const std::vector<uint8_t> out = Ask(0xC079, 2);
  ExpectBytes(out, 50, &ptrVtlRaOutputTableObjects[output], 244);
  ExpectOnly(out, {{50, 293}});

  // The sensor record replaces the sensor-bus counters at 320 to 327.
  const uint16_t fcs = Row(ptrVtlRaFcsIndex, 131);
  Fill(&ptrVtlRaFcsTableObjects[fcs], 100, 5);
  const std::vector<uint8_t> f = Ask(0xC083, 0);
  // The record covers 300 to 399, so comparing all 100 bytes also shows that no counter was
  // written over it at 320.
  ExpectBytes(f, 300, &ptrVtlRaFcsTableObjects[fcs], 100);

  const uint16_t ugm = Row(ptrVtlRaUgmIndex, 141);
  // Four different states, so that two exchanged offsets show up. The record's 80 bytes end at 379
  // and the states follow as 16-bit values from 380.
  ptrVtlRaUgmDifferentialVoltageAP[ugm].enumCurrentAlarmState = cas::casHIHI;
  ptrVtlRaUgmCommonModeVoltageAP[ugm].enumCurrentAlarmState = cas::casHI;
  ptrVtlRaUgmReferenceErrorAP[ugm].enumCurrentAlarmState = cas::casLO;
  ptrVtlRaUgmTroubleAlarmDP[ugm].enumDiscreteAlarmState = DiscreteAlarmState::dasDiscreteMajor;
  // The 5 does not choose the record: the expected row is found by module number alone.
  const std::vector<uint8_t> g = Ask(0xC08D, 5);
  ExpectBytes(g, 300, &ptrVtlRaUgmTableObjects[ugm], 80);
  EXPECT_EQ(Le16(g, 380), 2) << "differential voltage";
  EXPECT_EQ(Le16(g, 382), 3) << "common mode voltage";
  EXPECT_EQ(Le16(g, 384), 4) << "reference error";
  EXPECT_EQ(Le16(g, 386), 6) << "trouble";

  const uint16_t device = Row(ptrVtlRaDeviceIndex, 151, 8);
  ASSERT_NE(device, kNoRow);
  const std::vector<uint8_t> d = Ask(0xC097, 8);
  ExpectBytes(d, 50, &ptrVtlRaDeviceTableObjects[device], 224);
  ExpectOnly(d, {{50, 273}, {294, 295}});
}

TEST_F(Answers, MissingUnitGivesOnlyCountersAndUploadBlock) {
  // The counters are non-zero so that one written outside the permitted ranges would be noticed.
  // Target 0xC06E is module 110, which does not exist.
  ptrCommonVolatileMemory->totalRemErrors = 1;
  ptrCommonVolatileMemory->uiBatterySensorErrors = 1;
  ptrCommonVolatileMemory->usVoltarisInitComplete = 55;
  ExpectOnly(Ask(0xC06E, 0), {{284, 293}, {320, 327}, {420, 487}});
}

TEST_F(Answers, GroupAnswerCopiesGroupTemperatureAndSystem) {
  const uint16_t group = Row(ptrVtlQuorvelGroupIndex, 1);
  const uint16_t temp = Row(ptrVtlQuorvelTemperatureIndex, 1, 1);
  ptrVtlQuorvelSystemObjects->usVtlQuorvelSystemStatus = 0x0202;
  const std::vector<uint8_t> a = Ask(0x9001, 1);
  ExpectBytes(a, 50, &ptrVtlQuorvelGroupObjects[group], 172);
  ExpectBytes(a, 250, &ptrVtlQuorvelTemperatureObjects[temp], 100);
  ExpectBytes(a, 400, ptrVtlQuorvelSystemObjects, 100);
  // The jar byte selects the temperature sensor, and 0 selects none, so the area between the group
  // and system records stays empty.
  const std::vector<uint8_t> noTemp = Ask(0x9001, 0);
  for (size_t i = 250; i <= 399; ++i) EXPECT_EQ(noTemp[i], 0) << i;
  // Group 7 does not exist, but the system record does not depend on the group and is still copied
  // to 400 to 499.
  ExpectOnly(Ask(0x9007, 1), {{238, 239}, {244, 244}, {400, 499}});
}

}  // namespace

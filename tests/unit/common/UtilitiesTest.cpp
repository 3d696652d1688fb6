/*
 * Checks the port guard, byte-order helpers, CSV number writers, text helpers, Base64 and network
 * queries of the utilities. Most tests walk a table of inputs and expected results, and many fill
 * the output with a marker first so that a missing terminator or a write beyond the limit shows.
 * The CSV writers and Base64 are also compared with independent references: snprintf and the
 * openssl command. Tests that bind the guarded ports or reconfigure interfaces first ask
 * InOwnNamespaces and are skipped outside a private namespace; NetworkFixture then builds eth0 and
 * lends its record to the global memory pointer.
 */
#include "ConsoleCapture.h"
#include "Utilities.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CommonMemory.h"
#include "SharedMemory.h"
#include "TimeFunctions.h"

namespace {

// Only the exact text "1" counts; an unset variable or another value makes the tests that depend
// on it skip.
bool InOwnNamespaces() {
  const char* inside = getenv("GN5_IN_NAMESPACES");
  return inside != nullptr && strcmp(inside, "1") == 0;
}

// A macro rather than a function because GTEST_SKIP returns from the function it stands in. Inside
// a helper it would leave the helper alone and the test body would carry on.
#define REQUIRE_OWN_NAMESPACES()                                                         \
  if (!InOwnNamespaces()) {                                                              \
    GTEST_SKIP() << "changes network state: run through ctest, which gives every test " \
                    "its own namespaces";                                                \
  }

// ---------------------------------------------------------------------------
// Single-instance guard

TEST(CheckPort, TakesEachProgramPortOnceAndRefusesASecondBind) {
  REQUIRE_OWN_NAMESPACES();
  // Both calls come from one process, so the second can fail only because the first still holds
  // the port after returning. A caller therefore keeps the port until its process ends.
  for (uint16_t port = 30600; port <= 30608; ++port) {
    SCOPED_TRACE(port);
    EXPECT_EQ(CheckPort(port), 0);
    EXPECT_EQ(CheckPort(port), 1);
  }
}

// Runs the check in a separate process and carries its result back as the exit status. A child
// that did not exit normally gives -1, which matches neither expected result.
int CheckPortInChild(uint16_t port) {
  // Empties the stdio buffers before the fork, so the child does not start with a copy of
  // unwritten output that could appear twice.
  fflush(nullptr);
  const pid_t child = fork();
  // _exit leaves at once, without the exit handlers and test reporting that the child inherited
  // from its parent.
  if (child == 0) _exit(CheckPort(port));
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CheckPort, ASecondProgramFindsThePortTaken) {
  REQUIRE_OWN_NAMESPACES();
  ASSERT_EQ(CheckPort(30604), 0);
  EXPECT_EQ(CheckPortInChild(30604), 1);
}

// The first child never closes the port itself; its exit does. That the second child and then this
// process also get 0 shows that nothing lingers.
TEST(CheckPort, ThePortIsFreedWhenItsProgramEnds) {
  REQUIRE_OWN_NAMESPACES();
  EXPECT_EQ(CheckPortInChild(30603), 0);
  EXPECT_EQ(CheckPortInChild(30603), 0);
  EXPECT_EQ(CheckPort(30603), 0);
}

// The other socket holds the port on the loopback address alone, yet the guard must report it as
// taken. Closing that socket makes the same call succeed.
TEST(CheckPort, APortBoundOnOneAddressCountsAsTaken) {
  REQUIRE_OWN_NAMESPACES();
  const int other = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(other, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(30602);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(CheckPort(30602), 1);
  close(other);
  EXPECT_EQ(CheckPort(30602), 0);
}

// ---------------------------------------------------------------------------
// Byte order

TEST(ByteOrder, ReadersTakeTheirByteOrder) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint16_t bigEndian16;
    uint16_t littleEndian16;
    // The same two bytes as littleEndian16, read as signed: FE FF is 0xFFFE, which is -2, and 00
    // 80 is 0x8000, which is -32768.
    int16_t signedLittleEndian16;
    uint32_t bigEndian32;
  };
  const Case cases[] = {
      {{0x12, 0x34, 0x56, 0x78}, 0x1234, 0x3412, 0x3412, 0x12345678u},
      {{0xFE, 0xFF, 0x00, 0x80}, 0xFEFF, 0xFFFE, -2, 0xFEFF0080u},
      {{0x00, 0x80, 0xFF, 0xFF}, 0x0080, 0x8000, -32768, 0x0080FFFFu},
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFF, -1, 0xFFFFFFFFu},
      {{0x7D, 0x64, 0x00, 0x00}, 0x7D64, 0x647D, 0x647D, 0x7D640000u},
  };
  for (const Case& c : cases) {
    const uint8_t* bytes = c.bytes.data();
    const char* chars = reinterpret_cast<const char*>(bytes);
    // Each reader is tried through both pointer types because char may be signed. If the byte 0x80
    // were sign-extended, 00 80 would read as 0xFF80 instead of 0x0080.
    EXPECT_EQ(CharsToInt(bytes), c.bigEndian16);
    EXPECT_EQ(CharsToInt(chars), c.bigEndian16);
    EXPECT_EQ(CharsToIntLH(bytes), c.littleEndian16);
    EXPECT_EQ(CharsToIntLH(chars), c.littleEndian16);
    EXPECT_EQ(CharsToShortLH(bytes), c.signedLittleEndian16);
    EXPECT_EQ(CharsToShortLH(chars), c.signedLittleEndian16);
    EXPECT_EQ(CharsToLong(bytes), c.bigEndian32);
    EXPECT_EQ(CharsToLong(chars), c.bigEndian32);
  }
}

// Names without a suffix store the low byte first, just like those ending in LH; only the HL
// writers put the high byte first. 0x1234 becomes 34 12 in the first group and 12 34 in the
// second.
TEST(ByteOrder, WritersStoreTheirByteOrderAndNothingElse) {
  using Writer16 = void (*)(uint16_t, uint8_t*);
  struct Case16 {
    const char* name;
    Writer16 write;
    bool mostSignificantFirst;
  };
  const Case16 writers[] = {
      {"IntegerToChars", IntegerToChars, false},     {"ShortToChars", ShortToChars, false},
      {"IntegerToCharsLH", IntegerToCharsLH, false}, {"ShortToCharsHL", ShortToCharsHL, true},
      {"IntegerToCharsHL", IntegerToCharsHL, true},
  };
  for (const Case16& w : writers) {
    for (uint16_t value : {uint16_t{0x1234}, uint16_t{0x00FF}, uint16_t{0xFF00}, uint16_t{32100}}) {
      SCOPED_TRACE(std::string(w.name) + " " + std::to_string(value));
      // Two bytes are written into the middle of four, so the untouched 0xAA on either side shows
      // that a writer stays within its field.
      uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
      w.write(value, out + 1);
      const uint8_t high = static_cast<uint8_t>(value >> 8), low = static_cast<uint8_t>(value);
      EXPECT_EQ(out[1], w.mostSignificantFirst ? high : low);
      EXPECT_EQ(out[2], w.mostSignificantFirst ? low : high);
      EXPECT_EQ(out[0], 0xAA);
      EXPECT_EQ(out[3], 0xAA);
    }
  }
  uint8_t out[6] = {0xAA, 0, 0, 0, 0, 0xAA};
  LongToCharsLH(0x12345678u, out + 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xAA, 0x78, 0x56, 0x34, 0x12, 0xAA}));

  char frame[4] = {};
  ShortToCharsHL(0xBEEF, frame);
  EXPECT_EQ(CharsToInt(frame), 0xBEEF);
  IntegerToChars(0xBEEF, frame);
  EXPECT_EQ(CharsToIntLH(frame), 0xBEEF);
  LongToCharsLH(0xCAFEF00Du, frame);
  // Writer and reader use opposite orders here. 0xCAFEF00D is stored as 0D F0 FE CA, and reading
  // those bytes with the highest first gives 0x0DF0FECA.
  EXPECT_EQ(CharsToLong(frame), 0x0DF0FECAu);
}

// ---------------------------------------------------------------------------
// CSV number writers

using Writer = char* (*)(uint16_t, char*);

struct WriterKind {
  const char* name;
  Writer write;
  int places;
  bool isSigned;
  // Marks the writers that turn the raw values 32100 and 32766 into "NA,". The others print them
  // as numbers, for example "321.00," with two places.
  bool knowsNoReading;
};

const WriterKind kWriters[] = {
    {"Display0DecimalPlaces", Display0DecimalPlaces, 0, false, false},
    {"Display1DecimalPlace", Display1DecimalPlace, 1, false, true},
    {"Display1SignedDecimalPlace", Display1SignedDecimalPlace, 1, true, true},
    {"Display2DecimalPlaces", Display2DecimalPlaces, 2, false, false},
    {"Display3DecimalPlaces", Display3DecimalPlaces, 3, false, false},
    {"Display3SignedDecimalPlaces", Display3SignedDecimalPlaces, 3, true, false},
};

// Independent reference: the value scaled in floating point and printed with
// a fixed number of places ("%.*f" rounds exactly at these magnitudes).
std::string Reference(const WriterKind& writer, uint16_t raw) {
  // Tested on the raw value before any sign or scale is applied, as these two values stand for a
  // missing reading and not for a quantity.
  if (writer.knowsNoReading && (raw == 32100 || raw == 32766)) return "NA,";
  // The signed writers see the same 16 bits as two's complement: raw 65531 becomes -5, which with
  // one place prints as "-0.5,".
  const int value = writer.isSigned ? static_cast<int16_t>(raw) : raw;
  // Zero is written without decimals whatever the number of places, so it cannot go through the
  // format below, which would give "0.0," or "0.000,".
  if (value == 0) return "0,";
  char text[32];
  snprintf(text, sizeof text, "%.*f,", writer.places, value / std::pow(10.0, writer.places));
  return text;
}

std::string Written(const WriterKind& writer, uint16_t raw, char** end = nullptr) {
  char buffer[32];
  memset(buffer, 'x', sizeof buffer);
  char* position = writer.write(raw, buffer);
  if (end != nullptr) *end = position;
  // The returned pointer has to stand on the terminator, since the next writer continues there.
  // The buffer was filled with 'x', so a missing terminator would not pass unseen.
  EXPECT_EQ(position, buffer + strlen(buffer)) << writer.name << " " << raw;
  return buffer;
}

TEST(CsvWriters, EveryInputAgainstAnIndependentReference) {
  for (const WriterKind& writer : kWriters) {
    int mismatches = 0;
    // The counter is wider than the 16-bit input. A uint16_t would wrap from 65535 to 0 and the
    // loop would not end.
    for (uint32_t raw = 0; raw <= 0xFFFF; ++raw) {
      const std::string want = Reference(writer, static_cast<uint16_t>(raw));
      const std::string got = Written(writer, static_cast<uint16_t>(raw));
      // Counts each mismatch but describes just the first five, so a systematic error does not
      // flood the log with thousands of lines.
      if (got != want && ++mismatches <= 5) {
        ADD_FAILURE() << writer.name << "(" << raw << ") wrote \"" << got << "\", want \"" << want << "\"";
      }
    }
    EXPECT_EQ(mismatches, 0) << writer.name;
  }
}

TEST(CsvWriters, DocumentedCases) {
  struct Case {
    Writer write;
    int value;
    const char* text;
  };
  const Case cases[] = {
      {Display1DecimalPlace, 32100, "NA,"},
      {Display1DecimalPlace, 32766, "NA,"},
      {Display1DecimalPlace, 0, "0,"},
      {Display1DecimalPlace, 5, "0.5,"},
      {Display1DecimalPlace, 120, "12.0,"},
      {Display1DecimalPlace, 123, "12.3,"},
      {Display1DecimalPlace, 65535, "6553.5,"},
      {Display1SignedDecimalPlace, -5, "-0.5,"},
      {Display1SignedDecimalPlace, -120, "-12.0,"},
      {Display1SignedDecimalPlace, 32100, "NA,"},
      {Display1SignedDecimalPlace, 32766, "NA,"},
      {Display1SignedDecimalPlace, -32768, "-3276.8,"},
      {Display2DecimalPlaces, 1205, "12.05,"},
      {Display2DecimalPlaces, 1230, "12.30,"},
      {Display2DecimalPlaces, 1200, "12.00,"},
      {Display2DecimalPlaces, 32100, "321.00,"},
      {Display2DecimalPlaces, 0, "0,"},
      {Display3DecimalPlaces, 12005, "12.005,"},
      {Display3DecimalPlaces, 12340, "12.340,"},
      {Display3DecimalPlaces, 12300, "12.300,"},
      {Display3DecimalPlaces, 12000, "12.000,"},
      {Display3DecimalPlaces, 32100, "32.100,"},
      {Display3DecimalPlaces, 5, "0.005,"},
      {Display3SignedDecimalPlaces, -12340, "-12.340,"},
      {Display3SignedDecimalPlaces, -12000, "-12.000,"},
      {Display3SignedDecimalPlaces, -12300, "-12.300,"},
      {Display3SignedDecimalPlaces, -12345, "-12.345,"},
      {Display3SignedDecimalPlaces, -7, "-0.007,"},
      {Display3SignedDecimalPlaces, 32766, "32.766,"},
      {Display0DecimalPlaces, 32100, "32100,"},
      {Display0DecimalPlaces, 65535, "65535,"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    // Negative table values reach the writer as their 16-bit pattern: -5 is passed as 65531.
    c.write(static_cast<uint16_t>(c.value), buffer);
    EXPECT_STREQ(buffer, c.text) << c.value;
  }
}

// Each writer overwrites the terminator of the one before, so the calls build one line. Raw -1234
// is 64302; it prints as -1.234 with three places and as -123.4 with one, and the final
// DisplayComma adds an empty field.
TEST(CsvWriters, CallsChainAlongARecordLine) {
  int16_t current = -1234;  // a signed record field is passed as its raw 16 bits
  char line[128];
  char* p = line;
  p = Display0DecimalPlaces(7, p);
  p = Display1DecimalPlace(32100, p);
  p = DisplayNa(p);
  p = Display2DecimalPlaces(1234, p);
  p = Display3SignedDecimalPlaces(static_cast<uint16_t>(current), p);
  p = Display1SignedDecimalPlace(static_cast<uint16_t>(current), p);
  p = DisplayComma(p);
  EXPECT_STREQ(line, "7,NA,na,12.34,-1.234,-123.4,,");
  EXPECT_EQ(p, line + strlen(line));
}

// ---------------------------------------------------------------------------
// Texts

TEST(StripCommas, ExaminesExactlyTheFirst32Bytes) {
  struct Case {
    const char* name;
    std::string field;  // the whole field, NULs included
    // 1 when a comma was replaced, 0 when there was none, and -1 when the first 33 bytes hold no
    // NUL.
    int result;
    std::string after;
  };
  const std::string forty(40, 'a');
  const Case cases[] = {
      {"one comma", std::string("Bank 1, String 2") + std::string(20, '\0'), 1,
       std::string("Bank 1  String 2") + std::string(20, '\0')},
      {"several", std::string(",a,b,") + std::string(31, '\0'), 1, std::string(" a b ") + std::string(31, '\0')},
      {"behind the NUL", std::string("ab\0,cd", 6) + std::string(30, '\0'), 1,
       std::string("ab\0 cd", 6) + std::string(30, '\0')},
      {"none", std::string("String 1") + std::string(28, '\0'), 0, std::string("String 1") + std::string(28, '\0')},
      {"32 characters", std::string(32, 'b') + std::string(4, '\0'), 0, std::string(32, 'b') + std::string(4, '\0')},
      {"33 characters", std::string(33, 'b') + std::string(3, '\0'), -1, std::string(33, 'b') + std::string(3, '\0')},
      {"40 characters", forty + '\0', -1, forty + '\0'},
      {"comma at byte 31", std::string(31, 'c') + "," + std::string(4, '\0'), 1,
       std::string(31, 'c') + " " + std::string(4, '\0')},
      {"comma at byte 32 is not examined", std::string(32, 'c') + ",d" + std::string(2, '\0'), -1,
       std::string(32, 'c') + ",d" + std::string(2, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Worked on as a writable copy, because the function replaces commas in place. Comparing the
    // whole field, NULs included, shows that a comma behind the first NUL is replaced as well.
    std::vector<char> field(c.field.begin(), c.field.end());
    EXPECT_EQ(StripCommas(field.data()), c.result);
    EXPECT_EQ(std::string(field.begin(), field.end()), c.after);
  }
}

// The limit includes the terminator: with a limit of 8, "abcdefg" fits whole while "abcdefgh"
// loses its last letter. A limit of 1 leaves room for the terminator alone.
TEST(CopyString, CopiesAtMostOneLessThanTheLimitAndTerminates) {
  struct Case {
    const char* source;
    size_t maxLength;
    std::string expected;  // all MaxLength bytes
  };
  // Has to outlive the table, whose first row keeps a pointer into this string.
  const std::string forty = "0123456789012345678901234567890123456789";
  const Case cases[] = {
      {forty.c_str(), 32, forty.substr(0, 31) + '\0'},
      {"abc", 8, std::string("abc") + std::string(5, '\0')},
      {"abcdefg", 8, std::string("abcdefg") + '\0'},
      {"abcdefgh", 8, std::string("abcdefg") + '\0'},
      {"abc", 1, std::string(1, '\0')},
      {"", 4, std::string(4, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " / " + std::to_string(c.maxLength));
    char destination[48];
    memset(destination, 'x', sizeof destination);
    CopyString(destination, c.source, c.maxLength);
    // Compares all bytes up to the limit, not just the text, so the rest of the field behind a
    // short source must be filled with NULs.
    EXPECT_EQ(std::string(destination, c.maxLength), c.expected);
    EXPECT_EQ(destination[c.maxLength], 'x') << "wrote past MaxLength";
  }
}

// The search ends at the stop character even if a match lies behind it: "cd" in "ab$cd" is not
// found with '$' but is at offset 3 with '\0'. When a match would begin with the stop character,
// the stop wins, and an empty sub-string is found at offset 0.
TEST(FindSubString, StopsAtTheEndOrTheStopCharacter) {
  struct Case {
    const char* buffer;
    const char* subString;
    char stop;
    int found;  // offset, or -1 for none
  };
  const Case cases[] = {
      {"ab$cd", "cd", '$', -1},
      {"ab$cd", "cd", '\0', 3},
      {"abcabc", "ca", '\0', 2},
      {"abc", "", '\0', 0},
      {"abc", "abcd", '\0', -1},
      {"#init,12,13", "#init,", '\0', 0},
      {"#JEWL,1\r\n#JEW,2", "#JEW,", '\0', 9},
      {"x,#JEW,1", "#JEW", ',', -1},
      {"abc", "c", 'c', -1},
      {"abc", "b", 'c', 1},
      {"", "a", '\0', -1},
      {nullptr, "a", '\0', -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.buffer ? c.buffer : "(null)") + " / " + c.subString);
    const char* result = FindSubString(c.buffer, c.subString, c.stop);
    if (c.found < 0) {
      EXPECT_EQ(result, nullptr);
    } else {
      EXPECT_EQ(result, c.buffer + c.found);
    }
  }
  // Exercises the form that takes a writable buffer and returns a pointer through which the caller
  // may change it.
  char writable[] = "key=value";
  char* position = FindSubString(writable, "=", '\0');
  ASSERT_NE(position, nullptr);
  *position = ':';
  EXPECT_STREQ(writable, "key:value");
}

// Only CR directly followed by LF ends a line: the lone CR in "a\rb\r\nc" is passed over and the
// result is offset 5. In "ab\r\n$\r\n" the line end comes before the dollar, so the result points
// at the dollar itself. For "\r\n" it points at the terminator, an empty line.
TEST(NextLine, FindsTheLineBehindTheNextCrLfBeforeADollar) {
  struct Case {
    const char* buffer;
    int next;  // offset, or -1 for none
  };
  const Case cases[] = {
      {"a\r\nb", 3},      {"a$\r\nb", -1},     {"abc", -1},       {"\r\n", 2},        {"a\rb\r\nc", 5},
      {"a\n\rb", -1},     {"a\r", -1},         {"ab\r\n$\r\n", 4}, {"", -1},           {"$", -1},
      {nullptr, -1},
  };
  for (const Case& c : cases) {
    const char* result = NextLine(c.buffer);
    if (c.next < 0) {
      EXPECT_EQ(result, nullptr) << (c.buffer ? c.buffer : "(null)");
    } else {
      EXPECT_EQ(result, c.buffer + c.next) << c.buffer;
    }
  }
}

// The line end is LF followed by CR, in that order. Format 1 gives the shortened lower-case
// notation, while formats 0 and 2 print all eight groups with four upper-case digits.
TEST(ConsoleOutput, LineEndAndIpv6Forms) {
  StartConsoleCapture();
  CrLf();
  EXPECT_EQ(EndConsoleCapture(), "\n\r");

  struct Case {
    const char* address;
    int format;
    const char* printed;
  };
  const Case cases[] = {
      {"2001:db8::1", 1, "2001:db8::1"},
      {"2001:db8::1", 0, "2001:0DB8:0000:0000:0000:0000:0000:0001"},
      {"fe80::abcd:ef01", 2, "FE80:0000:0000:0000:0000:0000:ABCD:EF01"},
      {"::ffff:192.0.2.1", 1, "::ffff:192.0.2.1"},
      {"::", 1, "::"},
  };
  for (const Case& c : cases) {
    uint8_t address[16];
    ASSERT_EQ(inet_pton(AF_INET6, c.address, address), 1);
    StartConsoleCapture();
    EXPECT_EQ(DisplayIPv6(address, c.format), 1);
    EXPECT_EQ(EndConsoleCapture(), c.printed);
  }
}

TEST(Sdelay, SleepsAtLeastTheGivenMilliseconds) {
  for (uint32_t ms : {0u, 5u, 30u}) {
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    sdelay(ms);
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanosecond difference may be negative and the sum is still right: from 1.9 s to 2.1 s it
    // is 1000000000 - 800000000 = 200000000.
    const int64_t elapsedNs = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
    EXPECT_GE(elapsedNs, static_cast<int64_t>(ms) * 1000000LL);
  }
}

// ---------------------------------------------------------------------------
// Base64

// The reference: the openssl command's Base64 of the same bytes on one line.
std::string OpensslBase64(const std::vector<uint8_t>& bytes) {
  // A writable array, because mkstemp replaces the six X characters in place with the name it
  // actually created.
  char path[] = "/tmp/gn5-base64-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (!bytes.empty()) {
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  close(fd);
  // Built after mkstemp, when path holds the real file name. The -A option keeps the output on one
  // line, as the encoder under test does.
  const std::string command = std::string("openssl base64 -A -in ") + path;
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    // pclose returns the command's exit status, so a missing or failing openssl is reported
    // instead of passing as an empty reference.
    EXPECT_EQ(pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  unlink(path);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// The encoder hands over a buffer that the caller must release with free. The text is copied out
// first, and a null result becomes an empty string so that the test can report it and go on.
std::string Encoded(const std::vector<uint8_t>& bytes) {
  char* text = nullptr;
  EXPECT_EQ(Base64Encode(bytes.data(), bytes.size(), &text), 0);
  EXPECT_NE(text, nullptr);
  std::string result = text != nullptr ? text : "";
  free(text);
  return result;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Base64, MatchesTheOpensslCommand) {
  // The fixed seed produces the same blocks on each run, so a failure can be repeated.
  std::mt19937 random(20260314);
  std::vector<std::vector<uint8_t>> inputs = {
      {}, Bytes("f"), Bytes("fo"), Bytes("foo"), Bytes("foob"), Bytes("fooba"), Bytes("foobar"), {0x00}, {0xFF, 0xFE},
  };
  std::vector<uint8_t> allValues(256);
  for (int i = 0; i < 256; ++i) allValues[i] = static_cast<uint8_t>(i);
  inputs.push_back(allValues);
  // 48 bytes encode to 64 characters, the length at which openssl normally breaks its lines, so
  // the sizes around it would reveal an inserted newline. The sizes also leave different
  // remainders when divided by 3, and thus different padding.
  for (size_t length : {20u, 47u, 48u, 49u, 1000u, 100000u}) {
    std::vector<uint8_t> block(length);
    for (uint8_t& b : block) b = static_cast<uint8_t>(random());
    inputs.push_back(block);
  }
  for (const std::vector<uint8_t>& input : inputs) {
    SCOPED_TRACE(input.size());
    const std::string text = Encoded(input);
    EXPECT_EQ(text, OpensslBase64(input));
    // The integer division rounds up to whole groups of three bytes: 20 bytes give 22 / 3 * 4 = 7
    // * 4 = 28 characters.
    EXPECT_EQ(text.size(), (input.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(calcDecodeLength(text.c_str()), input.size());
  }
}

TEST(Base64, WebSocketAcceptKey) {
  // The handshake of RFC 6455: Base64 of the SHA-1 of key and GUID.
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(key.data()), key.size(), digest);
  char* text = nullptr;
  ASSERT_EQ(Base64Encode(digest, sizeof digest, &text), 0);
  EXPECT_STREQ(text, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(strlen(text), 28u);
  // Released before the pointer is used again, since the next call stores a new buffer in it.
  free(text);

  ASSERT_EQ(Base64Encode("foobar", 6, &text), 0);
  EXPECT_STREQ(text, "Zm9vYmFy");
  free(text);
}

// The padding tells how many bytes of the last group are missing: 8 characters with two equals
// signs are 6 - 2 = 4 bytes. For "=" and "==" there is no full group to subtract from, and the
// result has to be 0 rather than fall below zero.
TEST(Base64, DecodedLengthOfAText) {
  struct Case {
    const char* text;
    size_t length;
  };
  const Case cases[] = {
      {"", 0}, {"Zg==", 1}, {"Zm8=", 2}, {"Zm9v", 3}, {"Zm9vYg==", 4}, {"Zm9vYmE=", 5}, {"Zm9vYmFy", 6},
      {"s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", 20}, {"=", 0}, {"==", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(calcDecodeLength(c.text), c.length) << c.text;
}

// ---------------------------------------------------------------------------
// Network queries, each inside the test's own network namespace

class NetworkFixture : public ::testing::Test {
 protected:
  // The skip comes before the first ip command, so outside a private namespace no interface is
  // touched. Skipping in SetUp also keeps the test body from running.
  void SetUp() override {
    if (!InOwnNamespaces()) GTEST_SKIP() << "changes network interfaces: run through ctest";
    volatileMemory_ = std::make_unique<CommonVolatileMemory>();
    ptrCommonVolatileMemory = volatileMemory_.get();
    Run("ip link set lo up");
    // An interface that does not exist is the normal case here, but Run demands exit status 0; "||
    // true" supplies it.
    Run("ip link del eth0 2>/dev/null || true");
    Run("ip link del eth1 2>/dev/null || true");
  }
  void TearDown() override { ptrCommonVolatileMemory = nullptr; }

  // Returns nothing because ASSERT_EQ needs a void function. A failed command is recorded and ends
  // Run, but the calling test goes on.
  static void Run(const std::string& command) { ASSERT_EQ(system(command.c_str()), 0) << command; }

  // eth0 as the controller has it: one end of a veth pair, both ends up.
  static void MakeEth0(const std::string& address) {
    // A veth end has a carrier only while its peer is up too, hence both are raised below.
    // Removing eth0 removes the peer with it, so a test can delete one name and build the pair
    // again.
    Run("ip link add eth0 type veth peer name eth0peer");
    if (!address.empty()) Run("ip addr add " + address + " dev eth0");
    Run("ip link set eth0peer up");
    Run("ip link set eth0 up");
  }

  std::unique_ptr<CommonVolatileMemory> volatileMemory_;
};

// The result is in network byte order, as inet_pton stores it, and is compared with the record's
// address fields without conversion.
uint32_t Pton(const char* text) {
  in_addr address{};
  EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
  return address.s_addr;
}

class Ipv4Eth0 : public NetworkFixture {};

TEST_F(Ipv4Eth0, ReadsTheAddressAndNetmaskOfEth0) {
  struct Case {
    const char* address;
    const char* ip;
    const char* netmask;
  };
  const Case cases[] = {
      {"1.2.3.4/8", "1.2.3.4", "255.0.0.0"},  // seven characters
      {"192.0.2.10/24", "192.0.2.10", "255.255.255.0"},
      {"203.0.113.200/30", "203.0.113.200", "255.255.255.252"},
      {"10.20.30.40/16", "10.20.30.40", "255.255.0.0"},
      {"198.51.100.7/32", "198.51.100.7", "255.255.255.255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Run("ip link del eth0 2>/dev/null || true");
    MakeEth0(c.address);
    char ipString[32];
    memset(ipString, 'x', sizeof ipString);
    // Starts as an empty text followed by 'x' characters, so the address read back is complete
    // only if the function writes its own terminator.
    ipString[0] = '\0';
    StartConsoleCapture();
    EXPECT_EQ(ipv4_eth0(ipString), 0);
    const std::string printed = EndConsoleCapture();
    EXPECT_STREQ(ipString, c.ip);
    EXPECT_STREQ(reinterpret_cast<const char*>(volatileMemory_->ipv4NMString), c.netmask);
    EXPECT_EQ(volatileMemory_->ipv4IP, Pton(c.ip));
    EXPECT_EQ(volatileMemory_->ipv4NM, Pton(c.netmask));
    EXPECT_EQ(printed, std::string("ipv4_eth0() START \n\r") + "ipv4_eth0() Netmask " + c.netmask + "\n\r" +
                           "ipv4_eth0() END   '" + c.ip + "'\n\r");
  }
}

// The second address lies in another network, so it is a primary address as well and not merely a
// secondary of the first.
TEST_F(Ipv4Eth0, TakesTheFirstOfSeveralAddresses) {
  MakeEth0("192.0.2.10/24");
  Run("ip addr add 198.51.100.20/25 dev eth0");
  char ipString[32] = "";
  StartConsoleCapture();
  EXPECT_EQ(ipv4_eth0(ipString), 0);
  EndConsoleCapture();
  EXPECT_STREQ(ipString, "192.0.2.10");
  EXPECT_STREQ(reinterpret_cast<const char*>(volatileMemory_->ipv4NMString), "255.255.255.0");
}

// The first case gives eth1 an address, which must not be taken in place of eth0's; the second
// gives eth0 nothing but IPv6. The preset text and numbers would reveal a partial update.
TEST_F(Ipv4Eth0, WithoutAnIpv4AddressOfEth0NothingChanges) {
  struct Case {
    const char* name;
    const char* setUp;
  };
  const Case cases[] = {
      {"no eth0", "ip link add eth1 type veth peer name eth1peer && ip addr add 192.0.2.10/24 dev eth1"},
      {"eth0 without IPv4", "ip link add eth0 type veth peer name eth0peer && ip link set eth0 up && "
                            "ip -6 addr add 2001:db8::10/64 dev eth0 nodad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("ip link del eth0 2>/dev/null || true");
    Run("ip link del eth1 2>/dev/null || true");
    Run(c.setUp);
    memcpy(volatileMemory_->ipv4NMString, "keep", 5);
    volatileMemory_->ipv4IP = 0x11111111u;
    volatileMemory_->ipv4NM = 0x22222222u;
    char ipString[32] = "0.0.0.0";
    StartConsoleCapture();
    EXPECT_EQ(ipv4_eth0(ipString), -1);
    EXPECT_EQ(EndConsoleCapture(), "ipv4_eth0() START \n\ripv4_eth0() END   '0.0.0.0'\n\r");
    EXPECT_STREQ(ipString, "0.0.0.0");
    EXPECT_STREQ(reinterpret_cast<const char*>(volatileMemory_->ipv4NMString), "keep");
    EXPECT_EQ(volatileMemory_->ipv4IP, 0x11111111u);
    EXPECT_EQ(volatileMemory_->ipv4NM, 0x22222222u);
  }
}

class GatewayIp : public NetworkFixture {};

TEST_F(GatewayIp, TakesOnlyTheRouteOfPrefixLengthZero) {
  struct Case {
    const char* name;
    std::vector<std::string> routes;
    int result;
    const char* gateway;  // nullptr: the caller's text stays as it was
  };
  const Case cases[] = {
      {"default only", {"default via 192.0.2.1"}, 1, "192.0.2.1"},
      {"10/8 and default", {"10.0.0.0/8 via 192.0.2.254", "default via 192.0.2.1"}, 1, "192.0.2.1"},
      {"default and 10/8", {"default via 192.0.2.1", "10.0.0.0/8 via 192.0.2.254"}, 1, "192.0.2.1"},
      {"10/8 only", {"10.0.0.0/8 via 192.0.2.254"}, 0, nullptr},
      {"routes whose text holds 0.0.0.0", {"20.0.0.0/8 via 192.0.2.254", "100.0.0.0/8 via 192.0.2.253"}, 0,
       nullptr},
      {"no route but the connected one", {}, 0, nullptr},
      {"default without a gateway", {"10.0.0.0/8 via 192.0.2.254", "default dev eth0"}, 1, "0.0.0.0"},
      {"default in another table only", {"default via 192.0.2.1 table 100"}, 0, nullptr},
      {"default of lower preference too", {"default via 192.0.2.1 metric 10", "default via 192.0.2.2 metric 20"}, 1,
       "192.0.2.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("ip link del eth0 2>/dev/null || true");
    MakeEth0("192.0.2.10/24");
    for (const std::string& route : c.routes) Run("ip route add " + route);
    volatileMemory_->ipv4GW = 0x33333333u;
    char gatewayip[20] = "unchanged";
    EXPECT_EQ(get_gatewayip(gatewayip, sizeof gatewayip), c.result);
    if (c.gateway != nullptr) {
      EXPECT_STREQ(gatewayip, c.gateway);
      EXPECT_EQ(volatileMemory_->ipv4GW, Pton(c.gateway));
    } else {
      EXPECT_STREQ(gatewayip, "unchanged");
      EXPECT_EQ(volatileMemory_->ipv4GW, 0x33333333u);
    }
  }
}

// The size includes the terminator, so 5 bytes hold "192." and a NUL. The shortened text has no
// influence on the number in the record, which stays the full address.
TEST_F(GatewayIp, WritesAtMostSizeBytes) {
  MakeEth0("192.0.2.10/24");
  Run("ip route add default via 192.0.2.123");
  char gatewayip[12];
  memset(gatewayip, 'x', sizeof gatewayip);
  EXPECT_EQ(get_gatewayip(gatewayip, 5), 1);
  EXPECT_STREQ(gatewayip, "192.");
  EXPECT_EQ(gatewayip[5], 'x');
  EXPECT_EQ(volatileMemory_->ipv4GW, Pton("192.0.2.123"));
}

TEST_F(GatewayIp, ParseRoutesKeepsOnlyMainTableIpv4Routes) {
  MakeEth0("192.0.2.10/24");
  Run("ip route add 10.0.0.0/8 via 192.0.2.254 src 192.0.2.10");
  Run("ip route add 198.51.100.0/24 via 192.0.2.253 table 100");

  // One dump of every table, read the same way get_gatewayip reads it.
  const int sock = socket(PF_NETLINK, SOCK_DGRAM, NETLINK_ROUTE);
  ASSERT_GE(sock, 0);
  // The buffer carries the request and then the replies, and is read as nlmsghdr structures, so it
  // needs their alignment.
  alignas(nlmsghdr) char buffer[kNetlinkBufferSize] = {};
  auto* request = reinterpret_cast<nlmsghdr*>(buffer);
  request->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request->nlmsg_type = RTM_GETROUTE;
  // NLM_F_DUMP asks for the whole list instead of one route. The address family stays 0 in the
  // zeroed request, so the kernel does not limit the dump to IPv4.
  request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request->nlmsg_pid = static_cast<uint32_t>(getpid());
  ASSERT_GT(send(sock, request, request->nlmsg_len, 0), 0);
  const int length = readNlSock(sock, buffer, sizeof buffer, 0, static_cast<uint32_t>(getpid()));
  close(sock);
  ASSERT_GT(length, 0);

  std::vector<std::string> taken;
  int skipped = 0;
  size_t rest = static_cast<size_t>(length);
  for (const char* p = buffer; rest >= sizeof(nlmsghdr);) {
    const auto* message = reinterpret_cast<const nlmsghdr*>(p);
    // These checks protect the walk: a length below the header size could keep it on the same
    // spot, and one beyond the rest would lead it out of the data received.
    ASSERT_GE(message->nlmsg_len, sizeof(nlmsghdr));
    ASSERT_LE(message->nlmsg_len, rest);
    route_info info{};
    if (parseRoutes(message, &info) == 1) {
      char dst[INET_ADDRSTRLEN], gw[INET_ADDRSTRLEN], src[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &info.dstAddr, dst, sizeof dst);
      inet_ntop(AF_INET, &info.gateWay, gw, sizeof gw);
      inet_ntop(AF_INET, &info.srcAddr, src, sizeof src);
      taken.push_back(std::string(dst) + " " + gw + " " + src + " " + info.ifName);
    } else {
      ++skipped;
    }
    // Messages start at multiples of 4 bytes, so a length of 50 advances by 52. The last message
    // may lack that padding, and the check that follows keeps rest, which is unsigned, from going
    // below zero.
    const size_t step = NLMSG_ALIGN(message->nlmsg_len);
    if (step >= rest) break;
    p += step;
    rest -= step;
  }
  EXPECT_GT(skipped, 0);  // the local table's routes and table 100's
  EXPECT_EQ(taken, (std::vector<std::string>{"10.0.0.0 192.0.2.254 192.0.2.10 eth0",
                                             "192.0.2.0 0.0.0.0 192.0.2.10 eth0"}));
}

TEST_F(GatewayIp, ParseRoutesStopsAtABrokenAttribute) {
  // Lays out one route message by hand. Its members have sizes that are multiples of 4 and follow
  // each other without gaps, so the attributes lie where a parser expects them.
  struct Message {
    nlmsghdr header;
    rtmsg route;
    rtattr dst;
    uint32_t dstValue;
    rtattr broken;
    uint32_t gatewayValue;
  };
  Message message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = RTM_NEWROUTE;
  message.route.rtm_family = AF_INET;
  message.route.rtm_table = RT_TABLE_MAIN;
  message.route.rtm_dst_len = 8;
  // RTA_LENGTH adds the 4-byte attribute header to the 4-byte value, giving 8.
  message.dst.rta_len = RTA_LENGTH(4);
  message.dst.rta_type = RTA_DST;
  message.dstValue = Pton("10.0.0.0");
  message.broken.rta_len = 200;  // beyond the message
  message.broken.rta_type = RTA_GATEWAY;
  message.gatewayValue = Pton("192.0.2.1");
  route_info info{};
  // The route still counts, with the destination read before the broken attribute. The gateway
  // stays zero because the claimed 200 bytes exceed what is left of the message.
  EXPECT_EQ(parseRoutes(&message.header, &info), 1);
  EXPECT_EQ(info.dstAddr.s_addr, Pton("10.0.0.0"));
  EXPECT_EQ(info.gateWay.s_addr, 0u);

  message.route.rtm_family = AF_INET6;
  route_info other{};
  EXPECT_EQ(parseRoutes(&message.header, &other), 0);
  // The family is put back before the table is changed, so that the refusal can come from the
  // table alone; the last check restores the table in the same way.
  message.route.rtm_family = AF_INET;
  message.route.rtm_table = RT_TABLE_LOCAL;
  EXPECT_EQ(parseRoutes(&message.header, &other), 0);
  message.route.rtm_table = RT_TABLE_MAIN;
  // 16 + 4 = 20 bytes, while a header with a route structure takes 16 + 12 = 28.
  message.header.nlmsg_len = sizeof(nlmsghdr) + 4;  // too short for a route
  EXPECT_EQ(parseRoutes(&message.header, &other), 0);
}

class MacEth0 : public NetworkFixture {};

TEST_F(MacEth0, ReadsTheHardwareAddress) {
  struct Case {
    const char* address;
    const char* text;
  };
  const Case cases[] = {
      {"02:00:5e:10:20:3f", "02005E10203F"},
      {"0a:1b:2c:3d:4e:5f", "0A1B2C3D4E5F"},
      {"fe:ff:ff:ff:ff:00", "FEFFFFFFFF00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Run("ip link del eth0 2>/dev/null || true");
    // The hardware address does not depend on an IP address, so the interface is built without
    // one.
    MakeEth0("");
    Run(std::string("ip link set eth0 address ") + c.address);
    char text[16];
    memset(text, 'x', sizeof text);
    uint8_t bytes[8];
    memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(mac_eth0(text, bytes), 0);
    EXPECT_STREQ(text, c.text);
    uint8_t want[6];
    ASSERT_EQ(sscanf(c.address, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &want[0], &want[1], &want[2], &want[3], &want[4],
                     &want[5]),
              6);
    EXPECT_EQ(memcmp(bytes, want, 6), 0);
    // The array has eight bytes and an address six, so the seventh must keep its marker.
    EXPECT_EQ(bytes[6], 0xEE);

    memset(text, 'x', sizeof text);
    // Either output may be null, and the other one must be filled as usual.
    EXPECT_EQ(mac_eth0(text, nullptr), 0);
    EXPECT_STREQ(text, c.text);
    memset(bytes, 0, sizeof bytes);
    EXPECT_EQ(mac_eth0(nullptr, bytes), 0);
    EXPECT_EQ(memcmp(bytes, want, 6), 0);
  }
}

// The message has to name both the failed system call and the function, and the caller's text must
// stay as it was.
TEST_F(MacEth0, WithoutEth0ReportsTheFailedRequest) {
  char text[16] = "keep";
  StartConsoleCapture();
  EXPECT_EQ(mac_eth0(text, nullptr), -1);
  const std::string printed = EndConsoleCapture();
  EXPECT_NE(printed.find("ioctl()"), std::string::npos) << printed;
  EXPECT_NE(printed.find("mac_eth0()"), std::string::npos) << printed;
  EXPECT_STREQ(text, "keep");
}

TEST_F(MacEth0, ClosesItsSocketOnEveryPath) {
  auto openDescriptors = [] {
    int count = 0;
    // F_GETFD fails with -1 on a descriptor that is not open, so each open one adds 1 to the
    // count.
    for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
    return count;
  };
  const int before = openDescriptors();
  StartConsoleCapture();
  // With 20 calls on each path, one socket left open per call would raise the count by 20, far
  // from the starting value.
  for (int i = 0; i < 20; ++i) mac_eth0(nullptr, nullptr);  // no eth0: the failing path
  EndConsoleCapture();
  MakeEth0("");
  for (int i = 0; i < 20; ++i) mac_eth0(nullptr, nullptr);
  char gatewayip[20];
  for (int i = 0; i < 20; ++i) get_gatewayip(gatewayip, sizeof gatewayip);
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace

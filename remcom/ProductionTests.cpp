// The production tests: a module whose address switch is 0 answers on
// port 1 as a test unit, and its results are printed on the console.
#include "BoardClock.h"
#include "Console.h"
#include "RBusLink.h"
#include "RemCom.h"

namespace {

// Each test polls the test address once and returns without printing when the checked reply
// carries an error, so a missing test unit costs one exchange. RimTest judges and prints that
// single reply, while RomTest goes on to operate the relays one at a time and read each back. Both
// sleep inside the polling pass, so no other module is polled until they return.
constexpr uint16_t kTestPort = 1;
constexpr uint8_t kTestAddress = 0;
constexpr uint16_t kInputPassed = 0x7FFF;
constexpr uint8_t kSetRelays = 0x80;
constexpr uint32_t kRelayOperateMs = 600;
constexpr uint32_t kRelayReleaseMs = 400;
constexpr uint32_t kResultPauseMs = 2000;
constexpr uint16_t kNoReadingValue = 32100;

// Temperature and humidity lines, shared by both tests.
void PrintEnvironment(const uint8_t* reply) {
  // The division cuts to a whole number before 50 is taken off: a count of 233 gives 76890 / 1024
  // = 75, hence 25 C.
  ConsolePrintf("Temperature: %d C\n\r", ReplyWord(reply, 7) * 330 / 1024 - 50);
  const uint16_t humidity = HumidityFromCount(ReplyWord(reply, 9));
  if (humidity == kNoReadingValue) {
    ConsolePrintf("Humidity Sensor Not Installed\n\r");
  } else {
    ConsolePrintf("Humidity:    %d Percent\n\r", humidity);
  }
}

}  // namespace

void RimTest() {
  const Message* reply = PollModule(kRimRule, kTestPort, kTestAddress, 0, 0, 0);
  if (reply->error != 0) return;
  const uint8_t* rx = reply->rxBuffer;
  bool passed = true;
  ConsolePrintf("Response from RIM in Test Mode\n\r");
  for (int t = 1; t <= 6; ++t) {
    ConsolePrintf("Port %d Test: ", t);
    // Input words lie end to end, from byte 11 for input 1 to byte 21 for input 6.
    const uint16_t count = ReplyWord(rx, 9 + 2 * t);
    if (count == kInputPassed) {
      ConsolePrintf("Passed\n\r");
    } else {
      passed = false;
      // Hundredths of a volt: a count of 512 gives 165, printed as 1.65.
      const int hundredths = count * 330 / 1024;
      ConsolePrintf("Failed, AtoD Value %6d, %1d.%2d VDC\n\r", count, hundredths / 100, hundredths % 100);
    }
  }
  PrintEnvironment(rx);
  const uint16_t ac = ReplyWord(rx, 23);
  if (ac == 0xFFFF) {
    ConsolePrintf("AC Transformer not Connected\n\r");
  } else {
    const int volts = ac * 910 / 1000;
    // Readings up to 14 V print as 0: a count of 16 scales to 14 and shows 0, 17 scales to 15 and
    // shows 15.
    ConsolePrintf("AC Voltage:  %d VAC\n\r", volts <= 14 ? 0 : volts);
  }
  ConsolePrintf(passed ? "All Tests Passed\n\r" : "One or more Tests Failed\a\n\r");
  BoardSleepMs(kResultPauseMs);
}

void RomTest() {
  const Message* reply = PollModule(kRomRule, kTestPort, kTestAddress, 0, 0, 0);
  if (reply->error != 0) return;
  ConsolePrintf("Response from ROM in Test Mode\n\r");
  for (int r = 1; r <= 4; ++r) {
    const auto bit = static_cast<uint8_t>(1u << (r - 1));
    ConsolePrintf("Port %d Relay Test: ", r);
    // The control byte holds this relay's bit alone (0x04 for relay 3), so the same request asks
    // for the other three to be off.
    PollModule(kRomRule, kTestPort, kTestAddress, bit, kSetRelays, 0);
    BoardSleepMs(kRelayOperateMs);
    // Aux 0 asks for the relay states without setting them; the state comes back in byte 6.
    reply = PollModule(kRomRule, kTestPort, kTestAddress, bit, 0, 0);
    ConsolePrintf((reply->rxBuffer[6] & bit) ? "Passed\n\r" : "Failed ********\n\r");
    BoardSleepMs(kRelayReleaseMs);
  }
  PrintEnvironment(reply->rxBuffer);
  ConsolePrintf("\n\r");
  // Relay 4 was the last one set, so this request with no bits releases it.
  PollModule(kRomRule, kTestPort, kTestAddress, 0, kSetRelays, 0);
}

// Sensor-bus frames and transactions: the frame header and checksum, one
// exchange, the addressed exchange with its tries and the jar's fault and
// recovery rules, the reset frames and gn5upload's three exchanges.
#include <cstdio>
#include <cstring>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "CommonMemory.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "VirtualStrings.h"

// One count per thread, advanced by GetSensorData for each failed try it counts.
thread_local uint32_t TotalComErrors = 0;

namespace {

constexpr uint16_t kFaulted = static_cast<uint16_t>(JarSensorStatus::sensorFault);
constexpr uint16_t kAbsent = static_cast<uint16_t>(JarSensorStatus::absent);
constexpr uint16_t kNormal = static_cast<uint16_t>(JarSensorStatus::normal);
constexpr uint16_t kWarning = static_cast<uint16_t>(JarSensorStatus::warning);
constexpr uint8_t kWiredBus = 1;
constexpr uint32_t kStringResetPauseMs = 200;
constexpr uint32_t kSensorResetPauseMs = 40;
constexpr uint32_t kSensorResetSettleMs = 2300;
constexpr uint32_t kAllResetSettleMs = 1000;
constexpr int kAllResetTimes = 10;
constexpr uint32_t kBootloaderTimes = 3;
constexpr uint32_t kBootloaderPauseMs = 15;
constexpr uint8_t kUploadHandshake = 0xC1;
constexpr uint8_t kUploadCheckBase = 0x3F;

// Stops at the limit instead of wrapping, so a long-running counter never falls back to 0.
template <typename T>
void CountUpTo(T& counter, T limit) {
  if (counter < limit) ++counter;
}

void Post(const char* format, int a, int b) {
  char line[kLogTextMax + 1];
  std::snprintf(line, sizeof line, format, a, b);
  LogDebug(line);
}

void WirelessSendReset(uint16_t /*string*/) {}

}  // namespace

// Places the body from index 5, because bytes 0 to 4 belong to the header that TxToAndRxFromSensor
// fills in just before sending. txLength then covers header and body but not the checksum: a body
// of five bytes gives 10.
void SetSensorFrame(Message* m, std::initializer_list<uint8_t> body, uint32_t expectedRxLength) {
  InitMessage(m);
  uint32_t i = 5;
  for (uint8_t b : body) m->txBuffer[i++] = b;
  m->txLength = i;
  m->expectedRxLength = expectedRxLength;
}

// Appends the 16-bit sum of the frame, high byte first, and returns the length to send. txLength
// itself stays unchanged, so sending the same message again overwrites the old checksum instead of
// growing the frame. The buffer needs two free bytes behind txLength.
uint32_t AddChecksum(Message* m) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < m->txLength; ++i) sum = static_cast<uint16_t>(sum + m->txBuffer[i]);
  m->txBuffer[m->txLength] = static_cast<uint8_t>(sum >> 8);
  m->txBuffer[m->txLength + 1] = static_cast<uint8_t>(sum);
  return m->txLength + 2;
}

// Completes the header, sends the frame, takes the reply and checks its sum. The outcome is left
// in m->error, with 0 for success, and each failure also raises m->errorCount. Because header and
// checksum are rebuilt from txLength, GetSensorData can call this again with the same message for
// a retry.
void TxToAndRxFromSensor(Message* m) {
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  m->txBuffer[0] = kBsFrameHeader;
  // The header carries the last three bytes of the MAC address, or zeros while the volatile
  // segment is not attached.
  for (int i = 0; i < 3; ++i) m->txBuffer[1 + i] = c ? c->mac[3 + i] : 0;
  // Counts the bytes that follow this one, checksum included: with txLength 10 the frame is 12
  // bytes long, five of them header, and this byte is 7.
  m->txBuffer[4] = static_cast<uint8_t>(m->txLength - 3);
  m->adjustedTxLength = AddChecksum(m);
  std::memset(m->rxBuffer, 0, sizeof m->rxBuffer);
  m->error = 0;
  m->actualRxLength = 0;
  m->adjustedRxLength = m->expectedRxLength + 2;
  EnableBatterySensorCom();
  SendAndReceiveBatterySensorData(m);
  DisableBatterySensorCom();
  // Frames that expect no reply skip the check. The length test also keeps actualRxLength - 2 from
  // falling below zero.
  if (m->expectedRxLength != 0 && m->error == 0 && m->actualRxLength > 2) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i + 2 < m->actualRxLength; ++i) sum = static_cast<uint16_t>(sum + m->rxBuffer[i]);
    const uint16_t sent = static_cast<uint16_t>(m->rxBuffer[m->actualRxLength - 2] << 8 | m->rxBuffer[m->actualRxLength - 1]);
    if (sum != sent) m->error = kBsErrorChecksum;
  }
  if (m->error != 0) ++m->errorCount;
}

// Asks one sensor and leaves the reply and the error in m. Each try counts as a poll for the jar,
// the controller and the string, whichever of these records exist. The caller must have selected
// the port, since no port is chosen here.
void GetSensorData(uint16_t string, uint8_t sensor, uint8_t command, uint8_t data, uint16_t jarRow, Message* m) {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
  VtlBatJarDefinations* jar = vstrings::JarAt(jarRow);
  SetSensorFrame(m, {static_cast<uint8_t>(string), 0, sensor, command, data}, kBsReplyLength);
  const bool fixture = ptrCommonNonvolatileMemory && ptrCommonNonvolatileMemory->testFixture == 1;
  const uint32_t tries = fixture ? kBsFixtureRetries : kBsRetries;
  for (uint32_t attempt = 1; attempt <= tries; ++attempt) {
    TxToAndRxFromSensor(m);
    if (jar) CountUpTo<uint16_t>(jar->vtlBatBatteryPolls, 0xFFFF);
    if (c) CountUpTo<uint32_t>(c->uiBatterySensorPolls, 0x7FFFFFFF);
    if (s) CountUpTo<uint32_t>(s->uiVtlBatStringPolls, 0xFFFFFFFF);
    const bool faulted = jar && jar->usVtlBatJarSensorStatus == kFaulted;
    if (m->error == 0) {
      if (faulted) {
        // A recovered jar comes back as a warning when its admittance is 0 although an admittance
        // time is recorded, and as normal otherwise.
        jar->usVtlBatJarSensorStatus =
            jar->usVtlBatJarCellAdmittance == 0 && jar->cVtlBatJarAdmittanceTime[0] != 0 ? kWarning : kNormal;
        Post("gn5bscom, string %d jar %d Battery sensor recovered", string, sensor);
      }
      return;
    }
    // These failures are neither retried nor counted as errors, and they do not mark the jar as
    // faulted. The caller still finds the error in m.
    if (command == kBsAdmittanceStep || (command == kBsSetLed && faulted)) return;
    if (jar) CountUpTo<uint16_t>(jar->vtlBatBatteryErrors, 0xFFFF);
    if (c) CountUpTo<uint32_t>(c->uiBatterySensorErrors, 0x7FFFFFFF);
    if (s) CountUpTo<uint32_t>(s->uiVtlBatStringErrors, 0xFFFFFFFF);
    CountUpTo<uint32_t>(TotalComErrors, 0xFFFFFFFF);
    // No pause follows the last try, as nothing more is sent.
    if (attempt < tries) BoardSleepMs(kBsRetryPauseMs);
  }
  if (jar == nullptr) return;
  // The fault line marks the move into the faulted state; an absent jar
  // stays absent and would otherwise repeat it on every cycle.
  const uint16_t status = jar->usVtlBatJarSensorStatus;
  if (status == kFaulted || status == kAbsent) return;
  Post("gn5bscom, string %d jar %d Battery sensor fault", string, sensor);
  jar->usVtlBatJarSensorStatus = kFaulted;
}

// Holds a break on the bus for 40 ms and reads the string fault while it is still active. The
// break and the bus are switched off before returning, whatever the result.
int PortShorted() {
  EnableBatterySensorCom();
  StartBatterySensorBreak();
  BoardSleepMs(40);
  const int fault = GetStringFault();
  StopBatterySensorBreak();
  DisableBatterySensorCom();
  BoardSleepMs(1);
  return fault;
}

namespace {
// Sends a reset frame `times` times on the string's port, each after
// `pauseMs`, unless the string's sensors are not on the wired bus; the
// request to reset the string is cleared in any case. True when sent.
bool SendResets(uint16_t string, std::initializer_list<uint8_t> body, int times, uint32_t pauseMs) {
  const VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  bool sent = false;
  if (s && s->ucVtlBatStringCommunicationsOption != kWiredBus) {
    // Without a string record the wired branch is taken, so a port whose string is not yet known
    // can still be reset.
    WirelessSendReset(string);
  } else if (SelectPort(string, 0) == 0) {
    Message m;
    for (int i = 0; i < times; ++i) {
      BoardSleepMs(pauseMs);
      // An expected length of 0 marks the frame as one without a reply, so TxToAndRxFromSensor
      // does no checksum test on it.
      SetSensorFrame(&m, body, 0);
      TxToAndRxFromSensor(&m);
    }
    sent = true;
  }
  if (c && string <= 6) c->stringsToReset[string] = 0;
  return sent;
}
}  // namespace

// Asks for a new discovery of the string only if the frames went out; a port that could not be
// selected leaves the discovery count alone.
void ResetSensorsOnThisString(uint16_t string, int times) {
  const uint8_t* b = kBsStringResetBody;
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (SendResets(string, {b[0], b[1], b[2], b[3], b[4]}, times, kStringResetPauseMs) && c && string <= 6)
    ++c->stringsToDiscover[string];
}

// Blocks for 2.3 seconds after the last frame before asking for rediscovery, so the sensor has
// that time to start again. When nothing was sent it returns at once and requests nothing.
void ResetOneSensor(uint16_t string, uint8_t sensor, int times) {
  if (!SendResets(string, {static_cast<uint8_t>(string), 0, sensor, kBsResetSensor}, times, kSensorResetPauseMs))
    return;
  BoardSleepMs(kSensorResetSettleMs);
  if (ptrCommonVolatileMemory) ptrCommonVolatileMemory->reDiscoverCounter = kReDiscoverNow;
}

// Goes through ports 1 to 6 in turn. Ten frames with 200 ms before each take at least 2 seconds
// per wired port that can be selected, so the call can block for more than 12 seconds.
void ResetAllSensors() {
  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  if (c) c->stringsToReset[0] = 0;
  for (uint16_t s = 1; s <= 6; ++s) ResetSensorsOnThisString(s, kAllResetTimes);
  if (c) c->reDiscoverCounter = kReDiscoverNow;
  BoardSleepMs(kAllResetSettleMs);
}

// Acts only after initialisation and only on a string whose sensor communication has failed. The
// jar status is not changed here: GetSensorData clears the fault when the sensor next answers.
// Each faulted jar whose port can be selected costs at least 2 x 40 + 2300 = 2380 ms.
void ResetFaultedSensors(uint16_t string) {
  const CommonVolatileMemory* c = ptrCommonVolatileMemory;
  const VtlBatStringDefinations* s = vstrings::StringAt(vstrings::StringRow(string));
  if (!c || c->usVoltarisInitComplete != kVoltarisInitComplete || !s ||
      s->usVtlBatStringSensorComStatus != static_cast<uint16_t>(ComStatus::failed))
    return;
  for (uint16_t k = 1; k <= s->usVtlBatStringJars && k <= kMaxJarsPerString; ++k) {
    const VtlBatJarDefinations* jar = vstrings::JarAt(vstrings::JarRow(string, k));
    if (!jar || jar->usVtlBatJarSensorStatus != kFaulted) continue;
    ResetOneSensor(string, static_cast<uint8_t>(k), 2);
    Post("ResetFaultedSensors(), Attempting to recover faulted sensor  string %d  sensor %d", string, k);
  }
}

// Sends the reset frame three times, 15 ms apart, with no pause ahead of the first. Unlike
// ResetOneSensor it neither selects the port nor waits for the sensor to settle.
void StartSensorBootloader(UploadContext* job, Message* m) {
  for (uint32_t i = 0; i < kBootloaderTimes; ++i) {
    if (i > 0) BoardSleepMs(kBootloaderPauseMs);
    SetSensorFrame(m, {static_cast<uint8_t>(job->usString), 0, static_cast<uint8_t>(job->cMsgAddress), kBsResetSensor}, 0);
    TxToAndRxFromSensor(m);
  }
}

namespace {
// One raw transfer of gn5upload, timed, with the bus switched on around it.
void TimedTransfer(Message* m) {
  // The frame goes out exactly as the caller built it, and the reply gets no checksum test here.
  m->error = 0;
  m->txTime = static_cast<int32_t>(BoardMs());
  EnableBatterySensorCom();
  SendAndReceiveBatterySensorData(m);
  DisableBatterySensorCom();
  m->rxTime = static_cast<int32_t>(BoardMs());
  if (m->error != 0) ++m->errorCount;
}
}  // namespace

// Uses its own six-byte layout without the usual header and checksum: handshake, four fields,
// check byte. The caller reads the three-byte reply from m.
void StartSensorUpload(UploadContext* job, Message* m) {
  const uint8_t fields[4] = {static_cast<uint8_t>(job->cMsgAddress), static_cast<uint8_t>(job->cMsgType),
                             static_cast<uint8_t>(job->cMsgHwVersion), static_cast<uint8_t>(job->cMsgFwVersion)};
  m->txBuffer[0] = kUploadHandshake;
  uint8_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    m->txBuffer[1 + i] = fields[i];
    sum = static_cast<uint8_t>(sum + fields[i]);
  }
  // The four fields and this byte add up to 0x3F modulo 256: fields 1, 2, 3 and 4 sum to 10, which
  // gives 0x35.
  m->txBuffer[5] = static_cast<uint8_t>(kUploadCheckBase - sum);
  m->adjustedTxLength = 6;
  m->expectedRxLength = 3;
  m->adjustedRxLength = 3;
  TimedTransfer(m);
}

// Expects the finished record in txBuffer with its length in txLength, sends it without adding
// anything and waits for a single byte.
void SendUploadRecord(UploadContext* /*job*/, Message* m) {
  m->adjustedTxLength = m->txLength;
  m->expectedRxLength = 1;
  m->adjustedRxLength = 1;
  TimedTransfer(m);
}

// The battery-sensor bus: the register-level driver of USART1 with its DMA
// buffers and bus lines, and the frames and transactions with the jar
// sensors built on it. Linked into gn5bscom and gn5upload; the two never
// drive the bus at once (the polling block hands it over).
#pragma once
#include <cstdint>
#include <initializer_list>

#include "BusMessage.h"
#include "InterfaceRecords.h"
#include "RegisterAccess.h"

// ------------------------------------------------------------------ driver

constexpr uint32_t kBsUartMode = 0x8C0;     // normal, master clock, 8N1
constexpr uint32_t kBsUartBaudDivisor = 3440;  // 2400 baud
constexpr uint32_t kBsByteTimeUs = 4200;    // every wait is counted in these
constexpr uint32_t kBsDmaPageSize = 4096;
// Buffers inside the DMA page.
constexpr uint32_t kBsRxBufferOffset = 0, kBsRxNextOffset = 256, kBsTxBufferOffset = 512, kBsTxNextOffset = 768;
// The kernel's own receive buffer is recognised by a counter above this.
constexpr uint32_t kBsKernelBufferMinCount = 1023;

// Error codes of an exchange (Message::error) and of the port functions.
constexpr int32_t kBsErrorNoReply = 1;
constexpr int32_t kBsErrorChecksum = 5;
constexpr int32_t kBsErrorTransmit = 17;
constexpr int32_t kBsErrorShorted = 18;
constexpr int32_t kBsErrorNoString = 19;
constexpr int32_t kBsErrorSelectTimeout = 21;
constexpr int32_t kBsErrorNotWired = 162;

// The process's maps: PIO (shared with PIOinit), USART1, the DMA page.
Hardware_Map* BsPIOmap();
Hardware_Map* BsUARTmap();
Hardware_Map* BsDmaBuffersMap();

// Maps and programs the bus, learning the DMA page from the kernel's
// buffer on the first start after boot. 0, or the HandleError result of a
// failed mapping. A first start that finds no kernel buffer asks for a
// reboot and ends the process with status 1.
int BsUARTinit();
// One transfer: adjustedTxLength bytes out and, when expectedRxLength is not
// 0, up to adjustedRxLength bytes back within the byte-time budgets. Sets
// error (0, 1 or 17) and, on success, actualRxLength and rxBuffer. Answers
// actualRxLength. The caller switches the bus on before and off after.
unsigned SendAndReceiveBatterySensorData(Message* message);
void EnableBatterySensorCom();
void DisableBatterySensorCom();
void StartBatterySensorBreak();
void StopBatterySensorBreak();
// 1 when all ten samples of the string-present line read low on the selected
// port; 0 otherwise and for ports outside 1..6.
int GetStringPresent(uint8_t port);
// 1 while the short-detect line is low.
int GetStringFault();
// Fill page size, mask and offset and open /dev/mem; 0, or the HandleError
// result ("BS UART Open" / "BS DMA Buffer Open"); a null map gives -1.
int UARTopen(Hardware_Map* map, uint32_t base);
int DmaBuffersOpen(Hardware_Map* map, uint32_t base);
int UARTclose(Hardware_Map* map);
int DmaBuffersClose(Hardware_Map* map);
// Console dump of the USART and PDC registers, one line each.
void DisplayUARTregisters(const Hardware_Map* map);
// Service aids without callers in the programs.
void CleanUpBS();
void Trigger();
void PulseBatterySensorComDisableEnable();

// ------------------------------------------------------------------ frames

constexpr uint8_t kBsFrameHeader = 0x55;
constexpr uint32_t kBsRetries = 10;
constexpr uint32_t kBsFixtureRetries = 4;
constexpr uint32_t kBsRetryPauseMs = 100;

// Commands.
constexpr uint8_t kBsReadMeasurements = 0xA0, kBsSetLed = 0xB0, kBsAdmittanceStep = 0xC0,
                  kBsCalibrateElectrolyte = 0x80, kBsStartEqualizing = 0x90, kBsStopEqualizing = 0x91,
                  kBsEqualizationState = 0x92, kBsProbe = 0xF0, kBsAssignId = 0xF1, kBsRampStep = 0xFD,
                  kBsResetSensor = 0x70;
constexpr uint32_t kBsReplyLength = 12;  // the addressed commands' replies
// The string reset frame's bytes 5..9.
constexpr uint8_t kBsStringResetBody[5] = {9, 0x1D, 0xFF, 0xFE, 0xFF};

// A cleared message with bytes 5.. of a frame, txLength and the reply length
// (0: no reply) set; TxToAndRxFromSensor adds the rest.
void SetSensorFrame(Message* message, std::initializer_list<uint8_t> body, uint32_t expectedRxLength);
// Writes the 16-bit sum of bytes 0..txLength-1 behind them, high byte
// first; answers txLength + 2.
uint32_t AddChecksum(Message* message);
// One exchange: header, length and checksum added to the frame whose bytes
// 5.. and lengths are set, the transfer with the bus switched on, the reply's
// sum checked (error 5). The outcome is in error; errorCount counts failures.
void TxToAndRxFromSensor(Message* message);
// The addressed exchange (0xA0, 0xB0, 0xC0) with its tries and the jar's
// fault and recovery rules.
void GetSensorData(uint16_t string, uint8_t sensor, uint8_t command, uint8_t data, uint16_t jarRow, Message* message);
// Connects the bus to port 0..6 through gn5main (0 releases) and checks the
// string on it. 0, or 18, 19, 21 or 162.
int SelectPort(uint16_t port, int shortTest);
int PortShorted();
void ResetSensorsOnThisString(uint16_t string, int times);
void ResetOneSensor(uint16_t string, uint8_t sensor, int times);
void ResetAllSensors();
void ResetFaultedSensors(uint16_t string);
// gn5upload's exchanges, on the port it has selected.
void StartSensorBootloader(UploadContext* job, Message* message);
void StartSensorUpload(UploadContext* job, Message* message);
void SendUploadRecord(UploadContext* job, Message* message);
// Process statistics of the port selection.
struct PortSelectStatistics {
  uint32_t selectFailed;
  uint32_t totalSelectTime;  // ms
  uint32_t selectCount;
  uint32_t avgSelectTime;
  uint32_t lastFailedCount;
};
const PortSelectStatistics& SelectPortStatistics();
// The program-wide count of failed tries.
extern thread_local uint32_t TotalComErrors;

#ifndef GN5_DEVICE
// Forgets the maps and the port-selection statistics, as at program start.
void ResetSensorBusProgramState();
#endif

// The Modbus interface modules (MBI) and the battery packs behind them: the
// four R-Bus commands that tunnel a Modbus RTU exchange, the answer check,
// the per-module scheduler with its identification and data cursors, the
// communications status of modules and packs, the packs' strings, and the
// Narada and Delta conversations.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "AlarmProperties.h"
#include "BatteryObjects.h"
#include "BusMessage.h"
#include "IndexTable.h"
#include "RemCom.h"
#include "RemoteObjects.h"

// ------------------------------------------------------------ constants

constexpr int kMbiCount = kMbiRule.count;
constexpr uint16_t kMbiPort = 1;
constexpr uint8_t kPackAddresses = 8;
constexpr uint8_t kNoPackAddress = 255;  // AdvanceModBusAddress: no identified pack

// Makes of pack (ucVtlRaMbiDeviceType, ucVtlRaUnitDeviceDiscoveryType).
constexpr uint8_t kMakeUnknown = 0, kMakeNarada = 1, kMakeDelta = 2;

// MBI commands (control byte of a type-5 frame).
constexpr uint8_t kMbiPoll = 0, kMbiSendRequest = 1, kMbiGetResponse = 2, kMbiClearResponse = 3, kMbiGetStatus = 4;
// Status flags of the status reply (byte 6).
constexpr uint8_t kMbiAnswerReady = 0x02;
constexpr uint8_t kMbiPackFault4 = 0x04, kMbiPackFault8 = 0x08, kMbiPackFault10 = 0x10;

// Modbus function codes used.
constexpr uint8_t kModbusReadHolding = 0x03, kModbusReadInput = 0x04, kModbusReportServerId = 0x11;

// Fetch reply layout.
constexpr int kMbiFirmwareByte = 4, kMbiHardwareByte = 5, kMbiStatusByte = 6, kMbiBusVoltageByte = 7;
constexpr int kModbusServerByte = 10, kModbusFunctionByte = 11, kModbusCountByte = 12, kModbusDataByte = 13;
constexpr uint8_t kModbusMostDataBytes = 128;

// Narada packs answer from their pack address plus this.
constexpr uint8_t kNaradaServerOffset = 38;
// Cells a pack shows, as jars of its virtual string.
constexpr uint16_t kPackCells = 16;

// Summary bits of modules and packs.
constexpr uint8_t kSummaryComFailed = 0x10;

// A status poll that keeps answering without any flag ends the pack's turn
// with a pack error once this many came in a row, instead of holding the
// module on that pack for ever.
constexpr uint8_t kMostFlaglessStatusAnswers = 10;

// ------------------------------------------------------------ commands

// The four commands: each builds its frame in a record of its own (one per
// command, cleared on every call), exchanges it and answers that record.
Message* GetMbiStatus(uint16_t port, uint8_t rBusAddr, uint8_t configByte, uint8_t showErrors);
Message* SendModBusRequest(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr, uint8_t modBusCmd, uint16_t regStart,
                           uint16_t regCount, uint8_t configByte, uint8_t showErrors);
Message* GetModBusResponse(uint16_t port, uint8_t rBusAddr, uint8_t configByte, uint8_t showErrors);
Message* ClearModBusResponse(uint16_t port, uint8_t rBusAddr, uint8_t configByte, uint8_t showErrors);

// The exchange the commands use (TxAndRxMessage); tests put scripted
// modules in its place. Null restores the link.
using MbiExchange = Message* (*)(Message* message, uint8_t showErrors);
void SetMbiExchange(MbiExchange exchange);

// CRC-16/MODBUS of `length` bytes; the byte sent first in bits 0-7.
uint16_t CRC16(const uint8_t* bytes, uint32_t length);
// 0 when the Modbus answer of a fetch reply may be stored: it comes from the
// pack asked (a Narada pack from pack address + 38), carries the function
// asked (an exception answer does not), 1 to 128 data bytes, exactly two for
// each of the `registers` asked (0: a report-server-id, any count), ends the
// reply and carries a good CRC; else -1, and nothing of it may be used.
int CheckModBusResponseForErrors(uint16_t entity, const Message* message, uint8_t functionCode, uint8_t modBusAddr,
                                 uint8_t deviceType, uint16_t registers);
// Reply bytes bufferIndex (high) and bufferIndex + 1 (low).
uint16_t GetRegister(const Message* message, int bufferIndex);

// The register data of a fetch reply, bounded by the record.
inline std::span<const uint8_t> AnswerData(const Message* message) {
  const size_t count = std::min<size_t>(message->rxBuffer[kModbusCountByte], kMessageBufferSize - kModbusDataByte);
  return {message->rxBuffer + kModbusDataByte, count};
}
// Calls store(register, value) for every register of an answer, numbered
// from regStart; -1 when store refused any (a register outside its map).
template <typename Store>
int WalkRegisters(const Message* message, uint16_t regStart, Store store) {
  const std::span<const uint8_t> data = AnswerData(message);
  int result = 0;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto reg = static_cast<uint16_t>(regStart + i / 2);
    if (!store(reg, static_cast<uint16_t>(data[i] << 8 | data[i + 1]))) result = -1;
  }
  return result;
}

// ------------------------------------------------------------ scheduler

uint16_t GetVirtualStringIndex(uint8_t mbi, uint8_t modBusAddr);
// Makes sure the pack's parent string and split virtual string exist; the
// virtual string's row, or 32766.
uint16_t GetModbusStringRow(uint8_t mbi, uint8_t modBusAddr, uint8_t type);

// The arguments every conversation step takes.
struct PackStep {
  uint8_t mbi;
  uint16_t entity;
  uint16_t unitRow;
  uint16_t entityRow;
  uint16_t deviceRow;
  uint16_t virtualString;  // entity number of the pack's virtual string
  uint16_t port;
  uint8_t rBusAddr;
  uint8_t modBusAddr;  // pack address 1 to 8
};

int IdentifyBatteryPack(const PackStep& step);
int ModBusStateMachine(const PackStep& step);
uint8_t AdvanceModBusAddress(uint8_t mbi, uint16_t unitRow, uint8_t modBusAddr);
uint8_t AdvanceModBusDiscoveryAddress(uint8_t mbi, uint16_t unitRow, uint8_t modBusAddr);
uint8_t NextDeviceType(uint8_t type);
// An address identification tries: no pack identified there, or its pack
// has failed.
bool IdentificationCandidate(const VtlRaDeviceTableDefinations& pack);
// "Next pack": the pack's data step back to 1 and the data cursor on to the
// next identified pack; 1.
int EndPackTurn(const PackStep& step);
// An identification attempt given up: its step (the make's own field) 1,
// retries 0, the identification cursor on; -1.
int GiveUpIdentification(const PackStep& step, uint8_t* identificationStep);
// A failed identification exchange: given up when `most` retries were made
// already, else one more retry; 0 or -1.
int RetryIdentification(const PackStep& step, uint8_t* identificationStep, uint8_t most);
uint8_t RollupDeviceStatus(uint8_t mbi);
void ForcePhysicalStringsOff();
void ResetMbiProgramState();
// Forgets the identification sweeps made since start (ResetMbiProgramState
// does too); marks a module's sweeps at start done.
void ResetSweeps();
void SetStartSweepsDone(uint8_t mbi);

// Record access by row (null for 32766 or a missing table).
VtlRaDeviceTableDefinations* PackRecord(uint16_t deviceRow);
uint16_t PackRow(uint8_t mbi, uint8_t modBusAddr);
VtlBatVirtualStringDefinations* PackString(uint16_t virtualStringRow);
// Cell n (1 to 16) of a pack's virtual string, or null.
VtlBatJarDefinations* PackCell(uint16_t virtualString, uint16_t n);

// ------------------------------------------------------------ communications status

void HandleMbiComStatus(int32_t error, uint16_t entityRow, uint16_t unitRow);
void HandleDeviceComStatus(int32_t error, uint16_t deviceRow, uint16_t virtualStringRow);
void HandleMbiData(const Message* message, uint16_t entityRow, uint16_t unitRow);
// HandleMbiComStatus and HandleMbiData with one reply.
void AccountMbiReply(const Message* message, uint16_t entityRow, uint16_t unitRow);
// The module's bus voltage from reply bytes 7-8.
void StoreMbiBusVoltage(const Message* message, uint16_t unitRow);
// Counts a status answer without any flag for the pack; true once the run
// reached kMostFlaglessStatusAnswers (the run starts again).
bool FlaglessStatusAnswer(uint8_t mbi, uint8_t modBusAddr);
void ClearFlaglessStatusAnswers(uint8_t mbi, uint8_t modBusAddr);

// ------------------------------------------------------------ packs of both makes

// Names and first-time values of a pack, its virtual string and its cells.
void PackDeviceInitialization(uint8_t make, uint8_t mbi, uint8_t modBusAddr, uint16_t entityRow, uint16_t deviceRow,
                              uint16_t virtualStringRow);
// The cell temperature registers of both makes, numbered k = 1 to 16 from
// the first: k 1 to 4 are the four sensors (cells 1, 5, 9, 13), the others
// stand for cells without a sensor. The cell a register k serves.
uint16_t PackTemperatureCell(uint16_t k);
// Stores a cell temperature (32100 none) with status 1 and the present time.
void StoreCellTemperature(uint16_t virtualString, uint16_t cell, int16_t celsius);
// Stores cell n's voltage from a register in mV; false when the cell's jar
// does not exist.
bool StoreCellVoltage(uint16_t virtualString, uint16_t cell, uint16_t millivolts);
// The substring roll-up of a pack's virtual string.
void RollUpPack(uint16_t virtualString);
// Pack number 1 to 32 used in the names.
int PackNumber(uint8_t mbi, uint8_t modBusAddr);
// A signed milliampere product held in 16 bits (beyond the range: its end).
int16_t ClampCurrent(int32_t milliamps);

// One identification step of a make: the request, a status poll, the
// fetch; 1 identified, -1 given up or an invalid step, else 0. Narada keeps
// the step in the pack's data step field, Delta in its own.
struct Identification {
  uint8_t make;
  Message* (*request)(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
  uint8_t statusConfig;
  uint8_t fetchConfig;
  uint8_t function;          // of the answer
  uint16_t registers;        // asked by the request
  uint8_t mostFetchRetries;  // before the attempt is given up
};
int IdentifyStep(const PackStep& step, const Identification& plan);
// A fetched answer that the link brought whole: checked, and counted for
// the pack, a refused answer as a pack failure; true when it may be stored.
// False without counting when the link failed (the module's failure, not the
// pack's). `valuesPlausible`, when given, refuses an answer that passes the
// check but whose values cannot be the ones asked for.
bool PackAnswerPasses(const PackStep& step, const Message* reply, uint8_t function, uint16_t registers, uint8_t make,
                      uint16_t virtualStringRow, bool (*valuesPlausible)(const Message*) = nullptr);
// A data-cycle request that has been sent: accounted, retries 0; on to step
// `next`, or after a 100 ms pause the pack's turn ends when the module did
// not take it. 0 or 1.
int PackRequestStep(const PackStep& step, const Message* reply, uint8_t next);

// A data-cycle status poll: the answer ready moves the cycle on; pack
// faults count a pack error and retry (Narada's flag 0x04) or end the turn;
// a run of flagless answers ends it too; the third failed poll ends it.
struct StatusRules {
  uint8_t config;
  bool accountEveryPoll;  // else only a ready answer and the third failure
  bool flag4EndsTurn;
};
int PackStatusStep(const PackStep& step, uint16_t virtualStringRow, const StatusRules& rules);

// Narada (Modbus server pack address + 38).
int Narada_IdentifyStateMachine(const PackStep& step);
int Narada_ModBusStateMachine(const PackStep& step);
void Narada_DeviceInitialization(uint8_t mbi, uint8_t modBusAddr, uint16_t unitRow, uint16_t entityRow,
                                 uint16_t deviceRow, uint16_t virtualStringRow);
Message* Narada_SendRequest_Discover(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
Message* Narada_SendRequest_0x04(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
Message* Narada_SendRequest_0x11(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
int Narada_ProcessResponse_0x04(const Message* message, uint16_t regStart, uint16_t virtualStringRow,
                                uint16_t virtualString);
int Narada_ProcessResponse_0x11(const Message* message, uint16_t virtualStringRow, uint16_t virtualString);

// Delta (Modbus server = pack address).
int Delta_IdentifyStateMachine(const PackStep& step);
int Delta_ModBusStateMachine(const PackStep& step);
void Delta_DeviceInitialization(uint8_t mbi, uint8_t modBusAddr, uint16_t unitRow, uint16_t entityRow,
                                uint16_t deviceRow, uint16_t virtualStringRow);
Message* Delta_SendRequest_Discover(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
Message* Delta_SendRequest_0x03(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
Message* Delta_SendRequest_0x04A(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
Message* Delta_SendRequest_0x04B(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
Message* Delta_SendRequest_0x04D(uint16_t port, uint8_t rBusAddr, uint8_t modBusAddr);
int Delta_ProcessResponse_0x03(const Message* message, uint16_t regStart, uint16_t virtualStringRow,
                               uint16_t virtualString);
int Delta_ProcessResponse_0x04A(const Message* message, uint16_t regStart, uint16_t virtualStringRow,
                                uint16_t virtualString);
int Delta_ProcessResponse_0x04B(const Message* message, uint16_t regStart, uint16_t virtualStringRow,
                                uint16_t virtualString);
int Delta_ProcessResponse_0x04D(const Message* message, uint16_t regStart, uint16_t virtualStringRow,
                                uint16_t virtualString);
// POSIX seconds of 12:00:00 UTC on a date (year 1900 or later).
uint32_t NoonUtc(int year, int month, int day);

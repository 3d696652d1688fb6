// The R-Bus link: USART0 in RS-485 mode with its PDC, shared by two ports
// that four PIO lines route to it, the poll frame with its 16-bit sum, the
// port LEDs, the line break and the bootloader transmissions of a module
// upload. gn5remcom owns the bus; gn5upload uses it while gn5remcom's
// polling is blocked.
#pragma once
#include <cstdint>

#include "BusMessage.h"
#include "InterfaceRecords.h"
#include "RegisterAccess.h"

constexpr uint32_t kRbusUartMode = 0x8C1;       // RS-485, master clock, 8N1, normal channel
constexpr uint32_t kRbusUartBaudDivisor = 860;  // 9600 baud
constexpr uint32_t kRbusByteTimeUs = 1041;      // ten bits at 9600 baud
constexpr uint32_t kRbusDmaPageSize = 4096;
// Buffers inside the DMA page.
constexpr uint32_t kRbusRxBufferOffset = 0x400, kRbusRxNextOffset = 0x500, kRbusTxBufferOffset = 0x600,
                   kRbusTxNextOffset = 0x700;
// The kernel's own receive buffer is recognised by a counter of at least this.
constexpr uint32_t kRbusKernelBufferMinCount = 1024;

// Frame bytes.
constexpr uint8_t kRbusRequestStart = 0xAA;
constexpr uint8_t kRbusReplyStart = 0x55;
constexpr uint8_t kRbusEnd = 0x55;
constexpr uint32_t kRbusPollLength = 9;
constexpr uint32_t kRbusPollMaxReply = 50;
constexpr uint32_t kRbusPollExpectedReply = 30;
constexpr uint32_t kRbusPollAwaited = 32;
constexpr uint8_t kRbusTypeMbi = 5;  // Modbus interface exchanges keep their long replies

// Module types (request byte 2).
constexpr uint8_t kRbusTypeRim = 1, kRbusTypeRom = 2, kRbusTypeFcs = 3, kRbusTypeUgm = 4;

// Link results (Message::error).
constexpr int32_t kRbusTimeout = 1;
constexpr int32_t kRbusBadStart = 2;
constexpr int32_t kRbusTooLong = 3;
constexpr int32_t kRbusShortReply = 4;  // poll check: the reply lacks fields its kind reads
constexpr int32_t kRbusBadSum = 5;
constexpr int32_t kRbusWrongAddress = 8;
constexpr int32_t kRbusWrongType = 9;   // poll check: another kind of module answered
constexpr int32_t kRbusBadStartSeen = 10;
constexpr int32_t kRbusNothingReceived = 15;
constexpr int32_t kRbusTransmitTimeout = 17;

// R-Bus select lines and the trigger.
constexpr uint32_t kRbusPA4 = 1u << 4, kRbusPA5 = 1u << 5, kRbusPB8 = 1u << 8, kRbusPC1 = 1u << 1;
constexpr uint32_t kRbusTrigger = 1u << 29;  // PB29

// LED colours of SetRBusLed.
constexpr int kRbusLedOff = 0, kRbusLedActivity = 1, kRbusLedError = 2;

// The process's maps: PIO (banks A to C), USART0, the DMA page.
Hardware_Map* RbusPIOmap();
Hardware_Map* RbusUARTmap();
Hardware_Map* RbusDmaBuffersMap();

// Sets the bus up, or re-initialises it on a test-button request; the DMA
// page is adopted from the kernel's buffer on the first set-up after boot and
// reused afterwards. A first set-up that finds no kernel buffer asks for a
// reboot and ends the process with status 1. 0, or -1 after a reported
// failure (later exchanges then time out).
int RbusUARTinit();
// One raw exchange of adjustedTxLength bytes on `port` with an optional
// reply; answers actualRxLength and leaves the outcome in error.
uint32_t SendAndReceiveRBusData(Message* message);
// The 9-byte poll and its validation (start byte, sum and, when showErrors
// is 1, the address). Answers the process's one poll record, which the next
// call overwrites.
Message* TxToAndRxFromRemote(uint16_t port, uint8_t address, uint8_t type, uint8_t control, uint8_t aux,
                             uint8_t showErrors);
// A frame the caller built whole; validated without the address test.
Message* TxAndRxMessage(Message* message, uint8_t showErrors);
// The sum the frames carry: every byte of the first `length` but the two
// sum bytes in front of the last one, modulo 65536.
uint16_t RbusFrameSum(const uint8_t* frame, uint32_t length);
// 0 when a reply of `length` bytes starts with 0x55, its length byte
// accounts for every byte and its sum matches, else kRbusBadStart or
// kRbusBadSum (replies under four bytes fail the sum).
int32_t ValidateRbusReply(const uint8_t* reply, uint32_t length);

void SelectRBusPort(uint16_t port);
void DisableRBusPorts();
void StartRbusBreak(uint16_t port);
void StopRbusBreak();
void SetRBusLed(uint16_t port, int colour);
void StartRbusUpload(UploadContext* ulc, Message* message);
void SendRbusUploadRecord(UploadContext* ulc, Message* message);
void RbusTrigger();
void CleanUpRbus();

#ifndef GN5_DEVICE
// Forgets the maps, as at program start.
void ResetRbusProgramState();
#endif

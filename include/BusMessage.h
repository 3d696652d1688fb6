// The record of one serial-bus exchange: a request, its reply and the
// outcome. The battery-sensor bus, the R-Bus layer and the firmware loader
// build every exchange in one of these; it lives in the caller's storage and
// is never shared between processes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kMessageBufferSize = 256;

struct Message {
  uint8_t txBuffer[kMessageBufferSize];  // the first adjustedTxLength bytes are sent as they lie
  uint32_t txLength;                     // frame bytes before the checksum
  uint32_t adjustedTxLength;             // bytes actually sent
  uint8_t rxBuffer[kMessageBufferSize];
  uint32_t maxRxLength;                  // largest reply the caller accepts
  uint32_t expectedRxLength;             // reply without checksum; 0: no reply expected
  uint32_t adjustedRxLength;             // receive transfer length, capped at 256
  uint32_t actualRxLength;               // bytes received by the last good transfer
  int32_t error;                         // 0, or the code of the last exchange
  int32_t errorCount;                    // failed exchanges made with this record
  int32_t txTime;                        // ms at which the exchange started (when timed)
  int32_t rxTime;                        // ms at which it ended
  uint32_t uiExtraRxTimeUs;              // extra time the addressee may take before replying
  uint8_t responseExpected;              // 1: a missing reply is worth reporting (R-Bus)
  uint8_t ucRbusType;                    // R-Bus module type of the addressee
  int16_t spare2;
  uint16_t port;                         // R-Bus port of the addressee
};
static_assert(offsetof(Message, txBuffer) == 0);
static_assert(offsetof(Message, txLength) == 256);
static_assert(offsetof(Message, adjustedTxLength) == 260);
static_assert(offsetof(Message, rxBuffer) == 264);
static_assert(offsetof(Message, maxRxLength) == 520);
static_assert(offsetof(Message, expectedRxLength) == 524);
static_assert(offsetof(Message, adjustedRxLength) == 528);
static_assert(offsetof(Message, actualRxLength) == 532);
static_assert(offsetof(Message, error) == 536);
static_assert(offsetof(Message, errorCount) == 540);
static_assert(offsetof(Message, txTime) == 544);
static_assert(offsetof(Message, rxTime) == 548);
static_assert(offsetof(Message, uiExtraRxTimeUs) == 552);
static_assert(offsetof(Message, responseExpected) == 556);
static_assert(offsetof(Message, ucRbusType) == 557);
static_assert(offsetof(Message, spare2) == 558);
static_assert(offsetof(Message, port) == 560);
static_assert(sizeof(Message) == 564);

// Clears a record before use: both buffers and every count zeroed, the
// reply cap 256, a reply expected, port 1, no module type. adjustedTxLength
// is left as it was.
void InitMessage(Message* message);

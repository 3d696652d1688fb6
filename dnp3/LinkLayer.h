// The DNP3 data link layer over a master's TCP connection: frame checks, the
// secondary and primary station state machines, frame building and the
// CRC-16/DNP.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Dnp3Context.h"
#include "MessageBuffer.h"

constexpr uint8_t kLinkStart1 = 0x05;
constexpr uint8_t kLinkStart2 = 0x64;
constexpr int kLinkHeaderLength = 10;
constexpr int kLinkBlockSize = 16;
constexpr int kLinkMaxUserData = 250;

// Control octet bits.
constexpr uint8_t kLinkDir = 0x80;
constexpr uint8_t kLinkPrm = 0x40;
constexpr uint8_t kLinkFcb = 0x20;
constexpr uint8_t kLinkFcvDfc = 0x10;

// Function codes: primary frames, secondary frames, and the transport's two
// requests.
enum LinkFunction : int {
  kResetLinkStates = 0, kTestLinkStates = 2, kConfirmedUserData = 3, kUnconfirmedUserData = 4,
  kRequestLinkStatus = 9,
  kAck = 0, kNack = 1, kLinkStatus = 11, kNotSupported = 15,
  kSendConfirmed = 16, kSendUnconfirmed = 17,
};

enum LinkSecondaryState : uint32_t { kSecUnReset = 0, kSecIdle = 1 };
enum LinkPrimaryState : uint32_t {
  kSecUnResetIdle = 0, kSecResetIdle = 1, kResetLinkWait1 = 2, kResetLinkWait2 = 3, kURLinkStatusWait = 4,
  kTestWait = 5, kCfmdDataWait = 6, kRLinkStatusWait = 7,
};

// Receive results (the frame is dropped for every one but 0).
enum LinkResult : int {
  kLinkOk = 0, kBadStart = 10, kBadHeaderCrc = 11, kShortFrame = 12, kWrongDestination = 13, kWrongSource = 14,
  kBadBlockCrc = 18,
};

extern const uint16_t crcLookUpTable[256];
uint16_t computeCRC(uint16_t crc, uint8_t octet);
// The CRC of a block as it is sent (complemented).
uint16_t DnpCrc(const uint8_t* block, size_t size);
uint8_t* AddBlockCRC(uint8_t* block, int size);
int CheckBlockCRC(const uint8_t* block, int size);

// One frame at the start of the chunk. 0 or a receive result.
int DNP3DataLinkLayer(DNP3connectionContext* context, MessageBuffer* chunk);
int DNP3LinkLayerStateMachine(DNP3connectionContext* context, int function, int prm, int fcb, int fcv, int dfc,
                              MessageBuffer* userData);
// Builds, writes and paces one frame; releases userData.
int DNP3DataLinkLayerResponse(DNP3connectionContext* context, int function, int toPri, int fcv,
                              MessageBuffer* userData);
void UpdateExpectedFCB(DNP3connectionContext* context, int fcb);
// Frames built from here on are gathered and written together by
// DNP3FlushFrames, when the master asked for no inter-message delay.
void DNP3GatherFrames(DNP3connectionContext* context);
// Writes the frames gathered and stops gathering.
void DNP3FlushFrames(DNP3connectionContext* context);

// Octets in the order they arrived on the connection: whole frames are cut
// out of the connection's stream and handed to DNP3DataLinkLayer one by one
// (through `scratch`); a partial frame waits for the next read. Octets that
// cannot start a frame are skipped. Answers the frames handled.
int DNP3ReceiveOctets(DNP3connectionContext* context, const uint8_t* data, size_t length, MessageBuffer* scratch);

// Octets of a whole frame whose LENGTH octet is `length` (at least 5).
constexpr int LinkFrameSize(int length) {
  const int data = length - 5;
  return kLinkHeaderLength + data + 2 * ((data + kLinkBlockSize - 1) / kLinkBlockSize);
}
static_assert(LinkFrameSize(255) == kDnp3MaxFrame);

// The link layer: checks each received frame, runs the secondary station for
// the master's primary frames and the primary station for the outstation's
// own user data, and writes every frame the outstation sends.
#include "LinkLayer.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "CommonMemory.h"
#include "Logging.h"
#include "Outstation.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "TransportLayer.h"
#include "UpdateCounter.h"
#include "Utilities.h"

namespace {

// Takes a received frame from raw octets to the transport layer and turns replies and outgoing
// user data back into octets on the socket. DNP3DataLinkLayer strips the CRCs and hands the user
// data to DNP3LinkLayerStateMachine, which picks Secondary or Primary. Both send through
// DNP3DataLinkLayerResponse, which writes at once or adds to the batch that DNP3FlushFrames
// empties. The context carries what must last between frames: the two station states, the expected
// and next frame count bits, the batch and the write-failed flag, which silences all later output.
uint16_t OutstationAddress() { return ptrDNP3SystemObjects != nullptr ? ptrDNP3SystemObjects->usOutstationAddress : 0; }

// Null until the connection has a master index in range; the receive path then still has to take a
// master, and the send path addresses 0.
const DNP3MasterRecord* MasterOf(const DNP3connectionContext* c) {
  if (ptrDNP3MasterRecords == nullptr || c->usMasterIndex >= kDNP3Masters) return nullptr;
  return &ptrDNP3MasterRecords[c->usMasterIndex];
}

void Reply(DNP3connectionContext* c, int function) { DNP3DataLinkLayerResponse(c, function, 1, 0, nullptr); }

// The buffer stays with DNP3DataLinkLayer, which releases it once the state machine returns.
void ToTransport(DNP3connectionContext* c, MessageBuffer* data) {
  if (data != nullptr && data->usLength > 0) DNP3TransportLayer(c, data);
}

// The master's primary frames.
void Secondary(DNP3connectionContext* c, int function, int fcb, int fcv, MessageBuffer* data) {
  // Idle here means the master has reset the link; confirmed data and link tests are not accepted
  // before that.
  const bool idle = c->uiLinkSecondaryState == kSecIdle;
  switch (function) {
    case kResetLinkStates:
      if (fcv == 0) {
        // After a reset the first counted frame must carry FCB 1.
        c->uiLinkEFCB = 1;
        Reply(c, kAck);
        c->uiLinkSecondaryState = kSecIdle;
      } else {
        UpdateExpectedFCB(c, fcb);
        Reply(c, kNotSupported);
      }
      return;
    case kTestLinkStates:
      if (fcv == 0) {
        Reply(c, kNotSupported);
      } else if (!idle) {
        UpdateExpectedFCB(c, fcb);
        Reply(c, kNack);
      } else if (static_cast<uint32_t>(fcb) == c->uiLinkEFCB) {
        c->uiLinkEFCB ^= 1;
        Reply(c, kAck);
      } else {
        UpdateExpectedFCB(c, fcb);
      }
      return;
    case kConfirmedUserData:
      if (fcv == 0) {
        Reply(c, kNotSupported);
      } else if (!idle) {
        UpdateExpectedFCB(c, fcb);
      } else if (static_cast<uint32_t>(fcb) == c->uiLinkEFCB) {
        // The expected bit flips with each accepted frame, 1, 0, 1, so a repeat arrives with the
        // wrong bit. The acknowledgement goes out before the transport runs, ahead of whatever the
        // data sets off.
        c->uiLinkEFCB ^= 1;
        Reply(c, kAck);
        ToTransport(c, data);
      } else {
        // A repeat of a frame already taken: acknowledged again, not passed up.
        Reply(c, kAck);
        UpdateExpectedFCB(c, fcb);
      }
      return;
    case kUnconfirmedUserData:
      // Unconfirmed data needs no link reset and gets no link reply.
      if (fcv == 0) ToTransport(c, data);
      else UpdateExpectedFCB(c, fcb);
      return;
    case kRequestLinkStatus:
      if (fcv == 0) {
        Reply(c, kLinkStatus);
      } else {
        UpdateExpectedFCB(c, fcb);
        Reply(c, kNotSupported);
      }
      return;
    default:
      Reply(c, kNotSupported);
      return;
  }
}

// The outstation's primary station: the transport's requests and the
// master's secondary frames.
void Primary(DNP3connectionContext* c, int function, bool fromMaster, int dfc, MessageBuffer* data) {
  switch (c->uiLinkPrimaryState) {
    case kSecUnResetIdle:
      // Nothing is awaited in this state, so a secondary frame has no meaning.
      if (fromMaster) return;
      if (function == kSendUnconfirmed) {
        DNP3DataLinkLayerResponse(c, kUnconfirmedUserData, 0, 0, data);
      } else {
        DeallocateDNP3Buffer(data);
        DNP3DataLinkLayerResponse(c, kResetLinkStates, 0, 0, nullptr);
        c->uiLinkPrimaryState = kResetLinkWait2;
      }
      return;
    case kSecResetIdle:
      if (fromMaster) {
        // An unexpected secondary frame puts the link in doubt, so the next confirmed send starts
        // with a reset.
        c->uiLinkPrimaryState = kSecUnResetIdle;
      } else if (function == kSendUnconfirmed) {
        DNP3DataLinkLayerResponse(c, kUnconfirmedUserData, 0, 0, data);
      } else {
        DNP3DataLinkLayerResponse(c, kConfirmedUserData, 0, 1, data);
        c->uiLinkPrimaryState = kCfmdDataWait;
      }
      return;
    case kResetLinkWait2:
      if (fromMaster && function == kAck) {
        // Set before the frame is built, because the control octet copies this bit.
        c->uiLinkNFCB = 1;
        DNP3DataLinkLayerResponse(c, kConfirmedUserData, 0, 1, nullptr);
        c->uiLinkPrimaryState = kSecResetIdle;
      } else {
        c->uiLinkPrimaryState = kSecUnResetIdle;
      }
      return;
    case kCfmdDataWait:
      if (fromMaster && function == kAck) {
        // Only an acknowledgement advances the bit; the next confirmed frame then differs from a
        // repeat of this one.
        c->uiLinkNFCB ^= 1;
        c->uiLinkPrimaryState = kSecResetIdle;
      } else if (fromMaster && function == kNack && dfc == 0) {
        DNP3DataLinkLayerResponse(c, kResetLinkStates, 0, 0, nullptr);
        c->uiLinkPrimaryState = kResetLinkWait2;
      } else {
        c->uiLinkPrimaryState = kSecUnResetIdle;
      }
      return;
    default:
      c->uiLinkPrimaryState = kSecUnResetIdle;
      return;
  }
}

// Writes octets of whole frames to the master. A peer that went away must
// not take the daemon with it: no SIGPIPE, and the rest of this
// connection's output is dropped.
void WriteFrameOctets(DNP3connectionContext* c, const uint8_t* octets, size_t length) {
  if (length == 0 || c->ucWriteFailed != 0) return;
  if (c->sockFd == -1) HandleError(-1, "sockfd value", "sockfd = -1", "DNP3DataLinkLayerResponse()");
  int pending = 0;
  socklen_t size = sizeof pending;
  if (getsockopt(c->sockFd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
    HandleError(errno, "getsockopt()", " ", "DNP3DataLinkLayerResponse()");
  size_t sent = 0;
  // send may take only part of the octets, so the rest is offered again from where it stopped. An
  // interrupted call is repeated; any other failure marks the connection and ends its output.
  while (sent < length) {
    const ssize_t n = send(c->sockFd, octets + sent, length - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      c->ucWriteFailed = 1;
      break;
    }
    sent += static_cast<size_t>(n);
  }
}

// A frame from the connection's master passed the checks.
void NoteValidFrame(DNP3connectionContext* c, uint16_t destination) {
  c->ucLinkStatusPending = 0;
  c->ucValidFrame = 1;
  // 0xFFFD to 0xFFFF are the DNP3 broadcast addresses.
  c->ucRequestBroadcast = destination >= 0xFFFD ? 1 : 0;
}

void WriteGathered(DNP3connectionContext* c) {
  const uint16_t length = c->usTxBatchLength;
  // Cleared before writing, so octets of a failed write are not sent again. An empty batch writes
  // nothing.
  c->usTxBatchLength = 0;
  WriteFrameOctets(c, c->ucTxBatch, length);
}

}  // namespace

void DNP3GatherFrames(DNP3connectionContext* context) {
  if (context != nullptr) context->ucTxBatching = 1;
}

void DNP3FlushFrames(DNP3connectionContext* context) {
  if (context == nullptr) return;
  WriteGathered(context);
  context->ucTxBatching = 0;
}

// The next frame must carry the opposite of the bit just seen: after FCB 1, 0 is expected.
void UpdateExpectedFCB(DNP3connectionContext* context, int fcb) { context->uiLinkEFCB = fcb ? 0 : 1; }

int DNP3DataLinkLayer(DNP3connectionContext* context, MessageBuffer* chunk) {
  if (context == nullptr || chunk == nullptr) return kShortFrame;
  const uint8_t* f = chunk->ucData;
  const int have = chunk->usLength;
  // The header's CRC is read only when all ten header octets are there.
  if (have < kLinkHeaderLength) return kShortFrame;
  // Nothing in the header is interpreted until its CRC matches, so a damaged address or length
  // cannot steer the checks below.
  if (CheckBlockCRC(f, 8) != 0) return kBadHeaderCrc;
  if (f[0] != kLinkStart1 || f[1] != kLinkStart2) return kBadStart;
  const int length = f[2];
  if (length < 5) return kShortFrame;
  const uint8_t control = f[3];
  const int prm = (control & kLinkPrm) ? 1 : 0;
  // Bit 0x10 is FCV in a primary frame and DFC in a secondary one, hence the tests on prm. Control
  // 0xF3 gives prm 1, fcb 1, fcv 1 and function 3, confirmed user data.
  const int fcb = prm && (control & kLinkFcb) ? 1 : 0;
  const int fcv = prm && (control & kLinkFcvDfc) ? 1 : 0;
  const int dfc = !prm && (control & kLinkFcvDfc) ? 1 : 0;
  const int function = control & 0x0F;
  const uint16_t destination = static_cast<uint16_t>(f[4] | (f[5] << 8));
  const uint16_t source = static_cast<uint16_t>(f[6] | (f[7] << 8));
  if (destination != OutstationAddress() && destination < 0xFFFD) return kWrongDestination;
  const DNP3MasterRecord* master = MasterOf(context);
  if (master != nullptr && source != master->usMasterAddress) return kWrongSource;
  if (master != nullptr) NoteValidFrame(context, destination);

  MessageBuffer* data = AllocateDNP3Buffer(BufferOwner::bo_linkLayer);
  int result = kLinkOk;
  if (length > 5 && data != nullptr) {
    // LENGTH counts 5 header octets besides the data. With LENGTH 28 there are 23 data octets in
    // blocks of 16 and 7, each followed by its CRC: 10 + 18 + 9 = 37 octets.
    int expected = length - 5;
    int at = kLinkHeaderLength;
    while (expected > 0) {
      const int block = expected < kLinkBlockSize ? expected : kLinkBlockSize;
      // Checked before the CRC, which reads two octets past the block.
      if (have - at < block + 2) {
        result = kShortFrame;
        break;
      }
      if (CheckBlockCRC(f + at, block) != 0) {
        result = kBadBlockCrc;
        break;
      }
      AppendToBuffer(data, f + at, static_cast<uint32_t>(block));
      at += block + 2;
      expected -= block;
    }
  }
  if (result == kLinkOk && master == nullptr) {
    // A connection takes its master record with its first valid frame.
    if (Dnp3TakeMaster(context, source)) NoteValidFrame(context, destination);
    else result = kWrongSource;
  }
  // A frame with one bad block reaches neither station, so it is not acknowledged and no partial
  // data goes up.
  if (result == kLinkOk) DNP3LinkLayerStateMachine(context, function, prm, fcb, fcv, dfc, data);
  DeallocateDNP3Buffer(data);
  return result;
}

int DNP3LinkLayerStateMachine(DNP3connectionContext* context, int function, int prm, int fcb, int fcv, int dfc,
                              MessageBuffer* userData) {
  // Codes 16 and 17 do not fit the four function bits of a received frame, so they can only be
  // requests from the outstation's own side.
  if (function == kSendConfirmed || function == kSendUnconfirmed) {
    // A new request does not wait for an outstanding reply: the wait is given up and the link
    // counts as unreset.
    if (context->uiLinkPrimaryState != kSecUnResetIdle && context->uiLinkPrimaryState != kSecResetIdle)
      context->uiLinkPrimaryState = kSecUnResetIdle;
    Primary(context, function, false, 0, userData);
  } else if (prm == 1) {
    Secondary(context, function, fcb, fcv, userData);
  } else {
    Primary(context, function, true, dfc, userData);
  }
  return 0;
}

// userData is released on every path, including the early return, so the caller must not touch it
// afterwards.
int DNP3DataLinkLayerResponse(DNP3connectionContext* context, int function, int toPri, int fcv,
                              MessageBuffer* userData) {
  MessageBuffer* frame = AllocateDNP3Buffer(BufferOwner::bo_linkLayer);
  if (frame == nullptr || context->ucWriteFailed != 0) {
    DeallocateDNP3Buffer(frame);
    DeallocateDNP3Buffer(userData);
    return 0;
  }
  uint8_t control = static_cast<uint8_t>(function & 0x0F);
  // The direction bit stays 0, as for any frame from an outstation. A plain acknowledgement is
  // 0x00, unconfirmed data 0x44, and confirmed data with the next frame count bit at 1 is 0x73.
  if (toPri) {
    if (uiDFC.load() != 0) control |= kLinkFcvDfc;
  } else {
    control |= kLinkPrm;
    if (fcv) control |= static_cast<uint8_t>(kLinkFcvDfc | (context->uiLinkNFCB ? kLinkFcb : 0));
  }
  const bool carriesData = !toPri && (function == kConfirmedUserData || function == kUnconfirmedUserData);
  int dataLength = carriesData && userData != nullptr ? userData->usLength : 0;
  // LENGTH is one octet, and 5 + 250 = 255 is the most it can hold.
  if (dataLength > kLinkMaxUserData) {
    HandleError(-1, "DNP3 link frame", "user data too long", "DNP3DataLinkLayerResponse()");
    dataLength = 0;
  }
  const DNP3MasterRecord* master = MasterOf(context);
  const uint16_t destination = master != nullptr ? master->usMasterAddress : 0;
  const uint16_t source = OutstationAddress();
  uint8_t* f = frame->ucData;
  f[0] = kLinkStart1;
  f[1] = kLinkStart2;
  f[2] = static_cast<uint8_t>(5 + dataLength);
  f[3] = control;
  f[4] = static_cast<uint8_t>(destination);
  f[5] = static_cast<uint8_t>(destination >> 8);
  f[6] = static_cast<uint8_t>(source);
  f[7] = static_cast<uint8_t>(source >> 8);
  uint8_t* at = AddBlockCRC(f, 8);
  // 40 data octets go out as blocks of 16, 16 and 8, which with their CRCs and the header make 10
  // + 18 + 18 + 10 = 56 octets.
  for (int done = 0; done < dataLength; done += kLinkBlockSize) {
    const int block = dataLength - done < kLinkBlockSize ? dataLength - done : kLinkBlockSize;
    std::memcpy(at, userData->ucData + done, static_cast<size_t>(block));
    at = AddBlockCRC(at, block);
  }
  frame->usLength = static_cast<uint16_t>(at - f);

  // A master that asked for a delay needs its frames apart, so they are not gathered even while
  // batching is on.
  if (context->ucTxBatching != 0 && (master == nullptr || master->usInterMessageDelay == 0)) {
    // A batch too full for this frame is written first; the frame then starts a new one.
    if (context->usTxBatchLength + frame->usLength > kDnp3TxBatchCapacity) WriteGathered(context);
    std::memcpy(context->ucTxBatch + context->usTxBatchLength, f, frame->usLength);
    context->usTxBatchLength = static_cast<uint16_t>(context->usTxBatchLength + frame->usLength);
  } else {
    WriteGathered(context);  // nothing overtakes frames already built
    WriteFrameOctets(context, f, frame->usLength);
    // The pause follows the write, holding back whatever this thread sends next.
    if (context->ucWriteFailed == 0 && master != nullptr && master->usInterMessageDelay != 0)
      sdelay(master->usInterMessageDelay);
  }
  if (ptrCommonVolatileMemory != nullptr) RaiseUpdateCounter(ptrCommonVolatileMemory->dnp3TaskLoops);
  DeallocateDNP3Buffer(frame);
  DeallocateDNP3Buffer(userData);
  return 0;
}

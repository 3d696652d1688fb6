// The state of one master connection, owned by its connection thread.
#pragma once
#include <cstdint>

#include "InterfaceRecords.h"
#include "MessageBuffer.h"

constexpr uint32_t kDnp3ContextMarker = 0xAB0000BA;
// The longest link frame: 10 header octets and 250 user data octets in 16
// blocks, each with its CRC.
constexpr uint16_t kDnp3MaxFrame = 292;
// Octets held between reads while a frame is incomplete.
constexpr uint16_t kDnp3StreamCapacity = 2 * kDnp3BufferSize;
// Frames of one response fragment gathered into one write (the fragment's
// segments as frames: at most 10 of kDnp3MaxFrame octets).
constexpr uint16_t kDnp3TxBatchCapacity = 10 * kDnp3MaxFrame;

// usMasterIndex of a connection not bound to a master record yet.
constexpr uint16_t kNoMasterIndex = 0xFFFF;

// IIN bits used by the stack.
constexpr uint8_t kIIN1DeviceRestart = 0x80;
constexpr uint8_t kIIN1NeedTime = 0x10;
constexpr uint8_t kIIN2NoFunctionCode = 0x01;
constexpr uint8_t kIIN2ObjectUnknown = 0x02;
constexpr uint8_t kIIN2ParameterError = 0x04;

struct DNP3connectionContext {
  uint32_t iInitialized;
  int32_t sockFd;
  int32_t conId;
  uint16_t usMasterIndex;
  uint16_t usConfirmationRequest;
  uint8_t ucConfirmationSeq;
  DNP3Class cConfirmClass;
  uint32_t uiLinkPrimaryState;
  uint32_t uiLinkSecondaryState;
  uint32_t uiLinkEFCB;
  uint32_t uiLinkNFCB;
  uint8_t ucAppSequenceNum;
  uint8_t ucAppConfirmRequest;
  uint8_t ucAppFunction;
  uint8_t ucAppState;
  uint8_t ucAppGroup;
  uint8_t ucSameTxHeader;
  uint8_t ucPendingGroup60Class0Req;
  uint8_t ucPendingGroup60Class1Req;
  uint8_t ucPendingGroup60Class2Req;
  uint8_t ucPendingGroup60Class3Req;
  uint64_t ulliDnp3MasterTime;
  uint64_t ulliDnp3OutstationTime;
  uint32_t uiFunction24Time;
  uint8_t ucTimeReady;
  uint8_t IIN1;
  uint8_t IIN2;
  uint8_t ucLastTxSequenceNumber;
  uint8_t ucLastRxSequenceNumber;
  uint32_t uiTransportRxState;
  MessageBuffer* spRxApplicationData;
  // Processing timer: when the chunk being handled was handed over.
  uint32_t uiProcessingStartMs;
  // A write to the peer failed: the rest of the response is not sent and the
  // connection ends.
  uint8_t ucWriteFailed;
  // Keep-alive: a link status request is out and unanswered.
  uint8_t ucLinkStatusPending;
  // A frame passed every check of the link layer on this connection.
  uint8_t ucValidFrame;
  // The connection is to end after the octets being handled (another
  // connection of its master was accepted later, or no record is free).
  uint8_t ucEndConnection;
  // The request being assembled outgrew one buffer: it is refused whole when
  // its last segment comes. uiRxFragmentOctets counts its octets.
  uint8_t ucRxTooLong;
  uint32_t uiRxFragmentOctets;
  // The frame that carried the request came to a broadcast address: no
  // response, and IIN1 broadcast in the next one.
  uint8_t ucRequestBroadcast;
  uint8_t ucBroadcastPending;
  // A non-final fragment waits for its confirmation (sequence ucAwaitSeq):
  // the confirmation, or a new request that ends the wait, stops the framing
  // of further octets until the waiter has seen it.
  uint8_t ucAwaitingConfirm;
  uint8_t ucAwaitSeq;
  uint8_t ucFragmentConfirmed;
  uint8_t ucAbandoned;
  uint8_t ucStopFraming;
  // Events lost to full queues as this connection's last integrity poll saw
  // them.
  uint32_t uiEventsLostSeen;
  // A request that arrived while a fragment waited: answered next (refused
  // when it was too long).
  uint16_t usStashLength;
  uint8_t ucStashTooLong;
  uint8_t ucStash[kDnp3BufferSize];
  // While set, frames are gathered in ucTxBatch and written together when
  // the transport has framed its fragment (no inter-message delay asked).
  uint8_t ucTxBatching;
  uint16_t usTxBatchLength;
  uint8_t ucTxBatch[kDnp3TxBatchCapacity];
  // The peer's dotted IPv4 address; empty for a context with no socket peer.
  char cPeer[16];
  // Octets received but not yet a whole frame.
  uint16_t usStreamLength;
  uint8_t ucStream[kDnp3StreamCapacity];
};

// One accepted socket handed to its connection thread, which frees it.
struct ws_arg {
  int fd;
  int id;
};

// A fresh context: every field 0 but the marker and the application state 1;
// the socket -1 until set.
void InitDNP3context(DNP3connectionContext* context);

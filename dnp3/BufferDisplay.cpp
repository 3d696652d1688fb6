// Console dumps of the message buffer pool.
#include "Console.h"
#include "Logging.h"
#include "MessageBuffer.h"

namespace {

// Prints the state of the message buffers on the debug console, either one line for each pool
// buffer or a short report on a single buffer. Both reports open a console session first, print
// nothing if that yields 0, and close it at the end; the status and owner helpers open none and
// rely on their caller's.
const char* StatusWord(BufferStatus s) {
  switch (s) {
    case BufferStatus::bs_available: return "available";
    case BufferStatus::bs_inUse: return "inUse";
    case BufferStatus::bs_uninitialized: return "uninitialized";
  }
  return "unknown";
}

const char* OwnerWord(BufferOwner o) {
  switch (o) {
    case BufferOwner::bo_network: return "network";
    case BufferOwner::bo_linkLayer: return "link";
    case BufferOwner::bo_transportRx: return "transport-Rx";
    case BufferOwner::bo_transportTx: return "transport-Tx";
    case BufferOwner::bo_applicationRx: return "application-RX";
    case BufferOwner::bo_applicationTx: return "application-TX";
    case BufferOwner::bo_none: return "none";
  }
  // A value outside the enumeration prints the same word as bo_none, whereas an unlisted status
  // shows as "unknown".
  return "none";
}

}  // namespace

void DisplayStatus(const MessageBuffer* buffer) {
  if (buffer == nullptr) return;
  switch (buffer->eStatus) {
    case BufferStatus::bs_available: ConsoleWrite("available, "); break;
    case BufferStatus::bs_inUse: ConsoleWrite("inUse, "); break;
    case BufferStatus::bs_uninitialized: ConsoleWrite("uninitialized, "); break;
    default: ConsoleWrite("unknown status, "); break;
  }
}

void DisplayOwner(const MessageBuffer* buffer) {
  if (buffer != nullptr) ConsolePrintf("%s ", OwnerWord(buffer->eOwner));
}

void DNP3BufferPoolDisplay() {
  if (StartTelnetDebug() == 0) return;
  ConsolePrintf("DNP3 Buffer Pool Report\n\r");
  for (int i = 0; i < kDnp3Buffers; ++i) {
    const MessageBuffer* b = DNP3PoolBuffer(i);
    // The first null entry ends the listing, even if the count has not been reached.
    if (b == nullptr) break;
    ConsolePrintf("%2d %p length %4u next %p %s %s\n\r", i, static_cast<const void*>(b), b->usLength,
                  static_cast<const void*>(b->ucpNextBufferInChain), StatusWord(b->eStatus), OwnerWord(b->eOwner));
  }
  StopTelnetDebug();
}

void DNP3BufferInfo(const MessageBuffer* buffer) {
  // The null test comes first, so that no session is opened and then left without its
  // StopTelnetDebug.
  if (buffer == nullptr || StartTelnetDebug() == 0) return;
  if (buffer->ucpNextBufferInChain != nullptr)
    ConsolePrintf("Chained, total size %u\n\r", buffer->uiTotalBufferSize);
  else
    ConsolePrintf("Not chained\n\r");
  // This line is left open: the status and owner helpers complete it, and the line end follows
  // them.
  ConsolePrintf("Available buffers %d, used %u, free %u, ", DNP3BuffersAvaliable(), buffer->usLength,
                kDnp3BufferSize - buffer->usLength);
  DisplayStatus(buffer);
  DisplayOwner(buffer);
  ConsolePrintf("\n\r");
  StopTelnetDebug();
}

// The binding of master records to peer addresses and connections.
#include "MasterBindings.h"

#include <cstring>
#include <mutex>

#include "Dnp3EventQueue.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"

namespace {

struct Binding {
  std::string peer;     // "" while unbound
  int connection = -1;  // the connection serving it, -1 none
  uint32_t endedMs = 0; // when its last connection ended
  bool everLive = false;
};

std::mutex bindingLock;
Binding bindings[kDNP3Masters];
uint32_t holdMs = 120000;

std::string AddressOf(const DNP3MasterRecord& m) {
  return std::string(m.cMasterIp, strnlen(m.cMasterIp, sizeof m.cMasterIp));
}

bool IsDefault(const DNP3MasterRecord& m) { return AddressOf(m) == "0.0.0.0"; }

bool InUse(const Binding& b, uint32_t now) {
  return b.connection >= 0 || (b.everLive && now - b.endedMs < holdMs);
}

// Default records for masters at link address `source`.
bool DefaultFor(const DNP3MasterRecord& m, uint16_t source) { return IsDefault(m) && m.usMasterAddress == source; }

int Choose(const std::string& peer, uint16_t source) {
  const DNP3MasterRecord* records = ptrDNP3MasterRecords;
  if (records == nullptr) return kNoMaster;
  for (int m = 0; m < kDNP3Masters; ++m)
    if (!IsDefault(records[m]) && AddressOf(records[m]) == peer) return m;
  for (int m = 0; m < kDNP3Masters; ++m)
    if (DefaultFor(records[m], source) && bindings[m].peer == peer) return m;
  for (int m = 0; m < kDNP3Masters; ++m)
    if (DefaultFor(records[m], source) && bindings[m].peer.empty()) return m;
  int oldest = kNoMaster;
  bool accepted = false;
  for (int m = 0; m < kDNP3Masters; ++m) {
    if (!DefaultFor(records[m], source)) continue;
    accepted = true;
    if (bindings[m].connection >= 0) continue;
    if (oldest == kNoMaster || bindings[m].endedMs - bindings[oldest].endedMs > 0x80000000u) oldest = m;
  }
  return oldest != kNoMaster ? oldest : accepted ? kNoRecordFree : kNoMaster;
}

}  // namespace

int Dnp3BindMaster(const std::string& peer, int connectionId, int* replaced, uint16_t source) {
  std::lock_guard<std::mutex> hold(bindingLock);
  *replaced = -1;
  const int m = Choose(peer, source);
  if (m < 0) return m;
  Binding& b = bindings[m];
  // Only the peer's own connections can hold the record chosen: one
  // accepted later than this one was its master's reconnection.
  if (b.connection > connectionId) return kSuperseded;
  if (b.peer != peer) {
    // Another master's record until now: it starts afresh.
    ForgetMasterEvents(static_cast<uint16_t>(m));
  } else {
    // The same master again: what its old connection was sent and did not
    // confirm comes to this one.
    ReleaseMasterEvents(static_cast<uint16_t>(m));
  }
  *replaced = b.connection;
  b.peer = peer;
  b.connection = connectionId;
  b.everLive = true;
  return m;
}

void Dnp3ConnectionEnded(int master, int connectionId) {
  if (master < 0 || master >= kDNP3Masters) return;
  std::lock_guard<std::mutex> hold(bindingLock);
  Binding& b = bindings[master];
  if (b.connection != connectionId) return;  // replaced: the new one has the record
  b.connection = -1;
  b.endedMs = get_ms();
  ReleaseMasterEvents(static_cast<uint16_t>(master));
}

bool Dnp3MayServe(const std::string& peer) {
  const DNP3MasterRecord* records = ptrDNP3MasterRecords;
  for (int m = 0; records != nullptr && m < kDNP3Masters; ++m)
    if (IsDefault(records[m]) || AddressOf(records[m]) == peer) return true;
  return false;
}

uint8_t Dnp3MastersInUse() {
  std::lock_guard<std::mutex> hold(bindingLock);
  const uint32_t now = get_ms();
  uint8_t inUse = 0;
  for (int m = 0; m < kDNP3Masters; ++m)
    if (InUse(bindings[m], now)) inUse |= Dnp3MasterBit(static_cast<uint16_t>(m));
  return inUse;
}

void SetDnp3MasterHoldMs(uint32_t ms) {
  std::lock_guard<std::mutex> hold(bindingLock);
  holdMs = ms;
}

void Dnp3ForgetBindings() {
  std::lock_guard<std::mutex> hold(bindingLock);
  for (Binding& b : bindings) b = Binding{};
}

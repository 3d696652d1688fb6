// The DNP3 class event queues: a ring of 200 entries per class in shared
// memory. Contents:
//   - the OID-to-object table that names the binary input of an alarm column
//   - the cross-process queue lock
//   - appending (alarm engine), fetching, confirming and unsending (outstation)
#include "Dnp3EventQueue.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <initializer_list>

#include "AlarmProperties.h"
#include "Console.h"
#include "Logging.h"
#include "PropertyRegistration.h"
#include "SharedSegments.h"
#include "TimeFunctions.h"
#include "Utilities.h"

namespace {

// Carries alarm changes from the alarm engine to the DNP3 masters through shared rings, one per
// class. AddDNP3EventToQueue maps an alarm's OID to an object number, finds the object's class and
// appends to that class's ring. GetDNP3Event hands one entry to a master and sets its sent bit;
// ConfirmDNP3Events turns that bit into a confirmed bit. Settle then frees an entry once the
// masters in use have confirmed it. These steps run under a lock in the queue itself, which can be
// taken over from a dead holder, while the counting functions at the end read without it.
constexpr int kRing = kDNP3EventQueueEntries;

// -------------------------------------------------------- OID-to-object table

constexpr OIDtoObjectRow Row(uint16_t a8, uint16_t a9, uint16_t a10, uint16_t a11, uint16_t a12,
                             uint16_t a13, uint16_t column, uint16_t object, OIDtoObjectType type,
                             uint8_t group) {
  OIDtoObjectRow r{};
  // The column is arc 14. The instance arcs that follow in a real OID, such as the string and jar
  // numbers, are not part of the row.
  const uint16_t arcs[kOIDtoObjectArcs] = {1, 3, 6, 1, 4, 1, static_cast<uint16_t>(kEnterpriseNumber),
                                           a8, a9, a10, a11, a12, a13, column};
  r.oid.usOIDLength = kOIDtoObjectArcs;
  for (int i = 0; i < kOIDtoObjectArcs; ++i) r.oid.usOIDValue[i] = arcs[i];
  r.usObjectNum = object;
  r.otType = type;
  r.ucGroup = group;
  return r;
}

// Strings (4.3), virtual strings (4.6), jars (4.4), virtual jars (4.7) and
// the entity status column. The group 30 rows repeat the OIDs of the group 2
// rows before them, so a lookup never reaches them.
constexpr std::array<uint16_t, 7> kStringColumns = {6, 7, 10, 11, 12, 13, 14};
// Paired with kStringColumns by position: column 6 is object 10 and column 14 is object 22.
// Reordering one list without the other maps alarms to wrong points.
constexpr std::array<uint16_t, 7> kStringObjects2 = {10, 14, 29, 25, 24, 18, 22};
constexpr std::array<uint16_t, 7> kStringObjects30 = {6, 10, 8, 12, 18, 14, 16};
constexpr uint16_t kEntityObject2 = 23;
constexpr uint16_t kEntityObject30 = 20;
constexpr std::array<uint16_t, 4> kJarColumns = {7, 8, 13, 15};
// Paired with kJarColumns by position: column 7 is object 6 and column 15 is object 18.
constexpr std::array<uint16_t, 4> kJarObjects2 = {6, 10, 14, 18};
constexpr std::array<uint16_t, 4> kJarObjects30 = {7, 9, 12, 15};

constexpr OIDtoObjectRow EntityRow(uint16_t object, uint8_t group) {
  return Row(1, 2, 1, 1, 1, 1, 1, object, OIDtoObjectType::otRem, group);
}

// Four string blocks of 7 columns plus an entity row make 32 rows, and four jar blocks of 4 make
// 16, so 48 in all. It is evaluated at compile time, so a write past the array fails the build.
constexpr std::array<OIDtoObjectRow, kOIDtoObjectRows> BuildTable() {
  std::array<OIDtoObjectRow, kOIDtoObjectRows> t{};
  int n = 0;
  auto strings = [&](uint16_t table, OIDtoObjectType type, const std::array<uint16_t, 7>& objects,
                     uint16_t entity, uint8_t group) {
    for (size_t i = 0; i < kStringColumns.size(); ++i)
      t[n++] = Row(1, 1, 1, 4, table, 1, kStringColumns[i], objects[i], type, group);
    t[n++] = EntityRow(entity, group);
  };
  auto jars = [&](uint16_t table, OIDtoObjectType type, const std::array<uint16_t, 4>& objects,
                  uint8_t group) {
    for (size_t i = 0; i < kJarColumns.size(); ++i)
      t[n++] = Row(1, 1, 1, 4, table, 1, kJarColumns[i], objects[i], type, group);
  };
  // Lookups take the first match, so the group 2 block of a table must stay ahead of its group 30
  // block.
  strings(3, OIDtoObjectType::otString, kStringObjects2, kEntityObject2, 2);
  strings(6, OIDtoObjectType::otVstring, kStringObjects2, kEntityObject2, 2);
  strings(3, OIDtoObjectType::otString, kStringObjects30, kEntityObject30, 30);
  strings(6, OIDtoObjectType::otVstring, kStringObjects30, kEntityObject30, 30);
  jars(4, OIDtoObjectType::otJar, kJarObjects2, 2);
  jars(4, OIDtoObjectType::otJar, kJarObjects30, 30);
  jars(7, OIDtoObjectType::otVjar, kJarObjects2, 2);
  jars(7, OIDtoObjectType::otVjar, kJarObjects30, 30);
  return t;
}

constexpr std::array<OIDtoObjectRow, kOIDtoObjectRows> kTable = BuildTable();
// Row 47 is the last virtual jar row, column 15 in group 30. A row added, lost or moved ahead of
// it is likely to break this check.
static_assert(kTable[47].usObjectNum == 15 && kTable[47].ucGroup == 30);

// ------------------------------------------------------------------- the lock
//
// The lock word holds a token of the holder's thread id; the two 16-bit words
// before it, which the queue does not otherwise use, hold the whole id. A
// waiter that finds the token and the id agreeing and no such thread alive
// takes the lock over by compare-and-swap. A token whose id never appears
// (its holder died between the two steps) is taken over after kOrphanMs.

constexpr uint32_t kOrphanMs = 1000;

// Gives 1 to 65535 and never 0, because 0 in the lock word means free. Thread 70000 gets 70000 %
// 65535 + 1 = 4466. Different threads can share a token, which is why the whole id is kept as
// well.
uint16_t TokenOf(uint32_t tid) { return static_cast<uint16_t>(tid % 65535u + 1u); }

std::atomic_ref<uint16_t> Word(DNP3EventQueue* q) { return std::atomic_ref<uint16_t>(q->usQueueLocked); }

// The halves are read one after the other, so the result can mix two holders; LockQueue trusts it
// only when its token matches the lock word. Thread 70000 is stored as low 4464 and high 1.
uint32_t HolderOf(DNP3EventQueue* q) {
  uint32_t low = std::atomic_ref<uint16_t>(q->usEventsToSend).load(std::memory_order_acquire);
  uint32_t high = std::atomic_ref<uint16_t>(q->usEventsToAck).load(std::memory_order_acquire);
  return low | (high << 16);
}

// Call only while holding the lock word, since the two stores are not one atomic step.
void SetHolder(DNP3EventQueue* q, uint32_t tid) {
  std::atomic_ref<uint16_t>(q->usEventsToSend).store(static_cast<uint16_t>(tid), std::memory_order_release);
  std::atomic_ref<uint16_t>(q->usEventsToAck).store(static_cast<uint16_t>(tid >> 16), std::memory_order_release);
}

// Signal 0 delivers nothing and only tests whether the thread exists. Only ESRCH counts as gone: a
// holder that may not be signalled gives EPERM and is alive.
bool HolderGone(uint32_t tid) { return tid != 0 && kill(static_cast<pid_t>(tid), 0) == -1 && errno == ESRCH; }

// -------------------------------------------------------------- queue helpers

bool IsEmpty(const EventQueueEntry& e) { return e.esEventStatus == EventStatus::esEmpty; }

// Position 199 is followed by 0.
void Advance(uint16_t* position) { *position = static_cast<uint16_t>((*position + 1) % kRing); }

int Level(AlarmState s) { return static_cast<int>(s); }

constexpr int kPhysicalStrings = 6;

// Whether physical string s is part of a combined virtual string; a string
// outside every one keeps its own points.
bool InCombinedString(uint16_t s) {
  // Without both tables no string counts as combined, and jar events keep their physical string
  // and jar numbers.
  if (ptrVtlBatStringIndex == nullptr || ptrVtlBatStringObjects == nullptr) return false;
  const uint16_t key[3] = {s, 0, 0};
  const uint16_t row = FindTheIndexRow(ptrVtlBatStringIndex, key);
  return row != kNoRow && ptrVtlBatStringObjects[row].ucVtlBatStringVirtualString != 0;
}

}  // namespace

const OIDtoObjectRow* OIDtoObjectTable() { return kTable.data(); }

// Returns 0 with the lock held, or -1 when the budget runs out; each 0 needs one UnlockQueue. The
// lock is not recursive: a thread that already holds it finds itself alive and waits until the
// budget is spent.
int LockQueue(DNP3EventQueue* queue, uint32_t budgetMs) {
  if (queue == nullptr) return -1;
  const uint32_t me = static_cast<uint32_t>(gettid());
  const uint16_t mine = TokenOf(me);
  const uint32_t start = get_ms();
  uint16_t orphan = 0;
  uint32_t orphanSince = 0;
  for (;;) {
    uint16_t seen = 0;
    // On failure the exchange leaves the present holder's token in seen, and the checks below work
    // on that token.
    if (Word(queue).compare_exchange_strong(seen, mine, std::memory_order_acq_rel)) {
      SetHolder(queue, me);
      return 0;
    }
    const uint32_t holder = HolderOf(queue);
    bool takeOver = false;
    // The holder is fully recorded, so only its being alive matters, and any grace period started
    // earlier is dropped.
    if (holder != 0 && TokenOf(holder) == seen) {
      takeOver = HolderGone(holder);
      orphan = 0;
    } else if (seen != orphan) {
      // A token without a matching id may belong to a holder that is just about to write it, so it
      // gets a grace period. A different token starts the period again.
      orphan = seen;
      orphanSince = get_ms();
    } else {
      // The period is timed within this call, so a budget shorter than kOrphanMs gives up before
      // such a lock can be taken over.
      takeOver = get_ms() - orphanSince >= kOrphanMs;
    }
    // The exchange succeeds only if the same token is still there. When several waiters see the
    // same dead holder, one wins and the others go on waiting.
    if (takeOver && Word(queue).compare_exchange_strong(seen, mine, std::memory_order_acq_rel)) {
      SetHolder(queue, me);
      char detail[48];
      std::snprintf(detail, sizeof detail, "holder %u gone", holder);
      HandleError(-1, "Event queue lock taken over", detail, "LockQueue()");
      return 0;
    }
    // Checked after an attempt, so even a budget of 0 tries once.
    if (get_ms() - start >= budgetMs) {
      char detail[48];
      std::snprintf(detail, sizeof detail, "held by %u", holder);
      HandleError(-1, "Event queue lock", detail, "LockQueue()");
      return -1;
    }
    sdelay(1);
  }
}

void UnlockQueue(DNP3EventQueue* queue) {
  if (queue == nullptr) return;
  // The id is cleared while the lock is still held; cleared afterwards, it could wipe the id of
  // the next holder. The release store then makes the queue changes visible to whoever locks next.
  SetHolder(queue, 0);
  Word(queue).store(0, std::memory_order_release);
}

// ----------------------------------------------------------------- queues

DNP3EventQueue* EventQueueOfClass(DNP3Class cl) {
  // Class 0 and any other value have no queue; callers take the null as nothing to queue or fetch.
  switch (cl) {
    case DNP3Class::class1: return ptrDNP3EventQueue1;
    case DNP3Class::class2: return ptrDNP3EventQueue2;
    case DNP3Class::class3: return ptrDNP3EventQueue3;
    default: return nullptr;
  }
}

// Empties one slot without touching usEventsQueued, so code that frees slots under the lock must
// call Recount before unlocking.
void InitDNP3EventQueueEntry(DNP3EventQueue* queue, int entry) {
  if (queue == nullptr || entry < 0 || entry >= kRing) return;
  EventQueueEntry& e = queue->eqeEntry[entry];
  e.esEventStatus = EventStatus::esEmpty;
  e.ucEventGroup = 0;
  e.clEventClass = DNP3Class::class0;
  e.ucEventType = 0;
  e.usEventObjectNum = kDNP3EventNone;
  e.usEventUnit = kDNP3EventNone;
  e.usEventString = kDNP3EventNone;
  e.usEventVirtualString = kDNP3EventNone;
  e.usEventEntityId = kDNP3EventNone;
  e.usEventJar = kDNP3EventNone;
  e.uiEventTime = 0;
  e.ucEventSentTo = 0;
  e.ucEventConfirmedBy = 0;
  e.asEventState = static_cast<AlarmState>(kDNP3EventNone);
}

void InitDNP3EventQueue(DNP3EventQueue* queue, DNP3Class cl) {
  if (queue == nullptr) return;
  // The alarm engine may be appending; a queue never set up has a free word.
  const bool locked = LockQueue(queue) == 0;
  // Setting up a queue discards its events and its lost count along with the positions.
  queue->usEventsQueued = 0;
  queue->usEventsLost = 0;
  queue->usInput = 0;
  queue->usOutput = 0;
  queue->usSend = 0;
  queue->clClass = cl;
  for (int i = 0; i < kRing; ++i) InitDNP3EventQueueEntry(queue, i);
  // Written after the entries are emptied, since CountLostEvents skips a queue without it and
  // AddDNP3EventToQueue tests it on the first queue.
  queue->iInitialized = kDNP3EventQueueMarker;
  // Setup goes on even when the lock was not obtained; unlocking then would free a lock held by
  // someone else.
  if (locked) UnlockQueue(queue);
}

void InitDNP3EventQueues() {
  InitDNP3EventQueue(ptrDNP3EventQueue1, DNP3Class::class1);
  InitDNP3EventQueue(ptrDNP3EventQueue2, DNP3Class::class2);
  InitDNP3EventQueue(ptrDNP3EventQueue3, DNP3Class::class3);
}

// Returns 1 when the first n arcs agree and 0 otherwise, the reverse of memcmp. Bad arguments also
// give 0. Arcs beyond n are ignored, which lets a 15-arc alarm OID match a 14-arc table row.
int CompareOID(const OID* a, const OID* b, int n) {
  if (a == nullptr || b == nullptr || n < 0 || n > kMaxOidLength) return 0;
  auto fits = [n](const OID* o) { return o->usOIDLength >= n && o->usOIDLength <= kMaxOidLength - 1; };
  if (!fits(a) || !fits(b)) return 0;
  for (int i = 0; i < n; ++i)
    if (a->usOIDValue[i] != b->usOIDValue[i]) return 0;
  return 1;
}

int AddEvent(DNP3EventQueue* queue, const ObjectSpec* spec, uint16_t objectNum, AlarmState state,
             uint8_t type) {
  if (queue == nullptr || spec == nullptr) return -1;
  if (LockQueue(queue) != 0) return -1;
  int result = -1;
  // A full queue refuses the new event and keeps the old ones; the refusal is counted below.
  if (queue->usEventsQueued <= kDNP3EventsQueuedMax) {
    // The stored position is reduced again before use, so a bad value in shared memory cannot
    // index outside the ring.
    const uint16_t at = static_cast<uint16_t>(queue->usInput % kRing);
    EventQueueEntry& e = queue->eqeEntry[at];
    // Entries leave as masters confirm them, not in ring order, so the slot at the input can still
    // be in use while others are free. The older event is then reported and overwritten.
    if (!IsEmpty(e))
      HandleError(-1, "Adding Event to Queue", "Unacknowledged Events in Queue", "AddEvent()");
    e.esEventStatus = EventStatus::esReady;
    e.ucEventGroup = kDNP3EventGroup;
    e.clEventClass = queue->clClass;
    e.ucEventType = type;
    e.asEventState = state;
    e.usEventUnit = spec->usUnit;
    e.usEventString = spec->usString;
    e.usEventVirtualString = spec->usVirtualString;
    e.usEventJar = spec->usJar;
    e.usEventEntityId = spec->usEntityId;
    e.usEventObjectNum = objectNum;
    // Masters are told event times in UTC.
    e.uiEventTime = GetUtcPOSIXtime();
    e.ucEventSentTo = 0;
    e.ucEventConfirmedBy = 0;
    ++queue->usEventsQueued;
    queue->usInput = at;
    Advance(&queue->usInput);
    result = 0;
  } else if (queue->usEventsLost != 0xFFFF) {
    // The count stops at 65535, as wrapping to 0 would hide the loss.
    ++queue->usEventsLost;  // the masters learn of it through IIN2
  }
  UnlockQueue(queue);
  return result;
}

void AddDNP3EventToQueue(const OID* oid, AlarmState newState, int value, AlarmState previousState) {
  DNP3EventQueue* first = ptrDNP3EventQueue1;
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (oid == nullptr || first == nullptr || cvm == nullptr || first->iInitialized != kDNP3EventQueueMarker ||
      cvm->dnp3TaskInitComplete != kTaskInitComplete) {
    ConsolePrintf("AddDNP3EventToQueue() DNP3 not ready, no event\n\r");
    return;
  }
  // The type depends only on whether the alarm carries a value: 1 for a zero value, 2 for any
  // other.
  const uint8_t type = value == 0 ? 1 : 2;

  const OIDtoObjectRow* row = nullptr;
  // The comparison covers the arcs up to the column, so one row serves each string or jar of its
  // table. Column 6 of table 3 for string 2 finds object 10, and the string number is taken from
  // arc 15 later.
  for (const OIDtoObjectRow& r : kTable) {
    if (CompareOID(&r.oid, oid, kOIDtoObjectArcs)) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) {
    ConsolePrintf("AddDNP3EventToQueue() OID not mapped, no event\n\r");
    return;
  }

  ObjectSpec spec{};
  // The object numbers start as none, so that GetObjectClass reads the table of the one number
  // filled in below. The entity id is not reset by this call and relies on the braces above for
  // its 0.
  InitObjectSpec(&spec);
  // Arcs are counted from 1.
  const auto arc = [oid](int n) { return oid->usOIDValue[n - 1]; };
  const int arcs = oid->usOIDLength;
  // The OID length tells strings and entities (15 arcs, one instance) from jars (16 arcs, string
  // and jar). Arc 12 is the table number.
  if (arcs == 15 && arc(12) == 3) {
    spec.usString = arc(15);
    spec.usStringObjectNum = row->usObjectNum;
  } else if (arcs == 15 && arc(12) == 6) {
    spec.usVirtualString = arc(15);
    spec.usStringObjectNum = row->usObjectNum;
  } else if (arcs == 15 && arc(9) == 2) {
    spec.usEntityId = arc(15);
    spec.usStringObjectNum = row->usObjectNum;
    // Marks "no virtual string found yet"; the physical string test below depends on it.
    spec.usVirtualString = kDNP3EventNone;
    const VtlBatVirtualStringDefinations* vs = ptrVtlBatVirtualStringObjects;
    for (int i = 0; vs != nullptr && i < 3; ++i) {
      // Entity 133 is sensor 3. If the second virtual string is set to sensor 3, the event goes to
      // virtual string 66.
      if (static_cast<int>(spec.usEntityId) - 130 == vs[i].ucVtlBatVirtualStringCurrentSensor) {
        spec.usVirtualString = static_cast<uint16_t>(65 + i);
        break;
      }
    }
    // The float current sensor of physical string s is entity s + 130; its
    // events belong to that string's own point.
    const int sensorOf = static_cast<int>(spec.usEntityId) - 130;
    // A sensor claimed by a virtual string never gets here. Otherwise entity 133 gives string 3,
    // and the virtual string is set to 0 so that PointOfEntry treats the entry as a physical one.
    if (spec.usVirtualString == kDNP3EventNone && sensorOf >= 1 && sensorOf <= kPhysicalStrings) {
      spec.usVirtualString = 0;
      spec.usString = static_cast<uint16_t>(sensorOf);
    }
  } else if (arcs == 16 && arc(12) == 4) {
    spec.usJarObjectNum = row->usObjectNum;
    const VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
    if (site != nullptr && site->ucVtlBatEnableVirtualStrings == 2 && InCombinedString(arc(15))) {
      // Combined strings A to C hold strings 1 to 3 as jars 1-40, 41-80, 81-120.
      const uint16_t offset = arc(15) >= 1 && arc(15) <= 3 ? static_cast<uint16_t>((arc(15) - 1) * 40) : 0;
      spec.usString = 65;
      // Jar 5 of string 2 becomes jar 45 of string 65. PointOfEntry reads a string number above 64
      // as a virtual string, here number 1.
      spec.usJar = static_cast<uint16_t>(arc(16) + offset);
    } else {
      spec.usString = arc(15);
      spec.usJar = arc(16);
    }
  } else if (arcs == 16 && arc(12) == 7) {
    spec.usJarObjectNum = row->usObjectNum;
    // The number is stored as it comes; PointOfEntry accepts both 1 to 32 and the form with 64
    // added.
    spec.usVirtualString = arc(15);
    spec.usJar = arc(16);
  } else {
    ConsolePrintf("AddDNP3EventToQueue() Unhandled OID\n\r");
    return;
  }

  // The class is set per object, so two columns of the same string can end up in different queues.
  DNP3EventQueue* queue = EventQueueOfClass(GetObjectClass(&spec, row->ucGroup));
  if (queue == nullptr) {
    ConsolePrintf("AddDNP3EventToQueue() class 0, no event\n\r");
    return;
  }

  // Levels 2 to 5 use consecutive object numbers starting at the row's own: with object 10, level
  // 2 is 10 and level 4 is 12. Other levels use the row's number itself.
  auto objectOf = [row](int level) {
    return static_cast<uint16_t>(level >= 2 && level <= 5 ? row->usObjectNum + level - 2 : row->usObjectNum);
  };
  const int p = Level(previousState);
  const int s = Level(newState);
  if (value != 0) {
    // An alarm with a value has a single point, so the level does not shift the object number.
    AddEvent(queue, &spec, row->usObjectNum, newState, type);
  } else if (p >= 2 && s == 1) {
    // The return to normal is reported on the point of the level that was active, because that is
    // the point the master saw set.
    AddEvent(queue, &spec, objectOf(p), AlarmState::heCommonNominal, type);
  } else if (p >= 2 && s != p) {
    // A change between levels clears the old point before it sets the new one. With object 10,
    // going from level 3 to level 2 queues a clear for 11 and then a set for 10.
    AddEvent(queue, &spec, objectOf(p), AlarmState::heCommonNominal, type);
    AddEvent(queue, &spec, objectOf(s), newState, type);
  } else {
    AddEvent(queue, &spec, objectOf(s), newState, type);
  }
  DisplayEventQueue(queue);
}

// ---------------------------------------------------------------- fetching

namespace {

constexpr long kNoPoint = -1;  // no block, or no position in the map

// The DNP3 index of an entry's point under the group 1 layout, or kNoPoint.
long PointOfEntry(const EventQueueEntry& e, const IndexSpec* spec, ObjectSpec* out) {
  const uint16_t s = e.usEventString;
  const uint16_t j = e.usEventJar;
  const uint16_t vsField = e.usEventVirtualString;
  // Brings the ways of naming a virtual string to one number: virtual field 66 gives 2, string
  // field 65 gives 1, and virtual field 2 stays 2.
  const int v = vsField > 64 ? vsField - 64 : (s > 64 ? s - 64 : vsField);
  // A virtual string takes precedence over a physical one. An entry with neither has no point
  // here.
  const bool virtualKind = vsField != 0 || s > 64;
  const bool physicalKind = !virtualKind && s >= 1 && s <= 64;

  auto blockOf = [spec](bool isVirtual, int n) -> long {
    // The starting indexes hold virtual strings at 1 to 32 and physical strings at 33 to 38, so
    // physical string 2 reads element 34. An element of all ones means the string has no block.
    if (isVirtual ? (n < 1 || n > 32) : (n < 1 || n > kPhysicalStrings)) return kNoPoint;
    const uint32_t b = spec->uiStringStartingIndex[isVirtual ? n : 32 + n];
    return b == 0xFFFFFFFFu ? kNoPoint : static_cast<long>(b);
  };
  // The object's position in the map; an object the map does not hold has
  // no point (never another point's position).
  auto positionIn = [&e](const uint16_t* map, uint16_t positions) -> long {
    for (int k = 0; k < positions && k < 100; ++k)
      if (map[k] == e.usEventObjectNum) return k;
    return kNoPoint;
  };

  // The spec is filled only after both the block and the position are found, so a failed lookup
  // leaves it unchanged.
  if (j != 0 && (virtualKind || physicalKind)) {
    const long b = blockOf(virtualKind, virtualKind ? v : s);
    const long k = positionIn(spec->usDNP3IndexToJarIndex, spec->usDNP3ObjectsPerJar);
    if (b < 0 || k < 0) return kNoPoint;
    out->usJar = j;
    out->usJarObjectNum = e.usEventObjectNum;
    if (virtualKind) out->usVirtualString = static_cast<uint16_t>(v);
    else out->usString = s;
    // A block holds the string's own points first and then the jars in order. With a block at 100,
    // 10 points per string, 5 per jar, jar 3 and position 2, the index is 100 + 10 + 2 * 5 + 2 =
    // 122.
    return b + spec->usDNP3ObjectsPerString + static_cast<long>(j - 1) * spec->usDNP3ObjectsPerJar + k;
  }
  if (j == 0 && (virtualKind || physicalKind)) {
    const long b = blockOf(virtualKind, virtualKind ? v : s);
    const long k = positionIn(spec->usDNP3IndexToStringIndex, spec->usDNP3ObjectsPerString);
    if (b < 0 || k < 0) return kNoPoint;
    return b + k;
  }
  return kNoPoint;
}

}  // namespace

namespace {

// The entry's status after its marks changed; an event every master of
// `inUse` confirmed (and at least one did) leaves. The queue is locked.
void Settle(DNP3EventQueue* queue, int at, uint8_t inUse) {
  EventQueueEntry& e = queue->eqeEntry[at];
  if (e.esEventStatus == EventStatus::esEmpty) return;
  // The test for nonzero keeps an unconfirmed event when no master is in use. With confirmed bits
  // 011 the event leaves for masters 001 but stays for masters 101.
  if (e.ucEventConfirmedBy != 0 && (e.ucEventConfirmedBy & inUse) == inUse) {
    InitDNP3EventQueueEntry(queue, at);
    return;
  }
  // An event that some masters confirmed and none has outstanding becomes ready again, for those
  // still to be told.
  e.esEventStatus = e.ucEventSentTo != 0 ? EventStatus::esSent : EventStatus::esReady;
}

// Queued events, each slot counted once. The queue is locked.
void Recount(DNP3EventQueue* queue) {
  // Counting the slots afresh also corrects the count after a slot was freed or an occupied one
  // overwritten.
  int counted = 0;
  for (const EventQueueEntry& e : queue->eqeEntry) counted += e.esEventStatus != EventStatus::esEmpty;
  queue->usEventsQueued = static_cast<uint16_t>(counted);
}

// Applies `change` to every queued entry of the queues of `classes`, then
// settles each against `inUse`.
template <typename Change>
void ForEachQueued(std::initializer_list<DNP3EventQueue*> queues, uint8_t inUse, Change change) {
  for (DNP3EventQueue* queue : queues) {
    // A queue whose lock cannot be had is skipped and keeps its marks. Queues are locked one at a
    // time, so no two locks are held together.
    if (queue == nullptr || LockQueue(queue) != 0) continue;
    for (int i = 0; i < kRing; ++i) {
      EventQueueEntry& e = queue->eqeEntry[i];
      if (e.esEventStatus == EventStatus::esEmpty) continue;
      // Runs with the queue locked, so it must not call anything that locks the same queue.
      change(e);
      Settle(queue, i, inUse);
    }
    Recount(queue);
    UnlockQueue(queue);
  }
}

constexpr uint8_t kNobody = 0xFF;  // no set of masters in use holds every bit: nothing leaves

}  // namespace

// Hands out at most one event and returns its point index, so a caller fetches repeatedly until
// there is none. The caller sets the group in the spec; the index, value, time and class are
// filled in here.
int GetDNP3Event(uint16_t master, uint16_t* confirmationRequest, DNP3Class cl, ObjectSpec* spec) {
  if (cl == DNP3Class::class0 || cl == DNP3Class::classAll) return 0;
  DNP3EventQueue* queue = EventQueueOfClass(cl);
  if (queue == nullptr) return kDNP3ClassNotQueued;
  const IndexSpec* layout = ptrIndexSpecGroup1;
  const uint8_t bit = Dnp3MasterBit(master);
  if (spec == nullptr || layout == nullptr || bit == 0) return kDNP3NoEvent;
  if (LockQueue(queue) != 0) return kDNP3NoEvent;

  int reported = kDNP3NoEvent;
  // Oldest first: the ring from the entry after the input position round.
  for (int i = 1; i <= kRing; ++i) {
    // The last step comes back to the input position itself: with input at 5 the order is 6 to
    // 199, then 0 to 5.
    const int at = (queue->usInput + i) % kRing;
    EventQueueEntry& e = queue->eqeEntry[at];
    if (e.esEventStatus == EventStatus::esEmpty || e.ucEventGroup != spec->ucGroup) continue;
    // Only this master's bits count, so an event already sent to or confirmed by another master is
    // still offered to this one.
    if ((e.ucEventSentTo | e.ucEventConfirmedBy) & bit) continue;
    const long index = PointOfEntry(e, layout, spec);
    if (index == kNoPoint) {
      char detail[96];
      std::snprintf(detail, sizeof detail, "object %u, string %u, vstring %u, jar %u, entity %u", e.usEventObjectNum,
                    e.usEventString, e.usEventVirtualString, e.usEventJar, e.usEventEntityId);
      HandleError(-1, "DNP3 event without a point dropped", detail, "GetDNP3Event()");
      // Without a point no master could be told of it, so the entry is dropped for all of them;
      // left in place, it would be met again at each fetch.
      InitDNP3EventQueueEntry(queue, at);
      continue;
    }
    // The bit stays until the master confirms or the event is unsent, and keeps the next fetch
    // from returning the same event.
    e.ucEventSentTo |= bit;
    e.esEventStatus = EventStatus::esSent;
    spec->uiIndex = static_cast<uint32_t>(index);
    // The point is binary: 1 for an alarm level, 0 for a return to normal.
    spec->iValue = Level(e.asEventState) >= 2 ? 1 : 0;
    spec->uiEventTime = e.uiEventTime;
    spec->clObjectClass = e.clEventClass;
    // Only ever set here, never cleared, so the caller must start it at 0.
    if (confirmationRequest != nullptr) *confirmationRequest = 1;
    Advance(&queue->usSend);
    reported = static_cast<int>(index);
    break;
  }
  Recount(queue);
  UnlockQueue(queue);
  return reported;
}

void ConfirmDNP3Events(uint16_t master, uint8_t inUse) {
  const uint8_t bit = Dnp3MasterBit(master);
  if (bit == 0) return;
  // The confirming master is added to those in use, so its own confirmation counts even when the
  // caller's mask lacks it.
  ForEachQueued({ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3}, static_cast<uint8_t>(inUse | bit),
                [bit](EventQueueEntry& e) {
                  // Only events sent to this master are confirmed; one queued after its last fetch
                  // stays to be sent.
                  if (!(e.ucEventSentTo & bit)) return;
                  e.ucEventSentTo = static_cast<uint8_t>(e.ucEventSentTo & ~bit);
                  // The bit moves from sent to confirmed. Since a fetch tests both, the event is
                  // not offered to this master again while others still wait for it.
                  e.ucEventConfirmedBy |= bit;
                });
}

void UnsendAllSentEvents(DNP3EventQueue* queue, DNP3Class cl, uint16_t master) {
  const uint8_t bit = Dnp3MasterBit(master);
  // An unknown master has bit 0, which changes no mark. With kNobody the pass only makes events
  // ready again.
  ForEachQueued({queue}, kNobody, [bit, cl](EventQueueEntry& e) {
    if (e.clEventClass == cl) e.ucEventSentTo = static_cast<uint8_t>(e.ucEventSentTo & ~bit);
  });
}

void ReleaseMasterEvents(uint16_t master) {
  const uint8_t bit = Dnp3MasterBit(master);
  // The confirmed bits stay, so the master is not told again of events it has already confirmed.
  ForEachQueued({ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3}, kNobody,
                [bit](EventQueueEntry& e) { e.ucEventSentTo = static_cast<uint8_t>(e.ucEventSentTo & ~bit); });
}

void ForgetMasterEvents(uint16_t master) {
  const uint8_t bit = Dnp3MasterBit(master);
  ForEachQueued({ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3}, kNobody, [bit](EventQueueEntry& e) {
    e.ucEventSentTo = static_cast<uint8_t>(e.ucEventSentTo & ~bit);
    // With both bits cleared, whoever uses this master's bit next is offered each event still
    // queued.
    e.ucEventConfirmedBy = static_cast<uint8_t>(e.ucEventConfirmedBy & ~bit);
  });
}

void DropEventsConfirmedBy(uint8_t inUse) {
  // No marks change; the pass only settles entries against the given set. Events that waited just
  // for a master no longer in it leave here.
  ForEachQueued({ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3}, inUse, [](EventQueueEntry&) {});
}

int CountReadyEvents(const DNP3EventQueue* queue) {
  if (queue == nullptr) return 0;
  int ready = 0;
  // Counts only events with no sent mark outstanding. The queue is not locked, so the number can
  // be out of date when the caller uses it.
  for (const EventQueueEntry& e : queue->eqeEntry) ready += e.esEventStatus == EventStatus::esReady;
  return ready;
}

int CountReadyEventsFor(const DNP3EventQueue* queue, uint16_t master) {
  // Applies the same sent and confirmed test as GetDNP3Event, so an event already sent to another
  // master still counts for this one.
  const uint8_t bit = Dnp3MasterBit(master);
  if (queue == nullptr || bit == 0) return 0;
  int ready = 0;
  for (const EventQueueEntry& e : queue->eqeEntry)
    ready += e.esEventStatus != EventStatus::esEmpty && e.ucEventGroup == kDNP3EventGroup &&
             !((e.ucEventSentTo | e.ucEventConfirmedBy) & bit);
  return ready;
}

uint32_t CountLostEvents() {
  // Three counters of at most 65535 add up to 196605 at most, which needs the wider type.
  uint32_t lost = 0;
  for (const DNP3EventQueue* q : {ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3})
    if (q != nullptr && q->iInitialized == kDNP3EventQueueMarker) lost += q->usEventsLost;
  return lost;
}

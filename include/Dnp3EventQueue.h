// The three DNP3 class event queues in shared memory. The alarm engine
// appends binary-input events when an alarm changes; the outstation's
// connection threads fetch, confirm and unsend them. Every change of a queue
// holds the queue's cross-process lock.
#pragma once
#include <cstdint>

#include "Dnp3Classes.h"
#include "IndexTable.h"
#include "InterfaceRecords.h"

enum class AlarmState : uint32_t;

constexpr uint8_t kDNP3EventGroup = 2;       // binary input events
constexpr uint16_t kDNP3EventsQueuedMax = 198; // an append is refused above this count
constexpr uint16_t kDNP3EventNone = 32766;   // empty entry fields
constexpr int kDNP3NoEvent = -1;
constexpr int kDNP3ClassNotQueued = 65;      // GetDNP3Event for a class without a queue

enum class OIDtoObjectType : uint32_t { otSite = 0, otString = 1, otVstring = 2, otRem = 3, otJar = 4, otVjar = 5 };

// One row of the OID-to-object table: the 14 arcs of an alarm property's
// column and the binary input object it reports on.
struct OIDtoObjectRow {
  OID oid;
  uint16_t usObjectNum;
  OIDtoObjectType otType;
  uint8_t ucGroup;
};
constexpr int kOIDtoObjectRows = 48;
constexpr int kOIDtoObjectArcs = 14;
// The table, in lookup order.
const OIDtoObjectRow* OIDtoObjectTable();

// Queues the events of an alarm property's change: 0, 1 or 2 events in the
// queue of the property's class. `value` is 0 for an analog property and the
// value for a discrete one. Nothing is queued until the outstation is ready.
void AddDNP3EventToQueue(const OID* oid, AlarmState newState, int value, AlarmState previousState);

// Appends one event for the point (object number, state, type) to `queue`.
// 0 when appended, -1 when dropped (queue full or lock not had).
int AddEvent(DNP3EventQueue* queue, const ObjectSpec* spec, uint16_t objectNum, AlarmState state,
             uint8_t type);

// The queue of class 1, 2 or 3; null for any other class.
DNP3EventQueue* EventQueueOfClass(DNP3Class cl);

// Every master gets every event. Each entry keeps, per master record, whether
// the event was sent to that master and whether the master confirmed it; an
// event leaves its queue when every master in use (a set of records, bit m
// for record m) has confirmed it, or by the overflow rule when the queue is
// full. The entry's status is empty, ready (sent to no master now) or sent.
constexpr uint8_t Dnp3MasterBit(uint16_t master) { return master < 8 ? static_cast<uint8_t>(1u << master) : 0; }

// Takes the oldest event of the class that the master has neither been sent
// nor confirmed, marks it sent to the master and fills the ObjectSpec
// (index, value, UTC time, class); raises *confirmationRequest. An event
// whose point cannot be found in the group 1 layout is dropped with one
// report. Answers its DNP3 index, kDNP3NoEvent when none, 0 for class 0 and
// classAll, kDNP3ClassNotQueued for any other class.
int GetDNP3Event(uint16_t master, uint16_t* confirmationRequest, DNP3Class cl, ObjectSpec* spec);
// The master confirms every event of every class sent to it; then every
// event that all masters of `inUse` (and this one) confirmed leaves.
void ConfirmDNP3Events(uint16_t master, uint8_t inUse);
// Events of the queue's class `cl` sent to the master and not confirmed are
// ready for it again.
void UnsendAllSentEvents(DNP3EventQueue* queue, DNP3Class cl, uint16_t master);
// The master's connection ended: what it was sent and did not confirm, in
// every class, is ready for it again.
void ReleaseMasterEvents(uint16_t master);
// A new master took the record: every queued event is news to it.
void ForgetMasterEvents(uint16_t master);
// Events confirmed by a master and by every master of `inUse` leave (a
// master went out of use).
void DropEventsConfirmedBy(uint8_t inUse);
// Events of the queue sent to no master now (read without the lock).
int CountReadyEvents(const DNP3EventQueue* queue);
// Events of the queue the master has neither been sent nor confirmed.
int CountReadyEventsFor(const DNP3EventQueue* queue, uint16_t master);
// Events dropped on a full queue since the queues were initialised, all
// three classes together.
uint32_t CountLostEvents();

void InitDNP3EventQueues();
void InitDNP3EventQueue(DNP3EventQueue* queue, DNP3Class cl);
void InitDNP3EventQueueEntry(DNP3EventQueue* queue, int entry);

// 1 when both OIDs have n to 31 arcs and agree in their first n.
int CompareOID(const OID* a, const OID* b, int n);

// The queue's lock word is taken by compare-and-swap; its holder's thread id
// is kept beside it, so that a holder that died is seen and its lock taken
// over. A live holder is waited for up to budgetMs. 0 when taken, -1 when a
// live holder kept it (reported).
constexpr uint32_t kQueueLockBudgetMs = 5000;
int LockQueue(DNP3EventQueue* queue, uint32_t budgetMs = kQueueLockBudgetMs);
void UnlockQueue(DNP3EventQueue* queue);

// Console dump of one queue.
void DisplayEventQueue(const DNP3EventQueue* queue);

// The DNP3 class event queues: which events an alarm change queues, how they
// are reported and confirmed, and the cross-process queue lock.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "AlarmProperties.h"
#include "Console.h"
#include "ConsoleCapture.h"
#include "Dnp3EventQueue.h"
#include "StoreFixture.h"
#include "StringObjects.h"
#include "TimeFunctions.h"

namespace {

// Turns alarm changes into events in three class queues and plays the two masters that fetch,
// confirm and lose them. AddDNP3EventToQueue maps an OID to an event object and picks the queue by
// class, while AddEvent appends to a queue directly. GetDNP3Event hands a master its next event as
// a point index, and per-master sent and confirmed bits decide when the event is offered again or
// leaves. The queues, class tables and index map are shared state that SetUp must lay out first;
// the last tests fork children that compete for a queue's lock.
constexpr uint16_t kMasterA = 0;  // master records
constexpr uint16_t kMasterB = 1;
// Passed as the set of masters in use: an event leaves its queue once the masters in this mask
// have confirmed it.
constexpr uint8_t kBoth = Dnp3MasterBit(kMasterA) | Dnp3MasterBit(kMasterB);

constexpr uint16_t kStringVoltage = 6;   // string table column of the voltage property
constexpr uint16_t kElectrolyte = 15;    // jar table column of the electrolyte level

OID StringOid(uint16_t column, uint16_t string) { return Oid({1, 1, 1, 4, 3, 1, column, string}); }
// A jar column differs from a string column in the arc after the first 4 (4 instead of 3) and
// carries the jar number as one more arc at the end.
OID JarPropertyOid(uint16_t column, uint16_t string, uint16_t jar) {
  return Oid({1, 1, 1, 4, 4, 1, column, string, jar});
}

class Dnp3EventQueueTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A skip raised in the base SetUp does not end this function by itself, so it returns here
    // before using the shared memory pointers.
    if (IsSkipped()) return;
    previous_ = SetConsole(&console_);
    // Without this flag AddDNP3EventToQueue queues nothing.
    ptrCommonVolatileMemory->dnp3TaskInitComplete = kTaskInitComplete;
    InitDNP3EventQueues();
    // The voltage object starts in class 0, which queues nothing, so a test that expects an event
    // has to set a class first.
    InitAllClassTables();
    // Group 1 layout: string 1 from index 4, string 2 from index 20; 6
    // points per string and 3 per jar.
    IndexSpec* g1 = ptrIndexSpecGroup1;
    g1->ucGroup = 1;
    // 0xFFFFFFFF marks a string without a block of points; string 5 stays that way and its event
    // is dropped later on.
    for (uint32_t& slot : g1->uiStringStartingIndex) slot = 0xFFFFFFFF;
    // Physical string n uses slot 32 + n, so 33 is string 1 and 34 is string 2; virtual strings
    // use slot n directly.
    g1->uiStringStartingIndex[33] = 4;
    g1->uiStringStartingIndex[34] = 20;
    g1->uiStringStartingIndex[1] = 40;  // virtual string 1
    // A string point is block start + position. A jar point is block start + 6 + (jar - 1) * 3 +
    // position.
    g1->usDNP3ObjectsPerString = 6;
    g1->usDNP3ObjectsPerJar = 3;
    // An object's position in this list is its offset in the block, whatever its number: object 11
    // sits at 3, so for string 2 it is point 20 + 3 = 23.
    const uint16_t stringMap[] = {10, 12, 13, 11, 24, 22};
    // The fill comes before the copy, so the entries past the mapped ones read as unmapped.
    std::fill(std::begin(g1->usDNP3IndexToStringIndex), std::end(g1->usDNP3IndexToStringIndex), kDNP3Unmapped);
    std::fill(std::begin(g1->usDNP3IndexToJarIndex), std::end(g1->usDNP3IndexToJarIndex), kDNP3Unmapped);
    std::copy(std::begin(stringMap), std::end(stringMap), g1->usDNP3IndexToStringIndex);
    g1->usDNP3IndexToJarIndex[0] = 6;
    g1->usDNP3IndexToJarIndex[1] = 7;
    g1->usDNP3IndexToJarIndex[2] = 18;
  }
  void TearDown() override {
    // console_ dies with the fixture, so the earlier console has to be put back before that.
    SetConsole(previous_);
    StoreTest::TearDown();
  }

  static void SetStringClass(uint16_t object, DNP3Class cl) { ptrDNP3Classes->clStringGroup1[object].objectClass = cl; }
  static void SetJarClass(uint16_t object, DNP3Class cl) { ptrDNP3Classes->clJarGroup1[object].objectClass = cl; }

  static std::vector<EventQueueEntry> Entries(const DNP3EventQueue* q) {
    std::vector<EventQueueEntry> out;
    for (int i = 0; i < kDNP3EventQueueEntries; ++i) {
      // usInput is the slot written next, which in a full ring holds the oldest event. With two
      // events queued it is 2: the scan passes the empty slots from 2 on, wraps, and finds slots 0
      // and 1 in the order they were added.
      const int at = (q->usInput + i) % kDNP3EventQueueEntries;  // oldest first
      if (q->eqeEntry[at].esEventStatus != EventStatus::esEmpty) out.push_back(q->eqeEntry[at]);
    }
    return out;
  }

  // Gives a fresh spec for each use, since GetDNP3Event writes the event's string, jar, object and
  // value into the one it is given.
  static ObjectSpec EventSpec() {
    ObjectSpec spec{};
    InitObjectSpec(&spec);
    spec.ucGroup = kDNP3EventGroup;
    return spec;
  }

  ScriptedConsole console_{""};
  Console* previous_ = nullptr;
};

TEST_F(Dnp3EventQueueTest, AStringVoltageRisingToHiQueuesOneEventOnItsHiObject) {
  // The class is set on object 10 though the event falls on object 11: a HI event of the voltage
  // takes its class from object 10.
  SetStringClass(10, DNP3Class::class1);
  OID oid = StringOid(kStringVoltage, 2);
  AddDNP3EventToQueue(&oid, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);

  auto entries = Entries(ptrDNP3EventQueue1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].usEventObjectNum, 11);
  EXPECT_EQ(entries[0].asEventState, AlarmState::heCommonHI);
  EXPECT_EQ(entries[0].usEventString, 2);
  // Type 1 is an event of a string, type 2 one of a jar.
  EXPECT_EQ(entries[0].ucEventType, 1);
  EXPECT_EQ(entries[0].clEventClass, DNP3Class::class1);
  EXPECT_TRUE(Entries(ptrDNP3EventQueue2).empty());

  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 20 + 3);  // block of string 2, position of 11
  EXPECT_EQ(spec.iValue, 1);
  // A fetch that hands out an event sets this; it stays 0 when there was none to hand out.
  EXPECT_EQ(confirm, 1);
  EXPECT_EQ(ptrDNP3EventQueue1->eqeEntry[0].esEventStatus, EventStatus::esSent);
  // An entry already sent to this master is not offered to it again while it waits for the
  // confirmation.
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), kDNP3NoEvent);
}

TEST_F(Dnp3EventQueueTest, AReturnToNominalIsReportedWithValueZero) {
  SetStringClass(10, DNP3Class::class1);
  OID oid = StringOid(kStringVoltage, 2);
  AddDNP3EventToQueue(&oid, AlarmState::heCommonNominal, 0, AlarmState::heCommonHI);
  auto entries = Entries(ptrDNP3EventQueue1);
  ASSERT_EQ(entries.size(), 1u);
  // A return to nominal is queued on the object of the level that was left, here HI, because that
  // is the point the master still sees raised.
  EXPECT_EQ(entries[0].usEventObjectNum, 11);
  EXPECT_EQ(entries[0].asEventState, AlarmState::heCommonNominal);
  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 23);
  EXPECT_EQ(spec.iValue, 0);
}

TEST_F(Dnp3EventQueueTest, AChangeOfLevelClearsTheOldLevelThenRaisesTheNew) {
  SetStringClass(10, DNP3Class::class2);
  OID oid = StringOid(kStringVoltage, 2);
  // HI and HIHI are separate points, so one change needs two events. The clearing of 11 has to be
  // the older one, so that the master sees the old level fall before the new one rises.
  AddDNP3EventToQueue(&oid, AlarmState::heCommonHIHI, 0, AlarmState::heCommonHI);
  auto entries = Entries(ptrDNP3EventQueue2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].usEventObjectNum, 11);
  EXPECT_EQ(entries[0].asEventState, AlarmState::heCommonNominal);
  EXPECT_EQ(entries[1].usEventObjectNum, 10);
  EXPECT_EQ(entries[1].asEventState, AlarmState::heCommonHIHI);
}

TEST_F(Dnp3EventQueueTest, ADiscreteJarAlarmQueuesOneEventOnItsObject) {
  SetJarClass(18, DNP3Class::class3);
  OID oid = JarPropertyOid(kElectrolyte, 1, 5);
  AddDNP3EventToQueue(&oid, AlarmState::heCommonDiscreteMajor, 3, AlarmState::heCommonNominal);
  auto entries = Entries(ptrDNP3EventQueue3);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].usEventObjectNum, 18);
  EXPECT_EQ(entries[0].ucEventType, 2);
  EXPECT_EQ(entries[0].usEventString, 1);
  // The entry keeps the jar number; the point is worked out from it at the fetch.
  EXPECT_EQ(entries[0].usEventJar, 5);

  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  // String 1 from 4, its 6 points, then jar 5 at 4 + 6 + 4 * 3, object 18 at position 2.
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class3, &spec), 4 + 6 + 12 + 2);
  EXPECT_EQ(spec.usJar, 5);
  EXPECT_EQ(spec.usString, 1);
  EXPECT_EQ(spec.usJarObjectNum, 18);
}

TEST_F(Dnp3EventQueueTest, InCombinedModeAJarOfString2IsQueuedForVirtualString1) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  const uint16_t row = CreateString(2);
  ASSERT_NE(row, kNoRow);
  // Makes string 2 part of virtual string 1. Without this the jar would stay in the block of
  // string 2, as the next test shows.
  ptrVtlBatStringObjects[row].ucVtlBatStringVirtualString = 1;
  SetJarClass(6, DNP3Class::class1);
  OID oid = JarPropertyOid(7, 2, 3);
  AddDNP3EventToQueue(&oid, AlarmState::heCommonHIHI, 0, AlarmState::heCommonNominal);
  auto entries = Entries(ptrDNP3EventQueue1);
  ASSERT_EQ(entries.size(), 1u);
  // A virtual string is kept in the entry as 64 + its number, which sets it apart from a physical
  // string.
  EXPECT_EQ(entries[0].usEventString, 65);
  // The jars of string 2 follow the 40 of string 1, so jar 3 becomes 40 + 3 = 43.
  EXPECT_EQ(entries[0].usEventJar, 43);
  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  // Virtual string 1 starts at 40; its 6 string points and the 42 jars before jar 43 come first,
  // and object 6 is at position 0: 40 + 6 + 126 = 172.
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 40 + 6 + 42 * 3 + 0);
  EXPECT_EQ(spec.usVirtualString, 1);
}

TEST_F(Dnp3EventQueueTest, InCombinedModeAJarOfAStringOutsideEveryCombinedStringKeepsItsOwnBlock) {
  ptrVtlBatAgentObjects->ucVtlBatEnableVirtualStrings = 2;
  ASSERT_NE(CreateString(2), kNoRow);  // not part of a combined string
  SetJarClass(6, DNP3Class::class1);
  OID oid = JarPropertyOid(7, 2, 3);
  AddDNP3EventToQueue(&oid, AlarmState::heCommonHIHI, 0, AlarmState::heCommonNominal);
  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  // Jar 3 keeps its own number here, with two jars ahead of it in the block of string 2: 20 + 6 +
  // 6 = 32.
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 20 + 6 + 2 * 3 + 0);
  EXPECT_EQ(spec.usString, 2);
}

TEST_F(Dnp3EventQueueTest, NothingIsQueuedForClass0ForeignOidsOrBeforeTheOutstationIsReady) {
  OID voltage = StringOid(kStringVoltage, 2);
  AddDNP3EventToQueue(&voltage, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);  // class 0
  // From here on the class would let the voltage event in, so each later call has to be refused
  // for its own reason.
  SetStringClass(10, DNP3Class::class1);
  OID foreign = Oid({1, 1, 1, 4, 3, 1, 99, 2});
  AddDNP3EventToQueue(&foreign, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  OID shape = Oid({1, 1, 1, 4, 3, 1, kStringVoltage, 2, 7});  // a string column with a jar arc
  AddDNP3EventToQueue(&shape, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  ptrCommonVolatileMemory->dnp3TaskInitComplete = 0;
  AddDNP3EventToQueue(&voltage, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  AddDNP3EventToQueue(nullptr, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  for (DNP3EventQueue* q : {ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3})
    EXPECT_TRUE(Entries(q).empty());
}

TEST_F(Dnp3EventQueueTest, AnEventLeavesOnlyOnceEveryMasterInUseConfirmedIt) {
  SetStringClass(10, DNP3Class::class1);
  SetStringClass(14, DNP3Class::class2);
  // Position 5 now holds object 15, which puts the current's HI event of string 2 at 20 + 5 = 25.
  ptrIndexSpecGroup1->usDNP3IndexToStringIndex[5] = 15;  // the current's HI
  OID voltage = StringOid(kStringVoltage, 2);
  OID current = StringOid(7, 2);
  AddDNP3EventToQueue(&voltage, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  AddDNP3EventToQueue(&current, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  ObjectSpec spec = EventSpec();
  uint16_t a = 0, b = 0;
  ASSERT_EQ(GetDNP3Event(kMasterA, &a, DNP3Class::class1, &spec), 23);
  ASSERT_EQ(GetDNP3Event(kMasterA, &a, DNP3Class::class2, &spec), 25);
  ASSERT_EQ(GetDNP3Event(kMasterB, &b, DNP3Class::class1, &spec), 23);  // B gets the same event
  EXPECT_EQ(CountReadyEventsFor(ptrDNP3EventQueue2, kMasterB), 1);
  EXPECT_EQ(CountReadyEventsFor(ptrDNP3EventQueue2, kMasterA), 0);
  // Confirms both events that A was sent, in both queues at once. As kBoth names B as in use too,
  // neither may leave yet.
  ConfirmDNP3Events(kMasterA, kBoth);
  // Both stay: B has not confirmed either.
  ASSERT_EQ(Entries(ptrDNP3EventQueue1).size(), 1u);
  ASSERT_EQ(Entries(ptrDNP3EventQueue2).size(), 1u);
  EXPECT_EQ(Entries(ptrDNP3EventQueue1)[0].ucEventConfirmedBy, Dnp3MasterBit(kMasterA));
  EXPECT_EQ(Entries(ptrDNP3EventQueue1)[0].esEventStatus, EventStatus::esSent);  // still out with B
  // No master has this one outstanding now, so it returns to esReady and waits for B.
  EXPECT_EQ(Entries(ptrDNP3EventQueue2)[0].esEventStatus, EventStatus::esReady);
  EXPECT_EQ(GetDNP3Event(kMasterA, &a, DNP3Class::class1, &spec), kDNP3NoEvent);  // A is done with it
  ConfirmDNP3Events(kMasterB, kBoth);
  EXPECT_TRUE(Entries(ptrDNP3EventQueue1).empty());
  // A confirmation covers what that master was sent, so B's leaves the class 2 event alone even
  // though A has confirmed it already.
  EXPECT_EQ(Entries(ptrDNP3EventQueue2).size(), 1u);  // B was never sent the class 2 one
  ASSERT_EQ(GetDNP3Event(kMasterB, &b, DNP3Class::class2, &spec), 25);
  ConfirmDNP3Events(kMasterB, kBoth);
  EXPECT_TRUE(Entries(ptrDNP3EventQueue2).empty());
  EXPECT_EQ(ptrDNP3EventQueue2->usEventsQueued, 0);
}

TEST_F(Dnp3EventQueueTest, EachMasterIsSentAnEventOnceUntilItIsUnsent) {
  SetStringClass(10, DNP3Class::class1);
  OID oid = StringOid(kStringVoltage, 2);
  AddDNP3EventToQueue(&oid, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  ASSERT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 23);
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), kDNP3NoEvent);
  EXPECT_EQ(GetDNP3Event(kMasterB, &confirm, DNP3Class::class1, &spec), 23);
  UnsendAllSentEvents(ptrDNP3EventQueue1, DNP3Class::class1, kMasterA);  // B's stays sent
  // The sent marks are one bit per master, so unsending for A leaves B's bit in place.
  EXPECT_EQ(Entries(ptrDNP3EventQueue1)[0].ucEventSentTo, Dnp3MasterBit(kMasterB));
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 23);
}

// A connection that ends before its confirmation: what it was sent is ready
// for its master again, in every class, and each slot still counts once.
TEST_F(Dnp3EventQueueTest, AnEventSentOnAConnectionThatEndedComesAgainInEveryClass) {
  ObjectSpec spec = EventSpec();
  spec.usString = 2;
  // Objects 11, 12 and 15 now all have a position in the string map; an event without one would be
  // dropped at the fetch.
  ptrIndexSpecGroup1->usDNP3IndexToStringIndex[5] = 15;
  AddEvent(ptrDNP3EventQueue1, &spec, 11, AlarmState::heCommonHI, 1);
  AddEvent(ptrDNP3EventQueue2, &spec, 12, AlarmState::heCommonHI, 1);
  AddEvent(ptrDNP3EventQueue3, &spec, 15, AlarmState::heCommonHI, 1);
  uint16_t confirm = 0;
  for (DNP3Class cl : {DNP3Class::class1, DNP3Class::class2, DNP3Class::class3}) {
    ObjectSpec taken = EventSpec();
    ASSERT_GE(GetDNP3Event(kMasterA, &confirm, cl, &taken), 0);
  }
  // Takes back what A was sent but did not confirm, across the three class queues.
  ReleaseMasterEvents(kMasterA);
  for (DNP3Class cl : {DNP3Class::class1, DNP3Class::class2, DNP3Class::class3}) {
    DNP3EventQueue* q = EventQueueOfClass(cl);
    EXPECT_EQ(CountReadyEventsFor(q, kMasterA), 1);
    // The entry never left its slot, so making it ready again must not raise the count; a second
    // increment would fill the queue with events that do not exist.
    EXPECT_EQ(q->usEventsQueued, 1);
    ObjectSpec again = EventSpec();
    EXPECT_GE(GetDNP3Event(kMasterA, &confirm, cl, &again), 0);
    EXPECT_EQ(q->usEventsQueued, 1);
  }
  // With A as the only master in the mask, its confirmation alone empties the queues.
  ConfirmDNP3Events(kMasterA, Dnp3MasterBit(kMasterA));
  for (DNP3EventQueue* q : {ptrDNP3EventQueue1, ptrDNP3EventQueue2, ptrDNP3EventQueue3}) EXPECT_TRUE(Entries(q).empty());
}

TEST_F(Dnp3EventQueueTest, ANewMasterOnARecordIsSentEveryQueuedEvent) {
  ObjectSpec spec = EventSpec();
  spec.usString = 2;
  AddEvent(ptrDNP3EventQueue1, &spec, 11, AlarmState::heCommonHI, 1);
  AddEvent(ptrDNP3EventQueue1, &spec, 11, AlarmState::heCommonNominal, 1);
  uint16_t confirm = 0;
  ObjectSpec taken = EventSpec();
  ASSERT_GE(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &taken), 0);
  ConfirmDNP3Events(kMasterA, kBoth);  // B in use: the event waits for it
  ASSERT_GE(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &taken), 0);
  // Of the two events A has confirmed one and holds the other unconfirmed, so neither is ready for
  // it.
  EXPECT_EQ(CountReadyEventsFor(ptrDNP3EventQueue1, kMasterA), 0);
  // Wipes A's confirmed mark as well as its sent mark, so a new master using the same record gets
  // both events.
  ForgetMasterEvents(kMasterA);
  EXPECT_EQ(CountReadyEventsFor(ptrDNP3EventQueue1, kMasterA), 2);
}

TEST_F(Dnp3EventQueueTest, WhenAMasterGoesOutOfUseWhatTheOthersConfirmedLeaves) {
  ObjectSpec spec = EventSpec();
  spec.usString = 2;
  AddEvent(ptrDNP3EventQueue1, &spec, 11, AlarmState::heCommonHI, 1);
  AddEvent(ptrDNP3EventQueue1, &spec, 11, AlarmState::heCommonNominal, 1);
  uint16_t confirm = 0;
  ObjectSpec taken = EventSpec();
  ASSERT_GE(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &taken), 0);
  ConfirmDNP3Events(kMasterA, kBoth);
  // With both masters in use the confirmation from A is not enough, so nothing leaves.
  DropEventsConfirmedBy(kBoth);
  EXPECT_EQ(Entries(ptrDNP3EventQueue1).size(), 2u);
  DropEventsConfirmedBy(Dnp3MasterBit(kMasterA));  // B went: A's confirmation is all it takes
  EXPECT_EQ(Entries(ptrDNP3EventQueue1).size(), 1u);  // the one nobody confirmed waits
  // With no master in use an empty mask would match an event that nobody confirmed; that event has
  // to stay queued.
  DropEventsConfirmedBy(0);
  EXPECT_EQ(Entries(ptrDNP3EventQueue1).size(), 1u);
}

TEST_F(Dnp3EventQueueTest, EventTimesAreUtcSeconds) {
  SetStringClass(10, DNP3Class::class1);
  OID oid = StringOid(kStringVoltage, 2);
  // The event is stamped somewhere between the two readings, so the bounds hold even if the second
  // changes during the test.
  const uint32_t before = GetUtcPOSIXtime();
  AddDNP3EventToQueue(&oid, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  const uint32_t after = GetUtcPOSIXtime();
  auto entries = Entries(ptrDNP3EventQueue1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_GE(entries[0].uiEventTime, before);
  EXPECT_LE(entries[0].uiEventTime, after);
}

TEST_F(Dnp3EventQueueTest, UnsentEventsComeBackAfterUnsending) {
  SetStringClass(10, DNP3Class::class1);
  OID oid = StringOid(kStringVoltage, 2);
  AddDNP3EventToQueue(&oid, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  ASSERT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 23);
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), kDNP3NoEvent);
  UnsendAllSentEvents(ptrDNP3EventQueue1, DNP3Class::class1, kMasterA);
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 23);
}

TEST_F(Dnp3EventQueueTest, ClassesWithoutAQueueAnswerWithoutFetching) {
  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class0, &spec), 0);
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::classAll, &spec), 0);
  // Class 0 and classAll answer 0, whereas classNone gets its own code; none of the three touches
  // the confirm flag.
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::classNone, &spec), kDNP3ClassNotQueued);
  EXPECT_EQ(confirm, 0);
}

// An event with no point of its own is dropped with a report, never left to
// hold the class bit up or reported on another point.
TEST_F(Dnp3EventQueueTest, AnEventWithoutAPointIsDroppedWithOneReport) {
  SetStringClass(10, DNP3Class::class1);
  SetStringClass(18, DNP3Class::class1);
  OID noBlock = StringOid(kStringVoltage, 5);  // string 5 has no block
  AddDNP3EventToQueue(&noBlock, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  OID ripple = StringOid(13, 2);  // object 18: not in the string map
  AddDNP3EventToQueue(&ripple, AlarmState::heCommonHI, 0, AlarmState::heCommonNominal);
  OID module = Oid({1, 2, 1, 1, 1, 1, 1, 112});  // an input module: no string at all
  // Object 23 is the one that the module's discrete alarm is queued on.
  ptrDNP3Classes->clStringGroup1[23].objectClass = DNP3Class::class1;
  AddDNP3EventToQueue(&module, AlarmState::heCommonDiscreteMajor, 2, AlarmState::heCommonNominal);
  // The three events are queued all the same: whether an event has a point is looked up at the
  // fetch, not when it is added.
  ASSERT_EQ(CountReadyEvents(ptrDNP3EventQueue1), 3);
  CapturedConsole captured;
  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  // This one fetch goes past the three events, dropping and reporting each, before it answers that
  // there is none.
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), kDNP3NoEvent);
  EXPECT_EQ(confirm, 0);
  EXPECT_TRUE(Entries(ptrDNP3EventQueue1).empty());
  const std::string text = captured.output();
  size_t reports = 0;
  // Resumes one character past each hit, so repeated reports are counted one by one.
  for (size_t at = text.find("without a point"); at != std::string::npos; at = text.find("without a point", at + 1))
    ++reports;
  EXPECT_EQ(reports, 3u);
}

TEST_F(Dnp3EventQueueTest, AFloatCurrentSensorEventOfAPhysicalStringIsReportedOnThatString) {
  ptrDNP3Classes->clStringGroup1[23].objectClass = DNP3Class::class1;
  // Gives object 23 a position, which the module event of the previous test lacked; with string 2
  // that makes point 25.
  ptrIndexSpecGroup1->usDNP3IndexToStringIndex[5] = 23;
  OID sensor = Oid({1, 2, 1, 1, 1, 1, 1, 132});  // entity 132: string 2's sensor
  AddDNP3EventToQueue(&sensor, AlarmState::heCommonDiscreteMajor, 2, AlarmState::heCommonNominal);
  ObjectSpec spec = EventSpec();
  uint16_t confirm = 0;
  EXPECT_EQ(GetDNP3Event(kMasterA, &confirm, DNP3Class::class1, &spec), 20 + 5);
}

TEST_F(Dnp3EventQueueTest, AFullQueueCountsTheEventsItLoses) {
  SetStringClass(10, DNP3Class::class1);
  ObjectSpec spec = EventSpec();
  spec.usString = 2;
  for (int i = 0; i < 205; ++i) AddEvent(ptrDNP3EventQueue1, &spec, 11, AlarmState::heCommonHI, 1);
  // The queue takes kDNP3EventsQueuedMax + 1 events, so what remains of the 205 is lost.
  EXPECT_EQ(CountLostEvents(), 205u - (kDNP3EventsQueuedMax + 1));
  // Initialising the queues also clears the count of lost events.
  InitDNP3EventQueues();
  EXPECT_EQ(CountLostEvents(), 0u);
}

TEST_F(Dnp3EventQueueTest, AFullQueueDropsFurtherEventsUntilAFetchRecounts) {
  SetStringClass(10, DNP3Class::class1);
  ObjectSpec spec = EventSpec();
  spec.usString = 2;
  for (int i = 0; i < 250; ++i) AddEvent(ptrDNP3EventQueue1, &spec, 11, AlarmState::heCommonHI, 1);
  EXPECT_EQ(ptrDNP3EventQueue1->usEventsQueued, kDNP3EventsQueuedMax + 1);
  // Counting the ready entries one by one agrees with the running count, so the refused events
  // left nothing behind in the slots.
  EXPECT_EQ(CountReadyEvents(ptrDNP3EventQueue1), kDNP3EventsQueuedMax + 1);
}

TEST_F(Dnp3EventQueueTest, ObjectClassesComeFromTheJarThenStringThenSiteTable) {
  ptrDNP3Classes->clJarGroup30[49].objectClass = DNP3Class::class3;
  ptrDNP3Classes->clStringGroup20[9].objectClass = DNP3Class::class2;
  ptrDNP3Classes->clSiteGroup110[0].objectClass = DNP3Class::class1;
  struct Case {
    // The tables to look in follow from the group; kDNP3NoObject in a column means the spec has no
    // object of that kind.
    int group;
    uint16_t site, string, jar;
    DNP3Class expected;
  } cases[] = {
      {30, kDNP3NoObject, kDNP3NoObject, 49, DNP3Class::class3},
      {30, kDNP3NoObject, kDNP3NoObject, 50, DNP3Class::class0},  // beyond the jar table
      {20, kDNP3NoObject, 9, kDNP3NoObject, DNP3Class::class2},
      {20, kDNP3NoObject, 10, kDNP3NoObject, DNP3Class::class0},
      {110, 0, kDNP3NoObject, kDNP3NoObject, DNP3Class::class1},
      {40, 0, 0, 0, DNP3Class::class0},                           // no tables
  };
  for (const Case& c : cases) {
    ObjectSpec spec{};
    InitObjectSpec(&spec);
    spec.usUnitObjectNum = c.site;
    spec.usStringObjectNum = c.string;
    spec.usJarObjectNum = c.jar;
    EXPECT_EQ(GetObjectClass(&spec, c.group), c.expected) << "group " << c.group;
    // The class is stored in the spec as well as returned.
    EXPECT_EQ(spec.clObjectClass, c.expected);
  }
}

TEST(Dnp3CompareOidTest, AgreesOnTheFirstArcsOfOidsOfBoundedLength) {
  OID a = MakeOid({1, 2, 3, 4});
  OID b = MakeOid({1, 2, 3, 5, 6});
  OID longest{};
  longest.usOIDLength = kMaxOidLength;
  // CompareOID answers 1 for a match and 0 for a difference, the reverse of memcmp. Only the first
  // n arcs count, so the fourth arc decides between n = 3 and n = 4.
  EXPECT_EQ(CompareOID(&a, &b, 3), 1);
  EXPECT_EQ(CompareOID(&a, &b, 4), 0);
  EXPECT_EQ(CompareOID(&a, &b, 5), 0);  // a is shorter than n
  // Even an OID compared with itself is refused when its length is kMaxOidLength.
  EXPECT_EQ(CompareOID(&longest, &longest, 3), 0);
  EXPECT_EQ(CompareOID(&a, &a, 33), 0);
}

TEST(Dnp3EventTableTest, EveryRowHas14ArcsAndTheGroup2RowsComeFirst) {
  const OIDtoObjectRow* table = OIDtoObjectTable();
  for (int i = 0; i < kOIDtoObjectRows; ++i) EXPECT_EQ(table[i].oid.usOIDLength, kOIDtoObjectArcs);
  // These checks pin the row order: a row inserted ahead of one of them shifts it and fails here.
  EXPECT_EQ(table[0].usObjectNum, 10);
  EXPECT_EQ(table[7].otType, OIDtoObjectType::otRem);
  EXPECT_EQ(table[16].ucGroup, 30);
  EXPECT_EQ(table[32].otType, OIDtoObjectType::otJar);
  EXPECT_EQ(table[32].ucGroup, 2);
}

// ------------------------------------------------------------------- the lock

class Dnp3QueueLockTest : public Dnp3EventQueueTest {};

TEST_F(Dnp3QueueLockTest, ALockWhoseHolderDiedIsTakenOver) {
  DNP3EventQueue* q = ptrDNP3EventQueue1;
  // The queue lies in memory that the fork shares, so a lock taken in the child is seen by the
  // parent.
  pid_t child = fork();
  if (child == 0) {
    LockQueue(q);
    // _exit ends the child without running the test's teardown or exit handlers, which belong to
    // the parent.
    _exit(0);  // dies holding it
  }
  int status = 0;
  // Reaping comes first: until waitpid returns, the dead child is still a zombie whose process id
  // exists.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The dead child's mark is still on the lock, so the next call has to take the lock over rather
  // than find it free.
  ASSERT_NE(q->usQueueLocked, 0);
  EXPECT_EQ(LockQueue(q, 2000), 0);
  UnlockQueue(q);
  EXPECT_EQ(q->usQueueLocked, 0);
}

TEST_F(Dnp3QueueLockTest, ALiveHolderIsWaitedForNotOverruled) {
  DNP3EventQueue* q = ptrDNP3EventQueue1;
  // Two pipes order the processes: the child reports on fromChild that it holds the lock, and
  // keeps it until a byte arrives on toChild. Without them the parent could try before the child
  // has locked.
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  pid_t child = fork();
  if (child == 0) {
    char c = 0;
    LockQueue(q);
    (void)!write(fromChild[1], "L", 1);
    (void)!read(toChild[0], &c, 1);
    UnlockQueue(q);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(fromChild[0], &c, 1), 1);
  // LockQueue gives up with -1 once the limit passes, because the holder is still running.
  EXPECT_EQ(LockQueue(q, 30), -1);  // held by a live process
  ASSERT_EQ(write(toChild[1], "U", 1), 1);
  int status = 0;
  // After the child has exited its unlock is certain to have happened, so the next attempt finds
  // the lock free.
  waitpid(child, &status, 0);
  EXPECT_EQ(LockQueue(q, 30), 0);
  UnlockQueue(q);
}

TEST_F(Dnp3QueueLockTest, TwoProcessesAppendingAtOnceLoseNoEvent) {
  DNP3EventQueue* q = ptrDNP3EventQueue2;
  // Both together add 180 events, few enough for the queue to take them all; otherwise a refused
  // event would look like one lost to a race.
  constexpr int kEach = 90;
  pid_t child = fork();
  ObjectSpec spec = EventSpec();
  spec.usString = 1;
  if (child == 0) {
    for (int i = 0; i < kEach; ++i) AddEvent(q, &spec, 1, AlarmState::heCommonHI, 1);
    _exit(0);
  }
  for (int i = 0; i < kEach; ++i) AddEvent(q, &spec, 2, AlarmState::heCommonHI, 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(q->usEventsQueued, 2 * kEach);
  EXPECT_EQ(CountReadyEvents(q), 2 * kEach);
  // Two appends that read the same usInput would write one slot and advance it once, leaving less
  // than 180 here.
  EXPECT_EQ(q->usInput, 2 * kEach);
  EXPECT_EQ(q->usQueueLocked, 0);
}

}  // namespace

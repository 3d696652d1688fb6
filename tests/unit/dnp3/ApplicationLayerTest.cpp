// The application layer as a master meets it: dispatch and internal
// indications, confirmations, multi-fragment responses, events of several
// masters, static groups, time, device attributes and writes.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "Dnp3AppSupport.h"
#include "HostActions.h"
#include "LogQueueLines.h"
#include "TimeFunctions.h"
#include "UpdateCounter.h"

namespace {

// A read of group 60 with classes 1, 2 and 3 before class 0, each with qualifier 0x06 for all
// objects. The control octet is not included, because Ask adds it with the sequence.
const Octets kIntegrityPoll = {0x01, 0x3C, 0x02, 0x06, 0x3C, 0x03, 0x06, 0x3C, 0x04, 0x06, 0x3C, 0x01, 0x06};
const Octets kClass1Poll = {0x01, 0x3C, 0x02, 0x06};

// Adds to the fixture a source of events, a sender for requests longer than one link frame and a
// count of objects by group.
class ApplicationLayerTest : public Dnp3AppTest {
 protected:
  // Events of string 1's voltage property (object 10 and up, class 1).
  void QueueVoltageEvents(int count, uint16_t string = 1) {
    ObjectSpec spec{};
    InitObjectSpec(&spec);
    spec.usString = string;
    // The events run through objects 10 to 13 and alternate between HI and nominal, beginning with
    // HI. Three events are thus 10 HI, 11 nominal and 12 HI.
    for (int n = 0; n < count; ++n)
      AddEvent(ptrDNP3EventQueue1, &spec, static_cast<uint16_t>(10 + n % 4),
               n % 2 ? AlarmState::heCommonNominal : AlarmState::heCommonHI, 1);
  }
  // A request (application octets after the control octet) sent in as many
  // segments as it takes, 249 application octets each.
  std::vector<Fragment> AskInSegments(const Octets& app, uint8_t sequence) {
    // 0xC0 marks a first and final fragment: the request is a single application fragment, and
    // only the transport layer splits it.
    Octets fragment = {static_cast<uint8_t>(0xC0 | (sequence & 0x0F))};
    fragment.insert(fragment.end(), app.begin(), app.end());
    for (size_t at = 0; at < fragment.size(); at += 249) {
      const size_t n = std::min<size_t>(249, fragment.size() - at);
      // The transport octet holds a six-bit sequence, 0x40 on the first segment and 0x80 on the
      // last; a request that fits one segment carries both. A fragment of 2057 octets makes nine
      // segments, eight of 249 and one of 65.
      const uint8_t th = static_cast<uint8_t>((tseq_++ & 0x3F) | (at == 0 ? 0x40 : 0) | (at + n == fragment.size() ? 0x80 : 0));
      Octets data = {th};
      data.insert(data.end(), fragment.begin() + static_cast<long>(at), fragment.begin() + static_cast<long>(at + n));
      // With the transport octet a full segment is 250 octets, the most a DNP3 link frame carries.
      Receive(MasterFrame(0xC4, 1, 0, data));
    }
    // Collected only after the last segment, since a request is not complete before it.
    return Collect();
  }
  // Counts over all fragments of a response, as one group may be spread over several.
  static int CountObjects(const std::vector<Fragment>& fragments, int group) {
    int n = 0;
    for (const Fragment& f : fragments)
      for (const DnpObject& o : f.objects) n += o.group == group;
    return n;
  }
};

TEST_F(ApplicationLayerTest, AConfirmationIsNeverAnsweredWhetherAwaitedOrNotOrTheControllerIsNotReady) {
  Plant(1, 2);
  QueueVoltageEvents(1);
  auto polled = Ask(kClass1Poll, 3);
  ASSERT_EQ(polled.size(), 1u);
  ASSERT_TRUE(polled[0].con());
  Confirm(4);  // the wrong sequence: the event stays, nothing answered
  EXPECT_TRUE(Collect().empty());
  // Still marked as sent: a confirmation with the wrong sequence must not release the event.
  EXPECT_EQ(ptrDNP3EventQueue1->eqeEntry[0].esEventStatus, EventStatus::esSent);
  // From here on the controller counts as not ready, which must not make it answer a confirmation
  // either.
  ptrCommonVolatileMemory->usVoltarisInitComplete = 0;
  Confirm(3);
  EXPECT_TRUE(Collect().empty());
  Confirm(3);  // none awaited now
  EXPECT_TRUE(Collect().empty());
  auto notReady = Ask({0x01}, 5);
  ASSERT_EQ(notReady.size(), 1u);
  // Four octets are the control octet, the function code and the two indication octets, so no
  // object follows.
  EXPECT_EQ(notReady[0].octets.size(), 4u);
  EXPECT_EQ(notReady[0].iin1() & kIIN1DeviceTrouble, kIIN1DeviceTrouble);
}

// A standard master starts by clearing the restart bit and setting the
// time; left undone while the controller starts, it would repeat them
// without pause.
TEST_F(ApplicationLayerTest, BeforeTheControllerIsReadyAMastersStartUpWritesAreCarriedOut) {
  Plant(1, 2);
  // mkdtemp replaces the X characters in place, so the name has to be a writable array.
  char pattern[] = "/tmp/gn5-startup-XXXXXX";
  const std::string root = mkdtemp(pattern);
  setenv("GN5_ROOT", root.c_str(), 1);  // the clock set goes to this root's journal
  std::system(("mkdir -p " + root + "/var/log").c_str());
  ptrCommonVolatileMemory->usVoltarisInitComplete = 0;
  ucTimeSource = kTimeSourceMaster;
  context.IIN1 = kIIN1DeviceRestart | kIIN1NeedTime;
  // Writes 0 to internal indication 7, device restart, by a range from 7 to 7.
  auto cleared = Ask({0x02, 0x50, 0x01, 0x00, 0x07, 0x07, 0x00}, 1);
  ASSERT_EQ(cleared.size(), 1u);
  // The restart bit is gone while device trouble stays, so the write was carried out although the
  // controller is not ready.
  EXPECT_EQ(cleared[0].iin1() & (kIIN1DeviceRestart | kIIN1DeviceTrouble), kIIN1DeviceTrouble);
  // The low three bits of the second indication octet are no function code, object unknown and
  // parameter error; the tests mask with 0x07 to look at these alone.
  EXPECT_EQ(cleared[0].iin2() & 0x07, 0);
  Ask({0x18}, 2);  // record current time, then the recorded time
  Octets time = {0x02, 0x32, 0x03, 0x07, 0x01};
  const uint64_t ms = static_cast<uint64_t>(GetUtcPOSIXtime()) * 1000u;
  // DNP3 sends a time as 48 bits of milliseconds since 1970, lowest octet first, hence six shifts
  // of eight bits.
  for (int i = 0; i < 6; ++i) time.push_back(static_cast<uint8_t>(ms >> (8 * i)));
  auto timed = Ask(time, 3);
  EXPECT_EQ(timed[0].iin1() & kIIN1NeedTime, 0);
  // Anything else waits for the controller: a header with device trouble.
  auto analog = Ask({0x02, 0x1E, 0x02, 0x00, 0x04, 0x04, 0x01, 0x05, 0x00}, 4);
  EXPECT_EQ(analog[0].iin2() & kIIN2NoFunctionCode, kIIN2NoFunctionCode);
  auto poll = Ask(kIntegrityPoll, 5);
  ASSERT_EQ(poll.size(), 1u);
  EXPECT_EQ(poll[0].octets.size(), 4u);
  // The exact comparison also shows that device restart and need time did not come back.
  EXPECT_EQ(poll[0].iin1(), kIIN1DeviceTrouble);
  // The time source and the environment variable belong to the whole process, so they are put back
  // for the tests that follow.
  ucTimeSource = 0;
  std::system(("rm -rf " + root).c_str());
  unsetenv("GN5_ROOT");
}

TEST_F(ApplicationLayerTest, AnIntegrityPollLeavesInConfirmedFragmentsNoneAboveTheMastersMaximum) {
  Plant(2, 10);
  ptrDNP3MasterRecords[0].uiMaxAppTxFragmentSize = 512;
  // The confirmations are put on the connection before the poll, because Ask returns only when the
  // response has ended and nothing could confirm its fragments meanwhile.
  QueueConfirms(1, 40);
  auto fragments = Ask(kIntegrityPoll, 0);
  ASSERT_GT(fragments.size(), 3u);
  // insert() reports whether the index was new, so a point repeated in a later fragment is caught
  // as well as one repeated in the same fragment.
  std::set<uint32_t> analog, binary;
  for (size_t n = 0; n < fragments.size(); ++n) {
    const Fragment& f = fragments[n];
    EXPECT_LE(f.octets.size(), 512u) << n;
    EXPECT_TRUE(f.decoded) << n;
    EXPECT_EQ(f.fir(), n == 0) << n;
    EXPECT_EQ(f.fin(), n + 1 == fragments.size()) << n;
    EXPECT_EQ(f.con(), n + 1 != fragments.size()) << n;  // every non-final fragment asks for its confirmation
    // The application sequence has four bits, so the seventeenth fragment would carry 0 again.
    EXPECT_EQ(f.seq(), static_cast<int>(n % 16)) << n;
    for (const DnpObject& o : f.objects) {
      if (o.group == 30) {
        EXPECT_TRUE(analog.insert(o.index).second) << o.index;
      }
      if (o.group == 1) {
        EXPECT_TRUE(binary.insert(o.index).second) << o.index;
      }
    }
  }
  // 4 site points, then two blocks of 54 + 10 x 39 analog points (the
  // enable of a current sensor the plant does not have offline).
  EXPECT_EQ(analog.size(), 4u + 2 * (54 + 10 * 39));
  // With the count above this shows that the response reached the last point of the map. Here that
  // count is 4 + 2 x 444 = 892.
  EXPECT_EQ(*analog.rbegin(), ptrIndexSpecGroup30->uiHighestDnpIndex);
  // Each string block has 33 points of the string and 22 for each jar: 2 x 253 = 506.
  EXPECT_EQ(binary.size(), 2u * (33 + 10 * 22));
}

// A fragment whose confirmation never comes, or comes with an older
// sequence (not the one awaited), ends the response unconfirmed: its events
// are not confirmed and come again.
class UnconfirmedFragmentTest : public ApplicationLayerTest, public testing::WithParamInterface<bool> {};

// Both parameters must end alike: false sends no confirmation at all, true puts a stale one on the
// connection. The second poll then has to bring all 40 events, including those the first fragment
// already carried.
TEST_P(UnconfirmedFragmentTest, EndsTheResponseAndItsEventsComeAgain) {
  Plant(1, 40);
  // Shortens the wait, so the case without a confirmation does not hold up the test for the normal
  // time.
  SetDnp3ConnectionLimits({.confirmTimeoutMs = 20});
  // An event takes at least seven octets, one of flags and six of time, so 40 of them need 280 or
  // more and cannot fit into 256.
  ptrDNP3MasterRecords[0].uiMaxAppTxFragmentSize = 256;
  QueueVoltageEvents(40);
  if (GetParam()) QueueConfirms(15, 1);  // the sequence before the response's first
  auto fragments = Ask(kIntegrityPoll, 0);
  // Puts the default limits back before the first ASSERT, which could otherwise leave the test
  // with the short timeout in force.
  SetDnp3ConnectionLimits({});
  ASSERT_EQ(fragments.size(), 1u);  // the first only: its confirmation never came
  EXPECT_TRUE(fragments[0].con());
  EXPECT_FALSE(fragments[0].fin());
  const int sent = CountObjects(fragments, 2);
  // Without an event in the first fragment the count below would say nothing about events that
  // come again.
  ASSERT_GT(sent, 0);
  // Large enough for all 40 events in one fragment, so the second poll needs no confirmation in
  // between.
  ptrDNP3MasterRecords[0].uiMaxAppTxFragmentSize = 2048;
  auto again = Ask(kClass1Poll, 1);
  EXPECT_EQ(CountObjects(again, 2), 40);  // the unconfirmed ones first, with the rest
}

INSTANTIATE_TEST_SUITE_P(Confirmations, UnconfirmedFragmentTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "StaleConfirmation" : "NoConfirmation");
                         });

TEST_F(ApplicationLayerTest, ANewRequestInsteadOfTheConfirmationIsAnswered) {
  Plant(1, 40);
  ptrDNP3MasterRecords[0].uiMaxAppTxFragmentSize = 256;
  // The master reads the time rather than confirming the first fragment.
  const Octets read = MasterFrame(0xC4, 1, 0, {0xC0 | 60, 0xC9, 0x01, 0x32, 0x01, 0x07, 0x01});
  // Written to the master's end of the connection before the poll, so the wait for the first
  // fragment's confirmation finds this request instead.
  ASSERT_EQ(write(peer, read.data(), read.size()), static_cast<ssize_t>(read.size()));
  auto fragments = Ask(kIntegrityPoll, 0);
  // One fragment of the poll and one answer to the new request: the rest of the poll's response is
  // given up.
  ASSERT_EQ(fragments.size(), 2u);
  EXPECT_FALSE(fragments[0].fin());
  // 9 is the sequence of the time read, taken from its control octet 0xC9, and not the next one of
  // the poll.
  EXPECT_EQ(fragments[1].seq(), 9);
  ASSERT_EQ(fragments[1].objects.size(), 1u);
  EXPECT_EQ(fragments[1].objects[0].group, 50);
}

TEST_F(ApplicationLayerTest, AClassPollReports51EventsAskingForConfirmationAndTheRestWait) {
  Plant(1, 2);
  QueueVoltageEvents(60);
  auto first = Ask(kClass1Poll, 2);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(CountObjects(first, 2), kEventsPerClass);
  // A response that is complete in one fragment still asks for confirmation when it carries
  // events.
  EXPECT_TRUE(first[0].con());
  EXPECT_EQ(first[0].iin1() & 0x02, 0x02);  // nine still wait
  const DnpObject& event = first[0].objects[0];
  EXPECT_EQ(event.variation, 2);
  // Online (0x01) with the state bit (0x80) set, since the first queued event is a HI. The second,
  // a return to nominal, has the state bit clear.
  EXPECT_EQ(event.flags, 0x81);
  // The queue keeps seconds, while the object carries milliseconds.
  EXPECT_EQ(event.time, static_cast<uint64_t>(ptrDNP3EventQueue1->eqeEntry[0].uiEventTime) * 1000u);
  EXPECT_EQ(first[0].objects[1].flags, 0x01);  // a return to normal
  Confirm(2);
  // The confirmation releases the 51 events sent, leaving 60 - 51 = 9.
  EXPECT_EQ(CountReadyEvents(ptrDNP3EventQueue1), 9);
  auto second = Ask(kClass1Poll, 3);
  EXPECT_EQ(CountObjects(second, 2), 9);
  EXPECT_EQ(second[0].iin1() & 0x02, 0);  // class bits counted after the response took its events
}

// The fixture's connection plays the first master, and a second context with master index 1 plays
// the other. The second polls and confirms first, and the events must still wait for the first
// one's confirmation.
TEST_F(ApplicationLayerTest, TwoMastersEachGetEveryEventAndItLeavesOnlyWhenBothConfirmed) {
  Plant(1, 2);
  QueueVoltageEvents(2);
  int replaced = 0;
  ASSERT_EQ(Dnp3BindMaster("10.0.0.1", 100, &replaced), 0);
  ASSERT_EQ(Dnp3BindMaster("10.0.0.2", 101, &replaced), 1);
  DNP3connectionContext other{};
  InitDNP3context(&other);
  other.usMasterIndex = 1;
  int sv[2];
  // The second context needs a socket of its own to send on; its answers are not read, as only the
  // state of the queue matters here.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  other.sockFd = sv[0];
  auto mine = Ask(kClass1Poll, 1);
  ASSERT_EQ(CountObjects(mine, 2), 2);
  MessageBuffer rx;
  InitDNP3Buffer(&rx);
  // Transport octet 0xC0 and application control 0xC1: the poll has sequence 1, so the
  // confirmation below must carry 0xC1 as well.
  const Octets poll = MasterFrame(0xC4, 1, 0, {0xC0, 0xC1, 0x01, 0x3C, 0x02, 0x06});
  DNP3ReceiveOctets(&other, poll.data(), poll.size(), &rx);
  const Octets confirm = MasterFrame(0xC4, 1, 0, {0xC1, 0xC1, 0x00});
  DNP3ReceiveOctets(&other, confirm.data(), confirm.size(), &rx);  // the other master had both and confirms
  // Counts the entries in use whatever their state, so events already sent but not yet confirmed
  // by both masters are included.
  auto left = [] {
    int n = 0;
    for (const EventQueueEntry& e : ptrDNP3EventQueue1->eqeEntry) n += e.esEventStatus != EventStatus::esEmpty;
    return n;
  };
  EXPECT_EQ(left(), 2);  // this master has not confirmed them yet
  EXPECT_EQ(Ask({0x01}, 2)[0].iin1() & 0x02, 0);  // nothing new for this master meanwhile
  Confirm(1);
  // Only now have both masters confirmed, and the entries are emptied.
  EXPECT_EQ(left(), 0);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(ApplicationLayerTest, EachClassWithEventsSetsItsOwnIndicationBitAlone) {
  Plant(1, 2);
  ObjectSpec spec{};
  InitObjectSpec(&spec);
  spec.usString = 1;
  const struct {
    DNP3EventQueue* queue;
    uint8_t bit;
  } classes[] = {{ptrDNP3EventQueue1, 0x02}, {ptrDNP3EventQueue2, 0x04}, {ptrDNP3EventQueue3, 0x08}};
  uint8_t sequence = 1;
  for (const auto& c : classes) {
    // Empties all three queues, so each round has an event in one class alone.
    InitDNP3EventQueues();
    AddEvent(c.queue, &spec, 10, AlarmState::heCommonHI, 1);
    // A read without any object header is answered with indications only, which shows the class
    // bits without taking the event.
    auto fragments = Ask({0x01}, sequence++);
    ASSERT_EQ(fragments.size(), 1u);
    // Compared over all class bits, so a bit set for another class fails too.
    EXPECT_EQ(fragments[0].iin1() & kIIN1ClassBits, c.bit) << int{c.bit};
  }
}

// A fragment of one octet carries no function code: it is no CONFIRM and
// confirms nothing.
TEST_F(ApplicationLayerTest, AOneOctetFragmentIsNoConfirmation) {
  Plant(1, 2);
  QueueVoltageEvents(1);
  auto polled = Ask(kClass1Poll, 3);
  ASSERT_TRUE(polled[0].con());
  // Carries the very sequence that is awaited, so only the missing function code keeps it from
  // being a confirmation.
  EXPECT_TRUE(Ask({}, 3).empty());  // the control octet alone
  EXPECT_EQ(ptrDNP3EventQueue1->eqeEntry[0].esEventStatus, EventStatus::esSent);
  Confirm(3);
  // The true confirmation still works afterwards: the short fragment did not end the wait.
  EXPECT_EQ(ptrDNP3EventQueue1->eqeEntry[0].esEventStatus, EventStatus::esEmpty);
}

// A master that left (its connection ended and its hold ran out) no longer
// keeps events in the queue that the masters still there confirmed.
TEST_F(ApplicationLayerTest, EventsWaitForAMasterThatLeftOnlyWhileItIsHeld) {
  Plant(1, 2);
  QueueVoltageEvents(2);
  // With no hold time a master counts as gone as soon as its connection ends.
  SetDnp3MasterHoldMs(0);
  int replaced = 0;
  ASSERT_EQ(Dnp3BindMaster("10.0.0.1", 100, &replaced), 0);
  ASSERT_EQ(Dnp3BindMaster("10.0.0.2", 101, &replaced), 1);
  ASSERT_EQ(CountObjects(Ask(kClass1Poll, 1), 2), 2);
  Confirm(1);
  auto queued = [] {
    int n = 0;
    for (const EventQueueEntry& e : ptrDNP3EventQueue1->eqeEntry) n += e.esEventStatus != EventStatus::esEmpty;
    return n;
  };
  // The fixture's master has confirmed both events, so it is the second master alone that keeps
  // them.
  EXPECT_EQ(queued(), 2);  // the second master has not had them
  // Takes the master index and the connection number that the second bind was given.
  Dnp3ConnectionEnded(1, 101);
  // The queue is looked at only after a further poll by the master that stayed.
  Ask(kClass1Poll, 2);
  EXPECT_EQ(queued(), 0);
  // Puts the hold time back, since it is not part of the fixture's own data.
  SetDnp3MasterHoldMs(120000);
}

TEST_F(ApplicationLayerTest, AGroup2ReadOfAllObjectsReturnsTheEventsOfEveryClass) {
  Plant(1, 2);
  ObjectSpec spec{};
  InitObjectSpec(&spec);
  spec.usString = 1;
  // One event in each queue, so the answer is complete only if group 2 is gathered from all three
  // classes.
  AddEvent(ptrDNP3EventQueue1, &spec, 10, AlarmState::heCommonHI, 1);
  AddEvent(ptrDNP3EventQueue2, &spec, 14, AlarmState::heCommonHI, 1);
  AddEvent(ptrDNP3EventQueue3, &spec, 22, AlarmState::heCommonDiscreteMajor, 2);
  auto fragments = Ask({0x01, 0x02, 0x00, 0x06}, 1);
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(CountObjects(fragments, 2), 3);
  // Nothing is left waiting in any class once the response has taken its events.
  EXPECT_EQ(fragments[0].iin1() & kIIN1ClassBits, 0);
}

TEST_F(ApplicationLayerTest, EventsLostToAFullQueueAreAnnouncedUntilTheNextIntegrityPoll) {
  Plant(1, 2);
  // Five more than the queue holds, so events are lost for certain.
  QueueVoltageEvents(kDNP3EventsQueuedMax + 5);
  auto before = Ask({0x01}, 1);
  EXPECT_EQ(before[0].iin2() & kIIN2EventOverflow, kIIN2EventOverflow);
  // Confirmations lie ready in case the integrity poll needs more than one fragment.
  QueueConfirms(2, 20);
  auto integrity = Ask(kIntegrityPoll, 2);
  // The overflow bit is already clear in the last fragment of the integrity poll, and the empty
  // read below finds it still clear.
  EXPECT_EQ(integrity.back().iin2() & kIIN2EventOverflow, 0);
  auto after = Ask({0x01}, 5);
  EXPECT_EQ(after[0].iin2() & kIIN2EventOverflow, 0);
}

TEST_F(ApplicationLayerTest, PackedBinaryInputsAnswerUnderARangeQualifier) {
  Plant(1, 2);
  ptrVtlBatStringObjects[0].usVtlBatStringStatus = 3;  // shorted: object 1
  auto fragments = Ask({0x01, 0x01, 0x01, 0x00, 0x00, 0x09}, 1);
  ASSERT_EQ(fragments.size(), 1u);
  const Octets& o = fragments[0].octets;
  // Four octets of response header, five of object header, and ten points packed one bit each into
  // two octets.
  ASSERT_EQ(o.size(), 4u + 5 + 2);
  EXPECT_EQ(o[4], 1);
  EXPECT_EQ(o[5], 1);
  EXPECT_EQ(o[6], 0x00);  // start 0, stop 9: no index prefixes
  EXPECT_EQ(o[7], 0);
  EXPECT_EQ(o[8], 9);
  // Points fill an octet from the lowest bit, so object 1 alone gives 0x02.
  EXPECT_EQ(o[9], 0x02);
  EXPECT_EQ(o[10], 0x00);
  auto all = Ask({0x01, 0x01, 0x01, 0x06}, 2);
  ASSERT_FALSE(all[0].objects.empty());
  EXPECT_EQ(all[0].objects[0].qualifier, 0x00);  // every index fits one octet
  EXPECT_EQ(CountObjects(all, 1), static_cast<int>(ptrIndexSpecGroup1->uiHighestDnpIndex + 1));
}

// One request and the indications it must bring, so a new case is a new row.
struct IinCase {
  const char* name;
  Octets request;
  // The exact value of the low three bits; other bits of the octet are not compared.
  uint8_t iin2;
  int group;  // the object the response must carry, or 0
};

class IndicationTest : public ApplicationLayerTest, public testing::WithParamInterface<IinCase> {};

TEST_P(IndicationTest, TheResponseCarriesTheIndicationAMasterExpects) {
  Plant(1, 2);
  auto fragments = Ask(GetParam().request, 1);
  ASSERT_EQ(fragments.size(), 1u);
  // Compared for equality under the mask, so a further error bit beside the expected one fails as
  // well.
  EXPECT_EQ(fragments[0].iin2() & 0x07, GetParam().iin2);
  if (GetParam().group != 0) {
    ASSERT_FALSE(fragments[0].objects.empty());
    EXPECT_EQ(fragments[0].objects[0].group, GetParam().group);
  }
}

// In the assign requests the group 60 variation is one above the class: variation 1 is class 0 and
// variation 4 is class 3. The index 0x10, 0x27 is sent low octet first and means 10000, which lies
// outside the map.
INSTANTIATE_TEST_SUITE_P(
    Functions, IndicationTest,
    testing::Values(IinCase{"Select", {0x03, 0x0C, 0x01, 0x17, 0x01, 0x00}, kIIN2NoFunctionCode, 0},
                    IinCase{"FreezeCounters", {0x07, 0x14, 0x00, 0x06}, kIIN2NoFunctionCode, 0},
                    IinCase{"EnableUnsolicited", {0x14, 0x3C, 0x02, 0x06}, kIIN2NoFunctionCode, 0},
                    IinCase{"DisableUnsolicited", {0x15, 0x3C, 0x02, 0x06}, 0, 0},
                    IinCase{"DelayMeasurement", {0x17}, 0, 52},
                    IinCase{"UnknownGroup", {0x01, 0x0C, 0x01, 0x06}, kIIN2ObjectUnknown, 0},
                    IinCase{"UnservedVariation", {0x01, 0x1E, 0x05, 0x06}, kIIN2ObjectUnknown, 0},
                    IinCase{"UnservedAttribute", {0x01, 0x00, 0xF1, 0x00, 0x00, 0x00}, kIIN2ObjectUnknown, 0},
                    IinCase{"IndexOutsideEveryBlock", {0x01, 0x1E, 0x02, 0x01, 0x10, 0x27, 0x10, 0x27},
                            kIIN2ParameterError, 0},
                    IinCase{"UndecodableQualifier", {0x01, 0x1E, 0x02, 0x09, 0x01}, kIIN2ParameterError, 0},
                    IinCase{"TimeRead", {0x01, 0x32, 0x01, 0x07, 0x01}, 0, 50},
                    // ASSIGN CLASS is answered as done only when every point
                    // it names has the class (the map gives group 1 strings
                    // class 1 and jars class 2, everything else class 0, all
                    // fixed).
                    IinCase{"AssignClassOfBinaryInputs", {0x16, 0x3C, 0x02, 0x06, 0x01, 0x00, 0x06}, kIIN2ObjectUnknown, 0},
                    IinCase{"AssignTheirOwnClassToCounters", {0x16, 0x3C, 0x01, 0x06, 0x14, 0x00, 0x06}, 0, 0},
                    IinCase{"AssignClassOfCounters", {0x16, 0x3C, 0x03, 0x06, 0x14, 0x00, 0x06}, kIIN2ObjectUnknown, 0},
                    IinCase{"AssignClassOfOctetStrings", {0x16, 0x3C, 0x04, 0x06, 0x6E, 0x00, 0x06}, kIIN2ObjectUnknown, 0},
                    IinCase{"AssignClassOfFixedAnalogInputs", {0x16, 0x3C, 0x02, 0x06, 0x1E, 0x00, 0x06},
                            kIIN2ObjectUnknown, 0},
                    IinCase{"AssignClassOfAnAnalogRange", {0x16, 0x3C, 0x01, 0x06, 0x1E, 0x00, 0x00, 0x00, 0x03},
                            kIIN2ObjectUnknown, 0},
                    // The list's indexes are passed over: the counters after
                    // them are read as a header of their own.
                    IinCase{"AssignClassOfAnIndexList",
                            {0x16, 0x3C, 0x01, 0x06, 0x1E, 0x00, 0x17, 0x02, 0x3C, 0x01, 0x14, 0x00, 0x06},
                            kIIN2ObjectUnknown, 0},
                    IinCase{"AssignClassWithoutAClass", {0x16, 0x14, 0x00, 0x06}, kIIN2ObjectUnknown, 0}),
    [](const testing::TestParamInfo<IinCase>& info) { return std::string(info.param.name); });

TEST_F(ApplicationLayerTest, AssignClassGivesTheClassToTheAnalogInputsAMasterMaySetAndSaysWhenItIsDone) {
  Plant(1, 2);
  // Makes the string and jar points assignable and leaves the site points fixed, so the first
  // request can be carried out only in part.
  for (ClassTable& e : ptrDNP3Classes->clStringGroup30) e.objectClassStatus = DNP3ClassStatus::setable;
  for (ClassTable& e : ptrDNP3Classes->clJarGroup30) e.objectClassStatus = DNP3ClassStatus::setable;
  const Octets assign = {0x16, 0x3C, 0x03, 0x06, 0x1E, 0x00, 0x06};  // class 2
  auto partly = Ask(assign, 1);
  EXPECT_EQ(partly[0].iin2() & 0x07, kIIN2ObjectUnknown);  // the site points keep class 0
  // Entry 53 is the last of a string's 54 analog points and entry 38 the last of a jar's 39, so
  // the class was given to the end of both tables.
  EXPECT_EQ(ptrDNP3Classes->clStringGroup30[53].objectClass, DNP3Class::class2);
  EXPECT_EQ(ptrDNP3Classes->clJarGroup30[38].objectClass, DNP3Class::class2);
  EXPECT_EQ(ptrDNP3Classes->clSiteGroup30[0].objectClass, DNP3Class::class0);
  for (int n = 0; n < 4; ++n) ptrDNP3Classes->clSiteGroup30[n].objectClass = DNP3Class::class2;  // so the map says
  // The same request now succeeds because each point it names has class 2 already or can be given
  // it.
  auto done = Ask(assign, 2);
  EXPECT_EQ(done[0].iin2() & 0x07, 0);
  EXPECT_EQ(ptrDNP3Classes->clJarGroup1[0].objectClass, DNP3Class::class2);  // other groups as the map gave them
  EXPECT_EQ(ptrDNP3Classes->clStringGroup1[0].objectClass, DNP3Class::class1);
}

// Variation 0 leaves the choice to the controller, which answers with 2. Variations 3 and 4 are
// refused without any object, and the others come back as asked.
TEST_F(ApplicationLayerTest, CountersAreReadInTheVariationAsked) {
  Plant(1, 2);
  const uint32_t highest = ptrIndexSpecGroup20->uiHighestDnpIndex;
  const struct {
    uint8_t asked;
    int answered;  // 0: refused
  } cases[] = {{0, 2}, {1, 1}, {2, 2}, {3, 0}, {4, 0}, {5, 5}, {6, 6}};
  uint8_t sequence = 1;
  for (const auto& c : cases) {
    // Each variation is asked for both as all objects and as a range from 0 to the highest index.
    // The range has one-octet limits, so the highest index must stay below 256.
    for (const Octets& qualifier : {Octets{0x06}, Octets{0x00, 0x00, static_cast<uint8_t>(highest)}}) {
      Octets read = {0x01, 0x14, c.asked};
      read.insert(read.end(), qualifier.begin(), qualifier.end());
      auto fragments = Ask(read, sequence++);
      ASSERT_EQ(fragments.size(), 1u) << int{c.asked};
      EXPECT_EQ(fragments[0].iin2() & 0x07, c.answered == 0 ? kIIN2ObjectUnknown : 0) << int{c.asked};
      // Indexes start at 0, hence one object more than the highest index.
      EXPECT_EQ(CountObjects(fragments, 20), c.answered == 0 ? 0 : static_cast<int>(highest + 1)) << int{c.asked};
      for (const DnpObject& o : fragments[0].objects) EXPECT_EQ(o.variation, c.answered) << int{c.asked};
    }
  }
}

// A point that cannot be produced (here every point of a jar whose record
// is gone) keeps its index in every variation: with flags it is offline,
// without them it goes out as 0, and asked for alone it is refused.
TEST_F(ApplicationLayerTest, EveryVariationReportsTheSameIndexesAndAPointAskedForAloneIsNeverAnsweredEmpty) {
  Plant(2, 3);
  // The key names string 1 and jar 2. Deleting it takes the jar's record away while the index map
  // keeps its points.
  const uint16_t key[3] = {1, 2, 0};
  EntityDelete(ptrVtlBatBatteryIndex, key);
  // The first point of jar 2 in each group, found by passing the string's points and those of jar
  // 1; in group 30 that is 54 + 39 = 93 after the block's start. Entry 0 is unused, so that slots
  // begin at 1.
  const uint32_t jar2[] = {0, ptrIndexSpecGroup1->uiStringStartingIndex[33] + 33 + 22,
                           ptrIndexSpecGroup20->uiStringStartingIndex[33] + 3 + 2,
                           ptrIndexSpecGroup30->uiStringStartingIndex[33] + 54 + 39};
  const struct {
    int group;
    uint8_t variation;
    bool flagged;
    int slot;  // into jar2 and the highest indexes
  } reads[] = {{1, 1, false, 1},  {1, 2, true, 1},   {20, 1, true, 2},  {20, 2, true, 2},  {20, 5, false, 2},
               {20, 6, false, 2}, {30, 1, true, 3},  {30, 2, true, 3},  {30, 3, false, 3}, {30, 4, false, 3}};
  const uint32_t highest[] = {0, ptrIndexSpecGroup1->uiHighestDnpIndex, ptrIndexSpecGroup20->uiHighestDnpIndex,
                              ptrIndexSpecGroup30->uiHighestDnpIndex};
  uint8_t sequence = 1;
  for (const auto& r : reads) {
    const std::string name = std::to_string(r.group) + "v" + std::to_string(r.variation);
    auto all = Ask({0x01, static_cast<uint8_t>(r.group), r.variation, 0x06}, sequence++);
    std::vector<uint32_t> indexes;
    // All fragments are joined into one list, so the order of indexes is checked across fragment
    // borders.
    for (const Fragment& f : all)
      for (const DnpObject& o : f.objects) {
        if (o.group != r.group) continue;
        indexes.push_back(o.index);
        if (o.index != jar2[r.slot]) continue;
        EXPECT_EQ(o.value, 0) << name;
        // Flags are looked at only for variations that carry them; the others have no way to say
        // offline.
        if (r.flagged) {
          EXPECT_EQ(o.flags, 0x00) << name;
        }
      }
    ASSERT_EQ(indexes.size(), highest[r.slot] + 1) << name;
    // Together with the count this demands each index once and in order: the deleted jar neither
    // leaves a gap nor shifts the points behind it.
    for (uint32_t i = 0; i < indexes.size(); ++i) ASSERT_EQ(indexes[i], i) << name;
    EXPECT_EQ(all.back().iin2() & 0x07, 0) << name;
    // The same point alone, by range and by an index list.
    const uint8_t lo = static_cast<uint8_t>(jar2[r.slot]), hi = static_cast<uint8_t>(jar2[r.slot] >> 8);
    for (const Octets& alone : {Octets{0x01, static_cast<uint8_t>(r.group), r.variation, 0x01, lo, hi, lo, hi},
                                Octets{0x01, static_cast<uint8_t>(r.group), r.variation, 0x28, 0x01, 0x00, lo, hi}}) {
      if (r.group == 1 && alone[3] == 0x28) continue;  // binary inputs are read by range only
      auto one = Ask(alone, sequence++);
      ASSERT_EQ(one.size(), 1u) << name;
      // With flags the point can be returned as offline. Without them a bare 0 would look like a
      // reading, so no object comes and a parameter error is set.
      EXPECT_EQ(one[0].objects.size(), r.flagged ? 1u : 0u) << name;
      EXPECT_EQ(one[0].iin2() & 0x07, r.flagged ? 0 : kIIN2ParameterError) << name;
    }
  }
}

// Cut down to the 2048-octet buffer, a write would be applied in part and a
// read answered with less than it asked for: the request is refused whole,
// with a line on the console at every tenfold.
TEST_F(ApplicationLayerTest, ARequestLongerThanTheBufferIsRefusedWhole) {
  Plant(1, 2);
  // Point 21 of string 1 is its voltage HIHI limit, whose stored value shows whether any part of
  // the write was applied.
  const uint32_t hihi = ptrIndexSpecGroup30->uiStringStartingIndex[33] + 21;
  const int16_t limit = ptrVtlBatStringVoltageAP[0].intHIHI;
  // The count 0x9A, 0x01 is 410, low octet first. Each entry is a two-octet index, a flag octet
  // and a two-octet value, here 1500.
  Octets write = {0x02, 0x1E, 0x02, 0x28, 0x9A, 0x01};  // 410 limits of 5 octets each: 2057 octets
  for (int n = 0; n < 410; ++n)
    write.insert(write.end(), {static_cast<uint8_t>(hihi), static_cast<uint8_t>(hihi >> 8), 0x01, 0xDC, 0x05});
  Octets read = {0x01, 0x1E, 0x02, 0x28, 0xB9, 0x0B};  // 3001 indexes: 6009 octets in 25 segments
  for (int n = 0; n < 3001; ++n) read.insert(read.end(), {static_cast<uint8_t>(n % 40), 0x00});
  uint8_t sequence = 1;
  // The write comes a second time after the read, to show that one refusal does not change how the
  // next request is treated.
  for (const Octets* request : {&write, &read, &write}) {
    auto fragments = AskInSegments(*request, sequence);
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments[0].seq(), sequence);
    EXPECT_TRUE(fragments[0].fin());
    EXPECT_EQ(fragments[0].iin2() & 0x07, kIIN2ParameterError);
    EXPECT_TRUE(fragments[0].objects.empty());
    // Checked after each request: a write cut off at the buffer's end would have set the limit to
    // 1500.
    EXPECT_EQ(ptrVtlBatStringVoltageAP[0].intHIHI, limit);
    ++sequence;
  }
  size_t lines = 0;
  // Each search starts one character behind the last hit, so the loop moves on and ends at npos.
  for (size_t at = console_.output.find("refused"); at != std::string::npos; at = console_.output.find("refused", at + 1))
    ++lines;
  // Three requests were refused, but only the first falls on a tenfold; the next line would come
  // at the tenth.
  EXPECT_EQ(lines, 1u) << console_.output;
  auto after = Ask({0x01, 0x1E, 0x02, 0x00, 0x00, 0x03}, sequence);  // the next request is served
  EXPECT_EQ(CountObjects(after, 30), 4);
  // All buffers are free again, so no refusal kept one.
  EXPECT_EQ(DNP3BuffersAvaliable(), kDnp3Buffers);
}

// A poll of six strings of 40 jars takes 17 fragments; the console shows a
// fragment sent at each tenfold only.
TEST_F(ApplicationLayerTest, FragmentsSentAreShownOnTheConsoleOnlyAtEveryTenfold) {
  Plant(6, 40);
  int nonFinal = 0;
  for (uint8_t poll = 0; poll < 2; ++poll) {
    // The polls start at sequences 0 and 8, and their confirmations start at the same number.
    const uint8_t first = static_cast<uint8_t>(poll * 8);
    QueueConfirms(first, 20);
    auto fragments = Ask(kIntegrityPoll, first);
    ASSERT_GT(fragments.size(), 10u);
    ASSERT_TRUE(fragments.back().fin());
    // The final fragment is left out of the count.
    nonFinal += static_cast<int>(fragments.size()) - 1;
    Drain(context.sockFd);  // confirmations left over
  }
  size_t lines = 0;
  for (size_t at = console_.output.find(" SEND "); at != std::string::npos; at = console_.output.find(" SEND ", at + 1))
    ++lines;
  // Lines come at the first, the tenth and the hundredth fragment. Two polls of 17 fragments give
  // 32 that are not final, hence two lines.
  EXPECT_EQ(lines, nonFinal >= 100 ? 3u : 2u) << console_.output;
}

TEST_F(ApplicationLayerTest, RestartsAnnounceTheirDelayAndAreActedOnAfterTheResponse) {
  auto cold = Ask({0x0D}, 1);
  ASSERT_EQ(cold.size(), 1u);
  ASSERT_EQ(cold[0].objects.size(), 1u);
  // Group 52 variation 1 is a delay in whole seconds, so the master is told to wait 60 seconds.
  EXPECT_EQ(cold[0].objects[0].group, 52);
  EXPECT_EQ(cold[0].objects[0].variation, 1);
  EXPECT_EQ(cold[0].objects[0].value, 60);
  // The request handler only leaves a note of the restart here, which is why the response can
  // still go out.
  EXPECT_EQ(usRestartRequested.load(), kColdRestart);
  auto warm = Ask({0x0E}, 2);
  EXPECT_EQ(usRestartRequested.load(), kWarmRestart);
  // The flag is shared by the whole process, so it is cleared for the tests that follow.
  usRestartRequested = kNoRestart;
}

// Each of the three broadcast addresses.
TEST_F(ApplicationLayerTest, ABroadcastIsActedOnUnansweredAndTheNextResponseSaysSo) {
  for (uint16_t destination : {0xFFFD, 0xFFFE, 0xFFFF}) {
    SCOPED_TRACE(destination);
    // Set again for each address, because the broadcast of the round before cleared it.
    context.IIN1 |= kIIN1DeviceRestart;
    EXPECT_TRUE(Ask({0x02, 0x50, 0x01, 0x00, 0x07, 0x07, 0x00}, 1, destination).empty());
    auto next = Ask({0x01}, 2);
    ASSERT_EQ(next.size(), 1u);
    // Broadcast is set and restart is clear: the write was carried out although nothing was sent
    // back for it.
    EXPECT_EQ(next[0].iin1() & (kIIN1Broadcast | kIIN1DeviceRestart), kIIN1Broadcast);
    // The broadcast bit is reported once and is gone in the response after that.
    EXPECT_EQ(Ask({0x01}, 3)[0].iin1() & kIIN1Broadcast, 0);
  }
}

TEST_F(ApplicationLayerTest, OnlyDeviceRestartCanBeClearedAndNeedTimeStaysUntilTheTimeIsWritten) {
  // Both bits are set, so each write can be shown to touch its own bit or none.
  context.IIN1 = kIIN1DeviceRestart | kIIN1NeedTime;
  ptrDNP3MasterRecords[0].ucRestartRequired = 1;
  auto other = Ask({0x02, 0x50, 0x01, 0x00, 0x04, 0x04, 0x00}, 1);  // need time: not writable
  EXPECT_EQ(other[0].iin2() & kIIN2ParameterError, kIIN2ParameterError);
  EXPECT_EQ(other[0].iin1() & kIIN1NeedTime, kIIN1NeedTime);
  auto set = Ask({0x02, 0x50, 0x01, 0x00, 0x07, 0x07, 0x01}, 3);  // device restart to 1: refused
  EXPECT_EQ(set[0].iin2() & kIIN2ParameterError, kIIN2ParameterError);
  EXPECT_EQ(set[0].iin1() & kIIN1DeviceRestart, kIIN1DeviceRestart);
  // The refused write must leave the master's record alone too, not only the bit in the response.
  EXPECT_EQ(ptrDNP3MasterRecords[0].ucRestartRequired, 1);
  auto cleared = Ask({0x02, 0x50, 0x01, 0x00, 0x07, 0x07, 0x00}, 2);
  // Clearing restart takes only that bit: need time is still reported.
  EXPECT_EQ(cleared[0].iin1() & (kIIN1DeviceRestart | kIIN1NeedTime), kIIN1NeedTime);
  EXPECT_EQ(cleared[0].iin2() & 0x07, 0);
  EXPECT_EQ(ptrDNP3MasterRecords[0].ucRestartRequired, 0);
}

// The clock is not read back. Each set is looked for in the journal of a temporary root, where the
// host actions write their lines.
TEST_F(ApplicationLayerTest, AnAbsoluteTimeWriteSetsThatTimeAndOnlyTheRecordedTimeIsCorrected) {
  char pattern[] = "/tmp/gn5-apptime-XXXXXX";
  const std::string root = mkdtemp(pattern);
  setenv("GN5_ROOT", root.c_str(), 1);
  std::system(("mkdir -p " + root + "/var/log").c_str());
  ucTimeSource = kTimeSourceMaster;
  context.IIN1 = kIIN1NeedTime;
  context.uiFunction24Time = GetUtcPOSIXtime() - 3600;  // an old connection
  // Five octets of time: a parameter error, the clock and need time alone.
  auto shortWrite = Ask({0x02, 0x32, 0x01, 0x07, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05}, 9);
  EXPECT_EQ(shortWrite[0].iin2() & 0x07, kIIN2ParameterError);
  EXPECT_EQ(shortWrite[0].iin1() & kIIN1NeedTime, kIIN1NeedTime);
  EXPECT_EQ(ptrDNP3MasterRecords[0].ucTimeRequired, 1);
  {
    std::ifstream journal(HostJournalPath());
    std::string all((std::istreambuf_iterator<char>(journal)), {});
    // The refused write must not have reached the clock at all.
    EXPECT_EQ(all.find("settimeofday"), std::string::npos) << all;
  }
  const uint64_t ms = 1700000000499ull;                  // rounds down
  Octets write = {0x02, 0x32, 0x01, 0x07, 0x01};
  for (int i = 0; i < 6; ++i) write.push_back(static_cast<uint8_t>(ms >> (8 * i)));
  auto absolute = Ask(write, 1);
  EXPECT_EQ(absolute[0].iin1() & kIIN1NeedTime, 0);
  EXPECT_EQ(ptrDNP3MasterRecords[0].ucTimeRequired, 0);
  std::ifstream journal(HostJournalPath());
  std::string all((std::istreambuf_iterator<char>(journal)), {});
  // The recorded moment lies an hour back, and the clock still gets the written time: variation 1
  // takes no correction.
  EXPECT_NE(all.find("settimeofday, 1700000000.0"), std::string::npos) << all;
  // A recorded time moves on by what passed since RECORD CURRENT TIME.
  Ask({0x18}, 2);
  // Moves the recorded moment seven seconds back, as if the master's time had been that long on
  // its way: 1700000000 + 7 = 1700000007.
  context.uiFunction24Time -= 7;
  Octets recorded = {0x02, 0x32, 0x03, 0x07, 0x01};
  for (int i = 0; i < 6; ++i) recorded.push_back(static_cast<uint8_t>(ms >> (8 * i)));
  Ask(recorded, 3);
  // Opened anew to read the journal from its start, including the lines added since.
  std::ifstream again(HostJournalPath());
  all.assign((std::istreambuf_iterator<char>(again)), {});
  EXPECT_NE(all.find("settimeofday, 1700000007.0"), std::string::npos) << all;
  // Half a second and more rounds up.
  const uint64_t half = 1700000100500ull;
  Octets up = {0x02, 0x32, 0x01, 0x07, 0x01};
  for (int i = 0; i < 6; ++i) up.push_back(static_cast<uint8_t>(half >> (8 * i)));
  Ask(up, 4);
  std::ifstream third(HostJournalPath());
  all.assign((std::istreambuf_iterator<char>(third)), {});
  // 1700000100.5 seconds becomes 1700000101.
  EXPECT_NE(all.find("settimeofday, 1700000101.0"), std::string::npos) << all;
  std::system(("rm -rf " + root).c_str());
  unsetenv("GN5_ROOT");
}

// A time the clock refuses, which a master can send with every write, is
// reported the first time and then each tenfold only.
TEST_F(ApplicationLayerTest, ARefusedTimeIsReportedOnTheTenfoldRule) {
  const char* inNamespaces = std::getenv("GN5_IN_NAMESPACES");
  // Runs only where the environment says that the tests have namespaces of their own; elsewhere
  // the test is skipped.
  if (inNamespaces == nullptr || std::string(inNamespaces) != "1") GTEST_SKIP() << "posts to the error queue";
  InitLogQueues("test");
  char pattern[] = "/tmp/gn5-apprefused-XXXXXX";
  const std::string root = mkdtemp(pattern);
  setenv("GN5_ROOT", root.c_str(), 1);
  std::system(("mkdir -p " + root + "/var/log").c_str());
  ucTimeSource = kTimeSourceMaster;
  // Makes the set of the clock fail with EINVAL for each of the ten writes below, so the real
  // clock is not touched.
  ASSERT_EQ(HostInjectFailure("settimeofday", "", -1, EINVAL, 10), 0);
  // Clears what earlier work left in the queue, since the comparison below takes its whole
  // content.
  TakeQueueLines(kErrorQueueKey);
  const uint64_t ms = 4102444800000ull;  // 2100-01-01
  for (uint8_t sequence = 0; sequence < 10; ++sequence) {
    Octets write = {0x02, 0x32, 0x01, 0x07, 0x01};
    for (int i = 0; i < 6; ++i) write.push_back(static_cast<uint8_t>(ms >> (8 * i)));
    Ask(write, sequence);
  }
  const std::string line = "ERROR - Setting Linux UTC time Failed! stime()";
  const std::string end = ", HandleGroup50(), Invalid argument";
  // Ten failures leave two lines: the first without a number and the tenth with the count so far.
  EXPECT_EQ(TakeQueueLines(kErrorQueueKey), (std::vector<std::string>{line + end, line + " (10 such so far)" + end}));
  // Injected failures would otherwise stay in force for later tests.
  HostClearInjections();
  std::system(("rm -rf " + root).c_str());
  unsetenv("GN5_ROOT");
}

TEST_F(ApplicationLayerTest, ANoReadingIsFlaggedCommunicationLostNeverRestart) {
  Plant(1, 2);
  ptrVtlBatStringObjects[0].sVtlBatStringFloatCurrent = kNoReading;
  const uint32_t start = ptrIndexSpecGroup30->uiStringStartingIndex[33];
  // Point 9 of the string's block is its float current.
  const uint32_t current = start + 9;
  auto fragments = Ask({0x01, 0x1E, 0x02, 0x01, static_cast<uint8_t>(current), static_cast<uint8_t>(current >> 8),
                        static_cast<uint8_t>(current), static_cast<uint8_t>(current >> 8)},
                       1);
  ASSERT_EQ(fragments[0].objects.size(), 1u);
  // 0x04 alone is communication lost; neither online (0x01) nor restart (0x02) is set beside it.
  EXPECT_EQ(fragments[0].objects[0].flags, 0x04);
  EXPECT_EQ(fragments[0].objects[0].value, kNoReading);
}

TEST_F(ApplicationLayerTest, APointThatCannotBeProducedIsReportedOfflineAndKeepsItsIndex) {
  Plant(2, 3);
  // Jar 2 of string 1 loses its record; no string has a current sensor.
  const uint16_t key[3] = {1, 2, 0};
  EntityDelete(ptrVtlBatBatteryIndex, key);
  // The string's 54 points and the 39 of jar 1 come before jar 2, so its first point is 93 after
  // the block's start.
  const uint32_t jar2 = ptrIndexSpecGroup30->uiStringStartingIndex[33] + 54 + 39;
  const uint32_t sensorEnable = ptrIndexSpecGroup30->uiStringStartingIndex[33] + 53;
  // The same points are read directly as group 30 and through class 0, and both ways must report
  // them alike.
  for (const Octets& read : {Octets{0x01, 0x1E, 0x02, 0x06}, Octets{0x01, 0x3C, 0x01, 0x06}}) {
    auto fragments = Ask(read, 1);
    std::map<uint32_t, uint8_t> flags;
    int headers = 0;
    for (const Fragment& f : fragments) {
      int last = -1;
      for (const DnpObject& o : f.objects) {
        if (o.group != 30) continue;
        flags[o.index] = o.flags;
        headers += o.index == 0 || last < 0;
        last = static_cast<int>(o.index);
      }
    }
    // The map is keyed by index, so this size means that no index is missing up to the highest.
    EXPECT_EQ(flags.size(), ptrIndexSpecGroup30->uiHighestDnpIndex + 1);
    EXPECT_EQ(headers, 1);  // no gap opened a second header
    EXPECT_EQ(flags[jar2], 0x00);
    // 38 is the last of a jar's 39 points, so the whole block of the jar is offline from end to
    // end.
    EXPECT_EQ(flags[jar2 + 38], 0x00);
    EXPECT_EQ(flags[sensorEnable], 0x00);
    // The last point of jar 1 lies just before the gap and is still online.
    EXPECT_EQ(flags[jar2 - 1], 0x01);
  }
}

TEST_F(ApplicationLayerTest, WritesThatChangeARecordMarkItForSavingAndTheLocationIsTerminated) {
  Plant(1, 2);
  const uint32_t string = ptrIndexSpecGroup30->uiStringStartingIndex[33];
  const uint32_t hihi = string + 21;  // voltage HIHI limit
  // The counters are compared with their values before the write, because only the rise shows that
  // the record was marked for saving.
  const uint16_t before = ReadUpdateCounter(ptrVtlBatStringObjects[0].usVtlBatStringUpdateRequired);
  auto limit = Ask({0x02, 0x1E, 0x02, 0x28, 0x01, 0x00, static_cast<uint8_t>(hihi), static_cast<uint8_t>(hihi >> 8),
                    0x01, 0xDC, 0x05},
                   1);
  EXPECT_EQ(limit[0].iin2() & 0x07, 0);
  // 0xDC, 0x05 is 0x05DC, or 1500.
  EXPECT_EQ(ptrVtlBatStringVoltageAP[0].intHIHI, 1500);
  EXPECT_GT(ReadUpdateCounter(ptrVtlBatStringObjects[0].usVtlBatStringUpdateRequired), before);
  // Fills the field without any terminator, so the text can end after "Room4" only if the write
  // itself puts a zero there.
  std::memset(ptrVtlBatAgentObjects->cVtlBatLocation, 'X', sizeof ptrVtlBatAgentObjects->cVtlBatLocation);
  const uint16_t site = ReadUpdateCounter(ptrVtlBatAgentObjects->usVtlBatUpdateRequired);
  // For an octet string the variation is the length, here 5, and index 1 is the location.
  Ask({0x02, 0x6E, 0x05, 0x00, 0x01, 0x01, 'R', 'o', 'o', 'm', '4'}, 2);
  EXPECT_STREQ(ptrVtlBatAgentObjects->cVtlBatLocation, "Room4");
  EXPECT_EQ(ptrVtlBatAgentObjects->cVtlBatLocation[35], 0);
  EXPECT_GT(ReadUpdateCounter(ptrVtlBatAgentObjects->usVtlBatUpdateRequired), site);
}

struct WriteCase {
  const char* name;
  bool jar;          // a jar point of string 1 jar 1, else a string point of string 1
  // The number of the point within its block, not the index sent to the controller.
  uint16_t object;
  int16_t written;
  // A function and not a value, because the table is built before the store exists and the result
  // must be read after the write.
  int (*stored)();   // what the store holds afterwards
  int expected;
};

class AnalogWriteTest : public ApplicationLayerTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(AnalogWriteTest, AnOutOfRangeValueIsReplacedByItsFallback) {
  Plant(1, 2);
  const WriteCase& c = GetParam();
  const uint32_t block = ptrIndexSpecGroup30->uiStringStartingIndex[33];
  // A jar's points follow the string's 54, so JarHihi with object 16 is 70 after the block's
  // start.
  const uint32_t index = c.jar ? block + 54 + c.object : block + c.object;
  auto fragments = Ask({0x02, 0x1E, 0x02, 0x28, 0x01, 0x00, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                        0x01, static_cast<uint8_t>(c.written), static_cast<uint8_t>(c.written >> 8)},
                       1);
  // A value that is replaced is not an error to the master: writing 20 to the voltage enable
  // stores 0 and is answered without an error bit.
  EXPECT_EQ(fragments[0].iin2() & 0x07, 0);
  EXPECT_EQ(c.stored(), c.expected);
}

// The enables are tried at both sides of their limit: 15 is kept and 16 becomes 0. The sensor
// communication enable and the LED fall back to 1 instead, a valid HIHI limit is stored as it is,
// and the string status keeps its value.
INSTANTIATE_TEST_SUITE_P(
    Points, AnalogWriteTest,
    testing::Values(
        WriteCase{"VoltageEnable", false, 26, 20, [] { return static_cast<int>(ptrVtlBatStringVoltageAP[0].enumAnalogAlarmEnable); }, 0},
        WriteCase{"VoltageEnableJustAbove", false, 26, 16,
                  [] { return static_cast<int>(ptrVtlBatStringVoltageAP[0].enumAnalogAlarmEnable); }, 0},
        WriteCase{"VoltageEnableHighest", false, 26, 15,
                  [] { return static_cast<int>(ptrVtlBatStringVoltageAP[0].enumAnalogAlarmEnable); }, 15},
        WriteCase{"JarTemperatureEnableJustAbove", true, 27, 16,
                  [] { return static_cast<int>(ptrVtlBatBatteryTemperatureAP[0].enumAnalogAlarmEnable); }, 0},
        WriteCase{"SensorComEnable", false, 51, 0,
                  [] { return static_cast<int>(ptrVtlBatStringSensorComStatusDP[0].dvValues[1].enumDiscreteAlarmEnable); }, 1},
        WriteCase{"JarLed", true, 1, 7, [] { return static_cast<int>(ptrVtlBatBatteryObjects[0].usVtlBatJarSensorLedControl); }, 1},
        WriteCase{"JarHihi", true, 16, 1500, [] { return static_cast<int>(ptrVtlBatBatteryVoltageAP[0].intHIHI); }, 1500},
        WriteCase{"StatusIsNotWritable", false, 2, 9, [] { return static_cast<int>(ptrVtlBatStringObjects[0].usVtlBatStringStatus); },
                  static_cast<int>(1)}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(ApplicationLayerTest, CountersAndOctetStringsAnswerAndACounterWriteClearsIt) {
  Plant(1, 2);
  ptrVtlBatStringObjects[0].usVtlBatStringDischargeEvents = 4;
  const uint32_t counters = ptrIndexSpecGroup20->uiStringStartingIndex[33];
  auto read = Ask({0x01, 0x14, 0x06, 0x00, static_cast<uint8_t>(counters), static_cast<uint8_t>(counters)}, 1);
  ASSERT_EQ(read[0].objects.size(), 1u);
  EXPECT_EQ(read[0].objects[0].value, 4);
  const uint16_t before = ReadUpdateCounter(ptrVtlBatStringObjects[0].usVtlBatStringUpdateRequired);
  // The value written is 9, and the counter still goes to 0: a write to a counter only clears it.
  Ask({0x02, 0x14, 0x01, 0x00, static_cast<uint8_t>(counters), static_cast<uint8_t>(counters), 0x01, 9, 0, 0, 0}, 2);
  EXPECT_EQ(ptrVtlBatStringObjects[0].usVtlBatStringDischargeEvents, 0);
  EXPECT_GT(ReadUpdateCounter(ptrVtlBatStringObjects[0].usVtlBatStringUpdateRequired), before);
  // Of the discharge seconds only the total is cleared, whatever is written;
  // the present discharge's count is not writable.
  ptrVtlBatStringObjects[0].uiVtlBatStringDischargeSeconds = 77;
  ptrVtlBatStringObjects[0].uiVtlBatStringDischargeSecondsTotal = 5000;
  // One request covers both the present discharge's seconds and the total, so the point that must
  // not change is written along with the one that is cleared.
  Ask({0x02, 0x14, 0x01, 0x00, static_cast<uint8_t>(counters + 1), static_cast<uint8_t>(counters + 2), 0x01, 9, 0, 0, 0,
       0x01, 9, 0, 0, 0},
      2);
  EXPECT_EQ(ptrVtlBatStringObjects[0].uiVtlBatStringDischargeSeconds, 77u);
  EXPECT_EQ(ptrVtlBatStringObjects[0].uiVtlBatStringDischargeSecondsTotal, 0u);
  // With its size before it (qualifier 0x5B) a text goes out at its length.
  auto text = Ask({0x01, 0x6E, 0x00, 0x5B, 0x01}, 3);
  ASSERT_EQ(text[0].objects.size(), 1u);
  EXPECT_EQ(text[0].objects[0].text, "Plant A");
  auto site = Ask({0x01, 0x6E, 0x00, 0x00, 0x00, 0x05}, 4);
  ASSERT_EQ(site[0].objects.size(), 6u);
  // Read by range, the text is filled with spaces to its full 32 octets: 7 characters and 25
  // spaces.
  EXPECT_EQ(site[0].objects[0].text, "Plant A" + std::string(25, ' '));
  EXPECT_EQ(site[0].objects[5].text.substr(2, 1), ":");  // up time, days first
}

// The up time as days, hours, minutes and seconds of two characters each
// (below 100 days), then spaces to 32 octets; read also from a time
// namespace whose boot was 3 days and 5 hours earlier.
TEST_F(ApplicationLayerTest, TheUpTimeTextSplitsTheSecondsSinceBoot) {
  Plant(1, 2);
  // Holds plain data only, so a child process can send it through a pipe as raw bytes.
  struct Reading {
    // The boot clock just before and just after the request; the time in the text must lie between
    // the two, however long the request took.
    long before, after;
    char text[33];
  };
  auto measure = [&] {
    auto bootSeconds = [] {
      timespec t{};
      clock_gettime(CLOCK_BOOTTIME, &t);
      return static_cast<long>(t.tv_sec);
    };
    Reading r{};
    r.before = bootSeconds();
    auto site = Ask({0x01, 0x6E, 0x00, 0x00, 0x05, 0x05}, 1);
    r.after = bootSeconds();
    // Without a proper answer the text stays empty, which the size check below reports.
    if (site.size() == 1 && site[0].objects.size() == 1)
      std::snprintf(r.text, sizeof r.text, "%s", site[0].objects[0].text.c_str());
    return r;
  };
  // The second offset is 259200 + 18000 = 277200 seconds, so days and hours are tested even on a
  // machine that was started a short while ago.
  for (long offset : {0L, 3 * 86400L + 5 * 3600L}) {
    SCOPED_TRACE(offset);
    Reading r{};
    if (offset == 0) {
      r = measure();
    } else {
      int channel[2];
      ASSERT_EQ(pipe(channel), 0);
      const pid_t child = fork();
      if (child == 0) {
        // Only the children of a process that made the namespace live in it.
        if (unshare(CLONE_NEWTIME) == 0) {
          // The offset must be written before the first process enters the new namespace, because
          // the kernel refuses it afterwards.
          FILE* offsets = std::fopen("/proc/self/timens_offsets", "w");
          if (offsets != nullptr) {
            std::fprintf(offsets, "boottime %ld 0\n", offset);
            std::fclose(offsets);
          }
          const pid_t inside = fork();
          if (inside == 0) {
            const Reading got = measure();
            // _exit leaves at once, so the copied process neither goes on with the test run nor
            // flushes output buffers it shares with the parent.
            _exit(write(channel[1], &got, sizeof got) == static_cast<ssize_t>(sizeof got) ? 0 : 1);
          }
          int status = 0;
          waitpid(inside, &status, 0);
        }
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      // The parent closes its own writing end, otherwise the read below would wait forever when no
      // child sent a reading.
      close(channel[1]);
      const ssize_t got = read(channel[0], &r, sizeof r);
      close(channel[0]);
      // A short or empty read means that the namespace could not be made, which is a matter of the
      // machine and not a failure.
      if (got != static_cast<ssize_t>(sizeof r)) GTEST_SKIP() << "no time namespace here";
      // Makes sure that the offset was in force, since the test would otherwise repeat the first
      // round unnoticed.
      ASSERT_GE(r.before, offset);
    }
    const std::string text = r.text;
    ASSERT_EQ(text.size(), 32u);
    // Four numbers of two characters and three colons take 11 places; the other 21 are spaces.
    EXPECT_EQ(text.substr(11), std::string(21, ' '));
    unsigned days = 0, hours = 0, minutes = 0, seconds = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%2u:%2u:%2u:%2u", &days, &hours, &minutes, &seconds), 4) << text;
    EXPECT_LT(hours, 24u) << text;
    EXPECT_LT(minutes, 60u) << text;
    EXPECT_LT(seconds, 60u) << text;
    // Turns the text back into seconds: 3 days and 5 hours give 277200, the same unit as the boot
    // clock.
    const long total = days * 86400L + hours * 3600L + minutes * 60L + seconds;
    EXPECT_GE(total, r.before) << text;
    EXPECT_LE(total, r.after) << text;
  }
}

// Counters go into a class 0 poll only for a master that asks for them,
// between the binary and the analog inputs.
TEST_F(ApplicationLayerTest, AClassZeroPollCarriesCountersOnlyWhenTheMasterAsks) {
  Plant(1, 2);
  uint8_t sequence = 0;
  for (uint16_t option : {0, 1}) {
    SCOPED_TRACE(option);
    ptrDNP3MasterRecords[0].usGroup60IncludesGroup20 = option;
    std::vector<int> groups;
    for (const Fragment& f : Ask(kIntegrityPoll, sequence++))
      for (const DnpObject& o : f.objects)
        if (groups.empty() || groups.back() != o.group) groups.push_back(o.group);
    EXPECT_EQ(groups, option == 1 ? (std::vector<int>{1, 20, 30}) : (std::vector<int>{1, 30}));
  }
}

TEST_F(ApplicationLayerTest, DeviceAttributesAnswerAndOnlyTheFragmentSizeIsWritable) {
  auto size = Ask({0x01, 0x00, 0xF0, 0x00, 0x00, 0x00}, 1);
  ASSERT_EQ(size[0].objects.size(), 1u);
  EXPECT_EQ(size[0].objects[0].value, 2);
  // The size 2048 as two octets, low one first. The length is given because the text begins with a
  // zero character, which would otherwise end it.
  EXPECT_EQ(size[0].objects[0].text, std::string("\x00\x08", 2));
  auto all = Ask({0x01, 0x00, 0xFE, 0x06}, 2);
  std::vector<int> variations;
  for (const DnpObject& o : all[0].objects) variations.push_back(o.variation);
  EXPECT_EQ(variations, (std::vector<int>{240, 242, 243, 245, 246, 248, 250, 252}));
  auto list = Ask({0x01, 0x00, 0xFF, 0x06}, 3);
  ASSERT_EQ(list[0].objects.size(), 1u);
  // Two octets for each of the eight attributes listed above.
  EXPECT_EQ(list[0].objects[0].text.size(), 16u);
  Ask({0x02, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x04}, 4);
  // The value sent as 0x00, 0x04 is 0x0400, or 1024.
  EXPECT_EQ(ptrDNP3MasterRecords[0].uiMaxAppTxFragmentSize, 1024u);
  EXPECT_NE(ReadUpdateCounter(ptrDNP3MasterRecords[0].usDnp3UpdateRequired), 0);
  // 0xC8, 0x00 is 200, a size that is refused, and the 1024 set before stays.
  auto refused = Ask({0x02, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x02, 0x02, 0xC8, 0x00}, 5);
  EXPECT_EQ(refused[0].iin2() & kIIN2ObjectUnknown, kIIN2ObjectUnknown);
  EXPECT_EQ(ptrDNP3MasterRecords[0].uiMaxAppTxFragmentSize, 1024u);
}

TEST_F(ApplicationLayerTest, EveryResponseDecodesInTsharkWithoutAWarning) {
  if (!TsharkAvailable()) GTEST_SKIP() << "tshark and text2pcap are needed";
  Plant(1, 3);
  QueueVoltageEvents(3);
  // Small enough to spread the integrity poll over several fragments, so those are decoded too.
  ptrDNP3MasterRecords[0].uiMaxAppTxFragmentSize = 300;
  QueueConfirms(1, 10);
  Ask(kIntegrityPoll, 0);
  Confirm(0);
  Ask({0x01, 0x01, 0x01, 0x00, 0x00, 0x0F}, 1);
  Ask({0x01, 0x14, 0x01, 0x06, 0x6E, 0x00, 0x06}, 2);
  Ask({0x01, 0x00, 0xFE, 0x06, 0x32, 0x01, 0x07, 0x01}, 3);
  Ask({0x17}, 4);
  // The capture holds the exchanges of the whole test, so one run of tshark judges all of them.
  auto decoded = DecodeWithTshark(capture_, "-e dnp3.al.func -e dnp3.al.obj");
  EXPECT_EQ(decoded.expert, "");
  // Makes sure that tshark really decoded the exchanges: an empty capture would give no warning
  // either.
  EXPECT_GT(decoded.lines.size(), 10u);
}

}  // namespace

/*
 * Checks the System V shared memory segments behind the store: their keys and sizes, their life
 * from creation through detach to removal, and the offset-plus-key references that stand in for
 * pointers. What must hold between processes is tested with a forked child, which drops the
 * attachments it inherited, attaches again by key and reports through its exit status. Fixture
 * tests use the store's global pointers at once, while the last plain test creates and removes the
 * segments itself. DetachAllSharedMemory(0) leaves the segments in the kernel and
 * DetachAllSharedMemory(1) removes them as well, so both child bodies pass 0.
 */
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>

#include "SharedSegments.h"
#include "StoreFixture.h"

namespace {

// Runs `body` in a child process and answers its exit status (0 = passed).
int InChild(const std::function<int()>& body) {
  // Empties the stdio buffer before fork copies it, so text still pending in the parent cannot be
  // printed a second time if the child flushes.
  fflush(stdout);
  pid_t pid = fork();
  // The child ends here with the body's result. If it returned, it would carry on through the
  // remaining tests as a second runner; _exit also skips the exit handlers copied from the parent.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status, so 100 stands for that, clear of the codes 1 to
  // 4 that the bodies return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

using SharedMemoryTest = StoreTest;

TEST_F(SharedMemoryTest, EverySegmentExistsWithItsKeySizeAndMode) {
  size_t count = 0;
  const SharedSegment* table = SharedSegmentTable(&count);
  ASSERT_EQ(count, 97u);
  EXPECT_EQ(ActiveSegments, 97);
  for (size_t i = 0; i < count; ++i) {
    // With size 0 and no IPC_CREAT this is a pure lookup: it answers an existing id or -1 and
    // creates nothing.
    int id = shmget(table[i].key, 0, 0);
    ASSERT_NE(id, -1) << "key " << table[i].key;
    shmid_ds info{};
    ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_segsz, table[i].bytes) << "key " << table[i].key;
    // The mask keeps the nine permission bits and drops the status flags held in the same field.
    EXPECT_EQ(info.shm_perm.mode & 0777, 0660u) << "key " << table[i].key;
    EXPECT_NE(table[i].get(), nullptr);
  }
  // New segments are all zero, so a value such as the 2 indexes below shows that creation also
  // fills in the index table headers.
  EXPECT_EQ(ptrAnalogPropertyTable->intColumnFlag, kIndexColumnFlag);
  EXPECT_EQ(ptrAnalogPropertyTable->usMaximumNumberOfRows, kAnalogPropertyRows);
  EXPECT_EQ(ptrAnalogPropertyTable->itRowIndexType, IndexType::oidIndex);
  EXPECT_EQ(ptrVtlBatBatteryIndex->ucNumberOfIndexes, 2);
}

// Every program opens the store by these keys and sizes, in this order: one
// mistyped key or size and two programs no longer share a record.
TEST(SegmentTable, KeysAndSizesAreTheContractBetweenPrograms) {
  struct Row { key_t key; uint32_t bytes; };
  static constexpr Row kContract[] = {
      {9999, 1692}, {8888, 468}, {7777, 2188}, {113, 86532}, {111, 172932}, {112, 10932},
      {5591123, 16412}, {947111, 4452}, {947133, 4452}, {47111, 19520}, {121, 4000},
      {1211111, 9280}, {1211113, 9280}, {11141, 312}, {111812, 84}, {111815, 232},
      {1114180, 232}, {911143, 2508}, {11143, 8008}, {111316, 1848}, {111317, 1848},
      {1113110, 1848}, {1113111, 1848}, {11131613, 1848}, {11131612, 5104}, {11131614, 5104},
      {1113199, 5104}, {911144, 95172}, {11144, 211200}, {111448, 73920}, {111447, 73920},
      {1114413, 73920}, {1114415, 204160}, {11149, 661760}, {911146, 3588}, {11146, 12288},
      {1114616, 2688}, {1114617, 2688}, {11146110, 2688}, {11146111, 2688}, {11146113, 2688},
      {11146112, 7424}, {11146114, 7424}, {11146137, 7424}, {11146140, 7424}, {911147, 95172},
      {911151, 3372}, {11151, 3000}, {1234, 2520}, {111513, 2520}, {111514, 2520},
      {911152, 5316}, {11152, 12096}, {111529, 4032}, {111524, 11136}, {911153, 3588},
      {11153, 8064}, {911155, 780}, {11155, 600}, {111551, 1392}, {911154, 780}, {11154, 600},
      {111547, 1392}, {111542, 504}, {111541, 504}, {111543, 504}, {9111517, 3588},
      {111517, 7168}, {1516117, 7424}, {1321, 100}, {13211, 232}, {913213, 780},
      {113213, 1032}, {1321314, 504}, {1321315, 1392}, {1321319, 1392}, {13213113, 1392},
      {13213117, 1392}, {913214, 5316}, {13214, 4800}, {1321416, 4032}, {1321418, 4032},
      {1321417, 11136}, {99000999, 408}, {99000099, 1120}, {93010039, 7224}, {93020039, 7224},
      {93030039, 7224}, {94000049, 4804}, {30000001, 592}, {30000020, 592}, {30000030, 592},
      {30000110, 592}, {9111491, 1860}, {111491, 3200}, {1114916, 1344}, {99900999, 444}};
  // Sized for the largest plant: both property tables hold more rows, and the
  // remote units take 32 rows, one per unit index.
  static constexpr Row kResized[] = {
      {113, 172932}, {111, 432132}, {911151, 3588}, {11151, 3200},
      {1234, 2688}, {111513, 2688}, {111514, 2688}};

  size_t count = 0;
  const SharedSegment* table = SharedSegmentTable(&count);
  // The loop uses the same i for both tables, and a longer program table would read past the end
  // of kContract, so a wrong count has to stop the test.
  ASSERT_EQ(count, std::size(kContract));
  for (size_t i = 0; i < count; ++i) {
    // The listed size counts unless the key is also in kResized: key 113 is listed with 86532
    // bytes but must have 172932, while key 112 keeps its 10932.
    uint32_t bytes = kContract[i].bytes;
    for (const Row& resized : kResized)
      if (resized.key == kContract[i].key) bytes = resized.bytes;
    EXPECT_EQ(table[i].key, kContract[i].key) << "segment " << i + 1;
    EXPECT_EQ(table[i].bytes, bytes) << "key " << kContract[i].key;
  }
}

TEST_F(SharedMemoryTest, ASecondProgramKeepsContentsAndUnlocksIndexTables) {
  ptrVtlBatStringObjects[3].usVtlBatStringJars = 24;
  ptrVtlBatStringIndex->intNumberOfRows = 5;
  ptrVtlBatStringIndex->eIndexLock = IndexLock::locked;
  int status = InChild([] {
    // The child drops the attachments it got from fork, so that CreateAllSharedMemory has to find
    // the segments by key, as an unrelated program would.
    DetachAllSharedMemory(0);
    CreateAllSharedMemory();
    if (ptrVtlBatStringObjects[3].usVtlBatStringJars != 24) return 1;
    if (ptrVtlBatStringIndex->intNumberOfRows != 5) return 2;
    // The record and the row count come through the second attach unchanged, whereas the lock set
    // by the parent is back to accessOk.
    if (ptrVtlBatStringIndex->eIndexLock != IndexLock::accessOk) return 3;
    ptrVtlBatStringObjects[4].usVtlBatStringJars = 12;
    DetachAllSharedMemory(0);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ptrVtlBatStringObjects[4].usVtlBatStringJars, 12);
}

TEST_F(SharedMemoryTest, DestroyLeavesNoKeyAndTheNextStartIsFresh) {
  ptrVtlBatStringObjects[0].usVtlBatStringJars = 7;
  ptrCommonNonvolatileMemory->initialized = 0xAAA00AAA;
  size_t count = 0;
  const SharedSegment* table = SharedSegmentTable(&count);

  // Detaching with 0 drops only this process's mappings: the keys can still be looked up, and the
  // 7 is there again after the next create.
  DetachAllSharedMemory(0);
  for (size_t i = 0; i < count; ++i) EXPECT_NE(shmget(table[i].key, 0, 0), -1);
  EXPECT_EQ(ActiveSegments, 0);

  CreateAllSharedMemory();
  EXPECT_EQ(ptrVtlBatStringObjects[0].usVtlBatStringJars, 7);
  DetachAllSharedMemory(1);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(shmget(table[i].key, 0, 0), -1) << table[i].key;

  CreateAllSharedMemory();
  EXPECT_EQ(ptrVtlBatStringObjects[0].usVtlBatStringJars, 0);
  EXPECT_EQ(ptrCommonNonvolatileMemory->initialized, 0u);
  EXPECT_EQ(ptrVtlBatStringIndex->intNumberOfRows, 0);
  EXPECT_EQ(ptrVtlBatStringIndex->intColumnFlag, kIndexColumnFlag);
}

TEST_F(SharedMemoryTest, UnresolvableReferencesReadZeroEvenAfterAWrite) {
  struct Case { int offset; refKey key; };
  const Case cases[] = {{0, refKey::refString}, {4, refKey::rk_tarvix}, {8, refKey::rk_none},
                        {12, refKey::rk_remMbi}};
  for (const Case& c : cases) {
    // Each pass fills the cell it got with 0xFF. If the next call handed out the same cell without
    // clearing it, the next case would read 0xFFFFFFFF.
    char* cell = GetSharedMemoryPointer(c.offset, c.key);
    ASSERT_NE(cell, nullptr);
    uint32_t value;
    memcpy(&value, cell, sizeof value);
    EXPECT_EQ(value, 0u) << static_cast<int>(c.key);
    memset(cell, 0xFF, 4);  // a careless caller writes through it
  }
  // Starts at 1 so that the expected 0 can only come from the copy made in the thread.
  uint32_t value = 1;
  std::thread other([&] { memcpy(&value, GetSharedMemoryPointer(0, refKey::refJar), 4); });
  other.join();
  EXPECT_EQ(value, 0u);
}

TEST_F(SharedMemoryTest, ReferencesResolveInAnotherProcessAtAnotherAddress) {
  // A reference is the distance from the start of the segment its key names. For this text it
  // equals offsetof, so it holds wherever the segment is mapped.
  const int textOffset = GetSharedMemoryOffset(ptrCommonConstantMemory->electrolyteSensorText4,
                                               refKey::rK_comConst);
  EXPECT_EQ(textOffset, static_cast<int>(offsetof(CommonConstantMemory, electrolyteSensorText4)));
  const int jarOffset = GetSharedMemoryOffset(
      reinterpret_cast<char*>(&ptrVtlBatBatteryObjects[41].usVtlBatJarVoltage), refKey::refJar);
  ptrVtlBatBatteryObjects[41].usVtlBatJarVoltage = 2231;
  const void* before = ptrCommonConstantMemory;
  int status = InChild([&] {
    // The detach has to come first: MAP_FIXED_NOREPLACE fails on a range that is still mapped, and
    // the child would leave with 4.
    DetachAllSharedMemory(0);
    // Occupy the old address so the segment comes back elsewhere.
    if (mmap(const_cast<void*>(before), 4096, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) == MAP_FAILED)
      return 4;
    CreateAllSharedMemory();
    // At the old address a raw pointer would work too and the test would prove nothing, so that
    // counts as a failure.
    if (static_cast<const void*>(ptrCommonConstantMemory) == before) return 1;
    if (strcmp(GetSharedMemoryPointer(textOffset, refKey::rK_comConst), "Electrolyte Level Warning") != 0)
      return 2;
    uint16_t voltage;
    memcpy(&voltage, GetSharedMemoryPointer(jarOffset, refKey::refJar), sizeof voltage);
    if (voltage != 2231) return 3;
    DetachAllSharedMemory(0);
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(SharedMemoryTest, ConstantTextsAreWrittenOnce) {
  EXPECT_STREQ(ptrCommonConstantMemory->electrolyteSensorText5, "Electrolyte Sensor Com");
  EXPECT_STREQ(ptrCommonConstantMemory->electrolyteSensorText3, "Electrolyte Level Low");
  EXPECT_STREQ(ptrCommonConstantMemory->electrolyteSensorText1, "Electrolyte Sensor Connection");
  EXPECT_EQ(InitSharedConstantMemory(), 0);
}

TEST(SharedMemoryDetach, NullOrFailedAddressesAreRefusedWithoutASystemCall) {
  EXPECT_EQ(DetachExistingSharedMemory(nullptr), -1);
  // shmat answers -1 cast to a pointer on failure, so the result of a failed attach may be passed
  // on to the detach, which answers -1.
  EXPECT_EQ(DetachExistingSharedMemory(reinterpret_cast<void*>(-1)), -1);
  EXPECT_EQ(AttachExistingSharedMemory(424242), reinterpret_cast<void*>(-1));
}

TEST(SharedMemoryDetach, AttachExistingReachesAPropertyArrayByKey) {
  CreateAllSharedMemory();
  ptrVtlBatStringVoltageAP[2].usInitialized = 0xAAAA;
  // Key 111316 is the string voltage array. Record 2, written through the global pointer, must be
  // readable through this separately obtained base.
  char* base = static_cast<char*>(AttachExistingSharedMemory(111316));
  ASSERT_NE(base, reinterpret_cast<char*>(-1));
  EXPECT_EQ(reinterpret_cast<AnalogProperties*>(base)[2].usInitialized, 0xAAAA);
  EXPECT_EQ(DetachExistingSharedMemory(base), 0);
  DetachAllSharedMemory(1);
}

}  // namespace

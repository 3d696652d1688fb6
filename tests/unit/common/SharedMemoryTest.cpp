#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>

#include "SharedSegments.h"
#include "StoreFixture.h"

namespace {

// Runs `body` in a child process and answers its exit status (0 = passed).
int InChild(const std::function<int()>& body) {
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

using SharedMemoryTest = StoreTest;

TEST_F(SharedMemoryTest, EverySegmentExistsWithItsKeySizeAndMode) {
  size_t count = 0;
  const SharedSegment* table = SharedSegmentTable(&count);
  ASSERT_EQ(count, 97u);
  EXPECT_EQ(ActiveSegments, 97);
  for (size_t i = 0; i < count; ++i) {
    int id = shmget(table[i].key, 0, 0);
    ASSERT_NE(id, -1) << "key " << table[i].key;
    shmid_ds info{};
    ASSERT_EQ(shmctl(id, IPC_STAT, &info), 0);
    EXPECT_EQ(info.shm_segsz, table[i].bytes) << "key " << table[i].key;
    EXPECT_EQ(info.shm_perm.mode & 0777, 0660u) << "key " << table[i].key;
    EXPECT_NE(table[i].get(), nullptr);
  }
  EXPECT_EQ(ptrAnalogPropertyTable->intColumnFlag, kIndexColumnFlag);
  EXPECT_EQ(ptrAnalogPropertyTable->usMaximumNumberOfRows, kAnalogPropertyRows);
  EXPECT_EQ(ptrAnalogPropertyTable->itRowIndexType, IndexType::oidIndex);
  EXPECT_EQ(ptrVtlBatBatteryIndex->ucNumberOfIndexes, 2);
}

TEST_F(SharedMemoryTest, ASecondProgramKeepsContentsAndUnlocksIndexTables) {
  ptrVtlBatStringObjects[3].usVtlBatStringJars = 24;
  ptrVtlBatStringIndex->intNumberOfRows = 5;
  ptrVtlBatStringIndex->eIndexLock = IndexLock::locked;
  int status = InChild([] {
    DetachAllSharedMemory(0);
    CreateAllSharedMemory();
    if (ptrVtlBatStringObjects[3].usVtlBatStringJars != 24) return 1;
    if (ptrVtlBatStringIndex->intNumberOfRows != 5) return 2;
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
    char* cell = GetSharedMemoryPointer(c.offset, c.key);
    ASSERT_NE(cell, nullptr);
    uint32_t value;
    memcpy(&value, cell, sizeof value);
    EXPECT_EQ(value, 0u) << static_cast<int>(c.key);
    memset(cell, 0xFF, 4);  // a careless caller writes through it
  }
  uint32_t value = 1;
  std::thread other([&] { memcpy(&value, GetSharedMemoryPointer(0, refKey::refJar), 4); });
  other.join();
  EXPECT_EQ(value, 0u);
}

TEST_F(SharedMemoryTest, ReferencesResolveInAnotherProcessAtAnotherAddress) {
  const int textOffset = GetSharedMemoryOffset(ptrCommonConstantMemory->electrolyteSensorText4,
                                               refKey::rK_comConst);
  EXPECT_EQ(textOffset, static_cast<int>(offsetof(CommonConstantMemory, electrolyteSensorText4)));
  const int jarOffset = GetSharedMemoryOffset(
      reinterpret_cast<char*>(&ptrVtlBatBatteryObjects[41].usVtlBatJarVoltage), refKey::refJar);
  ptrVtlBatBatteryObjects[41].usVtlBatJarVoltage = 2231;
  const void* before = ptrCommonConstantMemory;
  int status = InChild([&] {
    DetachAllSharedMemory(0);
    // Occupy the old address so the segment comes back elsewhere.
    if (mmap(const_cast<void*>(before), 4096, PROT_NONE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0) == MAP_FAILED)
      return 4;
    CreateAllSharedMemory();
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
  EXPECT_EQ(DetachExistingSharedMemory(reinterpret_cast<void*>(-1)), -1);
  EXPECT_EQ(AttachExistingSharedMemory(424242), reinterpret_cast<void*>(-1));
}

TEST(SharedMemoryDetach, AttachExistingReachesAPropertyArrayByKey) {
  CreateAllSharedMemory();
  ptrVtlBatStringVoltageAP[2].usInitialized = 0xAAAA;
  char* base = static_cast<char*>(AttachExistingSharedMemory(111316));
  ASSERT_NE(base, reinterpret_cast<char*>(-1));
  EXPECT_EQ(reinterpret_cast<AnalogProperties*>(base)[2].usInitialized, 0xAAAA);
  EXPECT_EQ(DetachExistingSharedMemory(base), 0);
  DetachAllSharedMemory(1);
}

}  // namespace

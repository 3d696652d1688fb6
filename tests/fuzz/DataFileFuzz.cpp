// Fuzz target: arbitrary bytes read as a data file by the object readers,
// against a private store in process memory; aborts when a reader wrote
// outside the stored part of the record it restored.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "BankFiles.h"
#include "BatteryObjects.h"
#include "DataFileObjects.h"
#include "ModuleFileFuzz.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"
#include "PrivateStore.h"

namespace {

// Watches a record and its neighbours in their array: a reader may change
// only the record's restored bytes and its update counter.
class Guard {
 public:
  Guard(void* record, const RecordKind& kind) : kind_(kind) {
    record_ = static_cast<uint8_t*>(record);
    begin_ = record_ - kind.recordSize;
    copy_.assign(begin_, begin_ + 3 * kind.recordSize);
  }
  void Check() const {
    const size_t size = kind_.recordSize;
    bool same = Same(0, size) && Same(2 * size, 3 * size) && Same(size, size + kind_.copyFrom) &&
                Same(size + kind_.storedLength, 2 * size);
    if (!same) {
      fprintf(stderr, "a reader wrote outside the stored part of its record\n");
      abort();
    }
  }

 private:
  // Bytes [from, to) of the window are as they were; the counter may change.
  bool Same(size_t from, size_t to) const {
    if (kind_.counterOffset != kNoField) {
      size_t counter = kind_.recordSize + kind_.counterOffset;
      if (from <= counter && counter < to) return Same(from, counter) && Same(counter + 2, to);
    }
    return from >= to || memcmp(begin_ + from, copy_.data() + from, to - from) == 0;
  }

  const RecordKind& kind_;
  uint8_t* record_;
  uint8_t* begin_;
  std::vector<uint8_t> copy_;
};

constexpr int kRow = 1;  // a record with neighbours on both sides

template <typename Read>
int Watched(RecordKindId id, void* record, Read read) {
  Guard guard(record, GetRecordKind(id));
  int result = read();
  guard.Check();
  return result;
}

int ReadOne(DataFileCursor* file, int which, const DataFileHeader& header) {
  switch (which) {
    case 0: {  // the nonvolatile record is one of a kind: watch it alone
      std::vector<uint8_t> before(sizeof(CommonNonvolatileMemory));
      memcpy(before.data(), ptrCommonNonvolatileMemory, before.size());
      int result = ReadNonvolatileData(file);
      if (result != 0 && memcmp(before.data(), ptrCommonNonvolatileMemory, before.size()) != 0) abort();
      return result;
    }
    case 1: return ReadSiteData(file);
    case 2: {
      Guard status(&ptrVtlEntityStatusTableObjects[kRow], GetRecordKind(RecordKindId::entityStatus));
      int result = Watched(RecordKindId::entityData, &ptrEntityPhyObjects[kRow],
                           [&] { return ReadEntityData(file, 111, kRow); });
      status.Check();
      return result;
    }
    case 3:
      return Watched(RecordKindId::string, &ptrVtlBatStringObjects[kRow], [&] { return ReadStringData(file, 2, kRow); });
    case 4:
      return Watched(RecordKindId::virtualString, &ptrVtlBatVirtualStringObjects[kRow],
                     [&] { return ReadVirtualStringData(file, 66, kRow); });
    case 5:
      return Watched(RecordKindId::jar, &ptrVtlBatBatteryObjects[kRow], [&] { return ReadJarData(file, 2, kRow, 1); });
    case 6:
      return Watched(RecordKindId::jarBirthCertificate, &ptrVtlBatJarBirthCertificateObjects[kRow],
                     [&] { return ReadJarBirthCertificate(file, 2, kRow, 1); });
    case 7:
      return Watched(RecordKindId::analogProperty, &ptrVtlBatStringVoltageAP[kRow],
                     [&] { return ReadAnalogProperty(file, &stringAnalogList.entry[0], kRow); });
    case 8:
      return Watched(RecordKindId::discreteProperty, &ptrVtlBatStringDischargeStatusDP[kRow],
                     [&] { return ReadDiscreteProperty(file, &stringDiscreteList.entry[0], kRow); });
    default: {
      int result = ReadAnalogPropertyObjects(file, &header.segmentTwo, &stringAnalogList, kRow);
      if (ReadDiscretePropertyObjects(file, &header.segmentTwo, &stringDiscreteList, kRow) != 0) result = -1;
      return result;
    }
  }
}

// The bank record as the guard sees it: 100 stored bytes, the counter behind them.
RecordKind BankRecordKind() {
  RecordKind kind{};
  kind.type = FileObjectType::fot_bank;
  kind.storedLength = kVtlBatBankStoredBytes;
  kind.recordSize = sizeof(VtlBatBankDefinations);
  kind.counterOffset = offsetof(VtlBatBankDefinations, usVtlBatBankUpdateRequired);
  return kind;
}
const RecordKind kBankRecord = BankRecordKind();
constexpr int kBank = 3;  // created between banks 1 and 2, so in row kRow

// The whole bank file reader over the same bytes.
void ReadBank(const uint8_t* data, size_t size) {
  Guard bank(&ptrVtlBatBankObjects[kRow], kBankRecord);
  Guard property(&ptrVtlBatBankRemainingRuntimeAP[kRow], GetRecordKind(RecordKindId::analogProperty));
  RestoreBankFile(std::span<const uint8_t>(data, size), kBank, kRow, "bank3.d");
  bank.Check();
  property.Check();
}

}  // namespace

int FuzzDataFile(const uint8_t* data, size_t size);

// Reads `size` bytes as a data file. Always answers 0.
int FuzzDataFile(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    CreatePrivateStore();
    ClearPrivateStore();
    InitDataFileAccess(1);
    // The readers report every fault of a broken file on the console.
    if (getenv("GN5_FUZZ_VERBOSE") == nullptr && freopen("/dev/null", "w", stdout) == nullptr) abort();
    InitBankDatabase();
    for (uint16_t bank : {1, kBank, 2}) CreateBank(bank);
    if (CreateBank(kBank) != kRow) abort();
    ready = true;
  }
  if (size < 1) return 0;
  // The first byte chooses the order of the readers; the rest is the file.
  const uint8_t selector = data[0];
  DataFileCursor file(std::span<const uint8_t>(data + 1, size - 1));
  DataFileHeader header{};
  if (selector & 0x80) {
    file.ReadHeader(&header, 0x3F);  // the readers go on whatever it says
  }
  for (int step = 0; step < 64 && file.Remaining() > 0; ++step) {
    size_t before = file.Remaining();
    ReadOne(&file, (selector + step) % 10, header);
    if (file.Remaining() == before && step > 10) break;
  }
  ReadBank(data + 1, size - 1);
  // The same bytes as a whole remote-module or group file, the selector naming which.
  FuzzModuleFile(selector, data + 1, size - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FuzzDataFile(data, size); }

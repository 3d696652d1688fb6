// Ordering of a full analog property table (1600 OID-keyed rows) and filling
// one row by row, each against the selection sort the ordering began as.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "IndexTable.h"

namespace {

constexpr uint16_t kAnalogRows = 1600;

// Physical rows scan the whole table for every active row; the smallest key
// among the unplaced rows takes the next place, later rows winning ties.
void LiteralSelectionSort(IndexColumn* column, const std::function<bool(const IndexRow&, const IndexRow&)>& less) {
  const uint16_t capacity = column->usMaximumNumberOfRows;
  column->eIndexLock = IndexLock::locked;
  for (size_t r = 0; r < capacity; ++r) IndexRowAt(column, r)->usLogicalPosition = kNoRow;
  uint16_t highest = 0;
  uint16_t next = 0;
  for (size_t r = 0; r < capacity; ++r) {
    if (IndexRowAt(column, r)->eRowStatus != RowStatus::active) continue;
    highest = static_cast<uint16_t>(r);
    IndexRow* chosen = nullptr;
    for (size_t c = 0; c < capacity; ++c) {
      IndexRow* candidate = IndexRowAt(column, c);
      if (candidate->eRowStatus != RowStatus::active || candidate->usLogicalPosition != kNoRow) continue;
      if (chosen == nullptr || !less(*chosen, *candidate)) chosen = candidate;
    }
    chosen->usLogicalPosition = next++;
  }
  column->usHighestActiveRow = highest;
  column->eIndexLock = IndexLock::accessOk;
}

bool HashLess(const IndexRow& a, const IndexRow& b) {
  return a.longHashHigh != b.longHashHigh ? a.longHashHigh < b.longHashHigh : a.longHashLow < b.longHashLow;
}

bool OidIndexLess(const IndexRow& a, const IndexRow& b) {
  if (a.oidIndex.usOIDLength != b.oidIndex.usOIDLength) return a.oidIndex.usOIDLength < b.oidIndex.usOIDLength;
  const int arcs = std::min<int>(a.oidIndex.usOIDLength, kMaxOidLength);
  return std::lexicographical_compare(a.oidIndex.usOIDValue, a.oidIndex.usOIDValue + arcs, b.oidIndex.usOIDValue,
                                      b.oidIndex.usOIDValue + arcs);
}

// OIDs shaped as the analog properties' are: a common prefix, a column, then
// string and jar numbers; in random physical order.
std::vector<OID> AnalogOids() {
  std::vector<OID> oids;
  for (uint16_t column = 4; oids.size() < kAnalogRows; ++column) {
    for (uint16_t string = 1; string <= 22 && oids.size() < kAnalogRows; ++string) {
      for (uint16_t jar = 1; jar <= 40 && oids.size() < kAnalogRows; ++jar) {
        OID oid{};
        const uint16_t arcs[] = {1, 3, 6, 1, 4, 1, 32473, 1, 1, 4, 1, column, string, jar};
        oid.usOIDLength = std::size(arcs);
        std::copy(std::begin(arcs), std::end(arcs), oid.usOIDValue);
        oids.push_back(oid);
      }
    }
  }
  std::shuffle(oids.begin(), oids.end(), std::mt19937(1600));
  return oids;
}

struct Table {
  explicit Table(uint16_t rows) : words(IndexColumnBytes(rows) / sizeof(uint64_t) + 1, 0) {
    InitIndexColumn(get(), 0, IndexType::oidIndex, static_cast<int16_t>(rows));
  }
  IndexColumn* get() { return reinterpret_cast<IndexColumn*>(words.data()); }
  std::vector<uint64_t> words;
};

void AddRow(IndexColumn* table, const OID& oid) {
  const uint16_t r = FindFirstAvailableRow(table);
  IndexRow* row = IndexRowAt(table, r);
  copyOIDfar(&row->oidIndex, &oid);
  row->eRowStatus = RowStatus::active;
  IndexRowCountRaise(table);
  OidHash(table, r);
}

Table FullAnalogTable() {
  Table table(kAnalogRows);
  for (const OID& oid : AnalogOids()) AddRow(table.get(), oid);
  return table;
}

void BM_SortFullAnalogTable(benchmark::State& state) {
  Table table = FullAnalogTable();
  for (auto _ : state) {
    SortUsingHash(table.get());
    benchmark::ClobberMemory();
  }
}

void BM_SortFullAnalogTable_LiteralHash(benchmark::State& state) {
  Table table = FullAnalogTable();
  for (auto _ : state) {
    LiteralSelectionSort(table.get(), HashLess);
    benchmark::ClobberMemory();
  }
}

void BM_SortFullAnalogTable_LiteralOidOrder(benchmark::State& state) {
  Table table = FullAnalogTable();
  for (auto _ : state) {
    LiteralSelectionSort(table.get(), OidIndexLess);
    benchmark::ClobberMemory();
  }
}

void BM_FillOidTable(benchmark::State& state) {
  const std::vector<OID> oids = AnalogOids();
  for (auto _ : state) {
    Table table(kAnalogRows);
    for (const OID& oid : oids) {
      AddRow(table.get(), oid);
      SortUsingHash(table.get());
    }
    benchmark::DoNotOptimize(table.words.data());
  }
}

void BM_FillOidTable_LiteralHash(benchmark::State& state) {
  const std::vector<OID> oids = AnalogOids();
  for (auto _ : state) {
    Table table(kAnalogRows);
    for (const OID& oid : oids) {
      AddRow(table.get(), oid);
      LiteralSelectionSort(table.get(), HashLess);
    }
    benchmark::DoNotOptimize(table.words.data());
  }
}

}  // namespace

BENCHMARK(BM_SortFullAnalogTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortFullAnalogTable_LiteralHash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortFullAnalogTable_LiteralOidOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillOidTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillOidTable_LiteralHash)->Unit(benchmark::kMillisecond)->Iterations(1);

// Ordering of a full analog property table (1600 OID-keyed rows) and filling
// one row by row, each against the selection sort the ordering began as.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "IndexTable.h"
#include "ReferenceSort.h"

namespace {

constexpr uint16_t kAnalogRows = 1600;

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

using Sort = void (*)(IndexColumn*);

void LiteralHash(IndexColumn* table) { LiteralSelectionSort(table, HashLess); }
void LiteralOidOrder(IndexColumn* table) { LiteralSelectionSort(table, OidIndexLess); }

// The full table ordered again and again.
void SortFullAnalogTable(benchmark::State& state, Sort sort) {
  Table table = FullAnalogTable();
  for (auto _ : state) {
    sort(table.get());
    benchmark::ClobberMemory();
  }
}

// A table filled row by row, ordered after every row.
void FillOidTable(benchmark::State& state, Sort sort) {
  const std::vector<OID> oids = AnalogOids();
  for (auto _ : state) {
    Table table(kAnalogRows);
    for (const OID& oid : oids) {
      AddRow(table.get(), oid);
      sort(table.get());
    }
    benchmark::DoNotOptimize(table.words.data());
  }
}

void BM_SortFullAnalogTable(benchmark::State& state) { SortFullAnalogTable(state, SortUsingHash); }
void BM_SortFullAnalogTable_LiteralHash(benchmark::State& state) { SortFullAnalogTable(state, LiteralHash); }
void BM_SortFullAnalogTable_LiteralOidOrder(benchmark::State& state) { SortFullAnalogTable(state, LiteralOidOrder); }
void BM_FillOidTable(benchmark::State& state) { FillOidTable(state, SortUsingHash); }
void BM_FillOidTable_LiteralHash(benchmark::State& state) { FillOidTable(state, LiteralHash); }

}  // namespace

BENCHMARK(BM_SortFullAnalogTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortFullAnalogTable_LiteralHash)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortFullAnalogTable_LiteralOidOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillOidTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillOidTable_LiteralHash)->Unit(benchmark::kMillisecond)->Iterations(1);

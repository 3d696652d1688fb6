// snmpbulkwalk of a full propertyTable through snmpd: zelsnmp against a
// reference sub-agent written with net-snmp's table helpers, serving a
// table of the same shape and size behind the same snmpd, on a synthetic
// full table and on the largest plant, each agent's processor time read
// from /proc around interleaved walks; and one alarm
// sweep over the full table (count its instructions with callgrind:
// valgrind --tool=callgrind --toggle-collect='CheckAllAlarms()' ...
// --benchmark_filter=FullSweep). Run in its own namespaces:
//   platform/in-namespaces build/default/bench/bench_SnmpPropertyWalk
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "AlarmSweep.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "SnmpEngine.h"
#include "LargestPlant.h"
#include "ProcessCpu.h"
#include "SnmpPeers.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = kAnalogPropertyRows;
const std::string kBinary = GN5_BINARY_DIR;

// The analog property table filled to capacity with properties of the
// string-voltage shape, all served from one record.
void FillPropertyTable() {
  const uint16_t slot = 0;
  ptrVtlBatStringIndex->intNumberOfRows = 0;
  AnalogPropertyInit(nullptr, ptrVtlBatStringVoltageAP, 111316, slot, 224, refKey::refString, 15, 400, 450, 580, 600,
                     10, "String Voltage");
  BulkChange bracket;
  for (int n = 0; n < kRows; ++n) {
    OID oid{};
    const uint16_t arcs[] = {1, 3, 6, 1, 4, 1, 32473, 1, 1, 1, 4, 99, 1, static_cast<uint16_t>(1 + n / 100),
                             static_cast<uint16_t>(1 + n % 100)};
    oid.usOIDLength = 15;
    std::copy(std::begin(arcs), std::end(arcs), oid.usOIDValue);
    AddPropertyEntry(ptrAnalogPropertyTable, &oid, 0, 0, 111316);
  }
}

// This process's store with the full table, made once.
void FillStoreOnce() {
  static const bool filled = [] {
    CreateAllSharedMemory();
    FillPropertyTable();
    return true;
  }();
  benchmark::DoNotOptimize(filled);
}

// What the store holds while the agents are walked.
enum class Plant { synthetic, largest };

// The largest plant's store, and the site's entity.
void BuildLargestStore() {
  uint16_t key[3] = {1, 0, 0};
  const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, key, RowStatus::active);
  if (row != kNoRow) InitEntityObject(row, 1, "VTL-GN5", 3);
  BuildLargestPlant();
  SortAllIndexTables();
}

size_t ActiveAnalogRows() {
  size_t rows = 0;
  for (uint16_t r = 0; r < ptrAnalogPropertyTable->usMaximumNumberOfRows; ++r)
    rows += IndexRowAt(ptrAnalogPropertyTable, r)->eRowStatus == RowStatus::active;
  return rows;
}

// snmpd, zelsnmp over the store, and the reference sub-agent serving a
// table of as many rows.
struct Agents {
  Plant plant;
  std::string root;
  size_t rows = 0;
  ChildProcess snmpd, zelsnmp, reference;
  bool ready = false;

  explicit Agents(Plant which) : plant(which) {
    if (getenv("GN5_IN_NAMESPACES") == nullptr) return;
    char folder[] = "/tmp/gn5bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    root = folder;
    setenv("GN5_ROOT", root.c_str(), 1);
    CreateAllSharedMemory();
    InitLogQueues("bench");
    if (plant == Plant::synthetic)
      FillPropertyTable();
    else
      BuildLargestStore();
    rows = ActiveAnalogRows();
    ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionDisabled;
    ptrCommonVolatileMemory->usQuorvelInitialized = kQuorvelInitialized;
    snmpd.Start(SnmpdCommand(root), root + "/snmpd.out");
    if (!Eventually([&] { return fs::exists(root + "/var/agentx/master"); }, 10)) return;
    zelsnmp.Start({kBinary + "/zelsnmp"}, root + "/zelsnmp.out", {"GN5_ROOT=" + root}, SIGINT);
    reference.Start({kBinary + "/bench/bench_ReferenceSubagent", root + "/var/agentx/master", std::to_string(rows)},
                    root + "/reference.out");
    if (!Eventually([&] { return ptrCommonVolatileMemory->snmpInitComplete == kTaskInitComplete; }, 10)) return;
    ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
    ready = Eventually([&] { return RunCommand(Manager("snmpget", "public", ".1.3.6.1.4.1.32473.1.2.1.1.2.0")).status == 0; }, 15) &&
            Eventually([&] { return RunCommand(Manager("snmpgetnext", "public", ".1.3.6.1.4.1.8072.9999.9999.1.1.1")).output.find("9999.1.1.1.1.1.") != std::string::npos; }, 15);
  }
  ~Agents() {
    zelsnmp.Stop();
    reference.Stop();
    snmpd.Stop();
    if (!root.empty()) {
      DetachAllSharedMemory(1);
      fs::remove_all(root);
    }
  }
};

std::unique_ptr<Agents> agents;

Agents* AgentsFor(Plant plant) {
  if (agents == nullptr || agents->plant != plant) {
    agents.reset();
    agents = std::make_unique<Agents>(plant);
  }
  return agents->ready ? agents.get() : nullptr;
}

constexpr const char* kZelsnmpTable = ".1.3.6.1.4.1.5591.1.1.1";
constexpr const char* kReferenceTable = ".1.3.6.1.4.1.8072.9999.9999.1.1.1";

// One snmpbulkwalk of a table; the lines it printed, 0 when it failed.
size_t WalkOnce(const char* table) {
  const CommandResult walk = RunCommand(Manager("snmpbulkwalk", "public", table));
  if (walk.status != 0) return 0;
  return static_cast<size_t>(std::count(walk.output.begin(), walk.output.end(), '\n'));
}

// Walks of both sub-agents' property tables, interleaved (the order swaps
// every iteration), each agent's processor time taken from /proc around its
// own walks: the figure that counts is zelsnmp's time over the reference's.
void PropertyWalkCpu(benchmark::State& state, Plant plant) {
  Agents* a = AgentsFor(plant);
  if (a == nullptr) {
    state.SkipWithError("needs platform/in-namespaces, snmpd and zelsnmp");
    return;
  }
  const size_t expected = a->rows * 8;
  double zelsnmpCpu = 0, referenceCpu = 0, snmpdForZelsnmp = 0, snmpdForReference = 0;
  int64_t walks = 0;
  for (auto _ : state) {
    const bool zelsnmpFirst = walks % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours = (turn == 0) == zelsnmpFirst;
      const pid_t agent = ours ? a->zelsnmp.Pid() : a->reference.Pid();
      const double agentBefore = CpuSeconds(agent);
      const double masterBefore = CpuSeconds(a->snmpd.Pid());
      const size_t lines = WalkOnce(ours ? kZelsnmpTable : kReferenceTable);
      const double agentTime = CpuSeconds(agent) - agentBefore;
      const double masterTime = CpuSeconds(a->snmpd.Pid()) - masterBefore;
      if (lines != expected) {
        state.SkipWithError(("walk answered " + std::to_string(lines) + " lines").c_str());
        return;
      }
      (ours ? zelsnmpCpu : referenceCpu) += agentTime;
      (ours ? snmpdForZelsnmp : snmpdForReference) += masterTime;
    }
    ++walks;
  }
  state.counters["rows"] = static_cast<double>(a->rows);
  state.counters["zelsnmp_ms"] = 1000 * zelsnmpCpu / static_cast<double>(walks);
  state.counters["reference_ms"] = 1000 * referenceCpu / static_cast<double>(walks);
  state.counters["ratio"] = referenceCpu > 0 ? zelsnmpCpu / referenceCpu : 0;
  state.counters["snmpd_ms_zel"] = 1000 * snmpdForZelsnmp / static_cast<double>(walks);
  state.counters["snmpd_ms_ref"] = 1000 * snmpdForReference / static_cast<double>(walks);
}

BENCHMARK_CAPTURE(PropertyWalkCpu, SyntheticTable, Plant::synthetic)
    ->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK_CAPTURE(PropertyWalkCpu, LargestPlant, Plant::largest)
    ->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The same column walked in this process, straight through the engine.
void EngineWalkOfOneColumn(benchmark::State& state) {
  if (getenv("GN5_IN_NAMESPACES") == nullptr) {
    state.SkipWithError("run through platform/in-namespaces");
    return;
  }
  agents.reset();
  FillStoreOnce();
  const uint16_t column[] = {1, 3, 6, 1, 4, 1, 5591, 1, 1, 1, 1, 4};
  snmp_context ctx{};
  int answers = 0;
  for (auto _ : state) {
    answers = 0;
    uint16_t at[kMaxObjid];
    uint16_t length = std::size(column);
    std::copy(std::begin(column), std::end(column), at);
    for (;;) {
      ClearContext(&ctx);
      std::copy(at, at + length, ctx.objid);
      ctx.objend = length;
      ctx.flags = kFlagGetNext;
      const ZELmibs_t* mib = FindZelMib(ctx.objid, ctx.objend);
      ctx.strseg = mib->len;
      if (snmp_walkMT(&ctx, mib->mib) != noError || ctx.objid[11] != 4) break;
      length = ctx.objend;
      std::copy(ctx.objid, ctx.objid + length, at);
      ++answers;
    }
  }
  state.counters["answers"] = answers;
}
BENCHMARK(EngineWalkOfOneColumn)->Unit(benchmark::kMillisecond);

// One full sweep of the analog table (and as many discrete steps).
void FullSweep(benchmark::State& state) {
  if (getenv("GN5_IN_NAMESPACES") == nullptr) {
    state.SkipWithError("run through platform/in-namespaces");
    return;
  }
  agents.reset();
  FillStoreOnce();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  cvm->snmpInitComplete = kTaskInitComplete;
  cvm->usVoltarisInitComplete = kVoltarisInitComplete;
  cvm->usQuorvelInitialized = kQuorvelInitialized;
  ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionEnabled;
  const int steps = ptrAnalogPropertyTable->usHighestActiveRow + 1;
  for (auto _ : state) {
    ResetAlarmSweep();
    do CheckAllAlarms();
    while (AnalogSweepCursor() != 0);
  }
  state.counters["rows"] = steps;
  state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(FullSweep)->Unit(benchmark::kMicrosecond)->Iterations(10);

}  // namespace

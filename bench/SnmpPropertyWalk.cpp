// snmpbulkwalk of a full propertyTable through snmpd: zelsnmp against a
// reference sub-agent written with net-snmp's table helpers, serving a
// table of the same shape and size behind the same snmpd; and one alarm
// sweep over the full table (count its instructions with callgrind:
// valgrind --tool=callgrind --toggle-collect='CheckAllAlarms()' ...
// --benchmark_filter=FullSweep). Run in its own namespaces:
//   platform/in-namespaces build/default/bench/bench_SnmpPropertyWalk
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <string>

#include "AlarmSweep.h"
#include "EntityTable.h"
#include "Logging.h"
#include "SharedSegments.h"
#include "SnmpEngine.h"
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

struct Agents {
  std::string root;
  ChildProcess snmpd, zelsnmp, reference;
  bool ready = false;

  Agents() {
    if (getenv("GN5_IN_NAMESPACES") == nullptr) return;
    char folder[] = "/tmp/gn5bench.XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    root = folder;
    setenv("GN5_ROOT", root.c_str(), 1);
    CreateAllSharedMemory();
    InitLogQueues("bench");
    FillPropertyTable();
    ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionDisabled;
    snmpd.Start(SnmpdCommand(root), root + "/snmpd.out");
    if (!WaitFor([&] { return fs::exists(root + "/var/agentx/master"); }, 10)) return;
    zelsnmp.Start({kBinary + "/zelsnmp"}, root + "/zelsnmp.out", {"GN5_ROOT=" + root}, SIGINT);
    reference.Start({kBinary + "/bench/bench_ReferenceSubagent", root + "/var/agentx/master", std::to_string(kRows)},
                    root + "/reference.out");
    if (!WaitFor([&] { return ptrCommonVolatileMemory->snmpInitComplete == kTaskInitComplete; }, 10)) return;
    ptrCommonVolatileMemory->usVoltarisInitComplete = kVoltarisInitComplete;
    ready = WaitFor([&] { return RunCommand(Manager("snmpget", "public", ".1.3.6.1.4.1.32473.1.2.1.1.2.0")).status == 0; }, 15) &&
            WaitFor([&] { return RunCommand(Manager("snmpgetnext", "public", ".1.3.6.1.4.1.8072.9999.9999.1.1.1")).output.find("9999.1.1.1.1.1.") != std::string::npos; }, 15);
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

Agents& TheAgents() {
  static Agents agents;
  return agents;
}

void Walk(benchmark::State& state, const char* table, size_t expected) {
  Agents& agents = TheAgents();
  if (!agents.ready) {
    state.SkipWithError("needs platform/in-namespaces, snmpd and zelsnmp");
    return;
  }
  size_t lines = 0;
  for (auto _ : state) {
    const CommandResult walk = RunCommand(Manager("snmpbulkwalk", "public", table));
    lines = static_cast<size_t>(std::count(walk.output.begin(), walk.output.end(), '\n'));
    if (walk.status != 0 || lines != expected) {
      state.SkipWithError(("walk failed: " + walk.output.substr(0, 200)).c_str());
      return;
    }
  }
  state.counters["objects"] = static_cast<double>(lines);
}

void ZelsnmpPropertyTable(benchmark::State& state) { Walk(state, ".1.3.6.1.4.1.5591.1.1.1", kRows * 8); }
void ReferencePropertyTable(benchmark::State& state) { Walk(state, ".1.3.6.1.4.1.8072.9999.9999.1.1.1", kRows * 8); }

BENCHMARK(ZelsnmpPropertyTable)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReferencePropertyTable)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same column walked in this process, straight through the engine.
void EngineWalkOfOneColumn(benchmark::State& state) {
  if (getenv("GN5_IN_NAMESPACES") == nullptr) {
    state.SkipWithError("run through platform/in-namespaces");
    return;
  }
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
  FillStoreOnce();
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  cvm->snmpInitComplete = kTaskInitComplete;
  cvm->usVoltarisInitComplete = kVoltarisInitComplete;
  cvm->usQuorvelInitialized = kQuorvelInitialized;
  ptrCommonNonvolatileMemory->alarmDetectionControl = kAlarmDetectionEnabled;
  const int steps = ptrAnalogPropertyTable->usHighestActiveRow + 1;
  for (auto _ : state) {
    ResetAlarmSweep();
    for (int k = 0; k < steps; ++k) CheckAllAlarms();
  }
  state.counters["rows"] = steps;
  state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(FullSweep)->Unit(benchmark::kMicrosecond)->Iterations(10);

}  // namespace

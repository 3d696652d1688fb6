// A whole firmware image loaded into a simulated jar sensor and into a
// simulated remote module by the job runner, on the board model in this
// process with a manual clock (the figure is exact and repeatable), beside
// two bounds worked out from the buses' byte times and the job's waits:
//   reset      the break (1600 ms sensor, 1000 ms module), 300 ms, 100 ms
//   handshake  6 bytes out, the answer, 3 bytes back
//   record     37 bytes out, the answer, 1 byte back, 100 ms
//              (and the R-Bus link's 2 ms port settle before every frame)
//   end        10 ms, then 5000 ms before the job is reported complete
// bound_s takes each answer as the simulated bootloader gives it (its row
// write); budget_bound_s as late as the link still takes it: an answer of n
// bytes within n + 10 byte times on the sensor bus (46.2 ms for a record's
// one byte) and n + 40 on the R-Bus (42.7 ms). On the sensor bus the job,
// borrow to release, must end before gn5bscom lifts a block it takes for
// forgotten (120 s): headroom_s is what the budget bound leaves of it.
// Run it through platform/in-namespaces (it creates the store).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "BatterySensorBus.h"
#include "BoardClock.h"
#include "BoardModel.h"
#include "BoardOutputs.h"
#include "Bootloader.h"
#include "CommonMemory.h"
#include "DevicePath.h"
#include "HexLines.h"
#include "Logging.h"
#include "ProgramRecords.h"
#include "RBusLink.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "StringObjects.h"
#include "Upload.h"
#include "UploadJob.h"

namespace {

// A program filling every byte below the bootloader: 231 windows and the
// opening and closing records.
std::string FullImage() {
  std::string text = kResetVectorLine;
  const std::vector<uint8_t> program = ProgramBytes(kProtectedStart - kWindowZeroFileStart, 5);
  for (uint32_t at = kWindowZeroFileStart; at < kProtectedStart; at += 16) {
    const auto from = program.begin() + (at - kWindowZeroFileStart);
    text += HexLine(static_cast<uint16_t>(at), 0, std::vector<uint8_t>(from, from + 16));
  }
  return text + kEndLine;
}
constexpr int kFullImageRecords = kProtectedStart / 32 + 2;

struct Bus {
  double byteMs;       // as the driver counts it
  double breakMs;
  double settleMs;     // before every frame
  int answerAllowance; // byte times the link waits for an answer beyond its own length
};
constexpr Bus kSensorBus{kBsByteTimeUs / 1000.0, 1600, 0, 10};
constexpr Bus kRbus{kRbusByteTimeUs / 1000.0, 1000, 2, 40};
// gn5bscom lifts a sensor-bus block it has held this long by itself.
constexpr double kSensorBusSelfReleaseMs = 120000;

// The job with each answer (its delay and its bytes) taking `answerMs`(n)
// for an answer of n bytes.
template <typename Answer>
double JobMs(const Bus& bus, int records, Answer answerMs) {
  const double reset = bus.breakMs + 300 + 100;
  const double handshake = bus.settleMs + 6 * bus.byteMs + answerMs(3);
  const double record = bus.settleMs + 37 * bus.byteMs + answerMs(1) + 100;
  return reset + handshake + records * record + 10 + 5000;
}

// Answers as the simulated bootloader gives them.
double JobBoundMs(const Bus& bus, int records) {
  return JobMs(bus, records, [&](int n) {
    const double delayUs = n == 3 ? gn5sim::kBootHandshakeAnswerUs : gn5sim::kBootRecordAnswerUs;
    return delayUs / 1000.0 + n * bus.byteMs;
  });
}

// Answers at the end of the link's budget.
double AnswerBudgetMs(const Bus& bus, int n) { return (n + bus.answerAllowance) * bus.byteMs; }
double BudgetBoundMs(const Bus& bus, int records) {
  return JobMs(bus, records, [&](int n) { return AnswerBudgetMs(bus, n); });
}

struct VirtualClock {
  static inline gn5sim::ManualTimeSource* model = nullptr;
  static uint32_t Ms() { return static_cast<uint32_t>(model->NowUs() / 1000); }
  static uint32_t Us() { return static_cast<uint32_t>(model->NowUs()); }
  static void SleepUs(uint32_t us) { model->AdvanceUs(us); }
  static void SleepMs(uint32_t ms) {
    model->AdvanceUs(uint64_t{ms} * 1000);
    UpdateSPI();  // gn5main's loop
  }
};

bool InNamespaces(benchmark::State& state) {
  const char* in = std::getenv("GN5_IN_NAMESPACES");
  if (in != nullptr && std::string(in) == "1") return true;
  state.SkipWithError("run through platform/in-namespaces");
  return false;
}

// One job on a fresh store and board; the virtual milliseconds it took.
double RunJob(benchmark::State& state, bool sensor) {
  char pattern[] = "/tmp/gn5upload.XXXXXX";
  const std::string root = mkdtemp(pattern);
  setenv("GN5_ROOT", root.c_str(), 1);
  std::filesystem::create_directories(DevicePath("/home/admin/firmware"));
  std::filesystem::create_directories(DevicePath("/var/run"));
  std::ofstream(DevicePath("/home/admin/firmware/full.hex"), std::ios::binary) << FullImage();
  CreateAllSharedMemory();
  InitLogQueues("bench");
  CreateBatteryString(1, 4, 12);
  gn5sim::ManualTimeSource time;
  auto board = std::make_unique<gn5sim::ScopedBoard>(&time);
  board->SetTraceLimit(0);
  bool ok = true;
  board->Control("bus port 1 clear", &ok);
  board->Control("bus port 1 plug", &ok);
  board->Control("bus add 1 addressed type 12 hw 114 mv 13500 temp 25 id 1", &ok);
  board->Rbus().Add(gn5sim::ModuleType::rim, 1);
  VirtualClock::model = &time;
  SetBoardClock(&VirtualClock::Ms);
  SetBoardUsClock(&VirtualClock::Us);
  SetBoardSleeper(&VirtualClock::SleepMs);
  SetBoardUsSleeper(&VirtualClock::SleepUs);
  ResetSensorBusProgramState();
  ResetRbusProgramState();
  ResetSpiProgramState();
  UploadProgramStart();

  CommonVolatileMemory* c = ptrCommonVolatileMemory;
  c->usVoltarisInitComplete = kVoltarisInitComplete;
  c->batterySensorPollingBlocked = 1;
  c->ucRbusPollingBlocked = 1;
  UploadContext& job = c->ulc;
  std::strcpy(job.cFileName, "full.hex");
  job.eTarget = sensor ? eUploadTarget::ult_batSensor : eUploadTarget::ult_rBus;
  job.usString = 1;
  job.usSensor = 1;
  job.ePort = eUploadPort::ulpt_A;
  job.cTargetAddress = 1;
  job.cTargetDeviceType = 1;
  job.eControl = eUploadControl::ulc_upload;
  // The job starts with the device in its application.
  gn5sim::Bootloader& boot = sensor ? board->Bus().Jar(1, 1)->boot : board->Rbus().Module(gn5sim::ModuleType::rim, 1)->boot;
  const uint64_t start = time.NowUs();
  Upload(&job);
  const double ms = static_cast<double>(time.NowUs() - start) / 1000;
  if (job.eStatus != eUploadStatus::ulst_uploadDone || boot.recordsTaken != kFullImageRecords)
    state.SkipWithError(("the job ended with status " + std::to_string(static_cast<int>(job.eStatus)) + ", " +
                         std::to_string(boot.recordsTaken) + " records taken").c_str());

  SetBoardUsSleeper(nullptr);
  SetBoardSleeper(nullptr);
  SetBoardUsClock(nullptr);
  SetBoardClock(nullptr);
  board.reset();
  DetachAllSharedMemory(1);
  std::filesystem::remove_all(root);
  return ms;
}

void Report(benchmark::State& state, double jobMs, const Bus& bus) {
  const double bound = JobBoundMs(bus, kFullImageRecords);
  const double budget = BudgetBoundMs(bus, kFullImageRecords);
  state.counters["job_s"] = jobMs / 1000;
  state.counters["bound_s"] = bound / 1000;
  state.counters["ratio"] = jobMs / bound;
  state.counters["record_budget_ms"] = AnswerBudgetMs(bus, 1);
  state.counters["budget_bound_s"] = budget / 1000;
  state.counters["records"] = kFullImageRecords;
  if (&bus == &kSensorBus) state.counters["headroom_s"] = (kSensorBusSelfReleaseMs - budget) / 1000;
}

void BM_FullImageToAJarSensor(benchmark::State& state) {
  if (!InNamespaces(state)) return;
  double ms = 0;
  for (auto _ : state) ms = RunJob(state, true);
  Report(state, ms, kSensorBus);
}
BENCHMARK(BM_FullImageToAJarSensor)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FullImageToARemoteModule(benchmark::State& state) {
  if (!InNamespaces(state)) return;
  double ms = 0;
  for (auto _ : state) ms = RunJob(state, false);
  Report(state, ms, kRbus);
}
BENCHMARK(BM_FullImageToARemoteModule)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

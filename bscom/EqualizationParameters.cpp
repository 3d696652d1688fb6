// The bleed limits and currents of each jar type and sensor hardware.
#include <iterator>

#include "Equalization.h"

namespace {

// The 100u keeps the product in 32-bit unsigned arithmetic, because 12600 x 100 does not fit in 16
// bits. The division truncates and does not round: 2150 x 100 / 293 is 733.8 and gives 733.
constexpr uint16_t TargetAtoD(uint16_t millivolts, uint16_t divisor) {
  return static_cast<uint16_t>(millivolts * 100u / divisor);
}

// Hardware ranges of a row: hardware h matches when any range holds it.
struct HardwareRange {
  uint16_t low, high;
};
// Holds every 16-bit hardware version, 0 included, so a row with it depends on the jar type alone.
constexpr HardwareRange kAny[] = {{0, 0xFFFF}};

struct Row {
  uint8_t jarType;
  const HardwareRange* ranges;
  size_t rangeCount;
  EqualizationParameters p;
};

// belowNominalOff is 0 for every row. The target code is derived here, so a row cannot state a
// code that disagrees with its target and divisor.
constexpr EqualizationParameters Make(uint16_t low, uint16_t high, uint16_t target, uint16_t divisor, uint8_t highCurrent,
                                      uint8_t lowCurrent, uint16_t on, uint16_t minimumSpread, uint16_t threshold) {
  return {low, high, target, divisor, TargetAtoD(target, divisor), highCurrent, lowCurrent, on, 0, minimumSpread,
          threshold};
}

constexpr HardwareRange k12a[] = {{114, 114}, {98, 98}};
constexpr HardwareRange k12b[] = {{115, 117}, {128, 130}};
constexpr HardwareRange k12c[] = {{0, 63}};
constexpr HardwareRange k12d[] = {{64, 64}, {80, 80}};
constexpr HardwareRange k12e[] = {{65, 65}};
constexpr HardwareRange k1[] = {{145, 145}};
constexpr HardwareRange k16[] = {{118, 118}};

#define GN5_RANGES(r) r, std::size(r)
// The ranges of the type 12 rows do not overlap, so their order does not affect the lookup. The
// assertions below address rows by position, so a row inserted above them shifts their indexes.
constexpr Row kRows[] = {
    {2, GN5_RANGES(kAny), Make(2000, 2400, 2150, 293, 29, 6, 5, 4, 30)},
    {12, GN5_RANGES(k12a), Make(12000, 15000, 12600, 1563, 70, 23, 40, 30, 100)},
    {12, GN5_RANGES(k12b), Make(12000, 15000, 12600, 1563, 5, 2, 40, 30, 100)},
    {12, GN5_RANGES(k12c), Make(12000, 15000, 12600, 1525, 64, 16, 40, 30, 100)},
    {12, GN5_RANGES(k12d), Make(12000, 15000, 12600, 1563, 9, 2, 40, 30, 100)},
    {12, GN5_RANGES(k12e), Make(12000, 15000, 12600, 1563, 114, 23, 40, 30, 100)},
    {1, GN5_RANGES(k1), Make(1300, 1500, 1400, 293, 11, 2, 5, 4, 30)},
    {3, GN5_RANGES(kAny), Make(1800, 3200, 2150, 293, 29, 6, 9, 4, 50)},
    {4, GN5_RANGES(kAny), Make(2700, 4800, 2150, 293, 29, 6, 9, 4, 50)},
    {6, GN5_RANGES(kAny), Make(6000, 7500, 6300, 820, 9, 2, 9, 4, 50)},
    {16, GN5_RANGES(k16), Make(16000, 20000, 16800, 2100, 14, 4, 40, 30, 100)},
};
#undef GN5_RANGES

// The target AtoD codes the sensors are known to expect.
static_assert(kRows[0].p.targetAtoD == 733);
static_assert(kRows[1].p.targetAtoD == 806);
static_assert(kRows[3].p.targetAtoD == 826);
static_assert(kRows[6].p.targetAtoD == 477);
static_assert(kRows[9].p.targetAtoD == 768);
static_assert(kRows[10].p.targetAtoD == 800);

}  // namespace

// The first row that matches both type and hardware wins. Type 12 with hardware 116 fails 114 and
// 98, then falls in 115 to 117 and gets currents 5 and 2. Hardware 70 is in no range, so the
// result is false and *parameters stays untouched.
bool GetEqualizationParameters(uint8_t jarType, uint16_t hardware, EqualizationParameters* parameters) {
  for (const Row& row : kRows) {
    if (row.jarType != jarType) continue;
    for (size_t i = 0; i < row.rangeCount; ++i) {
      if (hardware >= row.ranges[i].low && hardware <= row.ranges[i].high) {
        *parameters = row.p;
        return true;
      }
    }
  }
  return false;
}

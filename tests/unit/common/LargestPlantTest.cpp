#include <sys/msg.h>

#include <gtest/gtest.h>

#include <cstring>

#include "ConsoleCapture.h"
#include "LargestPlant.h"
#include "Logging.h"
#include "StoreFixture.h"

namespace {

class LargestPlantTest : public StoreFixture<::testing::TestWithParam<bool>> {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    if (IsSkipped()) return;
    InitLogQueues("test");
  }
};

// With and without a bulk bracket the plant ends up the same.
TEST_P(LargestPlantTest, EveryPropertyIsRegisteredAndEveryOidTableWalksInSnmpOrder) {
  StartConsoleCapture();
  int failures;
  if (GetParam()) {
    BulkChange bracket;
    failures = BuildLargestPlant();
  } else {
    failures = BuildLargestPlant();
  }
  EndConsoleCapture();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ptrCommonVolatileMemory->sortDisabled, 0);

  // Every remote input registers an analog and a digital property and
  // watches the one its mode asks for: the 36 that carry temperatures are
  // analog, the other 12 digital.
  // Strings 78, jars 2640, units 68, inputs 48, ground monitors 18,
  // groups 6, measurements 60, banks 16.
  const int analog = 22 * 3 + 6 * 2 + 880 * 3 + 32 * 2 + 4 + 48 + 6 * 3 + 6 + 30 * 2 + 16;
  // Strings 66, jars 880, inputs 48, ground monitors 6, float current
  // sensors 6, battery-pack devices 32, the 32 modules' entity statuses 64,
  // groups 24, measurements 30.
  const int discrete = 22 * 3 + 880 + 48 + 6 + 6 + 32 + 32 * 2 + 6 * 4 + 30;
  EXPECT_EQ(ptrAnalogPropertyTable->intNumberOfRows, analog);
  EXPECT_EQ(ptrDiscretePropertyTable->intNumberOfRows, discrete);
  EXPECT_EQ(ActiveRows(ptrAnalogPropertyTable), analog - 12);
  EXPECT_EQ(ActiveRows(ptrDiscretePropertyTable), discrete - 36);

  for (IndexColumn* table : {ptrAnalogPropertyTable, ptrDiscretePropertyTable}) {
    int disorder = 0;
    EXPECT_EQ(WalkOidTable(table, &disorder), ActiveRows(table));
    EXPECT_EQ(disorder, -1) << "first walk step out of SNMP order";
  }
  // Nothing was refused for want of room.
  EventMsg message;
  int errors = 0;
  while (ReceiveLogMessage(ptrCommonVolatileMemory->iErrorQueueID, &message) > 0)
    errors += strstr(message.msgText, "Table Full") != nullptr;
  EXPECT_EQ(errors, 0);
}

INSTANTIATE_TEST_SUITE_P(BulkBracket, LargestPlantTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bracketed" : "OneByOne"; });

}  // namespace

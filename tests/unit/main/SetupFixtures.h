// The set-up file and battery model fixtures, written by Python's
// csv module (tests/data/setup/make_setup_fixtures.py), never by the code
// under test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "CommandOutput.h"

// SETUP.CSV (virtual-string mode `vst`) and batterySpecs.csv into `folder`.
inline void WriteSetupFixtures(const std::string& folder, int vst = 2) {
  int status = -1;
  const std::string output = CommandOutput(std::string("python3 ") + GN5_SOURCE_DIR +
                                               "/tests/data/setup/make_setup_fixtures.py " + folder + " --vst " +
                                               std::to_string(vst) + " 2>&1",
                                           &status);
  ASSERT_EQ(status, 0) << output;
}

// The plant a fresh root starts with: what its data files hold before
// gn5main's first start, and what the simulated board carries. Without a
// plant file the root gets the small default plant, which shows an object of
// every kind the store holds and which the board carries from its own start.
// A plant file (gn5launch --plant FILE) names another plant, so that a test
// boots only the strings and modules it is about:
//
//   # a comment; blank lines are skipped
//   string S jars J [volts 12|2] [bank B] [addressed|ramp|unplugged]
//   module rim|rom|fcs|ugm|mbi N
//   group G [ambient RIM INPUT [measurement RIM INPUT]...]
//   bank B
//   board COMMAND...
//
// A string is port S of the sensor bus (1 to 6) with J sensors of its kind
// (addressed by default; unplugged: the data files only), seeded as a string
// of J jars of the nominal volts (12 by default) in bank B (0: none; a bank
// a string names is created). A module is module N of its kind on the R-Bus
// and entity base + N of the store. A group's measurements are numbered 1, 2,
// ... in their order; the input module inputs they name read 25.0 C. The
// groups a plant file does not name are written disabled, so that gn5bscom's
// visit of their ports skips the port light's wait of an enabled group (the
// default plant leaves them to gn5main, which makes them enabled). A board
// line is a control command of the simulated board (gn5simctl help), given
// after the plant is laid out, for example "board bus jar 1 2 mv 12600".
// The data files are written only into a root that has none, the board's
// plant at every start.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace gn5launch {

enum class PlantSensors : uint8_t { addressed, ramp, unplugged };

struct PlantString {
  uint16_t string;
  uint16_t jars;
  uint8_t nominalVoltage;  // V per jar
  uint8_t bank;            // 0: none
  PlantSensors sensors = PlantSensors::addressed;
};
struct PlantMeasurement {
  uint8_t measurement;
  uint8_t rim;  // input module 1 to 8 (entity 110 + rim)
  uint8_t input;
};
struct PlantGroup {
  uint8_t group;
  uint8_t ambientRim;
  uint8_t ambientInput;
  std::vector<PlantMeasurement> measurements;
};
struct Plant {
  std::vector<uint16_t> modules;  // entity identifiers
  std::vector<PlantString> strings;
  std::vector<PlantGroup> groups;
  std::vector<uint16_t> banks;
  std::vector<uint8_t> disabledGroups;
  std::vector<std::string> board;  // more control commands for the board
};

// Sensor strings 1 and 2 of four 12 V jars each in bank 1 (addressed
// sensors on port 1, voltage-ramp ones on port 2); input module 111, relay
// output module 121, float current sensor 131 and ground monitor 141;
// temperature group 1 with its ambient sensor on input 1 and measurements on
// inputs 2 and 3 of the input module.
const Plant& DefaultPlant();

// A plant file's text; false with *error naming the line when a line is
// not understood or names an object twice or out of its range.
bool ParsePlant(const std::string& text, Plant* plant, std::string* error);

// The board's control commands that lay the plant out on an empty board
// (every port unplugged, no module), its board lines last.
std::vector<std::string> BoardCommands(const Plant& plant);

// True when the root's data folder holds no data file ("*.d").
bool PlantFolderEmpty(const std::string& root);

// Makes `plant` in a new store of this process's IPC namespace, writes its
// data files under $GN5_ROOT and removes the store. 0, or -1 when an object
// or a file could not be made.
int WritePlant(const Plant& plant);

// Seeds a root whose data folder is empty: WritePlant in a child with a
// private IPC namespace (its console output appended to `consolePath`).
// 0 seeded, 1 the root already held data files, -1 with *error set.
int SeedPlant(const std::string& root, const Plant& plant, const std::string& consolePath, std::string* error);

}  // namespace gn5launch

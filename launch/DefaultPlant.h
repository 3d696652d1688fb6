// The small plant a fresh root starts with, so that the first boot shows an
// object of every kind the store holds. Until the sensor bus and the R-Bus
// are simulated, the plant the controller knows is what its data files hold;
// these are written by the controller's own creators and writers.
#pragma once
#include <cstdint>
#include <string>

namespace gn5launch {

struct PlantString {
  uint16_t string;
  uint16_t jars;
  uint8_t nominalVoltage;  // V per jar
  uint8_t bank;            // 0: none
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
  PlantMeasurement measurements[2];
};
struct Plant {
  uint16_t modules[4];  // entity identifiers
  PlantString strings[2];
  PlantGroup group;
  uint16_t bank;
};

// Replaced by the simulator's plant description file once the buses exist.
inline constexpr Plant kDefaultPlant = {
    .modules = {111, 121, 131, 141},  // input, output, float current sensor, ground monitor
    .strings = {{1, 4, 12, 1}, {2, 4, 12, 1}},
    .group = {1, 1, 1, {{1, 1, 2}, {2, 1, 3}}},
    .bank = 1,
};

// True when the root's data folder holds no data file ("*.d").
bool PlantFolderEmpty(const std::string& root);

// Makes the default plant in a new store of this process's IPC namespace,
// writes its data files under $GN5_ROOT and removes the store. 0, or -1 when
// an object or a file could not be made.
int WriteDefaultPlant();

// Seeds a root whose data folder is empty: WriteDefaultPlant in a child with
// a private IPC namespace (its console output appended to `consolePath`).
// 0 seeded, 1 the root already held data files, -1 with *error set.
int SeedDefaultPlant(const std::string& root, const std::string& consolePath, std::string* error);

}  // namespace gn5launch

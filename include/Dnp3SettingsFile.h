// The DNP3 settings file dnp3Data.d: the outstation record and the four
// master records, kept across controller restarts in the common data-file
// format. The outstation and the configuration console both use it.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <cstdio>
#include <string>

#include "InterfaceRecords.h"

constexpr const char* kDnp3SettingsFileName = "dnp3Data.d";
constexpr const char* kDnp3MapFileName = "dnp3map.csv";
// The settings name the masters the outstation trusts: for their owner only.
constexpr mode_t kDnp3SettingsFileMode = 0600;
// kDnp3Directory (FlashBackup.h) holds both files.

constexpr uint32_t kDnp3SystemSavedLength = 100;  // octets of each record kept in the file
constexpr uint32_t kDnp3MasterSavedLength = 104;
constexpr size_t kDnp3SettingsFileLength = 976;

constexpr uint16_t kDnp3Enabled = 1;
constexpr uint16_t kDnp3Disabled = 2;
constexpr uint16_t kDnp3DefaultTcpPort = 20000;
constexpr uint16_t kDnp3DefaultOutstationAddress = 1;
constexpr uint32_t kDnp3DefaultFragmentSize = 2048;
constexpr const char* kDnp3AnyMaster = "0.0.0.0";

// Full paths of the two files under the device root.
std::string Dnp3SettingsFilePath();
std::string Dnp3MapFilePath(const char* name = kDnp3MapFileName);

// Defaults of the outstation record and of master m (0 to 3): the saved
// settings only when the record's marker is absent (then its update counter
// is raised), the start-up values always.
void InitSystemObjects();
void InitMasterRecord(int master);

// Writes the whole file from the records: a temporary file renamed over the
// old one, so a crash leaves the old or the new file. The update counters
// are lowered by what was seen only once the file is committed. 0 or -1.
int WriteDNP3File();
// Reads the file into the records (at most four masters). 0, or -1 when the
// file is missing or anything failed (records read before the fault keep
// what was read).
int ReadDNP3File();

// Weak stand-ins for the file operations that have not landed yet (see
// SupervisorStandIns.h). None of them touches a file.
#include "SupervisorStandIns.h"

#define GN5_STAND_IN __attribute__((weak))

GN5_STAND_IN int WriteMiscDataFile() { return 0; }
GN5_STAND_IN int ReadMiscDataFile() { return -1; }
GN5_STAND_IN int WriteStringDataFile(int) { return 0; }
GN5_STAND_IN int ReadStringDataFile(int) { return -1; }
GN5_STAND_IN int WriteVirtualStringFile(int) { return 0; }
GN5_STAND_IN int ReadVirtualStringFile(int) { return -1; }
GN5_STAND_IN int DeleteStringFile(int) { return 0; }

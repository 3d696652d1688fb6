// Weak stand-ins for operations of pieces that have not landed yet (see
// SupervisorStandIns.h). None of them touches a file or the store.
#include "SupervisorStandIns.h"

#define GN5_STAND_IN __attribute__((weak))

GN5_STAND_IN int WriteMiscDataFile() { return 0; }
GN5_STAND_IN int ReadMiscDataFile() { return -1; }
GN5_STAND_IN int WriteStringDataFile(uint16_t) { return 0; }
GN5_STAND_IN int ReadStringDataFile(uint16_t) { return -1; }
GN5_STAND_IN int WriteVirtualStringFile(uint16_t) { return 0; }
GN5_STAND_IN int ReadVirtualStringFile(uint16_t) { return -1; }
GN5_STAND_IN int DeleteStringFile(uint16_t) { return 0; }

GN5_STAND_IN void ReadAllBankFiles() {}
GN5_STAND_IN void WriteAllBankFiles() {}

GN5_STAND_IN int BackupAndDeleteAllFiles() { return 0; }
GN5_STAND_IN int DeleteAllCombinedStringFiles() { return 0; }
GN5_STAND_IN int DeleteCombinedStringFile(uint16_t) { return 0; }
GN5_STAND_IN int DeleteAllSplitStringFiles() { return 0; }
GN5_STAND_IN int DoesStringFileExist(uint16_t) { return 1; }
GN5_STAND_IN int DoesCombinedStringFileExist(uint16_t) { return 1; }
GN5_STAND_IN int DoesSplitStringFileExist(uint16_t) { return 1; }
GN5_STAND_IN int DoesMiscDataFileExist() { return 1; }

GN5_STAND_IN void ReadAllRemFiles() {}
GN5_STAND_IN void WriteAllRemFiles() {}
GN5_STAND_IN void DeleteRequiredRemFiles() {}

#if !__has_include("VirtualStrings.h")
GN5_STAND_IN void InitCombinedVirtualStrings(int) {}
GN5_STAND_IN void AddJarsToCombinedVirtualString() {}
GN5_STAND_IN uint16_t CreateSplitVirtualStrings(uint16_t) { return 32766; }
GN5_STAND_IN void DeleteVirtualString(uint16_t) {}
GN5_STAND_IN void DeleteReferencesToVirtualStrings(uint16_t) {}
#endif

#if !__has_include("Discharge.h")
GN5_STAND_IN int CheckForAnyDischarge() { return 0; }
GN5_STAND_IN uint16_t CheckForStringDischarge(uint16_t) { return 0; }
#endif

/*
 * Opens, maps and closes pages of hardware registers through /dev/mem. An open function ties a map
 * to one fixed physical page, MapRegisterPage then makes it addressable, and PIOclose undoes both
 * steps. Failures go through HandleError, whose result is returned.
 */
#include <cerrno>

#include "BoardMap.h"
#include "Logging.h"

namespace {

// Each thread has its own maps, initially closed, so a page opened in one thread is not open in
// another.
thread_local Hardware_Map generalPioMap = kClosedHardwareMap;
thread_local Hardware_Map spiPioMap = kClosedHardwareMap;
thread_local Hardware_Map spiMap = kClosedHardwareMap;
thread_local Hardware_Map pmcMap = kClosedHardwareMap;

int OpenPage(Hardware_Map* map, uint32_t physicalBase, const char* openMessage, const char* function) {
  if (map == nullptr) return HandleError(-1, openMessage, "/dev/mem", function);
  if (OpenHardwareMap(map, physicalBase) != 0) return HandleError(errno, openMessage, "/dev/mem", function);
  return 0;
}

}  // namespace

int PIOopen(Hardware_Map* pioMap) { return OpenPage(pioMap, board::kPioPage, "PIO open", "PIOopen()"); }
int SPIopen(Hardware_Map* spiMap) { return OpenPage(spiMap, board::kSpi1, "SPI open", "SPIopen()"); }
int PMCopen(Hardware_Map* pmcMap) { return OpenPage(pmcMap, board::kPmc, "PMC open", "PMCopen()"); }
int TWIopen(Hardware_Map* twiMap) { return OpenPage(twiMap, board::kTwi, "TWI open", "TWIopen()"); }

int MapRegisterPage(Hardware_Map* map, const char* mapMessage, const char* function) {
  if (MapHardwarePage(map) != 0) {
    // Saved first because closing the map may overwrite errno. The map is closed here, so a caller
    // must open it again before retrying.
    const int error = errno;
    CloseHardwareMap(map);
    return HandleError(error, mapMessage, " ", function);
  }
  return 0;
}

int PIOclose(Hardware_Map* pioMap) {
  if (pioMap == nullptr) return HandleError(-1, "PIO close", " ", "PIOclose()");
  int result = 0;
  // A failed unmap does not stop the descriptor from being closed; if both fail, the close error
  // is returned.
  if (HardwareMapped(pioMap) && UnmapHardwarePage(pioMap) != 0) result = HandleError(errno, "munmap()", " ", "PIOclose()");
  if (pioMap->fd >= 0 && CloseHardwareMap(pioMap) != 0) result = HandleError(errno, "PIO close", " ", "PIOclose()");
  return result;
}

Hardware_Map* GeneralPioMap() { return &generalPioMap; }
Hardware_Map* SpiPioMap() { return &spiPioMap; }
Hardware_Map* SpiMap() { return &spiMap; }
Hardware_Map* PmcMap() { return &pmcMap; }

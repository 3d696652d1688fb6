// One pass of gn5main's loop: supervision work, the data-file writer, and
// the inner wait that keeps the board's outputs, relays, button and USB
// over-current inputs serviced.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "AlarmProperties.h"
#include "BoardOutputs.h"
#include "CommonMemory.h"
#include "Console.h"
#include "DataFileObjects.h"
#include "EntityTable.h"
#include "Logging.h"
#include "RemoteModules.h"
#include "Rtc.h"
#include "SharedSegments.h"
#include "Spi.h"
#include "StringObjects.h"
#include "Supervisor.h"
#include "BankFiles.h"
#include "Discharge.h"
#include "FlashBackup.h"
#include "RemoteFiles.h"
#include "StringFiles.h"
#include "VirtualStrings.h"
#include "TimeFunctions.h"
#include "Utilities.h"
#include "XmlConfig.h"

namespace {

constexpr const char* kFunction = "gn5main.main()";
// Room for a message's text, without the leading type field; HandleSPiQueue lets longer messages
// be cut to this size.
constexpr size_t kSpiMessageText = 208;
constexpr uint16_t kFirstPortString = 1;
constexpr uint16_t kLastPortString = 6;
// Added to a string's number to get the entity of its FCS unit: string 3 belongs to unit 133.
constexpr uint16_t kFcsEntityOffset = 130;
// Entities 1 to 3 are the combined strings; substrings are parent * 100 + n.
constexpr uint16_t kFirstSubstringEntity = 100;

// The one state of the loop. Other files reach it through MainState(), and ResetMainProgramState()
// puts it back to its defaults.
MainProgramState state;
// Holds optional replacements for sleep and time. Each empty entry falls back to the real function
// on its own, so a partial replacement works.
SupervisorClock supervisorClock;

// True for any nonzero value, whereas MainLoopPass starts the backup and delete only on
// kDeleteDatabaseRequest. Saving therefore stays blocked for as long as the field is not back at
// 0.
bool DeleteStands(const CommonVolatileMemory* cvm) { return cvm != nullptr && cvm->deleteDatabase != 0; }

// Strings are keyed by number with the two other key parts zero. Callers must compare the result
// with kNoRow before using it as an index.
uint16_t StringRow(uint16_t string) {
  const uint16_t key[3] = {string, 0, 0};
  return EntityFind(ptrVtlBatStringIndex, key);
}

uint16_t JarRow(uint16_t string, uint16_t jar) {
  const uint16_t key[3] = {string, jar, 0};
  return EntityFind(ptrVtlBatBatteryIndex, key);
}

bool StringPropertiesChanged(uint16_t row) {
  InitDataFileAccess(0);
  return PropertyListsUpdateRequired(&stringAnalogList, &stringDiscreteList, row);
}

// A jar counts as changed when its own request counter is up or when one of its listed properties
// needs saving; the lists are not consulted if the counter already decides.
bool JarChanged(uint16_t row) {
  InitDataFileAccess(0);
  return ReadUpdateCounter(ptrVtlBatBatteryObjects[row].usVtlBatJarUpdateRequired) != 0 ||
         PropertyListsUpdateRequired(&jarAnalogList, &jarDiscreteList, row);
}

// Raises the delete request of the matching FCS unit, if there is one, then removes the string's
// file and its record. The file handling comes first, while the string still exists in the tables.
void DeleteStringAndFcs(uint16_t string, VtlBatStringDefinations& record, CommonVolatileMemory* cvm) {
  ConsolePrintf("%s Delete string %d and associated FCS\n\r", kFunction, string);
  const uint16_t key[3] = {static_cast<uint16_t>(string + kFcsEntityOffset), 0, 0};
  const uint16_t unitRow = FindTheEntityRow(ptrVtlRaUnitIndex, key);
  if (unitRow != kNoRow && ptrVtlRaUnitTableObjects != nullptr) {
    ++ptrVtlRaUnitTableObjects[unitRow].usVtlRaUnitDeleteRequired;
    ConsolePrintf("%s Delete FCS %d, unitRow %d\n\r", kFunction, string + kFcsEntityOffset, unitRow);
  }
  DeleteRequiredRemFiles();
  DeleteStringFile(string);
  // Taken off before EraseString, because record refers into the table that the erase changes.
  record.usVtlBatStringDeleteRequired = 0;
  EraseString(string);
  ++cvm->stringsToDiscover[string];
}

// Steps of the pass over strings 1 to 6: discharge flag, deletes and saves.
void ServeStrings(CommonVolatileMemory* cvm) {
  for (uint16_t string = kFirstPortString; string <= kLastPortString; ++string) {
    // Checked before the row test, so a discharge is noticed even for a string without a row or
    // while a database delete stands. The flag is only raised here; MainLoopPass gives it its
    // fresh value beforehand.
    if (CheckForStringDischarge(string) == 1) cvm->cDischarge = 1;
    const uint16_t row = StringRow(string);
    if (row == kNoRow || DeleteStands(cvm) || ptrVtlBatStringObjects == nullptr) continue;
    for (uint16_t jar = 1; jar <= kMaxJarsPerString; ++jar) HandleJarDelete(string, jar);

    VtlBatStringDefinations& record = ptrVtlBatStringObjects[row];
    if (record.usVtlBatStringDeleteRequired != 0) {
      DeleteStringAndFcs(string, record, cvm);
      // Skips the save below, which would otherwise create a file for the string just erased.
      continue;
    }
    const int updateRequired = IsStringUpdateRequired(string);
    // A missing file is reason enough to write, even when IsStringUpdateRequired returned 0.
    if (DoesStringFileExist(string) == 0 || updateRequired != 0) {
      // Counted and told only when saved; a failed save has reported itself.
      if (WriteStringDataFile(string) == 0) {
        ++state.stringWrites;
        ConsolePrintf("%s Update string %d file, updates %u\n\r", kFunction, string, state.stringWrites);
      }
    }
    if (record.usVtlBatStringReconfigureSplitStrings != 0) CreateSplitVirtualStrings(string);
  }
}

// In the combined and split modes each active row is saved when its file is missing or its data
// changed. In other modes the rows are left alone, and all virtual string files are deleted once
// if ucDeleteAllVirtualStringFiles asks for it.
void ServeVirtualStrings(CommonVolatileMemory* cvm) {
  const VtlBatAgentDefinations* site = ptrVtlBatAgentObjects;
  IndexColumn* index = ptrVtlBatVirtualStringIndex;
  const uint8_t mode = site != nullptr ? site->ucVtlBatEnableVirtualStrings : 0;
  if (mode != static_cast<uint8_t>(VirtualStringMode::combined) && mode != static_cast<uint8_t>(VirtualStringMode::split)) {
    if (cvm->ucDeleteAllVirtualStringFiles != 0) {
      DeleteReferencesToVirtualStrings(0);
      DeleteAllCombinedStringFiles();
      DeleteAllSplitStringFiles();
      cvm->ucDeleteAllVirtualStringFiles = 0;
    }
    return;
  }
  if (index == nullptr || ptrVtlBatVirtualStringObjects == nullptr) return;
  for (uint16_t row = 0; row < index->usMaximumNumberOfRows; ++row) {
    // Served for each row, since deletes and file writes can make the walk over the table long.
    ResetWatchdog();
    if (IndexRowAt(index, row)->eRowStatus != RowStatus::active) continue;
    VtlBatVirtualStringDefinations& record = ptrVtlBatVirtualStringObjects[row];
    const uint16_t entity = record.usVtlBatVirtualStringEntityID;
    if (entity < kFirstSubstringEntity) {
      // Turns the entity into the letter that names a combined string: 1 gives 65, 'A', and 3
      // gives 67, 'C'. The file functions take this letter code, not the entity.
      const uint16_t id = static_cast<uint16_t>(entity + 64);
      if (record.usVtlBatVirtualStringDeleteRequired != 0) {
        record.usVtlBatVirtualStringDeleteRequired = 0;
        ConsolePrintf("%s virtualString %c requesting deletion\n\r", kFunction, static_cast<char>(id));
        DeleteCombinedStringFile(id);
        DeleteVirtualString(id);
      } else if (DoesCombinedStringFileExist(id) == 0 || IsVirtualStringUpdateRequired(row) == 1) {
        if (WriteVirtualStringFile(id) != 0) continue;
        ++state.virtualStringWrites;
        // Combined and split files replace each other. The other kind is deleted only after this
        // write has succeeded, so a failed write leaves those files in place.
        DeleteAllSplitStringFiles();
        ConsolePrintf("%s Update combined virtual string file, entityID %d, updates %u\n\r", kFunction, id,
                      state.virtualStringWrites);
      }
    } else if (DoesSplitStringFileExist(entity) == 0 || IsVirtualStringUpdateRequired(row) == 1) {
      if (WriteVirtualStringFile(entity) != 0) continue;
      ++state.virtualStringWrites;
      // The counterpart of the combined case: a saved substring makes the combined files obsolete.
      DeleteAllCombinedStringFiles();
      ConsolePrintf("%s Update split virtual string %d file, updates %u\n\r", kFunction, entity,
                    state.virtualStringWrites);
    }
  }
}

void SaveMiscData() {
  if (DoesMiscDataFileExist() == 0 || IsMiscDataUpdateRequired() > 0) {
    // The writer takes off the request it saw once the file is committed.
    if (WriteMiscDataFile() != 0) return;
    ++state.miscWrites;
    ConsolePrintf("gn5main.main() Update MiscData file, total updates %u\n\r", state.miscWrites);
  }
}

}  // namespace

// ------------------------------------------------------------ state, clock

MainProgramState& MainState() { return state; }

// Besides the loop's state this resets the process monitor, firmware server, setup file and run
// time states. The supervisor clock is not touched, so a replacement set earlier stays in force.
void ResetMainProgramState() {
  state = MainProgramState{};
  ResetProcessMonitorState();
  ResetFirmwareServerState();
  ResetSetupFileState();
  ResetRunTimeState();
}

// Keeps a copy, so the caller's object need not outlive the call; null brings back the real clock
// and sleep.
void SetSupervisorClock(const SupervisorClock* replacement) { supervisorClock = replacement ? *replacement : SupervisorClock{}; }

void SupervisorSleepMs(uint32_t milliseconds) {
  if (supervisorClock.sleepMs != nullptr)
    supervisorClock.sleepMs(milliseconds);
  else
    msSleep(milliseconds);
}

int SupervisorPresentHour() { return supervisorClock.presentHour != nullptr ? supervisorClock.presentHour() : GetPresentHour(); }

uint32_t SupervisorUtcSeconds() { return supervisorClock.utcSeconds != nullptr ? supervisorClock.utcSeconds() : GetUTCseconds(); }

uint32_t SupervisorMonotonicSeconds() {
  return supervisorClock.monotonicSeconds != nullptr ? supervisorClock.monotonicSeconds() : get_sec();
}

int SupervisorPresentMinute() {
  return supervisorClock.presentMinute != nullptr ? supervisorClock.presentMinute() : GetPresentMinute();
}

// ------------------------------------------------------------------- pass

void MainLoopPass() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  ++state.loops;
  if (ptrVtlBatAgentObjects != nullptr) ptrVtlBatAgentObjects->ucVtlBatDeviceType = 1;
  // All three parts must have reported in. Until the combined mark is set, IsStringUpdateRequired
  // and IsVirtualStringUpdateRequired return 0, so half-loaded tables do not count as changes.
  if (cvm->usStringsInitialized == kStringsInitialized && cvm->usRemInitialized == kRemInitialized &&
      cvm->usQuorvelInitialized == kQuorvelInitialized)
    cvm->usVoltarisInitComplete = kVoltarisInitComplete;

  // loops has already been raised, so this work first runs on pass number kOnceAMinutePasses and
  // not right after start.
  if (state.loops % kOnceAMinutePasses == 0) {
    GetDriveSpace();
    GetUsbFlashDriveSpace();
    RegisterWithServer();
    GetEth0IPv4Address();
    if (!DeleteStands(cvm)) WriteAllBankFiles();
    HandleMaintenanceMode();
  }

  UpdateSPI();
  UpdateTime();
  ResetWatchdog();
  GetTemperature();
  ProcessMonitor();
  QuorvelSystemTask();
  LoadSetupFile();
  HandleEtcUnmount();
  ProcessWebXmlChanges();
  CheckLink("eth0");
  RunTime2();
  UpdateSPI();
  GetControllerStatus();

  // Must come before ServeStrings, which can only raise the flag to 1; in the other order this
  // assignment would overwrite what it found.
  cvm->cDischarge = static_cast<char>(CheckForAnyDischarge() & 0xFF);
  // Runs ahead of the savers below, which then see the standing delete in this same pass.
  if (cvm->deleteDatabase == kDeleteDatabaseRequest) BackupAndDeleteAllFiles();
  HandleRebootCountdown();

  // Called even while a delete stands, because its discharge check must go on; it skips its
  // deletes and saves by itself.
  ServeStrings(cvm);
  // The strings are set up before jars are added to them, and both before ServeVirtualStrings, so
  // the result can be saved in the same pass.
  if (cvm->ucCombinedVirtualStringInitRequired != 0) {
    InitCombinedVirtualStrings(1);
    AddJarsToCombinedVirtualString();
    cvm->ucCombinedVirtualStringInitRequired = 0;
  }
  // While a database delete stands nothing is saved: a file written now
  // would survive the delete.
  if (!DeleteStands(cvm)) {
    ServeVirtualStrings(cvm);
    SaveMiscData();
    WriteAllRemFiles();
    DeleteRequiredRemFiles();
  }

  // A false result means a shutdown request or no shared memory, and ends the wait early so that
  // the pass returns without sitting out the remaining iterations.
  for (int i = 0; i < kInnerIterations; ++i) {
    if (!MainInnerIteration()) break;
  }
  ++cvm->mainTaskLoops;
}

// Serves outputs, button and over-current inputs once, then waits in short sleeps with an SPI
// refresh before each. The shutdown test stands between the two, so the outputs are served once
// more but no time is spent sleeping.
bool MainInnerIteration() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return false;
  HandleSPiQueue(state.spiQueueID);
  OperateTheControllerOutputs();
  HandleWiFiButton();
  UpdateSPI();
  HandleUsbOverCurrent();
  if (cvm->shutdownRequest == kShutdownRequest) return false;
  for (int i = 0; i < kSpiRefreshesPerIteration; ++i) {
    UpdateSPI();
    SupervisorSleepMs(kSpiRefreshPauseMs);
  }
  return true;
}

// ------------------------------------------------------ inner-wait duties

void HandleSPiQueue(int spiQueueID) {
  // First compares the three output words with those last seen and refreshes the board when one
  // differs, which needs no queue. Then it takes at most one message from the queue.
  if (ptrCommonVolatileMemory != nullptr) {
    const uint16_t words[3] = {SPIoutWord(0), SPIoutWord(1), SPIoutWord(2)};
    if (words[0] != state.oldSPIdata[0] || words[1] != state.oldSPIdata[1] || words[2] != state.oldSPIdata[2]) {
      for (int i = 0; i < 3; ++i) state.oldSPIdata[i] = words[i];
      UpdateSPI();
      ++state.count;
    }
  }
  // Without a usable queue only the comparison above takes place.
  if (spiQueueID <= 0) return;
  // msgrcv requires a long message type in front of the text, and the size passed to it counts the
  // text alone.
  struct {
    long mtype;
    char mtext[kSpiMessageText];
  } message;
  // Type 0 takes the oldest message. IPC_NOWAIT keeps an empty queue from blocking the loop, and
  // MSG_NOERROR shortens an oversized message, which would otherwise stay queued and fail each
  // time.
  if (msgrcv(spiQueueID, &message, sizeof message.mtext, 0, IPC_NOWAIT | MSG_NOERROR) < 0) {
    // An empty queue is the normal case. It also shows that the queue works again, so the
    // remembered failure is cleared.
    if (errno == ENOMSG || errno == EAGAIN) {
      state.spiQueueFailure.Clear();
    } else {
      state.spiQueueFailure.Report(errno, "SPI Queue Handler", "", "gn5main");
    }
    return;
  }
  state.spiQueueFailure.Clear();
  // The text is not looked at: a message serves only as a signal to refresh the board.
  ++state.count;
  UpdateSPI();
}

void HandleWiFiButton() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  // The input is active low: a set bit means released, and even one such reading restarts the
  // count.
  if ((static_cast<uint16_t>(cvm->SPIinData) & kButtonInputBit) != 0) {
    state.buttonCount = 0;
    return;
  }
  // Testing for equality makes a long hold act once. The count runs on past the limit, so the
  // button must be released before it can trigger again.
  if (++state.buttonCount != kButtonHoldIterations) return;
  SPIoutClearBits(0, kButtonLedBit);
  UpdateSPI();
  RestoreDefaults();
  LogDebug("User,Restored default IP v4 address");
  cvm->uiControllerResetRequired = kControllerResetRequest;
}

void HandleUsbOverCurrent() {
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr) return;
  const struct {
    uint16_t input;
    uint16_t switchBit;
    uint16_t ledBit;
    const char* port;
    // A reference into the loop's state, because this table is rebuilt on each call while the
    // failure history must last between calls.
    RepeatedFailure& failure;
  } ports[] = {
      {kUsbFlashOverCurrentBit, kUsbFlashSwitchBit, kUsbFlashLedBit, "USB Flash Drive Port", state.usbFlashOverCurrent},
      {kUsbSpareOverCurrentBit, kUsbSpareSwitchBit, kUsbSpareLedBit, "USB Spare Port", state.usbSpareOverCurrent},
  };
  for (const auto& p : ports) {
    // Also active low: a set bit means no over-current. Recovery clears only the failure record;
    // the switch and LED bits are not changed back here.
    if ((static_cast<uint16_t>(cvm->SPIinData) & p.input) != 0) {
      p.failure.Clear();
      continue;
    }
    SPIoutChangeBits(1, p.ledBit, p.switchBit);
    UpdateSPI();
    p.failure.Report(-1, p.port, "Over Current", kFunction);
  }
}

void RestoreDefaults() { RestoreXMLFileDefaults(); }

// ------------------------------------------------------- objects and files

void HandleJarDelete(uint16_t string, uint16_t jar) {
  if (StringRow(string) == kNoRow || ptrVtlBatBatteryObjects == nullptr) return;
  const uint16_t jarRow = JarRow(string, jar);
  if (jarRow == kNoRow || ptrVtlBatBatteryObjects[jarRow].usVtlBatJarDeleteRequired == 0) return;
  // Taken off before the erase, while jarRow still points at this jar.
  ptrVtlBatBatteryObjects[jarRow].usVtlBatJarDeleteRequired = 0;
  EraseJar(JarEntityID(string, jar));
  // The string's row may move with the erase; look it up again.
  const uint16_t stringRow = StringRow(string);
  // Makes IsStringUpdateRequired return 1 for the string, so that its file is written again
  // without the jar.
  if (stringRow != kNoRow) ++ptrVtlBatStringObjects[stringRow].usVtlBatStringUpdateRequired;
  ConsolePrintf("HandleJarDelete() Delete string %d, jar %d\n\r", string, jar);
}

// Answers 1 when the string's file should be saved. The tests run from the single record to the
// walk over its jars and stop at the first hit. A call can change state: a due admittance time is
// cleared as it is reported.
int IsStringUpdateRequired(uint16_t string) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || ptrVtlBatStringObjects == nullptr) return 0;
  if (cvm->deleteDatabase != 0 || cvm->discovering != 0 || cvm->usVoltarisInitComplete != kVoltarisInitComplete)
    return 0;
  const uint16_t row = StringRow(string);
  if (row == kNoRow) return 0;
  VtlBatStringDefinations& record = ptrVtlBatStringObjects[row];
  if (record.usVtlBatStringDeleteRequired != 0) return 0;

  // Admittances measured half an hour ago are saved once.
  const uint32_t measured = record.uiVtlBatStringLastAdmittanceMeasTime;
  const uint32_t now = SupervisorUtcSeconds();
  // now > measured guards the unsigned subtraction. If the clock were set back so that now is 1000
  // and measured 1600, the difference would wrap to 4294966696 and look long overdue.
  if (measured != 0 && now > measured && now - measured > kAdmittanceSaveDelaySeconds) {
    record.uiVtlBatStringLastAdmittanceMeasTime = 0;
    return 1;
  }
  if (record.usVtlBatStringUpdateRequired != 0 || StringPropertiesChanged(row)) return 1;
  if (ptrVtlBatBatteryObjects == nullptr) return 0;
  // Bounded by the table limit as well as by the record's jar count, so too large a count cannot
  // lengthen the walk. Jars without a row are passed over.
  for (uint16_t jar = 1; jar <= record.usVtlBatStringJars && jar <= kMaxJarsPerString; ++jar) {
    const uint16_t jarRow = JarRow(string, jar);
    if (jarRow != kNoRow && JarChanged(jarRow)) return 1;
  }
  return 0;
}

// Takes a table row, not an entity, and checks it against kMaxVirtualStrings before indexing. A
// row waiting for deletion reports 0. deleteDatabase is not tested here; MainLoopPass skips the
// virtual strings while a delete stands.
uint16_t IsVirtualStringUpdateRequired(uint16_t row) {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm == nullptr || ptrVtlBatVirtualStringObjects == nullptr) return 0;
  if (cvm->discovering != 0 || cvm->usVoltarisInitComplete != kVoltarisInitComplete || row >= kMaxVirtualStrings)
    return 0;
  const VtlBatVirtualStringDefinations& record = ptrVtlBatVirtualStringObjects[row];
  if (record.usVtlBatVirtualStringDeleteRequired != 0) return 0;
  InitDataFileAccess(0);
  const bool changed = ReadUpdateCounter(record.usVtlBatVirtualStringUpdateRequired) != 0 ||
                       PropertyListsUpdateRequired(&vstringAnalogList, &vstringDiscreteList, row);
  return changed ? 1 : 0;
}

// Three sources can ask for a save: the shared request counter, which the crash handler also
// raises, the site record's counter and the site's property lists. Unlike the string checks, this
// one does not wait for initialization or discovery to finish.
int IsMiscDataUpdateRequired() {
  const CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  if (cvm != nullptr && ReadUpdateCounter(cvm->writeNonvolatileDataFile) != 0) return 1;
  const bool site =
      ptrVtlBatAgentObjects != nullptr && ReadUpdateCounter(ptrVtlBatAgentObjects->usVtlBatUpdateRequired) != 0;
  InitDataFileAccess(0);
  // The conditional binds more loosely than ||, so both tests together decide between 1 and 0. The
  // site has a single record, hence row 0.
  return site || PropertyListsUpdateRequired(&siteAnalogList, &siteDiscreteList, 0) ? 1 : 0;
}

// The console's main menu: the /etc RAM disk hand-over with gn5main, the
// screens it opens, and the controller-wide requests it posts (database
// delete and backup, web server stop, reboot, shutdown).
#include <memory>

#include "CommonMemory.h"
#include "ConsoleInput.h"
#include "ConsoleScreens.h"
#include "Console.h"
#include "FlashBackup.h"
#include "SharedMemory.h"
#include "UpdateCounter.h"
#include "Utilities.h"
#include "XmlScreens.h"

namespace {

// Every wait of the console goes through this pointer. It is never null, so ConsoleSleep() calls
// it unchecked.
ConsoleSleepFunction consoleSleep = sdelay;

constexpr uint32_t kHandOverWaitMs = 2000;
constexpr int kDeleteCountdownSeconds = 60;

constexpr const char* kMenu =
    "\n\rMain Menu\n\r\n"
    "item #\n\r"
    "  1 - IPv4\n\r"
    "  2 - IPv6\n\r"
    "  3 - SNMP\n\r"
    "  4 - Email\n\r"
    "  5 - Firmware Server\n\r"
    "  6 - NTP\n\r"
    "  7 - FTP\n\r"
    "  8 - Change Web Page Settings\n\r"
    "  9 - DNP3\n\r"
    " 10 - ModBus\n\r"
    " 11 - FTP Enable/Disable\n\r"
    " 12 - Lantronix Webpage\n\r"
    "\n\r"
    " 81 - Delete the Entire Database\n\r"
    " 89 - Backup Database to Flash Drive\n\r"
    " 90 - Help and Hints\n\r"
    " 91 - Shutdown gn5Web Only\n\r"
    " 94 - Reboot\n\r"
    " 95 - Shutdown GN5 Completely\n\r"
    " 99 - Exit this Application\n\r"
    "\n\r";

// gn5main takes the /etc RAM disk down while the console runs.
void StopEtcRamDisk(CommonVolatileMemory* cvm) {
  // The request stays at 1 while the menu runs; it is cleared by the exit item or by the signal
  // handler.
  cvm->unmountRequest = 1;
  ConsoleWrite("Standby for a moment while we stop the /etc Ram Disk\n\r");
  ConsoleSleep(kHandOverWaitMs);
  // There is no limit on the tries: the menu appears only after unmountStatus has become nonzero,
  // at the earliest after the first two-second wait.
  for (int tries = 1; cvm->unmountStatus == 0; ++tries) {
    ConsolePrintf("Waiting for the /etc RAM Disk to stop, try %d\n\r", tries);
    ConsoleSleep(kHandOverWaitMs);
  }
}

// One character answers a y/n question; only a lower-case y says yes.
bool ConfirmedWithY(const char* question) {
  ConsoleWrite(question);
  // The rest of the typed line is not discarded here; the menu does that before its next prompt.
  return ConsoleGetKey() == 'y';
}

// Needs two confirmations, with a key press between them to acknowledge the explanation. Declining
// either one returns before a request is posted.
void DeleteTheEntireDatabase(CommonVolatileMemory* cvm) {
  ConsoleWrite(" Delete the Entire Database!  ");
  if (AreYouSure() != 1) return;
  FlushInput();
  ConsoleWrite(" All data files will be backed up and then deleted.\n\r"
               " Then the controller will reset with an empty database.\n\r ");
  ConsoleGetKey();
  FlushInput();
  if (AreYouSure() != 1) return;
  RaiseUpdateCounter(cvm->exitAllLoops);
  cvm->deleteDatabase = kDeleteDatabaseRequest;
  cvm->uiControllerResetRequired = kControllerResetRequest;
  ConsoleWrite(" DO NOT remove power from the Controller\n\r");
  ConsoleWrite(" The Controller will reset in about 30 seconds\n\r\n\r");
  // 60 waits of 1000 ms show one dot a second for a minute, longer than the 30 seconds announced.
  // Afterwards the function returns to the menu like any other item.
  for (int second = 0; second < kDeleteCountdownSeconds; ++second) {
    ConsoleWrite(".");
    ConsoleSleep(1000);
  }
}

void BackupToFlashDrive() {
  ConsoleWrite("Backing up Database to Flash Drive\n\n\r");
  const int files = BackupDatabaseToFlashDrive();
  // Only -1 is a failure; a result of 0 is reported as 0 files backed up.
  if (files == -1)
    ConsoleWrite(" Backup Failed!\n\r\n\r");
  else
    ConsolePrintf("Backed up %d files\n\r", files);
}

}  // namespace

ConsoleSleepFunction SetConsoleSleep(ConsoleSleepFunction sleep) {
  ConsoleSleepFunction previous = consoleSleep;
  // Null puts the real delay back. The previous function is returned so that a caller can restore
  // it.
  consoleSleep = sleep != nullptr ? sleep : sdelay;
  return previous;
}

void ConsoleSleep(uint32_t ms) { consoleSleep(ms); }

int MainMenu() {
  // The shared memory must be attached before this runs, since the pointer is used without a test.
  // The two paths that return -1 leave unmountRequest set.
  CommonVolatileMemory* cvm = ptrCommonVolatileMemory;
  StopEtcRamDisk(cvm);
  // Large: one file's keys with their values; it lives as long as the menu.
  auto list = std::make_unique<ConfigParamList>();
  for (;;) {
    ConsoleWrite(kMenu);
    int item = kNoNumberEntered;
    // An empty line, a non-digit and a failed read all give kNoNumberEntered and repeat only the
    // prompt; a number that is not on the menu shows the whole menu again.
    while (item == kNoNumberEntered) {
      // What was typed ahead goes before the prompt shows, never after it.
      FlushInput();
      ConsoleWrite("Enter an item #: ");
      item = GetInteger();
      // An operator who hung up leaves as with 99.
      if (item == kNoNumberEntered && OperatorGone()) item = 99;
    }
    ConsoleWrite("\n\r");
    switch (item) {
      case 1: IPv4menu(); break;
      case 2: IPv6menu(); break;
      // The editor, DNP3 and Modbus screens take turns with this one list, so nothing in it may be
      // expected to last from one screen to the next.
      case 3: KeyValueEditor(list.get(), EditorFile::snmp); break;
      case 4: KeyValueEditor(list.get(), EditorFile::email); break;
      case 5: KeyValueEditor(list.get(), EditorFile::firmwareServer); break;
      case 6: NTPmenu(); break;
      case 7: KeyValueEditor(list.get(), EditorFile::ftp); break;
      case 8: KeyValueEditor(list.get(), EditorFile::passwords); break;
      case 9: DNP3Menu(list.get()); break;
      case 10: ModBusMenu(list.get()); break;
      case 11: FTPmenu(); break;
      case 12: LantronixWebmenu(); break;
      case 81: DeleteTheEntireDatabase(cvm); break;
      case 89: BackupToFlashDrive(); break;
      case 90:
        ConsoleWrite("GN5 Help and Hints\n\n\r");
        ConsoleWrite("Hint - Use the 'Delete' key to backspace\n\r");
        ConsoleWrite("\n\r");
        break;
      case 91:
        if (ConfirmedWithY(" Shutdown gn5Web Only.  Are you sure? (y/n):")) {
          // Only gn5Web is asked to stop, so the menu goes on, whereas reboot and complete
          // shutdown leave it.
          cvm->gn5WebShutdownRequest = kShutdownRequest;
          ConsoleWrite("Shutting down gn5Web\n\r");
        }
        break;
      case 94:
        if (ConfirmedWithY("GN5 Reboot Request.  Are you sure? (y/n):")) {
          // The same flag ends a database delete; without deleteDatabase set beside it, this is a
          // plain reset.
          cvm->uiControllerResetRequired = kControllerResetRequest;
          ConsoleWrite("Reboot in approximately 20 seconds!\n\r\n\r\n\r");
          return -1;
        }
        break;
      case 95:
        if (ConfirmedWithY("GN5 Shutdown Request.  Are you sure? (y/n):")) {
          cvm->shutdownRequest = kShutdownRequest;
          ConsoleWrite("Shutting Down all GN5 Programs!\n\r\n\r\n\r");
          return -1;
        }
        break;
      // 98 is not listed in the menu but leaves in the same way as 99.
      case 98:
      case 99:
        cvm->unmountRequest = 0;
        return 0;
      default:
        ConsoleWrite(" Unknown item, Try Again!\n\r\n");
        break;
    }
  }
}

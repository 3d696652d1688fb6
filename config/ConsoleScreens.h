// The configuration console gn5config: its main menu, the key/value editor
// over the plain configuration files and the web passwords, and the DNP3 and
// Modbus screens. Every screen works on the main menu's ConfigParamList and
// reads and writes through the calling thread's Console.
#pragma once
#include <cstdint>

#include "ConfigFile.h"

constexpr const char* kConsoleVersion = "1.43";
constexpr const char* kConfBackupFolder = "/home/admin/conf/backup";

// ---------------------------------------------------------------- program

// The whole program: single instance, store, menu, end. The exit status.
int Gn5ConfigMain();
// Runs the menu until the operator leaves: -1 after a reboot or shutdown
// request, else 0.
int MainMenu();
// SIGSEGV, and the operator's hang-up and termination signals, end the
// program after giving the /etc RAM disk back to gn5main.
void SignalInit();
void mysighandler(int signalNumber);

// The console's waits (the /etc hand-over and the delete countdown); tests
// replace it so that nothing really sleeps. The answer is the one before.
using ConsoleSleepFunction = void (*)(uint32_t ms);
ConsoleSleepFunction SetConsoleSleep(ConsoleSleepFunction sleep);
void ConsoleSleep(uint32_t ms);

// -------------------------------------------------------- key/value editor

// Screen kinds of the editor that the main menu opens.
enum class EditorFile { snmp, email, firmwareServer, ftp, passwords };

// Opens the editor on one of the main menu's files (or the passwords) and
// runs it until the operator leaves it.
void KeyValueEditor(ConfigParamList* list, EditorFile file);

void DisplayMenu(ConfigParamList* list);
// The item read (94 to 99 are actions for the caller), or 32766 when
// nothing was selected.
int SelectMenuItem(ConfigParamList* list);
// 0 when a value was added, -1 when cancelled.
int AddValue(ConfigParamList* list);
// 0, or -1 when cancelled.
int CloneKey(ConfigParamList* list);
// 0, -1 when cancelled, or the result of parsing the text again.
int AddKey(ConfigParamList* list);
// Rebuilds the file text from the list and saves it (with a numbered copy of
// the previous file): 0, or -1 when nothing was written.
int ReconstructConfigFile(ConfigParamList* list);

// Whether a key's values are shown masked (the passwords).
bool IsSecretKey(const char* key);
// Characters of the key line that the rebuild writes for the row.
int KeyLineLength(const ConfigParamList* list, int row);

// ------------------------------------------------------- DNP3 and Modbus

constexpr int kDnp3Keys = 12;
constexpr int kModBusKeys = 3;

int DNP3Menu(ConfigParamList* list);
void GetDnp3Config(ConfigParamList* list, int master);
int ModBusMenu(ConfigParamList* list);
void GetModBusConfig(ConfigParamList* list);

// ---------------------------------------------------------- shared helpers

// True once the operator's input has ended: every screen then leaves as if
// the operator had chosen to go without saving.
bool OperatorGone();
// A number typed at a prompt that repeats until one is entered; 32766 once
// the input has ended.
int ReadItemNumber(const char* prompt);
// Sets the first new value of a row: the text and its number.
void SetNewValue(ConfigParameter& row, const char* text, int number);

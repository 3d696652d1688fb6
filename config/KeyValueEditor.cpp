// The generic key/value screens: the list of keys with their present and
// entered values, the choice of a key and value to change, adding a value,
// cloning a key, adding a key, and the editor loop that the main menu runs
// over each plain configuration file and over the web passwords.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <strings.h>

#include "CommonMemory.h"
#include "ConsoleInput.h"
#include "ConsoleScreens.h"
#include "Console.h"
#include "DevicePath.h"
#include "Logging.h"
#include "SharedMemory.h"

namespace {

constexpr const char* kMask = "********";
constexpr int kPasswordLength = sizeof CommonNonvolatileMemory::webPassword1 - 1;

bool InMemoryList(const ConfigParamList* list) {
  return list->fileType == FileType::ft_miscData || list->fileType == FileType::ft_dnp3Data;
}

// The mask has a fixed width, so the screen does not show the length of a secret either. Value
// texts meant for the console go through this function.
const char* Shown(const char* key, const char* text) { return IsSecretKey(key) ? kMask : text; }

void ClearValue(Value& value) {
  value.valueType = ValueType::vt_noType;
  value.stringValue[0] = '\0';
  value.numberValue = 0;
  value.valid = 0;
}

// The row after the last key, emptied and named: the new last key.
ConfigParameter* AppendKey(ConfigParamList* list, const char* key) {
  // list->keys is both the number of rows and the index of the next free one, so the limit is
  // tested before a row is touched. A full list stays as it is and the caller gets null.
  if (list->keys >= kConfigMaxKeys) {
    ConsoleWrite("Too many Keys \n\r");
    return nullptr;
  }
  ConfigParameter& row = list->param[list->keys];
  row.paramPtr = nullptr;
  row.nextLinePtr = nullptr;
  row.oldValues = 0;
  row.newValues = 0;
  row.markedForDeletion = 0;
  // The row may hold leftovers, for example from a clone that CloneKey took back by lowering the
  // count, so its value slots are cleared before it counts as a key.
  for (Value& value : row.oldValue) ClearValue(value);
  for (Value& value : row.newValue) ClearValue(value);
  std::snprintf(row.paramKey, sizeof row.paramKey, "%s", key);
  ++list->keys;
  return &row;
}

// Leaves numberValue alone and cuts a text that does not fit, so code that keeps the text runs
// FitsRow first.
void StoreText(Value& value, const char* text) {
  std::snprintf(value.stringValue, sizeof value.stringValue, "%s", text);
  value.valueType = ValueType::vt_string;
  value.valid = 1;
}

// A text for a value of the row: longer lines than the parser reads back, or
// passwords longer than their field, are refused with a message.
bool FitsRow(const ConfigParamList* list, int row, Value& slot, const char* text) {
  if (list->fileType == FileType::ft_miscData && IsSecretKey(list->param[row].paramKey) &&
      std::strlen(text) > static_cast<size_t>(kPasswordLength)) {
    ConsolePrintf("\aToo long, at most %d characters!\n\r", kPasswordLength);
    return false;
  }
  if (list->fileType != FileType::ftConfig) return true;
  // KeyLineLength measures a row as it stands, so the text is put into the slot for the
  // measurement and the former value is put back. Accepted or refused, the slot ends as it began
  // and the caller does the storing.
  Value saved = slot;
  StoreText(slot, text);
  const int length = KeyLineLength(list, row);
  slot = saved;
  if (length > kConfigTextLength) {
    ConsolePrintf("\aThe key line would be %d characters, at most %d fit!\n\r", length, kConfigTextLength);
    return false;
  }
  return true;
}

// A number from `low` to `high` asked for with `prompt` until one is given;
// -1 once the input has ended.
int AskNumberInRange(const char* prompt, int low, int high) {
  // A null prompt means that the caller has already printed its question. `low` must be zero or
  // more, or the -1 for ended input could not be told from an answer.
  for (;;) {
    if (prompt != nullptr) ConsoleWrite(prompt);
    const int number = GetInteger();
    if (number >= low && number <= high) return number;
    // Tested after the range, so a good last answer still counts. Without it the loop would not
    // stop on ended input.
    if (OperatorGone()) return -1;
  }
}

// One line of text: its length, 0 for an empty line, -1 for an invalid one
// or the end of the input.
int ReadText(StringBuffer& buffer) { return GetString(&buffer, 0); }

// The whole key at the start of a line of the text, commented out or not:
// where its line starts, or null. `commented` tells which.
const char* FindKeyLine(const ConfigParamList* list, const char* key, bool* commented) {
  const char* text = list->inputBuffer;
  const size_t length = list->inputLength > 0 ? static_cast<size_t>(std::min(list->inputLength, kConfigBufferSize)) : 0;
  const std::string_view wanted(key);
  // An empty key would match a blank line, since zero characters compare as equal and the line
  // feed passes as the end of a key.
  if (wanted.empty()) return nullptr;
  for (size_t line = 0; line < length;) {
    size_t at = line;
    const bool hashed = text[at] == '#';
    if (hashed) ++at;
    if (length - at >= wanted.size() && strncasecmp(text + at, key, wanted.size()) == 0) {
      const size_t after = at + wanted.size();
      // The match must cover the whole key: a search for "mail" meets 'h' in "mailhost x" and
      // passes the line over. At the end of the text a zero stands in, so nothing is read past the
      // length.
      const char c = after < length ? text[after] : '\0';
      if (c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == list->keyDelimiter) {
        *commented = hashed;
        return text + line;
      }
    }
    const void* feed = std::memchr(text + line, '\n', length - line);
    if (feed == nullptr) break;
    line = static_cast<size_t>(static_cast<const char*>(feed) - text) + 1;
  }
  return nullptr;
}

// Step 5 of the item choice: one value of the row gets a new text.
void ChangeOneValue(ConfigParamList* list, int row) {
  ConfigParameter& p = list->param[row];
  // Slots count from zero, the operator from one. With no present value or a single one there is
  // nothing to choose, and slot 0 is used without asking.
  int slot = 0;
  if (p.oldValues > 1) {
    ConsoleWrite("Enter the number of the value to Change(1 or 2 or 3...): ");
    const int chosen = AskNumberInRange(nullptr, 1, p.oldValues);
    if (chosen < 0) return;
    slot = chosen - 1;
  }
  if (InMemoryList(list)) {
    ConsoleWrite("Enter New Value: ");
  } else {
    ConsoleWrite("To remove a value enter a space\n\r");
    ConsolePrintf("Enter New Value [%d]: ", slot + 1);
  }
  StringBuffer buffer{};
  int length;
  while ((length = ReadText(buffer)) < 0) {
    if (OperatorGone()) return;
  }
  if (length == 0) return;
  // The entry goes beside the present value, not over it, so DisplayMenu can show both and
  // KeyLineLength can prefer the new one.
  Value& entered = p.newValue[slot];
  if (!FitsRow(list, row, entered, buffer.line)) return;
  if (!entered.valid) ++p.newValues;
  StoreText(entered, buffer.line);
  ++list->cChangesMade;
}

struct FileScreen {
  EditorFile file;
  const char* path;
  const char* backup;
  const char* heading;
  char delimiter;
};

// The passwords have no row here, because KeyValueEditor fills that list without this table.
// Another plain file needs its own row, or the editor returns at once.
constexpr FileScreen kFileScreens[] = {
    {EditorFile::snmp, "/home/admin/conf/snmpd.conf", "/home/admin/conf/backup/snmpd.conf",
     "\n\r\nSNMP Configuration Menu\n\r", ' '},
    {EditorFile::email, "/home/admin/conf/mail.conf", "/home/admin/conf/backup/mail.conf",
     "\n\r\nEmail Client Configuration Menu\n\r", ' '},
    {EditorFile::firmwareServer, "/home/admin/conf/fwserv.conf", "/home/admin/conf/backup/fwserv.conf",
     "\n\r\nFirmware Server Configuration Menu\n\r", ' '},
    {EditorFile::ftp, "/home/admin/conf/vsftpd.conf", "/home/admin/conf/backup/vsftpd.conf",
     "\n\r\nFTP Configuration Menu\n\r", '='},
};

}  // namespace

// The comparison is exact, including case and blanks, so a key is masked when it is spelled here
// just as it stands in the list.
bool IsSecretKey(const char* key) {
  return std::strcmp(key, "Administrator Password") == 0 || std::strcmp(key, "User Password") == 0 ||
         std::strcmp(key, "serverPassword") == 0;
}

// Counts one character for the comment sign of a key marked for removal, then the key, then a
// separator and the text for each valid value, an entered value replacing the present one in its
// slot. A key of 14 characters with one value of 6 gives 14 + 1 + 6 = 21, or 22 when marked.
int KeyLineLength(const ConfigParamList* list, int row) {
  const ConfigParameter& p = list->param[row];
  int length = (p.markedForDeletion ? 1 : 0) + static_cast<int>(std::strlen(p.paramKey));
  for (int v = 0; v < kConfigMaxValues; ++v) {
    const Value* value = p.newValue[v].valid ? &p.newValue[v] : p.oldValue[v].valid ? &p.oldValue[v] : nullptr;
    if (value != nullptr) length += 1 + static_cast<int>(std::strlen(value->stringValue));
  }
  return length;
}

// Loops that ask again after a bad entry must test this, or they would not stop once the input has
// ended.
bool OperatorGone() { return ConsoleInputEnded(); }

// Returns kNoNumberEntered only when the input has ended, so a caller can take it as the sign to
// leave.
int ReadItemNumber(const char* prompt) {
  for (;;) {
    if (prompt != nullptr) ConsoleWrite(prompt);
    const int number = GetInteger();
    if (number != kNoNumberEntered || OperatorGone()) return number;
  }
}

// Fills slot 0 with text and number together and leaves valueType alone. The count is set to 1,
// not raised, so repeated calls do not add up; cChangesMade is not touched.
void SetNewValue(ConfigParameter& row, const char* text, int number) {
  Value& entered = row.newValue[0];
  std::snprintf(entered.stringValue, sizeof entered.stringValue, "%s", text);
  entered.numberValue = number;
  entered.valid = 1;
  row.newValues = 1;
}

void DisplayMenu(ConfigParamList* list) {
  const bool inMemory = InMemoryList(list);
  ConsoleWrite(inMemory ? "item #   Key                 (presentValue) -> newValue\n\r"
                        : "item #   Key    (presentValue1) (presentValue2)... -> newValue1 newValue2...\n\r");
  for (int r = 0; r < list->keys && r < kConfigMaxKeys; ++r) {
    const ConfigParameter& p = list->param[r];
    ConsolePrintf(" %2d - %s", r + 1, p.paramKey);
    for (int v = 0; v < kConfigMaxValues && p.oldValue[v].valid; ++v)
      ConsolePrintf(" (%s)", Shown(p.paramKey, p.oldValue[v].stringValue));
    if (p.markedForDeletion) ConsoleWrite("  Marked for Removal");
    if (p.newValues > 0) {
      ConsoleWrite(" ->");
      // With present values a and b, and c entered for the second, the row reads "(a) (b) -> (a)
      // c": an untouched slot repeats its present value in brackets.
      for (int v = 0; v < kConfigMaxValues; ++v) {
        if (p.newValue[v].valid)
          ConsolePrintf(" %s", Shown(p.paramKey, p.newValue[v].stringValue));
        else if (p.oldValue[v].valid)
          ConsolePrintf(" (%s)", Shown(p.paramKey, p.oldValue[v].stringValue));
      }
    }
    ConsoleWrite("\n\r");
  }
  if (list->fileType == FileType::ft_miscData) {
    ConsoleWrite("\n\r");
  } else if (list->fileType == FileType::ft_dnp3Data) {
    ConsoleWrite("\n\r");
    ConsoleWrite(" 97 - Reload the DNP3 Map\n\r");
  } else {
    ConsoleWrite("\n\r");
    ConsoleWrite(" 94 - Clone a key\n\r");
    ConsoleWrite(" 95 - Remove a Key\n\r");
    ConsoleWrite(" 96 - Add a Key\n\r");
    ConsoleWrite(" 97 - Add a value to an existing key\n\r");
  }
  ConsoleWrite(" 98 - Exit without Saving\n\r");
  ConsoleWrite(" 99 - Save Changes and Exit this Menu\n\r");
  ConsoleWrite("\n\r");
}

// A chosen row is edited in here and its number returned, while commands go back for the caller to
// carry out. A removal takes two entries: 95 sets a flag, then the key number marks the row, so 95
// followed by 3 marks the third key and returns 3.
int SelectMenuItem(ConfigParamList* list) {
  const bool inMemory = InMemoryList(list);
  bool remove = false;
  int number = 0;
  ConsoleWrite("Enter an item #: ");
  for (;;) {
    number = GetInteger();
    // Ended input is turned into 98, so the editor leaves without saving.
    if (number == kNoNumberEntered && OperatorGone()) return 98;
    if (number == kNoNumberEntered || number == 0) continue;
    // Commands are tested before rows. While a removal waits for its key number, a second 95 is
    // returned to the caller instead of asking again.
    if (number >= 94 && number <= 99 && (number != 95 || remove)) return number;
    if (number == 95) {
      remove = true;
      ConsoleWrite("Enter the key number to remove: ");
      continue;
    }
    break;
  }
  ConsolePrintf("\n\rmenuItem = %d\n\r", number);
  // A row past the last key is no key: edits there would never be written.
  if (number > list->keys || number > kConfigMaxKeys) {
    ConsoleWrite(" Unknown item, Try Again!\n\r\n\r");
    return kNoNumberEntered;
  }
  const int row = number - 1;
  ConfigParameter& p = list->param[row];
  ConsolePrintf(inMemory ? "Selected: %s\n\rPresent Value:" : "Selected Key: %s\n\rPresent Values:", p.paramKey);
  for (int v = 0; v < kConfigMaxValues && p.oldValue[v].valid; ++v) {
    if (inMemory)
      ConsolePrintf(" %s", Shown(p.paramKey, p.oldValue[v].stringValue));
    else
      ConsolePrintf(" [%d]%s", v + 1, Shown(p.paramKey, p.oldValue[v].stringValue));
  }
  ConsoleWrite("\n\r");

  if (remove) {
    p.markedForDeletion = 1;
    ConsoleWrite("\n\rThis Key is marked for removal.\n\rThe Key will be converted to a comment when he file is saved.\n\r");
  } else {
    ChangeOneValue(list, row);
  }
  ConsoleWrite("\n\r\n\r");
  return number;
}

int AddValue(ConfigParamList* list) {
  const int key =
      AskNumberInRange("Enter the number of the Key to add the value to (zero to cancel): ", 0, list->keys);
  if (key <= 0) return -1;
  const int row = key - 1;
  ConfigParameter& p = list->param[row];
  // The first slot behind the present values: a key with two of them gets index 2, and the prompt
  // asks for value 3.
  const int slot = p.oldValues;
  if (slot >= kConfigMaxValues) {
    ConsoleWrite("Too many Values for this key?\n\r");
    return -1;
  }
  ConsolePrintf("Enter value %d: ", slot + 1);
  StringBuffer buffer{};
  if (ReadText(buffer) <= 0) return -1;
  if (!FitsRow(list, row, p.newValue[slot], buffer.line)) return -1;
  StoreText(p.newValue[slot], buffer.line);
  ++p.newValues;
  ++list->cChangesMade;
  return 0;
}

// Takes over the key name and the number of present values; the texts are asked for anew.
// Declining the question returns 0, the same as a finished clone.
int CloneKey(ConfigParamList* list) {
  const int key = AskNumberInRange("Enter the number of the Key to clone (zero to cancel): ", 0, list->keys);
  if (key <= 0) return -1;
  ConsolePrintf("Cloning key '%s'\n\r", list->param[key - 1].paramKey);
  if (AreYouSure() != 1) return 0;
  const int values = std::min<int>(list->param[key - 1].oldValues, kConfigMaxValues);
  char name[kConfigTextLength + 1];
  std::snprintf(name, sizeof name, "%s", list->param[key - 1].paramKey);
  ConfigParameter* clone = AppendKey(list, name);
  if (clone == nullptr) return -1;
  const int row = list->keys - 1;
  ConsolePrintf("The new key will have %d values.\n\r", values);
  ConsoleGetKey();
  FlushInput();
  // A refused or empty entry is asked for again, so a finished clone has as many values as its
  // model. They are stored as present values, not as entered ones.
  for (int v = 0; v < values; ++v) {
    for (;;) {
      ConsolePrintf("Enter value %d: ", v + 1);
      StringBuffer buffer{};
      const int length = ReadText(buffer);
      if (OperatorGone()) {
        // Half a key is not kept.
        --list->keys;
        return -1;
      }
      if (length <= 0 || !FitsRow(list, row, clone->oldValue[v], buffer.line)) continue;
      StoreText(clone->oldValue[v], buffer.line);
      ++clone->oldValues;
      ++list->cChangesMade;
      break;
    }
  }
  return 0;
}

// A key already in the list is refused, a key commented out in the text is brought back by parsing
// the text again, and otherwise a new row is appended and its values are asked for.
int AddKey(ConfigParamList* list) {
  StringBuffer key{};
  for (;;) {
    ConsoleWrite("Enter the new Key: ");
    const int length = ReadText(key);
    if (length < 0) return -1;
    if (length > 0) break;
  }
  ConsolePrintf("Searching for key '%s'\n\r", key.line);
  // A second line of a key is made by cloning it, not by adding it again.
  for (int r = 0; r < list->keys && r < kConfigMaxKeys; ++r) {
    if (strcasecmp(list->param[r].paramKey, key.line) != 0) continue;
    ConsolePrintf("Key '%s' exists, item %d: 97 adds a value to it, 94 clones it\n\r", list->param[r].paramKey, r + 1);
    return -1;
  }
  bool commented = false;
  const char* line = FindKeyLine(list, key.line, &commented);
  if (line != nullptr && commented) {
    ConsoleWrite("Key Found in the file, Rebuilding the Menu with the key and its values\n\r");
    ConsolePrintf("AddKey() inputPtr %p\n\r", static_cast<const void*>(line));
    // The dump stays inside the text.
    const char* end = list->inputBuffer + std::min(list->inputLength, kConfigBufferSize);
    const char* from = std::max<const char*>(list->inputBuffer, line - 16);
    ShowBuffer(from, static_cast<int>(std::min<ptrdiff_t>(32, end - from)), 0);
    // The '#' is overwritten with a blank, not removed, so the text keeps its length and later
    // lines stay where they are.
    list->inputBuffer[line - list->inputBuffer] = ' ';
    InitKeysAndValues(list);
    return DeconstructConfigFile(list, 1);
  }
  ConsolePrintf("Key not found, Adding key '%s'\n\r", key.line);
  ConfigParameter* added = AppendKey(list, key.line);
  if (added == nullptr) return -1;
  const int row = list->keys - 1;
  char prompt[80];
  std::snprintf(prompt, sizeof prompt, "Enter the number of values associated with this key (0 to %d): ",
                kConfigMaxValues);
  // On ended input this is -1, so the loop below does not run and the key stays without values.
  const int values = AskNumberInRange(prompt, 0, kConfigMaxValues);
  for (int v = 0; v < values; ++v) {
    ConsolePrintf("Enter value %d: ", v + 1);
    StringBuffer buffer{};
    if (ReadText(buffer) <= 0) {
      if (OperatorGone()) break;
      continue;
    }
    // Indexed by the values stored so far, not by v, so a skipped entry leaves no gap: with three
    // entries and the second empty, the others land in slots 0 and 1 and oldValues is 2.
    Value& slot = added->oldValue[added->oldValues];
    if (!FitsRow(list, row, slot, buffer.line)) continue;
    StoreText(slot, buffer.line);
    ++added->oldValues;
    ++list->cChangesMade;
  }
  return 0;
}

// Loads the chosen list, then runs the menu until the operator saves or leaves, or the input ends.
// Edits stay in memory until 99 is chosen; 98 returns without writing them.
void KeyValueEditor(ConfigParamList* list, EditorFile file) {
  if (file == EditorFile::passwords) {
    InitConfigFile(list, "", "", FileType::ft_miscData);
    GetPasswords(list);
    list->keys = 2;
  } else {
    const FileScreen* screen = nullptr;
    for (const FileScreen& s : kFileScreens)
      if (s.file == file) screen = &s;
    if (screen == nullptr) return;
    InitConfigFile(list, DevicePath(screen->path).c_str(), DevicePath(screen->backup).c_str(), FileType::ftConfig);
    list->keyDelimiter = screen->delimiter;
    ConsoleWrite(screen->heading);
    DeconstructConfigFile(list, 0);
  }
  for (;;) {
    int item = 0;
    // Row edits are finished inside SelectMenuItem, so a number below 94 just shows the menu again
    // with the new state.
    while (item < 94) {
      DisplayMenu(list);
      item = SelectMenuItem(list);
    }
    bool leave = false;
    bool cancelled = false;
    switch (item) {
      case 99:
        ConsoleWrite("\n\rThe changes will take affect following the next reset.\n\r\n");
        ReconstructConfigFile(list);
        SavePasswords(list);
        leave = true;
        break;
      case 98:
        leave = true;
        break;
      case 97:
        ConsoleWrite("Add a value to an existing key\n\r");
        cancelled = AddValue(list) != 0;
        break;
      case 96:
        ConsoleWrite("MainMenu() Add Key \n\r");
        AddKey(list);
        break;
      // Reached when 95 is entered a second time instead of a key number. Marking is done in
      // SelectMenuItem, so nothing is left to do here.
      case 95:
        ConsoleWrite("MainMenu() Delete \n\r");
        break;
      case 94:
        ConsoleWrite("MainMenu() Clone a key. \n\r");
        CloneKey(list);
        break;
      default:
        break;
    }
    // zelsnmp rereads mail.conf whenever this is set.
    if (file == EditorFile::email && !cancelled && ptrCommonVolatileMemory != nullptr)
      ptrCommonVolatileMemory->reinitializeEmailSettings = 1;
    // The input can also end inside an add or a clone; this leaves at once, without saving,
    // instead of showing the menu again.
    if (leave || (OperatorGone() && item != 99)) return;
  }
}

// The DNP3 screen (the outstation record and one of the four master records)
// and the Modbus screen (the Modbus TCP settings of the nonvolatile record).
// Both collect new values in the list and copy them into the shared records
// only when the operator saves.
#include <cstdio>
#include <cstring>
#include <utility>

#include "CommonMemory.h"
#include "ConsoleInput.h"
#include "ConsoleScreens.h"
#include "Console.h"
#include "InterfaceRecords.h"
#include "Logging.h"
#include "SharedMemory.h"
#include "SharedSegments.h"
#include "UpdateCounter.h"
#include "XmlConfig.h"

namespace {

// These limits keep the narrowing casts in the save code lossless: ports up to 32000 and addresses
// up to 65535 fit 16 bits, a unit ID up to 255 fits 8. A limit raised beyond its field's width
// would let a cut number be stored.
constexpr int kMaxInterMessageDelay = 5000;
constexpr int kMaxPort = 32000;
constexpr int kMaxDnp3Address = 65535;
constexpr int kMinFragment = 250;
constexpr int kMaxFragment = 32000;
constexpr int kMaxUnitId = 255;  // the field is 8 bits wide

// Rows of the DNP3 list (key number − 1).
enum Dnp3Row {
  // The order is fixed by the item numbers. Dnp3Item turns items 5 to 7 into rows by subtracting
  // 1, so item 6 edits rowPortFromMessage (5). A row added or moved here needs the same change in
  // the switch, in GetDnp3Config and in kDnp3Keys.
  rowEnabled, rowMasterIp, rowMasterAddress, rowMasterUdpPort, rowVerifyUdpIp, rowPortFromMessage,
  rowGroup60, rowOutstationAddress, rowOutstationTcpPort, rowOutstationUdpPort, rowFragmentSize, rowDelay,
};
// Item numbers are again the row plus 1, and the count must match kModBusKeys.
enum ModBusRow { rowModBusEnable, rowModBusPort, rowModBusUnitId };

// Makes one row that stands for a record field instead of a line of a file, hence the null text
// pointers. The newValues count goes to 0, but the newValue entries and their valid flags are not
// touched here; Present() and Entered() go by those flags, and both screens call InitConfigFile
// before they fill rows.
void FillKey(ConfigParamList* list, int row, const char* key, ValueType type, const char* text, int number) {
  ConfigParameter& p = list->param[row];
  std::snprintf(p.paramKey, sizeof p.paramKey, "%s", key);
  Value& present = p.oldValue[0];
  present.valueType = type;
  std::snprintf(present.stringValue, sizeof present.stringValue, "%s", text);
  present.numberValue = number;
  present.valid = 1;
  p.oldValues = 1;
  p.newValues = 0;
  p.paramPtr = nullptr;
  p.nextLinePtr = nullptr;
  p.markedForDeletion = 0;
}

void FillNumber(ConfigParamList* list, int row, const char* key, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  FillKey(list, row, key, ValueType::vt_integer, text, number);
}

void FillEnable(ConfigParamList* list, int row, const char* key, int field) {
  // Only 1 shows as enabled; 2 and anything else, such as 0, show as disabled, while numberValue
  // keeps the raw field.
  FillKey(list, row, key, ValueType::vt_enaDis, field == 1 ? "Enable" : "Disable", field);
}

// Prefers what was entered on this visit to the stored value, so a prompt shows the operator's
// latest number even before it is saved.
int Present(const ConfigParamList* list, int row) {
  const Value& entered = list->param[row].newValue[0];
  return entered.valid ? entered.numberValue : list->param[row].oldValue[0].numberValue;
}

// Changes that the screens note while the operator edits.
struct Notes {
  // Decides whether leaving with 99 saves at all.
  bool change = false;
  // Adds the reset message on saving. It is only set together with change; the Modbus screen does
  // not use it, as it shows its message on every save.
  bool reset = false;
};

// A number for `row`, prompted with `format` (which takes `prefix` numbers
// first, then the present value); stored when it lies in [low, high].
// Outside it the message of that side is shown, and with `waitOnError` the
// operator acknowledges it.
bool EnterNumber(ConfigParamList* list, int row, const char* prompt, int low, int high, bool waitOnError) {
  // The prompt arrives already formatted, so it is printed through "%s" and not used as a format
  // itself.
  ConsolePrintf("%s", prompt);
  const int number = GetInteger();
  if (number == kNoNumberEntered) return false;
  // Both limits are allowed values: for the fragment size 249 is too small and 250 is stored.
  // GetInteger yields no negative numbers, so with a low limit of 0 the "Too Small" message cannot
  // appear.
  if (number > high || number < low) {
    ConsoleWrite(number > high ? "\aValue Too Big!\n\r" : "\aValue Too Small!\n\r");
    if (waitOnError) WaitForAnyKey();
    return false;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  // The text is kept beside the number because the log lines on saving print the text, while the
  // records take the number. Entering the present value again also counts as a change.
  SetNewValue(list->param[row], text, number);
  ++list->cChangesMade;
  return true;
}

bool EnterEnable(ConfigParamList* list, int row) {
  const int choice = GetEnableOrDisable(NewOrOldValue(list, row));
  // A key other than e or d leaves the row as it was. Otherwise the choice is 1 or 0, which
  // HandleEnableOrDisable stores as 1 or 2.
  if (choice < 0) return false;
  HandleEnableOrDisable(list, choice, row);
  ++list->cChangesMade;
  return true;
}

bool EnterMasterIp(ConfigParamList* list) {
  IPaddress ip{};
  ExtractIPv4addressFromString(NewOrOldValue(list, rowMasterIp), ip.oldIP4);
  // Both tests are needed: GetIPv4address can return 0 after a declined address followed by an
  // empty line, and then only the comparison shows that nothing is to be stored.
  if (GetIPv4address(&ip) != 0 || CompareIPs(&ip) == 0) return false;
  char text[24];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip.newIP4[0], ip.newIP4[1], ip.newIP4[2], ip.newIP4[3]);
  // The address lives in the text alone, so the number is 0 and has no meaning for this row.
  SetNewValue(list->param[rowMasterIp], text, 0);
  ++list->cChangesMade;
  return true;
}

// Null means that the row was not edited. The save code then skips the field, so a value changed
// elsewhere in the meantime is not overwritten with the one read when the screen opened.
const Value* Entered(const ConfigParamList* list, int row) {
  const Value& entered = list->param[row].newValue[0];
  return entered.valid ? &entered : nullptr;
}

// Stores an entered enable (1 or 2) into `field`; the debug line only when
// the field really changes.
void SaveEnable(const ConfigParamList* list, int row, uint16_t& field, const char* enabled, const char* disabled) {
  const Value* entered = Entered(list, row);
  if (entered == nullptr) return;
  const uint16_t value = static_cast<uint16_t>(entered->numberValue);
  // Compared before the field is overwritten. Only a move between 1 and 2 is logged; a field that
  // held some other value, such as 0, takes the new one without a line.
  if (field == 2 && value == 1) LogDebug(enabled);
  if (field == 1 && value == 2) LogDebug(disabled);
  field = value;
}

// Copies the edited rows into the shared records, one test per row. The outstation rows and the
// overall enable go to the system record, which all masters share; the others go to the chosen
// master's record. The master must already be within 1 to kDNP3Masters, since it is used as an
// index without a check.
void SaveDnp3(const ConfigParamList* list, int master) {
  DNP3SystemDefination& system = *ptrDNP3SystemObjects;
  DNP3MasterRecord& record = ptrDNP3MasterRecords[master - 1];
  // Old and new text of a row for the log lines. The old text is the one read when the screen
  // opened, and both pointers refer into the list.
  auto texts = [list](int row) {
    return std::pair<const char*, const char*>(list->param[row].oldValue[0].stringValue,
                                               list->param[row].newValue[0].stringValue);
  };
  SaveEnable(list, rowEnabled, system.usEnabled, "User,Enabled DNP3", "User,Disabled DNP3");
  SaveEnable(list, rowGroup60, record.usGroup60IncludesGroup20, "User,Enabled Group60 includes Group20",
             "User,Disabled Group60 includes Group20");
  SaveEnable(list, rowVerifyUdpIp, record.usVerifyUdpIp, "User,Enabled Verify UDP IP Address",
             "User,Disabled Verify UDP IP Address");
  SaveEnable(list, rowPortFromMessage, record.usGetPortFromMsg,
             "User,Enabled respond to the UDP port specified in the message",
             "User,Disabled respond to the UDP port specified in the messqage");
  if (const Value* entered = Entered(list, rowMasterIp)) {
    int from[4] = {}, to[4] = {};
    ExtractIPv4addressFromString(list->param[rowMasterIp].oldValue[0].stringValue, from);
    ExtractIPv4addressFromString(entered->stringValue, to);
    std::memset(record.cMasterIp, 0, sizeof record.cMasterIp);
    std::memcpy(record.cMasterIp, entered->stringValue,
                strnlen(entered->stringValue, sizeof record.cMasterIp - 1));
    LogDebugf("User,Changed IPv4 Address from %d.%d.%d.%d to %d.%d.%d.%d", from[0], from[1], from[2], from[3], to[0],
              to[1], to[2], to[3]);
  }
  if (const Value* entered = Entered(list, rowMasterAddress)) {
    record.usMasterAddress = static_cast<uint16_t>(entered->numberValue);
    auto [from, to] = texts(rowMasterAddress);
    LogDebugf("User,Changed DNP3 Master %d Address from %s to %s", master, from, to);
  }
  if (const Value* entered = Entered(list, rowOutstationAddress)) {
    system.usOutstationAddress = static_cast<uint16_t>(entered->numberValue);
    auto [from, to] = texts(rowOutstationAddress);
    LogDebugf("User,Changed DNP3 Outstation Address from %s to %s", from, to);
  }
  if (const Value* entered = Entered(list, rowOutstationTcpPort)) {
    system.usOutstationTcpPort = static_cast<uint16_t>(entered->numberValue);
    auto [from, to] = texts(rowOutstationTcpPort);
    LogDebugf("User,Changed DNP3 Outstation TCP Port from %s to %s", from, to);
  }
  if (const Value* entered = Entered(list, rowOutstationUdpPort)) {
    system.usOutstationUdpPort = static_cast<uint16_t>(entered->numberValue);
    auto [from, to] = texts(rowOutstationUdpPort);
    LogDebugf("User,Changed DNP3 Outstation UDP Port from %s to %s", from, to);
  }
  if (const Value* entered = Entered(list, rowMasterUdpPort)) {
    record.usMasterUdpPort = static_cast<uint16_t>(entered->numberValue);
    auto [from, to] = texts(rowMasterUdpPort);
    LogDebugf("User,Changed DNP3 Master %d UDP Port from %s to %s", master, from, to);
  }
  if (const Value* entered = Entered(list, rowFragmentSize)) {
    record.uiMaxAppTxFragmentSize = static_cast<uint32_t>(entered->numberValue);
    auto [from, to] = texts(rowFragmentSize);
    LogDebugf("User,Changed DNP3 Master %d Maximum Tx Fragment from %s to %s", master, from, to);
  }
  if (const Value* entered = Entered(list, rowDelay)) {
    record.usInterMessageDelay = static_cast<uint16_t>(entered->numberValue);
    auto [from, to] = texts(rowDelay);
    LogDebugf("User,Changed DNP3 Master %d Inter Message Delay from %smS to %smS", master, from, to);
  }
  // Raised only after all fields are written, so that a reader that reacts to the counter does not
  // start on a half-updated record.
  RaiseUpdateCounter(record.usDnp3UpdateRequired);
  LogDebug("User,Exit DNP3 Changes Saved");
}

// The item's action on the DNP3 screen; the item that ends the screen, or 0.
int Dnp3Item(ConfigParamList* list, int item, int master, Notes& notes) {
  char prompt[96];
  // Shared by the plain number items: the low limit is 0 and an error does not wait for a key. The
  // format must hold exactly one %d, which takes the present value. A reset noted earlier is kept
  // when a later item needs none.
  auto number = [&](int row, const char* format, int high, bool reset) {
    std::snprintf(prompt, sizeof prompt, format, Present(list, row));
    if (EnterNumber(list, row, prompt, 0, high, false)) {
      notes.change = true;
      notes.reset = notes.reset || reset;
    }
  };
  switch (item) {
    case 1:
      if (EnterEnable(list, rowEnabled)) {
        notes.change = notes.reset = true;
        ConsoleWrite("\a\r\nReset Required <<<<<<<<<<<<<<<<<<<<<<<<<\n\r\n\r");
      }
      return 0;
    case 2:
      if (EnterMasterIp(list)) notes.change = notes.reset = true;
      return 0;
    case 3:
      number(rowMasterAddress, "Enter new Address (%d) [# <enter>]: ", kMaxDnp3Address, true);
      return 0;
    case 4: {
      char format[64];
      // Formatted in two steps: "%%d" comes out as "%d", so for master 2 this gives "Enter new
      // Master 2 UDP Port (%d) ...", and the lambda then puts the present port into it.
      std::snprintf(format, sizeof format, "Enter new Master %d UDP Port (%%d) [# <enter>]: ", master);
      number(rowMasterUdpPort, format, kMaxPort, true);
      return 0;
    }
    case 5:
    case 6:
    case 7:
      // Works for all three items because their rows are enabled/disabled fields that lie in item
      // order. They note a change but no reset.
      if (EnterEnable(list, item - 1)) notes.change = true;
      return 0;
    case 8:
      number(rowOutstationAddress, "Enter new Outstation Address (%d) [# <enter>]: ", kMaxDnp3Address, true);
      return 0;
    case 9:
      number(rowOutstationTcpPort, "Enter new Outstation TCP Port (%d) [# <enter>]: ", kMaxPort, true);
      return 0;
    case 10:
      number(rowOutstationUdpPort, "Enter new Outstation UDP Port (%d) [# <enter>]: ", kMaxPort, true);
      return 0;
    case 11:
      std::snprintf(prompt, sizeof prompt, "Enter new Maximum Fragment Size (%d) [# <enter>]: ",
                    Present(list, rowFragmentSize));
      // The last argument holds the error message until a key is pressed, as it does for the delay
      // below. Neither item notes a reset, so saving only these shows no reset message.
      if (EnterNumber(list, rowFragmentSize, prompt, kMinFragment, kMaxFragment, true)) notes.change = true;
      return 0;
    case 12:
      std::snprintf(prompt, sizeof prompt, "Enter new Inter Message Delay in mS (%d) [# <enter>]: ",
                    Present(list, rowDelay));
      if (EnterNumber(list, rowDelay, prompt, 0, kMaxInterMessageDelay, true)) notes.change = true;
      return 0;
    case 97:
      // Posts the reload at once and ends the screen. As only 99 saves, edits made before choosing
      // 97 are dropped.
      if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->cReloadDnp3Map = 1;
      ConsoleWrite("The Map file will be reloaded\n\r");
      return 97;
    case 98:
    case 99:
      return item;
    default:
      ConsoleWrite(" Unknown item, Try Again!\n\r\n");
      // 0 keeps the screen open, and the caller shows the list again.
      return 0;
  }
}

// The item number typed on a screen without a prompt (input typed ahead was
// dropped before the screen was shown); 98 once the input has ended.
int ReadScreenItem() {
  const int item = ReadItemNumber(nullptr);
  // Turned into 98, the end of input leaves the screen without saving. Passed on as it is, it
  // would count as an unknown item and the screen's loop would never end.
  return item == kNoNumberEntered ? 98 : item;
}

}  // namespace

// Fills all twelve rows from the shared records. The list must have been initialized by the
// caller, which GetModBusConfig in contrast does itself.
void GetDnp3Config(ConfigParamList* list, int master) {
  // A number out of range falls back to master 1, so the index below stays within the records.
  if (master < 1 || master > kDNP3Masters) master = 1;
  const DNP3SystemDefination& system = *ptrDNP3SystemObjects;
  const DNP3MasterRecord& record = ptrDNP3MasterRecords[master - 1];
  char key[kConfigTextLength + 1];
  // Every call writes the same buffer. That works because FillKey copies the key into the row
  // before the next call; two results must not be held at once.
  auto masterKey = [&](const char* format) {
    std::snprintf(key, sizeof key, format, master);
    return key;
  };
  FillEnable(list, rowEnabled, "DNP3 Enable/Disable All Masters", system.usEnabled);
  // One byte longer than the field and zeroed, so the text is terminated even when the address
  // fills the whole field.
  char ip[sizeof record.cMasterIp + 1] = {};
  std::memcpy(ip, record.cMasterIp, sizeof record.cMasterIp);
  FillKey(list, rowMasterIp, masterKey("Master %d IP Address"), ValueType::vt_string, ip, 0);
  FillNumber(list, rowMasterAddress, masterKey("Master %d DNP3 Address"), record.usMasterAddress);
  FillNumber(list, rowMasterUdpPort, masterKey("Master %d UDP Port"), record.usMasterUdpPort);
  FillEnable(list, rowVerifyUdpIp, masterKey("Master %d Verify UDP IP Address"), record.usVerifyUdpIp);
  FillEnable(list, rowPortFromMessage, masterKey("Master %d Respond to UDP Port specified in the message"),
             record.usGetPortFromMsg);
  FillEnable(list, rowGroup60, masterKey("Master %d Group60 includes Group20"), record.usGroup60IncludesGroup20);
  FillNumber(list, rowOutstationAddress, "Outstation DNP3 Address", system.usOutstationAddress);
  FillNumber(list, rowOutstationTcpPort, "Outstation TCP Port", system.usOutstationTcpPort);
  FillNumber(list, rowOutstationUdpPort, "Outstation UDP Port", system.usOutstationUdpPort);
  FillNumber(list, rowFragmentSize, masterKey("Master %d Maximum Tx Fragment Size"),
             static_cast<int>(record.uiMaxAppTxFragmentSize));
  // Written directly because masterKey passes only the master number. The range in the key comes
  // from the limit that the item checks, so for master 1 it reads "Master 1 Inter Message Delay [0
  // to 5000mS]" and follows a change of the constant.
  std::snprintf(key, sizeof key, "Master %d Inter Message Delay [%d to %dmS]", master, 0, kMaxInterMessageDelay);
  FillNumber(list, rowDelay, key, record.usInterMessageDelay);
  list->keys = kDnp3Keys;
}

int DNP3Menu(ConfigParamList* list) {
  // With this file type ReconstructConfigFile returns without writing; the values reach the shared
  // records through SaveDnp3 instead.
  InitConfigFile(list, "", "", FileType::ft_dnp3Data);
  FlushInput();
  ConsoleWrite("\n\r\nDNP3 Configuration Menu\n\r\n");
  int master = 0;
  while (master < 1 || master > kDNP3Masters) {
    master = ReadItemNumber("Select a Master (1 to 4): ");
    // A number outside the range asks again, but once the input has ended the loop could never get
    // a valid one, so the screen is left here.
    if (master == kNoNumberEntered && OperatorGone()) {
      LogDebug("User,Exit DNP3 Changes Not Saved");
      return 0;
    }
  }
  ConsoleWrite("\n\r");
  ConsolePrintf("Selected Master %d\n\r", master);
  // Read once, before the loop: the entered values stay in the list while the screen is shown
  // again and again.
  GetDnp3Config(list, master);
  ConsolePrintf("\n\r\nDNP3 Configuration Menu - Master %d\n\r\n", master);

  Notes notes;
  int left = 0;
  while (left == 0) {
    FlushInput();
    DisplayMenu(list);
    left = Dnp3Item(list, ReadScreenItem(), master, notes);
  }
  // Leaving with 99 but without a change is logged as not saved, just as 97 and 98 are.
  if (left == 99 && notes.change) {
    if (notes.reset) ConsoleWrite("\n\rThe changes will take affect following the next reset.\n\r\n");
    SaveDnp3(list, master);
  } else {
    LogDebug("User,Exit DNP3 Changes Not Saved");
  }
  return 0;
}

void GetModBusConfig(ConfigParamList* list) {
  InitConfigFile(list, "", "", FileType::ft_miscData);
  const CommonNonvolatileMemory& nvm = *ptrCommonNonvolatileMemory;
  FillEnable(list, rowModBusEnable, "ModBus Enable/Disable", nvm.ucModBusEnable);
  FillNumber(list, rowModBusPort, "ModBus TCP Port", nvm.usModBusTcpPort);
  FillNumber(list, rowModBusUnitId, "ModBus Unit ID", nvm.ucModBusUnitID);
  list->keys = kModBusKeys;
}

int ModBusMenu(ConfigParamList* list) {
  // Must come before the loop, because it initializes the list and would discard what was entered.
  GetModBusConfig(list);
  ConsoleWrite("\n\r\nModBus Configuration Menu\n\r\n");
  Notes notes;
  int left = 0;
  char prompt[96];
  while (left == 0) {
    FlushInput();
    DisplayMenu(list);
    ConsoleWrite("A reset is required for any changes to take effect\n\r\n");
    const int item = ReadScreenItem();
    switch (item) {
      case 1:
        if (EnterEnable(list, rowModBusEnable)) notes.change = true;
        break;
      case 2:
        std::snprintf(prompt, sizeof prompt, "Enter new ModBus TCP Port (%d) [# <enter>]: ", Present(list, rowModBusPort));
        if (EnterNumber(list, rowModBusPort, prompt, 0, kMaxPort, false)) notes.change = true;
        break;
      case 3:
        std::snprintf(prompt, sizeof prompt, "Enter new ModBus Unit ID (%d) [# <enter>]: ",
                      Present(list, rowModBusUnitId));
        if (EnterNumber(list, rowModBusUnitId, prompt, 0, kMaxUnitId, false)) notes.change = true;
        break;
      case 98:
      case 99:
        left = item;
        break;
      default:
        ConsoleWrite(" Unknown item, Try Again!\n\r\n");
        break;
    }
  }
  // From here on at least one row was changed and the operator chose to save; no record field has
  // been written before this point.
  if (left != 99 || !notes.change) {
    LogDebug("User,Exit ModBus Changes Not Saved");
    return 0;
  }
  ConsoleWrite("\n\rThe changes will take affect following the next reset.\n\r\n");
  CommonNonvolatileMemory& nvm = *ptrCommonNonvolatileMemory;
  if (const Value* entered = Entered(list, rowModBusEnable)) {
    // Handled here and not by SaveEnable, which works on a 16-bit field. As there, the log lines
    // compare with the old value before it is replaced.
    const uint8_t value = static_cast<uint8_t>(entered->numberValue);
    if (nvm.ucModBusEnable == kModBusDisabled && value == kModBusEnabled) LogDebug("User,Enabled ModBus");
    if (nvm.ucModBusEnable == kModBusEnabled && value == kModBusDisabled) LogDebug("User,Disabled ModBus");
    nvm.ucModBusEnable = value;
  }
  if (const Value* entered = Entered(list, rowModBusPort)) {
    nvm.usModBusTcpPort = static_cast<uint16_t>(entered->numberValue);
    LogDebugf("User,Changed ModBus TCP Port from %s to %s", list->param[rowModBusPort].oldValue[0].stringValue,
              entered->stringValue);
  }
  if (const Value* entered = Entered(list, rowModBusUnitId)) {
    nvm.ucModBusUnitID = static_cast<uint8_t>(entered->numberValue);
    LogDebugf("User,Changed ModBus Unit ID from %s to %s", list->param[rowModBusUnitId].oldValue[0].stringValue,
              entered->stringValue);
  }
  // Raised after the three fields are set, the same counter that SavePasswords raises for its part
  // of the nonvolatile record.
  RaiseUpdateCounter(ptrCommonVolatileMemory->writeNonvolatileDataFile);
  LogDebug("User,Exit ModBus Changes Saved");
  return 0;
}

/*
 * Edits an XML settings record through libxml2, using rows of a ConfigParamList as the link
 * between screen values and document nodes. The order is InitXmlFile, ReadXmlFile, then
 * InitXmlValue and GetXmlValue for a row, which keep its node and present text. UpdateXmlValue
 * puts an entered text into the node, and WriteXmlFile saves the document to the working file and
 * the import file and closes it. Address and mask are two rows on the screen but one
 * "address/prefix" text in the record, so they are split after reading and joined before updating.
 * The list owns the document, and node pointers end with it.
 */
#include "XmlConfig.h"

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "Console.h"
#include "DataFile.h"
#include "DevicePath.h"
#include "Logging.h"

namespace {

// Tests the row against the size of the table, not against list->keys, because the functions here
// use fixed row numbers without raising that count.
bool ValidRow(const ConfigParamList* list, int row) { return list != nullptr && row >= 0 && row < kConfigMaxKeys; }

// A name cut short would open another file: it is reported and left empty.
void CopyName(char (&destination)[kConfigFileNameSize], const char* source) {
  if (source == nullptr) source = "";
  if (std::strlen(source) >= sizeof destination) {
    HandleError(-1, "File Name Too Long", source, "InitXmlFile()");
    source = "";
  }
  std::snprintf(destination, sizeof destination, "%s", source);
}

void SetText(Value& value, const char* text) {
  std::snprintf(value.stringValue, sizeof value.stringValue, "%s", text ? text : "");
}

// The working copies and the import file: the module's firmware reads them.
constexpr mode_t kXmlFileMode = 0644;

// Dotted form of the mask of a prefix length, for 0 to 32.
std::string MaskFromPrefix(int prefix) {
  // Prefix 0 has its own case because shifting a 32-bit number by 32 is undefined. For 26, 1 << 6
  // is 64, less one is 63, and the complement 0xFFFFFFC0 reads 255.255.255.192.
  uint32_t bits = prefix <= 0 ? 0 : (prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1));
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bits >> 24, (bits >> 16) & 0xFF, (bits >> 8) & 0xFF, bits & 0xFF);
  return text;
}

} // namespace

int NetMaskPrefix(const char* mask) {
  in_addr address{};
  if (mask == nullptr || inet_pton(AF_INET, mask, &address) != 1) return -1;
  uint32_t bits = ntohl(address.s_addr);
  // The inverse of a proper mask is a run of ones at the low end, and adding one to that leaves no
  // bit in common. 0xFFFFFF00 gives 0xFF & 0x100 = 0, so the prefix is 24; 0xFF00FF00 gives
  // 0x00FF00FF & 0x00FF0100, which is not zero, and is refused.
  uint32_t inverted = ~bits;
  if ((inverted & (inverted + 1)) != 0) return -1;
  return __builtin_popcount(bits);
}

ConfigParamList* InitXmlFile(ConfigParamList* list, const char* readName, const char* writeName, const char* backupName) {
  if (list == nullptr) return nullptr;
  // This drops the pointers without freeing them, so a list that still holds a document must go
  // through CloseXmlFile first. The names passed in must not lie inside the list, as they would be
  // wiped before being copied.
  std::memset(static_cast<void*>(list), 0, sizeof *list);
  CopyName(list->readFileName, readName);
  CopyName(list->writeFileName, writeName);
  CopyName(list->backupFileName, backupName);
  list->fileType = FileType::ftXml;
  InitKeysAndValues(list);
  list->inputBuffer = nullptr;
  list->outputBuffer = nullptr;
  list->bufferSize = 0;
  list->inputLength = 0;
  list->keyDelimiter = ' ';
  return list;
}

int ReadXmlFile(ConfigParamList* list) {
  if (list == nullptr) return -1;
  // A document from an earlier read is freed first. On failure both pointers are null, so the list
  // can be read again or closed.
  if (list->ptrXmlDoc != nullptr || list->ptrXmlXpathCtx != nullptr) CloseXmlFile(list);
  xmlInitParser();
  LIBXML_TEST_VERSION
  // Blank text is dropped so that the formatted save re-indents the record.
  list->ptrXmlDoc = xmlReadFile(list->readFileName, nullptr, XML_PARSE_NOBLANKS | XML_PARSE_NONET);
  if (list->ptrXmlDoc == nullptr) {
    HandleError(-1, "File Read", list->readFileName, "ReadXmlFile()");
    return -1;
  }
  list->ptrXmlXpathCtx = xmlXPathNewContext(list->ptrXmlDoc);
  if (list->ptrXmlXpathCtx == nullptr) {
    HandleError(-1, "Init xPath Context", list->readFileName, "ReadXmlFile()");
    xmlFreeDoc(list->ptrXmlDoc);
    list->ptrXmlDoc = nullptr;
    return -1;
  }
  return 0;
}

int InitXmlValue(ConfigParamList* list, int row, const char* xpath) {
  if (!ValidRow(list, row) || xpath == nullptr) return -1;
  ConfigParameter& parameter = list->param[row];
  // A path that does not fit is emptied, so GetXmlValue fails on this row instead of evaluating a
  // cut or former path.
  if (std::strlen(xpath) >= sizeof parameter.xmlValuePath) {
    parameter.xmlValuePath[0] = '\0';
    ConsolePrintf("%s XPath too long, index %d\n\r", "InitXmlValue()", row);
    return -1;
  }
  std::snprintf(parameter.xmlValuePath, sizeof parameter.xmlValuePath, "%s", xpath);
  return 0;
}

// Takes the first node that the path finds. On failure the row keeps its earlier value and node.
int GetXmlValue(ConfigParamList* list, int row) {
  if (!ValidRow(list, row)) return -1;
  ConfigParameter& parameter = list->param[row];
  xmlXPathObject* result = nullptr;
  if (list->ptrXmlXpathCtx != nullptr && parameter.xmlValuePath[0] != '\0')
    result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(parameter.xmlValuePath), list->ptrXmlXpathCtx);
  if (result == nullptr) {
    ConsolePrintf("%s Failed to evaluate xpath\n\r", "GetXmlValue()");
    return -1;
  }
  // The node belongs to the document; the result itself is not kept.
  parameter.ptrXpathObj = nullptr;
  if (xmlXPathNodeSetIsEmpty(result->nodesetval)) {
    xmlXPathFreeObject(result);
    ConsolePrintf("%s Failed to find the expected node, index %d\n\r", "GetXmlValue()", row);
    return -1;
  }
  // Freeing the result releases the node set but not the nodes, so this pointer holds until
  // CloseXmlFile frees the document.
  xmlNode* node = result->nodesetval->nodeTab[0];
  xmlXPathFreeObject(result);
  xmlChar* content = xmlNodeGetContent(node);
  // Longer texts are cut to the 100 characters of a value.
  SetText(parameter.oldValue[0], reinterpret_cast<const char*>(content));
  xmlFree(content);
  parameter.ptrXmlNode = node;
  parameter.oldValue[0].valueType = ValueType::vt_string;
  parameter.oldValue[0].valid = 1;
  return 0;
}

// Changes the document in memory; the files follow with WriteXmlFile. The node is emptied before
// the text is added because adding appends. The result is 1 when a new value was entered, even if
// the row has no node.
int UpdateXmlValue(ConfigParamList* list, int row) {
  if (!ValidRow(list, row)) return 0;
  ConfigParameter& parameter = list->param[row];
  if (!parameter.newValue[0].valid) return 0;
  if (parameter.ptrXmlNode != nullptr) {
    // Added as literal text: '&' and '<' are stored as typed and escaped
    // when the record is saved.
    xmlNodeSetContent(parameter.ptrXmlNode, nullptr);
    xmlNodeAddContent(parameter.ptrXmlNode, reinterpret_cast<const xmlChar*>(parameter.newValue[0].stringValue));
  }
  return 1;
}

// Moves the working file to the first free name, so with .bak01 and .bak02 present it becomes
// .bak03 and the working name stays vacant until the next write. With all 99 names taken it
// returns -1 and moves nothing.
int BackupXmlFile(ConfigParamList* list) {
  if (list == nullptr) return -1;
  std::string folder = DevicePath(kXmlBackupFolder);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 && mkdir(folder.c_str(), 0770) != 0)
    HandleError(errno, "Creating Backup Folder", folder.c_str(), "BackupXmlFile()");
  for (int n = 1; n <= 99; ++n) {
    char name[kConfigFileNameSize + 8];
    std::snprintf(name, sizeof name, "%s.bak%02d", list->backupFileName, n);
    // rename would silently replace an existing backup, so taken names are skipped.
    if (access(name, F_OK) == 0) continue;
    if (std::rename(list->writeFileName, name) == 0) return 0;
    return HandleError(errno, "File Rename", list->writeFileName, "BackupXmlFile()");
  }
  return -1;
}

// The context refers to the document and is freed before it. Pointers are cleared, so a second
// call does no harm, while the value texts stay readable. Success is 1, not 0.
int CloseXmlFile(ConfigParamList* list) {
  if (list == nullptr) return -1;
  for (ConfigParameter& parameter : list->param) {
    if (parameter.ptrXpathObj != nullptr) xmlXPathFreeObject(parameter.ptrXpathObj);
    parameter.ptrXpathObj = nullptr;
    parameter.ptrXmlNode = nullptr;
  }
  if (list->ptrXmlXpathCtx != nullptr) xmlXPathFreeContext(list->ptrXmlXpathCtx);
  if (list->ptrXmlDoc != nullptr) xmlFreeDoc(list->ptrXmlDoc);
  list->ptrXmlXpathCtx = nullptr;
  list->ptrXmlDoc = nullptr;
  // The parser's global state is left alone: other users in the program
  // may still hold documents.
  return 1;
}

int WriteXmlFile(ConfigParamList* list) {
  if (list == nullptr) return -1;
  xmlChar* text = nullptr;
  int size = 0;
  if (list->ptrXmlDoc != nullptr) xmlDocDumpFormatMemoryEnc(list->ptrXmlDoc, &text, &size, "UTF-8", 1);
  // The document is closed whether or not the writing succeeds, so further edits need a new
  // ReadXmlFile. The file names in the list stay usable below.
  CloseXmlFile(list);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text), text != nullptr ? size : 0);
  // Both files are replaced whole: a power cut during a save leaves the
  // module the old record or the new one, never network settings cut short.
  int result = -1;
  if (text == nullptr || CommitDataFile(list->writeFileName, bytes, kXmlFileMode) != 0) {
    HandleError(-1, "File Write", list->writeFileName, "WriteXmlFile()");
  } else {
    const std::string import = DevicePath(kXmlImportPath);
    // The import file is tried up to ten times, without a pause, after the working file is in
    // place. If all attempts fail the result is -1, though the working file is already the new
    // one.
    for (int attempt = 0; attempt < 10 && result != 0; ++attempt) {
      errno = 0;
      if (CommitDataFile(import.c_str(), bytes, kXmlFileMode) == 0) result = 0;
      else HandleError(errno, "File Copy", import.c_str(), "WriteXmlFile()");
    }
  }
  xmlFree(text);
  return result;
}

int CopyFile(const char* destination, const char* source) {
  if (destination == nullptr || source == nullptr) return -1;
  FILE* in = OpenConfigFile(source, "r");
  // Opening the destination empties it: not without a source to fill it.
  if (in == nullptr) return -1;
  FILE* out = OpenConfigFile(destination, "w");
  if (out == nullptr) {
    CloseConfigFile(in);
    return -1;
  }
  int result = 0;
  char block[1000];
  for (;;) {
    size_t count = std::fread(block, 1, sizeof block, in);
    if (count > 0 && std::fwrite(block, 1, count, out) != count) {
      result = HandleError(errno, "File Write", destination, "CopyFile()");
      break;
    }
    // A short read means the end or an error, and ferror tells which. The block is written before
    // this test, so 2300 bytes go out as 1000, 1000 and 300.
    if (count < sizeof block) {
      if (std::ferror(in)) result = HandleError(errno, "File Read", source, "CopyFile()");
      break;
    }
  }
  struct stat info {};
  // Asked while the stream is still open, since fileno needs it. A destination that is not a
  // regular file, such as a device, is not unlinked after a failure.
  bool regular = fstat(fileno(out), &info) == 0 && S_ISREG(info.st_mode);
  if (CloseConfigFile(out) != 0) result = -1;
  CloseConfigFile(in);
  // A partial copy is not left for the module to apply.
  if (result != 0 && regular) unlink(destination);
  return result;
}

// The type of the present value decides, so a row without one gives "unknown" even if a new value
// was entered. Texts point into the list; numbers share one buffer per thread, which the next
// integer row overwrites.
const char* NewOrOldValue(const ConfigParamList* list, int row) {
  thread_local char number[16];
  if (!ValidRow(list, row)) return "unknown";
  const ConfigParameter& parameter = list->param[row];
  const Value& present = parameter.oldValue[0];
  const Value& entered = parameter.newValue[0];
  switch (present.valueType) {
    case ValueType::vt_string:
    case ValueType::vt_enaDis:
      return entered.valid ? entered.stringValue : present.stringValue;
    case ValueType::vt_integer:
      std::snprintf(number, sizeof number, "%d", entered.valid ? entered.numberValue : present.numberValue);
      return number;
    case ValueType::vt_noType:
      break;
  }
  return "unknown";
}

// The text stays until the next call on the same thread, so copy it before asking for another row.
// OldValue has its own buffer, so both can be used in one print.
const char* NewValue(const ConfigParamList* list, int row) {
  thread_local char text[kConfigTextLength + 8];
  text[0] = '\0';
  if (ValidRow(list, row) && list->param[row].newValue[0].valid)
    std::snprintf(text, sizeof text, " -> %s", list->param[row].newValue[0].stringValue);
  return text;
}

const char* OldValue(const ConfigParamList* list, int row) {
  thread_local char text[kConfigTextLength + 8];
  text[0] = '\0';
  if (ValidRow(list, row) && list->param[row].oldValue[0].valid)
    std::snprintf(text, sizeof text, "(%s)", list->param[row].oldValue[0].stringValue);
  return text;
}

int SeparateIPandMask(ConfigParamList* list, int addressRow, int maskRow) {
  if (!ValidRow(list, addressRow) || !ValidRow(list, maskRow)) return -1;
  Value& address = list->param[addressRow].oldValue[0];
  Value& mask = list->param[maskRow].oldValue[0];
  ConsolePrintf("%s START combined ip and mask '%s'\r\n", "SeparateIPandMask()", address.stringValue);
  int prefix = 0;
  std::string maskText = "255.255.255.0";
  if (char* slash = std::strchr(address.stringValue, '/')) {
    *slash = '\0';
    const char* after = slash + 1;
    if (std::strchr(after, '.') != nullptr) {
      maskText = after;
    } else {
      bool digits = true;
      for (const char* c = after; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
      if (!digits) {
        prefix = 24;
      } else {
        // Stopping above 32 keeps a long number from overflowing: "999" ends at 99, and the
        // default mask stays.
        for (const char* c = after; *c && prefix <= 32; ++c) prefix = prefix * 10 + (*c - '0');
      }
      // Any prefix of an IPv4 address has its exact mask.
      if (prefix <= 32) maskText = MaskFromPrefix(prefix);
    }
  }
  SetText(mask, maskText.c_str());
  mask.valueType = ValueType::vt_string;
  mask.valid = 1;
  ConsolePrintf("%s END ip '%s', nm %d, '%s'\r\n", "SeparateIPandMask()", address.stringValue, prefix,
                mask.stringValue);
  return 0;
}

int CombineIPandMask(ConfigParamList* list, int addressRow, int maskRow) {
  if (!ValidRow(list, addressRow) || !ValidRow(list, maskRow)) return -1;
  ConfigParameter& address = list->param[addressRow];
  ConsolePrintf("%s START ip '%s', mask '%s'\n\r", "CombineIPandMask()", address.newValue[0].stringValue,
                list->param[maskRow].newValue[0].stringValue);
  // The entered mask or else the present one, so changing either the address or the mask alone
  // still gives a complete pair.
  const char* maskText = NewOrOldValue(list, maskRow);
  int prefix = NetMaskPrefix(maskText);
  if (prefix < 0) {
    // Written with a wrong prefix the record would put the controller on
    // another network; the address item is left as it is.
    ConsolePrintf("%s Invalid net mask '%s', address not changed\n\r", "CombineIPandMask()", maskText);
    address.newValue[0].valid = 0;
    return -1;
  }
  // Copied because the returned pointer may be the very buffer that the next statement writes. The
  // address must come without a prefix, or it would get a second one.
  std::string bare = NewOrOldValue(list, addressRow);
  std::snprintf(address.newValue[0].stringValue, sizeof address.newValue[0].stringValue, "%s/%d", bare.c_str(),
                prefix);
  address.oldValue[0].valueType = ValueType::vt_string;
  address.newValue[0].valid = 1;
  ConsolePrintf("%s END   '%s'\n\n", "CombineIPandMask()", address.newValue[0].stringValue);
  return 1;
}

int RestoreXMLFileDefaults() {
  ConsolePrintf("RestoreXMLDefaults() START \n\r");
  ConfigParamList* list = new ConfigParamList;
  std::string record = DevicePath(kXmlRecordPath);
  std::string working = DevicePath(kXmlConsoleWritePath);
  std::string backup = DevicePath(kXmlConsoleBackupPath);
  InitXmlFile(list, record.c_str(), working.c_str(), backup.c_str());
  int result = -1;
  // A record that cannot be read is not replaced by defaults alone.
  if (ReadXmlFile(list) == 0) {
    InitXmlValue(list, 1, kXPathIpv4Address);
    GetXmlValue(list, 1);
    // Also gives row 3 the string type; without it NewOrOldValue would return "unknown" for the
    // mask and CombineIPandMask would refuse it. Row 3 has no path of its own and reaches the
    // record through row 1.
    SeparateIPandMask(list, 1, 3);
    SetText(list->param[3].newValue[0], "255.255.255.0");
    list->param[3].newValue[0].valid = 1;
    SetText(list->param[1].newValue[0], "192.168.2.200");
    list->param[1].newValue[0].valid = 1;
    CombineIPandMask(list, 1, 3);
    UpdateXmlValue(list, 1);

    const struct {
      int row;
      const char* xpath;
      const char* value;
    } items[] = {{2, kXPathIpv4Gateway, "192.168.2.201"}, {4, kXPathDhcp, "disable"}, {5, kXPathIpv4State, "enable"}};
    // An item whose node is not found is reported by GetXmlValue and leaves the document as it is;
    // the remaining items are still set.
    for (const auto& item : items) {
      InitXmlValue(list, item.row, item.xpath);
      GetXmlValue(list, item.row);
      SetText(list->param[item.row].newValue[0], item.value);
      list->param[item.row].newValue[0].valid = 1;
      UpdateXmlValue(list, item.row);
    }
    // Must come before the write, which would otherwise replace the working file that is to be
    // kept. A failed backup does not stop the restore.
    BackupXmlFile(list);
    result = WriteXmlFile(list);
  }
  CloseXmlFile(list);
  delete list;
  ConsolePrintf("RestoreXMLDefaults() END \n\r");
  return result;
}

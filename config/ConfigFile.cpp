/*
 * Turns line-based configuration text into rows of one key and its values, answers lookups on
 * those rows, and writes prepared output text to disk. InitConfigFile comes first, since it sets
 * the names, the delimiter and the buffers. DeconstructConfigFile then loads the input buffer, or
 * reuses its content, and passes each significant line through GetConfigline, GetConfigKey and
 * GetValue. Keys and values are copied into the rows, while paramPtr and nextLinePtr keep pointing
 * into the input buffer. WriteConfigFile works apart from the rows and sends just the first
 * outputLength bytes of the output buffer.
 */
#include "ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstring>

#include "CommonMemory.h"
#include "Console.h"
#include "Logging.h"
#include "SharedMemory.h"

// Lists initialised on the same thread share these buffers, so reading a second file replaces the
// raw text of the first. The extra byte lies beyond what ReadConfigFile fills and starts as zero.
thread_local char FileInputBuffer[kConfigBufferSize + 1];
thread_local char FileOutputBuffer[kConfigBufferSize + 1];

namespace {

// A name cut short would open another file: it is reported and left empty.
void CopyName(char (&destination)[kConfigFileNameSize], const char* source, const char* function) {
  // A null name is stored as an empty one.
  if (source == nullptr) source = "";
  if (std::strlen(source) >= sizeof destination) {
    HandleError(-1, "File Name Too Long", source, function);
    source = "";
  }
  std::snprintf(destination, sizeof destination, "%s", source);
}

void ClearValue(Value& value) {
  value.valueType = ValueType::vt_noType;
  value.stringValue[0] = '\0';
  value.numberValue = 0;
  value.valid = 0;
}

void ClearRowValues(ConfigParameter& row) {
  for (Value& value : row.oldValue) ClearValue(value);
  for (Value& value : row.newValue) ClearValue(value);
}

// Nothing reads the flag; it is kept for the tools that look at the store.
void NoteConfigFileOpen() {
  if (ptrCommonVolatileMemory != nullptr) ptrCommonVolatileMemory->ucConfigFileOpen = 1;
}

// Checks the value index against the array size, not against oldValues. A slot the line did not
// fill is therefore in range and reads as vt_noType.
bool RowInRange(const ConfigParamList* list, int row, int value) {
  return list != nullptr && row >= 0 && row < kConfigMaxKeys && row < list->keys && value >= 0 &&
         value < kConfigMaxValues;
}

// The parse walks [position, end); a zero byte also ends the text.
struct Text {
  char* end;
  bool AtEnd(const char* position) const { return position >= end || *position == '\0'; }
};

// Finds the next significant line from position and fills the row's
// paramPtr, paramString and nextLinePtr. False when the text holds no
// further line.
bool GetConfigline(ConfigParameter& row, char* position, const Text& text) {
  row.paramPtr = nullptr;
  row.nextLinePtr = nullptr;
  for (;;) {
    if (text.AtEnd(position)) return false;
    char c = *position;
    if (c == '#' || c == '\n' || c == '\r') {
      while (!text.AtEnd(position) && *position != '\n') ++position;
      if (!text.AtEnd(position)) ++position; // the line feed
      // Accepts line ends written as line feed then carriage return, besides the usual order.
      if (!text.AtEnd(position) && *position == '\r') ++position;
      continue;
    }
    if (c == ' ') {
      char* look = position;
      int spaces = 0;
      while (spaces < kConfigTextLength && !text.AtEnd(look) && *look == ' ') {
        ++look;
        ++spaces;
      }
      // A full stretch of spaces is skipped as one block and the search starts again behind it,
      // which bounds each look ahead.
      if (spaces == kConfigTextLength) {
        position += kConfigTextLength;
        continue;
      }
      if (text.AtEnd(look)) return false;
      if (*look == '#') {
        // An indented comment runs to its line end, however long it is.
        position = look;
        while (!text.AtEnd(position) && *position != '\r' && *position != '\n') ++position;
        continue;
      }
      // A line of spaces alone goes back to the top of the loop, where it is skipped like an empty
      // line. Before real text position stays put, and GetConfigKey drops the leading spaces.
      if (*look == '\r' || *look == '\n') {
        position = look;
        continue;
      }
    }
    break;
  }

  row.paramPtr = position;
  int stored = 0;
  bool storing = true;
  char* scan = position;
  int walked = 0;
  while (walked < kConfigTextLength && !text.AtEnd(scan) && *scan != '\n') {
    // Storing stops at the carriage return but the walk goes on to the line feed, so "key 1\r\n"
    // is kept as "key 1" and nextLinePtr still lands on the next line.
    if (*scan == '\r') storing = false;
    if (storing) row.paramString[stored++] = *scan;
    ++scan;
    ++walked;
  }
  row.paramString[stored] = '\0';
  if (!text.AtEnd(scan) && *scan == '\n') {
    ++scan;
    if (!text.AtEnd(scan) && *scan == '\r') ++scan;
  }
  row.nextLinePtr = scan;
  return true;
}

// Takes the key of the row's line; answers where the values start, or null
// when the line has no key.
const char* GetConfigKey(ConfigParameter& row, char delimiter) {
  row.markedForDeletion = 0;
  row.paramKey[0] = '\0';
  const char* walk = row.paramString;
  int walked = 0;
  int length = 0;
  while (walked < kConfigTextLength && *walk == ' ') {
    ++walk;
    ++walked;
  }
  while (walked < kConfigTextLength && *walk != '\0' && *walk != delimiter) {
    row.paramKey[length++] = *walk++;
    ++walked;
  }
  row.paramKey[length] = '\0';
  // The limit counts leading spaces and key together. Reaching it means no end of the key was
  // seen, so the key is dropped rather than kept in part. A key with nothing after it is accepted
  // and has no values.
  if (walked == kConfigTextLength) {
    row.paramKey[0] = '\0';
    return nullptr;
  }
  return walk;
}

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text; ++text)
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  return true;
}

// Reads value v of the row from position; answers the position after the
// last character taken, or null when no value was found.
const char* GetValue(ConfigParameter& row, const char* position, int v, char delimiter) {
  Value& value = row.oldValue[v];
  ClearValue(value);
  ClearValue(row.newValue[v]);
  int taken = 0;
  bool quoted = false;
  for (int walked = 0; walked < kConfigTextLength; ++walked, ++position) {
    char c = *position;
    if (c == '\0' || c == '\n' || c == '\r') break;
    // Spaces end a value unless they are inside quotes, and the quotes stay in the text. With a
    // space as delimiter, the line port 161 "a b" gives the values 161 and "a b", the second still
    // quoted.
    if (!quoted && c == ' ') {
      if (taken > 0) break;
      continue;
    }
    // The delimiter is skipped only ahead of a value. With '=' as delimiter, a=b=c gives key a and
    // the single value b=c.
    if (!quoted && c == delimiter && taken == 0) continue;
    if (c == '"') quoted = !quoted;
    value.stringValue[taken++] = c;
  }
  value.stringValue[taken] = '\0';
  if (taken == 0) return nullptr;
  value.valid = 1;
  value.valueType = ValueType::vt_string;
  // Only plain digits become an integer: 161 does, while -5 has a sign and stays a string. So does
  // 4294967296, which is above INT_MAX.
  if (AllDigits(value.stringValue)) {
    errno = 0;
    long long number = std::strtoll(value.stringValue, nullptr, 10);
    if (errno == 0 && number <= INT_MAX) {
      value.numberValue = static_cast<int32_t>(number);
      value.valueType = ValueType::vt_integer;
    }
  }
  return position;
}

// A new file gets its mode whatever the umask; a file with secrets is made
// 0600 also when an older copy was not.
FILE* OpenForWriting(const char* path, bool secret) {
  NoteConfigFileOpen();
  const mode_t mode = secret ? 0600 : 0644;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  FILE* file = nullptr;
  // The mode given to open applies only when it creates the file, hence the fchmod for an existing
  // secret one. A secret file whose mode cannot be set is not written.
  if (fd >= 0 && (!secret || fchmod(fd, mode) == 0)) file = fdopen(fd, "w");
  if (file == nullptr) {
    HandleError(errno, "File Open", path, "OpenConfigFile()");
    // Closed here only when no FILE took the descriptor over; otherwise fclose does it. The report
    // comes first because close may change errno.
    if (fd >= 0) close(fd);
  }
  return file;
}

} // namespace

// Compares the exact name behind the last slash, so the directory plays no part.
bool ConfigFileHoldsSecrets(const char* path) {
  if (path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return std::strcmp(name, "mail.conf") == 0 || std::strcmp(name, "snmpd.conf") == 0;
}

// Leaves paramKey and paramString as they were; with keys at 0 the lookups no longer reach them.
ConfigParamList* InitKeysAndValues(ConfigParamList* list) {
  if (list == nullptr) return nullptr;
  list->outputLength = 0;
  list->keys = 0;
  for (ConfigParameter& row : list->param) {
    row.oldValues = 0;
    row.newValues = 0;
    row.paramPtr = nullptr;
    row.nextLinePtr = nullptr;
    row.ptrXmlNode = nullptr;
    ClearRowValues(row);
  }
  return list;
}

ConfigParamList* InitConfigFile(ConfigParamList* list, const char* fileName, const char* backupName, FileType type) {
  if (list == nullptr) return nullptr;
  // The list is usually an uninitialised local of its owner: nothing of an
  // earlier use or of the stack may look like a key.
  std::memset(static_cast<void*>(list), 0, sizeof *list);
  CopyName(list->readFileName, fileName, "InitConfigFile()");
  CopyName(list->writeFileName, fileName, "InitConfigFile()");
  CopyName(list->backupFileName, backupName, "InitConfigFile()");
  list->fileType = type;
  InitKeysAndValues(list);
  list->inputBuffer = FileInputBuffer;
  list->outputBuffer = FileOutputBuffer;
  list->bufferSize = kConfigBufferSize;
  list->inputLength = 0;
  list->keyDelimiter = ' ';
  list->cChangesMade = 0;
  return list;
}

FILE* OpenConfigFile(const char* path, const char* mode) {
  NoteConfigFileOpen();
  FILE* file = std::fopen(path, mode);
  if (file == nullptr) HandleError(errno, "File Open", path, "OpenConfigFile()");
  return file;
}

int CloseConfigFile(FILE* file) {
  if (file == nullptr) return 0;
  int result = std::fclose(file);
  if (result != 0) HandleError(errno, "File Close", nullptr, "CloseConfigFile()");
  return result;
}

// Answers the number of bytes read, at most kConfigBufferSize, or -1. An empty file is reported
// but still answers 0, so callers can tell it from a failure.
int ReadConfigFile(ConfigParamList* list) {
  if (list == nullptr || list->inputBuffer == nullptr) return -1;
  std::memset(list->inputBuffer, 0, kConfigBufferSize);
  FILE* file = OpenConfigFile(list->readFileName, "r");
  if (file == nullptr) return -1;
  // An empty read sets no errno, so without this the report below could carry an older error.
  errno = 0;
  size_t count = std::fread(list->inputBuffer, 1, kConfigBufferSize, file);
  if (std::ferror(file)) {
    // A read error is not an empty file: the caller keeps what it had.
    HandleError(errno, "File Read", list->readFileName, "ReadConfigFile()");
    std::memset(list->inputBuffer, 0, kConfigBufferSize);
    CloseConfigFile(file);
    return -1;
  }
  if (count == 0) HandleError(errno, "File Read", list->readFileName, "ReadConfigFile()");
  CloseConfigFile(file);
  return static_cast<int>(count);
}

int WriteConfigFile(ConfigParamList* list) {
  // Checked before the open, because opening truncates the file and a bad length would otherwise
  // cost its old content.
  if (list == nullptr || list->outputBuffer == nullptr || list->outputLength < 0 ||
      list->outputLength > kConfigBufferSize)
    return -1;
  FILE* file = OpenForWriting(list->writeFileName, ConfigFileHoldsSecrets(list->writeFileName));
  if (file == nullptr) return -1;
  size_t length = static_cast<size_t>(list->outputLength);
  int result = 0;
  if (std::fwrite(list->outputBuffer, 1, length, file) == length) {
    ConsolePrintf("Writing file: %s\n\r", list->writeFileName);
  } else {
    HandleError(errno, "File Write", list->writeFileName, "WriteConfigFile()");
    result = -1;
  }
  // Buffered text reaches the disk only at the close.
  if (CloseConfigFile(file) != 0) result = -1;
  return result;
}

// With skipFileRead set, the text already in the input buffer is parsed, and inputLength must be
// positive. Miscellaneous data answers 0 without being read or parsed. A failed read sets keys to
// 0, so rows of an earlier parse are not found.
int DeconstructConfigFile(ConfigParamList* list, int skipFileRead) {
  if (list == nullptr) return -1;
  if (list->fileType == FileType::ft_miscData) return 0;
  if (list->inputBuffer == nullptr) return -1;
  if (skipFileRead == 0) {
    list->inputLength = ReadConfigFile(list);
    if (list->inputLength < 0) {
      list->keys = 0;
      return -1;
    }
  } else if (list->inputLength <= 0) {
    ConsolePrintf("Existing File Length Error\n\r");
    return -1;
  }

  int length = list->inputLength < kConfigBufferSize ? list->inputLength : kConfigBufferSize;
  Text text{list->inputBuffer + length};
  char* position = list->inputBuffer;
  int row = 0;
  while (row < kConfigMaxKeys) {
    ConfigParameter& parameter = list->param[row];
    parameter.paramString[0] = '\0';
    if (!GetConfigline(parameter, position, text)) break;
    position = parameter.nextLinePtr;
    const char* values = GetConfigKey(parameter, list->keyDelimiter);
    if (values != nullptr) {
      // A row reused from an earlier parse keeps none of its old values.
      ClearRowValues(parameter);
      parameter.oldValues = 0;
      parameter.newValues = 0;
      for (int v = 0; v < kConfigMaxValues; ++v) {
        values = GetValue(parameter, values, v, list->keyDelimiter);
        if (values == nullptr) break;
        ++parameter.oldValues;
      }
      // Advances only for a line with a usable key; after a rejected line the next one overwrites
      // the same row, so the rows stay without gaps.
      ++row;
    }
    if (text.AtEnd(position)) break;
    if (row == kConfigMaxKeys) {
      ConsolePrintf("Too many Keys \n\r");
      break;
    }
  }
  list->keys = row;
  return 0;
}

// Matches the whole key, case included. Repeated keys are found by calling again with the last
// result plus 1, until it answers -1.
int FindKeyInConfigListStartingWithRow(const ConfigParamList* list, const char* key, int row) {
  if (list == nullptr || key == nullptr) return -1;
  if (row < 0) row = 0;
  int keys = list->keys < kConfigMaxKeys ? list->keys : kConfigMaxKeys;
  for (int r = row; r < keys; ++r)
    if (std::strcmp(list->param[r].paramKey, key) == 0) return r;
  return -1;
}

int FindKeyInConfigList(const ConfigParamList* list, const char* key) {
  return FindKeyInConfigListStartingWithRow(list, key, 0);
}

// An all-digit value was typed as integer by GetValue and answers null here, although its text is
// still stored.
const char* GetStringValueFromConfigList(const ConfigParamList* list, int row, int value) {
  if (!RowInRange(list, row, value)) return nullptr;
  const Value& v = list->param[row].oldValue[value];
  return v.valueType == ValueType::vt_string ? v.stringValue : nullptr;
}

int GetNumberValueFromConfigList(const ConfigParamList* list, int row, int value) {
  if (!RowInRange(list, row, value)) return kConfigNoNumber;
  const Value& v = list->param[row].oldValue[value];
  return v.valueType == ValueType::vt_integer ? v.numberValue : kConfigNoNumber;
}

int GetEnabledFromConfigList(ConfigParamList* list, int row, int value) {
  if (!RowInRange(list, row, value)) return 0;
  Value& v = list->param[row].oldValue[value];
  // Lowers the stored text itself, so later readers of this value see it in lower case. That is
  // why the list is not const.
  for (char* c = v.stringValue; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (v.valueType != ValueType::vt_string) return 0;
  return std::strcmp(v.stringValue, "enable") == 0 || std::strcmp(v.stringValue, "enabled") == 0;
}

// Takes the first value of the first matching row, cut to fit size. A missing key answers -1 and
// leaves destination untouched; a key whose first value is missing or an integer gives a single
// space and 0.
int GetConfigString(const ConfigParamList* list, const char* key, char* destination, size_t size) {
  if (list == nullptr || key == nullptr || destination == nullptr || size == 0) return -1;
  int row = FindKeyInConfigList(list, key);
  if (row < 0) return -1;
  const char* text = GetStringValueFromConfigList(list, row, 0);
  std::snprintf(destination, size, "%s", text ? text : " ");
  return 0;
}

// Plain key/value configuration files (fwserv.conf, mail.conf, snmpd.conf,
// vsftpd.conf): the whole file is read into the program's input buffer and
// cut into a fixed table of keys with their values. The same table carries
// the rows of the module's XML record (XmlConfig.h) and the console's
// in-memory settings screens.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct _xmlNode;
struct _xmlDoc;
struct _xmlXPathContext;
struct _xmlXPathObject;

constexpr int kConfigBufferSize = 24000; // bytes of a file that are read
constexpr int kConfigMaxKeys = 100;
constexpr int kConfigMaxValues = 8;
constexpr int kConfigTextLength = 100;   // line, key and value texts
constexpr int kConfigFileNameSize = 100; // 99 characters and the zero
// The module record's XPath expressions run to 109 characters.
constexpr int kConfigXPathSize = 128;
constexpr int kConfigNoNumber = 0x7fffffff;

enum class FileType : uint32_t { ftConfig = 1, ftXml = 2, ft_miscData = 3, ft_dnp3Data = 4 };
enum class ValueType : uint32_t { vt_noType = 0, vt_string = 1, vt_integer = 2, vt_enaDis = 3 };

struct Value {
  ValueType valueType;
  char stringValue[kConfigTextLength + 1];
  int32_t numberValue;
  int32_t valid;
};

struct ConfigParameter {
  char paramString[kConfigTextLength + 1];
  char* paramPtr;    // start of the line in the input buffer, leading spaces included
  char* nextLinePtr; // start of the following line
  uint8_t oldValues;
  uint8_t newValues;
  uint8_t markedForDeletion;
  char paramKey[kConfigTextLength + 1];
  Value oldValue[kConfigMaxValues];
  Value newValue[kConfigMaxValues];
  _xmlNode* ptrXmlNode;
  char xmlValuePath[kConfigXPathSize];
  _xmlXPathObject* ptrXpathObj;
};

struct ConfigParamList {
  char readFileName[kConfigFileNameSize];
  char writeFileName[kConfigFileNameSize];
  char backupFileName[kConfigFileNameSize];
  FileType fileType;
  int32_t bufferSize;
  char* inputBuffer;
  int32_t inputLength; // -1 when the last read failed
  char* outputBuffer;
  int32_t outputLength;
  int32_t keys; // rows 0 to keys-1 hold the last parse
  char keyDelimiter;
  ConfigParameter param[kConfigMaxKeys];
  _xmlDoc* ptrXmlDoc;
  _xmlXPathContext* ptrXmlXpathCtx;
  int32_t cChangesMade;
};

// The program's one pair of text buffers: 24000 characters and a zero that
// nothing overwrites. Every plain-file list of the program points at them.
extern thread_local char FileInputBuffer[kConfigBufferSize + 1];
extern thread_local char FileOutputBuffer[kConfigBufferSize + 1];

ConfigParamList* InitConfigFile(ConfigParamList* list, const char* fileName, const char* backupName, FileType type);
ConfigParamList* InitKeysAndValues(ConfigParamList* list);
int ReadConfigFile(ConfigParamList* list);
int WriteConfigFile(ConfigParamList* list);
FILE* OpenConfigFile(const char* path, const char* mode);
int CloseConfigFile(FILE* file);
int DeconstructConfigFile(ConfigParamList* list, int skipFileRead);
int FindKeyInConfigList(const ConfigParamList* list, const char* key);
int FindKeyInConfigListStartingWithRow(const ConfigParamList* list, const char* key, int row);
const char* GetStringValueFromConfigList(const ConfigParamList* list, int row, int value);
int GetNumberValueFromConfigList(const ConfigParamList* list, int row, int value);
int GetEnabledFromConfigList(ConfigParamList* list, int row, int value);
// destination receives at most size-1 characters and a zero.
int GetConfigString(const ConfigParamList* list, const char* key, char* destination, size_t size);
// mail.conf holds the SMTP password and snmpd.conf the communities: they
// and their backups are written for their owner only.
bool ConfigFileHoldsSecrets(const char* path);

/*
 * Checks how configuration text becomes rows of keys and values, and how prepared text gets back
 * to disk. InitConfigFile clears a ConfigParamList and sets its names and buffers,
 * DeconstructConfigFile reads the file and cuts it into rows, and the getters then answer by row
 * and value index. WriteConfigFile goes the other way, from the output buffer to the write name.
 * Initialisation has to come first, and it points each list at the same global buffers, so a later
 * read replaces the raw text an earlier list points to. Files live below a device root that the
 * fixture holds for each test.
 */
#include "ConfigFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "XmlConfig.h"

using cfgtest::DeviceRoot;

namespace {

// The list sits on the heap, so its address stays the same when the struct is returned or moved.
// Keys and values are held in the list itself, but its line pointers lead into the shared input
// buffer and are good only until the next parse.
struct Parsed {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  int result = 0;
  std::string console;
};

// Parses text written to a file of the device root, as a program reads its
// configuration file.
Parsed ParseText(const std::string& text, char delimiter = ' ') {
  // Each call overwrites the same file, so a test can parse several texts in turn, but must finish
  // with one result's line pointers before asking for the next.
  std::string path = DevicePath("/home/admin/conf/test.conf");
  cfgtest::WriteFile(path, text);
  Parsed parsed;
  // Capturing starts before the initialisation, so messages of both steps end up in the result.
  CapturedConsole console;
  InitConfigFile(parsed.list.get(), path.c_str(), DevicePath("/home/admin/conf/backup/test.conf").c_str(),
                 FileType::ftConfig);
  // Has to follow InitConfigFile, which sets the delimiter to a space and would undo an earlier
  // choice.
  parsed.list->keyDelimiter = delimiter;
  // With 0 the file is read afresh; 1 would parse the text that is already in the buffer.
  parsed.result = DeconstructConfigFile(parsed.list.get(), 0);
  parsed.console = console.output();
  return parsed;
}

// The keys of a parse with their values, as "key=v1|v2".
std::vector<std::string> Rows(const ConfigParamList& list) {
  // Only the counted rows and values are listed, so stale contents behind the counts do not appear
  // here; tests that care about them ask the getters.
  std::vector<std::string> rows;
  for (int r = 0; r < list.keys; ++r) {
    std::string row = std::string(list.param[r].paramKey) + "=";
    for (int v = 0; v < list.param[r].oldValues; ++v) {
      if (v) row += "|";
      row += list.param[r].oldValue[v].stringValue;
    }
    rows.push_back(row);
  }
  return rows;
}

class ConfigFileTest : public ::testing::Test {
protected:
  // Built before each test body and removed after it, so files of one test are not seen by the
  // next and DevicePath leads into a private folder.
  DeviceRoot root;
};

// Each case gives a text, its delimiter and all the rows expected from it. With '=' as delimiter,
// "listen = YES" yields the key "listen " with its space, while the space in front of the value is
// dropped.
TEST_F(ConfigFileTest, CutsLinesIntoKeysAndValues) {
  // 150 characters without a delimiter leave a single row whose key has 50 characters, as many as
  // remain behind the first 100.
  const std::string longKey(150, 'k');
  // Also 150 characters: the first row takes "key ", which is 4, and 96 of the v's, 100 in all.
  // The other 50 come back as a row of their own, a key without values.
  const std::string longLine = "key " + std::string(146, 'v');
  struct Case {
    const char* name;
    std::string text;
    char delimiter;
    std::vector<std::string> rows;
  } cases[] = {
      {"comment only as the first non-space character",
       "# note\n   # indented note\nkey value # not a note\n#key2 x\n", ' ', {"key=value|#|not|a|note"}},
      {"an indented comment longer than a line", "   #" + std::string(130, 'c') + "\nkey 1\n", ' ', {"key=1"}},
      {"CR LF and blank lines", "\r\n\nalpha 1\r\n\r\n\n  \r\nbeta two\r\n", ' ', {"alpha=1", "beta=two"}},
      {"a carriage return ends the stored line", "gamma 3\rignored\nnext 4\n", ' ', {"gamma=3", "next=4"}},
      {"a last line of spaces", "key value\n      ", ' ', {"key=value"}},
      {"a last line of spaces after a blank line", "key value\n\n   ", ' ', {"key=value"}},
      {"quoted values", "key \"two words\" third\n", ' ', {"key=\"two words\"|third"}},
      {"a quote left open keeps its spaces", "key \"a b c\n", ' ', {"key=\"a b c"}},
      {"tabs are ordinary characters", "key\tvalue x\n", ' ', {"key\tvalue=x"}},
      {"'=' with spaces keeps the key's space", "listen = YES\nanon=NO\n", '=', {"listen =YES", "anon=NO"}},
      {"a second '=' stays in the value", "banner=a=b\n", '=', {"banner=a=b"}},
      {"at most 8 values", "k 1 2 3 4 5 6 7 8 9 10\n", ' ', {"k=1|2|3|4|5|6|7|8"}},
      {"a key without values", "lonely\n", ' ', {"lonely="}},
      {"a 150-character line without delimiter has no key", longKey + "\n", ' ', {std::string(50, 'k') + "="}},
      {"a 150-character key line", longLine + "\n", ' ',
       {"key=" + std::string(96, 'v'), std::string(50, 'v') + "="}},
      {"no text at all", "", ' ', {}},
  };
  for (const Case& c : cases) {
    Parsed parsed = ParseText(c.text, c.delimiter);
    EXPECT_EQ(parsed.result, 0) << c.name;
    // Whole lists are compared, so a surplus row fails as well as a missing one.
    EXPECT_EQ(Rows(*parsed.list), c.rows) << c.name;
  }
}

// The offsets follow from the line lengths: "# head" and its newline take 7 bytes, the key line
// with its indentation and CR LF takes 13 and ends at 20, and the last line takes 7 and ends at
// 27. A row's pointer is the start of its line, indentation included, and the next-line pointer
// lies behind both line end characters.
TEST_F(ConfigFileTest, LinePositionsPointIntoTheInputBuffer) {
  Parsed parsed = ParseText("# head\n  key value\r\nnext 2\n");
  const ConfigParamList& list = *parsed.list;
  ASSERT_EQ(list.keys, 2);
  EXPECT_EQ(list.param[0].paramPtr, list.inputBuffer + 7);
  EXPECT_STREQ(list.param[0].paramString, "  key value");
  EXPECT_EQ(list.param[0].nextLinePtr, list.inputBuffer + 20);
  EXPECT_EQ(list.param[1].paramPtr, list.inputBuffer + 20);
  // For the last line this is the end of the text, equal to the input length, and not the start of
  // another line.
  EXPECT_EQ(list.param[1].nextLinePtr, list.inputBuffer + 27);
  EXPECT_EQ(list.inputLength, 27);
}

// A value counts as a number only if it consists of digits and is at most 2147483647; one more
// makes it a string. Signs and quotes make it a string too, so a negative number has to be read as
// text.
TEST_F(ConfigFileTest, DigitsAreNumbersThatFitAnInt) {
  struct Case {
    const char* value;
    ValueType type;
    int number;
  } cases[] = {
      {"42", ValueType::vt_integer, 42},         {"007", ValueType::vt_integer, 7},
      {"0", ValueType::vt_integer, 0},           {"2147483647", ValueType::vt_integer, 2147483647},
      {"2147483648", ValueType::vt_string, 0},   {"99999999999999999999", ValueType::vt_string, 0},
      {"-5", ValueType::vt_string, 0},           {"+5", ValueType::vt_string, 0},
      {"12a", ValueType::vt_string, 0},          {"\"12\"", ValueType::vt_string, 0},
  };
  for (const Case& c : cases) {
    Parsed parsed = ParseText(std::string("key ") + c.value + "\n");
    ConfigParamList* list = parsed.list.get();
    ASSERT_EQ(list->keys, 1) << c.value;
    const Value& value = list->param[0].oldValue[0];
    EXPECT_EQ(value.valueType, c.type) << c.value;
    // The text is kept as written for numbers as well: "007" has the number 7 but still reads
    // "007".
    EXPECT_STREQ(value.stringValue, c.value);
    EXPECT_EQ(value.valid, 1);
    if (c.type == ValueType::vt_integer) {
      // The two getters exclude each other: the one that does not fit the value's type answers
      // kConfigNoNumber or null, even though the text is there.
      EXPECT_EQ(GetNumberValueFromConfigList(list, 0, 0), c.number) << c.value;
      EXPECT_EQ(GetStringValueFromConfigList(list, 0, 0), nullptr) << c.value;
    } else {
      EXPECT_EQ(GetNumberValueFromConfigList(list, 0, 0), kConfigNoNumber) << c.value;
      EXPECT_STREQ(GetStringValueFromConfigList(list, 0, 0), c.value);
    }
  }
}

// The six lines become rows 0 to 5, in the order of the text; the row numbers used below rely on
// that.
TEST_F(ConfigFileTest, GettersAnswerOnlyForTheirTypeAndValidRows) {
  Parsed parsed = ParseText("name alpha beta\nport 25\nempty\nflag Enable\nflag2 ENABLED\nflag3 enabler\n");
  ConfigParamList* list = parsed.list.get();
  char text[101];
  EXPECT_EQ(GetConfigString(list, "name", text, sizeof text), 0);
  EXPECT_STREQ(text, "alpha");
  EXPECT_EQ(GetConfigString(list, "port", text, sizeof text), 0);
  // A key that exists but has no string value gives a single space and success. Only a missing key
  // or a null argument gives -1, so the result alone does not tell a caller that a text was found.
  EXPECT_STREQ(text, " ");
  EXPECT_EQ(GetConfigString(list, "empty", text, sizeof text), 0);
  EXPECT_STREQ(text, " ");
  EXPECT_EQ(GetConfigString(list, "missing", text, sizeof text), -1);
  EXPECT_EQ(GetConfigString(list, nullptr, text, sizeof text), -1);
  EXPECT_EQ(GetConfigString(list, "name", nullptr, 0), -1);
  // Room for three characters and the zero: "alpha" is cut to "alp" and this still counts as
  // success.
  char small[4];
  EXPECT_EQ(GetConfigString(list, "name", small, sizeof small), 0);
  EXPECT_STREQ(small, "alp");

  EXPECT_STREQ(GetStringValueFromConfigList(list, 0, 1), "beta");
  EXPECT_EQ(GetStringValueFromConfigList(list, 0, 2), nullptr);
  // -1 is what a failed key search returns, so its result may be handed to a getter unchecked. 6
  // is the first row not in use, and 100 lies behind the last of the hundred keys a list keeps.
  for (int row : {-1, 6, 100, 1000}) {
    EXPECT_EQ(GetStringValueFromConfigList(list, row, 0), nullptr) << row;
    EXPECT_EQ(GetNumberValueFromConfigList(list, row, 0), kConfigNoNumber) << row;
    EXPECT_EQ(GetEnabledFromConfigList(list, row, 0), 0) << row;
  }
  EXPECT_EQ(GetStringValueFromConfigList(list, 0, 8), nullptr);
  EXPECT_EQ(GetStringValueFromConfigList(list, 0, -1), nullptr);

  EXPECT_EQ(GetEnabledFromConfigList(list, FindKeyInConfigList(list, "flag"), 0), 1);
  // The parser keeps letters as written, but asking whether a value is enabled turns the stored
  // text itself into lower case, so whoever reads it afterwards sees "enable".
  EXPECT_STREQ(list->param[3].oldValue[0].stringValue, "enable");
  EXPECT_EQ(GetEnabledFromConfigList(list, FindKeyInConfigList(list, "flag2"), 0), 1);
  // The whole word has to match; a longer word that begins with "enable" is not enough.
  EXPECT_EQ(GetEnabledFromConfigList(list, FindKeyInConfigList(list, "flag3"), 0), 0);
  EXPECT_EQ(GetEnabledFromConfigList(list, FindKeyInConfigList(list, "port"), 0), 0);

  // Keys are compared with their case.
  EXPECT_EQ(FindKeyInConfigList(list, "Name"), -1);
  EXPECT_EQ(FindKeyInConfigListStartingWithRow(list, "name", 1), -1);
  // The search begins at row 2 and passes "flag" in row 3, as a key that is only the beginning of
  // the wanted one is no match.
  EXPECT_EQ(FindKeyInConfigListStartingWithRow(list, "flag2", 2), 4);
}

// The eighth value is the last a getter reads; the slot behind it (the
// first new value, entered here) is never taken for a ninth.
TEST_F(ConfigFileTest, GettersReachTheEighthValueAndNoFurther) {
  Parsed parsed = ParseText("texts a b c d e f g h\nnumbers 1 2 3 4 5 6 7 8\n");
  ConfigParamList* list = parsed.list.get();
  // Every row gets a valid "enable" in its first new value, so a getter that went one slot too far
  // would find a believable answer instead of an empty one.
  for (ConfigParameter& row : list->param) {
    std::snprintf(row.newValue[0].stringValue, sizeof row.newValue[0].stringValue, "enable");
    row.newValue[0].valueType = ValueType::vt_string;
    row.newValue[0].numberValue = 99;
    row.newValue[0].valid = 1;
  }
  struct Case {
    int row, value;
    const char* text;
    int number;
  } cases[] = {
      {0, 0, "a", kConfigNoNumber}, {0, 7, "h", kConfigNoNumber}, {0, 8, nullptr, kConfigNoNumber},
      {1, 0, nullptr, 1},           {1, 7, nullptr, 8},           {1, 8, nullptr, kConfigNoNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " value " + std::to_string(c.value));
    const char* text = GetStringValueFromConfigList(list, c.row, c.value);
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      // An assert, so that a null pointer ends the test before the texts are compared.
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(GetNumberValueFromConfigList(list, c.row, c.value), c.number);
    // Would be 1 for value 8 if the "enable" behind the eighth value were read.
    EXPECT_EQ(GetEnabledFromConfigList(list, c.row, c.value), 0);
  }
}

TEST_F(ConfigFileTest, KeepsTheFirstHundredKeys) {
  std::string hundred;
  // Each key carries its own row number, so "key99" must be found in row 99.
  for (int k = 0; k < 100; ++k) hundred += "key" + std::to_string(k) + " " + std::to_string(k) + "\n";
  struct Case {
    const char* name;
    std::string text;
    // Says whether the message is expected. The comment case shows that text left over after the
    // 100th key is enough for it, even where no further key follows.
    bool message;
  } cases[] = {
      {"exactly 100 keys", hundred, false},
      {"the 101st key", hundred + "key100 100\n", true},
      {"a comment after the 100th key", hundred + "# end\n", true},
  };
  for (const Case& c : cases) {
    Parsed parsed = ParseText(c.text);
    EXPECT_EQ(parsed.list->keys, 100) << c.name;
    // The entire output is compared, so the message may appear only once.
    EXPECT_EQ(parsed.console, c.message ? "Too many Keys \n\r" : "") << c.name;
    EXPECT_EQ(FindKeyInConfigList(parsed.list.get(), "key99"), 99) << c.name;
    EXPECT_EQ(FindKeyInConfigList(parsed.list.get(), "key100"), -1) << c.name;
  }
}

TEST_F(ConfigFileTest, ReadsTheFirst24000BytesOnly) {
  std::string text = "first 1\n";
  // Exactly 100 bytes with the newline. Starting from the 8 bytes of the first line, 239 of them
  // fit and bring the text to 23908 bytes.
  std::string filler = "# " + std::string(97, 'f') + "\n";
  while (text.size() + filler.size() <= 23990) text += filler;
  // 23990 - 23908 - 1 = 81 number signs and a newline fill the gap exactly.
  text += std::string(23990 - text.size() - 1, '#') + "\n"; // comments up to byte 23990
  ASSERT_EQ(text.size(), 23990u);
  // Only 10 of these 17 bytes lie below 24000: "cutkey " takes 7 and leaves 3 digits, so the value
  // is read as 123.
  text += "cutkey 123456789\n"; // bytes 23990 to 24006
  text += "after 2\n";
  Parsed parsed = ParseText(text);
  ConfigParamList* list = parsed.list.get();
  EXPECT_EQ(list->inputLength, 24000);
  // The closing zero stands behind the 24000 text bytes, so the buffer has to be at least one byte
  // larger than the size noted in the list.
  EXPECT_EQ(list->inputBuffer[24000], '\0');
  EXPECT_EQ(Rows(*list), (std::vector<std::string>{"first=1", "cutkey=123"}));
  EXPECT_EQ(FindKeyInConfigList(list, "after"), -1);
}

TEST_F(ConfigFileTest, ASecondParseLeavesNothingOfTheFirst) {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  std::string first = DevicePath("/home/admin/conf/first.conf");
  std::string second = DevicePath("/home/admin/conf/second.conf");
  // More rows and more values than the second file has, so leftovers of either kind could be
  // found.
  cfgtest::WriteFile(first, "shared a b c\nonlyfirst 1\nthird x\n");
  cfgtest::WriteFile(second, "shared z\n");
  InitConfigFile(list.get(), first.c_str(), "", FileType::ftConfig);
  ASSERT_EQ(DeconstructConfigFile(list.get(), 0), 0);
  ASSERT_EQ(list->keys, 3);
  // Only the name is changed. Calling InitConfigFile again would clear the list and hide what the
  // parser itself fails to remove.
  std::snprintf(list->readFileName, sizeof list->readFileName, "%s", second.c_str());
  ASSERT_EQ(DeconstructConfigFile(list.get(), 0), 0);
  EXPECT_EQ(Rows(*list), std::vector<std::string>{"shared=z"});
  EXPECT_EQ(FindKeyInConfigList(list.get(), "onlyfirst"), -1);
  EXPECT_EQ(FindKeyInConfigList(list.get(), "third"), -1);
  // "b" stood here after the first parse.
  EXPECT_EQ(GetStringValueFromConfigList(list.get(), 0, 1), nullptr);

  // The text already read is parsed again on request.
  ASSERT_EQ(DeconstructConfigFile(list.get(), 1), 0);
  EXPECT_EQ(Rows(*list), std::vector<std::string>{"shared=z"});
}

TEST_F(ConfigFileTest, InitialisingClearsWhatTheListHeldBefore) {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  // As an uninitialised local of its owner might look.
  std::memset(static_cast<void*>(list.get()), 'x', sizeof *list);
  // A known key in every row: a search that did not stop at the key count would find it at once.
  for (ConfigParameter& row : list->param) std::strcpy(row.paramKey, "SMTPserver");
  InitConfigFile(list.get(), DevicePath("/home/admin/conf/mail.conf").c_str(),
                 DevicePath("/home/admin/conf/backup/mail.conf").c_str(), FileType::ftConfig);
  EXPECT_EQ(list->keys, 0);
  // The buffers are global and not owned by the list, which only holds pointers to them.
  EXPECT_EQ(list->inputBuffer, FileInputBuffer);
  EXPECT_EQ(list->outputBuffer, FileOutputBuffer);
  EXPECT_EQ(list->bufferSize, 24000);
  EXPECT_EQ(list->keyDelimiter, ' ');
  EXPECT_EQ(list->cChangesMade, 0);
  EXPECT_EQ(list->ptrXmlDoc, nullptr);
  // The one path given serves for both reading and writing.
  EXPECT_STREQ(list->readFileName, list->writeFileName);
  EXPECT_EQ(FindKeyInConfigList(list.get(), "SMTPserver"), -1);
  char text[101];
  EXPECT_EQ(GetConfigString(list.get(), "SMTPserver", text, sizeof text), -1);
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadAnswersMinusOne) {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  std::string good = DevicePath("/home/admin/conf/mail.conf");
  cfgtest::WriteFile(good, "SMTPserver mail.example.net\n");
  InitConfigFile(list.get(), good.c_str(), "", FileType::ftConfig);
  // Leaves a key in the list, so that the failures below have something to clear.
  ASSERT_EQ(DeconstructConfigFile(list.get(), 0), 0);
  ASSERT_EQ(list->keys, 1);

  // Linux lets a folder be opened for reading, but reading bytes from it fails. Together with the
  // missing file this covers two different ways to fail.
  std::string folder = DevicePath("/home/admin/conf/folder.conf");
  std::filesystem::create_directories(folder);
  for (const std::string& path : {DevicePath("/home/admin/conf/missing.conf"), folder}) {
    std::snprintf(list->readFileName, sizeof list->readFileName, "%s", path.c_str());
    EXPECT_EQ(DeconstructConfigFile(list.get(), 0), -1) << path;
    // -1 tells a failed read from an empty file, which has length 0.
    EXPECT_EQ(list->inputLength, -1) << path;
    EXPECT_EQ(list->keys, 0) << path;
    EXPECT_EQ(FindKeyInConfigList(list.get(), "SMTPserver"), -1) << path;
  }

  // An empty file is read: it just holds no keys.
  std::string empty = DevicePath("/home/admin/conf/empty.conf");
  cfgtest::WriteFile(empty, "");
  std::snprintf(list->readFileName, sizeof list->readFileName, "%s", empty.c_str());
  EXPECT_EQ(DeconstructConfigFile(list.get(), 0), 0);
  EXPECT_EQ(list->inputLength, 0);
  EXPECT_EQ(list->keys, 0);

  CapturedConsole console;
  // Parsing again needs text from an earlier read; the length of 0 left by the empty file is
  // refused with a message.
  EXPECT_EQ(DeconstructConfigFile(list.get(), 1), -1);
  EXPECT_EQ(console.output(), "Existing File Length Error\n\r");
}

TEST_F(ConfigFileTest, ANameTooLongForTheListIsNotCutShort) {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  std::string folder = DevicePath("/home/admin/conf/") + std::string(70, 'd');
  std::string full = folder + "/mail.conf";   // over 99 characters
  // A real file is put at the shortened path too. Opening a cut name would therefore succeed and
  // bring in the value "b" instead of failing visibly.
  std::string cut = full.substr(0, 99);        // what a cut would open
  cfgtest::WriteFile(full, "SMTPserver a\n");
  cfgtest::WriteFile(cut, "SMTPserver b\n");
  // The queues have to exist and be empty before the initialisation, as its error lines are
  // counted afterwards.
  cfgtest::CreateLogQueues();
  InitConfigFile(list.get(), full.c_str(), "", FileType::ftConfig);
  EXPECT_STREQ(list->readFileName, "");
  auto errors = cfgtest::DrainQueue(kErrorQueueKey);
  ASSERT_EQ(errors.size(), 2u); // the read and the write name
  // Searching backwards from position 0 can only match at the start, so this compares the
  // beginning of the line.
  EXPECT_EQ(errors[0].rfind("ERROR - File Name Too Long Failed! " + full.substr(0, 40), 0), 0u);
  // The refused name was left empty, and a configuration file without a name cannot be read.
  EXPECT_EQ(DeconstructConfigFile(list.get(), 0), -1);
  EXPECT_EQ(list->keys, 0);
  InitXmlFile(list.get(), full.c_str(), full.c_str(), "");
  EXPECT_STREQ(list->writeFileName, "");
}

// The edge of the field: 99 characters and the zero fit; a name of the
// field's length or one more would be cut, and is refused.
TEST_F(ConfigFileTest, ANameOfTheFieldsLengthIsRefused) {
  cfgtest::CreateLogQueues();
  struct Case { size_t length; bool kept; };
  for (const Case& c : {Case{kConfigFileNameSize - 1u, true}, Case{kConfigFileNameSize + 0u, false},
                        Case{kConfigFileNameSize + 1u, false}}) {
    SCOPED_TRACE(c.length);
    std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
    // The slash counts as one character, hence one n fewer than the wanted length.
    const std::string name = "/" + std::string(c.length - 1, 'n');
    InitConfigFile(list.get(), name.c_str(), name.c_str(), FileType::ftConfig);
    EXPECT_EQ(std::string(list->readFileName), c.kept ? name : "");
    EXPECT_EQ(std::string(list->writeFileName), c.kept ? name : "");
    EXPECT_EQ(std::string(list->backupFileName), c.kept ? name : "");
    // Each of the three names reports its own refusal. Draining also empties the queue, so the
    // counts of the cases do not add up.
    EXPECT_EQ(cfgtest::DrainQueue(kErrorQueueKey).size(), c.kept ? 0u : 3u);
  }
}

TEST_F(ConfigFileTest, SettingsWithoutAFileAreNotParsed) {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  InitConfigFile(list.get(), "", "", FileType::ft_miscData);
  // Set by hand: the parse has to report success and leave the count alone. With ftConfig an empty
  // read name gives -1 instead.
  list->keys = 2;
  EXPECT_EQ(DeconstructConfigFile(list.get(), 0), 0);
  EXPECT_EQ(list->keys, 2);
}

TEST_F(ConfigFileTest, WritesThePreparedTextAndDetectsAFailedWrite) {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  std::string path = DevicePath("/home/admin/conf/vsftpd.conf");
  // Longer than the new text, so a write that did not shorten the file would leave a tail behind.
  cfgtest::WriteFile(path, "old text that is longer than the new one\n");
  InitConfigFile(list.get(), path.c_str(), "", FileType::ftConfig);
  const char text[] = "listen=YES\n";
  std::memcpy(list->outputBuffer, text, sizeof text - 1);
  // The length decides what is written; the terminating zero is not copied and must not reach the
  // file.
  list->outputLength = sizeof text - 1;
  {
    CapturedConsole console;
    EXPECT_EQ(WriteConfigFile(list.get()), 0);
    EXPECT_EQ(console.output(), "Writing file: " + path + "\n\r");
  }
  EXPECT_EQ(cfgtest::ReadFile(path), "listen=YES\n");

  // The device that is always full accepts the buffered text and fails at
  // the close.
  std::snprintf(list->writeFileName, sizeof list->writeFileName, "/dev/full");
  EXPECT_EQ(WriteConfigFile(list.get()), -1);
  std::snprintf(list->writeFileName, sizeof list->writeFileName, "%s",
                DevicePath("/home/admin/nofolder/x.conf").c_str());
  // The folder does not exist, and writing does not create it, so this fails at opening rather
  // than at the close.
  EXPECT_EQ(WriteConfigFile(list.get()), -1);
}

TEST_F(ConfigFileTest, MailConfHoldsAPasswordAndIsForItsOwnerOnly) {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  const std::string mail = DevicePath("/home/admin/conf/mail.conf");
  const std::string other = DevicePath("/home/admin/conf/fwserv.conf");
  cfgtest::WriteFile(mail, "serverPassword old\n");
  ::chmod(mail.c_str(), 0644);  // as an older system left it
  const char text[] = "serverPassword s3cret\n";
  // Both files get the same text, so only the file's name can account for the different modes.
  for (const std::string& path : {mail, other}) {
    InitConfigFile(list.get(), path.c_str(), "", FileType::ftConfig);
    std::memcpy(list->outputBuffer, text, sizeof text - 1);
    list->outputLength = sizeof text - 1;
    CapturedConsole console;
    ASSERT_EQ(WriteConfigFile(list.get()), 0);
  }
  struct stat status {};
  ASSERT_EQ(::stat(mail.c_str(), &status), 0);
  // The file existed with 0644, and opening an existing file does not change its mode; the write
  // has to narrow it explicitly.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(cfgtest::ReadFile(mail), text);
  // A backup is the old file renamed, and keeps its mode.
  const std::string backup = DevicePath("/home/admin/conf/backup/mail.conf.bak01");
  std::filesystem::create_directories(DevicePath("/home/admin/conf/backup"));
  ASSERT_EQ(std::rename(mail.c_str(), backup.c_str()), 0);
  ASSERT_EQ(::stat(backup.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Other files keep the ordinary mode.
  ASSERT_EQ(::stat(other.c_str(), &status), 0);
  // Asks only that the mode differs from 0600; the exact modes are compared in the next test.
  EXPECT_NE(status.st_mode & 0777, 0600u);
}

// New files get their modes whoever runs the program: here under umask 0.
TEST_F(ConfigFileTest, NewFilesGetTheirModesWhateverTheUmask) {
  std::unique_ptr<ConfigParamList> list = std::make_unique<ConfigParamList>();
  struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"mail.conf", 0600}, {"snmpd.conf", 0600}, {"fwserv.conf", 0644}, {"vsftpd.conf", 0644}};
  for (const Case& c : cases) {
    const std::string path = DevicePath(std::string("/home/admin/conf/") + c.name);
    // Makes sure the file is created by the write, so its mode is not one inherited from an older
    // file.
    std::filesystem::remove(path);
    InitConfigFile(list.get(), path.c_str(), "", FileType::ftConfig);
    // An empty file is enough, as only its mode matters here.
    list->outputLength = 0;
    // The umask belongs to the whole process. With 0 nothing is masked out, so a file created with
    // a wider mode than intended would show it.
    const mode_t previous = ::umask(0);
    CapturedConsole console;
    const int written = WriteConfigFile(list.get());
    ::umask(previous);
    // Checked only after the umask is restored, because a failing assert leaves the test at once
    // and would carry the 0 into later tests.
    ASSERT_EQ(written, 0) << c.name;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, c.mode) << c.name;
  }
}

} // namespace

// The key/value editor on small snmpd.conf, mail.conf, fwserv.conf and
// vsftpd.conf files and on the web passwords: the rebuilt files byte for
// byte, their numbered backups, and the refusals that keep the old file.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ConsoleTestSupport.h"
#include "Logging.h"

namespace {

using cfgtest::Count;
using cfgtest::ReadFile;
using cfgtest::WithoutHeader;
using cfgtest::WriteFile;

class KeyValueEditorTest : public cfgtest::ConsoleFixture {
protected:
  std::string Edit(EditorFile file, const std::string& input) {
    return Run(input, [&] { KeyValueEditor(list_.get(), file); });
  }
  static std::string Today() {
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m/%d/%Y", &local);
    return text;
  }
  mode_t Mode(const std::string& path) {
    struct stat s {};
    EXPECT_EQ(stat(path.c_str(), &s), 0) << path;
    return s.st_mode & 0777;
  }
};

TEST_F(KeyValueEditorTest, AChangedSnmpValueIsSavedBehindTheHeaderWithTheOldFileAsBackup) {
  const std::string original = "# the agent's place\nsysLocation lab\n";
  WriteFile(Conf("snmpd.conf"), original);
  const std::string before = Today();
  const std::string output = Edit(EditorFile::snmp, "1\nhall\n99\n");
  const std::string after = Today();
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), "# the agent's place\nsysLocation hall\n");
  // The header's date is month/day/year.
  const std::string header = ReadFile(Conf("snmpd.conf")).substr(0, 23);
  EXPECT_TRUE(header == "#!# Revised " + before + "," || header == "#!# Revised " + after + ",") << header;
  EXPECT_EQ(ReadFile(Backup("snmpd.conf", 1)), original);
  EXPECT_NE(output.find("\n\r\nSNMP Configuration Menu\n\r"), std::string::npos);
  EXPECT_NE(output.find("  1 - sysLocation (lab)\n\r"), std::string::npos) << output;
  EXPECT_NE(output.find("  1 - sysLocation (lab) -> hall\n\r"), std::string::npos) << output;
  EXPECT_NE(output.find("Writing Backup file: " + Backup("snmpd.conf", 1) + "\n\r"), std::string::npos) << output;
  EXPECT_NE(output.find("ReconstructConfigFile() File update successful\n\r"), std::string::npos);
  const auto lines = cfgtest::DrainQueue(kDebugQueueKey);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "User,gn5Config,'" + Conf("snmpd.conf") + "' Modified");

  // The next save keeps the first backup and takes the next number; the
  // earlier header stays as a comment.
  const std::string first = ReadFile(Conf("snmpd.conf"));
  Edit(EditorFile::snmp, "1\nroom 2\n99\n");
  EXPECT_EQ(ReadFile(Backup("snmpd.conf", 1)), original);
  EXPECT_EQ(ReadFile(Backup("snmpd.conf", 2)), first);
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), first.substr(0, first.find('\n') + 1) +
                                                             "# the agent's place\nsysLocation room 2\n");
}

// Backups are numbered 01 to 99: the 99th is still made, and with every
// number taken the file is only replaced.
TEST_F(KeyValueEditorTest, BackupsRunFromOneToNinetyNine) {
  std::filesystem::create_directories(DevicePath("/home/admin/conf/backup"));
  for (int n = 1; n <= 98; ++n) WriteFile(Backup("snmpd.conf", n), "older\n");
  WriteFile(Conf("snmpd.conf"), "sysLocation lab\n");
  Edit(EditorFile::snmp, "1\nhall\n99\n");
  EXPECT_EQ(ReadFile(Backup("snmpd.conf", 99)), "sysLocation lab\n");
  Edit(EditorFile::snmp, "1\nroom\n99\n");
  EXPECT_EQ(ReadFile(Backup("snmpd.conf", 99)), "sysLocation lab\n");
  EXPECT_FALSE(std::filesystem::exists(Backup("snmpd.conf", 100)));
  const std::string saved = ReadFile(Conf("snmpd.conf"));
  EXPECT_EQ(saved.substr(saved.size() - 18), "\nsysLocation room\n");
}

TEST_F(KeyValueEditorTest, FilesWithPasswordsAndTheirBackupsAreTheOwnersOnly) {
  WriteFile(Conf("mail.conf"), "SMTPserver mail.example.com\nserverPassword secret\n");
  chmod(Conf("mail.conf").c_str(), 0644);
  WriteFile(Conf("fwserv.conf"), "notify enable\n");
  chmod(Conf("fwserv.conf").c_str(), 0644);
  Edit(EditorFile::email, "1\nsmtp.example.com\n99\n");
  Edit(EditorFile::firmwareServer, "1\ndisable\n99\n");
  EXPECT_EQ(Mode(Conf("mail.conf")), 0600u);
  EXPECT_EQ(Mode(Backup("mail.conf", 1)), 0600u);
  EXPECT_EQ(Mode(Conf("fwserv.conf")), 0644u);
  EXPECT_EQ(Mode(Backup("fwserv.conf", 1)), 0644u);
}

// A file the editor makes, its backups and the backup folder get their
// modes whoever runs the console: here under umask 0.
TEST_F(KeyValueEditorTest, UnderUmaskZeroTheEditorsFilesGetTheirModes) {
  std::filesystem::remove_all(DevicePath("/home/admin/conf/backup"));
  WriteFile(Conf("mail.conf"), "SMTPserver mail.example.com\n");
  chmod(Conf("mail.conf").c_str(), 0600);
  const mode_t previous = umask(0);
  Edit(EditorFile::firmwareServer, "96\nnotify\n1\nenable\n99\n");
  Edit(EditorFile::email, "1\nsmtp.example.com\n99\n");
  umask(previous);
  EXPECT_EQ(Mode(Conf("fwserv.conf")), 0644u);
  EXPECT_EQ(Mode(Conf("mail.conf")), 0600u);
  EXPECT_EQ(Mode(Backup("mail.conf", 1)), 0600u);
  EXPECT_EQ(Mode(DevicePath("/home/admin/conf/backup")), 0770u);
}

TEST_F(KeyValueEditorTest, PasswordsAreNeverShownInClear) {
  WriteFile(Conf("mail.conf"), "serverUserid alarm\nserverPassword hunter2\n");
  const std::string output = Edit(EditorFile::email, "2\nswordfish\n98\n");
  EXPECT_EQ(output.find("hunter2"), std::string::npos) << output;
  EXPECT_EQ(output.find("swordfish"), std::string::npos) << output;
  EXPECT_NE(output.find("  2 - serverPassword (********) -> ********\n\r"), std::string::npos) << output;
  EXPECT_NE(output.find("  1 - serverUserid (alarm)\n\r"), std::string::npos);
}

TEST_F(KeyValueEditorTest, TheEmailScreenAsksZelsnmpToRereadEvenWithoutSaving) {
  WriteFile(Conf("mail.conf"), "SMTPport 25\n");
  cvm().reinitializeEmailSettings = 0;
  Edit(EditorFile::email, "98\n");
  EXPECT_EQ(cvm().reinitializeEmailSettings, 1);
}

TEST_F(KeyValueEditorTest, VsftpdLinesAreRebuiltAsKeyEqualsValue) {
  WriteFile(Conf("vsftpd.conf"), "# vsftpd\nlisten=YES\n#listen_ipv6=YES\nanonymous_enable=NO\n");
  const std::string output = Edit(EditorFile::ftp, "2\nYES\n1\nNO\n99\n");
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("vsftpd.conf"))),
            "# vsftpd\nlisten=NO\n#listen_ipv6=YES\nanonymous_enable=YES\n");
  EXPECT_NE(output.find("\n\r\nFTP Configuration Menu\n\r"), std::string::npos);
}

TEST_F(KeyValueEditorTest, AddingAKeyMatchesWholeKeysAtTheStartOfALine) {
  WriteFile(Conf("vsftpd.conf"), "#listen_ipv6=YES\nanonymous_enable=NO\n");
  // "listen" is not "listen_ipv6": a new key is added at the end.
  std::string output = Edit(EditorFile::ftp, "96\nlisten\n1\nYES\n99\n");
  EXPECT_NE(output.find("Key not found, Adding key 'listen'\n\r"), std::string::npos) << output;
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("vsftpd.conf"))), "#listen_ipv6=YES\nanonymous_enable=NO\n\nlisten=YES\n");

  // The commented key itself, on the file's first line, is restored.
  WriteFile(Conf("vsftpd.conf"), "#listen_ipv6=YES\nanonymous_enable=NO\n");
  output = Edit(EditorFile::ftp, "96\nLISTEN_IPV6\n99\n");
  EXPECT_NE(output.find("Key Found in the file, Rebuilding the Menu with the key and its values\n\r"),
            std::string::npos)
      << output;
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("vsftpd.conf"))), "listen_ipv6=YES\nanonymous_enable=NO\n");
}

TEST_F(KeyValueEditorTest, ARemovedKeyBecomesACommentAndAddingItAgainRestoresIt) {
  WriteFile(Conf("fwserv.conf"), "notify enable\nserverIP 10.1.2.3\nserverPort 8080\n");
  std::string output = Edit(EditorFile::firmwareServer, "95\n2\n99\n");
  EXPECT_NE(output.find("This Key is marked for removal."), std::string::npos);
  EXPECT_NE(output.find("  2 - serverIP (10.1.2.3)  Marked for Removal\n\r"), std::string::npos) << output;
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("fwserv.conf"))), "notify enable\n#serverIP 10.1.2.3\nserverPort 8080\n");

  output = Edit(EditorFile::firmwareServer, "96\nserverIP\n99\n");
  const std::string saved = ReadFile(Conf("fwserv.conf"));
  // Two header lines now: this save's and the previous one, a comment.
  const std::string body = WithoutHeader(saved);
  EXPECT_EQ(body.substr(body.find('\n') + 1), "notify enable\nserverIP 10.1.2.3\nserverPort 8080\n");
}

TEST_F(KeyValueEditorTest, AddValueCloneAndAddKeyBuildTheirLines) {
  WriteFile(Conf("snmpd.conf"), "rocommunity public\n# end\n");
  // A second value for rocommunity, a clone with two values, and a new key
  // of two values whose second entry is empty.
  const std::string input =
      "97\n1\n127.0.0.1\n"
      "94\n1\ny\nx\nprivate\n"
      "96\nsysContact\n2\nops\n\n"
      "99\n";
  const std::string output = Edit(EditorFile::snmp, input);
  EXPECT_NE(output.find("The new key will have 1 values.\n\r"), std::string::npos) << output;
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))),
            "rocommunity public 127.0.0.1\n# end\n\nrocommunity private\n\nsysContact ops\n");
}

// A key holds eight values: a ninth is refused and the line stays as it was.
TEST_F(KeyValueEditorTest, AKeyWithEightValuesTakesNoNinth) {
  WriteFile(Conf("snmpd.conf"), "trapsink a b c d e f g h\nsysContact ops\n");
  const std::string output = Edit(EditorFile::snmp, "97\n1\nninth\n99\n");
  EXPECT_NE(output.find("Too many Values for this key?\n\r"), std::string::npos) << output;
  EXPECT_EQ(output.find("Enter value 9: "), std::string::npos) << output;
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), "trapsink a b c d e f g h\nsysContact ops\n");
}

// An item past the last key names nothing: it is told so, and nothing of
// what follows is taken as a value.
TEST_F(KeyValueEditorTest, AnItemPastTheLastKeyIsUnknown) {
  WriteFile(Conf("snmpd.conf"), "sysLocation lab\nsysContact ops\n");
  for (const char* item : {"3", "50", "100", "101"}) {
    const std::string output = Edit(EditorFile::snmp, std::string(item) + "\n1\nhall\n99\n");
    EXPECT_NE(output.find(" Unknown item, Try Again!\n\r"), std::string::npos) << item << "\n" << output;
    // The 1 that follows is the next item: key 1 takes the new value.
    EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), "sysLocation hall\nsysContact ops\n") << item;
    WriteFile(Conf("snmpd.conf"), "sysLocation lab\nsysContact ops\n");
  }
  // Removing a key past the last one marks nothing.
  const std::string output = Edit(EditorFile::snmp, "95\n7\n99\n");
  EXPECT_NE(output.find(" Unknown item, Try Again!\n\r"), std::string::npos) << output;
  EXPECT_EQ(output.find("This Key is marked for removal."), std::string::npos) << output;
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), "sysLocation lab\nsysContact ops\n");
}

// Adding a key the screen lists already says where it is; a second line of
// a key is what cloning makes.
TEST_F(KeyValueEditorTest, AddingAKeyThatExistsPointsToItsItem) {
  WriteFile(Conf("snmpd.conf"), "# agent\nsysLocation lab\nrocommunity public\n");
  const std::string output = Edit(EditorFile::snmp, "96\nROCOMMUNITY\n99\n");
  EXPECT_NE(output.find("Key 'rocommunity' exists, item 2: 97 adds a value to it, 94 clones it\n\r"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Adding key"), std::string::npos) << output;
  EXPECT_EQ(output.find("Enter the number of values"), std::string::npos) << output;
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), "# agent\nsysLocation lab\nrocommunity public\n");
}

TEST_F(KeyValueEditorTest, ZeroAndOutOfRangeEntriesAreAskedAgain) {
  WriteFile(Conf("snmpd.conf"), "trapsink host1 public 162\n");
  // 0 at the item prompt is skipped; value number 0 and 4 are asked again.
  const std::string output = Edit(EditorFile::snmp, "0\n1\n0\n4\n3\n163\n99\n");
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), "trapsink host1 public 163\n");
  EXPECT_NE(output.find("Present Values: [1]host1 [2]public [3]162\n\r"), std::string::npos) << output;
}

TEST_F(KeyValueEditorTest, AFileLongerThanTheBufferIsNeverSavedCutShort) {
  std::string big = "sysLocation lab\n";
  while (big.size() <= 24100) big += "# padding padding padding padding padding padding\n";
  WriteFile(Conf("snmpd.conf"), big);
  const std::string output = Edit(EditorFile::snmp, "1\nhall\n99\n");
  EXPECT_NE(output.find("ReconstructConfigFile() File update failed\a\n\r"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(Conf("snmpd.conf")), big);
  EXPECT_FALSE(std::filesystem::exists(Backup("snmpd.conf", 1)));
  EXPECT_TRUE(cfgtest::DrainQueue(kDebugQueueKey).empty());
}

TEST_F(KeyValueEditorTest, AFileThatCouldNotBeReadIsNeverReplaced) {
  // A folder in place of the file: it opens but reading fails.
  std::filesystem::create_directories(Conf("snmpd.conf"));
  const std::string output = Edit(EditorFile::snmp, "96\nsysLocation\n1\nhall\n99\n");
  EXPECT_NE(output.find("was not read whole (at most 24000 bytes), not changed"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::is_directory(Conf("snmpd.conf")));
}

TEST_F(KeyValueEditorTest, ARebuiltTextThatWouldNotFitIsRefused) {
  // Just under the buffer: the header line pushes the rebuilt text over it.
  std::string text = "sysLocation lab\n";
  while (text.size() < 23990) text += "#\n";
  WriteFile(Conf("snmpd.conf"), text);
  const std::string output = Edit(EditorFile::snmp, "1\nhall\n99\n");
  EXPECT_NE(output.find("is longer than 24000 bytes, not saved"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(Conf("snmpd.conf")), text);
}

// "sysLocation " takes 12 of the parser's 100 characters a line.
TEST_F(KeyValueEditorTest, AKeyLineLongerThanTheParserReadsIsRefused) {
  const struct {
    size_t valueLength;
    const char* refusal;  // null: taken
  } cases[] = {
      {95, "\aThe key line would be 107 characters, at most 100 fit!\n\r"},
      {89, "\aThe key line would be 101 characters, at most 100 fit!\n\r"},
      {88, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valueLength);
    WriteFile(Conf("snmpd.conf"), "sysLocation lab\n");
    const std::string value(c.valueLength, 'x');
    const std::string output = Edit(EditorFile::snmp, "1\n" + value + "\n99\n");
    if (c.refusal != nullptr) {
      EXPECT_NE(output.find(c.refusal), std::string::npos) << output;
      EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), "sysLocation lab\n");
    } else {
      EXPECT_EQ(output.find("\aThe key line would be"), std::string::npos) << output;
      EXPECT_EQ(WithoutHeader(ReadFile(Conf("snmpd.conf"))), "sysLocation " + value + "\n");
    }
  }
}

// A list of 100 keys takes no further key, added or cloned, and the file
// keeps its hundred.
TEST_F(KeyValueEditorTest, AFullListTakesNoFurtherKey) {
  std::string hundred;
  for (int k = 0; k < 100; ++k) hundred += "key" + std::to_string(k) + " " + std::to_string(k) + "\n";
  struct Case {
    const char* name;
    const char* input;
  } cases[] = {
      {"add", "96\nextra\n1\nvalue\n99\n"},
      {"clone", "94\n100\ny\nx\nvalue\n99\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Conf("snmpd.conf"), hundred);
    const std::string output = Edit(EditorFile::snmp, c.input);
    EXPECT_EQ(Count(output, "Too many Keys \n\r"), 1u) << output;
    EXPECT_EQ(list_->keys, 100);
    const std::string saved = ReadFile(Conf("snmpd.conf"));
    EXPECT_EQ(saved.find("extra"), std::string::npos);
    EXPECT_EQ(Count(saved, "key99 99\n"), 1u);
  }
}

TEST_F(KeyValueEditorTest, AMissingFileIsWrittenNewFromTheAddedKeys) {
  const std::string output = Edit(EditorFile::firmwareServer, "96\nnotify\n1\nenable\n99\n");
  EXPECT_EQ(WithoutHeader(ReadFile(Conf("fwserv.conf"))), "\nnotify enable\n");
  EXPECT_FALSE(std::filesystem::exists(Backup("fwserv.conf", 1)));
}

TEST_F(KeyValueEditorTest, SavingThePasswordsWritesNoFileAndReachesTheStore) {
  std::memcpy(nvm().webPassword1, "user", 5);
  std::memcpy(nvm().webPassword2, "admin", 6);
  const uint32_t before = cvm().writeNonvolatileDataFile;
  const std::string output = Edit(EditorFile::passwords, "1\nn3wAdmin\n99\n");
  EXPECT_STREQ(reinterpret_cast<const char*>(nvm().webPassword2), "n3wAdmin");
  EXPECT_STREQ(reinterpret_cast<const char*>(nvm().webPassword1), "user");
  EXPECT_EQ(cvm().writeNonvolatileDataFile, before + 1);
  EXPECT_EQ(output.find("admin"), std::string::npos) << output;
  EXPECT_NE(output.find("item #   Key                 (presentValue) -> newValue\n\r"), std::string::npos);
  EXPECT_NE(output.find("  1 - Administrator Password (********) -> ********\n\r"), std::string::npos) << output;
  EXPECT_EQ(Count(output, "Writing file"), 0u);

  // A password longer than its field is refused when typed.
  const std::string refused = Edit(EditorFile::passwords, "2\n" + std::string(32, 'p') + "\n99\n");
  EXPECT_NE(refused.find("\aToo long, at most 31 characters!\n\r"), std::string::npos);
  EXPECT_STREQ(reinterpret_cast<const char*>(nvm().webPassword1), "user");
}

// A clone whose values were not all entered is no key.
TEST_F(KeyValueEditorTest, AnAbandonedCloneLeavesNoHalfKey) {
  WriteFile(Conf("snmpd.conf"), "trapsink host1 public\n");
  Edit(EditorFile::snmp, "94\n1\ny\nx\nhost2\n");
  EXPECT_EQ(list_->keys, 1);
  EXPECT_EQ(ReadFile(Conf("snmpd.conf")), "trapsink host1 public\n");
}

TEST_F(KeyValueEditorTest, EndOfInputLeavesWithoutSaving) {
  WriteFile(Conf("snmpd.conf"), "sysLocation lab\n");
  for (const char* input : {"", "1\nhall\n", "1\n", "97\n", "94\n1\ny\nx\n", "96\n", "96\nnewkey\n2\n"}) {
    Edit(EditorFile::snmp, input);
    EXPECT_EQ(ReadFile(Conf("snmpd.conf")), "sysLocation lab\n") << input;
  }
}

}  // namespace

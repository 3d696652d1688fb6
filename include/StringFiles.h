// The controller's own data files: miscData.d (the nonvolatile settings, the
// site record and the controller's entity), one file per physical string
// (string1.d ...) and one per virtual string (vstringA.d, vstring101.d ...).
//
// Every file is built whole in memory and committed at once (CommitDataFile),
// so a crash during a save leaves the old or the new file. Update counters
// are cleared only after the commit, by the amount seen when the file was
// built. A file that a reader rejects is retired to the numbered backups
// (DeleteFile) before anything replaces it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// miscData.d holds the web passwords: readable by its owner only.
constexpr mode_t kMiscDataFileMode = 0600;
constexpr mode_t kStringDataFileMode = 0644;

// Identifiers below this take the letter form (65 to 67: vstringA.d to vstringC.d).
constexpr uint16_t kFirstSplitVirtualStringID = 100;

// Results of the readers over a file's bytes.
constexpr int kFileRead = 0;
constexpr int kFileRejected = -1;  // the file is bad: retired by the file entries
constexpr int kFileRefused = -2;   // the store could not take the object: the file is kept

std::string MiscDataFilePath();
std::string StringFilePath(uint16_t string);
std::string VirtualStringFilePath(uint16_t entityID);

int WriteMiscDataFile();
int ReadMiscDataFile();

int WriteStringDataFile(uint16_t string);
int ReadStringDataFile(uint16_t string);
int WriteStringFile(uint16_t string);
int ReadStringFile(uint16_t string);
int DeleteStringFile(uint16_t string);

int WriteVirtualStringFile(uint16_t entityID);
int ReadVirtualStringFile(uint16_t entityID);
// Every virtual-string file of the site's mode: the combined strings A to C,
// or substrings 1 to 20 of every string.
void ReadVirtualStringFiles(uint8_t mode);

// The readers over a whole file held in memory; the file entries above read
// the file and retire it on kFileRejected. Also fed to the fuzz target.
int ReadMiscDataBytes(std::span<const uint8_t> bytes);
int ReadStringFileBytes(uint16_t string, std::span<const uint8_t> bytes);
int ReadVirtualStringFileBytes(uint16_t entityID, std::span<const uint8_t> bytes);

// Shared by the three kinds of file.
namespace stringfiles {

// Reads the whole file at `path` and hands its bytes to `read`; retires the
// file when `read` rejects it. 0 when it was read, else -1 (a missing file
// is reported unless suppressMissing).
int ReadDataFile(const std::string& path, int suppressMissing,
                 const std::function<int(std::span<const uint8_t>)>& read);

}  // namespace stringfiles

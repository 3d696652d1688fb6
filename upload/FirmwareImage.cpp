// Intel HEX reader: the file is read whole and turned into one memory image,
// so that every fault of the file is found before a device is reset.
#include "FirmwareImage.h"

#include "DevicePath.h"
#include "Logging.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kFirmwareFolder = "/home/admin/firmware";
constexpr size_t kPathMax = 79;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

enum : uint8_t { kTypeData = 0, kTypeEnd = 1, kTypeSegment = 2, kTypeLinear = 4 };

struct HexLine {
  uint8_t count;
  uint16_t address;
  uint8_t type;
  const char* data;  // count digit pairs
};

// One line from its ':' up to the next ':' or the end of the text. The
// checksum takes the digit pairs up to three characters before the end of
// the line with its line end, so a last line without its line end fails.
FirmwareScan ParseLine(std::string_view line, HexLine& out) {
  if (line.size() > kHexLineMax) return FirmwareScan::eScanBadLine;
  size_t content = line.size();
  while (content > 0 && (line[content - 1] == '\n' || line[content - 1] == '\r')) --content;
  if (content < 11) return FirmwareScan::eScanBadLine;
  for (size_t i = 1; i < content; ++i)
    if (!IsHexDigit(line[i])) return FirmwareScan::eScanBadLine;
  out.count = ASCIItoHex(&line[1]);
  // The count must match the digits the line carries, so that no data is
  // read from beyond the line.
  if (content != 11 + 2 * size_t{out.count}) return FirmwareScan::eScanBadLine;
  unsigned sum = 0;
  for (size_t i = 1; i + 3 <= line.size() && i + 1 < content; i += 2) sum += ASCIItoHex(&line[i]);
  if ((sum & 0xFF) != 0) return FirmwareScan::eScanChecksum;
  out.address = static_cast<uint16_t>(ASCIItoHex(&line[3]) << 8 | ASCIItoHex(&line[5]));
  out.type = ASCIItoHex(&line[7]);
  out.data = &line[9];
  return FirmwareScan::eScanOk;
}

}  // namespace

uint8_t ASCIItoHex(const char* digits) {
  return static_cast<uint8_t>(HexValue(digits[0]) << 4 | HexValue(digits[1]));
}

bool IsPlainFirmwareName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (kFirmwareFolder.size() + 1 + name.size() > kPathMax) return false;
  for (char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

int ReadFirmwareFile(std::string_view name, std::string& text) {
  text.clear();
  std::string nameText(name);
  std::string path = std::string(kFirmwareFolder) + "/" + nameText;
  if (!IsPlainFirmwareName(name)) {
    HandleError(-1, "File Open", path.c_str(), "ReadFirmwareFile()");
    return -1;
  }
  int fd = open(DevicePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    HandleError(errno, "File Open", path.c_str(), "ReadFirmwareFile()");
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    HandleError(-1, "File Open", path.c_str(), "ReadFirmwareFile()");
    return -1;
  }
  // One byte more than the buffer tells a file that is too long.
  text.resize(kFirmwareFileMax + 1);
  size_t length = 0;
  int readError = 0;
  while (length < text.size()) {
    ssize_t got = read(fd, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) readError = errno;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  if (close(fd) != 0) HandleError(errno, "File Close", path.c_str(), "ReadFirmwareFile()");
  if (length > kFirmwareFileMax) {
    // The caller reports it as the file's fault.
    text.clear();
    return -2;
  }
  text.resize(length);
  if (length == 0 || readError != 0) HandleError(readError ? readError : -1, "File Read", nameText.c_str(), "ReadFirmwareFile()");
  return static_cast<int>(length);
}

const char* FirmwareScanText(FirmwareScan scan) {
  switch (scan) {
    case FirmwareScan::eScanOk: return "no fault";
    case FirmwareScan::eScanChecksum: return "checksum error";
    case FirmwareScan::eScanBadLine: return "not an Intel HEX record (digits, length or count)";
    case FirmwareScan::eScanBadVector: return "data in the interrupt vector area (bytes 8 to 23)";
    case FirmwareScan::eScanNoResetVector: return "no reset vector (no data line at bytes 0 to 7)";
    case FirmwareScan::eScanNoEndRecord: return "no end-of-file record";
    case FirmwareScan::eScanOutOfOrder: return "starts below an earlier line";
    case FirmwareScan::eScanOverlap: return "overlaps an earlier line";
    case FirmwareScan::eScanOutOfRange: return "data above the device's 64 KiB";
    case FirmwareScan::eScanTooLong: return "longer than 100000 bytes";
  }
  return "unknown fault";
}

bool IsVectorFault(FirmwareScan scan) {
  return scan == FirmwareScan::eScanBadVector || scan == FirmwareScan::eScanNoResetVector;
}

FirmwareScan BuildFirmwareImage(std::string_view text, FirmwareImage& image, int* line) {
  image.bytes.fill(0xFF);
  image.resetVector.fill(0xFF);
  image.resetVectorLength = 0;
  image.windowCount = 0;
  image.fileLength = static_cast<uint32_t>(text.size());
  int lineNumber = 1;
  size_t counted = 0;  // the text up to here is counted in lineNumber
  // The fault is that of the line being read, or of the whole file.
  const auto fault = [&](FirmwareScan scan, bool ofTheLine) {
    if (line != nullptr) *line = ofTheLine ? lineNumber : 0;
    return scan;
  };
  if (line != nullptr) *line = 0;
  if (text.size() > kFirmwareFileMax) return fault(FirmwareScan::eScanTooLong, false);

  std::bitset<kDeviceAddressSpace> filled;
  uint32_t upperAddress = 0;  // from extended-address records
  uint32_t lastStart = 0;
  bool anyData = false;
  bool resetVectorSeen = false;
  uint32_t programEnd = 0;  // one past the last byte placed in the image

  // A line that lost its ':' is refused under its own number: text after a
  // line's end up to the next ':' is read as a line of its own, and so are
  // whole lines before the first ':' (taken as nothing, their data would be
  // dropped unseen).
  size_t position = text.find(':');
  const size_t headEnd = text.substr(0, position).find_last_of('\n');
  if (headEnd != std::string_view::npos) {
    const size_t lost = text.substr(0, headEnd).find_first_not_of("\r\n");
    if (lost != std::string_view::npos) position = lost;
  }
  while (position != std::string_view::npos) {
    for (; counted < position; ++counted)
      if (text[counted] == '\n') ++lineNumber;
    if (text[position] != ':') return fault(FirmwareScan::eScanBadLine, true);
    size_t next = text.find(':', position + 1);
    std::string_view record = text.substr(position, next == std::string_view::npos ? text.size() - position : next - position);
    const size_t lineEnd = record.find('\n');
    const size_t lost = lineEnd == std::string_view::npos ? lineEnd : record.find_first_not_of("\r\n", lineEnd);
    if (lost != std::string_view::npos) {
      record = record.substr(0, lost);
      next = position + lost;
    }
    HexLine hex{};
    FirmwareScan parsed = ParseLine(record, hex);
    if (parsed != FirmwareScan::eScanOk) return fault(parsed, true);

    if (hex.type == kTypeEnd) {
      // Nothing is read past the end record, but a line there without its
      // ':' is refused as it always was.
      if (lost != std::string_view::npos) {
        position = next;
        continue;
      }
      if (!resetVectorSeen) return fault(FirmwareScan::eScanNoResetVector, false);
      image.windowCount = static_cast<uint16_t>((programEnd + 31) / 32);
      return FirmwareScan::eScanOk;
    }
    // Extended addresses are followed, not skipped: a line meant for
    // another 64 KiB page would otherwise overwrite the program.
    if (hex.type == kTypeSegment || hex.type == kTypeLinear) {
      if (hex.count != 2) return fault(FirmwareScan::eScanBadLine, true);
      uint32_t value = uint32_t{ASCIItoHex(hex.data)} << 8 | ASCIItoHex(hex.data + 2);
      upperAddress = hex.type == kTypeSegment ? value << 4 : value << 16;
      if (upperAddress >= kDeviceAddressSpace) return fault(FirmwareScan::eScanOutOfRange, true);
    }
    if (hex.type != kTypeData || hex.count == 0) {
      position = next;
      continue;
    }

    uint32_t start = upperAddress + hex.address;
    uint32_t end = start + hex.count;
    if (end > kDeviceAddressSpace) return fault(FirmwareScan::eScanOutOfRange, true);
    for (uint32_t a = start; a < end; ++a)
      if (filled[a]) return fault(FirmwareScan::eScanOverlap, true);
    if (anyData && start < lastStart) return fault(FirmwareScan::eScanOutOfOrder, true);

    if (start < kResetVectorEnd) {
      // The reset vector goes to the closing record; the bootloader's jump
      // takes its place. A line reaching the interrupt vector is refused.
      if (resetVectorSeen || end > kResetVectorEnd) return fault(FirmwareScan::eScanBadVector, true);
      resetVectorSeen = true;
      image.resetVectorLength = static_cast<uint8_t>(std::min<uint32_t>(hex.count, 6));
      for (uint8_t i = 0; i < image.resetVectorLength; ++i) image.resetVector[i] = ASCIItoHex(hex.data + 2 * i);
    } else if (start < kWindowZeroFileStart) {
      // The interrupt vector and what follows it up to byte 24 are not
      // loaded; a file filling them would run without them.
      return fault(FirmwareScan::eScanBadVector, true);
    }

    for (uint32_t a = start; a < end; ++a) {
      filled[a] = true;
      // Clipped per byte: a line running into the protected range keeps
      // only its bytes below it.
      if (!InProgramRange(a)) continue;
      image.bytes[a] = ASCIItoHex(hex.data + 2 * (a - start));
      programEnd = std::max(programEnd, a + 1);
    }
    anyData = true;
    lastStart = start;
    position = next;
  }
  return fault(FirmwareScan::eScanNoEndRecord, false);
}

// Fuzz target: arbitrary text as an Intel HEX firmware file. The image is
// built and checked as the upload does before it touches a device; an
// accepted image is cut into every program record the bootloader would get.
// The text's first line is also judged as a firmware file name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "FirmwareImage.h"
#include "ProgramRecords.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckName(std::string_view text) {
  const std::string_view name = text.substr(0, text.find('\n'));
  if (!IsPlainFirmwareName(name)) return;
  Check(!name.empty() && name[0] != '.');
  Check(name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckName(text);
  static FirmwareImage image;
  int line = -1;
  const FirmwareScan scan = BuildFirmwareImage(text, image, &line);
  // The line named lies in the text; an accepted file names none.
  Check(line >= 0 && static_cast<size_t>(line) <= static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  Check(scan != FirmwareScan::eScanOk || line == 0);
  Check(std::strlen(FirmwareScanText(scan)) > 0);
  if (scan != FirmwareScan::eScanOk) return 0;
  Check(image.resetVectorLength <= image.resetVector.size());
  Check(image.windowCount <= kProtectedStart / 32 + 1);
  Check(image.fileLength == size);
  const uint16_t records = ProgramRecordCount(image);
  static UploadContext ulc;
  ProgramRecord record;
  for (int controller : {kControllerBatterySensor, kControllerRbusModule}) {
    for (uint32_t n = 0; n <= records; ++n) {
      ulc.usUploadRecordNumber = static_cast<uint16_t>(n);
      const int result = PrepareRecord(ulc, image, true, controller, record);
      Check(result == 0 || result == kRecordClosing || result == kRecordPastEnd);
      if (n + 1 < records) Check(result == 0);
    }
  }
  return 0;
}

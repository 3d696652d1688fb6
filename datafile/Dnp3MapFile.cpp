// Reading the DNP3 map file. The file is operator input: lines may end in
// CR LF or LF alone, and nothing it says can reach outside the shared maps
// and class tables.
#include "Dnp3MapFile.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "Console.h"
#include "DataFile.h"
#include "Dnp3SettingsFile.h"
#include "Logging.h"
#include "SharedSegments.h"

namespace {

constexpr const char* kMapFileNames[] = {"dnp3map.csv", "DNP3MAP.CSV", "DNP3MAP.csv", "dnp3map.CSV"};
constexpr size_t kShownOctets = 256;

// The file's lines without their line ends; the text ends at its first NUL.
struct MapText {
  std::string_view text;
  std::vector<std::string_view> lines;
  std::vector<size_t> starts;  // offset of each line in text

  explicit MapText(std::string_view all) : text(all.substr(0, all.find('\0'))) {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      starts.push_back(at);
      at = end + 1;
    }
  }

  // The line after the one holding the tag's first occurrence; -1 when the
  // tag is absent.
  int LineAfterTag(std::string_view tag) const {
    const size_t found = text.find(tag);
    if (found == std::string_view::npos) return -1;
    const auto it = std::upper_bound(starts.begin(), starts.end(), found);
    return static_cast<int>(it - starts.begin());  // index of the holding line + 1
  }
};

// The decimal number at the start of a line, with an optional sign; 0 when
// the line begins with neither (saturated, so no count can wrap).
long LeadingInteger(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long value = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
    value = std::min(value * 10 + (s[i] - '0'), 1000000L);
  return negative ? -value : value;
}

uint16_t Count(const MapText& map, int line, uint16_t limit) {
  if (line < 0 || line >= static_cast<int>(map.lines.size())) return 0;
  return static_cast<uint16_t>(std::clamp(LeadingInteger(map.lines[line]), 0L, static_cast<long>(limit)));
}

// Examines characters 2 to 21 of a position line: the integer that opens
// the third field is the object's class (above 3 counts as 0). True when a
// "$" among them ends the section.
bool ReadClassField(std::string_view line, ClassTable* entry) {
  int fields = 1;
  const size_t last = std::min(line.size(), static_cast<size_t>(kDnp3ClassFieldSpan + 1));
  for (size_t i = 1; i < last; ++i) {
    if (line[i] == '$') return true;
    if (line[i] != ',' || ++fields != 3) continue;
    const size_t first = i + 1;
    if (first >= last) continue;
    const char c = line[first];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+')) continue;
    const long value = LeadingInteger(line.substr(first));
    if (entry != nullptr) entry->objectClass = value >= 0 && value <= 3 ? static_cast<DNP3Class>(value) : DNP3Class::class0;
  }
  return false;
}

// Fills positions 0 to count-1 of one section's map and the classes of the
// objects it names.
void FindDNP3Indexes(int count, uint16_t* map, ClassTable* classes, int classEntries, const MapText& text,
                     int firstLine) {
  for (int p = 0; p < count; ++p) {
    bool found = false;
    bool sectionEnds = false;
    // Lines after one that holds a "$" are never read.
    for (int l = 0; l < kDnp3SectionLines; ++l) {
      const int at = firstLine + l;
      if (at >= static_cast<int>(text.lines.size())) break;
      const std::string_view line = text.lines[at];
      if (!line.empty() && line[0] == '$') break;
      const bool passedOver = !line.empty() && (line[0] == ',' || line[0] == ' ');
      if (!passedOver && LeadingInteger(line) == p) {
        found = true;
        map[p] = static_cast<uint16_t>(l);
        sectionEnds = ReadClassField(line, l < classEntries ? &classes[l] : nullptr);
        break;
      }
      if (line.find('$') != std::string_view::npos) break;
    }
    if (!found || sectionEnds) return;
  }
}

}  // namespace

IndexSpec* IndexSpecOfGroup(int group) {
  switch (group) {
    case 1:
    case 2: return ptrIndexSpecGroup1;
    case 20: return ptrIndexSpecGroup20;
    case 30: return ptrIndexSpecGroup30;
    case 110: return ptrIndexSpecGroup110;
    default: return nullptr;
  }
}

void InitIndexMapping(uint16_t* map, int count) {
  for (int i = 0; map != nullptr && i < count; ++i) map[i] = kDNP3Unmapped;
}

void ProcessTheMapFile(const char* buffer, size_t length) {
  if (buffer == nullptr) return;
  const MapText text(std::string_view(buffer, length));
  for (int group : kDnp3MapGroups) {
    IndexSpec* spec = IndexSpecOfGroup(group);
    GroupClassTables classes{};
    if (spec == nullptr || !ClassTablesOfGroup(group, &classes)) continue;
    const std::string tag = group == 1 ? "#01" : "#" + std::to_string(group);
    const int counts = text.LineAfterTag(tag);
    if (counts < 0 && group == 1) HandleError(-1, "Map File Read Group 1", " ", "ProcessTheMapFile()");
    spec->usDNP3ObjectsPerSite = counts < 0 ? 0 : Count(text, counts, kDnp3SitePositions);
    spec->usDNP3ObjectsPerString = counts < 0 ? 0 : Count(text, counts + 1, kDnp3StringPositions);
    spec->usDNP3ObjectsPerJar = counts < 0 ? 0 : Count(text, counts + 2, kDnp3JarPositions);
    InitIndexMapping(spec->usDNP3IndexToSiteIndex, spec->usDNP3ObjectsPerSite);
    InitIndexMapping(spec->usDNP3IndexToStringIndex, spec->usDNP3ObjectsPerString);
    InitIndexMapping(spec->usDNP3IndexToJarIndex, spec->usDNP3ObjectsPerJar);
    struct Section {
      const char* suffix;
      uint16_t count;
      uint16_t* map;
      ClassTable* classes;
      int classEntries;
    } sections[] = {
        {"c", spec->usDNP3ObjectsPerSite, spec->usDNP3IndexToSiteIndex, classes.site, classes.siteEntries},
        {"s", spec->usDNP3ObjectsPerString, spec->usDNP3IndexToStringIndex, classes.string, classes.stringEntries},
        {"j", spec->usDNP3ObjectsPerJar, spec->usDNP3IndexToJarIndex, classes.jar, classes.jarEntries},
    };
    for (const Section& s : sections) {
      const int first = text.LineAfterTag(tag + s.suffix);
      if (first >= 0) FindDNP3Indexes(s.count, s.map, s.classes, s.classEntries, text, first);
    }
    spec->ucGroup = static_cast<uint8_t>(group);
    // Not laid out for this map yet: the outstation lays it out and shows
    // the starting indexes.
    for (int slot = 0; slot <= 38; ++slot) spec->uiStringStartingIndex[slot] = kDnp3NoBlock;
  }
}

int ReadTheMapFile() {
  if (ptrDNP3SystemObjects == nullptr || ptrDNP3SystemObjects->usEnabled != kDnp3Enabled) return -1;
  FILE* stream = nullptr;
  std::string path;
  for (const char* name : kMapFileNames) {
    path = Dnp3MapFilePath(name);
    if ((stream = OpenFile(path.c_str(), "r", 0)) != nullptr) break;
  }
  if (stream == nullptr) {
    LogError("dnp3, Map File Not Found");
    return 0;
  }
  std::vector<char> buffer;
  int result = 0;
  if (std::fseek(stream, 0, SEEK_END) != 0 || std::ftell(stream) < 0) {
    result = HandleError(errno, "Get file size", "fstat()", "ReadTheMapFile()");
  } else {
    const size_t size = static_cast<size_t>(std::ftell(stream));
    std::rewind(stream);
    buffer.assign(size + 100, '\0');
    const size_t got = std::fread(buffer.data(), 1, size, stream);
    ConsolePrintf("ReadTheMapFile() size %zu\n\r", size);
    if (got != size) {
      result = HandleError(errno, "Map File Read", path.c_str(), "ReadTheMapFile()");
    } else {
      ShowBuffer(buffer.data(), static_cast<int>(std::min(size, kShownOctets)), 0);
      ProcessTheMapFile(buffer.data(), size);
    }
  }
  CloseFile(path.c_str(), stream);
  return result;
}

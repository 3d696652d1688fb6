// Plant descriptions: the default plant, plant files and the board commands
// that lay a plant out (see DefaultPlant.h).
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "DefaultPlant.h"
#include "RemoteModules.h"
#include "SharedSegments.h"
#include "TemperatureGroups.h"

namespace gn5launch {
namespace {

// Turns plant text into a Plant and a Plant into board commands. ParsePlant splits the text into
// lines, wraps each in a Words cursor, and hands it to the parser for its first word; that parser
// must use up the whole line or the plant is refused. Checks that span several lines, such as a
// group needing its input modules, wait until all lines are read. BoardCommands then walks the
// finished Plant, whether parsed or the built-in default, and answers the commands in the order
// strings, modules, inputs, extra commands.
constexpr uint16_t kSensorPorts = 6;

// The name serves twice: as the word after "module" in a plant file and as the word after "rbus
// add" in the board command.
struct Kind {
  const char* name;
  const ModuleKindRule& rule;
};
constexpr Kind kKinds[] = {
    {"rim", kRimRule}, {"rom", kRomRule}, {"fcs", kFcsRule}, {"ugm", kUgmRule}, {"mbi", kMbiRule}};

// Module n of a kind has entity entityBase + n with n from 1 to count, so the base itself belongs
// to no module. Null when no kind covers the entity.
const Kind* KindOf(uint16_t entity) {
  for (const Kind& kind : kKinds)
    if (entity > kind.rule.entityBase && entity <= kind.rule.entityBase + kind.rule.count) return &kind;
  return nullptr;
}

// Reads the words of one line in order.
class Words {
 public:
  explicit Words(const std::string& line) {
    std::istringstream in(line);
    for (std::string word; in >> word;) words_.push_back(word);
  }
  bool Done() const { return next_ >= words_.size(); }
  // Past the last word this answers the empty member, so a caller can compare without checking
  // Done first.
  const std::string& Peek() const { return Done() ? empty_ : words_[next_]; }
  // Moves on only on a match, so callers can try one word after another at the same position.
  bool Take(const char* word) {
    if (Peek() != word) return false;
    ++next_;
    return true;
  }
  // A whole number from low to high.
  bool Number(long low, long high, long* value) {
    if (Done()) return false;
    const std::string& word = words_[next_];
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 10);
    // The whole word must be digits strtol accepts: "4x" stops at the x and is refused. On refusal
    // neither the value nor the position changes.
    if (word.empty() || *end != '\0' || n < low || n > high) return false;
    *value = n;
    ++next_;
    return true;
  }
  // The rest of the line from the current word on.
  std::string Rest() const {
    std::string text;
    // Words are joined by one blank each, however many stood between them in the line.
    for (size_t i = next_; i < words_.size(); ++i) text += (text.empty() ? "" : " ") + words_[i];
    return text;
  }

 private:
  std::vector<std::string> words_;
  size_t next_ = 0;
  std::string empty_;
};

// Reads what follows "string": "2 jars 4 volts 2 bank 1 ramp" gives port 2 with four 2 V jars in
// bank 1. The options may come in any order, and a repeated one overrides the earlier. Without
// options the string is 12 V and in no bank.
bool ParseString(Words& w, Plant* plant) {
  long string = 0, jars = 0, volts = 12, bank = 0;
  if (!w.Number(1, kSensorPorts, &string) || !w.Take("jars") || !w.Number(1, kMaxJarsPerString, &jars)) return false;
  PlantString s{static_cast<uint16_t>(string), static_cast<uint16_t>(jars), 12, 0};
  while (!w.Done()) {
    if (w.Take("volts")) {
      // The range alone would let 3 to 11 through; only the two nominal voltages are accepted.
      if (!w.Number(2, 12, &volts) || (volts != 2 && volts != 12)) return false;
      s.nominalVoltage = static_cast<uint8_t>(volts);
    } else if (w.Take("bank")) {
      if (!w.Number(0, kMaxBanks, &bank)) return false;
      s.bank = static_cast<uint8_t>(bank);
    } else if (w.Take("addressed")) {
      s.sensors = PlantSensors::addressed;
    } else if (w.Take("ramp")) {
      s.sensors = PlantSensors::ramp;
    } else if (w.Take("unplugged")) {
      s.sensors = PlantSensors::unplugged;
    } else {
      return false;
    }
  }
  // One string per port: a second line for the same number fails the plant instead of replacing
  // the first.
  for (const PlantString& other : plant->strings)
    if (other.string == s.string) return false;
  plant->strings.push_back(s);
  return true;
}

bool ParseModule(Words& w, Plant* plant) {
  for (const Kind& kind : kKinds) {
    long number = 0;
    // A name that doesn't match leaves the word in place for the next kind.
    if (!w.Take(kind.name)) continue;
    if (!w.Number(1, kind.rule.count, &number) || !w.Done()) return false;
    const uint16_t entity = static_cast<uint16_t>(kind.rule.entityBase + number);
    if (std::find(plant->modules.begin(), plant->modules.end(), entity) != plant->modules.end()) return false;
    plant->modules.push_back(entity);
    return true;
  }
  return false;
}

bool ParseInput(Words& w, uint8_t* rim, uint8_t* input) {
  long r = 0, i = 0;
  if (!w.Number(1, kRimRule.count, &r) || !w.Number(1, kRimInputs, &i)) return false;
  *rim = static_cast<uint8_t>(r);
  *input = static_cast<uint8_t>(i);
  return true;
}

// Reads what follows "group": "1 ambient 1 1 measurement 1 2 measurement 1 3" gives the group of
// the default plant, with inputs 2 and 3 of module 1 as measurements 1 and 2. A group number alone
// is also accepted.
bool ParseGroup(Words& w, Plant* plant) {
  long group = 0;
  PlantGroup g{};
  if (!w.Number(1, kMaxGroupNumber, &group)) return false;
  g.group = static_cast<uint8_t>(group);
  if (!w.Done() && (!w.Take("ambient") || !ParseInput(w, &g.ambientRim, &g.ambientInput))) return false;
  // Module numbers start at 1, so ambientRim 0 means no ambient sensor was given; a measurement is
  // then left unread and the Done check below refuses the line.
  while (g.ambientRim != 0 && w.Take("measurement")) {
    // Measurements are numbered by their order in the line, from 1.
    PlantMeasurement m{static_cast<uint8_t>(g.measurements.size() + 1), 0, 0};
    if (m.measurement > kMaxMeasurementNumber || !ParseInput(w, &m.rim, &m.input)) return false;
    g.measurements.push_back(m);
  }
  if (!w.Done()) return false;
  for (const PlantGroup& other : plant->groups)
    if (other.group == g.group) return false;
  plant->groups.push_back(g);
  return true;
}

bool HasModule(const Plant& plant, uint16_t entity) {
  return std::find(plant.modules.begin(), plant.modules.end(), entity) != plant.modules.end();
}

// Bank 0 stands for no bank and is not listed; a bank named by several strings is listed once.
void AddBank(Plant* plant, uint16_t bank) {
  if (bank != 0 && std::find(plant->banks.begin(), plant->banks.end(), bank) == plant->banks.end())
    plant->banks.push_back(bank);
}

}  // namespace

const Plant& DefaultPlant() {
  static const Plant plant = {
      .modules = {111, 121, 131, 141},  // input, output, float current sensor, ground monitor
      .strings = {{1, 4, 12, 1, PlantSensors::addressed}, {2, 4, 12, 1, PlantSensors::ramp}},
      .groups = {{1, 1, 1, {{1, 1, 2}, {2, 1, 3}}}},
      .banks = {1},
      .disabledGroups = {},
      .board = {},
  };
  return plant;
}

// Clears the plant first and stops at the first error, so after false the plant may be partly
// filled and only the error text is of use.
bool ParsePlant(const std::string& text, Plant* plant, std::string* error) {
  *plant = Plant{};
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    // Blank and comment lines count too, so the number in the error matches the line in the file.
    ++number;
    Words w(line);
    // Done is tested first, so Peek has a character to look at. A # marks a comment only at the
    // start of the first word.
    if (w.Done() || w.Peek()[0] == '#') continue;
    bool good = false;
    if (w.Take("string")) {
      good = ParseString(w, plant);
    } else if (w.Take("module")) {
      good = ParseModule(w, plant);
    } else if (w.Take("group")) {
      good = ParseGroup(w, plant);
    } else if (w.Take("bank")) {
      long bank = 0;
      good = w.Number(1, kMaxBanks, &bank) && w.Done();
      if (good) AddBank(plant, static_cast<uint16_t>(bank));
    } else if (w.Take("board")) {
      good = !w.Done();
      if (good) plant->board.push_back(w.Rest());
    }
    if (!good) {
      *error = "plant line " + std::to_string(number) + " not understood: " + line;
      return false;
    }
  }
  // Banks named only by a string are added after those with a line of their own.
  for (const PlantString& s : plant->strings) AddBank(plant, s.bank);
  // A group's sensors are inputs of the plant's own input modules.
  for (const PlantGroup& g : plant->groups) {
    std::vector<uint8_t> rims;
    if (g.ambientRim != 0) rims.push_back(g.ambientRim);
    for (const PlantMeasurement& m : g.measurements) rims.push_back(m.rim);
    for (uint8_t rim : rims) {
      if (!HasModule(*plant, static_cast<uint16_t>(kRimRule.entityBase + rim))) {
        *error = "plant group " + std::to_string(g.group) + ": input module " + std::to_string(rim) +
                 " is not in the plant";
        return false;
      }
    }
  }
  // Each group number the file doesn't name is listed as disabled, so the two lists together cover
  // 1 to kMaxGroupNumber.
  for (uint8_t group = 1; group <= kMaxGroupNumber; ++group) {
    const auto named = [group](const PlantGroup& g) { return g.group == group; };
    if (std::none_of(plant->groups.begin(), plant->groups.end(), named)) plant->disabledGroups.push_back(group);
  }
  return true;
}

// The clears come first so that the layout starts from an empty board. A 12 V addressed string 1
// of four jars gives "bus port 1 plug", then four times "bus add 1 addressed type 12 class 12 hw
// 114 mv 13500 temp 25 siemens 450".
std::vector<std::string> BoardCommands(const Plant& plant) {
  std::vector<std::string> commands = {"bus clear", "rbus clear"};
  for (const PlantString& s : plant.strings) {
    // An unplugged string stays in the plant but gets neither its port plugged nor any sensor.
    if (s.sensors == PlantSensors::unplugged) continue;
    const std::string port = std::to_string(s.string);
    const bool ramp = s.sensors == PlantSensors::ramp, block = s.nominalVoltage == 12;
    // Floating jars: 13.5 V of a 12 V block, 2.25 V of a cell.
    const std::string type = block ? "12" : "2";
    // The hardware number depends on the sensor kind only for 12 V blocks, 115 for ramp and 114
    // for addressed; 2 V cells get 112 either way.
    const std::string sensor = std::string(ramp ? " ramp" : " addressed") + " type " + type + " class " + type +
                               " hw " + (!block ? "112" : ramp ? "115" : "114") + " mv " + (block ? "13500" : "2250") +
                               " temp 25 siemens 450";
    commands.push_back("bus port " + port + " plug");
    for (uint16_t jar = 1; jar <= s.jars; ++jar) commands.push_back("bus add " + port + sensor);
  }
  for (uint16_t entity : plant.modules) {
    // An entity outside all kinds gets no command.
    const Kind* kind = KindOf(entity);
    if (kind != nullptr)
      commands.push_back(std::string("rbus add ") + kind->name + " " + std::to_string(entity - kind->rule.entityBase));
  }
  // Only measurement inputs are set here; a group's ambient input gets no command.
  for (const PlantGroup& g : plant.groups)
    for (const PlantMeasurement& m : g.measurements)
      commands.push_back("rbus rim " + std::to_string(m.rim) + " input " + std::to_string(m.input) + " 250");
  // The plant's own board lines go last, after the strings and modules they may refer to.
  commands.insert(commands.end(), plant.board.begin(), plant.board.end());
  return commands;
}

}  // namespace gn5launch

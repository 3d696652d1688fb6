// What the application-layer tests share: a store of strings and jars with
// a map of every object the outstation serves, requests sent the way a
// master sends them, the response fragments reassembled from the frames,
// and the objects of a fragment decoded from the standard's layouts.
#pragma once
#include <sys/socket.h>

#include <map>
#include <string>
#include <vector>

#include "ApplicationLayer.h"
#include "CommonMemory.h"
#include "Dnp3EventQueue.h"
#include "Dnp3MapFile.h"
#include "Dnp3TestSupport.h"
#include "IndexLayout.h"
#include "StringObjects.h"

// A map file: every object of each list is a point, object n at position n.
inline std::string MapSection(const char* tag, int count, int objectClass = 0) {
  std::string s = std::string(tag) + "\r\n";
  for (int n = 0; n < count; ++n) s += std::to_string(n) + ",object " + std::to_string(n) + "," + std::to_string(objectClass) + "\r\n";
  return s + "$\r\n";
}
inline std::string FullMap(int g1Site = 0) {
  std::string m;
  m += "#01\r\n" + std::to_string(g1Site) + "\r\n33\r\n22\r\n" + MapSection("#01s", 33, 1) + MapSection("#01j", 22, 2);
  m += "#20\r\n3\r\n3\r\n2\r\n" + MapSection("#20c", 3) + MapSection("#20s", 3) + MapSection("#20j", 2);
  m += "#30\r\n4\r\n54\r\n39\r\n" + MapSection("#30c", 4) + MapSection("#30s", 54) + MapSection("#30j", 39);
  m += "#110\r\n6\r\n1\r\n6\r\n" + MapSection("#110c", 6) + MapSection("#110s", 1) + MapSection("#110j", 6);
  return m;
}

// One object of a response as a master reads it.
struct DnpObject {
  int group = 0, variation = 0, qualifier = 0;
  uint32_t index = 0;
  uint8_t flags = 0;
  int64_t value = 0;
  uint64_t time = 0;
  std::string text;
};

// A response fragment: its application header and objects.
struct Fragment {
  Octets octets;
  uint8_t control() const { return octets.size() > 0 ? octets[0] : 0; }
  bool fir() const { return control() & 0x80; }
  bool fin() const { return control() & 0x40; }
  bool con() const { return control() & 0x20; }
  int seq() const { return control() & 0x0F; }
  uint8_t iin1() const { return octets.size() > 2 ? octets[2] : 0; }
  uint8_t iin2() const { return octets.size() > 3 ? octets[3] : 0; }
  std::vector<DnpObject> objects;
  bool decoded = true;  // every octet was accounted for
};

inline uint64_t LittleEndian(const Octets& o, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n && at + static_cast<size_t>(i) < o.size(); ++i) v |= static_cast<uint64_t>(o[at + i]) << (8 * i);
  return v;
}

// Decodes the objects of the groups the outstation sends.
inline void DecodeObjects(Fragment* f) {
  const Octets& o = f->octets;
  size_t at = 4;
  static const int kRangeOctets[16] = {1, 2, 4, 1, 2, 4, 0, 1, 2, 4, 0, 1, 0, 0, 0, 0};
  static const int kPrefixOctets[8] = {0, 1, 2, 4, 1, 2, 4, 0};
  while (at + 3 <= o.size()) {
    const int group = o[at], variation = o[at + 1], qualifier = o[at + 2];
    at += 3;
    const int range = qualifier & 0x0F, prefix = (qualifier >> 4) & 7;
    uint32_t start = 0, count = 0;
    if (range <= 5) {
      const int w = kRangeOctets[range];
      start = static_cast<uint32_t>(LittleEndian(o, at, w));
      const uint32_t stop = static_cast<uint32_t>(LittleEndian(o, at + w, w));
      count = stop - start + 1;
      at += 2 * w;
    } else if (range != 6) {
      count = static_cast<uint32_t>(LittleEndian(o, at, kRangeOctets[range]));
      at += kRangeOctets[range];
    }
    int size = 0;  // octets of one object
    switch (group) {
      case 0: size = -2; break;
      case 1: size = variation == 1 ? -1 : 1; break;
      case 80: size = -1; break;
      case 2: size = variation == 2 ? 7 : 1; break;
      case 20: size = variation == 1 ? 5 : variation == 2 ? 3 : variation == 5 ? 4 : 2; break;
      case 30: size = variation == 1 ? 5 : variation == 2 ? 3 : variation == 3 ? 4 : 2; break;
      case 50: size = 6; break;
      case 52: size = 2; break;
      case 110: size = variation; break;
      default: f->decoded = false; return;
    }
    if (size == -1) {  // packed bits
      for (uint32_t n = 0; n < count; ++n) {
        DnpObject obj;
        obj.group = group, obj.variation = variation, obj.qualifier = qualifier, obj.index = start + n;
        obj.value = (o[at + n / 8] >> (n % 8)) & 1;
        f->objects.push_back(obj);
      }
      at += (count + 7) / 8;
      continue;
    }
    for (uint32_t n = 0; n < count; ++n) {
      DnpObject obj;
      obj.group = group, obj.variation = variation, obj.qualifier = qualifier;
      obj.index = range <= 5 ? start + n : n;
      int objectSize = size;
      if (prefix >= 1 && prefix <= 3) {
        obj.index = static_cast<uint32_t>(LittleEndian(o, at, kPrefixOctets[prefix]));
        at += kPrefixOctets[prefix];
      } else if (prefix >= 4 && prefix <= 6) {
        objectSize = static_cast<int>(LittleEndian(o, at, kPrefixOctets[prefix]));
        at += kPrefixOctets[prefix];
      }
      if (size == -2) {  // device attribute: type, length, value
        obj.value = o[at];
        objectSize = 2 + o[at + 1];
        obj.text.assign(o.begin() + static_cast<long>(at) + 2, o.begin() + static_cast<long>(at) + objectSize);
      } else if (group == 110) {
        obj.text.assign(o.begin() + static_cast<long>(at), o.begin() + static_cast<long>(at) + objectSize);
      } else if (group == 50 || group == 52) {
        obj.value = static_cast<int64_t>(LittleEndian(o, at, size));
      } else {
        const bool flagged = !((group == 20 && variation >= 5) || (group == 30 && variation >= 3));
        size_t p = at;
        if (flagged) obj.flags = o[p++];
        const int valueOctets = objectSize - (flagged ? 1 : 0);
        if (group == 2) {
          obj.value = obj.flags >> 7;
          if (variation == 2) obj.time = LittleEndian(o, p, 6);
        } else if (group == 1) {
          obj.value = obj.flags >> 7;
        } else {
          const uint64_t raw = LittleEndian(o, p, valueOctets);
          obj.value = valueOctets == 2 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
        }
      }
      at += static_cast<size_t>(objectSize);
      f->objects.push_back(obj);
    }
  }
  f->decoded = at == o.size();
}

// What a subset master accepts in a READ response, whatever a dissector
// makes of it: static points under start-stop headers (0x00, 0x01), or under
// the index list the request used (0x17, 0x28; octet strings also the size
// prefix 0x5B); events under an index list. Any other form makes the master
// discard the whole response.
inline bool MasterAccepts(int requestQualifier, const DnpObject& o) {
  switch (o.group) {
    case 2: return o.qualifier == 0x17 || o.qualifier == 0x28;
    case 1: case 20: case 30: case 80: case 110:
      if (o.qualifier == 0x00 || o.qualifier == 0x01) return true;
      if ((requestQualifier == 0x17 || requestQualifier == 0x28) && o.qualifier == requestQualifier) return true;
      return o.group == 110 && requestQualifier == 0x5B && o.qualifier == 0x5B;
    default: return true;
  }
}

// The application-layer fixture: a store with `Strings` strings of `Jars`
// jars laid out by the full map, and the master's side of a connection.
class Dnp3AppTest : public Dnp3Test {
 protected:
  void SetUp() override {
    Dnp3Test::SetUp();
    if (IsSkipped()) return;
    ptrCommonVolatileMemory->dnp3TaskInitComplete = kTaskInitComplete;
    InitDNP3EventQueues();
    InitAllClassTables();
    const std::string map = FullMap();
    ProcessTheMapFile(map.c_str(), map.size());
    const uint16_t controller[3] = {1, 0, 0};
    const uint16_t row = EntityAdd(ptrEntPhysicalTableIndex, controller, RowStatus::active);
    ASSERT_NE(row, kNoRow);
    InitEntityObject(row, 1, "VTL-GN5", 3);
    std::snprintf(ptrEntityPhyObjects[row].entPhysicalAlias, 36, "Plant A");
  }

  void Plant(int strings, int jars) {
    for (int s = 1; s <= strings; ++s) ASSERT_NE(CreateBatteryString(static_cast<uint16_t>(s), static_cast<uint16_t>(jars), 2), kNoRow);
    ComputeAllStartingIndexes();
  }

  // The master's confirmations for fragments `first` on, waiting in the
  // outstation's socket before the request is sent.
  void QueueConfirms(int first, int count) {
    for (int n = 0; n < count; ++n) {
      const Octets confirm = MasterFrame(0xC4, 1, 0, {static_cast<uint8_t>(0xC0 | (tseq_++ & 0x3F)),
                                                      static_cast<uint8_t>(0xC0 | ((first + n) & 0x0F)), 0x00});
      ASSERT_EQ(write(peer, confirm.data(), confirm.size()), static_cast<ssize_t>(confirm.size()));
    }
  }

  // Sends one request (application octets after the control octet) and
  // answers the fragments of the response.
  std::vector<Fragment> Ask(const Octets& app, uint8_t sequence, uint16_t destination = 1) {
    Octets data = {static_cast<uint8_t>(0xC0 | (tseq_++ & 0x3F)), static_cast<uint8_t>(0xC0 | (sequence & 0x0F))};
    data.insert(data.end(), app.begin(), app.end());
    capture_.push_back({true, MasterFrame(0xC4, destination, 0, data)});
    Receive(capture_.back().second);
    return Collect();
  }
  void Confirm(uint8_t sequence) {
    Octets data = {static_cast<uint8_t>(0xC0 | (tseq_++ & 0x3F)), static_cast<uint8_t>(0xC0 | (sequence & 0x0F)), 0x00};
    capture_.push_back({true, MasterFrame(0xC4, 1, 0, data)});
    Receive(capture_.back().second);
  }
  std::vector<Fragment> Collect() {
    std::vector<Fragment> fragments;
    Fragment current;
    for (const Frame& f : Sent()) {
      capture_.push_back({false, f.raw});
      if (f.data.empty()) continue;
      const uint8_t th = f.data[0];
      if (th & 0x40) current = Fragment{};
      current.octets.insert(current.octets.end(), f.data.begin() + 1, f.data.end());
      if (th & 0x80) {
        DecodeObjects(&current);
        fragments.push_back(current);
      }
    }
    return fragments;
  }

  int tseq_ = 0;
  std::vector<std::pair<bool, Octets>> capture_;
};

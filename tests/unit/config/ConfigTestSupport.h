// Helpers of the configuration tests: a private device root, the synthetic
// module record, the log queues, and an independent reading of XML files.
#pragma once
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigFile.h"
#include "ConsoleCapture.h"
#include "DevicePath.h"
#include "Logging.h"
#include "TemporaryRoot.h"
#include "XmlConfig.h"

namespace cfgtest {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A device root of its own under /tmp, named by GN5_ROOT while it lives.
class DeviceRoot {
public:
  DeviceRoot() { root_ = temporaryRoot_.MakeDeviceRoot("gn5cfg", {"/home/admin/conf", "/ltrx_user/pwxcr"}); }
  const std::string& root() const { return root_; }

  // Puts the synthetic module record in place of the module's.
  void InstallRecord() const {
    std::filesystem::copy_file(std::string(GN5_SOURCE_DIR) + "/tests/data/pwse1000-synthetic.xcr",
                               DevicePath(kXmlRecordPath), std::filesystem::copy_options::overwrite_existing);
  }

private:
  TemporaryRoot temporaryRoot_;
  std::string root_;
};

// The three log queues, empty, as a logging program would hold them.
inline void CreateLogQueues() {
  for (int key : {kEventQueueKey, kErrorQueueKey, kDebugQueueKey}) {
    int id = msgget(key, IPC_CREAT | 0666);
    ASSERT_GE(id, 0);
    struct {
      long type;
      char text[220];
    } message;
    while (msgrcv(id, &message, sizeof message.text, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
  }
}

inline std::vector<std::string> DrainQueue(int key) {
  std::vector<std::string> lines;
  int id = msgget(key, 0);
  if (id < 0) return lines;
  struct {
    long type;
    char text[220];
  } message;
  while (msgrcv(id, &message, sizeof message.text, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    message.text[sizeof message.text - 1] = '\0';
    lines.emplace_back(message.text);
  }
  return lines;
}

// Every element of an XML file with its text, read by Python's ElementTree:
// the key is the element's path with its attributes (and a sibling number
// where paths repeat).
inline std::map<std::string, std::string> ReadXmlElements(const std::string& path) {
  static const char* script = R"PY(
import sys, json, xml.etree.ElementTree as ET
def walk(element, prefix, out):
    key = prefix + '/' + element.tag
    if prefix:
        key += ''.join("[@%s='%s']" % kv for kv in sorted(element.attrib.items()))
    base, n = key, 1
    while key in out:
        n += 1
        key = '%s[%d]' % (base, n)
    out[key] = (element.text or '').strip()
    for child in element:
        walk(child, key, out)
out = {}
walk(ET.parse(sys.argv[1]).getroot(), '', out)
for k, v in out.items():
    print(json.dumps([k, v], ensure_ascii=False))
)PY";
  // Tests run as process 1 of their own namespaces: the name must be unique.
  char name[] = "/tmp/gn5cfg-read-XXXXXX.py";
  int fd = mkstemps(name, 3);
  if (fd < 0) return {};
  close(fd);
  std::string scriptPath = name;
  WriteFile(scriptPath, script);
  std::map<std::string, std::string> elements;
  std::string command = "python3 " + scriptPath + " '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return elements;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // Each line is a JSON pair of two strings; only \" and \\ escapes occur
    // in the record's texts.
    std::string text(line);
    auto take = [&text](size_t& at) {
      std::string out;
      at = text.find('"', at) + 1;
      while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        out += text[at++];
      }
      ++at;
      return out;
    };
    size_t at = 0;
    std::string key = take(at);
    elements[key] = take(at);
  }
  pclose(pipe);
  std::filesystem::remove(scriptPath);
  return elements;
}

// Elements whose text differs between two readings (or that only one has).
inline std::map<std::string, std::pair<std::string, std::string>> Differences(
    const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::map<std::string, std::pair<std::string, std::string>> changed;
  for (const auto& [key, text] : before) {
    auto other = after.find(key);
    if (other == after.end()) changed[key] = {text, "(missing)"};
    else if (other->second != text) changed[key] = {text, other->second};
  }
  for (const auto& [key, text] : after)
    if (!before.count(key)) changed[key] = {"(missing)", text};
  return changed;
}

constexpr const char* kEth0 = "/configrecord/configgroup[@instance='eth0'][@name='interface']";

inline std::string Eth0Item(const char* name) {
  return std::string(kEth0) + "/configitem[@name='" + name + "']/value";
}

} // namespace cfgtest

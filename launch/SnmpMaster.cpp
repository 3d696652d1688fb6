#include "SnmpMaster.h"

#include <filesystem>
#include <fstream>

std::string WriteSnmpdConfig(const std::string& root) {
  namespace fs = std::filesystem;
  for (const char* folder : {"/etc/snmp", "/var/agentx", "/var/lib/net-snmp", "/var/log"})
    fs::create_directories(root + folder);
  const std::string path = root + "/etc/snmp/snmpd.conf";
  std::ofstream(path, std::ios::trunc) << "master agentx\n"
                                       << "agentXSocket " << root << "/var/agentx/master\n"
                                       << "agentaddress udp:127.0.0.1:161\n"
                                       << "rocommunity public 127.0.0.1\n"
                                       << "rwcommunity private 127.0.0.1\n"
                                       << "[snmp] persistentDir " << root << "/var/lib/net-snmp\n";
  return path;
}

std::vector<std::string> SnmpdCommand(const std::string& root) {
  return {kSnmpdBinary, "-f", "-Lo", "-C", "-c", WriteSnmpdConfig(root), "-p", root + "/var/run-snmpd.pid"};
}

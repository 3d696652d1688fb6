#include "SnmpMaster.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

void WritePrivate(const std::string& path, const std::string& text) {
  { std::ofstream(path, std::ios::trunc) << text; }
  chmod(path.c_str(), 0600);
}

}  // namespace

std::string WriteSnmpdConfig(const std::string& root) {
  namespace fs = std::filesystem;
  for (const char* folder : {"/etc/snmp", "/var/agentx", "/var/lib/net-snmp", "/var/log", "/home/admin/conf/backup"})
    fs::create_directories(root + folder);
  const std::string own = root + "/etc/snmp/snmpd.conf";
  WritePrivate(own, "master agentx\n"
                    "agentXSocket " + root + "/var/agentx/master\n"
                    "agentaddress udp:127.0.0.1:161\n"
                    "[snmp] persistentDir " + root + "/var/lib/net-snmp\n");
  const std::string site = root + kSiteSnmpdConf;
  if (!fs::exists(site)) WritePrivate(site, kDefaultSiteSnmpdConf);
  chmod(site.c_str(), 0600);
  return own + "," + site;
}

std::vector<std::string> SnmpdCommand(const std::string& root) {
  return {kSnmpdBinary, "-f", "-Lo", "-C", "-I", "-smux", "-c", WriteSnmpdConfig(root), "-p",
          root + "/var/run-snmpd.pid"};
}

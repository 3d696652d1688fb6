#include "SnmpMaster.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

// The files hold the write community: readable by their owner only from the
// moment they exist, and an older copy is made private before it is written.
// `replace` O_TRUNC rewrites the file, O_EXCL writes it only when missing.
void WritePrivate(const std::string& path, const std::string& text, int replace) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | replace | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (fchmod(fd, 0600) == 0) {
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  close(fd);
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
                    "[snmp] persistentDir " + root + "/var/lib/net-snmp\n",
               O_TRUNC);
  // What the console saved stays, made private again.
  const std::string site = root + kSiteSnmpdConf;
  WritePrivate(site, kDefaultSiteSnmpdConf, O_EXCL);
  chmod(site.c_str(), 0600);
  return own + "," + site;
}

std::vector<std::string> SnmpdCommand(const std::string& root) {
  return {kSnmpdBinary, "-f", "-Lo", "-C", "-I", "-smux", "-c", WriteSnmpdConfig(root), "-p",
          root + "/var/run-snmpd.pid"};
}

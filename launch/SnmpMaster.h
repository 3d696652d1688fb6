// The module's SNMP master agent on a PC: Debian's snmpd with AgentX on a
// Unix socket under the root and SNMP only on the loopback of the namespace
// it runs in. Its communities and trap destinations are those of the site's
// snmpd.conf, the file the configuration console edits.
#pragma once
#include <string>
#include <vector>

constexpr const char* kSnmpdBinary = "/usr/sbin/snmpd";
// The site's file, under the root, and what a new root starts with: the
// read and write communities of the loopback, and SNMPv2c traps to a
// receiver inside the controller (snmptrapd on 127.0.0.1:162).
constexpr const char* kSiteSnmpdConf = "/home/admin/conf/snmpd.conf";
constexpr const char* kDefaultSiteSnmpdConf =
    "# SNMP master agent: communities and trap destinations\n"
    "rocommunity public 127.0.0.1\n"
    "rwcommunity private 127.0.0.1\n"
    "trap2sink 127.0.0.1 public\n";

// Writes the launcher's own (root)/etc/snmp/snmpd.conf and the folders it
// names, and the site's file when the root has none; both readable by their
// owner only (they hold the write community). Answers the files for snmpd's
// -c, the launcher's first.
std::string WriteSnmpdConfig(const std::string& root);
// snmpd in the foreground, logging to its standard output, with no SMUX
// listener.
std::vector<std::string> SnmpdCommand(const std::string& root);

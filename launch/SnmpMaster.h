// The module's SNMP master agent on a PC: Debian's snmpd with its
// configuration under the root, AgentX on a Unix socket there, SNMP only on
// the loopback of the namespace it runs in.
#pragma once
#include <string>
#include <vector>

constexpr const char* kSnmpdBinary = "/usr/sbin/snmpd";

// Writes (root)/etc/snmp/snmpd.conf and the folders it names; answers its path.
std::string WriteSnmpdConfig(const std::string& root);
// snmpd in the foreground, logging to its standard output.
std::vector<std::string> SnmpdCommand(const std::string& root);

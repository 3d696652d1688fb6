// Real net-snmp beside zelsnmp: snmpd as the AgentX master (configured as
// the launcher does it) and the command-line managers run against it.
#pragma once
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandOutput.h"
#include "SnmpMaster.h"

inline std::vector<std::string> SnmpEnvironment(const std::string& root) {
  return {"SNMP_PERSISTENT_DIR=" + root + "/var/lib/net-snmp", "MIBS=", "MIBDIRS=/nonexistent"};
}

// A manager command against the namespace's snmpd, numeric names, no MIBs.
inline std::string Manager(const std::string& tool, const std::string& community, const std::string& args) {
  return "MIBS= /usr/bin/" + tool + " -v2c -c " + community + " -On -m '' -M /nonexistent 127.0.0.1 " + args;
}

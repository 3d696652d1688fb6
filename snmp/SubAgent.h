// The net-snmp side of the sub-agent: joining the master agent over AgentX,
// the request handler of the three registered subtrees, traps.
#pragma once
#include <cstddef>
#include <cstdint>

#include "SnmpEngine.h"

// The sub-agent's name and the library's log file.
constexpr const char* kAgentName = "zelsnmp";
constexpr const char* kAgentLog = "/var/log/zelsnmp";

// Why a trap was not sent (snmp_trapMT): an item of its variable list is
// not an OID, has fewer than three arcs, cannot be read or lies under no
// registered root; or no master agent has the sub-agent.
constexpr int kTrapNotAnOid = -1;
constexpr int kTrapShortOid = -2;
constexpr int kTrapUnreadable = -3;
constexpr int kTrapOutsideRoots = -4;
constexpr int kTrapNoMaster = -5;
// The reason of a failed trap in words, for its error report.
const char* TrapFailureText(int result);

// The program's request context; requests and traps share it.
extern snmp_context scon;

// -1, -2, -3 when the name, the table or the context is missing, -4 when no
// master agent took the sub-agent (the library keeps trying), else 0.
int init_ZEL_agent(const char* name, const ZELmibs_t* mibs, snmp_context* ctx, const char* logFile);
void end_ZEL_agent(const char* name);
// One pass of the library's agent processing; blocks only when `block` is set.
int check_ZEL_agent(int block);
// Whether the master agent has the sub-agent at present.
bool ZelAgentConnected();
// The main loop's pause and agent pass in one: waits up to `ms`
// milliseconds for the master agent (less when a library timer is due),
// then processes what came, as check_ZEL_agent does.
int check_ZEL_agent_wait(uint32_t ms);
// Prints the registration rows.
void DisplayZelMibs(const ZELmibs_t* mibs);

// Sends a trap: an enterprise-specific one (generic above 5) with an
// enterprise OID goes as a full notification with the variables of the list
// (BER-encoded OIDs read through the trees; the list may be empty) and
// answers 1; any other goes through the plain trap call and answers 0.
// Negative when an item of the list fails, kTrapNoMaster while no master
// agent has the sub-agent (nothing can be sent).
int snmp_trapMT(snmp_context* ctx, int generic, int specific, const uint32_t* enterprise, size_t enterpriseLength,
                const uint8_t* list, size_t listLength);
int snmp_trap(int generic, int specific, const char* community);
// An enterprise-specific trap with its variable list, in the program's context.
int snmp_trap1(int generic, int specific, const uint32_t* enterprise, size_t enterpriseLength, const uint8_t* list,
               size_t listLength, const char* community);
// The walk and the leaf access in the program's context; snmp_walk tries
// every registered tree in turn.
int snmp_walk();
int snmp_leaf(uint16_t type, const void* data);

// Fills a request's answer from ctx (done by the handler); answers the
// result code.
struct variable_list;
int scon2varb(const snmp_context* ctx, variable_list* var);

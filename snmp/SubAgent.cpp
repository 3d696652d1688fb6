// Map: joining and leaving the master agent; the request handler; filling
// answers; traps.
#include "SubAgent.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
// clang-format on

#include <cstdio>
#include <string>

#include "Console.h"
#include "DevicePath.h"
#include "SnmpTables.h"
#include "TimeFunctions.h"

// The context used by snmp_trap, snmp_trap1, snmp_walk and snmp_leaf, and by the request handler
// until init_ZEL_agent names another. A trap with variables clears and refills it, so read an
// answer out of it before sending one.
snmp_context scon;

namespace {

snmp_context* requestContext = &scon;
bool busy = false;
// Follows the master session through the callback below. Traps are refused while it is false.
bool connected = false;

// The library tells when the AgentX session to the master opens and closes.
int MasterSessionChanged(int /*major*/, int minor, void* /*server*/, void* /*client*/) {
  // The function is registered for both the start and the stop event, and the minor number tells
  // which one came.
  connected = minor == SNMPD_CALLBACK_INDEX_START;
  return SNMP_ERR_NOERROR;
}

int handle_zelPriv(netsnmp_mib_handler* /*handler*/, netsnmp_handler_registration* /*reginfo*/,
                   netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  snmp_context* ctx = requestContext;
  busy = true;
  for (netsnmp_request_info* request = requests; request != nullptr; request = request->next) {
    // An entry already marked as processed has its answer and must not be filled again.
    if (request->processed) continue;
    netsnmp_variable_list* var = request->requestvb;
    // One context serves all variables of a request in turn, so what the last one left has to go
    // first.
    ClearContext(ctx);
    oid2w(ctx, var->name, var->name_length);
    const ZELmibs_t* mib = FindZelMib(ctx->objid, ctx->objend);
    // Only two of the library's SET passes do work here; the others end in the default case below.
    const bool set = reqinfo->mode == MODE_SET_RESERVE1 || reqinfo->mode == MODE_SET_ACTION;
    // The answer for a name under no registered root. Under a root it is replaced by the result of
    // the walk.
    int result = set ? noCreation : noSuchName;
    if (mib != nullptr) {
      // The walk starts behind the arcs of the root, and this tells it how many those are.
      ctx->strseg = mib->len;
      ctx->asntyp = var->type;
      switch (reqinfo->mode) {
        case MODE_SET_RESERVE1:
        case MODE_SET_ACTION:
          // The library runs RESERVE1 over the variables before any ACTION. With the validate flag
          // the same handlers only check, so a bad value is refused before something is stored.
          ctx->flags = reqinfo->mode == MODE_SET_RESERVE1 ? kFlagValidate | kFlagSet : kFlagSet;
          // The length is checked first, because the value is read as a whole long.
          if (var->type == ASN_INTEGER && var->val.integer != nullptr && var->val_len >= sizeof(long)) {
            ctx->intval = static_cast<int32_t>(*var->val.integer);
            // A value beyond 32 bits never fits a place.
            if (*var->val.integer != static_cast<long>(ctx->intval)) ctx->asntyp = 0;
          } else if (var->type == ASN_OCTET_STR) {
            // The context points at the request's own bytes without a copy. The length is capped
            // at 65535 to fit the 16-bit field; a plain cast would turn 65536 into 0.
            ctx->datptr = var->val.string;
            ctx->strlen = static_cast<uint16_t>(var->val_len > 0xFFFF ? 0xFFFF : var->val_len);
          }
          result = SetStatus(snmp_walkMT(ctx, mib->mib));
          break;
        case MODE_GETNEXT:
        case MODE_GET:
          ctx->flags = reqinfo->mode == MODE_GETNEXT ? kFlagGetNext : 0;
          result = snmp_walkMT(ctx, mib->mib);
          // The variable is touched only after a successful walk, so a failed one leaves it as it
          // came.
          if (result == noError) result = scon2varb(ctx, var);
          break;
        default:
          result = noError;  // the other SET passes have nothing to do
          break;
      }
    }
    if (result == noError) continue;
    if (reqinfo->mode == MODE_GETNEXT) {
      // Nothing further here: the master goes on with the next subtree.
      continue;
    }
    if (reqinfo->mode == MODE_GET) {
      // A missing object is reported to a GET as the noSuchInstance exception on this one
      // variable; other results go out as error codes.
      netsnmp_set_request_error(reqinfo, request, result == noSuchName ? SNMP_NOSUCHINSTANCE : result);
      continue;
    }
    netsnmp_set_request_error(reqinfo, request, result);
  }
  busy = false;
  return SNMP_ERR_NOERROR;
}

}  // namespace

int scon2varb(const snmp_context* ctx, variable_list* var) {
  oid name[kMaxObjid];
  // The name is written along with the value because a GETNEXT has moved objid on to the object it
  // found.
  const size_t length = w2oid(name, ctx->objid, ctx->objend);
  snmp_set_var_objid(var, name, length);
  switch (ctx->asntyp) {
    case kAsnTimeTicks: {
      // ENTITY-MIB's entLastChangeTime: a manager checks its type.
      const u_long ticks = static_cast<uint32_t>(ctx->intval);
      // The detour over uint32_t keeps large times positive: an intval of -1 goes out as
      // 4294967295 and not as a sign-extended 64-bit number.
      snmp_set_var_typed_value(var, ASN_TIMETICKS, &ticks, sizeof ticks);
      return noError;
    }
    case kAsnInteger:
    case kAsnIpAddress:
    case kAsnCounter32:
    case kAsnGauge32: {
      const long value = ctx->intval;
      snmp_set_var_typed_value(var, ASN_INTEGER, &value, sizeof value);
      return noError;
    }
    case kAsnOctetString:
      snmp_set_var_typed_value(var, ASN_OCTET_STR, ctx->datptr + ctx->stroff, ctx->strlen);
      return noError;
    case kAsnObjectId: {
      uint32_t arcs[kMaxObjid];
      const int n = zelBER2oid(ctx->datptr + ctx->stroff, ctx->strlen, arcs, kMaxObjid);
      if (n <= 0) return noError;
      oid value[kMaxObjid];
      // The library's oid type can be wider than 32 bits, so the arcs are copied one by one.
      for (int k = 0; k < n; ++k) value[k] = arcs[k];
      // The library wants the length in bytes here, not in arcs.
      snmp_set_var_typed_value(var, ASN_OBJECT_ID, value, static_cast<size_t>(n) * sizeof(oid));
      return noError;
    }
    default: return genError;
  }
}

// The order counts: role, socket and directories are set before init_agent reads them, and the
// roots are registered before init_snmp. Null arguments give -1 to -3 before anything is started.
int init_ZEL_agent(const char* name, const ZELmibs_t* mibs, snmp_context* ctx, const char* logFile) {
  if (name == nullptr) return -1;
  if (mibs == nullptr) return -2;
  if (ctx == nullptr) return -3;
  ClearContext(ctx);
  requestContext = ctx;
  if (logFile != nullptr) {
    const std::string path = DevicePath(logFile);
    snmp_enable_filelog(path.c_str(), netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_APPEND_LOGFILES));
  } else {
    snmp_enable_stderrlog();
  }
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
  // The master's socket and the library's state files lie under the root.
  static const std::string socket = DevicePath("/var/agentx/master");
  static const std::string persistent = DevicePath("/var/lib/net-snmp");
  netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, socket.c_str());
  netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, persistent.c_str());
  // With an interval of 1 second the library keeps trying to reach the master, so the agent may
  // start first or outlive a master's restart.
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 1);
  connected = false;
  // Registered before init_snmp so that a session opened during the start is not missed.
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_START, MasterSessionChanged, nullptr);
  snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_INDEX_STOP, MasterSessionChanged, nullptr);
  init_agent(name);
  for (const ZELmibs_t* mib = mibs; mib->len != 0; ++mib) {
    oid root[128];
    const size_t length = w2oid(root, mib->cmpid, mib->len);
    netsnmp_handler_registration* registration =
        netsnmp_create_handler_registration(mib->name, handle_zelPriv, root, length, HANDLER_CAN_RWRITE);
    netsnmp_register_handler(registration);
  }
  init_snmp(name);
  // The clock of entLastChangeTime starts here, and a change noted before is forgotten.
  SetAgentStartTicks(get_ticks());
  snmp_log(LOG_INFO, "%s: Nerex-agent running.\n", name);
  // -4 is no final failure: the roots stay registered, and the callback sets `connected` when the
  // master is reached later.
  return connected ? 0 : -4;
}

bool ZelAgentConnected() { return connected; }

void end_ZEL_agent(const char* name) {
  snmp_log(LOG_INFO, "%s: Nerex-agent shutting down.\n", name);
  snmp_shutdown(name);
  shutdown_agent();
  // Cleared by hand, so that a later trap is refused whether or not the stop callback came.
  connected = false;
}

int check_ZEL_agent(int block) { return agent_check_and_process(block); }

int check_ZEL_agent_wait(uint32_t ms) {
  // As agent_check_and_process, with the wait bounded by `ms`: one select
  // per pass, whether a request came or not.
  int fds = 0;
  int noTimer = 0;
  fd_set readable;
  FD_ZERO(&readable);
  // Starts as good as endless; snmp_select_info then shortens it to the library's next timer.
  timeval timeout{LONG_MAX, 0};
  snmp_select_info(&fds, &readable, &timeout, &noTimer);
  // Split into seconds and microseconds: 1500 ms become 1 s and 500000 µs.
  const timeval pause{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000) * 1000};
  // The shorter wait wins: with 1 ms asked for and a timer due in 300 ms, the pass waits 1 ms.
  if (noTimer || timercmp(&pause, &timeout, <)) timeout = pause;
  int count = 0;
  if (fds > 0) {
    count = select(fds, &readable, nullptr, nullptr, &timeout);
  } else {
    // With no descriptor to watch, a plain sleep keeps the pace of the caller's loop, and count
    // stays 0 so that timeouts are still handled.
    msSleep(ms);
  }
  // A negative count, as when a signal interrupts select, leads to neither reading nor timeout
  // handling.
  if (count > 0)
    snmp_read(&readable);
  else if (count == 0)
    snmp_timeout();
  // The library's own timers, the reconnect to the master among them, run only when this is
  // called, so it happens in every pass.
  run_alarms();
  netsnmp_check_outstanding_agent_requests();
  return count;
}

void DisplayZelMibs(const ZELmibs_t* mibs) {
  for (const ZELmibs_t* mib = mibs; mib->len != 0; ++mib) {
    ConsolePrintf("ZELmibs len %d\n\r", mib->len);
    for (uint16_t k = 0; k < mib->len; ++k) ConsolePrintf(k == 0 ? "%u" : ".%u", mib->cmpid[k]);
    ConsolePrintf(" mib %p, name %s\n\r", static_cast<const void*>(mib->mib), mib->name);
  }
}

const char* TrapFailureText(int result) {
  switch (result) {
    case kTrapNotAnOid: return "a variable of the trap is not an OID";
    case kTrapShortOid: return "a variable of the trap has fewer than three arcs";
    case kTrapUnreadable: return "a variable of the trap cannot be read";
    case kTrapOutsideRoots: return "a variable of the trap lies under no registered root";
    case kTrapNoMaster: return "no SNMP master agent has the sub-agent";
    default: return "trap not sent";
  }
}

// Generic numbers 0 to 5, or a call without an enterprise, go out without the listed variables and
// answer 0. Otherwise the variables are read first, and a trap that was sent answers 1. Failures
// are the kTrap codes.
int snmp_trapMT(snmp_context* ctx, int generic, int specific, const uint32_t* enterprise, size_t enterpriseLength,
                const uint8_t* list, size_t listLength) {
  if (generic <= 5 || enterprise == nullptr || enterpriseLength == 0) {
    if (!connected) return kTrapNoMaster;
    send_easy_trap(generic, specific);
    return 0;
  }
  netsnmp_variable_list* vars = nullptr;
  int result = 1;
  for (size_t at = 0; list != nullptr && at + 2 <= listLength && result == 1;) {
    if (list[at] != 0x06) {
      result = kTrapNotAnOid;
      break;
    }
    const size_t length = list[at + 1];
    // The length comes from the list itself, so it is checked against the end before the bytes are
    // decoded.
    if (at + 2 + length > listLength) {
      result = kTrapNotAnOid;
      break;
    }
    uint32_t arcs[kMaxObjid];
    const int n = zelBER2oid(list + at + 2, length, arcs, kMaxObjid);
    at += 2 + length;
    if (n < 3) {
      result = kTrapShortOid;
      break;
    }
    ClearContext(ctx);
    oid2w(ctx, arcs, static_cast<size_t>(n));
    const ZELmibs_t* mib = FindZelMib(ctx->objid, ctx->objend);
    if (mib == nullptr) {
      result = kTrapOutsideRoots;
      break;
    }
    ctx->strseg = mib->len;
    // The current value is fetched by the same walk that answers a GET, so a trap carries what a
    // manager would read at that moment.
    if (snmp_walkMT(ctx, mib->mib) != noError) {
      result = kTrapUnreadable;
      break;
    }
    oid name[kMaxObjid];
    w2oid(name, ctx->objid, ctx->objend);
    // Added as a null first, to get a place in the list; scon2varb then fills in type and value.
    netsnmp_variable_list* var = snmp_varlist_add_variable(&vars, name, ctx->objend, ASN_NULL, nullptr, 0);
    if (var != nullptr) scon2varb(ctx, var);
  }
  // Checked last, so a faulty variable is reported even while no master is there.
  if (result == 1 && !connected) result = kTrapNoMaster;
  if (result == 1) {
    oid enterpriseOid[kMaxObjid];
    for (size_t k = 0; k < enterpriseLength && k < kMaxObjid; ++k) enterpriseOid[k] = enterprise[k];
    send_enterprise_trap_vars(generic, specific, enterpriseOid, static_cast<int>(enterpriseLength), vars);
  }
  // Every failure in the loop leaves by break and not by return, so a half-built list is freed
  // here too.
  snmp_free_varbind(vars);
  return result;
}

int snmp_trap(int generic, int specific, const char* /*community*/) {
  // No enterprise is passed, so even generic 6 takes the short way without variables.
  return snmp_trapMT(&scon, generic, specific, nullptr, 0, nullptr, 0);
}

int snmp_trap1(int generic, int specific, const uint32_t* enterprise, size_t enterpriseLength, const uint8_t* list,
               size_t listLength, const char* /*community*/) {
  return snmp_trapMT(&scon, generic, specific, enterprise, enterpriseLength, list, listLength);
}

// The caller puts the OID and the flags into scon beforehand; nothing is cleared here, and the
// answer is left in scon as well.
int snmp_walk() {
  const ZELmibs_t* mib = FindZelMib(scon.objid, scon.objend);
  if (mib == nullptr) return noSuchName;
  scon.strseg = mib->len;
  return snmp_walkMT(&scon, mib->mib);
}

int snmp_leaf(uint16_t type, const void* data) { return snmp_leafMT(type, data, &scon); }

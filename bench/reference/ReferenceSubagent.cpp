// A reference AgentX sub-agent written with net-snmp's own table helpers
// (tdata), serving a table of the propertyTable's shape: an OID index,
// columns 1 to 7 and 9 (an OID, a one-byte string, six integers). The
// benchmark walks it beside zelsnmp through the same snmpd.
//   bench_ReferenceSubagent AGENTX_SOCKET ROWS
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <signal.h>

#include <cstdlib>
#include <vector>

namespace {

// 1.3.6.1.4.1.8072.9999.9999 is net-snmp's playpen for such tests.
const oid kEntry[] = {1, 3, 6, 1, 4, 1, 8072, 9999, 9999, 1, 1, 1, 1};
// Length in arcs of a row's index OID. The initialiser in main fills it exactly: 13 fixed arcs,
// then two that number the row.
constexpr int kArcs = 15;

// The data behind one table row. The row's index and the value of column 1 both come from arcs, so
// they are equal by construction.
struct Entry {
  oid arcs[kArcs];
  unsigned char enable;
  long state, hihi, hi, lo, lolo, deadband;
};

// A signal handler may portably write only such a flag; the loop in main reads it between two
// rounds of agent work.
volatile sig_atomic_t running = 1;
void Stop(int) { running = 0; }

// Answers the columns of rows the tdata helpers have already looked up, so it does no search of
// its own. The helpers turn a walk's GETNEXT into a GET before calling it.
int Handler(netsnmp_mib_handler*, netsnmp_handler_registration*, netsnmp_agent_request_info* reqinfo,
            netsnmp_request_info* requests) {
  if (reqinfo->mode != MODE_GET) return SNMP_ERR_NOERROR;
  for (netsnmp_request_info* request = requests; request != nullptr; request = request->next) {
    if (request->processed) continue;
    const auto* entry = static_cast<const Entry*>(netsnmp_tdata_extract_entry(request));
    netsnmp_table_request_info* info = netsnmp_extract_table_info(request);
    // An error here concerns one variable only; the other requests of the same packet are still
    // answered.
    if (entry == nullptr || info == nullptr) {
      netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
      continue;
    }
    netsnmp_variable_list* var = request->requestvb;
    switch (info->colnum) {
      // The length is in bytes, not arcs: with an 8-byte oid it is 15 * 8 = 120.
      case 1: snmp_set_var_typed_value(var, ASN_OBJECT_ID, entry->arcs, sizeof entry->arcs); break;
      case 2: snmp_set_var_typed_value(var, ASN_OCTET_STR, &entry->enable, 1); break;
      case 3: snmp_set_var_typed_integer(var, ASN_INTEGER, entry->state); break;
      case 4: snmp_set_var_typed_integer(var, ASN_INTEGER, entry->hihi); break;
      case 5: snmp_set_var_typed_integer(var, ASN_INTEGER, entry->hi); break;
      case 6: snmp_set_var_typed_integer(var, ASN_INTEGER, entry->lo); break;
      case 7: snmp_set_var_typed_integer(var, ASN_INTEGER, entry->lolo); break;
      case 9: snmp_set_var_typed_integer(var, ASN_INTEGER, entry->deadband); break;
      default: netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHOBJECT); break;
    }
  }
  return SNMP_ERR_NOERROR;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int rows = std::atoi(argv[2]);
  // The role and the socket must be set before init_agent, which acts on them.
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
  netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, argv[1]);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  snmp_enable_stderrlog();
  init_agent("reference");

  netsnmp_tdata* table = netsnmp_tdata_create_table("reference", 0);
  auto* info = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
  netsnmp_table_helper_add_indexes(info, ASN_OBJECT_ID, 0);
  static unsigned int columns[] = {1, 2, 3, 4, 5, 6, 7, 9};
  static netsnmp_column_info valid{};
  valid.isRange = 0;
  // Must match the number of entries in columns; the list leaves out column 8.
  valid.list_count = 8;
  valid.details.list = columns;
  info->min_column = 1;
  info->max_column = 9;
  info->valid_columns = &valid;
  // Sized once and never resized, because each row keeps a pointer to its element.
  static std::vector<Entry> entries(static_cast<size_t>(rows));
  for (int n = 0; n < rows; ++n) {
    Entry& e = entries[static_cast<size_t>(n)];
    // The last two arcs count in hundreds: n = 250 gives 3 and 51. Each row's index is thus
    // distinct.
    const oid arcs[kArcs] = {1, 3, 6, 1, 4, 1, 32473, 1, 1, 1, 4, 99, 1, static_cast<oid>(1 + n / 100),
                             static_cast<oid>(1 + n % 100)};
    std::copy(arcs, arcs + kArcs, e.arcs);
    // This assignment zeroes arcs as well, so the copy after it has to stay.
    e = {{}, 15, 1, 600, 580, 450, 400, 10};
    std::copy(arcs, arcs + kArcs, e.arcs);
    netsnmp_tdata_row* row = netsnmp_tdata_create_row();
    row->data = &e;
    netsnmp_tdata_row_add_index(row, ASN_OBJECT_ID, e.arcs, sizeof e.arcs);
    netsnmp_tdata_add_row(table, row);
  }
  // The length drops the last arc of kEntry: the table itself is registered, and the table helper
  // adds the entry arc 1.
  netsnmp_handler_registration* registration = netsnmp_create_handler_registration(
      "reference", Handler, kEntry, sizeof kEntry / sizeof kEntry[0] - 1, HANDLER_CAN_RONLY);
  netsnmp_tdata_register(registration, table, info);
  init_snmp("reference");
  signal(SIGTERM, Stop);
  signal(SIGINT, Stop);
  while (running) agent_check_and_process(1);
  snmp_shutdown("reference");
  return 0;
}

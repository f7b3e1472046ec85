// The connection-status hub: each report against the slots it reaches.
#include "bta/sys/bta_sys_conn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_int.h"

namespace {

// Drives the hub through its public functions with recording callbacks and compares the text they
// leave in g_calls. A connection callback writes its slot letter, status, id, app_id and the
// peer's last byte, so one list of strings shows who was called, with what and in which order. The
// table of reports runs twice: with the slots filled, then with them cleared.
std::vector<std::string> g_calls;

// The hub takes plain function pointers, which carry no state, so the slot letter is a template
// argument and each letter gives a separate function. Numbers print in decimal and a null peer as
// none: bta_sys_conn_open(7, 1, kPeer) through 'r' gives "r 0 7 1 6".
template <char Slot>
void conn_cback(tBTA_SYS_CONN_STATUS status, UINT8 id, UINT8 app_id, const BD_ADDR peer) {
  g_calls.push_back(std::string(1, Slot) + " " + std::to_string(status) + " " + std::to_string(id) + " " +
                    std::to_string(app_id) + (peer ? " " + std::to_string(peer[5]) : " none"));
}
void eir_cback(UINT16 uuid, BOOLEAN adding) { g_calls.push_back("e " + std::to_string(uuid) + " " + std::to_string(adding)); }
void eir_second(UINT16 uuid, BOOLEAN) { g_calls.push_back("e2 " + std::to_string(uuid)); }

const BD_ADDR kPeer = {1, 2, 3, 4, 5, 6};

void register_all() {
  bta_sys_rm_register(conn_cback<'r'>);
  bta_sys_pm_register(conn_cback<'p'>);
  bta_sys_policy_register(conn_cback<'l'>);
  bta_sys_sco_register(conn_cback<'s'>);
  bta_sys_role_chg_register(conn_cback<'c'>);
  bta_sys_eir_register(eir_cback);
}

using Strings = std::vector<std::string>;

TEST(BtaSysConn, EachReportReachesItsSlotsInOrder) {
  // The slots outlive a test, so this one starts from empty ones.
  bta_sys_conn_init();
  register_all();
  const struct {
    const char* name;
    std::function<void()> report;
    Strings calls;
  } cases[] = {
      {"conn_open", [] { bta_sys_conn_open(7, 1, kPeer); }, {"r 0 7 1 6", "p 0 7 1 6"}},
      {"conn_close", [] { bta_sys_conn_close(7, 1, kPeer); }, {"r 1 7 1 6", "p 1 7 1 6"}},
      {"app_open", [] { bta_sys_app_open(8, 2, kPeer); }, {"p 2 8 2 6"}},
      {"app_close", [] { bta_sys_app_close(8, 2, kPeer); }, {"p 3 8 2 6"}},
      {"sco_open ag", [] { bta_sys_sco_open(BTA_ID_AG, 1, kPeer); }, {"p 4 5 1 6"}},
      {"sco_open hh", [] { bta_sys_sco_open(23, 1, kPeer); }, {"s 4 1 1 6", "p 4 23 1 6"}},
      // No SCO link is up any more: the count is 0.
      {"sco_close ag", [] { bta_sys_sco_close(BTA_ID_AG, 1, kPeer); }, {"p 5 5 1 6"}},
      {"sco_close hh", [] { bta_sys_sco_close(23, 3, kPeer); }, {"s 5 0 3 6", "p 5 23 3 6"}},
      {"sco_use", [] { bta_sys_sco_use(BTA_ID_AG, 1, kPeer); }, {"s 4 1 1 6"}},
      {"sco_unuse", [] { bta_sys_sco_unuse(BTA_ID_AG, 1, kPeer); }, {"s 5 0 1 6"}},
      {"idle", [] { bta_sys_idle(7, 1, kPeer); }, {"r 6 7 1 6", "p 6 7 1 6"}},
      {"busy", [] { bta_sys_busy(7, 1, kPeer); }, {"r 7 7 1 6", "p 7 7 1 6"}},
      {"amp", [] { bta_sys_amp(7, 1, kPeer); }, {"p 8 7 1 6"}},
      {"set_policy", [] { bta_sys_set_policy(18, 0x05, kPeer); }, {"l 16 18 5 6"}},
      {"clear_policy", [] { bta_sys_clear_policy(18, 0x05, kPeer); }, {"l 17 18 5 6"}},
      {"set_default_policy", [] { bta_sys_set_default_policy(18, 0x01); }, {"l 18 18 1 none"}},
      {"clear_default_policy", [] { bta_sys_clear_default_policy(18, 0x01); }, {"l 19 18 1 none"}},
      {"role_chg", [] { bta_sys_notify_role_chg(kPeer, 1, 0x13); }, {"c 20 1 19 6"}},
      {"add_uuid", [] { bta_sys_add_uuid(0x1105); }, {"e 4357 1"}},
      {"remove_uuid", [] { bta_sys_remove_uuid(0x1105); }, {"e 4357 0"}},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    c.report();
    // Comparing whole lists also fails on an extra call, such as an audio gateway open reaching
    // the SCO slot.
    EXPECT_EQ(c.calls, g_calls) << c.name;
  }
  // Before anything registers, or once cleared, every report is dropped.
  bta_sys_conn_init();
  g_calls.clear();
  for (const auto& c : cases) c.report();
  EXPECT_TRUE(g_calls.empty());
  // A second registration replaces the first.
  bta_sys_eir_register(eir_cback);
  bta_sys_eir_register(eir_second);
  // g_calls is still empty from the check above, so a call to the replaced eir_cback would show as
  // an extra entry; 0x110A prints as 4362.
  bta_sys_add_uuid(0x110A);
  EXPECT_EQ(Strings{"e2 4362"}, g_calls);
  // Leaves no pointers to these callbacks in the hub for tests that run later in the process.
  bta_sys_conn_init();
}

}  // namespace

// A picture-sharing peer that keeps its push client up after the other
// side's client has gone. The service closes its own client as soon as it
// hears that its server's link closed; once `bus_keep_client <ms>` is
// given (with a share up), the service hears of that close only when its
// client has closed too (the other side closed it), or <ms> later at the
// latest. The push server itself closes at once.
// Reports:
//   EVT bus server_closed   the server's link closed (held back)
//   EVT bus client_closed <ms>   the client closed, <ms> after the server
//                                (the stack's timers run once a second)
//   EVT bus close_passed    the server's close passed on to the service
#include <string>

#include "bta/busapp/bta_busapp_int.h"
#include "bta/op/bta_op_api.h"
#include "bta/op/bta_ops_int.h"
#include "bta/sys/bta_sys.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

constexpr INT32 kPollMs = 100;
tBTA_OPS_CBACK* g_service = nullptr;  // the service's push server callback
INT32 g_left_ms = 0;
UINT32 g_closed_ticks = 0;  // when the server's link closed
TIMER_LIST_ENT g_timer;

void poll(TIMER_LIST_ENT*) {
  g_left_ms -= kPollMs;
  const bool client_gone = bta_busapp_cb.opc_state != MOD_CONNECTED;
  if (!client_gone && g_left_ms > 0) {
    bta_sys_start_timer(&g_timer, 0, kPollMs);
    return;
  }
  if (client_gone)
    emit("bus client_closed " + std::to_string((GKI_get_tick_count() - g_closed_ticks) * (1000 / GKI_TICKS_PER_SEC)));
  tBTA_OPS_CBACK* service = g_service;
  g_service = nullptr;
  emit("bus close_passed");
  tBTA_OPS d{};
  if (service) service(BTA_OPS_CLOSE_EVT, &d);
}

void holding_cback(tBTA_OPS_EVT event, tBTA_OPS* p_data) {
  if (event != BTA_OPS_CLOSE_EVT) {
    if (g_service) g_service(event, p_data);
    return;
  }
  emit("bus server_closed");
  g_closed_ticks = GKI_get_tick_count();
  // The push server goes back to the service's callback for what follows.
  bta_ops_cb.p_cback = g_service;
  GKI_init_timer_list_entry(&g_timer);
  g_timer.p_cback = poll;
  bta_sys_start_timer(&g_timer, 0, kPollMs);
}

bool cmd_keep_client(const Args& a, std::string* r) {
  unsigned long ms = 0;
  if (!arg_num(a, 0, 60000, &ms, r)) return false;
  if (bta_busapp_state() != ST_CONNECTED || bta_ops_cb.p_cback == nullptr || bta_ops_cb.p_cback == holding_cback)
    return arg_fail(r, "no share");
  g_service = bta_ops_cb.p_cback;
  g_left_ms = INT32(ms);
  bta_ops_cb.p_cback = holding_cback;
  return true;
}

const Registrar kBusHold({{"bus_keep_client", "<ms>", cmd_keep_client}});

}  // namespace
}  // namespace kvl_peer

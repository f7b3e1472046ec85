// Device-manager commands of kvl_stack_peer: local address and class,
// visibility, the local EIR, inquiry (single and periodic), remote names,
// ACL links and their roles, a device record with a stored key, power
// modes and SCO links. This file holds the device manager's busy-level
// and power-mode callback slots (both power-mode clients); it reports:
//   EVT inq_result <bd_addr> <class hex> <rssi> <eir 0|1> <service mask hex> <complete 0|1>
//   EVT inq_complete <num_resp> <status>
//   EVT name <status> <text>
//   EVT acl_up <bd_addr> <handle> <master|slave>
//   EVT acl_down <bd_addr> <reason>
//   EVT role <bd_addr> <master|slave> <hci_status>
//   EVT switch_role <bd_addr> <master|slave> <hci_status>   (completion)
//   EVT pm <bd_addr> <status> <value> <hci_status>
//   EVT sco_up <sco_inx> <handle>
//   EVT sco_down <sco_inx> <reason>
//   EVT sco_conn_req <sco_inx> <bd_addr> <class hex>
//   EVT local_name <name>|failed   (the controller's answer to local_name)
// Numbers are decimal; handles, statuses and reasons 0x hex.
#include <cstdio>
#include <cstring>
#include <string>

#include "peer_args.h"
#include "peer_commands.h"
#include "bta/dm/bta_dm_int.h"
#include "stack/amp/amp_int.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcimsgs.h"
#include "stack/l2cap/l2c_int.h"

namespace kvl_peer {
namespace {

UINT8 g_pm_id = 0xFF;
UINT8 g_pm_id2 = 0xFF;  // the second client, registered on its first request
UINT16 g_sco_req_inx = BTM_INVALID_SCO_INDEX;

const char* role_text(UINT8 r) { return r == HCI_ROLE_MASTER ? "master" : r == HCI_ROLE_SLAVE ? "slave" : "unknown"; }

// Power-mode requests: a stored request is served later, so it counts.
bool pm_status_reply(tBTM_STATUS st, std::string* reply) {
  return status_reply(st, reply) || st == BTM_CMD_STORED;
}
// An optional number; false (with the reason) when given and malformed
// or above max.
bool num_arg(const Args& a, size_t i, unsigned long def, unsigned long max, unsigned long* out, std::string* reply) {
  *out = def;
  if (i >= a.size()) return true;
  if (!parse_uint(a[i], out) || *out > max) return fail(reply, "bad number " + a[i]);
  return true;
}
bool no_more(const Args& a, size_t n, std::string* reply) {
  if (a.size() > n) return fail(reply, "too many arguments");
  return true;
}
// A word of the table or a number up to max.
bool mode_arg(const Args& a, size_t i, std::initializer_list<const char*> names, unsigned long max,
              unsigned long* out, std::string* reply) {
  if (i >= a.size()) return fail(reply, "missing mode");
  unsigned long n = 0;
  for (const char* w : names) {
    if (a[i] == w) {
      *out = n;
      return true;
    }
    ++n;
  }
  if (parse_uint(a[i], out) && *out <= max) return true;
  return fail(reply, "bad mode " + a[i]);
}

// ---- callbacks (stack task) -------------------------------------------------
void on_busy_level(tBTM_BL_EVENT_DATA* p) {
  switch (p->event) {
    case BTM_BL_CONN_EVT: {
      UINT8 role = BTM_ROLE_UNDEFINED;
      BTM_GetRole(p->p_bda, &role);
      emit("acl_up " + bd_addr_text(p->p_bda) + " " + hex(BTM_GetHCIConnHandle(p->p_bda)) + " " + role_text(role));
      break;
    }
    case BTM_BL_DISCN_EVT:
      emit("acl_down " + bd_addr_text(p->p_bda) + " " + hex(btm_get_acl_disc_reason_code()));
      break;
    case BTM_BL_ROLE_CHG_EVT:
      emit("role " + bd_addr_text(p->p_bda) + " " + role_text(p->new_role) + " " + hex(p->hci_status));
      break;
    default:
      break;
  }
}

void on_pm(const UINT8* bda, UINT8 status, UINT16 value, UINT8 hci_status) {
  emit("pm " + bd_addr_text(bda) + " " + std::to_string(status) + " " + std::to_string(value) + " " +
       hex(hci_status));
}

// The service mask as 16 hex digits, its second word first.
void on_inq_result(tBTM_INQ_RESULTS* r, UINT8* eir) {
  char mask[24];
  std::snprintf(mask, sizeof mask, "%08x%08x", unsigned(r->eir_uuid[1]), unsigned(r->eir_uuid[0]));
  emit("inq_result " + bd_addr_text(r->remote_bd_addr) + " " + hex_text(r->dev_class, DEV_CLASS_LEN) + " " +
       std::to_string(r->rssi) + " " + (eir ? "1" : "0") + " " + mask + " " + (r->eir_complete_list ? "1" : "0"));
}
void on_inq_complete(void* p) {
  auto* c = static_cast<tBTM_INQUIRY_CMPL*>(p);
  emit("inq_complete " + std::to_string(c->num_resp) + " " + hex(c->status));
}
void on_name(void* p) {
  auto* n = static_cast<tBTM_REMOTE_DEV_NAME*>(p);
  size_t len = strnlen(reinterpret_cast<const char*>(n->remote_bd_name), sizeof(n->remote_bd_name));
  emit("name " + hex(n->status) + " " + std::string(reinterpret_cast<const char*>(n->remote_bd_name), len));
}
void on_switch_role(void* p) {
  auto* r = static_cast<tBTM_ROLE_SWITCH_CMPL*>(p);
  emit("switch_role " + bd_addr_text(r->remote_bd_addr) + " " + role_text(r->role) + " " + hex(r->hci_status));
}
void on_sco_up(UINT16 inx) { emit("sco_up " + std::to_string(inx) + " " + hex(BTM_ReadScoHandle(inx))); }
void on_sco_down(UINT16 inx) { emit("sco_down " + std::to_string(inx) + " " + hex(BTM_ReadScoDiscReason())); }
void on_esco(UINT8 event, tBTM_ESCO_EVT_DATA* p) {
  if (event != BTM_ESCO_CONN_REQ_EVT) return;
  g_sco_req_inx = p->conn_evt.sco_inx;
  emit("sco_conn_req " + std::to_string(p->conn_evt.sco_inx) + " " + bd_addr_text(p->conn_evt.bd_addr) + " " +
       hex_text(p->conn_evt.dev_class, DEV_CLASS_LEN));
}

void start() {
  // The console drives the device manager of the stack itself: the
  // application layer's device manager gives up the stack's single
  // busy-level callback, its power-manager slot and the EIR.
  bta_dm_release_stack_cbacks();
  BTM_RegBusyLevelNotif(on_busy_level, nullptr, BTM_BL_CONN_MASK | BTM_BL_DISCN_MASK | BTM_BL_ROLE_CHG_MASK);
  BTM_PmRegister(BTM_PM_REG_SET | BTM_PM_REG_NOTIF, &g_pm_id, on_pm);
}

// ---- commands ---------------------------------------------------------------
bool cmd_addr(const Args& a, std::string* reply) {
  if (!no_more(a, 0, reply)) return false;
  BD_ADDR bda;
  BTM_GetLocalDeviceAddr(bda);
  *reply = bd_addr_text(bda);
  return true;
}

// Reads the name from the controller: its answer comes after everything
// the controller sent before it, so a test that waits for the event knows
// the host has read those packets.
bool cmd_local_name(const Args& a, std::string* reply) {
  if (!no_more(a, 0, reply)) return false;
  return status_reply(BTM_ReadLocalDeviceNameFromController([](void* p) {
                        emit(std::string("local_name ") + (p ? static_cast<const char*>(p) : "failed"));
                      }),
                      reply);
}

bool cmd_set_class(const Args& a, std::string* reply) {
  DEV_CLASS dc;
  if (a.size() != 1 || a[0].size() != 6) return fail(reply, "want six hex digits");
  for (int i = 0; i < 3; ++i) {
    unsigned long v = 0;
    if (!parse_uint("0x" + a[0].substr(size_t(i * 2), 2), &v)) return fail(reply, "want six hex digits");
    dc[i] = UINT8(v);
  }
  return status_reply(BTM_SetDeviceClass(dc), reply);
}

bool cmd_set_discoverable(const Args& a, std::string* reply) {
  unsigned long mode = 0, window = 0, interval = 0;
  if (!mode_arg(a, 0, {"non", "limited", "general"}, 0xFFFF, &mode, reply) ||
      !num_arg(a, 1, 0, 0xFFFF, &window, reply) || !num_arg(a, 2, 0, 0xFFFF, &interval, reply) ||
      !no_more(a, 3, reply))
    return false;
  return status_reply(BTM_SetDiscoverability(UINT16(mode), UINT16(window), UINT16(interval)), reply);
}

bool cmd_set_connectable(const Args& a, std::string* reply) {
  unsigned long mode = 0, window = 0, interval = 0;
  if (!mode_arg(a, 0, {"non", "connectable"}, 0xFFFF, &mode, reply) || !num_arg(a, 1, 0, 0xFFFF, &window, reply) ||
      !num_arg(a, 2, 0, 0xFFFF, &interval, reply) || !no_more(a, 3, reply))
    return false;
  return status_reply(BTM_SetConnectability(UINT16(mode), UINT16(window), UINT16(interval)), reply);
}

bool cmd_inquiry(const Args& a, std::string* reply) {
  unsigned long duration = 4, max = 0;
  if (!num_arg(a, 0, 4, 0x30, &duration, reply) || !num_arg(a, 1, 0, 255, &max, reply) || !no_more(a, 2, reply))
    return false;
  tBTM_INQ_PARMS p{BTM_GENERAL_INQUIRY, UINT8(duration), UINT8(max), FALSE, 0, {}};
  return status_reply(BTM_StartInquiry(&p, on_inq_result, on_inq_complete), reply);
}

// Inquiry rounds every min..max delay (1.28 s units) until cancelled.
bool cmd_periodic_inquiry(const Args& a, std::string* reply) {
  unsigned long max_delay = 0, min_delay = 0, duration = 1, max = 0;
  if (a.size() < 2 || !num_arg(a, 0, 0, 0xFFFF, &max_delay, reply) || !num_arg(a, 1, 0, 0xFFFF, &min_delay, reply) ||
      !num_arg(a, 2, 1, 0x30, &duration, reply) || !num_arg(a, 3, 0, 255, &max, reply) || !no_more(a, 4, reply))
    return a.size() < 2 ? fail(reply, "want <max_delay> <min_delay>") : false;
  tBTM_INQ_PARMS p{BTM_GENERAL_INQUIRY, UINT8(duration), UINT8(max), FALSE, 0, {}};
  return status_reply(BTM_SetPeriodicInquiryMode(&p, UINT16(max_delay), UINT16(min_delay), on_inq_result), reply);
}

bool cmd_cancel_periodic(const Args& a, std::string* reply) {
  if (!no_more(a, 0, reply)) return false;
  return status_reply(BTM_CancelPeriodicInquiry(), reply);
}

// The local EIR as the application builds it from its services: the
// 16-bit UUID list of the service mask (complete, or incomplete when it
// does not fit), written to the controller.
bool cmd_set_eir(const Args& a, std::string* reply) {
  UINT32 mask[BTM_EIR_SERVICE_ARRAY_SIZE] = {};
  for (const std::string& w : a) {
    unsigned long u = 0;
    if (!parse_uint(w, &u) || u > 0xFFFF) return fail(reply, "bad uuid " + w);
    BTM_AddEirService(mask, UINT16(u));
  }
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + HCI_CMD_PREAMBLE_SIZE + 1 + HCI_EXT_INQ_RESPONSE_LEN));
  if (p == nullptr) return fail(reply, "no buffer");
  p->offset = 0;  // the command is built from the start of the data
  UINT8* eir = bt_hdr_data(p) + HCI_CMD_PREAMBLE_SIZE + 1;
  std::memset(eir, 0, HCI_EXT_INQ_RESPONSE_LEN);
  UINT8* q = eir + 2;
  UINT8 num = 0;
  UINT8 type = BTM_GetEirSupportedServices(mask, &q, (HCI_EXT_INQ_RESPONSE_LEN - 2) / 2, &num);
  if (num > 0) {
    eir[0] = UINT8(1 + 2 * num);
    eir[1] = type;
  }
  return status_reply(BTM_WriteEIR(p), reply);
}

bool cmd_cancel_inquiry(const Args& a, std::string* reply) {
  if (!no_more(a, 0, reply)) return false;
  return status_reply(BTM_CancelInquiry(), reply);
}

bool cmd_name(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!addr_arg(a, 0, bda, reply) || !no_more(a, 1, reply)) return false;
  return status_reply(BTM_ReadRemoteDeviceName(bda, on_name), reply);
}

// Pages the peer the way L2CAP does for a link of its own.
bool cmd_create_acl(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!addr_arg(a, 0, bda, reply) || !no_more(a, 1, reply)) return false;
  if (BTM_IsAclConnectionUp(bda) || l2cu_find_lcb_by_bd_addr(bda)) return fail(reply, "link exists");
  tL2C_LCB* p_lcb = l2cu_allocate_lcb(bda, FALSE);
  if (p_lcb == nullptr) return fail(reply, "no link block");
  if (!l2cu_create_conn(p_lcb)) {
    l2cu_release_lcb(p_lcb);
    return fail(reply, "page not started");
  }
  return true;
}

bool cmd_disconnect(const Args& a, std::string* reply) {
  BD_ADDR bda;
  unsigned long reason = 0;
  if (!addr_arg(a, 0, bda, reply) || !num_arg(a, 1, 0, 0xFF, &reason, reply) || !no_more(a, 2, reply))
    return false;
  if (!BTM_IsAclConnectionUp(bda)) return fail(reply, "no link");
  if (a.size() < 2) return status_reply(btm_remove_acl(bda), reply);
  if (!btsnd_hcic_disconnect(BTM_GetHCIConnHandle(bda), UINT8(reason))) return fail(reply, "no buffer");
  return true;
}

bool cmd_role(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!addr_arg(a, 0, bda, reply) || !no_more(a, 1, reply)) return false;
  UINT8 role = BTM_ROLE_UNDEFINED;
  tBTM_STATUS st = BTM_GetRole(bda, &role);
  if (st != BTM_SUCCESS) return fail(reply, "status " + hex(st));
  *reply = role_text(role);
  return true;
}

bool cmd_switch_role(const Args& a, std::string* reply) {
  BD_ADDR bda;
  unsigned long role = 0;
  if (!addr_arg(a, 0, bda, reply) || !mode_arg(a, 1, {"master", "slave"}, 1, &role, reply) || !no_more(a, 2, reply))
    return false;
  return status_reply(BTM_SwitchRole(bda, UINT8(role), on_switch_role), reply);
}

bool power_mode(UINT8 pm_id, const Args& a, std::string* reply) {
  BD_ADDR bda;
  unsigned long mode = 0, max = 0, min = 0, attempt = 0, timeout = 0;
  if (!addr_arg(a, 0, bda, reply) || !mode_arg(a, 1, {"active", "hold", "sniff", "park"}, 0xFF, &mode, reply) ||
      !num_arg(a, 2, 0x0320, 0xFFFF, &max, reply) || !num_arg(a, 3, 0x0190, 0xFFFF, &min, reply) ||
      !num_arg(a, 4, 4, 0xFFFF, &attempt, reply) || !num_arg(a, 5, 1, 0xFFFF, &timeout, reply) ||
      !no_more(a, 6, reply))
    return false;
  tBTM_PM_PWR_MD md{UINT16(max), UINT16(min), UINT16(attempt), UINT16(timeout), UINT8(mode)};
  return pm_status_reply(BTM_SetPowerMode(pm_id, bda, &md), reply);
}
bool cmd_set_power_mode(const Args& a, std::string* reply) { return power_mode(g_pm_id, a, reply); }
// The second client: it sets modes and is not told of them (the first
// client's reports cover the link).
bool cmd_pm_client(const Args& a, std::string* reply) {
  if (g_pm_id2 == 0xFF && BTM_PmRegister(BTM_PM_REG_SET, &g_pm_id2, nullptr) != BTM_SUCCESS)
    return fail(reply, "no client slot");
  return power_mode(g_pm_id2, a, reply);
}

// What the device manager holds for a link.
bool cmd_link_info(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!addr_arg(a, 0, bda, reply) || !no_more(a, 1, reply)) return false;
  UINT8 mode = 0;
  if (BTM_ReadPowerMode(bda, &mode) != BTM_SUCCESS) return fail(reply, "no link");
  char b[64];
  std::snprintf(b, sizeof b, "pkt=0x%04x mode=%u links=%u", unsigned(BTM_ReadPacketTypes(bda)), unsigned(mode),
                unsigned(BTM_GetNumAclLinks()));
  *reply = b;
  return true;
}

// Whether this side has nothing more to send or answer on the link to a
// peer: no data queued at L2CAP, no information request outstanding, no
// frame unacknowledged or acknowledgement owed on any channel (the AMP
// manager's fixed one included), and the AMP managers' discovery over
// both ways with no request of ours outstanding. "quiet", or "busy "
// and what is still going on.
bool cmd_link_quiet(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!addr_arg(a, 0, bda, reply) || !no_more(a, 1, reply)) return false;
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(bda);
  if (p_lcb == nullptr || p_lcb->link_state != LST_CONNECTED) return fail(reply, "no link");
  auto busy = [&](const std::string& what) {
    *reply = "busy " + what;
    return true;
  };
  if (!GKI_queue_is_empty(&p_lcb->link_xmit_data_q)) return busy("link queue");
  if (p_lcb->w4_info_rsp) return busy("information request");
  auto chan_busy = [](tL2C_CCB* c) {
    tL2C_FCRB& f = c->fcrb;
    return !GKI_queue_is_empty(&c->xmit_hold_q) || !GKI_queue_is_empty(&f.waiting_for_ack_q) ||
           !GKI_queue_is_empty(&f.retrans_q) || !GKI_queue_is_empty(&f.srej_rcv_hold_q) ||
           f.next_seq_expected != f.last_ack_sent || f.ack_timer.in_use || f.wait_ack;
  };
  for (tL2C_CCB* c = p_lcb->ccb_queue.p_first_ccb; c; c = c->p_next_ccb)
    if (chan_busy(c)) return busy("channel " + hex(c->local_cid));
  for (tL2C_CCB* c : p_lcb->p_fixed_ccbs)
    if (c && chan_busy(c)) return busy("fixed channel " + hex(c->local_cid));
  if (l2cb.fixed_reg[L2CAP_A2MP_CID - L2CAP_FIRST_FIXED_CHNL].pL2CA_FixedConn_Cb) {
    const tAMP_RHCB* rh = amp_find_p_rh_by_bd_addr(bda);
    if (rh == nullptr || rh->sign_state != 2 || !rh->discov_rcvd) return busy("AMP discovery");
    bool asked = rh->discov_req.msg_id || rh->change_req.msg_id;
    for (const tAMP_RCCB& rc : rh->rc) asked = asked || (rc.in_use && (rc.info_req.msg_id || rc.assoc_req.msg_id));
    if (asked) return busy("AMP request");
  }
  *reply = "quiet";
  return true;
}

// A device record with a stored combination key (32 hex digits), as a
// bonded device is restored.
bool cmd_add_device(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!addr_arg(a, 0, bda, reply)) return false;
  if (a.size() != 2 || a[1].size() != 2 * LINK_KEY_LEN) return fail(reply, "want <bd_addr> <link key, 32 hex digits>");
  LINK_KEY key;
  for (size_t i = 0; i < LINK_KEY_LEN; ++i) {
    unsigned long v = 0;
    if (!parse_uint("0x" + a[1].substr(2 * i, 2), &v)) return fail(reply, "bad link key");
    key[i] = UINT8(v);
  }
  if (!BTM_SecAddDevice(bda, nullptr, nullptr, nullptr, nullptr, key, BTM_LKEY_TYPE_COMBINATION, BTM_IO_CAP_NONE))
    return fail(reply, "no device record");
  return true;
}


bool cmd_sco_create(const Args& a, std::string* reply) {
  BD_ADDR bda;
  unsigned long pkt = 0;
  if (!addr_arg(a, 0, bda, reply) || !num_arg(a, 1, BTM_ReadDeviceScoPacketTypes(), 0xFFFF, &pkt, reply) ||
      !no_more(a, 2, reply))
    return false;
  UINT16 inx = BTM_INVALID_SCO_INDEX;
  tBTM_STATUS st = BTM_CreateSco(bda, TRUE, UINT16(pkt), &inx, on_sco_up, on_sco_down);
  if (st != BTM_CMD_STARTED && st != BTM_SUCCESS) return fail(reply, "status " + hex(st));
  *reply = std::to_string(inx);
  return true;
}

// The device manager matches a peer's SCO request only to a listener
// that names the peer.
bool cmd_sco_listen(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!addr_arg(a, 0, bda, reply) || !no_more(a, 1, reply)) return false;
  UINT16 inx = BTM_INVALID_SCO_INDEX;
  tBTM_STATUS st = BTM_CreateSco(bda, FALSE, BTM_ReadDeviceScoPacketTypes(), &inx, on_sco_up, on_sco_down);
  if (st != BTM_CMD_STARTED && st != BTM_SUCCESS) return fail(reply, "status " + hex(st));
  BTM_RegForEScoEvts(inx, on_esco);
  *reply = std::to_string(inx);
  return true;
}

// Answers the last "sco_conn_req".
bool sco_answer(UINT8 hci_status, std::string* reply) {
  if (g_sco_req_inx == BTM_INVALID_SCO_INDEX) return fail(reply, "no request");
  UINT16 inx = g_sco_req_inx;
  g_sco_req_inx = BTM_INVALID_SCO_INDEX;
  BTM_EScoConnRsp(inx, hci_status, nullptr);
  *reply = std::to_string(inx);
  return true;
}
bool cmd_sco_accept(const Args& a, std::string* reply) { return no_more(a, 0, reply) && sco_answer(0, reply); }
bool cmd_sco_reject(const Args& a, std::string* reply) {
  unsigned long reason = 0;
  if (a.empty() || !num_arg(a, 0, 0, 0xFF, &reason, reply) || !no_more(a, 1, reply) || reason == 0)
    return fail(reply, "want a reason 0x01..0xff");
  return sco_answer(UINT8(reason), reply);
}

// The link type and packet types an SCO entry got.
bool cmd_sco_info(const Args& a, std::string* reply) {
  unsigned long inx = 0;
  if (a.size() != 1 || !num_arg(a, 0, 0, 0xFFFF, &inx, reply)) return fail(reply, "want <sco_inx>");
  tBTM_ESCO_DATA d{};
  if (BTM_ReadEScoLinkParms(UINT16(inx), &d) != BTM_SUCCESS) return fail(reply, "no such link");
  char b[48];
  std::snprintf(b, sizeof b, "type=%u pkt=0x%04x", unsigned(d.link_type), unsigned(BTM_ReadScoPacketTypes(UINT16(inx))));
  *reply = b;
  return true;
}

bool cmd_sco_remove(const Args& a, std::string* reply) {
  unsigned long inx = 0;
  if (a.size() != 1 || !num_arg(a, 0, 0, 0xFFFF, &inx, reply)) return fail(reply, "want <sco_inx>");
  return status_reply(BTM_RemoveSco(UINT16(inx)), reply);
}

const Registrar kDm(
    {
        {"addr", "", cmd_addr},
        {"local_name", "", cmd_local_name},
        {"set_class", "<class hex, 6 digits>", cmd_set_class},
        {"set_discoverable", "non|limited|general [window] [interval]", cmd_set_discoverable},
        {"set_connectable", "non|connectable [window] [interval]", cmd_set_connectable},
        {"inquiry", "[duration] [max_resps]", cmd_inquiry},
        {"cancel_inquiry", "", cmd_cancel_inquiry},
        {"periodic_inquiry", "<max_delay> <min_delay> [duration] [max_resps]", cmd_periodic_inquiry},
        {"cancel_periodic", "", cmd_cancel_periodic},
        {"set_eir", "[uuid16 ...]", cmd_set_eir},
        {"name", "<bd_addr>", cmd_name},
        {"create_acl", "<bd_addr>", cmd_create_acl},
        {"disconnect", "<bd_addr> [reason]", cmd_disconnect},
        {"role", "<bd_addr>", cmd_role},
        {"switch_role", "<bd_addr> master|slave", cmd_switch_role},
        {"set_power_mode", "<bd_addr> active|hold|sniff|park [max] [min] [attempt] [timeout]", cmd_set_power_mode},
        {"pm_client", "<bd_addr> active|hold|sniff|park [max] [min] [attempt] [timeout]", cmd_pm_client},
        {"link_info", "<bd_addr>", cmd_link_info},
        {"link_quiet", "<bd_addr>", cmd_link_quiet},
        {"add_device", "<bd_addr> <link key hex>", cmd_add_device},
        {"sco_create", "<bd_addr> [pkt_types]", cmd_sco_create},
        {"sco_listen", "<bd_addr>", cmd_sco_listen},
        {"sco_accept", "", cmd_sco_accept},
        {"sco_reject", "<reason>", cmd_sco_reject},
        {"sco_info", "<sco_inx>", cmd_sco_info},
        {"sco_remove", "<sco_inx>", cmd_sco_remove},
    },
    start);

}  // namespace
}  // namespace kvl_peer

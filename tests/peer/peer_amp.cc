// AMP commands of kvl_stack_peer: the A2MP Get Info and Get AMP Assoc
// requests to a peer's first AMP controller, a physical link created to it
// once its assoc is known, the link's state and its disconnection; and
// channels of the AMP manager's interface in enhanced retransmission mode
// with criteria of the caller's choice. Incoming channels are accepted and
// configuration requests answered with success. It reports:
//   EVT amp_connect_ind <lcid>
//   EVT amp_connect_cfm <lcid> <result>
//   EVT amp_config_cfm <lcid> <result>
//   EVT amp_data <lcid> <sdu_len> <bytes so far>
//   EVT amp_disc_ind <lcid>
// amp_rx reports what a channel received; amp_criteria and amp_move move
// channels; amp_ctrlr removes and adds the local AMP controller; amp_rc
// tells what is known of a host's controller, amp_as what its automatic
// switch has counted on it.
#include <cstring>
#include <string>

#include "peer_commands.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sig_pdu.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/l2cap/l2c_int.h"

namespace kvl_peer {
namespace {

tAMP_RHCB* host_arg(const Args& a, std::string* reply) {
  BD_ADDR bd;
  if (a.empty() || !parse_bd_addr(a[0], bd)) {
    arg_fail(reply, "bd_addr");
    return nullptr;
  }
  tAMP_RHCB* rh = amp_find_p_rh_by_bd_addr(bd);
  if (!rh || rh->num_rc == 0) arg_fail(reply, "no AMP controller known at that host");
  return rh && rh->num_rc ? rh : nullptr;
}

// amp_get <bd_addr> info|assoc
bool cmd_get(const Args& a, std::string* reply) {
  tAMP_RHCB* rh = host_arg(a, reply);
  if (!rh) return false;
  if (a.size() < 2 || (a[1] != "info" && a[1] != "assoc")) return arg_fail(reply, "info or assoc");
  if (!amp_prep_get_request(rh, &rh->rc[0], a[1] == "info" ? AMP_GET_INFO_REQ : AMP_GET_AMP_ASSOC_REQ))
    return arg_fail(reply, "not sent");
  return true;
}

// amp_rc <bd_addr>: what this stack knows of the host's first controller,
// "<state> <assoc bytes> <AMP status>" (state 2: its information
// received, 4: its assoc; status 0: powered down), or "none" before the
// discovery has found one.
bool cmd_rc(const Args& a, std::string* reply) {
  BD_ADDR bd;
  if (a.empty() || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "bd_addr");
  const tAMP_RHCB* rh = amp_find_p_rh_by_bd_addr(bd);
  *reply = rh && rh->num_rc ? std::to_string(rh->rc[0].state) + " " + std::to_string(rh->rc[0].assoc_buf.size()) +
                                  " " + std::to_string(rh->rc[0].status)
                            : "none";
  return true;
}

// amp_as <bd_addr>: the automatic switch's AMP count of the host's first
// controller, "<counting> <seconds counted> <paused>", or "none".
bool cmd_as(const Args& a, std::string* reply) {
  BD_ADDR bd;
  if (a.empty() || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "bd_addr");
  const tAMP_RHCB* rh = amp_find_p_rh_by_bd_addr(bd);
  *reply = rh && rh->num_rc ? std::to_string(rh->rc[0].as_run) + " " + std::to_string(rh->rc[0].as_secs) + " " +
                                  std::to_string(rh->rc[0].as_timer.msg_id)
                            : "none";
  return true;
}

// amp_pl_create <bd_addr>: the link to the host's first controller.
bool cmd_create(const Args& a, std::string* reply) {
  tAMP_RHCB* rh = host_arg(a, reply);
  if (!rh) return false;
  if (rh->rc[0].assoc_buf.empty()) return arg_fail(reply, "no assoc of that controller");
  tAMP_PLCB* p = amp_allocate_plcb();
  if (!p) return arg_fail(reply, "a link exists");
  tAMP_PL_DESCR d{0, rh->rc[0].rc_id, UINT16(rh - amp_cb.rh.data())};
  amp_pl_sm_exec(p, AMP_PL_UL_CREATE_REQ, &d);
  if (p->key_type == 255) {
    amp_deallocate_plcb(p, TRUE);
    return arg_fail(reply, "no key");
  }
  return true;
}

// amp_pl_state: "none", or the state and the handle.
bool cmd_state(const Args&, std::string* reply) {
  const tAMP_PLCB& p = amp_lc.pl;
  *reply = p.in_use ? std::string(amp_pl_state_name(p.state)) + amp_pl_subst_name(p.subst) + " " +
                          std::to_string(p.handle)
                    : "none";
  return true;
}

bool cmd_disc(const Args&, std::string* reply) {
  if (!amp_lc.pl.in_use) return arg_fail(reply, "no link");
  amp_pl_sm_exec(&amp_lc.pl, AMP_PL_UL_DISCON_REQ, nullptr);
  return true;
}

// ---- channels -----------------------------------------------------------

const tL2CAP_ERTM_PARAMS kErtm = {L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM, GKI_POOL_ID_4, 0xFF, 0xFF, 0xFF};
UINT32 g_rx_bytes[AMP_MAX_LLCB];
// Each SDU is filled with its running number (low byte) on the channel:
// the receiver counts SDUs and those out of order.
UINT32 g_tx_sdus[AMP_MAX_LLCB];
UINT32 g_rx_sdus[AMP_MAX_LLCB];
UINT32 g_rx_bad[AMP_MAX_LLCB];

void on_connect_ind(const BD_ADDR bd, UINT16 lcid, UINT16, UINT8 id) {
  emit("amp_connect_ind " + std::to_string(lcid));
  AMP_ConnectRsp(bd, id, lcid, L2CAP_CONN_OK, 0, &kErtm, nullptr);
}
void on_connect_cfm(UINT16 lcid, UINT16 result) {
  emit("amp_connect_cfm " + std::to_string(lcid) + " " + std::to_string(result));
}
void on_config_ind(UINT16 lcid, tL2CAP_CHNL_CFG*) {
  tL2CAP_CHNL_CFG rsp{};
  AMP_ConfigRsp(lcid, &rsp);
}
void on_config_cfm(UINT16 lcid, tL2CAP_CHNL_CFG* c) {
  emit("amp_config_cfm " + std::to_string(lcid) + " " + std::to_string(c->result));
}
void on_disc_ind(UINT16 lcid, BOOLEAN ack) {
  emit("amp_disc_ind " + std::to_string(lcid));
  if (ack) AMP_DisconnectRsp(lcid);
}
void on_disc_cfm(UINT16, UINT16) {}
void on_data(UINT16 lcid, BT_HDR* p) {
  const UINT16 i = UINT16(lcid - AMP_FIRST_CID);
  if (i < AMP_MAX_LLCB) {
    g_rx_bytes[i] += p->len;
    const UINT8* d = reinterpret_cast<UINT8*>(p + 1) + p->offset;
    const UINT8 want = UINT8(g_rx_sdus[i]++);
    for (UINT16 k = 0; k < p->len; ++k)
      if (d[k] != want) {
        ++g_rx_bad[i];
        break;
      }
  }
  emit("amp_data " + std::to_string(lcid) + " " + std::to_string(p->len) + " " +
       std::to_string(i < AMP_MAX_LLCB ? g_rx_bytes[i] : 0));
  GKI_freebuf(p);
}

// amp_register <psm> <criteria>
bool cmd_register(const Args& a, std::string* reply) {
  unsigned long psm = 0, crit = 0;
  if (!arg_num(a, 0, 0xFFFF, &psm, reply) || !arg_num(a, 1, 0xFFFFFFFFul, &crit, reply)) return false;
  tAMP_APPL_INFO u{};
  u.Connect_Ind_Cb = on_connect_ind;
  u.Connect_Cfm_Cb = on_connect_cfm;
  u.Config_Ind_Cb = on_config_ind;
  u.Config_Cfm_Cb = on_config_cfm;
  u.Disconnect_Ind_Cb = on_disc_ind;
  u.Disconnect_Cfm_Cb = on_disc_cfm;
  u.Data_Ind_Cb = on_data;
  if (AMP_Register(UINT16(psm), &u, tAMP_CRITERIA(crit)) == 0) return arg_fail(reply, "refused");
  BTM_SetSecurityLevel(FALSE, "peer", 61, 0, UINT16(psm), 0, 0);
  BTM_SetSecurityLevel(TRUE, "peer", 61, 0, UINT16(psm), 0, 0);
  return true;
}

// amp_connect <bd_addr> <psm>: the CID.
bool cmd_connect(const Args& a, std::string* reply) {
  BD_ADDR bd;
  unsigned long psm = 0;
  if (a.empty() || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "bd_addr");
  if (!arg_num(a, 1, 0xFFFF, &psm, reply)) return false;
  const UINT16 cid = AMP_ConnectReq(UINT16(psm), bd, &kErtm, nullptr);
  if (cid == 0) return arg_fail(reply, "refused");
  *reply = std::to_string(cid);
  return true;
}

tAMP_LLCB* chan(const Args& a, std::string* reply) {
  unsigned long cid = 0;
  if (!arg_num(a, 0, 0xFFFF, &cid, reply)) return nullptr;
  tAMP_LLCB* p = cid >= AMP_FIRST_CID && cid < AMP_FIRST_CID + AMP_MAX_LLCB ? &amp_cb.llcb[cid - AMP_FIRST_CID] : nullptr;
  if (!p || !p->in_use) arg_fail(reply, "no channel");
  return p && p->in_use ? p : nullptr;
}

// amp_config <lcid>: enhanced retransmission, the best-effort flow spec.
bool cmd_config(const Args& a, std::string* reply) {
  tAMP_LLCB* p = chan(a, reply);
  if (!p) return false;
  tL2CAP_CHNL_CFG c{};
  c.fcr_present = TRUE;
  c.fcr = {L2CAP_FCR_ERTM_MODE, 32, 20, 0, 0, 0, 1000};
  if (!AMP_ConfigReq(p->cid, &c)) return arg_fail(reply, "refused");
  return true;
}

// amp_chan <lcid>: state, sub-state, controller id and logical-link handle.
bool cmd_chan(const Args& a, std::string* reply) {
  tAMP_LLCB* p = chan(a, reply);
  if (!p) return false;
  *reply = std::to_string(p->state) + " " + std::to_string(p->subst) + " " + std::to_string(p->ctrl_id) + " " +
           std::to_string(p->ll_handle);
  return true;
}

// amp_send <lcid> <bytes> <count>: count SDUs of that size. When the
// next cannot go (no buffer, or L2CAP refuses it or is congested) the
// reply says how many went: "no buffer after K", "refused after K",
// "congested after K".
bool cmd_send(const Args& a, std::string* reply) {
  tAMP_LLCB* p = chan(a, reply);
  unsigned long n = 0, count = 0;
  if (!p || !arg_num(a, 1, 1000, &n, reply) || !arg_num(a, 2, 1000, &count, reply)) return false;
  UINT32& next = g_tx_sdus[p->cid - AMP_FIRST_CID];
  for (unsigned long k = 0; k < count; ++k) {
    BT_HDR* b = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_4));
    if (!b) return arg_fail(reply, "no buffer after " + std::to_string(k));
    b->offset = L2CAP_MIN_OFFSET;
    b->len = UINT16(n);
    std::memset(reinterpret_cast<UINT8*>(b + 1) + b->offset, int(UINT8(next)), n);
    const UINT8 r = AMP_DataWrite(p->cid, b);
    if (r == L2CAP_DW_FAILED) return arg_fail(reply, "refused after " + std::to_string(k));
    ++next;
    if (r == L2CAP_DW_CONGESTED && k + 1 < count) return arg_fail(reply, "congested after " + std::to_string(k + 1));
  }
  return true;
}

// amp_rx <lcid>: bytes and SDUs received, and SDUs out of order.
bool cmd_rx(const Args& a, std::string* reply) {
  tAMP_LLCB* p = chan(a, reply);
  if (!p) return false;
  const UINT16 i = UINT16(p->cid - AMP_FIRST_CID);
  *reply = std::to_string(g_rx_bytes[i]) + " " + std::to_string(g_rx_sdus[i]) + " " + std::to_string(g_rx_bad[i]);
  return true;
}

// The address, criteria and service of amp_criteria and amp_next_criteria
// (the default service when none is given; OBEX's is 0x0008).
bool criteria_args(const Args& a, BD_ADDR bd, tAMP_CRITERIA* crit, tSDP_UUID_VALUE* uuid, std::string* reply) {
  unsigned long c = 0, uuid16 = 0;
  if (a.empty() || !parse_bd_addr(a[0], bd)) return arg_fail(reply, "bd_addr");
  if (!arg_num(a, 1, 0xFFFFFFFFul, &c, reply)) return false;
  if (a.size() > 2 && !arg_num(a, 2, 0xFFFFul, &uuid16, reply)) return false;
  *crit = tAMP_CRITERIA(c);
  *uuid = a.size() > 2 ? tSDP_UUID_VALUE{} : amp_default_uuid();
  if (a.size() > 2) {
    uuid->len = 2;
    uuid->uu.uuid16 = UINT16(uuid16);
  }
  return true;
}

// amp_criteria <bd_addr> <criteria> [uuid16]: the channels to that device
// under the service take the criteria (and move where they allow).
bool cmd_criteria(const Args& a, std::string* reply) {
  BD_ADDR bd;
  tAMP_CRITERIA crit;
  tSDP_UUID_VALUE uuid;
  if (!criteria_args(a, bd, &crit, &uuid, reply)) return false;
  return AMP_ChangeConnCriteria(bd, &uuid, crit) ? true : arg_fail(reply, "no channel");
}

// amp_next_criteria <bd_addr> <criteria> [uuid16]: the next channel to that
// device under the service, opened from either side, starts with the
// criteria (0 keeps it on BR/EDR for a test that reads the BR/EDR capture).
bool cmd_next_criteria(const Args& a, std::string* reply) {
  BD_ADDR bd;
  tAMP_CRITERIA crit;
  tSDP_UUID_VALUE uuid;
  if (!criteria_args(a, bd, &crit, &uuid, reply)) return false;
  return AMP_SetNextConnCriteria(bd, &uuid, crit) ? true : arg_fail(reply, "no free entry");
}

// amp_auto_switch on|off [threshold [threshold_amp]]: whether the
// automatic switch moves channels, the bytes a host's BR/EDR channels must
// carry in the switch's window before they move (default 0: any traffic),
// and the bytes below which a remote controller's window sends them back
// (default: unchanged).
bool cmd_auto_switch(const Args& a, std::string* reply) {
  if (a.empty() || (a[0] != "on" && a[0] != "off")) return arg_fail(reply, "on or off");
  unsigned long threshold = 0, on_amp = amp_cb.threshold_on_amp;
  if (a.size() > 1 && !arg_num(a, 1, 0xFFFFFFFFul, &threshold, reply)) return false;
  if (a.size() > 2 && !arg_num(a, 2, 0xFFFFFFFFul, &on_amp, reply)) return false;
  amp_auto_switch_moves = a[0] == "on";
  AMP_SetAsThreshold(UINT32(threshold), UINT32(on_amp));
  return true;
}

// amp_move <lcid> [criteria]: the application moves its channel to the
// other controller (the criteria kept when none is given); the result of
// AMP_MoveReq (0 failed, 1 started or moving, 2 already there).
bool cmd_move(const Args& a, std::string* reply) {
  unsigned long cid = 0, crit = AMP_KEEP_CRITERIA;
  if (!arg_num(a, 0, 0xFFFF, &cid, reply)) return false;
  if (a.size() > 1 && !arg_num(a, 1, 0xFFFFFFFFul, &crit, reply)) return false;
  *reply = std::to_string(AMP_MoveReq(UINT16(cid), tAMP_CRITERIA(crit)));
  return true;
}

// amp_ctrlr add|remove: the local AMP controller enabled or disabled
// through the AMP manager.
bool cmd_ctrlr(const Args& a, std::string* reply) {
  if (a.empty() || (a[0] != "add" && a[0] != "remove")) return arg_fail(reply, "add or remove");
  const BOOLEAN ok = a[0] == "add" ? AMP_AddAMPCtrlr(0) : AMP_RemoveAMPCtrlr(0);
  return ok ? true : arg_fail(reply, "refused");
}

bool cmd_chan_disc(const Args& a, std::string* reply) {
  tAMP_LLCB* p = chan(a, reply);
  if (!p) return false;
  return AMP_DisconnectReq(p->cid) ? true : arg_fail(reply, "refused");
}

const Registrar kAmp({{"amp_get", "<bd_addr> info|assoc", cmd_get},
                      {"amp_rc", "<bd_addr>", cmd_rc},
                      {"amp_as", "<bd_addr>", cmd_as},
                      {"amp_pl_create", "<bd_addr>", cmd_create},
                      {"amp_pl_state", "", cmd_state},
                      {"amp_pl_disc", "", cmd_disc},
                      {"amp_register", "<psm> <criteria>", cmd_register},
                      {"amp_connect", "<bd_addr> <psm>", cmd_connect},
                      {"amp_config", "<lcid>", cmd_config},
                      {"amp_chan", "<lcid>", cmd_chan},
                      {"amp_send", "<lcid> <bytes> <count>", cmd_send},
                      {"amp_disconnect", "<lcid>", cmd_chan_disc},
                      {"amp_rx", "<lcid>", cmd_rx},
                      {"amp_criteria", "<bd_addr> <criteria> [uuid16]", cmd_criteria},
                      {"amp_next_criteria", "<bd_addr> <criteria> [uuid16]", cmd_next_criteria},
                      {"amp_auto_switch", "on|off [threshold [threshold_amp]]", cmd_auto_switch},
                      {"amp_move", "<lcid> [criteria]", cmd_move},
                      {"amp_ctrlr", "add|remove", cmd_ctrlr}});

}  // namespace
}  // namespace kvl_peer

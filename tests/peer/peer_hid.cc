// HID commands of kvl_stack_peer: the HID host (registration, devices,
// opening, writing, the HID record) and, on the other daemon, a scripted
// HID device on raw L2CAP channels (PSMs 0x11 and 0x13, its HID record,
// frames sent and received byte for byte). It reports:
//   EVT hid <handle> <event> <data, 0x hex> <payload hex, or ->
//   EVT hid_sdp <result, 0x hex> <attr_mask, 0x hex> <descriptor length> <descriptor hex>
//   EVT hid_dev_conn <psm> <lcid> <result>     a channel configured both ways (0), or refused
//   EVT hid_dev_rx <psm> <frame hex>
//   EVT hid_dev_disc <psm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/hid/hidh_api.h"
#include "stack/l2cap/l2c_api.h"
#include "stack/sdp/sdp_api.h"

namespace kvl_peer {
namespace {

std::string hx(unsigned v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}

// ---- the host ----

void on_hid(UINT8 h, UINT8 event, UINT32 data, BT_HDR* p) {
  std::string payload = "-";
  if (p) {
    if (p->len) payload = hex_text(bt_hdr_data(p), p->len);
    GKI_freebuf(p);
  }
  emit("hid " + std::to_string(h) + " " + std::to_string(event) + " " + hx(data) + " " + payload);
}

alignas(8) UINT8 g_db[4000];

void on_sdp(UINT16 result, UINT16 mask, tHID_HOST_SDP_INFO* info) {
  std::string d = "-";
  UINT16 n = 0;
  if (info && info->dscp_info.dl_len) {
    n = info->dscp_info.dl_len;
    d = hex_text(info->dscp_info.dsc_list, n);
  }
  emit("hid_sdp " + hx(result) + " " + hx(mask) + " " + std::to_string(n) + " " + d);
}

bool cmd_host(const Args&, std::string* reply) {
  UINT8 r = HID_HostRegister(on_hid);
  if (r != HID_SUCCESS) return arg_fail(reply, "result " + std::to_string(r));
  r = HID_HostSetSecurityLevel("HID", 0);
  return r == HID_SUCCESS ? true : arg_fail(reply, "security " + std::to_string(r));
}

bool cmd_add(const Args& a, std::string* reply) {
  UINT8 addr[6];
  unsigned long mask = 0;
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, 0xFFFF, &mask, reply)) return false;
  UINT8 h = 0;
  UINT8 r = HID_HostAddDev(addr, UINT16(mask), &h);
  if (r != HID_SUCCESS) return arg_fail(reply, "result " + std::to_string(r));
  *reply = std::to_string(h);
  return true;
}

bool handle_call(const Args& a, std::string* reply, UINT8 (*fn)(UINT8)) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply)) return false;
  UINT8 r = fn(UINT8(h));
  return r == HID_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r));
}
bool cmd_open(const Args& a, std::string* reply) { return handle_call(a, reply, HID_HostOpenDev); }
bool cmd_close(const Args& a, std::string* reply) { return handle_call(a, reply, HID_HostCloseDev); }

// hid_write <handle> <type> <param> <data> <rpt_id> [payload length]: the
// payload's byte i is i mod 256.
bool cmd_write(const Args& a, std::string* reply) {
  unsigned long h, type, param, data, rpt, len = 0;
  if (!arg_num(a, 0, 0xFF, &h, reply) || !arg_num(a, 1, 15, &type, reply) || !arg_num(a, 2, 15, &param, reply) ||
      !arg_num(a, 3, 0xFFFF, &data, reply) || !arg_num(a, 4, 0xFF, &rpt, reply))
    return false;
  BT_HDR* p = nullptr;
  if (a.size() > 5) {
    if (!arg_num(a, 5, 4000, &len, reply)) return false;
    p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 16 + len)));
    if (p == nullptr) return arg_fail(reply, "no buffer");
    p->event = p->layer_specific = 0;
    p->offset = 16;
    p->len = UINT16(len);
    for (unsigned long i = 0; i < len; ++i) bt_hdr_data(p)[i] = UINT8(i);
  }
  UINT8 r = HID_HostWriteDev(UINT8(h), UINT8(type), UINT8(param), UINT16(data), UINT8(rpt), p);
  return r == HID_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r));
}

bool cmd_sdp(const Args& a, std::string* reply) {
  UINT8 addr[6];
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  auto* db = reinterpret_cast<tSDP_DISC_DATABASE*>(g_db);
  UINT8 r = HID_HostGetSDPRecord(addr, db, sizeof g_db, on_sdp);
  return r == HID_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r));
}

// ---- the scripted device ----

struct DevChan {
  UINT16 psm = 0;
  bool cfg_in = false, cfg_out = false;
  bool ours = false;  // opened by the device (hid_dev_connect)
};
std::map<UINT16, DevChan> g_dev;
UINT16 g_dev_mtu = 48;
BD_ADDR g_dev_host{};

UINT16 dev_cid(UINT16 psm) {
  for (auto& [cid, c] : g_dev)
    if (c.psm == psm) return cid;
  return 0;
}

void dev_config(UINT16 lcid) {
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = g_dev_mtu;
  L2CA_ConfigReq(lcid, &cfg);
}

void dev_maybe_open(UINT16 lcid) {
  DevChan& c = g_dev[lcid];
  if (!c.cfg_in || !c.cfg_out) return;
  emit("hid_dev_conn " + hx(c.psm) + " " + std::to_string(lcid) + " 0");
  // The device that opened the control channel opens the interrupt one
  // after it; on the host's control channel the host opens both.
  if (c.psm == HID_PSM_CONTROL && c.ours) {
    UINT16 i = L2CA_ConnectReq(HID_PSM_INTERRUPT, g_dev_host);
    if (i) g_dev[i].psm = HID_PSM_INTERRUPT;
  }
}

void dev_connect_ind(const BD_ADDR, UINT16 lcid, UINT16 psm, UINT8 id) {
  L2CA_ConnectRsp(g_dev_host, id, lcid, L2CAP_CONN_OK, 0);
  g_dev[lcid] = DevChan{psm};
  dev_config(lcid);
}
void dev_connect_cfm(UINT16 lcid, UINT16 result) {
  auto it = g_dev.find(lcid);
  if (it == g_dev.end()) return;
  if (result == L2CAP_CONN_OK) {
    dev_config(lcid);
    return;
  }
  if (result == L2CAP_CONN_PENDING) return;
  emit("hid_dev_conn " + hx(it->second.psm) + " " + std::to_string(lcid) + " " + std::to_string(result));
  g_dev.erase(it);
}
void dev_config_ind(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  p_cfg->result = L2CAP_CFG_OK;
  p_cfg->mtu_present = FALSE;
  p_cfg->flush_to_present = FALSE;
  L2CA_ConfigRsp(lcid, p_cfg);
  g_dev[lcid].cfg_in = true;
  dev_maybe_open(lcid);
}
void dev_config_cfm(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  if (p_cfg->result != L2CAP_CFG_OK) return;
  g_dev[lcid].cfg_out = true;
  dev_maybe_open(lcid);
}
void dev_gone(UINT16 lcid) {
  auto it = g_dev.find(lcid);
  if (it == g_dev.end()) return;
  emit("hid_dev_disc " + hx(it->second.psm));
  g_dev.erase(it);
}
void dev_disc_ind(UINT16 lcid, BOOLEAN ack) {
  if (ack) L2CA_DisconnectRsp(lcid);
  dev_gone(lcid);
}
void dev_disc_cfm(UINT16 lcid, UINT16) { dev_gone(lcid); }
void dev_data(UINT16 lcid, BT_HDR* p) {
  auto it = g_dev.find(lcid);
  if (it != g_dev.end()) emit("hid_dev_rx " + hx(it->second.psm) + " " + hex_text(bt_hdr_data(p), p->len));
  GKI_freebuf(p);
}
void dev_cong(UINT16, BOOLEAN) {}

const tL2CAP_APPL_INFO kDevCbacks = {dev_connect_ind, dev_connect_cfm, nullptr,  dev_config_ind,
                                     dev_config_cfm,  dev_disc_ind,    dev_disc_cfm, nullptr,
                                     dev_data,        dev_cong,        nullptr};

// A keyboard's HID record: classes, protocols, profile, name, the HID
// attributes and the report descriptor list.
const UINT8 kDescriptor[] = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0,
                             0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
                             0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
                             0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};

bool add_record() {
  UINT32 r = SDP_CreateRecord();
  if (r == 0) return false;
  const UINT16 cls = 0x1124;
  tSDP_PROTO_ELEMENT p[2] = {{UUID_PROTOCOL_L2CAP, 1, {HID_PSM_CONTROL, 0}}, {0x0011, 0, {0, 0}}};
  const char name[] = "Peer Keyboard";
  const UINT8 ver[2] = {0x01, 0x00}, one = 1, sub = 0x40, country = 0x21, sto[2] = {0x1F, 0x40};
  UINT8 list[6 + sizeof kDescriptor] = {0x35, UINT8(4 + sizeof kDescriptor), 0x08, 0x22, 0x25, UINT8(sizeof kDescriptor)};
  std::memcpy(list + 6, kDescriptor, sizeof kDescriptor);
  return SDP_AddServiceClassIdList(r, 1, &cls) && SDP_AddProtocolList(r, 2, p) &&
         SDP_AddProfileDescriptorList(r, 0x1124, 0x0101) &&
         SDP_AddAttribute(r, 0x0100, TEXT_STR_DESC_TYPE, sizeof name - 1, reinterpret_cast<const UINT8*>(name)) &&
         SDP_AddAttribute(r, 0x0201, UINT_DESC_TYPE, 2, ver) && SDP_AddAttribute(r, 0x0202, UINT_DESC_TYPE, 1, &sub) &&
         SDP_AddAttribute(r, 0x0203, UINT_DESC_TYPE, 1, &country) &&
         SDP_AddAttribute(r, 0x0204, BOOLEAN_DESC_TYPE, 1, &one) &&
         SDP_AddAttribute(r, 0x0205, BOOLEAN_DESC_TYPE, 1, &one) &&
         SDP_AddAttribute(r, 0x0206, DATA_ELE_SEQ_DESC_TYPE, sizeof list, list) &&
         SDP_AddAttribute(r, 0x020C, UINT_DESC_TYPE, 2, sto) && SDP_AddAttribute(r, 0x020D, BOOLEAN_DESC_TYPE, 1, &one);
}

// hid_dev <host bd_addr> [mtu]: the device's channels (no security of its
// own: the host asks for it), its record.
bool cmd_dev(const Args& a, std::string* reply) {
  unsigned long mtu = 48;
  if (a.empty() || !parse_bd_addr(a[0], g_dev_host)) return arg_fail(reply, "bad bd_addr");
  if (a.size() > 1 && !arg_num(a, 1, 640, &mtu, reply)) return false;
  g_dev_mtu = UINT16(mtu < 48 ? 48 : mtu);
  for (UINT16 psm : {HID_PSM_CONTROL, HID_PSM_INTERRUPT}) {
    if (!L2CA_Register(psm, &kDevCbacks)) return arg_fail(reply, "register " + hx(psm));
    for (BOOLEAN orig : {FALSE, TRUE}) BTM_SetSecurityLevel(orig, "HIDDEV", UINT8(70 + (psm >> 1)), 0, psm, 0, 0);
  }
  return add_record() ? true : arg_fail(reply, "record");
}

bool cmd_dev_connect(const Args&, std::string* reply) {
  UINT16 c = L2CA_ConnectReq(HID_PSM_CONTROL, g_dev_host);
  if (c == 0) return arg_fail(reply, "connect");
  g_dev[c].psm = HID_PSM_CONTROL;
  g_dev[c].ours = true;
  return true;
}

bool cmd_dev_send(const Args& a, std::string* reply) {
  unsigned long psm = 0;
  std::vector<UINT8> bytes;
  if (!arg_num(a, 0, 0xFFFF, &psm, reply)) return false;
  if (a.size() < 2 || !parse_hex(a[1], &bytes)) return arg_fail(reply, "bad hex");
  UINT16 cid = dev_cid(UINT16(psm));
  if (cid == 0) return arg_fail(reply, "no channel");
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 16 + bytes.size())));
  if (p == nullptr) return arg_fail(reply, "no buffer");
  p->event = p->layer_specific = 0;
  p->offset = 16;
  p->len = UINT16(bytes.size());
  std::memcpy(bt_hdr_data(p), bytes.data(), bytes.size());
  return L2CA_DataWrite(cid, p) != L2CAP_DW_FAILED ? true : arg_fail(reply, "write refused");
}

const Registrar kHid({{"hid_host", "", cmd_host},
                      {"hid_add", "<bd_addr> <attr_mask>", cmd_add},
                      {"hid_open", "<handle>", cmd_open},
                      {"hid_close", "<handle>", cmd_close},
                      {"hid_write", "<handle> <type> <param> <data> <rpt_id> [payload length]", cmd_write},
                      {"hid_sdp", "<bd_addr>", cmd_sdp},
                      {"hid_dev", "<host bd_addr> [mtu]", cmd_dev},
                      {"hid_dev_connect", "", cmd_dev_connect},
                      {"hid_dev_send", "<psm> <hex>", cmd_dev_send}});

}  // namespace
}  // namespace kvl_peer

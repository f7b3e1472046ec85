// Audio gateway commands of kvl_stack_peer: on the handset the gateway
// module with a recording client; on the other daemon a scripted
// hands-free unit or headset: its SDP record, a raw RFCOMM port that sends
// AT lines and shows what it receives, and its side of the SCO and eSCO
// links. It reports:
//   EVT ag <event> <handle> [<fields>]  the gateway's callback: 2 <service_id> <status>, 4 <peer_feat>,
//                                       7-25 <num> <idx> [<text>]
//   EVT ag_co audio <handle> <state>    the audio-state call-out
//   EVT hf conn <result>                the hands-free port's connection events
//   EVT hf_rx <text>                    what the port received, CR as \r and LF as \n
//   EVT hf_sco conn|disc|req <index>    the unit's synchronous links
#include <cstring>
#include <string>
#include <vector>

#include "bta/ag/bta_ag_api.h"
#include "bta/ag/bta_ag_co.h"
#include "peer_commands.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/rfcomm/port_api.h"
#include "stack/sdp/sdp_api.h"

namespace kvl_peer {
namespace {

// ---- the gateway ----

void on_ag(tBTA_AG_EVT event, tBTA_AG* p) {
  std::string line = "ag " + std::to_string(event);
  switch (event) {
    case BTA_AG_ENABLE_EVT:
      break;
    case BTA_AG_OPEN_EVT:
      line += " " + std::to_string(p->open.hdr.handle) + " " + std::to_string(p->open.service_id) + " " +
              std::to_string(p->open.status);
      break;
    case BTA_AG_CONN_EVT:
      line += " " + std::to_string(p->conn.hdr.handle) + " " + std::to_string(p->conn.peer_feat);
      break;
    case BTA_AG_REGISTER_EVT:
    case BTA_AG_CLOSE_EVT:
    case BTA_AG_AUDIO_OPEN_EVT:
    case BTA_AG_AUDIO_CLOSE_EVT:
      line += " " + std::to_string(p->hdr.handle);
      break;
    default:
      line += " " + std::to_string(p->val.hdr.handle) + " " + std::to_string(p->val.num) + " " +
              std::to_string(p->val.idx);
      if (p->val.str[0]) line += std::string(" ") + p->val.str;
  }
  emit(line);
}

void on_audio(UINT16 h, UINT8, UINT8 state) { emit("ag_co audio " + std::to_string(h) + " " + std::to_string(state)); }
const tBTA_AG_CO_HOOKS kHooks = {nullptr, nullptr, nullptr, nullptr, on_audio};

bool cmd_enable(const Args& a, std::string* reply) {
  unsigned long mode = BTA_AG_PARSE;
  if (!a.empty() && !arg_num(a, 0, 0xFF, &mode, reply)) return false;
  bta_ag_co_set_hooks(&kHooks);
  BTM_SetSecurityLevel(FALSE, "RFCOMM", 80, 0, 0x0003, 0, 0);
  BTM_SetSecurityLevel(TRUE, "RFCOMM", 80, 0, 0x0003, 0, 0);
  BTA_AgEnable(UINT8(mode), on_ag);
  return true;
}

// ag_register <services> <features>
bool cmd_register(const Args& a, std::string* reply) {
  unsigned long services, features;
  if (!arg_num(a, 0, 0xFFFFFFFF, &services, reply) || !arg_num(a, 1, 0xFFFFFFFF, &features, reply)) return false;
  const char* names[2] = {"Headset Gateway", "Handsfree Gateway"};
  BTA_AgRegister(UINT32(services), 0, UINT32(features), names, 1);
  return true;
}

// ag_result <handle> <code> [num] [text]
bool cmd_result(const Args& a, std::string* reply) {
  unsigned long h, code, num = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply) || !arg_num(a, 1, 0xFF, &code, reply)) return false;
  if (a.size() > 2 && !arg_num(a, 2, 0xFFFF, &num, reply)) return false;
  tBTA_AG_RES_DATA d{};
  d.num = UINT16(num);
  d.audio_handle = UINT16(h);
  if (a.size() > 3) std::snprintf(d.str, sizeof d.str, "%s", a[3].c_str());
  BTA_AgResult(UINT16(h), UINT8(code), &d);
  return true;
}

// ag_audio <handle> open|close
bool cmd_audio(const Args& a, std::string* reply) {
  unsigned long h;
  if (!arg_num(a, 0, 2, &h, reply) || a.size() < 2) return arg_fail(reply, "ag_audio <handle> open|close");
  if (a[1] == "open")
    BTA_AgAudioOpen(UINT16(h));
  else
    BTA_AgAudioClose(UINT16(h));
  return true;
}

// ---- the hands-free unit ----

UINT16 g_port = 0;

std::string escaped(const UINT8* p, UINT16 n) {
  std::string s;
  for (UINT16 i = 0; i < n; ++i) {
    if (p[i] == '\r')
      s += "\\r";
    else if (p[i] == '\n')
      s += "\\n";
    else
      s += char(p[i]);
  }
  return s;
}

void on_hf_event(UINT32 code, UINT16 h) {
  if (!(code & PORT_EVT_RX_DATA)) return;
  UINT8 buf[1024];
  for (;;) {
    UINT16 n = 0;
    if (PORT_ReadData(h, buf, sizeof buf, &n) != PORT_RES_SUCCESS || n == 0) break;
    emit("hf_rx " + escaped(buf, n));
  }
}
void on_hf_conn(UINT32 code, UINT16) { emit("hf conn " + std::to_string(code)); }

// hf_record <scn> <features> [class]: a hands-free record (0x111E, with
// its features), or a headset's (0x1131 or 0x1108).
bool cmd_record(const Args& a, std::string* reply) {
  unsigned long scn, features, cls = 0x111E;
  if (!arg_num(a, 0, 30, &scn, reply) || !arg_num(a, 1, 0xFFFF, &features, reply)) return false;
  if (a.size() > 2 && !arg_num(a, 2, 0xFFFF, &cls, reply)) return false;
  UINT32 h = SDP_CreateRecord();
  if (h == 0) return arg_fail(reply, "record");
  const UINT16 classes[2] = {UINT16(cls), 0x1203};
  tSDP_PROTO_ELEMENT pe[2]{};
  pe[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  pe[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
  pe[1].param_count = 1;
  pe[1].params[0] = UINT16(scn);
  bool hf = cls == 0x111E;
  bool ok = SDP_AddServiceClassIdList(h, 2, classes) && SDP_AddProtocolList(h, 2, pe) &&
            SDP_AddProfileDescriptorList(h, hf ? 0x111E : 0x1108, hf ? 0x0106 : 0x0102);
  if (hf) {
    const UINT8 be[2] = {UINT8(features >> 8), UINT8(features)};
    ok = ok && SDP_AddAttribute(h, 0x0311, UINT_DESC_TYPE, 2, be);
  }
  return ok ? true : arg_fail(reply, "attributes");
}

void ports_security(UINT8 scn) {
  BTM_SetSecurityLevel(TRUE, "RFCOMM", 81, 0, 0x0003, 0, 0);
  BTM_SetSecurityLevel(FALSE, "RFCOMM", 81, 0, 0x0003, 0, 0);
  BTM_SetSecurityLevel(TRUE, "HF", 82, 0, 0x0003, BTM_SEC_PROTO_RFCOMM, scn);
  BTM_SetSecurityLevel(FALSE, "HF", 83, 0, 0x0003, BTM_SEC_PROTO_RFCOMM, scn);
}

// hf_connect <bd_addr> <scn> / hf_listen <scn>
bool cmd_connect(const Args& a, std::string* reply) {
  UINT8 addr[6];
  unsigned long scn;
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, 30, &scn, reply)) return false;
  ports_security(UINT8(scn));
  int rc = RFCOMM_CreateConnection(0x111E, UINT8(scn), FALSE, 256, addr, &g_port, on_hf_conn);
  if (rc != PORT_RES_SUCCESS) return arg_fail(reply, "result " + std::to_string(rc));
  PORT_SetEventCallback(g_port, on_hf_event);
  PORT_SetEventMask(g_port, PORT_EVT_RX_DATA);
  return true;
}

bool cmd_listen(const Args& a, std::string* reply) {
  unsigned long scn;
  if (!arg_num(a, 0, 30, &scn, reply)) return false;
  ports_security(UINT8(scn));
  static const BD_ADDR any = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  int rc = RFCOMM_CreateConnection(0x111E, UINT8(scn), TRUE, 256, any, &g_port, on_hf_conn);
  if (rc != PORT_RES_SUCCESS) return arg_fail(reply, "result " + std::to_string(rc));
  PORT_SetEventCallback(g_port, on_hf_event);
  PORT_SetEventMask(g_port, PORT_EVT_RX_DATA);
  return true;
}

// hf_send <text>: the text and a CR.
bool cmd_send(const Args& a, std::string* reply) {
  if (a.empty()) return arg_fail(reply, "hf_send <text>");
  std::string s = a[0] + "\r";
  UINT16 took = 0;
  int rc = PORT_WriteData(g_port, reinterpret_cast<const UINT8*>(s.data()), UINT16(s.size()), &took);
  if (rc != PORT_RES_SUCCESS || took != s.size()) return arg_fail(reply, "result " + std::to_string(rc));
  return true;
}

// The unit's synchronous links: it accepts or refuses the gateway's
// requests, or asks for an eSCO link itself.
UINT8 g_sco_answer = 0;
void on_sco_conn(UINT16 i) { emit("hf_sco conn " + std::to_string(i)); }
void on_sco_disc(UINT16 i) { emit("hf_sco disc " + std::to_string(i)); }
void on_sco_req(UINT8 event, tBTM_ESCO_EVT_DATA* p) {
  if (event != BTM_ESCO_CONN_REQ_EVT) return;
  emit("hf_sco req " + std::to_string(p->conn_evt.link_type));
  BTM_EScoConnRsp(p->conn_evt.sco_inx, g_sco_answer, nullptr);
}

// hf_sco_listen <bd_addr> <answer: 0 accept, else the HCI reason>
bool cmd_sco_listen(const Args& a, std::string* reply) {
  UINT8 addr[6];
  unsigned long answer;
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, 0xFF, &answer, reply)) return false;
  g_sco_answer = UINT8(answer);
  UINT16 inx = 0;
  tBTM_STATUS st = BTM_CreateSco(addr, FALSE, 0x003F, &inx, on_sco_conn, on_sco_disc);
  if (st != BTM_CMD_STARTED) return arg_fail(reply, "result " + std::to_string(st));
  BTM_RegForEScoEvts(inx, on_sco_req);
  return true;
}

// hf_sco_open <bd_addr>: the unit asks for an eSCO link.
bool cmd_sco_open(const Args& a, std::string* reply) {
  UINT8 addr[6];
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  // A link still listening for the gateway would make the request busy.
  for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS; ++i)
    if (btm_cb.sco_cb.sco_db[i].state == SCO_ST_LISTENING) BTM_RemoveSco(i);
  tBTM_ESCO_PARAMS p = {8000, 8000, 10, 0x0060, 0x0008, 1};  // EV3
  BTM_SetEScoMode(BTM_LINK_TYPE_ESCO, &p);
  UINT16 inx = 0;
  tBTM_STATUS st = BTM_CreateSco(addr, TRUE, 0x0008, &inx, on_sco_conn, on_sco_disc);
  return st == BTM_CMD_STARTED ? true : arg_fail(reply, "result " + std::to_string(st));
}

const Registrar kAg({{"ag_enable", "[parse_mode]", cmd_enable},
                     {"ag_register", "<services> <features>", cmd_register},
                     {"ag_result", "<handle> <code> [num] [text]", cmd_result},
                     {"ag_audio", "<handle> open|close", cmd_audio},
                     {"hf_record", "<scn> <features> [class]", cmd_record},
                     {"hf_connect", "<bd_addr> <scn>", cmd_connect},
                     {"hf_listen", "<scn>", cmd_listen},
                     {"hf_send", "<text>", cmd_send},
                     {"hf_sco_listen", "<bd_addr> <answer>", cmd_sco_listen},
                     {"hf_sco_open", "<bd_addr>", cmd_sco_open}});

}  // namespace
}  // namespace kvl_peer

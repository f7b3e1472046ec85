// SIM access commands of kvl_stack_peer: the SIM access server with its
// record, answered by the test as the application module would, and on
// the other daemon a car kit's client port that sends and receives SAP
// bytes as they stand. It reports:
//   EVT sap <event> [<data>]           the server's callback: 0 <bd_addr>, 2 <max_msg_size>, 4 <APDU hex>
//   EVT sap_client conn <result>       the client port's connection events
//   EVT sap_rx <hex>                   what the client port received, as read
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/rfcomm/port_api.h"
#include "stack/sap/sap_api.h"
#include "stack/sdp/sdp_api.h"

namespace kvl_peer {
namespace {

// ---- the server ----

void on_sap(UINT8 event, tSAP_EVT_DATA* d) {
  // The event number comes first and the payload, if the event has one, is appended after it, so
  // an event that matches none of the tests below is reported as its bare number.
  std::string line = "sap " + std::to_string(event);
  if (event == SAP_RFCOMM_OPEN_EVT && d && d->bd_addr) line += " " + bd_addr_text(d->bd_addr);
  if (event == SAP_CONNECT_REQ_EVT) line += " " + std::to_string(d->max_msg_size);
  if (event == SAP_TRANSFER_APDU_REQ_EVT && d->p_apdu) {
    // The hex text is taken before the buffer is freed, since the callback has to release the APDU
    // itself and its bytes are gone afterwards.
    line += " " + hex_text(bt_hdr_data(d->p_apdu), d->p_apdu->len);
    GKI_freebuf(d->p_apdu);
  }
  emit(line);
}

// sap_server <scn> [sec_mask]
bool cmd_server(const Args& a, std::string* reply) {
  // sec keeps its 0 when the optional second argument is left out. The limit of 30 for scn is the
  // highest RFCOMM server channel.
  unsigned long scn = 0, sec = 0;
  if (!arg_num(a, 0, 30, &scn, reply)) return false;
  if (a.size() > 1 && !arg_num(a, 1, 0xFF, &sec, reply)) return false;
  // FALSE selects the accepting side; PSM 0x0003 is RFCOMM. The level is 0, so the mask passed to
  // SAP_StartServer below is where the test states its own requirement.
  BTM_SetSecurityLevel(FALSE, "RFCOMM", 80, 0, 0x0003, 0, 0);
  UINT32 rec = SDP_CreateRecord();
  // A handle of 0 means that no record was made, and the short circuit then keeps SAP_AddRecord
  // from being called with it.
  if (rec == 0 || SAP_AddRecord("SIM Access", UINT8(scn), rec) != SAP_SUCCESS) return arg_fail(reply, "record");
  tSAP_START_PARAMS p{on_sap, 300, UINT8(scn), UINT8(sec), "SIM Access"};
  UINT8 r = SAP_StartServer(&p);
  return r == SAP_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r));
}

bool cmd_connect_rsp(const Args& a, std::string* reply) {
  // These start without values: the chained || below returns before any of them is used unless all
  // three were parsed.
  unsigned long st, max, card;
  if (!arg_num(a, 0, 0xFF, &st, reply) || !arg_num(a, 1, 0xFFFF, &max, reply) || !arg_num(a, 2, 0xFF, &card, reply))
    return false;
  SAP_ConnectRsp(UINT8(st), UINT16(max), UINT8(card));
  return true;
}

bool cmd_apdu_rsp(const Args& a, std::string* reply) {
  unsigned long result = 0;
  std::vector<UINT8> bytes;
  if (!arg_num(a, 0, 0xFF, &result, reply)) return false;
  if (a.size() > 1 && !parse_hex(a[1], &bytes)) return arg_fail(reply, "bad hex");
  // The pointer stays null when no hex was given, so the response then goes out with a result code
  // and no APDU.
  BT_HDR* p = nullptr;
  if (!bytes.empty()) {
    // The buffer is passed on to SAP_TransferApduRsp, and this function neither frees nor touches
    // it after that call.
    p = SAP_GetMsgBuf(UINT16(bytes.size()));
    if (p == nullptr) return arg_fail(reply, "no buffer");
    std::memcpy(bt_hdr_data(p), bytes.data(), bytes.size());
  }
  SAP_TransferApduRsp(UINT8(result), p);
  return true;
}

bool cmd_disconnect_rsp(const Args&, std::string*) {
  SAP_DisconnectRsp();
  return true;
}

// ---- the client ----

UINT16 g_client = 0;

void on_client_event(UINT32 code, UINT16 h) {
  if (!(code & PORT_EVT_RX_DATA)) return;
  UINT8 buf[1024];
  // One event may stand for more data than a single read returns, so the port is read until it is
  // empty. Each read makes its own sap_rx line of at most 1024 bytes, and a test has to join the
  // lines to get the stream.
  for (;;) {
    UINT16 n = 0;
    if (PORT_ReadData(h, buf, sizeof buf, &n) != PORT_RES_SUCCESS || n == 0) break;
    emit("sap_rx " + hex_text(buf, n));
  }
}
// The handle is ignored because there is one client port at a time, the one in g_client.
void on_client_conn(UINT32 code, UINT16) { emit("sap_client conn " + std::to_string(code)); }

bool cmd_client(const Args& a, std::string* reply) {
  UINT8 addr[6];
  unsigned long scn = 0;
  if (a.empty() || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, 30, &scn, reply)) return false;
  // Both entries are for the originating side with level 0: the first covers the RFCOMM PSM as a
  // whole, the second the given server channel on top of RFCOMM.
  BTM_SetSecurityLevel(TRUE, "RFCOMM", 81, 0, 0x0003, 0, 0);
  BTM_SetSecurityLevel(TRUE, "SAPC", 82, 0, 0x0003, BTM_SEC_PROTO_RFCOMM, UINT32(scn));
  // This fills g_client, which the two calls below and sap_send rely on. A later sap_client
  // overwrites it, so sending then goes to the newer port.
  int rc = RFCOMM_CreateConnection(0x112D, UINT8(scn), FALSE, 300, addr, &g_client, on_client_conn);
  if (rc != PORT_RES_SUCCESS) return arg_fail(reply, "result " + std::to_string(rc));
  PORT_SetEventCallback(g_client, on_client_event);
  PORT_SetEventMask(g_client, PORT_EVT_RX_DATA);
  return true;
}

bool cmd_send(const Args& a, std::string* reply) {
  std::vector<UINT8> bytes;
  if (a.empty() || !parse_hex(a[0], &bytes) || bytes.empty()) return arg_fail(reply, "bad hex");
  UINT16 took = 0;
  int rc = PORT_WriteData(g_client, bytes.data(), UINT16(bytes.size()), &took);
  // A write that is accepted only in part counts as a failure too, even though rc itself reports
  // success.
  if (rc != PORT_RES_SUCCESS || took != bytes.size()) return arg_fail(reply, "result " + std::to_string(rc));
  return true;
}

const Registrar kSap({{"sap_server", "<scn> [sec_mask]", cmd_server},
                      {"sap_connect_rsp", "<status> <max_msg_size> <card_status>", cmd_connect_rsp},
                      {"sap_apdu_rsp", "<result> [hex]", cmd_apdu_rsp},
                      {"sap_disconnect_rsp", "", cmd_disconnect_rsp},
                      {"sap_client", "<bd_addr> <scn>", cmd_client},
                      {"sap_send", "<hex>", cmd_send}});

}  // namespace
}  // namespace kvl_peer

// Fuzz target: OBEX packets from a peer. The input is a run of
// {length byte, packet bytes} records. Each packet goes through every
// header reader (and the header copy that rebuilds requests), then,
// when its first byte is a request the server takes, through the
// server's request check and state machine on a session whose transport
// only counts what it would send; the application answers every request.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stack/btu/btu.h"
#include "stack/obex/obx_int.h"

namespace {

BOOLEAN fake_send(tOBX_TRANSPORT_CB* x) {
  if (x->p_txmsg) {
    if (x->p_txmsg->len < 3) abort();
    GKI_freebuf(x->p_txmsg);
    x->p_txmsg = nullptr;
  }
  return TRUE;
}
int fake_close(UINT16) { return 0; }

// Parts of a Get answered so far: an object ends, so after a few parts
// the answer is the last one (in single response mode the server asks for
// the next part as soon as one is sent).
int g_get_parts = 0;

void sr_cback(tOBX_HANDLE h, tOBX_EVENT ev, tOBX_EVT_PARAM, BT_HDR* p) {
  if (ev == OBX_GET_REQ_EVT && ++g_get_parts > 8) {
    g_get_parts = 0;
    OBX_GetRsp(h, OBX_RSP_OK, nullptr);
    if (p) GKI_freebuf(p);
    return;
  }
  switch (ev) {
    case OBX_CONNECT_REQ_EVT: OBX_ConnectRsp(h, OBX_RSP_OK, nullptr); break;
    case OBX_PUT_REQ_EVT: OBX_PutRsp(h, OBX_RSP_CONTINUE, nullptr); break;
    case OBX_GET_REQ_EVT: OBX_GetRsp(h, OBX_RSP_CONTINUE, nullptr); break;
    case OBX_SETPATH_REQ_EVT: OBX_SetPathRsp(h, OBX_RSP_OK, nullptr); break;
    case OBX_ACTION_REQ_EVT: OBX_ActionRsp(h, OBX_RSP_OK, nullptr); break;
    case OBX_ABORT_REQ_EVT: OBX_AbortRsp(h, OBX_RSP_OK, nullptr); break;
    case OBX_DISCONNECT_REQ_EVT: OBX_DisconnectRsp(h, OBX_RSP_OK, nullptr); break;
    case OBX_SESSION_REQ_EVT: OBX_SessionRsp(h, OBX_RSP_OK, 0, 0, nullptr); break;
    case OBX_PASSWORD_EVT: OBX_Password(h, reinterpret_cast<const UINT8*>("pw"), 2, nullptr, 0); break;
    default: break;
  }
  if (p) GKI_freebuf(p);
}

BT_HDR* packet(const uint8_t* d, size_t n, UINT16 event) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + 33 + n + 4)));
  if (p == nullptr) return nullptr;
  std::memset(p + 1, 0, 4);
  p->offset = 33;
  p->len = UINT16(n);
  p->event = event;
  p->layer_specific = 4;
  std::memcpy(bt_hdr_data(p), d, n);
  return p;
}

void read_all(BT_HDR* p) {
  UINT8 *d, tag, len8, charset, *realm, rl, opt, text[64];
  UINT16 len, units[40], n16;
  UINT32 v;
  BOOLEAN end, challenged;
  tOBX_TRIPLET t[8];
  for (int id = 0; id < 256; ++id) {
    UINT8* h = OBX_CheckHdr(p, UINT8(id));
    if (h) (void)OBX_CheckNext(p, h + 1, UINT8(id));
    (void)OBX_ReadHdrLen(p, UINT8(id));
  }
  UINT8 bodies;
  (void)OBX_ReadNumHdrs(p, &bodies);
  for (UINT8 next = 0; next < 3; ++next) {
    (void)OBX_ReadTargetHdr(p, &d, &len, next);
    if (OBX_ReadAppParamHdr(p, &tag, &d, &len8, next) && len8) (void)d[len8 - 1];
  }
  if (OBX_ReadBodyHdr(p, &d, &len, &end) && len) (void)d[len - 1];
  (void)OBX_ReadWhoHdr(p, &d, &len);
  (void)OBX_ReadTypeHdr(p, &d, &len);
  (void)OBX_ReadLengthHdr(p, &v);
  (void)OBX_ReadPermissionHdr(p, &tag, &tag, &tag);
  (void)OBX_ReadActionIdHdr(p, &tag);
  n16 = 40;
  (void)OBX_ReadUnicodeHdr(p, OBX_HDR_NAME, units, &n16);
  (void)OBX_ReadUtf8NameHdr(p, text, sizeof text);
  (void)OBX_ReadUtf8DestNameHdr(p, text, sizeof text);
  UINT8 nt = 8;
  if (OBX_ReadTriplet(p, OBX_HDR_SESSION_PARAMS, t, &nt))
    for (UINT8 i = 0; i < nt; ++i)
      if (t[i].len) (void)t[i].p_array[t[i].len - 1];
  if (OBX_ReadChallenge(p, &charset, &realm, &rl, &opt) && rl) (void)realm[rl - 1];
  (void)OBX_ReadAuthParams(p, &d, &len8, &challenged, &opt);
  BT_HDR* copy = OBX_HdrInit(0, 4112);
  if (copy) {
    static const UINT8 ids[] = {OBX_HDR_AUTH_CHALLENGE, OBX_HDR_AUTH_RESPONSE, 0};
    (void)obx_copy_and_rm_auth_hdrs(p, copy, ids);
    GKI_freebuf(copy);
  }
}

tOBX_SERVER_SESS* make_session() {
  OBX_Init();
  obx_cb.trace_level = 0;
  obx_cb.rsp_timeout_s = 0;  // no timers
  static const tOBX_TARGET any{0, {}};
  tOBX_StartParams sp{};
  sp.scn = 1;
  sp.p_target = (std::rand() & 1) ? &any : nullptr;
  sp.nonce = 7;
  sp.srm = OBX_SRM_ENABLE;
  tOBX_HANDLE h = obx_sr_alloc_cb(&sp);
  tOBX_SERVER_REG* reg = obx_sr_get_cb(h) ? obx_sr_get_cb(h) : &obx_cb.server[h - 1];
  reg->p_cback = sr_cback;
  reg->scn = 0;
  reg->psm = 0x1001;  // kept in use; no listener to reopen
  tOBX_SERVER_SESS* s = obx_sr_get_scb(h);
  s->state = OBX_SS_NOT_CONNECTED;
  s->xport.p_send_fn = fake_send;
  s->xport.p_close_fn = fake_close;
  s->xport.port_handle = 0x40;
  s->xport.rx_mtu = OBX_MAX_MTU;
  s->xport.tx_mtu = OBX_MIN_MTU;
  s->xport.cong = FALSE;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GKI_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::srand(data[0]);
  g_get_parts = 0;
  tOBX_SERVER_SESS* s = make_session();
  size_t i = 1;
  while (i < size) {
    size_t n = data[i++];
    if (n > size - i) n = size - i;
    const uint8_t* d = data + i;
    i += n;
    if (n == 0) continue;
    UINT8 scratch[4] = {0, 0, 0, 0};
    UINT8 sm = obx_verify_request(d[0], scratch);
    UINT16 event = sm == OBX_BAD_SM_EVT ? OBX_PUT_RSP_EVT : obx_sm_evt_to_api_evt(sm);
    BT_HDR* p = packet(d, n, event);
    if (p == nullptr) continue;
    read_all(p);
    if (sm == OBX_BAD_SM_EVT || n < 3 || obx_read_pkt_len(p) != n || obx_sr_get_scb(s->xport.handle) != s) {
      GKI_freebuf(p);
      continue;
    }
    std::memcpy(p + 1, scratch, 4);
    obx_sr_proc_pkt(s, p);
  }
  // The session's buffers go back: nothing may stay behind.
  tOBX_HANDLE reg = s->handle;
  obx_sr_free_cb(reg);
  for (int pool = 0; pool < GKI_NUM_TOTAL_BUF_POOLS; ++pool)
    if (GKI_poolcount(UINT8(pool)) != GKI_poolfreecount(UINT8(pool))) abort();
  return 0;
}

// AVRCP connections, the frames this side builds and the receive path
// that parses, answers or rejects what the peer sends.
#include <cstring>

#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/avrc/avrc_api.h"

namespace {

// Sits between the application and AVCTP, building AV/C frames for AVCT_MsgReq and handling what
// AVCTP reports through two callbacks that AVRC_Open registers. The shared state is avrc_cb:
// connection entries indexed by AVCTP's handle, plus the one service search that may be running.
// Received frames go through avrc_msg_cback, which answers unit and subunit info commands itself,
// hands other well-formed messages to the connection's callback, and rejects or drops the rest. A
// second part fills SDP records and searches for the peer's. AVRC_Init wipes avrc_cb, so it
// belongs before any open or search.
struct tAVRC_CB {
  tAVRC_CONN_CB ccb[3];
  tAVRC_FIND_CBACK* p_cback;
  tSDP_DISC_DATABASE* p_db;
  // Doubles as the busy flag of AVRC_FindService: nonzero from the start of a search until
  // avrc_sdp_cback runs or the request fails to start.
  UINT16 service_uuid;
  UINT8 trace_level;
};
tAVRC_CB avrc_cb;

#define AVRC_TRACE(sev, ...)                                  \
  do {                                                        \
    if (BT_TRACE_ENABLED(avrc_cb.trace_level, (sev)))         \
      LogMsg(TRACE_WORD(0x20, 0, (sev)), __VA_ARGS__);        \
  } while (0)

// Pool-1 buffers are 288 bytes: the room left for a frame behind the
// header and the offset.
constexpr UINT16 kMaxFrame = 288 - BT_HDR_SIZE - AVRC_MSG_OFFSET;

// Indexed directly by AVCTP's event number, so the order must follow AVCTP's. Neighbouring events
// can share a result: 0 and 1 both become open, 2 and 3 both become close.
const UINT8 avrc_ctrl_event_map[] = {
    AVRC_OPEN_IND_EVT,        AVRC_OPEN_IND_EVT,         AVRC_CLOSE_IND_EVT,         AVRC_CLOSE_IND_EVT,
    AVRC_CONG_IND_EVT,        AVRC_UNCONG_IND_EVT,       AVRC_BROWSE_OPEN_IND_EVT,   AVRC_BROWSE_OPEN_IND_EVT,
    AVRC_BROWSE_CLOSE_IND_EVT, AVRC_BROWSE_CLOSE_IND_EVT, AVRC_BROWSE_CONG_IND_EVT,  AVRC_BROWSE_UNCONG_IND_EVT};

void avrc_ctrl_cback(UINT8 handle, UINT8 event, UINT16 result, BD_ADDR* peer_addr) {
  // Both range checks must come before the table and ccb are indexed. An entry without a control
  // callback drops the event.
  if (event > AVCT_BROWSE_UNCONG_IND_EVT || handle >= 3 || avrc_cb.ccb[handle].p_ctrl_cback == nullptr) return;
  UINT8 avrc_event = avrc_ctrl_event_map[event];
  // The table alone would report a failed connect as an open, so a nonzero result turns it into a
  // close; the result itself is still passed on.
  if (event == AVCT_CONNECT_CFM_EVT && result != 0) avrc_event = AVRC_CLOSE_IND_EVT;
  avrc_cb.ccb[handle].p_ctrl_cback(handle, avrc_event, result, peer_addr);
}

// Returns an empty frame with its offset set, or null when the pool has no buffer. Each builder
// must set len once its bytes are written.
BT_HDR* frame_buf() {
  auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(AVRC_CMD_POOL_ID));
  if (p == nullptr) return nullptr;
  p->offset = AVRC_MSG_OFFSET;
  p->layer_specific = 1;
  p->len = 0;
  return p;
}

// Moves a received frame so that an answer leaves AVRC_MSG_OFFSET bytes of
// room in front of it, then sends it back as a response.
void avrc_send_back(UINT8 handle, UINT8 label, BT_HDR* p_pkt) {
  // Counts header, offset and frame together, because it is compared with the size of the whole
  // buffer.
  const UINT32 need = BT_HDR_SIZE + AVRC_MSG_OFFSET + p_pkt->len;
  if (p_pkt->offset < AVRC_MSG_OFFSET && GKI_get_buf_size(p_pkt) < need) {
    // The received buffer has no room to move the frame: answer from a
    // buffer of the size the answer needs.
    auto* p_new = static_cast<BT_HDR*>(GKI_getbuf(static_cast<UINT16>(need)));
    // Without a new buffer the received frame is freed and the peer gets no answer.
    if (p_new == nullptr) {
      GKI_freebuf(p_pkt);
      return;
    }
    *p_new = *p_pkt;
    // The header copy above brought the old offset along; it must be replaced before bt_hdr_data
    // locates the destination. It also makes the move below a no-op for this buffer.
    p_new->offset = AVRC_MSG_OFFSET;
    std::memcpy(bt_hdr_data(p_new), bt_hdr_data(p_pkt), p_pkt->len);
    GKI_freebuf(p_pkt);
    p_pkt = p_new;
  }
  if (p_pkt->offset < AVRC_MSG_OFFSET) {
    UINT8* base = reinterpret_cast<UINT8*>(p_pkt + 1);
    // memmove, because source and destination overlap whenever the frame is longer than the
    // distance it moves.
    std::memmove(base + AVRC_MSG_OFFSET, base + p_pkt->offset, p_pkt->len);
    p_pkt->offset = AVRC_MSG_OFFSET;
  }
  AVCT_MsgReq(handle, label, AVCT_RSP, p_pkt);
}

// Parses in place and sets at most one of reject, respond and deliver; with none set the frame is
// dropped. Every path disposes of p_pkt exactly once, by freeing it or by passing it to
// avrc_send_back.
void avrc_msg_cback(UINT8 handle, UINT8 label, UINT8 cr, BT_HDR* p_pkt) {
  if (cr == AVCT_REJ) {
    GKI_freebuf(p_pkt);
    AVCT_RemoveConn(handle);
    return;
  }
  const UINT16 len = p_pkt->len;
  UINT8* p = bt_hdr_data(p_pkt);
  // An unknown handle gets control 0, which makes take false, so the ccb[handle] accesses further
  // down are reached only with a handle below 3.
  const UINT8 control = handle < 3 ? avrc_cb.ccb[handle].control : 0;
  const char* verdict = "dropped";
  bool reject = false, respond = false, deliver = false;
  tAVRC_MSG msg{};
  UINT8 opcode = 0;
  AVRC_TRACE(TRACE_TYPE_DEBUG, "avrc_msg_cback handle:%d, ctype:%d, offset:%d, len: %d", handle,
             len ? p[0] & 0x0F : 0, p_pkt->offset, len);
  // Commands are taken only by a target and responses only by a controller. Anything else is
  // dropped without a reject.
  const bool take = (cr == AVCT_CMD && (control & AVCT_TARGET)) || (cr == AVCT_RSP && (control & AVCT_CONTROL));
  if (len < 3) {
    // Too short for the header: a command is refused with what it carried.
    reject = take && cr == AVCT_CMD && len > 0;
  } else if (take) {
    msg.hdr.ctype = p[0] & 0x0F;
    msg.hdr.subunit_type = p[1] >> 3;
    msg.hdr.subunit_id = p[1] & 0x07;
    opcode = p[2];
    switch (opcode) {
      case AVRC_OP_UNIT_INFO:
        if (cr == AVCT_CMD) {
          // The answer is written over the command, so all eight bytes must already be there.
          if (len < 8) {
            reject = true;
            break;
          }
          const UINT32 cid = avrc_cb.ccb[handle].company_id;
          p[0] = AVRC_RSP_IMPL_STBL;
          p[3] = 0x07;
          p[4] = 0x48;
          // The company id goes out as 24 bits, high byte first: 0x123456 becomes 12 34 56.
          p[5] = static_cast<UINT8>(cid >> 16);
          p[6] = static_cast<UINT8>(cid >> 8);
          p[7] = static_cast<UINT8>(cid);
          p_pkt->len = 8;
          respond = true;
          verdict = "auto respond";
        } else if (len >= 8) {
          msg.unit.unit_type = p[4] >> 3;
          msg.unit.unit = p[4] & 0x07;
          msg.unit.company_id = (UINT32{p[5]} << 16) | (UINT32{p[6]} << 8) | p[7];
          deliver = true;
        }
        break;
      case AVRC_OP_SUB_INFO:
        if (cr == AVCT_CMD) {
          if (len < 8) {
            reject = true;
            break;
          }
          // p[3] is left alone, so the answer repeats the page asked for. 0x48 is the panel type 9
          // shifted left by 3, and 0xFF fills the unused entries.
          p[0] = AVRC_RSP_IMPL_STBL;
          p[4] = 0x48;
          p[5] = p[6] = p[7] = 0xFF;
          p_pkt->len = 8;
          respond = true;
          verdict = "auto responded";
        } else if (len >= 8) {
          msg.sub.page = (p[3] >> 4) & 0x07;
          // The length check guarantees p[4] to p[7]. Entries 48 FF FF FF give subunit_type[0] = 9
          // and panel = 1, and the others stay zero from msg's initialisation.
          for (int i = 0; i < AVRC_SUBTYPE_LEN && p[4 + i] != 0xFF; ++i) {
            msg.sub.subunit_type[i] = p[4 + i] >> 3;
            if (msg.sub.subunit_type[i] == AVRC_SUB_PANEL) msg.sub.panel = 1;
          }
          deliver = true;
        }
        break;
      case AVRC_OP_PASS_THRU:
        if (len <= 4) {
          reject = cr == AVCT_CMD;
          break;
        }
        // The top bit is the state and the low seven bits the operation: 0xC4 gives op_id 0x44 and
        // state 1.
        msg.pass.op_id = p[3] & 0x7F;
        msg.pass.state = (p[3] & 0x80) ? 1 : 0;
        msg.pass.pass_len = p[4];
        // The frame's real length wins over the length byte: a 7-byte frame claiming 9 data bytes
        // yields pass_len 2.
        if (p[4] != static_cast<UINT8>(len - 5)) msg.pass.pass_len = static_cast<UINT8>(len - 5);
        msg.pass.p_pass_data = msg.pass.pass_len ? p + 5 : nullptr;
        deliver = true;
        break;
      case AVRC_OP_VENDOR:
        if (len <= 5) {
          reject = cr == AVCT_CMD;
          break;
        }
        msg.vendor.company_id = (UINT32{p[3]} << 16) | (UINT32{p[4]} << 8) | p[5];
        msg.vendor.p_vendor_data = p + 6;
        // A 6-byte frame is valid and gives length 0 with a pointer just past the frame, so a
        // callback must check the length first.
        msg.vendor.vendor_len = static_cast<UINT16>(len - 6);
        deliver = true;
        break;
      default:
        reject = cr == AVCT_CMD;
        break;
    }
  }
  if (deliver) {
    msg.hdr.opcode = opcode;
    // Nothing is answered here: the response to a pass-through or vendor command has to come
    // through AVRC_PassRsp or AVRC_VendorRsp with the same label.
    if (avrc_cb.ccb[handle].p_msg_cback) avrc_cb.ccb[handle].p_msg_cback(handle, label, opcode, &msg);
    GKI_freebuf(p_pkt);
    return;
  }
  if (reject) {
    // Only the first byte changes, so the peer gets its opcode and operands back. That is why an
    // empty command cannot be rejected.
    p[0] = AVRC_RSP_REJ;
    verdict = "rejected";
  }
  AVRC_TRACE(TRACE_TYPE_WARNING, "avrc_msg_cback %s msg handle:%d, control:%d, cr:%d, opcode:x%x", verdict, handle,
             control, (reject || respond) ? AVCT_RSP : cr, opcode);
  if (reject || respond) {
    avrc_send_back(handle, label, p_pkt);
  } else {
    GKI_freebuf(p_pkt);
  }
}

// Addresses the panel subunit with id 0 whatever subunit the message names. op_id 0x44 with a
// nonzero state is sent as 0xC4.
BT_HDR* avrc_pass_msg(const tAVRC_PASS_MSG* p_msg) {
  BT_HDR* p_cmd = frame_buf();
  if (p_cmd == nullptr) return nullptr;
  kvl::ByteWriter w(bt_hdr_data(p_cmd), kMaxFrame);
  w.u8(p_msg->ctype & 0x0F).u8(AVRC_SUB_PANEL << 3).u8(AVRC_OP_PASS_THRU);
  w.u8(static_cast<UINT8>((p_msg->op_id & 0x7F) | (p_msg->state ? 0x80 : 0)));
  // Only the vendor operation carries data; for others pass_len is ignored and a zero length is
  // sent.
  if (p_msg->op_id == AVRC_ID_VENDOR) {
    w.u8(p_msg->pass_len);
    if (p_msg->pass_len && p_msg->p_pass_data) w.bytes(p_msg->p_pass_data, p_msg->pass_len);
  } else {
    w.u8(0);
  }
  p_cmd->len = static_cast<UINT16>(w.size());
  return p_cmd;
}

// Shared by commands and responses; ctype comes from the caller. The 6 taken off the limit is the
// header, opcode and company id written before the data.
UINT16 avrc_vendor(UINT8 handle, UINT8 label, UINT8 cr, const tAVRC_VENDOR_MSG* p_msg) {
  if (p_msg == nullptr) return AVRC_BAD_PARAM;
  // A frame is one pool-1 buffer: more vendor data than fits is refused.
  if (p_msg->vendor_len > kMaxFrame - 6 || (p_msg->vendor_len && p_msg->p_vendor_data == nullptr))
    return AVRC_BAD_PARAM;
  BT_HDR* p_cmd = frame_buf();
  if (p_cmd == nullptr) return AVRC_NO_RESOURCES;
  kvl::ByteWriter w(bt_hdr_data(p_cmd), kMaxFrame);
  w.u8(p_msg->ctype & 0x0F).u8(static_cast<UINT8>((p_msg->subunit_type << 3) | (p_msg->subunit_id & 0x07)));
  w.u8(AVRC_OP_VENDOR).u8(static_cast<UINT8>(p_msg->company_id >> 16)).u8(static_cast<UINT8>(p_msg->company_id >> 8));
  w.u8(static_cast<UINT8>(p_msg->company_id));
  if (p_msg->vendor_len) w.bytes(p_msg->p_vendor_data, p_msg->vendor_len);
  p_cmd->len = static_cast<UINT16>(w.size());
  return AVCT_MsgReq(handle, label, cr, p_cmd);
}

// The array reference makes the compiler refuse a frame that is not exactly eight bytes.
UINT16 avrc_fixed(UINT8 handle, UINT8 label, const UINT8 (&frame)[8]) {
  BT_HDR* p_cmd = frame_buf();
  if (p_cmd == nullptr) return AVRC_NO_RESOURCES;
  std::memcpy(bt_hdr_data(p_cmd), frame, sizeof frame);
  p_cmd->len = sizeof frame;
  return AVCT_MsgReq(handle, label, AVCT_CMD, p_cmd);
}

}  // namespace

void AVRC_Init() {
  avrc_cb = tAVRC_CB{};
  avrc_cb.trace_level = BT_TRACE_LEVEL_WARNING;
}

// BT_TRACE_LEVEL_QUERY reads the level without changing it.
UINT8 AVRC_SetTraceLevel(UINT8 new_level) {
  if (new_level != BT_TRACE_LEVEL_QUERY) avrc_cb.trace_level = new_level;
  return avrc_cb.trace_level;
}

UINT16 AVRC_Open(UINT8* p_handle, const tAVRC_CONN_CB* p_ccb, const BD_ADDR peer_addr) {
  tAVCT_CC cc{};
  cc.p_ctrl_cback = avrc_ctrl_cback;
  cc.p_msg_cback = avrc_msg_cback;
  cc.pid = AVRC_PID;
  cc.role = p_ccb->conn;
  cc.control = p_ccb->control;
  UINT8 handle = 0;
  UINT16 status = AVCT_CreateConn(&handle, &cc, peer_addr);
  if (status == AVCT_SUCCESS) {
    // The entry is copied, so the caller's structure need not outlive the call. *p_handle is
    // written only on success.
    avrc_cb.ccb[handle] = *p_ccb;
    *p_handle = handle;
  }
  AVRC_TRACE(TRACE_TYPE_DEBUG, "AVRC_Open role: %d, control:%d status:%d, handle:%d", cc.role, cc.control, status,
             handle);
  return status;
}

// The ccb entry stays filled, so events AVCTP still reports for this handle reach its callback.
UINT16 AVRC_Close(UINT8 handle) {
  AVRC_TRACE(TRACE_TYPE_DEBUG, "AVRC_Close handle:%d", handle);
  return AVCT_RemoveConn(handle);
}

UINT16 AVRC_PassCmd(UINT8 handle, UINT8 label, tAVRC_PASS_MSG* p_msg) {
  if (p_msg == nullptr) return AVRC_NO_RESOURCES;
  // Overwrites the caller's ctype; AVRC_PassRsp instead sends the ctype it is given.
  p_msg->ctype = AVRC_CMD_CTRL;
  BT_HDR* p_buf = avrc_pass_msg(p_msg);
  if (p_buf == nullptr) return AVRC_NO_RESOURCES;
  return AVCT_MsgReq(handle, label, AVCT_CMD, p_buf);
}

UINT16 AVRC_PassRsp(UINT8 handle, UINT8 label, tAVRC_PASS_MSG* p_msg) {
  if (p_msg == nullptr) return AVRC_NO_RESOURCES;
  BT_HDR* p_buf = avrc_pass_msg(p_msg);
  if (p_buf == nullptr) return AVRC_NO_RESOURCES;
  return AVCT_MsgReq(handle, label, AVCT_RSP, p_buf);
}

UINT16 AVRC_VendorCmd(UINT8 handle, UINT8 label, const tAVRC_VENDOR_MSG* p_msg) {
  return avrc_vendor(handle, label, AVCT_CMD, p_msg);
}
UINT16 AVRC_VendorRsp(UINT8 handle, UINT8 label, const tAVRC_VENDOR_MSG* p_msg) {
  return avrc_vendor(handle, label, AVCT_RSP, p_msg);
}

UINT16 AVRC_UnitCmd(UINT8 handle, UINT8 label) {
  static const UINT8 frame[8] = {AVRC_CMD_STATUS, 0xFF, AVRC_OP_UNIT_INFO, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return avrc_fixed(handle, label, frame);
}

UINT16 AVRC_SubCmd(UINT8 handle, UINT8 label, UINT8 page) {
  // The page takes bits 4 to 6: page 2 gives 0x27, and page 8 wraps to 0.
  const UINT8 frame[8] = {AVRC_CMD_STATUS, 0xFF, AVRC_OP_SUB_INFO, static_cast<UINT8>(((page & 7) << 4) | 7),
                          0xFF, 0xFF, 0xFF, 0xFF};
  return avrc_fixed(handle, label, frame);
}

UINT16 AVRC_MsgReq(UINT8, UINT8, UINT8, BT_HDR* p_pkt) {
  if (p_pkt) GKI_freebuf(p_pkt);
  return AVRC_NO_RESOURCES;
}

namespace {

bool avrc_uuid_ok(UINT16 uuid) {
  return uuid == UUID_SERVCLASS_AV_REM_CTRL_TARGET || uuid == UUID_SERVCLASS_AV_REMOTE_CONTROL;
}

void avrc_sdp_cback(UINT16 status) {
  AVRC_TRACE(TRACE_TYPE_API, "avrc_sdp_cback status: %d", status);
  // Cleared before the callback so that the callback may start another search.
  avrc_cb.service_uuid = 0;
  if (avrc_cb.p_cback) avrc_cb.p_cback(status);
}

// The stored length includes the terminating null: "abc" is added as 4 bytes.
bool add_text(UINT32 handle, UINT16 attr_id, const char* p_text) {
  return SDP_AddAttribute(handle, attr_id, TEXT_STR_DESC_TYPE, UINT32(std::strlen(p_text) + 1),
                          reinterpret_cast<const UINT8*>(p_text));
}

}  // namespace

UINT16 AVRC_AddRecord(UINT16 service_uuid, const char* p_service_name, const char* p_provider_name, UINT16 categories,
                      UINT32 sdp_handle) {
  AVRC_TRACE(TRACE_TYPE_API, "AVRC_AddRecord uuid: %x", service_uuid);
  if (!avrc_uuid_ok(service_uuid)) return AVRC_BAD_PARAM;
  bool ok = SDP_AddServiceClassIdList(sdp_handle, 1, &service_uuid);
  const tSDP_PROTO_ELEMENT avrc_proto_list[2] = {{UUID_PROTOCOL_L2CAP, 1, {AVCT_PSM, 0}},
                                                 {UUID_PROTOCOL_AVCTP, 1, {0x0100, 0}}};
  // The call stands left of && so that it runs even after an earlier failure. AVRC_FAIL can
  // therefore leave a partly filled record, which stays with the caller.
  ok = SDP_AddProtocolList(sdp_handle, 2, avrc_proto_list) && ok;
  // Target and controller records both name 0x110E as the profile; only the service class differs.
  ok = SDP_AddProfileDescriptorList(sdp_handle, UUID_SERVCLASS_AV_REMOTE_CONTROL, 0x0100) && ok;
  // High byte first, as SDP carries integers: 0x0102 becomes 01 02.
  const UINT8 features[2] = {UINT8(categories >> 8), UINT8(categories)};
  ok = SDP_AddAttribute(sdp_handle, ATTR_ID_SUPPORTED_FEATURES, UINT_DESC_TYPE, 2, features) && ok;
  if (p_provider_name) ok = add_text(sdp_handle, ATTR_ID_PROVIDER_NAME, p_provider_name) && ok;
  if (p_service_name) ok = add_text(sdp_handle, ATTR_ID_SERVICE_NAME, p_service_name) && ok;
  const UINT16 browse = UUID_SERVCLASS_PUBLIC_BROWSE_GROUP;
  ok = SDP_AddUuidSequence(sdp_handle, ATTR_ID_BROWSE_GROUP_LIST, 1, &browse) && ok;
  return ok ? AVRC_SUCCESS : AVRC_FAIL;
}

UINT16 AVRC_FindService(UINT16 service_uuid, const BD_ADDR bd_addr, tAVRC_SDP_DB_PARAMS* p_db,
                        tAVRC_FIND_CBACK* p_cback) {
  AVRC_TRACE(TRACE_TYPE_API, "AVRC_FindService uuid: %x", service_uuid);
  if (!avrc_uuid_ok(service_uuid) || p_db == nullptr || p_db->p_db == nullptr || p_cback == nullptr)
    return AVRC_BAD_PARAM;
  // One search at a time; zero is not an accepted UUID, so an idle state passes.
  if (avrc_uuid_ok(avrc_cb.service_uuid)) return AVRC_NO_RESOURCES;
  // Static because the caller's p_db may keep pointing at it after this function returns.
  static UINT16 avrc_attr_list[AVRC_NUM_ATTR] = {ATTR_ID_SERVICE_CLASS_ID_LIST, ATTR_ID_PROTOCOL_DESC_LIST,
                                                ATTR_ID_BT_PROFILE_DESC_LIST,  ATTR_ID_SERVICE_NAME,
                                                ATTR_ID_SUPPORTED_FEATURES,    ATTR_ID_PROVIDER_NAME};
  if (p_db->p_attrs == nullptr || p_db->num_attr == 0) {
    p_db->p_attrs = avrc_attr_list;
    p_db->num_attr = AVRC_NUM_ATTR;
  }
  tSDP_UUID_VALUE uuid{};
  uuid.len = 2;
  uuid.uu.uuid16 = service_uuid;
  if (!SDP_InitDiscoveryDb(p_db->p_db, p_db->db_len, 1, &uuid, p_db->num_attr, p_db->p_attrs)) return AVRC_FAIL;
  // Stored before the request, since avrc_sdp_cback relies on them, but after the database is set
  // up, so a failure there leaves no search marked as running.
  avrc_cb.p_cback = p_cback;
  avrc_cb.service_uuid = service_uuid;
  avrc_cb.p_db = p_db->p_db;
  if (!SDP_ServiceSearchAttributeRequest(bd_addr, p_db->p_db, avrc_sdp_cback)) {
    // Without this every later search would be refused as busy.
    avrc_cb.service_uuid = 0;
    return AVRC_FAIL;
  }
  return AVRC_SUCCESS;
}

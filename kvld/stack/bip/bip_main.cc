// The imaging engine's interface: the calls that post to the stack task,
// the protocol-task entry, the operation tables and the shared helpers.
#include <cstddef>
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/log/layer_trace_setters.h"
#include "platform/util/byte_stream.h"
#include "stack/bip/bip_int.h"

// One control block is shared by the calls and by the four role blocks inside it. A call checks
// its arguments, copies its record into a single message and posts it with bip_post;
// bip_proc_btu_event later unpacks role and command from the event and passes the message to that
// role's start function or state machine. OBEX events take the same path through bip_post_obx.
// BIP_Init has to run before the other calls, as it sets the event bases and marks the descriptors
// closed. Calls read service and function fields directly, so their checks reflect the moment of
// the call, not of the handling.
tBIP_CB bip_cb;

// The row order matters: verify_target turns row s into service s + 1, and sa_connect puts row
// service - 1 into the Who header. The second member is tested against the features the responder
// was started with, so a row holding 0 could not match there.
const tBIP_TARGET_SERVER bip_target_servers[BIP_NUM_SERVICES] = {
    {{0xE3, 0x3D, 0x95, 0x45, 0x83, 0x74, 0x4A, 0xD7, 0x9E, 0xC5, 0xC1, 0x6B, 0xE3, 0x1E, 0xDE, 0x8E}, 0x000F},
    {{0x8E, 0xE9, 0xB3, 0xD0, 0x46, 0x08, 0x11, 0xD5, 0x84, 0x1A, 0x00, 0x02, 0xA5, 0x32, 0x5B, 0x4E}, 0x0010},
    {{0x92, 0x35, 0x33, 0x50, 0x46, 0x08, 0x11, 0xD5, 0x84, 0x1A, 0x00, 0x02, 0xA5, 0x32, 0x5B, 0x4E}, 0x0020},
    {{0x94, 0x01, 0x26, 0xC0, 0x46, 0x08, 0x11, 0xD5, 0x84, 0x1A, 0x00, 0x02, 0xA5, 0x32, 0x5B, 0x4E}, 0x0040},
    {{0x94, 0x7E, 0x74, 0x20, 0x46, 0x08, 0x11, 0xD5, 0x84, 0x1A, 0x00, 0x02, 0xA5, 0x32, 0x5B, 0x4E}, 0x0080},
    {{0x94, 0xC7, 0xCD, 0x20, 0x46, 0x08, 0x11, 0xD5, 0x84, 0x1A, 0x00, 0x02, 0xA5, 0x32, 0x5B, 0x4E}, 0x0100},
    {{0x8E, 0x61, 0xF9, 0x5D, 0x1A, 0x79, 0x11, 0xD4, 0x8E, 0xA4, 0x00, 0x80, 0x5F, 0x9B, 0x98, 0x34}, 0},
    {{0x8E, 0x61, 0xF9, 0x5E, 0x1A, 0x79, 0x11, 0xD4, 0x8E, 0xA4, 0x00, 0x80, 0x5F, 0x9B, 0x98, 0x34}, 0},
};
// Upper bound of the functions per service, indexed by service - 1 and ANDed with what the block
// itself offers. Offered functions 0x7E1 on service 1 leave 0x7E1 & 0xF = 0x1.
const UINT32 bip_ir_max_funcs[BIP_NUM_SERVICES] = {0x0000F, 0x007E1, 0x10801, 0x12000,
                                                   0x041C0, 0x0003B, 0x01000, 0x007E1};
// The same kind of limit for the other two blocks: verify_target applies it to the responder at
// connect time, block_functions to RS at each operation.
const UINT32 bip_rr_max_funcs[BIP_NUM_SERVICES] = {0x0000F, 0x007E1, 0x10801, 0x12000,
                                                   0x041C0, 0x0003B, 0x01000, 0x007E1};

#define N BIP_NO_EVT
// Row i describes Get operation i + 1, because bip_op_row and op_of_type compute one from the
// other; a new row has to keep that order. post_op copies req_size or rsp_size bytes from the
// caller's record, so these sizes must match the type the caller passes. BIP_NO_EVT marks an event
// a role does not have, and first_get refuses a request on that value.
const tBIP_OP_ROW bip_get_op_array[BIP_NUM_GET_OPS + 1] = {
    {"x-bt/img-capabilities", BIP_FN_GET_CAPS, 0, sizeof(tBIP_IMAGING_CAPS), sizeof(tBIP_IMAGING_CAPS), 0, 10, 10, 8, 8},
    {"x-bt/img-listing", BIP_FN_GET_LIST, sizeof(tBIP_LIST_REQ), sizeof(tBIP_LIST_RSP), sizeof(tBIP_LIST_EVT),
     sizeof(tBIP_LIST_REQ), 11, 11, 9, 9},
    {"x-bt/img-properties", BIP_FN_GET_PROPS, BIP_HANDLE_SIZE, sizeof(tBIP_IMAGE_PROPS_RSP), sizeof(tBIP_IMAGE_PROPS),
     BIP_HANDLE_SIZE, 12, 12, 10, 10},
    {"x-bt/img-img", BIP_FN_GET_IMAGE, sizeof(tBIP_GET_IMG_REQ), sizeof(tBIP_FILE_RSP), sizeof(UINT32),
     sizeof(tBIP_GET_IMG_IND) + sizeof(tBIP_IMAGE_DESC), 13, 13, 11, 11},
    {"x-bt/img-thm", BIP_FN_GET_THUMB, sizeof(tBIP_GET_THM_REQ), sizeof(tBIP_FILE_RSP), 0, BIP_HANDLE_SIZE, 14, 14, 12,
     12},
    {"x-bt/img-attachment", BIP_FN_GET_ATTACH, sizeof(tBIP_GET_ATT_REQ), sizeof(tBIP_FILE_RSP), 0,
     sizeof(tBIP_GET_ATT_IND), 15, 15, 13, 13},
    {"x-bt/img-partial", BIP_FN_GET_PARTIAL, sizeof(tBIP_PARTIAL_REQ), sizeof(tBIP_FILE_RSP), sizeof(tBIP_PARTIAL_EVT),
     sizeof(tBIP_PARTIAL_IND), N, 16, 14, N},
    {"x-bt/img-monitoring", BIP_FN_GET_MONITOR, sizeof(tBIP_MONITOR_REQ), sizeof(tBIP_MONITOR_RSP), BIP_HANDLE_SIZE, 1,
     16, N, N, 16},
    {"x-bt/img-status", BIP_FN_GET_STATUS, 0, 1, 1, 0, 17, N, N, 17},
    {nullptr, 0, 0, 0, 0, 0, N, N, N, N},
};
// Row i describes operation BIP_OP_PUT_IMAGE + i. Two rows share the type x-bt/img-img, and
// op_of_type returns the first match. The image row therefore has to stay ahead of the delete row;
// first_put picks the deletion from the kind of Put packet instead.
const tBIP_OP_ROW bip_put_op_array[BIP_NUM_PUT_OPS + 1] = {
    {"x-bt/img-img", BIP_FN_PUT_IMAGE, sizeof(tBIP_PUT_IMG_REQ), sizeof(tBIP_PUT_IMG_RSP), 0, sizeof(tBIP_PUT_IMG_IND),
     N, N, 18, 18},
    {"x-bt/img-thm", BIP_FN_PUT_THUMB, sizeof(tBIP_PUT_THM_REQ), 1, 0, BIP_HANDLE_SIZE, N, N, 19, 19},
    {"x-bt/img-attachment", BIP_FN_PUT_ATTACH, sizeof(tBIP_PUT_ATT_REQ), 1, 0, sizeof(tBIP_PUT_ATT_IND), N, N, 20, 20},
    {"x-bt/img-display", BIP_FN_REMOTE_DISP, sizeof(tBIP_RDISP_REQ), sizeof(tBIP_PUT_IMG_RSP), 0,
     sizeof(tBIP_RDISP_REQ) + BIP_HANDLE_SIZE, N, N, 21, 21},
    {"x-bt/img-img", BIP_FN_DELETE, BIP_HANDLE_SIZE, 1, 0, BIP_HANDLE_SIZE, N, N, 15, 15},
    {"x-bt/img-print", BIP_FN_START_PRINT, sizeof(tBIP_START_PRINT_REQ), 1, 0, BIP_SERVICE_ID_SIZE + 1, N, N, 22, 22},
    {"x-bt/img-archive", BIP_FN_START_ARCHIVE, BIP_SERVICE_ID_SIZE, 1, 0, BIP_SERVICE_ID_SIZE + 1, N, N, 23, 23},
    {nullptr, 0, 0, 0, 0, 0, N, N, N, N},
};
#undef N

// Whole triplet length for tags 1 to 10, indexed by tag - 1, with the tag and length bytes counted
// in. Tag 1 has 4 here, so its value must be 2 bytes long.
const UINT8 bip_aph_size[10] = {4, 4, 3, 6, 6, 6, 3, 3, 18, 3};

// Maps an operation number to its row, null outside the two ranges. Number 0, which the server
// block uses for "no operation", gives null as well.
const tBIP_OP_ROW* bip_op_row(UINT8 op) {
  if (op >= 1 && op <= BIP_NUM_GET_OPS) return &bip_get_op_array[op - 1];
  if (op >= BIP_OP_PUT_IMAGE && op < BIP_OP_PUT_IMAGE + BIP_NUM_PUT_OPS) return &bip_put_op_array[op - BIP_OP_PUT_IMAGE];
  return nullptr;
}

namespace {

// Indexed by the command number in the low bits of the event, so the order has to follow the
// command constants. Used for traces.
const char* const kEvtNames[] = {"",          "CI_OPEN",   "CI_READ",  "CI_WRITE",  "OBX_CONN",  "OBX_PSWD",
                                 "OBX_CLOSE", "OBX_EVT",   "CLOSE_CMPL", "API_START", "API_STOP", "API_AUTH",
                                 "API_GET",   "API_PUT",   "API_ABORT", "SND_ABORT", "SDP_RESULT"};

// Rounds up to a multiple of 8: 13 gives 16, 16 stays 16 and 0 stays 0.
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// A message with room for a record of rec bytes and extra bytes behind it.
tBIP_MSG* bip_alloc_msg(size_t rec, size_t extra) {
  size_t size = sizeof(tBIP_MSG) + align8(rec) + extra;
  // GKI_getbuf is given a 16-bit size. Without this test a larger sum would be cut by the cast,
  // and the memset below would run past the buffer.
  if (size > 0xFFFF) return nullptr;
  auto* p = static_cast<tBIP_MSG*>(GKI_getbuf(UINT16(size)));
  if (!p) return nullptr;
  std::memset(static_cast<void*>(p), 0, size);
  p->hdr.len = sizeof(tBIP_MSG);
  // With no record p_data stays null from the memset. Handlers such as sa_stop and sa_get_rsp read
  // that null as "no record given".
  if (rec) p->p_data = reinterpret_cast<UINT8*>(p + 1);
  return p;
}

// Start of the extra bytes. It has to round rec the same way bip_alloc_msg does, or the copies
// would overlap the record or run past the end.
UINT8* behind(tBIP_MSG* p, size_t rec) { return reinterpret_cast<UINT8*>(p + 1) + align8(rec); }

// Unknown types fall through to the responder's role, so the callers check the type's range before
// they get here.
UINT8 role_of_type(UINT8 type) {
  switch (type) {
    case BIP_TYPE_IP: return BIP_ROLE_IP;
    case BIP_TYPE_IS: return BIP_ROLE_IS;
    case BIP_TYPE_RS: return BIP_ROLE_RS;
    default: return BIP_ROLE_RP;
  }
}

// Copies the record into the message, so the caller's own record need not outlive the call.
// BIP_SUCCESS means the message was posted; the result of the command comes later through the
// application's callback.
UINT8 post_api(UINT8 role, UINT8 cmd, const void* p_rec, size_t rec) {
  tBIP_MSG* p = bip_alloc_msg(rec, 0);
  if (!p) return BIP_NO_RESOURCES;
  if (rec && p_rec) std::memcpy(p->p_data, p_rec, rec);
  bip_post(role, cmd, &p->hdr);
  return BIP_SUCCESS;
}

// The functions a block may use for the operation check.
UINT32 block_functions(UINT8 type) {
  // The service test keeps service - 1 inside the limit tables. A block with service 0 has no
  // connection or start behind it and yields 0, which makes post_op refuse the operation.
  switch (type) {
    case BIP_TYPE_IP:
      return bip_cb.ip.service >= 1 && bip_cb.ip.service <= BIP_NUM_SERVICES
                 ? bip_cb.ip.functions & bip_ir_max_funcs[bip_cb.ip.service - 1]
                 : 0;
    case BIP_TYPE_IS:
      return bip_cb.is.service >= 1 && bip_cb.is.service <= BIP_NUM_SERVICES
                 ? bip_cb.is.functions & bip_ir_max_funcs[bip_cb.is.service - 1]
                 : 0;
    case BIP_TYPE_RS:
      return bip_cb.rs.service >= 1 && bip_cb.rs.service <= BIP_NUM_SERVICES
                 ? bip_cb.rs.functions & bip_rr_max_funcs[bip_cb.rs.service - 1]
                 : 0;
    // No limit is applied here because verify_target has already masked these functions for the
    // connected service, and sa_close_compl clears them again.
    case BIP_TYPE_RP: return bip_cb.rp.functions;
    default: return 0;
  }
}

// Size of the extra data a record carries behind it, and the copy with
// its pointers redirected into the message.
size_t extra_size(UINT8 op, BOOLEAN is_req, const void* p) {
  // The sizes here and the writes in copy_extra have to agree byte for byte, since bip_alloc_msg
  // reserves just what this returns. An operation added to one needs its counterpart in the other.
  if (!p) return 0;
  if (is_req) {
    if (op == BIP_OP_GET_IMAGE && static_cast<const tBIP_GET_IMG_REQ*>(p)->p_desc) return sizeof(tBIP_IMAGE_DESC);
    if (op == BIP_OP_REMOTE_DISP && static_cast<const tBIP_RDISP_REQ*>(p)->p_handle) return BIP_HANDLE_SIZE;
    return 0;
  }
  switch (op) {
    case BIP_OP_GET_CAPS: {
      auto* c = static_cast<const tBIP_IMAGING_CAPS*>(p);
      // The first array is rounded up so that the second starts aligned: 20 bytes of image formats
      // put the attachment formats at offset 24. The last array needs no rounding.
      return (c->p_img_fmts ? align8(c->num_img_fmts * sizeof(tBIP_IMAGE_DESC)) : 0) +
             (c->p_att_fmts ? c->num_att_fmts * sizeof(tBIP_ATTACH_FMT) : 0);
    }
    case BIP_OP_GET_LIST: {
      auto* l = static_cast<const tBIP_LIST_RSP*>(p);
      return l->p_entries ? l->nb_ret_hdl * sizeof(tBIP_LIST_ENTRY) : 0;
    }
    case BIP_OP_GET_PROPS: {
      auto* r = static_cast<const tBIP_IMAGE_PROPS_RSP*>(p);
      return (r->props.p_variants ? align8(r->props.num_variants * sizeof(tBIP_IMAGE_DESC)) : 0) +
             (r->props.p_attachments ? r->props.num_attachments * sizeof(tBIP_ATTACH_PROP) : 0);
    }
    case BIP_OP_GET_MONITOR: return static_cast<const tBIP_MONITOR_RSP*>(p)->p_handle ? BIP_HANDLE_SIZE : 0;
    default: return 0;
  }
}

// rec is already the message's copy, but its pointers still lead to the caller's memory. Each
// array is copied first and its pointer redirected afterwards; the other order would lose the
// source.
void copy_extra(UINT8 op, BOOLEAN is_req, void* rec, UINT8* x) {
  if (is_req) {
    if (op == BIP_OP_GET_IMAGE) {
      auto* r = static_cast<tBIP_GET_IMG_REQ*>(rec);
      if (r->p_desc) std::memcpy(x, r->p_desc, sizeof(tBIP_IMAGE_DESC)), r->p_desc = reinterpret_cast<tBIP_IMAGE_DESC*>(x);
    } else if (op == BIP_OP_REMOTE_DISP) {
      auto* r = static_cast<tBIP_RDISP_REQ*>(rec);
      if (r->p_handle) std::memcpy(x, r->p_handle, BIP_HANDLE_SIZE), r->p_handle = reinterpret_cast<char*>(x);
      // The caller's handle may fill the field without a terminator, so the last byte is forced to
      // zero in the copy.
      if (r->p_handle) r->p_handle[BIP_HANDLE_SIZE - 1] = 0;
    }
    return;
  }
  switch (op) {
    case BIP_OP_GET_CAPS: {
      auto* c = static_cast<tBIP_IMAGING_CAPS*>(rec);
      if (c->p_img_fmts) {
        size_t n = c->num_img_fmts * sizeof(tBIP_IMAGE_DESC);
        std::memcpy(x, c->p_img_fmts, n);
        c->p_img_fmts = reinterpret_cast<tBIP_IMAGE_DESC*>(x);
        // Has to advance by the rounded size, as extra_size counted it.
        x += align8(n);
      }
      if (c->p_att_fmts) {
        std::memcpy(x, c->p_att_fmts, c->num_att_fmts * sizeof(tBIP_ATTACH_FMT));
        c->p_att_fmts = reinterpret_cast<tBIP_ATTACH_FMT*>(x);
      }
      break;
    }
    case BIP_OP_GET_LIST: {
      auto* l = static_cast<tBIP_LIST_RSP*>(rec);
      if (l->p_entries) {
        std::memcpy(x, l->p_entries, l->nb_ret_hdl * sizeof(tBIP_LIST_ENTRY));
        l->p_entries = reinterpret_cast<tBIP_LIST_ENTRY*>(x);
      }
      break;
    }
    case BIP_OP_GET_PROPS: {
      auto* r = static_cast<tBIP_IMAGE_PROPS_RSP*>(rec);
      if (r->props.p_variants) {
        size_t n = r->props.num_variants * sizeof(tBIP_IMAGE_DESC);
        std::memcpy(x, r->props.p_variants, n);
        r->props.p_variants = reinterpret_cast<tBIP_IMAGE_DESC*>(x);
        x += align8(n);
      }
      if (r->props.p_attachments) {
        std::memcpy(x, r->props.p_attachments, r->props.num_attachments * sizeof(tBIP_ATTACH_PROP));
        r->props.p_attachments = reinterpret_cast<tBIP_ATTACH_PROP*>(x);
      }
      break;
    }
    case BIP_OP_GET_MONITOR: {
      auto* m = static_cast<tBIP_MONITOR_RSP*>(rec);
      if (m->p_handle) {
        std::memcpy(x, m->p_handle, BIP_HANDLE_SIZE);
        m->p_handle = reinterpret_cast<char*>(x);
        m->p_handle[BIP_HANDLE_SIZE - 1] = 0;
      }
      break;
    }
    default: break;
  }
}

// The operation check and the post of API_GET / API_PUT.
UINT8 post_op(UINT8 type, UINT8 op, const void* p_rec, BOOLEAN is_put, BOOLEAN is_rsp) {
  if (type < BIP_TYPE_IP || type > BIP_TYPE_RP) return BIP_INVALID_OP;
  // Even type values are the client roles here, odd ones the servers.
  BOOLEAN client = (type & 1) == 0;
  // Clients may send requests and servers may send responses; the two mixed forms are refused.
  // From here on, client also says whether the record is a request.
  if (is_rsp == client) return BIP_INVALID_OP;
  const tBIP_OP_ROW* row = nullptr;
  size_t rec = 0;
  if (is_put && op == BIP_OP_FILE_NAME) {
    rec = p_rec ? std::strlen(static_cast<const char*>(p_rec)) + 1 : 0;
    if (rec > BIP_NAME_SIZE) return BIP_INVALID_OP;
  } else {
    if (is_put ? (op < BIP_OP_PUT_IMAGE || op > BIP_OP_START_ARCHIVE) : (op < 1 || op > BIP_NUM_GET_OPS))
      return BIP_INVALID_OP;
    row = bip_op_row(op);
    UINT32 fns = block_functions(type);
    BIP_TRACE_DEBUG("service: %d, fns:x%x, fn:x%x", BIP_CheckService(type), fns, row->function);
    // fns is 0 while the block has no valid service, so an operation before the connection ends
    // here too.
    if (!(fns & row->function)) return BIP_INVALID_OP;
    rec = client ? row->req_size : row->rsp_size;
    // An operation with size 0 in its row, such as a capabilities request, may come with a null
    // record.
    if (rec && !p_rec) return BIP_INVALID_OP;
    if (op == BIP_OP_REMOTE_DISP && client) {
      // The display operation is checked on the request side, where the range 1 to 4 is accepted.
      UINT8 d = static_cast<const tBIP_RDISP_REQ*>(p_rec)->disp_op;
      if (d < 1 || d > 4) return BIP_INVALID_OP;
    }
  }
  // Measured on the caller's record before the allocation, since the counts in it decide how large
  // the message has to be.
  size_t extra = row ? extra_size(op, client, p_rec) : 0;
  tBIP_MSG* p = bip_alloc_msg(rec, extra);
  if (!p) return BIP_NO_RESOURCES;
  if (rec) {
    std::memcpy(p->p_data, p_rec, rec);
    if (is_put && op == BIP_OP_FILE_NAME) static_cast<char*>(p->p_data)[rec - 1] = 0;
  }
  if (extra) copy_extra(op, client, p->p_data, behind(p, rec));
  BIP_TRACE_DEBUG("msg_size: x%x, p_data:x%x", unsigned(sizeof(tBIP_MSG) + rec + extra), unsigned(rec));
  // The operation number travels in the header, and sa_get_rsp and sa_put_rsp compare it with the
  // operation in progress.
  p->hdr.layer_specific = op;
  bip_post(role_of_type(type), is_put ? BIP_API_PUT : BIP_API_GET, &p->hdr);
  return BIP_SUCCESS;
}

}  // namespace

// ---- helpers ----

void bip_post(UINT8 role, UINT8 cmd, BT_HDR* p_msg) {
  // The command takes the low 5 bits and the role bits 6 and 7. Role 2 with command 9 gives 0x89
  // on top of the base; bip_proc_btu_event gets 2 back from the shift by 6 and 9 from the mask
  // 0x1F. A command above 0x1F would not survive this.
  p_msg->event = UINT16(BIP_EVT_BASE | (role << 6) | cmd);
  GKI_send_msg(BTU_TASK, TASK_MBOX_0, p_msg);
}

// Takes the address of the pointer and clears it, so a second call on the same field does nothing.
void bip_free(void** pp) {
  if (pp && *pp) {
    GKI_freebuf(*pp);
    *pp = nullptr;
  }
}

void bip_copy_text(char* p_dst, UINT16 size, const char* p_src, UINT16 src_len) {
  if (!size) return;
  // Leaves room for the terminator: with size 8 and a source of 20 bytes, 7 are copied and the
  // eighth becomes zero. A null source gives an empty text.
  UINT16 n = src_len < size - 1 ? src_len : UINT16(size - 1);
  if (n && p_src) std::memcpy(p_dst, p_src, n);
  p_dst[p_src ? n : 0] = 0;
}

// Replaces the kept name with an owned copy. The old one is freed first, so after a FALSE the
// field is null and not the former name.
BOOLEAN bip_keep_name(char** pp_name, const char* p_name) {
  bip_free(reinterpret_cast<void**>(pp_name));
  size_t n = p_name ? strnlen(p_name, BIP_NAME_SIZE) : 0;
  // strnlen stops at BIP_NAME_SIZE, so reaching that value means the name is too long. Empty and
  // null names fail here as well.
  if (!n || n >= BIP_NAME_SIZE) return FALSE;
  *pp_name = static_cast<char*>(GKI_getbuf(UINT16(n + 1)));
  if (!*pp_name) return FALSE;
  std::memcpy(*pp_name, p_name, n);
  (*pp_name)[n] = 0;
  return TRUE;
}

UINT32 bip_be32(const UINT8* p) { return kvl::ByteReader(p, 4).u32be(); }

UINT16 bip_be16(const UINT8* p) { return kvl::ByteReader(p, 2).u16be(); }

void bip_put_be16(UINT8* p, UINT16 v) { kvl::ByteWriter(p, 2).u16be(v); }

void bip_put_be32(UINT8* p, UINT32 v) { kvl::ByteWriter(p, 4).u32be(v); }

void bip_add_app_param(BT_HDR* p_pkt, UINT8 tag, const UINT8* p_value, UINT8 len) {
  tOBX_TRIPLET t{tag, len, const_cast<UINT8*>(p_value)};
  OBX_AddAppParamHdr(p_pkt, &t, 1);
}

// The event that means "connected" differs between client and server, so the caller passes its
// own. Whatever is not a connect, close or password event is sorted out later by the handler of
// BIP_OBX_EVT.
UINT8 bip_obx_cmd(tOBX_EVENT event, tOBX_EVENT conn_event) {
  return event == conn_event          ? BIP_OBX_CONN
         : event == OBX_CLOSE_IND_EVT ? BIP_OBX_CLOSE
         : event == OBX_PASSWORD_EVT  ? BIP_OBX_PSWD
                                      : BIP_OBX_EVT;
}

// Takes over p_pkt in every case: it goes into the message, or is freed here when no role owns the
// handle (0xFF) or no buffer is left. A callback must not touch the packet after this call.
void bip_post_obx(UINT8 role, UINT8 cmd, tOBX_HANDLE handle, tOBX_EVENT event, UINT8 rsp_code,
                  const tOBX_EVT_PARAM& param, BT_HDR* p_pkt) {
  auto* m = role == 0xFF ? nullptr : static_cast<tBIP_MSG*>(GKI_getbuf(sizeof(tBIP_MSG)));
  if (!m) {
    if (p_pkt) GKI_freebuf(p_pkt);
    return;
  }
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->hdr.len = sizeof(tBIP_MSG);
  m->handle = handle;
  m->param = param;
  m->p_pkt = p_pkt;
  m->obx_event = event;
  m->rsp_code = rsp_code;
  BIP_TRACE_DEBUG("sm_event: 0x%x, handle:x%x", BIP_EVT_BASE | (role << 6) | cmd, handle);
  bip_post(role, cmd, &m->hdr);
}

// Reads the 12 bytes a file-system call-in carries behind its BT_HDR. This layout is not that of
// tBIP_MSG, so the handlers must not read such a message through the other type.
tBIP_CI_EVT bip_read_ci(const BT_HDR* p_msg) {
  kvl::ByteReader r(reinterpret_cast<const UINT8*>(p_msg + 1), 12);
  tBIP_CI_EVT ci{};
  ci.fd = INT32(r.u32le());
  ci.status = r.u16le();
  // After descriptor and status an open call-in has two bytes to skip and then a 32-bit file size;
  // read and write call-ins have a 16-bit byte count at that place.
  if ((p_msg->event & 0x1F) == BIP_CI_OPEN) {
    r.u16le();
    ci.size = r.u32le();
  } else {
    ci.size = r.u16le();
  }
  return ci;
}

const char* bip_sm_evt_name(UINT8 cmd) { return cmd < sizeof kEvtNames / sizeof kEvtNames[0] ? kEvtNames[cmd] : ""; }

void bip_close_fd(INT32* p_fd, UINT8 app_id) {
  // -1 is the mark for "no file". 0 counts as an open descriptor, which is why the blocks are set
  // to -1 and not left zeroed.
  if (*p_fd != -1) {
    if (bip_cb.p_close) bip_cb.p_close(*p_fd, app_id);
    *p_fd = -1;
  }
}

// Also clears body pointer and length, which point into the packet just freed.
void bip_free_obx_pkt(tBIP_PKT_REC* p_rec) {
  if (p_rec->p_pkt) GKI_freebuf(p_rec->p_pkt);
  *p_rec = tBIP_PKT_REC{};
}

// Leaves an empty handle when the packet or the header is missing, so callers need no result to
// check.
void bip_int_read_img_hdl_hdr(BT_HDR* p_pkt, char* p_handle) {
  p_handle[0] = 0;
  UINT16 w[BIP_HANDLE_SIZE + 1] = {};
  UINT16 n = BIP_HANDLE_SIZE;
  if (!p_pkt || !OBX_ReadUnicodeHdr(p_pkt, OBX_HDR_IMG_HANDLE, w, &n)) return;
  // The array has one unit more than the count offered to the reader, so there is room for this
  // terminator even when the handle fills it.
  w[n] = 0;
  OBX_WcharToChar(p_handle, w, BIP_HANDLE_SIZE);
}

BOOLEAN bip_int_add_img_hdl_hdr(BT_HDR* p_pkt, const char* p_handle) {
  UINT16 w[BIP_HANDLE_SIZE + 1] = {};
  // A null handle becomes a header holding just the terminator, that is an empty handle, and not a
  // missing header.
  UINT16 n = p_handle ? OBX_CharToWchar(w, p_handle, BIP_HANDLE_SIZE + 1) : 1;
  return OBX_AddUnicodeHdr(p_pkt, OBX_HDR_IMG_HANDLE, w, n);
}

// p_tags ends with 0 and p_values needs one slot per tag. The slots point into the header's own
// bytes, so they are valid as long as the packet is. Callers compare the returned count with the
// number they need before they read a slot, since slots not found are null.
UINT8 bip_int_read_app_bytes(const UINT8* p, UINT16 len, const UINT8* p_tags, UINT8** p_values) {
  UINT8 ntags = 0;
  while (p_tags[ntags]) p_values[ntags++] = nullptr;
  UINT8 found = 0;
  UINT16 at = 0;
  while (p && at + 2 <= len) {
    UINT8 tag = p[at], tlen = p[at + 1];
    if (at + 2 + tlen > len) break;  // a triplet running past the header ends the walk
    for (UINT8 i = 0; i < ntags; ++i) {
      // Known tags carry their fixed length; a wrong length is not taken.
      if (p_tags[i] == tag && !p_values[i] && tag >= 1 && tag <= 10 && tlen + 2 == bip_aph_size[tag - 1]) {
        p_values[i] = const_cast<UINT8*>(p + at + 2);
        ++found;
      }
    }
    at = UINT16(at + 2 + tlen);
  }
  return found;
}

UINT8 bip_int_read_app_params(BT_HDR* p_pkt, const UINT8* p_tags, UINT8** p_values) {
  UINT8* p = nullptr;
  UINT16 len = 0;
  // A packet without the header is walked as empty, which still sets the value slots to null.
  if (!p_pkt || !OBX_ReadByteStrHdr(p_pkt, OBX_HDR_APP_PARAMS, &p, &len, 0)) p = nullptr, len = 0;
  return bip_int_read_app_bytes(p, len, p_tags, p_values);
}

void bip_int_trace_xml(const UINT8* p_data, UINT16 len) {
  // Returns before the walk when debug traces are off, so the splitting costs nothing then.
  if (!BT_TRACE_ENABLED(bip_cb.trace_level, TRACE_TYPE_DEBUG) || !p_data) return;
  char line[256];
  UINT16 start = 0;
  for (UINT16 i = 0; i < len; ++i) {
    if (p_data[i] != '\n') continue;
    UINT16 n = UINT16(i - start);
    // Cuts a line to 255 characters to fit the buffer.
    bip_copy_text(line, sizeof line, reinterpret_cast<const char*>(p_data + start), n);
    BIP_TRACE_DEBUG("%s", line);
    start = UINT16(i + 1);
  }
}

// Accepts a single file name component: null, empty, a leading dot, ".." at some place, and both
// kinds of slash are refused. "a..b" is refused too.
BOOLEAN BIP_IsSafeName(const char* p_name) {
  if (!p_name || !p_name[0] || p_name[0] == '.') return FALSE;
  if (std::strstr(p_name, "..")) return FALSE;
  for (const char* c = p_name; *c; ++c)
    if (*c == '/' || *c == '\\') return FALSE;
  return TRUE;
}

// ---- the protocol-task entry ----

void bip_proc_btu_event(BT_HDR* p_msg) {
  // The reverse of the packing in bip_post.
  UINT8 ind = UINT8((p_msg->event >> 6) & 3), cmd = UINT8(p_msg->event & 0x1F);
  BIP_TRACE_EVENT("bip_proc_btu_event event: 0x%x, ind: %d, cmd: %d", p_msg->event, ind, cmd);
  switch (ind) {
    case BIP_ROLE_IP:
      // A start message goes to its own function, since the state machine drops what arrives while
      // the block is still in its null state.
      if (cmd == BIP_API_START) bip_ip_start(&bip_cb.ip, p_msg);
      else bip_cl_sm_execute(&bip_cb.ip, p_msg->event, p_msg);
      break;
    case BIP_ROLE_IS:
      if (cmd == BIP_API_START) bip_is_start(&bip_cb.is, p_msg);
      else bip_sr_sm_execute(&bip_cb.is, p_msg->event, p_msg);
      break;
    case BIP_ROLE_RS:
      if (cmd == BIP_API_START) bip_rs_start(&bip_cb.rs, p_msg);
      else bip_cl_sm_execute(&bip_cb.rs, p_msg->event, p_msg);
      break;
    default:
      if (cmd == BIP_API_START) bip_rp_start(&bip_cb.rp, p_msg);
      else bip_sr_sm_execute(&bip_cb.rp, p_msg->event, p_msg);
      break;
  }
}

// ---- calls ----

void BIP_Init() {
  UINT8 level = 2;
  // Clears the file-system call-outs too, so BIP_SetFsCbacks belongs after this call.
  bip_cb = tBIP_CB{};
  bip_cb.trace_level = level;
  // The zeroed block would otherwise look as if it had descriptor 0 open, and the first
  // bip_close_fd would close it.
  bip_cb.ip.fd = bip_cb.is.fd = bip_cb.rp.fd = bip_cb.rs.fd = -1;
  bip_cb.ip.evt_base = BIP_EVT_BASE_IP;
  bip_cb.is.evt_base = BIP_EVT_BASE_IS;
  bip_cb.rs.evt_base = BIP_EVT_BASE_RS;
  bip_cb.rp.evt_base = BIP_EVT_BASE_RP;
}

// BT_TRACE_LEVEL_QUERY leaves the level alone; the return value is the level in force either way.
UINT8 BIP_SetTraceLevel(UINT8 level) {
  if (level != BT_TRACE_LEVEL_QUERY) bip_cb.trace_level = level;
  return bip_cb.trace_level;
}

void BIP_SetFsCbacks(tBIP_FS_OPEN* p_open, tBIP_FS_CLOSE* p_close, tBIP_FS_READ* p_read, tBIP_FS_WRITE* p_write,
                     tBIP_FS_SEEK* p_seek) {
  bip_cb.p_open = p_open;
  bip_cb.p_close = p_close;
  bip_cb.p_read = p_read;
  bip_cb.p_write = p_write;
  bip_cb.p_seek = p_seek;
}

UINT8 BIP_CheckService(UINT8 type) {
  switch (type) {
    case BIP_TYPE_IP: return bip_cb.ip.service;
    case BIP_TYPE_IS: return bip_cb.is.service;
    case BIP_TYPE_RS: return bip_cb.rs.service;
    case BIP_TYPE_RP: return bip_cb.rp.service;
    default: return 0;
  }
}

UINT8 BIP_StartInitiator(const tBIP_IP_START* p) {
  return p ? post_api(BIP_ROLE_IP, BIP_API_START, p, sizeof *p) : BIP_INVALID_OP;
}
UINT8 BIP_StartRefService(const tBIP_IS_START* p) {
  return p ? post_api(BIP_ROLE_IS, BIP_API_START, p, sizeof *p) : BIP_INVALID_OP;
}
UINT8 BIP_StartResponder(const tBIP_RP_START* p) {
  return p ? post_api(BIP_ROLE_RP, BIP_API_START, p, sizeof *p) : BIP_INVALID_OP;
}

UINT8 BIP_ConRefService(const tBIP_RS_START* p) {
  if (!p) return BIP_INVALID_OP;
  struct {
    BD_ADDR bd_addr;
    tBIP_RS_START rec;
  } m{};
  // The reference service is looked for on the device that is connected to the responder, so
  // without such a peer the call fails before a message is posted.
  if (!OBX_GetPeerAddr(bip_cb.rp.handle, m.bd_addr)) return BIP_NO_RESOURCES;
  m.rec = *p;
  // The message holds the address followed by the start record, and bip_rs_start gets both
  // together.
  return post_api(BIP_ROLE_RS, BIP_API_START, &m, sizeof m);
}

UINT8 BIP_StopInitiator() { return post_api(BIP_ROLE_IP, BIP_API_STOP, nullptr, 0); }
UINT8 BIP_StopRefService() { return post_api(BIP_ROLE_IS, BIP_API_STOP, nullptr, 0); }
UINT8 BIP_StopResponder() { return post_api(BIP_ROLE_RP, BIP_API_STOP, nullptr, 0); }
UINT8 BIP_DisconRefService() { return post_api(BIP_ROLE_RS, BIP_API_STOP, nullptr, 0); }

UINT8 BIP_Close(UINT8 type) {
  if (type != BIP_TYPE_RP && type != BIP_TYPE_IS) return BIP_INVALID_OP;
  // The value of the byte is not read. sa_stop looks at whether the message has a record at all,
  // and the stop calls send none.
  const UINT8 keep = 1;
  return post_api(role_of_type(type), BIP_API_STOP, &keep, 1);
}

UINT8 BIP_Auth(UINT8 type, const tBIP_AUTH_REC* p_auth) {
  if (type < BIP_TYPE_IP || type > BIP_TYPE_RP) return BIP_NO_RESOURCES;
  // A length counts only together with its pointer; a null password or user id is sent as length
  // 0.
  UINT8 plen = p_auth && p_auth->p_password ? p_auth->password_len : 0;
  UINT8 ulen = p_auth && p_auth->p_userid ? p_auth->userid_len : 0;
  tBIP_MSG* p = bip_alloc_msg(sizeof(tBIP_AUTH_MSG), size_t(plen) + ulen);
  if (!p) return BIP_NO_RESOURCES;
  auto* a = static_cast<tBIP_AUTH_MSG*>(p->p_data);
  UINT8* x = behind(p, sizeof(tBIP_AUTH_MSG));
  if (plen) std::memcpy(x, p_auth->p_password, plen), a->p_password = x, a->password_len = plen;
  // The user id lies directly behind the password. With 4 password bytes it starts at x + 4, and
  // both stay inside the plen + ulen bytes reserved above.
  if (ulen) std::memcpy(x + plen, p_auth->p_userid, ulen), a->p_userid = x + plen, a->userid_len = ulen;
  p->hdr.len = UINT16(sizeof(tBIP_MSG) + align8(sizeof(tBIP_AUTH_MSG)) + plen + ulen);
  bip_post(role_of_type(type), BIP_API_AUTH, &p->hdr);
  return BIP_SUCCESS;
}

UINT8 BIP_GetRequest(UINT8 type, UINT8 op, const void* p_req) { return post_op(type, op, p_req, FALSE, FALSE); }
UINT8 BIP_PutRequest(UINT8 type, UINT8 op, const void* p_req) {
  // A file name is a server's answer to a running Put, so it is not accepted as a request.
  if (op == BIP_OP_FILE_NAME) return BIP_INVALID_OP;
  return post_op(type, op, p_req, TRUE, FALSE);
}
UINT8 BIP_GetResponse(UINT8 type, UINT8 op, const void* p_rsp) { return post_op(type, op, p_rsp, FALSE, TRUE); }
UINT8 BIP_PutResponse(UINT8 type, UINT8 op, const void* p_rsp) {
  // The name is not an operation of the tables and skips the function check; sa_put_rsp tests that
  // a Put is running. A null name is posted without a record, and for a Put with a file sa_put_rsp
  // then answers with an internal error.
  if (op == BIP_OP_FILE_NAME) {
    if (type < BIP_TYPE_IP || type > BIP_TYPE_RP) return BIP_INVALID_OP;
    size_t rec = p_rsp ? std::strlen(static_cast<const char*>(p_rsp)) + 1 : 0;
    // rec includes the terminator, so the longest accepted name has BIP_NAME_SIZE - 1 characters.
    if (rec > BIP_NAME_SIZE) return BIP_INVALID_OP;
    tBIP_MSG* p = bip_alloc_msg(rec, 0);
    if (!p) return BIP_NO_RESOURCES;
    if (rec) std::memcpy(p->p_data, p_rsp, rec);
    p->hdr.layer_specific = op;
    bip_post(role_of_type(type), BIP_API_PUT, &p->hdr);
    return BIP_SUCCESS;
  }
  return post_op(type, op, p_rsp, TRUE, TRUE);
}

UINT8 BIP_AbortRequest(UINT8 type) {
  // Aborting is a client's call, so the two server types are turned away here.
  if (type != BIP_TYPE_IP && type != BIP_TYPE_RS) return BIP_CANNOT_ABORT;
  return post_api(role_of_type(type), BIP_API_ABORT, nullptr, 0);
}

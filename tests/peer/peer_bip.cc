// Imaging commands of kvl_stack_peer: the responder (answered as an
// imaging server application would, from files of the device root's
// /data/bip), the initiator with one command per operation, the
// referenced-objects server and the responder's secondary client; and the
// engine's file-system call-outs over /data/bip that answer later, from a
// console message, and can fail on purpose (a write after some bytes, a
// read held back until released). Names that could act as paths are
// refused by the call-outs. Reports:
//   EVT bip <role> <event name> <status> [details]   each callback event
//   EVT bip_fs <what> <details>                     a call-out's answer of note
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "peer_commands.h"
#include "platform/android/device_root.h"
#include "stack/bip/bip_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/goep/goep_api.h"
#include "stack/obex/obx_api.h"

namespace kvl_peer {
namespace {

std::string hx(unsigned v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}
std::string dir() {
  std::string d = kvl_dev_path("/data/bip");
  mkdir(kvl_dev_path("/data").c_str(), 0755);
  mkdir(d.c_str(), 0755);
  return d;
}
std::string text_or_dash(const char* s) { return s && s[0] ? s : "-"; }

// ---- the file-system call-outs ----

struct FsReq {
  enum Kind { kOpen, kRead, kWrite } kind = kOpen;
  std::string name;
  UINT16 flags = 0;
  INT32 fd = -1;
  UINT8* p_buf = nullptr;
  std::vector<UINT8> data;
  UINT16 len = 0;
  UINT16 event = 0;
};
std::deque<FsReq> g_fs_queue;
std::map<INT32, FILE*> g_files;
INT32 g_next_fd = 3;
long g_fail_write_after = -1;  // bytes written before a write fails (disk full)
long g_written = 0;
bool g_hold_read = false;
std::deque<FsReq> g_held;

void post_fs() {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (!p) return;
  *p = BT_HDR{kBipFsMsg, 0, 0, 0};
  GKI_send_msg(BTU_TASK, TASK_MBOX_0, p);
}

void fs_open(const char* p_name, UINT16 flags, UINT32, UINT16 event, UINT8) {
  FsReq r;
  r.kind = FsReq::kOpen;
  r.name = p_name ? p_name : "";
  r.flags = flags;
  r.event = event;
  g_fs_queue.push_back(r);
  post_fs();
}
void fs_close(INT32 fd, UINT8) {
  auto it = g_files.find(fd);
  if (it == g_files.end()) return;
  std::fclose(it->second);
  g_files.erase(it);
}
void fs_read(INT32 fd, UINT8* p, UINT16 len, UINT16 event, UINT8) {
  FsReq r;
  r.kind = FsReq::kRead;
  r.fd = fd, r.p_buf = p, r.len = len, r.event = event;
  g_fs_queue.push_back(r);
  post_fs();
}
void fs_write(INT32 fd, const UINT8* p, UINT16 len, UINT16 event, UINT8) {
  FsReq r;
  r.kind = FsReq::kWrite;
  r.fd = fd, r.data.assign(p, p + len), r.len = len, r.event = event;
  g_fs_queue.push_back(r);
  post_fs();
}
void fs_seek(INT32 fd, INT32 offset, UINT8 origin, UINT8) {
  auto it = g_files.find(fd);
  if (it != g_files.end()) std::fseek(it->second, offset, origin == 0 ? SEEK_SET : SEEK_CUR);
}

void fs_answer(FsReq& r) {
  switch (r.kind) {
    case FsReq::kOpen: {
      // The call-out layer takes plain file names only.
      if (!BIP_IsSafeName(r.name.c_str())) {
        emit("bip_fs refused " + (r.name.empty() ? std::string("-") : r.name));
        GOEP_OpenRsp(0xFFFFFFFF, 1, 0xFFFFFFFF, r.event);
        return;
      }
      std::string path = dir() + "/" + r.name;
      FILE* f = nullptr;
      if (r.flags == BIP_OPEN_READ) f = std::fopen(path.c_str(), "rb");
      else if (r.flags == BIP_OPEN_CREATE_KEEP) f = std::fopen(path.c_str(), "r+b"), f = f ? f : std::fopen(path.c_str(), "w+b");
      else f = std::fopen(path.c_str(), "wb");
      if (!f) {
        GOEP_OpenRsp(0xFFFFFFFF, 1, 0xFFFFFFFF, r.event);
        return;
      }
      struct stat st {};
      UINT32 size = fstat(fileno(f), &st) == 0 ? UINT32(st.st_size) : 0xFFFFFFFF;
      INT32 fd = g_next_fd++;
      g_files[fd] = f;
      GOEP_OpenRsp(UINT32(fd), 0, size, r.event);
      return;
    }
    case FsReq::kRead: {
      auto it = g_files.find(r.fd);
      if (it == g_files.end()) {
        GOEP_ReadRsp(UINT32(r.fd), 1, 0, r.event);
        return;
      }
      size_t n = std::fread(r.p_buf, 1, r.len, it->second);
      int c = std::fgetc(it->second);
      bool eof = c == EOF;
      if (!eof) std::ungetc(c, it->second);
      GOEP_ReadRsp(UINT32(r.fd), eof ? BIP_CI_EOF : BIP_CI_OK, UINT16(n), r.event);
      return;
    }
    case FsReq::kWrite: {
      auto it = g_files.find(r.fd);
      bool full = g_fail_write_after >= 0 && g_written + long(r.len) > g_fail_write_after;
      if (it == g_files.end() || full) {
        if (full) emit("bip_fs write_failed " + std::to_string(g_written));
        GOEP_WriteRsp(UINT32(r.fd), 1, r.event);
        return;
      }
      size_t n = std::fwrite(r.data.data(), 1, r.data.size(), it->second);
      g_written += long(n);
      GOEP_WriteRsp(UINT32(r.fd), n == r.data.size() ? BIP_CI_OK : 1, r.event);
      return;
    }
  }
}

void on_fs_msg(BT_HDR* p) {
  GKI_freebuf(p);
  if (g_fs_queue.empty()) return;
  FsReq r = g_fs_queue.front();
  g_fs_queue.pop_front();
  if (r.kind == FsReq::kRead && g_hold_read) {
    g_hold_read = false;
    emit("bip_fs read_held");
    g_held.push_back(r);
    return;
  }
  fs_answer(r);
}

// bip_fs [fail_write <bytes>] [hold_read] [release] [reset]
bool cmd_fs(const Args& a, std::string* reply) {
  BIP_SetFsCbacks(fs_open, fs_close, fs_read, fs_write, fs_seek);
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned long n = 0;
    if (a[i] == "fail_write" && arg_num(a, i + 1, 0x7FFFFFFF, &n, reply)) {
      g_fail_write_after = long(n), g_written = 0, ++i;
    } else if (a[i] == "hold_read") {
      g_hold_read = true;
    } else if (a[i] == "release") {
      while (!g_held.empty()) fs_answer(g_held.front()), g_held.pop_front();
    } else if (a[i] == "reset") {
      g_fail_write_after = -1, g_written = 0, g_hold_read = false;
    } else {
      return arg_fail(reply, "bad option " + a[i]);
    }
  }
  return true;
}

// ---- events ----

const char* const kClientEvt[] = {"start", "connect", "auth", "error", "close", "timeout", "sdp", "abort",
                                  "put_rsp", "get_done", "caps", "list", "props", "image", "thumb", "attach",
                                  "partial", "status"};
const char* const kServerEvt[] = {"start", "connected", "auth", "error", "close", "timeout", "abort_ind", "sent",
                                  "caps_ind", "list_ind", "props_ind", "image_ind", "thumb_ind", "attach_ind",
                                  "stored", "delete_ind", "monitor_ind", "status_ind", "put_ind", "thumb_put_ind",
                                  "attach_put_ind", "display_ind", "print_ind", "archive_ind"};

std::string client_details(UINT8 e, void* d) {
  if (!d) return "";
  switch (e) {
    case BIP_CONNECT_EVT: return " " + bd_addr_text(static_cast<UINT8*>(d));
    case BIP_API_ERR_EVT: return std::string(" ") + static_cast<char*>(d);
    case BIP_SDP_EVT: return " scn=" + std::to_string(static_cast<tBIP_SDP_RESULT*>(d)->scn);
    case BIP_ABORT_EVT: return " " + text_or_dash(static_cast<char*>(d));
    case BIP_PUT_RSP_EVT: {
      auto* r = static_cast<tBIP_PUT_RSP_EVT*>(d);
      return " " + hx(r->rsp_code) + " " + text_or_dash(r->p_handle);
    }
    case BIP_GET_CMPL_EVT: return " " + hx(*static_cast<UINT8*>(d));
    case 10: {
      auto* c = static_cast<tBIP_IMAGING_CAPS*>(d);
      return " formats=" + std::to_string(c->num_img_fmts) + " first=" +
             text_or_dash(c->num_img_fmts ? c->p_img_fmts[0].encoding : "") + " preferred=" +
             text_or_dash(c->preferred.encoding) + " mask=" + hx(c->mask);
    }
    case 11: {
      auto* l = static_cast<tBIP_LIST_EVT*>(d);
      std::string s = " nb=" + std::to_string(l->nb_ret_hdl) + " entries=" + std::to_string(l->num_entries);
      if (l->num_entries) s += " " + std::string(l->p_entries[0].handle) + ".." + l->p_entries[l->num_entries - 1].handle;
      return s;
    }
    case 12: {
      auto* p = static_cast<tBIP_IMAGE_PROPS*>(d);
      return " " + text_or_dash(p->handle) + " " + text_or_dash(p->native.encoding) + " " +
             std::to_string(p->native.width) + "*" + std::to_string(p->native.height) +
             " variants=" + std::to_string(p->num_variants) + " attachments=" + std::to_string(p->num_attachments) +
             (p->num_attachments ? " " + std::string(p->p_attachments[0].name) : "");
    }
    case 13: return " length=" + std::to_string(*static_cast<UINT32*>(d));
    case 16: {
      auto* p = static_cast<tBIP_PARTIAL_EVT*>(d);
      return " length=" + std::to_string(p->obj_len) + " total=" + std::to_string(p->total_size) +
             " end=" + std::to_string(p->end_flag);
    }
    case 17: return " " + hx(*static_cast<UINT8*>(d));
    default: return "";
  }
}

void on_client(const char* role, UINT8 e, void* d, UINT8 status) {
  std::string name = e < sizeof kClientEvt / sizeof kClientEvt[0] ? kClientEvt[e] : std::to_string(e);
  // The initiator's event 16 is the monitoring image: its handle.
  if (e == 16 && role == std::string("ip")) {
    std::string h = d ? std::string(static_cast<char*>(d), strnlen(static_cast<char*>(d), BIP_HANDLE_SIZE)) : "";
    emit("bip ip monitor " + std::to_string(status) + " " + text_or_dash(h.c_str()));
    return;
  }
  emit(std::string("bip ") + role + " " + name + " " + std::to_string(status) + client_details(e, d));
}
void on_ip(UINT8 e, void* d, UINT8 s) { on_client("ip", e, d, s); }
void on_rs(UINT8 e, void* d, UINT8 s) { on_client("rs", e, d, s); }

// ---- the responder's answers ----

unsigned g_list_count = 3;
UINT8 g_put_op = 0;
UINT8 g_type_rp = BIP_TYPE_RP;

void answer_server(UINT8 type, UINT8 e, void* d, std::string* line) {
  switch (e) {
    case 8: {
      static tBIP_IMAGE_DESC fmts[2];
      std::strcpy(fmts[0].encoding, "JPEG"), fmts[0].width = 1280, fmts[0].height = 960, fmts[0].size = 400000;
      std::strcpy(fmts[1].encoding, "PNG"), fmts[1].width = 640, fmts[1].height = 480;
      static tBIP_ATTACH_FMT att[1] = {{"text/plain", "UTF-8"}};
      tBIP_IMAGING_CAPS c{};
      c.mask = BIP_CAPS_PREFERRED | BIP_CAPS_FILTERING;
      std::strcpy(c.preferred.encoding, "JPEG");
      c.preferred.width = 640, c.preferred.height = 480;
      c.p_img_fmts = fmts, c.num_img_fmts = 2, c.p_att_fmts = att, c.num_att_fmts = 1;
      c.filter_created = c.filter_modified = 1;
      BIP_GetResponse(type, BIP_OP_GET_CAPS, &c);
      break;
    }
    case 9: {
      auto* q = static_cast<tBIP_LIST_REQ*>(d);
      if (q) *line += " nb=" + std::to_string(q->nb_ret_hdl) + " offset=" + std::to_string(q->start_offset);
      std::vector<tBIP_LIST_ENTRY> entries(g_list_count);
      for (unsigned i = 0; i < g_list_count; ++i) {
        std::snprintf(entries[i].handle, BIP_HANDLE_SIZE, "%07u", (1000000 + i) % 10000000u);
        std::strcpy(entries[i].created, "20260102T030405Z");
        std::strcpy(entries[i].modified, "20261224T235959Z");
      }
      tBIP_LIST_RSP r{};
      r.nb_ret_hdl = UINT16(g_list_count);
      r.p_entries = entries.data();
      if (q) r.filter = q->filter;
      BIP_GetResponse(type, BIP_OP_GET_LIST, &r);
      break;
    }
    case 10: {
      const char* h = static_cast<char*>(d);
      *line += " " + text_or_dash(h);
      static tBIP_IMAGE_DESC var[1];
      std::strcpy(var[0].encoding, "JPEG"), var[0].width = 160, var[0].height = 120;
      static tBIP_ATTACH_PROP att[1];
      std::strcpy(att[0].content_type, "text/plain"), std::strcpy(att[0].name, "notes.txt"), att[0].size = 120;
      tBIP_IMAGE_PROPS_RSP r{};
      if (h) std::snprintf(r.props.handle, BIP_HANDLE_SIZE, "%s", h);
      std::strcpy(r.props.friendly_name, "beach");
      std::strcpy(r.props.native.encoding, "JPEG");
      r.props.native.width = 1280, r.props.native.height = 960, r.props.native.size = 5000;
      r.props.p_variants = var, r.props.num_variants = 1, r.props.p_attachments = att, r.props.num_attachments = 1;
      r.rsp_code = OBX_RSP_OK;
      BIP_GetResponse(type, BIP_OP_GET_PROPS, &r);
      break;
    }
    case 11:
    case 12: {
      tBIP_FILE_RSP r{};
      const char* h = e == 11 ? static_cast<tBIP_GET_IMG_IND*>(d)->handle : static_cast<char*>(d);
      *line += " " + text_or_dash(h);
      if (e == 11 && static_cast<tBIP_GET_IMG_IND*>(d)->p_desc)
        *line += " " + text_or_dash(static_cast<tBIP_GET_IMG_IND*>(d)->p_desc->encoding);
      std::snprintf(r.file, sizeof r.file, e == 11 ? "%s.jpg" : "%s_thm.jpg", h);
      r.rsp_code = OBX_RSP_OK;
      BIP_GetResponse(type, UINT8(e == 11 ? BIP_OP_GET_IMAGE : BIP_OP_GET_THUMB), &r);
      break;
    }
    case 13: {  // GetLinkedAttachment
      auto* q = static_cast<tBIP_GET_ATT_IND*>(d);
      *line += " " + text_or_dash(q->handle) + " " + text_or_dash(q->att_name);
      tBIP_FILE_RSP r{};
      std::snprintf(r.file, sizeof r.file, "%s", (std::string("att_") + q->att_name).c_str());
      r.rsp_code = OBX_RSP_OK;
      BIP_GetResponse(type, BIP_OP_GET_ATTACH, &r);
      break;
    }
    case 16: {  // GetMonitoringImage: the store flag
      *line += " store=" + std::to_string(*static_cast<UINT8*>(d));
      char h[BIP_HANDLE_SIZE] = "1000077";
      tBIP_MONITOR_RSP r{h, "monitor.jpg"};
      BIP_GetResponse(type, BIP_OP_GET_MONITOR, &r);
      break;
    }
    case 21: {  // RemoteDisplay
      auto* q = static_cast<tBIP_RDISP_REQ*>(d);
      *line += " " + text_or_dash(q->p_handle) + " op=" + std::to_string(q->disp_op);
      tBIP_PUT_IMG_RSP r{"1000005", OBX_RSP_OK};
      BIP_PutResponse(type, BIP_OP_REMOTE_DISP, &r);
      break;
    }
    case 22:
    case 23: {  // StartPrint (a print-control body follows), StartArchive
      const UINT8* id = static_cast<UINT8*>(d);
      std::string hex;
      for (int i = 0; i < BIP_SERVICE_ID_SIZE; ++i) hex += "0123456789abcdef"[id[i] >> 4], hex += "0123456789abcdef"[id[i] & 15];
      *line += " " + hex;
      UINT8 code = OBX_RSP_OK;
      if (e == 22) g_put_op = BIP_OP_START_PRINT, BIP_PutResponse(type, BIP_OP_FILE_NAME, "print_ctl.txt");
      else BIP_PutResponse(type, BIP_OP_START_ARCHIVE, &code);
      break;
    }
    case 14:
      if (type == BIP_TYPE_IS) {  // GetPartialImage
        auto* q = static_cast<tBIP_PARTIAL_IND*>(d);
        *line += " " + text_or_dash(q->name) + " " + std::to_string(q->length) + " " + std::to_string(q->offset);
        tBIP_FILE_RSP r{};
        std::snprintf(r.file, sizeof r.file, "%s", q->name);
        r.rsp_code = OBX_RSP_OK;
        BIP_GetResponse(type, BIP_OP_GET_PARTIAL, &r);
      } else if (g_put_op == BIP_OP_PUT_IMAGE) {
        tBIP_PUT_IMG_RSP r{"1000042", OBX_RSP_OK};
        BIP_PutResponse(type, g_put_op, &r);
      } else if (g_put_op) {
        UINT8 code = OBX_RSP_OK;
        BIP_PutResponse(type, g_put_op, &code);
      }
      break;
    case 15: {
      *line += " " + text_or_dash(static_cast<char*>(d));
      UINT8 code = OBX_RSP_OK;
      BIP_PutResponse(type, BIP_OP_DELETE, &code);
      break;
    }
    case 17: {
      UINT8 code = 0;
      BIP_GetResponse(type, BIP_OP_GET_STATUS, &code);
      break;
    }
    case 18: {
      auto* q = static_cast<tBIP_PUT_IMG_IND*>(d);
      g_put_op = BIP_OP_PUT_IMAGE;
      *line += " " + text_or_dash(q->name) + " " + text_or_dash(q->desc.encoding) + " " + std::to_string(q->desc.width) +
               "*" + std::to_string(q->desc.height) + " " + std::to_string(q->desc.size);
      std::string file = std::string("put_") + q->name;
      BIP_PutResponse(type, BIP_OP_FILE_NAME, file.c_str());
      break;
    }
    case 19: {
      g_put_op = BIP_OP_PUT_THUMB;
      std::string file = std::string("thm_") + static_cast<char*>(d) + ".jpg";
      *line += " " + text_or_dash(static_cast<char*>(d));
      BIP_PutResponse(type, BIP_OP_FILE_NAME, file.c_str());
      break;
    }
    case 20: {
      auto* q = static_cast<tBIP_PUT_ATT_IND*>(d);
      g_put_op = BIP_OP_PUT_ATTACH;
      *line += " " + text_or_dash(q->handle) + " " + text_or_dash(q->desc.name);
      std::string file = std::string("att_") + q->desc.name;
      BIP_PutResponse(type, BIP_OP_FILE_NAME, file.c_str());
      break;
    }
    case BIP_API_ERR_EVT: *line += std::string(" ") + text_or_dash(static_cast<char*>(d)); break;
    case BIP_ABORT_IND_EVT: *line += " " + text_or_dash(static_cast<char*>(d)); break;
    case BIP_CONNECT_EVT: *line += " " + bd_addr_text(static_cast<UINT8*>(d)); break;
    default: break;
  }
}

void on_server(UINT8 type, const char* role, UINT8 e, void* d, UINT8 status) {
  std::string name = e < sizeof kServerEvt / sizeof kServerEvt[0] ? kServerEvt[e] : std::to_string(e);
  if (type == BIP_TYPE_IS && e == 14) name = "partial_ind";
  std::string line = std::string("bip ") + role + " " + name + " " + std::to_string(status);
  if (e != BIP_START_EVT && (d || e == 17 || e == 8 || e == BIP_OBJ_STORED_EVT)) answer_server(type, e, d, &line);
  emit(line);
}
void on_rp(UINT8 e, void* d, UINT8 s) { on_server(g_type_rp, "rp", e, d, s); }
void on_is(UINT8 e, void* d, UINT8 s) { on_server(BIP_TYPE_IS, "is", e, d, s); }

void open_rfcomm_security(UINT8 scn) {
  static UINT8 next_id = 90;
  for (BOOLEAN orig : {FALSE, TRUE}) BTM_SetSecurityLevel(orig, "RFCOMM", next_id, 0, 3, 0, 0);
  (void)scn;
  ++next_id;
}

// ---- commands ----

// bip_rp_start <scn> <features> <functions> [capabilities [auth]]
bool cmd_rp_start(const Args& a, std::string* reply) {
  unsigned long scn, ft, fns, caps = 1;
  if (!arg_num(a, 0, 30, &scn, reply) || !arg_num(a, 1, 0xFFFF, &ft, reply) ||
      !arg_num(a, 2, 0xFFFFFFFF, &fns, reply) || (a.size() > 3 && !arg_num(a, 3, 0xFF, &caps, reply)))
    return false;
  open_rfcomm_security(UINT8(scn));
  tBIP_RP_START s{};
  s.p_cback = on_rp;
  s.scn = UINT8(scn);
  s.features = UINT16(ft);
  s.functions = UINT32(fns);
  s.capabilities = UINT8(caps);
  s.authenticate = a.size() > 4 && a[4] == "auth";
  std::strcpy(s.service_name, "Imaging");
  s.capacity[7] = 0x10;
  UINT8 r = BIP_StartResponder(&s);
  return r == BIP_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r));
}

// bip_is_start <scn> <service id, 32 hex digits>
bool cmd_is_start(const Args& a, std::string* reply) {
  unsigned long scn;
  std::vector<UINT8> id;
  if (!arg_num(a, 0, 30, &scn, reply) || a.size() < 2 || !parse_hex(a[1], &id) || id.size() != 16)
    return arg_fail(reply, "usage");
  open_rfcomm_security(UINT8(scn));
  tBIP_IS_START s{};
  s.functions = 0x1000;
  s.scn = UINT8(scn);
  std::memcpy(s.service_id, id.data(), 16);
  std::strcpy(s.service_name, "Referenced objects");
  s.p_cback = on_is;
  s.service = BIP_SERVICE_REF_OBJECTS;
  UINT8 r = BIP_StartRefService(&s);
  return r == BIP_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r));
}

// bip_ip_start <bd_addr> <service> [scn]
bool cmd_ip_start(const Args& a, std::string* reply) {
  tBIP_IP_START s{};
  unsigned long svc, scn = 0;
  if (a.empty() || !parse_bd_addr(a[0], s.bd_addr)) return arg_fail(reply, "bad bd_addr");
  if (!arg_num(a, 1, 0xFF, &svc, reply) || (a.size() > 2 && !arg_num(a, 2, 30, &scn, reply))) return false;
  open_rfcomm_security(0);
  s.service = UINT8(svc);
  s.scn = UINT8(scn);
  s.p_cback = on_ip;
  UINT8 r = BIP_StartInitiator(&s);
  return r == BIP_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r));
}

// bip_rs_start <service id, 32 hex digits>: connects back to the
// initiator of the responder's session.
bool cmd_rs_start(const Args& a, std::string* reply) {
  std::vector<UINT8> id;
  if (a.empty() || !parse_hex(a[0], &id) || id.size() != 16) return arg_fail(reply, "usage");
  tBIP_RS_START s{};
  s.p_cback = on_rs;
  s.service = BIP_SERVICE_REF_OBJECTS;
  std::memcpy(s.service_id, id.data(), 16);
  UINT8 r = BIP_ConRefService(&s);
  return r == BIP_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r));
}

UINT8 role_type(const std::string& r) { return r == "rs" ? BIP_TYPE_RS : BIP_TYPE_IP; }
bool done(UINT8 r, std::string* reply) { return r == BIP_SUCCESS ? true : arg_fail(reply, "result " + std::to_string(r)); }

// bip_get <ip|rs> caps|list <nb>|props <handle>|image <handle> <file> [enc]|thumb <handle> <file>|
//         partial <name> <len> <offset> <file>|status|attach <handle> <name> <file>|monitor <0|1> <file>
bool cmd_get(const Args& a, std::string* reply) {
  if (a.size() < 2) return arg_fail(reply, "usage");
  UINT8 t = role_type(a[0]);
  const std::string& op = a[1];
  if (op == "caps") return done(BIP_GetRequest(t, BIP_OP_GET_CAPS, nullptr), reply);
  if (op == "status") return done(BIP_GetRequest(t, BIP_OP_GET_STATUS, nullptr), reply);
  if (op == "list") {
    unsigned long nb;
    if (!arg_num(a, 2, 0xFFFF, &nb, reply)) return false;
    tBIP_LIST_REQ q{};
    q.nb_ret_hdl = UINT16(nb);
    q.filter.mask = BIP_FILTER_CREATED;
    std::strcpy(q.filter.created_from, "20260101T000000");
    return done(BIP_GetRequest(t, BIP_OP_GET_LIST, &q), reply);
  }
  if (op == "props" && a.size() > 2) {
    char h[BIP_HANDLE_SIZE] = {};
    std::snprintf(h, sizeof h, "%s", a[2].c_str());
    return done(BIP_GetRequest(t, BIP_OP_GET_PROPS, h), reply);
  }
  if (op == "image" && a.size() > 3) {
    tBIP_GET_IMG_REQ q{};
    tBIP_IMAGE_DESC d{};
    std::snprintf(d.encoding, sizeof d.encoding, "%s", a.size() > 4 ? a[4].c_str() : "JPEG");
    q.p_desc = &d;
    std::snprintf(q.handle, sizeof q.handle, "%s", a[2].c_str());
    std::snprintf(q.file, sizeof q.file, "%s", a[3].c_str());
    return done(BIP_GetRequest(t, BIP_OP_GET_IMAGE, &q), reply);
  }
  if (op == "thumb" && a.size() > 3) {
    tBIP_GET_THM_REQ q{};
    std::snprintf(q.handle, sizeof q.handle, "%s", a[2].c_str());
    std::snprintf(q.file, sizeof q.file, "%s", a[3].c_str());
    return done(BIP_GetRequest(t, BIP_OP_GET_THUMB, &q), reply);
  }
  if (op == "attach" && a.size() > 4) {
    tBIP_GET_ATT_REQ q{};
    std::snprintf(q.handle, sizeof q.handle, "%s", a[2].c_str());
    std::snprintf(q.att_name, sizeof q.att_name, "%s", a[3].c_str());
    std::snprintf(q.file, sizeof q.file, "%s", a[4].c_str());
    return done(BIP_GetRequest(t, BIP_OP_GET_ATTACH, &q), reply);
  }
  if (op == "monitor" && a.size() > 3) {
    tBIP_MONITOR_REQ q{};
    q.store = a[2] == "1";
    std::snprintf(q.file, sizeof q.file, "%s", a[3].c_str());
    return done(BIP_GetRequest(t, BIP_OP_GET_MONITOR, &q), reply);
  }
  if (op == "partial" && a.size() > 5) {
    tBIP_PARTIAL_REQ q{};
    unsigned long len, off;
    if (!arg_num(a, 3, 0xFFFFFFFF, &len, reply) || !arg_num(a, 4, 0xFFFFFFFF, &off, reply)) return false;
    std::snprintf(q.name, sizeof q.name, "%s", a[2].c_str());
    q.length = UINT32(len), q.offset = UINT32(off);
    std::snprintf(q.file, sizeof q.file, "%s", a[5].c_str());
    return done(BIP_GetRequest(t, BIP_OP_GET_PARTIAL, &q), reply);
  }
  return arg_fail(reply, "bad operation " + op);
}

// bip_put <ip|rs> image <file> <name>|thumb <file> <handle>|attach <file> <handle> <name>|delete <handle>|
//         display <handle> <op 1-4>|archive <service id hex>|print <service id hex> <file>
bool cmd_put(const Args& a, std::string* reply) {
  if (a.size() < 3) return arg_fail(reply, "usage");
  UINT8 t = role_type(a[0]);
  const std::string& op = a[1];
  if (op == "image" && a.size() > 3) {
    tBIP_PUT_IMG_REQ q{};
    std::strcpy(q.desc.encoding, "JPEG");
    q.desc.width = 1280, q.desc.height = 960;
    struct stat st {};
    q.desc.size = stat((dir() + "/" + a[2]).c_str(), &st) == 0 ? UINT32(st.st_size) : 1;
    std::snprintf(q.file, sizeof q.file, "%s", a[2].c_str());
    std::snprintf(q.name, sizeof q.name, "%s", a[3].c_str());
    return done(BIP_PutRequest(t, BIP_OP_PUT_IMAGE, &q), reply);
  }
  if (op == "thumb" && a.size() > 3) {
    tBIP_PUT_THM_REQ q{};
    std::snprintf(q.file, sizeof q.file, "%s", a[2].c_str());
    std::snprintf(q.handle, sizeof q.handle, "%s", a[3].c_str());
    return done(BIP_PutRequest(t, BIP_OP_PUT_THUMB, &q), reply);
  }
  if (op == "attach" && a.size() > 4) {
    tBIP_PUT_ATT_REQ q{};
    std::snprintf(q.file, sizeof q.file, "%s", a[2].c_str());
    std::snprintf(q.handle, sizeof q.handle, "%s", a[3].c_str());
    q.desc.mask = BIP_ATT_CONTENT_TYPE | BIP_ATT_NAME;
    std::strcpy(q.desc.content_type, "text/plain");
    std::snprintf(q.desc.name, sizeof q.desc.name, "%s", a[4].c_str());
    return done(BIP_PutRequest(t, BIP_OP_PUT_ATTACH, &q), reply);
  }
  if (op == "display" && a.size() > 3) {
    char h[BIP_HANDLE_SIZE] = {};
    std::snprintf(h, sizeof h, "%s", a[2].c_str());
    unsigned long dop;
    if (!arg_num(a, 3, 4, &dop, reply)) return false;
    tBIP_RDISP_REQ q{h, UINT8(dop)};
    return done(BIP_PutRequest(t, BIP_OP_REMOTE_DISP, &q), reply);
  }
  std::vector<UINT8> id;
  if (op == "archive" || op == "print") {
    if (!parse_hex(a[2], &id) || id.size() != BIP_SERVICE_ID_SIZE) return arg_fail(reply, "bad service id");
    if (op == "archive") return done(BIP_PutRequest(t, BIP_OP_START_ARCHIVE, id.data()), reply);
    if (a.size() < 4) return arg_fail(reply, "usage");
    tBIP_START_PRINT_REQ q{};
    std::memcpy(q.service_id, id.data(), BIP_SERVICE_ID_SIZE);
    std::snprintf(q.file, sizeof q.file, "%s", a[3].c_str());
    return done(BIP_PutRequest(t, BIP_OP_START_PRINT, &q), reply);
  }
  if (op == "delete") {
    char h[BIP_HANDLE_SIZE] = {};
    std::snprintf(h, sizeof h, "%s", a[2].c_str());
    return done(BIP_PutRequest(t, BIP_OP_DELETE, h), reply);
  }
  return arg_fail(reply, "bad operation " + op);
}

bool cmd_abort(const Args& a, std::string* reply) {
  return done(BIP_AbortRequest(role_type(a.empty() ? "ip" : a[0])), reply);
}

// bip_stop ip|rp|is|rs
bool cmd_stop(const Args& a, std::string* reply) {
  if (a.empty()) return arg_fail(reply, "usage");
  if (a[0] == "ip") return done(BIP_StopInitiator(), reply);
  if (a[0] == "rp") return done(BIP_StopResponder(), reply);
  if (a[0] == "is") return done(BIP_StopRefService(), reply);
  if (a[0] == "rs") return done(BIP_DisconRefService(), reply);
  return arg_fail(reply, "bad role");
}

// bip_auth <ip|rp|is|rs> <password>: the password for the challenge just
// reported.
bool cmd_auth(const Args& a, std::string* reply) {
  if (a.size() < 2) return arg_fail(reply, "usage");
  UINT8 t = a[0] == "rp" ? g_type_rp : a[0] == "is" ? BIP_TYPE_IS : role_type(a[0]);
  tBIP_AUTH_REC r{reinterpret_cast<const UINT8*>(a[1].data()), nullptr, UINT8(a[1].size()), 0};
  return done(BIP_Auth(t, &r), reply);
}

// bip_rp_list <count>: how many entries the responder lists
bool cmd_rp_list(const Args& a, std::string* reply) {
  unsigned long n;
  if (!arg_num(a, 0, 2000, &n, reply)) return false;
  g_list_count = unsigned(n);
  return true;
}

const Registrar kBip(
    {{"bip_fs", "[fail_write <bytes>] [hold_read] [release] [reset]", cmd_fs},
     {"bip_rp_start", "<scn> <features> <functions> [capabilities]", cmd_rp_start},
     {"bip_rp_list", "<count>", cmd_rp_list},
     {"bip_is_start", "<scn> <service id hex>", cmd_is_start},
     {"bip_ip_start", "<bd_addr> <service> [scn]", cmd_ip_start},
     {"bip_rs_start", "<service id hex>", cmd_rs_start},
     {"bip_get", "<ip|rs> <operation> <args...>", cmd_get},
     {"bip_put", "<ip|rs> <operation> <args...>", cmd_put},
     {"bip_abort", "[ip|rs]", cmd_abort},
     {"bip_auth", "<ip|rp|is|rs> <password>", cmd_auth},
     {"bip_stop", "ip|rp|is|rs", cmd_stop}},
    [] { on_peer_msg(kBipFsMsg, on_fs_msg); });

}  // namespace
}  // namespace kvl_peer

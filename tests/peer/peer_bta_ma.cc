// Message access commands of kvl_stack_peer. The server side: the
// application layer's message access server with the console as its
// message glue; its store keeps folders as the device root's directories
// below the instance's root, one message (`mse_msg`) listed in every
// folder and served as a bMessage built by the bMessage writer, and each
// pushed message parsed back by the bMessage parser. Every access is
// allowed except to a path holding "secret". `mse_start ... open`
// registers the instance's channel without authentication, for peers that
// do not pair. The client side (`map_*`): a plain OBEX client that sends
// typed GETs and PUTs with application parameters and joins the answers;
// a listing's body is written to the file named (under the device root).
// Reports:
//   EVT mse enable <status> | start <status> <instance> | stop <status> <instance>
//   EVT mse open <instance> <bd_addr> | close <status> <instance>
//   EVT mse access <oper> <path> | folder <path> | pushed <folder> <fragments joined>
//   EVT map connect <code> | get <code> <bytes> <packets> [<tag>=<hex> ...] | put <code> [<name>]
// Folder entries and their status in full on the 32-bit target too.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "bta/ma/bta_mse_int.h"
#include "peer_commands.h"
#include "platform/android/device_root.h"
#include "stack/btm/btm_sec_api.h"

namespace kvl_peer {
namespace {

bool g_open = false;

void mse_cback(tBTA_MSE_EVT event, tBTA_MSE* p) {
  switch (event) {
    case BTA_MSE_ENABLE_EVT:
      emit("mse enable " + std::to_string(p->enable.status));
      break;
    case BTA_MSE_START_EVT:
    case BTA_MSE_STOP_EVT: {
      const std::string what = event == BTA_MSE_START_EVT ? "start " : "stop ";
      if (event == BTA_MSE_START_EVT && p->start.status == 0 && g_open)
        for (const tBTA_MSE_MA_INST_CB& i : bta_mse_cb.scb)
          if (i.in_use && i.mas_inst_id == p->start.mas_instance_id)
            BTM_SetSecurityLevel(FALSE, i.servicename, 44, 0, 3, BTM_SEC_PROTO_RFCOMM, i.scn);
      emit("mse " + what + std::to_string(p->start.status) + " " + std::to_string(p->start.mas_instance_id));
      break;
    }
    case BTA_MSE_MA_OPEN_EVT:
      emit("mse open " + std::to_string(p->ma_open.mas_instance_id) + " " + bd_addr_text(p->ma_open.bd_addr));
      break;
    case BTA_MSE_MA_CLOSE_EVT:
      emit("mse close " + std::to_string(p->ma_close.status) + " " + std::to_string(p->ma_close.mas_instance_id));
      break;
    case BTA_MSE_ACCESS_EVT: {
      const std::string path = p->access.p_path ? p->access.p_path : "";
      emit("mse access " + std::to_string(p->access.oper) + " " + path);
      BTA_MseAccessRsp(p->access.mas_session_id, p->access.oper,
                       path.find("secret") == std::string::npos ? BTA_MSE_ACCESS_ALLOW : BTA_MSE_ACCESS_FORBID,
                       nullptr);
      break;
    }
    default:
      break;
  }
}

void co_set_folder(UINT16, const char* path, UINT8) { emit(std::string("mse folder ") + path); }

// ---- the store
// Each session lists its folder on its own: two peers may list at once.
struct DirListing {
  std::vector<std::string> dirs;
  size_t at = 0;
};
std::map<UINT16, DirListing> g_listings;
std::string g_subject = "hello";
bool g_listed = false;
std::string g_msg;  // the bMessage being served
size_t g_msg_at = 0;

void co_folder(UINT16 sess, const char* path, BOOLEAN first, tBTA_FS_DIRENTRY* e, UINT16 evt, UINT8) {
  DirListing& l = g_listings[sess];
  if (first) {
    l = DirListing{};
    if (DIR* d = opendir(kvl_dev_path(path).c_str())) {
      while (dirent* x = readdir(d)) {
        struct stat st;
        if (stat((kvl_dev_path(path) + "/" + x->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
          l.dirs.push_back(x->d_name);
      }
      closedir(d);
    }
    std::sort(l.dirs.begin(), l.dirs.end());
  }
  if (l.at >= l.dirs.size()) {
    bta_mse_ci_get_folder_entry(sess, BTA_MA_STATUS_EOL, evt);
    return;
  }
  snprintf(e->p_name, p_bta_mse_cfg->max_name_len + 1, "%s", l.dirs[l.at++].c_str());
  e->mode = BTA_FS_ATTR_DIR;
  bta_mse_ci_get_folder_entry(sess, BTA_MA_STATUS_OK, evt);
}
void co_ml_info(UINT16 sess, const char*, const tBTA_MSE_MSG_LIST_FILTER_PARAM*, tBTA_MSE_MSG_LIST_INFO* info,
                UINT16 evt, UINT8) {
  *info = tBTA_MSE_MSG_LIST_INFO{};
  info->num_of_msg = 1;
  info->new_msg = TRUE;
  snprintf(info->mse_time, sizeof info->mse_time, "20261227T094500");
  info->mse_time_len = 15;
  bta_mse_ci_get_msg_list_info(sess, BTA_MA_STATUS_OK, evt);
}
void co_ml_entry(UINT16 sess, const char*, const tBTA_MSE_MSG_LIST_FILTER_PARAM*, BOOLEAN first,
                 tBTA_MSE_MSG_LIST_ENTRY* e, UINT16 evt, UINT8) {
  if (first) g_listed = false;
  if (g_listed) {
    bta_mse_ci_get_msg_list_entry(sess, BTA_MA_STATUS_EOL, evt);
    return;
  }
  g_listed = true;
  *e = tBTA_MSE_MSG_LIST_ENTRY{};
  e->msg_handle[7] = 0x2a;
  snprintf(e->subject, sizeof e->subject, "%s", g_subject.c_str());
  e->type = BTA_MA_MSG_TYPE_SMS_GSM;
  e->parameter_mask = BTA_MA_ML_MASK_SUBJECT | BTA_MA_ML_MASK_TYPE | BTA_MA_ML_MASK_READ;
  bta_mse_ci_get_msg_list_entry(sess, BTA_MA_STATUS_OK, evt);
}
void co_get_msg(UINT16 sess, const tBTA_MSE_GET_MSG_PARAM*, BOOLEAN first, UINT16 size, UINT8* buf, UINT16 evt,
                UINT8) {
  if (first) {
    // The message, written by the bMessage writer through a file stream.
    tBTA_MA_BMSG* b = BTA_MaBmsgCreate();
    BTA_MaBmsgSetMsgType(b, BTA_MA_MSG_TYPE_SMS_GSM);
    BTA_MaBmsgSetFolder(b, "telecom/msg/inbox");
    BTA_MaBmsgAddVcardProp(BTA_MaBmsgAddOrigToBmsg(b), BTA_MA_VCARD_PROP_TEL, "+4412345", nullptr);
    tBTA_MA_BMSG_BODY* body = BTA_MaBmsgAddBodyToEnv(BTA_MaBmsgAddEnvToBmsg(b));
    BTA_MaBmsgSetBodyCharset(body, BTA_MA_CHARSET_UTF_8);
    BTA_MaBmsgAddMsgContent(BTA_MaBmsgAddContentToBody(body), g_subject.c_str());
    tBTA_MA_STREAM st;
    tBTA_MA_STATUS r = BTA_MA_STATUS_FAIL;
    if (BTA_MaInitFileStream(&st, "/data/mse_get.bmsg", BTA_MA_CO_O_WRONLY | BTA_MA_CO_O_TRUNC)) {
      r = BTA_MaBuildMapBmsgObj(b, &st);
      BTA_MaCloseStream(&st);
    }
    BTA_MaBmsgFree(b);
    std::ifstream f(kvl_dev_path("/data/mse_get.bmsg"), std::ios::binary);
    g_msg.assign(std::istreambuf_iterator<char>(f), {});
    g_msg_at = 0;
    if (r != BTA_MA_STATUS_OK) {
      bta_mse_ci_get_msg(sess, BTA_MA_STATUS_FAIL, 0, 1, 0, evt);
      return;
    }
  }
  const size_t n = std::min<size_t>(size, g_msg.size() - g_msg_at);
  std::memcpy(buf, g_msg.data() + g_msg_at, n);
  g_msg_at += n;
  bta_mse_ci_get_msg(sess, BTA_MA_STATUS_OK, UINT16(n), g_msg_at == g_msg.size(), 0, evt);
}
std::string g_push;
void co_push(UINT16 sess, const tBTA_MSE_PUSH_MSG_PARAM* p, UINT16 len, const UINT8* data, BOOLEAN first,
             BOOLEAN last, UINT16 evt, UINT8) {
  if (first) g_push.clear();
  g_push.append(reinterpret_cast<const char*>(data), len);
  if (!last) {
    bta_mse_ci_push_msg(sess, BTA_MA_STATUS_OK, FALSE, nullptr, evt);
    return;
  }
  // The whole text, parsed back as the glue does before it stores it.
  std::ofstream(kvl_dev_path("/data/mse_push.bmsg"), std::ios::binary) << g_push;
  tBTA_MA_STREAM st;
  tBTA_MA_BMSG* b = BTA_MaBmsgCreate();
  tBTA_MA_STATUS r = BTA_MA_STATUS_FAIL;
  if (BTA_MaInitFileStream(&st, "/data/mse_push.bmsg", BTA_MA_CO_O_RDONLY)) {
    r = BTA_MaParseMapBmsgObj(b, &st);
    BTA_MaCloseStream(&st);
  }
  std::string text;
  tBTA_MA_BMSG_CONTENT* c = BTA_MaBmsgGetContentFromBody(BTA_MaBmsgGetBodyFromEnv(BTA_MaBmsgGetEnv(b)));
  for (char* t = BTA_MaBmsgGetMsgContent(c); t; t = BTA_MaBmsgGetNextMsgContent(c)) text += t;
  BTA_MaBmsgFree(b);
  emit("mse pushed " + std::string(p->p_folder) + " " + std::to_string(r) + " " + text);
  const tBTA_MA_MSG_HANDLE h = {0, 0, 0, 0, 0, 0, 0x01, 0x2b};
  bta_mse_ci_push_msg(sess, r, TRUE, h, evt);
}
const tBTA_MSE_CO_HOOKS kHooks = {co_folder, co_ml_info, co_ml_entry, co_get_msg, co_push,
                                  nullptr,   nullptr,    co_set_folder, nullptr};

// ---- the client
tOBX_HANDLE g_cl = 0;
std::string g_body, g_params, g_list_file;
unsigned g_packets = 0;

std::string params_text(BT_HDR* p) {
  std::string out;
  UINT8* a;
  UINT16 len;
  if (!p || !OBX_ReadByteStrHdr(p, OBX_HDR_APP_PARAMS, &a, &len, 0)) return out;
  for (UINT16 i = 0; i + 2 <= len && i + 2 + a[i + 1] <= len; i = UINT16(i + 2 + a[i + 1]))
    out += " " + std::to_string(a[i]) + "=" + hex_text(a + i + 2, a[i + 1]);
  return out;
}

void map_cback(tOBX_HANDLE h, tOBX_EVENT ev, UINT8 code, tOBX_EVT_PARAM, BT_HDR* p) {
  char c[8];
  snprintf(c, sizeof c, "0x%02x", code);
  if (ev == OBX_CONNECT_RSP_EVT) {
    emit(std::string("map connect ") + c);
  } else if (ev == OBX_GET_RSP_EVT) {
    UINT8* b;
    UINT16 len;
    BOOLEAN end;
    if (p && OBX_ReadBodyHdr(p, &b, &len, &end)) g_body.append(reinterpret_cast<char*>(b), len);
    if (g_packets++ == 0) g_params = params_text(p);
    if (code == OBX_RSP_CONTINUE) {
      OBX_GetReq(h, TRUE, nullptr);
    } else {
      if (!g_list_file.empty()) std::ofstream(kvl_dev_path(g_list_file), std::ios::binary) << g_body;
      emit(std::string("map get ") + c + " " + std::to_string(g_body.size()) + " " + std::to_string(g_packets) +
           g_params);
    }
  } else if (ev == OBX_PUT_RSP_EVT) {
    UINT8 name[40] = {};
    if (p) OBX_ReadUtf8NameHdr(p, name, sizeof name);
    emit(std::string("map put ") + c + (name[0] ? " " + std::string(reinterpret_cast<char*>(name)) : ""));
  } else if (ev == OBX_DISCONNECT_RSP_EVT || ev == OBX_CLOSE_IND_EVT) {
    emit(std::string("map ") + (ev == OBX_CLOSE_IND_EVT ? "close " : "disconnect ") + c);
  }
  if (p) GKI_freebuf(p);
}

// Parameters "<tag>=<hex>" from a[from] on.
bool add_params(BT_HDR* p, const Args& a, size_t from, std::string* reply) {
  std::vector<std::vector<unsigned char>> values;
  std::vector<tOBX_TRIPLET> t;
  for (size_t i = from; i < a.size(); ++i) {
    const size_t eq = a[i].find('=');
    unsigned long tag = 0;
    std::vector<unsigned char> v;
    if (eq == std::string::npos || !parse_uint(a[i].substr(0, eq), &tag) || tag > 0xFF ||
        !parse_hex(a[i].substr(eq + 1), &v) || v.size() > 255)
      return arg_fail(reply, "bad parameter " + a[i]);
    values.push_back(v);
    t.push_back({UINT8(tag), UINT8(v.size()), nullptr});
  }
  for (size_t i = 0; i < t.size(); ++i) t[i].p_array = values[i].data();
  if (!t.empty()) OBX_AddAppParamHdr(p, t.data(), UINT8(t.size()));
  return true;
}

// <bd_addr> <scn>
bool cmd_map_connect(const Args& a, std::string* reply) {
  BD_ADDR addr;
  unsigned long scn = 0;
  if (a.size() != 2 || !parse_bd_addr(a[0], addr) || !arg_num(a, 1, 30, &scn, reply)) return arg_fail(reply, "usage");
  static const UINT8 target[16] = {0xBB, 0x58, 0x2B, 0x40, 0x42, 0x0C, 0x11, 0xDB,
                                   0xB0, 0xDE, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66};
  BTM_SetSecurityLevel(TRUE, "MAP client", 46, 0, 3, BTM_SEC_PROTO_RFCOMM, UINT8(scn));
  BT_HDR* p = OBX_HdrInit(OBX_HANDLE_NULL, 100);
  OBX_AddTargetHdr(p, target, 16);
  if (OBX_ConnectReq(addr, UINT8(scn), 8065, map_cback, &g_cl, p) != OBX_RESULT_OK) return arg_fail(reply, "connect");
  return true;
}

// <type> <name|-> <file|-> [<tag>=<hex> ...]
bool cmd_map_get(const Args& a, std::string* reply) {
  if (a.size() < 3 || g_cl == 0) return arg_fail(reply, "usage");
  BT_HDR* p = OBX_HdrInit(g_cl, 600);
  if (a[1] != "-") OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(a[1].c_str()));
  OBX_AddTypeHdr(p, a[0].c_str());
  if (!add_params(p, a, 3, reply)) {
    GKI_freebuf(p);
    return false;
  }
  g_body.clear();
  g_params.clear();
  g_packets = 0;
  g_list_file = a[2] == "-" ? "" : a[2];
  OBX_GetReq(g_cl, TRUE, p);
  return true;
}

// <type> <name|-> <body text> [<tag>=<hex> ...]: one final PUT.
bool cmd_map_put(const Args& a, std::string* reply) {
  if (a.size() < 3 || g_cl == 0) return arg_fail(reply, "usage");
  BT_HDR* p = OBX_HdrInit(g_cl, 2000);
  OBX_AddTypeHdr(p, a[0].c_str());
  if (a[1] != "-") OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(a[1].c_str()));
  if (!add_params(p, a, 3, reply)) {
    GKI_freebuf(p);
    return false;
  }
  std::string body = a[2];
  for (size_t k; (k = body.find("\\r\\n")) != std::string::npos;) body.replace(k, 4, "\r\n");
  OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>(body.data()), UINT16(body.size()), TRUE);
  OBX_PutReq(g_cl, TRUE, p);
  return true;
}

// <instance id> <service name> <root path> [open]
bool cmd_start(const Args& a, std::string* reply) {
  unsigned long id = 0;
  if (a.size() < 3 || a.size() > 4 || !arg_num(a, 0, 0xFF, &id, reply) || (a.size() == 4 && a[3] != "open"))
    return arg_fail(reply, "usage");
  g_open = a.size() == 4;
  BTA_MseStart(UINT8(id), 0, a[1].c_str(), a[2].c_str(), BTA_MA_MSG_TYPE_SMS_GSM);
  return true;
}

bool cmd_scn(const Args& a, std::string* reply) {
  unsigned long id = 0;
  if (a.size() != 1 || !arg_num(a, 0, 0xFF, &id, reply)) return arg_fail(reply, "usage");
  for (const tBTA_MSE_MA_INST_CB& i : bta_mse_cb.scb)
    if (i.in_use && i.mas_inst_id == id) {
      *reply = std::to_string(i.scn);
      return true;
    }
  return arg_fail(reply, "no such instance");
}

const Registrar kBtaMa({{"mse_enable", "",
                         [](const Args&, std::string*) {
                           bta_mse_co_set_hooks(&kHooks);
                           BTA_MseEnable(mse_cback, 7);
                           return true;
                         }},
                        {"mse_disable", "", [](const Args&, std::string*) { BTA_MseDisable(); return true; }},
                        {"mse_start", "<instance id> <service name> <root path> [open]", cmd_start},
                        {"mse_stop", "<instance id>",
                         [](const Args& a, std::string* r) {
                           unsigned long id = 0;
                           if (a.size() != 1 || !arg_num(a, 0, 0xFF, &id, r)) return arg_fail(r, "usage");
                           BTA_MseStop(UINT8(id));
                           return true;
                         }},
                        {"mse_scn", "<instance id>", cmd_scn},
                        {"mse_msg", "<subject>",
                         [](const Args& a, std::string* r) {
                           if (a.size() != 1) return arg_fail(r, "usage");
                           g_subject = a[0];
                           return true;
                         }},
                        {"map_connect", "<bd_addr> <scn>", cmd_map_connect},
                        {"map_get", "<type> <name|-> <file|-> [<tag>=<hex> ...]", cmd_map_get},
                        {"map_put", "<type> <name|-> <body, \\r\\n for line breaks> [<tag>=<hex> ...]", cmd_map_put},
                        {"map_disconnect", "",
                         [](const Args&, std::string*) {
                           OBX_DisconnectReq(g_cl, nullptr);
                           return true;
                         }}});

}  // namespace
}  // namespace kvl_peer

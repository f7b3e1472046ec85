// The object push client and server glue. Methods run on the client
// interface's thread and only call the modules' API (which posts); the
// module callbacks run in the stack task and only send signals. The
// exchange folder and owner card settings are shared under one lock.
#include "adaptation/btapp/btapp_op.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/stack_call_record.h"

#define TAG_OPC "KVL-BTAPP_OPC:"
#define TAG_OPS "KVL-BTAPP_OPS:"

tBTUI_OPC_CB btui_opc_cb;
tBTUI_OPS_CB btui_ops_cb;

namespace {

std::mutex cfg_mutex;
tBTUI_OP_CFG cfg = {BTUI_OP_EXCH_FOLDER_DEFAULT, BTUI_OP_OWNER_VCARD_DEFAULT, "Object Push", 1, 1, FALSE};

UINT32 kernel_ticks() { return GKI_get_tick_count(); }
std::atomic<UINT32 (*)()> p_ticks{kernel_ticks};

const char* const bta_ops_fmt_2_string[] = {"Other", "vCard 2.1", "vCard 3.0", "vCal 1.0",
                                            "vCal 2.0", "vNote",     "vMessage"};
const char* fmt_name(UINT8 f) { return f >= 1 && f <= 6 ? bta_ops_fmt_2_string[f] : bta_ops_fmt_2_string[0]; }

// A zero-terminated text of a method's parameters from offset at, cut to
// the path limit.
std::string param_text(const tDTUN_METHOD_CALL& call, size_t at) {
  if (call.params.size() <= at) return {};
  const char* s = reinterpret_cast<const char*>(call.params.data() + at);
  size_t n = strnlen(s, call.params.size() - at);
  return std::string(s, std::min<size_t>(n, BTUI_OP_PATH_MAX));
}

std::string owner_path_locked() {
  if (cfg.owner_vcard[0] == '/') return cfg.owner_vcard;
  return std::string(cfg.exch_folder) + cfg.owner_vcard;
}
std::string owner_path() {
  std::lock_guard<std::mutex> g(cfg_mutex);
  return owner_path_locked();
}
std::string exch_folder() {
  std::lock_guard<std::mutex> g(cfg_mutex);
  return cfg.exch_folder;
}

bool exists(const std::string& device_path) {
  struct stat st;
  return stat(kvl_dev_path(device_path).c_str(), &st) == 0;
}

void send_sig(uint16_t id, const uint8_t* p, size_t n) { dtun_server_send_signal(id, std::span<const uint8_t>(p, n)); }

// A status or format byte and a 513-byte path field.
void send_status_path(uint16_t id, UINT8 first, const std::string& path) {
  uint8_t b[1 + BTUI_OP_PATH_MAX + 1] = {};
  b[0] = first;
  std::memcpy(b + 1, path.data(), std::min<size_t>(path.size(), BTUI_OP_PATH_MAX));
  send_sig(id, b, sizeof(b));
}

void owner_not_set(const std::string& path) {
  uint8_t b[BTUI_OP_PATH_MAX + 1] = {};
  std::memcpy(b, path.data(), std::min<size_t>(path.size(), BTUI_OP_PATH_MAX));
  send_sig(DTUN_SIG_OP_OWNER_VCARD_NOT_SET, b, sizeof(b));
}

void reset_progress(UINT32& bytes, UINT32& ref_tick, UINT32& at_ref) {
  bytes = 0;
  ref_tick = p_ticks.load()();
  at_ref = 0;
}

// Adds a step; true when it is to be reported (first step, or more than a
// second since the last report).
bool progress_step(UINT32& bytes, UINT32& ref_tick, UINT32& at_ref, UINT32 size, UINT16 step, const char* who,
                   const char* rate_line) {
  bytes += step;
  if (size == 0xFFFFFFFF)
    APPL_TRACE_EVENT("%s PROGRESS (%d bytes total)...", who, int(bytes));
  else
    APPL_TRACE_EVENT("%s PROGRESS (%d of %d total)...", who, int(bytes), int(size));
  const UINT32 now = p_ticks.load()();
  const UINT32 elapsed_ms = (now - ref_tick) * 10u;
  if (elapsed_ms <= 1000 && bytes != step) return false;
  if (appl_trace_level >= 2 && elapsed_ms != 0) {
    APPL_TRACE_WARNING(rate_line, int((bytes - at_ref) / elapsed_ms), int(elapsed_ms));
    at_ref = bytes;
  }
  ref_tick = now;
  return true;
}

void send_progress(uint16_t id, UINT32 size, UINT32 bytes) {
  uint8_t b[8];
  kvl::ByteWriter w(b, sizeof(b));
  w.u32le(size == 0xFFFFFFFF ? 0 : size).u32le(bytes);
  send_sig(id, b, sizeof(b));
}

std::string addr_text(const UINT8* a) {
  char t[18];
  snprintf(t, sizeof(t), "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return t;
}

void ops_access(const tBTA_OPS_ACCESS& a) {
  reset_progress(btui_ops_cb.bytes_transferred, btui_ops_cb.ref_tick, btui_ops_cb.bytes_at_ref);
  const char* name = a.p_name ? a.p_name : "";
  std::string path;
  bool refused = false, bad_path = false;
  size_t t = 0, l = 0;
  if (a.oper == BTA_OP_OPER_PUSH) {
    const std::string folder = exch_folder();
    l = strlen(name);
    t = folder.size() + l;
    if (btui_ops_cb.push_refused) {
      refused = true;
    } else if (t > BTUI_OP_PATH_MAX || l > BTUI_OP_NAME_MAX) {
      refused = bad_path = true;
    } else {
      path = folder + name;
    }
  } else if (a.oper == BTA_OP_OPER_PULL) {
    if (btui_ops_cb.pull_refused)
      refused = true;
    else
      path = owner_path();
  } else {
    APPL_TRACE_WARNING("ERROR: invalid OPS operation type %d", a.oper);
    refused = true;
  }
  const std::string addr = addr_text(a.bd_addr);
  std::string line = a.oper == BTA_OP_OPER_PULL ? "Object Transfer: PULL Access request: "
                                                 : "Object Transfer: PUSH Access request: ";
  line += refused ? "DENIED for:" : "GRANTED for:";
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "%s", line.c_str());
  if (a.oper == BTA_OP_OPER_PULL)
    __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "   Type [%s]", fmt_name(a.format));
  else if (a.p_type == nullptr)
    __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "   Obj [%s], Type [%s], Size [%d]", name, fmt_name(a.format),
                        int(a.size));
  else
    __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "   Obj [%s], Type [%s (%s)], Size [%d]", name,
                        fmt_name(a.format), a.p_type, int(a.size));
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "   Device [%s] %s", a.dev_name, addr.c_str());
  if (bad_path)
    __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "    ERROR: invalid filepath!!! path_length= %d, filename_length= %d",
                        int(t), int(l));
  if (refused) {
    BTA_OpsAccessRsp(a.oper, BTA_OP_ACCESS_FORBID, name);
    return;
  }
  // Device name, address text, operation, format, proposed path, size.
  uint8_t b[785] = {};
  std::memcpy(b, a.dev_name, strnlen(a.dev_name, 247));
  std::memcpy(b + 248, addr.c_str(), addr.size() + 1);
  b[266] = a.oper;
  b[267] = a.format;
  std::memcpy(b + 268, path.data(), std::min<size_t>(path.size(), BTUI_OP_PATH_MAX));
  kvl::ByteWriter w(b + 781, 4);
  w.u32le(a.size);
  send_sig(DTUN_SIG_OPS_ACCESS_REQUEST, b, sizeof(b));
}

std::atomic<const tBTAPP_OP_VCARD_IF*> p_vcard_if{nullptr};

// One stored card file reported: status, the framework's path, 30 bytes
// of the name, the row id's low 16 bits.
void send_store_result(UINT16 status, const std::string& path, const std::string& name, UINT32 row_id) {
  uint8_t b[547] = {};
  kvl::ByteWriter w(b, sizeof(b));
  w.u16le(status);
  std::memcpy(b + 2, path.data(), std::min<size_t>(path.size(), BTUI_OP_PATH_MAX));
  std::memcpy(b + 515, name.data(), std::min<size_t>(name.size(), 30));
  kvl::ByteWriter r(b + 545, 2);
  r.u16le(UINT16(row_id));
  send_sig(DTUN_SIG_OP_STORE_VCARD, b, sizeof(b));
}

void store_one(const std::string& path, UINT8 dup) {
  std::string name;
  UINT32 row_id = 0;
  UINT16 status = 0;
  const tBTAPP_OP_VCARD_IF* vif = p_vcard_if.load();
  if (vif != nullptr && vif->store != nullptr) status = vif->store(path.c_str(), dup, &name, &row_id);
  send_store_result(status, path, name, row_id);
}

bool has(const char* line, const char* text) { return strstr(line, text) != nullptr; }

// A part file of the split, private to its owner; nullptr on failure.
FILE* create_part(const std::string& path) {
  int fd = open(kvl_dev_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (f == nullptr) {
    if (fd >= 0) close(fd);
    __android_log_print(ANDROID_LOG_ERROR, TAG_OPS, "Error opening %s", path.c_str());
  }
  return f;
}

}  // namespace

void btapp_op_set_vcard_if(const tBTAPP_OP_VCARD_IF* p_if) { p_vcard_if = p_if; }

void btapp_op_dtun_create_vcard(const tDTUN_METHOD_CALL& call) {
  char ref[51] = {};
  std::memcpy(ref, call.params.data(), strnlen(reinterpret_cast<const char*>(call.params.data()), 50));
  const std::string out = param_text(call, 50);
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "%s(%s, %s)", "btapp_op_create_vcard", ref, out.c_str());
  const tBTAPP_OP_VCARD_IF* vif = p_vcard_if.load();
  const UINT8 result = vif != nullptr && vif->build != nullptr ? vif->build(ref, out.c_str()) : 0;
  send_status_path(DTUN_SIG_OP_CREATE_VCARD, result, out);
}

void btapp_op_dtun_store_vcard(const tDTUN_METHOD_CALL& call) {
  const std::string path = param_text(call, 0);
  kvl::ByteReader rd(call.params.data() + 513, 2);
  const UINT16 dup16 = rd.u16le();
  const UINT8 dup = UINT8(dup16 & 0xFF);
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "%s(%s, %d)", "btapp_op_store_vcard", path.c_str(), dup16);
  FILE* in = fopen(kvl_dev_path(path).c_str(), "re");
  if (in == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, TAG_OPS, "Error opening %s", path.c_str());
    return;
  }
  char line[128];
  int count = 0;
  while (fgets(line, sizeof(line), in) != nullptr)
    if (has(line, "BEGIN:VCARD\r\n")) ++count;
  if (count == 0) {
    fclose(in);
    __android_log_print(ANDROID_LOG_ERROR, TAG_OPS, "No vCard(s) found in %s", path.c_str());
    send_store_result(0, path, "", 0);
    return;
  }
  if (count == 1) {
    fclose(in);
    store_one(path, dup);
    return;
  }
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "Splitting %d vCards found in %s", count, path.c_str());
  // Parts are named after the file: "cards.vcf" gives "cards-1.vcf"; a
  // name without an extension gives "cards-1".
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_ext ? path.substr(0, dot) : path;
  const std::string ext = has_ext ? path.substr(dot + 1) : "";
  auto part_name = [&](int n) { return stem + "-" + std::to_string(n) + (has_ext ? "." + ext : ""); };
  rewind(in);
  int n = 1, stored = 0;
  std::string part = part_name(n);
  FILE* out = create_part(part);
  while (out != nullptr && fgets(line, sizeof(line), in) != nullptr) {
    fputs(line, out);
    if (!has(line, "END:VCARD\r\n")) continue;
    const bool ok = fclose(out) == 0;
    out = nullptr;
    if (ok) {
      store_one(part, dup);
      ++stored;
    } else {
      __android_log_print(ANDROID_LOG_ERROR, TAG_OPS, "Error writing %s", part.c_str());
    }
    part = part_name(++n);
    out = create_part(part);
  }
  fclose(in);
  if (out != nullptr) fclose(out);
  if (stored == 0) unlink(kvl_dev_path(part).c_str());
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "Processed %d vCards found in %s", stored, path.c_str());
}

tBTA_OP_FMT btapp_op_fmt_of(const char* p_path) {
  std::string s = p_path ? p_path : "";
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  static const char* const ext[] = {".vcf", ".vcd", ".vcs", ".ics", ".vnt", ".vmg"};
  for (size_t i = 0; i < 6; ++i)
    if (s.find(ext[i]) != std::string::npos) return tBTA_OP_FMT(i + 1);
  return BTA_OP_OTHER_FMT;
}

tBTUI_OP_CFG btapp_op_get_cfg() {
  std::lock_guard<std::mutex> g(cfg_mutex);
  return cfg;
}

void btapp_op_set_tick_source(UINT32 (*p_tick)()) { p_ticks = p_tick ? p_tick : kernel_ticks; }

void btapp_opc_init() {
  stack_call_record("btapp_opc_init");
  __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "**** Starting DTUN [OPC] Interface ****");
}

void btapp_ops_init() {
  stack_call_record("btapp_ops_init");
  char name[sizeof(cfg.ops_service_name)];
  {
    std::lock_guard<std::mutex> g(cfg_mutex);
    cfg.ops_enabled = 1;
    cfg.ops_sec_mask = 1;
    snprintf(cfg.exch_folder, sizeof(cfg.exch_folder), "%s", BTUI_OP_EXCH_FOLDER_DEFAULT);
    bta_fs_co_add_served_root(cfg.exch_folder);
    snprintf(cfg.owner_vcard, sizeof(cfg.owner_vcard), "%s", BTUI_OP_OWNER_VCARD_DEFAULT);
    snprintf(cfg.ops_service_name, sizeof(cfg.ops_service_name), "%s", "Object Push");
    std::memcpy(name, cfg.ops_service_name, sizeof(name));
  }
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "OPS Supported Formats = 0x%x", BTUI_OPS_FORMATS);
  BTA_OpsEnable(1, BTUI_OPS_FORMATS, name, bta_ops_cback, 1, 0);
  btui_ops_cb.pull_refused = 0;
  btui_ops_cb.push_refused = 0;
}

UINT8 BTAPP_OpcHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_OpcHandleEvents " + rec_u(p_msg->event));
  APPL_TRACE_EVENT("BTAPP_OpcHandleEvents( Event %d )", p_msg->event);
  APPL_TRACE_WARNING("BTAPP_OpcHandleEvents( unhandled event %d (0x%x) )", p_msg->event, p_msg->event);
  return 1;
}

UINT8 BTAPP_OpsHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_OpsHandleEvents " + rec_u(p_msg->event));
  APPL_TRACE_EVENT("BTAPP_OpsHandleEvents( Event %d )", p_msg->event);
  APPL_TRACE_WARNING("BTAPP_OpsHandleEvents( unhandled event %d (0x%x) )", p_msg->event, p_msg->event);
  return 1;
}

void btapp_opc_dtun_enable(const tDTUN_METHOD_CALL&) {
  btui_opc_cb.bytes_transferred = btui_opc_cb.ref_tick = btui_opc_cb.bytes_at_ref = 0;
  btui_opc_cb.operation = 0;
  BOOLEAN single_op;
  {
    std::lock_guard<std::mutex> g(cfg_mutex);
    single_op = cfg.opc_single_op;
  }
  BTA_OpcEnable(0, btui_opc_cback, single_op, 1, 0);
}

void btapp_opc_dtun_close(const tDTUN_METHOD_CALL&) { BTA_OpcClose(); }
void btapp_ops_dtun_close(const tDTUN_METHOD_CALL&) { BTA_OpsClose(); }

void btapp_opc_dtun_push(const tDTUN_METHOD_CALL& call) {
  if (!btui_opc_cb.enabled) return;
  const UINT8* a = call.params.data();
  const std::string path = param_text(call, BD_ADDR_LEN);
  const tBTA_OP_FMT fmt = btapp_op_fmt_of(path.c_str());
  __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "%s(%02X:%02X:%02X:%02X:%02X:%02X, %d, %s)", "btapp_opc_push_object",
                      a[0], a[1], a[2], a[3], a[4], a[5], fmt, path.c_str());
  BTA_OpcPush(a, fmt, path.c_str());
}

void btapp_opc_dtun_pull(const tDTUN_METHOD_CALL& call) {
  if (!btui_opc_cb.enabled) return;
  const UINT8* a = call.params.data();
  const std::string folder = exch_folder();
  __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "%s(%02X:%02X:%02X:%02X:%02X:%02X, %s)", "btapp_opc_pull_vcard", a[0],
                      a[1], a[2], a[3], a[4], a[5], folder.c_str());
  BTA_OpcPullCard(a, folder.c_str());
}

void btapp_opc_dtun_exch(const tDTUN_METHOD_CALL& call) {
  if (!btui_opc_cb.enabled) return;
  const UINT8* a = call.params.data();
  const std::string owner = owner_path();
  const std::string folder = exch_folder();
  if (!exists(owner)) {
    __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "Owner vCard not set");
    owner_not_set(owner);
    return;
  }
  __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "%s(%02X:%02X:%02X:%02X:%02X:%02X, %s, %s)",
                      "btapp_opc_exch_vcard", a[0], a[1], a[2], a[3], a[4], a[5], owner.c_str(), folder.c_str());
  BTA_OpcExchCard(a, owner.c_str(), folder.c_str());
}

void btapp_op_dtun_grant_access(const tDTUN_METHOD_CALL& call) {
  const UINT8 oper = call.params[0];
  UINT8 access = call.params[1];
  const std::string path = param_text(call, 2);
  if (oper == BTA_OP_OPER_PUSH) {
    btui_ops_cb.push_refused = access;
  } else if (oper == BTA_OP_OPER_PULL) {
    if (access == BTA_OP_ACCESS_ALLOW && !exists(path)) {
      __android_log_print(ANDROID_LOG_ERROR, TAG_OPS, "Owner vCard not set");
      owner_not_set(path);
      access = BTA_OP_ACCESS_NONSUP;
    }
    btui_ops_cb.pull_refused = access;
  } else {
    __android_log_print(ANDROID_LOG_ERROR, TAG_OPS, "ERROR: btapp_op_grant_access. Invalid operation %d", oper);
    access = BTA_OP_ACCESS_NONSUP;
  }
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "%s(%d, %d, %s)", "btapp_op_grant_access", oper, access,
                      path.c_str());
  BTA_OpsAccessRsp(oper, access, path.c_str());
}

void btapp_op_dtun_set_owner_vcard(const tDTUN_METHOD_CALL& call) {
  const std::string path = param_text(call, 0);
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "%s(%s)", "btapp_op_set_owner_vcard", path.c_str());
  if (path.empty()) {
    __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "ERROR setting owner vcard. No file path specified.");
    return;
  }
  std::lock_guard<std::mutex> g(cfg_mutex);
  const size_t total = path.size() + (path[0] == '/' ? 0 : strlen(cfg.exch_folder));
  if (total > BTUI_OP_PATH_MAX) {
    __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "ERROR setting owner vcard. Path length exceeded. path_length=%d ",
                        int(total));
    return;
  }
  const size_t slash = path.rfind('/');
  const size_t name_len = slash == std::string::npos ? path.size() : path.size() - (slash + 1);
  if (name_len > BTUI_OP_NAME_MAX) {
    __android_log_print(ANDROID_LOG_INFO, TAG_OPS,
                        "ERROR setting owner vcard. Filename length exceeded. filename_length=%d ", int(name_len));
    return;
  }
  snprintf(cfg.owner_vcard, sizeof(cfg.owner_vcard), "%s", path.c_str());
}

void btapp_op_dtun_set_exchange_folder(const tDTUN_METHOD_CALL& call) {
  std::string path = param_text(call, 0);
  if (path.empty() || path.back() != '/') path += '/';
  if (path.size() > BTUI_OP_PATH_MAX) path.resize(BTUI_OP_PATH_MAX);
  __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "%s(%s)", "btapp_op_set_exchange_folder", path.c_str());
  bta_fs_co_add_served_root(path.c_str());
  std::lock_guard<std::mutex> g(cfg_mutex);
  snprintf(cfg.exch_folder, sizeof(cfg.exch_folder), "%s", path.c_str());
}

void btui_opc_cback(tBTA_OPC_EVT event, tBTA_OPC* p_data) {
  switch (event) {
    case BTA_OPC_ENABLE_EVT:
      btui_opc_cb.enabled = 1;
      APPL_TRACE_EVENT("BTUI Object Transfer Client ENABLED");
      dtun_server_send_signal_id(DTUN_SIG_OPC_ENABLE);
      break;
    case BTA_OPC_OPEN_EVT:
      APPL_TRACE_EVENT("BTUI Object Transfer Client CONNECTED");
      btui_opc_cb.bytes_transferred = btui_opc_cb.ref_tick = btui_opc_cb.bytes_at_ref = 0;
      btui_opc_cb.operation = 0;
      dtun_server_send_signal_id(DTUN_SIG_OPC_OPEN);
      break;
    case BTA_OPC_PROGRESS_EVT: {
      const tBTA_OPC_PROGRESS& pr = p_data->prog;
      if (pr.operation != btui_opc_cb.operation) {
        btui_opc_cb.operation = pr.operation;
        reset_progress(btui_opc_cb.bytes_transferred, btui_opc_cb.ref_tick, btui_opc_cb.bytes_at_ref);
      }
      if (progress_step(btui_opc_cb.bytes_transferred, btui_opc_cb.ref_tick, btui_opc_cb.bytes_at_ref, pr.obj_size,
                        pr.bytes, "BTUI Object Transfer Client",
                        "btui_opc_cback(BTA_OPC_PROGRESS_EVT), %d KB/s, time_ms_elapsed: %d"))
        send_progress(DTUN_SIG_OPC_PROGRESS, pr.obj_size, btui_opc_cb.bytes_transferred);
      break;
    }
    case BTA_OPC_OBJECT_EVT: {
      const tBTA_OPC_OBJECT& o = p_data->object;
      const char* name = o.p_name ? o.p_name : "";
      btui_opc_cb.operation = 0;
      btui_opc_cb.bytes_transferred = 0;
      const std::string path = exch_folder() + name;
      if (o.status == BTA_OPC_OK)
        __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "BTUI Object Transfer Client: vCard Received [name %s]", name);
      else if (o.status == BTA_OPC_NOT_FOUND)
        __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "BTUI Object Transfer Client: vCard Not Found [name %s]", name);
      else if (o.status == BTA_OPC_NO_PERMISSION)
        __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "BTUI Object Transfer Client: vCard [No Permission]");
      else
        __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "BTUI Object Transfer Client: vCard [Failed]");
      send_status_path(DTUN_SIG_OPC_OBJECT_RECEIVED, o.status, path);
      break;
    }
    case BTA_OPC_OBJECT_PSHD_EVT: {
      const tBTA_OPC_OBJECT& o = p_data->object;
      const char* name = o.p_name ? o.p_name : "";
      btui_opc_cb.operation = 0;
      btui_opc_cb.bytes_transferred = 0;
      if (o.status == BTA_OPC_OK)
        __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "BTUI Object Transfer Client: Object Sent [name %s]", name);
      else if (o.status == BTA_OPC_NO_PERMISSION)
        __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "BTUI Object Transfer Client: Object Not Sent [No Permission]");
      else
        __android_log_print(ANDROID_LOG_INFO, TAG_OPC, "BTUI Object Transfer Client: Object Not Sent [Failed]");
      send_status_path(DTUN_SIG_OPC_OBJECT_PUSHED, o.status, name);
      break;
    }
    case BTA_OPC_CLOSE_EVT: {
      APPL_TRACE_EVENT("BTUI Object Transfer Client DISCONNECTED (status %d)", p_data->status);
      const UINT8 s = p_data->status;
      send_sig(DTUN_SIG_OPC_CLOSE, &s, 1);
      break;
    }
    case BTA_OPC_AMP_SWITCH_EVT: break;
    default: APPL_TRACE_WARNING("btui_opc_cback(event %d (0x%x)) NOT handled", event, event); break;
  }
}

void bta_ops_cback(tBTA_OPS_EVT event, tBTA_OPS* p_data) {
  switch (event) {
    case BTA_OPS_OPEN_EVT: {
      const UINT8* a = p_data->bd_addr;
      APPL_TRACE_EVENT("OPS Connection Opened with %02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
      btui_ops_cb.pull_refused = 0;
      btui_ops_cb.push_refused = 0;
      dtun_server_send_signal_id(DTUN_SIG_OPS_OPEN);
      break;
    }
    case BTA_OPS_PROGRESS_EVT: {
      const tBTA_OPS_PROGRESS& pr = p_data->prog;
      if (progress_step(btui_ops_cb.bytes_transferred, btui_ops_cb.ref_tick, btui_ops_cb.bytes_at_ref, pr.obj_size,
                        pr.bytes, "Object Transfer Server",
                        "btui_ops_cback(BTA_OPS_PROGRESS_EVT), %d KB/s, time_ms_elapsed: %d"))
        send_progress(DTUN_SIG_OPS_PROGRESS, pr.obj_size, btui_ops_cb.bytes_transferred);
      break;
    }
    case BTA_OPS_OBJECT_EVT: {
      const tBTA_OPS_OBJECT& o = p_data->object;
      const char* name = o.p_name ? o.p_name : "";
      const std::string path = exch_folder() + name;
      __android_log_print(ANDROID_LOG_INFO, TAG_OPS, "Object Received: Name [%s], Type [%s]", name,
                          fmt_name(o.format));
      send_status_path(DTUN_SIG_OPS_OBJECT_RECEIVED, o.format, path);
      break;
    }
    case BTA_OPS_CLOSE_EVT:
      APPL_TRACE_EVENT("OPS Connection Closed...");
      dtun_server_send_signal_id(DTUN_SIG_OPS_CLOSE);
      break;
    case BTA_OPS_ACCESS_EVT: ops_access(p_data->access); break;
    case BTA_OPS_AMP_SWITCH_EVT: break;
    default: APPL_TRACE_WARNING("OPS event:%d (0x%x) NOT handled", event, event); break;
  }
}

// The phonebook access server's actions: connection, authentication,
// abort and close; folder changes; phonebook and vCard pulls; the vCard
// listing. Every phonebook byte comes from the call-outs.
#include <cstdio>
#include <cstring>
#include <string>

#include "bta/fs/bta_fs_co.h"
#include "bta/fs/bta_fs_fl.h"
#include "bta/pb/bta_pbs_co.h"
#include "bta/pb/bta_pbs_int.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"

namespace {

#define BTA_PBS_PKT_SIZE 8106
#define BTA_PBS_LIST_HEADER                                  \
  "<?xml version=\"1.0\"?>\n"                                \
  "<!DOCTYPE vcard-listing SYSTEM \"vcard-listing.dtd\">\n" \
  "<vCard-listing version=\"1.0\">\n"
#define BTA_PBS_LIST_END "</vCard-listing>"
constexpr UINT16 kListHeaderLen = sizeof(BTA_PBS_LIST_HEADER) - 1;
constexpr UINT16 kListEndLen = sizeof(BTA_PBS_LIST_END) - 1;
static_assert(kListHeaderLen == 104 && kListEndLen == 16);

// Application parameter tags.
#define PBS_TAG_ORDER 1
#define PBS_TAG_SEARCH_VALUE 2
#define PBS_TAG_SEARCH_ATTR 3
#define PBS_TAG_MAX_LIST_COUNT 4
#define PBS_TAG_LIST_START_OFFSET 5
#define PBS_TAG_FILTER 6
#define PBS_TAG_FORMAT 7
#define PBS_TAG_PB_SIZE 8
#define PBS_TAG_NEW_MISSED 9
// The profile's default when a pull gives no maximum.
#define PBS_DEFAULT_MAX_LIST_COUNT 0xFFFF

const char* const kFolders[] = {"telecom", "pb", "ich", "och", "mch", "cch", "SIM1"};
const char* const kObjects[] = {"pb", "ich", "och", "mch", "cch"};  // object types 1 to 5

UINT16 path_size() { return UINT16(p_bta_fs_cfg->max_path_len + 1); }
UINT16 name_size() { return UINT16(p_bta_fs_cfg->max_file_len + 1); }
void free_pkt(BT_HDR** pp) { utl_freebuf(reinterpret_cast<void**>(pp)); }
void free_text(char** pp) { utl_freebuf(reinterpret_cast<void**>(pp)); }

BOOLEAN is_folder_name(const char* p, size_t len) {
  for (const char* f : kFolders)
    if (strlen(f) == len && std::memcmp(f, p, len) == 0) return TRUE;
  return FALSE;
}

// The object type a folder or object name stands for, 0 for none.
tBTA_PBS_OBJ_TYPE obj_type_of(const char* p, size_t len) {
  for (size_t i = 0; i < sizeof kObjects / sizeof kObjects[0]; ++i)
    if (strlen(kObjects[i]) == len && std::memcmp(kObjects[i], p, len) == 0) return tBTA_PBS_OBJ_TYPE(i + 1);
  return BTA_PBS_NONE_OBJ;
}

// The last component of a path.
const char* last_component(const char* p_path) {
  const char* s = strrchr(p_path, p_bta_fs_cfg->path_separator);
  return s ? s + 1 : p_path;
}

// A relative folder path whose every component is an allowed folder
// name: no empty component, no "..", nothing else.
BOOLEAN folder_path_ok(const char* p_name) {
  if (p_name[0] == '\0') return FALSE;
  for (const char* c = p_name;;) {
    const char* e = strchr(c, '/');
    const size_t len = e ? size_t(e - c) : strlen(c);
    if (!is_folder_name(c, len)) return FALSE;
    if (!e) return TRUE;
    c = e + 1;
  }
}

// The object of a phonebook pull: "telecom/<object>.vcf", optionally
// below "SIM1/"; 0 for any other name.
tBTA_PBS_OBJ_TYPE pb_object_of(const char* p_name) {
  const char* n = p_name;
  if (strncmp(n, "SIM1/", 5) == 0) n += 5;
  if (strncmp(n, "telecom/", 8) != 0) return BTA_PBS_NONE_OBJ;
  n += 8;
  const size_t len = strlen(n);
  if (len < 5 || strcmp(n + len - 4, ".vcf") != 0) return BTA_PBS_NONE_OBJ;
  return obj_type_of(n, len - 4);
}

// folder, the separator and name into out (path_size() bytes); FALSE when
// the result would be longer than a path may be.
BOOLEAN join_path(char* out, const char* folder, const char* name) {
  const int n = snprintf(out, path_size(), "%s%c%s", folder, p_bta_fs_cfg->path_separator, name);
  if (n < 0 || n > p_bta_fs_cfg->max_path_len) return FALSE;
  if (p_bta_fs_cfg->path_separator == '\\')
    for (char* c = out; *c; ++c)
      if (*c == '/') *c = '\\';
  return TRUE;
}

void copy_dev_name(char* out, size_t size, const BD_ADDR bd_addr) {
  out[0] = '\0';
  if (const char* dev = BTM_SecReadDevName(bd_addr)) snprintf(out, size, "%s", dev);
}

void report_oper_cmpl(tBTA_PBS_CB* p_cb, tBTA_PBS_OPER oper, UINT8 status) {
  tBTA_PBS data{};
  data.obj.p_name = p_cb->p_path ? p_cb->p_path : "";
  data.obj.operation = oper;
  data.obj.status = status;
  if (p_cb->p_cback) p_cb->p_cback(BTA_PBS_OPER_CMPL_EVT, &data);
}

// ---- application parameters ----

// Reads the tags a request may carry; FALSE for a tag whose length is
// not its type's (never read past a value).
struct AppParams {
  BT_HDR* p_pkt;
  BOOLEAN bad = FALSE;
  BOOLEAN u8(UINT8 tag, UINT8* out) {
    UINT16 len = 0;
    UINT8* v = bta_pbs_read_app_params(p_pkt, tag, &len, &bad);
    if (v == nullptr) return FALSE;
    if (len != 1) {
      bad = TRUE;
      return FALSE;
    }
    *out = v[0];
    return TRUE;
  }
  BOOLEAN u16(UINT8 tag, UINT16* out) {
    UINT16 len = 0;
    UINT8* v = bta_pbs_read_app_params(p_pkt, tag, &len, &bad);
    if (v == nullptr) return FALSE;
    if (len != 2) {
      bad = TRUE;
      return FALSE;
    }
    kvl::ByteReader r(v, len);
    *out = r.u16be();
    return TRUE;
  }
  // The property filter: 8 bytes of which the low 32 bits are kept, or 4
  // bytes taken whole.
  BOOLEAN filter(UINT32* out) {
    UINT16 len = 0;
    UINT8* v = bta_pbs_read_app_params(p_pkt, PBS_TAG_FILTER, &len, &bad);
    if (v == nullptr) return FALSE;
    if (len != 8 && len != 4) {
      bad = TRUE;
      return FALSE;
    }
    kvl::ByteReader r(v + len - 4, 4);
    *out = r.u32be();
    return TRUE;
  }
};

// An Application Parameters header with the phonebook size and, for the
// missed calls, the new missed calls.
BOOLEAN add_size_params(BT_HDR* p_pkt, BOOLEAN with_size, UINT16 size, BOOLEAN with_missed, UINT16 missed) {
  UINT8 size_be[2];
  kvl::ByteWriter w(size_be, sizeof size_be);
  w.u16be(size);
  UINT8 missed_u8 = missed > 0xFF ? 0xFF : UINT8(missed);
  tOBX_TRIPLET t[2];
  UINT8 n = 0;
  if (with_size) t[n++] = {PBS_TAG_PB_SIZE, 2, size_be};
  if (with_missed) t[n++] = {PBS_TAG_NEW_MISSED, 1, &missed_u8};
  return n == 0 || OBX_AddAppParamHdr(p_pkt, t, n);
}

// ---- pulls ----

// Ends a pull with an error answer: no operation event.
void pull_fail(tBTA_PBS_CB* p_cb, UINT8 code) {
  p_cb->oper = BTA_PBS_OPER_NONE;
  bta_pbs_clean_getput(p_cb, FALSE);
  OBX_GetRsp(p_cb->obx_handle, code, nullptr);
}

void get_file_rsp(tBTA_PBS_CB* p_cb, UINT8 code, UINT16 bytes) {
  if (code != OBX_RSP_OK && code != OBX_RSP_CONTINUE) {
    pull_fail(p_cb, code);
    return;
  }
  if (code == OBX_RSP_CONTINUE && bytes < p_cb->bytes)
    APPL_TRACE_WARNING("PBS Read: Requested (0x%04x), Read In (0x%04x)", p_cb->bytes, bytes);
  if (p_cb->p_start) OBX_AddBodyEnd(p_cb->p_pkt, p_cb->p_start, bytes, code == OBX_RSP_OK);
  p_cb->p_start = nullptr;
  p_cb->bytes = 0;
  BT_HDR* p = p_cb->p_pkt;
  p_cb->p_pkt = nullptr;
  OBX_GetRsp(p_cb->obx_handle, code, p);
  if (code == OBX_RSP_OK) bta_pbs_clean_getput(p_cb, FALSE);
}

// Reads as many bytes of the object as the response packet takes.
void read_next(tBTA_PBS_CB* p_cb) {
  if (p_cb->p_pkt == nullptr) p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, BTA_PBS_PKT_SIZE);
  UINT16 room = 0;
  p_cb->p_start = p_cb->p_pkt ? OBX_AddBodyStart(p_cb->p_pkt, &room) : nullptr;
  if (p_cb->p_start == nullptr || room == 0) {
    p_cb->p_start = nullptr;
    pull_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  p_cb->bytes = room;
  p_cb->cout_active = TRUE;
  bta_pbs_co_read(p_cb->fd, p_cb->oper, p_cb->p_start, room);
}

void pull_first(tBTA_PBS_CB* p_cb, BT_HDR* p_pkt, tBTA_PBS_OPER oper, BOOLEAN has_name) {
  if (has_name) APPL_TRACE_DEBUG("PBS File Get: Name [%s], operation %d", p_cb->p_name, oper);
  AppParams ap{p_pkt};
  tBTA_PBS_PULLPB_APP_PARAMS& pp = p_cb->pullpb_params;
  pp = tBTA_PBS_PULLPB_APP_PARAMS{};
  ap.filter(&pp.filter);
  ap.u8(PBS_TAG_FORMAT, &pp.format);
  const char* folder;
  if (oper == BTA_PBS_OPER_PULL_PB) {
    // Only the phonebook objects themselves: nothing else of the root.
    p_cb->obj_type = has_name ? pb_object_of(p_cb->p_name) : BTA_PBS_NONE_OBJ;
    if (p_cb->obj_type == BTA_PBS_NONE_OBJ) {
      pull_fail(p_cb, OBX_RSP_BAD_REQUEST);
      return;
    }
    pp.max_count = PBS_DEFAULT_MAX_LIST_COUNT;
    ap.u16(PBS_TAG_MAX_LIST_COUNT, &pp.max_count);
    ap.u16(PBS_TAG_LIST_START_OFFSET, &pp.start_offset);
    folder = p_cb->p_rootpath;
  } else {
    // One card of the current folder, named by its bare handle.
    if (!has_name || !bta_fs_name_ok(p_cb->p_name, FALSE)) {
      pull_fail(p_cb, OBX_RSP_BAD_REQUEST);
      return;
    }
    p_cb->obj_type = obj_type_of(last_component(p_cb->p_curpath), strlen(last_component(p_cb->p_curpath)));
    if (p_cb->obj_type == BTA_PBS_NONE_OBJ) {
      pull_fail(p_cb, OBX_RSP_NOT_FOUND);
      return;
    }
    folder = p_cb->p_curpath;
  }
  if (ap.bad) {
    pull_fail(p_cb, OBX_RSP_BAD_REQUEST);
    return;
  }
  if (p_cb->p_pkt == nullptr) p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, BTA_PBS_PKT_SIZE);
  p_cb->p_path = static_cast<char*>(GKI_getbuf(path_size()));
  if (p_cb->p_pkt == nullptr || p_cb->p_path == nullptr || !join_path(p_cb->p_path, folder, p_cb->p_name)) {
    pull_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  if (oper == BTA_PBS_OPER_PULL_PB)
    APPL_TRACE_DEBUG("PBS PULL PB : Name [%s]", p_cb->p_path);
  else
    APPL_TRACE_DEBUG("PBS PULL VCARD ENTRY: Name [%s]", p_cb->p_path);
  p_cb->oper = oper;
  bta_pbs_req_app_access(oper, p_cb);
}

// ---- listing ----

BOOLEAN list_body_start(tBTA_PBS_CB* p_cb, BOOLEAN first) {
  UINT16 room = 0;
  p_cb->p_start = p_cb->p_pkt ? OBX_AddBodyStart(p_cb->p_pkt, &room) : nullptr;
  const UINT16 need = UINT16(kListEndLen + (first ? kListHeaderLen : 0));
  if (p_cb->p_start == nullptr || room < need) {
    p_cb->p_start = nullptr;
    return FALSE;
  }
  p_cb->offset = 0;
  p_cb->bytes = UINT16(room - kListEndLen);
  p_cb->pkt_has_entry = FALSE;
  if (first) {
    std::memcpy(p_cb->p_start, BTA_PBS_LIST_HEADER, kListHeaderLen);
    p_cb->offset = kListHeaderLen;
    p_cb->bytes = UINT16(p_cb->bytes - kListHeaderLen);
  }
  return TRUE;
}

// A field of the listing entry, NUL-terminated within its size.
std::string entry_text(const UINT8* p, size_t size) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
}

// Adds the entry in hand: OK, CONTINUE when it waits for the next packet,
// 0x50 when it can never fit one.
UINT8 add_list_entry(tBTA_PBS_CB* p_cb) {
  if (p_cb->indexes_only) return OBX_RSP_OK;
  const std::string handle = entry_text(p_cb->vlist.handle, sizeof p_cb->vlist.handle);
  const std::string name = entry_text(p_cb->vlist.name, sizeof p_cb->vlist.name);
  const std::string line = " <card handle = \"" + bta_fs_xml_escape(handle.c_str()) + "\" name = \"" +
                           bta_fs_xml_escape(name.c_str()) + "\"/>\n";
  if (line.size() <= p_cb->bytes) {
    std::memcpy(p_cb->p_start + p_cb->offset, line.data(), line.size());
    p_cb->offset = UINT16(p_cb->offset + line.size());
    p_cb->bytes = UINT16(p_cb->bytes - line.size());
    p_cb->pkt_has_entry = TRUE;
    return OBX_RSP_OK;
  }
  return p_cb->pkt_has_entry ? OBX_RSP_CONTINUE : OBX_RSP_INTERNAL_SERVER_ERROR;
}

void end_of_list(tBTA_PBS_CB* p_cb, UINT8 code) {
  if (p_cb->indexes_only && (code == OBX_RSP_OK || code == OBX_RSP_CONTINUE)) {
    if (code == OBX_RSP_CONTINUE) APPL_TRACE_WARNING("bta_pbs_end_of_list: index ONLY, but received OBX_RSP_CONTINUE??");
    add_size_params(p_cb->p_pkt, TRUE, p_cb->num_list_idx, p_cb->obj_type == BTA_PBS_MCH_OBJ, p_cb->new_missed);
    BT_HDR* p = p_cb->p_pkt;
    p_cb->p_pkt = nullptr;
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_OK, p);
    bta_pbs_clean_getput(p_cb, FALSE);
    return;
  }
  if (code == OBX_RSP_CONTINUE || code == OBX_RSP_OK) {
    if (code == OBX_RSP_OK) {
      std::memcpy(p_cb->p_start + p_cb->offset, BTA_PBS_LIST_END, kListEndLen);
      p_cb->offset = UINT16(p_cb->offset + kListEndLen);
    }
    OBX_AddBodyEnd(p_cb->p_pkt, p_cb->p_start, p_cb->offset, code == OBX_RSP_OK);
    p_cb->p_start = nullptr;
    BT_HDR* p = p_cb->p_pkt;
    p_cb->p_pkt = nullptr;
    OBX_GetRsp(p_cb->obx_handle, code, p);
    if (code == OBX_RSP_OK) bta_pbs_clean_getput(p_cb, FALSE);
    return;
  }
  OBX_GetRsp(p_cb->obx_handle, code, nullptr);
  bta_pbs_clean_getput(p_cb, TRUE);
}

void ask_entry(tBTA_PBS_CB* p_cb, BOOLEAN first) {
  p_cb->vlist = tBTA_PBS_VCARDLIST{};
  p_cb->cout_active = TRUE;
  bta_pbs_co_getvlist(p_cb->p_path, &p_cb->vlist_params, first, &p_cb->vlist);
}

// Ends a listing before its access request: no operation event.
void list_fail(tBTA_PBS_CB* p_cb, UINT8 code) {
  p_cb->oper = BTA_PBS_OPER_NONE;
  bta_pbs_clean_getput(p_cb, FALSE);
  OBX_GetRsp(p_cb->obx_handle, code, nullptr);
}

void list_first(tBTA_PBS_CB* p_cb, BT_HDR* p_pkt, BOOLEAN has_name) {
  const BOOLEAN named = has_name && p_cb->p_name[0] != '\0';
  if (!named) {
    APPL_TRACE_WARNING("PBS OBX GET:  Missing Name Header...Assuming current directory");
    const char* last = last_component(p_cb->p_curpath);
    if (strcmp(last, "telecom") == 0) {
      list_fail(p_cb, OBX_RSP_NOT_FOUND);
      return;
    }
  } else {
    APPL_TRACE_DEBUG("PBS VList Get: Name [%s]", p_cb->p_name);
    // Only phonebook folders below the current one: nothing else.
    if (!folder_path_ok(p_cb->p_name)) {
      list_fail(p_cb, OBX_RSP_BAD_REQUEST);
      return;
    }
  }
  tBTA_PBS_VCARDLIST_APP_PARAMS& vp = p_cb->vlist_params;
  vp = tBTA_PBS_VCARDLIST_APP_PARAMS{};
  vp.max_count = 0xFFFF;
  AppParams ap{p_pkt};
  ap.u16(PBS_TAG_MAX_LIST_COUNT, &vp.max_count);
  ap.u16(PBS_TAG_LIST_START_OFFSET, &vp.start_offset);
  ap.u8(PBS_TAG_ORDER, &vp.order);
  ap.u8(PBS_TAG_SEARCH_ATTR, &vp.search_attr);
  UINT16 len = 0;
  if (UINT8* v = bta_pbs_read_app_params(p_pkt, PBS_TAG_SEARCH_VALUE, &len, &ap.bad)) {
    vp.search_len = len > BTA_PBS_MAX_SEARCH_VALUE_LEN ? UINT16(BTA_PBS_MAX_SEARCH_VALUE_LEN) : len;
    std::memcpy(vp.search_value, v, vp.search_len);
  }
  if (ap.bad) {
    list_fail(p_cb, OBX_RSP_BAD_REQUEST);
    return;
  }
  p_cb->p_path = static_cast<char*>(GKI_getbuf(path_size()));
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, BTA_PBS_PKT_SIZE);
  BOOLEAN fits = p_cb->p_path != nullptr;
  if (fits && named) fits = join_path(p_cb->p_path, p_cb->p_curpath, p_cb->p_name);
  if (fits && !named) snprintf(p_cb->p_path, path_size(), "%s", p_cb->p_curpath);
  if (!fits || p_cb->p_pkt == nullptr) {
    list_fail(p_cb, OBX_RSP_BAD_REQUEST);
    return;
  }
  const char* last = last_component(p_cb->p_path);
  p_cb->obj_type = obj_type_of(last, strlen(last));
  if (p_cb->obj_type == BTA_PBS_NONE_OBJ) p_cb->obj_type = BTA_PBS_PB_OBJ;
  p_cb->oper = BTA_PBS_OPER_PULL_VCARD_LIST;
  bta_pbs_req_app_access(BTA_PBS_OPER_PULL_VCARD_LIST, p_cb);
}

void list_start(tBTA_PBS_CB* p_cb) {
  tBTA_PBS_VCARDLIST_APP_PARAMS& vp = p_cb->vlist_params;
  const BOOLEAN mch = p_cb->obj_type == BTA_PBS_MCH_OBJ;
  p_cb->indexes_only = vp.max_count == 0;
  if (p_cb->indexes_only || mch) {
    UINT16 size = 0;
    bta_pbs_co_getpbinfo(p_cb->oper, p_cb->obj_type, &size, &p_cb->new_missed);
  }
  if (p_cb->indexes_only) {
    // Counts instead of listing: the size goes into the answer's
    // parameters once every entry is counted.
    p_cb->num_list_idx = 0;
    vp.max_count = 0xFFFF;
    vp.start_offset = 0;
    APPL_TRACE_DEBUG("PBS Get Vcard List: Name [%s] (Indexes Only)", p_cb->p_path);
  } else {
    if (mch && !add_size_params(p_cb->p_pkt, FALSE, 0, TRUE, p_cb->new_missed)) {
      end_of_list(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
      return;
    }
    if (!list_body_start(p_cb, TRUE)) {
      end_of_list(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
      return;
    }
    APPL_TRACE_DEBUG("PBS Get Vcard List: Name [%s]", p_cb->p_path);
  }
  ask_entry(p_cb, TRUE);
}

// The peer's next GET of a listing: a new packet, the waiting entry first.
void list_next_packet(tBTA_PBS_CB* p_cb) {
  if (!p_cb->indexes_only) {
    p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, BTA_PBS_PKT_SIZE);
    if (!list_body_start(p_cb, FALSE)) {
      end_of_list(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
      return;
    }
    APPL_TRACE_DEBUG("PBS Get Vcard List: Name [%s] continue", p_cb->p_path);
  }
  const UINT8 r = add_list_entry(p_cb);
  if (r != OBX_RSP_OK) {
    end_of_list(p_cb, r);
    return;
  }
  if (p_cb->last_entry) {
    p_cb->last_entry = FALSE;
    end_of_list(p_cb, OBX_RSP_OK);
    return;
  }
  ask_entry(p_cb, FALSE);
}

// ---- folders ----

void setpath_done(tBTA_PBS_CB* p_cb, UINT8 code) {
  report_oper_cmpl(p_cb, BTA_PBS_OPER_SET_PB, code == OBX_RSP_OK ? 0 : 1);
  p_cb->oper = BTA_PBS_OPER_NONE;
  OBX_SetPathRsp(p_cb->obx_handle, code, nullptr);
  free_text(&p_cb->p_name);
  free_text(&p_cb->p_path);
}

// TRUE when an abort was waiting for this call-in: the operation is
// released and the abort answered.
BOOLEAN ci_aborted(tBTA_PBS_CB* p_cb) {
  p_cb->cout_active = FALSE;
  if (!p_cb->aborting) return FALSE;
  bta_pbs_clean_getput(p_cb, TRUE);
  OBX_AbortRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
  return TRUE;
}

}  // namespace

UINT8* bta_pbs_read_app_params(BT_HDR* p_pkt, UINT8 tag, UINT16* p_len, BOOLEAN* p_bad) {
  *p_len = 0;
  UINT8* p = nullptr;
  UINT16 len = 0;
  if (p_pkt == nullptr || !OBX_ReadByteStrHdr(p_pkt, OBX_HDR_APP_PARAMS, &p, &len, 0)) return nullptr;
  kvl::ByteReader r(p, len);
  while (r.remaining() > 0) {
    const UINT8 t = r.u8();
    const UINT8 l = r.u8();
    const UINT8* v = r.cur();
    if (!r.ok() || !r.skip(l)) {
      // A triplet that runs past the header: nothing of it is read.
      if (p_bad) *p_bad = TRUE;
      return nullptr;
    }
    if (t == tag) {
      *p_len = l;
      return const_cast<UINT8*>(v);
    }
  }
  return nullptr;
}

void bta_pbs_clean_getput(tBTA_PBS_CB* p_cb, BOOLEAN is_aborted) {
  free_pkt(&p_cb->p_pkt);
  p_cb->p_start = nullptr;
  if (p_cb->fd >= 0) {
    bta_pbs_co_close(p_cb->fd);
    p_cb->fd = -1;
  }
  if (p_cb->oper != BTA_PBS_OPER_NONE) report_oper_cmpl(p_cb, p_cb->oper, is_aborted ? 1 : 0);
  free_text(&p_cb->p_name);
  free_text(&p_cb->p_path);
  p_cb->file_size = 0xFFFFFFFF;
  p_cb->oper = BTA_PBS_OPER_NONE;
  p_cb->obj_type = BTA_PBS_NONE_OBJ;
  p_cb->bytes = 0;
  p_cb->offset = 0;
  p_cb->acc_active = BTA_PBS_OPER_NONE;
  p_cb->aborting = FALSE;
  p_cb->indexes_only = FALSE;
  p_cb->last_entry = FALSE;
  p_cb->pkt_has_entry = FALSE;
  p_cb->num_list_idx = 0;
  p_cb->new_missed = 0;
  p_cb->pullpb_params = tBTA_PBS_PULLPB_APP_PARAMS{};
  p_cb->vlist_params = tBTA_PBS_VCARDLIST_APP_PARAMS{};
  p_cb->vlist = tBTA_PBS_VCARDLIST{};
}

void bta_pbs_req_app_access(tBTA_PBS_OPER oper, tBTA_PBS_CB* p_cb) {
  p_cb->acc_active = oper;
  tBTA_PBS data{};
  data.access.p_name = p_cb->p_path;
  copy_dev_name(data.access.dev_name, sizeof data.access.dev_name, p_cb->bd_addr);
  data.access.oper = oper;
  bdcpy(data.access.bd_addr, p_cb->bd_addr);
  APPL_TRACE_API("ACCESS REQ: [%s]", p_cb->p_path);
  if (p_cb->p_cback) p_cb->p_cback(BTA_PBS_ACCESS_EVT, &data);
}

void bta_pbs_api_authrsp(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  tBTA_PBS_API_AUTHRSP& a = p_data->auth_rsp;
  OBX_Password(p_cb->obx_handle, a.password_len ? a.password : nullptr, a.password_len,
               a.userid_len ? a.userid : nullptr, a.userid_len);
  std::memset(a.password, 0, sizeof a.password);
}

void bta_pbs_api_accessrsp(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  const tBTA_PBS_API_ACCESSRSP& a = p_data->access_rsp;
  if (p_cb->acc_active == BTA_PBS_OPER_NONE || p_cb->acc_active > BTA_PBS_OPER_PULL_VCARD_ENTRY) {
    APPL_TRACE_WARNING("PBS ACCRSP: Unknown tBTA_PBS_OPER value (%d)", a.oper);
    return;
  }
  if (a.oper != p_cb->acc_active) {
    APPL_TRACE_WARNING("PBS ACCRSP: not match active:%d, rsp:%d", p_cb->acc_active, a.oper);
    return;
  }
  p_cb->acc_active = BTA_PBS_OPER_NONE;
  const BOOLEAN allow = a.access == BTA_PBS_ACCESS_ALLOW;
  switch (a.oper) {
    case BTA_PBS_OPER_PULL_PB:
    case BTA_PBS_OPER_PULL_VCARD_ENTRY:
      if (!allow) {
        pull_fail(p_cb, OBX_RSP_UNAUTHORIZED);
        return;
      }
      p_cb->cout_active = TRUE;
      bta_pbs_co_open(p_cb->p_path, p_cb->oper, &p_cb->pullpb_params);
      return;
    case BTA_PBS_OPER_PULL_VCARD_LIST:
      if (!allow) {
        end_of_list(p_cb, OBX_RSP_UNAUTHORIZED);
        return;
      }
      list_start(p_cb);
      return;
    default: {  // BTA_PBS_OPER_SET_PB
      UINT8 code = OBX_RSP_UNAUTHORIZED;
      if (allow) {
        p_cb->obj_type = obj_type_of(p_cb->p_name, strlen(p_cb->p_name));
        snprintf(p_cb->p_curpath, path_size(), "%s", p_cb->p_path);
        APPL_TRACE_DEBUG("PBS: SET NEW PATH [%s]", p_cb->p_curpath);
        code = OBX_RSP_OK;
      }
      setpath_done(p_cb, code);
      return;
    }
  }
}

void bta_pbs_api_close(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  BD_ADDR addr;
  if (OBX_GetPeerAddr(p_cb->obx_handle, addr)) {
    OBX_DisconnectRsp(p_cb->obx_handle, OBX_RSP_SERVICE_UNAVAILABLE, nullptr);
    return;
  }
  if (p_cb->state == BTA_PBS_CLOSING_ST && !p_cb->cout_active) {
    bta_pbs_sm_execute(p_cb, BTA_PBS_CLOSE_CMPL_EVT, p_data);
    return;
  }
  if (p_cb->p_cback) p_cb->p_cback(BTA_PBS_CLOSE_EVT, nullptr);
}

void bta_pbs_ci_open_act(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  const tBTA_PBS_CI_OPEN_EVT& o = p_data->open_evt;
  const BOOLEAN opened = o.status == BTA_PBS_CO_OK && o.fd >= 0;
  const BOOLEAN pull = p_cb->oper == BTA_PBS_OPER_PULL_PB || p_cb->oper == BTA_PBS_OPER_PULL_VCARD_ENTRY;
  if (!pull || !p_cb->cout_active) {
    // Nobody waits for it: the object goes back at once.
    if (opened) bta_pbs_co_close(o.fd);
    return;
  }
  // An abort waiting for the open releases the object with the rest.
  if (p_cb->aborting && opened) p_cb->fd = o.fd;
  if (ci_aborted(p_cb)) return;
  if (o.status != BTA_PBS_CO_OK) {
    pull_fail(p_cb, o.status == BTA_PBS_CO_DENIED ? OBX_RSP_UNAUTHORIZED : OBX_RSP_NOT_FOUND);
    return;
  }
  p_cb->fd = o.fd;
  p_cb->file_size = o.file_size;
  const tBTA_PBS_PULLPB_APP_PARAMS& pp = p_cb->pullpb_params;
  const BOOLEAN pb = p_cb->oper == BTA_PBS_OPER_PULL_PB;
  const BOOLEAN size_only = pb && pp.max_count == 0;
  const BOOLEAN mch = pb && p_cb->obj_type == BTA_PBS_MCH_OBJ;
  if (size_only || mch) {
    UINT16 size = 0, missed = 0;
    bta_pbs_co_getpbinfo(p_cb->oper, p_cb->obj_type, &size, &missed);
    if (!add_size_params(p_cb->p_pkt, size_only, size, mch, missed)) {
      pull_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
      return;
    }
    if (size_only) p_cb->file_size = 0;
  }
  if (p_cb->file_size != 0) {
    read_next(p_cb);
    return;
  }
  if (!size_only) OBX_AddBodyHdr(p_cb->p_pkt, nullptr, 0, TRUE);
  get_file_rsp(p_cb, OBX_RSP_OK, 0);
}

void bta_pbs_ci_read_act(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  const BOOLEAN pull = p_cb->oper == BTA_PBS_OPER_PULL_PB || p_cb->oper == BTA_PBS_OPER_PULL_VCARD_ENTRY;
  if (!pull || !p_cb->cout_active) return;  // nothing asked for it
  if (ci_aborted(p_cb)) return;
  const tBTA_PBS_CI_READ_EVT& r = p_data->read_evt;
  if (r.fd != p_cb->fd || p_cb->p_pkt == nullptr || r.status != BTA_PBS_CO_OK) {
    get_file_rsp(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR, 0);
    return;
  }
  const UINT16 n = r.num_read > p_cb->bytes ? p_cb->bytes : r.num_read;
  get_file_rsp(p_cb, r.final ? OBX_RSP_OK : OBX_RSP_CONTINUE, n);
}

void bta_pbs_ci_vlist_act(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  if (p_cb->oper != BTA_PBS_OPER_PULL_VCARD_LIST || !p_cb->cout_active) return;
  if (ci_aborted(p_cb)) return;
  const tBTA_PBS_CI_VLIST_EVT& v = p_data->vlist_evt;
  if (v.status != BTA_PBS_CO_OK) {
    // A folder the phonebook does not know is not found; any other
    // failure is the server's.
    end_of_list(p_cb, v.status == BTA_PBS_CO_BAD_PATH ? OBX_RSP_NOT_FOUND : OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  const std::string handle = entry_text(p_cb->vlist.handle, sizeof p_cb->vlist.handle);
  if (handle.empty() || handle == "." || handle == "..") {
    if (v.final)
      end_of_list(p_cb, OBX_RSP_OK);
    else
      ask_entry(p_cb, FALSE);
    return;
  }
  ++p_cb->num_list_idx;
  const UINT8 r = add_list_entry(p_cb);
  if (r == OBX_RSP_OK) {
    if (v.final)
      end_of_list(p_cb, OBX_RSP_OK);
    else
      ask_entry(p_cb, FALSE);
    return;
  }
  if (r == OBX_RSP_CONTINUE) p_cb->last_entry = v.final;
  end_of_list(p_cb, r);
}

void bta_pbs_obx_connect(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  tBTA_PBS_OBX_EVT& e = p_data->obx_evt;
  p_cb->peer_mtu = e.param.conn.mtu;
  bdcpy(p_cb->bd_addr, e.param.conn.peer_addr);
  APPL_TRACE_DEBUG("PBS Connect: peer mtu 0x%04x", p_cb->peer_mtu);
  // With authentication the engine answered the connect when the
  // password matched.
  if (!p_cb->auth_enabled) OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
  snprintf(p_cb->p_curpath, path_size(), "%s", p_cb->p_rootpath);
  bta_sys_conn_open(BTA_ID_PBS, p_cb->app_id, p_cb->bd_addr);
  tBTA_PBS data{};
  copy_dev_name(data.open.dev_name, sizeof data.open.dev_name, p_cb->bd_addr);
  bdcpy(data.open.bd_addr, p_cb->bd_addr);
  if (p_cb->p_cback) p_cb->p_cback(BTA_PBS_OPEN_EVT, &data);
  free_pkt(&e.p_pkt);
}

void bta_pbs_conn_err_rsp(tBTA_PBS_CB*, tBTA_PBS_DATA* p_data) {
  OBX_ConnectRsp(p_data->obx_evt.handle, OBX_RSP_BAD_REQUEST, nullptr);
  free_pkt(&p_data->obx_evt.p_pkt);
}

void bta_pbs_obx_disc(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  tBTA_PBS_OBX_EVT& e = p_data->obx_evt;
  free_pkt(&e.p_pkt);
  if (e.obx_event == OBX_ACTION_REQ_EVT) {
    // A request the server does not serve is refused; the session stays.
    OBX_ActionRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
    if (p_cb->state == BTA_PBS_CLOSING_ST) p_cb->state = BTA_PBS_CONN_ST;
    return;
  }
  OBX_DisconnectRsp(e.handle, e.obx_event == OBX_DISCONNECT_REQ_EVT ? OBX_RSP_OK : OBX_RSP_BAD_REQUEST, nullptr);
}

void bta_pbs_obx_close(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  if (p_data->obx_evt.p_pkt) {
    APPL_TRACE_WARNING("PBS: OBX CLOSE CALLED WITH non-NULL Packet!!!");
    free_pkt(&p_data->obx_evt.p_pkt);
  }
  if (!p_cb->cout_active) bta_pbs_sm_execute(p_cb, BTA_PBS_CLOSE_CMPL_EVT, p_data);
}

void bta_pbs_close_complete(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  // An open that answers into the close still holds its object.
  if (p_data && p_data->hdr.event == BTA_PBS_CI_OPEN_EVT && p_data->open_evt.status == BTA_PBS_CO_OK &&
      p_data->open_evt.fd >= 0) {
    if (p_cb->fd < 0)
      p_cb->fd = p_data->open_evt.fd;
    else if (p_data->open_evt.fd != p_cb->fd)
      bta_pbs_co_close(p_data->open_evt.fd);
  }
  p_cb->cout_active = FALSE;
  bta_pbs_clean_getput(p_cb, TRUE);
  static const BD_ADDR kNone = {0, 0, 0, 0, 0, 0};
  if (std::memcmp(p_cb->bd_addr, kNone, BD_ADDR_LEN) != 0) bta_sys_conn_close(BTA_ID_PBS, p_cb->app_id, p_cb->bd_addr);
  std::memset(p_cb->bd_addr, 0, BD_ADDR_LEN);
  if (p_cb->p_cback) p_cb->p_cback(BTA_PBS_CLOSE_EVT, nullptr);
}

void bta_pbs_obx_abort(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  free_pkt(&p_data->obx_evt.p_pkt);
  if (p_cb->cout_active) {
    p_cb->aborting = TRUE;
    return;
  }
  bta_pbs_clean_getput(p_cb, TRUE);
  OBX_AbortRsp(p_cb->obx_handle, OBX_RSP_OK, nullptr);
}

void bta_pbs_obx_password(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  tBTA_PBS_OBX_EVT& e = p_data->obx_evt;
  tBTA_PBS data{};
  BOOLEAN challenged = FALSE;
  UINT8 option = 0;
  if (e.p_pkt) OBX_ReadAuthParams(e.p_pkt, &data.auth.p_userid, &data.auth.userid_len, &challenged, &option);
  data.auth.userid_required = challenged && (option & 0x01);
  if (p_cb->p_cback) p_cb->p_cback(BTA_PBS_AUTH_EVT, &data);
  free_pkt(&e.p_pkt);
}

void bta_pbs_obx_get(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  BT_HDR* p_pkt = p_data->obx_evt.p_pkt;
  p_data->obx_evt.p_pkt = nullptr;
  const BOOLEAN waiting = p_cb->cout_active || p_cb->acc_active != BTA_PBS_OPER_NONE;
  if (p_cb->oper == BTA_PBS_OPER_PULL_VCARD_LIST) {
    free_pkt(&p_pkt);
    if (!waiting) list_next_packet(p_cb);
    return;
  }
  if (p_cb->oper == BTA_PBS_OPER_PULL_PB || p_cb->oper == BTA_PBS_OPER_PULL_VCARD_ENTRY) {
    free_pkt(&p_pkt);
    if (!waiting && p_cb->fd >= 0) read_next(p_cb);
    return;
  }
  if (p_cb->oper != BTA_PBS_OPER_NONE || p_pkt == nullptr) {
    free_pkt(&p_pkt);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  p_cb->p_name = static_cast<char*>(GKI_getbuf(name_size()));
  if (p_cb->p_name == nullptr) {
    free_pkt(&p_pkt);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  p_cb->p_name[0] = '\0';
  const BOOLEAN has_name = OBX_ReadUtf8NameHdr(p_pkt, reinterpret_cast<UINT8*>(p_cb->p_name), name_size());
  UINT8* p_type = nullptr;
  UINT16 type_len = 0;
  std::string type;
  if (OBX_ReadTypeHdr(p_pkt, &p_type, &type_len))
    type.assign(reinterpret_cast<char*>(p_type), strnlen(reinterpret_cast<char*>(p_type), type_len));
  if (type == "x-bt/vcard-listing")
    list_first(p_cb, p_pkt, has_name);
  else if (type == "x-bt/phonebook")
    pull_first(p_cb, p_pkt, BTA_PBS_OPER_PULL_PB, has_name);
  else if (type == "x-bt/vcard")
    pull_first(p_cb, p_pkt, BTA_PBS_OPER_PULL_VCARD_ENTRY, has_name);
  else
    pull_fail(p_cb, OBX_RSP_BAD_REQUEST);
  free_pkt(&p_pkt);
}

void bta_pbs_obx_setpath(tBTA_PBS_CB* p_cb, tBTA_PBS_DATA* p_data) {
  BT_HDR* p_pkt = p_data->obx_evt.p_pkt;
  p_data->obx_evt.p_pkt = nullptr;
  const UINT8 flags = p_data->obx_evt.param.sp.flags;
  if ((flags & (OBX_SPF_BACKUP | OBX_SPF_NO_CREATE)) == OBX_SPF_BACKUP || p_cb->oper != BTA_PBS_OPER_NONE) {
    free_pkt(&p_pkt);
    OBX_SetPathRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  p_cb->oper = BTA_PBS_OPER_SET_PB;
  p_cb->p_name = static_cast<char*>(GKI_getbuf(name_size()));
  p_cb->p_path = static_cast<char*>(GKI_getbuf(path_size()));
  UINT8 code = OBX_RSP_OK;
  if (p_cb->p_name == nullptr || p_cb->p_path == nullptr) {
    code = OBX_RSP_INTERNAL_SERVER_ERROR;
    free_text(&p_cb->p_path);
  } else {
    p_cb->p_name[0] = '\0';
    p_cb->p_path[0] = '\0';
    if (p_pkt) OBX_ReadUtf8NameHdr(p_pkt, reinterpret_cast<UINT8*>(p_cb->p_name), name_size());
    if (flags & OBX_SPF_BACKUP) {
      if (strcmp(p_cb->p_curpath, p_cb->p_rootpath) == 0) {
        code = OBX_RSP_NOT_FOUND;
      } else {
        if (char* s = strrchr(p_cb->p_curpath, p_bta_fs_cfg->path_separator)) *s = '\0';
        p_cb->obj_type = BTA_PBS_NONE_OBJ;
        APPL_TRACE_DEBUG("PBS: SET NEW PATH [%s]", p_cb->p_curpath);
      }
    } else if (p_cb->p_name[0] == '\0') {
      snprintf(p_cb->p_curpath, path_size(), "%s", p_cb->p_rootpath);
      p_cb->obj_type = BTA_PBS_NONE_OBJ;
      APPL_TRACE_DEBUG("PBS: Setting current path to ROOT");
    } else if (!is_folder_name(p_cb->p_name, strlen(p_cb->p_name))) {
      code = OBX_RSP_BAD_REQUEST;
    } else if (!join_path(p_cb->p_path, p_cb->p_curpath, p_cb->p_name)) {
      code = OBX_RSP_INTERNAL_SERVER_ERROR;
    } else {
      BOOLEAN is_dir = FALSE;
      if (bta_fs_co_access(p_cb->p_path, BTA_FS_ACC_EXIST, &is_dir, p_cb->app_id) != BTA_FS_ST_OK || !is_dir) {
        code = OBX_RSP_NOT_FOUND;
      } else {
        free_pkt(&p_pkt);
        bta_pbs_req_app_access(BTA_PBS_OPER_SET_PB, p_cb);
        return;
      }
    }
  }
  free_pkt(&p_pkt);
  setpath_done(p_cb, code);
}

void bta_pbs_appl_tout(tBTA_PBS_CB*, tBTA_PBS_DATA* p_data) { free_pkt(&p_data->obx_evt.p_pkt); }

void bta_pbs_disc_err_rsp(tBTA_PBS_CB*, tBTA_PBS_DATA* p_data) {
  OBX_DisconnectRsp(p_data->obx_evt.handle, OBX_RSP_BAD_REQUEST, nullptr);
  free_pkt(&p_data->obx_evt.p_pkt);
}

void bta_pbs_gasp_err_rsp(tBTA_PBS_CB*, tBTA_PBS_DATA* p_data) {
  tBTA_PBS_OBX_EVT& e = p_data->obx_evt;
  free_pkt(&e.p_pkt);
  if (e.obx_event == OBX_GET_REQ_EVT) OBX_GetRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
  if (e.obx_event == OBX_SETPATH_REQ_EVT) OBX_SetPathRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
  if (e.obx_event == OBX_ABORT_REQ_EVT) OBX_AbortRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
}

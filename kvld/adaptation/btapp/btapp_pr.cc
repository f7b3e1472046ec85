// The printing client glue. Client messages arrive on the client
// interface's thread and only call the printing client's API (which
// posts); the printing client's events arrive in the stack task and only
// send control messages to the one client. Every record crosses the
// socket field by field through the byte reader and writer.
#include "adaptation/btapp/btapp_pr.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/android/android_log.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/bpp/bpp_api.h"
#include "stack/btu/stack_call_record.h"

#define TAG "BTAPP_PR:"

tBTUI_PR_CB btui_pr_cb;
std::atomic<int> kvl_if_pr_handle{-1};

const char* const btapp_pr_type_tbl[10] = {"text/x-vcard",     "text/x-vcalendar",        "text/x-vcalendar",
                                           "text/x-vnote",     "text/x-vmessage",         "text/plain",
                                           "application/pdf",  "application/vnd.hp-pcl", "application/vnd.pwg-multiplexed",
                                           "application/postscript"};

namespace {

const char* const bp_media_type_str[] = {
    "reserved",        "stationery",          "stationery-coated",     "stationery-inkjet",
    "stationery-preprinted", "stationery-letterhead", "stationery-prepunched", "stationery-fine",
    "stationery-heavyweight", "stationery-lightweight", "transparency", "envelope",
    "envelope-plain",  "envelope-window",     "continuous",            "continuous-long",
    "continuous-short", "tab-stock",          "pre-cut-tabs",          "full-cut-tabs",
    "multi-part-form", "labels",              "multi-layer",           "screen",
    "screen-paged",    "photographic",        "photographic-glossy",   "photographic-high-gloss",
    "photographic-semi-gloss", "photographic-satin", "photographic-matte", "photographic-film",
    "back-print-film", "cardstock",           "roll"};
const char* const bp_job_state[] = {"reserved", "Printing", "Waiting", "Stopped",
                                    "Completed", "Aborted", "Cancelled", "Unknown"};
const char* const bp_printer_state[] = {"reserved", "Idle", "Processing", "Stopped"};
const char* const bp_prst_reason[] = {"reserved",        "None",           "Attention Required", "Media Jam",
                                      "Paused",          "Door Open",      "Media Low",          "Media Empty",
                                      "Out Area Almost Full", "Out Area Full", "Marker Supply Low",
                                      "Marker Supply Empty", "Marker Failure"};

template <size_t N>
const char* name_of(const char* const (&tbl)[N], unsigned v) {
  return v < N ? tbl[v] : "";
}

// ---- Writing events -------------------------------------------------------

// An event payload, never longer than the client interface's largest.
class Bulk {
 public:
  Bulk() : w_(buf_, sizeof(buf_)) {}
  void AppendBulkByte(UINT8 v) { w_.u8(v); }
  void AppendBulkInt(UINT32 v) { w_.u32le(v); }
  void AppendSlot(const void* p) { w_.u32le(p ? 1u : 0u); }
  void AppendZeros(size_t n) { w_.fill(0, n); }
  void AppendBytes(const void* p, size_t n) { w_.bytes(static_cast<const uint8_t*>(p), n); }
  // A text field of a record: n bytes, cut to n - 1 characters, NUL-padded.
  void AppendText(const char* s, size_t n) {
    size_t l = s ? strnlen(s, n - 1) : 0;
    AppendBytes(s, l);
    AppendZeros(n - l);
  }
  void AppendStructString(const char* s, size_t max = BTAPP_PR_STR_MAX) {
    if (s == nullptr) {
      AppendBulkInt(0);
      return;
    }
    const size_t l = strnlen(s, max - 1);
    AppendBulkInt(UINT32(l + 1));
    AppendBytes(s, l);
    AppendBulkByte(0);
  }
  void AppendStructByteArray(const UINT8* p, size_t n) {
    AppendBulkInt(UINT32(n));
    AppendBytes(p, n);
  }
  bool ok() const { return w_.ok(); }
  size_t size() const { return w_.size(); }
  const uint8_t* data() const { return buf_; }

 private:
  uint8_t buf_[BTAPP_PR_PAYLOAD_MAX] = {};
  kvl::ByteWriter w_;
};

void send(uint16_t id, const Bulk* b = nullptr) {
  if (b && !b->ok()) {
    APPL_TRACE_ERROR("btui_pr_cback: event 0x%04x longer than %d bytes not sent", id, BTAPP_PR_PAYLOAD_MAX);
    return;
  }
  KVL_IF_CtrlSend(kvl_if_pr_handle.load(), SUB_PR, id, b ? b->data() : nullptr, b ? uint16_t(b->size()) : 0);
}

void AppendImgDesc(Bulk& b, const tBIP_IMAGE_DESC& d) {
  b.AppendBulkInt(d.size);
  for (UINT16 v : {d.width, d.height, d.width2, d.height2}) {
    b.AppendBulkByte(UINT8(v)), b.AppendBulkByte(UINT8(v >> 8));
  }
  b.AppendText(d.encoding, BIP_ENCODING_SIZE);
  b.AppendBulkByte(d.transform);
  b.AppendBulkByte(0);
}

void AppendBipImageFormatStruct(Bulk& b, const tBIP_IMAGING_CAPS& c) {
  for (UINT8 i = 0; i < c.num_img_fmts && c.p_img_fmts; ++i) AppendImgDesc(b, c.p_img_fmts[i]);
}

void AppendBipAttachFormatStruct(Bulk& b, const tBIP_IMAGING_CAPS& c) {
  for (UINT8 i = 0; i < c.num_att_fmts && c.p_att_fmts; ++i) {
    b.AppendText(c.p_att_fmts[i].content_type, BIP_CONTENT_TYPE_SIZE);
    b.AppendText(c.p_att_fmts[i].charset, BIP_CHARSET_SIZE);
  }
}

void AppendBipCapsStruct(Bulk& b, const tBIP_IMAGING_CAPS& c) {
  AppendImgDesc(b, c.preferred);
  b.AppendSlot(c.num_img_fmts ? c.p_img_fmts : nullptr);
  b.AppendSlot(c.num_att_fmts ? c.p_att_fmts : nullptr);
  b.AppendSlot(nullptr);
  b.AppendBulkByte(c.mask);
  b.AppendBulkByte(c.p_img_fmts ? c.num_img_fmts : 0);
  b.AppendBulkByte(c.p_att_fmts ? c.num_att_fmts : 0);
  for (UINT8 v : {c.filter_created, c.filter_modified, c.filter_encoding, c.filter_pixel, c.dpof_standard,
                  c.dpof_index, c.dpof_multiple, c.dpof_specific, c.dpof_num_sets})
    b.AppendBulkByte(v);
  AppendBipImageFormatStruct(b, c);
  AppendBipAttachFormatStruct(b, c);
}

void AppendU16(Bulk& b, UINT16 v) { b.AppendBulkByte(UINT8(v)), b.AppendBulkByte(UINT8(v >> 8)); }

// The BPP attributes record, then its texts. This printing client keeps
// no media-loaded table and no format or media-size lists, so those
// slots are zero and their texts empty.
void AppendBpAttrStruct(Bulk& b, const tBTA_PR_BP_ATTR& a) {
  b.AppendBulkByte(a.status);
  b.AppendBulkByte(0);
  AppendU16(b, a.op_status);
  for (UINT32 v : {a.max_copies, a.max_number_up, a.queued_jobs, a.text_page_width, a.text_page_height})
    b.AppendBulkInt(v);
  b.AppendBulkInt(a.num_loaded_media < 8 ? a.num_loaded_media : 8);
  b.AppendBulkInt(UINT32(a.media_types));
  b.AppendBulkInt(UINT32(a.media_types >> 32));
  b.AppendBytes(a.char_repertoires, 16);
  const UINT16 id_len = a.id_1284.len < BTA_PR_1284_LEN ? a.id_1284.len : BTA_PR_1284_LEN;
  AppendU16(b, id_len);
  b.AppendBytes(a.id_1284.id, id_len);
  b.AppendZeros(BTA_PR_1284_LEN - id_len + 2);
  b.AppendSlot(a.p_printer_name);
  b.AppendSlot(a.p_printer_location);
  b.AppendZeros(64);  // media loaded
  for (UINT16 v : {a.pr_state, a.pr_state_rsn, a.sides, a.qualities, a.orientations}) AppendU16(b, v);
  b.AppendBulkByte(a.color);
  b.AppendBulkByte(a.enhanced_layout);
  b.AppendZeros(12);  // the three list slots
  for (int i = 0; i < 8; ++i) b.AppendStructString(nullptr);  // media-size texts
  b.AppendStructString(a.p_printer_name);
  b.AppendStructString(a.p_printer_location);
}

void log_caps(const tBTA_PR_CAPS& c) {
  APPL_TRACE_EVENT("Printer Client Caps services: 0x%X, bpp doc support: 0x%X, opp doc support: 0x%X, bip features: 0x%X",
                   unsigned(c.services), unsigned(c.bpp_formats), unsigned(c.opp_formats), unsigned(c.bi_features));
  std::string feat;
  if (c.bi_features & 0x05) feat = "Image Push";
  if (c.bi_features & 0x20) feat += std::string(feat.empty() ? "" : ", ") + "Advanced Image Print";
  APPL_TRACE_EVENT("Supported BIP feature(s): %s.", feat.c_str());
  if (const tBTA_PR_BP_ATTR* a = c.p_bp_attr) {
    APPL_TRACE_EVENT("*** Printer BPP Caps ***");
    APPL_TRACE_EVENT("\tName: %s", a->p_printer_name ? a->p_printer_name : "");
    APPL_TRACE_EVENT("\tBTAStatus: %d BPPStatus: %d MaxCopies: %d MaxNumUp: %d", a->status, a->op_status,
                     int(a->max_copies), int(a->max_number_up));
    APPL_TRACE_EVENT("\tQueuedJobs: %d BTPWidth: %d BTPHeight: %d NumMedia: %d", int(a->queued_jobs),
                     int(a->text_page_width), int(a->text_page_height), int(a->num_loaded_media));
    APPL_TRACE_EVENT("\tPrState: %d StateReason: %d Sides: %d Quality: %d Orientation: %d Color: %d Enhanced: %d",
                     a->pr_state, a->pr_state_rsn, a->sides, a->qualities, a->orientations, a->color,
                     a->enhanced_layout);
  }
  if (!btui_pr_cb.caps_detail) return;
  btui_pr_cb.caps_detail = FALSE;
  const tBTA_PR_BP_ATTR* a = c.p_bp_attr;
  if (a == nullptr) return;
  if (a->status == 0)
    APPL_TRACE_EVENT("BPP Capabilities:");
  else
    APPL_TRACE_EVENT("BPP Capabilities FAILED: bpp code 0x%04x", a->op_status);
  APPL_TRACE_EVENT("    Name: %s", a->p_printer_name ? a->p_printer_name : "");
  APPL_TRACE_EVENT("    Location: %s", a->p_printer_location ? a->p_printer_location : "");
  APPL_TRACE_EVENT("    Page size: %d x %d, max copies %d, state %d", int(a->text_page_width),
                   int(a->text_page_height), int(a->max_copies), a->pr_state);
  APPL_TRACE_EVENT("    Sides 0x%x, quality 0x%x, orientations 0x%x, colour %d, layout %d", a->sides, a->qualities,
                   a->orientations, a->color, a->enhanced_layout);
  char rep[33] = {};
  for (int i = 0; i < 16; ++i) std::snprintf(rep + 2 * i, 3, "%02x", a->char_repertoires[i]);
  APPL_TRACE_EVENT("    Character repertoires: %s", rep);
  for (unsigned n = 0; n < 64; ++n)
    if ((a->media_types >> n) & 1u) APPL_TRACE_EVENT("    Media type: %s", name_of(bp_media_type_str, n + 1));
  for (unsigned n = 0; n < 10; ++n)
    if ((c.bpp_formats >> n) & 1u) APPL_TRACE_EVENT("    Document format: %s", btapp_pr_type_tbl[n]);
}

void AppendCapsStruct(Bulk& b, const tBTA_PR_CAPS& c) {
  APPL_TRACE_EVENT("Serializing printer capabilities.");
  b.AppendBulkInt(c.services);
  b.AppendBulkInt(c.bpp_formats);
  b.AppendBulkInt(c.opp_formats);
  AppendU16(b, c.bi_features);
  b.AppendZeros(2);
  b.AppendSlot(c.p_bi_caps);
  b.AppendSlot(c.p_bp_attr);
  b.AppendZeros(BTAPP_PR_EVT_REC_LEN - 24);
  if (c.p_bi_caps)
    AppendBipCapsStruct(b, *c.p_bi_caps);
  else
    APPL_TRACE_EVENT("No BIP Attributes detected");
  if (c.p_bp_attr)
    AppendBpAttrStruct(b, *c.p_bp_attr);
  else
    APPL_TRACE_EVENT("No BPP Attributes detected");
}

void AppendAuthStruct(Bulk& b, const tBTA_PR_AUTH& a) {
  b.AppendSlot(a.p_realm);
  b.AppendBulkByte(a.realm_len);
  b.AppendBulkByte(a.realm_charset);
  b.AppendBulkByte(a.userid_required);
  b.AppendZeros(BTAPP_PR_EVT_REC_LEN - 7);
  if (a.p_realm) b.AppendBytes(a.p_realm, a.realm_len);
}

void AppendGetObjStruct(Bulk& b, const tBPP_REF_OBJ_REQ* r) {
  const char* name = r ? r->p_name : nullptr;
  b.AppendSlot(name);
  b.AppendBulkInt(r ? r->offset : 0);
  b.AppendBulkInt(r ? r->count : 0);
  b.AppendZeros(BTAPP_PR_EVT_REC_LEN - 12);
  b.AppendStructString(name);
  APPL_TRACE_EVENT("Ref Obj Name: %s", name ? name : "");
}

// ---- Reading requests -----------------------------------------------------

// Reads a request's items in order, never past its end; a read past the
// end marks the request bad.
class Extract {
 public:
  Extract(const uint8_t* p, uint16_t len) : r_(p, len) {}
  bool ok() const { return r_.ok(); }
  UINT8 ExtractBulkByte() { return r_.u8(); }
  UINT32 ExtractBulkInt32() { return r_.u32le(); }
  UINT16 ExtractBulkInt16() { return UINT16(r_.u32le()); }
  std::optional<std::string> ExtractBulkString() {
    const UINT32 l = r_.u32le();
    if (l == 0 || !r_.has(l)) {
      if (l) r_.skip(l);  // marks the request bad
      return std::nullopt;
    }
    auto s = r_.take(l);
    std::string out(reinterpret_cast<const char*>(s.data()), s.size());
    out.resize(strnlen(out.c_str(), out.size()));
    return out;
  }
  void ExtractBulkFixedByteArray(UINT8* out, UINT32 want) {
    const UINT32 l = r_.u32le();
    if (!r_.ok()) return;
    if (l != want) APPL_TRACE_WARNING("ExtractBulkFixedByteArray: Required %d, Found %d", int(want), int(l));
    if (!r_.has(l)) {
      r_.skip(l);
      return;
    }
    auto s = r_.take(l);
    std::memcpy(out, s.data(), l < want ? l : want);
  }
  // An optional record: its bytes when the flag is set.
  std::span<const uint8_t> ExtractOptional(size_t n) {
    if (r_.u32le() == 0 || !r_.ok()) return {};
    return r_.take(n);
  }

 private:
  kvl::ByteReader r_;
};

bool ExtractBulkBipParameters(std::span<const uint8_t> rec, tBTA_PR_BI_PARAMS* out) {
  if (rec.size() != BTAPP_PR_IMG_DESC_LEN) return false;
  kvl::ByteReader r(rec);
  out->size = r.u32le();
  out->width = r.u16le();
  out->height = r.u16le();
  out->width2 = r.u16le();
  out->height2 = r.u16le();
  r.skip(BIP_ENCODING_SIZE);
  out->transform = r.u8();
  return r.ok();
}

bool ExtractBulkBppParameters(std::span<const uint8_t> rec, tBTA_PR_BP_PARAMS* out) {
  if (rec.size() != BTAPP_PR_BP_PARAMS_LEN) return false;
  kvl::ByteReader r(rec);
  out->copies = r.u32le();
  out->number_up = r.u32le();
  r.bytes(reinterpret_cast<uint8_t*>(out->media_size), sizeof(out->media_size));
  out->media_size[sizeof(out->media_size) - 1] = '\0';
  out->media_type = r.u16le();
  out->orientation = r.u16le();
  out->sides = r.u16le();
  out->quality = r.u16le();
  out->ref_channel = r.u8();
  out->precise_job = r.u8();
  return r.ok();
}

const char* c_or_null(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

void rx_get_caps(const uint8_t* p, uint16_t len) {
  Extract x(p, len);
  BD_ADDR a = {};
  x.ExtractBulkFixedByteArray(a, BD_ADDR_LEN);
  const UINT32 services = x.ExtractBulkInt32();
  if (!x.ok()) {
    APPL_TRACE_WARNING("%s: short request 0x%04x dropped", "btapp_pr_on_rx_ctrl", KVLIF_PR_GET_CAPS);
    return;
  }
  BTA_PrGetCaps(a, services);
}

void rx_auth_rsp(const uint8_t* p, uint16_t len) {
  Extract x(p, len);
  std::optional<std::string> pw = x.ExtractBulkString();
  std::optional<std::string> uid = x.ExtractBulkString();
  if (x.ok())
    BTA_PrAuthRsp(c_or_null(pw), c_or_null(uid));
  else
    APPL_TRACE_WARNING("%s: short request 0x%04x dropped", "btapp_pr_on_rx_ctrl", KVLIF_PR_AUTH_RSP);
  if (pw) std::memset(pw->data(), 0, pw->size());
}

void rx_print(const uint8_t* p, uint16_t len) {
  Extract x(p, len);
  BD_ADDR a = {};
  x.ExtractBulkFixedByteArray(a, BD_ADDR_LEN);
  const UINT32 services = x.ExtractBulkInt32();
  const UINT8 format = x.ExtractBulkByte();
  std::optional<std::string> type = x.ExtractBulkString();
  std::optional<std::string> name = x.ExtractBulkString();
  x.ExtractBulkInt32();  // not used
  tBTA_PR_BI_PARAMS bip{};
  tBTA_PR_BP_PARAMS bpp{};
  std::span<const uint8_t> bip_rec = x.ExtractOptional(BTAPP_PR_IMG_DESC_LEN);
  std::span<const uint8_t> bpp_rec = x.ExtractOptional(BTAPP_PR_BP_PARAMS_LEN);
  const bool have_bip = !bip_rec.empty() && ExtractBulkBipParameters(bip_rec, &bip);
  const bool have_bpp = !bpp_rec.empty() && ExtractBulkBppParameters(bpp_rec, &bpp);
  if (!x.ok()) {
    APPL_TRACE_WARNING("%s: short request 0x%04x dropped", "btapp_pr_on_rx_ctrl", KVLIF_PR_PRINT);
    return;
  }
  APPL_TRACE_EVENT("Address:  %02x-%02x-%02x-%02x-%02x-%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  APPL_TRACE_EVENT("Services: 0x%04x", unsigned(services));
  APPL_TRACE_EVENT("Format:   %d", format);
  APPL_TRACE_EVENT("MimeType: %s", type ? type->c_str() : "");
  APPL_TRACE_EVENT("Name:     %s", name ? name->c_str() : "");
  if (have_bip) {
    APPL_TRACE_EVENT("*** BIP Parameters ***");
    APPL_TRACE_EVENT("Size:      %d", int(bip.size));
    APPL_TRACE_EVENT("Pixel-X:   %d", bip.width);
    APPL_TRACE_EVENT("Pixel-Y:   %d", bip.height);
    APPL_TRACE_EVENT("Pixel-X2:  %d", bip.width2);
    APPL_TRACE_EVENT("Pixel-Y2:  %d", bip.height2);
    APPL_TRACE_EVENT("Transform: %d", bip.transform);
  }
  if (have_bpp) {
    APPL_TRACE_EVENT("*** BPP Parameters ***");
    APPL_TRACE_EVENT("Copies:      %d", int(bpp.copies));
    APPL_TRACE_EVENT("Num-up:      %d", int(bpp.number_up));
    APPL_TRACE_EVENT("MediaSize:   %s", bpp.media_size);
    APPL_TRACE_EVENT("MediaType:   %d", bpp.media_type);
    APPL_TRACE_EVENT("Orientation: %d", bpp.orientation);
    APPL_TRACE_EVENT("Sides:       %d", bpp.sides);
    APPL_TRACE_EVENT("Quality:     %d", bpp.quality);
    APPL_TRACE_EVENT("Ref Channel: %s", bpp.ref_channel ? "Yes" : "No");
    APPL_TRACE_EVENT("Precise Job: %s", bpp.precise_job ? "Yes" : "No");
  }
  btui_pr_cb.last_bytes = 0;
  BTA_PrPrint(a, services, format, c_or_null(type), c_or_null(name), have_bip ? &bip : nullptr,
              have_bpp ? &bpp : nullptr);
}

// A request whose payload is one string: the call gets it, or none.
void rx_name(const uint8_t* p, uint16_t len, void (*call)(const char*)) {
  Extract x(p, len);
  std::optional<std::string> name = x.ExtractBulkString();
  if (!x.ok()) {
    APPL_TRACE_WARNING("%s: short request dropped", "btapp_pr_on_rx_ctrl");
    return;
  }
  call(c_or_null(name));
}

}  // namespace

void btapp_pr_init() {
  stack_call_record("btapp_pr_init");
  int r = KVL_IF_ServerInit();
  __android_log_print(ANDROID_LOG_INFO, TAG, "Initialized IFS (res = %d)", r);
  int h = -1;
  r = KVL_IF_RegisterSubSystem(&h, SUB_PR, nullptr, btapp_pr_on_rx_ctrl);
  __android_log_print(ANDROID_LOG_INFO, TAG, "Registered IFS (res = %d)", r);
}

void btapp_pr_enable() {
  btui_pr_cb.enabled = TRUE;
  btui_pr_cb.last_bytes = 0;
  btui_pr_cb.abort_req = FALSE;
  btui_pr_cb.caps_detail = FALSE;
  BTA_PrEnable(0, btui_pr_cback, 0);
}

void btapp_pr_abort() {
  btui_pr_cb.abort_req = TRUE;
  BTA_PrAbort();
}

void btapp_pr_get_printer_caps(const BD_ADDR bd_addr) {
  if (!btui_pr_cb.enabled) return;
  btui_pr_cb.caps_detail = TRUE;
  BTA_PrGetCaps(bd_addr, BTA_PR_SVC_BPP_MASK | BTA_PR_SVC_BIP_MASK | BTA_PR_SVC_OPP_MASK);
}

int btapp_pr_get_file_size() { return 0; }
int btapp_act_print_file() { return 0; }

void btapp_pr_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  kvl_if_pr_handle = handle;
  switch (msg_id) {
    case KVLIF_PR_ENABLE: btapp_pr_enable(); break;
    case KVLIF_PR_DISABLE: BTA_PrDisable(); break;
    case KVLIF_PR_GET_CAPS: rx_get_caps(p, len); break;
    case KVLIF_PR_AUTH_RSP: rx_auth_rsp(p, len); break;
    case KVLIF_PR_PRINT: rx_print(p, len); break;
    case KVLIF_PR_PARTIAL_IMAGE_RSP: rx_name(p, len, BTA_PrPartialImageRsp); break;
    case KVLIF_PR_REF_OBJ_RSP: rx_name(p, len, BTA_PrRefObjRsp); break;
    case KVLIF_PR_ABORT: btapp_pr_abort(); break;
    case KVLIF_PR_CANCEL_BP_STATUS: BTA_PrCancelBpStatus(); break;
    case KVLIF_PR_CARD_TO_XHTML:
    case KVLIF_PR_CAL_TO_XHTML:
    case KVLIF_PR_NOTE_TO_XHTML: break;
    default: APPL_TRACE_WARNING("%s: Command not supported (%d)", "btapp_pr_on_rx_ctrl", msg_id); break;
  }
}

void btui_pr_cback(UINT8 event, tBTA_PR* p_data) {
  static tBTA_PR none{};
  if (p_data == nullptr) p_data = &none;
  auto b = std::make_unique<Bulk>();
  switch (event) {
    case BTA_PR_ENABLE_EVT:
      APPL_TRACE_EVENT("Printer Client ENABLED");
      btui_pr_cb.enabled = TRUE;
      send(KVLIF_PR_ENABLE_EVT);
      break;
    case BTA_PR_OPEN_EVT: {
      const UINT8 s = p_data->service;
      APPL_TRACE_EVENT("Printer Client CONNECTED: %s", s == BTA_PR_BPP_SERVICE_ID   ? "BPP"
                                                       : s == BTA_PR_BIP_SERVICE_ID ? "BIP"
                                                       : s == BTA_PR_OPP_SERVICE_ID ? "OPP"
                                                                                    : "unknown");
      b->AppendBulkByte(s);
      send(KVLIF_PR_OPEN_EVT, b.get());
      break;
    }
    case BTA_PR_PROGRESS_EVT: {
      const tBTA_PR_PROGRESS& pr = p_data->prog;
      if (pr.total == 0xFFFFFFFFu)
        APPL_TRACE_EVENT("Printer Client PROGRESS (%d bytes total)...", int(pr.bytes));
      else
        APPL_TRACE_EVENT("Printer Client PROGRESS (%d of %d total)...", int(pr.bytes), int(pr.total));
      btui_pr_cb.last_bytes = pr.bytes;
      b->AppendBulkInt(pr.total);
      b->AppendBulkInt(pr.bytes);
      send(KVLIF_PR_PROGRESS_EVT, b.get());
      break;
    }
    case BTA_PR_CLOSE_EVT:
      APPL_TRACE_EVENT("Printer Client DISCONNECTED (status %d)", p_data->status);
      btui_pr_cb.abort_req = FALSE;
      b->AppendBulkByte(p_data->status);
      send(KVLIF_PR_CLOSE_EVT, b.get());
      break;
    case BTA_PR_GETCAPS_EVT:
      log_caps(p_data->caps);
      AppendCapsStruct(*b, p_data->caps);
      send(KVLIF_PR_GETCAPS_EVT, b.get());
      break;
    case BTA_PR_AUTH_EVT:
      AppendAuthStruct(*b, p_data->auth);
      send(KVLIF_PR_AUTH_EVT, b.get());
      break;
    case BTA_PR_THUMBNAIL_EVT: send(KVLIF_PR_THUMBNAIL_EVT); break;
    case BTA_PR_PARTIAL_IMAGE_EVT:
      APPL_TRACE_EVENT("ui iname: %s", p_data->p_name ? p_data->p_name : "");
      b->AppendText(p_data->p_name, BTAPP_PR_EVT_REC_LEN);
      send(KVLIF_PR_PARTIAL_IMAGE_EVT, b.get());
      break;
    case BTA_PR_GET_OBJ_EVT:
      AppendGetObjStruct(*b, static_cast<const tBPP_REF_OBJ_REQ*>(p_data->p_data));
      send(KVLIF_PR_GET_OBJ_EVT, b.get());
      break;
    case BTA_PR_BP_DOC_CMPL_EVT:
      if (p_data->status == 0)
        APPL_TRACE_EVENT("Printer Client BP Document Sent (Spooled):");
      else
        APPL_TRACE_EVENT("Printer Client BP Document Not Sent (Error: %d):", p_data->status);
      b->AppendBulkByte(p_data->status);
      send(KVLIF_PR_BP_DOC_CMPL_EVT, b.get());
      break;
    case BTA_PR_JOB_STATUS_EVT: {
      const tBTA_PR_JOB_STATUS& s = p_data->job_status;
      APPL_TRACE_EVENT("Printer Client BP JOB STATUS:");
      APPL_TRACE_EVENT("    Job State: (%d) [%s]", s.job_state, name_of(bp_job_state, s.job_state));
      APPL_TRACE_EVENT("    Printer State: (%d) [%s]", s.pr_state, name_of(bp_printer_state, s.pr_state));
      APPL_TRACE_EVENT("    Printer State Reason: (%d) [%s]", s.pr_state_rsn, name_of(bp_prst_reason, s.pr_state_rsn));
      AppendU16(*b, s.job_state);
      AppendU16(*b, s.pr_state);
      AppendU16(*b, s.pr_state_rsn);
      send(KVLIF_PR_JOB_STATUS_EVT, b.get());
      break;
    }
    default: APPL_TRACE_WARNING("Unexpected event received (%d)", event); break;
  }
}

// SOAP messages of the printing engine: the vocabulary and the writers of
// requests (sender) and responses (printer). Every element is built whole
// outside the packet and copied in as far as the room goes; what does not
// fit is held and goes first into the next packet.
#include <cstdio>
#include <cstring>

#include "platform/log/kvl_trace.h"
#include "stack/bpp/bpp_soap.h"
#include "stack/xml/xml_bld_api.h"

#define BPP_DEBUG(...)                                                                        \
  do {                                                                                        \
    if (bpp_get_trace_level() > 4) LogMsg(TRACE_WORD(BPP_TRACE_LAYER, 0, TRACE_TYPE_DEBUG), __VA_ARGS__); \
  } while (0)

const char* const bpp_soap_op_str[14] = {
    "GetPrinterAttributes",         "CreateJob",         "GetJobAttributes",         "CancelJob",
    "GetEvent",                     "CreatePreciseJob",  "GetMargins",               "GetPrinterAttributesResponse",
    "CreateJobResponse",            "GetJobAttributesResponse", "CancelJobResponse", "GetEventResponse",
    "CreatePreciseJobResponse",     "GetMarginsResponse"};

// The printer attributes, ids 1 to 19.
#define BPP_PR_ATTR_NAMES \
  "PrinterName", \
  "PrinterLocation", \
  "PrinterState", \
  "PrinterStateReasons", \
  "DocumentFormatsSupported", \
  "ColorSupported", \
  "MaxCopiesSupported", \
  "SidesSupported", \
  "NumberUpSupported", \
  "OrientationsSupported", \
  "MediaSizesSupported", \
  "MediaTypesSupported", \
  "MediaLoaded", \
  "PrintQualitySupported", \
  "QueuedJobCount", \
  "ImageFormatsSupported", \
  "BasicTextPageWidth", \
  "BasicTextPageHeight", \
  "PrinterGeneralCurrentOperator",

const char* const bpp_isb_attr_str[BPP_NUM_ATTR_IDS] = {
    "", BPP_PR_ATTR_NAMES "JobId", "JobState", "JobMediaSheetsCompleted", "NumberOfInterveningJobs", "JobName",
    "JobOriginatingUserName", "DocumentFormat", "Copies", "Sides", "NumberUp", "OrientationRequested", "MediaSize",
    "PrintQuality", "MediaType", "CancelOnLostLink", "AllAttributes", "Orientation", "ImageFormat"};

const char* const bpp_int_pr_attr[21] = {"", BPP_PR_ATTR_NAMES nullptr};
const char* const bpp_int_job_attr[8] = {"",        "JobId",   "JobState", "JobMediaSheetsCompleted",
                                         "NumberOfInterveningJobs", "JobName", "JobOriginatingUserName", nullptr};
const char* const bpp_int_pr_st[5] = {"", "idle", "processing", "stopped", nullptr};
const char* const bpp_int_sides[5] = {"", "one-sided", "two-sided-long-edge", "two-sided-short-edge", nullptr};
const char* const bpp_int_orien[6] = {"", "portrait", "landscape", "reverse-landscape", "reverse-portrait", nullptr};
const char* const bpp_int_quality[5] = {"", "draft", "normal", "high", nullptr};
const char* const bpp_int_job_st[9] = {"",        "printing",  "waiting",   "stopped", "completed",
                                       "aborted", "cancelled", "unknown",   nullptr};
const char* const bpp_int_pr_st_rsn[14] = {"",
                                           "none",
                                           "attention-required",
                                           "media-jam",
                                           "paused",
                                           "door-open",
                                           "media-low",
                                           "media-empty",
                                           "output-area-almost-full",
                                           "output-area-full",
                                           "marker-supply-low",
                                           "marker-supply-empty",
                                           "marker-failure",
                                           nullptr};
const char* const bpp_int_md_type[36] = {"",
                                         "stationery",
                                         "stationery-coated",
                                         "stationery-inkjet",
                                         "stationery-preprinted",
                                         "stationery-letterhead",
                                         "stationery-prepunched",
                                         "stationery-fine",
                                         "stationery-heavyweight",
                                         "stationery-lightweight",
                                         "transparency",
                                         "envelope",
                                         "envelope-plain",
                                         "envelope-window",
                                         "continuous",
                                         "continuous-long",
                                         "continuous-short",
                                         "tab-stock",
                                         "pre-cut-tabs",
                                         "full-cut-tabs",
                                         "multi-part-form",
                                         "labels",
                                         "multi-layer",
                                         "screen",
                                         "screen-paged",
                                         "photographic",
                                         "photographic-glossy",
                                         "photographic-high-gloss",
                                         "photographic-semi-gloss",
                                         "photographic-satin",
                                         "photographic-matte",
                                         "photographic-film",
                                         "back-print-film",
                                         "cardstock",
                                         "roll",
                                         nullptr};

namespace {

struct tBPP_ESTR {
  const char* const* p_tbl;
  UINT8 size;  // entries including position 0
};
// bpp_isb_estr_table: value types 7 to 12.
const tBPP_ESTR bpp_isb_estr_table[6] = {
    {bpp_int_pr_st, 4}, {bpp_int_sides, 4}, {bpp_int_orien, 5}, {bpp_int_quality, 4}, {bpp_int_md_type, 35},
    {bpp_int_job_st, 8}};

struct tBPP_EB {
  const char* p_elem;
  const char* const* p_tbl;
  UINT8 size;
};
// bpp_isb_eb_tbl: bit-set value types 4 to 6.
const tBPP_EB bpp_isb_eb_tbl[3] = {
    {"Sides", bpp_int_sides, 4}, {"Orientation", bpp_int_orien, 5}, {"PrintQuality", bpp_int_quality, 4}};

const char* bpp_isb_sub_attr(UINT8 id) {
  switch (id) {
    case BPP_AID_DOC_FORMATS_SUPPORTED: return "DocumentFormat";
    case BPP_AID_MEDIA_SIZES_SUPPORTED: return "MediaSize";
    case BPP_AID_MEDIA_TYPES_SUPPORTED: return "MediaType";
    case BPP_AID_IMAGE_FORMATS_SUPPORTED: return "ImageFormat";
    default: return nullptr;
  }
}

// One element built outside the packet through the XML builder; the area
// grows before each piece so that the builder never writes past it.
class Elem {
 public:
  void tag(const char* name, BOOLEAN start, const char* prefix = nullptr) {
    char* w = room(std::strlen(name) + 8 + (prefix ? std::strlen(prefix) : 0));
    XML_BufAddTag(&w, prefix, name, start, FALSE);
    done(w);
  }
  void open_tag(const char* prefix, const char* name) {
    char* w = room(std::strlen(name) + 8 + (prefix ? std::strlen(prefix) : 0));
    XML_BufAddTag(&w, prefix, name, TRUE, TRUE);
    done(w);
  }
  void attr(const char* prefix, const char* name, const char* value, UINT8 close) {
    char* w = room(std::strlen(name) + std::strlen(prefix) + 6 * std::strlen(value) + 8);
    XML_BufAddAttribute(&w, prefix, name, value, close);
    done(w);
  }
  void text(const char* t, size_t n) {
    std::string s(t, n);
    char* w = room(6 * n + 1);
    XML_BufAddCharData(&w, s.c_str());
    done(w);
  }
  void text_elem(const char* name, const char* t, size_t n) {
    tag(name, TRUE);
    text(t, n);
    tag(name, FALSE);
  }
  void text_elem(const char* name, const char* t) { text_elem(name, t, std::strlen(t)); }
  void raw(const std::string& s) { out_ += s; }
  const std::string& str() const { return out_; }

 private:
  char* room(size_t n) {
    buf_.assign(n + 1, '\0');
    return buf_.data();
  }
  void done(char* w) { out_.append(buf_.data(), size_t(w - buf_.data())); }
  std::vector<char> buf_;
  std::string out_;
};

std::string num_text(UINT32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "%lu", static_cast<unsigned long>(v));
  return b;
}

std::string op_status_text(UINT16 s) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04x", s);
  return b;
}

// Copies as much of s as the room takes; the remainder goes to *p_rest
// (behind what is already held, which always goes first).
void emit(tBPP_PKT_REC* p, const std::string& s, std::string* p_rest) {
  if (!p_rest->empty()) {
    *p_rest += s;
    return;
  }
  UINT16 n = UINT16(std::min<size_t>(s.size(), p->left()));
  std::memcpy(p->p_start + p->len, s.data(), n);
  p->len = UINT16(p->len + n);
  if (n < s.size()) p_rest->assign(s, n, std::string::npos);
}

// Puts out as much of the held rest as the room takes.
void drain_rest(tBPP_PKT_REC* p, std::string* p_rest) {
  if (p_rest->empty()) return;
  std::string r;
  r.swap(*p_rest);
  emit(p, r, p_rest);
}

void add_num_elem(tBPP_PKT_REC* p, const char* name, UINT32 v, std::string* p_rest) {
  Elem e;
  e.text_elem(name, num_text(v).c_str());
  emit(p, e.str(), p_rest);
}

void add_op_status(tBPP_PKT_REC* p, UINT16 s, std::string* p_rest) {
  Elem e;
  e.text_elem("OperationStatus", op_status_text(s).c_str());
  emit(p, e.str(), p_rest);
}

// The element of one attribute entry; empty when the entry gives none.
std::string attr_element(const tBPP_ATTR& a) {
  if (a.id == 0 || a.id >= BPP_NUM_ATTR_IDS) return "";
  const char* name = bpp_isb_attr_str[a.id];
  Elem e;
  switch (a.type) {
    case BPP_ATTR_UINT: e.text_elem(name, num_text(a.value.num).c_str()); break;
    case BPP_ATTR_BOOL: e.text_elem(name, a.value.num == 1 ? "true" : "false"); break;
    case BPP_ATTR_STR: {
      const char* s = a.value.str ? a.value.str : "";
      size_t n = a.value.str ? strnlen(s, a.len) : 0;
      const char* sub = bpp_isb_sub_attr(a.id);
      if (!sub) {
        e.text_elem(name, s, n);
        break;
      }
      e.tag(name, TRUE);
      size_t from = 0;
      for (;;) {
        const void* c = std::memchr(s + from, ',', n - from);
        if (!c) {
          e.text_elem(sub, s + from, n - from);
          break;
        }
        size_t len = size_t(static_cast<const char*>(c) - (s + from));
        e.text_elem(sub, s + from, std::min<size_t>(len, 95));
        from += len + 1;
      }
      e.tag(name, FALSE);
      break;
    }
    case BPP_ATTR_SIDES_SET:
    case BPP_ATTR_ORIEN_SET:
    case BPP_ATTR_QUALITY_SET: {
      const tBPP_EB& eb = bpp_isb_eb_tbl[a.type - BPP_ATTR_SIDES_SET];
      e.tag(name, TRUE);
      for (UINT8 v = 1; v < eb.size; v++)
        if (a.value.num & (1u << (v + 3))) e.text_elem(eb.p_elem, eb.p_tbl[v]);
      e.tag(name, FALSE);
      break;
    }
    case BPP_ATTR_PR_STATE:
    case BPP_ATTR_SIDES:
    case BPP_ATTR_ORIEN:
    case BPP_ATTR_QUALITY:
    case BPP_ATTR_MEDIA_TYPE:
    case BPP_ATTR_JOB_STATE: {
      const char* t = bpp_isb_enum_text(a.type, a.value.num);
      if (t) e.text_elem(name, t);
      break;
    }
    case BPP_ATTR_MEDIA_LOADED: {
      e.tag("MediaLoaded", TRUE);
      for (UINT16 i = 0; a.value.med && i < a.len; i++) {
        const tBPP_MEDIA_LOADED& m = a.value.med[i];
        e.tag("LoadedMediumDetails", TRUE);
        e.text_elem("LoadedMediumSize", m.size, strnlen(m.size, sizeof m.size));
        const char* t = bpp_isb_enum_text(BPP_ATTR_MEDIA_TYPE, m.type);
        e.text_elem("LoadedMediumType", t ? t : "");
        e.tag("LoadedMediumDetails", FALSE);
      }
      e.tag("MediaLoaded", FALSE);
      break;
    }
    default: break;
  }
  return e.str();
}

void put_piece(tBPP_PKT_REC* p, const std::string& s) {
  std::memcpy(p->p_start + p->len, s.data(), s.size());
  p->len = UINT16(p->len + s.size());
}

// bpp_isb_chk_end: n attributes of num written. cont: a continuation
// packet on the block's own list.
UINT8 bpp_isb_chk_end(tBPP_SOAP_BLD* b, UINT8 n, UINT8 num, BOOLEAN cont, UINT16 s, tBPP_PKT_REC* p,
                      BOOLEAN is_rsp) {
  if (n == 0 && cont && num) return BPP_SOAP_NOTHING;
  if (n >= num) {
    if (b->rest.empty()) {
      if (s == 0xFFFF) return BPP_SOAP_DONE;
      if (p->left() > 45) {
        add_op_status(p, s, &b->rest);
        return BPP_SOAP_DONE;
      }
    }
    n = BPP_ATTR_IDX_TAIL;
  }
  b->attr_idx = n;
  b->status = is_rsp ? s : 0;
  p->final = 0;
  p->rsp_code = 0x10;
  b->more = TRUE;
  return BPP_SOAP_MORE;
}

// The requested-attribute items of GetPrinterAttributes or GetJobAttributes
// from position `from`; the container's start tag written or deferred.
UINT8 bpp_ssb_req_items(tBPP_SOAP_BLD* b, tBPP_PKT_REC* p, const char* container, const char* item,
                        const char* const* vocab, UINT8 from) {
  const size_t clen = std::strlen(container);
  if (b->status == 0xFFF0) {
    if (p->left() <= clen + 4) {
      b->more = TRUE;
      p->final = 0;
      return BPP_SOAP_MORE;
    }
    Elem e;
    e.tag(container, TRUE);
    put_piece(p, e.str());
    b->status = 0;
  }
  for (UINT8 k = from; vocab[k]; k++) {
    if (!(b->req_mask & (1u << (k + 3)))) continue;
    size_t need = clen + 2 * std::strlen(item) + std::strlen(vocab[k]) + 12;
    if (p->left() < need) {
      b->attr_idx = UINT8(k - 1);
      b->more = TRUE;
      p->final = 0;
      p->rsp_code = 0x10;
      return BPP_SOAP_MORE;
    }
    Elem e;
    e.text_elem(item, vocab[k]);
    put_piece(p, e.str());
  }
  Elem e;
  e.tag(container, FALSE);
  emit(p, e.str(), &b->rest);
  b->attr_idx = BPP_ATTR_IDX_TAIL;
  b->req_mask = 0;
  return BPP_SOAP_DONE;
}

// The first run of a GetPrinterAttributes or GetJobAttributes request's items.
UINT8 bpp_ssb_req_attrs(tBPP_SOAP_BLD* b, tBPP_PKT_REC* p, UINT32 mask, UINT32 keep, const char* container,
                        const char* item, const char* const* vocab) {
  b->req_mask = mask & keep;
  if (!b->req_mask) {
    b->attr_idx = BPP_ATTR_IDX_TAIL;
    return mask ? BPP_SOAP_BAD_REQ : BPP_SOAP_DONE;
  }
  if (p->left() <= std::strlen(container) + 4) {
    b->status = 0xFFF0;
    b->attr_idx = 0;
    b->more = TRUE;
    p->final = 0;
    return BPP_SOAP_MORE;
  }
  b->status = 0xFFF0;  // the container's start tag goes first
  return bpp_ssb_req_items(b, p, container, item, vocab, 1);
}

const char* req_name(tBPP_SOAP_OP op) { return bpp_soap_op_str[op - BPP_OP_FIRST]; }
const char* rsp_name(tBPP_SOAP_OP op) { return bpp_soap_op_str[op - BPP_OP_FIRST + 7]; }
bool op_valid(tBPP_SOAP_OP op) { return op >= BPP_OP_FIRST && op <= BPP_OP_LAST; }

// bpp_ssb_act_tbl: the request builders, first packet.
UINT8 bpp_ssb_first(tBPP_SOAP_BLD* b, const tBPP_SOAP_REQ* r, tBPP_PKT_REC* p) {
  switch (r->op) {
    case BPP_GET_PR_ATTRS:
      return bpp_ssb_req_attrs(b, p, r->mask, 0x7FFFF0, "RequestedPrinterAttributes", "PrinterAttribute",
                               bpp_int_pr_attr);
    case BPP_GET_JOB_ATTRS:
      if (r->job_id == 0) return BPP_SOAP_BAD_REQ;
      add_num_elem(p, "JobId", r->job_id, &b->rest);
      if (!b->rest.empty()) {  // the items follow in the next packet
        b->req_mask = r->mask & 0x3F0;
        if (!b->req_mask) return r->mask ? BPP_SOAP_BAD_REQ : BPP_SOAP_DONE;
        b->status = 0xFFF0;
        b->attr_idx = 0;
        b->more = TRUE;
        p->final = 0;
        return BPP_SOAP_MORE;
      }
      return bpp_ssb_req_attrs(b, p, r->mask, 0x3F0, "RequestedJobAttributes", "JobAttribute", bpp_int_job_attr);
    case BPP_CREATE_JOB:
    case BPP_CREATE_PRECISE_JOB: {
      UINT8 n = r->num_attrs ? bpp_isb_add_attribute(r->p_attrs, r->num_attrs, p, 0, &b->rest) : 0;
      return bpp_isb_chk_end(b, n, r->num_attrs, FALSE, 0xFFFF, p, FALSE);
    }
    case BPP_CANCEL_JOB:
    case BPP_GET_EVENT:
      if (r->job_id) add_num_elem(p, "JobId", r->job_id, &b->rest);
      return BPP_SOAP_DONE;
    case BPP_GET_MARGINS: {
      const char* t = bpp_isb_enum_text(BPP_ATTR_MEDIA_TYPE, r->mask);
      if (!r->p_media_size || !t) return BPP_SOAP_NO_MEDIA;
      Elem e;
      e.text_elem("MediaSize", r->p_media_size);
      e.text_elem("MediaType", t);
      emit(p, e.str(), &b->rest);
      return BPP_SOAP_DONE;
    }
    default: return BPP_SOAP_NOTHING;
  }
}

// bpp_psb_act_tbl: the response builders, first packet.
UINT8 bpp_psb_first(tBPP_SOAP_BLD* b, const tBPP_SOAP_RSP* r, tBPP_PKT_REC* p) {
  switch (r->op) {
    case BPP_GET_JOB_ATTRS: {
      bool has_id = false;
      for (UINT8 i = 0; i < r->num_attrs; i++) has_id = has_id || r->p_attrs[i].id == BPP_AID_JOB_ID;
      BPP_DEBUG("bpp_psb_get_job_attrs attrs:%d", r->num_attrs);
      if (!has_id) add_num_elem(p, "JobId", r->job_id, &b->rest);
    }
      [[fallthrough]];
    case BPP_GET_PR_ATTRS:
    case BPP_GET_EVENT: {
      if (r->op == BPP_GET_PR_ATTRS) BPP_DEBUG("bpp_psb_get_pr_attrs attrs:%d", r->num_attrs);
      if (r->op == BPP_GET_EVENT) BPP_DEBUG("bpp_psb_get_event attrs:%d", r->num_attrs);
      UINT8 n = r->num_attrs ? bpp_isb_add_attribute(r->p_attrs, r->num_attrs, p, 0, &b->rest) : 0;
      return bpp_isb_chk_end(b, n, r->num_attrs, FALSE, r->op_status, p, TRUE);
    }
    case BPP_CREATE_JOB:
    case BPP_CREATE_PRECISE_JOB:
    case BPP_CANCEL_JOB:
      add_num_elem(p, "JobId", r->job_id, &b->rest);
      add_op_status(p, r->op_status, &b->rest);
      return BPP_SOAP_DONE;
    case BPP_GET_MARGINS: {
      Elem e;
      e.text_elem("Margins", r->p_margins ? r->p_margins : "");
      emit(p, e.str(), &b->rest);
      add_op_status(p, r->op_status, &b->rest);
      return BPP_SOAP_DONE;
    }
    default: return BPP_SOAP_NOTHING;
  }
}

// A builder's DONE with part of an element still held goes on in the
// next packet with only the rest and the closing tags.
UINT8 hold_tail(tBPP_SOAP_BLD* b, tBPP_PKT_REC* p, UINT8 sts) {
  if (sts != BPP_SOAP_DONE || b->rest.empty()) return sts;
  b->attr_idx = BPP_ATTR_IDX_TAIL;
  b->more = TRUE;
  p->final = 0;
  p->rsp_code = 0x10;
  return BPP_SOAP_MORE;
}

}  // namespace

const char* bpp_isb_enum_text(UINT8 value_type, UINT32 v) {
  if (value_type < BPP_ATTR_PR_STATE || value_type > BPP_ATTR_JOB_STATE) return nullptr;
  const tBPP_ESTR& e = bpp_isb_estr_table[value_type - BPP_ATTR_PR_STATE];
  return v >= 1 && v < e.size ? e.p_tbl[v] : nullptr;
}

UINT8 bpp_isb_head_tags(const char* op_name, tBPP_PKT_REC* p, BOOLEAN is_rsp, UINT16* p_mask) {
  BPP_DEBUG("bpp_isb_head_tags::  p_mask = %04x left = %d", *p_mask, p->left());
  if (*p_mask == BPP_HDR_MASK_ALL) {
    static const char kContent[] = "CONTENT-LENGTH: " "     \r\nCONTENT-TYPE: text/xml;charset=\"utf-8\"";
    const size_t n = sizeof kContent - 1;
    if (p->left() >= n) {
      p->cl_offset = UINT16(p->len + 16);
      put_piece(p, kContent);
      *p_mask &= ~1u;
    }
  }
  if ((*p_mask & 0x03) == 0x02) {
    if (is_rsp) {
      *p_mask &= ~0x02u;
    } else {
      std::string s = std::string("     \r\nSOAPACTION: \"") + BPP_PRINTER_NS + "#" + op_name + "\"\r\n";
      if (s.size() <= p->left()) {
        put_piece(p, s);
        *p_mask &= ~0x02u;
      }
    }
  }
  if ((*p_mask & 0x04) && !(*p_mask & 0x03) && p->left() > 2) {
    put_piece(p, "\r\n");
    *p_mask &= ~0x04u;
  }
  for (UINT8 bit = 3; bit <= 8 && !(*p_mask & 0x07); bit++) {
    if (!(*p_mask & (1u << bit))) continue;
    Elem e;
    switch (bit) {
      case 3: e.open_tag("s", "Envelope"); break;
      case 4: e.attr("xmlns", "s", BPP_SOAP_ENV_NS, 0); break;
      case 5: e.attr("s", "encodingStyle", BPP_SOAP_ENC_NS, 1); break;
      case 6: e.tag("Body", TRUE, "s"); break;
      case 7: e.open_tag("u", op_name); break;
      case 8: e.attr("xmlns", "u", BPP_PRINTER_NS, 1); break;
      default: break;
    }
    if (e.str().size() > p->left()) {
      BPP_DEBUG("data over flow at cur_bit = %d p_mask = %04x req = %d left = %d", bit, *p_mask,
                int(e.str().size()), p->left());
      break;
    }
    if (bit == 3) p->env_start = p->len;
    put_piece(p, e.str());
    *p_mask &= ~(1u << bit);
  }
  if (*p_mask) {
    p->rsp_code = 0x10;
    p->final = 0;
    return BPP_SOAP_MORE;
  }
  return BPP_SOAP_DONE;
}

UINT8 bpp_isb_add_attribute(const tBPP_ATTR* p_attrs, UINT8 num, tBPP_PKT_REC* p, UINT8 first, std::string* p_rest) {
  drain_rest(p, p_rest);
  UINT8 i = first;
  while (p_rest->empty() && p->left() && i < num) emit(p, attr_element(p_attrs[i++]), p_rest);
  return i;
}

void bpp_isb_set_content_length(tBPP_PKT_REC* p, UINT32 count) {
  if (p->cl_offset == 0xFFFF || UINT32(p->cl_offset) + 5 > p->len) return;
  char digits[12];
  int n = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(count));
  if (n <= 0 || n > 5) return;  // the field holds five digits
  std::memcpy(p->p_start + p->cl_offset, digits, size_t(n));
}

UINT8 bpp_isb_end_tags(tBPP_SOAP_BLD* b, const char* op_name, tBPP_PKT_REC* p, BOOLEAN is_rsp) {
  if (b->rest.empty() && std::strlen(op_name) + 30 < p->left()) {
    Elem e;
    e.tag(op_name, FALSE, "u");
    e.tag("Body", FALSE, "s");
    e.tag("Envelope", FALSE, "s");
    put_piece(p, e.str());
    b->more = FALSE;
    return BPP_SOAP_DONE;
  }
  b->more = TRUE;
  p->rsp_code = 0x10;
  p->final = 0;
  b->attr_idx = BPP_ATTR_IDX_TAIL;
  if (is_rsp) b->status = 0xFFFF;
  return BPP_SOAP_MORE;
}

UINT8 bpp_ssb_build(tBPP_SOAP_BLD* b, const tBPP_SOAP_REQ* r, tBPP_PKT_REC* p) {
  if (!op_valid(r->op)) return BPP_SOAP_NOTHING;
  const char* name = req_name(r->op);
  b->more = FALSE;
  p->final = 1;
  UINT8 sts;
  if (b->hdr_mask) {
    if (bpp_isb_head_tags(name, p, FALSE, &b->hdr_mask) == BPP_SOAP_MORE) {
      b->more = TRUE;
      return BPP_SOAP_MORE;
    }
    sts = hold_tail(b, p, bpp_ssb_first(b, r, p));
  } else if (b->attr_idx == BPP_ATTR_IDX_TAIL) {
    drain_rest(p, &b->rest);
    sts = hold_tail(b, p, BPP_SOAP_DONE);
  } else if (r->op == BPP_GET_PR_ATTRS || r->op == BPP_GET_JOB_ATTRS) {
    drain_rest(p, &b->rest);
    bool pr = r->op == BPP_GET_PR_ATTRS;
    sts = hold_tail(b, p,
                    bpp_ssb_req_items(b, p, pr ? "RequestedPrinterAttributes" : "RequestedJobAttributes",
                                      pr ? "PrinterAttribute" : "JobAttribute", pr ? bpp_int_pr_attr : bpp_int_job_attr,
                                      UINT8(b->attr_idx + 1)));
  } else {
    UINT8 n = bpp_isb_add_attribute(r->p_attrs, r->num_attrs, p, b->attr_idx, &b->rest);
    sts = bpp_isb_chk_end(b, n, r->num_attrs, TRUE, 0xFFFF, p, FALSE);
  }
  if (sts == BPP_SOAP_DONE) sts = bpp_isb_end_tags(b, name, p, FALSE);
  if (sts == BPP_SOAP_MORE) {
    b->more = TRUE;
    p->final = 0;
  }
  return sts;
}

UINT8 bpp_psb_build(tBPP_SOAP_BLD* b, const tBPP_SOAP_RSP* r, tBPP_PKT_REC* p) {
  if (!op_valid(r->op)) return BPP_SOAP_NOTHING;
  const char* name = rsp_name(r->op);
  b->more = FALSE;
  p->final = 1;
  p->rsp_code = 0x20;
  UINT8 sts;
  if (b->hdr_mask) {
    if (bpp_isb_head_tags(name, p, TRUE, &b->hdr_mask) == BPP_SOAP_MORE) {
      b->more = TRUE;
      return BPP_SOAP_MORE;
    }
    sts = hold_tail(b, p, bpp_psb_first(b, r, p));
  } else if (b->attr_idx == BPP_ATTR_IDX_TAIL) {
    drain_rest(p, &b->rest);
    if (b->rest.empty() && b->status != 0xFFFF) {
      add_op_status(p, b->status, &b->rest);
      b->status = 0xFFFF;
    }
    sts = hold_tail(b, p, BPP_SOAP_DONE);
  } else {
    UINT8 n = bpp_isb_add_attribute(r->p_attrs, r->num_attrs, p, b->attr_idx, &b->rest);
    sts = bpp_isb_chk_end(b, n, r->num_attrs, TRUE, b->status, p, TRUE);
  }
  BPP_DEBUG("status:0x%x", sts);
  if (sts == BPP_SOAP_DONE) sts = bpp_isb_end_tags(b, name, p, TRUE);
  if (sts == BPP_SOAP_MORE) {
    b->more = TRUE;
    p->final = 0;
    p->rsp_code = 0x10;
  }
  return sts;
}

namespace {

template <typename Msg, typename Build>
std::vector<std::string> build_all(const Msg& m, UINT16 room, UINT8* p_status, Build build, UINT16 first_status) {
  tBPP_SOAP_BLD b;
  b.status = first_status;
  std::vector<std::string> out;
  std::vector<UINT8> area(room);
  tBPP_PKT_REC first{};
  size_t env_from = std::string::npos, total = 0;
  for (int guard = 0;; guard++) {
    if (guard == 10000) {  // a piece that never fits the room
      *p_status = BPP_SOAP_NOTHING;
      return {};
    }
    tBPP_PKT_REC p{};
    p.p_start = area.data();
    p.size = room;
    UINT8 sts = build(&b, &m, &p);
    if (sts != BPP_SOAP_DONE && sts != BPP_SOAP_MORE) {
      *p_status = sts;
      return {};
    }
    if (env_from == std::string::npos && p.env_start != 0xFFFF) env_from = total + p.env_start;
    if (out.empty()) first = p;
    out.emplace_back(reinterpret_cast<char*>(p.p_start), p.len);
    total += p.len;
    if (sts == BPP_SOAP_DONE) break;
  }
  if (!out.empty() && env_from != std::string::npos) {
    first.p_start = reinterpret_cast<UINT8*>(out[0].data());
    bpp_isb_set_content_length(&first, UINT32(total - env_from));
  }
  *p_status = BPP_SOAP_DONE;
  return out;
}

}  // namespace

std::vector<std::string> bpp_soap_build_req(const tBPP_SOAP_REQ& req, UINT16 room, UINT8* p_status) {
  return build_all(req, room, p_status, bpp_ssb_build, 0);
}

std::vector<std::string> bpp_soap_build_rsp(const tBPP_SOAP_RSP& rsp, UINT16 room, UINT8* p_status) {
  return build_all(rsp, room, p_status, bpp_psb_build, 0xFFFF);
}

std::vector<tBPP_ATTR> bpp_build_soap_req(const tBPP_JOB_ATTRS& a, std::vector<std::string>* p_store) {
  std::vector<tBPP_ATTR> out;
  auto num = [&](UINT8 id, UINT8 type, UINT32 v) {
    if (!v) return;
    tBPP_ATTR e{};
    e.value.num = v;
    e.len = 1;
    e.type = type;
    e.id = id;
    out.push_back(e);
  };
  num(BPP_AID_COPIES, BPP_ATTR_UINT, a.copies);
  num(BPP_AID_NUMBER_UP, BPP_ATTR_UINT, a.number_up);
  num(BPP_AID_SIDES, BPP_ATTR_SIDES, a.sides);
  num(BPP_AID_ORIENTATION_REQ, BPP_ATTR_ORIEN, a.orientation);
  num(BPP_AID_PRINT_QUALITY, BPP_ATTR_QUALITY, a.quality);
  num(BPP_AID_MEDIA_TYPE, BPP_ATTR_MEDIA_TYPE, a.media_type);
  if (a.cancel_on_lost_link != 2) {
    tBPP_ATTR e{};
    e.value.num = a.cancel_on_lost_link;
    e.len = 1;
    e.type = BPP_ATTR_BOOL;
    e.id = BPP_AID_CANCEL_ON_LOST_LINK;
    out.push_back(e);
  }
  // Texts: the store is filled first so that the entries' pointers stay.
  const std::pair<UINT8, const char*> texts[] = {{BPP_AID_JOB_NAME, a.p_job_name},
                                                 {BPP_AID_JOB_USER_NAME, a.p_user_name},
                                                 {BPP_AID_DOC_FORMAT, a.p_doc_format},
                                                 {BPP_AID_MEDIA_SIZE, a.p_media_size}};
  p_store->clear();
  p_store->reserve(4);
  for (const auto& t : texts) {
    if (!t.second || !*t.second) continue;
    std::string s(t.second);
    for (char& c : s)
      if (c == ' ') c = '_';
    p_store->push_back(s);
    tBPP_ATTR e{};
    e.value.str = p_store->back().c_str();
    e.len = UINT16(std::min<size_t>(s.size(), 0xFFFF));
    e.type = BPP_ATTR_STR;
    e.id = t.first;
    out.push_back(e);
  }
  return out;
}

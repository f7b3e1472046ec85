// The printing engine's SOAP parser: one table-driven core over the
// incremental XML parser, with the request tables (printer) and the
// response tables (sender). The XML parser reports again what follows its
// last checkpoint when it keeps a cut statement, so the core queues the
// events of a statement and acts on them only once the statement stands.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/log/kvl_trace.h"
#include "stack/bpp/bpp_soap.h"

// The layer's level is tested before LogMsg is called, so the arguments of a message that is not
// wanted are not evaluated; they must have no side effects. The do/while form lets the macro stand
// as one statement in an unbraced if.
#define BPP_TRACE(sev, min, ...)                                                          \
  do {                                                                                     \
    if (bpp_get_trace_level() > (min)) LogMsg(TRACE_WORD(BPP_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
// Debug lines need a trace level of 5 or more, error lines a level of 1 or more, since the test is
// "greater than".
#define BPP_DEBUG(...) BPP_TRACE(TRACE_TYPE_DEBUG, 4, __VA_ARGS__)
#define BPP_ERROR(...) BPP_TRACE(TRACE_TYPE_ERROR, 0, __VA_ARGS__)

// One XML event, copied: it is acted on at the statement's checkpoint.
struct tBPP_SOAP_PEND {
  // Holds the parser's event code; the fields below that the event does not use are left empty or
  // FALSE.
  UINT8 ev;
  // Set from the parser for XML_START_TAG_END alone; it marks an element such as <a/>, for which
  // no end tag will pop the stack.
  BOOLEAN empty;
  // Owned copies, since an event can still wait in the queue when the call that brought its packet
  // has returned and the packet's buffer is gone.
  std::string prefix, name, value;
};

namespace {

// Values up to kResWarn let the parse go on, and a state result of 2 or more stops it. kResMore is
// compared with what XML_MulParse returns.
constexpr UINT16 kResOk = 0, kResWarn = 1, kResErr = 5, kResMore = 6;

// The element id is passed along because one handler serves several elements and looks up the name
// or vocabulary by that id.
typedef void(tBPP_SOAP_HDLR)(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem);

struct tBPP_SOAP_ELEM {
  const char* name;
  tBPP_SOAP_HDLR* handler;
};
// Lists an element that must declare its own namespace, the operation it stands for and the exact
// namespace text expected. An op of 0xFFFF, as for Envelope, equals no operation that find_op can
// set.
struct tBPP_SOAP_NS {
  UINT8 elem;
  UINT16 op;
  const char* ns;
};
// Ties an element to the vocabulary its text is looked up in and to the type number stored or
// switched on.
struct tBPP_SOAP_ENUM {
  UINT8 elem;
  UINT8 type;
  const char* const* vocab;
};

}  // namespace

// Element ids are positions in ttbl. ptbl is indexed by the open element's id and gives its
// permitted children, so elements that have children must come before position num_p. An open
// element with an id of num_p or more has no known child.
struct tBPP_SOAP_TBLS {
  const tBPP_SOAP_ELEM* ttbl;
  const UINT8* const* ptbl;
  const tBPP_SOAP_NS* nstbl;
  const tBPP_SOAP_ENUM* etbl;
  UINT8 num_t, num_p, num_ns, num_e;
};

namespace {

// Within one packet the result can only rise, so a later warning cannot hide an earlier error.
// Both parse entry points set it back to 0 before each packet.
void bpp_isp_incr_res(tBPP_SOAP_STATE* st, UINT16 r) { st->res = std::max(st->res, r); }

// Takes the first empty slot. A repeated id takes a slot again, and once the slots are full
// further ids are dropped.
void bpp_isp_set_mand_found(tBPP_SOAP_STATE* st, UINT8 id) {
  for (UINT8& m : st->mand_found)
    if (!m) {
      m = id;
      return;
    }
}
bool mand_has(const tBPP_SOAP_STATE* st, UINT8 id) { return st->mand_found[0] == id || st->mand_found[1] == id; }

// Index 0 means "not found", so the search starts at 1 and runs to the null pointer that ends the
// vocabulary. The comparison is exact, including case.
UINT8 bpp_isp_stoe(const char* const* vocab, const std::string& t) {
  if (t.empty()) return 0;
  for (UINT8 i = 1; vocab[i]; i++)
    if (t == vocab[i]) return i;
  return 0;
}

const tBPP_SOAP_ENUM* bpp_isp_curr_enumtype(const tBPP_SOAP_STATE* st, UINT8 elem) {
  for (UINT8 i = 0; i < st->p_tbls->num_e; i++)
    if (st->p_tbls->etbl[i].elem == elem) return &st->p_tbls->etbl[i];
  return nullptr;
}

// A non-null result also tells the core that the element opens a namespace level, which is then
// closed when the element ends.
const tBPP_SOAP_NS* bpp_isp_is_ns_tag(const tBPP_SOAP_STATE* st, UINT8 elem) {
  for (UINT8 i = 0; i < st->p_tbls->num_ns; i++)
    if (st->p_tbls->nstbl[i].elem == elem) return &st->p_tbls->nstbl[i];
  return nullptr;
}

// A decimal number of at most 32 bits; false for anything else.
bool dec32(const std::string& t, UINT32* out) {
  // Ten digits are enough for 4294967295 and keep the sum below within 64 bits. Signs, blanks and
  // texts of eleven digits are refused, even if the extra digits are leading zeros.
  if (t.empty() || t.size() > 10) return false;
  UINT64 v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + UINT64(c - '0');
  }
  // Ten digits can still exceed 32 bits: 4294967296 passes the length test and is refused here.
  // The output is left unwritten on every failure.
  if (v > 0xFFFFFFFFull) return false;
  *out = UINT32(v);
  return true;
}

// Accepts up to eight hex digits after an optional 0x and keeps the low 16 bits, so "0x00010002"
// gives 2. The text is taken by value because the prefix is cut off it. A lone "0x" leaves nothing
// and fails.
bool hex16(std::string t, UINT16* out) {
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
  if (t.empty() || t.size() > 8) return false;
  UINT32 v = 0;
  for (char c : t) {
    int d = std::isdigit(UINT8(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v * 16 + UINT32(d);
  }
  *out = UINT16(v & 0xFFFF);
  return true;
}

// The destination must hold BPP_MAX_STR_LEN bytes. Longer text is cut to one byte less, which
// leaves room for the terminating zero.
void copy_trunc(char* dst, const std::string& t) {
  size_t n = std::min<size_t>(t.size(), BPP_MAX_STR_LEN - 1);
  std::memcpy(dst, t.data(), n);
  dst[n] = 0;
}

bool is_text(const tBPP_SOAP_PEND& e) { return e.ev == XML_CHAR_DATA; }

// ---- request handlers (printer) ----

void bpp_psp_pr_evt(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  // The core also passes this element's attributes and text here; only the start tag is of
  // interest.
  if (e.ev != XML_ELEMENT_START) return;
  const tBPP_SOAP_NS* ns = bpp_isp_is_ns_tag(st, elem);
  // The operation named ahead of the body must be the one the body carries. With the operation
  // still unknown, st->op is 0 and equals no table entry, so that case fails here too.
  if (!ns || ns->op != st->op) bpp_isp_incr_res(st, kResErr);
  st->op_found = 1;
}

void append_id(tBPP_SOAP_STATE* st, UINT8* ids, UINT8* num, UINT8 cap, UINT8 id) {
  if (*num >= cap) {
    bpp_isp_incr_res(st, kResErr);  // more items than the record holds
    return;
  }
  ids[(*num)++] = id;
}

// Collects the attribute ids a printer request asks for. A name outside the vocabulary is ignored
// without a warning, so a newer peer's extra names do not fail the request.
void bpp_psp_pr_attrs(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  if (!is_text(e) || st->op != BPP_GET_PR_ATTRS) return;
  UINT8 v = bpp_isp_stoe(bpp_int_pr_attr, e.value);
  BPP_DEBUG("bpp_psp_pr_attrs, en_type: %d, index: %d", 16, v);
  if (v) append_id(st, st->pr_req.ids, &st->pr_req.num, BPP_MAX_PR_ATTR_IDS, v);
  BPP_DEBUG("en_val: %d, num_attrs: %d", v, st->pr_req.num);
}

void bpp_psp_job_attrs(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  if (!is_text(e) || st->op != BPP_GET_JOB_ATTRS) return;
  UINT8 v = bpp_isp_stoe(bpp_int_job_attr, e.value);
  BPP_DEBUG("bpp_psp_job_attrs, en_type: %d, index: %d", 17, v);
  // Job attribute ids follow the printer attribute ids in one numbering: vocabulary index 1
  // becomes id 20.
  if (v) append_id(st, st->job_attr_req.ids, &st->job_attr_req.num, BPP_MAX_JOB_ATTR_IDS, UINT8(v + 19));
  BPP_DEBUG("en_val: %d, num_attrs: %d", v, st->job_attr_req.num);
}

// An entry of the job request; texts are kept in the record.
void add_entry(tBPP_SOAP_STATE* st, UINT8 id, UINT8 type, UINT32 v, const std::string* p_text) {
  // The record exists just for the two job-creating operations and GetMargins, see
  // setup_req_record; for others the entry is dropped.
  tBPP_JOB_REQ* r = st->job_req.get();
  if (!r) return;
  if (r->num >= BPP_MAX_JOB_REQ_ENTRIES) {
    bpp_isp_incr_res(st, kResErr);  // more entries than the record holds
    return;
  }
  tBPP_ATTR& a = r->entries[r->num];
  a = tBPP_ATTR{};
  a.id = id;
  a.type = type;
  if (p_text) {
    // The cut keeps the length within the 16-bit len field. The entry points into this string, so
    // texts[i] must stay unchanged for as long as entries[i] is read.
    r->texts[r->num] = p_text->substr(0, 0xFFFF);
    a.value.str = r->texts[r->num].c_str();
    a.len = UINT16(r->texts[r->num].size());
  } else {
    a.value.num = v;
    a.len = 1;
  }
  r->num++;
}

// Works on the name from the element table, not on the peer's text. MediaType, CancelOnLostLink
// and JobId are absent because their handlers state the id themselves.
UINT8 req_text_id(const char* name) {
  if (!std::strcmp(name, "JobName")) return BPP_AID_JOB_NAME;
  if (!std::strcmp(name, "JobOriginatingUserName")) return BPP_AID_JOB_USER_NAME;
  if (!std::strcmp(name, "DocumentFormat")) return BPP_AID_DOC_FORMAT;
  if (!std::strcmp(name, "MediaSize")) return BPP_AID_MEDIA_SIZE;
  if (!std::strcmp(name, "Copies")) return BPP_AID_COPIES;
  if (!std::strcmp(name, "NumberUp")) return BPP_AID_NUMBER_UP;
  if (!std::strcmp(name, "Sides")) return BPP_AID_SIDES;
  if (!std::strcmp(name, "OrientationRequested")) return BPP_AID_ORIENTATION_REQ;
  if (!std::strcmp(name, "PrintQuality")) return BPP_AID_PRINT_QUALITY;
  return 0;
}

void bpp_psp_opt_str(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  if (!is_text(e)) return;
  add_entry(st, req_text_id(st->p_tbls->ttbl[elem].name), BPP_ATTR_STR, 0, &e.value);
}

void bpp_psp_med_s(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  if (!is_text(e)) return;
  bpp_psp_opt_str(st, e, elem);
  // The mark is read later by bpp_psp_parse, which refuses a GetMargins request without both media
  // size and media type. It is set even if the entry itself found no room.
  bpp_isp_set_mand_found(st, BPP_AID_MEDIA_SIZE);
}

// The whole 32-bit number; a text that is not one is refused.
void bpp_psp_opt_uint32(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  if (!is_text(e)) return;
  UINT32 v;
  // A request with a bad number fails as a whole, while the response side's bpp_ssp_uint32 merely
  // warns and leaves its field alone.
  if (!dec32(e.value, &v)) {
    bpp_isp_incr_res(st, kResErr);
    return;
  }
  add_entry(st, req_text_id(st->p_tbls->ttbl[elem].name), BPP_ATTR_UINT, v, nullptr);
}

void bpp_psp_enum(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  if (!is_text(e)) return;
  const tBPP_SOAP_ENUM* en = bpp_isp_curr_enumtype(st, elem);
  if (!en) return;
  UINT8 v = bpp_isp_stoe(en->vocab, e.value);
  BPP_DEBUG("bpp_psp_enum, en_type: %d, index: %d", en->type, v);
  // An unknown word leaves no entry at all, so the application sees the attribute as not given.
  if (v) add_entry(st, req_text_id(st->p_tbls->ttbl[elem].name), en->type, v, nullptr);
  BPP_DEBUG("en_val: %d, num_attrs: %d", v, st->job_req ? st->job_req->num : 0);
}

void bpp_psp_med_t(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  if (!is_text(e) || !st->op) return;
  // Marked before the lookup: an unknown media type still counts as present and is stored as an
  // entry with value 0, unlike the other vocabularies.
  bpp_isp_set_mand_found(st, BPP_AID_MEDIA_TYPE);
  add_entry(st, BPP_AID_MEDIA_TYPE, BPP_ATTR_MEDIA_TYPE, bpp_isp_stoe(bpp_int_md_type, e.value), nullptr);
}

void bpp_psp_opt_bool(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  if (!is_text(e)) return;
  std::string t = e.value;
  // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
  // behaviour is undefined.
  for (char& c : t) c = char(std::tolower(UINT8(c)));
  UINT32 v;
  // The comparison runs over the text's own length, so a leading part in either case is enough:
  // "T" gives 1 and "fal" gives 0. Any other word leaves no entry.
  if (t.size() <= 4 && !std::strncmp("true", t.c_str(), t.size()))
    v = 1;
  else if (t.size() <= 5 && !std::strncmp("false", t.c_str(), t.size()))
    v = 0;
  else
    return;
  add_entry(st, BPP_AID_CANCEL_ON_LOST_LINK, BPP_ATTR_BOOL, v, nullptr);
}

void bpp_psp_job_id(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  if (!is_text(e) || !st->op) return;
  UINT32 v;
  if (!dec32(e.value, &v)) {
    bpp_isp_incr_res(st, kResErr);
    return;
  }
  // Set only after the number has been accepted, since bpp_psp_parse takes the mark as proof that
  // a job id was read.
  bpp_isp_set_mand_found(st, BPP_AID_JOB_ID);
  // GetJobAttributes keeps the id next to its list of wanted attributes; CancelJob and GetEvent
  // share the plain id record.
  if (st->op == BPP_GET_JOB_ATTRS) st->job_attr_req.job_id = v;
  if (st->op == BPP_CANCEL_JOB || st->op == BPP_GET_EVENT) st->job_id_req.job_id = v;
}

void bpp_isp_encoding(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  if (e.ev != XML_ATTRIBUTE) return;
  // The Envelope's prefix is already in slot 0 here, because the core demands the xmlns attribute
  // before any other event of that element. An attribute with a foreign prefix is none of ours.
  if (!e.prefix.empty() && e.prefix != st->ns_prefix[0]) return;
  // Compares as many characters as the peer sent, so a leading part of the expected text passes. A
  // different encoding is merely a warning and the message is still parsed.
  if (e.name == "encodingStyle" && std::strncmp(e.value.c_str(), BPP_SOAP_ENC_NS, e.value.size()))
    bpp_isp_incr_res(st, kResWarn);
}

// ---- response handlers (sender) ----

tBPP_PR_ATTRS* store_rec(tBPP_SOAP_STATE* st) {
  // The one gate to the printer record: it gives null for any other operation or without a store.
  // Handlers test it because the same element, such as PrinterState, also occurs in other
  // responses.
  return st->op == BPP_GET_PR_ATTRS && st->p_store ? st->p_store->rec() : nullptr;
}

void bpp_ssp_snd_evt(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) { bpp_psp_pr_evt(st, e, elem); }

void bpp_ssp_ld_med(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  tBPP_PR_ATTRS* r = store_rec(st);
  if (e.ev != XML_ELEMENT_START || !r) return;
  // Counts every medium seen, stored or not, and stops at 255 so that it cannot wrap round to a
  // value that looks like a stored medium.
  if (st->med_seen < 0xFF) st->med_seen++;
  if (r->num_loaded_media >= BPP_MAX_LOADED_MEDIA) return;  // further media are not stored
  r->loaded[r->num_loaded_media++] = tBPP_LOADED_MEDIUM{0, nullptr};
}

void bpp_ssp_ld_med_s(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  tBPP_PR_ATTRS* r = store_rec(st);
  // Once more media have been seen than are stored, this text belongs to a medium that was left
  // out; without the test it would overwrite the last stored one.
  if (!is_text(e) || !r || !r->num_loaded_media || st->med_seen > BPP_MAX_LOADED_MEDIA) return;
  tBPP_LOADED_MEDIUM& m = r->loaded[r->num_loaded_media - 1];
  // A size already in the list of supported sizes is shared instead of stored twice. The pointer
  // stays valid because the store's buffers do not move until they are freed.
  for (tBPP_STR_NODE* n = r->p_media_sizes; n; n = n->p_next)
    if (e.value == n->p_str) {
      m.p_size = n->p_str;
      return;
    }
  // A size outside the list is stored on its own, without a list node, and only if the medium has
  // none yet.
  if (!m.p_size) bpp_add_attrstr(nullptr, e.value.data(), UINT16(std::min<size_t>(e.value.size(), 0xFFFF)), st->p_store, &m.p_size);
}

void bpp_ssp_ld_med_t(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  tBPP_PR_ATTRS* r = store_rec(st);
  if (!is_text(e) || !r || !r->num_loaded_media || st->med_seen > BPP_MAX_LOADED_MEDIA) return;
  r->loaded[r->num_loaded_media - 1].type = bpp_isp_stoe(bpp_int_md_type, e.value);
}

void bpp_ssp_trunc_str(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  if (!is_text(e)) return;
  const char* name = st->p_tbls->ttbl[elem].name;
  // The element alone does not decide the destination: JobName is stored for GetJobAttributes
  // only, the printer names for GetPrinterAttributes only.
  if (tBPP_PR_ATTRS* r = store_rec(st)) {
    if (!std::strcmp(name, "PrinterName")) copy_trunc(r->printer_name, e.value);
    if (!std::strcmp(name, "PrinterLocation")) copy_trunc(r->printer_location, e.value);
    if (!std::strcmp(name, "PrinterGeneralCurrentOperator")) copy_trunc(r->current_operator, e.value);
  }
  if (st->op == BPP_GET_JOB_ATTRS) {
    if (!std::strcmp(name, "JobName")) copy_trunc(st->rsp.job_attr.job_name, e.value);
    if (!std::strcmp(name, "JobOriginatingUserName")) copy_trunc(st->rsp.job_attr.user_name, e.value);
  }
  if (st->op == BPP_GET_MARGINS && !std::strcmp(name, "Margins")) {
    copy_trunc(st->rsp.margins.margins, e.value);
    // bpp_ssp_parse requires this mark before it reports a GetMargins response as good.
    bpp_isp_set_mand_found(st, BPP_AID_MARGINS);
  }
}

void bpp_ssp_enum(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  if (!is_text(e)) return;
  const tBPP_SOAP_ENUM* en = bpp_isp_curr_enumtype(st, elem);
  if (!en) return;
  UINT8 v = bpp_isp_stoe(en->vocab, e.value);
  tBPP_PR_ATTRS* r = store_rec(st);
  switch (en->type) {
    case BPP_ATTR_PR_STATE:
      // States are stored even when the word is unknown, as 0. The sets below skip an unknown word
      // instead, since it has no bit.
      if (st->op == BPP_GET_EVENT) st->rsp.event.pr_state = v;
      else if (r) r->pr_state = v;
      break;
    case BPP_ATTR_SIDES:
      // Repeated elements add up to a set. Vocabulary index 1 sets bit 4 (0x10), index 2 sets bit
      // 5, and so on.
      if (r && v) r->sides = UINT16(r->sides | (1u << (v + 3)));
      break;
    case BPP_ATTR_ORIEN:
      if (r && v) r->orientations = UINT16(r->orientations | (1u << (v + 3)));
      break;
    case BPP_ATTR_QUALITY:
      if (r && v) r->qualities = UINT16(r->qualities | (1u << (v + 3)));
      break;
    case BPP_ATTR_MEDIA_TYPE:
      // Up to 64 types lie in two 32-bit words: index 1 is bit 0 of word 0, index 33 is bit 0 of
      // word 1.
      if (r && v >= 1 && v <= 64) r->media_types[(v - 1) / 32] |= 1u << ((v - 1) % 32);
      break;
    case BPP_ATTR_JOB_STATE:
      if (st->op == BPP_GET_EVENT) st->rsp.event.job_state = v;
      if (st->op == BPP_GET_JOB_ATTRS) st->rsp.job_attr.job_state = v;
      break;
    // This is the type that bpp_ssp_etbl gives to PrinterStateReasons; the two numbers must be
    // changed together.
    case 18:
      if (st->op == BPP_GET_EVENT) st->rsp.event.pr_state_rsn = v;
      else if (r) r->pr_state_rsn = v;
      break;
    default: break;
  }
}

void bpp_ssp_str_list(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  tBPP_PR_ATTRS* r = store_rec(st);
  if (!is_text(e) || !r) return;
  const char* name = st->p_tbls->ttbl[elem].name;
  // Three elements use this handler, so whatever is neither DocumentFormat nor MediaSize is
  // ImageFormat. Another element given this handler would land in the image list.
  tBPP_STR_NODE** head = !std::strcmp(name, "DocumentFormat") ? &r->p_doc_formats
                         : !std::strcmp(name, "MediaSize")    ? &r->p_media_sizes
                                                              : &r->p_image_formats;
  // The result is not looked at: a string the store cannot take is missing from the list and the
  // parse goes on.
  bpp_add_attrstr(head, e.value.data(), UINT16(std::min<size_t>(e.value.size(), 0xFFFF)), st->p_store, nullptr);
}

void bpp_ssp_pr_cs(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  tBPP_PR_ATTRS* r = store_rec(st);
  if (!is_text(e) || !r) return;
  std::string t = e.value;
  for (char& c : t) c = char(std::tolower(UINT8(c)));
  r->color = t.size() <= 4 && !std::strncmp("true", t.c_str(), t.size());
}

void bpp_ssp_uint32(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8 elem) {
  if (!is_text(e)) return;
  UINT32 v;
  if (!dec32(e.value, &v)) {
    // The field keeps its earlier value, which is 0 if nothing was stored before, and the response
    // is still reported.
    bpp_isp_incr_res(st, kResWarn);
    return;
  }
  const char* name = st->p_tbls->ttbl[elem].name;
  if (tBPP_PR_ATTRS* r = store_rec(st)) {
    if (!std::strcmp(name, "MaxCopiesSupported")) r->max_copies = v;
    if (!std::strcmp(name, "NumberUpSupported")) r->number_up = v;
    if (!std::strcmp(name, "QueuedJobCount")) r->queued_jobs = v;
    if (!std::strcmp(name, "BasicTextPageWidth")) r->text_page_width = v;
    if (!std::strcmp(name, "BasicTextPageHeight")) r->text_page_height = v;
  }
  if (st->op == BPP_GET_JOB_ATTRS) {
    if (!std::strcmp(name, "JobMediaSheetsCompleted")) st->rsp.job_attr.sheets_completed = v;
    if (!std::strcmp(name, "NumberOfInterveningJobs")) st->rsp.job_attr.intervening_jobs = v;
  }
}

void bpp_ssp_op_status(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  if (!is_text(e) || !st->op) return;
  UINT16 v;
  // A status that is not hex leaves the field as it was and raises a warning only, so the rest of
  // the response is still used.
  if (!hex16(e.value, &v)) {
    bpp_isp_incr_res(st, kResWarn);
    return;
  }
  switch (st->op) {
    case BPP_GET_PR_ATTRS:
      if (tBPP_PR_ATTRS* r = store_rec(st)) r->op_status = v;
      break;
    case BPP_GET_JOB_ATTRS: st->rsp.job_attr.op_status = v; break;
    case BPP_GET_EVENT: st->rsp.event.op_status = v; break;
    case BPP_GET_MARGINS: st->rsp.margins.op_status = v; break;
    // What remains is CreateJob, CreatePreciseJob and CancelJob, which share the short job record.
    default: st->rsp.job.op_status = v; break;
  }
}

void bpp_ssp_job_id(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e, UINT8) {
  if (!is_text(e) || !st->op) return;
  UINT32 v;
  if (!dec32(e.value, &v)) {
    bpp_isp_incr_res(st, kResWarn);
    return;
  }
  bpp_isp_set_mand_found(st, BPP_AID_JOB_ID);
  switch (st->op) {
    case BPP_GET_JOB_ATTRS: st->rsp.job_attr.job_id = v; break;
    case BPP_GET_EVENT: st->rsp.event.job_id = v; break;
    case BPP_CREATE_JOB:
    case BPP_CANCEL_JOB:
    case BPP_CREATE_PRECISE_JOB: st->rsp.job.job_id = v; break;
    default: break;
  }
}

// ---- tables ----

const tBPP_SOAP_ELEM bpp_psp_ttbl[27] = {
    {"", nullptr},
    {"Envelope", bpp_isp_encoding},
    {"Body", nullptr},
    {"GetPrinterAttributes", bpp_psp_pr_evt},
    {"CreateJob", bpp_psp_pr_evt},
    {"GetJobAttributes", bpp_psp_pr_evt},
    {"CancelJob", bpp_psp_pr_evt},
    {"GetEvent", bpp_psp_pr_evt},
    {"CreatePreciseJob", bpp_psp_pr_evt},
    {"GetMargins", bpp_psp_pr_evt},
    {"RequestedPrinterAttributes", nullptr},
    {"RequestedJobAttributes", nullptr},
    {"PrinterAttribute", bpp_psp_pr_attrs},
    {"JobName", bpp_psp_opt_str},
    {"JobOriginatingUserName", bpp_psp_opt_str},
    {"DocumentFormat", bpp_psp_opt_str},
    {"Copies", bpp_psp_opt_uint32},
    {"Sides", bpp_psp_enum},
    {"NumberUp", bpp_psp_opt_uint32},
    {"OrientationRequested", bpp_psp_enum},
    {"MediaSize", bpp_psp_med_s},
    {"PrintQuality", bpp_psp_enum},
    {"MediaType", bpp_psp_med_t},
    {"CancelOnLostLink", bpp_psp_opt_bool},
    {"JobId", bpp_psp_job_id},
    {"JobAttribute", bpp_psp_job_attrs},
    {"Header", nullptr}};

// Each list holds the ids a parent may contain and ends with 0, which is why id 0 is a
// placeholder. kPspEnv, {26, 2, 0}, admits Header and Body. Order in a list does not impose an
// order on the message. The numbers are positions in the element table, so an insertion there
// shifts them.
const UINT8 kPspRoot[] = {1, 0}, kPspEnv[] = {26, 2, 0}, kPspBody[] = {3, 4, 5, 6, 7, 8, 9, 0},
            kPspGpa[] = {10, 0}, kPspCj[] = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0}, kPspGja[] = {24, 11, 0},
            kPspJobId[] = {24, 0}, kPspGm[] = {20, 22, 0}, kPspRpa[] = {12, 0}, kPspRja[] = {25, 0};
// The position is the parent's id. CancelJob and GetEvent (6 and 7) share one list, as do the two
// job-creating operations (4 and 8).
const UINT8* const bpp_psp_ptbl[12] = {kPspRoot, kPspEnv,   kPspBody, kPspGpa, kPspCj,  kPspGja,
                                       kPspJobId, kPspJobId, kPspCj,   kPspGm,  kPspRpa, kPspRja};

// The response side uses this table too, so ids 1 to 9 must mean the same operation in both
// element tables. The op values 7 to 13 are those find_op computes.
const tBPP_SOAP_NS bpp_psp_nstbl[8] = {{1, 0xFFFF, BPP_SOAP_ENV_NS}, {3, 7, BPP_PRINTER_NS},  {4, 8, BPP_PRINTER_NS},
                                       {5, 9, BPP_PRINTER_NS},       {6, 10, BPP_PRINTER_NS}, {7, 11, BPP_PRINTER_NS},
                                       {8, 12, BPP_PRINTER_NS},      {9, 13, BPP_PRINTER_NS}};

const tBPP_SOAP_ENUM bpp_psp_etbl[6] = {{12, 16, bpp_int_pr_attr}, {17, BPP_ATTR_SIDES, bpp_int_sides},
                                        {19, BPP_ATTR_ORIEN, bpp_int_orien}, {21, BPP_ATTR_QUALITY, bpp_int_quality},
                                        {22, BPP_ATTR_MEDIA_TYPE, bpp_int_md_type}, {25, 17, bpp_int_job_attr}};

// Ids 0 to 9 run parallel to the request table because both share the namespace table. Ids 10 to
// 18 are containers with a row in bpp_ssp_ptbl; the elements after them have no children.
const tBPP_SOAP_ELEM bpp_ssp_ttbl[48] = {
    {"", nullptr},
    {"Envelope", bpp_isp_encoding},
    {"Body", nullptr},
    {"GetPrinterAttributesResponse", bpp_ssp_snd_evt},
    {"CreateJobResponse", bpp_ssp_snd_evt},
    {"GetJobAttributesResponse", bpp_ssp_snd_evt},
    {"CancelJobResponse", bpp_ssp_snd_evt},
    {"GetEventResponse", bpp_ssp_snd_evt},
    {"CreatePreciseJobResponse", bpp_ssp_snd_evt},
    {"GetMarginsResponse", bpp_ssp_snd_evt},
    {"DocumentFormatsSupported", nullptr},
    {"SidesSupported", nullptr},
    {"OrientationsSupported", nullptr},
    {"MediaSizesSupported", nullptr},
    {"MediaTypesSupported", nullptr},
    {"MediaLoaded", nullptr},
    {"LoadedMediumDetails", bpp_ssp_ld_med},
    {"PrintQualitySupported", nullptr},
    {"ImageFormatsSupported", nullptr},
    {"PrinterName", bpp_ssp_trunc_str},
    {"PrinterLocation", bpp_ssp_trunc_str},
    {"PrinterState", bpp_ssp_enum},
    {"PrinterStateReasons", bpp_ssp_enum},
    {"DocumentFormat", bpp_ssp_str_list},
    {"ColorSupported", bpp_ssp_pr_cs},
    {"MaxCopiesSupported", bpp_ssp_uint32},
    {"Sides", bpp_ssp_enum},
    {"NumberUpSupported", bpp_ssp_uint32},
    {"Orientation", bpp_ssp_enum},
    {"MediaSize", bpp_ssp_str_list},
    {"MediaType", bpp_ssp_enum},
    {"LoadedMediumSize", bpp_ssp_ld_med_s},
    {"LoadedMediumType", bpp_ssp_ld_med_t},
    {"PrintQuality", bpp_ssp_enum},
    {"QueuedJobCount", bpp_ssp_uint32},
    {"ImageFormat", bpp_ssp_str_list},
    {"BasicTextPageWidth", bpp_ssp_uint32},
    {"BasicTextPageHeight", bpp_ssp_uint32},
    {"PrinterGeneralCurrentOperator", bpp_ssp_trunc_str},
    {"OperationStatus", bpp_ssp_op_status},
    {"JobId", bpp_ssp_job_id},
    {"JobState", bpp_ssp_enum},
    {"JobName", bpp_ssp_trunc_str},
    {"JobOriginatingUserName", bpp_ssp_trunc_str},
    {"JobMediaSheetsCompleted", bpp_ssp_uint32},
    {"NumberOfInterveningJobs", bpp_ssp_uint32},
    {"Margins", bpp_ssp_trunc_str},
    {"Header", nullptr}};

// LoadedMediumDetails (16) stands in both kSspGpa and kSspMl, so it is accepted directly in the
// response as well as inside MediaLoaded.
const UINT8 kSspRoot[] = {1, 0}, kSspEnv[] = {47, 2, 0}, kSspBody[] = {3, 4, 5, 6, 7, 8, 9, 0},
            kSspGpa[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 27, 34, 36, 37, 38, 39, 0},
            kSspJob[] = {40, 39, 0}, kSspGja[] = {40, 41, 42, 43, 44, 45, 39, 0}, kSspGe[] = {40, 41, 21, 22, 39, 0},
            kSspGm[] = {46, 39, 0}, kSspDfs[] = {23, 0}, kSspSs[] = {26, 0}, kSspOs[] = {28, 0}, kSspMss[] = {29, 0},
            kSspMts[] = {30, 0}, kSspMl[] = {16, 0}, kSspLmd[] = {31, 32, 0}, kSspPqs[] = {33, 0}, kSspIfs[] = {35, 0};
const UINT8* const bpp_ssp_ptbl[19] = {kSspRoot, kSspEnv, kSspBody, kSspGpa, kSspJob, kSspGja, kSspJob,
                                       kSspGe,   kSspJob, kSspGm,   kSspDfs, kSspSs,  kSspOs,  kSspMss,
                                       kSspMts,  kSspMl,  kSspLmd,  kSspPqs, kSspIfs};

const tBPP_SOAP_ENUM bpp_ssp_etbl[8] = {
    {21, BPP_ATTR_PR_STATE, bpp_int_pr_st}, {26, BPP_ATTR_SIDES, bpp_int_sides},
    {28, BPP_ATTR_ORIEN, bpp_int_orien},    {30, BPP_ATTR_MEDIA_TYPE, bpp_int_md_type},
    {33, BPP_ATTR_QUALITY, bpp_int_quality}, {41, BPP_ATTR_JOB_STATE, bpp_int_job_st},
    {22, 18, bpp_int_pr_st_rsn},            {32, BPP_ATTR_MEDIA_TYPE, bpp_int_md_type}};

// ---- the core ----

UINT8 cur_elem(const tBPP_SOAP_STATE* st) { return st->depth ? st->stack[st->depth - 1] : 0; }

// Containers have no handler: their place in the stack is all that matters, and blank text between
// their children ends here without effect.
void call_handler(tBPP_SOAP_STATE* st, UINT8 elem, const tBPP_SOAP_PEND& e) {
  if (elem < st->p_tbls->num_t && st->p_tbls->ttbl[elem].handler) st->p_tbls->ttbl[elem].handler(st, e, elem);
}

// Level 0 is the Envelope's prefix and level 1 the operation's. Before any namespace is open the
// depth is -1 and the prefix is empty.
const char* innermost_prefix(const tBPP_SOAP_STATE* st) {
  return st->ns_depth >= 0 && st->ns_depth < 2 ? st->ns_prefix[st->ns_depth] : "";
}

// Acts on one event of a statement that stands; false stops the parse.
bool act(tBPP_SOAP_STATE* st, const tBPP_SOAP_PEND& e) {
  // An earlier event has already failed the message; the caller then drops the rest of the queue.
  if (st->res >= 2) {
    BPP_DEBUG("warning");
    return false;
  }
  // Text waits for the next event and goes to its element's handler.
  if (st->has_held) {
    // The element id was saved with the text, because the event now being handled may be the one
    // that closes that element. Held text survives a packet boundary and is delivered even if the
    // next event is skipped or refused.
    st->has_held = FALSE;
    tBPP_SOAP_PEND t{XML_CHAR_DATA, FALSE, "", "", st->held_text};
    call_handler(st, st->held_elem, t);
    if (st->res >= 2) return false;
  }
  const bool content = e.ev == XML_ELEMENT_START || e.ev == XML_START_TAG_END || e.ev == XML_ATTRIBUTE ||
                       e.ev == XML_CHAR_DATA;
  // Content after the closed Envelope is dropped with a warning, so a message that was whole stays
  // usable.
  if (content && e.ev != XML_START_TAG_END && st->root_closed) {
    bpp_isp_incr_res(st, kResWarn);
    BPP_DEBUG("ended");
    return false;
  }
  // Counts open levels below an unknown element, so its whole subtree passes unread. For
  // <x><y/></x> the count goes 1 at x, 2 at y, 1 at the end of y and 0 at the end of x, after
  // which matching resumes.
  if (st->skip) {
    if (e.ev == XML_ELEMENT_START) st->skip++;
    if ((e.ev == XML_START_TAG_END && e.empty) || e.ev == XML_END_TAG) st->skip--;
    BPP_DEBUG("skip level");
    return true;
  }
  // An element with a namespace of its own must declare it in its very first attribute. Anything
  // else in between, including the end of the start tag, refuses the message.
  if (st->ns_pend && !(e.ev == XML_ATTRIBUTE && e.prefix == "xmlns")) {
    BPP_DEBUG("ns_pend");
    bpp_isp_incr_res(st, kResErr);
    return false;
  }
  const tBPP_SOAP_TBLS* t = st->p_tbls;
  switch (e.ev) {
    case XML_ELEMENT_START: {
      UINT8 cur = cur_elem(st);
      UINT8 match = 0;
      if (cur < t->num_p)
        for (const UINT8* c = t->ptbl[cur]; *c; c++) {
          if (e.name != t->ttbl[*c].name) continue;
          // A child without a namespace of its own may be written bare or with the innermost
          // prefix. Elements that declare a namespace pass with any prefix here, as their xmlns
          // attribute is checked next.
          if (!bpp_isp_is_ns_tag(st, *c) && !e.prefix.empty() && e.prefix != innermost_prefix(st)) continue;
          match = *c;
          break;
        }
      st->stag_complete = 0;
      if (!match) {
        // An element not permitted at this place costs a warning, not the message.
        st->skip = 1;
        bpp_isp_incr_res(st, kResWarn);
        return true;
      }
      if (bpp_isp_is_ns_tag(st, match)) {
        // At most two namespaces can nest, Envelope and operation, and a prefix slot holds two
        // characters and the terminating zero.
        if (st->ns_depth >= 1 || e.prefix.size() > 2) {
          bpp_isp_incr_res(st, kResErr);
          return false;
        }
        st->ns_pend = 1;
        // Written to the slot one above the current level. The level itself rises only when the
        // xmlns attribute has matched, and strncpy may leave two full characters unterminated,
        // hence the next line.
        std::strncpy(st->ns_prefix[st->ns_depth + 1], e.prefix.c_str(), 2);
        st->ns_prefix[st->ns_depth + 1][2] = 0;
      }
      if (st->depth >= BPP_SOAP_STACK_DEPTH) {
        bpp_isp_incr_res(st, kResErr);  // nested deeper than the element stack
        return false;
      }
      // Pushed before the handler runs, so that the attributes and text that follow find this
      // element on top.
      st->stack[st->depth++] = match;
      call_handler(st, match, e);
      return st->res < 2;
    }
    case XML_START_TAG_END:
      st->stag_complete = 1;
      // An empty element gets no end tag event, so the work of XML_END_TAG is done here.
      if (e.empty && st->depth) {
        UINT8 cur = cur_elem(st);
        if (bpp_isp_is_ns_tag(st, cur) && st->ns_depth >= 0) st->ns_depth--;
        st->depth--;
        if (st->depth == 0) st->root_closed = 1;
      }
      return true;
    case XML_ATTRIBUTE: {
      if (e.prefix != "xmlns") {
        call_handler(st, cur_elem(st), e);
        return st->res < 2;
      }
      UINT8 cur = cur_elem(st);
      const tBPP_SOAP_NS* ns = bpp_isp_is_ns_tag(st, cur);
      // The namespace text must match exactly. ns_pend is cleared by the first good declaration,
      // so a second xmlns attribute on the same element is refused.
      bool ok = ns && st->ns_pend && st->ns_depth < 1 && e.value == ns->ns;
      if (ok) {
        char* slot = st->ns_prefix[st->ns_depth + 1];
        // An element written without a prefix takes the declared name as the prefix for its
        // children; otherwise both must agree, as in <u:GetEvent xmlns:u="...">.
        if (!*slot) {
          if (e.name.size() > 2) ok = false;
          else std::strcpy(slot, e.name.c_str());
        } else if (e.name != slot) {
          ok = false;
        }
      }
      if (!ok) {
        BPP_DEBUG("XML_ATTRIBUTE: XML_ERR reported");
        bpp_isp_incr_res(st, kResErr);
        return false;
      }
      st->ns_depth++;
      st->ns_pend = 0;
      return true;
    }
    case XML_CHAR_DATA:
      st->has_held = TRUE;
      // The element is noted now, as the stack may have changed by the time the text is handed on.
      st->held_elem = cur_elem(st);
      st->held_text = e.value;
      return true;
    case XML_END_TAG: {
      if (!st->depth) return true;
      UINT8 cur = cur_elem(st);
      if (!e.prefix.empty() && e.prefix != innermost_prefix(st)) return true;
      // An end tag that does not name the open element leaves the stack as it is.
      if (e.name != t->ttbl[cur].name) return true;
      if (bpp_isp_is_ns_tag(st, cur) && st->ns_depth >= 0) st->ns_depth--;
      st->depth--;
      // This flag is what bpp_isp_parse needs to call a message complete.
      if (st->depth == 0) st->root_closed = 1;
      return true;
    }
    default: return true;
  }
}

// Length 0 or a null pointer gives an empty string, which the core reads as "no prefix".
std::string str_of(const tXML_STR& s) { return s.len && s.p ? std::string(s.p, s.len) : std::string(); }

// Looks for the operation's name in [p, end): after the first '#' of a
// request, after the first "<u:" of a response.
void find_op(tBPP_SOAP_STATE* st, const char* p, const char* end) {
  if (st->op || p >= end) return;
  std::string_view d(p, size_t(end - p));
  size_t at = st->kind == 1 ? d.find('#') : d.find("<u:");
  if (at == std::string_view::npos) return;
  std::string_view rest = d.substr(at + (st->kind == 1 ? 1 : 3));
  for (UINT8 i = 0; i < 14; i++) {
    std::string_view name = bpp_soap_op_str[i];
    if (rest.substr(0, name.size()) != name) continue;
    // The name must be followed by a blank, a quote or the end of the text, so the start of a
    // longer word is not taken for it.
    if (rest.size() > name.size() && rest[name.size()] != ' ' && rest[name.size()] != '"') continue;
    // The 14 names are two runs of seven in the same order, so the names at 2 and 9 both give
    // operation 9.
    st->op = tBPP_SOAP_OP(i % 7 + 7);
    st->op_found = 1;
    return;
  }
}

// Events are merely queued here; handlers run when a checkpoint or the end of the message arrives.
// FALSE is returned once the state has failed.
BOOLEAN bpp_isp_xml_cback(UINT8 event, tXML_EVENT_DATA* d, void* usr) {
  tBPP_SOAP_STATE* st = static_cast<tBPP_SOAP_STATE*>(usr);
  std::vector<tBPP_SOAP_PEND>& pend = *st->p_pend;
  switch (event) {
    case XML_ELEMENT_START:
    case XML_END_TAG:
      if (st->res >= 2) return FALSE;
      pend.push_back({event, FALSE, str_of(d->prefix), str_of(d->name), ""});
      return TRUE;
    case XML_ATTRIBUTE:
      if (st->res >= 2) return FALSE;
      pend.push_back({event, FALSE, str_of(d->prefix), str_of(d->name), str_of(d->value)});
      return TRUE;
    case XML_START_TAG_END:
      if (st->res >= 2) return FALSE;
      pend.push_back({event, d->empty, "", "", ""});
      return TRUE;
    case XML_CHAR_DATA:
      if (st->res >= 2) return FALSE;
      pend.push_back({event, FALSE, "", "", str_of(d->text)});
      return TRUE;
    case XML_CHECKPOINT:
    case XML_PARSE_END: {
      // At the end of a packet that does not end the message the parser
      // keeps a cut statement and reports it again: its events wait.
      if (event == XML_PARSE_END && !st->final) return FALSE;
      // The queue is run in order up to the first refusal and then emptied either way, so nothing
      // of a refused statement is acted on later.
      for (const tBPP_SOAP_PEND& e : pend)
        if (!act(st, e)) break;
      pend.clear();
      return event == XML_PARSE_END ? BOOLEAN(st->final) : BOOLEAN(st->res < 2);
    }
    // The cut statement will be reported from its start again. Keeping these events would run its
    // handlers twice and, for example, list an attribute id twice.
    case XML_PARTIAL: pend.clear(); return TRUE;
    case XML_COPY: return TRUE;
    default: return TRUE;
  }
}

// Runs before each packet of a request and again after the callback, so a request record holds
// what one packet brought, not a sum over packets. The job record is allocated only for the
// operations that fill it.
void setup_req_record(tBPP_SOAP_STATE* st) {
  st->pr_req = {};
  st->job_attr_req = {};
  st->job_id_req = {};
  st->job_req.reset();
  if (st->op == BPP_CREATE_JOB || st->op == BPP_CREATE_PRECISE_JOB || st->op == BPP_GET_MARGINS)
    st->job_req = std::make_unique<tBPP_JOB_REQ>();
}

// Printer attributes go to the caller's store, which loses its former contents here; other
// responses use the record inside the state.
void bpp_isp_init_snd_cback_data(tBPP_SOAP_STATE* st) {
  if (st->op == BPP_GET_PR_ATTRS) {
    if (st->p_store) bpp_init_attr_resp_buffer(st->p_store);
  } else {
    std::memset(&st->rsp, 0, sizeof st->rsp);
  }
}

}  // namespace

// The queue belongs to the state. Its element type is defined in this source, so it has to be
// created and deleted here.
tBPP_SOAP_STATE::tBPP_SOAP_STATE() : p_pend(new std::vector<tBPP_SOAP_PEND>) {}
tBPP_SOAP_STATE::~tBPP_SOAP_STATE() { delete p_pend; }

// The four numbers are the array sizes above, in the order elements, child lists, namespaces,
// vocabularies; the searches trust them as bounds.
const tBPP_SOAP_TBLS bpp_psp_tbls = {bpp_psp_ttbl, bpp_psp_ptbl, bpp_psp_nstbl, bpp_psp_etbl, 27, 12, 8, 6};
const tBPP_SOAP_TBLS bpp_ssp_tbls = {bpp_ssp_ttbl, bpp_ssp_ptbl, bpp_psp_nstbl, bpp_ssp_etbl, 48, 19, 8, 8};

// The state must already be constructed, with p_store and p_cback set by the caller: those two
// survive, everything else is destroyed and built anew.
void bpp_isp_init_state(tBPP_SOAP_STATE* st, const tBPP_SOAP_TBLS* p_tbls) {
  tBPP_ATTR_STORE* store = st->p_store;
  tBPP_SOAP_CBACK* cb = st->p_cback;
  st->~tBPP_SOAP_STATE();
  new (st) tBPP_SOAP_STATE();
  st->p_store = store;
  st->p_cback = cb;
  st->p_tbls = p_tbls;
  st->ns_depth = -1;
  // The parser gets the state's address and, on the next line, a buffer inside it, so the state
  // must not be moved while it is in use.
  XML_InitPars(&st->xml, bpp_isp_xml_cback, st);
  st->xml.last_bfr = {st->work, sizeof st->work};
}

UINT16 bpp_isp_parse(tBPP_SOAP_STATE* st, tBPP_SOAP_DATA* d, UINT8 kind) {
  if (!st->p_tbls || !d || !d->p_begin || d->p_end < d->p_begin) return kResErr;
  st->kind = kind;
  char* text = d->p_begin;
  // True as long as no operation was known on entry, which is what the default attribute id
  // further down depends on.
  const bool first = !st->op;
  if (!st->op) {
    const char* lt = static_cast<const char*>(std::memchr(d->p_begin, '<', size_t(d->p_end - d->p_begin)));
    const char* gt = static_cast<const char*>(std::memchr(d->p_begin, '>', size_t(d->p_end - d->p_begin)));
    // Skips header lines in front of the XML. A '>' ahead of the first '<' means the packet begins
    // inside a tag, and then nothing may be skipped.
    if (lt && !(gt && gt < lt) && st->xml.status == 0) text = const_cast<char*>(lt);
    // The header lines or the operation's name may be cut between
    // packets: look in all that came so far (bounded).
    st->op_text.append(d->p_begin, std::min<size_t>(size_t(d->p_end - d->p_begin), 1024 - std::min<size_t>(st->op_text.size(), 1024)));
    // The text gathered is limited to 1024 characters in all: with 1000 held, 24 more are taken.
    find_op(st, st->op_text.data(), st->op_text.data() + st->op_text.size());
    if (!st->op && st->final) BPP_ERROR("Can not find SOAP op");
    if (st->op) st->op_text.clear();
    // The record must be ready before the XML is parsed, since handlers write into it. It is set
    // up once, when the operation becomes known, so a response adds up over its packets.
    if (st->op && kind == 2) bpp_isp_init_snd_cback_data(st);
  }
  if (kind == 1) setup_req_record(st);
  tXML_MUL_INPUT in{0, text, d->p_end};
  UINT16 xres = XML_MulParse(&st->xml, &in);
  if (!st->op && xres != kResMore && st->final) bpp_isp_incr_res(st, kResErr);
  else if (!st->root_closed) bpp_isp_incr_res(st, kResWarn);
  // Warnings do not stand in the way of completeness; an open Envelope or a packet not marked
  // final does.
  UINT8 complete = xres == 0 && st->res <= kResWarn && st->root_closed && st->final;
  st->pr_req.complete = st->job_attr_req.complete = st->job_id_req.complete = complete;
  if (st->job_req) st->job_req->complete = complete;
  // A first packet that names no attribute asks for id 36.
  if (first && kind == 1 && xres == 0 && st->res == 0) {
    if (st->op == BPP_GET_PR_ATTRS && st->pr_req.num == 0) st->pr_req.ids[st->pr_req.num++] = 36;
    if (st->op == BPP_GET_JOB_ATTRS && st->job_attr_req.num == 0) st->job_attr_req.ids[st->job_attr_req.num++] = 36;
  }
  return std::max<UINT16>(xres, st->res);
}

// Returns 0x10 while more is expected, 0x20 for a finished request and 0x40 for a refused one. The
// caller sets st->final before each packet and stops after 0x40.
UINT8 bpp_psp_parse(tBPP_SOAP_STATE* st, tBPP_SOAP_DATA* d, UINT8 handle, UINT8 channel) {
  // Only the result and the skip count start afresh; the element stack, the prefixes and the
  // mandatory marks carry over to the next packet.
  st->res = 0;
  st->skip = 0;
  UINT16 r = bpp_isp_parse(st, d, 1);
  BPP_DEBUG("bpp_sp_parse res: %d", r);
  if (!st->op && !st->final && (r <= kResWarn || r == kResMore)) return 0x10;  // the operation's name is still to come
  if (r <= kResWarn) {
    bool ok;
    switch (st->op) {
      case BPP_GET_MARGINS: ok = mand_has(st, BPP_AID_MEDIA_SIZE) && mand_has(st, BPP_AID_MEDIA_TYPE); break;
      case BPP_GET_JOB_ATTRS:
      case BPP_CANCEL_JOB:
      // A job id is the one mandatory item these requests can mark, so it has to be in the first
      // slot.
      case BPP_GET_EVENT: ok = st->mand_found[0] == BPP_AID_JOB_ID; break;
      case BPP_GET_PR_ATTRS:
      case BPP_CREATE_JOB:
      case BPP_CREATE_PRECISE_JOB: ok = true; break;
      default: ok = false; break;
    }
    if (!ok) r = kResErr;
    BPP_DEBUG("res: %d", r);
  }
  if (r != kResOk && r != kResWarn && r != kResMore) {
    // A refused request is cleared and the application is not called.
    setup_req_record(st);
    return 0x40;
  }
  UINT8 code = r == kResMore ? 0x10 : 0x20;
  void* rec = nullptr;
  switch (st->op) {
    case BPP_GET_PR_ATTRS: rec = &st->pr_req; break;
    case BPP_GET_JOB_ATTRS: rec = &st->job_attr_req; break;
    case BPP_CANCEL_JOB:
    case BPP_GET_EVENT: rec = &st->job_id_req; break;
    default: rec = st->job_req.get(); break;
  }
  // The record is valid during the call only: the next line clears it and frees the job record
  // with its texts, so the application must copy what it wants to keep.
  if (st->p_cback) st->p_cback(handle, channel, UINT8(st->op), rec);
  setup_req_record(st);
  return st->final ? code : 0x10;
}

// The codes are those of bpp_psp_parse, but a failed response is still reported if its operation
// is known, so the application learns that its request has ended.
UINT8 bpp_ssp_parse(tBPP_SOAP_STATE* st, tBPP_SOAP_DATA* d, UINT8 handle, UINT8 channel) {
  st->res = 0;
  st->skip = 0;
  UINT16 r = bpp_isp_parse(st, d, 2);
  UINT8 code;
  bool report;
  if (!st->final && (r <= kResWarn || r == kResMore)) {
    // The response goes on: only a GetEvent message is reported as it ends.
    if (st->op != BPP_GET_EVENT || !st->root_closed) return 0x10;
    code = 0x10;
    report = true;
  } else if (r <= kResWarn) {
    bool ok = true;
    switch (st->op) {
      case BPP_GET_MARGINS: ok = mand_has(st, BPP_AID_MARGINS); break;
      case BPP_CANCEL_JOB:
      case BPP_GET_EVENT: ok = mand_has(st, BPP_AID_JOB_ID); break;
      case BPP_GET_PR_ATTRS:
      case BPP_CREATE_JOB:
      case BPP_GET_JOB_ATTRS:
      case BPP_CREATE_PRECISE_JOB: break;
      default: r = kResErr; break;
    }
    code = r == kResErr || !ok ? 0x40 : 0x20;
    // A response lacking its mandatory item is reported together with 0x40; one whose operation
    // was not recognised has no record to report.
    report = r != kResErr || st->op;
  } else if (r == kResErr) {
    code = 0x40;
    report = st->op != 0;
  } else {
    // Any other parser result ends here without a report.
    return 0x40;
  }
  if (report && st->p_cback) {
    // Printer attributes stay in the caller's store after the call, whereas rsp is cleared right
    // after it and must be copied.
    void* rec = st->op == BPP_GET_PR_ATTRS ? static_cast<void*>(st->p_store ? st->p_store->rec() : nullptr)
                                           : static_cast<void*>(&st->rsp);
    st->p_cback(handle, channel, UINT8(st->op), rec);
  }
  std::memset(&st->rsp, 0, sizeof st->rsp);
  // With op at 0 the next message is searched for its own operation. GetEvent keeps its op, so
  // later packets go on without a search, and the clearing above is what gives them an empty
  // record.
  if (st->op != BPP_GET_EVENT) st->op = 0;
  return code;
}

// ---- the attribute-response store ----

void bpp_free_attr_resp_buffer(tBPP_ATTR_STORE* s) {
  // The printer record and all its strings live in these buffers, so pointers taken from it are
  // dead after this call.
  s->bufs.clear();
  s->p_next = nullptr;
  s->left = 0;
}

void bpp_init_attr_resp_buffer(tBPP_ATTR_STORE* s) {
  bpp_free_attr_resp_buffer(s);
  s->bufs.emplace_back(new (std::nothrow) char[BPP_ATTR_STORE_BUF_SIZE]);
  // Without a first buffer the store is left empty, and bpp_add_attrstr then returns 0 for each
  // string.
  if (!s->bufs.back()) {
    s->bufs.clear();
    return;
  }
  // Zero bytes give the record empty lists and counts of 0, on which the handlers build.
  std::memset(s->bufs[0].get(), 0, BPP_ATTR_STORE_BUF_SIZE);
  // Strings start behind the record, rounded up to a multiple of 8 so that list nodes are aligned:
  // a record of 100 bytes would give 104.
  s->p_next = s->bufs[0].get() + ((sizeof(tBPP_PR_ATTRS) + 7) & ~size_t(7));
  s->left = UINT16(BPP_ATTR_STORE_BUF_SIZE - ((sizeof(tBPP_PR_ATTRS) + 7) & ~size_t(7)));
}

// With pp_head, a node and its text are laid in one block and linked into the list; with null,
// only the text is stored and its address comes back through pp_stored. Returns 0 and changes
// nothing if there is no store or no room.
UINT8 bpp_add_attrstr(tBPP_STR_NODE** pp_head, const char* p_text, UINT16 len, tBPP_ATTR_STORE* s,
                      const char** pp_stored) {
  if (!s || s->bufs.empty()) return 0;
  const size_t node = pp_head ? ((sizeof(tBPP_STR_NODE) + 7) & ~size_t(7)) : 0;
  // Counts node, text and terminating zero, rounded up to 8. With a 16-byte node, a text of 5
  // needs 22 bytes and takes 24, which keeps the next block aligned.
  const size_t need = (node + len + 1 + 7) & ~size_t(7);
  if (need > BPP_ATTR_STORE_BUF_SIZE) return 0;  // longer than one buffer holds
  // A string is not split: the rest of the old buffer stays unused and a new one is opened. Older
  // buffers are kept, as the lists point into them.
  if (need > s->left) {
    std::unique_ptr<char[]> b(new (std::nothrow) char[BPP_ATTR_STORE_BUF_SIZE]);
    if (!b) return 0;
    s->p_next = b.get();
    s->left = BPP_ATTR_STORE_BUF_SIZE;
    // Moving the owner into the vector does not move the characters, so p_next and all earlier
    // pointers hold even when the vector grows.
    s->bufs.push_back(std::move(b));
  }
  char* w = s->p_next;
  char* text = w + node;
  std::memcpy(text, p_text, len);
  text[len] = 0;
  if (pp_head) {
    tBPP_STR_NODE* n = reinterpret_cast<tBPP_STR_NODE*>(w);
    n->p_next = nullptr;
    n->p_str = text;
    // Walks to the end so that the list keeps the order in which the peer sent its items.
    tBPP_STR_NODE** at = pp_head;
    while (*at) at = &(*at)->p_next;
    *at = n;
  }
  s->p_next += need;
  s->left = UINT16(s->left - need);
  if (pp_stored) *pp_stored = text;
  return 1;
}

// The bMessage tree, its streams and converters, its writer and parser.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bta/ma/bta_ma_api.h"
#include "platform/log/kvl_trace.h"

namespace {

// The position is the tBTA_MA_BMSG_ENCODING value, both for writing and for parsing: "G-7BIT" is 1
// and "C-LATIN" is 13. Inserting a word in the middle renumbers those after it.
const char* const bmsg_body_encoding[] = {"8BIT",    "G-7BIT",    "G-7BITEXT", "G-UCS2",  "G-8BIT",
                                          "C-8BIT",  "C-EPM",     "C-7ASCII",  "C-IA5",   "C-UNICODE",
                                          "C-SJIS",  "C-KOREAN",  "C-LATINHEB", "C-LATIN"};
// Position is the language value, for example ENGLISH is 5. Entry 0 only holds the place of
// "none"; the writer skips the LANGUAGE line for it.
const char* const bmsg_body_language[] = {"",         "UNKNOWN",  "SPANISH", "TURKISH", "PORTUGUESE", "ENGLISH",
                                          "FRENCH",   "JAPANESE", "KOREAN",  "CHINESE", "HEBREW"};
// In the order of the BTA_MA_VCARD_PROP_ numbers, since build_vcard indexes it with the property
// kind.
const char* const vcard_prop_name[] = {"N", "FN", "TEL", "EMAIL"};
const char* const notif_type_name[] = {"NewMessage",     "DeliverySuccess", "SendingSuccess",
                                       "DeliveryFailure", "SendingFailure",  "MemoryFull",
                                       "MemoryAvailable", "MessageDeleted",  "MessageShift"};
const char* const rcv_status_name[] = {"complete", "fractioned", "notification"};
// Message types are bits rather than consecutive numbers, so they need pairs and a search instead
// of an indexed table.
struct tMSG_TYPE_WORD {
  tBTA_MA_MSG_TYPE type;
  const char* word;
};
const tMSG_TYPE_WORD msg_type_word[] = {{BTA_MA_MSG_TYPE_EMAIL, "EMAIL"},
                                        {BTA_MA_MSG_TYPE_SMS_GSM, "SMS_GSM"},
                                        {BTA_MA_MSG_TYPE_SMS_CDMA, "SMS_CDMA"},
                                        {BTA_MA_MSG_TYPE_MMS, "MMS"}};

// Takes a zeroed record from the GKI buffers. T has to be a plain struct whose size fits in 16
// bits, because no constructor runs and the size is cast to UINT16.
template <typename T>
T* bta_ma_alloc() {
  void* p = GKI_getbuf(UINT16(sizeof(T)));
  if (p == nullptr) {
    APPL_TRACE_ERROR("bta_ma: out of memory for a record of %u bytes", unsigned(sizeof(T)));
    return nullptr;
  }
  // The rest of the code relies on this: null list heads and null texts mean "none", and the
  // appending loops stop at the first null link.
  std::memset(p, 0, sizeof(T));
  return static_cast<T*>(p);
}

// Gives back null for a null text, for one that is too long and when no buffer is left, so a
// caller cannot tell these cases apart by the result.
char* bta_ma_strdup(const char* p_str) {
  if (p_str == nullptr) return nullptr;
  const size_t len = strlen(p_str);
  // The size with its terminator must fit in a UINT16. A text of 65534 characters asks for 65535
  // bytes; one of 65535 would ask for 65536, which the cast turns into 0.
  if (len >= 0xFFFF) return nullptr;
  char* p = static_cast<char*>(GKI_getbuf(UINT16(len + 1)));
  if (p == nullptr) {
    APPL_TRACE_ERROR("bta_ma: out of memory for a text of %u bytes", unsigned(len + 1));
    return nullptr;
  }
  std::memcpy(p, p_str, len + 1);
  return p;
}

// Accepts null so that the release code can pass optional texts without a test of its own.
void bta_ma_free(void* p) {
  if (p) GKI_freebuf(p);
}

// Releases a whole list of cards, with every property list in each.
void free_vcards(tBTA_MA_BMSG_VCARD* p_vcard) {
  while (p_vcard) {
    // The link is read before its record is released; the other release loops keep the same order.
    tBTA_MA_BMSG_VCARD* next = p_vcard->p_next;
    for (tBTA_MA_BMSG_VCARD_PROP* p : p_vcard->p_prop) {
      while (p) {
        tBTA_MA_BMSG_VCARD_PROP* n = p->p_next;
        bta_ma_free(p->p_param);
        bta_ma_free(p->p_value);
        bta_ma_free(p);
        p = n;
      }
    }
    bta_ma_free(p_vcard);
    p_vcard = next;
  }
}

// Releases the body with its contents and their fragments. Null is accepted because an envelope
// need not have a body.
void free_body(tBTA_MA_BMSG_BODY* p_body) {
  if (p_body == nullptr) return;
  tBTA_MA_BMSG_CONTENT* c = p_body->p_content;
  while (c) {
    tBTA_MA_BMSG_CONTENT* nc = c->p_next;
    tBTA_MA_BMSG_MESSAGE* m = c->p_message;
    while (m) {
      tBTA_MA_BMSG_MESSAGE* nm = m->p_next;
      bta_ma_free(m->p_text);
      bta_ma_free(m);
      m = nm;
    }
    bta_ma_free(c);
    c = nc;
  }
  bta_ma_free(p_body);
}

// Follows the nesting with a loop, so a deep chain of envelopes costs no stack.
void free_envelopes(tBTA_MA_BMSG_ENVELOPE* p_env) {
  while (p_env) {
    tBTA_MA_BMSG_ENVELOPE* next = p_env->p_next;
    free_vcards(p_env->p_recip);
    free_body(p_env->p_body);
    bta_ma_free(p_env);
    p_env = next;
  }
}

// Takes the address of the list head, so that an empty list and a longer one are handled alike:
// pp_head ends on the null link, which then receives the record. The record is obtained first, so
// a failure leaves the list as it was.
tBTA_MA_BMSG_VCARD* append_vcard(tBTA_MA_BMSG_VCARD** pp_head) {
  auto* p = bta_ma_alloc<tBTA_MA_BMSG_VCARD>();
  if (p == nullptr) return nullptr;
  while (*pp_head) pp_head = &(*pp_head)->p_next;
  *pp_head = p;
  return p;
}

}  // namespace

// ---------------------------------------------------------------- trees

tBTA_MA_BMSG* BTA_MaBmsgCreate() {
  auto* p = bta_ma_alloc<tBTA_MA_BMSG>();
  if (p == nullptr) APPL_TRACE_ERROR("BTA_MaBmsgCreate failed");
  return p;
}

// Releases every record and text below the root, then the root itself. Pointers obtained from any
// getter of this tree must not be used afterwards.
void BTA_MaBmsgFree(tBTA_MA_BMSG* p_bmsg) {
  if (p_bmsg == nullptr) return;
  bta_ma_free(p_bmsg->p_folder);
  free_vcards(p_bmsg->p_orig);
  free_envelopes(p_bmsg->p_envelope);
  bta_ma_free(p_bmsg);
}

void BTA_MaBmsgSetReadSts(tBTA_MA_BMSG* p_bmsg, UINT8 read_sts) {
  if (p_bmsg) p_bmsg->read_sts = read_sts;
}
UINT8 BTA_MaBmsgGetReadSts(const tBTA_MA_BMSG* p_bmsg) { return p_bmsg ? p_bmsg->read_sts : 0; }
void BTA_MaBmsgSetMsgType(tBTA_MA_BMSG* p_bmsg, tBTA_MA_MSG_TYPE msg_type) {
  if (p_bmsg) p_bmsg->msg_type = msg_type;
}
tBTA_MA_MSG_TYPE BTA_MaBmsgGetMsgType(const tBTA_MA_BMSG* p_bmsg) { return p_bmsg ? p_bmsg->msg_type : 0; }

// A null folder is ignored and keeps the present text. When the copy cannot be made the folder
// ends up null, and the writer then prints an empty FOLDER value.
void BTA_MaBmsgSetFolder(tBTA_MA_BMSG* p_bmsg, const char* p_folder) {
  if (p_bmsg == nullptr || p_folder == nullptr) return;
  bta_ma_free(p_bmsg->p_folder);
  p_bmsg->p_folder = bta_ma_strdup(p_folder);
}
const char* BTA_MaBmsgGetFolder(const tBTA_MA_BMSG* p_bmsg) { return p_bmsg ? p_bmsg->p_folder : nullptr; }

tBTA_MA_BMSG_VCARD* BTA_MaBmsgAddOrigToBmsg(tBTA_MA_BMSG* p_bmsg) {
  return p_bmsg ? append_vcard(&p_bmsg->p_orig) : nullptr;
}
tBTA_MA_BMSG_VCARD* BTA_MaBmsgGetOrigFromBmsg(const tBTA_MA_BMSG* p_bmsg) { return p_bmsg ? p_bmsg->p_orig : nullptr; }

// A message has one outermost envelope, so a second call replaces the first envelope and
// everything below it; pointers into the old chain are then invalid.
tBTA_MA_BMSG_ENVELOPE* BTA_MaBmsgAddEnvToBmsg(tBTA_MA_BMSG* p_bmsg) {
  if (p_bmsg == nullptr) return nullptr;
  auto* p = bta_ma_alloc<tBTA_MA_BMSG_ENVELOPE>();
  if (p == nullptr) return nullptr;
  // Released only once the new record exists, so a failed call keeps the old chain.
  free_envelopes(p_bmsg->p_envelope);
  p_bmsg->p_envelope = p;
  return p;
}
// Works like BTA_MaBmsgAddEnvToBmsg, one level down. Adding twice to the same envelope leaves only
// the second nested chain.
tBTA_MA_BMSG_ENVELOPE* BTA_MaBmsgAddEnvToEnv(tBTA_MA_BMSG_ENVELOPE* p_envelope) {
  if (p_envelope == nullptr) return nullptr;
  auto* p = bta_ma_alloc<tBTA_MA_BMSG_ENVELOPE>();
  if (p == nullptr) return nullptr;
  free_envelopes(p_envelope->p_next);
  p_envelope->p_next = p;
  return p;
}
tBTA_MA_BMSG_ENVELOPE* BTA_MaBmsgGetEnv(const tBTA_MA_BMSG* p_bmsg) { return p_bmsg ? p_bmsg->p_envelope : nullptr; }
tBTA_MA_BMSG_ENVELOPE* BTA_MaBmsgGetNextEnv(const tBTA_MA_BMSG_ENVELOPE* p_env) {
  return p_env ? p_env->p_next : nullptr;
}
tBTA_MA_BMSG_VCARD* BTA_MaBmsgAddRecipToEnv(tBTA_MA_BMSG_ENVELOPE* p_env) {
  return p_env ? append_vcard(&p_env->p_recip) : nullptr;
}
tBTA_MA_BMSG_VCARD* BTA_MaBmsgGetRecipFromEnv(const tBTA_MA_BMSG_ENVELOPE* p_env) {
  return p_env ? p_env->p_recip : nullptr;
}

// An envelope has at most one body; a new one replaces the old with its contents, and only after
// the allocation succeeded.
tBTA_MA_BMSG_BODY* BTA_MaBmsgAddBodyToEnv(tBTA_MA_BMSG_ENVELOPE* p_env) {
  if (p_env == nullptr) return nullptr;
  auto* p = bta_ma_alloc<tBTA_MA_BMSG_BODY>();
  if (p == nullptr) return nullptr;
  free_body(p_env->p_body);
  p_env->p_body = p;
  return p;
}
tBTA_MA_BMSG_BODY* BTA_MaBmsgGetBodyFromEnv(const tBTA_MA_BMSG_ENVELOPE* p_env) {
  return p_env ? p_env->p_body : nullptr;
}
void BTA_MaBmsgSetBodyEncoding(tBTA_MA_BMSG_BODY* p_body, tBTA_MA_BMSG_ENCODING encoding) {
  if (p_body) p_body->encoding = encoding;
}
tBTA_MA_BMSG_ENCODING BTA_MaBmsgGetBodyEncoding(const tBTA_MA_BMSG_BODY* p_body) {
  return p_body ? p_body->encoding : 0;
}
// Setting a part id is the one thing that marks a body as multipart, and nothing clears the mark
// again. An id of 0 marks it too.
void BTA_MaBmsgSetBodyPartid(tBTA_MA_BMSG_BODY* p_body, UINT16 part_id) {
  if (p_body == nullptr) return;
  p_body->part_id = part_id;
  p_body->is_multipart = TRUE;
}
UINT16 BTA_MaBmsgGetBodyPartid(const tBTA_MA_BMSG_BODY* p_body) { return p_body ? p_body->part_id : 0; }
BOOLEAN BTA_MaBmsgIsBodyMultiPart(const tBTA_MA_BMSG_BODY* p_body) { return p_body ? p_body->is_multipart : FALSE; }
void BTA_MaBmsgSetBodyCharset(tBTA_MA_BMSG_BODY* p_body, tBTA_MA_CHARSET charset) {
  if (p_body) p_body->charset = charset;
}
// 2 is neither of the defined charsets, so a null body differs from a native one, which gives 0.
tBTA_MA_CHARSET BTA_MaBmsgGetBodyCharset(const tBTA_MA_BMSG_BODY* p_body) { return p_body ? p_body->charset : 2; }
void BTA_MaBmsgSetBodyLanguage(tBTA_MA_BMSG_BODY* p_body, tBTA_MA_BMSG_LANGUAGE language) {
  if (p_body) p_body->language = language;
}
tBTA_MA_BMSG_LANGUAGE BTA_MaBmsgGetBodyLanguage(const tBTA_MA_BMSG_BODY* p_body) {
  return p_body ? p_body->language : 0;
}

// Contents are kept in the order of adding, which is the order in which the writer prints them.
tBTA_MA_BMSG_CONTENT* BTA_MaBmsgAddContentToBody(tBTA_MA_BMSG_BODY* p_body) {
  if (p_body == nullptr) return nullptr;
  auto* p = bta_ma_alloc<tBTA_MA_BMSG_CONTENT>();
  if (p == nullptr) return nullptr;
  tBTA_MA_BMSG_CONTENT** pp = &p_body->p_content;
  while (*pp) pp = &(*pp)->p_next;
  *pp = p;
  return p;
}
tBTA_MA_BMSG_CONTENT* BTA_MaBmsgGetContentFromBody(const tBTA_MA_BMSG_BODY* p_body) {
  return p_body ? p_body->p_content : nullptr;
}
tBTA_MA_BMSG_CONTENT* BTA_MaBmsgGetNextContent(const tBTA_MA_BMSG_CONTENT* p_content) {
  return p_content ? p_content->p_next : nullptr;
}

// Appends a copy of the text as a new fragment. There is no result: on a null argument or lack of
// buffers the content simply stays as it was.
void BTA_MaBmsgAddMsgContent(tBTA_MA_BMSG_CONTENT* p_content, const char* p_text) {
  if (p_content == nullptr || p_text == nullptr) return;
  char* copy = bta_ma_strdup(p_text);
  if (copy == nullptr) return;
  auto* m = bta_ma_alloc<tBTA_MA_BMSG_MESSAGE>();
  if (m == nullptr) {
    // The copy is not linked to anything yet, so it would be lost here without this call.
    bta_ma_free(copy);
    return;
  }
  m->p_text = copy;
  tBTA_MA_BMSG_MESSAGE** pp = &p_content->p_message;
  while (*pp) pp = &(*pp)->p_next;
  *pp = m;
  // The cursor now stands on the newest fragment, so BTA_MaBmsgGetNextMsgContent called right
  // after an add returns null.
  p_content->p_last = m;
}
char* BTA_MaBmsgGetMsgContent(tBTA_MA_BMSG_CONTENT* p_content) {
  if (p_content == nullptr) return nullptr;
  p_content->p_last = p_content->p_message;
  return p_content->p_last ? p_content->p_last->p_text : nullptr;
}
// Once past the last fragment the cursor is null and stays so; only BTA_MaBmsgGetMsgContent or a
// further add sets it again.
char* BTA_MaBmsgGetNextMsgContent(tBTA_MA_BMSG_CONTENT* p_content) {
  if (p_content == nullptr || p_content->p_last == nullptr) return nullptr;
  p_content->p_last = p_content->p_last->p_next;
  return p_content->p_last ? p_content->p_last->p_text : nullptr;
}

tBTA_MA_BMSG_VCARD* BTA_MaBmsgGetNextVcard(const tBTA_MA_BMSG_VCARD* p_vcard) {
  return p_vcard ? p_vcard->p_next : nullptr;
}
void BTA_MaBmsgSetVcardVersion(tBTA_MA_BMSG_VCARD* p_vcard, tBTA_MA_VCARD_VERSION version) {
  if (p_vcard) p_vcard->version = version;
}
tBTA_MA_VCARD_VERSION BTA_MaBmsgGetVcardVersion(const tBTA_MA_BMSG_VCARD* p_vcard) {
  return p_vcard ? p_vcard->version : 0;
}

// Appends to the list of its kind and copies both texts. A null parameter is normal and means that
// no semicolon part is printed.
tBTA_MA_BMSG_VCARD_PROP* BTA_MaBmsgAddVcardProp(tBTA_MA_BMSG_VCARD* p_vcard, tBTA_MA_VCARD_PROP prop,
                                                const char* p_value, const char* p_param) {
  if (p_vcard == nullptr || prop >= BTA_MA_VCARD_PROP_MAX) return nullptr;
  auto* p = bta_ma_alloc<tBTA_MA_BMSG_VCARD_PROP>();
  if (p == nullptr) return nullptr;
  p->p_value = bta_ma_strdup(p_value);
  p->p_param = bta_ma_strdup(p_param);
  tBTA_MA_BMSG_VCARD_PROP** pp = &p_vcard->p_prop[prop];
  while (*pp) pp = &(*pp)->p_next;
  *pp = p;
  return p;
}
tBTA_MA_BMSG_VCARD_PROP* BTA_MaBmsgGetVcardProp(const tBTA_MA_BMSG_VCARD* p_vcard, tBTA_MA_VCARD_PROP prop) {
  return (p_vcard && prop < BTA_MA_VCARD_PROP_MAX) ? p_vcard->p_prop[prop] : nullptr;
}
tBTA_MA_BMSG_VCARD_PROP* BTA_MaBmsgGetNextVcardProp(const tBTA_MA_BMSG_VCARD_PROP* p_prop) {
  return p_prop ? p_prop->p_next : nullptr;
}
char* BTA_MaBmsgGetVcardPropValue(const tBTA_MA_BMSG_VCARD_PROP* p_prop) { return p_prop ? p_prop->p_value : nullptr; }
char* BTA_MaBmsgGetVcardPropParam(const tBTA_MA_BMSG_VCARD_PROP* p_prop) { return p_prop ? p_prop->p_param : nullptr; }

// ---------------------------------------------------------------- streams

BOOLEAN BTA_MaInitMemStream(tBTA_MA_STREAM* p_stream, UINT8* p_buffer, UINT16 size) {
  // The buffer stays the caller's: it must outlive the stream, and closing the stream does not
  // release it.
  if (p_stream == nullptr) return FALSE;
  *p_stream = tBTA_MA_STREAM{};
  p_stream->type = BTA_MA_STREAM_TYPE_MEMORY;
  p_stream->status = BTA_MA_STREAM_ST_OK;
  p_stream->size = size;
  p_stream->fd = -1;
  p_stream->p_buffer = p_buffer;
  p_stream->p_next = p_buffer;
  return TRUE;
}

// The cleared record already has status 0, which is BTA_MA_STREAM_ST_OK. When the open fails the
// stream keeps an error status and a handle of -1, so later writes and reads fail instead of using
// a bad handle.
BOOLEAN BTA_MaInitFileStream(tBTA_MA_STREAM* p_stream, const char* p_path, int oflags) {
  if (p_stream == nullptr) {
    APPL_TRACE_ERROR("Invalid stream pointer");
    return FALSE;
  }
  *p_stream = tBTA_MA_STREAM{};
  p_stream->type = BTA_MA_STREAM_TYPE_FILE;
  p_stream->fd = bta_ma_co_open(p_path, oflags);
  if (p_stream->fd == -1) {
    APPL_TRACE_ERROR("Unable to open file %s", p_path ? p_path : "");
    p_stream->status = BTA_MA_STREAM_ST_OPEN_FAIL;
    return FALSE;
  }
  return TRUE;
}

// Needed for file streams only; a memory stream holds nothing to release.
void BTA_MaCloseStream(tBTA_MA_STREAM* p_stream) {
  if (p_stream == nullptr || p_stream->type != BTA_MA_STREAM_TYPE_FILE) return;
  if (p_stream->fd != -1) bta_ma_co_close(p_stream->fd);
  // Makes a second close do nothing, and makes later reads and writes fail.
  p_stream->fd = -1;
}

// The one place where bytes leave for the buffer or the file; the other stream writers all end up
// here, so the error status is kept in one spot.
BOOLEAN bta_ma_stream_buf(tBTA_MA_STREAM* p_stream, UINT16 len, const UINT8* p_data) {
  if (p_stream == nullptr || p_data == nullptr) return FALSE;
  // Refusing after the first error keeps later, shorter pieces from being written behind a gap.
  if (p_stream->status != BTA_MA_STREAM_ST_OK) return FALSE;
  if (p_stream->type == BTA_MA_STREAM_TYPE_FILE) {
    // A short write is an error of the whole object, not a success.
    if (p_stream->fd == -1 || bta_ma_co_write(p_stream->fd, p_data, len) != int(len)) {
      APPL_TRACE_ERROR("bta_ma_stream_buf: write of %u bytes failed", unsigned(len));
      p_stream->status = BTA_MA_STREAM_ST_WRITE_FAIL;
    }
  } else if (p_stream->type == BTA_MA_STREAM_TYPE_MEMORY) {
    // Bytes left up to the capacity. With size 10, 8 bytes used and 5 given, room is 2: two bytes
    // are copied, the status becomes FULL and the call returns FALSE.
    const size_t room = size_t(p_stream->p_buffer + p_stream->size - p_stream->p_next);
    const size_t n = len < room ? len : room;
    if (n) std::memcpy(p_stream->p_next, p_data, n);
    p_stream->p_next += n;
    if (n < len) p_stream->status = BTA_MA_STREAM_ST_FULL;
  } else {
    return FALSE;
  }
  return bta_ma_stream_ok(p_stream);
}

// Null counts as an empty text and only reports the state of the stream. The writer depends on
// this for a missing folder, value or type word.
BOOLEAN bta_ma_stream_str(tBTA_MA_STREAM* p_stream, const char* p_str) {
  if (p_str == nullptr) return bta_ma_stream_ok(p_stream);
  const size_t len = strlen(p_str);
  // The length parameter is 16 bits wide, so it is capped before the cast. Texts copied into the
  // tree have at most 65534 characters and stay below the cap.
  return bta_ma_stream_buf(p_stream, UINT16(len > 0xFFFF ? 0xFFFF : len), reinterpret_cast<const UINT8*>(p_str));
}

BOOLEAN bta_ma_stream_boolean_yes_no(tBTA_MA_STREAM* p_stream, BOOLEAN flag) {
  return bta_ma_stream_str(p_stream, flag ? "yes" : "no");
}

// Prints the handle as lower-case hex without its leading zero bytes. Whole bytes are dropped, not
// digits: 00 00 00 00 00 00 01 0A becomes "010a".
BOOLEAN bta_ma_stream_handle(tBTA_MA_STREAM* p_stream, const tBTA_MA_MSG_HANDLE handle) {
  if (!bta_ma_stream_ok(p_stream) || handle == nullptr) return FALSE;
  bool leading = true;
  for (int i = 0; i < BTA_MA_HANDLE_SIZE; ++i) {
    if (leading && handle[i] == 0) continue;
    // From the first non-zero byte on, zero bytes are printed too, since they are now digits
    // inside the number.
    leading = false;
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", handle[i]);
    if (!bta_ma_stream_str(p_stream, hex)) return FALSE;
  }
  return TRUE;
}

void bta_ma_stream_value(tBTA_MA_STREAM* p_stream, UINT32 value) {
  // The largest 32-bit value, 4294967295, takes 10 digits and a terminator, so 16 bytes suffice.
  char b[16];
  snprintf(b, sizeof b, "%lu", static_cast<unsigned long>(value));
  bta_ma_stream_str(p_stream, b);
}

// For a memory stream being written this is the length of the object so far; for one being read,
// the bytes consumed. File streams give 0.
UINT16 bta_ma_stream_used_size(const tBTA_MA_STREAM* p_stream) {
  if (p_stream == nullptr || p_stream->type != BTA_MA_STREAM_TYPE_MEMORY) return 0;
  return UINT16(p_stream->p_next - p_stream->p_buffer);
}

BOOLEAN bta_ma_stream_ok(const tBTA_MA_STREAM* p_stream) {
  return p_stream != nullptr && p_stream->status == BTA_MA_STREAM_ST_OK;
}

// ---------------------------------------------------------------- converters

const char* bta_ma_msg_typ_to_string(tBTA_MA_MSG_TYPE type) {
  for (const tMSG_TYPE_WORD& w : msg_type_word)
    if (w.type == type) return w.word;
  return nullptr;
}
const char* bta_ma_evt_typ_to_string(tBTA_MA_NOTIF_TYPE type) {
  // The bound comes from the table itself. With nine names, 8 gives MessageShift and 9 gives null.
  return type < sizeof notif_type_name / sizeof notif_type_name[0] ? notif_type_name[type] : nullptr;
}
const char* bta_ma_rcv_status_to_string(tBTA_MA_RCV_STATUS status) {
  return status < sizeof rcv_status_name / sizeof rcv_status_name[0] ? rcv_status_name[status] : nullptr;
}
BOOLEAN bta_ma_str_to_msg_typ(const char* p_str, tBTA_MA_MSG_TYPE* p_type) {
  if (p_str == nullptr || p_type == nullptr) return FALSE;
  for (const tMSG_TYPE_WORD& w : msg_type_word)
    if (strcmp(w.word, p_str) == 0) {
      *p_type = w.type;
      return TRUE;
    }
  return FALSE;
}
namespace {
// Taking the table by reference lets the compiler supply its length N, so search bound and table
// cannot drift apart. The index is returned in a UINT8, so a table may have at most 256 words.
template <size_t N>
BOOLEAN str_to_index(const char* const (&table)[N], const char* p_str, UINT8* p_out) {
  if (p_str == nullptr || p_out == nullptr) return FALSE;
  for (size_t i = 0; i < N; ++i)
    if (strcmp(table[i], p_str) == 0) {
      *p_out = UINT8(i);
      return TRUE;
    }
  return FALSE;
}
}  // namespace
BOOLEAN bta_ma_str_to_encoding(const char* p_str, tBTA_MA_BMSG_ENCODING* p_encoding) {
  return str_to_index(bmsg_body_encoding, p_str, p_encoding);
}
BOOLEAN bta_ma_str_to_language(const char* p_str, tBTA_MA_BMSG_LANGUAGE* p_language) {
  return str_to_index(bmsg_body_language, p_str, p_language);
}
BOOLEAN bta_ma_str_to_charset(const char* p_str, tBTA_MA_CHARSET* p_charset) {
  // The positions have to equal BTA_MA_CHARSET_NATIVE and BTA_MA_CHARSET_UTF_8, because the index
  // is stored as the charset.
  static const char* const parsed[] = {"native", "UTF-8"};
  return str_to_index(parsed, p_str, p_charset);
}

namespace {
// Converts len characters that need not be terminated, hence the local copy. strtoull stops at the
// first character that is not a hex digit, and a result above 32 bits is held at 0xFFFFFFFF rather
// than wrapped.
UINT32 hex_part(const char* p, size_t len) {
  char b[64];
  if (len >= sizeof b) len = sizeof b - 1;
  std::memcpy(b, p, len);
  b[len] = 0;
  const unsigned long long v = strtoull(b, nullptr, 16);
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : UINT32(v);
}
// Writes byte by byte with shifts, so the result does not depend on the byte order of the
// processor.
void put_be32(UINT8* p, UINT32 v) {
  p[0] = UINT8(v >> 24);
  p[1] = UINT8(v >> 16);
  p[2] = UINT8(v >> 8);
  p[3] = UINT8(v);
}
}  // namespace

// Fills the handle from the right: the last eight digits give bytes 4 to 7 and those before them
// bytes 0 to 3. "12345678ABCD" is split into "1234" and "5678ABCD" and gives 00 00 12 34 56 78 AB
// CD. A null text leaves the handle zero.
void bta_ma_convert_hex_str_to_64bit_handle(const char* p_hex_str, tBTA_MA_MSG_HANDLE handle) {
  if (handle == nullptr) return;
  std::memset(handle, 0, BTA_MA_HANDLE_SIZE);
  if (p_hex_str == nullptr) return;
  const size_t len = strlen(p_hex_str);
  if (len <= 8) {
    put_be32(handle + 4, hex_part(p_hex_str, len));
  } else {
    put_be32(handle, hex_part(p_hex_str, len - 8));
    put_be32(handle + 4, hex_part(p_hex_str + len - 8, 8));
  }
}

// Adds up the fragment texts of all contents of the body. A null body or a body without text gives
// 0.
UINT32 bta_ma_get_body_length(const tBTA_MA_BMSG_BODY* p_body) {
  UINT32 n = 0;
  for (const tBTA_MA_BMSG_CONTENT* c = p_body ? p_body->p_content : nullptr; c; c = c->p_next)
    for (const tBTA_MA_BMSG_MESSAGE* m = c->p_message; m; m = m->p_next)
      if (m->p_text) n += UINT32(strlen(m->p_text));
  return n;
}

// ---------------------------------------------------------------- writer

namespace {

// Every line is written with its line break in front, here and in the other build functions; only
// the first line of the object has none, and the last one ends without a break.
void build_vcard(const tBTA_MA_BMSG_VCARD* p_vcard, tBTA_MA_STREAM* s) {
  bta_ma_stream_str(s, "\r\nBEGIN:VCARD");
  bta_ma_stream_str(s, "\r\nVERSION:");
  bta_ma_stream_str(s, p_vcard->version == BTA_MA_VER_3_0 ? "3.0" : "2.1");
  for (UINT8 kind = 0; kind < BTA_MA_VCARD_PROP_MAX; ++kind) {
    // N is always printed, and FN as well in a 3.0 card, even when there is nothing to put in
    // them. A 2.1 card holding only a TEL therefore still gets an "N:" line before it.
    const bool mandatory = kind == BTA_MA_VCARD_PROP_N ||
                           (kind == BTA_MA_VCARD_PROP_FN && p_vcard->version == BTA_MA_VER_3_0);
    const tBTA_MA_BMSG_VCARD_PROP* p = p_vcard->p_prop[kind];
    if (p == nullptr && mandatory) {
      bta_ma_stream_str(s, "\r\n");
      bta_ma_stream_str(s, vcard_prop_name[kind]);
      bta_ma_stream_str(s, ":");
    }
    for (; p; p = p->p_next) {
      const bool has_value = p->p_value && p->p_value[0];
      // Optional properties with an empty value are left out; a mandatory one goes on and is
      // printed with nothing after the colon.
      if (!has_value && !mandatory) continue;
      bta_ma_stream_str(s, "\r\n");
      bta_ma_stream_str(s, vcard_prop_name[kind]);
      if (p->p_param) {
        bta_ma_stream_str(s, ";");
        bta_ma_stream_str(s, p->p_param);
      }
      bta_ma_stream_str(s, ":");
      bta_ma_stream_str(s, p->p_value);
    }
  }
  bta_ma_stream_str(s, "\r\nEND:VCARD");
}

void build_body(const tBTA_MA_BMSG_BODY* p_body, tBTA_MA_STREAM* s) {
  bta_ma_stream_str(s, "\r\nBEGIN:BBODY");
  if (p_body->part_id) {
    bta_ma_stream_str(s, "\r\nPARTID:");
    bta_ma_stream_value(s, p_body->part_id);
  }
  // ENCODING goes with the native charset only; a UTF-8 body gets no such line, even if its
  // encoding field is set.
  if (p_body->charset == BTA_MA_CHARSET_NATIVE) {
    bta_ma_stream_str(s, "\r\nCHARSET:NATIVE");
    bta_ma_stream_str(s, "\r\nENCODING:");
    // The setter takes any number, so the index is checked here before the table is read.
    if (p_body->encoding < sizeof bmsg_body_encoding / sizeof bmsg_body_encoding[0])
      bta_ma_stream_str(s, bmsg_body_encoding[p_body->encoding]);
  } else if (p_body->charset == BTA_MA_CHARSET_UTF_8) {
    bta_ma_stream_str(s, "\r\nCHARSET:UTF-8");
  }
  if (p_body->language != 0 && p_body->language < sizeof bmsg_body_language / sizeof bmsg_body_language[0]) {
    bta_ma_stream_str(s, "\r\nLANGUAGE:");
    bta_ma_stream_str(s, bmsg_body_language[p_body->language]);
  }
  bta_ma_stream_str(s, "\r\nLENGTH:");
  // The length stands ahead of the text in the output, so the fragments are walked once here to
  // count and again below to print.
  bta_ma_stream_value(s, bta_ma_get_body_length(p_body));
  for (const tBTA_MA_BMSG_CONTENT* c = p_body->p_content; c; c = c->p_next) {
    bta_ma_stream_str(s, "\r\nBEGIN:MSG");
    // A content without fragments gives BEGIN:MSG directly followed by END:MSG, with no empty line
    // between them.
    if (c->p_message) {
      bta_ma_stream_str(s, "\r\n");
      for (const tBTA_MA_BMSG_MESSAGE* m = c->p_message; m; m = m->p_next) bta_ma_stream_str(s, m->p_text);
    }
    bta_ma_stream_str(s, "\r\nEND:MSG");
  }
  bta_ma_stream_str(s, "\r\nEND:BBODY");
}

// An envelope and the chain nested in it (down to the first that holds
// a body), in one frame however deep.
void build_envelope(const tBTA_MA_BMSG_ENVELOPE* p_env, tBTA_MA_STREAM* s) {
  size_t open = 0;
  // The walk ends after an envelope with a body, or at the end of the chain, and open counts the
  // envelopes begun. With three nested envelopes and the body in the second, two are begun, the
  // third is not printed, and two END:BENV lines follow.
  for (; p_env; p_env = p_env->p_body ? nullptr : p_env->p_next, ++open) {
    bta_ma_stream_str(s, "\r\nBEGIN:BENV");
    for (const tBTA_MA_BMSG_VCARD* v = p_env->p_recip; v; v = v->p_next) build_vcard(v, s);
    if (p_env->p_body) build_body(p_env->p_body, s);
  }
  while (open-- > 0) bta_ma_stream_str(s, "\r\nEND:BENV");
}

}  // namespace

// Writes from the current position of an already initialised stream and neither closes nor rewinds
// it. On failure the stream may hold the first part of the object.
tBTA_MA_STATUS BTA_MaBuildMapBmsgObj(const tBTA_MA_BMSG* p_bmsg, tBTA_MA_STREAM* p_stream) {
  if (p_bmsg == nullptr || p_stream == nullptr) return BTA_MA_STATUS_FAIL;
  bta_ma_stream_str(p_stream, "BEGIN:BMSG");
  bta_ma_stream_str(p_stream, "\r\nVERSION:1.0");
  bta_ma_stream_str(p_stream, "\r\nSTATUS:");
  bta_ma_stream_str(p_stream, p_bmsg->read_sts ? "READ" : "UNREAD");
  bta_ma_stream_str(p_stream, "\r\nTYPE:");
  bta_ma_stream_str(p_stream, bta_ma_msg_typ_to_string(p_bmsg->msg_type));
  bta_ma_stream_str(p_stream, "\r\nFOLDER:");
  bta_ma_stream_str(p_stream, p_bmsg->p_folder);
  for (const tBTA_MA_BMSG_VCARD* v = p_bmsg->p_orig; v; v = v->p_next) build_vcard(v, p_stream);
  if (p_bmsg->p_envelope) build_envelope(p_bmsg->p_envelope, p_stream);
  bta_ma_stream_str(p_stream, "\r\nEND:BMSG");
  // None of the writes above is tested by itself; the sticky stream status tells here whether one
  // of them failed.
  const tBTA_MA_STATUS status = bta_ma_stream_ok(p_stream) ? BTA_MA_STATUS_OK : BTA_MA_STATUS_FAIL;
  APPL_TRACE_DEBUG("BTA_MA_STATUS =%d (0-OK) BTA_MaBuildMapBmsgObj", status);
  return status;
}

// ---------------------------------------------------------------- parser

namespace {

// Size of the tag and value buffers, terminator included, so a tag or value has at most 99
// characters.
constexpr size_t kWork = 100;

// One character of the stream, or FALSE at its end.
bool get_char(tBTA_MA_STREAM* s, char* c) {
  if (s->type == BTA_MA_STREAM_TYPE_MEMORY) {
    // size is the number of readable bytes here, so a stream set up for parsing must be given the
    // length of the data and not that of a larger buffer.
    if (s->p_next - s->p_buffer >= s->size) return false;
    *c = char(*s->p_next++);
    return true;
  }
  if (s->type == BTA_MA_STREAM_TYPE_FILE && s->fd != -1) {
    UINT8 ch;
    if (bta_ma_co_read(s->fd, &ch, 1) != 1) return false;
    *c = char(ch);
    return true;
  }
  return false;
}

// A tag up to its colon (the colon consumed, not kept).
bool get_tag(tBTA_MA_STREAM* s, char* tag) {
  size_t n = 0;
  char c;
  bool lead = true;
  for (;;) {
    if (!get_char(s, &c)) return false;
    // Blanks are dropped before the tag only; one inside the tag is kept and makes the comparison
    // with the known words fail.
    if (lead && (c == ' ' || c == '\t')) continue;
    lead = false;
    if (c == ':') break;
    // A line that ends before any colon is not a tag line. The loops of the parsers take this
    // FALSE like the end of the stream and stop.
    if (c == '\r') return false;
    if (n == kWork - 1) return false;
    tag[n++] = c;
  }
  tag[n] = 0;
  return n > 0;
}

// A value up to its carriage return; the CR and the character after it
// are consumed.
bool get_value(tBTA_MA_STREAM* s, char* value) {
  size_t n = 0;
  char c;
  for (;;) {
    if (!get_char(s, &c)) {
      // The value is terminated on this path too, so callers may compare it without looking at the
      // result. The last line of an object written by BTA_MaBuildMapBmsgObj ends this way, as no
      // carriage return follows it.
      value[n] = 0;
      return false;
    }
    if (c == '\r') break;
    if (n == kWork - 1) {
      // Too long: the 99 characters stay, the rest of the line is unread.
      if (s->type == BTA_MA_STREAM_TYPE_MEMORY) --s->p_next;
      value[n] = 0;
      return false;
    }
    value[n++] = c;
  }
  value[n] = 0;
  // Takes the line feed after the carriage return, so that the next tag starts at the beginning of
  // its line.
  get_char(s, &c);
  // FALSE also for an empty value, although its line was consumed properly; that is why most
  // callers ignore the result.
  return n > 0;
}

// Reads the lines after BEGIN:VCARD into the card. TRUE means that the END line was reached;
// properties read before a failure stay in the card.
bool parse_vcard(tBTA_MA_BMSG_VCARD* p_vcard, tBTA_MA_STREAM* s) {
  char tag[kWork], value[kWork];
  while (get_tag(s, tag)) {
    if (strcmp(tag, "VERSION") == 0) {
      get_value(s, value);
      if (strcmp(value, "3.0") == 0) {
        p_vcard->version = BTA_MA_VER_3_0;
      } else if (strcmp(value, "2.1") == 0) {
        p_vcard->version = BTA_MA_VER_2_1;
      } else {
        APPL_TRACE_ERROR("bta_ma_parse_vcard - Invalid vcard version: '%s'", value);
        return false;
      }
    } else if (strcmp(tag, "N") == 0 || strcmp(tag, "FN") == 0 || strcmp(tag, "EMAIL") == 0 ||
               strncmp(tag, "TEL", 3) == 0) {
      // The first letter is enough because the condition above lets only these four kinds through.
      // TEL is compared by its first three letters, so "TEL;TYPE=CELL" is taken as a TEL as well,
      // and its parameter is not stored.
      const tBTA_MA_VCARD_PROP prop = tag[0] == 'N'   ? BTA_MA_VCARD_PROP_N
                                      : tag[0] == 'F' ? BTA_MA_VCARD_PROP_FN
                                      : tag[0] == 'E' ? BTA_MA_VCARD_PROP_EMAIL
                                                      : BTA_MA_VCARD_PROP_TEL;
      get_value(s, value);
      BTA_MaBmsgAddVcardProp(p_vcard, prop, value, nullptr);
    } else if (strcmp(tag, "END") == 0) {
      get_value(s, value);
      return true;
    } else {
      APPL_TRACE_ERROR("bta_ma_parse_vcard - Invalid tag: '%s'", tag);
    }
  }
  return false;
}

// The message text after BEGIN:MSG up to the END:MSG line, in fragments of
// at most 100 characters.
bool parse_content(tBTA_MA_BMSG_CONTENT* p_content, tBTA_MA_STREAM* s) {
  // The line break is part of the pattern, so END:MSG counts only when it fills its line. The nine
  // characters are compared one by one as they arrive.
  static const char kEnd[] = "END:MSG\r\n";
  constexpr int kEndLen = 9;
  // One byte more than the limit, so that a fragment of 100 characters still has room for its
  // terminator.
  char buf[kWork + 1];
  size_t n = 0;
  bool line_start = true;  // nothing of the line kept yet: blanks are dropped
  int match = 0;           // characters of END:MSG matched on this line, -1 none
  size_t brk = 0;          // the line break that began this line, in the buffer
  char prev = 0;
  char c;
  while (get_char(s, &c)) {
    if (line_start && (c == ' ' || c == '\t')) {
      prev = c;
      continue;
    }
    line_start = false;
    // The mismatch branch below sets match to -1, but the line feed test still needs to know how
    // the line stood before this character.
    const int before = match;
    buf[n++] = c;
    if (match >= 0 && c == kEnd[match]) {
      if (++match == kEndLen) {
        // Cuts off the END:MSG line and the break in front of it, which belongs to the framing.
        // For "Hi", CR LF, END:MSG, CR LF, n is 13 and brk is 2, leaving 13 - 9 - 2 = 2
        // characters.
        size_t text = n - kEndLen - brk;
        buf[text] = 0;
        if (text) BTA_MaBmsgAddMsgContent(p_content, buf);
        return true;
      }
    } else {
      match = -1;
    }
    // A new line makes END:MSG possible again; in the middle of a line match stays at -1 and the
    // same letters are plain text.
    if (c == '\n' && (prev == '\r' || before == 0 || (before > 0 && match < 0))) {
      line_start = true;
      match = 0;
      brk = prev == '\r' ? 2 : 1;
    }
    prev = c;
    if (n < kWork) continue;
    // The buffer is full: keep back what may yet turn out not to be text.
    size_t pending = 0;
    // A partly matched END:MSG is held back with the break before it. After 95 characters of text,
    // CR LF and "END", pending is 3 + 2 = 5: the 95 go out as a fragment and the 5 move to the
    // front. Otherwise only trailing carriage returns wait, since a line feed may follow.
    if (match >= 0) {
      pending = size_t(match) + brk;
    } else {
      while (pending < n && buf[n - 1 - pending] == '\r') ++pending;
    }
    // Matched characters and break come to at most 10, so only a buffer filled with carriage
    // returns gets here.
    if (pending >= n) {
      APPL_TRACE_ERROR("bta_ma_parse_content - work buffer too small");
      return false;
    }
    const size_t certain = n - pending;
    // A copy is needed because the terminator set below overwrites the first of the held-back
    // characters.
    char keep[kWork];
    std::memcpy(keep, buf + certain, pending);
    buf[certain] = 0;
    BTA_MaBmsgAddMsgContent(p_content, buf);
    std::memcpy(buf, keep, pending);
    n = pending;
    // The break that began this line has gone out with the text, so it must no longer be
    // subtracted at the end.
    if (match < 0) brk = 0;
  }
  return false;
}

// Reads the lines after BEGIN:BBODY. An unknown encoding, charset or language word is logged and
// leaves the field as it was, which is 0 in a new body.
bool parse_body(tBTA_MA_BMSG_BODY* p_body, tBTA_MA_STREAM* s) {
  char tag[kWork], value[kWork];
  while (get_tag(s, tag)) {
    if (strcmp(tag, "PARTID") == 0) {
      get_value(s, value);
      BTA_MaBmsgSetBodyPartid(p_body, UINT16(atoi(value)));
    } else if (strcmp(tag, "ENCODING") == 0) {
      get_value(s, value);
      if (!bta_ma_str_to_encoding(value, &p_body->encoding))
        APPL_TRACE_ERROR("bta_ma_parse_body - Invalid ENCODING: '%s'", value);
    } else if (strcmp(tag, "CHARSET") == 0) {
      get_value(s, value);
      if (!bta_ma_str_to_charset(value, &p_body->charset))
        APPL_TRACE_ERROR("bta_ma_parse_body - invalid CHARSET: '%s'", value);
    } else if (strcmp(tag, "LANGUAGE") == 0) {
      get_value(s, value);
      if (!bta_ma_str_to_language(value, &p_body->language))
        APPL_TRACE_ERROR("bta_ma_parse_body - Invalid LANGUAGE: '%s'", value);
    } else if (strcmp(tag, "LENGTH") == 0) {
      // The length is read only to get past its line; parse_content finds the end of the text by
      // its END:MSG line.
      get_value(s, value);
    } else if (strcmp(tag, "BEGIN") == 0) {
      get_value(s, value);
      if (strcmp(value, "MSG") == 0)
        parse_content(BTA_MaBmsgAddContentToBody(p_body), s);
      else
        APPL_TRACE_ERROR("bta_ma_parse_body - Invalid BEGIN: '%s'", value);
    } else if (strcmp(tag, "END") == 0) {
      get_value(s, value);
      return true;
    } else {
      APPL_TRACE_ERROR("bta_ma_parse_body - Invalid tag: '%s'", tag);
    }
  }
  return false;
}

// An envelope and those nested in it. Each envelope holds at most the
// next one, so the open ones are a chain: the parser walks down it and
// back up in one frame, however deep a peer nests them. An envelope that
// cannot be had fails the parse (what was read stays in the tree).
bool parse_envelope(tBTA_MA_BMSG_ENVELOPE* p_env, tBTA_MA_STREAM* s) {
  char tag[kWork], value[kWork];
  // Kept because envelopes have no link to their parent; the way back up is searched from here.
  tBTA_MA_BMSG_ENVELOPE* const p_top = p_env;
  size_t depth = 1;
  while (get_tag(s, tag)) {
    if (strcmp(tag, "BEGIN") == 0) {
      get_value(s, value);
      if (strcmp(value, "VCARD") == 0) {
        if (tBTA_MA_BMSG_VCARD* v = BTA_MaBmsgAddRecipToEnv(p_env)) parse_vcard(v, s);
      } else if (strcmp(value, "BENV") == 0) {
        tBTA_MA_BMSG_ENVELOPE* e = BTA_MaBmsgAddEnvToEnv(p_env);
        if (e == nullptr) {
          APPL_TRACE_ERROR("bta_ma_parse_envelope - no record for envelope %u", unsigned(depth + 1));
          return false;
        }
        // From here on recipients, bodies and END lines belong to the nested envelope.
        p_env = e;
        ++depth;
      } else if (strcmp(value, "BBODY") == 0) {
        if (tBTA_MA_BMSG_BODY* b = BTA_MaBmsgAddBodyToEnv(p_env)) parse_body(b, s);
      } else {
        APPL_TRACE_ERROR("bta_ma_parse_envelope - Invalid BEGIN: '%s'", value);
      }
    } else if (strcmp(tag, "END") == 0) {
      get_value(s, value);
      // An END closes the innermost open envelope, whatever word follows it. Depth 0 means that
      // the outermost one is closed. With A holding B holding C, the END of C lowers depth from 3
      // to 2, and the search from A stops at B, whose p_next is C.
      if (--depth == 0) return true;
      // Back to the envelope that holds this one.
      tBTA_MA_BMSG_ENVELOPE* up = p_top;
      while (up->p_next != p_env) up = up->p_next;
      p_env = up;
    } else {
      APPL_TRACE_ERROR("bta_ma_parse_envelope - Invalid tag: '%s'", tag);
    }
  }
  return false;
}

}  // namespace

tBTA_MA_STATUS BTA_MaParseMapBmsgObj(tBTA_MA_BMSG* p_bmsg, tBTA_MA_STREAM* p_stream) {
  if (p_bmsg == nullptr || p_stream == nullptr) return BTA_MA_STATUS_FAIL;
  char tag[kWork], value[kWork];
  tBTA_MA_STATUS status = BTA_MA_STATUS_FAIL;
  // The object has to start with BEGIN:BMSG; otherwise nothing is stored in the tree and the
  // result is FAIL.
  if (get_tag(p_stream, tag) && strcmp(tag, "BEGIN") == 0 && get_value(p_stream, value) &&
      strcmp(value, "BMSG") == 0) {
    bool done = false;
    while (!done && get_tag(p_stream, tag)) {
      if (strcmp(tag, "VERSION") == 0) {
        // Any version but 1.0 ends the parse with the FAIL set at the start.
        if (!get_value(p_stream, value) || strcmp(value, "1.0") != 0) break;
      } else if (strcmp(tag, "STATUS") == 0) {
        get_value(p_stream, value);
        // Only the exact word READ counts as read; anything else, an empty value included, is
        // unread.
        p_bmsg->read_sts = strcmp(value, "READ") == 0 ? 1 : 0;
      } else if (strcmp(tag, "TYPE") == 0) {
        get_value(p_stream, value);
        // The result is not looked at: an unknown word leaves msg_type as it was, 0 in a new tree,
        // and does not fail the parse.
        bta_ma_str_to_msg_typ(value, &p_bmsg->msg_type);
      } else if (strcmp(tag, "FOLDER") == 0) {
        get_value(p_stream, value);
        BTA_MaBmsgSetFolder(p_bmsg, value);
      } else if (strcmp(tag, "BEGIN") == 0) {
        get_value(p_stream, value);
        if (strcmp(value, "VCARD") == 0) {
          if (tBTA_MA_BMSG_VCARD* v = BTA_MaBmsgAddOrigToBmsg(p_bmsg)) parse_vcard(v, p_stream);
        } else if (strcmp(value, "BENV") == 0) {
          if (tBTA_MA_BMSG_ENVELOPE* e = BTA_MaBmsgAddEnvToBmsg(p_bmsg)) parse_envelope(e, p_stream);
        } else {
          APPL_TRACE_ERROR("bta_ma_parse_map_bmsg_obj - Invalid BEGIN: '%s'", value);
        }
      } else if (strcmp(tag, "END") == 0) {
        get_value(p_stream, value);
        // Reaching an END line at this level is the only way to OK; a stream that stops earlier
        // gives FAIL. The value after END is not compared.
        status = BTA_MA_STATUS_OK;
        done = true;
      } else {
        APPL_TRACE_ERROR("bta_ma_parse_map_bmsg_obj - Invalid tag: '%s'", tag);
      }
    }
  }
  APPL_TRACE_DEBUG("BTA_MaParseMapBmsgObj status=%d(0-OK)", status);
  return status;
}

// OBEX decoder: the engine's event, the operation or response code, the
// fixed fields of connect and set-path packets and every header by its
// encoding, with the triplets of application parameters (named by the
// service the connection reached), authentication and session
// parameters. A small map from connection ids to services is learnt from
// connect responses. Nonces and digests never show; every read stays
// inside the buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/log/kvl_trace.h"
#include "trace/trace_api.h"
#include "trace/trace_frame.h"
#include "trace/trace_text.h"

namespace {

constexpr UINT8 kObxTraceLayer = 0x0C;
constexpr size_t kDumpMax = 100;     // bytes of a value that are dumped
constexpr size_t kWhoDumpMax = 200;  // bytes of a Who value in a connect response
UINT8 obx_trace_type = 5;

UINT32 tw() { return kvl_trace_word(kObxTraceLayer, obx_trace_type); }

constexpr UINT8 kServNone = 0, kServPrinting = 22, kServPhonebook = 30, kServImaging = 35;

// The learnt connections: entry 0 collects the connect response being
// decoded; entries 1 to 9 hold connections, each with the order in which
// it was stored, so the oldest can make room.
struct ObxDispEntry {
  UINT32 conn_id = 0;
  UINT8 service = 0;
  UINT32 stored = 0;
};
ObxDispEntry obx_disp_map[10];
UINT32 obx_disp_stores = 0;
UINT32 obx_disp_use_conn_id = 0;
UINT8 obx_disp_cur_service = 0;
bool obx_disp_is_conn_rsp = false;

using Uuid = UINT8[16];
const Uuid obx_disp_bip_target_servers[8] = {
    {0xe3, 0x3d, 0x95, 0x45, 0x83, 0x74, 0x4a, 0xd7, 0x9e, 0xc5, 0xc1, 0x6b, 0xe3, 0x1e, 0xde, 0x8e},
    {0x8e, 0xe9, 0xb3, 0xd0, 0x46, 0x08, 0x11, 0xd5, 0x84, 0x1a, 0x00, 0x02, 0xa5, 0x32, 0x5b, 0x4e},
    {0x92, 0x35, 0x33, 0x50, 0x46, 0x08, 0x11, 0xd5, 0x84, 0x1a, 0x00, 0x02, 0xa5, 0x32, 0x5b, 0x4e},
    {0x94, 0x01, 0x26, 0xc0, 0x46, 0x08, 0x11, 0xd5, 0x84, 0x1a, 0x00, 0x02, 0xa5, 0x32, 0x5b, 0x4e},
    {0x94, 0x7e, 0x74, 0x20, 0x46, 0x08, 0x11, 0xd5, 0x84, 0x1a, 0x00, 0x02, 0xa5, 0x32, 0x5b, 0x4e},
    {0x94, 0xc7, 0xcd, 0x20, 0x46, 0x08, 0x11, 0xd5, 0x84, 0x1a, 0x00, 0x02, 0xa5, 0x32, 0x5b, 0x4e},
    {0x8e, 0x61, 0xf9, 0x5d, 0x1a, 0x79, 0x11, 0xd4, 0x8e, 0xa4, 0x00, 0x80, 0x5f, 0x9b, 0x98, 0x34},
    {0x8e, 0x61, 0xf9, 0x5e, 0x1a, 0x79, 0x11, 0xd4, 0x8e, 0xa4, 0x00, 0x80, 0x5f, 0x9b, 0x98, 0x34}};
const Uuid obx_disp_bpp_target_servers[3] = {
    {0x00, 0x00, 0x11, 0x18, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb},
    {0x00, 0x00, 0x11, 0x23, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb},
    {0x00, 0x00, 0x11, 0x20, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb}};
const Uuid obx_disp_pbap_target = {0x79, 0x61, 0x35, 0xf0, 0xf0, 0xc5, 0x11, 0xd8,
                                   0x09, 0x66, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66};

const char* const obx_disp_type_name[20] = {
    "null",     "connect_req", "session_req",    "disconnect_req", "put_req",     "get_req",  "setpath_req",
    "abort_req", "action_req", "connect_rsp",    "session_rsp",    "disconnect_rsp", "rsp",   "get_rsp",
    "setpath_rsp", "abort_rsp", "action_rsp",    "close_ind",      "timeout",     "password"};

struct Code {
  unsigned value;
  const char* name;
};
const Code obx_operation_codes[] = {{0x80, "OBX_CONNECT"}, {0x81, "OBX_DISCONNECT"}, {0x02, "OBX_PUT"},
                                    {0x82, "Final OBX_PUT"}, {0x03, "OBX_GET"},      {0x83, "Final OBX_GET"},
                                    {0x85, "OBX_SET_PATH"}, {0x06, "OBX_ACTION"},     {0x86, "OBX_ACTION"},
                                    {0x87, "OBX_SESSION"},  {0xFF, "OBX_ABORT"},      {0x100, "Unknown OBX"}};
const Code obx_response_codes[] = {
    {0x10, "OBX_RSP_CONTINUE"},
    {0x20, "OBX_RSP_OK"},
    {0x21, "OBX_RSP_CREATED"},
    {0x22, "OBX_RSP_ACCEPTED"},
    {0x23, "OBX_RSP_NON_AUTHORITATIVE_INFO"},
    {0x24, "OBX_RSP_NO_CONTENT"},
    {0x25, "OBX_RSP_RESET_CONTENT"},
    {0x26, "OBX_RSP_PARTIAL_CONTENT"},
    {0x30, "OBX_RSP_MULTIPLE_CHOICES"},
    {0x31, "OBX_RSP_MOVED_PERMANENTLY"},
    {0x32, "OBX_RSP_MOVED_TEMPORARILY"},
    {0x33, "OBX_RSP_SEE_OTHER"},
    {0x34, "OBX_RSP_NOT_MODIFIED"},
    {0x35, "OBX_RSP_USE_PROXY"},
    {0x40, "OBX_RSP_BAD_REQUEST"},
    {0x41, "OBX_RSP_UNAUTHORIZED"},
    {0x42, "OBX_RSP_PAYMENT_REQUIRED"},
    {0x43, "OBX_RSP_FORBIDDEN"},
    {0x44, "OBX_RSP_NOT_FOUND"},
    {0x45, "OBX_RSP_METHOD_NOT_ALLOWED"},
    {0x46, "OBX_RSP_NOT_ACCEPTABLE"},
    {0x47, "OBX_RSP_PROXY_AUTHENTICATION_REQUIRED"},
    {0x48, "OBX_RSP_REQUEST_TIME_OUT"},
    {0x49, "OBX_RSP_CONFLICT"},
    {0x4A, "OBX_RSP_GONE"},
    {0x4B, "OBX_RSP_LENGTH_REQUIRED"},
    {0x4C, "OBX_RSP_PRECONDITION_FAILED"},
    {0x4D, "OBX_RSP_REQUESTED_ENTITY_TOO_LARGE"},
    {0x4E, "OBX_RSP_REQUEST_URL_TOO_LARGE"},
    {0x4F, "OBX_RSP_UNSUPPORTED_MEDIA_TYPE"},
    {0x50, "OBX_RSP_INTERNAL_SERVER_ERROR"},
    {0x51, "OBX_RSP_NOT_IMPLEMENTED"},
    {0x52, "OBX_RSP_BAD_GATEWAY"},
    {0x53, "OBX_RSP_SERVICE_UNAVAILABLE"},
    {0x54, "OBX_RSP_GATEWAY_TIMEOUT"},
    {0x55, "OBX_RSP_HTTP_VERSION_NOT_SUPPORTED"},
    {0x60, "OBX_RSP_DATABASE_FULL"},
    {0x61, "OBX_RSP_DATABASE_LOCKED"},
    {0x100, "Unknown OBX"}};

const Code* find_code(const Code* table, unsigned v) {
  for (; table->value != 0x100; ++table)
    if (table->value == v) return table;
  return nullptr;
}

// The value dump: lines of `per_line` bytes, "NN: " with the count of
// bytes before the line, "%02X " per byte ("** " masked), then the bytes
// as characters (blanks when masked); at most max bytes.
void value_dump(const UINT8* p, size_t n, size_t max, bool masked = false, size_t per_line = 10,
                bool right_aligned = true) {
  n = std::min(n, max);
  for (size_t off = 0; off < n; off += per_line) {
    char hex[128], chars[32];
    int h = std::snprintf(hex, sizeof hex, "%02d: ", int(off));
    size_t c = 0;
    for (size_t i = 0; i < per_line; ++i) {
      if (off + i < n) {
        const UINT8 b = p[off + i];
        h += masked ? std::snprintf(hex + h, sizeof hex - size_t(h), "** ")
                    : std::snprintf(hex + h, sizeof hex - size_t(h), "%02X ", b);
        chars[c++] = masked ? ' ' : (b >= 0x20 && b <= 0x7E ? char(b) : '.');
      } else if (right_aligned) {
        h += std::snprintf(hex + h, sizeof hex - size_t(h), "   ");
      }
    }
    chars[c] = 0;
    if (right_aligned)
      ScrLog(tw(), "%53s  %10s", hex, chars);
    else
      ScrLog(tw(), "%s  %10s", hex, chars);
  }
}

// Stores entry 0 once it holds an id and a service: an id seen before is
// replaced, else the first free entry takes it, else the oldest.
void obx_disp_store_entry0() {
  const ObxDispEntry& e0 = obx_disp_map[0];
  if (e0.conn_id == 0 || e0.service == kServNone) return;
  ObxDispEntry* slot = nullptr;
  for (int i = 1; i < 10 && !slot; ++i)
    if (obx_disp_map[i].conn_id == e0.conn_id) slot = &obx_disp_map[i];
  for (int i = 1; i < 10 && !slot; ++i)
    if (obx_disp_map[i].conn_id == 0) slot = &obx_disp_map[i];
  if (!slot) {
    slot = &obx_disp_map[1];
    for (int i = 2; i < 10; ++i)
      if (obx_disp_map[i].stored < slot->stored) slot = &obx_disp_map[i];
  }
  *slot = {e0.conn_id, e0.service, ++obx_disp_stores};
}

UINT8 who_service(const UINT8* v, size_t n) {
  if (n != 16) return kServNone;
  UINT8 kind = kServNone;
  for (int i = 0; i < 8; ++i) {
    ScrLog(tw(), "bip%d", i);
    value_dump(obx_disp_bip_target_servers[i], 16, 16, false, 20, false);
    if (kind == kServNone && std::memcmp(v, obx_disp_bip_target_servers[i], 16) == 0) kind = kServImaging;
  }
  for (const Uuid& t : obx_disp_bpp_target_servers)
    if (kind == kServNone && std::memcmp(v, t, 16) == 0) kind = kServPrinting;
  if (kind == kServNone && std::memcmp(v, obx_disp_pbap_target, 16) == 0) kind = kServPhonebook;
  return kind;
}

// kind 1: a Connection Id value (4 bytes); kind 2: a Who value.
void obx_disp_add_conn_id(const UINT8* v, int kind, size_t length) {
  if (!obx_disp_is_conn_rsp) {
    if (kind == 1) obx_disp_use_conn_id = UINT32(v[0]) << 24 | UINT32(v[1]) << 16 | UINT32(v[2]) << 8 | v[3];
    return;
  }
  if (kind == 1) {
    obx_disp_map[0].conn_id = UINT32(v[0]) << 24 | UINT32(v[1]) << 16 | UINT32(v[2]) << 8 | v[3];
  } else {
    ScrLog(tw(), "who");
    value_dump(v, length, kWhoDumpMax, false, 20, false);
    obx_disp_map[0].service = who_service(v, length);
  }
  obx_disp_store_entry0();
}

void obx_disp_find_serv_by_conn_id() {
  if (obx_disp_use_conn_id == 0) return;
  for (int i = 1; i < 10; ++i)
    if (obx_disp_map[i].conn_id == obx_disp_use_conn_id) {
      obx_disp_cur_service = obx_disp_map[i].service;
      return;
    }
}

// Triplet sets: the name of a tag, nullptr for a tag line without a name.
enum class Set { kApp, kAuthChallenge, kAuthResponse, kSession };

const char* tag_name(Set set, unsigned tag) {
  static const char* const bip[11] = {"",
                                      "(NbReturnedHandles)",
                                      "(ListStartOffset)",
                                      "(LatestCapturedImages)",
                                      "(PartialFileLength)",
                                      "(PartialFileStartOffset)",
                                      "(TotalFileSize)",
                                      "(EndFlag)",
                                      "(RemoteDisplay)",
                                      "(ServiceID)",
                                      "(StoreFlag)"};
  static const char* const pbap[10] = {"",          "(Order)",  "(SearchValue)", "(SearchAttribute)", "(MaxListCount)",
                                       "(ListStartOffset)", "(Filter)", "(Format)", "(PhoneBookSize)", "(NewMissedCall)"};
  static const char* const bpp[5] = {"", "(Offset)", "(Count)", "(JobID)", "(FileSize)"};
  static const char* const challenge[3] = {"(Nonce)", "(Options)", "(Realm)"};
  static const char* const response[3] = {"(Digest)", "(UserId)", "(Nonce)"};
  static const char* const session[7] = {"(Device Addr)", "(Nonce)",         "(Session ID)", "(NextSeqNum)",
                                         "(TimeOut)",     "(SessionOpcode)", "(ObjectOffset)"};
  auto in = [&](const char* const* names, size_t n) { return tag < n ? names[tag] : ""; };
  switch (set) {
    case Set::kApp:
      switch (obx_disp_cur_service) {
        case kServNone: return nullptr;
        case kServImaging: return in(bip, 11);
        case kServPhonebook: return in(pbap, 10);
        case kServPrinting: return in(bpp, 5);
        default: return "";
      }
    case Set::kAuthChallenge: return in(challenge, 3);
    case Set::kAuthResponse: return in(response, 3);
    default: return tag < 7 ? session[tag] : "(Unknown)";
  }
}

bool secret_value(Set set, unsigned tag) {
  switch (set) {
    case Set::kAuthChallenge: return tag == 0;
    case Set::kAuthResponse: return tag == 0 || tag == 2;
    case Set::kSession: return tag == 1;
    default: return false;
  }
}

// The triplets between p and the header's end (hend); nothing past end.
// The position after the last triplet printed, or end when there is none.
size_t triplets(const UINT8* d, size_t p, size_t hend, size_t end, Set set) {
  if (p + 2 > std::min(hend, end)) return end;
  hend = std::min(hend, end);
  static const char* const kOpcodes[5] = {"CreateSession", "CloseSession", "SuspendSession", "ResumeSession",
                                          "SetTimeout"};
  for (int n = 1; p + 2 <= hend; ++n) {
    const unsigned tag = d[p], len = d[p + 1];
    const char* name = tag_name(set, tag);
    if (name)
      ScrLog(tw(), "%13s%1d):%4s : %3d (0x%02X) %s", "(", n, "Tag", int(tag), tag, name);
    else
      ScrLog(tw(), "%13s%1d):%4s : %3d (0x%02X)", "(", n, "Tag", int(tag), tag);
    ScrLog(tw(), "%20s : %3d (0x%02X)", "len", int(len), len);
    const size_t v = p + 2, held = v < end ? std::min<size_t>(len, end - v) : 0;
    if (set == Set::kSession && tag == 5) {
      if (len && held) ScrLog(tw(), "%20s : %02X (%s)", "00", d[v], d[v] < 5 ? kOpcodes[d[v]] : "Unknown");
    } else if (len) {
      value_dump(d + v, held, kDumpMax, secret_value(set, tag));
    }
    p = v + len;
  }
  return p;
}

// The triplets of one header: d[p] is its first triplet, length its
// 2-byte length field (which counts the 3-byte header prefix).
size_t obx_disp_app_param_header_triplets(const UINT8* d, size_t p, size_t end, size_t length) {
  return triplets(d, p, p - 3 + length, end, Set::kApp);
}
size_t obx_disp_auth_req_header_triplets(const UINT8* d, size_t p, size_t end, size_t length) {
  return triplets(d, p, p - 3 + length, end, Set::kAuthChallenge);
}
size_t obx_disp_auth_rsp_header_triplets(const UINT8* d, size_t p, size_t end, size_t length) {
  return triplets(d, p, p - 3 + length, end, Set::kAuthResponse);
}
size_t obx_disp_sess_param_triplets(const UINT8* d, size_t p, size_t end, size_t length) {
  return triplets(d, p, p - 3 + length, end, Set::kSession);
}

// The application-parameters header from its length field on (d[p] is
// its first triplet): the position after the header, or end when the
// header walk ends with it.
size_t disp_obx_header_app_params(const UINT8* d, size_t p, size_t end, size_t length) {
  obx_disp_find_serv_by_conn_id();
  ScrLog(tw(), "%20s : length %d", "APP PARAMS", int(length));
  if (length < 4) return end;  // no triplet
  obx_disp_app_param_header_triplets(d, p, end, length);
  return p - 3 + length;
}

const char* const kEncodingNames[4] = {"UNICODE", "BYTE SEQ", "UINT8", "UINT32"};
const char* const kEncodingShould[4] = {"UNI Code", "Byte Sequence", "1 byte", "4 byte"};

struct HeaderKind {
  const char* name;      // as the lines name it
  const char* wrong;     // as the wrong-encoding message names it
  int encoding;          // expected encoding; -1: byte sequence or 4 bytes
};
const HeaderKind kHeaders[0x19] = {
    {"COUNT", "COUNT", 3},           {"NAME", "NAME", 0},
    {"TYPE", "TYPE", 1},             {"LENGTH", "LENGTH", 3},
    {"TIME", "TIME", -1},            {"DESCRIPTION", "DESCRIPTION", 0},
    {"TARGET", "TARGET", 1},         {"HTTP", "HTTP", 1},
    {"BODY", "BODY", 1},             {"END BODY", "END of BODY", 1},
    {"WHO", "WHO", 1},               {"CONNECTION ID", "CONNECTION ID", 3},
    {"APP PARAMS", "APP PARAMS", 1}, {"AUTH CHALLENGE", "AUTH CHALLENGE", 1},
    {"AUTH RESPONSE", "AUTH RESPONSE", 1}, {"CREATOR_ID", "CREATOR_ID", 3},
    {"WAN_UUID", "WAN_UUID", 1},     {"OBJECT CLASS", "OBJECT CLASS", 1},
    {"SESS_PARAM", "SESS_PARAM", 1}, {"SESS_SN", "SESS_SN", 2},
    {"ACTION_ID", "ACTION_ID", 2},   {"DEST_NAME", "DEST_NAME", 0},
    {"PERMISSION", "PERMISSION", 3}, {"SRM", "SRM", 2},
    {"SRM_PARAM", "SRM_PARAM", 2}};

void permission_lines(const UINT8* v) {
  ScrLog(tw(), "%20s : (0x%02x) %s", "PERMISSION", v[0], "Reserved");
  const char* const who[3] = {"User", "Group", "Other"};
  for (int i = 0; i < 3; ++i) {
    const UINT8 b = v[1 + i];
    char letters[5];
    size_t k = 0;
    if (b & 0x01) letters[k++] = 'R';
    if (b & 0x02) letters[k++] = 'W';
    if (b & 0x04) letters[k++] = 'D';
    if (b & 0x80) letters[k++] = 'M';
    letters[k] = 0;
    ScrLog(tw(), "%20s : %s (0x%02x): %s", "PERMISSION", who[i], b, letters);
  }
}

// A Unicode header's text, as well as its dump: UTF-16 converted.
void unicode_text(const char* name, const UINT8* v, size_t n) {
  char text[trace_text_room(kDumpMax)];
  trace_text_utf8(v, std::min(n, kDumpMax), kCharsetUtf16Be, text, sizeof text);
  ScrLog(tw(), "%20s : %s", name, text);
}

void disp_obx_headers(const UINT8* d, size_t p, size_t end) {
  ScrLog(tw(), "%20s ---", "--- Headers");
  int users = 0;
  while (p < end) {
    const unsigned id = d[p], enc = id >> 6, num = id & 0x3F;
    if (num >= 0x19 && num <= 0x2F) {
      ScrLog(tw(), "%20s: 0x%x", "BAD HEADER ID", id);
      return;
    }
    const bool user = num >= 0x30;
    const HeaderKind* h = user ? nullptr : &kHeaders[num];
    if (h) {
      const bool ok = h->encoding == -1 ? (enc == 1 || enc == 3) : int(enc) == h->encoding;
      if (!ok) {
        if (h->encoding == -1)
          ScrLog(tw(), "%s Header is in wrong encoding %d. Should be either Byte Sequence or 4 byte", h->wrong,
                 int(enc));
        else
          ScrLog(tw(), "%s Header is in wrong encoding %d. Should be of type %s", h->wrong, int(enc),
                 kEncodingShould[h->encoding]);
        return;
      }
    }
    char user_label[16];
    const char* name = h ? h->name : user_label;
    if (user) {
      ScrLog(tw(), "%16s (%d) : %s", "USER", ++users, kEncodingNames[enc]);
      std::snprintf(user_label, sizeof user_label, "id: 0x%X", id);
    }
    if (enc == 2) {
      if (p + 2 > end) return;
      const unsigned v = d[p + 1];
      switch (user ? 0x30 : num) {
        case 0x14:
          ScrLog(tw(), "%20s : (0x%02x) %s", "ACTION_ID", v,
                 v == 0 ? "Copy" : v == 1 ? "Move/Rename" : v == 2 ? "SetPermission" : "Unknown");
          break;
        case 0x17:
          ScrLog(tw(), "%20s : (0x%02x) %s", "SRM", v, v == 0 ? "Disable" : v == 1 ? "Enable" : v == 2 ? "Support" : "Unknown");
          break;
        case 0x18:
          ScrLog(tw(), "%20s : (0x%02x) %s", "SRM_PARAM", v,
                 v == 0 ? "More" : v == 1 ? "Wait" : v == 2 ? "MoreNWait" : "Unknown");
          break;
        default: ScrLog(tw(), "%20s : %u (0x%02x)", name, v, v); break;
      }
      p += 2;
      continue;
    }
    if (enc == 3) {
      if (p + 5 > end) return;
      const UINT8* v = d + p + 1;
      const UINT32 x = UINT32(v[0]) << 24 | UINT32(v[1]) << 16 | UINT32(v[2]) << 8 | v[3];
      if (!user && num == 0x0B) obx_disp_add_conn_id(v, 1, 4);
      if (!user && num == 0x16)
        permission_lines(v);
      else
        ScrLog(tw(), "%20s : %u (0x%08x)", name, unsigned(x), unsigned(x));
      p += 5;
      continue;
    }
    // Length-prefixed: Unicode text or byte sequence.
    if (p + 3 > end) return;
    const size_t field = size_t(d[p + 1]) << 8 | d[p + 2];
    const size_t v = p + 3;
    const size_t hend = p + field;
    if (!user && num == 0x0C) {
      p = disp_obx_header_app_params(d, v, end, field);
      continue;
    }
    if (!user && (num == 0x0D || num == 0x0E || num == 0x12)) {
      ScrLog(tw(), "%20s : length %d", name, int(field));
      if (field < 4) return;  // no triplet: the walk ends
      (num == 0x0D   ? obx_disp_auth_req_header_triplets
       : num == 0x0E ? obx_disp_auth_rsp_header_triplets
                     : obx_disp_sess_param_triplets)(d, v, end, field);
      p = hend;
      continue;
    }
    ScrLog(tw(), "%20s : length %d", name, int(field) - 3);
    if (field < 3 || v >= end) return;
    const size_t held = std::min(field - 3, end - v);
    if (!user && num == 0x0A) obx_disp_add_conn_id(d + v, 2, held);
    value_dump(d + v, held, kDumpMax);
    if (enc == 0 && !user) unicode_text(name, d + v, held);
    p = hend;
  }
}

// The fixed fields; the position of the first header, or end when the
// packet is not decoded further.
size_t disp_obx_operation_details(const UINT8* d, size_t end, unsigned code, bool is_response, unsigned event) {
  auto length_line = [&](const char* label) {
    if (end < 3) return false;
    const unsigned len = unsigned(d[1] << 8 | d[2]);
    ScrLog(tw(), "%20s : %u (0x%04x)", label, len, len);
    return true;
  };
  auto version_mtu = [&] {
    if (end < 7) return end;
    ScrLog(tw(), "%20s : %d.%d", "OBX Protocol Version", d[3] >> 4, d[3] & 0x0F);
    const unsigned mtu = unsigned(d[5] << 8 | d[6]);
    ScrLog(tw(), "%20s : %u (0x%04x)", "OBX MTU", mtu, mtu);
    return size_t(7);
  };
  if (is_response) {
    if (event == 9) {
      obx_disp_is_conn_rsp = true;
      return length_line("Connect Response pkt length") ? version_mtu() : end;
    }
    if (event >= 10 && event <= 16) return length_line("Packet length") ? 3 : end;
    return end;
  }
  switch (code) {
    case 0x80: return length_line("Connect pkt length") ? version_mtu() : end;
    case 0x85:
      if (!length_line("Packet length") || end < 5) return end;
      ScrLog(tw(), "%20s : %s", "Backup", (d[3] & 1) ? "TRUE" : "FALSE");
      ScrLog(tw(), "%20s : %s", "Don't create", (d[3] & 2) ? "TRUE" : "FALSE");
      return 5;
    case 0x02:
    case 0x03:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x86:
    case 0x87:
    case 0xFF: return length_line("Packet length") ? 3 : end;
    default: return end;
  }
}

}  // namespace

void RPC_DispObxMsg(const BT_HDR* p_buf, UINT8 event_type) {
  if (!p_buf) return;
  BtDispLogLock lock;
  const bool received = event_type & 0x80;
  const unsigned event = event_type & 0x7F;
  obx_trace_type = received ? 6 : 5;
  ScrLog(tw(), "DispObxMsg with type %d(%s)", int(event), event < 20 ? obx_disp_type_name[event] : "Unknown");
  obx_disp_is_conn_rsp = false;
  const UINT8* d = reinterpret_cast<const UINT8*>(p_buf + 1) + p_buf->offset;
  const size_t end = p_buf->len;
  if (end == 0) {
    ScrLog(tw(), "OBX %s %s (0x%02x)", received ? "RECV" : "SEND", "Bad or corrupt", 0);
    return;
  }
  const unsigned code = d[0];
  char text[80];
  bool is_response = false;
  if (const Code* op = find_code(obx_operation_codes, code)) {
    std::snprintf(text, sizeof text, "%s Request", op->name);
  } else if (const Code* rsp = find_code(obx_response_codes, code & 0x7F)) {
    std::snprintf(text, sizeof text, "Response code %s ", rsp->name);
    is_response = true;
  } else {
    std::snprintf(text, sizeof text, "Bad or corrupt");
  }
  ScrLog(tw(), "OBX %s %s (0x%02x)", received ? "RECV" : "SEND", text, code);
  const size_t first = disp_obx_operation_details(d, end, code, is_response, event);
  if (first < end)
    disp_obx_headers(d, first, end);
  else
    ScrLog(tw(), "%20s ---", "--- No Headers");
  obx_disp_map[0] = {};
  obx_disp_cur_service = 0;
  obx_disp_use_conn_id = 0;
  obx_disp_is_conn_rsp = false;
}

// Consolidation of GPS relay packets inside the command flow: the
// controller takes GPS commands only whole and at most 199 stream bytes
// per HCI command, while the relay cuts the socket's byte stream
// anywhere. Just before a relay packet goes out it is completed, cut or
// topped up with bytes of the relay packets queued behind it.
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/btu/btu.h"
#include "stack/hci/hci_vsc_cback.h"
#include "stack/hci/hcidefs.h"

namespace {

constexpr UINT16 kGpsHdr = 4;        // opcode (2), parameter length, stream length
constexpr UINT16 kGpsMaxStream = 199;
constexpr UINT8 kGpsEnd = 0xFC;

#define GPS_ERR(...) LogMsg(TRACE_WORD(7, 0, TRACE_TYPE_ERROR), __VA_ARGS__)

bool is_gps(const BT_HDR* p) { return p != nullptr && (p->event & BT_EVT_MASK) == BT_EVT_TO_BTU_HCI_CMD; }

UINT8* data(BT_HDR* p) { return bt_hdr_data(p); }
UINT8* stream(BT_HDR* p) { return data(p) + kGpsHdr; }
UINT16 slen(const BT_HDR* p) { return p->len > kGpsHdr ? UINT16(p->len - kGpsHdr) : 0; }
UINT16 bufsize(BT_HDR* p) { return GKI_get_buf_size(p); }

void rewrite_hdr(BT_HDR* p) {
  UINT8* d = data(p);
  d[0] = 0x89;
  d[1] = 0xFC;
  d[2] = UINT8(p->len - 3);
  d[3] = UINT8(p->len - 4);
}

// True when n more bytes fit after the data, moving it down to offset 4
// when that is what makes room.
bool make_room(BT_HDR* p, UINT32 n) {
  if (UINT32(bufsize(p)) >= UINT32(BT_HDR_SIZE) + p->offset + p->len + n) return true;
  if (UINT32(bufsize(p)) < UINT32(BT_HDR_SIZE) + kGpsHdr + p->len + n) return false;
  UINT8* base = reinterpret_cast<UINT8*>(p + 1);
  std::memmove(base + kGpsHdr, base + p->offset, p->len);
  p->offset = kGpsHdr;
  return true;
}

void append(BT_HDR* p, const UINT8* src, UINT16 n) {
  std::memmove(data(p) + p->len, src, n);
  p->len = UINT16(p->len + n);
  rewrite_hdr(p);
}

// Takes n stream bytes off the front of a queued relay packet.
void take_front(BT_HDR* p, UINT16 n) {
  p->offset = UINT16(p->offset + n);
  p->len = UINT16(p->len - n);
  if (p->len > kGpsHdr) rewrite_hdr(p);
}

// Length of the GPS command that starts at s[pos]; 0 for a bad first byte,
// -1 when its length is not known from the bytes there.
int cmd_len(const UINT8* s, UINT16 n, UINT16 pos) {
  if (s[pos] == 0xFF) return 8;
  if (s[pos] == 0xFE) return pos + 1 < n ? 12 + 4 * s[pos + 1] : -1;
  return 0;
}

enum class Kind { complete, incomplete, undetermined, bad };
struct Class {
  Kind kind;
  UINT16 whole;    // W: bytes of whole commands at the start
  UINT16 missing;  // M: bytes missing from a cut last command
};

Class classify(BT_HDR* p, const char* where) {
  UINT16 n = slen(p);
  const UINT8* s = stream(p);
  UINT16 pos = 0;
  while (pos < n) {
    if (s[pos] != 0xFF && s[pos] != 0xFE) {
      GPS_ERR("Unknown GPS command type(0x%x), %s", s[pos], where);
      return {Kind::bad, pos, 0};
    }
    if (n - pos == 1) return {Kind::undetermined, pos, 0};
    int l = cmd_len(s, n, pos);
    if (pos + l > n) return {Kind::incomplete, pos, UINT16(pos + l - n)};
    if (s[pos + l - 1] != kGpsEnd) {
      GPS_ERR("Unexpected end of GPS command(0x%x), %s", s[pos + l - 1], where);
      return {Kind::bad, pos, 0};
    }
    pos = UINT16(pos + l);
  }
  return {Kind::complete, pos, 0};
}

// The longest run of whole commands at the stream's start within limit.
UINT16 longest_run(BT_HDR* p, UINT16 limit) {
  UINT16 n = slen(p);
  const UINT8* s = stream(p);
  UINT16 pos = 0;
  while (pos < n) {
    int l = cmd_len(s, n, pos);
    if (l == 0) {
      GPS_ERR("Unknown GPS command type(0x%x), btu_hcif_get_next_gps_command", s[pos]);
      break;
    }
    if (l < 0 || pos + l > n || pos + l > limit) break;
    pos = UINT16(pos + l);
  }
  return pos;
}

BT_HDR* next_buf(tGKI_BUF_QUEUE* q, BT_HDR* after) {
  return static_cast<BT_HDR*>(after ? GKI_getnext(after) : GKI_getfirst(q));
}

// The relay marks each buffer with its client's number (layer_specific);
// bytes of one client's stream are never joined with another's.
UINT16 client(const BT_HDR* p) { return p->layer_specific; }

// The first relay packet of client gen with stream bytes after `after`
// (from the head when none).
BT_HDR* first_gps(tGKI_BUF_QUEUE* q, BT_HDR* after, UINT16 gen) {
  for (BT_HDR* b = next_buf(q, after); b; b = next_buf(q, b))
    if (is_gps(b) && client(b) == gen && b->len > kGpsHdr) return b;
  return nullptr;
}

// True once the queue holds anything of a later client (or the relay's
// end-of-client mark): client gen's stream will not go on.
bool client_ended(tGKI_BUF_QUEUE* q, UINT16 gen) {
  for (BT_HDR* b = next_buf(q, nullptr); b; b = next_buf(q, b))
    if (is_gps(b) && client(b) != gen) return true;
  return false;
}

// Takes one stream byte from the first relay packet after `after` that has
// one; emptied relay packets on the way are passed over.
bool single_byte_take(tGKI_BUF_QUEUE* q, BT_HDR* after, UINT16 gen, UINT8* out) {
  for (BT_HDR* b = next_buf(q, after); b; b = next_buf(q, b)) {
    if (b->len == 0 || !is_gps(b) || client(b) != gen) continue;
    if (b->len <= kGpsHdr) {
      b->len = 0;
      continue;
    }
    *out = stream(b)[0];
    take_front(b, 1);
    if (b->len <= kGpsHdr) b->len = 0;
    return true;
  }
  return false;
}

bool append_one_byte(BT_HDR* p, tGKI_BUF_QUEUE* q, BT_HDR* after) {
  if (UINT32(p->len) + p->offset + BT_HDR_SIZE >= bufsize(p)) return false;
  UINT8 b;
  if (!single_byte_take(q, after, client(p), &b)) return false;
  append(p, &b, 1);
  return true;
}

enum class Gather { ready, not_enough, bad };

// Makes the m bytes that follow a cut command contiguous at the start of
// the stream of g, drawing on the relay packets queued behind it.
Gather gather(tGKI_BUF_QUEUE* q, BT_HDR* g, UINT16 m) {
  if (g == nullptr) {
    GPS_ERR("btu_hcif_get_gps_fragment was passed NULL buffer");
    return Gather::bad;
  }
  BT_HDR* h = g;
  while (slen(g) < m) {
    h = first_gps(q, h, client(g));
    if (h == nullptr) return Gather::not_enough;
    UINT16 k = UINT16(m - slen(g));
    if (k > slen(h)) k = slen(h);
    if (!make_room(g, k)) return Gather::not_enough;
    append(g, stream(h), k);
    take_front(h, k);
  }
  if (stream(g)[m - 1] != kGpsEnd) {
    GPS_ERR("Unexpected end of GPS command(0x%x), btu_hcif_get_gps_fragment", stream(g)[m - 1]);
    return Gather::bad;
  }
  return Gather::ready;
}

// How many whole-command bytes at the start of queued packet x can go
// into a room of r bytes, after completing x's own cut command from the
// packets behind it.
UINT16 run_request(tGKI_BUF_QUEUE* q, BT_HDR* x, UINT16 r) {
  Class c = classify(x, "btu_hcif_is_gps_fragmented");
  if (c.kind == Kind::undetermined) {
    if (!append_one_byte(x, q, x)) return 0;
    c = classify(x, "btu_hcif_is_gps_fragmented");
    if (c.kind == Kind::undetermined) return 0;
  }
  if (c.kind == Kind::bad) {
    x->len = 0;
    return 0;
  }
  if (c.kind == Kind::incomplete) {
    // The missing bytes come from behind x and are appended to x's stream.
    BT_HDR* h = first_gps(q, x, client(x));
    UINT16 need = c.missing;
    bool no_room = false;
    while (need > 0 && h != nullptr) {
      UINT16 k = need < slen(h) ? need : slen(h);
      if (!make_room(x, k)) {
        no_room = true;
        break;
      }
      append(x, stream(h), k);
      take_front(h, k);
      need = UINT16(need - k);
      h = first_gps(q, h, client(x));
    }
    if (need == 0 && stream(x)[slen(x) - 1] != kGpsEnd) {
      GPS_ERR("Unexpected end of GPS command(0x%x), btu_hcif_get_gps_fragment", stream(x)[slen(x) - 1]);
      if (c.whole > 0) {
        x->len = UINT16(c.whole + kGpsHdr);
        rewrite_hdr(x);
      } else {
        x->len = 0;
      }
      return 0;
    }
    if (no_room && c.whole == 0) {
      x->len = 0;
      return 0;
    }
    if (need > 0 && c.whole == 0) return 0;
  }
  return longest_run(x, r);
}

tBTU_GPS_ACTION truncate(BT_HDR** pp, UINT16 whole);

// A cut command waits for the rest of its client's stream, unless that
// client has gone: then the cut tail is dropped.
tBTU_GPS_ACTION put_back(BT_HDR** pp, tGKI_BUF_QUEUE* q, UINT16 whole) {
  BT_HDR* p = *pp;
  if (client_ended(q, client(p))) return truncate(pp, whole);
  *pp = nullptr;
  bool was_empty = GKI_queue_is_empty(q);
  GKI_enqueue(q, p);
  return was_empty ? BTU_GPS_WAIT : BTU_GPS_TRY_NEXT;
}

tBTU_GPS_ACTION truncate(BT_HDR** pp, UINT16 whole) {
  BT_HDR* p = *pp;
  if (whole == 0) {
    GKI_freebuf(p);
    *pp = nullptr;
    return BTU_GPS_TRY_NEXT;
  }
  p->len = UINT16(whole + kGpsHdr);
  rewrite_hdr(p);
  return BTU_GPS_SEND;
}

tBTU_GPS_ACTION chop(BT_HDR** pp, tGKI_BUF_QUEUE* q) {
  BT_HDR* p = *pp;
  *pp = nullptr;
  BT_HDR* n = static_cast<BT_HDR*>(GKI_getpoolbuf(HCI_CMD_POOL_ID));
  if (n == nullptr) {
    GPS_ERR("Cannot allocate buffer for GPS packet");
    GKI_freebuf(p);
    return BTU_GPS_TRY_NEXT;
  }
  UINT16 run = longest_run(p, kGpsMaxStream);
  if (run == 0) {
    GKI_freebuf(n);
    GKI_freebuf(p);
    GPS_ERR("GPS command is bigger than command buffer");
    return BTU_GPS_TRY_NEXT;
  }
  n->event = p->event;
  n->layer_specific = p->layer_specific;
  n->offset = kGpsHdr;
  n->len = kGpsHdr;
  hci_vsc_cback_store(n, nullptr);
  append(n, stream(p), run);
  take_front(p, run);
  GKI_enqueue_head(q, p);
  *pp = n;
  return BTU_GPS_SEND;
}

}  // namespace

tBTU_GPS_ACTION btu_hcif_consolidate_gps(BT_HDR** pp_buf, tGKI_BUF_QUEUE* q) {
  BT_HDR* p = *pp_buf;
  if (!is_gps(p)) return BTU_GPS_SEND;
  if (p->len <= kGpsHdr) {
    GKI_freebuf(p);
    *pp_buf = nullptr;
    return BTU_GPS_TRY_NEXT;
  }
  Class c = classify(p, "btu_hcif_is_gps_fragmented");
  if (c.kind == Kind::undetermined && append_one_byte(p, q, nullptr)) c = classify(p, "btu_hcif_is_gps_fragmented");
  if (c.kind == Kind::bad) return truncate(pp_buf, c.whole);
  if (c.kind == Kind::undetermined) return put_back(pp_buf, q, c.whole);
  UINT16 room;
  if (c.kind == Kind::complete) {
    if (c.whole > kGpsMaxStream) return chop(pp_buf, q);
    room = UINT16(kGpsMaxStream - c.whole);
  } else {
    // The completed command counts whole: the bytes of it already here
    // and the missing ones (not only the missing ones, which could let a
    // 200-byte stream through).
    if (UINT32(slen(p)) + c.missing > kGpsMaxStream) return chop(pp_buf, q);
    if (!make_room(p, c.missing)) {
      if (c.whole > 0) return chop(pp_buf, q);
      GPS_ERR("GPS command is bigger than command buffer");
      GKI_freebuf(p);
      *pp_buf = nullptr;
      return BTU_GPS_TRY_NEXT;
    }
    BT_HDR* g = first_gps(q, nullptr, client(p));
    if (g == nullptr) return put_back(pp_buf, q, c.whole);
    Gather r = gather(q, g, c.missing);
    if (r == Gather::bad) return truncate(pp_buf, c.whole);
    if (r == Gather::not_enough) return put_back(pp_buf, q, c.whole);
    append(p, stream(g), c.missing);
    take_front(g, c.missing);
    room = UINT16(kGpsMaxStream + kGpsHdr - p->len);
  }
  while (room > 7) {
    BT_HDR* x = first_gps(q, nullptr, client(p));
    if (x == nullptr) break;
    UINT16 run = run_request(q, x, room);
    if (run == 0 || !make_room(p, run)) break;
    append(p, stream(x), run);
    take_front(x, run);
    room = UINT16(room - run);
  }
  return BTU_GPS_SEND;
}

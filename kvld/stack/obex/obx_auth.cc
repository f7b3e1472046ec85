// OBEX authentication: MD5, the digest of a nonce and a password, the
// server's Unauthorized answer and its check of the client's digest, the
// client's answer to a challenge, and the reliable-session identifier.
// Passwords, nonces and digests never reach the log.
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "stack/obex/obx_int.h"

// ---- MD5 ----

namespace {

// Running state of one digest: any number of update calls, then one final. Nothing resets the
// state afterwards, so each digest needs a new object.
struct Md5 {
  UINT32 a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
  UINT64 bytes = 0;
  UINT8 block[64];
  // Bytes waiting in block, 0 to 63 between calls.
  size_t fill = 0;

  // s must be 1 to 31, since a shift by 32 is undefined; the table below uses 4 to 23.
  static UINT32 rotl(UINT32 x, int s) { return (x << s) | (x >> (32 - s)); }

  void compress(const UINT8* p) {
    static const UINT32 k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // One row for each round of 16 steps, in which four rotations repeat.
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    UINT32 m[16];
    // Words are read low byte first whatever the host's byte order: bytes 01 02 03 04 give
    // 0x04030201. The casts come before the shifts so that a high byte of 0x80 or more does not
    // land in a signed int's sign bit.
    for (int i = 0; i < 16; ++i)
      m[i] = UINT32(p[4 * i]) | (UINT32(p[4 * i + 1]) << 8) | (UINT32(p[4 * i + 2]) << 16) |
             (UINT32(p[4 * i + 3]) << 24);
    UINT32 A = a, B = b, C = c, D = d;
    for (int i = 0; i < 64; ++i) {
      UINT32 f;
      int g;
      if (i < 16) {
        f = (B & C) | (~B & D);
        g = i;
      } else if (i < 32) {
        f = (D & B) | (~D & C);
        // Each round visits all 16 words in its own order. Here i = 16, 17 gives words 1, 6; the
        // next round starts 5, 8 and the last one 0, 7.
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = B ^ C ^ D;
        g = (3 * i + 5) % 16;
      } else {
        f = C ^ (B | ~D);
        g = (7 * i) % 16;
      }
      // The order matters: D is saved before it is overwritten, C takes the old B, and the sum
      // still uses the old A, which is replaced last.
      UINT32 t = D;
      D = C;
      C = B;
      B = B + rotl(A + f + k[i] + m[g], r[i]);
      A = t;
    }
    // The block's result is added to the earlier state, modulo 2^32, which chains the blocks
    // together.
    a += A;
    b += B;
    c += C;
    d += D;
  }

  void update(const UINT8* p, size_t n) {
    bytes += n;
    while (n) {
      // Takes what completes the block or what is left, whichever is less. With fill 60 and 10 new
      // bytes, 4 complete the block and the other 6 start the next one.
      size_t take = 64 - fill < n ? 64 - fill : n;
      std::memcpy(block + fill, p, take);
      fill += take;
      p += take;
      n -= take;
      // A full block is compressed at once. If fill stayed at 64, take would be 0 and the loop
      // would not end.
      if (fill == 64) {
        compress(block);
        fill = 0;
      }
    }
  }

  void final(UINT8* out) {
    // Taken before the padding, because update counts the padding bytes too.
    UINT64 bits = bytes * 8;
    const UINT8 one = 0x80, zero = 0;
    // Pads to 56 bytes so that the 8 length bytes end the block. A 36-byte message gets 0x80, then
    // 19 zeros, then the length: 64 in all. If fill is already past 56, the zeros run through the
    // end of this block into another.
    update(&one, 1);
    while (fill != 56) update(&zero, 1);
    UINT8 len[8];
    // The bit count goes low byte first: 36 bytes are 288 bits, or 0x120, stored as 20 01 and six
    // zeros.
    for (int i = 0; i < 8; ++i) len[i] = UINT8(bits >> (8 * i));
    update(len, 8);
    const UINT32 w[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = UINT8(w[i] >> (8 * j));
    std::memset(block, 0, sizeof block);
  }
};

// Writes through a volatile pointer, because a compiler may drop an ordinary memset on a buffer
// that is about to go out of scope.
void wipe(void* p, size_t n) {
  volatile UINT8* v = static_cast<volatile UINT8*>(p);
  while (n--) *v++ = 0;
}


// Finds the first entry with the tag. *idx is left unset on false, so callers test the result
// before they index with it.
bool find_tag(const tOBX_TRIPLET* t, UINT8 n, UINT8 tag, UINT8* idx) {
  for (UINT8 i = 0; i < n; ++i)
    if (t[i].tag == tag) {
      *idx = i;
      return true;
    }
  return false;
}

// Writes the number as 16 decimal digits without a terminator: 1234 becomes 0000000000001234. A
// UINT32 has at most 10 digits, so the width is exactly 16 for every value.
void nonce_text(UINT32 value, UINT8* out) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016lu", static_cast<unsigned long>(value));
  std::memcpy(out, buf, OBX_NONCE_SIZE);
}

// The digest that answers the challenge in the packet: FALSE when the
// packet has no challenge header.
bool answer_challenge(BT_HDR* p_pkt, const UINT8* p_password, UINT8 password_len, UINT8* p_digest,
                      bool* p_have_nonce, bool* p_want_uid) {
  tOBX_TRIPLET c[3];
  UINT8 cn = 3;
  *p_have_nonce = *p_want_uid = false;
  if (!OBX_ReadTriplet(p_pkt, OBX_HDR_AUTH_CHALLENGE, c, &cn)) return false;
  UINT8 i;
  // Without a full nonce the function can still return true, but p_digest is then not written.
  // Callers must look at *p_have_nonce before they use it. Of a longer nonce, the first 16 bytes
  // count.
  if (find_tag(c, cn, 0, &i) && c[i].len >= OBX_NONCE_SIZE) {
    OBX_MD5(p_digest, c[i].p_array, p_password, p_password ? password_len : 0);
    *p_have_nonce = true;
  }
  // Bit 0 of the options asks for a user id; the other bits are ignored here.
  if (find_tag(c, cn, 1, &i) && c[i].len >= 1 && (c[i].p_array[0] & 1)) *p_want_uid = true;
  return true;
}

void add_auth_response(BT_HDR* p_pkt, const UINT8* p_digest, bool want_uid, const UINT8* p_userid,
                       UINT8 userid_len) {
  tOBX_TRIPLET r[2];
  UINT8 rn = 0;
  r[rn++] = tOBX_TRIPLET{0, OBX_DIGEST_SIZE, const_cast<UINT8*>(p_digest)};
  // Callers make sure beforehand that a wanted user id is present and not empty.
  if (want_uid) r[rn++] = tOBX_TRIPLET{1, userid_len, const_cast<UINT8*>(p_userid)};
  OBX_AddTriplet(p_pkt, OBX_HDR_AUTH_RESPONSE, r, rn);
}

}  // namespace

void obx_md5_raw(const UINT8* p_data, size_t len, UINT8* p_digest) {
  Md5 m;
  m.update(p_data, len);
  m.final(p_digest);
}

void OBX_MD5(UINT8* p_digest, const UINT8* p_nonce, const UINT8* p_secret, UINT8 len) {
  Md5 m;
  static const UINT8 colon = ':';
  m.update(p_nonce, OBX_NONCE_SIZE);
  m.update(&colon, 1);
  if (len) m.update(p_secret, len);
  m.final(p_digest);
}

BOOLEAN OBX_VerifyResponse(UINT32 nonce_u32, const UINT8* p_password, UINT8 password_len, const UINT8* p_digest) {
  OBX_TRACE_API("OBX_VerifyResponse");
  // An empty password is refused outright and so cannot match a digest made from an empty one.
  if (p_password == nullptr || password_len == 0 || p_digest == nullptr) return FALSE;
  UINT8 nonce[OBX_NONCE_SIZE], digest[OBX_DIGEST_SIZE];
  nonce_text(nonce_u32, nonce);
  OBX_MD5(digest, nonce, p_password, password_len);
  BOOLEAN ok = std::memcmp(digest, p_digest, OBX_DIGEST_SIZE) == 0;
  wipe(digest, sizeof digest);
  return ok;
}

BOOLEAN obx_make_nonce(UINT8* p_nonce) {
  size_t got = 0;
  while (got < OBX_NONCE_SIZE) {
    // getrandom may deliver fewer bytes than asked for, so the loop continues where it stopped. On
    // FALSE the buffer may be partly filled and must not be used.
    ssize_t n = getrandom(p_nonce + got, OBX_NONCE_SIZE - got, 0);
    if (n <= 0) return FALSE;
    got += size_t(n);
  }
  return TRUE;
}

// Hashes client address, client nonce, server address and server nonce, in that order. Both ends
// must use the same order and byte layout to arrive at the same identifier.
void obx_session_id(UINT8* p_sess_id, const UINT8* p_cl_addr, const UINT8* p_cl_nonce, int cl_nonce_len,
                    const UINT8* p_sr_addr, const UINT8* p_sr_nonce, int sr_nonce_len) {
  Md5 m;
  m.update(p_cl_addr, BD_ADDR_LEN);
  m.update(p_cl_nonce, size_t(cl_nonce_len));
  m.update(p_sr_addr, BD_ADDR_LEN);
  m.update(p_sr_nonce, size_t(sr_nonce_len));
  m.final(p_sess_id);
}

// ---- reading the authentication headers ----

BOOLEAN OBX_ReadChallenge(BT_HDR* p_pkt, UINT8* p_charset, UINT8** p_realm, UINT8* p_realm_len, UINT8* p_option) {
  *p_charset = 0;
  *p_realm = nullptr;
  *p_realm_len = 0;
  *p_option = 0;
  tOBX_TRIPLET t[3];
  UINT8 n = 3;
  if (!OBX_ReadTriplet(p_pkt, OBX_HDR_AUTH_CHALLENGE, t, &n)) return FALSE;
  UINT8 i;
  if (find_tag(t, n, 1, &i) && t[i].len >= 1) *p_option = t[i].p_array[0];
  // The first byte of the realm is its character set and the rest is text: a length of 9 means 8
  // bytes of text. The text is neither copied nor terminated, so the caller must use the returned
  // length.
  if (find_tag(t, n, 2, &i) && t[i].len >= 1) {
    *p_charset = t[i].p_array[0];
    *p_realm = t[i].p_array + 1;
    *p_realm_len = UINT8(t[i].len - 1);
  }
  // A challenge without options or realm still counts; the outputs then keep the zeros set above.
  return TRUE;
}

BOOLEAN OBX_ReadAuthParams(BT_HDR* p_pkt, UINT8** p_userid, UINT8* p_userid_len, BOOLEAN* p_is_challenged,
                           UINT8* p_option) {
  *p_userid = nullptr;
  *p_userid_len = 0;
  *p_is_challenged = FALSE;
  *p_option = 0;
  tOBX_TRIPLET t[3];
  UINT8 n = 3;
  if (!OBX_ReadTriplet(p_pkt, OBX_HDR_AUTH_RESPONSE, t, &n)) return FALSE;
  UINT8 i;
  if (find_tag(t, n, 1, &i)) {
    *p_userid = t[i].p_array;
    *p_userid_len = t[i].len;
  }
  tOBX_TRIPLET c[3];
  UINT8 cn = 3;
  // The client may challenge the server in the same packet that carries its response, so both
  // headers are looked for. A packet with a challenge alone has already returned FALSE.
  if (OBX_ReadTriplet(p_pkt, OBX_HDR_AUTH_CHALLENGE, c, &cn)) {
    *p_is_challenged = TRUE;
    if (find_tag(c, cn, 1, &i) && c[i].len >= 1) *p_option = c[i].p_array[0];
  }
  return TRUE;
}

// ---- header copy ----

tOBX_RESULT obx_copy_and_rm_auth_hdrs(BT_HDR* p_src, BT_HDR* p_dest, const UINT8* p_ids) {
  OBX_TRACE_DEBUG("obx_copy_and_rm_auth_hdrs event: %d, new len:%d, olen:%d", p_src->event, p_dest->len,
                  p_src->len);
  // The event picks the table entry below, so anything outside 1 to 16 would read beside the
  // table.
  if (p_src->event < 1 || p_src->event > 16) return OBX_RESULT_NO_RESOURCES;
  UINT8 start = obx_hdr_start_offset[p_src->event - 1];
  UINT16 olen = obx_pkt_wire_len(p_src);
  if (olen < start) return OBX_RESULT_NO_RESOURCES;
  UINT8* src = bt_hdr_data(p_src);
  UINT32 dest_room = UINT32(GKI_get_buf_size(p_dest)) - BT_HDR_SIZE;
  // An empty destination first receives the source's fixed fields. One that already has content
  // receives just the headers, appended behind its own.
  bool fresh = p_dest->len == 0;
  if (fresh) {
    p_dest->offset = p_src->offset;
    if (UINT32(p_dest->offset) + start > dest_room) return OBX_RESULT_NO_RESOURCES;
    std::memcpy(bt_hdr_data(p_dest), src, start);
    p_dest->len = start;
  }
  OBX_TRACE_DEBUG("olen:%d", olen);
  tOBX_HDR_WALK walk(p_src);
  tOBX_HDR h;
  while (walk.next(&h)) {
    bool skip = false;
    // The list ends with a 0, so it must have that terminator; an empty list copies every header.
    for (const UINT8* id = p_ids; *id; ++id)
      if (*id == h.id) skip = true;
    OBX_TRACE_DEBUG("hsize:%d, nsize:%d", h.len, p_dest->len);
    if (!skip) {
      // The check covers the whole header before any of it is copied. On failure the headers
      // copied so far remain in p_dest, and the callers discard it.
      if (UINT32(p_dest->offset) + p_dest->len + h.len > dest_room) {
        OBX_TRACE_WARNING("obx_copy_and_rm_auth_hdrs Not enough room: %d", h.len);
        return OBX_RESULT_NO_RESOURCES;
      }
      std::memcpy(bt_hdr_data(p_dest) + p_dest->len, h.p, h.len);
      p_dest->len = UINT16(p_dest->len + h.len);
    }
  }
  if (fresh) obx_adjust_packet_len(p_dest);
  p_dest->event = p_src->event;
  UINT32 left = dest_room - p_dest->offset - p_dest->len;
  // Records the free space for later header calls. The field has 16 bits, so larger values are
  // capped: 70000 is stored as 65535.
  p_dest->layer_specific = UINT16(left > 0xFFFF ? 0xFFFF : left);
  return OBX_RESULT_OK;
}

// ---- server ----

BT_HDR* obx_unauthorize_rsp(tOBX_SERVER_REG* p_reg, tOBX_SERVER_SESS* p_scb, BT_HDR* p_pkt) {
  OBX_TRACE_DEBUG("obx_unauthorize_rsp: %d", p_reg->target.len);
  if (OBX_CheckHdr(p_pkt, OBX_HDR_AUTH_CHALLENGE) || OBX_CheckHdr(p_pkt, OBX_HDR_AUTH_RESPONSE)) {
    // Sized for the old packet in full, so the copy without its authentication headers fits. From
    // here the function owns p_pkt: the failure paths free it and return null, and callers must
    // not use the old pointer again.
    BT_HDR* p_new = OBX_HdrInit(p_scb->xport.handle, UINT16(BT_HDR_SIZE + p_pkt->offset + p_pkt->len));
    static const UINT8 ids[] = {OBX_HDR_AUTH_CHALLENGE, OBX_HDR_AUTH_RESPONSE, 0};
    if (p_new == nullptr || obx_copy_and_rm_auth_hdrs(p_pkt, p_new, ids) != OBX_RESULT_OK) {
      obx_free_pkt(p_new);
      GKI_freebuf(p_pkt);
      return nullptr;
    }
    GKI_freebuf(p_pkt);
    p_pkt = p_new;
  } else {
    // The answer is built on the request itself: its free space is what
    // its buffer leaves.
    UINT32 left = UINT32(GKI_get_buf_size(p_pkt)) - BT_HDR_SIZE - p_pkt->offset - p_pkt->len;
    p_pkt->layer_specific = UINT16(left > 0xFFFF ? 0xFFFF : left);
  }
  p_pkt->len = obx_pkt_wire_len(p_pkt);
  if (p_reg->target.len) {
    UINT8* t = OBX_CheckHdr(p_pkt, OBX_HDR_TARGET);
    // The request's Target becomes the answer's Who in place; length and value stay as they are.
    if (t) *t = OBX_HDR_WHO;
  }
  if (p_reg->auth_rec) {
    // Every answer gets a new nonce, kept in the session for OBX_Password to check the next digest
    // against. A digest made for an earlier nonce no longer matches.
    if (!obx_make_nonce(p_scb->auth_nonce)) {
      OBX_TRACE_ERROR("obx_unauthorize_rsp: no random nonce");
      GKI_freebuf(p_pkt);
      return nullptr;
    }
    p_scb->auth_nonce_set = TRUE;
    tOBX_TRIPLET trip[3];
    UINT8 n = 0;
    trip[n++] = tOBX_TRIPLET{0, OBX_NONCE_SIZE, p_scb->auth_nonce};
    UINT8 opt = p_reg->auth_rec->auth_option;
    if (opt) trip[n++] = tOBX_TRIPLET{1, 1, &p_reg->auth_rec->auth_option};
    UINT8 realm[OBX_MAX_REALM_LEN + 1];
    if (p_reg->auth_rec->realm_len) {
      realm[0] = p_reg->auth_rec->realm_charset;
      std::memcpy(realm + 1, p_reg->auth_rec->realm, p_reg->auth_rec->realm_len);
      trip[n++] = tOBX_TRIPLET{2, UINT8(p_reg->auth_rec->realm_len + 1), realm};
    }
    // The request's headers were counted as the packet; the challenge goes
    // behind them.
    if (!OBX_AddTriplet(p_pkt, OBX_HDR_AUTH_CHALLENGE, trip, n)) {
      GKI_freebuf(p_pkt);
      return nullptr;
    }
    OBX_TRACE_DEBUG("p_target: %x", p_reg->target.len);
  }
  UINT8* d = bt_hdr_data(p_pkt);
  d[0] = OBX_RSP_UNAUTHORIZED | OBX_FINAL;
  obx_adjust_packet_len(p_pkt);
  // The maximum packet length is ours, not the client's.
  kvl::ByteWriter(d, p_pkt->len).skip(5).u16be(p_scb->xport.rx_mtu);  // behind code, length, version, flags
  if (p_scb->sess_st == OBX_SESS_ACTIVE) {
    UINT8* s = OBX_CheckHdr(p_pkt, OBX_HDR_SESSION_SEQ_NUM);
    // s[0] is the identifier and s[1] the number, which wraps from 255 to 0.
    if (s) ++s[1];
  }
  p_pkt->event = OBX_CONNECT_RSP_EVT;
  return p_pkt;
}

tOBX_RESULT OBX_Password(tOBX_HANDLE shandle, const UINT8* p_password, UINT8 password_len, const UINT8* p_userid,
                         UINT8 userid_len) {
  tOBX_SERVER_SESS* p_scb = obx_sr_get_scb(shandle);
  tOBX_SERVER_REG* p_reg = p_scb ? obx_sr_reg_of(p_scb) : nullptr;
  if (p_scb == nullptr || p_reg == nullptr || p_scb->saved_conn_req == nullptr) return OBX_RESULT_NO_RESOURCES;
  // Tested before the held request is touched, so the application can call again with a shorter
  // password.
  if (password_len > OBX_MAX_AUTH_KEY_SIZE) {
    OBX_TRACE_ERROR("OBX_Password: a password longer than %d bytes is refused", OBX_MAX_AUTH_KEY_SIZE);
    return OBX_RESULT_BAD_PARAMS;
  }
  BT_HDR* p_req = p_scb->saved_conn_req;
  if (p_reg->auth_rec) {
    tOBX_TRIPLET t[3];
    UINT8 n = 3;
    bool good = false;
    // A missing response, an empty password or a session that has sent no nonce all count as a
    // wrong answer, and so add to the failure count below.
    if (OBX_ReadTriplet(p_req, OBX_HDR_AUTH_RESPONSE, t, &n) && n && p_password && password_len &&
        p_scb->auth_nonce_set) {
      UINT8 i;
      if (find_tag(t, n, 0, &i) && t[i].len >= OBX_DIGEST_SIZE) {
        UINT8 digest[OBX_DIGEST_SIZE];
        OBX_MD5(digest, p_scb->auth_nonce, p_password, password_len);
        good = std::memcmp(digest, t[i].p_array, OBX_DIGEST_SIZE) == 0;
        wipe(digest, sizeof digest);
      }
    }
    if (!good) {
      // The request passes on to the state machine or to obx_unauthorize_rsp, so the session must
      // drop its pointer first; otherwise a later call would use a buffer it no longer owns.
      p_scb->saved_conn_req = nullptr;
      ++p_scb->auth_failures;
      if (p_scb->auth_failures >= OBX_MAX_AUTH_FAILURES) {
        OBX_TRACE_WARNING("OBX_Password: %d wrong answers, closing the connection", p_scb->auth_failures);
        p_scb->auth_failures = 0;
        obx_ssm_event(p_scb, OBX_BAD_REQ_SEVT, p_req);
        return OBX_RESULT_OK;
      }
      BT_HDR* p_rsp = obx_unauthorize_rsp(p_reg, p_scb, p_req);
      if (p_rsp) obx_ssm_event(p_scb, OBX_CONNECT_CFM_SEVT, p_rsp);
      return OBX_RESULT_OK;
    }
  }
  UINT8 digest[OBX_DIGEST_SIZE];
  bool have_nonce = false, want_uid = false;
  // The client may have challenged the server as well. The result is ignored because the two flags
  // stay false when there is no challenge.
  answer_challenge(p_req, p_password, password_len, digest, &have_nonce, &want_uid);
  // Returns while the request is still held, so the application can call again with a user id.
  if (want_uid && (p_userid == nullptr || userid_len == 0)) {
    wipe(digest, sizeof digest);
    return OBX_RESULT_BAD_PARAMS;
  }
  p_scb->saved_conn_req = nullptr;
  BT_HDR* p_rsp = OBX_HdrInit(shandle, OBX_MIN_MTU);
  if (p_rsp && have_nonce) add_auth_response(p_rsp, digest, want_uid, p_userid, userid_len);
  wipe(digest, sizeof digest);
  UINT8* p_target;
  UINT16 tlen;
  // p_target refers to data of the request, which is why p_req is freed or delivered later than
  // this.
  if (p_rsp && p_reg->target.len == 0xFF && OBX_ReadTargetHdr(p_req, &p_target, &tlen, 0))
    OBX_AddWhoHdr(p_rsp, p_target, tlen);
  tOBX_RESULT r = p_rsp ? OBX_ConnectRsp(shandle, OBX_RSP_OK, p_rsp) : OBX_RESULT_NO_RESOURCES;
  if (r != OBX_RESULT_OK) {
    GKI_freebuf(p_req);
    return r;
  }
  // Sending the answer may have ended the session. Looking the handle up again shows whether p_scb
  // still belongs to it before its fields are written.
  if (obx_sr_get_scb(shandle) != p_scb) {
    GKI_freebuf(p_req);
    return OBX_RESULT_OK;
  }
  p_scb->param.conn.handle = p_scb->handle;
  p_scb->param.conn.mtu = p_scb->xport.tx_mtu;
  std::memcpy(p_scb->param.conn.peer_addr, p_scb->peer_addr, BD_ADDR_LEN);
  // The application sees the Connect request after the success answer has gone out, and the
  // request buffer goes along with the event.
  obx_sr_deliver(p_scb, OBX_CONNECT_REQ_EVT, p_req);
  return OBX_RESULT_OK;
}

// ---- client ----

tOBX_RESULT OBX_AuthResponse(tOBX_HANDLE handle, const UINT8* p_password, UINT8 password_len,
                             const UINT8* p_userid, UINT8 userid_len, BOOLEAN authenticate) {
  tOBX_CLIENT_BLOCK* p_cb = obx_cl_get_cb(handle);
  if (p_cb == nullptr || p_cb->p_saved_req == nullptr || p_cb->auth_rec == nullptr) return OBX_RESULT_NO_RESOURCES;
  if (password_len > OBX_MAX_AUTH_KEY_SIZE) {
    OBX_TRACE_ERROR("OBX_AuthResponse: a password longer than %d bytes is refused", OBX_MAX_AUTH_KEY_SIZE);
    return OBX_RESULT_BAD_PARAMS;
  }
  BT_HDR* p_saved = p_cb->p_saved_req;
  tOBX_RESULT result = OBX_RESULT_NO_RESOURCES;
  BT_HDR* p_pkt = OBX_HdrInit(handle, OBX_LRG_DATA_POOL_SIZE);
  // Frees the server's challenge on the way out. It stays when obx_cl_add_challenge has put the
  // expected digest in its place, which the changed phase shows, or when the handle no longer
  // leads to this client block.
  auto finish = [&](tOBX_RESULT r) {
    if (obx_cl_get_cb(handle) == p_cb && p_cb->auth_phase == OBX_AUTH_PHASE_NONE) {
      obx_free_pkt(p_cb->auth_rec);
      p_cb->auth_rec = nullptr;
    }
    return r;
  };
  if (p_pkt == nullptr) return finish(OBX_RESULT_NO_RESOURCES);
  OBX_TRACE_DEBUG("OBX_AuthResponse p_saved_req:%d, p_saved_req->len %d ", p_saved->event, p_saved->len);
  UINT8 v;
  // The repeated request takes the next sequence number; the cast makes 255 wrap to 0.
  if (OBX_Read1ByteHdr(p_saved, OBX_HDR_SESSION_SEQ_NUM, &v)) OBX_Add1ByteHdr(p_pkt, OBX_HDR_SESSION_SEQ_NUM, UINT8(v + 1));
  UINT8* p_target;
  UINT16 tlen;
  // Target is added ahead of the digest and the remaining headers, and is then in the skip list
  // below so that it does not appear twice.
  if (OBX_ReadTargetHdr(p_saved, &p_target, &tlen, 0)) OBX_AddTargetHdr(p_pkt, p_target, tlen);
  UINT8 digest[OBX_DIGEST_SIZE];
  bool have_nonce = false, want_uid = false;
  if (!answer_challenge(p_cb->auth_rec, p_password, password_len, digest, &have_nonce, &want_uid)) {
    GKI_freebuf(p_pkt);
    return finish(OBX_RESULT_NO_RESOURCES);
  }
  OBX_TRACE_DEBUG("num_trip:%d, option_userid:%d", have_nonce, want_uid);
  if (want_uid && (p_userid == nullptr || userid_len == 0)) {
    wipe(digest, sizeof digest);
    GKI_freebuf(p_pkt);
    return finish(OBX_RESULT_BAD_PARAMS);
  }
  if (!have_nonce) {
    GKI_freebuf(p_pkt);
    return finish(OBX_RESULT_OK);
  }
  add_auth_response(p_pkt, digest, want_uid, p_userid, userid_len);
  wipe(digest, sizeof digest);
  UINT8 opcode = bt_hdr_data(p_saved)[0];
  // This must follow answer_challenge, because it frees the server's challenge in auth_rec and
  // stores the expected digest there.
  if (authenticate && opcode == OBX_CONNECT) obx_cl_add_challenge(p_cb, p_pkt, p_password, password_len);
  static const UINT8 ids[] = {OBX_HDR_CONNECTION_ID, OBX_HDR_TARGET, OBX_HDR_AUTH_CHALLENGE, OBX_HDR_AUTH_RESPONSE,
                              OBX_HDR_SESSION_SEQ_NUM, 0};
  // The saved request's own headers go behind the new ones, without its
  // opcode and fixed fields.
  UINT16 added = p_pkt->len;
  p_pkt->event = 0;
  // p_pkt already holds the digest header, so its length is not 0 and the copy appends headers
  // without the fixed fields.
  tOBX_RESULT st = obx_copy_and_rm_auth_hdrs(p_saved, p_pkt, ids);
  OBX_TRACE_DEBUG("status:%d, save:%d, pkt:%d, off:%d", st, p_saved->len, p_pkt->len, p_pkt->offset);
  if (st != OBX_RESULT_OK) {
    GKI_freebuf(p_pkt);
    return finish(st);
  }
  (void)added;
  // The copy marked the packet with the saved request's event, so it is cleared again.
  p_pkt->event = 0;
  // The repeat keeps the original form: a saved 0x82 is sent as final, a saved 0x02 is not.
  bool final = (opcode & OBX_FINAL) != 0;
  OBX_TRACE_DEBUG("saved final:%d", final);
  tOBX_HANDLE h = handle;
  // With the final bit masked off, Connect is 0, Put 2, Get 3 and SetPath 5. The labels are masked
  // where their constants include the bit.
  switch (opcode & ~OBX_FINAL) {
    case OBX_CONNECT & 0x7F:
      // Passes the existing handle with no address, channel or callback, since this repeats a
      // Connect on a session that is already set up.
      result = OBX_ConnectReq(nullptr, 0, 0, nullptr, &h, p_pkt);
      break;
    case OBX_PUT:
      result = OBX_PutReq(handle, final, p_pkt);
      break;
    case OBX_GET:
      result = OBX_GetReq(handle, final, p_pkt);
      break;
    case OBX_SET_PATH & 0x7F:
      // The flags follow the opcode and the two length bytes, so they are at index 3; a shorter
      // packet counts as having no flags.
      result = OBX_SetPathReq(handle, p_saved->len > 3 ? bt_hdr_data(p_saved)[3] : 0, p_pkt);
      break;
    default:
      OBX_TRACE_WARNING("Authenticate on bad request: %d", opcode);
      GKI_freebuf(p_pkt);
      return finish(OBX_RESULT_NO_RESOURCES);
  }
  return finish(result);
}

BOOLEAN obx_cl_add_challenge(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt, const UINT8* p_password, UINT8 password_len) {
  UINT8 nonce[OBX_NONCE_SIZE];
  BT_HDR* p_exp = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE + OBX_DIGEST_SIZE));
  if (p_exp == nullptr || !obx_make_nonce(nonce)) {
    obx_free_pkt(p_exp);
    return FALSE;
  }
  tOBX_TRIPLET t{0, OBX_NONCE_SIZE, nonce};
  OBX_AddTriplet(p_pkt, OBX_HDR_AUTH_CHALLENGE, &t, 1);
  p_exp->offset = 0;
  p_exp->len = OBX_DIGEST_SIZE;
  p_exp->event = 0;
  p_exp->layer_specific = 0;
  // The digest that the server must return is worked out now, so the password need not be kept
  // until the answer arrives.
  OBX_MD5(bt_hdr_data(p_exp), nonce, p_password, p_password ? password_len : 0);
  // Any earlier content of auth_rec is released here, so pointers into it are invalid after this
  // call.
  obx_free_pkt(p_cb->auth_rec);
  p_cb->auth_rec = p_exp;
  p_cb->auth_phase = OBX_AUTH_PHASE_CHALLENGED;
  wipe(nonce, sizeof nonce);
  return TRUE;
}

BOOLEAN obx_cl_check_server_digest(tOBX_CLIENT_BLOCK* p_cb, BT_HDR* p_pkt) {
  // Without a stored digest of full length there is nothing to compare with, and the server counts
  // as not proven.
  if (p_cb->auth_rec == nullptr || p_cb->auth_rec->len < OBX_DIGEST_SIZE) return FALSE;
  tOBX_TRIPLET t[3];
  UINT8 n = 3;
  if (!OBX_ReadTriplet(p_pkt, OBX_HDR_AUTH_RESPONSE, t, &n) || n == 0) return FALSE;
  UINT8 i;
  if (!find_tag(t, n, 0, &i) || t[i].len < OBX_DIGEST_SIZE) return FALSE;
  return std::memcmp(t[i].p_array, bt_hdr_data(p_cb->auth_rec), OBX_DIGEST_SIZE) == 0;
}

#include "trace/trace_mask.h"

#include <algorithm>

namespace {

bool is_digit(UINT8 c) { return c >= '0' && c <= '9'; }

// AT commands and results are text; in them every run of three or more
// digits (with the '+', '*' and '#' of a dial string) may be a phone
// number and is replaced by '*'.
void mask_phone_numbers(UINT8* d, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (d[i] >= 0x7F || (d[i] < 0x20 && d[i] != '\r' && d[i] != '\n')) return;
  auto dial = [](UINT8 c) { return is_digit(c) || c == '+' || c == '*' || c == '#'; };
  for (size_t i = 0; i < n;) {
    size_t j = i, digits = 0;
    while (j < n && dial(d[j])) digits += is_digit(d[j++]);
    if (digits >= 3) std::fill(d + i, d + j, UINT8('*'));
    i = j > i ? j : i + 1;
  }
}

// A PPP frame carrying PAP (protocol 0xC023) holds the peer's name and
// password: everything after the protocol field up to the frame's closing
// flag is replaced by '*'.
void mask_pap(UINT8* d, size_t n) {
  for (size_t i = 0; i + 1 < n; ++i) {
    if (d[i] != 0xC0 || d[i + 1] != 0x23) continue;
    for (size_t j = i + 2; j < n && d[j] != 0x7E; ++j) d[j] = '*';
  }
}

// OBEX headers whose tag-length-value triplets carry secrets, and the
// tags that do: the challenge's nonce, the response's digest and nonce,
// the session parameters' nonce.
constexpr UINT8 kObexAuthChallenge = 0x4D;
constexpr UINT8 kObexAuthResponse = 0x4E;
constexpr UINT8 kObexSessionParams = 0x52;

bool secret_tag(UINT8 header, UINT8 tag) {
  switch (header) {
    case kObexAuthChallenge: return tag == 0x00;
    case kObexAuthResponse: return tag == 0x00 || tag == 0x02;
    default: return tag == 0x01;
  }
}

// Every place that reads as one of those headers, with triplets that fit
// its length (or run to the end of the bytes at hand), has its secret
// values replaced by '*'.
void mask_obex(UINT8* d, size_t n) {
  for (size_t i = 0; i + 3 <= n; ++i) {
    const UINT8 h = d[i];
    if (h != kObexAuthChallenge && h != kObexAuthResponse && h != kObexSessionParams) continue;
    const size_t hl = size_t(d[i + 1]) << 8 | d[i + 2];
    if (hl < 5) continue;
    const size_t end = i + hl;
    bool fits = true;
    for (size_t t = i + 3; t < end && fits; t += 2 + size_t(d[t + 1])) {
      if (t + 2 > n) break;
      fits = t + 2 + d[t + 1] <= end;
    }
    if (!fits) continue;
    for (size_t t = i + 3; t + 2 <= std::min(end, n); t += 2 + size_t(d[t + 1])) {
      if (!secret_tag(h, d[t])) continue;
      const size_t v = t + 2, vend = std::min(v + d[t + 1], n);
      if (v < vend) std::fill(d + v, d + vend, UINT8('*'));
    }
  }
}

// The information field of an RFCOMM frame at d, when d reads as one
// whose length indicator fits the bytes (the FCS octet may be cut off).
bool rfcomm_info(UINT8* d, size_t n, size_t& start, size_t& len) {
  if (n < 3 || !(d[0] & 1)) return false;
  const unsigned control = d[1] & ~0x10u, dlci = d[0] >> 2;
  if (control != 0xEF) return false;
  size_t pos = 2;
  len = d[pos] >> 1;
  if (!(d[pos++] & 1)) {
    if (pos >= n) return false;
    len += size_t(d[pos++]) << 7;
  }
  if ((d[1] & 0x10) && dlci != 0) ++pos;  // the credit octet
  if (pos > n || len > n - pos) return false;
  start = pos;
  return true;
}

}  // namespace

void trace_mask_channel_data(UINT8* d, size_t n) {
  mask_pap(d, n);
  mask_obex(d, n);
  mask_phone_numbers(d, n);
}

void trace_mask_acl_payload(UINT8* d, size_t n, unsigned boundary_flag) {
  mask_pap(d, n);
  mask_obex(d, n);
  if (boundary_flag == 1) {  // a continuing fragment: no header to read
    mask_phone_numbers(d, n);
    return;
  }
  if (n < 4) return;
  const unsigned cid = unsigned(d[2]) | unsigned(d[3]) << 8;
  size_t start = 0, len = 0;
  if (cid >= 0x40 && rfcomm_info(d + 4, n - 4, start, len)) trace_mask_channel_data(d + 4 + start, len);
}

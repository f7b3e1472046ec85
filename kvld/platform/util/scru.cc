#include "platform/util/scru.h"

#include <cstdio>
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"

namespace {
// A decimal digit gives 0 to 9, anything else its upper-case code - 55,
// so A to F in either case give 10 to 15.
UINT8 digit_value(char c) {
  if (c >= '0' && c <= '9') return UINT8(c - '0');
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return UINT8(UINT8(c) - 55);
}
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }

void read_pairs(const char* p, UINT8* out, int n) {
  for (int i = 0; i < n; ++i) {
    UINT8 hi = 0, lo = 0;
    if (p && *p) hi = digit_value(*p++);
    if (p && *p) lo = digit_value(*p++);
    out[i] = UINT8(hi * 16 + lo);
  }
}
}  // namespace

void scru_ascii_2_bdaddr(const char* p_ascii, BD_ADDR bd_addr) {
  read_pairs(p_ascii, bd_addr, BD_ADDR_LEN);
}

BOOLEAN scru_parse_bdaddr(const char* p_ascii, BD_ADDR bd_addr) {
  if (!p_ascii) return FALSE;
  for (int i = 0; i < 12; ++i)
    if (!is_hex(p_ascii[i])) return FALSE;
  if (p_ascii[12] != 0) return FALSE;
  read_pairs(p_ascii, bd_addr, BD_ADDR_LEN);
  return TRUE;
}

void scru_bdaddr_2_ascii(const BD_ADDR bd_addr, char* p_ascii) {
  scru_hex_2_ascii(bd_addr, BD_ADDR_LEN, p_ascii);
}

void scru_ascii_2_dev_class(const char* p_ascii, tCLASS_OF_DEVICE cod) {
  read_pairs(p_ascii, cod, DEV_CLASS_LEN);
}

void scru_ascii_2_uint(const char* p_ascii, UINT8 size, void* p_out) {
  UINT32 value = 0;
  for (const char* p = p_ascii; p && *p; ++p) value = (value << 4) | digit_value(*p);
  switch (size) {
    case 1: *static_cast<UINT8*>(p_out) = UINT8(value); break;
    case 2: {
      UINT16 v = UINT16(value);
      std::memcpy(p_out, &v, sizeof v);
      break;
    }
    case 4: std::memcpy(p_out, &value, sizeof value); break;
    default: break;
  }
}

UINT16 scru_ascii_2_hex(const char* p_ascii, int max, UINT8* p_out) {
  if (max <= 0 || !p_ascii || !*p_ascii) return 0;
  UINT16 n = 0;
  const char* p = p_ascii;
  while (*p && n < max) {
    UINT8 v = UINT8(digit_value(*p++) * 16);
    if (*p) v = UINT8(v + digit_value(*p++));
    p_out[n++] = v;
  }
  return n;
}

void scru_hex_2_ascii(const UINT8* p_data, UINT16 len, char* p_ascii) {
  static const char kHex[] = "0123456789ABCDEF";
  for (UINT16 i = 0; i < len; ++i) {
    p_ascii[2 * i] = kHex[p_data[i] >> 4];
    p_ascii[2 * i + 1] = kHex[p_data[i] & 0xF];
  }
  p_ascii[2 * len] = 0;
}

void scru_hex_2_string(const UINT8* p_data, UINT16 len, char* p_str) {
  char* out = p_str;
  for (UINT16 i = 0; i < len; ++i) {
    *out++ = '\\';
    *out++ = 'x';
    scru_hex_2_ascii(&p_data[i], 1, out);
    out += 2;
  }
  *out = 0;
}

UINT16 scru_translate_and_copy_string(const char* p_src, char* p_dst) {
  if (!p_src || !*p_src) {
    p_dst[0] = 0;
    return 1;
  }
  UINT16 n = 0;
  bool plain = false;  // a character was copied other than by a complete escape
  const char* p = p_src;
  while (*p) {
    if (*p == '\\' && is_dec(p[1])) {
      int v = p[1] - '0';
      p += 2;
      if (is_dec(*p)) v = v * 10 + (*p++ - '0');
      p_dst[n++] = char(v);
    } else if (*p == '\\' && (p[1] == 'x' || p[1] == 'X') && is_hex(p[2])) {
      int v = digit_value(p[2]);
      p += 3;
      if (is_hex(*p)) v = v * 16 + digit_value(*p++);
      p_dst[n++] = char(v);
    } else if (*p == '\\' && (p[1] == 'x' || p[1] == 'X')) {
      // "\x" without a hex digit: the backslash, the letter and the next
      // character go through as they are.
      p_dst[n++] = *p++;
      p_dst[n++] = *p++;
      if (*p) p_dst[n++] = *p++;
      plain = true;
    } else {
      p_dst[n++] = *p++;
      plain = true;
    }
  }
  if (plain) p_dst[n++] = 0;
  return n;
}

void scru_flip_bda(BD_ADDR dst, const BD_ADDR src) {
  for (int i = 0; i < BD_ADDR_LEN; ++i) dst[i] = src[BD_ADDR_LEN - 1 - i];
}

BOOLEAN scru_hci_flow_control_event(const BT_HDR* p_buf) {
  if (!p_buf || p_buf->event != 14) return FALSE;
  const UINT8* p = bt_hdr_data(p_buf);
  return (p[3] | (p[4] << 8)) == 0 ? TRUE : FALSE;
}

void scr_process_peer_msg(BT_HDR* p_buf) { GKI_freebuf(p_buf); }

void dumpbin(const UINT8* p_data, int len) { scru_dump_hex(p_data, nullptr, len); }

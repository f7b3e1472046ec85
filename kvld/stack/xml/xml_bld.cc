#include "stack/xml/xml_bld_api.h"

#include <cstring>

#include "platform/log/kvl_trace.h"

#define XML_TRACE_LAYER 0x10
#define XML_WARNING(...) LogMsg(TRACE_WORD(XML_TRACE_LAYER, 0, TRACE_TYPE_WARNING), __VA_ARGS__)

namespace {

void put(char** pp, const char* s) {
  size_t n = std::strlen(s);
  std::memcpy(*pp, s, n);
  *pp += n;
  **pp = 0;
}

// Length of the XML character that starts at s (UTF-8), or 0 when the
// bytes there are no character XML 1.0 can carry: a control other than
// TAB, LF and CR, a malformed or overlong sequence, a surrogate, U+FFFE,
// U+FFFF or a code point beyond U+10FFFF.
size_t xml_char_len(const unsigned char* s) {
  unsigned char b = s[0];
  if (b < 0x80) return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' ? 1 : 0;
  auto cont = [&](size_t i, unsigned char lo, unsigned char hi) { return s[i] >= lo && s[i] <= hi; };
  if (b >= 0xC2 && b <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
    if (!cont(1, lo, hi) || !cont(2, 0x80, 0xBF)) return 0;
    if (b == 0xEF && s[1] == 0xBF && s[2] >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Copies s escaped: the markup characters as entity references, CR as a
// character reference (a parser would turn a raw one into LF), and in an
// attribute value TAB and LF too (a parser would turn them into spaces).
// Each byte that starts no character XML can carry becomes U+FFFD, so the
// document stays well-formed; that is logged. At most 6 bytes per byte
// of s are written.
void put_escaped(char** pp, const char* s, bool attr) {
  char* w = *pp;
  int replaced = 0;
  const unsigned char* u = reinterpret_cast<const unsigned char*>(s);
  while (*u) {
    const char* e = nullptr;
    switch (*u) {
      case '&': e = "&amp;"; break;
      case '<': e = "&lt;"; break;
      case '>': e = "&gt;"; break;
      case '"': e = "&quot;"; break;
      case '\'': e = "&apos;"; break;
      case '\r': e = "&#13;"; break;
      case '\t': e = attr ? "&#9;" : nullptr; break;
      case '\n': e = attr ? "&#10;" : nullptr; break;
      default: break;
    }
    size_t n = e ? 1 : xml_char_len(u);
    if (!n) {
      e = "\xEF\xBF\xBD";
      n = 1;
      replaced++;
    }
    if (e) {
      size_t k = std::strlen(e);
      std::memcpy(w, e, k);
      w += k;
    } else {
      std::memcpy(w, u, n);
      w += n;
    }
    u += n;
  }
  *w = 0;
  *pp = w;
  if (replaced)
    XML_WARNING("XML builder: %d byte(s) XML cannot carry written as U+FFFD (%s)", replaced,
                attr ? "attribute value" : "character data");
}

void put_name(char** pp, const char* prefix, const char* name) {
  if (prefix) {
    put(pp, prefix);
    put(pp, ":");
  }
  put(pp, name);
}

}  // namespace

UINT16 XML_BufAddTag(char** pp_buf, const char* prefix, const char* name, BOOLEAN start, UINT8 leave_open) {
  if (!pp_buf || !*pp_buf || !name) return XML_BLD_REFUSED;
  put(pp_buf, start ? "<" : "</");
  put_name(pp_buf, prefix, name);
  if (!leave_open) put(pp_buf, start ? ">" : ">\n");
  return XML_BLD_OK;
}

UINT16 XML_BufAddAttribute(char** pp_buf, const char* prefix, const char* name, const char* value, UINT8 close) {
  if (!pp_buf || !*pp_buf) return XML_BLD_REFUSED;
  if (!name || !value) {
    if (close != 2) return XML_BLD_REFUSED;
    put(pp_buf, "/>\n");
    return XML_BLD_OK;
  }
  put(pp_buf, " ");
  put_name(pp_buf, prefix, name);
  put(pp_buf, "=\"");
  put_escaped(pp_buf, value, true);
  switch (close) {
    case 0: put(pp_buf, "\""); break;
    case 1: put(pp_buf, "\">\n"); break;
    case 2: put(pp_buf, "\"/>\n"); break;
    default: break;
  }
  return XML_BLD_OK;
}

UINT16 XML_BufAddCharData(char** pp_buf, const char* text) {
  if (!pp_buf || !*pp_buf || !text) return XML_BLD_REFUSED;
  put_escaped(pp_buf, text, false);
  return XML_BLD_OK;
}

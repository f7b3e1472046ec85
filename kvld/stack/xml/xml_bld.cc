#include "stack/xml/xml_bld_api.h"

#include <cstring>

namespace {

void put(char** pp, const char* s) {
  size_t n = std::strlen(s);
  std::memcpy(*pp, s, n);
  *pp += n;
  **pp = 0;
}

void put_escaped(char** pp, const char* s) {
  char* w = *pp;
  for (; *s; s++) {
    const char* e = nullptr;
    switch (*s) {
      case '&': e = "&amp;"; break;
      case '<': e = "&lt;"; break;
      case '>': e = "&gt;"; break;
      case '"': e = "&quot;"; break;
      case '\'': e = "&apos;"; break;
      default: *w++ = *s; continue;
    }
    size_t n = std::strlen(e);
    std::memcpy(w, e, n);
    w += n;
  }
  *w = 0;
  *pp = w;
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
  put_escaped(pp_buf, value);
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
  put_escaped(pp_buf, text);
  return XML_BLD_OK;
}

// Fuzz target: an XML object from a peer. The first byte gives the work
// area's size and how the object is cut into pieces; each piece lies in a
// buffer of its own exact size. The callback checks that every reported
// name, value and text lies inside a piece or the work area, and refuses
// some events (a bounded number) so that stops and resumes are exercised.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "stack/xml/xml_pars_api.h"

namespace {

struct Ctx {
  const char* lo;
  const char* hi;
  const char* wa;
  UINT16 wa_size;
  const char* refs;
  unsigned n = 0;
  unsigned refused = 0;
  uint8_t refuse;
};

void inside(const Ctx* c, const tXML_STR& s) {
  if (!s.len) return;
  auto in = [&](const char* a, const char* b) { return s.p >= a && s.p + s.len <= b; };
  if (!in(c->lo, c->hi) && !in(c->wa, c->wa + c->wa_size) && !in(c->refs, c->refs + XML_LAST_BFR_MAX)) abort();
  volatile char x = 0;
  for (UINT16 i = 0; i < s.len; i++) x = static_cast<char>(x ^ s.p[i]);
}

BOOLEAN cback(UINT8 ev, tXML_EVENT_DATA* d, void* u) {
  Ctx* c = static_cast<Ctx*>(u);
  switch (ev) {
    case XML_ELEMENT_START:
    case XML_END_TAG: inside(c, d->prefix), inside(c, d->name); break;
    case XML_ATTRIBUTE: inside(c, d->prefix), inside(c, d->name), inside(c, d->value); break;
    case XML_CHAR_DATA: inside(c, d->text); break;
    default: break;
  }
  if (ev >= XML_ELEMENT_START && ev <= XML_END_TAG && c->refuse && ++c->n % c->refuse == 0 && c->refused++ < 20)
    return FALSE;
  return ev != XML_PARSE_END || (c->n & 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const UINT16 wa = static_cast<UINT16>(8 + (data[0] & 0x3F) * 8);  // 8..512
  const size_t npieces = 1 + ((data[0] >> 6) & 3);
  Ctx ctx{};
  ctx.refuse = static_cast<uint8_t>(data[1] & 7);
  data += 2;
  size -= 2;
  std::unique_ptr<char[]> area(new char[wa]);
  tXML_MUL_STATE st;
  XML_InitPars(&st, cback, &ctx);
  st.last_bfr = {area.get(), wa};
  ctx.wa = area.get();
  ctx.wa_size = wa;
  ctx.refs = st.refs;
  size_t from = 0;
  for (size_t i = 0; i < npieces; i++) {
    size_t to = i + 1 == npieces ? size : size * (i + 1) / npieces;
    size_t n = to - from;
    std::unique_ptr<char[]> piece(new char[n ? n : 1]);
    if (n) std::memcpy(piece.get(), data + from, n);
    tXML_MUL_INPUT in{0, piece.get(), piece.get() + n};
    ctx.lo = piece.get();
    ctx.hi = piece.get() + n;
    int guard = 0;
    tXML_RESULT r;
    do {
      r = XML_MulParse(&st, &in);
      if (r == 2 || r > XML_NO_END) abort();
    } while (r == XML_NO_PROP && ++guard < 1000);
    if (guard >= 1000) abort();  // a stop that never moves on
    from = to;
  }
  return 0;
}

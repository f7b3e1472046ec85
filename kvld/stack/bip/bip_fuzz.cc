// Fuzz target of the imaging engine's peer input: the first byte picks
// the reader; the rest is an Application Parameters header's triplets
// (read with every tag list) or an XML object cut into pieces and parsed
// into each record type. Reads stay inside the input; nothing leaks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gki/gki.h"
#include "stack/bip/bip_int.h"

namespace {
bool g_init = [] {
  GKI_init();
  return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8000) return 0;
  (void)g_init;
  UINT8 sel = data[0], pieces = UINT8((data[1] & 3) + 1);
  std::vector<UINT8> body(data + 2, data + size);
  if (sel & 1) {
    static const UINT8 lists[][5] = {{1, 2, 3, 0}, {4, 5, 0}, {6, 7, 0}, {8, 0}, {9, 0}, {10, 0}, {200, 1, 0}};
    for (const auto& tags : lists) {
      UINT8* v[4] = {};
      UINT8 n = bip_int_read_app_bytes(body.data(), UINT16(body.size()), tags, v);
      for (UINT8 i = 0; i < 4 && tags[i]; ++i)
        if (v[i]) {
          if (v[i] < body.data() || v[i] + bip_aph_size[tags[i] - 1] - 2 > body.data() + body.size()) __builtin_trap();
          volatile UINT8 b = *v[i];
          (void)b;
        }
      (void)n;
    }
    return 0;
  }
  static const UINT8 objs[] = {BIP_XO_ATT_DESC, BIP_XO_CAPS, BIP_XO_IMG_DESC, BIP_XO_HDL_DESC, BIP_XO_PROPS, BIP_XO_LIST};
  UINT8 obj = objs[(sel >> 1) % 6];
  void* slot = nullptr;
  tBIP_XML_STATE* st = bip_xp_init(&slot);
  void* rec = GKI_getbuf(BIP_REC_BUF_SIZE);
  if (st && rec) {
    std::memset(rec, 0, BIP_REC_BUF_SIZE);
    st->obj = obj;
    size_t from = 0;
    for (UINT8 i = 0; i < pieces; ++i) {
      size_t to = i + 1 == pieces ? body.size() : body.size() * (i + 1) / pieces;
      // Each piece in a buffer of its own exact size.
      std::vector<UINT8> piece(body.begin() + from, body.begin() + to);
      if (!piece.empty()) bip_xp_parse(st, piece.data(), UINT16(piece.size()), rec, BIP_REC_BUF_SIZE, i + 1 == pieces);
      from = to;
    }
  }
  if (rec) GKI_freebuf(rec);
  bip_free(&slot);
  return 0;
}

// Fuzz target of the bMessage parser: a pushed message as a peer sends it,
// in a buffer of its own exact size, read through a memory stream. Every
// text the parsed message holds is read whole, the message is written
// back through the writer into a buffer with a guard byte after it, and
// every buffer must go back to its pool.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bta/ma/bta_ma_api.h"
#include "platform/gki/gki.h"

namespace {

volatile size_t g_sink;

void read_text(const char* p) {
  if (p) g_sink = g_sink + std::strlen(p);
}

void read_vcards(tBTA_MA_BMSG_VCARD* v) {
  for (; v; v = BTA_MaBmsgGetNextVcard(v)) {
    g_sink = g_sink + BTA_MaBmsgGetVcardVersion(v);
    for (tBTA_MA_VCARD_PROP prop = 0; prop < BTA_MA_VCARD_PROP_MAX; ++prop)
      for (tBTA_MA_BMSG_VCARD_PROP* p = BTA_MaBmsgGetVcardProp(v, prop); p; p = BTA_MaBmsgGetNextVcardProp(p)) {
        read_text(BTA_MaBmsgGetVcardPropValue(p));
        read_text(BTA_MaBmsgGetVcardPropParam(p));
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  [[maybe_unused]] static const bool gki_ready = (GKI_init(), true);
  if (size > 60000) return 0;
  UINT16 free_before[GKI_NUM_FIXED_BUF_POOLS];
  for (UINT8 q = 0; q < GKI_NUM_FIXED_BUF_POOLS; ++q) free_before[q] = GKI_poolfreecount(q);
  {
    std::unique_ptr<UINT8[]> in(new UINT8[size ? size : 1]);
    if (size) std::memcpy(in.get(), data, size);
    tBTA_MA_STREAM s;
    BTA_MaInitMemStream(&s, in.get(), UINT16(size));
    tBTA_MA_BMSG* b = BTA_MaBmsgCreate();
    if (b == nullptr) return 0;
    BTA_MaParseMapBmsgObj(b, &s);
    g_sink = g_sink + BTA_MaBmsgGetReadSts(b) + BTA_MaBmsgGetMsgType(b);
    read_text(BTA_MaBmsgGetFolder(b));
    read_vcards(BTA_MaBmsgGetOrigFromBmsg(b));
    for (tBTA_MA_BMSG_ENVELOPE* e = BTA_MaBmsgGetEnv(b); e; e = BTA_MaBmsgGetNextEnv(e)) {
      read_vcards(BTA_MaBmsgGetRecipFromEnv(e));
      if (tBTA_MA_BMSG_BODY* body = BTA_MaBmsgGetBodyFromEnv(e)) {
        g_sink = g_sink + BTA_MaBmsgGetBodyEncoding(body) + BTA_MaBmsgGetBodyPartid(body) +
                 BTA_MaBmsgGetBodyCharset(body) + BTA_MaBmsgGetBodyLanguage(body);
        for (tBTA_MA_BMSG_CONTENT* c = BTA_MaBmsgGetContentFromBody(body); c; c = BTA_MaBmsgGetNextContent(c))
          for (char* t = BTA_MaBmsgGetMsgContent(c); t; t = BTA_MaBmsgGetNextMsgContent(c)) read_text(t);
      }
    }
    // Written back into a buffer as large as the input allows, with a
    // guard byte after it that the writer must not touch.
    const UINT16 room = UINT16(size < 4000 ? size + 200 : 4200);
    std::unique_ptr<UINT8[]> out(new UINT8[room + 1]);
    out[room] = 0xEE;
    tBTA_MA_STREAM w;
    BTA_MaInitMemStream(&w, out.get(), room);
    BTA_MaBuildMapBmsgObj(b, &w);
    if (out[room] != 0xEE || bta_ma_stream_used_size(&w) > room) abort();
    BTA_MaBmsgFree(b);
  }
  for (UINT8 q = 0; q < GKI_NUM_FIXED_BUF_POOLS; ++q)
    if (GKI_poolfreecount(q) != free_before[q]) abort();
  return 0;
}

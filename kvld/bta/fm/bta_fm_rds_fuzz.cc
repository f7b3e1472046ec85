// Fuzz target: the RDS group decoder fed a block stream cut into pieces
// as the call-outs cut it (the first byte picks the RDS or RBDS table and
// the piece length). Each piece lies in a buffer of its own exact size;
// the callback reads every text, list and tag it is handed, so a pointer
// past its object shows up under the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bta/fm/bta_fm_rds.h"

namespace {

volatile unsigned g_sink;

void cback(UINT8 event, const tBTA_RDS_EVT_DATA* p, UINT8) {
  if (p == nullptr) abort();
  unsigned s = event;
  if (p->p_text)
    for (size_t i = 0; i < 8; ++i) s += UINT8(p->p_text[i]);
  if (event == BTA_RDS_RT_EVT) s += UINT8(std::strlen(p->p_text) <= 64 ? 0 : (abort(), 0));
  if (p->p_name) s += UINT8(p->p_name[7]);
  if (p->p_af) {
    for (int i = 0; i < BTA_FM_AF_MAX; ++i) s += p->p_af->af_freq[i] + p->p_af->af_type[i];
  }
  if (p->p_rtp) {
    if (p->p_rtp->tag_cnt > 6) abort();
    for (auto& t : p->p_rtp->tag) s += t.content;
  }
  if (p->p_stats) s += p->p_stats[3];
  g_sink = s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  UINT8 rbds = data[0] & 1;
  size_t piece = 1 + (data[0] >> 1) % 48;
  BTA_FmRDSInitDecoder();
  BTA_FmRDSRegister(rbds, 0xFFFFFFFFu, cback, 1);
  BTA_FmRDSResetDecoder(1);
  for (size_t at = 1; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n]);
    std::memcpy(buf.get(), data + at, n);
    BTA_FmRDSDecode(1, buf.get(), UINT16(n));
  }
  return 0;
}

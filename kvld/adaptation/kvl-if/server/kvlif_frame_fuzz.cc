// Fuzz target: a control stream cut into pieces of every size goes through
// the frame reader. Each piece taken is at most what the reader asked for,
// a header comes before its frame, every frame lies inside the reader's
// buffer with its length field cut to the body limit, and the frames read
// in pieces are the frames read from the whole stream at once.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "adaptation/kvl-if/server/kvl_if_msg.h"

namespace {

struct Seen {
  uint16_t id, len, sub;
  std::vector<uint8_t> payload;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> run(const uint8_t* data, size_t size, const uint8_t* cuts, size_t ncuts) {
  KvlIfFrameReader r;
  std::vector<Seen> out;
  size_t at = 0, k = 0;
  bool header_seen = false;
  while (at < size) {
    size_t want = r.want();
    size_t piece = ncuts ? 1 + cuts[k++ % ncuts] % 64 : size - at;
    if (piece > size - at) piece = size - at;
    size_t used = 0;
    KvlIfFrameReader::Result res = r.feed(std::span<const uint8_t>(data + at, piece), &used);
    if (used > piece || (want && used > want)) abort();
    if (used == 0 && want != 0) abort();
    at += used;
    if (res == KvlIfFrameReader::kHeader) {
      header_seen = true;
      if (r.hdr().len > KVLIF_BODY_MAX || r.declared_len() - r.hdr().len != r.excess()) abort();
    }
    if (res == KvlIfFrameReader::kFrame) {
      if (r.hdr().len != 0 && !header_seen) abort();
      header_seen = false;
      auto f = r.frame();
      if (f.size() != size_t(KVLIF_HDR_ID_LEN) + r.hdr().len || f.size() > KVLIF_FRAME_MAX) abort();
      if ((f[2] | (f[3] << 8)) != r.hdr().len) abort();
      auto p = r.payload();
      if (r.hdr().len >= 2 && p.size() != size_t(r.hdr().len) - 2) abort();
      out.push_back({r.hdr().id, r.hdr().len, r.hdr().sub, std::vector<uint8_t>(p.begin(), p.end())});
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first bytes choose the cuts, the rest is the stream.
  size_t ncuts = data[0] % 16;
  if (size < 1 + ncuts) return 0;
  const uint8_t* cuts = data + 1;
  const uint8_t* stream = data + 1 + ncuts;
  size_t n = size - 1 - ncuts;
  if (run(stream, n, cuts, ncuts) != run(stream, n, nullptr, 0)) abort();
  return 0;
}

// What the fuzz targets share: packets cut from the fuzzer's input into
// buffers of the size L2CAP would give them, and the check that every
// buffer an input took went back to its pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gki/gki.h"

namespace kvl_fuzz {

// A buffer holding n bytes behind 8 bytes of headroom; none when the pool is empty.
inline BT_HDR* packet_buf(const uint8_t* bytes, size_t n, UINT16 event = 0) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(n + BT_HDR_SIZE + 8)));
  if (p == nullptr) return nullptr;
  p->event = event;
  p->offset = 8;
  p->len = UINT16(n);
  p->layer_specific = 0;
  if (n) std::memcpy(bt_hdr_data(p), bytes, n);
  return p;
}

// Cuts the input from pos on into at most 32 packets, each a 2-byte
// little-endian word (its bits in len_mask, modulo max_len, give the
// length, cut to what is left) and its bytes, and calls feed(packet, word)
// with each; feed owns the packet.
template <class Feed>
void for_each_packet(const uint8_t* data, size_t size, size_t pos, size_t max_len, Feed&& feed,
                     uint16_t len_mask = 0xFFFF) {
  for (int k = 0; pos + 2 <= size && k < 32; ++k) {
    const uint16_t word = uint16_t(data[pos] | (data[pos + 1] << 8));
    size_t n = size_t(word & len_mask) % max_len;
    pos += 2;
    if (n > size - pos) n = size - pos;
    BT_HDR* p = packet_buf(data + pos, n);
    if (p == nullptr) return;
    pos += n;
    feed(p, word);
  }
}

// Aborts, naming the pool, when a buffer was not given back.
inline void check_pools_returned() {
  for (UINT8 pool = 0; pool < GKI_NUM_TOTAL_BUF_POOLS; ++pool)
    if (GKI_poolcount(pool) != GKI_poolfreecount(pool)) {
      std::fprintf(stdout, "pool %u: %u of %u buffers not returned\n", pool,
                   unsigned(GKI_poolcount(pool) - GKI_poolfreecount(pool)), unsigned(GKI_poolcount(pool)));
      std::fflush(stdout);
      std::abort();
    }
}

}  // namespace kvl_fuzz

// Reading back btsnoop capture files in tests, and writing small ones.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gki/bt_types.h"
#include "platform/util/byte_stream.h"

namespace kvl::test {

struct SnoopRecord {
  UINT32 orig_len;
  UINT32 incl_len;
  UINT32 flags;
  UINT32 drops;
  UINT64 timestamp;
  std::vector<UINT8> data;  // H4 type byte, then the HCI packet
};

struct SnoopFile {
  std::vector<UINT8> header;
  std::vector<SnoopRecord> records;
  bool well_formed = false;  // every record whole, nothing left over
};

inline std::vector<UINT8> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline SnoopFile parse_snoop(const std::vector<UINT8>& bytes) {
  SnoopFile f;
  kvl::ByteReader r(bytes.data(), bytes.size());
  if (!r.has(16)) return f;
  f.header.resize(16);
  r.bytes(f.header.data(), 16);
  while (r.remaining() > 0) {
    if (!r.has(24)) return f;
    SnoopRecord rec;
    rec.orig_len = r.u32be();
    rec.incl_len = r.u32be();
    rec.flags = r.u32be();
    rec.drops = r.u32be();
    rec.timestamp = r.u64be();
    if (!r.has(rec.incl_len)) return f;
    rec.data.resize(rec.incl_len);
    r.bytes(rec.data.data(), rec.incl_len);
    f.records.push_back(std::move(rec));
  }
  f.well_formed = true;
  return f;
}

// How many packets of the capture the host sent that pick chooses (each
// given whole: the H4 type byte, then the HCI packet).
inline int count_host_sent(const std::string& path, const std::function<bool(const std::vector<UINT8>&)>& pick) {
  int n = 0;
  for (const SnoopRecord& r : parse_snoop(read_file(path)).records) n += (r.flags & 1) == 0 && pick(r.data);
  return n;
}

// An ACL packet (H4 type byte first) that starts an L2CAP frame; *cid
// and *payload its channel and where its payload starts.
inline bool l2cap_start(const std::vector<UINT8>& h4, UINT16* cid, size_t* payload) {
  if (h4.size() < 9 || h4[0] != 0x02 || (h4[2] & 0x30) == 0x10) return false;
  *cid = UINT16(h4[7] | (h4[8] << 8));
  *payload = 9;
  return true;
}

// An ACL packet (H4 type byte first) that starts an I-frame SDU on a
// channel in enhanced retransmission mode, whole or its first segment;
// *cid its channel and *first the SDU's first byte.
inline bool ertm_sdu_start(const std::vector<UINT8>& h4, UINT16* cid, UINT8* first) {
  size_t at = 0;
  if (!l2cap_start(h4, cid, &at) || h4.size() < at + 3 || (h4[at] & 0x01) != 0) return false;
  const unsigned sar = h4[at + 1] >> 6;
  const size_t sdu = at + 2 + (sar == 1 ? 2 : 0);
  if ((sar != 0 && sar != 1) || h4.size() <= sdu) return false;
  *first = h4[sdu];
  return true;
}

// An L2CAP Connection Request for the PSM.
inline bool is_l2cap_connect_request(const std::vector<UINT8>& h4, UINT16 psm) {
  UINT16 cid = 0;
  size_t at = 0;
  return l2cap_start(h4, &cid, &at) && cid == 0x0001 && h4.size() >= at + 6 && h4[at] == 0x02 &&
         UINT16(h4[at + 4] | (h4[at + 5] << 8)) == psm;
}

// Writes a btsnoop file (version 1, datalink 1002: H4) holding the records.
inline void write_snoop(const std::string& path, const std::vector<SnoopRecord>& records) {
  size_t n = 16;
  for (const SnoopRecord& r : records) n += 24 + r.data.size();
  std::vector<UINT8> out(n);
  kvl::ByteWriter w(out.data(), out.size());
  w.bytes(reinterpret_cast<const UINT8*>("btsnoop"), 8).u32be(1).u32be(1002);
  for (const SnoopRecord& r : records)
    w.u32be(r.orig_len).u32be(r.incl_len).u32be(r.flags).u32be(r.drops).u64be(r.timestamp).bytes(r.data.data(),
                                                                                                 r.data.size());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(w.size()));
}

// A record of a packet sent (flags 0) or received (flags 1), whole, ms
// milliseconds after a fixed start.
inline SnoopRecord snoop_record(const std::vector<UINT8>& h4, bool sent, unsigned ms) {
  return {UINT32(h4.size()), UINT32(h4.size()), sent ? 0u : 1u, 0, 0x00dcddb30f2f8000ull + UINT64(ms) * 1000, h4};
}

}  // namespace kvl::test

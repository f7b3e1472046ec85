// What the tests of A2MP on the simulated air share: the local
// controller's information, frames as hex, the A2MP message of an ACL
// packet, and tshark's reading of a capture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace amp_test {

using l2c_test::Bytes;

// Read Local AMP Info parameters of an 802.11 controller.
inline std::vector<UINT8> local_info(UINT8 amp_status, UINT32 total_bw, UINT16 max_assoc) {
  std::vector<UINT8> p(31, 0);
  p[1] = amp_status;
  for (int i = 0; i < 4; ++i) p[2 + i] = UINT8(total_bw >> (8 * i));
  p[14] = 0xD4;
  p[15] = 0x05;
  p[18] = 1;  // 802.11
  p[21] = UINT8(max_assoc);
  p[22] = UINT8(max_assoc >> 8);
  return p;
}

inline std::string hexs(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (UINT8 v : b) {
    s += d[v >> 4];
    s += d[v & 15];
  }
  return s;
}

// The A2MP message inside an ACL packet holding one whole I-frame of the
// fixed channel; empty for anything else (acknowledgements, other CIDs).
inline Bytes a2mp_of(const Bytes& acl) {
  if (acl.size() < 12) return {};
  const UINT16 cid = UINT16(acl[6] | (acl[7] << 8));
  if (cid != L2CAP_A2MP_CID || (acl[8] & 1)) return {};
  return Bytes(acl.begin() + 10, acl.end() - 2);  // control field and FCS off
}

// Every A2MP frame of the capture decodes in tshark, none malformed; at
// least min_frames of them; the capture's bytes as tshark dumps them.
// tshark 4.0 reads the assoc of a Get AMP Assoc Response or Create
// Physical Link Request in an enhanced-retransmission frame on to the end
// of the frame, FCS included: its only false alarm here, filtered exactly
// (such a message whose length is the frame's, less header, control field
// and FCS).
inline std::string check_a2mp_capture(const std::vector<std::pair<bool, Bytes>>& cap, size_t min_frames) {
  kvl_test::TempDeviceRoot dir;
  const std::string f = dir.path() + "/a2mp.btsnoop";
  l2c_test::write_acl_btsnoop(f, cap);
  auto run = [&f](const std::string& filter, const std::string& more) {
    return kvl::test::run("tshark -r '" + f + "' -Y '" + filter + "' " + more + " 2>/dev/null");
  };
  std::string frames = run("btamp", "-T fields -e frame.number");
  EXPECT_GE(size_t(std::count(frames.begin(), frames.end(), '\n')), min_frames);
  const std::string filter = std::string("_ws.malformed && !") + kvl::test::kA2mpAssocFalseAlarm;
  EXPECT_EQ("", run(filter, "-T fields -e frame.number")) << run(filter, "-V");
  return run("btamp", "-x");
}

// No log line holds the first 8 bytes of the key, in either order.
inline void expect_key_not_logged(const kvl_test::LogCapture& log, const UINT8* k) {
  const std::string fwd = hexs(Bytes(k, k + 8));
  UINT8 r[8];
  for (int i = 0; i < 8; ++i) r[i] = k[7 - i];
  const std::string back = hexs(Bytes(r, r + 8));
  for (const auto& l : log.lines()) {
    std::string t = l.text;
    for (auto& ch : t) ch = char(std::tolower(ch));
    t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return ch == ' ' || ch == '-' || ch == ':'; }), t.end());
    EXPECT_EQ(std::string::npos, t.find(fwd)) << l.text;
    EXPECT_EQ(std::string::npos, t.find(back)) << l.text;
  }
}

}  // namespace amp_test

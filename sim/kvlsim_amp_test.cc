// The simulated AMP controllers, driven through their Wi-Fi driver
// sockets: bring-up commands, the local assoc in fragments, physical
// links that join only with the same key, logical links, and data paced
// by data blocks over the virtual 802.11 link.
#include <sys/stat.h>

#include <cstdio>

#include "testing/kvlsim_test_util.h"

namespace kvlsim {
namespace {

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Le16(unsigned v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// An extended flow spec with its identifier and service type.
Bytes FlowSpec(uint8_t id, uint8_t stype) {
  Bytes b = {id, stype};
  b.resize(16, 0xFF);
  return b;
}

class AmpTest : public SimTest {
 protected:
  void StartAmp(std::vector<std::string> settings = {}, std::vector<std::string> a_only = {}) {
    SimOptions o;
    o.work_dir = dir_;
    o.controllers.resize(2);
    for (int i = 0; i < 2; ++i) {
      std::string root = Path(i == 0 ? "a" : "b");
      mkdir(root.c_str(), 0755);
      o.controllers[size_t(i)].root = root;
      o.controllers[size_t(i)].settings = settings;
    }
    o.controllers[0].settings.push_back("address=02:0A:0A:00:00:01");
    for (auto& a : a_only) o.controllers[0].settings.push_back(a);
    o.controllers[1].settings.push_back("address=02:0B:0B:00:00:02");
    sim_ = std::make_unique<SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    ASSERT_TRUE(a_.Open(Path("a/dev/amp0")));
    ASSERT_TRUE(b_.Open(Path("b/dev/amp0")));
    for (AmpPort* p : {&a_, &b_}) {
      Bytes ret;
      ASSERT_TRUE(p->Complete(0x0C03, {}, &ret));
      ASSERT_TRUE(p->Complete(0x100A, {}, &ret));
    }
  }
  void TearDown() override {
    a_.Close();
    b_.Close();
    SimTest::TearDown();
  }

  Bytes Cc(AmpPort& p, uint16_t op, const Bytes& params = {}) {
    Bytes ret;
    EXPECT_TRUE(p.Complete(op, params, &ret)) << std::hex << op;
    return ret;
  }
  uint8_t Cs(AmpPort& p, uint16_t op, const Bytes& params) {
    uint8_t st = 0xEE;
    EXPECT_TRUE(p.Status(op, params, &st)) << std::hex << op;
    return st;
  }

  // The whole local assoc, read in as many fragments as the controller gives.
  Bytes ReadAssoc(AmpPort& p, uint8_t handle, int* fragments) {
    Bytes assoc;
    *fragments = 0;
    for (;;) {
      Bytes r = Cc(p, 0x140A, Cat(Cat({handle}, Le16(unsigned(assoc.size()))), Le16(672)));
      if (r.size() < 4 || r[0] != 0) return {};
      unsigned remaining = r[2] | (r[3] << 8);
      assoc.insert(assoc.end(), r.begin() + 4, r.end());
      ++*fragments;
      if (r.size() - 4 == remaining) return assoc;
    }
  }
  // Writes a remote assoc in fragments of at most 248 bytes.
  void WriteAssoc(AmpPort& p, uint8_t handle, const Bytes& assoc) {
    size_t at = 0;
    while (at < assoc.size()) {
      size_t n = std::min<size_t>(248, assoc.size() - at);
      Bytes params = Cat(Cat(Cat({handle}, Le16(unsigned(at))), Le16(unsigned(assoc.size() - at))),
                         Bytes(assoc.begin() + long(at), assoc.begin() + long(at + n)));
      EXPECT_EQ(Cc(p, 0x140B, params), (Bytes{0, handle}));
      at += n;
    }
  }
  // A creates physical link `handle` and B accepts it as handle_b (the
  // same when 0) with the given keys; the status each side's Physical
  // Link Complete gives.
  std::pair<uint8_t, uint8_t> Join(uint8_t handle, const Bytes& key_a, const Bytes& key_b, uint8_t handle_b = 0) {
    if (handle_b == 0) handle_b = handle;
    int frags = 0;
    Bytes assoc_a = ReadAssoc(a_, 0, &frags);
    Bytes assoc_b = ReadAssoc(b_, 0, &frags);
    EXPECT_EQ(0, Cs(a_, 0x0435, Cat({handle, uint8_t(key_a.size()), 3}, key_a)));
    WriteAssoc(a_, handle, assoc_b);
    Bytes ev;
    EXPECT_TRUE(a_.ReadEvent(0x41, &ev));  // Channel Selected
    EXPECT_EQ(ev, Bytes{handle});
    EXPECT_EQ(0, Cs(b_, 0x0436, Cat({handle_b, uint8_t(key_b.size()), 3}, key_b)));
    WriteAssoc(b_, handle_b, assoc_a);
    Bytes pa, pb;
    EXPECT_TRUE(a_.ReadEvent(0x40, &pa));
    EXPECT_TRUE(b_.ReadEvent(0x40, &pb));
    if (pa.size() != 2 || pb.size() != 2) return {0xEE, 0xEE};
    EXPECT_EQ(handle, pa[1]);
    EXPECT_EQ(handle_b, pb[1]);
    return {pa[0], pb[0]};
  }
  // A logical link on physical link `phys` on one side; its handle.
  uint16_t Logical(AmpPort& p, uint16_t op, uint8_t phys, uint8_t tx_id, uint8_t rx_id) {
    EXPECT_EQ(0, Cs(p, op, Cat(Cat({phys}, FlowSpec(tx_id, 1)), FlowSpec(rx_id, 1))));
    Bytes ev;
    EXPECT_TRUE(p.ReadEvent(0x45, &ev));
    if (ev.size() != 5) return 0;
    EXPECT_EQ(0, ev[0]);
    EXPECT_EQ(phys, ev[3]);
    EXPECT_EQ(tx_id, ev[4]);
    return uint16_t(ev[1] | (ev[2] << 8));
  }
  std::string Violations(size_t i) { return sim_->Command("violations", i); }
  // A physical link 1 with a logical link on each side: A's handle, B's.
  std::pair<uint16_t, uint16_t> Link() {
    EXPECT_EQ(std::make_pair(uint8_t(0), uint8_t(0)), Join(1, Bytes(32, 5), Bytes(32, 5)));
    return {Logical(a_, 0x0438, 1, 1, 1), Logical(b_, 0x0439, 1, 1, 1)};
  }

  AmpPort a_, b_;
};

#ifndef KVLSIM_AMP_TSHARK

TEST_F(AmpTest, BringUpCommandsAndAssocFragments) {
  StartAmp({"amp_assoc_len=300", "amp_assoc_frag=160", "amp_blocks=30", "amp_max_acl=2000"});
  struct Case {
    uint16_t op;
    Bytes params, want;
  } cases[] = {
      {0x0C63, {0xFF, 0x3F, 0, 0, 0, 0, 0, 0}, {0}},              // Set Event Mask Page 2
      {0x100A, {}, Cat(Cat({0}, Le16(2000)), Cat(Le16(400), Le16(30)))},  // Read Data Block Size
      {0x0C67, {1}, {0}},                                         // Write Flow Control Mode: blocks
      {0x0C66, {}, {0, 1}},
      {0x0C61, {}, Cat({0}, Le16(0x1FA0))},                       // Read Logical Link Accept Timeout
      {0x0C63, {1, 2}, {0x12}},                                   // a wrong length
      {0x0C6D, {}, {0x01}},                                       // not an AMP controller's command
      {0x043B, {9, 1}, {0x02, 9, 1}},                             // nothing to cancel
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, Cc(a_, c.op, c.params)) << std::hex << c.op;
  Bytes info = Cc(a_, 0x1409);
  ASSERT_EQ(31u, info.size());
  EXPECT_EQ(0, info[0]);
  EXPECT_EQ(1, info[1]);    // AMP status: available
  EXPECT_EQ(1, info[18]);   // controller type 802.11
  EXPECT_EQ(Le16(672), Bytes(info.begin() + 21, info.begin() + 23));  // max assoc length
  int frags = 0;
  Bytes assoc = ReadAssoc(a_, 0, &frags);
  EXPECT_EQ(300u, assoc.size());
  EXPECT_EQ(2, frags);
  // An assoc fragment over 248 bytes is refused; so is a write for a link that is not there.
  EXPECT_EQ(Cc(a_, 0x140B, Cat({7, 0, 0, 0x10, 0x01}, Bytes(249, 0))), (Bytes{0x12, 7}));
  EXPECT_EQ(Cc(a_, 0x140B, Cat({7, 0, 0, 4, 0}, Bytes(4, 0))), (Bytes{0x02, 7}));
  // Key lengths outside 1-32 (or a key shorter than its length) are refused and counted.
  EXPECT_EQ(0x12, Cs(a_, 0x0435, {1, 0, 3}));
  EXPECT_EQ(0x12, Cs(a_, 0x0435, Cat({1, 33, 3}, Bytes(33, 1))));
  EXPECT_EQ(0x12, Cs(a_, 0x0436, Cat({1, 32, 3}, Bytes(31, 1))));
  // A payload the driver does not know.
  EXPECT_EQ(22, a_.Ioctl(Bytes{'H', 'C', 'I', '_', 'x', 0, 1, 2, 3}));
  EXPECT_NE(std::string::npos, Violations(0).find("amp_frame_errors=1 amp_bad_key_length=3"));
  sim_->ClearViolations(0);
}

TEST_F(AmpTest, PhysicalLinkNeedsTheSameKey) {
  StartAmp();
  EXPECT_EQ(std::make_pair(uint8_t(0x05), uint8_t(0x05)), Join(3, Bytes(32, 0x11), Bytes(32, 0x22)));
  EXPECT_NE(std::string::npos, sim_->Command("amp-status", 0).find("phys= "));
  EXPECT_EQ(std::make_pair(uint8_t(0), uint8_t(0)), Join(4, Bytes(32, 0x33), Bytes(32, 0x33)));
  // Both sides hear of the Wi-Fi channel: 0x06, the OUI, 0x03, chanspec 0x2006.
  Bytes vse;
  ASSERT_TRUE(a_.ReadEvent(0xFF, &vse));
  EXPECT_EQ((Bytes{0x06, 0x02, 0x4B, 0x56, 0x03, 0x06, 0x20}), vse);
  ASSERT_TRUE(b_.ReadEvent(0xFF, &vse));
  ASSERT_TRUE(sim_->Ok("amp-channel 0x2C01"));
  ASSERT_TRUE(a_.ReadEvent(0xFF, &vse));
  EXPECT_EQ((Bytes{0x06, 0x02, 0x4B, 0x56, 0x03, 0x01, 0x2C}), vse);
  // The link ends on both sides, the peer hearing the reason given.
  EXPECT_EQ(0, Cs(a_, 0x0437, {4, 0x13}));
  Bytes ev;
  ASSERT_TRUE(a_.ReadEvent(0x42, &ev));
  EXPECT_EQ((Bytes{0, 4, 0x16}), ev);
  ASSERT_TRUE(b_.ReadEvent(0x42, &ev));
  EXPECT_EQ((Bytes{0, 4, 0x13}), ev);
  EXPECT_EQ(0x02, Cs(a_, 0x0437, {4, 0x13}));
}

// Each host numbers the link its own way (the loser of a creation race
// accepts the winner's link under a new handle): data and the link's end
// reach the peer under the peer's handle. A link given up while still
// being made ends with Physical Link Complete "unknown connection".
TEST_F(AmpTest, EachSideNumbersTheLinkItsOwnWay) {
  StartAmp();
  int frags = 0;
  Bytes assoc_a = ReadAssoc(a_, 0, &frags);
  EXPECT_EQ(0, Cs(b_, 0x0435, Cat({1, 32, 3}, Bytes(32, 5))));
  WriteAssoc(b_, 1, assoc_a);
  Bytes ev;
  ASSERT_TRUE(b_.ReadEvent(0x41, &ev));  // Channel Selected
  EXPECT_EQ(0, Cs(b_, 0x0437, {1, 0x13}));
  ASSERT_TRUE(b_.ReadEvent(0x42, &ev));
  EXPECT_EQ((Bytes{0, 1, 0x16}), ev);
  ASSERT_TRUE(b_.ReadEvent(0x40, &ev));
  EXPECT_EQ((Bytes{0x02, 1}), ev);

  ASSERT_EQ(std::make_pair(uint8_t(0), uint8_t(0)), Join(1, Bytes(32, 5), Bytes(32, 5), 2));
  uint16_t la = Logical(a_, 0x0438, 1, 1, 1);
  uint16_t lb = Logical(b_, 0x0439, 2, 1, 1);
  ASSERT_TRUE(a_.SendAcl(uint16_t(la | 0x3000), Bytes(20, 0x5A)));
  Bytes acl;
  ASSERT_TRUE(b_.ReadAcl(&acl));
  EXPECT_EQ(Cat(Cat(Le16(lb | 0x3000u), Le16(20)), Bytes(20, 0x5A)), acl);
  ASSERT_TRUE(b_.SendAcl(uint16_t(lb | 0x3000), Bytes(8, 0xA5)));
  ASSERT_TRUE(a_.ReadAcl(&acl));
  EXPECT_EQ(Cat(Cat(Le16(la | 0x3000u), Le16(8)), Bytes(8, 0xA5)), acl);
  // B ends its link 2: A hears of its link 1.
  EXPECT_EQ(0, Cs(b_, 0x0437, {2, 0x13}));
  ASSERT_TRUE(a_.ReadEvent(0x46, &ev));
  EXPECT_EQ(Cat(Cat({0}, Le16(la)), {0x13}), ev);
  ASSERT_TRUE(a_.ReadEvent(0x42, &ev));
  EXPECT_EQ((Bytes{0, 1, 0x13}), ev);
  EXPECT_EQ("", Violations(0).find("amp_bad_handle=0") == std::string::npos ? Violations(0) : "");
  // Data on the ended links: A's host may have handed it over before it
  // read the end its controller made by itself (late, no fault); B's host
  // asked for the end itself (a fault).
  ASSERT_TRUE(a_.SendAcl(uint16_t(la | 0x3000), Bytes(4)));
  ASSERT_TRUE(b_.SendAcl(uint16_t(lb | 0x3000), Bytes(4)));
  Cc(a_, 0x100A);
  Cc(b_, 0x100A);
  EXPECT_NE(std::string::npos, Violations(0).find("amp_bad_handle=0")) << Violations(0);
  EXPECT_NE(std::string::npos, sim_->Command("amp-status", 0).find(" late_data=1 "));
  EXPECT_NE(std::string::npos, Violations(1).find("amp_bad_handle=1")) << Violations(1);
  EXPECT_NE(std::string::npos, sim_->Command("amp-status", 1).find(" late_data=0 "));
  sim_->ClearViolations(1);
}

TEST_F(AmpTest, PhysicalLinkNeverAcceptedTimesOut) {
  StartAmp({"amp_accept_timeout_ms=100"});
  int frags = 0;
  Bytes assoc_b = ReadAssoc(b_, 0, &frags);
  EXPECT_EQ(0, Cs(a_, 0x0435, Cat({6, 16, 3}, Bytes(16, 7))));
  WriteAssoc(a_, 6, assoc_b);
  Bytes ev;
  ASSERT_TRUE(a_.ReadEvent(0x40, &ev));
  EXPECT_EQ((Bytes{0x10, 6}), ev);
}

TEST_F(AmpTest, DataGoesOverTheLogicalLinksByBlocks) {
  StartAmp({"amp_blocks=5", "amp_block_len=400", "amp_air_ms=100"});
  ASSERT_EQ(std::make_pair(uint8_t(0), uint8_t(0)), Join(2, Bytes(32, 9), Bytes(32, 9)));
  uint16_t la = Logical(a_, 0x0438, 2, 1, 1);
  uint16_t lb = Logical(b_, 0x0439, 2, 1, 1);
  ASSERT_NE(0, la);
  ASSERT_NE(0, lb);

  // 1000 bytes take 3 blocks of 400; the controller gives them back after
  // the air carried the packet, which arrives on B's logical link.
  Bytes data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  ASSERT_TRUE(a_.SendAcl(uint16_t(la | 0x3000), data));
  Bytes ev;
  ASSERT_TRUE(a_.ReadEvent(0x48, &ev));
  EXPECT_EQ(Cat(Cat(Le16(5), {1}), Cat(Cat(Le16(la), Le16(1)), Le16(3))), ev);
  Bytes acl;
  ASSERT_TRUE(b_.ReadAcl(&acl));
  EXPECT_EQ(Cat(Cat(Le16(lb | 0x3000u), Le16(1000)), data), acl);
  // And back.
  ASSERT_TRUE(b_.SendAcl(uint16_t(lb | 0x3000), Bytes(10, 0xAB)));
  ASSERT_TRUE(a_.ReadAcl(&acl));
  EXPECT_EQ(Cat(Cat(Le16(la | 0x3000u), Le16(10)), Bytes(10, 0xAB)), acl);

  // More blocks than are free, a packet over the maximum, an unknown handle.
  ASSERT_TRUE(a_.SendAcl(uint16_t(la | 0x3000), Bytes(1400)));
  ASSERT_TRUE(a_.SendAcl(uint16_t(la | 0x3000), Bytes(1400)));
  ASSERT_TRUE(a_.SendAcl(uint16_t(la | 0x3000), Bytes(1493)));
  ASSERT_TRUE(a_.SendAcl(0x3F00, Bytes(4)));
  // Total 0: data before the size is read again is a host fault.
  ASSERT_TRUE(sim_->Ok("amp-total0", 0));
  ASSERT_TRUE(a_.ReadEvent(0x48, &ev, 20000));
  while (ev != Cat(Le16(0), {0})) ASSERT_TRUE(a_.ReadEvent(0x48, &ev));
  ASSERT_TRUE(a_.SendAcl(uint16_t(la | 0x3000), Bytes(4)));
  Cc(a_, 0x100A);
  std::string v = Violations(0);
  EXPECT_NE(std::string::npos, v.find("amp_block_overrun=1 amp_acl_too_long=1 amp_bad_handle=1 amp_data_before_size=1"))
      << v;
  sim_->ClearViolations(0);

  // Flow spec modify, cancel of a pending logical link, disconnections.
  EXPECT_EQ(0, Cs(a_, 0x043C, Cat(Cat(Le16(la), FlowSpec(1, 1)), FlowSpec(1, 1))));
  ASSERT_TRUE(a_.ReadEvent(0x47, &ev));
  EXPECT_EQ(Cat({0}, Le16(la)), ev);
  EXPECT_EQ(0, Cs(a_, 0x0438, Cat(Cat({2}, FlowSpec(5, 1)), FlowSpec(5, 1))));
  Bytes cancel = Cc(a_, 0x043B, {2, 5});
  if (cancel == Bytes{0, 2, 5}) {
    ASSERT_TRUE(a_.ReadEvent(0x45, &ev));
    EXPECT_EQ(0x02, ev[0]);
  } else {
    EXPECT_EQ((Bytes{0x02, 2, 5}), cancel);  // it completed first
  }
  EXPECT_EQ(0, Cs(a_, 0x043A, Le16(la)));
  ASSERT_TRUE(a_.ReadEvent(0x46, &ev));
  EXPECT_EQ(Cat(Cat({0}, Le16(la)), {0x16}), ev);
  EXPECT_EQ(0x02, Cs(a_, 0x043A, Le16(la)));
  // The physical link takes B's logical link with it.
  EXPECT_EQ(0, Cs(a_, 0x0437, {2, 0x13}));
  ASSERT_TRUE(b_.ReadEvent(0x46, &ev));
  EXPECT_EQ(Cat(Cat({0}, Le16(lb)), {0x13}), ev);
  ASSERT_TRUE(b_.ReadEvent(0x42, &ev));
}

#else  // KVLSIM_AMP_TSHARK

// Every packet of the AMP controller's capture decodes in tshark.
TEST_F(AmpTest, CaptureDecodesInTshark) {
  std::string file = Path("amp.btsnoop");
  StartAmp({}, {"amp_btsnoop=" + file});
  for (const Bytes& p : {Bytes{0xFF, 0x3F, 0, 0, 0, 0, 0, 0}}) Cc(a_, 0x0C63, p);
  Cc(a_, 0x0C67, {1});
  Cc(a_, 0x0C61);
  Cc(a_, 0x1409);
  auto [la, lb] = Link();
  // An L2CAP basic frame on the logical link, both ways.
  Bytes l2 = Cat(Cat(Le16(996), Le16(0x0040)), Bytes(996, 0x5A));
  ASSERT_TRUE(a_.SendAcl(uint16_t(la | 0x3000), l2));
  Bytes acl, ev;
  ASSERT_TRUE(b_.ReadAcl(&acl));
  ASSERT_TRUE(b_.SendAcl(uint16_t(lb | 0x3000), Cat(Cat(Le16(4), Le16(0x0041)), {1, 2, 3, 4})));
  ASSERT_TRUE(a_.ReadAcl(&acl));
  ASSERT_TRUE(a_.ReadEvent(0x48, &ev));
  ASSERT_TRUE(sim_->Ok("amp-total0", 0));
  Cc(a_, 0x100A);
  EXPECT_EQ(0, Cs(a_, 0x043C, Cat(Cat(Le16(la), FlowSpec(1, 1)), FlowSpec(1, 1))));
  Cc(a_, 0x043B, {1, 7});
  EXPECT_EQ(0, Cs(a_, 0x043A, Le16(la)));
  EXPECT_EQ(0, Cs(a_, 0x0437, {1, 0x13}));
  ASSERT_TRUE(a_.ReadEvent(0x42, &ev));
  ASSERT_TRUE(sim_->Stop());
  sim_.reset();

  std::string frames = Shell("tshark -r " + file + " -T fields -e frame.number 2>/dev/null");
  int count = 0;
  for (char c : frames) count += c == '\n';
  EXPECT_GT(count, 40) << frames;
  EXPECT_EQ("", Shell("tshark -r " + file + " -Y _ws.malformed 2>/dev/null"));
  // (L2CAP's complaints about channels it saw no signalling for are left out.)
  EXPECT_EQ("", Shell("tshark -r " + file + " -Y '_ws.expert.severity==error && !btl2cap' 2>/dev/null"));
  // The AMP events are each there, named by the dissector.
  std::string codes = Shell("tshark -r " + file + " -Y bthci_evt -T fields -e bthci_evt.code 2>/dev/null");
  for (const char* c : {"0x40", "0x41", "0x42", "0x45", "0x46", "0x47", "0x48", "0xff"})
    EXPECT_NE(std::string::npos, codes.find(std::string(c) + "\n")) << c << " in " << codes;
  std::string l2cap = Shell("tshark -r " + file + " -Y btl2cap -T fields -e btl2cap.cid 2>/dev/null");
  EXPECT_EQ("0x0040\n0x0041\n", l2cap);
}

#endif  // KVLSIM_AMP_TSHARK

}  // namespace
}  // namespace kvlsim

// Two simulated controllers in one air, each driven with raw HCI by its own
// host end: inquiry, paging, ACL data, pairing, encryption, SCO, roles.
#include <poll.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "testing/kvlsim_test_util.h"

namespace kvlsim {
namespace {

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes kAddrA = {0x01, 0x00, 0x00, 0x0A, 0x0A, 0x02};  // wire order
const Bytes kAddrB = {0x02, 0x00, 0x00, 0x0B, 0x0B, 0x02};

class AirTest : public SimTest {
 protected:
  void StartAir(std::vector<std::string> a_settings = {},
                std::vector<std::string> b_settings = {}) {
    SimOptions o;
    o.work_dir = dir_;
    o.controllers.resize(2);
    for (int i = 0; i < 2; ++i) {
      std::string root = Path(i == 0 ? "a" : "b");
      mkdir(root.c_str(), 0755);
      o.controllers[size_t(i)].root = root;
    }
    a_settings.insert(a_settings.begin(), {"address=02:0A:0A:00:00:01", "name=Alpha"});
    b_settings.insert(b_settings.begin(), {"address=02:0B:0B:00:00:02", "name=Bravo"});
    o.controllers[0].settings = a_settings;
    o.controllers[1].settings = b_settings;
    sim_ = std::make_unique<SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    ASSERT_TRUE(sim_->SetPower(true, 0));
    ASSERT_TRUE(sim_->SetPower(true, 1));
    ASSERT_TRUE(a_.Open(sim_->pty(0)));
    ASSERT_TRUE(b_.Open(sim_->pty(1)));
    EXPECT_EQ(CcOn(b_, 0x0C1A, {3}), Bytes{0});  // B scans for inquiry and pages
    // As hosts do, both allow role switch, hold, sniff and park on new links.
    EXPECT_EQ(CcOn(a_, 0x080F, {0x0F, 0}), Bytes{0});
    EXPECT_EQ(CcOn(b_, 0x080F, {0x0F, 0}), Bytes{0});
  }
  void TearDown() override {
    a_ = HostPort();
    b_ = HostPort();
    SimTest::TearDown();
  }

  Bytes CcOn(HostPort& p, uint16_t op, const Bytes& params = {}) {
    Bytes ret;
    EXPECT_TRUE(p.Complete(op, params, &ret)) << std::hex << op;
    return ret;
  }
  uint8_t CsOn(HostPort& p, uint16_t op, const Bytes& params) {
    uint8_t st = 0xEE;
    EXPECT_TRUE(p.Status(op, params, &st)) << std::hex << op;
    return st;
  }
  Bytes Ev(HostPort& p, uint8_t code) {
    Bytes ev;
    EXPECT_TRUE(p.ReadEvent(code, &ev)) << "event 0x" << std::hex << int(code);
    return ev;
  }
  static uint16_t H(const Bytes& ev, size_t at) { return uint16_t(ev[at] | ev[at + 1] << 8); }

  // A pages B and B accepts; returns the two ACL handles.
  std::pair<uint16_t, uint16_t> Connect(uint8_t accept_role = 1) {
    EXPECT_EQ(CsOn(a_, 0x0405, Cat(kAddrB, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
    Bytes req = Ev(b_, 0x04);
    EXPECT_EQ(req, Cat(kAddrA, {0, 0, 0, 1}));
    EXPECT_EQ(CsOn(b_, 0x0409, Cat(kAddrA, {accept_role})), 0);
    Bytes ca = Ev(a_, 0x03), cb = Ev(b_, 0x03);
    EXPECT_EQ(ca[0], 0);
    EXPECT_EQ(cb[0], 0);
    EXPECT_EQ(Bytes(ca.begin() + 3, ca.begin() + 9), kAddrB);
    EXPECT_EQ(Bytes(cb.begin() + 3, cb.begin() + 9), kAddrA);
    return {H(ca, 1), H(cb, 1)};
  }

  HostPort a_, b_;
};

TEST_F(AirTest, InquiryFindsThePeerInEachForm) {
  StartAir();
  Bytes eir(241, 0);
  eir[0] = 1;  // FEC required
  Bytes data = {6, 0x09, 'B', 'r', 'a', 'v', 'o', 3, 0x03, 0x0B, 0x11};
  std::copy(data.begin(), data.end(), eir.begin() + 1);
  EXPECT_EQ(CcOn(b_, 0x0C52, eir), Bytes{0});
  EXPECT_EQ(CcOn(b_, 0x0C24, {0x0C, 0x02, 0x5A}), Bytes{0});
  struct Row {
    uint8_t mode, event;
    size_t len;
  };
  for (const Row& r : {Row{0, 0x02, 15}, Row{1, 0x22, 15}, Row{2, 0x2F, 255}}) {
    SCOPED_TRACE(int(r.mode));
    EXPECT_EQ(CcOn(a_, 0x0C45, {r.mode}), Bytes{0});
    EXPECT_EQ(CsOn(a_, 0x0401, {0x33, 0x8B, 0x9E, 4, 0}), 0);
    Bytes res = Ev(a_, r.event);
    ASSERT_EQ(res.size(), r.len);
    EXPECT_EQ(res[0], 1);
    EXPECT_EQ(Bytes(res.begin() + 1, res.begin() + 7), kAddrB);
    size_t cls = r.mode == 0 ? 10 : 9;
    EXPECT_EQ(Bytes(res.begin() + long(cls), res.begin() + long(cls) + 3), (Bytes{0x0C, 0x02, 0x5A}));
    if (r.mode == 2) {
      EXPECT_EQ(Bytes(res.begin() + 15, res.end()), Bytes(eir.begin() + 1, eir.end()));
    }
    EXPECT_EQ(Ev(a_, 0x01), Bytes{0});
  }
  // Not inquiry-scanning: nothing found.
  EXPECT_EQ(CcOn(b_, 0x0C1A, {2}), Bytes{0});
  EXPECT_EQ(CsOn(a_, 0x0401, {0x33, 0x8B, 0x9E, 4, 0}), 0);
  std::vector<Bytes> others;
  Bytes done;
  ASSERT_TRUE(a_.ReadEvent(0x01, &done, 20000, &others));
  EXPECT_TRUE(others.empty());
  // The name, with the host's features first.
  EXPECT_EQ(CsOn(a_, 0x0419, Cat(kAddrB, {1, 0, 0, 0})), 0);
  EXPECT_EQ(Ev(a_, 0x3D), Cat(kAddrB, Bytes(8, 0)));
  Bytes name = Ev(a_, 0x07);
  ASSERT_EQ(name.size(), 255u);
  EXPECT_EQ(std::string(name.begin() + 7, name.begin() + 12), "Bravo");
  EXPECT_EQ(name[12], 0);
}

TEST_F(AirTest, PagingOutcomes) {
  StartAir();
  // Reject, with the reason on both sides.
  EXPECT_EQ(CsOn(a_, 0x0405, Cat(kAddrB, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  Ev(b_, 0x04);
  EXPECT_EQ(CsOn(b_, 0x040A, Cat(kAddrA, {0x0F})), 0);
  EXPECT_EQ(Ev(a_, 0x03)[0], 0x0F);
  EXPECT_EQ(Ev(b_, 0x03)[0], 0x0F);
  // Cancelled before the answer.
  EXPECT_EQ(CsOn(a_, 0x0405, Cat(kAddrB, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  Ev(b_, 0x04);
  EXPECT_EQ(CcOn(a_, 0x0408, kAddrB), Cat({0}, kAddrB));
  EXPECT_EQ(Ev(a_, 0x03)[0], 0x02);
  EXPECT_EQ(Ev(b_, 0x03)[0], 0x02);
  EXPECT_EQ(CsOn(b_, 0x0409, Cat(kAddrA, {1})), 0x02);  // nothing left to accept
  // The acceptor's host does not answer within its accept timeout.
  EXPECT_EQ(CcOn(b_, 0x0C16, {0x20, 0x00}), Bytes{0});
  EXPECT_EQ(CsOn(a_, 0x0405, Cat(kAddrB, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  Ev(b_, 0x04);
  EXPECT_EQ(Ev(a_, 0x03)[0], 0x10);
  EXPECT_EQ(Ev(b_, 0x03)[0], 0x10);
  // Accepted with a role switch: Role Change comes before the completion.
  EXPECT_EQ(CcOn(b_, 0x0C16, {0x00, 0x7D}), Bytes{0});
  auto [ha, hb] = Connect(0);
  EXPECT_EQ(CcOn(b_, 0x0809, {uint8_t(hb), 0}), (Bytes{0, uint8_t(hb), 0, 0}));
  EXPECT_EQ(CcOn(a_, 0x0809, {uint8_t(ha), 0}), (Bytes{0, uint8_t(ha), 0, 1}));
  // An auto-accept filter takes the next page without B's host.
  EXPECT_EQ(CsOn(a_, 0x0406, {uint8_t(ha), 0, 0x13}), 0);
  Ev(a_, 0x05);
  Ev(b_, 0x05);
  EXPECT_EQ(CcOn(b_, 0x0C05, {2, 0, 2}), Bytes{0});
  EXPECT_EQ(CsOn(a_, 0x0405, Cat(kAddrB, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  EXPECT_EQ(Ev(a_, 0x03)[0], 0);
  std::vector<Bytes> before;
  Bytes cb;
  ASSERT_TRUE(b_.ReadEvent(0x03, &cb, 20000, &before));
  EXPECT_TRUE(before.empty());  // no Connection Request
  EXPECT_EQ(cb[0], 0);
  // A second page of the same peer: already connected.
  EXPECT_EQ(CsOn(a_, 0x0405, Cat(kAddrB, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0x0B);
  // Page scan off: page timeout.
  EXPECT_EQ(CcOn(a_, 0x0C1A, {0}), Bytes{0});
  EXPECT_EQ(CsOn(b_, 0x0405, Cat(kAddrA, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0x0B);
}

// Two controllers paging each other at once. crossed_pages=both: each
// page reaches its peer and makes its own link, two between the pair.
// crossed_pages=one, as a real pair: the page that arrives first makes
// the one link, and the other side's page ends with 0x0B once it is up,
// whether that page was still on its way (held) or came after the
// peer's had arrived.
TEST_F(AirTest, CrossedPagesMakeTwoLinksOrOne) {
  struct Case {
    const char* mode;
    bool hold;
  };
  for (const Case& k : {Case{"both", true}, Case{"one", true}, Case{"one", false}}) {
    SCOPED_TRACE(std::string(k.mode) + (k.hold ? " held" : ""));
    const std::string m = std::string("crossed_pages=") + k.mode;
    ASSERT_NO_FATAL_FAILURE(StartAir({m}, {m}));
    EXPECT_EQ(CcOn(a_, 0x0C1A, {3}), Bytes{0});
    const bool both = std::string(k.mode) == "both";
    if (k.hold) {
      EXPECT_EQ("ok 0", sim_->Command("page-hold on", 0));
      EXPECT_EQ("ok 0", sim_->Command("page-hold on", 1));
    }
    EXPECT_EQ(CsOn(a_, 0x0405, Cat(kAddrB, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
    if (!k.hold) {
      EXPECT_EQ(Ev(b_, 0x04), Cat(kAddrA, {0, 0, 0, 1}));
    }
    EXPECT_EQ(CsOn(b_, 0x0405, Cat(kAddrA, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
    if (k.hold) {
      EXPECT_EQ("ok 1", sim_->Command("page-hold off", 0));  // A's page arrives first
      EXPECT_EQ(both ? "ok 1" : "ok 0", sim_->Command("page-hold off", 1));
      EXPECT_EQ(Ev(b_, 0x04), Cat(kAddrA, {0, 0, 0, 1}));
    }
    // Each accept is sent without waiting for its status, which the
    // completions already on the line would come before.
    EXPECT_TRUE(b_.Command(0x0409, Cat(kAddrA, {1})));
    if (both) {
      EXPECT_EQ(Ev(a_, 0x04), Cat(kAddrB, {0, 0, 0, 1}));
      EXPECT_TRUE(a_.Command(0x0409, Cat(kAddrB, {1})));
    }
    std::vector<uint8_t> at_a, at_b;
    for (size_t i = 0; i < (both ? 2u : 1u); ++i) at_a.push_back(Ev(a_, 0x03)[0]);
    for (size_t i = 0; i < 2; ++i) at_b.push_back(Ev(b_, 0x03)[0]);
    const std::vector<uint8_t> two_up = {0, 0}, one_up = {0}, up_then_exists = {0, 0x0B};
    EXPECT_EQ(both ? two_up : one_up, at_a);
    EXPECT_EQ(both ? two_up : up_then_exists, at_b);
    std::string links = sim_->Command("links", 0);
    EXPECT_EQ(both ? 2 : 1, std::count(links.begin(), links.end(), ':')) << links;
    EXPECT_EQ("", sim_->Violations());
    a_ = HostPort();
    b_ = HostPort();
    sim_->Stop();
    sim_.reset();
  }
}

TEST_F(AirTest, LinkInformationAndTenThousandBytesOfAcl) {
  StartAir({}, {"acl_len=339"});
  auto [ha, hb] = Connect();
  EXPECT_EQ(CsOn(a_, 0x041B, {uint8_t(ha), 0}), 0);
  Bytes f = Ev(a_, 0x0B);
  EXPECT_EQ(Bytes(f.begin() + 3, f.end()), (Bytes{0xFF, 0xFE, 0x8F, 0xFE, 0x9B, 0xFF, 0x59, 0x83}));
  EXPECT_EQ(CcOn(b_, 0x0C56, {1}), Bytes{0});
  EXPECT_EQ(CsOn(a_, 0x041C, {uint8_t(ha), 0, 1}), 0);
  EXPECT_EQ(Ev(a_, 0x23), (Bytes{0, uint8_t(ha), 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(CsOn(a_, 0x041D, {uint8_t(ha), 0}), 0);
  EXPECT_EQ(Ev(a_, 0x0C).size(), 8u);
  EXPECT_EQ(CsOn(a_, 0x041F, {uint8_t(ha), 0}), 0);
  EXPECT_EQ(Ev(a_, 0x1C)[0], 0);
  EXPECT_EQ(CcOn(a_, 0x0C37, {uint8_t(ha), 0, 0x40, 0x1F}), (Bytes{0, uint8_t(ha), 0}));
  EXPECT_EQ(Ev(b_, 0x38), (Bytes{uint8_t(hb), 0, 0x40, 0x1F}));

  // 10 000 bytes from A in A's packets of 1021, re-cut to B's 339.
  Bytes payload(10000);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7 + i / 256);
  int sent = 0;
  for (size_t at = 0; at < payload.size(); at += 1021) {
    size_t n = std::min<size_t>(1021, payload.size() - at);
    uint8_t pb = at == 0 ? 0x20 : 0x10;
    Bytes pkt = {0x02, uint8_t(ha), uint8_t(pb | ha >> 8), uint8_t(n), uint8_t(n >> 8)};
    pkt.insert(pkt.end(), payload.begin() + long(at), payload.begin() + long(at + n));
    ASSERT_TRUE(a_.Write(pkt));
    ++sent;
    Bytes nocp = Ev(a_, 0x13);
    EXPECT_EQ(nocp, (Bytes{1, uint8_t(ha), uint8_t(ha >> 8), 1, 0}));
  }
  Bytes got;
  int fragments = 0;
  while (got.size() < payload.size()) {
    Bytes p;
    ASSERT_TRUE(b_.ReadPacket(&p));
    ASSERT_EQ(p[0], 0x02);
    uint16_t hf = H(p, 1);
    EXPECT_EQ(hf & 0x0FFF, hb);
    EXPECT_EQ(hf >> 12, got.empty() ? 2 : 1);  // a start, then continuations
    size_t len = H(p, 3);
    EXPECT_LE(len, 339u);
    got.insert(got.end(), p.begin() + 5, p.end());
    ++fragments;
  }
  EXPECT_EQ(got, payload);
  EXPECT_EQ(sent, 10);
  EXPECT_EQ(fragments, 9 * 4 + 3);  // 1021 = 3 x 339 + 4, nine times; then 811 = 2 x 339 + 133
  // Disconnect reaches both, each with its own reason.
  EXPECT_EQ(CsOn(a_, 0x0406, {uint8_t(ha), 0, 0x13}), 0);
  EXPECT_EQ(Ev(a_, 0x05), (Bytes{0, uint8_t(ha), 0, 0x16}));
  EXPECT_EQ(Ev(b_, 0x05), (Bytes{0, uint8_t(hb), 0, 0x13}));
  EXPECT_EQ(sim_->Status(0)["links"], "0");
  EXPECT_EQ(sim_->Status(1)["links"], "0");
}

TEST_F(AirTest, LegacyPinPairingStoredKeyAndEncryption) {
  StartAir();
  auto [ha, hb] = Connect();
  Bytes hdl = {uint8_t(ha), 0};
  auto pin = [](const std::string& s) {
    Bytes b(s.begin(), s.end());
    Bytes r = {uint8_t(b.size())};
    r.insert(r.end(), b.begin(), b.end());
    r.resize(17, 0);
    return r;
  };
  // No stored key: PINs from both hosts.
  EXPECT_EQ(CsOn(a_, 0x0411, hdl), 0);
  EXPECT_EQ(Ev(a_, 0x17), kAddrB);
  EXPECT_EQ(CcOn(a_, 0x040C, kAddrB), Cat({0}, kAddrB));
  EXPECT_EQ(Ev(a_, 0x16), kAddrB);
  EXPECT_EQ(CcOn(a_, 0x040D, Cat(kAddrB, pin("1234"))), Cat({0}, kAddrB));
  EXPECT_EQ(Ev(b_, 0x16), kAddrA);
  EXPECT_EQ(CcOn(b_, 0x040D, Cat(kAddrA, pin("1234"))), Cat({0}, kAddrA));
  Bytes ka = Ev(a_, 0x18), kb = Ev(b_, 0x18);
  ASSERT_EQ(ka.size(), 23u);
  EXPECT_EQ(Bytes(ka.begin() + 6, ka.end()), Bytes(kb.begin() + 6, kb.end()));  // same key, type 0
  EXPECT_EQ(ka[22], 0);
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0, uint8_t(ha), 0}));
  Bytes stale(ka.begin() + 6, ka.begin() + 22);

  // Authentication without a stored key, each host giving its PIN.
  auto pin_pairing = [&](const std::string& pin_a, const std::string& pin_b) {
    EXPECT_EQ(CsOn(a_, 0x0411, hdl), 0);
    Ev(a_, 0x17);
    CcOn(a_, 0x040C, kAddrB);
    Ev(a_, 0x16);
    CcOn(a_, 0x040D, Cat(kAddrB, pin(pin_a)));
    Ev(b_, 0x16);
    CcOn(b_, 0x040D, Cat(kAddrA, pin(pin_b)));
  };
  // Pairing again with the same PINs gives a new random key.
  pin_pairing("1234", "1234");
  ka = Ev(a_, 0x18);
  kb = Ev(b_, 0x18);
  EXPECT_EQ(Bytes(ka.begin() + 6, ka.end()), Bytes(kb.begin() + 6, kb.end()));
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0, uint8_t(ha), 0}));
  Bytes key(ka.begin() + 6, ka.begin() + 22);
  EXPECT_NE(key, stale);
  // A host that kept the old key fails to authenticate.
  EXPECT_EQ(CsOn(a_, 0x0411, hdl), 0);
  Ev(a_, 0x17);
  CcOn(a_, 0x040B, Cat(kAddrB, stale));
  Ev(b_, 0x17);
  CcOn(b_, 0x040B, Cat(kAddrA, key));
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0x05, uint8_t(ha), 0}));

  // Different PINs fail.
  pin_pairing("1234", "9999");
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0x05, uint8_t(ha), 0}));

  // The stored key from both hosts authenticates.
  EXPECT_EQ(CsOn(a_, 0x0411, hdl), 0);
  Ev(a_, 0x17);
  EXPECT_EQ(CcOn(a_, 0x040B, Cat(kAddrB, key)), Cat({0}, kAddrB));
  EXPECT_EQ(Ev(b_, 0x17), kAddrA);
  EXPECT_EQ(CcOn(b_, 0x040B, Cat(kAddrA, key)), Cat({0}, kAddrA));
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0, uint8_t(ha), 0}));
  // The peer lost its key: key missing.
  EXPECT_EQ(CsOn(a_, 0x0411, hdl), 0);
  Ev(a_, 0x17);
  CcOn(a_, 0x040B, Cat(kAddrB, key));
  Ev(b_, 0x17);
  CcOn(b_, 0x040C, kAddrA);
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0x06, uint8_t(ha), 0}));

  // Encryption on, on both sides, with a 16-byte key.
  EXPECT_EQ(CsOn(a_, 0x0413, {uint8_t(ha), 0, 1}), 0);
  EXPECT_EQ(Ev(a_, 0x08), (Bytes{0, uint8_t(ha), 0, 1}));
  EXPECT_EQ(Ev(b_, 0x08), (Bytes{0, uint8_t(hb), 0, 1}));
  EXPECT_EQ(CcOn(b_, 0x1408, {uint8_t(hb), 0}), (Bytes{0, uint8_t(hb), 0, 16}));
  EXPECT_EQ(CsOn(a_, 0x0413, {uint8_t(ha), 0, 0}), 0);
  EXPECT_EQ(Ev(b_, 0x08), (Bytes{0, uint8_t(hb), 0, 0}));

  // The key size is the smaller of the two controllers' largest: 0xFC16
  // on A takes effect at the next encryption, on both ends of the link.
  Ev(a_, 0x08);
  EXPECT_EQ(CcOn(a_, 0xFC16, {17, 0}), Bytes{0x12});
  EXPECT_EQ(CcOn(a_, 0xFC16, {1, 0}), Bytes{0});
  EXPECT_EQ(CsOn(a_, 0x0413, {uint8_t(ha), 0, 1}), 0);
  Ev(a_, 0x08);
  Ev(b_, 0x08);
  EXPECT_EQ(CcOn(a_, 0x1408, {uint8_t(ha), 0}), (Bytes{0, uint8_t(ha), 0, 1}));
  EXPECT_EQ(CcOn(b_, 0x1408, {uint8_t(hb), 0}), (Bytes{0, uint8_t(hb), 0, 1}));
}

TEST_F(AirTest, TheScenarioSetsTheLargestKeySize) {
  StartAir({"encr_key_size=7"}, {"encr_key_size=12"});
  auto [ha, hb] = Connect();
  // Pair with legacy PINs, then encrypt.
  Bytes pin = {4, '1', '2', '3', '4'};
  pin.resize(17, 0);
  EXPECT_EQ(CsOn(a_, 0x0411, {uint8_t(ha), 0}), 0);
  Ev(a_, 0x17);
  CcOn(a_, 0x040C, kAddrB);
  Ev(a_, 0x16);
  CcOn(a_, 0x040D, Cat(kAddrB, pin));
  Ev(b_, 0x16);
  CcOn(b_, 0x040D, Cat(kAddrA, pin));
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0, uint8_t(ha), 0}));
  EXPECT_EQ(CsOn(a_, 0x0413, {uint8_t(ha), 0, 1}), 0);
  Ev(a_, 0x08);
  Ev(b_, 0x08);
  EXPECT_EQ(CcOn(b_, 0x1408, {uint8_t(hb), 0}), (Bytes{0, uint8_t(hb), 0, 7}));
  EXPECT_NE(std::string::npos, sim_->Command("links", 1).find("key_size=7"));
}

// Secure simple pairing with each association model.
TEST_F(AirTest, SimplePairingModels) {
  StartAir();
  EXPECT_EQ(CcOn(a_, 0x0C56, {1}), Bytes{0});
  EXPECT_EQ(CcOn(b_, 0x0C56, {1}), Bytes{0});
  auto [ha, hb] = Connect();
  (void)hb;
  struct Row {
    uint8_t io_a, io_b, oob_a;
    const char* model;
    uint8_t key_type;
  };
  const Row rows[] = {
      {1, 1, 0, "numeric", 5},
      {3, 1, 0, "just works", 4},
      {2, 0, 0, "passkey", 5},
      {1, 1, 1, "oob", 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.model);
    Bytes oob_b;
    if (r.oob_a) oob_b = CcOn(b_, 0x0C57);  // B's values reach A out of band
    EXPECT_EQ(CsOn(a_, 0x0411, {uint8_t(ha), 0}), 0);
    Ev(a_, 0x17);
    CcOn(a_, 0x040C, kAddrB);
    EXPECT_EQ(Ev(a_, 0x31), kAddrB);
    CcOn(a_, 0x042B, Cat(kAddrB, {r.io_a, r.oob_a, 0x03}));
    EXPECT_EQ(Ev(b_, 0x32), Cat(kAddrA, {r.io_a, r.oob_a, 0x03}));
    EXPECT_EQ(Ev(b_, 0x31), kAddrA);
    CcOn(b_, 0x042B, Cat(kAddrA, {r.io_b, 0, 0x03}));
    EXPECT_EQ(Ev(a_, 0x32), Cat(kAddrB, {r.io_b, 0, 0x03}));
    std::string m = r.model;
    if (m == "numeric" || m == "just works") {
      Bytes ca = Ev(a_, 0x33), cb = Ev(b_, 0x33);
      EXPECT_EQ(Bytes(ca.begin() + 6, ca.end()), Bytes(cb.begin() + 6, cb.end()));  // same number
      CcOn(a_, 0x042C, kAddrB);
      CcOn(b_, 0x042C, kAddrA);
    } else if (m == "passkey") {
      EXPECT_EQ(Ev(a_, 0x34), kAddrB);
      Bytes shown = Ev(b_, 0x3B);
      CcOn(a_, 0x042E, Cat(kAddrB, Bytes(shown.begin() + 6, shown.end())));
    } else {
      EXPECT_EQ(Ev(a_, 0x35), kAddrB);
      CcOn(a_, 0x0430, Cat(kAddrB, Bytes(oob_b.begin() + 1, oob_b.end())));
    }
    EXPECT_EQ(Ev(a_, 0x36), Cat({0}, kAddrB));
    EXPECT_EQ(Ev(b_, 0x36), Cat({0}, kAddrA));
    Bytes ka = Ev(a_, 0x18), kb = Ev(b_, 0x18);
    EXPECT_EQ(Bytes(ka.begin() + 6, ka.end()), Bytes(kb.begin() + 6, kb.end()));
    EXPECT_EQ(ka[22], r.key_type);
    EXPECT_EQ(Ev(a_, 0x06), (Bytes{0, uint8_t(ha), 0}));
  }
  // A wrong passkey fails on both sides.
  EXPECT_EQ(CsOn(a_, 0x0411, {uint8_t(ha), 0}), 0);
  Ev(a_, 0x17);
  CcOn(a_, 0x040C, kAddrB);
  Ev(a_, 0x31);
  CcOn(a_, 0x042B, Cat(kAddrB, {2, 0, 0x03}));
  Ev(b_, 0x31);
  CcOn(b_, 0x042B, Cat(kAddrA, {0, 0, 0x03}));
  Ev(a_, 0x34);
  Bytes shown = Ev(b_, 0x3B);
  uint32_t wrong = (uint32_t(shown[6]) + 1) % 256;
  CcOn(a_, 0x042E, Cat(kAddrB, {uint8_t(wrong), shown[7], shown[8], shown[9]}));
  EXPECT_EQ(Ev(a_, 0x36), Cat({0x05}, kAddrB));
  EXPECT_EQ(Ev(b_, 0x36), Cat({0x05}, kAddrA));
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0x05, uint8_t(ha), 0}));
}

TEST_F(AirTest, SynchronousLinksRolesAndModes) {
  StartAir();
  auto [ha, hb] = Connect();
  // eSCO set up, accepted, data across, changed, and down again.
  Bytes setup = {uint8_t(ha), 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 0x10, 0, 0x60, 0, 1,
                 0x38, 0x00};
  EXPECT_EQ(CsOn(a_, 0x0428, setup), 0);
  EXPECT_EQ(Ev(b_, 0x04), Cat(kAddrA, {0, 0, 0, 2}));
  Bytes accept = Cat(kAddrA, {0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 0x10, 0, 0x60, 0, 1, 0x38, 0});
  EXPECT_EQ(CsOn(b_, 0x0429, accept), 0);
  Bytes sa = Ev(a_, 0x2C), sb = Ev(b_, 0x2C);
  EXPECT_EQ(sa[0], 0);
  EXPECT_EQ(sa[9], 2);  // eSCO
  EXPECT_EQ(sa[16], 2);  // CVSD air mode
  uint16_t sha = H(sa, 1), shb = H(sb, 1);
  Bytes voice = {0x03, uint8_t(sha), uint8_t(sha >> 8), 4, 1, 2, 3, 4};
  ASSERT_TRUE(a_.Write(voice));
  Bytes got;
  ASSERT_TRUE(b_.ReadPacket(&got));
  EXPECT_EQ(got, (Bytes{0x03, uint8_t(shb), uint8_t(shb >> 8), 4, 1, 2, 3, 4}));
  setup[0] = uint8_t(sha);
  setup[1] = uint8_t(sha >> 8);
  EXPECT_EQ(CsOn(a_, 0x0428, setup), 0);
  EXPECT_EQ(Ev(a_, 0x2D)[0], 0);
  EXPECT_EQ(Ev(b_, 0x2D)[0], 0);
  EXPECT_EQ(CsOn(b_, 0x0406, {uint8_t(shb), uint8_t(shb >> 8), 0x13}), 0);
  EXPECT_EQ(Ev(b_, 0x05), (Bytes{0, uint8_t(shb), uint8_t(shb >> 8), 0x16}));
  EXPECT_EQ(Ev(a_, 0x05), (Bytes{0, uint8_t(sha), uint8_t(sha >> 8), 0x13}));
  // SCO through Add SCO Connection, rejected.
  EXPECT_EQ(CsOn(a_, 0x0407, {uint8_t(ha), 0, 0xE0, 0x00}), 0);
  EXPECT_EQ(Ev(b_, 0x04), Cat(kAddrA, {0, 0, 0, 0}));
  EXPECT_EQ(CsOn(b_, 0x040A, Cat(kAddrA, {0x0D})), 0);
  EXPECT_EQ(Ev(a_, 0x03)[0], 0x0D);
  EXPECT_EQ(Ev(b_, 0x03)[0], 0x0D);

  // Role switch: both sides hear of it.
  EXPECT_EQ(CsOn(b_, 0x080B, Cat(kAddrA, {0})), 0);
  EXPECT_EQ(Ev(b_, 0x12), Cat(Cat({0}, kAddrA), {0}));
  EXPECT_EQ(Ev(a_, 0x12), Cat(Cat({0}, kAddrB), {1}));
  // Sniff and back, on both sides; exit without sniff is refused.
  EXPECT_EQ(CsOn(a_, 0x0803, {uint8_t(ha), 0, 0x20, 0, 0x10, 0, 4, 0, 1, 0}), 0);
  EXPECT_EQ(Ev(a_, 0x14), (Bytes{0, uint8_t(ha), 0, 2, 0x20, 0}));
  EXPECT_EQ(Ev(b_, 0x14), (Bytes{0, uint8_t(hb), 0, 2, 0x20, 0}));
  EXPECT_EQ(CsOn(a_, 0x0804, {uint8_t(ha), 0}), 0);
  EXPECT_EQ(Ev(a_, 0x14), (Bytes{0, uint8_t(ha), 0, 0, 0, 0}));
  Ev(b_, 0x14);
  EXPECT_EQ(CsOn(a_, 0x0804, {uint8_t(ha), 0}), 0x0C);
  // Hold ends by itself after its interval: active again on both sides.
  EXPECT_EQ(CsOn(a_, 0x0801, {uint8_t(ha), 0, 0x50, 0, 0x20, 0}), 0);
  EXPECT_EQ(Ev(a_, 0x14), (Bytes{0, uint8_t(ha), 0, 1, 0x20, 0}));
  EXPECT_EQ(Ev(b_, 0x14), (Bytes{0, uint8_t(hb), 0, 1, 0x20, 0}));
  EXPECT_EQ(Ev(a_, 0x14), (Bytes{0, uint8_t(ha), 0, 0, 0, 0}));
  EXPECT_EQ(Ev(b_, 0x14), (Bytes{0, uint8_t(hb), 0, 0, 0, 0}));
  // QoS setup completes with the flow asked.
  Bytes qos = {uint8_t(ha), 0, 0, 1, 0x00, 0x10, 0, 0, 0, 0x20, 0, 0, 0x10, 0x27, 0, 0,
               0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(CsOn(a_, 0x0807, qos), 0);
  EXPECT_EQ(Ev(a_, 0x0D), Cat({0}, qos));
  // Powering B off drops the link at A.
  ASSERT_TRUE(sim_->SetPower(false, 1));
  EXPECT_EQ(Ev(a_, 0x05), (Bytes{0, uint8_t(ha), 0, 0x08}));
}

// A synchronous link on a sniffing link: the remote's link manager takes
// it when its features have the link type, and refuses it (0x1A, its host
// told nothing) when they do not; a parked link takes none (0x0C).
TEST_F(AirTest, SynchronousLinksInSniffFollowTheRemotesFeatures) {
  // B has neither the SCO link (bit 11) nor the eSCO link (bit 31).
  StartAir({}, {"features=fff68f7e9bff5983"});
  EXPECT_EQ(CcOn(a_, 0x080F, {0x0F, 0x00}), Bytes{0});  // A may hold, sniff and park
  auto [ha, hb] = Connect();
  EXPECT_EQ(CsOn(a_, 0x0803, {uint8_t(ha), 0, 0x20, 0, 0x10, 0, 4, 0, 1, 0}), 0);
  EXPECT_EQ(Ev(a_, 0x14), (Bytes{0, uint8_t(ha), 0, 2, 0x20, 0}));
  EXPECT_EQ(Ev(b_, 0x14), (Bytes{0, uint8_t(hb), 0, 2, 0x20, 0}));
  EXPECT_EQ(CsOn(a_, 0x0407, {uint8_t(ha), 0, 0xE0, 0x00}), 0);
  EXPECT_EQ(Ev(a_, 0x03), Cat(Cat({0x1A, 0, 0}, kAddrB), {0, 0}));
  Bytes esco = {uint8_t(ha), 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 0x10, 0, 0x60, 0, 1, 0x38, 0x00};
  EXPECT_EQ(CsOn(a_, 0x0428, esco), 0);
  Bytes sa = Ev(a_, 0x2C);
  ASSERT_EQ(17u, sa.size());
  EXPECT_EQ(0x1A, sa[0]);
  Bytes none;
  EXPECT_FALSE(b_.ReadPacket(&none, 300)) << "B's host hears of no request";
  // The other way A has both: B's SCO request on the sniffing link reaches A.
  EXPECT_EQ(CsOn(b_, 0x0407, {uint8_t(hb), 0, 0xE0, 0x00}), 0);
  EXPECT_EQ(Ev(a_, 0x04), Cat(kAddrB, {0, 0, 0, 0}));
  EXPECT_EQ(CsOn(a_, 0x040A, Cat(kAddrB, {0x0D})), 0);
  EXPECT_EQ(Ev(b_, 0x03)[0], 0x0D);
  EXPECT_EQ(Ev(a_, 0x03)[0], 0x0D);
  // Parked: no synchronous link at all.
  EXPECT_EQ(CsOn(a_, 0x0804, {uint8_t(ha), 0}), 0);
  Ev(a_, 0x14);
  Ev(b_, 0x14);
  EXPECT_EQ(CsOn(a_, 0x0805, {uint8_t(ha), 0, 0x20, 0, 0x10, 0}), 0);
  EXPECT_EQ(Ev(a_, 0x14)[3], 3);
  EXPECT_EQ(Ev(b_, 0x14)[3], 3);
  EXPECT_EQ(CsOn(a_, 0x0407, {uint8_t(ha), 0, 0xE0, 0x00}), 0x0C);
}

// Remote devices that only the simulator plays, from the scenario file.
TEST_F(SimTest, ScriptedRemoteDevices) {
  WriteFile("scenario",
            "[controller]\naddress = 02:0A:0A:00:00:01\n"
            "[remote]\naddress = 02:0C:0C:00:00:03\nname = Kit\nclass = 24 04 20\n"
            "eir = 04 09 4b 69 74\nssp = 0\npin = 4321\ndisconnect_after = 2\nlink_policy = 0x01\n"
            "[remote]\naddress = 02:0D:0D:00:00:04\nbehaviour = reject\n"
            "[remote]\naddress = 02:0E:0E:00:00:05\nbehaviour = ignore\n"
            "[remote]\naddress = 02:0F:0F:00:00:06\nbehaviour = ignore\naccept_timeout = 800\n");
  SimOptions o;
  o.scenario = Path("scenario");
  Start(o);
  EXPECT_EQ(sim_->Command("controllers"), "ok 5");
  const Bytes kit = {0x03, 0, 0, 0x0C, 0x0C, 0x02};
  const Bytes rejecter = {0x04, 0, 0, 0x0D, 0x0D, 0x02};
  const Bytes ignorer = {0x05, 0, 0, 0x0E, 0x0E, 0x02};
  EXPECT_EQ(Cc(0x0C45, {2}), Bytes{0});
  EXPECT_EQ(Cs(0x0401, {0x33, 0x8B, 0x9E, 4, 0}), 0);
  Bytes r;
  ASSERT_TRUE(port_.ReadEvent(0x2F, &r));
  EXPECT_EQ(Bytes(r.begin() + 1, r.begin() + 7), kit);
  EXPECT_EQ(Bytes(r.begin() + 9, r.begin() + 12), (Bytes{0x20, 0x04, 0x24}));
  EXPECT_EQ(Bytes(r.begin() + 15, r.begin() + 20), (Bytes{4, 9, 'K', 'i', 't'}));
  int found = 1;
  std::vector<Bytes> more;
  ASSERT_TRUE(port_.ReadEvent(0x01, &r, 20000, &more));
  found += int(more.size());
  EXPECT_EQ(found, 4);

  // The kit accepts, pairs with its fixed PIN, and hangs up after 2 packets.
  EXPECT_EQ(Cs(0x0405, Cat(kit, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  ASSERT_TRUE(port_.ReadEvent(0x03, &r));
  ASSERT_EQ(r[0], 0);
  uint8_t h = r[1];
  EXPECT_EQ(Cs(0x0411, {h, 0}), 0);
  ASSERT_TRUE(port_.ReadEvent(0x17, &r));
  Cc(0x040C, kit);
  ASSERT_TRUE(port_.ReadEvent(0x16, &r));
  Cc(0x040D, Cat(kit, {4, '4', '3', '2', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(port_.ReadEvent(0x18, &r));
  ASSERT_TRUE(port_.ReadEvent(0x06, &r));
  EXPECT_EQ(r[0], 0);
  // Its host allows role switches only: its link manager refuses sniff.
  EXPECT_EQ(Cc(0x080D, {h, 0, 0x05, 0}), (Bytes{0, h, 0}));
  EXPECT_EQ(Cs(0x0803, {h, 0, 0x20, 0, 0x10, 0, 4, 0, 1, 0}), 0);
  ASSERT_TRUE(port_.ReadEvent(0x14, &r));
  EXPECT_EQ(r, (Bytes{0x24, h, 0, 0, 0, 0}));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(port_.Write(Bytes{0x02, h, 0x20, 4, 0, 0, 0, 0x40, 0}));
    ASSERT_TRUE(port_.ReadEvent(0x13, &r));
  }
  ASSERT_TRUE(port_.ReadEvent(0x05, &r));
  EXPECT_EQ(r, (Bytes{0, h, 0, 0x13}));

  // The second rejects; the third never answers, so the page is cancelled.
  EXPECT_EQ(Cs(0x0405, Cat(rejecter, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  ASSERT_TRUE(port_.ReadEvent(0x03, &r));
  EXPECT_EQ(r[0], 0x0F);
  EXPECT_EQ(Cs(0x0405, Cat(ignorer, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  ASSERT_TRUE(sim_->WaitStatus("links", "0", 3));
  EXPECT_EQ(Cc(0x0408, ignorer), Cat({0}, ignorer));
  ASSERT_TRUE(port_.ReadEvent(0x03, &r));
  EXPECT_EQ(r[0], 0x02);
  // The last one's host set a short accept timeout: the page ends with 0x10.
  const Bytes slow = {0x06, 0, 0, 0x0F, 0x0F, 0x02};
  EXPECT_EQ(Cs(0x0405, Cat(slow, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  ASSERT_TRUE(port_.ReadEvent(0x03, &r));
  EXPECT_EQ(r[0], 0x10);
  EXPECT_EQ(Bytes(r.begin() + 3, r.begin() + 9), slow);
}

// Collisions and other link-level failures a scenario asks for; a lost
// link; a QoS violation; periodic inquiry.
TEST_F(AirTest, LinkFaultsAndLinkLoss) {
  StartAir({"link_fault=080B:23,0803:2A"});
  auto [ha, hb] = Connect();
  EXPECT_EQ(CsOn(a_, 0x080B, Cat(kAddrB, {1})), 0);
  EXPECT_EQ(Ev(a_, 0x12), Cat(Cat({0x23}, kAddrB), {0}));
  EXPECT_EQ(CsOn(a_, 0x0803, {uint8_t(ha), 0, 0x20, 0, 0x10, 0, 4, 0, 1, 0}), 0);
  EXPECT_EQ(Ev(a_, 0x14), (Bytes{0x2A, uint8_t(ha), 0, 0, 0, 0}));
  ASSERT_TRUE(sim_->Ok("link-fault 0411 32", 0));
  EXPECT_EQ(CsOn(a_, 0x0411, {uint8_t(ha), 0}), 0);
  EXPECT_EQ(Ev(a_, 0x06), (Bytes{0x32, uint8_t(ha), 0}));
  // Each acts once: the next role switch goes through on both sides.
  EXPECT_EQ(CsOn(a_, 0x080B, Cat(kAddrB, {1})), 0);
  EXPECT_EQ(Ev(a_, 0x12), Cat(Cat({0}, kAddrB), {1}));
  EXPECT_EQ(Ev(b_, 0x12), Cat(Cat({0}, kAddrA), {0}));

  ASSERT_TRUE(sim_->Ok("qos-violation " + std::to_string(ha), 0));
  EXPECT_EQ(Ev(a_, 0x1E), (Bytes{uint8_t(ha), 0}));
  ASSERT_TRUE(sim_->Ok("lose-link " + std::to_string(hb), 1));
  EXPECT_EQ(Ev(a_, 0x05), (Bytes{0, uint8_t(ha), 0, 0x08}));
  EXPECT_EQ(Ev(b_, 0x05), (Bytes{0, uint8_t(hb), 0, 0x08}));

  EXPECT_EQ(CcOn(a_, 0x0403, {0x04, 0, 0x03, 0, 0x33, 0x8B, 0x9E, 0x01, 0}), Bytes{0});
  EXPECT_EQ(Ev(a_, 0x02).size(), 15u);
  EXPECT_EQ(Ev(a_, 0x01), Bytes{0});
  EXPECT_EQ(CcOn(a_, 0x0404), Bytes{0});
}

// Paced: bytes reach the host no faster than 115200 baud carries them
// (ten bits a byte), and intact.
TEST_F(SimTest, PacingHoldsTheLineSpeed) {
  StartWith({"pace=1"});
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  size_t bytes = 0;
  for (int i = 0; i < 10; ++i) {
    Bytes name = Cc(0x0C14);
    ASSERT_EQ(name.size(), 249u);
    EXPECT_EQ(name[1], 'Z');
    bytes += 3 + 3 + name.size();
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double elapsed_ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
  EXPECT_GE(elapsed_ms, double(bytes) * 10 * 1000 / 115200 - 10);
}

}  // namespace
}  // namespace kvlsim

namespace kvlsim {
namespace {

Bytes AclPacket(uint16_t h, const Bytes& data, uint8_t pb = 0x20) {
  Bytes pkt = {0x02, uint8_t(h), uint8_t(pb | h >> 8), uint8_t(data.size()), uint8_t(data.size() >> 8)};
  pkt.insert(pkt.end(), data.begin(), data.end());
  return pkt;
}

// The host's ACL packets hold the controller's buffers until the air has
// carried them; the completions of one moment come in one event; a packet
// with no buffer free or longer than the reported length is a host fault.
TEST_F(AirTest, HostFlowControlHoldsBuffersUntilTheAirCarriedThem) {
  StartAir({"acl_num=3", "air_rate=8000", "time_scale=1"});
  EXPECT_EQ(CcOn(a_, 0x1005), (Bytes{0, 0xFD, 0x03, 64, 3, 0, 1, 0}));
  auto [ha, hb] = Connect();
  // At 8000 bits a second 1000 bytes take a second of air.
  Bytes data(1000, 0x5A);
  ASSERT_TRUE(a_.Write(AclPacket(ha, data)));
  ASSERT_TRUE(sim_->WaitStatus("acl_in_use", "1", 0));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(Ev(a_, 0x13), (Bytes{1, uint8_t(ha), uint8_t(ha >> 8), 1, 0}));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
  Bytes p;
  ASSERT_TRUE(b_.ReadPacket(&p));
  EXPECT_EQ(Bytes(p.begin() + 5, p.end()), data);
  EXPECT_EQ(sim_->Status(0)["acl_in_use"], "0");

  // Three small packets take the three buffers; a fourth finds none, and
  // one over the reported 1021 bytes is refused whatever the buffers.
  Bytes burst;
  for (int i = 0; i < 4; ++i) burst = Cat(burst, AclPacket(ha, Bytes(10, uint8_t(i))));
  burst = Cat(burst, AclPacket(ha, Bytes(1022, 0)));
  ASSERT_TRUE(a_.Write(burst));
  int completed = 0, events = 0;
  while (completed < 3) {
    Bytes n = Ev(a_, 0x13);
    ASSERT_EQ(n.size(), 5u);
    completed += H(n, 3);
    ++events;
  }
  EXPECT_EQ(sim_->Status(0)["acl_no_buffer"], "1");
  EXPECT_EQ(sim_->Status(0)["acl_too_long"], "1");
  EXPECT_EQ(sim_->Violations(), "controller 0: acl_no_buffer=1 acl_too_long=1\n");
  ASSERT_TRUE(sim_->ClearViolations(0));

  // On a fast air the completions of one moment come together.
  sim_->Stop();
  a_ = HostPort();
  b_ = HostPort();
  StartAir({"acl_num=6"});
  auto [ha2, hb2] = Connect();
  (void)hb2;
  burst.clear();
  for (int i = 0; i < 6; ++i) burst = Cat(burst, AclPacket(ha2, Bytes(100, uint8_t(i))));
  ASSERT_TRUE(a_.Write(burst));
  completed = events = 0;
  while (completed < 6) {
    Bytes n = Ev(a_, 0x13);
    ASSERT_EQ(Bytes(n.begin(), n.begin() + 3), (Bytes{1, uint8_t(ha2), uint8_t(ha2 >> 8)}));
    completed += H(n, 3);
    ++events;
  }
  EXPECT_EQ(completed, 6);
  EXPECT_LT(events, 6);
  (void)hb;
}

// Faults of the air on one direction of a link, set at run time.
TEST_F(AirTest, AirFaultsActOnTheLinksPackets) {
  StartAir({"seed=7"});
  // Named copies: clang 14 lambdas cannot capture structured bindings.
  const std::pair<uint16_t, uint16_t> link = Connect();
  const uint16_t ha = link.first, hb = link.second;
  const std::string h = std::to_string(ha);
  Bytes data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  auto send = [&](const Bytes& d) {
    ASSERT_TRUE(a_.Write(AclPacket(ha, d)));
    Ev(a_, 0x13);  // carried: the buffer is free again whatever the air did
  };
  auto next = [&](Bytes* out, int ms = 20000) {
    Bytes p;
    if (!b_.ReadPacket(&p, ms)) return false;
    EXPECT_EQ(H(p, 1) & 0x0FFF, hb);
    out->assign(p.begin() + 5, p.end());
    return true;
  };
  Bytes got;
  EXPECT_EQ(sim_->Command("air-fault " + h + " drop 1"), "ok 1");
  send(data);
  EXPECT_FALSE(next(&got, 300));
  EXPECT_EQ(sim_->Status(0)["air_dropped"], "1");
  EXPECT_EQ(sim_->Command("air-fault clear " + h), "ok 1");

  EXPECT_EQ(sim_->Command("air-fault " + h + " corrupt 1"), "ok 1");
  send(data);
  ASSERT_TRUE(next(&got));
  ASSERT_EQ(got.size(), data.size());
  int bits = 0;
  for (size_t i = 0; i < got.size(); ++i) bits += __builtin_popcount(unsigned(got[i] ^ data[i]));
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(sim_->Command("air-fault clear " + h), "ok 1");

  EXPECT_EQ(sim_->Command("air-fault " + h + " dup 1"), "ok 1");
  send(data);
  ASSERT_TRUE(next(&got));
  EXPECT_EQ(got, data);
  ASSERT_TRUE(next(&got));
  EXPECT_EQ(got, data);
  EXPECT_EQ(sim_->Command("air-fault clear " + h), "ok 1");

  // Reordered: the first waits for the second.
  EXPECT_EQ(sim_->Command("air-fault " + h + " reorder 1"), "ok 1");
  Bytes first(10, 1), second(10, 2);
  ASSERT_TRUE(a_.Write(Cat(AclPacket(ha, first), AclPacket(ha, second))));
  ASSERT_TRUE(next(&got));
  EXPECT_EQ(got, second);
  ASSERT_TRUE(next(&got));
  EXPECT_EQ(got, first);
  for (int done = 0; done < 2;) done += H(Ev(a_, 0x13), 3);
  EXPECT_EQ(sim_->Command("air-fault clear " + h), "ok 1");

  // Delayed, and the other direction too ("both").
  EXPECT_EQ(sim_->Command("air-fault all delay 1:20 both"), "ok 1");
  send(data);
  ASSERT_TRUE(next(&got));
  EXPECT_EQ(got, data);
  EXPECT_EQ(sim_->Status(0)["air_delayed"], "1");
  ASSERT_TRUE(b_.Write(AclPacket(hb, data)));
  Ev(b_, 0x13);
  Bytes p;
  ASSERT_TRUE(a_.ReadPacket(&p));
  EXPECT_EQ(Bytes(p.begin() + 5, p.end()), data);
  EXPECT_EQ(sim_->Status(1)["air_delayed"], "1");
  EXPECT_EQ(sim_->Command("air-fault clear all", 0), "ok 1");
  EXPECT_EQ(sim_->Command("air-fault clear all", 1), "ok 1");

  // A link keeps its order: a packet sent once the delay is cleared, or
  // while a shorter one is set, still follows the packet the air delays.
  for (const std::string& then : {"air-fault clear " + h, "air-fault " + h + " delay 1:1"}) {
    SCOPED_TRACE(then);
    const std::string before = sim_->Status(0)["air_delayed"];
    EXPECT_EQ(sim_->Command("air-fault " + h + " delay 1:60000"), "ok 1");
    Bytes slow(12, 0x51), quick(12, 0x52);
    send(slow);
    EXPECT_EQ(sim_->Status(0)["air_delayed"], std::to_string(std::stoi(before) + 1));
    EXPECT_EQ(sim_->Command(then), "ok 1");
    send(quick);
    ASSERT_TRUE(next(&got));
    EXPECT_EQ(got, slow);
    ASSERT_TRUE(next(&got));
    EXPECT_EQ(got, quick);
  }
  EXPECT_EQ(sim_->Command("air-fault clear " + h), "ok 1");

  EXPECT_EQ(sim_->Command("air-fault 999 drop 0.5"), "err no such ACL link");
  EXPECT_EQ(sim_->Command("air-fault " + h + " drop 2").rfind("err usage", 0), 0u);
  EXPECT_EQ(sim_->Command("air-fault " + h + " bogus 0.1").rfind("err usage", 0), 0u);
}

// Both directions delayed at random while both hosts stream: each side
// gets the other's packets whole and in the order they were sent. A
// packet the air carries at the moment an earlier one's delay ends, or
// before the loop has let that one go, still follows it.
TEST_F(AirTest, DelayedPacketsKeepTheirOrderInBothDirections) {
  StartAir({"seed=11"}, {"seed=12"});
  const std::pair<uint16_t, uint16_t> link = Connect();
  EXPECT_EQ(sim_->Command("air-fault all delay 0.2:3 both"), "ok 1");
  struct Side {
    HostPort* port;
    uint16_t handle;
    int credits = 8, sent = 0, got = 0;
  };
  Side sides[2] = {{&a_, link.first}, {&b_, link.second}};
  constexpr int kPackets = 1500;
  auto packet = [](int side, int n) {
    Bytes d(100, uint8_t(side));
    d[1] = uint8_t(n);
    d[2] = uint8_t(n >> 8);
    return d;
  };
  while (sides[0].got < kPackets || sides[1].got < kPackets) {
    for (int s = 0; s < 2; ++s) {
      Side& me = sides[s];
      Bytes burst;
      for (; me.credits > 0 && me.sent < kPackets; --me.credits)
        burst = Cat(burst, AclPacket(me.handle, packet(s, me.sent++)));
      if (!burst.empty()) {
        ASSERT_TRUE(me.port->Write(burst));
      }
    }
    pollfd fds[2] = {{a_.fd(), POLLIN, 0}, {b_.fd(), POLLIN, 0}};
    ASSERT_GT(poll(fds, 2, 20000), 0) << "a got " << sides[0].got << ", b got " << sides[1].got;
    for (int s = 0; s < 2; ++s) {
      if (!(fds[s].revents & POLLIN)) continue;
      Side& me = sides[s];
      Bytes p;
      ASSERT_TRUE(me.port->ReadPacket(&p));
      if (p[0] == 0x04 && p[1] == 0x13) {
        me.credits += H(p, 6);
      } else if (p[0] == 0x02) {
        ASSERT_EQ(p.size(), 105u);
        EXPECT_EQ(p[5], 1 - s);
        ASSERT_EQ(p[6] | p[7] << 8, me.got) << (s ? "b" : "a") << " got the other side's packets out of order";
        EXPECT_EQ(Bytes(p.begin() + 5, p.end()), packet(1 - s, me.got));
        ++me.got;
      }
    }
  }
  EXPECT_GT(std::stoi(sim_->Status(0)["air_delayed"]), 100);
  EXPECT_GT(std::stoi(sim_->Status(1)["air_delayed"]), 100);
  EXPECT_EQ(sim_->Status(0)["air_dropped"], "0");
  EXPECT_EQ(sim_->Violations(), "");
}

// Held air: each side's packets take their air time and free their
// buffers, and reach the peer only once the hold ends, in order; so two
// hosts' packets cross, each sent before the other's arrives.
TEST_F(AirTest, HeldAirLetsBothSidesSendBeforeEitherArrives) {
  StartAir();
  const std::pair<uint16_t, uint16_t> link = Connect();
  const uint16_t ha = link.first, hb = link.second;
  EXPECT_EQ(sim_->Command("air-hold on", 0), "ok 0");
  EXPECT_EQ(sim_->Command("air-hold on", 1), "ok 0");
  const Bytes a1(12, 0xA1), a2(30, 0xA2), b1(20, 0xB1);
  ASSERT_TRUE(a_.Write(Cat(AclPacket(ha, a1), AclPacket(ha, a2))));
  for (int done = 0; done < 2;) done += H(Ev(a_, 0x13), 3);  // both carried, both buffers free
  ASSERT_TRUE(b_.Write(AclPacket(hb, b1)));
  EXPECT_EQ(H(Ev(b_, 0x13), 3), 1);
  EXPECT_EQ(sim_->Status(0)["air_held"], "2");
  EXPECT_EQ(sim_->Status(1)["air_held"], "1");
  // B has its own packet out and has heard nothing of A's.
  Bytes p;
  EXPECT_FALSE(b_.ReadPacket(&p, 300));
  EXPECT_EQ(sim_->Command("air-hold off", 0), "ok 2");
  for (const Bytes& want : {a1, a2}) {
    ASSERT_TRUE(b_.ReadPacket(&p));
    EXPECT_EQ(H(p, 1) & 0x0FFF, hb);
    EXPECT_EQ(Bytes(p.begin() + 5, p.end()), want);
  }
  EXPECT_EQ(sim_->Command("air-hold off", 1), "ok 1");
  ASSERT_TRUE(a_.ReadPacket(&p));
  EXPECT_EQ(Bytes(p.begin() + 5, p.end()), b1);
  // With the hold off, packets go straight on.
  ASSERT_TRUE(a_.Write(AclPacket(ha, a1)));
  ASSERT_TRUE(b_.ReadPacket(&p));
  EXPECT_EQ(Bytes(p.begin() + 5, p.end()), a1);
  EXPECT_EQ(sim_->Status(0)["air_held"], "0");
  EXPECT_EQ(sim_->Command("air-hold maybe").rfind("err usage", 0), 0u);
}

// A scenario's faults apply to every link from the start, seeded: the same
// seed drops the same packets.
TEST_F(AirTest, ScenarioFaultsAreSeeded) {
  std::vector<std::string> runs;
  for (int run = 0; run < 2; ++run) {
    if (run) {
      sim_->Stop();
      a_ = HostPort();
      b_ = HostPort();
    }
    StartAir({"air_drop=0.5", "seed=42"});
    auto [ha, hb] = Connect();
    (void)hb;
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(a_.Write(AclPacket(ha, Bytes(4, uint8_t(i)))));
      Ev(a_, 0x13);
    }
    std::string seen;
    Bytes p;
    while (b_.ReadPacket(&p, 300)) seen += std::to_string(p[5]) + " ";
    EXPECT_EQ(std::to_string(20 - std::count(seen.begin(), seen.end(), ' ')), sim_->Status(0)["air_dropped"]);
    runs.push_back(seen);
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(runs[0], "");
  EXPECT_NE(std::count(runs[0].begin(), runs[0].end(), ' '), 20);
}

}  // namespace
}  // namespace kvlsim

namespace kvlsim {
namespace {

using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Air times as a controller keeps them, here a tenth of real time: an
// inquiry lasts its length with the responses inside it, pages nobody
// answers end at the page timeout, and cancels end them without their
// usual event.
TEST_F(AirTest, InquiryAndPageTimesAndTheirCancels) {
  StartAir({"time_scale=0.1"}, {"time_scale=0.1"});
  const Bytes giac = {0x33, 0x8B, 0x9E}, liac = {0x00, 0x8B, 0x9E};
  // Inquiry Cancel with no inquiry running.
  EXPECT_EQ(CcOn(a_, 0x0402), Bytes{0x0C});
  // Length 2: 2.56 s, a tenth of it here; B answers inside it.
  auto t0 = Clock::now();
  EXPECT_EQ(CsOn(a_, 0x0401, Cat(giac, {2, 0})), 0);
  Bytes res = Ev(a_, 0x02);
  int64_t at_result = MsSince(t0);
  EXPECT_EQ(Bytes(res.begin() + 1, res.begin() + 7), kAddrB);
  EXPECT_EQ(H(res, 13) & 0x8000, 0);  // clock offset bit 15 is reserved
  EXPECT_EQ(Ev(a_, 0x01), Bytes{0});
  int64_t at_end = MsSince(t0);
  EXPECT_GE(at_result, 50);
  EXPECT_GE(at_end, 240);
  EXPECT_LT(at_result, at_end);
  // Cancelled: no Inquiry Complete.
  EXPECT_EQ(CsOn(a_, 0x0401, Cat(giac, {2, 0})), 0);
  EXPECT_EQ(CcOn(a_, 0x0402), Bytes{0});
  std::vector<Bytes> others;
  Bytes done;
  EXPECT_FALSE(a_.ReadEvent(0x01, &done, 400, &others));
  // The limited inquiry access code finds only devices that listen to it.
  EXPECT_EQ(CsOn(a_, 0x0401, Cat(liac, {1, 0})), 0);
  others.clear();
  ASSERT_TRUE(a_.ReadEvent(0x01, &done, 20000, &others));
  EXPECT_TRUE(others.empty());
  EXPECT_EQ(CcOn(b_, 0x0C3A, Cat(Cat({2}, liac), giac)), Bytes{0});
  EXPECT_EQ(CsOn(a_, 0x0401, Cat(liac, {1, 0})), 0);
  res = Ev(a_, 0x02);
  EXPECT_EQ(Bytes(res.begin() + 1, res.begin() + 7), kAddrB);
  EXPECT_EQ(Ev(a_, 0x01), Bytes{0});

  // Page timeout 0x0800 slots (1.28 s, here 128 ms) to an absent device.
  const Bytes absent = {0x09, 0x09, 0x09, 0x09, 0x09, 0x02};
  EXPECT_EQ(CcOn(a_, 0x0C18, {0x00, 0x08}), Bytes{0});
  t0 = Clock::now();
  EXPECT_EQ(CsOn(a_, 0x0405, Cat(absent, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  Bytes cc = Ev(a_, 0x03);
  EXPECT_EQ(cc[0], 0x04);
  EXPECT_GE(MsSince(t0), 110);
  t0 = Clock::now();
  EXPECT_EQ(CsOn(a_, 0x0419, Cat(absent, {1, 0, 0, 0})), 0);
  EXPECT_EQ(Ev(a_, 0x07)[0], 0x04);
  EXPECT_GE(MsSince(t0), 110);
  // Cancelled while it pages: the cancel completes, then 0x02.
  EXPECT_EQ(CsOn(a_, 0x0405, Cat(absent, {0x18, 0xCC, 1, 0, 0, 0, 1})), 0);
  EXPECT_EQ(CcOn(a_, 0x0408, absent), Cat({0}, absent));
  cc = Ev(a_, 0x03);
  EXPECT_EQ(cc[0], 0x02);
  EXPECT_EQ(Bytes(cc.begin() + 3, cc.begin() + 9), absent);
  EXPECT_EQ(CsOn(a_, 0x0419, Cat(absent, {1, 0, 0, 0})), 0);
  EXPECT_EQ(CcOn(a_, 0x041A, absent), Cat({0}, absent));
  EXPECT_EQ(Ev(a_, 0x07)[0], 0x02);
  // Nothing to cancel any more.
  EXPECT_EQ(CcOn(a_, 0x0408, absent), Cat({0x02}, absent));
}

}  // namespace
}  // namespace kvlsim

namespace kvlsim {
namespace {

// Link commands that read back what was set: the piconet clock, the
// automatic flush timeout, and sniff subrating as both sides hear it.
TEST_F(AirTest, LinkClockFlushTimeoutAndSniffSubrating) {
  StartAir();
  auto [ha, hb] = Connect();
  Bytes la = {uint8_t(ha), uint8_t(ha >> 8)}, lb = {uint8_t(hb), uint8_t(hb >> 8)};
  Bytes clk = CcOn(b_, 0x1407, Cat(lb, {1}));
  ASSERT_EQ(clk.size(), 9u);
  EXPECT_EQ(clk[0], 0);
  EXPECT_EQ(Bytes(clk.begin() + 1, clk.begin() + 3), lb);
  EXPECT_EQ(H(clk, 7), 0x0014);  // the piconet clock's accuracy
  EXPECT_EQ(CcOn(a_, 0x0C27, la), Cat(Cat({0}, la), {0, 0}));
  EXPECT_EQ(CcOn(a_, 0x0C28, Cat(la, {0x20, 0x03})), Cat({0}, la));
  EXPECT_EQ(CcOn(a_, 0x0C27, la), Cat(Cat({0}, la), {0x20, 0x03}));
  // B asks for a latency of 0x0100, A for 0x0200 with timeouts 2 and 4.
  EXPECT_EQ(CcOn(b_, 0x0811, Cat(lb, {0x00, 0x01, 0, 0, 0, 0})), Cat({0}, lb));
  Ev(b_, 0x2E);
  Ev(a_, 0x2E);
  EXPECT_EQ(CcOn(a_, 0x0811, Cat(la, {0x00, 0x02, 0x02, 0, 0x04, 0})), Cat({0}, la));
  EXPECT_EQ(Ev(a_, 0x2E), Cat(Cat({0}, la), {0x00, 0x02, 0x00, 0x01, 0x02, 0, 0x04, 0}));
  EXPECT_EQ(Ev(b_, 0x2E), Cat(Cat({0}, lb), {0x00, 0x01, 0x00, 0x02, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kvlsim

namespace kvlsim {
namespace {

// The link policy decides which modes and role switches a link may take,
// and the pager's Allow_Role_Switch whether the acceptor may become master.
TEST_F(AirTest, LinkPolicyAndAllowRoleSwitchAreHonoured) {
  StartAir();
  EXPECT_EQ(CcOn(a_, 0x080F, {0, 0}), Bytes{0});
  auto [ha, hb] = Connect();
  Bytes la = {uint8_t(ha), uint8_t(ha >> 8)};
  EXPECT_EQ(CcOn(a_, 0x080C, la), Cat(Cat({0}, la), {0, 0}));
  EXPECT_EQ(CsOn(a_, 0x0803, Cat(la, {0x20, 0, 0x10, 0, 4, 0, 1, 0})), 0x0C);
  EXPECT_EQ(CsOn(a_, 0x0801, Cat(la, {0x50, 0, 0x20, 0})), 0x0C);
  EXPECT_EQ(CsOn(a_, 0x080B, Cat(kAddrB, {1})), 0x0C);
  // Sniff allowed on this link only.
  EXPECT_EQ(CcOn(a_, 0x080D, Cat(la, {0x04, 0})), Cat({0}, la));
  EXPECT_EQ(CsOn(a_, 0x0803, Cat(la, {0x20, 0, 0x10, 0, 4, 0, 1, 0})), 0);
  EXPECT_EQ(Ev(a_, 0x14)[3], 2);
  EXPECT_EQ(Ev(b_, 0x14)[3], 2);
  EXPECT_EQ(CsOn(a_, 0x080B, Cat(kAddrB, {1})), 0x0C);
  EXPECT_EQ(CsOn(a_, 0x0804, la), 0);
  EXPECT_EQ(Ev(a_, 0x14)[3], 0);
  EXPECT_EQ(Ev(b_, 0x14)[3], 0);
  // The remote's policy counts too: A allows everything, B nothing, so
  // B's link manager refuses; the command is taken and the event says no.
  EXPECT_EQ(CcOn(a_, 0x080D, Cat(la, {0x0F, 0})), Cat({0}, la));
  Bytes lb = {uint8_t(hb), uint8_t(hb >> 8)};
  EXPECT_EQ(CcOn(b_, 0x080D, Cat(lb, {0, 0})), Cat({0}, lb));
  EXPECT_EQ(CsOn(a_, 0x0803, Cat(la, {0x20, 0, 0x10, 0, 4, 0, 1, 0})), 0);
  EXPECT_EQ(Ev(a_, 0x14), Cat(Cat({0x24}, la), {0, 0, 0}));  // still active
  EXPECT_EQ(CsOn(a_, 0x080B, Cat(kAddrB, {1})), 0);
  EXPECT_EQ(Ev(a_, 0x12), Cat(Cat({0x21}, kAddrB), {0}));  // still master
  EXPECT_EQ(CcOn(a_, 0x0809, la), Cat(Cat({0}, la), {0}));
  // Hold and park the same way.
  EXPECT_EQ(CsOn(a_, 0x0801, Cat(la, {0x50, 0, 0x20, 0})), 0);
  EXPECT_EQ(Ev(a_, 0x14), Cat(Cat({0x24}, la), {0, 0, 0}));
  EXPECT_EQ(CsOn(a_, 0x0805, Cat(la, {0x20, 0, 0x10, 0})), 0);
  EXPECT_EQ(Ev(a_, 0x14), Cat(Cat({0x24}, la), {0, 0, 0}));
  // Once B allows them, both go through.
  EXPECT_EQ(CcOn(b_, 0x080D, Cat(lb, {0x05, 0})), Cat({0}, lb));
  EXPECT_EQ(CsOn(a_, 0x080B, Cat(kAddrB, {1})), 0);
  EXPECT_EQ(Ev(a_, 0x12), Cat(Cat({0}, kAddrB), {1}));
  EXPECT_EQ(Ev(b_, 0x12)[7], 0);
  EXPECT_EQ(CsOn(a_, 0x0803, Cat(la, {0x20, 0, 0x10, 0, 4, 0, 1, 0})), 0);
  EXPECT_EQ(Ev(a_, 0x14)[3], 2);
  EXPECT_EQ(Ev(b_, 0x14)[3], 2);
  EXPECT_EQ(CsOn(a_, 0x0406, Cat(la, {0x13})), 0);
  Ev(a_, 0x05);
  Ev(b_, 0x05);

  // A page that allows no role switch: B asks to become master and stays slave.
  EXPECT_EQ(CsOn(a_, 0x0405, Cat(kAddrB, {0x18, 0xCC, 1, 0, 0, 0, 0})), 0);
  Ev(b_, 0x04);
  EXPECT_EQ(CsOn(b_, 0x0409, Cat(kAddrA, {0})), 0);
  std::vector<Bytes> before;
  Bytes cc;
  ASSERT_TRUE(b_.ReadEvent(0x03, &cc, 20000, &before));
  EXPECT_EQ(cc[0], 0);
  for (const Bytes& e : before) EXPECT_NE(e[1], 0x12) << "a role change";
  EXPECT_EQ(CcOn(b_, 0x0809, {cc[1], cc[2]}), (Bytes{0, cc[1], cc[2], 1}));  // slave
}

}  // namespace
}  // namespace kvlsim

// Two whole stacks with an AMP-only channel on the physical link between
// their simulated AMP controllers, both AMP controllers captured:
// - the channel is filled both ways at once (each sender held back by its
//   stack) and every SDU arrives once and in order;
// - a's controller answers a block length of 0 when it asks for its size
//   to be read again: a's stack sends nothing until the controller asks
//   again and gives a valid size, and what waited then arrives whole;
// - a Wi-Fi channel report of a's AMP controller narrows the AFH map of
//   a's BR/EDR controller to keep clear of it, and the map comes back
//   when the physical link goes;
// - every HCI packet of both AMP controllers decodes in tshark with no
//   fault, and no physical-link key is in those captures.
#include <set>
#include <sstream>
#include <thread>

#include "amp_pl_e2e.h"

namespace {

using amp_e2e::AmpPlE2e;
using kvl_peer::StackPeer;

class AmpAcceptE2e : public AmpPlE2e {
 protected:
  void SetUp() override {
    sim_options_ = [this](kvlsim::SimOptions& o) {
      for (int i : {0, 1}) o.controllers[size_t(i)].settings.push_back("amp_btsnoop=" + amp_cap(i));
    };
  }
  std::string amp_cap(int i) { return root_.path() + (i == 0 ? "/a_amp.btsnoop" : "/b_amp.btsnoop"); }
  // from writes n SDUs of size bytes on cid as fast as its stack takes
  // them; *held counts the writes the stack held back (out of buffers,
  // congested, or refused while congested); 30 s without all written is
  // an error.
  static void Fill(StackPeer* from, const std::string& cid, int size, int n, int* held, std::string* err) {
    int sent = 0;
    std::string r;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sent < n) {
      if (std::chrono::steady_clock::now() > give_up) {
        *err = "stalled after " + std::to_string(sent) + " SDUs: " + r;
        return;
      }
      const int k = std::min(16, n - sent);
      r = from->Do("amp_send " + cid + " " + std::to_string(size) + " " + std::to_string(k));
      if (r.rfind("OK", 0) == 0) {
        sent += k;
        continue;
      }
      const size_t at = r.find(" after ");
      if (at == std::string::npos) {
        *err = r;
        return;
      }
      sent += std::stoi(r.substr(at + 7));
      ++*held;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Polls to's channel until it has received bytes in sdus SDUs, each
  // once and in order (10 s at most); the last answer.
  static std::string Received(StackPeer* to, const std::string& cid, int bytes, int sdus) {
    const std::string whole = "OK amp_rx " + std::to_string(bytes) + " " + std::to_string(sdus) + " 0";
    std::string rx;
    for (int i = 0; i < 200 && rx != whole; ++i) {
      rx = to->Do("amp_rx " + cid);
      if (rx != whole) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return rx;
  }
  // What tshark finds wrong in an AMP controller's capture, less its one
  // false alarm there: tshark opens a handle's session only on Connection
  // Complete, so data on a logical link is "out of any connection handle
  // session"; excused only as the frame's sole complaint and on a handle a
  // successful Logical Link Complete gave.
  static std::string AmpFaults(const std::string& file) {
    std::set<std::string> logical;
    std::istringstream ll(kvl::test::run("tshark -r '" + file +
                                         "' -Y 'bthci_evt.code == 0x45 && bthci_evt.status == 0' -T fields "
                                         "-e bthci_evt.logical_link_handle 2>/dev/null"));
    for (std::string h; std::getline(ll, h);) logical.insert(h);
    std::set<std::string> excused;
    std::istringstream out(kvl::test::run("tshark -r '" + file +
                                          "' -Y '_ws.expert.severity >= error && !_ws.malformed' -T fields "
                                          "-E occurrence=a -E aggregator='|' -e frame.number -e bthci_acl.chandle "
                                          "-e _ws.expert.message 2>/dev/null"));
    for (std::string line; std::getline(out, line);) {
      std::vector<std::string> f = kvl::test::split(line, '\t');
      if (f.size() == 3 && logical.count(f[1]) && f[2] == "Frame is out of any \"connection handle\" session")
        excused.insert(f[0]);
    }
    std::string left;
    std::istringstream faults(kvl::test::capture_faults(file));
    for (std::string line; std::getline(faults, line);)
      if (!excused.count(line.substr(0, line.find('\t')))) left += line + "\n";
    return left;
  }
  static std::string Whole(int bytes, int sdus) {
    return "OK amp_rx " + std::to_string(bytes) + " " + std::to_string(sdus) + " 0";
  }
};

// The AFH map command with channels first..last taken out (none when
// first is 0xFF), as the simulator lists it.
std::string afh_command(unsigned first, unsigned last) {
  uint8_t map[10];
  std::fill(std::begin(map), std::end(map), 0xFF);
  map[9] = 0x7F;
  for (unsigned ch = first; first != 0xFF && ch <= last; ++ch) map[ch / 8] = uint8_t(map[ch / 8] & ~(1u << (ch % 8)));
  std::string s = "3f0c0a";
  char b[3];
  for (uint8_t v : map) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

TEST_F(AmpAcceptE2e, FilledBothWaysHeldOnBlockSizeZeroAndAfhKeptClear) {
  ASSERT_NO_FATAL_FAILURE(PairAndRegister("6"));
  ASSERT_TRUE(a_->Ok("amp_get " + kAddrB + " info")) << diag();
  ASSERT_TRUE(Knows(a_.get(), kAddrB, "info")) << a_->Do("amp_rc " + kAddrB) << diag();
  std::string cid_a, cid_b;
  ASSERT_NO_FATAL_FAILURE(ConnectAndConfigure(&cid_a, &cid_b));
  ASSERT_TRUE(WaitState(a_.get(), "OPERATING 1")) << a_->Do("amp_pl_state") << diag();
  for (auto [p, c] : {std::pair{a_.get(), cid_a}, std::pair{b_.get(), cid_b}})
    ASSERT_EQ("OK amp_chan 3 0 1", p->Do("amp_chan " + c).substr(0, 17)) << diag();

  // Both ways at once, each sender faster than the link.
  constexpr int kSdus = 384, kSizeA = 600, kSizeB = 500;
  int held_a = 0, held_b = 0;
  std::string err_a, err_b;
  std::thread a_to_b([&] { Fill(a_.get(), cid_a, kSizeA, kSdus, &held_a, &err_a); });
  Fill(b_.get(), cid_b, kSizeB, kSdus, &held_b, &err_b);
  a_to_b.join();
  ASSERT_EQ("", err_a) << diag();
  ASSERT_EQ("", err_b) << diag();
  EXPECT_EQ(Whole(kSizeA * kSdus, kSdus), Received(b_.get(), cid_b, kSizeA * kSdus, kSdus)) << diag();
  EXPECT_EQ(Whole(kSizeB * kSdus, kSdus), Received(a_.get(), cid_a, kSizeB * kSdus, kSdus)) << diag();
  EXPECT_GT(held_a, 0);  // the link was full both ways
  EXPECT_GT(held_b, 0);

  // a's controller asks for its block size and answers 0: nothing goes.
  ASSERT_EQ("ok", sim_->Command("amp-commands clear", 0));
  ASSERT_EQ("ok", sim_->Command("amp-block-len 0", 0));
  ASSERT_EQ("ok", sim_->Command("amp-total0", 0));
  EXPECT_TRUE(kvl_test::wait_for([&] { return sim_->Command("amp-commands", 0) == "ok 0a1000"; }))
      << sim_->Command("amp-commands", 0);
  ASSERT_TRUE(a_->Ok("amp_send " + cid_a + " 300 4")) << diag();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Whole(kSizeA * kSdus, kSdus), b_->Do("amp_rx " + cid_b));
  // It asks again and answers 400: what waited goes, in order.
  ASSERT_EQ("ok", sim_->Command("amp-block-len 400", 0));
  ASSERT_EQ("ok", sim_->Command("amp-total0", 0));
  EXPECT_TRUE(kvl_test::wait_for([&] { return sim_->Command("amp-commands", 0) == "ok 0a1000 0a1000"; }))
      << sim_->Command("amp-commands", 0);
  EXPECT_EQ(Whole(kSizeA * kSdus + 4 * 300, kSdus + 4), Received(b_.get(), cid_b, kSizeA * kSdus + 4 * 300, kSdus + 4))
      << diag();

  // Each AMP controller reported its Wi-Fi channel (6, 20 MHz) when the
  // link came up: each BR/EDR controller keeps clear of channels 23 to 47.
  for (size_t c : {0, 1}) {
    ASSERT_FALSE(Commands(c, "3f0c").empty()) << c;
    EXPECT_EQ(afh_command(23, 47), Commands(c, "3f0c").back()) << c;
  }
  // a's Wi-Fi moves to channel 1 at 40 MHz: a keeps clear of 0 to 32.
  const size_t afh_a = Commands(0, "3f0c").size(), afh_b = Commands(1, "3f0c").size();
  ASSERT_EQ("ok", sim_->Command("amp-channel 0x2c01", 0));
  EXPECT_TRUE(kvl_test::wait_for([&] { return Commands(0, "3f0c").size() == afh_a + 1; })) << diag();
  ASSERT_EQ(afh_a + 1, Commands(0, "3f0c").size());
  EXPECT_EQ(afh_command(0, 32), Commands(0, "3f0c").back());
  // The link goes: both have their whole map back (none was set before).
  ASSERT_TRUE(a_->Ok("amp_disconnect " + cid_a)) << diag();
  EXPECT_EQ("amp_disc_ind " + cid_b, b_->WaitEvent("amp_disc_ind ")) << diag();
  ASSERT_TRUE(a_->Ok("amp_pl_disc")) << diag();
  EXPECT_TRUE(WaitState(a_.get(), "none")) << a_->Do("amp_pl_state") << diag();
  EXPECT_TRUE(WaitState(b_.get(), "none")) << b_->Do("amp_pl_state") << diag();
  for (auto [c, n] : {std::pair{size_t(0), afh_a + 2}, std::pair{size_t(1), afh_b + 1}}) {
    const size_t ctrl = c, want = n;  // (a lambda cannot capture a structured binding in C++20)
    EXPECT_TRUE(kvl_test::wait_for([&] { return Commands(ctrl, "3f0c").size() == want; })) << c;
    ASSERT_EQ(n, Commands(c, "3f0c").size()) << c;
    EXPECT_EQ(afh_command(0xFF, 0xFF), Commands(c, "3f0c").back()) << c;
  }
  EXPECT_EQ("", sim_->Violations());
  ASSERT_NO_FATAL_FAILURE(StopCounted());

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(amp_cap(i));
    EXPECT_EQ("", AmpFaults(amp_cap(i)));
    // The physical and logical links' events, the completed blocks, and
    // the channel's data on its logical link.
    std::string evts = kvl::test::run("tshark -r '" + amp_cap(i) + "' -Y bthci_evt -T fields -e bthci_evt.code 2>/dev/null");
    for (const char* want : {"0x40", "0x45", "0x48"}) EXPECT_NE(std::string::npos, evts.find(want)) << want;
    std::string acl = kvl::test::run("tshark -r '" + amp_cap(i) + "' -Y bthci_acl -T fields -e frame.number 2>/dev/null");
    EXPECT_GT(size_t(std::count(acl.begin(), acl.end(), '\n')), size_t(2 * kSdus));
    // The physical-link key is not in the capture: its bytes are zero.
    std::string keys = kvl::test::run("tshark -r '" + amp_cap(i) +
                                      "' -Y 'bthci_cmd.opcode == 0x0435 || bthci_cmd.opcode == 0x0436' -T fields "
                                      "-e bthci_cmd.dedicated_amp_key 2>/dev/null");
    EXPECT_FALSE(keys.empty());
    EXPECT_EQ(std::string::npos, keys.find_first_not_of("0:\n")) << keys;
  }
}

}  // namespace

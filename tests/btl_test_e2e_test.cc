// kvld as a process on the simulated controller, driven by a factory test
// tool through the client interface: test mode on SUB_TEST (the mode
// table, device under test, the TX, RX and carrier tests with the
// controller's answers, the reset that leaves a test state and its
// time-out), the test client's stack commands and capture control, the DM
// command sub-system SUB_DM with its allow-list, and the framework's DTUN
// test-mode switch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "btl_fixture.h"
#include "platform/testing/kvl_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_e2e;
using kvl_btl::Bytes;
using kvl_test::wait_for;

constexpr uint32_t kAll = 0xFFFFFFFFu;

Bytes u32(uint32_t v) {
  Bytes b(4);
  kvl::ByteWriter(b).u32le(v);
  return b;
}
uint32_t u32_at(const Bytes& b, size_t at) {
  kvl::ByteReader r(b.data() + at, b.size() > at ? b.size() - at : 0);
  return r.u32le();
}
std::string hex(const Bytes& b) {
  std::string s;
  for (uint8_t x : b) {
    char t[3];
    snprintf(t, sizeof(t), "%02x", x);
    s += t;
  }
  return s;
}

class BtlTestMode : public kvl_btl::BtlSim {
 protected:
  static void SetUpTestSuite() { start_sim_with(""); }
  void SetUp() override {
    BtlSim::SetUp();
    property_set("service.zntv.bt.tst_reset_tout", "10");
    property_set("service.zntv.bt.uids.DM", std::to_string(getuid()).c_str());
  }
  void TearDown() override {
    for (int* fd : {&tst_, &dm_})
      if (*fd >= 0) close(*fd);
    BtlSim::TearDown();
  }
  // Registers sub on a new connection; the connection, or -1.
  int attach(uint16_t sub) {
    int fd = -1;
    bool ok = wait_for(
        [&] {
          int st = kvlif::register_sub(base_, sub, &fd);
          if (st == 0) return true;
          if (fd >= 0) close(fd);
          fd = -1;
          return false;
        },
        10s);
    return ok ? fd : -1;
  }
  void start() {
    start_kvld({"-hb", "0"});
    ASSERT_TRUE(wait_ready()) << log_text();
    tst_ = attach(SUB_TEST);
    ASSERT_GE(tst_, 0) << log_text();
  }
  bool send(uint16_t id, const Bytes& p) { return kvlif::send_frame(tst_, id, SUB_TEST, p); }
  bool mode(uint16_t id, uint32_t word) { return send(id, u32(word)); }
  // The next reply other than the RX test's reports (kept in rx_reports_);
  // id 0 when none came in time.
  kvlif::Frame reply(int ms = 8000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return {};
      auto f = kvlif::read_frame(tst_, left);
      if (!f) return {};
      EXPECT_EQ(SUB_TEST, f->sub);
      if (f->id == KVLIF_TST_SEND_TST_CMD_RSP && f->payload.size() >= 4 && u32_at(f->payload, 0) == 0x0201FFFFu) {
        rx_reports_.push_back(f->payload);
        continue;
      }
      return *f;
    }
  }
  // Expects the reply id with these u32 fields.
  void expect(uint16_t id, std::vector<uint32_t> words, int ms = 8000) {
    kvlif::Frame f = reply(ms);
    ASSERT_EQ(id, f.id) << std::hex << "got 0x" << f.id << " " << hex(f.payload);
    ASSERT_EQ(words.size() * 4, f.payload.size()) << hex(f.payload);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], u32_at(f.payload, 4 * i)) << std::hex << i;
  }
  // A TX/RX test request: the mode code, the carrier selector, the address
  // and the fields 11 to 22 as given.
  static Bytes txrx(uint32_t code, uint8_t sel, const Bytes& fields) {
    Bytes b = u32(code);
    b.push_back(sel);
    b.insert(b.end(), kAddr.begin(), kAddr.end());
    b.insert(b.end(), fields.begin(), fields.end());
    b.resize(23, 0);
    return b;
  }
  // The length and parameters of the last command with this opcode ("" for none).
  std::string last_params(uint16_t op) {
    auto c = commands(*sim_);
    for (int i = int(c.size()) - 1; i >= 0; --i)
      if (c[size_t(i)].rfind(opcode_hex(op), 0) == 0) return c[size_t(i)].substr(4);
    return "";
  }
  // The controller came up again after the reset test mode asked for.
  bool wait_up(size_t ups_before, std::chrono::seconds d = 20s) {
    return wait_for([&] { return count_in_log("BTM Device Status: BTM_DEV_STATUS_UP") > ups_before; }, d);
  }
  size_t count_in_log(const std::string& s) { return kvl_test::count_of(log_text(), s); }
  // The application layer's debug lines on (layer 40), as the test tool sets it.
  void debug_lines_on() {
    ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0xFFFF2805));
    expect(KVLIF_TST_SET_TESTMODE_RSP, {0xFFFF2805});
  }
  bool no_reply_for(int ms) { return reply(ms).id == 0; }
  // Capture control: 'Q' open, 'R' close; true when answered with status 0.
  bool snoop(char letter) {
    Bytes b = u32(0x03000000);
    b.insert(b.end(), {1, 0, uint8_t(letter)});
    if (!send(KVLIF_TST_SEND_TST_CMD, b)) return false;
    kvlif::Frame f = reply();
    return f.id == KVLIF_TST_SEND_TST_CMD_RSP && hex(f.payload) == std::string("000000030200") + hex({uint8_t(letter)}) + "00";
  }

  static inline const Bytes kAddr = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  int tst_ = -1;
  int dm_ = -1;
  std::vector<Bytes> rx_reports_;
};

// The mode words: a GET only reads (it used to enable test mode), device
// under test only once enabled, trace levels, unknown words unanswered,
// and leaving from a test state answered when the reset completes.
TEST_F(BtlTestMode, ModeTableGetOnlyReadsAndDutLeavesThroughAReset) {
  start();
  debug_lines_on();
  ASSERT_TRUE(mode(KVLIF_TST_GET_TST_STATE, 1));
  expect(KVLIF_TST_GET_TST_STATE_RSP, {0});
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, kAll));
  expect(KVLIF_TST_GET_TST_STATE_RSP, {0});  // the GET above did not enable test mode
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0x11));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {0});
  EXPECT_EQ(0, count_op(commands(*sim_), 0x1803));
  // An unknown word gets no answer: the next reply is the GET's.
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0x22));
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 1));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {1});
  ASSERT_TRUE(mode(KVLIF_TST_GET_TST_STATE, 0));
  expect(KVLIF_TST_GET_TST_STATE_RSP, {1});
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0x11));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {0x11});
  // Device under test: auto-accept for every device, both scans, events
  // off, then Enable Device Under Test Mode.
  ASSERT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0x1803) == 1; }, 5s));
  EXPECT_EQ("03020002", last_params(0x0C05));
  EXPECT_EQ("0103", last_params(0x0C1A));
  EXPECT_EQ("080000000000000000", last_params(0x0C01));
  EXPECT_EQ(1, count_op(commands(*sim_), 0x1803));
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0x11));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {0x11});
  // Leaving: a controller reset, answered once the controller is up.
  ASSERT_TRUE(sim_->Ok("commands clear"));
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {0}, 20000);
  auto c = commands(*sim_);
  EXPECT_EQ(1, count_op(c, 0x0C03));
  EXPECT_LT(index_of(c, 0x0C03), index_of(c, 0x1003)) << "answered before the controller was up";
  ASSERT_TRUE(mode(KVLIF_TST_GET_TST_STATE, 0));
  expect(KVLIF_TST_GET_TST_STATE_RSP, {0});
  // Leaving again from off needs no reset.
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {0});
  EXPECT_EQ(1, count_op(commands(*sim_), 0x0C03));
}

// TX, carrier and RX tests: refused before test mode and beyond the mode
// table; the vendor commands' bytes by their fields; the controller's
// status as the answer; a test request in another test state resets
// towards idle and is refused unanswered; RX reports reach the client.
TEST_F(BtlTestMode, TxRxAndCarrierTestsSendTheirCommandsAndAnswerTheControllerStatus) {
  start();
  debug_lines_on();
  std::string dir = root_->path() + "/mnt/sdcard";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(snoop('Q'));
  // Fields 11 to 22: 11..14 = 0x4b..0x4e, 15 hopping 1, 16, 17, 18 pattern 8,
  // 19..22.
  Bytes f = {0x4B, 0x4C, 0x4D, 0x4E, 0x01, 0x50, 0x51, 0x08, 0x53, 0x54, 0x55, 0x56};
  ASSERT_TRUE(send(KVLIF_TST_TX_RX_TEST, txrx(0x31, 0, f)));
  expect(KVLIF_TST_TX_RX_TEST_RSP, {0x31, kAll});
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 1));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {1});
  for (uint32_t code : {0x51u, 0xF1u, kAll}) {
    ASSERT_TRUE(send(KVLIF_TST_TX_RX_TEST, txrx(code, 0, f)));
    expect(KVLIF_TST_TX_RX_TEST_RSP, {code, kAll});
  }
  EXPECT_EQ(0, count_op(commands(*sim_), 0xFC51) + count_op(commands(*sim_), 0xFC52));
  // TX test: address, m = 1 with field 13, 16, 17, 20, 21, 22, p = 8 with 19.
  ASSERT_TRUE(send(KVLIF_TST_TX_RX_TEST, txrx(0x31, 0, f)));
  expect(KVLIF_TST_TX_RX_TEST_RSP, {0x31, 0});
  EXPECT_EQ("0f" + hex(kAddr) + "014d50515455560853", last_params(0xFC51));
  EXPECT_EQ("tx", sim_->Status()["test"]);
  // A carrier test while the TX test runs: reset towards idle, refused,
  // nothing answered.
  size_t ups = count_in_log("BTM Device Status: BTM_DEV_STATUS_UP");
  ASSERT_TRUE(send(KVLIF_TST_TX_RX_TEST, txrx(0x21, 1, f)));
  ASSERT_TRUE(wait_up(ups)) << log_text();
  EXPECT_EQ("none", sim_->Status()["test"]);
  EXPECT_TRUE(no_reply_for(500));
  EXPECT_EQ(0, count_op(commands(*sim_), 0xFC14));
  // From idle the carrier with selector 1: the two bytes 01 02.
  ASSERT_TRUE(send(KVLIF_TST_TX_RX_TEST, txrx(0x21, 1, f)));
  expect(KVLIF_TST_TX_RX_TEST_RSP, {0x21, 0});
  EXPECT_EQ("020102", last_params(0xFC14));
  ups = count_in_log("BTM Device Status: BTM_DEV_STATUS_UP");
  ASSERT_TRUE(send(KVLIF_TST_TX_RX_TEST, txrx(0x41, 0, f)));  // refused: another test runs
  ASSERT_TRUE(wait_up(ups)) << log_text();
  // RX test: address, 11 and 12, 13, 16, 17, 20, 21, 22; then its reports.
  ASSERT_TRUE(send(KVLIF_TST_TX_RX_TEST, txrx(0x41, 0, f)));
  expect(KVLIF_TST_TX_RX_TEST_RSP, {0x41, 0});
  EXPECT_EQ("0e" + hex(kAddr) + "4b4c4d5051545556", last_params(0xFC52));
  ASSERT_TRUE(wait_for([&] {
    reply(300);
    return rx_reports_.size() >= 2;
  }, 10s));
  for (const Bytes& r : rx_reports_) {
    // FF FF 01 02, length 11, the vendor event code, the 10 event bytes.
    ASSERT_EQ(17u, r.size()) << hex(r);
    EXPECT_EQ("ffff01020b00ff07", hex(Bytes(r.begin(), r.begin() + 8)));
  }
  EXPECT_EQ(1, rx_reports_[0][8]);  // report numbers in order
  EXPECT_EQ(2, rx_reports_[1][8]);
  // The RX test again while it runs: the reset towards idle ends it and
  // the request is refused unanswered (its command does not go out beside
  // the reset); the reports stop.
  ups = count_in_log("BTM Device Status: BTM_DEV_STATUS_UP");
  ASSERT_TRUE(send(KVLIF_TST_TX_RX_TEST, txrx(0x41, 0, f)));
  ASSERT_TRUE(wait_up(ups)) << log_text();
  EXPECT_EQ("none", sim_->Status()["test"]);
  EXPECT_EQ(1, count_op(commands(*sim_), 0xFC52));
  EXPECT_TRUE(no_reply_for(300));  // the reports sent before the reset
  rx_reports_.clear();
  EXPECT_TRUE(no_reply_for(600));
  EXPECT_TRUE(rx_reports_.empty());
  // Leaving from idle is answered at once.
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {0});
  // The capture of it all: the test commands and reports, none malformed.
  ASSERT_TRUE(snoop('R'));
  std::vector<std::string> files;
  for (auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  ASSERT_EQ(1u, files.size());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  auto frames = [&](const std::string& filter) {
    return kvl::test::run("tshark -r '" + files[0] + "' -Y '" + filter + "' -T fields -e frame.number 2>/dev/null");
  };
  EXPECT_EQ("", kvl::test::capture_faults(files[0]));
  for (const char* op : {"0xfc51", "0xfc52", "0xfc14"}) EXPECT_NE("", frames(std::string("bthci_cmd.opcode == ") + op)) << op;
  EXPECT_NE("", frames("bthci_evt.code == 0xff"));
}

// A reset that never completes: the pending answer comes as failed after
// the time-out; the controller's later "up" still ends test mode.
TEST_F(BtlTestMode, AResetThatDoesNotCompleteIsAnsweredAsFailedAfterItsTimeOut) {
  property_set("service.zntv.bt.tst_reset_tout", "2");
  start();
  debug_lines_on();
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 1));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {1});
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0x11));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {0x11});
  // The controller takes the reset and does not answer it; the device
  // manager's own retry after 4 s is answered.
  ASSERT_TRUE(sim_->Ok("fault drop 0c03"));
  ASSERT_TRUE(sim_->Ok("commands clear"));
  size_t ups = count_in_log("BTM Device Status: BTM_DEV_STATUS_UP");
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(mode(KVLIF_TST_SET_TESTMODE, 0));
  expect(KVLIF_TST_SET_TESTMODE_RSP, {kAll}, 10000);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_EQ(0u, count_in_log("BTM Device Status: BTM_DEV_STATUS_UP") - ups) << "the answer came after the reset";
  ASSERT_TRUE(wait_up(ups, 30s)) << log_text();
  EXPECT_EQ(2, count_op(commands(*sim_), 0x0C03));
  ASSERT_TRUE(wait_for([&] {
    mode(KVLIF_TST_GET_TST_STATE, 0);
    kvlif::Frame f = reply();
    return f.id == KVLIF_TST_GET_TST_STATE_RSP && u32_at(f.payload, 0) == 0;
  }, 10s));
  EXPECT_TRUE(no_reply_for(300)) << "a second answer to the same request";
}

// The stack commands and capture control of SEND_TST_CMD, with the
// capture read back by tshark.
TEST_F(BtlTestMode, StackCommandsAndCaptureControlAnswerTheirStatus) {
  start();
  auto cmd = [&](uint32_t word, const Bytes& data) {
    Bytes b = u32(word);
    b.push_back(uint8_t(data.size()));
    b.push_back(uint8_t(data.size() >> 8));
    b.insert(b.end(), data.begin(), data.end());
    return send(KVLIF_TST_SEND_TST_CMD, b);
  };
  // Command word, length, rest of one answer.
  auto answer = [&] {
    kvlif::Frame f = reply();
    EXPECT_EQ(KVLIF_TST_SEND_TST_CMD_RSP, f.id);
    return hex(f.payload);
  };
  std::string dir = root_->path() + "/mnt/sdcard";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(sim_->Ok("commands clear"));
  // No place for a capture: 'Q' fails, and 'S' finds none open.
  ASSERT_TRUE(cmd(0x03000000, {'Q'}));
  EXPECT_EQ("00000003" "0200" "5101", answer());
  std::filesystem::create_directories(dir);
  struct Case {
    uint32_t word;
    Bytes data;
    std::string answer;  // "" for none
  } cases[] = {
      {0x03000000, {'S'}, "00000003" "0200" "5301"},
      {0x03000000, {'Q'}, "00000003" "0200" "5100"},
      {0x03000000, {'S'}, "00000003" "0200" "5300"},
      {0x03000000, {'X'}, "00000003" "0200" "5801"},
      {0x01000C3F, {0, 40}, "3f0c0001" "0100" "00"},
      {0x01001804, {5}, "04180001" "0100" "00"},
      {0x01001804, {6}, "04180001" "0100" "01"},
      {0x01000C01, {1}, "010c0001" "0100" "01"},
      {0x05000000, {1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " " << hex(c.data));
    ASSERT_TRUE(cmd(c.word, c.data));
    if (!c.answer.empty()) {
      EXPECT_EQ(c.answer, answer());
    }
  }
  // The commands are answered in order: an answer to the last one, which
  // has none, would be read in place of the capture close's below.
  // Closed once the controller has the commands, so that they are in it.
  ASSERT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0x1804) > 0; }, 5s));
  ASSERT_TRUE(cmd(0x03000000, {'R'}));
  EXPECT_EQ("00000003" "0200" "5200", answer());
  ASSERT_TRUE(cmd(0x03000000, {'S'}));
  EXPECT_EQ("00000003" "0200" "5301", answer());
  auto cmds = commands(*sim_);
  EXPECT_EQ("0a" "0000000000feffffff7f", last_params(0x0C3F)) << "AFH channels 0 to 40 off";
  // Debug mode on (5), and 6 refused with nothing sent.
  EXPECT_EQ("0101", last_params(0x1804));
  EXPECT_EQ(1, count_op(cmds, 0x1804)) << "the refused value reached the controller";
  // The capture holds the commands of its time, none malformed.
  std::vector<std::string> files;
  for (auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  ASSERT_EQ(1u, files.size());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  EXPECT_EQ("", kvl::test::capture_faults(files[0]));
  EXPECT_NE("", kvl::test::run("tshark -r '" + files[0] + "' -Y 'bthci_cmd.opcode == 0x0c3f' -T fields -e frame.number 2>/dev/null"));
  EXPECT_NE("", kvl::test::run("tshark -r '" + files[0] + "' -Y 'bthci_cmd.opcode == 0x1804' -T fields -e frame.number 2>/dev/null"));
}

// SUB_DM: memory write and read by 0xFC0A with the answer's layout;
// commands shorter than their layout dropped; the security mode; both
// only for a client the sub-system's allow-list admits; and the
// framework's DTUN test-mode switch answered on SUB_TEST.
TEST_F(BtlTestMode, DmCommandsReachTheControllerOnlyWholeAndOnlyFromAdmittedClients) {
  start();
  dm_ = attach(SUB_DM);
  ASSERT_GE(dm_, 0);
  auto dm = [&](uint16_t cmd, uint16_t sub, const Bytes& rest, int len_adjust = 0) {
    Bytes b = u32(uint32_t(int(4 + rest.size()) + len_adjust));
    b.insert(b.end(), {uint8_t(cmd), uint8_t(cmd >> 8), uint8_t(sub), uint8_t(sub >> 8)});
    b.insert(b.end(), rest.begin(), rest.end());
    return kvlif::send_frame(dm_, KVLIF_DM_CMD, SUB_DM, b);
  };
  auto dm_evt = [&] {
    auto f = kvlif::read_frame(dm_, 5000);
    EXPECT_TRUE(f && f->id == KVLIF_DM_EVT && f->sub == SUB_DM);
    return f ? hex(f->payload) : "";
  };
  const Bytes addr = {0x10, 0x20, 0x08, 0x00};
  Bytes poke = {5};
  poke.insert(poke.end(), addr.begin(), addr.end());
  poke.insert(poke.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  Bytes peek = {4};
  peek.insert(peek.end(), addr.begin(), addr.end());
  // len 13: the vendor command with 9 parameter bytes.
  ASSERT_TRUE(dm(63, 10, poke));
  EXPECT_EQ("07000000" "3f000a00" "0100" "00", dm_evt());
  EXPECT_EQ("09" + hex(poke), last_params(0xFC0A));
  ASSERT_TRUE(dm(63, 10, peek));
  // len 11, cmd 63, sub-command 10, n 5, status and the word written.
  EXPECT_EQ("0b000000" "3f00" "0a00" "0500" "00deadbeef", dm_evt());
  EXPECT_EQ("05" + hex(peek), last_params(0xFC0A));
  // Dropped: shorter than the header, a len past the frame, a memory
  // access without its address, data the vendor command cannot carry, an
  // unknown sub-command.
  ASSERT_TRUE(sim_->Ok("commands clear"));
  ASSERT_TRUE(kvlif::send_frame(dm_, KVLIF_DM_CMD, SUB_DM, Bytes{13, 0, 0, 0, 63, 0, 10}));
  ASSERT_TRUE(dm(63, 10, peek, +4));
  ASSERT_TRUE(dm(63, 10, Bytes{4, 0x10, 0x20, 0x08}));
  Bytes big = peek;
  big.resize(5 + 251, 0x77);
  ASSERT_TRUE(dm(63, 10, big));
  ASSERT_TRUE(dm(63, 11, peek));
  // The security mode: 4 passed on (simple pairing, debug off), 7 as 0
  // (nothing sent).
  ASSERT_TRUE(dm(0x1000, 7, {}));
  ASSERT_TRUE(dm(0x1000, 4, {}));
  ASSERT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0x1804) == 1; }, 5s));
  auto c = commands(*sim_);
  EXPECT_EQ("00", last_params(0x1804).substr(2));
  EXPECT_EQ(1, count_op(c, 0x0C56));
  EXPECT_EQ(0, count_op(c, 0xFC0A)) << "a dropped command reached the controller";
  // The answers come in the order of the commands: the first one after
  // the dropped commands is the answer to a peek sent after them.
  ASSERT_TRUE(dm(63, 10, peek));
  EXPECT_EQ("0b000000" "3f00" "0a00" "0500" "00deadbeef", dm_evt()) << "an answer to a dropped command";
  // The allow-list narrowed to another user: this client's requests are
  // dropped, and a new client is refused. The client's frames are handled
  // in order, each request traced before it is carried out: once a frame
  // of an id the sub-system does not know has been traced, the two
  // requests before it have been dropped or traced as carried out.
  property_set("service.zntv.bt.uids.DM", std::to_string(getuid() + 1).c_str());
  const size_t dropped = count_in_log("client not allowed, request dropped");
  const size_t peeks = count_in_log("super_peek_poke: acc_type"), modes = count_in_log("set_security_mode: sec_mode");
  const size_t unknown = count_in_log("btapp_dm_on_rx_ctrl: Oops, unknown id 4607");
  ASSERT_TRUE(dm(63, 10, peek));
  ASSERT_TRUE(dm(0x1000, 5, {}));
  ASSERT_TRUE(kvlif::send_frame(dm_, 0x11FF, SUB_DM, Bytes(8)));
  ASSERT_TRUE(wait_for([&] { return count_in_log("btapp_dm_on_rx_ctrl: Oops, unknown id 4607") > unknown; }, 10s))
      << log_text();
  EXPECT_EQ(dropped + 2, count_in_log("client not allowed, request dropped"));
  EXPECT_EQ(peeks, count_in_log("super_peek_poke: acc_type")) << "a peek of a client no longer admitted";
  EXPECT_EQ(modes, count_in_log("set_security_mode: sec_mode")) << "a security mode of a client no longer admitted";
  c = commands(*sim_);
  EXPECT_EQ(1, count_op(c, 0xFC0A));  // the peek that followed the dropped commands
  EXPECT_EQ(1, count_op(c, 0x1804));
  int other = -1;
  EXPECT_EQ(KVLIF_STATUS_SUB_NOT_REGISTERED, kvlif::register_sub(base_, SUB_DM, &other));
  if (other >= 0) close(other);
  // DTUN_METHOD_DM_SET_TESTMODE: 1 switches test mode on, a trace-level
  // word sends nothing, 2 and all ones switch it off; answers on SUB_TEST.
  // The calls are answered in order, so an answer to one that sends
  // nothing (a call too short, a trace-level word) would be read in place
  // of the next call's; the next two answers differ (1, then 0), so
  // whichever it held, one of them would be wrong.
  ASSERT_TRUE(wait_for([&] { return kvlif::register_sub(base_, SUB_DTUN, &dtun_) == 0; }, 10s));
  ASSERT_TRUE(method(DTUN_METHOD_DM_SET_TESTMODE, {1, 0, 0}));  // too short: dropped
  for (auto [word, want] : std::vector<std::pair<uint32_t, uint32_t>>{
           {1, 1}, {2, 0}, {0xFFFF0503, kAll}, {1, 1}, {kAll, 0}}) {
    SCOPED_TRACE(testing::Message() << std::hex << word);
    ASSERT_TRUE(method(DTUN_METHOD_DM_SET_TESTMODE, u32(word)));
    if (want != kAll) expect(KVLIF_TST_SET_TESTMODE_RSP, {want});
  }
}

// The test client tool drives both sub-systems as a factory tool would,
// and prints the test replies by their names (the daemon's trace leaves
// them unnamed): a script waits for them by name.
TEST_F(BtlTestMode, TheTestClientToolDrivesTestModeAndTheDmCommands) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  std::vector<std::string> lines;
  ASSERT_EQ(0, run_client("register TEST\n"
                          "send TEST KVLIF_TST_SET_TESTMODE 01000000\n"
                          "wait KVLIF_TST_SET_TESTMODE_RSP 5\n"
                          "send TEST KVLIF_TST_SEND_TST_CMD 00000003010058\n"
                          "wait KVLIF_TST_SEND_TST_CMD_RSP 5\n"
                          "register DM\n"
                          "send DM KVLIF_DM_CMD 0d0000003f000a00051020080044332211\n"
                          "wait KVLIF_DM_EVT 5\n"
                          "send DM KVLIF_DM_CMD 090000003f000a000410200800\n"
                          "wait KVLIF_DM_EVT 5\n"
                          "quit\n",
                          &lines));
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("registered TEST status 0", lines[0]);
  EXPECT_EQ("frame TEST KVLIF_TST_SET_TESTMODE_RSP 01000000", lines[1]) << "test mode on";
  EXPECT_EQ("frame TEST KVLIF_TST_SEND_TST_CMD_RSP 0000000302005801", lines[2]) << "capture command 'X': failed";
  EXPECT_EQ("registered DM status 0", lines[3]);
  EXPECT_EQ("frame DM KVLIF_DM_EVT 070000003f000a00010000", lines[4]);
  EXPECT_EQ("frame DM KVLIF_DM_EVT 0b0000003f000a0005000044332211", lines[5]);
}

}  // namespace

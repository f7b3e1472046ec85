// The picture-sharing glue in kvld, driven as the sharing application
// drives it over the client interface (this test), with a second whole
// stack's console as the other handset (writing its own extended inquiry
// response, which the console's device manager leaves alone). A run makes
// a discoverable and searching. A handset running another application
// (another hash) does not take a up, and a's search, finding nobody, ends
// the run with the visibility put back. The same application searching
// while a searches: b, the larger address, connects at once; both users
// confirm the pairing (the channel wants an authenticated link); a
// picture goes each way, each taken as the receiving side's answer says,
// and lands whole; the application's close ends the share on both sides,
// a's server closing 5 s after its client while b keeps its client up.
// b only listening: a waits 2 s for it, then connects itself. The test
// goes on by the sharing service's reports; the visibility each step
// left is read from a's capture once the daemon has stopped. Both
// controllers count no host fault; every frame of both captures decodes
// in tshark, none malformed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "glue_e2e_fixture.h"
#include "trace/testing/btsnoop_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
const char kAddrA[] = "02:4B:56:00:00:0A";
using namespace std::chrono_literals;

const std::string kApp = "com.zentrova.btvesk";
const std::string kExch = "/data/data/com.zentrova.bt.app.opp/";

class PsGlueE2e : public kvl_e2e::GlueE2e {
 protected:
  // a's controller runs its air ten times slower than b's, so that a's
  // search lasts about 3 s and b's short search falls inside it.
  PsGlueE2e() : GlueE2e(SUB_VESK) { a_settings_ = {"time_scale=0.1"}; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GlueE2e::SetUp());
    std::filesystem::create_directories(root_.path() + "/a" + kExch);
    std::filesystem::create_directories(root_.path() + "/b/sdcard/share");
  }
  void TearDown() override {
    if (HasFailure() && b_) {
      std::string t;
      for (const std::string& e : b_->Events()) t += "b: " + e + "\n";
      ADD_FAILURE() << "b's events:\n" << t;
    }
    GlueE2e::TearDown();
  }
  bool send(uint16_t id, const Bytes& payload = {}) { return kvlif::send_frame(client_, id, SUB_VESK, payload); }
  // The next report, transfer status records kept apart as
  // "<kind> <value> <bytes>/<size>[ <path>]".
  std::optional<kvlif::Frame> report(std::chrono::milliseconds t = 30s) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      auto f = kvlif::read_frame(client_, 200);
      if (!f) continue;
      if (f->id != KVLIF_VESK_TXRX_STATUS_EVT || f->payload.size() < 11) return f;
      kvl::ByteReader r(f->payload);
      const uint32_t bytes = r.u32le(), size = r.u32le();
      const int kind = r.u8(), value = r.u8();
      std::string s = std::to_string(kind) + " " + std::to_string(value) + " " + std::to_string(bytes) + "/" +
                      std::to_string(size);
      if (f->payload.size() > 10 && f->payload[10]) s += " " + std::string(reinterpret_cast<const char*>(&f->payload[10]));
      status_.push_back(s);
    }
    return std::nullopt;
  }
  // Waits for a status record of that kind.
  std::string status_of(int kind, std::chrono::milliseconds t = 30s) {
    const auto end = std::chrono::steady_clock::now() + t;
    for (;;) {
      for (size_t i = seen_; i < status_.size(); ++i)
        if (status_[i].rfind(std::to_string(kind) + " ", 0) == 0) {
          seen_ = i + 1;
          return status_[i];
        }
      if (std::chrono::steady_clock::now() >= end) return "none";
      report(200ms);
    }
  }
  // The application starts a run: a is discoverable and searching.
  void open_run() {
    ASSERT_TRUE(send(KVLIF_VESK_ENABLE_REQ));
    auto f = report();
    ASSERT_TRUE(f) << diag();
    ASSERT_EQ(KVLIF_VESK_SEARCH_STARTED_EVT, f->id) << diag();
  }
  // a's search found no peer: the run ends, a is connectable only again.
  void search_ends() {
    auto f = report();
    ASSERT_TRUE(f) << diag();
    EXPECT_EQ(KVLIF_VESK_FINISHED_EVT, f->id);
  }
  // Both sides report the share up; a's report names b.
  void connected() {
    ASSERT_EQ("bus connected " + std::string(kAddrA), ev("bus connected", 60)) << diag();
    auto f = report(60s);
    ASSERT_TRUE(f) << diag();
    ASSERT_EQ(KVLIF_VESK_CONNECTED_EVT, f->id) << diag();
    ASSERT_EQ(254u, f->payload.size());
    EXPECT_EQ((Bytes{0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B}), Bytes(f->payload.begin(), f->payload.begin() + 6));
  }
  // The application closes the run: b sees the share end, a is
  // connectable only again.
  void close_run() {
    ASSERT_TRUE(send(KVLIF_VESK_DISABLE_REQ));
    auto f = report();
    ASSERT_TRUE(f) << diag();
    EXPECT_EQ(KVLIF_VESK_FINISHED_EVT, f->id);
    EXPECT_EQ("bus disconnected", ev("bus disconnected")) << diag();
  }
  // Create Connection commands the host of side i has sent so far.
  int pages(int i) {
    return kvl::test::count_host_sent(cap(i), [](const std::vector<UINT8>& h4) {
      return h4.size() >= 3 && h4[0] == 0x01 && h4[1] == 0x05 && h4[2] == 0x04;
    });
  }
  std::vector<std::string> status_;
  size_t seen_ = 0;
};

TEST_F(PsGlueE2e, RunsFindTheSameApplicationOnlyAndShareBothWays) {
  std::string photo(30000, '\0'), pic(12000, '\0');
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = char((i * 13 + (i >> 8)) & 0xFF);
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = char((i * 5 + 3) & 0xFF);
  root_.write("a/sdcard/photo.jpg", photo);
  root_.write("b/sdcard/pic.jpg", pic);

  // The framework has a connectable only; a run makes it discoverable.
  ASSERT_TRUE(MakeConnectable()) << diag();

  // Another application listening: a's search finds it with another
  // hash and passes it by; finding no peer, the search ends the run with
  // the visibility put back.
  ASSERT_TRUE(b_->Ok("bus_register com.zentrova.other /sdcard/share")) << diag();
  ASSERT_TRUE(b_->Ok("set_discoverable general")) << diag();
  ASSERT_TRUE(b_->Ok("bus_server")) << diag();
  ASSERT_EQ("bus ready", ev("bus ready")) << diag();
  ASSERT_TRUE(b_->Ok("bus_eir")) << diag();
  ASSERT_NO_FATAL_FAILURE(open_run());
  ASSERT_NO_FATAL_FAILURE(search_ends());
  EXPECT_EQ("", ev("bus connecting", 0)) << diag();
  // Another application searching: its search passes a by.
  ASSERT_TRUE(b_->Ok("bus_server_off")) << diag();
  ASSERT_NO_FATAL_FAILURE(open_run());
  ASSERT_TRUE(b_->Ok("bus_active 2")) << diag();
  EXPECT_EQ("bus search_start", ev("bus search_start")) << diag();
  EXPECT_EQ("bus search_comp", ev("bus search_comp", 10)) << diag();
  ASSERT_NO_FATAL_FAILURE(search_ends());
  EXPECT_EQ("", ev("bus connecting", 0)) << diag();
  ASSERT_TRUE(b_->Ok("bus_dereg")) << diag();
  // The deregistration is carried out in b's stack task after the call.
  ASSERT_TRUE(kvl_test::wait_for([&] {
    std::string st;
    return b_->Ok("bus_state", &st) && st == "0";
  })) << diag();

  // The same application searching while a searches: b's address is the
  // larger, so b connects at once; a takes the connection. a reports its
  // search started as soon as it has asked for it, before its controller
  // has its visibility and extended inquiry response, and b's inquiry
  // (some 25 ms on b's faster air) hears only handsets scanning when it
  // starts: b's user searches again while its search finds nobody,
  // within a's run.
  ASSERT_TRUE(b_->Ok("bus_register " + kApp + " /sdcard/share")) << diag();
  ASSERT_NO_FATAL_FAILURE(open_run());
  const int a_pages = pages(0), b_pages = pages(1);
  std::string found;
  for (int search = 0; search < 10 && found.empty(); ++search) {
    ASSERT_TRUE(b_->Ok("bus_active 2")) << diag();
    for (std::string e; found.empty() && (e = ev("bus ", 10)) != "bus search_comp";) {
      ASSERT_FALSE(e.empty()) << diag();
      if (e.rfind("bus connecting", 0) == 0) found = e;
    }
  }
  EXPECT_EQ("bus connecting " + std::string(kAddrA), found) << diag();
  ASSERT_NO_FATAL_FAILURE(connected());
  // b paged a; a, the smaller address, never did.
  EXPECT_LT(b_pages, pages(1));
  EXPECT_EQ(a_pages, pages(0));
  // The pairing both users confirmed, not just works.
  const std::string cfm = ev("cfm_req", 1);
  EXPECT_EQ("cfm_req " + std::string(kAddrA) + " ", cfm.substr(0, 26)) << cfm;
  EXPECT_EQ(" 0", cfm.substr(cfm.size() - 2)) << cfm;

  // a's picture to b, taken by b's application.
  const std::string path = "/sdcard/photo.jpg";
  Bytes req(path.begin(), path.end());
  req.push_back(0);
  ASSERT_TRUE(send(KVLIF_VESK_SEND_REQ, req));
  EXPECT_EQ("bus access photo.jpg /sdcard/share/photo.jpg", ev("bus access")) << diag();
  EXPECT_EQ("bus rcvd photo.jpg", ev("bus rcvd")) << diag();
  EXPECT_EQ("0 0 ", status_of(0).substr(0, 4));  // sending progress came
  EXPECT_EQ("2 0 0/0", status_of(2)) << diag();
  EXPECT_TRUE(photo == root_.read("b/sdcard/share/photo.jpg"));

  // b's picture to a, taken as a's setting says (yes by default).
  ASSERT_TRUE(b_->Ok("bus_send /sdcard/pic.jpg")) << diag();
  EXPECT_EQ("3 112 0/0 " + kExch + "pic.jpg", status_of(3)) << diag();
  EXPECT_EQ("bus sent /sdcard/pic.jpg 0", ev("bus sent")) << diag();
  EXPECT_TRUE(pic == root_.read("a" + kExch + "pic.jpg"));
  // The application closes the run while b keeps its client up (b's
  // service hears of its server's close only once its client has closed,
  // or 7.5 s of b's own timer later): a closes its client at once and its
  // server 5 s later, which closes b's client; then b's share ends.
  ASSERT_TRUE(b_->Ok("bus_keep_client 7500")) << diag();
  ASSERT_TRUE(send(KVLIF_VESK_DISABLE_REQ));
  auto fin = report();
  ASSERT_TRUE(fin) << diag();
  EXPECT_EQ(KVLIF_VESK_FINISHED_EVT, fin->id);
  ASSERT_EQ("bus server_closed", ev("bus server_closed", 5)) << diag();
  // b's console measures how long its client outlived its server; both
  // stacks run their timers once a second, so 5 s shows as 4 to 6. That
  // the close came at all shows a's server closed it inside b's 7.5 s
  // (counted by b's timer, which a loaded machine slows as it slows a's):
  // had b's wait run out, b would have passed its server's close on with
  // its client still up.
  const std::string gone = ev("bus client_closed", 30);
  ASSERT_EQ("bus client_closed ", gone.substr(0, 18)) << "b's wait ran out first" << diag();
  const long held_ms = std::stol(gone.substr(18));
  EXPECT_GE(held_ms, 3500) << "a's server closed before its 5 s";
  EXPECT_EQ("bus disconnected", ev("bus disconnected")) << diag();

  // b only listens (its server up, no search, no client): a finds it,
  // waits 2 s for the larger address to connect, then connects itself;
  // the two prove the same application to each other and b's server
  // takes a's client. (a's share waits for b's client, which a listening
  // handset never starts, so a reports no connection before it closes.)
  ASSERT_TRUE(b_->Ok("bus_server")) << diag();
  ASSERT_EQ("bus ready", ev("bus ready")) << diag();
  ASSERT_TRUE(b_->Ok("bus_eir")) << diag();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(open_run());
  EXPECT_EQ("bus connecting " + std::string(kAddrA), ev("bus connecting", 20)) << diag();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_EQ("bus app_data 16", ev("bus app_data", 20)) << diag();  // a's "BT Vesk"
  EXPECT_EQ("bus connected " + std::string(kAddrA), ev("bus connected", 20)) << diag();
  ASSERT_NO_FATAL_FAILURE(close_run());
  StopKvld();
  // What a's host asked of its controller, read once it has stopped: the
  // start-up's hiding, the framework's connectable, and each of the four
  // runs discoverable and then connectable only again (what the stop
  // writes after that is not the runs').
  std::vector<int> w = scan_writes();
  ASSERT_GE(w.size(), 10u) << ::testing::PrintToString(w);
  EXPECT_EQ((std::vector<int>{0, 2, 3, 2, 3, 2, 3, 2, 3, 2}), std::vector<int>(w.begin(), w.begin() + 10));
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) EXPECT_EQ("", kvl::test::capture_faults(cap(i))) << cap(i);
}

}  // namespace

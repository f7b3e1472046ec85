// Java sockets over RFCOMM in the daemon itself, driven as the framework
// drives them: kvld on controller a with its client interface (this test
// is the framework's Bluetooth service and the applications' socket
// clients, several at once on the BTS sub-system), a whole stack on
// controller b whose JV sockets the test console scripts. An outgoing
// socket and an incoming one on a channel another client holds (with its
// record published through DTUN and found by b) carry 1 byte to above
// the peer's frame size each way, intact; closes from either side; a
// client that goes away takes only its own channels. The HID host glue
// on the same set-up: the console's scripted keyboard opened through the
// HH sub-system, its descriptor handed to the kernel's HID report device
// (a recording file under the device root) and to the framework, its
// reports written to the kernel device. Every test checks
// the simulator's violation counters, and every packet of both captures
// decodes in tshark with none malformed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "kvld_child.h"
#include "dtun_framework.h"
#include "sim_kvld_fixture.h"
#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack_peer.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_stacks.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using kvl_peer::word;

const std::string kAddrA = "02:4B:56:00:00:0A";
const std::string kAddrB = "02:4B:56:00:00:0B";
const Bytes kB = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};  // most significant byte first

// Byte i of each stream the console writes, and what this side writes.
Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t((i * 7 + (i >> 8)) & 0xFF);
  return b;
}
// FNV-1a over every stream b received, as the console reports it.
struct Sum {
  unsigned h = 2166136261u;
  unsigned long total = 0;
  void add(size_t n) {
    for (uint8_t c : pattern(n)) h = (h ^ c) * 16777619u;
    total += n;
  }
  std::string text() const {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", h);
    return std::to_string(total) + " " + b;
  }
};

int32_t i32(const Bytes& p, size_t at) {
  kvl::ByteReader r(p.data() + at, p.size() - at);
  return int32_t(r.u32le());
}

class BtsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    kvlsim::SimOptions o = kvl_peer::two_stack_air(root_, {"btsnoop=" + cap(1)}, {"btsnoop=" + cap(0)});
    kvl_e2e::handset_a_properties(root_);
    // The kernel's HID report device as a recording file.
    root_.write("a/dev/bthid", "");
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    b_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/b", "b");
    ASSERT_TRUE(b_->Start(&err)) << err;
    ASSERT_TRUE(b_->Ok("set_connectable connectable"));
    ASSERT_TRUE(b_->Ok("sec_confirm accept"));
    ASSERT_TRUE(b_->Ok("jv_enable"));
    ASSERT_EQ("jv enable 0", b_->WaitEvent("jv enable"));
    pid_ = kvl_e2e::start_handset_a(root_);
    ASSERT_GT(pid_, 0);
    base_ = root_.path() + "/a/zntv.bt.kvlif";
    ASSERT_TRUE(kvl_e2e::handset_a_up(root_)) << log();
    // Serving, the daemon has its profiles' sub-systems, the socket layer
    // among them, registered: each client registers once.
    ASSERT_EQ(0, kvlif::register_sub(base_, SUB_DTUN, &dtun_)) << log();
    start_reader();
    ASSERT_GE(attach(), 0) << log();
  }
  void TearDown() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    for (int fd : fds_) close(fd);
    if (dtun_ >= 0) close(dtun_);
    if (pid_ > 0) {
      EXPECT_TRUE(kvl_e2e::stdin_untouched(pid_)) << "the daemon closed a descriptor it never opened";
      EXPECT_NE(-1, kvl_e2e::stop_kvld(pid_));
    }
    if (b_) {
      EXPECT_TRUE(b_->Stop()) << b_->Diagnostics();
    }
    if (sim_) {
      for (size_t i : {0, 1}) {
        auto st = sim_->Status(i);
        EXPECT_EQ("0", st["wake_violations"]) << i;
        EXPECT_EQ("0", st["credit_violations"]) << i;
      }
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
    }
    if (HasFailure() || !kvl::test::have_tshark()) return;
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      std::string f = kvl::test::run("tshark -r '" + cap(i) + "' -Y '" + proto_ + "' -T fields -e frame.number 2>/dev/null");
      EXPECT_FALSE(f.empty()) << "no " << proto_ << " frame";
      EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
    }
  }
  std::string cap(int i) { return root_.path() + (i == 0 ? "/a.btsnoop" : "/b.btsnoop"); }
  std::string log() {
    std::ifstream in(root_.path() + "/a/kvld.log");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    std::ifstream o(root_.path() + "/a/kvld.out");
    std::string t((std::istreambuf_iterator<char>(o)), {});
    s += "\n---- out\n" + t;
    return s.size() > 12000 ? s.substr(s.size() - 12000) : s;
  }
  std::string diag() {
    std::string ev;
    for (const std::string& e : b_->Events()) ev += e + "\n";
    return log() + "\n---- b events\n" + ev;
  }
  // A new socket client of the BTS sub-system; its control socket.
  int attach() {
    int fd = -1;
    if (kvlif::register_sub(base_, SUB_BTS, &fd) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    fds_.push_back(fd);
    return fd;
  }
  bool send(int fd, uint16_t id, const Bytes& p) { return kvlif::send_frame(fd, id, SUB_BTS, p); }
  // The next frame of id on fd (others skipped); empty id 0 on time-out.
  kvlif::Frame next(int fd, uint16_t id, int ms = 30000) {
    for (;;) {
      auto f = kvlif::read_frame(fd, ms);
      if (!f) return {};
      if (f->id == id) return *f;
    }
  }
  // Reads the framework's DTUN socket all along: a comparison question
  // is answered yes at once, every other signal queued for signal().
  void start_reader() {
    reader_ = std::thread([this] {
      while (!stop_) {
        auto f = kvlif::read_frame(dtun_, 200);
        if (!f || f->id != KVLIF_DTUN_SIGNAL_EVT || f->payload.size() < 4) continue;
        kvl::ByteReader r(f->payload);
        uint16_t id = r.u16le();
        r.u16le();
        Bytes params(f->payload.begin() + 4, f->payload.end());
        if (id == DTUN_SIG_DM_SSP_CFM_REQ && params.size() >= 6) {
          Bytes reply(params.begin(), params.begin() + 6);
          reply.push_back(1);
          dtun_method(DTUN_METHOD_DM_SSP_CONFIRM_REPLY, reply);
          continue;
        }
        std::lock_guard<std::mutex> l(mu_);
        signals_.emplace_back(id, params);
        cv_.notify_all();
      }
    });
  }
  // The parameters of the next signal id (others dropped); false on time-out.
  bool signal(uint16_t id, Bytes* params, std::chrono::seconds d = 20s) {
    std::unique_lock<std::mutex> l(mu_);
    auto until = std::chrono::steady_clock::now() + d;
    for (;;) {
      while (!signals_.empty()) {
        auto s = signals_.front();
        signals_.pop_front();
        if (s.first == id) {
          *params = s.second;
          return true;
        }
      }
      if (cv_.wait_until(l, until) == std::cv_status::timeout && signals_.empty()) return false;
    }
  }
  bool dtun_method(uint16_t id, const Bytes& params) { return kvl_e2e::dtun_call(dtun_, id, params); }
  static Bytes words(std::initializer_list<int32_t> v) {
    Bytes b(v.size() * 4);
    kvl::ByteWriter w(b);
    for (int32_t x : v) w.u32le(uint32_t(x));
    return b;
  }
  // Sizes of 1 byte to above the frame size each way on one connection:
  // this side's data socket d, the console's JV handle hb.
  void exchange(int d, const std::string& hb, unsigned mtu) {
    Sum at_b;
    for (size_t n : {size_t(1), size_t(mtu - 1), size_t(mtu), size_t(mtu + 1), size_t(3 * mtu + 17)}) {
      SCOPED_TRACE(n);
      Bytes out = pattern(n);
      ASSERT_TRUE(kvlif::write_all(d, out));
      at_b.add(n);
      std::string last;
      while (word(last, 4) != std::to_string(at_b.total)) {
        last = b_->WaitEvent("jv rx rfc " + hb + " ", 30s);
        ASSERT_FALSE(last.empty()) << diag();
      }
      EXPECT_EQ("jv rx rfc " + hb + " " + at_b.text(), last);
      ASSERT_TRUE(b_->Ok("jv_write rfc " + hb + " " + std::to_string(n))) << diag();
      Bytes in(n);
      ASSERT_TRUE(kvlif::read_exact(d, in.data(), n, 30000)) << diag();
      EXPECT_EQ(out, in);
    }
  }
  // A server on B on a channel B picks; its number.
  std::string b_server() {
    if (!b_->Ok("jv_get_scn")) return "";
    std::string scn = word(b_->WaitEvent("jv scn"), 2);
    if (!b_->Ok("jv_rfc_server " + scn + " 1")) return "";
    EXPECT_EQ("jv rfc start 0 0x1 52", b_->WaitEvent("jv rfc start")) << diag();
    return scn;
  }
  // A connect request to B's channel scn: B least significant byte
  // first, no security, slave allowed, data socket dsock.
  static Bytes con_req(const std::string& scn, int32_t dsock) {
    Bytes req = {uint8_t(std::stoi(scn))};
    for (int i = 5; i >= 0; --i) req.push_back(kB[size_t(i)]);
    Bytes rest = words({0, 0, 0, dsock});
    req.insert(req.end(), rest.begin(), rest.end());
    return req;
  }
  // An outgoing socket of the first client to the console's server
  // channel (*scn), open at both ends; this side's data socket in *d.
  void open_outgoing(std::string* scn, int* d) {
    *scn = b_server();
    ASSERT_FALSE(scn->empty()) << diag();
    ASSERT_TRUE(send(fds_[0], KVLIF_BTS_RFC_CON_REQ, con_req(*scn, 77)));
    kvlif::Frame rsp = next(fds_[0], KVLIF_BTS_RFC_CON_RSP, 60000);
    ASSERT_EQ(KVLIF_BTS_RFC_CON_RSP, rsp.id) << diag();
    ASSERT_EQ(20u, rsp.payload.size());
    EXPECT_EQ(0, rsp.payload[0]) << diag();
    EXPECT_EQ(1, i32(rsp.payload, 1)) << "the JV handle";
    int32_t port = i32(rsp.payload, 5);
    EXPECT_GE(port, 9049);
    EXPECT_LE(port, 9112);
    EXPECT_EQ(kB, Bytes(rsp.payload.begin() + 9, rsp.payload.begin() + 15));
    EXPECT_EQ(std::stoi(*scn), rsp.payload[15]);
    EXPECT_EQ(77, i32(rsp.payload, 16));
    EXPECT_EQ("jv rfc open 0 0x1 " + kAddrA, b_->WaitEvent("jv rfc open", 30s)) << diag();
    *d = kvlif::connect_port(base_, port);
    ASSERT_GE(*d, 0) << diag();
    fds_.push_back(*d);
  }
  // B's peer frame size as the console reports the connection's port.
  unsigned peer_mtu() { return 990; }

  kvl_test::TempDeviceRoot root_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::unique_ptr<kvl_peer::StackPeer> b_;
  pid_t pid_ = -1;
  std::string base_;
  int dtun_ = -1;
  std::vector<int> fds_;
  // The protocol every capture must show.
  std::string proto_ = "btrfcomm";
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<uint16_t, Bytes>> signals_;
};

TEST_F(BtsE2e, AnOutgoingSocketCarriesDataBothWaysAndClosesOnRequest) {
  std::string scn;
  int d = -1;
  ASSERT_NO_FATAL_FAILURE(open_outgoing(&scn, &d));
  int fd = fds_[0];
  ASSERT_NO_FATAL_FAILURE(exchange(d, "0x1", peer_mtu()));
  // Another client cannot close it: the request finds no channel of its own.
  int other = attach();
  ASSERT_GE(other, 0);
  ASSERT_TRUE(send(other, KVLIF_BTS_RFC_CLOSE, words({std::stoi(scn), 77})));
  ASSERT_TRUE(b_->Ok("jv_write rfc 0x1 5")) << diag();
  Bytes in(5);
  ASSERT_TRUE(kvlif::read_exact(d, in.data(), 5, 30000)) << "still up";
  // The owner closes it: the channel and its data socket go at once (the
  // close event that follows finds no channel to confirm).
  ASSERT_TRUE(send(fd, KVLIF_BTS_RFC_CLOSE, words({std::stoi(scn), 77})));
  EXPECT_EQ("jv rfc close", b_->WaitEvent("jv rfc close", 30s).substr(0, 12)) << diag();
  EXPECT_TRUE(kvlif::closed_by_peer(d, 10000)) << "the data socket goes with the channel";

  // The dynamic ports: all 64 to one client, the 65th refused; a request
  // shorter than its layout gets no answer; the client's detach frees
  // them for the next.
  ASSERT_TRUE(send(other, KVLIF_BTS_RFC_BIND_REQ, words({9})));
  std::vector<int32_t> ports;
  for (int i = 0; i < 65; ++i) {
    ASSERT_TRUE(send(other, KVLIF_BTS_RFC_BIND_REQ, words({i + 1, 100 + i})));
    kvlif::Frame b = next(other, KVLIF_BTS_RFC_BIND_RSP);
    ASSERT_EQ(12u, b.payload.size()) << i;
    EXPECT_EQ(100 + i, i32(b.payload, 8)) << "the short request before them got no answer";
    if (i < 64) {
      EXPECT_EQ(0, i32(b.payload, 0)) << i;
      ports.push_back(i32(b.payload, 4));
    } else {
      EXPECT_EQ(1, i32(b.payload, 0)) << "no port free";
    }
  }
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(9049, ports.front());
  EXPECT_EQ(9112, ports.back());
  EXPECT_EQ(ports.end(), std::adjacent_find(ports.begin(), ports.end()));
  close(other);
  fds_.erase(std::find(fds_.begin(), fds_.end(), other));
  int third = attach();
  ASSERT_GE(third, 0);
  ASSERT_TRUE(send(third, KVLIF_BTS_RFC_BIND_REQ, words({1, 500})));
  kvlif::Frame freed = next(third, KVLIF_BTS_RFC_BIND_RSP);
  ASSERT_EQ(12u, freed.payload.size()) << diag();
  EXPECT_EQ(0, i32(freed.payload, 0)) << "the detached client's ports are free again";
  EXPECT_EQ(500, i32(freed.payload, 8));
}

// A stop while a socket sends 8 MiB: the daemon exits 0, and the remote
// learns at once that the handset went (its capture shows the link's
// disconnection for power off that the daemon asked for) rather than from
// a link time-out seconds later.
TEST_F(BtsE2e, AStopInMidTransferDisconnectsTheLinkBeforeTheControllerGoes) {
  std::string scn;
  int d = -1;
  ASSERT_NO_FATAL_FAILURE(open_outgoing(&scn, &d));
  std::thread writer([d] { kvlif::write_all(d, pattern(8u << 20)); });
  const std::string first = b_->WaitEvent("jv rx rfc 0x1 ", 30s);
  const int status = kvl_e2e::stop_kvld(pid_);
  pid_ = -1;
  writer.join();  // the daemon's end of the data socket went with it
  ASSERT_FALSE(first.empty()) << diag();
  ASSERT_EQ(0, status) << log();
  EXPECT_EQ(std::string::npos, diag().find("jv rx rfc 0x1 " + std::to_string(8u << 20) + " "))
      << "the whole stream arrived before the stop";
  // What a's host told its controller, and what b's controller told b.
  // The last byte of each packet of capture i that starts with head.
  auto reasons = [&](int i, const Bytes& head) {
    std::vector<uint8_t> v;
    for (const kvl::test::SnoopRecord& r : kvl::test::parse_snoop(kvl::test::read_file(cap(i))).records)
      if (r.data.size() == 7 && std::equal(head.begin(), head.end(), r.data.begin())) v.push_back(r.data[6]);
    return v;
  };
  std::vector<uint8_t> told;
  ASSERT_TRUE(kvl_test::wait_for([&] { return !(told = reasons(1, {0x04, 0x05, 0x04, 0x00})).empty(); }, 30s))
      << "b never learnt that the link went";
  EXPECT_EQ((std::vector<uint8_t>{0x15}), told) << "the reasons of b's Disconnection Complete";
  EXPECT_EQ((std::vector<uint8_t>{0x15}), reasons(0, {0x01, 0x06, 0x04, 0x03})) << "the reasons of a's Disconnect";
}

TEST_F(BtsE2e, AServerOnATakenChannelIsPublishedFoundAndServesTheNextConnection) {
  // Connectable, as the framework sets it, once the search it asks for
  // next has ended.
  ASSERT_TRUE(kvl_e2e::dtun_set_mode_then_search(dtun_, 1));
  Bytes none;
  ASSERT_TRUE(signal(DTUN_SIG_DM_DISCOVERY_COMPLETE, &none)) << log();
  int first = fds_[0];
  int second = attach();
  ASSERT_GE(second, 0);
  // Both bind and ask for channel 5: the first gets it, the second another.
  auto bind_listen = [&](int fd, int rc, int lsock, int32_t* port) -> int {
    if (!send(fd, KVLIF_BTS_RFC_BIND_REQ, words({rc, lsock}))) return -1;
    kvlif::Frame b = next(fd, KVLIF_BTS_RFC_BIND_RSP);
    if (b.payload.size() != 12 || i32(b.payload, 0) != 0 || i32(b.payload, 8) != lsock) return -2;
    *port = i32(b.payload, 4);
    if (!send(fd, KVLIF_BTS_RFC_LISTEN_REQ, words({5, 0, 0, 0, lsock, *port}))) return -1;
    kvlif::Frame l = next(fd, KVLIF_BTS_RFC_LISTEN_RSP);
    if (l.payload.size() != 17 || i32(l.payload, 9) != 0 || i32(l.payload, 13) != lsock || i32(l.payload, 0) != rc)
      return -3;
    return l.payload[4];
  };
  int32_t port1 = 0, port2 = 0;
  ASSERT_EQ(5, bind_listen(first, 5, 31, &port1)) << diag();
  int scn2 = bind_listen(second, 7, 32, &port2);
  ASSERT_GT(scn2, 0) << diag();
  EXPECT_NE(5, scn2);
  EXPECT_NE(port1, port2);
  // The record of the second, by its own channel number 7: a serial-port
  // class in 128 bits.
  Bytes rec = {7, 0};
  Bytes exp = words({4242});
  rec.insert(rec.end(), exp.begin(), exp.end());
  Bytes uuid = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  rec.insert(rec.end(), uuid.begin(), uuid.end());
  for (char ch : std::string("Chat")) rec.push_back(uint8_t(ch));
  rec.push_back(0);
  ASSERT_TRUE(dtun_method(DTUN_METHOD_DM_ADD_SDP_REC, rec));
  Bytes sig;
  ASSERT_TRUE(signal(DTUN_SIG_DM_SDP_REC_HANDLE, &sig)) << diag();
  ASSERT_EQ(8u, sig.size());
  EXPECT_EQ(4242, i32(sig, 0));
  uint32_t rec_hdl = uint32_t(i32(sig, 4));
  EXPECT_NE(0u, rec_hdl);
  EXPECT_NE(0xFFFFFFFFu, rec_hdl);
  // B finds it with the real channel.
  ASSERT_TRUE(b_->Ok("jv_discover " + kAddrA + " 0x1101")) << diag();
  ASSERT_EQ("jv disc 0", b_->WaitEvent("jv disc", 60s)) << diag();
  std::string all;
  ASSERT_TRUE(b_->Ok("jv_results 1", &all)) << diag();
  std::transform(all.begin(), all.end(), all.begin(), [](char c) { return char(std::tolower(c)); });
  char ch[16];
  std::snprintf(ch, sizeof ch, "19000308%02x", scn2);
  EXPECT_NE(std::string::npos, all.find(ch)) << all;

  int lst = kvlif::listen_port(base_, port2);
  ASSERT_GE(lst, 0);
  fds_.push_back(lst);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(b_->Ok("jv_rfc_connect " + kAddrA + " " + std::to_string(scn2))) << diag();
    kvlif::Frame ind = next(second, KVLIF_BTS_RFC_CON_IND, 60000);
    ASSERT_EQ(KVLIF_BTS_RFC_CON_IND, ind.id) << diag();
    ASSERT_EQ(15u, ind.payload.size());
    EXPECT_EQ(0, ind.payload[0]);
    Bytes lsb(kB.rbegin(), kB.rend());
    EXPECT_EQ(lsb, Bytes(ind.payload.begin() + 5, ind.payload.begin() + 11));
    EXPECT_EQ(32, i32(ind.payload, 11));
    ASSERT_TRUE(send(second, KVLIF_BTS_RFC_CON_IND_ACK, Bytes(ind.payload.begin() + 1, ind.payload.begin() + 5)));
    pollfd pf{lst, POLLIN, 0};
    ASSERT_EQ(1, poll(&pf, 1, 20000)) << diag();
    int d = accept(lst, nullptr, nullptr);
    ASSERT_GE(d, 0);
    fds_.push_back(d);
    std::string open = b_->WaitEvent("jv rfc open", 30s);
    ASSERT_EQ("jv rfc open 0", open.substr(0, 13)) << diag();
    std::string hb = word(open, 4);
    ASSERT_NO_FATAL_FAILURE(exchange(d, hb, peer_mtu()));
    // B closes: the listening client hears of it with its listen socket,
    // acknowledges, and the server takes the next connection.
    ASSERT_TRUE(b_->Ok("jv_close rfc " + hb)) << diag();
    kvlif::Frame disc = next(second, KVLIF_BTS_RFC_DISC_IND);
    ASSERT_EQ(KVLIF_BTS_RFC_DISC_IND, disc.id) << diag();
    ASSERT_EQ(9u, disc.payload.size());
    EXPECT_EQ(scn2, i32(disc.payload, 1));
    EXPECT_EQ(32, i32(disc.payload, 5));
    Bytes ack = {0};
    Bytes tail = words({scn2, 32});
    ack.insert(ack.end(), tail.begin(), tail.end());
    ASSERT_TRUE(send(second, KVLIF_BTS_RFC_DISC_IND_ACK, ack));
    EXPECT_TRUE(kvlif::closed_by_peer(d, 10000));
    ASSERT_EQ("jv rfc close", b_->WaitEvent("jv rfc close", 30s).substr(0, 12)) << diag();
  }
  // The first client goes away: its server on channel 5 with it, the
  // second's stays.
  close(first);
  fds_.erase(fds_.begin());
  auto opens = [&] {
    size_t n = 0;
    for (const std::string& e : b_->Events()) n += e.rfind("jv rfc open", 0) == 0;
    return n;
  };
  size_t opened = opens();
  ASSERT_TRUE(b_->Ok("jv_rfc_connect " + kAddrA + " 5")) << diag();
  std::string refused = b_->WaitEvent("jv rfc close", 60s);
  EXPECT_FALSE(refused.empty()) << diag();
  EXPECT_EQ(opened, opens()) << "channel 5 went with its client";
  ASSERT_TRUE(b_->Ok("jv_rfc_connect " + kAddrA + " " + std::to_string(scn2))) << diag();
  EXPECT_EQ(KVLIF_BTS_RFC_CON_IND, next(second, KVLIF_BTS_RFC_CON_IND, 60000).id) << diag();
}

// The daemon's whole log and output (log() keeps only their end).
std::string whole(const kvl_test::TempDeviceRoot& root) { return root.read("a/kvld.log") + root.read("a/kvld.out"); }
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// B sends 3 MiB on a socket whose application stops reading. While the
// data socket is full, B is held back by RFCOMM's flow control, so the
// reader gets every byte in the end (written = accepted = read). Then
// the application goes away in the middle of the next 3 MiB: B's
// connection closes at once, and the daemon does not go on taking B's
// bytes with a log line for each.
TEST_F(BtsE2e, ASlowReaderHoldsThePeerBackAndAClosedDataSocketClosesTheConnection) {
  std::string scn = b_server();
  ASSERT_FALSE(scn.empty()) << diag();
  int fd = fds_[0];
  const Bytes req = con_req(scn, 78);
  ASSERT_TRUE(send(fd, KVLIF_BTS_RFC_CON_REQ, req));
  kvlif::Frame rsp = next(fd, KVLIF_BTS_RFC_CON_RSP, 60000);
  ASSERT_EQ(20u, rsp.payload.size()) << diag();
  ASSERT_EQ(0, rsp.payload[0]) << diag();
  ASSERT_EQ("jv rfc open 0 0x1 " + kAddrA, b_->WaitEvent("jv rfc open", 30s)) << diag();
  int d = kvlif::connect_port(base_, i32(rsp.payload, 5));
  ASSERT_GE(d, 0) << diag();
  fds_.push_back(d);

  constexpr size_t kTotal = 3u << 20;
  const std::string held = "rfc flow off while the data socket drains";
  auto accepted_by_b = [&] {
    size_t n = 0;
    for (const std::string& e : b_->Events())
      if (e.rfind("jv rfc write 0 0x1 ", 0) == 0) n += std::stoul(word(e, 5));
    return n;
  };
  auto b_done = [&] {
    for (const std::string& e : b_->Events())
      if (e.rfind("jv sent rfc 0x1 ", 0) == 0) return true;
    return false;
  };
  ASSERT_TRUE(b_->Ok("jv_write rfc 0x1 " + std::to_string(kTotal))) << diag();
  // Nothing is read until the daemon holds B back (or B hears that all
  // went out).
  ASSERT_TRUE(kvl_test::wait_for([&] { return whole(root_).find(held) != std::string::npos || b_done(); }, 120s))
      << diag();
  ASSERT_FALSE(b_done()) << "B was told all went out while the application read nothing";
  Sum want;
  want.add(kTotal);
  Sum got;
  Bytes in(64 * 1024);
  while (got.total < kTotal) {
    size_t n = std::min(in.size(), size_t(kTotal - got.total));
    pollfd pf{d, POLLIN, 0};
    if (poll(&pf, 1, 60000) != 1) break;
    ssize_t k = recv(d, in.data(), n, 0);
    if (k <= 0) break;
    for (ssize_t i = 0; i < k; ++i) got.h = (got.h ^ in[size_t(i)]) * 16777619u;
    got.total += size_t(k);
  }
  EXPECT_EQ(want.text(), got.text()) << "read by the application " << diag();
  EXPECT_EQ("jv sent rfc 0x1 " + std::to_string(kTotal), b_->WaitEvent("jv sent rfc 0x1", 60s)) << diag();
  EXPECT_EQ(kTotal, accepted_by_b()) << "accepted from B's writer";

  // The next 3 MiB: the application closes its socket once B is held.
  const size_t holds = count_of(whole(root_), held);
  const size_t unread_lines = count_of(whole(root_), "data socket not up");
  ASSERT_TRUE(b_->Ok("jv_write rfc 0x1 " + std::to_string(kTotal))) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return count_of(whole(root_), held) > holds; }, 120s)) << diag();
  close(d);
  fds_.pop_back();
  std::string closed = b_->WaitEvent("jv rfc close", 30s);
  EXPECT_EQ("jv rfc close", closed.substr(0, 12)) << "B's connection stays open " << diag();
  // The client hears of it as of a close by the peer, and acknowledges.
  kvlif::Frame disc = next(fd, KVLIF_BTS_RFC_DISC_IND, 30000);
  ASSERT_EQ(KVLIF_BTS_RFC_DISC_IND, disc.id) << diag();
  ASSERT_EQ(9u, disc.payload.size());
  EXPECT_EQ(78, i32(disc.payload, 5));
  Bytes ack = {0};
  Bytes tail = words({std::stoi(scn), 78});
  ack.insert(ack.end(), tail.begin(), tail.end());
  ASSERT_TRUE(send(fd, KVLIF_BTS_RFC_DISC_IND_ACK, ack));
  EXPECT_LT(accepted_by_b(), 2 * kTotal) << "B was told its second stream went out whole";
  EXPECT_LE(count_of(whole(root_), "data socket not up") - unread_lines, 12u) << "one line per dropped packet";
  // The client can open the next connection.
  ASSERT_TRUE(send(fd, KVLIF_BTS_RFC_CON_REQ, req));
  kvlif::Frame again = next(fd, KVLIF_BTS_RFC_CON_RSP, 60000);
  ASSERT_EQ(20u, again.payload.size()) << diag();
  EXPECT_EQ(0, again.payload[0]) << diag();
}

// The bytes of RFCOMM data a's capture shows b sending on its data
// channels (UIH frames on a DLCI other than 0, received by a).
size_t air_bytes_to_a(const std::string& capture) {
  const std::string out = kvl::test::run("tshark -r '" + capture +
                                         "' -Y 'btrfcomm.dlci > 0 && btrfcomm.frame_type == 0xef && "
                                         "hci_h4.direction == 0x01 && btrfcomm.len > 0' -T fields -e btrfcomm.len 2>/dev/null");
  size_t n = 0;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (end > at) n += std::stoul(out.substr(at, end - at));
    at = end + 1;
  }
  return n;
}

// B writes 3 MiB while the application reads nothing, so the daemon holds
// B back, and B closes, in the two orders a peer may give: B's close
// comes while it is held (the daemon's RFCOMM keeps what B sent before its
// close), or the application has read everything first. Either way the
// application reads every byte that reached the daemon over the air (by
// the capture), B's bytes in order, and then hears of the close: the
// disconnect indication, and the end of its data socket once it
// acknowledges. When B is held at its close, what it could not send is
// B's own to drop.
TEST_F(BtsE2e, APeerThatClosesWhileHeldBackHasAllItSentReadAndTheCloseReported) {
  // tshark counts the bytes on the air: missing, the test fails where
  // oracles are required.
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "no tshark";
  std::string scn = b_server();
  ASSERT_FALSE(scn.empty()) << diag();
  int fd = fds_[0];
  const std::string held = "rfc flow off while the data socket drains";
  constexpr size_t kTotal = 3u << 20;
  struct Order {
    const char* what;
    bool close_while_held;
  };
  const Order orders[] = {{"B closes while held, then the application reads", true},
                          {"the application reads all, then B closes", false}};
  int32_t dsock = 80;
  for (const Order& o : orders) {
    SCOPED_TRACE(o.what);
    ++dsock;
    const size_t air_before = air_bytes_to_a(cap(0));
    const size_t holds = count_of(whole(root_), held);
    ASSERT_TRUE(send(fd, KVLIF_BTS_RFC_CON_REQ, con_req(scn, dsock)));
    kvlif::Frame rsp = next(fd, KVLIF_BTS_RFC_CON_RSP, 60000);
    ASSERT_EQ(20u, rsp.payload.size()) << diag();
    ASSERT_EQ(0, rsp.payload[0]) << diag();
    const std::string open = b_->WaitEvent("jv rfc open", 30s);
    ASSERT_EQ("jv rfc open 0", open.substr(0, 13)) << diag();
    const std::string hb = word(open, 4);
    int d = kvlif::connect_port(base_, i32(rsp.payload, 5));
    ASSERT_GE(d, 0) << diag();
    fds_.push_back(d);
    // B's JV handles may repeat from one connection to the next.
    const size_t events_before = b_->Events().size();
    auto accepted_by_b = [&] {
      size_t n = 0;
      const std::vector<std::string> ev = b_->Events();
      for (size_t i = events_before; i < ev.size(); ++i)
        if (ev[i].rfind("jv rfc write 0 " + hb + " ", 0) == 0) n += std::stoul(word(ev[i], 5));
      return n;
    };
    ASSERT_TRUE(b_->Ok("jv_write rfc " + hb + " " + std::to_string(kTotal))) << diag();
    ASSERT_TRUE(kvl_test::wait_for([&] { return count_of(whole(root_), held) > holds; }, 120s)) << diag();

    // What the application reads, in order; the disconnect indication is
    // acknowledged as it comes, and the data socket ends after it.
    Sum got;
    bool disc = false;
    size_t read_at_disc = 0;
    Bytes in(64 * 1024);
    auto read_until = [&](size_t upto, bool to_end) {
      while (to_end || got.total < upto) {
        pollfd pf[2] = {{d, POLLIN, 0}, {fd, short(disc ? 0 : POLLIN), 0}};
        if (poll(pf, 2, 30000) <= 0) return;
        if (pf[1].revents & POLLIN) {
          auto f = kvlif::read_frame(fd, 5000);
          if (!f) return;
          if (f->id == KVLIF_BTS_RFC_DISC_IND) {
            EXPECT_EQ(dsock, i32(f->payload, 5));
            disc = true;
            read_at_disc = got.total;
            Bytes ack = {0};
            Bytes tail = words({std::stoi(scn), dsock});
            ack.insert(ack.end(), tail.begin(), tail.end());
            EXPECT_TRUE(send(fd, KVLIF_BTS_RFC_DISC_IND_ACK, ack));
          }
        }
        if (!(pf[0].revents & (POLLIN | POLLHUP))) continue;
        size_t n = to_end ? in.size() : std::min(in.size(), size_t(upto - got.total));
        ssize_t k = recv(d, in.data(), n, 0);
        if (k <= 0) return;
        for (ssize_t i = 0; i < k; ++i) got.h = (got.h ^ in[size_t(i)]) * 16777619u;
        got.total += size_t(k);
      }
    };
    if (o.close_while_held) {
      ASSERT_TRUE(b_->Ok("jv_close rfc " + hb)) << diag();
      // B's close waits for what it queued, which the daemon does not take
      // while it holds B back; then B's DISC reaches the daemon.
      EXPECT_EQ("jv rfc close", b_->WaitEvent("jv rfc close", 60s).substr(0, 12)) << diag();
      read_until(0, true);
    } else {
      read_until(kTotal, false);
      ASSERT_EQ(kTotal, got.total) << diag();
      EXPECT_EQ("jv sent rfc " + hb + " " + std::to_string(kTotal), b_->WaitEvent("jv sent rfc " + hb, 60s))
          << diag();
      ASSERT_TRUE(b_->Ok("jv_close rfc " + hb)) << diag();
      EXPECT_EQ("jv rfc close", b_->WaitEvent("jv rfc close", 30s).substr(0, 12)) << diag();
      read_until(0, true);
    }
    close(d);
    fds_.pop_back();
    EXPECT_TRUE(disc) << "no disconnect indication; " << got.total << " bytes read";
    Sum want;
    want.add(got.total);
    EXPECT_EQ(want.text(), got.text()) << "B's bytes in order";
    size_t air = 0;
    kvl_test::wait_for([&] { return (air = air_bytes_to_a(cap(0)) - air_before) >= got.total; }, 30s);
    EXPECT_EQ(air, got.total) << "received over the air, read by the application (" << read_at_disc
                              << " when the indication came)";
    if (o.close_while_held) {
      EXPECT_GE(accepted_by_b(), air) << "accepted from B's writer";
      EXPECT_LT(air, kTotal);
    } else {
      EXPECT_EQ(kTotal, accepted_by_b()) << "accepted from B's writer";
    }
  }
}

// ---- the HID host glue ----

std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t c : b) {
    std::snprintf(t, sizeof t, "%02x", c);
    s += t;
  }
  return s;
}

// The keyboard descriptor of the console's scripted device.
const char kDscp[] =
    "05010906a101850105071" "9e029e7150025017501950881029501750881019506750815002565050719002965" "8100c0";

TEST_F(BtsE2e, AHidKeyboardOpensItsDescriptorGoesToTheKernelAndReportsFollow) {
  proto_ = "bthid";
  ASSERT_TRUE(b_->Ok("hid_dev " + kAddrA + " 48")) << diag();
  int hh = -1;
  ASSERT_EQ(0, kvlif::register_sub(base_, SUB_HH, &hh)) << diag();
  fds_.push_back(hh);
  auto status_of = [](const kvlif::Frame& f) { return f.payload.size() == 14 ? f.payload[10] | f.payload[11] << 8 : -1; };
  ASSERT_TRUE(kvlif::send_frame(hh, KVLIF_HH_ENABLE, SUB_HH));
  kvlif::Frame en = next(hh, KVLIF_HH_ENABLE_EVT);
  ASSERT_EQ(KVLIF_HH_ENABLE_EVT, en.id) << diag();
  EXPECT_EQ(0, status_of(en));
  // A request shorter than its layout is dropped; one for a device not
  // connected is answered as not opened.
  ASSERT_TRUE(kvlif::send_frame(hh, KVLIF_HH_OPEN, SUB_HH, Bytes{1, 2, 3}));
  ASSERT_TRUE(kvlif::send_frame(hh, KVLIF_HH_VUP, SUB_HH, kB));
  kvlif::Frame vup = next(hh, KVLIF_HH_CLOSE_EVT);
  ASSERT_EQ(KVLIF_HH_CLOSE_EVT, vup.id) << diag();
  EXPECT_EQ(0x0020, status_of(vup));
  EXPECT_EQ(kB, Bytes(vup.payload.begin(), vup.payload.begin() + 6));
  // Open as a pointing device's class: no security asked.
  Bytes open = kB;
  Bytes cod = words({0x002580});
  open.insert(open.end(), cod.begin(), cod.end());
  ASSERT_TRUE(kvlif::send_frame(hh, KVLIF_HH_OPEN, SUB_HH, open));
  kvlif::Frame op = next(hh, KVLIF_HH_OPEN_EVT, 60000);
  ASSERT_EQ(KVLIF_HH_OPEN_EVT, op.id) << diag();
  EXPECT_EQ(0, status_of(op)) << diag();
  EXPECT_EQ(kB, Bytes(op.payload.begin(), op.payload.begin() + 6));
  // The idle rate set, the device's handshake, then the descriptor.
  EXPECT_EQ("hid_dev_rx 0x11 9000", b_->WaitEvent("hid_dev_rx 0x11 ", 10s)) << diag();
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x11 00")) << diag();
  kvlif::Frame info = next(hh, KVLIF_HH_HID_INFO_EVT);
  ASSERT_EQ(KVLIF_HH_HID_INFO_EVT, info.id) << diag();
  ASSERT_GE(info.payload.size(), 12u);
  EXPECT_EQ(kB, Bytes(info.payload.begin(), info.payload.begin() + 6));
  EXPECT_EQ(0x40, info.payload[8]) << "the keyboard sub-class";
  EXPECT_EQ(47, info.payload[10] | info.payload[11] << 8);
  EXPECT_EQ(kDscp, hex(Bytes(info.payload.begin() + 12, info.payload.end())));
  EXPECT_EQ(std::string("BTHID_DSCP 47 ") + kDscp + "\n", root_.read("a/dev/bthid.ioctl"));
  // Keyboard reports reach the kernel device as they came.
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x13 a1010000040000000000")) << diag();
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x13 a1010000000000000000")) << diag();
  std::string want = "010000040000000000010000000000000000";
  auto kernel_got = [&] {
    std::string f = root_.read("a/dev/bthid");
    return hex(Bytes(f.begin(), f.end()));
  };
  EXPECT_TRUE(kvl_test::wait_for([&] { return kernel_got() == want; }, 10s)) << kernel_got();
  // Closed by the framework.
  ASSERT_TRUE(kvlif::send_frame(hh, KVLIF_HH_CLOSE, SUB_HH, kB));
  kvlif::Frame cl = next(hh, KVLIF_HH_CLOSE_EVT, 30000);
  ASSERT_EQ(KVLIF_HH_CLOSE_EVT, cl.id) << diag();
  EXPECT_EQ(0, status_of(cl));
  EXPECT_EQ(kB, Bytes(cl.payload.begin(), cl.payload.begin() + 6));
  EXPECT_FALSE(b_->WaitEvent("hid_dev_disc ", 10s).empty());
}

}  // namespace

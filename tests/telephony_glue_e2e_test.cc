// The telephony glue in the daemon itself, driven as the framework drives
// it: kvld on controller a with its client interface (this test is the
// framework's DUN and SIM access clients and its Bluetooth service), a
// whole stack on controller b as the dialling computer and the car kit.
// Dial-up: the three servers listen before the service reports enabled,
// the modem emulator answers, "atdt*99#" raises carrier detect and
// answers CONNECT, the launcher (a stand-in that echoes) starts with its
// addresses and socket and carries the bytes, a call in progress gives
// BUSY, an escaped LCP Configure-Request starts it with no dialling, a
// Terminate-Request does not, and closing stops it. Serial port: the
// client's listen, the peer's connection, bytes both ways over the
// client's data channel, a client that reads slowly holding the peer
// back, one whose data channel goes away taking the connection with it,
// a peer that closes while held back (its last bytes, then its close,
// still reach the client), and the client's own close. SIM access: enable, the car kit connects and the
// absent card's answers come back.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "glue_two_stacks.h"

namespace {

using namespace std::chrono_literals;
using kvl_glue::Bytes;
using kvl_glue::kAddrA;
using kvl_glue::kAddrB;

const char kHelper[] = R"(#!/usr/bin/python3
import os, socket, sys
root = os.environ["KVL_DEVICE_ROOT"]
with open(root + "/data/dun_helper_args", "a") as f:
    f.write(" ".join(sys.argv) + "\n")
with open(root + "/data/dun_helper_pids", "a") as f:
    f.write("%d\n" % os.getpid())
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect("\0" + sys.argv[-1])
s.sendall(b"helper up\n")
while True:
    b = s.recv(4096)
    if not b:
        break
    s.sendall(b)
)";

std::string word(const std::string& s, size_t i) {
  std::vector<std::string> w = kvl_test::split_words(s);
  return i < w.size() ? w[i] : "";
}

// The client's data channel of a serial-port connection, closed when it
// goes out of scope (a daemon blocked on the channel returns) or before,
// by shut().
struct DataChannel {
  int fd = -1;
  DataChannel() = default;
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;
  ~DataChannel() { shut(); }
  void shut() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

class TelephonyGlueE2e : public kvl_glue::GlueTwoStacks {
 protected:
  void prepare_root() override {
    root_.write("a/data/property/service.zntv.bt.call_active", "0");
    // The dial-up launcher's stand-in, a script (so that a daemon run
    // under an emulator can start it too): it records its arguments and
    // process id, connects to the abstract socket its last argument names,
    // says "helper up" (as pppd starts with a request of its own) and
    // echoes what it reads until the socket closes.
    root_.write("a/system/bin/zntv_bt_helper", kHelper);
    ASSERT_EQ(0, chmod((root_.path() + "/a/system/bin/zntv_bt_helper").c_str(), 0755));
  }
  // Whether every launcher the glue started has ended and been reaped
  // (a zombie still answers kill 0).
  bool launchers_reaped(size_t n) {
    std::ifstream in(root_.path() + "/a/data/dun_helper_pids");
    std::vector<int> pids;
    for (int p; in >> p;) pids.push_back(p);
    if (pids.size() != n) return false;
    for (int p : pids)
      if (kill(p, 0) == 0) return false;
    return true;
  }
  void attach(uint16_t sub) { ASSERT_NO_FATAL_FAILURE(GlueTwoStacks::attach(sub, &client_)); }
  bool send(uint16_t id, uint16_t sub, const Bytes& payload = {}) {
    return kvlif::send_frame(client_, id, sub, payload);
  }
  // The next frame with the id; the ids of frames skipped on the way are
  // kept in skipped_.
  std::optional<kvlif::Frame> next(uint16_t id, std::chrono::milliseconds within = 20s) {
    return next_on(client_, id, within, &skipped_);
  }
  size_t helper_starts() {
    const std::string a = helper_args();
    return size_t(std::count(a.begin(), a.end(), '\n'));
  }
  std::string helper_args() {
    std::ifstream in(root_.path() + "/a/data/dun_helper_args");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The next bytes b's dial-up port received, joined until `want` is seen.
  bool b_rx(const std::string& want, std::chrono::milliseconds within = 10s) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (rx_.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
      std::string e = b_->WaitEvent("dg_rx", 500ms);
      if (e.empty()) continue;
      if (e.rfind("dg_rxhex ", 0) == 0) {
        const std::string hex = word(e, 2);
        for (size_t i = 0; i + 1 < hex.size(); i += 2) rx_ += char(std::stoi(hex.substr(i, 2), nullptr, 16));
      } else {
        rx_ += e.substr(e.find(' ', 6) + 1);
      }
    }
    const size_t at = rx_.find(want);
    if (at == std::string::npos) return false;
    rx_.erase(0, at + want.size());
    return true;
  }
  // b's port writes text (as hex: the console's lines end at CR).
  bool b_write(const std::string& port, const std::string& text) {
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    const std::string r = b_->Do("dg_write_hex " + port + " " + hex);
    EXPECT_EQ("OK dg_write_hex", r);
    return r == "OK dg_write_hex";
  }
  // b's open (or close, when it failed) event for the console command.
  std::string b_open(const std::string& cmd) {
    if (!b_->Ok(cmd)) return "";
    std::string open;
    do open = b_->WaitEvent("dg ", 60s);
    while (!open.empty() && open.rfind("dg 3 ", 0) != 0 && open.rfind("dg 4 ", 0) != 0);
    return open;
  }
  // b dials in; returns b's port handle and a's open event.
  std::string dial_in(std::string* handle) {
    const std::string open = b_open("dun_open " + kAddrA);
    EXPECT_EQ("dg 3 ", open.substr(0, 5)) << b_->Diagnostics() << log();
    *handle = word(open, 2);
    std::string port = word(b_->WaitEvent("dg_co open ", 10s), 2);
    auto f = next(KVLIF_DG_OPEN_EVT);
    EXPECT_TRUE(f.has_value()) << log();
    if (f) {
      EXPECT_EQ(41u, f->payload.size());
      EXPECT_EQ(kAddrB, Bytes(f->payload.begin(), f->payload.begin() + 6));
      EXPECT_EQ(0, f->payload[40]);  // a data channel, not the redirection device
    }
    return port;
  }

  // The serial-port client attaches and listens for id 0 under its name,
  // and b, its gateway on the data path given, opens a connection to it:
  // b's open event and port.
  void open_serial(std::string* open, std::string* port, const std::string& b_path = "0x01") {
    ASSERT_NO_FATAL_FAILURE(attach(SUB_SPP));
    Bytes listen = {0, 0};
    for (char c : std::string("Serial")) listen.push_back(uint8_t(c));
    listen.push_back(0);
    ASSERT_TRUE(send(KVLIF_DG_LISTEN, SUB_SPP, listen));
    auto l = next(KVLIF_DG_LISTEN_EVT);
    ASSERT_TRUE(l.has_value()) << log();
    EXPECT_EQ(Bytes{0}, l->payload);
    ASSERT_TRUE(b_->Ok("dg_enable " + b_path));
    *open = b_open("dg_open " + kAddrA + " 1 Serial");
    ASSERT_EQ("dg 3 ", open->substr(0, 5)) << b_->Diagnostics();
    *port = word(b_->WaitEvent("dg_co open ", 10s), 2);
  }

  // The client connects its data channel to sub-port 0, once the daemon
  // listens for it.
  bool connect_data(DataChannel* d) {
    return kvl_test::wait_for([&] { return (d->fd = kvlif::connect_port(base_, kvlif_base_port(SUB_SPP))) >= 0; }, 10s);
  }

  // The same, for a client that reads slowly: its socket keeps as little
  // as it may, so that what it does not read stays in the daemon.
  bool connect_slow_data(DataChannel* d) {
    if (!connect_data(d)) return false;
    int one = 1;
    setsockopt(d->fd, SOL_SOCKET, SO_RCVBUF, &one, sizeof(one));
    return true;
  }

  // Whether b has written its stream on port whole (dg_stream).
  bool b_sent(const std::string& port, size_t n) {
    const std::vector<std::string> ev = b_->Events();
    return std::find(ev.begin(), ev.end(), "dg sent " + port + " " + std::to_string(n)) != ev.end();
  }

  std::vector<uint16_t> skipped_;
  std::string rx_;
};

// FNV-1a and the count of a byte stream: b's stream (byte i is
// (i * 7 + (i >> 8)) & 0xFF), or what the client read.
struct StreamSum {
  uint32_t h = 2166136261u;
  size_t n = 0;
  void add(const uint8_t* p, size_t k) {
    for (size_t i = 0; i < k; ++i) h = (h ^ p[i]) * 16777619u;
    n += k;
  }
  static StreamSum written(size_t total) {
    StreamSum s;
    for (size_t i = 0; i < total; ++i) {
      const uint8_t c = uint8_t(i * 7 + (i >> 8));
      s.add(&c, 1);
    }
    return s;
  }
  std::string text() const {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", h);
    return std::to_string(n) + " " + b;
  }
};
// Reads up to n bytes of fd, each wait for more bounded by `quiet`.
StreamSum read_stream(int fd, size_t n, int quiet_ms = 30000) {
  StreamSum got;
  std::vector<uint8_t> buf(64 * 1024);
  while (got.n < n) {
    pollfd pf{fd, POLLIN, 0};
    if (poll(&pf, 1, quiet_ms) != 1) break;
    const ssize_t k = recv(fd, buf.data(), std::min(buf.size(), n - got.n), 0);
    if (k <= 0) break;
    got.add(buf.data(), size_t(k));
  }
  return got;
}

TEST_F(TelephonyGlueE2e, DialUpModemLauncherAndPpp) {
  ASSERT_NO_FATAL_FAILURE(attach(SUB_DUN));
  ASSERT_TRUE(send(KVLIF_DG_ENABLE, SUB_DUN));
  // The service is reported enabled only after the third listen.
  ASSERT_TRUE(next(KVLIF_DG_ENABLE_EVT).has_value()) << log();
  EXPECT_EQ((std::vector<uint16_t>{KVLIF_DG_LISTEN_EVT, KVLIF_DG_LISTEN_EVT, KVLIF_DG_LISTEN_EVT}), skipped_);
  skipped_.clear();

  ASSERT_TRUE(b_->Ok("dg_enable 0x01"));
  std::string h;
  const std::string port = dial_in(&h);
  ASSERT_FALSE(port.empty()) << log();
  EXPECT_EQ("dg_co control " + port + " 3 3", b_->WaitEvent("dg_co control", 10s));

  // AT commands in any case: OK; a dial while a call is active: BUSY.
  ASSERT_TRUE(b_write(port, "ATZ\r"));
  EXPECT_TRUE(b_rx("\r\nOK\r\n"));
  root_.write("a/data/property/service.zntv.bt.call_active", "1");
  ASSERT_TRUE(b_write(port, "ATDT*99#\r")) << b_->Diagnostics();
  EXPECT_TRUE(b_rx("\r\nBUSY\r\n"));
  root_.write("a/data/property/service.zntv.bt.call_active", "0");
  EXPECT_EQ("", helper_args());
  // A 0x7E followed by too few bytes is not a frame: AT text, OK.
  ASSERT_TRUE(b_->Ok("dg_write_hex " + port + " 7eff7d23c0"));
  EXPECT_TRUE(b_rx("\r\nOK\r\n"));

  // The dial: carrier detect first, then CONNECT; the launcher starts.
  ASSERT_TRUE(b_write(port, "atdt*99#\r"));
  EXPECT_TRUE(b_rx("\r\nCONNECT\r\n"));
  ASSERT_TRUE(kvl_test::wait_for([&] { return !helper_args().empty(); }, 10s)) << log();
  // Run by its absolute path under the device root, handed the abstract
  // name its data listener was bound with: the port's name and a part
  // drawn for that listener, which nobody could bind before it.
  const std::string head = root_.path() + "/a/system/bin/zntv_bt_helper pppd 172.16.0.1:172.16.0.10 " + base_ + "." +
                           std::to_string(kvlif_base_port(SUB_DUN)) + ".";
  const std::string args = helper_args();
  EXPECT_EQ(head, args.substr(0, head.size()));
  EXPECT_EQ(head.size() + 17, args.size()) << args;
  EXPECT_EQ(args.size() - 1, args.find_first_not_of("0123456789abcdef", head.size())) << args;  // then the line's end
  // The launcher's first bytes reach the peer once the daemon has its
  // channel; from then on the peer's bytes reach it, and its echo comes
  // back.
  ASSERT_TRUE(b_rx("helper up")) << log();
  ASSERT_TRUE(b_write(port, "ping"));
  EXPECT_TRUE(b_rx("ping")) << log();

  // Closing stops the launcher, without waiting in the stack task.
  ASSERT_TRUE(b_->Ok("dg_close " + h));
  EXPECT_EQ("dg 4 ", b_->WaitEvent("dg 4 ", 10s).substr(0, 5));
  auto close_evt = next(KVLIF_DG_CLOSE_EVT);
  ASSERT_TRUE(close_evt.has_value()) << log();
  EXPECT_EQ(2u, close_evt->payload.size());
  EXPECT_EQ(0, close_evt->payload.back());  // not redirected
  EXPECT_TRUE(kvl_test::wait_for([&] { return launchers_reaped(1); }, 10s)) << log();

  // A new connection: an LCP Terminate-Request does not start the
  // launcher; an escaped Configure-Request does, with no dialling.
  rx_.clear();
  std::string h2;
  const std::string port2 = dial_in(&h2);
  ASSERT_FALSE(port2.empty()) << log();
  // The modem emulator still answers after the Terminate-Request: it
  // started no launcher, which would have taken the port's bytes.
  ASSERT_TRUE(b_->Ok("dg_write_hex " + port2 + " 7eff7d23c0217d257d217d207d24abcd7e"));
  ASSERT_TRUE(b_write(port2, "AT\r"));
  EXPECT_TRUE(b_rx("\r\nOK\r\n")) << log();
  EXPECT_EQ(1u, helper_starts());
  ASSERT_TRUE(b_->Ok("dg_write_hex " + port2 + " 7eff7d23c0217d217d217d207d24abcd7e"));
  ASSERT_TRUE(kvl_test::wait_for([&] { return helper_starts() == 2; },
                                 10s))
      << log();

  // Disabling the service closes everything and stops the launcher.
  ASSERT_TRUE(send(KVLIF_DG_DISABLE, SUB_DUN));
  EXPECT_TRUE(next(KVLIF_DG_DISABLE_EVT).has_value()) << log();
  EXPECT_TRUE(kvl_test::wait_for([&] { return launchers_reaped(2); }, 10s)) << log();

  ASSERT_NO_FATAL_FAILURE(stop_all());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // On a's air: a modem status with carrier detect (DV) goes out after
  // the BUSY answer and before the UIH frame that carries CONNECT.
  auto frames = [&](const std::string& filter) {
    std::vector<int> v;
    for (const std::string& w : kvl_test::split_words(tshark(filter + " && frame.p2p_dir == 0", "frame.number")))
      v.push_back(std::stoi(w));
    return v;
  };
  const std::vector<int> dv = frames("btrfcomm.mcc.cmd == 0x38 && btrfcomm.msc.dv == 1");
  const std::vector<int> busy = frames("frame contains \"BUSY\"");
  const std::vector<int> connect = frames("frame contains \"CONNECT\"");
  ASSERT_EQ(1u, busy.size());
  ASSERT_EQ(1u, connect.size());
  EXPECT_TRUE(std::any_of(dv.begin(), dv.end(), [&](int f) { return f > busy[0] && f < connect[0]; }));
  for (int i : {0, 1}) EXPECT_EQ("", kvl::test::capture_faults(cap(i))) << cap(i);
}

TEST_F(TelephonyGlueE2e, SerialPortThroughTheClientsDataChannel) {
  std::string open, port;
  ASSERT_NO_FATAL_FAILURE(open_serial(&open, &port));
  auto o = next(KVLIF_DG_OPEN_EVT);
  ASSERT_TRUE(o.has_value()) << log();
  ASSERT_EQ(41u, o->payload.size());
  EXPECT_EQ(kAddrB, Bytes(o->payload.begin(), o->payload.begin() + 6));
  EXPECT_EQ(0, o->payload[7]);
  EXPECT_EQ(0, o->payload[40]);

  // The client connects its data channel to sub-port 0, listening since
  // the open event. Its bytes reach the peer once the daemon has the
  // channel; from then on the peer's bytes reach the client.
  const int data = kvlif::connect_port(base_, kvlif_base_port(SUB_SPP));
  ASSERT_GE(data, 0);
  const std::string from_client = "from-the-client";
  ASSERT_TRUE(kvlif::write_all(data, std::span<const uint8_t>(
                                         reinterpret_cast<const uint8_t*>(from_client.data()), from_client.size())));
  EXPECT_TRUE(b_rx(from_client)) << log();
  const std::string from_peer = "from-the-peer";
  ASSERT_TRUE(b_write(port, from_peer));
  std::string got;
  std::vector<uint8_t> buf(64);
  pollfd pfd{data, POLLIN, 0};
  while (got.size() < from_peer.size() && poll(&pfd, 1, 10000) == 1) {
    const ssize_t n = recv(data, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    got.append(buf.begin(), buf.begin() + n);
  }
  EXPECT_EQ(from_peer, got) << log();

  ASSERT_TRUE(b_->Ok("dg_close " + word(open, 2)));
  auto c = next(KVLIF_DG_CLOSE_EVT);
  ASSERT_TRUE(c.has_value()) << log();
  EXPECT_EQ((Bytes{0, 0}), c->payload);
  close(data);
}

// The client closes the connection it was told of, with its data channel
// up: a sends the channel's DISC, b and the client both hear of the close,
// and the server takes the next connection.
TEST_F(TelephonyGlueE2e, TheClientsCloseEndsItsSerialPortConnection) {
  std::string open, port;
  ASSERT_NO_FATAL_FAILURE(open_serial(&open, &port));
  ASSERT_TRUE(next(KVLIF_DG_OPEN_EVT).has_value()) << log();
  DataChannel data;
  ASSERT_TRUE(connect_data(&data));
  const std::string from_client = "before-the-close";
  ASSERT_TRUE(kvlif::write_all(data.fd, std::span<const uint8_t>(
                                         reinterpret_cast<const uint8_t*>(from_client.data()), from_client.size())));
  EXPECT_TRUE(b_rx(from_client)) << log();

  // The channel b opened, and the DISCs a has sent on a channel: none yet.
  const std::string sabm = tshark("btrfcomm.frame_type == 0x2f && btrfcomm.dlci != 0 && hci_h4.direction == 0x01",
                                  "btrfcomm.dlci");
  ASSERT_EQ(1, std::count(sabm.begin(), sabm.end(), '\n')) << sabm;
  const auto discs = [&] {
    return tshark("btrfcomm.frame_type == 0x43 && btrfcomm.dlci != 0 && hci_h4.direction == 0x00", "btrfcomm.dlci");
  };
  EXPECT_EQ("", discs());

  ASSERT_TRUE(send(KVLIF_DG_CLOSE, SUB_SPP, {0}));
  EXPECT_EQ("dg 4 " + word(open, 2), b_->WaitEvent("dg 4 ", 30s)) << "b's connection stays open\n" << diag();
  auto c = next(KVLIF_DG_CLOSE_EVT, 30s);
  ASSERT_TRUE(c.has_value()) << log();
  EXPECT_EQ((Bytes{0, 0}), c->payload);
  std::string disc;
  EXPECT_TRUE(kvl_test::wait_for([&] { return !(disc = discs()).empty(); }, 10s)) << "no DISC from a";
  EXPECT_EQ(sabm, disc);

  // A close of no open connection closes nothing (no second close event);
  // the server takes the next connection.
  ASSERT_TRUE(send(KVLIF_DG_CLOSE, SUB_SPP, {0}));
  skipped_.clear();
  EXPECT_EQ("dg 3 ", b_open("dg_open " + kAddrA + " 1 Serial").substr(0, 5)) << diag();
  EXPECT_TRUE(next(KVLIF_DG_OPEN_EVT).has_value()) << log();
  EXPECT_EQ(std::vector<uint16_t>{}, skipped_);
  ExpectCapturesClean();
}

// A serial-port client that never reads its data channel while the peer
// sends far more than the channel's sockets hold: the stack task, which
// writes the peer's bytes to the channel, never waits for it; the peer is
// held back by RFCOMM's flow control instead. A device search completes
// while the peer is held, the client, reading at last, gets every byte
// the peer wrote, in order, and the peer is let go.
TEST_F(TelephonyGlueE2e, ASerialPortClientThatNeverReadsHoldsUpNeitherTheStackNorASearch) {
  std::string open, port;
  ASSERT_NO_FATAL_FAILURE(open_serial(&open, &port));
  ASSERT_TRUE(next(KVLIF_DG_OPEN_EVT).has_value()) << log();
  DataChannel data;
  ASSERT_TRUE(connect_slow_data(&data));

  // The peer writes at the pace its port takes the bytes: when its
  // gateway stops taking them, it waits until the gateway takes them
  // again, or until the handset holds it back for the client.
  const std::string held = "rfc flow off while the data channel drains";
  constexpr size_t kPiece = 1000, kPieces = 600;
  std::string all;
  bool held_back = false;
  for (size_t i = 0; i < kPieces && !held_back; ++i) {
    std::string piece(kPiece, 'a');
    for (size_t j = 0; j < kPiece; ++j) piece[j] = char('a' + (i * 7 + j) % 26);
    ASSERT_TRUE(b_write(port, piece)) << "piece " << i;
    all += piece;
    if (b_->WaitEvent("dg_co rx_flow " + port + " 0", 0ms).empty()) continue;
    bool on = false;
    ASSERT_TRUE(kvl_test::wait_for(
        [&] { return (on = !b_->WaitEvent("dg_co rx_flow " + port + " 1", 0ms).empty()) || log_count(held) > 0; },
        20s))
        << "the handset stopped taking the peer's data after " << all.size() << " bytes\n" << log();
    held_back = !on;
  }
  EXPECT_TRUE(held_back) << "the handset took " << all.size() << " bytes for a client that reads nothing";
  // A search, answered while the client still reads nothing.
  method(DTUN_METHOD_DM_START_DISCOVERY, {});
  bool complete = false;
  while (!complete) {
    auto sig = signal(30s);
    ASSERT_TRUE(sig.has_value()) << "the search did not complete\n" << log();
    complete = sig->first == DTUN_SIG_DM_DISCOVERY_COMPLETE;
  }
  int unread = 0;
  ASSERT_EQ(0, ioctl(data.fd, FIONREAD, &unread));
  EXPECT_GT(unread, 0) << "the client holds bytes unread";
  // Read at last: written = received, every byte in order.
  std::string got;
  while (got.size() < all.size()) {
    pollfd pf{data.fd, POLLIN, 0};
    ASSERT_EQ(1, poll(&pf, 1, 10000)) << got.size() << " of " << all.size() << " bytes\n" << log();
    char buf[8192];
    const ssize_t n = recv(data.fd, buf, sizeof(buf), 0);
    ASSERT_GT(n, 0) << got.size() << " of " << all.size() << " bytes";
    got.append(buf, size_t(n));
  }
  EXPECT_EQ(all.size(), got.size());
  EXPECT_TRUE(got == all) << "the bytes differ";
  EXPECT_FALSE(b_->WaitEvent("dg_co rx_flow " + port + " 1", 20s).empty()) << "the peer stays held back\n" << log();
  ASSERT_TRUE(b_->Ok("dg_close " + word(open, 2)));
  EXPECT_TRUE(next(KVLIF_DG_CLOSE_EVT).has_value()) << log();
  ExpectCapturesClean();
}

TEST_F(TelephonyGlueE2e, SimAccessWithNoCardBehindIt) {
  ASSERT_NO_FATAL_FAILURE(attach(SUB_SAPS));
  ASSERT_TRUE(send(KVLIF_SAPS_ENABLE, SUB_SAPS));
  ASSERT_TRUE(next(KVLIF_SAPS_ENABLE_EVT).has_value()) << log();
  // A second enable changes nothing and reports nothing.
  ASSERT_TRUE(send(KVLIF_SAPS_ENABLE, SUB_SAPS));
  EXPECT_FALSE(next(KVLIF_SAPS_ENABLE_EVT, 1s).has_value());

  ASSERT_TRUE(b_->Ok("sdp_search " + kAddrA + " 0x112D attr"));
  std::string sdp = b_->WaitEvent("sdp_done", 60s);
  ASSERT_EQ("sdp_done 0x0000 1 scn=", sdp.substr(0, 22)) << sdp << log();
  ASSERT_TRUE(b_->Ok("sap_client " + kAddrA + " " + word(sdp, 3).substr(4)));
  ASSERT_EQ("sap_client conn 0", b_->WaitEvent("sap_client conn", 60s)) << log();
  auto sap_rx = [&](size_t n) {
    std::string rx;
    while (rx.size() < 2 * n) {
      std::string e = b_->WaitEvent("sap_rx ", 10s);
      if (e.empty()) break;
      rx += word(e, 1);
    }
    return rx;
  };
  // CONNECT_REQ for 256 bytes: the card is reset through the call-out.
  ASSERT_TRUE(b_->Ok("sap_send 00010000000000020100" "0000"));
  EXPECT_EQ("010100000100000100000000" "110100000800000101000000", sap_rx(24));
  auto open = next(KVLIF_SAPS_OPEN_EVT);
  ASSERT_TRUE(open.has_value()) << log();
  EXPECT_EQ(kAddrB, open->payload);

  const struct {
    const char* request;
    const char* answer;
  } cases[] = {
      // GSM SELECT: data not available (6), no data.
      {"0501000004000007a0a40000023f0000", "060100000200000106000000"},
      // A GSM class with an instruction the table lacks: error (1).
      {"0501000004000007a0990000023f0000", "060100000200000101000000"},
      // Class 0x00: error (1).
      {"050100000400000700a40000023f0000", "060100000200000101000000"},
      // The answer to reset: the fixed five bytes.
      {"07000000", "0802000002000001000000000600000501033f00c0000000"},
      // Power off, on: confirmed.
      {"09000000", "0a0100000200000100000000"},
      {"0b000000", "0c0100000200000100000000"},
      // Reset: confirmed.
      {"0d000000", "0e0100000200000100000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(b_->Ok(std::string("sap_send ") + c.request));
    EXPECT_EQ(c.answer, sap_rx(std::string(c.answer).size() / 2));
  }
  // Card removed then inserted: status indications; a reset after the
  // insertion is confirmed again.
  ASSERT_TRUE(send(KVLIF_SAPS_CARD_STATUS, SUB_SAPS, {3, 0}));
  EXPECT_EQ("110100000800000103000000", sap_rx(12));
  ASSERT_TRUE(send(KVLIF_SAPS_CARD_STATUS, SUB_SAPS, {4, 0}));
  EXPECT_EQ("110100000800000104000000", sap_rx(12));
  // The inserted card is off until the car kit powers it on.
  ASSERT_TRUE(b_->Ok("sap_send 0d000000"));
  EXPECT_EQ("0e0100000200000103000000", sap_rx(12));
  ASSERT_TRUE(b_->Ok("sap_send 0b000000"));
  EXPECT_EQ("0c0100000200000100000000", sap_rx(12));
  ASSERT_TRUE(b_->Ok("sap_send 0d000000"));
  EXPECT_EQ("0e0100000200000100000000", sap_rx(12));

  // The SIM reports itself not ready: a graceful disconnection, which the
  // car kit completes.
  ASSERT_TRUE(send(KVLIF_SAPS_STATUS, SUB_SAPS, {2, 0}));
  EXPECT_EQ("040100000300000100000000", sap_rx(12));
  ASSERT_TRUE(b_->Ok("sap_send 02000000"));
  EXPECT_EQ("03000000", sap_rx(4));
  EXPECT_TRUE(next(KVLIF_SAPS_CLOSE_EVT).has_value()) << log();
  ASSERT_TRUE(send(KVLIF_SAPS_DISABLE, SUB_SAPS));
  EXPECT_TRUE(next(KVLIF_SAPS_DISABLE_EVT).has_value()) << log();
}

}  // namespace

// b's serial port writes as fast as RFCOMM takes its bytes, to a client
// that has no data channel yet, then to one that reads nothing for a
// while. The daemon holds b back by RFCOMM's flow control until the
// client takes the bytes: the client reads every byte b wrote (written
// = read), and b is not told that a stream went out while the client
// still had most of it to read. Then the client's data channel goes away
// while b is held: b's connection closes at once, instead of b going on
// writing into nothing; the client is told, and the server takes the
// next connection.
TEST_F(TelephonyGlueE2e, ASlowSerialPortReaderHoldsThePeerBackAndALostDataChannelClosesTheConnection) {
  std::string open, port;
  ASSERT_NO_FATAL_FAILURE(open_serial(&open, &port, "0x02"));
  ASSERT_TRUE(next(KVLIF_DG_OPEN_EVT).has_value()) << log();
  const std::string held = "rfc flow off while the data channel drains";

  // Before the data channel: b's bytes wait for it in RFCOMM, and b is
  // held back there until the client connects.
  constexpr size_t kEarly = 100 * 1000;
  ASSERT_TRUE(b_->Ok("dg_stream " + port + " " + std::to_string(kEarly))) << diag();
  ASSERT_TRUE(kvl_test::wait_for(
      [&] { return log_count("peer data waits for the data channel") > 0 || b_sent(port, kEarly); }, 60s))
      << diag();
  ASSERT_FALSE(b_sent(port, kEarly)) << "b was told all went out before the client had a data channel\n" << diag();
  DataChannel data;
  ASSERT_TRUE(connect_slow_data(&data));
  EXPECT_EQ(StreamSum::written(kEarly).text(), read_stream(data.fd, kEarly).text()) << "read by the client\n" << diag();
  EXPECT_TRUE(kvl_test::wait_for([&] { return b_sent(port, kEarly); }, 30s)) << diag();

  // A client that reads nothing until b is held back.
  constexpr size_t kTotal = 3u << 20;
  ASSERT_TRUE(b_->Ok("dg_stream " + port + " " + std::to_string(kTotal))) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return log_count(held) > 0 || b_sent(port, kTotal); }, 120s)) << diag();
  ASSERT_FALSE(b_sent(port, kTotal)) << "b was told all went out while the client read nothing\n" << diag();
  EXPECT_EQ(StreamSum::written(kTotal).text(), read_stream(data.fd, kTotal).text()) << "read by the client\n" << diag();
  EXPECT_TRUE(kvl_test::wait_for([&] { return b_sent(port, kTotal); }, 30s)) << diag();

  // The next stream: the client's data channel goes away once b is held.
  const size_t holds = log_count(held);
  constexpr size_t kCut = kTotal + 1000;
  ASSERT_TRUE(b_->Ok("dg_stream " + port + " " + std::to_string(kCut))) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return log_count(held) > holds || b_sent(port, kCut); }, 120s)) << diag();
  data.shut();
  EXPECT_EQ("dg 4 " + word(open, 2), b_->WaitEvent("dg 4 ", 30s)) << "b's connection stays open\n" << diag();
  auto c = next(KVLIF_DG_CLOSE_EVT, 30s);
  ASSERT_TRUE(c.has_value()) << log();
  EXPECT_EQ((Bytes{0, 0}), c->payload);
  EXPECT_FALSE(b_sent(port, kCut)) << "b was told its stream went out whole";

  // The server takes the next connection.
  EXPECT_EQ("dg 3 ", b_open("dg_open " + kAddrA + " 1 Serial").substr(0, 5)) << diag();
  EXPECT_TRUE(next(KVLIF_DG_OPEN_EVT).has_value()) << log();
  ExpectCapturesClean();
}

namespace {

// The bytes of RFCOMM data a's capture shows b sending on its data
// channels (UIH frames on a DLCI other than 0, received by a).
size_t air_bytes_to_a(const std::string& capture) {
  const std::string out = kvl::test::run("tshark -r '" + capture +
                                         "' -Y 'btrfcomm.dlci > 0 && btrfcomm.frame_type == 0xef && "
                                         "hci_h4.direction == 0x01 && btrfcomm.len > 0' -T fields -e btrfcomm.len "
                                         "2>/dev/null");
  size_t n = 0;
  for (const std::string& w : kvl_test::split_words(out)) n += std::stoul(w);
  return n;
}

// The two orders a peer may give its close in, against a client that
// reads nothing until the peer is held back: the close comes while the
// peer is held (a's RFCOMM keeps what came before the DISC), or after the
// client has read everything.
struct PeerCloseOrder {
  const char* what;
  bool close_while_held;
};
class SerialPortPeerClose : public TelephonyGlueE2e, public ::testing::WithParamInterface<PeerCloseOrder> {};

// b's serial port streams 3 MiB to a client that reads nothing, so the
// daemon holds b back; b closes. Either way the client reads every byte
// that reached the daemon over the air (by a's capture), b's stream in
// order, and then hears of the close. When b is held at its close, what
// it could not send is b's own to drop; else it wrote its stream whole.
TEST_P(SerialPortPeerClose, ThePeersLastBytesAndItsCloseReachTheClient) {
  // tshark counts the bytes on the air: missing, the test fails where
  // oracles are required.
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "no tshark";
  std::string open, port;
  ASSERT_NO_FATAL_FAILURE(open_serial(&open, &port, "0x02"));
  ASSERT_TRUE(next(KVLIF_DG_OPEN_EVT).has_value()) << log();
  DataChannel data;
  ASSERT_TRUE(connect_slow_data(&data));
  const std::string held = "rfc flow off while the data channel drains";
  constexpr size_t kTotal = 3u << 20;
  ASSERT_TRUE(b_->Ok("dg_stream " + port + " " + std::to_string(kTotal))) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return log_count(held) > 0 || b_sent(port, kTotal); }, 120s)) << diag();
  ASSERT_FALSE(b_sent(port, kTotal)) << "b was told all went out while the client read nothing\n" << diag();

  StreamSum got;
  if (!GetParam().close_while_held) {
    got = read_stream(data.fd, kTotal);
    ASSERT_EQ(kTotal, got.n) << diag();
    ASSERT_TRUE(kvl_test::wait_for([&] { return b_sent(port, kTotal); }, 30s)) << diag();
  }
  // b's close waits for what its port queued, which a does not take while
  // it holds b back; then b's DISC, which a answers at once.
  ASSERT_TRUE(b_->Ok("dg_close " + word(open, 2)));
  EXPECT_EQ("dg 4 " + word(open, 2), b_->WaitEvent("dg 4 ", 60s)) << diag();
  const auto disc_from_b = [&] {
    return tshark("btrfcomm.frame_type == 0x43 && btrfcomm.dlci != 0 && hci_h4.direction == 0x01", "btrfcomm.dlci");
  };
  ASSERT_TRUE(kvl_test::wait_for([&] { return !disc_from_b().empty(); }, 10s)) << "no DISC from b";
  // Nothing of b's comes after its DISC: what reached a is known now.
  const size_t air = air_bytes_to_a(cap(0));
  if (GetParam().close_while_held) {
    ASSERT_EQ(0u, log_count("data channel drained")) << "b was let go before its close\n" << diag();
  }

  // The client reads on, and hears of the close.
  bool closed = false;
  std::vector<uint8_t> buf(64 * 1024);
  while (!closed || got.n < air) {
    pollfd pf[2] = {{data.fd, short(got.n < air ? POLLIN : 0), 0}, {client_, short(closed ? 0 : POLLIN), 0}};
    if (poll(pf, 2, 30000) <= 0) break;
    if (pf[1].revents & POLLIN) {
      auto f = kvlif::read_frame(client_, 5000);
      if (!f) break;
      if (f->id == KVLIF_DG_CLOSE_EVT) {
        closed = true;
        EXPECT_EQ((Bytes{0, 0}), f->payload);
      }
    }
    if (pf[0].revents & POLLIN) {
      const ssize_t k = recv(data.fd, buf.data(), std::min(buf.size(), air - got.n), 0);
      if (k <= 0) break;
      got.add(buf.data(), size_t(k));
    }
  }
  EXPECT_TRUE(closed) << "no close event; " << got.n << " of " << air << " bytes read\n" << diag();
  EXPECT_EQ(air, got.n) << "received over the air, read by the client\n" << diag();
  int unread = -1;
  ASSERT_EQ(0, ioctl(data.fd, FIONREAD, &unread));
  EXPECT_EQ(0, unread) << "more read than came over the air";
  EXPECT_EQ(StreamSum::written(got.n).text(), got.text()) << "b's bytes in order";
  if (GetParam().close_while_held)
    EXPECT_LT(air, kTotal) << "b was held at its close";
  else
    EXPECT_EQ(kTotal, air) << "written by b, over the air";
  ExpectCapturesClean();
}

INSTANTIATE_TEST_SUITE_P(Orders, SerialPortPeerClose,
                         ::testing::Values(PeerCloseOrder{"CloseWhileHeldThenRead", true},
                                           PeerCloseOrder{"ReadAllThenClose", false}),
                         [](const ::testing::TestParamInfo<PeerCloseOrder>& i) { return std::string(i.param.what); });

}  // namespace

// A device search through DTUN in kvld as a process, against devices the
// simulator plays on the air: each found device is reported once, with
// its extended inquiry response and the name taken from it, and the
// search ends with its complete signal. A socket client that asks and
// never reads its answers holds up neither the search nor the daemon.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "btl_fixture.h"
#include "dtun_framework.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_e2e;
using kvl_btl::Bytes;

const char* const kRemotes =
    "[remote]\naddress = 02:0C:0C:00:00:01\nname = hs one\nclass = 04 04 20\nrssi = -70\n"
    "eir = 07 09 68 73 20 6f 6e 65 03 03 08 11\n"
    "[remote]\naddress = 02:0C:0C:00:00:02\nname = hs two\nclass = 04 04 20\nrssi = -40\n"
    "eir = 05 08 68 73 20 74\n"
    "[remote]\naddress = 02:0C:0C:00:00:03\nname = plain\nclass = 00 05 80\nrssi = -55\n";

class BtlDiscOnSim : public kvl_btl::BtlSim {
 protected:
  static void SetUpTestSuite() { start_sim_with(kRemotes); }
  // The controller's inquiry and page scan bits (Write Scan Enable) are
  // those given; read after the steps.
  static void ExpectScanning(long bits) {
    std::string scan;
    for (const std::string& w : kvl_test::split_words(sim_->Command("status", 0)))
      if (w.rfind("scan=", 0) == 0) scan = w.substr(5);
    EXPECT_EQ(bits, strtol(scan.c_str(), nullptr, 16) & 3) << "scan=" << scan << "\n" << sim_->Command("commands", 0);
  }
};

TEST_F(BtlDiscOnSim, ASearchReportsEachDeviceOnceWithItsResponseAndEnds) {
  ASSERT_NO_FATAL_FAILURE(start_and_attach());
  ASSERT_TRUE(method(DTUN_METHOD_DM_START_DISCOVERY, {}));
  std::vector<std::pair<uint16_t, Bytes>> sigs;
  for (;;) {
    auto f = kvlif::read_frame(dtun_, 30000);
    ASSERT_TRUE(f) << "no discovery complete; " << sigs.size() << " signals\n" << log_text();
    ASSERT_EQ(KVLIF_DTUN_SIGNAL_EVT, f->id);
    kvl::ByteReader r(f->payload);
    uint16_t id = r.u16le();
    uint16_t n = r.u16le();
    ASSERT_EQ(size_t(n), r.remaining());
    sigs.push_back({id, Bytes(f->payload.begin() + 4, f->payload.end())});
    if (id == DTUN_SIG_DM_DISCOVERY_COMPLETE) break;
  }
  ASSERT_FALSE(sigs.empty());
  EXPECT_EQ(DTUN_SIG_DM_DISCOVERY_STARTED, sigs[0].first);
  std::map<uint8_t, int> found;
  std::map<uint8_t, std::string> names, all_names;
  for (auto& [id, p] : sigs) {
    if (id == DTUN_SIG_DM_DEVICE_FOUND) {
      ASSERT_EQ(253u, p.size());
      EXPECT_EQ((Bytes{0x02, 0x0c, 0x0c, 0x00, 0x00}), Bytes(p.begin(), p.begin() + 5));
      uint8_t who = p[5];
      found[who]++;
      kvl::ByteReader r(p.data() + 6, 7);
      int16_t rssi = int16_t(r.u16le());
      uint32_t cod = r.u32le();
      uint8_t eir = r.u8();
      if (who == 1) {
        EXPECT_EQ(-70, rssi);
        EXPECT_EQ(0x040420u, cod);
        EXPECT_EQ(1, eir);
        EXPECT_EQ(0, memcmp(p.data() + 13, "\x07\x09hs one\x03\x03\x08\x11", 12));
      }
      if (who == 3) {
        // An extended result whose response data is empty.
        EXPECT_EQ(0x000580u, cod);
        EXPECT_EQ(1, eir);
        EXPECT_EQ(Bytes(240, 0), Bytes(p.begin() + 13, p.end()));
      }
    }
    if (id == DTUN_SIG_DM_RMT_NAME) {
      ASSERT_EQ(254u, p.size());
      // The first name of a device comes from its response; the search's
      // own name requests may follow with the full name.
      names.emplace(p[5], std::string(reinterpret_cast<const char*>(p.data() + 6)));
      all_names[p[5]] = std::string(reinterpret_cast<const char*>(p.data() + 6));
    }
  }
  EXPECT_EQ((std::map<uint8_t, int>{{1, 1}, {2, 1}, {3, 1}}), found) << "each device once";
  EXPECT_EQ("hs one", names[1]) << "complete name from the response";
  EXPECT_EQ("hs t", names[2]) << "shortened name from the response";
  EXPECT_EQ("plain", all_names[3]) << "the name request's answer";
}

TEST_F(BtlDiscOnSim, AClientThatNeverReadsHoldsUpNeitherTheSearchNorItsOwnAnswers) {
  // Bluetooth on, as the framework leaves it: the profiles start, the
  // socket layer among them.
  property_set("service.zntv.bt.activation", "1");
  struct Off {
    ~Off() { property_set("service.zntv.bt.activation", "0"); }
  } off;
  ASSERT_NO_FATAL_FAILURE(start_and_attach());
  int stalled = -1;
  ASSERT_EQ(0, kvlif::register_sub(base_, SUB_BTS, &stalled)) << log_text();
  int one = 1;
  setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &one, sizeof(one));
  // Bind requests whose answers (18 bytes each) are far more than its
  // socket holds; the daemon's own queue takes the rest.
  constexpr int kRequests = 20000;
  Bytes reqs;
  for (int i = 0; i < kRequests; ++i) {
    Bytes f(14);
    kvl::ByteWriter(f).u16le(KVLIF_BTS_RFC_BIND_REQ).u16le(10).u16le(SUB_BTS).u32le(1).u32le(uint32_t(i + 1));
    reqs.insert(reqs.end(), f.begin(), f.end());
  }
  std::atomic<bool> written{false};
  std::thread writer([&] { written = kvlif::write_all(stalled, reqs); });
  struct Unblock {
    int fd;
    std::thread& t;
    ~Unblock() {
      shutdown(fd, SHUT_RDWR);
      t.join();
      close(fd);
    }
  } unblock{stalled, writer};
  ASSERT_TRUE(kvl_test::wait_for([&] { return written.load(); }, 20s)) << "the daemon stopped reading requests";

  ASSERT_TRUE(method(DTUN_METHOD_DM_START_DISCOVERY, {}));
  auto sigs = signals_until(DTUN_SIG_DM_DISCOVERY_COMPLETE);
  ASSERT_FALSE(sigs.empty()) << log_text();
  EXPECT_EQ(DTUN_SIG_DM_DISCOVERY_COMPLETE, sigs.back().id) << names_of(sigs) << log_text();
  int unread = 0;
  ASSERT_EQ(0, ioctl(stalled, FIONREAD, &unread));
  EXPECT_GT(unread, 0) << "the stalled client holds its answers unread";

  // Read at last, every request has its answer, in order.
  for (int i = 0; i < kRequests; ++i) {
    auto f = kvlif::read_frame(stalled, 10000);
    ASSERT_TRUE(f) << "answer " << i << " of " << kRequests;
    ASSERT_EQ(KVLIF_BTS_RFC_BIND_RSP, f->id);
    ASSERT_EQ(12u, f->payload.size());
    kvl::ByteReader r(f->payload);
    r.u32le();
    r.u32le();
    ASSERT_EQ(uint32_t(i + 1), r.u32le()) << "the socket id asked for";
  }
}

// The framework asks for visibility the moment it is attached, while the
// daemon may still be starting its profiles (which hide the handset): the
// controller ends scanning as asked. The end state is read once a search,
// which the daemon's stack task takes after both, has completed.
TEST_F(BtlDiscOnSim, AVisibilityAskedForAtOnceHoldsThroughTheProfilesStart) {
  property_set("service.zntv.bt.activation", "1");
  property_set("service.zntv.bt.srv_active", "0");
  struct Off {
    ~Off() { property_set("service.zntv.bt.activation", "0"); }
  } off;
  ASSERT_NO_FATAL_FAILURE(start_and_attach());
  ASSERT_TRUE(method(DTUN_METHOD_DM_SET_MODE, {2}));
  ASSERT_TRUE(kvl_test::wait_for(
      [] {
        char v[PROPERTY_VALUE_MAX];
        property_get("service.zntv.bt.srv_active", v, "0");
        return std::string(v) == "1";
      },
      60s))
      << log_text();
  ASSERT_TRUE(method(DTUN_METHOD_DM_START_DISCOVERY, {}));
  auto sigs = signals_until(DTUN_SIG_DM_DISCOVERY_COMPLETE);
  ASSERT_FALSE(sigs.empty()) << log_text();
  ASSERT_EQ(DTUN_SIG_DM_DISCOVERY_COMPLETE, sigs.back().id) << names_of(sigs);
  ExpectScanning(3);
}

// The framework goes on with a visibility once a search it asked for
// next has ended: the controller scans as asked by then, even when it
// answers each scan setting late (and the host sends nothing meanwhile).
// The end state is read after the search.
TEST_F(BtlDiscOnSim, ASearchAfterAVisibilityEndsOnlyOnceTheControllerScansAsAsked) {
  ASSERT_NO_FATAL_FAILURE(start_and_attach());
  ASSERT_TRUE(sim_->Ok("fault delay 0c1a 300 times=4"));
  struct Clear {
    ~Clear() { sim_->Ok("faults clear"); }
  } clear;
  ASSERT_TRUE(dtun_set_mode_then_search(dtun_, 2));
  auto sigs = signals_until(DTUN_SIG_DM_DISCOVERY_COMPLETE);
  ASSERT_FALSE(sigs.empty()) << log_text();
  ASSERT_EQ(DTUN_SIG_DM_DISCOVERY_COMPLETE, sigs.back().id) << names_of(sigs);
  ExpectScanning(3);
}

}  // namespace

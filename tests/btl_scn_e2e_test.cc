// Two kvld daemons on one simulated air, each driven through DTUN as the
// framework drives it: one asks the other's RFCOMM channel of a service
// (also in the middle of a device search, which is set aside and started
// again), and fetches its Device-ID records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "btl_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_e2e;
using kvl_btl::Bytes;
using kvl_btl::Signal;
using kvl_test::wait_for;

const Bytes kAddrA = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0A};
const Bytes kAddrB = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};

using kvl_btl::sdp_attr;

class BtlTwo : public kvl_btl::BtlSim {
 protected:
  static void SetUpTestSuite() {
    root_ = new kvl_test::TempDeviceRoot();
    for (const std::string& r : {root_->path(), b_root()}) {
      std::filesystem::create_directories(r + "/sys/power");
      std::ofstream(r + "/sys/power/wake_lock");
      std::ofstream(r + "/sys/power/wake_unlock");
    }
    kvlsim::SimOptions o;
    o.work_dir = root_->path();
    o.controllers.resize(2);
    o.controllers[0].root = root_->path();
    o.controllers[0].settings = {"address=02:4B:56:00:00:0A"};
    o.controllers[1].root = b_root();
    o.controllers[1].settings = {"address=02:4B:56:00:00:0B"};
    sim_ = new kvlsim::SimProcess(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
  }
  static std::string b_root() { return root_->path() + "/b"; }
  static void b_property(const std::string& key, const std::string& value) {
    std::filesystem::create_directories(b_root() + "/data/property");
    std::ofstream(b_root() + "/data/property/" + key) << value;
  }
  void TearDown() override {
    if (dtun_b_ >= 0) close(dtun_b_);
    if (pid_b_ > 0) {
      EXPECT_NE(-1, kvl_e2e::stop_kvld(pid_b_));
      EXPECT_TRUE(sim_->WaitStatus("power", "0", 1));
    }
    BtlSim::TearDown();
  }
  // Daemon B with a serial-port record on RFCOMM channel 7 and a Device-ID
  // record of its own; daemon A; both attached through DTUN.
  void start_both() {
    b_property("service.zntv.bt.kvlif_uids", std::to_string(getuid()));
    b_property("service.zntv.bt.mac", "000000000000");
    b_property("service.zntv.bt.srv_active", "0");
    b_property("service.zntv.bt.activation", "0");
    std::filesystem::create_directories(b_root() + "/etc/bluetooth");
    std::ofstream(b_root() + "/etc/bluetooth/did.conf") << "[DID]\nrecordNumber = 1\nprimaryRecord = TRUE\n"
                                                           "vendorId = 0x000A\nvendorIdSource = 0x0001\n"
                                                           "productId = 0x1234\nversion = 0x0102\n"
                                                           "serviceDescription = PhoneB\n"
                                                           "[DID]\nrecordNumber = 2\nvendorId = 0x000B\n"
                                                           "[DID]\nrecordNumber = 3\nvendorId = 0x000C\n";
    std::filesystem::create_directories(b_root() + "/system/bin");
    kvl_e2e::KvldChild c;
    c.args = {"-hp", "/dev/ttyHS0", "-hb", "0"};
    c.log_path = b_root() + "/kvld.log";
    c.out_path = b_root() + "/kvld.out";
    c.env = {{"KVL_DEVICE_ROOT", b_root()}, {"KVL_GPS_PORT", std::to_string(kvl_test::free_port())}};
    pid_b_ = kvl_e2e::start_kvld(c);
    ASSERT_GT(pid_b_, 0);
    start_and_attach();
    ASSERT_TRUE(wait_for([&] {
      std::ifstream in(b_root() + "/data/property/service.zntv.bt.srv_active");
      std::string v;
      in >> v;
      return v == "1";
    }, 40s)) << "B did not come up";
    std::string base_b = b_root() + "/zntv.bt.kvlif";
    ASSERT_TRUE(wait_for([&] { return kvlif::register_sub(base_b, SUB_DTUN, &dtun_b_) == 0; }, 40s));
    // B connectable; its record.
    ASSERT_TRUE(method_b(DTUN_METHOD_DM_SET_MODE, {1}));
    ASSERT_TRUE(wait_for([&] { return strtol(sim_->Status(1)["scan"].c_str(), nullptr, 16) & 0x02; }, 10s))
        << "B does not page-scan";
    Bytes rec = sdp_attr(0x0001, {0x35, 0x03, 0x19, 0x11, 0x01});
    Bytes proto = sdp_attr(0x0004, {0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x07});
    rec.insert(rec.end(), proto.begin(), proto.end());
    ASSERT_TRUE(method_b(DTUN_METHOD_SDP_ADD_RECORD, rec));
    ASSERT_TRUE(wait_for([&] {
      auto f = kvlif::read_frame(dtun_b_, 500);
      return f && f->payload.size() >= 2 && f->payload[0] == DTUN_SIG_ADD_SDP_RECORD;
    }, 10s));
  }
  bool method_b(uint16_t id, const Bytes& params) {
    Bytes r(4);
    kvl::ByteWriter(r).u16le(id).u16le(uint16_t(params.size()));
    r.insert(r.end(), params.begin(), params.end());
    return kvlif::send_frame(dtun_b_, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, r);
  }
  // GET_REMOTE_SERVICE_CHANNEL for a 16-bit UUID on B.
  Bytes scn_query(uint16_t uuid) {
    Bytes p(24, 0);
    p[1] = 0;
    p[2] = uint8_t(uuid);
    p[3] = uint8_t(uuid >> 8);
    std::copy(kAddrB.begin(), kAddrB.end(), p.begin() + 18);
    return p;
  }
  // The signals of A, skipping those of links, names and devices found.
  std::vector<Signal> a_signals_until(uint16_t until, int timeout_ms = 30000) {
    std::vector<Signal> out;
    for (Signal s : signals_until(until, timeout_ms)) {
      if (s.id == DTUN_SIG_DM_LINK_UP || s.id == DTUN_SIG_DM_LINK_DOWN || s.id == DTUN_SIG_DM_RMT_NAME ||
          s.id == DTUN_SIG_DM_DEVICE_FOUND)
        continue;
      out.push_back(s);
    }
    return out;
  }

  pid_t pid_b_ = -1;
  int dtun_b_ = -1;
};

// The channel of B's serial-port record: result channel + 3, the service
// found, the raw SDP data carrying the channel.
void expect_channel_7(const Signal& s) {
  ASSERT_EQ(DTUN_SIG_DM_RMT_SERVICE_CHANNEL, s.id);
  ASSERT_EQ(4105u, s.params.size());
  kvl::ByteReader r(s.params);
  EXPECT_EQ(7 + 3, r.u8());
  EXPECT_NE(0u, r.u32le());
  uint32_t raw = r.u32le();
  EXPECT_GT(raw, 0u);
  EXPECT_LE(raw, 4096u);
  const Bytes chan = {0x19, 0x00, 0x03, 0x08, 0x07};
  EXPECT_NE(s.params.begin() + 9 + raw,
            std::search(s.params.begin() + 9, s.params.begin() + 9 + raw, chan.begin(), chan.end()))
      << "no RFCOMM channel 7 in the raw data";
}

TEST_F(BtlTwo, ServiceChannelAloneAndInTheMiddleOfASearch) {
  start_both();
  ASSERT_TRUE(method(DTUN_METHOD_DM_GET_REMOTE_SERVICE_CHANNEL, scn_query(0x1101)));
  auto sigs = a_signals_until(DTUN_SIG_DM_RMT_SERVICE_CHANNEL);
  ASSERT_FALSE(sigs.empty()) << names_of(sigs) << log_text();
  expect_channel_7(sigs.back());
  // During a search: the search stops without its completion, the query
  // runs and reports, then the search starts again and completes. The
  // query goes once the search has started: the first query reports
  // before it completes, and a search asked in between waits for it.
  ASSERT_TRUE(method(DTUN_METHOD_DM_START_DISCOVERY, {}));
  sigs = a_signals_until(DTUN_SIG_DM_DISCOVERY_STARTED);
  ASSERT_FALSE(sigs.empty()) << log_text();
  ASSERT_TRUE(method(DTUN_METHOD_DM_GET_REMOTE_SERVICE_CHANNEL, scn_query(0x1101)));
  for (const Signal& s : a_signals_until(DTUN_SIG_DM_DISCOVERY_COMPLETE, 60000)) sigs.push_back(s);
  std::vector<uint16_t> ids;
  for (const Signal& s : sigs) ids.push_back(s.id);
  EXPECT_EQ((std::vector<uint16_t>{DTUN_SIG_DM_DISCOVERY_STARTED, DTUN_SIG_DM_RMT_SERVICE_CHANNEL,
                                   DTUN_SIG_DM_DISCOVERY_STARTED, DTUN_SIG_DM_DISCOVERY_COMPLETE}),
            ids)
      << names_of(sigs);
  for (const Signal& s : sigs)
    if (s.id == DTUN_SIG_DM_RMT_SERVICE_CHANNEL) expect_channel_7(s);
  // A search asked during a query waits for it; a second query asked then
  // runs next, and the search still starts after it.
  ASSERT_TRUE(method(DTUN_METHOD_DM_GET_REMOTE_SERVICE_CHANNEL, scn_query(0x1101)));
  ASSERT_TRUE(method(DTUN_METHOD_DM_START_DISCOVERY, {}));
  ASSERT_TRUE(method(DTUN_METHOD_DM_GET_REMOTE_SERVICE_CHANNEL, scn_query(0x1101)));
  sigs = a_signals_until(DTUN_SIG_DM_DISCOVERY_COMPLETE, 60000);
  ids.clear();
  for (const Signal& s : sigs) ids.push_back(s.id);
  EXPECT_EQ((std::vector<uint16_t>{DTUN_SIG_DM_RMT_SERVICE_CHANNEL, DTUN_SIG_DM_RMT_SERVICE_CHANNEL,
                                   DTUN_SIG_DM_DISCOVERY_STARTED, DTUN_SIG_DM_DISCOVERY_COMPLETE}),
            ids)
      << names_of(sigs);
  // A service B lacks: no signal (the query ends unreported).
  ASSERT_TRUE(method(DTUN_METHOD_DM_GET_REMOTE_SERVICE_CHANNEL, scn_query(0x1112)));
  sigs = a_signals_until(DTUN_SIG_DM_RMT_SERVICE_CHANNEL, 4000);
  EXPECT_TRUE(sigs.empty() || sigs.back().id != DTUN_SIG_DM_RMT_SERVICE_CHANNEL) << names_of(sigs);
}

TEST_F(BtlTwo, DeviceIdRecordsOfThePeerAreFetchedOneByOne) {
  start_both();
  ASSERT_TRUE(method(DTUN_METHOD_DM_FETCH_REMOTE_DI_INFO, kAddrB));
  // A second fetch while the first runs would share its buffer: refused
  // at once with no record and result 1.
  ASSERT_TRUE(method(DTUN_METHOD_DM_FETCH_REMOTE_DI_INFO, kAddrB));
  auto sigs = a_signals_until(DTUN_SIG_DM_FETCH_REMOTE_DI_INFO);
  ASSERT_FALSE(sigs.empty());
  Bytes refused = kAddrB;
  refused.insert(refused.end(), {0, 0, 1, 0});
  EXPECT_EQ(refused, sigs.back().params);
  sigs = a_signals_until(DTUN_SIG_DM_FETCH_REMOTE_DI_INFO);
  ASSERT_FALSE(sigs.empty());
  const Signal& info = sigs.back();
  ASSERT_EQ(DTUN_SIG_DM_FETCH_REMOTE_DI_INFO, info.id) << names_of(sigs);
  ASSERT_EQ(10u, info.params.size());
  EXPECT_EQ(kAddrB, Bytes(info.params.begin(), info.params.begin() + 6));
  kvl::ByteReader r(info.params.data() + 6, 4);
  uint16_t count = r.u16le();
  EXPECT_EQ(0, r.u16le()) << out_text() << log_text();
  ASSERT_EQ(3, count) << "the primary record and two more";
  bool seen = false;
  uint32_t vendors_seen = 0;
  std::string vendors;
  for (uint16_t i = 1; i <= count; ++i) {
    Signal rec = next_signal();
    ASSERT_EQ(DTUN_SIG_DM_FETCH_REMOTE_DI_REC, rec.id);
    ASSERT_EQ(402u, rec.params.size());
    kvl::ByteReader q(rec.params);
    EXPECT_EQ(i, q.u16le());
    EXPECT_EQ(0, q.u16le());
    uint32_t primary = q.u32le();
    q.u16le();  // the Device ID record's version attribute
    uint16_t vendor = q.u16le(), source = q.u16le(), product = q.u16le(), version = q.u16le();
    std::string desc(reinterpret_cast<const char*>(rec.params.data() + 146));
    vendors += " " + std::to_string(vendor) + "/" + desc;
    if (vendor >= 0x000A && vendor <= 0x000C) vendors_seen |= 1u << (vendor - 0x000A);
    if (vendor != 0x000A) continue;
    seen = true;
    EXPECT_EQ(1u, primary);
    EXPECT_EQ(1, source);
    EXPECT_EQ(0x1234, product);
    EXPECT_EQ(0x0102, version);
    EXPECT_EQ("PhoneB", desc);
    EXPECT_EQ(0, rec.params[146 + 127]);
  }
  std::ifstream in(b_root() + "/kvld.log");
  std::string l, conf;
  while (std::getline(in, l))
    if (l.find("BTAPP_CONF") != std::string::npos || l.find("DiRecord") != std::string::npos) conf += l + "\n";
  EXPECT_EQ(7u, vendors_seen) << vendors;
  EXPECT_TRUE(seen) << "B's record from its did.conf; records:" << vendors << "\nB's lines:\n" << conf;
}

}  // namespace

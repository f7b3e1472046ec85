// The file transfer server glue in the daemon itself, driven as the
// framework drives it: kvld on controller a with its client interface
// (this test is the framework's file transfer service on FTPS and its
// Bluetooth service on DTUN, answering pairing and authorisation yes), a
// whole stack on controller b as the remote client. The root comes from
// its property; a listing refused by the framework comes back empty, one
// allowed shows the browse list's file; a get allowed arrives whole with
// its completion. Both
// controllers count no fault; every frame decodes in tshark, none
// malformed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "kvld_child.h"
#include "sim_kvld_fixture.h"
#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack_peer.h"
#include "trace/tshark_test_util.h"
#include "two_stacks.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const char kAddrA[] = "02:4B:56:00:00:0A";

class FtsGlueE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    kvlsim::SimOptions o = kvl_peer::two_stack_air(root_, {"btsnoop=" + cap(0)}, {"btsnoop=" + cap(1)});
    root_.write("a/data/property/service.zntv.bt.activation", "1");
    root_.write("a/data/property/service.zntv.bt.kvlif_uids", std::to_string(getuid()));
    root_.write("a/data/property/service.zntv.bt.FTS_ROOT_FOLDER", "/srv");
    root_.write("a/dev/uinput", "");
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    b_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/b", "b");
    ASSERT_TRUE(b_->Start(&err)) << err;
    ASSERT_TRUE(b_->Ok("set_connectable connectable"));
    ASSERT_TRUE(b_->Ok("sec_confirm accept"));
    kvl_e2e::KvldChild c;
    c.args = {"-hp", "/dev/ttyHS0", "-hb", "0"};
    c.log_path = root_.path() + "/a/kvld.log";
    c.out_path = root_.path() + "/a/kvld.out";
    c.env = {{"KVL_DEVICE_ROOT", root_.path() + "/a"}, {"KVL_GPS_PORT", std::to_string(kvl_test::free_port())}};
    pid_ = kvl_e2e::start_kvld(c);
    ASSERT_GT(pid_, 0);
    const std::string base = root_.path() + "/a/zntv.bt.kvlif";
    ASSERT_TRUE(kvl_test::wait_for([&] { return root_.read("a/data/property/service.zntv.bt.srv_active") == "1"; },
                                   60s))
        << log();
    ASSERT_TRUE(kvl_test::wait_for([&] { return kvlif::register_sub(base, SUB_DTUN, &dtun_) == 0; }, 10s)) << log();
    ASSERT_TRUE(kvl_test::wait_for([&] { return kvlif::register_sub(base, SUB_FTPS, &ftps_) == 0; }, 10s)) << log();
    start_reader();
  }
  void TearDown() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (dtun_ >= 0) close(dtun_);
    if (ftps_ >= 0) close(ftps_);
    if (pid_ > 0) {
      EXPECT_NE(-1, kvl_e2e::stop_kvld(pid_));
    }
    if (b_) {
      EXPECT_TRUE(b_->Stop()) << b_->Diagnostics();
    }
    if (sim_) {
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
    }
  }
  std::string cap(int i) { return root_.path() + (i == 0 ? "/a.btsnoop" : "/b.btsnoop"); }
  std::string log() {
    std::ifstream in(root_.path() + "/a/kvld.log");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    return s.size() > 6000 ? s.substr(s.size() - 6000) : s;
  }
  std::string diag() { return log() + "\n" + b_->Diagnostics(); }
  void method(uint16_t id, const Bytes& params) {
    Bytes rec(4);
    kvl::ByteWriter(rec).u16le(id).u16le(uint16_t(params.size()));
    rec.insert(rec.end(), params.begin(), params.end());
    kvlif::send_frame(dtun_, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, rec);
  }
  // The Bluetooth service says yes to pairing and authorisation.
  void start_reader() {
    reader_ = std::thread([this] {
      while (!stop_) {
        auto f = kvlif::read_frame(dtun_, 200);
        if (!f || f->id != KVLIF_DTUN_SIGNAL_EVT || f->payload.size() < 4) continue;
        kvl::ByteReader r(f->payload);
        const uint16_t id = r.u16le();
        Bytes p(f->payload.begin() + 4, f->payload.end());
        if (id == DTUN_SIG_DM_SSP_CFM_REQ && p.size() >= 6) {
          Bytes reply(p.begin(), p.begin() + 6);
          reply.push_back(1);
          method(DTUN_METHOD_DM_SSP_CONFIRM_REPLY, reply);
        }
        if (id == DTUN_SIG_DM_AUTHORIZE_REQ && p.size() >= 255) {
          Bytes reply(p.begin(), p.begin() + 6);
          reply.push_back(p[254]);
          reply.push_back(1);
          method(DTUN_METHOD_DM_AUTHORIZE_RSP, reply);
        }
      }
    });
  }
  // The next FTPS event, skipping progress reports (counted).
  std::optional<kvlif::Frame> ftps_event(std::chrono::milliseconds t = 30s) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      auto f = kvlif::read_frame(ftps_, 200);
      if (!f) continue;
      if (f->id == KVLIF_FTPS_FILE_TRANSFER_IN_PRGS_CMPL_EVT) {
        progress_.push_back(f->payload);
        continue;
      }
      return f;
    }
    return std::nullopt;
  }
  // Waits for an access event and answers it.
  std::string answer_access(uint8_t access) {
    auto f = ftps_event();
    if (!f) return "no access event";
    if (f->id != KVLIF_FTPS_ACCESS_EVT || f->payload.size() < 45) return "event " + std::to_string(f->id);
    Bytes rsp = f->payload;
    rsp[1] = access;
    kvlif::send_frame(ftps_, KVLIF_FTPS_ACCESS_RSP, SUB_FTPS, rsp);
    return std::to_string(f->payload[0]) + " " + reinterpret_cast<const char*>(f->payload.data() + 44);
  }
  std::string ev(const std::string& prefix, int secs = 30) { return b_->WaitEvent(prefix, std::chrono::seconds(secs)); }

  kvl_test::TempDeviceRoot root_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::unique_ptr<kvl_peer::StackPeer> b_;
  pid_t pid_ = -1;
  int dtun_ = -1, ftps_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::vector<Bytes> progress_;
};

TEST_F(FtsGlueE2e, TheFrameworkAllowsAndRefusesWhatTheRemoteClientAsks) {
  std::string data(20000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 7) & 0xFF);
  root_.write("a/srv/report.bin", data);
  root_.write("a/srv/hidden.txt", "x");
  root_.write("a/data/misc/bluetoothd/browselist.txt", "report.bin\n");
  root_.write("b/sdcard/.keep", "");

  // The framework makes a connectable; b pages it once its controller scans.
  ASSERT_TRUE(kvl_e2e::wait_profiles_started(*sim_)) << diag();
  method(DTUN_METHOD_DM_SET_MODE, {1});
  ASSERT_TRUE(kvl_test::wait_for([&] {
    std::string v = sim_->Status(0)["scan"];
    return !v.empty() && (std::stoi(v) & 2) == 2;
  })) << diag();
  ASSERT_TRUE(kvlif::send_frame(ftps_, KVLIF_FTPS_ENABLE, SUB_FTPS));
  auto f = ftps_event();
  ASSERT_TRUE(f) << diag();
  ASSERT_EQ(KVLIF_FTPS_ENABLE_EVT, f->id) << diag();

  // The automatic root listing: refused, empty.
  ASSERT_TRUE(b_->Ok("ftc_enable /sdcard/listing.xml")) << diag();
  ASSERT_EQ("ftc enable", ev("ftc enable")) << diag();
  ASSERT_TRUE(b_->Ok(std::string("ftc_open ") + kAddrA + " 0x100 1")) << diag();
  f = ftps_event(20s);
  ASSERT_TRUE(f) << diag();
  ASSERT_EQ(KVLIF_FTPS_OPEN_EVT, f->id) << diag();
  EXPECT_EQ((Bytes{0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B}), f->payload);
  EXPECT_EQ("0 /srv", answer_access(0)) << diag();
  ASSERT_EQ("ftc open 8", ev("ftc open")) << diag();
  const std::string refused = ev("ftc list");
  EXPECT_EQ(0u, refused.rfind("ftc list 0 ", 0)) << refused << diag();
  std::string l = root_.read("b/sdcard/listing.xml");
  EXPECT_EQ(std::string::npos, l.find("report.bin")) << l;

  // Allowed: the browse list's file, not the other.
  ASSERT_TRUE(b_->Ok("ftc_list .")) << diag();
  EXPECT_EQ("0 /srv", answer_access(1)) << diag();
  const std::string allowed = ev("ftc list");
  EXPECT_EQ(0u, allowed.rfind("ftc list 0 ", 0)) << allowed;
  l = root_.read("b/sdcard/listing.xml");
  EXPECT_NE(std::string::npos, l.find("<file name=\"report.bin\" size=\"20000\"")) << l;
  EXPECT_EQ(std::string::npos, l.find("hidden.txt")) << l;

  // A get allowed by a value other than 1: whole, its completion after.
  ASSERT_TRUE(b_->Ok("ftc_get report.bin /sdcard/got.bin")) << diag();
  EXPECT_EQ("2 /srv/report.bin", answer_access(2)) << diag();
  EXPECT_EQ("ftc get 0", ev("ftc get")) << diag();
  EXPECT_TRUE(root_.read("b/sdcard/got.bin") == data);
  f = ftps_event();
  ASSERT_TRUE(f) << diag();
  EXPECT_EQ(KVLIF_FTPS_OPER_GET_CMPL_EVT, f->id);
  ASSERT_EQ(552u, f->payload.size());
  EXPECT_STREQ("/srv/report.bin", reinterpret_cast<const char*>(f->payload.data()));
  EXPECT_EQ(0, f->payload[550]);

  ASSERT_TRUE(b_->Ok("ftc_close")) << diag();
  EXPECT_EQ(0u, ev("ftc close").rfind("ftc close", 0));
  f = ftps_event();
  ASSERT_TRUE(f) << diag();
  EXPECT_EQ(KVLIF_FTPS_CLOSE_EVT, f->id);

  std::string psm;
  ASSERT_TRUE(b_->Ok("ftc_psm", &psm));
  if (pid_ > 0) {
    EXPECT_NE(-1, kvl_e2e::stop_kvld(pid_));
    pid_ = -1;
  }
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const std::string decode = psm != "0" ? " -d btl2cap.psm==" + psm + ",obex" : "";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode +
                                 " -Y '_ws.malformed && !(btl2cap.sdulength > btl2cap.length)' -T fields "
                                 "-e frame.number -e _ws.col.Info 2>/dev/null"));
  }
}

}  // namespace

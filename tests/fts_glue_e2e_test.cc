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
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "glue_e2e_fixture.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const char kAddrA[] = "02:4B:56:00:00:0A";

class FtsGlueE2e : public kvl_e2e::GlueE2e {
 protected:
  FtsGlueE2e() : GlueE2e(SUB_FTPS) {}
  void Prepare() override { root_.write("a/data/property/service.zntv.bt.FTS_ROOT_FOLDER", "/srv"); }
  // The next FTPS event, skipping progress reports (counted).
  std::optional<kvlif::Frame> ftps_event(std::chrono::milliseconds t = 30s) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      auto f = kvlif::read_frame(client_, 200);
      if (!f) continue;
      if (f->id == KVLIF_FTPS_FILE_TRANSFER_IN_PRGS_CMPL_EVT) {
        progress_.push_back(f->payload);
        continue;
      }
      return f;
    }
    return std::nullopt;
  }
  // Waits for an access event and answers it, after `think` (a user
  // deciding).
  std::string answer_access(uint8_t access, std::chrono::milliseconds think = 0ms) {
    auto f = ftps_event();
    if (!f) return "no access event";
    if (f->id != KVLIF_FTPS_ACCESS_EVT || f->payload.size() < 45) return "event " + std::to_string(f->id);
    std::this_thread::sleep_for(think);
    Bytes rsp = f->payload;
    rsp[1] = access;
    kvlif::send_frame(client_, KVLIF_FTPS_ACCESS_RSP, SUB_FTPS, rsp);
    return std::to_string(f->payload[0]) + " " + reinterpret_cast<const char*>(f->payload.data() + 44);
  }
  // The next event is the completion `id` of `path` with status 0: "" or what differs.
  std::string completion(int id, const std::string& path) {
    auto f = ftps_event();
    if (!f) return "no event";
    if (f->id != id) return "event " + std::to_string(f->id);
    if (f->payload.size() != 552) return "size " + std::to_string(f->payload.size());
    const std::string name = reinterpret_cast<const char*>(f->payload.data());
    if (name != path) return "name " + name;
    return f->payload[550] == 0 ? "" : "status " + std::to_string(f->payload[550]);
  }
  // The framework makes a connectable and enables the server; b pages it
  // once its controller scans, and the framework answers the automatic
  // root listing's access with `access`.
  void Connect(uint8_t access) {
    ASSERT_TRUE(MakeConnectable()) << diag();
    ASSERT_TRUE(kvlif::send_frame(client_, KVLIF_FTPS_ENABLE, SUB_FTPS));
    auto f = ftps_event();
    ASSERT_TRUE(f) << diag();
    ASSERT_EQ(KVLIF_FTPS_ENABLE_EVT, f->id) << diag();
    ASSERT_TRUE(b_->Ok("ftc_enable /sdcard/listing.xml")) << diag();
    ASSERT_EQ("ftc enable", ev("ftc enable")) << diag();
    ASSERT_TRUE(b_->Ok(std::string("ftc_open ") + kAddrA + " 0x100 1")) << diag();
    f = ftps_event(20s);
    ASSERT_TRUE(f) << diag();
    ASSERT_EQ(KVLIF_FTPS_OPEN_EVT, f->id) << diag();
    EXPECT_EQ((Bytes{0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B}), f->payload);
    EXPECT_EQ("0 /srv", answer_access(access)) << diag();
  }
  std::vector<Bytes> progress_;
};

TEST_F(FtsGlueE2e, TheFrameworkAllowsAndRefusesWhatTheRemoteClientAsks) {
  std::string data(20000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 7) & 0xFF);
  root_.write("a/srv/report.bin", data);
  root_.write("a/srv/hidden.txt", "x");
  root_.write("a/data/misc/bluetoothd/browselist.txt", "report.bin\n");
  root_.write("b/sdcard/.keep", "");

  // The automatic root listing: refused, empty.
  ASSERT_NO_FATAL_FAILURE(Connect(0));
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
  EXPECT_EQ("", completion(KVLIF_FTPS_OPER_GET_CMPL_EVT, "/srv/report.bin")) << diag();

  // A put allowed: the file whole in the root, its completion, and its
  // progress (reported at most about once a second, counted from the
  // access request: the framework takes over a second to answer, so the
  // first body is reported).
  std::string up(30000, '\0');
  for (size_t i = 0; i < up.size(); ++i) up[i] = char((i * 13 + 5) & 0xFF);
  root_.write("b/sdcard/up.bin", up);
  // The daemon checks a put's folder as the Bluetooth user, not as this
  // test's user: without write rights for it the server refuses the put
  // before the framework is asked.
  ASSERT_EQ(0, chmod((root_.path() + "/a/srv").c_str(), 0777));
  progress_.clear();
  ASSERT_TRUE(b_->Ok("ftc_put /sdcard/up.bin")) << diag();
  EXPECT_EQ("1 /srv/up.bin", answer_access(1, 1200ms)) << diag();
  EXPECT_EQ("ftc put 0", ev("ftc put")) << diag();
  EXPECT_EQ("", completion(KVLIF_FTPS_OPER_PUT_CMPL_EVT, "/srv/up.bin")) << diag();
  EXPECT_TRUE(root_.read("a/srv/up.bin") == up) << root_.read("a/srv/up.bin").size();
  ASSERT_FALSE(progress_.empty());
  uint32_t last = 0;
  for (const Bytes& p : progress_) {
    ASSERT_EQ(8u, p.size());
    kvl::ByteReader r(p);
    EXPECT_EQ(30000u, r.u32le());
    const uint32_t n = r.u32le();
    EXPECT_LT(last, n);
    EXPECT_GE(30000u, n);
    last = n;
  }

  ASSERT_TRUE(b_->Ok("ftc_close")) << diag();
  EXPECT_EQ(0u, ev("ftc close").rfind("ftc close", 0));
  auto f = ftps_event();
  ASSERT_TRUE(f) << diag();
  EXPECT_EQ(KVLIF_FTPS_CLOSE_EVT, f->id);

  std::string psm;
  ASSERT_TRUE(b_->Ok("ftc_psm", &psm));
  StopKvld();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ExpectCapturesClean(psm != "0" ? std::vector<std::string>{"btl2cap.psm==" + psm + ",obex"} : std::vector<std::string>{});
}

// Links in the served folder, to a file and to a folder outside it, even
// when the browse list names them and the framework allows every request:
// a listing leaves them out, a get finds nothing, a put does not write
// through the link, a set path does not enter the folder link and a
// delete does not reach past it. What lies outside stays as it was.
TEST_F(FtsGlueE2e, LinksInTheServedFolderNeverReachOutOfIt) {
  root_.write("a/srv/report.bin", "report");
  root_.write("a/outside/secret.txt", "secret");
  root_.write("a/data/misc/bluetoothd/browselist.txt", "report.bin\nlink.txt\nsecret.txt\n");
  root_.write("b/sdcard/link.txt", "written through");
  const std::string outside = root_.path() + "/a/outside";
  ASSERT_EQ(0, symlink((outside + "/secret.txt").c_str(), (root_.path() + "/a/srv/link.txt").c_str()));
  ASSERT_EQ(0, symlink(outside.c_str(), (root_.path() + "/a/srv/dirlink").c_str()));
  ASSERT_EQ(0, chmod((root_.path() + "/a/srv").c_str(), 0777));
  const auto outside_kept = [&] {
    EXPECT_EQ("secret", root_.read("a/outside/secret.txt"));
    EXPECT_EQ(std::string::npos, whole_log().find("SET NEW PATH [/srv/dirlink]"));
  };

  ASSERT_NO_FATAL_FAILURE(Connect(1));
  ASSERT_EQ("ftc open 8", ev("ftc open")) << diag();
  EXPECT_EQ(0u, ev("ftc list").rfind("ftc list 0 ", 0)) << diag();
  const std::string l = root_.read("b/sdcard/listing.xml");
  EXPECT_NE(std::string::npos, l.find("<file name=\"report.bin\" size=\"6\"")) << l;
  EXPECT_EQ(std::string::npos, l.find("link")) << l;
  EXPECT_EQ(std::string::npos, l.find("secret")) << l;

  // Get: the framework allows it, the server finds no such file (0x44).
  ASSERT_TRUE(b_->Ok("ftc_get link.txt /sdcard/got.txt")) << diag();
  EXPECT_EQ("2 /srv/link.txt", answer_access(1)) << diag();
  const std::string got = ev("ftc get");
  EXPECT_EQ(0u, got.rfind("ftc get ", 0)) << diag();
  EXPECT_NE("ftc get 0", got);
  EXPECT_NE("secret", root_.read("b/sdcard/got.txt"));
  outside_kept();

  // Put over the link: allowed by the framework, refused by the server.
  ASSERT_TRUE(b_->Ok("ftc_put /sdcard/link.txt")) << diag();
  EXPECT_EQ("1 /srv/link.txt", answer_access(1)) << diag();
  const std::string put = ev("ftc put");
  EXPECT_EQ(0u, put.rfind("ftc put ", 0)) << diag();
  EXPECT_NE("ftc put 0", put);
  outside_kept();

  // Set path into the folder link, and deletes of both links: refused
  // before the framework is asked (the next event is the close).
  ASSERT_TRUE(b_->Ok("ftc_cd dirlink")) << diag();
  const std::string cd = ev("ftc chdir");
  EXPECT_EQ(0u, cd.rfind("ftc chdir ", 0)) << diag();
  EXPECT_NE("ftc chdir 0", cd);
  for (const char* name : {"dirlink", "link.txt"}) {
    ASSERT_TRUE(b_->Ok(std::string("ftc_rm ") + name)) << diag();
    const std::string rm = ev("ftc remove");
    EXPECT_EQ(0u, rm.rfind("ftc remove ", 0)) << diag();
    EXPECT_NE("ftc remove 0", rm) << name;
  }
  outside_kept();

  ASSERT_TRUE(b_->Ok("ftc_close")) << diag();
  EXPECT_EQ(0u, ev("ftc close").rfind("ftc close", 0));
  auto f = ftps_event();
  ASSERT_TRUE(f) << diag();
  EXPECT_EQ(KVLIF_FTPS_CLOSE_EVT, f->id) << "no access asked for the set path or the deletes";

  std::string psm;
  ASSERT_TRUE(b_->Ok("ftc_psm", &psm));
  StopKvld();
  ASSERT_TRUE(kvl::test::have_tshark()) << "tshark missing";
  ExpectCapturesClean(psm != "0" ? std::vector<std::string>{"btl2cap.psm==" + psm + ",obex"} : std::vector<std::string>{});
}

}  // namespace

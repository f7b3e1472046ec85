// What A's A/V module makes of B's AVRCP records, between two whole
// stacks: B publishes target and controller records of chosen profile
// versions and supported features, and A reads them after an AVRCP
// connection (B connecting to A's acceptor) or after a stream it opened
// with remote control. A reports the features it found (1.0 nothing more,
// 1.3 metadata and vendor frames, 1.4 and later advanced control and, with
// the browsing bit, browsing), and opens the remote-control connection
// itself only toward a peer whose records make one side's controller meet
// the other's target. B's SDP answers decode in tshark with none
// malformed; the simulator counted no fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;
constexpr auto kWait = std::chrono::seconds(30);

struct Row {
  const char* what;
  std::vector<std::string> records;  // "tg|ct <version> <features>" each
  const char* features;               // what A reports
};

// What tshark reads in B's answer to A's search of these records: the
// profile versions, the browsing bits of the controller records, those of
// the target records.
std::string DecodedAnswer(const std::vector<std::string>& records) {
  std::string versions, ct, tg;
  auto add = [](std::string* to, const std::string& v) { *to += (to->empty() ? "" : ",") + v; };
  for (const std::string& rec : records) {
    const unsigned long version = std::stoul(word(rec, 1), nullptr, 16);
    const unsigned long features = std::stoul(word(rec, 2), nullptr, 16);
    char v[8];
    std::snprintf(v, sizeof v, "0x%04lx", version);
    add(&versions, v);
    add(word(rec, 0) == "ct" ? &ct : &tg, (features & 0x40) ? "1" : "0");
  }
  return versions + "\t" + ct + "\t" + tg;
}

class PeerBtaAvRcSdpE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix) { return p->WaitEvent(prefix, kWait); }
  // B's records of a row; their handles in *handles.
  void Publish(const Row& r, std::vector<std::string>* handles) {
    for (const std::string& rec : r.records) {
      std::string h;
      ASSERT_TRUE(b_->Ok("avrc_record " + rec, &h)) << rec << diag();
      handles->push_back(h);
    }
  }
  void Withdraw(const std::vector<std::string>& handles) {
    for (const std::string& h : handles) ASSERT_TRUE(b_->Ok("sdp_del_record " + h)) << diag();
  }
  // Checks the simulator's counters, stops both sides, and checks that
  // both captures decode with none malformed; returns B's answers to
  // A's AVRCP searches (those without the audio sink's class 0x110B).
  std::vector<std::string> StopAndReadAnswers() {
    EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
    StopCounted();
    if (!kvl::test::have_tshark()) return {};
    for (int i : {0, 1}) EXPECT_EQ("", kvl::test::capture_faults(cap(i))) << cap(i);
    const std::string filter =
        "btsdp.pdu == 0x07 && hci_h4.direction == 0x00 && !(btsdp.data_element.value.uuid_16 == 0x110b)";
    std::vector<std::string> out;
    for (const std::string& l : kvl::test::split(
             kvl::test::run("tshark -r '" + cap(1) + "' -Y '" + filter +
                            "' -T fields -e btsdp.protocol.version -e btsdp.service.avrcp.ct.supported_features.browsing "
                            "-e btsdp.service.avrcp.tg.supported_features.browsing 2>/dev/null"),
             '\n'))
      if (!l.empty()) out.push_back(l);
    return out;
  }
};

// B connects AVRCP to A before any stream; A (target, controller, vendor
// frames, no advanced control) reports the connection at once as from a
// controller, then searches B's records and reports what it found.
TEST_F(PeerBtaAvRcSdpE2e, ARemoteControlPeersFeaturesFollowItsRecordVersions) {
  const Row rows[] = {
      {"controller 1.0", {"ct 0x0100 0x0001"}, "0x02"},
      {"controller 1.2", {"ct 0x0102 0x000f"}, "0x02"},
      {"controller 1.3", {"ct 0x0103 0x0001"}, "0x4a"},
      {"controller 1.4", {"ct 0x0104 0x0001"}, "0x24a"},
      {"controller 1.4 browsing", {"ct 0x0104 0x0041"}, "0x25a"},
      {"controller 1.6 browsing", {"ct 0x0106 0x0040"}, "0x25a"},
      {"controller and target 1.0", {"ct 0x0100 0x0001", "tg 0x0100 0x0001"}, "0x03"},
      // The controller's record decides; the target's browsing bit is not read.
      {"controller 1.4 and target 1.4 browsing", {"ct 0x0104 0x0001", "tg 0x0104 0x0041"}, "0x24b"},
      // Without advanced control at A a target record alone is not read.
      {"target 1.4 alone", {"tg 0x0104 0x0041"}, "0x00"},
      {"no record", {}, "0x00"},
  };
  ASSERT_TRUE(a_->Ok("av_enable 0x000b")) << diag();
  ASSERT_TRUE(a_->Ok("av_register")) << diag();
  EXPECT_EQ("av_register 0x41 0", ev(a_.get(), "av_register ")) << diag();
  ASSERT_TRUE(b_->Ok("avct_register 48")) << diag();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> handles;
    ASSERT_NO_FATAL_FAILURE(Publish(r, &handles));
    std::string hb;
    ASSERT_TRUE(b_->Ok("avrc_open int 3 0 " + kAddrA, &hb)) << diag();
    EXPECT_EQ("avrc_ctrl " + hb + " 0 0x00", ev(b_.get(), "avrc_ctrl " + hb)) << diag();
    const std::string open = ev(a_.get(), "av_rc_open ");
    ASSERT_FALSE(open.empty()) << diag();
    const std::string rc = word(open, 1);
    EXPECT_EQ("av_rc_open " + rc + " 0x02 0", open) << "reported as a controller until the search ends";
    EXPECT_EQ("av_rc_feat " + rc + " " + r.features, ev(a_.get(), "av_rc_feat ")) << diag();
    ASSERT_TRUE(b_->Ok("avrc_close " + hb)) << diag();
    EXPECT_EQ("av_rc_close " + rc, ev(a_.get(), "av_rc_close ")) << diag();
    EXPECT_EQ("avrc_ctrl " + hb + " 1 0x00", ev(b_.get(), "avrc_ctrl " + hb)) << diag();
    ASSERT_NO_FATAL_FAILURE(Withdraw(handles));
  }
  const std::vector<std::string> answers = StopAndReadAnswers();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // One answer per row, each the records the row published.
  ASSERT_EQ(std::size(rows), answers.size());
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(DecodedAnswer(rows[i].records), answers[i]) << rows[i].what;
}

// A opens a stream with remote control toward B and, as no AVRCP
// connection comes from B, searches B's records itself. A here is a
// controller with advanced control: toward a target it connects (and its
// key press reaches B); toward a peer with no target record it reports
// that remote control failed on the search.
TEST_F(PeerBtaAvRcSdpE2e, AStreamConnectsRemoteControlOnlyTowardATarget) {
  struct StreamRow {
    const char* what;
    std::vector<std::string> records;
    const char* features;  // of the connection A opens; nullptr: none opened
  };
  const StreamRow rows[] = {
      {"controller 1.3 alone", {"ct 0x0103 0x0001"}, nullptr},
      {"target 1.4 alone, advanced control at A", {"tg 0x0104 0x0041"}, "0x259"},
  };
  std::string h;
  ASSERT_TRUE(b_->Ok("avdt_record sink kvl-sink kvl")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_register sink 53", &h)) << diag();
  ASSERT_TRUE(b_->Ok("avct_register 48")) << diag();
  std::string hb;
  ASSERT_TRUE(b_->Ok("avrc_open acp 3 0", &hb)) << diag();
  ASSERT_TRUE(a_->Ok("av_enable 0x0202")) << diag();
  ASSERT_TRUE(a_->Ok("av_register")) << diag();
  EXPECT_EQ("av_register 0x41 0", ev(a_.get(), "av_register ")) << diag();
  for (const StreamRow& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> handles;
    ASSERT_NO_FATAL_FAILURE(Publish({r.what, r.records, ""}, &handles));
    ASSERT_TRUE(a_->Ok("av_open " + kAddrB + " 0x41 rc")) << diag();
    EXPECT_EQ("avdt_open_ind 1 0x00", ev(b_.get(), "avdt_open_ind ")) << diag();
    EXPECT_EQ("av_open 0x41 0", ev(a_.get(), "av_open ").substr(0, 14)) << diag();
    const std::string open = ev(a_.get(), "av_rc_open ");
    if (r.features == nullptr) {
      EXPECT_EQ("av_rc_open 255 0x00 2", open) << "remote control failed on the search" << diag();
    } else {
      EXPECT_EQ("avrc_ctrl " + hb + " 0 0x00", ev(b_.get(), "avrc_ctrl " + hb)) << diag();
      ASSERT_FALSE(open.empty()) << diag();
      const std::string rc = word(open, 1);
      EXPECT_EQ("av_rc_open " + rc + " " + r.features + " 0", open);
      ASSERT_TRUE(a_->Ok("av_remote " + rc + " 0x44 0")) << diag();
      const std::string pass = ev(b_.get(), "avrc_pass " + hb);
      EXPECT_EQ("0x00 0x44 0 -", pass.substr(std::min(pass.size(), pass.find(" 0x")) + 1)) << pass;
    }
    ASSERT_TRUE(a_->Ok("av_close 0x41")) << diag();
    EXPECT_EQ("av_close 0x41", ev(a_.get(), "av_close ")) << diag();
    ASSERT_TRUE(a_->Ok("av_disconnect " + kAddrB)) << diag();
    EXPECT_EQ("avdt_disconnect " + kAddrA, ev(b_.get(), "avdt_disconnect ")) << diag();
    ASSERT_NO_FATAL_FAILURE(Withdraw(handles));
  }
  const std::vector<std::string> answers = StopAndReadAnswers();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ASSERT_EQ(std::size(rows), answers.size());
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(DecodedAnswer(rows[i].records), answers[i]) << rows[i].what;
}

}  // namespace

// The application layer's A/V source between two whole stacks: A runs the
// A/V module with its codec call-outs played by the test console's SBC
// source, B is a sink scripted at the AVDTP and AVRCP level. A opens
// toward B (SDP, signalling, discovery, capabilities, configuration,
// open), starts, streams, suspends, reconfigures (in place, then by close
// and reopen) and closes; B presses keys and sends a vendor frame, and A,
// as controller too, does the same toward B. B also sets a stream up toward A
// itself: refused through A's call-out, refused as busy on a second try,
// then accepted on a new signalling channel, with a delay report. B's frames decode with sbcdec as near the signal as libsbc's own
// encoding of it; every AVDTP, RTP/SBC and AVRCP packet of both captures
// decodes in tshark with none malformed; the simulator counted no fault.
#include <gtest/gtest.h>

#include <sbc/sbc.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stack/sbc/sbc_test_decoder.h"
#include "stack/sbc/sbc_test_signal.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/tshark_test_util.h"
#include "sbc_reference.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;
constexpr auto kWait = std::chrono::seconds(60);

using kvl_peer::libsbc_round_trip;
using kvl_peer::read_file;

size_t lines(const std::string& s) {
  size_t n = 0;
  for (const std::string& l : kvl::test::split(s, '\n'))
    if (!l.empty()) ++n;
  return n;
}

bool is_avdtp_connect(const std::vector<UINT8>& h4) { return kvl::test::is_l2cap_connect_request(h4, 0x0019); }
bool is_sdp_connect(const std::vector<UINT8>& h4) { return kvl::test::is_l2cap_connect_request(h4, 0x0001); }
// An AVDTP Set Configuration command in a single packet on a dynamic channel.
bool is_set_config(const std::vector<UINT8>& h4) {
  UINT16 cid = 0;
  size_t at = 0;
  return kvl::test::l2cap_start(h4, &cid, &at) && cid >= 0x0040 && h4.size() >= at + 2 && (h4[at] & 0x0F) == 0 &&
         (h4[at + 1] & 0x3F) == 0x03;
}

class PeerBtaAvE2e : public kvl_peer::CapturedPeers {
 protected:
  // Packets of the kind the host of side i has sent so far.
  int sent(int i, bool (*kind)(const std::vector<UINT8>&)) { return kvl::test::count_host_sent(cap(i), kind); }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix) { return p->WaitEvent(prefix, kWait); }
  // Every AVDTP, RTP/SBC and AVRCP packet of both captures decodes with
  // none malformed; returns the RTP packets of B's capture.
  size_t CheckCaptures(size_t min_avrcp) {
    size_t rtp_b = 0;
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      EXPECT_GE(lines(kvl::test::run("tshark -r '" + cap(i) + "' -Y btavdtp.signal_id -T fields -e frame.number 2>/dev/null")),
                10u);
      const size_t rtp = lines(kvl::test::run("tshark -r '" + cap(i) + "' -Y 'rtp && sbc' -T fields -e rtp.seq 2>/dev/null"));
      if (i == 1) rtp_b = rtp;
      EXPECT_GE(lines(kvl::test::run("tshark -r '" + cap(i) + "' -Y btavrcp -T fields -e frame.number 2>/dev/null")),
                min_avrcp);
      EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
    }
    return rtp_b;
  }
};

TEST_F(PeerBtaAvE2e, SourceOpensStreamsToTheSinkAndTakesRemoteKeys) {
  const std::string sink_file = root_.path() + "/sink.sbc";
  std::string h;
  ASSERT_TRUE(b_->Ok("avdt_record sink kvl-sink kvl")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_register sink 53", &h)) << diag();
  ASSERT_TRUE(b_->Ok("avdt_sink_file " + sink_file)) << diag();
  // RC target with vendor frames.
  ASSERT_TRUE(a_->Ok("av_enable 0x000b")) << diag();
  EXPECT_EQ("av_enable 0x0b", ev(a_.get(), "av_enable ")) << diag();
  ASSERT_TRUE(a_->Ok("av_register")) << diag();
  EXPECT_EQ("av_register 0x41 0", ev(a_.get(), "av_register ")) << diag();

  ASSERT_TRUE(a_->Ok("av_open " + kAddrB + " 0x41 rc")) << diag();
  EXPECT_EQ("avdt_config_ind 1 1 06000021150235 0x00", ev(b_.get(), "avdt_config_ind ")) << diag();
  EXPECT_EQ("avdt_open_ind 1 0x00", ev(b_.get(), "avdt_open_ind ")) << diag();
  const std::string co_open = ev(a_.get(), "av_co_open ");
  ASSERT_FALSE(co_open.empty()) << diag();
  const int mtu = std::stoi(word(co_open, 2));
  EXPECT_EQ(668, mtu) << "at most 668: the peer's MTU less the media header is more";
  const std::string open = ev(a_.get(), "av_open ");
  EXPECT_EQ("av_open 0x41 0", open.substr(0, 14)) << diag();
  EXPECT_EQ(kAddrB, word(open, 4));

  // B, controller and target, connects AVRCP to A's acceptor and presses keys.
  std::string hb;
  ASSERT_TRUE(b_->Ok("avct_register 48")) << diag();
  ASSERT_TRUE(b_->Ok("avrc_open int 3 0 " + kAddrA, &hb)) << diag();  // controller and target
  EXPECT_EQ("avrc_ctrl " + hb + " 0 0x00", ev(b_.get(), "avrc_ctrl " + hb)) << diag();
  const std::string rc_open = ev(a_.get(), "av_rc_open ");
  ASSERT_FALSE(rc_open.empty()) << diag();
  const std::string rc = word(rc_open, 1);
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 3 0x44 0")) << diag();
  EXPECT_EQ("av_remote_cmd " + rc + " 0x44 0", ev(a_.get(), "av_remote_cmd ")) << diag();
  EXPECT_EQ("avrc_pass " + hb + " 3 0x09 0x44 0 -", ev(b_.get(), "avrc_pass ")) << diag();
  // An id outside the table is answered "not implemented".
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 4 0x20 0")) << diag();
  EXPECT_EQ("avrc_pass " + hb + " 4 0x08 0x20 0 -", ev(b_.get(), "avrc_pass ")) << diag();
  ASSERT_TRUE(b_->Ok("avrc_vendor " + hb + " 5 cmd 1 0x001958 10")) << diag();
  const std::string vend = ev(a_.get(), "av_vendor_cmd ");
  EXPECT_EQ("av_vendor_cmd " + rc + " 1 0x1958", vend.substr(0, vend.rfind(' '))) << diag();
  // A as controller too: a key press B answers "accepted", one B answers
  // "rejected", and a vendor frame B answers with data of its own.
  for (const char* code : {"9", "10"}) {
    ASSERT_TRUE(a_->Ok("av_remote " + rc + " 0x46 0")) << diag();
    const std::string pass = ev(b_.get(), "avrc_pass " + hb);
    ASSERT_FALSE(pass.empty()) << diag();
    EXPECT_EQ("0x00 0x46 0 -", pass.substr(std::min(pass.size(), pass.find(" 0x")) + 1)) << pass;
    ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " " + word(pass, 2) + " 0x46 0 rsp " + code)) << diag();
    EXPECT_EQ("av_remote_rsp " + rc + " 0x46 " + code, ev(a_.get(), "av_remote_rsp ")) << diag();
  }
  ASSERT_TRUE(a_->Ok("av_vendor " + rc + " 1 hello")) << diag();
  const std::string vcmd = ev(b_.get(), "avrc_vendor " + hb);
  ASSERT_FALSE(vcmd.empty()) << diag();
  EXPECT_EQ("0x01", word(vcmd, 3)) << vcmd;
  EXPECT_EQ("5", word(vcmd, 5)) << vcmd;
  ASSERT_TRUE(b_->Ok("avrc_vendor " + hb + " " + word(vcmd, 2) + " rsp 9 0x001958 4")) << diag();
  EXPECT_EQ("av_vendor_rsp " + rc + " 9 0x1958 01080f16", ev(a_.get(), "av_vendor_rsp ")) << diag();

  ASSERT_TRUE(a_->Ok("av_start")) << diag();
  EXPECT_EQ("avdt_start_ind 1", ev(b_.get(), "avdt_start_ind ")) << diag();
  EXPECT_EQ("av_start 0x41 0 1 0", ev(a_.get(), "av_start ")) << diag();
  constexpr int kPackets = 300;
  ASSERT_TRUE(a_->Ok("av_stream " + std::to_string(kPackets))) << diag();
  const std::string done = ev(a_.get(), "av_stream_done ");
  ASSERT_EQ("av_stream_done " + std::to_string(kPackets), done.substr(0, done.rfind(' '))) << diag();
  const int frames = std::stoi(word(done, 2));
  for (int i = 0; i < kPackets; ++i) {
    std::string m = ev(b_.get(), "avdt_media ");
    ASSERT_FALSE(m.empty()) << i << diag();
    ASSERT_EQ(std::to_string(i), word(m, 2)) << m;
    ASSERT_EQ(std::to_string(frames * 128 * i), word(m, 3)) << m;
    ASSERT_EQ(std::to_string(frames), word(m, 4)) << m;
    ASSERT_EQ("0x60", word(m, 5)) << m;
  }
  ASSERT_TRUE(a_->Ok("av_stop suspend")) << diag();
  EXPECT_EQ("avdt_suspend_ind 1", ev(b_.get(), "avdt_suspend_ind ")) << diag();
  EXPECT_EQ("av_suspend 0x41 1 0", ev(a_.get(), "av_suspend ")) << diag();

  // Reconfiguration of the suspended stream: in place (one RECONFIGURE
  // with the new maximum bitpool), then without suspend by closing and
  // opening again.
  ASSERT_TRUE(a_->Ok("av_reconfig 0x41 1 06000021150230")) << diag();
  EXPECT_EQ("avdt_reconfig_ind 1 06000021150230", ev(b_.get(), "avdt_reconfig_ind ")) << diag();
  EXPECT_EQ("av_reconfig 0x41 0", ev(a_.get(), "av_reconfig ")) << diag();
  ASSERT_TRUE(a_->Ok("av_reconfig 0x41 0 0600002115022c")) << diag();
  EXPECT_EQ("avdt_close_ind 1", ev(b_.get(), "avdt_close_ind ")) << diag();
  EXPECT_EQ("avdt_config_ind 1 1 0600002115022c 0x00", ev(b_.get(), "avdt_config_ind ")) << diag();
  EXPECT_EQ("avdt_open_ind 1 0x00", ev(b_.get(), "avdt_open_ind ")) << diag();
  EXPECT_EQ("av_reconfig 0x41 0", ev(a_.get(), "av_reconfig ")) << diag();

  ASSERT_TRUE(a_->Ok("av_close 0x41")) << diag();
  EXPECT_EQ("avdt_close_ind 1", ev(b_.get(), "avdt_close_ind ")) << diag();
  EXPECT_EQ("av_close 0x41", ev(a_.get(), "av_close ")) << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());

  // B's frames decoded by sbcdec against libsbc's own encoding.
  const size_t per_channel = size_t(kPackets) * size_t(frames) * 128;
  const std::vector<int16_t> pcm = sbc_test::tones_and_noise(size_t(3000) * 7 * 128, 2, 44100.0);
  const std::vector<int16_t> sent(pcm.begin(), pcm.begin() + ptrdiff_t(per_channel * 2));
  const sbc_test::Snr ref = sbc_test::aligned_snr(sent, libsbc_round_trip(sent, 53), 2, 200, 500);
  const std::string dir = root_.path();
  ASSERT_EQ(0, std::system(("sbcdec -f '" + dir + "/sink.au' '" + sink_file + "'").c_str()));
  std::vector<uint8_t> au = read_file(dir + "/sink.au");
  ASSERT_GE(au.size(), 24u);
  size_t off = size_t(au[4]) << 24 | size_t(au[5]) << 16 | size_t(au[6]) << 8 | au[7];
  std::vector<int16_t> by_sbcdec;
  for (size_t i = off; i + 1 < au.size(); i += 2) by_sbcdec.push_back(int16_t((au[i] << 8) | au[i + 1]));
  EXPECT_EQ(sent.size(), by_sbcdec.size());
  const sbc_test::Snr s = sbc_test::aligned_snr(sent, by_sbcdec, 2, 200, 500);
  EXPECT_GE(s.db, ref.db - 0.5) << "sbcdec " << s.db << " libsbc " << ref.db;
  std::printf("SNR: sbcdec %.2f dB, libsbc %.2f dB\n", s.db, ref.db);

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  EXPECT_EQ(size_t(kPackets), CheckCaptures(10));
  for (int i : {0, 1})  // the RECONFIGURE and its answer
    EXPECT_EQ(2u, lines(kvl::test::run("tshark -r '" + cap(i) + "' -Y 'btavdtp.signal_id == 0x05' -T fields "
                                       "-e frame.number 2>/dev/null"))) << cap(i);
}

TEST_F(PeerBtaAvE2e, ThePeerSetsTheStreamUpRefusedThenAccepted) {
  std::string h;
  ASSERT_TRUE(b_->Ok("avdt_register sink 53 672 10 delay", &h)) << diag();
  ASSERT_TRUE(a_->Ok("av_enable 0x0400")) << diag();  // delay reporting
  ASSERT_TRUE(a_->Ok("av_register")) << diag();
  EXPECT_EQ("av_register 0x41 0", ev(a_.get(), "av_register ")) << diag();
  // B finds A's endpoint and asks for a configuration that A's call-out
  // refuses.
  ASSERT_TRUE(a_->Ok("av_setconfig_answer 0x29")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_discover " + kAddrA)) << diag();
  EXPECT_EQ("avdt_discover 0x00 1 1:0:0", ev(b_.get(), "avdt_discover ")) << diag();
  EXPECT_EQ("av_pending " + kAddrB, ev(a_.get(), "av_pending ")) << "a peer with no stream";
  ASSERT_TRUE(b_->Ok("avdt_getcap " + kAddrA + " 1 all")) << diag();
  EXPECT_EQ("avdt_getcap 0x00 060000ffff0235 0x102", ev(b_.get(), "avdt_getcap ")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_open 1 " + kAddrA + " 1")) << diag();
  EXPECT_EQ("av_co_setconfig 0x41 1 06000021150235 0x29", ev(a_.get(), "av_co_setconfig ")) << diag();
  EXPECT_EQ("avdt_open_done 1 0x29", ev(b_.get(), "avdt_open_done ")) << diag();
  // Back in its first state the stream refuses a second try as busy.
  ASSERT_TRUE(b_->Ok("avdt_open 1 " + kAddrA + " 1")) << diag();
  EXPECT_EQ("avdt_open_done 1 0x31", ev(b_.get(), "avdt_open_done ")) << diag();
  EXPECT_EQ("av_reject 0x41", ev(a_.get(), "av_reject ")) << diag();
  // A drops the signalling channel; on a new one the call-out accepts, A
  // collects B's capabilities and the stream opens.
  ASSERT_TRUE(a_->Ok("av_disconnect " + kAddrB)) << diag();
  EXPECT_EQ("avdt_disconnect " + kAddrA, ev(b_.get(), "avdt_disconnect ")) << diag();
  ASSERT_TRUE(a_->Ok("av_setconfig_answer 0")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_discover " + kAddrA)) << diag();
  EXPECT_EQ("avdt_discover 0x00 1 1:0:0", ev(b_.get(), "avdt_discover ")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_open 1 " + kAddrA + " 1")) << diag();
  EXPECT_EQ("av_co_setconfig 0x41 1 06000021150235 0x00", ev(a_.get(), "av_co_setconfig ")) << diag();
  EXPECT_EQ("avdt_open_done 1 0x00", ev(b_.get(), "avdt_open_done ")) << diag();
  EXPECT_EQ("av_open 0x41 0", ev(a_.get(), "av_open ").substr(0, 14)) << diag();
  // The sink reports its delay; the call-out has it.
  ASSERT_TRUE(b_->Ok("avdt_delay 1 1500")) << diag();
  EXPECT_EQ("avdt_delay_done 1 0x00", ev(b_.get(), "avdt_delay_done ")) << diag();
  EXPECT_EQ("av_co_delay 0x41 1500", ev(a_.get(), "av_co_delay ")) << diag();
  // The peer starts and closes the stream.
  ASSERT_TRUE(b_->Ok("avdt_start 1")) << diag();
  EXPECT_EQ("av_start 0x41 0 0 0", ev(a_.get(), "av_start ")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_close 1")) << diag();
  EXPECT_EQ("av_close 0x41", ev(a_.get(), "av_close ")) << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  CheckCaptures(0);
}

// Collisions between the two sides. First B connects the signalling
// channel and A's open comes while A waits to see whether B sets a stream
// up: the open is held until the acceptor's wait ends, then goes on over
// B's channel. Then both sides set a stream up at once (each side's
// requests out before the other's arrive): B's set-configuration reaches
// A while A still searches B's record, A gives way as acceptor and never
// configures B. Then both open the signalling channel at once (A's
// search still running when B's channel arrives): A opens no second
// channel and discovers over B's. Each time each side ends with one
// stream and A reports one open.
TEST_F(PeerBtaAvE2e, BothSidesOpenAtOnceAndEachEndsWithOneStream) {
  std::string h;
  ASSERT_TRUE(b_->Ok("avdt_record sink kvl-sink kvl")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_register sink 53", &h)) << diag();
  ASSERT_TRUE(a_->Ok("av_enable")) << diag();
  ASSERT_TRUE(a_->Ok("av_register")) << diag();
  EXPECT_EQ("av_register 0x41 0", ev(a_.get(), "av_register ")) << diag();
  auto opened_once = [&](const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ("av_open 0x41 0", ev(a_.get(), "av_open ").substr(0, 14)) << diag();
  };
  // Whatever A reported of the round came before its close, whatever A
  // asked of B before the signalling channel's end: neither a second open
  // nor a configuration of B (in round 2 A gave way) is among them.
  auto close_all = [&] {
    ASSERT_TRUE(a_->Ok("av_close 0x41")) << diag();
    EXPECT_EQ("avdt_close_ind 1", ev(b_.get(), "avdt_close_ind ")) << diag();
    EXPECT_EQ("av_close 0x41", ev(a_.get(), "av_close ")) << diag();
    EXPECT_EQ("", a_->WaitEvent("av_open ", std::chrono::milliseconds(0))) << "a second open";
    ASSERT_TRUE(a_->Ok("av_disconnect " + kAddrB)) << diag();
    EXPECT_EQ("avdt_disconnect " + kAddrA, ev(b_.get(), "avdt_disconnect ")) << diag();
    EXPECT_EQ("", b_->WaitEvent("avdt_config_ind ", std::chrono::milliseconds(0))) << "A configured B too";
  };

  // 1. A's open while the acceptor's wait runs.
  ASSERT_TRUE(b_->Ok("avdt_discover " + kAddrA)) << diag();
  EXPECT_EQ("avdt_discover 0x00 1 1:0:0", ev(b_.get(), "avdt_discover ")) << diag();
  const auto held = std::chrono::steady_clock::now();
  ASSERT_TRUE(a_->Ok("av_open " + kAddrB + " 0x41")) << diag();
  EXPECT_EQ("avdt_config_ind 1 1 06000021150235 0x00", ev(b_.get(), "avdt_config_ind ")) << diag();
  EXPECT_GE(std::chrono::steady_clock::now() - held, std::chrono::milliseconds(1500)) << "the open was not held";
  EXPECT_EQ("avdt_open_ind 1 0x00", ev(b_.get(), "avdt_open_ind ")) << diag();
  opened_once("open held behind the acceptor's wait");
  ASSERT_NO_FATAL_FAILURE(close_all());

  // 2. Both set a stream up at once: the air holds each side's first
  // request until both are out, then carries them 300 ms each way, so B's
  // single set-configuration reaches A long before A's search of B's
  // record (several exchanges) is through.
  ASSERT_TRUE(b_->Ok("avdt_discover " + kAddrA)) << diag();
  EXPECT_EQ("avdt_discover 0x00 1 1:0:0", ev(b_.get(), "avdt_discover ")) << diag();
  auto acp_wait = [&] {
    std::string w;
    return a_->Ok("av_acp_wait", &w) ? w : "?";
  };
  EXPECT_TRUE(kvl_test::wait_for([&] { return acp_wait() == "0"; }, kWait)) << "A's acceptor wait never ended";
  ASSERT_EQ("ok 1", sim_->Command("air-fault all delay 1:30000 both", 0));
  const int sdp_a = sent(0, is_sdp_connect), cfg_b = sent(1, is_set_config);
  ASSERT_EQ("ok 0", sim_->Command("air-hold on", 0));
  ASSERT_EQ("ok 0", sim_->Command("air-hold on", 1));
  ASSERT_TRUE(a_->Ok("av_open " + kAddrB + " 0x41")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_open 1 " + kAddrA + " 1")) << diag();
  EXPECT_TRUE(kvl_test::wait_for([&] { return sent(0, is_sdp_connect) > sdp_a && sent(1, is_set_config) > cfg_b; }, kWait))
      << diag();
  ASSERT_EQ(0u, sim_->Command("air-hold off", 0).rfind("ok ", 0));
  ASSERT_EQ(0u, sim_->Command("air-hold off", 1).rfind("ok ", 0));
  EXPECT_EQ("av_co_setconfig 0x41 1 06000021150235 0x00", ev(a_.get(), "av_co_setconfig ")) << diag();
  ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 0));
  ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 1));
  EXPECT_EQ("avdt_open_done 1 0x00", ev(b_.get(), "avdt_open_done ")) << diag();
  opened_once("both set the stream up");
  ASSERT_NO_FATAL_FAILURE(close_all());

  // 3. Both open the signalling channel at once.
  ASSERT_EQ("ok 1", sim_->Command("air-fault all delay 1:30000 both", 0));
  const int chans_a = sent(0, is_avdtp_connect), chans_b = sent(1, is_avdtp_connect);
  ASSERT_TRUE(a_->Ok("av_open " + kAddrB + " 0x41")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_discover " + kAddrA)) << diag();
  // Both L2CAP requests for AVDTP are out before the air lets either through.
  EXPECT_TRUE(kvl_test::wait_for(
      [&] { return sent(0, is_avdtp_connect) > chans_a && sent(1, is_avdtp_connect) > chans_b; }, kWait))
      << diag();
  ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 0));
  ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 1));
  EXPECT_EQ("avdt_discover 0x00 1 1:0:0", ev(b_.get(), "avdt_discover ")) << diag();
  EXPECT_EQ("avdt_config_ind 1 1 06000021150235 0x00", ev(b_.get(), "avdt_config_ind ")) << diag();
  EXPECT_EQ("avdt_open_ind 1 0x00", ev(b_.get(), "avdt_open_ind ")) << diag();
  opened_once("both open the signalling channel");
  ASSERT_NO_FATAL_FAILURE(close_all());
  ASSERT_NO_FATAL_FAILURE(StopCounted());

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  CheckCaptures(0);
  // Commands only: three signalling channels (one per round, none of them
  // doubled), A configures B twice (rounds 1 and 3), B configures A once.
  auto commands = [&](int i, const std::string& filter) {
    return lines(kvl::test::run("tshark -r '" + cap(i) + "' -Y '" + filter +
                                "' -T fields -e frame.number 2>/dev/null"));
  };
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ(3u + 3u, commands(i, "btl2cap.cmd_code == 0x02 && btl2cap.psm == 0x19")) << "signalling and media";
    EXPECT_EQ(3u, commands(i, "btavdtp.signal_id == 0x03 && btavdtp.message_type == 0x00"));
  }
  // Round 3: A's search of B's record ended while B's channel was already
  // up, and A's discovery waited for the acceptor's wait to end.
  auto last_time = [&](const std::string& filter) {
    const std::vector<std::string> t = kvl::test::split(
        kvl::test::run("tshark -r '" + cap(0) + "' -Y '" + filter + "' -T fields -e frame.time_relative 2>/dev/null"),
        '\n');
    for (auto it = t.rbegin(); it != t.rend(); ++it)
      if (!it->empty()) return std::stod(*it);
    return -1.0;
  };
  const double searched = last_time("btsdp.pdu == 0x07");
  const double discovered = last_time("btavdtp.signal_id == 0x01 && btavdtp.message_type == 0x00 && hci_h4.direction == 0x00");
  ASSERT_GT(searched, 0.0);
  EXPECT_GE(discovered - searched, 0.5) << "A discovered at once after its search";
}

// A remote-control-only peer: B connects AVRCP to A before any stream; A
// opens a stream to B later, which takes that connection over (B's keys
// reach A on the same handle), and once the stream is closed a new
// connection from B finds an acceptor again.
TEST_F(PeerBtaAvE2e, ARemoteControlOnlyPeerIsTakenOverByALaterStream) {
  std::string h, hb;
  ASSERT_TRUE(b_->Ok("avdt_record sink kvl-sink kvl")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_register sink 53", &h)) << diag();
  ASSERT_TRUE(a_->Ok("av_enable 0x000b")) << diag();
  ASSERT_TRUE(a_->Ok("av_register")) << diag();
  EXPECT_EQ("av_register 0x41 0", ev(a_.get(), "av_register ")) << diag();
  ASSERT_TRUE(b_->Ok("avct_register 48")) << diag();
  ASSERT_TRUE(b_->Ok("avrc_open int 3 0 " + kAddrA, &hb)) << diag();
  EXPECT_EQ("avrc_ctrl " + hb + " 0 0x00", ev(b_.get(), "avrc_ctrl " + hb)) << diag();
  const std::string rc_open = ev(a_.get(), "av_rc_open ");
  ASSERT_FALSE(rc_open.empty()) << diag();
  const std::string rc = word(rc_open, 1);
  EXPECT_EQ("0", word(rc_open, 3)) << rc_open;
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 1 0x44 0")) << diag();
  EXPECT_EQ("av_remote_cmd " + rc + " 0x44 0", ev(a_.get(), "av_remote_cmd ")) << diag();

  ASSERT_TRUE(a_->Ok("av_open " + kAddrB + " 0x41 rc")) << diag();
  EXPECT_EQ("avdt_open_ind 1 0x00", ev(b_.get(), "avdt_open_ind ")) << diag();
  EXPECT_EQ("av_open 0x41 0", ev(a_.get(), "av_open ").substr(0, 14)) << diag();
  // Past the stream's own remote-control timer (3.5 s, counted in the
  // application layer's whole-second ticks): once it expires the stream
  // searches B's records again, and with the connection taken over the
  // search ends by reporting that connection's features, as the search at
  // the connection's start did. (A fixed wait raced the timer: a search
  // still running at the close below reported a failed open afterwards.)
  for (const char* search : {"at the connection's start", "at the stream's timer"})
    EXPECT_EQ("av_rc_feat " + rc + " ", ev(a_.get(), "av_rc_feat ").substr(0, 12 + rc.size())) << search << diag();
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 2 0x45 0")) << diag();
  EXPECT_EQ("av_remote_cmd " + rc + " 0x45 0", ev(a_.get(), "av_remote_cmd ")) << diag();

  ASSERT_TRUE(a_->Ok("av_close 0x41")) << diag();
  EXPECT_EQ("av_close 0x41", ev(a_.get(), "av_close ")) << diag();
  // The connection went with the stream that had taken it.
  EXPECT_EQ("av_rc_close " + rc, ev(a_.get(), "av_rc_close ")) << diag();
  EXPECT_EQ("avrc_ctrl " + hb + " 1 0x00", ev(b_.get(), "avrc_ctrl " + hb)) << diag();
  std::string hb2;
  ASSERT_TRUE(b_->Ok("avrc_open int 3 0 " + kAddrA, &hb2)) << diag();
  EXPECT_EQ("avrc_ctrl " + hb2 + " 0 0x00", ev(b_.get(), "avrc_ctrl " + hb2)) << diag();
  const std::string again = ev(a_.get(), "av_rc_open ");
  EXPECT_EQ("0", word(again, 3)) << again << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  CheckCaptures(4);
}

}  // namespace

// Audio between two whole stacks: A a source and B a sink, each with an
// SBC stream endpoint. A discovers B's endpoint, reads its capabilities,
// configures and opens the stream, starts it and streams 1000 media
// packets with a suspend and a restart between them, and closes; the RTP
// sequence runs on across the suspend and starts again at 0 after the
// close. B writes the SBC frames it received to a file that sbcdec and
// FFmpeg decode; the audio is as near the signal as libsbc's own encoding
// of the same signal at the same bitpool. Every AVDTP signalling and
// media packet in both captures decodes in tshark with none malformed.
#include <gtest/gtest.h>

#include <sbc/sbc.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stack/sbc/sbc_test_decoder.h"
#include "stack/sbc/sbc_test_signal.h"
#include "trace/testing/capture_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "sbc_reference.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;
constexpr auto kWait = std::chrono::seconds(60);

using kvl_peer::libsbc_round_trip;
using kvl_peer::read_file;

class PeerAvdtE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }

  // Streams n packets and checks each arrived at B in order: sequence
  // numbers from seq0, time stamps 896 samples apart from ts0, 7 frames.
  void Stream(int n, unsigned seq0, unsigned ts0) {
    std::string bitpool;
    ASSERT_TRUE(a_->Ok("avdt_stream 1 " + std::to_string(n), &bitpool)) << diag();
    EXPECT_EQ("53", bitpool);  // 60 wanted, clamped to the agreed 2..53
    for (int i = 0; i < n; ++i) {
      std::string m = b_->WaitEvent("avdt_media ", kWait);
      ASSERT_FALSE(m.empty()) << i << diag();
      ASSERT_EQ(std::to_string(seq0 + unsigned(i)), word(m, 2)) << m;
      ASSERT_EQ(std::to_string(ts0 + 896u * unsigned(i)), word(m, 3)) << m;
      ASSERT_EQ("7", word(m, 4)) << m;
      ASSERT_EQ("0x60", word(m, 5)) << m;
    }
    EXPECT_EQ("avdt_stream_done 1 " + std::to_string(n) + " 53", a_->WaitEvent("avdt_stream_done ", kWait));
  }
};

TEST_F(PeerAvdtE2e, SourceStreamsToSinkAndTheAudioDecodes) {
  const std::string sink_file = root_.path() + "/sink.sbc";
  std::string h;
  ASSERT_TRUE(b_->Ok("avdt_register sink 53", &h)) << diag();
  EXPECT_EQ("1", h);
  ASSERT_TRUE(b_->Ok("avdt_sink_file " + sink_file)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_register src 250", &h)) << diag();
  EXPECT_EQ("1", h);
  ASSERT_TRUE(a_->Ok("avdt_bitpool 60")) << diag();

  ASSERT_TRUE(a_->Ok("avdt_discover " + kAddrB)) << diag();
  EXPECT_EQ("avdt_discover 0x00 1 1:1:0", a_->WaitEvent("avdt_discover ", kWait)) << diag();
  EXPECT_EQ("avdt_connect " + kAddrA, b_->WaitEvent("avdt_connect ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_getcap " + kAddrB + " 1")) << diag();
  EXPECT_EQ("avdt_getcap 0x00 060000ffff0235 0x02", a_->WaitEvent("avdt_getcap ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_getcap " + kAddrB + " 1 all")) << diag();
  EXPECT_EQ("avdt_getcap 0x00 060000ffff0235 0x02", a_->WaitEvent("avdt_getcap ", kWait)) << diag();

  std::string cfg;
  ASSERT_TRUE(a_->Ok("avdt_open 1 " + kAddrB + " 1", &cfg)) << diag();
  EXPECT_EQ("06000021150235", cfg);  // one value each, bitpool 2..53 both sides have
  EXPECT_EQ("avdt_config_ind 1 1 06000021150235 0x00", b_->WaitEvent("avdt_config_ind ", kWait)) << diag();
  EXPECT_EQ("avdt_open_done 1 0x00", a_->WaitEvent("avdt_open_done ", kWait)) << diag();
  EXPECT_EQ("avdt_open_ind 1 0x00", b_->WaitEvent("avdt_open_ind ", kWait)) << diag();

  ASSERT_TRUE(a_->Ok("avdt_start 1")) << diag();
  EXPECT_EQ("avdt_start_done 1 0x00", a_->WaitEvent("avdt_start_done ", kWait)) << diag();
  EXPECT_EQ("avdt_start_ind 1", b_->WaitEvent("avdt_start_ind ", kWait)) << diag();
  ASSERT_NO_FATAL_FAILURE(Stream(500, 0, 0));
  // A second endpoint of A asks for B's endpoint, which is in use.
  ASSERT_TRUE(a_->Ok("avdt_register src 250", &h)) << diag();
  EXPECT_EQ("2", h);
  ASSERT_TRUE(a_->Ok("avdt_open 2 " + kAddrB + " 1")) << diag();
  EXPECT_EQ("avdt_open_done 2 0x13", a_->WaitEvent("avdt_open_done ", kWait)) << diag();

  ASSERT_TRUE(a_->Ok("avdt_suspend 1")) << diag();
  EXPECT_EQ("avdt_suspend_done 1 0x00", a_->WaitEvent("avdt_suspend_done ", kWait)) << diag();
  EXPECT_EQ("avdt_suspend_ind 1", b_->WaitEvent("avdt_suspend_ind ", kWait)) << diag();
  // Starting a suspended stream twice over: the second START is refused
  // locally while the stream is already streaming.
  ASSERT_TRUE(a_->Ok("avdt_start 1")) << diag();
  EXPECT_EQ("avdt_start_done 1 0x00", a_->WaitEvent("avdt_start_done ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_start 1")) << diag();
  EXPECT_EQ("avdt_start_done 1 0x31 1", a_->WaitEvent("avdt_start_done ", kWait)) << diag();
  ASSERT_NO_FATAL_FAILURE(Stream(500, 500, 500 * 896));

  ASSERT_TRUE(a_->Ok("avdt_close 1")) << diag();
  EXPECT_EQ("avdt_close_done 1 0x00", a_->WaitEvent("avdt_close_done ", kWait)) << diag();
  EXPECT_EQ("avdt_close_ind 1", b_->WaitEvent("avdt_close_ind ", kWait)) << diag();

  // Opened again, the sequence starts at 0; the signal runs on.
  ASSERT_TRUE(a_->Ok("avdt_open 1 " + kAddrB + " 1")) << diag();
  EXPECT_EQ("avdt_open_done 1 0x00", a_->WaitEvent("avdt_open_done ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_start 1")) << diag();
  EXPECT_EQ("avdt_start_done 1 0x00", a_->WaitEvent("avdt_start_done ", kWait)) << diag();
  ASSERT_NO_FATAL_FAILURE(Stream(2, 0, 1000 * 896));

  ASSERT_NO_FATAL_FAILURE(StopCounted());

  // The sink's frames decoded by sbcdec and FFmpeg, against libsbc's own
  // encoding of the same signal at the same bitpool.
  const size_t per_channel = 1002 * 896;
  const std::vector<int16_t> pcm = sbc_test::tones_and_noise(per_channel, 2, 44100.0);
  ASSERT_EQ(1002u * 7 * 119, read_file(sink_file).size());
  const std::vector<int16_t> theirs = libsbc_round_trip(pcm, 53);
  const sbc_test::Snr ref = sbc_test::aligned_snr(pcm, theirs, 2, 200, 500);
  const std::string dir = root_.path();
  ASSERT_EQ(0, std::system(("sbcdec -f '" + dir + "/sink.au' '" + sink_file + "'").c_str()));
  std::vector<uint8_t> au = read_file(dir + "/sink.au");
  ASSERT_GE(au.size(), 24u);
  size_t off = size_t(au[4]) << 24 | size_t(au[5]) << 16 | size_t(au[6]) << 8 | au[7];
  std::vector<int16_t> by_sbcdec;
  for (size_t i = off; i + 1 < au.size(); i += 2) by_sbcdec.push_back(int16_t((au[i] << 8) | au[i + 1]));
  EXPECT_EQ(pcm.size(), by_sbcdec.size());
  const sbc_test::Snr s1 = sbc_test::aligned_snr(pcm, by_sbcdec, 2, 200, 500);
  EXPECT_GE(s1.db, ref.db - 0.5) << "sbcdec " << s1.db << " libsbc " << ref.db;
  ASSERT_EQ(0, std::system(("ffmpeg -nostdin -v error -y -f sbc -i '" + sink_file +
                            "' -f s16le -acodec pcm_s16le '" + dir + "/sink.raw'").c_str()));
  std::vector<uint8_t> raw = read_file(dir + "/sink.raw");
  std::vector<int16_t> by_ffmpeg;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) by_ffmpeg.push_back(int16_t(raw[i] | (raw[i + 1] << 8)));
  EXPECT_EQ(pcm.size(), by_ffmpeg.size());
  const sbc_test::Snr s2 = sbc_test::aligned_snr(pcm, by_ffmpeg, 2, 200, 500);
  EXPECT_GE(s2.db, ref.db - 0.5) << "ffmpeg " << s2.db << " libsbc " << ref.db;
  std::printf("SNR: sbcdec %.2f dB, ffmpeg %.2f dB, libsbc %.2f dB\n", s1.db, s2.db, ref.db);

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    std::string sig = kvl::test::run("tshark -r '" + cap(i) + "' -Y 'btavdtp.signal_id' -T fields -e btavdtp.signal_id 2>/dev/null");
    size_t n_sig = 0;
    for (const std::string& l : kvl::test::split(sig, '\n'))
      if (!l.empty()) ++n_sig;
    EXPECT_EQ(26u, n_sig) << sig;  // 13 commands, each answered
    // Our decoders agree with tshark on each signal, its SEIDs and the
    // commands that opened the channels.
    const kvl::test::AgreementCounts n = kvl::test::expect_capture_agrees(cap(i));
    EXPECT_EQ(26u, n.avdtp);
    // Every media packet, the reopened stream's too, read on its media
    // channel.
    EXPECT_EQ(1002u, n.avdtp_media);
    EXPECT_EQ(0u, n.avdtp_reporting);
    EXPECT_GE(n.signalling, 6u);
    std::string rtp = kvl::test::run("tshark -r '" + cap(i) + "' -Y 'rtp && sbc' -T fields -e rtp.seq 2>/dev/null");
    size_t n_rtp = 0;
    for (const std::string& l : kvl::test::split(rtp, '\n'))
      if (!l.empty()) ++n_rtp;
    EXPECT_EQ(1002u, n_rtp);
    std::string bad = kvl::test::run("tshark -r '" + cap(i) +
                                     "' -Y '_ws.malformed || _ws.expert.severity >= warning' -T fields "
                                     "-e frame.number -e _ws.col.Info 2>/dev/null");
    EXPECT_EQ("", bad);
  }
}

// B answers AVDTP's channel at the L2CAP level only and never speaks
// AVDTP: A's DISCOVER fails after the signalling time-out, a SET
// CONFIGURATION after the retransmission time-out, three queued SET
// CONFIGURATIONs each fail when B closes the channel, and the unused
// channel closes after A's idle time-out.
TEST_F(PeerAvdtE2e, TimeOutsAndAClosedChannelFailCommands) {
  ASSERT_TRUE(b_->Ok("l2c_register 0x19")) << diag();
  for (const char* h : {"1", "2", "3"}) {
    std::string got;
    ASSERT_TRUE(a_->Ok("avdt_register src 53 672 2", &got)) << diag();
    EXPECT_EQ(h, got);
  }
  auto accept = [&]() {
    std::string ind = b_->WaitEvent("l2c_connect_ind ", kWait);
    EXPECT_FALSE(ind.empty()) << diag();
    EXPECT_TRUE(b_->Ok("l2c_config " + word(ind, 1))) << diag();
    return word(ind, 1);
  };
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(a_->Ok("avdt_discover " + kAddrB)) << diag();
  std::string lcid = accept();
  EXPECT_EQ("avdt_discover 0x08 0", a_->WaitEvent("avdt_discover ", kWait)) << diag();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));  // 4 one-second ticks

  ASSERT_TRUE(a_->Ok("avdt_open 1 " + kAddrB + " 1")) << diag();
  EXPECT_EQ("avdt_open_done 1 0x08", a_->WaitEvent("avdt_open_done ", kWait)) << diag();
  // Nothing uses the channel now: A closes it after 2 s.
  EXPECT_EQ("l2c_disc_ind " + lcid, b_->WaitEvent("l2c_disc_ind ", kWait)) << diag();
  EXPECT_EQ("avdt_disconnect " + kAddrB, a_->WaitEvent("avdt_disconnect ", kWait)) << diag();

  for (const char* h : {"1", "2", "3"}) ASSERT_TRUE(a_->Ok(std::string("avdt_open ") + h + " " + kAddrB + " 1")) << diag();
  lcid = accept();
  // The first SET CONFIGURATION has gone out: close the channel under it.
  ASSERT_FALSE(b_->WaitEvent("l2c_data " + lcid + " ", kWait).empty()) << diag();
  ASSERT_TRUE(b_->Ok("l2c_disconnect " + lcid)) << diag();
  for (const char* h : {"1", "2", "3"})
    EXPECT_EQ(std::string("avdt_open_done ") + h + " 0x07", a_->WaitEvent("avdt_open_done ", kWait)) << diag();
  EXPECT_EQ("avdt_disconnect " + kAddrB, a_->WaitEvent("avdt_disconnect ", kWait)) << diag();
  for (size_t c : {0, 1}) {
    auto st = sim_->Status(c);
    EXPECT_EQ("0", st["wake_violations"]) << c;
    EXPECT_EQ("0", st["credit_violations"]) << c;
  }
}

}  // namespace

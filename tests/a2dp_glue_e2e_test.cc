// The A2DP source glue in the daemon itself, driven as the framework
// drives it: kvld on controller a with its client interface (this test
// is the framework's Bluetooth service and the audio client), a whole
// stack on controller b as a sink scripted at the AVDTP level. The
// framework opens the stream, hears of it about 2 s later with the PCM
// socket's path, writes a rising tone at real time from the moment it
// connects (before the stream has started), stopping once half way
// through a buffer and ending with half a buffer, and B's frames decode
// with sbcdec and FFmpeg to every sample written, from the first to the
// last, as near the tone as libsbc's own encoding of it; closing the
// audio client as soon as it has written suspends; the framework
// disconnects. The length of the tone is
// KVL_A2DP_SECONDS (default 2).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sbc/sbc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "glue_e2e_fixture.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack/sbc/sbc_test_decoder.h"
#include "trace/testing/tshark_test_util.h"
#include "sbc_reference.h"
#include "stack_peer.h"
#include "platform/testing/oracle_test_util.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using kvl_peer::word;

const Bytes kAddrB = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};

struct Signal {
  uint16_t id = 0;
  Bytes params;
};

// A tone rising from 300 Hz by 400 Hz a second: no stretch of it repeats,
// so a decoded stream aligns with it at one delay only, and a lost start
// shows instead of passing for a delay.
std::vector<int16_t> chirp(size_t frames) {
  std::vector<int16_t> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100.0;
    const int16_t v = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * (300.0 * t + 200.0 * t * t))));
    pcm[2 * i] = v;
    pcm[2 * i + 1] = v;
  }
  return pcm;
}

std::vector<int16_t> read_s16(const std::string& path, size_t skip, bool big_endian) {
  std::vector<uint8_t> b = kvl_peer::read_file(path);
  std::vector<int16_t> out;
  for (size_t i = skip; i + 1 < b.size(); i += 2)
    out.push_back(big_endian ? int16_t((b[i] << 8) | b[i + 1]) : int16_t(b[i] | (b[i + 1] << 8)));
  return out;
}

class A2dpGlueE2e : public kvl_e2e::GlueKvld {
 protected:
  void prepare_root() override {
    root_.write("a/dev/uinput", "");
    root_.write("a/etc/bluetooth/ztv_cust.conf", "bt.trace=TRC_BTAPP:5\n");  // the audio path's underruns are logged
  }
  bool method(uint16_t id, const Bytes& params) { return kvl_e2e::dtun_call(dtun_, id, params); }
  // The next A/V signal of the framework's socket (other signals are
  // passed over; pairing questions the fixture answers yes); id 0 when
  // none comes in time.
  Signal next_av(std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
      auto s = signal(std::chrono::duration_cast<std::chrono::milliseconds>(end - now));
      if (!s) break;
      if (s->first == DTUN_SIG_AM_AV_EVENT) return {s->first, s->second};
    }
    return {};
  }
  std::string av_text(const Signal& s) {
    if (s.id != DTUN_SIG_AM_AV_EVENT || s.params.size() != 40) return "none";
    std::string path(reinterpret_cast<const char*>(s.params.data()) + 8, 32);
    path = path.c_str();
    return std::to_string(s.params[6]) + " " + std::to_string(s.params[7]) + (path.empty() ? "" : " " + path);
  }
  int connect_pcm() {
    int fd = socket(AF_LOCAL, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_LOCAL;
    const std::string p = root_.path() + "/a/data/inc_data_path";
    std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", p.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
};

TEST_F(A2dpGlueE2e, FrameworkStreamsEverySampleFromTheFirstAndItDecodesAsWellAsLibsbc) {
  const char* env = std::getenv("KVL_A2DP_SECONDS");
  const int seconds = env ? std::max(1, std::atoi(env)) : 2;
  const std::string sink_file = root_.path() + "/sink.sbc";
  ASSERT_TRUE(b_->Ok("avdt_record sink kvl-sink kvl"));
  ASSERT_TRUE(b_->Ok("avdt_register sink 53"));
  ASSERT_TRUE(b_->Ok("avdt_sink_file " + sink_file));

  // The framework opens the stream as soon as it has attached: an open
  // that comes before the daemon's A/V stream is registered waits for it.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(method(DTUN_METHOD_AM_AV_OPEN, kAddrB));
  EXPECT_EQ("avdt_config_ind 1 1 06000021150235 0x00", b_->WaitEvent("avdt_config_ind ", 60s)) << log();
  ASSERT_EQ("avdt_open_ind 1 0x00", b_->WaitEvent("avdt_open_ind ", 30s)) << log();
  const auto opened = std::chrono::steady_clock::now();
  Signal s = next_av();
  const auto reported = std::chrono::steady_clock::now();
  ASSERT_EQ("2 0 /data/inc_data_path", av_text(s)) << log();
  EXPECT_EQ(kAddrB, Bytes(s.params.begin(), s.params.begin() + 6));
  // The OPEN is held for 2 s of the stack's second timer, so more than one
  // second after the stream opened, which is after the request (the sink's
  // report is read later, and its lateness under load would only shorten an
  // interval measured from it).
  EXPECT_GT(std::chrono::duration<double>(reported - asked).count(), 1.0) << "the OPEN is held about 2 s";
  EXPECT_LE(std::chrono::duration<double>(reported - opened).count(), 5.0);

  // The audio client: the tone at real time, a little ahead, from the
  // moment it connects, as a media player writes; the stream starts
  // meanwhile. It stops for a while half way through a buffer (until the
  // daemon has waited a whole poll for more), and its last buffer is half
  // full: it closes as soon as that is written.
  ASSERT_TRUE(kvl::test::have_tool("sbcdec")) << "sbcdec judges what the sink received";
  const size_t per_buf = 10240 / 4;
  const size_t bufs = size_t(seconds) * 44100 / per_buf;
  const size_t total = bufs * 10240 + 5120, pause_at = 4 * 10240 + 5120;
  const std::vector<int16_t> pcm = chirp(total / 4);
  int fd = -1;
  ASSERT_TRUE(kvl_test::wait_for([&] { return (fd = connect_pcm()) >= 0; }, 5s));
  size_t written = 0;
  const size_t underruns = log_count("underrun");
  bool paused = false;
  std::thread client([&] {
    // From..to at real time, in buffers (the last may be part of one).
    auto play = [&](size_t from, size_t to) {
      const auto t0 = std::chrono::steady_clock::now();
      for (size_t at = from, i = 0; at < to; at += 10240, ++i) {
        std::this_thread::sleep_until(t0 + std::chrono::nanoseconds(int64_t(i) * 58049887) - 300ms);
        const size_t n = std::min<size_t>(10240, to - at);
        if (write(fd, reinterpret_cast<const uint8_t*>(pcm.data()) + at, n) != ssize_t(n)) return false;
        written += n;
      }
      return true;
    };
    if (!play(0, pause_at)) return;
    paused = kvl_test::wait_for([&] { return log_count("underrun") > underruns; }, 20s);
    play(pause_at, total);
  });
  EXPECT_EQ("avdt_start_ind 1", b_->WaitEvent("avdt_start_ind ", 20s)) << log();
  EXPECT_EQ("4 0", av_text(next_av())) << log();
  client.join();
  ASSERT_EQ(total, written);
  EXPECT_TRUE(paused) << "the daemon waited a poll with half a buffer read";
  close(fd);  // the client goes: the stream is suspended once what it wrote is sent
  EXPECT_EQ("avdt_suspend_ind 1", b_->WaitEvent("avdt_suspend_ind ", 10s)) << log();
  EXPECT_EQ("15 0", av_text(next_av())) << log();

  // Packets: timestamps from 0 by 128 per frame, frames per packet as the
  // MTU and bitpool give them.
  std::vector<std::string> media;
  for (;;) {
    std::string m = b_->WaitEvent("avdt_media ", 200ms);
    if (m.empty()) break;
    media.push_back(m);
  }
  ASSERT_GT(media.size(), size_t(seconds) * 20) << log();
  uint64_t expect_ts = 0;
  const int frames0 = std::stoi(word(media[0], 4));
  for (size_t i = 0; i < media.size(); ++i) {
    ASSERT_EQ(std::to_string(expect_ts), word(media[i], 3)) << i << " " << media[i];
    const int f = std::stoi(word(media[i], 4));
    ASSERT_LE(f, frames0) << media[i];
    expect_ts += uint64_t(f) * 128;
  }

  ASSERT_TRUE(method(DTUN_METHOD_AM_AV_DISC, kAddrB));
  EXPECT_EQ("avdt_close_ind 1", b_->WaitEvent("avdt_close_ind ", 10s)) << log();
  EXPECT_EQ("3 0", av_text(next_av())) << log();

  // The frames' header: 44.1 kHz, 16 blocks, joint stereo, loudness, 8
  // subbands; the bitpool inside the agreed range, and the frames per
  // packet as (MTU - 1) / frame length (packer's length) gives them.
  const std::vector<uint8_t> sbc = kvl_peer::read_file(sink_file);
  ASSERT_GE(sbc.size(), 4u);
  EXPECT_EQ(0x9C, sbc[0]);
  EXPECT_EQ(0xBD, sbc[1]);  // 44.1 kHz, 16 blocks, joint stereo, loudness, 8 subbands
  const int bitpool = sbc[2];
  EXPECT_GE(bitpool, 2);
  EXPECT_LE(bitpool, 53);
  const int packer_len = 4 + 8 + 16 * bitpool / 8 + 8;
  EXPECT_EQ(std::min(15, (668 - 1) / packer_len), frames0) << "bitpool " << bitpool;

  ASSERT_EQ(0, kvl_e2e::stop_kvld(pid_) == -1);
  pid_ = -1;
  EXPECT_EQ("", sim_->Violations());

  // Decoded by sbcdec and FFmpeg, against libsbc at the same bitpool:
  // every sample written, aligned with the tone at libsbc's own delay
  // (a lost start would align at none).
  const std::vector<int16_t> ref_pcm = chirp(total / 4);
  const sbc_test::Snr ref = sbc_test::aligned_snr(ref_pcm, kvl_peer::libsbc_round_trip(ref_pcm, bitpool), 2, 500, 500);
  const std::string dir = root_.path();
  ASSERT_EQ(0, std::system(("sbcdec -f '" + dir + "/sink.au' '" + sink_file + "' 2>/dev/null").c_str()));
  std::vector<uint8_t> au = kvl_peer::read_file(dir + "/sink.au");
  ASSERT_GE(au.size(), 24u);
  const size_t off = size_t(au[4]) << 24 | size_t(au[5]) << 16 | size_t(au[6]) << 8 | au[7];
  const std::vector<int16_t> by_sbcdec = read_s16(dir + "/sink.au", off, true);
  EXPECT_EQ(written / 4, by_sbcdec.size() / 2) << "sample frames written and decoded";
  const sbc_test::Snr s1 = sbc_test::aligned_snr(ref_pcm, by_sbcdec, 2, 500, 500);
  EXPECT_EQ(ref.delay, s1.delay) << "sbcdec";
  EXPECT_GE(s1.db, ref.db - 0.5) << "sbcdec " << s1.db << " libsbc " << ref.db;
  std::printf("SNR: sbcdec %.2f dB, libsbc %.2f dB (bitpool %d, %zu packets, %d s)\n", s1.db, ref.db, bitpool,
              media.size(), seconds);
  if (kvl::test::have_tool("ffmpeg")) {
    ASSERT_EQ(0, std::system(("ffmpeg -loglevel error -y -f sbc -i '" + sink_file + "' -f s16le '" + dir +
                              "/sink.raw' </dev/null")
                                 .c_str()));
    const std::vector<int16_t> by_ffmpeg = read_s16(dir + "/sink.raw", 0, false);
    const sbc_test::Snr s2 = sbc_test::aligned_snr(ref_pcm, by_ffmpeg, 2, 500, 500);
    EXPECT_EQ(ref.delay, s2.delay) << "ffmpeg";
    EXPECT_GE(s2.db, ref.db - 0.5) << "ffmpeg " << s2.db << " libsbc " << ref.db;
    std::printf("SNR: ffmpeg %.2f dB\n", s2.db);
  }
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    EXPECT_EQ("", kvl::test::capture_faults(cap(i)))
        << cap(i);
  }
}

// The key events the uinput stand-in of a recorded after the device
// description, as "code+" (press) and "code-" (release).
std::vector<std::string> keys(const std::string& dev) {
  const size_t ev = sizeof(long) * 2 + 8;
  std::vector<std::string> out;
  for (size_t at = 1116; at + ev <= dev.size(); at += ev) {
    kvl::ByteReader r(reinterpret_cast<const uint8_t*>(dev.data()) + at + ev - 8, 8);
    const uint16_t type = r.u16le(), code = r.u16le();
    const uint32_t value = r.u32le();
    if (type == 1) out.push_back(std::to_string(code) + (value ? "+" : "-"));
  }
  return out;
}

TEST_F(A2dpGlueE2e, RemoteControlAloneKeysAndPullsTheStreamIn) {
  ASSERT_TRUE(b_->Ok("avdt_record sink kvl-sink kvl"));
  ASSERT_TRUE(b_->Ok("avdt_register sink 53"));
  std::string hb;
  ASSERT_TRUE(b_->Ok("avct_register 48"));
  // The framework makes a connectable; b pages it then.
  ASSERT_TRUE(MakeConnectable()) << log();
  const std::string a_addr = "02:4B:56:00:00:0A";
  ASSERT_TRUE(b_->Ok("avrc_open int 2 0 " + a_addr, &hb));
  ASSERT_EQ("avrc_ctrl " + hb + " 0 0x00", b_->WaitEvent("avrc_ctrl " + hb, 30s)) << log();
  // The first remote-control connection creates the input device.
  ASSERT_TRUE(kvl_test::wait_for([&] { return root_.read("a/dev/uinput.ioctl").find("UI_DEV_CREATE") != std::string::npos; }, 5s))
      << log();
  EXPECT_EQ(1116u, root_.read("a/dev/uinput").size());
  EXPECT_EQ("AVRCP", std::string(root_.read("a/dev/uinput").c_str()));
  // PLAY while the 3 s timer that pulls the stream in runs: held.
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 3 0x44 0"));
  EXPECT_EQ("avrc_pass " + hb + " 3 0x09 0x44 0 -", b_->WaitEvent("avrc_pass ", 10s));
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 4 0x44 1"));
  b_->WaitEvent("avrc_pass ", 10s);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(keys(root_.read("a/dev/uinput")).empty());
  // A vendor-dependent command is not answered "accepted".
  ASSERT_TRUE(b_->Ok("avrc_vendor " + hb + " 5 cmd 1 0x001958 10"));
  const std::string vend = b_->WaitEvent("avrc_vendor ", 10s);
  EXPECT_EQ("avrc_vendor " + hb + " 5 0x08 0x1958 10", vend.substr(0, vend.rfind(' '))) << log();

  // The stream opens toward the remote's device by itself; the held PLAY
  // follows the open, with its release 30 ms later.
  EXPECT_EQ("avdt_open_ind 1 0x00", b_->WaitEvent("avdt_open_ind ", 30s)) << log();
  EXPECT_EQ("2 0 /data/inc_data_path", av_text(next_av())) << log();
  ASSERT_TRUE(kvl_test::wait_for([&] { return keys(root_.read("a/dev/uinput")).size() >= 2; }, 5s)) << log();
  EXPECT_EQ((std::vector<std::string>{"200+", "200-"}), keys(root_.read("a/dev/uinput")));
  // STOP as the remote sends it; an id outside the key map injects nothing.
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 6 0x45 0"));
  b_->WaitEvent("avrc_pass ", 10s);
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 7 0x41 0"));
  b_->WaitEvent("avrc_pass ", 10s);
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 8 0x45 1"));
  b_->WaitEvent("avrc_pass ", 10s);
  ASSERT_TRUE(kvl_test::wait_for([&] { return keys(root_.read("a/dev/uinput")).size() >= 4; }, 5s)) << log();
  EXPECT_EQ((std::vector<std::string>{"200+", "200-", "166+", "166-"}), keys(root_.read("a/dev/uinput")));

  // The last remote-control close destroys the device.
  ASSERT_TRUE(b_->Ok("avrc_close " + hb));
  EXPECT_TRUE(kvl_test::wait_for(
      [&] { return root_.read("a/dev/uinput.ioctl").find("UI_DEV_DESTROY") != std::string::npos; }, 10s))
      << log();
  ASSERT_TRUE(method(DTUN_METHOD_AM_AV_DISC, kAddrB));
  EXPECT_EQ("3 0", av_text(next_av())) << log();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ASSERT_EQ(0, kvl_e2e::stop_kvld(pid_) == -1);
  pid_ = -1;
  for (int i : {0, 1})
    EXPECT_EQ("", kvl::test::capture_faults(cap(i)))
        << cap(i);
}

}  // namespace

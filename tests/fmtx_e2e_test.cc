// The FM transmitter in a whole stack (kvl_stack_peer) on the simulated
// controller's transmitter: the enable trace, frequency to channel by
// region and the frequency read back, configuration, power and the
// request queue; the best-channel scan through the client glue; RDS modes,
// updates, raw data and the chirp; the client glue's checks; and the
// transaction timer. Each test ends with the simulator's violation
// counters (the fixture's teardown).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "two_peers.h"

namespace {

using kvl_peer::TwoPeers;
using Strings = std::vector<std::string>;

class FmtxE2e : public TwoPeers {
 protected:
  // Only stack a runs: the transmitter needs no second host.
  void SetUp() override {
    kvlsim::SimOptions o = kvl_peer::two_stack_air(root_, {}, {}, "");
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    a_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/a", "a", peer_trace_level_);
    ASSERT_TRUE(a_->Start(&err)) << err;
  }
  // Every access since the last call, as "reg:r|w:data"; with times when asked.
  Strings accesses(std::vector<long>* ms = nullptr) {
    Strings out = accesses_so_far(ms);
    sim_->Ok("fmtx-accesses clear");
    return out;
  }
  Strings accesses_so_far(std::vector<long>* ms = nullptr) {
    Strings out;
    std::istringstream in(sim_->Command("fmtx-accesses"));
    std::string w;
    in >> w;  // ok
    while (in >> w) {
      size_t c = w.find(':');
      if (ms) ms->push_back(std::stol(w.substr(0, c)));
      out.push_back(w.substr(c + 1));
    }
    return out;
  }
  // Waits until the accesses since the last call hold one that starts with
  // `part`; they stay for the next call.
  bool wait_access(const std::string& part) {
    return kvl_test::wait_for(
        [&] {
          for (const std::string& a : accesses_so_far())
            if (a.rfind(part, 0) == 0) return true;
          return false;
        },
        std::chrono::seconds(30));
  }
  // The chip's interrupt flags not yet read (fmtx-status).
  static constexpr unsigned kTuneDone = 0x08;
  unsigned flags() {
    const std::string s = sim_->Command("fmtx-status");
    const size_t at = s.find(" flags=");
    return at == std::string::npos ? 0 : unsigned(std::stoul(s.substr(at + 7)));
  }
  std::string request(const std::string& cmd, const std::string& evt, int secs = 20) {
    EXPECT_TRUE(a_->Ok(cmd)) << diag();
    return a_->WaitEvent(evt, std::chrono::seconds(secs));
  }
  void enable() {
    ASSERT_EQ("fmtx 0 0 0 0 0", request("fmtx enable", "fmtx 0 ")) << diag();
  }
  std::string diag() { return a_->Diagnostics(); }
  // "fmtx 10 " of "fmtx 10 0 0 0 0": the event a result line starts with.
  static std::string prefix(const std::string& r) { return r.substr(0, r.find(' ', 5) + 1); }
  static std::string le16(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02x%02x", v & 0xFF, (v >> 8) & 0xFF);
    return b;
  }
  static std::string hex_of(unsigned from, unsigned to) {  // bytes from..to-1 of the console's raw pattern
    std::string s;
    char b[4];
    for (unsigned i = from; i < to; ++i) {
      std::snprintf(b, sizeof b, "%02x", i & 0xFF);
      s += b;
    }
    return s;
  }
  // A frequency change's whole trace: flags cleared, tune mask, channel, the
  // interrupt's flag read and the channel read back.
  static Strings tune_trace(unsigned chnl) {
    return {"bf:r:02", "bb:w:0800", "6b:w:" + le16(chnl), "bf:r:02", "6b:r:02"};
  }
};

TEST_F(FmtxE2e, EnableTraceFrequencyByRegionConfigurationPowerAndTheQueue) {
  enable();
  std::vector<long> ms;
  Strings a = accesses(&ms);
  ASSERT_EQ((Strings{"ab:w:01", "a3:w:05", "6d:w:02", "d4:w:ff", "d3:w:1c", "72:w:14", "63:w:00"}), a);
  // The set-up waits the 2 s enable delay after the page switch. The delay
  // counts the kernel's 10 ms ticks from the one in progress when it starts,
  // and the controller stamps each write as it arrives, so the gap seen
  // here can fall short of 2000 ms by a tick and the difference of the two
  // writes' ways down the line; 20 ms leaves room for both and still tells
  // the delay from none and from the timer's 1 s period.
  EXPECT_GE(ms[1] - ms[0], 2000 - 20) << "the set-up waits the enable delay after the page switch";

  struct Case {
    const char* cmd;
    const char* result;
    Strings trace;
  };
  const Case cases[] = {
      // Region 0: channels from 87.50 MHz at 200 kHz; the frequency read
      // back is the one tuned.
      {"fmtx freq 8810", "fmtx 3 0 0 0 8810", tune_trace(3)},
      {"fmtx freq 8820", "fmtx 3 3 0 0 8810", {}},  // off the grid
      {"fmtx freq 8790", "fmtx 3 3 0 0 8810", {}},  // below the band
      {"fmtx freq 10790", "fmtx 3 0 0 0 10790", tune_trace(102)},
      // Region 2, with the old control bits kept.
      {"fmtx cfg 3 2", "fmtx 4 0 3 0 0", {"a3:r:01", "a3:w:85"}},
      {"fmtx freq 8750", "fmtx 3 0 0 0 8750", tune_trace(0)},
      {"fmtx cfg 4 1", "fmtx 4 0 4 0 0", {"6d:w:01"}},
      {"fmtx freq 8760", "fmtx 3 0 0 0 8760", tune_trace(1)},
      // From region 2 to region 1: the region bits are replaced, not ORed (0x45, not 0xC5).
      {"fmtx cfg 3 1", "fmtx 4 0 3 0 0", {"a3:r:01", "a3:w:45"}},
      {"fmtx freq 7610", "fmtx 3 0 0 0 7610", tune_trace(1)},
      {"fmtx freq 9010", "fmtx 3 3 0 0 7610", {}},  // above region 1
      {"fmtx cfg 5 16", "fmtx 4 0 5 0 0", {"a3:r:01", "a3:w:55"}},
      {"fmtx cfg 1 2", "fmtx 4 0 1 0 0", {"a3:r:01", "a3:w:57"}},
      {"fmtx cfg 6 2", "fmtx 4 0 6 0 0", {"a3:w:5b"}},
      {"fmtx cfg 2 3", "fmtx 4 0 2 0 0", {"74:w:03"}},
      {"fmtx cfg 0 8", "fmtx 4 0 0 0 0", {"72:w:08"}},
      {"fmtx cfg 9 1", "fmtx 4 1 0 0 0", {}},
      {"fmtx power 1", "fmtx 2 0 1 0 0", {"72:w:09"}},
      {"fmtx power 0", "fmtx 2 0 0 0 0", {"72:w:08"}},
      {"fmtx mute 1", "fmtx 5 0 0 0 0", {"63:w:01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(c.result, request(c.cmd, prefix(c.result))) << diag();
    EXPECT_EQ(c.trace, accesses());
  }

  // A power request during a frequency change is refused at once; a
  // second frequency is held and runs after; a third is refused.
  ASSERT_TRUE(a_->Ok("fmtx freq 7650"));
  ASSERT_TRUE(a_->Ok("fmtx power 1"));
  ASSERT_TRUE(a_->Ok("fmtx freq 7700"));
  ASSERT_TRUE(a_->Ok("fmtx freq 7800"));
  Strings got;
  for (int i = 0; i < 4; ++i) got.push_back(a_->WaitEvent("fmtx ", std::chrono::seconds(20)));
  EXPECT_EQ((Strings{"fmtx 2 5 0 0 0", "fmtx 3 5 0 0 0", "fmtx 3 0 0 0 7650", "fmtx 3 0 0 0 7700"}), got);
  EXPECT_NE(std::string::npos, sim_->Command("fmtx-status").find(" freq=7700 "));

  EXPECT_EQ("fmtx 1 0 0 0 0", request("fmtx disable", "fmtx 1 "));
  Strings off = accesses();
  ASSERT_GE(off.size(), 3u);
  EXPECT_EQ((Strings{"63:w:01", "72:w:00", "a3:w:00"}), Strings(off.end() - 3, off.end()));
}

TEST_F(FmtxE2e, RdsModesUpdatesRawDataAndChirpKeepTheirPayloads) {
  enable();
  accesses();
  // Encoder mode with parameters: identification, programme type, the
  // programme-service text, then the commit after the RDS interrupt's mask.
  EXPECT_EQ("fmtx 8 0 1 0 0", request("fmtx rds_init 1 0x1234 5 KVLRADIO", "fmtx 8 "));
  EXPECT_EQ((Strings{"a4:w:3412", "a6:w:14", "a6:w:14", "ad:w:00", "d2:w:00", "aa:w:01", "a9:w:00",
                     "80:w:4b564c524144494f", "aa:w:01", "bf:r:02", "bb:w:0001", "b1:w:01", "bf:r:02"}),
            accesses());
  struct Case {
    const char* cmd;
    const char* result;
    Strings trace;
  };
  const Case cases[] = {
      {"fmtx rds_upd 0 HELLO", "fmtx 9 0 0 0 0", {"a6:w:16", "af:w:01", "80:w:48454c4c4f", "b1:w:01"}},
      {"fmtx rds_upd 4 3", "fmtx 9 0 4 0 0", {"b0:w:03", "b1:w:01"}},
      {"fmtx rds_upd 5 9", "fmtx 9 0 5 0 0", {"a6:w:26", "b1:w:01"}},
      // AF codes count 100 kHz steps from 87.5 MHz: 88.1 MHz is 6, 107.9 MHz 204.
      {"fmtx rds_upd 2 8810", "fmtx 9 0 2 0 0", {"a6:w:24", "a8:w:06", "b1:w:01"}},
      {"fmtx rds_upd 2 10790", "fmtx 9 0 2 0 0", {"a6:w:24", "a8:w:cc", "b1:w:01"}},
      {"fmtx rds_upd 2 8800", "fmtx 9 0 2 0 0", {"b1:w:01"}},  // outside the band: nothing written
      {"fmtx rds_upd 6 1", "fmtx 9 1 0 0 0", {}},
      {"fmtx raw 10", "fmtx 10 1 0 0 0", {}},  // raw data in encoder mode
  };
  // Each commit raises the RDS interrupt, whose flag read follows when it
  // comes; the table leaves those reads out.
  auto writes = [&] {
    Strings a = accesses(), out;
    for (auto& x : a)
      if (x != "bf:r:02") out.push_back(x);
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(c.result, request(c.cmd, prefix(c.result))) << diag();
    EXPECT_EQ(c.trace, writes());
  }
  EXPECT_EQ("fmtx 8 0 2 0 0", request("fmtx rds_init 2", "fmtx 8 "));
  EXPECT_EQ("fmtx 9 1 0 0 0", request("fmtx rds_upd 3 17", "fmtx 9 "));  // an update in raw mode
  accesses();
  sim_->Command("fmtx-rds clear");

  // 300 raw bytes, queued behind a frequency change: the last block first
  // (bytes 47 to 299, the most one command carries), then bytes 0 to 46.
  ASSERT_TRUE(a_->Ok("fmtx freq 8830"));
  ASSERT_TRUE(a_->Ok("fmtx raw 300"));
  EXPECT_EQ("fmtx 3 0 0 0 8830", a_->WaitEvent("fmtx 3 ", std::chrono::seconds(20)));
  EXPECT_EQ("fmtx 10 0 0 0 0", a_->WaitEvent("fmtx 10 ", std::chrono::seconds(20)));
  EXPECT_EQ("ok " + hex_of(47, 300) + " " + hex_of(0, 47), sim_->Command("fmtx-rds clear"));
  accesses();

  // Encoder parameters queued the same way arrive whole.
  ASSERT_TRUE(a_->Ok("fmtx freq 8850"));
  ASSERT_TRUE(a_->Ok("fmtx rds_init 1 0x4321 3 QUEUED"));
  EXPECT_EQ("fmtx 3 0 0 0 8850", a_->WaitEvent("fmtx 3 ", std::chrono::seconds(20)));
  EXPECT_EQ("fmtx 8 0 1 0 0", a_->WaitEvent("fmtx 8 ", std::chrono::seconds(20)));
  Strings t = accesses();
  EXPECT_NE(t.end(), std::find(t.begin(), t.end(), "a4:w:2143"));
  EXPECT_NE(t.end(), std::find(t.begin(), t.end(), "80:w:515545554544"));

  // The chirp's tone table, and type 2 arming audio detection; a chirp
  // during another transaction is refused.
  EXPECT_EQ("fmtx 11 0 0 0 0", request("fmtx chirp 1 1 2 3 4 5 6 7 258", "fmtx 11 "));
  EXPECT_EQ((Strings{"4f:w:0100", "51:w:0200", "53:w:0300", "55:w:0400", "57:w:0500", "59:w:0600", "5b:w:0700",
                     "5d:w:0201", "75:w:05"}),
            accesses());
  EXPECT_EQ("fmtx 11 0 0 0 0", request("fmtx chirp 2", "fmtx 11 "));
  EXPECT_EQ((Strings{"d7:w:20", "75:w:02"}), accesses());
  ASSERT_TRUE(a_->Ok("fmtx freq 8870"));
  EXPECT_EQ("fmtx 11 5 0 0 0", request("fmtx chirp 1", "fmtx 11 ")) << diag();
  EXPECT_EQ("fmtx 3 0 0 0 8870", a_->WaitEvent("fmtx 3 ", std::chrono::seconds(20)));
}

// The client glue, driven as the client interface would: the holder, the
// payload checks, the conversions and the best-channel scan.
TEST_F(FmtxE2e, ClientGlueHolderPayloadsConversionsAndTheBestChannelScan) {
  auto send = [&](const std::string& args) { ASSERT_TRUE(a_->Ok("fmtx_client " + args)) << diag(); };
  auto next = [&](int secs = 20) { return a_->WaitEvent("fmtx_client ", std::chrono::seconds(secs)); };
  auto evt = [](int h, const char* id, const std::string& head, size_t len = 323) {
    std::string p = head;
    p.resize(2 * len, '0');
    return "fmtx_client " + std::to_string(h) + " " + id + " " + p;
  };
  send("1 1010");
  send("2 1010");  // a second client: it does not get the transmitter
  send("2 1121");
  send("1 1121");
  EXPECT_EQ(evt(1, "1211", "00"), next());
  send("1 1124 6a22");      // a frequency in 2 bytes: too short, dropped
  send("1 1124 6a220000");  // 88.10 MHz
  EXPECT_EQ(evt(1, "1214", "006a22"), next());
  send("2 1124 92220000");  // 88.50 MHz from a client not holding the transmitter
  send("1 1125 0300000000");  // region 0 stays
  EXPECT_EQ(evt(1, "1215", "0003"), next());
  send("1 1125 0019000000");  // power level 25: no such level, the client is told
  EXPECT_EQ(evt(1, "1215", "0100"), next());
  send("1 1126 05");  // no such mute mode
  send("1 1126 00");
  EXPECT_EQ(evt(1, "1216", "00"), next());
  send("1 1127 04");  // no such notification
  send("1 1127 00");
  EXPECT_EQ(evt(1, "1217", "0000ff"), next());
  Strings t = accesses();
  EXPECT_EQ(t.end(), std::find(t.begin(), t.end(), "6b:w:" + le16(5))) << "the other client tuned";
  EXPECT_NE(t.end(), std::find(t.begin(), t.end(), "63:w:01")) << "client mute 0 is the module's mute 1";

  // Region 2 and a scan for 50 channels, cut to 40; the five quietest
  // channels lead. A second scan request meanwhile is refused and leaves
  // the first alone.
  send("1 1125 0302000000");
  EXPECT_EQ(evt(1, "1215", "0003"), next());
  for (const char* r : {"9010 -90", "9530 -95", "10010 -85", "8770 -92", "10770 -88", "9990 -80"})
    ASSERT_TRUE(sim_->Ok(std::string("fmtx-rssi ") + r));
  accesses();
  auto t0 = std::chrono::steady_clock::now();
  send("1 1128 3201");
  ASSERT_TRUE(wait_access("79:w:")) << "the scan's first chunk";
  send("1 1128 0301");
  std::string refused = next(30);
  EXPECT_EQ(evt(1, "1218", "050000", 322), refused);
  std::string done = next(40);
  auto took = std::chrono::steady_clock::now() - t0;
  // The restoring writes follow the report: the amplifier's is the last.
  EXPECT_TRUE(wait_access("72:w:14"));
  std::string want_freqs, want_rssi;
  for (unsigned f : {9530u, 8770u, 9010u, 10770u, 10010u, 9990u}) want_freqs += le16(f) + "0000";
  for (unsigned r : {95u, 92u, 90u, 88u, 85u, 80u}) {
    char b[12];
    std::snprintf(b, sizeof b, "%02x000000", r);
    want_rssi += b;
  }
  ASSERT_EQ(std::string("fmtx_client 1 1218 ").size() + 644, done.size()) << done;
  std::string p = done.substr(std::string("fmtx_client 1 1218 ").size());
  EXPECT_EQ("002800", p.substr(0, 6));
  EXPECT_EQ(want_freqs, p.substr(6, want_freqs.size()));
  EXPECT_EQ(want_rssi, p.substr(6 + 320, want_rssi.size()));
  EXPECT_EQ("3c0000", p.substr(6 + 320 + 8 * 39)) << "the rest of the band at -60 dBm";
  // 103 channels of 200 kHz in chunks of 15 channels, one chunk a second or so.
  EXPECT_GE(took, std::chrono::seconds(6));
  Strings a = accesses();
  ASSERT_GE(a.size(), 6u);
  EXPECT_EQ((Strings{"ab:w:01", "bf:r:02", "bb:w:2000", "77:w:" + le16(8750), "79:w:" + le16(9030)}),
            Strings(a.begin(), a.begin() + 5));
  EXPECT_EQ((Strings{"ab:w:01", "72:w:14"}), Strings(a.end() - 2, a.end())) << "page and amplifier restored";

  // An abort ends the scan after the chunk that runs.
  send("1 1128 0501");
  ASSERT_TRUE(wait_access("79:w:")) << "the scan's first chunk";
  send("1 1129");
  done = next(10);
  p = done.substr(std::string("fmtx_client 1 1218 ").size());
  EXPECT_EQ("000500" + le16(8770) + "0000" + le16(9010) + "0000", p.substr(0, 22)) << "only the first chunk's channels";

  // The holder leaves; the other client takes the transmitter by attaching.
  send("1 1011");
  send("2 1010");
  send("2 1122");
  EXPECT_EQ(evt(2, "1212", "00"), next());
}

TEST_F(FmtxE2e, LostCompletionsEndTheTransactionAndScanFlagsNeverStartAScan) {
  enable();
  EXPECT_EQ("fmtx 3 0 0 0 8830", request("fmtx freq 8830", "fmtx 3 "));
  // A scan-done flag read with the tuning interrupt of a frequency change
  // ends that change as tuned: no result list is read, the page stays.
  ASSERT_TRUE(sim_->Ok("fmtx-irq-signal off"));
  accesses();
  ASSERT_TRUE(a_->Ok("fmtx freq 8850"));
  // The chip has tuned, its interrupt held back: the one interrupt sent
  // below carries both flags. (Sent before the tuning is done, it would be
  // the first of two, each with its own flag read.)
  ASSERT_TRUE(kvl_test::wait_for([&] { return (flags() & kTuneDone) != 0; }, std::chrono::seconds(30)))
      << sim_->Command("fmtx-status");
  ASSERT_TRUE(sim_->Ok("fmtx-irq-signal on"));
  ASSERT_TRUE(sim_->Ok("fmtx-irq 0x20 event"));
  EXPECT_EQ("fmtx 3 0 0 0 8850", a_->WaitEvent("fmtx 3 ", std::chrono::seconds(20)));
  EXPECT_EQ(tune_trace(5), accesses());

  // The flag read after the interrupt is never answered: the HCI layer
  // gives up on it and the transaction timer ends the change with 2; the
  // next request runs.
  ASSERT_TRUE(sim_->Ok("fmtx-fault drop-irq-read 1"));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ("fmtx 3 2 0 0 8850", request("fmtx freq 8870", "fmtx 3 ", 30));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(11));
  EXPECT_EQ("fmtx 3 0 0 0 8890", request("fmtx freq 8890", "fmtx 3 "));

  // A refused register command fails the request with 2.
  ASSERT_TRUE(sim_->Ok("fault status fc82 0x12"));
  EXPECT_EQ("fmtx 5 2 0 0 0", request("fmtx mute 2", "fmtx 5 "));
  // So does one of the disable's: the client hears the disable's own result.
  ASSERT_TRUE(sim_->Ok("fault status fc82 0x12"));
  EXPECT_EQ("fmtx 1 2 0 0 0", request("fmtx disable", "fmtx 1 "));
}

TEST_F(FmtxE2e, InterferenceMeasurementsWaitForTheRunningTransactionAndAudioDetection) {
  enable();
  EXPECT_EQ("fmtx 3 0 0 0 8990", request("fmtx freq 8990", "fmtx 3 "));
  ASSERT_TRUE(sim_->Ok("fmtx-rssi 8990 -77"));
  EXPECT_EQ("fmtx 6 0 0 255 0", request("fmtx intf 1", "fmtx 6 "));
  // A frequency change whose interrupt is held back runs past the
  // notification period: the measurement waits for it.
  ASSERT_TRUE(sim_->Ok("fmtx-irq-signal off"));
  accesses();
  ASSERT_TRUE(a_->Ok("fmtx freq 9010"));
  std::this_thread::sleep_for(std::chrono::milliseconds(7000));
  EXPECT_EQ((Strings{"bf:r:02", "bb:w:0800", "6b:w:" + le16(13)}), accesses()) << "nothing else during the change";
  ASSERT_TRUE(sim_->Ok("fmtx-irq-signal on"));
  ASSERT_TRUE(sim_->Ok("fmtx-irq 0x08 event"));
  EXPECT_EQ("fmtx 3 0 0 0 9010", a_->WaitEvent("fmtx 3 ", std::chrono::seconds(10)));
  ASSERT_TRUE(sim_->Ok("fmtx-rssi 9010 -81"));
  EXPECT_EQ("fmtx 6 0 81 255 0", a_->WaitEvent("fmtx 6 ", std::chrono::seconds(10))) << diag();
  EXPECT_EQ((Strings{"bf:r:02", "6b:r:02", "bf:r:02", "bb:w:2000", "77:w:" + le16(9010), "79:w:" + le16(9010),
                     "bf:r:02", "77:r:01"}),
            accesses());
  // Audio detection alone: armed, then reported with the audio status.
  EXPECT_EQ("fmtx 6 0 0 255 0", request("fmtx intf 2", "fmtx 6 "));
  EXPECT_EQ((Strings{"d7:w:20", "bf:r:02", "bb:w:1000"}), accesses());
  ASSERT_TRUE(sim_->Ok("fmtx-audio 2"));
  EXPECT_EQ("fmtx 6 0 0 2 0", a_->WaitEvent("fmtx 6 ", std::chrono::seconds(10))) << diag();
  EXPECT_EQ("fmtx 6 0 0 255 0", request("fmtx intf 0", "fmtx 6 "));
}

}  // namespace

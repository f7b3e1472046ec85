// kvld as a process on the simulated controller, driven through its client
// interface as the framework drives it: the DTUN tunnel's registration,
// the local address, visibility and name, and the test client tool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "btl_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_e2e;
using kvl_test::wait_for;
using kvl_btl::Bytes;

class BtlOnSim : public kvl_btl::BtlSim {
 protected:
  static void SetUpTestSuite() { start_sim_with(""); }
  int wait_cmd(uint16_t op, int at_least) {
    kvl_test::wait_for([&] { return count_op(commands(*sim_), op) >= at_least; }, 5s);
    return count_op(commands(*sim_), op);
  }
  std::string last_cmd(uint16_t op) {
    auto c = commands(*sim_);
    for (int i = int(c.size()) - 1; i >= 0; --i)
      if (c[size_t(i)].rfind(opcode_hex(op), 0) == 0) return c[size_t(i)];
    return "";
  }
};

TEST_F(BtlOnSim, GetLocalInfoIsAnsweredWithTheAddressInExactBytes) {
  start_and_attach();
  // A second Bluetooth service is refused and closed.
  int second = -1;
  EXPECT_EQ(KVLIF_STATUS_BUSY, kvlif::register_sub(base_, SUB_DTUN, &second));
  EXPECT_TRUE(kvlif::closed_by_peer(second));
  close(second);
  ASSERT_TRUE(method(DTUN_METHOD_DM_GET_LOCAL_INFO, {}));
  uint8_t h[10];
  ASSERT_TRUE(kvlif::read_exact(dtun_, h, sizeof(h), 5000));
  // The frame's length field counts the sub-system field and the 10-byte
  // record: 12.
  EXPECT_EQ((Bytes{0x03, 0x11, 0x0c, 0x00, 0x01, 0x00, 0x2a, 0x00, 0x06, 0x00}), Bytes(h, h + 10));
  uint8_t addr[6];
  ASSERT_TRUE(kvlif::read_exact(dtun_, addr, 6, 5000));
  // The controller's address as the simulator gives it, most significant first.
  std::string want = sim_->Status()["address"];
  char got[13];
  snprintf(got, sizeof(got), "%02x%02x%02x%02x%02x%02x", addr[0], addr[1], addr[2], addr[3], addr[4], addr[5]);
  std::string plain;
  for (char ch : want)
    if (ch != ':') plain += char(tolower(ch));
  EXPECT_EQ(plain, got) << want;
}

TEST_F(BtlOnSim, SetModeFollowsItsTableAndSetNameReachesTheController) {
  start_and_attach();
  struct Case {
    uint8_t mode;
    const char* scan;  // Write Scan Enable parameter, "" for none sent
  } cases[] = {{0, "00"}, {2, "03"}, {1, "02"}, {3, "03"}, {2, "03"}, {5, ""}};
  auto scan = [&] { return strtol(sim_->Status()["scan"].c_str(), nullptr, 16); };
  // The stack task takes the methods in turn and sends their commands in
  // that order: once the name a second method writes is out, whatever the
  // first method wrote went out before it. The marker name differs from the
  // one set below.
  const std::string marker = "marker";
  auto sent_before_marker = [&](uint16_t op) {
    const int n = count_op(commands(*sim_), 0x0C13);
    EXPECT_TRUE(method(DTUN_METHOD_DM_SET_NAME, Bytes(marker.begin(), marker.end() + 1)));
    EXPECT_GE(wait_cmd(0x0C13, n + 1), n + 1) << "the marker name never went out";
    auto c = commands(*sim_);
    int last = -1;
    for (int i = 0; i < int(c.size()); ++i)
      if (c[size_t(i)].rfind(opcode_hex(0x0C13), 0) == 0) last = i;
    return count_op(std::vector<std::string>(c.begin(), c.begin() + std::max(last, 0)), op);
  };
  // What the earlier modes wrote is out; the record starts empty.
  auto settle = [&] {
    sent_before_marker(0x0C1A);
    ASSERT_TRUE(sim_->Ok("commands clear"));
  };
  for (const Case& c : cases) {
    if (*c.scan) {
      ASSERT_TRUE(method(DTUN_METHOD_DM_SET_MODE, {c.mode}));
      long want = strtol(c.scan, nullptr, 16);
      EXPECT_TRUE(wait_for([&] { return scan() == want; }, 5s)) << "mode " << int(c.mode) << ": scan " << scan();
    } else {
      // The controller's scans stay as the last mode left them.
      settle();
      long before = scan();
      ASSERT_TRUE(method(DTUN_METHOD_DM_SET_MODE, {c.mode}));
      EXPECT_EQ(0, sent_before_marker(0x0C1A)) << "mode " << int(c.mode);
      EXPECT_EQ(before, scan()) << "mode " << int(c.mode) << " changed the scans";
    }
  }
  // A mode without its parameter byte is dropped.
  settle();
  ASSERT_TRUE(method(DTUN_METHOD_DM_SET_MODE, {}));
  EXPECT_EQ(0, sent_before_marker(0x0C1A));
  ASSERT_TRUE(sim_->Ok("commands clear"));

  const std::string name = "Phone of the framework";
  ASSERT_TRUE(method(DTUN_METHOD_DM_SET_NAME, Bytes(name.begin(), name.end() + 1)));
  ASSERT_GE(wait_cmd(0x0C13, 1), 1);
  std::string n = last_cmd(0x0C13);
  std::string hexname;
  for (char ch : name) {
    char t[3];
    snprintf(t, sizeof(t), "%02x", uint8_t(ch));
    hexname += t;
  }
  EXPECT_EQ("130cf8" + hexname + "00", n.substr(0, 6 + hexname.size() + 2));
}

TEST_F(BtlOnSim, TheTestClientToolRegistersSendsAndPrintsSignals) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  std::vector<std::string> lines;
  ASSERT_EQ(0, run_client("register DTUN\n"
                          "register BTS\n"
                          "dtun DTUN_METHOD_DM_GET_LOCAL_INFO\n"
                          "wait DTUN_SIG_DM_LOCAL_INFO 5\n"
                          "register DTUN\n"
                          "register 30\n"
                          "quit\n",
                          &lines));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("registered DTUN status 0", lines[0]);
  EXPECT_EQ("registered BTS status 7", lines[1]) << "no Java socket glue yet";
  EXPECT_EQ(0u, lines[2].rfind("signal DTUN_SIG_DM_LOCAL_INFO ", 0)) << lines[2];
  EXPECT_EQ(30u + 12u, lines[2].size());
  EXPECT_EQ("registered DTUN status 9", lines[3]);
  EXPECT_EQ("registered 30 status 8", lines[4]);
}

}  // namespace

namespace {

using kvl_btl::sdp_attr;

TEST_F(BtlOnSim, ACompleteRecordIsAddedWithItsUuidInTheEirAndRemoved) {
  start_and_attach();
  ASSERT_GE(wait_cmd(0x0C52, 1), 1) << "the first extended inquiry response";
  // Service class list {UUID16 0x1101}: a data element sequence of 3 bytes;
  // a service name "K" as text of 1 byte (size index 5).
  Bytes params = sdp_attr(0x0001, {0x35, 0x03, 0x19, 0x11, 0x01});
  Bytes name = sdp_attr(0x0100, {0x25, 0x01, 'K'});
  params.insert(params.end(), name.begin(), name.end());
  ASSERT_TRUE(sim_->Ok("commands clear"));
  ASSERT_TRUE(method(DTUN_METHOD_SDP_ADD_RECORD, params));
  kvl_btl::Signal s = next_signal();
  ASSERT_EQ(DTUN_SIG_ADD_SDP_RECORD, s.id);
  ASSERT_EQ(4u, s.params.size());
  kvl::ByteReader r(s.params);
  uint32_t handle = r.u32le();
  EXPECT_NE(0u, handle);
  ASSERT_GE(wait_cmd(0x0C52, 1), 1) << "no new extended inquiry response";
  EXPECT_NE(std::string::npos, last_cmd(0x0C52).find("0111")) << last_cmd(0x0C52);

  // Handle 0 is refused: every other record stays (the Device ID record's
  // 0x1200 stays in the response).
  ASSERT_TRUE(sim_->Ok("commands clear"));
  ASSERT_TRUE(method(DTUN_METHOD_SDP_REMOVE_RECORD, {0, 0, 0, 0}));
  s = next_signal();
  ASSERT_EQ(DTUN_SIG_REMOVE_SDP_RECORD, s.id);
  EXPECT_EQ((Bytes{0, 0, 0, 0}), s.params);
  uint8_t h[4];
  kvl::ByteWriter(h, 4).u32le(handle);
  ASSERT_TRUE(method(DTUN_METHOD_SDP_REMOVE_RECORD, Bytes(h, h + 4)));
  s = next_signal();
  EXPECT_EQ((Bytes{1, 0, 0, 0}), s.params);
  ASSERT_GE(wait_cmd(0x0C52, 1), 1);
  EXPECT_EQ(std::string::npos, last_cmd(0x0C52).find("0111")) << last_cmd(0x0C52);
  EXPECT_NE(std::string::npos, last_cmd(0x0C52).find("0012")) << last_cmd(0x0C52);

  // An entry longer than the parameters makes no record.
  Bytes bad = sdp_attr(0x0001, {0x35, 0x03, 0x19, 0x11, 0x01});
  bad[0] = 40;
  ASSERT_TRUE(method(DTUN_METHOD_SDP_ADD_RECORD, bad));
  s = next_signal();
  ASSERT_EQ(DTUN_SIG_ADD_SDP_RECORD, s.id);
  EXPECT_EQ((Bytes{0, 0, 0, 0}), s.params);
  // A value whose length runs past its entry makes none either.
  ASSERT_TRUE(method(DTUN_METHOD_SDP_ADD_RECORD, sdp_attr(0x0100, {0x25, 0x09, 'K'})));
  s = next_signal();
  EXPECT_EQ((Bytes{0, 0, 0, 0}), s.params);
}

}  // namespace

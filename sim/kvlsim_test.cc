// End-to-end tests of the simulated controller: raw H4 over its pty.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <numeric>

#include "testing/kvlsim_test_util.h"

namespace kvlsim {
namespace {

// What a host waits after the minidriver command and after Launch RAM
// before it sends again.
constexpr useconds_t kMinidriverWaitUs = 55000, kLaunchWaitUs = 260000;

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST_F(SimTest, ResetAndIdentityFromScenario) {
  std::string name(248, 'n');
  name.replace(0, 7, "ZTV7311");
  WriteFile("scenario", "# identity\n[controller]\n"
                        "address = 11:22:33:44:55:66\n"
                        "name = " + name + "\n"
                        "hci_version = 6\nhci_revision = 0x1234\nlmp_version = 6\n"
                        "manufacturer = 0x0ABC\nlmp_subversion = 0x4321\n"
                        "features = 01 02 03 04 05 06 07 88\n"
                        "features_page1 = 00 00 00 00 00 00 00 00\n"
                        "vendor_features = a1 a2 a3 a4 a5 a6 a7 a8\n"
                        "acl_len = 339\nsco_len = 48\nacl_num = 10\nsco_num = 2\n"
                        "credits = 3\n");
  SimOptions o;
  o.scenario = Path("scenario");
  Start(o);

  Bytes ev;
  ASSERT_TRUE(port_.Command(0x0C03));
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  EXPECT_EQ(ev, (Bytes{3, 0x03, 0x0C, 0x00}));  // credits replace: 3 in every answer

  EXPECT_EQ(Cc(0x1009), (Bytes{0, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  Bytes nm = Cc(0x0C14);
  ASSERT_EQ(nm.size(), 249u);
  EXPECT_EQ(std::string(nm.begin() + 1, nm.end()), name);  // full: no terminating NUL
  EXPECT_EQ(Cc(0x1001), (Bytes{0, 6, 0x34, 0x12, 6, 0xBC, 0x0A, 0x21, 0x43}));
  EXPECT_EQ(Cc(0x1003), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 0x88}));
  EXPECT_EQ(Cc(0x1004, {1}), (Bytes{0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Cc(0x1004, {2})[0], 0x12);
  EXPECT_EQ(Cc(0x1005), (Bytes{0, 0x53, 0x01, 48, 10, 0, 2, 0}));
  EXPECT_EQ(Cc(0xFC6E), (Bytes{0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8}));
  // The host's Simple Pairing Mode shows in features page 1.
  EXPECT_EQ(Cc(0x0C56, {1}), Bytes{0});
  EXPECT_EQ(Cc(0x1004, {1})[3], 0x01);
  EXPECT_EQ(Cc(0x0C55), (Bytes{0, 1}));
  // A changed name reads back; a reset restores the configured one.
  Bytes newname(248, 0);
  newname[0] = 'X';
  EXPECT_EQ(Cc(0x0C13, newname), Bytes{0});
  EXPECT_EQ(Cc(0x0C14), Cat({0}, newname));
  Cc(0x0C03);
  EXPECT_EQ(Cc(0x0C14)[1], 'Z');
  // Errors: unknown command, wrong parameter length.
  EXPECT_EQ(Cc(0x0C7F), Bytes{0x01});
  EXPECT_EQ(Cc(0x0C18, {1}), Bytes{0x12});
  EXPECT_EQ(Cs(0x0401, {0x33, 0x8B}), 0x12);
}

// Every command the host's builders send gets the answer a controller
// gives it: Command Complete, or Command Status (and for the
// commands that need a peer, the completion event that says none answered).
TEST_F(SimTest, EveryHostCommandIsAnswered) {
  Start();
  struct Row {
    uint16_t op;
    uint8_t len;
    bool cs;
  };
  const Row rows[] = {
      {0x0401, 5, 1}, {0x0402, 0, 0}, {0x0403, 9, 0}, {0x0404, 0, 0}, {0x0405, 13, 1},
      {0x0406, 3, 1}, {0x0407, 4, 1}, {0x0408, 6, 0}, {0x0409, 7, 1}, {0x040A, 7, 1},
      {0x040B, 22, 0}, {0x040C, 6, 0}, {0x040D, 23, 0}, {0x040E, 6, 0}, {0x040F, 4, 1},
      {0x0411, 2, 1}, {0x0413, 3, 1}, {0x0415, 2, 1}, {0x0417, 1, 1}, {0x0419, 10, 1},
      {0x041A, 6, 0}, {0x041B, 2, 1}, {0x041C, 3, 1}, {0x041D, 2, 1}, {0x041F, 2, 1},
      {0x0420, 2, 0}, {0x0428, 17, 1}, {0x0429, 21, 1}, {0x042A, 7, 1}, {0x042B, 9, 0},
      {0x042C, 6, 0}, {0x042D, 6, 0}, {0x042E, 10, 0}, {0x042F, 6, 0}, {0x0430, 38, 0},
      {0x0433, 6, 0}, {0x0434, 7, 0}, {0x0435, 4, 1}, {0x0436, 4, 1}, {0x0437, 2, 1},
      {0x0438, 33, 1}, {0x0439, 33, 1}, {0x043A, 2, 1}, {0x043B, 2, 0}, {0x043C, 34, 1},
      {0x0801, 6, 1}, {0x0803, 10, 1}, {0x0804, 2, 1}, {0x0805, 6, 1}, {0x0806, 2, 1},
      {0x0807, 20, 1}, {0x0809, 2, 0}, {0x080B, 7, 1}, {0x080C, 2, 0}, {0x080D, 4, 0},
      {0x080E, 0, 0}, {0x080F, 2, 0}, {0x0810, 21, 1}, {0x0811, 8, 0}, {0x0C01, 8, 0},
      {0x0C03, 0, 0}, {0x0C08, 2, 0}, {0x0C09, 0, 0}, {0x0C0A, 1, 0}, {0x0C0B, 0, 0},
      {0x0C0D, 7, 0}, {0x0C12, 7, 0}, {0x0C13, 248, 0}, {0x0C14, 0, 0}, {0x0C15, 0, 0},
      {0x0C16, 2, 0}, {0x0C17, 0, 0}, {0x0C18, 2, 0}, {0x0C19, 0, 0}, {0x0C1A, 1, 0},
      {0x0C1B, 0, 0}, {0x0C1C, 4, 0}, {0x0C1D, 0, 0}, {0x0C1E, 4, 0}, {0x0C1F, 0, 0},
      {0x0C20, 1, 0}, {0x0C21, 0, 0}, {0x0C22, 1, 0}, {0x0C23, 0, 0}, {0x0C24, 3, 0},
      {0x0C25, 0, 0}, {0x0C26, 2, 0}, {0x0C27, 2, 0}, {0x0C28, 4, 0}, {0x0C29, 0, 0},
      {0x0C2A, 1, 0}, {0x0C2B, 0, 0}, {0x0C2C, 1, 0}, {0x0C2D, 3, 0}, {0x0C2E, 0, 0},
      {0x0C2F, 1, 0}, {0x0C31, 1, 0}, {0x0C33, 7, 0}, {0x0C36, 2, 0}, {0x0C37, 4, 0},
      {0x0C38, 0, 0}, {0x0C39, 0, 0}, {0x0C3B, 0, 0}, {0x0C3C, 1, 0}, {0x0C3D, 0, 0},
      {0x0C3E, 1, 0}, {0x0C3F, 10, 0}, {0x0C42, 0, 0}, {0x0C43, 1, 0}, {0x0C44, 0, 0},
      {0x0C45, 1, 0}, {0x0C46, 0, 0}, {0x0C47, 1, 0}, {0x0C48, 0, 0}, {0x0C49, 1, 0},
      {0x0C51, 0, 0}, {0x0C52, 241, 0}, {0x0C53, 2, 1}, {0x0C55, 0, 0}, {0x0C56, 1, 0},
      {0x0C57, 0, 0}, {0x0C58, 0, 0}, {0x0C59, 1, 0}, {0x0C5B, 1, 0}, {0x0C5F, 3, 1},
      {0x0C60, 7, 0}, {0x0C61, 0, 0}, {0x0C62, 2, 0}, {0x0C63, 8, 0}, {0x0C64, 0, 0},
      {0x0C65, 5, 0}, {0x0C66, 0, 0}, {0x0C67, 1, 0}, {0x0C69, 2, 0}, {0x0C6A, 6, 0},
      {0x0C6B, 2, 1}, {0x1001, 0, 0}, {0x1002, 0, 0}, {0x1003, 0, 0}, {0x1004, 1, 0},
      {0x1005, 0, 0}, {0x1007, 0, 0}, {0x1009, 0, 0}, {0x100A, 0, 0}, {0x1401, 2, 0},
      {0x1402, 2, 0}, {0x1403, 2, 0}, {0x1405, 2, 0}, {0x1406, 2, 0}, {0x1407, 3, 0},
      {0x1409, 0, 0}, {0x140A, 5, 0}, {0x140B, 10, 0}, {0x1801, 0, 0}, {0x1802, 1, 0},
      {0x1803, 0, 0}, {0x1804, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << r.op);
    Bytes params(r.len, 0);
    if (r.op == 0x0C1C || r.op == 0x0C1E || r.op == 0x0C16 || r.op == 0x0C18) params[0] = 0x10;
    if (r.op == 0x0401) params = {0x33, 0x8B, 0x9E, 0x04, 0x00};
    if (r.op == 0x0C3F) params.back() = 0x7F;
    Bytes ev;
    ASSERT_TRUE(port_.Command(r.op, params));
    ASSERT_TRUE(port_.ReadEvent(r.cs ? 0x0F : 0x0E, &ev));
    ASSERT_GE(ev.size(), r.cs ? 4u : 3u);
    EXPECT_EQ(uint16_t(ev[r.cs ? 2 : 1] | ev[r.cs ? 3 : 2] << 8), r.op);
    EXPECT_EQ(ev[r.cs ? 1 : 0], 1);  // the configured single credit
    // Only an AMP controller's commands are unknown to this one.
    bool amp = (r.op >= 0x0435 && r.op <= 0x043C) || r.op == 0x0C61 || r.op == 0x0C62 ||
               (r.op >= 0x0C69 && r.op <= 0x0C6B) || (r.op >= 0x1409 && r.op <= 0x140B);
    if (!amp) {
      EXPECT_NE(ev[r.cs ? 0 : 3], 0x01);
    }
    // Commands that need a peer end in their completion event.
    if (r.op == 0x0401) {
      EXPECT_TRUE(port_.ReadEvent(0x01, &ev));
    }
    if (r.op == 0x0405) {
      ASSERT_TRUE(port_.ReadEvent(0x03, &ev));
      EXPECT_EQ(ev[0], 0x04);  // page timeout: nobody there
    }
    if (r.op == 0x0419) {
      ASSERT_TRUE(port_.ReadEvent(0x07, &ev));
      EXPECT_EQ(ev.size(), 255u);
    }
  }
  // Variable-length commands.
  EXPECT_EQ(Cc(0x0C05, {0}), Bytes{0});
  EXPECT_EQ(Cc(0x0C05, {1, 0}), Bytes{0});               // inquiry results, all devices
  EXPECT_EQ(Cc(0x0C05, {1, 2, 0}), Bytes{0x12});         // by address, address missing
  EXPECT_EQ(Cc(0x0C05, {2, 0, 2}), Bytes{0});            // all devices, auto accept
  EXPECT_EQ(Cc(0x0C05, {3}), Bytes{0x12});
  EXPECT_EQ(Cc(0x0C3A, {1, 0x33, 0x8B, 0x9E}), Bytes{0});
  EXPECT_EQ(Cc(0x0C39), (Bytes{0, 1, 0x33, 0x8B, 0x9E}));
  // Host Number Of Completed Packets has no answer: the next answer is the
  // reset's.
  ASSERT_TRUE(port_.Command(0x0C35, Bytes{1, 1, 0, 1, 0}));
  EXPECT_EQ(Cc(0x0C03), Bytes{0});
}

TEST_F(SimTest, StoredLinkKeysAndOobData) {
  Start();
  Bytes a1 = {1, 2, 3, 4, 5, 6}, a2 = {7, 8, 9, 10, 11, 12};
  Bytes k1(16, 0x11), k2(16, 0x22);
  Bytes write = Cat(Cat(Cat(Cat({2}, a1), a2), k1), k2);
  EXPECT_EQ(Cc(0x0C11, write), (Bytes{0, 2}));
  ASSERT_TRUE(port_.Command(0x0C0D, Cat(Bytes(6, 0), {1})));
  std::vector<Bytes> keys;
  Bytes ev;
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev, 20000, &keys));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], Cat(Cat({0x04, 0x15, 23, 1}, a1), k1));
  EXPECT_EQ(Bytes(ev.begin() + 3, ev.end()), (Bytes{0, 16, 0, 2, 0}));
  EXPECT_EQ(Cc(0x0C12, Cat(a1, {0})), (Bytes{0, 1, 0}));
  EXPECT_EQ(Cc(0x0C12, Cat(Bytes(6, 0), {1})), (Bytes{0, 1, 0}));
  EXPECT_EQ(Cc(0x0C11, {2, 1}), (Bytes{0x12, 0}));
  Bytes oob1 = Cc(0x0C57), oob2 = Cc(0x0C57);
  ASSERT_EQ(oob1.size(), 33u);
  EXPECT_NE(oob1, oob2);  // fresh values at every read
}

TEST_F(SimTest, VendorCommandsOfTheFamily) {
  StartWith({"cfg_version=-noinc 2", "pcm_params=01 02 03 04 05"});
  struct Row {
    uint16_t op;
    Bytes params;
    uint8_t status;
    size_t ret_len;
  };
  const Row rows[] = {
      {0xFC1D, {}, 0, 6},
      {0xFC79, {}, 0, 1 + 8},
      {0xFC7E, {1, 2, 0}, 0, 1},
      {0xFC7E, {0}, 0, 1},
      {0xFC7E, {1}, 0x12, 1},
      {0xFC6D, {0, 1, 1, 1}, 0, 1},
      {0xFC6D, {0, 1}, 0x12, 1},
      {0xFC57, {0x01, 0x00}, 0, 1},
      {0xFC57, {0x01, 0x00, 0xFF}, 0, 1},
      {0xFC0A, {1, 7}, 0, 2},
      {0xFC0A, {2, 7, 9}, 0, 1},
      {0xFC0A, {4, 0, 0, 8, 0}, 0, 5},
      {0xFC0A, {5, 0, 0, 8, 0, 1, 2, 3, 4}, 0, 1},
      {0xFC0A, {3}, 0x12, 1},
      {0xFC0B, Bytes(8, 0xFF), 0, 1},
      {0xFC14, Bytes(5, 1), 0, 1},
      {0xFC16, {16, 0}, 0, 1},
      {0xFC45, {2}, 0, 1},
      {0xFC45, {3}, 0x12, 1},
      {0xFC5E, {2}, 0, 1},
      {0xFC3C, {1, 0xAA, 0xBB}, 0, 1},
      {0xFC3C, {2, 0xAA}, 0x12, 1},
      {0xFC43, {1, 1, 1, 2, 3, 4}, 0, 1},
      {0xFC4D, {0, 0, 8, 0, 4}, 0, 5},
      {0xFC27, Bytes(9, 0), 0x12, 1},
      {0xFC18, {0, 0}, 0x12, 1},
      {0xFC01, {1, 2, 3}, 0x12, 1},
      {0xFCFF, {}, 0x01, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << r.op);
    Bytes ret = Cc(r.op, r.params);
    ASSERT_EQ(ret.size(), r.ret_len);
    EXPECT_EQ(ret[0], r.status);
  }
  EXPECT_EQ(Cc(0xFC1D), (Bytes{0, 1, 2, 3, 4, 5}));
  Bytes cfg = Cc(0xFC79);
  EXPECT_EQ(std::string(cfg.begin() + 1, cfg.end()), "-noinc 2");  // '-': no SSP increment
  EXPECT_EQ(Stat("wbs"), "00");
  EXPECT_EQ(Stat("i2s"), "00010101");
  EXPECT_EQ(Stat("acl_priority"), "0100ff");
  // Write BD_ADDR takes the address least significant byte first.
  EXPECT_EQ(Cc(0xFC01, {0x66, 0x55, 0x44, 0x33, 0x22, 0x11}), Bytes{0});
  EXPECT_EQ(Cc(0x1009), (Bytes{0, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(Stat("address"), "11:22:33:44:55:66");
}

// The radio test commands: each layout by its length bytes, one test at a
// time until HCI Reset, RX reports as vendor events; memory peek and poke.
TEST_F(SimTest, RadioTestCommandsFollowTheirLayoutsOneTestAtATime) {
  Start();
  Bytes addr = {1, 2, 3, 4, 5, 6};
  auto tx = [&](uint8_t m, uint8_t pat) {
    Bytes b = addr;
    b.push_back(m);
    if (m == 1) b.push_back(39);
    b.insert(b.end(), {1, 2, 3, 0x1B, 0x00, pat});
    if (pat > 7) b.push_back(0x5A);
    return b;
  };
  struct Row {
    uint16_t op;
    Bytes params;
    uint8_t status;
  } rows[] = {
      {0xFC51, tx(0, 3), 0},                       // 13 bytes
      {0xFC51, tx(1, 8), 0},                       // 15 bytes
      {0xFC51, tx(1, 3), 0},                       // 14: the channel byte
      {0xFC51, [&] { Bytes b = tx(0, 3); b.push_back(0); return b; }(), 0x12},
      {0xFC51, Bytes(12, 0), 0x12},
      {0xFC52, Bytes(14, 1), 0},
      {0xFC52, Bytes(13, 1), 0x12},
      {0xFC14, {1, 2}, 0},
      {0xFC14, {0, 20, 0, 3}, 0},
      {0xFC14, {0, 20, 1, 9, 8, 1}, 0},
      {0xFC14, {0, 20, 1, 9, 8}, 0x12},
      {0xFC14, {0, 20}, 0x12},
  };
  int bad = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << r.op << " " << ToHex(r.params));
    EXPECT_EQ(Cc(r.op, r.params), Bytes{r.status});
    bad += r.status != 0;
    if (r.status == 0) {
      EXPECT_NE("none", Stat("test"));
      Cc(0x0C03);  // the next test only after a reset
      EXPECT_EQ("none", Stat("test"));
    }
  }
  // A second test while one runs is refused and counted.
  EXPECT_EQ(Cc(0xFC51, tx(0, 3)), Bytes{0});
  EXPECT_EQ(Cc(0xFC14, {1, 2}), Bytes{0x0C});
  EXPECT_EQ(Stat("test"), "tx");
  Cc(0x0C03);
  // The RX test reports until the reset.
  EXPECT_EQ(Cc(0xFC52, Bytes(14, 0)), Bytes{0});
  Bytes ev;
  ASSERT_TRUE(port_.ReadEvent(0xFF, &ev, 5000));
  ASSERT_EQ(10u, ev.size());
  EXPECT_EQ(0x07, ev[0]);
  EXPECT_EQ(1, ev[1]);  // the first report
  Cc(0x0C03);
  std::string v = sim_->Command("violations");
  EXPECT_NE(std::string::npos, v.find(" test_bad_params=" + std::to_string(bad) + " test_overlap=1")) << v;
  ASSERT_TRUE(sim_->ClearViolations());
  // Memory poke then peek: the same word back, status first.
  EXPECT_EQ(Cc(0xFC0A, {5, 0x10, 0x20, 0x08, 0x00, 0xDE, 0xAD, 0xBE, 0xEF}), Bytes{0});
  EXPECT_EQ(Cc(0xFC0A, {4, 0x10, 0x20, 0x08, 0x00}), (Bytes{0, 0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST_F(SimTest, AclPriorityOnlyForTheConfiguredMaker) {
  StartWith({"manufacturer=0x000A", "maker_id=0x0FF0"});
  EXPECT_EQ(Cc(0xFC57, {0x01, 0x00}), Bytes{0x01});
}

// A patch file of HCD records, sent record by record the way the loader
// does; then the controller runs the patch at 115200 baud.
TEST_F(SimTest, PatchDownloadOfAnHcdFile) {
  Start();
  Bytes hcd;
  std::vector<std::pair<uint32_t, Bytes>> writes;
  for (int i = 0; i < 3; ++i) {
    uint32_t addr = 0x00086000 + uint32_t(i) * 0x400;
    Bytes data(size_t(100 + 60 * i), 0);
    std::iota(data.begin(), data.end(), uint8_t(i * 7));
    writes.emplace_back(addr, data);
    Bytes params = Cat(Le32(addr), data);
    hcd = Cat(hcd, Cat({0x4C, 0xFC, uint8_t(params.size())}, params));
  }
  hcd = Cat(hcd, {0x4E, 0xFC, 4, 0xFF, 0xFF, 0xFF, 0xFF});
  {
    std::ofstream(Path("patch.hcd"), std::ios::binary)
        .write(reinterpret_cast<const char*>(hcd.data()), std::streamsize(hcd.size()));
  }
  // Strict: no Write RAM before download mode.
  EXPECT_EQ(Cc(0xFC4C, Cat(Le32(0x86000), {1, 2})), Bytes{0x0C});
  EXPECT_EQ(Stat("refused_writes"), "1");
  EXPECT_EQ(Cc(0xFC2E), Bytes{0});
  EXPECT_EQ(Stat("download"), "1");
  usleep(kMinidriverWaitUs);

  std::ifstream in(Path("patch.hcd"), std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 0; at + 3 <= file.size();) {
    uint16_t op = uint16_t(file[at] | file[at + 1] << 8);
    Bytes params(file.begin() + long(at) + 3, file.begin() + long(at) + 3 + file[at + 2]);
    EXPECT_EQ(Cc(op, params), Bytes{0});
    at += 3 + file[at + 2];
  }
  usleep(kLaunchWaitUs);
  EXPECT_EQ(Stat("patch"), "running");
  EXPECT_EQ(Stat("download"), "0");
  EXPECT_EQ(Stat("speed"), "115200");
  for (auto& [addr, data] : writes) {
    EXPECT_EQ(sim_->Command("ram " + std::to_string(addr) + " " + std::to_string(data.size())),
              "ok " + ToHex(data));
  }
  EXPECT_EQ(sim_->Command("ram-writes"), "ok 0x86000:100 0x86400:160 0x86800:220");
  // The patched controller still answers.
  EXPECT_EQ(Cc(0x0C03), Bytes{0});
}

TEST_F(SimTest, PatchDownloadOfARawImage) {
  Start();
  Bytes image(600);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 5);
  EXPECT_EQ(Cc(0xFC2E), Bytes{0});
  usleep(kMinidriverWaitUs);
  for (size_t at = 0; at < image.size(); at += 250) {
    size_t n = std::min<size_t>(250, image.size() - at);
    Bytes chunk(image.begin() + long(at), image.begin() + long(at + n));
    EXPECT_EQ(Cc(0xFC4C, Cat(Le32(0x85D00 + uint32_t(at)), chunk)), Bytes{0});
  }
  EXPECT_EQ(Cc(0xFC4E, Le32(0xFFFFFFFF)), Bytes{0});
  usleep(kLaunchWaitUs);
  EXPECT_EQ(sim_->Command("image"), "ok 0x85d00:600");
  EXPECT_EQ(sim_->Command("ram 0x85d00 600"), "ok " + ToHex(image));
  EXPECT_EQ(Cc(0xFC4D, {0x00, 0x5D, 0x08, 0x00, 3}), (Bytes{0, image[0], image[1], image[2]}));
  EXPECT_EQ(Stat("patch"), "running");
}

// UART speed changes: the answer comes at the old speed, then the
// controller switches; bytes at the wrong speed are lost both ways.
TEST_F(SimTest, SpeedChangesAndGarbledBytes) {
  Start();
  auto fc18 = [](uint32_t baud) { return Cat({0, 0}, Le32(baud)); };
  EXPECT_EQ(Cc(0xFC18, fc18(460800)), Bytes{0});
  EXPECT_EQ(Stat("speed"), "460800");
  EXPECT_EQ(Stat("host_speed"), "115200");
  // The host still at 115200: its command is garbled and goes unanswered.
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("garbled_in", "4"));
  // So is what the controller sends meanwhile.
  ASSERT_TRUE(sim_->Ok("event 10 01"));
  EXPECT_EQ(Stat("garbled_out"), "4");
  ASSERT_TRUE(sim_->ClearViolations());
  EXPECT_EQ(Stat("garbled_in"), "0");
  ASSERT_TRUE(port_.SetSpeed(460800));
  EXPECT_EQ(port_.Speed(), 460800u);
  EXPECT_EQ(Stat("host_speed"), "460800");
  EXPECT_EQ(Cc(0x0C03), Bytes{0});  // the first packet back is the reset's answer
  EXPECT_EQ(Stat("speed"), "460800");  // HCI Reset keeps the UART speed

  // A patch launch brings the controller back to 115200.
  EXPECT_EQ(Cc(0xFC2E), Bytes{0});
  usleep(kMinidriverWaitUs);
  EXPECT_EQ(Cc(0xFC4E, Le32(0xFFFFFFFF)), Bytes{0});
  EXPECT_EQ(Stat("speed"), "115200");
  ASSERT_TRUE(port_.SetSpeed(115200));
  usleep(kLaunchWaitUs);
  EXPECT_EQ(Cc(0x1001)[0], 0);

  // Above 3 Mbps the UART clock must be switched to 48 MHz first.
  EXPECT_EQ(Cc(0xFC18, fc18(4000000)), Bytes{0x11});
  EXPECT_EQ(Cc(0xFC18, fc18(3500000)), Bytes{0x11});
  EXPECT_EQ(Cc(0xFC45, {1}), Bytes{0});
  EXPECT_EQ(Cc(0xFC18, fc18(4000000)), Bytes{0});
  EXPECT_EQ(Stat("speed"), "4000000");
  // qemu-arm's tty emulation knows no speed above 460800.
  if (!port_.SetSpeed(4000000) || port_.Speed() != 4000000u) {
    GTEST_SKIP() << "this platform's tty cannot run at 4000000 baud";
  }
  EXPECT_EQ(Stat("host_speed"), "4000000");
  EXPECT_EQ(Cc(0x1001)[0], 0);
}

TEST_F(SimTest, SleepProtocolChecksTheWakeLine) {
  Start();
  struct Case {
    uint8_t polarity;
    int wake, sleep;  // line levels (1 = asserted)
  };
  for (const Case& c : {Case{0, 1, 0}, Case{1, 0, 1}}) {
    SCOPED_TRACE(int(c.polarity));
    EXPECT_EQ(Cc(0xFC27, Bytes(10, 0)), Bytes{0});  // sleep off while the line moves
    ASSERT_TRUE(sim_->SendLine("BT_WAKE " + std::to_string(c.wake)));
    ASSERT_TRUE(sim_->WaitStatus("wake", std::to_string(c.wake)));
    int sleeps = std::stoi(Stat("sleeps"));
    EXPECT_EQ(Cc(0xFC27, {1, 2, 2, c.polarity, 0, 1, 1, 0, 0, 0}), Bytes{0});
    EXPECT_EQ(Stat("sleep_mode"), "1");
    EXPECT_EQ(Stat("asleep"), "0");
    ASSERT_TRUE(sim_->SendLine("BT_WAKE " + std::to_string(c.sleep)));
    ASSERT_TRUE(sim_->WaitStatus("asleep", "1"));
    EXPECT_EQ(Stat("sleeps"), std::to_string(sleeps + 1));
    EXPECT_NE(Stat("last_sleep_ms"), "-1");
    // A byte while asleep is a violation, and the sleeping controller misses it.
    int violations = std::stoi(Stat("wake_violations"));
    ASSERT_TRUE(port_.Command(0x1009));
    ASSERT_TRUE(sim_->WaitStatus("wake_violations", std::to_string(violations + 4)));
    // Woken the way the host does it: the line first, then the bytes.
    ASSERT_TRUE(sim_->SendLine("BT_WAKE " + std::to_string(c.wake)));
    EXPECT_EQ(Cc(0x1001)[0], 0);
    EXPECT_EQ(Stat("asleep"), "0");
  }
  // Sleep mode 0: the line no longer matters.
  EXPECT_EQ(Cc(0xFC27, Bytes(10, 0)), Bytes{0});
  ASSERT_TRUE(sim_->SendLine("BT_WAKE 0"));
  ASSERT_TRUE(sim_->SendLine("SCO_UP 6 48"));
  ASSERT_TRUE(sim_->WaitStatus("wake", "0"));
  EXPECT_EQ(Cc(0x1001)[0], 0);
  std::string lines = sim_->Command("lines");
  EXPECT_NE(lines.find("SCO_UP_6_48"), std::string::npos) << lines;
  EXPECT_EQ(Stat("wake_violations"), "8");  // the bytes sent asleep on purpose
  ASSERT_TRUE(sim_->ClearViolations());
}

// Each BT_WAKE level carries the host's byte count: it applies there in
// the stream, whether it is read before or after the bytes around it.
TEST_F(SimTest, WakeLevelsApplyAtTheirPlaceInTheByteStream) {
  Start();
  EXPECT_EQ(Cc(0xFC27, {1, 2, 2, 0, 0, 1, 1, 0, 0, 0}), Bytes{0});  // the host drives; asserted is awake
  ASSERT_TRUE(sim_->SendLine("BT_WAKE 1"));
  ASSERT_TRUE(sim_->WaitStatus("wake", "1"));
  const uint64_t pos = std::stoull(Stat("wake_pos"));
  const int violations = std::stoi(Stat("wake_violations"));
  // The host sent a command, then let the line go: the controller sees the
  // level first, and the command still counts as sent awake.
  ASSERT_TRUE(sim_->SendLine("BT_WAKE 0 " + std::to_string(pos + 4)));
  ASSERT_TRUE(sim_->WaitStatus("wake_pending", "1"));
  EXPECT_EQ(Stat("asleep"), "0");
  Bytes ev;
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  EXPECT_EQ(Stat("asleep"), "1");
  EXPECT_EQ(Stat("wake_violations"), std::to_string(violations));
  // The host woke the line and wrote, but the controller read the bytes
  // before the level: once it comes they are not faults after all.
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("wake_violations", std::to_string(violations + 4)));
  ASSERT_TRUE(sim_->SendLine("BT_WAKE 1 " + std::to_string(pos + 4)));
  ASSERT_TRUE(sim_->WaitStatus("wake_violations", std::to_string(violations)));
  EXPECT_EQ(Stat("asleep"), "0");
  // Bytes really written asleep are counted whatever the order.
  ASSERT_TRUE(sim_->SendLine("BT_WAKE 0 " + std::to_string(pos + 8)));
  ASSERT_TRUE(sim_->WaitStatus("asleep", "1"));
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("wake_violations", std::to_string(violations + 4)));
  ASSERT_TRUE(sim_->SendLine("BT_WAKE 1 " + std::to_string(pos + 12)));
  ASSERT_TRUE(sim_->WaitStatus("asleep", "0"));
  EXPECT_EQ(Stat("wake_violations"), std::to_string(violations + 4));
  ASSERT_TRUE(sim_->ClearViolations());
  while (port_.ReadPacket(&ev, 200)) {
  }
}

TEST_F(SimTest, FaultInjection) {
  Start();
  Bytes ev;
  auto next = [&]() {
    Bytes p;
    EXPECT_TRUE(port_.ReadPacket(&p));
    return p;
  };
  const Bytes bdaddr_cc = {0x04, 0x0E, 10, 1, 0x09, 0x10, 0, 0x01, 0x00, 0x00, 0x56, 0x4B, 0x02};
  const Bytes version_cc_head = {0x04, 0x0E, 12, 1, 0x01, 0x10};
  auto head = [](const Bytes& p, size_t n) { return Bytes(p.begin(), p.begin() + long(n)); };

  // Dropped: the next packet is the answer to the following command. Both
  // go in one write, so the host sends the second without having read an
  // answer to the first, whichever way the controller's reads fall.
  ASSERT_TRUE(sim_->Ok("fault drop 1009"));
  ASSERT_TRUE(port_.Write(Bytes{0x01, 0x09, 0x10, 0x00, 0x01, 0x01, 0x10, 0x00}));
  EXPECT_EQ(head(next(), 6), version_cc_head);

  struct Row {
    std::string fault;
    Bytes expect;
  };
  const Row rows[] = {
      {"fault mismatch 1009 1001", {0x04, 0x0E, 10, 1, 0x01, 0x10, 0, 0x01, 0, 0, 0x56, 0x4B, 0x02}},
      {"fault credits any 0", {0x04, 0x0E, 10, 0, 0x09, 0x10, 0, 0x01, 0, 0, 0x56, 0x4B, 0x02}},
      {"fault credits 1009 5", {0x04, 0x0E, 10, 5, 0x09, 0x10, 0, 0x01, 0, 0, 0x56, 0x4B, 0x02}},
      {"fault truncate 1009 2", {0x04, 0x0E, 5, 1, 0x09, 0x10, 0, 0x01}},
      {"fault overlong 1009 3", {0x04, 0x0E, 13, 1, 0x09, 0x10, 0, 0x01, 0, 0, 0x56, 0x4B, 0x02,
                                 0xEE, 0xEE, 0xEE}},
      {"fault status any 0x1f", {0x04, 0x0E, 10, 1, 0x09, 0x10, 0x1F, 0x01, 0, 0, 0x56, 0x4B, 0x02}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.fault);
    ASSERT_TRUE(sim_->Ok(r.fault));
    ASSERT_TRUE(port_.Command(0x1009));
    EXPECT_EQ(next(), r.expect);
    ASSERT_TRUE(port_.Command(0x1009));  // one answer only
    EXPECT_EQ(next(), bdaddr_cc);
  }
  // A credit-only answer announces more credits.
  ASSERT_TRUE(sim_->Ok("credits 3"));
  EXPECT_EQ(next(), (Bytes{0x04, 0x0E, 3, 3, 0, 0}));

  // Duplicated, twice.
  ASSERT_TRUE(sim_->Ok("fault dup 1009 times=2"));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(port_.Command(0x1009));
    EXPECT_EQ(next(), bdaddr_cc);
    EXPECT_EQ(next(), bdaddr_cc);
  }
  // Held until released; delayed answers come later on their own.
  ASSERT_TRUE(sim_->Ok("fault hold 1009"));
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("held", "1"));
  EXPECT_EQ(sim_->Command("release"), "ok 1");
  EXPECT_EQ(next(), bdaddr_cc);
  // Stalled: what the controller sends after the answer waits behind it.
  ASSERT_TRUE(sim_->Ok("fault stall 1009"));
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("held", "1"));
  ASSERT_TRUE(sim_->Ok("hwerror 7"));
  ASSERT_TRUE(sim_->WaitStatus("held", "2"));
  EXPECT_EQ(sim_->Command("held"), "ok 2 040e 0410");  // the answer, then the Hardware Error
  EXPECT_EQ(sim_->Command("release"), "ok 2");
  EXPECT_EQ(next(), bdaddr_cc);
  EXPECT_EQ(next(), (Bytes{0x04, 0x10, 1, 7}));
  ASSERT_TRUE(sim_->Ok("fault delay 1009 30"));
  ASSERT_TRUE(port_.Command(0x1009));
  EXPECT_EQ(next(), bdaddr_cc);

  // Command Status faults.
  ASSERT_TRUE(sim_->Ok("fault mismatch 0401 0405"));
  ASSERT_TRUE(port_.Command(0x0401, Bytes{0x33, 0x8B, 0x9E, 4, 0}));
  EXPECT_EQ(next(), (Bytes{0x04, 0x0F, 4, 0, 1, 0x05, 0x04}));
  EXPECT_EQ(next(), (Bytes{0x04, 0x01, 1, 0}));

  // Unsolicited events and raw bytes.
  ASSERT_TRUE(sim_->Ok("hwerror 5"));
  EXPECT_EQ(next(), (Bytes{0x04, 0x10, 1, 5}));
  ASSERT_TRUE(sim_->Ok("event 3d 0102030405060708090a0b0c0d0e"));
  EXPECT_EQ(head(next(), 4), (Bytes{0x04, 0x3D, 14, 1}));
  ASSERT_TRUE(sim_->Ok("raw 04 0e 04 01 03 0c 00"));
  EXPECT_EQ(next(), (Bytes{0x04, 0x0E, 4, 1, 3, 0x0C, 0}));

  // Silence: commands are taken and recorded, but nothing comes back.
  ASSERT_TRUE(sim_->Ok("silence on"));
  int taken = std::stoi(Stat("commands"));
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("commands", std::to_string(taken + 1)));
  ASSERT_TRUE(sim_->Ok("silence off"));
  ASSERT_TRUE(port_.Command(0x1001));
  EXPECT_EQ(head(next(), 6), version_cc_head);
  EXPECT_EQ(sim_->Command("fault bogus any"), "err unknown fault 'bogus'");
  // This host sent on after the dropped answer, the answer of no credits
  // and the silence, as a host must not.
  EXPECT_EQ(Stat("credit_violations"), "3");
  ASSERT_TRUE(sim_->ClearViolations());
}

// The credits of an answer count once the host has read it; a command
// without one is a host fault, however quickly the controller answered the
// one before.
TEST_F(SimTest, CommandCreditsAreKeptAcrossReads) {
  Start();
  Bytes two_reads = Cat({0x01, 0x09, 0x10, 0}, {0x01, 0x01, 0x10, 0});
  ASSERT_TRUE(port_.Write(two_reads));  // two commands on one credit
  Bytes ev;
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  EXPECT_EQ(Stat("credit_violations"), "1");
  ASSERT_TRUE(sim_->ClearViolations());
  // Three credits announced: three commands at once are fine, a fourth is not.
  ASSERT_TRUE(sim_->Ok("credits 3"));
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  Bytes burst;
  for (int i = 0; i < 3; ++i) burst = Cat(burst, {0x01, 0x09, 0x10, 0});
  ASSERT_TRUE(port_.Write(burst));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  EXPECT_EQ(Stat("credit_violations"), "0");
  ASSERT_TRUE(port_.Write(Cat(burst, {0x01, 0x09, 0x10, 0})));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  EXPECT_EQ(Stat("credit_violations"), "3");  // the answers before gave one credit
  // A held answer keeps its credit: the host must wait for it.
  ASSERT_TRUE(sim_->ClearViolations());
  ASSERT_TRUE(sim_->Ok("fault hold 1009"));
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("held", "1"));
  ASSERT_TRUE(port_.Command(0x1001));
  ASSERT_TRUE(sim_->WaitStatus("credit_violations", "1"));
  ASSERT_TRUE(sim_->Ok("release"));
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  ASSERT_TRUE(sim_->ClearViolations());
  // Two commands in two writes, the second sent while the answer to the
  // first waits unread: the credit of that answer is not the host's yet,
  // however soon the controller gave it. (The host reads only once the
  // controller has taken the second: the controller looks at what the
  // host has read when the command arrives.)
  const int taken = std::stoi(Stat("commands"));
  ASSERT_TRUE(port_.Command(0x1009));
  const int answer = 13;  // Command Complete of Read BD_ADDR
  for (int unread = 0; unread < answer;) {
    ASSERT_EQ(0, ioctl(port_.fd(), FIONREAD, &unread));
    if (unread < answer) {
      pollfd p{port_.fd(), POLLIN, 0};
      poll(&p, 1, 10);
    }
  }
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("commands", std::to_string(taken + 2)));
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  ASSERT_TRUE(port_.ReadEvent(0x0E, &ev));
  EXPECT_EQ(Stat("credit_violations"), "1");
  // Read first, then sent: in order.
  ASSERT_TRUE(sim_->ClearViolations());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Cc(0x1009).size(), 7u);
  EXPECT_EQ(Stat("credit_violations"), "0");
}

// After the minidriver command and after Launch RAM the controller hears
// nothing for 50 and 250 ms: what a host sends then is lost and counted.
TEST_F(SimTest, PatchDownloadDeadTimes) {
  Start();
  EXPECT_EQ(Cc(0xFC2E), Bytes{0});
  ASSERT_TRUE(port_.Command(0x1001));
  ASSERT_TRUE(sim_->WaitStatus("dead_time_bytes", "4"));
  usleep(kMinidriverWaitUs);
  EXPECT_EQ(Cc(0x1001)[0], 0);
  EXPECT_EQ(Cc(0xFC4E, Le32(0xFFFFFFFF)), Bytes{0});
  usleep(100000);
  ASSERT_TRUE(port_.Command(0x1001));
  ASSERT_TRUE(sim_->WaitStatus("dead_time_bytes", "8"));
  usleep(kLaunchWaitUs - 100000);
  EXPECT_EQ(Cc(0x1001)[0], 0);
  EXPECT_EQ(sim_->Violations(), "controller 0: dead_time_bytes=8\n");
  ASSERT_TRUE(sim_->ClearViolations());
}

// With the Core's default event mask the events from 0x2E on are masked
// until the host sets a mask; HCI Reset brings the default back.
TEST_F(SimTest, EventMaskFromTheCoreDefault) {
  StartWith({"core_event_mask=1"});
  Bytes p;
  ASSERT_TRUE(sim_->Ok("event 3d 0102030405060708090a0b0c0d0e"));
  ASSERT_TRUE(sim_->Ok("hwerror 5"));
  ASSERT_TRUE(port_.ReadPacket(&p));
  EXPECT_EQ(p, (Bytes{0x04, 0x10, 1, 5}));
  EXPECT_EQ(Stat("masked_events"), "1");
  EXPECT_EQ(Cc(0x0C01, Bytes(8, 0xFF)), Bytes{0});
  ASSERT_TRUE(sim_->Ok("event 3d 0102030405060708090a0b0c0d0e"));
  ASSERT_TRUE(port_.ReadPacket(&p));
  EXPECT_EQ(p[1], 0x3D);
  EXPECT_EQ(Cc(0x0C01, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), Bytes{0});
  ASSERT_TRUE(sim_->Ok("event 3d 0102030405060708090a0b0c0d0e"));  // bit 60 clear
  EXPECT_EQ(Cc(0x0C03), Bytes{0});
  ASSERT_TRUE(sim_->Ok("event 2e 00010002000300040005"));  // the default again
  EXPECT_EQ(Cc(0x1001)[0], 0);  // nothing came between
  EXPECT_EQ(Stat("masked_events"), "3");
}

TEST_F(SimTest, CommandsReadBackInOrder) {
  Start();
  Cc(0x0C03);
  Cc(0x0C1A, {3});
  Cc(0xFC27, {1, 2, 2, 0, 0, 1, 1, 0, 0, 0});
  EXPECT_EQ(sim_->Command("commands"), "ok 030c00 1a0c0103 27fc0a01020200000101000000");
  EXPECT_EQ(sim_->Command("commands clear"), "ok");
  EXPECT_EQ(sim_->Command("commands"), "ok");
}

TEST_F(SimTest, RfkillPowersTheController) {
  Start({}, false);
  EXPECT_EQ(Stat("power"), "0");
  std::ifstream type(sim_->root() + "/sys/class/rfkill/rfkill0/type");
  std::string t;
  type >> t;
  EXPECT_EQ(t, "bluetooth");
  // Powered off: nothing is answered.
  ASSERT_TRUE(port_.Command(0x0C03));
  ASSERT_TRUE(sim_->WaitStatus("host_bytes", "4"));
  ASSERT_TRUE(sim_->SetPower(true));
  EXPECT_EQ(Cc(0xFC01, {1, 2, 3, 4, 5, 6}), Bytes{0});
  EXPECT_EQ(Cc(0xFC2E), Bytes{0});
  // Power cycling drops everything: the configured address comes back.
  ASSERT_TRUE(sim_->SetPower(false));
  int before = std::stoi(Stat("host_bytes"));
  ASSERT_TRUE(port_.Command(0x1009));
  ASSERT_TRUE(sim_->WaitStatus("host_bytes", std::to_string(before + 4)));
  ASSERT_TRUE(sim_->SetPower(true));
  EXPECT_EQ(Stat("download"), "0");
  EXPECT_EQ(Cc(0x1009), (Bytes{0, 0x01, 0x00, 0x00, 0x56, 0x4B, 0x02}));
}

TEST_F(SimTest, GpsCommandsWholeAndEchoed) {
  Start();
  Bytes cmd8 = {0xFF, 1, 2, 3, 4, 5, 6, 0xFC};
  Bytes cmd12 = {0xFE, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFC};
  Bytes stream = Cat(cmd8, cmd12);
  EXPECT_EQ(Cc(0xFC89, Cat({uint8_t(stream.size())}, stream)), Bytes{0});
  Bytes ev;
  ASSERT_TRUE(port_.ReadEvent(0xFF, &ev));
  EXPECT_EQ(ev, Cat({0x10}, stream));
  // Refused: cut commands, a wrong end byte, more than 199 bytes, a length
  // byte that does not match.
  Bytes big;
  for (int i = 0; i < 25; ++i) big = Cat(big, cmd8);  // 200 bytes
  Bytes bad_end = cmd8;
  bad_end.back() = 0;
  const Bytes refused[] = {
      Cat({5}, Bytes(cmd8.begin(), cmd8.begin() + 5)),
      Cat({8}, bad_end),
      Cat({200}, big),
      Cat({9}, cmd8),
      Cat({8}, Bytes{0x12, 1, 2, 3, 4, 5, 6, 0xFC}),
      Cat({1}, Bytes{0xFE}),
  };
  for (const Bytes& p : refused) EXPECT_EQ(Cc(0xFC89, p), Bytes{0x12}) << ToHex(p);
  EXPECT_EQ(Stat("gps_errors"), "6");
  // GPS data the receiver sends on its own.
  ASSERT_TRUE(sim_->Ok("gps 0102"));
  ASSERT_TRUE(port_.ReadEvent(0xFF, &ev));
  EXPECT_EQ(ev, (Bytes{0x10, 1, 2}));
  EXPECT_EQ(sim_->Command("gps-received"), "ok " + ToHex(stream));
}

TEST_F(SimTest, HciTunnelWithSpeedPreamble) {
  // A free loopback port for the tunnel.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  socklen_t len = sizeof in;
  getsockname(s, reinterpret_cast<sockaddr*>(&in), &len);
  int port = ntohs(in.sin_port);
  close(s);

  SimOptions o;
  o.controllers[0].tunnel_port = port;
  Start(o);
  port_ = HostPort();
  ASSERT_TRUE(port_.OpenTunnel(port, 115200));
  EXPECT_EQ(Cc(0x0C03), Bytes{0});
  EXPECT_EQ(Stat("tunnel"), "1");
  EXPECT_EQ(Stat("tunnel_speed"), "115200");
  EXPECT_EQ(Cc(0x1009).size(), 7u);
}

}  // namespace
}  // namespace kvlsim

// The patch-RAM module in the stand-in stack task, reading real files of a
// temporary device root through the file-system call-outs and driving the
// real loader, whose vendor commands are answered here: the chunks each
// format is cut into, the built-in patch, and every failure ending with
// callback 1 (with nothing written when the file is refused).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bta/prm/bta_prm_api.h"
#include "bta/sys/bta_sys.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/hci/ztv7310_prm.h"

namespace {

using Bytes = std::vector<UINT8>;

std::vector<int> g_results;
void prm_cback(UINT8 status) { g_results.push_back(status); }

Bytes pattern(size_t n, UINT8 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = UINT8(seed + i * 7);
  return b;
}
void put_record(Bytes& f, UINT16 op, const Bytes& params) {
  f.push_back(UINT8(op));
  f.push_back(UINT8(op >> 8));
  f.push_back(UINT8(params.size()));
  f.insert(f.end(), params.begin(), params.end());
}
Bytes write_ram(UINT32 addr, const Bytes& data) {
  Bytes p = {UINT8(addr), UINT8(addr >> 8), UINT8(addr >> 16), UINT8(addr >> 24)};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}
const Bytes kLaunch = {0xFF, 0xFF, 0xFF, 0xFF};

class BtaPrm : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    g_results.clear();
    in_stack_task([] { bta_sys_init(); });
    take_sent();
  }
  // Runs fn in the stack task, then every message it led to.
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
  // "opcode params" of each command the loader sent, answering each with
  // status (the one at index fail_at with 0x0C); between_first is run
  // once the first command is out.
  std::vector<std::string> download(const char* name, int fail_at = -1,
                                    const std::function<void()>& between_first = nullptr) {
    std::vector<std::string> cmds;
    run([&] { BTA_PatchRam(prm_cback, name, 20, 0); });
    while (g_results.empty()) {
      if (!wait_sent(1)) break;
      auto sent = take_sent();
      EXPECT_EQ(1u, sent.size()) << "one command at a time";
      const Bytes& b = sent.back().bytes;
      UINT16 op = UINT16(b[0] | (b[1] << 8));
      char opname[8];
      snprintf(opname, sizeof(opname), "%04x ", op);
      cmds.push_back(opname + hci_test::to_hex({b.begin() + 3, b.end()}));
      if (cmds.size() == 1 && between_first) between_first();
      UINT8 status = int(cmds.size()) - 1 == fail_at ? 0x0C : 0x00;
      run([&] { feed_event(0, cmd_complete(1, op, {status})); });
    }
    EXPECT_EQ(1u, g_results.size()) << "called back once";
    return cmds;
  }
  std::string file(const std::string& rel, const Bytes& content) {
    root_.write(rel, std::string(content.begin(), content.end()));
    return "/" + rel;
  }
  static std::string h(const Bytes& b) { return hci_test::to_hex(b); }
  kvl_test::TempDeviceRoot root_;
};

TEST_F(BtaPrm, RawFileGoesOutIn250BytePiecesThenLaunches) {
  // The upper-case extension is no HCD file.
  for (const char* rel : {"system/bin/image.bin", "system/bin/IMAGE.HCD"}) {
    SCOPED_TRACE(rel);
    g_results.clear();
    Bytes img = pattern(600, 1);
    std::string name = file(rel, img);
    auto cmds = download(name.c_str());
    const UINT32 base = ZTV7310_PRM_DEF_ADDR;
    std::vector<std::string> want = {
        "fc2e ",
        "fc4c " + h(write_ram(base, {img.begin(), img.begin() + 250})),
        "fc4c " + h(write_ram(base + 250, {img.begin() + 250, img.begin() + 500})),
        "fc4c " + h(write_ram(base + 500, {img.begin() + 500, img.end()})),
        "fc4e " + h(kLaunch),
    };
    EXPECT_EQ(want, cmds);
    EXPECT_EQ(std::vector<int>{0}, g_results);
  }
}

TEST_F(BtaPrm, HcdFileGoesOutOneRecordACommand) {
  const Bytes r1 = write_ram(0x85D00, pattern(200, 3)), r2 = write_ram(0x85DC8, pattern(17, 9));
  Bytes with_launch, without;
  put_record(without, 0xFC4C, r1);
  put_record(without, 0xFC4C, r2);
  with_launch = without;
  put_record(with_launch, 0xFC4E, kLaunch);
  // The file's own Launch RAM, or the module's after the last record.
  for (const Bytes& f : {with_launch, without}) {
    g_results.clear();
    std::string name = file("system/bin/ZTV7310.hcd", f);
    auto cmds = download(name.c_str());
    EXPECT_EQ((std::vector<std::string>{"fc2e ", "fc4c " + h(r1), "fc4c " + h(r2), "fc4e " + h(kLaunch)}), cmds);
    EXPECT_EQ(std::vector<int>{0}, g_results);
  }
}

TEST_F(BtaPrm, WithoutANameTheBuiltInPatchIsLoaded) {
  auto cmds = download(nullptr);
  ASSERT_EQ(4u, cmds.size());
  EXPECT_EQ("fc2e ", cmds[0]);
  EXPECT_EQ("fc4c", cmds[1].substr(0, 4));
  EXPECT_EQ("fc4c", cmds[2].substr(0, 4));
  EXPECT_EQ("fc4e " + h(kLaunch), cmds[3]);
  EXPECT_EQ(std::vector<int>{0}, g_results);
}

// Each refused file fails before anything is sent: not even the loader's
// first command goes out.
TEST_F(BtaPrm, ARefusedFileFailsWithNothingSent) {
  const Bytes good = write_ram(0x85D00, pattern(40, 5));
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  Bytes f;
  put_record(f, 0xFC4C, good);
  put_record(f, 0x0C03, {});  // a foreign command after a good record
  cases.push_back({"foreign_opcode", f});
  f.clear();
  put_record(f, 0xFC4C, good);
  put_record(f, 0xFC4C, {});  // zero-length parameters: a Write RAM without its address
  cases.push_back({"zero_length_record", f});
  f.clear();
  put_record(f, 0xFC4E, {});
  cases.push_back({"zero_length_launch", f});
  f.clear();
  put_record(f, 0xFC4C, good);
  put_record(f, 0xFC4C, good);
  f.resize(f.size() - 1);  // the last record cut
  cases.push_back({"truncated_final_record", f});
  f.clear();
  put_record(f, 0xFC4C, good);
  f.push_back(0x4C);  // a cut header
  cases.push_back({"cut_header", f});
  f.clear();
  put_record(f, 0xFC4E, kLaunch);
  put_record(f, 0xFC4C, good);
  cases.push_back({"after_launch", f});
  cases.push_back({"empty", {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_results.clear();
    std::string name = file(std::string("system/bin/") + c.name + ".hcd", c.file);
    EXPECT_TRUE(download(name.c_str()).empty());
    EXPECT_EQ(std::vector<int>{1}, g_results);
    drain_tasks();  // whatever the failure still sent has reached the controller's side
    EXPECT_TRUE(take_sent().empty()) << "sent after the failure";
  }
  g_results.clear();
  EXPECT_TRUE(download("/system/bin/missing.hcd").empty());
  EXPECT_EQ(std::vector<int>{1}, g_results);
  // A folder opens but cannot be read.
  std::filesystem::create_directories(root_.path() + "/system/bin/folder.hcd");
  g_results.clear();
  EXPECT_TRUE(download("/system/bin/folder.hcd").empty());
  EXPECT_EQ(std::vector<int>{1}, g_results);
}

TEST_F(BtaPrm, ReadErrorsLoaderFailuresAndAFileCutDuringTheDownloadFail) {
  // A raw "file" that cannot be read: the loader is started, the first
  // read fails.
  root_.write("system/bin/folder.bin/inside", "x");
  auto cmds = download("/system/bin/folder.bin");
  EXPECT_EQ(std::vector<std::string>{"fc2e "}, cmds);
  EXPECT_EQ(std::vector<int>{1}, g_results);

  // The controller refuses the second Write RAM.
  g_results.clear();
  std::string raw = file("system/bin/image.bin", pattern(600, 2));
  cmds = download(raw.c_str(), 2);
  EXPECT_EQ(3u, cmds.size());
  EXPECT_EQ(std::vector<int>{1}, g_results);

  // Checked whole, then cut while the loader starts: the cut record is
  // never sent, zero-padded or not, and the download fails.
  g_results.clear();
  const Bytes r1 = write_ram(0x85D00, pattern(100, 4)), r2 = write_ram(0x85D64, pattern(100, 6));
  Bytes f;
  put_record(f, 0xFC4C, r1);
  put_record(f, 0xFC4C, r2);
  std::string hcd = file("system/bin/cut.hcd", f);
  const std::string real = root_.path() + hcd;
  cmds = download(hcd.c_str(), -1, [&] { ASSERT_EQ(0, truncate(real.c_str(), off_t(f.size() - 10))); });
  EXPECT_EQ((std::vector<std::string>{"fc2e ", "fc4c " + h(r1)}), cmds);
  EXPECT_EQ(std::vector<int>{1}, g_results);
}

}  // namespace

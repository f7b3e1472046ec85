// The builders' bytes decode in an independent decoder (tshark) without
// malformed packets or decoding errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcicmds_table.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

// An empty result can mean that popen failed or that the command printed nothing, and the exit
// status is dropped, so a caller has to check the output itself.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[512];
  while (fgets(buf, sizeof(buf), f)) out += buf;
  pclose(f);
  return out;
}

// A btsnoop file (H4 datalink) of host-to-controller commands.
void write_btsnoop(const std::string& path, const std::vector<std::vector<UINT8>>& cmds) {
  // The header takes 16 bytes: the 8-byte identifier with its NUL, the version and the datalink
  // type, both big-endian.
  std::vector<UINT8> file(16);
  kvl::ByteWriter hdr(file.data(), file.size());
  hdr.bytes(reinterpret_cast<const UINT8*>("btsnoop\0"), 8).u32be(1).u32be(1002);
  uint64_t ts = 0x00E03AB44A676000ull;  // 2000-01-01 in microseconds since year 0
  for (const auto& c : cmds) {
    std::vector<UINT8> rec(24 + 1 + c.size());
    kvl::ByteWriter w(rec.data(), rec.size());
    // Both lengths count the H4 type byte, so a 3-byte command records 4. Flags 2 marks a command
    // sent by the host, and each record is 1000 microseconds after the last.
    w.u32be(UINT32(c.size() + 1)).u32be(UINT32(c.size() + 1)).u32be(2).u32be(0).u64be(ts += 1000);
    w.u8(0x01).bytes(c.data(), c.size());
    file.insert(file.end(), rec.begin(), rec.end());
  }
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // tshark opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

class HcicmdsTsharkTest : public hci_test::StackFixture {};

TEST_F(HcicmdsTsharkTest, EveryBuilderDecodesWithoutMalformedPackets) {
  std::vector<std::vector<UINT8>> cmds;
  std::vector<std::string> names;
  for (const auto& c : hcicmds_table::cases()) {
    btu_hcif_flush_cmd_queue();
    btu_cb.hci_cmd_cb[0].cmd_window = 1;
    ASSERT_TRUE(c.build()) << c.name;
    ASSERT_TRUE(wait_sent(1)) << c.name;
    auto sent = take_sent();
    ASSERT_EQ(1u, sent.size());
    // Both vectors grow together: index i in either one is frame i + 1 in the capture.
    cmds.push_back(sent[0].bytes);
    names.push_back(c.name);
  }
  char tmpl[] = "/tmp/hcicmds_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  // mkstemp needs the X's at the end of its template, so the suffix is added by renaming.
  std::string path = std::string(tmpl) + ".btsnoop";
  rename(tmpl, path.c_str());
  write_btsnoop(path, cmds);

  // One decoded opcode per frame, in order.
  std::string opcodes = run("tshark -r " + path + " -T fields -e bthci_cmd.opcode 2>/dev/null");
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < opcodes.size()) {
    size_t nl = opcodes.find('\n', pos);
    lines.push_back(opcodes.substr(pos, nl - pos));
    pos = nl == std::string::npos ? opcodes.size() : nl + 1;
  }
  // This also catches a tshark that did not run, since its output would be empty; the malformed
  // check below relies on that.
  ASSERT_EQ(cmds.size(), lines.size()) << opcodes;
  for (size_t i = 0; i < cmds.size(); ++i) {
    // The opcode is little-endian: bytes 05 04 give 0x0405. Base 0 below lets stoul accept hex or
    // decimal.
    unsigned op = cmds[i][0] | (cmds[i][1] << 8);
    EXPECT_EQ(op, std::stoul(lines[i], nullptr, 0)) << names[i];
  }

  // No frame is malformed or carries a decoding error.
  std::string bad = run("tshark -r " + path +
                        " -Y '_ws.malformed || _ws.expert.severity == error' -T fields -e frame.number 2>/dev/null");
  std::string report;
  pos = 0;
  while (pos < bad.size()) {
    size_t nl = bad.find('\n', pos);
    int frame = std::stoi(bad.substr(pos, nl - pos));
    // Frame numbers start at 1, the names at 0.
    report += names[size_t(frame - 1)] + " ";
    pos = nl == std::string::npos ? bad.size() : nl + 1;
  }
  EXPECT_TRUE(bad.empty()) << "malformed: " << report;
  unlink(path.c_str());
}

}  // namespace

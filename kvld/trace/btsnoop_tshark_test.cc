// A capture written through the btsnoop writer from a table of
// real-shaped HCI packets (a controller bring-up, an inquiry, a pairing,
// a connection with ACL and SCO data) opens in tshark with every packet
// decoded and none malformed, and tshark's opcodes, event codes,
// statuses and handles agree with the decoder's own lines packet by
// packet. Needs tshark on the host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/android/device_root.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/trace_api.h"
#include "trace/testing/trace_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using kvl::test::hex;

// One packet of the scripted exchange. The kind stands apart from the bytes, so the text starts
// right after the H4 type byte: "03 0c 00" is opcode 0x0c03, low byte first, then a parameter
// length of 0.
struct Hci {
  char kind;  // C command, E event, A ACL, S SCO
  bool received;
  std::string bytes;
};

// Writes the name as hex text and fills it with zero bytes to the 248 that the local name command
// carries, which is why its row has length f8. "kvld handset" gives 12 bytes and 236 zeros. A name
// of 248 or more characters gets no padding and is not cut.
std::string name248(const char* name) {
  std::string s;
  for (const char* p = name; *p; ++p) {
    char b[4];
    // The cast keeps a character above 0x7f from being sign-extended into eight hex digits. Two
    // digits, the space and the terminator fill b exactly.
    std::snprintf(b, sizeof b, "%02x ", UINT8(*p));
    s += b;
  }
  for (size_t i = std::strlen(name); i < 248; ++i) s += "00 ";
  return s;
}

std::string zeros(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "00 ";
  return s;
}

// The packets in the order a host and controller exchange them, with ACL handle 0x000b and SCO
// handle 0x000c. Length bytes are written by hand, so a changed payload needs a changed length:
// the PIN reply's 17 is 23 bytes, 6 of address, 1 of PIN length and 16 of PIN field.
std::vector<Hci> traffic() {
  // Least significant byte first, so this is ab-cd-ef-12-34-56. The closing space lets further hex
  // text be appended directly.
  const std::string addr = "56 34 12 ef cd ab ";
  // The test searches the capture for the first four of these bytes, so the two places must change
  // together.
  const std::string key = "a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af b0 ";
  return {
      {'C', false, "03 0c 00"},
      {'E', true, "0e 04 01 03 0c 00"},
      {'C', false, "03 10 00"},
      {'E', true, "0e 0c 01 03 10 00 ff ff 8f fe db ff 5b 87"},
      {'C', false, "01 10 00"},
      {'E', true, "0e 0c 01 01 10 00 04 00 10 04 0f 00 0d 61"},
      {'C', false, "09 10 00"},
      {'E', true, "0e 0a 01 09 10 00 " + addr},
      {'C', false, "05 10 00"},
      {'E', true, "0e 0b 01 05 10 00 fd 03 40 08 00 01 00"},
      {'C', false, "01 0c 08 ff ff fb ff 07 f8 bf 3d"},
      {'E', true, "0e 04 01 01 0c 00"},
      {'C', false, "13 0c f8 " + name248("kvld handset")},
      {'E', true, "0e 04 01 13 0c 00"},
      {'C', false, "24 0c 03 0c 02 5a"},
      {'E', true, "0e 04 01 24 0c 00"},
      {'C', false, "18 0c 02 00 20"},
      {'E', true, "0e 04 01 18 0c 00"},
      {'C', false, "56 0c 01 01"},
      {'E', true, "0e 04 01 56 0c 00"},
      {'C', false, "45 0c 01 02"},
      {'E', true, "0e 04 01 45 0c 00"},
      {'C', false, "52 0c f1 01 0d 09 6b 76 6c 64 20 68 61 6e 64 73 65 74 05 03 0b 11 0e 11 " +
                       zeros(240 - 20)},
      {'E', true, "0e 04 01 52 0c 00"},
      {'C', false, "1a 0c 01 03"},
      {'E', true, "0e 04 01 1a 0c 00"},
      {'C', false, "01 04 05 33 8b 9e 08 00"},
      {'E', true, "0f 04 00 01 01 04"},
      {'E', true, "02 0f 01 11 22 33 44 55 66 01 00 00 0c 02 5a 34 12"},
      {'E', true, "01 01 00"},
      {'E', true, "04 0a " + addr + "0c 02 5a 01"},
      {'C', false, "09 04 07 " + addr + "01"},
      {'E', true, "0f 04 00 01 09 04"},
      {'E', true, "03 0b 00 0b 00 " + addr + "01 00"},
      {'E', true, "17 06 " + addr},
      {'C', false, "0b 04 16 " + addr + key},
      {'E', true, "0e 0a 01 0b 04 00 " + addr},
      {'E', true, "16 06 " + addr},
      {'C', false, "0d 04 17 " + addr + "04 31 32 33 34 " + zeros(12)},
      {'E', true, "0e 0a 01 0d 04 00 " + addr},
      {'E', true, "18 17 " + addr + key + "00"},
      {'C', false, "13 04 03 0b 00 01"},
      {'E', true, "0f 04 00 01 13 04"},
      {'E', true, "08 04 00 0b 00 01"},
      {'C', false, "0d 08 04 0b 00 05 00"},
      {'E', true, "0e 06 01 0d 08 00 0b 00"},
      // L2CAP connection request (PSM 0x0001) and its response.
      {'A', false, "0b 20 0c 00 08 00 01 00 02 01 04 00 01 00 40 00"},
      {'A', true, "0b 20 10 00 0c 00 01 00 03 01 08 00 40 00 40 00 00 00 00 00"},
      {'E', true, "13 05 01 0b 00 01 00"},
      {'C', false, "28 04 11 0b 00 40 1f 00 00 40 1f 00 00 ff ff 60 00 02 3f 03"},
      {'E', true, "0f 04 00 01 28 04"},
      {'E', true, "2c 11 00 0c 00 " + addr + "02 0c 06 3c 00 3c 00 02"},
      {'S', true, "0c 00 30 " + zeros(48)},
      {'S', false, "0c 00 30 " + zeros(48)},
      {'C', false, "03 08 0a 0b 00 20 03 20 03 04 00 01 00"},
      {'E', true, "0f 04 00 01 03 08"},
      {'E', true, "14 06 00 0b 00 02 20 03"},
      {'C', false, "06 04 03 0b 00 13"},
      {'E', true, "0f 04 00 01 06 04"},
      {'E', true, "05 04 00 0b 00 16"},
  };
}

TEST(BtSnoopTshark, CaptureDecodesCleanlyAndAgreesWithTheDecoders) {
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/kvl_tshark_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string root = tmpl;
  setenv("KVL_DEVICE_ROOT", root.c_str(), 1);
  // The reload follows setenv so that the new root is in force before the capture is opened.
  kvl_dev_root_reload();
  // mkdir creates one level at a time, so the parent comes first.
  ASSERT_EQ(mkdir((root + "/mnt").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/mnt/sdcard").c_str(), 0755), 0);

  const std::vector<Hci> packets = traffic();
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  for (const Hci& h : packets) {
    std::vector<UINT8> b = hex(h.bytes);
    kvl::test::snoop_packet(h.kind, b, h.received);
  }
  // The capture is closed before ls, the parser and tshark look at it.
  ASSERT_EQ(DispBtSnoopClose(), TRUE);
  std::string file = kvl::test::run("ls " + root + "/mnt/sdcard/*.cfa");
  while (!file.empty() && file.back() == '\n') file.pop_back();
  ASSERT_FALSE(file.empty());

  // Captures hold no usable key: the key and PIN bytes are zeros.
  auto snoop = kvl::test::parse_snoop(kvl::test::read_file(file));
  ASSERT_TRUE(snoop.well_formed);
  ASSERT_EQ(snoop.records.size(), packets.size());
  for (const auto& r : snoop.records) {
    // The start of the link key and the PIN digits "1234". A search that returns the end iterator
    // has found nothing.
    for (const std::vector<UINT8>& secret : {hex("a1 a2 a3 a4"), hex("31 32 33 34")})
      EXPECT_EQ(std::search(r.data.begin(), r.data.end(), secret.begin(), secret.end()),
                r.data.end());
  }

  std::string out;
  std::vector<kvl::test::TsharkRow> rows = kvl::test::tshark_rows(file, &out);
  // The loop below indexes rows by packet number, so a differing count must stop the test here;
  // tshark's output is shown with the failure.
  ASSERT_EQ(rows.size(), packets.size()) << out;
  for (size_t i = 0; i < packets.size(); ++i) {
    // Counted from 1, as tshark numbers its frames.
    SCOPED_TRACE("packet " + std::to_string(i + 1));
    const Hci& h = packets[i];
    // The decoder is given the table's bytes, not those read back from the file, so the two sides
    // are compared independently.
    kvl::test::Lines lines = kvl::test::decoded_lines(h.kind, hex(h.bytes), 0, h.received);
    kvl::test::expect_agrees(rows[i], h.kind, h.received, kvl::test::decoded_fields(h.kind, lines));
  }
  std::string cmd = "rm -rf '" + root + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The variable and the loaded root belong to the whole process, so both are put back for tests
  // that run later.
  unsetenv("KVL_DEVICE_ROOT");
  kvl_dev_root_reload();
}

}  // namespace

// The folder-listing object: entry lines as a table, then whole listings
// of real folders through the file-system call-outs cut into packets of a
// given body room, reassembled and checked by xmllint as a black box.
#include "bta/fs/bta_fs_fl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bta/fs/bta_fs_co.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace {

// The entry's name pointer takes a writable string, hence the copy in n. A refused line comes back
// as a marker text, so it cannot be confused with the empty string that "." and ".." give.
std::string line_of(const char* name, UINT8 mode, UINT32 size, const char* crtime) {
  std::string n = name;
  tBTA_FS_DIRENTRY e{};
  e.p_name = n.data();
  e.mode = mode;
  e.filesize = size;
  snprintf(e.crtime, sizeof(e.crtime), "%s", crtime);
  char out[BTA_FS_FL_LINE_BUF_LEN];
  int len = bta_fs_fl_entry_line(&e, out, sizeof(out));
  return len < 0 ? "<too long>" : std::string(out, size_t(len));
}

TEST(BtaFsFl, EntryLinesByKindWithEscapedNames) {
  // A folder's size and time leave no trace in its line, as the second row shows. 4294967295
  // checks that the size prints unsigned, and "..." that only the exact names "." and ".." are
  // dropped.
  const struct {
    const char* name;
    UINT8 mode;
    UINT32 size;
    const char* crtime;
    const char* line;
  } cases[] = {
      {"photos", BTA_FS_ATTR_DIR, 0, "", " <folder name=\"photos\"/>\n"},
      {"photos", BTA_FS_ATTR_DIR, 99, "20260101T010203Z", " <folder name=\"photos\"/>\n"},
      {"a.txt", BTA_FS_ATTR_RDONLY, 40, "20260101T010203Z",
       " <file name=\"a.txt\" size=\"40\" user-perm=\"R\" created=\"20260101T010203Z\"/>\n"},
      {"b.txt", 0, 4294967295u, "", " <file name=\"b.txt\" size=\"4294967295\" user-perm=\"RWD\"/>\n"},
      {"a&b.txt", BTA_FS_ATTR_RDONLY, 1, "", " <file name=\"a&amp;b.txt\" size=\"1\" user-perm=\"R\"/>\n"},
      {"<\"'>", BTA_FS_ATTR_DIR, 0, "", " <folder name=\"&lt;&quot;&#039;&gt;\"/>\n"},
      {".", BTA_FS_ATTR_DIR, 0, "", ""},
      {"..", BTA_FS_ATTR_DIR, 0, "", ""},
      {"...", BTA_FS_ATTR_DIR, 0, "", " <folder name=\"...\"/>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, line_of(c.name, c.mode, c.size, c.crtime)) << c.name;
  // The longest name, every character escaped, fits the work buffer; a
  // small buffer is refused, never cut.
  EXPECT_NE("<too long>", line_of(std::string(256, '\'').c_str(), 0, 1, "20260101T010203Z"));
  std::string n = "abc";
  tBTA_FS_DIRENTRY e{};
  e.p_name = n.data();
  e.mode = BTA_FS_ATTR_DIR;
  // The line for abc takes 22 bytes, two more than this buffer has.
  char small[20];
  EXPECT_EQ(-1, bta_fs_fl_entry_line(&e, small, sizeof(small)));
}

// Only well-formedness is checked: without a validation option xmllint does not hold the document
// against its DTD. A temporary file that cannot be created also counts as a failed check.
bool xmllint_ok(const std::string& doc) {
  char tmpl[] = "/tmp/kvl_fl_XXXXXX";
  // mkstemp replaces the Xs in place, so tmpl then holds the real path for the command and the
  // unlink.
  int fd = mkstemp(tmpl);
  if (fd < 0) return false;
  ::write(fd, doc.data(), doc.size());
  close(fd);
  int rc = std::system(("xmllint --noout '" + std::string(tmpl) + "' 2>/dev/null").c_str());
  unlink(tmpl);
  return rc == 0;
}

// A listing as the file transfer server serves it: the call-outs deliver
// the entries, each packet of room bytes is sent when the next line does
// not fit (a Continue), the last closes the document (OK).
class BtaFsFlListing : public hci_test::StackFixture {
 protected:
  // Plays the server's part inside one stack-task call: it asks for an entry, takes a status from
  // the mailbox, formats the entry and adds its line. A packet that fills up is copied out without
  // a closing tag, and the end of the folder closes the last one.
  std::vector<std::string> serve(const std::string& folder, bool below_root, UINT16 room) {
    std::vector<std::string> packets;
    // The entry holds only a pointer, so this buffer has to outlive the loop; the extra byte is
    // for the terminator.
    std::vector<char> name(p_bta_fs_cfg->max_file_len + 1);
    tBTA_FS_DIRENTRY e{};
    e.p_name = name.data();
    std::vector<UINT8> body(room);
    tBTA_FS_FL_BODY b;
    in_stack_task([&] {
      bta_fs_co_getdirentry(folder.c_str(), TRUE, &e, 0x0807, 4);
      EXPECT_TRUE(bta_fs_fl_body_start(&b, body.data(), room, TRUE, below_root));
      // The bound turns a folder that never ends into a failure instead of a hang.
      for (int guard = 0; guard < 200; ++guard) {
        bta_fs_co_getdirentry(folder.c_str(), FALSE, &e, 0x0807, 4);
        auto* m = static_cast<tBTA_FS_CI_GETDIR_EVT*>(GKI_read_mbox(BTU_BTA_MBOX));
        ASSERT_NE(nullptr, m);
        UINT16 status = m->status;
        GKI_freebuf(m);
        if (status == BTA_FS_ST_END_OF_DIR) {
          bta_fs_fl_body_finish(&b);
          packets.emplace_back(body.begin(), body.begin() + b.written);
          return;
        }
        ASSERT_EQ(BTA_FS_ST_OK, status);
        char line[BTA_FS_FL_LINE_BUF_LEN];
        // For "." and ".." the length is 0, and adding 0 bytes succeeds without changing the body.
        int len = bta_fs_fl_entry_line(&e, line, sizeof(line));
        ASSERT_GE(len, 0);
        UINT8 r = bta_fs_fl_body_add(&b, line, UINT16(len), room);
        // Copy first, then restart, because the new body reuses the same bytes. The line that did
        // not fit is added again, otherwise its entry would be missing from the listing.
        // BTA_FS_FL_TOO_BIG skips this branch and fails at the check below.
        if (r == BTA_FS_FL_FULL) {
          packets.emplace_back(body.begin(), body.begin() + b.written);
          ASSERT_TRUE(bta_fs_fl_body_start(&b, body.data(), room, FALSE, below_root));
          r = bta_fs_fl_body_add(&b, line, UINT16(len), room);
        }
        ASSERT_EQ(BTA_FS_FL_ADDED, r);
      }
      ADD_FAILURE() << "no end of folder";
    });
    for (const auto& p : packets) EXPECT_LE(p.size(), room);
    return packets;
  }
  static std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& p : v) s += p;
    return s;
  }
  // Device paths such as /sdcard lie beneath this temporary folder, where the tests create their
  // files.
  kvl_test::TempDeviceRoot root_;
};

TEST_F(BtaFsFlListing, EmptyFoldersAreOnePacketWithTheParentLineOnlyBelowTheRoot) {
  if (!kvl::test::have_tool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::filesystem::create_directories(root_.path() + "/sdcard/empty");
  auto root = serve("/sdcard", false, 400);
  ASSERT_EQ(1u, root.size());
  EXPECT_EQ(std::string(BTA_FS_FL_HEADER) + " <folder name=\"empty\"/>\n" + BTA_FS_FL_END, root[0]);
  auto below = serve("/sdcard/empty", true, 400);
  ASSERT_EQ(1u, below.size());
  EXPECT_EQ(std::string(BTA_FS_FL_HEADER) + BTA_FS_FL_PARENT + BTA_FS_FL_END, below[0]);
  EXPECT_TRUE(xmllint_ok(root[0]));
  EXPECT_TRUE(xmllint_ok(below[0]));
  // Only the final '>' is missing here, so a checker that accepts everything would be noticed.
  EXPECT_FALSE(xmllint_ok(below[0].substr(0, below[0].size() - 1))) << "the check can fail";
}

TEST_F(BtaFsFlListing, AFolderOverThreePacketsReassemblesWellFormed) {
  if (!kvl::test::have_tool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::string list;
  // The '&' and the '<' would break the document if they went in unescaped.
  for (const char* n : {"a&b.txt", "it's.txt", "x<y>.txt", "plain.txt"}) {
    root_.write(std::string("sdcard/music/") + n, "data");
    list += std::string(n) + "\n";
  }
  for (const char* d : {"one", "two", "three"}) std::filesystem::create_directories(root_.path() + "/sdcard/music/" + d);
  root_.write("data/misc/bluetoothd/browselist.txt", list);
  // Of 260 bytes, 17 are reserved. The header and parent line take 130 more from the first packet,
  // which leaves 113 there for entries and 243 in a later one.
  auto packets = serve("/sdcard/music", true, 260);
  ASSERT_EQ(3u, packets.size()) << joined(packets);
  const std::string doc = joined(packets);
  EXPECT_TRUE(xmllint_ok(doc)) << doc;
  EXPECT_EQ(0u, doc.find(std::string(BTA_FS_FL_HEADER) + BTA_FS_FL_PARENT));
  // The creation time depends on when the test runs, so only its first digit is compared.
  EXPECT_NE(std::string::npos, doc.find(" <file name=\"a&amp;b.txt\" size=\"4\" user-perm=\"R\" created=\"2"));
  EXPECT_NE(std::string::npos, doc.find("name=\"it&#039;s.txt\""));
  EXPECT_NE(std::string::npos, doc.find("name=\"x&lt;y&gt;.txt\""));
  EXPECT_NE(std::string::npos, doc.find(" <folder name=\"three\"/>\n"));
  EXPECT_EQ(std::string::npos, doc.find("name=\".\"")) << "no line for . and ..";
  // find returns the first match, so a match at the very end also means that the tag occurs once.
  EXPECT_EQ(doc.size() - BTA_FS_FL_END_LEN, doc.find(BTA_FS_FL_END));
  // Only the last packet closes the document.
  EXPECT_EQ(std::string::npos, packets[0].find(BTA_FS_FL_END));
  EXPECT_EQ(std::string::npos, packets[1].find(BTA_FS_FL_END));
}

TEST(BtaFsFl, ALastPacketFilledUpToItsReserveStillTakesTheClosingTag) {
  const std::string line = " <folder name=\"ab\"/>\n";  // 21 bytes
  // Header and two lines leave exactly the closing tag's room.
  const UINT16 room = UINT16(BTA_FS_FL_HEADER_LEN + 2 * line.size() + BTA_FS_FL_END_LEN);
  std::vector<UINT8> body(room);
  tBTA_FS_FL_BODY b;
  ASSERT_TRUE(bta_fs_fl_body_start(&b, body.data(), room, TRUE, FALSE));
  EXPECT_EQ(BTA_FS_FL_ADDED, bta_fs_fl_body_add(&b, line.c_str(), UINT16(line.size()), room));
  EXPECT_EQ(BTA_FS_FL_ADDED, bta_fs_fl_body_add(&b, line.c_str(), UINT16(line.size()), room));
  EXPECT_EQ(0, b.free);
  // FULL and not TOO_BIG, because 1 + 17 bytes would fit an empty packet of this size.
  EXPECT_EQ(BTA_FS_FL_FULL, bta_fs_fl_body_add(&b, "x", 1, room));
  bta_fs_fl_body_finish(&b);
  EXPECT_EQ(room, b.written);
  std::string doc(body.begin(), body.end());
  EXPECT_EQ(std::string(BTA_FS_FL_HEADER) + line + line + BTA_FS_FL_END, doc);
  // A line no empty packet can hold, and rooms too small for the fixed parts.
  ASSERT_TRUE(bta_fs_fl_body_start(&b, body.data(), 40, FALSE, TRUE));
  EXPECT_EQ(23, b.free) << "no header, no parent line after the first packet";
  EXPECT_EQ(BTA_FS_FL_TOO_BIG, bta_fs_fl_body_add(&b, std::string(24, 'x').c_str(), 24, 40));
  EXPECT_FALSE(bta_fs_fl_body_start(&b, body.data(), 16, FALSE, FALSE));
  // Header, parent line and closing tag need 112 + 18 + 17 = 147 bytes: 146 is refused and 147 is
  // just enough.
  EXPECT_FALSE(bta_fs_fl_body_start(&b, body.data(), BTA_FS_FL_HEADER_LEN + 17 + 17, TRUE, TRUE));
  EXPECT_TRUE(bta_fs_fl_body_start(&b, body.data(), BTA_FS_FL_HEADER_LEN + 17 + 18, TRUE, TRUE));
}

}  // namespace

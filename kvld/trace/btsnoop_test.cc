/*
 * Drives the btsnoop writer through its public calls, then reads the capture file back with
 * parse_snoop and compares headers, records and log lines. The fixture places the device root in a
 * fresh temporary directory and installs a fake clock, which makes file names and time stamps
 * predictable. The open descriptor, the clock and the environment are process-wide, so each test
 * starts from SetUp and TearDown puts them back. Packets are passed without their H4 type byte;
 * the writer adds it, so record data is one byte longer than the packet.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/android/device_root.h"
#include "trace/btsnoop_internal.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/trace_api.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::parse_snoop;
using kvl::test::read_file;
using kvl::test::SnoopFile;

// The wall clock the writer sees.
struct FakeClock {
  // Static, because the writer takes a plain function pointer, which can carry no object with it.
  static inline bool works = true;
  static inline time_t sec = 0;
  static inline suseconds_t usec = 0;
  static int read(struct timeval* tv) {
    // A failure leaves tv untouched. DispBtSnoopOpen then has no local time and falls back to the
    // fixed file name.
    if (!works) return -1;
    tv->tv_sec = sec;
    tv->tv_usec = usec;
    return 0;
  }
};

// Gives each test an empty capture directory and a known time; the tests open the capture
// themselves.
class BtSnoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array: mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/kvl_btsnoop_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Set before the reload, so that the capture directory resolves below root_.
    setenv("KVL_DEVICE_ROOT", root_.c_str(), 1);
    kvl_dev_root_reload();
    // The file name is built from local time while capture() expects UTC, hence the fixed zone;
    // tzset makes localtime_r follow it.
    setenv("TZ", "UTC", 1);
    tzset();
    // The two levels are made one after the other, because opening a capture creates the file but
    // no directories.
    ASSERT_EQ(mkdir((root_ + "/mnt").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir().c_str(), 0755), 0);
    FakeClock::works = true;
    FakeClock::sec = 1700000000;  // 2023-11-14 22:13:20 UTC
    FakeClock::usec = 250000;
    kvl::btsnoop::set_clock(&FakeClock::read);
  }
  void TearDown() override {
    // Closes the capture before its directory goes away. The result is ignored, since a test may
    // have closed it already or never opened it.
    DispBtSnoopClose();
    // With no clock function set, the writer reads gettimeofday again.
    kvl::btsnoop::set_clock(nullptr);
    unsetenv("KVL_DEVICE_ROOT");
    kvl_dev_root_reload();
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir() const { return root_ + "/mnt/sdcard"; }
  // The name follows from the clock at the moment of opening, 1700000000. Moving the fake clock
  // afterwards changes record stamps but not this name.
  std::string capture() const { return dir() + "/2023-11-14-22-13-20.cfa"; }

  std::string root_;
};

TEST_F(BtSnoop, FileNameHeaderAndRecords) {
  LogCapture log;
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  EXPECT_EQ(DispBtSnoopIsOpen(), TRUE);

  std::vector<UINT8> reset = hex("03 0c 00");
  std::vector<UINT8> evt = hex("10 00");  // parameter length 0
  // ACL with data length 1021, its header at an odd address.
  std::vector<UINT8> acl_buf(1 + 4 + 1021);
  // The first byte of the buffer is padding, so the ACL header starts at index 1. Its length field
  // is little-endian: 0xFD and 0x03 give 0x03FD, which is 1021.
  acl_buf[1] = 0x01;
  acl_buf[2] = 0x20;
  acl_buf[3] = 0xFD;
  acl_buf[4] = 0x03;
  for (size_t i = 5; i < acl_buf.size(); ++i) acl_buf[i] = UINT8(i);
  std::vector<UINT8> sco = hex("05 00 03 aa bb cc");

  DispBtSnoopCmd(reset.data(), UINT16(reset.size()));
  // Each record reads the clock anew, so from here on the stamps show which reading they were made
  // from.
  FakeClock::sec = 0;
  FakeClock::usec = 0;
  DispBtSnoopEvt(evt.data(), UINT16(evt.size()));
  FakeClock::sec = 4295;  // the low word overflows into the high word
  // Skips the padding byte: 1025 bytes are passed, exactly the 4 header bytes and 1021 data bytes.
  DispBtSnoopAclData(acl_buf.data() + 1, UINT16(acl_buf.size() - 1), TRUE);
  DispBtSnoopAclData(acl_buf.data() + 1, UINT16(acl_buf.size() - 1), FALSE);
  DispBtSnoopScoData(sco.data(), UINT16(sco.size()), TRUE);
  DispBtSnoopScoData(sco.data(), UINT16(sco.size()), FALSE);

  // The file can be read while the capture is still open, because records go out through writev
  // with no buffer in the process.
  SnoopFile f = parse_snoop(read_file(capture()));
  ASSERT_TRUE(f.well_formed);
  // Eight identification bytes with their closing zero, then version 1 and datalink 1002 (0x03ea),
  // both big-endian.
  EXPECT_EQ(f.header, hex("62 74 73 6e 6f 6f 70 00  00 00 00 01  00 00 03 ea"));
  ASSERT_EQ(f.records.size(), 6u);

  struct Expect {
    UINT32 len, flags;
    UINT8 h4;
  };
  // Length, flags and H4 type of each record. The length counts the type byte: ACL gives 1 + 4 +
  // 1021 = 1026 and SCO 1 + 3 + 3 = 7. Received data has flag 1 and sent data 0.
  const Expect want[] = {{4, 2, 1}, {3, 3, 4}, {1026, 1, 2}, {1026, 0, 2}, {7, 1, 3}, {7, 0, 3}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.records[i].orig_len, want[i].len);
    EXPECT_EQ(f.records[i].incl_len, want[i].len);
    EXPECT_EQ(f.records[i].flags, want[i].flags);
    EXPECT_EQ(f.records[i].drops, 0u);
    EXPECT_EQ(f.records[i].data[0], want[i].h4);
  }
  EXPECT_EQ(f.records[0].timestamp, 1700000000ull * 1000000 + 250000 + 0x00DCDDB30F2F8000ull);
  EXPECT_EQ(f.records[1].timestamp, 0x00DCDDB30F2F8000ull);
  EXPECT_EQ(f.records[1].data, hex("04 10 00"));
  // 4295 seconds are 4295000000 microseconds, 32704 more than 32 bits can hold, so a 32-bit
  // product would show up here.
  EXPECT_EQ(f.records[2].timestamp, 4295000000ull + 0x00DCDDB30F2F8000ull);
  // Leaves out the type byte in the record and the padding byte in the buffer.
  EXPECT_EQ(std::vector<UINT8>(f.records[2].data.begin() + 1, f.records[2].data.end()),
            std::vector<UINT8>(acl_buf.begin() + 1, acl_buf.end()));
  EXPECT_EQ(f.records[4].data, hex("03 05 00 03 aa bb cc"));

  EXPECT_EQ(DispBtSnoopClose(), TRUE);
  EXPECT_EQ(DispBtSnoopIsOpen(), FALSE);
  // The first close set the descriptor to -1, so a second one finds nothing to close and returns
  // FALSE.
  EXPECT_EQ(DispBtSnoopClose(), FALSE);

  // Nothing is recorded once closed.
  DispBtSnoopCmd(reset.data(), UINT16(reset.size()));
  EXPECT_EQ(parse_snoop(read_file(capture())).records.size(), 6u);

  const std::vector<kvl::test::LogLine> lines = log.all();
  // Stops the test before the indexing below could run past the end; the exact count is checked
  // last.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[0].tag, "BTSNOOP-DISP");
  EXPECT_EQ(lines[0].text, "DispBtSnoopOpen: snoop log file = " + capture() + "\n");
  EXPECT_EQ(lines[1].prio, ANDROID_LOG_DEBUG);
  EXPECT_EQ(lines[1].text.rfind("DispBtSnoopIsOpen: snoop fd = ", 0), 0u);
  EXPECT_EQ(lines[2].text, "DispBtSnoopClose: Closing snoop log file\n");
  EXPECT_EQ(lines[3].text, "DispBtSnoopIsOpen: snoop fd = -1\n");
  EXPECT_EQ(lines.size(), 4u) << "a close with nothing open logs nothing";
}

TEST_F(BtSnoop, TimestampArithmetic) {
  using kvl::btsnoop::timestamp_us;
  EXPECT_EQ(timestamp_us(0, 0), 0x00DCDDB30F2F8000ull);
  // The largest seconds value the function takes. Seconds are unsigned and widened before the
  // multiplication, so the result neither turns negative nor wraps.
  EXPECT_EQ(timestamp_us(0xFFFFFFFFu, 999999), 4294967295ull * 1000000 + 999999 + 0x00DCDDB30F2F8000ull);
}

TEST_F(BtSnoop, CaptureIsReadableByItsOwnerOnly) {
  // Even a file left readable by all from an earlier capture.
  { std::ofstream(capture()) << "old"; }
  // chmod sets the mode regardless of the umask. The mode given to open applies only to a file it
  // creates, so 0600 can come only from the writer's fchmod.
  ASSERT_EQ(chmod(capture().c_str(), 0666), 0);
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  struct stat st {};
  ASSERT_EQ(stat(capture().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(capture()).size(), 16u) << "truncated to a fresh header";
}

// The fake clock stands still, so both opens arrive at the same path. The second truncates the
// file and replaces the descriptor: the two earlier records are gone and only the later one is
// left.
TEST_F(BtSnoop, ReopenInTheSameSecondStartsTheFileAgain) {
  std::vector<UINT8> reset = hex("03 0c 00");
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  DispBtSnoopCmd(reset.data(), UINT16(reset.size()));
  DispBtSnoopCmd(reset.data(), UINT16(reset.size()));
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  DispBtSnoopCmd(reset.data(), UINT16(reset.size()));
  SnoopFile f = parse_snoop(read_file(capture()));
  ASSERT_TRUE(f.well_formed);
  EXPECT_EQ(f.records.size(), 1u);
}

TEST_F(BtSnoop, NoClockNamesTheFileNoTime) {
  FakeClock::works = false;
  // A failing clock does not stop the capture; only the file name changes.
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  EXPECT_EQ(read_file(dir() + "/no_time.cfa").size(), 16u);
  EXPECT_EQ(kvl::btsnoop::file_name(nullptr), "no_time.cfa");
}

TEST_F(BtSnoop, UnwritableDirectoryIsRefused) {
  // No directory at all, then a plain file where the directory should be.
  std::string cmd = "rm -rf '" + dir() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Attempt 0 finds no directory, attempt 1 a plain file in its place. Both must fail alike,
  // leaving no descriptor behind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    if (attempt == 1) std::ofstream(dir()) << "not a directory";
    // Created anew on each pass, so the line count below belongs to one attempt.
    LogCapture log;
    EXPECT_EQ(DispBtSnoopOpen(), FALSE);
    EXPECT_EQ(DispBtSnoopIsOpen(), FALSE);
    std::vector<UINT8> reset = hex("03 0c 00");
    DispBtSnoopCmd(reset.data(), UINT16(reset.size()));  // silently skipped
    auto lines = log.all();
    // The path, the open error, the refusal and the answer of DispBtSnoopIsOpen. The skipped
    // command adds none, because the descriptor is tested before the packet's length.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].prio, ANDROID_LOG_ERROR);
    // Only the prefix is compared, as the rest is the system's error text and differs between the
    // two attempts.
    EXPECT_EQ(lines[1].text.rfind("open: ", 0), 0u);
    EXPECT_EQ(lines[2].text, "DispBtSnoopOpen: Unable to open snoop log file\n");
    EXPECT_EQ(lines[2].tag, "BTSNOOP-DISP");
  }
}

TEST_F(BtSnoop, SecretsAreWrittenAsZeros) {
  // Sixteen bytes, none of them zero, so a byte left unmasked cannot pass for a masked one.
  const std::string key = "a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af b0";
  const std::string zeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
  // Both texts are without the H4 type byte; command picks the call used and the type byte
  // expected in the record.
  struct Case {
    const char* what;
    bool command;
    std::string sent, recorded;
  };
  // Only the secret values become zeros; addresses, counts, lengths and key types stay. The PIN
  // reply has 0x17 = 23 parameter bytes: 6 of address, 1 of length, which stays 04, and 16 of PIN,
  // zeroed in full so that the padding is covered too. The last two cases guard against masking
  // too much: the final one differs from the local OOB case in its opcode, 0x0c58 instead of
  // 0x0c57, and keeps its bytes.
  const Case cases[] = {
      {"link key reply", true, "0b 04 16 01 02 03 04 05 06 " + key,
       "0b 04 16 01 02 03 04 05 06 " + zeros},
      {"PIN code reply keeps the PIN length", true,
       "0d 04 17 01 02 03 04 05 06 04 31 32 33 34 00 00 00 00 00 00 00 00 00 00 00 00",
       "0d 04 17 01 02 03 04 05 06 04 " + zeros},
      {"remote OOB data reply", true, "30 04 26 01 02 03 04 05 06 " + key + " " + key,
       "30 04 26 01 02 03 04 05 06 " + zeros + " " + zeros},
      {"AMP link key", true, "35 04 0b 01 08 03 a1 a2 a3 a4 a5 a6 a7 a8",
       "35 04 0b 01 08 03 00 00 00 00 00 00 00 00"},
      {"stored link keys", true, "11 0c 2d 02 01 02 03 04 05 06 " + key + " 11 12 13 14 15 16 " + key,
       "11 0c 2d 02 01 02 03 04 05 06 " + zeros + " 11 12 13 14 15 16 " + zeros},
      {"link key notification keeps the key type", false, "18 17 01 02 03 04 05 06 " + key + " 04",
       "18 17 01 02 03 04 05 06 " + zeros + " 04"},
      {"returned link keys", false, "15 17 01 01 02 03 04 05 06 " + key,
       "15 17 01 01 02 03 04 05 06 " + zeros},
      {"local OOB data", false, "0e 24 01 57 0c 00 " + key + " " + key,
       "0e 24 01 57 0c 00 " + zeros + " " + zeros},
      {"passkey reply", true, "2e 04 0a 01 02 03 04 05 06 3f e2 01 00",
       "2e 04 0a 01 02 03 04 05 06 00 00 00 00"},
      {"passkey notification", false, "3b 0a 01 02 03 04 05 06 3f e2 01 00",
       "3b 0a 01 02 03 04 05 06 00 00 00 00"},
      {"the number both users compare", false, "33 0a 01 02 03 04 05 06 81 3e 01 00",
       "33 0a 01 02 03 04 05 06 00 00 00 00"},
      {"remote OOB extended data reply", true,
       "5d 04 46 01 02 03 04 05 06 " + key + " " + key + " " + key + " " + key,
       "5d 04 46 01 02 03 04 05 06 " + zeros + " " + zeros + " " + zeros + " " + zeros},
      {"local OOB extended data", false, "0e 44 01 7d 0c 00 " + key + " " + key + " " + key + " " + key,
       "0e 44 01 7d 0c 00 " + zeros + " " + zeros + " " + zeros + " " + zeros},
      {"a passkey request without a value stays as sent", false, "34 06 01 02 03 04 05 06",
       "34 06 01 02 03 04 05 06"},
      {"other command complete stays as sent", false, "0e 24 01 58 0c 00 " + key + " " + key,
       "0e 24 01 58 0c 00 " + key + " " + key},
  };
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  for (const Case& c : cases) {
    std::vector<UINT8> p = hex(c.sent);
    // The writer must mask a copy of its own, since the caller goes on using the packet; this one
    // shows any change.
    std::vector<UINT8> before = p;
    if (c.command)
      DispBtSnoopCmd(p.data(), UINT16(p.size()));
    else
      DispBtSnoopEvt(p.data(), UINT16(p.size()));
    EXPECT_EQ(p, before) << c.what << ": the caller's packet is untouched";
  }
  SnoopFile f = parse_snoop(read_file(capture()));
  // One record for each case, so the index in f.records is the index in cases.
  ASSERT_EQ(f.records.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    std::vector<UINT8> want = hex(cases[i].recorded);
    // The record starts with the H4 type: 1 for a command, 4 for an event.
    want.insert(want.begin(), cases[i].command ? 1 : 4);
    EXPECT_EQ(f.records[i].data, want);
  }
}

// Four threads append 300 records each to the same file. Every byte of a payload names its thread,
// so a record torn by another shows either in the parse or in the byte check.
TEST_F(BtSnoop, RecordsFromManyThreadsNeverInterleave) {
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  constexpr int kThreads = 4, kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // Between 1 and 200 data bytes, so the length fits the low byte of the field and the high
        // byte stays 0. For t = 2 and i = 30 it is 1 + (210 + 26) % 200 = 37.
        size_t n = size_t(1 + (i * 7 + t * 13) % 200);
        std::vector<UINT8> acl(4 + n, UINT8(t));
        // The low handle byte carries the thread number plus one, which the check below turns
        // back.
        acl[0] = UINT8(t + 1);
        acl[1] = 0x20;
        acl[2] = UINT8(n);
        acl[3] = 0;
        DispBtSnoopAclData(acl.data(), UINT16(acl.size()), TRUE);
      }
    });
  }
  for (auto& th : threads) th.join();
  SnoopFile f = parse_snoop(read_file(capture()));
  ASSERT_TRUE(f.well_formed);
  // 1200 in all, so a lost record fails as well.
  ASSERT_EQ(f.records.size(), size_t(kThreads * kEach));
  for (const auto& r : f.records) {
    // Index 0 is the H4 type and index 1 the low handle byte; the payload starts at 5, after the
    // type and the 4 header bytes.
    UINT8 t = UINT8(r.data[1] - 1);
    for (size_t i = 5; i < r.data.size(); ++i) ASSERT_EQ(r.data[i], t);
  }
}

}  // namespace

// The writer reads no further than the buffer: a packet whose header
// claims more bytes than the buffer holds, or a buffer too short for the
// header, is left out with a log line; bytes past the packet are not
// recorded.
TEST_F(BtSnoop, PacketsAreBoundedByTheirBuffer) {
  // kind picks the call: C command, E event, A received ACL, S sent SCO.
  struct Case {
    char kind;
    const char* bytes;
    size_t buf_len;           // bytes the caller says the buffer holds
    const char* recorded;     // nullptr: not recorded
  };
  // A packet's length is its header plus what the length field claims. The event 0e 04 claims 2 +
  // 4 = 6 bytes but has 5, so it is left out. The command 03 0c 01 claims 3 + 1 = 4 of the 6
  // given, so it is recorded without the last two.
  const Case cases[] = {
      {'C', "03 0c 00", 3, "03 0c 00"},
      {'C', "01 04 05 33 8b 9e 08", 7, nullptr},  // claims 5 parameters, holds 4
      {'C', "03 0c", 2, nullptr},                 // no length byte
      {'C', "03 0c 01 00 ff ff", 6, "03 0c 01 00"},
      {'E', "0e 04 01 03 0c", 5, nullptr},
      {'E', "0e", 1, nullptr},
      {'E', "05 04 00 0b 00 13", 6, "05 04 00 0b 00 13"},
      {'A', "0b 20 fd 03 00 01", 6, nullptr},     // claims 1021 data bytes
      {'A', "0b 20 02", 3, nullptr},
      {'A', "0b 20 02 00 aa bb cc", 7, "0b 20 02 00 aa bb"},
      {'S', "0c 00 30 55", 4, nullptr},
      {'S', "0c 00 01 55", 4, "0c 00 01 55"},
      {'C', "", 0, nullptr},
  };
  ASSERT_EQ(DispBtSnoopOpen(), TRUE);
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<UINT8> b = hex(c.bytes);
    // Catches a slip in the table itself, where the hex text and the stated length disagree.
    ASSERT_EQ(b.size(), c.buf_len);
    LogCapture log;
    // data() of an empty vector may be null, and the writer returns on null without a log line. A
    // non-null pointer with length 0 gets as far as the length check, which logs the line expected
    // here.
    const UINT8* p = b.empty() ? reinterpret_cast<const UINT8*>("") : b.data();
    const UINT16 n = UINT16(c.buf_len);
    switch (c.kind) {
      case 'C': DispBtSnoopCmd(p, n); break;
      case 'E': DispBtSnoopEvt(p, n); break;
      case 'A': DispBtSnoopAclData(p, n, TRUE); break;
      default: DispBtSnoopScoData(p, n, FALSE); break;
    }
    const auto lines = log.all();
    // A recorded packet logs nothing, even when surplus bytes were cut off; a refused one logs
    // exactly one error.
    if (c.recorded) {
      kept.push_back(c.recorded);
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].prio, ANDROID_LOG_ERROR);
      EXPECT_EQ(lines[0].tag, "BTSNOOP-DISP");
      EXPECT_NE(lines[0].text.find("not recorded"), std::string::npos) << lines[0].text;
    }
  }
  SnoopFile f = parse_snoop(read_file(capture()));
  ASSERT_TRUE(f.well_formed);
  // Together with the comparison in order below, this shows that refused packets left nothing in
  // the file.
  ASSERT_EQ(f.records.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    std::vector<UINT8> want = hex(kept[i]);
    EXPECT_EQ(std::vector<UINT8>(f.records[i].data.begin() + 1, f.records[i].data.end()), want);
    // The length field must describe the shortened packet plus the type byte, not the buffer the
    // caller passed.
    EXPECT_EQ(f.records[i].orig_len, want.size() + 1);
  }
}

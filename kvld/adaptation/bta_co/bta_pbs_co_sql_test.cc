// The phonebook call-outs over a fixture contacts database (built by
// scripts/make-contacts-db): pulls with offsets and counts, the owner
// card, single cards with their bounds, pieces read through small
// buffers, listings in the same order as the pulls, searches whose values
// stay values, sizes and new missed calls, the SIM paths, a busy, a
// broken and a missing database, a writer committing beside the pulls. Every pulled card goes through python3-vobject and is
// compared with its row (tests/data/pbs_check_cards.py).
#include "adaptation/bta_co/bta_pbs_co_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bta/pb/bta_pbs_co.h"
#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace {

struct Answers {
  int fd = -2;
  tBTA_PBS_CO_STATUS status = 0xFF;
  UINT32 size = 0;
  UINT16 n = 0;
  BOOLEAN final = FALSE;
  int calls = 0;
} g;

const tBTA_PBS_SQL_ANSWERS kAnswers = {
    [](int fd, tBTA_PBS_CO_STATUS st, UINT32 size) { g.fd = fd, g.status = st, g.size = size, ++g.calls; },
    [](int, UINT16 n, tBTA_PBS_CO_STATUS st, BOOLEAN final) { g.n = n, g.status = st, g.final = final, ++g.calls; },
    [](tBTA_PBS_CO_STATUS st, BOOLEAN final) { g.status = st, g.final = final, ++g.calls; },
};

const char kOwner21[] = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Owner;Me\r\nTEL:+1000\r\nEND:VCARD\r\n";
const char kOwner30[] = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Owner;Me\r\nFN:Me Owner\r\nTEL:+1000\r\nEND:VCARD\r\n";
const char kDb[] = "/data/data/com.android.providers.contacts/databases/contacts2.db";

std::string src(const std::string& rel) {
  const char* d = std::getenv("KVL_SRC_DIR");
  return std::string(d ? d : ".") + "/" + rel;
}

struct Pulled {
  int fd = -2;
  tBTA_PBS_CO_STATUS status = 0xFF;
  std::string data;
  int reads = 0;
  bool final_only_at_end = true;
};

class PbsSql : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    bta_pbs_sql_set_answers(&kAnswers);
    bta_pbs_sql_run_inline(TRUE);
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    db_ = root_.path() + kDb;
    root_.write("data/data/com.android.providers.contacts/databases/.keep", "");
    ASSERT_EQ(0, std::system(("/usr/bin/python3 '" + src("scripts/make-contacts-db") + "' '" + db_ + "'").c_str()));
    root_.write("data/data/com.zentrova.bt.app.system/0_21.vcf", kOwner21);
    root_.write("data/data/com.zentrova.bt.app.system/0_30.vcf", kOwner30);
  }
  void TearDown() override {
    bta_pbs_sql_close(0);
    bta_pbs_sql_set_answers(nullptr);
    bta_pbs_sql_run_inline(FALSE);
  }
  Pulled pull(const std::string& path, tBTA_PBS_OPER oper, UINT8 format = 0, UINT16 max = 0xFFFF, UINT16 off = 0,
              UINT16 buf = 8000) {
    tBTA_PBS_PULLPB_APP_PARAMS pp{};
    pp.format = format;
    pp.max_count = max;
    pp.start_offset = off;
    g = Answers{};
    bta_pbs_sql_open(path.c_str(), oper, &pp);
    Pulled p;
    p.fd = g.fd;
    p.status = g.status;
    if (g.fd < 0 || g.size == 0) return p;
    std::vector<UINT8> b(buf);
    for (int i = 0; i < 10000; ++i) {
      g = Answers{};
      bta_pbs_sql_read(p.fd, oper, b.data(), buf);
      ++p.reads;
      p.data.append(reinterpret_cast<char*>(b.data()), g.n);
      if (g.status != BTA_PBS_CO_OK) p.status = g.status;
      if (g.final || g.status != BTA_PBS_CO_OK) break;
      if (g.n == 0) p.final_only_at_end = false;  // a read giving nothing and no end
    }
    bta_pbs_sql_close(p.fd);
    return p;
  }
  // The cards python3-vobject reads, checked against their rows.
  std::string check(const std::string& kind, const std::string& data, int first = -1) {
    const std::string f = root_.path() + "/pulled.vcf", out = root_.path() + "/check.txt";
    root_.write("pulled.vcf", data);
    std::string cmd = "/usr/bin/python3 '" + src("tests/data/pbs_check_cards.py") + "' '" + db_ + "' " + kind + " '" +
                      f + "'" + (first >= 0 ? " " + std::to_string(first) : "") + " > '" + out + "' 2>&1";
    std::system(cmd.c_str());
    std::string r = root_.read("check.txt");
    while (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
  }
  static int cards(const std::string& s) {
    int n = 0;
    for (size_t at = 0; (at = s.find("BEGIN:VCARD", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  struct Listed {
    tBTA_PBS_CO_STATUS status = 0xFF;
    std::vector<std::string> items;  // "handle name"
  };
  Listed list(const std::string& path, UINT8 order = 0, UINT8 attr = 0, const std::string& value = "",
              UINT16 max = 0xFFFF, UINT16 off = 0) {
    tBTA_PBS_VCARDLIST_APP_PARAMS lp{};
    lp.order = order;
    lp.search_attr = attr;
    std::memcpy(lp.search_value, value.data(), std::min(value.size(), sizeof lp.search_value));
    lp.search_len = UINT16(value.size());
    lp.max_count = max;
    lp.start_offset = off;
    Listed l;
    tBTA_PBS_VCARDLIST e{};
    for (BOOLEAN first = TRUE;; first = FALSE) {
      g = Answers{};
      bta_pbs_sql_getvlist(path.c_str(), &lp, first, &e);
      l.status = g.status;
      if (g.calls != 1 || g.status != BTA_PBS_CO_OK) break;
      if (e.handle[0])
        l.items.push_back(std::string(reinterpret_cast<char*>(e.handle)) + " " + reinterpret_cast<char*>(e.name));
      if (g.final || l.items.size() > 100) break;
    }
    return l;
  }
  kvl_test::TempDeviceRoot root_;
  std::string db_;
};

TEST_F(PbsSql, WholeObjectsParseAndMatchTheirRows) {
  if (!kvl::test::have_python_module("vobject")) GTEST_SKIP() << "python3-vobject missing";
  for (UINT8 format : {0, 1}) {
    SCOPED_TRACE(int(format));
    Pulled p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, format);
    ASSERT_EQ(BTA_PBS_CO_OK, p.status);
    EXPECT_EQ(BTA_PBS_PB_OBJ, p.fd);
    EXPECT_EQ(13, cards(p.data));
    EXPECT_EQ("ok 13", check("pb", p.data));
    EXPECT_TRUE(p.final_only_at_end);
    EXPECT_EQ(0u, p.data.rfind(format ? kOwner30 : kOwner21, 0));
    for (const char* kind : {"ich", "och", "mch", "cch"}) {
      SCOPED_TRACE(kind);
      p = pull(std::string("/telecom/") + kind + ".vcf", BTA_PBS_OPER_PULL_PB, format);
      ASSERT_EQ(BTA_PBS_CO_OK, p.status);
      const int want = std::string(kind) == "cch" ? 12 : std::string(kind) == "ich" ? 4 : kind[0] == 'o' ? 3 : 5;
      EXPECT_EQ("ok " + std::to_string(want), check(kind, p.data));
    }
  }
  // The fixture's details, as written: structured name with its escaped
  // ';', the notes' escapes (2.1 escapes ';' only: its backslash stays one,
  // as a 2.1 reader takes it), a 57-byte photo as one base64 line, a missed
  // call at local time (Paris, summer time) and a call from nobody known.
  Pulled p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB);
  EXPECT_NE(std::string::npos, p.data.find("N;CHARSET=UTF-8:Fam\\;ily3;Given3;;;\r\n")) << p.data;
  EXPECT_NE(std::string::npos, p.data.find("NOTE;CHARSET=UTF-8:Likes\\; tea\\coffee\r\n")) << p.data;
  const size_t photo = p.data.find("PHOTO;ENCODING=BASE64;TYPE=JPEG:\r\n ");
  ASSERT_NE(std::string::npos, photo) << p.data;
  EXPECT_EQ(p.data.find("\r\n", photo + 35), photo + 35 + 76);
  // 3.0 names base64 "b" and keeps the photo.
  p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 1);
  EXPECT_NE(std::string::npos, p.data.find("N:Fam\\;ily3;Given3;;;\r\n")) << p.data;
  EXPECT_NE(std::string::npos, p.data.find("NOTE:Likes\\; tea\\\\coffee\r\n")) << p.data;
  EXPECT_NE(std::string::npos, p.data.find("PHOTO;ENCODING=b;TYPE=JPEG:\r\n ")) << p.data;
  p = pull("/telecom/mch.vcf", BTA_PBS_OPER_PULL_PB);
  EXPECT_NE(std::string::npos, p.data.find("X-IRMC-CALL-DATETIME;MISSED:20100405T") ) << p.data;
  EXPECT_NE(std::string::npos, p.data.find("FN;CHARSET=UTF-8:Unknown Caller\r\nTEL;VOICE;CELL:+449999\r\n")) << p.data;
}

// Call dates past the end of a 32-bit clock (January 2038) are the same
// local times as on a 64-bit one, across the years 2100 does not leap.
TEST_F(PbsSql, CallDatesPastThe32BitClockStayLocalTimes) {
  struct Case {
    const char* date;  // milliseconds, as the call log stores them
    const char* when;  // Paris local time
  };
  const Case cases[] = {
      {"2147483647000", "20380119T041407"}, {"2147483648000", "20380119T041408"},
      {"2224159200999", "20400624T160000"},  // summer time
      {"4102444799000", "21000101T005959"}, {"4107542400000", "21000301T010000"},
      {"9999999999000", "22861120T184639"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    sqlite3* h = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &h));
    const std::string sql = std::string("UPDATE calls SET date='") + c.date + "' WHERE number='+448888'";
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr));
    sqlite3_close(h);
    const Pulled p = pull("/telecom/mch.vcf", BTA_PBS_OPER_PULL_PB);
    ASSERT_EQ(BTA_PBS_CO_OK, p.status);
    EXPECT_NE(std::string::npos, p.data.find(std::string("X-IRMC-CALL-DATETIME;MISSED:") + c.when + "\r\n")) << p.data;
    EXPECT_EQ("ok 5", check("mch", p.data));
  }
}

TEST_F(PbsSql, OffsetsCountsAndSingleCards) {
  struct Case {
    const char* path;
    tBTA_PBS_OPER oper;
    UINT16 max, off;
    tBTA_PBS_CO_STATUS status;
    int cards;
    int first;  // the first card's handle
  };
  const Case cases[] = {
      {"/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 1, 0, BTA_PBS_CO_OK, 1, 0},  // the owner alone
      {"/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 2, 0, BTA_PBS_CO_OK, 2, 0},
      {"/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 2, 3, BTA_PBS_CO_OK, 2, 3},
      {"/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 1, 12, BTA_PBS_CO_OK, 1, 12},
      {"/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 5, 13, BTA_PBS_CO_FAIL, 0, 0},  // past the end
      {"/telecom/mch.vcf", BTA_PBS_OPER_PULL_PB, 2, 3, BTA_PBS_CO_OK, 2, 4},
      {"/telecom/mch.vcf", BTA_PBS_OPER_PULL_PB, 9, 5, BTA_PBS_CO_FAIL, 0, 0},
      {"/telecom/pb/0.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0xFFFF, 0, BTA_PBS_CO_OK, 1, 0},
      {"/telecom/pb/12.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0xFFFF, 0, BTA_PBS_CO_OK, 1, 12},
      {"/telecom/pb/13.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0xFFFF, 0, BTA_PBS_CO_FAIL, 0, 0},
      {"/telecom/mch/1.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0xFFFF, 0, BTA_PBS_CO_OK, 1, 1},
      {"/telecom/mch/5.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0xFFFF, 0, BTA_PBS_CO_OK, 1, 5},
      {"/telecom/mch/0.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0xFFFF, 0, BTA_PBS_CO_FAIL, 0, 0},
      {"/telecom/mch/6.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0xFFFF, 0, BTA_PBS_CO_FAIL, 0, 0},
      {"/telecom/pb/99999.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0xFFFF, 0, BTA_PBS_CO_FAIL, 0, 0},
      {"/telecom/xx.vcf", BTA_PBS_OPER_PULL_PB, 0xFFFF, 0, BTA_PBS_CO_BAD_PATH, 0, 0},
  };
  const bool vobj = kvl::test::have_python_module("vobject");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " max " + std::to_string(c.max) + " offset " + std::to_string(c.off));
    Pulled p = pull(c.path, c.oper, 0, c.max, c.off);
    EXPECT_EQ(c.status, p.status);
    EXPECT_EQ(c.cards, cards(p.data));
    if (c.cards && vobj) {
      const std::string kind = std::string(c.path).substr(9, 3) == "pb." || std::string(c.path).find("/pb/") != std::string::npos
                                   ? "pb"
                                   : "mch";
      EXPECT_EQ("ok " + std::to_string(c.cards), check(kind, p.data, c.first));
    }
  }
  // Without the owner card's file the object starts with contact 1.
  std::remove((root_.path() + "/data/data/com.zentrova.bt.app.system/0_21.vcf").c_str());
  Pulled p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 0, 2, 0);
  EXPECT_EQ(2, cards(p.data));
  if (vobj) {
    EXPECT_EQ("ok 2", check("pb", p.data, 1));
  }
  // Max count 0: a handle and nothing to read (the server sends the size).
  tBTA_PBS_PULLPB_APP_PARAMS pp{};
  g = Answers{};
  bta_pbs_sql_open("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, &pp);
  EXPECT_EQ(BTA_PBS_PB_OBJ, g.fd);
  EXPECT_EQ(0u, g.size);
}

TEST_F(PbsSql, SmallBuffersGiveTheSameBytesWithTheFinalFlagOnlyAtTheEnd) {
  const Pulled whole = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 0, 0xFFFF, 0, 0xFFFF);
  EXPECT_GE(whole.reads, 2) << "at most seven cards a read";
  for (UINT16 buf : {1, 37, 100, 700}) {
    SCOPED_TRACE(buf);
    const Pulled p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 0, 0xFFFF, 0, buf);
    EXPECT_EQ(BTA_PBS_CO_OK, p.status);
    EXPECT_TRUE(p.final_only_at_end);
    EXPECT_TRUE(p.data == whole.data) << p.data.size() << " vs " << whole.data.size();
    EXPECT_GE(p.reads, int(whole.data.size() / buf));
  }
  const Pulled card = pull("/telecom/pb/5.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY, 0, 0xFFFF, 0, 10);
  EXPECT_EQ(1, cards(card.data));
  EXPECT_GT(card.reads, 5);
}

TEST_F(PbsSql, ListingsFollowThePullsOrderAndSearchesStayValues) {
  Listed l = list("/telecom/pb");
  ASSERT_EQ(13u, l.items.size());
  EXPECT_EQ("0.vcf My Number", l.items[0]);
  EXPECT_EQ("2.vcf O'Brien;Given2", l.items[2]);
  // Handle k of the listing is card k of the pull.
  for (int k : {3, 12}) {
    const Pulled p = pull("/telecom/pb/" + std::to_string(k) + ".vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY);
    const std::string name = l.items[size_t(k)].substr(l.items[size_t(k)].find(' ') + 1);
    EXPECT_NE(std::string::npos, p.data.find("Given" + std::to_string(k))) << name;
  }
  l = list("/telecom/mch");
  ASSERT_EQ(5u, l.items.size());
  EXPECT_EQ("1.vcf +448888", l.items[0]);  // newest first; a call without a name shows its number
  EXPECT_EQ("4.vcf Caller;Unknown", l.items[3]);
  const Pulled fourth = pull("/telecom/mch/4.vcf", BTA_PBS_OPER_PULL_VCARD_ENTRY);
  EXPECT_NE(std::string::npos, fourth.data.find("+449999")) << fourth.data;

  struct Case {
    UINT8 order, attr;
    const char* value;
    UINT16 max, off;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {0, 0, "", 2, 3, {"3.vcf Family3;Given3", "4.vcf Family4;Given4"}},  // the offset asked
      {0, 0, "Given1", 0xFFFF, 0, {"1.vcf Family1;Given1", "10.vcf Family10;Given10", "11.vcf Family11;Given11",
                                   "12.vcf Family12;Given12"}},
      {0, 0, "Given1", 2, 1, {"10.vcf Family10;Given10", "11.vcf Family11;Given11"}},
      // Byte order: "Family10;" sorts before "Family1;".
      {1, 0, "", 3, 0, {"10.vcf Family10;Given10", "11.vcf Family11;Given11", "12.vcf Family12;Given12"}},
      {1, 0, "", 2, 11, {"0.vcf My Number", "2.vcf O'Brien;Given2"}},
      {0, 1, "+447000000002", 0xFFFF, 0, {"2.vcf O'Brien;Given2"}},
      {0, 1, "' OR 1=1 --", 0xFFFF, 0, {}},
      {0, 0, "' OR 1=1 --", 0xFFFF, 0, {}},
      {0, 1, "+447000000002' OR '1'='1", 0xFFFF, 0, {}},
      {0, 2, "Given12", 0xFFFF, 0, {"12.vcf Family12;Given12"}},  // sound searches by name
      {0, 0, "", 0xFFFF, 13, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " order " + std::to_string(c.order) + " off " + std::to_string(c.off));
    l = list("/telecom/pb", c.order, c.attr, c.value, c.max, c.off);
    EXPECT_EQ(BTA_PBS_CO_OK, l.status);
    EXPECT_EQ(c.want, l.items);
  }
  // The search value never reached the SQL text: the database is whole.
  sqlite3* h = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(db_.c_str(), &h, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(h, "SELECT count(*) FROM people", -1, &s, nullptr);
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(s));
  EXPECT_EQ(12, sqlite3_column_int(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(h);
  EXPECT_EQ(BTA_PBS_CO_BAD_PATH, list("/telecom/xyz").status);
}

TEST_F(PbsSql, SizesSimPathsAndDatabasesBusyMissingOrBroken) {
  UINT16 size = 0, missed = 0;
  struct Size {
    tBTA_PBS_OBJ_TYPE kind;
    UINT16 size;
  };
  for (Size s : {Size{BTA_PBS_PB_OBJ, 13}, {BTA_PBS_ICH_OBJ, 4}, {BTA_PBS_OCH_OBJ, 3}, {BTA_PBS_MCH_OBJ, 5},
                 {BTA_PBS_CCH_OBJ, 12}}) {
    EXPECT_EQ(BTA_PBS_CO_OK, bta_pbs_sql_getpbinfo(BTA_PBS_OPER_PULL_PB, s.kind, &size, &missed));
    EXPECT_EQ(s.size, size) << int(s.kind);
    EXPECT_EQ(3, missed);
  }
  // A SIM pull is an empty object, and the sizes then report nothing.
  Pulled p = pull("/SIM1/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB);
  EXPECT_EQ(-1, p.fd);
  EXPECT_EQ(BTA_PBS_CO_OK, p.status);
  EXPECT_EQ(BTA_PBS_CO_FAIL, bta_pbs_sql_getpbinfo(BTA_PBS_OPER_PULL_PB, BTA_PBS_PB_OBJ, &size, &missed));
  EXPECT_EQ(0, size);
  EXPECT_EQ(BTA_PBS_CO_FAIL, list("/SIM1/telecom/pb").status);
  EXPECT_EQ(13, cards(pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB).data));

  // A writer holding the database: holds of a moment and of most of a
  // second are waited out; one that outlasts the pull's wait fails it.
  for (int hold_ms : {150, 900, -1}) {
    SCOPED_TRACE(hold_ms);
    sqlite3* h = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &h));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(h, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
    std::thread release([&] {
      if (hold_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
      }
    });
    p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB);
    release.join();
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(h);
    if (hold_ms > 0) {
      EXPECT_EQ(BTA_PBS_CO_OK, p.status);
      EXPECT_EQ(13, cards(p.data));
    } else {
      EXPECT_EQ(BTA_PBS_CO_FAIL, p.status);
    }
  }
  // Broken file: the size request fails as the pull does.
  const std::string good = root_.read(db_.substr(root_.path().size() + 1));
  {
    std::string broken = good;
    for (size_t i = 0; i < 100 && i < broken.size(); ++i) broken[i] = char(0xA5);
    root_.write(db_.substr(root_.path().size() + 1), broken);
  }
  p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB);
  EXPECT_NE(BTA_PBS_CO_OK, p.status);
  EXPECT_EQ(p.status, bta_pbs_sql_getpbinfo(BTA_PBS_OPER_PULL_PB, BTA_PBS_PB_OBJ, &size, &missed));
  EXPECT_EQ(0, size);
  root_.write(db_.substr(root_.path().size() + 1), good);
  // Views missing: the pull fails cleanly, and so does the size request.
  ASSERT_EQ(0, std::system(("sqlite3 '" + db_ + "' 'DROP VIEW view_v1_people'").c_str()));
  p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB);
  EXPECT_EQ(BTA_PBS_CO_FAIL, p.status);
  EXPECT_EQ(-1, p.fd);
  EXPECT_EQ(BTA_PBS_CO_FAIL, list("/telecom/pb").status);
  EXPECT_EQ(BTA_PBS_CO_FAIL, bta_pbs_sql_getpbinfo(BTA_PBS_OPER_PULL_PB, BTA_PBS_PB_OBJ, &size, &missed));
  // No database: refused as not opened.
  std::remove(db_.c_str());
  p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB);
  EXPECT_EQ(BTA_PBS_CO_DENIED, p.status);
  EXPECT_EQ(BTA_PBS_CO_FAIL, bta_pbs_sql_getpbinfo(BTA_PBS_OPER_PULL_PB, BTA_PBS_PB_OBJ, &size, &missed));
}

// A writer that commits every 10 ms, holding the database for half of
// that, beside whole-phonebook pulls and size requests: every one of them
// waits its turn and answers in full.
TEST_F(PbsSql, PullsAndSizesBesideABusyWriterNeverFail) {
  sqlite3* h = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &h));
  sqlite3_busy_timeout(h, 2000);
  std::atomic<bool> stop{false};
  std::atomic<int> commits{0};
  std::thread writer([&] {
    while (!stop) {
      if (sqlite3_exec(h, "BEGIN EXCLUSIVE; UPDATE calls SET duration = duration + 1 WHERE _id = 1", nullptr,
                       nullptr, nullptr) == SQLITE_OK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) ++commits;
      }
      sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int pulls_failed = 0, sizes_failed = 0;
  for (int i = 0; i < 30; ++i) {
    Pulled p = pull("/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB);
    if (p.status != BTA_PBS_CO_OK || cards(p.data) != 13) ++pulls_failed;
    UINT16 size = 0, missed = 0;
    if (bta_pbs_sql_getpbinfo(BTA_PBS_OPER_PULL_PB, BTA_PBS_PB_OBJ, &size, &missed) != BTA_PBS_CO_OK || size != 13)
      ++sizes_failed;
  }
  stop = true;
  writer.join();
  sqlite3_close(h);
  EXPECT_EQ(0, pulls_failed) << "of 30";
  EXPECT_EQ(0, sizes_failed) << "of 30";
  EXPECT_LT(0, commits.load()) << "the writer never got in";
}

}  // namespace

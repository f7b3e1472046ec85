// The phonebook server glue and its call-outs in the daemon, over the
// fixture contacts database (pbs_glue_rig.h): the framework allows and
// refuses what the remote client asks; pulled objects go through
// python3-vobject and are compared with their rows, listings through
// xmllint; sizes and new missed calls come back; a search value that
// looks like SQL finds nothing and changes nothing; values holding line
// breaks, commas and backslashes read back as values. Both controllers
// count no fault and every frame decodes in tshark, none malformed.
#include <gtest/gtest.h>

#include "pbs_glue_rig.h"
#include "trace/testing/tshark_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace {

using pbs_rig::Rig;

class PbsGlueE2e : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ("", rig_.Start(12)); }
  std::string check(const std::string& kind, const std::string& rel, int first = -1) {
    const std::string out = rig_.root().path() + "/check.txt";
    std::system(("/usr/bin/python3 '" + pbs_rig::src("tests/data/pbs_check_cards.py") + "' '" + rig_.db() + "' " +
                 kind + " '" + rig_.b_file(rel) + "'" + (first >= 0 ? " " + std::to_string(first) : "") + " > '" +
                 out + "' 2>&1")
                    .c_str());
    std::string r = rig_.root().read("check.txt");
    while (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
  }
  std::string listing() {
    const std::string f = rig_.b_file("listing.xml");
    if (kvl::test::have_tool("xmllint")) {
      EXPECT_EQ(0, std::system(("xmllint --noout '" + f + "' 2>/dev/null").c_str()));
    }
    return rig_.root().read("b/sdcard/listing.xml");
  }
  // b connects to the phonebook server; the framework is told.
  void Connect() {
    kvl_peer::StackPeer* b = rig_.b();
    ASSERT_TRUE(b->Ok("ftc_enable /sdcard/listing.xml")) << rig_.diag();
    ASSERT_EQ("ftc enable", rig_.ev("ftc enable")) << rig_.diag();
    ASSERT_TRUE(b->Ok(std::string("ftc_open ") + pbs_rig::kAddrA + " 0x400000")) << rig_.diag();
    auto f = rig_.pbs_event();
    ASSERT_TRUE(f) << rig_.diag();
    ASSERT_EQ(KVLIF_PBS_OPEN_EVT, f->id) << rig_.diag();
    EXPECT_EQ(0u, rig_.ev("ftc open").rfind("ftc open", 0));
  }
  static size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  Rig rig_;
};

TEST_F(PbsGlueE2e, TheFrameworkAllowsAndRefusesWhatTheRemoteClientPulls) {
  kvl_peer::StackPeer* b = rig_.b();
  ASSERT_NO_FATAL_FAILURE(Connect());

  // The whole phonebook: the owner card and every contact, as in the database.
  ASSERT_TRUE(b->Ok("ftc_pb_get telecom/pb.vcf /sdcard/pb.vcf 0 0 65535 0")) << rig_.diag();
  EXPECT_EQ("1 /telecom/pb.vcf", rig_.answer_access(1)) << rig_.diag();
  EXPECT_EQ(std::string(pbs_rig::kAddrA).replace(15, 2, "0B"),
            std::string(reinterpret_cast<const char*>(rig_.last_access().data() + 2)));
  EXPECT_EQ("ftc get 0", rig_.ev("ftc get")) << rig_.diag();
  EXPECT_EQ("ok 13", check("pb", "pb.vcf"));
  // A 3.0 window of the missed calls, newest first.
  ASSERT_TRUE(b->Ok("ftc_pb_get telecom/mch.vcf /sdcard/mch.vcf 0 1 2 1")) << rig_.diag();
  EXPECT_EQ("1 /telecom/mch.vcf", rig_.answer_access(1));
  EXPECT_EQ("ftc get 0", rig_.ev("ftc get")) << rig_.diag();
  EXPECT_EQ("ok 2", check("mch", "mch.vcf", 2));
  // Refused by the framework.
  ASSERT_TRUE(b->Ok("ftc_pb_get telecom/och.vcf /sdcard/och.vcf 0 0 65535 0")) << rig_.diag();
  EXPECT_EQ("1 /telecom/och.vcf", rig_.answer_access(0));
  EXPECT_NE("ftc get 0", rig_.ev("ftc get")) << rig_.diag();

  ASSERT_TRUE(b->Ok("ftc_cd telecom")) << rig_.diag();
  EXPECT_EQ("2 /telecom", rig_.answer_access(1));
  EXPECT_EQ("ftc chdir 0", rig_.ev("ftc chdir")) << rig_.diag();
  ASSERT_TRUE(b->Ok("ftc_pb_list pb 0 - 0 65535 0")) << rig_.diag();
  EXPECT_EQ("3 /telecom/pb", rig_.answer_access(1));
  std::string e = rig_.ev("ftc list");
  EXPECT_EQ(0u, e.rfind("ftc list 0 ", 0)) << e << rig_.diag();
  std::string l = listing();
  EXPECT_EQ(13u, count(l, "<card ")) << l;
  EXPECT_NE(std::string::npos, l.find("handle = \"0.vcf\" name = \"My Number\"")) << l;
  EXPECT_NE(std::string::npos, l.find("handle = \"2.vcf\" name = \"O&#039;Brien;Given2\"")) << l;
  // Sizes: contacts and the owner; the missed calls with the new ones.
  ASSERT_TRUE(b->Ok("ftc_pb_list pb 0 - 0 0 0")) << rig_.diag();
  rig_.answer_access(1);
  e = rig_.ev("ftc list");
  EXPECT_NE(std::string::npos, e.find(" pb 13 ")) << e;
  ASSERT_TRUE(b->Ok("ftc_pb_list mch 0 - 0 0 0")) << rig_.diag();
  rig_.answer_access(1);
  e = rig_.ev("ftc list");
  EXPECT_NE(std::string::npos, e.find(" pb 5 3")) << e;
  // A number search finds its contact; one shaped like SQL finds nothing.
  ASSERT_TRUE(b->Ok("ftc_pb_list pb 0 +447000000002 1 65535 0")) << rig_.diag();
  rig_.answer_access(1);
  EXPECT_EQ(0u, rig_.ev("ftc list").rfind("ftc list 0 ", 0));
  l = listing();
  EXPECT_EQ(1u, count(l, "<card ")) << l;
  EXPECT_NE(std::string::npos, l.find("handle = \"2.vcf\"")) << l;
  ASSERT_TRUE(b->Ok("ftc_pb_list pb 0 'OR1=1-- 1 65535 0")) << rig_.diag();
  rig_.answer_access(1);
  rig_.ev("ftc list");
  EXPECT_EQ(0u, count(listing(), "<card "));

  ASSERT_TRUE(b->Ok("ftc_close")) << rig_.diag();
  EXPECT_EQ(0u, rig_.ev("ftc close").rfind("ftc close", 0));
  auto f = rig_.pbs_event();
  ASSERT_TRUE(f) << rig_.diag();
  EXPECT_EQ(KVLIF_PBS_CLOSE_EVT, f->id);
  // The database is as it was.
  EXPECT_EQ("12", kvl::test::run("sqlite3 '" + rig_.db() + "' 'SELECT count(*) FROM people' | tr -d '\\n'"));

  rig_.StopKvld();
  const std::string c0 = rig_.cap(0), c1 = rig_.cap(1);
  EXPECT_EQ("", rig_.Stop()) << "host faults the simulator counted";
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (const std::string& c : {c0, c1}) {
    SCOPED_TRACE(c);
    EXPECT_EQ("", kvl::test::capture_faults(c));
    EXPECT_NE("", kvl::test::run("tshark -r '" + c + "' -Y obex 2>/dev/null | head -1")) << "no OBEX decoded";
  }
}

// Values that hold what a card's syntax uses: line breaks (with a
// property and an END:VCARD after them), commas, backslashes and
// semicolons, in a missed call's name and number and in a contact's
// names, notes and number. Every pull of them, in 2.1 and in 3.0, holds
// its cards and no more, each with only its own properties, and vobject
// reads each value back as it is in the database; 3.0 pulls keep the
// photo.
TEST_F(PbsGlueE2e, ValuesWithLineBreaksCommasAndBackslashesStayValues) {
  const std::string sql =
      "INSERT INTO calls (number, name, type, date, duration, numbertype, new) VALUES ("
      "'+4471'||char(13,10)||'X-INJ:1'||char(13,10)||'END:VCARD', "
      "'Doe, Jane \\ Jr;'||char(13,10)||'X-INJ:1'||char(13,10)||'END:VCARD', 3, '1999999999123', 1, 2, 0);\n"
      "INSERT INTO people (name, notes) VALUES ('Roe, Rick \\ Sr', 'one'||char(13,10)||'X-INJ:1');\n"
      "INSERT INTO data (raw_contact_id, mimetype_id, data1, data2, data3, data4, data5, data6) VALUES "
      "(last_insert_rowid(), (SELECT _id FROM mimetypes WHERE mimetype='vnd.android.cursor.item/name'), "
      "'Roe, Rick \\ Sr'||char(10)||'X-INJ:1', 'Rick'||char(13,10)||'END:VCARD', 'Roe, \\Sr;x', '', '', '');\n"
      "INSERT INTO phones (person, type, number, isprimary) VALUES ((SELECT max(_id) FROM people), 2, "
      "'+4472'||char(13,10)||'X-INJ:1', 1);\n";
  rig_.root().write("hostile.sql", sql);
  rig_.root().write("a/data/data/com.zentrova.bt.app.system/0_30.vcf",
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Owner;Me\r\nFN:Me Owner\r\nTEL:+1000\r\nEND:VCARD\r\n");
  ASSERT_EQ("", kvl::test::run("sqlite3 '" + rig_.db() + "' < '" + rig_.root().path() + "/hostile.sql' 2>&1"));

  kvl_peer::StackPeer* b = rig_.b();
  ASSERT_NO_FATAL_FAILURE(Connect());
  const struct {
    const char* kind;
    int cards;
  } objects[] = {{"mch", 6}, {"cch", 13}, {"pb", 14}};
  for (const auto& o : objects) {
    for (int format : {0, 1}) {
      const std::string name = std::string(o.kind) + std::to_string(format) + ".vcf";
      SCOPED_TRACE(name);
      ASSERT_TRUE(b->Ok(std::string("ftc_pb_get telecom/") + o.kind + ".vcf /sdcard/" + name + " 0 " +
                        std::to_string(format) + " 65535 0"))
          << rig_.diag();
      EXPECT_EQ(std::string("1 /telecom/") + o.kind + ".vcf", rig_.answer_access(1)) << rig_.diag();
      EXPECT_EQ("ftc get 0", rig_.ev("ftc get")) << rig_.diag();
      EXPECT_EQ("ok " + std::to_string(o.cards), check(o.kind, name)) << rig_.diag();
      const std::string text = rig_.root().read("b/sdcard/" + name);
      EXPECT_EQ(size_t(o.cards), count(text, "\r\nEND:VCARD\r\n")) << text;
      EXPECT_EQ(std::string::npos, text.find("\nX-INJ")) << text;
    }
  }

  ASSERT_TRUE(b->Ok("ftc_close")) << rig_.diag();
  EXPECT_EQ(0u, rig_.ev("ftc close").rfind("ftc close", 0));
  auto f = rig_.pbs_event();
  ASSERT_TRUE(f) << rig_.diag();
  EXPECT_EQ(KVLIF_PBS_CLOSE_EVT, f->id);
  rig_.StopKvld();
  const std::string c0 = rig_.cap(0), c1 = rig_.cap(1);
  EXPECT_EQ("", rig_.Stop()) << "host faults the simulator counted";
  ASSERT_TRUE(kvl::test::have_tshark()) << "tshark missing";
  for (const std::string& c : {c0, c1}) {
    SCOPED_TRACE(c);
    EXPECT_EQ("", kvl::test::capture_faults(c));
  }
}

}  // namespace

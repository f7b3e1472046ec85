// The vCard store over the fixture contacts database: received cards
// stored with their names, phone types, the primary phone, decoded and
// widened values, the duplicate policies in one transaction (a replace
// that fails leaves the old contact), broken databases; cards built from
// a contact or a fixed-dialling entry, private files, read by
// python3-vobject; contacts read from each table set into a caller's
// buffer, within the card's limit.
#include "adaptation/pbsql/btapp_vcard.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "adaptation/pbsql/pbs_db.h"
#include "bta/op/bta_op_fmt.h"
#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace {

// The leading slash lets this be appended straight to the temporary root's path. The directory
// part must match the one SetUp creates.
const char kDb[] = "/data/data/com.android.providers.contacts/databases/contacts2.db";

// Falls back to the current directory when KVL_SRC_DIR is unset, so a run from the source root
// finds the script without any environment.
std::string src(const std::string& rel) {
  const char* d = std::getenv("KVL_SRC_DIR");
  return std::string(d ? d : ".") + "/" + rel;
}

// Each test gets a new fixture object, and so its own root and a newly made database. That is why
// a test may drop a trigger or a view, or delete the database, without disturbing the others.
class VcardStore : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    db_ = root_.path() + kDb;
    // The placeholder makes the database's directory exist before the script is told to create a
    // file in it.
    root_.write("data/data/com.android.providers.contacts/databases/.keep", "");
    ASSERT_EQ(0, std::system(("/usr/bin/python3 '" + src("scripts/make-contacts-db") + "' '" + db_ + "'").c_str()));
  }
  // One column of the first row of a query, "" when none.
  std::string q(const std::string& sql) {
    // A connection of its own for each query, opened read-only: it sees only what the store has
    // committed, and it does not create a database that is missing.
    sqlite3* h = nullptr;
    sqlite3_open_v2(db_.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    // Stays when the statement cannot be prepared, for instance because the table is gone. No row
    // and a NULL in the first column both read as "".
    std::string r = "(error)";
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
      r = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)
              ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0))
              : "";
    }
    // The statement goes before the connection, because sqlite3_close refuses while one is
    // outstanding. Finalizing the null left by a failed prepare does nothing.
    sqlite3_finalize(s);
    sqlite3_close(h);
    return r;
  }
  // Overwrites the same input file each time and returns the store's own record. Copy what is
  // needed from it before storing again.
  const tBTAPP_VCARD_RESULT* store(const std::string& card, UINT8 policy) {
    root_.write("in.vcf", card);
    return btapp_vcard_store_vcard("/in.vcf", policy);
  }
  // Each property in the body must bring its own CRLF, because END:VCARD is appended directly
  // after it.
  static std::string card(const std::string& body) {
    return "BEGIN:VCARD\r\nVERSION:2.1\r\n" + body + "END:VCARD\r\n";
  }
  kvl_test::TempDeviceRoot root_;
  std::string db_;
};

TEST_F(VcardStore, ReceivedCardsAreStoredAsTheyRead) {
  struct Case {
    std::string body;
    std::string name;  // the stored name, as bytes
    std::string notes;
  };
  // The letter U+00E9 in UTF-8. The ISO 8859-1 case sends it as the single byte E9 and the
  // quoted-printable case as =C3=A9; both must end up as these two bytes.
  const std::string e_acute = "\xC3\xA9";
  // N holds family, given, middle, prefix and suffix, and the stored name puts them as prefix,
  // given, middle, family, suffix. The quote case therefore splits at its semicolons into "x')", "
  // DROP TABLE people" and " --", and comes back reordered but with its quote as plain text. An
  // escaped semicolon does not split.
  const Case cases[] = {
      {"N:Smith;John;Paul;Dr.;Jr.\r\n", "Dr. John Paul Smith Jr.", ""},
      {"TEL:+331\r\n", "<No Name>", ""},
      {"FN:Only Fn\r\n", "Only Fn", ""},
      {"N:O'Neil;Pat\r\nNOTE:it's\r\n", "Pat O'Neil", "it's"},
      {"N:x'); DROP TABLE people; --\r\n", " DROP TABLE people  -- x')", ""},  // family x'), given, middle
      {"N:Fam\\;ily;Given\r\n", "Given Fam;ily", ""},
      {"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Caf=C3=A9;Jo\r\n", "Jo Caf" + e_acute, ""},
      {"N:Caf\xE9;Jo\r\n", "Jo Caf" + e_acute, ""},  // ISO 8859-1 widened
      {"N;ENCODING=b:Q2Fm;Jo\r\n", "Jo Q2Fm", ""},    // not touched by the quoted-printable decoding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Policy 1 stores whatever names exist already, so each case adds exactly one person, which
    // the count after the loop relies on.
    const tBTAPP_VCARD_RESULT* r = store(card(c.body), 1);
    ASSERT_EQ(BTAPP_VCARD_STORED_POLICY1, r->status);
    EXPECT_EQ(c.name, r->name);
    const std::string id = std::to_string(r->person_id);
    // The name is checked in the returned record and again in the table, since the two could
    // differ.
    EXPECT_EQ(c.name, q("SELECT name FROM people WHERE _id=" + id));
    EXPECT_EQ(c.notes, q("SELECT notes FROM people WHERE _id=" + id));
    EXPECT_EQ("1", q("SELECT count(*) FROM photos WHERE person=" + id));  // every person has its photos row
  }
  // Nine cases on top of the twelve people of the fixture database. Adding a case or changing the
  // script's contacts changes this number.
  EXPECT_EQ("21", q("SELECT count(*) FROM people")) << q("SELECT group_concat(name, '|') FROM people");
  EXPECT_NE("(error)", q("SELECT count(*) FROM people"));

  // Phone types, the primary phone, e-mail, address and organisation.
  const tBTAPP_VCARD_RESULT* r = store(card("N:Types;Tel\r\nTEL;WORK;FAX:+1\r\nTEL;CELL;PREF:+44 7000-2\r\n"
                                            "TEL;HOME;FAX:+3\r\nTEL;PAGER:+4\r\nTEL:+5\r\n"
                                            "EMAIL;INTERNET;PREF:a@b.org\r\nADR;HOME:;;1 Road;;Town;;UK\r\n"
                                            "ORG:Acme;Labs\r\nTITLE:Boss\r\n"),
                                       1);
  ASSERT_EQ(BTAPP_VCARD_STORED_POLICY1, r->status);
  const std::string id = std::to_string(r->person_id);
  // The parameters of a TEL line count together: FAX gives type 4 with WORK but 5 with HOME. A
  // line with no parameters becomes type 0 with the label Custom.
  EXPECT_EQ("4", q("SELECT type FROM phones WHERE number='+1'"));
  EXPECT_EQ("2", q("SELECT type FROM phones WHERE number='+44 7000-2'"));
  EXPECT_EQ("1", q("SELECT isprimary FROM phones WHERE number='+44 7000-2'"));
  // The key is the digits in reverse order, without the space and the dash: 4470002 becomes
  // 2000744.
  EXPECT_EQ("2000744", q("SELECT number_key FROM phones WHERE number='+44 7000-2'"));
  EXPECT_EQ("5", q("SELECT type FROM phones WHERE number='+3'"));
  EXPECT_EQ("6", q("SELECT type FROM phones WHERE number='+4'"));
  EXPECT_EQ("0 Custom", q("SELECT type || ' ' || label FROM phones WHERE number='+5'"));
  // The person row refers to the preferred number by its row id, so both the flag in phones and
  // this reference have to be set.
  EXPECT_EQ(q("SELECT _id FROM phones WHERE number='+44 7000-2'"), q("SELECT primary_phone FROM people WHERE _id=" + id));
  EXPECT_EQ(q("SELECT _id FROM contact_methods WHERE data='a@b.org'"),
            q("SELECT primary_email FROM people WHERE _id=" + id));
  // Empty address parts leave no extra spaces: ";;1 Road;;Town;;UK" is joined from its three
  // filled parts. The units of ORG are joined in the same way into one company.
  EXPECT_EQ("1 Road Town UK", q("SELECT data FROM contact_methods WHERE kind=2 AND person=" + id));
  EXPECT_EQ("Acme Labs|Boss", q("SELECT company || '|' || title FROM organizations WHERE person=" + id));

  // A long ISO 8859-1 note widens only as far as a value holds.
  const tBTAPP_VCARD_RESULT* l = store(card("N:Long;Note\r\nNOTE:" + std::string(4000, '\xE9') + "\r\n"), 1);
  ASSERT_EQ(BTAPP_VCARD_STORED_POLICY1, l->status);
  // Widening 4000 bytes of E9 would give 8000 bytes. A value holds 7168 with its zero, so 7167 are
  // usable, and as each letter takes two bytes the last one is left out whole: 7166 bytes, 3583
  // letters. The cast to BLOB makes length count bytes instead of characters.
  EXPECT_EQ(std::to_string(BTAPP_VCARD_VALUE_LEN - 2),
            q("SELECT length(CAST(notes AS BLOB)) FROM people WHERE _id=" + std::to_string(l->person_id)));
}

TEST_F(VcardStore, DuplicatePoliciesInOneTransaction) {
  const std::string c = card("N:Twice;Stored\r\nTEL:+1\r\n");
  const tBTAPP_VCARD_RESULT* r = store(c, 0);
  ASSERT_EQ(BTAPP_VCARD_STORED, r->status);
  // Copied now, because the next store may overwrite the record.
  const UINT32 first = r->person_id;
  r = store(c, 0);
  EXPECT_EQ(BTAPP_VCARD_DUPLICATE, r->status);
  EXPECT_EQ(1, r->dup_found);
  EXPECT_EQ(first, r->dup_id);
  EXPECT_EQ("1", q("SELECT count(*) FROM people WHERE name='Stored Twice'"));
  r = store(c, 2);
  ASSERT_EQ(BTAPP_VCARD_STORED_POLICY2, r->status);
  // A replace gives the contact a new row id, so an id kept from before no longer names it. Its
  // old phone rows must go as well.
  EXPECT_NE(first, r->person_id);
  EXPECT_EQ(std::to_string(r->person_id), q("SELECT _id FROM people WHERE name='Stored Twice'"));
  EXPECT_EQ("0", q("SELECT count(*) FROM phones WHERE person=" + std::to_string(first)));
  const UINT32 second = r->person_id;
  // A replace that fails half-way leaves the old contact and nothing new.
  ASSERT_EQ(0, std::system(("sqlite3 '" + db_ + "' 'DROP TRIGGER phones_insert'").c_str()));
  r = store(c, 2);
  EXPECT_EQ(BTAPP_VCARD_FAILED, r->status);
  // The same id as before shows that the old row itself survived, not a copy made again. Its phone
  // must still be there too, so the removal was undone along with the insert.
  EXPECT_EQ(std::to_string(second), q("SELECT _id FROM people WHERE name='Stored Twice'"));
  EXPECT_EQ("1", q("SELECT count(*) FROM people WHERE name='Stored Twice'"));
  EXPECT_EQ("1", q("SELECT count(*) FROM phones WHERE person=" + std::to_string(second)));

  // Broken inputs: a missing file, no card, a missing view, no database.
  EXPECT_EQ(BTAPP_VCARD_FAILED, btapp_vcard_store_vcard("/none.vcf", 1)->status);
  // Passed without the card() wrapper, so there is no BEGIN:VCARD to find.
  EXPECT_EQ(BTAPP_VCARD_FAILED, store("not a card", 1)->status);
  // The damage adds up from here on: the view goes first, while the database still opens, and the
  // file itself last.
  ASSERT_EQ(0, std::system(("sqlite3 '" + db_ + "' 'DROP VIEW view_v1_people'").c_str()));
  EXPECT_EQ(BTAPP_VCARD_FAILED, store(card("N:A;B\r\n"), 1)->status);
  std::remove(db_.c_str());
  EXPECT_EQ(BTAPP_VCARD_FAILED, store(card("N:A;B\r\n"), 1)->status);
}

TEST_F(VcardStore, CardsBuiltFromContactsAndFixedDialling) {
  // The host's path of the file that the code under test knows as /sdcard/card.vcf.
  const std::string out = root_.path() + "/sdcard/card.vcf";
  root_.write("sdcard/.keep", "");
  char uri[] = "content://contacts/view_v1_people/5";
  ASSERT_TRUE(btapp_vcard_build_vcard(uri, "/sdcard/card.vcf"));
  struct stat st {};
  ASSERT_EQ(0, stat(out.c_str(), &st));
  // Only the owner may read or write the file, as it holds contact data. The mask drops the file
  // type bits from st_mode.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string c = root_.read("sdcard/card.vcf");
  // The contact's single name "Given5 Family5" is split for N, with the family name first.
  EXPECT_NE(std::string::npos, c.find("N;CHARSET=UTF-8:Family5;Given5\r\n")) << c;
  EXPECT_NE(std::string::npos, c.find("TEL;PREF;VOICE;CELL:+447000000005\r\n")) << c;
  EXPECT_NE(std::string::npos, c.find("ORG;CHARSET=UTF-8:Works 5\r\n")) << c;
  char fdn[] = "obex://fdn/5551234;Jane";
  ASSERT_TRUE(btapp_vcard_build_vcard(fdn, "/sdcard/fdn.vcf"));
  // Compared whole: the text after the semicolon goes undivided into both N and FN, and the number
  // gets a fixed set of types.
  EXPECT_EQ("BEGIN:VCARD\r\nVERSION:2.1\r\nN:Jane\r\nFN:Jane\r\nTEL;HOME;VOICE;CELL:5551234\r\nEND:VCARD\r\n",
            root_.read("sdcard/fdn.vcf"));
  // Where the module is not installed this check is passed over, and the comparisons above stand
  // alone.
  if (kvl::test::have_python_module("vobject")) {
    EXPECT_EQ(0, std::system(("/usr/bin/python3 -c \"import vobject,sys; c=vobject.readOne(open('" + out +
                              "').read()); sys.exit(0 if c.fn.value=='Given5 Family5' and c.tel.value=="
                              "'+447000000005' else 1)\"")
                                 .c_str()));
  }
  // The built card stores back as the same contact.
  const tBTAPP_VCARD_RESULT* r = btapp_vcard_store_vcard("/sdcard/card.vcf", 0);
  // N is put together again as "Given5 Family5", the name of person 5, so policy 0 finds that
  // contact and stores nothing.
  EXPECT_EQ(BTAPP_VCARD_DUPLICATE, r->status);
  EXPECT_EQ("Given5 Family5", std::string(r->name));
  // In turn: a table that is not accepted, no table at all, text after the id, a dialling entry
  // without its name, and a well-formed URI for a person who does not exist.
  for (const char* bad : {"content://contacts/people/5", "nothing", "content://contacts/view_v1_people/5x",
                          "obex://fdn/5551234", "content://contacts/view_v1_people/99"}) {
    SCOPED_TRACE(bad);
    std::string b = bad;
    const bool ok = btapp_vcard_build_vcard(b.data(), "/sdcard/bad.vcf");
    if (std::string(bad).find("/99") != std::string::npos) {
      EXPECT_TRUE(ok);  // no such person: an empty card
    } else {
      EXPECT_FALSE(ok);
    }
  }
}

TEST_F(VcardStore, ContactEntriesAreReadFromEachTableSetWithinTheCardLimit) {
  kvl_test::LogCapture log;
  // One person in the SIM tables, one in the owner's profile (tables the
  // contacts provider adds), and a contact too large for a card.
  const std::string big(7000, 'n');
  // With the 2000-byte company below, this makes 9000 bytes, over the card limit of 8224, while
  // each text alone fits into one value of 7168.
  const std::string sql =
      "INSERT INTO sim_people (_id, name) VALUES (41, 'Sim Person');"
      "INSERT INTO sim_phones (person, type, number, isprimary) VALUES (41, 2, '+4100', 1);"
      "CREATE TABLE myprofile_people (_id INTEGER PRIMARY KEY, name TEXT, notes TEXT);"
      "CREATE TABLE myprofile_phones (_id INTEGER PRIMARY KEY, person INTEGER, type INTEGER, number TEXT, isprimary INTEGER);"
      "CREATE TABLE myprofile_contact_methods (_id INTEGER PRIMARY KEY, person INTEGER, kind INTEGER, type INTEGER, isprimary INTEGER, data TEXT);"
      "CREATE TABLE myprofile_organizations (_id INTEGER PRIMARY KEY, person INTEGER, type INTEGER, isprimary INTEGER, company TEXT, title TEXT);"
      "CREATE TABLE myprofile_photos (_id INTEGER PRIMARY KEY, person INTEGER, data BLOB);"
      "INSERT INTO myprofile_people VALUES (1, 'Me Myself', '');"
      "INSERT INTO myprofile_phones VALUES (1, 1, 1, '+4299', 0);"
      "INSERT INTO myprofile_contact_methods VALUES (1, 1, 1, 1, 1, 'me@example.org');"
      "INSERT INTO myprofile_organizations VALUES (1, 1, 1, 0, 'Own Co', 'Owner');"
      "INSERT INTO people (_id, name, notes) VALUES (77, 'Big Card', '" + big + "');"
      "INSERT INTO organizations (person, company) VALUES (77, '" + std::string(2000, 'c') + "');";
  // The SQL stands in double quotes for the shell, so it may hold single quotes but no double
  // quotes or dollar signs.
  ASSERT_EQ(0, std::system(("sqlite3 '" + db_ + "' \"" + sql + "\"").c_str()));

  struct Case {
    UINT8 set;
    UINT32 id;
    std::vector<std::string> lines;  // in the card, in order
  };
  const Case cases[] = {
      {BTAPP_VCARD_SET_CONTACTS, 5, {"N;CHARSET=UTF-8:Family5;Given5", "TEL;PREF;VOICE;CELL:+447000000005",
                                     "ORG;CHARSET=UTF-8:Works 5"}},
      {BTAPP_VCARD_SET_SIM, 41, {"N;CHARSET=UTF-8:Person;Sim", "FN;CHARSET=UTF-8:Sim Person", "TEL;PREF;VOICE;CELL:+4100"}},
      {BTAPP_VCARD_SET_PROFILE, 1, {"N;CHARSET=UTF-8:Myself;Me", "TEL;HOME;VOICE:+4299",
                                    "EMAIL;PREF;INTERNET:me@example.org", "ORG;CHARSET=UTF-8:Own Co",
                                    "TITLE;CHARSET=UTF-8:Owner"}},
  };
  pbsql::Db db;
  ASSERT_TRUE(db.open(false));
  for (const Case& c : cases) {
    // The casts give both list elements one type, without which the loop's list would not compile.
    // The same open handle serves all three sets, so a read must not close it.
    for (const pbsql::Db* handle : {static_cast<const pbsql::Db*>(nullptr), static_cast<const pbsql::Db*>(&db)}) {
      SCOPED_TRACE(std::to_string(c.set) + (handle ? " on the caller's handle" : " on its own handle"));
      std::vector<UINT8> out(BTAPP_VCARD_TEXT_LEN, 0xEE);
      // Set again for each call, since the call replaces the buffer's size with the card's length.
      UINT16 len = UINT16(out.size());
      // Cleared so that the build line looked for below can only come from this call.
      log.clear();
      ASSERT_EQ(BTA_OP_OK, btapp_vcard_read_contact_entry(handle, c.set, c.id, out.data(), &len));
      const std::string card(reinterpret_cast<char*>(out.data()), len);
      EXPECT_EQ(0u, card.rfind("BEGIN:VCARD\r\nVERSION:2.1\r\n", 0)) << card;
      size_t at = 0;
      for (const std::string& l : c.lines) {
        // The search goes on from the previous match, which enforces the order. Once a line is
        // missing, the position is npos and the later lines fail too.
        at = card.find(l + "\r\n", at);
        EXPECT_NE(std::string::npos, at) << l << " in\n" << card;
      }
      // The " (" after the number keeps a length such as 12 from matching a logged 123.
      EXPECT_TRUE(log.contains("Build Status:0, Len:" + std::to_string(len) + " (")) << card;
    }
  }
  // A person that is not there: an empty card.
  std::vector<UINT8> out(BTAPP_VCARD_TEXT_LEN);
  UINT16 len = UINT16(out.size());
  // Id 5 exists among the contacts but not on the SIM, so an empty card also shows that the sets
  // are kept apart.
  EXPECT_EQ(BTA_OP_OK, btapp_vcard_read_contact_entry(nullptr, BTAPP_VCARD_SET_SIM, 5, out.data(), &len));
  EXPECT_EQ("BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD\r\n", std::string(reinterpret_cast<char*>(out.data()), len));

  // The card's limit holds whatever the buffer, and a buffer smaller than
  // the card gets nothing; a set that does not exist reads nothing.
  struct Bad {
    const char* what;
    UINT8 set;
    UINT32 id;
    size_t room;
  };
  const Bad bad[] = {
      {"a card over the limit in a larger buffer", BTAPP_VCARD_SET_CONTACTS, 77, 2 * BTAPP_VCARD_TEXT_LEN},
      {"a buffer smaller than the card", BTAPP_VCARD_SET_CONTACTS, 5, 40},
      {"no such table set", 3, 5, BTAPP_VCARD_TEXT_LEN},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    // One byte more than the call is told about. It must still hold its fill value afterwards.
    std::vector<UINT8> room(b.room + 1, 0xEE);
    UINT16 n = UINT16(b.room);
    EXPECT_NE(BTA_OP_OK, btapp_vcard_read_contact_entry(nullptr, b.set, b.id, room.data(), &n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(0xEE, room[b.room]) << "written past the buffer";
  }
  // A build of the big contact fails and writes no file.
  char uri[] = "content://contacts/view_v1_people/77";
  root_.write("sdcard/.keep", "");
  EXPECT_FALSE(btapp_vcard_build_vcard(uri, "/sdcard/big.vcf"));
  struct stat st {};
  // The stat has to fail: a build that does not succeed must leave no file behind, not even an
  // empty one.
  EXPECT_NE(0, stat((root_.path() + "/sdcard/big.vcf").c_str(), &st));
}

}  // namespace

// The object push server glue in the daemon itself, driven as the
// framework drives it: kvld on controller a over the fixture contacts
// database (scripts/make-contacts-db), the test as the framework's
// Bluetooth service on DTUN, a whole stack on controller b as the remote
// object push client. A card pushed from b is asked about, granted,
// received and stored as a contact; a push onto a link in the exchange
// folder writes nothing through it; a refused push leaves no file and no
// row; b pulls the owner card the framework made from a contact. Both
// controllers count no fault; every frame decodes in tshark, none
// malformed.
#include <cstdlib>
#include <string>
#include <vector>

#include "bta/op/bta_op_api.h"
#include "glue_e2e_fixture.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

const char kAddrA[] = "02:4B:56:00:00:0A";
const char kDbRel[] = "a/data/data/com.android.providers.contacts/databases/contacts2.db";

std::string src(const std::string& rel) {
  const char* d = std::getenv("KVL_SRC_DIR");
  return std::string(d ? d : ".") + "/" + rel;
}

// A path field of the framework: the text, zero padded to 513 bytes.
Bytes path_field(const std::string& s) {
  Bytes b(513, 0);
  std::copy(s.begin(), s.end(), b.begin());
  return b;
}
std::string field(const Bytes& b, size_t at, size_t len) {
  if (b.size() < at + len) return "<short>";
  std::string s(b.begin() + at, b.begin() + at + len);
  return s.substr(0, s.find('\0'));
}

class OpGlueE2e : public kvl_e2e::GlueE2e {
 protected:
  OpGlueE2e() : GlueE2e(SUB_PBS) {}
  void Prepare() override {
    root_.write("a/opp/.keep", "");
    root_.write("a/data/data/com.android.providers.contacts/databases/.keep", "");
    root_.write("b/sdcard/in/.keep", "");
    ASSERT_EQ(0, std::system(("/usr/bin/python3 '" + src("scripts/make-contacts-db") + "' '" + db() + "' 3").c_str()));
  }
  std::string db() { return root_.path() + "/" + kDbRel; }
  std::string sql(const std::string& q) {
    std::string r = kvl::test::run("sqlite3 '" + db() + "' \"" + q + "\"");
    while (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
  }
  // The next signal `id`; an object push signal of another kind on the
  // way fails the test, others (progress, open, the link's) are skipped.
  std::optional<Bytes> wait_signal(uint16_t id) {
    while (auto s = signal()) {
      if (s->first == id) return s->second;
      const bool op = s->first >= DTUN_SIG_OPC_ENABLE && s->first <= DTUN_SIG_OP_STORE_VCARD;
      if (op && s->first != DTUN_SIG_OPS_PROGRESS && s->first != DTUN_SIG_OPS_OPEN && s->first != DTUN_SIG_OPS_CLOSE) {
        ADD_FAILURE() << "signal " << s->first << " while waiting for " << id;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
  void grant(uint8_t oper, uint8_t access, const std::string& path) {
    Bytes g = {oper, access};
    Bytes t = path_field(path);
    g.insert(g.end(), t.begin(), t.end());
    method(DTUN_METHOD_OP_GRANT_ACCESS, g);
  }
};

TEST_F(OpGlueE2e, PushedCardsAreAskedAboutAndStoredAndTheOwnerCardIsPulled) {
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Pushed;Paula\r\nFN:Paula Pushed\r\nTEL;CELL:+15550001\r\nEND:VCARD\r\n";
  root_.write("b/sdcard/paula.vcf", card);
  root_.write("b/sdcard/rita.vcf",
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Refused;Rita\r\nTEL;CELL:+15550002\r\nEND:VCARD\r\n");
  ASSERT_EQ("3", sql("SELECT count(*) FROM people"));

  ASSERT_TRUE(MakeConnectable()) << diag();
  method(DTUN_METHOD_OP_SET_EXCHANGE_FOLDER, path_field("/opp"));
  ASSERT_TRUE(b_->Ok("opc_enable 0")) << diag();
  ASSERT_EQ("opc enable", ev("opc enable")) << diag();

  // A push granted: received, then stored as a contact.
  ASSERT_TRUE(b_->Ok(std::string("opc_push ") + kAddrA + " 1 /sdcard/paula.vcf")) << diag();
  auto s = wait_signal(DTUN_SIG_OPS_ACCESS_REQUEST);
  ASSERT_TRUE(s) << diag();
  ASSERT_EQ(785u, s->size());
  EXPECT_EQ("02:4B:56:00:00:0B", field(*s, 248, 18));
  EXPECT_EQ(BTA_OP_OPER_PUSH, (*s)[266]);
  EXPECT_EQ(BTA_OP_VCARD21_FMT, (*s)[267]);
  EXPECT_EQ("/opp/paula.vcf", field(*s, 268, 513));
  grant(BTA_OP_OPER_PUSH, BTA_OP_ACCESS_ALLOW, "/opp/paula.vcf");
  s = wait_signal(DTUN_SIG_OPS_OBJECT_RECEIVED);
  ASSERT_TRUE(s) << diag();
  ASSERT_EQ(514u, s->size());
  EXPECT_EQ(BTA_OP_VCARD21_FMT, (*s)[0]);
  EXPECT_EQ("/opp/paula.vcf", field(*s, 1, 513));
  EXPECT_EQ("opc pushed /sdcard/paula.vcf 0", ev("opc pushed")) << diag();
  EXPECT_TRUE(root_.read("a/opp/paula.vcf") == card);
  Bytes st = path_field("/opp/paula.vcf");
  st.push_back(0);  // duplicate policy 0: keep an existing contact of the name
  st.push_back(0);
  method(DTUN_METHOD_OP_STORE_VCARD, st);
  s = wait_signal(DTUN_SIG_OP_STORE_VCARD);
  ASSERT_TRUE(s) << diag();
  ASSERT_EQ(547u, s->size());
  EXPECT_EQ(1, (*s)[0] | ((*s)[1] << 8)) << "stored";
  EXPECT_EQ("/opp/paula.vcf", field(*s, 2, 513));
  const std::string row = std::to_string((*s)[545] | ((*s)[546] << 8));
  EXPECT_EQ("4", sql("SELECT count(*) FROM people"));
  EXPECT_EQ(row + "|Paula Pushed", sql("SELECT _id, name FROM people WHERE name LIKE '%Paula%'"));
  EXPECT_EQ("+15550001", sql("SELECT number FROM phones WHERE person=" + row));

  // A push granted onto a link in the exchange folder: refused by the
  // server, the file the link points to untouched.
  root_.write("a/outside/secret.vcf", "secret");
  root_.write("b/sdcard/link.vcf", card);
  ASSERT_EQ(0, symlink((root_.path() + "/a/outside/secret.vcf").c_str(), (root_.path() + "/a/opp/link.vcf").c_str()));
  ASSERT_TRUE(b_->Ok(std::string("opc_push ") + kAddrA + " 1 /sdcard/link.vcf")) << diag();
  s = wait_signal(DTUN_SIG_OPS_ACCESS_REQUEST);
  ASSERT_TRUE(s) << diag();
  EXPECT_EQ("/opp/link.vcf", field(*s, 268, 513));
  grant(BTA_OP_OPER_PUSH, BTA_OP_ACCESS_ALLOW, "/opp/link.vcf");
  const std::string through = ev("opc pushed");
  EXPECT_EQ(0u, through.rfind("opc pushed /sdcard/link.vcf ", 0)) << through << diag();
  EXPECT_NE("opc pushed /sdcard/link.vcf 0", through);
  EXPECT_EQ("secret", root_.read("a/outside/secret.vcf"));

  // A push refused: b told, no file, no row.
  ASSERT_TRUE(b_->Ok(std::string("opc_push ") + kAddrA + " 1 /sdcard/rita.vcf")) << diag();
  s = wait_signal(DTUN_SIG_OPS_ACCESS_REQUEST);
  ASSERT_TRUE(s) << diag();
  EXPECT_EQ("/opp/rita.vcf", field(*s, 268, 513));
  grant(BTA_OP_OPER_PUSH, BTA_OP_ACCESS_FORBID, "/opp/rita.vcf");
  const std::string refused = ev("opc pushed");
  EXPECT_EQ(0u, refused.rfind("opc pushed /sdcard/rita.vcf ", 0)) << refused;
  EXPECT_NE("opc pushed /sdcard/rita.vcf 0", refused);
  EXPECT_NE(0, access((root_.path() + "/a/opp/rita.vcf").c_str(), F_OK));
  EXPECT_EQ("4", sql("SELECT count(*) FROM people"));
  EXPECT_EQ("", sql("SELECT _id FROM people WHERE name LIKE '%Rita%'"));

  // The owner card: made from contact 1, named in the setting, pulled by b.
  Bytes mk(50, 0);
  const std::string ref = "content://contacts/view_v1_people/1";
  std::copy(ref.begin(), ref.end(), mk.begin());
  Bytes out = path_field("/opp/owner.vcf");
  mk.insert(mk.end(), out.begin(), out.end());
  method(DTUN_METHOD_OP_CREATE_VCARD, mk);
  s = wait_signal(DTUN_SIG_OP_CREATE_VCARD);
  ASSERT_TRUE(s) << diag();
  ASSERT_LE(1u, s->size());
  EXPECT_EQ(1, (*s)[0]) << "built";
  EXPECT_EQ("/opp/owner.vcf", field(*s, 1, 513));
  const std::string owner = root_.read("a/opp/owner.vcf");
  EXPECT_NE(std::string::npos, owner.find("Given1")) << owner;
  method(DTUN_METHOD_OP_SET_OWNER_VCARD, path_field("owner.vcf"));
  // The setting has no answer: a method that has one, sent behind it on the
  // same channel, is answered only once the setting is taken.
  method(DTUN_METHOD_DM_GET_LOCAL_INFO, {});
  ASSERT_TRUE(wait_signal(DTUN_SIG_DM_LOCAL_INFO)) << diag();
  ASSERT_TRUE(b_->Ok(std::string("opc_pull ") + kAddrA + " /sdcard/in")) << diag();
  s = wait_signal(DTUN_SIG_OPS_ACCESS_REQUEST);
  ASSERT_TRUE(s) << diag();
  EXPECT_EQ(BTA_OP_OPER_PULL, (*s)[266]);
  EXPECT_EQ("/opp/owner.vcf", field(*s, 268, 513));
  grant(BTA_OP_OPER_PULL, BTA_OP_ACCESS_ALLOW, "/opp/owner.vcf");
  EXPECT_EQ("opc object owner.vcf 0", ev("opc object")) << diag();
  EXPECT_TRUE(root_.read("b/sdcard/in/owner.vcf") == owner) << root_.read("b/sdcard/in/owner.vcf");

  ASSERT_TRUE(b_->Ok("opc_close")) << diag();
  ev("opc close");
  StopKvld();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) EXPECT_EQ("", kvl::test::capture_faults(cap(i))) << cap(i);
  EXPECT_NE("", kvl::test::run("tshark -r '" + cap(0) + "' -Y obex 2>/dev/null | head -1")) << "no OBEX decoded";
}

}  // namespace

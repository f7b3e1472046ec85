// The file transfer server against the OBEX engine's own client on the
// simulated air (bta_obx_test_util.h), with the call-outs on a temporary
// device root; the test plays the file transfer glue. Every OBEX packet
// of the air decodes in tshark, none malformed, and agrees with our
// decoder.
#include <sys/stat.h>

#include "bta/fs/bta_fs_co.h"
#include "bta/fs/testing/bta_obx_test_util.h"
#include "bta/ft/bta_fts_int.h"

namespace {

using namespace bta_obx_test;

const UINT8 kFtpTarget[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2,
                              0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};

// The glue's answer to an access event: the answer, and for a put the path.
std::function<std::pair<UINT8, std::string>(const tBTA_FTS_ACCESS&)> g_access;

void fts_cback(tBTA_FTS_EVT event, tBTA_FTS* p) {
  char b[400];
  switch (event) {
    case BTA_FTS_ENABLE_EVT:
      snprintf(b, sizeof b, "enable %d", p ? p->status : -1);
      break;
    case BTA_FTS_ACCESS_EVT:
      snprintf(b, sizeof b, "access %d %s", p->access.oper, p->access.p_name);
      break;
    case BTA_FTS_PROGRESS_EVT:
      snprintf(b, sizeof b, "progress %u", p->prog.bytes);
      break;
    case BTA_FTS_PUT_CMPL_EVT:
    case BTA_FTS_GET_CMPL_EVT:
    case BTA_FTS_DEL_CMPL_EVT:
      snprintf(b, sizeof b, "%s %s %d",
               event == BTA_FTS_PUT_CMPL_EVT   ? "put_cmpl"
               : event == BTA_FTS_GET_CMPL_EVT ? "get_cmpl"
                                               : "del_cmpl",
               p->obj.p_name, p->obj.status);
      break;
    default:
      snprintf(b, sizeof b, "evt %d", event);
      break;
  }
  g_app.push_back(b);
  if (event != BTA_FTS_ACCESS_EVT) return;
  if (p->access.oper == BTA_FT_OPER_LIST) {
    // The glue lets the listing go on.
    bta_fs_ci_direntry(BTA_FS_ST_OK, BTA_FTS_CI_DIRENTRY_EVT);
    return;
  }
  auto [answer, name] = g_access ? g_access(p->access) : std::pair<UINT8, std::string>{BTA_FT_ACCESS_ALLOW, ""};
  BTA_FtsAccessRsp(p->access.oper, answer, name.empty() ? p->access.p_name : name.c_str());
}

class BtaFtsTest : public BtaObxTest {
 protected:
  void SetUp() override {
    BtaObxTest::SetUp();
    g_access = nullptr;
    step([] { BTA_FtsEnable(0, "OBEX File Transfer", "/sdcard", FALSE, 0, nullptr, fts_cback, 3); });
    ASSERT_EQ((std::vector<std::string>{"enable 0"}), g_app);
    ASSERT_EQ(BTA_FTS_LISTEN_ST, bta_fts_state());
    server_started(bta_fts_obx_handle(), bta_fts_scn());
    g_app.clear();
  }
  void TearDown() override {
    step([] { BTA_FtsDisable(); });
    EXPECT_EQ(BTA_FTS_IDLE_ST, bta_fts_state());
    BtaObxTest::TearDown();
  }
  void connect(UINT16 mtu = 1000) { BtaObxTest::connect(mtu, kFtpTarget, BTA_FTS_CONN_ST, bta_fts_state); }
  std::vector<std::string> fts_events(const std::string& prefix) const { return app_events(prefix); }
};

TEST_F(BtaFtsTest, ListingOverThreePacketsReassemblesToAWellFormedDocument) {
  ASSERT_NO_FATAL_FAILURE(connect(400));
  std::filesystem::create_directories(sd("docs/inner"));
  write("docs/a&b.txt", "12345");
  std::string names = "a&b.txt\n";
  for (int i = 0; i < 8; ++i) {
    write("docs/file" + std::to_string(i) + ".bin", std::string(size_t(i * 100), 'x'));
    names += "file" + std::to_string(i) + ".bin\n";
  }
  write("docs/hidden.txt", "not in the browse list");
  browse(names);
  ASSERT_EQ(OBX_RSP_OK, setpath(OBX_SPF_NO_CREATE, "docs"));
  std::vector<Rsp> r = get("", "x-obex/folder-listing");
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_CONTINUE, OBX_RSP_OK}), codes(r));
  std::string doc;
  for (const Rsp& p : r) doc += p.body;
  EXPECT_TRUE(r.back().end);
  EXPECT_EQ(0u, doc.find(BTA_FS_FL_HEADER BTA_FS_FL_PARENT)) << doc;
  EXPECT_NE(std::string::npos, doc.find(" <folder name=\"inner\"/>\n")) << doc;
  EXPECT_NE(std::string::npos, doc.find(" <file name=\"a&amp;b.txt\" size=\"5\" user-perm=\"R\" created=\"")) << doc;
  EXPECT_NE(std::string::npos, doc.find(" <file name=\"file4.bin\" size=\"400\"")) << doc;
  EXPECT_EQ(std::string::npos, doc.find("hidden.txt")) << doc;
  const std::string path = root_.path() + "/listing.xml";
  std::ofstream(path) << doc;
  EXPECT_TRUE(xmllint_ok(path)) << doc;
  std::ofstream(path) << doc.substr(0, doc.size() - 2);
  EXPECT_FALSE(xmllint_ok(path)) << "the check can fail";
  EXPECT_EQ((std::vector<std::string>{"access 5 /sdcard/docs", "access 0 /sdcard/docs"}), fts_events("access"));
  // The root has no parent line; a file named, not a folder, is not found.
  ASSERT_EQ(OBX_RSP_OK, setpath(OBX_SPF_BACKUP | OBX_SPF_NO_CREATE, nullptr));
  const std::string root_doc = listing();
  EXPECT_EQ(0u, root_doc.find(BTA_FS_FL_HEADER " <folder name=\"docs\"/>")) << root_doc;
  // The sub-folder named from its parent gives the same document.
  EXPECT_EQ(doc, listing("docs"));
  write("top.txt", "x");
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_NOT_FOUND}), codes(get("top.txt", "x-obex/folder-listing")));
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(get("../sdcard", "x-obex/folder-listing")));
  check_capture(10);
}

TEST_F(BtaFtsTest, GetAnswersLengthThenBodiesWithProgress) {
  ASSERT_NO_FATAL_FAILURE(connect(4038));
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + (i >> 8));
  write("ten.bin", data);
  write("empty.bin", "");
  std::vector<Rsp> r = get("ten.bin");
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_CONTINUE, OBX_RSP_CONTINUE, OBX_RSP_OK}), codes(r));
  EXPECT_EQ(10000, r[0].length);
  EXPECT_EQ("", r[0].body);
  EXPECT_TRUE(data == r[1].body + r[2].body + r[3].body);
  EXPECT_TRUE(r[3].end);
  EXPECT_EQ((std::vector<std::string>{"progress 4000", "progress 4000", "progress 2000"}), fts_events("progress"));
  EXPECT_EQ((std::vector<std::string>{"get_cmpl /sdcard/ten.bin 0"}), fts_events("get_cmpl"));
  // An empty file: one answer with Length 0 and an empty End-of-Body.
  r = get("empty.bin");
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_OK}), codes(r));
  EXPECT_EQ(0, r[0].length);
  EXPECT_TRUE(r[0].end);
  // Refused by the glue, missing, and refused by the platform.
  g_access = [](const tBTA_FTS_ACCESS&) { return std::pair<UINT8, std::string>{BTA_FT_ACCESS_FORBID, ""}; };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_UNAUTHORIZED}), codes(get("ten.bin")));
  g_access = nullptr;
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_NOT_FOUND}), codes(get("none.bin")));
  alter = [](BT_HDR* p) {
    if (p->event == BTA_FTS_CI_OPEN_EVT) {
      auto* o = reinterpret_cast<tBTA_FS_CI_OPEN_EVT*>(p);
      if (o->status == BTA_FS_ST_OK) close(o->fd);
      o->status = BTA_FS_ST_DENIED;
    }
  };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_UNAUTHORIZED}), codes(get("ten.bin")));
  // A read that ends early ends the get with what it had; a failed read
  // gives 0x50 and the file is closed.
  alter = [](BT_HDR* p) {
    if (p->event == BTA_FTS_CI_READ_EVT) reinterpret_cast<tBTA_FS_CI_READ_EVT*>(p)->status = BTA_FS_ST_EOF;
  };
  r = get("ten.bin");
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_OK}), codes(r));
  EXPECT_TRUE(data.substr(0, 4000) == r[1].body) << r[1].body.size();
  alter = [](BT_HDR* p) {
    if (p->event == BTA_FTS_CI_READ_EVT) reinterpret_cast<tBTA_FS_CI_READ_EVT*>(p)->status = BTA_FS_ST_FAIL;
  };
  g_app.clear();
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_INTERNAL_SERVER_ERROR}), codes(get("ten.bin")));
  EXPECT_EQ((std::vector<std::string>{"get_cmpl /sdcard/ten.bin 1"}), fts_events("get_cmpl"));
  alter = nullptr;
  EXPECT_EQ(4u, codes(get("ten.bin")).size()) << "the server serves on";
  check_capture(20);
}

TEST_F(BtaFtsTest, PutStoresWholeOrNothing) {
  ASSERT_NO_FATAL_FAILURE(connect());
  std::string data(20000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 13 + (i >> 9));
  std::vector<Rsp> r = put("big.bin", data);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(OBX_RSP_OK, r.back().code);
  EXPECT_TRUE(read_file(sd("big.bin")) == data);
  EXPECT_EQ((std::vector<std::string>{"access 1 /sdcard/big.bin"}), fts_events("access"));
  EXPECT_EQ((std::vector<std::string>{"put_cmpl /sdcard/big.bin 0"}), fts_events("put_cmpl"));
  EXPECT_EQ(29u, fts_events("progress").size());
  // Empty: created, OK.
  r = put("empty.txt", "");
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_OK}), codes(r));
  EXPECT_TRUE(exists("empty.txt"));
  EXPECT_EQ("", read_file(sd("empty.txt")));
  // The glue stores it under another name of its choice.
  g_access = [](const tBTA_FTS_ACCESS&) { return std::pair<UINT8, std::string>{BTA_FT_ACCESS_ALLOW, "/sdcard/docs/x"}; };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_OK}), codes(put("y", "abc")));
  EXPECT_EQ("abc", read_file(sd("docs/x")));
  EXPECT_FALSE(exists("y"));
  // A path from the glue too long for the server is refused, never cut
  // to a shorter (other) file's name.
  // "/sdcard", slashes, "abcd": one character longer than a path may be;
  // cut to fit it would name "abc".
  const std::string long_path = "/sdcard" + std::string(p_bta_fs_cfg->max_path_len + 1 - 11, '/') + "abcd";
  g_access = [&](const tBTA_FTS_ACCESS&) { return std::pair<UINT8, std::string>{BTA_FT_ACCESS_ALLOW, long_path}; };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_INTERNAL_SERVER_ERROR}), codes(put("z", "abc")));
  EXPECT_FALSE(exists("abc"));
  EXPECT_FALSE(exists("abcd"));
  EXPECT_FALSE(exists("z"));
  // Refused: 0x41 and no file.
  g_access = [](const tBTA_FTS_ACCESS&) { return std::pair<UINT8, std::string>{BTA_FT_ACCESS_FORBID, ""}; };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_UNAUTHORIZED}), codes(put("no.bin", data)));
  EXPECT_FALSE(exists("no.bin"));
  g_access = nullptr;
  // Aborted half way: answered 0x20, the partial file is gone.
  g_app.clear();
  r = put("part.bin", data, 700, 5);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(OBX_ABORT_RSP_EVT, r.back().event);
  EXPECT_EQ(OBX_RSP_OK, r.back().code);
  EXPECT_FALSE(exists("part.bin"));
  EXPECT_EQ((std::vector<std::string>{"put_cmpl /sdcard/part.bin 1"}), fts_events("put_cmpl"));
  // A full medium on the third write: 0x60 and the partial file is gone.
  int writes = 0;
  alter = [&writes](BT_HDR* p) {
    if (p->event == BTA_FTS_CI_WRITE_EVT && ++writes == 3)
      reinterpret_cast<tBTA_FS_CI_WRITE_EVT*>(p)->status = BTA_FS_ST_NO_SPACE;
  };
  r = put("full.bin", data);
  EXPECT_EQ(OBX_RSP_DATABASE_FULL, r.back().code);
  EXPECT_FALSE(exists("full.bin"));
  alter = nullptr;
  // A folder that may not be written.
  bta_fs_co_set_owner({getuid() + 1, getgid() + 1, FALSE});
  chmod(sd("").c_str(), 0755);
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_UNAUTHORIZED}), codes(put("ro.bin", "x")));
  bta_fs_co_set_owner({getuid(), getgid(), FALSE});
  EXPECT_FALSE(exists("ro.bin"));
  check_capture(40);
}

// The name rule, for every request that takes a name from the peer.
TEST_F(BtaFtsTest, NamesThatLeaveTheFolderAreRefused) {
  ASSERT_NO_FATAL_FAILURE(connect());
  std::filesystem::create_directories(root_.path() + "/sdcard/docs/.git");
  write("docs/ok.txt", "fine");
  root_.write("secret.txt", "outside");
  for (const char* name : {"..", ".", "../secret.txt", "a/b", "a\\b", "docs/ok.txt", "docs/..", "/etc"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(get(name)));
    EXPECT_EQ(OBX_RSP_BAD_REQUEST, put(name, "x").back().code);
    EXPECT_EQ(OBX_RSP_BAD_REQUEST, del(name));
    EXPECT_EQ(OBX_RSP_NOT_FOUND, setpath(OBX_SPF_NO_CREATE, name));
    EXPECT_EQ(OBX_RSP_NOT_FOUND, setpath(0, name));
  }
  EXPECT_EQ("outside", root_.read("secret.txt"));
  EXPECT_TRUE(fts_events("access").empty());
  // Plain names still work, and the destination of a move may name a
  // folder below the root but never climb out of it.
  EXPECT_EQ(OBX_RSP_OK, setpath(OBX_SPF_NO_CREATE, "docs"));
  for (const char* dest : {"../../secret.txt", "/docs/../../secret.txt", "/./x", "/docs//x", "a\\b"})
    EXPECT_EQ(OBX_RSP_BAD_REQUEST, action(OBX_ACT_MOVE, "ok.txt", dest)) << dest;
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_OK}), codes(get("ok.txt")));
  check_capture(20);
}

// A name that only begins with a dot is a file or folder of the current
// folder like any other (a phone's folders hold ".nomedia"): it is served,
// stored, entered, made, named as a destination and deleted.
TEST_F(BtaFtsTest, NamesThatBeginWithADotAreServed) {
  ASSERT_NO_FATAL_FAILURE(connect());
  const std::pair<const char*, const char*> files[] = {{".nomedia", "none"}, {"...", "dots"}, {"a..b.txt", "ab"}};
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    write(name, data);
    const std::vector<Rsp> r = get(name);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(OBX_RSP_OK, r.back().code);
    std::string got;
    for (const Rsp& p : r) got += p.body;
    EXPECT_EQ(data, got);
  }
  EXPECT_EQ(OBX_RSP_OK, put(".pushed", "pushed").back().code);
  EXPECT_EQ("pushed", read_file(sd(".pushed")));
  std::filesystem::create_directories(sd(".cfg"));
  EXPECT_EQ(OBX_RSP_OK, setpath(OBX_SPF_NO_CREATE, ".cfg"));
  EXPECT_EQ(OBX_RSP_OK, setpath(0, ".made"));
  EXPECT_TRUE(std::filesystem::is_directory(sd(".cfg/.made")));
  EXPECT_EQ(OBX_RSP_OK, setpath(OBX_SPF_BACKUP | OBX_SPF_NO_CREATE, nullptr));
  EXPECT_EQ(OBX_RSP_OK, setpath(OBX_SPF_BACKUP | OBX_SPF_NO_CREATE, nullptr));
  // A move to such a name passes the rule and reaches the platform, which
  // offers no move (0x50).
  EXPECT_EQ(OBX_RSP_INTERNAL_SERVER_ERROR, action(OBX_ACT_MOVE, ".pushed", "/.cfg/.moved"));
  EXPECT_EQ(OBX_RSP_OK, del(".nomedia"));
  EXPECT_FALSE(exists(".nomedia"));
  EXPECT_EQ((std::vector<std::string>{"access 2 /sdcard/.nomedia", "access 2 /sdcard/...", "access 2 /sdcard/a..b.txt",
                                      "access 1 /sdcard/.pushed", "access 5 /sdcard/.cfg", "access 6 /sdcard/.cfg/.made",
                                      "access 8 /sdcard/.pushed", "access 3 /sdcard/.nomedia"}),
            fts_events("access"));
  check_capture(20);
}

TEST_F(BtaFtsTest, SetPathDeleteAndActionsAnswerTheirCodes) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // At the root there is no way up.
  EXPECT_EQ(OBX_RSP_NOT_FOUND, setpath(OBX_SPF_BACKUP | OBX_SPF_NO_CREATE, nullptr));
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, setpath(OBX_SPF_BACKUP, "x"));
  // Create: a new folder, asked as operation 6; an existing one only
  // changes into it (operation 5).
  EXPECT_EQ(OBX_RSP_OK, setpath(0, "made"));
  EXPECT_TRUE(std::filesystem::is_directory(sd("made")));
  EXPECT_EQ(OBX_RSP_OK, setpath(OBX_SPF_BACKUP | OBX_SPF_NO_CREATE, nullptr));
  EXPECT_EQ(OBX_RSP_OK, setpath(0, "docs"));
  EXPECT_EQ((std::vector<std::string>{"access 6 /sdcard/made", "access 5 /sdcard/docs"}), fts_events("access"));
  EXPECT_EQ(OBX_RSP_NOT_FOUND, setpath(OBX_SPF_NO_CREATE, "missing"));
  EXPECT_EQ(OBX_RSP_OK, setpath(OBX_SPF_NO_CREATE, nullptr));  // to the root
  g_access = [](const tBTA_FTS_ACCESS& a) {
    return std::pair<UINT8, std::string>{a.oper == BTA_FT_OPER_CHG_DIR ? BTA_FT_ACCESS_FORBID : BTA_FT_ACCESS_ALLOW,
                                         ""};
  };
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, setpath(OBX_SPF_NO_CREATE, "docs"));
  g_access = nullptr;
  // Delete: a file, a folder with content (the platform removes it
  // whole), a missing one; refused by the glue.
  write("f.txt", "x");
  write("made/in.txt", "x");
  g_app.clear();
  EXPECT_EQ(OBX_RSP_OK, del("f.txt"));
  EXPECT_EQ(OBX_RSP_OK, del("made"));
  EXPECT_FALSE(exists("f.txt"));
  EXPECT_FALSE(exists("made"));
  EXPECT_EQ(OBX_RSP_NOT_FOUND, del("f.txt"));
  EXPECT_EQ((std::vector<std::string>{"access 3 /sdcard/f.txt", "access 4 /sdcard/made"}), fts_events("access"));
  EXPECT_EQ((std::vector<std::string>{"del_cmpl /sdcard/f.txt 0", "del_cmpl /sdcard/made 0"}), fts_events("del_cmpl"));
  write("g.txt", "x");
  g_access = [](const tBTA_FTS_ACCESS&) { return std::pair<UINT8, std::string>{BTA_FT_ACCESS_FORBID, ""}; };
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, del("g.txt"));
  EXPECT_TRUE(exists("g.txt"));
  g_access = nullptr;
  // Actions: a move onto an existing object, a missing source, no
  // destination; an allowed copy, move and set-permissions each get one
  // answer from the platform (which does not offer them: 0x50), and the
  // session goes on.
  write("h.txt", "x");
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, action(OBX_ACT_MOVE, "g.txt", "h.txt"));
  EXPECT_EQ(OBX_RSP_NOT_FOUND, action(OBX_ACT_COPY, "none.txt", "z.txt"));
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, action(OBX_ACT_COPY, "g.txt", nullptr));
  g_rsps.clear();
  EXPECT_EQ(OBX_RSP_INTERNAL_SERVER_ERROR, action(OBX_ACT_COPY, "g.txt", "z.txt"));
  EXPECT_EQ(1u, g_rsps.size());
  EXPECT_EQ(OBX_RSP_INTERNAL_SERVER_ERROR, action(OBX_ACT_MOVE, "g.txt", "/docs/z.txt"));
  EXPECT_EQ(OBX_RSP_INTERNAL_SERVER_ERROR, action(OBX_ACT_PERMISSION, "g.txt", nullptr));
  EXPECT_EQ(OBX_RSP_OK, del("g.txt"));
  check_capture(20);
}

// Disable while a read waits for its answer: the server stops only when
// the answer comes; an access answer for another operation is dropped.
TEST_F(BtaFtsTest, DisableWaitsForTheOutstandingRead) {
  ASSERT_NO_FATAL_FAILURE(connect(4038));
  write("ten.bin", std::string(10000, 'z'));
  hold = [](BT_HDR* p) { return p->event == BTA_FTS_CI_READ_EVT; };
  std::vector<Rsp> r = get("ten.bin");
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE}), codes(r));
  ASSERT_EQ(1u, held_.size());
  step([] { BTA_FtsAccessRsp(BTA_FT_OPER_PUT, BTA_FT_ACCESS_ALLOW, "/sdcard/ten.bin"); });
  step([] { BTA_FtsDisable(); });
  EXPECT_TRUE(fts_events("evt 9").empty());
  EXPECT_NE(BTA_FTS_IDLE_ST, bta_fts_state());
  EXPECT_NE(nullptr, obx_sr_get_scb(bta_fts_obx_handle()));
  hold = nullptr;
  release();
  EXPECT_EQ((std::vector<std::string>{"evt 9"}), fts_events("evt 9"));
  EXPECT_EQ(BTA_FTS_IDLE_ST, bta_fts_state());
  EXPECT_EQ(10000u, read_file(sd("ten.bin")).size());
  check_capture(4);
}

}  // namespace

// The file transfer server against the OBEX engine's own client, both on
// one stack whose two links are joined by the simulated air, with the
// file-system call-outs on a temporary device root. The test plays the
// file transfer glue: it answers the access events, and it may hold back
// or alter a call-out's answer on its way to the server (a late answer, a
// denied open, a full medium, a short read). Every OBEX packet of the
// air decodes in tshark, none malformed, and agrees with our decoder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/fs/bta_fs_co.h"
#include "bta/ft/bta_fts_int.h"
#include "bta/sys/bta_sys.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"
#include "stack/obex/testing/obx_rfc_fixture.h"
#include "trace/obex_agreement_util.h"
#include "trace/tshark_test_util.h"

namespace {

using namespace obx_test;

const UINT8 kFtpTarget[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2,
                              0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};

// One response the client got.
struct Rsp {
  tOBX_EVENT event;
  UINT8 code;
  std::string body;
  bool end = false;
  long length = -1;  // the Length header, -1 when absent
};

std::vector<Rsp> g_rsps;
std::vector<std::string> g_fts;  // the server's callback events, as text
// The glue's answer to an access event: the answer, and for a put the path.
std::function<std::pair<UINT8, std::string>(const tBTA_FTS_ACCESS&)> g_access;

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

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
  g_fts.push_back(b);
  if (event != BTA_FTS_ACCESS_EVT) return;
  if (p->access.oper == BTA_FT_OPER_LIST) {
    // The glue lets the listing go on.
    bta_fs_ci_direntry(BTA_FS_ST_OK, BTA_FTS_CI_DIRENTRY_EVT);
    return;
  }
  auto [answer, name] = g_access ? g_access(p->access) : std::pair<UINT8, std::string>{BTA_FT_ACCESS_ALLOW, ""};
  BTA_FtsAccessRsp(p->access.oper, answer, name.empty() ? p->access.p_name : name.c_str());
}

class BtaFtsTest : public ObxRfcTest {
 protected:
  void SetUp() override {
    ObxRfcTest::SetUp();
    g_rsps.clear();
    g_fts.clear();
    g_access = nullptr;
    air_filter = [this](const l2c_test::AclOut& o, size_t) {
      capture_.push_back(o);
      return kDeliver;
    };
    bta_fs_co_set_owner({getuid(), getgid(), FALSE});
    std::filesystem::create_directories(root_.path() + "/sdcard/docs");
    g_on_event = [](const Event& e, BT_HDR* p) {
      Rsp r{e.event, e.code, "", false, -1};
      UINT8* body;
      UINT16 len;
      BOOLEAN end;
      if (p && OBX_ReadBodyHdr(p, &body, &len, &end)) {
        r.body.assign(reinterpret_cast<char*>(body), len);
        r.end = end;
      }
      UINT32 l;
      if (p && OBX_ReadLengthHdr(p, &l)) r.length = l;
      g_rsps.push_back(r);
    };
    step([] { BTA_FtsEnable(0, "OBEX File Transfer", "/sdcard", FALSE, 0, nullptr, fts_cback, 3); });
    ASSERT_EQ((std::vector<std::string>{"enable 0"}), g_fts);
    ASSERT_EQ(BTA_FTS_LISTEN_ST, bta_fts_state());
    hook(obx_sr_get_scb(bta_fts_obx_handle())->xport.port_handle);
    // The client's side of the channel (the server registered its own).
    BTM_SetSecurityLevel(TRUE, "FTC", 22, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, bta_fts_scn());
    g_fts.clear();
  }
  void TearDown() override {
    step([] { BTA_FtsDisable(); });
    EXPECT_EQ(BTA_FTS_IDLE_ST, bta_fts_state());
    ObxRfcTest::TearDown();
  }
  // Runs fn in the stack task, then the air, the ports and the
  // application layer's messages until all is quiet.
  void step(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      settle();
    });
  }
  void settle() {
    for (int guard = 0; guard < 100000; ++guard) {
      run();
      bool any = false;
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
        any = true;
        if (hold && hold(p)) {
          held_.push_back(p);
          continue;
        }
        if (alter) alter(p);
        bta_sys_event(p);
      }
      if (!any && g_port_q.empty()) return;
    }
    ADD_FAILURE() << "the messages do not stop";
  }
  // Hands the held call-out answers to the server.
  void release() {
    step([this] {
      for (BT_HDR* p : held_) bta_sys_event(p);
      held_.clear();
    });
  }
  void connect(UINT16 mtu = 1000) {
    step([&] {
      BT_HDR* p = OBX_HdrInit(OBX_HANDLE_NULL, 100);
      OBX_AddTargetHdr(p, kFtpTarget, 16);
      ASSERT_EQ(OBX_RESULT_OK, OBX_ConnectReq(kB, bta_fts_scn(), mtu, cl_cback, &h_, p));
      hook(obx_cl_get_cb(h_)->xport.port_handle);
    });
    ASSERT_EQ(1u, g_rsps.size());
    ASSERT_EQ(OBX_CONNECT_RSP_EVT, g_rsps[0].event);
    ASSERT_EQ(OBX_RSP_OK, g_rsps[0].code);
    ASSERT_EQ(BTA_FTS_CONN_ST, bta_fts_state());
    g_rsps.clear();
    g_fts.clear();
  }
  // A GET (Name and Type when given), continued while the server says
  // Continue; every response.
  std::vector<Rsp> get(const std::string& name, const std::string& type = "") {
    g_rsps.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 600);
      if (!name.empty() || type.empty()) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name.c_str()));
      if (!type.empty()) OBX_AddTypeHdr(p, type.c_str());
      OBX_GetReq(h_, TRUE, p);
    });
    for (int i = 0; i < 100 && !g_rsps.empty() && g_rsps.back().code == OBX_RSP_CONTINUE; ++i)
      step([&] { OBX_GetReq(h_, TRUE, nullptr); });
    return g_rsps;
  }
  std::string listing(const std::string& name = "") {
    std::string doc;
    for (const Rsp& r : get(name, "x-obex/folder-listing")) doc += r.body;
    return doc;
  }
  // A PUT of data in packets of at most chunk body bytes; abort_after
  // packets (when non-zero) are followed by an Abort. Every response.
  std::vector<Rsp> put(const std::string& name, const std::string& data, size_t chunk = 700,
                       size_t abort_after = 0) {
    g_rsps.clear();
    size_t at = 0, sent = 0;
    for (;;) {
      const size_t n = std::min(chunk, data.size() - at);
      const bool final = at + n == data.size();
      step([&] {
        BT_HDR* p = OBX_HdrInit(h_, 1000);
        if (at == 0) {
          OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name.c_str()));
          OBX_AddLengthHdr(p, UINT32(data.size()));
        }
        OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>(data.data() + at), UINT16(n), final);
        OBX_PutReq(h_, final, p);
      });
      at += n;
      ++sent;
      if (abort_after && sent == abort_after) {
        step([&] { OBX_AbortReq(h_, nullptr); });
        break;
      }
      if (g_rsps.empty() || g_rsps.back().code != OBX_RSP_CONTINUE || final) break;
    }
    return g_rsps;
  }
  // A final PUT with a Name and no body: a delete.
  UINT8 del(const std::string& name) {
    g_rsps.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 600);
      OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name.c_str()));
      OBX_PutReq(h_, TRUE, p);
    });
    return g_rsps.empty() ? 0 : g_rsps.back().code;
  }
  UINT8 setpath(UINT8 flags, const char* name) {
    g_rsps.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 600);
      if (name) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
      OBX_SetPathReq(h_, flags, p);
    });
    return g_rsps.empty() ? 0 : g_rsps.back().code;
  }
  UINT8 action(UINT8 id, const char* name, const char* dest) {
    g_rsps.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 600);
      OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
      if (dest) OBX_AddUtf8DestNameHdr(p, reinterpret_cast<const UINT8*>(dest));
      if (id == OBX_ACT_PERMISSION) OBX_AddPermissionHdr(p, 7, 5, 0);
      OBX_ActionReq(h_, id, p);
    });
    return g_rsps.empty() ? 0 : g_rsps.back().code;
  }
  std::string sd(const std::string& rel) const { return root_.path() + "/sdcard/" + rel; }
  void write(const std::string& rel, const std::string& data) const { std::ofstream(sd(rel), std::ios::binary) << data; }
  bool exists(const std::string& rel) const { return std::filesystem::exists(sd(rel)); }
  void browse(const std::string& names) const { root_.write("data/misc/bluetoothd/browselist.txt", names); }
  std::vector<std::string> fts_events(const std::string& prefix) const {
    std::vector<std::string> v;
    for (const std::string& e : g_fts)
      if (e.compare(0, prefix.size(), prefix) == 0) v.push_back(e);
    return v;
  }
  // Every OBEX packet of the air decodes in tshark, none malformed, and
  // our decoder agrees.
  void check_capture(size_t min_packets) {
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    std::vector<std::pair<bool, Bytes>> packets;
    for (const auto& o : capture_) {
      Bytes b = o.bytes;
      const UINT16 h = UINT16(((b[0] | (b[1] << 8)) & 0xF000) | kHB);
      b[0] = UINT8(h);
      b[1] = UINT8(h >> 8);
      packets.push_back({o.handle == kHA, b});
    }
    const std::string cap = root_.path() + "/fts.btsnoop";
    l2c_test::write_acl_btsnoop(cap, packets);
    const std::string decode = "-d btrfcomm.dlci==" + std::to_string(bta_fts_scn() * 2) + ",obex";
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap + "' " + decode +
                                 " -Y _ws.malformed -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
    const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap, decode, bta_fts_scn() * 2u);
    EXPECT_GE(c.packets, min_packets);
  }
  std::function<bool(BT_HDR*)> hold;
  std::function<void(BT_HDR*)> alter;
  std::vector<BT_HDR*> held_;
  std::vector<l2c_test::AclOut> capture_;
  kvl_test::TempDeviceRoot root_;
  tOBX_HANDLE h_ = 0;
};

bool xmllint_ok(const std::string& path) {
  return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

std::vector<UINT8> codes(const std::vector<Rsp>& v) {
  std::vector<UINT8> c;
  for (const Rsp& r : v) c.push_back(r.code);
  return c;
}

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
  g_fts.clear();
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
  // Refused: 0x41 and no file.
  g_access = [](const tBTA_FTS_ACCESS&) { return std::pair<UINT8, std::string>{BTA_FT_ACCESS_FORBID, ""}; };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_UNAUTHORIZED}), codes(put("no.bin", data)));
  EXPECT_FALSE(exists("no.bin"));
  g_access = nullptr;
  // Aborted half way: answered 0x20, the partial file is gone.
  g_fts.clear();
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
  for (const char* name : {"..", "../secret.txt", "a/b", "a\\b", "docs/ok.txt", ".hidden", "/etc"}) {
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
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, action(OBX_ACT_MOVE, "ok.txt", "../../secret.txt"));
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, action(OBX_ACT_MOVE, "ok.txt", "/docs/.git/x"));
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_OK}), codes(get("ok.txt")));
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
  g_fts.clear();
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

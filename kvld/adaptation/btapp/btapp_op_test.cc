// The object push glue behind the real DTUN tunnel: the framework's
// methods arrive as frames on the DTUN sub-system, the modules' requests
// reach a stand-in stack task, and signals come back to the framework.
// Covers the format by extension, a missing owner card, the server's
// access requests with the name limit and the per-connection refusals,
// and progress pacing.
#include "adaptation/btapp/btapp_op.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/testing/btapp_glue_test_util.h"
#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/op/bta_ops_int.h"
#include "platform/android/device_root.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Posted {
  UINT16 event = 0;
  int oper = -1, access = -1;
  std::string name;
};

Posted copy_out(BT_HDR* p) {
  Posted r;
  r.event = p->event;
  if (p->event == BTA_OPS_API_ACCESSRSP_EVT) {
    auto* a = reinterpret_cast<tBTA_OPS_API_ACCESSRSP*>(p);
    r.oper = a->oper, r.access = a->access, r.name = reinterpret_cast<char*>(a + 1);
  }
  return r;
}
using Stack = btapp_test::PostedMessages<Posted, copy_out>;

UINT32 g_tick = 0;
UINT32 test_ticks() { return g_tick; }

constexpr UINT16 kOpcPushEvt = (BTA_ID_OPC << 8) + 3;
constexpr UINT16 kOpcExchEvt = (BTA_ID_OPC << 8) + 5;
const BD_ADDR kPeer = {0x00, 0x1b, 0xdc, 0x0a, 0x0b, 0x0c};

struct Signal {
  uint16_t id;
  Bytes params;
};

class OpGlue : public btapp_test::GlueServer<Stack> {
 protected:
  OpGlue()
      : GlueServer(
            "kvlop", SUB_DTUN,
            [] {
              dtun_server_reset_for_test();
              btapp_dm_dtun_start();
            },
            [] {
              btapp_dm_dtun_stop();
              dtun_server_reset_for_test();
            }) {}
  void SetUp() override {
    GlueServer::SetUp();
    if (HasFatalFailure()) return;
    btapp_op_set_tick_source(test_ticks);
    btui_opc_cb = tBTUI_OPC_CB{};
    btapp_ops_init();
    ASSERT_EQ(1u, posted(1).size());  // the server's enable
    method(DTUN_METHOD_OP_SET_EXCHANGE_FOLDER, text("/opp"));
    // The server thread makes the setting: a test starts once it has.
    ASSERT_TRUE(kvl_test::wait_for([] { return std::string(btapp_op_get_cfg().exch_folder) == "/opp/"; }));
  }
  void TearDown() override {
    btapp_op_set_tick_source(nullptr);
    GlueServer::TearDown();
  }
  static Bytes text(const std::string& s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
  }
  static Bytes addr_and(const std::string& s) {
    Bytes b(kPeer, kPeer + 6);
    Bytes t = text(s);
    b.insert(b.end(), t.begin(), t.end());
    return b;
  }
  void method(uint16_t id, const Bytes& params = {}) {
    Bytes rec(4 + params.size());
    kvl::ByteWriter w(rec.data(), rec.size());
    w.u16le(id).u16le(uint16_t(params.size())).bytes(params.data(), params.size());
    ASSERT_TRUE(kvlif::send_frame(fd_, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, rec));
  }
  std::optional<Signal> signal(int timeout_ms = 2000) {
    for (;;) {
      auto f = kvlif::read_frame(fd_, timeout_ms);
      if (!f) return std::nullopt;
      if (f->id != KVLIF_DTUN_SIGNAL_EVT) continue;
      kvl::ByteReader r(f->payload.data(), f->payload.size());
      Signal s;
      s.id = r.u16le();
      uint16_t n = r.u16le();
      s.params.assign(f->payload.begin() + 4, f->payload.begin() + 4 + n);
      return s;
    }
  }
  static std::vector<Posted> posted(size_t n) { return Stack::take(n); }
  // The n messages a method call posts, with whatever the calls before it
  // posted: calls run in order, so once its messages have come, any of
  // theirs is ahead of the stand-in's marker.
  static std::vector<Posted> posted_with_earlier(size_t n) {
    auto p = Stack::take(n);
    for (auto& m : Stack::take_posted_before()) p.push_back(m);
    return p;
  }
  static std::string field(const Bytes& b, size_t at, size_t len) {
    std::string s(b.begin() + at, b.begin() + at + len);
    return s.substr(0, s.find('\0'));
  }
  // A server access request as the module reports it.
  void access_evt(tBTA_OP_OPER oper, const std::string& name) {
    tBTA_OPS d{};
    d.access.p_name = name.c_str();
    d.access.size = 4321;
    snprintf(d.access.dev_name, sizeof(d.access.dev_name), "%s", "Car kit");
    memcpy(d.access.bd_addr, kPeer, 6);
    d.access.oper = oper;
    d.access.format = oper == BTA_OP_OPER_PUSH ? BTA_OP_VCARD21_FMT : 0;
    bta_ops_cback(BTA_OPS_ACCESS_EVT, &d);
  }
};

TEST_F(OpGlue, PushesGoOutInTheFormatTheirNameShowsOnlyOnceEnabled) {
  method(DTUN_METHOD_OPC_PUSH_OBJECT, addr_and("/sdcard/Card.VCF"));
  method(DTUN_METHOD_OPC_ENABLE);
  ASSERT_EQ(1u, posted_with_earlier(1).size()) << "a push before the enable posts nothing";
  btui_opc_cback(BTA_OPC_ENABLE_EVT, nullptr);
  auto s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OPC_ENABLE, s->id);

  struct Case {
    const char* path;
    int fmt;
  } cases[] = {{"/sdcard/Card.VCF", 1}, {"/sdcard/b.vcd", 2}, {"/sdcard/a.vcs.txt", 3}, {"/sdcard/e.ICS", 4},
               {"/sdcard/n.vnt", 5},    {"/sdcard/m.vmg", 6}, {"/sdcard/pic.jpg", 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.fmt, btapp_op_fmt_of(c.path));
    kvl_test::LogCapture log;
    method(DTUN_METHOD_OPC_PUSH_OBJECT, addr_and(c.path));
    auto p = posted(1);
    ASSERT_EQ(1u, p.size());
    EXPECT_EQ(kOpcPushEvt, p[0].event);
    EXPECT_TRUE(log.contains("(00:1B:DC:0A:0B:0C, " + std::to_string(c.fmt) + ", " + c.path + ")"));
  }
}

TEST_F(OpGlue, AnExchangeNeedsTheOwnerCardAndOwnerCardPathsAreBounded) {
  btui_opc_cback(BTA_OPC_ENABLE_EVT, nullptr);
  ASSERT_TRUE(signal());
  method(DTUN_METHOD_OPC_EXCH_VCARD, Bytes(kPeer, kPeer + 6));
  auto s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OP_OWNER_VCARD_NOT_SET, s->id);
  ASSERT_EQ(513u, s->params.size());
  EXPECT_EQ("/opp/op_default.vcf", field(s->params, 0, 513));

  root_.write("opp/op_default.vcf", "BEGIN:VCARD\r\nEND:VCARD\r\n");
  method(DTUN_METHOD_OPC_EXCH_VCARD, Bytes(kPeer, kPeer + 6));
  auto p = posted_with_earlier(1);
  ASSERT_EQ(1u, p.size()) << "an exchange without the owner card posts nothing";
  EXPECT_EQ(kOpcExchEvt, p[0].event);

  // Refused owner paths leave the setting; an absolute one replaces it.
  struct Case {
    std::string path;
    std::string owner;
  } cases[] = {{"", "op_default.vcf"},
               {"/x/" + std::string(256, 'n'), "op_default.vcf"},
               {std::string(BTUI_OP_PATH_MAX - 5 + 1, 'r'), "op_default.vcf"},  // with "/opp/": 513
               {"/x/" + std::string(255, 'n'), "/x/" + std::string(255, 'n')},
               {"/cards/me.vcf", "/cards/me.vcf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.size());
    method(DTUN_METHOD_OP_SET_OWNER_VCARD, text(c.path));
    // Methods run in order: the exchange's request marks this one done.
    root_.write(c.owner[0] == '/' ? c.owner.substr(1) : "opp/" + c.owner, "BEGIN:VCARD\r\nEND:VCARD\r\n");
    method(DTUN_METHOD_OPC_EXCH_VCARD, Bytes(kPeer, kPeer + 6));
    ASSERT_EQ(1u, posted(1).size());
    EXPECT_EQ(c.owner, btapp_op_get_cfg().owner_vcard);
  }
  method(DTUN_METHOD_OP_SET_EXCHANGE_FOLDER, text(""));
  EXPECT_TRUE(kvl_test::wait_for([] { return std::string(btapp_op_get_cfg().exch_folder) == "/"; }));
}

TEST_F(OpGlue, TheServerAsksForPushesAndPullsWithinTheLimitsAndRemembersRefusals) {
  // A name of 256 characters is refused without asking.
  access_evt(BTA_OP_OPER_PUSH, std::string(256, 'a'));
  auto p = posted(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_OPS_API_ACCESSRSP_EVT, p[0].event);
  EXPECT_EQ(BTA_OP_ACCESS_FORBID, p[0].access);
  // Nothing is signalled for it: signals go out in order, so one would be
  // read in place of the next access request's, whose path is checked.

  // 255 characters: the framework is asked with the proposed path.
  const std::string name(255, 'b');
  access_evt(BTA_OP_OPER_PUSH, name);
  auto s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OPS_ACCESS_REQUEST, s->id);
  ASSERT_EQ(785u, s->params.size());
  EXPECT_EQ("Car kit", field(s->params, 0, 248));
  EXPECT_EQ("00:1B:DC:0A:0B:0C", field(s->params, 248, 18));
  EXPECT_EQ(BTA_OP_OPER_PUSH, s->params[266]);
  EXPECT_EQ(BTA_OP_VCARD21_FMT, s->params[267]);
  EXPECT_EQ("/opp/" + name, field(s->params, 268, 513));
  EXPECT_EQ((Bytes{0xE1, 0x10, 0, 0}), Bytes(s->params.begin() + 781, s->params.end()));
  EXPECT_TRUE(Stack::take_posted_before().empty());  // the event was handled on this thread

  // Refused by the framework: answered, and the next push of this
  // connection is refused at once.
  Bytes grant = {BTA_OP_OPER_PUSH, BTA_OP_ACCESS_FORBID};
  Bytes t = text("/opp/" + name);
  grant.insert(grant.end(), t.begin(), t.end());
  method(DTUN_METHOD_OP_GRANT_ACCESS, grant);
  p = posted(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_OP_ACCESS_FORBID, p[0].access);
  access_evt(BTA_OP_OPER_PUSH, "c.vcf");
  p = posted(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_OP_ACCESS_FORBID, p[0].access);
  // (Nothing signalled: a signal would be read in place of the pull's below.)

  // A pull granted while no owner card exists: not supported, the
  // framework told, and later pulls refused at once.
  access_evt(BTA_OP_OPER_PULL, "");
  s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OPS_ACCESS_REQUEST, s->id);
  EXPECT_EQ("/opp/op_default.vcf", field(s->params, 268, 513));
  Bytes pull = {BTA_OP_OPER_PULL, BTA_OP_ACCESS_ALLOW};
  t = text("/opp/op_default.vcf");
  pull.insert(pull.end(), t.begin(), t.end());
  method(DTUN_METHOD_OP_GRANT_ACCESS, pull);
  s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OP_OWNER_VCARD_NOT_SET, s->id);
  p = posted(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_OP_OPER_PULL, p[0].oper);
  EXPECT_EQ(BTA_OP_ACCESS_NONSUP, p[0].access);
  EXPECT_EQ("/opp/op_default.vcf", p[0].name);
  access_evt(BTA_OP_OPER_PULL, "");
  p = posted(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_OP_ACCESS_FORBID, p[0].access);
  // (Nothing signalled: a signal would be read in place of the open's below.)

  // A new connection asks again; an unknown operation is refused.
  tBTA_OPS d{};
  memcpy(d.bd_addr, kPeer, 6);
  bta_ops_cback(BTA_OPS_OPEN_EVT, &d);
  s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OPS_OPEN, s->id);
  access_evt(BTA_OP_OPER_PUSH, "d.vcf");
  s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OPS_ACCESS_REQUEST, s->id);
  access_evt(7, "e.vcf");
  p = posted(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_OP_ACCESS_FORBID, p[0].access);

  // A received object: its format and where it is stored.
  d = tBTA_OPS{};
  d.object.p_name = "d.vcf";
  d.object.format = BTA_OP_VCARD21_FMT;
  bta_ops_cback(BTA_OPS_OBJECT_EVT, &d);
  s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OPS_OBJECT_RECEIVED, s->id);
  ASSERT_EQ(514u, s->params.size());
  EXPECT_EQ(BTA_OP_VCARD21_FMT, s->params[0]);
  EXPECT_EQ("/opp/d.vcf", field(s->params, 1, 513));
}

TEST_F(OpGlue, TheFirstProgressStepIsReportedThenAboutOnceASecond) {
  const UINT8 old_level = appl_trace_level;
  appl_trace_level = 2;
  g_tick = 1000;
  access_evt(BTA_OP_OPER_PUSH, "big.bin");
  ASSERT_TRUE(signal());
  std::vector<std::pair<int, Bytes>> reports;
  for (int step = 1; step <= 25; ++step) {
    g_tick += 10;
    tBTA_OPS d{};
    d.prog.obj_size = step < 20 ? 0xFFFFFFFF : 25000;
    d.prog.bytes = 1000;
    bta_ops_cback(BTA_OPS_PROGRESS_EVT, &d);
    if (auto s = signal(step == 25 ? 200 : 20)) {
      EXPECT_EQ(DTUN_SIG_OPS_PROGRESS, s->id);
      reports.emplace_back(step, s->params);
    }
  }
  appl_trace_level = old_level;
  ASSERT_EQ(3u, reports.size());
  EXPECT_EQ(1, reports[0].first);
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0xE8, 0x03, 0, 0}), reports[0].second);  // size unknown: 0
  EXPECT_EQ(12, reports[1].first);
  EXPECT_EQ(23, reports[2].first);
  EXPECT_EQ((Bytes{0xA8, 0x61, 0, 0, 0xD8, 0x59, 0, 0}), reports[2].second);

  // The client starts over when the operation changes.
  tBTA_OPC c{};
  c.prog = {0xFFFFFFFF, 500, BTA_OP_OPER_PUSH};
  btui_opc_cback(BTA_OPC_PROGRESS_EVT, &c);
  auto s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OPC_PROGRESS, s->id);
  btui_opc_cback(BTA_OPC_PROGRESS_EVT, &c);
  // (Not reported again: a report would be read in place of the next one,
  // whose figures are checked.)
  c.prog = {800, 300, BTA_OP_OPER_PULL};
  btui_opc_cback(BTA_OPC_PROGRESS_EVT, &c);
  s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ((Bytes{0x20, 0x03, 0, 0, 0x2C, 0x01, 0, 0}), s->params);
}

// The contacts database as the store methods see it: what each store
// call was given and the file's text at that moment.
struct StoreCall {
  std::string path;
  UINT8 dup;
  std::string text;
};
std::vector<StoreCall> g_stores;
UINT16 fake_store(const char* p_path, UINT8 dup, std::string* p_name, UINT32* p_row_id) {
  std::string text;
  if (FILE* f = fopen(kvl_dev_path(p_path).c_str(), "r")) {
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof(b), f)) > 0) text.append(b, n);
    fclose(f);
  }
  g_stores.push_back({p_path, dup, text});
  *p_name = "Contact number " + std::to_string(g_stores.size()) + " with a long name";
  *p_row_id = 0x10000u * UINT32(g_stores.size()) + 0x2345u;
  return 1;
}
UINT8 fake_build(char* p_ref, const char*) { return std::string(p_ref) == "content://contacts/7" ? 1 : 0; }
const tBTAPP_OP_VCARD_IF kFakeStore = {fake_build, fake_store};

std::string card(int i) {
  return "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Name" + std::to_string(i) + "\r\nEND:VCARD\r\n";
}

Bytes store_params(const std::string& path, uint16_t dup) {
  Bytes b(515, 0);
  memcpy(b.data(), path.data(), path.size());
  b[513] = uint8_t(dup), b[514] = uint8_t(dup >> 8);
  return b;
}

TEST_F(OpGlue, StoredFilesOfSeveralCardsAreSplitIntoOnePartEach) {
  btapp_op_set_vcard_if(&kFakeStore);
  g_stores.clear();
  root_.write("opp/cards.vcf", card(1) + card(2) + card(3));
  method(DTUN_METHOD_OP_STORE_VCARD, store_params("/opp/cards.vcf", 0x0102));
  // Each report follows its store call: once all three are in, the
  // store calls are done.
  std::vector<Signal> reports;
  for (int i = 1; i <= 3; ++i) {
    auto s = signal();
    ASSERT_TRUE(s);
    reports.push_back(*s);
  }
  ASSERT_EQ(3u, g_stores.size());
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const Signal* s = &reports[size_t(i - 1)];
    EXPECT_EQ(DTUN_SIG_OP_STORE_VCARD, s->id);
    ASSERT_EQ(547u, s->params.size());
    const std::string part = "/opp/cards-" + std::to_string(i) + ".vcf";
    EXPECT_EQ((Bytes{1, 0}), Bytes(s->params.begin(), s->params.begin() + 2));
    EXPECT_EQ(part, field(s->params, 2, 513));
    EXPECT_EQ(("Contact number " + std::to_string(i) + " with a long name").substr(0, 30),
              std::string(s->params.begin() + 515, s->params.begin() + 545));
    EXPECT_EQ((Bytes{0x45, 0x23}), Bytes(s->params.begin() + 545, s->params.end()));
    EXPECT_EQ(part, g_stores[i - 1].path);
    EXPECT_EQ(2, g_stores[i - 1].dup);
    EXPECT_EQ(card(i), g_stores[i - 1].text);
    struct stat st;
    ASSERT_EQ(0, stat((root_.path() + part).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
  }
  EXPECT_EQ("", root_.read("opp/cards-4.vcf"));  // the part opened after the last card
  // (No fourth report: the methods are handled and reported in order, so
  // one would be read in place of the next store's, whose path is checked.)

  // One card: the file itself; none: one report with status 0 and no store.
  struct Case {
    std::string file, text;
    UINT16 status;
    size_t stores;
  } cases[] = {{"opp/one.vcf", card(9), 1, 1}, {"opp/none.txt", "N:no card here\r\n", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    g_stores.clear();
    root_.write(c.file, c.text);
    method(DTUN_METHOD_OP_STORE_VCARD, store_params("/" + c.file, 3));
    auto s = signal();
    ASSERT_TRUE(s);
    EXPECT_EQ(c.status, s->params[0]);
    EXPECT_EQ("/" + c.file, field(s->params, 2, 513));
    EXPECT_EQ(c.stores, g_stores.size());
  }
  // Parts of a name without an extension; a missing file reports nothing.
  g_stores.clear();
  root_.write("opp/cards", card(1) + card(2));
  method(DTUN_METHOD_OP_STORE_VCARD, store_params("/opp/cards", 0));
  for (const char* part : {"/opp/cards-1", "/opp/cards-2"}) {
    auto s = signal();
    ASSERT_TRUE(s);
    EXPECT_EQ(part, field(s->params, 2, 513));
  }
  method(DTUN_METHOD_OP_STORE_VCARD, store_params("/opp/missing.vcf", 0));
  // (Nothing reported: a report would be read in place of the card
  // creation's below.)

  // A card made from a contact: the builder's result and the path.
  Bytes create(50, 0);
  const std::string ref = "content://contacts/7";
  memcpy(create.data(), ref.data(), ref.size());
  Bytes out = text("/opp/me.vcf");
  create.insert(create.end(), out.begin(), out.end());
  method(DTUN_METHOD_OP_CREATE_VCARD, create);
  auto s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(DTUN_SIG_OP_CREATE_VCARD, s->id);
  EXPECT_EQ(1, s->params[0]);
  EXPECT_EQ("/opp/me.vcf", field(s->params, 1, 513));

  // No store installed: a failure, nothing lost.
  btapp_op_set_vcard_if(nullptr);
  method(DTUN_METHOD_OP_STORE_VCARD, store_params("/opp/one.vcf", 0));
  s = signal();
  ASSERT_TRUE(s);
  EXPECT_EQ(0, s->params[0]);
  EXPECT_EQ(card(9), root_.read("opp/one.vcf"));
}

}  // namespace

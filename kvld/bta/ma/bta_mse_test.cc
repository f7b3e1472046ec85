// The message access server against the OBEX engine's own client on the
// simulated air (bta_obx_test_util.h), with a scripted message store
// behind the call-outs; the test plays the message glue. Listings and
// event reports go through xmllint; every OBEX packet of the air decodes
// in tshark, none malformed.
#include <map>

#include "bta/fs/bta_fs_fl.h"
#include "bta/fs/testing/bta_obx_test_util.h"
#include "bta/ma/bta_mse_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "stack/goep/goep_api.h"
#include "stack/sdp/sdp_int.h"

namespace {

using namespace bta_obx_test;

const UINT8 kMasTarget[16] = {0xBB, 0x58, 0x2B, 0x40, 0x42, 0x0C, 0x11, 0xDB,
                              0xB0, 0xDE, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66};

// The application parameters of each response, by tag.
std::vector<std::map<UINT8, Bytes>> g_params;

// The scripted store.
struct Store {
  std::map<std::string, std::vector<std::pair<std::string, bool>>> folders;  // path: {name, is folder}
  std::vector<tBTA_MSE_MSG_LIST_ENTRY> msgs;
  tBTA_MSE_MSG_LIST_INFO info{};
  std::string message;  // the bMessage text a GET returns
  UINT16 part = 0;      // at most this many bytes per part (0: the room)
  UINT8 frac = 0;
  tBTA_MA_STATUS del_status = 0;
  UINT8 read_status_result = 0;
  tBTA_MA_MSG_HANDLE new_handle = {0, 0, 0, 0, 0, 0, 0, 0x2a};
  std::vector<std::string> calls;
  tBTA_MSE_MSG_LIST_FILTER_PARAM last_filter{};
  // positions
  size_t fpos = 0, mpos = 0, gpos = 0;
};
Store g_store;

void co_folder(UINT16 sess, const char* path, BOOLEAN first, tBTA_FS_DIRENTRY* e, UINT16 evt, UINT8) {
  if (first) g_store.fpos = 0;
  auto it = g_store.folders.find(path);
  if (it == g_store.folders.end()) {
    bta_mse_ci_get_folder_entry(sess, BTA_MA_STATUS_FAIL, evt);
    return;
  }
  if (g_store.fpos >= it->second.size()) {
    bta_mse_ci_get_folder_entry(sess, BTA_MA_STATUS_EOL, evt);
    return;
  }
  const auto& [name, dir] = it->second[g_store.fpos++];
  snprintf(e->p_name, p_bta_mse_cfg->max_name_len + 1, "%s", name.c_str());
  e->mode = dir ? BTA_FS_ATTR_DIR : 0;
  bta_mse_ci_get_folder_entry(sess, BTA_MA_STATUS_OK, evt);
}
void co_ml_info(UINT16 sess, const char* path, const tBTA_MSE_MSG_LIST_FILTER_PARAM* f, tBTA_MSE_MSG_LIST_INFO* info,
                UINT16 evt, UINT8) {
  g_store.calls.push_back(std::string("info ") + path);
  g_store.last_filter = *f;
  *info = g_store.info;
  bta_mse_ci_get_msg_list_info(sess, BTA_MA_STATUS_OK, evt);
}
void co_ml_entry(UINT16 sess, const char*, const tBTA_MSE_MSG_LIST_FILTER_PARAM*, BOOLEAN first,
                 tBTA_MSE_MSG_LIST_ENTRY* e, UINT16 evt, UINT8) {
  if (first) g_store.mpos = 0;
  if (g_store.mpos >= g_store.msgs.size()) {
    bta_mse_ci_get_msg_list_entry(sess, BTA_MA_STATUS_EOL, evt);
    return;
  }
  *e = g_store.msgs[g_store.mpos++];
  bta_mse_ci_get_msg_list_entry(sess, BTA_MA_STATUS_OK, evt);
}
void co_get_msg(UINT16 sess, const tBTA_MSE_GET_MSG_PARAM* p, BOOLEAN first, UINT16 size, UINT8* buf, UINT16 evt,
                UINT8) {
  if (first) {
    g_store.gpos = 0;
    char b[80];
    snprintf(b, sizeof b, "get %02x%02x cs %d frac %d", p->handle[6], p->handle[7], p->charset, p->fraction_request);
    g_store.calls.push_back(b);
  }
  size_t n = std::min<size_t>(size, g_store.message.size() - g_store.gpos);
  if (g_store.part) n = std::min<size_t>(n, g_store.part);
  std::memcpy(buf, g_store.message.data() + g_store.gpos, n);
  g_store.gpos += n;
  bta_mse_ci_get_msg(sess, BTA_MA_STATUS_OK, UINT16(n), g_store.gpos == g_store.message.size(), g_store.frac, evt);
}
std::string g_pushed;
void co_push(UINT16 sess, const tBTA_MSE_PUSH_MSG_PARAM* p, UINT16 len, const UINT8* data, BOOLEAN first,
             BOOLEAN last, UINT16 evt, UINT8) {
  char b[120];
  snprintf(b, sizeof b, "push %s cs %d len %u first %d last %d", p->p_folder, p->charset, len, first, last);
  g_store.calls.push_back(b);
  if (first) g_pushed.clear();
  g_pushed.append(reinterpret_cast<const char*>(data), len);
  bta_mse_ci_push_msg(sess, BTA_MA_STATUS_OK, last, last ? g_store.new_handle : nullptr, evt);
}
void co_del(UINT16 sess, const tBTA_MA_MSG_HANDLE h, UINT8 v, UINT16 evt, UINT8) {
  char b[60];
  snprintf(b, sizeof b, "delete %02x %d", h[7], v);
  g_store.calls.push_back(b);
  bta_mse_ci_set_msg_delete_status(sess, g_store.del_status, evt);
}
UINT8 co_read(UINT16, const tBTA_MA_MSG_HANDLE h, UINT8 v, UINT8) {
  char b[60];
  snprintf(b, sizeof b, "read %02x %d", h[7], v);
  g_store.calls.push_back(b);
  return g_store.read_status_result;
}
void co_set_folder(UINT16, const char* path, UINT8) { g_store.calls.push_back(std::string("folder ") + path); }
void co_update(UINT16, UINT8) { g_store.calls.push_back("update"); }
const tBTA_MSE_CO_HOOKS kHooks = {co_folder, co_ml_info, co_ml_entry, co_get_msg, co_push,
                                  co_del,    co_read,    co_set_folder, co_update};

// The glue's answer to an access event.
UINT8 g_access_answer = BTA_MSE_ACCESS_ALLOW;
bool g_auto_answer = true;
UINT16 g_last_session = 0;

void mse_cback(tBTA_MSE_EVT event, tBTA_MSE* p) {
  char b[400];
  switch (event) {
    case BTA_MSE_ENABLE_EVT:
    case BTA_MSE_DISABLE_EVT:
      snprintf(b, sizeof b, "%s %d %d", event ? "disable" : "enable", p->enable.status, p->enable.app_id);
      break;
    case BTA_MSE_START_EVT:
    case BTA_MSE_STOP_EVT:
      snprintf(b, sizeof b, "%s %d %d", event == BTA_MSE_START_EVT ? "start" : "stop", p->start.status,
               p->start.mas_instance_id);
      break;
    case BTA_MSE_ACCESS_EVT:
      snprintf(b, sizeof b, "access %d %s", p->access.oper, p->access.p_path);
      g_last_session = p->access.mas_session_id;
      break;
    case BTA_MSE_MA_OPEN_EVT:
      snprintf(b, sizeof b, "ma_open %d", p->ma_open.mas_instance_id);
      g_last_session = p->ma_open.mas_session_id;
      break;
    case BTA_MSE_MA_CLOSE_EVT:
      snprintf(b, sizeof b, "ma_close %d %d %d", p->ma_close.status, p->ma_close.mas_session_id ? (p->ma_close.mas_session_id == 0xFF ? 255 : 1) : 0,
               p->ma_close.mas_instance_id);
      break;
    case BTA_MSE_OPER_CMPL_EVT:
      snprintf(b, sizeof b, "cmpl %d %d %u", p->oper_cmpl.operation, p->oper_cmpl.status,
               unsigned(p->oper_cmpl.obj_size));
      break;
    case BTA_MSE_GET_MSG_IN_PROG_EVT:
    case BTA_MSE_PUSH_MSG_IN_PROG_EVT:
      snprintf(b, sizeof b, "%s %u %u", event == BTA_MSE_GET_MSG_IN_PROG_EVT ? "get_prog" : "push_prog",
               unsigned(p->get_msg_in_prog.read_size), unsigned(p->get_msg_in_prog.obj_size));
      break;
    case BTA_MSE_SET_NOTIF_REG_EVT:
      snprintf(b, sizeof b, "set_notif_reg %d %d", p->set_notif_reg.mas_instance_id, p->set_notif_reg.notif_status);
      break;
    case BTA_MSE_NOTIF_REG_EVT:
      snprintf(b, sizeof b, "notif_reg %d %d %d", p->notif_reg.status, p->notif_reg.mas_instance_id,
               p->notif_reg.notif_status);
      break;
    case BTA_MSE_UPDATE_INBOX_EVT:
      snprintf(b, sizeof b, "update_inbox");
      break;
    case BTA_MSE_SEND_NOTIF_EVT:
      snprintf(b, sizeof b, "send_notif %d %d", p->send_notif.status, p->send_notif.mas_instance_id);
      break;
    case BTA_MSE_MN_OPEN_EVT:
      snprintf(b, sizeof b, "mn_open %d", p->mn_open.first_mas_instance_id);
      break;
    case BTA_MSE_MN_CLOSE_EVT:
      snprintf(b, sizeof b, "mn_close");
      break;
    default:
      snprintf(b, sizeof b, "evt %d", event);
      break;
  }
  g_app.push_back(b);
  if (event == BTA_MSE_ACCESS_EVT && g_auto_answer)
    BTA_MseAccessRsp(p->access.mas_session_id, p->access.oper, g_access_answer, nullptr);
}

Bytes u16(UINT16 v) { return {UINT8(v >> 8), UINT8(v)}; }

// What the module tells the connection-status hub and the service list.
std::vector<std::string> g_hub;
void pm_cback(tBTA_SYS_CONN_STATUS status, UINT8 id, UINT8, const BD_ADDR) {
  if (id == BTA_ID_MSE) g_hub.push_back("conn " + std::to_string(status));
}
void eir_cback(UINT16 uuid16, BOOLEAN adding) {
  char b[40];
  snprintf(b, sizeof b, "%s %04x", adding ? "add" : "remove", uuid16);
  g_hub.push_back(b);
}

class BtaMseTest : public BtaObxTest {
 protected:
  void SetUp() override {
    BtaObxTest::SetUp();
    sdp_init();  // the notification links search the peer's records
    g_store = Store{};
    g_hub.clear();
    bta_sys_pm_register(pm_cback);
    bta_sys_eir_register(eir_cback);
    g_params.clear();
    g_access_answer = BTA_MSE_ACCESS_ALLOW;
    g_auto_answer = true;
    bta_mse_co_set_hooks(&kHooks);
    if (getenv("MSE_TRACE")) appl_trace_level = 6, obx_cb.trace_level = 6;
    auto base = obx_test::g_on_event;
    obx_test::g_on_event = [base](const obx_test::Event& e, BT_HDR* p) {
      std::map<UINT8, Bytes> m;
      UINT8* a;
      UINT16 len;
      if (p && OBX_ReadByteStrHdr(p, OBX_HDR_APP_PARAMS, &a, &len, 0))
        for (UINT16 i = 0; i + 2 <= len && i + 2 + a[i + 1] <= len; i = UINT16(i + 2 + a[i + 1]))
          m[a[i]] = Bytes(a + i + 2, a + i + 2 + a[i + 1]);
      g_params.push_back(m);
      base(e, p);
    };
    step([] { BTA_MseEnable(mse_cback, 3); });
    step([] { BTA_MseStart(5, 0, "MAP SMS", "/telecom", BTA_MA_MSG_TYPE_SMS_GSM | BTA_MA_MSG_TYPE_EMAIL); });
    ASSERT_EQ((std::vector<std::string>{"enable 0 3", "start 0 5"}), g_app);
    server_started(bta_mse_cb.scb[0].obx_handle, bta_mse_cb.scb[0].scn);
    // The rig's links do not pair: the channel is opened without the
    // authentication the module asks for.
    BTM_SetSecurityLevel(FALSE, "MAP SMS", 44, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, bta_mse_cb.scb[0].scn);
    g_app.clear();
    // Counted once the instance runs (its class-of-device command stays
    // queued on the rig's controller) and the HCI task has freed what it
    // was sent. The running instance's root path comes back at the disable.
    drain_tasks();
    for (UINT8 q = 0; q < GKI_NUM_FIXED_BUF_POOLS; ++q) {
      pool_free_[q] = GKI_poolfreecount(q);
      if (GKI_get_pool_bufsize(q) == GKI_get_buf_size(bta_mse_cb.scb[0].p_rootpath)) ++pool_free_[q];
    }
  }
  void TearDown() override {
    step([] { BTA_MseDisable(); });
    EXPECT_FALSE(bta_mse_cb.enable);
    // As many free as when the instance had just started, both counted
    // with the tasks quiet.
    drain_tasks();
    for (UINT8 q = 0; q < GKI_NUM_FIXED_BUF_POOLS; ++q)
      EXPECT_EQ(pool_free_[q], GKI_poolfreecount(q)) << "pool " << int(q) << ": a buffer not given back";
    bta_mse_co_set_hooks(nullptr);
    bta_sys_pm_register(nullptr);
    bta_sys_eir_register(nullptr);
    BtaObxTest::TearDown();
  }
  void connect(UINT16 mtu = 1000) {
    BtaObxTest::connect(mtu, kMasTarget, BTA_MSE_MA_CONN_ST, [] { return bta_mse_cb.scb[0].sess_cb[0].state; });
  }
  // One request of a GET (name when given, type, parameters), continued
  // while the server says Continue.
  std::vector<Rsp> mget(const char* name, const char* type, const std::vector<std::pair<UINT8, Bytes>>& params) {
    g_rsps.clear();
    g_params.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 600);
      if (name) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
      OBX_AddTypeHdr(p, type);
      add_params(p, params);
      OBX_GetReq(h_, TRUE, p);
    });
    for (int i = 0; i < 200 && !g_rsps.empty() && g_rsps.back().code == OBX_RSP_CONTINUE; ++i)
      step([&] { OBX_GetReq(h_, TRUE, nullptr); });
    return g_rsps;
  }
  static void add_params(BT_HDR* p, const std::vector<std::pair<UINT8, Bytes>>& params) {
    if (params.empty()) return;
    std::vector<tOBX_TRIPLET> t;
    std::vector<Bytes> keep = {};
    for (const auto& [tag, v] : params) t.push_back({tag, UINT8(v.size()), const_cast<UINT8*>(v.data())});
    OBX_AddAppParamHdr(p, t.data(), UINT8(t.size()));
  }
  // One PUT packet.
  UINT8 mput(const char* type, const char* name, const std::vector<std::pair<UINT8, Bytes>>& params,
             const std::string* body, bool end, bool final) {
    g_rsps.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 1000);
      if (type) OBX_AddTypeHdr(p, type);
      if (name) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
      add_params(p, params);
      if (body) OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>(body->data()), UINT16(body->size()), end);
      OBX_PutReq(h_, final, p);
    });
    return g_rsps.empty() ? 0 : g_rsps.back().code;
  }
  UINT8 abort_req() {
    g_rsps.clear();
    step([&] { OBX_AbortReq(h_, nullptr); });
    return g_rsps.empty() ? 0 : g_rsps.back().code;
  }
  std::vector<std::string> ev(const std::string& prefix) const { return app_events(prefix); }
  UINT16 pool_free_[GKI_NUM_FIXED_BUF_POOLS] = {};
  std::string xml_ok(const std::string& doc) {
    const std::string path = root_.path() + "/doc.xml";
    std::ofstream(path) << doc;
    return xmllint_ok(path) ? "" : "xmllint refuses: " + doc;
  }
};

TEST_F(BtaMseTest, InstancesStartStopAndTheirRecords) {
  const tSDP_LOCAL_RECORD* rec = sdp_db_find_record(bta_mse_cb.scb[0].sdp_handle);
  ASSERT_NE(nullptr, rec);
  for (auto [id, want] : {std::pair<UINT16, UINT8>{0x0315, 5}, {0x0316, 3}}) {
    const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(rec, id, id);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1u, a->len);
    EXPECT_EQ(want, rec->value_pad[a->value_at]) << id;
  }
  step([] {
    BTA_MseEnable(mse_cback, 4);
    BTA_MseStart(5, 0, "dup", "/x", 1);
    BTA_MseStart(1, 0, "a", "/a", 1);
    BTA_MseStart(2, 0, "b", "/b", 1);
    BTA_MseStart(3, 0, "c", "/c", 1);
    BTA_MseStart(4, 0, "d", "/d", 1);
    BTA_MseStop(9);
    BTA_MseClose(9);
    BTA_MseMaClose(obx_test::kA, 5);
    BTA_MseMnClose(obx_test::kA);
  });
  EXPECT_EQ((std::vector<std::string>{"enable 1 4", "start 9 5", "start 0 1", "start 0 2", "start 0 3", "start 3 4",
                                      "stop 1 9", "ma_close 1 0 9", "ma_close 1 255 5", "mn_close"}),
            g_app);
  EXPECT_EQ(0x36, bta_mse_cb.scb[0].sec_mask) << "a mask of 0 still asks for authentication and encryption";
  // Stopping one of several keeps the service; stopping with no session
  // reports at once.
  g_app.clear();
  g_hub.clear();
  step([] { BTA_MseStop(1); });
  EXPECT_EQ((std::vector<std::string>{"stop 0 1"}), g_app);
  EXPECT_TRUE(g_hub.empty()) << "other instances keep the service";
  EXPECT_EQ(3, std::count_if(std::begin(bta_mse_cb.scb), std::end(bta_mse_cb.scb), [](auto& i) { return i.in_use; }));
  // Disable with one open session: its close, its instance's stop, the
  // other stops, then the disable.
  ASSERT_NO_FATAL_FAILURE(connect());
  g_app.clear();
  step([] { BTA_MseDisable(); });
  ASSERT_FALSE(g_app.empty());
  const auto close_at = std::find(g_app.begin(), g_app.end(), "ma_close 0 1 5");
  ASSERT_NE(g_app.end(), close_at);
  ASSERT_NE(g_app.end(), close_at + 1);
  EXPECT_EQ("stop 0 5", *(close_at + 1)) << "the instance stops when its session has closed";
  EXPECT_EQ("disable 0 3", g_app.back());
  EXPECT_EQ(3u, ev("stop 0").size());
  EXPECT_EQ("remove 1132", g_hub.back()) << "the last instance takes the service away";
  EXPECT_EQ(1, std::count(g_hub.begin(), g_hub.end(), "remove 1132"));
  EXPECT_FALSE(bta_mse_cb.enable);
  g_app.clear();
  step([] { BTA_MseStart(6, 0, "x", "/x", 1); });
  EXPECT_EQ((std::vector<std::string>{"start 9 6"}), g_app) << "not enabled";
  step([] { BTA_MseEnable(mse_cback, 3); });
}

TEST_F(BtaMseTest, FoldersAccessAbortAndLateClose) {
  ASSERT_NO_FATAL_FAILURE(connect());
  g_store.folders["/telecom"] = {{"msg", true}};
  g_store.folders["/telecom/msg"] = {{"inbox", true}, {"outbox", true}};
  const struct {
    UINT8 flags;
    const char* name;
    UINT8 want;
    const char* access;  // "" when none asked
  } cases[] = {
      {OBX_SPF_NO_CREATE, nullptr, OBX_RSP_OK, ""},  // at the root already
      {OBX_SPF_BACKUP | OBX_SPF_NO_CREATE, nullptr, OBX_RSP_NOT_FOUND, ""},
      {0, "msg", OBX_RSP_BAD_REQUEST, ""},
      {OBX_SPF_BACKUP, "msg", OBX_RSP_BAD_REQUEST, ""},
      {OBX_SPF_NO_CREATE, "..", OBX_RSP_BAD_REQUEST, ""},
      {OBX_SPF_NO_CREATE, "a/b", OBX_RSP_BAD_REQUEST, ""},
      {OBX_SPF_NO_CREATE, "msg", OBX_RSP_OK, "access 1 /telecom/msg"},
      {OBX_SPF_NO_CREATE, "inbox", OBX_RSP_OK, "access 1 /telecom/msg/inbox"},
      {OBX_SPF_BACKUP | OBX_SPF_NO_CREATE, "outbox", OBX_RSP_OK, "access 1 /telecom/msg/outbox"},
      {OBX_SPF_NO_CREATE, nullptr, OBX_RSP_OK, "access 1 /telecom"},
  };
  for (const auto& c : cases) {
    g_app.clear();
    EXPECT_EQ(c.want, setpath(c.flags, c.name)) << int(c.flags) << " " << (c.name ? c.name : "-");
    EXPECT_EQ(std::string(c.access), g_app.empty() ? "" : g_app[0]) << (c.name ? c.name : "-");
  }
  EXPECT_EQ((std::vector<std::string>{"folder /telecom/msg", "folder /telecom/msg/inbox",
                                      "folder /telecom/msg/outbox", "folder /telecom"}),
            g_store.calls);
  // Refused: unauthorised, and the folder stays.
  g_access_answer = BTA_MSE_ACCESS_FORBID;
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, setpath(OBX_SPF_NO_CREATE, "msg"));
  EXPECT_STREQ("/telecom", bta_mse_cb.scb[0].sess_cb[0].p_workdir);
  g_access_answer = BTA_MSE_ACCESS_ALLOW;

  // ABORT while the store is asked: answered when the store answers, and
  // its answer is not used.
  hold = [](BT_HDR* p) { return p->event == BTA_MSE_CI_GET_FENTRY_EVT; };
  EXPECT_TRUE(mget(nullptr, "x-obex/folder-listing", {}).empty());
  EXPECT_EQ(0, abort_req());
  ASSERT_EQ(1u, held_.size());
  hold = nullptr;
  g_rsps.clear();
  release();
  ASSERT_EQ(1u, g_rsps.size());
  EXPECT_EQ(OBX_ABORT_RSP_EVT, g_rsps[0].event);
  EXPECT_EQ(OBX_RSP_OK, g_rsps[0].code);
  EXPECT_EQ(BTA_MSE_OPER_NONE, bta_mse_cb.scb[0].sess_cb[0].oper);
  // An access answer for another operation is dropped.
  g_app.clear();
  step([] { BTA_MseAccessRsp(g_last_session, BTA_MSE_OPER_GET_MSG_LIST, 0, nullptr); });
  EXPECT_TRUE(g_rsps.size() == 1);

  // The application closes the session while the store works: the session
  // waits for the store's late answer, then closes.
  hold = [](BT_HDR* p) { return p->event == BTA_MSE_CI_GET_FENTRY_EVT; };
  mget(nullptr, "x-obex/folder-listing", {});
  g_app.clear();
  step([] { BTA_MseMaClose(obx_test::kA, 5); });
  EXPECT_EQ(BTA_MSE_MA_CLOSING_ST, bta_mse_cb.scb[0].sess_cb[0].state);
  EXPECT_TRUE(ev("ma_close").empty());
  hold = nullptr;
  release();
  EXPECT_EQ((std::vector<std::string>{"ma_close 0 1 5"}), ev("ma_close"));
  EXPECT_EQ(BTA_MSE_MA_LISTEN_ST, bta_mse_cb.scb[0].sess_cb[0].state);
  check_capture(20);
}

// A peer that speaks raw OBEX on the instance's channel: a second CONNECT
// and an ABORT with nothing running are refused and the session goes on;
// closing the instance from the application closes its open session and
// leaves the instance listening.
TEST_F(BtaMseTest, SecondConnectIdleAbortAndInstanceClose) {
  using obx_test::g_raw;
  step([this] {
    ASSERT_EQ(PORT_RES_SUCCESS,
              RFCOMM_CreateConnection(0x1132, scn_, FALSE, 0, obx_test::kB, &g_raw, obx_test::raw_conn));
    PORT_SetEventCallback(g_raw, obx_test::raw_event);
    PORT_SetEventMask(g_raw, PORT_MASK_ALL);
  });
  ASSERT_EQ((std::vector<UINT32>{PORT_RES_SUCCESS}), obx_test::g_raw_conn);
  Bytes conn = {0x80, 0x00, 0x1A, 0x10, 0x00, 0x03, 0xE8, 0x46, 0x00, 0x13};
  conn.insert(conn.end(), kMasTarget, kMasTarget + 16);
  Bytes last;
  auto exchange = [this, &last](const Bytes& req) {
    step([&] { send(req); });
    last = take_raw();
    return last.empty() ? -1 : int(last[0]);
  };
  ASSERT_EQ(OBX_RSP_OK | OBX_FINAL, exchange(conn));
  ASSERT_GE(last.size(), 12u);
  ASSERT_EQ(0xCB, last[7]) << "the connection id";
  const Bytes conn_id(last.begin() + 7, last.begin() + 12);
  EXPECT_EQ((std::vector<std::string>{"ma_open 5"}), g_app);
  const UINT8 conn_st = bta_mse_cb.scb[0].sess_cb[0].state;
  EXPECT_EQ(BTA_MSE_MA_CONN_ST, conn_st);
  g_app.clear();
  const int again = exchange(conn);
  EXPECT_EQ(OBX_RSP_SERVICE_UNAVAILABLE | OBX_FINAL, again) << "a second CONNECT";
  Bytes abort_pkt = {0xFF, 0x00, 0x08};
  abort_pkt.insert(abort_pkt.end(), conn_id.begin(), conn_id.end());
  const int abort = exchange(abort_pkt);
  EXPECT_EQ(OBX_RSP_SERVICE_UNAVAILABLE | OBX_FINAL, abort) << "an ABORT with nothing running";
  EXPECT_TRUE(g_app.empty()) << "no second open, no close";
  EXPECT_EQ(BTA_MSE_MA_CONN_ST, bta_mse_cb.scb[0].sess_cb[0].state);
  EXPECT_EQ(BTA_MSE_OPER_NONE, bta_mse_cb.scb[0].sess_cb[0].oper);
  // The session still works: SETPATH to the root (flags 0x02, no name).
  Bytes setpath = {0x85, 0x00, 0x0A, 0x02, 0x00};
  setpath.insert(setpath.end(), conn_id.begin(), conn_id.end());
  EXPECT_EQ(OBX_RSP_OK | OBX_FINAL, exchange(setpath));
  EXPECT_FALSE(raw_closed());

  // BTA_MseClose on the instance: its one open session closes (the peer
  // is told, then the link goes), the instance keeps listening.
  g_app.clear();
  step([] { BTA_MseClose(5); });
  for (int i = 0; i < 5 && ev("ma_close").empty(); ++i) step([] {});
  EXPECT_EQ((std::vector<std::string>{"ma_close 0 1 5"}), ev("ma_close"));
  EXPECT_EQ(BTA_MSE_MA_LISTEN_ST, bta_mse_cb.scb[0].sess_cb[0].state);
  EXPECT_TRUE(bta_mse_cb.scb[0].in_use);
  g_app.clear();
  step([] { BTA_MseClose(5); });
  EXPECT_EQ((std::vector<std::string>{"ma_close 0 0 5"}), g_app) << "nothing open: answered at once";
}

// Sessions carried by the engine without a channel below it: what the
// engine sends on one is kept per session, and requests are handed to the
// engine as its transport hands them on. (The air carries two peers at a
// time, so a full instance is reached only this way.)
std::map<tOBX_HANDLE, std::vector<Bytes>> g_sent;
BOOLEAN keep_sent(tOBX_TRANSPORT_CB* x) {
  g_sent[x->handle].emplace_back(bt_hdr_data(x->p_txmsg), bt_hdr_data(x->p_txmsg) + x->p_txmsg->len);
  GKI_freebuf(x->p_txmsg);
  x->p_txmsg = nullptr;
  return TRUE;
}
int no_close(UINT16) { return 0; }
struct SavedXport {
  tOBX_SERVER_SESS* s;
  UINT16 port_handle;
  tOBX_CLOSE_FN* p_close_fn;
  tOBX_SEND_FN* p_send_fn;
};
SavedXport unchannelled(tOBX_SERVER_SESS* s, const BD_ADDR peer) {
  SavedXport k{s, s->xport.port_handle, s->xport.p_close_fn, s->xport.p_send_fn};
  s->xport.port_handle = 0x70;
  s->xport.p_send_fn = keep_sent;
  s->xport.p_close_fn = no_close;
  bdcpy(s->peer_addr, peer);
  return k;
}
void restore(const SavedXport& k) {
  k.s->xport.port_handle = k.port_handle;
  k.s->xport.p_close_fn = k.p_close_fn;
  k.s->xport.p_send_fn = k.p_send_fn;
  k.s->state = OBX_SS_NOT_CONNECTED;
  k.s->conn_id = 0;
}
void request(tOBX_SERVER_SESS* s, const Bytes& b) {
  BT_HDR* p = OBX_HdrInit(tOBX_HANDLE(s->xport.handle | OBX_HANDLE_RX_MTU_MASK), OBX_RX_BUF_SIZE);
  ASSERT_NE(nullptr, p);
  UINT8* scratch = reinterpret_cast<UINT8*>(p + 1);
  std::memset(scratch, 0, 4);
  std::memcpy(bt_hdr_data(p), b.data(), b.size());
  p->len = UINT16(b.size());
  ASSERT_NE(OBX_BAD_SM_EVT, obx_verify_request(b[0], scratch));
  p->event = obx_sm_evt_to_api_evt(scratch[OBX_RX_SCRATCH_EVT]);
  obx_sr_proc_pkt(s, p);
}
// A server of the engine's whose connects are handed to the instance, as
// the engine would hand a fifth peer's.
tOBX_HANDLE g_instance_server = 0;
void to_the_instance(tOBX_HANDLE h, tOBX_EVENT ev, tOBX_EVT_PARAM param, BT_HDR* p) {
  if (ev == OBX_CONNECT_REQ_EVT) param.conn.handle = g_instance_server;
  bta_mse_ma_obx_cback(h, ev, param, p);
}

// Four peers hold the instance's four sessions; a fifth peer's connect
// is answered SERVICE_UNAVAILABLE with nothing opened, and the four are
// still served.
TEST_F(BtaMseTest, AFullInstanceRefusesAFifthSession) {
  g_sent.clear();
  g_instance_server = bta_mse_cb.scb[0].obx_handle;
  Bytes conn = {0x80, 0x00, 0x1A, 0x10, 0x00, 0x03, 0xE8, 0x46, 0x00, 0x13};
  conn.insert(conn.end(), kMasTarget, kMasTarget + 16);
  std::vector<SavedXport> saved;
  std::vector<tOBX_SERVER_SESS*> four;
  std::vector<Bytes> conn_ids;
  for (UINT8 k = 0; k < BTA_MSE_NUM_SESS; ++k) {
    tOBX_SERVER_SESS* s = obx_sr_get_scb(tOBX_HANDLE(g_instance_server | (k << 8)));
    ASSERT_NE(nullptr, s);
    const BD_ADDR peer = {0xC0, 0, 0, 0, 0, UINT8(k + 1)};
    step([&] {
      saved.push_back(unchannelled(s, peer));
      request(s, conn);
    });
    four.push_back(s);
    ASSERT_EQ(1u, g_sent[s->xport.handle].size()) << int(k);
    const Bytes& rsp = g_sent[s->xport.handle][0];
    ASSERT_GE(rsp.size(), 12u);
    EXPECT_EQ(OBX_RSP_OK | OBX_FINAL, rsp[0]) << int(k);
    ASSERT_EQ(0xCB, rsp[7]) << "the connection id";
    conn_ids.emplace_back(rsp.begin() + 7, rsp.begin() + 12);
  }
  EXPECT_EQ(std::vector<std::string>(4, "ma_open 5"), g_app);
  for (UINT8 k = 0; k < BTA_MSE_NUM_SESS; ++k) {
    EXPECT_EQ(BTA_MSE_MA_CONN_ST, bta_mse_cb.scb[0].sess_cb[k].state);
    EXPECT_EQ(four[k]->xport.handle, bta_mse_cb.scb[0].sess_cb[k].obx_handle);
  }

  // The fifth peer.
  tOBX_TARGET target{16, {}};
  std::memcpy(target.target, kMasTarget, 16);
  tOBX_StartParams sp{};
  sp.p_target = &target;
  sp.p_cback = to_the_instance;
  sp.mtu = 1000;
  sp.scn = 9;
  sp.max_sessions = 1;
  tOBX_HANDLE other = 0;
  step([&] { ASSERT_EQ(OBX_RESULT_OK, OBX_StartServer(&sp, &other)); });
  tOBX_SERVER_SESS* fifth = obx_sr_get_scb(other);
  ASSERT_NE(nullptr, fifth);
  g_app.clear();
  const BD_ADDR peer5 = {0xC0, 0, 0, 0, 0, 5};
  step([&] {
    saved.push_back(unchannelled(fifth, peer5));
    request(fifth, conn);
  });
  ASSERT_EQ(1u, g_sent[fifth->xport.handle].size());
  const Bytes& refused = g_sent[fifth->xport.handle][0];
  ASSERT_GE(refused.size(), 7u);
  EXPECT_EQ(OBX_RSP_SERVICE_UNAVAILABLE | OBX_FINAL, refused[0]);
  EXPECT_TRUE(refused.size() == 7 || refused[7] != 0xCB) << "no connection id for a refused connect";
  EXPECT_TRUE(g_app.empty()) << "nothing opened, nothing closed";
  EXPECT_NE(OBX_SS_CONNECTED, fifth->state);
  for (const tBTA_MSE_MA_SESS_CB& sess : bta_mse_cb.scb[0].sess_cb) {
    EXPECT_EQ(BTA_MSE_MA_CONN_ST, sess.state);
    EXPECT_NE(nullptr, sess.p_workdir);
  }

  // Each of the four is still served: SETPATH to the root.
  for (UINT8 k = 0; k < BTA_MSE_NUM_SESS; ++k) {
    Bytes setpath = {0x85, 0x00, 0x0A, OBX_SPF_NO_CREATE, 0x00};
    setpath.insert(setpath.end(), conn_ids[k].begin(), conn_ids[k].end());
    step([&] { request(four[k], setpath); });
    ASSERT_EQ(2u, g_sent[four[k]->xport.handle].size()) << int(k);
    EXPECT_EQ((Bytes{OBX_RSP_OK | OBX_FINAL, 0x00, 0x03}), g_sent[four[k]->xport.handle][1]) << int(k);
  }
  EXPECT_TRUE(g_app.empty());
  step([&] {
    for (const SavedXport& k : saved) restore(k);
    OBX_StopServer(other);
  });
}

TEST_F(BtaMseTest, FolderListingsCountOffsetAndEscape) {
  ASSERT_NO_FATAL_FAILURE(connect(300));
  g_store.folders["/telecom"] = {{"msg", true}};
  g_store.folders["/telecom/msg"] = {{".", true},    {"inbox", true}, {"a\"b<c>&'d", true}, {"notes.txt", false},
                                     {"outbox", true}, {"..", true},  {"sent", true},      {"deleted", true},
                                     {"x.bin", false}};
  ASSERT_EQ(OBX_RSP_OK, setpath(OBX_SPF_NO_CREATE, "msg"));
  // MaxListCount 0: the number of subfolders, no body.
  std::vector<Rsp> r = mget(nullptr, "x-obex/folder-listing", {{0x01, u16(0)}});
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_OK}), codes(r));
  EXPECT_EQ("", r[0].body);
  EXPECT_EQ(u16(5), g_params[0][0x11]);
  // An offset and a count: the second and third subfolders.
  r = mget(nullptr, "x-obex/folder-listing", {{0x01, u16(2)}, {0x02, u16(1)}});
  std::string doc;
  for (const Rsp& x : r) doc += x.body;
  EXPECT_EQ(OBX_RSP_OK, r.back().code);
  EXPECT_EQ(std::string(BTA_FS_FL_HEADER BTA_FS_FL_PARENT) + " <folder name=\"a&quot;b&lt;c&gt;&amp;&#039;d\"/>\n" +
                " <folder name=\"outbox\"/>\n" BTA_FS_FL_END,
            doc);
  EXPECT_EQ("", xml_ok(doc));
  // No MaxListCount: the whole listing, in several packets.
  r = mget(nullptr, "x-obex/folder-listing", {});
  doc.clear();
  for (const Rsp& x : r) doc += x.body;
  EXPECT_GT(r.size(), 1u);
  EXPECT_EQ(OBX_RSP_OK, r.back().code);
  for (const char* n : {"inbox", "outbox", "sent", "deleted"})
    EXPECT_NE(std::string::npos, doc.find(std::string("<folder name=\"") + n + "\"/>")) << doc;
  EXPECT_EQ(std::string::npos, doc.find("notes.txt"));
  EXPECT_EQ("", xml_ok(doc));
  // The root has no parent-folder line; a store failure is not found.
  ASSERT_EQ(OBX_RSP_OK, setpath(OBX_SPF_NO_CREATE, nullptr));
  r = mget(nullptr, "x-obex/folder-listing", {});
  EXPECT_EQ(std::string(BTA_FS_FL_HEADER) + " <folder name=\"msg\"/>\n" BTA_FS_FL_END, r.back().body);
  g_store.folders.erase("/telecom");
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_NOT_FOUND}), codes(mget(nullptr, "x-obex/folder-listing", {})));
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(mget(nullptr, "x-obex/other", {})));
  check_capture(10);
}

tBTA_MSE_MSG_LIST_ENTRY entry(UINT8 h, const char* subject, UINT32 mask, UINT8 type = BTA_MA_MSG_TYPE_SMS_GSM) {
  tBTA_MSE_MSG_LIST_ENTRY e{};
  e.msg_handle[7] = h;
  e.msg_handle[3] = 1;
  snprintf(e.subject, sizeof e.subject, "%s", subject);
  snprintf(e.date_time, sizeof e.date_time, "20261227T091500");
  snprintf(e.sender_name, sizeof e.sender_name, "Jo <jo@x>");
  e.parameter_mask = mask;
  e.type = type;
  e.org_msg_size = 1234;
  e.read = TRUE;
  return e;
}

TEST_F(BtaMseTest, MessageListings) {
  ASSERT_NO_FATAL_FAILURE(connect(400));
  g_store.info.num_of_msg = 3;
  g_store.info.new_msg = TRUE;
  g_store.info.mse_time_len = 15;
  snprintf(g_store.info.mse_time, sizeof g_store.info.mse_time, "20261227T091500");
  // A subject with a quote cannot add an attribute of its own.
  g_store.msgs = {entry(1, "hi\" read = \"yes", 0x0041), entry(2, std::string(300, 's').c_str(), 0xFFFF),
                  entry(3, "third", 0x1000), entry(4, std::string(255, '"').c_str(), 0x0007)};
  // Every character of the longest texts escaped still fits an entry.
  snprintf(g_store.msgs[3].sender_name, sizeof g_store.msgs[3].sender_name, "%s", std::string(255, '&').c_str());
  std::vector<Rsp> r = mget("inbox", "x-bt/MAP-msg-listing", {});
  ASSERT_GE(r.size(), 3u) << "the long entry is split across packets";
  EXPECT_EQ(OBX_RSP_OK, r.back().code);
  std::string doc;
  for (const Rsp& x : r) doc += x.body;
  EXPECT_EQ(0u, doc.find("<MAP-msg-listing version=\"1.0\">\n<msg handle = \"0100000001\" subject = \"hi&quot; read "
                         "= &quot;yes\" type = \"SMS_GSM\"/> <msg handle = \"0100000002\" subject = \"sss"))
      << doc;
  EXPECT_NE(std::string::npos, doc.find("\" datetime = \"20261227T091500\" sender_name = \"Jo &lt;jo@x&gt;\""));
  EXPECT_NE(std::string::npos, doc.find("\" size = \"1234\" text = \"no\" reception_status = \"complete\""));
  EXPECT_NE(std::string::npos, doc.find("<msg handle = \"0100000003\" read = \"yes\"/> <msg handle = \"0100000004\""));
  std::string quotes, amps;
  for (int k = 0; k < 255; ++k) quotes += "&quot;", amps += "&amp;";
  EXPECT_NE(std::string::npos, doc.find("subject = \"" + quotes + "\" datetime = \"20261227T091500\" sender_name = \"" +
                                        amps + "\"/> </MAP-msg-listing>"));
  EXPECT_EQ("", xml_ok(doc));
  EXPECT_EQ(u16(3), g_params[0][0x12]);
  EXPECT_EQ(Bytes{1}, g_params[0][0x0D]);
  EXPECT_EQ(15u, g_params[0][0x19].size());
  EXPECT_EQ((std::vector<std::string>{"access 3 /telecom/inbox"}), ev("access"));
  EXPECT_EQ("info /telecom/inbox", g_store.calls.back());
  EXPECT_EQ(65535, g_store.last_filter.max_list_cnt) << "no MaxListCount asks for the whole listing";
  EXPECT_EQ(255, g_store.last_filter.subject_length);
  // MaxListCount 0: the sizes only; the filter reaches the store.
  r = mget("", "x-bt/MAP-msg-listing",
           {{0x01, u16(0)}, {0x10, {0, 0, 0, 0x41}}, {0x13, {20}}, {0x07, {'b', 'o', 'b'}}, {0x04, Bytes(15, '2')}});
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_OK}), codes(r));
  EXPECT_EQ("", r[0].body);
  EXPECT_EQ(u16(3), g_params[0][0x12]);
  EXPECT_EQ("info /telecom", g_store.calls.back());
  EXPECT_EQ(0x41u, g_store.last_filter.parameter_mask);
  EXPECT_EQ(20, g_store.last_filter.subject_length);
  EXPECT_STREQ("bob", g_store.last_filter.recipient);
  EXPECT_STREQ("222222222222222", g_store.last_filter.period_begin);
  // A type with no word fails the listing; no Name, or a name leaving
  // the folder, is a bad request; a refused access is unauthorised.
  g_store.msgs = {entry(1, "x", 0x40, 3)};
  EXPECT_EQ(OBX_RSP_INTERNAL_SERVER_ERROR, mget("inbox", "x-bt/MAP-msg-listing", {}).back().code);
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, mget(nullptr, "x-bt/MAP-msg-listing", {}).back().code);
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, mget("..", "x-bt/MAP-msg-listing", {}).back().code);
  g_access_answer = BTA_MSE_ACCESS_FORBID;
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, mget("inbox", "x-bt/MAP-msg-listing", {}).back().code);
  check_capture(10);
}

// A number among the application parameters in another width than its
// own, or a byte outside the values defined for it, is a bad request:
// neither read as some other value nor taken as absent. The store and the
// application hear of none of them.
TEST_F(BtaMseTest, ParametersOfTheWrongSizeOrOutOfRangeAreBadRequests) {
  ASSERT_NO_FATAL_FAILURE(connect(400));
  g_store.folders["/telecom"] = {{"msg", true}};
  struct Case {
    const char* name;
    const char* type;
    std::vector<std::pair<UINT8, Bytes>> params;
  } const cases[] = {
      {nullptr, "x-obex/folder-listing", {{0x01, {5}}}},
      {nullptr, "x-obex/folder-listing", {{0x01, {0, 0, 5}}}},
      {nullptr, "x-obex/folder-listing", {{0x01, u16(2)}, {0x02, {}}}},
      {"inbox", "x-bt/MAP-msg-listing", {{0x10, {0, 0x41}}}},
      {"inbox", "x-bt/MAP-msg-listing", {{0x13, {0, 20}}}},
      {"inbox", "x-bt/MAP-msg-listing", {{0x03, {}}}},
      {"inbox", "x-bt/MAP-msg-listing", {{0x06, {1, 1}}}},
      {"inbox", "x-bt/MAP-msg-listing", {{0x09, {1, 0, 0, 0}}}},
      {"2a", "x-bt/message", {{0x14, {1, 0}}}},
      {"2a", "x-bt/message", {{0x14, {}}}},
      {"2a", "x-bt/message", {{0x14, {1}}, {0x0A, {0, 1}}}},
      {"2a", "x-bt/message", {{0x14, {1}}, {0x15, {}}}},
      // Out of range: SubjectLength 0, FilterReadStatus and FilterPriority
      // above 2, Charset, Attachment and FractionRequest above 1.
      {"inbox", "x-bt/MAP-msg-listing", {{0x13, {0}}}},
      {"inbox", "x-bt/MAP-msg-listing", {{0x06, {9}}}},
      {"inbox", "x-bt/MAP-msg-listing", {{0x06, {3}}}},
      {"inbox", "x-bt/MAP-msg-listing", {{0x09, {3}}}},
      {"2a", "x-bt/message", {{0x14, {2}}}},
      {"2a", "x-bt/message", {{0x14, {1}}, {0x0A, {2}}}},
      {"2a", "x-bt/message", {{0x14, {1}}, {0x15, {2}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " tag " + std::to_string(c.params.back().first) + " of " +
                 std::to_string(c.params.back().second.size()) + " bytes" +
                 (c.params.back().second.size() == 1 ? ", value " + std::to_string(c.params.back().second[0]) : ""));
    EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(mget(c.name, c.type, c.params)));
  }
  EXPECT_TRUE(g_store.calls.empty());
  EXPECT_TRUE(ev("access").empty());
  // Each in its width is taken, and the edges of each range.
  EXPECT_EQ(OBX_RSP_OK, mget(nullptr, "x-obex/folder-listing", {{0x01, u16(0)}, {0x02, u16(0)}}).back().code);
  EXPECT_EQ(OBX_RSP_OK, mget("inbox", "x-bt/MAP-msg-listing",
                             {{0x01, u16(0)}, {0x13, {1}}, {0x06, {2}}, {0x09, {2}}, {0x03, {0xFF}}})
                            .back()
                            .code);
  EXPECT_EQ(1, g_store.last_filter.subject_length);
  EXPECT_EQ(2, g_store.last_filter.read_status);
  check_capture(static_cast<size_t>(std::size(cases)));
}

TEST_F(BtaMseTest, GetMessageInPartsWithFractionDeliver) {
  ASSERT_NO_FATAL_FAILURE(connect(1000));
  g_store.message = std::string(2500, 'm');
  g_store.part = 900;
  g_store.frac = 1;
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(mget("2a", "x-bt/message", {})))
      << "Charset is required";
  EXPECT_TRUE(g_store.calls.empty());
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(mget(nullptr, "x-bt/message", {{0x14, {1}}})));
  g_hub.clear();
  std::vector<Rsp> r = mget("10000002a", "x-bt/message", {{0x14, {1}}, {0x15, {0}}});
  EXPECT_EQ((std::vector<std::string>{"conn " + std::to_string(BTA_SYS_CONN_BUSY),
                                      "conn " + std::to_string(BTA_SYS_CONN_IDLE)}),
            g_hub);
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_CONTINUE, OBX_RSP_OK}), codes(r));
  EXPECT_EQ(g_store.message, r[0].body + r[1].body + r[2].body);
  EXPECT_EQ(Bytes{1}, g_params[0][0x16]);
  EXPECT_EQ(0u, g_params[1].count(0x16));
  EXPECT_EQ((std::vector<std::string>{"get 002a cs 1 frac 0"}), g_store.calls);
  EXPECT_EQ((std::vector<std::string>{"get_prog 900 900", "get_prog 1800 900"}), ev("get_prog"));
  EXPECT_EQ((std::vector<std::string>{"cmpl 4 0 2500"}), ev("cmpl"));
  // Without FractionRequest no FractionDeliver.
  g_app.clear();
  r = mget("2a", "x-bt/message", {{0x14, {0}}});
  EXPECT_EQ(0u, g_params[0].count(0x16));
  EXPECT_EQ(OBX_RSP_OK, r.back().code);
  check_capture(6);
}

TEST_F(BtaMseTest, PushStatusAndInboxUpdates) {
  ASSERT_NO_FATAL_FAILURE(connect(1000));
  const std::string a(600, 'a'), b(600, 'b'), c(100, 'c');
  // Headers without a body: continue, nobody asked.
  EXPECT_EQ(OBX_RSP_CONTINUE, mput("x-bt/message", "outbox", {{0x14, {1}}}, nullptr, false, false));
  EXPECT_TRUE(ev("access").empty());
  EXPECT_EQ(OBX_RSP_CONTINUE, mput(nullptr, nullptr, {}, &a, false, false));
  EXPECT_EQ(OBX_RSP_CONTINUE, mput(nullptr, nullptr, {}, &b, false, false));
  EXPECT_EQ(OBX_RSP_OK, mput(nullptr, nullptr, {}, &c, true, true));
  EXPECT_EQ("2a", g_rsps.back().name);
  EXPECT_EQ(a + b + c, g_pushed);
  EXPECT_EQ((std::vector<std::string>{"access 7 outbox"}), ev("access"));
  EXPECT_EQ((std::vector<std::string>{"push outbox cs 1 len 600 first 1 last 0",
                                      "push outbox cs 1 len 600 first 0 last 0",
                                      "push outbox cs 1 len 100 first 0 last 1"}),
            g_store.calls);
  EXPECT_EQ((std::vector<std::string>{"push_prog 600 600", "push_prog 1200 600"}), ev("push_prog"));
  EXPECT_EQ((std::vector<std::string>{"cmpl 7 0 1300"}), ev("cmpl"));
  // A body before Charset: refused, no completion.
  g_app.clear();
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, mput("x-bt/message", "outbox", {}, &c, true, true));
  EXPECT_TRUE(ev("cmpl").empty());
  g_access_answer = BTA_MSE_ACCESS_FORBID;
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, mput("x-bt/message", "outbox", {{0x14, {1}}}, &c, true, true));
  g_access_answer = BTA_MSE_ACCESS_ALLOW;

  // Status: read without access, deleted with access; a store failure of
  // a deletion is an error; a missing StatusValue is a bad request.
  const std::string fill = "0";
  g_store.calls.clear();
  g_app.clear();
  EXPECT_EQ(OBX_RSP_OK, mput("x-bt/messageStatus", "2a", {{0x17, {0}}, {0x18, {1}}}, &fill, true, true));
  EXPECT_TRUE(ev("access").empty());
  g_store.read_status_result = 1;
  EXPECT_EQ(OBX_RSP_FORBIDDEN, mput("x-bt/messageStatus", "2a", {{0x17, {0}}, {0x18, {0}}}, &fill, true, true));
  EXPECT_EQ(OBX_RSP_OK, mput("x-bt/messageStatus", "2b", {{0x17, {1}}, {0x18, {1}}}, &fill, true, true));
  EXPECT_EQ((std::vector<std::string>{"access 6 "}), ev("access"));
  g_store.del_status = 1;
  EXPECT_EQ(OBX_RSP_FORBIDDEN, mput("x-bt/messageStatus", "2b", {{0x17, {1}}, {0x18, {1}}}, &fill, true, true));
  g_store.del_status = 5;
  EXPECT_EQ(OBX_RSP_INTERNAL_SERVER_ERROR,
            mput("x-bt/messageStatus", "2b", {{0x17, {1}}, {0x18, {1}}}, &fill, true, true))
      << "a store error is never answered OK";
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, mput("x-bt/messageStatus", "2b", {{0x17, {1}}}, &fill, true, true));
  EXPECT_EQ((std::vector<std::string>{"read 2a 1", "read 2a 0", "delete 2b 1", "delete 2b 1", "delete 2b 1"}),
            g_store.calls);
  // ABORT while the store deletes: too late (forbidden); the PUT still
  // gets the store's answer.
  g_store.del_status = 0;
  hold = [](BT_HDR* p) { return p->event == BTA_MSE_CI_DEL_MSG_EVT; };
  EXPECT_EQ(0, mput("x-bt/messageStatus", "2c", {{0x17, {1}}, {0x18, {1}}}, &fill, true, true));
  EXPECT_EQ(0, abort_req());
  hold = nullptr;
  g_rsps.clear();
  release();
  ASSERT_FALSE(g_rsps.empty());
  EXPECT_EQ(OBX_ABORT_RSP_EVT, g_rsps[0].event);
  EXPECT_EQ(OBX_RSP_FORBIDDEN, g_rsps[0].code);
  EXPECT_EQ("delete 2c 1", g_store.calls.back());
  EXPECT_EQ(BTA_MSE_OPER_NONE, bta_mse_cb.scb[0].sess_cb[0].oper);

  // Inbox update: asked, then the store told before the OK.
  g_store.calls.clear();
  g_app.clear();
  EXPECT_EQ(OBX_RSP_CONTINUE, mput("x-bt/MAP-messageUpdate", nullptr, {}, nullptr, false, false));
  EXPECT_EQ(0, mput(nullptr, nullptr, {}, &fill, true, true));
  EXPECT_EQ((std::vector<std::string>{"update_inbox"}), g_app);
  step([] { BTA_MseUpdateInboxRsp(g_last_session, 0); });
  EXPECT_EQ((std::vector<std::string>{"update"}), g_store.calls);
  EXPECT_EQ(OBX_RSP_OK, g_rsps.back().code);
  EXPECT_EQ(0, mput("x-bt/MAP-messageUpdate", nullptr, {}, &fill, true, true));
  step([] { BTA_MseUpdateInboxRsp(g_last_session, 1); });
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, g_rsps.back().code);
  check_capture(20);
}

// Application parameters of a PUT are read as the profile writes them: a
// triplet within its header, each number in its width, no tag twice, and
// the operation's required ones present. Anything else is a bad request
// that neither the application nor the store hears of, and that leaves
// the session free for the next operation. Tags the server does not know
// are passed over.
TEST_F(BtaMseTest, MalformedPutParametersAreBadRequests) {
  ASSERT_NO_FATAL_FAILURE(connect(1000));
  auto tlv = [](const std::vector<std::pair<UINT8, Bytes>>& ts) {
    Bytes b;
    for (const auto& [tag, v] : ts) {
      b.push_back(tag);
      b.push_back(UINT8(v.size()));
      b.insert(b.end(), v.begin(), v.end());
    }
    return b;
  };
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // One PUT packet with its application parameters as raw bytes.
  auto put = [&](const char* type, const char* name, const Bytes& params) {
    g_rsps.clear();
    const std::string body = "0";
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 1000);
      OBX_AddTypeHdr(p, type);
      if (name) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
      if (!params.empty()) OBX_AddByteStrHdr(p, OBX_HDR_APP_PARAMS, params.data(), UINT16(params.size()));
      OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>(body.data()), UINT16(body.size()), TRUE);
      OBX_PutReq(h_, TRUE, p);
    });
    return g_rsps.empty() ? 0 : g_rsps.back().code;
  };
  const char* msg = "x-bt/message";
  const char* sts = "x-bt/messageStatus";
  const char* reg = "x-bt/MAP-NotificationRegistration";
  const Bytes cs = tlv({{0x14, {1}}});
  const Bytes st = tlv({{0x17, {0}}, {0x18, {1}}});
  struct Case {
    const char* what;
    const char* type;
    const char* name;
    Bytes params;
  } const cases[] = {
      {"Charset of 2 bytes", msg, "outbox", tlv({{0x14, {1, 0}}})},
      {"empty Charset", msg, "outbox", tlv({{0x14, {}}})},
      {"Transparent of 2 bytes", msg, "outbox", cat(cs, tlv({{0x0B, {0, 1}}}))},
      {"empty Retry", msg, "outbox", cat(cs, tlv({{0x0C, {}}}))},
      {"Charset twice", msg, "outbox", cat(cs, cs)},
      {"Charset twice, values differing", msg, "outbox", cat(cs, tlv({{0x14, {0}}}))},
      {"no Charset", msg, "outbox", tlv({{0x0B, {1}}})},
      {"no Name", msg, nullptr, cs},
      {"StatusIndicator of 2 bytes", sts, "2a", tlv({{0x17, {0, 0}}, {0x18, {1}}})},
      {"empty StatusValue", sts, "2a", tlv({{0x17, {0}}, {0x18, {}}})},
      {"StatusValue twice", sts, "2a", cat(st, tlv({{0x18, {0}}}))},
      {"no StatusValue", sts, "2a", tlv({{0x17, {0}}})},
      {"NotificationStatus of 2 bytes", reg, nullptr, tlv({{0x0E, {1, 0}}})},
      {"NotificationStatus twice", reg, nullptr, tlv({{0x0E, {1}}, {0x0E, {1}}})},
      {"no NotificationStatus", reg, nullptr, {}},
      {"Charset 2", msg, "outbox", tlv({{0x14, {2}}})},
      {"Transparent 2", msg, "outbox", cat(cs, tlv({{0x0B, {2}}}))},
      {"StatusValue 2", sts, "2a", tlv({{0x17, {0}}, {0x18, {2}}})},
      {"NotificationStatus 2", reg, nullptr, tlv({{0x0E, {2}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_app.clear();
    g_store.calls.clear();
    EXPECT_EQ(OBX_RSP_BAD_REQUEST, put(c.type, c.name, c.params));
    EXPECT_TRUE(g_app.empty()) << g_app.front();
    EXPECT_TRUE(g_store.calls.empty()) << g_store.calls.front();
    EXPECT_EQ(BTA_MSE_OPER_NONE, bta_mse_cb.scb[0].sess_cb[0].oper);
  }
  // A push whose later packet is malformed ends as refused, reported once.
  g_app.clear();
  EXPECT_EQ(OBX_RSP_CONTINUE, mput(msg, "outbox", {{0x14, {1}}}, nullptr, false, false));
  const std::string part(10, 'p');
  EXPECT_EQ(OBX_RSP_CONTINUE, mput(nullptr, nullptr, {}, &part, false, false));
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, mput(nullptr, nullptr, {{0x0B, {1, 1}}}, &part, true, true));
  EXPECT_EQ((std::vector<std::string>{"cmpl 7 1 10"}), ev("cmpl"));
  EXPECT_EQ(BTA_MSE_OPER_NONE, bta_mse_cb.scb[0].sess_cb[0].oper);
  // Well formed, with a tag of a later profile version beside: taken.
  g_app.clear();
  g_store.calls.clear();
  EXPECT_EQ(OBX_RSP_OK, put(msg, "outbox", cat(cs, tlv({{0x7A, {1, 2, 3}}}))));
  EXPECT_EQ((std::vector<std::string>{"push outbox cs 1 len 1 first 1 last 1"}), g_store.calls);
  g_store.calls.clear();
  EXPECT_EQ(OBX_RSP_OK, put(sts, "2a", cat(tlv({{0x7A, {}}}), st)));
  EXPECT_EQ((std::vector<std::string>{"read 2a 1"}), g_store.calls);
  check_capture(std::size(cases));

  // A header whose triplets do not end with it (which tshark, rightly,
  // marks malformed on the air): refused by the PUTs' strict reading; a
  // GET still passes over it.
  struct Shape {
    const char* what;
    Bytes params;
  } const shapes[] = {
      {"a triplet past the header's end", cat(cs, Bytes{0x0B, 2, 1})},
      {"a lone byte after the triplets", cat(cs, Bytes{0x0C})},
      {"a lone length", Bytes{0x18}},
  };
  for (const Shape& c : shapes) {
    SCOPED_TRACE(c.what);
    BT_HDR* p = OBX_HdrInit(h_, 100);
    ASSERT_NE(nullptr, p);
    OBX_AddByteStrHdr(p, OBX_HDR_APP_PARAMS, c.params.data(), UINT16(c.params.size()));
    EXPECT_FALSE(bta_mse_app_params_ok(p, TRUE));
    EXPECT_TRUE(bta_mse_app_params_ok(p, FALSE));
    GKI_freebuf(p);
  }
}

// The notification client against a notification server played by the
// test on the same air: registration answered only once the link is up,
// event reports split into PUTs, busy, a peer left out, and closing.
class BtaMseMnTest : public BtaMseTest {
 protected:
  void SetUp() override {
    BtaMseTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(connect(1000));
    mns_body_.clear();
    mns_puts_.clear();
    mns_answer_ = true;
    // The rig's links do not pair: the link's channel goes without the
    // authentication the module asks for.
    // The link's client port joins the rig's port queue as soon as the
    // link has opened it: a marker message behind the SDP result, ignored
    // by the module, hooks it before the air runs again.
    alter = [this](BT_HDR* p) {
      if (p->event == BTA_MSE_MN_SDP_OK_EVT) {
        bta_mse_cb.ccb[reinterpret_cast<tBTA_MSE_MN_SDP*>(p)->ccb_idx].sec_mask = 0;
        auto* m = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
        std::memset(m, 0, sizeof *m);
        m->event = BTA_MSE_INT_START_EVT;
        bta_sys_sendmsg(m);
      } else if (p->event == BTA_MSE_INT_START_EVT) {
        hook_links();
      }
    };
    obx_test::g_on_event = [this, base = obx_test::g_on_event](const obx_test::Event& e, BT_HDR* p) {
      if (e.handle & OBX_CL_HANDLE_MASK || e.handle == h_) {
        base(e, p);
        return;
      }
      // The notification server's side.
      switch (e.event) {
        case OBX_CONNECT_REQ_EVT:
          mns_puts_.push_back("connect");
          OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
          break;
        case OBX_PUT_REQ_EVT: {
          UINT8* t;
          UINT16 tl;
          UINT8* a;
          UINT16 al;
          UINT8* b;
          UINT16 bl;
          BOOLEAN end = FALSE;
          std::string d = "put";
          if (OBX_ReadTypeHdr(p, &t, &tl)) d += " type";
          if (OBX_ReadByteStrHdr(p, OBX_HDR_APP_PARAMS, &a, &al, 0) && al == 3) d += " inst " + std::to_string(a[2]);
          if (OBX_ReadBodyHdr(p, &b, &bl, &end)) {
            d += (end ? " end " : " body ") + std::to_string(bl);
            mns_body_.append(reinterpret_cast<char*>(b), bl);
          }
          if (e.param.put.final) d += " final";
          mns_puts_.push_back(d);
          mns_handle_ = e.handle;
          if (mns_answer_) OBX_PutRsp(e.handle, e.param.put.final ? OBX_RSP_OK : OBX_RSP_CONTINUE, nullptr);
          break;
        }
        case OBX_ABORT_REQ_EVT:
          mns_puts_.push_back("abort");
          OBX_AbortRsp(e.handle, OBX_RSP_OK, nullptr);
          break;
        case OBX_DISCONNECT_REQ_EVT:
          mns_puts_.push_back("disconnect");
          if (mns_answer_) OBX_DisconnectRsp(e.handle, OBX_RSP_OK, nullptr);
          break;
        default:
          break;
      }
    };
  }
  void start_mns() {
    step([this] {
      mns_scn_ = 9;
      tOBX_StartParams sp{};
      static const tOBX_TARGET target = {16, {0xBB, 0x58, 0x2B, 0x41, 0x42, 0x0C, 0x11, 0xDB, 0xB0, 0xDE, 0x08,
                                              0x00, 0x20, 0x0C, 0x9A, 0x66}};
      sp.p_target = &target;
      sp.p_cback = obx_test::sr_cback;
      sp.mtu = 255;
      sp.scn = mns_scn_;
      ASSERT_EQ(OBX_RESULT_OK, OBX_StartServer(&sp, &mns_));
      const UINT16 uuid = 0x1133;
      ASSERT_EQ(GOEP_SUCCESS, GOEP_Register("MNS", &mns_sdp_, mns_scn_, 1, &uuid, 0x1134, 0x0100));
      BTM_SetSecurityLevel(FALSE, "MNS", 45, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, mns_scn_);
      hook(obx_sr_get_scb(mns_)->xport.port_handle);
    });
  }
  // The registration PUT, answered by the application with status.
  void reg(UINT8 on, UINT8 status = 0) {
    const std::string fill = "0";
    mput("x-bt/MAP-NotificationRegistration", nullptr, {{0x0E, {on}}}, &fill, true, true);
    hook_links();
    step([status] { BTA_MseSetNotifRegRsp(g_last_session, status); });
    for (int i = 0; i < 5; ++i) {
      hook_links();
      step([] {});
    }
  }
  // The links' client ports join the rig's port queue once they exist.
  void hook_links() {
    for (tBTA_MSE_MN_CB& l : bta_mse_cb.ccb)
      if (l.in_use && l.obx_handle)
        if (tOBX_CLIENT_BLOCK* c = obx_cl_get_cb(l.obx_handle); c && c->xport.port_handle && !hooked_[c->xport.port_handle]) {
          hooked_[c->xport.port_handle] = true;
          hook(c->xport.port_handle);
        }
  }
  void notif(UINT8 type, const char* folder, const char* old, const BD_ADDR except = nullptr) {
    mns_body_.clear();
    mns_puts_.clear();
    const tBTA_MA_MSG_HANDLE h = {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    step([&] { BTA_MseSendNotif(5, type, h, folder, old, BTA_MA_MSG_TYPE_SMS_GSM, except); });
    for (int i = 0; i < 5; ++i) step([] {});
  }
  std::string mns_body_;
  std::vector<std::string> mns_puts_;
  bool mns_answer_ = true;
  tOBX_HANDLE mns_ = 0, mns_handle_ = 0;
  UINT32 mns_sdp_ = 0;
  UINT8 mns_scn_ = 0;
  std::map<UINT16, bool> hooked_;
};

TEST_F(BtaMseMnTest, RegistrationWaitsForTheLinkAndReportsGoOut) {
  // No notification server on the peer: the link fails, and only then is
  // the registration answered, with an error.
  g_app.clear();
  reg(1);
  EXPECT_EQ(OBX_RSP_SERVICE_UNAVAILABLE, g_rsps.back().code);
  EXPECT_EQ((std::vector<std::string>{"set_notif_reg 5 1", "notif_reg 1 5 1", "mn_close"}), g_app);

  start_mns();
  g_app.clear();
  g_rsps.clear();
  reg(1);
  ASSERT_FALSE(g_rsps.empty());
  EXPECT_EQ(OBX_RSP_OK, g_rsps.back().code);
  EXPECT_EQ((std::vector<std::string>{"set_notif_reg 5 1", "mn_open 5", "notif_reg 0 5 1"}), g_app)
      << "answered once the link is up";
  EXPECT_EQ((std::vector<std::string>{"connect"}), mns_puts_);

  // A new message: the headers alone, then the report.
  g_app.clear();
  notif(BTA_MA_NOTIF_TYPE_NEW_MSG, "telecom/msg/\"inbox\"", nullptr);
  const std::string want =
      "<MAP-event-report version=\"1.0\">\n<event type = \"NewMessage\" handle = \"12345678\" folder = "
      "\"telecom/msg/&quot;inbox&quot;\" msg_type = \"SMS_GSM\" />\n</MAP-event-report>";
  EXPECT_EQ(want, mns_body_);
  EXPECT_EQ("", xml_ok(mns_body_));
  ASSERT_EQ(2u, mns_puts_.size());
  EXPECT_EQ("put type inst 5", mns_puts_[0]);
  EXPECT_EQ("put end " + std::to_string(want.size()) + " final", mns_puts_[1]);
  EXPECT_EQ((std::vector<std::string>{"send_notif 0 5"}), g_app);
  // Memory full: the type alone.
  notif(BTA_MA_NOTIF_TYPE_MEMORY_FULL, "ignored", nullptr);
  EXPECT_EQ("<MAP-event-report version=\"1.0\">\n<event type = \"MemoryFull\" />\n</MAP-event-report>", mns_body_);
  // A shift between long folders: larger than the room, in several PUTs.
  const std::string from(200, 'f'), to(200, 't');
  notif(BTA_MA_NOTIF_TYPE_MESSAGE_SHIFT, to.c_str(), from.c_str());
  EXPECT_NE(std::string::npos, mns_body_.find("folder = \"" + to + "\" old_folder = \"" + from + "\" msg_type"));
  EXPECT_EQ("", xml_ok(mns_body_));
  ASSERT_GE(mns_puts_.size(), 4u);
  for (size_t i = 1; i + 1 < mns_puts_.size(); ++i) EXPECT_EQ(0u, mns_puts_[i].find("put body ")) << mns_puts_[i];
  EXPECT_EQ(0u, mns_puts_.back().find("put end ")) << mns_puts_.back();
  // The peer left out gets nothing; no other link takes it.
  g_app.clear();
  notif(BTA_MA_NOTIF_TYPE_NEW_MSG, "x", nullptr, obx_test::kA);
  EXPECT_TRUE(mns_puts_.empty());
  EXPECT_EQ((std::vector<std::string>{"send_notif 1 5"}), g_app);
  // Busy: a second report while the first waits for its answer.
  mns_answer_ = false;
  g_app.clear();
  notif(BTA_MA_NOTIF_TYPE_NEW_MSG, "a", nullptr);
  notif(BTA_MA_NOTIF_TYPE_NEW_MSG, "b", nullptr);
  EXPECT_EQ((std::vector<std::string>{"send_notif 3 5"}), g_app);
  mns_answer_ = true;
  step([this] { OBX_PutRsp(mns_handle_, OBX_RSP_CONTINUE, nullptr); });
  for (int i = 0; i < 5; ++i) step([] {});
  EXPECT_EQ("send_notif 0 5", g_app.back()) << "the first report goes on";

  // An abort while the first PUT waits: sent when that PUT's answer
  // comes, and its answer ends the report with status 1.
  mns_answer_ = false;
  notif(BTA_MA_NOTIF_TYPE_NEW_MSG, "c", nullptr);
  g_app.clear();
  step([] { BTA_MseMnAbort(5); });
  EXPECT_EQ((std::vector<std::string>{"put type inst 5"}), mns_puts_);
  mns_answer_ = true;
  step([this] { OBX_PutRsp(mns_handle_, OBX_RSP_CONTINUE, nullptr); });
  for (int i = 0; i < 5; ++i) step([] {});
  EXPECT_EQ((std::vector<std::string>{"put type inst 5", "abort"}), mns_puts_);
  EXPECT_EQ((std::vector<std::string>{"send_notif 1 5"}), g_app);

  // Unregistering the only instance closes the link.
  g_app.clear();
  reg(0);
  EXPECT_EQ(OBX_RSP_OK, g_rsps.back().code);
  EXPECT_EQ((std::vector<std::string>{"set_notif_reg 5 0", "notif_reg 0 5 0", "mn_close"}), g_app);
  // Unregistering with no link is a bad request; a refused registration
  // is unavailable.
  const std::string fill = "0";
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, mput("x-bt/MAP-NotificationRegistration", nullptr, {{0x0E, {0}}}, &fill, true, true));
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, mput("x-bt/MAP-NotificationRegistration", nullptr, {}, &fill, true, true));
  g_rsps.clear();
  reg(1, 1);
  EXPECT_EQ(OBX_RSP_SERVICE_UNAVAILABLE, g_rsps.back().code);
  // A peer that never answers the disconnect: the link closes when its
  // response timer runs out.
  reg(1);
  ASSERT_EQ(BTA_MSE_MN_CONN_ST, bta_mse_cb.ccb[0].state);
  mns_answer_ = false;
  mns_puts_.clear();
  g_app.clear();
  step([] { BTA_MseMnClose(obx_test::kA); });
  EXPECT_EQ((std::vector<std::string>{"disconnect"}), mns_puts_);
  EXPECT_TRUE(g_app.empty());
  EXPECT_EQ(BTA_MSE_MN_CLOSING_ST, bta_mse_cb.ccb[0].state);
  EXPECT_EQ(INT32(p_bta_mse_cfg->rsp_tout), bta_mse_cb.ccb[0].rsp_timer.ticks);
  step([] {
    bta_mse_cb.ccb[0].rsp_timer.ticks = 0;  // the 2 s have passed
    bta_sys_timer_update();
  });
  EXPECT_EQ((std::vector<std::string>{"mn_close"}), g_app);
  EXPECT_FALSE(bta_mse_cb.ccb[0].in_use);
  mns_answer_ = true;
  step([this] { OBX_StopServer(mns_); SDP_DeleteRecord(mns_sdp_); });
  // Every packet of the air, the session's and the link's channels
  // decoded as OBEX (the link was opened from the other end of the
  // multiplexer, so its channel may carry either direction bit), none
  // malformed; the reports are seen as such.
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const std::string cap = write_capture();
  std::string decode;
  for (int dlci : {scn_ * 2, scn_ * 2 + 1, mns_scn_ * 2, mns_scn_ * 2 + 1})
    decode += " -d btrfcomm.dlci==" + std::to_string(dlci) + ",obex";
  EXPECT_EQ("", kvl::test::run("tshark -r '" + cap + "'" + decode + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"));
  const std::string reports = kvl::test::run("tshark -r '" + cap + "'" + decode +
                                             " -Y 'obex.type == \"x-bt/MAP-event-report\"' -T fields -e frame.number "
                                             "2>/dev/null");
  EXPECT_EQ(5, std::count(reports.begin(), reports.end(), '\n')) << "five reports began: " << reports;
}

}  // namespace

// The link is closed while its SDP search runs: the close waits for the
// search's answer (found or not), then completes; the link never connects
// and the registration that waited for it is refused.
TEST_F(BtaMseMnTest, CloseWhileTheLinkSearches) {
  for (const bool with_mns : {true, false}) {
    SCOPED_TRACE(with_mns ? "the peer has a notification server" : "no notification server");
    if (with_mns && mns_ == 0) start_mns();
    if (!with_mns) step([this] {
      OBX_StopServer(mns_);
      SDP_DeleteRecord(mns_sdp_);
    });
    const UINT16 want = with_mns ? BTA_MSE_MN_SDP_OK_EVT : BTA_MSE_MN_SDP_FAIL_EVT;
    hold = [want](BT_HDR* p) { return p->event == want; };
    g_app.clear();
    g_rsps.clear();
    mns_puts_.clear();
    reg(1);
    ASSERT_EQ(1u, held_.size()) << "the search's answer";
    EXPECT_EQ((std::vector<std::string>{"set_notif_reg 5 1"}), g_app);
    EXPECT_TRUE(g_rsps.empty()) << "the registration waits for the link";
    ASSERT_EQ(BTA_MSE_MN_W4_CONN_ST, bta_mse_cb.ccb[0].state);
    EXPECT_TRUE(bta_mse_cb.ccb[0].sdp_pending);
    step([] { BTA_MseMnClose(obx_test::kA); });
    EXPECT_EQ(BTA_MSE_MN_CLOSING_ST, bta_mse_cb.ccb[0].state);
    EXPECT_EQ((std::vector<std::string>{"set_notif_reg 5 1"}), g_app) << "no close before the search ends";
    hold = nullptr;
    release();
    for (int i = 0; i < 5; ++i) step([] {});
    EXPECT_EQ((std::vector<std::string>{"set_notif_reg 5 1", "notif_reg 1 5 1", "mn_close"}), g_app);
    ASSERT_FALSE(g_rsps.empty());
    EXPECT_EQ(OBX_RSP_SERVICE_UNAVAILABLE, g_rsps.back().code);
    EXPECT_EQ(BTA_MSE_MN_IDLE_ST, bta_mse_cb.ccb[0].state);
    EXPECT_FALSE(bta_mse_cb.ccb[0].in_use);
    EXPECT_EQ(nullptr, bta_mse_cb.ccb[0].p_db);
    EXPECT_TRUE(mns_puts_.empty()) << "the link never connects";
  }
}

// The picture-sharing glue behind the real client interface server, the
// service's own API posting to a stand-in stack task: a run registers,
// makes the handset visible and starts the 30-second search; the
// service's events reach the client as the connected record and status
// records of their sizes; a push from the peer is answered as the
// setting says; every way a run ends puts the visibility back, releases
// the search owner, tells the client and deregisters.
#include "adaptation/btapp/btapp_vesk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/btapp_dm_disc.h"
#include "adaptation/btapp/testing/btapp_glue_test_util.h"
#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/dm/bta_dm_int.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The service's posted requests (its message layout: header, id, format,
// duration, ...); visibility and the channel switch.
constexpr UINT16 kDereg = 0x2600, kActiveConnect = 0x2601, kSend = 0x2603, kAccessRsp = 0x2611;
constexpr UINT16 kSwitchMode = 0x0616;

struct Posted {
  UINT16 event = 0;
  int a = -1, b = -1;
  std::string name;
  bool operator==(const Posted&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Posted& p) {
  return o << std::hex << "{0x" << p.event << std::dec << " " << p.a << " " << p.b << " '" << p.name << "'}";
}

Posted copy_out(BT_HDR* p) {
  Posted r;
  r.event = p->event;
  if (p->event == BTA_DM_API_SET_VISIBILITY_EVT) {
    auto* m = reinterpret_cast<tBTA_DM_API_SET_VISIBILITY*>(p);
    r.a = m->disc_mode, r.b = m->conn_mode;
  } else if (p->event == kSwitchMode) {
    r.a = p->layer_specific;
  } else if ((p->event >> 8) == BTA_ID_BUSAPP) {
    // app id, format, duration, then the object name after the peer fields.
    const UINT8* m = reinterpret_cast<const UINT8*>(p + 1);
    r.a = m[0];
    if (p->event == kActiveConnect) r.b = m[2] | (m[3] << 8);
    if (p->event == kAccessRsp) r.b = m[1];
    if (p->event == kSend) {
      r.b = m[1];
      for (size_t i = 0; i < 300 && m[16 + i]; ++i) r.name += char(m[16 + i]);
    }
  }
  return r;
}
using Stack = btapp_test::PostedMessages<Posted, copy_out>;

Posted vis(int d, int c) { return {BTA_DM_API_SET_VISIBILITY_EVT, d, c, ""}; }
Posted sw(int m) { return {kSwitchMode, m, -1, ""}; }
Posted dereg() { return {kDereg, BTAPP_VESK_APP_ID, -1, ""}; }

class VeskGlue : public btapp_test::GlueServer<Stack> {
 protected:
  VeskGlue() : GlueServer("kvlvesk", SUB_VESK, btapp_vesk_init) {}
  void SetUp() override {
    btapp_test::GlueServer<Stack>::SetUp();
    property_set(BTAPP_VESK_ACCEPT_PROP, "");
    btapp_curr_set_mode = 1;  // connectable, not discoverable, before the run
  }
  // The status record the client got: kind, value, length, bytes, size, path.
  std::string status() {
    auto f = client_reads();
    if (!f) return "none";
    if (f->id != KVLIF_VESK_TXRX_STATUS_EVT) return "id " + std::to_string(f->id);
    kvl::ByteReader r(f->payload);
    const uint32_t bytes = r.u32le(), size = r.u32le();
    const int kind = r.u8(), value = r.u8();
    std::string path;
    if (f->payload.size() > 10) path = reinterpret_cast<const char*>(f->payload.data() + 10);
    return std::to_string(kind) + " " + std::to_string(value) + " " + std::to_string(f->payload.size()) + " " +
           std::to_string(bytes) + "/" + std::to_string(size) + (path.empty() ? "" : " " + path);
  }
  // Ends the run the way given and checks what every end does.
  void expect_end(const std::vector<Posted>& posted_first = {}) {
    auto f = client_reads();
    ASSERT_TRUE(f);
    EXPECT_EQ(KVLIF_VESK_FINISHED_EVT, f->id);
    EXPECT_EQ(0, btapp_dm_discovery_in_progress);
    std::vector<Posted> want = posted_first;
    auto p = Stack::take(want.size());
    EXPECT_EQ(want, p);
  }

};

TEST_F(VeskGlue, ARunFromOpenToCloseWithTransfersBothWays) {
  kvl_test::LogCapture log;
  client_sends(KVLIF_VESK_ENABLE_REQ);
  auto p = Stack::take(2);
  EXPECT_EQ((std::vector<Posted>{vis(2, 1), {kActiveConnect, BTAPP_VESK_APP_ID, 30, ""}}), p);
  EXPECT_EQ(4, btapp_dm_discovery_in_progress);
  EXPECT_NE(0, bta_busapp_state());

  tBTA_BUSAPP d{};
  btapp_vesk_cback(BTA_BUSAPP_SEARCH_START_EVT, &d);
  auto f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_VESK_SEARCH_STARTED_EVT, f->id);
  EXPECT_TRUE(f->payload.empty());

  // Connected: the address, then the name in 248 bytes; the channel
  // switch on.
  d = {};
  const BD_ADDR peer = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};
  std::memcpy(d.peer.bd_addr, peer, 6);
  std::snprintf(d.peer.name, sizeof d.peer.name, "%s", "Handset B");
  btapp_vesk_cback(BTA_BUSAPP_CONNECTED_EVT, &d);
  f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_VESK_CONNECTED_EVT, f->id);
  ASSERT_EQ(254u, f->payload.size());
  EXPECT_EQ(Bytes(peer, peer + 6), Bytes(f->payload.begin(), f->payload.begin() + 6));
  EXPECT_EQ("Handset B", std::string(reinterpret_cast<const char*>(f->payload.data() + 6)));
  EXPECT_EQ(0, f->payload.back());
  EXPECT_EQ(std::vector<Posted>{sw(1)}, Stack::take(1));

  // A send: the path to the service with format 0xFF; an empty one does
  // nothing; an unknown id is dropped.
  const std::string path = "/sdcard/DCIM/p1.jpg";
  Bytes b(path.begin(), path.end());
  b.push_back(0);
  client_sends(KVLIF_VESK_SEND_REQ, b);
  client_sends(KVLIF_VESK_SEND_REQ);
  client_sends(0x11b0);
  EXPECT_EQ((std::vector<Posted>{{kSend, BTAPP_VESK_APP_ID, 0xFF, path}}), Stack::take(1));
  EXPECT_TRUE(posted_by_frames_so_far(log, 0x11b1, "unknow command 4529").empty());

  // Status records: progress in 266 bytes, sent and moved in 11.
  struct Case {
    UINT8 event;
    tBTA_BUSAPP data;
    std::string want;
  };
  std::vector<Case> cases;
  d = {};
  d.prog = {70000, 4096, 0};
  cases.push_back({BTA_BUSAPP_TX_PROGRESS_EVT, d, "0 0 266 4096/70000"});
  cases.push_back({BTA_BUSAPP_RX_PROGRESS_EVT, d, "1 0 266 4096/70000"});
  d = {};
  d.move_ch = 6;
  cases.push_back({BTA_BUSAPP_TX_MOVE_CH_EVT, d, "4 6 11 0/0"});
  d.move_ch = 0;
  cases.push_back({BTA_BUSAPP_RX_MOVE_CH_EVT, d, "5 0 11 0/0"});
  for (UINT8 st : {0, 3, 1}) {
    d = {};
    std::snprintf(d.obj.name, sizeof d.obj.name, "%s", "p1.jpg");
    d.obj.status = st;
    cases.push_back({BTA_BUSAPP_OBJ_SENT_EVT, d, "2 " + std::to_string(st) + " 11 0/0"});
  }
  // Received: the folder (ending in '/') and the name, no doubled '/'.
  d = {};
  std::snprintf(d.obj.name, sizeof d.obj.name, "%s", "q.jpg");
  cases.push_back({BTA_BUSAPP_OBJ_RCVD_EVT, d, "3 113 266 0/0 /data/data/com.zentrova.bt.app.opp/q.jpg"});
  for (auto& c : cases) {
    SCOPED_TRACE(int(c.event));
    btapp_vesk_cback(c.event, &c.data);
    EXPECT_EQ(c.want, status());
  }
  EXPECT_TRUE(log.contains(" Vesk Client: Object Not Sent [No Permission]"));
  EXPECT_TRUE(log.contains(" Vesk Client: Object Not Sent [Failed]"));
  EXPECT_TRUE(log.contains(" Vesk TXRX Move-Ch evt = TX , mode = AMP"));

  // A push from the peer: taken by default, refused when the setting says 0.
  d = {};
  d.access.p_name = "r.jpg";
  btapp_vesk_cback(BTA_BUSAPP_ACCESS_EVT, &d);
  property_set(BTAPP_VESK_ACCEPT_PROP, "0");
  btapp_vesk_cback(BTA_BUSAPP_ACCESS_EVT, &d);
  EXPECT_EQ((std::vector<Posted>{{kAccessRsp, BTAPP_VESK_APP_ID, 0, ""}, {kAccessRsp, BTAPP_VESK_APP_ID, 1, ""}}),
            Stack::take(2));
  btapp_vesk_cback(BTA_BUSAPP_SERVER_READY_EVT, &d);
  EXPECT_TRUE(log.contains("btapp_vesk_cback(): Unknown event = 0"));
  EXPECT_FALSE(client_reads(200));

  // The client closes: visibility back to what it was, deregistered,
  // switch off, finished.
  client_sends(KVLIF_VESK_DISABLE_REQ);
  ASSERT_NO_FATAL_FAILURE(expect_end({vis(0, 1), dereg(), sw(0)}));
}

// Each of the service's ends of a run: disconnection, error and a search
// without a peer; only a search's end leaves the channel switch alone.
// (The stand-in never runs the service, so its registration from the
// first open stays and later opens fail without a word to the client.)
TEST_F(VeskGlue, EveryEndOfARunRestoresVisibilityAndTellsTheClient) {
  for (UINT8 ev : {BTA_BUSAPP_DISCONNECTED_EVT, BTA_BUSAPP_ERROR_EVT, BTA_BUSAPP_SEARCH_COMP_EVT}) {
    SCOPED_TRACE(int(ev));
    btapp_dm_discovery_in_progress = 4;
    btapp_curr_set_mode = 3;
    tBTA_BUSAPP d{};
    btapp_vesk_cback(ev, &d);
    std::vector<Posted> want = {vis(1, 1), dereg()};
    if (ev != BTA_BUSAPP_SEARCH_COMP_EVT) want.push_back(sw(0));
    ASSERT_NO_FATAL_FAILURE(expect_end(want));
  }
  kvl_test::LogCapture log;
  client_sends(KVLIF_VESK_ENABLE_REQ);
  EXPECT_TRUE(kvl_test::wait_for([&] { return log.contains("btapp_vesk_open(): failed"); }));
  EXPECT_TRUE(posted_by_frames_so_far(log, 0x11b1, "unknow command 4529").empty());
  EXPECT_FALSE(client_reads(200));
  EXPECT_EQ(0, btapp_dm_discovery_in_progress);
}

}  // namespace

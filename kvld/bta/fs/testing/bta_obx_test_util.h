// Test fixture of the object-exchange servers of the application layer:
// the server module against the OBEX engine's own client, both on one
// stack whose two links are joined by the simulated air, with the
// file-system call-outs on a temporary device root. The test plays the
// module's client glue; on their way to the module the call-out answers
// may be held back (answered late) or altered (a denied open, a full
// medium, a short read). Every OBEX packet of the air can be checked in
// tshark and against our decoder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/sys/bta_sys.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/obex/testing/obx_rfc_fixture.h"
#include "trace/testing/obex_agreement_util.h"
#include "trace/testing/tshark_test_util.h"

namespace bta_obx_test {

using obx_test::Bytes;
using obx_test::Event;

// One response the client got.
struct Rsp {
  tOBX_EVENT event;
  UINT8 code;
  std::string body;
  bool end = false;
  long length = -1;  // the Length header, -1 when absent
  std::string name;  // the Name header
};

inline std::vector<Rsp> g_rsps;
inline std::vector<std::string> g_app;  // the module's callback events, as text

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::vector<UINT8> codes(const std::vector<Rsp>& v) {
  std::vector<UINT8> c;
  for (const Rsp& r : v) c.push_back(r.code);
  return c;
}

inline bool xmllint_ok(const std::string& path) {
  return std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()) == 0;
}

class BtaObxTest : public obx_test::ObxRfcTest {
 protected:
  void SetUp() override {
    ObxRfcTest::SetUp();
    g_rsps.clear();
    g_app.clear();
    air_filter = [this](const l2c_test::AclOut& o, size_t) {
      capture_.push_back(o);
      return kDeliver;
    };
    bta_fs_co_set_owner({getuid(), getgid(), FALSE});
    std::filesystem::create_directories(root_.path() + "/sdcard/docs");
    obx_test::g_on_event = [](const Event& e, BT_HDR* p) {
      Rsp r{e.event, e.code, "", false, -1, ""};
      UINT8* body;
      UINT16 len;
      BOOLEAN end;
      if (p && OBX_ReadBodyHdr(p, &body, &len, &end)) {
        r.body.assign(reinterpret_cast<char*>(body), len);
        r.end = end;
      }
      UINT32 l;
      if (p && OBX_ReadLengthHdr(p, &l)) r.length = l;
      UINT8 name[256];
      if (p && OBX_ReadUtf8NameHdr(p, name, sizeof name)) r.name = reinterpret_cast<char*>(name);
      g_rsps.push_back(r);
    };
  }
  // After the module started its server on scn: the engine's port is
  // taken, and the client's side of the channel gets its security record.
  void server_started(tOBX_HANDLE server, UINT8 scn) {
    scn_ = scn;
    hook(obx_sr_get_scb(server)->xport.port_handle);
    BTM_SetSecurityLevel(TRUE, "CL", 22, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, scn);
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
      if (!any && obx_test::g_port_q.empty()) return;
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
  // target: 16 bytes, or none.
  void connect(UINT16 mtu, const UINT8* target, UINT8 want_state, UINT8 (*state)()) {
    step([&] {
      BT_HDR* p = nullptr;
      if (target) {
        p = OBX_HdrInit(OBX_HANDLE_NULL, 100);
        OBX_AddTargetHdr(p, target, 16);
      }
      ASSERT_EQ(OBX_RESULT_OK, OBX_ConnectReq(obx_test::kB, scn_, mtu, obx_test::cl_cback, &h_, p));
      hook(obx_cl_get_cb(h_)->xport.port_handle);
    });
    ASSERT_EQ(1u, g_rsps.size());
    ASSERT_EQ(OBX_CONNECT_RSP_EVT, g_rsps[0].event);
    ASSERT_EQ(OBX_RSP_OK, g_rsps[0].code);
    ASSERT_EQ(want_state, state());
    g_rsps.clear();
    g_app.clear();
  }
  // A GET (Name and Type when given), continued while the server says
  // Continue; every response.
  std::vector<Rsp> get(const std::string& name, const std::string& type = "", bool name_if_empty = true) {
    g_rsps.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 600);
      if (!name.empty() || (type.empty() && name_if_empty)) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name.c_str()));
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
                       size_t abort_after = 0, const char* type = nullptr) {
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
          if (type) OBX_AddTypeHdr(p, type);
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
  std::vector<std::string> app_events(const std::string& prefix) const {
    std::vector<std::string> v;
    for (const std::string& e : g_app)
      if (e.compare(0, prefix.size(), prefix) == 0) v.push_back(e);
    return v;
  }
  // Every OBEX packet of the air decodes in tshark, none malformed, and
  // our decoder agrees.
  void check_capture(size_t min_packets) {
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    const std::string cap = write_capture();
    const std::string decode = "-d btrfcomm.dlci==" + std::to_string(scn_ * 2) + ",obex";
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap + "' " + decode +
                                 " -Y _ws.malformed -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
    const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap, decode, scn_ * 2u);
    EXPECT_GE(c.packets, min_packets);
  }
  // The air's packets as one btsnoop file; its path.
  std::string write_capture() const {
    std::vector<std::pair<bool, Bytes>> packets;
    for (const auto& o : capture_) {
      Bytes b = o.bytes;
      const UINT16 h = UINT16(((b[0] | (b[1] << 8)) & 0xF000) | obx_test::kHB);
      b[0] = UINT8(h);
      b[1] = UINT8(h >> 8);
      packets.push_back({o.handle == obx_test::kHA, b});
    }
    const std::string cap = root_.path() + "/obex.btsnoop";
    l2c_test::write_acl_btsnoop(cap, packets);
    return cap;
  }
  std::function<bool(BT_HDR*)> hold;
  std::function<void(BT_HDR*)> alter;
  std::vector<BT_HDR*> held_;
  std::vector<l2c_test::AclOut> capture_;
  kvl_test::TempDeviceRoot root_;
  tOBX_HANDLE h_ = 0;
  UINT8 scn_ = 0;
};


}  // namespace bta_obx_test

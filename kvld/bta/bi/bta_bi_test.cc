// The imaging client and its back-channel server in the framework, on the
// imaging engine's interface: what the module asks of the engine is read
// from the engine's posted requests, and the engine's events are played
// into the module's callbacks as the engine gives them (its records live
// only during the call). Registration limit, busy answers, capabilities
// accumulated over several response parts, the thumbnail request, the
// server answering the peer's capability request itself and passing a
// partial-image request on, and the image-format check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bta/bi/bta_bi_int.h"
#include "platform/gki/gki.h"
#include "stack/bip/bip_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

using Strings = std::vector<std::string>;
const BD_ADDR kPeer = {0xB0, 0, 0, 0, 0, 2};

Strings g_ev;         // client events, "handle:event detail"
Strings g_bis;        // server events
tBIP_IMAGING_CAPS* g_kept = nullptr;  // capabilities a client kept

template <int H>
void client(UINT8 event, void* p) {
  std::string s = std::to_string(H) + ":" + std::to_string(event);
  switch (event) {
    case BTA_BCI_REGISTER_EVT: s += " h" + std::to_string(static_cast<tBTA_BIC_REGISTER*>(p)->handle); break;
    case BTA_BIC_CLOSE_EVT: s += " st" + std::to_string(static_cast<tBTA_BIC_CLOSE*>(p)->status); break;
    case BTA_BIC_PUT_RSP_EVT: s += " rsp" + std::to_string(static_cast<tBTA_BIC_PUT_RSP*>(p)->rsp_code); break;
    case BTA_BIC_THUMBNAIL_EVT: s += std::string(" ") + static_cast<tBTA_BIC_THUMBNAIL*>(p)->img_handle; break;
    case BTA_BIC_IMG_HANDLE_EVT: s += std::string(" ") + static_cast<tBTA_BIC_IMG_HANDLE*>(p)->img_handle; break;
    case BTA_BIC_STATUS_EVT: s += " " + std::to_string(*static_cast<UINT8*>(p)); break;
    case BTA_BIC_CAPABILITIES_EVT: {
      auto* e = static_cast<tBTA_BIC_CAPS_EVT*>(p);
      const tBIP_IMAGING_CAPS* c = e->p_caps;
      s += " pref=" + std::string(c->mask & BIP_CAPS_PREFERRED ? c->preferred.encoding : "-");
      s += " fmts=";
      for (UINT8 i = 0; i < c->num_img_fmts; ++i) s += std::string(i ? "," : "") + c->p_img_fmts[i].encoding;
      s += " att=" + std::to_string(c->num_att_fmts) + " mask=" + std::to_string(c->mask);
      g_kept = e->p_caps;  // kept: the module must not free it
      e->p_caps = nullptr;
      break;
    }
    default: break;
  }
  g_ev.push_back(s);
}

void bis(UINT8 event, void* p) {
  std::string s = std::to_string(event);
  if (event == BTA_BIS_GET_PART_EVT) s += std::string(" ") + static_cast<tBIP_PARTIAL_IND*>(p)->name;
  if (event == BTA_BIS_ENABLE_EVT) s += " st" + std::to_string(static_cast<tBTA_BIS_ENABLE*>(p)->status);
  g_bis.push_back(s);
}

UINT16 code(UINT8 role, UINT8 cmd) { return UINT16(BIP_EVT_BASE | (role << 6) | cmd); }

class BtaBi : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    g_ev.clear();
    g_bis.clear();
    g_kept = nullptr;
    run([] {
      bta_sys_init();
      BIP_Init();
      BTA_BicInit();
    });
  }
  void TearDown() override {
    BTA_BicFreeXmlData(BTA_BIC_CAPABILITIES_EVT, reinterpret_cast<void**>(&g_kept));
    StackFixture::TearDown();
  }
  void run(const std::function<void()>& fn) {
    in_stack_task([&] {
      fn();
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) bta_sys_event(p);
    });
  }
  // The engine requests the module posted, as "role:cmd[:op]".
  Strings engine() {
    drain_tasks();
    Strings s;
    for (const auto& p : take_received()) {
      if ((p.event & 0xFF00) != BIP_EVT_BASE) continue;
      std::string t = std::to_string((p.event >> 6) & 3) + ":" + std::to_string(p.event & 0x3F);
      if (p.layer_specific) t += ":" + std::to_string(p.layer_specific);
      s.push_back(t);
    }
    return s;
  }
  Strings take() {
    Strings e;
    e.swap(g_ev);
    return e;
  }
  void register_three() {
    run([] {
      BTA_BicRegister(client<0>, 10);
      BTA_BicRegister(client<1>, 11);
      BTA_BicRegister(client<2>, 12);
    });
    ASSERT_EQ((Strings{"0:0 h0", "1:0 h1", "2:0 h2"}), take());
  }
  // Handle 0 connected for image push.
  void connect_push() {
    run([] { BTA_BicImagePush(0, 0, kPeer, 5); });
    ASSERT_EQ((Strings{"0:9"}), engine());  // the initiator started
    UINT8 type = BIP_TYPE_IP;
    run([&] {
      bta_bic_ip_cback(BIP_START_EVT, &type, 0);
      BD_ADDR a;
      std::memcpy(a, kPeer, 6);
      bta_bic_ip_cback(BIP_CONNECT_EVT, a, 0);
    });
    ASSERT_EQ((Strings{"0:1"}), take());
    bip_cb.ip.service = BIP_SERVICE_PUSH;
    bip_cb.ip.functions = 0xFFFFFFFF;
  }
};

TEST_F(BtaBi, OneHolderAtATimeAndTheOthersAreRefused) {
  ASSERT_NO_FATAL_FAILURE(register_three());
  run([] { BTA_BicRegister(client<0>, 13); });
  EXPECT_EQ((Strings{"0:0 h3"}), take());  // a fourth gets no handle
  ASSERT_NO_FATAL_FAILURE(connect_push());
  run([] {
    BTA_BicImagePush(1, 0, kPeer, 5);     // another connection: busy
    BTA_BicImagingCapabilities(1);        // a request on the holder's connection
    BTA_BicClose(2);                      // a close of a registration without it
    BTA_BicImagingCapabilities(7);        // a foreign handle: nothing
  });
  EXPECT_EQ((Strings{"1:5 rsp8", "1:5 rsp8", "2:3 st2"}), take());
  EXPECT_TRUE(engine().empty());
  // Deregistering the holder closes its connection first, and reports it.
  run([] { BTA_BicDeRegister(0); });
  EXPECT_EQ((Strings{"0:10"}), engine());  // the initiator stopped
  EXPECT_TRUE(take().empty());
  run([] { bta_bic_ip_cback(BIP_CLOSE_EVT, nullptr, 0); });
  EXPECT_EQ((Strings{"0:3 st0"}), take());
  // Its slot is free again, and another registration may connect now.
  run([] { BTA_BicRegister(client<0>, 14); });
  EXPECT_EQ((Strings{"0:0 h0"}), take());
  run([] { BTA_BicImagePush(1, 0, kPeer, 5); });
  EXPECT_EQ((Strings{"0:9"}), engine());
}

TEST_F(BtaBi, ConnectionLostAndFailedSearchEachCloseOnce) {
  ASSERT_NO_FATAL_FAILURE(register_three());
  ASSERT_NO_FATAL_FAILURE(connect_push());
  run([] { bta_bic_ip_cback(BIP_CLOSE_EVT, nullptr, 0); });
  EXPECT_EQ((Strings{"0:3 st1"}), take());  // closed by the peer
  // A search that finds nothing: the initiator is stopped, the holder told.
  run([] { BTA_BicImagePush(1, 0, kPeer, 0); });
  EXPECT_EQ((Strings{"0:9"}), engine());
  run([] { bta_bic_ip_cback(BIP_SDP_EVT, const_cast<char*>("Service not found"), 1); });
  EXPECT_EQ((Strings{"1:3 st1"}), take());
  EXPECT_EQ((Strings{"0:10"}), engine());
  run([] { bta_bic_ip_cback(BIP_CLOSE_EVT, nullptr, 0); });  // late: nobody holds it
  EXPECT_TRUE(take().empty());
}

TEST_F(BtaBi, CapabilitiesAccumulateOverResponseParts) {
  ASSERT_NO_FATAL_FAILURE(register_three());
  ASSERT_NO_FATAL_FAILURE(connect_push());
  run([] { BTA_BicImagingCapabilities(0); });
  EXPECT_EQ((Strings{"0:12:1"}), engine());
  run([] {
    // The engine's records: on its stack, gone after each call.
    tBIP_IMAGE_DESC f1[2] = {{0, 0, 0, 0, 0, "JPEG", 0}, {0, 0, 0, 0, 0, "GIF", 0}};
    tBIP_IMAGING_CAPS part{};
    part.mask = BIP_CAPS_PREFERRED;
    std::strcpy(part.preferred.encoding, "JPEG");
    part.p_img_fmts = f1, part.num_img_fmts = 2;
    bta_bic_ip_cback(10, &part, 0);
    std::memset(f1, 0xEE, sizeof f1);
    tBIP_IMAGE_DESC f2[1] = {{0, 0, 0, 0, 0, "BMP", 0}};
    tBIP_ATTACH_FMT att[1] = {{"text/plain", ""}};
    tBIP_IMAGING_CAPS part2{};
    part2.mask = BIP_CAPS_FILTERING;
    part2.p_img_fmts = f2, part2.num_img_fmts = 1, part2.p_att_fmts = att, part2.num_att_fmts = 1;
    bta_bic_ip_cback(10, &part2, 0);
  });
  EXPECT_TRUE(take().empty());  // nothing before the end
  UINT8 ok = OBX_RSP_OK;
  run([&] { bta_bic_ip_cback(BIP_GET_CMPL_EVT, &ok, 0); });
  EXPECT_EQ((Strings{"0:8 pref=JPEG fmts=JPEG,GIF,BMP att=1 mask=3"}), take());
  ASSERT_NE(nullptr, g_kept);
  // A status read (a printing service's function) is reported as soon as
  // it comes.
  bip_cb.ip.service = BIP_SERVICE_ADV_PRINT;
  run([] { BTA_BicGetStatus(0); });
  EXPECT_EQ((Strings{"0:12:9"}), engine());
  UINT8 st = 0x20;
  run([&] { bta_bic_ip_cback(17, &st, 0); });
  EXPECT_EQ((Strings{"0:14 32"}), take());
}

TEST_F(BtaBi, ThePeerAsksForTheThumbnailOfTheImageJustPut) {
  ASSERT_NO_FATAL_FAILURE(register_three());
  ASSERT_NO_FATAL_FAILURE(connect_push());
  tBIP_IMAGE_DESC d{50000, 640, 480, 0, 0, "JPEG", 0};
  run([&] { BTA_BicPutImage(0, "/sdcard/dcim/beach.jpg", &d); });
  EXPECT_EQ((Strings{"0:13:128"}), engine());
  char h[BIP_HANDLE_SIZE] = "1000042";
  run([&] {
    tBIP_PUT_RSP_EVT r{h, OBX_RSP_PARTIAL_CONTENT};
    bta_bic_ip_cback(BIP_PUT_RSP_EVT, &r, 0);
  });
  EXPECT_EQ((Strings{"0:7 1000042"}), take());  // no put answer yet
  run([&] { BTA_BicPutThumbnail(0, "/sdcard/dcim/beach.jpg", "1000042"); });
  EXPECT_EQ((Strings{"0:13:129"}), engine());
  run([&] {
    tBIP_PUT_RSP_EVT r{nullptr, OBX_RSP_OK};
    bta_bic_ip_cback(BIP_PUT_RSP_EVT, &r, 0);
  });
  EXPECT_EQ((Strings{"0:5 rsp32"}), take());
  // A path the request cannot hold whole is refused, not cut.
  run([] { BTA_BicPutImage(0, std::string(201, 'a').c_str(), nullptr); });
  EXPECT_TRUE(engine().empty());
  // An operation the peer does not offer is answered at once.
  bip_cb.ip.functions = BIP_FN_PUT_IMAGE;
  run([] { BTA_BicGetStatus(0); });
  EXPECT_EQ((Strings{"0:5 rsp64"}), take());
}

TEST_F(BtaBi, TheBackChannelServerAnswersCapabilitiesAndPassesPartialRequests) {
  ASSERT_NO_FATAL_FAILURE(register_three());
  run([] { BTA_BicAdvancedPrint(0, 0x13, kPeer, 5, bis); });
  EXPECT_EQ((Strings{"0:9", "1:9"}), engine());  // initiator and referenced-objects service
  UINT8 t4 = BIP_TYPE_IP, t5 = BIP_TYPE_IS;
  BD_ADDR a;
  std::memcpy(a, kPeer, 6);
  run([&] {
    bta_bic_ip_cback(BIP_START_EVT, &t4, 0);
    bta_bic_ip_cback(BIP_CONNECT_EVT, a, 0);
  });
  EXPECT_TRUE(take().empty());  // open waits for the server
  run([&] { bta_bi_is_cback(BIP_START_EVT, &t5, 0); });
  EXPECT_EQ((Strings{"0:1"}), take());
  EXPECT_EQ((Strings{"16 st0"}), g_bis);
  run([&] { bta_bi_is_cback(BIP_CONNECT_EVT, a, 0); });
  EXPECT_EQ((Strings{"16 st0", "17"}), g_bis);
  g_bis.clear();
  // The peer's capability request: answered without the callback.
  bip_cb.is.service = BIP_SERVICE_ARCH_OBJECTS;
  bip_cb.is.functions = 0x7E1;
  run([] { bta_bi_is_cback(8, nullptr, 0); });
  EXPECT_TRUE(g_bis.empty());
  EXPECT_EQ((Strings{"1:12:1"}), engine());
  // A partial-image request goes to the callback; a name of 250
  // characters goes back cut to 200.
  bip_cb.is.service = BIP_SERVICE_REF_OBJECTS;
  bip_cb.is.functions = BIP_FN_GET_PARTIAL;
  run([] {
    tBIP_PARTIAL_IND ind{};
    std::strcpy(ind.name, "IMG_0001.JPG");
    bta_bi_is_cback(14, &ind, 0);
  });
  EXPECT_EQ((Strings{"20 IMG_0001.JPG"}), g_bis);
  in_stack_task([] {
    BTA_BisPartialImageRsp(0, OBX_RSP_OK, std::string(250, 'n').c_str());
    auto* m = static_cast<tBTA_BIS_GET_RSP_MSG*>(GKI_read_mbox(BTU_BTA_MBOX));
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(std::string(200, 'n'), m->name);
    bta_sys_event(&m->hdr);
  });
  drain_tasks();
  auto got = take_received();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(code(BIP_ROLE_IS, BIP_API_GET), got[0].event);
  EXPECT_EQ(BIP_OP_GET_PARTIAL, got[0].layer_specific);
  // The close stops the server once the connection is gone.
  run([] { BTA_BicClose(0); });
  EXPECT_EQ((Strings{"0:10"}), engine());
  run([] { bta_bic_ip_cback(BIP_CLOSE_EVT, nullptr, 0); });
  EXPECT_EQ((Strings{"0:3 st0"}), take());
  EXPECT_EQ((Strings{"1:10"}), engine());
}

TEST_F(BtaBi, AServerThatCannotStartClosesTheConnectionWithStatus2) {
  ASSERT_NO_FATAL_FAILURE(register_three());
  run([] { BTA_BicAdvancedPrint(0, 0, kPeer, 5, bis); });
  EXPECT_EQ((Strings{"0:9", "1:9"}), engine());
  UINT8 t4 = BIP_TYPE_IP;
  run([&] {
    bta_bic_ip_cback(BIP_START_EVT, &t4, 0);
    bta_bi_is_cback(BIP_START_EVT, nullptr, 3);
  });
  EXPECT_EQ((Strings{"0:10"}), engine());  // the initiator stopped; the failed server is left alone
  run([] { bta_bic_ip_cback(BIP_CLOSE_EVT, nullptr, 0); });
  EXPECT_EQ((Strings{"0:3 st2"}), take());
}

TEST(BtaBicFormat, ImagesAgainstTheResponderFormats) {
  tBIP_IMAGE_DESC fmts[] = {
      {0, 0, 0, 0, 0, "JPEG", 0},           // any size
      {0, 160, 120, 640, 480, "GIF", 0},    // a range
      {0, 800, 600, 0, 0, "BMP", 0},        // a fixed size
  };
  tBIP_IMAGING_CAPS caps{};
  caps.p_img_fmts = fmts;
  caps.num_img_fmts = 3;
  tBIP_IMAGING_CAPS pref = caps;
  pref.mask = BIP_CAPS_PREFERRED;
  pref.preferred = {0, 1024, 768, 0, 0, "PNG", 0};
  pref.num_img_fmts = 0;
  const struct {
    const tBIP_IMAGING_CAPS* caps;
    tBIP_IMAGE_DESC img;
    BOOLEAN fits;
  } cases[] = {
      {&caps, {0, 4000, 3000, 0, 0, "JPEG", 0}, TRUE},
      {&caps, {0, 0, 3000, 0, 0, "JPEG", 0}, FALSE},  // no width
      {&caps, {0, 320, 240, 0, 0, "GIF", 0}, TRUE},
      {&caps, {0, 160, 120, 0, 0, "GIF", 0}, TRUE},   // the range's lower corner
      {&caps, {0, 641, 480, 0, 0, "GIF", 0}, FALSE},  // past the range
      {&caps, {0, 100, 100, 0, 0, "GIF", 0}, FALSE},
      {&caps, {0, 800, 600, 0, 0, "BMP", 0}, TRUE},
      {&caps, {0, 800, 601, 0, 0, "BMP", 0}, FALSE},
      {&caps, {0, 640, 480, 0, 0, "PNG", 0}, FALSE},
      {&pref, {0, 1024, 768, 0, 0, "PNG", 0}, TRUE},  // the preferred format decides
      {&pref, {0, 1024, 767, 0, 0, "PNG", 0}, FALSE},
      {nullptr, {0, 1, 1, 0, 0, "TIFF", 0}, TRUE},    // no capabilities: passes
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.fits, BTA_BicCheckImageFormat(c.caps, &c.img)) << c.img.encoding << " " << c.img.width << "*"
                                                                << c.img.height;
  EXPECT_FALSE(BTA_BicCheckImageFormat(&caps, nullptr));
}

}  // namespace

// The HCI side of the AMP transport against a stand-in driver: opening,
// sending commands and data, refusing other kinds, lost contact and its
// recovery, each reported to the stack task.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/appl/btapp_glue.h"
#include "platform/kvl_boot_deps.h"
#include "stack/amp/uamp.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcisu.h"
#include "stack/hci/testing/fake_amp_driver.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

using hci_test::hex;

class HcisuAmpTest : public hci_test::StackFixture {
 protected:
  // The transport's reports of the AMP controller reaching the stack task:
  // 0 there, 1 gone.
  std::vector<UINT16> reports() {
    std::vector<UINT16> out;
    for (auto& m : take_received()) {
      EXPECT_EQ(BT_EVT_TO_BTU_HCIT_ERR | 1, m.event);
      out.push_back(m.layer_specific);
    }
    return out;
  }
  BT_HDR* packet(UINT16 event, const std::vector<UINT8>& bytes) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(2));
    p->event = event;
    p->offset = 8;
    p->len = UINT16(bytes.size());
    p->layer_specific = 0;
    std::memcpy(bt_hdr_data(p), bytes.data(), bytes.size());
    return p;
  }
  static std::vector<UINT8> var(const std::string& name, const std::vector<UINT8>& bytes) {
    std::vector<UINT8> v(name.begin(), name.end());
    v.push_back(0);
    v.insert(v.end(), bytes.begin(), bytes.end());
    return v;
  }
};

TEST_F(HcisuAmpTest, NoDriverNoTransport) {
  kvl_test::FakeAmpDriver driver;
  unlink((driver.root() + "/dev/amp0").c_str());
  EXPECT_EQ(0, HCISU_AmpInit());
  EXPECT_TRUE(log.contains("hcisu_amp_open: unable to open AMP port"));
  drain_tasks();
  EXPECT_TRUE(reports().empty());
}

TEST_F(HcisuAmpTest, OpensSendsAndRecoversFromLostContact) {
  kvl_test::FakeAmpDriver driver;
  UINT32 free_before = GKI_poolfreecount(2);
  ASSERT_EQ(1, HCISU_AmpInit());
  ASSERT_TRUE(driver.wait_clients(2));  // the event and data sockets
  ASSERT_TRUE(wait_received(1));
  EXPECT_EQ(std::vector<UINT16>{0}, reports());

  // Commands and ACL data go to the driver's variables; other kinds are
  // refused. Every buffer is freed.
  hcisu_amp_send(1, packet(BT_EVT_TO_LM_HCI_CMD, hex("09 14 00")));
  hcisu_amp_send(1, packet(BT_EVT_TO_LM_HCI_ACL, hex("01 30 02 00 aa bb")));
  hcisu_amp_send(1, packet(BT_EVT_TO_LM_HCI_SCO, hex("01 00 01 ff")));
  EXPECT_TRUE(log.contains("hcisu_amp_send: does not support sending event 0x2200"));
  EXPECT_EQ((std::vector<std::vector<UINT8>>{var("HCI_cmd", hex("09 14 00")),
                                             var("HCI_ACL_data", hex("01 30 02 00 aa bb"))}),
            driver.take_set_vars());
  EXPECT_EQ(free_before, GKI_poolfreecount(2));

  // The driver's end goes: contact is lost (reported gone), the event path
  // opens the port again and reports the controller there once more.
  driver.drop_clients();
  ASSERT_TRUE(wait_received(2));
  ASSERT_TRUE(driver.wait_clients(2));
  EXPECT_TRUE(log.contains("hcisu_amp_error: lost contact with amp driver"));
  EXPECT_TRUE(kvl_test::wait_for([&] { return log.contains("hcisu_amp_dev_present: Re-stored contact"); }));
  auto r = reports();
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(1, r[0]);
  EXPECT_EQ(0, r.back());

  // A failed write is logged, the buffer still freed.
  unlink((driver.root() + "/dev/amp0").c_str());
  hcisu_amp_send(1, packet(BT_EVT_TO_LM_HCI_CMD, hex("03 0c 00")));
  EXPECT_TRUE(log.contains("UAMP_Write(ch: 0)(ctrl_id:1) did not send entire buffer: msg_len: 3"));

  // Shutdown: no report at start-up's stop, both threads end.
  HCISU_AmpShutdown(0);
  EXPECT_TRUE(kvl_test::wait_for([&] { return log.contains("packet_rx_thread: End event wait loop"); }));
  drain_tasks();
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(free_before, GKI_poolfreecount(2));
}

}  // namespace

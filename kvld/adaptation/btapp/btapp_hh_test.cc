// The HID host glue with the client interface server in this process and
// an input-device client on its socket, the module's events and call-outs
// given directly: the four-device limit, the kernel device per entry, a
// descriptor too long for the kernel, reports as they came, and added
// devices removed one by one.
#include "adaptation/btapp/btapp_hh.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/hh/bta_hh_co.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

const BD_ADDR kDev = {0x00, 0x1b, 0xdc, 0x0a, 0x0b, 0x0c};

class BtappHh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GKI_init(); }
  void SetUp() override {
    root_.write("dev/bthid", "");
    setenv("KVLIF_SOCKET_BASE", ("kvlt.hh." + std::to_string(getpid())).c_str(), 1);
    property_set("service.zntv.bt.kvlif_uids", std::to_string(getuid()).c_str());
    btapp_hh_init();
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
    ASSERT_EQ(0, kvlif::register_sub(kvlif_default_base(), SUB_HH, &fd_));
  }
  void TearDown() override {
    close(fd_);
    for (tBTAPP_HH_DEV& d : btapp_hh_cb.devs)
      if (d.in_use) bta_hh_co_close(d.handle, 0);
    KVL_IF_ServerShutdown();
  }
  // The next frame of id; id 0 when none came.
  kvlif::Frame next(uint16_t id) {
    for (;;) {
      auto f = kvlif::read_frame(fd_, 2000);
      if (!f) return {};
      if (f->id == id) return *f;
    }
  }
  static int status_of(const kvlif::Frame& f) {
    return f.payload.size() == 14 ? f.payload[10] | f.payload[11] << 8 : -1;
  }
  void open_evt(UINT8 handle, const BD_ADDR a) {
    tBTA_HH d{};
    d.conn.status = BTA_HH_OK;
    d.conn.handle = handle;
    memcpy(d.conn.bda, a, BD_ADDR_LEN);
    btapp_hh_cback(BTA_HH_OPEN_EVT, &d);
  }
  kvl_test::TempDeviceRoot root_;
  int fd_ = -1;
};

TEST_F(BtappHh, FourDevicesAtMostEachWithItsKernelDevice) {
  for (UINT8 h = 1; h <= 4; ++h) bta_hh_co_open(h, 0x40, 0x0002, 3);
  EXPECT_EQ(4, btapp_hh_cb.connected_dev_num);
  for (const tBTAPP_HH_DEV& d : btapp_hh_cb.devs) EXPECT_GE(d.fd, 0);
  // No entry for a fifth: nothing taken.
  bta_hh_co_open(5, 0x40, 0x0002, 3);
  EXPECT_EQ(4, btapp_hh_cb.connected_dev_num);
  EXPECT_EQ(nullptr, btapp_hh_find_dev_by_handle(5));
  // A fifth open is refused before it starts.
  Bytes open(kDev, kDev + 6);
  for (uint8_t b : {0x40, 0x25, 0x00, 0x00}) open.push_back(b);
  ASSERT_TRUE(kvlif::send_frame(fd_, KVLIF_HH_OPEN, SUB_HH, open));
  kvlif::Frame f = next(KVLIF_HH_OPEN_EVT);
  ASSERT_EQ(KVLIF_HH_OPEN_EVT, f.id);
  EXPECT_EQ(0x0421, status_of(f));
  EXPECT_EQ(Bytes(kDev, kDev + 6), Bytes(f.payload.begin(), f.payload.begin() + 6));
  // A connection the module made without an entry is closed again.
  open_evt(5, kDev);
  f = next(KVLIF_HH_OPEN_EVT);
  EXPECT_EQ(0x0421, status_of(f));
  // A device that opened: its close event frees the entry and says so.
  open_evt(2, kDev);
  EXPECT_EQ(0, status_of(next(KVLIF_HH_OPEN_EVT)));
  tBTA_HH c{};
  c.dev_status = {BTA_HH_OK, 2};
  btapp_hh_cback(BTA_HH_CLOSE_EVT, &c);
  f = next(KVLIF_HH_CLOSE_EVT);
  EXPECT_EQ(0, status_of(f));
  EXPECT_EQ(Bytes(kDev, kDev + 6), Bytes(f.payload.begin(), f.payload.begin() + 6));
  EXPECT_EQ(3, btapp_hh_cb.connected_dev_num);
  // Close and unplug of a device not connected: status 0x0020.
  for (uint16_t id : {KVLIF_HH_CLOSE, KVLIF_HH_VUP}) {
    ASSERT_TRUE(kvlif::send_frame(fd_, id, SUB_HH, Bytes(kDev, kDev + 6)));
    EXPECT_EQ(0x0020, status_of(next(KVLIF_HH_CLOSE_EVT))) << id;
  }
}

TEST_F(BtappHh, DescriptorsGoToTheKernelUpToItsLimitAndAlwaysToTheFramework) {
  bta_hh_co_open(1, 0x80, 0x0004, 2);
  open_evt(1, kDev);
  ASSERT_EQ(0, status_of(next(KVLIF_HH_OPEN_EVT)));
  tBTA_HH s{};
  s.dev_status = {BTA_HH_OK, 1};
  btapp_hh_cback(BTA_HH_SET_IDLE_EVT, &s);
  struct Case {
    UINT16 len;
    bool to_kernel;
  } cases[] = {{1021, false}, {1020, true}, {5, true}};
  std::string ioctl_lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::vector<UINT8> dscp(c.len);
    for (size_t i = 0; i < dscp.size(); ++i) dscp[i] = UINT8(i * 3);
    tBTA_HH e{};
    e.dscp_info = {c.len, dscp.data()};
    btapp_hh_cback(BTA_HH_GET_DSCP_EVT, &e);
    kvlif::Frame f = next(KVLIF_HH_HID_INFO_EVT);
    ASSERT_EQ(KVLIF_HH_HID_INFO_EVT, f.id);
    ASSERT_EQ(12u + c.len, f.payload.size());
    EXPECT_EQ(0x0004, f.payload[6] | f.payload[7] << 8);
    EXPECT_EQ(0x80, f.payload[8]);
    EXPECT_EQ(2, f.payload[9]);
    EXPECT_EQ(Bytes(dscp.begin(), dscp.end()), Bytes(f.payload.begin() + 12, f.payload.end()));
    if (c.to_kernel) ioctl_lines += "BTHID_DSCP " + std::to_string(c.len) + " ";
    std::string rec = root_.read("dev/bthid.ioctl");
    std::string heads;
    for (size_t at = 0; (at = rec.find("BTHID_DSCP ", at)) != std::string::npos; at = rec.find('\n', at))
      heads += rec.substr(at, rec.find(' ', at + 11) + 1 - at);
    EXPECT_EQ(ioctl_lines, heads);
    EXPECT_GE(btapp_hh_find_dev_by_handle(1)->fd, 0) << "the kernel device stays open";
  }
  // Reports reach the kernel device as they came; an unknown handle's not.
  const UINT8 r1[] = {0x01, 0x00, 0x04}, r2[] = {0x01, 0x00, 0x00};
  bta_hh_co_data(1, r1, 3, 0, 0, 0, 0);
  bta_hh_co_data(7, r2, 3, 0, 0, 0, 0);
  bta_hh_co_data(1, r2, 3, 0, 0, 0, 0);
  EXPECT_EQ(std::string("\x01\x00\x04\x01\x00\x00", 6), root_.read("dev/bthid"));
}

TEST_F(BtappHh, AddedDevicesAreRemovedOneByOne) {
  const BD_ADDR other = {0x00, 0x1b, 0xdc, 0x0a, 0x0b, 0x0d};
  for (UINT8 h : {1, 2}) {
    tBTA_HH e{};
    e.dev_info.status = BTA_HH_OK;
    e.dev_info.handle = h;
    memcpy(e.dev_info.bda, h == 1 ? kDev : other, BD_ADDR_LEN);
    btapp_hh_cback(BTA_HH_ADD_DEV_EVT, &e);
  }
  ASSERT_TRUE(btapp_hh_cb.added[0].in_use && btapp_hh_cb.added[1].in_use);
  btapp_hh_remove_device(kDev);
  EXPECT_TRUE(btapp_hh_cb.added[0].in_use);
  EXPECT_EQ(2, btapp_hh_cb.added[0].handle) << "the later entry moved up";
  EXPECT_FALSE(btapp_hh_cb.added[1].in_use);
  btapp_hh_remove_device(other);
  EXPECT_FALSE(btapp_hh_cb.added[0].in_use);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>

#include "stack/btm/btm_sec_int.h"
#include "stack/btm/testing/btm_test_util.h"

using btm_test::Addr;

namespace {

class DevTest : public btm_test::BtmFixture {
 protected:
  const UINT32 kTrust[3] = {0, 0, 0};
  const UINT8 kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

  // Fills all 100 records, device i with address ..:i; keyed as asked.
  void fill(bool (*keyed)(int)) {
    for (int i = 0; i < BTM_SEC_MAX_DEVICE_RECORDS; ++i)
      ASSERT_TRUE(BTM_SecAddDevice(Addr(UINT8(i)), nullptr, nullptr, nullptr, kTrust, keyed(i) ? kKey : nullptr, 4, 3));
  }
  int index_of(const tBTM_SEC_DEV_REC* p) { return int(p - btm_cb.sec.sec_dev_rec); }
};

TEST_F(DevTest, FullTableReplacesTheOldestKeylessRecordThenTheOldestOfAll) {
  fill([](int i) { return i < 10 || i > 20; });  // records 10..20 keyless
  tBTM_SEC_DEV_REC* p = btm_sec_alloc_dev(Addr(0xF0, 0x77));
  EXPECT_EQ(10, index_of(p));  // the oldest keyless, although keyed 0..9 are older
  EXPECT_EQ(BTM_SEC_IN_USE, p->sec_flags);
  EXPECT_EQ(HCI_INVALID_HANDLE, p->hci_handle);
  EXPECT_EQ(nullptr, btm_find_dev(Addr(10)));

  btm_init();
  fill([](int) { return true; });
  p = btm_sec_alloc_dev(Addr(0xF1, 0x77));
  EXPECT_EQ(0, index_of(p));  // all keyed: the oldest record, its key lost
  EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
  // No replacement through the application layer's add.
  EXPECT_FALSE(BTM_SecAddDevice(Addr(0xF2, 0x77), nullptr, nullptr, nullptr, kTrust, nullptr, 0, 0));
  EXPECT_EQ(nullptr, btm_find_dev(Addr(0xF2, 0x77)));
}

TEST_F(DevTest, ReplacementSparesLinkedAndBusyDevices) {
  fill([](int i) { return i >= 3; });  // records 0, 1, 2 keyless and oldest
  link_up(Addr(0), 0x0040);            // device 0 has a live link
  btm_find_dev(Addr(1))->p_callback = [](const UINT8*, void*, tBTM_STATUS) {};  // access request pending
  tBTM_SEC_DEV_REC* p = btm_sec_alloc_dev(Addr(0xF0, 0x77));
  EXPECT_EQ(2, index_of(p));
  EXPECT_NE(nullptr, btm_find_dev(Addr(0)));
  EXPECT_NE(nullptr, btm_find_dev(Addr(1)));
  // With no keyless record free to take, the oldest keyed one that is not
  // linked goes; the linked keyed device 3 stays.
  btm_find_dev(Addr(0xF0, 0x77))->sec_state = 1;  // authenticating
  link_up(Addr(3), 0x0041);
  p = btm_sec_alloc_dev(Addr(0xF1, 0x77));
  EXPECT_EQ(4, index_of(p));
  EXPECT_NE(nullptr, btm_find_dev(Addr(3)));
  EXPECT_NE(nullptr, btm_find_dev(Addr(0xF0, 0x77)));
}

TEST_F(DevTest, AddDeviceRefreshesAndReplacesItsFields) {
  const UINT8 dc[3] = {0x20, 0x04, 0x04};
  const UINT8 feat[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
  const UINT32 all[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  ASSERT_TRUE(BTM_SecAddDevice(Addr(1), dc, "headset", feat, all, kKey, 5, 1));
  tBTM_SEC_DEV_REC* p = btm_find_dev(Addr(1));
  UINT32 t0 = p->timestamp;
  EXPECT_EQ(BTM_SEC_IN_USE | BTM_SEC_NAME_KNOWN | BTM_SEC_LINK_KEY_KNOWN, p->sec_flags);
  EXPECT_TRUE(btm_sec_are_all_trusted(p->trusted_mask));
  ASSERT_TRUE(BTM_SecAddDevice(Addr(1), nullptr, "", nullptr, kTrust, nullptr, 0, 2));
  EXPECT_EQ(p, btm_find_dev(Addr(1)));
  EXPECT_GT(p->timestamp, t0);
  EXPECT_STREQ("", BTM_SecReadDevName(Addr(1)));
  EXPECT_EQ(0, p->features[0]);
  EXPECT_EQ(0, std::memcmp(dc, p->dev_class, 3));  // class and key only when given
  UINT8 key[16];
  EXPECT_EQ(BTM_SUCCESS, BTM_SecGetDeviceLinkKey(Addr(1), key));
  EXPECT_EQ(0, std::memcmp(kKey, key, 16));
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_SecGetDeviceLinkKey(Addr(2), key));
  UINT8 flags = 0;
  EXPECT_TRUE(BTM_GetSecurityFlags(Addr(1), &flags));
  EXPECT_FALSE(BTM_GetSecurityFlags(Addr(2), &flags));

  // A 248-character name is kept whole and terminated.
  std::string name(300, 'n');
  ASSERT_TRUE(BTM_SecAddDevice(Addr(1), nullptr, name.c_str(), nullptr, kTrust, nullptr, 0, 2));
  EXPECT_EQ(248u, std::strlen(BTM_SecReadDevName(Addr(1))));
}

TEST_F(DevTest, DeleteIsRefusedWhileLinkedAndAsksTheControllerToForgetTheKey) {
  ASSERT_TRUE(BTM_SecAddDevice(Addr(1), nullptr, nullptr, nullptr, kTrust, kKey, 0, 0));
  link_up(Addr(1), 0x0040);
  EXPECT_FALSE(BTM_SecDeleteDevice(Addr(1)));
  btm_acl_removed(Addr(1));
  cmds();
  EXPECT_TRUE(BTM_SecDeleteDevice(Addr(1)));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0C12, c[0].opcode);
  EXPECT_EQ(btm_test::wire(Addr(1)) + " 00", c[0].params);
  EXPECT_FALSE(BTM_SecDeleteDevice(Addr(1)));
}

TEST_F(DevTest, AmpKeys) {
  UINT8 amp[32];
  std::memset(amp, 0xA5, sizeof(amp));
  UINT8 out[32], type = 0;
  EXPECT_FALSE(BTM_SecAddAmpKey(Addr(1), amp, 0x80));  // no record
  ASSERT_TRUE(BTM_SecAddDevice(Addr(1), nullptr, nullptr, nullptr, kTrust, kKey, 5, 0));
  EXPECT_FALSE(BTM_SecAddAmpKey(Addr(1), amp, 1));     // only the stored forms 0x80, 0x81
  EXPECT_EQ(nullptr, btm_sec_get_amp_key(Addr(1), 1, &type, out));  // all zero: none
  EXPECT_TRUE(BTM_SecAddAmpKey(Addr(1), amp, 0x80));
  EXPECT_EQ(out, btm_sec_get_amp_key(Addr(1), 1, &type, out));
  EXPECT_EQ(5, type);
  EXPECT_EQ(0, std::memcmp(amp, out, 32));
  EXPECT_EQ(nullptr, btm_sec_get_amp_key(Addr(1), 3, &type, out));
  btm_sec_save_amp_key(Addr(1), 0, amp, TRUE);
  btm_sec_clear_amp_keys(btm_find_dev(Addr(1)));
  EXPECT_EQ(nullptr, btm_sec_get_amp_key(Addr(1), 1, &type, out));
  EXPECT_NE(nullptr, btm_sec_get_amp_key(Addr(1), 0, &type, out));  // the generic key stays
  EXPECT_EQ(out, btm_sec_get_bt_key(Addr(1), &type, out));
  EXPECT_EQ(0, std::memcmp(kKey, out, 16));
}

TEST_F(DevTest, RoleSwitchSupportAndClockOffset) {
  const UINT8 feat[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(BTM_SecAddDevice(Addr(1), nullptr, nullptr, feat, kTrust, nullptr, 0, 0));
  EXPECT_TRUE(btm_dev_support_switch(Addr(1)));
  btm_cb.devcb.local_features[0] = 0;
  EXPECT_FALSE(btm_dev_support_switch(Addr(1)));
  EXPECT_FALSE(btm_dev_support_switch(Addr(2)));
  btm_find_dev(Addr(1))->hci_handle = 0x0042;
  event("1c 05 00 42 00 34 12");
  EXPECT_EQ(0x9234, btm_find_dev(Addr(1))->clock_offset);
}

TEST_F(DevTest, APairingWithoutALinkKeepsItsRecordAndAFullBusyTableAllocatesNothing) {
  fill([](int) { return false; });
  // Device 0, the oldest, is being paired with no link yet (waiting for
  // the local PIN, then for its name); device 1 waits to be paged after a
  // rejected connection.
  for (UINT8 state : {UINT8(BTM_PAIR_STATE_WAIT_LOCAL_PIN), UINT8(BTM_PAIR_STATE_GET_REM_NAME),
                      UINT8(BTM_PAIR_STATE_WAIT_NUM_CONFIRM)}) {
    btm_init();
    fill([](int) { return false; });
    btm_cb.sec.pairing_state = state;
    std::memcpy(btm_cb.sec.pairing_bda, Addr(0).a, BD_ADDR_LEN);
    btm_cb.sec.p_collided_dev_rec = btm_find_dev(Addr(1));
    tBTM_SEC_DEV_REC* p = btm_sec_alloc_dev(Addr(0xF0, 0x77));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(2, index_of(p)) << int(state);
    EXPECT_NE(nullptr, btm_find_dev(Addr(0)));
    EXPECT_NE(nullptr, btm_find_dev(Addr(1)));
  }
  // Every other record busy too: no record is taken, none changes.
  for (auto& r : btm_cb.sec.sec_dev_rec) r.sec_state = BTM_SEC_STATE_AUTHENTICATING;
  btm_cb.sec.sec_dev_rec[0].sec_state = BTM_SEC_STATE_IDLE;  // the pairing device
  btm_cb.sec.sec_dev_rec[1].sec_state = BTM_SEC_STATE_IDLE;  // the collided one
  EXPECT_EQ(nullptr, btm_sec_alloc_dev(Addr(0xF1, 0x77)));
  EXPECT_EQ(nullptr, btm_find_or_alloc_dev(Addr(0xF1, 0x77)));
  EXPECT_FALSE(btm_sec_dev_rec_available(Addr(0xF1, 0x77)));
  EXPECT_TRUE(btm_sec_dev_rec_available(Addr(5)));
  for (int i = 3; i < BTM_SEC_MAX_DEVICE_RECORDS; ++i) EXPECT_NE(nullptr, btm_find_dev(Addr(UINT8(i)))) << i;
  // What needed a record for the new device is refused, cleanly (the
  // pairing device and the collided one now busy too).
  btm_cb.sec.sec_dev_rec[0].sec_state = BTM_SEC_STATE_AUTHENTICATING;
  btm_cb.sec.sec_dev_rec[1].sec_state = BTM_SEC_STATE_AUTHENTICATING;
  btm_cb.sec.pairing_state = BTM_PAIR_STATE_IDLE;
  btm_cb.sec.p_collided_dev_rec = nullptr;
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "Svc", 5, BTM_SEC_IN_AUTHENTICATE, 0x1001, 0, 0));
  cmds();
  BD_ADDR newcomer;
  std::memcpy(newcomer, Addr(0xF1, 0x77).a, BD_ADDR_LEN);
  btm_sec_pin_code_request(newcomer);
  btm_sec_link_key_request(newcomer);
  UINT8 io_req[6];
  for (int i = 0; i < 6; ++i) io_req[i] = newcomer[5 - i];
  btm_io_capabilities_req(io_req, 6);
  const DEV_CLASS dc = {0, 0, 0};
  btm_sec_conn_req(newcomer, dc);
  EXPECT_EQ((std::vector<UINT16>{0x040E, 0x040C, 0x0434, 0x040A}), opcodes());
  std::vector<tBTM_STATUS> results;
  static std::vector<tBTM_STATUS>* seen;
  seen = &results;
  EXPECT_EQ(BTM_NO_RESOURCES, btm_sec_l2cap_access_req(newcomer, 0x1001, 0x0042, FALSE,
                                                       [](const UINT8*, void*, tBTM_STATUS st) { seen->push_back(st); },
                                                       nullptr));
  EXPECT_EQ(BTM_NO_RESOURCES, BTM_SecBond(newcomer, 0, nullptr, nullptr));
  EXPECT_EQ((std::vector<tBTM_STATUS>{BTM_NO_RESOURCES}), results);
  EXPECT_EQ(nullptr, btm_find_dev(newcomer));
}

}  // namespace

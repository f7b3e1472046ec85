// The A/V registration multiplexer against the real SDP database and
// L2CAP registrations: one registration of each protocol whatever the
// number of roles, one controller record with the union of categories.
#include "bta/ar/bta_ar_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "stack/avrc/avrc_api.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/sdp/sdp_int.h"

namespace {

// UUID changes in order, as a sign and the decimal value: +4366 is 0x110E being added, -4364 is
// 0x110C being removed.
std::vector<std::string> g_eir;
void eir_cback(UINT16 uuid, BOOLEAN adding) { g_eir.push_back((adding ? "+" : "-") + std::to_string(uuid)); }

std::vector<std::string> g_conn;
// The callback type has no context argument, so each role gets its own instance of the template,
// and the number at the front of an entry shows which one was called.
template <int Role>
void avdt_cback(uint8_t handle, const uint8_t* bd, uint8_t event, const tAVDT_SIG_MSG* p) {
  g_conn.push_back(std::to_string(Role) + " h" + std::to_string(handle) + " e" + std::to_string(event) + " " +
                   std::to_string(bd[0]) + " err" + std::to_string(p->hdr.err_code));
}

constexpr UINT8 AV = 18, AVK = 19;

// Starts each test from an empty SDP database, fresh L2CAP state and a cleared multiplexer. The
// helpers read the database directly, so the tests check what was really stored there.
class BtaAr : public ::testing::Test {
 protected:
  void SetUp() override {
    sdp_cb = tSDP_CB{};
    l2c_init();
    // The multiplexer's state is global. A handle left by an earlier test would make the next
    // registration take the path for an existing record, though sdp_cb has just been emptied.
    bta_ar_init();
    bta_sys_eir_register(eir_cback);
    g_eir.clear();
    g_conn.clear();
  }
  void TearDown() override { bta_sys_eir_register(nullptr); }
  // Counts by probing the 40 handles from 0x10000 to 0x10027; a record with a handle beyond that
  // range would not be seen.
  static int records() {
    int n = 0;
    for (UINT32 h = 0x10000; h < 0x10000 + 40; ++h) n += sdp_db_find_record(h) != nullptr;
    return n;
  }
  // The record's supported features (0x0311), -1 when absent.
  static int features(UINT16 uuid) {
    for (UINT32 h = 0x10000; h < 0x10000 + 40; ++h) {
      const tSDP_LOCAL_RECORD* r = sdp_db_find_record(h);
      if (!r) continue;
      const tSDP_LOCAL_ATTRIBUTE* cls = sdp_db_find_attr_in_rec(r, 0x0001, 0x0001);
      const UINT8* v = cls ? sdp_attr_value(r, cls) : nullptr;
      // The class list: a sequence of one 16-bit UUID (19 02 hi lo).
      if (!v || cls->len < 3 || v[1] != UINT8(uuid >> 8) || v[2] != UINT8(uuid)) continue;
      const tSDP_LOCAL_ATTRIBUTE* f = sdp_db_find_attr_in_rec(r, 0x0311, 0x0311);
      // The first record of the class decides: a features attribute of another size or type also
      // gives -1, and the search does not go on.
      if (!f || f->len != 2 || f->type != UINT_DESC_TYPE) return -1;
      const UINT8* fv = sdp_attr_value(r, f);
      // The value is stored high byte first, so the bytes 00 03 read as 3.
      return fv[0] << 8 | fv[1];
    }
    return -1;
  }
};

// The second registration finds the record and rewrites its features to 2 | 1 = 3. When the first
// role leaves, the remaining 1 is written back, and the record and its UUID go only when both
// shares are 0.
TEST_F(BtaAr, ControllerRecordCarriesTheUnionOfBothRolesCategories) {
  bta_ar_reg_avrc(UUID_SERVCLASS_AV_REMOTE_CONTROL, "ctl", "kvl", 2, AV);
  bta_ar_reg_avrc(UUID_SERVCLASS_AV_REMOTE_CONTROL, "ctl", "kvl", 1, AVK);
  EXPECT_EQ(1, records());
  EXPECT_EQ(0x0003, features(UUID_SERVCLASS_AV_REMOTE_CONTROL));
  EXPECT_EQ(std::vector<std::string>{"+4366"}, g_eir) << "one record, one UUID";
  bta_ar_dereg_avrc(UUID_SERVCLASS_AV_REMOTE_CONTROL, AV);
  EXPECT_EQ(0x0001, features(UUID_SERVCLASS_AV_REMOTE_CONTROL));
  bta_ar_dereg_avrc(UUID_SERVCLASS_AV_REMOTE_CONTROL, AVK);
  EXPECT_EQ(0, records());
  EXPECT_EQ((std::vector<std::string>{"+4366", "-4366"}), g_eir);
  // Categories 0 and ids that are no A/V role register nothing.
  bta_ar_reg_avrc(UUID_SERVCLASS_AV_REMOTE_CONTROL, "ctl", "kvl", 0, AV);
  bta_ar_reg_avrc(UUID_SERVCLASS_AV_REMOTE_CONTROL, "ctl", "kvl", 2, 5);
  EXPECT_EQ(0, records());
}

// Unlike the controller's categories, the target's are not merged: the second role's 8 is dropped
// and the features stay 4.
TEST_F(BtaAr, TheFirstRolesTargetRecordStaysAndOnlyItsOwnerDeletesIt) {
  bta_ar_reg_avrc(UUID_SERVCLASS_AV_REM_CTRL_TARGET, "tg", nullptr, 4, AV);
  bta_ar_reg_avrc(UUID_SERVCLASS_AV_REM_CTRL_TARGET, "tg2", nullptr, 8, AVK);
  EXPECT_EQ(1, records());
  EXPECT_EQ(4, features(UUID_SERVCLASS_AV_REM_CTRL_TARGET));
  EXPECT_EQ(std::vector<std::string>{"+4364"}, g_eir);
  // This role's bit is not the one stored as owner, so the call returns without touching the
  // record or the UUID.
  bta_ar_dereg_avrc(UUID_SERVCLASS_AV_REM_CTRL_TARGET, AVK);
  EXPECT_EQ(1, records());
  bta_ar_dereg_avrc(UUID_SERVCLASS_AV_REM_CTRL_TARGET, AV);
  EXPECT_EQ(0, records());
  EXPECT_EQ((std::vector<std::string>{"+4364", "-4364"}), g_eir);
}

TEST_F(BtaAr, ProtocolsAreRegisteredOnceAndReleasedWithTheLastRole) {
  tAVDT_REG_SETTINGS reg;
  bta_ar_reg_avdt(&reg, avdt_cback<AV>, AV);
  // The L2CAP registration for the protocol's PSM is the outside evidence that the real
  // registration was made, and its absence that it was released.
  EXPECT_NE(nullptr, l2cu_find_rcb_by_psm(AVDT_PSM));
  bta_ar_reg_avdt(&reg, avdt_cback<AVK>, AVK);
  bta_ar_dereg_avdt(AV);
  EXPECT_NE(nullptr, l2cu_find_rcb_by_psm(AVDT_PSM)) << "role 19 still uses AVDTP";
  bta_ar_dereg_avdt(AVK);
  EXPECT_EQ(nullptr, l2cu_find_rcb_by_psm(AVDT_PSM));

  bta_ar_reg_avct(672, 672, 0, AV);
  bta_ar_reg_avct(48, 335, 0, AVK);
  // The roles leave in the other order than for AVDTP above, which shows that the role that
  // registered first is not special; only an empty mask releases the protocol.
  bta_ar_dereg_avct(AVK);
  EXPECT_NE(nullptr, l2cu_find_rcb_by_psm(0x0017));
  bta_ar_dereg_avct(AV);
  EXPECT_EQ(nullptr, l2cu_find_rcb_by_psm(0x0017));
}

// The callbacks are called directly by bta_ar_avdt_conn, so no link is needed.
TEST_F(BtaAr, AConnectionOfOneRoleIsToldToTheOther) {
  tAVDT_REG_SETTINGS reg;
  const BD_ADDR peer = {9, 8, 7, 6, 5, 4};
  bta_ar_reg_avdt(&reg, avdt_cback<AV>, AV);
  bta_ar_avdt_conn(AV, peer);  // no other role: nobody told
  EXPECT_TRUE(g_conn.empty());
  bta_ar_reg_avdt(&reg, avdt_cback<AVK>, AVK);
  bta_ar_avdt_conn(AV, peer);
  bta_ar_avdt_conn(AVK, peer);
  // The connection of 18 is reported to 19 first, then the reverse. Handle 0, event 22 and error 0
  // are what the multiplexer fills in itself, and 9 is the first byte of the peer's address.
  EXPECT_EQ((std::vector<std::string>{"19 h0 e22 9 err0", "18 h0 e22 9 err0"}), g_conn);
  // Both roles leave so that the AVDTP registration is released here; bta_ar_init in the next test
  // would only clear the masks.
  bta_ar_dereg_avdt(AV);
  bta_ar_dereg_avdt(AVK);
}

}  // namespace

// Remote-host records: taking them up to the fourth, the lookups by address
// and controller id, request identifiers 1-255 and the matching of a
// response's identifier to the request it answers.
#include <gtest/gtest.h>

#include "platform/gki/gki.h"
#include "stack/amp/amp_int.h"

namespace {

class AmpRh : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    amp_init();
  }
  static void addr(BD_ADDR a, UINT8 last) {
    const BD_ADDR base = {0x00, 0x1B, 0xDC, 0x01, 0x02, 0x00};
    for (int i = 0; i < 6; ++i) a[i] = base[i];
    a[5] = last;
  }
};

TEST_F(AmpRh, FourHostsThenNone) {
  BD_ADDR a;
  for (UINT8 i = 0; i < AMP_MAX_REMOTE_HOSTS; ++i) {
    addr(a, i);
    EXPECT_EQ(amp_add_rh(a), i);
  }
  EXPECT_EQ(amp_cb.num_rh, 4);
  addr(a, 9);
  EXPECT_EQ(amp_find_rhcb_free(), AMP_NO_RH);
  EXPECT_EQ(amp_add_rh(a), AMP_NO_RH);
  EXPECT_EQ(amp_cb.num_rh, 4);
  EXPECT_EQ(amp_find_i_rh_by_bd_addr(a), AMP_NO_RH);
  EXPECT_EQ(amp_find_p_rh_by_bd_addr(a), nullptr);

  addr(a, 2);
  EXPECT_EQ(amp_find_i_rh_by_bd_addr(a), 2);
  tAMP_RHCB* p = amp_find_p_rh_by_bd_addr(a);
  ASSERT_EQ(p, &amp_cb.rh[2]);
  EXPECT_EQ(p->peer_mtu, AMP_A2MP_MTU);
  EXPECT_EQ(p->peer_ext_feat, 0);
  EXPECT_EQ(p->sign_state, 0);

  // A freed record is taken again, cleared.
  p->rc[0].in_use = TRUE;
  p->in_use = FALSE;
  --amp_cb.num_rh;
  addr(a, 7);
  EXPECT_EQ(amp_add_rh(a), 2);
  EXPECT_FALSE(amp_cb.rh[2].rc[0].in_use);
  EXPECT_EQ(amp_find_i_rh_by_bd_addr(a), 2);
}

TEST_F(AmpRh, IdentifiersRunOneTo255ThenOne) {
  tAMP_RHCB& rh = amp_cb.rh[0];
  EXPECT_EQ(amp_next_msg_id(&rh), 1);
  EXPECT_EQ(amp_next_msg_id(&rh), 2);
  rh.next_id = 254;
  EXPECT_EQ(amp_next_msg_id(&rh), 255);
  EXPECT_EQ(amp_next_msg_id(&rh), 1);
  EXPECT_EQ(amp_next_msg_id(nullptr), 0);
}

TEST_F(AmpRh, ResponsesMatchTheirRequestsOnly) {
  BD_ADDR a;
  addr(a, 1);
  UINT16 i_rh = amp_add_rh(a);
  ASSERT_EQ(i_rh, 0);
  tAMP_RHCB& rh = amp_cb.rh[i_rh];
  rh.rc[0] = {};
  rh.rc[0].in_use = TRUE;
  rh.rc[0].rc_id = 5;
  rh.rc[1] = {};
  rh.rc[1].in_use = TRUE;
  rh.rc[1].rc_id = 6;
  rh.rc[0].info_req.msg_id = 3;
  rh.rc[1].info_req.msg_id = 4;
  rh.rc[1].assoc_req.msg_id = 3;

  EXPECT_EQ(amp_match_get_info_msg_id(i_rh, 3), 0);
  EXPECT_EQ(amp_match_get_info_msg_id(i_rh, 4), 1);
  EXPECT_EQ(amp_match_get_amp_assoc_msg_id(i_rh, 3), 1);
  EXPECT_EQ(amp_match_get_amp_assoc_msg_id(i_rh, 4), AMP_NO_INDEX);
  EXPECT_EQ(amp_match_get_info_msg_id(i_rh, 0), AMP_NO_INDEX);  // 0: nothing outstanding
  EXPECT_EQ(amp_match_get_info_msg_id(1, 3), AMP_NO_INDEX);     // host not in use
  EXPECT_EQ(amp_match_get_info_msg_id(AMP_NO_RH, 3), AMP_NO_INDEX);
  rh.rc[0].in_use = FALSE;  // a freed controller answers nothing
  EXPECT_EQ(amp_match_get_info_msg_id(i_rh, 3), AMP_NO_INDEX);

  EXPECT_EQ(amp_find_rc_by_rh_rc_id(i_rh, 6), &rh.rc[1]);
  EXPECT_EQ(amp_find_rc_by_rh_rc_id(i_rh, 5), nullptr);
  EXPECT_EQ(amp_find_rc_by_rh_rc_id(7, 6), nullptr);
}

}  // namespace

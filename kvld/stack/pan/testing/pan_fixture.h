// The fixture of PAN's tests: L2CAP's test fixture with SDP, BNEP and PAN
// started; at the end every role is given up, BNEP's blocks released and
// its local-address timer stopped.
#pragma once

#include "stack/bnep/bnep_int.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/pan/pan_int.h"
#include "stack/sdp/sdp_api.h"

class PanFixture : public l2c_test::L2capFixture {
 protected:
  void SetUp() override {
    L2capFixture::SetUp();
    sdp_init();
    BNEP_Init();
    PAN_Init();
  }
  void TearDown() override {
    PAN_Deregister();
    for (tBNEP_CONN& b : bnep_cb.bcb)
      if (b.con_state != BNEP_STATE_IDLE) bnepu_release_bcb(&b);
    btu_stop_timer(&bnep_cb.bnep_tle);
    L2capFixture::TearDown();
  }
};

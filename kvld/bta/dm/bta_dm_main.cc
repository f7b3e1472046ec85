// The device manager's control blocks and the dispatch of module 1.
#include <cstring>

#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"

// State shared by the device manager's parts: the power manager keeps its registration id and
// timer slots here, while the search reads the device list and A/V count and notes a pending role
// switch in it.
tBTA_DM_CB bta_dm_cb;
tBTA_DM_DI_CB bta_dm_di_cb;

namespace {
typedef void (*tBTA_DM_ACTION)(tBTA_DM_MSG* p_data);

// Indexed by the low byte of the event id, so the order must follow the event numbers and match
// bta_dm_msg_len entry for entry. Moving a row in just one of them would check a message against
// another action's size.
const tBTA_DM_ACTION bta_dm_action[BTA_DM_MAX_EVT] = {
    bta_dm_enable,           bta_dm_disable,
    bta_dm_set_dev_name,     bta_dm_set_visibility,
    bta_dm_set_afhchannels,  bta_dm_reg_wifichannotif,
    bta_dm_signal_strength,  bta_dm_tx_inqpower,
    bta_dm_acl_change,       bta_dm_add_device,
    bta_dm_bond,             bta_dm_bond_cancel,
    bta_dm_pin_reply,        bta_dm_link_policy,
    bta_dm_auth_reply,       bta_dm_pm_btm_status,
    bta_dm_pm_timer,         bta_dm_confirm,
    bta_dm_passkey_cancel,   bta_dm_loc_oob,
    bta_dm_ci_io_req_act,    bta_dm_ci_rmt_oob_act,
    bta_dm_add_ampkey,       bta_dm_update_eir_uuid,
    bta_dm_enable_test_mode, bta_dm_disable_test_mode,
    bta_dm_set_afh_channel_assesment,
};

template <typename T>
constexpr UINT16 params() {
  // Counts the bytes after the header, the same measure bta_dm_msg stores in len: a struct 10
  // bytes longer than BT_HDR gives 10.
  return UINT16(sizeof(T) - sizeof(BT_HDR));
}
}  // namespace

// The enable request's callback is optional: a message without one (len 0)
// enables with no client.
const std::array<UINT16, BTA_DM_MAX_EVT> bta_dm_msg_len = {
    0,
    0,
    params<tBTA_DM_API_SET_NAME>(),
    params<tBTA_DM_API_SET_VISIBILITY>(),
    params<tBTA_DM_API_SET_AFH_CHANNELS>(),
    params<tBTA_DM_API_REG_WIFI_CHAN_NOTIF>(),
    params<tBTA_DM_API_SIG_STRENGTH>(),
    params<tBTA_DM_API_TX_INQPWR>(),
    params<tBTA_DM_ACL_CHANGE>(),
    params<tBTA_DM_API_ADD_DEVICE>(),
    params<tBTA_DM_API_BOND>(),
    params<tBTA_DM_API_BOND>(),
    params<tBTA_DM_API_PIN_REPLY>(),
    params<tBTA_DM_API_LINK_POLICY>(),
    params<tBTA_DM_API_AUTH_REPLY>(),
    params<tBTA_DM_PM_BTM_STATUS>(),
    params<tBTA_DM_PM_TIMER>(),
    params<tBTA_DM_API_CONFIRM>(),
    params<tBTA_DM_API_BOND>(),
    0,
    params<tBTA_DM_CI_IO_REQ>(),
    params<tBTA_DM_CI_RMT_OOB>(),
    params<tBTA_DM_API_ADD_AMPKEY>(),
    params<tBTA_DM_API_UPDATE_EIR_UUID>(),
    0,
    0,
    params<tBTA_DM_API_SET_AFH_CHANNEL_ASSESSMENT>(),
};

// Returns null when there is no buffer. size must be at least sizeof(BT_HDR), or the length below
// would wrap.
void* bta_dm_msg(UINT16 event, UINT16 size) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(size));
  if (p == nullptr) return nullptr;
  // Zeroing lets senders leave fields unset: a discovery result without raw data keeps a null
  // pointer.
  std::memset(p, 0, size);
  p->event = event;
  p->len = UINT16(size - sizeof(BT_HDR));
  return p;
}

BOOLEAN bta_dm_sm_execute(BT_HDR* p_msg) {
  APPL_TRACE_EVENT("bta_dm_sm_execute event:0x%x", p_msg->event);
  // The high byte is dropped here, so 0x0110 gives 16, the slot of bta_dm_pm_timer.
  UINT8 event = UINT8(p_msg->event & 0x00FF);
  if (event < BTA_DM_MAX_EVT) {
    // Stops a message too short for the struct its action reads; a longer one passes.
    if (p_msg->len < bta_dm_msg_len[event])
      APPL_TRACE_ERROR("bta_dm_sm_execute: event 0x%x too short (%d)", p_msg->event, p_msg->len);
    else
      bta_dm_action[event](reinterpret_cast<tBTA_DM_MSG*>(p_msg));
  }
  return TRUE;
}

const tBTA_SYS_REG bta_dm_reg = {bta_dm_sm_execute, nullptr};

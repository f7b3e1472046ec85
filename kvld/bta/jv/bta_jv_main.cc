// The JV module's control block, configuration and dispatch.
#include "bta/jv/bta_jv_int.h"
#include "platform/log/kvl_trace.h"

// Owns the JV module's shared state and its fixed discovery buffers, and routes each request
// message to its action through a table indexed by the low byte of the event.
tBTA_JV_CB bta_jv_cb;

namespace {

#define BTA_JV_SDP_RAW_DATA_SIZE 1800
#define BTA_JV_SDP_DB_SIZE 4500

UINT8 bta_jv_sdp_raw_data[BTA_JV_SDP_RAW_DATA_SIZE];
// A plain byte array may start at any address; the alignment lets it be accessed as a
// tSDP_DISC_DATABASE below.
alignas(8) UINT8 bta_jv_sdp_db_data[BTA_JV_SDP_DB_SIZE];

const tBTA_JV_CFG bta_jv_cfg = {BTA_JV_SDP_RAW_DATA_SIZE, BTA_JV_SDP_DB_SIZE, bta_jv_sdp_raw_data,
                                reinterpret_cast<tSDP_DISC_DATABASE*>(bta_jv_sdp_db_data)};

// Must keep the order of the request enum: BTA_JV_API_FREE_SCN_EVT has low byte 9, so
// bta_jv_free_scn is entry 9.
const tBTA_JV_ACTION bta_jv_action[] = {
    bta_jv_enable,
    bta_jv_disable,
    bta_jv_set_discoverability,
    bta_jv_get_local_device_addr,
    bta_jv_get_local_device_name,
    bta_jv_get_remote_device_name,
    bta_jv_set_service_class,
    bta_jv_set_encryption,
    bta_jv_get_scn,
    bta_jv_free_scn,
    bta_jv_start_discovery,
    bta_jv_cancel_discovery,
    bta_jv_get_services_length,
    bta_jv_service_select,
    bta_jv_create_record,
    bta_jv_update_record,
    bta_jv_add_attribute,
    bta_jv_delete_attribute,
    bta_jv_delete_record,
    bta_jv_l2cap_connect,
    bta_jv_l2cap_close,
    bta_jv_l2cap_start_server,
    bta_jv_l2cap_stop_server,
    bta_jv_l2cap_read,
    bta_jv_l2cap_write,
    bta_jv_rfcomm_connect,
    bta_jv_rfcomm_close,
    bta_jv_rfcomm_start_server,
    bta_jv_rfcomm_stop_server,
    bta_jv_rfcomm_read,
    bta_jv_rfcomm_write,
};
// Catches a missing or extra entry (31 are expected), but not two that are swapped.
static_assert(sizeof(bta_jv_action) / sizeof(bta_jv_action[0]) == (BTA_JV_MAX_INT_EVT & 0xFF));

}  // namespace

const tBTA_JV_CFG* p_bta_jv_cfg = &bta_jv_cfg;

BOOLEAN bta_jv_sm_execute(BT_HDR* p_msg) {
  UINT16 action = p_msg->event & 0x00FF;
  // The bound keeps an unknown event from indexing past the table.
  if (action < (BTA_JV_MAX_INT_EVT & 0xFF))
    bta_jv_action[action](reinterpret_cast<tBTA_JV_MSG*>(p_msg));
  else
    APPL_TRACE_WARNING("bta_jv_sm_execute: event 0x%x ignored", p_msg->event);
  return TRUE;
}


#include "bta/gps/bta_gps_api.h"
#include "bta/sys/bta_sys.h"
#include "platform/log/kvl_trace.h"

namespace {

struct tBTA_GPS_API_ENABLE {
  BT_HDR hdr;
  tBTA_GPS_CBACK* p_cback;
};

tBTA_GPS_CBACK* bta_gps_cb = nullptr;

const tBTA_SYS_REG bta_gps_reg = {bta_gps_sm_execute, nullptr};

void bta_gps_sys_hw_cback(UINT8 event) {
  APPL_TRACE_DEBUG(" bta_gps_sys_hw_cback event: %i", event);
  if (event == BTA_SYS_HW_ON_EVT) {
    bta_sys_hw_unregister(BTA_SYS_HW_GPS);
    UINT8 status = 0;
    if (bta_gps_cb != nullptr) bta_gps_cb(BTA_GPS_ENABLE_EVT, &status);
  } else if (event == BTA_SYS_HW_OFF_EVT) {
    if (bta_gps_cb != nullptr) bta_gps_cb(BTA_GPS_DISABLE_EVT, nullptr);
    bta_sys_hw_unregister(BTA_SYS_HW_GPS);
  }
}

void bta_gps_enable(const tBTA_GPS_API_ENABLE* p) {
  if (p->p_cback != nullptr) bta_gps_cb = p->p_cback;
  bta_sys_hw_register(BTA_SYS_HW_GPS, bta_gps_sys_hw_cback);
  bta_sys_hw_post(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_GPS);
}

void bta_gps_disable() {
  bta_sys_hw_register(BTA_SYS_HW_GPS, bta_gps_sys_hw_cback);
  bta_sys_hw_post(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_GPS);
}

}  // namespace

UINT8 BTA_GpsEnable(tBTA_GPS_CBACK* p_cback) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_GPS, &bta_gps_reg);
  GKI_sched_unlock();
  auto* p = static_cast<tBTA_GPS_API_ENABLE*>(GKI_getbuf(sizeof(tBTA_GPS_API_ENABLE)));
  if (p == nullptr) return 1;
  p->hdr = BT_HDR{BTA_GPS_API_ENABLE_EVT, 0, 0, 0};
  p->p_cback = p_cback;
  bta_sys_sendmsg(p);
  return 0;
}

void BTA_GpsDisable() {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  *p = BT_HDR{BTA_GPS_API_DISABLE_EVT, 0, 0, 0};
  bta_sys_sendmsg(p);
}

BOOLEAN bta_gps_sm_execute(BT_HDR* p_msg) {
  APPL_TRACE_DEBUG("bta_gps_sm_execute event:0x%x", p_msg->event);
  switch (p_msg->event) {
    case BTA_GPS_API_ENABLE_EVT:
      bta_gps_enable(reinterpret_cast<const tBTA_GPS_API_ENABLE*>(p_msg));
      break;
    case BTA_GPS_API_DISABLE_EVT:
      bta_gps_disable();
      break;
    default:
      APPL_TRACE_WARNING("bta_gps_sm_execute: unknown event 0x%x", p_msg->event);
      break;
  }
  return TRUE;
}

// The HCI side of the 802.11 AMP transport: opens the driver port, sends
// the AMP controller's commands and ACL data to the driver, and tells the
// device manager when the controller comes and goes.
#include <atomic>

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/amp/uamp.h"
#include "stack/btu/btu.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcisu.h"
#include "platform/appl/btapp_glue.h"
#include "platform/kvl_boot_deps.h"

namespace {

constexpr UINT8 kAmpStateClosed = 0;
constexpr UINT8 kAmpStateOpen = 2;

struct tHCISU_AMP_CB {
  UINT8 port;
  std::atomic<UINT8> state;
};

tHCISU_AMP_CB hcisu_amp_cb{UAMP_PORT, {kAmpStateClosed}};

#define amp_log(...) LogMsg(TRACE_WORD(0, 0, TRACE_TYPE_WARNING), __VA_ARGS__)

// The device manager runs in the stack task only: the news of the AMP
// controller (present 0, absent 1) goes there as a transport report of
// controller id 1, whichever task or receive thread learnt it.
void report_to_stack(UINT16 absent) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (!p) {
    amp_log("hcisu_amp: no buffer for the AMP controller's report");
    return;
  }
  *p = BT_HDR{UINT16(BT_EVT_TO_BTU_HCIT_ERR | 1), 0, 0, absent};
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}

void uamp_cback(UINT8, UINT16) {}

}  // namespace

UINT8 HCISU_AmpInit() {
  hcisu_amp_cb.port = UAMP_PORT;
  hcisu_amp_cb.state = kAmpStateClosed;
  uamp_lost_contact = hcisu_amp_error;
  uamp_contact_restored = hcisu_amp_dev_present;
  UAMP_Init(uamp_cback);
  if (!UAMP_Open(hcisu_amp_cb.port)) {
    amp_log("%s: unable to open AMP port", "hcisu_amp_open");
    return 0;
  }
  hcisu_amp_cb.state = kAmpStateOpen;
  report_to_stack(0);
  return 1;
}

void HCISU_AmpShutdown(UINT8 report_absent) {
  if (report_absent) report_to_stack(1);
  UAMP_Close(hcisu_amp_cb.port);
  hcisu_amp_cb.state = kAmpStateClosed;
}

void hcisu_amp_send(UINT8 controller_id, BT_HDR* p_msg) {
  UINT8 channel;
  if (p_msg->event == BT_EVT_TO_LM_HCI_CMD) {
    channel = UAMP_CH_HCI_CMD;
  } else if (p_msg->event == BT_EVT_TO_LM_HCI_ACL) {
    channel = UAMP_CH_HCI_ACL;
  } else {
    amp_log("hcisu_amp_send: does not support sending event 0x%x", unsigned(p_msg->event));
    GKI_freebuf(p_msg);
    return;
  }
  UINT16 len = p_msg->len;
  if (UAMP_Write(hcisu_amp_cb.port, bt_hdr_data(p_msg), len, channel) != len)
    amp_log("hcisu_amp_send(): UAMP_Write(ch: %d)(ctrl_id:%d) did not send entire buffer: msg_len: %d", channel,
            controller_id, len);
  GKI_freebuf(p_msg);
}

void hcisu_amp_error() {
  amp_log("hcisu_amp_error: lost contact with amp driver");
  // Both receive threads may lose contact at once: one closes the port.
  UINT8 open = kAmpStateOpen;
  if (hcisu_amp_cb.state.compare_exchange_strong(open, kAmpStateClosed)) HCISU_AmpShutdown(1);
}

void hcisu_amp_dev_present() {
  amp_log("hcisu_amp_dev_present: Re-stored contact with amp driver");
  hcisu_amp_cb.state = kAmpStateOpen;
  report_to_stack(0);
}

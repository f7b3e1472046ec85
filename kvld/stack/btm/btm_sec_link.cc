// Links the security manager refuses. A link counts as encrypted only
// once Read Encryption Key Size has shown a key of at least the minimum
// size (a one-octet key can be found by trying them all); a smaller key
// and a debug key outside debug mode end the link: the waiting access
// request fails, the application hears of an authentication failure, no
// later request is granted, and the link is disconnected with 0x05.
#include <cstdlib>

#include "platform/android/properties.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_sec_int.h"
#include "stack/hci/hcimsgs.h"

namespace {

tBTM_SEC_DEV_REC* first_pending_key_size() {
  for (auto& d : btm_cb.sec.sec_dev_rec)
    if ((d.sec_flags & BTM_SEC_IN_USE) && d.enc_key_size_pending) return &d;
  return nullptr;
}

}  // namespace

UINT8 btm_sec_min_enc_key_size_setting() {
  char v[92];
  property_get("service.zntv.bt.min_key_size", v, "7");
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (end == v || *end != 0 || n < 1 || n > 16) {
    BTM_TRACE_WARNING("service.zntv.bt.min_key_size \"%s\" is not 1 to 16: %d used", v,
                      BTM_SEC_DEF_MIN_ENC_KEY_SIZE);
    return BTM_SEC_DEF_MIN_ENC_KEY_SIZE;
  }
  return UINT8(n);
}

void btm_sec_refuse_link(tBTM_SEC_DEV_REC* p_dev) {
  p_dev->link_refused = TRUE;
  p_dev->enc_key_size_pending = FALSE;
  p_dev->sec_flags &= ~(BTM_SEC_AUTHORIZED | BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED);
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && btm_sec_is_pairing_addr(p_dev->bd_addr))
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  if (btm_cb.sec.api.p_auth_complete_callback)
    btm_cb.sec.api.p_auth_complete_callback(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name, HCI_ERR_AUTH_FAILURE);
  if (p_dev->sec_state == BTM_SEC_STATE_DELAY_FOR_ENC) {
    // L2CAP holds these requests itself: resubmitted, each is refused.
    p_dev->p_callback = nullptr;
    p_dev->sec_state = BTM_SEC_STATE_IDLE;
    l2cu_resubmit_pending_sec_req(p_dev->bd_addr);
  } else {
    if (p_dev->sec_state != BTM_SEC_STATE_DISCONNECTING) p_dev->sec_state = BTM_SEC_STATE_IDLE;
    btm_sec_dev_rec_cback_event(p_dev, BTM_ERR_PROCESSING);
  }
  if (p_dev->hci_handle != HCI_INVALID_HANDLE) btm_sec_send_hci_disconnect(p_dev, HCI_ERR_AUTH_FAILURE);
}

void btm_sec_read_enc_key_size(tBTM_SEC_DEV_REC* p_dev) {
  p_dev->enc_key_size = 0;
  p_dev->enc_key_size_pending = TRUE;
  if (!btsnd_hcic_read_encr_key_size(p_dev->hci_handle)) {
    BTM_TRACE_ERROR("btm_sec_read_enc_key_size: cannot send Read Encryption Key Size");
    btm_sec_refuse_link(p_dev);
  }
}

void btm_sec_read_encr_key_size_complete(const UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r(p, p ? evt_len : 0);
  UINT8 status = r.u8();
  UINT16 handle = UINT16(r.u16le() & 0x0FFF);
  UINT8 size = r.u8();
  bool complete = r.ok();
  tBTM_SEC_DEV_REC* p_dev = complete ? btm_find_dev_by_handle(handle) : nullptr;
  // A time-out or a short answer names no handle: the oldest read waiting.
  if (p_dev == nullptr) p_dev = first_pending_key_size();
  if (p_dev == nullptr || !p_dev->enc_key_size_pending) {
    BTM_TRACE_WARNING("btm_sec_read_encr_key_size_complete: no read waiting (handle:0x%x)", handle);
    return;
  }
  p_dev->enc_key_size_pending = FALSE;
  if (status == 0 && !complete) status = HCI_ERR_UNSPECIFIED;
  if (status != 0) {
    BTM_TRACE_ERROR("btm_sec_read_encr_key_size_complete: handle:0x%x status:0x%02x, link refused",
                    p_dev->hci_handle, status);
    btm_sec_refuse_link(p_dev);
    return;
  }
  BTM_TRACE_DEBUG("btm_sec_read_encr_key_size_complete: handle:0x%x key size:%u", handle, size);
  p_dev->enc_key_size = size;
  if (size < btm_cb.sec.min_enc_key_size) {
    BTM_TRACE_WARNING("btm_sec_read_encr_key_size_complete: handle:0x%x key size %u below the minimum %u, "
                      "link refused",
                      handle, size, btm_cb.sec.min_enc_key_size);
    btm_sec_refuse_link(p_dev);
    return;
  }
  p_dev->sec_flags |= BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED;
  btm_sec_encryption_done(p_dev, 0);
}

void btm_sec_encrypt_key_refresh(UINT16 handle, UINT8 status) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev_by_handle(handle);
  BTM_TRACE_EVENT("Security Manager: key refresh status:%d handle:0x%x", status, handle);
  if (p_dev == nullptr || p_dev->link_refused || status != 0) return;
  btm_sec_read_enc_key_size(p_dev);
}

// Remote hosts: their records, the A2MP identifiers of requests to them and
// the lookups of a host's controllers by id and by outstanding request.
#include <cstring>

#include "stack/amp/amp_int.h"

namespace {

bool valid_rh(UINT16 i_rh) { return i_rh < AMP_MAX_REMOTE_HOSTS && amp_cb.rh[i_rh].in_use; }

UINT8 match_msg_id(UINT16 i_rh, UINT8 msg_id, tAMP_REQ_TIMER tAMP_RCCB::* req) {
  if (!valid_rh(i_rh) || msg_id == 0) return AMP_NO_INDEX;
  const tAMP_RHCB& rh = amp_cb.rh[i_rh];
  for (UINT8 i = 0; i < AMP_MAX_REMOTE_CTRLRS; ++i)
    if (rh.rc[i].in_use && (rh.rc[i].*req).msg_id == msg_id) return i;
  return AMP_NO_INDEX;
}

}  // namespace

UINT16 amp_find_rhcb_free() {
  for (UINT16 i = 0; i < AMP_MAX_REMOTE_HOSTS; ++i)
    if (!amp_cb.rh[i].in_use) return i;
  return AMP_NO_RH;
}

UINT16 amp_add_rh(const BD_ADDR bd_addr) {
  AMP_TRACE_DEBUG("AMP   Adding remote host BDA: %02x-%02x-%02x-%02x-%02x-%02x", bd_addr[0], bd_addr[1], bd_addr[2],
                  bd_addr[3], bd_addr[4], bd_addr[5]);
  UINT16 i = amp_find_rhcb_free();
  if (i == AMP_NO_RH) return AMP_NO_RH;
  tAMP_RHCB& rh = amp_cb.rh[i];
  rh = tAMP_RHCB{};
  rh.in_use = TRUE;
  std::memcpy(rh.bd_addr, bd_addr, BD_ADDR_LEN);
  rh.br_as_run = 0;
  rh.peer_mtu = AMP_A2MP_MTU;
  rh.peer_ext_feat = 0;
  ++amp_cb.num_rh;
  return i;
}

UINT16 amp_find_i_rh_by_bd_addr(const BD_ADDR bd_addr) {
  for (UINT16 i = 0; i < AMP_MAX_REMOTE_HOSTS; ++i)
    if (amp_cb.rh[i].in_use && std::memcmp(amp_cb.rh[i].bd_addr, bd_addr, BD_ADDR_LEN) == 0) return i;
  return AMP_NO_RH;
}

tAMP_RHCB* amp_find_p_rh_by_bd_addr(const BD_ADDR bd_addr) {
  UINT16 i = amp_find_i_rh_by_bd_addr(bd_addr);
  return i == AMP_NO_RH ? nullptr : &amp_cb.rh[i];
}

tAMP_RCCB* amp_find_rc_by_rh_rc_id(UINT16 i_rh, UINT8 rc_id) {
  if (!valid_rh(i_rh)) return nullptr;
  for (auto& rc : amp_cb.rh[i_rh].rc)
    if (rc.in_use && rc.rc_id == rc_id) return &rc;
  return nullptr;
}

UINT8 amp_match_get_info_msg_id(UINT16 i_rh, UINT8 msg_id) { return match_msg_id(i_rh, msg_id, &tAMP_RCCB::info_req); }

UINT8 amp_match_get_amp_assoc_msg_id(UINT16 i_rh, UINT8 msg_id) {
  return match_msg_id(i_rh, msg_id, &tAMP_RCCB::assoc_req);
}

UINT8 amp_next_msg_id(tAMP_RHCB* p_rh) {
  if (!p_rh) return 0;
  p_rh->next_id = UINT8(p_rh->next_id == 255 ? 1 : p_rh->next_id + 1);
  return p_rh->next_id;
}

// AMP link keys: the generic AMP key from a BR/EDR link key and the
// dedicated keys of the AMP controllers from it, each an HMAC-SHA-256 of a
// four-letter key identifier. Keys are kept in the reverse of the order
// the HMAC reads and writes them. No key byte is ever logged.
#include <algorithm>
#include <array>
#include <cstring>

#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sec.h"
#include "stack/amp/amp_sha.h"
#include "stack/btm/btm_int.h"

namespace {

// Overwrites a key held on the stack once it is no longer needed.
template <size_t N>
struct Wiped {
  std::array<UINT8, N> b{};
  ~Wiped() {
    volatile UINT8* p = b.data();
    for (size_t i = 0; i < N; ++i) p[i] = 0;
  }
};

}  // namespace

void amp_sec_hmac(const char* key_id, const UINT8* p_key, UINT8* p_out) {
  if (!key_id || !p_key || !p_out) {
    AMP_TRACE_ERROR("amp_sec_hmac  rcvd NULL ptr");
    return;
  }
  Wiped<AMP_KEY_LEN> key;
  Wiped<USHAMaxHashSize> digest;
  std::reverse_copy(p_key, p_key + AMP_KEY_LEN, key.b.begin());
  hmac(SHA256, reinterpret_cast<const uint8_t*>(key_id), int(std::strlen(key_id)), key.b.data(), AMP_KEY_LEN,
       digest.b.data());
  std::reverse_copy(digest.b.begin(), digest.b.begin() + AMP_KEY_LEN, p_out);
}

void amp_sec_calc_gamp(const BD_ADDR bd_addr, const UINT8* p_key, UINT8* p_out) {
  if (!bd_addr || !p_key) {
    AMP_TRACE_ERROR("amp_sec_calc_gamp  rcvd NULL ptr");
    return;
  }
  if (amp_cb.trace_level >= 5) AMP_TRACE_DEBUG("AMP - amp_sec_calc_gamp: Calculating GAMP_LK");
  Wiped<AMP_KEY_LEN> scratch;
  UINT8* out = p_out ? p_out : scratch.b.data();
  amp_sec_hmac("gamp", p_key, out);
  btm_sec_save_amp_key(bd_addr, AMP_KEY_TYPE_GAMP, out, TRUE);
}

void amp_sec_get_new_gamp(const BD_ADDR bd_addr, const UINT8* p_link_key, UINT8* p_out) {
  if (!bd_addr || !p_link_key) {
    AMP_TRACE_ERROR("amp_sec_get_new_gamp  rcvd NULL ptr");
    return;
  }
  if (amp_cb.trace_level >= 5) AMP_TRACE_DEBUG("AMP - amp_sec_get_new_gamp: Calculating GAMP_LK");
  Wiped<AMP_KEY_LEN> w;  // the link key twice
  std::memcpy(w.b.data(), p_link_key, LINK_KEY_LEN);
  std::memcpy(w.b.data() + LINK_KEY_LEN, p_link_key, LINK_KEY_LEN);
  Wiped<AMP_KEY_LEN> gamp;
  amp_sec_calc_gamp(bd_addr, w.b.data(), gamp.b.data());
  if (p_out) std::memcpy(p_out, gamp.b.data(), AMP_KEY_LEN);
  amp_disconn_rcs_on_rh_starts(bd_addr);
}

BOOLEAN amp_sec_dedicated_key(UINT8 ctrlr_type, const UINT8* p_gamp, UINT8* p_out, UINT8* p_key_type,
                              UINT8* p_key_len) {
  if (!p_gamp || !p_out || !p_key_type || !p_key_len) {
    AMP_TRACE_ERROR("amp_sec_hmac  rcvd NULL ptr");
    return FALSE;
  }
  if (ctrlr_type == 1) {
    if (amp_cb.trace_level >= 5) AMP_TRACE_DEBUG("AMP    Calculating 802.11 Dedicated Key");
    amp_sec_hmac("802b", p_gamp, p_out);
    *p_key_type = AMP_KEY_TYPE_802_11;
    *p_key_len = AMP_KEY_LEN;
  } else {
    if (amp_cb.trace_level >= 5) AMP_TRACE_DEBUG("AMP    Calculating ECMA Dedicated Key");
    amp_sec_hmac("ecma", p_gamp, p_out);
    *p_key_type = AMP_KEY_TYPE_ECMA;
    *p_key_len = AMP_KEY_LEN / 2;
  }
  return TRUE;
}

// Fuzz target of the audio gateway's AT interpreter. Byte 0: bit 0 chooses
// hands-free (1) or headset (0), bit 1 caller id and indicators on, bit 2
// extended errors on; bytes 1-3 the local features, bytes 4-5 the peer's;
// then chunks {length byte, bytes} fed to the line builder one after the
// other, each chunk followed by the result whose code is its length byte
// modulo 22 with the chunk as its text. Every read must stay within the
// line, the argument and the result text; every buffer must go back.
#include <cstring>

#include "bta/ag/bta_ag_int.h"
#include "platform/gki/gki.h"
#include "platform/testing/fuzz_packets.h"

namespace {

void sink(tBTA_AG_EVT, tBTA_AG* p) {
  if (p == nullptr) return;
  volatile size_t n = std::strlen(p->val.str);
  (void)n;
}

bool start() {
  GKI_init();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = start();
  (void)started;
  if (size < 6) return 0;
  bta_ag_cb = tBTA_AG_CB{};
  bta_ag_cb.p_cback = sink;
  tBTA_AG_SCB& s = bta_ag_cb.scb[0];
  s.in_use = TRUE;
  s.state = BTA_AG_OPEN_ST;
  s.sco_idx = BTM_INVALID_SCO_INDEX;
  s.conn_service = (data[0] & 1) ? BTA_AG_HFP : BTA_AG_HSP;
  s.clip_enabled = s.cmer_enabled = (data[0] & 2) ? TRUE : FALSE;
  s.cmee_enabled = (data[0] & 4) ? TRUE : FALSE;
  // Never the SCO link: no controller stands behind this target.
  s.features = UINT32(data[1] | (data[2] << 8) | (data[3] << 16)) | BTA_AG_FEAT_NOSCO;
  s.peer_features = UINT16(data[4] | (data[5] << 8));
  s.peer_version = 0x0106;
  s.at_cb.p_at_tbl = s.conn_service == BTA_AG_HFP ? bta_ag_hfp_cmd : bta_ag_hsp_cmd;
  s.at_cb.p_cmd_cback = s.conn_service == BTA_AG_HFP ? bta_ag_at_hfp_cback : bta_ag_at_hsp_cback;
  s.at_cb.p_err_cback = bta_ag_at_err_cback;
  s.at_cb.p_user = &s;
  s.at_cb.cmd_max_len = BTA_AG_AT_MAX_LEN;
  bta_ag_at_init(&s.at_cb);
  for (size_t pos = 6; pos < size;) {
    size_t n = data[pos++];
    if (n > size - pos) n = size - pos;
    // Each chunk in a buffer of its own exact size, so that a read past it shows.
    char* chunk = static_cast<char*>(std::malloc(n ? n : 1));
    std::memcpy(chunk, data + pos, n);
    bta_ag_at_parse(&s.at_cb, chunk, UINT16(n));
    tBTA_AG_DATA msg{};
    msg.api_result.result = UINT8(data[pos - 1] % 22);
    std::memcpy(msg.api_result.data.str, chunk, n < BTA_AG_AT_MAX_LEN ? n : BTA_AG_AT_MAX_LEN);
    msg.api_result.data.num = UINT16(n * 7);
    msg.api_result.data.ok_flag = UINT8(n % 3);
    msg.api_result.data.ind = {UINT16(n % 24), UINT16(n % 3)};
    msg.api_result.data.audio_handle = UINT16(n % 2);
    if (msg.api_result.result != BTA_AG_RESULT_IN_CALL) bta_ag_result(&s, &msg);
    std::free(chunk);
    pos += n;
  }
  bta_sys_stop_timer(&s.timer);
  bta_ag_at_reinit(&s.at_cb);
  kvl_fuzz::check_pools_returned();
  return 0;
}

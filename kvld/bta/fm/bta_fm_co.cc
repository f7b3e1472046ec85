// The FM receiver's call-outs: RDS bytes read from the chip go to the
// application task in pieces of at most 24 bytes (operation 32 of the
// FM glue's mail event), and switching RDS on and off sets the decoder
// there up or resets it.
#include <cstring>

#include "bta/fm/bta_fm_int.h"
#include "bta/fm/bta_fm_rds.h"
#include "adaptation/btapp/btapp_fm.h"
#include "platform/log/kvl_trace.h"

namespace {

constexpr UINT16 kApplFmEvt = 0x021F;
constexpr UINT16 kRdsOp = 32;
constexpr UINT16 kPiece = 24;

struct tBTA_FM_CO_RDS_MSG {
  BT_HDR hdr;
  UINT16 length;
  UINT8 data[258];
};

void send_piece(const UINT8* p, UINT16 n) {
  auto* m = static_cast<tBTA_FM_CO_RDS_MSG*>(GKI_getbuf(sizeof(tBTA_FM_CO_RDS_MSG)));
  if (m == nullptr) return;  // this piece is lost; the next one still goes
  std::memset(m, 0, sizeof(*m));
  m->hdr = BT_HDR{kApplFmEvt, 260, 0, kRdsOp};
  m->length = n;
  std::memcpy(m->data, p, n);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, m);
}

}  // namespace

UINT8 bta_fm_co_rds_data(const UINT8* p_data, UINT16 size) {
  if (size == 0 || p_data == nullptr) return 0;
  UINT16 full = UINT16(size / kPiece);
  for (UINT16 i = 0; i < full; ++i) send_piece(p_data + i * kPiece, kPiece);
  if (size % kPiece) send_piece(p_data + full * kPiece, UINT16(size % kPiece));
  APPL_TRACE_API("bta_fm_co_rds_data - Send RDS data [%d bytes]", size);
  return 0;
}

UINT8 bta_fm_co_init(UINT8 rbds) {
  APPL_TRACE_DEBUG("bta_fm_init_co");
  BTA_FmRDSInitDecoder();
  BTA_FmRDSRegister(rbds, 0xFFFFFFFFu, btapp_fm_rdsp_cback, 1);
  BTA_FmRDSResetDecoder(1);
  return 0;
}

UINT8 bta_fm_co_close() { return BTA_FmRDSResetDecoder(1); }
UINT8 bta_fm_co_reset_rds_engine() { return BTA_FmRDSResetDecoder(1); }

// Stand-in codec call-outs until the adaptation layer's audio glue is
// there: no local endpoint is offered, so nothing is ever configured.
#include "bta/av/bta_av_co.h"

BOOLEAN bta_av_co_audio_init(UINT8*, UINT8*, UINT8*, UINT8*, UINT8) { return FALSE; }
void bta_av_co_audio_disc_res(tBTA_AV_HNDL, UINT8, UINT8, const BD_ADDR) {}
UINT8 bta_av_co_audio_getconfig(tBTA_AV_HNDL, UINT8, UINT8*, UINT8*, UINT8, UINT8*, UINT8*) { return A2D_FAIL; }
void bta_av_co_audio_setconfig(tBTA_AV_HNDL hndl, UINT8, const UINT8*, UINT8, const BD_ADDR, UINT8, const UINT8*) {
  bta_av_ci_setconfig(hndl, 0x29, 7, 0, nullptr, FALSE);
}
void bta_av_co_audio_open(tBTA_AV_HNDL, UINT8, const UINT8*, UINT16) {}
void bta_av_co_audio_close(tBTA_AV_HNDL, UINT8, UINT16) {}
void bta_av_co_audio_start(tBTA_AV_HNDL, UINT8) {}
void bta_av_co_audio_stop(tBTA_AV_HNDL, UINT8) {}
BT_HDR* bta_av_co_audio_src_data_path(UINT8, UINT32*, UINT32*) { return nullptr; }
void bta_av_co_audio_delay(tBTA_AV_HNDL, UINT16) {}
void bta_av_co_audio_drop(tBTA_AV_HNDL) {}
void bta_av_co_video_report_conn(BOOLEAN, UINT8) {}

// The codec call-outs of the A/V module (implemented by the adaptation
// layer's audio glue; a stand-in that offers no endpoint is built in).
#pragma once

#include "bta/av/bta_av_api.h"
#include "stack/avdt/avdt_api.h"

BOOLEAN bta_av_co_audio_init(UINT8* p_codec_type, UINT8* p_codec_info, UINT8* p_num_protect, UINT8* p_protect_info,
                             UINT8 index);
void bta_av_co_audio_disc_res(tBTA_AV_HNDL hndl, UINT8 num_seps, UINT8 num_snk, const BD_ADDR addr);
UINT8 bta_av_co_audio_getconfig(tBTA_AV_HNDL hndl, UINT8 codec_type, UINT8* p_codec_info, UINT8* p_sep_info_idx,
                                UINT8 seid, UINT8* p_num_protect, UINT8* p_protect_info);
void bta_av_co_audio_setconfig(tBTA_AV_HNDL hndl, UINT8 codec_type, const UINT8* p_codec_info, UINT8 seid,
                               const BD_ADDR addr, UINT8 num_protect, const UINT8* p_protect_info);
void bta_av_co_audio_open(tBTA_AV_HNDL hndl, UINT8 codec_type, const UINT8* p_codec_info, UINT16 mtu);
void bta_av_co_audio_close(tBTA_AV_HNDL hndl, UINT8 codec_type, UINT16 mtu);
void bta_av_co_audio_start(tBTA_AV_HNDL hndl, UINT8 codec_type);
void bta_av_co_audio_stop(tBTA_AV_HNDL hndl, UINT8 codec_type);
// The next media buffer (SBC payload header in front, AVDT_MEDIA_OFFSET
// bytes of room before it) or null.
BT_HDR* bta_av_co_audio_src_data_path(UINT8 codec_type, UINT32* p_len, UINT32* p_timestamp);
void bta_av_co_audio_delay(tBTA_AV_HNDL hndl, UINT16 delay);
// A buffer of the stream was dropped.
void bta_av_co_audio_drop(tBTA_AV_HNDL hndl);
// The video call-outs: this handset offers no video endpoint, so each one
// does nothing (init offers none, getconfig accepts nothing, no media).
BOOLEAN bta_av_co_video_init(UINT8* p_codec_type, UINT8* p_codec_info, UINT8* p_num_protect, UINT8* p_protect_info,
                             UINT8 index);
void bta_av_co_video_disc_res(tBTA_AV_HNDL hndl, UINT8 num_seps, UINT8 num_snk, const BD_ADDR addr);
UINT8 bta_av_co_video_getconfig(tBTA_AV_HNDL hndl, UINT8 codec_type, UINT8* p_codec_info, UINT8* p_sep_info_idx,
                                UINT8 seid, UINT8* p_num_protect, UINT8* p_protect_info);
void bta_av_co_video_setconfig(tBTA_AV_HNDL hndl, UINT8 codec_type, const UINT8* p_codec_info, UINT8 seid,
                               const BD_ADDR addr, UINT8 num_protect, const UINT8* p_protect_info);
void bta_av_co_video_open(tBTA_AV_HNDL hndl, UINT8 codec_type, const UINT8* p_codec_info, UINT16 mtu);
void bta_av_co_video_close(tBTA_AV_HNDL hndl, UINT8 codec_type, UINT16 mtu);
void bta_av_co_video_start(tBTA_AV_HNDL hndl, UINT8 codec_type);
void bta_av_co_video_stop(tBTA_AV_HNDL hndl, UINT8 codec_type);
BT_HDR* bta_av_co_video_src_data_path(UINT8 codec_type, UINT32* p_len, UINT32* p_timestamp);
void bta_av_co_video_report_conn(BOOLEAN open, UINT8 avdt_handle);
void bta_av_co_video_report_rr(UINT32 packet_lost);
void bta_av_co_video_delay(tBTA_AV_HNDL hndl, UINT16 delay);

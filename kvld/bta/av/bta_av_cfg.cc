// The A/V module's compiled-in configuration.
#include "bta/av/bta_av_int.h"

#ifndef BTA_AV_COMPANY_ID
// The maker's IEEE company id (OUI): a build setting.
#define BTA_AV_COMPANY_ID 0x000000
#endif

namespace {
const UINT16 bta_av_audio_flush_to[] = {0, 0, 0, 0, 0};
const UINT32 bta_av_meta_co_ids[] = {0x001958, BTA_AV_COMPANY_ID};
const UINT8 bta_av_meta_evt_ids[] = {1, 2, 8};
// Supported pass-through ids: id n when bit (n & 15) of word (n >> 4).
const UINT16 bta_av_rc_id[] = {0x021F, 0, 0, 0x0003, 0x1B70, 0, 0, 0};

const tBTA_AV_CFG bta_av_cfg = {
    BTA_AV_COMPANY_ID,
    48,    // avrc_mtu
    1008,  // avrc_br_mtu
    2,     // avrc_ct_cat
    1,     // avrc_tg_cat
    672,   // sig_mtu
    668,   // audio_mtu
    bta_av_audio_flush_to,
    6,     // audio_mqs
    1008,  // video_mtu
    600,   // video_flush_to
    1,     // avrc_group
    2,     // num_co_ids
    3,     // num_evt_ids
    8,     // rc_pass_rsp: not implemented
    bta_av_meta_co_ids,
    bta_av_meta_evt_ids,
    nullptr,
    nullptr,
};
}  // namespace

const tBTA_AV_CFG* p_bta_av_cfg = &bta_av_cfg;
const UINT16* p_bta_av_rc_id = bta_av_rc_id;
const UINT16* p_bta_av_rc_id_ac = nullptr;

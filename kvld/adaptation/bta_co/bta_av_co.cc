// The A/V module's codec call-outs for the handset's one audio source
// endpoint, which offers SBC only (44.1 kHz, joint stereo, 16 blocks, 8
// subbands, loudness, bitpool 2 to 53): the endpoint's capability, the
// choice among the sink's endpoints, the answer to a sink's proposal, the
// encoder's open, start, stop and close, and the media packets.
#include "bta/av/bta_av_co.h"

#include <cstring>

#include "adaptation/btapp/btapp_av.h"
#include "platform/log/kvl_trace.h"

namespace {

#define BTA_AV_CO_NUM_SNK 5
#define BTA_AV_CO_NUM_SLOTS 2

const tA2D_SBC_PARAMS bta_av_co_sbc_cap = {A2D_SBC_IE_SAMP_FREQ_44, A2D_SBC_IE_CH_MD_JOINT, A2D_SBC_IE_BLOCKS_16,
                                           A2D_SBC_IE_SUBBAND_8,    A2D_SBC_IE_ALLOC_MD_L,  53,
                                           2};
tA2D_SBC_PARAMS bta_av_co_sbc_pref = bta_av_co_sbc_cap;

struct tBTA_AV_CO_SLOT {
  UINT8 codec_info[BTA_AV_CODEC_INFO_LEN];
  UINT8 seid;
  UINT8 sep_info_idx;
};
struct tBTA_AV_CO_SNK {
  BD_ADDR addr;
  tBTA_AV_CO_SLOT slot[BTA_AV_CO_NUM_SLOTS];
  UINT8 num_seps;
  UINT8 num_snk;
  UINT8 good;
  UINT8 num_slots;
};
tBTA_AV_CO_SNK bta_av_co_snk[BTA_AV_CO_NUM_SNK];
UINT8 bta_av_co_snk_idx = 0;
UINT8 bta_av_co_inc = 0;
UINT8 bta_av_co_sep_info_idx_temp = 0;

const char* codec_name(UINT8 t) {
  switch (t) {
    case 0: return "SBC";
    case 1: return "MPEG-1,2";
    case 2: return "MPEG-2,4";
    case 4: return "ATRAC Family";
    default: return "Unknown Codec Type";
  }
}

tBTA_AV_CO_SNK& cur() { return bta_av_co_snk[bta_av_co_snk_idx]; }

void bta_av_audio_codec_callback(UINT8 event) {
  if (event == 1) bta_av_ci_src_data_ready(BTA_AV_CHNL_AUDIO);
}

}  // namespace

BOOLEAN bta_av_co_audio_init(UINT8* p_codec_type, UINT8* p_codec_info, UINT8* p_num_protect, UINT8* p_protect_info,
                             UINT8 index) {
  *p_num_protect = 0;
  if (p_protect_info != nullptr) p_protect_info[0] = 0;
  if (index != 0) return FALSE;
  bta_av_co_sbc_pref.ch_mode = A2D_SBC_IE_CH_MD_JOINT;
  for (tBTA_AV_CO_SNK& s : bta_av_co_snk) s.good = 0;
  *p_codec_type = A2D_MEDIA_CT_SBC;
  const UINT8 st = A2D_BldSbcInfo(A2D_MEDIA_TYPE_AUDIO, &bta_av_co_sbc_cap, p_codec_info);
  if (st != A2D_SUCCESS) {
    APPL_TRACE_ERROR("bta_av_co_audio_init ERROR -> A2D_BldSbcInfo failed %d", st);
    return FALSE;
  }
  std::memcpy(btui_av_cb.local_codec_info, p_codec_info, BTA_AV_CODEC_INFO_LEN);
  APPL_TRACE_DEBUG("  bta_av_co_audio_init Codec Info: %0x:%0x:%0x:%0x:%0x:%0x", p_codec_info[1], p_codec_info[2],
                   p_codec_info[3], p_codec_info[4], p_codec_info[5], p_codec_info[6]);
  btui_codec_init();
  return TRUE;
}

void bta_av_co_audio_disc_res(tBTA_AV_HNDL, UINT8 num_seps, UINT8 num_snk, const BD_ADDR addr) {
  if (bta_av_co_inc != 0) {
    cur().good = 0;
    APPL_TRACE_DEBUG("bta_av_co_audio_disc_res in :%d good: %d", bta_av_co_snk_idx, cur().good);
    return;
  }
  for (UINT8 i = 0; i < BTA_AV_CO_NUM_SNK; ++i) {
    tBTA_AV_CO_SNK& s = bta_av_co_snk[i];
    if (s.good != 0 && std::memcmp(s.addr, addr, BD_ADDR_LEN) != 0) continue;
    bta_av_co_snk_idx = i;
    APPL_TRACE_DEBUG("bta_av_co_audio_disc_res out :%d good: %d", i, s.good);
    s.num_seps = num_seps;
    s.num_snk = num_snk;
    std::memcpy(s.addr, addr, BD_ADDR_LEN);
    s.good = 0;
    s.num_slots = 0;
    return;
  }
}

UINT8 bta_av_co_audio_getconfig(tBTA_AV_HNDL, UINT8 codec_type, UINT8* p_codec_info, UINT8* p_sep_info_idx,
                                UINT8 seid, UINT8* p_num_protect, UINT8*) {
  *p_num_protect = 0;
  tBTA_AV_CO_SNK& s = cur();
  // The slot this call examines; a third endpoint is examined but not kept.
  tBTA_AV_CO_SLOT scratch{};
  tBTA_AV_CO_SLOT& slot = s.num_slots < BTA_AV_CO_NUM_SLOTS ? s.slot[s.num_slots] : scratch;
  std::memcpy(slot.codec_info, p_codec_info, BTA_AV_CODEC_INFO_LEN);
  bool examined = false;
  if (codec_type == A2D_MEDIA_CT_SBC) {
    const bool narrowed = bta_av_sbc_cfg_for_cap(p_codec_info, &bta_av_co_sbc_cap, &bta_av_co_sbc_pref) == 0;
    bta_av_co_sep_info_idx_temp = 1;
    if (btui_av_cb.pref_codec == 0) btui_av_cb.sep_info_idx = *p_sep_info_idx;
    std::memcpy(btui_av_cb.local_codec_info, p_codec_info, BTA_AV_CODEC_INFO_LEN);
    if (narrowed) {
      std::memcpy(slot.codec_info, p_codec_info, BTA_AV_CODEC_INFO_LEN);
      slot.sep_info_idx = *p_sep_info_idx;
      slot.seid = seid;
      ++s.good;
      if (s.num_slots < BTA_AV_CO_NUM_SLOTS) ++s.num_slots;
      if (s.num_seps > 0 && *p_sep_info_idx < s.num_seps - 1) s.num_seps = UINT8(*p_sep_info_idx + 1);
      examined = true;
    }
  } else {
    APPL_TRACE_DEBUG("bta_av_co_audio_getconfig  unsuported codec_type %d", codec_type);
  }
  UINT8 answer = A2D_FAIL;
  if (bta_av_co_sep_info_idx_temp != 0 && examined && s.num_seps > 0 && slot.sep_info_idx == s.num_seps - 1) {
    btui_av_cb.sep_info_idx = *p_sep_info_idx;
    bta_av_co_sep_info_idx_temp = 0;
    switch (btui_av_cb.pref_codec) {
      case 0:
        btui_av_cb.codec_type = 1;
        std::memcpy(btui_av_cb.cur_codec_info, btui_av_cb.local_codec_info, BTA_AV_CODEC_INFO_LEN);
        std::memcpy(p_codec_info, btui_av_cb.local_codec_info, BTA_AV_CODEC_INFO_LEN);
        answer = A2D_SUCCESS;
        break;
      case 1:
        btui_av_cb.codec_type = 3;
        std::memcpy(btui_av_cb.cur_codec_info, default_bta_av_co_peer_m12_info, BTA_AV_CODEC_INFO_LEN);
        std::memcpy(p_codec_info, default_bta_av_co_peer_m12_info, BTA_AV_CODEC_INFO_LEN);
        answer = A2D_SUCCESS;
        break;
      default:
        APPL_TRACE_ERROR("bta_av_co_audio_getconfig : Unsupported codec_type!!!");
        answer = A2D_WRONG_CODEC;
        break;
    }
  }
  if ((answer == A2D_SUCCESS || answer == A2D_FAIL) && bta_av_co_inc != 0) ++bta_av_co_inc;
  return answer;
}

void bta_av_co_audio_setconfig(tBTA_AV_HNDL, UINT8 codec_type, const UINT8* p_codec_info, UINT8 seid,
                               const BD_ADDR addr, UINT8 num_protect, const UINT8*) {
  UINT8 err = 0;
  UINT8 category = 0;
  if (codec_type != A2D_MEDIA_CT_SBC) {
    err = A2D_FAIL;
  } else {
    const UINT8 st = bta_av_sbc_cfg_in_cap(p_codec_info, &bta_av_co_sbc_cap);
    if (st != 0) {
      err = st;
      category = AVDT_CAT_CODEC;
    }
    if (num_protect != 0) {
      err = 0xE0;
      category = AVDT_CAT_PROTECT;
    }
  }
  UINT8 seids[BTA_AV_CO_NUM_SLOTS] = {};
  UINT8 n = 0;
  if (err == 0) {
    // Only an accepted proposal becomes the configuration in use.
    std::memcpy(btui_av_cb.cur_codec_info, p_codec_info, BTA_AV_CODEC_INFO_LEN);
    bta_av_co_inc = 1;
    btui_av_cb.cur_idx = 0;
    for (UINT8 i = 0; i < BTA_AV_CO_NUM_SNK; ++i) {
      tBTA_AV_CO_SNK& s = bta_av_co_snk[i];
      if (std::memcmp(s.addr, addr, BD_ADDR_LEN) != 0) continue;
      APPL_TRACE_DEBUG("bta_av_co_audio_setconfig idx: %d", i);
      bta_av_co_snk_idx = i;
      const UINT8 kept = s.num_slots;
      s.num_slots = 0;
      for (UINT8 k = 0; k < kept && k < BTA_AV_CO_NUM_SLOTS; ++k)
        if (s.slot[k].seid != seid) {
          APPL_TRACE_DEBUG("bta_av_co_audio_setconfig seid[%d]: %d", n, s.slot[k].seid);
          seids[n++] = s.slot[k].seid;
        }
      break;
    }
  }
  APPL_TRACE_DEBUG("bta_av_co_audio_setconfig answer: err 0x%x category %d", err, category);
  bta_av_ci_setconfig(btui_av_cb.hndl, err, category, n, seids, TRUE);
}

void bta_av_co_audio_open(tBTA_AV_HNDL, UINT8 codec_type, const UINT8* p_codec_info, UINT16 mtu) {
  APPL_TRACE_DEBUG("bta_av_co_audio_open mtu:%d", mtu);
  std::memcpy(btui_av_cb.cur_codec_info, p_codec_info, BTA_AV_CODEC_INFO_LEN);
  if (bta_av_co_inc != 0) ++bta_av_co_inc;
  btui_av_cb.media_timestamp = 0;
  if (codec_type == A2D_MEDIA_CT_SBC) {
    btui_av_cb.p_data_cback = bta_av_audio_codec_callback;
    btui_av_sbc_codec_init(p_codec_info, mtu);
  }
}

void bta_av_co_audio_close(tBTA_AV_HNDL, UINT8 codec_type, UINT16) {
  APPL_TRACE_DEBUG("bta_av_co_audio_close: codec_type [%d]%s. bta_av_co_snk_idx: %d", codec_type,
                   codec_name(codec_type), bta_av_co_snk_idx);
  bta_av_co_inc = 0;
  btui_codec_close(codec_type);
  cur().good = 0;
  std::memset(cur().addr, 0xFF, BD_ADDR_LEN);
}

void bta_av_co_audio_start(tBTA_AV_HNDL, UINT8 codec_type) {
  APPL_TRACE_DEBUG("bta_av_co_audio_start: codec_type [%d]%s", codec_type, codec_name(codec_type));
  if (codec_type == A2D_MEDIA_CT_SBC) btui_codec_start(0);
}

void bta_av_co_audio_stop(tBTA_AV_HNDL, UINT8 codec_type) {
  APPL_TRACE_DEBUG("bta_av_co_audio_stop : codec_type [%d]%s", codec_type, codec_name(codec_type));
  btui_codec_stop(codec_type);
}

BT_HDR* bta_av_co_audio_src_data_path(UINT8 codec_type, UINT32* p_len, UINT32* p_timestamp) {
  BT_HDR* p = btui_codec_readbuf(codec_type);
  if (p == nullptr) return nullptr;
  bta_av_sbc_bld_hdr(p, p->layer_specific);
  *p_len = p->len;
  *p_timestamp = btui_av_cb.media_timestamp;
  btui_av_cb.media_timestamp += p->event;
  return p;
}

void bta_av_co_audio_delay(tBTA_AV_HNDL hndl, UINT16 delay) {
  APPL_TRACE_ERROR("bta_av_co_audio_delay handle: x%x, delay:0x%x", hndl, delay);
}

void bta_av_co_audio_drop(tBTA_AV_HNDL hndl) { APPL_TRACE_ERROR("bta_av_co_audio_drop dropped: x%x", hndl); }

BOOLEAN bta_av_co_video_init(UINT8*, UINT8*, UINT8*, UINT8*, UINT8) { return FALSE; }
void bta_av_co_video_disc_res(tBTA_AV_HNDL, UINT8, UINT8, const BD_ADDR) {}
UINT8 bta_av_co_video_getconfig(tBTA_AV_HNDL, UINT8, UINT8*, UINT8*, UINT8, UINT8*, UINT8*) { return 0; }
void bta_av_co_video_setconfig(tBTA_AV_HNDL, UINT8, const UINT8*, UINT8, const BD_ADDR, UINT8, const UINT8*) {}
void bta_av_co_video_open(tBTA_AV_HNDL, UINT8, const UINT8*, UINT16) {}
void bta_av_co_video_close(tBTA_AV_HNDL, UINT8, UINT16) {}
void bta_av_co_video_start(tBTA_AV_HNDL, UINT8) {}
void bta_av_co_video_stop(tBTA_AV_HNDL, UINT8) {}
BT_HDR* bta_av_co_video_src_data_path(UINT8, UINT32*, UINT32*) { return nullptr; }
void bta_av_co_video_report_conn(BOOLEAN, UINT8) {}
void bta_av_co_video_report_rr(UINT32 packet_lost) { APPL_TRACE_DEBUG("bta_av_co_video_report_rr: %d", packet_lost); }
void bta_av_co_video_delay(tBTA_AV_HNDL hndl, UINT16 delay) {
  APPL_TRACE_DEBUG("bta_av_co_video_delay handle: x%x, delay:0x%x", hndl, delay);
}

UINT8 bta_av_co_get_sep_info_idx(UINT8 codec_type) {
  const tBTA_AV_CO_SNK& s = cur();
  for (UINT8 k = 0; k < s.num_slots && k < BTA_AV_CO_NUM_SLOTS; ++k)
    if (s.slot[k].codec_info[2] == codec_type) {
      APPL_TRACE_DEBUG("bta_av_co_get_sep_info_idx [%d] sep_info_idx: %d", k, s.slot[k].sep_info_idx);
      return s.slot[k].sep_info_idx;
    }
  return 0;
}

// SBC encoder configuration: the configuration agreed with the sink
// becomes the encoder's parameters, the frames per media packet and the
// queue limit; the bitpool range the encoder really uses is kept next to
// the one last agreed so that the stream is reconfigured before it starts.
#include <algorithm>
#include <cstring>

#include "adaptation/btapp/btapp_av.h"
#include "platform/log/kvl_trace.h"

// A fixed description of the PCM input and the configuration agreed with the sink are combined
// into the encoder parameters held in btui_av_cb. btui_codec_init has to run first to fill that
// description; btui_av_sbc_codec_init then parses the agreed configuration and calls
// btui_codec_open. The results, such as bytes_per_fr, fr_per_pkt and out_q_max, are what
// btui_av_encode_step cuts its buffers and packets by. While encoder_ok is false, that step gives
// full buffers back without encoding them.
const UINT8 default_bta_av_co_current_codec_info[BTA_AV_CODEC_INFO_LEN] = {6, 0, 0x00, 0x21, 0x15, 0x02, 0x20};
const UINT8 default_bta_av_co_peer_sbc_info[BTA_AV_CODEC_INFO_LEN] = {6, 0, 0x00, 0xFF, 0xFF, 0x02, 0x20};
const UINT8 default_bta_av_co_peer_m12_info[BTA_AV_CODEC_INFO_LEN] = {6, 0, 0x01, 0x34, 0x02, 0x88, 0x00};

// Shared with the audio path: btui_av_read_step writes both again on each pass, and
// btui_drain_socket takes BTUI_CODEC_BUF_MAX as the limit of one recv.
UINT16 BTUI_CODEC_FR_PER_BUF = 20;
UINT16 BTUI_CODEC_BUF_MAX = 10240;

namespace {

// The PCM input as a RIFF/WAVE description.
struct tWAV_HDR {
  char riff[4];
  UINT32 size;
  char wave[4];
  char fmt[4];
  UINT32 fmt_len;
  UINT16 format_tag;
  UINT16 channels;
  UINT32 rate;
  UINT32 bytes_per_sec;
  UINT16 block_align;
  UINT16 bits;
  char data[4];
};
tWAV_HDR wav_hdr;

const int16_t btui_codec_mode_tbl[] = {SBC_JOINT_STEREO, SBC_STEREO, SBC_DUAL, 0, SBC_MONO};
// Indexed by block_len >> 5, so the one-hot masks 0x10, 0x20, 0x40 and 0x80 land on 0, 1, 2 and 4.
// No single bit gives 3, whose 0 makes btui_codec_open fall back to 16 blocks.
const int16_t btui_codec_block_tbl[] = {16, 12, 8, 0, 4};
// Indexed by the encoder's SBC_sf code, so the order must follow those constants.
const UINT16 SbcBitRates[] = {16000, 32000, 44100, 48000};

int16_t encoder_freq(UINT32 rate) {
  rate = std::clamp<UINT32>(rate, 4000, 48000);
  if (rate == 44100 || rate == 22050 || rate == 11025) return SBC_sf44100;
  if (rate == 48000 || rate == 32000 || rate == 16000) return SBC_sf48000;
  return rate % 2000 != 0 ? SBC_sf44100 : SBC_sf48000;
}

void btui_codec_open() {
  tBTUI_AV_CB& cb = btui_av_cb;
  cb.cur_cie = cb.cfg_cie;
  cb.last_cie = cb.dflt_cie;
  cb.started = false;
  cb.terminate = false;
  cb.buf_counter = 0;
  cb.pcm_fd = -1;
  btui_av_flush_tx_q();
  // Lowered before the checks, so that each early return below leaves the encoder marked unusable.
  cb.encoder_ok = false;

  if (std::memcmp(wav_hdr.riff, "RIFF", 4) != 0 || std::memcmp(wav_hdr.wave, "WAVE", 4) != 0 ||
      std::memcmp(wav_hdr.fmt, "fmt ", 4) != 0) {
    APPL_TRACE_ERROR("File %s is not a WAVE-file\n", BTUI_AV_PCM_PATH);
    return;
  }
  if (wav_hdr.format_tag != 1) {
    APPL_TRACE_ERROR("File %s is not a PCM-coded WAVE-file\n", BTUI_AV_PCM_PATH);
    return;
  }
  tSBC_ENCODER& e = cb.encoder;
  e = tSBC_ENCODER{};
  e.s16SamplingFreq = encoder_freq(wav_hdr.rate);
  // A working copy: cfg_cie must keep the agreed bitpool range until the clamp and the comparison
  // below have used it.
  tA2D_SBC_PARAMS work = cb.cfg_cie;
  if (wav_hdr.channels == 2) {
    e.s16ChannelMode = btui_codec_mode_tbl[0];
    e.s16NumOfChannels = 2;
    work.ch_mode = A2D_SBC_IE_CH_MD_JOINT;
  } else {
    e.s16ChannelMode = btui_codec_mode_tbl[4];
    e.s16NumOfChannels = 1;
    work.ch_mode = A2D_SBC_IE_CH_MD_MONO;
  }
  e.s16NumOfSubBands = cb.cfg_cie.num_subbands == A2D_SBC_IE_SUBBAND_4 ? 4 : 8;
  const size_t bi = size_t(cb.cfg_cie.block_len >> 5);
  e.s16NumOfBlocks = bi < 5 && btui_codec_block_tbl[bi] != 0 ? btui_codec_block_tbl[bi] : 16;
  e.s16AllocationMethod = cb.cfg_cie.alloc_mthd == A2D_SBC_IE_ALLOC_MD_L ? SBC_LOUDNESS : SBC_SNR;

  // The local limit comes first; 0 there means none is set, and the agreed maximum is taken.
  int bp = cb.local_codec_info[6];
  if (bp == 0) bp = cb.cfg_cie.max_bitpool;
  const UINT16 rate = SbcBitRates[e.s16SamplingFreq];
  const UINT16 kbps = btui_codec_bitrate(cb.cfg_cie, bp, e.s16NumOfChannels, e.s16NumOfSubBands, e.s16NumOfBlocks, rate);
  APPL_TRACE_DEBUG("bitrate_from_max_bitpool:%d", kbps);
  // The cap only ever goes down here. At 44100 Hz, joint stereo, 8 subbands and 16 blocks, bitpool
  // 32 gives 212 and lowers a cap of 229, while bitpool 53 gives 327 and leaves it.
  if (kbps < cb.bit_rate_cap) cb.bit_rate_cap = kbps;
  e.u16BitRate = cb.bit_rate_cap;
  cb.sampling_rate = rate;

  if (!SBC_Encoder_Init(e)) {
    APPL_TRACE_ERROR("btui_codec_open: the encoder refuses this configuration");
    return;
  }
  APPL_TRACE_DEBUG("Recomputed BitPool after SBC_Encoder_Init:0x%x", e.s16BitPool);
  // The encoder derives its own bitpool from the bit rate, and work's range is widened to include
  // it. With 2 to 32 agreed and 35 derived, work's maximum becomes 35.
  if (e.s16BitPool < work.min_bitpool) {
    work.min_bitpool = UINT8(e.s16BitPool);
    APPL_TRACE_DEBUG("btui_codec_open: SBC_Encoder_Init altered cur_cie.min_bitpool to 0x%x", work.min_bitpool);
  } else if (e.s16BitPool > work.max_bitpool) {
    work.max_bitpool = UINT8(std::min<int>(e.s16BitPool, 250));
    APPL_TRACE_DEBUG("btui_codec_open: SBC_Encoder_Init altered cur_cie.max_bitpool to 0x%x", work.max_bitpool);
  }
  e.s16BitPool = A2D_SbcClampBitpool(e.s16BitPool, cb.cfg_cie.min_bitpool, cb.cfg_cie.max_bitpool);
  // Computed after the clamp because the frame length depends on the bitpool; btui_av_encode_step
  // multiplies it by the frame count to get each packet's length.
  e.u16PacketLength = SBC_FrameLength(e);
  cb.frame_len = e.u16PacketLength;
  cb.encoder_ok = true;

  cb.fr_per_pkt = btui_codec_fr_per_pkt(cb.mtu, e.s16ChannelMode, e.s16NumOfChannels, e.s16NumOfSubBands,
                                        e.s16NumOfBlocks, e.s16BitPool);
  // PCM bytes that one SBC frame consumes, at 2 bytes a sample: 2 * 8 * 2 * 16 = 512, so a
  // 10240-byte buffer holds exactly 20 frames.
  cb.bytes_per_fr = UINT16(2 * e.s16NumOfSubBands * e.s16NumOfChannels * e.s16NumOfBlocks);

  BTUI_CODEC_FR_PER_BUF = 20;
  BTUI_CODEC_BUF_MAX = 10240;
  if (rate == 16000 || rate == 32000) {
    BTUI_CODEC_FR_PER_BUF = rate == 16000 ? 5 : 10;
    BTUI_CODEC_BUF_MAX = UINT16((rate == 16000 ? 2560 : 5120) / (e.s16NumOfChannels == 2 ? 1 : 2));
  }
  const int f = cb.fr_per_pkt;
  // Fewer frames per packet allow a longer queue, up to 24 packets: 7 frames give 10 * (2 + 10) /
  // 7 = 17, and 5 give 28, cut to 24. The value holds until a pass of btui_av_read_step sets 16.
  cb.out_q_max = f < 20 ? UINT16(std::min(24, 10 * (20 / f + 10) / f)) : 10;

  cb.last_cie.min_bitpool = cb.cfg_cie.min_bitpool;
  cb.last_cie.max_bitpool = cb.cfg_cie.max_bitpool;
  // If the ranges are equal, cur_cie already has the right one from the copy made on entry.
  if (work.min_bitpool != cb.last_cie.min_bitpool || work.max_bitpool != cb.last_cie.max_bitpool) {
    cb.cur_cie.min_bitpool = work.min_bitpool;
    cb.cur_cie.max_bitpool = work.max_bitpool;
    APPL_TRACE_DEBUG("btui_codec_open: cur_codec_info needs to be updated with new bitpool range");
  }
  cb.cfg_cie = work;
  A2D_BldSbcInfo(A2D_MEDIA_TYPE_AUDIO, &work, cb.cur_codec_info);
  btui_codec_dumpinfo();
}

}  // namespace

UINT16 btui_codec_bitrate(const tA2D_SBC_PARAMS&, int bitpool, int channels, int subbands, int blocks, UINT16 rate) {
  const int mode = channels == 2 ? SBC_JOINT_STEREO : SBC_MONO;
  // Header and scale factors come first, then the audio bits; joint stereo adds one bit per
  // subband. For 8 subbands, 16 blocks and bitpool 53 that is 4 + 8 + 107 = 119 bytes.
  const int frame_len = 4 + (4 * subbands * channels) / 8 + (blocks * bitpool + subbands * (mode - 2)) / 8;
  return UINT16(8LL * frame_len * rate / (subbands * blocks * 1000LL));
}

UINT16 btui_codec_fr_per_pkt(UINT16 mtu, int ch_mode, int channels, int subbands, int blocks, int bitpool) {
  int len = 4 + channels * subbands / 2;
  if (ch_mode == SBC_MONO || ch_mode == SBC_DUAL)
    len += channels * blocks * bitpool / 8;
  else
    len += blocks * bitpool / 8;
  if (ch_mode == SBC_JOINT_STEREO) len += subbands;
  // One byte of the MTU goes to the SBC payload header, whose 4-bit frame count is why 15 is the
  // ceiling. A len of 126 and an MTU of 895 give 894 / 126 = 7; an MTU too small for one frame
  // still yields 1.
  const int n = (int(mtu) - 1) / std::max(1, len);
  return UINT16(std::clamp(n, 1, 15));
}

void btui_codec_init() {
  std::memcpy(wav_hdr.riff, "RIFF", 4);
  wav_hdr.size = 882036;
  std::memcpy(wav_hdr.wave, "WAVE", 4);
  std::memcpy(wav_hdr.fmt, "fmt ", 4);
  wav_hdr.fmt_len = 16;
  wav_hdr.format_tag = 1;
  wav_hdr.channels = 2;
  wav_hdr.rate = 44100;
  wav_hdr.bytes_per_sec = 176400;
  wav_hdr.block_align = 4;
  wav_hdr.bits = 16;
  std::memcpy(wav_hdr.data, "data", 4);
  BTUI_CODEC_FR_PER_BUF = 20;
  BTUI_CODEC_BUF_MAX = 10240;
}

void btui_av_sbc_codec_init(const UINT8* p_codec_info, UINT16 mtu) {
  tBTUI_AV_CB& cb = btui_av_cb;
  cb.mtu = std::min<UINT16>(mtu, 4080);
  // Set afresh for every configuration, since btui_codec_open can only lower it and an earlier
  // stream's low cap would otherwise stay.
  cb.bit_rate_cap = 229;
  cb.media_timestamp = 0;
  cb.cfg_cie = {};
  const UINT8 st = A2D_ParsSbcInfo(&cb.cfg_cie, p_codec_info, BTA_AV_CODEC_INFO_LEN, false);
  if (st != A2D_SUCCESS) APPL_TRACE_ERROR("ERROR btui_av_sbc_codec_init->A2D_ParsSbcInfo failed %d", st);
  A2D_ParsSbcInfo(&cb.dflt_cie, default_bta_av_co_current_codec_info, BTA_AV_CODEC_INFO_LEN, false);
  // Parsed as a capability (last argument true), where a field may have several bits set; the two
  // configurations above must name one choice per field.
  A2D_ParsSbcInfo(&cb.peer_cie, default_bta_av_co_peer_sbc_info, BTA_AV_CODEC_INFO_LEN, true);
  btui_codec_open();
}

void btui_codec_notify() {
  if (btui_av_cb.codec_type == 1 && btui_av_is_need_reconfig()) btui_av_reconfig();
}

void btui_codec_dumpinfo() {
  const tBTUI_AV_CB& cb = btui_av_cb;
  const tSBC_ENCODER& e = cb.encoder;
  APPL_TRACE_WARNING("### :: codec open ::");
  APPL_TRACE_WARNING("### mtu %d, %d bytes/frame, bitrate %d, nbr ch %d, freq %d", cb.mtu, cb.bytes_per_fr,
                     e.u16BitRate, e.s16NumOfChannels, cb.sampling_rate);
  APPL_TRACE_WARNING("### alloc sbc_cfg: %d, blk len %d, chmode:%d, bitpool %d:%d, subbands %d", cb.cfg_cie.alloc_mthd,
                     cb.cfg_cie.block_len, cb.cfg_cie.ch_mode, cb.cfg_cie.min_bitpool, cb.cfg_cie.max_bitpool,
                     cb.cfg_cie.num_subbands);
  APPL_TRACE_WARNING("### alloc sbc_cie : %d, blk len %d, chmode:%d, bitpool %d:%d, subbands %d", cb.cur_cie.alloc_mthd,
                     cb.cur_cie.block_len, cb.cur_cie.ch_mode, cb.cur_cie.min_bitpool, cb.cur_cie.max_bitpool,
                     cb.cur_cie.num_subbands);
}

// A2DP codec information elements (SBC, MPEG-1,2 audio, MPEG-2,4 AAC),
// the SBC media payload header and the bitpool the encoder is given.
// Every element is read and written byte by byte; nothing here keeps
// state, so the stack task and the trace decoder may both call it.
#pragma once

#include <cstdint>

#include "platform/gki/bt_types.h"

// Status codes of this layer.
inline constexpr uint8_t A2D_SUCCESS = 0;
inline constexpr uint8_t A2D_FAIL = 0x0A;
inline constexpr uint8_t A2D_BUSY = 0x0B;
inline constexpr uint8_t A2D_INVALID_PARAMS = 0x0C;
inline constexpr uint8_t A2D_WRONG_CODEC = 0x0D;
// A2DP error codes the parsers give.
inline constexpr uint8_t A2D_BAD_SAMP_FREQ = 0xC3;
inline constexpr uint8_t A2D_BAD_CH_MODE = 0xC5;
inline constexpr uint8_t A2D_BAD_SUBBANDS = 0xC7;
inline constexpr uint8_t A2D_BAD_ALLOC_MTHD = 0xC9;
inline constexpr uint8_t A2D_BAD_MIN_BITPOOL = 0xCB;
inline constexpr uint8_t A2D_BAD_MAX_BITPOOL = 0xCD;
inline constexpr uint8_t A2D_BAD_LAYER = 0xCF;
inline constexpr uint8_t A2D_BAD_BIT_RATE = 0xD4;
inline constexpr uint8_t A2D_BAD_OBJ_TYPE = 0xD6;
inline constexpr uint8_t A2D_BAD_CHANNEL = 0xD8;
inline constexpr uint8_t A2D_BAD_BLOCK_LEN = 0xDD;

inline constexpr uint8_t A2D_MEDIA_TYPE_AUDIO = 0;
inline constexpr uint8_t A2D_MEDIA_CT_SBC = 0;
inline constexpr uint8_t A2D_MEDIA_CT_M12 = 1;
inline constexpr uint8_t A2D_MEDIA_CT_M24 = 2;

// SBC element: length 6, 7 bytes in all.
inline constexpr uint8_t A2D_SBC_INFO_LEN = 6;
inline constexpr uint8_t A2D_SBC_IE_SAMP_FREQ_MSK = 0xF0;
inline constexpr uint8_t A2D_SBC_IE_SAMP_FREQ_16 = 0x80;
inline constexpr uint8_t A2D_SBC_IE_SAMP_FREQ_32 = 0x40;
inline constexpr uint8_t A2D_SBC_IE_SAMP_FREQ_44 = 0x20;
inline constexpr uint8_t A2D_SBC_IE_SAMP_FREQ_48 = 0x10;
inline constexpr uint8_t A2D_SBC_IE_CH_MD_MSK = 0x0F;
inline constexpr uint8_t A2D_SBC_IE_CH_MD_MONO = 0x08;
inline constexpr uint8_t A2D_SBC_IE_CH_MD_DUAL = 0x04;
inline constexpr uint8_t A2D_SBC_IE_CH_MD_STEREO = 0x02;
inline constexpr uint8_t A2D_SBC_IE_CH_MD_JOINT = 0x01;
inline constexpr uint8_t A2D_SBC_IE_BLOCKS_MSK = 0xF0;
inline constexpr uint8_t A2D_SBC_IE_BLOCKS_4 = 0x80;
inline constexpr uint8_t A2D_SBC_IE_BLOCKS_8 = 0x40;
inline constexpr uint8_t A2D_SBC_IE_BLOCKS_12 = 0x20;
inline constexpr uint8_t A2D_SBC_IE_BLOCKS_16 = 0x10;
inline constexpr uint8_t A2D_SBC_IE_SUBBAND_MSK = 0x0C;
inline constexpr uint8_t A2D_SBC_IE_SUBBAND_4 = 0x08;
inline constexpr uint8_t A2D_SBC_IE_SUBBAND_8 = 0x04;
inline constexpr uint8_t A2D_SBC_IE_ALLOC_MD_MSK = 0x03;
inline constexpr uint8_t A2D_SBC_IE_ALLOC_MD_S = 0x02;
inline constexpr uint8_t A2D_SBC_IE_ALLOC_MD_L = 0x01;
inline constexpr uint8_t A2D_SBC_IE_MIN_BITPOOL = 2;
inline constexpr uint8_t A2D_SBC_IE_MAX_BITPOOL = 250;

inline constexpr uint8_t A2D_M12_INFO_LEN = 6;
inline constexpr uint8_t A2D_M24_INFO_LEN = 8;

struct tA2D_SBC_PARAMS {
  uint8_t samp_freq = 0;
  uint8_t ch_mode = 0;
  uint8_t block_len = 0;
  uint8_t num_subbands = 0;
  uint8_t alloc_mthd = 0;
  uint8_t max_bitpool = 0;
  uint8_t min_bitpool = 0;
};

struct tA2D_M12_PARAMS {
  uint8_t layer = 0;
  bool crc = false;
  uint8_t ch_mode = 0;
  bool mpf = false;
  uint8_t samp_freq = 0;
  bool vbr = false;
  uint16_t bitrate = 0;  // 15 bits
};

struct tA2D_M24_PARAMS {
  uint8_t obj_type = 0;
  uint16_t samp_freq = 0;  // 12 bits in the upper part
  uint8_t chnl = 0;
  bool vbr = false;
  uint32_t bitrate = 0;  // 23 bits
};

// 0 when no bit of mask is set, 1 for exactly one, 2 for several.
uint8_t A2D_BitsSet(uint8_t mask);

// out receives the whole element, its length byte first: 7 bytes for SBC
// and MPEG-1,2, 9 for AAC. info is read the same way, and only as far as
// info_len reaches.
uint8_t A2D_BldSbcInfo(uint8_t media_type, const tA2D_SBC_PARAMS* params, uint8_t* out);
uint8_t A2D_ParsSbcInfo(tA2D_SBC_PARAMS* params, const uint8_t* info, uint16_t info_len,
                        bool caps_mode);
uint8_t A2D_BldM12Info(uint8_t media_type, const tA2D_M12_PARAMS* params, uint8_t* out);
uint8_t A2D_ParsM12Info(tA2D_M12_PARAMS* params, const uint8_t* info, uint16_t info_len,
                        bool caps_mode);
uint8_t A2D_BldM24Info(uint8_t media_type, const tA2D_M24_PARAMS* params, uint8_t* out);
uint8_t A2D_ParsM24Info(tA2D_M24_PARAMS* params, const uint8_t* info, uint16_t info_len,
                        bool caps_mode);

void A2D_BldSbcMplHdr(uint8_t* p, bool frag, bool start, bool last, uint8_t frame_count);
void A2D_ParsSbcMplHdr(const uint8_t* p, bool* frag, bool* start, bool* last,
                       uint8_t* frame_count);

// The bitpool range both sides can use: the configured range cut to the
// peer's capability range and to 2..250. false when they do not overlap.
bool A2D_SbcBitpoolRange(const tA2D_SBC_PARAMS& cfg, const tA2D_SBC_PARAMS& peer_caps,
                         uint8_t* min_out, uint8_t* max_out);
// The bitpool handed to the encoder: wanted clamped to [min, max] and to
// 2..250, so the encoder never sees 0 or a bitpool above 250.
uint8_t A2D_SbcClampBitpool(int wanted, uint8_t min_bitpool, uint8_t max_bitpool);

// ---- control block and service records ----
inline constexpr uint16_t A2D_UUID_AUDIO_SOURCE = 0x110A;
inline constexpr uint16_t A2D_UUID_AUDIO_SINK = 0x110B;
inline constexpr uint16_t A2D_UUID_ADV_AUDIO_DISTRIBUTION = 0x110D;
inline constexpr uint16_t A2D_UUID_PROTOCOL_AVDTP = 0x0019;
inline constexpr uint16_t A2D_ATTR_SUPPORTED_FEATURES = 0x0311;

struct tSDP_DISC_DATABASE;

// A discovery request: the caller's database and attribute filter.
struct tA2D_SDP_DB_PARAMS {
  uint32_t db_len = 0;
  uint16_t num_attr = 0;
  tSDP_DISC_DATABASE* p_db = nullptr;
  const uint16_t* p_attrs = nullptr;
};

// What a peer's record says; names point into the discovery database and
// are not terminated.
struct tA2D_SERVICE {
  uint16_t service_len = 0;
  uint16_t provider_len = 0;
  const char* p_service_name = nullptr;
  const char* p_provider_name = nullptr;
  uint16_t features = 0;
  uint16_t avdt_version = 0;
};

using tA2D_FIND_CBACK = void (*)(bool found, tA2D_SERVICE* p_service);

struct tA2D_CB {
  tA2D_FIND_CBACK p_cback = nullptr;
  tSDP_DISC_DATABASE* p_db = nullptr;
  uint16_t service_uuid = 0;  // the class searched, 0 when no search runs
  uint8_t trace_level = 0;
  uint16_t avdt_sdp_ver = 0;
};
extern tA2D_CB a2d_cb;

void A2D_Init();
void a2d_set_avdt_sdp_ver(uint16_t ver);
uint8_t A2D_SetTraceLevel(uint8_t level);  // 255 only reads
// Adds the audio source (0x110A) or sink (0x110B) record's attributes to
// the record sdp_handle. Texts are stored with their terminating zero.
uint8_t A2D_AddRecord(uint16_t service_uuid, const char* service_name, const char* provider_text,
                      uint16_t features, uint32_t sdp_handle);
// Searches a peer for the audio source or sink record; the callback gets
// what it found. Without an attribute list (or with a count of 0) the
// names, features, class and protocol lists are asked for.
uint8_t A2D_FindService(uint16_t service_uuid, const BD_ADDR bd_addr, const tA2D_SDP_DB_PARAMS* p_db,
                        tA2D_FIND_CBACK p_cback);
void a2d_sdp_cback(uint16_t status);

// The A2DP source glue: the A/V control block shared by the glue, the
// codec call-outs, the SBC encoder configuration and the audio path; the
// remote-control key injection; the DTUN methods of the stream.
#pragma once

#include <atomic>
#include <cstdint>

#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "bta/av/bta_av_api.h"
#include "platform/gki/gki.h"
#include "stack/avdt/avdt_api.h"
#include "stack/sbc/sbc_encoder.h"

// Stream states of the glue.
#define BTUI_AV_STATE_IDLE 0
#define BTUI_AV_STATE_OPEN 1
#define BTUI_AV_STATE_STARTED 4
#define BTUI_AV_STATE_CLOSING 5
#define BTUI_AV_STATE_SUSPENDED 6
#define BTUI_AV_STATE_DISCONNECTING 8
#define BTUI_AV_STATE_OPENING 9
#define BTUI_AV_STATE_SUSPENDING 10

// AV/C pass-through operation ids and the "not implemented" response.
#define AVRC_ID_PLAY 0x44
#define AVRC_ID_STOP 0x45
#define AVRC_ID_PAUSE 0x46
#define AVRC_RSP_NOT_IMPL 0x08

#define BTAPP_AV_MAIL_EVT 0x0212
// Private mail of the remote-control glue: a deferred key step is due.
#define BTAPP_RC_TIMER_EVT 0x80

#define BTUI_AV_PCM_PATH "/data/inc_data_path"
#define BTUI_AV_SERVICE_NAME "ZNTV Advanced Audio"
#define BTUI_AV_NUM_BUFS 6
#define BTUI_AV_PCM_BUF_LEN 10240
// Room before the frames: the payload header and what AVDTP prepends.
#define BTUI_AV_PKT_OFFSET (AVDT_MEDIA_OFFSET + 1)
#define BTUI_AV_PKT_POOL GKI_POOL_ID_3
// The pacing period: 10240 bytes at 176400 bytes per second, 41 ns short.
#define BTUI_WAV_TICK_NS 58049846LL

// Task events of the audio path.
#define BTUI_SBC_CREATE_THREAD_EVT 0x1000
#define BTUI_SBC_TICK_EVT 0x0800
#define BTUI_AVR_READ_EVT 0x2000

struct tBTUI_PCM_BUF {
  UINT32 index = 0;
  UINT32 size = 0;
  std::atomic<UINT32> status{0};  // 0 free, 1 filled, 2 being encoded
  UINT8 free = 1;
  tBTUI_PCM_BUF* p_next = nullptr;
  UINT8* p_data = nullptr;
  UINT8 data[BTUI_AV_PCM_BUF_LEN] = {};
};

typedef void(tBTUI_CODEC_CBACK)(UINT8 event);

struct tBTUI_AV_CB {
  UINT8 chnl = 0;
  UINT8 hndl = 0;
  std::atomic<UINT8> state{BTUI_AV_STATE_IDLE};
  std::atomic<BT_HDR*> p_pending_evt{nullptr};  // changed by the stack task only
  std::atomic<int> listen_fd{-1};
  UINT8 lmp_ver = 0;
  UINT16 mfr = 0;
  UINT16 lmp_subver = 0;
  UINT8 pref_codec = 0;
  UINT8 codec_type = 1;
  UINT8 sep_info_idx = 0;
  UINT8 cur_codec_info[BTA_AV_CODEC_INFO_LEN] = {};
  UINT8 local_codec_info[BTA_AV_CODEC_INFO_LEN] = {};
  tA2D_SBC_PARAMS cur_cie;
  tA2D_SBC_PARAMS last_cie;

  // Audio path.
  tBTUI_PCM_BUF buf[BTUI_AV_NUM_BUFS];
  tGKI_BUF_QUEUE outq{};
  // Set by the codec configuration and the PCM reader, read by the encoder.
  std::atomic<UINT16> out_q_max{16};
  UINT16 fr_per_pkt = 1;
  UINT16 bytes_per_fr = 512;
  UINT16 frame_len = 0;
  tSBC_ENCODER encoder;
  bool encoder_ok = false;
  UINT32 media_timestamp = 0;
  UINT8 cur_idx = 0;
  std::atomic<int> pcm_fd{-1};
  std::atomic<bool> started{false};
  std::atomic<bool> timer_running{false};
  std::atomic<bool> terminate{false};
  UINT32 buf_counter = 0;
  tBTUI_CODEC_CBACK* p_data_cback = nullptr;
  UINT32 wav_clk_tick = 0;

  // Codec configuration of the stream (SBC encoder configuration).
  tA2D_SBC_PARAMS cfg_cie;   // configured
  tA2D_SBC_PARAMS dflt_cie;  // defaults
  tA2D_SBC_PARAMS peer_cie;  // peer capability
  UINT16 bit_rate_cap = 229;
  UINT16 mtu = 0;
  UINT16 sampling_rate = 44100;
};

extern tBTUI_AV_CB btui_av_cb;
extern std::atomic<bool> av_was_suspended_by_hs;
extern std::atomic<bool> av_connection_initiator;
extern tGKI_TIMER_ENTRY tle;
extern tGKI_TIMER_ENTRY tle_av_open_on_rc;

extern const UINT8 default_bta_av_co_current_codec_info[BTA_AV_CODEC_INFO_LEN];
extern const UINT8 default_bta_av_co_peer_sbc_info[BTA_AV_CODEC_INFO_LEN];
extern const UINT8 default_bta_av_co_peer_m12_info[BTA_AV_CODEC_INFO_LEN];

// ---- glue (application task, stack task, server thread) ----
void btapp_av_enable(BOOLEAN enable);
UINT8 BTAPP_AvHandleEvents(BT_HDR* p_msg);
void btui_av_callback(tBTA_AV_EVT event, tBTA_AV* p_data);
void btapp_av_connect_device(const BD_ADDR bd_addr);
void btapp_av_start_play();
BOOLEAN isRestartOnSuspendNeeded();
BOOLEAN btui_av_is_need_reconfig();
void btui_av_reconfig();
void btui_av_stop();
void btui_av_init();
UINT8 btui_av_get_pref_codec();
// The audio path's pacing timer, started with its clock tick, or stopped.
void btui_av_start_timer();
void btui_av_stop_timer();
void btui_av_close();
void btui_av_start(const char* name);
void btui_av_flush_tx_q();
void btapp_av_connect_notify_tmr(tGKI_TIMER_ENTRY* p_tle);
void btapp_initiate_av_open_tmr(tGKI_TIMER_ENTRY* p_tle);
int btui_a2dp_init();
void btapp_av_dtun_open(const tDTUN_METHOD_CALL& call);
void btapp_av_dtun_disc(const tDTUN_METHOD_CALL& call);
void btapp_av_dtun_startstop(const tDTUN_METHOD_CALL& call);
// Tests: the PCM socket path the glue uses (device root applied).
const char* btui_av_pcm_path();

// ---- remote control (application task) ----
int btapp_rc_init();
void btapp_rc_handler(tBTA_AV_EVT event, tBTA_AV* p_data);
void btapp_rc_check_handle_pending_play(const BD_ADDR bd_addr, BOOLEAN send);
BOOLEAN btapp_rc_get_connected_peer_addr(BD_ADDR bd_addr_out);
// A deferred key step of the remote-control glue is due (its mail).
void btapp_rc_timer_mail(BT_HDR* p_msg);
int btapp_rc_uinput_fd();

// ---- SBC encoder configuration (stack task) ----
void btui_av_sbc_codec_init(const UINT8* p_codec_info, UINT16 mtu);
void btui_codec_init();
void btui_codec_notify();
void btui_codec_dumpinfo();
// The derivations of codec open, as pure functions.
UINT16 btui_codec_bitrate(const tA2D_SBC_PARAMS& cie, int bitpool, int channels, int subbands, int blocks,
                          UINT16 rate);
UINT16 btui_codec_fr_per_pkt(UINT16 mtu, int ch_mode, int channels, int subbands, int blocks, int bitpool);

// ---- audio path ----
void btui_codec_start(UINT8 codec_type);
void btui_codec_stop(UINT8 codec_type);
void btui_codec_close(UINT8 codec_type);
BT_HDR* btui_codec_readbuf(UINT8 codec_type);
UINT8 btui_codec_get_cur_idx();
void btui_wav_start_timer(UINT32 tick);
void btui_wav_stop_timer();
UINT32 btui_wav_get_clk_tick();
void btui_wav_set_clk_tick(UINT32 tick);
void kvl_av_sco_status(UINT8 up);
// Starts the pacing thread (the SBC task's answer to its create event).
void btui_av_create_pacing_thread();
void sbc_encode_task(UINT32 param);
void av_src_read_task(UINT32 param);
// One reader step and one encoder step (what the two tasks do per event).
void btui_av_read_step();
void btui_av_encode_step();
// The pacing grid: given the reference time r (0 before the first tick)
// and now, the time to sleep; r is advanced; *bufs is the buffers the
// next read takes (1, or 2 after a late tick).
int64_t btui_wav_next_sleep(int64_t* r, int64_t now, int* bufs);
// The "SCO closed recently" test: the close at (cs, cns) and now (s, ns).
bool btui_sco_closed_recently(int64_t close_s, int64_t close_ns, int64_t now_s, int64_t now_ns);
void btui_set_last_sco_close(int64_t s, int64_t ns);
bool btui_sco_up();

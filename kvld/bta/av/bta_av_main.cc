// The A/V module's event handler, main state machine, enable, stream
// registration and the routines the stream and remote-control actions
// share: timers, role switches, SCO reactions, MTU arbitration and the
// copying of audio buffers to a second stream.
#include <cstring>

#include "bta/ar/bta_ar_api.h"
#include "bta/av/bta_av_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/l2cap/l2c_api.h"

// The module's single state block. bta_av_api_enable resets it as a whole; the stream blocks are
// separate GKI buffers that it only points to.
tBTA_AV_CB bta_av_cb;

const tBTA_SYS_REG bta_av_reg = {bta_av_hdl_event, BTA_AvDisable};
// One callback per slot, in slot order: bta_av_api_register gives a stream the entry at its own
// index, which tells the callback whose event it is.
const tAVDT_EVT_CBACK bta_av_dt_cback[BTA_AV_NUM_STRS] = {bta_av_stream0_cback, bta_av_stream1_cback};
const tBTA_AV_CO_FUNCTS bta_av_a2d_cos = {
    bta_av_co_audio_init,  bta_av_co_audio_disc_res, bta_av_co_audio_getconfig, bta_av_co_audio_setconfig,
    bta_av_co_audio_open,  bta_av_co_audio_close,    bta_av_co_audio_start,     bta_av_co_audio_stop,
    bta_av_co_audio_src_data_path, bta_av_co_audio_delay,
};

namespace {
constexpr UINT8 kRoleMaster = 0;
constexpr UINT8 kRoleSlave = 1;
// The HCI error for an unknown connection identifier: the link had gone before its role could
// change.
constexpr UINT8 kHciNoConnection = 0x02;

// Main state machine: {action, next state} per event; 10 = none.
enum : UINT8 { DISABLE, RC_OPENED, RC_REMOTE_CMD, RC_VENDOR_CMD, RC_VENDOR_RSP, RC_FREE_RSP, RC_FREE_MSG,
               // The values index bta_av_action, so the two lists must keep the same order. NONE
               // is one past the last action and has to be tested before the lookup.
               RC_META_RSP, RC_MSG, RC_CLOSE, NONE };
using tMAIN_ACT = void (*)(tBTA_AV_CB*, tBTA_AV_DATA*);
const tMAIN_ACT bta_av_action[] = {bta_av_disable,       bta_av_rc_opened,   bta_av_rc_remote_cmd,
                                   bta_av_rc_vendor_cmd, bta_av_rc_vendor_rsp, bta_av_rc_free_rsp,
                                   bta_av_rc_free_msg,   bta_av_rc_meta_rsp, bta_av_rc_msg,
                                   bta_av_rc_close};
// Rows follow the events from BTA_AV_API_DISABLE_EVT on. With no control channel open, commands
// are ignored, but a metadata response and an incoming message still run an action that frees
// them. Only BTA_AV_AVRC_OPEN_EVT, the seventh row, leads to the open state.
const UINT8 bta_av_st_init[9][2] = {{DISABLE, BTA_AV_INIT_ST},     {NONE, BTA_AV_INIT_ST},
                                    {NONE, BTA_AV_INIT_ST},        {NONE, BTA_AV_INIT_ST},
                                    {RC_FREE_RSP, BTA_AV_INIT_ST}, {NONE, BTA_AV_INIT_ST},
                                    {RC_OPENED, BTA_AV_OPEN_ST},   {RC_FREE_MSG, BTA_AV_INIT_ST},
                                    {NONE, BTA_AV_INIT_ST}};
// Closing one control channel keeps this state, since another may still be open.
// BTA_AV_AVRC_NONE_EVT reports that none is left and returns to INIT without an action.
const UINT8 bta_av_st_open[9][2] = {{DISABLE, BTA_AV_INIT_ST},       {RC_REMOTE_CMD, BTA_AV_OPEN_ST},
                                    {RC_VENDOR_CMD, BTA_AV_OPEN_ST}, {RC_VENDOR_RSP, BTA_AV_OPEN_ST},
                                    {RC_META_RSP, BTA_AV_OPEN_ST},   {RC_CLOSE, BTA_AV_OPEN_ST},
                                    {RC_OPENED, BTA_AV_OPEN_ST},     {RC_MSG, BTA_AV_OPEN_ST},
                                    {NONE, BTA_AV_INIT_ST}};

// Starts the module from a fresh control block and reports the enabled features to the
// application. The reset must come first, because everything after it writes into the block; a
// null callback is accepted and simply gets no report.
void bta_av_api_enable(tBTA_AV_DATA* p_data) {
  bta_av_cb = tBTA_AV_CB{};
  for (tBTA_AV_RCB& rcb : bta_av_cb.rcb) rcb.handle = BTA_AV_RC_HANDLE_NONE;
  bta_av_cb.rc_acp_handle = BTA_AV_RC_HANDLE_NONE;
  bta_av_cb.p_cback = p_data->api_enable.p_cback;
  bta_av_cb.features = p_data->api_enable.features;
  bta_av_cb.sec_mask = p_data->api_enable.sec_mask;
  // SCO changes are followed only if the application has not turned suspending off; otherwise
  // bta_av_sco_chg_cback is never registered here and streams keep running during a call.
  if (!(bta_av_cb.features & BTA_AV_FEAT_NO_SCO_SUSPEND)) bta_sys_sco_register(bta_av_sco_chg_cback);
  tBTA_AV av{};
  av.enable.features = bta_av_cb.features;
  if (bta_av_cb.p_cback != nullptr) bta_av_cb.p_cback(BTA_AV_ENABLE_EVT, &av);
}

// Claims a free slot, sets up the stream block and, for the first stream, the protocols below it.
// The result always reaches the application as a BTA_AV_REGISTER_EVT; the do-while exists so that
// each refusal can break out to that common report.
void bta_av_api_register(tBTA_AV_DATA* p_data) {
  tBTA_AV_REGISTER reg{};
  reg.chnl = static_cast<tBTA_AV_CHNL>(p_data->hdr.layer_specific);
  reg.app_id = p_data->api_reg.app_id;
  // Assumed until a block has been set up, so each early break reports this status, including a
  // wrong channel or a second video registration.
  reg.status = BTA_AV_FAIL_RESOURCES;
  tBTA_AV_SCB* p_scb = nullptr;
  do {
    if (reg.chnl == BTA_AV_CHNL_VIDEO) {
      if (p_bta_av_cfg->p_act_tbl == nullptr || p_bta_av_cfg->p_reg == nullptr) {
        APPL_TRACE_ERROR("Video streaming not supported");
        break;
      }
      if (bta_av_cb.reg_video) {
        APPL_TRACE_ERROR("Already registered");
        break;
      }
    } else if (reg.chnl != BTA_AV_CHNL_AUDIO) {
      APPL_TRACE_ERROR("bad channel: %d", reg.chnl);
      break;
    }
    // The lowest free slot wins: 0, then 1, and -1 once both are taken.
    int index = bta_av_cb.p_scb[0] == nullptr ? 0 : bta_av_cb.p_scb[1] == nullptr ? 1 : -1;
    if (index < 0) break;
    p_scb = static_cast<tBTA_AV_SCB*>(GKI_getbuf(sizeof(tBTA_AV_SCB)));
    if (p_scb == nullptr) break;
    // A GKI buffer has no constructor run on it, so the block is cleared by hand, and cfg is then
    // assigned to give it the default values of its own type.
    std::memset(static_cast<void*>(p_scb), 0, sizeof(tBTA_AV_SCB));
    p_scb->cfg = tAVDT_STREAM_CFG{};
    p_scb->rc_handle = BTA_AV_RC_HANDLE_NONE;
    p_scb->chnl = reg.chnl;
    p_scb->hdi = static_cast<UINT8>(index);
    // Slot 0 gives a low part of 1 and slot 1 gives 2, which bta_av_hndl_to_scb reverses.
    p_scb->hndl = static_cast<tBTA_AV_HNDL>(reg.chnl | (index + 1));
    p_scb->timer.p_cback = bta_av_timer_cback;
    p_scb->app_id = reg.app_id;
    GKI_init_q(&p_scb->a2d_list);
    bta_av_cb.p_scb[index] = p_scb;
    reg.hndl = p_scb->hndl;
    reg.status = BTA_AV_SUCCESS;

    // AVCT is registered without bit 0 of the security mask, while AVDTP below receives the mask
    // unchanged.
    const UINT8 avct_sec = static_cast<UINT8>(bta_av_cb.sec_mask & ~0x01);
    // Shared setup, done once for the first stream of either kind. The test relies on reg_audio
    // and reg_video being updated only at the end of this function.
    if (bta_av_cb.reg_audio == 0 && bta_av_cb.reg_video == 0) {
      tAVDT_REG_SETTINGS s;
      s.ctrl_mtu = p_bta_av_cfg->sig_mtu;
      s.ret_tout = 4;
      s.sig_tout = 4;
      s.idle_tout = 10;
      s.sec_mask = bta_av_cb.sec_mask;
      bta_ar_reg_avdt(&s, bta_av_conn_cback, BTA_ID_AV);
      bta_sys_role_chg_register(bta_av_sys_rs_cback);
      if (bta_av_cb.features & BTA_AV_FEAT_RC_TARGET) {
        bta_ar_reg_avct(p_bta_av_cfg->avrc_mtu, p_bta_av_cfg->avrc_br_mtu, avct_sec, BTA_ID_AV);
        bta_ar_reg_avrc(UUID_SERVCLASS_AV_REM_CTRL_TARGET, "AV Remote Control Target", nullptr,
                        p_bta_av_cfg->avrc_tg_cat, BTA_ID_AV);
      }
      tBTA_UTL_COD cod{};
      cod.service = 0x0800;  // capturing
      utl_set_device_class(&cod, BTA_UTL_SET_COD_SERVICE_CLASS);
    }

    tAVDT_STREAM_REG cs;
    cs.cfg = tAVDT_STREAM_CFG{};
    cs.cfg.num_codec = 1;
    cs.cfg.psc_mask = AVDT_PSC_TRANS;
    if (bta_av_cb.features & BTA_AV_FEAT_REPORT) {
      cs.cfg.psc_mask |= AVDT_PSC_REPORT;
      cs.p_report_cback = bta_av_a2dp_report_cback;
      cs.cfg.mux_tsid_report = 2;
    }
    if (bta_av_cb.features & BTA_AV_FEAT_DELAY_RPT) cs.cfg.psc_mask |= AVDT_PSC_DELAY_RPT;
    // The callback's index has to match the slot, as AVDTP events are routed to the stream through
    // it.
    cs.p_ctrl_cback = bta_av_dt_cback[index];
    cs.mtu = p_bta_av_cfg->audio_mtu;
    cs.flush_to = 0xFFFF;
    cs.tsep = AVDT_TSEP_SRC;
    cs.media_type = 0;
    // Without content protection the security command is masked out along with reconfiguration;
    // with it, only reconfiguration is.
    cs.nsc_mask = (bta_av_cb.features & BTA_AV_FEAT_PROTECT) ? AVDT_NSC_RECONFIG
                                                              : (AVDT_NSC_RECONFIG | AVDT_NSC_SECURITY);
    APPL_TRACE_DEBUG("nsc_mask: 0x%x", cs.nsc_mask);
    const char* p_name = p_data->api_reg.p_service_name[0] != 0 ? p_data->api_reg.p_service_name : nullptr;
    p_scb->recfg_sup = TRUE;
    p_scb->suspend_sup = TRUE;

    if (reg.chnl == BTA_AV_CHNL_AUDIO) {
      p_scb->p_act_tbl = bta_av_a2d_action;
      p_scb->p_cos = &bta_av_a2d_cos;
      p_scb->media_type = 0;
      // Copied before the loop, so the stream keeps the general service settings and not the codec
      // and protection data that init writes into cs.cfg afterwards.
      p_scb->cfg = cs.cfg;
      // Asks the codec call-outs for one endpoint after another and stops at the first refusal. A
      // refusal at index 0 leaves the stream with no endpoints, yet the registration still
      // succeeds.
      for (UINT8 i = 0; i < BTA_AV_NUM_STRS; i++) {
        UINT8 codec_type = 0;
        if (!p_scb->p_cos->init(&codec_type, cs.cfg.codec_info.data(), &cs.cfg.num_protect,
                                cs.cfg.protect_info.data(), i))
          break;
        if (AVDT_CreateStream(&p_scb->seps[i].av_handle, &cs) != AVDT_SUCCESS) break;
        p_scb->seps[i].codec_type = codec_type;
        APPL_TRACE_DEBUG("audio[%d] av_handle: %d codec_type: %d", i, p_scb->seps[i].av_handle, codec_type);
      }
      // Service record and remote control are set up for the first audio stream only. reg_video
      // does not count here, so a video stream registered earlier does not suppress them.
      if (bta_av_cb.reg_audio == 0) {
        bta_av_cb.sdp_a2d_handle = SDP_CreateRecord();
        A2D_AddRecord(A2D_UUID_AUDIO_SOURCE, p_name, nullptr, 0x0001, bta_av_cb.sdp_a2d_handle);
        bta_sys_add_uuid(A2D_UUID_AUDIO_SOURCE);
        if (bta_av_cb.features & BTA_AV_FEAT_RC_TARGET)
          bta_av_rc_create(&bta_av_cb, BTA_AV_RC_ROLE_ACP, 0, BTA_AV_RC_LIDX_ACP);
        if (bta_av_cb.features & BTA_AV_FEAT_RC_CONTROLLER) {
          // With the target role enabled, AVCT was already registered in the shared setup above;
          // registering here covers a controller without a target.
          if (!(bta_av_cb.features & BTA_AV_FEAT_RC_TARGET))
            bta_ar_reg_avct(p_bta_av_cfg->avrc_mtu, p_bta_av_cfg->avrc_br_mtu, avct_sec, BTA_ID_AV);
          bta_ar_reg_avrc(UUID_SERVCLASS_AV_REMOTE_CONTROL, nullptr, nullptr, p_bta_av_cfg->avrc_ct_cat, BTA_ID_AV);
        }
      }
      // Set only now, because both first-stream tests above read the old value.
      bta_av_cb.reg_audio |= static_cast<UINT8>(1 << index);
      APPL_TRACE_DEBUG("reg_audio: 0x%x", bta_av_cb.reg_audio);
    } else {
      bta_av_cb.reg_video = static_cast<UINT8>(1 << index);
      bta_av_cb.sdp_vdp_handle = SDP_CreateRecord();
    }
  } while (0);
  if (reg.status != BTA_AV_SUCCESS) APPL_TRACE_ERROR("failed to alloc SCB");
  tBTA_AV av{};
  av.registr = reg;
  if (bta_av_cb.p_cback != nullptr) bta_av_cb.p_cback(BTA_AV_REGISTER_EVT, &av);
}

// Offers the event to both streams and runs it on those whose channel equals layer_specific, so
// one call can feed two audio streams.
void bta_av_ci_data(tBTA_AV_DATA* p_data) {
  for (tBTA_AV_SCB* p_scb : bta_av_cb.p_scb)
    if (p_scb != nullptr && p_scb->chnl == p_data->hdr.layer_specific)
      bta_av_ssm_execute(p_scb, BTA_AV_SRC_DATA_READY_EVT, p_data);
}

void bta_av_rpc_conn(tBTA_AV_DATA* p_data) {
  tBTA_AV_SCB* p_scb = bta_av_hndl_to_scb(p_data->hdr.layer_specific);
  if (p_scb != nullptr) bta_av_co_video_report_conn(p_data->str_msg.msg.hdr.err_param, p_scb->avdt_handle);
}

// Sends an application start or stop to both streams by mapping it to the stream event of the same
// kind. An empty slot is passed on as null, which bta_av_ssm_execute therefore has to accept.
void bta_av_api_to_ssm(tBTA_AV_DATA* p_data) {
  const UINT16 event = static_cast<UINT16>(p_data->hdr.event - (BTA_AV_API_START_EVT - BTA_AV_AP_START_EVT));
  for (tBTA_AV_SCB* p_scb : bta_av_cb.p_scb) bta_av_ssm_execute(p_scb, event, p_data);
}

void bta_av_api_deregister_nsm(tBTA_AV_DATA* p_data) { bta_av_api_deregister(p_data); }

using tNSM_ACT = void (*)(tBTA_AV_DATA*);
// Indexed by the distance from BTA_AV_API_ENABLE_EVT, so the order must follow the enum. The
// assertion below catches a wrong number of entries but not two that are swapped.
const tNSM_ACT bta_av_nsm_act[] = {
    bta_av_api_enable, bta_av_api_register, bta_av_api_deregister_nsm, bta_av_api_disconnect,
    bta_av_ci_data,    bta_av_sig_chg,      bta_av_sig_timer,          bta_av_rc_disc_done,
    bta_av_rc_closed,  bta_av_conn_chg,     bta_av_dereg_comp,         bta_av_rpc_conn,
    bta_av_api_to_ssm, bta_av_api_to_ssm,
};
static_assert(sizeof(bta_av_nsm_act) / sizeof(bta_av_nsm_act[0]) == BTA_AV_LAST_EVT - BTA_AV_FIRST_NSM_EVT + 1);
}  // namespace

// Routes a message by its event range. It returns TRUE in each case, unknown events included,
// which by BTA convention leaves the buffer with the caller to free; a handler that needs the
// contents later must copy them.
BOOLEAN bta_av_hdl_event(BT_HDR* p_msg) {
  const UINT16 event = p_msg->event;
  auto* p_data = reinterpret_cast<tBTA_AV_DATA*>(p_msg);
  if (event > BTA_AV_LAST_EVT) return TRUE;
  // This range has to be tested first: the stream branch at the end has only a lower bound and
  // would otherwise take these events too.
  if (event >= BTA_AV_FIRST_NSM_EVT) {
    APPL_TRACE_EVENT("AV nsm event=0x%x", event);
    bta_av_nsm_act[event - BTA_AV_FIRST_NSM_EVT](p_data);
  } else if (event >= BTA_AV_API_DISABLE_EVT && event <= BTA_AV_AVRC_NONE_EVT) {
    APPL_TRACE_EVENT("AV sm event=0x%x", event);
    bta_av_sm_execute(&bta_av_cb, event, p_data);
  } else if (event >= BTA_AV_FIRST_SSM_EVT) {
    APPL_TRACE_EVENT("handle=0x%x", p_msg->layer_specific);
    bta_av_ssm_execute(bta_av_hndl_to_scb(p_msg->layer_specific), event, p_data);
  }
  return TRUE;
}

// Looks up the row for the event in the current state's table. The event must lie between
// BTA_AV_API_DISABLE_EVT and BTA_AV_AVRC_NONE_EVT, as nothing here checks the index;
// bta_av_hdl_event does that.
void bta_av_sm_execute(tBTA_AV_CB* p_cb, UINT16 event, tBTA_AV_DATA* p_data) {
  APPL_TRACE_EVENT("AV event=0x%x state=%d", event, p_cb->state);
  const UINT8(*tbl)[2] = p_cb->state == BTA_AV_INIT_ST ? bta_av_st_init : bta_av_st_open;
  const UINT8* row = tbl[event - BTA_AV_API_DISABLE_EVT];
  // The new state is stored before the action runs, so an action sees the state it leads to and
  // may change it again.
  p_cb->state = row[1];
  APPL_TRACE_EVENT("next state=%d", p_cb->state);
  if (row[0] != NONE) bta_av_action[row[0]](p_cb, p_data);
}

// Undoes the handle built at registration. A low part other than 1 or 2 gives null, and so does a
// valid one whose slot is empty, so callers must check the result.
tBTA_AV_SCB* bta_av_hndl_to_scb(UINT16 handle) {
  const UINT16 idx = handle & BTA_AV_HNDL_MSK;
  return (idx == 1 || idx == 2) ? bta_av_cb.p_scb[idx - 1] : nullptr;
}

// Deregisters a stream by closing it first. When the handle has no stream there is nothing to
// close, and the completion handler is called directly.
void bta_av_api_deregister(tBTA_AV_DATA* p_data) {
  tBTA_AV_SCB* p_scb = bta_av_hndl_to_scb(p_data->hdr.layer_specific);
  if (p_scb == nullptr) {
    bta_av_dereg_comp(p_data);
    return;
  }
  p_scb->deregistring = TRUE;
  bta_av_ssm_execute(p_scb, BTA_AV_API_CLOSE_EVT, p_data);
}

// Turns a connection event of the signalling channel into a BTA_AV_SIG_CHG_EVT message, so that
// bta_av_sig_chg runs from the module's own event handler and not inside the AVDTP callback. If no
// buffer is available the event is lost.
void bta_av_conn_cback(UINT8, const UINT8* bd_addr, UINT8 event, const tAVDT_SIG_MSG* p_data) {
  if (event != AVDT_CONNECT_IND_EVT && event != AVDT_DISCONNECT_IND_EVT && event != BTA_AR_AVDT_CONN_EVT) return;
  auto* p = static_cast<tBTA_AV_SIG_CHG*>(GKI_getbuf(sizeof(tBTA_AV_SIG_CHG)));
  if (p == nullptr) return;
  std::memset(static_cast<void*>(p), 0, sizeof(*p));
  p->hdr.event = BTA_AV_SIG_CHG_EVT;
  // The header fields are reused: layer_specific carries the AVDTP event and offset the role byte,
  // not a data offset. Without p_data the role is 0.
  p->hdr.layer_specific = event;
  p->hdr.offset = p_data != nullptr ? p_data->hdr.err_param : 0;
  if (bd_addr != nullptr) {
    bdcpy(p->peer_addr, bd_addr);
    APPL_TRACE_DEBUG("conn_cback bd_addr:%02x-%02x-%02x-%02x-%02x-%02x", bd_addr[0], bd_addr[1], bd_addr[2],
                     bd_addr[3], bd_addr[4], bd_addr[5]);
  }
  bta_sys_sendmsg(p);
}

// Reports are accepted and ignored; the function exists so that an endpoint with reporting enabled
// has a callback to register.
void bta_av_a2dp_report_cback(uint8_t, uint8_t, const tAVDT_REPORT_DATA*) {}

// Finds the MTU that suits each open audio stream, since one encoded packet may be copied to both.
// The MTU argument is not used. With another connected stream at 600 the result is 600; with one
// at 895 it stays 668.
UINT16 bta_av_chk_mtu(tBTA_AV_SCB* p_scb, UINT16) {
  UINT16 ret = BTA_AV_CHK_MTU_DEFAULT;
  if (p_scb->chnl == BTA_AV_CHNL_AUDIO && bta_av_cb.audio_open_cnt >= 2) {
    for (int i = 0; i < BTA_AV_NUM_STRS; i++) {
      tBTA_AV_SCB* p = bta_av_cb.p_scb[i];
      if (p == nullptr || p == p_scb || p->chnl != BTA_AV_CHNL_AUDIO) continue;
      const UINT8 mask = static_cast<UINT8>(1 << p->hdi);
      APPL_TRACE_DEBUG("[%d] mtu: %d, mask:0x%x", i, p->stream_mtu, mask);
      if ((bta_av_cb.conn_audio & mask) && p->stream_mtu < ret) ret = p->stream_mtu;
    }
  }
  APPL_TRACE_DEBUG("bta_av_chk_mtu audio count:%d, conn_audio:0x%x, ret:%d", bta_av_cb.audio_open_cnt,
                   bta_av_cb.conn_audio, ret);
  return ret;
}

// Tells whether another audio stream is already running beside this one, and brings the flush
// timeouts of running streams up to date. It returns FALSE with fewer than two open audio streams
// or when the peer set up this stream.
BOOLEAN bta_av_chk_start(tBTA_AV_SCB* p_scb) {
  BOOLEAN start = FALSE;
  if (p_scb->chnl != BTA_AV_CHNL_AUDIO || bta_av_cb.audio_open_cnt < 2 || (p_scb->role & BTA_AV_ROLE_AD_ACP))
    return FALSE;
  for (tBTA_AV_SCB* p : bta_av_cb.p_scb) {
    if (p == nullptr || p->chnl != BTA_AV_CHNL_AUDIO || !p->co_started) continue;
    start = TRUE;
    // Adjusts a stream only when the number of open streams has changed. With two open and
    // co_started at 1, it becomes 2 and the second entry of the flush table is applied.
    if (p->co_started != bta_av_cb.audio_open_cnt) {
      p->co_started = bta_av_cb.audio_open_cnt;
      L2CA_SetFlushTimeout(p->peer_addr, p_bta_av_cfg->p_audio_flush_to[bta_av_cb.audio_open_cnt - 1]);
    }
  }
  return start;
}

// Decides whether a stream may start with the present link role. TRUE means go ahead; FALSE means
// a switch to master was requested and the start has to wait for the role change event.
BOOLEAN bta_av_link_role_ok(tBTA_AV_SCB* p_scb, UINT8 bits) {
  UINT8 role = 0;
  // A role that cannot be read is treated as acceptable, so a failed query never blocks a start.
  if (BTM_GetRole(p_scb->peer_addr, &role) != BTM_SUCCESS || role == kRoleMaster) return TRUE;
  APPL_TRACE_ERROR("bta_av_link_role_ok hndl:x%x role:%d, conn_audio:x%x, bits:%d, features:x%x", p_scb->hndl, role,
                   bta_av_cb.conn_audio, bits, bta_av_cb.features);
  // Being slave is tolerated for a limited number of audio links unless the master role is
  // demanded. With bits at 1, conn_audio 0x01 passes, while 0x03 leads to a switch.
  if (A2D_BitsSet(bta_av_cb.conn_audio) <= bits && !(bta_av_cb.features & BTA_AV_FEAT_MASTER)) return TRUE;
  // Role switching is taken out of the link policy before the request, so that the peer cannot
  // take the role back afterwards.
  if (!(bta_av_cb.features & BTA_AV_FEAT_MASTER)) bta_sys_clear_policy(BTA_ID_AV, BTA_AV_POLICY_SWITCH, p_scb->peer_addr);
  BTM_SwitchRole(p_scb->peer_addr, kRoleMaster, nullptr);
  p_scb->wait |= BTA_AV_WAIT_ROLE_SW_RES_START;
  return FALSE;
}

// Before p_scb opens, looks for another connected stream whose link has us as slave and asks for
// the master role there. TRUE means the caller has to hold its open back; only the first such link
// is handled in a call.
BOOLEAN bta_av_switch_if_needed(tBTA_AV_SCB* p_scb) {
  for (tBTA_AV_SCB* p : bta_av_cb.p_scb) {
    if (p == nullptr || p == p_scb) continue;
    const UINT8 mask = static_cast<UINT8>(1 << p->hdi);
    if (!((bta_av_cb.conn_audio | bta_av_cb.conn_video) & mask)) continue;
    UINT8 role = kRoleMaster;
    if (BTM_GetRole(p->peer_addr, &role) != BTM_SUCCESS || role == kRoleMaster) continue;
    if (!(bta_av_cb.features & BTA_AV_FEAT_MASTER)) bta_sys_clear_policy(BTA_ID_AV, BTA_AV_POLICY_SWITCH, p->peer_addr);
    // When no switch is under way, no role change will be reported, so the stream's own timer
    // stands in as the event that moves the open on.
    if (BTM_SwitchRole(p->peer_addr, kRoleMaster, nullptr) != BTM_CMD_STARTED)
      bta_av_start_str_timer(p_scb, BTA_AV_AVRC_TIMER_EVT, BTA_AV_RS_TIME_VAL);
    bta_av_cb.rs_idx = static_cast<UINT8>(p_scb->hdi + 1);
    return TRUE;
  }
  return FALSE;
}

// Allows role switches again once a single audio link is left. The mask must equal conn_audio
// exactly: 0x01 or 0x02 matches one stream, while 0x03 or 0 matches none and changes nothing.
void bta_av_restore_switch() {
  APPL_TRACE_DEBUG("reg_audio: 0x%x", bta_av_cb.reg_audio);
  for (tBTA_AV_SCB* p : bta_av_cb.p_scb) {
    if (p == nullptr) continue;
    const UINT8 mask = static_cast<UINT8>(1 << p->hdi);
    if (bta_av_cb.conn_audio == mask) {
      bta_sys_set_policy(BTA_ID_AV, BTA_AV_POLICY_SWITCH, p->peer_addr);
      break;
    }
  }
}

void bta_av_free_buf_queue(BUFFER_Q* p_q) {
  while (void* p = GKI_dequeue(p_q)) GKI_freebuf(p);
}

// Gives each other connected, running stream its own copy of an audio packet. The caller keeps
// p_buf. A stream for which no buffer is available just misses this packet.
void bta_av_dup_audio_buf(tBTA_AV_SCB* p_scb, BT_HDR* p_buf) {
  if (p_buf == nullptr || bta_av_cb.audio_open_cnt < 2) return;
  for (tBTA_AV_SCB* p : bta_av_cb.p_scb) {
    if (p == nullptr || p == p_scb || !(bta_av_cb.conn_audio & (1 << p->hdi)) || !p->co_started) continue;
    // The copy is as large as the source's whole buffer, which leaves the same spare room after
    // the data; only the header, the offset area and the payload are copied.
    const UINT16 size = GKI_get_buf_size(p_buf);
    auto* p_new = static_cast<BT_HDR*>(GKI_getbuf(size));
    if (p_new == nullptr) continue;
    std::memcpy(p_new, p_buf, sizeof(BT_HDR) + p_buf->offset + p_buf->len);
    GKI_enqueue(&p->a2d_list, p_new);
    // Checked after queuing, so the newest packet is kept and the oldest one is dropped. This
    // bounds the delay of a stream that sends too slowly.
    if (p->a2d_list.count > p_bta_av_cfg->audio_mqs) {
      bta_av_co_audio_drop(p->hndl);
      GKI_freebuf(GKI_dequeue(&p->a2d_list));
    }
  }
}

void bta_av_start_str_timer(tBTA_AV_SCB* p_scb, UINT16 event, INT32 ms) {
  p_scb->timer.p_cback = bta_av_timer_cback;
  bta_sys_start_timer(&p_scb->timer, event, ms);
}

// Finds the owner of an expired timer by address and posts the timer's event with that stream's
// handle. An entry that belongs to no registered stream is ignored.
void bta_av_timer_cback(TIMER_LIST_ENT* p_tle) {
  for (tBTA_AV_SCB* p_scb : bta_av_cb.p_scb) {
    if (p_scb == nullptr || &p_scb->timer != p_tle) continue;
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
    if (p == nullptr) return;
    std::memset(p, 0, sizeof(*p));
    p->event = p_tle->event;
    p->layer_specific = p_scb->hndl;
    bta_sys_sendmsg(p);
    return;
  }
}

// Handles the end of a role switch in two steps: it informs the streams connected to that peer,
// then resumes an open that bta_av_switch_if_needed had held back, whose peer is usually a
// different one.
void bta_av_sys_rs_cback(UINT8, UINT8 id, UINT8 app_id, const BD_ADDR peer_addr) {
  // The callback type is shared by several bta_sys notifications; for role changes these two
  // parameters carry the new role and the HCI status.
  const UINT8 new_role = id, hci_status = app_id;
  for (tBTA_AV_SCB* p_scb : bta_av_cb.p_scb) {
    if (p_scb == nullptr || peer_addr == nullptr || bdcmp(peer_addr, p_scb->peer_addr) != 0) continue;
    auto* p = static_cast<tBTA_AV_ROLE_RES*>(GKI_getbuf(sizeof(tBTA_AV_ROLE_RES)));
    if (p == nullptr) continue;
    std::memset(static_cast<void*>(p), 0, sizeof(*p));
    p->hdr.event = BTA_AV_ROLE_CHANGE_EVT;
    p->hdr.layer_specific = p_scb->hndl;
    p->new_role = new_role;
    p->hci_status = hci_status;
    APPL_TRACE_DEBUG("new_role:%d, hci_status:x%x hndl: x%x", new_role, hci_status, p_scb->hndl);
    bta_sys_sendmsg(p);
  }
  // rs_idx is the slot plus one, so 2 selects p_scb[1], and 0 means that no open is waiting.
  if (bta_av_cb.rs_idx > 0 && bta_av_cb.rs_idx <= BTA_AV_NUM_STRS) {
    tBTA_AV_SCB* p_scb = bta_av_cb.p_scb[bta_av_cb.rs_idx - 1];
    if (p_scb != nullptr && p_scb->q_tag == BTA_AV_Q_TAG_OPEN) {
      auto* p = static_cast<tBTA_AV_API_OPEN*>(GKI_getbuf(sizeof(tBTA_AV_API_OPEN)));
      if (p != nullptr) {
        *p = p_scb->q_open;
        // A vanished link counts as success, since it can no longer stand in the way of the new
        // stream; any other error is reported as a failure.
        p->switch_res = (hci_status == 0 || hci_status == kHciNoConnection) ? BTA_AV_RS_OK : BTA_AV_RS_FAIL;
        UINT8 role = kRoleMaster;
        if (hci_status != 0 && BTM_GetRole(p_scb->peer_addr, &role) == BTM_SUCCESS && role == kRoleSlave)
          bta_sys_set_policy(BTA_ID_AV, BTA_AV_POLICY_SWITCH, p_scb->peer_addr);
        APPL_TRACE_ERROR("hndl:x%x q_tag: %d", p_scb->hndl, p_scb->q_tag);
        // The waiting stream is OPENING, where an open is not taken: it is
        // put back to INIT so the open with the switch's result runs.
        bta_av_set_scb_sst_init(p_scb);
        bta_sys_sendmsg(p);
      }
    }
  }
  // Cleared even if nothing was sent, so a later role change does not repeat the same open.
  bta_av_cb.rs_idx = 0;
}

// Pauses running streams while a SCO link exists and resumes them afterwards. A nonzero id means
// SCO is in use. Both directions run the stream machine directly instead of posting a message.
void bta_av_sco_chg_cback(UINT8 status, UINT8 id, UINT8, const BD_ADDR) {
  APPL_TRACE_DEBUG("bta_av_sco_chg_cback:%d status:%d", id, status);
  if (id != 0) {
    bta_av_cb.sco_occupied = TRUE;
    for (tBTA_AV_SCB* p_scb : bta_av_cb.p_scb) {
      // A stream already suspended for SCO is skipped, so a second SCO link does not suspend it
      // twice.
      if (p_scb == nullptr || !p_scb->co_started || p_scb->sco_suspend) continue;
      APPL_TRACE_DEBUG("suspending scb:%d", p_scb->hdi);
      p_scb->sco_suspend = TRUE;
      // Lives on the stack, which works because the event is handled before the call returns; an
      // action must not keep a pointer to it.
      tBTA_AV_API_STOP stop{};
      stop.suspend = TRUE;
      stop.flush = FALSE;
      bta_av_ssm_execute(p_scb, BTA_AV_AP_STOP_EVT, reinterpret_cast<tBTA_AV_DATA*>(&stop));
    }
  } else {
    bta_av_cb.sco_occupied = FALSE;
    for (tBTA_AV_SCB* p_scb : bta_av_cb.p_scb) {
      if (p_scb == nullptr || !p_scb->sco_suspend) continue;
      APPL_TRACE_DEBUG("starting scb:%d", p_scb->hdi);
      // sco_suspend is still set when the start runs, so the start action can recognise a resume.
      // There is no message, hence the null data.
      bta_av_ssm_execute(p_scb, BTA_AV_AP_START_EVT, nullptr);
    }
  }
}

// Returns how many packets wait in the stream's L2CAP channel. 0xFFFF marks an index out of range
// or an empty slot and must not be taken for a count.
UINT16 bta_av_get_queue_sz(UINT8 index) {
  if (index >= BTA_AV_NUM_STRS || bta_av_cb.p_scb[index] == nullptr) return 0xFFFF;
  // A flush of 0 buffers discards nothing and only returns the number queued.
  return L2CA_FlushChannel(bta_av_cb.p_scb[index]->l2c_cid, 0);
}

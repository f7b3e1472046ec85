// The printing client's BPP channel: the printing engine's sender with its
// job, status and object channels, job creation with the parameter
// mapping, the document, job-status polling, cancelling, the printer
// attributes of a capability read and the 2-second job-channel timer.
#include <cstring>

#include "bta/fs/bta_fs_co.h"
#include "bta/pr/bta_pr_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/goep/goep_api.h"

namespace {

#define BP_PEND_NONE 0
#define BP_PEND_SEND_DOC 5
#define BP_PEND_PR_ATTR 7
#define BP_PEND_CREATE 8
#define BP_PEND_JOB_ATTR 9
#define BP_PEND_CANCEL 10

tBTA_PR_BP_CB& bp() { return bta_pr_cb.bp; }

void send(UINT8 event, tBTA_PR* p) {
  if (bta_pr_cb.p_cback) bta_pr_cb.p_cback(event, p);
}

void bta_bp_open(const char* p_path, UINT16 flags, UINT32 size, UINT16 evt, UINT8 app_id) {
  bp().file_evt = evt;
  bta_fs_co_open(p_path, flags, size, BTA_PR_BP_CI_OPEN_EVT, app_id);
}
void bta_bp_close(INT32 fd, UINT8 app_id) { bta_fs_co_close(fd, app_id); }
void bta_bp_read(INT32 fd, UINT8* p_data, UINT16 len, UINT16 evt, UINT8 app_id) {
  bp().file_evt = evt;
  bta_fs_co_read(fd, p_data, len, BTA_PR_BP_CI_READ_EVT, 0, app_id);
}
void bta_bp_write(INT32 fd, const UINT8* p_data, UINT16 len, UINT16 evt, UINT8 app_id) {
  bta_fs_co_write(fd, p_data, len, evt, 0, app_id);
}
void bta_bp_seek(INT32 fd, INT32 offset, INT16 origin, UINT8 app_id) { bta_fs_co_seek(fd, offset, origin, app_id); }

void stop_all() {
  BPP_DisconnStatusService();
  BPP_StopSender();
}

void report_status(const tBTA_PR_JOB_STATUS& s) {
  if (!bp().polling) return;
  tBTA_PR r{};
  r.job_status = s;
  send(BTA_PR_JOB_STATUS_EVT, &r);
}

void poll_on() {
  if (bp().job_id && bp().polling) BPP_GetEvent(bp().job_id);
}

void doc_cmpl_evt(UINT8 result) {
  tBTA_PR r{};
  r.status = result;
  send(BTA_PR_BP_DOC_CMPL_EVT, &r);
}

void cancel_job_cmpl() {
  APPL_TRACE_DEBUG("BP: bta_bp_cancel_job_cmpl");
  bp().pending = BP_PEND_NONE;
  bp().bp_status = BTA_PR_BP_FAIL;
  bp().doc_active = bp().polling = FALSE;
  stop_all();
}

void do_cancel() {
  bp().pending = BP_PEND_CANCEL;
  bp().cancel_req = FALSE;
  BPP_AbortDoc(bp().job_id, TRUE);
}

void create_job() {
  tBTA_PR_CB& cb = bta_pr_cb;
  APPL_TRACE_DEBUG("BP: bta_bp_create_job");
  bp().polling = bp().doc_active = TRUE;
  if (cb.op != BTA_PR_OP_PRINT) {
    APPL_TRACE_ERROR("BPP_CreateJob called with no active operation");
    return;
  }
  const tBTA_PR_BP_PARAMS& p = cb.job_params;
  tBPP_JOB_ATTRS j{};
  j.p_doc_format = bta_pr_mime_type();
  j.p_media_size = cb.job_params_set && p.media_size[0] ? p.media_size : nullptr;
  j.copies = p.copies;
  j.number_up = p.number_up;
  j.sides = bta_bp_map_mask(1, p.sides);
  j.orientation = bta_bp_map_mask(0, p.orientation);
  j.quality = bta_bp_map_mask(2, p.quality);
  j.media_type = p.media_type;
  j.cancel_on_lost_link = 2;
  UINT8 rc = j.p_doc_format ? BPP_CreateJob(&j, p.precise_job) : 1;
  if (rc != 0) {
    if (j.p_doc_format) APPL_TRACE_ERROR("BPP_CreateJob failed with status (%d)", rc);
    bp().doc_active = FALSE;
    bp().bp_status = BTA_PR_FAIL;
    bp().polling = FALSE;
    stop_all();
    return;
  }
  bp().bp_status = 0;
  bp().pending = BP_PEND_CREATE;
  bp().ref_channel = p.ref_channel;
}

void create_job_rsp(UINT32 job_id, UINT16 op_status) {
  tBTA_PR_CB& cb = bta_pr_cb;
  APPL_TRACE_DEBUG("BP: bta_bp_create_job_rsp");
  bp().pending = BP_PEND_NONE;
  bp().sent = 0;
  if (op_status > 2) {
    bp().doc_active = FALSE;
    bp().bp_status = op_status == 0x040A ? BTA_PR_JOB_REFUSED : BTA_PR_BP_FAIL;
    bp().polling = FALSE;
    APPL_TRACE_WARNING("Problem creating BPP Job (0x%04x)", op_status);
    stop_all();
    return;
  }
  bp().job_id = job_id;
  bp().idle_count = 0;
  if (bp().cancel_req) {
    do_cancel();
    return;
  }
  if (bp().polling) BPP_GetEvent(job_id);
  bta_pr_run(BTA_PR_BP_ACTIVE_EVT);
  if (BPP_SendDoc(job_id, cb.p_name, bta_pr_mime_type(), bp().ref_channel) == 0) bp().pending = BP_PEND_SEND_DOC;
}

void doc_complete(UINT8 status) {
  if (!bp().doc_active) {
    APPL_TRACE_WARNING("BP: bta_bp_doc_complete (EXTRA: ignoring...)");
    return;
  }
  APPL_TRACE_DEBUG("BP: bta_bp_doc_complete");
  bp().doc_active = FALSE;
  bp().pending = BP_PEND_NONE;
  if (status) {
    bp().bp_status = BTA_PR_BP_FAIL;
    bp().polling = FALSE;
  } else {
    bp().bp_status = 0;
  }
  doc_cmpl_evt(bp().bp_status);
  if (status || !bp().polling) stop_all();
}

// The end of a job from its status: the document's result, the last
// status report, then the channels stopped.
void finish_job(UINT8 doc_result, const tBTA_PR_JOB_STATUS& s, BOOLEAN report) {
  if (bp().doc_active) {
    bp().doc_active = FALSE;
    doc_cmpl_evt(doc_result);
  }
  if (report) report_status(s);
  if (bp().job_id) {
    bta_sys_stop_timer(&bp().timer);
    bp().job_id = 0;
    bp().polling = FALSE;
    stop_all();
  }
}

void proc_get_event(UINT16 job_state, UINT16 pr_state, UINT16 reason, UINT16 op_status) {
  APPL_TRACE_DEBUG("BP: bta_bp_proc_get_event");
  UINT8 doc = BTA_PR_BP_FAIL;
  tBTA_PR_JOB_STATUS s{job_state, pr_state, reason, 0};
  if (op_status > 2) {
    APPL_TRACE_WARNING("BP Get Event received operation status (0x%04x)", op_status);
    finish_job(doc, s, FALSE);
    return;
  }
  APPL_TRACE_DEBUG("BP Get Evt rx'd: jobst %d, prst %d, reason %d", job_state, pr_state, reason);
  if (job_state == 1) {
    if (pr_state == 1) {
      // Counted per job: a new job starts again from zero.
      if (++bp().idle_count >= 3) {
        bp().idle_count = 0;
        s = {1, 1, reason, 0};
        finish_job(doc, s, TRUE);
        return;
      }
    } else {
      bp().idle_count = 0;
    }
  } else if (job_state >= 4 && job_state <= 6) {
    if (job_state == 4) doc = 0;
    else bp().bp_status = BTA_PR_BP_FAIL;
    if (bp().pending != BP_PEND_CANCEL) {
      finish_job(doc, s, TRUE);
      return;
    }
  }
  report_status(s);
  poll_on();
}

void proc_get_job_attr(UINT16 job_state) {
  bp().pending = BP_PEND_NONE;
  tBTA_PR_JOB_STATUS s{job_state, 0, 1, 0};
  report_status(s);
  if (job_state >= 4 && job_state <= 6) {
    bp().polling = FALSE;
    if (job_state != 4) bp().bp_status = BTA_PR_BP_FAIL;
    if (bp().job_id) {
      bp().job_id = 0;
      stop_all();
    }
  } else if (bp().cancel_req) {
    do_cancel();
  }
}

void get_pr_attr_rsp(const tBPP_PR_ATTRS* p) {
  APPL_TRACE_DEBUG("BP: bta_bp_get_pr_attr_rsp");
  bp().pending = BP_PEND_NONE;
  if (!p) {
    bp().bp_status = BTA_PR_FAIL;
  } else {
    if (!bp().p_attr) bp().p_attr = static_cast<tBTA_PR_BP_ATTR*>(GKI_getbuf(sizeof(tBTA_PR_BP_ATTR)));
    if (tBTA_PR_BP_ATTR* a = bp().p_attr) {
      std::memset(static_cast<void*>(a), 0, sizeof *a);
      a->op_status = p->op_status;
      a->max_copies = p->max_copies;
      a->max_number_up = p->number_up;
      a->queued_jobs = p->queued_jobs;
      a->text_page_width = p->text_page_width;
      a->text_page_height = p->text_page_height;
      a->num_loaded_media = p->num_loaded_media;
      a->media_types = (UINT64(p->media_types[1]) << 32) | p->media_types[0];
      a->p_printer_name = p->printer_name;
      a->p_printer_location = p->printer_location;
      a->pr_state = p->pr_state;
      a->pr_state_rsn = p->pr_state_rsn;
      a->sides = p->sides;
      a->qualities = p->qualities;
      a->orientations = p->orientations;
      a->color = p->color;
      bp().attr_rsp_held = TRUE;
    }
  }
  BPP_StopSender();
}

void bta_bp_timeout() {
  bp().cancel_req = FALSE;
  switch (bp().pending) {
    case BP_PEND_SEND_DOC: doc_complete(BPP_DOC_FAIL); break;
    case BP_PEND_PR_ATTR: get_pr_attr_rsp(nullptr); break;
    case BP_PEND_CREATE: create_job_rsp(0, 0x0504); break;
    case BP_PEND_JOB_ATTR: proc_get_job_attr(5); break;
    case BP_PEND_CANCEL: cancel_job_cmpl(); break;
    default: APPL_TRACE_ERROR("No valid pending request"); break;
  }
}

void bta_bp_cancel_status() {
  if (bp().doc_active) {
    APPL_TRACE_DEBUG("BP Status Cancelled BEFORE Document Finished");
    bp().polling = FALSE;
  } else if (bp().job_id) {
    APPL_TRACE_DEBUG("BP Status Cancelled AFTER Document Finished");
    bp().job_id = 0;
    bp().bp_status = 0;
    stop_all();
  } else {
    APPL_TRACE_WARNING("Cancelling Status without Job...Ignoring");
  }
}

const char* chan_name(UINT8 c) {
  switch (c) {
    case BPP_JOB_CHNL: return "BPP_JOB_CHANNEL";
    case BPP_STS_CHNL: return "BPP_STATUS_CHANNEL";
    case BPP_OBJ_CHNL: return "BPP_OBJECT_CHANNEL";
    default: return "Unknown BP Client channel";
  }
}

}  // namespace

UINT16 bta_bp_map_mask(int which, UINT16 mask) {
  switch (mask) {
    case 0x10: return 1;
    case 0x20: return 2;
    case 0x40: return 3;
    case 0x80: return which == 0 ? 4 : 0;
    default: return 0;
  }
}

void bta_bp_start_sender(UINT8 sec_mask) {
  tBTA_PR_CB& cb = bta_pr_cb;
  APPL_TRACE_DEBUG("BP: bta_bp_start_sender");
  tBPP_SND_START s{};
  s.co = {bta_bp_open, bta_bp_close, bta_bp_write, bta_bp_read, bta_bp_seek, bta_pr_bpc_cback};
  bdcpy(s.printer, cb.bd_addr);
  s.scn = cb.scn;
  s.sec_mask = sec_mask;
  s.app_id = cb.app_id;
  BPP_StartSender(&s);
}

void bta_bp_auth_rsp(const char* p_pw, UINT8 pw_len, const char* p_uid, UINT8 uid_len) {
  tBPP_AUTH_RSP r{p_pw, p_uid, pw_len, uid_len};
  BPP_AuthRsp(&r);
}

void bta_bp_cancel_job() {
  bp().polling = FALSE;
  if (bp().pending != BP_PEND_NONE && bp().pending != BP_PEND_SEND_DOC) {
    bp().cancel_req = TRUE;
    return;
  }
  if (!bp().job_id) {
    // No job yet: the channels go.
    BPP_StopSender();
    return;
  }
  do_cancel();
}

void bta_bp_reset() {
  tBTA_PR_BP_CB& b = bp();
  if (b.p_attr) GKI_freebuf(b.p_attr);
  if (b.attr_rsp_held) BPP_FreePrAttrMem(TRUE, BPP_JOB_CHNL);
  bta_sys_stop_timer(&b.timer);
  b = tBTA_PR_BP_CB{};
}

void bta_bp_handle_evt(BT_HDR* p_msg) {
  switch (p_msg->event) {
    case BTA_PR_API_CANCEL_BP_STATUS_EVT: bta_bp_cancel_status(); break;
    case BTA_PR_BP_CI_READ_EVT: {
      auto* m = reinterpret_cast<tBTA_FS_CI_READ_EVT*>(p_msg);
      GOEP_ReadRsp(UINT32(m->fd), m->status, m->num_read, bp().file_evt);
      break;
    }
    case BTA_PR_BP_CI_OPEN_EVT: {
      auto* m = reinterpret_cast<tBTA_FS_CI_OPEN_EVT*>(p_msg);
      GOEP_OpenRsp(UINT32(m->fd), m->status, m->file_size, bp().file_evt);
      break;
    }
    case BTA_PR_API_REF_OBJ_RSP_EVT: {
      // The folder of the object the application names is served: the
      // printer never reads through a link there.
      const char* p_name = reinterpret_cast<tBTA_PR_API_REF_OBJ*>(p_msg)->p_name;
      if (p_name) bta_fs_co_add_served_folder_of(p_name);
      BPP_GetRefObjRsp(p_name);
      break;
    }
    case BTA_PR_BP_TIMER_EVT: bta_bp_timeout(); break;
    default: break;
  }
}

void bta_pr_bpc_cback(UINT8, UINT8 channel, UINT8 event, void* p_data) {
  tBTA_PR_CB& cb = bta_pr_cb;
  APPL_TRACE_EVENT("EVENT from BPP: bta_pr_bpc_cback: event %d, channel %s[%d]", event, chan_name(channel), channel);
  switch (event) {
    case BPP_SND_START_EVT:
      if (p_data && *static_cast<UINT8*>(p_data)) {
        cb.status = BTA_PR_START_FAIL;
        bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
      }
      break;
    case BPP_SND_CON_EVT:
      bta_sys_conn_open(BTA_ID_PR, cb.app_id, cb.bd_addr);
      APPL_TRACE_DEBUG("BP: bta_bp_connect");
      bp().bp_status = 0;
      ++bp().chan_count;
      if (channel == BPP_JOB_CHNL) {
        if (cb.op == BTA_PR_OP_PRINT) {
          APPL_TRACE_DEBUG("BP: bta_bp_init_status_chan");
          BPP_ConnStatusService();
        } else {
          APPL_TRACE_DEBUG("BP: bta_bp_get_pr_attr");
          bp().pending = BP_PEND_PR_ATTR;
          BPP_GetPrAttrs(0xFFFFFFFF, BPP_JOB_CHNL);
        }
      } else if (channel == BPP_STS_CHNL) {
        create_job();
        tBTA_PR r{};
        r.service = BTA_PR_BPP_SERVICE_ID;
        send(BTA_PR_OPEN_EVT, &r);
      }
      break;
    case BPP_SND_CLOSE_EVT: {
      bta_sys_conn_close(BTA_ID_PR, cb.app_id, cb.bd_addr);
      if (channel == BPP_JOB_CHNL) {
        bp().pending = BP_PEND_NONE;
        if (cb.op == BTA_PR_OP_GETCAPS) {
          if (bp().chan_count) --bp().chan_count;
          if (cb.svc_idx + 1 < cb.svc_list_size) {
            APPL_TRACE_DEBUG("svc_idx: %d, size: %d, next: %d", cb.svc_idx, cb.svc_list_size, cb.svc_idx + 1);
            ++cb.svc_idx;
            bta_pr_find_service();
          } else {
            bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
          }
          return;
        }
        cb.status = bp().bp_status;
      } else if (channel == BPP_STS_CHNL) {
        APPL_TRACE_DEBUG("BTA_BP Status channel CLOSED");
      }
      if (bp().chan_count) {
        --bp().chan_count;
      } else if (bp().bp_status == 0) {
        bp().bp_status = BTA_PR_FAIL;
      }
      if (bp().chan_count == 0) {
        APPL_TRACE_DEBUG("All channels are closed: doc active = %d", bp().doc_active);
        cb.status = bp().doc_active ? BTA_PR_FAIL : bp().bp_status;
        bta_pr_run(BTA_PR_CLOSE_CMPL_EVT);
        bp().bp_status = 0;
      }
      break;
    }
    case BPP_SND_AUTH_EVT:
      APPL_TRACE_ERROR("Set to BTA_PR_UNAUTH");
      if (bp().auth_tried) {
        bp().auth_tried = FALSE;
        cb.status = bp().bp_status = BTA_PR_UNAUTH;
        BPP_StopSender();
      } else {
        bp().auth_tried = TRUE;
        tBTA_PR r{};
        r.p_data = p_data;
        send(BTA_PR_AUTH_EVT, &r);
      }
      break;
    case BPP_SND_PROGRESS_EVT: {
      auto* p = static_cast<tBPP_PROGRESS*>(p_data);
      tBTA_PR r{};
      if (channel == BPP_JOB_CHNL && p) {
        bp().sent += p->bytes;
        if (bp().sent >= p->size) {
          APPL_TRACE_DEBUG("job attr timer started");
          bp().sent = 0;
          bp().timer.p_cback = nullptr;
          bta_sys_start_timer(&bp().timer, BTA_PR_BP_TIMER_EVT, 2000);
        }
        APPL_TRACE_DEBUG("JOB_CHANNEL PROGRESS Sent %d bytes, total %d/%d bytes", int(p->bytes), int(bp().sent),
                         int(p->size));
        r.prog = {p->size, bp().sent ? bp().sent : p->size};
        send(BTA_PR_PROGRESS_EVT, &r);
      } else if (p) {
        APPL_TRACE_DEBUG("OBJECT_CHANNEL PROGRESS Sent total %d/%d bytes", int(p->bytes), int(p->size));
        r.prog = {p->size, p->bytes};
        send(BTA_PR_PROGRESS_EVT, &r);
      }
      break;
    }
    case BPP_SND_DOC_CMPL_EVT: doc_complete(p_data ? *static_cast<UINT8*>(p_data) : 1); break;
    case BPP_SND_GET_PR_ATTR_EVT:
      if (cb.op == BTA_PR_OP_GETCAPS) get_pr_attr_rsp(static_cast<tBPP_PR_ATTRS*>(p_data));
      break;
    // The engine's answer records: the job id and status of a creation, a
    // job's attributes, one status message.
    case BPP_SND_CREATE_JOB_EVT:
    case BPP_SND_CREATE_PREC_JOB_EVT: {
      auto* r = static_cast<const tBPP_JOB_RSP*>(p_data);
      create_job_rsp(r ? r->job_id : 0, r ? r->op_status : 0x0504);
      break;
    }
    case BPP_SND_GET_JOB_ATTR_EVT: {
      auto* r = static_cast<const tBPP_JOB_ATTR_RSP*>(p_data);
      proc_get_job_attr(r ? r->job_state : 0);
      break;
    }
    case BPP_SND_CANCEL_JOB_EVT: cancel_job_cmpl(); break;
    case BPP_SND_GET_EVENT_EVT: {
      auto* r = static_cast<const tBPP_EVENT_RSP*>(p_data);
      if (r) proc_get_event(r->job_state, r->pr_state, r->pr_state_rsn, r->op_status);
      else proc_get_event(0, 0, 0, 0x0504);
      break;
    }
    case BPP_SND_GET_REF_OBJ_EVT: {
      tBTA_PR r{};
      r.p_data = p_data;
      send(BTA_PR_GET_OBJ_EVT, &r);
      break;
    }
    case BPP_SND_TIMEOUT_EVT: break;
    default: APPL_TRACE_WARNING("bta_pr_bpc_cback unhandled event"); break;
  }
}

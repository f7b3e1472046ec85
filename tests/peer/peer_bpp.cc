// Printing commands of kvl_stack_peer: a printer whose application
// answers every request at once (a job id per CreateJob, a long attribute
// list, GetEvent messages, CancelJob), and a sender driven command by
// command. Both roles' file call-outs work on the device root's
// /data/bpp/pr (documents received) and /data/bpp/snd (documents to
// send); they refuse a name holding '/', ".." or a leading dot, answer
// through the posted call-in answers, and can be told to fail a write.
// The printer fetches referenced objects from the sender into files of its
// folder; the sender answers each request with the file of that name.
// A password set for either role is what its application answers each
// authentication with; a printer started after its password is set
// challenges every sender. Passwords are never reported.
// Reports:
//   EVT bpp <pr|snd> <handle> <chnl> <event> [details]
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "peer_commands.h"
#include "platform/android/device_root.h"
#include "stack/bpp/bpp_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/goep/goep_api.h"
#include "stack/sdp/sdp_api.h"

namespace kvl_peer {
namespace {

const char* const kEvt[] = {"start",       "con",          "close",       "auth",       "progress",
                            "doc_cmpl",    "abort",        "get_pr_attr", "create_job", "get_job_attr",
                            "cancel_job",  "get_event",    "create_prec_job", "get_margin", "get_ref_obj",
                            "timeout",     "op_fail",      "ref_obj_cmpl", "ref_sdp_fail"};

// ---- file call-outs ----
struct Files {
  explicit Files(const char* d) : dir(d) {}
  std::string dir;
  std::map<INT32, FILE*> open;
  INT32 next = 1;
  int fail_write_at = -1;  // the write call that fails (disk full), counted from 0
  int writes = 0;
};
Files g_pr("/data/bpp/pr"), g_snd("/data/bpp/snd");

bool plain_name(const char* n) {
  return n && n[0] && n[0] != '.' && !std::strchr(n, '/') && !std::strstr(n, "..");
}

std::string folder(const Files& f) {
  std::string d = kvl_dev_path(f.dir), acc;
  for (size_t i = 0; i < d.size(); ++i) {
    acc += d[i];
    if (d[i] == '/' && i) mkdir(acc.c_str(), 0755);
  }
  mkdir(d.c_str(), 0755);
  return d;
}

void co_open(Files& f, const char* name, UINT16 flags, UINT16 evt) {
  if (!plain_name(name)) {
    GOEP_OpenRsp(UINT32(-1), BPP_CI_EACCES, 0, evt);
    return;
  }
  FILE* fp = std::fopen((folder(f) + "/" + name).c_str(), flags == BPP_OPEN_CREATE ? "wb" : "rb");
  if (!fp) {
    GOEP_OpenRsp(UINT32(-1), BPP_CI_FAIL, 0, evt);
    return;
  }
  UINT32 size = 0;
  if (flags != BPP_OPEN_CREATE) {
    std::fseek(fp, 0, SEEK_END);
    size = UINT32(std::ftell(fp));
    std::fseek(fp, 0, SEEK_SET);
  }
  INT32 fd = f.next++;
  f.open[fd] = fp;
  GOEP_OpenRsp(UINT32(fd), BPP_CI_OK, size, evt);
}
void co_close(Files& f, INT32 fd) {
  auto it = f.open.find(fd);
  if (it == f.open.end()) return;
  std::fclose(it->second);
  f.open.erase(it);
}
void co_write(Files& f, INT32 fd, const UINT8* p, UINT16 len, UINT16 evt) {
  auto it = f.open.find(fd);
  bool fail = f.writes++ == f.fail_write_at;
  bool ok = it != f.open.end() && !fail && std::fwrite(p, 1, len, it->second) == len;
  GOEP_WriteRsp(UINT32(fd), ok ? BPP_CI_OK : BPP_CI_FAIL, evt);
}
void co_read(Files& f, INT32 fd, UINT8* p, UINT16 len, UINT16 evt) {
  auto it = f.open.find(fd);
  if (it == f.open.end()) {
    GOEP_ReadRsp(UINT32(fd), BPP_CI_FAIL, 0, evt);
    return;
  }
  size_t n = std::fread(p, 1, len, it->second);
  GOEP_ReadRsp(UINT32(fd), n < len ? BPP_CI_EOF : BPP_CI_OK, UINT16(n), evt);
}

// One role's call-outs over its folder.
template <Files& F>
tBPP_FS_CO callouts(tBPP_CBACK* p_cback) {
  return {[](const char* n, UINT16 f, UINT32, UINT16 e, UINT8) { co_open(F, n, f, e); },
          [](INT32 fd, UINT8) { co_close(F, fd); },
          [](INT32 fd, const UINT8* p, UINT16 n, UINT16 e, UINT8) { co_write(F, fd, p, n, e); },
          [](INT32 fd, UINT8* p, UINT16 n, UINT16 e, UINT8) { co_read(F, fd, p, n, e); },
          [](INT32 fd, INT32 off, INT16 origin, UINT8) {
            auto it = F.open.find(fd);
            if (it != F.open.end()) std::fseek(it->second, off, origin == 0 ? SEEK_SET : SEEK_CUR);
          },
          p_cback};
}

// ---- the printer's application ----
struct PrJob {
  UINT32 next_job = 1;
  int docs = 0;
  std::vector<UINT8> pr_ids;
  std::vector<std::string> job_entries;
};
PrJob g_job[BPP_MAX_JOBS + 1];
UINT32 g_pr_event_job = 0;
std::string g_pr_password, g_snd_password;
bool g_pr_auth = false;

std::string line(const char* role, UINT8 h, UINT8 c, UINT8 e) {
  return std::string("bpp ") + role + " " + std::to_string(h) + " " + std::to_string(c) + " " +
         (e < sizeof kEvt / sizeof kEvt[0] ? kEvt[e] : "?");
}

// A GetPrinterAttributes answer long enough for several packets.
void answer_pr_attrs(UINT8 h, UINT8 c) {
  static std::string formats, sizes = "iso_a4_210x297mm,na_letter_8.5x11in";
  if (formats.empty())
    for (int i = 0; i < 500; i++) formats += (i ? "," : "") + std::string("application/x-format-") + std::to_string(i);
  static tBPP_MEDIA_LOADED media[2] = {{"iso_a4_210x297mm", 1}, {"na_letter_8.5x11in", 34}};
  tBPP_ATTR a[7] = {};
  a[0].id = 1, a[0].type = BPP_ATTR_STR, a[0].value.str = "kvl printer", a[0].len = 11;
  a[1].id = 2, a[1].type = BPP_ATTR_STR, a[1].value.str = "lab", a[1].len = 3;
  a[2].id = 19, a[2].type = BPP_ATTR_STR, a[2].value.str = "operator", a[2].len = 8;
  a[3].id = 5, a[3].type = BPP_ATTR_STR, a[3].value.str = formats.c_str(), a[3].len = UINT16(formats.size());
  a[4].id = 11, a[4].type = BPP_ATTR_STR, a[4].value.str = sizes.c_str(), a[4].len = UINT16(sizes.size());
  a[5].id = 13, a[5].type = BPP_ATTR_MEDIA_LOADED, a[5].value.med = media, a[5].len = 2;
  a[6].id = 7, a[6].type = BPP_ATTR_UINT, a[6].value.num = 300;
  tBPP_ATTR_LIST l{a, nullptr, a, 7};
  BPP_GetPrAttrsRsp(h, c, &l, 0);
}

void send_event(UINT8 h, UINT32 job, UINT16 job_state, UINT16 pr_state) {
  tBPP_ATTR a[3] = {};
  a[0].id = 20, a[0].type = BPP_ATTR_UINT, a[0].value.num = job;
  a[1].id = 21, a[1].type = BPP_ATTR_JOB_STATE, a[1].value.num = job_state;
  a[2].id = 3, a[2].type = BPP_ATTR_PR_STATE, a[2].value.num = pr_state;
  tBPP_ATTR_LIST l{a, nullptr, a, 3};
  BPP_GetEventRsp(h, &l, 0);
}

bool pr_more(UINT8 h, UINT8 c, UINT8 e, void* p, std::string* l);
void snd_more(UINT8 e, void* p, std::string* l);

void pr_cback(UINT8 h, UINT8 c, UINT8 e, void* p) {
  std::string l = line("pr", h, c, e);
  PrJob& j = g_job[h <= BPP_MAX_JOBS ? h : 0];
  switch (e) {
    case BPP_SND_START_EVT: l += " " + std::to_string(static_cast<tBPP_PR_STARTED*>(p)->num); break;
    case BPP_SND_CON_EVT: l += " " + bd_addr_text(static_cast<UINT8*>(p)); break;
    case BPP_SND_AUTH_EVT: {  // the user id length the sender gave, and whether it wants ours
      auto* a = static_cast<tBPP_PR_AUTH*>(p);
      l += " " + std::to_string(a->userid_len) + " " + std::to_string(a->userid_required);
      BPP_Password(h, g_pr_password.c_str(), "kvl-printer");
      break;
    }
    case BPP_SND_PROGRESS_EVT:
    case BPP_SND_OP_FAIL_EVT: {  // a push, without or with a job id
      auto* push = static_cast<tBPP_PUSH*>(p);
      l = line("pr", h, c, e) + " push " + std::to_string(push->job_id) + " " + std::string(push->p_type, push->type_len) +
          " " + std::string(push->p_name, push->name_len);
      std::string name = "doc" + std::to_string(++j.docs) + ".bin";
      BPP_NameRsp(h, name.c_str(), 0x20);
      break;
    }
    case BPP_SND_DOC_CMPL_EVT: l += " " + std::to_string(p ? *static_cast<UINT8*>(p) : 0); break;
    case BPP_SND_REF_OBJ_CMPL_EVT: {
      char b[8];
      std::snprintf(b, sizeof b, " 0x%02x", p ? *static_cast<UINT8*>(p) : 0);
      l += b;
      break;
    }
    case BPP_SND_REF_SDP_FAIL_EVT: l += " " + std::to_string(p ? *static_cast<UINT16*>(p) : 0); break;
    case BPP_GET_PR_ATTRS: {
      auto* r = static_cast<tBPP_PR_ATTR_REQ*>(p);
      j.pr_ids.insert(j.pr_ids.end(), r->ids, r->ids + r->num);
      if (!r->complete) return;
      for (UINT8 id : j.pr_ids) l += " " + std::to_string(id);
      j.pr_ids.clear();
      answer_pr_attrs(h, c);
      break;
    }
    case BPP_CREATE_JOB: {
      auto* r = static_cast<tBPP_JOB_REQ*>(p);
      for (UINT8 i = 0; r && i < r->num; i++) {
        const tBPP_ATTR& a = r->entries[i];
        j.job_entries.push_back(std::to_string(a.id) + "=" +
                                (a.type == BPP_ATTR_STR ? std::string(a.value.str, a.len) : std::to_string(a.value.num)));
      }
      if (!r || !r->complete) return;
      for (const std::string& s : j.job_entries) l += " " + s;
      j.job_entries.clear();
      BPP_CreateJobRsp(h, j.next_job++, 0);
      break;
    }
    case BPP_GET_EVENT: {
      auto* r = static_cast<tBPP_JOB_ID_REQ*>(p);
      if (!r->complete) return;
      l += " " + std::to_string(r->job_id);
      g_pr_event_job = r->job_id;
      send_event(h, r->job_id, 1, 2);  // printing, processing
      break;
    }
    case BPP_CANCEL_JOB: {
      auto* r = static_cast<tBPP_JOB_ID_REQ*>(p);
      if (!r->complete) return;
      l += " " + std::to_string(r->job_id);
      BPP_CancelJobRsp(h, c, r->job_id, 0);
      break;
    }
    default:
      if (!pr_more(h, c, e, p, &l)) return;
      break;
  }
  emit(l);
}

void snd_cback(UINT8 h, UINT8 c, UINT8 e, void* p) {
  std::string l = line("snd", h, c, e);
  switch (e) {
    case BPP_SND_START_EVT:
    case BPP_SND_DOC_CMPL_EVT:
    case BPP_SND_OP_FAIL_EVT: l += " " + std::to_string(p ? *static_cast<UINT8*>(p) : 0); break;
    case BPP_SND_CON_EVT: l += " " + bd_addr_text(static_cast<UINT8*>(p)); break;
    case BPP_SND_AUTH_EVT: {
      const tBPP_AUTH_RSP r{g_snd_password.c_str(), "kvl-sender", UINT8(g_snd_password.size()), 10};
      BPP_AuthRsp(&r);
      break;
    }
    case BPP_SND_PROGRESS_EVT: {
      auto* pr = static_cast<tBPP_PROGRESS*>(p);
      l += " " + std::to_string(pr->bytes) + " " + std::to_string(pr->size);
      break;
    }
    case BPP_SND_GET_REF_OBJ_EVT: {  // the object of that name, when the folder has it
      auto* r = static_cast<tBPP_REF_OBJ_REQ*>(p);
      l += std::string(" ") + r->p_name + " " + std::to_string(r->offset) + " " + std::to_string(r->count);
      BPP_GetRefObjRsp(r->p_name);
      break;
    }
    case BPP_GET_PR_ATTRS: {
      auto* r = static_cast<tBPP_PR_ATTRS*>(p);
      if (!r) break;
      int formats = 0;
      for (tBPP_STR_NODE* n = r->p_doc_formats; n; n = n->p_next) formats++;
      l += std::string(" ") + r->printer_name + "|" + r->printer_location + "|" + r->current_operator + " formats " +
           std::to_string(formats) + " media " + std::to_string(r->num_loaded_media) + " copies " +
           std::to_string(r->max_copies);
      break;
    }
    case BPP_CREATE_JOB:
    case BPP_CANCEL_JOB: {
      auto* r = static_cast<tBPP_JOB_RSP*>(p);
      l += " " + std::to_string(r->job_id) + " " + std::to_string(r->op_status);
      break;
    }
    case BPP_GET_EVENT: {
      auto* r = static_cast<tBPP_EVENT_RSP*>(p);
      l += " " + std::to_string(r->job_id) + " " + std::to_string(r->job_state) + " " + std::to_string(r->pr_state);
      break;
    }
    default: snd_more(e, p, &l); break;
  }
  emit(l);
}

// ---- commands ----

void sdp_records(UINT8 job_scn, UINT8 sts_scn, const std::string& formats) {
  UINT32 h = 0;
  const UINT16 job_class = 0x1118;
  GOEP_Register("Printer", &h, job_scn, 1, &job_class, 0x1122, 0x0100);
  if (!formats.empty())  // the document formats the printer lists
    SDP_AddAttribute(h, 0x0350, TEXT_STR_DESC_TYPE, UINT32(formats.size()),
                     reinterpret_cast<const UINT8*>(formats.data()));
  UINT32 s = SDP_CreateRecord();
  const UINT16 sts_class = 0x1123;
  SDP_AddServiceClassIdList(s, 1, &sts_class);
  tSDP_PROTO_LIST_ELEM l{};
  l.list_count = 3;
  l.list[0].proto_uuid = UUID_PROTOCOL_L2CAP;
  l.list[1].proto_uuid = UUID_PROTOCOL_RFCOMM;
  l.list[1].param_count = 1;
  l.list[1].params[0] = sts_scn;
  l.list[2].proto_uuid = GOEP_UUID_PROTOCOL_OBEX;
  SDP_AddAdditionProtoLists(s, 1, &l);
  for (UINT8 scn : {job_scn, sts_scn}) GOEP_SetSecurityLevel(FALSE, "BPP", UINT8(100 + scn), 0, scn);
}

bool cmd_pr_start(const Args& a, std::string* reply) {
  unsigned long job = 0, sts = 0;
  if (!arg_num(a, 0, 30, &job, reply) || !arg_num(a, 1, 30, &sts, reply)) return false;
  sdp_records(UINT8(job), UINT8(sts), a.size() > 2 ? a[2] : "");
  tBPP_PR_START s{};
  s.co = callouts<g_pr>(pr_cback);
  s.job_scn = UINT8(job);
  s.sts_scn = UINT8(sts);
  s.num_jobs = 1;
  s.auth = g_pr_auth;
  BPP_StartPrinter(&s);
  return true;
}

// The printer's next GetEvent message:
// bpp_pr_event <handle> <job state> [printer state, 2 processing].
bool cmd_pr_event(const Args& a, std::string* reply) {
  unsigned long h = 0, st = 0, pr = 2;
  if (!arg_num(a, 0, 3, &h, reply) || !arg_num(a, 1, 7, &st, reply)) return false;
  if (a.size() > 2 && !arg_num(a, 2, 5, &pr, reply)) return false;
  send_event(UINT8(h), g_pr_event_job, UINT16(st), UINT16(pr));
  return true;
}

bool cmd_fail_write(const Args& a, std::string* reply) {
  unsigned long n = 0;
  if (!arg_num(a, 0, 1000000, &n, reply)) return false;
  g_pr.fail_write_at = g_pr.writes + int(n);
  return true;
}

bool cmd_snd_start(const Args& a, std::string* reply) {
  tBPP_SND_START s{};
  if (a.empty() || !parse_bd_addr(a[0], s.printer)) return arg_fail(reply, "bad address");
  unsigned long scn = 0;
  if (a.size() > 1 && !arg_num(a, 1, 30, &scn, reply)) return false;
  s.co = callouts<g_snd>(snd_cback);
  s.scn = UINT8(scn);
  BPP_StartSender(&s);
  return true;
}

bool create_job(const Args& a, std::string* reply, bool precise) {
  std::string name;
  for (const std::string& w : a) name += (name.empty() ? "" : " ") + w;
  tBPP_JOB_ATTRS j{};
  j.p_job_name = name.c_str();
  j.p_user_name = "kvl";
  j.p_doc_format = "text/plain";
  j.copies = 300;
  j.sides = 1;
  j.cancel_on_lost_link = 1;
  if (precise) j.p_media_size = "iso_a4_210x297mm";
  UINT8 r = BPP_CreateJob(&j, precise);
  return r == 0 ? true : arg_fail(reply, "status " + std::to_string(r));
}
bool cmd_create_job(const Args& a, std::string* reply) { return create_job(a, reply, false); }

bool cmd_send_doc(const Args& a, std::string* reply) {
  unsigned long job = 0;
  if (!arg_num(a, 0, 0xFFFFFFFF, &job, reply) || a.size() < 3) return arg_fail(reply, "usage");
  const UINT8 ref = a.size() > 3 && a[3] == "ref";
  return BPP_SendDoc(UINT32(job), a[1].c_str(), a[2].c_str(), ref) == 0 ? true : arg_fail(reply, "no buffer");
}

// bpp_ref_get <handle> <local file> <object> <offset> <count> [size]
bool cmd_ref_get(const Args& a, std::string* reply) {
  unsigned long h = 0, off = 0, count = 0;
  if (!arg_num(a, 0, 3, &h, reply) || a.size() < 5 || !arg_num(a, 3, 0xFFFFFFFF, &off, reply) ||
      !arg_num(a, 4, 0xFFFFFFFF, &count, reply))
    return arg_fail(reply, "usage");
  BPP_GetRefObj(UINT8(h), a[1].c_str(), a[2].c_str(), UINT32(off), UINT32(count), a.size() > 5 && a[5] == "size");
  return true;
}

bool cmd_ref_handle(const Args& a, std::string* reply, void (*call)(UINT8)) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 3, &h, reply)) return false;
  call(UINT8(h));
  return true;
}

bool cmd_get_pr_attrs(const Args& a, std::string* reply) {
  unsigned long mask = 0, chnl = 1;
  if (!arg_num(a, 0, 0xFFFFFFFF, &mask, reply)) return false;
  if (a.size() > 1 && !arg_num(a, 1, 2, &chnl, reply)) return false;
  return BPP_GetPrAttrs(UINT32(mask), UINT8(chnl)) == 0 ? true : arg_fail(reply, "no buffer");
}

bool cmd_get_event(const Args& a, std::string* reply) {
  unsigned long job = 0;
  if (!arg_num(a, 0, 0xFFFFFFFF, &job, reply)) return false;
  return BPP_GetEvent(UINT32(job)) == 0 ? true : arg_fail(reply, "no buffer");
}

bool cmd_cancel_job(const Args& a, std::string* reply) {
  unsigned long job = 0, chnl = 1;
  if (!arg_num(a, 0, 0xFFFFFFFF, &job, reply) || !arg_num(a, 1, 2, &chnl, reply)) return false;
  return BPP_AbortDoc(UINT32(job), UINT8(chnl)) == 0 ? true : arg_fail(reply, "no buffer");
}

bool cmd_trace(const Args& a, std::string* reply) {
  unsigned long level = 0;
  if (!arg_num(a, 0, 6, &level, reply)) return false;
  BPP_SetTraceLevel(UINT8(level));
  return true;
}

Registrar reg({
    {"bpp_pr_start", "<job_scn> <sts_scn> [document formats text]", cmd_pr_start},
    {"bpp_pr_event", "<handle> <job state> [printer state]", cmd_pr_event},
    {"bpp_pr_fail_write", "<writes from now>", cmd_fail_write},
    {"bpp_snd_start", "<bd_addr> [scn]", cmd_snd_start},
    {"bpp_sts_connect", "", [](const Args&, std::string*) { BPP_ConnStatusService(); return true; }},
    {"bpp_snd_stop", "", [](const Args&, std::string*) { BPP_StopSender(); return true; }},
    {"bpp_create_job", "<job name words>", cmd_create_job},
    {"bpp_send_doc", "<job_id> <file> <mime> [ref]", cmd_send_doc},
    {"bpp_ref_connect", "<handle>", [](const Args& a, std::string* r) { return cmd_ref_handle(a, r, BPP_ConRefObjService); }},
    {"bpp_ref_disconnect", "<handle>",
     [](const Args& a, std::string* r) { return cmd_ref_handle(a, r, BPP_DisconRefObjService); }},
    {"bpp_ref_abort", "<handle>", [](const Args& a, std::string* r) { return cmd_ref_handle(a, r, BPP_Abort); }},
    {"bpp_ref_get", "<handle> <file> <object> <offset> <count> [size]", cmd_ref_get},
    {"bpp_get_pr_attrs", "<mask> [chnl]", cmd_get_pr_attrs},
    {"bpp_get_event", "<job_id>", cmd_get_event},
    {"bpp_cancel_job", "<job_id> <chnl>", cmd_cancel_job},
    {"bpp_trace", "<level>", cmd_trace},
    {"bpp_pr_password", "<password>",
     [](const Args& a, std::string* r) {
       if (a.size() != 1) return arg_fail(r, "usage");
       g_pr_password = a[0];
       g_pr_auth = true;
       return true;
     }},
    {"bpp_snd_password", "<password>",
     [](const Args& a, std::string* r) {
       if (a.size() != 1) return arg_fail(r, "usage");
       g_snd_password = a[0];
       return true;
     }},
});

}  // namespace
}  // namespace kvl_peer

// ---- job attributes, margins, precise jobs, the printer's stop ----
namespace kvl_peer {
namespace {

// The printer's answers to the requests above; false while a request is
// still incomplete (nothing reported yet).
bool pr_more(UINT8 h, UINT8 c, UINT8 e, void* p, std::string* l) {
  switch (e) {
    case BPP_GET_JOB_ATTRS: {
      auto* r = static_cast<tBPP_JOB_ATTR_REQ*>(p);
      if (!r->complete) return false;
      *l += " " + std::to_string(r->job_id);
      for (UINT8 i = 0; i < r->num; i++) *l += " " + std::to_string(r->ids[i]);
      tBPP_ATTR a[5] = {};
      a[0].id = 21, a[0].type = BPP_ATTR_JOB_STATE, a[0].value.num = 1;  // printing
      a[1].id = 22, a[1].type = BPP_ATTR_UINT, a[1].value.num = 3;
      a[2].id = 23, a[2].type = BPP_ATTR_UINT, a[2].value.num = 0;
      a[3].id = 24, a[3].type = BPP_ATTR_STR, a[3].value.str = "my job", a[3].len = 6;
      a[4].id = 25, a[4].type = BPP_ATTR_STR, a[4].value.str = "kvl", a[4].len = 3;
      tBPP_ATTR_LIST list{a, nullptr, a, 5};
      BPP_GetJobAttrsRsp(h, c, r->job_id, &list, 0);
      return true;
    }
    case BPP_CREATE_PRECISE_JOB:
    case BPP_GET_MARGINS: {
      auto* r = static_cast<tBPP_JOB_REQ*>(p);
      PrJob& j = g_job[h <= BPP_MAX_JOBS ? h : 0];
      for (UINT8 i = 0; r && i < r->num; i++) {
        const tBPP_ATTR& a = r->entries[i];
        j.job_entries.push_back(std::to_string(a.id) + "=" +
                                (a.type == BPP_ATTR_STR ? std::string(a.value.str, a.len) : std::to_string(a.value.num)));
      }
      if (!r || !r->complete) return false;
      for (const std::string& s : j.job_entries) *l += " " + s;
      j.job_entries.clear();
      if (e == BPP_GET_MARGINS) BPP_GetMarginsRsp(h, "5.0 5.0 7.5 7.5", 0);
      else BPP_CreatePreciseJobRsp(h, j.next_job++, 0);
      return true;
    }
    default: return true;
  }
}

void snd_more(UINT8 e, void* p, std::string* l) {
  if (!p) return;
  switch (e) {
    case BPP_GET_JOB_ATTRS: {
      auto* r = static_cast<tBPP_JOB_ATTR_RSP*>(p);
      *l += " " + std::to_string(r->job_id) + " state " + std::to_string(r->job_state) + " sheets " +
            std::to_string(r->sheets_completed) + " ahead " + std::to_string(r->intervening_jobs) + " " +
            r->job_name + "|" + r->user_name + " " + std::to_string(r->op_status);
      break;
    }
    case BPP_CREATE_PRECISE_JOB: {
      auto* r = static_cast<tBPP_JOB_RSP*>(p);
      *l += " " + std::to_string(r->job_id) + " " + std::to_string(r->op_status);
      break;
    }
    case BPP_GET_MARGINS: {
      auto* r = static_cast<tBPP_MARGINS_RSP*>(p);
      *l += std::string(" ") + r->margins + "|" + std::to_string(r->op_status);
      break;
    }
    case BPP_SND_ABORT_EVT: *l += " " + *static_cast<const std::string*>(p); break;
    default: break;
  }
}

bool cmd_get_job_attrs(const Args& a, std::string* reply) {
  unsigned long mask = 0, job = 0, chnl = 1;
  if (!arg_num(a, 0, 0xFFFFFFFF, &mask, reply) || !arg_num(a, 1, 0xFFFFFFFF, &job, reply)) return false;
  if (a.size() > 2 && !arg_num(a, 2, 2, &chnl, reply)) return false;
  return BPP_GetJobAttrs(UINT32(mask), UINT32(job), UINT8(chnl)) == 0 ? true : arg_fail(reply, "no buffer");
}

bool cmd_get_margins(const Args& a, std::string* reply) {
  unsigned long type = 0;
  if (a.empty() || !arg_num(a, 1, 0xFF, &type, reply)) return arg_fail(reply, "usage");
  return BPP_GetMargin(a[0].c_str(), UINT32(type)) == 0 ? true : arg_fail(reply, "no buffer");
}

Registrar reg_more({
    {"bpp_get_job_attrs", "<mask> <job_id> [chnl]", cmd_get_job_attrs},
    {"bpp_get_margins", "<media size> <media type>", cmd_get_margins},
    {"bpp_create_precise_job", "<job name words>",
     [](const Args& a, std::string* reply) { return create_job(a, reply, true); }},
    {"bpp_pr_stop", "", [](const Args&, std::string*) { BPP_StopPrinter(); return true; }},
});

}  // namespace
}  // namespace kvl_peer

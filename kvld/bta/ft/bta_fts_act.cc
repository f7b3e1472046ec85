// The file transfer server's actions: what it does with each OBEX request
// of the peer, with each access answer of its client and with each result
// of a file-system call-out, and the OBEX response of every outcome.
#include <cstdio>
#include <cstring>

#include "bta/dm/bta_dm_api.h"
#include "bta/fs/bta_fs_co.h"
#include "bta/ft/bta_fts_int.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/sdp/sdp_api.h"

namespace {

#define BTA_FTS_SEC_SERVICE 7
#define BTA_FTS_UUID 0x1106
#define BTA_FTS_COD_SERVICE 0x1000
// Handed to OBX_ChangeCriteria in two forms: as it stands once BTA_DmNeedAmp accepts the size of
// the file in transfer, and with bit 31 set (0x80000005) when fts_clean_getput ends the transfer.
#define BTA_FTS_AMP_CRITERIA 5
#define BTA_FTS_FOLDER_LISTING_TYPE "x-obex/folder-listing"

// A buffer size, not a length: the terminating zero is counted in. With a max_path_len of 255 it
// gives 256, so a path fits when its strlen is at most 255, that is, less than path_size().
UINT16 path_size() { return UINT16(p_bta_fs_cfg->max_path_len + 1); }
UINT16 name_size() { return UINT16(p_bta_fs_cfg->max_file_len + 1); }

// A buffer already held is used again but emptied, so a caller that still needs the old text must
// not call this. The size counts only for a first allocation, so one pointer has to be asked for
// with the same size each time. Null when no buffer was to be had.
char* take_buf(char** pp, UINT16 size) {
  if (*pp == nullptr) *pp = static_cast<char*>(GKI_getbuf(size));
  if (*pp) (*pp)[0] = '\0';
  return *pp;
}
// The callers count on the pointer being null afterwards: take_buf would otherwise hand out the
// freed buffer again.
void free_buf(char** pp) { utl_freebuf(reinterpret_cast<void**>(pp)); }
void free_pkt(BT_HDR** pp) { utl_freebuf(reinterpret_cast<void**>(pp)); }

// folder, separator, name into dst (path_size() bytes); FALSE when it
// does not fit.
BOOLEAN join_path(char* dst, const char* folder, const char* name) {
  // snprintf returns the length the whole path would have had, so a result equal to path_size() is
  // already one byte too long. On FALSE dst may hold a cut path, which must not be used.
  int n = snprintf(dst, path_size(), "%s%c%s", folder, p_bta_fs_cfg->path_separator, name);
  return n >= 0 && n < int(path_size());
}

// The Name header as UTF-8 into p_cb->p_name; FALSE when there is none.
BOOLEAN read_name(tBTA_FTS_CB* p_cb, BT_HDR* p_pkt) {
  // p_name must have been taken with name_size() bytes before. The result tells a missing header
  // from one that is there but empty, which fts_chdir treats differently when the peer backs up.
  return p_pkt && OBX_ReadUtf8NameHdr(p_pkt, reinterpret_cast<UINT8*>(p_cb->p_name), name_size());
}

// The first status table (delete, remove folder, make folder).
UINT8 fs_status_rsp(tBTA_FS_CO_STATUS s) {
  switch (s) {
    case BTA_FS_ST_OK: return OBX_RSP_OK;
    case BTA_FS_ST_DENIED: return OBX_RSP_UNAUTHORIZED;
    // Only this table has a code of its own for a folder that still has entries; in
    // action_status_rsp the same status falls to the internal server error.
    case BTA_FS_ST_NOT_EMPTY: return OBX_RSP_PRECONDITION_FAILED;
    default: return OBX_RSP_INTERNAL_SERVER_ERROR;
  }
}
// The second (copy, move, set permissions).
UINT8 action_status_rsp(tBTA_FS_CO_STATUS s) {
  switch (s) {
    case BTA_FS_ST_OK: return OBX_RSP_OK;
    case BTA_FS_ST_DENIED: return OBX_RSP_UNAUTHORIZED;
    default: return OBX_RSP_INTERNAL_SERVER_ERROR;
  }
}

// Offers the request to the client and returns at once. The paths passed are the control block's
// own buffers, which have to stay as they are until bta_fts_api_accessrsp picks the operation up
// again and reads them.
void fts_access_req(tBTA_FTS_CB* p_cb, tBTA_FT_OPER oper, const char* p_path, const char* p_dest) {
  tBTA_FTS data{};
  data.access.p_name = p_path;
  data.access.size = p_cb->file_length;
  if (const char* dev = BTM_SecReadDevName(p_cb->bd_addr))
    snprintf(data.access.dev_name, sizeof data.access.dev_name, "%s", dev);
  data.access.oper = oper;
  bdcpy(data.access.bd_addr, p_cb->bd_addr);
  data.access.p_dest_name = p_dest;
  std::memcpy(data.access.perms, p_cb->perms, 3);
  // Marks which answer is awaited; bta_fts_api_accessrsp drops one for another operation.
  // BTA_FT_OPER_LIST is 0, the same value as no request pending, so a listing's notification
  // leaves nothing to wait for.
  p_cb->acc_active = oper;
  APPL_TRACE_EVENT("ACCESS REQ: [%s]", p_path);
  if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_ACCESS_EVT, &data);
}

// The path is passed on without a copy, so the report has to come before free_op_bufs releases it.
void report_obj(tBTA_FTS_CB* p_cb, tBTA_FTS_EVT evt, const char* p_path, UINT8 status) {
  tBTA_FTS data{};
  data.obj.p_name = p_path;
  data.obj.status = status;
  if (p_cb->p_cback) p_cb->p_cback(evt, &data);
}

// bytes is the share of this one packet, not a running total. It has to run before
// fts_clean_getput, which sets file_length back to 0xFFFFFFFF.
void report_progress(tBTA_FTS_CB* p_cb, UINT16 bytes) {
  tBTA_FTS data{};
  data.prog.file_size = p_cb->file_length;
  data.prog.bytes = bytes;
  if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_PROGRESS_EVT, &data);
}

void free_op_bufs(tBTA_FTS_CB* p_cb) {
  free_buf(&p_cb->p_name);
  free_buf(&p_cb->p_path);
  free_buf(&p_cb->p_dest_path);
}

// Ends a get or put; aborted: a put's partial file is deleted unless the
// session is suspended.
void fts_clean_getput(tBTA_FTS_CB* p_cb, BOOLEAN is_aborted) {
  free_pkt(&p_cb->p_pkt);
  // An open descriptor is the sign that the transfer really began. After a refused access or a
  // failed open fd is still -1, so nothing is closed, deleted or reported. The same holds for a
  // second call, which is why bta_fts_close_complete can run this with no transfer at all.
  if (p_cb->fd >= 0) {
    bta_fs_co_close(p_cb->fd, p_cb->app_id);
    p_cb->fd = -1;
    const UINT8 status = is_aborted ? BTA_FTS_FAIL : BTA_FTS_OK;
    // The resume bit is masked out because the session may end again before the first request
    // after a resume has cleared it. obx_oper must still name the operation here: whatever is not
    // a put is reported as a get.
    if ((p_cb->obx_oper & ~FTS_OP_RESUME) == FTS_OP_PUT_FILE) {
      // A suspended session keeps its partial file, since a resume goes on writing at the stored
      // offset. The deletion needs p_path, so it comes before free_op_bufs, and it follows the
      // close.
      if (is_aborted && !p_cb->suspended && p_cb->p_path) {
        tBTA_FS_CO_STATUS s = bta_fs_co_unlink(p_cb->p_path, p_cb->app_id);
        APPL_TRACE_WARNING("FTS: Remove ABORTED Push File Operation [%s], status 0x%02x", p_cb->p_path, s);
      }
      report_obj(p_cb, BTA_FTS_PUT_CMPL_EVT, p_cb->p_path, status);
    } else {
      report_obj(p_cb, BTA_FTS_GET_CMPL_EVT, p_cb->p_path, status);
    }
  }
  p_cb->suspended = FALSE;
  free_op_bufs(p_cb);
  // The value for a size not given, as the access and progress events show it to the client.
  p_cb->file_length = 0xFFFFFFFF;
  p_cb->acc_active = 0;
  p_cb->obx_oper = FTS_OP_NONE;
  p_cb->bytes = 0;
  OBX_ChangeCriteria(p_cb->obx_handle, BTA_FTS_AMP_CRITERIA | 0x80000000u);
}

// Releases what a listing holds and touches obx_oper only when it names a listing. So it can also
// run after a failure in listing_start, before the operation was set, and in
// bta_fts_close_complete after a get or put.
void fts_end_listing(tBTA_FTS_CB* p_cb) {
  free_pkt(&p_cb->p_pkt);
  utl_freebuf(reinterpret_cast<void**>(&p_cb->p_dirent));
  free_op_bufs(p_cb);
  if (p_cb->obx_oper == FTS_OP_LISTING) p_cb->obx_oper = FTS_OP_NONE;
  if (p_cb->acc_active == BTA_FT_OPER_LIST) p_cb->acc_active = 0;
}

// A successful open whose result the module no longer waits for (a
// disable, close or abort came first) is adopted so that the usual
// clean-up closes it, and a put's new file is deleted.
void fts_adopt_open(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  if (p_data == nullptr || p_data->hdr.event != BTA_FTS_CI_OPEN_EVT) return;
  const tBTA_FS_CI_OPEN_EVT& o = p_data->open_evt;
  // A failed open holds no file, and a descriptor equal to p_cb->fd is already in the control
  // block's care.
  if (o.status != BTA_FS_ST_OK || o.fd < 0 || o.fd == p_cb->fd) return;
  const UINT8 op = p_cb->obx_oper & ~FTS_OP_RESUME;
  // With a get or put still marked and no file yet, the descriptor goes into the control block.
  // The fts_clean_getput or bta_fts_disable_cmplt that follows then closes it and, for a put,
  // deletes the new file. In the other case nobody would close it later, so that is done here.
  if (p_cb->fd < 0 && (op == FTS_OP_GET_FILE || op == FTS_OP_PUT_FILE)) {
    p_cb->fd = o.fd;
  } else {
    bta_fs_co_close(o.fd, p_cb->app_id);
  }
}

// Clears the call-out mark; TRUE when a pending disable ran instead.
BOOLEAN fts_ci_common(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  // The result handlers call this first and return at once on TRUE, because bta_fts_disable_cmplt
  // has by then released the buffers, the paths and the file. For example, a disable during a read
  // only sets disable_pending; the read's result comes here, ends the server, and its data is not
  // sent.
  p_cb->cout_active = FALSE;
  if (!p_cb->disable_pending) return FALSE;
  fts_adopt_open(p_cb, p_data);
  bta_fts_sm_execute(p_cb, BTA_FTS_DISABLE_CMPL_EVT, p_data);
  return TRUE;
}

// ---- folder listing ----

// Builds the listed folder's path into p_path; 0 or the response code.
UINT8 listing_path(tBTA_FTS_CB* p_cb) {
  // No name or an empty one lists the current folder. The path is built anew for each packet of
  // the listing, so p_name has to last until the listing ends, and a folder removed between two
  // packets ends it with not found.
  const char* name = p_cb->p_name;
  if (name && name[0]) {
    if (!join_path(p_cb->p_path, p_cb->p_workdir, name)) return OBX_RSP_BAD_REQUEST;
  } else {
    if (strlen(p_cb->p_workdir) >= path_size()) return OBX_RSP_BAD_REQUEST;
    snprintf(p_cb->p_path, path_size(), "%s", p_cb->p_workdir);
  }
  BOOLEAN is_dir = FALSE;
  if (bta_fs_co_access(p_cb->p_path, BTA_FS_ACC_EXIST, &is_dir, p_cb->app_id) != BTA_FS_ST_OK || !is_dir)
    return OBX_RSP_NOT_FOUND;
  return 0;
}

// A new packet whose body starts the next part of the listing.
BOOLEAN listing_packet(tBTA_FTS_CB* p_cb, BOOLEAN first) {
  // p_pkt must be null on entry, as the old pointer is overwritten. The listing text is written
  // straight into the packet's body: OBX_AddBodyStart gives the place and the room, and
  // OBX_AddBodyEnd later closes the body with the bytes really written.
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  if (p_cb->p_pkt == nullptr) return FALSE;
  UINT16 room = 0;
  UINT8* p = OBX_AddBodyStart(p_cb->p_pkt, &room);
  p_cb->fl_room = room;
  p_cb->is_root = strcmp(p_cb->p_path, p_cb->p_rootpath) == 0;
  return bta_fs_fl_body_start(&p_cb->fl_body, p, room, first, !p_cb->is_root);
}

void listing_fail(tBTA_FTS_CB* p_cb, UINT8 rsp) {
  fts_end_listing(p_cb);
  OBX_GetRsp(p_cb->obx_handle, rsp, nullptr);
}

void listing_next_entry(tBTA_FTS_CB* p_cb, BOOLEAN first) {
  // Set before the call-out and cleared by fts_ci_common when the result arrives. In between,
  // listing_continue ignores further requests, and a disable or close waits.
  p_cb->cout_active = TRUE;
  bta_fs_co_getdirentry(p_cb->p_path, first, p_cb->p_dirent, BTA_FTS_CI_GETDIR_EVT, p_cb->app_id);
}

// Places the entry in hand; sends the packet when it is full.
void listing_add_entry(tBTA_FTS_CB* p_cb) {
  // The step the listing repeats: place the entry in p_dirent, then ask for the next one, whose
  // result leads back here through bta_fts_ci_direntry. The chain stops when the packet is full,
  // on an error or at the end of the folder.
  char* line = static_cast<char*>(GKI_getbuf(BTA_FS_FL_LINE_BUF_LEN));
  if (line == nullptr) {
    listing_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  int len = bta_fs_fl_entry_line(p_cb->p_dirent, line, BTA_FS_FL_LINE_BUF_LEN);
  // A length of 0 means the entry gives no line: it counts as added and the next one is fetched. A
  // negative length takes the same value here but is caught by the test that follows.
  UINT8 r = len <= 0 ? BTA_FS_FL_ADDED : bta_fs_fl_body_add(&p_cb->fl_body, line, UINT16(len), p_cb->fl_room);
  GKI_freebuf(line);
  if (r == BTA_FS_FL_TOO_BIG || len < 0) {
    // A line no packet of this peer can hold: the listing cannot be
    // complete, so it ends with an error rather than leave an entry out.
    APPL_TRACE_WARNING("FTS: folder entry too long for the peer's packet size");
    listing_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  if (r == BTA_FS_FL_FULL) {
    // The entry did not fit and stays in p_dirent, and no call-out is started. The peer's next get
    // runs listing_continue, which opens a new packet and places this same entry first, so none is
    // lost or listed twice.
    OBX_AddBodyEnd(p_cb->p_pkt, p_cb->fl_body.p_start, p_cb->fl_body.written, FALSE);
    BT_HDR* p = p_cb->p_pkt;
    // The packet goes over to the OBEX engine with the response. Left in the control block, it
    // would be freed a second time by free_pkt.
    p_cb->p_pkt = nullptr;
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_CONTINUE, p);
    return;
  }
  listing_next_entry(p_cb, FALSE);
}

void listing_start(tBTA_FTS_CB* p_cb) {
  // What can fail comes first, and obx_oper is set only when path, entry buffer and packet are
  // there. Until then listing_fail leaves the server without an operation.
  if (take_buf(&p_cb->p_path, path_size()) == nullptr) {
    listing_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  if (UINT8 rsp = listing_path(p_cb)) {
    listing_fail(p_cb, rsp);
    return;
  }
  if (p_cb->p_dirent == nullptr) {
    // One block holds the entry and, right behind it, the name_size() bytes its p_name points to.
    // Freeing p_dirent therefore releases both, and the name must not be freed by itself.
    p_cb->p_dirent = static_cast<tBTA_FS_DIRENTRY*>(GKI_getbuf(UINT16(sizeof(tBTA_FS_DIRENTRY) + name_size())));
    if (p_cb->p_dirent) {
      std::memset(p_cb->p_dirent, 0, sizeof(tBTA_FS_DIRENTRY) + name_size());
      p_cb->p_dirent->p_name = reinterpret_cast<char*>(p_cb->p_dirent + 1);
    }
  }
  if (p_cb->p_dirent == nullptr || !listing_packet(p_cb, TRUE)) {
    listing_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  p_cb->obx_oper = FTS_OP_LISTING;
  // Only a notification: the first entry is fetched right after it, without an answer from the
  // client.
  fts_access_req(p_cb, BTA_FT_OPER_LIST, p_cb->p_path, nullptr);
  listing_next_entry(p_cb, TRUE);
}

void listing_continue(tBTA_FTS_CB* p_cb) {
  if (p_cb->cout_active) return;  // the peer asks again before the entry came
  if (UINT8 rsp = listing_path(p_cb)) {
    listing_fail(p_cb, rsp);
    return;
  }
  if (!listing_packet(p_cb, FALSE)) {
    listing_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
    return;
  }
  listing_add_entry(p_cb);
}

// ---- file get ----

void get_file_start(tBTA_FTS_CB* p_cb) {
  // Unlike a listing, a get needs a name. p_name is null when the request had no Name header,
  // since bta_fts_obx_get frees the buffer then.
  if (p_cb->p_name == nullptr || p_cb->p_name[0] == '\0') {
    free_op_bufs(p_cb);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  if (!bta_fs_name_ok(p_cb->p_name, FALSE)) {
    free_op_bufs(p_cb);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  if (take_buf(&p_cb->p_path, path_size()) == nullptr || !join_path(p_cb->p_path, p_cb->p_workdir, p_cb->p_name)) {
    free_op_bufs(p_cb);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  APPL_TRACE_EVENT("FTS GET FILE: Name [%s]", p_cb->p_path);
  // Made before the client is asked, so that get_open_result has a packet for the Length header
  // once the file is open.
  p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  if (p_cb->p_pkt == nullptr) {
    free_op_bufs(p_cb);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  // Set while the client still decides, so a further get from the peer is taken as part of this
  // one and an abort finds something to end. obj_offset counts the bytes sent and is what a
  // suspend stores as the place to go on from.
  p_cb->obx_oper = FTS_OP_GET_FILE;
  p_cb->obj_offset = 0;
  fts_access_req(p_cb, BTA_FT_OPER_GET, p_cb->p_path, nullptr);
}

void get_file_next(tBTA_FTS_CB* p_cb) {
  // A get that comes while a read runs, or before access and open are settled, is left without a
  // response of its own; the response to the pending step follows.
  if (p_cb->cout_active || p_cb->fd < 0) return;
  if (p_cb->p_pkt == nullptr) p_cb->p_pkt = OBX_HdrInit(p_cb->obx_handle, p_cb->peer_mtu);
  if (p_cb->p_pkt == nullptr) {
    fts_clean_getput(p_cb, TRUE);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  UINT16 room = 0;
  // The file is read straight into the packet's body, without a copy. p_start and bytes keep the
  // place and the room for bta_fts_ci_read, which closes the body with the count actually read;
  // the packet has to stay in p_pkt until then.
  p_cb->p_start = OBX_AddBodyStart(p_cb->p_pkt, &room);
  p_cb->bytes = room;
  p_cb->offset = 0;
  p_cb->cout_active = TRUE;
  bta_fs_co_read(p_cb->fd, p_cb->p_start, room, BTA_FTS_CI_READ_EVT, 0, p_cb->app_id);
}

void get_open_result(tBTA_FTS_CB* p_cb, const tBTA_FS_CI_OPEN_EVT& o) {
  if (o.status != BTA_FS_ST_OK) {
    // Worked out before the clean-up. A get knows two refusals: denied gives unauthorized, and any
    // other failure to open gives not found.
    const UINT8 rsp = o.status == BTA_FS_ST_DENIED ? OBX_RSP_UNAUTHORIZED : OBX_RSP_NOT_FOUND;
    fts_clean_getput(p_cb, TRUE);
    OBX_GetRsp(p_cb->obx_handle, rsp, nullptr);
    return;
  }
  p_cb->fd = o.fd;
  p_cb->file_length = o.file_size;
  // An empty file needs no read: a Length of 0, an empty last body and the final OK go out in one
  // packet, and the client gets its completion event at once.
  if (o.file_size == 0) {
    OBX_AddLengthHdr(p_cb->p_pkt, 0);
    OBX_AddBodyHdr(p_cb->p_pkt, nullptr, 0, TRUE);
    BT_HDR* p = p_cb->p_pkt;
    p_cb->p_pkt = nullptr;
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_OK, p);
    fts_clean_getput(p_cb, FALSE);
    return;
  }
  if (BTA_DmNeedAmp(o.file_size)) OBX_ChangeCriteria(p_cb->obx_handle, BTA_FTS_AMP_CRITERIA);
  // The first response carries the length alone with Continue. The file's data starts with the
  // peer's next get, which leads to get_file_next.
  OBX_AddLengthHdr(p_cb->p_pkt, o.file_size);
  BT_HDR* p = p_cb->p_pkt;
  p_cb->p_pkt = nullptr;
  OBX_GetRsp(p_cb->obx_handle, OBX_RSP_CONTINUE, p);
}

// ---- file put ----

void put_answer(tBTA_FTS_CB* p_cb, UINT8 rsp, UINT16 bytes_written) {
  // The body has been written by now, or there was none, so the packet is no longer needed.
  free_pkt(&p_cb->p_pkt);
  if (rsp == OBX_RSP_OK) {
    // Progress is reported before the clean-up, which resets file_length. After the final packet
    // the file is closed and the OK goes out as it is; after any other packet it becomes Continue,
    // which asks the peer for more.
    if (bytes_written) report_progress(p_cb, bytes_written);
    if (p_cb->final_pkt) {
      fts_clean_getput(p_cb, FALSE);
    } else {
      rsp = OBX_RSP_CONTINUE;
    }
  } else {
    p_cb->obx_oper = FTS_OP_NONE;
  }
  OBX_PutRsp(p_cb->obx_handle, rsp, nullptr);
}

// Writes the body of the packet in hand, or answers at once.
void put_write_body(tBTA_FTS_CB* p_cb, BOOLEAN first) {
  UINT8* body = nullptr;
  UINT16 len = 0;
  BOOLEAN end = FALSE;
  const BOOLEAN has = OBX_ReadBodyHdr(p_cb->p_pkt, &body, &len, &end);
  if (!has && !first) {
    if (p_cb->obx_oper & FTS_OP_RESUME) {
      put_answer(p_cb, OBX_RSP_OK, 0);
      return;
    }
    fts_clean_getput(p_cb, TRUE);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  // Only a body with data needs a write. A first packet with just Name and Length, or an empty
  // last body, is answered at once. So a put of an empty file creates it, writes nothing and
  // completes in put_answer when the packet is the final one.
  if (has && len > 0) {
    // Kept for bta_fts_ci_write, which adds it to obj_offset and reports it. body points into
    // p_pkt, so the packet must not be freed before the write's result.
    p_cb->bytes = len;
    p_cb->cout_active = TRUE;
    bta_fs_co_write(p_cb->fd, body, len, BTA_FTS_CI_WRITE_EVT, 0, p_cb->app_id);
    return;
  }
  p_cb->bytes = 0;
  put_answer(p_cb, OBX_RSP_OK, 0);
}

void put_open_result(tBTA_FTS_CB* p_cb, const tBTA_FS_CI_OPEN_EVT& o) {
  if (o.status != BTA_FS_ST_OK) {
    // Told apart more finely than for a get: a full medium has its own response, and the code is
    // chosen before the clean-up. fd is still -1 there, so no file is deleted and no completion
    // event is sent.
    const UINT8 rsp = o.status == BTA_FS_ST_DENIED     ? OBX_RSP_UNAUTHORIZED
                      : o.status == BTA_FS_ST_NO_SPACE ? OBX_RSP_DATABASE_FULL
                                                       : OBX_RSP_INTERNAL_SERVER_ERROR;
    fts_clean_getput(p_cb, TRUE);
    OBX_PutRsp(p_cb->obx_handle, rsp, nullptr);
    return;
  }
  p_cb->fd = o.fd;
  UINT8* body = nullptr;
  UINT16 len = 0;
  BOOLEAN end = FALSE;
  // Body and End-of-Body in one packet: malformed.
  if (p_cb->p_pkt == nullptr ||
      (OBX_CheckHdr(p_cb->p_pkt, OBX_HDR_BODY) && OBX_CheckHdr(p_cb->p_pkt, OBX_HDR_END_OF_BODY))) {
    fts_clean_getput(p_cb, TRUE);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  // Read here only for the length: the transport criteria change at this point only when the first
  // packet brings no data. put_write_body reads the body again for the write.
  OBX_ReadBodyHdr(p_cb->p_pkt, &body, &len, &end);
  if (len == 0 && BTA_DmNeedAmp(p_cb->file_length)) OBX_ChangeCriteria(p_cb->obx_handle, BTA_FTS_AMP_CRITERIA);
  put_write_body(p_cb, TRUE);
}

void put_first_packet(tBTA_FTS_CB* p_cb, BT_HDR* p_pkt) {
  BOOLEAN is_dir = FALSE;
  // Owns p_pkt from here on: each refusal frees it, and otherwise it moves into the control block.
  // The current folder must be writable before the name is looked at, so a put into a read-only
  // folder is unauthorized even with a bad name.
  if (bta_fs_co_access(p_cb->p_workdir, BTA_FS_ACC_RDWR, &is_dir, p_cb->app_id) != BTA_FS_ST_OK) {
    GKI_freebuf(p_pkt);
    free_op_bufs(p_cb);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_UNAUTHORIZED, nullptr);
    return;
  }
  if (!bta_fs_name_ok(p_cb->p_name, FALSE)) {
    GKI_freebuf(p_pkt);
    free_op_bufs(p_cb);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  if (take_buf(&p_cb->p_path, path_size()) == nullptr || !join_path(p_cb->p_path, p_cb->p_workdir, p_cb->p_name)) {
    GKI_freebuf(p_pkt);
    free_op_bufs(p_cb);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  if (!OBX_ReadLengthHdr(p_pkt, &p_cb->file_length)) p_cb->file_length = 0xFFFFFFFF;
  APPL_TRACE_EVENT("FTS PUT FILE: Name [%s], Length = 0x%0x (0 = n/a)", p_cb->p_path, p_cb->file_length);
  p_cb->obx_oper = FTS_OP_PUT_FILE;
  p_cb->obj_offset = 0;
  // Held through the client's decision and the open, because its body can only be written once the
  // file exists.
  p_cb->p_pkt = p_pkt;
  fts_access_req(p_cb, BTA_FT_OPER_PUT, p_cb->p_path, nullptr);
}

void fts_delete(tBTA_FTS_CB* p_cb) {
  UINT8 rsp = 0;
  if (take_buf(&p_cb->p_path, path_size()) == nullptr) {
    rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
  } else if (!bta_fs_name_ok(p_cb->p_name, FALSE)) {
    rsp = OBX_RSP_BAD_REQUEST;
  } else if (!join_path(p_cb->p_path, p_cb->p_workdir, p_cb->p_name)) {
    rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
  } else {
    // One check answers two questions: whether the entry may be changed, and whether it is a
    // folder. The second picks the access operation, and with it the unlink or rmdir that
    // bta_fts_api_accessrsp runs. obx_oper stays FTS_OP_NONE, so only acc_active shows that a
    // delete is waiting.
    BOOLEAN is_dir = FALSE;
    tBTA_FS_CO_STATUS s = bta_fs_co_access(p_cb->p_path, BTA_FS_ACC_RDWR, &is_dir, p_cb->app_id);
    if (s == BTA_FS_ST_OK) {
      fts_access_req(p_cb, is_dir ? BTA_FT_OPER_DEL_DIR : BTA_FT_OPER_DEL_FILE, p_cb->p_path, nullptr);
      return;
    }
    rsp = s == BTA_FS_ST_DENIED ? OBX_RSP_UNAUTHORIZED : OBX_RSP_NOT_FOUND;
  }
  free_op_bufs(p_cb);
  OBX_PutRsp(p_cb->obx_handle, rsp, nullptr);
}

// ---- set path ----

void set_workdir(tBTA_FTS_CB* p_cb, const char* p_path) {
  // fts_chdir shortens p_workdir in place and passes it in. Printing a string onto itself is
  // undefined, so the copy is skipped then.
  if (p_path != p_cb->p_workdir) snprintf(p_cb->p_workdir, path_size(), "%s", p_path);
  APPL_TRACE_EVENT("FTS: SET NEW PATH [%s]", p_cb->p_workdir);
  bta_fs_co_setdir(p_cb->p_workdir, p_cb->app_id);
}

// 0 when an access request was made (the answer waits), else the code.
UINT8 fts_chdir(tBTA_FTS_CB* p_cb, BOOLEAN backup, BOOLEAN has_name) {
  const char* name = p_cb->p_name;
  // Moves up or to the root are done at once, without asking the client; only entering a named
  // folder makes an access request. From the root there is no way up, so that is not found. An
  // empty Name header means the root, and a missing one means one level up.
  if (backup) {
    if (strcmp(p_cb->p_workdir, p_cb->p_rootpath) == 0) return OBX_RSP_NOT_FOUND;
    if (has_name && name[0] == '\0') {
      APPL_TRACE_EVENT("FTS: Setting current path to ROOT");
      set_workdir(p_cb, p_cb->p_rootpath);
      return OBX_RSP_OK;
    }
    // With root /sdcard and current folder /sdcard/docs/a, the cut gives /sdcard/docs. The next
    // backup finds the separator at offset 7, which is not less than the root's length of 7, and
    // gives /sdcard.
    char* cut = strrchr(p_cb->p_workdir, p_bta_fs_cfg->path_separator);
    // Never above the root.
    if (cut == nullptr || size_t(cut - p_cb->p_workdir) < strlen(p_cb->p_rootpath)) {
      set_workdir(p_cb, p_cb->p_rootpath);
    } else {
      *cut = '\0';
      set_workdir(p_cb, p_cb->p_workdir);
    }
    return OBX_RSP_OK;
  }
  if (!has_name || name[0] == '\0') {
    APPL_TRACE_EVENT("FTS: Setting current path to ROOT");
    set_workdir(p_cb, p_cb->p_rootpath);
    return OBX_RSP_OK;
  }
  // Compares the first two characters only, so a name like ..x is refused as well.
  if (name[0] == '/' || strncmp(name, "..", 2) == 0) {
    APPL_TRACE_WARNING("FTS: Rejecting invalid chdir request start with / or ..");
    return OBX_RSP_NOT_FOUND;
  }
  // A bad name is answered with not found here and in fts_mkdir, where a get, put or delete
  // answers bad request.
  if (!bta_fs_name_ok(name, FALSE)) return OBX_RSP_NOT_FOUND;
  if (!join_path(p_cb->p_path, p_cb->p_workdir, name)) return OBX_RSP_NOT_FOUND;
  BOOLEAN is_dir = FALSE;
  if (bta_fs_co_access(p_cb->p_path, BTA_FS_ACC_EXIST, &is_dir, p_cb->app_id) != BTA_FS_ST_OK || !is_dir)
    return OBX_RSP_NOT_FOUND;
  // p_path now holds the new folder and must stay until the client's answer, when set_workdir
  // copies it.
  fts_access_req(p_cb, BTA_FT_OPER_CHG_DIR, p_cb->p_path, nullptr);
  return 0;
}

// Not an OBEX response but a mark between fts_mkdir and bta_fts_obx_setpath, which then enters the
// existing folder instead. The results 0 (the client was asked) and a response code mean the same
// as for fts_chdir.
#define FTS_MKDIR_EXISTS 0xFF
UINT8 fts_mkdir(tBTA_FTS_CB* p_cb, BOOLEAN has_name) {
  const char* name = p_cb->p_name;
  if (!has_name || name[0] == '\0') return OBX_RSP_BAD_REQUEST;
  if (!bta_fs_name_ok(name, FALSE)) return OBX_RSP_NOT_FOUND;
  if (!join_path(p_cb->p_path, p_cb->p_workdir, name)) {
    APPL_TRACE_ERROR("bta_fts_mkdir: path too long!!!");
    return OBX_RSP_INTERNAL_SERVER_ERROR;
  }
  // Only an existing folder counts as there already. A file of that name passes this test, and the
  // outcome is then left to the client and the mkdir call-out.
  BOOLEAN is_dir = FALSE;
  if (bta_fs_co_access(p_cb->p_path, BTA_FS_ACC_EXIST, &is_dir, p_cb->app_id) == BTA_FS_ST_OK && is_dir)
    return FTS_MKDIR_EXISTS;
  // Making a folder changes the current one, so that is the one that must be writable. is_dir only
  // fills the parameter here.
  tBTA_FS_CO_STATUS s = bta_fs_co_access(p_cb->p_workdir, BTA_FS_ACC_RDWR, &is_dir, p_cb->app_id);
  UINT8 rsp = s == BTA_FS_ST_OK ? 0 : s == BTA_FS_ST_DENIED ? OBX_RSP_UNAUTHORIZED : OBX_RSP_INTERNAL_SERVER_ERROR;
  APPL_TRACE_DEBUG("bta_fts_mkdir: co_status [%d], obx_rsp_code [0x%02x]", s, rsp);
  if (rsp == 0) fts_access_req(p_cb, BTA_FT_OPER_MK_DIR, p_cb->p_path, nullptr);
  return rsp;
}

void action_done(tBTA_FTS_CB* p_cb, UINT8 rsp) {
  free_op_bufs(p_cb);
  OBX_ActionRsp(p_cb->obx_handle, rsp, nullptr);
}

}  // namespace

// ---- state table actions ----

void bta_fts_ignore(tBTA_FTS_CB*, tBTA_FTS_DATA* p_data) {
  if (p_data == nullptr) return;
  // These events own a packet that no other action will free once the event is ignored. The test
  // relies on the numbers from BTA_FTS_OBX_CONN_EVT to BTA_FTS_OBX_SETPATH_EVT lying together; the
  // action event lies outside and is named by itself.
  const UINT16 e = p_data->hdr.event;
  if ((e >= BTA_FTS_OBX_CONN_EVT && e <= BTA_FTS_OBX_SETPATH_EVT) || e == BTA_FTS_OBX_ACTION_EVT)
    utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
  // An open result nobody waits for still holds a file.
  if (e == BTA_FTS_CI_OPEN_EVT && p_data->open_evt.status == BTA_FS_ST_OK && p_data->open_evt.fd >= 0 &&
      p_data->open_evt.fd != bta_fts_cb.fd)
    bta_fs_co_close(p_data->open_evt.fd, bta_fts_cb.app_id);
}

void bta_fts_appl_tout(tBTA_FTS_CB*, tBTA_FTS_DATA*) {}

void bta_fts_api_disable(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  // A running call-out may still use the packet's memory, as a read does with p_start, so freeing
  // must wait for its result; fts_ci_common then finishes the disable. The service class and the
  // security record are withdrawn right away in both cases.
  if (p_cb->cout_active)
    p_cb->disable_pending = TRUE;
  else
    bta_fts_sm_execute(p_cb, BTA_FTS_DISABLE_CMPL_EVT, p_data);
  bta_sys_remove_uuid(BTA_FTS_UUID);
  BTM_SecClrService(BTA_FTS_SEC_SERVICE);
}

void bta_fts_disable_cmplt(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA*) {
  // The server is stopped first, so the engine is done with it before its buffers go. An open
  // transfer is closed, and a put's partial file is deleted, without a completion event: the
  // client only gets the disable event.
  OBX_StopServer(p_cb->obx_handle);
  free_pkt(&p_cb->p_pkt);
  if (p_cb->fd >= 0) {
    bta_fs_co_close(p_cb->fd, p_cb->app_id);
    p_cb->fd = -1;
    if ((p_cb->obx_oper & ~FTS_OP_RESUME) == FTS_OP_PUT_FILE && p_cb->p_path) {
      tBTA_FS_CO_STATUS s = bta_fs_co_unlink(p_cb->p_path, p_cb->app_id);
      APPL_TRACE_WARNING("FTS: bta_fts_disable_cleanup() ->Remove ABORTED Push File Operation [%s], status 0x%02x",
                         p_cb->p_path, s);
    }
  }
  utl_freebuf(reinterpret_cast<void**>(&p_cb->p_dirent));
  free_op_bufs(p_cb);
  if (p_cb->sdp_handle) SDP_DeleteRecord(p_cb->sdp_handle);
  p_cb->sdp_handle = 0;
  BTM_FreeSCN(p_cb->scn);
  // p_workdir is cleared along with p_rootpath and not freed by itself. Nothing may use either
  // path until the server is enabled again.
  utl_freebuf(reinterpret_cast<void**>(&p_cb->p_rootpath));
  p_cb->p_workdir = nullptr;
  p_cb->file_length = 0xFFFFFFFF;
  p_cb->obx_oper = FTS_OP_NONE;
  p_cb->bytes = 0;
  p_cb->acc_active = 0;
  p_cb->disable_pending = FALSE;
  p_cb->cout_active = FALSE;
  p_cb->obx_handle = 0;
  // Copied out because the control block is put back to idle, callback included, before the client
  // hears of it.
  tBTA_FTS_CBACK* cb = p_cb->p_cback;
  p_cb->p_cback = nullptr;
  p_cb->state = BTA_FTS_IDLE_ST;
  if (cb) cb(BTA_FTS_DISABLE_EVT, nullptr);
}

void bta_fts_ci_resume(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  const tBTA_FS_CI_RESUME_EVT& r = p_data->resume_evt;
  // The server listens from here on whatever the status says. The status decides only whether a
  // stored session is made known to the engine, so that its peer can resume it.
  p_cb->state = BTA_FTS_LISTEN_ST;
  tBTA_UTL_COD cod{};
  cod.service = BTA_FTS_COD_SERVICE;
  utl_set_device_class(&cod, BTA_UTL_SET_COD_SERVICE_CLASS);
  if (r.status == BTA_FS_ST_OK && r.p_addr)
    OBX_AddSuspendedSession(p_cb->obx_handle, r.p_addr, r.p_sess_info, r.timeout, r.ssn, r.offset);
  APPL_TRACE_EVENT("bta_fts_ci_resume status:%d", r.status);
}

void bta_fts_api_authrsp(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  const tBTA_FTS_API_AUTHRSP& a = p_data->auth_rsp;
  OBX_Password(p_cb->obx_handle, a.key_len ? a.key : nullptr, a.key_len, a.userid_len ? a.userid : nullptr,
               a.userid_len);
}

void bta_fts_api_close(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA*) {
  BD_ADDR addr;
  // The address is only a test for a connected peer. With one, the disconnect goes out here and no
  // close event is sent yet; without one, the client gets the close event at once, with no data.
  if (OBX_GetPeerAddr(p_cb->obx_handle, addr)) {
    OBX_DisconnectRsp(p_cb->obx_handle, OBX_RSP_SERVICE_UNAVAILABLE, nullptr);
  } else if (p_cb->p_cback) {
    p_cb->p_cback(BTA_FTS_CLOSE_EVT, nullptr);
  }
}

void bta_fts_obx_password(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  tBTA_FTS data{};
  UINT8* p_userid = nullptr;
  UINT8 userid_len = 0;
  BOOLEAN challenged = FALSE;
  UINT8 options = 0;
  BT_HDR* p_pkt = p_data->obx_evt.p_pkt;
  if (p_pkt) OBX_ReadAuthParams(p_pkt, &p_userid, &userid_len, &challenged, &options);
  // The user id lies in the packet, which is freed before the callback runs, so it is copied. A
  // longer id is cut: one of 40 bytes reaches the client as its first 30.
  UINT8 userid[BTA_FTS_MAX_USERID_LEN];
  if (userid_len > sizeof userid) userid_len = sizeof userid;
  if (p_userid && userid_len) std::memcpy(userid, p_userid, userid_len);
  data.auth.p_userid = (p_userid && userid_len) ? userid : nullptr;
  data.auth.userid_len = userid_len;
  data.auth.userid_required = (options & 1) ? TRUE : FALSE;
  utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
  if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_AUTH_EVT, &data);
}

void bta_fts_obx_connect(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  tBTA_FTS_OBX_EVT& e = p_data->obx_evt;
  if (e.obx_event == OBX_SESSION_REQ_EVT) {
    APPL_TRACE_EVENT("sess_op:%d obj_offset:x%x ssn:%d", e.param.sess.sess_op, e.param.sess.obj_offset,
                     e.param.sess.ssn);
    // The root is the starting point; the fetch gets the current folder and the operation by
    // pointer and can replace both with what was stored for the session.
    snprintf(p_cb->p_workdir, path_size(), "%s", p_cb->p_rootpath);
    bta_fs_co_session_info(e.param.sess.peer_addr, e.param.sess.p_sess_info, e.param.sess.ssn,
                           BTA_FS_CO_SESS_FETCH, p_cb->p_workdir, &p_cb->obx_oper, p_cb->app_id);
    // A new session must not inherit an operation the fetch may have brought.
    if (e.param.sess.sess_op == OBX_SESS_OP_CREATE) {
      p_cb->obx_oper = FTS_OP_NONE;
      p_cb->state = BTA_FTS_LISTEN_ST;
    } else if (e.param.sess.sess_op == OBX_SESS_OP_RESUME) {
      p_cb->state = BTA_FTS_LISTEN_ST;
      p_cb->resume_ssn = e.param.sess.ssn;
      APPL_TRACE_EVENT("resume ssn:%d", p_cb->resume_ssn);
      // Only a get or put goes on; a listing is refused at its next request.
      if (p_cb->obx_oper == FTS_OP_GET_FILE || p_cb->obx_oper == FTS_OP_PUT_FILE) {
        // The file is reopened before the session's connect is reported. restoring makes
        // bta_fts_ci_open pass the result to restored_open_result, and get_waiting notes a get
        // that arrives earlier than that.
        p_cb->cout_active = TRUE;
        p_cb->restoring = TRUE;
        p_cb->get_waiting = FALSE;
        p_cb->obj_offset = e.param.sess.obj_offset;
        bta_fs_co_resume_op(e.param.sess.obj_offset, BTA_FTS_CI_OPEN_EVT, p_cb->app_id);
      }
      // Added last, since the tests above compare the bare operation. The bit lasts until the next
      // get or put, which clears it and checks the session sequence number.
      if (p_cb->obx_oper != FTS_OP_NONE) p_cb->obx_oper |= FTS_OP_RESUME;
    }
    utl_freebuf(reinterpret_cast<void**>(&e.p_pkt));
    return;
  }
  if (e.obx_event != OBX_CONNECT_REQ_EVT) {
    OBX_ConnectRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
    p_cb->state = BTA_FTS_LISTEN_ST;
    utl_freebuf(reinterpret_cast<void**>(&e.p_pkt));
    return;
  }
  p_cb->peer_mtu = e.param.conn.mtu;
  bdcpy(p_cb->bd_addr, e.param.conn.peer_addr);
  APPL_TRACE_EVENT("FTS Connect: peer mtu 0x%04x handle:0x%x", p_cb->peer_mtu, e.handle);
  // A resumed session's connect comes without a packet: the engine has
  // answered it itself.
  if (e.p_pkt != nullptr) {
    OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
    // Only a fresh connection starts at the root. A resumed one has no packet, skips this and
    // keeps the folder fetched with its session.
    snprintf(p_cb->p_workdir, path_size(), "%s", p_cb->p_rootpath);
    bta_fs_co_setdir(p_cb->p_workdir, p_cb->app_id);
  }
  bta_sys_conn_open(BTA_ID_FTS, p_cb->app_id, p_cb->bd_addr);
  tBTA_FTS data{};
  bdcpy(data.bd_addr, p_cb->bd_addr);
  if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_OPEN_EVT, &data);
  tBTA_FTS t{};
  if (OBX_GetControllerId(p_cb->obx_handle)) {
    APPL_TRACE_EVENT("BTA FTS informs DM/PM it's opened over AMP");
    bta_sys_amp(BTA_ID_FTS, p_cb->app_id, p_cb->bd_addr);
    p_cb->pm_state = BTA_FTS_PM_AMP;
    t.link = 12;
  } else {
    t.link = 11;
  }
  if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_OPEN_TRANSPORT_EVT, &t);
  utl_freebuf(reinterpret_cast<void**>(&e.p_pkt));
}

void bta_fts_session_req(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  tBTA_FTS_OBX_EVT& e = p_data->obx_evt;
  utl_freebuf(reinterpret_cast<void**>(&e.p_pkt));
  if (e.obx_event == OBX_SESSION_REQ_EVT) {
    UINT8 rsp = OBX_RSP_OK;
    // Where a resume has to go on: the bytes moved so far, or 0 when no file is in transfer.
    UINT32 timeout = e.param.sess.timeout, offset = p_cb->obx_oper == FTS_OP_NONE ? 0 : p_cb->obj_offset;
    switch (e.param.sess.sess_op) {
      case OBX_SESS_OP_CLOSE:
        bta_fs_co_session_info(p_cb->bd_addr, e.param.sess.p_sess_info, 0, BTA_FS_CO_SESS_STORE, nullptr, nullptr,
                               p_cb->app_id);
        p_cb->state = BTA_FTS_CLOSING_ST;
        break;
      case OBX_SESS_OP_SUSPEND:
        // timeout and offset are passed by pointer, and the offset as it stands afterwards goes
        // into the response.
        bta_fs_co_suspend(p_cb->bd_addr, e.param.sess.p_sess_info, e.param.sess.ssn, &timeout, &offset,
                          p_cb->obx_oper, p_cb->app_id);
        // Read by fts_clean_getput when the session closes: a put's partial file is then kept for
        // the resume.
        p_cb->suspended = TRUE;
        p_cb->state = BTA_FTS_CLOSING_ST;
        break;
      case OBX_SESS_OP_CREATE:
      case OBX_SESS_OP_RESUME:
        // A session cannot be created or resumed inside one that is up; the refusal leaves the
        // connection as it was.
        rsp = OBX_RSP_FORBIDDEN;
        p_cb->state = BTA_FTS_CONN_ST;
        break;
      default:
        break;
    }
    APPL_TRACE_EVENT("sess_op:%d ssn:%d", e.param.sess.sess_op, e.param.sess.ssn);
    OBX_SessionRsp(e.handle, rsp, e.param.sess.ssn, offset, nullptr);
    return;
  }
  if (e.obx_event == OBX_SESSION_INFO_EVT) {
    UINT8 ssn = e.param.sess.ssn;
    // With no operation the number one lower is stored. The cast keeps it within a byte: 0 becomes
    // 255.
    if (p_cb->obx_oper == FTS_OP_NONE) ssn = UINT8(ssn - 1);
    // The offset is where the file in transfer stands.
    UINT32 timeout = e.param.sess.timeout, offset = p_cb->obx_oper == FTS_OP_NONE ? 0 : p_cb->obj_offset;
    bta_fs_co_suspend(p_cb->bd_addr, e.param.sess.p_sess_info, ssn, &timeout, &offset, p_cb->obx_oper,
                      p_cb->app_id);
    // No response is sent for this event. The session is registered as suspended straight away,
    // with the timeout and offset the call-out may have changed.
    OBX_AddSuspendedSession(p_cb->obx_handle, p_cb->bd_addr, e.param.sess.p_sess_info, timeout, ssn, offset);
    p_cb->suspended = TRUE;
    return;
  }
  OBX_ConnectRsp(e.handle, OBX_RSP_BAD_REQUEST, nullptr);
  p_cb->state = BTA_FTS_CONN_ST;
}

void bta_fts_conn_err_rsp(tBTA_FTS_CB*, tBTA_FTS_DATA* p_data) {
  OBX_ConnectRsp(p_data->obx_evt.handle, OBX_RSP_BAD_REQUEST, nullptr);
  utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
}

void bta_fts_disc_err_rsp(tBTA_FTS_CB*, tBTA_FTS_DATA* p_data) {
  OBX_DisconnectRsp(p_data->obx_evt.handle, OBX_RSP_BAD_REQUEST, nullptr);
  utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
}

void bta_fts_gasp_err_rsp(tBTA_FTS_CB*, tBTA_FTS_DATA* p_data) {
  // No sender posts this event; its packet is freed.
  utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
}

void bta_fts_obx_disc(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  tBTA_FTS_OBX_EVT& e = p_data->obx_evt;
  const BOOLEAN is_disc = e.obx_event == OBX_DISCONNECT_REQ_EVT;
  OBX_DisconnectRsp(e.handle, is_disc ? OBX_RSP_OK : OBX_RSP_BAD_REQUEST, nullptr);
  utl_freebuf(reinterpret_cast<void**>(&e.p_pkt));
  // Refusing a request the server does not know leaves the session up.
  if (!is_disc && p_cb->state == BTA_FTS_CLOSING_ST) p_cb->state = BTA_FTS_CONN_ST;
}

void bta_fts_obx_close(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  // While a call-out runs the clean-up has to wait. bta_fts_close_complete is made to run with
  // that call-out's result as p_data, too.
  if (!p_cb->cout_active) bta_fts_sm_execute(p_cb, BTA_FTS_CLOSE_CMPL_EVT, p_data);
}

void bta_fts_close_complete(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  p_cb->cout_active = FALSE;
  p_cb->restoring = FALSE;
  p_cb->get_waiting = FALSE;
  // Comes before the clean-up, so that a file opened too late is closed by it and a put's new file
  // is deleted.
  fts_adopt_open(p_cb, p_data);
  fts_clean_getput(p_cb, TRUE);
  fts_end_listing(p_cb);
  p_cb->acc_active = 0;
  p_cb->obx_oper = FTS_OP_NONE;
  bta_sys_conn_close(BTA_ID_FTS, p_cb->app_id, p_cb->bd_addr);
  tBTA_FTS data{};
  bdcpy(data.bd_addr, p_cb->bd_addr);
  if (p_cb->p_cback) p_cb->p_cback(BTA_FTS_CLOSE_EVT, &data);
  // The address is cleared only after the connection manager and the client were given it.
  std::memset(p_cb->bd_addr, 0, BD_ADDR_LEN);
  // p_data may be a call-out's result as well as an OBEX event, so the event number is checked
  // before the packet field is read.
  if (p_data && p_data->hdr.event >= BTA_FTS_OBX_CONN_EVT && p_data->hdr.event <= BTA_FTS_OBX_SETPATH_EVT &&
      p_data->obx_evt.p_pkt) {
    APPL_TRACE_WARNING("FTS: OBX CLOSE CALLED WITH non-NULL Packet!!!");
    utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
  }
}

void bta_fts_obx_abort(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  utl_freebuf(reinterpret_cast<void**>(&p_data->obx_evt.p_pkt));
  // Stays so when neither a listing, a get nor a put is marked. A delete, set path or action
  // waiting for the client leaves obx_oper at FTS_OP_NONE, so an abort of it is answered with bad
  // request.
  UINT8 rsp = OBX_RSP_BAD_REQUEST;
  const UINT8 op = p_cb->obx_oper & ~FTS_OP_RESUME;
  if (op == FTS_OP_LISTING) {
    fts_end_listing(p_cb);
    rsp = OBX_RSP_OK;
  } else if (op == FTS_OP_GET_FILE || op == FTS_OP_PUT_FILE) {
    fts_clean_getput(p_cb, TRUE);
    rsp = OBX_RSP_OK;
  }
  OBX_AbortRsp(p_cb->obx_handle, rsp, nullptr);
}

void bta_fts_obx_get(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  tBTA_FTS_OBX_EVT& e = p_data->obx_evt;
  BT_HDR* p_pkt = e.p_pkt;
  // Taken out of the event, so this function alone owns the packet and each way out must free it.
  e.p_pkt = nullptr;
  APPL_TRACE_EVENT("bta_fts_obx_get:%d", p_cb->obx_oper);
  if (p_cb->obx_oper & FTS_OP_RESUME) {
    p_cb->obx_oper &= ~FTS_OP_RESUME;
    APPL_TRACE_EVENT("ssn:%d resume ssn:%d, op:%d", e.param.get.ssn, p_cb->resume_ssn, p_cb->obx_oper);
    if (p_cb->obx_oper == FTS_OP_LISTING) {
      if (p_pkt) GKI_freebuf(p_pkt);
      listing_fail(p_cb, OBX_RSP_INTERNAL_SERVER_ERROR);
      return;
    }
    // The peer may ask for another packet than the one the file was reopened for; the call-out is
    // told the number asked for before the next read. This needs the open file, so it is skipped
    // while the reopening still runs.
    if (e.param.get.ssn != p_cb->resume_ssn && p_cb->fd >= 0) {
      APPL_TRACE_EVENT("ssn:%d resume ssn:%d", e.param.get.ssn, p_cb->resume_ssn);
      bta_fs_co_sess_ssn(p_cb->fd, e.param.get.ssn, p_cb->app_id);
    }
  }
  if (p_cb->obx_oper == FTS_OP_LISTING) {
    if (p_pkt) GKI_freebuf(p_pkt);
    listing_continue(p_cb);
    return;
  }
  if (p_cb->obx_oper == FTS_OP_GET_FILE) {
    if (p_pkt) GKI_freebuf(p_pkt);
    if (p_cb->restoring)
      p_cb->get_waiting = TRUE;  // answered once the file is open again
    else
      get_file_next(p_cb);
    return;
  }
  if (p_cb->obx_oper != FTS_OP_NONE) {
    // A get while a put runs.
    if (p_pkt) GKI_freebuf(p_pkt);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  if (take_buf(&p_cb->p_name, name_size()) == nullptr) {
    if (p_pkt) GKI_freebuf(p_pkt);
    OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  const BOOLEAN has_name = read_name(p_cb, p_pkt);
  // A null p_name stands for a missing header: listing_path takes it as the current folder, and
  // get_file_start refuses it.
  if (!has_name) free_buf(&p_cb->p_name);
  UINT8* type = nullptr;
  UINT16 type_len = 0;
  BOOLEAN listing = FALSE;
  if (p_pkt && OBX_ReadTypeHdr(p_pkt, &type, &type_len)) {
    const size_t n = strlen(BTA_FTS_FOLDER_LISTING_TYPE);
    // The type is 21 characters long and is accepted with or without a terminating zero, so as 21
    // or 22 bytes. The length is tested first, which keeps both type[n] and the comparison inside
    // the header.
    listing = (type_len == n || (type_len == n + 1 && type[n] == '\0')) &&
              std::memcmp(type, BTA_FTS_FOLDER_LISTING_TYPE, n) == 0;
  }
  // type points into the packet, so the comparison had to be finished before this.
  if (p_pkt) GKI_freebuf(p_pkt);
  if (listing) {
    if (p_cb->p_name && p_cb->p_name[0] && !bta_fs_name_ok(p_cb->p_name, FALSE)) {
      free_op_bufs(p_cb);
      OBX_GetRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
      return;
    }
    listing_start(p_cb);
  } else {
    APPL_TRACE_EVENT("FTS File Get: Name [%s]", p_cb->p_name ? p_cb->p_name : "");
    get_file_start(p_cb);
  }
}

void bta_fts_obx_put(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  tBTA_FTS_OBX_EVT& e = p_data->obx_evt;
  BT_HDR* p_pkt = e.p_pkt;
  e.p_pkt = nullptr;
  APPL_TRACE_EVENT("bta_fts_obx_put oper=x%x", p_cb->obx_oper);
  if (p_cb->obx_oper & FTS_OP_RESUME) {
    APPL_TRACE_EVENT("bta_fts_obx_put ssn:%d resume ssn:%d", e.param.put.ssn, p_cb->resume_ssn);
    p_cb->obx_oper &= ~FTS_OP_RESUME;
    if (e.param.put.ssn != p_cb->resume_ssn && p_cb->fd >= 0) {
      UINT8* b;
      UINT16 l;
      BOOLEAN end;
      if (UINT8(e.param.put.ssn + 1) == p_cb->resume_ssn && p_pkt && !OBX_ReadBodyHdr(p_pkt, &b, &l, &end))
        APPL_TRACE_EVENT("client did not get the last PUT response. Just want another response pkt");
      else
        bta_fs_co_sess_ssn(p_cb->fd, e.param.put.ssn, p_cb->app_id);
    }
  }
  if (p_pkt == nullptr) {
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  // Remembered for put_answer, which runs only after the write's result and decides there between
  // OK and Continue.
  p_cb->final_pkt = e.param.put.final;
  if (p_cb->obx_oper == FTS_OP_PUT_FILE) {
    if (p_cb->cout_active || p_cb->fd < 0) {
      // The peer sends on before its last packet was answered.
      GKI_freebuf(p_pkt);
      fts_clean_getput(p_cb, TRUE);
      OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
      return;
    }
    free_pkt(&p_cb->p_pkt);
    p_cb->p_pkt = p_pkt;
    put_write_body(p_cb, FALSE);
    return;
  }
  if (p_cb->obx_oper != FTS_OP_NONE) {
    GKI_freebuf(p_pkt);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  if (take_buf(&p_cb->p_name, name_size()) == nullptr) {
    GKI_freebuf(p_pkt);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  if (!read_name(p_cb, p_pkt)) {
    GKI_freebuf(p_pkt);
    free_op_bufs(p_cb);
    OBX_PutRsp(p_cb->obx_handle, OBX_RSP_BAD_REQUEST, nullptr);
    return;
  }
  // A delete needs nothing from the packet but the name, which has been copied, so the packet is
  // freed before the file system is asked.
  if (e.param.put.type == OBX_PT_DELETE) {
    APPL_TRACE_EVENT("FTS File/Folder Delete: Name [%s]", p_cb->p_name);
    GKI_freebuf(p_pkt);
    fts_delete(p_cb);
    return;
  }
  APPL_TRACE_EVENT("FTS File Put: Name [%s]", p_cb->p_name);
  put_first_packet(p_cb, p_pkt);
}

void bta_fts_obx_setpath(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  tBTA_FTS_OBX_EVT& e = p_data->obx_evt;
  BT_HDR* p_pkt = e.p_pkt;
  e.p_pkt = nullptr;
  const UINT8 flags = e.param.sp.flags;
  UINT8 rsp;
  // Backup is accepted only together with the no-create flag: backup alone would mean going up and
  // making a folder in one request.
  if (e.handle != p_cb->obx_handle || (flags & (OBX_SPF_BACKUP | OBX_SPF_NO_CREATE)) == OBX_SPF_BACKUP) {
    rsp = OBX_RSP_BAD_REQUEST;
  } else if (p_cb->obx_oper != FTS_OP_NONE || p_cb->acc_active) {
    rsp = OBX_RSP_BAD_REQUEST;
  } else if (take_buf(&p_cb->p_name, name_size()) == nullptr || take_buf(&p_cb->p_path, path_size()) == nullptr) {
    rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
  } else {
    const BOOLEAN has_name = read_name(p_cb, p_pkt);
    // fts_chdir and fts_mkdir look at the first character, so the buffer has to hold an empty
    // string when no name was read.
    if (!has_name) p_cb->p_name[0] = '\0';
    if (flags & OBX_SPF_NO_CREATE) {
      rsp = fts_chdir(p_cb, flags & OBX_SPF_BACKUP, has_name);
    } else {
      rsp = fts_mkdir(p_cb, has_name);
      // A request to create a folder that is already there becomes a plain change into it. backup
      // is FALSE because the flag test above let no backup through without no-create.
      if (rsp == FTS_MKDIR_EXISTS) rsp = fts_chdir(p_cb, FALSE, has_name);
    }
  }
  if (p_pkt) GKI_freebuf(p_pkt);
  // The name and path buffers stay, because bta_fts_api_accessrsp still needs the path.
  if (rsp == 0) return;  // the client's answer follows
  free_buf(&p_cb->p_name);
  free_buf(&p_cb->p_path);
  OBX_SetPathRsp(e.handle, rsp, nullptr);
}

void bta_fts_obx_action(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  tBTA_FTS_OBX_EVT& e = p_data->obx_evt;
  BT_HDR* p_pkt = e.p_pkt;
  e.p_pkt = nullptr;
  UINT8 action = 0xFF;
  UINT8 rsp = 0;
  if (e.handle != p_cb->obx_handle || p_pkt == nullptr || !OBX_ReadActionIdHdr(p_pkt, &action) ||
      p_cb->obx_oper != FTS_OP_NONE || p_cb->acc_active) {
    rsp = OBX_RSP_BAD_REQUEST;
  } else if (take_buf(&p_cb->p_name, name_size()) == nullptr || take_buf(&p_cb->p_path, path_size()) == nullptr ||
             take_buf(&p_cb->p_dest_path, UINT16(p_bta_fs_cfg->max_file_len + p_bta_fs_cfg->max_path_len + 2)) ==
                 nullptr) {
    rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
  } else if (!read_name(p_cb, p_pkt) || p_cb->p_name[0] == '\0' || !bta_fs_name_ok(p_cb->p_name, FALSE)) {
    rsp = OBX_RSP_BAD_REQUEST;
  } else if (!join_path(p_cb->p_path, p_cb->p_workdir, p_cb->p_name)) {
    rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
  } else {
    BOOLEAN is_dir = FALSE;
    // Cleared first, so a request without the header shows zeros instead of an earlier request's
    // permissions. Copy and move pass these values on as well.
    std::memset(p_cb->perms, 0, 3);
    const BOOLEAN has_perms = OBX_ReadPermissionHdr(p_pkt, &p_cb->perms[0], &p_cb->perms[1], &p_cb->perms[2]);
    if (bta_fs_co_access(p_cb->p_path, BTA_FS_ACC_EXIST, &is_dir, p_cb->app_id) != BTA_FS_ST_OK) {
      rsp = OBX_RSP_NOT_FOUND;
    } else if (action == OBX_ACT_PERMISSION) {
      if (!has_perms)
        rsp = OBX_RSP_BAD_REQUEST;
      else
        fts_access_req(p_cb, BTA_FT_OPER_SET_PERM, p_cb->p_path, nullptr);
    } else {
      // Copy and move: the destination from the root when it begins with
      // a separator, else from the current folder.
      char* dest = static_cast<char*>(GKI_getbuf(name_size()));
      const BOOLEAN has_dest = dest && OBX_ReadUtf8DestNameHdr(p_pkt, reinterpret_cast<UINT8*>(dest), name_size());
      if (!has_dest || dest[0] == '\0' || !bta_fs_name_ok(dest, TRUE)) {
        rsp = OBX_RSP_BAD_REQUEST;
      } else {
        const BOOLEAN from_root = dest[0] == '/';
        const int n = snprintf(p_cb->p_dest_path, path_size(), "%s%c%s",
                               from_root ? p_cb->p_rootpath : p_cb->p_workdir, p_bta_fs_cfg->path_separator,
                               from_root ? dest + 1 : dest);
        // After the length, the destination must be absent: only BTA_FS_ST_FAIL from the existence
        // check lets the request go on. One that is there, or whose check is denied, is a bad
        // request, so a copy or move is not offered to the client over an existing entry.
        if (n < 0 || n >= int(path_size()))
          rsp = OBX_RSP_INTERNAL_SERVER_ERROR;
        else if (bta_fs_co_access(p_cb->p_dest_path, BTA_FS_ACC_EXIST, &is_dir, p_cb->app_id) != BTA_FS_ST_FAIL)
          rsp = OBX_RSP_BAD_REQUEST;
        else
          fts_access_req(p_cb, action == OBX_ACT_COPY ? BTA_FT_OPER_COPY_ACT : BTA_FT_OPER_MOVE_ACT, p_cb->p_path,
                         p_cb->p_dest_path);
      }
      if (dest) GKI_freebuf(dest);
    }
  }
  if (p_pkt) GKI_freebuf(p_pkt);
  // With rsp at 0 the client has been asked, and the buffers and the response wait for
  // bta_fts_api_accessrsp.
  if (rsp) action_done(p_cb, rsp);
}

void bta_fts_api_accessrsp(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  const tBTA_FTS_API_ACCESSRSP& a = p_data->access_rsp;
  APPL_TRACE_DEBUG("bta_fts_api_accessrsp op:%d/%d access:%d", a.oper, p_cb->acc_active, a.access);
  // Drops late and repeated answers. After a put was allowed acc_active is 0, so a second answer
  // for BTA_FT_OPER_PUT (1) no longer matches and cannot open the file twice.
  if (a.oper != p_cb->acc_active) {
    APPL_TRACE_WARNING("FTS ACCRSP: not match active:%d, rsp:%d", p_cb->acc_active, a.oper);
    return;
  }
  const tBTA_FT_OPER pending = p_cb->acc_active;
  p_cb->acc_active = 0;
  const BOOLEAN allow = a.access == BTA_FT_ACCESS_ALLOW;
  switch (a.oper) {
    case BTA_FT_OPER_PUT:
      if (!allow) {
        // The file was never opened, so this only frees the packet and buffers and resets the
        // operation; the client gets no completion event for what it refused.
        fts_clean_getput(p_cb, TRUE);
        OBX_PutRsp(p_cb->obx_handle, OBX_RSP_UNAUTHORIZED, nullptr);
        return;
      }
      // The client's name is the path the file is stored under; one that
      // does not fit is refused rather than cut to another file's name.
      if (a.p_name[0]) {
        if (strlen(a.p_name) >= path_size()) {
          fts_clean_getput(p_cb, TRUE);
          OBX_PutRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
          return;
        }
        snprintf(p_cb->p_path, path_size(), "%s", a.p_name);
      }
      p_cb->cout_active = TRUE;
      // An existing file is emptied. The announced length goes along and is 0xFFFFFFFF when the
      // peer gave none. The result arrives in bta_fts_ci_open, and the first packet waits in p_pkt
      // until then.
      bta_fs_co_open(p_cb->p_path, BTA_FS_OPEN_CREATE | BTA_FS_OPEN_TRUNC | BTA_FS_OPEN_RDWR, p_cb->file_length,
                     BTA_FTS_CI_OPEN_EVT, p_cb->app_id);
      return;
    case BTA_FT_OPER_GET:
      if (!allow) {
        fts_clean_getput(p_cb, TRUE);
        OBX_GetRsp(p_cb->obx_handle, OBX_RSP_UNAUTHORIZED, nullptr);
        return;
      }
      p_cb->cout_active = TRUE;
      bta_fs_co_open(p_cb->p_path, BTA_FS_OPEN_RDONLY, 0, BTA_FTS_CI_OPEN_EVT, p_cb->app_id);
      return;
    case BTA_FT_OPER_DEL_FILE:
    case BTA_FT_OPER_DEL_DIR: {
      UINT8 rsp = OBX_RSP_UNAUTHORIZED;
      if (allow) {
        // Unlike an open, this gives its result at once, so no call-out is marked and the response
        // goes out from here. The client is told before the path is freed, and only when it had
        // allowed the delete.
        tBTA_FS_CO_STATUS s = a.oper == BTA_FT_OPER_DEL_FILE ? bta_fs_co_unlink(p_cb->p_path, p_cb->app_id)
                                                             : bta_fs_co_rmdir(p_cb->p_path, p_cb->app_id);
        report_obj(p_cb, BTA_FTS_DEL_CMPL_EVT, p_cb->p_path, s == BTA_FS_ST_OK ? BTA_FTS_OK : BTA_FTS_FAIL);
        rsp = fs_status_rsp(s);
      }
      free_op_bufs(p_cb);
      p_cb->obx_oper = FTS_OP_NONE;
      OBX_PutRsp(p_cb->obx_handle, rsp, nullptr);
      return;
    }
    case BTA_FT_OPER_CHG_DIR: {
      UINT8 rsp = OBX_RSP_UNAUTHORIZED;
      if (allow) {
        set_workdir(p_cb, p_cb->p_path);
        rsp = OBX_RSP_OK;
      }
      free_buf(&p_cb->p_name);
      free_buf(&p_cb->p_path);
      OBX_SetPathRsp(p_cb->obx_handle, rsp, nullptr);
      return;
    }
    case BTA_FT_OPER_MK_DIR: {
      UINT8 rsp = OBX_RSP_UNAUTHORIZED;
      if (allow) {
        tBTA_FS_CO_STATUS s = bta_fs_co_mkdir(p_cb->p_path, p_cb->app_id);
        // A folder just made also becomes the current one; after a failure the current folder
        // stays.
        if (s == BTA_FS_ST_OK) set_workdir(p_cb, p_cb->p_path);
        rsp = fs_status_rsp(s);
      }
      free_buf(&p_cb->p_name);
      free_buf(&p_cb->p_path);
      OBX_SetPathRsp(p_cb->obx_handle, rsp, nullptr);
      return;
    }
    case BTA_FT_OPER_COPY_ACT:
    case BTA_FT_OPER_MOVE_ACT:
    case BTA_FT_OPER_SET_PERM:
      if (!allow) {
        action_done(p_cb, OBX_RSP_UNAUTHORIZED);
        return;
      }
      p_cb->cout_active = TRUE;
      // Copy, move and set permissions report with the same event as a file open. This mark makes
      // bta_fts_ci_open answer the action instead of looking for a get or put.
      p_cb->action_active = TRUE;
      if (a.oper == BTA_FT_OPER_COPY_ACT)
        bta_fs_co_copy(p_cb->p_path, p_cb->p_dest_path, p_cb->perms, BTA_FTS_CI_OPEN_EVT, p_cb->app_id);
      else if (a.oper == BTA_FT_OPER_MOVE_ACT)
        bta_fs_co_rename(p_cb->p_path, p_cb->p_dest_path, p_cb->perms, BTA_FTS_CI_OPEN_EVT, p_cb->app_id);
      else
        bta_fs_co_set_perms(p_cb->p_path, p_cb->perms, BTA_FTS_CI_OPEN_EVT, p_cb->app_id);
      return;
    default:
      // Reached when the client answers a listing's notification: its operation 0 equals the 0 of
      // nothing pending and so passes the match above. The mark is put back and nothing is sent to
      // the peer.
      p_cb->acc_active = pending;
      APPL_TRACE_WARNING("FTS ACCRSP: Unknown tBTA_FT_OPER value (%d)", a.oper);
      return;
  }
}

// ---- call-in results ----

namespace {

// The resumed operation's file, reopened at the object offset (or not):
// a get the peer asked for meanwhile goes on now.
void restored_open_result(tBTA_FTS_CB* p_cb, const tBTA_FS_CI_OPEN_EVT& o) {
  // Both marks are cleared before anything else, since a waiting get may start the next read from
  // here.
  p_cb->restoring = FALSE;
  const BOOLEAN get_waiting = p_cb->get_waiting;
  p_cb->get_waiting = FALSE;
  const UINT8 op = p_cb->obx_oper & ~FTS_OP_RESUME;
  if (o.status != BTA_FS_ST_OK || o.fd < 0 || (op != FTS_OP_GET_FILE && op != FTS_OP_PUT_FILE)) {
    APPL_TRACE_WARNING("FTS: the resumed operation's file did not reopen (%d)", o.status);
    // This descriptor never got into the control block, so fts_clean_getput would not close it.
    if (o.status == BTA_FS_ST_OK && o.fd >= 0) bta_fs_co_close(o.fd, p_cb->app_id);
    fts_clean_getput(p_cb, TRUE);
    // Only a get that is already waiting is owed a response; otherwise the operation is dropped
    // quietly and the next request starts from none.
    if (get_waiting) OBX_GetRsp(p_cb->obx_handle, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  p_cb->fd = o.fd;
  // The resumed session has no path buffer yet. The name is needed for the completion event, and
  // to delete the partial file if a put is aborted later.
  if (o.p_file && take_buf(&p_cb->p_path, path_size())) snprintf(p_cb->p_path, path_size(), "%s", o.p_file);
  if (op == FTS_OP_GET_FILE) p_cb->file_length = o.file_size;
  APPL_TRACE_EVENT("FTS: resumed [%s] at offset %u", p_cb->p_path ? p_cb->p_path : "", unsigned(p_cb->obj_offset));
  if (get_waiting) get_file_next(p_cb);
}

}  // namespace

void bta_fts_ci_open(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  if (fts_ci_common(p_cb, p_data)) return;
  const tBTA_FS_CI_OPEN_EVT& o = p_data->open_evt;
  // The order of the tests matters, as one event serves three purposes: a resumed operation's
  // reopening, the end of an action, and the open of a new get or put. obx_oper alone would not
  // tell them apart.
  if (p_cb->restoring) {
    restored_open_result(p_cb, o);
    return;
  }
  if (p_cb->action_active) {
    p_cb->action_active = FALSE;
    p_cb->obx_oper = FTS_OP_NONE;
    action_done(p_cb, action_status_rsp(o.status));
    return;
  }
  switch (p_cb->obx_oper) {
    case FTS_OP_GET_FILE:
      get_open_result(p_cb, o);
      break;
    case FTS_OP_PUT_FILE:
      put_open_result(p_cb, o);
      break;
    default:
      // Nobody waits for it (the operation was aborted): let go of the file.
      if (o.status == BTA_FS_ST_OK && o.fd >= 0) bta_fs_co_close(o.fd, p_cb->app_id);
      break;
  }
}

void bta_fts_ci_read(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  if (fts_ci_common(p_cb, p_data)) return;
  const tBTA_FS_CI_READ_EVT& r = p_data->read_evt;
  // A result that comes after its get was aborted finds another operation or descriptor and is
  // dropped without a response.
  if (p_cb->obx_oper != FTS_OP_GET_FILE || r.fd != p_cb->fd || p_cb->p_pkt == nullptr) return;
  UINT8 rsp = r.status == BTA_FS_ST_OK    ? OBX_RSP_CONTINUE
              : r.status == BTA_FS_ST_EOF ? OBX_RSP_OK
                                          : OBX_RSP_INTERNAL_SERVER_ERROR;
  if (rsp == OBX_RSP_INTERNAL_SERVER_ERROR) {
    p_cb->obx_oper = FTS_OP_NONE;
    BT_HDR* p = p_cb->p_pkt;
    p_cb->p_pkt = nullptr;
    OBX_GetRsp(p_cb->obx_handle, rsp, p);
    // Back to the get for the clean-up, which closes the file and reports the completion with
    // BTA_FTS_FAIL.
    p_cb->obx_oper = FTS_OP_GET_FILE;
    fts_clean_getput(p_cb, TRUE);
    return;
  }
  // Never more than the room asked for. With room for 600 bytes and a file of 1000, the first read
  // gives 600 with Continue; the second gives 400 at the end of the file, which closes the last
  // body, answers OK and leaves obj_offset at 1000.
  UINT16 n = r.num_read > p_cb->bytes ? p_cb->bytes : r.num_read;
  if (rsp == OBX_RSP_CONTINUE && n < p_cb->bytes)
    APPL_TRACE_WARNING("FTS Read: Requested (0x%04x), Read In (0x%04x)", p_cb->bytes, n);
  OBX_AddBodyEnd(p_cb->p_pkt, p_cb->p_start, n, rsp == OBX_RSP_OK);
  if (n) report_progress(p_cb, n);
  p_cb->obj_offset += n;
  BT_HDR* p = p_cb->p_pkt;
  p_cb->p_pkt = nullptr;
  OBX_GetRsp(p_cb->obx_handle, rsp, p);
  // Last, because it resets file_length, which the progress report above still uses, and closes
  // the transfer only once its final response is out.
  if (rsp == OBX_RSP_OK) fts_clean_getput(p_cb, FALSE);
}

void bta_fts_ci_write(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  if (fts_ci_common(p_cb, p_data)) return;
  const tBTA_FS_CI_WRITE_EVT& w = p_data->write_evt;
  if (p_cb->obx_oper != FTS_OP_PUT_FILE || w.fd != p_cb->fd) return;
  if (w.status == BTA_FS_ST_OK) {
    // Counted before put_answer, which on the final packet runs the clean-up that sets bytes to 0.
    p_cb->obj_offset += p_cb->bytes;
    put_answer(p_cb, OBX_RSP_OK, p_cb->bytes);
    return;
  }
  // The partial file is closed and deleted and the client told of the failure before the peer gets
  // its answer.
  fts_clean_getput(p_cb, TRUE);
  OBX_PutRsp(p_cb->obx_handle, w.status == BTA_FS_ST_NO_SPACE ? OBX_RSP_DATABASE_FULL : OBX_RSP_INTERNAL_SERVER_ERROR,
             nullptr);
}

void bta_fts_ci_direntry(tBTA_FTS_CB* p_cb, tBTA_FTS_DATA* p_data) {
  if (fts_ci_common(p_cb, p_data)) return;
  // The listing was aborted or has failed while the entry was fetched; the entry is dropped.
  if (p_cb->obx_oper != FTS_OP_LISTING || p_cb->p_pkt == nullptr) return;
  switch (p_data->getdir_evt.status) {
    case BTA_FS_ST_OK:
      listing_add_entry(p_cb);
      break;
    case BTA_FS_ST_END_OF_DIR: {
      // Has to come first, as it completes the listing text and the written count is read right
      // after it.
      bta_fs_fl_body_finish(&p_cb->fl_body);
      OBX_AddBodyEnd(p_cb->p_pkt, p_cb->fl_body.p_start, p_cb->fl_body.written, TRUE);
      BT_HDR* p = p_cb->p_pkt;
      // Here the clean-up runs before the response, so the packet must be out of the control block
      // or fts_end_listing would free it.
      p_cb->p_pkt = nullptr;
      fts_end_listing(p_cb);
      OBX_GetRsp(p_cb->obx_handle, OBX_RSP_OK, p);
      break;
    }
    default:
      // Any other status means the folder could not be read on. The packet begun is thrown away,
      // and the peer gets an error instead of a listing that looks complete.
      listing_fail(p_cb, OBX_RSP_NOT_FOUND);
      break;
  }
}

UINT8 bta_fts_state() { return bta_fts_cb.state; }
UINT16 bta_fts_obx_handle() { return bta_fts_cb.obx_handle; }
UINT8 bta_fts_scn() { return bta_fts_cb.scn; }

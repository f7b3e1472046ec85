// OBEX commands of kvl_stack_peer: a server that stores what it is given
// and serves what it is asked for, and a client that puts, gets, sets
// paths, aborts and disconnects, over RFCOMM or L2CAP. Files live in the
// device root under /data/obex: the server's folder is /data/obex/srv
// (SetPath moves below it), the client reads and writes /data/obex/cl.
// A name from the peer that is empty or holds '/' or ".." is refused.
// Reports:
//   EVT obx_cl <handle> <event> <code 0x hex> [mtu]       each client event
//   EVT obx_put_done <handle> <code> <bytes sent>
//   EVT obx_get_done <handle> <code> <bytes> <FNV-1a, 8 hex digits>
//   EVT obx_sr <handle> <event> [details]                 each server event
//   EVT obx_sr_put <handle> <name> <bytes> <FNV-1a>      a Put stored whole
//   EVT obx_sr_get_req <handle> <headers> <final>        the request that starts a Get
// Passwords come in a command's arguments only; nothing here prints them.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>

#include "peer_commands.h"
#include "platform/android/device_root.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/obex/obx_api.h"
#include "stack/obex/obx_int.h"
#include "stack/rfcomm/port_int.h"

namespace kvl_peer {
namespace {

// Indexed by the numeric event value in evt_name, for server and client events alike, so the order
// must follow the event numbers. A name inserted in the middle would relabel every later event in
// the reports.
const char* const kEvtName[] = {"none",      "connect_req", "session_req", "disconnect_req", "put_req",
                                "get_req",   "setpath_req", "abort_req",   "action_req",     "connect_rsp",
                                "session_rsp", "disconnect_rsp", "put_rsp", "get_rsp",        "setpath_rsp",
                                "abort_rsp", "action_rsp",  "session_info", "close",         "timeout",
                                "password",  "ctrlr_changed"};
std::string evt_name(tOBX_EVENT e) { return e < sizeof kEvtName / sizeof kEvtName[0] ? kEvtName[e] : "?"; }

// Two digits are a minimum, not a limit: 5 prints as 0x05 and 0x1234 in full. The longest 32-bit
// result, ten characters and the terminator, fits the buffer.
std::string hx(unsigned v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%02x", v);
  return b;
}
std::string hex8(UINT32 v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}
// Takes the running hash and returns the new one, so a stream fed in pieces gives the same value
// as the whole at once. A new stream must start from 2166136261, which is why that constant
// appears wherever a transfer is reset.
UINT32 fnv(UINT32 h, const UINT8* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}
// Looks for ".." anywhere in the name, so "a..b" is refused as well. Both names sent by the peer
// and the local file names given to obx_put and obx_get pass through here.
bool safe_name(const std::string& n) {
  return !n.empty() && n.find('/') == std::string::npos && n.find("..") == std::string::npos;
}
// Creates the folder together with its missing parents and returns the full path. The mkdir
// results are ignored because most calls find the folders already there; a real failure shows up
// when the caller opens a file. With an empty server path the argument is "srv/", so callers that
// append "/" and a name produce a double slash, which the file system reads as one.
std::string dir_of(const std::string& rel) {
  std::string d = kvl_dev_path("/data/obex/" + rel);
  std::string acc;
  for (size_t i = 0; i < d.size(); ++i) {
    acc += d[i];
    // At each slash after the leading one, acc holds a parent's path: "/x/y/z" makes "/x/" and
    // "/x/y/" here, and the call after the loop makes the last level.
    if (d[i] == '/' && i) mkdir(acc.c_str(), 0755);
  }
  mkdir(d.c_str(), 0755);
  return d;
}
// Turns pairs of digits into bytes: "0a1F" gives 0x0a and 0x1f. An odd length fails before the
// output is touched, while a bad pair fails with the earlier bytes already in it. An empty string
// succeeds with an empty result.
bool parse_hex_bytes(const std::string& s, std::string* out) {
  if (s.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned long v;
    if (!parse_uint("0x" + s.substr(i, 2), &v)) return false;
    out->push_back(char(v));
  }
  return true;
}

// ---- server ----

struct Server {
  std::string password;
  // Written without a slash at either end, for example "a/b" after two SetPath requests; empty
  // means the server's folder itself.
  std::string cwd;  // below srv
  UINT16 obex_mtu = 0;  // declared in the Connect response when not 0
  UINT16 l2c_mtu = 0;   // the channel MTU given back once that response is built
  bool resumed = false;  // the next connect request is a resume's, answered already
};
struct SrvSession {
  // Not null while a Put is under way; srv_put tells a first packet from a later one by this.
  FILE* put = nullptr;
  // The full path rather than the bare name, so that close_put can delete a file left incomplete.
  std::string put_name;
  size_t put_bytes = 0;
  UINT32 put_hash = 2166136261u;
  FILE* get = nullptr;
  bool get_first = true;
};
std::map<tOBX_HANDLE, Server> g_servers;  // by registration handle
// Entries appear on first use and stay in the map; close_put and close_get return them to their
// starting state.
std::map<tOBX_HANDLE, SrvSession> g_ss;   // by session handle

// The low byte of a session handle is its server's registration handle, so 0x0103 and 0x0003 both
// reach entry 3. A handle without an entry gets a default one, with no password and an empty path.
Server& server_of(tOBX_HANDLE h) { return g_servers[tOBX_HANDLE(h & 0xFF)]; }

// Ends a Put and prepares the session for the next. With keep false the partial file is deleted,
// after it is closed. Clearing the name matters after a stored Put: a later abort or close calls
// this with keep false, and must find no name to delete.
void close_put(SrvSession& s, bool keep) {
  if (s.put) std::fclose(s.put);
  s.put = nullptr;
  if (!keep && !s.put_name.empty()) std::remove(s.put_name.c_str());
  s.put_name.clear();
  s.put_bytes = 0;
  s.put_hash = 2166136261u;
}
void close_get(SrvSession& s) {
  if (s.get) std::fclose(s.get);
  s.get = nullptr;
  s.get_first = true;
}

// Gives an empty string for a null packet or when no name can be read. Put and Get then refuse the
// request through safe_name, while SetPath takes it as a return to the server's folder.
std::string name_of(BT_HDR* p) {
  UINT8 n[256];
  if (!p || !OBX_ReadUtf8NameHdr(p, n, sizeof n)) return "";
  return reinterpret_cast<char*>(n);
}

// Handles one packet of a Put and answers it once on every path. The first packet must carry the
// name and opens the file; later ones only append, and their names are not looked at. The packet
// stays owned by sr_cback, so body pointers are good only during this call.
void srv_put(tOBX_HANDLE h, tOBX_EVT_PARAM param, BT_HDR* p) {
  SrvSession& s = g_ss[h];
  if (s.put == nullptr) {
    std::string name = name_of(p);
    if (param.put.type == 1) {  // a Put without body deletes
      // The name check comes first in the condition so that remove is never reached with a refused
      // name. A refused name and a failed removal get the same answer.
      UINT8 code = safe_name(name) && std::remove((dir_of("srv/" + server_of(h).cwd) + "/" + name).c_str()) == 0
                       ? OBX_RSP_OK
                       : OBX_RSP_NOT_FOUND;
      OBX_PutRsp(h, code, nullptr);
      return;
    }
    if (!safe_name(name)) {
      OBX_PutRsp(h, OBX_RSP_BAD_REQUEST, nullptr);
      return;
    }
    s.put_name = dir_of("srv/" + server_of(h).cwd) + "/" + name;
    s.put = std::fopen(s.put_name.c_str(), "wb");
    if (s.put == nullptr) {
      // The file was never opened, so its name is dropped before close_put could try to delete it.
      s.put_name.clear();
      OBX_PutRsp(h, OBX_RSP_INTERNAL_SERVER_ERROR, nullptr);
      return;
    }
  }
  UINT8* body;
  UINT16 len;
  BOOLEAN end;
  // A packet may hold headers only; nothing is written then, but it still needs its response below
  // or the client would not go on.
  if (p && OBX_ReadBodyHdr(p, &body, &len, &end) && len) {
    std::fwrite(body, 1, len, s.put);
    s.put_bytes += len;
    s.put_hash = fnv(s.put_hash, body, len);
  }
  if (param.put.final) {
    // The report needs only the last part of the path: ".../srv/a/x.bin" gives "x.bin". It has to
    // be sent before close_put, which clears the name, count and hash.
    std::string base = s.put_name.substr(s.put_name.rfind('/') + 1);
    emit("obx_sr_put " + std::to_string(h) + " " + base + " " + std::to_string(s.put_bytes) + " " + hex8(s.put_hash));
    // Closing before the OK is sent flushes the data, so the file is complete on disk when the
    // peer learns the result.
    close_put(s, true);
    OBX_PutRsp(h, OBX_RSP_OK, nullptr);
  } else {
    OBX_PutRsp(h, OBX_RSP_CONTINUE, nullptr);
  }
}

// Sends one packet of the file for each request. The first request opens the file and later ones
// continue from its read position, which is the only record of progress.
void srv_get(tOBX_HANDLE h, tOBX_EVT_PARAM param, BT_HDR* p) {
  SrvSession& s = g_ss[h];
  if (s.get == nullptr) {
    UINT8 bodies;
    // Reported before the name is checked, so refused requests and missing files show up too.
    // Continuation requests do not come here.
    emit("obx_sr_get_req " + std::to_string(h) + " " + std::to_string(p ? OBX_ReadNumHdrs(p, &bodies) : 0) + " " +
         std::to_string(param.get.final));
    std::string name = name_of(p);
    if (!safe_name(name)) {
      OBX_GetRsp(h, OBX_RSP_BAD_REQUEST, nullptr);
      return;
    }
    s.get = std::fopen((dir_of("srv/" + server_of(h).cwd) + "/" + name).c_str(), "rb");
    if (s.get == nullptr) {
      OBX_GetRsp(h, OBX_RSP_NOT_FOUND, nullptr);
      return;
    }
    s.get_first = true;
  }
  BT_HDR* r = OBX_HdrInit(h, 8200);
  if (r == nullptr) return;
  if (s.get_first) {
    // The size is found by seeking to the end; the seek back to the start must follow before the
    // first read, or the body would be empty.
    std::fseek(s.get, 0, SEEK_END);
    OBX_AddLengthHdr(r, UINT32(std::ftell(s.get)));
    std::fseek(s.get, 0, SEEK_SET);
    s.get_first = false;
  }
  UINT16 len = 0;
  UINT8* at = OBX_AddBodyStart(r, &len);
  // Reads straight into the packet, at most as many octets as OBX_AddBodyStart returned in len.
  size_t n = std::fread(at, 1, len, s.get);
  // The end has to be known now, so that the last data travels with the OK. When the file ends
  // exactly at a full read, no end mark is set yet: with len 1000 and a file of 2000, the second
  // read returns 1000 and only the extra fgetc finds the end. An empty file ends at once, with an
  // empty body.
  bool eof = n < len || std::feof(s.get) || std::fgetc(s.get) == EOF;
  // Puts back the octet taken by the look ahead; without this each packet boundary would lose one.
  if (!eof) std::fseek(s.get, -1, SEEK_CUR);
  OBX_AddBodyEnd(r, at, UINT16(n), eof);
  // With the file closed, the next Get request on this session is taken as a new one and must
  // bring a name.
  if (eof) close_get(s);
  OBX_GetRsp(h, eof ? OBX_RSP_OK : OBX_RSP_CONTINUE, r);
}

// Owns the packet and frees it after the switch, so every case has to leave with break, and the
// helpers may neither free it nor keep pointers into it.
void sr_cback(tOBX_HANDLE h, tOBX_EVENT ev, tOBX_EVT_PARAM param, BT_HDR* p) {
  std::string line = "obx_sr " + std::to_string(h) + " " + evt_name(ev);
  Server& srv = server_of(h);
  switch (ev) {
    case OBX_CONNECT_REQ_EVT:
      emit(line + " " + std::to_string(param.conn.mtu));
      srv.cwd.clear();
      if (srv.resumed) {
        // Valid for a single connect request; the next ordinary one must be answered again.
        srv.resumed = false;
        break;
      }
      // A peer whose OBEX maximum differs from the L2CAP MTU it configured
      // (its next channel's configuration names the MTU again).
      if (srv.obex_mtu != 0)
        if (tOBX_SERVER_SESS* s = obx_sr_get_scb(h)) s->xport.rx_mtu = srv.obex_mtu;
      // The response is built while rx_mtu holds the OBEX value, then the channel's value is put
      // back. With mtu 1000 and obex_mtu 500, the peer is told 500 while the channel goes on with
      // 1000. The session is looked up afresh after the call, so a session that no longer exists
      // is skipped.
      OBX_ConnectRsp(h, OBX_RSP_OK, nullptr);
      if (srv.obex_mtu != 0)
        if (tOBX_SERVER_SESS* s = obx_sr_get_scb(h)) s->xport.rx_mtu = srv.l2c_mtu;
      break;
    case OBX_SESSION_REQ_EVT:
      emit(line);
      // A suspension is kept for a resume; a resume's connect request follows.
      if (param.sess.sess_op == OBX_SESS_OP_SUSPEND) OBX_SessionRsp(h, OBX_RSP_OK, param.sess.ssn, 0, nullptr);
      // Any session request other than a resume clears the flag, so a stale one cannot suppress a
      // later Connect response.
      srv.resumed = param.sess.sess_op == OBX_SESS_OP_RESUME;
      break;
    case OBX_PASSWORD_EVT: {
      emit(line);
      tOBX_RESULT r = OBX_Password(h, reinterpret_cast<const UINT8*>(srv.password.data()), UINT8(srv.password.size()),
                                   reinterpret_cast<const UINT8*>("kvl"), 3);
      if (r != OBX_RESULT_OK) emit("obx_sr " + std::to_string(h) + " password_result " + std::to_string(r));
      break;
    }
    case OBX_PUT_REQ_EVT:
      srv_put(h, param, p);
      break;
    case OBX_GET_REQ_EVT:
      srv_get(h, param, p);
      break;
    case OBX_SETPATH_REQ_EVT: {
      std::string name = name_of(p);
      emit(line + " " + hx(param.sp.flags) + " " + (name.empty() ? "-" : name));
      UINT8 code = OBX_RSP_OK;
      if (param.sp.flags & OBX_SPF_BACKUP) {
        // Drops the last part of the path: "a/b" becomes "a", and "a" becomes empty. At the
        // server's folder it stays there, so backing up never leaves it.
        size_t cut = srv.cwd.rfind('/');
        srv.cwd = cut == std::string::npos ? "" : srv.cwd.substr(0, cut);
      } else if (name.empty()) {
        srv.cwd.clear();
      } else if (!safe_name(name)) {
        code = OBX_RSP_BAD_REQUEST;
      } else {
        // The new path is built aside and stored only on success; a refused SetPath leaves the
        // current folder as it was.
        std::string next = srv.cwd.empty() ? name : srv.cwd + "/" + name;
        struct stat st;
        // Checked before dir_of runs, because dir_of would create the folder and the no-create
        // flag could no longer be honoured.
        bool exists = stat(kvl_dev_path("/data/obex/srv/" + next).c_str(), &st) == 0;
        if (!exists && (param.sp.flags & OBX_SPF_NO_CREATE))
          code = OBX_RSP_NOT_FOUND;
        else
          srv.cwd = next, dir_of("srv/" + next);
      }
      OBX_SetPathRsp(h, code, nullptr);
      break;
    }
    case OBX_ABORT_REQ_EVT:
      emit(line);
      // An aborted Put leaves no partial file behind. Both transfers are ended before the
      // response, so the peer's next request starts a new one.
      close_put(g_ss[h], false);
      close_get(g_ss[h]);
      OBX_AbortRsp(h, OBX_RSP_OK, nullptr);
      break;
    case OBX_DISCONNECT_REQ_EVT:
      emit(line);
      OBX_DisconnectRsp(h, OBX_RSP_OK, nullptr);
      break;
    case OBX_CLOSE_IND_EVT:
      emit(line);
      // The connection can go in the middle of a transfer, so this cleans up like an abort, but
      // with nobody left to answer.
      close_put(g_ss[h], false);
      close_get(g_ss[h]);
      break;
    default:
      emit(line);
      break;
  }
  if (p) GKI_freebuf(p);
}

// The RFCOMM channel's services, without security, both directions.
void secure_rfc(unsigned long scn) {
  static UINT8 next_id = 80;
  UINT8 id = next_id;
  // Ids are used in pairs, one for the multiplexer's record and one for the channel's: 80 and 81
  // on the first call, 82 and 83 on the next. Both directions share the pair.
  next_id = UINT8(next_id + 2);
  for (BOOLEAN orig : {FALSE, TRUE}) {
    BTM_SetSecurityLevel(orig, "RFCOMM", id, 0, RFCOMM_PSM, 0, 0);
    BTM_SetSecurityLevel(orig, "OBEX", UINT8(id + 1), 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, UINT32(scn));
  }
}

// Channel and PSM are both required; channel 0 skips the RFCOMM security records. An option with a
// missing or unusable value matches no branch, so it ends as "bad option" and no server is
// started.
bool cmd_server(const Args& a, std::string* reply) {
  unsigned long scn = 0, psm = 0, n = 0;
  if (!arg_num(a, 0, 30, &scn, reply) || !arg_num(a, 1, 0xFFFF, &psm, reply)) return false;
  tOBX_StartParams sp{};
  // Declared outside the loop because sp only points to it, and it must still exist when
  // OBX_StartServer is called.
  tOBX_TARGET target{};
  std::string password;
  unsigned long obex_mtu = 0;
  sp.scn = UINT8(scn);
  sp.psm = UINT16(psm);
  sp.mtu = OBX_MAX_MTU;
  // One session at a time is what allows the current folder and the resume flag to live in Server
  // instead of in each session.
  sp.max_sessions = 1;
  for (size_t i = 2; i < a.size(); ++i) {
    std::string bytes;
    // The size limit is tested before the copy into the fixed array below.
    if (a[i] == "target" && i + 1 < a.size() && parse_hex_bytes(a[i + 1], &bytes) && bytes.size() <= 16) {
      target.len = UINT16(bytes.size());
      std::memcpy(target.target, bytes.data(), bytes.size());
      sp.p_target = &target;
      ++i;
    } else if (a[i] == "auth" && i + 1 < a.size()) {
      sp.authenticate = TRUE;
      password = a[++i];
    } else if (a[i] == "srm") {
      sp.srm = OBX_SRM_ENABLE;
    } else if (a[i] == "unmerged") {
      sp.get_unmerged = TRUE;
    } else if (a[i] == "nonce" && i + 1 < a.size() && parse_uint(a[i + 1], &n)) {
      sp.nonce = UINT32(n);
      ++i;
    } else if (a[i] == "mtu" && i + 1 < a.size() && parse_uint(a[i + 1], &n) && n <= 0xFFFF) {
      sp.mtu = UINT16(n);
      ++i;
    } else if (a[i] == "obex_mtu" && i + 1 < a.size() && parse_uint(a[i + 1], &obex_mtu) && obex_mtu <= 0xFFFF) {
      ++i;
    } else {
      return arg_fail(reply, "bad option " + a[i]);
    }
  }
  sp.p_cback = sr_cback;
  // Registered before the server starts, so that the records are there for the first connection.
  if (scn) secure_rfc(scn);
  tOBX_HANDLE h = 0;
  tOBX_RESULT r = OBX_StartServer(&sp, &h);
  if (r != OBX_RESULT_OK) return arg_fail(reply, "result " + std::to_string(r));
  // The key is cut to the low byte as in server_of. Replacing the whole record drops the folder
  // and resume flag of an earlier server with the same handle. The last field takes sp.mtu after
  // the options were read, so it is the MTU really in use.
  g_servers[tOBX_HANDLE(h & 0xFF)] = Server{password, "", UINT16(obex_mtu), sp.mtu};
  *reply = std::to_string(h);
  return true;
}

bool cmd_stop(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (!arg_num(a, 0, 0xFFFF, &h, reply)) return false;
  tOBX_RESULT r = OBX_StopServer(tOBX_HANDLE(h));
  return r == OBX_RESULT_OK ? true : arg_fail(reply, "result " + std::to_string(r));
}

// ---- client ----

struct Client {
  std::string password;
  bool challenge = false;
  FILE* put = nullptr;
  // put_sent counts file octets handed to requests, without headers. abort_after 0 means no abort
  // is planned.
  size_t put_size = 0, put_sent = 0, abort_after = 0;
  // put_final_sent keeps put_next from sending anything after the last packet.
  bool put_first = false, put_final_sent = false;
  FILE* get = nullptr;
  size_t got = 0;
  UINT32 hash = 2166136261u;
  // Keeps at most one pump message queued for a handle.
  bool pump_posted = false;
};
std::map<tOBX_HANDLE, Client> g_cl;
// A suspended reliable session, kept for obx_resume.
struct Suspended {
  UINT8 info[OBX_SESS_INFO_SIZE];
  UINT8 ssn;
};
// Keyed by the handle the client had when it was suspended. It is separate from g_cl because that
// entry is erased when the channel closes, while this one must last until a resume succeeds.
std::map<tOBX_HANDLE, Suspended> g_suspended;

// Lets cl_cback ask for the next request without sending it from inside the stack's callback: the
// message goes to the BTU task and on_pump_msg sends later. The handle travels in layer_specific.
// The flag is set only once a buffer exists, so a failed allocation does not block later posts.
void post_pump(tOBX_HANDLE h) {
  Client& c = g_cl[h];
  if (c.pump_posted) return;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(BT_HDR_SIZE));
  if (p == nullptr) return;
  c.pump_posted = true;
  p->event = kObexPumpMsg;
  p->len = p->offset = 0;
  p->layer_specific = h;
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}

// Sends one packet of the file. cmd_put calls it for the first, and each CONTINUE response leads
// back here through the pump.
void put_next(tOBX_HANDLE h) {
  Client& c = g_cl[h];
  if (c.put == nullptr || c.put_final_sent) return;
  // Tested before a packet is built, so the abort replaces the next Put. With a limit of 10000 and
  // bodies of 4000, three packets go out and the abort follows at 12000. If the final packet has
  // already gone, the check above returns first and no abort is sent.
  if (c.abort_after && c.put_sent >= c.abort_after) {
    c.abort_after = 0;
    OBX_AbortReq(h, nullptr);
    return;
  }
  BT_HDR* p = OBX_HdrInit(h, 8200);
  if (p == nullptr) return;
  // Only the first packet names the object and its length. The name sent is fixed, whatever the
  // local file is called, and both headers go in before the body is started.
  if (c.put_first) {
    OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>("obex.bin"));
    OBX_AddLengthHdr(p, UINT32(c.put_size));
    c.put_first = false;
  }
  UINT16 len = 0;
  UINT8* at = OBX_AddBodyStart(p, &len);
  size_t n = std::fread(at, 1, len, c.put);
  // True as soon as the total reaches the size measured in cmd_put: 9000 octets in bodies of 4000
  // end with the third packet. An empty file gives a single packet that is already final.
  bool final = c.put_sent + n >= c.put_size;
  OBX_AddBodyEnd(p, at, UINT16(n), final);
  c.put_sent += n;
  // Count and flag are updated before the request is sent, so a response to it finds them current.
  c.put_final_sent = final;
  tOBX_RESULT r = OBX_PutReq(h, final, p);
  if (r != OBX_RESULT_OK) emit("obx_cl " + std::to_string(h) + " put_result " + std::to_string(r));
}

std::map<tOBX_HANDLE, BT_HDR*> g_split_next;  // the second packet of a split Get request

// For a split request the first call sends the stored second packet; further calls have none and
// just ask for more data. The entry leaves the map before the packet is handed over, so the close
// event cannot free it again.
void get_next(tOBX_HANDLE h) {
  BT_HDR* p = nullptr;
  auto it = g_split_next.find(h);
  if (it != g_split_next.end()) {
    p = it->second;
    g_split_next.erase(it);
  }
  OBX_GetReq(h, TRUE, p);
}

void on_pump_msg(BT_HDR* p_msg) {
  // Copied out first because the message is freed on the next line.
  tOBX_HANDLE h = p_msg->layer_specific;
  GKI_freebuf(p_msg);
  // The client may have closed while the message was queued. Using find instead of [] keeps a
  // closed handle from coming back as an empty entry.
  auto it = g_cl.find(h);
  if (it == g_cl.end()) return;
  // Cleared before the request is sent, so its response can post the pump again.
  it->second.pump_posted = false;
  if (it->second.put) put_next(h);
  else if (it->second.get) get_next(h);
}

// Does nothing without an open Put, so the response, abort and close events can all call it and
// the report still comes once per transfer.
void end_put(tOBX_HANDLE h, UINT8 code) {
  Client& c = g_cl[h];
  if (c.put == nullptr) return;
  std::fclose(c.put);
  c.put = nullptr;
  emit("obx_put_done " + std::to_string(h) + " " + hx(code) + " " + std::to_string(c.put_sent));
}

// Works like end_put. The file is closed before the report, so whoever waits for that line can
// read all the data.
void end_get(tOBX_HANDLE h, UINT8 code) {
  Client& c = g_cl[h];
  if (c.get == nullptr) return;
  std::fclose(c.get);
  c.get = nullptr;
  emit("obx_get_done " + std::to_string(h) + " " + hx(code) + " " + std::to_string(c.got) + " " + hex8(c.hash));
}

// Frees the packet after the switch, so each case leaves with break. CONTINUE responses of a
// running transfer are not reported; they only post the pump.
void cl_cback(tOBX_HANDLE h, tOBX_EVENT ev, UINT8 code, tOBX_EVT_PARAM param, BT_HDR* p) {
  std::string line = "obx_cl " + std::to_string(h) + " " + evt_name(ev) + " " + hx(code);
  Client& c = g_cl[h];
  switch (ev) {
    case OBX_CONNECT_RSP_EVT:
      emit(line + " " + std::to_string(param.conn.mtu));
      break;
    case OBX_SESSION_RSP_EVT:
      if (code == OBX_RSP_OK && param.sess.sess_op == OBX_SESS_OP_SUSPEND && param.sess.p_sess_info) {
        Suspended& k = g_suspended[h];
        // Copied by value, together with the next sequence number, because cmd_resume uses both
        // after this event is over.
        std::memcpy(k.info, param.sess.p_sess_info, sizeof k.info);
        k.ssn = param.sess.nssn;
      }
      emit(line);
      break;
    case OBX_PASSWORD_EVT: {
      emit(line);
      tOBX_RESULT r = OBX_AuthResponse(h, reinterpret_cast<const UINT8*>(c.password.data()), UINT8(c.password.size()),
                                       reinterpret_cast<const UINT8*>("kvl"), 3, c.challenge);
      if (r != OBX_RESULT_OK) emit("obx_cl " + std::to_string(h) + " auth_result " + std::to_string(r));
      break;
    }
    case OBX_PUT_RSP_EVT:
      if (code == OBX_RSP_CONTINUE && c.put) {
        post_pump(h);
      } else {
        emit(line);
        end_put(h, code);
      }
      break;
    case OBX_GET_RSP_EVT: {
      UINT8* body;
      UINT16 len;
      BOOLEAN end;
      // Done before the code is examined, since the final OK can carry the last part of the data
      // as well.
      if (p && c.get && OBX_ReadBodyHdr(p, &body, &len, &end) && len) {
        std::fwrite(body, 1, len, c.get);
        c.got += len;
        c.hash = fnv(c.hash, body, len);
      }
      if (code == OBX_RSP_CONTINUE && c.get)
        post_pump(h);
      else {
        emit(line);
        end_get(h, code);
      }
      break;
    }
    case OBX_ABORT_RSP_EVT:
      emit(line);
      end_put(h, code);
      end_get(h, code);
      break;
    case OBX_CLOSE_IND_EVT:
      emit(line);
      // Transfers are ended while the client entry still exists, as both functions work on it.
      // Code 0 shows up as 0x00 in the done reports and marks an end without a response.
      end_put(h, 0);
      end_get(h, 0);
      // From here on c refers to nothing and must not be used. A pump message still in the queue
      // finds no client and is dropped.
      g_cl.erase(h);
      if (g_split_next.count(h)) {
        // The second packet of a split Get was never sent, so it still belongs to the map and is
        // released here.
        GKI_freebuf(g_split_next[h]);
        g_split_next.erase(h);
      }
      break;
    default:
      emit(line);
      break;
  }
  if (p) GKI_freebuf(p);
}

bool handle_arg(const Args& a, size_t i, tOBX_HANDLE* h, std::string* reply) {
  unsigned long v = 0;
  if (!arg_num(a, i, 0xFFFF, &v, reply)) return false;
  *h = tOBX_HANDLE(v);
  return true;
}

// The outgoing channel's security record, for the PSM a client got.
void secure_l2c_client(UINT16 psm) {
  static UINT8 next_id = 120;
  BTM_SetSecurityLevel(TRUE, "OBEX", next_id++, BTM_SEC_OUT_AUTHENTICATE | BTM_SEC_OUT_ENCRYPT, psm, 0, 0);
}

// Reads all options before anything is allocated, then picks one of four ways to connect. Over
// RFCOMM a nonce other than 0 opens a reliable session, own_chal adds a challenge, and otherwise a
// plain Connect is sent; if both are given, the nonce wins. L2CAP always goes through
// OBX_CreateSession, even with nonce 0.
bool cmd_connect(const Args& a, std::string* reply) {
  BD_ADDR addr;
  unsigned long ch = 0, mtu = OBX_MAX_MTU, nonce = 0, l2c_mtu = 0;
  if (a.size() < 3 || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "usage");
  bool l2c = a[1] == "l2c";
  if (!l2c && a[1] != "rfc") return arg_fail(reply, "rfc or l2c");
  if (!arg_num(a, 2, 0xFFFF, &ch, reply)) return false;
  Client c;
  std::string target;
  bool srm = false, own_chal = false;
  for (size_t i = 3; i < a.size(); ++i) {
    if (a[i] == "target" && i + 1 < a.size() && parse_hex_bytes(a[i + 1], &target)) {
      ++i;
    } else if (a[i] == "auth" && i + 1 < a.size()) {
      c.password = a[++i];
    } else if (a[i] == "chal") {
      c.challenge = true;
    } else if (a[i] == "own_chal") {
      own_chal = true;
    } else if (a[i] == "srm") {
      srm = true;
    } else if (a[i] == "nonce" && i + 1 < a.size() && parse_uint(a[i + 1], &nonce) && nonce <= 0xFFFFFFFF) {
      ++i;
    } else if (a[i] == "mtu" && i + 1 < a.size() && parse_uint(a[i + 1], &mtu) && mtu <= 0xFFFF) {
      ++i;
    } else if (a[i] == "l2c_mtu" && l2c && i + 1 < a.size() && parse_uint(a[i + 1], &l2c_mtu) && l2c_mtu <= 0xFFFF) {
      ++i;
    } else {
      return arg_fail(reply, "bad option " + a[i]);
    }
  }
  BT_HDR* p = nullptr;
  if (!target.empty()) {
    // No client handle exists yet, hence 0. Without a target the packet stays null, and the calls
    // below are given that null.
    p = OBX_HdrInit(0, 660);
    if (p) OBX_AddTargetHdr(p, reinterpret_cast<const UINT8*>(target.data()), UINT16(target.size()));
  }
  tOBX_HANDLE h = 0;
  tOBX_RESULT r;
  if (!l2c && nonce) {
    // A reliable session first, then the Connect.
    secure_rfc(ch);
    r = OBX_AllocSession(nullptr, UINT8(ch), nullptr, cl_cback, &h);
    if (r == OBX_RESULT_OK) r = OBX_CreateSession(addr, UINT16(mtu), srm, UINT32(nonce), h, p);
    else if (p) GKI_freebuf(p);
  } else if (!l2c && own_chal) {
    // The Connect challenges the server first, whether or not it would
    // challenge us: its answer must carry the digest of the password.
    secure_rfc(ch);
    r = OBX_AllocSession(nullptr, UINT8(ch), nullptr, cl_cback, &h);
    tOBX_CLIENT_BLOCK* cb = r == OBX_RESULT_OK ? obx_cl_get_cb(h) : nullptr;
    // The challenge needs a packet to go into, so one is made if no target had already required
    // it.
    if (cb && p == nullptr) p = OBX_HdrInit(h, 660);
    if (cb == nullptr || p == nullptr ||
        !obx_cl_add_challenge(cb, p, reinterpret_cast<const UINT8*>(c.password.data()), UINT8(c.password.size()))) {
      // On failure both the packet and the client block are still held here, so both are given
      // back before the command fails.
      if (p) GKI_freebuf(p);
      if (cb) obx_cl_free_cb(cb);
      return arg_fail(reply, "no challenge");
    }
    r = OBX_ConnectReq(addr, UINT8(ch), UINT16(mtu), cl_cback, &h, p);
  } else if (!l2c) {
    secure_rfc(ch);
    r = OBX_ConnectReq(addr, UINT8(ch), UINT16(mtu), cl_cback, &h, p);
  } else {
    UINT16 psm = UINT16(ch);
    r = OBX_AllocSession(nullptr, 0, &psm, cl_cback, &h);
    if (r == OBX_RESULT_OK) {
      // Has to come after the allocation, which takes the PSM by address, and before the session
      // is created, which starts the connection.
      secure_l2c_client(psm);
      r = OBX_CreateSession(addr, UINT16(mtu), srm, UINT32(nonce), h, p);
      // The Connect already holds the OBEX maximum; the channel's own
      // configuration, sent once it connects, may name another MTU.
      if (r == OBX_RESULT_OK && l2c_mtu != 0)
        if (tOBX_CLIENT_BLOCK* cb = obx_cl_get_cb(h)) cb->xport.rx_mtu = UINT16(l2c_mtu);
    } else if (p) {
      GKI_freebuf(p);
    }
  }
  if (r != OBX_RESULT_OK) return arg_fail(reply, "result " + std::to_string(r));
  // Stored only on success, replacing whatever the handle had before. cl_cback takes the password
  // and the challenge flag from this copy when the peer asks for authentication.
  g_cl[h] = c;
  *reply = std::to_string(h);
  return true;
}

// Opens the file, measures it and sends the first packet itself; the rest follows from the
// responses. Success therefore means only that the Put was started, and the outcome comes in
// obx_put_done.
bool cmd_put(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  if (!handle_arg(a, 0, &h, reply) || a.size() < 2 || !safe_name(a[1])) return arg_fail(reply, "usage");
  unsigned long abort_after = 0;
  if (a.size() >= 4 && a[2] == "abort" && !parse_uint(a[3], &abort_after)) return arg_fail(reply, "bad abort");
  Client& c = g_cl[h];
  c.put = std::fopen((dir_of("cl") + "/" + a[1]).c_str(), "rb");
  if (c.put == nullptr) return arg_fail(reply, "no file " + a[1]);
  std::fseek(c.put, 0, SEEK_END);
  c.put_size = size_t(std::ftell(c.put));
  std::fseek(c.put, 0, SEEK_SET);
  c.put_sent = 0;
  c.abort_after = abort_after;
  c.put_first = true;
  c.put_final_sent = false;
  put_next(h);
  return true;
}

bool cmd_get(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  if (!handle_arg(a, 0, &h, reply) || a.size() < 3 || !safe_name(a[2])) return arg_fail(reply, "usage");
  Client& c = g_cl[h];
  c.get = std::fopen((dir_of("cl") + "/" + a[2]).c_str(), "wb");
  if (c.get == nullptr) return arg_fail(reply, "cannot write " + a[2]);
  // Count and hash start anew for each Get, before the request goes out, since the entry may have
  // served an earlier one.
  c.got = 0;
  c.hash = 2166136261u;
  bool split = a.size() > 3 && a[3] == "split";
  BT_HDR* p = OBX_HdrInit(h, 660);
  OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(a[1].c_str()));
  tOBX_RESULT r;
  if (split) {
    // The request in two packets: the Name, then a Type in the final one.
    r = OBX_GetReq(h, FALSE, p);
    // Prepared now but sent by get_next, once the first packet has been answered with CONTINUE.
    // Until then the map owns it; if the first request was refused, it is released at once.
    BT_HDR* q = OBX_HdrInit(h, 660);
    OBX_AddTypeHdr(q, "x-kvl/test");
    if (r == OBX_RESULT_OK) g_split_next[h] = q;
    else GKI_freebuf(q);
  } else {
    r = OBX_GetReq(h, TRUE, p);
  }
  return r == OBX_RESULT_OK ? true : arg_fail(reply, "result " + std::to_string(r));
}

bool cmd_setpath(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  unsigned long flags = 0;
  if (!handle_arg(a, 0, &h, reply) || !arg_num(a, 1, 0xFF, &flags, reply)) return false;
  BT_HDR* p = OBX_HdrInit(h, 660);
  // Without a third argument no Name header is sent, which this program's own server takes as a
  // return to its top folder unless the backup flag is set.
  if (a.size() > 2) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(a[2].c_str()));
  tOBX_RESULT r = OBX_SetPathReq(h, UINT8(flags), p);
  return r == OBX_RESULT_OK ? true : arg_fail(reply, "result " + std::to_string(r));
}

bool cmd_abort(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  if (!handle_arg(a, 0, &h, reply)) return false;
  tOBX_RESULT r = OBX_AbortReq(h, nullptr);
  return r == OBX_RESULT_OK ? true : arg_fail(reply, "result " + std::to_string(r));
}

bool cmd_disconnect(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  if (!handle_arg(a, 0, &h, reply)) return false;
  tOBX_RESULT r = OBX_DisconnectReq(h, nullptr);
  return r == OBX_RESULT_OK ? true : arg_fail(reply, "result " + std::to_string(r));
}

// obx_suspend <handle>: suspends the client's reliable session; its
// information is kept for obx_resume.
bool cmd_suspend(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  if (!handle_arg(a, 0, &h, reply)) return false;
  // Success here only means the request was sent. The session can be resumed after the OK response
  // has arrived, when cl_cback stores its information.
  tOBX_RESULT r = OBX_SessionReq(h, OBX_SESS_OP_SUSPEND, 0);
  return r == OBX_RESULT_OK ? true : arg_fail(reply, "result " + std::to_string(r));
}

// obx_resume <handle> <bd_addr> <psm>: resumes the suspended session on a
// new L2CAP channel.
bool cmd_resume(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  BD_ADDR addr;
  unsigned long psm = 0;
  if (!handle_arg(a, 0, &h, reply) || a.size() < 2 || !parse_bd_addr(a[1], addr) || !arg_num(a, 2, 0xFFFF, &psm, reply))
    return arg_fail(reply, "usage");
  // Looked up by the old handle before OBX_AllocSession overwrites h with the new one; the
  // iterator is what still leads to the old entry afterwards.
  auto it = g_suspended.find(h);
  if (it == g_suspended.end()) return arg_fail(reply, "no suspended session");
  UINT16 p = UINT16(psm);
  tOBX_RESULT r = OBX_AllocSession(it->second.info, 0, &p, cl_cback, &h);
  if (r == OBX_RESULT_OK) {
    secure_l2c_client(p);
    r = OBX_ResumeSession(addr, it->second.ssn, 0, h);
  }
  if (r != OBX_RESULT_OK) return arg_fail(reply, "result " + std::to_string(r));
  // Removed only after the resume was accepted, so a failed attempt can be repeated with the same
  // handle.
  g_suspended.erase(it);
  g_cl[h] = Client{};
  *reply = std::to_string(h);
  return true;
}

// Tries the handle as a client first and then as a server session, so obx_lcid and obx_reconfig
// work for both roles.
tOBX_TRANSPORT_CB* xport_of(tOBX_HANDLE h) {
  if (tOBX_CLIENT_BLOCK* c = obx_cl_get_cb(h)) return &c->xport;
  if (tOBX_SERVER_SESS* s = obx_sr_get_scb(h)) return &s->xport;
  return nullptr;
}

// obx_lcid <client or session handle>: the local CID of its L2CAP channel.
bool cmd_lcid(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  if (!handle_arg(a, 0, &h, reply)) return false;
  tOBX_TRANSPORT_CB* x = xport_of(h);
  // The send function tells the transports apart. Only for L2CAP is port_handle a channel id;
  // otherwise the reply would be a number of another kind.
  if (x == nullptr || x->p_send_fn != obx_l2c_snd_msg) return arg_fail(reply, "no L2CAP channel");
  *reply = std::to_string(x->port_handle);
  return true;
}

// obx_reconfig <client or session handle> <mtu>: configures the open
// channel again, as a peer may at any time: that MTU and enhanced
// retransmission as OBEX asks for it.
bool cmd_reconfig(const Args& a, std::string* reply) {
  tOBX_HANDLE h;
  unsigned long mtu = 0;
  if (!handle_arg(a, 0, &h, reply) || !arg_num(a, 1, OBX_MAX_MTU, &mtu, reply)) return false;
  tOBX_TRANSPORT_CB* x = xport_of(h);
  // Beyond the check in cmd_lcid the channel must be open, as this configures a channel already in
  // use.
  if (x == nullptr || x->p_send_fn != obx_l2c_snd_msg || x->ch_state != OBX_CH_OPEN)
    return arg_fail(reply, "no open L2CAP channel");
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = UINT16(mtu);
  cfg.fcr_present = TRUE;
  cfg.fcr = {L2CAP_FCR_ERTM_MODE, 31, 20, 0, 2000, 12000, 0};
  if (!AMP_ConfigReq(x->port_handle, &cfg)) return arg_fail(reply, "refused");
  return true;
}

bool cmd_trace(const Args& a, std::string* reply) {
  unsigned long level = 0;
  if (!arg_num(a, 0, 5, &level, reply)) return false;
  OBX_SetTraceLevel(UINT8(level));
  return true;
}

// Connects the messages of post_pump to on_pump_msg. Without it a transfer would stop after its
// first packet.
void start() { on_peer_msg(kObexPumpMsg, on_pump_msg); }

const Registrar kObex({{"obx_server", "<scn> <psm> [target <hex>] [auth <password>] [srm] [unmerged] [nonce <n>] [mtu <n>] [obex_mtu <n>]",
                        cmd_server},
                       {"obx_stop", "<server handle>", cmd_stop},
                       {"obx_connect", "<bd_addr> rfc <scn>|l2c <psm> [target <hex>] [auth <password>] [chal] [own_chal] [srm] [nonce <n>] [mtu <n>] [l2c_mtu <n>]",
                        cmd_connect},
                       {"obx_put", "<handle> <file> [abort <bytes>]", cmd_put},
                       {"obx_get", "<handle> <remote name> <file> [split]", cmd_get},
                       {"obx_setpath", "<handle> <flags> [name]", cmd_setpath},
                       {"obx_abort", "<handle>", cmd_abort},
                       {"obx_disconnect", "<handle>", cmd_disconnect},
                       {"obx_suspend", "<handle>", cmd_suspend},
                       {"obx_resume", "<handle> <bd_addr> <psm>", cmd_resume},
                       {"obx_lcid", "<handle>", cmd_lcid},
                       {"obx_reconfig", "<handle> <mtu>", cmd_reconfig},
                       {"obx_trace", "<level 0..5>", cmd_trace}},
                      start);

}  // namespace
}  // namespace kvl_peer

// Object-exchange application commands of kvl_stack_peer: the file
// transfer server and the object push server of the application layer,
// with the console as their client glue. Every access is allowed: a
// file transfer put is stored under the path the server names, an object
// push under /sdcard/in/<name>, the default card read from /sdcard/my.vcf;
// a listing is let go on as the glue does. The file-system call-outs run
// on the daemon's device root, the files owned by the daemon's user.
// Reports:
//   EVT fts <event> [fields]     open, close, access <oper> <path>, put_cmpl|get_cmpl|del_cmpl <path> <status>
//   EVT ops <event> [fields]     open, close, access <oper> <format> <name>, object <name> <format>
//   EVT fts enable <status> / EVT ops enable <status>
//   EVT fts auth <user id length> <user id required>   a challenge answered with the enable's password
//   EVT opc <event> [fields]     enable, open, object <name> <status>, pushed <path> <status>, close <status>
// Progress events are counted, not shown: `fts_progress` and `ops_progress`
// answer the bytes so far.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/fs/bta_fs_api.h"
#include "bta/ft/bta_ft_api.h"
#include "bta/op/bta_op_api.h"
#include "bta/op/bta_opc_api.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

unsigned long g_fts_bytes = 0, g_ops_bytes = 0;
std::string g_fts_password;  // the answer to a client's challenge; never printed

void own_files() { bta_fs_co_set_owner({getuid(), getgid(), FALSE}); }

void fts_cback(tBTA_FTS_EVT event, tBTA_FTS* p) {
  switch (event) {
    case BTA_FTS_ENABLE_EVT:
      emit("fts enable " + std::to_string(p ? p->status : 0));
      break;
    case BTA_FTS_OPEN_EVT:
      emit("fts open " + bd_addr_text(p->bd_addr));
      break;
    case BTA_FTS_CLOSE_EVT:
      emit("fts close");
      break;
    case BTA_FTS_ACCESS_EVT:
      emit("fts access " + std::to_string(p->access.oper) + " " + p->access.p_name);
      if (p->access.oper == BTA_FT_OPER_LIST)
        bta_fs_ci_direntry(BTA_FS_ST_OK, BTA_FTS_CI_DIRENTRY_EVT);
      else
        BTA_FtsAccessRsp(p->access.oper, BTA_FT_ACCESS_ALLOW, p->access.p_name);
      break;
    case BTA_FTS_PROGRESS_EVT:
      g_fts_bytes += p->prog.bytes;
      break;
    case BTA_FTS_PUT_CMPL_EVT:
    case BTA_FTS_GET_CMPL_EVT:
    case BTA_FTS_DEL_CMPL_EVT:
      emit(std::string("fts ") +
           (event == BTA_FTS_PUT_CMPL_EVT ? "put_cmpl " : event == BTA_FTS_GET_CMPL_EVT ? "get_cmpl " : "del_cmpl ") +
           p->obj.p_name + " " + std::to_string(p->obj.status));
      break;
    case BTA_FTS_DISABLE_EVT:
      emit("fts disable");
      break;
    case BTA_FTS_AUTH_EVT:
      emit("fts auth " + std::to_string(p->auth.userid_len) + " " + std::to_string(p->auth.userid_required));
      BTA_FtsAuthRsp(g_fts_password.c_str(), nullptr);
      break;
    default:
      break;
  }
}

void ops_cback(tBTA_OPS_EVT event, tBTA_OPS* p) {
  switch (event) {
    case BTA_OPS_ENABLE_EVT:
      emit("ops enable " + std::to_string(p ? p->status : 0));
      break;
    case BTA_OPS_OPEN_EVT:
      emit("ops open " + bd_addr_text(p->bd_addr));
      break;
    case BTA_OPS_CLOSE_EVT:
      emit("ops close");
      break;
    case BTA_OPS_ACCESS_EVT: {
      emit("ops access " + std::to_string(p->access.oper) + " " + std::to_string(p->access.format) + " [" +
           p->access.p_name + "]");
      const std::string path = p->access.oper == BTA_OP_OPER_PULL ? "/sdcard/my.vcf"
                                                                 : std::string("/sdcard/in/") + p->access.p_name;
      BTA_OpsAccessRsp(p->access.oper, BTA_OP_ACCESS_ALLOW, path.c_str());
      break;
    }
    case BTA_OPS_PROGRESS_EVT:
      g_ops_bytes += p->prog.bytes;
      break;
    case BTA_OPS_OBJECT_EVT:
      emit("ops object " + std::string(p->object.p_name) + " " + std::to_string(p->object.format));
      break;
    default:
      break;
  }
}

unsigned long g_opc_bytes = 0;

void opc_cback(tBTA_OPC_EVT event, tBTA_OPC* p) {
  switch (event) {
    case BTA_OPC_ENABLE_EVT: emit("opc enable"); break;
    case BTA_OPC_OPEN_EVT: emit("opc open"); break;
    case BTA_OPC_PROGRESS_EVT: g_opc_bytes += p->prog.bytes; break;
    case BTA_OPC_OBJECT_EVT:
      emit("opc object " + std::string(p->object.p_name) + " " + std::to_string(p->object.status));
      break;
    case BTA_OPC_OBJECT_PSHD_EVT:
      emit("opc pushed " + std::string(p->object.p_name) + " " + std::to_string(p->object.status));
      break;
    case BTA_OPC_CLOSE_EVT: emit("opc close " + std::to_string(p->status)); break;
    default: break;
  }
}

bool cmd_opc_enable(const Args& a, std::string* reply) {
  unsigned long single = 0;
  if (!arg_num(a, 0, 1, &single, reply)) return false;
  own_files();
  BTA_OpcEnable(0, opc_cback, BOOLEAN(single), 0, 5);
  return true;
}

// <bd_addr> <format> <path> | <bd_addr> <folder> | <bd_addr> <path> <folder>
bool cmd_opc_push(const Args& a, std::string* reply) {
  BD_ADDR addr;
  unsigned long fmt = 0;
  if (a.size() != 3 || !parse_bd_addr(a[0], addr) || !arg_num(a, 1, 0xFF, &fmt, reply)) return arg_fail(reply, "usage");
  BTA_OpcPush(addr, tBTA_OP_FMT(fmt), a[2].c_str());
  return true;
}
bool cmd_opc_pull(const Args& a, std::string* reply) {
  BD_ADDR addr;
  if (a.size() != 2 || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "usage");
  BTA_OpcPullCard(addr, a[1].c_str());
  return true;
}
bool cmd_opc_exch(const Args& a, std::string* reply) {
  BD_ADDR addr;
  if (a.size() != 3 || !parse_bd_addr(a[0], addr)) return arg_fail(reply, "usage");
  BTA_OpcExchCard(addr, a[1].c_str(), a[2].c_str());
  return true;
}

// fts_enable <root> [auth <password> <realm>]
bool cmd_fts_enable(const Args& a, std::string* reply) {
  const bool auth = a.size() == 4 && a[1] == "auth";
  if ((a.size() != 1 && !auth) || a[0].empty() || a[0][0] != '/') return arg_fail(reply, "usage");
  own_files();
  g_fts_password = auth ? a[2] : "";
  const std::string realm = auth ? a[3] : "";
  BTA_FtsEnable(0, "OBEX File Transfer", a[0].c_str(), BOOLEAN(auth), UINT8(realm.size()),
                reinterpret_cast<const UINT8*>(realm.data()), fts_cback, 3);
  return true;
}

bool cmd_ops_enable(const Args& a, std::string* reply) {
  unsigned long formats = 0;
  if (!arg_num(a, 0, 0x7F, &formats, reply)) return false;
  own_files();
  BTA_OpsEnable(0, tBTA_OP_FMT_MASK(formats), "OBEX Object Push", ops_cback, 0, 4);
  return true;
}

bool cmd_scn(const Args& a, std::string* reply) {
  if (a.size() != 1 || (a[0] != "fts" && a[0] != "ops" && a[0] != "ops_psm")) return arg_fail(reply, "usage");
  *reply = std::to_string(a[0] == "fts" ? bta_fts_scn() : a[0] == "ops" ? bta_ops_scn() : bta_ops_psm());
  return true;
}

bool cmd_progress(unsigned long* counter, std::string* reply) {
  *reply = std::to_string(*counter);
  *counter = 0;
  return true;
}

const Registrar kBtaOp({{"fts_enable", "<root folder> [auth <password> <realm>]", cmd_fts_enable},
                        {"fts_disable", "", [](const Args&, std::string*) { BTA_FtsDisable(); return true; }},
                        {"fts_progress", "", [](const Args&, std::string* r) { return cmd_progress(&g_fts_bytes, r); }},
                        {"ops_enable", "<formats mask>", cmd_ops_enable},
                        {"ops_disable", "", [](const Args&, std::string*) { BTA_OpsDisable(); return true; }},
                        {"ops_progress", "", [](const Args&, std::string* r) { return cmd_progress(&g_ops_bytes, r); }},
                        {"bta_scn", "fts|ops|ops_psm", cmd_scn},
                        {"opc_enable", "<single operation 0|1>", cmd_opc_enable},
                        {"opc_push", "<bd_addr> <format> <path>", cmd_opc_push},
                        {"opc_pull", "<bd_addr> <folder>", cmd_opc_pull},
                        {"opc_exch", "<bd_addr> <own card path> <folder>", cmd_opc_exch},
                        {"opc_close", "", [](const Args&, std::string*) { BTA_OpcClose(); return true; }},
                        {"opc_progress", "", [](const Args&, std::string* r) { return cmd_progress(&g_opc_bytes, r); }}});

}  // namespace
}  // namespace kvl_peer

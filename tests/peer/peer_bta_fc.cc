// File transfer client commands of kvl_stack_peer: the application
// layer's file transfer and phonebook client with the console as its
// glue. Its call-outs work on the daemon's device root, the files owned
// by the daemon's user. A listing's packets are joined and, on the final
// one, written to the file named at enable (under the device root).
// Reports:
//   EVT ftc enable | open <service> | close <status> [suspended]
//   EVT ftc list <status> <bytes> <packets> [pb <phonebook size> <new missed calls>]
//   EVT ftc put|get|chdir|mkdir|remove|copy|move|perms <status>
//   EVT ftc auth <realm> <user id wanted>   (answered with ftc_password's password, if one is set)
//   EVT ftc transport <11 BR/EDR | 12 802.11>
// Progress is counted, not shown: `ftc_progress` answers the bytes so far.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/fc/bta_ftc_api.h"
#include "peer_commands.h"
#include "platform/android/device_root.h"

namespace kvl_peer {
namespace {

std::string g_listing, g_listing_path, g_pb_info;
// The password and user id a challenge is answered with (none: the
// console answers with no password). Never shown.
std::string g_password, g_userid;
bool g_answer = false;
tBTA_FTC_CFG g_cfg;
unsigned g_list_packets = 0;
unsigned long g_ftc_bytes = 0;

void ftc_cback(tBTA_FTC_EVT event, tBTA_FTC* p) {
  switch (event) {
    case BTA_FTC_ENABLE_EVT: emit("ftc enable"); break;
    case BTA_FTC_OPEN_EVT: emit("ftc open " + std::to_string(p->open.service)); break;
    case BTA_FTC_CLOSE_EVT:
      emit("ftc close " + std::to_string(p->close.status) + (p->close.suspended ? " suspended" : ""));
      break;
    case BTA_FTC_LIST_EVT:
      if (p->list.has_pb_info)
        g_pb_info = " pb " + std::to_string(p->list.pb_size) + " " + std::to_string(p->list.new_missed);
      if (p->list.data) g_listing.append(reinterpret_cast<const char*>(p->list.data), p->list.len);
      ++g_list_packets;
      if (p->list.final) {
        if (!g_listing_path.empty()) std::ofstream(kvl_dev_path(g_listing_path), std::ios::binary) << g_listing;
        emit("ftc list " + std::to_string(p->list.status) + " " + std::to_string(g_listing.size()) + " " +
             std::to_string(g_list_packets) + g_pb_info);
        g_listing.clear();
        g_pb_info.clear();
        g_list_packets = 0;
      }
      break;
    case BTA_FTC_PROGRESS_EVT: g_ftc_bytes += p->prog.bytes; break;
    case BTA_FTC_PUTFILE_EVT: emit("ftc put " + std::to_string(p->status)); break;
    case BTA_FTC_GETFILE_EVT: emit("ftc get " + std::to_string(p->status)); break;
    case BTA_FTC_CHDIR_EVT: emit("ftc chdir " + std::to_string(p->status)); break;
    case BTA_FTC_MKDIR_EVT: emit("ftc mkdir " + std::to_string(p->status)); break;
    case BTA_FTC_REMOVE_EVT: emit("ftc remove " + std::to_string(p->status)); break;
    case BTA_FTC_COPY_EVT: emit("ftc copy " + std::to_string(p->status)); break;
    case BTA_FTC_MOVE_EVT: emit("ftc move " + std::to_string(p->status)); break;
    case BTA_FTC_PERMISSION_EVT: emit("ftc perms " + std::to_string(p->status)); break;
    case BTA_FTC_AUTH_EVT:
      emit("ftc auth " + std::string(reinterpret_cast<const char*>(p->auth.realm), p->auth.realm_len) + " " +
           std::to_string(p->auth.userid_required));
      if (g_answer) BTA_FtcAuthRsp(g_password.c_str(), g_userid.empty() ? nullptr : g_userid.c_str());
      break;
    case BTA_FTC_TRANSPORT_EVT: emit("ftc transport " + std::to_string(p->transport)); break;
    default: break;
  }
}

bool cmd_enable(const Args& a, std::string* reply) {
  if (a.size() != 1 || a[0].empty() || a[0][0] != '/') return arg_fail(reply, "usage");
  g_listing_path = a[0];
  bta_fs_co_set_owner({getuid(), getgid(), FALSE});
  BTA_FtcEnable(ftc_cback, 6);
  return true;
}

// <bd_addr> <services mask> [srm 0|1]
bool cmd_open(const Args& a, std::string* reply) {
  BD_ADDR addr;
  unsigned long mask = 0, srm = 0;
  if (a.size() < 2 || !parse_bd_addr(a[0], addr) || !arg_num(a, 1, 0xFFFFFFFF, &mask, reply) ||
      (a.size() > 2 && !arg_num(a, 2, 1, &srm, reply)))
    return arg_fail(reply, "usage");
  BTA_FtcOpen(addr, 0, tBTA_FTC_SERVICE_MASK(mask), BOOLEAN(srm));
  return true;
}

bool one_arg(const Args& a, std::string* reply) { return a.size() == 1 || arg_fail(reply, "usage"); }

bool cmd_cd(const Args& a, std::string* reply) {
  if (!one_arg(a, reply)) return false;
  if (a[0] == "..")
    BTA_FtcChDir(nullptr, BTA_FTC_FLAG_BACKUP);
  else if (a[0] == "/")
    BTA_FtcChDir(nullptr, BTA_FTC_FLAG_ROOT);
  else
    BTA_FtcChDir(a[0].c_str(), BTA_FTC_FLAG_NONE);
  return true;
}

// copy|move <name> <destination> | perms <name> <user> <group> <other>
bool cmd_action(const Args& a, std::string* reply) {
  unsigned long u = 0, g = 0, o = 0;
  if (a.size() == 3 && (a[0] == "copy" || a[0] == "move")) {
    (a[0] == "copy" ? BTA_FtcCopy : BTA_FtcMove)(a[1].c_str(), a[2].c_str());
    return true;
  }
  if (a.size() != 5 || a[0] != "perms" || !arg_num(a, 2, 0xFF, &u, reply) || !arg_num(a, 3, 0xFF, &g, reply) ||
      !arg_num(a, 4, 0xFF, &o, reply))
    return arg_fail(reply, "usage");
  BTA_FtcSetPerms(a[1].c_str(), UINT8(u), UINT8(g), UINT8(o));
  return true;
}

// <remote> <local> <filter> <format> <max count> <offset>
bool cmd_pb_get(const Args& a, std::string* reply) {
  unsigned long format = 0, count = 0, offset = 0;
  if (a.size() != 6 || !arg_num(a, 3, 0xFF, &format, reply) || !arg_num(a, 4, 0xFFFF, &count, reply) ||
      !arg_num(a, 5, 0xFFFF, &offset, reply))
    return arg_fail(reply, "usage");
  char* end = nullptr;
  const unsigned long long filter = std::strtoull(a[2].c_str(), &end, 0);
  if (a[2].empty() || *end) return arg_fail(reply, "bad filter");
  BTA_FtcGetPhoneBook(a[0].c_str(), a[1].c_str(), UINT64(filter), UINT8(format), UINT16(count), UINT16(offset));
  return true;
}

// <folder> <order> <search value|-> <attribute> <max count> <offset>
bool cmd_pb_list(const Args& a, std::string* reply) {
  unsigned long order = 0, attr = 0, count = 0, offset = 0;
  if (a.size() != 6 || !arg_num(a, 1, 0xFF, &order, reply) || !arg_num(a, 3, 0xFF, &attr, reply) ||
      !arg_num(a, 4, 0xFFFF, &count, reply) || !arg_num(a, 5, 0xFFFF, &offset, reply))
    return arg_fail(reply, "usage");
  BTA_FtcListCards(a[0].c_str(), UINT8(order), a[2] == "-" ? "" : a[2].c_str(), UINT8(attr), UINT16(count),
                   UINT16(offset));
  return true;
}

// ftc_password <password> [user id] | ftc_password -   (- : answer with none)
bool cmd_password(const Args& a, std::string* reply) {
  if (a.empty() || a.size() > 2) return arg_fail(reply, "usage");
  g_answer = true;
  g_password = a[0] == "-" ? "" : a[0];
  g_userid = a.size() > 1 ? a[1] : "";
  return true;
}

// ftc_cfg <register the phonebook client record 0|1> <abort ms> <disconnect ms>
// (before ftc_enable; the other settings as built)
bool cmd_cfg(const Args& a, std::string* reply) {
  unsigned long pce = 0, abort_ms = 0, stop_ms = 0;
  if (a.size() != 3 || !arg_num(a, 0, 1, &pce, reply) || !arg_num(a, 1, 600000, &abort_ms, reply) ||
      !arg_num(a, 2, 600000, &stop_ms, reply))
    return arg_fail(reply, "usage");
  g_cfg = bta_ftc_cfg;
  g_cfg.pce_register = BOOLEAN(pce);
  g_cfg.abort_tout = UINT32(abort_ms);
  g_cfg.stop_tout = UINT32(stop_ms);
  p_bta_ftc_cfg = &g_cfg;
  return true;
}

const Registrar kBtaFc({{"ftc_password", "<password> [user id] | -", cmd_password},
                        {"ftc_cfg", "<pce record 0|1> <abort ms> <disconnect ms>", cmd_cfg},
                        {"ftc_switch_mode", "<0|1|2>",
                         [](const Args& a, std::string* r) {
                           unsigned long m = 0;
                           if (a.size() != 1 || !arg_num(a, 0, 2, &m, r)) return arg_fail(r, "usage");
                           BTA_FtcSetSwitchMode(UINT8(m));
                           return true;
                         }},{"ftc_pb_get", "<remote> <local> <filter> <format> <max count> <offset>", cmd_pb_get},
                        {"ftc_pb_list", "<folder> <order> <value|-> <attribute> <max count> <offset>", cmd_pb_list},
                        {"ftc_action", "copy|move <name> <dest> | perms <name> <user> <group> <other>", cmd_action},
                        {"ftc_enable", "<listing file>", cmd_enable},
                        {"ftc_disable", "", [](const Args&, std::string*) { BTA_FtcDisable(); return true; }},
                        {"ftc_open", "<bd_addr> <services mask> [srm]", cmd_open},
                        {"ftc_close", "", [](const Args&, std::string*) { BTA_FtcClose(); return true; }},
                        {"ftc_list", "<folder|.>",
                         [](const Args& a, std::string* r) {
                           if (!one_arg(a, r)) return false;
                           BTA_FtcListDir(a[0].c_str());
                           return true;
                         }},
                        {"ftc_get", "<remote name> <local path>",
                         [](const Args& a, std::string* r) {
                           if (a.size() != 2) return arg_fail(r, "usage");
                           BTA_FtcGetFile(a[0].c_str(), a[1].c_str());
                           return true;
                         }},
                        {"ftc_put", "<local path>",
                         [](const Args& a, std::string* r) {
                           if (!one_arg(a, r)) return false;
                           BTA_FtcPutFile(a[0].c_str());
                           return true;
                         }},
                        {"ftc_cd", "<folder>|..|/", cmd_cd},
                        {"ftc_mkdir", "<folder>",
                         [](const Args& a, std::string* r) {
                           if (!one_arg(a, r)) return false;
                           BTA_FtcMkDir(a[0].c_str());
                           return true;
                         }},
                        {"ftc_rm", "<name>",
                         [](const Args& a, std::string* r) {
                           if (!one_arg(a, r)) return false;
                           BTA_FtcRemove(a[0].c_str());
                           return true;
                         }},
                        {"ftc_abort", "", [](const Args&, std::string*) { BTA_FtcAbort(); return true; }},
                        // The daemon's process id, for a test that stops it to play a silent peer.
                        {"ftc_pid", "",
                         [](const Args&, std::string* r) {
                           *r = std::to_string(getpid());
                           return true;
                         }},
                        {"ftc_psm", "",
                         [](const Args&, std::string* r) {
                           *r = std::to_string(bta_ftc_psm());
                           return true;
                         }},
                        {"ftc_progress", "", [](const Args&, std::string* r) {
                           *r = std::to_string(g_ftc_bytes);
                           g_ftc_bytes = 0;
                           return true;
                         }}});

}  // namespace
}  // namespace kvl_peer

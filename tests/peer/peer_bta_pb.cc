// Phonebook access server commands of kvl_stack_peer: the application
// layer's phonebook server with the console as its glue (every access is
// allowed) over the in-memory phonebook of the call-outs, which the
// console fills. No message class of its own is needed.
// Reports:
//   EVT pbs enable | open <bd_addr> | close
//   EVT pbs access <oper> <path>
//   EVT pbs cmpl <oper> <status> <path>
#include <string>
#include <vector>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "adaptation/bta_co/testing/bta_pbs_co_book.h"
#include "bta/pb/bta_pbs_api.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

void pbs_cback(tBTA_PBS_EVT event, tBTA_PBS* p) {
  switch (event) {
    case BTA_PBS_ENABLE_EVT: emit("pbs enable"); break;
    case BTA_PBS_OPEN_EVT: emit("pbs open " + bd_addr_text(p->open.bd_addr)); break;
    case BTA_PBS_CLOSE_EVT: emit("pbs close"); break;
    case BTA_PBS_ACCESS_EVT:
      emit("pbs access " + std::to_string(p->access.oper) + " " + p->access.p_name);
      BTA_PbsAccessRsp(p->access.oper, BTA_PBS_ACCESS_ALLOW, p->access.p_name);
      break;
    case BTA_PBS_OPER_CMPL_EVT:
      emit("pbs cmpl " + std::to_string(p->obj.operation) + " " + std::to_string(p->obj.status) + " " +
           p->obj.p_name);
      break;
    default: break;
  }
}

bool cmd_enable(const Args& a, std::string* reply) {
  if (a.size() != 1 || a[0].empty() || a[0][0] != '/') return arg_fail(reply, "usage");
  BTA_PbsEnable(0, "Phonebook Access", a[0].c_str(), FALSE, 0, nullptr, pbs_cback, BTA_FS_CO_PBS_APP_ID);
  return true;
}

// <type 1..5> <count> [new missed]: card i is "Name<i>;Given", number
// "+3300<i>"; card 1 of the phonebook has the five XML characters in its
// name; the call histories carry a missed, received or dialed time.
bool cmd_book(const Args& a, std::string* reply) {
  unsigned long type = 0, count = 0, missed = 0;
  if (a.size() < 2 || !arg_num(a, 0, 5, &type, reply) || type == 0 || !arg_num(a, 1, 5000, &count, reply) ||
      (a.size() > 2 && !arg_num(a, 2, 255, &missed, reply)))
    return arg_fail(reply, "usage");
  static const char* const kCall[] = {"", "", "RECEIVED", "DIALED", "MISSED", "RECEIVED"};
  std::vector<tBTA_PBS_CO_CARD> cards;
  for (unsigned long i = 0; i < count; ++i) {
    tBTA_PBS_CO_CARD c{"Name" + std::to_string(i) + ";Given", "+3300" + std::to_string(i), kCall[type], ""};
    if (type == 1 && i == 1) c.name = "O'Neil & <Sons> \"Q\";Given";
    if (!c.call.empty()) c.call_time = "20261227T08" + std::to_string(10 + i % 50) + "00";
    cards.push_back(c);
  }
  bta_pbs_co_book_set(tBTA_PBS_OBJ_TYPE(type), cards);
  if (a.size() > 2) bta_pbs_co_book_set_new_missed(UINT16(missed));
  return true;
}

const Registrar kBtaPb({{"pbs_enable", "<root folder>", cmd_enable},
                        {"pbs_disable", "", [](const Args&, std::string*) { BTA_PbsDisable(); return true; }},
                        {"pbs_close", "", [](const Args&, std::string*) { BTA_PbsClose(); return true; }},
                        {"pbs_book", "<type 1..5> <count> [new missed]", cmd_book},
                        {"pbs_scn", "", [](const Args&, std::string* r) {
                           *r = std::to_string(bta_pbs_scn());
                           return true;
                         }}});

}  // namespace
}  // namespace kvl_peer

// Printing client commands of kvl_stack_peer: the console is the
// application layer's printing client's glue. Files go through the
// daemon's file call-outs on the device root. Reports:
//   EVT pr enable | open <service> | close <status> | doc <result>
//   EVT pr job <job state>/<printer state> | auth | partial <name>
//   EVT pr caps services=<hex> bpp=<hex> opp=<hex> attr=<0|1>
//   EVT pr get_obj <name> <offset> <count>
// A document printed with "ref" lets the printer fetch referenced objects:
// each is answered with the file of that name in the document's folder.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/pr/bta_pr_api.h"
#include "stack/bpp/bpp_api.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

std::string g_doc_folder;  // where referenced objects are

std::string hx(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%lx", v);
  return b;
}

void pr_cback(UINT8 event, tBTA_PR* p) {
  switch (event) {
    case BTA_PR_ENABLE_EVT: emit("pr enable"); break;
    case BTA_PR_OPEN_EVT: emit("pr open " + std::to_string(p->service)); break;
    case BTA_PR_CLOSE_EVT: emit("pr close " + std::to_string(p->status)); break;
    case BTA_PR_BP_DOC_CMPL_EVT: emit("pr doc " + std::to_string(p->status)); break;
    case BTA_PR_JOB_STATUS_EVT:
      emit("pr job " + std::to_string(p->job_status.job_state) + "/" + std::to_string(p->job_status.pr_state));
      break;
    case BTA_PR_AUTH_EVT: emit("pr auth"); break;
    case BTA_PR_PARTIAL_IMAGE_EVT: emit(std::string("pr partial ") + (p->p_name ? p->p_name : "")); break;
    case BTA_PR_GET_OBJ_EVT: {
      const auto* r = static_cast<const tBPP_REF_OBJ_REQ*>(p->p_data);
      emit(std::string("pr get_obj ") + r->p_name + " " + std::to_string(r->offset) + " " + std::to_string(r->count));
      BTA_PrRefObjRsp((g_doc_folder + "/" + r->p_name).c_str());
      break;
    }
    case BTA_PR_GETCAPS_EVT:
      emit("pr caps services=" + hx(p->caps.services) + " bpp=" + hx(p->caps.bpp_formats) +
           " opp=" + hx(p->caps.opp_formats) + " attr=" + (p->caps.p_bp_attr ? "1" : "0"));
      break;
    default: break;
  }
}

bool cmd_print(const Args& args, std::string* r) {
  Args a = args;
  const bool ref = !a.empty() && a.back() == "ref";
  if (ref) a.pop_back();
  BD_ADDR addr;
  unsigned long services = 0, format = 0, orientation = 0;
  if (a.size() < 4 || !parse_bd_addr(a[0], addr) || !parse_uint(a[1], &services) || !parse_uint(a[2], &format))
    return arg_fail(r, "usage");
  if (a.size() > 4 && !parse_uint(a[4], &orientation)) return arg_fail(r, "orientation");
  // An image's description for the imaging service: <width>x<height>.
  tBTA_PR_BI_PARAMS bi{};
  unsigned w = 0, h = 0;
  if (a.size() > 5 && (std::sscanf(a[5].c_str(), "%ux%u", &w, &h) != 2 || w > 0xFFFF || h > 0xFFFF))
    return arg_fail(r, "image size");
  bi.width = bi.width2 = UINT16(w);
  bi.height = bi.height2 = UINT16(h);
  tBTA_PR_BP_PARAMS bp{};
  bp.copies = 1;
  bp.number_up = 1;
  bp.orientation = UINT16(orientation);
  bp.ref_channel = ref;
  g_doc_folder = a[3].substr(0, a[3].rfind('/'));
  BTA_PrPrint(addr, UINT32(services), UINT8(format), nullptr, a[3].c_str(), a.size() > 5 ? &bi : nullptr, &bp);
  return true;
}
bool cmd_caps(const Args& a, std::string* r) {
  BD_ADDR addr;
  unsigned long services = 0;
  if (a.size() < 2 || !parse_bd_addr(a[0], addr) || !parse_uint(a[1], &services)) return arg_fail(r, "usage");
  BTA_PrGetCaps(addr, UINT32(services));
  return true;
}

const Registrar kBtaPr({
    {"pr_enable", "",
     [](const Args&, std::string*) {
       bta_fs_co_set_owner({getuid(), getgid(), FALSE});
       BTA_PrEnable(0, pr_cback, 12);
       return true;
     }},
    {"pr_print", "<bd_addr> <services hex> <format> <path> [orientation mask [image WxH]] [ref]", cmd_print},
    {"pr_caps", "<bd_addr> <services hex>", cmd_caps},
    {"pr_abort", "", [](const Args&, std::string*) { BTA_PrAbort(); return true; }},
    {"pr_cancel_status", "", [](const Args&, std::string*) { BTA_PrCancelBpStatus(); return true; }},
});

}  // namespace
}  // namespace kvl_peer

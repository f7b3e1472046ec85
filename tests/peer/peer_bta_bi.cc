// Imaging client commands of kvl_stack_peer: the console is the client
// of the application layer's imaging client, with up to three
// registrations (slots 0 to 2, each its own callback). Files go through
// the daemon's file call-outs on the device root. Reports:
//   EVT bic <slot> reg <handle> | open | close <status> | put_rsp <code>
//   EVT bic <slot> img_handle <handle> | thumb <handle> | status <code>
//   EVT bic <slot> caps formats=<n> first=<encoding> preferred=<encoding|-> att=<n>
//   EVT bis open | close | partial <name>
// The back channel's server answers a partial image with the file of that
// name in the folder of the print control last sent.
// Progress is counted: `bic_progress` answers the bytes so far.
#include <unistd.h>

#include <string>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/bi/bta_bi_api.h"
#include "stack/obex/obx_api.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

unsigned long g_bic_bytes = 0;
std::string g_bis_folder;  // where the back channel's images are

template <int S>
void bic_cback(UINT8 event, void* p) {
  const std::string pre = "bic " + std::to_string(S) + " ";
  switch (event) {
    case BTA_BCI_REGISTER_EVT:
      emit(pre + "reg " + std::to_string(static_cast<tBTA_BIC_REGISTER*>(p)->handle));
      break;
    case BTA_BIC_OPEN_EVT: emit(pre + "open"); break;
    case BTA_BIC_CLOSE_EVT: emit(pre + "close " + std::to_string(static_cast<tBTA_BIC_CLOSE*>(p)->status)); break;
    case BTA_BIC_PUT_RSP_EVT: {
      char b[8];
      std::snprintf(b, sizeof b, "0x%02x", static_cast<tBTA_BIC_PUT_RSP*>(p)->rsp_code);
      emit(pre + "put_rsp " + b);
      break;
    }
    case BTA_BIC_IMG_HANDLE_EVT: emit(pre + "img_handle " + static_cast<tBTA_BIC_IMG_HANDLE*>(p)->img_handle); break;
    case BTA_BIC_THUMBNAIL_EVT: emit(pre + "thumb " + static_cast<tBTA_BIC_THUMBNAIL*>(p)->img_handle); break;
    case BTA_BIC_PROGRESS_EVT: g_bic_bytes += static_cast<tBTA_BIC_PROGRESS*>(p)->bytes; break;
    case BTA_BIC_STATUS_EVT: emit(pre + "status " + std::to_string(*static_cast<UINT8*>(p))); break;
    case BTA_BIC_CAPABILITIES_EVT: {
      const tBIP_IMAGING_CAPS* c = static_cast<tBTA_BIC_CAPS_EVT*>(p)->p_caps;
      emit(pre + "caps formats=" + std::to_string(c->num_img_fmts) +
           " first=" + (c->num_img_fmts ? c->p_img_fmts[0].encoding : "-") +
           " preferred=" + ((c->mask & BIP_CAPS_PREFERRED) ? c->preferred.encoding : "-") +
           " att=" + std::to_string(c->num_att_fmts));
      break;
    }
    default: emit(pre + "evt " + std::to_string(event)); break;
  }
}
tBTA_BIC_CBACK* const kCbacks[3] = {bic_cback<0>, bic_cback<1>, bic_cback<2>};

void bis_cback(UINT8 event, void* p) {
  switch (event) {
    case BTA_BIS_OPEN_EVT: emit("bis open"); break;
    case BTA_BIS_CLOSE_EVT: emit("bis close"); break;
    case BTA_BIS_GET_PART_EVT: {
      const std::string name = static_cast<tBIP_PARTIAL_IND*>(p)->name;
      emit("bis partial " + name);
      BTA_BisPartialImageRsp(0, OBX_RSP_OK, (g_bis_folder + "/" + name).c_str());
      break;
    }
    default: break;
  }
}

bool handle_arg(const Args& a, size_t i, UINT8* h, std::string* r) {
  unsigned long v = 0;
  if (a.size() <= i || !parse_uint(a[i], &v) || v > 255) return arg_fail(r, "handle");
  *h = UINT8(v);
  return true;
}

bool cmd_register(const Args& a, std::string* r) {
  unsigned long s = 0;
  if (a.empty() || !parse_uint(a[0], &s) || s > 2) return arg_fail(r, "slot 0..2");
  bta_fs_co_set_owner({getuid(), getgid(), FALSE});
  BTA_BicRegister(kCbacks[s], UINT8(20 + s));
  return true;
}
// <handle> <bd_addr> <scn>: a connection to the responder, pushing only
// or with the back channel.
template <bool kPrint>
bool cmd_connect(const Args& a, std::string* r) {
  UINT8 h;
  BD_ADDR addr;
  unsigned long scn = 0;
  if (!handle_arg(a, 0, &h, r)) return false;
  if (a.size() < 3 || !parse_bd_addr(a[1], addr) || !parse_uint(a[2], &scn)) return arg_fail(r, "usage");
  if (kPrint) BTA_BicAdvancedPrint(h, 0, addr, UINT8(scn), bis_cback);
  else BTA_BicImagePush(h, 0, addr, UINT8(scn));
  return true;
}
bool cmd_dpof(const Args& a, std::string* r) {
  UINT8 h;
  if (!handle_arg(a, 0, &h, r)) return false;
  if (a.size() < 2 || a[1].find('/') == std::string::npos) return arg_fail(r, "path");
  g_bis_folder = a[1].substr(0, a[1].rfind('/'));
  BTA_BicPrintDpof(h, a[1].c_str(), bis_cback);
  return true;
}
bool cmd_put(const Args& a, std::string* r) {
  UINT8 h;
  if (!handle_arg(a, 0, &h, r)) return false;
  if (a.size() < 2) return arg_fail(r, "path");
  tBIP_IMAGE_DESC d{};
  std::snprintf(d.encoding, sizeof d.encoding, "JPEG");
  d.width = 640, d.height = 480;
  BTA_BicPutImage(h, a[1].c_str(), &d);
  return true;
}
template <void (*F)(UINT8)>
bool cmd_handle(const Args& a, std::string* r) {
  UINT8 h;
  if (!handle_arg(a, 0, &h, r)) return false;
  F(h);
  return true;
}

const Registrar kBtaBi({
    {"bic_register", "<slot 0..2>", cmd_register},
    {"bic_push", "<handle> <bd_addr> <scn>", cmd_connect<false>},
    {"bic_put", "<handle> <path>", cmd_put},
    {"bic_print", "<handle> <bd_addr> <scn>", cmd_connect<true>},
    {"bic_dpof", "<handle> <print control path>", cmd_dpof},
    {"bic_caps", "<handle>", cmd_handle<BTA_BicImagingCapabilities>},
    {"bic_status", "<handle>", cmd_handle<BTA_BicGetStatus>},
    {"bic_close", "<handle>", cmd_handle<BTA_BicClose>},
    {"bic_dereg", "<handle>", cmd_handle<BTA_BicDeRegister>},
    {"bic_progress", "", [](const Args&, std::string* r) {
       *r = std::to_string(g_bic_bytes);
       return true;
     }},
});

}  // namespace
}  // namespace kvl_peer

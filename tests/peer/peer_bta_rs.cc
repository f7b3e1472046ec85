// Reliable-session commands of kvl_stack_peer for the application layer's
// file transfer client and server: the shared configuration with sessions
// on, the client's suspend timeout, how long the call-outs keep a
// suspended session, and the client's suspend and resume.
#include <string>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/fc/bta_ftc_api.h"
#include "bta/ft/bta_ft_api.h"
#include "peer_commands.h"

namespace kvl_peer {
namespace {

tBTA_FT_CFG g_ft_cfg;
tBTA_FTC_CFG g_ftc_cfg;

// rs_cfg <first nonce (0: sessions off)> <sessions kept> <keep s (0: the engine's)> <suspend timeout ms>
// (before fts_enable / ftc_enable, after ftc_cfg)
bool cmd_cfg(const Args& a, std::string* reply) {
  unsigned long nonce = 0, kept = 0, keep_s = 0, tout = 0;
  if (a.size() != 4 || !arg_num(a, 0, 0xFFFFFFFF, &nonce, reply) || !arg_num(a, 1, 4, &kept, reply) ||
      !arg_num(a, 2, 86400, &keep_s, reply) || !arg_num(a, 3, 600000, &tout, reply))
    return arg_fail(reply, "usage");
  g_ft_cfg = *p_bta_ft_cfg;
  g_ft_cfg.suspend_enable = UINT32(nonce);
  g_ft_cfg.max_suspended = UINT8(kept);
  p_bta_ft_cfg = &g_ft_cfg;
  g_ftc_cfg = *p_bta_ftc_cfg;
  g_ftc_cfg.suspend_tout = UINT32(tout);
  p_bta_ftc_cfg = &g_ftc_cfg;
  bta_fs_co_set_suspend_keep(UINT32(keep_s));
  return true;
}

const Registrar kBtaRs({{"rs_cfg", "<nonce> <kept> <keep s> <suspend timeout ms>", cmd_cfg},
                        {"ftc_suspend", "", [](const Args&, std::string*) { BTA_FtcSuspend(); return true; }},
                        {"ftc_resume", "", [](const Args&, std::string*) { BTA_FtcResume(); return true; }}});

}  // namespace
}  // namespace kvl_peer

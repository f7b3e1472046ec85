// AMP commands of kvl_stack_peer: the A2MP Get Info and Get AMP Assoc
// requests to a peer's first AMP controller, a physical link created to it
// once its assoc is known, the link's state and its disconnection.
#include <string>

#include "peer_commands.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sig_pdu.h"

namespace kvl_peer {
namespace {

tAMP_RHCB* host_arg(const Args& a, std::string* reply) {
  BD_ADDR bd;
  if (a.empty() || !parse_bd_addr(a[0], bd)) {
    arg_fail(reply, "bd_addr");
    return nullptr;
  }
  tAMP_RHCB* rh = amp_find_p_rh_by_bd_addr(bd);
  if (!rh || rh->num_rc == 0) arg_fail(reply, "no AMP controller known at that host");
  return rh && rh->num_rc ? rh : nullptr;
}

// amp_get <bd_addr> info|assoc
bool cmd_get(const Args& a, std::string* reply) {
  tAMP_RHCB* rh = host_arg(a, reply);
  if (!rh) return false;
  if (a.size() < 2 || (a[1] != "info" && a[1] != "assoc")) return arg_fail(reply, "info or assoc");
  if (!amp_prep_get_request(rh, &rh->rc[0], a[1] == "info" ? AMP_GET_INFO_REQ : AMP_GET_AMP_ASSOC_REQ))
    return arg_fail(reply, "not sent");
  return true;
}

// amp_pl_create <bd_addr>: the link to the host's first controller.
bool cmd_create(const Args& a, std::string* reply) {
  tAMP_RHCB* rh = host_arg(a, reply);
  if (!rh) return false;
  if (rh->rc[0].assoc_buf.empty()) return arg_fail(reply, "no assoc of that controller");
  tAMP_PLCB* p = amp_allocate_plcb();
  if (!p) return arg_fail(reply, "a link exists");
  tAMP_PL_DESCR d{0, rh->rc[0].rc_id, UINT16(rh - amp_cb.rh.data())};
  amp_pl_sm_exec(p, AMP_PL_UL_CREATE_REQ, &d);
  if (p->key_type == 255) {
    amp_deallocate_plcb(p, TRUE);
    return arg_fail(reply, "no key");
  }
  return true;
}

// amp_pl_state: "none", or the state and the handle.
bool cmd_state(const Args&, std::string* reply) {
  const tAMP_PLCB& p = amp_lc.pl;
  *reply = p.in_use ? std::string(amp_pl_state_name(p.state)) + amp_pl_subst_name(p.subst) + " " +
                          std::to_string(p.handle)
                    : "none";
  return true;
}

bool cmd_disc(const Args&, std::string* reply) {
  if (!amp_lc.pl.in_use) return arg_fail(reply, "no link");
  amp_pl_sm_exec(&amp_lc.pl, AMP_PL_UL_DISCON_REQ, nullptr);
  return true;
}

const Registrar kAmp({{"amp_get", "<bd_addr> info|assoc", cmd_get},
                      {"amp_pl_create", "<bd_addr>", cmd_create},
                      {"amp_pl_state", "", cmd_state},
                      {"amp_pl_disc", "", cmd_disc}});

}  // namespace
}  // namespace kvl_peer

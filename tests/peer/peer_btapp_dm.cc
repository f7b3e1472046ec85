// The device-manager glue's operations for a local user interface, called
// in the daemon of kvl_stack_peer as that interface would call them. The
// glue's signals go to the framework's DTUN client as always; these
// commands answer with what the glue's tables hold. No key, PIN or
// passkey leaves the console.
#include <cstdio>
#include <cstring>
#include <string>

#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/btapp_dm_disc.h"
#include "bta/dm/bta_dm_int.h"
#include "peer_commands.h"
#include "stack/btm/btm_sec_api.h"

namespace kvl_peer {
namespace {

std::string hex32(unsigned v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}
std::string hex16(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04x", v);
  return b;
}

bool no_args(const Args& a, std::string* reply) { return a.empty() || arg_fail(reply, "no arguments"); }

tBTUI_DEV_RECORD* current(std::string* reply) {
  if (!btui_cb.p_selected_rem_device) arg_fail(reply, "no current record");
  return btui_cb.p_selected_rem_device;
}

// btapp_sec: the glue becomes the device manager's security client again
// (peer_sec.cc took the stack's callbacks at start).
bool cmd_sec(const Args& a, std::string* reply) {
  if (!no_args(a, reply)) return false;
  bta_dm_cb.p_sec_cback = btui_security_cback;
  BTM_SecRegister(&bta_security);
  return true;
}

// btapp_select <bd_addr>: the device's record becomes the current one, a
// new one (not yet stored) when the database has none.
bool cmd_select(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (a.size() != 1 || !parse_bd_addr(a[0], bda)) return arg_fail(reply, "want <bd_addr>");
  tBTUI_DEV_RECORD* r = btui_get_device_record(bda);
  *reply = r ? "known" : "new";
  if (!r) r = btui_alloc_device_record(bda);
  if (!r) return arg_fail(reply, "database full");
  btui_cb.p_selected_rem_device = r;
  return true;
}

// btapp_record <bd_addr>: the database's record, "none" without one.
bool cmd_record(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (a.size() != 1 || !parse_bd_addr(a[0], bda)) return arg_fail(reply, "want <bd_addr>");
  const tBTUI_DEV_RECORD* r = btui_get_device_record(bda);
  if (!r) {
    *reply = "none";
    return true;
  }
  *reply = "key=" + std::to_string(r->link_key_present) + " type=" + std::to_string(r->key_type) +
           " trusted=" + std::to_string(r->is_trusted) + " mask=" + hex32(r->trusted_mask) + " name=" + r->name;
  return true;
}

bool cmd_bond(const Args& a, std::string* reply) {
  tBTUI_DEV_RECORD* r = no_args(a, reply) ? current(reply) : nullptr;
  if (!r) return false;
  return btapp_dm_bond(r) || arg_fail(reply, "a dedicated bonding runs");
}

bool cmd_bond_cancel(const Args& a, std::string* reply) {
  tBTUI_DEV_RECORD* r = no_args(a, reply) ? current(reply) : nullptr;
  if (!r) return false;
  btapp_dm_bond_cancel(r);
  return true;
}

// btapp_pin <pin>|reject [<pin>]: a refusal may come with the PIN the user
// had typed.
bool cmd_pin(const Args& a, std::string* reply) {
  if (a.empty() || a.size() > 2 || (a.size() == 2 && a[0] != "reject"))
    return arg_fail(reply, "want <pin>|reject [<pin>]");
  if (a[0] == "reject") {
    const std::string typed = a.size() == 2 ? a[1] : "";
    btapp_dm_pin_code_reply(FALSE, UINT8(typed.size()),
                            typed.empty() ? nullptr : reinterpret_cast<const UINT8*>(typed.data()));
    return true;
  }
  // The length goes as given: the glue refuses one past 16.
  btapp_dm_pin_code_reply(TRUE, UINT8(a[0].size()), reinterpret_cast<const UINT8*>(a[0].data()));
  return true;
}

bool cmd_confirm(const Args& a, std::string* reply) {
  if (a.size() != 1 || (a[0] != "accept" && a[0] != "reject")) return arg_fail(reply, "want accept|reject");
  btapp_dm_confirm_reply(a[0] == "accept");
  return true;
}

bool cmd_passkey_cancel(const Args& a, std::string* reply) {
  if (!no_args(a, reply)) return false;
  btapp_dm_passkey_cancel();
  return true;
}

// btapp_authorize <response>: as the user interface gives it.
bool cmd_authorize(const Args& a, std::string* reply) {
  unsigned long v = 0;
  if (a.size() != 1 || !arg_num(a, 0, 255, &v, reply)) return arg_fail(reply, "want <response>");
  btapp_dm_authorize_resp(UINT8(v));
  return true;
}

bool result(UINT8 v, std::string* reply) {
  *reply = std::to_string(v);
  return true;
}
bool cmd_add_device(const Args& a, std::string* reply) { return no_args(a, reply) && result(btapp_dm_add_device(), reply); }
bool cmd_delete_device(const Args& a, std::string* reply) {
  return no_args(a, reply) && result(btapp_dm_delete_device(), reply);
}
bool cmd_unbond(const Args& a, std::string* reply) {
  return no_args(a, reply) && result(btapp_dm_stored_device_unbond(), reply);
}

// btapp_search <services hex> [<duration>]: without a duration the glue's
// default inquiry.
bool cmd_search(const Args& a, std::string* reply) {
  if (a.empty() || a.size() > 2) return arg_fail(reply, "want <services> [<duration>]");
  unsigned long services = 0, duration = 0;
  if (!parse_uint("0x" + a[0], &services) || services > 0xFFFFFFFFul) return arg_fail(reply, "bad services " + a[0]);
  if (a.size() == 1) {
    btapp_dm_search(tBTA_SVC_MASK(services), nullptr);
    return true;
  }
  if (!arg_num(a, 1, 48, &duration, reply) || duration == 0) return arg_fail(reply, "bad duration");
  tBTM_INQ_PARMS p{};
  p.mode = BTM_GENERAL_INQUIRY;
  p.duration = UINT8(duration);
  p.max_resps = BTUI_MAX_DEVICES;
  btapp_dm_search(tBTA_SVC_MASK(services), &p);
  return true;
}

bool cmd_cancel_search(const Args& a, std::string* reply) {
  if (!no_args(a, reply)) return false;
  btapp_dm_cancel_search();
  return true;
}

// btapp_inq: the search results, "<count> <bd_addr>:<services hex> ...".
bool cmd_inq(const Args& a, std::string* reply) {
  if (!no_args(a, reply)) return false;
  *reply = std::to_string(btui_inq_db.rem_index);
  for (UINT8 i = 0; i < btui_inq_db.rem_index && i < BTUI_MAX_DEVICES; ++i)
    *reply += " " + bd_addr_text(btui_inq_db.remote_device[i].bd_addr) + ":" +
              hex32(btui_inq_db.remote_device[i].services);
  return true;
}

// btapp_discover <bd_addr> [nosdp]
bool cmd_discover(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (a.empty() || a.size() > 2 || !parse_bd_addr(a[0], bda) || (a.size() == 2 && a[1] != "nosdp"))
    return arg_fail(reply, "want <bd_addr> [nosdp]");
  btapp_dm_discover_device(bda, a.size() == 2);
  return true;
}

// btapp_add_di: the test record's handle.
bool cmd_add_di(const Args& a, std::string* reply) {
  if (!no_args(a, reply)) return false;
  if (btapp_dm_add_di_record() != BTA_SUCCESS) return arg_fail(reply, "refused");
  *reply = hex32(btui_cb.di_handle);
  return true;
}

// btapp_di <handle>: "<primary> <vendor> <source> <product> <version>".
bool cmd_di(const Args& a, std::string* reply) {
  unsigned long h = 0;
  if (a.size() != 1 || !parse_uint(a[0], &h) || h > 0xFFFFFFFFul) return arg_fail(reply, "want <handle>");
  tSDP_DEVICE_ID_READ r{};
  if (btapp_dm_get_di_local_record(&r, UINT32(h)) != BTA_SUCCESS) return arg_fail(reply, "no record");
  *reply = std::to_string(int(r.rec.primary_record)) + " " + hex16(r.rec.vendor) + " " + hex16(r.rec.vendor_id_source) +
           " " + hex16(r.rec.product) + " " + hex16(r.rec.version);
  return true;
}

const Registrar reg({
    {"btapp_sec", "", cmd_sec},
    {"btapp_select", "<bd_addr>", cmd_select},
    {"btapp_record", "<bd_addr>", cmd_record},
    {"btapp_bond", "", cmd_bond},
    {"btapp_bond_cancel", "", cmd_bond_cancel},
    {"btapp_pin", "<pin>|reject [<pin>]", cmd_pin},
    {"btapp_confirm", "accept|reject", cmd_confirm},
    {"btapp_passkey_cancel", "", cmd_passkey_cancel},
    {"btapp_authorize", "<response>", cmd_authorize},
    {"btapp_add_device", "", cmd_add_device},
    {"btapp_delete_device", "", cmd_delete_device},
    {"btapp_unbond", "", cmd_unbond},
    {"btapp_search", "<services hex> [<duration>]", cmd_search},
    {"btapp_cancel_search", "", cmd_cancel_search},
    {"btapp_inq", "", cmd_inq},
    {"btapp_discover", "<bd_addr> [nosdp]", cmd_discover},
    {"btapp_add_di", "", cmd_add_di},
    {"btapp_di", "<handle>", cmd_di},
});

}  // namespace
}  // namespace kvl_peer

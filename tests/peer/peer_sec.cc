// Security commands of kvl_stack_peer: the IO capability, security mode
// and the answers the peer's user gives to PIN, confirmation and passkey
// requests (told in advance, or asked for and given later), bonding and
// its cancel, encryption, and the stored link key. This file holds the
// security manager's application callbacks (tBTM_SEC_CALLBACKS); it
// reports:
//   EVT pin_req <bd_addr> <name>
//   EVT cfm_req <bd_addr> <num_val> <just_works 0|1>
//   EVT passkey_req <bd_addr>
//   EVT passkey_notif <bd_addr> <passkey>     (what the display shows)
//   EVT io_rsp <bd_addr> <io_cap> <oob> <auth_req>
//   EVT sp_complete <bd_addr> <status>
//   EVT auth_cmpl <bd_addr> <result>
//   EVT link_key <bd_addr> <type> <digest>
//   EVT bond_cancel <result>
//   EVT encrypt <bd_addr> <result>
//   EVT access <bd_addr> <psm> <result>          (an access request ended)
//   EVT authorize_req <bd_addr> <service_id> <originator 0|1>
//   EVT oob_local <status> <C> <R>              (32 hex digits each: the
//                                                out-of-band channel)
//   EVT oob_req <bd_addr>
// A link key never leaves the peer: only its digest (16 hex digits) does,
// enough for a test to compare the keys of two sides. Statuses and
// results are 0x hex, other numbers decimal.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "peer_args.h"
#include "peer_commands.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"

namespace kvl_peer {
namespace {

// The user's answers. An answer given in advance is sent a moment after
// the request, in the stack task, as an application would answer.
enum class Answer { kAsk, kAccept, kReject };
// The settings that commands change and callbacks read. pin_code and passkey_value matter only
// while their answer is kAccept; switching to ask or reject leaves the old value in place unused.
// The authorize answer is returned directly from its callback, whereas the other three are sent
// later through a message.
struct User {
  UINT8 io_cap = BTM_IO_CAP_IO;
  Answer pin = Answer::kAsk;
  std::string pin_code;
  Answer confirm = Answer::kAsk;
  Answer passkey = Answer::kAsk;
  UINT32 passkey_value = 0;
  Answer authorize = Answer::kAsk;
};
User g_user;

// OOB data received for a peer (its C and R as the stack gives them).
struct Oob {
  // Both values are 16 raw bytes in the order in which cmd_oob parsed them from hex.
  UINT8 c[16];
  UINT8 r[16];
};
// The key is the text form of the address as bd_addr_text writes it, and every lookup goes through
// the same function. Having an entry is what makes this side claim out-of-band data for that peer.
std::map<std::string, Oob> g_oob;

// The request waiting for its answer (one pairing at a time).
enum class Pending { kNone, kPin, kConfirm, kPasskey };
// A single slot: a new request replaces one that is still waiting. It is filled by request() and
// emptied either by on_answer_msg or by take_pending, whichever comes first.
Pending g_pending = Pending::kNone;
// Has a meaning only while g_pending is not kNone; it is not cleared along with it, and
// on_answer_msg still reads it after resetting the slot.
BD_ADDR g_pending_addr = {};

constexpr UINT16 kAnswerEvt = kSecAnswerMsg;

// Both limits are inclusive; equal limits ask for an exact count. Commands call this first, so
// that they can index the arguments afterwards.
bool count_args(const Args& a, size_t min, size_t max, std::string* reply) {
  if (a.size() < min) return fail(reply, "missing arguments");
  if (a.size() > max) return fail(reply, "too many arguments");
  return true;
}
bool pin_arg(const std::string& s, std::string* reply) {
  // The length limit also guarantees that the later cast of the size to UINT8 loses nothing.
  if (s.empty() || s.size() > BTM_PIN_CODE_LEN) return fail(reply, "a PIN has 1 to 16 characters");
  return true;
}

// A digest of a link key (FNV-1a, 64 bits): equal keys give equal digests,
// and the key cannot be read back from it.
std::string key_digest(const UINT8* key) {
  // The FNV-1a starting value; for each byte the XOR comes before the multiplication, which wraps
  // at 64 bits. Both sides must keep this order and these constants, or equal keys would no longer
  // compare as equal.
  uint64_t h = 0xcbf29ce484222325ULL;
  for (int i = 0; i < LINK_KEY_LEN; ++i) {
    h ^= key[i];
    h *= 0x100000001b3ULL;
  }
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// ---- answers ------------------------------------------------------------------
void reply_pin(const BD_ADDR a, Answer ans, const std::string& pin) {
  // Anything but kAccept refuses, with length 0 and no PIN, so the pin argument is ignored in that
  // case.
  if (ans == Answer::kAccept)
    BTM_PINCodeReply(a, BTM_SUCCESS, UINT8(pin.size()), reinterpret_cast<const UINT8*>(pin.data()), nullptr);
  else
    BTM_PINCodeReply(a, BTM_NOT_AUTHORIZED, 0, nullptr, nullptr);
}
void reply_confirm(const BD_ADDR a, Answer ans) {
  // As with the PIN, anything but kAccept is sent as a refusal.
  BTM_ConfirmReqReply(ans == Answer::kAccept ? BTM_SUCCESS : BTM_NOT_AUTHORIZED, a);
}
void reply_passkey(const BD_ADDR a, Answer ans, UINT32 value) {
  // The value is passed along even with a refusal, where the status decides.
  BTM_PasskeyReqReply(ans == Answer::kAccept ? BTM_SUCCESS : BTM_NOT_AUTHORIZED, a, value);
}

// Sends the answer told in advance to the request waiting for it.
void on_answer_msg(BT_HDR* p_msg) {
  // The message is only a trigger: the request is in g_pending and the answer in g_user, so the
  // buffer can go at once.
  GKI_freebuf(p_msg);
  // The slot is copied and cleared before any reply is sent, so a request that arrives as a result
  // of the reply is not wiped out. If a command has answered in the meantime, the slot is already
  // kNone and this message does nothing.
  Pending what = g_pending;
  g_pending = Pending::kNone;
  switch (what) {
    case Pending::kPin:
      // The answer is taken from g_user as it stands now, not as it was when the request came in.
      reply_pin(g_pending_addr, g_user.pin, g_user.pin_code);
      break;
    case Pending::kConfirm:
      reply_confirm(g_pending_addr, g_user.confirm);
      break;
    case Pending::kPasskey:
      reply_passkey(g_pending_addr, g_user.passkey, g_user.passkey_value);
      break;
    case Pending::kNone:
      break;
  }
}

// Keeps the request; an answer known in advance follows as a message.
void request(Pending what, const BD_ADDR a, Answer known) {
  // The request is stored before the message is queued, because on_answer_msg takes everything it
  // needs from here.
  g_pending = what;
  std::memcpy(g_pending_addr, a, BD_ADDR_LEN);
  // With kAsk nothing is sent, and the request waits for pin_reply, confirm or passkey_reply.
  if (known == Answer::kAsk) return;
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;  // the test answers then
  std::memset(p, 0, sizeof(BT_HDR));
  // Must be the event that start() registered, or the message would not reach on_answer_msg.
  p->event = kAnswerEvt;
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
}
// The request a command answers: it must be the one waiting.
bool take_pending(Pending what, const BD_ADDR a, std::string* reply) {
  // Both the kind and the address have to match, so a late answer for another peer, or a PIN for a
  // confirmation request, leaves the waiting request as it is.
  if (g_pending != what || std::memcmp(a, g_pending_addr, BD_ADDR_LEN) != 0) return fail(reply, "no such request");
  // Emptying the slot here makes a second answer to the same request fail, and an automatic answer
  // that is still queued finds nothing to do.
  g_pending = Pending::kNone;
  return true;
}

// ---- callbacks (stack task) ---------------------------------------------------
UINT8 on_pin(const BD_ADDR a, const DEV_CLASS, const char* name) {
  // The event line is written before the request is stored, so a test sees pin_req ahead of
  // anything the answer causes. The name may be null and is then printed as empty.
  emit("pin_req " + bd_addr_text(a) + " " + (name ? name : ""));
  request(Pending::kPin, a, g_user.pin);
  return 0;
}
UINT8 on_authorize(const BD_ADDR a, const DEV_CLASS, const char*, const char*, UINT8 service_id, BOOLEAN orig) {
  emit("authorize_req " + bd_addr_text(a) + " " + std::to_string(service_id) + " " + (orig ? "1" : "0"));
  // BTM_CMD_STARTED tells the stack that the decision follows; it is given by the authorize
  // command. This path does not use g_pending, so it does not disturb a pairing request in the
  // slot.
  if (g_user.authorize == Answer::kAsk) return BTM_CMD_STARTED;
  return g_user.authorize == Answer::kAccept ? BTM_SUCCESS : BTM_NOT_AUTHORIZED;
}
UINT8 on_link_key(const BD_ADDR a, const DEV_CLASS, const char*, const UINT8* key, UINT8 type) {
  // The key itself is used for nothing but its digest, and no copy of it is kept here.
  emit("link_key " + bd_addr_text(a) + " " + std::to_string(type) + " " + key_digest(key));
  return 0;
}
UINT8 on_auth_complete(const BD_ADDR a, const DEV_CLASS, const char*, int result) {
  emit("auth_cmpl " + bd_addr_text(a) + " " + hex(unsigned(result)));
  return 0;
}
void on_bond_cancel(UINT8 result) { emit("bond_cancel " + hex(result)); }
// Handles the simple pairing events. Some are answered by filling in the event's own structure,
// some by a reply call made at once, and some are parked through request(); the rest are only
// reported. The return value matters for the out-of-band request, which is refused by it when
// there is no data.
UINT8 on_sp(tBTM_SP_EVT event, tBTM_SP_EVT_DATA* p) {
  switch (event) {
    case BTM_SP_IO_REQ_EVT:
      p->io_req.io_cap = g_user.io_cap;
      // Set only when sec_oob has stored data for this peer, so that data has to be in place
      // before the pairing starts. Otherwise the field keeps the value the stack put there.
      if (g_oob.count(bd_addr_text(p->io_req.bd_addr))) p->io_req.oob_data = BTM_OOB_PRESENT;
      break;
    case BTM_SP_LOC_OOB_EVT:
      emit("oob_local " + hex(p->loc_oob.status) + " " + hex_text(p->loc_oob.c, 16) + " " +
           hex_text(p->loc_oob.r, 16));
      break;
    case BTM_SP_RMT_OOB_EVT: {
      emit("oob_req " + bd_addr_text(p->rmt_oob.bd_addr));
      auto it = g_oob.find(bd_addr_text(p->rmt_oob.bd_addr));
      // Without stored data the status is returned and no reply call is made.
      if (it == g_oob.end()) return BTM_NOT_AUTHORIZED;
      BTM_RemoteOobDataReply(BTM_SUCCESS, p->rmt_oob.bd_addr, it->second.c, it->second.r);
      break;
    }
    case BTM_SP_IO_RSP_EVT:
      emit("io_rsp " + bd_addr_text(p->io_rsp.bd_addr) + " " + std::to_string(p->io_rsp.io_cap) + " " +
           std::to_string(p->io_rsp.oob_data) + " " + hex(p->io_rsp.auth_req));
      break;
    case BTM_SP_CFM_REQ_EVT:
      emit("cfm_req " + bd_addr_text(p->cfm_req.bd_addr) + " " + std::to_string(p->cfm_req.num_val) + " " +
           std::to_string(p->cfm_req.just_works ? 1 : 0));
      // The just_works flag is reported but not acted on: such a request too follows the
      // sec_confirm setting and waits if that is "ask".
      request(Pending::kConfirm, p->cfm_req.bd_addr, g_user.confirm);
      break;
    case BTM_SP_KEY_REQ_EVT:
      emit("passkey_req " + bd_addr_text(p->key_req.bd_addr));
      request(Pending::kPasskey, p->key_req.bd_addr, g_user.passkey);
      break;
    case BTM_SP_KEY_NOTIF_EVT:
      // This side only displays the passkey, so nothing is stored as pending and no answer is due.
      emit("passkey_notif " + bd_addr_text(p->key_notif.bd_addr) + " " + std::to_string(p->key_notif.passkey));
      break;
    case BTM_SP_COMPLT_EVT:
      emit("sp_complete " + bd_addr_text(p->complt.bd_addr) + " " + hex(p->complt.status));
      break;
    default:
      break;
  }
  return BTM_SUCCESS;
}
// The entries are matched by position, so their order must follow tBTM_SEC_CALLBACKS; the fourth
// and sixth are left null. The table has static storage because its address is handed to
// BTM_SecRegister.
const tBTM_SEC_CALLBACKS kCallbacks = {on_authorize, on_pin,         on_link_key, nullptr, on_auth_complete,
                                       nullptr,      on_bond_cancel, on_sp};

void on_encrypt(const BD_ADDR a, void*, tBTM_STATUS result) {
  emit("encrypt " + bd_addr_text(a) + " " + hex(result));
}
void on_access(const BD_ADDR a, void* ref, tBTM_STATUS result) {
  // ref is the PSM itself, converted to a pointer by cmd_access; it is converted back to a number
  // and must never be dereferenced.
  emit("access " + bd_addr_text(a) + " " + hex(unsigned(reinterpret_cast<uintptr_t>(ref))) + " " + hex(result));
}

void start() {
  // The answer message gets its handler before the callbacks are registered, so a request cannot
  // come in while its automatic answer would have nowhere to go.
  on_peer_msg(kAnswerEvt, on_answer_msg);
  BTM_SecRegister(&kCallbacks);
}

// An unknown word returns false and leaves *out unchanged, so a mistyped command does not alter
// the current setting.
bool answer_arg(const std::string& s, Answer* out) {
  if (s == "ask") *out = Answer::kAsk;
  else if (s == "accept") *out = Answer::kAccept;
  else if (s == "reject") *out = Answer::kReject;
  else return false;
  return true;
}

// ---- commands -----------------------------------------------------------------
bool cmd_io_cap(const Args& a, std::string* reply) {
  unsigned long v = 0;
  if (!count_args(a, 1, 1, reply)) return false;
  // BTM_IO_CAP_MAX itself is excluded: it is the first value past the valid ones.
  if (!parse_uint(a[0], &v) || v >= BTM_IO_CAP_MAX) return fail(reply, "want an IO capability 0..3");
  g_user.io_cap = UINT8(v);
  return true;
}
bool cmd_mode(const Args& a, std::string* reply) {
  unsigned long v = 0;
  if (!count_args(a, 1, 1, reply)) return false;
  if (!parse_uint(a[0], &v) || v < 1 || v > BTM_SEC_MODE_SP_DEBUG) return fail(reply, "bad mode " + a[0]);
  // The mode is set and then read back, so the reply shows the one in force, which may differ from
  // the one asked for.
  BTM_SetSecurityMode(UINT8(v));
  *reply = std::to_string(BTM_GetSecurityMode());  // a controller with simple pairing keeps its mode
  return true;
}
// "ask" or "reject", else the value to answer with.
bool ask_or_reject(const std::string& s, Answer* out) {
  // False is not an error here: it tells the caller to read the word as a PIN or passkey, and *out
  // has not been touched. As a result "ask" and "reject" cannot be used as PINs.
  if (s != "ask" && s != "reject") return false;
  *out = s == "ask" ? Answer::kAsk : Answer::kReject;
  return true;
}

bool cmd_pin(const Args& a, std::string* reply) {
  if (!count_args(a, 1, 1, reply)) return false;
  if (ask_or_reject(a[0], &g_user.pin)) return true;
  // Checked before anything is stored, so a PIN that is too long leaves the earlier setting in
  // force.
  if (!pin_arg(a[0], reply)) return false;
  g_user.pin = Answer::kAccept;
  g_user.pin_code = a[0];
  return true;
}
bool cmd_confirm_mode(const Args& a, std::string* reply) {
  if (!count_args(a, 1, 1, reply)) return false;
  if (!answer_arg(a[0], &g_user.confirm)) return fail(reply, "want accept, reject or ask");
  return true;
}
bool cmd_passkey_mode(const Args& a, std::string* reply) {
  unsigned long v = 0;
  if (!count_args(a, 1, 1, reply)) return false;
  if (ask_or_reject(a[0], &g_user.passkey)) return true;
  // The limit is the width of the field, not the six digits of a passkey: 1000000 is accepted here
  // and passed on to the stack.
  if (!parse_uint(a[0], &v) || v > UINT32_MAX) return fail(reply, "bad passkey " + a[0]);
  g_user.passkey = Answer::kAccept;
  g_user.passkey_value = UINT32(v);
  return true;
}
bool cmd_pin_reply(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!count_args(a, 2, 2, reply) || !addr_arg(a, 0, bda, reply)) return false;
  // The argument is checked before take_pending, because taking the request uses it up: after a
  // malformed PIN the request is still waiting and can be answered again.
  if (a[1] != "reject" && !pin_arg(a[1], reply)) return false;
  if (!take_pending(Pending::kPin, bda, reply)) return false;
  reply_pin(bda, a[1] == "reject" ? Answer::kReject : Answer::kAccept, a[1]);
  return true;
}
bool cmd_confirm(const Args& a, std::string* reply) {
  BD_ADDR bda;
  Answer ans;
  if (!count_args(a, 2, 2, reply) || !addr_arg(a, 0, bda, reply)) return false;
  // "ask" is a valid setting but not an answer, so it is refused here. ans has no starting value;
  // the || reads it only after answer_arg has set it.
  if (!answer_arg(a[1], &ans) || ans == Answer::kAsk) return fail(reply, "want accept or reject");
  if (!take_pending(Pending::kConfirm, bda, reply)) return false;
  reply_confirm(bda, ans);
  return true;
}
bool cmd_passkey_reply(const Args& a, std::string* reply) {
  BD_ADDR bda;
  unsigned long v = 0;
  if (!count_args(a, 2, 2, reply) || !addr_arg(a, 0, bda, reply)) return false;
  bool reject = a[1] == "reject";
  // v stays 0 for a rejection. As in cmd_pin_reply, a bad number is refused before the request is
  // taken.
  if (!reject && (!parse_uint(a[1], &v) || v > UINT32_MAX)) return fail(reply, "bad passkey " + a[1]);
  if (!take_pending(Pending::kPasskey, bda, reply)) return false;
  reply_passkey(bda, reject ? Answer::kReject : Answer::kAccept, UINT32(v));
  return true;
}
bool cmd_bond(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!count_args(a, 1, 2, reply) || !addr_arg(a, 0, bda, reply)) return false;
  if (a.size() == 2 && !pin_arg(a[1], reply)) return false;
  // Without a PIN argument the string is empty, and BTM_SecBond gets length 0 and a null pointer,
  // leaving the PIN to be asked for through on_pin if one is needed.
  const std::string pin = a.size() == 2 ? a[1] : "";
  return status_reply(BTM_SecBond(bda, UINT8(pin.size()), pin.empty() ? nullptr : reinterpret_cast<const UINT8*>(pin.data()),
                                  nullptr),
                      reply);
}
bool cmd_cancel_bond(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!count_args(a, 1, 1, reply) || !addr_arg(a, 0, bda, reply)) return false;
  return status_reply(BTM_SecBondCancel(bda), reply);
}
bool cmd_encrypt(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!count_args(a, 1, 1, reply) || !addr_arg(a, 0, bda, reply)) return false;
  // The reply covers only the status of this call; the outcome arrives through on_encrypt.
  return status_reply(BTM_SetEncryption(bda, on_encrypt, nullptr), reply);
}
bool cmd_link_key(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!count_args(a, 1, 1, reply) || !addr_arg(a, 0, bda, reply)) return false;
  tBTM_SEC_DEV_REC* p = btm_find_dev(bda);
  // The flag is tested as well as the record, since a device can be known without a link key, and
  // link_key would then hold no usable bytes.
  if (p == nullptr || !(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN)) return fail(reply, "no key");
  *reply = std::to_string(p->link_key_type) + " " + key_digest(p->link_key);
  return true;
}

bool dir_arg(const std::string& s, BOOLEAN* out, std::string* reply) {
  // *out becomes TRUE for "out", the originating side, which is the sense BTM_SetSecurityLevel
  // expects of its first argument.
  if (s != "in" && s != "out") return fail(reply, "want in or out");
  *out = s == "out";
  return true;
}
bool hex16_arg(const std::string& s, UINT8* out) {
  // The exact length is required before the loop, so each substr below finds two characters.
  if (s.size() != 32) return false;
  for (int i = 0; i < 16; ++i) {
    unsigned long v = 0;
    // Each pair is parsed as a number of its own: "0a1b..." gives out[0] = 0x0a and out[1] = 0x1b.
    // On a bad pair the bytes already written stay, so the caller must discard out.
    if (!parse_uint("0x" + s.substr(size_t(i) * 2, 2), &v)) return false;
    out[i] = UINT8(v);
  }
  return true;
}
bool cmd_service(const Args& a, std::string* reply) {
  unsigned long id = 0, psm = 0, level = 0;
  BOOLEAN out = FALSE;
  if (!count_args(a, 4, 4, reply)) return false;
  // Of these checks only dir_arg writes a message of its own. The return below therefore tests for
  // an empty reply, so that the general hint does not overwrite "want in or out".
  if (!parse_uint(a[0], &id) || id > 255 || !parse_uint(a[1], &psm) || psm > 0xFFFF || !dir_arg(a[2], &out, reply) ||
      !parse_uint(a[3], &level) || level > 0xFFFF)
    return reply->empty() ? fail(reply, "want <service_id> <psm> in|out <level>") : false;
  // The name is derived from the id, for example "svc17" for 17, so different ids are registered
  // under different names.
  std::string name = "svc" + std::to_string(id);
  if (!BTM_SetSecurityLevel(out, name.c_str(), UINT8(id), UINT16(level), UINT16(psm), 0, 0))
    return fail(reply, "refused");
  return true;
}
bool cmd_access(const Args& a, std::string* reply) {
  BD_ADDR bda;
  unsigned long psm = 0;
  BOOLEAN out = FALSE;
  if (!count_args(a, 3, 3, reply) || !addr_arg(a, 0, bda, reply)) return false;
  if (!parse_uint(a[1], &psm) || psm > 0xFFFF) return fail(reply, "bad psm " + a[1]);
  if (!dir_arg(a[2], &out, reply)) return false;
  // The PSM travels in the reference argument, which lets on_access name the request that ended
  // without any table here. The reply shows the immediate status, and the access event the final
  // result.
  tBTM_STATUS rc = btm_sec_l2cap_access_req(bda, UINT16(psm), BTM_GetHCIConnHandle(bda), out, on_access,
                                            reinterpret_cast<void*>(uintptr_t(psm)));
  *reply = hex(rc);
  return true;
}
bool cmd_pairable(const Args& a, std::string* reply) {
  // only_paired stays 0 when the second argument is missing, so sec_pairable with one argument
  // also switches that restriction off.
  unsigned long allow = 0, only_paired = 0;
  if (!count_args(a, 1, 2, reply)) return false;
  if (!parse_uint(a[0], &allow) || allow > 1 || (a.size() == 2 && (!parse_uint(a[1], &only_paired) || only_paired > 1)))
    return fail(reply, "want 0|1 [0|1]");
  BTM_SetPairableMode(BOOLEAN(allow), BOOLEAN(only_paired));
  return true;
}
bool cmd_authorize_mode(const Args& a, std::string* reply) {
  if (!count_args(a, 1, 1, reply)) return false;
  // Takes effect with the next on_authorize call; a request that is already waiting still needs
  // the authorize command.
  if (!answer_arg(a[0], &g_user.authorize)) return fail(reply, "want accept, reject or ask");
  return true;
}
bool cmd_authorize(const Args& a, std::string* reply) {
  BD_ADDR bda;
  Answer ans;
  if (!count_args(a, 2, 2, reply) || !addr_arg(a, 0, bda, reply)) return false;
  if (!answer_arg(a[1], &ans) || ans == Answer::kAsk) return fail(reply, "want accept or reject");
  // There is no take_pending here because authorization requests are not recorded in g_pending;
  // the stack gets the answer whatever this file has reported before.
  BTM_DeviceAuthorized(bda, ans == Answer::kAccept ? BTM_SUCCESS : BTM_NOT_AUTHORIZED, nullptr);
  return true;
}
bool cmd_sec_flags(const Args& a, std::string* reply) {
  BD_ADDR bda;
  UINT8 flags = 0;
  if (!count_args(a, 1, 1, reply) || !addr_arg(a, 0, bda, reply)) return false;
  // A false result means there is no record for the address, which keeps that case apart from a
  // record whose flags are 0.
  if (!BTM_GetSecurityFlags(bda, &flags)) return fail(reply, "no record");
  *reply = hex(flags);
  return true;
}
// Another peer's IO capability exchange the security manager holds for a
// pairing of this side: what of it came (rsp, req or rsp+req).
bool cmd_held(const Args& a, std::string* reply) {
  if (!count_args(a, 0, 0, reply)) return false;
  const tBTM_SEC_CB& s = btm_cb.sec;
  // The address is looked at only if one of the two parts is held. This early return also lets the
  // expression below treat "not a response" as "req".
  if (!s.held_io_rsp && !s.held_io_req) {
    *reply = "none";
    return true;
  }
  *reply = bd_addr_text(s.held_io_bda) + " " + (s.held_io_rsp ? (s.held_io_req ? "rsp+req" : "rsp") : "req");
  return true;
}
bool cmd_delete(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!count_args(a, 1, 1, reply) || !addr_arg(a, 0, bda, reply)) return false;
  if (!BTM_SecDeleteDevice(bda)) return fail(reply, "not deleted");
  return true;
}
bool cmd_oob_local(const Args& a, std::string* reply) {
  if (!count_args(a, 0, 0, reply)) return false;
  // The values themselves come later, as the oob_local event written by on_sp.
  return status_reply(BTM_ReadLocalOobData(), reply);
}
bool cmd_oob(const Args& a, std::string* reply) {
  BD_ADDR bda;
  if (!count_args(a, 2, 3, reply) || !addr_arg(a, 0, bda, reply)) return false;
  // The two-argument form only removes data. Erasing an address that has no entry succeeds as
  // well, so a test can clean up without knowing the state.
  if (a.size() == 2 && a[1] == "none") {
    g_oob.erase(bd_addr_text(bda));
    return true;
  }
  // Parsed into a local first, so a bad digit in either value leaves an existing entry intact. The
  // count is checked before a[2] is read, since two arguments also get this far.
  Oob o;
  if (a.size() != 3 || !hex16_arg(a[1], o.c) || !hex16_arg(a[2], o.r)) return fail(reply, "want <C> <R> (32 hex digits each) or none");
  // A second sec_oob for the same peer replaces the earlier values.
  g_oob[bd_addr_text(bda)] = o;
  return true;
}

// start is passed along with the table: the commands that answer requests depend on the callbacks
// and the message handler it registers.
const Registrar kSec(
    {
        {"sec_io_cap", "<0..3>", cmd_io_cap},
        {"sec_mode", "<1..5>", cmd_mode},
        {"sec_pin", "<pin>|reject|ask", cmd_pin},
        {"sec_confirm", "accept|reject|ask", cmd_confirm_mode},
        {"sec_passkey", "<passkey>|reject|ask", cmd_passkey_mode},
        {"pin_reply", "<bd_addr> <pin>|reject", cmd_pin_reply},
        {"confirm", "<bd_addr> accept|reject", cmd_confirm},
        {"passkey_reply", "<bd_addr> <passkey>|reject", cmd_passkey_reply},
        {"bond", "<bd_addr> [pin]", cmd_bond},
        {"cancel_bond", "<bd_addr>", cmd_cancel_bond},
        {"encrypt", "<bd_addr>", cmd_encrypt},
        {"link_key", "<bd_addr>", cmd_link_key},
        {"sec_service", "<service_id> <psm> in|out <level>", cmd_service},
        {"access", "<bd_addr> <psm> in|out", cmd_access},
        {"sec_pairable", "0|1 [connect_only_paired 0|1]", cmd_pairable},
        {"sec_authorize", "accept|reject|ask", cmd_authorize_mode},
        {"authorize", "<bd_addr> accept|reject", cmd_authorize},
        {"sec_delete", "<bd_addr>", cmd_delete},
        {"sec_flags", "<bd_addr>", cmd_sec_flags},
        {"sec_held", "", cmd_held},
        {"oob_local", "", cmd_oob_local},
        {"sec_oob", "<bd_addr> <C> <R>|none", cmd_oob},
    },
    start);

}  // namespace
}  // namespace kvl_peer

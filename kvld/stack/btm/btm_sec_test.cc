// Security manager: HCI events go in as the controller's bytes through
// the event dispatcher, the commands it sends are read back as bytes, and
// the application layer is played through tBTM_SEC_CALLBACKS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btm/btm_sec_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/l2cap/l2c_int.h"

using hci_test::hex;
using hci_test::to_hex;

namespace {

// Held most significant byte first, the reverse of the wire text below. The last three bytes are
// what the event lines show, so this peer appears as 010203 and the other as 0a0b0c.
const BD_ADDR kPeer = {0x00, 0x1B, 0xDC, 0x01, 0x02, 0x03};
const BD_ADDR kOther = {0x00, 0x1B, 0xDC, 0x0A, 0x0B, 0x0C};
const char* kPeerWire = "03 02 01 dc 1b 00";  // the address on the HCI wire
const char* kOtherWire = "0c 0b 0a dc 1b 00";
// Little-endian on the wire, hence the "41 00" in the expected commands.
const UINT16 kHandle = 0x0041;
// A key as the record holds it (most significant byte first).
const LINK_KEY kKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18,
                       0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90};
// The record's key reversed: its last byte, 0x90, travels first. Tests compare against both forms,
// so a missing or doubled reversal in the stack shows up.
const char* kKeyWire = "90 8f 7e 6d 5c 4b 3a 29 18 07 f6 e5 d4 c3 b2 a1";

// What the application layer saw through the callbacks.
struct App {
  std::vector<std::string> events;
  // By default authorisation is left open, as if a user were being asked; the test then answers
  // through BTM_DeviceAuthorized. With BTM_SUCCESS or BTM_NOT_AUTHORIZED the request is decided
  // inside the callback.
  UINT8 authorize_answer = BTM_CMD_STARTED;
  // What cb_sp returns for every simple-pairing event. BTM_SUCCESS lets the stack use the values
  // in the record at once; the IO capability test sets 1 to hold the reply back until
  // BTM_IoCapRsp.
  UINT8 sp_answer = BTM_SUCCESS;
  UINT8 cfm_just_works = 0xFF;
  // Off, the application behaves as if it had no stored key; on, cb_link_key_req hands out kKey.
  bool link_key_req_has_key = false;
  bool upgrade_keep = true;
  std::vector<UINT8> last_key;
  UINT8 last_key_type = 0xFF;
  UINT8 io_req_io = BTM_IO_CAP_IO, io_req_oob = BTM_OOB_NONE, io_req_auth = 0;
  // Unless this is set, cb_sp leaves the stack's proposed IO capabilities untouched and the three
  // values above have no effect.
  bool io_req_override = false;
};
// The callbacks are plain functions with no context argument, so they reach the running test
// through this pointer. SetUp points it at the fixture's App and TearDown clears it; a callback
// outside that span would dereference null.
App* g_app = nullptr;

// Only the last three address bytes are written, enough to tell kPeer from kOther and to keep the
// expected strings short.
std::string addr_text(const UINT8* a) {
  char b[16];
  snprintf(b, sizeof(b), "%02x%02x%02x", a[3], a[4], a[5]);
  return b;
}

// Gives "authorize <address> <service name> <service id> <is_originator>", with "-" for a missing
// name. The answer comes from App, so one callback serves the granting, refusing and waiting
// cases.
UINT8 cb_authorize(const BD_ADDR a, const DEV_CLASS, const char*, const char* svc, UINT8 id, BOOLEAN orig) {
  g_app->events.push_back("authorize " + addr_text(a) + " " + (svc ? svc : "-") +
                          " " + std::to_string(id) + " " + std::to_string(orig));
  return g_app->authorize_answer;
}
UINT8 cb_pin(const BD_ADDR a, const DEV_CLASS, const char*) {
  g_app->events.push_back("pin " + addr_text(a));
  return 0;
}
UINT8 cb_link_key(const BD_ADDR a, const DEV_CLASS, const char*, const UINT8* key, UINT8 type) {
  g_app->events.push_back("link_key " + addr_text(a) + " " + std::to_string(type));
  // The key is copied out during the call, so nothing depends on how long the caller's buffer
  // lives. It must hold 16 bytes.
  g_app->last_key.assign(key, key + 16);
  g_app->last_key_type = type;
  return 0;
}
UINT8 cb_link_key_req(const BD_ADDR a, UINT8* key) {
  g_app->events.push_back("link_key_req " + addr_text(a));
  // A non-zero return means no key, and the stack then answers the controller negatively. The key
  // buffer is left unwritten in that case.
  if (!g_app->link_key_req_has_key) return 1;
  std::memcpy(key, kKey, 16);
  return 0;
}
UINT8 cb_auth_cmpl(const BD_ADDR a, const DEV_CLASS, const char*, int result) {
  g_app->events.push_back("auth_cmpl " + addr_text(a) + " " + std::to_string(result));
  return 0;
}
UINT8 cb_abort(const BD_ADDR a, const DEV_CLASS, const char*) {
  g_app->events.push_back("abort " + addr_text(a));
  return 0;
}
void cb_bond_cancel(tBTM_STATUS st) { g_app->events.push_back("bond_cancel " + std::to_string(st)); }
// Writes one line per event, starting with "sp" and the event number, and adds the fields a test
// needs. For IO requests and upgrades it also writes into the record, which is how the application
// gives its answer.
UINT8 cb_sp(tBTM_SP_EVT evt, tBTM_SP_EVT_DATA* p) {
  std::string line = "sp " + std::to_string(evt);
  switch (evt) {
    case BTM_SP_IO_REQ_EVT:
      line += " " + addr_text(p->io_req.bd_addr) + " orig " + std::to_string(p->io_req.is_orig);
      if (g_app->io_req_override) {
        p->io_req.io_cap = g_app->io_req_io;
        p->io_req.oob_data = g_app->io_req_oob;
        p->io_req.auth_req = g_app->io_req_auth;
      }
      break;
    case BTM_SP_CFM_REQ_EVT:
      line += " " + std::to_string(p->cfm_req.num_val) + " jw " + std::to_string(p->cfm_req.just_works);
      // Keeps the just-works mark as a number beside the text line; its starting value 0xFF means
      // that no confirmation was asked for yet.
      g_app->cfm_just_works = p->cfm_req.just_works;
      break;
    case BTM_SP_KEY_NOTIF_EVT:
      line += " " + std::to_string(p->key_notif.passkey);
      break;
    case BTM_SP_COMPLT_EVT:
      line += " status " + std::to_string(p->complt.status);
      break;
    case BTM_SP_LOC_OOB_EVT:
      line += " status " + std::to_string(p->loc_oob.status);
      break;
    case BTM_SP_UPGRADE_EVT:
      p->upgrade.upgrade = g_app->upgrade_keep;
      break;
    default:
      break;
  }
  g_app->events.push_back(line);
  return g_app->sp_answer;
}

// Filled by position, so the order must follow the members of tBTM_SEC_CALLBACKS.
const tBTM_SEC_CALLBACKS kCallbacks = {cb_authorize, cb_pin,   cb_link_key,    cb_link_key_req,
                                       cb_auth_cmpl, cb_abort, cb_bond_cancel, cb_sp};

// Access results.
std::vector<std::string> g_access;
// The line is address, reference and result. The reference pointer is printed as a number, so a
// request made with reinterpret_cast<void*>(7) and granted reads "010203 7 0", and a null
// reference reads 0.
void access_cb(const BD_ADDR a, void* ref, tBTM_STATUS res) {
  g_access.push_back(addr_text(a) + " " + std::to_string(reinterpret_cast<uintptr_t>(ref)) + " " +
                     std::to_string(res));
}

// Parses the text and prints it again, so an expected command has the exact spacing and letter
// case of those that cmds() returns.
std::string wire(const std::string& s) { return to_hex(hex(s)); }

class BtmSecTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    // Opens the command window first, so that set-up and the test itself do not stall waiting for
    // the controller's credits.
    open_flow();
    btm_init();
    l2c_init();  // the links the security manager asks for live in L2CAP
    // The ready state is written straight into the control block, since no controller bring-up
    // runs here. Without it btm_sec_conn_req would reject every incoming connection.
    btm_cb.devcb.state = BTM_DEV_STATE_READY;
    btm_cb.devcb.local_version.hci_version = 4;
    // Debug level is needed by the tests that look for log lines, and by the one that checks that
    // secrets are missing from them.
    btm_cb.trace_level = BT_TRACE_LEVEL_DEBUG;
    app = App{};
    g_app = &app;
    g_access.clear();
    BTM_SecRegister(&kCallbacks);
  }
  void TearDown() override {
    // Timers and the buffers of delayed requests outlive a test unless they are given back here,
    // before the base fixture takes down what they rest on.
    btu_stop_timer(&btm_cb.sec.pairing_tle);
    btu_stop_timer(&btm_cb.sec.sec_collision_tle);
    while (void* p = GKI_dequeue(&btm_cb.sec.sec_pending_q)) GKI_freebuf(p);
    g_app = nullptr;
    hci_test::StackFixture::TearDown();
  }
  void open_flow() {
    // Drops what is still queued and gives each command queue 200 credits, so every command goes
    // out as soon as the stack sends it.
    btu_hcif_flush_cmd_queue();
    for (auto& cb : btu_cb.hci_cmd_cb) cb.cmd_window = 200;
  }
  // Sets the controller's simple-pairing feature bit. Code that picks its mode from the features
  // must run after this call, as btm_sec_dev_reset does in the bring-up test.
  void with_ssp_controller() { btm_cb.devcb.local_features[6] |= 0x08; }

  // Every command sent since the last call, as hex text "opcode-lo
  // opcode-hi len params": a NOP marks the end of what was sent.
  std::vector<std::string> cmds() {
    // The marker is sent last, so once its bytes "00 00 00" are read back, everything sent before
    // it has been collected. This is what lets a test state that nothing was sent, without waiting
    // for a fixed time.
    btsnd_hcic_nop();
    std::vector<std::string> out;
    bool done = false;
    // One batch may end before the marker, so the loop waits again until it is seen. If nothing
    // arrives, the test is marked failed and the commands found so far are returned.
    while (!done) {
      if (!wait_sent(1)) {
        ADD_FAILURE() << "marker not seen";
        break;
      }
      for (auto& p : take_sent()) {
        std::string h = to_hex(p.bytes);
        if (h == "00 00 00") {
          done = true;
          break;
        }
        out.push_back(h);
      }
    }
    // The commands just read used up credits, so the window is opened again for the next step.
    open_flow();
    return out;
  }
  std::vector<std::string> take_app() {
    std::vector<std::string> out;
    // Swapping empties the list, so each check covers only the events since the last one, and a
    // comparison with an exact list also proves that no extra event came.
    out.swap(app.events);
    return out;
  }
  std::vector<std::string> take_access() {
    std::vector<std::string> out;
    out.swap(g_access);
    return out;
  }
  void evt(const std::string& text) { feed_event(0, hex(text)); }
  // Builds an event whose parameters begin with an address, and works out the length byte. Code
  // 0x04 with "0c 02 5a 01" has 6 + 4 parameter bytes, so it starts "04 0a".
  void evt_addr(UINT8 code, const char* addr_wire, const std::string& rest = "") {
    std::vector<UINT8> b = hex(addr_wire);
    auto r = hex(rest);
    b.insert(b.end(), r.begin(), r.end());
    std::vector<UINT8> e = {code, UINT8(b.size())};
    e.insert(e.end(), b.begin(), b.end());
    feed_event(0, e);
  }
  void connected(const char* addr_wire, UINT8 status = 0, UINT16 handle = kHandle, UINT8 enc = 0) {
    char h[16];
    // Status and little-endian handle: success on handle 0x0041 gives "00 41 00". The event's
    // length 0x0b covers status, handle, address, link type and encryption mode: 1 + 2 + 6 + 1 +
    // 1.
    snprintf(h, sizeof(h), "%02x %02x %02x ", status, handle & 0xFF, handle >> 8);
    evt("03 0b " + std::string(h) + addr_wire + " 01 " + (enc ? "01" : "00"));
  }
  void name_complete(const char* addr_wire, const std::string& name, UINT8 status = 0) {
    // The length is fixed at 0xFF: status, address and the full name field make 1 + 6 + 248 = 255.
    // The name is padded with zeros and must not exceed 248 characters, as it is copied into that
    // field.
    std::vector<UINT8> e = {0x07, 0xFF, status};
    auto a = hex(addr_wire);
    e.insert(e.end(), a.begin(), a.end());
    std::vector<UINT8> n(248, 0);
    std::memcpy(n.data(), name.data(), name.size());
    e.insert(e.end(), n.begin(), n.end());
    feed_event(0, e);
  }
  void auth_complete(UINT8 status, UINT16 handle = kHandle) {
    char h[32];
    snprintf(h, sizeof(h), "06 03 %02x %02x %02x", status, handle & 0xFF, handle >> 8);
    evt(h);
  }
  void encr_change(UINT8 status, UINT8 on, UINT16 handle = kHandle) {
    char h[32];
    snprintf(h, sizeof(h), "08 04 %02x %02x %02x %02x", status, handle & 0xFF, handle >> 8, on);
    evt(h);
  }
  // Read Encryption Key Size answered: status, handle, size.
  void key_size(UINT8 size, UINT8 status = 0, UINT16 handle = kHandle) {
    // A Command Complete of seven parameter bytes: the credit count, the two opcode bytes "08 14",
    // status, two handle bytes and the size. A non-zero status plays a controller that could not
    // read the size.
    char h[48];
    snprintf(h, sizeof(h), "0e 07 10 08 14 %02x %02x %02x %02x", status, handle & 0xFF, handle >> 8, size);
    evt(h);
  }
  // Encryption on, its key size asked for and answered.
  void encrypted(UINT8 size = 16, UINT16 handle = kHandle) {
    // Expects the key size read to be the only command sent, so a test must have collected its
    // earlier commands before calling this.
    encr_change(0, 1, handle);
    char h[32];
    snprintf(h, sizeof(h), "08 14 02 %02x %02x", handle & 0xFF, handle >> 8);
    EXPECT_EQ((std::vector<std::string>{h}), cmds());
    key_size(size, 0, handle);
  }
  // Runs the function a security timer holds, as its expiry would.
  void expire(tGKI_TIMER_ENTRY* p_tle) {
    // The timer entry holds its function in param. It is read before the timer is stopped, and a
    // timer that was never armed fails here instead of calling null. No real time passes, so a
    // 35-second wait costs nothing.
    auto* f = reinterpret_cast<tUSER_TIMEOUT_FUNC*>(p_tle->param);
    ASSERT_NE(nullptr, f);
    btu_stop_timer(p_tle);
    f(p_tle);
  }
  // Marking the name as known keeps btm_sec_connected from starting a name request on an incoming
  // link, which would add commands to each test. Calling it again for the same address finds the
  // same record, but sets sm4 and the name anew.
  tBTM_SEC_DEV_REC* known_peer(const BD_ADDR a, UINT8 sm4, const char* name = "peer") {
    tBTM_SEC_DEV_REC* p = btm_find_or_alloc_dev(a);
    p->sm4 = sm4;
    std::strcpy(p->sec_bd_name, name);
    p->sec_flags |= BTM_SEC_NAME_KNOWN;
    return p;
  }
  // A record with a link up (Connection Complete went through).
  tBTM_SEC_DEV_REC* linked_peer(const BD_ADDR a, const char* addr_wire, UINT8 sm4) {
    tBTM_SEC_DEV_REC* p = known_peer(a, sm4);
    connected(addr_wire);
    // The commands and recorded calls of the connection set-up are thrown away, so a test's first
    // check sees only what it caused itself.
    cmds();
    stack_call_take();
    return p;
  }
  std::vector<std::string> calls_of(const std::string& prefix) { return calls(prefix); }
  // Compares the beginning of the command only: opcode, length and address. The parameters after
  // them do not matter to the callers.
  static bool has_name_request(const std::vector<std::string>& sent, const char* addr_wire) {
    for (const auto& c : sent)
      if (c.rfind("19 04 0a " + wire(addr_wire), 0) == 0) return true;
    return false;
  }
  // Delete Stored Link Key for one address, as a bonding starts.
  static std::string delete_key(const char* addr_wire) { return "12 0c 07 " + wire(addr_wire) + " 00"; }
  // Create Connection as the bonding pages the peer.
  // L2CAP's page of a peer for a bonding: its packet types and no role switch.
  static std::string l2cap_page(const char* addr_wire) {
    // The length 0x0d covers the address and seven more bytes. The whole command is compared, so a
    // page with other packet types or with a role switch allowed would fail the bonding tests.
    return "05 04 0d " + wire(addr_wire) + " 18 00 01 00 00 00 00";
  }

  App app;
};

// ---- Service records and modes ----

TEST_F(BtmSecTest, RegistrationAddsProtectionBitsAndSharesOneRecordForBothDirections) {
  // Encryption for incoming use is asked for, and authentication is expected to be added to it.
  // Further down, the outgoing registration asks for authentication itself and so gains
  // BTM_SEC_OUT_MITM as well.
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "Headset", 5, BTM_SEC_IN_ENCRYPT, 0x19, 0, 0));
  // A reference into the table, so the checks after the second registration see the changed record
  // without looking it up again.
  const tBTM_SEC_SERV_REC& r0 = btm_cb.sec.sec_serv_rec[0];
  // Encryption brings authentication, but protection only when
  // authentication itself was asked for.
  EXPECT_EQ(BTM_SEC_IN_USE | BTM_SEC_IN_ENCRYPT | BTM_SEC_IN_AUTHENTICATE, r0.security_flags);
  // The other direction under the same name keeps the first one's bits.
  ASSERT_TRUE(BTM_SetSecurityLevel(TRUE, "Headset", 5, BTM_SEC_OUT_AUTHENTICATE, 0x19, 0, 0));
  EXPECT_EQ(BTM_SEC_IN_USE | BTM_SEC_IN_ENCRYPT | BTM_SEC_IN_AUTHENTICATE | BTM_SEC_OUT_AUTHENTICATE |
                BTM_SEC_OUT_MITM,
            r0.security_flags);
  // An outgoing registration also becomes the current outgoing service; clearing the services has
  // to reset that pointer, as checked below.
  EXPECT_EQ(&r0, btm_cb.sec.p_out_serv);
  EXPECT_FALSE(btm_cb.sec.sec_serv_rec[1].security_flags & BTM_SEC_IN_USE);
  // RFCOMM's PSM gets no protection bit.
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "Serial", 6, BTM_SEC_IN_AUTHENTICATE, 3, 3, 2));
  EXPECT_EQ(BTM_SEC_IN_USE | BTM_SEC_IN_AUTHENTICATE, btm_cb.sec.sec_serv_rec[1].security_flags);
  // SDP's record survives a clear of every service; the others go.
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "SDP", 0, 0, 1, 0, 0));
  // Two records go, the shared Headset one and Serial. SDP, in slot 2, stays, but the removal by
  // its PSM at the end does take it.
  EXPECT_EQ(2, BTM_SecClrService(0));
  EXPECT_TRUE(btm_cb.sec.sec_serv_rec[2].security_flags & BTM_SEC_IN_USE);
  EXPECT_EQ(nullptr, btm_cb.sec.p_out_serv);
  EXPECT_EQ(1, btm_sec_clr_service_by_psm(1));
}

TEST_F(BtmSecTest, TheTwentyFifthServiceIsRefused) {
  // The PSMs run from 0x1001 to 0x102f in steps of two. All records have the same name, so it is
  // the differing PSM and id that keep the registrations from sharing one.
  for (int i = 0; i < BTM_SEC_MAX_SERVICE_RECORDS; ++i)
    ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "svc", UINT8(i), 0, UINT16(0x1001 + 2 * i), 0, 0));
  EXPECT_FALSE(BTM_SetSecurityLevel(FALSE, "svc", 99, 0, 0x2001, 0, 0));
  EXPECT_TRUE(log.contains("BTM_SEC_REG: Out of Service Records (24)"));
}

TEST_F(BtmSecTest, ControllerBringUpAndModeChangesSendTheirCommands) {
  // The feature bit must be set before the reset, which chooses between simple pairing and
  // service-level security from it.
  with_ssp_controller();
  btm_sec_dev_reset();
  EXPECT_EQ((std::vector<std::string>{"56 0c 01 01", "01 0c 08 ff ff ff ff ff ff bf 1d"}), cmds());
  EXPECT_EQ(BTM_IO_CAP_IO, btm_cb.devcb.loc_io_caps);
  EXPECT_STREQ("RFC_MUX", btm_cb.sec.sec_serv_rec[0].term_service_name);
  EXPECT_EQ(BTM_SEC_SERVICE_RFC_MUX, btm_cb.sec.sec_serv_rec[0].service_id);

  // Debug mode reads back as ordinary simple pairing; what tells the two apart is the extra
  // command "04 18 01 01".
  BTM_SetSecurityMode(BTM_SEC_MODE_SP_DEBUG);
  EXPECT_EQ(BTM_SEC_MODE_SP, BTM_GetSecurityMode());
  EXPECT_EQ((std::vector<std::string>{"56 0c 01 01", "04 18 01 01"}), cmds());
  BTM_SetSecurityMode(0);
  EXPECT_TRUE(log.contains("BTM_SetSecurityMode: unknown mode:0"));

  // Without simple pairing: link-level security switches authentication
  // and encryption on and off.
  btm_cb.devcb.local_features[6] = 0;
  // Starts again in simple-pairing mode with the feature bit gone, so the reset has to fall back
  // to BTM_SEC_MODE_SERVICE.
  btm_sec_init(BTM_SEC_MODE_SP);
  btm_sec_dev_reset();
  EXPECT_EQ(BTM_SEC_MODE_SERVICE, BTM_GetSecurityMode());
  BTM_SetSecurityMode(BTM_SEC_MODE_LINK);
  BTM_SetSecurityMode(BTM_SEC_MODE_SERVICE);
  // Two commands switch authentication and encryption on when entering link mode, and the same two
  // switch them off on leaving it. Nothing comes from the reset itself without simple pairing.
  EXPECT_EQ((std::vector<std::string>{"20 0c 01 01", "22 0c 01 01", "20 0c 01 00", "22 0c 01 00"}), cmds());
}

// ---- Access requests ----

TEST_F(BtmSecTest, AnIncomingRequestRunsNameAuthenticationEncryptionAuthorisationInOrder) {
  btm_sec_init(BTM_SEC_MODE_SERVICE);
  BTM_SecRegister(&kCallbacks);
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "FileTransfer", 7, BTM_SEC_IN_AUTHORIZE | BTM_SEC_IN_ENCRYPT, 0x1003, 0, 0));
  tBTM_SEC_DEV_REC* p = btm_find_or_alloc_dev(kPeer);
  // BTM_SM4_KNOWN says that the peer's features are known and that it does not do simple pairing,
  // so the request is neither held back for them nor left to the peer to encrypt.
  p->sm4 = BTM_SM4_KNOWN;
  connected(kPeerWire);  // the name is asked for as soon as the link is up
  EXPECT_TRUE(has_name_request(cmds(), kPeerWire));
  // The request arrives while the name is still being fetched, so it is stored and sends nothing.
  // Each later event then moves it one step: name, authentication, encryption, key size, and last
  // the application's decision.
  EXPECT_EQ(BTM_CMD_STARTED,
            btm_sec_l2cap_access_req(kPeer, 0x1003, kHandle, FALSE, access_cb, reinterpret_cast<void*>(7)));
  EXPECT_TRUE(cmds().empty());
  name_complete(kPeerWire, "Phone");
  EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds());  // Authentication Requested
  auth_complete(0);
  EXPECT_EQ((std::vector<std::string>{"13 04 03 41 00 01"}), cmds());  // Set Connection Encryption
  EXPECT_TRUE(take_access().empty());
  encrypted();
  EXPECT_EQ((std::vector<std::string>{"authorize 010203 FileTransfer 7 0"}), take_app());
  // The application answered BTM_CMD_STARTED, so the record waits in this state and no result is
  // given until BTM_DeviceAuthorized.
  EXPECT_EQ(BTM_SEC_STATE_AUTHORIZING, p->sec_state);
  BTM_DeviceAuthorized(kPeer, BTM_SUCCESS, nullptr);
  EXPECT_EQ((std::vector<std::string>{"010203 7 0"}), take_access());
  EXPECT_EQ(BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED | BTM_SEC_AUTHORIZED,
            p->sec_flags & (BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED | BTM_SEC_AUTHORIZED));
  EXPECT_TRUE(cmds().empty());
}

TEST_F(BtmSecTest, AccessResultsForSdpUnknownServicesAndPeersNotYetKnown) {
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "SDP", 0, BTM_SEC_IN_AUTHENTICATE, 1, 0, 0));
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "HID", 9, BTM_SEC_IN_AUTHENTICATE, 0x11, 0, 0));
  // SDP passes although authentication was registered for it. The return value and the result
  // handed to the callback differ here: BTM_SUCCESS is returned, while the callback gets 17.
  EXPECT_EQ(BTM_SUCCESS, btm_sec_l2cap_access_req(kPeer, 1, kHandle, FALSE, access_cb, nullptr));
  EXPECT_EQ(BTM_MODE_UNSUPPORTED, btm_sec_l2cap_access_req(kPeer, 0x25, kHandle, FALSE, access_cb, nullptr));
  EXPECT_EQ((std::vector<std::string>{"010203 0 17", "010203 0 4"}), take_access());
  // The peer's simple-pairing support is not known yet: it waits.
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_l2cap_access_req(kPeer, 0x11, kHandle, FALSE, access_cb, nullptr));
  // No record existed for this peer; the request created one and left its mark there, to be taken
  // up when the peer's features arrive.
  EXPECT_TRUE(btm_find_dev(kPeer)->sm4 & BTM_SM4_REQ_PEND);
  EXPECT_TRUE(take_access().empty());
  // No service was registered for this multiplexer channel, so the request ends at once, with its
  // result given through the callback as well.
  EXPECT_EQ(BTM_NO_RESOURCES, btm_sec_mx_access_request(kPeer, 3, FALSE, 3, 9, access_cb, nullptr));
  EXPECT_EQ((std::vector<std::string>{"010203 0 4"}), take_access());
}

TEST_F(BtmSecTest, AnIncomingRequestBetweenTwoSimplePairingDevicesWaitsForThePeerToEncrypt) {
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "HID", 9, 0, 0x11, 0, 0));
  // Both sides do simple pairing, and the request is incoming. Even a service registered with no
  // security bits is then made to wait for encryption.
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  // The resubmission is seen only through L2CAP's log line, so its trace level has to be raised
  // first.
  l2cb.trace_level = BT_TRACE_LEVEL_DEBUG;
  // The callback hears 15 at once, which tells L2CAP to keep the request itself. That is why no
  // second result follows the encryption: the security manager holds no callback and only asks
  // L2CAP to submit again.
  EXPECT_EQ(BTM_SUCCESS, btm_sec_l2cap_access_req(kPeer, 0x11, kHandle, FALSE, access_cb, nullptr));
  EXPECT_EQ((std::vector<std::string>{"010203 0 15"}), take_access());
  EXPECT_EQ(BTM_SEC_STATE_DELAY_FOR_ENC, p->sec_state);
  encrypted();
  EXPECT_EQ(BTM_SEC_STATE_IDLE, p->sec_state);
  EXPECT_EQ(nullptr, p->p_callback);
  // L2CAP is asked to resubmit the requests waiting on this peer's link.
  EXPECT_TRUE(log.contains("l2cu_resubmit_pending_sec_req  p_bda: 0x00000001"));
  EXPECT_TRUE(take_access().empty());
}

TEST_F(BtmSecTest, ASecondMultiplexerRequestWaitsAndIsResubmittedWhenTheFirstEnds) {
  btm_sec_init(BTM_SEC_MODE_SERVICE);
  BTM_SecRegister(&kCallbacks);
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "SPP1", 20, BTM_SEC_IN_AUTHENTICATE, 3, 3, 1));
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "SPP2", 21, BTM_SEC_IN_AUTHENTICATE, 3, 3, 2));
  linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  // The first request occupies the record, so the second goes into sec_pending_q and no second
  // Authentication Requested is sent. The references 1 and 2 show the order in which the results
  // come.
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_mx_access_request(kPeer, 3, FALSE, 3, 1, access_cb, reinterpret_cast<void*>(1)));
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_mx_access_request(kPeer, 3, FALSE, 3, 2, access_cb, reinterpret_cast<void*>(2)));
  EXPECT_EQ(1, btm_cb.sec.sec_pending_q.count);
  EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds());
  // One authentication settles both: ending the first request resubmits the queued one, which
  // finds BTM_SEC_AUTHENTICATED set and is granted without a command.
  auth_complete(0);
  // The first is granted; the second, resubmitted, finds the link secured.
  EXPECT_EQ((std::vector<std::string>{"010203 1 0", "010203 2 0"}), take_access());
  EXPECT_EQ(0, btm_cb.sec.sec_pending_q.count);
}

struct TrustCase {
  const char* name;
  UINT8 service_id;
  // One bit per service id, 32 to a word. Id 5 is bit 5 of word 0; id 80 is 2 * 32 + 16, so bit 16
  // of word 2. Id 200 would need word 6, which does not exist, so the device cannot be trusted for
  // it and the application is asked.
  UINT32 mask[3];
  bool asked;
};

TEST_F(BtmSecTest, AuthorisationIsAskedUnlessTheDeviceIsTrustedForTheService) {
  const TrustCase cases[] = {
      {"untrusted", 5, {0, 0, 0}, true},
      {"trusted for the id", 5, {1u << 5, 0, 0}, false},
      {"trusted for all", 5, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, false},
      {"id above 64, untrusted", 80, {0, 0, 0}, true},
      {"id above 64, trusted", 80, {0, 0, 1u << 16}, false},
      {"id beyond the mask", 200, {0xFFFFFFFF, 0xFFFFFFFF, 0}, true},
  };
  btm_sec_init(BTM_SEC_MODE_SERVICE);
  BTM_SecRegister(&kCallbacks);
  for (const auto& c : cases) {
    // Each row registers its own service id on the same PSM, so the last row's record has to go
    // first.
    BTM_SecClrService(0);
    ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "Svc", c.service_id, BTM_SEC_IN_AUTHORIZE, 0x1005, 0, 0)) << c.name;
    tBTM_SEC_DEV_REC* p = known_peer(kPeer, BTM_SM4_KNOWN);
    std::memcpy(p->trusted_mask, c.mask, sizeof(c.mask));
    app.authorize_answer = BTM_SUCCESS;
    // Authorisation needs no link, so an invalid handle is enough, and with the application
    // answering inside the callback the result is there on return.
    EXPECT_EQ(BTM_SUCCESS, btm_sec_l2cap_access_req(kPeer, 0x1005, HCI_INVALID_HANDLE, FALSE, access_cb, nullptr))
        << c.name;
    EXPECT_EQ(c.asked ? 1u : 0u, take_app().size()) << c.name;
    EXPECT_EQ((std::vector<std::string>{"010203 0 0"}), take_access()) << c.name;
  }
  // A refusal from the application is the result; without a callback
  // authorisation cannot be had.
  BTM_SecClrService(0);
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "Svc", 5, BTM_SEC_IN_AUTHORIZE, 0x1005, 0, 0));
  // Clears all three words of the mask, so that the refusal comes from the application and is not
  // skipped through trust left by the rows above.
  std::memset(btm_find_dev(kPeer)->trusted_mask, 0, 12);
  app.authorize_answer = BTM_NOT_AUTHORIZED;
  EXPECT_EQ(BTM_NOT_AUTHORIZED, btm_sec_l2cap_access_req(kPeer, 0x1005, HCI_INVALID_HANDLE, FALSE, access_cb, nullptr));
  // Value initialisation makes all eight callbacks null. A request that needs authorisation is
  // then refused, not granted by default.
  tBTM_SEC_CALLBACKS none{};
  BTM_SecRegister(&none);
  EXPECT_EQ(BTM_MODE_UNSUPPORTED,
            btm_sec_l2cap_access_req(kPeer, 0x1005, HCI_INVALID_HANDLE, FALSE, access_cb, nullptr));
}

TEST_F(BtmSecTest, LmpCollisionsRetryTwoSecondsLaterWithinTheWindow) {
  btm_sec_init(BTM_SEC_MODE_SERVICE);
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "Svc", 5, BTM_SEC_IN_AUTHENTICATE, 0x1005, 0, 0));
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_l2cap_access_req(kPeer, 0x1005, kHandle, FALSE, access_cb, nullptr));
  EXPECT_EQ(1u, cmds().size());
  // Each round plays one collision: the controller reports 0x23, a two-second timer is armed for
  // this record, and its expiry sends the authentication again. The request stays pending
  // throughout, so access_cb is first called after the success below.
  for (int i = 0; i < 2; ++i) {
    auth_complete(0x23);
    EXPECT_EQ(p, btm_cb.sec.p_collided_dev_rec);
    EXPECT_EQ(2u, btu_remaining_time(&btm_cb.sec.sec_collision_tle));
    expire(&btm_cb.sec.sec_collision_tle);
    EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds()) << i;
  }
  auth_complete(0);
  EXPECT_EQ((std::vector<std::string>{"010203 0 0"}), take_access());
  // Past the window a collision is no longer acted on.
  btm_cb.sec.collision_start_time = GKI_get_tick_count() - 600;
  p->sec_state = BTM_SEC_STATE_AUTHENTICATING;
  btm_cb.sec.p_collided_dev_rec = nullptr;
  auth_complete(0x2A);
  EXPECT_EQ(nullptr, btm_cb.sec.p_collided_dev_rec);
}

TEST_F(BtmSecTest, EncryptionRequestsAndAborts) {
  // There is no link yet, so encryption cannot be asked for; the callback still hears a result,
  // the 6 in the list below.
  EXPECT_EQ(BTM_WRONG_MODE, BTM_SetEncryption(kPeer, access_cb, nullptr));
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SetEncryption(kPeer, access_cb, nullptr));
  // The first request keeps the record busy, and the second is turned away with 2 through its own
  // callback, leaving the first in place.
  EXPECT_EQ(BTM_BUSY, BTM_SetEncryption(kPeer, access_cb, nullptr));
  EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds());
  // The aborted request is reported through the abort callback alone. Its access callback is
  // dropped uncalled, so the list below holds only the results of the two requests that were
  // turned away.
  btm_sec_abort_access_req(kPeer);
  EXPECT_EQ((std::vector<std::string>{"abort 010203"}), take_app());
  EXPECT_EQ(nullptr, p->p_callback);
  EXPECT_EQ((std::vector<std::string>{"010203 0 6", "010203 0 2"}), take_access());
  // A failed encryption ends the request with 10.
  p->sec_flags |= BTM_SEC_AUTHENTICATED;
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SetEncryption(kPeer, access_cb, nullptr));
  EXPECT_EQ((std::vector<std::string>{"13 04 03 41 00 01"}), cmds());
  encr_change(0x05, 0);
  EXPECT_EQ((std::vector<std::string>{"010203 0 10"}), take_access());
}

// ---- Connection events ----

TEST_F(BtmSecTest, IncomingConnectionRequestsAreFiltered) {
  const std::string reject = "0a 04 07 " + wire(kPeerWire) + " 0f";
  // The parameters after the address are the class of device and the link type. The same request
  // is sent five times, with one condition changed in between, so each check covers a different
  // filter in btm_sec_conn_req.
  auto request = [&] { evt_addr(0x04, kPeerWire, "0c 02 5a 01"); };

  btm_cb.devcb.state = 0;
  request();
  EXPECT_EQ((std::vector<std::string>{reject}), cmds());
  btm_cb.devcb.state = BTM_DEV_STATE_READY;

  BTM_SetPairableMode(TRUE, TRUE);
  tBTM_SEC_DEV_REC* p = btm_find_or_alloc_dev(kPeer);
  // Only the second flag, added after this rejection, lets the device past the connect-only-paired
  // check.
  p->sec_flags |= BTM_SEC_LINK_KEY_KNOWN;  // a key, but not paired here
  request();
  EXPECT_EQ((std::vector<std::string>{reject}), cmds());
  EXPECT_TRUE(log.contains("connect request from non-paired device"));
  p->sec_flags |= BTM_SEC_LINK_KEY_AUTHED;

  // The lambda captures nothing, so it converts to the plain function pointer that the filter is.
  // It must be removed again before the accepting case.
  BTM_SecSetConnectFilterCallback([](const BD_ADDR, const DEV_CLASS) -> BOOLEAN { return FALSE; });
  request();
  EXPECT_EQ((std::vector<std::string>{reject}), cmds());
  BTM_SecSetConnectFilterCallback(nullptr);

  request();
  EXPECT_EQ((std::vector<std::string>{"09 04 07 " + wire(kPeerWire) + " 01"}), cmds());  // accepted
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(kPeer);  // L2CAP took the link
  ASSERT_NE(nullptr, p_lcb);
  EXPECT_EQ(LST_CONNECTING, p_lcb->link_state);
  // Left for btm_sec_connected, which uses it to know the link as an incoming one.
  EXPECT_TRUE(p->sm4 & BTM_SM4_CONN_PEND);
}

TEST_F(BtmSecTest, TheDeviceWeBondWithIsRejectedAndPagedAfterItsFailedConnection) {
  with_ssp_controller();
  known_peer(kPeer, BTM_SM4_TRUE);
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 0, nullptr, nullptr));
  // L2CAP pages the peer on a link block marked as bonding.
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_bd_addr(kPeer);
  ASSERT_NE(nullptr, p_lcb);
  EXPECT_TRUE(p_lcb->is_bonding);
  EXPECT_EQ(LST_CONNECTING, p_lcb->link_state);
  // A bonding first deletes the stored key, so that the old one cannot be used, and then pages.
  // The page repeated after the collision, checked at the end, comes without a second deletion.
  EXPECT_EQ((std::vector<std::string>{delete_key(kPeerWire), l2cap_page(kPeerWire)}), cmds());
  evt_addr(0x04, kPeerWire, "0c 02 5a 01");
  EXPECT_EQ((std::vector<std::string>{"0a 04 07 " + wire(kPeerWire) + " 0f"}), cmds());
  EXPECT_TRUE(btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_REJECTED_CONNECT);
  // Plays the Connection Complete that follows our own rejection. Status 0x0F together with the
  // flag is taken as a collision, not as a failed bonding: the flag is cleared and the retry is
  // armed.
  connected(kPeerWire, 0x0F, 0);
  EXPECT_FALSE(btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_REJECTED_CONNECT);
  // The timer is armed for 0 seconds, so the remaining time cannot show whether it runs; expire()
  // below does, by insisting on a stored function.
  EXPECT_EQ(0u, btu_remaining_time(&btm_cb.sec.sec_collision_tle));
  stack_call_take();
  expire(&btm_cb.sec.sec_collision_tle);
  // Looked up again, since the link block found before the failed connection may have been
  // released.
  p_lcb = l2cu_find_lcb_by_bd_addr(kPeer);
  ASSERT_NE(nullptr, p_lcb);
  EXPECT_EQ(LST_CONNECTING, p_lcb->link_state);
  EXPECT_EQ((std::vector<std::string>{l2cap_page(kPeerWire)}), cmds());
  // The pairing survived the collision in the same state as before, so the new link goes on where
  // the first would have.
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_PIN_REQ, btm_cb.sec.pairing_state);
}

TEST_F(BtmSecTest, ConnectionFailuresEndRequestsAndTrust) {
  ASSERT_TRUE(BTM_SetSecurityLevel(TRUE, "Svc", 5, BTM_SEC_OUT_AUTHENTICATE, 0x1005, 0, 0));
  tBTM_SEC_DEV_REC* p = known_peer(kPeer, BTM_SM4_KNOWN);
  // The callback is put into the record directly to stand for a waiting request. Status 0x04
  // counts as a time-out and gives 8; the 0x05 below gives 10, drops the key and reports to the
  // application.
  p->p_callback = access_cb;
  connected(kPeerWire, 0x04);
  EXPECT_EQ((std::vector<std::string>{"010203 0 8"}), take_access());
  p->p_callback = access_cb;
  p->sec_flags |= BTM_SEC_LINK_KEY_KNOWN;
  connected(kPeerWire, 0x05);
  EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
  EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 5"}), take_app());
  EXPECT_EQ((std::vector<std::string>{"010203 0 10"}), take_access());

  // A disconnection forgets a pending request without calling it.
  connected(kPeerWire);
  p->p_callback = access_cb;
  p->sec_flags |= BTM_SEC_AUTHENTICATED;
  // Disconnection Complete for handle 0x0041 with reason 0x13. The handle in the record is still
  // valid at this point, which is how the event finds it.
  evt("05 04 00 41 00 13");
  EXPECT_TRUE(take_access().empty());
  EXPECT_EQ(nullptr, p->p_callback);
  EXPECT_EQ(HCI_INVALID_HANDLE, p->hci_handle);
  EXPECT_FALSE(p->sec_flags & BTM_SEC_AUTHENTICATED);
}

// ---- Legacy PIN pairing ----

TEST_F(BtmSecTest, LegacyPairingStartedByThePeerStoresAKeyUsedOnTheNextConnection) {
  linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  // The application is asked for a key first, and only its refusal leads to the negative reply.
  evt_addr(0x17, kPeerWire);  // link key request: none stored
  EXPECT_EQ((std::vector<std::string>{"0c 04 06 " + wire(kPeerWire)}), cmds());
  EXPECT_EQ((std::vector<std::string>{"link_key_req 010203"}), take_app());
  evt_addr(0x16, kPeerWire);  // PIN request
  EXPECT_EQ((std::vector<std::string>{"pin 010203"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_PIN, btm_cb.sec.pairing_state);
  // The pairing timer runs for BTM_SEC_TIMEOUT_VALUE seconds while the user is asked.
  EXPECT_EQ(35u, btu_remaining_time(&btm_cb.sec.pairing_tle));
  const UINT8 pin[4] = {'9', '7', '3', '1'};
  BTM_PINCodeReply(kPeer, BTM_SUCCESS, 4, pin, nullptr);
  // The PIN field has a fixed 16 bytes: the length 4, the digits and twelve zeros. With the
  // address that makes 6 + 1 + 16 = 0x17 parameter bytes.
  const std::string reply = "0d 04 17 " + wire(kPeerWire) + " 04 39 37 33 31 00 00 00 00 00 00 00 00 00 00 00 00";
  EXPECT_EQ((std::vector<std::string>{reply}), cmds());
  // A repeated request is answered with the same PIN, not asked again.
  evt_addr(0x16, kPeerWire);
  EXPECT_EQ((std::vector<std::string>{reply}), cmds());
  EXPECT_TRUE(take_app().empty());
  // With the peer as initiator, the key notification itself ends the pairing, and success is
  // reported before the key. When this side bonds, the key comes first and the end waits for
  // Authentication Complete.
  evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 00");
  EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 0", "link_key 010203 0"}), take_app());
  EXPECT_EQ(std::vector<UINT8>(kKey, kKey + 16), app.last_key);
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
  EXPECT_EQ(0, btm_cb.sec.pairing_flags);
  // Ending a pairing also overwrites its address, so that no later event matches the old peer.
  EXPECT_EQ("ff ff ff ff ff ff", to_hex(std::vector<UINT8>(btm_cb.sec.pairing_bda, btm_cb.sec.pairing_bda + 6)));
  tBTM_SEC_DEV_REC* p = btm_find_dev(kPeer);
  EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_AUTHED);
  // Next connection: the key is given without pairing.
  evt("05 04 00 41 00 13");
  connected(kPeerWire);
  cmds();
  evt_addr(0x17, kPeerWire);
  EXPECT_EQ((std::vector<std::string>{"0b 04 16 " + wire(kPeerWire) + " " + kKeyWire}), cmds());
  EXPECT_TRUE(take_app().empty());
}

// A legacy key remembers the length of the PIN it was made with (a
// service may demand 16 digits); other keys record none.
TEST_F(BtmSecTest, TheKeyOfALegacyPairingRecordsItsPinLength) {
  const UINT8 pin[16] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', '5', '6'};
  struct Case {
    UINT8 pin_len;
    const char* key_type;
    // The third row gives a 16-digit PIN but gets a key of type 04, which was not made from a PIN,
    // so 0 is expected.
    UINT8 want;
  } const cases[] = {{4, "00", 4}, {16, "00", 16}, {16, "04", 0}};
  linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  for (const Case& c : cases) {
    evt_addr(0x16, kPeerWire);  // PIN request
    take_app();
    BTM_PINCodeReply(kPeer, BTM_SUCCESS, c.pin_len, pin, nullptr);
    cmds();
    evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " " + c.key_type);
    take_app();
    EXPECT_EQ(c.want, btm_find_dev(kPeer)->key_pin_len) << int(c.pin_len) << " " << c.key_type;
    // The remembered length is used up by the key. Left standing, it could be recorded with a
    // later key that had no PIN.
    EXPECT_EQ(0, btm_cb.sec.pin_len_replied);
  }
}

TEST_F(BtmSecTest, PinRequestsThatAreRefused) {
  // A keyboard pairing with us: refused even with a PIN callback.
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  // Makes the device a keyboard. A PIN for it would have to be typed on the keyboard itself, so
  // the request is refused before the application hears of it.
  p->dev_class[1] = 0x05;
  p->dev_class[2] = 0x40;
  evt_addr(0x16, kPeerWire);
  EXPECT_EQ((std::vector<std::string>{"0e 04 06 " + wire(kPeerWire)}), cmds());
  EXPECT_TRUE(take_app().empty());
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  // The record no longer counts as a peripheral, so the same request now reaches the application
  // and starts the pairing that the other device's request runs into.
  p->dev_class[1] = 0x02;
  // Another device's request while this pairing runs.
  evt_addr(0x16, kPeerWire);
  take_app();
  cmds();
  evt_addr(0x16, kOtherWire);
  EXPECT_EQ((std::vector<std::string>{"0e 04 06 " + wire(kOtherWire)}), cmds());
  // The application refuses: negative reply with reason 0x0E.
  BTM_PINCodeReply(kPeer, BTM_NOT_AUTHORIZED, 0, nullptr, nullptr);
  EXPECT_EQ((std::vector<std::string>{"0e 04 06 " + wire(kPeerWire)}), cmds());
  EXPECT_EQ(0x0E, btm_cb.acl_disc_reason);
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE, btm_cb.sec.pairing_state);
}

TEST_F(BtmSecTest, FixedPinAndThePinTimeout) {
  const UINT8 pin[4] = {'0', '0', '0', '0'};
  BTM_SetPinType(BTM_PIN_TYPE_FIXED, pin, 4);
  EXPECT_EQ((std::vector<std::string>{"0a 0c 01 01"}), cmds());
  known_peer(kPeer, BTM_SM4_KNOWN);
  // With a fixed PIN the request is answered directly, with no question to the application, and
  // the pairing moves on to waiting for its result.
  evt_addr(0x16, kPeerWire);
  EXPECT_EQ((std::vector<std::string>{"0d 04 17 " + wire(kPeerWire) +
                                      " 04 30 30 30 30 00 00 00 00 00 00 00 00 00 00 00 00"}),
            cmds());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE, btm_cb.sec.pairing_state);
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);

  BTM_SetPinType(BTM_PIN_TYPE_VARIABLE, nullptr, 0);
  cmds();
  evt_addr(0x16, kPeerWire);
  take_app();
  cmds();
  // The user gave no PIN in time. The controller's open request has to be answered negatively, and
  // the application hears 8 as the result.
  expire(&btm_cb.sec.pairing_tle);
  EXPECT_EQ((std::vector<std::string>{"0e 04 06 " + wire(kPeerWire)}), cmds());
  EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 8"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
}

TEST_F(BtmSecTest, BondingStartedLocally) {
  // With a link: authentication at once.
  linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  // linked_peer feeds the event to the security manager but leaves no L2CAP link block, so one is
  // made by hand, marked as bonding and put into the connected state. The idle time is what the
  // timer check below relies on.
  tL2C_LCB* p_lcb = l2cu_allocate_lcb(kPeer, TRUE);  // L2CAP's link, idle after bonding
  ASSERT_NE(nullptr, p_lcb);
  p_lcb->handle = kHandle;
  p_lcb->link_state = LST_CONNECTED;
  p_lcb->idle_timeout = 4;
  const UINT8 long_pin[17] = {'1'};
  // A PIN of more than 16 bytes is left out, but the bonding still goes ahead; the user is asked
  // for one later.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 17, long_pin, nullptr));
  EXPECT_EQ(0, btm_cb.sec.bond_pin_code_len);  // a 17-byte PIN is not kept
  // The link is already up, so authentication is requested over it where a bonding without a link
  // would page.
  EXPECT_EQ((std::vector<std::string>{delete_key(kPeerWire), "11 04 02 41 00"}), cmds());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_PIN_REQ, btm_cb.sec.pairing_state);
  // Only one pairing can run, so a bonding with another device is turned down while this one
  // lasts.
  EXPECT_EQ(BTM_WRONG_MODE, BTM_SecBond(kOther, 0, nullptr, nullptr));
  evt_addr(0x16, kPeerWire);
  EXPECT_EQ((std::vector<std::string>{"pin 010203"}), take_app());
  const UINT8 pin[4] = {'1', '2', '3', '4'};
  BTM_PINCodeReply(kPeer, BTM_SUCCESS, 4, pin, nullptr);
  cmds();
  evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 00");
  // The local side's bonding goes on until authentication completes.
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE, btm_cb.sec.pairing_state);
  EXPECT_EQ((std::vector<std::string>{"link_key 010203 0"}), take_app());
  auth_complete(0);
  EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 0"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
  // L2CAP's bonding link ends bonding and waits for its channels.
  EXPECT_FALSE(p_lcb->is_bonding);
  // The link is no longer held by the bonding, so its idle timer has to be running; otherwise
  // nothing would take it down.
  EXPECT_LT(0u, btu_remaining_time(&p_lcb->timer_entry));
  l2cu_release_lcb(p_lcb);

  // L2CAP asking to take a bonding link down gets 2.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 0, nullptr, nullptr));
  // BTM_SUCCESS stands for plain zero here: the new bonding starts with the link not counted as
  // authenticated, so it really authenticates again.
  EXPECT_EQ(BTM_SUCCESS, btm_find_dev(kPeer)->sec_flags & BTM_SEC_AUTHENTICATED);
  // The disconnection is put off, not refused: the flag checked next remembers it for the end of
  // the bonding.
  EXPECT_EQ(BTM_BUSY, btm_sec_disconnect(kHandle, 0x13));
  EXPECT_TRUE(btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_DISC_WHEN_DONE);
}

TEST_F(BtmSecTest, BondingCancelledInEachState) {
  known_peer(kPeer, BTM_SM4_KNOWN);
  // Waiting for the local PIN (legacy, no link): cancelled at once.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 0, nullptr, nullptr));
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_PIN, btm_cb.sec.pairing_state);
  EXPECT_EQ((std::vector<std::string>{"pin 010203"}), take_app());
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_SecBondCancel(kOther));
  EXPECT_EQ(BTM_SUCCESS, BTM_SecBondCancel(kPeer));
  EXPECT_EQ((std::vector<std::string>{"bond_cancel 0"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
  // Paging for the bonding: Create Connection Cancel, then its completion.
  const UINT8 pin[4] = {'1', '2', '3', '4'};
  // With the PIN given in the call there is nothing to ask, and the page starts at once. The
  // cancel is then only started; its result comes with the completion event played below.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 4, pin, nullptr));
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_PIN_REQ, btm_cb.sec.pairing_state);
  cmds();
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBondCancel(kPeer));
  EXPECT_EQ((std::vector<std::string>{"08 04 06 " + wire(kPeerWire)}), cmds());
  btm_create_conn_cancel_complete(hex("00").data());
  EXPECT_EQ((std::vector<std::string>{"bond_cancel 0"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
  // With the bonding's own link up: disconnected with 0x13.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 4, pin, nullptr));
  connected(kPeerWire);
  cmds();
  // The connection is up, so there is no page left to cancel and the link itself is taken down.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBondCancel(kPeer));
  EXPECT_EQ((std::vector<std::string>{"06 04 03 41 00 13"}), cmds());
}

TEST_F(BtmSecTest, ABondingCancelledWhileTheControllersPinRequestWaitsAnswersIt) {
  // Over a link already up, the controller asks for the PIN and the
  // local user is asked; the bonding is cancelled before the PIN is given.
  linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 0, nullptr, nullptr));
  cmds();
  evt_addr(0x16, kPeerWire);
  // Reached by the controller's request, not by a PIN asked for in advance. The two cases share
  // this state but need different endings: here an open request has to be answered.
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_PIN, btm_cb.sec.pairing_state);
  EXPECT_EQ((std::vector<std::string>{"pin 010203"}), take_app());
  EXPECT_EQ(BTM_SUCCESS, BTM_SecBondCancel(kPeer));
  EXPECT_EQ((std::vector<std::string>{"bond_cancel 0"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
  // The controller's request is refused, not left unanswered.
  EXPECT_EQ((std::vector<std::string>{"0e 04 06 " + wire(kPeerWire)}), cmds());
  // A PIN given late is not sent.
  const UINT8 pin[4] = {'1', '2', '3', '4'};
  // The pairing is over, so its address no longer matches and the late PIN must not reach the
  // controller.
  BTM_PINCodeReply(kPeer, BTM_SUCCESS, 4, pin, nullptr);
  EXPECT_TRUE(cmds().empty());
}

// ---- Secure simple pairing ----

class BtmSspTest : public BtmSecTest {
 protected:
  // The base set-up runs first, since it initialises the device manager; the feature bit and the
  // IO capability have to be written after that.
  void SetUp() override {
    BtmSecTest::SetUp();
    with_ssp_controller();
    btm_cb.devcb.loc_io_caps = BTM_IO_CAP_IO;
  }
  // The peer starts: its IO capabilities, then the controller's request.
  void peer_starts(UINT8 io, UINT8 auth) {
    // The three bytes are IO capability, OOB flag (always 00 here) and authentication requirement.
    // The response event 0x32 comes before the request 0x31, which is what makes this side the
    // responder: cb_sp then shows "orig 0".
    char rest[16];
    snprintf(rest, sizeof(rest), "%02x 00 %02x", io, auth);
    evt_addr(0x32, kPeerWire, rest);
    evt_addr(0x31, kPeerWire);
  }
};

TEST_F(BtmSspTest, IoCapabilityRequestsAnsweredOrRefused) {
  linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  peer_starts(BTM_IO_CAP_IO, 0);
  EXPECT_EQ((std::vector<std::string>{"sp 1", "sp 0 010203 orig 0"}), take_app());
  EXPECT_EQ((std::vector<std::string>{"2b 04 09 " + wire(kPeerWire) + " 01 00 00"}), cmds());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS, btm_cb.sec.pairing_state);
  // Another device while this pairing runs: 0x38; pairing disabled: 0x18.
  evt_addr(0x31, kOtherWire);
  // An IO capability request is refused with a reason byte at its end, so the two refusals differ
  // only there.
  EXPECT_EQ((std::vector<std::string>{"34 04 07 " + wire(kOtherWire) + " 38"}), cmds());
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  BTM_SetPairableMode(FALSE, FALSE);
  evt_addr(0x31, kOtherWire);
  EXPECT_EQ((std::vector<std::string>{"34 04 07 " + wire(kOtherWire) + " 18"}), cmds());
  BTM_SetPairableMode(TRUE, FALSE);
  // A local dedicated bonding asks for bonding whatever the application says.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 0, nullptr, nullptr));
  cmds();
  app.io_req_override = true;
  // The application asks for general bonding with protection, yet the reply carries 03, the
  // requirement of the dedicated bonding that this side started.
  app.io_req_auth = BTM_AUTH_SPGB_YES;
  evt_addr(0x31, kPeerWire);
  EXPECT_EQ((std::vector<std::string>{"2b 04 09 " + wire(kPeerWire) + " 01 00 03"}), cmds());
  // The application answers later through BTM_IoCapRsp.
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  // An unknown OOB state together with the return value 1 means that the application is not ready.
  // Nothing may be sent then; the later BTM_IoCapRsp supplies all three values.
  app.io_req_oob = BTM_OOB_UNKNOWN;
  app.sp_answer = 1;
  evt_addr(0x31, kPeerWire);
  EXPECT_TRUE(cmds().empty());
  BTM_IoCapRsp(kPeer, BTM_IO_CAP_NONE, BTM_OOB_NONE, 0);
  EXPECT_EQ((std::vector<std::string>{"2b 04 09 " + wire(kPeerWire) + " 03 00 00"}), cmds());
}

// This side has asked to authenticate kPeer's link (its pairing still to
// come, or under way) when another peer's pairing arrives: the other's
// exchange waits unanswered, this side's own pairing goes on, and the
// other's is taken up once it is over.
TEST_F(BtmSspTest, APairingThisSideAskedForGoesOnWhileAnotherPeersWaits) {
  // Both orders are run, since the other peer's exchange can arrive before our own pairing has
  // begun, when the pairing state is still idle and only the record's sec_state shows that we are
  // waiting.
  for (bool own_first : {false, true}) {
    SCOPED_TRACE(own_first ? "own pairing under way" : "own pairing still to come");
    tBTM_SEC_DEV_REC* own = known_peer(kPeer, BTM_SM4_TRUE);
    connected(kPeerWire, 0, 0x41);
    known_peer(kOther, BTM_SM4_TRUE);
    connected(kOtherWire, 0, 0x42);
    cmds();
    take_app();
    // Set by hand to what a sent Authentication Requested leaves behind, without needing a service
    // and an access request.
    own->sec_state = BTM_SEC_STATE_AUTHENTICATING;  // Authentication Requested went out
    const std::string own_reply = "2b 04 09 " + wire(kPeerWire) + " 01 00";
    if (own_first) {
      evt_addr(0x31, kPeerWire);
      ASSERT_EQ(1u, cmds().size());
    }
    evt_addr(0x32, kOtherWire, "01 00 05");
    evt_addr(0x31, kOtherWire);
    EXPECT_TRUE(cmds().empty()) << "the other peer is answered or refused at once";
    if (!own_first) {
      EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
      evt_addr(0x31, kPeerWire);
      std::vector<std::string> sent = cmds();
      ASSERT_EQ(1u, sent.size());
      // Compared without the last byte, so the check does not depend on the authentication
      // requirement this side chose.
      EXPECT_EQ(own_reply, sent[0].substr(0, own_reply.size()));
    }
    EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS, btm_cb.sec.pairing_state);
    EXPECT_TRUE(btm_sec_is_pairing_addr(kPeer));
    take_app();
    // The own pairing ends with its key, which takes the pairing back to
    // idle; the authentication is still under way, and the other waits.
    evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 05");
    EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
    // A tick in which the held exchange must not be taken up. Idle pairing is not enough for that;
    // the record's own authentication has to be over too.
    btu_process_quick_timer_evt();
    EXPECT_TRUE(cmds().empty());
    EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 0", "link_key 010203 5"}), take_app());
    // Authentication Complete ends it.
    auth_complete(0, 0x41);
    EXPECT_EQ(BTM_SEC_STATE_IDLE, own->sec_state);
    btu_process_quick_timer_evt();  // the next tick
    EXPECT_EQ((std::vector<std::string>{"2b 04 09 " + wire(kOtherWire) + " 01 00 05"}), cmds());
    // The held response is delivered first and the request after it, just as they arrived, and the
    // reply's 05 follows from the response kept since then.
    EXPECT_EQ((std::vector<std::string>{"sp 1", "sp 0 0a0b0c orig 0"}), take_app());
    EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS, btm_cb.sec.pairing_state);
    EXPECT_TRUE(btm_sec_is_pairing_addr(kOther));
    // Returns to idle so that the second round starts without a pairing.
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  }
}

// This side's own dedicated bonding with kPeer (BTM_SecBond over its link)
// runs when another peer's IO capability exchange arrives and is held. The
// bonding ends as a controller may end it, with success or failure, and
// only then is the held exchange answered.
TEST_F(BtmSspTest, AnotherPeersPairingHeldDuringThisSidesBondingIsAnsweredOnceTheBondingEnds) {
  struct Row {
    const char* name;
    std::vector<std::string> ends;  // "sp <status>", "key", "auth <status>", "down", "tick"
    // Whether a usable key is expected in our record afterwards. Only the rows that deliver one
    // set it.
    bool paired;
  } rows[] = {
      {"simple pairing complete, key, authentication complete", {"sp 00", "key", "auth 00"}, true},
      {"key, simple pairing complete, authentication complete", {"key", "sp 00", "auth 00"}, true},
      {"authentication complete before the key", {"sp 00", "auth 00", "key"}, true},
      {"the key after the other's pairing began", {"sp 00", "auth 00", "tick", "key"}, true},
      {"refused by the peer's user", {"sp 05", "auth 05"}, false},
      {"authentication failure alone", {"auth 05"}, false},
      {"the link lost", {"down"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tBTM_SEC_DEV_REC* own = linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
    known_peer(kOther, BTM_SM4_TRUE);
    connected(kOtherWire, 0, 0x42);
    cmds();
    take_app();
    ASSERT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 0, nullptr, nullptr));
    EXPECT_EQ((std::vector<std::string>{delete_key(kPeerWire), "11 04 02 41 00"}), cmds());
    evt_addr(0x31, kPeerWire);
    evt_addr(0x32, kPeerWire, "01 00 03");
    EXPECT_EQ((std::vector<std::string>{"2b 04 09 " + wire(kPeerWire) + " 01 00 03"}), cmds());
    // Both sides can display and confirm, so the number is shown and accepted. This brings the
    // bonding to the point where only the controller's closing events are missing, and each row
    // then plays those in its own order.
    evt_addr(0x33, kPeerWire, "40 e2 01 00");  // numeric comparison, this side's user accepts
    BTM_ConfirmReqReply(BTM_SUCCESS, kPeer);
    EXPECT_EQ((std::vector<std::string>{"2c 04 06 " + wire(kPeerWire)}), cmds());
    ASSERT_EQ(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE, btm_cb.sec.pairing_state);
    take_app();
    // The other peer's exchange waits, unanswered.
    evt_addr(0x32, kOtherWire, "01 00 05");
    evt_addr(0x31, kOtherWire);
    btu_process_quick_timer_evt();
    EXPECT_TRUE(cmds().empty()) << "the other peer is answered or refused while the bonding runs";
    EXPECT_TRUE(take_app().empty());
    // The bonding ends.
    for (const std::string& e : r.ends) {
      // The text after the word is a hex status: "sp 05" becomes a Simple Pairing Complete with
      // status 05, and "auth 05" goes through a base-16 conversion. What matches no word is
      // "down", the loss of the link.
      if (e.rfind("sp ", 0) == 0)
        evt("36 07 " + e.substr(3) + " " + kPeerWire);
      else if (e == "key")
        evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 05");
      else if (e.rfind("auth ", 0) == 0)
        auth_complete(UINT8(std::stoul(e.substr(5), nullptr, 16)));
      else if (e == "tick")
        btu_process_quick_timer_evt();
      else
        evt("05 04 00 41 00 08");
    }
    // The record must have left this state by one path or another, as a record still
    // authenticating would hold back the other peer's exchange for good.
    EXPECT_NE(BTM_SEC_STATE_AUTHENTICATING, own->sec_state);
    EXPECT_EQ(r.paired, (own->sec_flags & BTM_SEC_LINK_KEY_KNOWN) != 0);
    btu_process_quick_timer_evt();  // the next tick
    const std::string reply = "2b 04 09 " + wire(kOtherWire) + " 01 00 05";
    std::vector<std::string> sent = cmds();
    // Searched for, not compared as a whole: the row with a tick in the middle answers the other
    // peer earlier, and its closing events follow that answer.
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), reply)) << "the held exchange never answered";
    std::vector<std::string> seen = take_app();
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), "sp 0 0a0b0c orig 0"));
    EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS, btm_cb.sec.pairing_state);
    // Holds also where our late key arrives after the other pairing has begun: that key must not
    // end a pairing which belongs to another address.
    EXPECT_TRUE(btm_sec_is_pairing_addr(kOther));
    // Both links go for the next row.
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    // In the row that lost the link the handle is already invalid, so only the other rows
    // disconnect it here.
    if (own->hci_handle != HCI_INVALID_HANDLE) evt("05 04 00 41 00 16");
    evt("05 04 00 42 00 16");
    cmds();
    take_app();
  }
}

// kPeer's incoming pairing runs (its IO capabilities came) when another
// peer's IO capability exchange arrives: the other is refused as busy and
// kPeer's pairing goes on with this side as its responder.
TEST_F(BtmSspTest, AnIncomingPairingGoesOnWhileAnotherPeersIsRefused) {
  struct Row {
    const char* name;
    const char* other_rsp;  // the other peer's IO capabilities first, if any
  } rows[] = {{"request only", nullptr}, {"after its dedicated bonding's capabilities", "01 00 03"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
    known_peer(kOther, BTM_SM4_TRUE);
    connected(kOtherWire, 0, 0x42);
    cmds();
    evt_addr(0x32, kPeerWire, "01 00 00");
    take_app();
    ASSERT_EQ(BTM_PAIR_STATE_INCOMING_SSP, btm_cb.sec.pairing_state);
    // Taken before the other peer's events. Its second row says 03, dedicated bonding, and must
    // not leave a mark in the flags of the running pairing.
    const UINT8 flags = btm_cb.sec.pairing_flags;
    if (r.other_rsp) evt_addr(0x32, kOtherWire, r.other_rsp);
    evt_addr(0x31, kOtherWire);
    // Here the running pairing was started by its peer, so the newcomer is refused with 38. In the
    // two tests above, where this side had asked for authentication, it is held instead.
    EXPECT_EQ((std::vector<std::string>{"34 04 07 " + wire(kOtherWire) + " 38"}), cmds());
    EXPECT_EQ(BTM_PAIR_STATE_INCOMING_SSP, btm_cb.sec.pairing_state);
    EXPECT_TRUE(btm_sec_is_pairing_addr(kPeer));
    EXPECT_EQ(flags, btm_cb.sec.pairing_flags) << "the other's bonding counted as kPeer's";
    take_app();
    evt_addr(0x31, kPeerWire);
    EXPECT_EQ((std::vector<std::string>{"2b 04 09 " + wire(kPeerWire) + " 01 00 00"}), cmds());
    // No second "sp 1" appears, since the peer's response was reported before the other device
    // interfered.
    EXPECT_EQ((std::vector<std::string>{"sp 0 010203 orig 0"}), take_app());
    EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS, btm_cb.sec.pairing_state);
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  }
}

TEST_F(BtmSspTest, NumericComparison) {
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  peer_starts(BTM_IO_CAP_IO, BTM_AUTH_SP_YES);
  take_app();
  cmds();
  // The number is little-endian: 40 e2 01 00 is 0x0001e240, or 123456. Both sides can confirm and
  // protection is asked for, so just_works is 0.
  evt_addr(0x33, kPeerWire, "40 e2 01 00");  // 123456
  EXPECT_EQ((std::vector<std::string>{"sp 2 123456 jw 0"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_NUM_CONFIRM, btm_cb.sec.pairing_state);
  // The pairing timer here refuses but leaves the state to the peer.
  expire(&btm_cb.sec.pairing_tle);
  EXPECT_EQ((std::vector<std::string>{"2d 04 06 " + wire(kPeerWire)}), cmds());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_NUM_CONFIRM, btm_cb.sec.pairing_state);
  BTM_ConfirmReqReply(BTM_SUCCESS, kPeer);
  EXPECT_EQ((std::vector<std::string>{"2c 04 06 " + wire(kPeerWire)}), cmds());
  // The user's confirmation is what raises this flag; the just-works test below shows a pairing
  // that ends without it.
  EXPECT_TRUE(p->sec_flags & BTM_SEC_LINK_KEY_AUTHED);
  evt("36 07 00 " + std::string(kPeerWire));
  EXPECT_EQ((std::vector<std::string>{"sp 8 status 0"}), take_app());

  // Rejected by the user.
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  // Cleared by hand, so that the last check shows that a rejected comparison does not set it.
  p->sec_flags &= ~BTM_SEC_LINK_KEY_AUTHED;
  peer_starts(BTM_IO_CAP_IO, BTM_AUTH_SP_YES);
  evt_addr(0x33, kPeerWire, "40 e2 01 00");
  cmds();
  BTM_ConfirmReqReply(BTM_NOT_AUTHORIZED, kPeer);
  EXPECT_EQ((std::vector<std::string>{"2d 04 06 " + wire(kPeerWire)}), cmds());
  EXPECT_EQ(0x0E, btm_cb.acl_disc_reason);
  EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_AUTHED);
}

TEST_F(BtmSspTest, WithoutACallbackJustWorksIsAcceptedButNotMarkedAsConfirmed) {
  tBTM_SEC_CALLBACKS cbs = kCallbacks;
  // A copy of the usual table with this one slot emptied; the shared constant table stays as it is
  // for the other tests.
  cbs.p_sp_callback = nullptr;
  BTM_SecRegister(&cbs);
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  peer_starts(BTM_IO_CAP_NONE, 0);
  cmds();
  evt_addr(0x33, kPeerWire, "00 00 00 00");
  EXPECT_EQ((std::vector<std::string>{"2c 04 06 " + wire(kPeerWire)}), cmds());
  EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_AUTHED);
  // A later connect-only-paired filter does not take it for a paired device.
  BTM_SetPairableMode(TRUE, TRUE);
  evt_addr(0x04, kPeerWire, "0c 02 5a 01");
  EXPECT_EQ((std::vector<std::string>{"0a 04 07 " + wire(kPeerWire) + " 0f"}), cmds());
  // Display yes/no on both sides with protection asked: refused.
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  peer_starts(BTM_IO_CAP_IO, BTM_AUTH_SP_YES);
  cmds();
  // With protection asked for and both sides able to confirm, somebody has to compare the numbers.
  // No callback is there to do it, so the answer is the negative reply.
  evt_addr(0x33, kPeerWire, "00 00 00 00");
  EXPECT_EQ((std::vector<std::string>{"2d 04 06 " + wire(kPeerWire)}), cmds());
}

TEST_F(BtmSspTest, PasskeyEntryAndNotification) {
  linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  peer_starts(BTM_IO_CAP_IN, BTM_AUTH_SP_YES);
  cmds();
  evt_addr(0x34, kPeerWire);
  EXPECT_EQ(BTM_PAIR_STATE_KEY_ENTRY, btm_cb.sec.pairing_state);
  BTM_SendKeypressNotif(kPeer, 1);
  // The largest passkey, 999999, is 0x000f423f and travels as 3f 42 0f 00.
  BTM_PasskeyReqReply(BTM_SUCCESS, kPeer, 999999);
  EXPECT_EQ((std::vector<std::string>{"60 0c 07 " + wire(kPeerWire) + " 01",
                                      "2e 04 0a " + wire(kPeerWire) + " 3f 42 0f 00"}),
            cmds());
  // A passkey of 1000000 is refused.
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  peer_starts(BTM_IO_CAP_IN, BTM_AUTH_SP_YES);
  evt_addr(0x34, kPeerWire);
  cmds();
  // One more than six digits can hold. Although success is passed, the stack sends the negative
  // reply and sets the same disconnect reason as for a refusal.
  BTM_PasskeyReqReply(BTM_SUCCESS, kPeer, 1000000);
  EXPECT_EQ((std::vector<std::string>{"2f 04 06 " + wire(kPeerWire)}), cmds());
  EXPECT_EQ(0x0E, btm_cb.acl_disc_reason);
  // Notification: the passkey is shown; giving up disconnects the link.
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  take_app();
  peer_starts(BTM_IO_CAP_OUT, BTM_AUTH_SP_YES);
  evt_addr(0x3B, kPeerWire, "61 5e 07 00");  // 482913
  // The IO capability events of peer_starts come first in the list, so only its last line is
  // compared.
  EXPECT_EQ("sp 3 482913", take_app().back());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE, btm_cb.sec.pairing_state);
  cmds();
  // A shown passkey has no reply command of its own, so giving up on it can only take the link
  // down, and the pairing ends at once.
  BTM_PasskeyReqReply(BTM_NOT_AUTHORIZED, kPeer, 0);
  EXPECT_EQ((std::vector<std::string>{"06 04 03 41 00 05"}), cmds());
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
}

TEST_F(BtmSspTest, EventsForAnAddressThatIsNotPairingAreRefused) {
  known_peer(kOther, BTM_SM4_TRUE);
  linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  // No pairing is running, and these two events expect an answer, so each gets its own negative
  // reply. The notification further down expects none, which leaves disconnecting the link.
  evt_addr(0x33, kOtherWire, "00 00 00 00");
  evt_addr(0x34, kOtherWire);
  EXPECT_EQ((std::vector<std::string>{"2d 04 06 " + wire(kOtherWire), "2f 04 06 " + wire(kOtherWire)}), cmds());
  EXPECT_EQ(0x0E, btm_cb.acl_disc_reason);
  evt_addr(0x3B, kPeerWire, "00 00 00 00");  // no pairing: its link goes down
  EXPECT_EQ((std::vector<std::string>{"06 04 03 41 00 05"}), cmds());
  evt("36 07 00 " + std::string(kOtherWire) );  // complete for another: nothing of ours changes
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
  // An address without a device record. The event is still passed to the application, as the last
  // line checks, while the log notes the unknown address.
  evt("36 07 00 11 11 11 11 11 11");
  EXPECT_TRUE(log.contains("btm_simple_pair_complete() with unknown BDA"));
  EXPECT_TRUE(take_app().back().rfind("sp 8", 0) == 0);
}

TEST_F(BtmSspTest, ADisconnectInTheMiddleOfPairingEndsIt) {
  linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  peer_starts(BTM_IO_CAP_IO, BTM_AUTH_SP_YES);
  evt_addr(0x33, kPeerWire, "00 00 00 00");
  take_app();
  cmds();
  evt("05 04 00 41 00 13");
  // Reason 0x13 is passed on unchanged and printed in decimal as 19. Only this one result comes,
  // and the pairing is idle afterwards.
  EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 19"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
  BTM_ConfirmReqReply(BTM_SUCCESS, kPeer);  // too late: nothing is sent
  EXPECT_TRUE(cmds().empty());
}

TEST_F(BtmSspTest, OutOfBandDataIsGivenOnlyForTheDeviceBeingPaired) {
  linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  peer_starts(BTM_IO_CAP_IO, 0);
  cmds();
  evt_addr(0x35, kPeerWire);
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_OOB_RSP, btm_cb.sec.pairing_state);
  UINT8 c[16], r[16];
  for (int i = 0; i < 16; ++i) {
    c[i] = UINT8(i);
    // The two values have different patterns, 00 to 0f and f0 to ff, so a swap of hash and
    // randomiser or a missing byte reversal would show in the command.
    r[i] = UINT8(0xF0 + i);
  }
  // The wrong address changes nothing, and the state still waits, so the right reply can follow.
  BTM_RemoteOobDataReply(BTM_SUCCESS, kOther, c, r);  // not the peer: ignored
  EXPECT_TRUE(cmds().empty());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_OOB_RSP, btm_cb.sec.pairing_state);
  BTM_RemoteOobDataReply(BTM_SUCCESS, kPeer, c, r);
  EXPECT_EQ((std::vector<std::string>{"30 04 26 " + wire(kPeerWire) +
                                      " 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04 03 02 01 00"
                                      " ff fe fd fc fb fa f9 f8 f7 f6 f5 f4 f3 f2 f1 f0"}),
            cmds());
  // A request from another device while this one pairs is refused.
  known_peer(kOther, BTM_SM4_TRUE);
  evt_addr(0x35, kOtherWire);
  EXPECT_EQ((std::vector<std::string>{"33 04 06 " + wire(kOtherWire)}), cmds());
}

TEST_F(BtmSspTest, PairingNotAllowedWaitsTwoSecondsThenDisconnects) {
  linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  peer_starts(BTM_IO_CAP_IO, 0);
  cmds();
  take_app();
  evt("36 07 18 " + std::string(kPeerWire));
  // The application hears 10 in place of the controller's 0x18. The link is left alone for two
  // seconds, and the timer then disconnects it if it is still up.
  EXPECT_EQ((std::vector<std::string>{"sp 8 status 10"}), take_app());
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_DISCONNECT, btm_cb.sec.pairing_state);
  EXPECT_EQ(2u, btu_remaining_time(&btm_cb.sec.pairing_tle));
  expire(&btm_cb.sec.pairing_tle);
  EXPECT_EQ((std::vector<std::string>{"06 04 03 41 00 05"}), cmds());
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
}

TEST_F(BtmSspTest, OobDataBlockBuiltAndRead) {
  const BD_ADDR local = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  std::memcpy(btm_cb.devcb.local_addr, local, 6);
  btm_cb.devcb.dev_class[0] = 0x5A;
  btm_cb.devcb.dev_class[1] = 0x02;
  btm_cb.devcb.dev_class[2] = 0x0C;
  std::strcpy(btm_cb.local_name, "Handset");
  UINT8 c[16] = {1}, r[16] = {2};
  // Too small on purpose. Length and address take 8 bytes, and the 18 bytes of the hash would make
  // 26, so both 18-byte values are left out.
  UINT8 small[25];
  // 2 + 6 for length and address, 5 for the class of device and 9 for the name make 22, or "16 00"
  // at the front. The seven letters fit the limit of 10, so the name is marked complete with 09.
  EXPECT_EQ(22, BTM_BuildOobData(small, sizeof(small), c, r, 10));
  EXPECT_EQ("16 00 66 55 44 33 22 11 04 0d 0c 02 5a 08 09 48 61 6e 64 73 65 74",
            to_hex(std::vector<UINT8>(small, small + 22)));
  UINT8 len = 0;
  EXPECT_NE(nullptr, BTM_ReadOobData(small, 0x0D, &len));
  // The element's own length byte says 4, as it counts the type; the caller gets the length of the
  // value alone.
  EXPECT_EQ(3, len);
  EXPECT_EQ(nullptr, BTM_ReadOobData(small, 0x0E, &len));
  // Type 12 selects the device address, which is not an element but sits at a fixed place after
  // the length field.
  EXPECT_EQ(small + 2, BTM_ReadOobData(small, 12, &len));
  EXPECT_EQ(6, len);
  UINT8 big[80];
  UINT16 n = BTM_BuildOobData(big, sizeof(big), c, r, 4);
  // Everything fits now. The limit of 4 cuts the name to "Hand", which takes 2 + 4 bytes and the
  // type for a shortened name.
  EXPECT_EQ(8 + 18 + 18 + 5 + 6, n);
  UINT8* pn = BTM_ReadOobData(big, 0x08, &len);  // shortened name
  ASSERT_NE(nullptr, pn);
  EXPECT_EQ("Hand", std::string(reinterpret_cast<char*>(pn), len));
  // Seven bytes do not even hold the length and the address, so nothing is built.
  EXPECT_EQ(0, BTM_BuildOobData(big, 7, c, r, 4));
  // An element running past the block ends the walk.
  big[8] = 0x40;
  EXPECT_EQ(nullptr, BTM_ReadOobData(big, 0x0F, &len));
}

TEST_F(BtmSspTest, AnUnauthenticatedKeyIsUpgradedWhenAServiceAsksForProtection) {
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "Svc", 5, BTM_SEC_IN_AUTHENTICATE, 0x1005, 0, 0));
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  // The flags are set by hand to give a link that is already secured, but with a key of the
  // unauthenticated type set in the next line.
  p->sec_flags |= BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED;
  p->link_key_type = BTM_LKEY_TYPE_UNAUTH_COMB;
  p->rmt_io_caps = BTM_IO_CAP_IO;
  // The service's authentication also brings a demand for protection, which this key does not
  // meet. The application agrees through upgrade_keep, and authentication starts again on the
  // encrypted link.
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_l2cap_access_req(kPeer, 0x1005, kHandle, FALSE, access_cb, nullptr));
  EXPECT_EQ((std::vector<std::string>{"sp 9"}), take_app());
  EXPECT_TRUE(p->sm4 & BTM_SM4_UPGRADE);
  EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds());
  // The next IO capability request asks for protection, without the application.
  evt_addr(0x31, kPeerWire);
  // The closing 05 is the request for protection and bonding. The upgrade mark in sm4 leads to it,
  // so no "sp 0" line may appear.
  EXPECT_EQ((std::vector<std::string>{"2b 04 09 " + wire(kPeerWire) + " 01 00 05"}), cmds());
  EXPECT_TRUE(take_app().empty());
}

// ---- Link keys and authentication results ----

TEST_F(BtmSecTest, LinkKeyRequestsAndNotifications) {
  app.link_key_req_has_key = true;
  tBTM_SEC_DEV_REC* p = btm_find_or_alloc_dev(kPeer);
  // During a pairing with the device the application's key is not used.
  std::memcpy(btm_cb.sec.pairing_bda, kPeer, 6);
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_PIN_REQ);
  evt_addr(0x17, kPeerWire);
  EXPECT_EQ((std::vector<std::string>{"0c 04 06 " + wire(kPeerWire)}), cmds());
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  evt_addr(0x17, kPeerWire);
  EXPECT_EQ((std::vector<std::string>{"0b 04 16 " + wire(kPeerWire) + " " + kKeyWire}), cmds());
  take_app();
  // Name unknown: reported once the name arrives, with the link up.
  connected(kPeerWire);
  cmds();
  evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 04");
  // The key is stored but not reported, because the application would get it without a name.
  // link_key_not_sent remembers that it is still due.
  EXPECT_TRUE(take_app().empty());
  EXPECT_TRUE(p->link_key_not_sent);
  name_complete(kPeerWire, "Car");
  // The key comes first here, as it is reported by the name's arrival; the peripheral's case below
  // reports success first.
  EXPECT_EQ((std::vector<std::string>{"link_key 010203 4", "auth_cmpl 010203 0"}), take_app());
  // A changed combination key keeps the old type.
  evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 06");
  EXPECT_EQ(BTM_LKEY_TYPE_UNAUTH_COMB, p->link_key_type);
  btm_cb.devcb.local_version.hci_version = 0;
  evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 06");
  EXPECT_EQ(BTM_LKEY_TYPE_IGNORE, p->link_key_type);
  // A peripheral's key is reported at once.
  btm_cb.devcb.local_version.hci_version = 4;
  tBTM_SEC_DEV_REC* q = btm_find_or_alloc_dev(kOther);
  // Marks the record as a peripheral. Its name is unknown too, yet its key is not held back.
  q->dev_class[1] = 0x05;
  take_app();
  evt_addr(0x18, kOtherWire, std::string(kKeyWire) + " 00");
  EXPECT_EQ((std::vector<std::string>{"auth_cmpl 0a0b0c 0", "link_key 0a0b0c 0"}), take_app());
}

TEST_F(BtmSecTest, DebugAndUnitKeysAreNotKeptAsBondsUnlessAllowed) {
  struct Case {
    UINT8 type;
    bool allow;
    // Types 3, 1 and 2 are dropped by default, and the last row shows that an ordinary key needs
    // no permission. Only type 3 writes the debug key line checked below.
    bool kept;
  } cases[] = {{3, false, false}, {1, false, false}, {2, false, false}, {3, true, true}, {4, false, true}};
  for (const auto& c : cases) {
    btm_sec_init(BTM_SEC_MODE_SP);
    BTM_SecRegister(&kCallbacks);
    BTM_SecAllowInsecureKeys(c.allow);
    known_peer(kPeer, BTM_SM4_TRUE);
    log.clear();
    evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 0" + std::to_string(c.type));
    tBTM_SEC_DEV_REC* p = btm_find_dev(kPeer);
    EXPECT_EQ(c.kept, (p->sec_flags & BTM_SEC_LINK_KEY_KNOWN) != 0) << int(c.type);
    // A kept key makes two events, the result and the key; a refused one is not mentioned to the
    // application at all.
    EXPECT_EQ(c.kept ? 2u : 0u, take_app().size()) << int(c.type);
    EXPECT_EQ(!c.allow && c.type == 3, log.contains("offered a debug key in a normal pairing")) << int(c.type);
    // The next link key request does not hand out a key that was refused.
    evt_addr(0x17, kPeerWire);
    auto sent = cmds();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(c.kept ? "0b" : "0c", sent[0].substr(0, 2)) << int(c.type);
    take_app();
  }
}

TEST_F(BtmSecTest, TheSimplePairingKeyCheckAnswersFromTheKeyType) {
  EXPECT_FALSE(btm_sec_is_ssp_link_key_created(kPeer));
  tBTM_SEC_DEV_REC* p = known_peer(kPeer, BTM_SM4_TRUE);
  p->sec_flags |= BTM_SEC_LINK_KEY_KNOWN;
  // Only types 4 and 5 count as made by simple pairing. The debug key, 3, does not, nor does a
  // type the stack does not know.
  const std::pair<UINT8, bool> cases[] = {{0, false}, {1, false}, {3, false}, {4, true}, {5, true}, {0xFF, false}};
  for (auto [type, ssp] : cases) {
    p->link_key_type = type;
    EXPECT_EQ(ssp, bool(btm_sec_is_ssp_link_key_created(kPeer))) << int(type);
  }
}

TEST_F(BtmSecTest, AuthenticationFailuresRetryOnceThenEndTheRequest) {
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "Svc", 5, BTM_SEC_IN_AUTHENTICATE, 0x1005, 0, 0));
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  btm_cb.sec.security_mode = BTM_SEC_MODE_SERVICE;
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_l2cap_access_req(kPeer, 0x1005, kHandle, FALSE, access_cb, nullptr));
  cmds();
  // Changed after the request has started, so that it begins as a legacy one and still meets the
  // retry that is reserved for simple-pairing peers with a stored key.
  p->sm4 = BTM_SM4_TRUE;
  p->sec_flags |= BTM_SEC_LINK_KEY_KNOWN;
  auth_complete(0x06);  // key missing on a simple-pairing peer: forgotten, once more
  EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
  EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds());
  EXPECT_TRUE(take_access().empty());
  // The key is gone by now, so the condition for another attempt no longer holds and the request
  // ends; without such a limit the two sides could repeat this for ever.
  auth_complete(0x06);
  EXPECT_EQ((std::vector<std::string>{"010203 0 10"}), take_access());
  EXPECT_TRUE(cmds().empty());
  // Command disallowed on a link already authenticated and encrypted: success.
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_l2cap_access_req(kPeer, 0x1005, kHandle, FALSE, access_cb, nullptr));
  cmds();
  p->sec_flags |= BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED;
  // The controller would not authenticate again, but the link already has both properties the
  // request needs, so the failure is counted as success.
  auth_complete(0x0C);
  EXPECT_EQ((std::vector<std::string>{"010203 0 0"}), take_access());
}

// Both sides asking for authentication at once: the controller refuses ours
// with a command status that carries no handle. The request that is
// authenticating must still hear a result, or the peer's request behind it
// waits until the multiplexers give up.
TEST_F(BtmSecTest, AuthenticationRefusedByCommandStatusEndsTheAuthenticatingRequest) {
  btm_sec_init(BTM_SEC_MODE_SERVICE);
  BTM_SecRegister(&kCallbacks);
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "SPP1", 20, BTM_SEC_IN_AUTHENTICATE, 3, 3, 1));
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "SPP2", 21, BTM_SEC_IN_AUTHENTICATE, 3, 3, 2));
  tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_mx_access_request(kPeer, 3, FALSE, 3, 1, access_cb, reinterpret_cast<void*>(1)));
  EXPECT_EQ(BTM_CMD_STARTED, btm_sec_mx_access_request(kPeer, 3, FALSE, 3, 2, access_cb, reinterpret_cast<void*>(2)));
  EXPECT_EQ(1, btm_cb.sec.sec_pending_q.count);
  EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds());
  // The refusal carries no handle, so the record is found by this state. It has to hold before the
  // event is fed.
  ASSERT_EQ(BTM_SEC_STATE_AUTHENTICATING, p->sec_state);
  evt("0f 04 0c 0a 11 04");  // Command Status: Authentication Requested disallowed
  // The first request fails; the one delayed behind it is resubmitted and
  // asks for authentication itself.
  EXPECT_EQ((std::vector<std::string>{"010203 1 10"}), take_access());
  // This second command belongs to the request with reference 2: the end of the first freed the
  // record, and the queue was served within the same event.
  EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds());
  EXPECT_EQ(0, btm_cb.sec.sec_pending_q.count);
  auth_complete(0);
  EXPECT_EQ((std::vector<std::string>{"010203 2 0"}), take_access());
  EXPECT_EQ(BTM_SEC_STATE_IDLE, p->sec_state);
  // With no record authenticating a refusal touches nothing.
  evt("0f 04 0c 0a 11 04");
  // The state was idle, so no record matches. A repeated refusal must not end a request that is
  // not authenticating.
  EXPECT_TRUE(take_access().empty());
  EXPECT_TRUE(cmds().empty());
  EXPECT_EQ(BTM_SEC_STATE_IDLE, p->sec_state);
}

TEST_F(BtmSecTest, AnAuthenticationCompleteForOneDeviceEndsAPairingWithAnother) {
  linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  known_peer(kOther, BTM_SM4_KNOWN);
  // The pairing is set up by hand for the device that has no link, while the completion below
  // names the other one's handle.
  std::memcpy(btm_cb.sec.pairing_bda, kOther, 6);
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
  auth_complete(0);
  EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
}

TEST_F(BtmSecTest, NameResultsForThePairing) {
  // Without an address: matched to the record getting its name.
  tBTM_SEC_DEV_REC* p = btm_find_or_alloc_dev(kPeer);
  // A name failure without an address can only be matched through this state, so it is set before
  // the event.
  p->sec_state = BTM_SEC_STATE_GETTING_NAME;
  btm_sec_rmt_name_request_complete(nullptr, nullptr, 0, 0x04);
  EXPECT_EQ(BTM_SEC_STATE_IDLE, p->sec_state);
  // Another address while getting the pairing peer's name: asked again.
  with_ssp_controller();
  // Neither the name nor the features of this peer are known, and the name is fetched first. The
  // answer decides between simple pairing and the PIN.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 0, nullptr, nullptr));
  EXPECT_EQ(BTM_PAIR_STATE_GET_REM_NAME, btm_cb.sec.pairing_state);
  EXPECT_TRUE(has_name_request(cmds(), kPeerWire));
  btm_find_or_alloc_dev(kOther);
  log.clear();
  // A name for the wrong device must not be taken as the peer's; the request is sent again with
  // the pairing's own address.
  name_complete(kOtherWire, "Other");
  EXPECT_TRUE(log.contains("wrong BDA, retry with pairing BDA"));
  EXPECT_TRUE(log.contains("BTM_ReadRemoteDeviceName: bd addr [001bdc010203]"));
  // The peer's name without host features: legacy, the PIN is asked first.
  name_complete(kPeerWire, "Peer");
  EXPECT_EQ(BTM_SM4_KNOWN, p->sm4);
  EXPECT_EQ(BTM_PAIR_STATE_WAIT_LOCAL_PIN, btm_cb.sec.pairing_state);
  EXPECT_EQ((std::vector<std::string>{"pin 010203"}), take_app());
}

// Events shorter than their fixed fields: each is cut at every length
// below its own, handed over in a heap buffer of exactly that size (a read
// past it is caught), and dropped with a log line; the dispatcher hands
// over the length the event carries.
struct ShortEventCase {
  const char* name;
  UINT8 code;
  std::string params;  // the full event's parameters
  // Calls the handler directly with a pointer and a length, so the handler's own check is tested
  // apart from the dispatcher.
  std::function<void(UINT8*, UINT16)> handler;
};

TEST_F(BtmSspTest, EventsTooShortForTheirFieldsAreDropped) {
  const std::string a = kPeerWire;
  const std::vector<ShortEventCase> cases = {
      {"btm_io_capabilities_req", 0x31, a, [](UINT8* p, UINT16 n) { btm_io_capabilities_req(p, n); }},
      {"btm_io_capabilities_rsp", 0x32, a + " 01 00 03", [](UINT8* p, UINT16 n) { btm_io_capabilities_rsp(p, n); }},
      {"btm_proc_sp_req_evt", 0x33, a + " 40 e2 01 00", [](UINT8* p, UINT16 n) { btm_proc_sp_req_evt(2, p, n); }},
      {"btm_proc_sp_req_evt", 0x34, a, [](UINT8* p, UINT16 n) { btm_proc_sp_req_evt(4, p, n); }},
      {"btm_proc_sp_req_evt", 0x3B, a + " 40 e2 01 00", [](UINT8* p, UINT16 n) { btm_proc_sp_req_evt(3, p, n); }},
      {"btm_rem_oob_req", 0x35, a, [](UINT8* p, UINT16 n) { btm_rem_oob_req(p, n); }},
      {"btm_simple_pair_complete", 0x36, "00 " + a, [](UINT8* p, UINT16 n) { btm_simple_pair_complete(p, n); }},
      {"btm_keypress_notif_evt", 0x3C, a + " 02", [](UINT8* p, UINT16 n) { btm_keypress_notif_evt(p, n); }},
      {"btm_sec_rmt_host_support_feat_evt", 0x3D, a + " 01 00 00 00 00 00 00 00",
       [](UINT8* p, UINT16 n) { btm_sec_rmt_host_support_feat_evt(p, n); }},
  };
  for (const auto& c : cases) {
    const std::vector<UINT8> full = hex(c.params);
    // Covers the empty event up to one byte short. A ten-byte event such as 0x33 is tried at the
    // lengths 0 to 9.
    for (size_t n = 0; n < full.size(); n++) {
      SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(n));
      tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
      std::memcpy(btm_cb.sec.pairing_bda, kPeer, 6);
      // A pairing with this very peer is put in place, so an event that was wrongly accepted would
      // change the state, send a command or reach the application.
      btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_NUM_CONFIRM);
      UINT8 sm4 = p->sm4;
      log.clear();
      auto exact = std::make_unique<UINT8[]>(n);
      std::memcpy(exact.get(), full.data(), n);
      c.handler(exact.get(), UINT16(n));
      // The same bytes go in a second time, now through the dispatcher and with the shortened
      // length in the event header.
      std::vector<UINT8> e = {c.code, UINT8(n)};
      e.insert(e.end(), full.begin(), full.begin() + long(n));
      feed_event(0, e);
      size_t dropped = 0;
      for (const auto& l : log.lines()) dropped += l.text.find(std::string(c.name) + ": event too short") != std::string::npos;
      // One line from the direct call and one from the dispatched event.
      EXPECT_EQ(2u, dropped);
      EXPECT_TRUE(cmds().empty());
      EXPECT_TRUE(take_app().empty());
      EXPECT_EQ(BTM_PAIR_STATE_WAIT_NUM_CONFIRM, btm_cb.sec.pairing_state);
      EXPECT_EQ(sm4, p->sm4);
      btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    }
    // At its full length the event is taken.
    log.clear();
    std::vector<UINT8> e = {c.code, UINT8(full.size())};
    e.insert(e.end(), full.begin(), full.end());
    feed_event(0, e);
    // Guards against a check that is too strict and drops whole events as well.
    EXPECT_FALSE(log.contains("event too short")) << c.name;
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    cmds();
    take_app();
  }
}

TEST_F(BtmSspTest, ShortLocalOobDataAndNamesAreReadOnlyAsFarAsTheyArrived) {
  // A success without its two values is reported as a failure.
  auto status_only = std::make_unique<UINT8[]>(1);
  status_only[0] = 0;
  // One byte saying success, with neither value behind it; the next call has no data at all. Both
  // have to reach the application as BTM_ERR_PROCESSING, or it would wait for values that never
  // came.
  btm_read_local_oob_complete(status_only.get(), 1);
  btm_read_local_oob_complete(nullptr, 0);
  EXPECT_EQ((std::vector<std::string>{"sp 6 status " + std::to_string(BTM_ERR_PROCESSING),
                                      "sp 6 status " + std::to_string(BTM_ERR_PROCESSING)}),
            take_app());
  EXPECT_TRUE(log.contains("btm_read_local_oob_complete: event too short"));

  // A name without its terminator ends where the event ends.
  tBTM_SEC_DEV_REC* p = btm_find_or_alloc_dev(kPeer);
  // Exactly four bytes with no terminator, so any search for the end of the string beyond the
  // given length would leave the buffer.
  auto name = std::make_unique<UINT8[]>(4);
  std::memcpy(name.get(), "Peer", 4);
  btm_sec_rmt_name_request_complete(kPeer, name.get(), 4, 0);
  EXPECT_STREQ("Peer", p->sec_bd_name);
  EXPECT_TRUE(p->sec_flags & BTM_SEC_NAME_KNOWN);
  // A length of 0 is a name that arrived empty, so the old one is replaced and not kept.
  btm_sec_rmt_name_request_complete(kPeer, name.get(), 0, 0);
  EXPECT_STREQ("", p->sec_bd_name);
  // Through the dispatcher: the name is what follows the address, and an
  // event without a whole address is dropped.
  evt("07 0b 00 " + std::string(kPeerWire) + " 4b 69 74 73");
  EXPECT_STREQ("Kits", p->sec_bd_name);
  log.clear();
  evt("07 05 00 03 02 01 dc");
  EXPECT_TRUE(log.contains("Remote name event too short (5 bytes): dropped"));
  EXPECT_STREQ("Kits", p->sec_bd_name);
}

TEST_F(BtmSecTest, SecretsNeverReachTheLog) {
  with_ssp_controller();
  linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  const UINT8 pin[6] = {'5', '8', '2', '4', '6', '1'};
  BTM_SetPinType(BTM_PIN_TYPE_VARIABLE, pin, 6);
  // Takes the PIN, a link key and later a passkey through the stack, the three kinds of secret
  // that the loop below looks for in the log.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 6, pin, nullptr));
  evt_addr(0x16, kPeerWire);
  evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 05");
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  btm_find_dev(kPeer)->sm4 = BTM_SM4_TRUE;
  evt_addr(0x32, kPeerWire, "00 00 01");
  evt_addr(0x31, kPeerWire);
  evt_addr(0x3B, kPeerWire, "61 5e 07 00");  // 482913
  // Without any captured line the loop would pass without having checked anything.
  ASSERT_FALSE(log.lines().empty());
  for (const auto& l : log.lines()) {
    EXPECT_EQ(std::string::npos, l.text.find("582461")) << l.text;
    EXPECT_EQ(std::string::npos, l.text.find("482913")) << l.text;
    EXPECT_EQ(std::string::npos, l.text.find("a1b2c3")) << l.text;
    EXPECT_EQ(std::string::npos, l.text.find("A1B2C3")) << l.text;
    EXPECT_EQ(std::string::npos, l.text.find("pin[0]=0x35")) << l.text;
  }
  // The length of the PIN may be logged, which also shows that the bonding's lines were captured.
  EXPECT_TRUE(log.contains("BTM_SecBond: PinLen:6"));
}

// ---- Encryption key size, refused links ----

TEST_F(BtmSecTest, ALinkCountsAsEncryptedOnlyWithAKeyOfTheMinimumSize) {
  struct Case {
    // The rows try both sides of the limit: 7 with a minimum of 7 passes and 6 does not, and 9
    // fails when the minimum is 10. A size of 16 that comes with an error status is refused as
    // well.
    UINT8 min, size, status;
    bool granted;
  } cases[] = {{7, 16, 0, true}, {7, 7, 0, true}, {7, 6, 0, false}, {7, 1, 0, false},
               {7, 16, 0x01, false}, {10, 9, 0, false}, {1, 1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + " " + std::to_string(c.size) + " " + std::to_string(c.status));
    btm_sec_init(BTM_SEC_MODE_SERVICE);
    BTM_SecRegister(&kCallbacks);
    // Set after the initialisation, so that this row's minimum is the one in force.
    btm_cb.sec.min_enc_key_size = c.min;
    ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "FileTransfer", 7, BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT, 0x1003,
                                     0, 0));
    tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
    EXPECT_EQ(BTM_CMD_STARTED,
              btm_sec_l2cap_access_req(kPeer, 0x1003, kHandle, FALSE, access_cb, reinterpret_cast<void*>(7)));
    EXPECT_EQ((std::vector<std::string>{"11 04 02 41 00"}), cmds());
    auth_complete(0);
    EXPECT_EQ((std::vector<std::string>{"13 04 03 41 00 01"}), cmds());
    encr_change(0, 1);
    EXPECT_EQ((std::vector<std::string>{"08 14 02 41 00"}), cmds());  // Read Encryption Key Size
    // Encryption is on, but until the size is known neither the flag nor the request's result may
    // appear.
    EXPECT_FALSE(p->sec_flags & BTM_SEC_ENCRYPTED);
    EXPECT_TRUE(take_access().empty());
    take_app();
    log.clear();
    key_size(c.size, c.status);
    if (c.granted) {
      EXPECT_EQ((std::vector<std::string>{"010203 7 0"}), take_access());
      EXPECT_TRUE(p->sec_flags & BTM_SEC_ENCRYPTED);
      EXPECT_TRUE(cmds().empty());
      EXPECT_TRUE(take_app().empty());
      EXPECT_TRUE(log.contains("key size:" + std::to_string(c.size)));
    } else {
      // A refusal does four things: the request ends with 10, the application hears 5, the link is
      // disconnected and the flags go. The checks here follow btm_sec_refuse_link.
      EXPECT_EQ((std::vector<std::string>{"010203 7 10"}), take_access());
      EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 5"}), take_app());
      EXPECT_EQ((std::vector<std::string>{"06 04 03 41 00 05"}), cmds());  // Disconnect, authentication failure
      EXPECT_FALSE(p->sec_flags & (BTM_SEC_ENCRYPTED | BTM_SEC_AUTHENTICATED));
      // Nothing more is granted on this link, not even what it had.
      EXPECT_EQ(BTM_ERR_PROCESSING,
                btm_sec_l2cap_access_req(kPeer, 0x1003, kHandle, FALSE, access_cb, reinterpret_cast<void*>(8)));
      EXPECT_EQ(BTM_ERR_PROCESSING, BTM_SetEncryption(kPeer, access_cb, reinterpret_cast<void*>(9)));
      EXPECT_EQ((std::vector<std::string>{"010203 8 10", "010203 9 10"}), take_access());
      encr_change(0, 1);  // a late change on the refused link asks nothing
      EXPECT_TRUE(cmds().empty());
    }
    evt("05 04 00 41 00 16");
    // The refusal belongs to the link, not to the device: the next connection is judged by its own
    // key.
    EXPECT_FALSE(p->link_refused);
    take_app();
  }
}

TEST_F(BtmSecTest, KeyRefreshesSetUpEncryptionAndTimeOutsAreCheckedToo) {
  ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "FileTransfer", 7, BTM_SEC_IN_ENCRYPT, 0x1003, 0, 0));
  btm_cb.sec.security_mode = BTM_SEC_MODE_SERVICE;
  // Encrypted during the connection set-up: counts once the size is read.
  tBTM_SEC_DEV_REC* p = known_peer(kPeer, BTM_SM4_KNOWN);
  // As the originator, the record would have gone on with its procedure at once; the encryption
  // mode in the event makes it wait for the key size first.
  p->is_originator = TRUE;
  connected(kPeerWire, 0, kHandle, 1);
  auto sent = cmds();
  ASSERT_FALSE(sent.empty());
  // Other set-up commands may come before it, so only the last one is compared.
  EXPECT_EQ("08 14 02 41 00", sent.back());
  EXPECT_FALSE(p->sec_flags & BTM_SEC_ENCRYPTED);
  key_size(16);
  EXPECT_TRUE(p->sec_flags & BTM_SEC_ENCRYPTED);
  EXPECT_EQ(BTM_SEC_STATE_IDLE, p->sec_state);
  EXPECT_TRUE(cmds().empty());
  // A key refresh asks again; now the key is too small.
  evt("30 03 00 41 00");
  EXPECT_EQ((std::vector<std::string>{"08 14 02 41 00"}), cmds());
  take_app();
  key_size(3);
  EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 5"}), take_app());
  EXPECT_EQ((std::vector<std::string>{"06 04 03 41 00 05"}), cmds());
  evt("05 04 00 41 00 16");
  // A read that times out (its status alone) ends the link waiting for it.
  linked_peer(kPeer, kPeerWire, BTM_SM4_KNOWN);
  encr_change(0, 1);
  cmds();
  take_app();
  // Only a status, so no handle can be read. The answer is matched to the record that still waits
  // for a size.
  const UINT8 timeout[1] = {HCI_ERR_UNSPECIFIED};
  btm_sec_read_encr_key_size_complete(timeout, 1);
  EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 5"}), take_app());
  EXPECT_EQ((std::vector<std::string>{"06 04 03 41 00 05"}), cmds());
  // An answer nobody waits for changes nothing.
  key_size(16, 0, 0x0042);
  EXPECT_TRUE(cmds().empty());
  EXPECT_TRUE(take_app().empty());
}

TEST(BtmSecSettings, TheMinimumKeySizeIsASettingOfOneToSixteen) {
  // Gives the test its own place for properties, apart from the machine's. The row without a value
  // must come first, as each value set stays in place for the rows after it.
  kvl_test::TempDeviceRoot root;
  kvl_test::LogCapture log;
  // The limits 1 and 16 are taken as they are, while 0 and 17 fall back to 7. "8x" does too: a
  // number followed by other text is not read as 8.
  const std::pair<const char*, UINT8> cases[] = {{nullptr, 7}, {"10", 10}, {"16", 16}, {"1", 1}, {"0", 7},
                                                 {"17", 7}, {"abc", 7}, {"8x", 7}, {"", 7}};
  for (auto [value, want] : cases) {
    if (value) {
      ASSERT_EQ(0, property_set("service.zntv.bt.min_key_size", value));
    }
    EXPECT_EQ(want, btm_sec_min_enc_key_size_setting()) << (value ? value : "unset");
  }
}

TEST_F(BtmSspTest, ADebugKeyOutsideDebugModeFailsThePairingAndDropsTheLink) {
  for (bool debug_mode : {false, true}) {
    SCOPED_TRACE(debug_mode);
    btm_sec_init(BTM_SEC_MODE_SP);
    BTM_SecRegister(&kCallbacks);
    // Debug mode has to be chosen after the initialisation, which sets ordinary simple pairing.
    if (debug_mode) BTM_SetSecurityMode(BTM_SEC_MODE_SP_DEBUG);
    ASSERT_TRUE(BTM_SetSecurityLevel(FALSE, "HID", 9, 0, 0x11, 0, 0));
    tBTM_SEC_DEV_REC* p = linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
    cmds();
    peer_starts(BTM_IO_CAP_IO, BTM_AUTH_SP_YES);
    evt_addr(0x33, kPeerWire, "40 e2 01 00");
    BTM_ConfirmReqReply(BTM_SUCCESS, kPeer);
    cmds();
    // The pairing itself succeeds and is confirmed by the user; only the key that follows, type
    // 03, gives away the debug mode.
    evt("36 07 00 " + std::string(kPeerWire));
    take_app();
    evt_addr(0x18, kPeerWire, std::string(kKeyWire) + " 03");
    EXPECT_FALSE(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN);
    if (!debug_mode) {
      EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
      EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 5"}), take_app());
      EXPECT_EQ((std::vector<std::string>{"06 04 03 41 00 05"}), cmds());
      // Nothing is granted on the refused link, not even to a service registered without security
      // bits.
      EXPECT_EQ(BTM_ERR_PROCESSING, btm_sec_l2cap_access_req(kPeer, 0x11, kHandle, FALSE, access_cb, nullptr));
      EXPECT_EQ((std::vector<std::string>{"010203 0 10"}), take_access());
    } else {
      // Asked for: the key serves the link, not kept as a bond.
      EXPECT_TRUE(take_app().empty());
      EXPECT_TRUE(cmds().empty());
      // The link may be used in debug mode, though in neither mode does the key become a stored
      // bond.
      EXPECT_FALSE(p->link_refused);
    }
    evt("05 04 00 41 00 16");
    take_app();
    take_access();
  }
}

TEST_F(BtmSspTest, IoCapabilitiesOutsideTheirRangesAreRefusedWithoutAPrompt) {
  struct Row {
    UINT8 io, oob, auth;
    // The accepted rows touch the upper limits, 3 for the IO capability, 1 for the OOB flag and 5
    // for the requirement. The refused ones go just past one of them or far beyond, with the other
    // two in range.
    bool refused;
  } rows[] = {{0, 0, 0, false}, {3, 1, 5, false}, {2, 0, 4, false}, {4, 0, 0, true}, {0xFF, 0, 0, true},
              {1, 2, 0, true},  {1, 0xFF, 1, true}, {1, 0, 6, true}, {3, 0, 0x80, true}};
  linked_peer(kPeer, kPeerWire, BTM_SM4_TRUE);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.io) + " " + std::to_string(r.oob) + " " + std::to_string(r.auth));
    char rest[16];
    snprintf(rest, sizeof(rest), "%02x %02x %02x", r.io, r.oob, r.auth);
    // The peer starts: its response, then our controller's request.
    evt_addr(0x32, kPeerWire, rest);
    evt_addr(0x31, kPeerWire);
    auto app_seen = take_app();
    auto sent = cmds();
    if (r.refused) {
      // No "sp" line is there, so the user is not bothered with a pairing that cannot go on; the
      // result 5 and the refusal of the request are all that follows.
      EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 5"}), app_seen);
      EXPECT_EQ((std::vector<std::string>{"34 04 07 " + wire(kPeerWire) + " 05"}), sent);
      EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
    } else {
      EXPECT_EQ((std::vector<std::string>{"sp 1", "sp 0 010203 orig 0"}), app_seen);
      ASSERT_EQ(1u, sent.size());
      EXPECT_EQ("2b 04 09", sent[0].substr(0, 8));
      EXPECT_EQ(r.io, btm_find_dev(kPeer)->rmt_io_caps);
    }
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  }
  // We start: the peer's out-of-range response comes after our reply;
  // its confirmation, passkey and OOB requests are refused unasked, and a
  // passkey shown takes the link down.
  const std::pair<UINT8, std::string> steps[] = {{0x33, "2d 04 06 " + wire(kPeerWire)},
                                                 {0x34, "2f 04 06 " + wire(kPeerWire)},
                                                 {0x35, "33 04 06 " + wire(kPeerWire)},
                                                 {0x3B, "06 04 03 41 00 05"}};
  for (const auto& [code, refusal] : steps) {
    SCOPED_TRACE(int(code));
    EXPECT_EQ(BTM_CMD_STARTED, BTM_SecBond(kPeer, 0, nullptr, nullptr));
    cmds();
    evt_addr(0x31, kPeerWire);
    take_app();
    cmds();
    // An IO capability of 07, sent after our own reply has gone out. There is nothing left to
    // refuse at that moment, so the pairing is marked and ended at its next step.
    evt_addr(0x32, kPeerWire, "07 00 00");
    // Events 0x34 and 0x35 carry the address alone; the other two also need four bytes for their
    // number, or they would be dropped as too short.
    evt_addr(code, kPeerWire, code == 0x34 || code == 0x35 ? "" : "40 e2 01 00");
    EXPECT_EQ((std::vector<std::string>{"auth_cmpl 010203 5"}), take_app());
    EXPECT_EQ((std::vector<std::string>{refusal}), cmds());
    EXPECT_EQ(BTM_PAIR_STATE_IDLE, btm_cb.sec.pairing_state);
    // The authentication that the bonding requested was never completed here, so the state is
    // reset by hand to let the next row's bonding start one.
    btm_find_dev(kPeer)->sec_state = BTM_SEC_STATE_IDLE;
  }
}

}  // namespace

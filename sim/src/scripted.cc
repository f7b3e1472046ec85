/*
 * Plays a remote device's host by turning each controller event into at most one HCI command, with
 * the answer chosen by a copy of the script. start() queues the setup commands; after that
 * on_packet, registered as the controller's output, drives everything. Replies go through send(),
 * so they run on a later loop turn. Link keys learned by address and ACL counts kept by handle are
 * the state carried between packets.
 */
#include "scripted.h"

#include "h4.h"

namespace kvlsim {

ScriptedHost::ScriptedHost(Controller& c, const Script& s, Loop& loop)
    : c_(c), s_(s), loop_(loop) {
  c_.set_output([this](const Bytes& pkt) { on_packet(pkt); });
}

void ScriptedHost::start() {
  c_.set_power(true);
  send(0x0C03, {});
  send(0x0C1A, {3});  // inquiry and page scan
  if (s_.ssp) send(0x0C56, {1});
  if (s_.debug_key) send(0x1804, {1});
  // Multi-byte parameters go low byte first, so a policy of 0x000F is sent as 0F 00.
  send(0x080F, {uint8_t(s_.link_policy), uint8_t(s_.link_policy >> 8)});
  if (s_.accept_timeout > 0)
    send(0x0C16, {uint8_t(s_.accept_timeout), uint8_t(s_.accept_timeout >> 8)});
  if (!s_.eir.empty()) {
    // One leading byte, left at 0, then 240 bytes of data padded with zeros: the command has a
    // fixed length.
    Bytes eir(241, 0);
    std::copy(s_.eir.begin(), s_.eir.end(), eir.begin() + 1);
    send(0x0C52, eir);
  }
}

// Commands go out from the loop, never from inside the controller's own
// event emission.
void ScriptedHost::send(uint16_t op, Bytes params) {
  // op and params are captured by value because the caller's buffers are gone when the lambda
  // runs.
  loop_.after(0, [this, op, params] { c_.host_command(op, params); });
}

void ScriptedHost::on_packet(const Bytes& pkt) {
  if (pkt.size() < 3) return;
  if (pkt[0] == kH4Acl) {
    // The top four bits are packet flags, not handle: bytes 2A 20 give 0x202A, masked to handle
    // 0x02A.
    uint16_t h = uint16_t((pkt[1] | pkt[2] << 8) & 0x0FFF);
    int n = ++rx_[h];
    // Equality, not >=, so packets still arriving after the limit don't queue a second disconnect.
    if (s_.disconnect_after > 0 && n == s_.disconnect_after) {
      send(0x0406, {uint8_t(h), uint8_t(h >> 8), 0x13});
    }
    return;
  }
  if (pkt[0] != kH4Event) return;
  uint8_t code = pkt[1];
  Bytes p(pkt.begin() + 3, pkt.end());
  // Meaningful only for events that begin with an address; the disconnection event doesn't, and
  // its case ignores addr.
  Bytes addr(p.begin(), p.begin() + std::min<size_t>(6, p.size()));
  auto with = [&](Bytes tail) {
    Bytes b = addr;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  switch (code) {
    case 0x04: {  // Connection Request
      uint8_t type = p.size() > 9 ? p[9] : 1;
      if (s_.behaviour == Script::kIgnore) break;
      bool accept = s_.behaviour == Script::kAccept;
      if (type == 2) {
        if (accept) {
          send(0x0429, with({0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 0xFF, 0xFF, 0x60, 0, 0xFF,
                             0x3F, 0x00}));
        } else {
          send(0x042A, with({0x0D}));
        }
      } else {
        send(accept ? 0x0409 : 0x040A, with({uint8_t(accept ? 0x01 : 0x0F)}));
      }
      break;
    }
    case 0x17: {  // Link Key Request
      // A key stored by an earlier notification is reused; without one the negative reply goes
      // out.
      auto it = keys_.find(addr);
      if (it != keys_.end()) send(0x040B, with(it->second));
      else send(0x040C, addr);
      break;
    }
    case 0x18:  // Link Key Notification
      keys_[addr] = Bytes(p.begin() + 6, p.begin() + 22);
      break;
    case 0x16: {  // PIN Code Request
      Bytes pin = s_.pin;
      // Length byte plus a 16-byte field: a four-byte PIN gives 04, its bytes, then twelve zeros.
      Bytes t = {uint8_t(pin.size())};
      t.insert(t.end(), pin.begin(), pin.end());
      t.resize(17, 0);
      send(0x040D, with(t));
      break;
    }
    case 0x31:  // IO Capability Request
      send(0x042B, with({s_.io, s_.oob, s_.auth_req}));
      break;
    case 0x33:  // User Confirmation Request
      send(0x042C, addr);
      break;
    case 0x34:  // User Passkey Request
      // Passkey 123456 is 0x0001E240, sent as 40 E2 01 00.
      send(0x042E, with({uint8_t(s_.passkey), uint8_t(s_.passkey >> 8),
                         uint8_t(s_.passkey >> 16), uint8_t(s_.passkey >> 24)}));
      break;
    case 0x35:  // Remote OOB Data Request: none here
      send(0x0433, addr);
      break;
    case 0x05:
      // p[0] is the status. Dropping the count lets a reused handle start from zero.
      if (p.size() >= 3) rx_.erase(uint16_t((p[1] | p[2] << 8) & 0x0FFF));
      break;
    default:
      break;
  }
}

}  // namespace kvlsim

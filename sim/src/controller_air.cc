// The simulated air: each controller plays the link manager of its peers
// among the controllers of the process. Inquiry, paging, ACL and
// synchronous links, pairing (legacy PIN and secure simple pairing),
// encryption, roles and modes. Everything happens at once, in the order
// the events are emitted.
#include <algorithm>
#include <cstdio>

#include "controller.h"
#include "h4.h"
#include "hci_status.h"

namespace kvlsim {

namespace {

constexpr size_t kMaxAcl = 7;
// Link policy settings bits.
constexpr uint16_t kPolicySwitch = 0x0001, kPolicyHold = 0x0002, kPolicySniff = 0x0004,
                   kPolicyPark = 0x0008;

uint16_t le16(std::span<const uint8_t> p, size_t at) { return uint16_t(p[at] | p[at + 1] << 8); }

}  // namespace

uint8_t Controller::scan_enable() const { return settings_.at(0x0C19)[0]; }

Bytes Controller::event_addr_of(const Controller* c) const {
  return Bytes(c->address_.begin(), c->address_.end());
}

Controller* Controller::find_peer(std::span<const uint8_t> addr) const {
  if (!air_ || addr.size() < 6) return nullptr;
  for (Controller* c : *air_) {
    if (c != this && c->powered_ && std::equal(addr.begin(), addr.begin() + 6, c->address_.begin()))
      return c;
  }
  return nullptr;
}

Conn* Controller::conn_by_handle(uint16_t h) {
  for (Conn& c : conns_) {
    if (c.handle == (h & 0x0FFF)) return &c;
  }
  return nullptr;
}

Conn* Controller::conn_by_peer(const Controller* peer, uint8_t type) {
  for (Conn& c : conns_) {
    if (c.peer == peer && c.type == type) return &c;
  }
  return nullptr;
}

Conn& Controller::add_conn(Controller* peer, uint8_t type, bool master) {
  Conn c;
  c.handle = next_handle_;
  next_handle_ = uint16_t(next_handle_ % 0x0EFF + 1);
  c.serial = next_serial_++;
  c.faults = id_.air_faults;
  c.peer = peer;
  c.type = type;
  c.master = master;
  c.policy = settings_.at(0x080E)[0] | settings_.at(0x080E)[1] << 8;
  conns_.push_back(c);
  return conns_.back();
}

void Controller::drop_conn(uint16_t handle) {
  // The link's packets still waiting for the air are flushed: their
  // buffers are free again (the host counts them free at the disconnection).
  if (Conn* c = conn_by_handle(handle)) acl_in_use_ -= c->in_flight;
  std::erase_if(conns_, [&](const Conn& c) { return c.handle == handle; });
}

// A new random key for each pairing, from the initiator's seeded generator:
// re-pairing gives another key, and a run with the same seed the same keys.
std::array<uint8_t, 16> Controller::random_key() {
  std::array<uint8_t, 16> key{};
  for (size_t i = 0; i < key.size(); i += 8) {
    uint64_t v = rng_();
    for (size_t j = 0; j < 8; ++j) key[i + j] = uint8_t(v >> (8 * j));
  }
  return key;
}

// ------------------------------------------------------------ paging

void Controller::connect_request(Controller* from, uint8_t link_type, uint16_t from_acl,
                                 bool role_switch, Bytes sync_params) {
  // A connection-setup filter with auto-accept takes an ACL page without
  // asking the host.
  if (link_type == 1) {
    const Bytes& cls = from->settings_.at(0x0C23);
    for (const ConnFilter& f : conn_filters_) {
      bool match = f.cond == 0 ||
                   (f.cond == 2 && std::equal(f.value.begin(), f.value.end(), from->address_.begin())) ||
                   (f.cond == 1 && ((cls[0] ^ f.value[0]) & f.value[3]) == 0 &&
                    ((cls[1] ^ f.value[1]) & f.value[4]) == 0 && ((cls[2] ^ f.value[2]) & f.value[5]) == 0);
      if (match && f.auto_accept > 1) {
        from->finish_connect(this, kSuccess, f.auto_accept == 3 && role_switch, 1, {});
        return;
      }
    }
  }
  // The host has the connection accept timeout to answer (slots of 0.625 ms).
  const Bytes& t = settings_.at(0x0C15);
  int64_t ms = int64_t(t[0] | t[1] << 8) * 625 / 1000;
  uint64_t timer = loop_.after(ms, [this, from] { incoming_timeout(from); });
  incoming_.push_back({from, link_type, from_acl, role_switch, std::move(sync_params), timer});
  Writer e;
  const Bytes& cls = from->settings_.at(0x0C23);
  e.bytes(from->address_).bytes(cls).u8(link_type);
  event(0x04, e.get());
}

void Controller::land_page(Controller* peer, bool role_switch) {
  if (id_.crossed_pages_one) {
    // The peer's page waits here for our host: ours meets it and goes no
    // further.
    if (std::any_of(incoming_.begin(), incoming_.end(),
                    [&](const Incoming& in) { return in.from == peer && in.link_type == 1; })) {
      absorbed_pages_.push_back({peer, role_switch});
      return;
    }
    // The peer pages this controller too, its page still on the way: ours
    // is there first, and the peer's ends with ours.
    auto& theirs = peer->held_pages_;
    auto it = std::find_if(theirs.begin(), theirs.end(), [&](const auto& x) { return x.first == this; });
    if (it != theirs.end()) {
      peer->absorbed_pages_.push_back(*it);
      theirs.erase(it);
    }
  }
  peer->connect_request(this, 1, 0, role_switch, {});
}

std::string Controller::air_hold_control(const std::string& arg) {
  if (arg != "on" && arg != "off") return "err usage: air-hold on|off";
  air_held_ = arg == "on";
  const size_t n = held_air_.size();
  if (!air_held_) {
    std::vector<HeldAir> held = std::move(held_air_);
    held_air_.clear();
    for (HeldAir& h : held) {
      auto it = std::find_if(conns_.begin(), conns_.end(), [&](const Conn& c) { return c.serial == h.serial; });
      if (it != conns_.end()) air_arrives(*it, std::move(h.payload), h.pb);  // else the link took it down
    }
  }
  return "ok " + std::to_string(n);
}

std::string Controller::page_hold_control(const std::string& arg) {
  if (arg != "on" && arg != "off") return "err usage: page-hold on|off";
  pages_held_ = arg == "on";
  size_t n = held_pages_.size();
  while (!pages_held_ && !held_pages_.empty()) {
    auto [peer, rs] = held_pages_.front();
    held_pages_.erase(held_pages_.begin());
    land_page(peer, rs);
  }
  return "ok " + std::to_string(n);
}

void Controller::incoming_timeout(const Controller* from) {
  for (size_t i = 0; i < incoming_.size(); ++i) {
    if (incoming_[i].from != from) continue;
    Incoming in = incoming_[i];
    incoming_.erase(incoming_.begin() + long(i));
    in.from->finish_connect(this, kAcceptTimeout, false, in.link_type, in.sync_params);
    return;
  }
}

// Runs at the initiator once the acceptor's host has answered.
void Controller::finish_connect(Controller* acceptor, uint8_t st, bool acceptor_master,
                                uint8_t link_type, Bytes sync) {
  std::erase(paging_, acceptor);
  uint16_t h_init = 0, h_acc = 0;
  if (st == kSuccess) {
    Conn& mine = add_conn(acceptor, link_type, !acceptor_master);
    Conn& theirs = acceptor->add_conn(this, link_type, acceptor_master);
    mine.peer_handle = theirs.handle;
    theirs.peer_handle = mine.handle;
    h_init = mine.handle;
    h_acc = theirs.handle;
    if (link_type != 1) {
      Conn* acl = conn_by_peer(acceptor, 1);
      Conn* acl2 = acceptor->conn_by_peer(this, 1);
      if (acl) mine.acl_handle = acl->handle;
      if (acl2) theirs.acl_handle = acl2->handle;
    }
    if (link_type == 1 && acceptor_master) {
      // The acceptor asked to become master: the switch comes first.
      Writer a, b;
      a.u8(kSuccess).bytes(acceptor->address_).u8(1);
      event(0x12, a.get());
      b.u8(kSuccess).bytes(address_).u8(0);
      acceptor->event(0x12, b.get());
    }
  }
  auto complete_at = [&](Controller* c, Controller* other, uint16_t h) {
    if (!sync.empty()) {  // a synchronous link set up with its parameters
      uint16_t voice = le16(sync, 10);
      static const uint8_t air[] = {2, 0, 1, 3};  // by the voice setting's air coding
      bool esco = link_type == 2;
      Writer e;
      e.u8(st).u16(h).bytes(other->address_).u8(link_type).u8(esco ? 12 : 6)
          .u8(esco ? 2 : 0).u16(esco ? 60 : 30).u16(esco ? 60 : 30).u8(air[voice & 3]);
      c->event(0x2C, e.get());
    } else {
      Writer e;
      e.u8(st).u16(h).bytes(other->address_).u8(link_type).u8(0);
      c->event(0x03, e.get());
    }
  };
  complete_at(this, acceptor, h_init);
  complete_at(acceptor, this, h_acc);
  // The acceptor's own page that met this one: it ends with the link up,
  // or goes on when this page failed.
  auto& mine = acceptor->absorbed_pages_;
  auto it = std::find_if(mine.begin(), mine.end(), [&](const auto& x) { return x.first == this; });
  if (link_type != 1 || it == mine.end()) return;
  bool rs = it->second;
  mine.erase(it);
  if (st != kSuccess) {
    acceptor->land_page(this, rs);
    return;
  }
  std::erase(acceptor->paging_, this);
  Writer e;
  e.u8(kAlreadyExists).u16(0).bytes(address_).u8(1).u8(0);
  acceptor->event(0x03, e.get());
}

void Controller::air_reset(uint8_t peer_reason) {
  ++air_epoch_;  // what was in flight is lost, every buffer free
  acl_in_use_ = 0;
  end_inquiry(false);
  for (LonePage& pg : lone_pages_) loop_.cancel(pg.timer);
  lone_pages_.clear();
  held_pages_.clear();
  held_air_.clear();
  absorbed_pages_.clear();
  completed_.clear();
  air_busy_until_ms_ = 0;
  if (!air_) return;
  // The peers see the links drop; pages in either direction end.
  for (Conn& c : conns_) {
    Controller* peer = c.peer;
    Writer e;
    e.u8(kSuccess).u16(c.peer_handle).u8(peer_reason);
    peer->event(0x05, e.get());
    peer->drop_conn(c.peer_handle);
  }
  conns_.clear();
  for (Incoming& in : incoming_) {
    loop_.cancel(in.timer);
    std::erase(in.from->paging_, this);
    Writer e;
    e.u8(kPageTimeout).u16(0).bytes(address_).u8(in.link_type).u8(0);
    in.from->event(0x03, e.get());
  }
  incoming_.clear();
  for (Controller* peer : paging_) {
    for (size_t i = 0; i < peer->incoming_.size(); ++i) {
      if (peer->incoming_[i].from != this) continue;
      loop_.cancel(peer->incoming_[i].timer);
      Writer e;
      e.u8(peer_reason).u16(0).bytes(address_).u8(peer->incoming_[i].link_type).u8(0);
      peer->event(0x03, e.get());
      peer->incoming_.erase(peer->incoming_.begin() + long(i));
      break;
    }
  }
  paging_.clear();
}

// ------------------------------------------------------------ pairing

void Controller::start_auth(Conn& c) {
  auto p = std::make_shared<Pairing>();
  p->initiator = this;
  p->responder = c.peer;
  c.pairing = p;
  if (Conn* o = c.peer->conn_by_handle(c.peer_handle)) o->pairing = p;
  event(0x17, event_addr_of(c.peer));  // Link Key Request
  p->model = -1;                       // stage: the initiator's key
}

void Controller::emit_link_key(Conn& c, const std::array<uint8_t, 16>& key, uint8_t type) {
  c.has_key = true;
  c.key = key;
  c.key_type = type;
  Writer e;
  e.bytes(c.peer->address_).bytes(key).u8(type);
  event(0x18, e.get());
}

void Controller::pairing_end(Conn& c, uint8_t st) {
  auto p = c.pairing;
  Controller* ini = p->initiator;
  Controller* res = p->responder;
  Conn* ci = ini == this ? &c : ini->conn_by_peer(this);
  Conn* cr = res == this ? &c : res->conn_by_peer(this);
  if (!ci || !cr) return;
  if (p->ssp) {
    Writer a, b;
    a.u8(st).bytes(res->address_);
    ini->event(0x36, a.get());
    b.u8(st).bytes(ini->address_);
    res->event(0x36, b.get());
  }
  if (st == kSuccess) {
    // Simple pairing: authenticated (5), or unauthenticated for just
    // works (4), or a debug combination key (3) when either side is in
    // debug mode; PIN pairing: a combination key (0).
    uint8_t type = p->ssp ? (p->model == 3 ? 4 : 5) : 0;
    if (p->ssp && (ini->ssp_debug_ || res->ssp_debug_)) type = 3;
    auto key = ini->random_key();
    ini->emit_link_key(*ci, key, type);
    res->emit_link_key(*cr, key, type);
  }
  Writer e;
  e.u8(st).u16(ci->handle);
  ini->event(0x06, e.get());  // Authentication Complete
  ci->pairing.reset();
  cr->pairing.reset();
}

// Moves a pairing on once both sides have given what the step needs.
void Controller::pairing_step(Conn& c) {
  auto p = c.pairing;
  Controller* ini = p->initiator;
  Controller* res = p->responder;
  if (p->model == 0 && p->io[0] >= 0 && p->io[1] >= 0) {
    // Both IO capabilities known: choose the association model.
    int a = p->io[0], b = p->io[1];
    p->value = uint32_t(ini->rng_() % 1000000);  // the six digits both users compare
    if (p->oob[0] || p->oob[1]) {
      p->model = 4;
      for (int s = 0; s < 2; ++s) {
        Controller* me = s == 0 ? ini : res;
        Controller* other = s == 0 ? res : ini;
        if (p->oob[s]) me->event(0x35, event_addr_of(other));
        else p->done[s] = true;
      }
      return;
    }
    bool keyboard = (a == 2 || b == 2) && a != 3 && b != 3;
    if (a == 1 && b == 1) p->model = 1;
    else if (keyboard) p->model = 2;
    else p->model = 3;
    for (int s = 0; s < 2; ++s) {
      Controller* me = s == 0 ? ini : res;
      Controller* other = s == 0 ? res : ini;
      Writer e;
      e.bytes(other->address_);
      if (p->model == 2) {
        if (p->io[s] == 2) {
          me->event(0x34, e.get());  // User Passkey Request
        } else {
          e.u32(p->value);
          me->event(0x3B, e.get());  // User Passkey Notification
          p->done[s] = true;
        }
      } else {
        e.u32(p->value);
        me->event(0x33, e.get());  // User Confirmation Request
      }
    }
    return;
  }
  if (p->model > 0 && p->done[0] && p->done[1]) {
    if (p->model == 2) {
      // Every keyboard side must have entered the displayed passkey (or,
      // both keyboards, the same one).
      bool both = p->io[0] == 2 && p->io[1] == 2;
      bool ok = both ? p->entered_value[0] == p->entered_value[1]
                     : ((p->io[0] != 2 || p->entered_value[0] == p->value) &&
                        (p->io[1] != 2 || p->entered_value[1] == p->value));
      if (both) p->value = p->entered_value[0];
      pairing_end(c, ok ? kSuccess : kAuthFailure);
      return;
    }
    pairing_end(c, kSuccess);
  }
}

// ------------------------------------------------------------ commands

// One inquiry: every inquiry-scanning controller whose inquiry access
// codes include the inquiry's LAP answers in the form the inquirer's
// inquiry mode asks, at a point of the inquiry's length; then Inquiry
// Complete (after the last response when the host asked for that many).
void Controller::start_inquiry(std::span<const uint8_t> p, bool periodic) {
  uint8_t len = p[3], limit = p[4];
  if (!periodic) {
    if (len < 1 || len > 0x30) {
      status(0x0401, kInvalidParams);
      return;
    }
    if (inquiring_) {
      status(0x0401, kCommandDisallowed);
      return;
    }
    status(0x0401, kSuccess);
  }
  end_inquiry(false);
  inquiring_ = true;
  std::vector<Controller*> found;
  for (Controller* c : air_ ? *air_ : std::vector<Controller*>{}) {
    if (c == this || !c->powered_ || !(c->scan_enable() & 1)) continue;
    const Bytes& iac = c->settings_.at(0x0C39);  // count, then LAPs
    bool listens = false;
    for (size_t i = 0; i < iac[0] && 1 + 3 * i + 2 < iac.size(); ++i)
      listens |= std::equal(p.begin(), p.begin() + 3, iac.begin() + long(1 + 3 * i));
    if (listens) found.push_back(c);
  }
  if (limit && found.size() > limit) found.resize(limit);
  double length = double(len) * 1280;
  for (size_t k = 0; k < found.size(); ++k) {
    Controller* c = found[k];
    int64_t at = air_ms(length * double(k + 1) / double(found.size() + 1));
    inquiry_timers_.push_back(loop_.after(at, [this, c] {
      if (!c->powered_) return;
      uint8_t mode = settings_.at(0x0C44)[0];
      Writer e;
      e.u8(1).bytes(c->address_).u8(1);
      const Bytes& cls = c->settings_.at(0x0C23);
      // Clock offset bits 14-0; bit 15 is reserved and sent as 0.
      uint16_t clk = uint16_t(c->index_ * 0x111 & 0x7FFF);
      if (mode == 0) {
        e.u8(0).u8(0).bytes(cls).u16(clk);
        event(0x02, e.get());
      } else {
        e.u8(0).bytes(cls).u16(clk).u8(uint8_t(c->id_.rssi));
        if (mode == 2) {
          const Bytes& eir = c->settings_.at(0x0C51);
          e.bytes(std::span<const uint8_t>(eir).subspan(1, 240));
        }
        event(mode == 2 ? 0x2F : 0x22, e.get());
      }
    }));
  }
  // With the responses asked for all in, the inquiry ends at the last one.
  int64_t end = limit && found.size() == limit
                    ? air_ms(length * double(found.size()) / double(found.size() + 1))
                    : air_ms(length);
  inquiry_timers_.push_back(loop_.after(end, [this] { end_inquiry(true); }));
}

void Controller::end_inquiry(bool complete) {
  for (uint64_t t : inquiry_timers_) loop_.cancel(t);
  inquiry_timers_.clear();
  bool was = inquiring_;
  inquiring_ = false;
  if (complete && was) {
    uint8_t st = kSuccess;
    event(0x01, {&st, 1});
  }
}

void Controller::page_nobody(uint16_t op, std::span<const uint8_t> p) {
  const Bytes& t = settings_.at(0x0C17);  // page timeout, slots of 0.625 ms
  int64_t ms = air_ms(double(t[0] | t[1] << 8) * 0.625);
  Bytes addr(p.begin(), p.begin() + 6);
  uint64_t timer = loop_.after(ms, [this, op, addr] {
    std::erase_if(lone_pages_, [&](const LonePage& x) { return x.op == op && x.addr == addr; });
    Writer e;
    if (op == 0x0405) {
      e.u8(kPageTimeout).u16(0).bytes(addr).u8(1).u8(0);
      event(0x03, e.get());
    } else {
      e.u8(kPageTimeout).bytes(addr).zeros(248);
      event(0x07, e.get());
    }
  });
  lone_pages_.push_back({op, addr, timer});
}

// Create Connection Cancel (0x0408) or Remote Name Request Cancel (0x041A)
// of a page nobody answers: the cancel completes, then the page's event
// with 0x02.
bool Controller::cancel_page_nobody(uint16_t cancel_op, std::span<const uint8_t> addr) {
  uint16_t op = cancel_op == 0x0408 ? 0x0405 : 0x0419;
  for (size_t i = 0; i < lone_pages_.size(); ++i) {
    LonePage pg = lone_pages_[i];
    if (pg.op != op || !std::equal(pg.addr.begin(), pg.addr.end(), addr.begin())) continue;
    loop_.cancel(pg.timer);
    lone_pages_.erase(lone_pages_.begin() + long(i));
    Writer r;
    r.u8(kSuccess).bytes(pg.addr);
    complete(cancel_op, r.get());
    Writer e;
    if (op == 0x0405) {
      e.u8(kUnknownConnection).u16(0).bytes(pg.addr).u8(1).u8(0);
      event(0x03, e.get());
    } else {
      e.u8(kUnknownConnection).bytes(pg.addr).zeros(248);
      event(0x07, e.get());
    }
    return true;
  }
  return false;
}

// A link-level answer forced by the scenario or the control socket: the
// command is taken, and its completion event carries the status.
bool Controller::air_link_fault(uint16_t op, std::span<const uint8_t> p) {
  auto it = link_faults_.find(op);
  if (it == link_faults_.end()) return false;
  uint8_t st = it->second;
  link_faults_.erase(it);
  status(op, kSuccess);
  Writer e;
  uint16_t h = p.size() >= 2 ? uint16_t(le16(p, 0) & 0x0FFF) : 0;
  Conn* c = conn_by_handle(h);
  switch (op) {
    case 0x080B: {
      Controller* peer = find_peer(p);
      Conn* pc = peer ? conn_by_peer(peer) : nullptr;
      e.u8(st).bytes(p.subspan(0, 6)).u8(pc && pc->master ? 0 : 1);
      event(0x12, e.get());
      break;
    }
    case 0x0411: e.u8(st).u16(h); event(0x06, e.get()); break;
    case 0x0413: e.u8(st).u16(h).u8(c && c->encrypted); event(0x08, e.get()); break;
    case 0x0801: case 0x0803: case 0x0804: case 0x0805: case 0x0806:
      e.u8(st).u16(h).u8(c ? c->mode : 0).u16(0);
      event(0x14, e.get());
      break;
    case 0x0405: e.u8(st).u16(0).bytes(p.subspan(0, 6)).u8(1).u8(0); event(0x03, e.get()); break;
    case 0x0407: {
      Bytes addr = c ? event_addr_of(c->peer) : Bytes(6, 0);
      e.u8(st).u16(0).bytes(addr).u8(0).u8(0);
      event(0x03, e.get());
      break;
    }
    case 0x0428: {
      Bytes addr = c ? event_addr_of(c->peer) : Bytes(6, 0);
      e.u8(st).u16(0).bytes(addr).u8(2).zeros(7);
      event(0x2C, e.get());
      break;
    }
    case 0x0807: e.u8(st).u16(h).zeros(18); event(0x0D, e.get()); break;
    case 0x041B: e.u8(st).u16(h).zeros(8); event(0x0B, e.get()); break;
    case 0x041C: e.u8(st).u16(h).u8(p.size() > 2 ? p[2] : 0).u8(1).zeros(8); event(0x23, e.get()); break;
    default: break;
  }
  return true;
}

// The hold interval is over: the link is active again on both sides.
void Controller::end_hold(uint16_t handle) {
  Conn* c = conn_by_handle(handle);
  if (!c || c->mode != 1) return;
  Controller* peer = c->peer;
  Conn* pc = peer->conn_by_handle(c->peer_handle);
  c->mode = 0;
  if (pc) pc->mode = 0;
  Writer a, b;
  a.u8(kSuccess).u16(handle).u8(0).u16(0);
  event(0x14, a.get());
  b.u8(kSuccess).u16(c->peer_handle).u8(0).u16(0);
  peer->event(0x14, b.get());
}

// The link is lost (supervision timeout): both sides hear of it.
void Controller::lose_link(uint16_t handle, uint8_t reason) {
  Conn* c = conn_by_handle(handle);
  if (!c) return;
  Controller* peer = c->peer;
  uint16_t ph = c->peer_handle;
  Writer a, b;
  a.u8(kSuccess).u16(handle).u8(reason);
  event(0x05, a.get());
  b.u8(kSuccess).u16(ph).u8(reason);
  peer->event(0x05, b.get());
  peer->drop_conn(ph);
  drop_conn(handle);
}

bool Controller::air_command(uint16_t op, std::span<const uint8_t> p) {
  if (!air_) return false;
  switch (op) {
    case 0x0401:  // Inquiry: every inquiry-scanning controller answers
      start_inquiry(p, false);
      return true;
    case 0x0419: {  // Remote Name Request
      Controller* c = find_peer(p);
      bool linked = c && conn_by_peer(c);
      if (!c || (!linked && !(c->scan_enable() & 2))) return false;
      status(op, kSuccess);
      if (!linked) {
        Writer f;
        f.bytes(c->address_).bytes(c->id_.features_page1);
        event(0x3D, f.get());  // Remote Host Supported Features Notification
      }
      Writer e;
      e.u8(kSuccess).bytes(c->address_).bytes(c->name_);
      event(0x07, e.get());
      return true;
    }
    case 0x0405: {  // Create Connection
      Controller* c = find_peer(p);
      if (c && conn_by_peer(c)) {
        status(op, kAlreadyExists);
        return true;
      }
      size_t acls = size_t(std::count_if(conns_.begin(), conns_.end(),
                                         [](const Conn& x) { return x.type == 1; }));
      if (acls >= kMaxAcl) {
        status(op, kLimit);
        return true;
      }
      if (!c || !(c->scan_enable() & 2)) return false;  // page timeout
      if (std::find(paging_.begin(), paging_.end(), c) != paging_.end()) {
        status(op, kCommandDisallowed);
        return true;
      }
      status(op, kSuccess);
      paging_.push_back(c);
      if (pages_held_) held_pages_.push_back({c, p[12] != 0});
      else land_page(c, p[12] != 0);
      return true;
    }
    case 0x0409: case 0x040A: case 0x0429: case 0x042A: {  // accept / reject
      bool sync_cmd = op == 0x0429 || op == 0x042A;
      bool accept = op == 0x0409 || op == 0x0429;
      for (size_t i = 0; i < incoming_.size(); ++i) {
        Incoming in = incoming_[i];
        if (!std::equal(p.begin(), p.begin() + 6, in.from->address_.begin())) continue;
        if (sync_cmd && in.link_type == 1) continue;
        loop_.cancel(in.timer);
        incoming_.erase(incoming_.begin() + long(i));
        status(op, kSuccess);
        uint8_t st = accept ? uint8_t(kSuccess) : p[6];
        if (!accept && (st < 0x0D || st > 0x0F)) st = 0x0F;  // rejections use 0x0D-0x0F
        // The acceptor becomes master only when the pager allows a role switch.
        bool become_master = op == 0x0409 && in.link_type == 1 && p[6] == 0 && in.role_switch;
        Bytes sync = in.sync_params;
        in.from->finish_connect(this, st, become_master, in.link_type, sync);
        return true;
      }
      status(op, kUnknownConnection);
      return true;
    }
    default: break;
  }

  // The rest act on a link.
  uint16_t h = p.size() >= 2 ? uint16_t(le16(p, 0) & 0x0FFF) : 0xFFFF;
  Conn* c = op == 0x080B ? nullptr : conn_by_handle(h);
  if (op == 0x080B) {  // Switch Role names the peer
    Controller* peer = find_peer(p);
    c = peer ? conn_by_peer(peer) : nullptr;
  }
  if (!c) return false;
  Controller* peer = c->peer;
  Conn* pc = peer->conn_by_handle(c->peer_handle);
  if (!pc) return false;
  Writer e, f;
  switch (op) {
    case 0x0406: {  // Disconnect: synchronous links on the ACL go first
      status(op, kSuccess);
      if (c->type == 1) {
        std::vector<uint16_t> sync;
        for (Conn& x : conns_) {
          if (x.type != 1 && x.peer == peer) sync.push_back(x.handle);
        }
        for (uint16_t sh : sync) {
          Conn* s = conn_by_handle(sh);
          Writer a, b;
          a.u8(kSuccess).u16(sh).u8(kLocalHost);
          event(0x05, a.get());
          b.u8(kSuccess).u16(s->peer_handle).u8(p[2]);
          peer->event(0x05, b.get());
          peer->drop_conn(s->peer_handle);
          drop_conn(sh);
        }
        c = conn_by_handle(h);
      }
      uint16_t ph = c->peer_handle;
      e.u8(kSuccess).u16(h).u8(kLocalHost);
      event(0x05, e.get());
      f.u8(kSuccess).u16(ph).u8(p[2]);
      peer->event(0x05, f.get());
      peer->drop_conn(ph);
      drop_conn(h);
      return true;
    }
    case 0x041B:
      status(op, kSuccess);
      e.u8(kSuccess).u16(h).bytes(peer->id_.features);
      event(0x0B, e.get());
      return true;
    case 0x041C: {
      status(op, kSuccess);
      uint8_t page = p[2];
      e.u8(page > 1 ? kInvalidParams : kSuccess).u16(h).u8(page).u8(1);
      if (page == 0) e.bytes(peer->id_.features);
      else if (page == 1) e.bytes(peer->id_.features_page1);
      else e.zeros(8);
      event(0x23, e.get());
      return true;
    }
    case 0x041D:
      status(op, kSuccess);
      e.u8(kSuccess).u16(h).u8(peer->id_.lmp_version).u16(peer->id_.manufacturer)
          .u16(peer->id_.lmp_subversion);
      event(0x0C, e.get());
      return true;
    case 0x041F:
      status(op, kSuccess);
      e.u8(kSuccess).u16(h).u16(uint16_t(peer->index_ * 0x111 & 0x7FFF));
      event(0x1C, e.get());
      return true;
    case 0x040F:
      status(op, kSuccess);
      e.u8(kSuccess).u16(h).bytes(p.subspan(2, 2));
      event(0x1D, e.get());
      return true;
    case 0x0411:  // Authentication Requested
      if (c->type == 1 && c->pairing && c->pairing->initiator != this) {
        // The peer's authentication runs on the link: the two link
        // managers' transactions collide and ours gives way.
        status(op, kSuccess);
        e.u8(kTransactionCollision).u16(h);
        event(0x06, e.get());
        return true;
      }
      if (c->type != 1 || c->pairing) {
        status(op, kCommandDisallowed);
        return true;
      }
      status(op, kSuccess);
      start_auth(*c);
      return true;
    case 0x0413: {  // Set Connection Encryption
      if (!c->has_key) {
        status(op, kCommandDisallowed);
        return true;
      }
      status(op, kSuccess);
      bool on = p[2] != 0;
      c->encrypted = pc->encrypted = on;
      c->key_size = pc->key_size = on ? std::min(id_.encr_key_size, peer->id_.encr_key_size) : 0;
      e.u8(kSuccess).u16(h).u8(on);
      event(0x08, e.get());
      f.u8(kSuccess).u16(c->peer_handle).u8(on);
      peer->event(0x08, f.get());
      return true;
    }
    case 0x0415:
      status(op, kSuccess);
      e.u8(c->has_key ? kSuccess : kKeyMissing).u16(h);
      event(0x09, e.get());
      return true;
    case 0x0C53:
      status(op, kSuccess);
      e.u8(c->encrypted ? kSuccess : kCommandDisallowed).u16(h);
      event(0x30, e.get());
      return true;
    case 0x080B: {  // Switch Role: only when the link policy allows it
      bool want_master = p[6] == 0;
      if (!(c->policy & kPolicySwitch)) {
        status(op, kCommandDisallowed);
        return true;
      }
      status(op, kSuccess);
      // The remote's link manager refuses when its own policy forbids the switch.
      uint8_t st = want_master == c->master ? 0x0C : !(pc->policy & kPolicySwitch) ? kRoleChangeNotAllowed : kSuccess;
      if (st == kSuccess) {
        c->master = want_master;
        pc->master = !want_master;
      }
      e.u8(st).bytes(peer->address_).u8(c->master ? 0 : 1);
      event(0x12, e.get());
      if (st == kSuccess) {
        f.u8(kSuccess).bytes(address_).u8(pc->master ? 0 : 1);
        peer->event(0x12, f.get());
      }
      return true;
    }
    case 0x0801: case 0x0803: case 0x0804: case 0x0805: case 0x0806: {  // modes
      static const std::pair<uint16_t, uint8_t> modes[] = {
          {0x0801, 1}, {0x0803, 2}, {0x0804, 0}, {0x0805, 3}, {0x0806, 0}};
      uint8_t mode = 0;
      for (auto& [o, m] : modes) {
        if (o == op) mode = m;
      }
      bool leaving = mode == 0;
      // Hold, sniff and park only as the link policy allows them.
      static const uint16_t policy_bit[] = {0, kPolicyHold, kPolicySniff, kPolicyPark};
      if ((leaving && c->mode == 0) || (!leaving && c->mode != 0) ||
          (!leaving && !(c->policy & policy_bit[mode]))) {
        status(op, kCommandDisallowed);
        return true;
      }
      status(op, kSuccess);
      if (!leaving && !(pc->policy & policy_bit[mode])) {
        // The remote's link manager does not accept a mode its policy forbids.
        e.u8(kLmpPduNotAllowed).u16(h).u8(c->mode).u16(0);
        event(0x14, e.get());
        return true;
      }
      uint16_t interval = leaving ? 0 : (op == 0x0801 ? le16(p, 4) : le16(p, 2));
      c->mode = pc->mode = mode;
      e.u8(kSuccess).u16(h).u8(mode).u16(interval);
      event(0x14, e.get());
      f.u8(kSuccess).u16(c->peer_handle).u8(mode).u16(interval);
      peer->event(0x14, f.get());
      if (mode == 1) {
        // Hold ends by itself after the hold interval (slots of 0.625 ms).
        loop_.after(int64_t(interval) * 625 / 1000, [this, h] { end_hold(h); });
      }
      return true;
    }
    case 0x0807:  // QoS Setup
      status(op, kSuccess);
      e.u8(kSuccess).bytes(p);
      event(0x0D, e.get());
      return true;
    case 0x0810:  // Flow Specification
      status(op, kSuccess);
      e.u8(kSuccess).bytes(p);
      event(0x21, e.get());
      return true;
    case 0x0C5F:  // Enhanced Flush
      status(op, kSuccess);
      e.u16(h);
      event(0x39, e.get());
      return true;
    case 0x0407: case 0x0428: {  // synchronous links
      if (op == 0x0428 && c->type != 1) {
        // New parameters for a running link.
        status(op, kSuccess);
        bool esco = c->type == 2;
        e.u8(kSuccess).u16(h).u8(esco ? 12 : 6).u8(esco ? 2 : 0).u16(esco ? 60 : 30).u16(esco ? 60 : 30);
        event(0x2D, e.get());
        f.u8(kSuccess).u16(c->peer_handle).u8(esco ? 12 : 6).u8(esco ? 2 : 0).u16(esco ? 60 : 30)
            .u16(esco ? 60 : 30);
        peer->event(0x2D, f.get());
        return true;
      }
      if (c->type != 1) return false;
      // A parked slave has no active member address: no synchronous link.
      if (c->mode == 3) {
        status(op, kCommandDisallowed);
        return true;
      }
      status(op, kSuccess);
      uint8_t type = 0;
      Bytes sync;
      if (op == 0x0428) {
        sync.assign(p.begin() + 2, p.end());
        // An eSCO packet type asked (EV3-EV5) makes an eSCO link.
        uint16_t pkt = le16(p, 15);
        type = (pkt & 0x0038) ? 2 : 0;
      }
      // The remote's link manager refuses a link its features lack (SCO
      // link: bit 11, eSCO link: bit 31), in sniff as in active mode; its
      // host hears nothing.
      const bool can = type == 2 ? (peer->id_.features[3] & 0x80) != 0 : (peer->id_.features[1] & 0x08) != 0;
      if (!can) {
        Writer r;
        if (op == 0x0428) {
          r.u8(kUnsupportedRemoteFeature).u16(0).bytes(peer->address_).u8(type).u8(0).u8(0).u16(0).u16(0).u8(0);
          event(0x2C, r.get());
        } else {
          r.u8(kUnsupportedRemoteFeature).u16(0).bytes(peer->address_).u8(type).u8(0);
          event(0x03, r.get());
        }
        return true;
      }
      peer->connect_request(this, type, h, false, sync);
      paging_.push_back(peer);
      return true;
    }
    default:
      return false;
  }
}

bool Controller::air_complete(uint16_t op, std::span<const uint8_t> p) {
  if (!air_) return false;
  Writer r;
  // Replies of the host during pairing name the peer.
  static const uint16_t by_addr[] = {0x040B, 0x040C, 0x040D, 0x040E, 0x042B, 0x042C, 0x042D,
                                     0x042E, 0x042F, 0x0430, 0x0433, 0x0434, 0x0C60, 0x0408};
  if ((op == 0x0408 || op == 0x041A) && cancel_page_nobody(op, p)) return true;
  if (std::find(std::begin(by_addr), std::end(by_addr), op) != std::end(by_addr)) {
    Controller* peer = find_peer(p);
    if (!peer) return false;
    if (op == 0x0408) {  // Create Connection Cancel
      if (std::find(paging_.begin(), paging_.end(), peer) == paging_.end()) return false;
      r.u8(kSuccess).bytes(p.subspan(0, 6));
      complete(op, r.get());
      // A page still held here, or one that met the peer's: it just ends.
      size_t before = held_pages_.size() + absorbed_pages_.size();
      std::erase_if(held_pages_, [&](const auto& x) { return x.first == peer; });
      std::erase_if(absorbed_pages_, [&](const auto& x) { return x.first == peer; });
      if (held_pages_.size() + absorbed_pages_.size() != before) {
        std::erase(paging_, peer);
        Writer e;
        e.u8(kUnknownConnection).u16(0).bytes(peer->address_).u8(1).u8(0);
        event(0x03, e.get());
        return true;
      }
      for (size_t i = 0; i < peer->incoming_.size(); ++i) {
        if (peer->incoming_[i].from != this) continue;
        loop_.cancel(peer->incoming_[i].timer);
        uint8_t lt = peer->incoming_[i].link_type;
        peer->incoming_.erase(peer->incoming_.begin() + long(i));
        finish_connect(peer, kUnknownConnection, false, lt, {});
        break;
      }
      return true;
    }
    Conn* c = conn_by_peer(peer);
    if (op == 0x0C60) {
      if (!c) return false;
      r.u8(kSuccess).bytes(p.subspan(0, 6));
      complete(op, r.get());
      Writer e;
      e.bytes(address_).u8(p[6]);
      peer->event(0x3C, e.get());
      return true;
    }
    if (!c || !c->pairing) return false;
    auto pr = c->pairing;
    int s = side_of(*pr);
    r.u8(kSuccess).bytes(p.subspan(0, 6));
    complete(op, r.get());
    Controller* ini = pr->initiator;
    Controller* res = pr->responder;
    switch (op) {
      case 0x040B: {  // Link Key Request Reply
        std::array<uint8_t, 16> key;
        std::copy_n(p.begin() + 6, 16, key.begin());
        if (pr->model == -1 && s == 0) {
          c->key = key;
          pr->model = -2;  // now the responder's key
          res->event(0x17, event_addr_of(ini));
        } else if (pr->model == -2 && s == 1) {
          Conn* ci = ini->conn_by_peer(this);
          bool same = ci && ci->key == key;
          if (same) {
            ci->has_key = c->has_key = true;
            c->key = key;
          }
          Writer e;
          e.u8(same ? kSuccess : kAuthFailure).u16(ci ? ci->handle : 0);
          ini->event(0x06, e.get());
          if (ci) ci->pairing.reset();
          c->pairing.reset();
        }
        return true;
      }
      case 0x040C: {  // Link Key Request Negative Reply
        if (pr->model == -2 && s == 1) {
          Conn* ci = ini->conn_by_peer(this);
          Writer e;
          e.u8(kKeyMissing).u16(ci ? ci->handle : 0);
          ini->event(0x06, e.get());
          if (ci) ci->pairing.reset();
          c->pairing.reset();
          return true;
        }
        if (pr->model != -1 || s != 0) return true;
        // No key: pair. Simple pairing when both hosts and controllers do it.
        bool ssp = ssp_mode_ && res->ssp_mode_ && (id_.features[6] & 0x08) &&
                   (res->id_.features[6] & 0x08);
        pr->ssp = ssp;
        pr->model = 0;
        event(ssp ? 0x31 : 0x16, event_addr_of(res));
        return true;
      }
      case 0x040D: {  // PIN Code Request Reply
        uint8_t len = p[6];
        if (pr->ssp || len < 1 || len > 16) {
          if (!pr->ssp) pairing_end(*c, kAuthFailure);
          return true;
        }
        pr->pin[s].assign(p.begin() + 7, p.begin() + 7 + len);
        pr->pin_given[s] = true;
        if (s == 0) {
          res->event(0x16, event_addr_of(ini));
        } else {
          pairing_end(*c, pr->pin[0] == pr->pin[1] ? kSuccess : kAuthFailure);
        }
        return true;
      }
      case 0x040E:
        pairing_end(*c, kKeyMissing);
        return true;
      case 0x042B: {  // IO Capability Request Reply
        pr->io[s] = p[6];
        pr->oob[s] = p[7];
        pr->auth[s] = p[8];
        Controller* other = s == 0 ? res : ini;
        Writer e;
        e.bytes(address_).u8(p[6]).u8(p[7]).u8(p[8]);
        other->event(0x32, e.get());  // IO Capability Response
        if (s == 0) {
          res->event(0x31, event_addr_of(ini));
        } else {
          pairing_step(*c);
        }
        return true;
      }
      case 0x0434:
        pairing_end(*c, p[6] ? p[6] : uint8_t(kAuthFailure));
        return true;
      case 0x042C:
        pr->done[s] = true;
        pairing_step(*c);
        return true;
      case 0x042E:
        pr->entered[s] = true;
        pr->entered_value[s] = uint32_t(p[6] | p[7] << 8 | p[8] << 16 | uint32_t(p[9]) << 24);
        pr->done[s] = true;
        pairing_step(*c);
        return true;
      case 0x0430: {  // Remote OOB Data Request Reply: the peer's values?
        Controller* other = s == 0 ? res : ini;
        bool match = std::equal(p.begin() + 6, p.begin() + 22, other->last_oob_[0].begin(),
                                other->last_oob_[0].end()) &&
                     std::equal(p.begin() + 22, p.begin() + 38, other->last_oob_[1].begin(),
                                other->last_oob_[1].end());
        if (!match) {
          pairing_end(*c, kAuthFailure);
          return true;
        }
        pr->done[s] = true;
        pairing_step(*c);
        return true;
      }
      case 0x042D: case 0x042F: case 0x0433:
        pairing_end(*c, kAuthFailure);
        return true;
    }
    return true;
  }

  // Commands on a link handle.
  static const uint16_t by_handle[] = {0x0809, 0x080C, 0x080D, 0x0C36, 0x0C37, 0x1403, 0x1405,
                                       0x1408, 0x0C08, 0x0811, 0x0C27, 0x0C28, 0x0C2D, 0x1401,
                                       0x1402, 0x1406, 0x0420, 0x1407};
  if (std::find(std::begin(by_handle), std::end(by_handle), op) == std::end(by_handle))
    return false;
  uint16_t h = uint16_t(le16(p, 0) & 0x0FFF);
  Conn* c = conn_by_handle(h);
  if (!c) return false;
  r.u8(kSuccess).u16(h);
  switch (op) {
    case 0x0809: r.u8(c->master ? 0 : 1); break;
    case 0x080C: r.u16(c->policy); break;
    case 0x080D: c->policy = le16(p, 2); break;
    case 0x0C36: r.u16(c->lsto); break;
    case 0x0C37: {
      c->lsto = le16(p, 2);
      if (Conn* pc = c->peer->conn_by_handle(c->peer_handle)) {
        pc->lsto = c->lsto;
        Writer e;
        e.u16(pc->handle).u16(c->lsto);
        c->peer->event(0x38, e.get());  // Link Supervision Timeout Changed
      }
      break;
    }
    case 0x1403: r.u8(id_.link_quality); break;
    case 0x1405: r.u8(uint8_t(id_.rssi)); break;
    case 0x1408: r.u8(c->encrypted ? c->key_size : 0); break;
    case 0x0C27: r.u16(c->flush_timeout); break;
    case 0x0C28: c->flush_timeout = uint16_t(le16(p, 2) & 0x07FF); break;
    case 0x0811:  // Sniff Subrating: what this side asks for
      c->ssr_max_latency = le16(p, 2);
      c->ssr_min_remote = le16(p, 4);
      c->ssr_min_local = le16(p, 6);
      break;
    case 0x0C2D: r.u8(4); break;
    case 0x1401: r.u16(0); break;
    case 0x1406: r.u8(0).zeros(10); break;
    case 0x0420: r.u8(uint8_t(h)).zeros(4); break;
    case 0x1407: {  // Read Clock: 0 the local clock, 1 the piconet clock
      uint32_t native = uint32_t(loop_.now_ms() * 3200 / 1000) & 0x0FFFFFFF;
      uint32_t piconet = c->master ? native : (native + uint32_t(c->peer->index_) * 0x1111) & 0x0FFFFFFF;
      r.u32(p[2] == 1 ? piconet : native).u16(p[2] == 1 ? 0x0014 : 0);  // accuracy +-20 slots
      break;
    }
    default: break;
  }
  complete(op, r.get());
  if (op == 0x0811) {
    // Both sides hear the subrating in use: each transmits within its own
    // maximum latency and receives within the other's (its own when the
    // other asked for none), with the timeouts each side set.
    Conn* pc = c->peer->conn_by_handle(c->peer_handle);
    auto ssr = [](Controller* at, const Conn& mine, const Conn* theirs) {
      uint16_t rx = theirs && theirs->ssr_max_latency ? theirs->ssr_max_latency : mine.ssr_max_latency;
      Writer e;
      e.u8(kSuccess).u16(mine.handle).u16(mine.ssr_max_latency).u16(rx).u16(mine.ssr_min_remote)
          .u16(mine.ssr_min_local);
      at->event(0x2E, e.get());
    };
    ssr(this, *c, pc);
    if (pc) ssr(c->peer, *pc, c);
  }
  return true;
}

// The host's ACL packet takes one of the controller's buffers until the
// air has carried it, at the air rate; then the peer gets it in its own
// packet size (after what the link's faults do to it), and the buffer's
// completion is reported with the others of the moment in one Number Of
// Completed Packets. A packet without a free buffer, or longer than the
// reported length, is a host fault: counted and dropped. SCO data goes
// across as it is.
void Controller::air_data(const Bytes& pkt) {
  if (pkt.size() < 4) return;
  uint16_t hf = uint16_t(pkt[1] | pkt[2] << 8);
  if (pkt[0] == kH4Acl) {
    size_t len = pkt.size() >= 5 ? size_t(pkt[3] | pkt[4] << 8) : 0;
    if (pkt.size() < 5 || len > id_.acl_len) {
      ++acl_too_long_;
      std::fprintf(stderr, "kvlsim[%d]: ACL packet of %zu bytes, longer than %u\n", index_, len,
                   unsigned(id_.acl_len));
      return;
    }
    if (acl_in_use_ >= int(id_.acl_num)) {
      ++acl_no_buffer_;
      std::fprintf(stderr, "kvlsim[%d]: ACL packet with all %u buffers taken\n", index_,
                   unsigned(id_.acl_num));
      return;
    }
  }
  Conn* c = conn_by_handle(hf & 0x0FFF);
  if (!c || !air_) return;
  Controller* peer = c->peer;
  if (pkt[0] == kH4Sco) {
    if (c->type == 1) return;
    Writer w;
    w.u8(kH4Sco).u16(c->peer_handle).u8(pkt[3]).bytes(std::span<const uint8_t>(pkt).subspan(4));
    ++sco_relayed_;
    peer->emit(w.get());
    return;
  }
  if (c->type != 1) return;
  ++acl_in_use_;
  ++c->in_flight;
  // Air time: the payload and a packet's access code and headers (126 bits).
  double ms = (double(pkt.size() - 5) * 8 + 126) * 1000.0 / id_.air_rate * id_.time_scale;
  double now = double(loop_.now_ms());
  air_busy_until_ms_ = std::max(air_busy_until_ms_, now) + ms;
  uint64_t epoch = air_epoch_, serial = c->serial;
  // At the end of its air time, reckoned from the one clock reading above:
  // a second reading could come later (the loop's thread descheduled in
  // between) and let the next packet, sent on a free air, arrive first.
  loop_.at(int64_t(air_busy_until_ms_ + 0.999), [this, epoch, serial, pkt] { air_carried(epoch, serial, pkt); });
}

void Controller::air_carried(uint64_t epoch, uint64_t serial, Bytes pkt) {
  if (epoch != air_epoch_) return;  // lost with a reset or power-off
  auto it = std::find_if(conns_.begin(), conns_.end(), [&](const Conn& c) { return c.serial == serial; });
  if (it == conns_.end()) return;  // the link went down and took its packets
  Conn& c = *it;
  --acl_in_use_;
  --c.in_flight;
  uint16_t hf = uint16_t(pkt[1] | pkt[2] << 8);
  uint8_t pb = (hf >> 12) & 3;
  Bytes payload(pkt.begin() + 5, pkt.end());
  ++acl_relayed_;
  count_completed(c.handle);
  if (air_held_) {
    held_air_.push_back({serial, std::move(payload), pb});
    return;
  }
  air_arrives(c, std::move(payload), pb);
}

// A packet the air carried meets the link's faults on its way to the peer.
void Controller::air_arrives(Conn& c, Bytes payload, uint8_t pb) {
  const uint64_t serial = c.serial;
  const AirFaults& f = c.faults;
  if (f.drop > 0 && uniform() < f.drop) {
    ++air_dropped_;
    return;
  }
  if (f.corrupt > 0 && !payload.empty() && uniform() < f.corrupt) {
    size_t bit = size_t(uniform() * double(payload.size() * 8));
    payload[bit / 8] ^= uint8_t(1u << (bit % 8));
    ++air_corrupted_;
  }
  int copies = f.dup > 0 && uniform() < f.dup ? 2 : 1;
  if (copies == 2) ++air_duplicated_;
  // A link keeps its packets' order however long the air delays one (a
  // baseband retransmits in order): a packet that is not delayed, or is
  // delayed less, still reaches the peer after those delayed before it,
  // also when the delay is cleared or changed between them. Whether one
  // is still on its way is counted, not read from the clock: the loop
  // may carry a packet at or past an earlier one's due time before that
  // one's timer has run (timers due in the same millisecond, or a late
  // pass of the loop).
  const int64_t now = loop_.now_ms();
  const bool delayed = f.delay > 0 && uniform() < f.delay;
  if (delayed || c.delayed_pending > 0) {
    if (delayed) ++air_delayed_;
    const int64_t due = std::max(delayed ? now + air_ms(f.delay_ms) : now, c.delayed_until_ms);
    c.delayed_until_ms = due;
    ++c.delayed_pending;
    Controller* peer = c.peer;
    uint16_t ph = c.peer_handle;
    // Timers due at the same time run in the order they were set, so the
    // packets queued here leave in the order they came.
    loop_.at(due, [this, serial, peer, ph, payload, pb, copies] {
      auto it = std::find_if(conns_.begin(), conns_.end(), [&](const Conn& x) { return x.serial == serial; });
      if (it != conns_.end()) --it->delayed_pending;
      for (int i = 0; i < copies; ++i) relay_to_peer(serial, peer, ph, payload, pb);
    });
    return;
  }
  if (f.reorder > 0 && !c.reorder_held && uniform() < f.reorder) {
    // It waits for the next packet of the link, or a little while.
    ++air_reordered_;
    c.reorder_held = std::make_pair(payload, pb);
    loop_.after(air_ms(20), [this, serial] {
      auto h = std::find_if(conns_.begin(), conns_.end(), [&](const Conn& x) { return x.serial == serial; });
      if (h == conns_.end() || !h->reorder_held) return;
      auto held = std::move(*h->reorder_held);
      h->reorder_held.reset();
      air_deliver(*h, held.first, held.second);
    });
    return;
  }
  for (int i = 0; i < copies; ++i) air_deliver(c, payload, pb);
  if (c.reorder_held) {
    auto held = std::move(*c.reorder_held);
    c.reorder_held.reset();
    air_deliver(c, held.first, held.second);
  }
}

void Controller::air_deliver(Conn& c, const Bytes& payload, uint8_t pb) {
  relay_to_peer(c.serial, c.peer, c.peer_handle, payload, pb);
}

// The packet reaches the peer cut to the peer's ACL length (start, then
// continuations), when the link still stands.
void Controller::relay_to_peer(uint64_t serial, Controller* peer, uint16_t peer_handle,
                               Bytes data, uint8_t pb) {
  bool up = std::any_of(conns_.begin(), conns_.end(), [&](const Conn& c) { return c.serial == serial; });
  if (!up) return;
  size_t step = peer->id_.acl_len;
  for (size_t at = 0; at < data.size() || at == 0; at += step) {
    size_t n = std::min(step, data.size() - at);
    uint8_t flags = at == 0 ? (pb == 1 ? 1 : 2) : 1;
    Writer w;
    w.u8(kH4Acl).u16(uint16_t(peer_handle | flags << 12)).u16(uint16_t(n))
        .bytes(std::span<const uint8_t>(data).subspan(at, n));
    peer->emit(w.get());
    if (data.empty()) break;
  }
}

// Completions go out together, one entry per handle, at most one event
// every couple of milliseconds as a controller's link manager reports them.
constexpr int64_t kCompletedReportMs = 2;

void Controller::count_completed(uint16_t handle) {
  auto e = std::find_if(completed_.begin(), completed_.end(), [&](auto& x) { return x.first == handle; });
  if (e != completed_.end()) ++e->second;
  else completed_.emplace_back(handle, 1);
  if (completed_timer_) return;
  completed_timer_ = true;
  uint64_t epoch = air_epoch_;
  loop_.after(kCompletedReportMs, [this, epoch] {
    completed_timer_ = false;
    if (epoch == air_epoch_) report_completed();
  });
}

void Controller::report_completed() {
  if (completed_.empty()) return;
  auto done = std::move(completed_);
  completed_.clear();
  // Only links that still stand (the host freed the others' packets).
  std::erase_if(done, [&](auto& x) { return !conn_by_handle(x.first); });
  if (done.empty()) return;
  Writer e;
  e.u8(uint8_t(done.size()));
  for (auto& [h, n] : done) e.u16(h).u16(n);
  ++nocp_events_;
  event(0x13, e.get());  // Number Of Completed Packets
}

double Controller::uniform() { return double(rng_() >> 11) * (1.0 / 9007199254740992.0); }

int64_t Controller::air_ms(double ms) const {
  double v = ms * id_.time_scale;
  return v <= 0 ? 0 : int64_t(v + 0.999);
}

}  // namespace kvlsim

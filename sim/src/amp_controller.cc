/*
 * Simulates a Bluetooth AMP controller that host drivers reach through a Unix packet socket. A
 * client first names its role: ioctl clients send HCI commands and ACL data, while event and data
 * clients receive what the controller emits. A command passes the credit, length and mute checks
 * before its handler, and its outcome goes out as an event, apart from the ioctl result. Two
 * controllers join a physical link when both have the other's complete assoc and their keys match;
 * logical links then run on top of it and carry data to the peer. Timers on the shared loop look
 * links up again by handle, because a link can end before its timer fires.
 */
#include "amp_controller.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kvlsim {

namespace {

enum : uint8_t {
  kEvCommandComplete = 0x0E,
  kEvCommandStatus = 0x0F,
  kEvPhysComplete = 0x40,
  kEvChannelSelected = 0x41,
  kEvDiscPhysComplete = 0x42,
  kEvLogicalComplete = 0x45,
  kEvDiscLogicalComplete = 0x46,
  kEvFlowSpecModifyComplete = 0x47,
  kEvCompletedBlocks = 0x48,
  kEvVendor = 0xFF,
};

// Most of these are statuses; kLocalHost is used as the disconnect reason when this side's own
// host ended the link.
enum : uint8_t {
  kOk = 0x00,
  kUnknownCommand = 0x01,
  kUnknownConn = 0x02,
  kAuthFailure = 0x05,
  kAcceptTimeout = 0x10,
  kBadParams = 0x12,
  kLocalHost = 0x16,
  kDisallowed = 0x0C,
  kConnExists = 0x0B,
};

constexpr size_t kEventHdr = 72;      // Ethernet, driver header, type, length, rest
constexpr uint32_t kEventTypeAmp = 53;
constexpr size_t kMaxPayload = 2096;  // the driver's set-variable area
constexpr size_t kMaxAssocFrag = 248;
constexpr char kCmdVar[] = "HCI_cmd";
constexpr char kAclVar[] = "HCI_ACL_data";
constexpr uint8_t kSnap[] = {0xAA, 0xAA, 0x03, 0x00, 0x19, 0x58, 0x00, 0x01};

// Writes over bytes that are already there, so b must hold at least at + 4 of them. The value 53
// becomes 00 00 00 35.
void be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Parameter lengths of the commands this controller knows (-1: checked
// by the command itself) and whether Command Status answers them.
struct AmpSpec {
  uint16_t op;
  int16_t len;
  bool cs;
};
// The fixed lengths let handlers read their fields without checking again: 33 for 0x0438 is one
// handle byte and two 16-byte flow specs. The entries with -1 have variable data, and their
// handlers test the size themselves.
constexpr AmpSpec kSpecs[] = {
    {0x0C03, 0, false},  {0x0C01, 8, false},  {0x0C63, 8, false},  {0x100A, 0, false},
    {0x0C66, 0, false},  {0x0C67, 1, false},  {0x0C61, 0, false},  {0x0C62, 2, false},
    {0x1409, 0, false},  {0x140A, 5, false},  {0x140B, -1, false}, {0x1001, 0, false},
    {0x0435, -1, true},  {0x0436, -1, true},  {0x0437, 2, true},   {0x0438, 33, true},
    {0x0439, 33, true},  {0x043A, 2, true},   {0x043B, 2, false},  {0x043C, 34, true},
};

}  // namespace

AmpController::AmpController(int index, const ControllerConfig& cfg, const std::array<uint8_t, 6>& bd_addr,
                             Loop& loop)
    : index_(index), cfg_(cfg.amp), root_(cfg.root), loop_(loop) {
  // The 802.11 MAC: the Bluetooth address, locally administered.
  mac_ = bd_addr;
  // Setting 0x02 could leave the byte as it was, so the top bit is flipped as well and the result
  // differs from the Bluetooth address in every case: 0x00 becomes 0x82 and 0xC2 becomes 0x42.
  mac_[0] = uint8_t((mac_[0] | 0x02) ^ 0x80);
  // The local assoc: the MAC address, then filler entries up to its length.
  Writer w;
  // This entry takes 9 bytes, so the assoc is never shorter than that, even with a smaller
  // assoc_len.
  w.u8(0x01).u16(6).bytes(mac_);
  // Each filler has a 3-byte header and 1 to 64 value bytes. With assoc_len 100, the first holds
  // 64 (9 + 67 = 76 bytes) and the second 21 (76 + 24 = 100). A tail of three bytes or fewer has
  // no room for an entry and is filled with zeros.
  while (w.get().size() + 3 < cfg_.assoc_len) {
    size_t n = std::min<size_t>(cfg_.assoc_len - w.get().size() - 3, 64);
    w.u8(0x05).u16(unsigned(n));
    for (size_t i = 0; i < n; ++i) w.u8(unsigned(i + index_));
  }
  while (w.get().size() < cfg_.assoc_len) w.u8(0);
  local_assoc_ = w.take();
}

AmpController::~AmpController() {
  for (auto& [fd, role] : clients_) close(fd);
  if (listen_ >= 0) {
    close(listen_);
    unlink(path_.c_str());
  }
}

bool AmpController::open(std::string* err) {
  // This is success without a listener; control() and violations_extra() take a negative listen_
  // to mean that there is no controller.
  if (cfg_.socket == "none") return true;
  path_ = cfg_.socket[0] == '/' ? cfg_.socket : root_ + "/" + cfg_.socket;
  std::string dir = path_.substr(0, path_.rfind('/'));
  // The result is ignored because the directory may well exist already; if it really can't be
  // made, bind fails below and reports it. Only the last path component is created.
  mkdir(dir.c_str(), 0755);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // An equal length is refused too, so that a zero byte from the cleared structure remains after
  // the path.
  if (path_.size() >= sizeof sa.sun_path) {
    *err = "AMP socket path too long: " + path_;
    return false;
  }
  std::memcpy(sa.sun_path, path_.c_str(), path_.size());
  // bind fails on a path that exists, so a socket file left from an earlier run has to go first.
  unlink(path_.c_str());
  // Sequenced packets keep message boundaries, which is why on_client can treat one recv as one
  // whole frame.
  listen_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listen_, 8) != 0) {
    *err = "AMP socket " + path_ + ": " + std::strerror(errno);
    return false;
  }
  loop_.watch(listen_, EPOLLIN, [this](uint32_t) { on_accept(); });
  if (!cfg_.btsnoop.empty() && !snoop_.open(cfg_.btsnoop)) {
    *err = "cannot write " + cfg_.btsnoop;
    return false;
  }
  // Gives the link, credit-block and flow-control state its starting values, the same ones the
  // host gets from a Reset command.
  reset();
  return true;
}

void AmpController::on_accept() {
  int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  // An empty role marks a client that hasn't introduced itself; on_client reads its first message
  // as the role name.
  clients_[fd] = "";
  loop_.watch(fd, EPOLLIN, [this, fd](uint32_t) { on_client(fd); });
}

// The descriptor is unwatched before it is closed, since the kernel may hand the same number to
// the next client. References into clients_ for this fd are dead afterwards, so callers return at
// once.
void AmpController::drop_client(int fd) {
  loop_.unwatch(fd);
  close(fd);
  clients_.erase(fd);
}

void AmpController::on_client(int fd) {
  uint8_t buf[kMaxPayload + 64];
  // With MSG_TRUNC, recv returns the frame's real length even when it exceeds the buffer. So n can
  // be larger than sizeof buf, and spans over buf must be clamped.
  ssize_t n = recv(fd, buf, sizeof buf, MSG_TRUNC);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    drop_client(fd);
    return;
  }
  if (n == 0) {
    drop_client(fd);
    return;
  }
  std::string& role = clients_[fd];
  if (role.empty()) {
    // At most 16 bytes are kept, which is enough to tell the three known roles from anything
    // longer.
    role.assign(reinterpret_cast<char*>(buf), size_t(std::min<ssize_t>(n, 16)));
    if (role != "ioctl" && role != "event" && role != "data") {
      frame_error("unknown-role", std::span<const uint8_t>(buf, size_t(std::min<ssize_t>(n, sizeof buf))));
      drop_client(fd);
      return;
    }
    send(fd, "ok", 2, MSG_NOSIGNAL);  // the role is known: frames follow from now on
    return;
  }
  if (role != "ioctl") {
    frame_error(role == "event" ? "sent-on-event" : "sent-on-data",  // event and data clients only listen
                std::span<const uint8_t>(buf, size_t(std::min<ssize_t>(n, sizeof buf))));
    return;
  }
  // The true length n goes along separately, because the buffer may hold just the front of the
  // frame.
  if (size_t(n) > kMaxPayload) {
    frame_error("over-area", std::span<const uint8_t>(buf, sizeof buf), size_t(n));
    reply(fd, EINVAL);
    return;
  }
  ioctl_payload(fd, std::span<const uint8_t>(buf, size_t(n)));
}

// The result is four bytes, low byte first: EINVAL (22 on Linux) is 16 00 00 00. Zero says that
// the frame was well formed, not that the command in it succeeded; that is told by an event.
void AmpController::reply(int fd, uint32_t result) {
  uint8_t r[4] = {uint8_t(result), uint8_t(result >> 8), uint8_t(result >> 16), uint8_t(result >> 24)};
  send(fd, r, sizeof r, MSG_NOSIGNAL);
}

void AmpController::ioctl_payload(int fd, std::span<const uint8_t> m) {
  auto is_var = [&](const char* name) {
    // The terminating zero is part of the match, so a longer name that starts the same way is not
    // taken for this one. The packet begins right after that zero.
    size_t l = std::strlen(name) + 1;
    return m.size() >= l && std::memcmp(m.data(), name, l) == 0;
  };
  if (is_var(kCmdVar)) {
    auto pkt = m.subspan(sizeof kCmdVar);
    // Byte 2 is the parameter length and must account for the whole rest: a Reset is exactly 03 0C
    // 00. command() relies on these three header bytes being there.
    if (pkt.size() < 3 || pkt.size() != size_t(3 + pkt[2])) {
      frame_error("command-length", m);
      reply(fd, EINVAL);
      return;
    }
    // The ioctl result is sent before the command runs, so it precedes any event the command
    // raises.
    reply(fd, 0);
    command(pkt);
  } else if (is_var(kAclVar)) {
    auto pkt = m.subspan(sizeof kAclVar);
    if (pkt.size() < 4 || pkt.size() != size_t(4 + (pkt[2] | (pkt[3] << 8)))) {
      frame_error("acl-length", m);
      reply(fd, EINVAL);
      return;
    }
    reply(fd, 0);
    acl_from_host(pkt);
  } else {
    frame_error("unknown-variable", m);
    reply(fd, EINVAL);
  }
}

// Every refusal is counted, but the text describes the first one until clear_violations() empties
// it. A nonzero whole replaces the span's size in the text when the frame was cut on reading.
void AmpController::frame_error(const char* why, std::span<const uint8_t> frame, size_t whole) {
  ++frame_errors_;
  if (!first_frame_error_.empty()) return;
  // The first refusal is kept whole enough to tell what the host sent:
  // the reason, the frame's length and its first bytes.
  std::ostringstream o;
  o << why << ":" << (whole ? whole : frame.size()) << ":" << to_hex(frame.first(std::min<size_t>(frame.size(), 24)));
  first_frame_error_ = o.str();
  std::fprintf(stderr, "kvlsim[%d]: AMP frame refused: %s\n", index_, first_frame_error_.c_str());
}

// Every client of the role gets its own copy. Sending doesn't wait and nothing is queued, so a
// client whose socket buffer is full misses the frame, and with no client of that role it goes
// nowhere.
void AmpController::send_to(const std::string& role, const Bytes& frame) {
  for (auto& [fd, r] : clients_)
    if (r == role) send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The length field is one byte, so params may hold at most 255 bytes. The capture gets the event
// with a packet type byte 0x04 in front, while clients get it behind the 72-byte driver header
// instead.
void AmpController::emit_event(uint8_t code, std::span<const uint8_t> params) {
  Bytes ev = Writer().u8(code).u8(unsigned(params.size())).bytes(params).take();
  Bytes h4 = ev;
  h4.insert(h4.begin(), 0x04);
  snoop_.record(h4, false);
  ++events_out_;
  // Fields not written below stay zero, the destination address among them. A Command Complete
  // with a single status byte has 4 parameter bytes, so the event is 6 bytes and the frame 78.
  Bytes frame(kEventHdr, 0);
  // Ethernet: to the host's interface, from the PAL, ethertype 0x886C.
  std::copy(mac_.begin(), mac_.end(), frame.begin() + 6);
  frame[12] = 0x88;
  frame[13] = 0x6C;
  be32(frame, 28, kEventTypeAmp);
  be32(frame, 44, uint32_t(ev.size()));
  frame.insert(frame.end(), ev.begin(), ev.end());
  send_to("event", frame);
}

// The capture and the clients get different prefixes: the type byte 0x02 goes to the capture
// alone, kSnap to the data clients alone.
void AmpController::emit_acl(const Bytes& acl) {
  Bytes h4 = acl;
  h4.insert(h4.begin(), 0x02);
  snoop_.record(h4, false);
  ++acl_out_;
  Bytes frame(std::begin(kSnap), std::end(kSnap));
  frame.insert(frame.end(), acl.begin(), acl.end());
  send_to("data", frame);
}

// Gives back the one credit that command() took; the leading 1 in the event tells the host the
// same number. A command path that sends no answer has to restore the credit itself.
void AmpController::complete(uint16_t op, std::span<const uint8_t> ret) {
  credits_ = 1;
  emit_event(kEvCommandComplete, Writer().u8(1).u16(op).bytes(ret).get());
}

void AmpController::cmd_status(uint16_t op, uint8_t st) {
  credits_ = 1;
  emit_event(kEvCommandStatus, Writer().u8(st).u8(1).u16(op).get());
}

// Clears the links without sending events to this side's host, which asked for it. Peers of links
// that are up are told through phys_gone.
void AmpController::reset() {
  for (auto& l : logicals_) {
    loop_.cancel(l.timer);
    // Marked as ended by the host, so data sent on the handle later counts as a bad handle and not
    // as late data.
    ended_[l.handle] = true;
  }
  for (auto& [h, p] : phys_) {
    // The timer knows its link by handle alone, so if left running it could end a new link made
    // under the same number.
    loop_.cancel(p.timer);
    // phys_gone on the peer changes the peer's own links and doesn't call back here; this loop
    // over phys_ depends on that.
    if (p.up && p.peer) p.peer->phys_gone(p.peer_handle, 0x13, false);
  }
  phys_.clear();
  logicals_.clear();
  next_ll_ = 1;
  ll_accept_timeout_ = 0x1FA0;
  fc_mode_ = 0;
  size_read_ = false;
  blocks_in_use_ = 0;
}

AmpController::Phys* AmpController::phys_by_handle(uint8_t h) {
  auto it = phys_.find(h);
  return it == phys_.end() ? nullptr : &it->second;
}

// logicals_ is contiguous, so the returned pointer is good only until a logical link is added or
// erased.
AmpController::Logical* AmpController::logical_by_handle(uint16_t h) {
  for (auto& l : logicals_)
    if (l.handle == h) return &l;
  return nullptr;
}

// Returns null if the assoc is malformed before a match, if no air is set, or if the address is
// nobody else's. A controller never finds itself.
AmpController* AmpController::find_by_mac(std::span<const uint8_t> assoc) {
  // The peer's MAC address is the assoc's entry of type 1.
  Reader r(assoc);
  while (r.left() >= 3) {
    uint8_t type = r.u8();
    uint16_t len = r.u16();
    auto v = r.take(len);
    if (!r.ok()) break;
    if (type != 0x01 || len != 6 || !air_) continue;
    for (AmpController* a : *air_)
      if (a != this && std::equal(v.begin(), v.end(), a->mac_.begin())) return a;
  }
  return nullptr;
}

void AmpController::command(std::span<const uint8_t> pkt) {
  uint16_t op = uint16_t(pkt[0] | (pkt[1] << 8));
  auto p = pkt.subspan(3);
  Bytes h4(pkt.begin(), pkt.end());
  // Recorded ahead of every check, so amp-commands also lists unknown, malformed and muted
  // commands.
  commands_.push_back(h4);
  // (the capture zeroes the physical link's key: BtSnoop::blank_secrets)
  h4.insert(h4.begin(), 0x01);
  snoop_.record(h4, true);
  // A command sent without a credit is counted as a violation but still carried out.
  if (credits_ <= 0) ++credit_violations_;
  credits_ = 0;
  const AmpSpec* spec = nullptr;
  for (const AmpSpec& s : kSpecs)
    if (s.op == op) spec = &s;
  if (!spec) {
    complete(op, Writer().u8(kUnknownCommand).get());
    return;
  }
  if (spec->len >= 0 && p.size() != size_t(spec->len)) {
    if (spec->cs) cmd_status(op, kBadParams);
    else complete(op, Writer().u8(kBadParams).get());
    return;
  }
  // Muting comes after the length check, so a command of the wrong fixed length is still answered
  // and doesn't use up the count.
  if (auto m = mute_.find(op); m != mute_.end() && m->second > 0) {
    // Lost: no answer, but the controller takes the next command.
    if (--m->second == 0) mute_.erase(m);
    credits_ = 1;
    return;
  }
  Reader r(p);
  switch (op) {
    case 0x0C03:
      // The reset itself is done even when a failure status has been requested for it, so the
      // links are gone either way.
      reset();
      if (reset_fail_ > 0) {
        --reset_fail_;
        complete(op, Writer().u8(reset_fail_status_).get());
        return;
      }
      complete(op, Writer().u8(kOk).get());
      return;
    case 0x0C01:
    case 0x0C63:
      complete(op, Writer().u8(kOk).get());
      return;
    case 0x100A:
      // acl_from_host() drops data until this has been read; a reset or amp-total0 makes it
      // necessary again.
      size_read_ = true;
      complete(op, Writer().u8(kOk).u16(cfg_.max_acl).u16(cfg_.block_len).u16(cfg_.blocks).get());
      return;
    case 0x0C66:
      complete(op, Writer().u8(kOk).u8(fc_mode_).get());
      return;
    case 0x0C67:
      fc_mode_ = p[0];
      complete(op, Writer().u8(p[0] <= 1 ? kOk : kBadParams).get());
      return;
    case 0x0C61:
      complete(op, Writer().u8(kOk).u16(ll_accept_timeout_).get());
      return;
    case 0x0C62:
      ll_accept_timeout_ = r.u16();
      complete(op, Writer().u8(kOk).get());
      return;
    case 0x1001:
      complete(op, Writer().u8(kOk).u8(4).u16(0x0100).u8(4).u16(0x0FF0).u16(0x0001).get());
      return;
    case 0x1409: {
      // AMP status 1 (used only by Bluetooth), 30 Mbit/s, controller type 1 (802.11).
      Writer w;
      w.u8(kOk).u8(0x01).u32(30000).u32(0).u32(100).u32(cfg_.max_pdu).u8(0x01).u16(0x0000);
      w.u16(672).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
      complete(op, w.get());
      return;
    }
    case 0x140A: {
      uint8_t h = r.u8();
      uint16_t so_far = r.u16();
      uint16_t max_len = r.u16();
      // max_len has to cover the whole assoc and not just the part still to be read.
      if (so_far > local_assoc_.size() || max_len < local_assoc_.size()) {
        complete(op, Writer().u8(kBadParams).u8(h).u16(0).get());
        return;
      }
      // The remainder includes the fragment being returned. An assoc of 600 bytes with fragments
      // of 248 reports 600, 352 and 104 for offsets 0, 248 and 496, and the last reply carries 104
      // bytes.
      uint16_t remaining = uint16_t(local_assoc_.size() - so_far);
      size_t n = std::min<size_t>(remaining, cfg_.assoc_frag);
      Writer w;
      w.u8(kOk).u8(h).u16(remaining).bytes(std::span<const uint8_t>(local_assoc_).subspan(so_far, n));
      complete(op, w.get());
      return;
    }
    case 0x140B: {
      uint8_t h = r.u8();
      uint16_t so_far = r.u16();
      uint16_t remaining = r.u16();
      auto frag = r.rest();
      Phys* ph = phys_by_handle(h);
      if (p.size() < 5 || frag.size() > kMaxAssocFrag || frag.size() > remaining) {
        complete(op, Writer().u8(kBadParams).u8(h).get());
        return;
      }
      if (!ph) {
        complete(op, Writer().u8(kUnknownConn).u8(h).get());
        return;
      }
      // Offset zero starts the assoc over. Any other offset must equal what has arrived so far, so
      // a gap or a repeated fragment is refused.
      if (so_far == 0) ph->remote_assoc.clear();
      if (so_far != ph->remote_assoc.size()) {
        complete(op, Writer().u8(kBadParams).u8(h).get());
        return;
      }
      ph->remote_assoc.insert(ph->remote_assoc.end(), frag.begin(), frag.end());
      complete(op, Writer().u8(kOk).u8(h).get());
      // remaining counts this fragment too, so equality marks the last one. The command is
      // answered first, so that the events of a join come after its completion.
      if (frag.size() == remaining) {
        ph->assoc_done = true;
        try_join(*ph);
      }
      return;
    }
    case 0x0435:
    case 0x0436:
    case 0x0437:
      phys_command(op, p);
      return;
    default:
      logical_command(op, p);
      return;
  }
}

void AmpController::phys_command(uint16_t op, std::span<const uint8_t> p) {
  Reader r(p);
  uint8_t h = r.u8();
  if (op == 0x0437) {
    uint8_t reason = r.u8();
    Phys* ph = phys_by_handle(h);
    if (!ph) {
      cmd_status(op, kUnknownConn);
      return;
    }
    cmd_status(op, kOk);
    // phys_gone erases the entry ph points to, so what is needed afterwards is copied out first.
    AmpController* peer = ph->up ? ph->peer : nullptr;
    const uint8_t peer_h = ph->peer_handle;
    const bool pending = !ph->up;
    // This host sees the link ended by itself, while the peer's host sees the reason given in the
    // command.
    phys_gone(h, kLocalHost, true);
    if (peer) peer->phys_gone(peer_h, reason, false);
    // A link still being made is given up: its creation ends unknown.
    if (pending) phys_complete(h, kUnknownConn);
    return;
  }
  uint8_t key_len = r.u8();
  uint8_t key_type = r.u8();
  // The key must fill the rest exactly: with key_len 32 the parameters are 35 bytes.
  if (p.size() < 3 || key_len < 1 || key_len > 32 || p.size() != size_t(3 + key_len)) {
    ++bad_key_len_;
    cmd_status(op, kBadParams);
    return;
  }
  if (phys_by_handle(h)) {
    cmd_status(op, kConnExists);
    return;
  }
  auto key = r.take(key_len);
  Phys& ph = phys_[h];
  ph.handle = h;
  ph.creator = op == 0x0435;
  ph.key.assign(key.begin(), key.end());
  ph.key_type = key_type;
  cmd_status(op, kOk);
  // The callback holds the handle and not a pointer, because the entry may be erased meanwhile. On
  // expiry the host gets a failed completion and no disconnect event, and the handle is free
  // again.
  ph.timer = loop_.after(cfg_.accept_timeout_ms, [this, h] {
    Phys* q = phys_by_handle(h);
    if (!q || q->up) return;
    q->timer = 0;
    phys_complete(h, kAcceptTimeout);
    phys_.erase(h);
  });
}

// A physical link comes up when both sides have created or accepted it
// with each other's assoc: their keys decide whether it joins.
void AmpController::try_join(Phys& ph) {
  // Called whenever a side receives its last assoc fragment. The side that finishes first finds no
  // match and stays pending; the call from the second side joins both.
  if (!ph.assoc_done || ph.up) return;
  AmpController* peer = find_by_mac(ph.remote_assoc);
  if (ph.creator && !ph.selected) {
    ph.selected = true;
    emit_event(kEvChannelSelected, Writer().u8(ph.handle).get());
  }
  if (!peer) return;
  // The peer's side of the link: made or accepted there towards us, with
  // a handle of the peer's own.
  Phys* other = nullptr;
  // One side must have created the link and the other accepted it, and the other's assoc must lead
  // back to this controller. Two creators never match.
  for (auto& [oh, o] : peer->phys_)
    if (o.assoc_done && !o.up && o.creator != ph.creator && peer->find_by_mac(o.remote_assoc) == this) other = &o;
  if (!other) return;
  // The handles are copied because the failure path erases both entries, which leaves ph and other
  // dangling.
  uint8_t h = ph.handle, oh = other->handle;
  loop_.cancel(ph.timer);
  loop_.cancel(other->timer);
  ph.timer = other->timer = 0;
  bool same = ph.key == other->key;
  if (!same) {
    phys_complete(h, kAuthFailure);
    peer->phys_complete(oh, kAuthFailure);
    phys_.erase(h);
    peer->phys_.erase(oh);
    return;
  }
  // Both sides are fully tied together before either host hears of it.
  ph.up = other->up = true;
  ph.peer = peer;
  other->peer = this;
  ph.peer_handle = oh;
  other->peer_handle = h;
  phys_complete(h, kOk);
  peer->phys_complete(oh, kOk);
  channel_event();
  peer->channel_event();
}

void AmpController::phys_complete(uint8_t handle, uint8_t status) {
  emit_event(kEvPhysComplete, Writer().u8(status).u8(handle).get());
}

void AmpController::channel_event() {
  Writer w;
  w.u8(0x06).bytes(cfg_.oui).u8(0x03).u16(cfg_.chanspec);
  emit_event(kEvVendor, w.get());
}

// Logical links end before the physical link that carries them, so the host sees their events
// first. Those still pending vanish without one. by_host is kept in ended_ for acl_from_host() to
// judge data that arrives later.
void AmpController::phys_gone(uint8_t handle, uint8_t reason, bool by_host) {
  Phys* ph = phys_by_handle(handle);
  if (!ph) return;
  loop_.cancel(ph->timer);
  for (auto it = logicals_.begin(); it != logicals_.end();) {
    if (it->phys != handle) {
      ++it;
      continue;
    }
    loop_.cancel(it->timer);
    ended_[it->handle] = by_host;
    if (it->up) emit_event(kEvDiscLogicalComplete, Writer().u8(kOk).u16(it->handle).u8(reason).get());
    it = logicals_.erase(it);
  }
  emit_event(kEvDiscPhysComplete, Writer().u8(kOk).u8(handle).u8(reason).get());
  phys_.erase(handle);
}

// A command on a logical link that is up: its Command Status, and the link.
AmpController::Logical* AmpController::up_logical(uint16_t op, uint16_t lh) {
  // The Command Status is sent on both paths, so a caller that gets null just returns and must not
  // answer again.
  Logical* l = logical_by_handle(lh);
  if (!l || !l->up) {
    cmd_status(op, kUnknownConn);
    return nullptr;
  }
  cmd_status(op, kOk);
  return l;
}

void AmpController::logical_command(uint16_t op, std::span<const uint8_t> p) {
  Reader r(p);
  switch (op) {
    case 0x0438:
    case 0x0439: {
      uint8_t h = r.u8();
      // Of each 16-byte flow spec only the first byte, its identifier, is kept.
      auto tx = r.take(16);
      auto rx = r.take(16);
      Phys* ph = phys_by_handle(h);
      if (!ph || !ph->up) {
        cmd_status(op, kUnknownConn);
        return;
      }
      Logical l;
      // Handles run from 1 to 0x0EFF and then start again at 1. That keeps them within the 12 bits
      // that ACL headers have for a handle.
      l.handle = next_ll_++;
      if (next_ll_ > 0x0EFF) next_ll_ = 1;
      // The number is live again, so its record from an earlier link no longer applies.
      ended_.erase(l.handle);
      l.phys = h;
      l.tx_id = tx[0];
      l.rx_id = rx[0];
      cmd_status(op, kOk);
      uint16_t lh = l.handle;
      // The link completes a moment later, so that a cancel can come first.
      l.timer = loop_.after(1, [this, lh] {
        Logical* q = logical_by_handle(lh);
        if (!q) return;
        q->timer = 0;
        q->up = true;
        emit_event(kEvLogicalComplete, Writer().u8(kOk).u16(q->handle).u8(q->phys).u8(q->tx_id).get());
      });
      // l is copied in here, so its timer must already be set; otherwise a cancel or reset could
      // not stop it.
      logicals_.push_back(l);
      return;
    }
    case 0x043A: {
      uint16_t lh = uint16_t(r.u16() & 0x0FFF);
      Logical* l = up_logical(op, lh);
      if (!l) return;
      // The pointer is turned into an index to get the iterator that erase needs; l is dead after
      // this.
      logicals_.erase(logicals_.begin() + (l - logicals_.data()));
      ended_[lh] = true;
      emit_event(kEvDiscLogicalComplete, Writer().u8(kOk).u16(lh).u8(kLocalHost).get());
      return;
    }
    case 0x043B: {
      uint8_t h = r.u8();
      uint8_t tx_id = r.u8();
      // Only a link that is still pending can be cancelled. The host gets two events: the
      // command's success, then a Logical Link Complete with a failure status and handle 0.
      for (auto it = logicals_.begin(); it != logicals_.end(); ++it) {
        if (it->phys != h || it->tx_id != tx_id || it->up) continue;
        loop_.cancel(it->timer);
        logicals_.erase(it);
        complete(op, Writer().u8(kOk).u8(h).u8(tx_id).get());
        emit_event(kEvLogicalComplete, Writer().u8(kUnknownConn).u16(0).u8(h).u8(tx_id).get());
        return;
      }
      complete(op, Writer().u8(kUnknownConn).u8(h).u8(tx_id).get());
      return;
    }
    case 0x043C: {
      uint16_t lh = uint16_t(r.u16() & 0x0FFF);
      if (!up_logical(op, lh)) return;
      emit_event(kEvFlowSpecModifyComplete, Writer().u8(kOk).u16(lh).get());
      return;
    }
    default:
      complete(op, Writer().u8(kUnknownCommand).get());
      return;
  }
}

void AmpController::acl_from_host(std::span<const uint8_t> pkt) {
  Bytes h4(pkt.begin(), pkt.end());
  h4.insert(h4.begin(), 0x02);
  snoop_.record(h4, true);
  ++acl_in_;
  uint16_t hdr = uint16_t(pkt[0] | (pkt[1] << 8));
  uint16_t lh = hdr & 0x0FFF;
  auto data = pkt.subspan(4);
  Logical* l = logical_by_handle(lh);
  if (!l || !l->up) {
    // Data for a link that the peer ended is merely late, since the host may not have seen the
    // event yet. A pending link, a handle never given out and a link the host ended itself all
    // count as a bad handle.
    auto e = l ? ended_.end() : ended_.find(lh);
    if (e != ended_.end() && !e->second)
      ++late_data_;
    else
      ++bad_handle_;
    return;
  }
  // A block length of zero is treated like an unread one, which also keeps the division below from
  // dividing by zero.
  if (!size_read_ || cfg_.block_len == 0) {
    ++data_before_size_;
    return;
  }
  if (data.size() > cfg_.max_acl) {
    ++acl_too_long_;
    return;
  }
  // Rounds up to whole blocks: with block_len 256, a packet of 600 bytes takes (600 + 255) / 256 =
  // 3. An empty packet still takes one.
  uint16_t n = uint16_t((data.size() + cfg_.block_len - 1) / cfg_.block_len);
  if (n == 0) n = 1;
  if (blocks_in_use_ + n > cfg_.blocks) {
    ++block_overrun_;
    return;
  }
  blocks_in_use_ = uint16_t(blocks_in_use_ + n);
  uint8_t phys = l->phys, tx_id = l->tx_id;
  Bytes copy(data.begin(), data.end());
  // The air carries the packet; its blocks come back at once after.
  loop_.after(cfg_.air_ms, [this, lh, n, phys, tx_id, hdr, copy] {
    // A reset zeroes the count but leaves packets already on the air, so the subtraction stops at
    // zero instead of wrapping.
    blocks_in_use_ = blocks_in_use_ >= n ? uint16_t(blocks_in_use_ - n) : 0;
    emit_event(kEvCompletedBlocks, Writer().u16(cfg_.blocks).u8(1).u16(lh).u16(1).u16(n).get());
    // The blocks are returned even if the link has ended meanwhile; air_data then finds no link
    // and drops the packet.
    air_data(phys, tx_id, uint16_t(hdr & 0xF000), copy);
  });
}

// A packet sent on a logical link reaches the peer's logical link on the
// same physical link that receives that flow, else its first one.
void AmpController::air_data(uint8_t phys, uint8_t tx_id, uint16_t flags, std::span<const uint8_t> data) {
  Phys* ph = phys_by_handle(phys);
  if (!ph || !ph->up || !ph->peer) return;
  AmpController* peer = ph->peer;
  Logical* target = nullptr;
  for (auto& l : peer->logicals_) {
    if (l.phys != ph->peer_handle || !l.up) continue;
    if (l.rx_id == tx_id) {
      target = &l;
      break;
    }
    if (!target) target = &l;
  }
  if (!target) return;
  // The peer's own handle replaces the sender's and the four flag bits are carried over: handle 5
  // with flags 0x2000 gives 0x2005.
  peer->emit_acl(Writer().u16(target->handle | flags).u16(unsigned(data.size())).bytes(data).take());
}

// An empty answer means that the verb isn't an AMP one. The vector must hold at least the verb;
// missing arguments read as empty strings.
std::string AmpController::control(const std::vector<std::string>& a) {
  const std::string& verb = a[0];
  auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
  if (verb.rfind("amp-", 0) != 0) return "";
  if (listen_ < 0) return "err no AMP controller";
  if (verb == "amp-status") {
    std::ostringstream o;
    o << "ok clients=" << clients_.size() << " blocks_in_use=" << blocks_in_use_ << " size_read=" << size_read_
      << " fc_mode=" << unsigned(fc_mode_) << " commands=" << commands_.size() << " acl_in=" << acl_in_
      << " acl_out=" << acl_out_ << " events=" << events_out_ << " late_data=" << late_data_ << " phys=";
    bool first = true;
    for (auto& [h, p] : phys_) {
      o << (first ? "" : ",") << unsigned(h) << ":" << (p.up ? "up" : "pending");
      first = false;
    }
    o << " logical=";
    first = true;
    for (auto& l : logicals_) {
      o << (first ? "" : ",") << l.handle << ":" << unsigned(l.phys) << ":" << (l.up ? "up" : "pending");
      first = false;
    }
    return o.str();
  }
  if (verb == "amp-commands") {
    if (arg(1) == "clear") {
      commands_.clear();
      return "ok";
    }
    std::string s = "ok";
    for (auto& c : commands_) s += " " + to_hex(c);
    return s;
  }
  if (verb == "amp-total0") {  // the controller asks for its block size to be read again
    size_read_ = false;
    emit_event(kEvCompletedBlocks, Writer().u16(0).u8(0).get());
    return "ok";
  }
  if (verb == "amp-channel") {  // amp-channel CHANSPEC: a Wi-Fi channel change
    const std::string text = arg(1);
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFF) return "err amp-channel CHANSPEC";
    cfg_.chanspec = uint16_t(v);
    channel_event();
    return "ok";
  }
  if (verb == "amp-drop-clients") {  // amp-drop-clients [ROLE]: the driver restarts: every client (of ROLE) loses contact
    const std::string role = arg(1);
    // The descriptors are collected first because drop_client erases from clients_, which would
    // upset a loop over it.
    std::vector<int> fds;
    for (auto& [fd, r] : clients_)
      if (role.empty() || r == role) fds.push_back(fd);
    for (int fd : fds) drop_client(fd);
    return "ok " + std::to_string(fds.size());
  }
  // Refuses empty text, trailing characters and values above max. A minus sign doesn't get through
  // either: -1 wraps to the largest unsigned long. Base 0 accepts decimal, 0x and leading-zero
  // octal.
  auto number = [&](size_t i, unsigned long max, unsigned long* v, int base = 0) {
    const std::string text = arg(i);
    char* end = nullptr;
    *v = std::strtoul(text.c_str(), &end, base);
    return !text.empty() && *end == '\0' && *v <= max;
  };
  if (verb == "amp-block-len") {  // amp-block-len N: what the next Read Data Block Size answers
    unsigned long v = 0;
    if (!number(1, 0xFFFF, &v)) return "err amp-block-len N";
    // Takes effect at once in acl_from_host() too, even before the host reads the size again.
    cfg_.block_len = uint16_t(v);
    return "ok";
  }
  if (verb == "amp-mute") {  // amp-mute OPCODE [N]: the next N (1) commands OPCODE (hex) go unanswered
    unsigned long op = 0, n = 1;
    if (!number(1, 0xFFFF, &op, 16) || (a.size() > 2 && !number(2, 100, &n))) return "err amp-mute OPCODE [N]";
    // A count of zero lifts the muting of this opcode.
    if (n == 0) mute_.erase(uint16_t(op));
    else mute_[uint16_t(op)] = unsigned(n);
    return "ok";
  }
  if (verb == "amp-reset-status") {  // amp-reset-status STATUS [N]: the next N (1) resets complete with STATUS
    unsigned long st = 0, n = 1;
    if (!number(1, 0xFF, &st) || (a.size() > 2 && !number(2, 100, &n))) return "err amp-reset-status STATUS [N]";
    reset_fail_status_ = uint8_t(st);
    reset_fail_ = unsigned(n);
    return "ok";
  }
  if (verb == "amp-raw") {  // amp-raw event|data LEN [HEX]: a driver frame of LEN bytes, HEX first, zeros after
    Bytes frame;
    unsigned long len = 0;
    const std::string role = arg(1);
    if ((role != "event" && role != "data") || !number(2, 4096, &len) || !from_hex(arg(3), &frame) ||
        frame.size() > len)
      return "err amp-raw event|data LEN [HEX]";
    frame.resize(len, 0);
    // Goes straight to the clients, without the driver header, the capture or the counters, so
    // malformed frames can be tried on the host.
    send_to(role, frame);
    return "ok";
  }
  if (verb == "amp-event") {  // amp-event CODE HEX: an unsolicited event
    Bytes params;
    const std::string text = arg(1);
    char* end = nullptr;
    unsigned long code = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end != '\0' || code > 0xFF || !from_hex(arg(2), &params) || params.size() > 255)
      return "err amp-event CODE HEX";
    emit_event(uint8_t(code), params);
    return "ok";
  }
  return "err unknown command " + verb;
}

// Each item starts with a space so that the text can be appended to another report. Late data is
// not listed here; amp-status shows it.
std::string AmpController::violations_extra() const {
  if (listen_ < 0) return "";
  std::ostringstream o;
  o << " amp_credit_violations=" << credit_violations_ << " amp_block_overrun=" << block_overrun_
    << " amp_acl_too_long=" << acl_too_long_ << " amp_bad_handle=" << bad_handle_
    << " amp_data_before_size=" << data_before_size_ << " amp_frame_errors=" << frame_errors_
    << " amp_bad_key_length=" << bad_key_len_;
  if (frame_errors_) o << " amp_first_frame_error=" << first_frame_error_;
  return o.str();
}

void AmpController::clear_violations() {
  credit_violations_ = block_overrun_ = acl_too_long_ = bad_handle_ = data_before_size_ = frame_errors_ =
      bad_key_len_ = 0;
  // Emptying the text lets frame_error() record the next refusal as the first.
  first_frame_error_.clear();
}

}  // namespace kvlsim

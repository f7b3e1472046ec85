// The control socket's commands for one controller: state read-back and
// the faults a test injects.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "controller.h"
#include "h4.h"

namespace kvlsim {

namespace {

// The whole string has to be a number: strtol stops at the first character it can't use, and
// anything left over fails. Base 0 takes decimal, 0x hex and leading-zero octal, so "010" is 8. On
// failure *out keeps its old value. Ranges are left to the caller.
bool parse_num(const std::string& s, long* out, int base = 0) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, base);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// The # flag adds 0x only to nonzero values, so address 0 prints as plain "0".
std::string hex_u(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "%#lx", v);
  return b;
}

}  // namespace

// One line of space-separated key=value pairs. The text from tst_->status_extra() is put straight
// after gps_errors with no blank between, so it has to bring its own leading space.
std::string Controller::status_line() const {
  std::ostringstream o;
  o << "power=" << (powered_ ? 1 : 0) << " silent=" << (silent_ ? 1 : 0)
    << " speed=" << speed_ << " clock48=" << (clock_48mhz_ ? 1 : 0)
    << " download=" << (download_mode_ ? 1 : 0)
    << " patch=" << (patch_running_ ? "running" : "none") << " launches=" << launches_
    << " ram_writes=" << ram_writes_.size() << " refused_writes=" << refused_writes_
    << " sleep_mode=" << int(sleep_params_[0]) << " wake=" << wake_level_
    << " asleep=" << (asleep_ ? 1 : 0) << " sleeps=" << sleeps_
    << " last_sleep_ms=" << last_sleep_ms_ << " last_wake_ms=" << last_wake_ms_
    << " wake_violations=" << wake_violations_ << " wake_pos=" << wake_.position()
    << " wake_pending=" << (wake_.pending() ? 1 : 0) << " commands=" << commands_.size()
    << " credit_violations=" << credit_violations_ << " acl_in=" << acl_from_host_
    << " sco_in=" << sco_from_host_ << " diag_in=" << diag_from_host_
    << " held=" << held_.size() << " faults=" << faults_.size()
    << " gps_ok=" << gps_streams_.size() << " gps_errors=" << gps_errors_ << tst_->status_extra()
    << " address=";
  // address_ holds the lowest byte first, so printing runs from index 5 down to 0 to give the
  // usual written order. The colon follows each byte but the last.
  for (int i = 5; i >= 0; --i) {
    char b[4];
    std::snprintf(b, sizeof b, i ? "%02X:" : "%02X", address_[size_t(i)]);
    o << b;
  }
  o << " wbs=" << to_hex(wbs_codec_) << " i2s=" << to_hex(i2s_pcm_)
    << " acl_priority=" << to_hex(acl_priority_) << " ssp=" << int(ssp_mode_)
    << " links=" << conns_.size() << " acl_relayed=" << acl_relayed_
    << " acl_too_long=" << acl_too_long_ << " sco_relayed=" << sco_relayed_
    << " scan=" << int(scan_enable()) << " acl_num=" << id_.acl_num
    << " acl_in_use=" << acl_in_use_ << " completions_pending=" << completed_.size()
    << " acl_no_buffer=" << acl_no_buffer_
    << " nocp_events=" << nocp_events_ << " air_dropped=" << air_dropped_
    << " air_corrupted=" << air_corrupted_ << " air_duplicated=" << air_duplicated_
    << " air_reordered=" << air_reordered_ << " air_delayed=" << air_delayed_
    << " air_held=" << held_air_.size()
    << " dead_time_bytes=" << dead_time_bytes_ << " masked_events=" << masked_events_;
  return o.str();
}

// air-fault HANDLE|all KIND VALUE [both]: what the air does to the ACL
// packets this controller sends on a link (all: every link now and each
// new one); both: the peer's direction of the link too.
// air-fault clear [HANDLE|all]: no more faults there.
std::string Controller::air_fault_control(const std::vector<std::string>& a) {
  // A missing argument reads as an empty string, so the checks below need no test of a.size().
  auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
  bool clear = arg(1) == "clear";
  // A bare "air-fault clear" means the same as "air-fault clear all".
  std::string which = clear ? (arg(2).empty() ? "all" : arg(2)) : arg(1);
  std::vector<Conn*> links;
  if (which == "all") {
    // Type 1 is an ACL link. Other types are left out here, and naming one by its handle is an
    // error below.
    for (Conn& c : conns_) if (c.type == 1) links.push_back(&c);
  } else {
    long h;
    Conn* c = parse_num(which, &h, 0) ? conn_by_handle(uint16_t(h)) : nullptr;
    if (!c || c->type != 1) return "err no such ACL link";
    links.push_back(c);
  }
  // "both" counts only when setting a fault; "clear" resets this controller's own direction alone.
  bool both = !clear && arg(4) == "both";
  auto apply = [&](AirFaults& f) {
    if (clear) {
      f = AirFaults{};
      return true;
    }
    return set_air_fault(f, arg(2), arg(3));
  };
  if (which == "all") {
    // The arguments are tried on a copy of the defaults first, so a bad KIND or VALUE returns
    // before id_.air_faults or a link has been changed. With no links up, "all" still sets the
    // defaults and answers "ok 0".
    AirFaults d = id_.air_faults;
    if (!apply(d)) return "err usage: air-fault HANDLE|all drop|corrupt|dup|reorder P | delay P:MS [both]";
    id_.air_faults = d;
  }
  for (Conn* c : links) {
    if (!apply(c->faults))
      return "err usage: air-fault HANDLE|all drop|corrupt|dup|reorder P | delay P:MS [both]";
    if (both) {
      // The peer knows the link under its own handle, hence peer_handle. If the peer no longer has
      // that link, its direction is skipped. The result of apply needs no check, as the same
      // arguments were just accepted for this side.
      if (Conn* o = c->peer->conn_by_handle(c->peer_handle)) apply(o->faults);
    }
  }
  return "ok " + std::to_string(links.size());
}

// Runs one command, already split into words, and returns a reply that starts with "ok" or "err".
// The caller must pass at least one word, since a[0] is read unchecked. Verbs are tried from top
// to bottom, so an earlier match hides a later one.
std::string Controller::control(const std::vector<std::string>& a) {
  const std::string& verb = a[0];
  auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
  auto need_power = [&]() { return powered_; };
  if (verb == "status") return "ok " + status_line();
  // The two FM parts see the command before the verbs below. An empty reply means the verb isn't
  // theirs and the search goes on, so a verb they answer never reaches the code further down.
  if (std::string r = fm_->control(a); !r.empty()) return r;
  if (std::string r = fmtx_->control(a); !r.empty()) return r;
  if (verb == "commands") {
    if (arg(1) == "clear") {
      commands_.clear();
      return "ok";
    }
    std::string s = "ok";
    for (auto& c : commands_) s += " " + to_hex(c);
    return s;
  }
  if (verb == "lines") {
    std::string s = "ok";
    // Blanks separate the entries of the reply, so those inside a logged line become underscores.
    // The change is made on a copy and line_log_ stays as it was.
    for (auto& l : line_log_) s += " " + [&] {
      std::string t = l;
      std::replace(t.begin(), t.end(), ' ', '_');
      return t;
    }();
    return s;
  }
  if (verb == "gps-received") {
    std::string s = "ok";
    for (auto& g : gps_streams_) s += " " + to_hex(g);
    return s;
  }
  if (verb == "ram") {
    long addr, len;
    // The limit on LEN bounds the reply: 65536 bytes is the most that one command reads back.
    if (!parse_num(arg(1), &addr) || !parse_num(arg(2), &len) || len < 0 || len > 65536)
      return "err usage: ram ADDR LEN";
    Bytes b;
    for (long i = 0; i < len; ++i) {
      auto it = ram_.find(uint32_t(addr + i));
      // Bytes that were never written read as 0, so this reply can't tell them from written zeros;
      // "image" lists the areas that were written.
      b.push_back(it == ram_.end() ? 0 : it->second);
    }
    return "ok " + to_hex(b);
  }
  if (verb == "image") {  // contiguous written areas
    std::string s = "ok";
    uint32_t start = 0, prev = 0;
    // Without this flag, a first byte at address 1 would seem to continue a run from address 0,
    // because prev starts at 0.
    bool open = false;
    // Joining neighbours depends on ram_ being walked in ascending address order. Bytes at 0x100,
    // 0x101, 0x102 and 0x200 give "ok 0x100:3 0x200:1".
    for (auto& [addr, v] : ram_) {
      (void)v;
      if (open && addr == prev + 1) {
        prev = addr;
        continue;
      }
      if (open) s += " " + hex_u(start) + ":" + std::to_string(prev - start + 1);
      start = prev = addr;
      open = true;
    }
    // The loop writes a run only when the next one starts, so the last is written here. With
    // nothing in ram_ the reply is a plain "ok".
    if (open) s += " " + hex_u(start) + ":" + std::to_string(prev - start + 1);
    return s;
  }
  if (verb == "ram-writes") {
    std::string s = "ok";
    for (auto& [addr, len] : ram_writes_) s += " " + hex_u(addr) + ":" + std::to_string(len);
    return s;
  }
  if (verb == "fault") {
    // "delay", "hold" and "stall" share one kind and are told apart by f.arg further down: above 0
    // is a time in milliseconds, 0 is hold and -2 is stall.
    static const std::pair<const char*, Fault::Kind> kinds[] = {
        {"drop", Fault::kDrop},         {"delay", Fault::kDelay},
        {"hold", Fault::kDelay},        {"stall", Fault::kDelay},
        {"dup", Fault::kDup},
        {"mismatch", Fault::kMismatch}, {"credits", Fault::kCredits},
        {"truncate", Fault::kTruncate}, {"overlong", Fault::kOverlong},
        {"status", Fault::kStatus}};
    Fault f{};
    bool found = false;
    for (auto& [n, k] : kinds) {
      if (arg(1) == n) {
        f.kind = k;
        found = true;
      }
    }
    if (!found) return "err unknown fault '" + arg(1) + "'";
    std::string which = arg(2);
    if (which.empty()) return "err usage: fault KIND OPCODE|any [ARG] [times=N]";
    // "any" leaves f.opcode at the value Fault starts with. An opcode is read as hex with or
    // without 0x, so "0c03" and "0x0c03" are the same.
    if (which != "any") {
      long op;
      if (!parse_num(which, &op, 16) || op < 0 || op > 0xFFFF) return "err bad opcode";
      f.opcode = uint16_t(op);
    }
    size_t next = 3;
    bool needs_arg = arg(1) != "drop" && arg(1) != "dup" && arg(1) != "hold" && arg(1) != "stall";
    if (needs_arg) {
      // The value for "mismatch" is hex even without a prefix; the other kinds take decimal unless
      // it starts with 0x or 0.
      int base = arg(1) == "mismatch" ? 16 : 0;
      if (!parse_num(arg(3), &f.arg, base)) return "err fault " + arg(1) + " needs a value";
      next = 4;
    }
    if (arg(1) == "hold") f.arg = 0;
    if (arg(1) == "stall") f.arg = -2;
    // 0 and -2 already stand for hold and stall, so a delay from the user must not reach those
    // values.
    if (arg(1) == "delay" && f.arg <= 0) return "err delay needs milliseconds above 0";
    // times= follows the last argument the kind takes: "fault drop any times=2" has it at index 3,
    // "fault delay any 50 times=2" at index 4. Without it f.count keeps its initial value.
    if (arg(next).rfind("times=", 0) == 0) {
      long n;
      if (!parse_num(arg(next).substr(6), &n) || n < 1) return "err bad times=";
      f.count = int(n);
    }
    faults_.push_back(f);
    return "ok";
  }
  if (verb == "faults" && arg(1) == "clear") {
    faults_.clear();
    return "ok";
  }
  if (verb == "held") {  // what waits for "release": "04:0f" for an event, "02" for ACL data
    std::string out = "ok " + std::to_string(held_.size());
    for (const Bytes& p : held_) {
      out += ' ';
      // An event shows its type byte and event code, other packets the type byte alone. The size
      // test keeps the span inside an event packet that is only one byte long.
      out += to_hex(std::span<const uint8_t>(p.data(), p.size() >= 2 && p[0] == kH4Event ? 2 : 1));
    }
    return out;
  }
  if (verb == "release") {
    // The packets are moved out and stalled_ is cleared before emit runs, so the loop walks a list
    // of its own whatever emit does to held_, and the count in the reply stays right.
    auto held = std::move(held_);
    held_.clear();
    stalled_ = false;
    for (auto& p : held) emit(p);
    return "ok " + std::to_string(held.size());
  }
  if (verb == "silence") {
    if (arg(1) != "on" && arg(1) != "off") return "err usage: silence on|off";
    silent_ = arg(1) == "on";
    return "ok";
  }
  // Only these five verbs are refused here while the power is off. Faults, for example, can be set
  // up before the controller is switched on.
  if (!need_power()) {
    if (verb == "event" || verb == "raw" || verb == "credits" || verb == "hwerror" ||
        verb == "gps")
      return "err powered off";
  }
  if (verb == "event") {
    long code;
    Bytes params;
    // The parameter length of an HCI event is a single byte, hence the limit of 255.
    if (!parse_num(arg(1), &code, 16) || code < 0 || code > 255 ||
        !from_hex(arg(2), &params) || params.size() > 255)
      return "err usage: event CODE HEXPARAMS";
    event(uint8_t(code), params);
    return "ok";
  }
  if (verb == "raw") {
    Bytes b;
    std::string all;
    // The words are joined first, so "raw 04 10 01 00" and "raw 04100100" send the same bytes. The
    // packet type byte has to be given too, as nothing is added in front.
    for (size_t i = 1; i < a.size(); ++i) all += a[i];
    if (!from_hex(all, &b) || b.empty()) return "err usage: raw HEX";
    emit(b);
    return "ok";
  }
  if (verb == "credits") {
    long n;
    if (!parse_num(arg(1), &n) || n < 0 || n > 255) return "err usage: credits N";
    // A Command Complete event for opcode 0, which answers no command and only tells the host how
    // many commands it may send. 0 is allowed and tells it to wait.
    Bytes params = {uint8_t(n), 0, 0};
    Writer w;
    w.u8(kH4Event).u8(0x0E).u8(3).bytes(params);
    emit(w.get());
    return "ok";
  }
  if (verb == "hwerror") {
    long code = 0;
    if (!arg(1).empty() && !parse_num(arg(1), &code, 16)) return "err usage: hwerror [CODE]";
    uint8_t c = uint8_t(code);
    event(0x10, {&c, 1});
    return "ok";
  }
  if (verb == "link-fault") {  // link-fault OPCODE STATUS
    long op, st;
    if (!parse_num(arg(1), &op, 16) || !parse_num(arg(2), &st, 16) || op < 0 || op > 0xFFFF ||
        st < 0 || st > 255)
      return "err usage: link-fault OPCODE STATUS";
    // A second link-fault for the same opcode replaces the status set before.
    link_faults_[uint16_t(op)] = uint8_t(st);
    return "ok";
  }
  if (verb == "encr-key-size") {  // the largest key size from the next encryption on
    long n;
    if (!parse_num(arg(1), &n, 0) || n < 1 || n > 16) return "err usage: encr-key-size 1..16";
    id_.encr_key_size = uint8_t(n);
    return "ok";
  }
  if (verb == "lose-link" || verb == "qos-violation") {
    long h;
    if (!parse_num(arg(1), &h, 0) || !conn_by_handle(uint16_t(h))) return "err no such link";
    if (verb == "lose-link") {
      // Reason 0x08 is the HCI code for a connection timeout, as when the other side goes out of
      // range.
      lose_link(uint16_t(h), 0x08);
    } else {
      Writer w;
      w.u16(uint16_t(h));
      // Event 0x1E is QoS Violation, whose only parameter is the connection handle.
      event(0x1E, w.get());
    }
    return "ok";
  }
  if (verb == "air-fault") return air_fault_control(a);
  if (verb == "page-hold") return page_hold_control(arg(1));
  if (verb == "air-hold") return air_hold_control(arg(1));
  if (verb == "violations") {  // the host faults counted; "clear" starts again
    // Clearing touches only the counts this verb reports; others in the status line, such as
    // refused_writes, go on from where they are.
    if (arg(1) == "clear") {
      credit_violations_ = 0;
      acl_no_buffer_ = acl_too_long_ = 0;
      wake_violations_ = 0;
      dead_time_bytes_ = 0;
      fm_->clear_violations();
      fmtx_->clear_violations();
      tst_->clear_violations();
      return "ok";
    }
    std::ostringstream o;
    o << "ok credit_violations=" << credit_violations_ << " acl_no_buffer=" << acl_no_buffer_
      << " acl_too_long=" << acl_too_long_ << " wake_violations=" << wake_violations_
      << " dead_time_bytes=" << dead_time_bytes_ << fm_->violations_extra() << fmtx_->violations_extra()
      << tst_->violations_extra();
    return o.str();
  }
  if (verb == "links") {
    std::string s = "ok";
    for (const Conn& c : conns_) {
      // Blanks separate the links and commas the fields of one link. c.peer is followed unchecked,
      // so an entry in conns_ must have a peer for as long as it is listed.
      s += " " + std::to_string(c.handle) + ":type=" + std::to_string(c.type) +
           ",peer=" + std::to_string(c.peer->index()) + ",master=" + (c.master ? "1" : "0") +
           ",encrypted=" + (c.encrypted ? "1" : "0") + ",key_size=" + std::to_string(c.key_size) +
           ",key_type=" +
           (c.has_key ? std::to_string(c.key_type) : std::string("none")) +
           ",mode=" + std::to_string(c.mode);
    }
    return s;
  }
  if (verb == "gps") {
    Bytes b;
    if (!from_hex(arg(1), &b)) return "err usage: gps HEX";
    send_gps_event(b);
    return "ok";
  }
  return "err unknown command '" + verb + "'";
}

}  // namespace kvlsim

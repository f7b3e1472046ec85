/*
 * Plays the register side of an FM chip on the simulator's event loop. An accepted command is
 * logged, applied to regs_ at once and answered from a timer; writing register 0x09 also starts a
 * tune, seek, scan or jump, which in most cases ends in a second timer. Results meet the host in
 * shared state: cur_ is the tuned channel, preset_ the list and flags_ the pending events, which
 * raise() turns into interrupts until a read of 0x12 clears them. Control verbs may change the
 * stations while a timer runs, so callbacks look a station up again instead of keeping a pointer.
 */
#include "fm_receiver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kvlsim {

namespace {

constexpr uint8_t kOk = 0x00, kUnknown = 0x01, kBadParams = 0x12;
// Bits of the flag register 0x12; the interrupt mask in register 0x10 has the same layout.
constexpr uint16_t kTuneDone = 0x0001, kSearchFail = 0x0002, kStereo = 0x0020, kRdsLine = 0x0200,
                   kBlockB = 0x0800;

bool num(const std::string& s, long* out) { return fm_num(s, out); }

// kHz above 64 MHz from 10 kHz units.
uint16_t khz(long f10) { return uint16_t(f10 * 10 - 64000); }

}  // namespace

// Timer callbacks capture this and the loop is held by reference, so both must stay alive while a
// timer is pending.
FmReceiver::FmReceiver(Loop& loop, uint16_t lmp_subversion, Reply reply, Interrupt irq)
    : loop_(loop), subversion_(lmp_subversion), reply_(std::move(reply)), irq_(std::move(irq)) {}

// Gives the exact size a write must have. 0 marks a register that is only read and size_t(-1) one
// that is on no variant; a new register has to be entered here before command() lets it through.
size_t FmReceiver::width_of(uint8_t reg) {
  switch (reg) {
    case 0x00: case 0x01: case 0x02: case 0x04: case 0x07: case 0x08: case 0x09: case 0x0F:
    case 0x14: case 0x4D: case 0x90: case 0xDE: case 0xDF: case 0xFC: case 0xFE:
      return 1;
    case 0x05: case 0x0A: case 0x0C: case 0x10: case 0x12: case 0x16: case 0x18: case 0x1A:
    case 0x1C: case 0xF8: case 0xFD:
      return 2;
    case 0xFB: return 4;
    case 0xF9: return 8;
    case 0x80: case 0xFF: return 0;  // read only, any count
    default: return size_t(-1);
  }
}

bool FmReceiver::lacks(uint8_t reg) const {
  if (reg == 0xFB) return subversion_ == kOldestChip || subversion_ == kOldChip;
  if (reg == 0xFD) return subversion_ == kOldestChip;
  return false;
}

// Clears what the chip holds. Stations, noise level, delays, armed faults, the access log and the
// violation counts belong to the test setup and survive.
void FmReceiver::reset() {
  regs_.clear();
  blend_.assign(8, 0);
  flags_ = 0;
  cur_ = 0;
  powered_at_ = -1;
  outstanding_ = false;
  // Without this an operation begun before the reset would still set cur_ and raise flags after
  // it.
  loop_.cancel(op_timer_);
  loop_.cancel(rds_timer_);
  op_timer_ = rds_timer_ = 0;
  preset_.clear();
}

uint16_t FmReceiver::reg16(uint8_t r) const {
  auto it = regs_.find(r);
  return it == regs_.end() ? 0 : uint16_t(it->second);
}

// Limits in kHz above 64 MHz. A zero in 0xFB means none were set; then bit 0 of register 0x01
// chooses 76 to 90 MHz (12000 to 26000) over 87.5 to 108 MHz (23500 to 44000).
std::pair<uint16_t, uint16_t> FmReceiver::band() const {
  auto it = regs_.find(0xFB);
  if (it != regs_.end() && it->second != 0)
    return {uint16_t(it->second & 0xFFFF), uint16_t(it->second >> 16)};  // kept as high << 16 | low
  if (reg16(0x01) & 1) return {12000, 26000};
  return {23500, 44000};
}

// An exact match wins wherever it stands in the list; otherwise the first station in list order
// that is near enough is taken, not the closest. The limit is strict, so on a 100 kHz grid a
// station at 23530 is heard on 23500 alone, and one at 23550 on neither neighbour.
size_t FmReceiver::heard_at(uint16_t f) const {
  size_t near = stations_.size();
  for (size_t i = 0; i < stations_.size(); ++i) {
    if (stations_[i].freq == f) return i;
    if (near == stations_.size() && std::abs(int(stations_[i].freq) - int(f)) < 50) near = i;
  }
  return near;
}

const FmReceiver::Station* FmReceiver::at(uint16_t f) const {
  size_t i = heard_at(f);
  return i < stations_.size() ? &stations_[i] : nullptr;
}

int FmReceiver::rssi_at(uint16_t f) const {
  const Station* s = at(f);
  return s ? s->rssi : noise_dbm_;
}

// Queues the reply and marks the command unanswered until it goes out. The register fault changes
// just the number in the reply; the access itself has already been done on the right register.
void FmReceiver::answer(uint8_t status, uint8_t reg, uint8_t rw, const Bytes& data) {
  outstanding_ = true;
  if (other_reg_faults_ > 0) {
    --other_reg_faults_;
    reg = uint8_t(reg + 1);
  }
  Writer w;
  w.u8(status).u8(reg).u8(rw).bytes(data);
  Bytes ret = w.take();
  loop_.after(reply_ms_, [this, ret] {
    // Cleared before the callback, so that a host sending its next command from inside it is not
    // counted as overlapping.
    outstanding_ = false;
    reply_(ret);
  });
}

// Counts a host's mistakes in two ways: a malformed access is refused and changes no register,
// while one that overlaps, comes with the power off or comes too early is counted and still
// carried out.
void FmReceiver::command(std::span<const uint8_t> p) {
  if (outstanding_) {
    ++overlap_;
    std::fprintf(stderr, "kvlsim: FM command while the last one is unanswered\n");
  }
  if (p.size() < 3 || p[1] > 1) {
    ++bad_access_;
    return answer(kBadParams, p.empty() ? 0 : p[0], p.size() > 1 ? p[1] : 0, {});
  }
  uint8_t reg = p[0], rw = p[1];
  auto d = p.subspan(2);
  accesses_.add(loop_.now_ms(), reg, rw, d);
  size_t w = width_of(reg);
  // A read carries one byte, the number of bytes wanted, whatever the register's width.
  bool bad = w == size_t(-1) || lacks(reg) || (rw == 0 && d.size() != w) || (rw == 1 && d.size() != 1) ||
             (rw == 0 && w == 0);
  if (bad) {
    ++bad_access_;
    std::fprintf(stderr, "kvlsim: FM access refused: register 0x%02X %s of %zu bytes\n", reg,
                 rw ? "read" : "write", d.size());
    return answer(lacks(reg) || w == size_t(-1) ? kUnknown : kBadParams, reg, rw, {});
  }
  bool on = (regs_[0x00] & 1) != 0;
  // Writing register 0x00 is the one access allowed while off, since it is what turns the chip on.
  if (!on && !(reg == 0x00 && rw == 0)) {
    ++while_off_;
    std::fprintf(stderr, "kvlsim: FM register 0x%02X while the receiver is off\n", reg);
  } else if (on && reg != 0x00 && loop_.now_ms() - powered_at_ < settle_ms_) {
    ++early_;
    std::fprintf(stderr, "kvlsim: FM register 0x%02X before the chip settled\n", reg);
  }
  if (rw == 0) {
    // The write takes effect before its reply is queued, so an interrupt it causes directly, by
    // unmasking a pending flag or by a stop, is signalled ahead of the reply.
    write_reg(reg, d);
    return answer(kOk, reg, 0, {});
  }
  answer(kOk, reg, 1, read_reg(reg, d[0]));
}

void FmReceiver::write_reg(uint8_t reg, std::span<const uint8_t> d) {
  if (reg == 0xF9) {
    blend_.assign(d.begin(), d.end());
    return;
  }
  uint32_t v = 0;
  for (size_t i = 0; i < d.size(); ++i) v |= uint32_t(d[i]) << (8 * i);
  // The upper band limit comes first on the wire, so the halves are swapped for band(). The bytes
  // 90 65 E0 2E are stored as 0x65902EE0: high 0x6590 = 26000, low 0x2EE0 = 12000. read_reg()
  // swaps them back.
  if (reg == 0xFB) v = (uint32_t(d[0] | d[1] << 8) << 16) | uint32_t(d[2] | d[3] << 8);
  bool was_on = (regs_[0x00] & 1) != 0;
  regs_[reg] = v;
  switch (reg) {
    case 0x00:
      // Just a change from off to on starts the settling time; rewriting the register with the
      // power bit set, to switch RDS for instance, does not.
      if ((v & 1) && !was_on) powered_at_ = loop_.now_ms();
      if (!(v & 1)) {
        loop_.cancel(op_timer_);
        op_timer_ = 0;
      }
      arm_rds();
      break;
    case 0x09: start(uint8_t(v)); break;
    case 0x10:
      // raise() signals flags as they rise, so one that rose while masked has to be signalled here
      // when the new mask admits it.
      if ((flags_ & v) && irq_signal_) irq_();
      arm_rds();
      break;
    default: break;
  }
}

Bytes FmReceiver::read_reg(uint8_t reg, size_t count) {
  Bytes out;
  auto le = [&](uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  switch (reg) {
    // Gives the tuned channel, not the value last written to this register, which is the start
    // frequency for the next operation.
    case 0x0A: le(cur_, count); break;
    case 0x0F: le(uint8_t(int8_t(rssi_at(cur_))), count); break;
    case 0xDF: {
      const Station* s = at(cur_);
      le(uint8_t(s ? s->snr : 0), count);
      break;
    }
    case 0x12:
      le(flags_, count);
      // Every flag goes, whatever the count read. Since raise() signals just newly set flags, the
      // same event can interrupt again only after this.
      flags_ = 0;  // cleared on read
      break;
    case 0x80: {
      size_t i = heard_at(cur_);
      Station* s = i < stations_.size() ? &stations_[i] : nullptr;
      if (s && (regs_[0x00] & 2) && !s->groups.empty()) {
        // Sends whole groups of 12 bytes, at most four a read, and keeps 3 bytes free for the end
        // mark. With count 30 two groups fit (24 bytes), then the mark (27) and three zeros. The
        // position is kept in the station and wraps, so its stream repeats without end.
        while (out.size() + 12 + 3 <= count && out.size() < 4 * 12) {
          const Group& g = s->groups[s->next];
          s->next = (s->next + 1) % s->groups.size();
          for (int b = 0; b < 4; ++b) {
            // Block number in the high nibble, error level in bits 2 and 3: block 2 with level 1
            // gives 0x24. The word follows high byte first, unlike the register values.
            out.push_back(uint8_t((b << 4) | (g.err[size_t(b)] << 2)));
            out.push_back(uint8_t(g.w[size_t(b)] >> 8));
            out.push_back(uint8_t(g.w[size_t(b)]));
          }
        }
      }
      if (out.size() + 3 <= count) out.insert(out.end(), {0x7C, 0xFF, 0xFF});
      out.resize(count, 0);
      arm_rds();
      break;
    }
    case 0xFF:
      out = preset_;
      out.resize(count, 0);
      break;
    case 0xFB: {
      auto it = regs_.find(0xFB);
      uint32_t v = it == regs_.end() ? 0 : it->second;
      le(((v & 0xFFFF) << 16) | (v >> 16), count);
      break;
    }
    default: {
      auto it = regs_.find(reg);
      le(it == regs_.end() ? 0 : it->second, count);
      break;
    }
  }
  return out;
}

// Signals only flags that were clear before and are in the mask. A flag still unread stays set
// without a second interrupt.
void FmReceiver::raise(uint16_t flags) {
  uint16_t before = flags_;
  flags_ |= flags;
  if ((flags_ & ~before & reg16(0x10)) != 0 && irq_signal_) irq_();
}

// RDS data waiting raises the waterline flag a while after the last read
// while RDS is on and the tuned station sends groups.
void FmReceiver::arm_rds() {
  // Any earlier timer is dropped first, so there is never more than one and each call restarts the
  // full delay. The timer fires once; reading register 0x80 is what arms it for the next batch.
  loop_.cancel(rds_timer_);
  rds_timer_ = 0;
  const Station* s = at(cur_);
  if ((regs_[0x00] & 3) != 3 || !s || s->groups.empty()) return;
  if (!(reg16(0x10) & (kRdsLine | kBlockB))) return;
  rds_timer_ = loop_.after(rds_ms_, [this] {
    rds_timer_ = 0;
    const Station* st = at(cur_);
    if (!st) return;
    uint16_t f = 0;
    if (reg16(0x10) & kRdsLine) f |= kRdsLine;
    if (reg16(0x10) & kBlockB) {
      // Matches the second block of the station's groups under the mask, skipping those received
      // with errors. A mask of 0 accepts any group whose second block has error level 0.
      uint16_t mask = reg16(0x18), want = reg16(0x16);
      for (const Group& g : st->groups)
        if (g.err[1] == 0 && (g.w[1] & mask) == (want & mask)) f |= kBlockB;
    }
    if (f) raise(f);
  });
}

// A new command replaces the one still running. Start frequency, direction and threshold are taken
// now, so for a tune or seek later register writes don't alter them. The threshold is a positive
// number: with 85 a station at -70 dBm passes (70 < 85) and one at -90 does not.
void FmReceiver::start(uint8_t cmd) {
  loop_.cancel(op_timer_);
  op_timer_ = 0;
  loop_.cancel(rds_timer_);
  rds_timer_ = 0;
  uint16_t from = reg16(0x0A);
  bool up = (regs_[0x07] & 0x80) != 0;
  int thresh = int(regs_[0x07] & 0x7F);
  switch (cmd) {
    case 0:  // stop: a running search ends where it is
      if (cur_ == 0) cur_ = from;
      raise(kTuneDone);
      return;
    case 1:
      op_timer_ = loop_.after(op_ms_, [this, from] {
        op_timer_ = 0;
        cur_ = from;
        const Station* s = at(cur_);
        raise(uint16_t(kTuneDone | (s && s->stereo ? kStereo : 0)));
        arm_rds();
      });
      return;
    case 2:
      op_timer_ = loop_.after(op_ms_, [this, from, up, thresh] {
        op_timer_ = 0;
        // A non-zero list size or method 2 makes this a scan; anything else is a seek for one
        // station.
        if (regs_[0xFE] > 0 || regs_[0xFC] == 2)
          finish_scan(thresh);
        else
          finish_seek(from, up, thresh);
      });
      return;
    case 3: {
      uint16_t target = reg16(0x0C);
      op_timer_ = loop_.after(op_ms_, [this, target, thresh] {
        op_timer_ = 0;
        // Checks the target without leaving the current channel: cur_ moves only when both level
        // and PI fit, and register 0x90 holds the reason otherwise. A PI mask of 0 accepts any
        // station.
        const Station* s = at(target);
        uint16_t mask = reg16(0x1C);
        if (!s || -s->rssi >= thresh) {
          regs_[0x90] = 0x10;  // too weak
          raise(kSearchFail);
        } else if ((s->pi & mask) != (reg16(0x1A) & mask)) {
          regs_[0x90] = 0x20;  // PI differs
          raise(kSearchFail);
        } else {
          regs_[0x90] = 0;
          cur_ = target;
          raise(uint16_t(kTuneDone | (s->stereo ? kStereo : 0)));
          arm_rds();
        }
      });
      return;
    }
    default: return;
  }
}

// Spacing in kHz; 100 where the variant has no such register or it holds 0.
uint16_t FmReceiver::step() const { return lacks(0xFD) || reg16(0xFD) == 0 ? 100 : reg16(0xFD); }

// The chip steps from where it starts on its own grid; a search that
// finds nothing ends on the last channel of that grid inside the band.
void FmReceiver::finish_seek(uint16_t from, bool up, int thresh) {
  auto [low, high] = band();
  long st = up ? step() : -long(step()), last = from;
  // The start channel itself is tested first, so a host looking for the next station has to start
  // one step further on. The long type lets f pass below 0 or above 65535 and end the loop instead
  // of wrapping. From 43950 upward by 100, the next channel 44050 is out of the band and the seek
  // ends on 43950.
  for (long f = from; f >= low && f <= high; f += st) {
    last = f;
    const Station* s = at(uint16_t(f));
    if (s && -s->rssi < thresh) {
      cur_ = uint16_t(f);
      raise(uint16_t(kTuneDone | (s->stereo ? kStereo : 0)));
      return;
    }
  }
  cur_ = uint16_t(last);
  raise(kSearchFail);
}

// A scan with the station list (preset count non-zero) or, with method 2
// and no list, the RSSI samples of a noise-floor measurement.
void FmReceiver::finish_scan(int thresh) {
  auto [low, high] = band();
  preset_.clear();
  uint8_t max = uint8_t(regs_[0xFE]);
  if (max == 0) {
    // Samples go upward in fixed 100 kHz steps, whatever direction and spacing are set. From 23500
    // to 44000 there would be 206; the cap of 200 ends the list at 43400.
    for (long f = reg16(0x0A); f <= high && preset_.size() < 200; f += 100)
      preset_.push_back(uint8_t(int8_t(rssi_at(uint16_t(f)))));
    cur_ = reg16(0x0A);
    raise(kTuneDone);
    return;
  }
  bool snr = regs_[0xFC] == 3;
  bool up = (regs_[0x07] & 0x80) != 0;
  long st = up ? step() : -long(step()), last = reg16(0x0A);
  std::vector<std::pair<uint16_t, const Station*>> found;
  // Stops at the band edge or when the list is full. With a spacing under 100 kHz one station may
  // be heard on two channels and is then listed twice.
  for (long f = reg16(0x0A); f >= low && f <= high && found.size() < max; f += st) {
    last = f;
    const Station* s = at(uint16_t(f));
    if (s && -s->rssi < thresh) found.push_back({uint16_t(f), s});
  }
  // A station off the grid is listed on the channel that heard it, with
  // its carrier offset in kHz.
  for (auto [f, s] : found) {
    Writer w;
    // For a station off the channel the distance replaces its own offset: 23530 heard on 23500
    // gives 30. It fits a signed byte because heard_at() keeps it under 50.
    w.u16(f).u8(uint8_t(int8_t(s->rssi))).u8(uint8_t(int8_t(s->freq == f ? s->cos : s->freq - f)));
    if (snr) w.u8(uint8_t(s->snr));
    preset_.insert(preset_.end(), w.get().begin(), w.get().end());
  }
  // The receiver stays on the last station listed, or on the last channel tried when there is
  // none.
  cur_ = found.empty() ? uint16_t(last) : found.back().first;
  raise(found.empty() ? kSearchFail : kTuneDone);
}

// fm-station F10 [rssi=] [snr=] [cos=] [stereo=] [pi=] [pty=] [encoder
// options, fm_rds_encoder.h] [groups=HEX[/EEEE],...]: the encoded groups
// come before the raw ones.
std::string FmReceiver::add_station(const std::vector<std::string>& a) {
  long f10;
  if (a.size() < 2 || !num(a[1], &f10) || f10 < 6400 || f10 > 10800) return "err usage: fm-station F10 ...";
  Station s;
  // The range check above keeps this within 16 bits: 6400 gives 0, 10110 gives 37100 and 10800
  // gives 44000.
  s.freq = khz(f10);
  long pty = 0;
  std::vector<std::pair<std::string, std::string>> enc_opts;
  for (size_t i = 2; i < a.size(); ++i) {
    size_t eq = a[i].find('=');
    if (eq == std::string::npos) return "err bad option " + a[i];
    std::string k = a[i].substr(0, eq), v = a[i].substr(eq + 1);
    long n = 0;
    if (k == "groups") {
      std::stringstream in(v);
      std::string t;
      while (std::getline(in, t, ',')) {
        Group g;
        std::string words = t.substr(0, t.find('/'));
        Bytes b;
        if (!from_hex(words, &b) || b.size() != 8) return "err bad group " + t;
        // Eight bytes make four words, high byte first.
        for (int j = 0; j < 4; ++j) g.w[size_t(j)] = uint16_t(b[size_t(2 * j)] << 8 | b[size_t(2 * j + 1)]);
        if (t.find('/') != std::string::npos) {
          std::string e = t.substr(t.find('/') + 1);
          if (e.size() != 4) return "err bad error levels " + t;
          // One digit for each block: /0120 gives the levels 0, 1, 2, 0.
          for (int j = 0; j < 4; ++j) g.err[size_t(j)] = uint8_t((e[size_t(j)] - '0') & 3);
        }
        s.groups.push_back(g);
      }
    } else if (k == "rssi" || k == "snr" || k == "cos" || k == "stereo" || k == "pi" || k == "pty") {
      if (!num(v, &n)) return "err bad value " + a[i];
      if (k == "rssi") s.rssi = int(n);
      else if (k == "snr") s.snr = int(n);
      else if (k == "cos") s.cos = int(n);
      else if (k == "stereo") s.stereo = n != 0;
      else if (k == "pi") s.pi = uint16_t(n);
      else pty = n & 31;
    } else {
      // Held back until all options are read, so that pi= and pty= reach the encoder first
      // wherever they stand in the command.
      enc_opts.push_back({k, v});
    }
  }
  RdsEncoder enc;
  enc.set_station(s.pi, uint8_t(pty));
  for (auto& [k, v] : enc_opts) {
    std::string err;
    if (!enc.option(k, v, &err)) return "err unknown option " + k;
    if (!err.empty()) return err;
  }
  std::vector<Group> encoded = enc.groups();
  s.groups.insert(s.groups.begin(), encoded.begin(), encoded.end());
  // A station on the same frequency is replaced. The list is changed only here, after all checks,
  // so a failed command leaves it as it was.
  stations_.erase(std::remove_if(stations_.begin(), stations_.end(), [&](auto& o) { return o.freq == s.freq; }),
                  stations_.end());
  stations_.push_back(std::move(s));
  return "ok";
}

// Expects at least the verb in a. Missing arguments read as empty strings, and an empty result
// tells the caller that the verb is not for this class.
std::string FmReceiver::control(const std::vector<std::string>& a) {
  const std::string& verb = a[0];
  if (verb.rfind("fm-", 0) != 0) return "";
  auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
  long n = 0;
  if (verb == "fm-station") return add_station(a);
  if (verb == "fm-stations") {
    if (arg(1) != "clear") return "err usage: fm-stations clear";
    stations_.clear();
    return "ok";
  }
  if (verb == "fm-status") {
    std::ostringstream o;
    // The frequency is given in 10 kHz units, as fm-station takes it: 37100 is shown as 10110, and
    // an untuned receiver as 0.
    o << "ok power=" << (regs_[0x00] & 3) << " freq=" << (cur_ ? (cur_ + 64000) / 10 : 0) << " flags=" << flags_
      << " mask=" << reg16(0x10) << " aud_ctrl=" << reg16(0x05) << " volume=" << reg16(0xF8)
      << " accesses=" << accesses_.size() << " blend=" << to_hex(blend_);
    return o.str();
  }
  if (verb == "fm-accesses") return accesses_.control(arg(1));  // "ms:reg:r|w:data" in order
  if (verb == "fm-irq") {  // raise interrupt flags as the chip would
    if (!num(arg(1), &n) || n <= 0 || n > 0xFFFF) return "err usage: fm-irq FLAGS";
    // Goes through raise(), so the mask, flags still set and fm-irq-signal can all hold the
    // interrupt back.
    raise(uint16_t(n));
    return "ok";
  }
  if (verb == "fm-irq-signal") {  // off: the chip raises its flags without the interrupt event
    if (arg(1) != "on" && arg(1) != "off") return "err usage: fm-irq-signal on|off";
    irq_signal_ = arg(1) == "on";
    return "ok";
  }
  if (verb == "fm-noise") {
    if (!num(arg(1), &n) || n > 0 || n < -127) return "err usage: fm-noise DBM";
    noise_dbm_ = int(n);
    return "ok";
  }
  if (verb == "fm-fault") {  // other-reg N: the next N replies name another register
    if (arg(1) != "other-reg" || !num(arg(2), &n) || n < 0) return "err usage: fm-fault other-reg N";
    other_reg_faults_ = int(n);
    return "ok";
  }
  if (verb == "fm-timing") {  // reply, operation, RDS and settle times in ms
    long r, o, d, s;
    if (!num(arg(1), &r) || !num(arg(2), &o) || !num(arg(3), &d) || !num(arg(4), &s))
      return "err usage: fm-timing REPLY OP RDS SETTLE";
    // Timers already running keep their old delay; the settle time is compared at each command, so
    // it counts at once.
    reply_ms_ = int(r), op_ms_ = int(o), rds_ms_ = int(d), settle_ms_ = int(s);
    return "ok";
  }
  return "err unknown command '" + verb + "'";
}

std::string FmReceiver::violations_extra() const {
  std::ostringstream o;
  o << " fm_overlap=" << overlap_ << " fm_bad_access=" << bad_access_ << " fm_while_off=" << while_off_
    << " fm_early=" << early_;
  return o.str();
}

void FmReceiver::clear_violations() { overlap_ = bad_access_ = while_off_ = early_ = 0; }

}  // namespace kvlsim

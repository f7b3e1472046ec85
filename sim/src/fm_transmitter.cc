/*
 * Plays the register side of an FM transmitter chip on the simulator's event loop. Commands are
 * checked, logged and applied at once, then answered from a timer, while tuning, scanning and
 * sending RDS end in a further timer that raises a flag. raise() sends an interrupt for new flags
 * under the mask in register 0xBB, and the host fetches and clears them by reading 0xBF. Several
 * registers give back something other than what was written, so the two directions are handled
 * apart. Control verbs set signal levels and faults and show what was sent.
 */
#include "fm_transmitter.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kvlsim {

namespace {

constexpr uint8_t kOk = 0x00, kUnknown = 0x01, kBadParams = 0x12;
constexpr uint16_t kTuneDone = 0x0008, kAudio = 0x0010, kScanDone = 0x0020, kRdsDone = 0x0100;
// An HCI command holds at most 255 parameter bytes, and the register number and direction take
// two.
constexpr size_t kMaxBlock = 253;

bool num(const std::string& s, long* out) { return fm_num(s, out); }

}  // namespace

FmTransmitter::FmTransmitter(Loop& loop, Reply reply, Interrupt irq)
    : loop_(loop), reply_(std::move(reply)), irq_(std::move(irq)) {}

// Bytes a write carries: 1, 2, 0 for a block (1 to 253 bytes), -1 for a
// register the chip lacks, -2 for a register that is only read.
int FmTransmitter::width_of(uint8_t reg) {
  // Every second register of this range exists: 0x51 is 2 above 0x4F and takes 2 bytes, while 0x52
  // is 3 above and is lacking.
  if (reg >= 0x4F && reg <= 0x5D) return (reg - 0x4F) % 2 == 0 ? 2 : -1;
  switch (reg) {
    case 0x63: case 0x6D: case 0x70: case 0x72: case 0x74: case 0x75: case 0x7B: case 0x7C: case 0x7D:
    case 0x7E: case 0x97: case 0xA3: case 0xA6: case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAD:
    case 0xAF: case 0xB0: case 0xB1: case 0xC9: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD7:
      return 1;
    case 0x6B: case 0x77: case 0x79: case 0xA4: case 0xBB: return 2;
    case 0x80: return 0;
    case 0x71: case 0xBF: case 0xD0: case 0xFF: return -2;
    default: return -1;
  }
}

// Replies are in timers_ too, so a command still unanswered here gets no reply. Measured levels,
// delays, faults, counters and the RDS blocks already committed stay.
void FmTransmitter::reset() {
  for (uint64_t t : timers_) loop_.cancel(t);
  timers_.clear();
  regs_.clear();
  flags_ = 0;
  page_ = 0;
  audio_armed_ = false;
  audio_status_ = 0;
  list_.clear();
  rds_blocks_.clear();
  irq_read_due_ = false;
}

uint16_t FmTransmitter::reg16(uint8_t r) const {
  auto it = regs_.find(r);
  return it == regs_.end() ? 0 : uint16_t(it->second);
}

// Channel spacing in 10 kHz units from the spacing register.
uint8_t FmTransmitter::spacing() const {
  // That is 50, 100 or 200 kHz; register values above 2 count as 2.
  static const uint8_t kBw[3] = {5, 10, 20};
  uint16_t v = reg16(0x6D);
  return kBw[v > 2 ? 2 : v];
}

// Channel 0 by the region in the control register: 87.50 MHz in regions
// 0 and 2, 76.00 MHz in region 1.
uint16_t FmTransmitter::base() const { return ((reg16(0xA3) >> 6) & 3) == 1 ? 7600 : 8750; }

// Levels are set for exact frequencies in 10 kHz units; any other frequency has the noise level.
int FmTransmitter::rssi_at(uint16_t f10) const {
  auto it = rssi_.find(f10);
  return it == rssi_.end() ? noise_dbm_ : it->second;
}

// Runs fn when an operation ends and records the timer so that reset() can cancel it.
void FmTransmitter::later(std::function<void()> fn) {
  timers_.push_back(loop_.after(op_ms_, std::move(fn)));
}

void FmTransmitter::answer(uint8_t status, uint8_t reg, uint8_t rw, const Bytes& data, bool lost) {
  Writer w;
  w.u8(status).u8(reg).u8(rw).bytes(data);
  Bytes ret = w.take();
  // A lost answer still reaches reply_ after the usual delay, with the flag telling it so.
  timers_.push_back(loop_.after(reply_ms_, [this, ret, lost] { reply_(ret, lost); }));
}

void FmTransmitter::command(std::span<const uint8_t> p) {
  if (p.size() < 3 || p[1] > 1) {
    ++bad_access_;
    return answer(kBadParams, p.empty() ? 0 : p[0], p.size() > 1 ? p[1] : 0, {});
  }
  uint8_t reg = p[0], rw = p[1];
  auto d = p.subspan(2);
  accesses_.add(loop_.now_ms(), reg, rw, d);
  int w = width_of(reg);
  // A read has one byte, the count, and is allowed on any register the chip has. An empty block
  // can't get here, as a command needs at least three bytes.
  bool bad = w == -1 || (rw == 1 && d.size() != 1) ||
             (rw == 0 && (w == -2 || (w > 0 && d.size() != size_t(w)) || (w == 0 && d.size() > kMaxBlock)));
  if (bad) {
    ++bad_access_;
    std::fprintf(stderr, "kvlsim: FM TX access refused: register 0x%02X %s of %zu bytes\n", reg,
                 rw ? "read" : "write", d.size());
    return answer(w == -1 ? kUnknown : kBadParams, reg, rw, {});
  }
  // The result list is read on the receiver's page, everything else but
  // the page register itself on the transmitter's.
  bool want_rx = reg == 0xFF;
  // An access on the wrong page is counted but still carried out, so the host sees a normal reply.
  if (reg != 0xAB && page_ != (want_rx ? 0 : 1)) {
    ++wrong_page_;
    std::fprintf(stderr, "kvlsim: FM TX register 0x%02X on page %d\n", reg, page_);
  }
  if (rw == 0) {
    write_reg(reg, d);
    return answer(kOk, reg, 0, {});
  }
  bool lost = false;
  // Only the first flag read after an interrupt can be lost, so a host that polls doesn't use up
  // the fault. The flags are cleared all the same, and a repeated read doesn't bring them back.
  if (reg == 0xBF && irq_read_due_) {
    irq_read_due_ = false;
    if (drop_irq_reads_ > 0) {
      --drop_irq_reads_;
      lost = true;
    }
  }
  answer(kOk, reg, 1, read_reg(reg, d[0]), lost);
}

void FmTransmitter::write_reg(uint8_t reg, std::span<const uint8_t> d) {
  // Blocks are queued in order and leave before the code below, which packs at most four bytes
  // into a value.
  if (reg == 0x80) {
    rds_blocks_.emplace_back(d.begin(), d.end());
    return;
  }
  uint32_t v = 0;
  for (size_t i = 0; i < d.size(); ++i) v |= uint32_t(d[i]) << (8 * i);
  regs_[reg] = v;
  switch (reg) {
    case 0xAB: page_ = uint8_t(v); break;
    case 0xBB:
      if ((flags_ & v) && irq_signal_) {
        // Set before the callback, since the host may read the flags from inside it.
        irq_read_due_ = true;
        irq_();
      }
      break;
    case 0x6B: later([this] { raise(kTuneDone); }); break;
    case 0x79: {  // the end frequency starts the scan from the start frequency
      // Register 0x77 has to be written first, as its value is taken now; the spacing is read when
      // the scan ends. From 8750 to 8800 with a spacing of 10 the list gets six levels, both ends
      // included.
      uint16_t from = reg16(0x77), to = uint16_t(v);
      later([this, from, to] {
        list_.clear();
        for (long f = from; f <= to; f += spacing()) list_.push_back(uint8_t(int8_t(rssi_at(uint16_t(f)))));
        scan_rssi_ = uint8_t(int8_t(rssi_at(from)));
        raise(kScanDone);
      });
      break;
    }
    case 0xB1:
      // Any value written here commits the queued blocks together; until then fmtx-rds doesn't
      // show them.
      rds_sent_.insert(rds_sent_.end(), rds_blocks_.begin(), rds_blocks_.end());
      rds_blocks_.clear();
      later([this] { raise(kRdsDone); });
      break;
    case 0xD7: audio_armed_ = (v & 0x20) != 0; break;
    default: break;
  }
}

Bytes FmTransmitter::read_reg(uint8_t reg, size_t count) {
  Bytes out;
  auto le = [&](uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  switch (reg) {
    case 0xBF:
      le(flags_, count);
      flags_ = 0;
      break;
    // Reads give the level found at the start of the last scan, not the start frequency written
    // here.
    case 0x77: le(scan_rssi_, count); break;
    // The level on the frequency now set: channel 126 with a spacing of 10 from 8750 is 10010, or
    // 100.10 MHz.
    case 0xD0: le(uint8_t(int8_t(rssi_at(uint16_t(base() + spacing() * reg16(0x6B))))), count); break;
    // A write arms the audio detector through bit 5; a read gives the detected status instead.
    case 0xD7: le(audio_status_, count); break;
    case 0xFF:
      out = list_;
      // Cut or filled with zeros to the count asked for. The list stays and can be read again.
      out.resize(count, 0);
      break;
    default: {
      auto it = regs_.find(reg);
      le(it == regs_.end() ? 0 : it->second, count);
      break;
    }
  }
  return out;
}

// Only flags that were clear and are in the mask interrupt; one not yet read from 0xBF stays
// silent when raised again.
void FmTransmitter::raise(uint16_t flags) {
  uint16_t before = flags_;
  flags_ |= flags;
  if ((flags_ & ~before & reg16(0xBB)) != 0 && irq_signal_) {
    irq_read_due_ = true;
    irq_();
  }
}

// Expects at least the verb in a; an empty result means that the verb is not for this class.
std::string FmTransmitter::control(const std::vector<std::string>& a) {
  const std::string& verb = a[0];
  if (verb.rfind("fmtx-", 0) != 0) return "";
  auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
  long n = 0, m = 0;
  if (verb == "fmtx-status") {
    std::ostringstream o;
    o << "ok page=" << int(page_) << " freq=" << (base() + spacing() * reg16(0x6B)) << " pa=" << reg16(0x72)
      << " mute=" << reg16(0x63) << " ctrl=" << reg16(0xA3) << " mask=" << reg16(0xBB) << " flags=" << flags_
      << " rds_mode=" << reg16(0xAA) << " pi=" << reg16(0xA4) << " rds_type=" << reg16(0xA6)
      << " af=" << reg16(0xA8) << " accesses=" << accesses_.size();
    return o.str();
  }
  if (verb == "fmtx-accesses") return accesses_.control(arg(1));  // "ms:reg:r|w:data" in order
  if (verb == "fmtx-rds") {  // the committed RDS blocks, oldest first
    std::string s = "ok";
    for (const Bytes& b : rds_sent_) s += " " + to_hex(b);
    // Cleared after the text is built, so the blocks being dropped are still reported.
    if (arg(1) == "clear") rds_sent_.clear();
    return s;
  }
  if (verb == "fmtx-rssi") {  // fmtx-rssi F10 DBM: the level measured on one frequency
    if (!num(arg(1), &n) || !num(arg(2), &m) || m > -1 || m < -127) return "err usage: fmtx-rssi F10 DBM";
    rssi_[uint16_t(n)] = int(m);
    return "ok";
  }
  if (verb == "fmtx-noise") {
    if (!num(arg(1), &n) || n > -1 || n < -127) return "err usage: fmtx-noise DBM";
    noise_dbm_ = int(n);
    return "ok";
  }
  if (verb == "fmtx-audio") {  // fmtx-audio STATUS: audio detected, if armed
    if (!num(arg(1), &n) || n < 0 || n > 3) return "err usage: fmtx-audio 0..3";
    // Stored even when the detector isn't armed, so a read of 0xD7 shows it although no flag
    // rises.
    audio_status_ = uint8_t(n);
    if (!audio_armed_) return "ok not armed";
    raise(kAudio);
    return "ok";
  }
  if (verb == "fmtx-irq") {  // fmtx-irq FLAGS [event]: raise flags; "event" sends the interrupt whatever the mask
    if (!num(arg(1), &n) || n <= 0 || n > 0xFFFF) return "err usage: fmtx-irq FLAGS [event]";
    raise(uint16_t(n));
    if (arg(2) == "event") {
      // This way also passes by fmtx-irq-signal, and the next flag read counts as the answer to an
      // interrupt.
      irq_read_due_ = true;
      irq_();
    }
    return "ok";
  }
  if (verb == "fmtx-irq-signal") {
    if (arg(1) != "on" && arg(1) != "off") return "err usage: fmtx-irq-signal on|off";
    irq_signal_ = arg(1) == "on";
    return "ok";
  }
  if (verb == "fmtx-fault") {  // drop-irq-read N: the flag reads after the next N interrupts get no answer
    if (arg(1) != "drop-irq-read" || !num(arg(2), &n) || n < 0) return "err usage: fmtx-fault drop-irq-read N";
    drop_irq_reads_ = int(n);
    return "ok";
  }
  if (verb == "fmtx-timing") {
    if (!num(arg(1), &n) || !num(arg(2), &m) || n < 0 || m < 0) return "err usage: fmtx-timing REPLY OP";
    // Applies to timers started from now on; those already running keep their delay.
    reply_ms_ = int(n), op_ms_ = int(m);
    return "ok";
  }
  return "err unknown command '" + verb + "'";
}

std::string FmTransmitter::violations_extra() const {
  std::ostringstream o;
  o << " fmtx_bad_access=" << bad_access_ << " fmtx_wrong_page=" << wrong_page_;
  return o.str();
}

void FmTransmitter::clear_violations() { bad_access_ = wrong_page_ = 0; }

}  // namespace kvlsim

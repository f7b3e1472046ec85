#include "controller.h"

#include "h4.h"
#include "hci_status.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace kvlsim {

namespace {

enum : uint8_t {
  kEvInquiryComplete = 0x01,
  kEvConnectionComplete = 0x03,
  kEvDisconnectionComplete = 0x05,
  kEvRemoteNameComplete = 0x07,
  kEvCommandComplete = 0x0E,
  kEvCommandStatus = 0x0F,
  kEvHardwareError = 0x10,
  kEvReturnLinkKeys = 0x15,
  kEvVendor = 0xFF,
};

constexpr uint16_t kOpReset = 0x0C03;
constexpr uint16_t kOpHostCompleted = 0x0C35;
constexpr uint32_t kDefaultSpeed = 115200;
constexpr size_t kNameLen = 248;
constexpr size_t kMaxStoredKeys = 16;
// How long the controller hears nothing after the minidriver command and
// after Launch RAM.
constexpr int64_t kMinidriverDeadMs = 50;
constexpr int64_t kLaunchDeadMs = 250;
constexpr int64_t kDeadSlackMs = 5;

// Speeds the controller's UART can run at.
constexpr uint32_t kSpeeds[] = {300,    600,    1200,    2400,    9600,    19200,
                                57600,  115200, 230400,  460800,  921600,  1000000,
                                1500000, 2000000, 3000000, 4000000};

}  // namespace

// How the controller answers each standard command: the parameter length
// it expects (-1: variable) and whether Command Complete (kCC) or Command
// Status (kCS) answers it. kNone: no answer (Host Number Of Completed
// Packets). kAmp: commands of an AMP controller, unknown to this one.
struct Controller::Spec {
  uint16_t op;
  int16_t len;
  enum Kind : uint8_t { kCC, kCS, kNone, kAmpCC, kAmpCS } kind;
};

const Controller::Spec* Controller::find_spec(uint16_t op) {
  using S = Spec;
  static const Spec table[] = {
      {0x0000, 0, S::kCC},
      // Link control
      {0x0401, 5, S::kCS}, {0x0402, 0, S::kCC}, {0x0403, 9, S::kCC}, {0x0404, 0, S::kCC},
      {0x0405, 13, S::kCS}, {0x0406, 3, S::kCS}, {0x0407, 4, S::kCS}, {0x0408, 6, S::kCC},
      {0x0409, 7, S::kCS}, {0x040A, 7, S::kCS}, {0x040B, 22, S::kCC}, {0x040C, 6, S::kCC},
      {0x040D, 23, S::kCC}, {0x040E, 6, S::kCC}, {0x040F, 4, S::kCS}, {0x0411, 2, S::kCS},
      {0x0413, 3, S::kCS}, {0x0415, 2, S::kCS}, {0x0417, 1, S::kCS}, {0x0419, 10, S::kCS},
      {0x041A, 6, S::kCC}, {0x041B, 2, S::kCS}, {0x041C, 3, S::kCS}, {0x041D, 2, S::kCS},
      {0x041F, 2, S::kCS}, {0x0420, 2, S::kCC}, {0x0428, 17, S::kCS}, {0x0429, 21, S::kCS},
      {0x042A, 7, S::kCS}, {0x042B, 9, S::kCC}, {0x042C, 6, S::kCC}, {0x042D, 6, S::kCC},
      {0x042E, 10, S::kCC}, {0x042F, 6, S::kCC}, {0x0430, 38, S::kCC}, {0x0433, 6, S::kCC},
      {0x0434, 7, S::kCC}, {0x0435, -1, S::kAmpCS}, {0x0436, -1, S::kAmpCS},
      {0x0437, -1, S::kAmpCS}, {0x0438, -1, S::kAmpCS}, {0x0439, -1, S::kAmpCS},
      {0x043A, -1, S::kAmpCS}, {0x043B, -1, S::kAmpCC}, {0x043C, -1, S::kAmpCS},
      // Link policy
      {0x0801, 6, S::kCS}, {0x0803, 10, S::kCS}, {0x0804, 2, S::kCS}, {0x0805, 6, S::kCS},
      {0x0806, 2, S::kCS}, {0x0807, 20, S::kCS}, {0x0809, 2, S::kCC}, {0x080B, 7, S::kCS},
      {0x080C, 2, S::kCC}, {0x080D, 4, S::kCC}, {0x080E, 0, S::kCC}, {0x080F, 2, S::kCC},
      {0x0810, 21, S::kCS}, {0x0811, 8, S::kCC},
      // Controller and baseband
      {0x0C01, 8, S::kCC}, {0x0C03, 0, S::kCC}, {0x0C05, -1, S::kCC}, {0x0C08, 2, S::kCC},
      {0x0C09, 0, S::kCC}, {0x0C0A, 1, S::kCC}, {0x0C0B, 0, S::kCC}, {0x0C0D, 7, S::kCC},
      {0x0C11, -1, S::kCC}, {0x0C12, 7, S::kCC}, {0x0C13, 248, S::kCC}, {0x0C14, 0, S::kCC},
      {0x0C15, 0, S::kCC}, {0x0C16, 2, S::kCC}, {0x0C17, 0, S::kCC}, {0x0C18, 2, S::kCC},
      {0x0C19, 0, S::kCC}, {0x0C1A, 1, S::kCC}, {0x0C1B, 0, S::kCC}, {0x0C1C, 4, S::kCC},
      {0x0C1D, 0, S::kCC}, {0x0C1E, 4, S::kCC}, {0x0C1F, 0, S::kCC}, {0x0C20, 1, S::kCC},
      {0x0C21, 0, S::kCC}, {0x0C22, 1, S::kCC}, {0x0C23, 0, S::kCC}, {0x0C24, 3, S::kCC},
      {0x0C25, 0, S::kCC}, {0x0C26, 2, S::kCC}, {0x0C27, 2, S::kCC}, {0x0C28, 4, S::kCC},
      {0x0C29, 0, S::kCC}, {0x0C2A, 1, S::kCC}, {0x0C2B, 0, S::kCC}, {0x0C2C, 1, S::kCC},
      {0x0C2D, 3, S::kCC}, {0x0C2E, 0, S::kCC}, {0x0C2F, 1, S::kCC}, {0x0C31, 1, S::kCC},
      {0x0C33, 7, S::kCC}, {0x0C35, -1, S::kNone}, {0x0C36, 2, S::kCC}, {0x0C37, 4, S::kCC},
      {0x0C38, 0, S::kCC}, {0x0C39, 0, S::kCC}, {0x0C3A, -1, S::kCC}, {0x0C3B, 0, S::kCC},
      {0x0C3C, 1, S::kCC}, {0x0C3D, 0, S::kCC}, {0x0C3E, 1, S::kCC}, {0x0C3F, 10, S::kCC},
      {0x0C42, 0, S::kCC}, {0x0C43, 1, S::kCC}, {0x0C44, 0, S::kCC}, {0x0C45, 1, S::kCC},
      {0x0C46, 0, S::kCC}, {0x0C47, 1, S::kCC}, {0x0C48, 0, S::kCC}, {0x0C49, 1, S::kCC},
      {0x0C51, 0, S::kCC}, {0x0C52, 241, S::kCC}, {0x0C53, 2, S::kCS}, {0x0C55, 0, S::kCC},
      {0x0C56, 1, S::kCC}, {0x0C57, 0, S::kCC}, {0x0C58, 0, S::kCC}, {0x0C59, 1, S::kCC},
      {0x0C5A, 0, S::kCC}, {0x0C5B, 1, S::kCC}, {0x0C5F, 3, S::kCS}, {0x0C60, 7, S::kCC},
      {0x0C61, -1, S::kAmpCC}, {0x0C62, -1, S::kAmpCC}, {0x0C63, 8, S::kCC},
      {0x0C64, 0, S::kCC}, {0x0C65, 5, S::kCC}, {0x0C66, 0, S::kCC}, {0x0C67, 1, S::kCC},
      {0x0C69, -1, S::kAmpCC}, {0x0C6A, -1, S::kAmpCC}, {0x0C6B, -1, S::kAmpCS},
      // Informational
      {0x1001, 0, S::kCC}, {0x1002, 0, S::kCC}, {0x1003, 0, S::kCC}, {0x1004, 1, S::kCC},
      {0x1005, 0, S::kCC}, {0x1007, 0, S::kCC}, {0x1009, 0, S::kCC}, {0x100A, 0, S::kCC},
      // Status
      {0x1401, 2, S::kCC}, {0x1402, 2, S::kCC}, {0x1403, 2, S::kCC}, {0x1405, 2, S::kCC},
      {0x1406, 2, S::kCC}, {0x1407, 3, S::kCC}, {0x1408, 2, S::kCC},
      {0x1409, -1, S::kAmpCC}, {0x140A, -1, S::kAmpCC}, {0x140B, -1, S::kAmpCC},
      // Testing
      {0x1801, 0, S::kCC}, {0x1802, 1, S::kCC}, {0x1803, 0, S::kCC}, {0x1804, 1, S::kCC},
  };
  for (const Spec& s : table) {
    if (s.op == op) return &s;
  }
  return nullptr;
}

Controller::Controller(int index, const Identity& id, Loop& loop)
    : index_(index), id_(id), loop_(loop), link_faults_(id.link_faults) {
  std::seed_seq seq{id.seed, uint32_t(index)};
  rng_.seed(seq);
  fm_ = std::make_unique<FmReceiver>(
      loop_, id_.lmp_subversion, [this](const Bytes& ret) { complete(0xFC15, ret); },
      [this] {
        uint8_t sub = 0x08;
        event(kEvVendor, {&sub, 1});
      });
  fmtx_ = std::make_unique<FmTransmitter>(
      loop_,
      [this](const Bytes& ret, bool lost) {
        if (!lost) return complete(0xFC82, ret);
        lost_answer(id_.credits);  // the answer was lost on the line
      },
      [this] {
        uint8_t sub = 0x08;
        event(kEvVendor, {&sub, 1});
      });
  tst_ = std::make_unique<TestCommands>(
      loop_, [this](uint16_t op, const Bytes& ret) { complete(op, ret); },
      [this](const Bytes& params) { event(kEvVendor, params); });
  boot_state();
}

void Controller::reset_state() {
  std::copy(id_.address.rbegin(), id_.address.rend(), address_.begin());  // wire order
  name_ = id_.name;
  name_.resize(kNameLen, 0);
  settings_.clear();
  ssp_debug_ = false;
  auto set = [&](uint16_t read_op, Bytes v) { settings_[read_op] = std::move(v); };
  set(0x0C09, {0});
  set(0x0C15, {0x00, 0x7D});
  set(0x0C17, {0x00, 0x20});
  set(0x0C19, {0});
  set(0x0C1B, {0x00, 0x08, 0x12, 0x00});
  set(0x0C1D, {0x00, 0x10, 0x12, 0x00});
  set(0x0C1F, {0});
  set(0x0C21, {0});
  set(0x0C23, {id_.device_class[2], id_.device_class[1], id_.device_class[0]});
  set(0x0C25, {0x60, 0x00});
  set(0x0C29, {0});
  set(0x0C2B, {0});
  set(0x0C2E, {0});
  set(0x0C39, {1, 0x33, 0x8B, 0x9E});
  set(0x0C3B, {0});
  set(0x0C3D, {0});
  set(0x0C42, {0});
  set(0x0C44, {0});
  set(0x0C46, {0});
  set(0x0C48, {1});
  set(0x0C51, Bytes(241, 0));
  set(0x0C55, {0});
  set(0x0C58, {uint8_t(id_.inq_tx_power)});
  set(0x0C5A, {0});
  set(0x0C64, {0, 0, 0, 0, 0});
  set(0x0C66, {0});
  set(0x080E, {0, 0});
  set(0x1801, {0});
  ssp_mode_ = 0;
  event_mask_ = id_.core_event_mask ? 0x00001FFFFFFFFFFFull : ~uint64_t(0);
  conn_filters_.clear();
  if (tst_) tst_->reset();
  download_mode_ = false;
  avail_credits_ = 1;
  pending_credits_.clear();
}

// Power-up and the reboot into a launched patch: besides the reset state,
// the UART returns to 115200 baud with the default clock and sleep is off.
void Controller::boot_state() {
  reset_state();
  if (fm_) fm_->reset();
  if (fmtx_) fmtx_->reset();
  speed_ = kDefaultSpeed;
  clock_48mhz_ = false;
  sleep_params_.assign(10, 0);
  asleep_ = false;
}

// ---------------------------------------------------------------- output

void Controller::emit(const Bytes& h4) {
  if (!powered_ || silent_ || !out_) return;
  if (stalled_) {  // behind a stalled answer, in order
    held_.push_back(h4);
    return;
  }
  // The host may send as many commands as the last answer's credit byte
  // allows, once it has read that answer.
  out_bytes_ += h4.size();
  if (h4.size() > 4 && h4[0] == kH4Event && (h4[1] == kEvCommandComplete || h4[1] == kEvCommandStatus))
    pending_credits_.emplace_back(out_bytes_, h4[1] == kEvCommandComplete ? h4[3] : h4[4]);
  out_(h4);
}

void Controller::host_read(uint64_t read_upto) {
  while (!pending_credits_.empty() && pending_credits_.front().first <= read_upto) {
    avail_credits_ = pending_credits_.front().second;
    pending_credits_.pop_front();
  }
}

void Controller::event(uint8_t code, std::span<const uint8_t> params) {
  // A link's completed packets are reported before the link goes down.
  if (code == kEvDisconnectionComplete) report_completed();
  // The event mask covers codes 0x01-0x3E but for the answers to commands
  // and the completed packets.
  bool maskable = code >= 0x01 && code <= 0x3E && code != kEvCommandComplete &&
                  code != kEvCommandStatus && code != 0x13;
  if (maskable && !((event_mask_ >> (code - 1)) & 1)) {
    ++masked_events_;
    return;
  }
  Writer w;
  w.u8(kH4Event).u8(code).u8(uint8_t(params.size())).bytes(params);
  emit(w.get());
}

void Controller::complete(uint16_t op, std::span<const uint8_t> ret) {
  Writer w;
  w.u8(id_.credits).u16(op).bytes(ret);
  deliver_answer(op, w.take(), true);
}

void Controller::status(uint16_t op, uint8_t st) {
  Writer w;
  w.u8(st).u8(id_.credits).u16(op);
  deliver_answer(op, w.take(), false);
}

void Controller::deliver_answer(uint16_t op, Bytes params, bool cc) {
  bool drop = false;
  int copies = 1;
  long delay = -1;
  for (Fault& f : faults_) {
    if (f.count <= 0 || (f.opcode && *f.opcode != op)) continue;
    --f.count;
    size_t credit_at = cc ? 0 : 1, opcode_at = cc ? 1 : 2, status_at = cc ? 3 : 0;
    switch (f.kind) {
      case Fault::kDrop: drop = true; break;
      case Fault::kDup: copies = 2; break;
      case Fault::kDelay: delay = f.arg; break;
      case Fault::kCredits: params[credit_at] = uint8_t(f.arg); break;
      case Fault::kMismatch:
        params[opcode_at] = uint8_t(f.arg & 0xFF);
        params[opcode_at + 1] = uint8_t((f.arg >> 8) & 0xFF);
        break;
      case Fault::kStatus:
        if (params.size() > status_at) params[status_at] = uint8_t(f.arg);
        break;
      case Fault::kTruncate: {
        size_t keep = size_t(f.arg) + (cc ? 3 : 0);
        if (keep < params.size()) params.resize(keep);
        break;
      }
      case Fault::kOverlong: {
        size_t n = std::min<size_t>(size_t(f.arg), 255 - std::min<size_t>(params.size(), 255));
        params.insert(params.end(), n, 0xEE);
        break;
      }
    }
  }
  faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                               [](const Fault& f) { return f.count <= 0; }),
                faults_.end());
  if (drop) {
    // The answer was sent and lost on the line: the controller has its
    // credit back all the same.
    lost_answer(params[cc ? 0 : 1]);
    return;
  }
  Writer w;
  w.u8(kH4Event).u8(cc ? kEvCommandComplete : kEvCommandStatus)
      .u8(uint8_t(params.size())).bytes(params);
  Bytes pkt = w.take();
  auto send = [this](const Bytes& p) { emit(p); };
  if (delay == 0 || delay == -2) {
    for (int i = 0; i < copies; ++i) held_.push_back(pkt);
    if (delay == -2) stalled_ = true;
    return;
  }
  if (delay > 0) {
    loop_.after(delay, [send, pkt, copies] {
      for (int i = 0; i < copies; ++i) send(pkt);
    });
    return;
  }
  for (int i = 0; i < copies; ++i) send(pkt);
}

// ---------------------------------------------------------------- input

void Controller::set_power(bool on) {
  if (on == powered_) return;
  air_reset(0x08);
  loop_.cancel(periodic_timer_);
  periodic_timer_ = 0;
  powered_ = on;
  // Both ways the controller loses what it held: off drops it, on starts
  // from the reset state with no patch.
  boot_state();
  patch_running_ = false;
  ram_.clear();
  ram_writes_.clear();
  keys_.clear();
  held_.clear();
  stalled_ = false;
  faults_.clear();
  silent_ = false;
  dead_until_ms_ = -1;
  wake_.level_now(1);
  std::fprintf(stderr, "kvlsim[%d]: power %s\n", index_, on ? "on" : "off");
}

WakeLine::Judge Controller::wake_judge() const {
  uint8_t mode = sleep_params_[0];
  return {powered_ && (mode == 1 || mode == 2 || mode == 7), wake_value()};
}

bool Controller::wake_line_bytes(size_t n, bool tty) {
  const WakeLine::Judge j = wake_judge();
  // The tunnel has no wake line of its own: its bytes are judged at the
  // level of the moment and take no place in the tty's stream.
  uint64_t faults = tty ? wake_.bytes(n, j) : (j.host_drives && wake_level_ != j.wake_value ? n : 0);
  if (faults == 0) return true;
  wake_violations_ += int64_t(faults);
  std::fprintf(stderr, "kvlsim[%d]: %llu host byte(s) while BT_WAKE is at its sleep value\n", index_,
               static_cast<unsigned long long>(faults));
  return false;
}

bool Controller::host_bytes_arrive(std::span<const uint8_t> bytes, bool awake) {
  if (!powered_) return false;
  // A few milliseconds of the window are left to the host's scheduling: a
  // host that waits its time is never caught, one that does not wait is.
  if (dead_until_ms_ >= 0 && loop_.now_ms() < dead_until_ms_ - kDeadSlackMs) {
    dead_time_bytes_ += bytes.size();
    const std::string head = to_hex(bytes.first(std::min<size_t>(bytes.size(), 16)));
    std::fprintf(stderr, "kvlsim[%d]: %zu host byte(s) while the controller restarts (%lld ms early): %s\n",
                 index_, bytes.size(), static_cast<long long>(dead_until_ms_ - loop_.now_ms()), head.c_str());
    if (id_.strict) return false;
  }
  return awake || !id_.strict;
}

void Controller::update_sleep_state() {
  uint8_t mode = sleep_params_[0];
  bool host_drives_wake = mode == 1 || mode == 2 || mode == 7;
  // The BT_WAKE polarity byte: 0 = the line asserted keeps the controller
  // awake; otherwise the line deasserted does.
  bool sleep_now = host_drives_wake && wake_level_ != wake_value();
  if (sleep_now && !asleep_) {
    ++sleeps_;
    last_sleep_ms_ = loop_.now_ms();
  } else if (!sleep_now && asleep_) {
    last_wake_ms_ = loop_.now_ms();
  }
  asleep_ = sleep_now;
}

void Controller::line_message(const std::string& text) {
  line_log_.push_back(text);
  std::istringstream in(text);
  std::string verb;
  in >> verb;
  if (verb == "BT_WAKE") {
    int level = 0;
    if (!(in >> level)) return;
    unsigned long long count = 0;
    if (in >> count) {
      int64_t delta = wake_.level_at(level, count);
      if (delta != 0) {
        // Bytes judged before this level arrived were sent at it.
        wake_violations_ = std::max<int64_t>(0, wake_violations_ + delta);
        std::fprintf(stderr, "kvlsim[%d]: a late BT_WAKE %d changes the wake fault count by %lld\n", index_,
                     level, static_cast<long long>(delta));
      }
    } else {
      wake_.level_now(level);
    }
  } else if (verb == "OPEN") {
    wake_.open();
  } else if (verb == "CLOSE") {
    unsigned long long count = 0;
    if (in >> count) wake_.close(count);
  }
}

void Controller::host_command(uint16_t op, std::span<const uint8_t> params) {
  Writer w;
  w.u8(kH4Command).u16(op).u8(uint8_t(params.size())).bytes(params);
  own_host_ = true;  // the simulator's own host keeps no credit count
  host_packet(w.get());
}

void Controller::host_packet(const Bytes& pkt) {
  if (!powered_ || pkt.empty()) return;
  switch (pkt[0]) {
    case kH4Command: {
      uint16_t op = uint16_t(pkt[1] | (pkt[2] << 8));
      commands_.emplace_back(pkt.begin() + 1, pkt.end());
      if (op != kOpReset && op != kOpHostCompleted && !own_host_) {
        if (avail_credits_ <= 0) {
          ++credit_violations_;
          std::fprintf(stderr, "kvlsim[%d]: command 0x%04X without a credit\n", index_, op);
        } else {
          --avail_credits_;
        }
      }
      if (silent_) return;
      command(op, std::span<const uint8_t>(pkt).subspan(4));
      break;
    }
    case kH4Acl: ++acl_from_host_; air_data(pkt); break;
    case kH4Sco: ++sco_from_host_; air_data(pkt); break;
    default: ++diag_from_host_; break;
  }
}

void Controller::command(uint16_t op, std::span<const uint8_t> p) {
  if ((op >> 10) == 0x3F) {
    vendor(op, p);
    return;
  }
  const Spec* spec = find_spec(op);
  if (!spec) {
    uint8_t st = kUnknownCommand;
    complete(op, {&st, 1});
    return;
  }
  if (spec->kind == Spec::kNone) return;
  if (spec->kind == Spec::kAmpCS) {
    status(op, kUnknownCommand);
    return;
  }
  if (spec->kind == Spec::kAmpCC) {
    uint8_t st = kUnknownCommand;
    complete(op, {&st, 1});
    return;
  }
  if (spec->len >= 0 && p.size() != size_t(spec->len)) {
    if (spec->kind == Spec::kCS) {
      status(op, kInvalidParams);
    } else {
      uint8_t st = kInvalidParams;
      complete(op, {&st, 1});
    }
    return;
  }
  standard(op, p, *spec);
}

void Controller::standard(uint16_t op, std::span<const uint8_t> p, const Spec& spec) {
  Writer r;  // return parameters of Command Complete
  Reader in(p);
  auto ok = [&] { r.u8(kSuccess); };
  auto echo_handle = [&](uint8_t st) { r.u8(st).bytes(p.subspan(0, 2)); };
  auto echo_addr = [&](uint8_t st) { r.u8(st).bytes(p.subspan(0, 6)); };

  if (spec.kind == Spec::kCS && air_link_fault(op, p)) return;
  if (spec.kind == Spec::kCS && air_command(op, p)) return;
  if (spec.kind == Spec::kCC && air_complete(op, p)) return;
  if (spec.kind == Spec::kCS) {
    // No peer in range: what needs a peer fails the
    // way it would when none answers.
    switch (op) {
      case 0x0401:  // Inquiry: nothing in range
        start_inquiry(p, false);
        return;
      case 0x0405:  // Create Connection, Remote Name Request: nobody
      case 0x0419:  // answers the page, which times out
        status(op, kSuccess);
        page_nobody(op, p);
        return;
      default:
        status(op, kUnknownConnection);
        return;
    }
  }

  // A read of a stored setting, or the write that belongs to it.
  if (auto it = settings_.find(op); it != settings_.end()) {
    ok();
    r.bytes(it->second);
    complete(op, r.get());
    return;
  }
  if (auto it = settings_.find(uint16_t(op - 1)); it != settings_.end() && op != 0x0C14) {
    uint8_t v = p.empty() ? 0 : p[0];
    uint8_t st = kSuccess;
    switch (op) {
      case 0x0C0A: case 0x0C20: case 0x0C43: case 0x0C47: case 0x0C56: case 0x0C22:
        if (v > 1) st = kInvalidParams;
        break;
      case 0x0C1A: if (v > 3) st = kInvalidParams; break;
      case 0x0C45: if (v > 2) st = kInvalidParams; break;
      case 0x0C18: case 0x0C16:
        if (p[0] == 0 && p[1] == 0) st = kInvalidParams;
        break;
      case 0x0C52: if (v > 1) st = kInvalidParams; break;
      case 0x0C3A:
        if (p.empty() || p[0] < 1 || p[0] > 4 || p.size() != size_t(1 + 3 * p[0]))
          st = kInvalidParams;
        break;
    }
    if (st == kSuccess) {
      it->second.assign(p.begin(), p.end());
      if (op == 0x0C56) {
        ssp_mode_ = v;
        id_.features_page1[0] = uint8_t((id_.features_page1[0] & ~1u) | (v & 1));
      }
    }
    r.u8(st);
    complete(op, r.get());
    return;
  }

  switch (op) {
    case 0x0000:  // No operation: a credit-only answer
      complete(0, {});
      return;
    case kOpReset:
      air_reset(0x08);
      reset_state();
      avail_credits_ = 0;  // until the host has read the answer
      held_.clear();
      stalled_ = false;
      ok();
      break;
    case 0x0C13:  // Change Local Name
      name_.assign(p.begin(), p.end());
      ok();
      break;
    case 0x0C14:
      ok();
      r.bytes(name_);
      break;
    case 0x0C05: {  // Set Event Filter
      uint8_t type = in.u8();
      uint8_t st = kSuccess;
      if (!in.ok() || type > 2) {
        st = kInvalidParams;
      } else if (type == 0) {
        if (p.size() != 1) st = kInvalidParams;
      } else {
        uint8_t cond = in.u8();
        size_t need = 0;
        if (type == 1) need = cond == 0 ? 0 : cond == 1 ? 6 : cond == 2 ? 6 : 255;
        if (type == 2) need = cond == 0 ? 1 : cond == 1 ? 7 : cond == 2 ? 7 : 255;
        if (!in.ok() || in.left() != need) st = kInvalidParams;
        if (st == kSuccess && type == 2) {
          Bytes rest(p.begin() + 2, p.end());
          uint8_t flag = rest.back();
          if (flag < 1 || flag > 3) st = kInvalidParams;
          else conn_filters_.push_back({cond, Bytes(rest.begin(), rest.end() - 1), flag});
        }
      }
      if (st == kSuccess && type == 0) conn_filters_.clear();
      r.u8(st);
      break;
    }
    case 0x0C0D: {  // Read Stored Link Key
      bool all = p[6] == 1;
      Bytes want(p.begin(), p.begin() + 6);
      uint16_t n = 0;
      for (auto& [addr, key] : keys_) {
        if (!all && !std::equal(addr.begin(), addr.end(), want.begin())) continue;
        Writer e;
        e.u8(1).bytes(addr).bytes(key);
        event(kEvReturnLinkKeys, e.get());
        ++n;
      }
      ok();
      r.u16(kMaxStoredKeys).u16(n);
      break;
    }
    case 0x0C11: {  // Write Stored Link Key
      uint8_t n = p.empty() ? 0 : p[0];
      if (p.size() != size_t(1 + 22 * n)) {
        r.u8(kInvalidParams).u8(0);
        break;
      }
      uint8_t written = 0;
      for (uint8_t i = 0; i < n; ++i) {
        std::array<uint8_t, 6> a;
        std::array<uint8_t, 16> k;
        std::copy_n(p.begin() + 1 + 6 * i, 6, a.begin());
        std::copy_n(p.begin() + 1 + 6 * n + 16 * i, 16, k.begin());
        auto it = std::find_if(keys_.begin(), keys_.end(),
                               [&](auto& e) { return e.first == a; });
        if (it != keys_.end()) {
          it->second = k;
        } else if (keys_.size() < kMaxStoredKeys) {
          keys_.emplace_back(a, k);
        } else {
          continue;
        }
        ++written;
      }
      ok();
      r.u8(written);
      break;
    }
    case 0x0C12: {  // Delete Stored Link Key
      bool all = p[6] == 1;
      size_t before = keys_.size();
      std::erase_if(keys_, [&](auto& e) {
        return all || std::equal(e.first.begin(), e.first.end(), p.begin());
      });
      ok();
      r.u16(uint16_t(before - keys_.size()));
      break;
    }
    case 0x0C57: {  // Read Local OOB Data: new values at every read
      ok();
      ++oob_counter_;
      for (int half = 0; half < 2; ++half) {
        Bytes v;
        for (int i = 0; i < 16; ++i) {
          v.push_back(uint8_t(address_[size_t(i % 6)] * 31 + oob_counter_ * 17 + i * 7 + half * 101));
        }
        r.bytes(v);
        last_oob_[size_t(half)] = v;
      }
      break;
    }
    case 0x0C38: ok(); r.u8(4); break;
    case 0x0C3F: {  // Set AFH Host Channel Classification: bit 79 reserved
      r.u8((p[9] & 0x80) ? kInvalidParams : kSuccess);
      break;
    }
    case 0x0C01: {  // Set Event Mask
      uint64_t m = 0;
      for (size_t i = 0; i < 8; ++i) m |= uint64_t(p[i]) << (8 * i);
      event_mask_ = m;
      ok();
      break;
    }
    case 0x0C63: case 0x0C0B: case 0x0C31: case 0x0C33:
    case 0x0C3C: case 0x0C3E: case 0x1802: case 0x1803:
      ok();
      break;
    case 0x1804:  // Write Simple Pairing Debug Mode: its keys are debug keys
      ssp_debug_ = p[0] != 0;
      ok();
      break;
    case 0x0403: {  // Periodic Inquiry Mode: a round now, then one per minimum period
      uint16_t maxp = uint16_t(p[0] | p[1] << 8), minp = uint16_t(p[2] | p[3] << 8);
      if (!(maxp > minp && minp > p[7]) || p[7] < 1 || p[7] > 0x30) {
        r.u8(kInvalidParams);
        break;
      }
      ok();
      complete(op, r.get());
      loop_.cancel(periodic_timer_);
      Bytes inq(p.begin() + 4, p.end());  // LAP, length, responses
      int64_t period = air_ms(double(minp) * 1280);
      periodic_fn_ = [this, inq, period] {
        start_inquiry(inq, true);
        periodic_timer_ = loop_.after(period, periodic_fn_);
      };
      periodic_fn_();
      return;
    }
    case 0x0404:  // Exit Periodic Inquiry Mode: the round under way ends too
      loop_.cancel(periodic_timer_);
      periodic_timer_ = 0;
      end_inquiry(false);
      ok();
      break;
    case 0x0402:  // Inquiry Cancel: no Inquiry Complete follows
      if (!inquiring_) {
        r.u8(kCommandDisallowed);
        break;
      }
      end_inquiry(false);
      ok();
      break;
    case 0x1001:
      ok();
      r.u8(id_.hci_version).u16(id_.hci_revision).u8(id_.lmp_version)
          .u16(id_.manufacturer).u16(id_.lmp_subversion);
      break;
    case 0x1002:
      ok();
      for (int i = 0; i < 64; ++i) r.u8(0xFF);
      break;
    case 0x1003:
      ok();
      r.bytes(id_.features);
      break;
    case 0x1004: {
      uint8_t page = p[0];
      if (page > 1) {
        r.u8(kInvalidParams).u8(page).u8(1).zeros(8);
        break;
      }
      ok();
      r.u8(page).u8(1).bytes(page == 0 ? id_.features : id_.features_page1);
      break;
    }
    case 0x1005:
      ok();
      r.u16(id_.acl_len).u8(id_.sco_len).u16(id_.acl_num).u16(id_.sco_num);
      break;
    case 0x1007: ok(); r.u8(0); break;
    case 0x1009:
      ok();
      r.bytes(address_);
      break;
    case 0x100A:
      ok();
      r.u16(id_.acl_len).u16(id_.acl_len).u16(id_.acl_num);
      break;
    // Commands on a connection handle: there is no connection.
    case 0x0420: echo_handle(kUnknownConnection); r.u8(0).zeros(4); break;
    case 0x0809: echo_handle(kUnknownConnection); r.u8(0); break;
    case 0x080C: echo_handle(kUnknownConnection); r.u16(0); break;
    case 0x080D: case 0x0811: case 0x0C08: case 0x0C28: case 0x0C37: case 0x1402:
      echo_handle(kUnknownConnection);
      break;
    case 0x0C27: case 0x0C36: case 0x1401: echo_handle(kUnknownConnection); r.u16(0); break;
    case 0x0C2D: echo_handle(kUnknownConnection); r.u8(0); break;
    case 0x1403: echo_handle(kUnknownConnection); r.u8(0); break;
    case 0x1405: echo_handle(kUnknownConnection); r.u8(0); break;
    case 0x1406: echo_handle(kUnknownConnection); r.u8(0).zeros(10); break;
    case 0x1407: {
      if (p[2] == 0) {  // the local clock needs no connection
        ok();
        r.bytes(p.subspan(0, 2)).u32(uint32_t(loop_.now_ms() * 3200 / 1000) & 0x0FFFFFFF)
            .u16(0);
      } else {
        echo_handle(kUnknownConnection);
        r.u32(0).u16(0);
      }
      break;
    }
    case 0x1408: echo_handle(kUnknownConnection); r.u8(0); break;
    // Replies that name a peer: no request of that peer is pending.
    case 0x0408: case 0x040B: case 0x040C: case 0x040D: case 0x040E: case 0x041A:
    case 0x042B: case 0x042C: case 0x042D: case 0x042E: case 0x042F: case 0x0430:
    case 0x0433: case 0x0434: case 0x0C60:
      echo_addr(kUnknownConnection);
      break;
    default:
      r.u8(kUnknownCommand);
      break;
  }
  complete(op, r.get());
}

// ---------------------------------------------------------------- vendor

void Controller::vendor(uint16_t op, std::span<const uint8_t> p) {
  Writer r;
  int64_t answered = 0;  // when an answer that starts a restart went out
  auto st_only = [&](uint8_t st) {
    r.u8(st);
    complete(op, r.get());
  };
  if (TestCommands::handles(op)) return tst_->command(op, p);
  switch (op) {
    case 0xFC01:  // Write BD_ADDR, least significant byte first
      if (p.size() != 6) return st_only(kInvalidParams);
      std::copy(p.begin(), p.end(), address_.begin());
      return st_only(kSuccess);
    case 0xFC18: {  // Update UART Baud Rate: answer at the old speed, then switch
      if (p.size() != 6) return st_only(kInvalidParams);
      Reader in(p);
      in.u16();
      uint32_t baud = in.u32();
      bool known = std::find(std::begin(kSpeeds), std::end(kSpeeds), baud) != std::end(kSpeeds);
      if (!known) return st_only(kUnsupportedValue);
      if (baud > 3000000 && !clock_48mhz_) return st_only(kUnsupportedValue);
      st_only(kSuccess);
      speed_ = baud;
      std::fprintf(stderr, "kvlsim[%d]: UART speed %u\n", index_, baud);
      return;
    }
    case 0xFC45:  // UART clock setting: 1 = 48 MHz, 2 = 24 MHz
      if (p.size() != 1 || (p[0] != 1 && p[0] != 2)) return st_only(kInvalidParams);
      clock_48mhz_ = p[0] == 1;
      return st_only(kSuccess);
    case 0xFC27:  // Sleep Mode
      if (p.size() != 10) return st_only(kInvalidParams);
      if (p[0] > 12) return st_only(kUnsupportedValue);
      sleep_params_.assign(p.begin(), p.end());
      st_only(kSuccess);
      update_sleep_state();
      return;
    case 0xFC2E:  // Download Minidriver
      if (!p.empty()) return st_only(kInvalidParams);
      download_mode_ = true;
      answered = loop_.now_ms();
      st_only(kSuccess);
      dead_until_ms_ = answered + kMinidriverDeadMs;  // the minidriver starts
      return;
    case 0xFC4C: {  // Write RAM
      if (p.size() < 4) return st_only(kInvalidParams);
      if (id_.strict && !download_mode_) {
        ++refused_writes_;
        return st_only(kCommandDisallowed);
      }
      Reader in(p);
      uint32_t addr = in.u32();
      auto data = in.rest();
      for (size_t i = 0; i < data.size(); ++i) ram_[addr + uint32_t(i)] = data[i];
      ram_writes_.emplace_back(addr, uint32_t(data.size()));
      return st_only(kSuccess);
    }
    case 0xFC4D: {  // Read RAM
      if (p.size() != 5) return st_only(kInvalidParams);
      Reader in(p);
      uint32_t addr = in.u32();
      uint8_t n = in.u8();
      if (n > 254) return st_only(kInvalidParams);
      r.u8(kSuccess);
      for (uint32_t i = 0; i < n; ++i) {
        auto it = ram_.find(addr + i);
        r.u8(it == ram_.end() ? 0 : it->second);
      }
      complete(op, r.get());
      return;
    }
    case 0xFC4E:  // Launch RAM: answer, then reboot into the patch at 115200
      if (p.size() != 4) return st_only(kInvalidParams);
      if (id_.strict && !download_mode_) return st_only(kCommandDisallowed);
      // The restart is timed from before the answer leaves: the host may
      // read it (and start waiting) before this thread runs on.
      answered = loop_.now_ms();
      st_only(kSuccess);
      ++launches_;
      {
        auto keep_ram = std::move(ram_);
        auto keep_writes = std::move(ram_writes_);
        boot_state();
        ram_ = std::move(keep_ram);
        ram_writes_ = std::move(keep_writes);
      }
      patch_running_ = true;
      dead_until_ms_ = answered + kLaunchDeadMs;  // the patch boots
      std::fprintf(stderr, "kvlsim[%d]: patch launched, back at 115200\n", index_);
      return;
    case 0xFC6E:  // vendor features
      if (!p.empty()) return st_only(kInvalidParams);
      r.u8(kSuccess).bytes(id_.vendor_features);
      complete(op, r.get());
      return;
    case 0xFC1D:  // SCO PCM parameters
      if (!p.empty()) return st_only(kInvalidParams);
      r.u8(kSuccess).bytes(id_.pcm_params);
      complete(op, r.get());
      return;
    case 0xFC79: {  // configuration version text
      if (!p.empty()) return st_only(kInvalidParams);
      r.u8(kSuccess);
      for (char c : id_.cfg_version) r.u8(uint8_t(c));
      complete(op, r.get());
      return;
    }
    case 0xFC7E:  // wide-band speech codec: 01 02 00 on, 00 off
      if (!(p.size() == 1 && p[0] == 0) && !(p.size() == 3 && p[0] == 1))
        return st_only(kInvalidParams);
      wbs_codec_.assign(p.begin(), p.end());
      return st_only(kSuccess);
    case 0xFC6D:  // I2S/PCM interface
      if (p.size() != 4) return st_only(kInvalidParams);
      i2s_pcm_.assign(p.begin(), p.end());
      return st_only(kSuccess);
    case 0xFC57:  // ACL priority: only this maker's controllers have it
      if (id_.manufacturer != id_.maker_id) return st_only(kUnknownCommand);
      if (p.size() != 2 && p.size() != 3) return st_only(kInvalidParams);
      acl_priority_.assign(p.begin(), p.end());
      return st_only(kSuccess);
    case 0xFC89:
      gps(p);
      return;
    case 0xFC0A: {  // super peek/poke: 1 RF read, 2 RF write, 4 memory read, 5 memory write
      static const size_t lens[] = {0, 2, 3, 0, 5, 9};
      if (p.empty() || p[0] > 5 || lens[p[0]] == 0 || p.size() != lens[p[0]])
        return st_only(kInvalidParams);
      r.u8(kSuccess);
      if (p[0] == 1) r.u8(0);
      // Memory words live in the controller's RAM, little-endian.
      uint32_t addr = p.size() >= 5 ? uint32_t(p[1] | p[2] << 8 | p[3] << 16 | uint32_t(p[4]) << 24) : 0;
      for (uint32_t i = 0; i < 4 && p[0] == 4; ++i) {
        auto it = ram_.find(addr + i);
        r.u8(it == ram_.end() ? 0 : it->second);
      }
      for (uint32_t i = 0; i < 4 && p[0] == 5; ++i) ram_[addr + i] = p[5 + i];
      complete(op, r.get());
      return;
    }
    case 0xFC0B:  // Write Local Supported Features
      if (p.size() != 8) return st_only(kInvalidParams);
      std::copy(p.begin(), p.end(), id_.features.begin());
      return st_only(kSuccess);
    case 0xFC16: {  // the largest key this controller agrees to from now on
      unsigned size = p.size() == 2 ? unsigned(p[0] | p[1] << 8) : 0;
      if (size < 1 || size > 16) return st_only(kInvalidParams);
      id_.encr_key_size = uint8_t(size);
      return st_only(kSuccess);
    }
    case 0xFC5E: return st_only(p.size() == 1 && p[0] <= 3 ? kSuccess : kInvalidParams);
    case 0xFC15:  // FM receiver register access, answered by the chip
      fm_->command(p);
      return;
    case 0xFC82:  // FM transmitter register access, answered by the chip
      fmtx_->command(p);
      return;
    case 0xFC3C:
      return st_only(!p.empty() && p[0] <= 11 && p.size() == size_t(1 + 2 * p[0])
                         ? kSuccess : kInvalidParams);
    case 0xFC43:
      return st_only(p.size() >= 2 && p[0] <= 8 && p[1] <= 8 &&
                             p.size() == size_t(2 + 2 * (p[0] + p[1]))
                         ? kSuccess : kInvalidParams);
    default:
      return st_only(kUnknownCommand);
  }
}

// The GPS receiver behind the controller takes whole GPS commands, at most
// 199 stream bytes in one HCI command: 0xFF commands are 8 bytes, 0xFE
// commands 12 + 4 x (second byte), and each ends in 0xFC.
void Controller::gps(std::span<const uint8_t> p) {
  auto reject = [&](const char* why) {
    ++gps_errors_;
    std::fprintf(stderr, "kvlsim[%d]: GPS command refused: %s\n", index_, why);
    uint8_t st = kInvalidParams;
    complete(0xFC89, {&st, 1});
  };
  if (p.empty()) return reject("no stream length");
  size_t n = p[0];
  auto s = p.subspan(1);
  if (s.size() != n) return reject("stream length differs from the parameter length");
  if (n == 0 || n > 199) return reject("stream of 0 or more than 199 bytes");
  size_t at = 0;
  while (at < n) {
    size_t len;
    if (s[at] == 0xFF) {
      len = 8;
    } else if (s[at] == 0xFE) {
      if (at + 1 >= n) return reject("GPS command cut");
      len = 12 + 4 * size_t(s[at + 1]);
    } else {
      return reject("unknown GPS command type");
    }
    if (at + len > n) return reject("GPS command cut");
    if (s[at + len - 1] != 0xFC) return reject("GPS command without its end byte");
    at += len;
  }
  gps_streams_.emplace_back(s.begin(), s.end());
  uint8_t st = kSuccess;
  complete(0xFC89, {&st, 1});
  if (id_.gps_echo) send_gps_event(s);
}

void Controller::send_gps_event(std::span<const uint8_t> data) {
  // Vendor event, sub-event 0x10, then the receiver's bytes.
  for (size_t at = 0; at < data.size() || at == 0; at += 254) {
    Writer e;
    e.u8(0x10).bytes(data.subspan(at, std::min<size_t>(254, data.size() - at)));
    event(kEvVendor, e.get());
    if (data.empty()) break;
  }
}

}  // namespace kvlsim

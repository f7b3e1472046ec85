// The FM transmitter inside the simulated controller. The host reaches its
// registers through vendor command 0xFC82 {register, 0 write | 1 read,
// data | count}, answered by Command Complete {status, register, access,
// read data}; the chip raises its interrupts as vendor event {0x08}.
//
// It models the register page (1 transmitter, 0 receiver), the interrupt
// flags (0xBF, cleared on read) and mask (0xBB), tuning by channel, the
// RSSI measurement and the scan with its result list, RDS blocks and
// commits, audio detection and the chirp registers, and it counts what a
// host must not do: an access of the wrong size or to a register the
// chip lacks, and an access on the wrong page.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"
#include "fm_access_log.h"
#include "loop.h"

namespace kvlsim {

class FmTransmitter {
 public:
  // lost: the answer is lost on the line (the controller has its credit back).
  using Reply = std::function<void(const Bytes& return_params, bool lost)>;
  using Interrupt = std::function<void()>;

  FmTransmitter(Loop& loop, Reply reply, Interrupt irq);

  // One 0xFC82 command's parameters.
  void command(std::span<const uint8_t> p);
  // Controller power off or reset: the chip loses its state.
  void reset();

  // Control verbs beginning "fmtx-"; empty for any other verb.
  std::string control(const std::vector<std::string>& args);
  std::string violations_extra() const;
  void clear_violations();

 private:
  void answer(uint8_t status, uint8_t reg, uint8_t rw, const Bytes& data, bool lost = false);
  void write_reg(uint8_t reg, std::span<const uint8_t> d);
  Bytes read_reg(uint8_t reg, size_t count);
  void raise(uint16_t flags);
  void later(std::function<void()> fn);
  static int width_of(uint8_t reg);
  uint16_t reg16(uint8_t r) const;
  uint8_t spacing() const;
  uint16_t base() const;
  int rssi_at(uint16_t f10) const;

  Loop& loop_;
  Reply reply_;
  Interrupt irq_;

  std::map<uint8_t, uint32_t> regs_;
  uint16_t flags_ = 0;
  uint8_t page_ = 0;
  bool audio_armed_ = false;
  uint8_t audio_status_ = 0;
  Bytes list_;          // the scan result list register 0xFF gives
  uint8_t scan_rssi_ = 0;  // RSSI of the first channel of the last scan
  std::vector<Bytes> rds_blocks_, rds_sent_;  // blocks since the last commit; those committed
  std::vector<uint64_t> timers_;
  bool irq_signal_ = true;
  bool irq_read_due_ = false;  // an interrupt was raised and its flag read not seen yet
  int drop_irq_reads_ = 0;
  int noise_dbm_ = -60;
  std::map<uint16_t, int> rssi_;  // dBm by frequency (10 kHz units)
  int reply_ms_ = 1, op_ms_ = 20;
  FmAccessLog accesses_;

  uint64_t bad_access_ = 0, wrong_page_ = 0;
};

}  // namespace kvlsim

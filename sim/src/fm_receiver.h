// The FM receiver chip inside the simulated controller. The host reaches
// its registers through vendor command 0xFC15 {register, 0 write | 1 read,
// data | count}, answered by Command Complete {status, register, rw,
// read data}; the chip raises its interrupts as vendor event {0x08}.
//
// It models a band of stations (frequency, RSSI, SNR, carrier offset,
// stereo, PI and an RDS group stream each), tune, seek, scan with the
// chip's station list, the RSSI sampling of a noise-floor measurement and
// AF jumps with a PI match, and it counts what a host must not do:
// a second command while one is unanswered, an access of the wrong size
// or to a register the chip variant lacks, configuration while powered
// off or before the chip has settled after power-up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"
#include "fm_access_log.h"
#include "fm_rds_encoder.h"
#include "loop.h"

namespace kvlsim {

class FmReceiver {
 public:
  using Reply = std::function<void(const Bytes& return_params)>;
  using Interrupt = std::function<void()>;

  // lmp_subversion picks the chip variant: 0x4103 lacks the search-boundary
  // and scan-step registers, 0x4104 the search-boundary register.
  FmReceiver(Loop& loop, uint16_t lmp_subversion, Reply reply, Interrupt irq);

  // One 0xFC15 command's parameters.
  void command(std::span<const uint8_t> p);
  // Controller power off or reset: the chip loses its state (stations stay).
  void reset();

  // Control verbs beginning "fm-"; empty for any other verb.
  std::string control(const std::vector<std::string>& args);
  std::string violations_extra() const;
  void clear_violations();

  // Variant markers (LMP subversions).
  static constexpr uint16_t kOldestChip = 0x4103;
  static constexpr uint16_t kOldChip = 0x4104;

 private:
  using Group = RdsGroup;
  struct Station {
    uint16_t freq = 0;  // kHz above 64 MHz
    int rssi = -50;     // dBm
    int snr = 20;
    int cos = 0;
    bool stereo = true;
    uint16_t pi = 0;
    std::vector<Group> groups;
    size_t next = 0;  // next group of the stream
  };

  void answer(uint8_t status, uint8_t reg, uint8_t rw, const Bytes& data);
  void write_reg(uint8_t reg, std::span<const uint8_t> d);
  Bytes read_reg(uint8_t reg, size_t count);
  void raise(uint16_t flags);
  void start(uint8_t cmd);
  void finish_seek(uint16_t from, bool up, int thresh);
  void finish_scan(int thresh);
  uint16_t step() const;  // kHz
  // The station a receiver on channel f hears: the one on it, else one
  // less than 50 kHz away.
  const Station* at(uint16_t f) const;
  size_t heard_at(uint16_t f) const;  // its index, stations_.size() when none
  int rssi_at(uint16_t f) const;
  std::pair<uint16_t, uint16_t> band() const;  // low, high
  uint16_t reg16(uint8_t r) const;
  void arm_rds();
  static size_t width_of(uint8_t reg);
  bool lacks(uint8_t reg) const;
  std::string add_station(const std::vector<std::string>& a);

  Loop& loop_;
  uint16_t subversion_;
  Reply reply_;
  Interrupt irq_;

  std::map<uint8_t, uint32_t> regs_;
  Bytes blend_ = Bytes(8, 0);
  uint16_t flags_ = 0;
  uint16_t cur_ = 0;
  int64_t powered_at_ = -1;
  bool outstanding_ = false;
  uint64_t op_timer_ = 0, rds_timer_ = 0;
  Bytes preset_;  // the station list or the noise samples register 0xFF gives
  int other_reg_faults_ = 0;
  bool irq_signal_ = true;  // off: flags rise but no interrupt event is sent
  int noise_dbm_ = -100;
  int reply_ms_ = 1, op_ms_ = 20, rds_ms_ = 300, settle_ms_ = 20;
  std::vector<Station> stations_;
  FmAccessLog accesses_;

  uint64_t overlap_ = 0, bad_access_ = 0, while_off_ = 0, early_ = 0;
};

}  // namespace kvlsim

// The attachment of one controller to its host: the pseudo-terminal (with
// the host's line speed read through tcgetattr), the line side channel
// datagram socket beside the tty link, the rfkill power switch, the
// optional HCI TCP tunnel and the btsnoop capture of the UART stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "btsnoop.h"
#include "config.h"
#include "controller.h"
#include "h4.h"
#include "loop.h"

namespace kvlsim {

class Link {
 public:
  Link(const ControllerConfig& cfg, Controller& c, Loop& loop);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool open(std::string* err);
  // Writes the slave path to the pty file (the readiness signal for tests).
  bool publish(std::string* err);
  const std::string& slave_path() const { return slave_; }

  // Control commands the attachment answers ("power", "status" extras);
  // returns an empty string for the controller to answer instead.
  std::string control(const std::vector<std::string>& args);
  std::string status_extra() const;
  // The line's host faults: bytes at a wrong speed, bytes that start no packet.
  std::string violations_extra() const;

 private:
  void on_master(uint32_t events);
  void on_line();
  void on_rfkill();
  void on_tunnel_accept();
  void on_tunnel(uint32_t events);
  void drain_master();
  void update_master_events();
  void drain_line();
  void check_wake_pending();
  void from_host(const uint8_t* data, size_t n, bool tunnel);
  void to_host(const Bytes& pkt);
  void flush_out();
  void set_power(bool on, bool write_file);
  uint32_t host_speed() const;
  void close_tunnel();

  const ControllerConfig cfg_;
  Controller& c_;
  Loop& loop_;
  H4Framer framer_;
  BtSnoop snoop_;

  int master_ = -1, slave_fd_ = -1, line_ = -1, inotify_ = -1;
  int tunnel_listen_ = -1, tunnel_ = -1;
  std::string slave_, link_path_, line_path_, rfkill_dir_;
  Bytes out_, tunnel_out_;
  Bytes tunnel_pre_;
  uint32_t tunnel_speed_ = 0;
  // Pacing: bytes go out no faster than the line carries them (10 bits each).
  bool pace_idle_ = true;
  bool pace_timer_ = false;
  int64_t pace_start_ms_ = 0;
  uint32_t pace_speed_ = 0;
  uint64_t paced_ = 0;
  bool out_blocked_ = false;
  // Pacing of the host's direction.
  bool in_idle_ = true, in_paused_ = false;
  int64_t in_start_ms_ = 0;
  uint32_t in_speed_ = 0;
  uint64_t in_taken_ = 0;
  uint64_t garbled_in_ = 0, garbled_out_ = 0, host_bytes_ = 0;
  uint64_t to_host_bytes_ = 0;  // every byte the controller gave to_host
  uint64_t host_has_read() const;
  // A BT_WAKE level waiting for its bytes is looked at again after this.
  static constexpr int64_t kWakeCheckMs = 20;
  bool wake_check_ = false;
  uint64_t framing_seen_ = 0;  // framing errors before the last "violations clear"
};

}  // namespace kvlsim

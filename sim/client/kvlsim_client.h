// Client library for tests that run the simulated controller: starts
// kvlsim as a child process, waits until its ptys are published, sends
// control commands, drives the rfkill switch and the line side channel,
// and opens the host end of the simulated UART with raw H4 helpers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kvlsim {

using Bytes = std::vector<uint8_t>;

struct ControllerOptions {
  std::string root;                   // device root; empty = the work directory
  std::string link = "dev/ttyHS0";    // tty link, relative to the root
  std::string btsnoop;                // capture file, empty = none
  int tunnel_port = 0;                // loopback HCI tunnel, 0 = none
  std::vector<std::string> settings;  // "key=value" identity settings
};

struct SimOptions {
  std::string work_dir;  // control socket and pty files go here (must exist)
  std::string scenario;  // optional scenario file
  std::vector<ControllerOptions> controllers{1};
  // The air time factor of every controller that sets none itself (tests
  // run the air fast; empty = the simulator's own default, real time).
  std::string time_scale = "0.01";
};

class SimProcess {
 public:
  explicit SimProcess(SimOptions o);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts kvlsim and waits (up to timeout_ms) until every pty is published
  // and the control socket answers.
  bool Start(std::string* err, int timeout_ms = 60000);
  // Asks kvlsim to quit and reaps it; true when it exited with status 0.
  bool Stop(int timeout_ms = 30000);
  pid_t pid() const { return pid_; }

  const std::string& pty(size_t controller = 0) const { return ptys_.at(controller); }
  std::string root(size_t controller = 0) const;
  // Absolute path of the tty link under the controller's device root.
  std::string link_path(size_t controller = 0) const;

  // One control line; returns the reply line ("ok ..." or "err ...").
  std::string Command(const std::string& line, size_t controller = 0);
  // The host commands the controller received, in order, each the
  // lower-case hex of opcode (little-endian), length and parameters
  // ("0f0404..."); empty when the control line fails.
  std::vector<std::string> Commands(size_t controller = 0);
  bool Ok(const std::string& line, size_t controller = 0) {
    return Command(line, controller).rfind("ok", 0) == 0;
  }
  // The "status" reply as key/value pairs.
  std::map<std::string, std::string> Status(size_t controller = 0);
  // The host faults the simulator counted (credits, buffers, over-long
  // packets, wake line, dead times, garbled and unframed bytes) that are
  // not zero, as "controller N: key=value ..." lines; empty when the hosts
  // behaved. Every fixture checks it at teardown; a test that provokes a
  // fault on purpose checks its count and then calls ClearViolations.
  std::string Violations();
  bool ClearViolations(size_t controller = 0) { return Ok("violations clear", controller); }
  // Polls status until key has value; false at the deadline.
  bool WaitStatus(const std::string& key, const std::string& value, size_t controller = 0,
                  int timeout_ms = 20000);

  // Writes the rfkill state file as the daemon would, and waits until the
  // controller has taken it.
  bool SetPower(bool on, size_t controller = 0);
  // Sends one datagram on the line side channel ("BT_WAKE 1", ...).
  bool SendLine(const std::string& msg, size_t controller = 0);

 private:
  SimOptions o_;
  pid_t pid_ = -1;
  int control_ = -1;
  std::vector<std::string> ptys_;
  std::string inbuf_;
};

// The host end of a simulated UART: the pty slave in raw mode.
class HostPort {
 public:
  HostPort() = default;
  ~HostPort();
  HostPort(HostPort&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  HostPort& operator=(HostPort&& o) noexcept;
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  bool Open(const std::string& path, uint32_t baud = 115200);
  // Connects to the HCI TCP tunnel and sends the speed preamble.
  bool OpenTunnel(int port, uint32_t baud = 115200);
  int fd() const { return fd_; }
  bool SetSpeed(uint32_t baud);
  uint32_t Speed() const;

  bool Write(std::span<const uint8_t> bytes);
  bool Command(uint16_t opcode, std::span<const uint8_t> params = {});
  // Reads one H4 packet from the controller (type byte first).
  bool ReadPacket(Bytes* pkt, int timeout_ms = 20000);
  // Reads packets until an event with this code; other packets are
  // appended to *skipped when given. Returns the event's parameters.
  bool ReadEvent(uint8_t code, Bytes* params, int timeout_ms = 20000,
                 std::vector<Bytes>* skipped = nullptr);
  // Sends a command and reads its Command Complete (return parameters
  // after credits and opcode) or Command Status (status byte).
  bool Complete(uint16_t opcode, std::span<const uint8_t> params, Bytes* ret,
                int timeout_ms = 20000);
  bool Status(uint16_t opcode, std::span<const uint8_t> params, uint8_t* status,
              int timeout_ms = 20000);

 private:
  bool ReadExact(uint8_t* p, size_t n, int timeout_ms);
  int fd_ = -1;
};

// The host end of a simulated AMP controller's Wi-Fi driver: three
// seqpacket connections to its socket (ioctl, event and data).
class AmpPort {
 public:
  AmpPort() = default;
  ~AmpPort();
  AmpPort(const AmpPort&) = delete;
  AmpPort& operator=(const AmpPort&) = delete;

  bool Open(const std::string& socket_path);
  void Close();
  // One set-variable payload through the driver's ioctl; the driver's result.
  int Ioctl(std::span<const uint8_t> payload);
  bool Command(uint16_t opcode, std::span<const uint8_t> params = {});
  bool SendAcl(uint16_t handle_flags, std::span<const uint8_t> data);
  // Reads event frames until an event with this code (others appended to
  // *skipped when given); its parameters.
  bool ReadEvent(uint8_t code, Bytes* params, int timeout_ms = 20000, std::vector<Bytes>* skipped = nullptr);
  // Reads one data frame: the HCI ACL packet after the LLC/SNAP header.
  bool ReadAcl(Bytes* acl, int timeout_ms = 20000);
  bool Complete(uint16_t opcode, std::span<const uint8_t> params, Bytes* ret, int timeout_ms = 20000);
  bool Status(uint16_t opcode, std::span<const uint8_t> params, uint8_t* status, int timeout_ms = 20000);

 private:
  int ioctl_ = -1, event_ = -1, data_ = -1;
};

std::string ToHex(std::span<const uint8_t> b);
Bytes FromHex(const std::string& hex);

}  // namespace kvlsim

// The simulated 802.11 AMP controller beside each Bluetooth controller:
// the PAL of a Wi-Fi chip with its HCI commands and events, data-block
// flow control and a virtual 802.11 link to the other AMP controllers of
// the process, reached through its Wi-Fi driver's frames.
//
// The driver side is a Unix seqpacket socket. A client names its role in
// its first message: "ioctl" (each later message is one set-variable
// payload, "HCI_cmd\0" or "HCI_ACL_data\0" and the HCI packet, answered
// by a 4-byte little-endian result: 0 taken, else an errno value), "event"
// (it receives event frames: 14-byte Ethernet header of ethertype 0x886C,
// driver header, event type 53 at offset 28 and the data length at 44,
// both big-endian, the HCI event from offset 72) or "data" (it receives
// 802.2 LLC/SNAP frames AA AA 03 00 19 58 00 01 followed by the HCI ACL
// packet).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "btsnoop.h"
#include "bytes.h"
#include "config.h"
#include "loop.h"

namespace kvlsim {

class AmpController {
 public:
  AmpController(int index, const ControllerConfig& cfg, const std::array<uint8_t, 6>& bd_addr, Loop& loop);
  ~AmpController();
  AmpController(const AmpController&) = delete;
  AmpController& operator=(const AmpController&) = delete;

  bool open(std::string* err);
  void set_air(const std::vector<AmpController*>* air) { air_ = air; }

  // Control verbs beginning "amp-"; an empty reply for any other verb.
  std::string control(const std::vector<std::string>& args);
  // " amp_key=N ..." of the host faults counted, for "violations".
  std::string violations_extra() const;
  void clear_violations();

  const std::array<uint8_t, 6>& mac() const { return mac_; }

 private:
  struct Phys {
    uint8_t handle = 0;
    bool creator = false;
    Bytes key;
    uint8_t key_type = 0;
    Bytes remote_assoc;
    bool assoc_done = false;
    bool up = false;
    bool selected = false;  // Channel Selected sent (creator)
    AmpController* peer = nullptr;
    uint8_t peer_handle = 0;  // the same link's handle at the peer (each host numbers its own)
    uint64_t timer = 0;
  };
  struct Logical {
    uint16_t handle = 0;
    uint8_t phys = 0;
    uint8_t tx_id = 0, rx_id = 0;
    bool up = false;
    uint64_t timer = 0;
  };

  void on_accept();
  void on_client(int fd);
  void drop_client(int fd);
  void ioctl_payload(int fd, std::span<const uint8_t> m);
  void reply(int fd, uint32_t result);
  // Counts a refused frame; whole: its length when only a part was read.
  void frame_error(const char* why, std::span<const uint8_t> frame, size_t whole = 0);

  void emit_event(uint8_t code, std::span<const uint8_t> params);
  void emit_acl(const Bytes& acl);
  void send_to(const std::string& role, const Bytes& frame);
  void complete(uint16_t op, std::span<const uint8_t> ret);
  void cmd_status(uint16_t op, uint8_t st);

  void command(std::span<const uint8_t> pkt);
  void acl_from_host(std::span<const uint8_t> pkt);
  void reset();
  void phys_command(uint16_t op, std::span<const uint8_t> p);
  void try_join(Phys& ph);
  void phys_complete(uint8_t handle, uint8_t status);
  // by_host: this controller's host asked for the end (else the peer's did).
  void phys_gone(uint8_t handle, uint8_t reason, bool by_host);
  void logical_command(uint16_t op, std::span<const uint8_t> p);
  void air_data(uint8_t phys, uint8_t tx_id, uint16_t hdr_flags, std::span<const uint8_t> data);
  void channel_event();
  Phys* phys_by_handle(uint8_t h);
  Logical* logical_by_handle(uint16_t h);
  Logical* up_logical(uint16_t op, uint16_t lh);
  AmpController* find_by_mac(std::span<const uint8_t> assoc);

  int index_;
  AmpConfig cfg_;
  std::string root_;
  Loop& loop_;
  std::array<uint8_t, 6> mac_{};
  Bytes local_assoc_;
  const std::vector<AmpController*>* air_ = nullptr;
  int listen_ = -1;
  std::string path_;
  std::map<int, std::string> clients_;  // fd -> role ("" until named)
  BtSnoop snoop_;

  // Controller state a reset restores.
  int credits_ = 1;
  uint16_t ll_accept_timeout_ = 0x1FA0;
  uint8_t fc_mode_ = 0;
  bool size_read_ = false;  // Read Data Block Size since reset or the last total 0
  uint16_t blocks_in_use_ = 0;
  std::map<uint8_t, Phys> phys_;
  std::vector<Logical> logicals_;
  uint16_t next_ll_ = 1;
  // Logical links ended, by handle: true when this host asked for the end
  // (its command and its data come in one order, so a packet after it is
  // the host's fault), false when the controller ended the link itself
  // (a packet the host handed over before it could read the completion is
  // late, not a fault).
  std::map<uint16_t, bool> ended_;
  std::vector<Bytes> commands_;
  // Test faults: commands left unanswered (opcode -> how many more), and
  // reset completions answered with a status (how many more, the status).
  std::map<uint16_t, unsigned> mute_;
  unsigned reset_fail_ = 0;
  uint8_t reset_fail_status_ = 0;

  // Host faults.
  uint64_t credit_violations_ = 0, block_overrun_ = 0, acl_too_long_ = 0, bad_handle_ = 0,
           data_before_size_ = 0, frame_errors_ = 0, bad_key_len_ = 0;
  std::string first_frame_error_;  // "reason:length:first bytes" of the first refusal
  uint64_t acl_in_ = 0, acl_out_ = 0, events_out_ = 0;
  uint64_t late_data_ = 0;  // packets on a link the controller had ended by itself
};

}  // namespace kvlsim

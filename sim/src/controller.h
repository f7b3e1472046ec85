// One simulated controller of the ZTV73XX family: its identity, the
// standard HCI commands, the family's vendor commands, patch RAM, UART
// speeds, the sleep protocol, power and the faults a test can inject.
// The attachment (pty, tunnel, capture) lives in Link; the controller sees
// framed host packets and hands whole H4 packets back.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"
#include "config.h"
#include "fm_receiver.h"
#include "fm_transmitter.h"
#include "test_commands.h"
#include "loop.h"
#include "wake_line.h"

namespace kvlsim {

// A fault armed from the control socket; it acts on the next answers
// (Command Complete or Command Status) to matching commands.
struct Fault {
  enum Kind { kDrop, kDelay, kDup, kMismatch, kCredits, kTruncate, kOverlong, kStatus };
  Kind kind;
  std::optional<uint16_t> opcode;  // none = any command
  int count = 1;                   // answers it still acts on
  long arg = 0;
};

class Controller;

// What two link managers share about one pairing in progress.
struct Pairing {
  Controller* initiator = nullptr;
  Controller* responder = nullptr;
  bool ssp = false;
  // Legacy PIN pairing.
  Bytes pin[2];
  bool pin_given[2] = {false, false};
  // Secure simple pairing: IO capability, OOB flag and auth requirements
  // of each side (0 initiator, 1 responder), then the model's progress.
  int io[2] = {-1, -1}, oob[2] = {0, 0}, auth[2] = {0, 0};
  int model = 0;  // 1 numeric comparison, 2 passkey, 3 just works, 4 OOB
  uint32_t value = 0;  // the number shown or the passkey displayed
  bool done[2] = {false, false};
  bool entered[2] = {false, false};
  uint32_t entered_value[2] = {0, 0};
};

// One link of this controller: ACL (type 1), SCO (0) or eSCO (2).
struct Conn {
  uint16_t handle = 0;
  Controller* peer = nullptr;
  uint16_t peer_handle = 0;
  uint8_t type = 1;
  bool master = false;
  bool encrypted = false;
  uint8_t key_size = 0;  // octets of the encryption key while encrypted
  bool has_key = false;
  std::array<uint8_t, 16> key{};
  uint8_t key_type = 0;
  uint16_t acl_handle = 0;  // the ACL link a synchronous link rides on
  uint16_t lsto = 0x7D00;
  uint16_t policy = 0;
  uint8_t mode = 0;
  std::shared_ptr<Pairing> pairing;
  uint64_t serial = 0;   // unique among the controller's links, never reused
  AirFaults faults;      // what the air does to the ACL packets sent on it
  std::optional<std::pair<Bytes, uint8_t>> reorder_held;  // payload, packet boundary  // a packet that waits to follow the next one
  int in_flight = 0;     // host packets holding a buffer until the air carries them
  int64_t delayed_until_ms = 0;  // when the last packet the air delays on this link reaches the peer
  int delayed_pending = 0;       // delayed packets (and those queued behind them) not yet let go
  uint16_t flush_timeout = 0;  // automatic flush timeout, slots (0: infinite)
  uint16_t ssr_max_latency = 0, ssr_min_remote = 0, ssr_min_local = 0;
};

class Controller {
 public:
  using Output = std::function<void(const Bytes& h4_packet)>;

  Controller(int index, const Identity& id, Loop& loop);

  void set_output(Output out) { out_ = std::move(out); }
  int index() const { return index_; }

  // Power through rfkill: off silences the controller and drops its state;
  // on starts it in its reset state at 115200 baud.
  void set_power(bool on);
  bool powered() const { return powered_; }

  // The BT_WAKE level (as the line side channel reports it) that keeps the
  // controller awake.
  int wake_value() const { return sleep_params_[3] == 0 ? 1 : 0; }

  // The controller's own UART speed in baud.
  uint32_t speed() const { return speed_; }

  // Host bytes read from the tty (tty) or the tunnel pass the wake line:
  // false when some came while BT_WAKE was at its sleep value (counted).
  bool wake_line_bytes(size_t n, bool tty);
  // Host bytes reached the controller's UART at the right speed (awake:
  // what wake_line_bytes said). Returns false when they must be dropped.
  bool host_bytes_arrive(std::span<const uint8_t> bytes, bool awake);
  // A BT_WAKE level waits for host bytes the tty has not given yet.
  bool wake_pending() const { return wake_.pending(); }
  // Those bytes will not come: the level takes effect now.
  void wake_realign() { wake_.realign(); }
  // A new read of host bytes begins. The host has read what the
  // controller sent up to byte read_upto of its output (counted from its
  // start): the credits of the answers it has read count from now on.
  void host_read(uint64_t read_upto);
  // One framed host packet (type byte first).
  void host_packet(const Bytes& pkt);
  // One datagram of the line side channel ("BT_WAKE 1", "SCO_UP 6 48", ...).
  void line_message(const std::string& text);

  // The simulated air: every controller of the process (set once).
  void set_air(const std::vector<Controller*>* air) { air_ = air; }
  // Commands from a host that lives in the simulator (a scripted remote).
  void host_command(uint16_t op, std::span<const uint8_t> params);
  const std::array<uint8_t, 6>& address() const { return address_; }

  // Control socket: args[0] is the verb. Returns the reply line.
  std::string control(const std::vector<std::string>& args);

 private:
  struct Spec;
  static const Spec* find_spec(uint16_t op);

  void reset_state();  // what HCI Reset restores
  void boot_state();   // power-up and patch launch
  void emit(const Bytes& h4);
  void event(uint8_t code, std::span<const uint8_t> params);
  void complete(uint16_t op, std::span<const uint8_t> ret);
  void status(uint16_t op, uint8_t st);
  void deliver_answer(uint16_t op, Bytes params, bool cc);

  void command(uint16_t op, std::span<const uint8_t> p);
  void standard(uint16_t op, std::span<const uint8_t> p, const Spec& spec);
  void vendor(uint16_t op, std::span<const uint8_t> p);
  void gps(std::span<const uint8_t> p);
  void send_gps_event(std::span<const uint8_t> data);
  void update_sleep_state();

  std::string status_line() const;

  // The air: links with the other controllers of the process.
  bool air_command(uint16_t op, std::span<const uint8_t> p);   // Command Status class
  bool air_complete(uint16_t op, std::span<const uint8_t> p);  // Command Complete class
  void air_data(const Bytes& pkt);
  void air_carried(uint64_t epoch, uint64_t serial, Bytes pkt);
  void air_deliver(Conn& c, const Bytes& payload, uint8_t pb);
  void relay_to_peer(uint64_t serial, Controller* peer, uint16_t peer_handle, Bytes payload,
                     uint8_t pb);
  void count_completed(uint16_t handle);
  void report_completed();  // the completions not yet reported, now
  double uniform();  // [0, 1) from the seeded generator
  int64_t air_ms(double ms) const;  // an air time scaled, rounded up
  std::string air_fault_control(const std::vector<std::string>& args);
  void air_reset(uint8_t peer_reason);
  bool air_link_fault(uint16_t op, std::span<const uint8_t> p);
  // Inquiry of length p[3] x 1.28 s (scaled) for the LAP in p[0..2], the
  // responses spread over it, at most p[4] of them (0: no limit).
  void start_inquiry(std::span<const uint8_t> p, bool periodic);
  void end_inquiry(bool complete);
  // A page (Create Connection, Remote Name Request) nobody answers: it ends
  // after the page timeout, or when the host cancels it.
  void page_nobody(uint16_t op, std::span<const uint8_t> p);
  bool cancel_page_nobody(uint16_t op, std::span<const uint8_t> addr);
  void lose_link(uint16_t handle, uint8_t reason);
  void end_hold(uint16_t handle);
  Controller* find_peer(std::span<const uint8_t> addr) const;
  Conn* conn_by_handle(uint16_t h);
  Conn* conn_by_peer(const Controller* peer, uint8_t type = 1);
  Conn& add_conn(Controller* peer, uint8_t type, bool master);
  void drop_conn(uint16_t handle);
  void incoming_timeout(const Controller* from);
  void connect_request(Controller* from, uint8_t link_type, uint16_t from_acl, bool role_switch,
                       Bytes sync_params);
  void land_page(Controller* peer, bool role_switch);  // an ACL page reaches the peer
  std::string page_hold_control(const std::string& arg);
  std::string air_hold_control(const std::string& arg);
  void air_arrives(Conn& c, Bytes payload, uint8_t pb);
  void finish_connect(Controller* acceptor, uint8_t status, bool acceptor_master,
                      uint8_t link_type, Bytes sync_params);
  void start_auth(Conn& c);
  void pairing_step(Conn& c);
  void pairing_end(Conn& c, uint8_t status);
  void emit_link_key(Conn& c, const std::array<uint8_t, 16>& key, uint8_t type);
  std::array<uint8_t, 16> random_key();
  uint8_t scan_enable() const;
  int side_of(const Pairing& p) const { return p.initiator == this ? 0 : 1; }
  Bytes event_addr_of(const Controller* c) const;

  int index_;
  Identity id_;
  Loop& loop_;
  Output out_;

  bool powered_ = false;
  bool silent_ = false;
  uint32_t speed_ = 115200;
  bool clock_48mhz_ = false;

  // Local state a reset restores.
  std::array<uint8_t, 6> address_{};
  Bytes name_;  // always 248 bytes
  std::map<uint16_t, Bytes> settings_;  // by the read command's opcode
  bool ssp_debug_ = false;              // simple pairing debug mode: debug keys
  uint8_t ssp_mode_ = 0;
  uint64_t event_mask_ = ~uint64_t(0);  // Set Event Mask: bit n is event code n + 1
  uint64_t masked_events_ = 0;
  std::vector<std::pair<std::array<uint8_t, 6>, std::array<uint8_t, 16>>> keys_;
  uint32_t oob_counter_ = 0;

  // Patch RAM.
  bool download_mode_ = false;
  bool patch_running_ = false;
  std::map<uint32_t, uint8_t> ram_;
  std::vector<std::pair<uint32_t, uint32_t>> ram_writes_;  // address, length
  int launches_ = 0;
  int refused_writes_ = 0;

  // Sleep protocol.
  Bytes sleep_params_ = Bytes(10, 0);
  int wake_level_ = 1;  // last level the line side channel reported
  bool asleep_ = false;
  int sleeps_ = 0;
  int64_t last_sleep_ms_ = -1;
  int64_t last_wake_ms_ = -1;
  int64_t wake_violations_ = 0;
  WakeLine wake_{[this](int level) {
    wake_level_ = level;
    if (powered_) update_sleep_state();
  }};
  WakeLine::Judge wake_judge() const;
  // Patch download: the controller does not listen until dead_until_ms_
  // (after the minidriver command and after Launch RAM).
  int64_t dead_until_ms_ = -1;
  uint64_t dead_time_bytes_ = 0;
  std::vector<std::string> line_log_;

  // Command flow: the credits the host may use now, and those of the
  // answers sent that the host has not read yet: each answer's end in the
  // output, and the credits it grants once the host has read it.
  int avail_credits_ = 1;
  std::deque<std::pair<uint64_t, int>> pending_credits_;
  uint64_t out_bytes_ = 0;  // bytes the controller sent to the host
  // An answer that will not reach the host (lost on the line) grants its
  // credits all the same, once the host has read what came before it.
  void lost_answer(int credits) { pending_credits_.emplace_back(out_bytes_, credits); }
  bool own_host_ = false;  // commands come from a scripted host in the simulator
  int credit_violations_ = 0;
  std::vector<Bytes> commands_;  // opcode, length, parameters
  uint64_t acl_from_host_ = 0, sco_from_host_ = 0, diag_from_host_ = 0;

  // Faults.
  std::vector<Fault> faults_;
  std::vector<Bytes> held_;  // answers held until "release"
  bool stalled_ = false;     // a stalled answer holds everything after it too

  // Links.
  const std::vector<Controller*>* air_ = nullptr;
  std::vector<Conn> conns_;
  uint16_t next_handle_ = 0x0001;
  struct Incoming {
    Controller* from;
    uint8_t link_type;
    uint16_t from_acl;
    bool role_switch;
    Bytes sync_params;
    uint64_t timer;
  };
  std::vector<Incoming> incoming_;
  std::vector<Controller*> paging_;  // peers this controller is paging
  // "page-hold on": pages are taken but reach their peers only at "off",
  // in order (the peer, allow role switch).
  bool pages_held_ = false;
  std::vector<std::pair<Controller*, bool>> held_pages_;
  // Own pages that met the peer's page to this controller (crossed_pages
  // one): each ends with 0x0B once that page's link is up.
  std::vector<std::pair<Controller*, bool>> absorbed_pages_;
  std::map<uint16_t, uint8_t> link_faults_;
  struct ConnFilter {
    uint8_t cond;  // 0 all devices, 1 class of device, 2 address
    Bytes value;   // class and mask, or address (wire order)
    uint8_t auto_accept;  // 1 off, 2 on without role switch, 3 on with it
  };
  std::vector<ConnFilter> conn_filters_;
  uint64_t periodic_timer_ = 0;
  bool inquiring_ = false;
  std::vector<uint64_t> inquiry_timers_;  // the responses to come, then the end
  struct LonePage {
    uint16_t op;  // 0x0405 or 0x0419
    Bytes addr;   // wire order
    uint64_t timer;
  };
  std::vector<LonePage> lone_pages_;
  std::function<void()> periodic_fn_;
  std::array<Bytes, 2> last_oob_;    // the last Read Local OOB Data values
  uint64_t acl_relayed_ = 0, acl_too_long_ = 0, sco_relayed_ = 0;

  // Host-to-controller flow control and the air: ACL buffers the host's
  // packets hold until the air carried them, the time the air is busy
  // until, completions waiting to be reported in one event, and what the
  // faults did.
  std::mt19937_64 rng_;
  int acl_in_use_ = 0;
  uint64_t acl_no_buffer_ = 0;
  double air_busy_until_ms_ = 0;
  uint64_t air_epoch_ = 1;     // packets in flight of an older epoch were lost
  uint64_t next_serial_ = 1;
  std::vector<std::pair<uint16_t, uint16_t>> completed_;  // handle, packets
  bool completed_timer_ = false;
  uint64_t nocp_events_ = 0;
  uint64_t air_dropped_ = 0, air_corrupted_ = 0, air_duplicated_ = 0, air_reordered_ = 0,
           air_delayed_ = 0;
  // "air-hold on": the ACL packets this controller sends have their air
  // time and free their buffers, then wait; at "off" they go on in order
  // (two hosts' requests can be made to cross). Link serial, payload,
  // packet boundary.
  bool air_held_ = false;
  struct HeldAir {
    uint64_t serial;
    Bytes payload;
    uint8_t pb;
  };
  std::vector<HeldAir> held_air_;

  // Vendor settings that have no other effect.
  Bytes wbs_codec_, i2s_pcm_, acl_priority_;
  std::vector<Bytes> gps_streams_;
  int gps_errors_ = 0;

  // The FM receiver chip behind vendor command 0xFC15.
  std::unique_ptr<FmReceiver> fm_;
  // The FM transmitter behind vendor command 0xFC82.
  std::unique_ptr<FmTransmitter> fmtx_;
  // The radio test commands.
  std::unique_ptr<TestCommands> tst_;
};

}  // namespace kvlsim

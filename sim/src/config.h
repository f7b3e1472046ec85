// Settings of each simulated controller: where it attaches and who it is.
// They come from the scenario file ([controller] sections of key = value
// lines) and from the command line, the command line winning.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace kvlsim {

// What the air does to the ACL packets a controller sends on a link: each
// packet is dropped, has one bit flipped, arrives twice, swaps places with
// the next one, or arrives delay_ms late, each with its probability.
struct AirFaults {
  double drop = 0, corrupt = 0, dup = 0, reorder = 0, delay = 0;
  int delay_ms = 0;
  bool any() const { return drop > 0 || corrupt > 0 || dup > 0 || reorder > 0 || delay > 0; }
};

// Parses "KIND=P[:MS]" style values of the air faults; false when bad.
bool set_air_fault(AirFaults& f, const std::string& kind, const std::string& value);

struct Identity {
  // Address as displayed, most significant byte first.
  std::array<uint8_t, 6> address{0x02, 0x4B, 0x56, 0x00, 0x00, 0x01};
  Bytes name = {'Z', 'T', 'V', '7', '3', '1', '0'};  // at most 248 bytes
  uint8_t hci_version = 4;
  uint16_t hci_revision = 0x0100;
  uint8_t lmp_version = 4;
  uint16_t lmp_subversion = 0x4203;
  uint16_t manufacturer = 0x0FF0;
  uint16_t maker_id = 0x0FF0;  // company id that enables ACL priority
  std::array<uint8_t, 8> features{0xFF, 0xFE, 0x8F, 0xFE, 0x9B, 0xFF, 0x59, 0x83};
  std::array<uint8_t, 8> features_page1{0x00, 0, 0, 0, 0, 0, 0, 0};
  std::array<uint8_t, 8> vendor_features{0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::array<uint8_t, 5> pcm_params{0x00, 0x01, 0x00, 0x00, 0x00};
  std::string cfg_version = "ZTV7310 sim cfg 1";
  std::array<uint8_t, 3> device_class{0, 0, 0};
  uint16_t acl_len = 1021;
  uint8_t sco_len = 64;
  uint16_t acl_num = 8;
  uint16_t sco_num = 1;
  uint8_t credits = 1;  // credits in every answer
  int8_t inq_tx_power = 4;
  int8_t rssi = -40;
  uint8_t link_quality = 0xFF;
  // The largest encryption key (octets, 1-16) this controller agrees to;
  // a link's key is the smaller of its two controllers' (0xFC16 sets it).
  uint8_t encr_key_size = 16;
  // Link-level answers a scenario forces once: opcode -> status of the
  // command's completion event (collisions 0x23, 0x2A, 0x32, ...).
  std::map<uint16_t, uint8_t> link_faults;
  // The air: seed of every random choice (faults, keys, numbers shown),
  // the air's ACL rate in bits a second, the factor applied to every air
  // time (0.01 runs the air a hundred times faster) and the faults of the
  // packets this controller sends.
  uint32_t seed = 1;
  uint32_t air_rate = 1000000;
  double time_scale = 1.0;
  AirFaults air_faults;
  // Start with the Core default event mask (events 0x2E and up masked
  // until the host sets a mask); otherwise every event is unmasked.
  bool core_event_mask = false;
  bool strict = true;    // refuse Write RAM before download mode
  bool gps_echo = true;  // answer each GPS command stream with its echo
  // Two controllers paging each other at once: false, each page makes its
  // own link (two links between the pair); true, as a real pair does, the
  // page that reaches its peer first makes the one link and the other
  // side's page ends with 0x0B (connection already exists).
  bool crossed_pages_one = false;
};

// What the host of a remote device that only the simulator plays does.
struct Script {
  enum Behaviour { kAccept, kReject, kIgnore } behaviour = kAccept;
  Bytes pin = {'0', '0', '0', '0'};
  uint32_t passkey = 0;
  uint8_t io = 3;  // NoInputNoOutput; any value is sent, for tests of a host's checks
  uint8_t oob = 0;       // OOB data present flag it sends (any value)
  uint8_t auth_req = 3;  // authentication requirements it sends (any value)
  bool debug_key = false;  // its controller in simple pairing debug mode
  bool ssp = true;
  Bytes eir;  // up to 240 bytes
  int disconnect_after = 0;  // ACL packets received; 0 = never
  int accept_timeout = 0;    // connection accept timeout (slots) its host writes; 0 = the default
  uint16_t link_policy = 0x000F;  // default link policy its host writes (all allowed)
};

// The AMP controller beside each Bluetooth controller: the PAL of a Wi-Fi
// chip, reached through its driver's frames on a Unix socket.
struct AmpConfig {
  std::string socket = "dev/amp0";  // relative to the root; "none": no AMP controller
  std::string btsnoop;              // capture of its HCI packets, empty = none
  uint16_t max_acl = 1492;          // Read Data Block Size
  uint16_t block_len = 400;
  uint16_t blocks = 20;
  uint32_t max_pdu = 1492;          // Read Local AMP Info
  uint16_t assoc_len = 300;         // the local AMP assoc
  uint16_t assoc_frag = 160;        // the most one Read Local AMP Assoc answer carries
  uint16_t chanspec = 0x2006;       // reported in the channel-change vendor event
  std::array<uint8_t, 3> oui{0x02, 0x4B, 0x56};  // the maker's IEEE OUI of that event
  int accept_timeout_ms = 5000;     // a physical link the peer never accepts
  int air_ms = 1;                   // the time the 802.11 link takes to carry a packet
};

struct ControllerConfig {
  std::string root;       // device root of this controller
  std::string link = "dev/ttyHS0";
  std::string pty_file;   // slave path written here when ready
  std::string btsnoop;    // capture file, empty = none
  bool btsnoop_secrets = false;  // keep keys, PINs and passkeys in it (a secret scan's ground truth)
  int tunnel_port = 0;    // 0 = no TCP tunnel
  bool pace = false;      // deliver bytes at the line speed (8N1)
  Identity id;
  AmpConfig amp;
  bool scripted = false;  // a remote device the simulator plays alone
  Script script;
};

struct Options {
  std::string control;     // control socket path
  std::vector<ControllerConfig> controllers;
};

// Applies one "key = value" setting; false with *err set when unknown or bad.
bool apply_setting(ControllerConfig& c, const std::string& key,
                   const std::string& value, std::string* err);
// Reads a scenario file into o (controllers are created as sections ask).
bool load_scenario(const std::string& path, Options& o, const std::string& root,
                   std::string* err);
// Parses the command line; prints usage and returns false on error.
bool parse_options(int argc, char** argv, Options& o);

}  // namespace kvlsim

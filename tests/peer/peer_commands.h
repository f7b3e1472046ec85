// The command table of kvl_stack_peer, the second stack of the two-host
// end-to-end tests. kvl_stack_peer runs one whole stack on a simulated
// controller's pty in its own process (the stack's state is one set of
// globals, so a second host needs a second process) and is driven by a
// test over its standard input and output, one line at a time:
//
//   test -> peer:  "<name> <arg> <arg> ...\n"
//   peer -> test:  "OK <name>[ <text>]\n" or "ERR <name> <reason>\n", one
//                  per command, in order, once the command has run;
//                  "EVT <what> <fields...>\n" at any time, for what the
//                  stack reports through its callbacks.
//
// Once the stack is up the peer prints "EVT up <bd_addr>" and only then
// reads commands. "help" lists the commands, "quit" (or the end of the
// input) stops the stack the way the daemon stops and exits with 0.
//
// Each area of the stack adds its commands from its own source file with a
// static `kvl_peer::Registrar` (list the file in tests/peer/CMakeLists.txt);
// the command runs in the stack task. An area that needs callbacks
// registered with the stack gives the Registrar a start function: it runs
// once in the stack task after bring-up, before the first command. Each
// area registers only its own callbacks (peer_dm.cc holds the device
// manager's busy-level and power-mode slots, never security's).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gki/bt_types.h"

namespace kvl_peer {

using Args = std::vector<std::string>;

struct Command {
  std::string name;
  std::string usage;  // "<bd_addr> <psm>", shown by "help"
  // Runs in the stack task. Returns false with *reply set to the reason on
  // failure; on success *reply is the optional text after "OK <name>".
  std::function<bool(const Args& args, std::string* reply)> run;
};

// Adds commands to the table; a name given twice is a start-up error.
// on_start, when given, runs in the stack task once the stack is up.
void add_commands(std::vector<Command> cmds, std::function<void()> on_start = {});

struct Registrar {
  explicit Registrar(std::vector<Command> cmds, std::function<void()> on_start = {}) {
    add_commands(std::move(cmds), std::move(on_start));
  }
};

// The peer's messages to itself in the stack task. They share one class
// (0x7E00), registered once with btu_register_event_range, so the console
// takes a single one of the stack task's six event-range slots and leaves
// the rest to the stack; the low byte tells the files apart.
constexpr unsigned short kPeerRunMsg = 0x7E00;      // commands (peer_main.cc)
constexpr unsigned short kSecAnswerMsg = 0x7E01;    // answers given in advance (peer_sec.cc)
constexpr unsigned short kL2cWriterMsg = 0x7E02;    // the stream writer (peer_l2c.cc)
constexpr unsigned short kSdpSummaryMsg = 0x7E03;   // a discovery's summary (peer_sdp.cc)
constexpr unsigned short kRfcWriterMsg = 0x7E04;    // the port writers (peer_rfc.cc)
constexpr unsigned short kAvdtPumpMsg = 0x7E05;     // the media pump (peer_avdt.cc)
constexpr unsigned short kTapFrameMsg = 0x7E08;     // a frame from the TAP device (peer_bnep.cc)
constexpr unsigned short kObexPumpMsg = 0x7E06;     // the next OBEX request (peer_obex.cc)
constexpr unsigned short kBipFsMsg = 0x7E09;        // the imaging file call-outs' answers (peer_bip.cc)
constexpr unsigned short kDgWriterMsg = 0x7E0A;     // the gateway's held-back writes (peer_bta_dg.cc)
// In the stack task: the handler of the messages whose event is `event`
// (one of the above; it owns the buffer).
void on_peer_msg(unsigned short event, void (*handler)(BT_HDR*));

// Writes "EVT <line>" to the test; callable from any thread.
void emit(const std::string& line);

// Helpers for arguments: "AA:BB:CC:DD:EE:FF" (most significant first), and
// numbers in decimal or 0x hex. They return false on malformed text.
bool parse_bd_addr(const std::string& s, unsigned char out[6]);
bool parse_uint(const std::string& s, unsigned long* out);
std::string bd_addr_text(const unsigned char a[6]);
// A command's failure with its reason; a number argument a[i] of at most max.
inline bool arg_fail(std::string* reply, const std::string& why) {
  *reply = why;
  return false;
}
inline bool arg_num(const Args& a, size_t i, unsigned long max, unsigned long* out, std::string* reply) {
  if (i >= a.size()) return arg_fail(reply, "missing number");
  if (!parse_uint(a[i], out) || *out > max) return arg_fail(reply, "bad number " + a[i]);
  return true;
}
// Two-digit lower-case hex of each byte, "240420" for a class of device.
std::string hex_text(const unsigned char* p, unsigned n);
// The bytes of hex text ("a0a4"), appended to *out; false on malformed text.
inline bool parse_hex(const std::string& s, std::vector<unsigned char>* out) {
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    unsigned v = 0;
    for (char c : s.substr(i, 2)) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + unsigned(d);
    }
    out->push_back((unsigned char)v);
  }
  return true;
}

}  // namespace kvl_peer

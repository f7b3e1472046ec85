// The host of a remote device that only the simulator plays: it answers
// its controller's events by its script (accept, reject or ignore pages,
// a fixed PIN, IO capabilities and passkey, disconnect after n packets).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "config.h"
#include "controller.h"
#include "loop.h"

namespace kvlsim {

class ScriptedHost {
 public:
  ScriptedHost(Controller& c, const Script& s, Loop& loop);
  void start();

 private:
  void on_packet(const Bytes& pkt);
  void send(uint16_t op, Bytes params);

  Controller& c_;
  Script s_;
  Loop& loop_;
  std::map<Bytes, Bytes> keys_;   // peer address -> link key
  std::map<uint16_t, int> rx_;    // ACL packets received per link
};

}  // namespace kvlsim

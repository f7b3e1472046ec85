// Goodput of one L2CAP channel between two whole stacks (two
// kvl_stack_peer processes) on the simulator's paced air: each daemon's
// bring-up moves its UART to the line rate, the simulator delivers the
// bytes on each pty no faster than that rate (ten bits a byte), and A
// writes a stream of N megabytes to B, in basic mode (SDUs of 1691 bytes)
// and in enhanced retransmission mode (SDUs of 49 000 bytes in frames of
// 1000). The time runs from A's write to B's report of the last byte; the
// goodput is printed as bytes a second and as a fraction of the line
// rate (baud / 10 bytes a second).
//
// usage: l2c_air_bench [megabytes] [baud ...]   (default 10, 921600 3000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "air_bench_util.h"
#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "stack_peer.h"
#include "two_stacks.h"

namespace {

using kvl_peer::StackPeer;
using kvl_peer::word;

struct Mode {
  const char* name;
  const char* psm;
  const char* reg;
  unsigned long sdu;
};

// One run; the seconds it took, or a negative value on failure.
double run(unsigned baud, const Mode& m, unsigned long total) {
  kvl_test::TempDeviceRoot root;
  kvlsim::SimOptions o = kvl_peer::two_stack_air(root);
  for (auto& c : o.controllers) c.settings = {"pace=1"};
  kvlsim::SimProcess sim(o);
  std::string err;
  if (!sim.Start(&err)) {
    std::fprintf(stderr, "kvlsim: %s\n", err.c_str());
    return -1;
  }
  StackPeer a(root.path() + "/a", "a"), b(root.path() + "/b", "b");
  a.SetUartSpeed(baud);
  b.SetUartSpeed(baud);
  if (!a.Start(&err) || !b.Start(&err)) {
    std::fprintf(stderr, "peer: %s\n%s%s", err.c_str(), a.Diagnostics().c_str(), b.Diagnostics().c_str());
    return -1;
  }
  for (size_t i = 0; i < 2; ++i) {
    if (sim.Status(i)["speed"] != std::to_string(baud)) {
      std::fprintf(stderr, "controller %zu at %s baud, not %u\n", i, sim.Status(i)["speed"].c_str(), baud);
      return -1;
    }
  }
  std::string ca, cb;
  bool ok = a.Ok(std::string("l2c_register ") + m.reg) && b.Ok(std::string("l2c_register ") + m.reg) &&
            a.Ok("sec_confirm accept") && b.Ok("sec_confirm accept") &&  // the channel pairs the link
            b.Ok("set_connectable connectable") && a.Ok(std::string("l2c_connect ") + b.addr() + " " + m.psm, &ca);
  std::string ind = ok ? b.WaitEvent("l2c_connect_ind ") : "";
  cb = word(ind, 1);
  ok = ok && !cb.empty() && !a.WaitEvent("l2c_connect_cfm " + ca + " 0x00").empty() && a.Ok("l2c_config " + ca) &&
       b.Ok("l2c_config " + cb) && a.WaitEvent("l2c_open " + ca) == "l2c_open " + ca + " " + m.name &&
       b.WaitEvent("l2c_open " + cb) == "l2c_open " + cb + " " + m.name;
  if (!ok) {
    std::fprintf(stderr, "no %s channel\n%s%s", m.name, a.Diagnostics().c_str(), b.Diagnostics().c_str());
    return -1;
  }
  auto t0 = std::chrono::steady_clock::now();
  if (!a.Ok("l2c_write " + ca + " " + std::to_string(total) + " " + std::to_string(m.sdu))) return -1;
  if (!kvl_peer::wait_l2c_bytes(b, cb, total)) {
    std::fprintf(stderr, "the stream stalled\n%s%s", a.Diagnostics().c_str(), b.Diagnostics().c_str());
    return -1;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  a.Stop();
  b.Stop();
  sim.Stop();
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("KVL_STACK_PEER_BIN") == nullptr) setenv("KVL_STACK_PEER_BIN", KVL_STACK_PEER_PATH, 1);
  unsigned long mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10;
  std::vector<unsigned> bauds;
  for (int i = 2; i < argc; ++i) bauds.push_back(unsigned(std::strtoul(argv[i], nullptr, 10)));
  if (bauds.empty()) bauds = {921600, 3000000};
  const Mode modes[] = {{"basic", "0x1001", "0x1001 basic 1691", 1691}, {"ertm", "0x1003", "0x1003 ertm 49000", 49000}};
  const unsigned long total = mb * 1000 * 1000;
  std::printf("L2CAP goodput between two stacks on the paced simulated air, %lu MB over one channel\n", mb);
  std::printf("%-9s %-6s %6s %9s %12s %9s\n", "baud", "mode", "sdu", "seconds", "bytes/s", "of line");
  int failures = 0;
  for (unsigned baud : bauds) {
    for (const Mode& m : modes) {
      double s = run(baud, m, total);
      if (s <= 0) {
        std::printf("%-9u %-6s %6lu   failed\n", baud, m.name, m.sdu);
        ++failures;
        continue;
      }
      double rate = double(total) / s;
      std::printf("%-9u %-6s %6lu %9.1f %12.0f %9.3f\n", baud, m.name, m.sdu, s, rate, rate / (baud / 10.0));
      std::fflush(stdout);
    }
  }
  return failures ? 1 : 0;
}

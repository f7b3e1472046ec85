// Bulk throughput of one RFCOMM channel between two whole stacks (two
// kvl_stack_peer processes) on the simulator's paced air, beside the
// goodput of one L2CAP basic-mode channel (SDUs of 1691 bytes) on the
// same air: A writes N megabytes to B; the time runs from A's write to
// B's report of the last byte. The two alternate, round by round, and the
// minimum and median of the rounds are printed as bytes a second and as
// a fraction of the line rate (baud / 10 bytes a second), with RFCOMM's
// median as a fraction of L2CAP's.
//
// usage: rfc_air_bench [megabytes] [rounds] [baud]   (default 2, 3, 921600)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// One run over RFCOMM (rfc) or L2CAP basic mode; seconds, or < 0 on failure.
double run(unsigned baud, bool rfc, unsigned long total) {
  kvl_test::TempDeviceRoot root;
  kvlsim::SimOptions o = kvl_peer::two_stack_air(root);
  for (auto& c : o.controllers) c.settings = {"pace=1"};
  kvlsim::SimProcess sim(o);
  std::string err;
  if (!sim.Start(&err)) return -1;
  StackPeer a(root.path() + "/a", "a"), b(root.path() + "/b", "b");
  a.SetUartSpeed(baud);
  b.SetUartSpeed(baud);
  if (!a.Start(&err) || !b.Start(&err)) return -1;
  bool ok = a.Ok("sec_confirm accept") && b.Ok("sec_confirm accept") && b.Ok("set_connectable connectable");
  std::string ca, cb, prefix;
  if (rfc) {
    ok = ok && b.Ok("rfc_server 3", &cb) && a.Ok("rfc_client " + b.addr() + " 3", &ca) &&
         a.WaitEvent("rfc " + ca + " conn", std::chrono::seconds(60)) == "rfc " + ca + " conn 0" &&
         !b.WaitEvent("rfc " + cb + " evt 0x00200", std::chrono::seconds(60)).empty();
    // Both MSC exchanges done before the clock starts.
    ok = ok && !a.WaitEvent("rfc " + ca + " evt", std::chrono::seconds(60)).empty();
    ok = ok && !a.WaitEvent("rfc " + ca + " evt", std::chrono::seconds(60)).empty();
    prefix = "rfc_data " + cb + " ";
  } else {
    ok = ok && a.Ok("l2c_register 0x1001 basic 1691") && b.Ok("l2c_register 0x1001 basic 1691") &&
         a.Ok("l2c_connect " + b.addr() + " 0x1001", &ca);
    std::string ind = ok ? b.WaitEvent("l2c_connect_ind ") : "";
    cb = word(ind, 1);
    ok = ok && !cb.empty() && !a.WaitEvent("l2c_connect_cfm " + ca + " 0x00").empty() && a.Ok("l2c_config " + ca) &&
         b.Ok("l2c_config " + cb) && !a.WaitEvent("l2c_open " + ca).empty() && !b.WaitEvent("l2c_open " + cb).empty();
    prefix = "l2c_data " + cb + " ";
  }
  if (!ok) {
    std::fprintf(stderr, "no channel\n%s%s", a.Diagnostics().c_str(), b.Diagnostics().c_str());
    return -1;
  }
  auto t0 = std::chrono::steady_clock::now();
  std::string cmd = rfc ? "rfc_write " + ca + " " + std::to_string(total)
                        : "l2c_write " + ca + " " + std::to_string(total) + " 1691";
  if (!a.Ok(cmd)) return -1;
  for (;;) {
    std::string e = b.WaitEvent(prefix, std::chrono::seconds(120));
    if (e.empty()) return -1;
    if (std::strtoul(word(e, rfc ? 2 : 3).c_str(), nullptr, 10) >= total) break;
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
  unsigned long mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  unsigned baud = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : 921600;
  // RFCOMM streams count in 64 KiB steps: a whole number of them.
  const unsigned long total = mb << 20;
  std::vector<double> t[2];
  const char* const names[2] = {"l2cap", "rfcomm"};
  if (!kvl_peer::alternate_rounds(rounds, [&](int rfc) { return run(baud, rfc, total); }, names, t)) return 1;
  std::printf("Throughput of one channel between two stacks on the paced air, %lu MiB, %u baud, %d rounds\n", mb, baud,
              rounds);
  std::printf("%-14s %12s %12s %10s %10s\n", "channel", "min B/s", "median B/s", "min line", "med line");
  double med[2];
  for (int rfc : {0, 1}) {
    // The slowest round gives the minimum rate.
    const kvl_peer::RoundRates r = kvl_peer::round_rates(t[rfc], total);
    med[rfc] = r.median;
    std::printf("%-14s %12.0f %12.0f %10.3f %10.3f\n", rfc ? "rfcomm" : "l2cap basic", r.worst, r.median,
                r.worst / (baud / 10.0), r.median / (baud / 10.0));
  }
  std::printf("rfcomm median / l2cap basic median: %.3f\n", med[1] / med[0]);
  return 0;
}

// Throughput of an OBEX Put between two whole stacks (two kvl_stack_peer
// processes) on the simulator's paced air, beside the goodput of one
// L2CAP enhanced-retransmission channel on the same air carrying SDUs of
// the OBEX packet size: A puts a file of N MiB to B over OBEX on L2CAP
// with single response mode, or writes the same number of bytes on the
// L2CAP channel. The time runs from A's command to the end (the Put's
// final response; B's report of the last byte). The two alternate, round
// by round; the minimum and median of the rounds are printed as bytes a
// second and as a fraction of the line rate (baud / 10 bytes a second),
// with OBEX's median as a fraction of L2CAP's.
//
// usage: obx_air_bench [megabytes] [rounds] [baud]   (default 1, 5, 921600)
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

// The OBEX packet size and the L2CAP SDU size.
constexpr unsigned kMtu = 8065;

// One run of OBEX (obex) or L2CAP; seconds, 0 when the link or channel
// did not come up (nothing measured), or < 0 on a failed transfer.
double run(unsigned baud, bool obex, unsigned long total) {
  kvl_test::TempDeviceRoot root;
  kvlsim::SimOptions o = kvl_peer::two_stack_air(root);
  for (auto& c : o.controllers) c.settings = {"pace=1"};
  if (obex) root.write("a/data/obex/cl/bench.bin", std::string(total, 'k'));
  kvlsim::SimProcess sim(o);
  std::string err;
  if (!sim.Start(&err)) return -1;
  StackPeer a(root.path() + "/a", "a"), b(root.path() + "/b", "b");
  a.SetUartSpeed(baud);
  b.SetUartSpeed(baud);
  if (!a.Start(&err) || !b.Start(&err)) return -1;
  bool ok = a.Ok("sec_confirm accept") && b.Ok("sec_confirm accept") && b.Ok("set_connectable connectable");
  const std::string mtu = std::to_string(kMtu);
  std::string ca, cb, answer;
  if (obex) {
    ok = ok && b.Ok("obx_server 0 0x1001 srm mtu " + mtu, &cb) &&
         a.Ok("obx_connect " + b.addr() + " l2c 0x1001 srm mtu " + mtu, &ca);
    if (ok) answer = a.WaitEvent("obx_cl " + ca + " ", std::chrono::seconds(60));
    ok = ok && answer.rfind("obx_cl " + ca + " connect_rsp 0x20", 0) == 0;
    if (!ok) std::fprintf(stderr, "the Connect got: %s\n", answer.c_str());
  } else {
    ok = ok && a.Ok("l2c_register 0x1003 ertm " + mtu) && b.Ok("l2c_register 0x1003 ertm " + mtu) &&
         a.Ok("l2c_connect " + b.addr() + " 0x1003", &ca);
    std::string ind = ok ? b.WaitEvent("l2c_connect_ind ") : "";
    cb = word(ind, 1);
    ok = ok && !cb.empty() && !a.WaitEvent("l2c_connect_cfm " + ca + " 0x00").empty() && a.Ok("l2c_config " + ca) &&
         b.Ok("l2c_config " + cb) && a.WaitEvent("l2c_open " + ca) == "l2c_open " + ca + " ertm" &&
         b.WaitEvent("l2c_open " + cb) == "l2c_open " + cb + " ertm";
  }
  if (!ok) {
    std::fprintf(stderr, "no channel\n%s%s", a.Diagnostics().c_str(), b.Diagnostics().c_str());
    return 0;
  }
  auto t0 = std::chrono::steady_clock::now();
  if (obex) {
    if (!a.Ok("obx_put " + ca + " bench.bin")) return -1;
    const std::string want = "obx_put_done " + ca + " 0x20 " + std::to_string(total);
    if (a.WaitEvent("obx_put_done " + ca, std::chrono::seconds(300)) != want) {
      std::fprintf(stderr, "the Put failed\n%s%s", a.Diagnostics().c_str(), b.Diagnostics().c_str());
      return -1;
    }
  } else {
    if (!a.Ok("l2c_write " + ca + " " + std::to_string(total) + " " + mtu) || !kvl_peer::wait_l2c_bytes(b, cb, total))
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
  unsigned long mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  unsigned baud = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : 921600;
  const unsigned long total = mb << 20;
  std::vector<double> t[2];
  const char* const names[2] = {"l2cap", "obex"};
  // A round whose link does not come up (a loaded machine) is run again.
  auto round = [&](int obex) {
    double s = 0;
    for (int attempt = 0; attempt < 3 && s == 0; ++attempt) s = run(baud, obex, total);
    return s;
  };
  if (!kvl_peer::alternate_rounds(rounds, round, names, t)) return 1;
  std::printf("OBEX Put beside L2CAP enhanced retransmission on the paced air, %lu MiB, %u-byte packets, %u baud, %d rounds\n",
              mb, kMtu, baud, rounds);
  std::printf("%-18s %12s %12s %10s %10s\n", "transfer", "min B/s", "median B/s", "min line", "med line");
  double med[2];
  for (int obex : {0, 1}) {
    const kvl_peer::RoundRates r = kvl_peer::round_rates(t[obex], total);
    med[obex] = r.median;
    std::printf("%-18s %12.0f %12.0f %10.3f %10.3f\n", obex ? "obex put (srm)" : "l2cap ertm", r.worst, r.median,
                r.worst / (baud / 10.0), r.median / (baud / 10.0));
  }
  std::printf("obex median / l2cap ertm median: %.3f\n", med[1] / med[0]);
  return 0;
}

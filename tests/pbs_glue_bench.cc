// A phonebook pull of 1 000 contacts between two daemons (pbs_glue_rig.h):
// kvld serves the fixture database through its glue and call-outs, the
// second daemon's client pulls telecom/pb.vcf whole. Prints, per round and
// as min and median, the time from the request to the completed file and
// the bytes received.
//   pbs_glue_bench [contacts=1000] [rounds=5]
// Run from any folder: KVL_SRC_DIR, KVLD_BIN and KVL_STACK_PEER_BIN default
// to the source tree and the binaries of the build it belongs to.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pbs_glue_rig.h"

int main(int argc, char** argv) {
  setenv("KVL_SRC_DIR", KVL_SRC_PATH, 0);
  setenv("KVLD_BIN", KVLD_PATH, 0);
  setenv("KVL_STACK_PEER_BIN", KVL_STACK_PEER_PATH, 0);
  const int contacts = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (argc > 3 || contacts < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: pbs_glue_bench [CONTACTS (1000)] [ROUNDS (5)]\n");
    return 2;
  }
  pbs_rig::Rig rig;
  const std::string err = rig.Start(contacts);
  if (!err.empty()) {
    std::fprintf(stderr, "start: %s\n", err.c_str());
    return 1;
  }
  kvl_peer::StackPeer* b = rig.b();
  if (!b->Ok("ftc_enable /sdcard/listing.xml") || rig.ev("ftc enable") != "ftc enable") return 2;
  if (!b->Ok(std::string("ftc_open ") + pbs_rig::kAddrA + " 0x400000")) return 3;
  auto f = rig.pbs_event(std::chrono::seconds(60));
  if (!f || f->id != KVLIF_PBS_OPEN_EVT) {
    std::fprintf(stderr, "no open\n%s\n", rig.diag().c_str());
    return 4;
  }
  rig.ev("ftc open");
  std::vector<double> ms;
  uintmax_t bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    const std::string local = "pb" + std::to_string(r) + ".vcf";
    const auto t0 = std::chrono::steady_clock::now();
    if (!b->Ok("ftc_pb_get telecom/pb.vcf /sdcard/" + local + " 0 0 65535 0")) return 5;
    if (rig.answer_access(1) != "1 /telecom/pb.vcf") return 6;
    const std::string done = rig.ev("ftc get", 300);
    const auto t1 = std::chrono::steady_clock::now();
    if (done != "ftc get 0") {
      std::fprintf(stderr, "round %d: %s\n%s\n", r, done.c_str(), rig.diag().c_str());
      return 7;
    }
    bytes = std::filesystem::file_size(rig.b_file(local));
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("round %d: %.1f ms, %ju bytes\n", r, ms.back(), bytes);
  }
  b->Ok("ftc_close");
  rig.ev("ftc close");
  const std::string violations = rig.Stop();
  std::sort(ms.begin(), ms.end());
  std::printf("pbap pull of %d contacts (+ owner card): %ju bytes; min %.1f ms, median %.1f ms over %d rounds; "
              "%.0f KB/s at the median\n",
              contacts, bytes, ms.front(), ms[ms.size() / 2], rounds, double(bytes) / ms[ms.size() / 2]);
  if (!violations.empty()) {
    std::fprintf(stderr, "simulator counted: %s\n", violations.c_str());
    return 8;
  }
  return 0;
}

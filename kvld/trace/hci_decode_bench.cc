// Decoding speed of the HCI decoders: writes a capture of mixed HCI
// traffic through the btsnoop writer, reads it back and decodes every
// packet to the log sink, and prints packets per second. When btmon is
// installed it decodes the same file with `btmon -r` for comparison.
//
// Usage: hci_decode_bench [packets] (default 200000)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/android/android_log.h"
#include "trace/btsnoop_test_util.h"
#include "trace/trace_api.h"
#include "trace/trace_test_util.h"

namespace {

std::atomic<size_t> g_lines{0};
void count_line(int, const char*, const char*) { g_lines.fetch_add(1, std::memory_order_relaxed); }

struct Template {
  char kind;
  bool received;
  std::vector<UINT8> bytes;
};

std::vector<Template> mix() {
  using kvl::test::hex;
  std::vector<Template> t = {
      {'C', false, hex("03 0c 00")},
      {'E', true, hex("0e 04 01 03 0c 00")},
      {'C', false, hex("05 04 0d 01 02 03 04 05 06 18 cc 01 00 00 00 01")},
      {'E', true, hex("0f 04 00 01 05 04")},
      {'E', true, hex("03 0b 00 0b 00 56 34 12 ef cd ab 01 00")},
      {'E', true, hex("02 0f 01 11 22 33 44 55 66 01 00 00 0c 02 5a 34 12")},
      {'E', true, hex("0e 0c 01 01 10 00 04 00 10 04 0f 00 0d 61")},
      {'E', true, hex("0e 0c 01 03 10 00 ff ff 8f fe db ff 5b 87")},
      {'E', true, hex("13 05 01 0b 00 01 00")},
      {'C', false, hex("0d 08 04 0b 00 05 00")},
      {'E', true, hex("14 06 00 0b 00 02 20 03")},
      {'E', true, hex("05 04 00 0b 00 13")},
  };
  // ACL data of several sizes both ways, and SCO.
  for (size_t n : {12u, 48u, 339u, 672u, 1021u}) {
    std::vector<UINT8> acl = {0x0b, 0x20, UINT8(n), UINT8(n >> 8)};
    for (size_t i = 0; i < n; ++i) acl.push_back(UINT8(i * 7));
    t.push_back({'A', true, acl});
    t.push_back({'A', false, acl});
  }
  std::vector<UINT8> sco = {0x0c, 0x00, 48};
  sco.resize(3 + 48, 0x55);
  t.push_back({'S', true, sco});
  t.push_back({'S', false, sco});
  return t;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  size_t packets = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;

  char tmpl[] = "/tmp/kvl_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string root = tmpl;
  setenv("KVL_DEVICE_ROOT", root.c_str(), 1);
  mkdir((root + "/mnt").c_str(), 0755);
  mkdir((root + "/mnt/sdcard").c_str(), 0755);

  // The capture, written through the writer as the trace gates would.
  std::vector<Template> t = mix();
  kvl_log_set_sink(&count_line);
  int saved_err = dup(2);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  if (!DispBtSnoopOpen()) return 1;
  for (size_t i = 0; i < packets; ++i) {
    const Template& p = t[i % t.size()];
    kvl::test::snoop_packet(p.kind, p.bytes.data(), p.received);
  }
  DispBtSnoopClose();
  std::string file;
  {
    FILE* ls = popen(("ls " + root + "/mnt/sdcard/").c_str(), "r");
    char name[256] = {0};
    if (ls && std::fgets(name, sizeof name, ls)) file = root + "/mnt/sdcard/" + name;
    if (ls) pclose(ls);
    while (!file.empty() && file.back() == '\n') file.pop_back();
  }

  // Decode every record of the file to the log sink.
  auto snoop = kvl::test::parse_snoop(kvl::test::read_file(file));
  g_lines = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (const auto& r : snoop.records) {
    size_t n = r.data.size() - 1;
    std::unique_ptr<UINT8[]> mem(new UINT8[sizeof(BT_HDR) + n]);
    BT_HDR* h = reinterpret_cast<BT_HDR*>(mem.get());
    *h = BT_HDR{0, UINT16(n), 0, 0};
    std::copy(r.data.begin() + 1, r.data.end(), mem.get() + sizeof(BT_HDR));
    static const char kKind[] = {'?', 'C', 'A', 'S', 'E'};
    kvl::test::decode_packet(r.data[0] < 5 ? kKind[r.data[0]] : 'S', h, r.flags & 1);
  }
  double ours = seconds_since(t0);
  dup2(saved_err, 2);
  close(null);
  kvl_log_set_sink(nullptr);

  std::printf("capture: %zu packets, %s\n", snoop.records.size(), file.c_str());
  std::printf("kvld decoders: %.3f s, %.0f packets/s, %zu lines\n", ours,
              double(snoop.records.size()) / ours, g_lines.load());

  if (std::system("command -v btmon >/dev/null 2>&1") == 0) {
    auto t1 = std::chrono::steady_clock::now();
    int rc = std::system(("btmon -r '" + file + "' >/dev/null 2>&1").c_str());
    double theirs = seconds_since(t1);
    std::printf("btmon -r: %.3f s, %.0f packets/s (exit %d)\n", theirs,
                double(snoop.records.size()) / theirs, rc);
    std::printf("ratio (kvld / btmon packets per second): %.2f\n", theirs / ours);
  } else {
    std::printf("btmon not installed: no comparison\n");
  }
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}

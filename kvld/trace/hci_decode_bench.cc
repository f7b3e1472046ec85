// Decoding speed of the HCI decoders, whole work counted: read a btsnoop
// capture, decode every record and write the text out (standard error
// to /dev/null, or to a file with -o). When btmon is installed, `btmon
// -r` decodes the same file to the same kind of place, and the two take
// turns round after round; each round gives one ratio of packets per
// second, and the minimum and median are printed.
//
// The capture is written first, through the daemon's capture writer: the
// records of the given captures (the main job leaves one per controller)
// over and over, or of a built-in mix of HCI traffic, up to the packet
// count asked for; -c keeps only commands and events.
//
// With -u the layers above HCI are decoded too, as their trace gates hand
// them over in the daemon: the L2CAP signalling of every ACL packet, and
// each whole L2CAP frame by the decoder of its channel (SDP, RFCOMM, BNEP,
// AVDTP, AVCTP), as btmon decodes them.
//
// Usage: hci_decode_bench [-n packets] [-r rounds] [-c] [-u] [-o dir] [capture ...]
//   (defaults: 250000 packets, 9 rounds, output to /dev/null)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/android/android_log.h"
#include "platform/util/byte_stream.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/capture_channels.h"
#include "trace/trace_api.h"
#include "trace/testing/trace_test_util.h"

namespace {

std::atomic<size_t> g_lines{0};
void count_line(int, const char*, const char*) { g_lines.fetch_add(1, std::memory_order_relaxed); }

// One HCI packet: its H4 type, direction and bytes after the type.
struct Packet {
  UINT8 h4;
  bool received;
  std::vector<UINT8> bytes;
};

std::vector<Packet> builtin_mix() {
  using kvl::test::hex;
  std::vector<Packet> t = {
      {1, false, hex("03 0c 00")},
      {4, true, hex("0e 04 01 03 0c 00")},
      {1, false, hex("05 04 0d 01 02 03 04 05 06 18 cc 01 00 00 00 01")},
      {4, true, hex("0f 04 00 01 05 04")},
      {4, true, hex("03 0b 00 0b 00 56 34 12 ef cd ab 01 00")},
      {4, true, hex("02 0f 01 11 22 33 44 55 66 01 00 00 0c 02 5a 34 12")},
      {4, true, hex("0e 0c 01 01 10 00 04 00 10 04 0f 00 0d 61")},
      {4, true, hex("0e 0c 01 03 10 00 ff ff 8f fe db ff 5b 87")},
      {4, true, hex("13 05 01 0b 00 01 00")},
      {1, false, hex("0d 08 04 0b 00 05 00")},
      {4, true, hex("14 06 00 0b 00 02 20 03")},
      {4, true, hex("05 04 00 0b 00 13")},
  };
  // ACL data of several sizes both ways, and SCO.
  for (size_t n : {12u, 48u, 339u, 672u, 1021u}) {
    std::vector<UINT8> acl = {0x0b, 0x20, UINT8(n), UINT8(n >> 8)};
    for (size_t i = 0; i < n; ++i) acl.push_back(UINT8(i * 7));
    t.push_back({2, true, acl});
    t.push_back({2, false, acl});
  }
  std::vector<UINT8> sco = {0x0c, 0x00, 48};
  sco.resize(3 + 48, 0x55);
  t.push_back({3, true, sco});
  t.push_back({3, false, sco});
  return t;
}

std::vector<Packet> packets_of(const std::string& capture) {
  std::vector<Packet> out;
  const kvl::test::SnoopFile f = kvl::test::parse_snoop(kvl::test::read_file(capture));
  for (const kvl::test::SnoopRecord& r : f.records)
    if (!r.data.empty() && r.data[0] >= 1 && r.data[0] <= 4)
      out.push_back({r.data[0], (r.flags & 1) != 0, {r.data.begin() + 1, r.data.end()}});
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string load_average() {
  char buf[128] = {0};
  FILE* f = std::fopen("/proc/loadavg", "r");
  if (f) {
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
    std::fclose(f);
  }
  std::string s = buf;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Reads the capture and decodes every record, as a reader of the file
// would: one read of the whole file, each packet behind its buffer header
// in one reused buffer.
size_t decode_file(const std::string& path, bool upper) {
  std::vector<UINT8> file;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  if (fstat(fd, &st) == 0) file.resize(size_t(st.st_size));
  size_t got = 0;
  while (got < file.size()) {
    ssize_t n = read(fd, file.data() + got, file.size() - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  file.resize(got);

  alignas(BT_HDR) UINT8 mem[sizeof(BT_HDR) + 0x10000];
  alignas(BT_HDR) static UINT8 upper_mem[sizeof(BT_HDR) + 0x10000];
  kvl::test::CaptureChannels channels;
  BT_HDR* h = reinterpret_cast<BT_HDR*>(mem);
  kvl::ByteReader r(file.data(), file.size());
  if (!r.has(16)) return 0;
  r.skip(16);
  size_t packets = 0;
  while (r.has(24)) {
    r.u32be();
    const UINT32 incl = r.u32be();
    const UINT32 flags = r.u32be();
    r.skip(12);
    if (!r.has(incl) || incl < 1 || incl > 0x10000) break;
    const UINT8 h4 = r.u8();
    const UINT16 n = UINT16(incl - 1);
    *h = BT_HDR{0, n, 0, 0};
    r.bytes(mem + sizeof(BT_HDR), n);
    const bool received = (flags & 1) != 0;
    switch (h4) {
      case 1: RPC_DispHciCmd(h); break;
      case 2:
        RPC_DispHciAclData(h, received);
        if (upper) {
          RPC_DispL2CCmd(h, received);
          kvl::test::L2capFrame f;
          if (channels.frame(mem + sizeof(BT_HDR), n, received, f)) channels.decode(f, upper_mem);
        }
        break;
      case 3: RPC_DispHciScoData(h, received); break;
      case 4: RPC_DispHciEvt(h); break;
      default: break;
    }
    ++packets;
  }
  kvl_log_flush();
  return packets;
}

}  // namespace

int main(int argc, char** argv) {
  size_t want = 250000;
  int rounds = 9;
  bool cmd_evt_only = false;
  bool upper = false;
  std::string out_dir;
  std::vector<std::string> captures;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-n" && i + 1 < argc) {
      want = std::strtoul(argv[++i], nullptr, 10);
    } else if (a == "-r" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "-c") {
      cmd_evt_only = true;
    } else if (a == "-u") {
      upper = true;
    } else if (a == "-o" && i + 1 < argc) {
      out_dir = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "usage: %s [-n packets] [-r rounds] [-c] [-u] [-o dir] [capture ...]\n",
                   argv[0]);
      return 2;
    } else {
      captures.push_back(a);
    }
  }

  std::vector<Packet> source;
  for (const std::string& c : captures) {
    std::vector<Packet> p = packets_of(c);
    source.insert(source.end(), p.begin(), p.end());
  }
  if (captures.empty()) source = builtin_mix();
  if (cmd_evt_only)
    source.erase(std::remove_if(source.begin(), source.end(),
                                [](const Packet& p) { return p.h4 == 2 || p.h4 == 3; }),
                 source.end());
  if (source.empty() || want == 0) {
    std::fprintf(stderr, "no packets to decode\n");
    return 1;
  }

  char tmpl[] = "/tmp/kvl_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string root = tmpl;
  setenv("KVL_DEVICE_ROOT", root.c_str(), 1);
  mkdir((root + "/mnt").c_str(), 0755);
  mkdir((root + "/mnt/sdcard").c_str(), 0755);

  // The capture, written through the writer as the trace gates would.
  const int saved_err = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  if (!DispBtSnoopOpen()) return 1;
  size_t acl = 0;
  for (size_t i = 0; i < want; ++i) {
    const Packet& p = source[i % source.size()];
    const UINT8* b = p.bytes.data();
    const UINT16 n = UINT16(p.bytes.size());
    switch (p.h4) {
      case 1: DispBtSnoopCmd(b, n); break;
      case 2: DispBtSnoopAclData(b, n, p.received); ++acl; break;
      case 3: DispBtSnoopScoData(b, n, p.received); break;
      default: DispBtSnoopEvt(b, n); break;
    }
  }
  DispBtSnoopClose();
  kvl_log_flush();
  std::string file;
  {
    FILE* ls = popen(("ls " + root + "/mnt/sdcard/").c_str(), "r");
    char name[256] = {0};
    if (ls && std::fgets(name, sizeof name, ls)) file = root + "/mnt/sdcard/" + name;
    if (ls) pclose(ls);
    while (!file.empty() && file.back() == '\n') file.pop_back();
  }

  const bool have_btmon = std::system("command -v btmon >/dev/null 2>&1") == 0;
  const std::string ours_out = out_dir.empty() ? "/dev/null" : out_dir + "/kvld.txt";
  const std::string theirs_out = out_dir.empty() ? "/dev/null" : out_dir + "/btmon.txt";
  std::printf("capture: %zu packets (%.0f%% ACL), %s\n", want, 100.0 * double(acl) / double(want),
              file.c_str());
  std::printf("decoders: HCI%s\n", upper ? ", L2CAP signalling, SDP, RFCOMM, BNEP, AVDTP, AVCTP" : " only");
  std::printf("text to %s%s; load before: %s\n", ours_out.c_str(),
              out_dir.empty() ? "" : (" and " + theirs_out).c_str(), load_average().c_str());

  kvl_log_set_sink(&count_line);
  std::vector<double> ours, theirs, ratio;
  size_t decoded = 0, lines = 0;
  for (int round = 0; round < rounds; ++round) {
    const int out = open(ours_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(out, 2);
    close(out);
    g_lines = 0;
    auto t0 = std::chrono::steady_clock::now();
    decoded = decode_file(file, upper);
    const double s = seconds_since(t0);
    lines = g_lines.load();
    dup2(null, 2);
    ours.push_back(double(decoded) / s);
    if (!have_btmon) continue;
    auto t1 = std::chrono::steady_clock::now();
    const int rc = std::system(("btmon -r '" + file + "' >'" + theirs_out + "' 2>&1").c_str());
    const double b = seconds_since(t1);
    if (rc != 0) std::printf("btmon exit %d\n", rc);
    theirs.push_back(double(want) / b);
    ratio.push_back(ours.back() / theirs.back());
  }
  dup2(saved_err, 2);
  close(null);
  kvl_log_set_sink(nullptr);

  std::printf("kvld decoders: %zu packets, %zu lines; median %.0f packets/s, best %.0f\n", decoded,
              lines, median(ours), *std::max_element(ours.begin(), ours.end()));
  if (have_btmon) {
    std::printf("btmon -r: median %.0f packets/s, best %.0f\n", median(theirs),
                *std::max_element(theirs.begin(), theirs.end()));
    std::printf("ratio (kvld / btmon packets per second) over %d rounds: min %.2f, median %.2f\n",
                rounds, *std::min_element(ratio.begin(), ratio.end()), median(ratio));
  } else {
    std::printf("btmon not installed: no comparison\n");
  }
  std::printf("load after: %s\n", load_average().c_str());
  std::system(("rm -rf '" + root + "'").c_str());
  return decoded == want ? 0 : 1;
}

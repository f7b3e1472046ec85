// kvlif_client: a client of kvld's client interface, as the framework's
// processes are. It reads commands from standard input, one a line, and
// prints every frame the daemon sends, so that a script can drive the
// daemon the way the framework would.
//
//   kvlif_client [-b BASE | -r DEVICE_ROOT]
//
// Commands:
//   register SUB            open a control connection and register SUB
//                           (a name such as DTUN or a number)
//   unregister SUB          ask for SUB's unregistration
//   close SUB               close SUB's control connection
//   send SUB ID [HEX]       a frame with message ID (name or number)
//   dtun METHOD [HEX]       a DTUN method call (name or number) on DTUN
//   wait NAME [SECONDS]     wait for a frame or DTUN signal of that name
//                           (default 10 s); exit status 2 when it never comes
//   sleep MS                wait, printing what arrives
//   quit                    end
// Output lines: "registered SUB status N", "frame SUB NAME HEX" for other
// frames, "signal NAME HEX" for DTUN signals, "closed SUB", "error ...".
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"

namespace {

constexpr const char* kDtunNames[] = {
#define ROW(n) #n,
    DTUN_IDS(ROW)
#undef ROW
};

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char t[3];
  for (uint8_t x : b) {
    snprintf(t, sizeof(t), "%02x", x);
    s += t;
  }
  return s;
}

bool unhex(const std::string& s, std::vector<uint8_t>* out) {
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    std::string two = s.substr(i, 2);
    unsigned long v = strtoul(two.c_str(), &end, 16);
    if (*end) return false;
    out->push_back(uint8_t(v));
  }
  return true;
}

int sub_of(const std::string& s) {
  for (int i = 0; i < SUB_MAX; ++i)
    if (s == sub2str(unsigned(i))) return i;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  return *end || s.empty() ? -1 : int(v);
}

int msg_of(const std::string& s) {
  for (unsigned id = 0x1001; id <= 0x1224; ++id)
    if (s == dump_msg_id(id)) return int(id);
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  return *end || s.empty() ? -1 : int(v);
}

int dtun_of(const std::string& s) {
  for (int i = 0; i < 86; ++i)
    if (s == kDtunNames[i]) return i;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  return *end || s.empty() ? -1 : int(v);
}

struct Client {
  std::string base;
  std::map<int, int> conns;  // sub-system -> control socket
  std::string waiting;       // name a wait looks for
  bool seen = false;

  void print_frame(int sub, const kvlif::Frame& f) {
    std::string name;
    if (f.id == KVLIF_DTUN_SIGNAL_EVT && f.payload.size() >= 4) {
      kvl::ByteReader r(f.payload);
      uint16_t id = r.u16le();
      uint16_t n = r.u16le();
      name = id < 86 ? kDtunNames[id] : "invalid id";
      std::vector<uint8_t> params(f.payload.begin() + 4, f.payload.begin() + 4 + std::min<size_t>(n, r.remaining()));
      printf("signal %s %s\n", name.c_str(), hex(params).c_str());
    } else {
      name = dump_msg_id(f.id);
      printf("frame %s %s %s\n", sub2str(unsigned(sub)), name.c_str(), hex(f.payload).c_str());
    }
    fflush(stdout);
    if (!waiting.empty() && name == waiting) seen = true;
  }

  // Reads what arrives within ms milliseconds (or until a wait is met).
  void pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      std::vector<pollfd> pf;
      std::vector<int> subs;
      for (auto& [s, fd] : conns) {
        pf.push_back({fd, POLLIN, 0});
        subs.push_back(s);
      }
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || (!waiting.empty() && seen)) return;
      if (pf.empty()) {
        usleep(useconds_t(std::min(left, 50)) * 1000);
        continue;
      }
      if (poll(pf.data(), pf.size(), std::min(left, 50)) <= 0) continue;
      for (size_t i = 0; i < pf.size(); ++i) {
        if (!(pf[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto f = kvlif::read_frame(pf[i].fd, 2000);
        if (!f) {
          printf("closed %s\n", sub2str(unsigned(subs[i])));
          fflush(stdout);
          close(pf[i].fd);
          conns.erase(subs[i]);
          continue;
        }
        print_frame(subs[i], *f);
      }
    }
  }

  bool run(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, a, b, c;
    in >> cmd >> a >> b >> c;
    if (cmd.empty() || cmd[0] == '#') return true;
    if (cmd == "quit") return false;
    if (cmd == "sleep") {
      pump(atoi(a.c_str()));
      return true;
    }
    if (cmd == "wait") {
      waiting = a;
      seen = false;
      pump(b.empty() ? 10000 : int(atof(b.c_str()) * 1000));
      bool ok = seen;
      waiting.clear();
      if (!ok) {
        printf("error wait %s: not seen\n", a.c_str());
        fflush(stdout);
        exit(2);
      }
      return true;
    }
    if (cmd == "register") {
      int sub = sub_of(a);
      int fd = -1;
      int st = kvlif::register_sub(base, uint16_t(sub), &fd);
      printf("registered %s status %d\n", a.c_str(), st);
      fflush(stdout);
      if (st == 0)
        conns[sub] = fd;
      else if (fd >= 0)
        close(fd);
      return true;
    }
    int sub = sub_of(a);
    auto it = conns.find(sub);
    if (cmd == "dtun") {
      it = conns.find(SUB_DTUN);
      int id = dtun_of(a);
      std::vector<uint8_t> params;
      if (it == conns.end() || id < 0 || !unhex(b, &params)) {
        printf("error %s\n", line.c_str());
        return true;
      }
      std::vector<uint8_t> rec(4);
      kvl::ByteWriter(rec).u16le(uint16_t(id)).u16le(uint16_t(params.size()));
      rec.insert(rec.end(), params.begin(), params.end());
      kvlif::send_frame(it->second, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, rec);
      return true;
    }
    if (it == conns.end()) {
      printf("error %s: %s not registered\n", cmd.c_str(), a.c_str());
      return true;
    }
    if (cmd == "unregister") {
      kvlif::send_frame(it->second, KVLIF_UNREGISTER_SUBSYS_REQ, uint16_t(sub));
    } else if (cmd == "close") {
      close(it->second);
      conns.erase(it);
    } else if (cmd == "send") {
      int id = msg_of(b);
      std::vector<uint8_t> p;
      if (id < 0 || !unhex(c, &p))
        printf("error %s\n", line.c_str());
      else
        kvlif::send_frame(it->second, uint16_t(id), uint16_t(sub), p);
    } else {
      printf("error unknown command %s\n", cmd.c_str());
    }
    fflush(stdout);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Client cl;
  cl.base = kvlif_default_base();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "-b")) cl.base = argv[i + 1];
    if (!strcmp(argv[i], "-r")) {
      std::string r = argv[i + 1];
      while (r.size() > 1 && r.back() == '/') r.pop_back();
      cl.base = (r == "/" ? std::string() : r + "/") + KVLIF_BASE_NAME;
    }
  }
  std::string line;
  for (;;) {
    // Frames that arrive between commands are printed as they come.
    pollfd pf{0, POLLIN, 0};
    while (poll(&pf, 1, 0) == 0) cl.pump(20);
    if (!std::getline(std::cin, line)) break;
    if (!cl.run(line)) break;
  }
  cl.pump(0);
  return 0;
}

// The command table, the event output and the argument helpers of
// kvl_stack_peer.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "peer_commands.h"
#include "peer_internal.h"

namespace kvl_peer {

namespace {

std::mutex& out_mutex() {
  static std::mutex m;
  return m;
}
int g_out_fd = 1;

}  // namespace

Table& table() {
  static Table t;
  return t;
}

void add_commands(std::vector<Command> cmds, std::function<void()> on_start) {
  Table& t = table();
  for (auto& c : cmds) {
    if (t.commands.count(c.name) || c.name == "help" || c.name == "quit") {
      std::fprintf(stderr, "kvl_stack_peer: command %s given twice\n", c.name.c_str());
      std::abort();
    }
    std::string name = c.name;
    t.commands.emplace(name, std::move(c));
  }
  if (on_start) t.on_start.push_back(std::move(on_start));
}

void set_output(int fd) { g_out_fd = fd; }

void write_line(const std::string& line) {
  std::string s = line + "\n";
  std::lock_guard<std::mutex> l(out_mutex());
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(g_out_fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the test has gone
    p += n;
    left -= size_t(n);
  }
}

void emit(const std::string& line) { write_line("EVT " + line); }

bool parse_bd_addr(const std::string& s, unsigned char out[6]) {
  if (s.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    if (i < 5 && s[size_t(i * 3 + 2)] != ':') return false;
    unsigned v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = s[size_t(i * 3 + k)];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + unsigned(d);
    }
    out[i] = static_cast<unsigned char>(v);
  }
  return true;
}

bool parse_uint(const std::string& s, unsigned long* out) {
  if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0 ? 16 : 10);
  if (errno || end == s.c_str() || *end) return false;
  *out = v;
  return true;
}

std::string bd_addr_text(const unsigned char a[6]) {
  char b[18];
  std::snprintf(b, sizeof b, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return b;
}

std::string hex_text(const unsigned char* p, unsigned n) {
  std::string s;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

}  // namespace kvl_peer

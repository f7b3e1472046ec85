/*
 * Starts kvlsim as a child process and talks to it over three kinds of channel. SimProcess forks
 * it, waits for the pty files, then exchanges text lines on a Unix stream socket, one reply per
 * request; its status, violation and power helpers build on that exchange. HostPort carries H4
 * packets over a tty or a loopback TCP connection, and AmpPort carries similar HCI traffic as
 * framed messages on three seqpacket sockets. In both ports a command is written first and its
 * answering event then read within a deadline, so commands go out one at a time. Deadlines are
 * kept in monotonic milliseconds.
 */
#include "kvlsim_client.h"

#include "tty_speeds.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kvlsim {

namespace {

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for fd to become readable, at most until the deadline.
bool wait_readable(int fd, int64_t deadline) {
  for (;;) {
    // The time left is worked out again on each pass, so a poll() interrupted by a signal does not
    // extend the wait. With exactly 0 ms left the descriptor is still checked once.
    int64_t left = deadline - now_ms();
    if (left < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, int(left));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

// Waits until the child's state changes or the time is up, without sleeping
// blind: polls the child with a short poll() pause between checks.
bool wait_child(pid_t pid, int* status, int timeout_ms) {
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0) return false;
    if (now_ms() > deadline) return false;
    poll(nullptr, 0, 10);
  }
}


// A file that does not exist yet gives an empty string, which Start takes as "not published yet".
std::string read_first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::string ToHex(std::span<const uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

// Characters that are not hex digits are dropped first, so "0f 04" and "0f:04" both give the bytes
// 0f 04. An odd digit left at the end is ignored.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// ------------------------------------------------------------ SimProcess

SimProcess::SimProcess(SimOptions o) : o_(std::move(o)) {
  // Filling in empty roots once here lets the path helpers and Start use root directly.
  for (auto& c : o_.controllers) {
    if (c.root.empty()) c.root = o_.work_dir;
  }
}

SimProcess::~SimProcess() {
  if (pid_ > 0 && !Stop(10000)) {
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
  if (control_ >= 0) close(control_);
}

std::string SimProcess::root(size_t c) const { return o_.controllers.at(c).root; }

std::string SimProcess::link_path(size_t c) const {
  return o_.controllers.at(c).root + "/" + o_.controllers.at(c).link;
}

bool SimProcess::Start(std::string* err, int timeout_ms) {
  std::string control = o_.work_dir + "/kvlsim.control";
  std::vector<std::string> args;
  // The emulator setting is split at white space into separate arguments ahead of the kvlsim path;
  // a blank one adds none, and kvlsim itself becomes argv[0].
  std::istringstream emu(KVLSIM_EMULATOR);
  for (std::string w; emu >> w;) args.push_back(w);
  args.push_back(KVLSIM_PATH);
  args.insert(args.end(), {"--control", control});
  if (!o_.scenario.empty()) args.insert(args.end(), {"--scenario", o_.scenario});
  std::vector<std::string> pty_files;
  for (size_t i = 0; i < o_.controllers.size(); ++i) {
    const ControllerOptions& c = o_.controllers[i];
    std::string pf = o_.work_dir + "/kvlsim.pty" + std::to_string(i);
    // A file left from an earlier run would be read below as this run's pty name, so it is removed
    // before the child starts.
    unlink(pf.c_str());
    pty_files.push_back(pf);
    args.insert(args.end(), {"--controller", "--root", c.root, "--link", c.link,
                             "--pty-file", pf});
    if (!c.btsnoop.empty()) args.insert(args.end(), {"--btsnoop", c.btsnoop});
    if (c.tunnel_port) args.insert(args.end(), {"--tunnel-port", std::to_string(c.tunnel_port)});
    // rfind at position 0 is a prefix test. A controller with its own time_scale keeps it; the
    // common factor is passed only to the others.
    bool own_scale = std::any_of(c.settings.begin(), c.settings.end(),
                                 [](const std::string& s) { return s.rfind("time_scale=", 0) == 0; });
    if (!own_scale && !o_.time_scale.empty())
      args.insert(args.end(), {"--set", "time_scale=" + o_.time_scale});
    for (auto& s : c.settings) args.insert(args.end(), {"--set", s});
  }
  // The pointers refer into the strings of args, so args must not change from here until the exec.
  // Building the array before fork leaves the child little to do but exec.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    *err = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid_ == 0) {
    // execvp returns only on failure. _exit then ends the child without running exit handlers or
    // flushing stdio buffers inherited from the parent.
    execvp(argv[0], argv.data());
    std::fprintf(stderr, "exec %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  int64_t deadline = now_ms() + timeout_ms;
  ptys_.assign(pty_files.size(), "");
  for (;;) {
    bool all = true;
    for (size_t i = 0; i < pty_files.size(); ++i) {
      if (ptys_[i].empty()) ptys_[i] = read_first_line(pty_files[i]);
      if (ptys_[i].empty()) all = false;
    }
    if (all) break;
    int st;
    // This waitpid reaps a child that died early. Its pid may then be reused by the system, so
    // pid_ is cleared to keep Stop from signalling a stranger.
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      *err = "kvlsim exited before publishing its ptys";
      return false;
    }
    if (now_ms() > deadline) {
      *err = "kvlsim did not publish its ptys in time";
      return false;
    }
    poll(nullptr, 0, 10);  // the files appear once kvlsim is listening
  }
  control_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", control.c_str());
  if (connect(control_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    *err = "connect " + control + ": " + std::strerror(errno);
    return false;
  }
  // A connect can succeed while the connection still sits in the listen queue; only an answered
  // ping shows that kvlsim is serving it.
  if (Command("ping") != "ok") {
    *err = "kvlsim control socket does not answer";
    return false;
  }
  return true;
}

// Asks in two steps: "quit" on the control socket, then SIGTERM, each followed by its own wait of
// timeout_ms, so the call can last more than twice that. If the child outlives both, pid_ and the
// socket are kept and a later call can try again. With no child the result is true. A child ended
// by a signal gives false.
bool SimProcess::Stop(int timeout_ms) {
  if (pid_ <= 0) return true;
  if (control_ >= 0) Command("quit");
  int st = 0;
  if (!wait_child(pid_, &st, timeout_ms)) {
    kill(pid_, SIGTERM);
    if (!wait_child(pid_, &st, timeout_ms)) return false;
  }
  pid_ = -1;
  if (control_ >= 0) {
    close(control_);
    control_ = -1;
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

std::string SimProcess::Command(const std::string& line, size_t controller) {
  if (control_ < 0) return "err not connected";
  // Lines are addressed to a controller by number: "status" for controller 1 goes out as "@1
  // status". ping and quit concern the whole process and go without the prefix.
  std::string msg = "@" + std::to_string(controller) + " " + line + "\n";
  if (line == "ping" || line == "quit") msg = line + "\n";
  size_t at = 0;
  while (at < msg.size()) {
    // MSG_NOSIGNAL makes a closed peer show up as an error return here instead of a SIGPIPE that
    // would end the test program. A short send is continued from at.
    ssize_t w = send(control_, msg.data() + at, msg.size() - at, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return "err control socket closed";
    at += size_t(w);
  }
  int64_t deadline = now_ms() + 60000;
  for (;;) {
    size_t nl = inbuf_.find('\n');
    if (nl != std::string::npos) {
      std::string r = inbuf_.substr(0, nl);
      // Only the first line is taken; bytes read beyond it stay in inbuf_ for the next call.
      inbuf_.erase(0, nl + 1);
      return r;
    }
    if (!wait_readable(control_, deadline)) return "err no reply";
    char buf[65536];
    ssize_t n = read(control_, buf, sizeof buf);
    // kvlsim may close the socket on quit before a reply arrives, so end of stream counts as
    // success for that command alone.
    if (n <= 0) return line == "quit" ? "ok" : "err control socket closed";
    inbuf_.append(buf, size_t(n));
  }
}

std::vector<std::string> SimProcess::Commands(size_t controller) {
  std::istringstream in(Command("commands", controller));
  std::vector<std::string> out;
  std::string w;
  if (!(in >> w) || w != "ok") return out;
  while (in >> w) {
    for (char& c : w) c = char(std::tolower(static_cast<unsigned char>(c)));
    out.push_back(w);
  }
  return out;
}

// A reply "ok power=1 x" gives one entry, power with value 1: words without '=' are skipped. The
// split is at the first '=', so a value may contain more of them. An error reply without pairs
// gives an empty map.
std::map<std::string, std::string> SimProcess::Status(size_t controller) {
  std::map<std::string, std::string> m;
  std::istringstream in(Command("status", controller));
  std::string w;
  in >> w;  // "ok"
  while (in >> w) {
    size_t eq = w.find('=');
    if (eq != std::string::npos) m[w.substr(0, eq)] = w.substr(eq + 1);
  }
  return m;
}

std::string SimProcess::Violations() {
  std::string out;
  if (pid_ <= 0) return out;
  for (size_t i = 0; i < o_.controllers.size(); ++i) {
    std::string r = Command("violations", i);
    // A failed query is reported as a line of its own, so a broken control connection cannot pass
    // for a host without faults.
    if (r.rfind("ok", 0) != 0) {
      out += "controller " + std::to_string(i) + ": " + r + "\n";
      continue;
    }
    std::istringstream in(r.substr(2));
    std::string bad;
    for (std::string w; in >> w;) {
      size_t eq = w.find('=');
      // From "ok a=0 b=2" only b=2 is kept. The value is compared as text, so a count must be
      // written as exactly "0" to be left out.
      if (eq != std::string::npos && w.substr(eq + 1) != "0") bad += " " + w;
    }
    if (!bad.empty()) out += "controller " + std::to_string(i) + ":" + bad + "\n";
  }
  return out;
}

bool SimProcess::WaitStatus(const std::string& key, const std::string& value,
                            size_t controller, int timeout_ms) {
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    // Indexing the returned map gives an empty string for a missing key, so waiting for an empty
    // value also succeeds when the key is absent. The status is queried at least once, even with a
    // timeout of 0.
    if (Status(controller)[key] == value) return true;
    if (now_ms() > deadline) return false;
    poll(nullptr, 0, 5);
  }
}

bool SimProcess::SetPower(bool on, size_t controller) {
  std::string path = root(controller) + "/sys/class/rfkill/rfkill0/state";
  {
    // The inner block closes the stream, and so flushes the state to the file, before the wait
    // below begins. Without it kvlsim might not see the new value until after the deadline.
    std::ofstream f(path);
    if (!f) return false;
    f << (on ? "1" : "0");
  }
  return WaitStatus("power", on ? "1" : "0", controller);
}

// True means that the whole datagram was handed to the socket; nothing here waits for kvlsim to
// act on it.
bool SimProcess::SendLine(const std::string& msg, size_t controller) {
  std::string path = link_path(controller) + ".line";
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
  ssize_t n = sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  close(fd);
  return n == ssize_t(msg.size());
}

// ------------------------------------------------------------ HostPort

HostPort::~HostPort() {
  if (fd_ >= 0) close(fd_);
}

// The descriptor held so far is closed before the new one is taken, and the source is set to -1 so
// that its destructor does not close the moved descriptor.
HostPort& HostPort::operator=(HostPort&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

bool HostPort::Open(const std::string& path, uint32_t baud) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return false;
  // Raw mode turns off echo, line editing and character translation, which would alter binary
  // packets. O_NOCTTY above keeps the tty from becoming the test's controlling terminal.
  cfmakeraw(&t);
  t.c_cflag |= CRTSCTS;
  if (tcsetattr(fd_, TCSANOW, &t) != 0) return false;
  return SetSpeed(baud);
}

bool HostPort::OpenTunnel(int port, uint32_t baud) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(uint16_t(port));
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) return false;
  // The speed goes first as four bytes, low byte first: 115200 is 0x0001C200 and is sent as 00 C2
  // 01 00.
  uint8_t pre[4] = {uint8_t(baud), uint8_t(baud >> 8), uint8_t(baud >> 16), uint8_t(baud >> 24)};
  return Write(pre);
}

// Only rates listed in kTtySpeeds are accepted; for another rate the tty is left as it was and the
// result is false.
bool HostPort::SetSpeed(uint32_t baud) {
  for (const TtySpeed& r : kTtySpeeds) {
    if (r.baud != baud) continue;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    cfsetispeed(&t, r.code);
    cfsetospeed(&t, r.code);
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }
  return false;
}

// Returns the output speed read back from the tty; 0 stands for both a failed query and a rate
// outside the table.
uint32_t HostPort::Speed() const {
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return 0;
  for (const TtySpeed& r : kTtySpeeds) {
    if (r.code == cfgetospeed(&t)) return r.baud;
  }
  return 0;
}

bool HostPort::Write(std::span<const uint8_t> b) {
  size_t at = 0;
  while (at < b.size()) {
    ssize_t w = write(fd_, b.data() + at, b.size() - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    at += size_t(w);
  }
  return true;
}

bool HostPort::Command(uint16_t op, std::span<const uint8_t> params) {
  // H4 command: type 01, opcode low byte first, length, parameters. Opcode 0x0C03 without
  // parameters becomes 01 03 0C 00. The length field is one byte, so params may hold at most 255
  // bytes.
  Bytes b = {0x01, uint8_t(op), uint8_t(op >> 8), uint8_t(params.size())};
  b.insert(b.end(), params.begin(), params.end());
  return Write(b);
}

bool HostPort::ReadExact(uint8_t* p, size_t n, int timeout_ms) {
  // One deadline covers all the pieces of the read, however the bytes are split. End of stream
  // gives false.
  int64_t deadline = now_ms() + timeout_ms;
  size_t got = 0;
  while (got < n) {
    if (!wait_readable(fd_, deadline)) return false;
    ssize_t r = read(fd_, p + got, n - got);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

bool HostPort::ReadPacket(Bytes* pkt, int timeout_ms) {
  pkt->assign(1, 0);
  if (!ReadExact(pkt->data(), 1, timeout_ms)) return false;
  size_t hdr;
  // The type byte sets the header size: an event has code and length, ACL data a two-byte handle
  // and two-byte length, SCO data a two-byte handle and one-byte length.
  switch ((*pkt)[0]) {
    case 0x04: hdr = 2; break;
    case 0x02: hdr = 4; break;
    case 0x03: hdr = 3; break;
    default: return false;  // not a packet a controller sends
  }
  pkt->resize(1 + hdr);
  if (!ReadExact(pkt->data() + 1, hdr, timeout_ms)) return false;
  // ACL lengths are little-endian in bytes 3 and 4. In the other two types the length is the last
  // header byte, at index hdr: for 04 0E 04, hdr is 2 and byte 2 gives 4 bytes to follow.
  size_t len = (*pkt)[0] == 0x02 ? size_t((*pkt)[3] | ((*pkt)[4] << 8)) : (*pkt)[hdr];
  pkt->resize(1 + hdr + len);
  return len == 0 || ReadExact(pkt->data() + 1 + hdr, len, timeout_ms);
}

bool HostPort::ReadEvent(uint8_t code, Bytes* params, int timeout_ms,
                         std::vector<Bytes>* skipped) {
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    Bytes p;
    // Each packet gets only the time still left, so a stream of other packets cannot keep the call
    // from reaching its deadline.
    int64_t left = deadline - now_ms();
    if (left < 0 || !ReadPacket(&p, int(left))) return false;
    if (p[0] == 0x04 && p[1] == code) {
      params->assign(p.begin() + 3, p.end());
      return true;
    }
    if (skipped) skipped->push_back(p);
  }
}

bool HostPort::Complete(uint16_t op, std::span<const uint8_t> params, Bytes* ret,
                        int timeout_ms) {
  if (!Command(op, params)) return false;
  Bytes ev;
  if (!ReadEvent(0x0E, &ev, timeout_ms) || ev.size() < 3) return false;
  // The parameters are credits, opcode, then the return values: 01 03 0C 00 for opcode 0x0C03
  // leaves 00 in ret. A completion for another opcode is a failure and is not skipped, so no
  // earlier command may still be awaiting its completion.
  if (uint16_t(ev[1] | (ev[2] << 8)) != op) return false;
  ret->assign(ev.begin() + 3, ev.end());
  return true;
}

bool HostPort::Status(uint16_t op, std::span<const uint8_t> params, uint8_t* status,
                      int timeout_ms) {
  if (!Command(op, params)) return false;
  Bytes ev;
  // Command Status puts the status first, then credits and opcode, so the opcode sits one byte
  // later than in Command Complete and the size is exactly 4.
  if (!ReadEvent(0x0F, &ev, timeout_ms) || ev.size() != 4) return false;
  if (uint16_t(ev[2] | (ev[3] << 8)) != op) return false;
  *status = ev[0];
  return true;
}

namespace {

// Opens one connection and names its role in the first message; it is usable only after a two-byte
// "ok" arrives within 20 seconds. Seqpacket sockets keep message boundaries, so one recv gives the
// whole answer. On failure the descriptor is closed and -1 returned.
int amp_connect(const std::string& path, const char* role) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // The path must be shorter than sun_path: the zeroed structure then supplies the terminator that
  // memcpy does not copy.
  if (path.size() >= sizeof sa.sun_path) {
    close(fd);
    return -1;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size());
  char ack[8] = {};
  pollfd pfd{fd, POLLIN, 0};
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      send(fd, role, std::strlen(role), MSG_NOSIGNAL) < 0 || poll(&pfd, 1, 20000) != 1 ||
      recv(fd, ack, sizeof ack, 0) != 2 || std::memcmp(ack, "ok", 2) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool amp_recv(int fd, Bytes* out, int timeout_ms) {
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return false;
  out->resize(4096);
  ssize_t n = recv(fd, out->data(), out->size(), 0);
  if (n <= 0) return false;
  // Shrinking to the received size matters: callers compare it with the lengths inside the frame.
  // One call takes one message, of at most 4096 bytes.
  out->resize(size_t(n));
  return true;
}

}  // namespace

AmpPort::~AmpPort() { Close(); }

void AmpPort::Close() {
  // Looping over pointers lets each member be reset to -1, so Close can be called repeatedly, as
  // Open and the destructor do.
  for (int* fd : {&ioctl_, &event_, &data_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool AmpPort::Open(const std::string& path) {
  Close();
  ioctl_ = amp_connect(path, "ioctl");
  event_ = amp_connect(path, "event");
  data_ = amp_connect(path, "data");
  return ioctl_ >= 0 && event_ >= 0 && data_ >= 0;
}

int AmpPort::Ioctl(std::span<const uint8_t> payload) {
  if (send(ioctl_, payload.data(), payload.size(), MSG_NOSIGNAL) < 0) return -1;
  Bytes r;
  if (!amp_recv(ioctl_, &r, 20000) || r.size() != 4) return -1;
  // The result is a little-endian 32-bit value, so FF FF FF FF is -1, the same value as a failed
  // exchange. The top byte is widened to unsigned first, because shifting it as an int could reach
  // the sign bit.
  return int(r[0] | (r[1] << 8) | (r[2] << 16) | (uint32_t(r[3]) << 24));
}

bool AmpPort::Command(uint16_t op, std::span<const uint8_t> params) {
  // The payload is the zero-terminated variable name followed by the HCI command without an H4
  // type byte. The driver's result must be 0 for success.
  Bytes m = {'H', 'C', 'I', '_', 'c', 'm', 'd', 0, uint8_t(op), uint8_t(op >> 8), uint8_t(params.size())};
  m.insert(m.end(), params.begin(), params.end());
  return Ioctl(m) == 0;
}

bool AmpPort::SendAcl(uint16_t hf, std::span<const uint8_t> data) {
  // Here the name is followed by the ACL header, handle with flags and then length, both low byte
  // first.
  Bytes m = {'H', 'C', 'I', '_', 'A', 'C', 'L', '_', 'd', 'a', 't', 'a', 0};
  m.insert(m.end(), {uint8_t(hf), uint8_t(hf >> 8), uint8_t(data.size()), uint8_t(data.size() >> 8)});
  m.insert(m.end(), data.begin(), data.end());
  return Ioctl(m) == 0;
}

bool AmpPort::ReadEvent(uint8_t code, Bytes* params, int timeout_ms, std::vector<Bytes>* skipped) {
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    Bytes f;
    int64_t left = deadline - now_ms();
    if (left < 0 || !amp_recv(event_, &f, int(left))) return false;
    // 74 bytes are the 72 before the event plus its code and length; a shorter frame is passed
    // over.
    if (f.size() < 74) continue;
    // The big-endian length at bytes 44 to 47 must agree with the frame size and with the event's
    // own length. An event with 4 parameters has len 6, byte 73 equal to 4 and a frame of 78
    // bytes; a mismatch ends the read with false.
    size_t len = (size_t(f[44]) << 24) | (size_t(f[45]) << 16) | (size_t(f[46]) << 8) | f[47];
    if (f.size() != 72 + len || len < 2 || f[73] + 2u != len) return false;
    Bytes ev(f.begin() + 72, f.end());
    if (ev[0] == code) {
      params->assign(ev.begin() + 2, ev.end());
      return true;
    }
    if (skipped) skipped->push_back(ev);
  }
}

bool AmpPort::ReadAcl(Bytes* acl, int timeout_ms) {
  Bytes f;
  // 12 bytes are the 8 of the LLC/SNAP header plus the 4 of an ACL header. A frame with another
  // prefix is consumed and gives false.
  if (!amp_recv(data_, &f, timeout_ms) || f.size() < 12) return false;
  const uint8_t snap[] = {0xAA, 0xAA, 0x03, 0x00, 0x19, 0x58, 0x00, 0x01};
  if (!std::equal(std::begin(snap), std::end(snap), f.begin())) return false;
  acl->assign(f.begin() + 8, f.end());
  return true;
}

bool AmpPort::Complete(uint16_t op, std::span<const uint8_t> params, Bytes* ret, int timeout_ms) {
  // Command has already waited for the ioctl result; the completion event comes separately, on the
  // event connection, and is checked as in HostPort::Complete.
  if (!Command(op, params)) return false;
  Bytes ev;
  if (!ReadEvent(0x0E, &ev, timeout_ms) || ev.size() < 3) return false;
  if (uint16_t(ev[1] | (ev[2] << 8)) != op) return false;
  ret->assign(ev.begin() + 3, ev.end());
  return true;
}

bool AmpPort::Status(uint16_t op, std::span<const uint8_t> params, uint8_t* status, int timeout_ms) {
  if (!Command(op, params)) return false;
  Bytes ev;
  if (!ReadEvent(0x0F, &ev, timeout_ms) || ev.size() != 4) return false;
  if (uint16_t(ev[2] | (ev[3] << 8)) != op) return false;
  *status = ev[0];
  return true;
}

}  // namespace kvlsim

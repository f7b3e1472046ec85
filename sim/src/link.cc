#include "link.h"

#include "tty_speeds.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace kvlsim {

namespace {

bool mkdirs(const std::string& dir) {
  std::string cur;
  std::stringstream ss(dir);
  std::string part;
  if (!dir.empty() && dir[0] == '/') cur = "/";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += part + "/";
    if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string dirname_of(const std::string& p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? "." : p.substr(0, s);
}

std::string join(const std::string& root, const std::string& rel) {
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  std::string s = rel;
  while (!s.empty() && s[0] == '/') s.erase(0, 1);
  return r == "/" ? "/" + s : r + "/" + s;
}

bool write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && ok;
}


}  // namespace

Link::Link(const ControllerConfig& cfg, Controller& c, Loop& loop)
    : cfg_(cfg), c_(c), loop_(loop), framer_([this](const Bytes& pkt) {
        snoop_.record(pkt, true);
        c_.host_packet(pkt);
      }) {
  c_.set_output([this](const Bytes& pkt) { to_host(pkt); });
}

Link::~Link() {
  if (!link_path_.empty()) unlink(link_path_.c_str());
  if (!line_path_.empty()) unlink(line_path_.c_str());
  for (int fd : {master_, slave_fd_, line_, inotify_, tunnel_listen_, tunnel_}) {
    if (fd >= 0) close(fd);
  }
}

bool Link::open(std::string* err) {
  auto fail = [&](const std::string& what) {
    *err = what + ": " + std::strerror(errno);
    return false;
  };
  // The pseudo-terminal. The simulator keeps the slave open itself so the
  // master never sees a hang-up between host sessions, and starts it raw
  // at 115200 baud like a UART after power-up.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return fail("pty");
  char name[128];
  if (ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
  slave_ = name;
  slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_fd_ < 0) return fail("open " + slave_);
  termios t{};
  tcgetattr(slave_fd_, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  tcsetattr(slave_fd_, TCSANOW, &t);
  loop_.watch(master_, EPOLLIN, [this](uint32_t ev) { on_master(ev); });

  // The tty link and the line side channel beside it.
  link_path_ = join(cfg_.root, cfg_.link);
  if (!mkdirs(dirname_of(link_path_))) return fail("mkdir " + dirname_of(link_path_));
  unlink(link_path_.c_str());
  if (symlink(slave_.c_str(), link_path_.c_str()) != 0) return fail("symlink " + link_path_);
  line_path_ = link_path_ + ".line";
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (line_path_.size() >= sizeof sa.sun_path) {
    errno = ENAMETOOLONG;
    return fail(line_path_);
  }
  std::memcpy(sa.sun_path, line_path_.c_str(), line_path_.size() + 1);
  unlink(line_path_.c_str());
  line_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (line_ < 0 || bind(line_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    return fail("line socket " + line_path_);
  loop_.watch(line_, EPOLLIN, [this](uint32_t) { on_line(); });

  // rfkill: the controller starts powered off; the host writes the state.
  rfkill_dir_ = join(cfg_.root, "sys/class/rfkill/rfkill0");
  if (!mkdirs(rfkill_dir_)) return fail("mkdir " + rfkill_dir_);
  if (!write_file(rfkill_dir_ + "/type", "bluetooth\n") ||
      !write_file(rfkill_dir_ + "/state", "0\n"))
    return fail("rfkill files in " + rfkill_dir_);
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0 ||
      inotify_add_watch(inotify_, rfkill_dir_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
    return fail("inotify " + rfkill_dir_);
  loop_.watch(inotify_, EPOLLIN, [this](uint32_t) { on_rfkill(); });

  if (!cfg_.btsnoop.empty() && !snoop_.open(cfg_.btsnoop, cfg_.btsnoop_secrets)) return fail("btsnoop " + cfg_.btsnoop);

  if (cfg_.tunnel_port > 0) {
    tunnel_listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(tunnel_listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(uint16_t(cfg_.tunnel_port));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (tunnel_listen_ < 0 ||
        bind(tunnel_listen_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 ||
        listen(tunnel_listen_, 1) != 0)
      return fail("tunnel port " + std::to_string(cfg_.tunnel_port));
    loop_.watch(tunnel_listen_, EPOLLIN, [this](uint32_t) { on_tunnel_accept(); });
  }
  return true;
}

bool Link::publish(std::string* err) {
  std::printf("kvlsim: controller %d pty %s link %s\n", c_.index(), slave_.c_str(),
              link_path_.c_str());
  std::fflush(stdout);
  if (cfg_.pty_file.empty()) return true;
  std::string tmp = cfg_.pty_file + ".tmp";
  if (!write_file(tmp, slave_ + "\n") || rename(tmp.c_str(), cfg_.pty_file.c_str()) != 0) {
    *err = "cannot write " + cfg_.pty_file + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

uint32_t Link::host_speed() const {
  termios t{};
  if (tcgetattr(slave_fd_, &t) != 0) return 0;
  speed_t s = cfgetospeed(&t);
  for (const TtySpeed& r : kTtySpeeds) {
    if (r.code == s) return r.baud;
  }
  return 0;
}

// Host bytes first pass the line: at a speed other than the controller's
// they arrive garbled and are lost; then the sleep check.
void Link::from_host(const uint8_t* data, size_t n, bool tunnel) {
  host_bytes_ += n;
  const bool awake = c_.wake_line_bytes(n, !tunnel);
  if (!c_.powered()) {
    framer_.reset();
    return;
  }
  if (!tunnel) {
    uint32_t hs = host_speed();
    if (hs != c_.speed()) {
      if (garbled_in_ == 0) {
        std::fprintf(stderr, "kvlsim[%d]: host at %u baud, controller at %u: bytes lost\n",
                     c_.index(), hs, c_.speed());
      }
      garbled_in_ += n;
      framer_.reset();
      return;
    }
  }
  if (!c_.host_bytes_arrive({data, n}, awake)) {
    framer_.reset();
    return;
  }
  c_.host_read(tunnel ? UINT64_MAX : host_has_read());
  framer_.feed({data, n});
}

// Of what the controller sent, the bytes the host has taken off the pty:
// all but those still queued here and those waiting unread in the
// terminal (the simulator holds the slave open too, and sees its count).
uint64_t Link::host_has_read() const {
  int unread = 0;
  if (ioctl(slave_fd_, FIONREAD, &unread) != 0 || unread < 0) unread = 0;
  const uint64_t waiting = uint64_t(out_.size()) + uint64_t(unread);
  return to_host_bytes_ > waiting ? to_host_bytes_ - waiting : 0;
}

void Link::to_host(const Bytes& pkt) {
  to_host_bytes_ += pkt.size();  // lost or not, as the controller counts them
  bool tunnel = tunnel_ >= 0 && tunnel_pre_.size() == 4;
  if (!tunnel && host_speed() != c_.speed()) {
    garbled_out_ += pkt.size();
    return;
  }
  snoop_.record(pkt, false);
  Bytes& q = tunnel ? tunnel_out_ : out_;
  q.insert(q.end(), pkt.begin(), pkt.end());
  flush_out();
}

void Link::flush_out() {
  size_t budget = SIZE_MAX;
  if (cfg_.pace && !out_.empty()) {
    int64_t now = loop_.now_ms();
    if (pace_idle_ || pace_speed_ != c_.speed()) {
      pace_idle_ = false;
      pace_start_ms_ = now;
      pace_speed_ = c_.speed();
      paced_ = 0;
    }
    uint64_t due = uint64_t(now - pace_start_ms_) * pace_speed_ / 10000 + 1;
    budget = due > paced_ ? size_t(due - paced_) : 0;
  }
  auto push = [&](int fd, Bytes& q, size_t limit) -> bool {  // true when all was written
    while (!q.empty() && limit > 0) {
      ssize_t w = write(fd, q.data(), std::min(q.size(), limit));
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return false;
        q.clear();  // the reader went away
        return true;
      }
      q.erase(q.begin(), q.begin() + w);
      limit -= size_t(w);
      if (&q == &out_) paced_ += uint64_t(w);
    }
    return q.empty();
  };
  bool done = push(master_, out_, budget);
  if (cfg_.pace && !done && budget != SIZE_MAX && !pace_timer_) {
    // The line is busy: the rest goes out as the line frees.
    pace_timer_ = true;
    loop_.after(1, [this] {
      pace_timer_ = false;
      flush_out();
    });
  }
  if (out_.empty()) pace_idle_ = true;
  out_blocked_ = !done && (!cfg_.pace || budget > 0);
  update_master_events();
  if (tunnel_ >= 0) {
    bool tdone = push(tunnel_, tunnel_out_, SIZE_MAX);
    loop_.modify(tunnel_, EPOLLIN | (tdone ? 0u : uint32_t(EPOLLOUT)));
  }
}

void Link::update_master_events() {
  loop_.modify(master_, (in_paused_ ? 0u : uint32_t(EPOLLIN)) |
                            (out_blocked_ ? uint32_t(EPOLLOUT) : 0u));
}

// Paced, the host's bytes are taken no faster than the line carries them
// (ten bits a byte): the rest waits in the pty, and a host that writes
// faster than its line blocks as on a UART.
void Link::drain_master() {
  uint8_t buf[4096];
  for (;;) {
    size_t want = sizeof buf;
    if (cfg_.pace) {
      int64_t now = loop_.now_ms();
      if (in_idle_ || in_speed_ != c_.speed()) {
        in_idle_ = false;
        in_start_ms_ = now;
        in_speed_ = c_.speed();
        in_taken_ = 0;
      }
      uint64_t due = uint64_t(now - in_start_ms_) * in_speed_ / 10000 + 1;
      want = due > in_taken_ ? std::min<size_t>(want, size_t(due - in_taken_)) : 0;
      if (want == 0) {
        if (!in_paused_) {
          in_paused_ = true;
          update_master_events();
          loop_.after(1, [this] {
            in_paused_ = false;
            update_master_events();
            drain_master();
          });
        }
        return;
      }
    }
    ssize_t n = read(master_, buf, want);
    if (n > 0) {
      in_taken_ += uint64_t(n);
      // Every BT_WAKE change the host made before writing these bytes is
      // on the side channel by now: take them first, each applies at its
      // own place among the bytes.
      drain_line();
      from_host(buf, size_t(n), false);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    in_idle_ = true;
    return;  // EAGAIN (or EIO, which the slave we hold prevents)
  }
}

void Link::on_master(uint32_t events) {
  if (events & EPOLLOUT) flush_out();
  if (events & EPOLLIN) drain_master();
}

void Link::on_line() { drain_line(); }

void Link::drain_line() {
  char buf[256];
  for (;;) {
    ssize_t n = recv(line_, buf, sizeof buf - 1, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::string msg(buf, size_t(n));
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\0')) msg.pop_back();
    c_.line_message(msg);
  }
  if (c_.wake_pending() && !wake_check_) {
    wake_check_ = true;
    loop_.after(kWakeCheckMs, [this] { check_wake_pending(); });
  }
}

// A level waits for bytes the host counted as written. Bytes a host wrote
// are readable at once; when none wait in the pty the host's tty dropped
// them (a flush), and the level takes effect where the stream is.
void Link::check_wake_pending() {
  wake_check_ = false;
  if (!c_.wake_pending()) return;
  int waiting = 0;
  if (ioctl(master_, FIONREAD, &waiting) == 0 && waiting == 0) {
    c_.wake_realign();
    return;
  }
  wake_check_ = true;
  loop_.after(kWakeCheckMs, [this] { check_wake_pending(); });
}

void Link::on_rfkill() {
  alignas(inotify_event) char buf[4096];
  bool state_changed = false;
  for (;;) {
    ssize_t n = read(inotify_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      auto* e = reinterpret_cast<inotify_event*>(buf + at);
      if (e->len > 0 && std::strcmp(e->name, "state") == 0) state_changed = true;
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  }
  if (!state_changed) return;
  std::FILE* f = std::fopen((rfkill_dir_ + "/state").c_str(), "r");
  if (!f) return;
  int ch = std::fgetc(f);
  std::fclose(f);
  if (ch == '0' || ch == '1') set_power(ch == '1', false);
}

void Link::set_power(bool on, bool write) {
  if (write) write_file(rfkill_dir_ + "/state", on ? "1\n" : "0\n");
  if (on != c_.powered()) {
    framer_.reset();
    c_.set_power(on);
  }
}

void Link::on_tunnel_accept() {
  int fd = accept4(tunnel_listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (tunnel_ >= 0) {  // one host at a time
    close(fd);
    return;
  }
  tunnel_ = fd;
  tunnel_pre_.clear();
  tunnel_out_.clear();
  tunnel_speed_ = 0;
  framer_.reset();
  std::fprintf(stderr, "kvlsim[%d]: tunnel host connected\n", c_.index());
  loop_.watch(tunnel_, EPOLLIN, [this](uint32_t ev) { on_tunnel(ev); });
}

void Link::close_tunnel() {
  loop_.unwatch(tunnel_);
  close(tunnel_);
  tunnel_ = -1;
  tunnel_pre_.clear();
  tunnel_out_.clear();
  framer_.reset();
}

void Link::on_tunnel(uint32_t events) {
  if (events & EPOLLOUT) flush_out();
  if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = read(tunnel_, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      std::fprintf(stderr, "kvlsim[%d]: tunnel host gone\n", c_.index());
      close_tunnel();
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    size_t at = 0;
    size_t before = tunnel_pre_.size();
    // The host first sends its line speed, 4 bytes little-endian.
    while (tunnel_pre_.size() < 4 && at < size_t(n)) tunnel_pre_.push_back(buf[at++]);
    if (before < 4 && tunnel_pre_.size() == 4) {
      tunnel_speed_ = uint32_t(tunnel_pre_[0]) | uint32_t(tunnel_pre_[1]) << 8 |
                      uint32_t(tunnel_pre_[2]) << 16 | uint32_t(tunnel_pre_[3]) << 24;
    }
    if (at < size_t(n)) from_host(buf + at, size_t(n) - at, true);
  }
}

std::string Link::status_extra() const {
  std::ostringstream o;
  o << " host_speed=" << host_speed() << " garbled_in=" << garbled_in_
    << " garbled_out=" << garbled_out_ << " host_bytes=" << host_bytes_
    << " framing_errors=" << framer_.bad_type_bytes()
    << " tunnel=" << (tunnel_ >= 0 ? 1 : 0) << " tunnel_speed=" << tunnel_speed_
    << " pty=" << slave_;
  return o.str();
}

std::string Link::violations_extra() const {
  std::ostringstream o;
  o << " garbled_in=" << garbled_in_ << " garbled_out=" << garbled_out_
    << " framing_errors=" << framer_.bad_type_bytes() - framing_seen_;
  return o.str();
}

std::string Link::control(const std::vector<std::string>& a) {
  if (a[0] == "violations" && a.size() == 2 && a[1] == "clear") {
    garbled_in_ = garbled_out_ = 0;
    framing_seen_ = framer_.bad_type_bytes();
    return "";  // the controller clears its own and answers
  }
  if (a[0] == "power") {
    if (a.size() != 2 || (a[1] != "0" && a[1] != "1")) return "err usage: power 0|1";
    set_power(a[1] == "1", true);
    return "ok";
  }
  if (a[0] == "tunnel-close") {  // the tunnel peer goes away; the next host is accepted
    if (tunnel_ < 0) return "err no tunnel host";
    std::fprintf(stderr, "kvlsim[%d]: tunnel host dropped\n", c_.index());
    close_tunnel();
    return "ok";
  }
  return "";
}

}  // namespace kvlsim

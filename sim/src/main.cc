// kvlsim: simulated Bluetooth controllers of the ZTV73XX family on
// pseudo-terminals, with a control socket for tests. One process, one
// event loop.
#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "amp_controller.h"
#include "config.h"
#include "controller.h"
#include "link.h"
#include "loop.h"
#include "scripted.h"

namespace kvlsim {
namespace {

// The state of the whole process. controllers, links and amps share one index, with null entries
// for a scripted remote, while scripts and amp_air hold only the entries that exist. Members are
// destroyed in reverse order, so loop and the controllers outlive the links, scripts and amps that
// were built with references to them.
struct Sim {
  Loop loop;
  std::vector<std::unique_ptr<Controller>> controllers;
  std::vector<std::unique_ptr<Link>> links;  // none for a scripted remote
  std::vector<std::unique_ptr<ScriptedHost>> scripts;
  std::vector<Controller*> air;  // every controller shares one air
  std::vector<std::unique_ptr<AmpController>> amps;  // none for a scripted remote
  std::vector<AmpController*> amp_air;  // the virtual 802.11 link between them
  int control_listen = -1;
  std::string control_path;
  std::map<int, std::string> clients;  // fd -> unfinished input line

  std::string dispatch(const std::string& line);
  void on_accept();
  void on_client(int fd);
  void drop_client(int fd);
};

// Answers one control line. A leading "@n" picks the controller and is removed, so "@1 power 0"
// reaches controller 1 as "power 0"; without it controller 0 is meant.
std::string Sim::dispatch(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> args;
  for (std::string w; in >> w;) args.push_back(w);
  if (args.empty()) return "err empty command";
  size_t which = 0;
  if (args[0][0] == '@') {
    char* end = nullptr;
    unsigned long n = std::strtoul(args[0].c_str() + 1, &end, 10);
    if (*end != '\0' || n >= controllers.size()) return "err no controller " + args[0];
    which = n;
    args.erase(args.begin());
    if (args.empty()) return "err empty command";
  }
  if (args[0] == "ping") return "ok";
  if (args[0] == "controllers") return "ok " + std::to_string(controllers.size());
  if (args[0] == "quit") {
    // Only clears the loop's running flag, so the "ok" is still sent before run() returns.
    loop.stop();
    return "ok";
  }
  Link* link = links[which].get();
  AmpController* amp = amps[which].get();
  // An empty answer means "not mine": the amp is asked first, then the link, then the controller.
  // Link::control relies on this for "violations clear", where it resets its own counters and
  // returns empty so that the controller clears its own too.
  std::string r = amp ? amp->control(args) : "";
  if (!r.empty()) return r;
  r = link ? link->control(args) : "";
  if (!r.empty()) return r;
  r = controllers[which]->control(args);
  if (link && args[0] == "status" && r.rfind("ok", 0) == 0) r += link->status_extra();
  if (link && args[0] == "violations" && args.size() == 1 && r.rfind("ok", 0) == 0)
    r += link->violations_extra();
  // The amp's counters are added or cleared only once the controller has answered ok.
  if (amp && args[0] == "violations" && r.rfind("ok", 0) == 0) {
    if (args.size() == 1) r += amp->violations_extra();
    else if (args[1] == "clear") amp->clear_violations();
  }
  return r;
}

void Sim::on_accept() {
  int fd = accept4(control_listen, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Creates the client's empty input buffer.
  clients[fd];
  loop.watch(fd, EPOLLIN, [this, fd](uint32_t) { on_client(fd); });
}

void Sim::drop_client(int fd) {
  loop.unwatch(fd);
  clients.erase(fd);
  close(fd);
}

void Sim::on_client(int fd) {
  // The client socket blocks: a reply is written whole before the next
  // line is read, and the loop takes one read per readiness.
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return;
  // Zero is the end of the stream; an unfinished line is discarded with the client.
  if (n <= 0) {
    drop_client(fd);
    return;
  }
  std::string& pending = clients[fd];
  pending.append(buf, size_t(n));
  size_t nl;
  // One read may hold several commands or part of one: "ping\nsta" answers the ping and keeps
  // "sta" until the rest arrives.
  while ((nl = pending.find('\n')) != std::string::npos) {
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string reply = dispatch(line) + "\n";
    size_t at = 0;
    while (at < reply.size()) {
      ssize_t w = send(fd, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      // Gives up this reply only; lines already received are still dispatched.
      if (w <= 0) break;
      at += size_t(w);
    }
  }
  // This must stay the last step, because drop_client erases the string that pending refers to.
  if (pending.size() > 65536) drop_client(fd);  // no line end in sight
}

bool listen_control(Sim& sim, const std::string& path, std::string* err) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // An equal length is refused too, since the terminating NUL must fit in sun_path.
  if (path.size() >= sizeof sa.sun_path) {
    *err = "control path too long: " + path;
    return false;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  // bind fails on an existing path, so a socket file left by an earlier run is removed first.
  unlink(path.c_str());
  sim.control_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sim.control_listen < 0 ||
      bind(sim.control_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(sim.control_listen, 8) != 0) {
    *err = "control socket " + path + ": " + std::strerror(errno);
    return false;
  }
  sim.control_path = path;
  sim.loop.watch(sim.control_listen, EPOLLIN, [&sim](uint32_t) { sim.on_accept(); });
  return true;
}

// Sets up everything, runs the loop and cleans up. Returns 2 for bad options or a refused root, 1
// when setup fails and 0 once the loop has ended.
int run(int argc, char** argv) {
  Options opts;
  if (!parse_options(argc, argv, opts)) return 2;
  // Link writes to its tunnel socket with plain write(); with the signal ignored, a vanished peer
  // gives an error there instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  // The signals must be blocked for signalfd to receive them; otherwise their default action would
  // end the process before the cleanup below.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int sfd = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);

  Sim sim;
  if (sfd >= 0) sim.loop.watch(sfd, EPOLLIN, [&sim](uint32_t) { sim.loop.stop(); });
  std::string err;
  for (size_t i = 0; i < opts.controllers.size(); ++i) {
    const ControllerConfig& cc = opts.controllers[i];
    Identity id = cc.id;
    // An address left at its default gets byte 5 from the index, so controllers 0 and 1 get 1 and
    // 2 there.
    if (id.address == Identity{}.address) id.address[5] = uint8_t(1 + i);  // one each
    sim.controllers.push_back(std::make_unique<Controller>(int(i), id, sim.loop));
    if (cc.scripted) {
      // The null entries keep links and amps in step with the controller index that dispatch uses.
      sim.links.push_back(nullptr);
      sim.amps.push_back(nullptr);
      sim.scripts.push_back(
          std::make_unique<ScriptedHost>(*sim.controllers.back(), cc.script, sim.loop));
      continue;
    }
    if (cc.root == "/") {
      std::fprintf(stderr, "kvlsim: refusing to use / as device root; give --root or "
                           "KVL_DEVICE_ROOT\n");
      return 2;
    }
    sim.links.push_back(std::make_unique<Link>(cc, *sim.controllers.back(), sim.loop));
    // The link is already owned by sim, so returning on failure still runs its destructor, which
    // removes the paths it recorded.
    if (!sim.links.back()->open(&err)) {
      std::fprintf(stderr, "kvlsim: controller %zu: %s\n", i, err.c_str());
      return 1;
    }
    sim.amps.push_back(std::make_unique<AmpController>(int(i), cc, id.address, sim.loop));
    if (!sim.amps.back()->open(&err)) {
      std::fprintf(stderr, "kvlsim: controller %zu: %s\n", i, err.c_str());
      return 1;
    }
    sim.amp_air.push_back(sim.amps.back().get());
  }
  // Done after the loop above, when every controller and amp exists. Each is handed a pointer to a
  // vector inside sim, so sim must not move from here on. Scripts start only after the air is set.
  for (auto& a : sim.amps)
    if (a) a->set_air(&sim.amp_air);
  for (auto& c : sim.controllers) sim.air.push_back(c.get());
  for (auto& c : sim.controllers) c->set_air(&sim.air);
  for (auto& s : sim.scripts) s->start();
  if (!opts.control.empty() && !listen_control(sim, opts.control, &err)) {
    std::fprintf(stderr, "kvlsim: %s\n", err.c_str());
    return 1;
  }
  // Everything is listening: tell the waiting tests where to attach.
  for (auto& l : sim.links) {
    if (l && !l->publish(&err)) {
      std::fprintf(stderr, "kvlsim: %s\n", err.c_str());
      return 1;
    }
  }
  // Blocks until "quit", SIGTERM or SIGINT stops the loop, or epoll_wait fails.
  sim.loop.run();
  for (auto& [fd, pending] : sim.clients) close(fd);
  if (sim.control_listen >= 0) {
    close(sim.control_listen);
    unlink(sim.control_path.c_str());
  }
  if (sfd >= 0) close(sfd);
  return 0;
}

}  // namespace
}  // namespace kvlsim

int main(int argc, char** argv) { return kvlsim::run(argc, argv); }

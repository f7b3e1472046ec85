// kvlif_client: a client of kvld's client interface, as the framework's
// processes are. It reads commands from standard input, one a line, and
// prints every frame the daemon sends, so that a script can drive the
// daemon the way the framework would.
//
// Its usage, with every command and output line, is kUsage below
// (kvlif_client --help prints it).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"

namespace {

// Printed to standard output by -h or --help, and to standard error behind a one-line message when
// an option is wrong. The defaults and limits quoted here are written again as literals in run and
// run_data, so a change there must be made here too.
constexpr const char kUsage[] =
    "usage: kvlif_client [-b BASE | -r DEVICE_ROOT] [-h | --help]\n"
    "  -b BASE                 the client interface's socket names start with BASE\n"
    "  -r DEVICE_ROOT          those of the daemon whose device root is DEVICE_ROOT\n"
    "                          (default: KVLIF_SOCKET_BASE, else from KVL_DEVICE_ROOT)\n"
    "\n"
    "Commands:\n"
    "  register SUB            open a control connection and register SUB\n"
    "                          (a name such as DTUN or a number)\n"
    "  unregister SUB          ask for SUB's unregistration\n"
    "  close SUB               close SUB's control connection\n"
    "  send SUB ID [HEX]       a frame with message ID (name or number)\n"
    "  dtun METHOD [HEX]       a DTUN method call (name or number) on DTUN\n"
    "  wait NAME [SECONDS]     wait for a frame or DTUN signal of that name\n"
    "                          (default 10 s); exit status 2 when it never comes\n"
    "  sleep MS                wait, printing what arrives\n"
    "  quit                    end\n"
    "Data channels (the sockets that carry a connection's bytes, numbered\n"
    "by the tool from 1):\n"
    "  data connect PORT       connect to the daemon's data port\n"
    "  data listen PORT        listen on a data port for the daemon\n"
    "  data accept N [SECONDS] take the daemon's connection on listener N\n"
    "  data send N HEX         write bytes\n"
    "  data sendfile N PATH    write a file's bytes\n"
    "  data recv N COUNT PATH [SECONDS]\n"
    "                          read exactly COUNT bytes into a file\n"
    "  data eof N [SECONDS]    wait for the daemon to close N\n"
    "  data close N            close N\n"
    "Output lines: \"registered SUB status N\" (\"registered SUB status -1 (WHY)\"\n"
    "when no answer came: a listener of another user than the daemon's is\n"
    "refused), \"frame SUB NAME HEX\" for other frames (every message id of\n"
    "the protocol by its name), \"signal NAME HEX\" for DTUN signals, \"closed\n"
    "SUB\", \"data N connected|listening|accepted|sent COUNT|received\n"
    "COUNT|closed|eof\", \"error ...\". Link keys and OOB values in signals are\n"
    "printed as zeros.\n";

// DTUN_IDS expands ROW once for each id, and ROW turns the id into its own text, so an entry's
// index is taken as the DTUN id. dtun_of and print_frame index the table up to a literal 86; the
// list must not get shorter than that.
constexpr const char* kDtunNames[] = {
#define ROW(n) #n,
    DTUN_IDS(ROW)
#undef ROW
};

// Two lower-case digits a byte, without separators: {0x0a, 0xff} gives "0aff". No bytes give an
// empty string, so an output line may end right after the name and its space.
std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char t[3];
  for (uint8_t x : b) {
    snprintf(t, sizeof(t), "%02x", x);
    s += t;
  }
  return s;
}

// The empty string is accepted and adds nothing, which is what makes the HEX argument of send and
// dtun optional. Bytes are appended to out, and those converted before a bad pair stay there, so a
// caller must drop the result on false.
bool unhex(const std::string& s, std::vector<uint8_t>* out) {
  if (s.size() % 2) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    std::string two = s.substr(i, 2);
    unsigned long v = strtoul(two.c_str(), &end, 16);
    // strtoul stops at the first character that is no hex digit: for "0g" end points at the 'g',
    // so the pair is refused.
    if (*end) return false;
    out->push_back(uint8_t(v));
  }
  return true;
}

// Tries the names first, then a number in C notation: "0x10" is 16 and "010" is 8. The result is
// -1 for a word that is neither. A number is not held against SUB_MAX.
int sub_of(const std::string& s) {
  for (int i = 0; i < SUB_MAX; ++i)
    if (s == sub2str(unsigned(i))) return i;
  char* end = nullptr;
  long v = strtol(s.c_str(), &end, 0);
  // An empty word leaves end at the terminator just as a full parse does, hence the separate test
  // for it.
  return *end || s.empty() ? -1 : int(v);
}

// Same order as sub_of: a protocol name wins, and a number stands for an id without a name.
int msg_of(const std::string& s) {
  if (int id = kvlif_msg_id(s); id >= 0) return id;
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

// The link key of a completed bonding and the local OOB values are
// printed as zeros: what the tool prints ends up in scripts' output.
void mask_secrets(uint16_t id, std::vector<uint8_t>& params) {
  // For other signals both bounds stay 0 and the loop below does nothing.
  size_t from = 0, to = 0;
  if (id == DTUN_SIG_DM_AUTH_COMP) from = 9, to = 25;  // status, key flags, address, key
  if (id == DTUN_SIG_DM_LOCAL_OOB_KEYS) from = 0, to = 32;
  // The upper bound is cut to the bytes that came, so a truncated signal is masked as far as it
  // reaches. print_frame must call this before it turns the bytes into hex.
  for (size_t i = from; i < std::min(to, params.size()); ++i) params[i] = 0;
}

// What lives from one command to the next. Control connections and data channels are kept apart
// because pump polls conns alone; bytes on a data channel stay unread until a data command asks
// for them.
struct Client {
  std::string base;
  std::map<int, int> conns;  // sub-system -> control socket
  // Empty outside a wait command, which print_frame and pump take as nobody waiting.
  std::string waiting;       // name a wait looks for
  // Cleared by run before a wait, set by print_frame on a match, and read by pump to return before
  // its time is up.
  bool seen = false;
  std::map<int, int> data;   // data channel number -> socket
  // Grows and is not reset, so the number of a closed channel is not given out again. Listeners
  // and connections share the count: "data listen" may return 1 and "data accept 1" then returns
  // 2.
  int next_data = 1;

  int add_data(int fd) {
    data[next_data] = fd;
    return next_data++;
  }

  // The data commands; words after "data".
  void run_data(std::istringstream& in) {
    // The words have no fixed meaning: arg is a port for connect and listen, a channel number
    // otherwise. Words missing from the line stay empty, and the branches below test for that to
    // choose their defaults.
    std::string op, arg, more, secs;
    in >> op >> arg >> more >> secs;
    // A word that is no number gives 0. Channels start at 1, so the lookup then fails as "no such
    // channel".
    int n = atoi(arg.c_str());
    auto it = data.find(n);
    // Returns void, so that a branch can report and leave with one "return fail(...)".
    auto fail = [&](const std::string& why) { printf("error data %s %s: %s\n", op.c_str(), arg.c_str(), why.c_str()); };
    if (op == "connect" || op == "listen") {
      int fd = op == "connect" ? kvlif::connect_port(base, atoi(arg.c_str())) : kvlif::listen_port(base, atoi(arg.c_str()));
      if (fd < 0)
        fail(strerror(errno));
      else
        printf("data %d %s %s\n", add_data(fd), op == "connect" ? "connected" : "listening", arg.c_str());
    } else if (it == data.end()) {
      // Must come after connect and listen, whose arg is a port and names no channel, and before
      // the branches below, which all dereference it.
      fail("no such channel");
    } else if (op == "accept") {
      // The poll puts a limit on accept, which could otherwise block the tool: "data accept 1 2.5"
      // waits at most 2500 ms. The listener keeps its number and can accept again.
      pollfd pf{it->second, POLLIN, 0};
      int fd = poll(&pf, 1, int((more.empty() ? 10 : atof(more.c_str())) * 1000)) == 1
                   ? accept(it->second, nullptr, nullptr)
                   : -1;
      if (fd < 0)
        fail("no connection");
      else
        printf("data %d accepted\n", add_data(fd));
    } else if (op == "send" || op == "sendfile") {
      std::vector<uint8_t> b;
      if (op == "send") {
        if (!unhex(more, &b)) return fail("bad hex");
      } else {
        std::ifstream f(more, std::ios::binary);
        if (!f) return fail("cannot read " + more);
        b.assign(std::istreambuf_iterator<char>(f), {});
      }
      if (!kvlif::write_all(it->second, b)) return fail("write failed");
      printf("data %d sent %zu\n", n, b.size());
    } else if (op == "recv") {
      size_t count = size_t(strtoul(more.c_str(), nullptr, 10));
      // Tested before the buffer is allocated. Exactly 67108864 bytes still pass.
      if (count > (size_t(1) << 26)) return fail("more than 64 MiB");
      std::vector<uint8_t> b(count);
      // The file is the fourth word; the time limit may follow it.
      const std::string& path = secs;
      std::string limit;
      in >> limit;
      int ms = int((limit.empty() ? 30 : atof(limit.c_str())) * 1000);
      // Tested before the read, so a command without a path takes no bytes off the channel.
      if (path.empty()) return fail("no file");
      // The output file is opened after all count bytes are in, so a short read leaves an existing
      // file untouched.
      if (!kvlif::read_exact(it->second, b.data(), count, ms)) return fail("short read");
      std::ofstream f(path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(count));
      if (!f) return fail("cannot write " + path);
      printf("data %d received %zu\n", n, count);
    } else if (op == "eof") {
      // On a timeout the channel stays in the map, and a script can ask again.
      if (!kvlif::closed_by_peer(it->second, int((more.empty() ? 10 : atof(more.c_str())) * 1000)))
        return fail("still open");
      close(it->second);
      // The iterator is dead from here on; the line below prints n instead.
      data.erase(it);
      printf("data %d eof\n", n);
    } else if (op == "close") {
      close(it->second);
      data.erase(it);
      printf("data %d closed\n", n);
    } else {
      fail("unknown");
    }
  }

  void print_frame(int sub, const kvlif::Frame& f) {
    std::string name;
    // A DTUN signal starts with its id and parameter length, 16 bits each, low byte first. A
    // payload below 4 bytes cannot hold them and is printed as a plain frame.
    if (f.id == KVLIF_DTUN_SIGNAL_EVT && f.payload.size() >= 4) {
      kvl::ByteReader r(f.payload);
      uint16_t id = r.u16le();
      uint16_t n = r.u16le();
      name = id < 86 ? kDtunNames[id] : "invalid id";
      // The stated length is cut to what the payload holds: of 10 bytes with a length of 20, the 6
      // after the header are printed; with a length of 2, just 2.
      std::vector<uint8_t> params(f.payload.begin() + 4, f.payload.begin() + 4 + std::min<size_t>(n, r.remaining()));
      mask_secrets(id, params);
      printf("signal %s %s\n", name.c_str(), hex(params).c_str());
    } else {
      // Every id the protocol has by its name, also those the daemon's
      // trace leaves unnamed (test replies, message access).
      const char* known = kvlif_msg_name(f.id);
      name = known ? known : dump_msg_id(f.id);
      printf("frame %s %s %s\n", sub2str(unsigned(sub)), name.c_str(), hex(f.payload).c_str());
    }
    // Standard output is block-buffered on a pipe; without the flush a script would see the line
    // late.
    fflush(stdout);
    // The comparison is exact, and one wait serves signal and frame names alike.
    if (!waiting.empty() && name == waiting) seen = true;
  }

  // Reads what arrives within ms milliseconds (or until a wait is met).
  void pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // Built anew each round, because a connection may have been erased in the last one. pf[i]
      // and subs[i] belong together.
      std::vector<pollfd> pf;
      std::vector<int> subs;
      for (auto& [s, fd] : conns) {
        pf.push_back({fd, POLLIN, 0});
        subs.push_back(s);
      }
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || (!waiting.empty() && seen)) return;
      if (pf.empty()) {
        // Without connections there is nothing to poll, but sleep and wait must still take their
        // time.
        usleep(useconds_t(std::min(left, 50)) * 1000);
        continue;
      }
      if (poll(pf.data(), pf.size(), std::min(left, 50)) <= 0) continue;
      for (size_t i = 0; i < pf.size(); ++i) {
        // A hang-up or error also goes to read_frame, so that bytes sent before the end are tried
        // first; when no frame comes, the connection is dropped as closed.
        if (!(pf[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        auto f = kvlif::read_frame(pf[i].fd, 2000);
        if (!f) {
          printf("closed %s\n", sub2str(unsigned(subs[i])));
          fflush(stdout);
          close(pf[i].fd);
          // Erasing is harmless to this loop, which walks the two vectors and not the map.
          conns.erase(subs[i]);
          continue;
        }
        print_frame(subs[i], *f);
      }
    }
  }

  // Returns false for quit alone. Other failures print an error line and let the script go on,
  // except an unmet wait, which ends the process.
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
      // Cleared as the wait begins, so a frame printed earlier does not satisfy it.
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
    if (cmd == "data") {
      // Data commands can have more words than the four split above, so the line is split again
      // and its first word dropped.
      std::istringstream words(line);
      words >> cmd;
      run_data(words);
      fflush(stdout);
      return true;
    }
    if (cmd == "register") {
      int sub = sub_of(a);
      int fd = -1;
      std::string why;
      int st = kvlif::register_sub(base, uint16_t(sub), &fd, &why);
      if (st < 0)
        printf("registered %s status %d (%s)\n", a.c_str(), st, why.c_str());
      else
        printf("registered %s status %d\n", a.c_str(), st);
      fflush(stdout);
      // The socket is kept on status 0 alone; with another status one that was handed back is
      // closed here.
      if (st == 0)
        conns[sub] = fd;
      else if (fd >= 0)
        close(fd);
      return true;
    }
    int sub = sub_of(a);
    auto it = conns.find(sub);
    if (cmd == "dtun") {
      // The word after dtun is a method and not a sub-system, so the lookup above is replaced.
      it = conns.find(SUB_DTUN);
      int id = dtun_of(a);
      std::vector<uint8_t> params;
      if (it == conns.end() || id < 0 || !unhex(b, &params)) {
        printf("error %s\n", line.c_str());
        return true;
      }
      // The same header as a signal's: id 3 with "0102" becomes 03 00 02 00 01 02.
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
      // The connection stays in conns, so that what the daemon sends in answer is still printed.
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
  // Steps by two, as each option but help takes a value. Help is therefore tested before the check
  // for a missing value.
  for (int i = 1; i < argc; i += 2) {
    if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 == argc || (strcmp(argv[i], "-b") && strcmp(argv[i], "-r"))) {
      std::fprintf(stderr, "kvlif_client: %s %s\n%s", i + 1 == argc ? "missing a value after" : "unknown option",
                   argv[i], kUsage);
      return 2;
    }
    if (!strcmp(argv[i], "-b")) cl.base = argv[i + 1];
    if (!strcmp(argv[i], "-r")) {
      // Trailing slashes go, so "/tmp/dev" and "/tmp/dev/" name the same sockets.
      std::string r = argv[i + 1];
      while (r.size() > 1 && r.back() == '/') r.pop_back();
      cl.base = (r == "/" ? std::string() : r + "/") + KVLIF_BASE_NAME;
    }
  }
  // Commands are read here, not through a buffered stream, so that a
  // line already read is never left waiting behind a poll of the input.
  std::string pending;
  for (;;) {
    size_t nl = pending.find('\n');
    // Input is polled once no whole line is left: after reading "sleep 5\nqu" the sleep runs first
    // and "qu" waits for its rest.
    if (nl == std::string::npos) {
      // Frames that arrive between commands are printed as they come.
      pollfd pf{0, POLLIN, 0};
      while (poll(&pf, 1, 0) == 0) cl.pump(20);
      char buf[4096];
      ssize_t n = read(0, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // At the end of input a last line without a newline is still run.
        if (pending.empty() || !cl.run(pending)) break;
        pending.clear();
        break;
      }
      pending.append(buf, size_t(n));
      continue;
    }
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    if (!cl.run(line)) break;
  }
  cl.pump(0);
  return 0;
}

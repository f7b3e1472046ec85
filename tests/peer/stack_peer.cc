/*
 * Runs a child process with its standard input and output on pipes, and turns its output lines
 * into replies and events. Commands go down one pipe from the caller's thread. A reader thread,
 * started by Start, sorts what comes back into queues guarded by one mutex, and waiting callers
 * sleep on the condition variable until a match, the end of output or their time-out. Commands
 * need a successful Start first; Stop ends the child before it joins the reader.
 */
#include "stack_peer.h"

#include "platform/testing/kvl_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvl_peer {

namespace {

using kvl_test::split_words;

// A file that cannot be opened reads as "", so Diagnostics works even before the peer has written
// anything.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A pipe may take only part of the buffer, so the loop goes on from where the last write ended.
bool write_all(int fd, const std::string& s) {
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= size_t(n);
  }
  return true;
}

}  // namespace

StackPeer::StackPeer(std::string root, std::string name, int trace_level)
    : root_(std::move(root)), name_(std::move(name)), trace_level_(trace_level) {
  log_path_ = root_ + "/" + name_ + ".log";
  err_path_ = root_ + "/" + name_ + ".err";
}

StackPeer::~StackPeer() { Stop(); }

bool StackPeer::Start(std::string* err, std::chrono::milliseconds timeout) {
  const char* bin = std::getenv("KVL_STACK_PEER_BIN");
  if (bin == nullptr || !*bin) {
    *err = "KVL_STACK_PEER_BIN is not set";
    return false;
  }
  std::vector<std::string> argv;
  if (const char* emu = std::getenv("KVL_EMULATOR")) argv = split_words(emu);
  argv.insert(argv.end(), {bin, "--root", root_, "--log", log_path_});
  if (trace_level_ >= 0) argv.insert(argv.end(), {"--trace", std::to_string(trace_level_)});
  if (baud_ != 0) argv.insert(argv.end(), {"--baud", std::to_string(baud_)});
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these ends out of other peers spawned later; a copy held there would hide
  // the end of file. The dup2 copies in the child do not carry the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return *err = "pipe", false;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return *err = "pipe", false;
  }
  // These pointers go into argv's own strings, so argv must not change before execvp.
  std::vector<char*> c;
  for (auto& a : argv) c.push_back(a.data());
  c.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    int e = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (e < 0 || dup2(in_pipe[0], 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(e, 2) < 0) _exit(127);
    execvp(c[0], c.data());
    _exit(127);
  }
  // While the parent held the child's write end, ReadLoop would never see the end of output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (pid_ < 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return *err = "fork", false;
  }
  spawned_ = true;
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  reader_ = std::thread([this] { ReadLoop(); });
  std::string up = WaitEvent("up ", timeout);
  if (up.empty()) {
    *err = "peer " + name_ + " did not come up\n" + Diagnostics();
    return false;
  }
  addr_ = up.substr(3);
  return true;
}

void StackPeer::ReadLoop() {
  std::string buf;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(out_fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk, size_t(n));
    size_t nl;
    // One read may hold several lines or part of one; an unfinished tail stays in buf for the next
    // read.
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      std::lock_guard<std::mutex> l(mu_);
      if (line.rfind("EVT ", 0) == 0) {
        pending_events_.push_back(line.substr(4));
        events_.push_back(line.substr(4));
      } else {
        replies_.push_back(line);
      }
      cv_.notify_all();
    }
  }
  std::lock_guard<std::mutex> l(mu_);
  eof_ = true;
  cv_.notify_all();
}

// Replies are matched to commands by order alone, so only one thread may send at a time.
std::string StackPeer::Do(const std::string& cmd, std::chrono::milliseconds timeout) {
  if (in_fd_ < 0 || !write_all(in_fd_, cmd + "\n")) return "";
  std::unique_lock<std::mutex> l(mu_);
  if (!cv_.wait_for(l, timeout, [&] { return !replies_.empty() || eof_; }) || replies_.empty()) return "";
  std::string r = replies_.front();
  replies_.pop_front();
  return r;
}

bool StackPeer::Ok(const std::string& cmd, std::string* text) {
  std::string r = Do(cmd);
  auto w = split_words(cmd);
  std::string head = "OK " + (w.empty() ? std::string() : w[0]);
  // For "rfc_client X 3" the head is "OK rfc_client", 13 characters; "OK rfc_client 5" gives the
  // text "5", while "OK rfc_clients" fails for want of a space.
  if (r.rfind(head, 0) != 0 || (r.size() > head.size() && r[head.size()] != ' ')) return false;
  if (text) *text = r.size() > head.size() ? r.substr(head.size() + 1) : "";
  return true;
}

std::string StackPeer::WaitEvent(const std::string& prefix, std::chrono::milliseconds timeout) {
  return WaitAnyEvent({prefix}, timeout);
}

std::string StackPeer::WaitAnyEvent(const std::vector<std::string>& prefixes, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> l(mu_);
  std::string got;
  // The predicate also removes the match, under mu_. Queued events are searched before eof_ is
  // tested, so those sent just before an exit are still found.
  cv_.wait_for(l, timeout, [&] {
    for (auto it = pending_events_.begin(); it != pending_events_.end(); ++it) {
      for (const std::string& prefix : prefixes) {
        if (it->rfind(prefix, 0) == 0) {
          got = *it;
          pending_events_.erase(it);
          return true;
        }
      }
    }
    return eof_;
  });
  return got;
}

std::vector<std::string> StackPeer::Events() {
  std::lock_guard<std::mutex> l(mu_);
  return events_;
}

// A repeated call returns the first call's result.
bool StackPeer::Stop(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return exited_ok_ || !spawned_;
  if (in_fd_ >= 0) {
    write_all(in_fd_, "quit\n");
    close(in_fd_);
    in_fd_ = -1;
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  pid_t r = 0;
  while ((r = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    usleep(10000);
  if (r == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // After a SIGKILL r is still 0, so a killed peer counts as failed.
  exited_ok_ = r == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  pid_ = -1;
  // The reader must end before out_fd_ is closed, or it could read a descriptor number already
  // reused.
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
  return exited_ok_;
}

std::string StackPeer::LogLines(const std::vector<std::string>& needles) const {
  std::string out;
  std::istringstream log(read_file(log_path_));
  for (std::string line; std::getline(log, line);) {
    for (const std::string& n : needles) {
      if (line.find(n) != std::string::npos) {
        out += name_ + ": " + line + "\n";
        break;
      }
    }
  }
  return out;
}

std::string StackPeer::Diagnostics() const {
  std::string log = read_file(log_path_);
  // A log of 10000 bytes loses its first 4000.
  if (log.size() > 6000) log = "..." + log.substr(log.size() - 6000);
  return "--- " + name_ + " stderr:\n" + read_file(err_path_) + "--- " + name_ + " log (end):\n" + log;
}

}  // namespace kvl_peer

#include "platform/testing/kvl_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"

namespace kvl_test {
namespace {
std::mutex g_mutex;
std::vector<LogLine> g_lines;

void sink(int prio, const char* tag, const char* text) {
  std::lock_guard<std::mutex> l(g_mutex);
  g_lines.push_back({prio, tag, text});
}
}  // namespace

LogCapture::LogCapture() {
  clear();
  kvl_log_set_sink(sink);
}
LogCapture::~LogCapture() { kvl_log_set_sink(nullptr); }

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_lines;
}

bool LogCapture::contains(const std::string& part) const {
  for (const auto& l : lines())
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}

std::vector<unsigned> LogCapture::exception_codes() const {
  std::vector<unsigned> codes;
  for (const auto& l : lines()) {
    unsigned code;
    char rest[8];
    // "GKI_exception %d %s" (not the "(): " banner, not the "done" line).
    if (l.text.rfind("GKI_exception ", 0) == 0 &&
        l.text.size() < 5 + 1000 && l.text.find(" done") == std::string::npos &&
        std::sscanf(l.text.c_str(), "GKI_exception %u %7s", &code, rest) == 2)
      codes.push_back(code);
  }
  return codes;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> l(g_mutex);
  g_lines.clear();
}

TempDeviceRoot::TempDeviceRoot() {
  if (const char* old = std::getenv("KVL_DEVICE_ROOT")) {
    old_root_ = old;
    had_old_root_ = true;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "kvlroot.XXXXXX").string();
  char* p = mkdtemp(tmpl.data());
  path_ = p ? p : "";
  setenv("KVL_DEVICE_ROOT", path_.c_str(), 1);
  kvl_dev_root_reload();
}

TempDeviceRoot::~TempDeviceRoot() {
  std::error_code ec;
  // KVL_KEEP_ROOT=1 keeps the tree (logs, captures) for a look after a run.
  const char* keep = std::getenv("KVL_KEEP_ROOT");
  if (keep && std::string(keep) == "1")
    std::fprintf(stderr, "kept device root %s\n", path_.c_str());
  else
    std::filesystem::remove_all(path_, ec);
  if (had_old_root_)
    setenv("KVL_DEVICE_ROOT", old_root_.c_str(), 1);
  else
    unsetenv("KVL_DEVICE_ROOT");
  kvl_dev_root_reload();
}

void TempDeviceRoot::write(const std::string& rel, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::string TempDeviceRoot::read(const std::string& rel) const {
  std::ifstream in(std::filesystem::path(path_) / rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t n = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> w;
  std::istringstream in(s);
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace kvl_test

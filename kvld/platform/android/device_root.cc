#include "platform/android/device_root.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_root_mutex;
std::string g_root;
bool g_loaded = false;

std::string read_root() {
  const char* env = std::getenv("KVL_DEVICE_ROOT");
  std::string r = (env && *env) ? env : "/";
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}
}  // namespace

const std::string& kvl_dev_root() {
  std::lock_guard<std::mutex> l(g_root_mutex);
  if (!g_loaded) {
    g_root = read_root();
    g_loaded = true;
  }
  return g_root;
}

void kvl_dev_root_reload() {
  std::lock_guard<std::mutex> l(g_root_mutex);
  g_root = read_root();
  g_loaded = true;
}

std::string kvl_dev_path(const std::string& abs_path) {
  const std::string& root = kvl_dev_root();
  if (abs_path.empty() || abs_path[0] != '/') return abs_path;
  return root + abs_path;
}

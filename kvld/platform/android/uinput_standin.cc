#include "platform/android/uinput_standin.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "platform/android/device_root.h"
#include "platform/util/byte_stream.h"

namespace {

std::mutex g_mu;
std::map<int, std::string> g_recorders;  // fd of a plain-file stand-in -> its ioctl record

int request(int fd, unsigned long req, const char* name, int arg, bool with_arg) {
  std::string rec;
  {
    std::lock_guard<std::mutex> l(g_mu);
    auto it = g_recorders.find(fd);
    if (it != g_recorders.end()) rec = it->second;
  }
  if (rec.empty()) return ioctl(fd, req, arg) < 0 ? -1 : 0;
  FILE* f = std::fopen(rec.c_str(), "a");
  if (f == nullptr) return -1;
  if (with_arg)
    std::fprintf(f, "%s %d\n", name, arg);
  else
    std::fprintf(f, "%s\n", name);
  std::fclose(f);
  return 0;
}

}  // namespace

int kvl_uinput_open(const char* const* abs_paths, size_t n, size_t* which) {
  for (size_t i = 0; i < n; ++i) {
    const std::string path = kvl_dev_path(abs_paths[i]);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      std::lock_guard<std::mutex> l(g_mu);
      g_recorders[fd] = path + ".ioctl";
    }
    if (which) *which = i;
    return fd;
  }
  return -1;
}

bool kvl_uinput_present(const char* const* abs_paths, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (access(kvl_dev_path(abs_paths[i]).c_str(), W_OK) == 0) return true;
  return false;
}

int kvl_uinput_set_evbit(int fd, int type) { return request(fd, UI_SET_EVBIT, "UI_SET_EVBIT", type, true); }
int kvl_uinput_set_keybit(int fd, int code) { return request(fd, UI_SET_KEYBIT, "UI_SET_KEYBIT", code, true); }
int kvl_uinput_create(int fd) { return request(fd, UI_DEV_CREATE, "UI_DEV_CREATE", 0, false); }
int kvl_uinput_destroy(int fd) { return request(fd, UI_DEV_DESTROY, "UI_DEV_DESTROY", 0, false); }

int kvl_bthid_set_dscp(int fd, const uint8_t* dscp, uint16_t len) {
  if (len > 1020) return -1;
  std::string rec;
  {
    std::lock_guard<std::mutex> l(g_mu);
    auto it = g_recorders.find(fd);
    if (it != g_recorders.end()) rec = it->second;
  }
  if (rec.empty()) {
    uint8_t block[1024] = {};
    kvl::ByteWriter(block, sizeof(block)).u32le(len).bytes(dscp, len);
    return ioctl(fd, 1, block) == 0 ? 0 : -1;
  }
  FILE* f = std::fopen(rec.c_str(), "a");
  if (f == nullptr) return -1;
  std::fprintf(f, "BTHID_DSCP %u ", unsigned(len));
  for (uint16_t i = 0; i < len; ++i) std::fprintf(f, "%02x", dscp[i]);
  std::fprintf(f, "\n");
  std::fclose(f);
  return 0;
}

void kvl_uinput_close(int fd) {
  {
    std::lock_guard<std::mutex> l(g_mu);
    g_recorders.erase(fd);
  }
  close(fd);
}

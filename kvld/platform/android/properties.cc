#include "platform/android/properties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/android/device_root.h"

namespace {

// Names become file names: only the characters property names use, and
// never "." or "..", so a name can never reach outside the store.
bool name_ok(const char* key) {
  if (!key) return false;
  size_t n = std::strlen(key);
  if (n == 0 || n >= PROPERTY_KEY_MAX) return false;
  if (key[0] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    char c = key[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string store_dir() { return kvl_dev_path("/data/property"); }

void make_dirs(const std::string& dir) {
  std::string cur;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!cur.empty()) ::mkdir(cur.c_str(), 0775);
    }
    if (i < dir.size()) cur += dir[i];
  }
}

void copy_default(char* value, const char* default_value) {
  if (default_value) {
    std::snprintf(value, PROPERTY_VALUE_MAX, "%s", default_value);
  } else {
    value[0] = 0;
  }
}

}  // namespace

const char* kvl_property_dir() {
  static thread_local std::string dir;
  dir = store_dir();
  return dir.c_str();
}

int property_get(const char* key, char* value, const char* default_value) {
  if (!value) return 0;
  if (!name_ok(key)) {
    copy_default(value, default_value);
    return int(std::strlen(value));
  }
  std::string path = store_dir() + "/" + key;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    copy_default(value, default_value);
    return int(std::strlen(value));
  }
  char buf[PROPERTY_VALUE_MAX];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) {
    copy_default(value, default_value);
    return int(std::strlen(value));
  }
  buf[n] = 0;
  // An empty property reads as unset, as on the platform.
  if (n == 0) {
    copy_default(value, default_value);
    return int(std::strlen(value));
  }
  std::memcpy(value, buf, size_t(n) + 1);
  return int(n);
}

int property_set(const char* key, const char* value) {
  if (!name_ok(key)) return -1;
  if (!value) value = "";
  size_t len = std::strlen(value);
  if (len >= PROPERTY_VALUE_MAX) return -1;
  std::string dir = store_dir();
  make_dirs(dir);
  // Write a private file and rename it over the old one, so a reader in
  // another process sees the old value or the new one, never a mix.
  static std::atomic<unsigned> serial{0};
  std::string tmp = dir + "/." + key + "." + std::to_string(::getpid()) + "." +
                    std::to_string(serial.fetch_add(1)) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < len) {
    ssize_t w = ::write(fd, value + done, len - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return -1;
    }
    done += size_t(w);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), (dir + "/" + key).c_str()) != 0) {
    ::unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

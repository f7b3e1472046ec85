#include "platform/android/tap_standin.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/android/device_root.h"
#include "platform/util/byte_stream.h"

namespace kvl {

bool eth_parse(std::span<const uint8_t> frame, tEthFrame& out) {
  if (frame.size() < kEthHeaderLen) return false;
  ByteReader r(frame);
  r.bytes(out.dst.data(), out.dst.size());
  r.bytes(out.src.data(), out.src.size());
  out.protocol = r.u16be();
  out.payload = r.take(r.remaining());
  return r.ok();
}

size_t eth_build(std::span<uint8_t> out, const tEthFrame& f) {
  ByteWriter w(out);
  w.bytes(f.dst.data(), f.dst.size()).bytes(f.src.data(), f.src.size()).u16be(f.protocol);
  w.bytes(f.payload.data(), f.payload.size());
  return w.ok() ? w.size() : 0;
}

int tap_open(const std::string& name, std::string* err) {
  if (name.empty() || name.size() >= IFNAMSIZ) {
    *err = "bad interface name";
    return -1;
  }
  int fd = open(kvl_dev_path("/dev/net/tun").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *err = std::string("open /dev/net/tun: ") + std::strerror(errno);
    return -1;
  }
  ifreq ifr{};
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  std::memcpy(ifr.ifr_name, name.data(), name.size());
  if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
    *err = std::string("TUNSETIFF: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

long tap_read_frame(int fd, std::span<uint8_t> buf) {
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool tap_write_frame(int fd, std::span<const uint8_t> frame) {
  for (;;) {
    ssize_t n = write(fd, frame.data(), frame.size());
    if (n < 0 && errno == EINTR) continue;
    return n == ssize_t(frame.size());
  }
}

}  // namespace kvl

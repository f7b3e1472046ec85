#include "stack/hci/testing/fake_amp_driver.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/android/device_root.h"

namespace kvl_test {

FakeAmpDriver::FakeAmpDriver() {
  char tmpl[] = "/tmp/fake_amp.XXXXXX";
  if (mkdtemp(tmpl)) root_ = tmpl;
  std::filesystem::create_directories(root_ + "/dev");
  // One interface whose driver the transport takes.
  std::filesystem::create_directories(root_ + "/proc/net");
  std::filesystem::create_directories(root_ + "/sys/class/net/wlan0");
  std::ofstream(root_ + "/proc/net/dev") << "Inter-|   Receive\n face |bytes\n    lo: 0 0\n wlan0: 1 2\n";
  std::ofstream(root_ + "/sys/class/net/wlan0/driver") << "zqsim\n";
  setenv("KVL_DEVICE_ROOT", root_.c_str(), 1);
  kvl_dev_root_reload();
  std::string path = root_ + "/dev/amp0";
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), std::min(path.size(), sizeof sa.sun_path - 1));
  listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd_ >= 0 &&
      (bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listen_fd_, 8) != 0)) {
    close(listen_fd_);
    listen_fd_ = -1;
  }
  if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

FakeAmpDriver::~FakeAmpDriver() {
  if (stop_[1] >= 0) close(stop_[1]);
  thread_.join();
  drop_clients();
  if (listen_fd_ >= 0) close(listen_fd_);
  if (stop_[0] >= 0) close(stop_[0]);
  unsetenv("KVL_DEVICE_ROOT");
  kvl_dev_root_reload();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void FakeAmpDriver::run() {
  for (;;) {
    pollfd pfd[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(pfd, 2, -1) < 0) continue;
    if (pfd[1].revents) return;
    if (!pfd[0].revents) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char role[16] = {};
    pollfd c{fd, POLLIN, 0};
    ssize_t n = poll(&c, 1, 2000) == 1 ? recv(fd, role, sizeof role - 1, 0) : -1;
    if (n <= 0 || send(fd, "ok", 2, MSG_NOSIGNAL) != 2) {
      close(fd);
      continue;
    }
    if (std::strcmp(role, "ioctl") == 0) {
      std::vector<uint8_t> payload(4096);
      ssize_t m = poll(&c, 1, 2000) == 1 ? recv(fd, payload.data(), payload.size(), 0) : -1;
      if (m > 0) {
        payload.resize(size_t(m));
        {
          std::lock_guard<std::mutex> g(mu_);
          vars_.push_back(payload);
        }
        const uint8_t ok[4] = {0, 0, 0, 0};
        send(fd, ok, sizeof ok, MSG_NOSIGNAL);
      }
      close(fd);
    } else {
      std::lock_guard<std::mutex> g(mu_);
      clients_.push_back(fd);
    }
  }
}

std::vector<std::vector<uint8_t>> FakeAmpDriver::take_set_vars() {
  std::lock_guard<std::mutex> g(mu_);
  return std::exchange(vars_, {});
}

size_t FakeAmpDriver::take_commands() {
  static const char kCmd[] = "HCI_cmd";
  size_t n = 0;
  for (auto& v : take_set_vars())
    if (v.size() >= sizeof kCmd && std::memcmp(v.data(), kCmd, sizeof kCmd) == 0) ++n;
  return n;
}

size_t FakeAmpDriver::clients() {
  std::lock_guard<std::mutex> g(mu_);
  return clients_.size();
}

bool FakeAmpDriver::wait_clients(size_t n) {
  for (int i = 0; i < 500; ++i) {
    if (clients() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void FakeAmpDriver::drop_clients() {
  std::lock_guard<std::mutex> g(mu_);
  for (int fd : clients_) close(fd);
  clients_.clear();
}

}  // namespace kvl_test

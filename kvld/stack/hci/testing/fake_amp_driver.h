// A stand-in Wi-Fi driver for unit tests of the AMP transport: the device
// root moves to a temporary directory whose dev/amp0 accepts the driver's
// clients. Set-variable payloads are kept and acknowledged; event and data
// clients are held open until dropped.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvl_test {

class FakeAmpDriver {
 public:
  FakeAmpDriver();
  ~FakeAmpDriver();
  FakeAmpDriver(const FakeAmpDriver&) = delete;
  FakeAmpDriver& operator=(const FakeAmpDriver&) = delete;

  // Set-variable payloads ("HCI_cmd\0" or "HCI_ACL_data\0", then the
  // packet), oldest first; taken.
  std::vector<std::vector<uint8_t>> take_set_vars();
  // How many HCI commands came since the last take (taken).
  size_t take_commands();
  // Event and data clients now open.
  size_t clients();
  // Waits until at least n event and data clients are open.
  bool wait_clients(size_t n);
  // Closes every event and data client (the driver's end goes away).
  void drop_clients();
  const std::string& root() const { return root_; }

 private:
  void run();
  std::string root_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  std::mutex mu_;
  std::vector<std::vector<uint8_t>> vars_;
  std::vector<int> clients_;
  std::thread thread_;
};

}  // namespace kvl_test

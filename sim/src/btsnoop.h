// Capture of the UART stream in the published btsnoop format (datalink
// 1002: H4, each record starting with its packet-type byte).
#pragma once

#include <cstdio>
#include <string>

#include "bytes.h"

namespace kvlsim {

class BtSnoop {
 public:
  BtSnoop() = default;
  ~BtSnoop();
  BtSnoop(const BtSnoop&) = delete;
  BtSnoop& operator=(const BtSnoop&) = delete;

  bool open(const std::string& path);
  // from_host: the packet went host to controller ("sent" in the file).
  void record(const Bytes& h4_packet, bool from_host);

 private:
  std::FILE* f_ = nullptr;
};

}  // namespace kvlsim

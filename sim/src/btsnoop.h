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

  // keep_secrets: record keys, PINs, passkeys and compared numbers as
  // they pass (only for a test that needs them as ground truth); by
  // default they are zeroed.
  bool open(const std::string& path, bool keep_secrets = false);
  // from_host: the packet went host to controller ("sent" in the file).
  void record(const Bytes& h4_packet, bool from_host);
  // Zeroes the key, PIN, passkey and OOB bytes of an H4 packet in place.
  static void blank_secrets(Bytes& h4_packet);

 private:
  std::FILE* f_ = nullptr;
  bool keep_secrets_ = false;
};

}  // namespace kvlsim

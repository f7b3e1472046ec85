// The controller's radio test commands, as a factory test tool drives
// them through the host: TX test (0xFC51), RX test (0xFC52) and the TX
// carrier (0xFC14). One test runs at a time until HCI Reset; an RX test
// reports every 200 ms in a vendor event {0x07, report number (u32),
// packets received (u16), packets in error (u16), RSSI}. The host faults
// counted: parameters that do not follow the command's layout
// (test_bad_params), a test started while another runs (test_overlap).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "bytes.h"
#include "loop.h"

namespace kvlsim {

class TestCommands {
 public:
  using Complete = std::function<void(uint16_t op, const Bytes& ret)>;
  using VendorEvent = std::function<void(const Bytes& params)>;

  TestCommands(Loop& loop, Complete complete, VendorEvent vendor_event);
  ~TestCommands();

  static bool handles(uint16_t op) { return op == 0xFC51 || op == 0xFC52 || op == 0xFC14; }
  void command(uint16_t op, std::span<const uint8_t> p);
  // HCI Reset or power: the test stops.
  void reset();

  std::string status_extra() const;
  std::string violations_extra() const;
  void clear_violations();

 private:
  enum Test { kNone, kTx, kRx, kCarrier };
  static bool tx_layout_ok(std::span<const uint8_t> p);
  static bool carrier_layout_ok(std::span<const uint8_t> p);
  void rx_report();

  Loop& loop_;
  Complete complete_;
  VendorEvent vendor_event_;
  Test test_ = kNone;
  uint64_t timer_ = 0;
  uint32_t reports_ = 0;
  int bad_params_ = 0;
  int overlap_ = 0;
};

}  // namespace kvlsim

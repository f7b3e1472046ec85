/*
 * Checks each test command's parameters against its layout, then admits it only if no test is
 * running, and completes it with the resulting status. An accepted RX test starts a timer chain in
 * which each report arms the next. The running test and its timer last until reset(), while the
 * report number and the fault counts outlive it.
 */
#include "test_commands.h"

#include <cstdio>
#include <sstream>

#include "hci_status.h"

namespace kvlsim {

namespace {
constexpr int64_t kRxReportMs = 200;
}

TestCommands::TestCommands(Loop& loop, Complete complete, VendorEvent vendor_event)
    : loop_(loop), complete_(std::move(complete)), vendor_event_(std::move(vendor_event)) {}

// The pending timer's lambda holds this, so it must be cancelled before the object goes.
TestCommands::~TestCommands() { reset(); }

// TX test: address (6), hopping mode m, [channel when m is 1], three
// parameters, packet length (u16), pattern p, [its byte when p > 7].
bool TestCommands::tx_layout_ok(std::span<const uint8_t> p) {
  // The shortest valid form is 6+1+5+1 = 13 bytes; m == 1 and a pattern above 7 each add one, up
  // to 15.
  size_t at = 6;
  if (p.size() <= at) return false;
  uint8_t m = p[at++];
  if (m == 1) ++at;
  at += 5;
  if (p.size() <= at) return false;
  uint8_t pat = p[at++];
  if (pat > 7) ++at;
  return at == p.size();
}

// TX carrier: {selector != 0, 2}; or {0, channel, k, [value when k],
// q, [value when q > 7]}; or the older five-byte form with its own first byte.
bool TestCommands::carrier_layout_ok(std::span<const uint8_t> p) {
  if (p.size() == 2) return p[0] != 0 && p[1] == 2;
  // The nonzero first byte separates this from a five-byte variable form such as {0, channel, 1,
  // value, 3}.
  if (p.size() == 5 && p[0] != 0) return true;
  if (p.size() < 4 || p[0] != 0) return false;
  size_t at = 2;
  uint8_t k = p[at++];
  if (k != 0) ++at;
  // With k set, four bytes end before q, so the size is checked again.
  if (p.size() <= at) return false;
  uint8_t q = p[at++];
  if (q > 7) ++at;
  return at == p.size();
}

void TestCommands::command(uint16_t op, std::span<const uint8_t> p) {
  bool ok = op == 0xFC51 ? tx_layout_ok(p) : op == 0xFC52 ? p.size() == 14 : carrier_layout_ok(p);
  uint8_t st = kSuccess;
  // Layout is judged first: a malformed command during a test counts only as bad parameters.
  // Neither refusal disturbs the running test.
  if (!ok) {
    ++bad_params_;
    std::fprintf(stderr, "kvlsim: test command 0x%04X with %zu parameter bytes off its layout\n", op, p.size());
    st = kInvalidParams;
  } else if (test_ != kNone) {
    ++overlap_;
    std::fprintf(stderr, "kvlsim: test command 0x%04X while a test runs\n", op);
    st = kCommandDisallowed;
  } else {
    test_ = op == 0xFC51 ? kTx : op == 0xFC52 ? kRx : kCarrier;
  }
  complete_(op, Bytes{st});
  // Armed after the completion, so no report precedes it; test_ is read again in case the callback
  // reset the test.
  if (st == kSuccess && test_ == kRx) timer_ = loop_.after(kRxReportMs, [this] { rx_report(); });
}

void TestCommands::rx_report() {
  // This timer has fired, so reset() must not cancel its id.
  timer_ = 0;
  if (test_ != kRx) return;
  ++reports_;
  // Report 3 claims 300 packets and 3 errors, sent as 2C 01 and 03 00. Both fields wrap at 16
  // bits.
  uint16_t got = uint16_t(reports_ * 100), errors = uint16_t(reports_);
  vendor_event_(Bytes{0x07, uint8_t(reports_), uint8_t(reports_ >> 8), uint8_t(reports_ >> 16),
                      uint8_t(reports_ >> 24), uint8_t(got), uint8_t(got >> 8), uint8_t(errors),
                      uint8_t(errors >> 8), uint8_t(int8_t(-40))});
  timer_ = loop_.after(kRxReportMs, [this] { rx_report(); });
}

void TestCommands::reset() {
  test_ = kNone;
  if (timer_) loop_.cancel(timer_);
  timer_ = 0;
}

std::string TestCommands::status_extra() const {
  // Indexed by Test, so the order must match the enum.
  static const char* const names[] = {"none", "tx", "rx", "carrier"};
  std::ostringstream o;
  o << " test=" << names[test_] << " rx_reports=" << reports_;
  return o.str();
}

std::string TestCommands::violations_extra() const {
  std::ostringstream o;
  o << " test_bad_params=" << bad_params_ << " test_overlap=" << overlap_;
  return o.str();
}

void TestCommands::clear_violations() { bad_params_ = overlap_ = 0; }

}  // namespace kvlsim

// Test fixture of the HCI layer: a fresh kernel and stack record, a
// stand-in HCI task 0 that records every packet it is given to send, and
// a stand-in stack task 1 that drains its mailboxes, handing message
// classes registered with btu_register_event_range to their handlers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"

namespace hci_test {

struct SentPacket {
  UINT16 event;
  std::vector<UINT8> bytes;  // from the buffer's data on, len bytes
  UINT16 layer_specific;
};

// "01 02 0a" -> bytes; spaces are optional.
std::vector<UINT8> hex(const std::string& text);
std::string to_hex(const std::vector<UINT8>& bytes);

class StackFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Traffic task 0 received in its mailbox 2, oldest first; taken.
  std::vector<SentPacket> take_sent();
  // Control requests (class 0x50) task 0 received, oldest first; taken.
  std::vector<UINT16> take_controls();
  // Messages the stand-in stack task found in its mailbox 0; taken.
  std::vector<SentPacket> take_received();
  bool wait_received(size_t n);
  // Waits until at least n packets are waiting to be taken.
  bool wait_sent(size_t n);
  // Feeds one HCI event (code, parameter length, parameters) from a
  // controller to the dispatcher, as the stack task does, and frees it.
  void feed_event(UINT8 controller_id, const std::vector<UINT8>& evt);
  // Command Complete / Command Status for an opcode with credits.
  static std::vector<UINT8> cmd_complete(UINT8 credits, UINT16 opcode, const std::vector<UINT8>& ret = {0});
  static std::vector<UINT8> cmd_status(UINT8 status, UINT8 credits, UINT16 opcode);
  // Runs fn in the stand-in stack task and waits for it.
  void in_stack_task(const std::function<void()>& fn);
  // Waits until both stand-in tasks have handled what was posted to them
  // so far (and freed what they free), so buffer counts stand still.
  void drain_tasks();
  // Lines recorded by the stand-ins, with name prefixes kept in order.
  std::vector<std::string> calls(const std::string& prefix = "");

  kvl_test::LogCapture log;
};

}  // namespace hci_test

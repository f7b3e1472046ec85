// Test fixture of the device manager: the HCI fixture's kernel and stack
// record with a device manager that is up, a controller with every LMP
// feature, plenty of command credits, and helpers that read the commands
// the device manager sent and feed it HCI events as bytes.
#pragma once

#include <string>
#include <vector>

#include "stack/btm/btm_int.h"
#include "stack/hci/testing/hci_test_util.h"

namespace btm_test {

struct Cmd {
  UINT16 opcode;
  std::string params;  // hex, "11 22 .."
};

class BtmFixture : public hci_test::StackFixture {
 protected:
  void SetUp() override;
  // Commands sent to the controller since the last call, oldest first.
  std::vector<Cmd> cmds();
  // Only the opcodes.
  std::vector<UINT16> opcodes();
  // Feeds an HCI event given as hex (event code, length, parameters).
  void event(const std::string& hex_bytes);
  // Connection Complete for an ACL link, then the link table entry as
  // L2CAP would create it; the follow-up reads are taken.
  void link_up(const UINT8* bda, UINT16 handle, UINT8 role = HCI_ROLE_MASTER);
};

// Address in memory order from six bytes.
struct Addr {
  BD_ADDR a;
  explicit Addr(UINT8 last, UINT8 first = 0x11) : a{first, 0x22, 0x33, 0x44, 0x55, last} {}
  operator const UINT8*() const { return a; }
};
// The address in wire order as hex text, for event and command bytes.
std::string wire(const UINT8* bda);

}  // namespace btm_test

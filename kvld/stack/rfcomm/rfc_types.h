// Records that RFCOMM's users and its frame codec share.
#pragma once

#include "platform/gki/bt_types.h"

// Serial state of a port, as remote port negotiation carries it.
struct tPORT_SERIAL_STATE {
  UINT8 baud_rate;
  UINT8 byte_size;  // data bits code 0-3
  UINT8 stop_bits;
  UINT8 parity;
  UINT8 parity_type;
  UINT8 fc_type;
  UINT8 rx_char1;  // not sent in an RPN
  UINT8 xon_char;
  UINT8 xoff_char;
};

// Modem control record of a port (what an MSC carries).
struct tPORT_MODEM_CTRL {
  UINT8 modem_signal;  // MODEM_SIGNAL_* bits
  UINT8 break_signal;  // break length, 0 for none
  UINT8 discard_buffers;
  UINT8 break_signal_seq;
  BOOLEAN fc;  // flow control: the peer must stop sending
};
typedef tPORT_MODEM_CTRL tPORT_CTRL;

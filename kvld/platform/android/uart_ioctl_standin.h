// Stand-in for the Bluetooth ioctls of the handset's UART driver. The
// real driver drives the BT_WAKE line and routes SCO; here each call is
// reported as one text datagram on the line side channel of the
// simulated controller, a Unix datagram socket at "<tty path>.line",
// when that socket exists.
#pragma once

#include <cstdint>
#include <string>

#define UART_IOCTL_BT_WAKE_ASSERT 0x8003
#define UART_IOCTL_BT_WAKE_DEASSERT 0x8004
#define UART_IOCTL_BT_WAKE_GET 0x8005
#define UART_IOCTL_SCO_UP 0x1009
#define UART_IOCTL_SCO_DOWN 0x100A

// Argument of the SCO requests.
struct tUART_SCO_ARG {
  uint16_t handle;
  uint8_t value;
};

// The datagrams: "OPEN" when the line is opened, "BT_WAKE L N" (level 1
// asserted; N the bytes written on the line before the change), "SCO_UP H V"
// and "SCO_DOWN H V", "CLOSE N" when the line is closed after N bytes. The
// byte count lets the controller apply each level where it falls in the
// byte stream, whichever of the tty and the side channel it reads first.
//
// Remembers the tty path whose side channel the next calls use; a path
// opens a new line (its byte count starts at 0), an empty one forgets it.
void uart_ioctl_set_device(const std::string& tty_path);
// The line's user has written n more bytes on the tty.
void uart_ioctl_written(size_t n);
// The line is being closed: "CLOSE N".
void uart_ioctl_line_closed();
// 0 on success, -1 for an unknown request or a missing argument.
// BT_WAKE_GET stores the level last written (1 asserted) into *(int32*)arg.
int uart_ioctl(int fd, unsigned long request, void* arg);

// Stand-in of the Wi-Fi driver interface that carries the 802.11 AMP
// controller. The handset reaches the driver through its private
// set-variable ioctl, a raw packet socket for its event frames and a
// packet socket for 802.2 data frames; here the driver is the simulator's,
// on a Unix seqpacket socket under the device root ("/dev/amp0"), one
// connection per role ("ioctl", "event", "data"), each acknowledged "ok".
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvl {

// The private ioctl: hands one set-variable payload to the driver.
// 0 when the driver took it, else -1 with errno set.
int wifi_amp_set_var(const char* ifname, const uint8_t* payload, size_t len);
// The receive sockets of the event frames and of the data frames; -1
// with errno set on failure.
int wifi_amp_open_event_socket(const char* ifname);
int wifi_amp_open_data_socket(const char* ifname);
// The ethtool driver-information request: the name of an interface's
// driver (from "/sys/class/net/IF/driver" under the device root here).
// 0, or -1 with errno set (ENODEV for an interface without a driver).
int wifi_amp_driver_name(const char* ifname, char* driver, size_t driver_len);

}  // namespace kvl

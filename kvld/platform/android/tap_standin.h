// Stand-in of the handset's network interface for PAN: Ethernet frames
// to and from a Linux TAP device (opened through the device root's
// /dev/net/tun), and the framing between a frame and the addresses,
// protocol and payload that BNEP carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kvl {

struct tEthFrame {
  std::array<uint8_t, 6> dst{};
  std::array<uint8_t, 6> src{};
  uint16_t protocol = 0;
  std::span<const uint8_t> payload;
};

inline constexpr size_t kEthHeaderLen = 14;
// The largest frame the device hands over: header and 1500 bytes.
inline constexpr size_t kEthMaxFrame = kEthHeaderLen + 1500;

// Reads a frame's header; false when the frame is shorter than it.
bool eth_parse(std::span<const uint8_t> frame, tEthFrame& out);
// Writes header and payload; the length written, 0 when out is too small.
size_t eth_build(std::span<uint8_t> out, const tEthFrame& f);

// Opens the TAP device name (created when missing, no packet
// information in front of frames); -1 with *err set on failure.
int tap_open(const std::string& name, std::string* err);
// One frame from fd into buf: its length, 0 at the end, -1 on error.
long tap_read_frame(int fd, std::span<uint8_t> buf);
// Writes one whole frame; false unless all of it went.
bool tap_write_frame(int fd, std::span<const uint8_t> frame);

}  // namespace kvl

// The tty speed codes of the speeds a UART of this family can run at.
#pragma once

#include <termios.h>

#include <cstdint>

namespace kvlsim {

struct TtySpeed {
  speed_t code;
  uint32_t baud;
};

inline constexpr TtySpeed kTtySpeeds[] = {
    {B300, 300},         {B600, 600},         {B1200, 1200},       {B2400, 2400},
    {B9600, 9600},       {B19200, 19200},     {B57600, 57600},     {B115200, 115200},
    {B230400, 230400},   {B460800, 460800},   {B921600, 921600},   {B1000000, 1000000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B3000000, 3000000}, {B4000000, 4000000},
};

}  // namespace kvlsim

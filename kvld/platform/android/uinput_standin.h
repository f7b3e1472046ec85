// The key-injection device. On a handset /dev/uinput is a character
// device driven by write and ioctl; under a device root it may be a plain
// file, which then records what the kernel would have been given: the
// written bytes in the file itself and each ioctl as one line of text
// ("UI_SET_EVBIT 1", "UI_DEV_CREATE") in the file named by the path plus
// ".ioctl". The kernel's HID report device /dev/bthid is stood in for
// the same way: reports are the written bytes, the descriptor hand-over a
// line "BTHID_DSCP <length> <hex>".
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the first of the absolute paths that opens read-write (device
// root applied); -1 when none does. *which is the index opened.
int kvl_uinput_open(const char* const* abs_paths, size_t n, size_t* which = nullptr);
// True when one of the paths is there and writable.
bool kvl_uinput_present(const char* const* abs_paths, size_t n);
// The uinput requests used here; 0 on success, -1 on failure.
int kvl_uinput_set_evbit(int fd, int type);
int kvl_uinput_set_keybit(int fd, int code);
int kvl_uinput_create(int fd);
int kvl_uinput_destroy(int fd);
void kvl_uinput_close(int fd);
// Hands a HID report descriptor (at most 1020 bytes) to /dev/bthid:
// ioctl request 1 with a 1024-byte block {length u32, bytes}. 0 on
// success, -1 on failure.
int kvl_bthid_set_dscp(int fd, const uint8_t* dscp, uint16_t len);

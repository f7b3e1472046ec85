// Basic types shared by every layer of the daemon.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int8_t INT8;
typedef int16_t INT16;
typedef int32_t INT32;
typedef uint8_t BOOLEAN;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Bluetooth device address, most significant byte first in memory.
typedef UINT8 BD_ADDR[6];
#define BD_ADDR_LEN 6
// Class of device, most significant byte first in memory.
typedef UINT8 DEV_CLASS[3];
#define DEV_CLASS_LEN 3

// Header at the start of every message and packet buffer. The payload
// starts `offset` bytes after the end of the header.
struct BT_HDR {
  UINT16 event;
  UINT16 len;
  UINT16 offset;
  UINT16 layer_specific;
};
static_assert(sizeof(BT_HDR) == 8, "BT_HDR is four 16-bit words");
#define BT_HDR_SIZE (sizeof(BT_HDR))

// First payload byte of a message buffer.
inline UINT8* bt_hdr_data(BT_HDR* p) {
  return reinterpret_cast<UINT8*>(p + 1) + p->offset;
}
inline const UINT8* bt_hdr_data(const BT_HDR* p) {
  return reinterpret_cast<const UINT8*>(p + 1) + p->offset;
}

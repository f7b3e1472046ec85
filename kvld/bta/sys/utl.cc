/*
 * Converts and tests NUL-terminated strings, edits the class of device and releases buffers,
 * keeping no state between calls. The class editor reads the current class from the device
 * manager, changes the fields its command selects and hands the three bytes back. The two string
 * tests share one scanner and differ only in the extra characters they allow.
 */
#include "bta/sys/utl.h"

#include <cstring>

#include "stack/btm/btm_api.h"

INT16 utl_str2int(const char* p_s) {
  while (*p_s == ' ') p_s++;
  if (*p_s == '\0') return -1;
  INT32 val = 0;
  for (; *p_s != '\0'; p_s++) {
    if (*p_s < '0' || *p_s > '9') return -1;
    val = val * 10 + (*p_s - '0');
    // Checked after each digit, so val stays at or below 327679 and a long digit string cannot
    // overflow it.
    if (val > 32767) return -1;
  }
  return INT16(val);
}

int utl_strucmp(const char* p_s, const char* p_t) {
  for (; *p_s != '\0' && *p_t != '\0'; p_s++, p_t++) {
    char c = *p_t;
    // Only p_t is folded, so a lower-case letter in p_s never matches.
    if (c >= 'a' && c <= 'z') c = char(c - ('a' - 'A'));
    if (*p_s != c) return -1;
  }
  return *p_s == '\0' ? 0 : 1;
}

UINT8 utl_itoa(UINT16 i, char* p_s) {
  char digits[5];
  UINT8 n = 0;
  do {
    digits[n++] = char('0' + i % 10);
    i = UINT16(i / 10);
  } while (i != 0);
  // The digits were collected lowest first: 120 is held as 0, 2, 1 and copied out reversed.
  for (UINT8 k = 0; k < n; k++) p_s[k] = digits[n - 1 - k];
  p_s[n] = '\0';
  return n;
}

namespace {
bool all_of(const char* p_s, const char* allowed) {
  for (; *p_s != '\0'; p_s++)
    if ((*p_s < '0' || *p_s > '9') && std::strchr(allowed, *p_s) == nullptr) return false;
  return true;
}
}  // namespace

BOOLEAN utl_isintstr(const char* p_s) { return all_of(p_s, ";"); }

BOOLEAN utl_isdialstr(const char* p_s) { return all_of(p_s, "*#+;ABC"); }

BOOLEAN utl_set_device_class(const tBTA_UTL_COD* p_cod, UINT8 cmd) {
  const UINT8* cur = BTM_ReadDeviceClass();
  // The service bits span byte 0 and the top three bits of byte 1: bytes 5a 22 give service 0x5a20
  // and major 0x02.
  UINT16 service = UINT16((cur[0] << 8) | (cur[1] & 0xE0));
  UINT8 major = UINT8(cur[1] & 0x1F);
  UINT8 minor = UINT8(cur[2] & 0xFC);
  const UINT16 given = UINT16(p_cod->service & 0xFFE0);
  switch (cmd) {
    case BTA_UTL_SET_COD_MAJOR_MINOR:
      major = UINT8(p_cod->major & 0x1F);
      minor = UINT8(p_cod->minor & 0xFC);
      break;
    case BTA_UTL_SET_COD_SERVICE_CLASS:
      service = UINT16(service | given);
      break;
    case BTA_UTL_CLR_COD_SERVICE_CLASS:
      service = UINT16(service & ~given);
      break;
    case BTA_UTL_SET_COD_ALL:
      service = UINT16(service | given);
      major = UINT8(p_cod->major & 0x1F);
      minor = UINT8(p_cod->minor & 0xFC);
      break;
    case BTA_UTL_INIT_COD:
      service = given;
      major = UINT8(p_cod->major & 0x1F);
      minor = UINT8(p_cod->minor & 0xFC);
      break;
    default:
      return FALSE;
  }
  DEV_CLASS dev_class = {UINT8(service >> 8), UINT8((service & 0xE0) | major), minor};
  return BTM_SetDeviceClass(dev_class) == BTM_SUCCESS;
}

void utl_freebuf(void** p) {
  if (*p != nullptr) GKI_freebuf(*p);
  *p = nullptr;
}

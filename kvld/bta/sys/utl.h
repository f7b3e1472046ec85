// Small helpers shared by the application-layer modules: decimal
// conversion and string tests of the AT interpreter, the class-of-device
// editor and a buffer release.
#pragma once

#include "platform/gki/gki.h"

// Argument of utl_set_device_class. Bits 15-5 of service_class are the
// eleven service-class bits of the class of device; bits 4-0 are not.
struct tBTA_UTL_COD {
  UINT8 minor;
  UINT8 major;
  UINT16 service;
};

#define BTA_UTL_SET_COD_MAJOR_MINOR 0x01
#define BTA_UTL_SET_COD_SERVICE_CLASS 0x02
#define BTA_UTL_CLR_COD_SERVICE_CLASS 0x04
#define BTA_UTL_SET_COD_ALL 0x08
#define BTA_UTL_INIT_COD 0x0a

// Decimal value after optional leading blanks; -1 for an empty string,
// a non-digit or a value above 32767.
INT16 utl_str2int(const char* p_s);
// Compares the upper-case p_s with the start of p_t, ignoring the case of
// p_t: 0 when all of p_s matches, 1 when p_t ends first, -1 on a mismatch.
int utl_strucmp(const char* p_s, const char* p_t);
// Writes i in decimal, NUL-terminated (p_s holds at least 6 bytes);
// returns the number of digits.
UINT8 utl_itoa(UINT16 i, char* p_s);
BOOLEAN utl_isintstr(const char* p_s);
BOOLEAN utl_isdialstr(const char* p_s);
// Edits the local class of device by cmd; TRUE when the device manager
// accepted the new class.
BOOLEAN utl_set_device_class(const tBTA_UTL_COD* p_cod, UINT8 cmd);
// Frees *p if set and clears it.
void utl_freebuf(void** p);

// The vCard 2.1 and 3.0 builder and parser: an object is an array of
// property records that point into the caller's text. Values are copied
// as they are; nothing is folded, unfolded, escaped or decoded. One
// setting, the property filter mask; everything runs in the caller's
// thread.
#pragma once

#include "platform/gki/gki.h"

struct tBTA_OP_CARD_PROP {
  const UINT8* p_data;  // the value
  // Bits 0-2 the encoding, 3-7 the charset, 8-15 one flag per row of the
  // property's parameter table (row 1 is bit 8). 0: the custom text below.
  UINT32 parameters;
  UINT16 name;  // row of the property table, 1 to 15; 0 ends a list
  UINT16 len;
  const UINT8* p_param;  // custom parameter text, written unchanged, or none
  UINT16 param_len;
};

// Property rows.
#define BTA_OP_ADR 1
#define BTA_OP_EMAIL 2
#define BTA_OP_FN 3
#define BTA_OP_NOTE 4
#define BTA_OP_NICKNAME 5
#define BTA_OP_N 6
#define BTA_OP_ORG 7
#define BTA_OP_TEL 8
#define BTA_OP_TITLE 9
#define BTA_OP_URL 10
#define BTA_OP_LUID 11
#define BTA_OP_BDAY 12
#define BTA_OP_PHOTO 13
#define BTA_OP_SOUND 14
#define BTA_OP_CALL_DATETIME 15
#define BTA_OP_VCARD_NUM_PROPS 15

// Encodings (bits 0-2) and charsets (bits 3-7).
#define BTA_OP_ENC_QUOTED_PRINTABLE 1
#define BTA_OP_ENC_8BIT 2
#define BTA_OP_ENC_BINARY 3
#define BTA_OP_ENC_BASE64 4
#define BTA_OP_ENC_MASK 0x07
#define BTA_OP_CHAR_SHIFT 3
#define BTA_OP_CHAR_MASK 0xF8
#define BTA_OP_CHAR_UTF_8 (16 << BTA_OP_CHAR_SHIFT)
// Flag of parameter-table row r.
#define BTA_OP_PARAM(r) (1u << (7 + (r)))

#define BTA_OP_VCARD21_FMT 1
#define BTA_OP_VCARD30_FMT 2

#define BTA_OP_OK 0
#define BTA_OP_FAIL 1
#define BTA_OP_MEM 2

// len: the buffer's size on entry, the object's length on return.
UINT8 BTA_OpBuildCard(UINT8* p_card, UINT16* p_len, UINT8 fmt, const tBTA_OP_CARD_PROP* p_prop, UINT8 num_prop);
// num: the array's size on entry, the properties found on return.
UINT8 BTA_OpParseCard(tBTA_OP_CARD_PROP* p_prop, UINT8* p_num_prop, const UINT8* p_card, UINT16 len);
// 0: every property is written.
void BTA_OpSetCardPropFilterMask(UINT32 mask);
// The value of the first record whose property the name begins with. len:
// the destination's size on entry, the value's length on return. 1 when
// none matches (or an invalid record comes first); BTA_OP_MEM when the
// value does not fit the destination (nothing copied, len the value's
// length).
UINT8 BTA_OpGetCardProperty(UINT8* p_value, UINT16* p_len, const tBTA_OP_CARD_PROP* p_prop, UINT8 num_prop,
                            const char* p_name);

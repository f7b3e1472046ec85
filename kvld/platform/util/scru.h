// Conversions shared by start-up, configuration, the adaptation glue and
// the protocol decoders: device addresses and classes of device to and
// from hex text, hex text to numbers and bytes, escapes, byte order.
#pragma once

#include "platform/gki/bt_types.h"

typedef UINT8 tCLASS_OF_DEVICE[DEV_CLASS_LEN];

// Reads up to 12 characters, two per byte; stops at the end of a short
// text (the missing bytes become 0). Use scru_parse_bdaddr for outside
// input.
void scru_ascii_2_bdaddr(const char* p_ascii, BD_ADDR bd_addr);
// Strict form for text from outside: exactly 12 hex digits. FALSE (and
// bd_addr untouched) for anything else.
BOOLEAN scru_parse_bdaddr(const char* p_ascii, BD_ADDR bd_addr);
// 12 upper-case hex digits and a terminator (13 bytes).
void scru_bdaddr_2_ascii(const BD_ADDR bd_addr, char* p_ascii);
void scru_ascii_2_dev_class(const char* p_ascii, tCLASS_OF_DEVICE cod);
// Hex text of any length into a value stored in 1, 2 or 4 bytes.
void scru_ascii_2_uint(const char* p_ascii, UINT8 size, void* p_out);
// Hex text, two characters per byte, at most max bytes; bytes written.
UINT16 scru_ascii_2_hex(const char* p_ascii, int max, UINT8* p_out);
void scru_hex_2_ascii(const UINT8* p_data, UINT16 len, char* p_ascii);
void scru_hex_2_string(const UINT8* p_data, UINT16 len, char* p_str);
// Copies text translating \ddd decimal and \xhh hex escapes; bytes written.
UINT16 scru_translate_and_copy_string(const char* p_src, char* p_dst);
void scru_flip_bda(BD_ADDR dst, const BD_ADDR src);
// True for a Command Complete event (14) whose opcode is 0.
BOOLEAN scru_hci_flow_control_event(const BT_HDR* p_buf);
// Frees the buffer.
void scr_process_peer_msg(BT_HDR* p_buf);
// The hex dump of scru_dump_hex without its title.
void dumpbin(const UINT8* p_data, int len);

// The bMessage object shared by the message access server and the message
// call-outs: a tree model of the message, its writer and parser, byte
// streams over a memory buffer or a file, and the converters between the
// message access words and their numbers. No state of its own: every call
// works on records its caller owns.
#pragma once

#include "platform/gki/gki.h"

typedef UINT8 tBTA_MA_STATUS;
#define BTA_MA_STATUS_OK 0
#define BTA_MA_STATUS_FAIL 1
// Used by the message access server in events and call-ins.
#define BTA_MA_STATUS_ABORTED 2
#define BTA_MA_STATUS_NO_RESOURCE 3
#define BTA_MA_STATUS_EOL 7
#define BTA_MA_STATUS_DUPLICATE_ID 9

// Each type is one bit, so values can share a mask, but the converters compare whole values: 0x02
// gives SMS_GSM, while a mix such as 0x06 matches no word.
typedef UINT8 tBTA_MA_MSG_TYPE;
#define BTA_MA_MSG_TYPE_EMAIL 0x01
#define BTA_MA_MSG_TYPE_SMS_GSM 0x02
#define BTA_MA_MSG_TYPE_SMS_CDMA 0x04
#define BTA_MA_MSG_TYPE_MMS 0x08

// The values run from 0 without gaps because they index the notification words in bta_ma_bmsg.cc;
// a new value needs its word at the same position there.
typedef UINT8 tBTA_MA_NOTIF_TYPE;
#define BTA_MA_NOTIF_TYPE_NEW_MSG 0
#define BTA_MA_NOTIF_TYPE_DELIVERY_SUCCESS 1
#define BTA_MA_NOTIF_TYPE_SENDING_SUCCESS 2
#define BTA_MA_NOTIF_TYPE_DELIVERY_FAILURE 3
#define BTA_MA_NOTIF_TYPE_SENDING_FAILURE 4
#define BTA_MA_NOTIF_TYPE_MEMORY_FULL 5
#define BTA_MA_NOTIF_TYPE_MEMORY_AVAILABLE 6
#define BTA_MA_NOTIF_TYPE_MESSAGE_DELETED 7
#define BTA_MA_NOTIF_TYPE_MESSAGE_SHIFT 8

// Also a table index: 0 to 2 have words, and a higher value converts to null.
typedef UINT8 tBTA_MA_RCV_STATUS;
#define BTA_MA_RCV_STATUS_COMPLETE 0
#define BTA_MA_RCV_STATUS_FRACTIONED 1
#define BTA_MA_RCV_STATUS_NOTIFICATION 2

// Native is 0, so a newly created body has it without any call. The writer puts out a CHARSET line
// for these two values only.
typedef UINT8 tBTA_MA_CHARSET;
#define BTA_MA_CHARSET_NATIVE 0
#define BTA_MA_CHARSET_UTF_8 1

typedef UINT8 tBTA_MA_BMSG_ENCODING;  // index into the encoding words
typedef UINT8 tBTA_MA_BMSG_LANGUAGE;  // index into the language words; 0 none

typedef UINT8 tBTA_MA_VCARD_VERSION;
#define BTA_MA_VER_2_1 0
#define BTA_MA_VER_3_0 1

// The value picks the list inside a vCard and the name the writer prints. BTA_MA_VCARD_PROP_MAX is
// the count and the upper bound of the range checks, so it must stay one above the last kind.
typedef UINT8 tBTA_MA_VCARD_PROP;
#define BTA_MA_VCARD_PROP_N 0
#define BTA_MA_VCARD_PROP_FN 1
#define BTA_MA_VCARD_PROP_TEL 2
#define BTA_MA_VCARD_PROP_EMAIL 3
#define BTA_MA_VCARD_PROP_MAX 4

// The most significant byte comes first. As a parameter the array type is a plain pointer, so
// sizeof does not give 8 inside a function; loops use this constant instead.
#define BTA_MA_HANDLE_SIZE 8
typedef UINT8 tBTA_MA_MSG_HANDLE[BTA_MA_HANDLE_SIZE];

// One property line of a vCard. The record owns both texts, and either may be null.
struct tBTA_MA_BMSG_VCARD_PROP {
  // Printed between a semicolon and the colon, so it holds neither of them. Records made by the
  // parser have null here.
  char* p_param;
  char* p_value;
  tBTA_MA_BMSG_VCARD_PROP* p_next;
};

struct tBTA_MA_BMSG_VCARD {
  tBTA_MA_VCARD_VERSION version;
  // One list for each property kind, in the order of adding, so a card can carry several TEL
  // lines.
  tBTA_MA_BMSG_VCARD_PROP* p_prop[BTA_MA_VCARD_PROP_MAX];
  tBTA_MA_BMSG_VCARD* p_next;
};

// One fragment of a message text, not necessarily a whole message: the writer joins the fragments
// of a content with nothing between them.
struct tBTA_MA_BMSG_MESSAGE {
  char* p_text;
  tBTA_MA_BMSG_MESSAGE* p_next;
};

// One BEGIN:MSG to END:MSG block of a body.
struct tBTA_MA_BMSG_CONTENT {
  tBTA_MA_BMSG_MESSAGE* p_message;
  // Moved by the text getters as well as by adding, which is why those getters take a record that
  // is not const. Two readers of one content would disturb each other.
  tBTA_MA_BMSG_MESSAGE* p_last;  // the cursor
  tBTA_MA_BMSG_CONTENT* p_next;
};

struct tBTA_MA_BMSG_BODY {
  // The writer leaves out the PARTID line when this is 0, whatever is_multipart says.
  UINT16 part_id;
  BOOLEAN is_multipart;
  tBTA_MA_BMSG_ENCODING encoding;
  tBTA_MA_BMSG_LANGUAGE language;
  tBTA_MA_CHARSET charset;
  tBTA_MA_BMSG_CONTENT* p_content;
};

struct tBTA_MA_BMSG_ENVELOPE {
  tBTA_MA_BMSG_VCARD* p_recip;
  // The envelope nested inside this one, not a neighbour. The writer does not go down to it when
  // this envelope has a body.
  tBTA_MA_BMSG_ENVELOPE* p_next;
  tBTA_MA_BMSG_BODY* p_body;
};

// The root that owns the whole tree. Create it with BTA_MaBmsgCreate and release it with
// BTA_MaBmsgFree; pointers returned by the getters belong to the tree and end with it.
struct tBTA_MA_BMSG {
  UINT8 read_sts;
  // 0 until set, which matches no type word.
  tBTA_MA_MSG_TYPE msg_type;
  char* p_folder;
  tBTA_MA_BMSG_VCARD* p_orig;
  tBTA_MA_BMSG_ENVELOPE* p_envelope;
};

#define BTA_MA_STREAM_TYPE_MEMORY 0
#define BTA_MA_STREAM_TYPE_FILE 1
#define BTA_MA_STREAM_ST_OK 0
#define BTA_MA_STREAM_ST_FULL 1        // the memory buffer is full: data was dropped
#define BTA_MA_STREAM_ST_OPEN_FAIL 2   // the file did not open
#define BTA_MA_STREAM_ST_WRITE_FAIL 3  // the file took fewer bytes than it was given

// A memory stream keeps its capacity in size; a file stream keeps its
// handle in a field of its own (an int does not fit a u16).
struct tBTA_MA_STREAM {
  UINT8 type;
  // Sticky: after the first error further writes are refused, so a caller may issue many writes
  // and test once at the end.
  UINT8 status;
  // Sixteen bits limit a memory stream to 65535 bytes.
  UINT16 size;
  // -1 when no file is open, and in a memory stream.
  int fd;
  UINT8* p_buffer;
  // The next byte to write or to read. To parse what was just written to memory, initialise a
  // stream again over the used bytes, since this one stands at their end.
  UINT8* p_next;
};

// Trees.
tBTA_MA_BMSG* BTA_MaBmsgCreate();
void BTA_MaBmsgFree(tBTA_MA_BMSG* p_bmsg);
void BTA_MaBmsgSetReadSts(tBTA_MA_BMSG* p_bmsg, UINT8 read_sts);
UINT8 BTA_MaBmsgGetReadSts(const tBTA_MA_BMSG* p_bmsg);
void BTA_MaBmsgSetMsgType(tBTA_MA_BMSG* p_bmsg, tBTA_MA_MSG_TYPE msg_type);
tBTA_MA_MSG_TYPE BTA_MaBmsgGetMsgType(const tBTA_MA_BMSG* p_bmsg);
void BTA_MaBmsgSetFolder(tBTA_MA_BMSG* p_bmsg, const char* p_folder);
const char* BTA_MaBmsgGetFolder(const tBTA_MA_BMSG* p_bmsg);
tBTA_MA_BMSG_VCARD* BTA_MaBmsgAddOrigToBmsg(tBTA_MA_BMSG* p_bmsg);
tBTA_MA_BMSG_VCARD* BTA_MaBmsgGetOrigFromBmsg(const tBTA_MA_BMSG* p_bmsg);
tBTA_MA_BMSG_ENVELOPE* BTA_MaBmsgAddEnvToBmsg(tBTA_MA_BMSG* p_bmsg);
// Nests one envelope under the given one, replacing any chain already nested there.
tBTA_MA_BMSG_ENVELOPE* BTA_MaBmsgAddEnvToEnv(tBTA_MA_BMSG_ENVELOPE* p_envelope);
tBTA_MA_BMSG_ENVELOPE* BTA_MaBmsgGetEnv(const tBTA_MA_BMSG* p_bmsg);
tBTA_MA_BMSG_ENVELOPE* BTA_MaBmsgGetNextEnv(const tBTA_MA_BMSG_ENVELOPE* p_env);
tBTA_MA_BMSG_VCARD* BTA_MaBmsgAddRecipToEnv(tBTA_MA_BMSG_ENVELOPE* p_env);
tBTA_MA_BMSG_VCARD* BTA_MaBmsgGetRecipFromEnv(const tBTA_MA_BMSG_ENVELOPE* p_env);
tBTA_MA_BMSG_BODY* BTA_MaBmsgAddBodyToEnv(tBTA_MA_BMSG_ENVELOPE* p_env);
tBTA_MA_BMSG_BODY* BTA_MaBmsgGetBodyFromEnv(const tBTA_MA_BMSG_ENVELOPE* p_env);
void BTA_MaBmsgSetBodyEncoding(tBTA_MA_BMSG_BODY* p_body, tBTA_MA_BMSG_ENCODING encoding);
tBTA_MA_BMSG_ENCODING BTA_MaBmsgGetBodyEncoding(const tBTA_MA_BMSG_BODY* p_body);
void BTA_MaBmsgSetBodyPartid(tBTA_MA_BMSG_BODY* p_body, UINT16 part_id);
UINT16 BTA_MaBmsgGetBodyPartid(const tBTA_MA_BMSG_BODY* p_body);
BOOLEAN BTA_MaBmsgIsBodyMultiPart(const tBTA_MA_BMSG_BODY* p_body);
void BTA_MaBmsgSetBodyCharset(tBTA_MA_BMSG_BODY* p_body, tBTA_MA_CHARSET charset);
tBTA_MA_CHARSET BTA_MaBmsgGetBodyCharset(const tBTA_MA_BMSG_BODY* p_body);
void BTA_MaBmsgSetBodyLanguage(tBTA_MA_BMSG_BODY* p_body, tBTA_MA_BMSG_LANGUAGE language);
tBTA_MA_BMSG_LANGUAGE BTA_MaBmsgGetBodyLanguage(const tBTA_MA_BMSG_BODY* p_body);
tBTA_MA_BMSG_CONTENT* BTA_MaBmsgAddContentToBody(tBTA_MA_BMSG_BODY* p_body);
tBTA_MA_BMSG_CONTENT* BTA_MaBmsgGetContentFromBody(const tBTA_MA_BMSG_BODY* p_body);
tBTA_MA_BMSG_CONTENT* BTA_MaBmsgGetNextContent(const tBTA_MA_BMSG_CONTENT* p_content);
void BTA_MaBmsgAddMsgContent(tBTA_MA_BMSG_CONTENT* p_content, const char* p_text);
// Goes back to the first fragment; call it before BTA_MaBmsgGetNextMsgContent to walk a content
// from its start.
char* BTA_MaBmsgGetMsgContent(tBTA_MA_BMSG_CONTENT* p_content);
char* BTA_MaBmsgGetNextMsgContent(tBTA_MA_BMSG_CONTENT* p_content);
tBTA_MA_BMSG_VCARD* BTA_MaBmsgGetNextVcard(const tBTA_MA_BMSG_VCARD* p_vcard);
void BTA_MaBmsgSetVcardVersion(tBTA_MA_BMSG_VCARD* p_vcard, tBTA_MA_VCARD_VERSION version);
tBTA_MA_VCARD_VERSION BTA_MaBmsgGetVcardVersion(const tBTA_MA_BMSG_VCARD* p_vcard);
// The value comes before the parameter; both are char pointers, so the compiler does not notice a
// swap.
tBTA_MA_BMSG_VCARD_PROP* BTA_MaBmsgAddVcardProp(tBTA_MA_BMSG_VCARD* p_vcard, tBTA_MA_VCARD_PROP prop,
                                                const char* p_value, const char* p_param);
tBTA_MA_BMSG_VCARD_PROP* BTA_MaBmsgGetVcardProp(const tBTA_MA_BMSG_VCARD* p_vcard, tBTA_MA_VCARD_PROP prop);
tBTA_MA_BMSG_VCARD_PROP* BTA_MaBmsgGetNextVcardProp(const tBTA_MA_BMSG_VCARD_PROP* p_prop);
char* BTA_MaBmsgGetVcardPropValue(const tBTA_MA_BMSG_VCARD_PROP* p_prop);
char* BTA_MaBmsgGetVcardPropParam(const tBTA_MA_BMSG_VCARD_PROP* p_prop);

// Streams.
BOOLEAN BTA_MaInitMemStream(tBTA_MA_STREAM* p_stream, UINT8* p_buffer, UINT16 size);
BOOLEAN BTA_MaInitFileStream(tBTA_MA_STREAM* p_stream, const char* p_path, int oflags);
void BTA_MaCloseStream(tBTA_MA_STREAM* p_stream);
BOOLEAN bta_ma_stream_buf(tBTA_MA_STREAM* p_stream, UINT16 len, const UINT8* p_data);
BOOLEAN bta_ma_stream_str(tBTA_MA_STREAM* p_stream, const char* p_str);
BOOLEAN bta_ma_stream_boolean_yes_no(tBTA_MA_STREAM* p_stream, BOOLEAN flag);
BOOLEAN bta_ma_stream_handle(tBTA_MA_STREAM* p_stream, const tBTA_MA_MSG_HANDLE handle);
void bta_ma_stream_value(tBTA_MA_STREAM* p_stream, UINT32 value);
UINT16 bta_ma_stream_used_size(const tBTA_MA_STREAM* p_stream);
BOOLEAN bta_ma_stream_ok(const tBTA_MA_STREAM* p_stream);

// Converters.
const char* bta_ma_msg_typ_to_string(tBTA_MA_MSG_TYPE type);
const char* bta_ma_evt_typ_to_string(tBTA_MA_NOTIF_TYPE type);
const char* bta_ma_rcv_status_to_string(tBTA_MA_RCV_STATUS status);
// This and the three word converters after it need an exact match, case included, and leave the
// output untouched when they return FALSE.
BOOLEAN bta_ma_str_to_msg_typ(const char* p_str, tBTA_MA_MSG_TYPE* p_type);
BOOLEAN bta_ma_str_to_encoding(const char* p_str, tBTA_MA_BMSG_ENCODING* p_encoding);
BOOLEAN bta_ma_str_to_language(const char* p_str, tBTA_MA_BMSG_LANGUAGE* p_language);
BOOLEAN bta_ma_str_to_charset(const char* p_str, tBTA_MA_CHARSET* p_charset);
void bta_ma_convert_hex_str_to_64bit_handle(const char* p_hex_str, tBTA_MA_MSG_HANDLE handle);
UINT32 bta_ma_get_body_length(const tBTA_MA_BMSG_BODY* p_body);

// Whole objects.
tBTA_MA_STATUS BTA_MaBuildMapBmsgObj(const tBTA_MA_BMSG* p_bmsg, tBTA_MA_STREAM* p_stream);
// Adds to the tree it is given, so pass a newly created one. After a failure the tree may be
// partly filled and still has to be freed.
tBTA_MA_STATUS BTA_MaParseMapBmsgObj(tBTA_MA_BMSG* p_bmsg, tBTA_MA_STREAM* p_stream);

// The message-access file call-outs (the adaptation layer): flags with 0
// in the two low bits read, 1 write, 2 read and write; 0x1000 truncates.
#define BTA_MA_CO_O_RDONLY 0
#define BTA_MA_CO_O_WRONLY 1
#define BTA_MA_CO_O_RDWR 2
#define BTA_MA_CO_O_TRUNC 0x1000
// The stream code takes -1 as a failed open and any other result as a handle.
int bta_ma_co_open(const char* p_path, int oflags);
int bta_ma_co_close(int fd);
int bta_ma_co_read(int fd, void* p_buf, UINT16 len);
int bta_ma_co_write(int fd, const void* p_data, UINT16 len);

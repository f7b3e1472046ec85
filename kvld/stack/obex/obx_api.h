// The OBEX engine's interface: packets and headers, handles, events and
// callbacks, the client and server calls, authentication, single
// response mode and reliable sessions, over RFCOMM or L2CAP.
#pragma once

#include "platform/gki/gki.h"

// ---- handles, events, results ----
typedef UINT16 tOBX_HANDLE;
typedef UINT8 tOBX_EVENT;
typedef UINT8 tOBX_RESULT;

// Zero is kept out of the valid handles, so a zeroed handle variable reads as no session.
#define OBX_HANDLE_NULL 0
// This bit and the 0x40 one below do not overlap, so a 16-bit handle can carry both at once: 0x80
// | 0x40 adds 0xC0 to the number in the low bits.
#define OBX_CL_HANDLE_MASK 0x80
#define OBX_HANDLE_RX_MTU_MASK 0x40  // OBX_HandleToMtu: the local receive maximum

#define OBX_RESULT_OK 0
#define OBX_RESULT_BAD_PARAMS 1
// This code covers more than a failed allocation: OBX_Password and OBX_AuthResponse also return it
// when no request is waiting for their answer.
#define OBX_RESULT_NO_RESOURCES 2
#define OBX_RESULT_BAD_HANDLE 3

#define OBX_NULL_EVT 0
// Values 1 to 16 double as table positions: obx_copy_and_rm_auth_hdrs looks up the start of a
// packet's headers at event - 1. Inserting or renumbering an event here therefore means changing
// that table in step.
#define OBX_CONNECT_REQ_EVT 1
#define OBX_SESSION_REQ_EVT 2
#define OBX_DISCONNECT_REQ_EVT 3
#define OBX_PUT_REQ_EVT 4
#define OBX_GET_REQ_EVT 5
#define OBX_SETPATH_REQ_EVT 6
#define OBX_ABORT_REQ_EVT 7
#define OBX_ACTION_REQ_EVT 8
// Each response event is its request event plus 8: Connect goes from 1 to 9, Put from 4 to 12,
// Action from 8 to 16.
#define OBX_CONNECT_RSP_EVT 9
#define OBX_SESSION_RSP_EVT 10
#define OBX_DISCONNECT_RSP_EVT 11
#define OBX_PUT_RSP_EVT 12
#define OBX_GET_RSP_EVT 13
#define OBX_SETPATH_RSP_EVT 14
#define OBX_ABORT_RSP_EVT 15
#define OBX_ACTION_RSP_EVT 16
// From here on the events stand for no request or response packet. A buffer marked with one of
// them is refused by obx_copy_and_rm_auth_hdrs, whose range check ends at 16.
#define OBX_SESSION_INFO_EVT 17
#define OBX_CLOSE_IND_EVT 18
#define OBX_TIMEOUT_EVT 19
#define OBX_PASSWORD_EVT 20
#define OBX_CTRLR_CHANGED_EVT 21

// ---- packets ----
#define OBX_CONNECT 0x80
#define OBX_DISCONNECT 0x81
#define OBX_PUT 0x02
// The final form is the plain opcode with OBX_FINAL set: 0x02 | 0x80 is 0x82. Code that wants just
// the operation masks the bit off, as OBX_AuthResponse does before its switch.
#define OBX_PUT_FINAL 0x82
#define OBX_GET 0x03
#define OBX_GET_FINAL 0x83
#define OBX_SET_PATH 0x85
#define OBX_ACTION 0x06
#define OBX_ACTION_FINAL 0x86
#define OBX_SESSION 0x87
#define OBX_ABORT 0xFF
// The same top bit serves requests and responses, so a received code has to be masked before it is
// compared with a constant that lacks it.
#define OBX_FINAL 0x80

#define OBX_VERSION 0x10
#define OBX_HDR_OFFSET 33   // where a fresh packet's first header goes
#define OBX_MIN_MTU 255
#define OBX_MAX_MTU 8065    // the largest OBEX packet the engine sends or takes
// This is smaller than OBX_MAX_MTU, so a packet of the largest size (8065 bytes) does not fit in
// one buffer of this size.
#define OBX_LRG_DATA_POOL_SIZE 4112
#define OBX_LRG_DATA_POOL_ID GKI_POOL_ID_4

// Response codes are listed without the final bit, which is added when the packet is built:
// Unauthorized is 0x41 here and 0x41 | 0x80 = 0xC1 in the packet's first byte.
#define OBX_RSP_CONTINUE 0x10
#define OBX_RSP_OK 0x20
#define OBX_RSP_CREATED 0x21
#define OBX_RSP_ACCEPTED 0x22
#define OBX_RSP_NON_AUTHORITATIVE_INFO 0x23
#define OBX_RSP_NO_CONTENT 0x24
#define OBX_RSP_RESET_CONTENT 0x25
#define OBX_RSP_PARTIAL_CONTENT 0x26
#define OBX_RSP_MULTIPLE_CHOICES 0x30
#define OBX_RSP_MOVED_PERMANENTLY 0x31
#define OBX_RSP_MOVED_TEMPORARILY 0x32
#define OBX_RSP_SEE_OTHER 0x33
#define OBX_RSP_NOT_MODIFIED 0x34
#define OBX_RSP_USE_PROXY 0x35
#define OBX_RSP_BAD_REQUEST 0x40
#define OBX_RSP_UNAUTHORIZED 0x41
#define OBX_RSP_PAYMENT_REQUIRED 0x42
#define OBX_RSP_FORBIDDEN 0x43
#define OBX_RSP_NOT_FOUND 0x44
#define OBX_RSP_METHOD_NOT_ALLOWED 0x45
#define OBX_RSP_NOT_ACCEPTABLE 0x46
#define OBX_RSP_PROXY_AUTHENTICATION_REQUIRED 0x47
#define OBX_RSP_REQUEST_TIME_OUT 0x48
#define OBX_RSP_CONFLICT 0x49
#define OBX_RSP_GONE 0x4A
#define OBX_RSP_LENGTH_REQUIRED 0x4B
#define OBX_RSP_PRECONDITION_FAILED 0x4C
#define OBX_RSP_REQUESTED_ENTITY_TOO_LARGE 0x4D
#define OBX_RSP_REQUEST_URL_TOO_LARGE 0x4E
#define OBX_RSP_UNSUPPORTED_MEDIA_TYPE 0x4F
#define OBX_RSP_INTERNAL_SERVER_ERROR 0x50
#define OBX_RSP_NOT_IMPLEMENTED 0x51
#define OBX_RSP_BAD_GATEWAY 0x52
#define OBX_RSP_SERVICE_UNAVAILABLE 0x53
#define OBX_RSP_GATEWAY_TIMEOUT 0x54
#define OBX_RSP_HTTP_VERSION_NOT_SUPPORTED 0x55
#define OBX_RSP_DATABASE_FULL 0x60
#define OBX_RSP_DATABASE_LOCKED 0x61
// The engine's own failure code: a bad digest from the server, a failed
// reliable-session command.
#define OBX_RSP_FAILED 0x08

// Header identifiers.
#define OBX_HDR_NAME 0x01
// The top two bits of an identifier fix how the value is encoded: 00 Unicode text, 01 a byte
// string, 10 one byte, 11 four bytes. So 0x46 takes the byte string calls, 0x93 the 1-byte calls
// and 0xCB the 4-byte calls. Using the wrong family gives a header that the peer cannot parse.
#define OBX_HDR_DESCRIPTION 0x05
#define OBX_HDR_DEST_NAME 0x15
#define OBX_HDR_IMG_HANDLE 0x30
#define OBX_HDR_TYPE 0x42
#define OBX_HDR_TARGET 0x46
#define OBX_HDR_BODY 0x48
#define OBX_HDR_END_OF_BODY 0x49
// Who and Target are both byte strings and differ just in this identifier, which lets
// obx_unauthorize_rsp turn one into the other by overwriting a single byte.
#define OBX_HDR_WHO 0x4A
#define OBX_HDR_APP_PARAMS 0x4C
#define OBX_HDR_AUTH_CHALLENGE 0x4D
#define OBX_HDR_AUTH_RESPONSE 0x4E
#define OBX_HDR_SESSION_PARAMS 0x52
#define OBX_HDR_SESSION_SEQ_NUM 0x93
#define OBX_HDR_ACTION_ID 0x94
#define OBX_HDR_SRM 0x97
#define OBX_HDR_SRM_PARAMS 0x98
#define OBX_HDR_LENGTH 0xC3
#define OBX_HDR_CONNECTION_ID 0xCB
#define OBX_HDR_PERMISSIONS 0xD6

#define OBX_ACT_COPY 0
#define OBX_ACT_MOVE 1
#define OBX_ACT_PERMISSION 2

// SetPath flags.
#define OBX_SPF_BACKUP 0x01
// The flags are separate bits and may be combined: 0x01 | 0x02 gives 0x03.
#define OBX_SPF_NO_CREATE 0x02

// Session opcodes.
#define OBX_SESS_OP_CREATE 0
#define OBX_SESS_OP_CLOSE 1
#define OBX_SESS_OP_SUSPEND 2
#define OBX_SESS_OP_RESUME 3
#define OBX_SESS_OP_SET_TIME 4
// This lies well away from the opcodes 0 to 4, so it cannot be mistaken for one of them.
#define OBX_SESS_OP_TRANSPORT 0xFF

#define OBX_SESS_INFO_SIZE 32
#define OBX_SESSION_ID_SIZE 16
// OBX_MD5 reads exactly this many nonce bytes, whatever length the peer sent, so a shorter nonce
// must be turned away before the call.
#define OBX_NONCE_SIZE 16
#define OBX_DIGEST_SIZE 16
#define OBX_MAX_TARGET_LEN 16
// Counts the realm text alone. The challenge puts one character set byte before it, so the buffer
// that obx_unauthorize_rsp builds it in is 31 bytes.
#define OBX_MAX_REALM_LEN 30
// The longest password the digest takes (nonce, colon and password in one block).
#define OBX_MAX_AUTH_KEY_SIZE 19
#define OBX_MAX_SR_SESSION 4
#define OBX_MAX_SUSPEND_SESSIONS 4
// This is the largest UINT32 value, so it cannot also be given as a finite timeout.
#define OBX_INFINITE_TIMEOUT 0xFFFFFFFF

// Single response mode flags of the start parameters.
#define OBX_SRM_ENABLE 0x01

// One tag, length and value entry. The struct holds a pointer and owns nothing, so the bytes
// behind p_array must stay in place for as long as the entry is used.
struct tOBX_TRIPLET {
  // Meaning depends on the header. In a challenge, 0 is the nonce, 1 the options and 2 the realm;
  // in an authentication response, 0 is the digest and 1 the user id.
  UINT8 tag;
  // Eight bits wide, so one value holds at most 255 bytes.
  UINT8 len;
  UINT8* p_array;
};

// ---- event parameters ----
struct tOBX_CONN_EVT {
  UINT8 ssn;
  BD_ADDR peer_addr;
  // For a connection accepted through OBX_Password this is the session's transmit limit, not the
  // receive limit that the server announces.
  UINT16 mtu;
  tOBX_HANDLE handle;
};
struct tOBX_PUT_EVT {
  UINT8 ssn;
  BOOLEAN final;
  UINT8 type;
};
#define OBX_PT_PUT 0
#define OBX_PT_DELETE 1
#define OBX_PT_CREATE 2
struct tOBX_GET_EVT {
  UINT8 ssn;
  BOOLEAN final;
};
struct tOBX_SETPATH_EVT {
  UINT8 ssn;
  UINT8 flags;
};
struct tOBX_SESS_EVT {
  UINT8 ssn;
  UINT8 sess_op;
  UINT8 sess_st;
  BD_ADDR peer_addr;
  UINT8* p_sess_info;
  UINT32 timeout;
  UINT32 obj_offset;
  UINT8 nssn;
};
struct tOBX_ACTION_EVT {
  UINT8 ssn;
  UINT8 action;
};
// The event structs all start with ssn, so it sits in the same byte whichever member was filled
// and can be read as param.ssn. A field placed before it in one struct would break that. ctrl_id
// shares this byte too, so the event decides how it is read.
union tOBX_EVT_PARAM {
  UINT8 ssn;
  tOBX_CONN_EVT conn;
  tOBX_PUT_EVT put;
  tOBX_GET_EVT get;
  tOBX_SETPATH_EVT sp;
  tOBX_SESS_EVT sess;
  tOBX_ACTION_EVT action;
  UINT8 ctrl_id;
};

// The parameters arrive by value, so the callback may keep its copy; pointers inside, such as
// p_sess_info, are copied as pointers, without the bytes they refer to.
typedef void(tOBX_CL_CBACK)(tOBX_HANDLE handle, tOBX_EVENT event, UINT8 rsp_code, tOBX_EVT_PARAM param,
                            BT_HDR* p_pkt);
typedef void(tOBX_SR_CBACK)(tOBX_HANDLE handle, tOBX_EVENT event, tOBX_EVT_PARAM param, BT_HDR* p_pkt);

// ---- server start ----
struct tOBX_TARGET {
  // A registered target length of 0xFF exceeds the array and is a marker, not a size: OBX_Password
  // then returns the client's own Target to it in a Who header.
  UINT16 len;
  UINT8 target[OBX_MAX_TARGET_LEN];
};
struct tOBX_StartParams {
  const tOBX_TARGET* p_target;
  tOBX_SR_CBACK* p_cback;
  UINT16 mtu;
  UINT8 scn;
  BOOLEAN authenticate;
  UINT8 auth_opts;
  UINT8 realm_cs;
  const UINT8* realm_text;
  // Gives the realm's length in bytes, so the text needs no terminator.
  UINT8 realm_bytes;
  UINT8 max_sessions;
  BOOLEAN get_unmerged;
  UINT16 psm;
  UINT32 nonce;
  UINT8 srm;
  UINT8 suspend_max;
};

// ---- engine ----
void OBX_Init();
UINT8 OBX_SetTraceLevel(UINT8 level);
UINT16 OBX_HandleToMtu(tOBX_HANDLE handle);
UINT16 OBX_GetPeerAddr(tOBX_HANDLE handle, BD_ADDR bd_addr);
UINT8 OBX_GetControllerId(tOBX_HANDLE handle);
// The AMP switch criteria of a client or server session carried over
// L2CAP (the AMP manager's word: bits 0-30 the level, bit 31 switch by
// throughput). The AMP manager is told when the peer's combined criteria
// change. A handle not in use or not on L2CAP: OBX_RESULT_BAD_HANDLE.
typedef UINT32 tAMP_CRITERIA;
tOBX_RESULT OBX_ChangeCriteria(tOBX_HANDLE handle, tAMP_CRITERIA criteria);

// ---- headers ----
BT_HDR* OBX_HdrInit(tOBX_HANDLE handle, UINT16 size);
BOOLEAN OBX_Add1ByteHdr(BT_HDR* p_pkt, UINT8 id, UINT8 data);
BOOLEAN OBX_Add4ByteHdr(BT_HDR* p_pkt, UINT8 id, UINT32 data);
BOOLEAN OBX_AddByteStrHdr(BT_HDR* p_pkt, UINT8 id, const UINT8* p_data, UINT16 len);
BOOLEAN OBX_AddUnicodeHdr(BT_HDR* p_pkt, UINT8 id, const UINT16* p_data, UINT16 len);
BOOLEAN OBX_AddTriplet(BT_HDR* p_pkt, UINT8 id, const tOBX_TRIPLET* p_triplet, UINT8 num);
UINT8* OBX_AddByteStrStart(BT_HDR* p_pkt, UINT16* p_len);
UINT8* OBX_AddBodyStart(BT_HDR* p_pkt, UINT16* p_len);
void OBX_AddBodyEnd(BT_HDR* p_pkt, UINT8* p, UINT16 len, BOOLEAN end);
BOOLEAN OBX_AddBodyHdr(BT_HDR* p_pkt, const UINT8* p_body, UINT16 len, BOOLEAN end);
BOOLEAN OBX_AddWhoHdr(BT_HDR* p_pkt, const UINT8* p_data, UINT16 len);
BOOLEAN OBX_AddAppParamHdr(BT_HDR* p_pkt, const tOBX_TRIPLET* p_triplet, UINT8 num);
BOOLEAN OBX_AddLengthHdr(BT_HDR* p_pkt, UINT32 len);
BOOLEAN OBX_AddPermissionHdr(BT_HDR* p_pkt, UINT8 user, UINT8 group, UINT8 other);
BOOLEAN OBX_AddTypeHdr(BT_HDR* p_pkt, const char* p_type);
BOOLEAN OBX_AddTargetHdr(BT_HDR* p_pkt, const UINT8* p_target, UINT16 len);
BOOLEAN OBX_AddUtf8NameHdr(BT_HDR* p_pkt, const UINT8* p_name);
BOOLEAN OBX_AddUtf8DescrHdr(BT_HDR* p_pkt, const UINT8* p_descr);
BOOLEAN OBX_AddUtf8DestNameHdr(BT_HDR* p_pkt, const UINT8* p_name);

// Returns the address of the header's identifier byte, or null when the packet lacks it. The value
// of a 1-byte header is thus at index 1, and a write through the pointer changes the packet
// itself.
UINT8* OBX_CheckHdr(BT_HDR* p_pkt, UINT8 id);
UINT8* OBX_CheckNext(BT_HDR* p_pkt, UINT8* p_start, UINT8 id);
UINT16 OBX_ReadHdrLen(BT_HDR* p_pkt, UINT8 id);
UINT8 OBX_ReadNumHdrs(BT_HDR* p_pkt, UINT8* p_num_body);
BOOLEAN OBX_Read1ByteHdr(BT_HDR* p_pkt, UINT8 id, UINT8* p_data);
BOOLEAN OBX_Read4ByteHdr(BT_HDR* p_pkt, UINT8 id, UINT32* p_data);
BOOLEAN OBX_ReadByteStrHdr(BT_HDR* p_pkt, UINT8 id, UINT8** p_data, UINT16* p_len, UINT8 next);
BOOLEAN OBX_ReadUnicodeHdr(BT_HDR* p_pkt, UINT8 id, UINT16* p_data, UINT16* p_len);
// p_num works both ways: the caller sets it to the capacity of the array and reads back the number
// of entries found. It must be set again before each call.
BOOLEAN OBX_ReadTriplet(BT_HDR* p_pkt, UINT8 id, tOBX_TRIPLET* p_triplet, UINT8* p_num);
BOOLEAN OBX_ReadBodyHdr(BT_HDR* p_pkt, UINT8** p_body, UINT16* p_len, BOOLEAN* p_end);
BOOLEAN OBX_ReadWhoHdr(BT_HDR* p_pkt, UINT8** p_data, UINT16* p_len);
// The callers in obx_auth.cc pass 0 as next to get the first Target.
BOOLEAN OBX_ReadTargetHdr(BT_HDR* p_pkt, UINT8** p_data, UINT16* p_len, UINT8 next);
BOOLEAN OBX_ReadTypeHdr(BT_HDR* p_pkt, UINT8** p_type, UINT16* p_len);
BOOLEAN OBX_ReadLengthHdr(BT_HDR* p_pkt, UINT32* p_len);
BOOLEAN OBX_ReadPermissionHdr(BT_HDR* p_pkt, UINT8* p_user, UINT8* p_group, UINT8* p_other);
BOOLEAN OBX_ReadActionIdHdr(BT_HDR* p_pkt, UINT8* p_action);
BOOLEAN OBX_ReadAppParamHdr(BT_HDR* p_pkt, UINT8* p_tag, UINT8** p_app_param, UINT8* p_len, UINT8 next);
BOOLEAN OBX_ReadUtf8NameHdr(BT_HDR* p_pkt, UINT8* p_name, UINT16 max_len);
BOOLEAN OBX_ReadUtf8DescrHdr(BT_HDR* p_pkt, UINT8* p_descr, UINT16 max_len);
BOOLEAN OBX_ReadUtf8DestNameHdr(BT_HDR* p_pkt, UINT8* p_name, UINT16 max_len);

UINT16 utfc_8_to_16(UINT16* p_ucs2, UINT16 ucs2_len, const UINT8* p_utf8);
UINT16 utfc_16_to_8(UINT8* p_utf8, UINT16 utf8_len, const UINT16* p_ucs2, UINT16 ucs2_len);
UINT16 OBX_CharToWchar(UINT16* w_str, const char* a_str, UINT16 w_size);
void OBX_WcharToChar(char* a_str, const UINT16* w_str, UINT16 a_size);

// ---- client ----
tOBX_RESULT OBX_ConnectReq(const BD_ADDR bd_addr, UINT8 scn, UINT16 mtu, tOBX_CL_CBACK* p_cback,
                           tOBX_HANDLE* p_handle, BT_HDR* p_pkt);
tOBX_RESULT OBX_AllocSession(const UINT8* p_sess_info, UINT8 scn, UINT16* p_psm, tOBX_CL_CBACK* p_cback,
                             tOBX_HANDLE* p_handle);
tOBX_RESULT OBX_CreateSession(const BD_ADDR bd_addr, UINT16 mtu, BOOLEAN srm, UINT32 nonce, tOBX_HANDLE handle,
                              BT_HDR* p_pkt);
tOBX_RESULT OBX_DisconnectReq(tOBX_HANDLE handle, BT_HDR* p_pkt);
// The callers in obx_auth.cc treat the packet as handed over: they neither free nor read it after
// this call, whatever the result.
tOBX_RESULT OBX_PutReq(tOBX_HANDLE handle, BOOLEAN final, BT_HDR* p_pkt);
tOBX_RESULT OBX_GetReq(tOBX_HANDLE handle, BOOLEAN final, BT_HDR* p_pkt);
tOBX_RESULT OBX_SetPathReq(tOBX_HANDLE handle, UINT8 flags, BT_HDR* p_pkt);
tOBX_RESULT OBX_ActionReq(tOBX_HANDLE handle, UINT8 action_id, BT_HDR* p_pkt);
tOBX_RESULT OBX_AbortReq(tOBX_HANDLE handle, BT_HDR* p_pkt);
tOBX_RESULT OBX_GetPortHandle(tOBX_HANDLE handle, UINT16* p_port_handle);
tOBX_RESULT OBX_SessionReq(tOBX_HANDLE handle, UINT8 opcode, UINT32 timeout);
tOBX_RESULT OBX_ResumeSession(const BD_ADDR bd_addr, UINT8 ssn, UINT32 offset, tOBX_HANDLE handle);
// TRUE when a suspended session's Put or Get goes on from its object
// offset at the resume (single response mode was engaged); otherwise the
// resumed session starts at rest and a running operation cannot go on.
BOOLEAN OBX_SessionKeepsOffset(const UINT8* p_sess_info);
// Answers the server's challenge by sending the refused request again with a digest. authenticate
// also challenges the server in return, but takes effect just for a Connect.
tOBX_RESULT OBX_AuthResponse(tOBX_HANDLE handle, const UINT8* p_password, UINT8 password_len,
                             const UINT8* p_userid, UINT8 userid_len, BOOLEAN authenticate);

// ---- server ----
tOBX_RESULT OBX_StartServer(const tOBX_StartParams* p_params, tOBX_HANDLE* p_handle);
tOBX_RESULT OBX_StopServer(tOBX_HANDLE handle);
tOBX_RESULT OBX_ConnectRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt);
tOBX_RESULT OBX_DisconnectRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt);
tOBX_RESULT OBX_PutRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt);
tOBX_RESULT OBX_GetRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt);
tOBX_RESULT OBX_SetPathRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt);
tOBX_RESULT OBX_ActionRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt);
tOBX_RESULT OBX_AbortRsp(tOBX_HANDLE shandle, UINT8 rsp_code, BT_HDR* p_pkt);
tOBX_RESULT OBX_SessionRsp(tOBX_HANDLE shandle, UINT8 rsp_code, UINT8 ssn, UINT32 offset, BT_HDR* p_pkt);
tOBX_RESULT OBX_AddSuspendedSession(tOBX_HANDLE handle, const BD_ADDR peer_addr, const UINT8* p_sess_info,
                                    UINT32 timeout, UINT8 ssn, UINT32 offset);
// Resumes the Connect request that is held for a password. A BAD_PARAMS result leaves that request
// in place, so the call can be repeated with better arguments.
tOBX_RESULT OBX_Password(tOBX_HANDLE shandle, const UINT8* p_password, UINT8 password_len, const UINT8* p_userid,
                         UINT8 userid_len);

// ---- authentication ----
void OBX_MD5(UINT8* p_digest, const UINT8* p_nonce, const UINT8* p_secret, UINT8 len);
// Checks a digest against a nonce given as a number, which is first written as 16 decimal digits.
// It does not suit the random binary nonces that obx_make_nonce creates.
BOOLEAN OBX_VerifyResponse(UINT32 nonce_u32, const UINT8* p_password, UINT8 password_len, const UINT8* p_digest);
BOOLEAN OBX_ReadChallenge(BT_HDR* p_pkt, UINT8* p_charset, UINT8** p_realm, UINT8* p_realm_len, UINT8* p_option);
// TRUE means that an authentication response was present, not that its digest is right.
BOOLEAN OBX_ReadAuthParams(BT_HDR* p_pkt, UINT8** p_userid, UINT8* p_userid_len, BOOLEAN* p_is_challenged,
                           UINT8* p_option);

// The security manager's interface to the protocols and the application
// layer: security modes, service registration, access requests, pairing
// and bonding, simple pairing and the callbacks of tBTM_SEC_CALLBACKS.
#pragma once

#include "platform/gki/gki.h"
#include "stack/hci/hcidefs.h"
#include "stack/hci/hcimsgs.h"
#include "stack/btm/btm_int.h"

// Security modes.
#define BTM_SEC_MODE_NONE 1
#define BTM_SEC_MODE_SERVICE 2
#define BTM_SEC_MODE_LINK 3
#define BTM_SEC_MODE_SP_DEBUG 5

// Security bits of a service record and of a device's security_required.
#define BTM_SEC_IN_AUTHORIZE 0x0001
#define BTM_SEC_IN_AUTHENTICATE 0x0002
#define BTM_SEC_IN_ENCRYPT 0x0004
#define BTM_SEC_OUT_AUTHORIZE 0x0008
#define BTM_SEC_OUT_AUTHENTICATE 0x0010
#define BTM_SEC_OUT_ENCRYPT 0x0020
#define BTM_SEC_IN_MITM 0x1000
#define BTM_SEC_OUT_MITM 0x2000

// Link key types.
#define BTM_LKEY_TYPE_COMBINATION 0
#define BTM_LKEY_TYPE_LOCAL_UNIT 1
#define BTM_LKEY_TYPE_REMOTE_UNIT 2
#define BTM_LKEY_TYPE_DEBUG_COMB 3
#define BTM_LKEY_TYPE_UNAUTH_COMB 4
#define BTM_LKEY_TYPE_AUTH_COMB 5
#define BTM_LKEY_TYPE_CHANGED_COMB 6
#define BTM_LKEY_TYPE_IGNORE 0xFF

// IO capabilities, OOB and authentication requirements of simple pairing.
#define BTM_IO_CAP_OUT 0
#define BTM_IO_CAP_IO 1
#define BTM_IO_CAP_IN 2
#define BTM_IO_CAP_NONE 3
#define BTM_IO_CAP_MAX 4
#define BTM_OOB_NONE 0
#define BTM_OOB_PRESENT 1
#define BTM_OOB_UNKNOWN 2
#define BTM_AUTH_SP_NO 0
#define BTM_AUTH_SP_YES 1
#define BTM_AUTH_DD_BOND 2
#define BTM_AUTH_GEN_BOND 4
#define BTM_AUTH_SPGB_YES 5
#define BTM_AUTH_BONDS 6

#define BTM_MAX_PASSKEY_VAL 999999
#define BTM_PIN_CODE_LEN 16
#define BTM_SEC_SERVICE_NAME_LEN BTM_SEC_MAX_SERVICE_NAME_LEN
#define BTM_SEC_MAX_TRUSTED_ID (BTM_SEC_SERVICE_ARRAY_SIZE * 32)
#define BTM_SEC_PROTO_RFCOMM 3
#define BTM_SEC_SERVICE_RFC_MUX 42
#define BTM_PIN_TYPE_VARIABLE 0
#define BTM_PIN_TYPE_FIXED 1

typedef void(tBTM_RMT_NAME_CALLBACK)(const BD_ADDR bd_addr, const DEV_CLASS dc, const char* bd_name);
typedef BOOLEAN(tBTM_FILTER_CB)(const BD_ADDR bd_addr, const DEV_CLASS dc);
typedef void(tBTM_MKEY_CALLBACK)(const BD_ADDR bd_addr, UINT8 status, UINT8 key_flag);

// Modes and registration.
void btm_sec_init(UINT8 sec_mode);
void btm_sec_dev_reset();
// A controller reset: every record's security procedure returns to idle.
void btm_sec_reset_all_states();
void BTM_SetSecurityMode(UINT8 security_mode);
UINT8 BTM_GetSecurityMode();
BOOLEAN BTM_SetSecurityLevel(BOOLEAN is_originator, const char* p_name, UINT8 service_id, UINT16 sec_level,
                             UINT16 psm, UINT32 mx_proto_id, UINT32 mx_chan_id);
UINT8 BTM_SecClrService(UINT8 service_id);
UINT8 btm_sec_clr_service_by_psm(UINT16 psm);
void BTM_SetOutService(const BD_ADDR bd_addr, UINT8 service_id, UINT32 mx_chan_id);
BOOLEAN BTM_SetUCDSecurityLevel(BOOLEAN is_originator, const char* p_name, UINT8 service_id, UINT16 sec_level,
                                UINT16 psm, UINT32 mx_proto_id, UINT32 mx_chan_id);
UINT8 BTM_SecClrUCDService(UINT8 service_id);

// Access.
tBTM_STATUS btm_sec_l2cap_access_req(const BD_ADDR bd_addr, UINT16 psm, UINT16 handle, BOOLEAN is_originator,
                                     tBTM_SEC_CBACK* p_callback, void* p_ref_data);
tBTM_STATUS btm_sec_mx_access_request(const BD_ADDR bd_addr, UINT16 psm, BOOLEAN is_originator,
                                      UINT32 mx_proto_id, UINT32 mx_chan_id, tBTM_SEC_CBACK* p_callback,
                                      void* p_ref_data);
void btm_sec_abort_access_req(const BD_ADDR bd_addr);
void BTM_DeviceAuthorized(const BD_ADDR bd_addr, UINT8 res, const UINT32* p_trusted_mask);
tBTM_STATUS BTM_SetEncryption(const BD_ADDR bd_addr, tBTM_SEC_CBACK* p_callback, void* p_ref_data);
BOOLEAN BTM_snd_conn_encrypt(UINT16 handle, BOOLEAN enable);

// Connection events and the pairable mode.
void BTM_SetPairableMode(BOOLEAN allow_pairing, BOOLEAN connect_only_paired);
void BTM_SecSetConnectFilterCallback(tBTM_FILTER_CB* p_callback);
tBTM_STATUS btm_sec_disconnect(UINT16 handle, UINT8 reason);

// Pairing and bonding.
BOOLEAN BTM_SecRegister(const tBTM_SEC_CALLBACKS* p_cb_info);
BOOLEAN BTM_SecRegisterLinkKeyNotificationCallback(tBTM_LINK_KEY_CALLBACK* p_callback);
BOOLEAN BTM_SecAddRmtNameNotifyCallback(tBTM_RMT_NAME_CALLBACK* p_callback);
BOOLEAN BTM_SecDeleteRmtNameNotifyCallback(tBTM_RMT_NAME_CALLBACK* p_callback);
tBTM_STATUS BTM_SecBond(const BD_ADDR bd_addr, UINT8 pin_len, const UINT8* p_pin, const UINT32* trusted_mask);
tBTM_STATUS BTM_SecBondCancel(const BD_ADDR bd_addr);
void BTM_PINCodeReply(const BD_ADDR bd_addr, UINT8 res, UINT8 pin_len, const UINT8* p_pin,
                      const UINT32* trusted_mask);
UINT8 BTM_SetPinType(UINT8 pin_type, const UINT8* pin_code, UINT8 pin_code_len);
// True only when the device's stored link key came from simple pairing.
BOOLEAN btm_sec_is_ssp_link_key_created(const BD_ADDR bd_addr);
// Debug combination keys and unit keys are kept as bonds only when this
// is on (default off; property "service.zntv.bt.insecure_keys" read at
// initialisation, "1" turns it on).
void BTM_SecAllowInsecureKeys(BOOLEAN allow);

// Simple pairing.
void BTM_IoCapRsp(const BD_ADDR bd_addr, UINT8 io_cap, UINT8 oob, UINT8 auth_req);
void BTM_ConfirmReqReply(tBTM_STATUS res, const BD_ADDR bd_addr);
void BTM_PasskeyReqReply(tBTM_STATUS res, const BD_ADDR bd_addr, UINT32 passkey);
void BTM_RemoteOobDataReply(tBTM_STATUS res, const BD_ADDR bd_addr, const UINT8* c, const UINT8* r);
tBTM_STATUS BTM_ReadLocalOobData();
void BTM_SendKeypressNotif(const BD_ADDR bd_addr, UINT8 type);
UINT16 BTM_BuildOobData(UINT8* p_data, UINT16 max_len, const UINT8* c, const UINT8* r, UINT8 name_len);
UINT8* BTM_ReadOobData(UINT8* p_data, UINT8 eir_tag, UINT8* p_len);

// Link keys and the master key.
void BTM_SetMasterKeyCompCback(tBTM_MKEY_CALLBACK* p_mkey_cback);
tBTM_STATUS BTM_SecUseMasterLinkKey(BOOLEAN use_master_key);

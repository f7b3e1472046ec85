// The record of callbacks through which the application layer takes part
// in security (registered with BTM_SecRegister), with the events and data
// of the simple-pairing callback.
#pragma once

#include "platform/gki/gki.h"

// Simple-pairing events of slot 8.
#define BTM_SP_IO_REQ_EVT 0
#define BTM_SP_IO_RSP_EVT 1
#define BTM_SP_CFM_REQ_EVT 2
#define BTM_SP_KEY_NOTIF_EVT 3
#define BTM_SP_KEY_REQ_EVT 4
#define BTM_SP_KEYPRESS_EVT 5
#define BTM_SP_LOC_OOB_EVT 6
#define BTM_SP_RMT_OOB_EVT 7
#define BTM_SP_COMPLT_EVT 8
#define BTM_SP_UPGRADE_EVT 9
typedef UINT8 tBTM_SP_EVT;

// The callback answers inside this record: the caller hands over a non-const pointer, and a value
// written to io_cap, oob_data or auth_req replaces the proposed one. is_orig tells the application
// which side began the pairing.
struct tBTM_SP_IO_REQ {
  BD_ADDR bd_addr;
  UINT8 io_cap;
  UINT8 oob_data;
  UINT8 auth_req;
  BOOLEAN is_orig;
};
struct tBTM_SP_IO_RSP {
  BD_ADDR bd_addr;
  UINT8 io_cap;
  UINT8 oob_data;
  UINT8 auth_req;
};
struct tBTM_SP_CFM_REQ {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  // Room for a full remote name of 248 bytes and its terminator.
  char bd_name[248 + 1];
  // The six-digit number for the user to compare; wire bytes 40 e2 01 00 arrive here as 123456.
  UINT32 num_val;
  BOOLEAN just_works;
  UINT8 loc_auth_req;
  UINT8 rmt_auth_req;
};
struct tBTM_SP_KEY_NOTIF {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  char bd_name[248 + 1];
  UINT32 passkey;
};
struct tBTM_SP_KEY_REQ {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  char bd_name[248 + 1];
};
struct tBTM_SP_KEYPRESS {
  BD_ADDR bd_addr;
  UINT8 notif_type;
};
struct tBTM_SP_LOC_OOB {
  UINT8 status;
  UINT8 c[16];
  UINT8 r[16];
};
struct tBTM_SP_RMT_OOB {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  char bd_name[248 + 1];
};
struct tBTM_SP_COMPLT {
  BD_ADDR bd_addr;
  DEV_CLASS dev_class;
  char bd_name[248 + 1];
  UINT8 status;
};
struct tBTM_SP_UPGRADE {
  BD_ADDR bd_addr;
  // An output of the callback: it sets whether the key is to be upgraded.
  BOOLEAN upgrade;
};
// Carries no tag of its own, so the event number passed beside it is the only guide to which
// member may be read; reading another member gives bytes of the wrong layout.
union tBTM_SP_EVT_DATA {
  tBTM_SP_IO_REQ io_req;
  tBTM_SP_IO_RSP io_rsp;
  tBTM_SP_CFM_REQ cfm_req;
  tBTM_SP_KEY_NOTIF key_notif;
  tBTM_SP_KEY_REQ key_req;
  tBTM_SP_KEYPRESS key_press;
  tBTM_SP_LOC_OOB loc_oob;
  tBTM_SP_RMT_OOB rmt_oob;
  tBTM_SP_COMPLT complt;
  tBTM_SP_UPGRADE upgrade;
};

// The eight callbacks with which the application takes part in security.
typedef UINT8(tBTM_AUTHORIZE_CALLBACK)(const BD_ADDR bd_addr, const DEV_CLASS dev_class, const char* bd_name,
                                       const char* service_name, UINT8 service_id, BOOLEAN is_originator);
typedef UINT8(tBTM_PIN_CALLBACK)(const BD_ADDR bd_addr, const DEV_CLASS dev_class, const char* bd_name);
typedef UINT8(tBTM_LINK_KEY_CALLBACK)(const BD_ADDR bd_addr, const DEV_CLASS dev_class, const char* bd_name,
                                      const UINT8* key, UINT8 key_type);
// key is an output of 16 bytes. Returning 0 means that it was filled in; another value means that
// the application has no key for this address.
typedef UINT8(tBTM_LINK_KEY_REQ_CALLBACK)(const BD_ADDR bd_addr, UINT8* key);
typedef UINT8(tBTM_AUTH_COMPLETE_CALLBACK)(const BD_ADDR bd_addr, const DEV_CLASS dev_class, const char* bd_name,
                                           int result);
typedef UINT8(tBTM_ABORT_CALLBACK)(const BD_ADDR bd_addr, const DEV_CLASS dev_class, const char* bd_name);
typedef void(tBTM_BOND_CANCEL_CMPL_CALLBACK)(UINT8 result);
typedef UINT8(tBTM_SP_CALLBACK)(tBTM_SP_EVT event, tBTM_SP_EVT_DATA* p_data);

// A slot may be null, so the pointer has to be tested before a call. Initialisers list the
// functions by position, so moving a member breaks them or, between members of the same type,
// silently swaps two callbacks.
struct tBTM_SEC_CALLBACKS {
  tBTM_AUTHORIZE_CALLBACK* p_authorize_callback;
  tBTM_PIN_CALLBACK* p_pin_callback;
  tBTM_LINK_KEY_CALLBACK* p_link_key_callback;
  tBTM_LINK_KEY_REQ_CALLBACK* p_link_key_req_callback;
  tBTM_AUTH_COMPLETE_CALLBACK* p_auth_complete_callback;
  tBTM_ABORT_CALLBACK* p_abort_callback;
  tBTM_BOND_CANCEL_CMPL_CALLBACK* p_bond_cancel_cmpl_callback;
  tBTM_SP_CALLBACK* p_sp_callback;
};


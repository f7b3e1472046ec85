// The vCard store of the object-push glue: a vCard 2.1 file made from one
// contact of the contacts database (or from a fixed-dialling entry), and a
// received vCard file stored as a new contact, checked for a contact of
// the same name. Called one at a time from the client interface's thread.
#pragma once

#include <string>

#include "bta/op/bta_op_fmt.h"
#include "platform/gki/gki.h"

#define BTAPP_VCARD_TEXT_LEN 8224   // a card read or built
#define BTAPP_VCARD_VALUE_LEN 7168  // one value, its zero included
#define BTAPP_VCARD_MAX_PROPS 25
#define BTAPP_VCARD_NAME_LEN 512

// Store statuses.
#define BTAPP_VCARD_FAILED 0
#define BTAPP_VCARD_STORED 1
#define BTAPP_VCARD_DUPLICATE 2  // a contact of that name exists; nothing stored
#define BTAPP_VCARD_STORED_POLICY1 3
#define BTAPP_VCARD_STORED_POLICY2 4

struct tBTAPP_VCARD_RESULT {
  UINT8 dup_policy;  // 1 store anyway, 2 replace, else keep the existing contact
  UINT8 dup_found;
  UINT32 dup_id;
  UINT32 person_id;
  char name[BTAPP_VCARD_NAME_LEN + 1];
  UINT8 status;
};

// Writes a vCard 2.1 file for "obex://fdn/<number>;<name>" or for a URI
// ending in "<people table>/<id>" (view_v1_people, sim_people,
// myprofile_people). The URI is not changed. False on any failure.
bool btapp_vcard_build_vcard(char* p_uri, const char* p_out_path);
// Stores the card of a file under a duplicate policy, in one transaction:
// nothing of a failed store stays. The record stays valid until the next call.
const tBTAPP_VCARD_RESULT* btapp_vcard_store_vcard(const char* p_path, UINT8 dup_policy);
// Installs build and store as the object-push glue's vCard interface.
void btapp_vcard_install();

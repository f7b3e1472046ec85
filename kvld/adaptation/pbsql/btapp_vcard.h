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

// Table sets a contact is read from.
#define BTAPP_VCARD_SET_CONTACTS 0
#define BTAPP_VCARD_SET_SIM 1
#define BTAPP_VCARD_SET_PROFILE 2

namespace pbsql {
class Db;
}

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
// Builds the vCard 2.1 card of person `id` of a table set into p_out:
// *p_len is the buffer's size on entry (the card is at most
// BTAPP_VCARD_TEXT_LEN bytes whatever the buffer), the card's length on
// return. p_db: an open database to read, or null to open (and close) one.
// Returns the card builder's status: BTA_OP_OK, BTA_OP_MEM for a card that
// does not fit, BTA_OP_FAIL for a set that does not exist or a read that
// failed. A person that does not exist gives an empty card.
UINT8 btapp_vcard_read_contact_entry(const pbsql::Db* p_db, UINT8 table_set, UINT32 id, UINT8* p_out,
                                     UINT16* p_len);
// Installs build and store as the object-push glue's vCard interface.
void btapp_vcard_install();

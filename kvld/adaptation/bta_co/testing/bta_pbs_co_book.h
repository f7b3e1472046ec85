// An in-memory phonebook for the server's tests and the test console: the
// cards of each object (the phonebook and the four call histories), and
// the missed calls not yet seen. Filling or clearing it makes it the store
// the phonebook call-outs read instead of the contacts database; each
// card's vCard is made with the vCard formatter when it is pulled.
// Callable from any thread.
#pragma once

#include <string>
#include <vector>

#include "bta/pb/bta_pbs_api.h"

struct tBTA_PBS_CO_CARD {
  std::string name;    // structured, as in N ("Doe;Jane")
  std::string number;  // TEL, none when empty
  std::string call;    // "RECEIVED", "DIALED", "MISSED" with call_time, none when empty
  std::string call_time;
};

// The cards of an object type (1 phonebook ... 5 combined calls); card i
// has the handle "<i>.vcf".
void bta_pbs_co_book_set(tBTA_PBS_OBJ_TYPE type, const std::vector<tBTA_PBS_CO_CARD>& cards);
void bta_pbs_co_book_set_new_missed(UINT16 count);
// Empties the book and forgets every open object.
void bta_pbs_co_book_clear();
// Objects opened and not yet closed.
int bta_pbs_co_book_open_count();

// vCards and listings of the phonebook objects from the contacts
// database: the entry table of an object (contact or call ids with their
// listing names, in the one order that both the pulls and the listings
// use, so a handle names the same entry in both), the object sizes, and
// the vCard of one entry, written by the vCard formatter (which copies
// values as they are: they are escaped for the format here, so that no
// value of the database ends its line or its card).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adaptation/pbsql/pbs_db.h"
#include "bta/op/bta_op_fmt.h"
#include "bta/pb/bta_pbs_api.h"

namespace pbsql {

// A text slot holds at most this many bytes (cut at a character boundary).
constexpr size_t kSlotLen = 127;
// A card holds at most this many properties.
constexpr size_t kMaxCardProps = 24;
// The photo's base64 text (line breaks included) must fit this.
constexpr size_t kMaxPhotoText = 0xFFFE;
// The owner card: handle 0 of the main phonebook, its listing name.
inline constexpr char kOwnerName[] = "My Number";

// The N value of a display name: a name with ';' unchanged, else its
// words (at most five count) as family;given;middle;prefix;suffix; at
// most cap bytes.
std::string n_form(const std::string& display, size_t cap = kSlotLen);
// s cut to at most cap bytes, never inside a UTF-8 sequence.
std::string cut_utf8(std::string s, size_t cap);

// The TEL flags of a phone or number type of the database.
uint32_t tel_flags(int type);

struct Entry {
  int64_t id;
  std::string name;  // the listing name
};
// The entries of an object kind: contacts by id, calls newest first
// (all calls for the combined history). False on a query failure.
bool entry_table(const Db& db, tBTA_PBS_OBJ_TYPE kind, std::vector<Entry>* out);
// The entries of a kind (-1 on failure) and the missed calls not yet seen.
int count_entries(const Db& db, tBTA_PBS_OBJ_TYPE kind);
int count_new_missed(const Db& db);

// The properties of one card, the values they point at owned here.
class Card {
 public:
  Card() { values_.reserve(kMaxCardProps); }
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;
  // False once the card is full (nothing added).
  bool add(UINT16 name, std::string value, UINT32 parameters = 0);
  const std::vector<tBTA_OP_CARD_PROP>& props() const { return props_; }
  size_t size() const { return props_.size(); }

 private:
  std::vector<std::string> values_;
  std::vector<tBTA_OP_CARD_PROP> props_;
};

// The properties of contact `id` or of call `id` in format fmt
// (BTA_OP_VCARD21_FMT or BTA_OP_VCARD30_FMT). False on a query failure
// or when the row is gone.
bool contact_card(const Db& db, int64_t id, UINT8 fmt, Card* card);
bool call_card(const Db& db, int64_t id, UINT8 fmt, Card* card);
// The card's text, appended to out; false when the formatter fails.
bool write_card(const Card& card, UINT8 fmt, std::string* out);

// Base64 text of a photo as the card carries it: CR LF space first, and
// after every `per_line` groups of four and after the last group.
std::string photo_text(const uint8_t* p, size_t n, size_t per_line);

}  // namespace pbsql

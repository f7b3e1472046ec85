/*
 * Turns contacts in the phone's database into vCard files and vCard files back into contacts. For
 * building, a URI names a table set and a row, read_contact gathers that row's values into Props,
 * and Props encodes the card; an FDN URI carries its name and number itself and needs no database.
 * For storing, the file is read, parsed and decoded into Received values, and write_contact
 * inserts them inside one transaction that store commits or rolls back. The outcome of a store
 * lives in the shared g_result, which the next store overwrites. btapp_vcard_install hands the
 * build and store entry points to the btapp_op layer.
 */
#include "adaptation/pbsql/btapp_vcard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adaptation/btapp/btapp_op.h"
#include "adaptation/pbsql/pbs_db.h"
#include "adaptation/pbsql/pbs_vcard.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"

#define TAG "BTAPP_VCARD:"

namespace {

using pbsql::Db;
using pbsql::Stmt;

// The longest value kept, one byte below the value room. Props::add, latin1_to_utf8 and the copy
// of parsed values in store cut at this length.
constexpr size_t kValueMax = BTAPP_VCARD_VALUE_LEN - 1;
constexpr UINT32 kUtf8 = BTA_OP_CHAR_UTF_8;
constexpr UINT32 kPref = 0x100;
// TEL flags as the formatter parses them.
constexpr UINT32 kWork = 0x200, kHome = 0x400, kVoice = 0x800, kFax = 0x1000, kMsg = 0x2000, kCell = 0x4000,
                 kPager = 0x8000;
// The property bits overlap, so a flag has a meaning only together with its property name: 0x200
// is kWork on a TEL but kInternet on an EMAIL.
constexpr UINT32 kInternet = 0x200;                   // EMAIL
// On a TEL these two bits are kFax and kMsg, so an ADR must be tested with these names and never
// with the phone flags.
constexpr UINT32 kAdrHome = 0x1000, kAdrWork = 0x2000;  // ADR

// The tables one contact source is read from. read_contact skips the section of a table whose name
// is empty, so a source may lack phones, methods, organizations or photos; the people name is used
// without such a test.
struct TableSet {
  const char* people;
  const char* phones;
  const char* methods;
  const char* orgs;
  const char* photos;
};
// The position in this array is the table_set argument of btapp_vcard_read_contact_entry, and the
// URI lookup yields the same index, so reordering the rows changes what callers read. Storing does
// not use this array: write_contact names its views directly.
const TableSet vcard_tbl_set[] = {
    {"view_v1_people", "view_v1_phones", "view_v1_contact_methods", "view_v1_organizations", "view_v1_photos"},
    {"sim_people", "sim_phones", "", "", ""},
    {"myprofile_people", "myprofile_phones", "myprofile_contact_methods", "myprofile_organizations",
     "myprofile_photos"},
};

// Filled step by step while a store runs, so after a failure it may still hold the name and the
// duplicate found so far. Callers get a pointer to this one object and must copy what they need
// before the next store.
tBTAPP_VCARD_RESULT g_result;

// Passes three strings whatever the format uses; printf-style formatting ignores the surplus
// arguments.
void loge(const char* fmt, const char* a, const char* b = "", const char* c = "") {
  __android_log_print(ANDROID_LOG_ERROR, TAG, fmt, a, b, c);
}

// ISO 8859-1 widened to UTF-8, within a value's room.
std::string latin1_to_utf8(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // The room is checked for the whole character before anything is appended, so the cut never
    // leaves half of a two-byte sequence.
    const size_t need = c < 0x80 ? 1 : 2;
    if (out.size() + need > kValueMax) break;
    if (c < 0x80) {
      out += char(c);
    } else {
      // The top two bits go into the lead byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct Prop {
  UINT16 name;
  UINT32 params;
  std::string value;
};

// The properties of a card, with their values owned.
class Props {
 public:
  // Returns false once the card is full, which callers use to stop a chain of dependent
  // properties. An overlong value is cut and still counts as added.
  bool add(UINT16 name, const std::string& value, UINT32 params) {
    if (props_.size() >= BTAPP_VCARD_MAX_PROPS) {
      __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: Number of properties exceeded %d",
                          "btapp_vcard_fill_prop_array", BTAPP_VCARD_MAX_PROPS);
      return false;
    }
    props_.push_back({name, params, value.substr(0, kValueMax)});
    return true;
  }
  // The card into p_out (*p_len its size, at most a card's), logged.
  UINT8 build(UINT8* p_out, UINT16* p_len) const {
    // The array handed to the builder only points into the strings of props_, so the loop must
    // take each Prop by reference; pointers into a loop copy would dangle before the build call.
    std::vector<tBTA_OP_CARD_PROP> v;
    for (const Prop& p : props_) {
      tBTA_OP_CARD_PROP r{};
      r.name = p.name;
      r.parameters = p.params;
      r.p_data = reinterpret_cast<const UINT8*>(p.value.data());
      r.len = UINT16(p.value.size());
      v.push_back(r);
    }
    // *p_len is the buffer's size on entry and the card's length on return, 0 when the build
    // failed. Only the clamped size is cleared and offered to the builder, so a larger buffer
    // keeps its tail untouched.
    UINT16 len = std::min<UINT16>(*p_len, BTAPP_VCARD_TEXT_LEN);
    std::memset(p_out, 0, len);
    const UINT8 st = BTA_OpBuildCard(p_out, &len, BTA_OP_VCARD21_FMT, v.data(), UINT8(v.size()));
    __android_log_print(ANDROID_LOG_DEBUG, TAG, "Build Status:%d, Len:%d (%d properties)", st, len, int(v.size()));
    *p_len = st == BTA_OP_OK ? len : 0;
    return st;
  }
  // Builds into a temporary buffer of the full card size and leaves *out unchanged on failure.
  bool build(std::string* out) const {
    std::vector<UINT8> b(BTAPP_VCARD_TEXT_LEN);
    UINT16 len = UINT16(b.size());
    if (build(b.data(), &len) != BTA_OP_OK) return false;
    out->assign(reinterpret_cast<char*>(b.data()), len);
    return true;
  }

 private:
  std::vector<Prop> props_;
};

// Maps a stored phone type to TEL flags: type 0 gives no flags, 1 to 7 go through tel_flags, and
// anything above 7 is presented as a voice and cell number.
UINT32 tel_read_flags(int type) {
  if (type == 0) return 0;
  if (type > 7) return kVoice | kCell;
  return pbsql::tel_flags(type);
}

// Reads one contact of a table set into properties.
bool read_contact(const Db& db, const TableSet& t, int64_t id, Props* props) {
  // SQL parameters can stand for values but not for table names, so the table from the fixed set
  // is formatted into the text while the ids are bound.
  auto sql = [](const char* fmt, const char* table) {
    char b[300];
    std::snprintf(b, sizeof b, fmt, table);
    return std::string(b);
  };
  const std::string ps = sql("SELECT _id, name, notes FROM %s WHERE _id=?", t.people);
  Stmt p(db, ps.c_str());
  p.bind(1, id);
  const int rc = p.step();
  if (rc == SQLITE_DONE) return true;  // no people row: an empty card
  if (rc != SQLITE_ROW) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: Error executing %s - %s", "btapp_vcard_read_contact_table",
                        ps.c_str(), db.errmsg());
    return false;
  }
  const int64_t person = p.integer(0);
  const std::string name = p.text(1), notes = p.text(2);
  if (!p.is_null(1)) {
    // A name that already contains ';' is taken as structured and used unchanged for N; any other
    // goes through n_form. FN gets the stored name in both cases.
    const std::string n = name.find(';') != std::string::npos ? name : pbsql::n_form(name, kValueMax);
    __android_log_print(ANDROID_LOG_DEBUG, TAG, "btapp_vcard_build_N_field: N: \"%s\"", n.c_str());
    // The chain keeps the order N, FN, NOTE and ends at the first add that is refused, so a note
    // is not tried once the card is full. A null name drops all three.
    if (props->add(BTA_OP_N, n, kUtf8) && props->add(BTA_OP_FN, name, kUtf8) && !p.is_null(2) && !notes.empty())
      props->add(BTA_OP_NOTE, notes, kUtf8);
  }
  if (t.phones[0]) {
    const std::string q = sql("SELECT type, isprimary, number FROM %s WHERE person=? ORDER BY _id", t.phones);
    Stmt s(db, q.c_str());
    s.bind(1, person);
    while (s.step() == SQLITE_ROW)
      props->add(BTA_OP_TEL, s.text(2), tel_read_flags(int(s.integer(0))) | (s.integer(1) == 1 ? kPref : 0));
    // The loop ends both at the last row and on an error, and only the statement's final code
    // tells them apart. Without this test a failed read would pass for a contact with fewer
    // phones.
    if (s.rc() != SQLITE_DONE) return false;
  }
  if (t.methods[0]) {
    const std::string q = sql("SELECT kind, type, isprimary, data FROM %s WHERE person=? ORDER BY _id", t.methods);
    Stmt s(db, q.c_str());
    s.bind(1, person);
    while (s.step() == SQLITE_ROW) {
      const int kind = int(s.integer(0)), type = int(s.integer(1));
      // Kind 1 rows are e-mail addresses and kind 2 rows postal addresses; other kinds are passed
      // over. Type and isprimary become flags whose bits depend on the property.
      if (kind == 1)
        props->add(BTA_OP_EMAIL, s.text(3),
                   (type >= 1 && type <= 3 ? kInternet : 0) | (s.integer(2) == 1 ? kPref : 0));
      else if (kind == 2)
        props->add(BTA_OP_ADR, s.text(3), kUtf8 | (type == 1 ? kAdrHome : type == 2 ? kAdrWork : 0));
    }
    if (s.rc() != SQLITE_DONE) return false;
  }
  if (t.orgs[0]) {
    const std::string q = sql("SELECT type, isprimary, company, title FROM %s WHERE person=? ORDER BY _id", t.orgs);
    Stmt s(db, q.c_str());
    s.bind(1, person);
    // A title is written only behind its own company, directly after the ORG, so a row with an
    // empty company contributes nothing.
    while (s.step() == SQLITE_ROW)
      if (!s.text(2).empty() && props->add(BTA_OP_ORG, s.text(2), kUtf8) && !s.text(3).empty())
        props->add(BTA_OP_TITLE, s.text(3), kUtf8);
    if (s.rc() != SQLITE_DONE) return false;
  }
  if (t.photos[0]) {
    const std::string q = sql("SELECT length(data), data FROM %s WHERE person=? ORDER BY _id", t.photos);
    Stmt s(db, q.c_str());
    s.bind(1, person);
    while (s.step() == SQLITE_ROW) {
      const int n = s.bytes(1);
      // Empty pictures and those too large even before encoding are skipped, and the contact is
      // still read.
      if (n < 1 || n > int(kValueMax)) continue;
      const std::string text = pbsql::photo_text(static_cast<const uint8_t*>(s.blob(1)), size_t(n), 15);
      // The encoded text must fit whole, because add would otherwise cut it and leave a damaged
      // picture. The test equals size <= kValueMax, the length add keeps.
      if (text.size() + 1 <= BTAPP_VCARD_VALUE_LEN) props->add(BTA_OP_PHOTO, text, BTA_OP_ENC_BASE64 | 0x400);
    }
    if (s.rc() != SQLITE_DONE) return false;
  }
  return true;
}

// Creates or truncates the file, readable and writable by the owner only. A short write counts as
// failure; the log shows the path as given, not the mapped one.
bool write_file(const std::string& path, const std::string& card) {
  const std::string real = kvl_dev_path(path);
  const int fd = open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Error creating %s (%d)", path.c_str(), errno);
    return false;
  }
  const ssize_t n = write(fd, card.data(), card.size());
  close(fd);
  if (n != ssize_t(card.size())) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Error writing %s (%d)", path.c_str(), errno);
    return false;
  }
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "Built vCard file:%s, size:%d", path.c_str(), int(n));
  return true;
}

// Values split at ';' not escaped by a backslash, the escapes removed.
std::vector<std::string> split_fields(const std::string& v, size_t max_parts) {
  // Starts with one empty part, so the result is never empty, even for an empty value. Once
  // max_parts is reached further ';' stay in the last part: with a limit of 5, "1;2;3;4;5;6" ends
  // in "5;6".
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < v.size(); ++i) {
    // An escaped character is appended without ending the part, so "a\;b;c" gives "a;b" and "c". A
    // backslash before any other character, or at the end, is kept.
    if (v[i] == '\\' && i + 1 < v.size() && (v[i + 1] == ';' || v[i + 1] == '\\' || v[i + 1] == ',')) {
      parts.back() += v[++i];
    } else if (v[i] == ';' && parts.size() < max_parts) {
      parts.emplace_back();
    } else {
      parts.back() += v[i];
    }
  }
  return parts;
}

// Joins with single spaces and leaves out empty parts, so missing name or address fields cause no
// double spaces; trailing spaces are trimmed.
std::string join_nonempty(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Undoes quoted-printable: "=C3=A9" becomes two bytes. A '=' without two hex digits behind it is
// copied unchanged, and the bounds tests keep the lookahead inside the string.
std::string decode_qp(const std::string& v) {
  std::string out;
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '=' && i + 2 < v.size() && v[i + 1] == '\r' && v[i + 2] == '\n') {
      i += 2;  // a soft line break
    } else if (v[i] == '=' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += char(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string base64_decode(const std::string& v) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : v) {
    const int x = val(c);
    // Characters outside the alphabet, such as line breaks and '=' padding, are skipped rather
    // than treated as errors.
    if (x < 0) continue;
    acc = (acc << 6) | uint32_t(x);
    bits += 6;
    // Each character adds six bits and a byte leaves as soon as eight are waiting; old high bits
    // simply shift out of acc. "TWE=" brings 18 bits, yields "Ma", and the last two bits are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      if (out.size() >= BTAPP_VCARD_VALUE_LEN) break;
      out += char((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// A received property: its value decoded, widened to UTF-8 unless it says it is.
struct Received {
  UINT16 name;
  UINT32 params;
  std::string value;
};
std::string text_of(const Received& r) { return (r.params & BTA_OP_CHAR_MASK) == kUtf8 ? r.value : latin1_to_utf8(r.value); }
// When a card repeats a property the last one wins. Returns null if there is none; the pointer
// reaches into the vector, which must stay unchanged while it is used.
const Received* last(const std::vector<Received>& v, UINT16 name) {
  const Received* f = nullptr;
  for (const Received& r : v)
    if (r.name == name) f = &r;
  return f;
}

// Builds the number_key column: digits only, last digit first, so "12-34" gives "4321". Numbers
// that differ only in their leading digits therefore share the start of their keys.
std::string digits_reversed(const std::string& number) {
  std::string k;
  for (auto it = number.rbegin(); it != number.rend(); ++it)
    if (*it >= '0' && *it <= '9') k += *it;
  return k;
}

// Writes the contact; the status, or FAILED with the transaction rolled back.
UINT8 write_contact(Db& db, const std::vector<Received>& props, UINT8 policy) {
  // Must run inside the transaction opened by store, since it returns in the middle of its inserts
  // on an error and relies on the caller to undo them.
  std::string name;
  if (const Received* n = last(props, BTA_OP_N)) {
    const std::vector<std::string> f = split_fields(text_of(*n), 5);
    auto part = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    // N holds family, given, middle, prefix and suffix, and is shown as prefix, given, middle,
    // family, suffix: "Doe;Jane;Q;Dr;Jr" becomes "Dr Jane Q Doe Jr". Fields the card left out
    // count as empty.
    name = join_nonempty({part(3), part(1), part(2), part(0), part(4)});
  }
  if (name.empty())
    if (const Received* fn = last(props, BTA_OP_FN)) name = text_of(*fn);
  // FN is used when N gives nothing, and this placeholder when both are empty. The duplicate
  // search below uses the placeholder like any other name.
  if (name.empty()) name = "<No Name>";
  const Received* note = last(props, BTA_OP_NOTE);
  const std::string notes = note ? text_of(*note) : std::string();
  std::snprintf(g_result.name, sizeof g_result.name, "%s", name.c_str());

  Stmt dup(db, "SELECT _id, name FROM view_v1_people WHERE name = ?");
  dup.bind(1, name);
  // A duplicate is a contact with exactly the same display name. With several matches dup_id ends
  // as the last row returned.
  while (dup.step() == SQLITE_ROW) {
    __android_log_print(ANDROID_LOG_DEBUG, TAG, "Dup Entry[%d]:%s = %s", 0, "_id", dup.text(0).c_str());
    g_result.dup_found = 1;
    g_result.dup_id = UINT32(dup.integer(0));
  }
  if (dup.rc() != SQLITE_DONE) return BTAPP_VCARD_FAILED;
  // Policies 1 and 2 go on despite a duplicate; any other value stops here, before the first
  // insert, so person_id stays 0.
  if (g_result.dup_found && policy != 1 && policy != 2) return BTAPP_VCARD_DUPLICATE;

  if (!Stmt(db, "INSERT INTO view_v1_people (name, notes) VALUES (?, ?)").bind(1, name).bind(2, notes).run())
    return BTAPP_VCARD_FAILED;
  // The id of the new contact is read back as the highest one. That depends on the write lock
  // store already holds, which keeps another connection from inserting in between.
  Stmt id(db, "SELECT max(_id) FROM view_v1_people");
  if (id.step() != SQLITE_ROW) return BTAPP_VCARD_FAILED;
  const int64_t person = id.integer(0);
  g_result.person_id = UINT32(person);

  bool photo = false;
  std::string company, title;
  for (const Received& r : props) {
    bool ok = true;
    if (r.name == BTA_OP_TEL) {
      const UINT32 f = r.params;
      int type = 0;
      // A card may set several flags while a row holds one type, so the order decides. Fax pairs
      // come before plain home and work, and cell before home: kHome with kVoice and kCell is
      // stored as type 2. No match leaves type 0 with the label "Custom".
      if ((f & kWork) && (f & kFax)) type = 4;
      else if ((f & kHome) && (f & kFax)) type = 5;
      else if (f & kCell) type = 2;
      else if (f & kHome) type = 1;
      else if (f & kWork) type = 3;
      else if (f & kPager) type = 6;
      else if (f & kMsg) type = 7;
      const int primary = (f & kPref) ? 1 : 0;
      Stmt s(db, "INSERT INTO view_v1_phones (person, type, number, number_key, label, isprimary) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
      s.bind(1, person).bind(2, int64_t(type)).bind(3, r.value).bind(4, digits_reversed(r.value)).bind(6, int64_t(primary));
      type == 0 ? s.bind(5, std::string("Custom")) : s.bind_null(5);
      // The primary phone: the preferred one, else the first; a later
      // phone never takes the place of a preferred one.
      ok = s.run() && Stmt(db,
                           "UPDATE view_v1_people SET primary_phone = COALESCE((SELECT _id FROM view_v1_phones "
                           "WHERE person = ? and isprimary = 1 ORDER BY _id LIMIT 1), (SELECT _id FROM "
                           "view_v1_phones WHERE person = ? ORDER BY _id LIMIT 1)) WHERE _id = ?")
                           .bind(1, person)
                           .bind(2, person)
                           .bind(3, person)
                           .run();
    } else if (r.name == BTA_OP_EMAIL) {
      const bool internet = (r.params & kInternet) != 0;
      const int primary = (r.params & kPref) ? 1 : 0;
      ok = Stmt(db, "INSERT INTO view_v1_contact_methods (person, kind, data, type, label, isprimary) "
                    "VALUES (?, 1, ?, ?, ?, ?)")
               .bind(1, person)
               .bind(2, r.value)
               .bind(3, int64_t(internet ? 1 : 0))
               .bind(4, std::string(internet ? "" : "Custom"))
               .bind(5, int64_t(primary))
               .run();
      // Unlike phones, an e-mail becomes the person's primary one only if it is marked preferred;
      // there is no fallback to the first.
      if (ok && primary)
        ok = Stmt(db, "UPDATE view_v1_people SET primary_email = (SELECT _id FROM view_v1_contact_methods WHERE "
                      "person = ? and isprimary = 1 LIMIT 1) WHERE _id = ?")
                 .bind(1, person)
                 .bind(2, person)
                 .run();
    } else if (r.name == BTA_OP_ADR) {
      const std::string data = join_nonempty(split_fields(text_of(r), 7));
      // Home wins when an address carries both flags.
      const int type = (r.params & kAdrHome) ? 1 : (r.params & kAdrWork) ? 2 : 0;
      ok = Stmt(db, "INSERT INTO view_v1_contact_methods (person, kind, data, type, label, isprimary) "
                    "VALUES (?, 2, ?, ?, ?, 0)")
               .bind(1, person)
               .bind(2, data)
               .bind(3, int64_t(type))
               .bind(4, std::string(type ? "" : "Custom"))
               .run();
    } else if (r.name == BTA_OP_ORG) {
      // Company and title are only collected here and stored as one row after the loop, because
      // they arrive as separate properties in either order. If repeated, the last one counts.
      company = text_of(r);
      for (char& c : company)
        if (c == ';') c = ' ';
    } else if (r.name == BTA_OP_TITLE) {
      title = text_of(r);
    } else if (r.name == BTA_OP_PHOTO) {
      const std::string bytes = base64_decode(r.value);
      Stmt s(db, "INSERT INTO view_v1_photos (data, person) VALUES (?, ?)");
      s.bind_blob(1, bytes.data(), int(bytes.size())).bind(2, person);
      ok = s.run();
      photo = true;
    }
    if (!ok) return BTAPP_VCARD_FAILED;
  }
  if ((!company.empty() || !title.empty()) &&
      !Stmt(db, "INSERT INTO view_v1_organizations (company, title, isprimary, type, person, label) "
                "VALUES (?, ?, 0, 1, ?, '')")
           .bind(1, company)
           .bind(2, title)
           .bind(3, person)
           .run())
    return BTAPP_VCARD_FAILED;
  // A contact without a picture still gets a photo row, with no data in it.
  if (!photo && !Stmt(db, "INSERT INTO view_v1_photos (person) VALUES (?)").bind(1, person).run())
    return BTAPP_VCARD_FAILED;
  // Replacing: the old contact goes only once the new one is in.
  if (g_result.dup_found && policy == 2 &&
      !Stmt(db, "DELETE FROM view_v1_people WHERE _id = ?").bind(1, int64_t(g_result.dup_id)).run())
    return BTAPP_VCARD_FAILED;
  // The status names the policy that was asked for, even when no duplicate existed.
  return policy == 1 ? BTAPP_VCARD_STORED_POLICY1 : policy == 2 ? BTAPP_VCARD_STORED_POLICY2 : BTAPP_VCARD_STORED;
}

UINT8 store(const char* p_path, UINT8 policy) {
  const std::string real = kvl_dev_path(p_path);
  const int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Error opening %s (%d)", p_path, errno);
    return BTAPP_VCARD_FAILED;
  }
  std::vector<UINT8> text(BTAPP_VCARD_TEXT_LEN);
  size_t len = 0;
  // One read may deliver only part of the file, so reading goes on until the end, an error or a
  // full buffer. At most BTAPP_VCARD_TEXT_LEN bytes reach the parser.
  for (ssize_t n; len < text.size() && (n = read(fd, text.data() + len, text.size() - len)) > 0;) len += size_t(n);
  close(fd);
  if (len == 0) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "Error reading %s (%d)", p_path, errno);
    return BTAPP_VCARD_FAILED;
  }
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "Parsing vCard file:%s, size:%d", p_path, int(len));
  tBTA_OP_CARD_PROP parsed[BTAPP_VCARD_MAX_PROPS] = {};
  // Passed in as the capacity of parsed and used afterwards as the number of entries filled.
  UINT8 num = BTAPP_VCARD_MAX_PROPS;
  const UINT8 st = BTA_OpParseCard(parsed, &num, text.data(), UINT16(len));
  if (st != BTA_OP_OK) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "BTA_OpParseCard Failed - Status: %d", st);
    return BTAPP_VCARD_FAILED;
  }
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "No. of properties: %d", num);
  std::vector<Received> props;
  for (UINT8 i = 0; i < num; ++i) {
    const tBTA_OP_CARD_PROP& p = parsed[i];
    Received r{p.name, p.parameters,
               std::string(reinterpret_cast<const char*>(p.p_data), std::min<size_t>(p.len, kValueMax))};
    // Quoted-printable is undone here for every property; base64 stays encoded until write_contact
    // stores the photo.
    if ((p.parameters & BTA_OP_ENC_MASK) == BTA_OP_ENC_QUOTED_PRINTABLE) r.value = decode_qp(r.value);
    props.push_back(std::move(r));
  }
  Db db;
  if (!db.open(true, pbsql::kBusyWaitShortMs)) return BTAPP_VCARD_FAILED;
  // Only the presence of a locale row matters: a database without one is refused before anything
  // is written.
  Stmt locale(db, "SELECT locale FROM android_metadata LIMIT 1");
  if (locale.step() != SQLITE_ROW) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: Error getting locale info", "btapp_vcard_write_contact_info");
    return BTAPP_VCARD_FAILED;
  }
  // IMMEDIATE takes the write lock at once, so the duplicate search, the inserts and the id read
  // back all happen with no other writer in between.
  if (db.exec("BEGIN IMMEDIATE") != SQLITE_OK) return BTAPP_VCARD_FAILED;
  const UINT8 result = write_contact(db, props, policy);
  const bool stored = result != BTAPP_VCARD_FAILED && result != BTAPP_VCARD_DUPLICATE;
  // A duplicate, an error and a failed commit all end in a rollback, so a contact is stored whole
  // or not at all. Only the duplicate keeps its own status; the others clear person_id, whose row
  // is gone.
  if (!stored || db.exec("COMMIT") != SQLITE_OK) {
    db.exec("ROLLBACK");
    if (result != BTAPP_VCARD_DUPLICATE) {
      __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: Error executing %s - %s", "btapp_vcard_exec_stmt", "store",
                          db.errmsg());
      g_result.person_id = 0;
      return BTAPP_VCARD_FAILED;
    }
  }
  return result;
}

UINT8 if_build(char* p_ref, const char* p_out) { return btapp_vcard_build_vcard(p_ref, p_out) ? 1 : 0; }
UINT16 if_store(const char* p_path, UINT8 dup, std::string* p_name, UINT32* p_row_id) {
  const tBTAPP_VCARD_RESULT* r = btapp_vcard_store_vcard(p_path, dup);
  *p_name = r->name;
  *p_row_id = r->person_id;
  return r->status;
}
// Has static storage, so the address given to btapp_op_set_vcard_if stays valid for the life of
// the process.
const tBTAPP_OP_VCARD_IF kIf = {if_build, if_store};

}  // namespace

bool btapp_vcard_build_vcard(char* p_uri, const char* p_out_path) {
  __android_log_print(ANDROID_LOG_DEBUG, TAG, "Build vcard: %s", p_uri);
  const std::string uri = p_uri;
  Props props;
  static const char kFdn[] = "obex://fdn/";
  if (uri.rfind(kFdn, 0) == 0) {
    const std::string rest = uri.substr(sizeof kFdn - 1);
    const size_t semi = rest.find(';');
    if (semi == std::string::npos) return false;
    const std::string number = rest.substr(0, semi), name = rest.substr(semi + 1);
    props.add(BTA_OP_N, name, 0);
    props.add(BTA_OP_FN, name, 0);
    props.add(BTA_OP_TEL, number, kHome | kVoice | kCell);
  } else {
    const size_t slash = uri.rfind('/');
    if (slash == std::string::npos) return false;
    const size_t before = slash ? uri.rfind('/', slash - 1) : std::string::npos;
    const std::string table = before == std::string::npos ? std::string() : uri.substr(before + 1, slash - before - 1);
    const std::string id_text = uri.substr(slash + 1);
    int set = -1;
    for (int i = 0; i < 3; ++i)
      if (table == vcard_tbl_set[i].people) set = i;
    // The order matters, as stoull throws on text without digits or on overflow. Ten digits always
    // fit 64 bits, and the last test then refuses ids beyond 32 bits, such as 4294967296.
    if (set < 0 || id_text.empty() || id_text.size() > 10 || id_text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoull(id_text) > 0xFFFFFFFFull) {
      loge("Bad 'people' table specified - %s", uri.c_str());
      return false;
    }
    std::vector<UINT8> b(BTAPP_VCARD_TEXT_LEN);
    UINT16 len = UINT16(b.size());
    if (btapp_vcard_read_contact_entry(nullptr, UINT8(set), UINT32(std::stoull(id_text)), b.data(), &len) != BTA_OP_OK)
      return false;
    return write_file(p_out_path, std::string(reinterpret_cast<char*>(b.data()), len));
  }
  std::string card;
  if (!props.build(&card)) return false;
  return write_file(p_out_path, card);
}

// Reads one contact through the caller's database, or through one opened for this call if p_db is
// null. *p_len is the buffer size on entry and 0 after a failure; an id without a row still builds
// a card, with no properties.
UINT8 btapp_vcard_read_contact_entry(const pbsql::Db* p_db, UINT8 table_set, UINT32 id, UINT8* p_out,
                                     UINT16* p_len) {
  if (table_set >= sizeof vcard_tbl_set / sizeof vcard_tbl_set[0] || !p_out || !p_len) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "%s: no table set %d", "btapp_vcard_read_contact_entry", table_set);
    if (p_len) *p_len = 0;
    return BTA_OP_FAIL;
  }
  // Declared outside the block because p_db may point to it until the contact has been read.
  Db own;
  if (!p_db) {
    if (!own.open(false, pbsql::kBusyWaitShortMs)) {
      *p_len = 0;
      return BTA_OP_FAIL;
    }
    p_db = &own;
  }
  Props props;
  if (!read_contact(*p_db, vcard_tbl_set[table_set], int64_t(id), &props)) {
    *p_len = 0;
    return BTA_OP_FAIL;
  }
  return props.build(p_out, p_len);
}

// Resets the shared result before each store, so nothing from an earlier card shows through. The
// returned pointer is never null, and failure is found in its status.
const tBTAPP_VCARD_RESULT* btapp_vcard_store_vcard(const char* p_path, UINT8 dup_policy) {
  g_result = tBTAPP_VCARD_RESULT{};
  g_result.dup_policy = dup_policy;
  g_result.status = store(p_path, dup_policy);
  return &g_result;
}

void btapp_vcard_install() { btapp_op_set_vcard_if(&kIf); }

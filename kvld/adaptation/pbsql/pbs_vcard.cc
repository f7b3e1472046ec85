#include "adaptation/pbsql/pbs_vcard.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <sstream>

#include "platform/log/kvl_trace.h"

namespace pbsql {

namespace {

constexpr UINT32 kUtf8 = BTA_OP_CHAR_UTF_8;
constexpr UINT32 kBase64 = BTA_OP_ENC_BASE64, kBinary = BTA_OP_ENC_BINARY;
constexpr UINT32 kAdrPostal = 0x400, kAdrHome = 0x1000, kAdrWork = 0x2000;
constexpr UINT32 kPhotoJpeg = 0x400;

std::string slot(std::string s) { return cut_utf8(std::move(s), kSlotLen); }

// s less a last character that is not whole.
std::string whole_chars(std::string s) {
  size_t i = s.size();
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
  if (i == 0) return s;
  const unsigned char lead = static_cast<unsigned char>(s[i - 1]);
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (s.size() - (i - 1) < need) s.resize(i - 1);
  return s;
}

// s escaped as the format writes a text value or one field of a
// structured value (N, ADR): ';' gets a backslash; in 3.0 '\\' and ','
// too, and a line break (CR LF, CR or LF) is written "\\n". 2.1 knows no
// other escape than "\\;": a backslash stays as it is, so that a 2.1
// reader sees the value as stored, and a 2.1 value keeps its line breaks
// for the quoted-printable encoding (add_value).
// With a cap, the escaped text stops before it would pass cap bytes,
// never inside an escape or a character.
std::string escape(const std::string& s, UINT8 fmt, size_t cap = std::string::npos) {
  const bool v30 = fmt == BTA_OP_VCARD30_FMT;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    char e[2] = {c, '\0'};
    size_t n = 1;
    if (c == ';' || (v30 && (c == '\\' || c == ','))) {
      e[0] = '\\';
      e[1] = c;
      n = 2;
    } else if (v30 && (c == '\r' || c == '\n')) {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      e[0] = '\\';
      e[1] = 'n';
      n = 2;
    }
    if (cap != std::string::npos && out.size() + n > cap) return whole_chars(out);
    out.append(e, n);
  }
  return out;
}

// A structured field, within the slot.
std::string field(const std::string& s, UINT8 fmt) { return escape(slot(s), fmt, kSlotLen); }

// A text value of the format.
std::string text(const std::string& s, UINT8 fmt) { return escape(slot(s), fmt); }

// A phone number as the format writes it: unchanged but for its line
// breaks ("\\n" in 3.0; 2.1 carries them quoted-printable). ',' and ';'
// stay: they are the dial string's pause and wait.
std::string phone(const std::string& s, UINT8 fmt) {
  if (fmt != BTA_OP_VCARD30_FMT) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += "\\n";
    } else {
      out += s[i];
    }
  }
  return out;
}

// Quoted-printable text of a 2.1 value: '=', the control characters (line
// breaks included), the bytes above 0x7E and a blank at the end as "=XX".
std::string quoted_printable(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const bool blank_at_end = (c == ' ' || c == '\t') && i + 1 == s.size();
    if (c == '=' || c < 0x20 || c > 0x7E || blank_at_end) {
      out += '=';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

// Adds an escaped value; a 2.1 value holding a line break goes
// quoted-printable, so that no value ever ends its line early.
bool add_value(Card* card, UINT16 name, const std::string& v, UINT32 parameters, UINT8 fmt) {
  if (fmt == BTA_OP_VCARD21_FMT && v.find_first_of("\r\n") != std::string::npos)
    return card->add(name, quoted_printable(v), parameters | BTA_OP_ENC_QUOTED_PRINTABLE);
  return card->add(name, v, parameters);
}

// The N value of a display name (n_form), each of its fields escaped.
std::string n_value(const std::string& display, UINT8 fmt) {
  const std::string n = n_form(display);
  std::string out;
  for (size_t at = 0;;) {
    const size_t cut = n.find(';', at);
    out += escape(n.substr(at, cut == std::string::npos ? std::string::npos : cut - at), fmt);
    if (cut == std::string::npos) return out;
    out += ';';
    at = cut + 1;
  }
}

// A line feed between two printable characters becomes a space.
std::string skip_lf(std::string s) {
  auto printable = [](char c) { return c >= 0x20 && c <= 0x7E; };
  for (size_t i = 1; i + 1 < s.size(); ++i)
    if (s[i] == '\n' && printable(s[i - 1]) && printable(s[i + 1])) s[i] = ' ';
  return s;
}

UINT32 charset(UINT8 fmt) { return fmt == BTA_OP_VCARD21_FMT ? kUtf8 : 0; }

const char kNameMime[] = "vnd.android.cursor.item/name";
const char kAddrMime[] = "vnd.android.cursor.item/postal-address_v2";

// The structured name of a contact: N and FN; false when it has none.
bool structured_name(const Db& db, int64_t id, UINT8 fmt, std::string* n, std::string* fn) {
  Stmt s(db,
         "SELECT DISTINCT data1, data4, data2, data5, data3, data6 FROM data WHERE mimetype_id = "
         "(SELECT DISTINCT _id FROM mimetypes WHERE mimetype=?) AND (raw_contact_id = ?)");
  s.bind(1, kNameMime).bind(2, id);
  bool found = false;
  while (s.step() == SQLITE_ROW) {  // the last row wins
    found = true;
    *fn = slot(s.text(0));
    *n = field(s.text(4), fmt) + ";" + field(s.text(2), fmt) + ";" + field(s.text(3), fmt) + ";" +
         field(s.text(1), fmt) + ";" + field(s.text(5), fmt);
  }
  return found && s.rc() == SQLITE_DONE;
}

std::string structured_address(const Db& db, int64_t id, int type, UINT8 fmt) {
  Stmt s(db,
         "SELECT DISTINCT data5, data4, data7, data8, data9, data10 FROM data WHERE mimetype_id = "
         "(SELECT DISTINCT _id FROM mimetypes WHERE mimetype=?) AND (raw_contact_id = ?) AND (data2 = ?)");
  s.bind(1, kAddrMime).bind(2, id).bind(3, int64_t(type & 0xFF));
  std::string v;
  while (s.step() == SQLITE_ROW) {
    v = field(skip_lf(s.text(0)), fmt) + ";;" + field(skip_lf(s.text(1)), fmt);
    for (int c = 2; c < 6; ++c) v += ";" + field(skip_lf(s.text(c)), fmt);
  }
  return v;
}

// E-mail, addresses and organisation of a person. A contact's address is
// its structured address; a call's is the contact method's own text.
bool methods_and_org(const Db& db, int64_t person, UINT8 fmt, bool structured_adr, Card* card) {
  Stmt m(db, "SELECT DISTINCT kind, data, type FROM view_v1_contact_methods WHERE person=? ORDER BY _id");
  m.bind(1, person);
  int rc;
  while ((rc = m.step()) == SQLITE_ROW) {
    const std::string data = m.text(1);
    if (data.empty()) continue;
    const int kind = int(m.integer(0)), type = int(m.integer(2));
    if (kind == 1) {
      if (!add_value(card, BTA_OP_EMAIL, text(data, fmt), 0, fmt)) return true;
    } else if (kind == 2) {
      const UINT32 where = type == 1 ? kAdrHome | kAdrPostal : type == 2 ? kAdrWork | kAdrPostal : 0;
      std::string v = structured_adr ? structured_address(db, person, type, fmt) : text(skip_lf(data), fmt);
      if (!add_value(card, BTA_OP_ADR, v, charset(fmt) | where, fmt)) return true;
    } else if (kind == 3) {
      APPL_TRACE_DEBUG("PBAP currently doesn't support IM");
    }
  }
  if (rc != SQLITE_DONE) return false;
  Stmt o(db, "SELECT DISTINCT company, title FROM view_v1_organizations WHERE person=? ORDER BY _id");
  o.bind(1, person);
  while ((rc = o.step()) == SQLITE_ROW) {
    if (o.text(0).empty()) continue;
    if (!add_value(card, BTA_OP_ORG, text(o.text(0), fmt), charset(fmt), fmt)) return true;
    if (!o.text(1).empty() && !add_value(card, BTA_OP_TITLE, text(o.text(1), fmt), charset(fmt), fmt)) return true;
  }
  return rc == SQLITE_DONE;
}

const char* count_sql(tBTA_PBS_OBJ_TYPE kind) {
  switch (kind) {
    case BTA_PBS_PB_OBJ: return "SELECT count(DISTINCT _id) FROM view_v1_people";
    case BTA_PBS_ICH_OBJ:
    case BTA_PBS_OCH_OBJ:
    case BTA_PBS_MCH_OBJ: return "SELECT count(DISTINCT _id) FROM calls WHERE type=?";
    case BTA_PBS_CCH_OBJ: return "SELECT count(DISTINCT _id) FROM calls";
    default: return nullptr;
  }
}

// A call's local time as "YYYYMMDDTHHMMSS". A 32-bit time_t covers only
// December 1901 to January 2038: a moment outside takes the zone's offset
// from the same moment whole 28-year cycles nearer (7 leap years each, so
// the weekdays and the summer-time rules fall alike), and its date is
// counted in 64 bits.
bool local_stamp(int64_t secs, char* b, size_t n) {
  int64_t near = secs;
  if constexpr (sizeof(time_t) < sizeof(int64_t)) {
    constexpr int64_t kCycle = int64_t(10227) * 86400;
    while (near > std::numeric_limits<time_t>::max()) near -= kCycle;
    while (near < std::numeric_limits<time_t>::min()) near += kCycle;
  }
  const time_t t = time_t(near);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return false;
  if (near == secs) return std::strftime(b, n, "%Y%m%dT%H%M%S", &tm) != 0;
  const int64_t local = secs + tm.tm_gmtoff;
  int64_t days = local / 86400, in_day = local % 86400;
  if (in_day < 0) in_day += 86400, --days;
  // Days since 1970-01-01 to a Gregorian date, by 400-year eras.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const int w = std::snprintf(b, n, "%04lld%04lldT%02lld%02lld%02lld", static_cast<long long>(year),
                              static_cast<long long>(month * 100 + day), static_cast<long long>(in_day / 3600),
                              static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
  return w > 0 && size_t(w) < n;
}

}  // namespace

std::string cut_utf8(std::string s, size_t cap) {
  if (s.size() <= cap) return s;
  size_t n = cap;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

std::string n_form(const std::string& display, size_t cap) {
  if (display.find(';') != std::string::npos) return cut_utf8(display, cap);
  std::vector<std::string> w;
  std::istringstream in(display);
  for (std::string x; w.size() < 5 && in >> x;) w.push_back(x);
  std::string v;
  switch (w.size()) {
    case 0: break;
    case 1: v = w[0]; break;
    case 2: v = w[1] + ";" + w[0]; break;
    case 3: v = w[2] + ";" + w[0] + ";" + w[1]; break;
    case 4: v = w[3] + ";" + w[1] + ";" + w[2] + ";" + w[0]; break;
    default: v = w[3] + ";" + w[1] + ";" + w[2] + ";" + w[0] + ";" + w[4]; break;
  }
  return cut_utf8(v, cap);
}

uint32_t tel_flags(int type) {
  switch (type) {
    case 1: return 0x0C00;
    case 2: return 0x4800;
    case 3: return 0x0A00;
    case 4: return 0x1200;
    case 5: return 0x1400;
    case 6: return 0x8000;
    case 7: return 0x2000;
    default: return 0;
  }
}

bool Card::add(UINT16 name, std::string value, UINT32 parameters) {
  if (props_.size() >= kMaxCardProps) {
    APPL_TRACE_DEBUG(" bps parse pb entry exceeds the maximum %d", int(kMaxCardProps));
    return false;
  }
  values_.push_back(std::move(value));
  tBTA_OP_CARD_PROP p{};
  p.name = name;
  p.parameters = parameters;
  p.p_data = reinterpret_cast<const UINT8*>(values_.back().data());
  p.len = UINT16(values_.back().size());
  props_.push_back(p);
  return true;
}

bool entry_table(const Db& db, tBTA_PBS_OBJ_TYPE kind, std::vector<Entry>* out) {
  out->clear();
  const char* sql = nullptr;
  switch (kind) {
    case BTA_PBS_PB_OBJ: sql = "SELECT _id, name FROM view_v1_people ORDER BY _id"; break;
    case BTA_PBS_ICH_OBJ:
    case BTA_PBS_OCH_OBJ:
    case BTA_PBS_MCH_OBJ:
      sql = "SELECT _id, name, number FROM calls WHERE type=? ORDER BY CAST(date AS INTEGER) DESC, _id DESC";
      break;
    case BTA_PBS_CCH_OBJ:
      sql = "SELECT _id, name, number FROM calls ORDER BY CAST(date AS INTEGER) DESC, _id DESC";
      break;
    default: APPL_TRACE_ERROR("%s: call type %d Error", "bta_pbs_app_process_pb", kind); return false;
  }
  Stmt s(db, sql);
  if (kind != BTA_PBS_PB_OBJ && kind != BTA_PBS_CCH_OBJ) s.bind(1, int64_t(kind - 1));
  int rc;
  while ((rc = s.step()) == SQLITE_ROW && out->size() < 0xFFFF) {
    std::string name = s.text(1);
    if (kind != BTA_PBS_PB_OBJ && name.empty()) name = s.text(2);  // a call without a name: its number
    out->push_back({s.integer(0), name.find(';') != std::string::npos ? slot(name) : n_form(name)});
  }
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    APPL_TRACE_ERROR("bta_pbs_app_process_pb: Error in select statement %s to count person %s ", s.sql(),
                     db.errmsg());
    return false;
  }
  return true;
}

int count_entries(const Db& db, tBTA_PBS_OBJ_TYPE kind) {
  const char* sql = count_sql(kind);
  if (sql == nullptr) {
    APPL_TRACE_ERROR("%s: call type %d Error", "bta_pbs_app_count_tb_size", kind);
    return -1;
  }
  Stmt s(db, sql);
  if (kind != BTA_PBS_PB_OBJ && kind != BTA_PBS_CCH_OBJ) s.bind(1, int64_t(kind - 1));
  if (s.step() != SQLITE_ROW) {
    APPL_TRACE_ERROR("%s: Failed to execute SQL statement [%s], errmsg = [%s]", "bta_pbs_app_count_tb_size", sql,
                     db.errmsg());
    return -1;
  }
  return int(s.integer(0));
}

int count_new_missed(const Db& db) {
  Stmt s(db, "SELECT count(*) FROM calls WHERE (type=3 AND new=1)");
  if (s.step() != SQLITE_ROW) {
    APPL_TRACE_ERROR("%s: Failed to execute SQL statement [%s], errmsg = [%s]", "bta_pbs_app_count_new_missed_call",
                     s.sql(), db.errmsg());
    return 0;
  }
  return int(s.integer(0));
}

std::string photo_text(const uint8_t* p, size_t n, size_t per_line) {
  static const char cb64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string t = "\r\n ";
  size_t groups = 0;
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t b0 = p[i], b1 = i + 1 < n ? p[i + 1] : 0, b2 = i + 2 < n ? p[i + 2] : 0;
    const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
    t += cb64[(v >> 18) & 63];
    t += cb64[(v >> 12) & 63];
    t += i + 1 < n ? cb64[(v >> 6) & 63] : '=';
    t += i + 2 < n ? cb64[v & 63] : '=';
    if (++groups % per_line == 0 || i + 3 >= n) t += "\r\n ";
  }
  return t;
}

bool contact_card(const Db& db, int64_t id, UINT8 fmt, Card* card) {
  Stmt p(db, "SELECT DISTINCT name, notes FROM view_v1_people WHERE _id=?");
  p.bind(1, id);
  if (p.step() != SQLITE_ROW) {
    APPL_TRACE_ERROR("bta_pbs_app_parse_contact_entry: Error in select statement %s ", p.sql());
    return false;
  }
  const std::string name = slot(p.text(0)), notes = p.text(1);
  std::string n, fn;
  if (!structured_name(db, id, fmt, &n, &fn)) {  // no structured row: the display name's
    n = n_value(name, fmt);
    fn = name;
  }
  add_value(card, BTA_OP_N, n, charset(fmt), fmt);
  add_value(card, BTA_OP_FN, text(fn, fmt), charset(fmt), fmt);
  if (!notes.empty()) add_value(card, BTA_OP_NOTE, text(notes, fmt), charset(fmt), fmt);

  Stmt ph(db, "SELECT DISTINCT type, number FROM view_v1_phones WHERE person=? ORDER BY _id");
  ph.bind(1, id);
  int rc;
  while ((rc = ph.step()) == SQLITE_ROW)
    if (!add_value(card, BTA_OP_TEL, phone(slot(ph.text(1)), fmt), tel_flags(int(ph.integer(0))), fmt)) return true;
  if (rc != SQLITE_DONE) {
    APPL_TRACE_ERROR("bta_pbs_app_parse_contact_entry: select statement %s with error %s", ph.sql(), db.errmsg());
    return false;
  }
  if (!methods_and_org(db, id, fmt, true, card)) {
    APPL_TRACE_ERROR("bta_pbs_app_parse_contact_entry: select statement %s with error %s", "methods", db.errmsg());
    return false;
  }
  Stmt photo(db, "SELECT length(data), data FROM view_v1_photos WHERE person=? ORDER BY _id");
  photo.bind(1, id);
  std::string pt;
  while ((rc = photo.step()) == SQLITE_ROW) {  // the last row wins
    const size_t n_raw = size_t(photo.bytes(1));
    const size_t groups = (n_raw + 2) / 3, chars = 4 * groups;
    const size_t len = chars + 2 * ((chars + 75) / 76);
    pt.clear();
    if (n_raw > 0 && len <= kMaxPhotoText) pt = photo_text(static_cast<const uint8_t*>(photo.blob(1)), n_raw, 19);
  }
  if (rc != SQLITE_DONE) return false;
  // 3.0 names base64 "b"; 2.1 "BASE64".
  if (!pt.empty()) card->add(BTA_OP_PHOTO, pt, (fmt == BTA_OP_VCARD30_FMT ? kBinary : kBase64) | kPhotoJpeg);
  return true;
}

bool call_card(const Db& db, int64_t id, UINT8 fmt, Card* card) {
  Stmt c(db, "SELECT DISTINCT number, name, type, date, duration, numbertype FROM calls WHERE _id=?");
  c.bind(1, id);
  if (c.step() != SQLITE_ROW) {
    APPL_TRACE_ERROR("bta_pbs_app_parse_call_entry: Error in select statement %s ", c.sql());
    return false;
  }
  const std::string number = slot(c.text(0)), name = slot(c.text(1)), date = c.text(3);
  const int type = int(c.integer(2)), numbertype = int(c.integer(5));
  add_value(card, BTA_OP_N, name.empty() ? std::string() : n_value(name, fmt), charset(fmt), fmt);
  add_value(card, BTA_OP_FN, name.empty() ? std::string() : text(name, fmt), charset(fmt), fmt);
  add_value(card, BTA_OP_TEL, phone(number, fmt), tel_flags(numbertype), fmt);
  // A date that is not one stays as its text, without line breaks (the
  // value follows a ';' and can take no encoding).
  std::string when;
  for (char ch : slot(date))
    if (ch != '\r' && ch != '\n') when += ch;
  const char* tag = type == 1 ? "RECEIVED" : type == 2 ? "DIALED" : type == 3 ? "MISSED" : nullptr;
  if (tag != nullptr && date.size() >= 10) {
    char* end = nullptr;
    const std::string secs = date.substr(0, 10);
    const int64_t t = std::strtoll(secs.c_str(), &end, 10);
    char b[64];
    if (end && *end == '\0' && local_stamp(t, b, sizeof b)) when = std::string(tag) + ":" + b;
  }
  card->add(BTA_OP_CALL_DATETIME, when);
  if (name.empty()) return true;
  // A named call carries the notes, e-mail and organisation of the
  // contact of that name, when there is one.
  Stmt p(db, "SELECT _id, notes FROM view_v1_people WHERE name=? ORDER BY _id LIMIT 1");
  p.bind(1, c.text(1));
  const int rc = p.step();
  if (rc == SQLITE_DONE) {
    APPL_TRACE_DEBUG("bta_pbs_app_parse_call_entry: contact id not found for name %s", name.c_str());
    return true;
  }
  if (rc != SQLITE_ROW) return false;
  const int64_t person = p.integer(0);
  if (!p.text(1).empty() && !add_value(card, BTA_OP_NOTE, text(p.text(1), fmt), charset(fmt), fmt)) return true;
  return methods_and_org(db, person, fmt, false, card);
}

bool write_card(const Card& card, UINT8 fmt, std::string* out) {
  std::vector<UINT8> b(0xFFFF);
  UINT16 len = UINT16(b.size());
  const UINT8 st = BTA_OpBuildCard(b.data(), &len, fmt, card.props().data(), UINT8(card.size()));
  APPL_TRACE_DEBUG(" bps build status %d size %d entries %d", st, len, int(card.size()));
  if (st != BTA_OP_OK) return false;
  out->append(reinterpret_cast<const char*>(b.data()), len);
  return true;
}

}  // namespace pbsql

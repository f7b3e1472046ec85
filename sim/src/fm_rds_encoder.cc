/*
 * Turns options that describe a station's RDS data into a list of groups, each four 16-bit blocks.
 * option() takes one key and value at a time: texts and frequency lists are stored and encoded
 * later, while clock, item, data and network options become finished groups in other_ at once.
 * groups() then encodes the stored texts and appends other_. group() copies pi_ and pty_ into the
 * blocks, so both must be set before an option that builds its group at once.
 */
#include "fm_rds_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bytes.h"
#include "fm_access_log.h"

namespace kvlsim {

namespace {

// An empty string gives no parts, and a separator at the very end adds no empty one: "a,b," has
// two parts, "a,,b" three.
std::vector<std::string> split(const std::string& v, char sep) {
  std::vector<std::string> out;
  std::stringstream in(v);
  std::string t;
  while (std::getline(in, t, sep)) out.push_back(t);
  return out;
}

// Numbers of a comma list, each within 0..max; false on anything else.
bool nums(const std::string& v, size_t n, long max, std::vector<long>* out) {
  std::vector<std::string> parts = split(v, ',');
  if (parts.size() != n) return false;
  out->clear();
  for (const std::string& p : parts) {
    long x;
    if (!fm_num(p, &x) || x < 0 || x > max) return false;
    out->push_back(x);
  }
  return true;
}

// The AF code of a frequency in 10 kHz units (87.6 MHz is 1).
bool af_code(const std::string& s, uint8_t* code) {
  long f;
  // Accepted are 87.6 to 107.9 MHz in steps of 0.1, which give codes 1 to 204: 10790 is (10790 -
  // 8750) / 10 = 204.
  if (!fm_num(s, &f) || f <= 8750 || f > 10790 || (f - 8750) % 10) return false;
  *code = uint8_t((f - 8750) / 10);
  return true;
}

// "11A" as group number and version.
bool group_type(const std::string& s, unsigned* number, bool* version_b) {
  // At least one digit must stand before the letter, so "A" alone fails.
  if (s.size() < 2 || (s.back() != 'A' && s.back() != 'B')) return false;
  long n = 0;
  if (!fm_num(s.substr(0, s.size() - 1), &n) || n < 0 || n > 15) return false;
  *number = unsigned(n);
  *version_b = s.back() == 'B';
  return true;
}

// Option values write a blank as an underscore; a real underscore can't be sent.
std::string spaces(std::string t) {
  for (char& c : t) c = c == '_' ? ' ' : c;
  return t;
}

}  // namespace

uint32_t RdsEncoder::mjd(int year, int month, int day) {
  // The broadcast standard's conversion: years from 1900, January and
  // February counted as months 13 and 14 of the year before.
  int l = (month == 1 || month == 2) ? 1 : 0;
  int y = year - 1900 - l;
  // Whole-number forms of 365.25 and 30.6001, where the division must cut off the fraction. For
  // 2000-01-01, l is 1 and y is 99, so the sum is 14956 + 1 + 36159 + 428 = 51544.
  return uint32_t(14956 + day + (y * 1461) / 4 + ((month + 1 + l * 12) * 306001) / 10000);
}

// Block B holds the type in bits 12-15, the version in bit 11, the programme type from bit 5 and
// five bits of the group's own. Version B repeats the PI code in block C, so the c argument is
// dropped there.
RdsGroup RdsEncoder::group(unsigned type, bool version_b, uint16_t low5, uint16_t c, uint16_t d) const {
  RdsGroup g;
  g.w = {pi_, uint16_t(type << 12 | (version_b ? 0x0800 : 0) | pty_ << 5 | (low5 & 0x1F)), version_b ? pi_ : c, d};
  return g;
}

// Text in segments of per_group characters (4 in version A: blocks C and
// D, 2 in version B: block D), ended by a carriage return when shorter
// than max.
void RdsEncoder::text_groups(std::vector<RdsGroup>* out, unsigned type, bool version_b, std::string text,
                             size_t max, size_t per_group) const {
  if (text.size() > max) text.resize(max);
  // "HELLO" at four per group becomes six characters with the carriage return and is padded to
  // eight, so it takes two segments. A text of exactly max characters gets no carriage return.
  if (text.size() < max) text.push_back('\r');
  while (text.size() % per_group) text.push_back(' ');
  // The cast to uint8_t stops characters above 0x7F from being sign-extended over the neighbouring
  // byte.
  auto c = [&](size_t i) { return uint16_t(uint8_t(text[i])); };
  for (uint16_t seg = 0; seg * per_group < text.size(); ++seg) {
    size_t at = seg * per_group;
    uint16_t first = uint16_t(c(at) << 8 | c(at + 1));
    // With two characters per group, at + 2 would lie past the end in the last segment, so it
    // isn't read.
    uint16_t second = per_group == 4 ? uint16_t(c(at + 2) << 8 | c(at + 3)) : first;
    out->push_back(group(type, version_b, seg, first, version_b ? first : second));
  }
}

// Returns true when the key is known, even if the value is bad; the caller has to look at *err for
// that. False means only that the key isn't one of these.
bool RdsEncoder::option(const std::string& k, const std::string& v, std::string* err) {
  std::vector<long> n;
  auto bad = [&] {
    *err = "err bad " + k + " " + v;
    return true;
  };
  if (k == "ps" || k == "psb") {
    (k == "ps" ? ps_ : psb_) = spaces(v);
    return true;
  }
  if (k == "rt" || k == "rtb" || k == "ptyn") {
    (k == "rt" ? rt_ : k == "rtb" ? rtb_ : ptyn_) = spaces(v);
    return true;
  }
  if (k == "af") {
    // A later "af" replaces the earlier list instead of adding to it.
    af_codes_.clear();
    for (const std::string& f : split(v, ',')) {
      uint8_t code;
      if (!af_code(f, &code)) return bad();
      af_codes_.push_back(code);
    }
    return true;
  }
  if (k == "afb") {
    std::vector<std::string> parts = split(v, ',');
    uint8_t tn;
    if (parts.size() < 2 || !af_code(parts[0], &tn)) return bad();
    // The header counts the frequencies that follow: the tuned one plus two for each pair. With
    // two alternatives that is 224 + 2 * 2 + 1 = 229, placed above the code of the tuned
    // frequency.
    afb_words_ = {uint16_t((224 + 2 * (parts.size() - 1) + 1) << 8 | tn)};
    for (size_t i = 1; i < parts.size(); ++i) {
      bool regional = parts[i].back() == 'r';
      uint8_t f;
      if (!af_code(regional ? parts[i].substr(0, parts[i].size() - 1) : parts[i], &f) || f == tn) return bad();
      // Same programme: the lower code first; a regional variant the other way round.
      uint8_t lo = std::min(tn, f), hi = std::max(tn, f);
      afb_words_.push_back(regional ? uint16_t(hi << 8 | lo) : uint16_t(lo << 8 | hi));
    }
    return true;
  }
  if (k == "ct") {
    std::vector<std::string> p = split(v, ',');
    int y, mo, d, h, mi, off;
    if (p.size() != 3 || std::sscanf(p[0].c_str(), "%d-%d-%d", &y, &mo, &d) != 3 ||
        std::sscanf(p[1].c_str(), "%d:%d", &h, &mi) != 2 || std::sscanf(p[2].c_str(), "%d", &off) != 1 ||
        y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || std::abs(off) > 31)
      return bad();
    uint32_t m = mjd(y, mo, d);
    // The day number has 17 bits: the top two go in block B, the rest in C above the top bit of
    // the hour. For 2000-01-01,12:30,-4 the day is 51544, which gives 1 in B, 0x92B0 in C and
    // 0xC7A4 in D. The offset counts half hours, with 0x20 as its minus sign.
    RdsGroup g = group(4, false, uint16_t((m >> 15) & 3), uint16_t((m & 0x7FFF) << 1 | h >> 4),
                       uint16_t((h & 15) << 12 | mi << 6 | (off < 0 ? 0x20 : 0) | std::abs(off)));
    other_.push_back(g);
    return true;
  }
  if (k == "pin" || k == "slc") {
    // One 1A group carries both: the labelling code in C, the item number in D.
    auto it = std::find_if(other_.begin(), other_.end(), [](const RdsGroup& g) { return (g.w[1] >> 11) == 2; });
    // The search compares the top five bits of block B, where 2 is type 1 version A. "pin" and
    // "slc" therefore fill the same group in whichever order they come.
    if (it == other_.end()) {
      other_.push_back(group(1, false, 0, 0, 0));
      it = other_.end() - 1;
    }
    if (k == "pin") {
      if (!nums(v, 3, 63, &n) || n[0] > 31 || n[1] > 31) return bad();
      // Day, hour and minute take 5, 5 and 6 bits: "15,18,30" gives 0x7C9E.
      it->w[3] = uint16_t(n[0] << 11 | n[1] << 6 | n[2]);
    } else {
      if (!nums(v, 2, 0xFFF, &n) || n[0] > 7) return bad();
      it->w[2] = uint16_t(n[0] << 12 | n[1]);
    }
    return true;
  }
  if (k == "tdc") {
    std::vector<std::string> p = split(v, ',');
    long ch;
    Bytes b;
    if (p.size() != 2 || !fm_num(p[0], &ch) || ch < 0 || ch > 31 || !from_hex(p[1], &b) || b.size() != 4)
      return bad();
    other_.push_back(group(5, false, uint16_t(ch), uint16_t(b[0] << 8 | b[1]), uint16_t(b[2] << 8 | b[3])));
    return true;
  }
  if (k == "ews") {
    if (!nums(v, 3, 0xFFFF, &n) || n[0] > 31) return bad();
    other_.push_back(group(9, false, uint16_t(n[0]), uint16_t(n[1]), uint16_t(n[2])));
    return true;
  }
  if (k == "eon") {
    std::vector<std::string> p = split(v, ',');
    long on;
    if (p.size() != 2 || !fm_num(p[0], &on) || on <= 0 || on > 0xFFFF) return bad();
    std::string ps = spaces(p[1]);
    ps.resize(8, ' ');
    // The other network's eight-character name goes out two characters at a time, with the segment
    // number in block B and that network's PI code in D.
    for (uint16_t var = 0; var < 4; ++var)
      other_.push_back(group(14, false, var, uint16_t(uint8_t(ps[2 * var]) << 8 | uint8_t(ps[2 * var + 1])),
                             uint16_t(on)));
    return true;
  }
  if (k == "eonta") {
    // Sent three times: the value counts once seen in three groups in a row.
    if (!nums(v, 3, 0xFFFF, &n) || n[1] > 1 || n[2] > 1) return bad();
    for (int i = 0; i < 3; ++i)
      other_.push_back(group(14, true, uint16_t(n[1] << 4 | n[2] << 3), 0, uint16_t(n[0])));
    return true;
  }
  if (k == "oda" || k == "rtplus") {
    std::vector<std::string> p = split(v, ',');
    unsigned gn;
    bool gb;
    if (p.empty() || !group_type(p[0], &gn, &gb)) return bad();
    // The group type in the five-bit form that 3A uses to announce an application: "11A" is 11 * 2
    // + 0 = 22.
    uint16_t announce = uint16_t(gn << 1 | (gb ? 1 : 0));
    if (k == "oda") {
      long aid, c = 0, d = 0;
      if ((p.size() != 2 && p.size() != 4) || !fm_num(p[1], &aid) || aid < 0 || aid > 0xFFFF) return bad();
      if (p.size() == 4 && (!fm_num(p[2], &c) || !fm_num(p[3], &d) || c < 0 || c > 0xFFFF || d < 0 || d > 0xFFFF))
        return bad();
      other_.push_back(group(3, false, announce, 0, uint16_t(aid)));
      if (p.size() == 4) other_.push_back(group(gn, gb, 0, uint16_t(c), uint16_t(d)));
      return true;
    }
    std::vector<long> t;
    // If there is no comma, find gives npos and adding 1 wraps to 0, so the whole value is parsed
    // and fails the count of six.
    if (!nums(v.substr(v.find(',') + 1), 6, 63, &t)) return bad();
    other_.push_back(group(3, false, announce, 0, 0x4BD7));
    // Running, toggle 0; tag 1 type in B bits 0-2 and C 13-15, tag 2 in C bit 0 and D 11-15.
    other_.push_back(group(gn, gb, uint16_t(0x08 | (t[0] >> 3 & 7)),
                           uint16_t((t[0] & 7) << 13 | t[1] << 7 | (t[2] & 63) << 1 | (t[3] >> 5 & 1)),
                           uint16_t((t[3] & 31) << 11 | (t[4] & 63) << 5 | (t[5] & 31))));
    return true;
  }
  return false;
}

std::vector<RdsGroup> RdsEncoder::groups() const {
  std::vector<RdsGroup> out;
  if (!ps_.empty()) {
    // PS segments in 0A with the AF list in block C: the list twice over.
    std::vector<uint16_t> af = afb_words_;
    // Words from "afb" win; the plain "af" list is used only without them.
    if (af.empty() && !af_codes_.empty()) {
      std::vector<uint8_t> codes;
      codes.reserve(af_codes_.size() + 2);
      codes.push_back(uint8_t(224 + af_codes_.size()));
      for (uint8_t c : af_codes_) codes.push_back(c);
      // The codes are sent in pairs, so an odd number is filled up with 205. Two frequencies give
      // 226, both codes and 205, which is two words.
      if (codes.size() % 2) codes.push_back(205);
      for (size_t j = 0; j < codes.size(); j += 2) af.push_back(uint16_t(codes[j] << 8 | codes[j + 1]));
    }
    std::string ps = ps_;
    ps.resize(8, ' ');
    // One round of four segments carries four AF words. Five words need two rounds, doubled to
    // four; the index wraps round the list to fill the spare places. With no list, two rounds
    // carry the "no AF" word.
    size_t rounds = std::max<size_t>(1, (af.size() + 3) / 4) * 2;
    for (size_t r = 0; r < rounds; ++r)
      for (uint16_t seg = 0; seg < 4; ++seg)
        out.push_back(group(0, false, uint16_t(0x08 | seg), af.empty() ? uint16_t(0xE0CD) : af[(r * 4 + seg) % af.size()],
                            uint16_t(uint8_t(ps[2 * seg]) << 8 | uint8_t(ps[2 * seg + 1]))));
  }
  if (!psb_.empty()) {
    std::string ps = psb_;
    ps.resize(8, ' ');
    for (uint16_t seg = 0; seg < 4; ++seg)
      out.push_back(group(0, true, uint16_t(0x08 | seg), 0, uint16_t(uint8_t(ps[2 * seg]) << 8 | uint8_t(ps[2 * seg + 1]))));
  }
  if (!rt_.empty()) text_groups(&out, 2, false, rt_, 64, 4);
  if (!rtb_.empty()) text_groups(&out, 2, true, rtb_, 32, 2);
  // Unlike radio text, this name has a fixed length of eight, so it is padded with blanks and gets
  // no carriage return.
  if (!ptyn_.empty()) {
    std::string t = ptyn_;
    t.resize(8, ' ');
    auto c = [&](size_t i) { return uint16_t(uint8_t(t[i])); };
    for (uint16_t seg = 0; seg < 2; ++seg)
      out.push_back(group(10, false, seg, uint16_t(c(4 * seg) << 8 | c(4 * seg + 1)),
                          uint16_t(c(4 * seg + 2) << 8 | c(4 * seg + 3))));
  }
  // The ready-made groups come last, in the order their options were given.
  out.insert(out.end(), other_.begin(), other_.end());
  return out;
}

}  // namespace kvlsim

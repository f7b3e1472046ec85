/*
 * Tells what kind of character a code is and whether the current mode, languages and user
 * character set admit it. Plain range tests form the base. On them build a language lookup, which
 * finds a code's language bits and matches them with euroLang1 and euroLang2, and mode tests,
 * which read recogMode and mixMode. IsSameMode joins the mode test with the user set, while
 * MatchingEuroLang and tavIsValidEuroAlpha ask about languages and give opposite answers for codes
 * outside the letter ranges once a language is set.
 */
#include "classifier/codeclass.h"

#include <cstddef>
#include <initializer_list>

#include "wrapper/plxa_velka.h"

namespace {

// Both ends are inclusive, here and in the tables that are searched with it.
bool In(u16 c, u16 lo, u16 hi) { return c >= lo && c <= hi; }
bool Even(u16 c) { return (c & 1) == 0; }
bool Odd(u16 c) { return (c & 1) != 0; }

// One letter (or a capital/small range) and the languages using it.
struct EUROROW {
  u16 first;
  u16 last;
  // lang1 is matched with rc->euroLang1 and lang2 with rc->euroLang2, so the same bit stands for
  // different languages in the two words.
  u32 lang1;
  u32 lang2;
};

// Basic Latin; each row stands for the capitals and small letters alike.
const EUROROW kLatinBasic[] = {
    {'A', 'A', 0x7FFFFFFF, 0x3FFC00}, {'B', 'D', 0x7FFFFFFF, 0x3F8400},
    {'E', 'E', 0x7FFFFFFF, 0x3FFC00}, {'F', 'F', 0x7FFFFFFF, 0x3FF400},
    {'G', 'G', 0x7FFFFFFF, 0x3F9C00}, {'H', 'H', 0x7FFFFFFF, 0x3FEC00},
    {'I', 'I', 0x7FFFFFFF, 0x3FFC00}, {'J', 'J', 0x7FFFFFFF, 0x3F8400},
    {'K', 'K', 0x7FFFFFFF, 0x3FCC00}, {'L', 'L', 0x7FFFFFFF, 0x3FD400},
    {'M', 'P', 0x7FFFFFFF, 0x3FFC00}, {'Q', 'Q', 0x7FFFFFFF, 0x3B8400},
    {'R', 'R', 0x7FFFFFFF, 0x3FAC00}, {'S', 'S', 0x7FFFFFFF, 0x3FD400},
    {'T', 'U', 0x7FFFFFFF, 0x3FFC00}, {'V', 'V', 0x7FFFFFFF, 0x3FF400},
    {'W', 'W', 0x7FFFFFFF, 0x3F8C00}, {'X', 'X', 0x7FFFFFFF, 0x3B8000},
    {'Y', 'Y', 0x7FFFFFFF, 0x3F8400}, {'Z', 'Z', 0x7FFFFFFF, 0x3F8000},
};
// y differs from Y.
const EUROROW kLatinSmallY = {'y', 'y', 0x7FFFFFFF, 0x3B8400};

// Latin-1 capitals (code) with their small letter (code + 0x20) unless
// the small one has a row of its own.
struct LATIN1ROW {
  u16 code;
  // There is no second word: LanguagesOf reports lang2 as 0 for these letters, so languages set in
  // euroLang2 alone do not admit them.
  u32 lang1;
};
// A row also answers for code + 0x20, so 0xE9 uses the row of 0xC9. A letter whose two forms have
// different masks must stay out of this table: 0xD3 and 0xF3 differ in one bit and have rows of
// their own below.
const LATIN1ROW kLatin1[] = {
    {0xC0, 0x18295FEA}, {0xC1, 0x5F387EF3}, {0xC2, 0x7FB877F3}, {0xC3, 0x182816C2},
    {0xC4, 0x5F3A77F3}, {0xC5, 0x080A4260}, {0xC6, 0x10084040}, {0xC8, 0x18295FAA},
    {0xC9, 0x5F3B7FFB}, {0xCA, 0x382857E2}, {0xCB, 0x1F3876F3}, {0xCC, 0x18295EE2},
    {0xCD, 0x5F387EFB}, {0xCE, 0x1FB877F3}, {0xCF, 0x182856EA}, {0xD0, 0x00004000},
    {0xD1, 0x582816C6}, {0xD2, 0x18295FAA}, {0xD4, 0x3F3876B3}, {0xD5, 0x182A17C2},
    {0xD6, 0x5F3A77F3}, {0xD8, 0x10080040}, {0xD9, 0x18295FE2}, {0xDB, 0x182857E2},
    {0xDC, 0x5F3A77FB}, {0xDD, 0x0F387EF3}, {0xDE, 0x00004000},
};
// Letters whose capital and small forms differ, or that have one form.
const LATIN1ROW kLatin1Single[] = {
    {0xC7, 0x573034B9}, {0xE7, 0x573134BB}, {0xD3, 0x1F3A7FBB}, {0xF3, 0x5F3A7FBB},
    {0xDA, 0x1F387EFB}, {0xFA, 0x5F387EFB}, {0xDF, 0x179062B3}, {0xFF, 0x182856E2},
};

// Latin Extended-A ranges (capital and small letters).
const EUROROW kLatinExA[] = {
    {0x0100, 0x0101, 0x00020100, 0}, {0x0102, 0x0103, 0x27902031, 0},
    {0x0104, 0x0105, 0x06142031, 0}, {0x0106, 0x0107, 0x07122131, 0},
    {0x010C, 0x010D, 0x07162131, 0}, {0x010E, 0x010F, 0x06102031, 0},
    {0x0110, 0x0111, 0x27902031, 0}, {0x0112, 0x0113, 0x00020000, 0},
    {0x0116, 0x0117, 0x00060020, 0}, {0x0118, 0x0119, 0x07142031, 0},
    {0x011A, 0x011B, 0x07102031, 0}, {0x011C, 0x011D, 0x00000100, 0},
    {0x011E, 0x011F, 0x50000020, 0}, {0x0121, 0x0121, 0x00020000, 0},
    {0x0122, 0x0123, 0x00020020, 0}, {0x012A, 0x012B, 0x00020000, 0},
    {0x012E, 0x012F, 0x00040020, 0}, {0x0130, 0x0131, 0x50000020, 0},
    {0x0136, 0x0137, 0x00020020, 0}, {0x0139, 0x013A, 0x07102031, 0},
    {0x013B, 0x013C, 0x00020020, 0}, {0x013D, 0x013E, 0x07000031, 0},
    {0x0141, 0x0142, 0x07902031, 0}, {0x0143, 0x0144, 0x07122131, 0},
    {0x0145, 0x0146, 0x00020020, 0}, {0x0147, 0x0148, 0x07102031, 0},
    {0x0150, 0x0151, 0x07102031, 0}, {0x0154, 0x0155, 0x07102031, 0},
    {0x0156, 0x0157, 0x00020020, 0}, {0x0158, 0x0159, 0x07102031, 0},
    {0x015A, 0x015B, 0x07122131, 0}, {0x015E, 0x015F, 0x57902031, 0},
    {0x0160, 0x0161, 0x07162131, 0}, {0x0162, 0x0163, 0x02902021, 0},
    {0x0164, 0x0165, 0x07102031, 0}, {0x016A, 0x016B, 0x00060000, 0},
    {0x016E, 0x0171, 0x07102031, 0}, {0x0172, 0x0173, 0x00040020, 0},
    {0x0178, 0x0178, 0x00000020, 0}, {0x0179, 0x017A, 0x07122131, 0},
    {0x017B, 0x017C, 0x07122031, 0}, {0x017D, 0x017E, 0x07162131, 0},
    {0x01A0, 0x01A1, 0x20000000, 0}, {0x01AF, 0x01B0, 0x20000000, 0},
};

// 0x4 is the Greek bit that IsSameModeChar tests too. Codes between the rows, such as 0x38B and
// 0x3A2, belong to no language.
const EUROROW kGreek[] = {
    {0x0386, 0x0386, 0, 0x4}, {0x0388, 0x038A, 0, 0x4}, {0x038C, 0x038C, 0, 0x4},
    {0x038E, 0x03A1, 0, 0x4}, {0x03A3, 0x03CE, 0, 0x4},
};

// The masks use only bits of 0x3FB, the set that IsSameModeChar takes for Cyrillic. Capital and
// small letters have separate rows because their masks can differ: 0x42A has 0x26A, 0x44A has
// 0x06A.
const EUROROW kCyrillic[] = {
    {0x0401, 0x0401, 0, 0x379}, {0x0402, 0x0403, 0, 0x090}, {0x0404, 0x0404, 0, 0x100},
    {0x0405, 0x0405, 0, 0x090}, {0x0406, 0x0406, 0, 0x10B}, {0x0407, 0x0407, 0, 0x100},
    {0x0408, 0x040C, 0, 0x090}, {0x040E, 0x040E, 0, 0x001}, {0x040F, 0x040F, 0, 0x090},
    {0x0410, 0x0417, 0, 0x3FB}, {0x0418, 0x0418, 0, 0x3FA}, {0x0419, 0x0419, 0, 0x36B},
    {0x041A, 0x0428, 0, 0x3FB}, {0x0429, 0x0429, 0, 0x36A}, {0x042A, 0x042A, 0, 0x26A},
    {0x042B, 0x042B, 0, 0x269}, {0x042C, 0x042C, 0, 0x36B}, {0x042D, 0x042D, 0, 0x26B},
    {0x042E, 0x042F, 0, 0x36B}, {0x0430, 0x0435, 0, 0x3FB}, {0x0436, 0x0436, 0, 0x1FB},
    {0x0437, 0x0437, 0, 0x3FB}, {0x0438, 0x0438, 0, 0x3FA}, {0x0439, 0x0439, 0, 0x36B},
    {0x043A, 0x0443, 0, 0x3FB}, {0x0444, 0x0446, 0, 0x1FB}, {0x0447, 0x0448, 0, 0x3FB},
    {0x0449, 0x0449, 0, 0x16A}, {0x044A, 0x044A, 0, 0x06A}, {0x044B, 0x044B, 0, 0x26B},
    {0x044C, 0x044C, 0, 0x36B}, {0x044D, 0x044D, 0, 0x26B}, {0x044E, 0x044F, 0, 0x36B},
    {0x0451, 0x0451, 0, 0x379}, {0x0452, 0x0453, 0, 0x090}, {0x0454, 0x0454, 0, 0x100},
    {0x0455, 0x0455, 0, 0x090}, {0x0456, 0x0456, 0, 0x109}, {0x0457, 0x0457, 0, 0x100},
    {0x0458, 0x045C, 0, 0x090}, {0x045E, 0x045E, 0, 0x001}, {0x045F, 0x045F, 0, 0x090},
    {0x0490, 0x0491, 0, 0x300}, {0x0492, 0x0493, 0, 0x008}, {0x0496, 0x0497, 0, 0x200},
    {0x049A, 0x049B, 0, 0x008}, {0x04A2, 0x04A3, 0, 0x208}, {0x04AE, 0x04AF, 0, 0x228},
    {0x04B0, 0x04B1, 0, 0x008}, {0x04BA, 0x04BB, 0, 0x208}, {0x04D8, 0x04D9, 0, 0x208},
    {0x04E8, 0x04E9, 0, 0x228},
};

// Returns a pointer into the static table, or null when the code lies in a gap between rows.
template <size_t N>
const EUROROW *FindRow(const EUROROW (&rows)[N], u16 code) {
  for (const EUROROW &r : rows)
    if (In(code, r.first, r.last)) return &r;
  return nullptr;
}

// The language row of a code of ranges 0..4; false when it has none.
bool LanguagesOf(u16 code, u32 *lang1, u32 *lang2) {
  const EUROROW *row = nullptr;
  switch (FindEuroCodeRange(code)) {
    case 0:
      // 'y' must be caught before the folding to capitals below: its mask lacks the bit 0x40000
      // that 'Y' has, so a language with that bit admits 'Y' but not 'y'.
      if (code == 'y') {
        row = &kLatinSmallY;
      } else {
        row = FindRow(kLatinBasic, IsLowerAlpha(code) ? static_cast<u16>(code - 0x20) : code);
      }
      break;
    case 1:
      // Rows for a single form match the exact code, without the 0x20 step used in the next loop.
      for (const LATIN1ROW &r : kLatin1Single) {
        if (r.code == code) {
          *lang1 = r.lang1;
          *lang2 = 0;
          return true;
        }
      }
      for (const LATIN1ROW &r : kLatin1) {
        if (r.code == code || r.code + 0x20 == code) {
          *lang1 = r.lang1;
          *lang2 = 0;
          return true;
        }
      }
      // 0xD7 and 0xF7 end here: they lie within range 1 but have no row. The outputs stay
      // unwritten on each false return, so callers must test the result before reading them.
      return false;
    case 2: row = FindRow(kLatinExA, code); break;
    case 3: row = FindRow(kGreek, code); break;
    case 4: row = FindRow(kCyrillic, code); break;
    default: return false;
  }
  if (row == nullptr) return false;
  *lang1 = row->lang1;
  *lang2 = row->lang2;
  return true;
}

// One common bit in either word is enough. With both language words 0 nothing passes, so callers
// treat that case beforehand where it matters.
bool Judge(const RCMODE *rc, u32 lang1, u32 lang2) {
  if (lang1 & rc->euroLang1) return true;
  return (lang2 & rc->euroLang2) != 0;
}

}  // namespace

int IsUpperAlpha(u16 c) { return In(c, 'A', 'Z'); }
int IsLowerAlpha(u16 c) { return In(c, 'a', 'z'); }
int IsAlphaMode(u16 c) { return IsUpperAlpha(c) || IsLowerAlpha(c); }
int IsNumericMode(u16 c) { return In(c, '0', '9'); }

// In Latin Extended-A capital and small letters alternate, but the parity changes along the way:
// capitals are even up to 0x136, odd from 0x139 to 0x147 (0x141 is one), even again from 0x14A and
// odd from 0x179. 0xD7 is left out as it is no letter.
int IsUpperEuropean(u16 c) {
  return In(c, 0xC0, 0xD6) || In(c, 0xD8, 0xDE) || (In(c, 0x100, 0x136) && Even(c)) ||
         (In(c, 0x139, 0x147) && Odd(c)) || (In(c, 0x14A, 0x176) && Even(c)) || c == 0x178 ||
         (In(c, 0x179, 0x17D) && Odd(c)) || c == 0x1A0 || c == 0x1AF || In(c, 0x386, 0x38F) ||
         In(c, 0x391, 0x3AB) || In(c, 0x401, 0x42F) || c == 0x490 || c == 0x492 || c == 0x496 ||
         c == 0x49A || c == 0x4A2 || c == 0x4AE || c == 0x4B0 || c == 0x4BA || c == 0x4D8 ||
         c == 0x4E8;
}

// Takes the opposite parity to IsUpperEuropean in the alternating stretches and skips 0xF7. 0xDF
// counts as small although ToUpper has no capital for it.
int IsLowerEuropean(u16 c) {
  return In(c, 0xDF, 0xF6) || In(c, 0xF8, 0xFF) || (In(c, 0x101, 0x137) && Odd(c)) ||
         c == 0x138 || (In(c, 0x13A, 0x148) && Even(c)) || c == 0x149 ||
         (In(c, 0x14B, 0x177) && Odd(c)) || (In(c, 0x17A, 0x17E) && Even(c)) || c == 0x1A1 ||
         c == 0x1B0 || c == 0x390 || In(c, 0x3AC, 0x3CE) || In(c, 0x430, 0x45F) || c == 0x491 ||
         c == 0x493 || c == 0x497 || c == 0x49B || c == 0x4A3 || c == 0x4AF || c == 0x4B1 ||
         c == 0x4BB || c == 0x4D9 || c == 0x4E9;
}

int IsEuropeanAlphabet(u16 c) { return IsUpperEuropean(c) || IsLowerEuropean(c); }
int IsUpperMode(u16 c) { return IsUpperAlpha(c) || IsUpperEuropean(c); }
int IsLowerMode(u16 c) { return IsLowerAlpha(c) || IsLowerEuropean(c); }

// Narrower than IsEuropeanAlphabet: letters such as 0xC6, 0xC7 and 0x104 are not in the list, so a
// European letter can still give 0.
int IsEuroAccentChars(u16 c) {
  static const u16 kRanges[][2] = {
      {0xC0, 0xC5},   {0xC8, 0xCF},   {0xD1, 0xD6},   {0xD9, 0xDD},   {0xE0, 0xE5},
      {0xE8, 0xEF},   {0xF1, 0xF6},   {0xF9, 0xFD},   {0xFF, 0x103},  {0x106, 0x10F},
      {0x112, 0x117}, {0x11A, 0x121}, {0x123, 0x12B}, {0x139, 0x13A}, {0x13D, 0x13E},
      {0x143, 0x144}, {0x147, 0x155}, {0x158, 0x15B}, {0x160, 0x161}, {0x164, 0x171},
      {0x178, 0x17E},
  };
  for (const auto &r : kRanges)
    if (In(c, r[0], r[1])) return 1;
  return 0;
}

// The number returned selects the table in LanguagesOf, and 5 means that no table applies. Ranges
// may include codes without a row, so a result below 5 does not prove that the code is a letter.
// Digits give 5.
int FindEuroCodeRange(u16 c) {
  if (IsAlphaMode(c)) return 0;
  if (In(c, 192, 255)) return 1;
  if (In(c, 256, 432)) return 2;
  if (In(c, 902, 974)) return 3;
  if (In(c, 1025, 1257)) return 4;
  return 5;
}

// Codes that are not capitals come back unchanged, and so do the few in the capital ranges that no
// rule below covers, such as 0x387.
u16 ToLower(u16 c) {
  if (!IsUpperMode(c)) return c;
  if (In(c, 'A', 'Z') || In(c, 0xC0, 0xD6) || In(c, 0xD8, 0xDE) || In(c, 0x391, 0x3AB) ||
      In(c, 0x410, 0x42F))
    return static_cast<u16>(c + 0x20);
  if ((In(c, 0x100, 0x136) && Even(c)) || (In(c, 0x139, 0x147) && Odd(c)) ||
      (In(c, 0x14A, 0x176) && Even(c)) || (In(c, 0x179, 0x17D) && Odd(c)) || c == 0x1A0 ||
      c == 0x1AF || c == 0x490 || c == 0x492 || c == 0x496 || c == 0x49A || c == 0x4A2 ||
      c == 0x4AE || c == 0x4B0 || c == 0x4BA || c == 0x4D8 || c == 0x4E8)
    return static_cast<u16>(c + 1);
  if (c == 0x178) return 0xFF;
  if (c == 0x386) return 0x3AC;
  // Accented Greek capitals lie at uneven distances from their small letters, hence the separate
  // steps: 0x388 + 37 is 0x3AD, and 0x38E + 63 is 0x3CD.
  if (In(c, 0x388, 0x38A)) return static_cast<u16>(c + 37);
  if (c == 0x38C) return 0x3CC;
  if (In(c, 0x38E, 0x38F)) return static_cast<u16>(c + 63);
  if (In(c, 0x401, 0x40F)) return static_cast<u16>(c + 0x50);
  return c;
}

// Not a strict inverse of ToLower: both 0x3C2 and 0x3C3 become 0x3A3, and ToLower turns that into
// 0x3C3 only.
u16 ToUpper(u16 c) {
  if (!IsLowerMode(c)) return c;
  if (In(c, 'a', 'z') || In(c, 0xE0, 0xF6) || In(c, 0xF8, 0xFE) || In(c, 0x3B1, 0x3C1) ||
      In(c, 0x3C3, 0x3CB) || In(c, 0x430, 0x44F))
    return static_cast<u16>(c - 0x20);
  // Must stay out of the 0x20 step above, which would turn 0xFF into 0xDF, a different letter.
  if (c == 0xFF) return 0x178;
  if ((In(c, 0x101, 0x137) && Odd(c)) || (In(c, 0x138, 0x148) && Even(c)) ||
      (In(c, 0x149, 0x177) && Odd(c)) || (In(c, 0x17A, 0x17E) && Even(c)) || c == 0x1A1 ||
      c == 0x1B0 || c == 0x491 || c == 0x493 || c == 0x497 || c == 0x49B || c == 0x4A3 ||
      c == 0x4AF || c == 0x4B1 || c == 0x4BB || c == 0x4D9 || c == 0x4E9)
    return static_cast<u16>(c - 1);
  if (c == 0x3AC) return 0x386;
  if (In(c, 0x3AD, 0x3AF)) return static_cast<u16>(c - 37);
  // The 0x20 step would give 0x3A2, which is no letter, so this form of sigma is sent to 0x3A3 by
  // hand.
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3CC) return 0x38C;
  if (In(c, 0x3CD, 0x3CE)) return static_cast<u16>(c - 63);
  if (In(c, 0x451, 0x45F)) return static_cast<u16>(c - 0x50);
  return c;
}

int IsSymbolMode(const RCMODE *rc, u16 c) {
  if (c == 10 || c == 26 || In(c, 33, 47) || In(c, 58, 64) || In(c, 91, 96) ||
      In(c, 123, 126) || In(c, 128, 140) || In(c, 143, 157) || In(c, 161, 191) || c == 215 ||
      c == 247)
    return 1;
  // 141 and 142 are symbols only under a certain language bit, so without rc they are refused. 159
  // is in none of the ranges above, as it serves as a letter code.
  u32 lang2 = rc != nullptr ? rc->euroLang2 : 0;
  if (c == 141) return (lang2 & 0x100) ? 1 : 0;
  if (c == 142) return (lang2 & 0x40) ? 1 : 0;
  return 0;
}

// Covers the printable ASCII punctuation only, and needs no rc as it has no cases that depend on
// language.
int IsMixSymbolMode(u16 c) {
  return In(c, 33, 47) || In(c, 58, 64) || In(c, 91, 96) || In(c, 123, 126);
}

int IsGestureMode(u16 c) { return c == 1 || In(c, 3, 15) || c == 24 || c == 31 || c == 32; }

int IsGestureExMode(u16 c) {
  if (In(c, 0x2006, 0x2010) || c == 0x2014 || c == 0x207D || c == 0x207E || c == 0x208D ||
      c == 0x208E || In(c, 0x2190, 0x2199) || c == 0x25DA || c == 0x25DB || c == 0x25E0 ||
      c == 0x25E1)
    return 1;
  // A braced list in a range-for is a std::initializer_list, which is why that header is included.
  for (u16 x : {0x250C, 0x250F, 0x2510, 0x2513, 0x2514, 0x2517, 0x2518, 0x251B})
    if (c == x) return 1;
  return 0;
}

// Leaves out the two-way arrows 0x2194 and 0x2195, which IsGestureExMode accepts.
int IsArrowCode(u16 c) { return In(c, 0x2190, 0x2193) || In(c, 0x2196, 0x2199); }

// The codes are ( ) * . ; < > ^ and ~ in ASCII.
int IsEmoticonMode(u16 c) {
  for (u16 x : {40, 41, 42, 46, 59, 60, 62, 94, 126})
    if (c == x) return 1;
  return 0;
}

// The codes are ! , . : ? and ~ in ASCII; the semicolon is not among them.
int IsEndPunctuationMode(u16 c) {
  for (u16 x : {33, 44, 46, 58, 63, 126})
    if (c == x) return 1;
  return 0;
}

int IsHonyongSymbol(u16 c) {
  for (u16 x : {10, 11, 33, 35, 36, 37, 38, 42, 47, 63, 64, 92})
    if (c == x) return 1;
  return 0;
}

// The alphanumeric model keeps capital Y with diaeresis under the
// internal code 159 (U+0178 on output); mode and language tests judge it
// as the letter it stands for.
static u16 AsLetter(u16 code) { return code == 159 ? 0x178 : code; }

int IsSameModeChar(const RCMODE *rc, u16 code) {
  if (rc == nullptr) return 0;
  // Has to come before the range tests: 159 itself is in range 5, while 0x178 is in range 2 and
  // counts as a capital.
  code = AsLetter(code);
  u32 mode = rc->recogMode;
  bool letters = (mode & 0xc0) != 0;
  if ((mode & RC_MODE_GESTURE) && IsGestureMode(code)) return 1;
  // Under a Cyrillic language either letter bit admits both cases, so with small letters alone a
  // capital 0x410 still passes. The Greek line below works alike. Which language uses the letter
  // is not checked here.
  if ((rc->euroLang2 & 0x3fb) && letters && FindEuroCodeRange(code) == 4) return 1;
  if ((rc->euroLang2 & 0x4) && letters && FindEuroCodeRange(code) == 3) return 1;
  if ((mode & RC_MODE_UPPER) && IsUpperMode(code)) return 1;
  if ((mode & RC_MODE_LOWER) && IsLowerMode(code)) return 1;
  if ((mode & RC_MODE_DIGIT) && IsNumericMode(code)) return 1;
  // Safe to return from directly only because it is the last test; a kind added after it would not
  // be reached in symbol mode.
  if (mode & RC_MODE_SYMBOL)
    return (rc->mixMode & 0x80) ? IsMixSymbolMode(code) : IsSymbolMode(rc, code);
  return 0;
}

int IsUserCharSet(u16 code) {
  int n = 0;
  const u16 *set = MGetUserCharSet(&n);
  for (int i = 0; set != nullptr && i < n; ++i)
    if (set[i] == code) return 1;
  return 0;
}

// Adds to the bits passed in the kinds of character that the user set holds. Only ASCII letters
// set a letter bit, so an accented letter in the set adds none.
u32 GetUserSetMode(u32 bits, const RCMODE *rc) {
  int n = 0;
  const u16 *set = MGetUserCharSet(&n);
  for (int i = 0; set != nullptr && i < n; ++i) {
    if (IsNumericMode(set[i])) bits |= RC_MODE_DIGIT;
    if (IsSymbolMode(rc, set[i])) bits |= RC_MODE_SYMBOL;
    if (IsUpperAlpha(set[i])) bits |= RC_MODE_UPPER;
    if (IsLowerAlpha(set[i])) bits |= RC_MODE_LOWER;
  }
  return bits;
}

int IsUserSetMode(u32 bits, u16 code, const RCMODE *rc) {
  const bool covered = ((bits & RC_MODE_DIGIT) && IsNumericMode(code)) ||
                       ((bits & RC_MODE_SYMBOL) && IsSymbolMode(rc, code)) ||
                       ((bits & RC_MODE_UPPER) && IsUpperAlpha(code)) ||
                       ((bits & RC_MODE_LOWER) && IsLowerAlpha(code));
  return covered ? 1 : 0;
}

// A user set restricts only the kinds it contains. With a set of '1' and '2', '7' is refused
// because digits are covered, while 'a' passes because letters are not. An empty or null set
// admits everything.
int IsUserSetAdmitted(const RCMODE *rc, u16 code) {
  int n = 0;
  const u16 *set = MGetUserCharSet(&n);
  if (n == 0 || set == nullptr) return 1;
  return IsUserSetMode(GetUserSetMode(0, rc), code, rc) ? IsUserCharSet(code) : 1;
}

// The conditional applies to the whole && expression, so both tests must pass: the user set can
// narrow what the mode admits but never widen it.
int IsSameMode(const RCMODE *rc, u16 code) {
  return IsSameModeChar(rc, code) && IsUserSetAdmitted(rc, code) ? 1 : 0;
}

int MatchingEuroLang(const RCMODE *rc, u16 code) {
  if (rc == nullptr) return 0;
  code = AsLetter(code);
  // With no language chosen, plain letters, digits and symbols match and European letters do not:
  // 'a' gives 1, 0xE9 gives 0.
  if (rc->euroLang1 == 0 && rc->euroLang2 == 0) return IsEuropeanAlphabet(code) ? 0 : 1;
  if (FindEuroCodeRange(code) == 5) return 1;
  u32 lang1, lang2;
  if (!LanguagesOf(code, &lang1, &lang2)) return 0;
  return Judge(rc, lang1, lang2) ? 1 : 0;
}

// Unlike MatchingEuroLang, this accepts letters only: a digit or symbol gives 0 whatever the
// languages.
int tavIsValidEuroAlpha(const RCMODE *rc, u16 code, int unused) {
  (void)unused;
  if (rc == nullptr || code == 0 || code == 5) return 0;
  code = AsLetter(code);
  int range = FindEuroCodeRange(code);
  if (range == 5) return 0;
  // Basic Latin passes without a lookup unless a euroLang2 bit in 0x3ffc00 is set, the span where
  // the masks of the basic letters differ. With 0x400 as the only language bit, 'A' passes and 'X'
  // does not, as its mask 0x3B8000 lacks that bit.
  if (range == 0 && (rc->euroLang2 & 0x3ffc00) == 0) return 1;
  u32 lang1, lang2;
  if (!LanguagesOf(code, &lang1, &lang2)) return 0;
  return Judge(rc, lang1, lang2) ? 1 : 0;
}

// Row i holds the digit i and its superscript, so the row index is also the digit's value. 1, 2
// and 3 have their superscripts in Latin-1, apart from the others.
const u16 _SquareNumTbl[10][2] = {
    {'0', 0x2070}, {'1', 0x00B9}, {'2', 0x00B2}, {'3', 0x00B3}, {'4', 0x2074},
    {'5', 0x2075}, {'6', 0x2076}, {'7', 0x2077}, {'8', 0x2078}, {'9', 0x2079},
};

// Searches the digit column, so the index leads to the superscript in the same row. 10 means not
// found and is one past the end, so it must be ruled out before the table is indexed.
int GetIndexOfSquareNum(u16 code) {
  for (int i = 0; i < 10; ++i)
    if (_SquareNumTbl[i][0] == code) return i;
  return 10;
}

// The reverse lookup, through the superscript column: 0x00B2 gives 2, and a plain '2' gives 10.
int GetIndexOfNumber(u16 code) {
  for (int i = 0; i < 10; ++i)
    if (_SquareNumTbl[i][1] == code) return i;
  return 10;
}

/*
 * Judges characters against the text line they stand on, using tables of code ranges and code
 * pairs. One path maps a code to an offset class and turns its box into a base line and a line
 * height. The other walks the pair tables for codes that share a shape, filters the rows by
 * recognition mode and candidate list, and tests the box against a known line to confirm a swap.
 * The walk keeps its place in one file-wide cursor: a First call opens it, Next calls go on from
 * it, and every pair lookup here moves it.
 */
#include "classifier/aoffset.h"

#include <cstddef>

#include "classifier/codeclass.h"

namespace {

// Both ends of a range are inclusive. A code that no range covers has class 0, so 'A' and 'b',
// whose boxes span the line as they are, have no row.
struct OFFSETRANGE {
  u16 first;
  u16 last;
  i32 cls;
};

const OFFSETRANGE _basicLatinInfo[] = {
    {'"', '"', 15},  {'\'', '\'', 15}, {'*', '+', 8},  {',', ',', 9},  {'-', '-', 13},
    {'.', '.', 10},  {'0', '0', 6},    {':', ':', 8},  {';', ';', 4},  {'=', '=', 8},
    {'^', '^', 14},  {'_', '_', 11},   {'`', '`', 15}, {'a', 'a', 1},  {'c', 'c', 1},
    {'e', 'e', 1},   {'g', 'g', 2},    {'i', 'i', 4},  {'j', 'j', 3},  {'m', 'o', 1},
    {'p', 'q', 2},   {'r', 's', 1},    {'t', 't', 4},  {'u', 'x', 1},  {'y', 'y', 2},
    {'z', 'z', 1},   {'~', '~', 12},
};
// Gaps carry meaning here: 0xC0 takes class 5, while 0xE0 has no row and so counts as class 0,
// like a plain capital.
const OFFSETRANGE _latin1Info[] = {
    {0xC0, 0xC5, 5}, {0xC7, 0xC7, 3}, {0xC8, 0xCF, 5}, {0xD1, 0xD6, 5}, {0xD9, 0xDD, 5},
    {0xE6, 0xE6, 1}, {0xE7, 0xE7, 2}, {0xF8, 0xF8, 1}, {0xFD, 0xFF, 3},
};
const OFFSETRANGE _latinExInfo[] = {
    {0x100, 0x100, 5}, {0x102, 0x102, 5}, {0x104, 0x104, 3}, {0x105, 0x105, 2},
    {0x106, 0x106, 5}, {0x10C, 0x10C, 5}, {0x10E, 0x10F, 5}, {0x112, 0x112, 5},
    {0x116, 0x116, 5}, {0x118, 0x118, 3}, {0x119, 0x119, 2}, {0x11A, 0x11A, 5},
    {0x11C, 0x11C, 5}, {0x11D, 0x11D, 3}, {0x11E, 0x11E, 5}, {0x11F, 0x11F, 3},
    {0x121, 0x123, 3}, {0x12A, 0x12A, 5}, {0x12E, 0x12F, 3}, {0x130, 0x130, 5},
    {0x131, 0x131, 1}, {0x136, 0x137, 3}, {0x139, 0x13A, 5}, {0x13B, 0x13C, 3},
    {0x13D, 0x13E, 5}, {0x143, 0x143, 5}, {0x145, 0x145, 3}, {0x146, 0x146, 2},
    {0x147, 0x147, 5}, {0x150, 0x150, 5}, {0x154, 0x154, 5}, {0x156, 0x156, 3},
    {0x157, 0x157, 2}, {0x158, 0x158, 5}, {0x15A, 0x15A, 5}, {0x15E, 0x15E, 3},
    {0x15F, 0x15F, 2}, {0x160, 0x160, 5}, {0x162, 0x163, 3}, {0x164, 0x165, 5},
    {0x16A, 0x16A, 5}, {0x16E, 0x16E, 5}, {0x170, 0x170, 5}, {0x172, 0x172, 3},
    {0x173, 0x173, 2}, {0x178, 0x179, 5}, {0x17B, 0x17B, 5}, {0x17D, 0x17D, 5},
};
const OFFSETRANGE _greekInfo[] = {
    {0x3AA, 0x3AB, 5}, {0x3AE, 0x3AE, 3}, {0x3B1, 0x3B1, 1}, {0x3B3, 0x3B3, 2},
    {0x3B5, 0x3B5, 1}, {0x3B7, 0x3B7, 2}, {0x3B9, 0x3BA, 1}, {0x3BC, 0x3BC, 2},
    {0x3BD, 0x3BD, 1}, {0x3BF, 0x3C0, 1}, {0x3C1, 0x3C2, 2}, {0x3C3, 0x3C5, 1},
    {0x3C6, 0x3C8, 2}, {0x3C9, 0x3C9, 1},
};
const OFFSETRANGE _cyrillicInfo[] = {
    {0x401, 0x401, 5}, {0x403, 0x403, 5}, {0x40C, 0x40C, 5}, {0x40E, 0x40E, 5},
    {0x40F, 0x40F, 3}, {0x419, 0x419, 5}, {0x426, 0x426, 3}, {0x429, 0x429, 3},
    {0x430, 0x430, 1}, {0x432, 0x433, 1}, {0x434, 0x434, 2}, {0x435, 0x436, 1},
    {0x437, 0x437, 2}, {0x438, 0x438, 1}, {0x43A, 0x43F, 1}, {0x440, 0x440, 2},
    {0x441, 0x442, 1}, {0x443, 0x443, 2}, {0x444, 0x444, 3}, {0x445, 0x445, 1},
    {0x446, 0x446, 2}, {0x447, 0x448, 1}, {0x449, 0x449, 2}, {0x44A, 0x44F, 1},
    {0x452, 0x452, 3}, {0x454, 0x455, 1}, {0x458, 0x458, 3}, {0x459, 0x45B, 1},
    {0x45E, 0x45E, 3}, {0x45F, 0x45F, 2},
};

// Takes the array by reference so that N is deduced and the loop knows its end. The ranges within
// each table do not overlap, so the order of rows has no effect as long as that stays true.
template <size_t N>
int ClassIn(const OFFSETRANGE (&t)[N], u16 code) {
  for (const OFFSETRANGE &r : t)
    if (code >= r.first && code <= r.last) return r.cls;
  return 0;
}

// The fields are the code as read, the code that may replace it, the number of the box test in
// AOFFSET_GetShiftMethod and the value returned when that test holds. A code may have several
// rows, and First and Next report them in table order: '9' gives 'q' before 'g'.
#define R(code, same, method, result) {code, same, method, result}
const SHIFTINFO _latinShiftInfo[] = {
    R('/', ',', 14, 1), R('J', ',', 14, 1), R('l', ',', 14, 1), R('1', ',', 14, 1),
    R('|', ',', 14, 1), R(')', ',', 14, 1), R('>', ',', 14, 1), R('}', ',', 14, 1),
    R(',', '/', 15, 1), R('`', ',', 14, 1), R('\\', ',', 14, 1), R('\\', '\'', 16, 1),
    R('/', '\'', 16, 1), R('.', '\'', 16, 1), R('C', '\'', 16, 1), R('c', '\'', 16, 1),
    R('(', '\'', 16, 1), R(')', '\'', 16, 1), R('>', '\'', 16, 1), R('}', '\'', 16, 1),
    R(',', '\'', 16, 1), R('J', '\'', 16, 1), R('1', '\'', 16, 1), R('l', '\'', 16, 1),
    R('-', '_', 17, 0), R('_', '-', 18, 0), R('9', 'q', 8, 0), R('9', 'g', 8, 0),
    R('C', 'c', 7, 0), R('O', 'o', 7, 0), R('P', 'p', 7, 0), R('S', 's', 7, 0),
    R('U', 'u', 7, 0), R('V', 'v', 7, 0), R('W', 'w', 7, 0), R('X', 'x', 7, 0),
    R('Z', 'z', 7, 0), R('c', 'C', 0, 0), R('g', '9', 0, 0), R('h', 'n', 7, 0),
    R('i', 0x130, 1, 0), R('l', 0x131, 7, 0), R('l', 'e', 7, 0), R('o', 'O', 0, 0),
    R('p', 'P', 2, 0), R('q', '9', 0, 0), R('s', 'S', 0, 0), R('u', 'U', 0, 0),
    R('v', 'V', 0, 0), R('w', 'W', 0, 0), R('x', 'X', 0, 0), R('z', 'Z', 0, 0),
    R(0xC7, 0xE7, 7, 0), R(0xD2, 0xF2, 6, 0), R(0xD3, 0xF3, 6, 0), R(0xD4, 0xF4, 6, 0),
    R(0xD5, 0xF5, 6, 0), R(0xD6, 0xF6, 6, 0), R(0xD8, 0xF8, 7, 0), R(0xD9, 0xF9, 6, 0),
    R(0xDA, 0xFA, 6, 0), R(0xDB, 0xFB, 6, 0), R(0xDC, 0xFC, 6, 0), R(0xDE, 0xFE, 9, 0),
    R(0xE7, 0xC7, 0, 0), R(0xED, 0x13A, 5, 0), R(0xF2, 0xD2, 1, 0), R(0xF3, 0xD3, 1, 0),
    R(0xF4, 0xD4, 1, 0), R(0xF5, 0xD5, 1, 0), R(0xF6, 0xD6, 1, 0), R(0xF8, 0xD8, 0, 0),
    R(0xF9, 0xD9, 1, 0), R(0xFA, 0xDA, 1, 0), R(0xFB, 0xDB, 1, 0), R(0xFC, 0xDC, 1, 0),
    R(0xFE, 0xDE, 3, 0), R(0x106, 0x107, 6, 0), R(0x107, 0x106, 1, 0), R(0x108, 0x109, 6, 0),
    R(0x109, 0x108, 1, 0), R(0x10C, 0x10D, 6, 0), R(0x10D, 0x10C, 1, 0), R(0x130, 'i', 6, 0),
    R(0x131, 'l', 4, 0), R(0x13A, 0xED, 6, 0), R(0x150, 0x151, 6, 0), R(0x151, 0x150, 1, 0),
    R(0x15A, 0x15B, 6, 0), R(0x15B, 0x15A, 1, 0), R(0x15E, 0x15F, 6, 0), R(0x15F, 0x15E, 7, 0),
    R(0x160, 0x161, 6, 0), R(0x161, 0x160, 1, 0), R(0x16A, 0x16B, 6, 0), R(0x16B, 0x16A, 1, 0),
    R(0x16E, 0x16F, 6, 0), R(0x16F, 0x16E, 1, 0), R(0x170, 0x171, 6, 0), R(0x171, 0x170, 1, 0),
    R(0x172, 0x173, 7, 0), R(0x173, 0x172, 0, 0), R(0x179, 0x17A, 6, 0), R(0x17A, 0x179, 1, 0),
    R(0x17B, 0x17C, 6, 0), R(0x17C, 0x17B, 1, 0), R(0x17D, 0x17E, 6, 0), R(0x17E, 0x17D, 1, 0),
    R(0x1A0, 0x1A1, 6, 0), R(0x1A1, 0x1A0, 0, 0), R(0x1AF, 0x1B0, 6, 0), R(0x1B0, 0x1AF, 0, 0),
};
// Pins the row count, so a row added or lost by accident stops the build; an intended change needs
// the new count here.
static_assert(sizeof(_latinShiftInfo) / sizeof(SHIFTINFO) == 112);

// A lookup compares the first column only, so a pair can be found from both sides just because it
// has two rows. Capitals use methods 6, 7 and 9, small letters 0, 1 and 3.
const SHIFTINFO _cyrillicShiftInfo[] = {
    R(0x403, 0x453, 6, 0), R(0x404, 0x454, 7, 0), R(0x405, 0x455, 7, 0), R(0x407, 0x457, 6, 0),
    R(0x409, 0x459, 7, 0), R(0x40A, 0x45A, 7, 0), R(0x40C, 0x45C, 6, 0), R(0x40D, 0x45D, 6, 0),
    R(0x40E, 0x45E, 6, 0), R(0x40F, 0x45F, 7, 0), R(0x412, 0x432, 7, 0), R(0x413, 0x433, 7, 0),
    R(0x416, 0x436, 7, 0), R(0x417, 0x437, 7, 0), R(0x418, 0x438, 7, 0), R(0x419, 0x439, 6, 0),
    R(0x41A, 0x43A, 7, 0), R(0x41B, 0x43B, 7, 0), R(0x41C, 0x43C, 7, 0), R(0x41D, 0x43D, 7, 0),
    R(0x41E, 0x43E, 7, 0), R(0x41F, 0x43F, 7, 0), R(0x420, 0x440, 7, 0), R(0x421, 0x441, 7, 0),
    R(0x422, 0x442, 7, 0), R(0x423, 0x443, 7, 0), R(0x424, 0x444, 9, 0), R(0x425, 0x445, 7, 0),
    R(0x426, 0x446, 7, 0), R(0x427, 0x447, 7, 0), R(0x428, 0x448, 7, 0), R(0x429, 0x449, 7, 0),
    R(0x42A, 0x44A, 7, 0), R(0x42B, 0x44B, 7, 0), R(0x42C, 0x44C, 7, 0), R(0x42D, 0x44D, 7, 0),
    R(0x42E, 0x44E, 7, 0), R(0x42F, 0x44F, 7, 0), R(0x490, 0x491, 6, 0), R(0x492, 0x493, 7, 0),
    R(0x496, 0x497, 7, 0), R(0x49A, 0x49B, 7, 0), R(0x4A2, 0x4A3, 7, 0), R(0x4AE, 0x4AF, 7, 0),
    R(0x4B0, 0x4B1, 7, 0), R(0x4D8, 0x4D9, 7, 0), R(0x4E8, 0x4E9, 7, 0), R(0x453, 0x403, 1, 0),
    R(0x454, 0x404, 0, 0), R(0x455, 0x405, 0, 0), R(0x457, 0x407, 1, 0), R(0x459, 0x409, 0, 0),
    R(0x45A, 0x40A, 0, 0), R(0x45C, 0x40C, 1, 0), R(0x45D, 0x40D, 1, 0), R(0x45E, 0x40E, 1, 0),
    R(0x45F, 0x40F, 0, 0), R(0x432, 0x412, 0, 0), R(0x433, 0x413, 0, 0), R(0x436, 0x416, 0, 0),
    R(0x437, 0x417, 0, 0), R(0x438, 0x418, 0, 0), R(0x439, 0x419, 1, 0), R(0x43A, 0x41A, 0, 0),
    R(0x43B, 0x41B, 0, 0), R(0x43C, 0x41C, 0, 0), R(0x43D, 0x41D, 0, 0), R(0x43E, 0x41E, 0, 0),
    R(0x43F, 0x41F, 0, 0), R(0x440, 0x420, 0, 0), R(0x441, 0x421, 0, 0), R(0x442, 0x422, 0, 0),
    R(0x443, 0x423, 0, 0), R(0x444, 0x424, 3, 0), R(0x445, 0x425, 0, 0), R(0x446, 0x426, 0, 0),
    R(0x447, 0x427, 0, 0), R(0x448, 0x428, 0, 0), R(0x449, 0x429, 0, 0), R(0x44A, 0x42A, 0, 0),
    R(0x44B, 0x42B, 0, 0), R(0x44C, 0x42C, 0, 0), R(0x44D, 0x42D, 0, 0), R(0x44E, 0x42E, 0, 0),
    R(0x44F, 0x42F, 0, 0), R(0x491, 0x490, 1, 0), R(0x493, 0x492, 0, 0), R(0x497, 0x496, 0, 0),
    R(0x49B, 0x49A, 0, 0), R(0x4A3, 0x4A2, 0, 0), R(0x4AF, 0x4AE, 0, 0), R(0x4B1, 0x4B0, 0, 0),
    R(0x4D9, 0x4D8, 0, 0), R(0x4E9, 0x4E8, 0, 0),
};
static_assert(sizeof(_cyrillicShiftInfo) / sizeof(SHIFTINFO) == 94);

// Pairs here need not be two cases of one letter, nor run both ways: 0x3A3 leads to 0x3B5, but
// 0x3B5 leads to 0x395 alone.
const SHIFTINFO _greekShiftInfo[] = {
    R(0x395, 0x3B5, 7, 0), R(0x396, 0x3C4, 10, 0), R(0x399, 0x3B9, 7, 0), R(0x39A, 0x3BA, 7, 0),
    R(0x39F, 0x3BF, 7, 0), R(0x3A0, 0x3C0, 7, 0), R(0x3A1, 0x3C1, 7, 0), R(0x3A3, 0x3B5, 7, 0),
    R(0x3A4, 0x3C4, 7, 0), R(0x3A6, 0x3C6, 9, 0), R(0x3A7, 0x3C7, 7, 0), R(0x3A8, 0x3C8, 7, 0),
    R(0x3B5, 0x395, 0, 0), R(0x3B6, 0x3C4, 10, 0), R(0x3B9, 0x399, 0, 0), R(0x3BA, 0x39A, 0, 0),
    R(0x3BF, 0x39F, 0, 0), R(0x3C0, 0x3A0, 0, 0), R(0x3C1, 0x3A1, 0, 0), R(0x3C4, 0x3A4, 0, 0),
    R(0x3C6, 0x3A6, 3, 0), R(0x3C7, 0x3A7, 0, 0), R(0x3C8, 0x3A8, 0, 0),
};
static_assert(sizeof(_greekShiftInfo) / sizeof(SHIFTINFO) == 23);
#undef R

// The cursor remembers a table and a row but not what was searched for, so a Next call must repeat
// the code and sameShape of its First call. Since there is a single cursor, two searches cannot be
// interleaved.
struct SHIFTPOS {
  const SHIFTINFO *table;
  int rows;
  int index;  // -1: no search open
};
SHIFTPOS _shiftPos = {nullptr, 0, -1};

// The bounds match those of AOFFSET_GetOffsetOfCode: 460 is 0x1CC, 900 to 974 is 0x384 to 0x3CE,
// 1025 to 1169 is 0x401 to 0x491. On false neither output is written.
bool PickTable(u16 code, const SHIFTINFO **table, int *rows) {
  if (code <= 460) {
    *table = _latinShiftInfo;
    *rows = sizeof(_latinShiftInfo) / sizeof(SHIFTINFO);
  } else if (code >= 1025 && code <= 1169) {
    *table = _cyrillicShiftInfo;
    *rows = sizeof(_cyrillicShiftInfo) / sizeof(SHIFTINFO);
  } else if (code >= 900 && code <= 974) {
    *table = _greekShiftInfo;
    *rows = sizeof(_greekShiftInfo) / sizeof(SHIFTINFO);
  } else {
    return false;
  }
  return true;
}

bool Qualifies(const RCMODE *rc, const SHIFTINFO &row, u16 code, u16 sameShape,
               const RCRESULT *cands) {
  if (row.code != code) return false;
  // A named pair had its mode checked once, in AOFFSET_GetFirstShiftInfo. With sameShape 0 the
  // partner is known only from the row, so the mode test has to run for each row.
  if (sameShape != 0) return row.sameShape == sameShape && AOFFSET_IsInCand(rc, cands, row.sameShape);
  return AOFFSET_IsSameMode(rc, row.sameShape) && AOFFSET_IsInCand(rc, cands, row.sameShape);
}

// Continues the open search from the row after the cursor.
int Search(const RCMODE *rc, u16 code, u16 sameShape, SHIFTINFO *out, const RCRESULT *cands) {
  // The scan begins at the row under the cursor itself, because the callers have already placed
  // it: at 0 for First, one past the last match for Next. A negative index means that no search is
  // open.
  if (_shiftPos.index < 0 || _shiftPos.table == nullptr) return 0;
  for (int i = _shiftPos.index; i < _shiftPos.rows; ++i) {
    if (Qualifies(rc, _shiftPos.table[i], code, sameShape, cands)) {
      _shiftPos.index = i;
      if (out != nullptr) *out = _shiftPos.table[i];
      return 1;
    }
  }
  // Running out of rows closes the search, so later Next calls return 0 until a First call opens a
  // new one. The caller's out keeps its former contents.
  _shiftPos.index = -1;
  return 0;
}

}  // namespace

// The first three tests run upwards, each starting where the last one ended: 0x131 is 305, passes
// two of them and gets class 1 from _latinExInfo. Codes between the blocks or above 1169, such as
// 0x20AC, get 0.
int AOFFSET_GetOffsetOfCode(u16 code) {
  if (code <= 126) return ClassIn(_basicLatinInfo, code);
  if (code <= 255) return ClassIn(_latin1Info, code);
  if (code <= 460) return ClassIn(_latinExInfo, code);
  if (code >= 900 && code <= 974) return ClassIn(_greekInfo, code);
  if (code >= 1025 && code <= 1169) return ClassIn(_cyrillicInfo, code);
  return 0;
}

// Works back from a character's box to the line it implies. On a zero code or a null pointer it
// returns 0 and leaves out untouched.
int AOFFSET_GetBasePosition(u16 code, const RCRECT *box, BASEPOS *out) {
  if (code == 0 || box == nullptr || out == nullptr) return 0;
  int T = box->top, L = box->left, R = box->right, B = box->bottom;
  // The bottom row belongs to the box, so H counts rows and D is the distance between the outer
  // ones: top 100 and bottom 139 give H 40 and D 39. The two are not interchangeable in the
  // formulas below.
  int H = B + 1 - T, D = B - T, W = R - L;
  int cls = AOFFSET_GetOffsetOfCode(code);
  out->offsetClass = cls;
  out->centerX = static_cast<i16>((L + R) / 2);
  int base, height;
  // Each case undoes the way its class sits on the line. For top 100 and bottom 139, 'j' (class 3)
  // has its base inside the box at (100 + 278) / 3 = 126 and height 80 / 3 = 26, while '0' (class
  // 6) has it below the box at 139 + 10 = 149 with height 200 / 4 = 50.
  switch (cls) {
    case 0: case 17: base = B; height = H; break;
    case 1: base = B; height = 2 * H; break;
    case 2: base = (T + B) / 2; height = H; break;
    case 3: base = (T + 2 * B) / 3; height = 2 * H / 3; break;
    case 4: base = B; height = 5 * H / 4; break;
    case 5: base = B; height = 2 * H / 3; break;
    case 6: base = B + H / 4; height = 5 * H / 4; break;
    case 8: base = B + H / 2; height = 2 * H; break;
    // A very small comma gives no usable scale, so D below 8 yields a fixed height of 21; D 9
    // yields 30.
    case 9: base = (T + B) / 2; height = D < 8 ? 21 : 3 * D + 3; break;
    case 10: base = (T + B) / 2; height = 1; break;
    case 11: base = (T + B) / 2; height = 3 * W / 2; break;
    case 12: case 13: base = B + W; height = 3 * W / 2; break;
    case 14: base = B + 3 * D / 2; height = 5 * D / 2; break;
    // The mark hangs from the top of the line, so the base is measured down from T and height must
    // be set first: T 100 and D 39 give height 200 / 2 = 100 and base 200.
    case 15: height = D < 8 ? 21 : (5 * D + 5) / 2; base = T + height; break;
    case 16: base = B + W / 2; height = W; break;
    default: return 1;  // class 7: the line is not written
  }
  // Results can exceed the box several times over, so the sums run in int and are narrowed only at
  // the end.
  out->baseY = static_cast<i16>(base);
  out->height = static_cast<i16>(height);
  return 1;
}

int AOFFSET_IsSameMode(const RCMODE *rc, u16 s) {
  if (rc == nullptr) return 0;
  u32 m = rc->recogMode;
  // With a letter bit and a language set, the language tables decide alone. Digits and symbols
  // then fail even if their own mode bits are on, and capital and small bits are not looked at,
  // which is why AOFFSET_GetShiftMethod tests those itself.
  if ((m & 0xc0) && ((rc->euroLang1 | rc->euroLang2) & 0x7fffffff)) return tavIsValidEuroAlpha(rc, s);
  if ((m & RC_MODE_SYMBOL) && ((rc->mixMode & 0x80) ? IsMixSymbolMode(s) : IsSymbolMode(rc, s)))
    return 1;
  if ((m & RC_MODE_UPPER) && IsUpperAlpha(s)) return 1;
  if ((m & RC_MODE_LOWER) && IsLowerAlpha(s)) return 1;
  if ((m & RC_MODE_DIGIT) && IsNumericMode(s)) return 1;
  return 0;
}

// A code listed here may be offered as a same shape only if the recognizer also proposed it;
// AOFFSET_IsInCand passes other codes without looking at the list.
int AOFFSET_SensitiveCode(u16 c) {
  return c == 'g' || c == '9' || c == 'e' || c == 'q' || c == ',' || c == '\'';
}

int AOFFSET_IsInCand(const RCMODE *rc, const RCRESULT *cands, u16 code) {
  if (!AOFFSET_SensitiveCode(code)) return 1;
  if (cands == nullptr || cands->count <= 0) return 0;
  // The loop ends at the first candidate over the limit, so the list must be sorted by rising
  // dist. A 'q' at 300 passes under 1000 but not under 80.
  int limit = (rc != nullptr && (rc->mixMode & 0x3f8)) ? 80 : 1000;
  for (int i = 0; i < cands->count && i < RC_MAX_CANDS && cands->cand[i].dist <= limit; ++i)
    if (cands->cand[i].code == code) return 1;
  return 0;
}

int AOFFSET_GetFirstShiftInfo(const RCMODE *rc, u16 code, u16 sameShape, SHIFTINFO *out,
                              const RCRESULT *cands) {
  // Resetting first means that each early return below leaves the search closed, and a following
  // Next call finds nothing instead of resuming an older search.
  _shiftPos = SHIFTPOS{nullptr, 0, -1};
  if (sameShape != 0 && !AOFFSET_IsSameMode(rc, sameShape)) return 0;
  if (!PickTable(code, &_shiftPos.table, &_shiftPos.rows)) return 0;
  _shiftPos.index = 0;
  return Search(rc, code, sameShape, out, cands);
}

int AOFFSET_GetNextShiftInfo(const RCMODE *rc, u16 code, u16 sameShape, SHIFTINFO *out,
                             const RCRESULT *cands) {
  if (_shiftPos.index < 0) return 0;
  // Steps off the row returned last; without this the search would find the same row again.
  ++_shiftPos.index;
  return Search(rc, code, sameShape, out, cands);
}

// Asks for partners of any code by passing sameShape 0. The return value 0 can stand for "none"
// because no row has 0 as its partner.
u16 AOFFSET_GetFirstSameShapeCode(const RCMODE *rc, u16 code, const RCRESULT *cands) {
  SHIFTINFO row;
  return AOFFSET_GetFirstShiftInfo(rc, code, 0, &row, cands) ? row.sameShape : 0;
}

u16 AOFFSET_GetNextSameShapeCode(const RCMODE *rc, u16 code, const RCRESULT *cands) {
  SHIFTINFO row;
  return AOFFSET_GetNextShiftInfo(rc, code, 0, &row, cands) ? row.sameShape : 0;
}

// Counts offset classes, not codes: for '9' the partners 'q' and 'g' are both class 2 and make 1.
// It runs the cursor to the end, so a search the caller had open is lost.
int AOFFSET_GetNumSameShapeCode(const RCMODE *rc, u16 code, const RCRESULT *cands) {
  bool seen[32] = {};
  int distinct = 0;
  for (u16 s = AOFFSET_GetFirstSameShapeCode(rc, code, cands); s != 0;
       s = AOFFSET_GetNextSameShapeCode(rc, code, cands)) {
    int cls = AOFFSET_GetOffsetOfCode(s);
    if (cls >= 0 && cls < 32 && !seen[cls]) {
      seen[cls] = true;
      ++distinct;
    }
  }
  return distinct;
}

// Opens a pair search of its own, so it must not be called inside a First/Next loop that still has
// rows to visit.
int AOFFSET_GetShiftMethod(const RCMODE *rc, const RCRESULT *cands, u16 code, u16 sameShape,
                           int h, int y, const RCRECT *box) {
  if (code == 0 || sameShape == 0 || box == nullptr || rc == nullptr) return 2;
  SHIFTINFO row;
  if (!AOFFSET_GetFirstShiftInfo(rc, code, sameShape, &row, cands)) return 2;
  int method = row.method;
  // Methods 0 to 3 lead to the capital side and need that mode bit; 4 to 10 need the small-letter
  // bit.
  if (method <= 3 && !(rc->recogMode & RC_MODE_UPPER)) return 2;
  if (method >= 4 && method <= 10 && !(rc->recogMode & RC_MODE_LOWER)) return 2;
  int T = box->top, B = box->bottom;
  // For y 50 and h 40, Yt is 11, the top row of the line, and Y15 is -9, the top of a line half as
  // high again, which the accented capitals are measured with.
  int Yt = y - h + 1, Y15 = y + 1 - 3 * h / 2, H = B + 1 - T, D = B - T;
  bool holds;
  // Limits between y and Yt are multiplied out so that no division rounds them. With y 50 and h
  // 40, method 0 needs 5 * T <= 94, so T up to 18, and method 7 needs 3 * T >= 72, so T from 24. A
  // box between the two confirms neither direction.
  switch (method) {
    case 0: case 4: holds = 5 * T <= y + 4 * Yt; break;
    case 1: case 5: holds = 5 * T <= y + 4 * Y15; break;
    case 2: holds = 4 * T <= y + 3 * Yt; break;
    case 3: holds = B <= y; break;
    case 6: holds = 10 * T >= 3 * y + 7 * Y15; break;
    case 7: holds = 3 * T >= y + 2 * Yt; break;
    case 8: holds = 2 * T >= y + Yt; break;
    case 9: holds = B >= y; break;
    case 10: holds = 3 * T >= y + 2 * Yt && 4 * B <= 4 * y + h / 2; break;
    case 11: holds = B <= y + 1 - h / 3 && 2 * H <= h; break;
    case 12: holds = y + 1 - h / 3 < B && B <= y + h / 3 && h / 2 < H && H <= 3 * h / 2; break;
    case 13: holds = H > 5 * h / 4 && B >= y; break;
    // Methods 14 to 16 part marks by size and place. With y 50 and h 40, a comma needs D up to 20
    // and T from 38, a slash D from 20 and T up to 30, an apostrophe D up to 20 and B up to 30.
    case 14: holds = 2 * D <= h && T >= y + 1 - h / 3; break;
    case 15: holds = 2 * D >= h && T <= y - h / 2; break;
    case 16: holds = 2 * D <= h && B <= y - h / 2; break;
    // 17 and 18 share the limit y - h / 3, so one box cannot turn '-' into '_' and also '_' into
    // '-'.
    case 17: holds = T > y - h / 3; break;
    case 18: holds = B <= y - h / 3; break;
    default: holds = false; break;
  }
  return holds ? row.result : 2;
}

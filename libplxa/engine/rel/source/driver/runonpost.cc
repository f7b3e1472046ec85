// The context automaton of the connected-writing path search and the
// case patterns and height corrections of its best paths.
#include <cstddef>
#include <cstring>

#include "classifier/codeclass.h"
#include "classifier/inkc.h"
#include "driver/charpost.h"
#include "driver/runon.h"
#include "driver/tavpen.h"
#include "wrapper/plxa_main.h"

namespace {

// The order is that of the columns of kNext, because RUNON_CheckContext uses the class minus kL as
// the column index. A new or moved class needs the same change in every row.
enum : int { kL = 50, kU = 51, kD = 52, kA = 53, kG = 54, kX = 55 };
constexpr i32 F = RUNON_FORBIDDEN;

constexpr u16 _setL[] = {'a', 'b', 'd', 'e', 'f', 'h', 'i', 'j', 'm', 'r', 't'};
constexpr u16 _setU[] = {'A', 'B', 'D', 'E', 'F', 'G', 'H', 'J', 'L', 'M', 'N', 'Q', 'R', 'T'};
constexpr u16 _setD[] = {'3', '4', '6', '8'};
constexpr u16 _setLU[] = {'k', 'K', 'c', 'p', 'u', 'v', 'w', 'x', 'y', 'C', 'P', 'U', 'V', 'W', 'X', 'Y'};
constexpr u16 _setLD[] = {'g', 'n', 'q', '7', '9'};
// RUNON_GetCharType does not test this set. Apart from l and I, which it classes earlier, these
// characters fall through to kX. RUNON_ChangeCase uses the set to find shapes whose case shows in
// their height.
constexpr u16 _setLUD[] = {'l', 'o', 'z', 'I', 'O', 'Z', '0', '1', '2', 's', 'S', '5'};

template <size_t N>
bool In(const u16 (&set)[N], u16 code) {
  return RUNON_InSet(set, code, static_cast<int>(N)) != 0;
}

// Next states by class L U D A G X; rows of states that share a row are
// repeated.
constexpr i32 kNext[26][6] = {
    {1, 2, 3, 4, 5, 6},       {1, F, 7, 1, 1, 1},       {8, 9, 10, 11, 12, 13},
    {14, 15, 3, 16, 3, 3},    {1, 9, 7, 17, 18, 19},    {1, 15, 3, 20, 5, 21},
    {1, 9, 3, 17, 22, 23},    {F, F, 7, F, 7, 7},       {8, F, F, 8, 8, 8},
    {F, 9, 10, 9, 10, 9},     {F, F, 10, F, 10, 10},    {8, 9, 10, 11, 12, 13},
    {8, F, 10, 8, 12, 12},    {8, 9, 10, 11, 12, 13},   {14, F, F, 14, 14, 14},
    {F, 15, F, 15, F, 15},    {14, 15, F, 16, 14, 16},  {1, 9, 7, 17, 18, 19},
    {1, F, 7, 1, 18, 18},     {1, 9, 7, 17, 18, 19},    {1, 15, 7, 20, 1, 21},
    {1, 15, 3, 20, 24, 21},   {1, 15, 3, 1, 22, 22},    {1, 9, 3, 25, 22, 23},
    {1, 15, 3, 1, 24, 21},    {1, 9, 3, 25, 22, 25},
};

// The class of a character that took more than one stroke, or that is
// not the first of the word: shapes that cannot stand alone.
int Refine(int k, u16 code) {
  // Narrows just the two ambiguous classes. A 7 of several strokes moves from kG to kD, and a Z
  // from kX to kA, while a 9 stays kG.
  if (k != kG && k != kX) return k;
  if (code == '5' || code == '0' || code == '7') return kD;
  if (code == 'Z' || code == 'z') return kA;
  if (code == 'I') return kU;
  if (code == 'n') return kL;
  return k;
}

// These accented letters count for both cases. The test has to come before the plain Latin-1
// ranges in RUNON_SetPostPssMode, which would otherwise give 199 to kU and 231 to kL.
bool SameShapeEuropean(u16 c) {
  if (c == 199 || c == 231 || (c >= 210 && c <= 214) || (c >= 217 && c <= 220) ||
      (c >= 242 && c <= 246) || (c >= 249 && c <= 252))
    return true;
  return (c >= 262 && c <= 269) || (c >= 332 && c <= 337) || (c >= 346 && c <= 353) ||
         (c >= 360 && c <= 373) || (c >= 377 && c <= 382);
}

// The three tests overlap: kA counts as lower and upper, kG as lower and digit, and kX as none of
// them. One character can therefore add to two totals.
bool IsL(int k) { return k == kL || k == kA || k == kG; }
bool IsU(int k) { return k == kU || k == kA; }
bool IsD(int k) { return k == kD || k == kG; }

// The best split of a two-part pattern: score = before(k) for positions
// before s plus after(k) from s on; the first (or last) best s.
template <class Before, class After>
int BestSplit(const int *cls, int n, Before before, After after, bool last, int *split) {
  int best = -1;
  // Both parts keep at least one character. With n below 2 the loop does not run, the result is -1
  // and split is left untouched. For classes L L D, tested as lower then digit, s = 1 scores 2 and
  // s = 2 scores 3, so the split is 2.
  for (int s = 1; s < n; ++s) {
    int score = 0;
    for (int k = 0; k < n; ++k) score += k < s ? (before(cls[k]) ? 1 : 0) : (after(cls[k]) ? 1 : 0);
    if (score > best || (last && score == best)) {
      best = score;
      *split = s;
    }
  }
  return best;
}

// The character's stroke span [first, end) within the word.
void Span(const RUNONRES *path, int k, int *first, int *end) {
  // A path stores stroke counts, not positions, so the start is the sum of the counts before k.
  // Counts 2, 1, 3 put character 2 at strokes 3 to 5.
  int s = 0;
  for (int i = 0; i < k; ++i) s += path->strokes[i];
  *first = s;
  *end = s + path->strokes[k];
}

void CharTopBottom(const RUNONBOUND *bounds, const RUNONRES *path, int k, int *t, int *b) {
  int first, end;
  Span(path, k, &first, &end);
  *t = 32767;
  *b = -32768;
  for (int s = first; s < end && s < bounds->nStrokes; ++s) {
    if (bounds->top[s] < *t) *t = bounds->top[s];
    if (bounds->bottom[s] > *b) *b = bounds->bottom[s];
  }
  // A character with no stroke inside the bounds gets a zero height instead of the inverted start
  // values.
  if (*t > *b) *t = *b = 0;
}

bool OneOf(u16 c, const char *set) {
  for (; *set; ++set)
    if (c == static_cast<unsigned char>(*set)) return true;
  return false;
}

}  // namespace

int RUNON_InSet(const u16 *set, u16 code, int count) {
  for (int k = 0; k < count; ++k)
    if (set[k] == code) return 1;
  return 0;
}

int RUNON_GetCharType(u16 c) {
  // q and g are also in _setLD, so testing them here first makes them lower case. From that set,
  // n, 7 and 9 are left to reach kG.
  if (c == 'q' || c == 'g' || c == 'l' || In(_setL, c)) return kL;
  if (c == 'I' || In(_setU, c)) return kU;
  if (In(_setD, c)) return kD;
  if (In(_setLU, c)) return kA;
  if (In(_setLD, c)) return kG;
  return kX;
}

// One step of the automaton: a state and a character of s strokes give the next state, or F when
// the character may not follow.
i32 RUNON_CheckContext(int state, u16 code, int s) {
  // A full stop or an empty code is transparent to the context. This comes before the range test,
  // so the state is returned unchanged whatever its value.
  if (code == 46 || code == RC_EMPTY_CODE) return state;
  int k = RUNON_GetCharType(code);
  if (s > 1) k = Refine(k, code);
  if (state < 0 || state > 25) return F;
  // From state 0 an a leads to state 1. There an A is forbidden but a 3 leads to state 7, and from
  // 7 a further a is forbidden, so lower case followed by digits cannot turn back into letters.
  return kNext[state][k - kL];
}

// Classes a character for the pattern vote. Unlike RUNON_GetCharType it knows accented letters and
// looks at the position in the word.
int RUNON_SetPostPssMode(u16 c, const RUNONRES *path, int position, int length) {
  if (c == 'q' || c == 'g' || c == 'l') return kL;
  // A one-stroke n at either end of the word is taken as a letter. Elsewhere it falls through to
  // _setLD and stays open between n and 7.
  if (c == 'n' && (position == 0 || position == length - 1) && path->strokes[position] == 1) return kL;
  if (c == 'I') return kU;
  if (In(_setL, c)) return kL;
  if (In(_setU, c)) return kU;
  if (In(_setD, c)) return kD;
  if (In(_setLU, c)) return kA;
  if (SameShapeEuropean(c)) return kA;
  if (c >= 192 && c <= 223) return kU;
  if (c >= 224 && c <= 255) return kL;
  if (c >= 256 && c <= 432) {
    if (IsUpperEuropean(c)) return kU;
    if (IsLowerEuropean(c)) return kL;
  }
  if (In(_setLD, c)) return kG;
  return kX;
}

// Picks the case pattern that fits the most characters: 1 lower, 2 upper, 3 digits, 7 lower then
// digits, 8 capital then lower, 10 upper then digits, 14 digits then lower, 15 digits then upper.
// Split is written just for the two-part patterns 7, 10, 14 and 15, at the index of the pattern.
// The path must have 1 to 20 characters, since cls holds 20 and cls[0] is read.
int RUNON_GetPostPssInfo(int split[16], const RUNONRES *path, int n) {
  int cls[20];
  int cl = 0, cu = 0, cd = 0;
  bool hasS = false;
  for (int k = 0; k < n; ++k) {
    int c = RUNON_SetPostPssMode(path->word[k], path, k, n);
    if (path->strokes[k] > 1) c = Refine(c, path->word[k]);
    cls[k] = c;
    cl += IsL(c);
    cu += IsU(c);
    cd += IsD(c);
    if (path->word[k] == 'S' || path->word[k] == 's') hasS = true;
  }
  int pattern, score;
  // Digits win a tie with the leading letter class. The exception is a three-way tie in a word
  // holding an S or s, which is read as lower case.
  if (cu < cl) pattern = cd < cl ? 1 : 3;
  else if (cl == cu) pattern = cd > cu ? 3 : cd < cu ? 1 : (hasS ? 1 : 3);
  else pattern = cd < cu ? 2 : 3;
  score = pattern == 1 ? cl : pattern == 2 ? cu : cd;

  int s = 0;
  int v = BestSplit(cls, n, IsL, IsD, false, &s);
  // Each later pattern must score strictly more, so on equal scores the simpler or earlier pattern
  // stays.
  if (v > score) {
    score = v;
    pattern = 7;
    split[7] = s;
  }
  // The lower-case total is reused with the first character counted as a capital. For Bad the
  // classes are U L L: cl is 2, the first adds 1, and 3 beats pattern 1. A first character of
  // class kA is already in cl, so such a word stays pattern 1 and its initial is left to the
  // height test.
  v = cls[0] == kU ? cl + 1 : cls[0] == kA ? cl : cl - 1;
  if (v > score) {
    score = v;
    pattern = 8;
  }
  v = BestSplit(cls, n, IsU, IsD, false, &s);
  if (v > score) {
    score = v;
    pattern = 10;
    split[10] = s;
  }
  // Ties go to the last split, so undecided characters join the digits. In 3oa with single strokes
  // the classes are D X L, splits 1 and 2 both score 2, and 2 is taken, which lets the o become 0.
  v = BestSplit(cls, n, IsD, IsL, true, &s);
  if (v > score) {
    score = v;
    pattern = 14;
    split[14] = s;
  }
  v = BestSplit(cls, n, IsD, IsU, true, &s);
  if (v > score) {
    pattern = 15;
    split[15] = s;
  }
  return pattern;
}

// Rewrites characters [from, to) as the lower-case letters they resemble, including digits and
// capitals of another letter: 6 and G become b, 8 and 9 become q. Characters without a case here,
// such as A or R, stay.
void RUNON_IntoLower(RUNONRES *path, int from, int to) {
  for (int k = from; k < to; ++k) {
    u16 &c = path->word[k];
    switch (c) {
      case '1': c = 'l'; break;
      case '2': case 'Z': c = 'z'; break;
      case '6': case 'B': case 'G': c = 'b'; break;
      case '7': case 'N': c = 'n'; break;
      case '8': case '9': c = 'q'; break;
      case 'C': case 'D': case 'F': case 'H': case 'J': case 'K': case 'M': case 'O': case 'P':
      case 'S': case 'T': case 'U': case 'V': case 'W': case 'X': case 'Y':
        c = static_cast<u16>(c + 32);
        break;
      default:
        // Latin-1 capitals (not the multiplication sign) and Latin
        // Extended-A.
        if (c >= 192 && c <= 222 && c != 215) c = static_cast<u16>(c + 32);
        else if (c >= 256 && c <= 432) c = ToLower(c);
        break;
    }
  }
}

// The upper-case counterpart works by shape too, so 6 becomes O and g becomes S. Unlisted letters
// such as d, e, q and r stay.
void RUNON_IntoUpper(RUNONRES *path, int from, int to) {
  for (int k = from; k < to; ++k) {
    u16 &c = path->word[k];
    switch (c) {
      case '1': case 'i': case 'l': c = 'I'; break;
      case '2': case 'z': c = 'Z'; break;
      case '6': case 'o': c = 'O'; break;
      case '7': case 'n': c = 'N'; break;
      case 'g': case 's': c = 'S'; break;
      case 'a': case 'b': case 'c': case 'f': case 'h': case 'j': case 'k': case 'm': case 'p':
      case 't': case 'u': case 'v': case 'w': case 'x': case 'y':
        c = static_cast<u16>(c - 32);
        break;
      default:
        // 247 is the division sign and has no capital. 255 is handled apart because its capital is
        // 376, outside Latin-1, not 32 below it.
        if (c >= 224 && c <= 254 && c != 247) c = static_cast<u16>(c - 32);
        else if (c == 255) c = 376;
        else if (c >= 256 && c <= 432) c = ToUpper(c);
        break;
    }
  }
}

// Replaces letters by similar digits and leaves the others alone, so the result may still hold
// letters. A z becomes 2 only when drawn in one stroke.
void RUNON_IntoDigit(RUNONRES *path, int from, int to) {
  for (int k = from; k < to; ++k) {
    u16 &c = path->word[k];
    if (c == 'L' || c == 'l') c = '1';
    else if (c == 'O' || c == 'o') c = '0';
    else if (c == 'S' || c == 's') c = '5';
    else if ((c == 'Z' || c == 'z') && path->strokes[k] == 1) c = '2';
    else if (c == 'a' || c == 'e' || c == 'g' || c == 'q') c = '9';
    else if (c == 'b') c = '6';
    else if (c == 'n') c = '7';
  }
}

void RUNON_SetBoundData(const RCINK *ink, RUNONBOUND *bounds) {
  bounds->nStrokes = ink->nStrokes;
  for (int s = 0; s < ink->nStrokes && s < RC_MAX_STROKES; ++s) {
    int t = 32767, b = -32768;
    for (int i = ink->strokeStart[s]; i < ink->strokeStart[s + 1]; ++i) {
      if (ink->points[i].y < t) t = ink->points[i].y;
      if (ink->points[i].y > b) b = ink->points[i].y;
    }
    // A stroke without points is stored as 0 to 0.
    if (t > b) t = b = 0;
    bounds->top[s] = static_cast<i16>(t);
    bounds->bottom[s] = static_cast<i16>(b);
  }
}

// Estimates the top, middle and bottom lines of the writing from the characters outside [from,
// to), so that those inside can be judged against them. Each character's box is first extended or
// cut to a full letter height according to its shape, then the values are averaged. y grows
// downward.
void RUNON_GetLetterPosY(const RUNONBOUND *bounds, const RUNONRES *path, int from, int to, int *T,
                         int *M, int *B) {
  const int n = RUNON_PathLength(path);
  int st = 0, sm = 0, sb = 0, count = 0;
  for (int k = 0; k < n; ++k) {
    if (k >= from && k < to) continue;
    int t, b;
    CharTopBottom(bounds, path, k, &t, &b);
    const int h = b - t;
    const u16 c = path->word[k];
    // Full-height shapes give their own box. A box from 100 to 140 yields 100, 120 and 140.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || OneOf(c, "bdfhkl")) {
      st += t, sm += (t + b) / 2, sb += b;
    } else if (OneOf(c, "pgyq")) {
      // A descender letter has its body in the upper half of its box, so for 100 to 140 the lines
      // are 80, 100 and 120.
      st += t - h / 2, sm += t, sb += t + h / 2;
    } else if (c == 't' || c == 'i') {
      st += t - h / 3, sm += t + h / 3, sb += b;
    } else if (c == 'j') {
      st += t - h / 5, sm += t + h / 5, sb += b - 2 * h / 5;
    } else {
      // Other characters are taken as low letters: the top of the box is the middle line and the
      // top line lies one box height above. 100 to 140 yields 60, 100 and 140.
      st += 2 * t - b, sm += t, sb += b;
    }
    ++count;
  }
  // With every character excluded there is nothing to average. RUNON_ChangeCase takes the zero
  // bottom as a sign to stop.
  if (count == 0) {
    *T = *M = *B = 0;
    return;
  }
  *T = st / count;
  *M = sm / count;
  *B = sb / count;
}

// Corrects case by height. A from of -1 tests an upper-case word against its first character;
// otherwise the characters in [from, to) are compared with the rest of the word, and the rest get
// a few look-alike corrections.
void RUNON_ChangeCase(const RCMODE *mode, const RUNONBOUND *bounds, RUNONRES *path, int from, int to) {
  const int n = RUNON_PathLength(path);
  if (from == -1) {
    int T0, B0;
    CharTopBottom(bounds, path, 0, &T0, &B0);
    for (int k = 1; k < n; ++k) {
      const u16 c = path->word[k];
      if (!(In(_setLU, c) || In(_setLUD, c)) || c == 'I' || c == 'K') continue;
      int t, b;
      CharTopBottom(bounds, path, k, &t, &b);
      // If the first character spans 100 to 150, a top below 120 means the tested one is low, so
      // the word is a capital followed by lower case.
      if (t > T0 + 2 * (B0 - T0) / 5) {
        // Only letters change; a digit or symbol of the word stays.
        for (int i = 1; i < n; ++i) {
          u16 &d = path->word[i];
          if (d == 'I') d = 'l';
          else if ((d >= 'A' && d <= 'Z') || (d >= 192 && d <= 222 && d != 215)) d = static_cast<u16>(d + 32);
          else if (d >= 256 && d <= 432) d = ToLower(d);
        }
      }
      // One suitable character decides for the whole word, whether or not it led to a change.
      break;
    }
    return;
  }
  int T, M, B;
  RUNON_GetLetterPosY(bounds, path, from, to, &T, &M, &B);
  if (B == 0) return;
  for (int k = 0; k < n; ++k) {
    u16 &c = path->word[k];
    int t, b;
    CharTopBottom(bounds, path, k, &t, &b);
    const int e = b - t;
    if (k >= from && k < to) {
      if (k == 0 && e > B - T) {
        if (OneOf(c, "ocusvwzxman")) c = static_cast<u16>(c - 32);
      } else if (e < 5 * (B - T) / 8) {
        if (OneOf(c, "OCUSWVZXMAN")) c = static_cast<u16>(c + 32);
        else if (c == 'L') c = 'c';
        else if (c == '2') c = 'z';
      }
      if (k == 0) {
        const CVTDATA *cvt = _pcvtData;
        // Separates K from k by the second stroke: it must start within the top quarter of the
        // first stroke's height or above it. For a first stroke from 100 to 140 that means a top
        // above 110.
        if (c == 'k' && cvt != nullptr && cvt->nStrokes > 1 &&
            cvt->stroke[1].box.minY < cvt->stroke[0].box.minY + (cvt->stroke[0].box.maxY - cvt->stroke[0].box.minY) / 4)
          c = 'K';
        else if ((c == 'y' || c == 'p') && t < T)
          c = static_cast<u16>(c - 32);
      }
    } else {
      // Characters outside the range are measured against all the others, leaving out just
      // themselves.
      RUNON_GetLetterPosY(bounds, path, k, k + 1, &T, &M, &B);
      const int d = B - T;
      if (e < 9 * d / 16) {
        if (c == 'h') c = 'n';
      } else if (e < 12 * d / 16) {
        if (c == 'j') c = 'i';
      } else if (e > 2 * d) {
        if (c == 'i') c = 'j';
      }
      // The two accented letters differ by height. Each swap also needs the new letter to be valid
      // in the mode.
      if (c == 314 && e < d && tavIsValidEuroAlpha(mode, 237)) c = 237;
      else if (c == 237 && 4 * e > 5 * d && tavIsValidEuroAlpha(mode, 314)) c = 314;
    }
  }
}

void RUNON_CorrectCases(const RCMODE *mode, const RUNONBOUND *bounds, int pattern, RUNONRES *path,
                        int split, int n) {
  // A single character has no neighbour to be measured against.
  if (n < 2) return;
  switch (pattern) {
    case 1: RUNON_ChangeCase(mode, bounds, path, 0, 1); break;
    case 2: RUNON_ChangeCase(mode, bounds, path, -1, n); break;
    case 7:
    case 10: RUNON_ChangeCase(mode, bounds, path, 0, split); break;
    case 8:
      RUNON_ChangeCase(mode, bounds, path, 0, 1);
      // In a two-character word the second is also checked, using the first as its reference.
      if (n == 2) RUNON_ChangeCase(mode, bounds, path, 1, 2);
      break;
    case 14:
    case 15: RUNON_ChangeCase(mode, bounds, path, split, n); break;
    default: break;
  }
}

// Final pass over the best paths in row 0. A lone character is settled by its size and place in
// the writing area. A longer word gets a pattern, is rewritten to fit it, and is then corrected by
// stroke heights.
void RUNON_PostProcessing(RCMODE *mode, const RCINK *ink) {
  const int nCand = mode->nCand < 0 ? 0 : mode->nCand > RUNON_ROW_SIZE ? RUNON_ROW_SIZE : mode->nCand;
  const u32 rm = mode->recogMode;
  const bool digits = (rm & RC_MODE_DIGIT) != 0;
  // One buffer serves all calls and is refilled for each path before it is read.
  static RUNONBOUND bounds;
  for (int p = 0; p < nCand; ++p) {
    RUNONRES *path = RUNON_Row(0, p);
    const int n = RUNON_PathLength(path);
    if (n == 0 || path->word[0] == RC_EMPTY_CODE) continue;
    if (n == 1) {
      u16 &q = path->word[0];
      const CVTBOX &b = _pcvtData->box;
      const RCRECT box{b.minY, b.minX, b.maxX, b.maxY};
      // Size decides only if both case bits are set in the mode. The change itself also needs the
      // bit for the new case in _nOrgRecMode.
      if (HasSameShapeUpper(ToLower(q)) && (rm & 0xc0) == 0xc0) {
        if (tavIsUpperSize(q, &_rtWritingArea, &box, _sizeRate)) {
          if (IsLowerMode(q) && (_nOrgRecMode & 0x40)) q = ToUpper(q);
        } else if (IsUpperMode(q) && (_nOrgRecMode & 0x80)) {
          q = ToLower(q);
        }
      }
      // Tests two bits at once: 0x200 must be set and 0x4000 clear.
      if ((rm & 0x4200) == 0x200) {
        // 5 would empty the path: a path has no second candidate.
        const u16 c = tavSymbolOfLocation(mode, q, &box, &_rtWritingArea);
        if (c != 0 && c != RC_EMPTY_CODE) q = c;
      }
      continue;
    }
    // With neither case bit set, words keep the characters the search gave them.
    if (!(rm & 0xc0)) continue;
    int split[16] = {};
    const int pattern = RUNON_GetPostPssInfo(split, path, n);
    int s = 0;
    switch (pattern) {
      case 1: RUNON_IntoLower(path, 0, n); break;
      case 2: RUNON_IntoUpper(path, 0, n); break;
      case 3:
        if (digits) RUNON_IntoDigit(path, 0, n);
        break;
      case 7:
      case 10:
        s = split[pattern];
        if (pattern == 7) RUNON_IntoLower(path, 0, s);
        else RUNON_IntoUpper(path, 0, s);
        if (digits) RUNON_IntoDigit(path, s, n);
        break;
      case 8:
        RUNON_IntoUpper(path, 0, 1);
        RUNON_IntoLower(path, 1, n);
        break;
      case 14:
      case 15:
        s = split[pattern];
        if (digits) RUNON_IntoDigit(path, 0, s);
        if (pattern == 14) RUNON_IntoLower(path, s, n);
        else RUNON_IntoUpper(path, s, n);
        break;
      default: break;
    }
    // Heights are checked after the rewriting, because the reference lines depend on which letters
    // the word now holds.
    RUNON_SetBoundData(ink, &bounds);
    RUNON_CorrectCases(mode, &bounds, pattern, path, s, n);
  }
}

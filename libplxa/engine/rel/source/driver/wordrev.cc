/*
 * Looks words up in the application's dictionary and corrects recognised paths with it. Lookups go
 * through LoadCurrent, which parses the dictionary bytes into _systemDict again, so a changed
 * dictionary counts from the next lookup on. WORD_CheckWordRevision leaves a well-scored first
 * path to WORD_CheckWordApproxInDict; otherwise it steps through combinations of close candidates
 * with WORDREV_GetNextMixCase, asks LookUp about them and moves the best path found to the front.
 * Both write into the results that the paths point to.
 */
#include "driver/wordrev.h"

#include "driver/tlibc.h"
#include "hangul/pathrec.h"
#include "wrapper/plxa_main.h"

TDFDICT _systemDict;

namespace {

// The application's main dictionary as it is now.
int LoadCurrent() { return tavLoadMainDict(_pMainDict, _nMainDictSize); }

}  // namespace

// Parses into scratch first, so a null or invalid buffer leaves the dictionary loaded before in
// place.
int tavLoadMainDict(const unsigned char *buffer, int len) {
  if (buffer == nullptr) return 0;
  TDFDICT scratch;
  if (TDF_SetMemory(&scratch, nullptr, 0, 0, 0) != 0) return 0;
  if (TDF_ReadDict(&scratch, buffer, len) != 0 || !TDF_IsValidDict(&scratch)) return 0;
  TDF_SetMemory(&_systemDict, nullptr, 0, 0, 0);
  if (TDF_ReadDict(&_systemDict, buffer, len) != 0) return 0;
  return 1;
}

int tavCloseAllDict() {
  TLIB_memset(&_systemDict, 0, sizeof(_systemDict));
  return 0;
}

int tavCheckWordInDict(RCMODE *rc, const u16 *word) {
  (void)rc;
  if (word == nullptr || !LoadCurrent()) return 0;
  return TDF_SearchData(&_systemDict, word);
}

// word needs no terminator, as the key is a terminated copy. Exactly n codes are written back, and
// on failure word stays as it was.
int tavCheckWordInDictApprox(RCMODE *rc, u16 *word, int n) {
  if (rc == nullptr || word == nullptr || rc->euroLang1 == 0) return 0;
  if (n < 1 || n > TDF_MAX_WORD || !LoadCurrent()) return 0;
  u16 key[TDF_MAX_WORD + 1];
  TLIB_memcpy(key, word, sizeof(u16) * n);
  key[n] = 0;
  u16 found[TDF_MAX_WORD + 1];
  if (!TDF_SearchDataApprox(&_systemDict, key, found, TDF_MAX_WORD + 1)) return 0;
  TLIB_memcpy(word, found, sizeof(u16) * n);
  return 1;
}

int GetDictMaxWordLen() {
  if (!LoadCurrent()) return 0;
  return TDF_GetCurMaxWordLen(&_systemDict);
}

// With limits {1, 2} the digits {0, 2} go to {1, 0}, and {1, 2} wraps to {0, 0}; a limit of 0
// holds its digit still.
void WORDREV_GetNextMixCase(int *digits, const int *limits, int len) {
  if (digits == nullptr || limits == nullptr) return;
  for (int i = len - 1; i >= 0; --i) {
    if (digits[i] < limits[i]) {
      ++digits[i];
      for (int k = i + 1; k < len; ++k) digits[k] = 0;
      return;
    }
  }
  for (int k = 0; k < len; ++k) digits[k] = 0;
}

i16 _bRevision = 1;

namespace {

bool IsHangulCode(u16 c) { return (c >= 0x3131 && c <= 0x3163) || (c >= 0xAC00 && c <= 0xD7A3); }
bool IsJamo(u16 c) { return c >= 0x3131 && c <= 0x3163; }

// Up to distance floor a character keeps its first candidate; up to score good only the spelling
// is looked up; margin is how far an alternative may lie behind the first candidate. longest and
// paths bound the work.
struct RevisionParams {
  int floor, longest, good, margin, paths;
};

// 1 exact, 2 by base letters (spelling in found), 0 not in the dictionary.
int LookUp(RCMODE *rc, const u16 *word, u16 *found) {
  if (tavCheckWordInDict(rc, word)) return 1;
  if (!LoadCurrent()) return 0;
  return TDF_SearchDataApprox(&_systemDict, word, found, TDF_MAX_WORD + 1) ? 2 : 0;
}

}  // namespace

// Codes are written only after the whole word was found, so a failure changes nothing. The
// distances stay as they are.
int WORD_CheckWordApproxInDict(RCMODE *rc, BSEGMENT *head, int n, int maxLen) {
  if (rc == nullptr || head == nullptr) return 0;
  if (!(rc->recogMode & 0xc0) || !(rc->euroLang1 & 0x7fffffff) || n < 2 || n > maxLen ||
      n > TDF_MAX_WORD)
    return 0;
  u16 word[TDF_MAX_WORD + 1];
  BSEGMENT *seg = head;
  for (int i = 0; i < n; ++i, seg = seg->next) {
    if (seg == nullptr) return 0;
    word[i] = (seg->result != nullptr && seg->result->count > 0) ? seg->result->cand[0].code : 0;
    if (word[i] == 0) return 0;
  }
  word[n] = 0;
  u16 found[TDF_MAX_WORD + 1];
  if (!LoadCurrent() || !TDF_SearchDataApprox(&_systemDict, word, found, TDF_MAX_WORD + 1)) return 0;
  seg = head;
  for (int i = 0; i < n; ++i, seg = seg->next) seg->result->cand[0].code = found[i];
  return 1;
}

int WORD_CheckWordRevision(RCMODE *rc, PATHCAND *paths, int n) {
  if (!_bRevision || rc == nullptr || paths == nullptr || n <= 0 || paths[0].path == nullptr)
    return 0;
  const RCRESULT *firstRes = paths[0].path->result;
  if (firstRes == nullptr || firstRes->count <= 0 || firstRes->cand[0].code == 0) return 0;
  RevisionParams prm = IsHangulCode(firstRes->cand[0].code) ? RevisionParams{36, 8, 380, 12, 15}
                                                             : RevisionParams{110, 10, 1100, 90, 5};
  int dictMax = GetDictMaxWordLen();
  if (paths[0].score <= prm.good)
    return WORD_CheckWordApproxInDict(rc, paths[0].path, paths[0].length, dictMax);

  // Scores are ten times the mean distance, so margin is scaled alike: 2000 with margin 90 gives
  // 2900. The limit is fixed here, before a revised path can replace paths[0].
  const int limit = paths[0].score + 10 * prm.margin;
  int bestRevised = -1;
  int moved = 0;
  int count = n < prm.paths ? n : prm.paths;
  for (int p = 0; p < count; ++p) {
    PATHCAND &path = paths[p];
    int len = path.length;
    // Ends the loop instead of skipping the path, so a later path is not tried even if it scores
    // lower.
    if (path.score >= limit || (bestRevised >= 0 && path.score > bestRevised)) break;
    if (len > dictMax || len > TDF_MAX_WORD || len < 2 || len > prm.longest) continue;
    // The path's characters and their lists, copied.
    RCRESULT copy[TDF_MAX_WORD];
    BSEGMENT *segs[TDF_MAX_WORD];
    BSEGMENT *seg = path.path;
    bool usable = true;
    for (int i = 0; i < len; ++i, seg = seg->next) {
      if (seg == nullptr || seg->result == nullptr || seg->result->count <= 0) {
        usable = false;
        break;
      }
      segs[i] = seg;
      // Work goes on in copies because paths can share results; a path that fails then leaves no
      // trace in them.
      copy[i] = *seg->result;
    }
    if (!usable) continue;
    int choices[TDF_MAX_WORD][3];
    int limits[TDF_MAX_WORD];
    for (int i = 0; i < len; ++i) {
      choices[i][0] = 0;
      limits[i] = 0;
      int d0 = copy[i].cand[0].dist;
      // At or below floor limits[i] stays 0; otherwise up to two alternatives join. Distances 200
      // and 250 with margin 90 give two choices.
      if (d0 <= prm.floor) continue;
      for (int k = 1; k < copy[i].count && k < RC_MAX_CANDS && limits[i] < 2; ++k)
        if (copy[i].cand[k].dist - d0 <= prm.margin) choices[i][++limits[i]] = k;
    }
    int digits[TDF_MAX_WORD] = {};
    int lowest = 0x7fffffff;
    int recorded[TDF_MAX_WORD];
    bool haveRecord = false, stopped = false, found = false, changed = false;
    for (bool firstCombination = true;; firstCombination = false) {
      int sum = 0;
      u16 word[TDF_MAX_WORD + 1];
      bool skip = false;
      for (int i = 0; i < len; ++i) {
        const RCCAND &c = copy[i].cand[choices[i][digits[i]]];
        sum += c.dist;
        word[i] = c.code;
        if ((rc->recogMode & 0x10000001) && IsJamo(c.code)) skip = true;
      }
      word[len] = 0;
      // An equal sum passes too, so the later of two equally good words is the one recorded.
      if (sum <= lowest && !skip) {
        u16 spelling[TDF_MAX_WORD + 1];
        int hit = LookUp(rc, word, spelling);
        if (hit == 2) {
          for (int i = 0; i < len; ++i) copy[i].cand[choices[i][digits[i]]].code = spelling[i];
          changed = true;
        }
        if (hit != 0) {
          found = true;
          // This combination is all first candidates, so nothing has to change places and the
          // search can end.
          if (firstCombination) {
            stopped = true;
            break;
          }
          lowest = sum;
          for (int i = 0; i < len; ++i) recorded[i] = digits[i];
          haveRecord = true;
        }
      }
      WORDREV_GetNextMixCase(digits, limits, len);
      bool wrapped = true;
      for (int i = 0; i < len; ++i) wrapped = wrapped && digits[i] == 0;
      // All zeros again means the combinations are used up; with all limits 0 that is after one
      // round.
      if (wrapped) break;
    }
    if (!found) continue;
    if (haveRecord && !stopped) {
      changed = true;
      for (int i = 0; i < len; ++i) {
        int k = choices[i][recorded[i]];
        if (k == 0) continue;
        RCCAND chosen = copy[i].cand[k];
        copy[i].cand[k].code = copy[i].cand[0].code;
        copy[i].cand[k].dist = copy[i].cand[0].dist;
        copy[i].cand[0].code = chosen.code;
        copy[i].cand[0].dist = chosen.dist;
      }
    }
    // Ten distances of up to 5000 overflow 16 bits: the sum is taken in
    // full, and the stored score saturates.
    int sumFirst = 0;
    for (int i = 0; i < len; ++i) sumFirst += copy[i].cand[0].dist;
    int score = 10 * sumFirst / len;
    // The first success need only stay under limit; later ones must at least equal the path now in
    // front.
    if (score < limit && (bestRevised < 0 || score <= paths[0].score)) {
      for (int i = 0; i < len; ++i) *segs[i]->result = copy[i];
      path.score = static_cast<i16>(score < 32767 ? score : 32767);
      if (p != 0) {
        PATHCAND t = paths[0];
        paths[0] = path;
        path = t;
      }
      // A first path that was confirmed just as it stood does not count as moved, so
      // WORD_FindNthPath goes on as if nothing was revised.
      if (p != 0 || changed) moved = 1;
      bestRevised = score;
    }
  }
  return moved;
}

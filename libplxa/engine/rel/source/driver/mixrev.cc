// Dictionary revision of a mixed word's readings: close alternatives of
// each character are combined, scored with class-change penalties and
// dictionary bonuses, and the best combinations replace the readings.
#include <algorithm>

#include "driver/crange.h"
#include "driver/memtool.h"
#include "driver/mixrunon.h"
#include "driver/tlibc.h"
#include "driver/ttstree.h"
#include "driver/wordrev.h"

namespace {

// Capacity of the working table, shared by the combinations of all readings of the word.
constexpr int kRevised = 20;
constexpr int kMaxCombinations = 500;
constexpr int kScoreCap = 32767;

// One character of a combination: its run of blocks, both ends inclusive, and the index of the
// chosen candidate. The result still belongs to the matrix cell.
struct REVCHAR {
  RCRESULT *result;
  i16 start;
  i16 end;
  i16 candidate;
};

struct REVCAND {
  REVCHAR chars[MIX_MAX_CHARS];
  i16 length;
  i16 score;
};

struct Caches {
  TTSTREE *found;
  TTSTREE *missing;
};


bool Usable(u16 c) { return c != 0 && c != RC_EMPTY_CODE; }

// Remembers both answers, since the same run of codes comes up in many combinations. Words of
// seven or more codes go straight to the dictionary, and a cache that is null is passed over.
int MIXREV_CheckWordInDict(RCMODE *mode, Caches *caches, const u16 *word, int useCache, int length) {
  if (!useCache || length >= 7) return tavCheckWordInDict(mode, word);
  if (caches->found != nullptr && TTST_Search(caches->found, word)) return 1;
  if (caches->missing != nullptr && TTST_Search(caches->missing, word)) return 0;
  const int in = tavCheckWordInDict(mode, word);
  TTSTREE *t = in ? caches->found : caches->missing;
  if (t != nullptr) TTST_Insert(t, word, length);
  return in;
}

bool Opening(u16 c) { return c == '(' || c == '{' || c == '[' || c == '<'; }
// Any other code also yields '>', so this may be asked only about a code that Opening accepts.
u16 Closing(u16 c) { return c == '(' ? ')' : c == '{' ? '}' : c == '[' ? ']' : '>'; }
bool IsTimes(u16 c) { return c == 'x' || c == 'X' || c == '=' || c == '*'; }

// The class penalty of a string of codes.
int ClassPenalty(const u16 *codes, const int *cls, int n) {
  int pen[MIX_MAX_CHARS] = {};  // pen[i]: the change from i - 1 to i
  for (int i = 1; i < n; ++i) pen[i] = CRANGE_GetRangePenalty(cls[i - 1], cls[i]);
  // A times or equals sign between two codes of class 1 is no break in class: the change into it
  // and the change out of it both become free. This has to happen before the sum is taken.
  for (int i = 1; i + 1 < n; ++i)
    if (IsTimes(codes[i]) && cls[i - 1] == 1 && cls[i + 1] == 1) pen[i] = pen[i + 1] = 0;
  int sum = 0;
  for (int i = 1; i < n; ++i) sum += pen[i];
  // A bracket and its closing partner: half of the penalties of the
  // changes inside the pair come back.
  for (int i = 0; i < n; ++i) {
    if (!Opening(codes[i])) continue;
    for (int j = i + 1; j < n; ++j) {
      if (codes[j] != Closing(codes[i])) continue;
      if (i + 1 < n) sum -= pen[i + 1] / 2;
      // When the closing bracket follows at once, pen[j] is the same change as pen[i + 1] and must
      // not be refunded twice. With penalties of 6 after the opening and 6 before the closing
      // bracket, the total of 12 falls to 6.
      if (j > i + 1) sum -= pen[j] / 2;
      break;
    }
  }
  return sum;
}

}  // namespace

// Builds combinations of candidates for every reading in T, keeps the best 20 in a table of its
// own, and only then writes them back over T. T needs room for MIX_MAX_PATHS entries whatever
// *count says, because the rest are cleared. A return of 0 leaves T and *count as they were.
int MIXREV_PostWordComposition(RCMODE *mode, PATHCAND *T, int *count) {
  if (T == nullptr || count == nullptr || *count <= 0) return 0;
  int maxLen = GetDictMaxWordLen();
  if (maxLen > MIX_MAX_CHARS) maxLen = MIX_MAX_CHARS;
  const bool lookups = maxLen > 1;
  REVCAND *table = static_cast<REVCAND *>(tavExtMalloc(sizeof(REVCAND) * kRevised));
  if (table == nullptr) return 0;
  Caches caches{nullptr, nullptr};
  if (lookups) {
    caches.found = TTST_Create(128);
    caches.missing = TTST_Create(512);
  }
  int stored = 0;

  for (int r = 0; r < *count; ++r) {
    const PATHCAND &reading = T[r];
    const int n = reading.length;
    if (n < 1 || n > MIX_MAX_CHARS || reading.path == nullptr) continue;
    REVCHAR chars[MIX_MAX_CHARS];
    // The candidate index of every choice of each position: choice 0 the
    // path's own candidate, then the others in rank order.
    i16 order[MIX_MAX_CHARS][RC_MAX_CANDS];
    int options[MIX_MAX_CHARS];
    const BSEGMENT *s = reading.path;
    bool whole = true;
    for (int p = 0; p < n; ++p, s = s->next) {
      if (s == nullptr || s->result == nullptr) {
        whole = false;
        break;
      }
      chars[p] = REVCHAR{s->result, s->startBlock, s->endBlock, s->candidate};
      options[p] = 0;
      // Choice 0 is taken without the Usable test, so the reading as the search found it is always
      // among the combinations.
      order[p][options[p]++] = s->candidate;
      for (int i = 0; i < WORD_CandCount(s->result); ++i)
        if (i != s->candidate && Usable(s->result->cand[i].code)) order[p][options[p]++] = static_cast<i16>(i);
    }
    if (!whole) continue;
    auto dist = [&](int p, int c) { return chars[p].result->cand[order[p][c]].dist; };
    auto gap = [&](int p, int c) { return dist(p, c) - chars[p].result->cand[0].dist; };

    // Admit alternatives by gap, then position, then rank, while the
    // combinations stay at most 500.
    struct ALT {
      int gap, pos, rank;
    };
    ALT alts[MIX_MAX_CHARS * RC_MAX_CANDS];
    int na = 0;
    for (int p = 0; p < n; ++p)
      for (int c = 1; c < options[p]; ++c) alts[na++] = ALT{gap(p, c), p, c};
    std::stable_sort(alts, alts + na, [](const ALT &a, const ALT &b) {
      if (a.gap != b.gap) return a.gap < b.gap;
      if (a.pos != b.pos) return a.pos < b.pos;
      return a.rank < b.rank;
    });
    int admitted[MIX_MAX_CHARS], L15[MIX_MAX_CHARS] = {}, L9[MIX_MAX_CHARS] = {};
    for (int p = 0; p < n; ++p) admitted[p] = 0;
    long combos = 1;
    for (int a = 0; a < na; ++a) {
      const ALT &alt = alts[a];
      if (alt.rank != admitted[alt.pos] + 1) continue;  // ranks of a position come in order
      // combos is the product of (admitted + 1) over all positions, so the division is exact. With
      // one alternative admitted at each of two positions there are 4; a second one at the first
      // position gives 4 / 2 * 3 = 6. The first alternative that would pass 500 ends the
      // admission.
      const long next = combos / (admitted[alt.pos] + 1) * (admitted[alt.pos] + 2);
      if (next > kMaxCombinations) break;
      combos = next;
      admitted[alt.pos] = alt.rank;
      // L15 and L9 keep the highest choice of each position that lies less than 15 or 9 behind the
      // head. Choices beyond L15 are not scored, and choices beyond L9 earn their run no
      // dictionary bonus.
      if (alt.gap < 15) L15[alt.pos] = alt.rank;
      if (alt.gap < 9) L9[alt.pos] = alt.rank;
    }

    int choice[MIX_MAX_CHARS] = {};
    for (;;) {
      bool scored = true;
      for (int p = 0; p < n && scored; ++p) scored = choice[p] <= L15[p];
      // A combination that isn't scored keeps the cap as its score, so it only fills free places
      // and is the first to be pushed out.
      long score = kScoreCap;
      bool keep = true;
      if (scored) {
        u16 codes[MIX_MAX_CHARS + 1];
        int cls[MIX_MAX_CHARS];
        for (int p = 0; p < n; ++p) {
          codes[p] = chars[p].result->cand[order[p][choice[p]]].code;
          cls[p] = CRANGE_GetCodeRange(codes[p]);
        }
        int worst = 0;
        for (int i = 1; i < stored; ++i)
          if (table[i].score > table[worst].score) worst = i;
        // Once the table is full, a combination is dropped as soon as its sum passes what the
        // worst entry allows, with 40 to spare for bonuses. Four characters against a worst score
        // of 500 may reach 200 + 40 = 240.
        const long bound = stored == kRevised ? static_cast<long>(n) * table[worst].score / 10 + 40 : kScoreCap * 100L;
        long sum = 0;
        bool flag = false;
        int runStart = 0;
        for (int p = 0; p < n && keep; ++p) {
          if (p > 0 && cls[p] != cls[p - 1]) {
            // The class changes at p, so the codes from runStart to p - 1 form a finished run. If
            // the dictionary has it, each of its characters takes 2 off the sum.
            if (!flag && lookups && p - runStart > 1 && p - runStart <= maxLen) {
              u16 w[MIX_MAX_CHARS + 1];
              for (int q = runStart; q < p; ++q) w[q - runStart] = codes[q];
              w[p - runStart] = 0;
              if (MIXREV_CheckWordInDict(mode, &caches, w, 1, p - runStart)) sum -= 2 * (p - runStart);
            }
            flag = false;
            runStart = p;
          }
          if (choice[p] > L9[p]) flag = true;
          sum += dist(p, choice[p]);
          if (sum + reading.penalty > bound) keep = false;
        }
        if (keep && !flag && lookups) {
          const int last = n - runStart;
          if (last > 1 && last <= maxLen) {
            u16 w[MIX_MAX_CHARS + 1];
            for (int q = runStart; q < n; ++q) w[q - runStart] = codes[q];
            w[last] = 0;
            if (MIXREV_CheckWordInDict(mode, &caches, w, 1, last)) sum -= 2 * last;
          }
          if (n <= maxLen) {
            codes[n] = 0;
            // A word of a single class can earn both bonuses: four characters take 8 + 24 = 32 off
            // the sum, which lowers the score by 32 * 10 / 4 = 80.
            if (MIXREV_CheckWordInDict(mode, &caches, codes, 1, n)) sum -= 6 * last;
          }
        }
        if (keep) {
          score = (sum + reading.penalty) * 10 / n + ClassPenalty(codes, cls, n);
          if (score > kScoreCap) score = kScoreCap;
        }
      } else if (stored == kRevised) {
        keep = false;
      }
      if (keep) {
        int slot = -1;
        if (stored < kRevised) {
          slot = stored++;
        } else {
          int worst = 0;
          for (int i = 1; i < kRevised; ++i)
            if (table[i].score > table[worst].score) worst = i;
          if (score < table[worst].score) slot = worst;
        }
        if (slot >= 0) {
          REVCAND &e = table[slot];
          for (int p = 0; p < n; ++p) {
            e.chars[p] = chars[p];
            e.chars[p].candidate = order[p][choice[p]];
          }
          e.length = static_cast<i16>(n);
          e.score = static_cast<i16>(score);
        }
      }
      // Counts through the choices like an odometer with the last position turning fastest. A
      // position at its limit goes back to 0 and carries to the left; a carry past the first
      // position means all combinations were seen.
      int p = n - 1;
      while (p >= 0 && choice[p] == admitted[p]) choice[p--] = 0;
      if (p < 0) break;
      ++choice[p];
    }
  }
  TTST_Close(caches.found);
  TTST_Close(caches.missing);
  if (stored == 0) {
    tavExtFree(table);
    return 0;
  }

  // By score; of equal scores, a reading that takes a lower candidate of
  // the same distance for the same character first.
  auto before = [](const REVCAND &a, const REVCAND &b) {
    if (a.score != b.score) return a.score < b.score;
    for (int p = 0; p < a.length && p < b.length; ++p) {
      const REVCHAR &x = a.chars[p], &y = b.chars[p];
      if (x.result == y.result && x.candidate != y.candidate &&
          x.result->cand[x.candidate].dist == y.result->cand[y.candidate].dist)
        return x.candidate < y.candidate;
    }
    return false;
  };
  for (int i = 1; i < stored; ++i) {
    const REVCAND moving = table[i];
    int j = i;
    for (; j > 0 && before(moving, table[j - 1]); --j) table[j] = table[j - 1];
    table[j] = moving;
  }
  for (int i = 0; i < stored; ++i) {
    // T's rings can be overwritten here because the table holds copies of all blocks and candidate
    // indexes. If a ring can't be resized, the clearing loop below also removes that entry.
    if (!MIXPATH_ResizePathSeg(&T[i], table[i].length)) {
      // Out of memory: the entries written so far stand.
      stored = i;
      break;
    }
    BSEGMENT *s = T[i].path;
    for (int p = 0; p < table[i].length; ++p, s = s->next) {
      s->startBlock = table[i].chars[p].start;
      s->endBlock = table[i].chars[p].end;
      s->candidate = table[i].chars[p].candidate;
      s->result = table[i].chars[p].result;
    }
    T[i].score = table[i].score;
  }
  for (int i = stored; i < MIX_MAX_PATHS; ++i) {
    if (T[i].path != nullptr) WORD_FreeBSEGMENT(T[i].path);
    T[i] = PATHCAND{};
  }
  *count = stored;
  tavExtFree(table);
  return 1;
}

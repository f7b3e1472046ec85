// The path search of the mixed run-on recognizer: best-first readings of
// each word with size, pitch and stacking penalties, the preference of a
// syllable over look-alike pieces, and the line's results in which
// candidate slot k of every position belongs to the k-th line reading.
#include "classifier/aoffset.h"
#include "driver/memtool.h"
#include "driver/mixrunon.h"
#include "driver/tlibc.h"
#include "driver/wordpath.h"

// Turns each word's matrix of recognized block runs into a ranked table of readings, then into
// line results. MIXPATH_Matrix2Res drives the work word by word: SearchWord grows partial paths in
// nodes borrowed from one pool and stores finished paths in PATHCAND entries as rings of segments.
// The table has to be sorted before MIXPATH_SyllablePreference, which stops at the first score
// that is too high. Segments point at the matrix's cell results without owning them, so a distance
// changed through one reading changes for every reading that uses the cell. Lower scores are
// better throughout.
struct MIXNODE {
  MIXNODE *next;
  i16 nextStart;
  i16 length;
  i16 cost;
  unsigned char ends[MIX_MAX_CHARS];
};

// One allocation serves the whole search of a word. A node is on the free list, in the queue, or
// held by SearchWord while it is being handled; next links it in either list, so it can't be on
// both.
struct MIXPOOL {
  MIXNODE *nodes;
  MIXNODE *free;
  int size;
  int freeCount;
  MIXNODE *queue;
};

namespace {

constexpr int kMaxReadings = 300;
constexpr int kQueueMargin = 50;
constexpr int kScoreCap = 32767;

// Least advance before the next character, in percent of a character's
// width, by pitch type.
constexpr int _minCharPitch[7] = {0, 70, -100, 70, 70, 55, 70};
const u16 _pitch_type_l[] = {'i', 'j', 'l', '1', '!', '(', ')', '|', '{', '}', '[', ']', ':', ';', '/', 0x3163, 0};
const u16 _pitch_type_BAR[] = {'_', '-', '~', 0x3161, 0x30fc, 0};
const u16 _pitch_type_DOT[] = {',', '.', '\'', 0x60, 0};

// Groups of look-alike codes, and the syllables a run of such pieces can
// stand for.
const u16 _simStrTbl[12][7] = {
    {'t', 'v', 'r', 'V', 'f', 'L', 0}, {'l', '1', '|', 'I', 0}, {'H', 0xC2DC, 0}, {'1', '7', 'J', 0},
    {'L', 0},                          {'C', 'c', '(', 0},      {'2', 'z', 'Z', 0xADFC, 0},
    {'B', 'D', 'R', 0},                {'6', 'u', 'U', '0', 'o', 'O', 0},
    {'E', 0},                          {0xAE0D, 0xB2A5, 0xAD81, 0xB219, 0}, {'t', 'f', 0}};

// A whole word of `pieces` characters, the p-th from _simStrTbl[groups[p]], that can stand for one
// syllable. The first entry below pairs group 3 ('1', '7', 'J') with group 0 ('t', 'v', 'r' and so
// on), so a word read as 7t competes with U+AC00. Group slots past `pieces` are not read, and an
// entry with no pieces ends the table.
struct SAMESHAPE {
  i16 pieces;
  i16 groups[3];
  u16 syllable;
};

const SAMESHAPE _sameShape[] = {
    {2, {3, 0, 0}, 0xAC00},  {2, {3, 2, 0}, 0xAC1C},  {3, {3, 1, 11}, 0xAC1C}, {3, {3, 0, 1}, 0xAC1C},
    {2, {3, 1, 0}, 0xAE30},  {2, {4, 2, 0}, 0xB0B4},  {3, {4, 1, 11}, 0xB0B4}, {3, {4, 0, 1}, 0xB0B4},
    {2, {4, 1, 0}, 0xB2C8},  {2, {5, 2, 0}, 0xB300},  {3, {5, 1, 11}, 0xB300}, {3, {5, 0, 1}, 0xB300},
    {2, {5, 1, 0}, 0xB514},  {2, {6, 2, 0}, 0xB798},  {3, {6, 1, 11}, 0xB798}, {3, {6, 0, 1}, 0xB798},
    {2, {6, 1, 0}, 0xB9AC},  {2, {7, 2, 0}, 0xB9E4},  {3, {7, 1, 11}, 0xB9E4}, {3, {7, 0, 1}, 0xB9E4},
    {2, {7, 1, 0}, 0xBBF8},  {2, {8, 2, 0}, 0xC560},  {3, {8, 1, 11}, 0xC560}, {3, {8, 0, 1}, 0xC560},
    {2, {8, 1, 0}, 0xC774},  {2, {9, 2, 0}, 0xD0DC},  {3, {9, 1, 11}, 0xD0DC}, {3, {9, 0, 1}, 0xD0DC},
    {2, {9, 1, 0}, 0xD2F0},  {2, {10, 2, 0}, 0xD574}, {3, {10, 1, 11}, 0xD574}, {3, {10, 0, 1}, 0xD574},
    {2, {10, 1, 0}, 0xD788}, {0, {0, 0, 0}, 0}};


int Width(const RCRECT &b) { return b.right - b.left; }
int Height(const RCRECT &b) { return b.bottom - b.top; }
int Min(int a, int b) { return a < b ? a : b; }
int Max(int a, int b) { return a > b ? a : b; }
i16 Cap(long v) { return static_cast<i16>(v > kScoreCap ? kScoreCap : v < -kScoreCap ? -kScoreCap : v); }

// Row r is the first block of a run and column c its last, both inclusive. Null stands for a run
// that was not read or has no candidates, so callers may use cand[0] of whatever comes back.
RCRESULT *CellResult(MCELL *m, int r, int c, int N) {
  RCRESULT *res = m[r * N + c].result;
  return res != nullptr && WORD_CandCount(res) > 0 ? res : nullptr;
}

MIXNODE *Take(MIXPOOL *pool) {
  MIXNODE *n = pool->free;
  if (n == nullptr) return nullptr;
  pool->free = n->next;
  --pool->freeCount;
  n->next = nullptr;
  return n;
}

// A reading's penalty: the size penalties of its characters and the pitch
// and stacking penalties of each neighbouring pair.
int ReadingPenalty(RCRESULT *const *chars, int n) {
  int u = 0;
  // The tallest head box is the yardstick for both kinds of penalty, so it has to be known before
  // the first character is judged.
  for (int k = 0; k < n; ++k) u = Max(u, Height(chars[k]->cand[0].box));
  int P = 0;
  for (int k = 0; k < n; ++k) {
    P += MIXPATH_GetSizePenalty(chars[k], u);
    if (k > 0) P += MIXPATH_PairPenalty(chars[k - 1], chars[k], u);
  }
  return P;
}

// Vowel of a syllable without final consonant, or 0.
u16 OpenSyllableVowel(u16 c) {
  if (c < 0xAC00 || c > 0xD7A3) return 0;
  // Precomposed syllables are laid out as (initial * 21 + vowel) * 28 + final. For U+B2C8 the
  // offset is 1736, a multiple of 28, so there is no final; 1736 / 28 = 62 and 62 % 21 = 20, which
  // gives the vowel U+3163.
  const int i = c - 0xAC00;
  if (i % 28 != 0) return 0;
  return static_cast<u16>(0x314F + (i / 28) % 21);
}

// Penalizes a tall thin mark O standing close at the right of an open syllable L. Each listed
// vowel becomes another vowel when a vertical stroke is added at its right, as ㅏ becomes ㅐ, so
// such a mark may belong to L. O has to start at or beyond the middle of L and share more than
// three quarters of L's height.
int StackingPenalty(const RCRESULT *L, const RCRESULT *O) {
  const RCRECT &l = L->cand[0].box, &o = O->cand[0].box;
  if (Height(o) < 3 * Width(o) || 2 * o.left < l.left + l.right) return 0;
  static const u16 kVowels[] = {0x314F, 0x3151, 0x3153, 0x3155, 0x3157, 0x3158, 0x315C, 0x315D, 0x3161, 0};
  const u16 v = OpenSyllableVowel(L->cand[0].code);
  if (v == 0 || !WORD_InCodeList(kVowels, v)) return 0;
  const int overlap = Min(l.bottom, o.bottom) - Max(l.top, o.top);
  if (4 * overlap <= 3 * Height(l)) return 0;
  const int g = o.left - l.right;
  // With L 40 wide, a gap below 4 costs 15, one of 4 to 7 costs 7, and from 8 on nothing. Boxes
  // that overlap have a negative gap and cost 15.
  if (10 * g < Width(l)) return 15;
  if (5 * g < Width(l)) return 7;
  return 0;
}

}  // namespace

// The result indexes _minCharPitch, so the numbers and that table have to change together. The
// lists and 'T' are tested before the wide ranges because most of their codes also lie inside
// those ranges.
int MIXPATH_GetPitchType(const RCRESULT *result) {
  const u16 c = result->cand[0].code;
  if (c == 'i' || WORD_InCodeList(_pitch_type_l, c)) return 0;
  if (WORD_InCodeList(_pitch_type_BAR, c)) return 1;
  if (WORD_InCodeList(_pitch_type_DOT, c)) return 2;
  if (c == 'T') return 5;
  if ((c >= 0x21 && c <= 0x7e) || (c >= 0x3131 && c <= 0x3163)) return 3;
  if (c >= 0xAC00 && c <= 0xD7A3) return 4;
  return 6;
}

// Doubts a character whose height and width are both at most a third of the tallest one. The first
// candidate of class 1 or 8 to 15 sets the cost by its distance behind the head, 20 at most: a
// head of 45 with such a candidate at 52 costs 7, and a head of such a class costs nothing.
int MIXPATH_GetSizePenalty(const RCRESULT *result, int height) {
  const RCRECT &b = result->cand[0].box;
  if (height < 3 * Height(b) || height < 3 * Width(b)) return 0;
  const int n = WORD_CandCount(result);
  for (int i = 0; i < n; ++i) {
    const int cls = AOFFSET_GetOffsetOfCode(result->cand[i].code);
    if (cls == 1 || (cls >= 8 && cls <= 15)) return Min(result->cand[i].dist - result->cand[0].dist, 20);
  }
  return 20;
}

int MIXPATH_PairPenalty(const RCRESULT *L, const RCRESULT *O, int u) {
  const RCRECT &l = L->cand[0].box, &o = O->cand[0].box;
  int pitch = 0;
  // The pitch test needs boxes whose vertical gap is under half of u; overlapping boxes have a
  // negative gap and pass. O must also not lie entirely far to the left of L.
  const bool level = 2 * (Max(l.top, o.top) - Min(l.bottom, o.bottom)) < u;
  if (level && o.right > l.left - u / 3) {
    const int tl = MIXPATH_GetPitchType(L), to = MIXPATH_GetPitchType(O);
    // The advance of the left edges is measured in percent of L's width, that of the right edges
    // below in percent of O's; the + 1 keeps a box without width from dividing by zero. With L
    // from 0 to 39 and O starting at 26, a is 2600 / 40 = 65, which is 5 short of the 70 wanted
    // after a syllable. Each shortfall counts for 10 at most.
    const int a = (o.left - l.left) * 100 / (Width(l) + 1);
    if (a < _minCharPitch[tl]) pitch += Min(_minCharPitch[tl] - a, 10);
    const int b = (o.right - l.right) * 100 / (Width(o) + 1);
    if (b < _minCharPitch[to]) pitch += Min(_minCharPitch[to] - b, 10);
    if (to == 2 || tl == 5) pitch /= 3;
  }
  return pitch + StackingPenalty(L, O);
}

// Ascending, so the best reading comes first. Whole entries are swapped, and each segment ring
// moves along with its score and length.
void MIXPATH_SortPathCand(PATHCAND *table, int count) {
  for (int i = 0; i < count; ++i)
    for (int m = i + 1; m < count; ++m)
      if (table[m].score < table[i].score) {
        PATHCAND t = table[i];
        table[i] = table[m];
        table[m] = t;
      }
}

// Makes the entry's ring exactly n segments long, reusing the nodes it has. Reused nodes keep
// their old contents, so the caller has to fill every segment after a success. On 0 the caller
// must not assume n segments: the ring may be shorter, or still null.
int MIXPATH_ResizePathSeg(PATHCAND *entry, int n) {
  if (n < 1) return 0;
  if (entry->path == nullptr) {
    BSEGMENT *s = static_cast<BSEGMENT *>(tavExtMalloc(sizeof(BSEGMENT)));
    if (s == nullptr) return 0;
    TLIB_memset(s, 0, sizeof(BSEGMENT));
    s->next = s;
    entry->path = s;
  }
  int have = 1;
  BSEGMENT *last = entry->path;
  while (last->next != entry->path && have < n) {
    last = last->next;
    ++have;
  }
  // Free the surplus after the n-th node.
  while (last->next != entry->path) {
    BSEGMENT *gone = last->next;
    last->next = gone->next;
    tavExtFree(gone);
  }
  while (have < n) {
    BSEGMENT *s = static_cast<BSEGMENT *>(tavExtMalloc(sizeof(BSEGMENT)));
    if (s == nullptr) {
      entry->length = static_cast<i16>(have);
      return 0;
    }
    TLIB_memset(s, 0, sizeof(BSEGMENT));
    // The new node points back to the head before it is linked in, so the ring is closed after
    // every step and can still be walked and freed if the next allocation fails.
    s->next = entry->path;
    last->next = s;
    last = s;
    ++have;
  }
  entry->length = static_cast<i16>(n);
  return 1;
}

void MIXPATH_FreePathTable(PATHCAND *table, int count) {
  for (int i = 0; i < count; ++i) {
    if (table[i].path != nullptr) WORD_FreeBSEGMENT(table[i].path);
    table[i] = PATHCAND{};
  }
}

// Fallback for a word in which SearchWord finished no path. It walks back from endBlock, taking
// the start that WORD_GetRowNthgrade gives for each end, and passes over runs without a result.
// The score is ten times the mean distance: 45 and 55 give 100 * 10 / 2 = 500.
int MIXPATH_MakeBSEGMENTlist(MCELL *matrix, PATHCAND *entry, int endBlock, int grade, int N) {
  struct Seg {
    int s, e;
    RCRESULT *r;
  };
  Seg segs[RC_MAX_STROKES];
  int n = 0;
  long sum = 0;
  for (int end = endBlock; end >= 0 && n < RC_MAX_STROKES;) {
    const int start = WORD_GetRowNthgrade(matrix, end, grade, N);
    if (start < 0 || start > end) break;
    RCRESULT *r = CellResult(matrix, start, end, N);
    if (r != nullptr) {
      segs[n++] = Seg{start, end, r};
      sum += r->cand[0].dist;
    }
    end = start - 1;
  }
  if (n == 0) return 0;
  if (n > MIX_MAX_CHARS) n = MIX_MAX_CHARS;
  if (!MIXPATH_ResizePathSeg(entry, n)) return 0;
  BSEGMENT *s = entry->path;
  // The runs were collected from right to left, while the ring has to read from left to right.
  for (int k = n - 1; k >= 0; --k, s = s->next) {
    s->startBlock = static_cast<i16>(segs[k].s);
    s->endBlock = static_cast<i16>(segs[k].e);
    s->candidate = 0;
    s->result = segs[k].r;
  }
  entry->score = Cap(sum * 10 / n);
  entry->penalty = 0;
  return 1;
}

namespace {

void MIXPATH_FreeListNode(MIXPOOL *pool, MIXNODE *node) {
  node->next = pool->free;
  pool->free = node;
  ++pool->freeCount;
}

// Every one-character extension of a partial path into the queue; 0 when
// the pool ran out.
int MIXPATH_ExpandPathStr(MIXPOOL *pool, MCELL *M, int N, int start, int cost, int length, const unsigned char *ends) {
  for (int e = start; e < N; ++e) {
    RCRESULT *r = CellResult(M, start, e, N);
    if (r == nullptr) continue;
    MIXNODE *node = Take(pool);
    if (node == nullptr) return 0;
    // ends[] and nextStart hold the block after a character's last one, so the next character
    // starts exactly at that value.
    node->nextStart = static_cast<i16>(e + 1);
    node->cost = Cap(static_cast<long>(cost) + r->cand[0].dist);
    node->length = static_cast<i16>(length + 1);
    for (int k = 0; k < length; ++k) node->ends[k] = ends[k];
    node->ends[length] = static_cast<unsigned char>(e + 1);
    MIXNODE **at = &pool->queue;
    int pos = 0;
    // The queue is ordered by mean cost per character, compared by cross-multiplying to avoid
    // rounding. Cost 90 over two characters stays ahead of cost 50 over one, since 90 * 1 <= 50 *
    // 2. Among equal means the older path stays first.
    while (*at != nullptr &&
           static_cast<long>((*at)->cost) * node->length <= static_cast<long>(node->cost) * (*at)->length) {
      at = &(*at)->next;
      ++pos;
    }
    // A path that would land in the last 50 places of the pool's size is given back together with
    // everything queued behind it. For a word of 10 blocks the pool has 256 nodes, so places from
    // 206 on are cut.
    if (pos >= pool->size - kQueueMargin) {
      MIXNODE *rest = *at;
      *at = nullptr;
      MIXPATH_FreeListNode(pool, node);
      while (rest != nullptr) {
        MIXNODE *next = rest->next;
        MIXPATH_FreeListNode(pool, rest);
        rest = next;
      }
      continue;
    }
    node->next = *at;
    *at = node;
  }
  return 1;
}

// The readings of one word into its path table; the number of readings.
int SearchWord(MCELL *M, int N, PATHCAND *T) {
  MIXPOOL pool{};
  pool.size = (N / 8 + 1) * 128;
  pool.nodes = static_cast<MIXNODE *>(tavExtMalloc(sizeof(MIXNODE) * pool.size));
  if (pool.nodes == nullptr) return 0;
  for (int i = 0; i < pool.size; ++i) MIXPATH_FreeListNode(&pool, &pool.nodes[i]);

  int stored = 0, readings = 0;
  long threshold = kScoreCap;
  bool more = MIXPATH_ExpandPathStr(&pool, M, N, 0, 0, 0, nullptr) != 0;
  while (pool.queue != nullptr) {
    MIXNODE *H = pool.queue;
    pool.queue = H->next;
    // A path is finished once it reaches the last block or holds MIX_MAX_CHARS characters; until
    // then it is replaced by its extensions. A path with no readable run at its next block simply
    // disappears.
    if (H->nextStart < N && H->length < MIX_MAX_CHARS) {
      if (more) more = MIXPATH_ExpandPathStr(&pool, M, N, H->nextStart, H->cost, H->length, H->ends) != 0;
      // H goes back only after the expansion, because its ends array is still being copied; freed
      // earlier, H could be handed out as one of its own extensions.
      MIXPATH_FreeListNode(&pool, H);
      if (!more) break;
      continue;
    }
    RCRESULT *chars[MIX_MAX_CHARS];
    int starts[MIX_MAX_CHARS];
    for (int k = 0; k < H->length; ++k) {
      starts[k] = k == 0 ? 0 : H->ends[k - 1];
      chars[k] = CellResult(M, starts[k], H->ends[k] - 1, N);
    }
    const int P = ReadingPenalty(chars, H->length);
    const long total = static_cast<long>(P) + H->cost;
    long v = kScoreCap;
    int slot = -1;
    if (stored < MIX_MAX_PATHS) {
      slot = stored++;
    } else {
      int worst = 0;
      for (int i = 1; i < MIX_MAX_PATHS; ++i)
        if (T[i].score > T[worst].score) worst = i;
      v = T[worst].score;
      // With a full table only a reading better than the worst stored one gets in. The product
      // avoids dividing, so rounding can't decide: 180 over four characters beats a stored 451,
      // because 1800 < 1804.
      if (total * 10 < static_cast<long>(T[worst].score) * H->length) slot = worst;
    }
    if (slot >= 0 && MIXPATH_ResizePathSeg(&T[slot], H->length)) {
      BSEGMENT *s = T[slot].path;
      for (int k = 0; k < H->length; ++k, s = s->next) {
        s->startBlock = static_cast<i16>(starts[k]);
        s->endBlock = static_cast<i16>(H->ends[k] - 1);
        s->candidate = 0;
        s->result = chars[k];
      }
      T[slot].score = Cap(total * 10 / H->length);
      T[slot].penalty = static_cast<i16>(P);
    } else if (slot >= 0) {
      // No memory for the segments: the reading is dropped.
      if (T[slot].path != nullptr) WORD_FreeBSEGMENT(T[slot].path);
      T[slot] = T[stored - 1];
      T[stored - 1] = PATHCAND{};
      --stored;
    }
    MIXPATH_FreeListNode(&pool, H);
    if (++readings >= kMaxReadings) break;
    if (v < threshold && pool.freeCount <= 49) {
      for (MIXNODE **at = &pool.queue; *at != nullptr;) {
        MIXNODE *q = *at;
        // The lowest score the path could still reach if every remaining block became a character
        // of its own at no cost. Cost 150 over three characters with two blocks left gives 1500 /
        // 5 = 300; if that is already above v, the path is given up.
        const long optimistic = static_cast<long>(q->cost) * 10 / (q->length + N - q->nextStart);
        if (optimistic > v) {
          *at = q->next;
          MIXPATH_FreeListNode(&pool, q);
        } else {
          at = &q->next;
        }
      }
      // Another pruning pass can't remove more until the worst stored score has dropped, so it
      // waits for that.
      threshold = v;
    }
  }
  tavExtFree(pool.nodes);
  return stored;
}

}  // namespace

// Looks for a reading T[j] that starts with a table syllable and a better one T[i] made of that
// syllable's look-alike pieces, and moves the syllable 5 points ahead of the pieces. Scores above
// 690 are left out.
int MIXPATH_SyllablePreference(PATHCAND *T, int k) {
  if (k < 2) return 0;
  bool changed = false;
  for (const SAMESHAPE *e = _sameShape; e->pieces != 0; ++e) {
    if (T[1].score > 690) break;
    int j = -1;
    for (int m = 1; m < k && T[m].score <= 690; ++m) {
      if (T[m].path != nullptr && T[m].path->result != nullptr && T[m].path->result->cand[0].code == e->syllable) {
        j = m;
        break;
      }
    }
    if (j < 0) continue;
    int i = -1;
    for (int m = 0; m < j && i < 0; ++m) {
      if (T[m].length != e->pieces) continue;
      const BSEGMENT *s = T[m].path;
      bool all = true;
      for (int p = 0; p < e->pieces && all; ++p, s = s->next)
        all = s != nullptr && s->result != nullptr && WORD_InCodeList(_simStrTbl[e->groups[p]], s->result->cand[0].code);
      if (all) i = m;
    }
    if (i < 0) continue;
    const int target = T[i].score - 5;
    if (target < T[j].score && target > 0 && T[j].score > 0) {
      const BSEGMENT *s = T[j].path;
      // MIXREV_PostWordComposition sums the distances afresh, so changing the score alone would be
      // lost there. With pieces at 480 and a syllable at 500, the target is 475 and a distance of
      // 50 becomes 50 * 475 / 500 = 47.
      for (int c = 0; c < T[j].length; ++c, s = s->next)
        s->result->cand[0].dist = static_cast<i16>(s->result->cand[0].dist * target / T[j].score);
      T[j].score = static_cast<i16>(target);
      changed = true;
    }
  }
  if (changed) MIXPATH_SortPathCand(T, k);
  return changed ? 1 : 0;
}

// Writes one line reading into cand[slot] of successive positions and returns how many it used.
// Every character of a word gets the word's mean distance. The counts are left alone;
// MIXPATH_Matrix2Res sets them once the number of slots is known.
int MIXPATH_ConvertMultiResToCharRes(MULTIRES *const *strings, int wordCount, const int *choice,
                                     RCRESULT *results, int maxResults, int slot) {
  int pos = 0;
  for (int w = 0; w < wordCount && pos < maxResults; ++w) {
    const MULTIRES &m = strings[w][choice[w]];
    if (m.length <= 0) break;  // a word without a reading ends the line
    const i16 d = static_cast<i16>(m.score / 10);
    for (int c = 0; c < m.length && pos < maxResults; ++c)
      results[pos++].cand[slot] = RCCAND{m.codes[c], d, 0, m.boxes[c]};
    // A space is added only when the next word has a reading too, so the line can't end in one.
    // Its box is one unit wide, just right of the last character.
    if (w + 1 < wordCount && pos < maxResults && strings[w + 1][choice[w + 1]].length > 0) {
      const RCRECT &b = m.boxes[m.length - 1];
      results[pos++].cand[slot] =
          RCCAND{RC_SPACE_CODE, d, 0, RCRECT{b.top, static_cast<i16>(b.right + 1), static_cast<i16>(b.right + 2), b.bottom}};
    }
  }
  // Line readings differ in length; code 0 in the unused positions keeps old contents of results
  // from showing up in this slot.
  for (int p = pos; p < maxResults; ++p) results[p].cand[slot] = RCCAND{0, 0, 0, RCRECT{0, 0, 0, 0}};
  return pos;
}

int MIXPATH_Matrix2Res(RCONTEXT *ctx, RCMODE *mode, int wordCount, RCRESULT *results, int maxResults) {
  const int wanted = mode->nCand > RC_MAX_CANDS ? RC_MAX_CANDS : mode->nCand;
  if (wanted < 1 || wordCount < 1) return 0;
  int readings[MIX_MAX_WORDS] = {};
  for (int w = 0; w < wordCount; ++w) {
    MATRIXLST &word = ctx->words[w];
    PATHCAND *T = ctx->paths[w];
    if (word.matrix == nullptr) continue;
    const int N = word.count;
    int k = SearchWord(word.matrix, N, T);
    if (k > 0) MIXPATH_SortPathCand(T, k);
    else k = MIXPATH_MakeBSEGMENTlist(word.matrix, &T[0], N - 1, 1, N);
    if (k == 0) continue;
    // The base line is set by the best reading.
    if (mode->recogMode & 0x840002c0u) ARPOST_BaseLinePostProcess(mode, T, word.form);
    MIXPATH_SyllablePreference(T, k);
    if (MIXREV_PostWordComposition(mode, T, &k) && (mode->recogMode & 0x840002c0u))
      ARPOST_BaseLinePostProcess(mode, T, word.form);
    const int n = Min(k, wanted);
    for (int i = 0; i < n; ++i) {
      MULTIRES &m = ctx->strings[w][i];
      const BSEGMENT *s = T[i].path;
      m.length = 0;
      for (int c = 0; c < T[i].length && c < MIX_MAX_CHARS && s != nullptr; ++c, s = s->next) {
        const RCCAND &cand = s->result->cand[s->candidate];
        m.codes[c] = cand.code;
        m.boxes[c] = cand.box;
        m.length = static_cast<i16>(c + 1);
      }
      m.codes[m.length] = 0;
      m.score = T[i].score;
    }
    readings[w] = n;
  }

  int choice[MIX_MAX_WORDS] = {};
  int longest = MIXPATH_ConvertMultiResToCharRes(ctx->strings, wordCount, choice, results, maxResults, 0);
  int slots = 1;
  // Slot 0 joins the best reading of each word. Each further slot moves one word to its next
  // reading, the one whose score rises least. With words at 450, 480 and 500, 510, slot 1 moves
  // the second word (rise 10) and slot 2 the first as well (rise 30). On a tie the earlier word
  // moves.
  for (; slots < wanted; ++slots) {
    int best = -1;
    long rise = 0;
    for (int w = 0; w < wordCount; ++w) {
      if (choice[w] + 1 >= readings[w]) continue;
      const long r = static_cast<long>(ctx->strings[w][choice[w] + 1].score) - ctx->strings[w][choice[w]].score;
      if (best < 0 || r < rise) {
        best = w;
        rise = r;
      }
    }
    if (best < 0) break;
    ++choice[best];
    longest = Max(longest, MIXPATH_ConvertMultiResToCharRes(ctx->strings, wordCount, choice, results, maxResults, slots));
  }
  // All positions get the same count, even those past a shorter reading, so that slot k means the
  // k-th line reading everywhere.
  for (int p = 0; p < maxResults; ++p) results[p].count = static_cast<i16>(slots);
  return longest;
}

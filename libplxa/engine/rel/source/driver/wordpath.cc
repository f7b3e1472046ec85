/*
 * Finds the best ways to split a word's blocks into characters and copies the winner out as
 * results. WORD_MATRIX2RCRESULT runs WORD_FindNthPath on up to 20 words; that takes the cheapest
 * partial path off a sorted queue, lets WORD_NextExpansion put its continuations back, and
 * collects finished paths in _udPaths for sorting and dictionary revision. WORD_BSEGMENT2RCRESULT
 * then appends the words' first paths in order. _udPaths and _nError are rewritten by the
 * searches, so two cannot run at once. WORD_FreeLine releases the path arrays kept in
 * _pudBSegment.
 */
#include "driver/wordpath.h"

#include <cstdint>

#include "driver/memtool.h"
#include "driver/tlibc.h"
#include "driver/wordrev.h"

MATRIXLST _udMList[WORD_MAX_WORDS];
int _nWordCount = 0;
BSEGMENT **_pudBSegment[WORD_MAX_WORDS];
PATHCAND _udPaths[WORD_MAX_PATHS];
i16 _udRecParam[2] = {7, 1};
// -1 after a failed allocation. WORD_NextExpansion clears it on entry, but WORD_FindNthPath stops
// expanding once it is set, so it holds to the end of that search and turns post-processing off.
i16 _nError = 0;

namespace {

// A path array of n paths: n + 1 path words (null after the last path),
// then n + 1 score words, in one allocation.
size_t PathArraySize(int n) { return sizeof(BSEGMENT *) * (n + 1) + sizeof(i32) * (n + 1); }

const MCELL &Cell(const MCELL *m, int r, int c, int W) { return m[r * W + c]; }

// Two or more make WORD_FindNthPath weigh stray jamo and path length; with one or none it may
// prefer a shorter second path instead.
int KindsInPlay(const RCMODE *mode) {
  int kinds = 0;
  if (mode->mixMode & 0x3) ++kinds;
  if (mode->recogMode & 0x30) ++kinds;
  if (mode->recogMode & 0x10000001) ++kinds;
  return kinds;
}

bool IsConsonantJamo(u16 c) { return c >= 0x3131 && c <= 0x314E; }
bool IsVowelJamo(u16 c) { return c >= 0x314F && c <= 0x3163; }
bool IsStackingVowel(u16 c) { return c == 0x3157 || c == 0x315C || c == 0x3160 || c == 0x3161; }

i16 _jasoPathMinimum = 32767;

void FreeEntry(CANDSTR *e) {
  WORD_FreeBSEGMENT(e->path);
  tavExtFree(e);
}

struct EMOTICON {
  i16 length;
  u16 codes[6];
};

// CheckEmoticonSet returns the row number, so the order of rows is part of its result: even rows
// are bare, and the odd row after each is the same face in brackets.
const EMOTICON _EmoticonSet[18] = {
    {2, {'^', '^'}},
    {4, {'(', '^', '^', ')'}},
    {4, {'^', '^', ';', ';'}},
    {6, {'(', '^', '^', ';', ';', ')'}},
    {4, {'*', '^', '^', '*'}},
    {6, {'(', '*', '^', '^', '*', ')'}},
    {4, {0x3161, 0x3161, ';', ';'}},
    {6, {'(', 0x3161, 0x3161, ';', ';', ')'}},
    {3, {'~', '.', '^'}},
    {5, {'(', '~', '.', '^', ')'}},
    {3, {'>', '.', '<'}},
    {5, {'(', '>', '.', '<', ')'}},
    {3, {'^', '.', '^'}},
    {5, {'(', '^', '.', '^', ')'}},
    {3, {0x315C, '.', 0x315C}},
    {5, {'(', 0x315C, '.', 0x315C, ')'}},
    {3, {0x3160, '.', 0x3160}},
    {5, {'(', 0x3160, '.', 0x3160, ')'}},
};

}  // namespace

// n has to be the count the array was built for, since it sets where the scores begin: for 7 paths
// and 8-byte pointers, 64 bytes in.
i32 *WORD_PathScores(BSEGMENT **array, int n) {
  return reinterpret_cast<i32 *>(reinterpret_cast<unsigned char *>(array) + sizeof(BSEGMENT *) * (n + 1));
}

// The null at the queue's end reads as 32767, which stops the walk in WORD_InsertionSort for a
// smaller key. Length 0 counts as 1 to keep the division defined.
int WORD_GetNCLinCANDSTR(const CANDSTR *entry) {
  if (entry == nullptr) return 32767;
  int length = entry->length == 0 ? 1 : entry->length;
  return entry->cost / length;
}

// A path is a ring held by its last node, whose next is the first character, so appending needs no
// walk. When memory is short the old handle comes back unchanged.
BSEGMENT *WORD_InsertBSEGMENT(BSEGMENT *last, int start, int end, RCRESULT *result) {
  BSEGMENT *node = static_cast<BSEGMENT *>(tavExtMalloc(sizeof(BSEGMENT)));
  if (node == nullptr) {
    _nError = -1;
    return last;
  }
  node->startBlock = static_cast<i16>(start);
  node->endBlock = static_cast<i16>(end);
  node->candidate = 0;
  node->result = result;
  if (last == nullptr) {
    node->next = node;
  } else {
    node->next = last->next;
    last->next = node;
  }
  return node;
}

// Copies from the first character round to handle and returns the copy's last node. The nodes are
// new, but their result pointers are shared with the source.
BSEGMENT *WORD_CopyBSEGMENT(BSEGMENT *handle) {
  if (handle == nullptr) return nullptr;
  BSEGMENT *first = nullptr, *last = nullptr;
  BSEGMENT *from = handle->next != nullptr ? handle->next : handle;
  for (BSEGMENT *s = from;;) {
    BSEGMENT *node = static_cast<BSEGMENT *>(tavExtMalloc(sizeof(BSEGMENT)));
    if (node == nullptr) {
      if (last != nullptr) last->next = nullptr;
      return last;
    }
    *node = *s;
    node->next = nullptr;
    if (first == nullptr) first = node;
    else last->next = node;
    last = node;
    if (s == handle || s->next == nullptr) break;
    s = s->next;
  }
  last->next = first;
  return last;
}

// Walks from the word's end to its front: a segment from block 2 to 3 makes the next one end at 1.
// The asked grade counts for the last segment alone. Returns the first node, unlike the handles in
// the queue.
BSEGMENT *WORD_MakeBSEGMENTlist(MCELL *matrix, BSEGMENT *unused, int endBlock, int grade,
                                int blockCount) {
  (void)unused;
  BSEGMENT *head = nullptr, *tail = nullptr;
  int end = endBlock;
  while (end >= 0) {
    int start = WORD_GetRowNthgrade(matrix, end, grade, blockCount);
    // A start past end would keep the walk from moving forward; what was gathered so far is still
    // returned.
    if (start < 0 || start > end) break;
    BSEGMENT *node = static_cast<BSEGMENT *>(tavExtMalloc(sizeof(BSEGMENT)));
    if (node == nullptr) {
      _nError = -1;
      break;
    }
    node->startBlock = static_cast<i16>(start);
    node->endBlock = static_cast<i16>(end);
    node->candidate = 0;
    node->result = matrix[start * blockCount + end].result;
    node->next = head;
    head = node;
    if (tail == nullptr) tail = node;
    end = start - 1;
    grade = 1;
  }
  if (tail != nullptr) tail->next = head;
  return head;
}

int WORD_FreeCANDSTR(CANDSTR *queue) {
  // An entry without a path is reported, and the entries after it are
  // freed all the same.
  int whole = 1;
  while (queue != nullptr) {
    CANDSTR *next = queue->next;
    if (queue->path == nullptr) whole = 0;
    FreeEntry(queue);
    queue = next;
  }
  return whole;
}

// Takes over entry, which may be freed before the return. Equal keys keep their order of arrival:
// with 120, 150, 150 queued, a new 150 goes behind both.
CANDSTR *WORD_InsertionSort(CANDSTR *queue, CANDSTR *entry) {
  entry->next = nullptr;
  if (queue == nullptr) return entry;
  const int key = WORD_GetNCLinCANDSTR(entry);
  if (key < WORD_GetNCLinCANDSTR(queue)) {
    entry->next = queue;
    return entry;
  }
  CANDSTR *cur = queue;
  int position = 1;
  while (key >= WORD_GetNCLinCANDSTR(cur->next)) {
    // An entry that belongs behind the 100th is dropped and the queue cut back to 99. One that
    // sorts earlier goes in without a cut, so the queue can grow past the limit in between.
    if (position == WORD_QUEUE_LIMIT) {
      CANDSTR *rest = cur->next;
      cur->next = nullptr;
      FreeEntry(entry);
      while (rest != nullptr) {
        CANDSTR *next = rest->next;
        FreeEntry(rest);
        rest = next;
      }
      return queue;
    }
    cur = cur->next;
    ++position;
  }
  entry->next = cur->next;
  cur->next = entry;
  return queue;
}

// Queues one entry for each usable character that begins at block start. With start 2 of 4 blocks,
// cells (2,2) and (2,3) give nextStart 3 and 4, and 4 marks a whole word. path is only copied, so
// the caller still has to free it.
CANDSTR *WORD_NextExpansion(CANDSTR *queue, MCELL *matrix, int start, int cost, int length,
                            BSEGMENT *path, int blockCount) {
  _nError = 0;
  if (matrix == nullptr || start >= blockCount) return queue;
  for (int i = start; i < blockCount; ++i) {
    RCRESULT *r = Cell(matrix, start, i, blockCount).result;
    if (r == nullptr) continue;
    int d = r->cand[0].dist;
    if (d == WORD_EMPTY_CELL || cost + d > WORD_EMPTY_CELL) continue;
    CANDSTR *e = static_cast<CANDSTR *>(tavExtMalloc(sizeof(CANDSTR)));
    if (e == nullptr) {
      _nError = -1;
      return queue;
    }
    e->nextStart = static_cast<i16>(i + 1);
    e->cost = static_cast<i16>(cost + d);
    e->length = static_cast<i16>(length + 1);
    e->next = nullptr;
    BSEGMENT *copy = WORD_CopyBSEGMENT(path);
    if (path != nullptr && copy == nullptr) _nError = -1;
    e->path = WORD_InsertBSEGMENT(copy, start, i, r);
    if (e->path == nullptr) {
      tavExtFree(e);
      return queue;
    }
    queue = WORD_InsertionSort(queue, e);
  }
  return queue;
}

// Raises the score of paths with stray jamo: A counts lone ones at 39.5 percent each, B groups of
// them inside the path at 2 percent. For the codes 0xAC00, 0x3131, 0xAC00, 0xAC00 both are 1, and
// 200 becomes 279, then 284.
int CalcJasoEmoPath(RCMODE *mode, const CANDSTR *entry, int score, int pathIndex) {
  (void)mode;
  if (pathIndex == 0) _jasoPathMinimum = 32767;
  if (entry == nullptr || entry->path == nullptr) return score;
  const int L = entry->length;
  int A = 0, B = 0, Rc = 0, Rv = 0, Pc = 0, Pv = 0;
  u16 code = 0;
  const BSEGMENT *s = entry->path->next;
  for (int pos = 0; pos < L && s != nullptr; ++pos, s = s->next) {
    code = s->result != nullptr ? s->result->cand[0].code : 0;
    const bool last = pos == L - 1;
    if (IsConsonantJamo(code)) {
      ++Rc;
      Pc = pos;
    } else {
      if (Pc > 0) {
        if (!last) ++B;
        Pc = 0;
      }
      // Only a run of exactly one consonant counts; a repeated one adds nothing to A.
      if (Rc == 1) ++A;
      Rc = 0;
    }
    if (IsStackingVowel(code)) {
      ++Rv;
      Pv = pos;
      continue;
    }
    if (IsVowelJamo(code)) {
      ++A;
      Pv = pos;
    }
    if (Pv > 0) {
      if (!last) ++B;
      Pv = 0;
    }
    if (Rv == 1) ++A;
    Rv = 0;
  }
  if (Rc == 1 && code != 0x3133 && code != 0x3144) ++A;
  if (Rv == 1 && code != 0x3157) ++A;
  if (A == 0 && B == 0) return score;
  long v = score;
  for (int i = 0; i < A; ++i) v = v * 279 / 200;
  for (int i = 0; i < B; ++i) v = v * 51 / 50;
  // A path worse than the lowest adjusted score so far drops to 32767, so the result depends on
  // the order of calls; pathIndex 0 starts a new round.
  if (v > _jasoPathMinimum) return 32767;
  _jasoPathMinimum = static_cast<i16>(v);
  return static_cast<int>(v);
}

// The caller owns the returned array and its paths; nBest below 1 is taken as 1. With 1 the queue
// search is left out and the path comes straight from WORD_MakeBSEGMENTlist.
BSEGMENT **WORD_FindNthPath(RCMODE *mode, MCELL *matrix, CFORM *form, int blockCount, int nBest) {
  if (matrix == nullptr || blockCount < 1) return nullptr;
  const int n = nBest < 1 ? 1 : nBest;
  BSEGMENT **array = static_cast<BSEGMENT **>(tavExtMalloc(PathArraySize(n)));
  if (array == nullptr) return nullptr;
  TLIB_memset(array, 0, PathArraySize(n));
  i32 *scores = WORD_PathScores(array, n);
  const int N = blockCount;
  const int kinds = KindsInPlay(mode);

  CANDSTR *queue = nullptr;
  int stored = 0;
  if (n >= 2) {
    queue = WORD_NextExpansion(nullptr, matrix, 0, 0, 0, nullptr, N);
    while (queue != nullptr) {
      CANDSTR *e = queue;
      queue = e->next;
      int length = e->length == 0 ? 1 : e->length;
      int score;
      if (e->nextStart == N) {
        // The tenfold mean keeps a digit that the queue's key loses: cost 401 over 2 characters
        // has key 200 but score 2005.
        score = static_cast<i16>(e->cost) * 10 / length;
        if (_nError != -1 && kinds >= 2) {
          if (e->length >= 2) score = CalcJasoEmoPath(mode, e, score, stored);
          score += 8 * e->length;
        }
      } else if (_nError == -1) {
        score = e->cost * 10 / length;
      } else {
        // e is off the queue by now, so a cut in WORD_InsertionSort cannot free it while its path
        // is being copied.
        queue = WORD_NextExpansion(queue, matrix, e->nextStart, e->cost, e->length, e->path, N);
        FreeEntry(e);
        continue;
      }
      _udPaths[stored].score = static_cast<i16>(score > 32767 ? 32767 : score);
      if (e->path == nullptr) {
        tavExtFree(e);
        break;
      }
      // The path now belongs to _udPaths and is held by its first character, no longer by its
      // last.
      _udPaths[stored].path = e->path->next != nullptr ? e->path->next : e->path;
      _udPaths[stored].length = e->length;
      _udPaths[stored].penalty = 0;
      tavExtFree(e);
      if (++stored == WORD_MAX_PATHS) break;
    }
  }

  if (stored == 0) {
    array[0] = WORD_MakeBSEGMENTlist(matrix, nullptr, N - 1, 1, N);
    int g = WORD_GetRowNthgrade(matrix, N - 1, 1, N);
    const MCELL &c = Cell(matrix, g, N - 1, N);
    int count = c.grade == 0 ? 1 : c.grade;
    scores[0] = c.distance * 10 / count / 10;
    WORD_FreeCANDSTR(queue);
    return array;
  }

  for (int i = 0; i < n && i < stored; ++i) {
    for (int m = i + 1; m < stored; ++m) {
      if (_udPaths[m].score < _udPaths[i].score) {
        PATHCAND t = _udPaths[i];
        _udPaths[i] = _udPaths[m];
        _udPaths[m] = t;
      }
    }
    array[i] = _udPaths[i].path;
    scores[i] = _udPaths[i].score;
  }
  const int k = n < stored ? n : stored;

  bool revised = false;
  if (_nError == 0) {
    if (mode->recogMode & 0xc0) ARPOST_BaseLinePostProcess(mode, _udPaths, form);
    if (_nError == 0 && WORD_CheckWordRevision(mode, _udPaths, stored)) {
      revised = true;
      // The revision may have moved a path from behind k to the front. Reading the array anew
      // keeps it from holding a path that the loop below frees.
      for (int i = 0; i < k; ++i) array[i] = _udPaths[i].path;
    }
  }
  if (kinds <= 1 && !revised && stored >= 2 && k >= 2) {
    // Which entries are in the array's first two words, with their lengths.
    int len0 = 0, len1 = 0;
    for (int i = 0; i < stored; ++i) {
      if (_udPaths[i].path == array[0]) len0 = _udPaths[i].length;
      if (_udPaths[i].path == array[1]) len1 = _udPaths[i].length;
    }
    // A second path at most 15 points behind wins when it has fewer characters: 2000 with 3 and
    // 2012 with 2 change places.
    if (scores[1] - scores[0] <= 15 && len1 < len0) {
      BSEGMENT *t = array[0];
      array[0] = array[1];
      array[1] = t;
      i32 s = scores[0];
      scores[0] = scores[1];
      scores[1] = s;
    }
  }
  for (int i = k; i < stored; ++i) {
    WORD_FreeBSEGMENT(_udPaths[i].path);
    _udPaths[i].path = nullptr;
  }
  WORD_FreeCANDSTR(queue);
  return array;
}

// Appends only paths[0]. A character without candidates sets the count back to 0 and so drops
// earlier words too; the other failures keep what was copied.
int WORD_BSEGMENT2RCRESULT(BSEGMENT **paths, int nBest, RCRESULT *results, int *resultCount,
                           int maxResults) {
  (void)nBest;
  if (paths == nullptr || paths[0] == nullptr) return 0;
  BSEGMENT *s = paths[0];
  do {
    if (s->result == nullptr) return 0;
    if (*resultCount >= maxResults) return 0;
    if (s->result->count <= 0) {
      *resultCount = 0;
      return 0;
    }
    results[(*resultCount)++] = *s->result;
    s = s->next;
  } while (s != nullptr && s != paths[0]);
  return 1;
}

void WORD_FreeLine(BLOCK **blocks) {
  WORD_FreeBlock(*blocks);
  *blocks = nullptr;
  const int words = _nWordCount < WORD_MAX_WORDS ? _nWordCount : WORD_MAX_WORDS;
  WORD_FreeMATRIXLST(_udMList, _nWordCount);
  for (int k = 0; k < words; ++k) {
    // The count has to be the one the arrays were built with, so _udRecParam[0] must not change
    // between WORD_MATRIX2RCRESULT and this call.
    WORD_FreeBSEGMENTlst(_pudBSegment[k], _udRecParam[0]);
    _pudBSegment[k] = nullptr;
  }
}

int WORD_MATRIX2RCRESULT(RCMODE *mode, MATRIXLST *words, int wordCount, RCRESULT *results,
                         int maxResults) {
  if (wordCount <= 0) return 0;
  const int n = wordCount < WORD_MAX_WORDS ? wordCount : WORD_MAX_WORDS;
  // The searches all run before the first copy, so each word's slot is set for WORD_FreeLine even
  // when copying breaks off early.
  for (int w = 0; w < n; ++w)
    _pudBSegment[w] =
        WORD_FindNthPath(mode, words[w].matrix, words[w].form, words[w].count, _udRecParam[0]);
  int count = 0;
  for (int w = 0; w < n; ++w) {
    if (!WORD_BSEGMENT2RCRESULT(_pudBSegment[w], _udRecParam[0], results, &count, maxResults)) break;
    if (w + 1 == n) break;
    if (mode->recogMode & 0x400000) {
      if (count >= maxResults) break;
      RCRESULT &space = results[count];
      space.count = 1;
      space.cand[0].code = RC_SPACE_CODE;
      if (count > 0) {
        // With prev.right 50 the space spans 51 to 52, at the height of the character before it.
        const RCRECT &prev = results[count - 1].cand[0].box;
        space.cand[0].box = RCRECT{prev.top, static_cast<i16>(prev.right + 1),
                                   static_cast<i16>(prev.right + 2), prev.bottom};
      }
      ++count;
    }
    if (count >= maxResults) break;
  }
  return count;
}

int CheckEmoticonSet(int ignored, const u16 *codes, int length) {
  (void)ignored;
  if (codes == nullptr) return -1;
  for (int e = 0; e < 18; ++e) {
    // Comparing lengths first keeps the zero padding of shorter rows out of the comparison.
    if (_EmoticonSet[e].length != length) continue;
    bool same = true;
    for (int i = 0; i < length && same; ++i) same = _EmoticonSet[e].codes[i] == codes[i];
    if (same) return e;
  }
  return -1;
}

/*
 * Cuts handwritten ink into lines and words by counting the pen segments that cross narrow bins
 * along y or x, and edits the strokes of single blocks. The line and word splitters share one
 * path: check the strokes, box their points, build a smoothed profile, find low stretches in it,
 * and turn the place where each ends into a stroke index. Both hand the caller a heap array of
 * boundaries, one entry longer than the returned count, where part k runs from entry k up to but
 * not including entry k + 1. Such a range can then be copied out as an ink of its own. The block
 * helpers work through index lists: one group fills a list, the other removes or joins the strokes
 * it names.
 */
#include "driver/tavline.h"

#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "driver/charpost.h"
#include "driver/memtool.h"
#include "driver/tlibc.h"

namespace {

constexpr int kWindow = 5;

int Min(int a, int b) { return a < b ? a : b; }
int Max(int a, int b) { return a > b ? a : b; }

// Without any points the box stays inverted (left 32767, right 0). The splitters test for that
// before they size a profile from it.
RCRECT PointsBox(const RCINK *ink, int first, int end) {
  RCRECT r{32767, 32767, 0, 0};
  for (int p = ink->strokeStart[first]; p < ink->strokeStart[end]; ++p) {
    const RCPOINT &pt = ink->points[p];
    r.top = static_cast<i16>(Min(r.top, pt.y));
    r.left = static_cast<i16>(Min(r.left, pt.x));
    r.right = static_cast<i16>(Max(r.right, pt.x));
    r.bottom = static_cast<i16>(Max(r.bottom, pt.y));
  }
  return r;
}

// Vets the offsets of the range once so that later loops can index points without checks. An empty
// range is refused too, so the splitters return 0 for ink without strokes.
bool StrokesUsable(const RCINK *ink, int first, int end) {
  if (ink == nullptr || first < 0 || end > ink->nStrokes || first >= end || ink->nStrokes >= RC_MAX_STROKES)
    return false;
  for (int s = first; s < end; ++s)
    if (ink->strokeStart[s] < 0 || ink->strokeStart[s] > ink->strokeStart[s + 1] ||
        ink->strokeStart[s + 1] > RC_MAX_POINTS)
      return false;
  return true;
}

// The profile of the segments of strokes first to end - 1 over bins of two
// units (y when vertical, x otherwise), smoothed; null on memory failure.
int *Profile(const RCINK *ink, int first, int end, int origin, int bins, bool vertical) {
  int *raw = static_cast<int *>(tavExtMalloc(sizeof(int) * bins));
  int *smooth = static_cast<int *>(tavExtMalloc(sizeof(int) * bins));
  if (raw == nullptr || smooth == nullptr) {
    tavExtFree(raw);
    tavExtFree(smooth);
    return nullptr;
  }
  TLIB_memset(raw, 0, sizeof(int) * bins);
  for (int s = first; s < end; ++s) {
    for (int p = ink->strokeStart[s] + 1; p < ink->strokeStart[s + 1]; ++p) {
      int a = vertical ? ink->points[p - 1].y : ink->points[p - 1].x;
      int b = vertical ? ink->points[p].y : ink->points[p].x;
      int lo = (Min(a, b) - origin) / 2, hi = (Max(a, b) - origin) / 2;
      for (int k = Max(lo, 0); k <= hi && k < bins; ++k) ++raw[k];
    }
  }
  // The filter leaves bin 0 and the last four bins unwritten, so they must already hold the raw
  // counts.
  TLIB_memcpy(smooth, raw, sizeof(int) * bins);
  median_filter_buff(smooth, raw, bins, kWindow);
  tavExtFree(raw);
  return smooth;
}

// The boundary array for an undivided range: one part, two entries. Null when memory runs out.
int *Split(int first, int end) {
  int *split = static_cast<int *>(tavExtMalloc(sizeof(int) * 2));
  if (split != nullptr) {
    split[0] = first;
    split[1] = end;
  }
  return split;
}

int Middle(const RCRECT &b) { return b.top + (b.bottom - b.top) / 2; }

}  // namespace

// Sorts ascending in place; hi is the index of the last value, not a count. The pivot is held by
// value because the swaps may move its element.
void quicksort(int *values, int lo, int hi) {
  while (lo < hi) {
    int pivot = values[lo + (hi - lo) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (values[i] < pivot) ++i;
      while (values[j] > pivot) --j;
      if (i <= j) {
        int t = values[i];
        values[i] = values[j];
        values[j] = t;
        ++i;
        --j;
      }
    }
    // The smaller side recursively, the larger one in this loop.
    if (j - lo < hi - i) {
      quicksort(values, lo, j);
      lo = i;
    } else {
      quicksort(values, i, hi);
      hi = j;
    }
  }
}

// Here n is the index of the last value, so n + 1 values are sorted, and the caller's array is
// left reordered. For five values n is 4 and values[2] is returned.
int median(int *values, int n) {
  quicksort(values, 0, n);
  return values[n / 2];
}

// dst and src must be separate arrays, since later windows still read src entries whose
// counterparts in dst are already written. With count 10 and window 5, k runs from 0 to 4 and only
// dst[1] to dst[5] are set. A window outside 1 to 32 leaves dst as it was.
void median_filter_buff(int *dst, const int *src, int count, int window) {
  if (window < 1 || window > 32) return;
  int work[32];
  for (int k = 0; k + 6 <= count; ++k) {
    // A copy is needed because median sorts what it is given.
    for (int i = 0; i < window; ++i) work[i] = src[k + i];
    dst[k + 1] = median(work, window - 1);
  }
}

// Returns the number of lines, or 0 with *lines null when the input is refused or memory runs out.
// On success the caller owns *lines.
int GetLineSeparate(const RCMODE *rc, const RCINK *ink, const RCRECT *boxes, int **lines, int size) {
  *lines = nullptr;
  if (rc == nullptr || boxes == nullptr || !StrokesUsable(ink, 0, ink == nullptr ? 0 : ink->nStrokes)) return 0;
  const int n = ink->nStrokes;
  const RCRECT all = PointsBox(ink, 0, n);
  const int bins = (all.bottom - all.top) / 2 + 1;
  // Bins are two units high, so ink lower than about twice size stays one line: with size 100, a
  // height of 150 gives 76 bins. Ink without points also ends here, before its negative bin count
  // could reach an allocation.
  if (bins < size || !(rc->recogMode & 0x800000) || all.bottom < all.top) {
    *lines = Split(0, n);
    return *lines != nullptr ? 1 : 0;
  }
  int *profile = Profile(ink, 0, n, all.top, bins, true);
  if (profile == nullptr) return 0;
  // The fullest bin of each half is found first, then the emptiest bin between the two; ties keep
  // the first. The count in that valley sets the threshold for a gap.
  int upper = 0, lower = bins / 2;
  for (int k = 0; k < bins / 2; ++k)
    if (profile[k] > profile[upper]) upper = k;
  for (int k = bins / 2; k < bins; ++k)
    if (profile[k] > profile[lower]) lower = k;
  int lowest = upper;
  for (int k = upper; k <= lower && k < bins; ++k)
    if (profile[k] < profile[lowest]) lowest = k;
  // Start bins of new lines, then their y values.
  int *starts = static_cast<int *>(tavExtMalloc(sizeof(int) * (bins + 2)));
  int *split = static_cast<int *>(tavExtMalloc(sizeof(int) * (bins + 2)));
  if (starts == nullptr || split == nullptr) {
    tavExtFree(profile);
    tavExtFree(starts);
    tavExtFree(split);
    return 0;
  }
  int nStarts = 0;
  // If either peak or the valley sits in bin 0, no starts are collected and the ink stays one
  // line.
  if (upper != 0 && lower != 0 && lowest != 0) {
    const int threshold = profile[lowest] + 2;
    int below = -1;  // bins below the threshold since the last fall; -1 outside a fall
    // Only the middle four fifths of the height are searched, so thin ink at the top or bottom
    // edge opens no line.
    for (int k = bins / 10; k < 9 * bins / 10; ++k) {
      if (k > 0 && profile[k - 1] >= threshold && profile[k] < threshold) {
        below = 0;  // the bins after the one fallen to are counted
        continue;
      }
      if (below >= 0) {
        if (profile[k] < threshold) {
          ++below;
        } else {
          // The bin fallen to is not counted, so a gap needs at least four low bins. With
          // threshold 2, counts of 5, 1, 0, 1, 0, 4 give below = 3, and the line starts at the bin
          // holding 4.
          if (below > 2) starts[nStarts++] = all.top + 2 * k;
          below = -1;
        }
      }
    }
  }
  tavExtFree(profile);
  // Each start goes to the first stroke, in writing order, whose box
  // middle lies below it.
  int count = 0;
  split[count++] = 0;
  int startY[RC_MAX_STROKES + 1] = {};
  // s is not reset between starts, so the stroke indices never decrease; two starts may land on
  // the same stroke.
  int s = 0;
  for (int j = 0; j < nStarts && count < RC_MAX_STROKES; ++j) {
    while (s < n && Middle(boxes[s]) <= starts[j]) ++s;
    if (s >= n) break;
    startY[count] = starts[j];
    split[count++] = s;
  }
  // The closing entry must be in place before the next loop, which reads split[k + 1] as the end
  // of line k.
  split[count] = n;
  // A line reaching above its start y loses its start.
  for (int k = 1; k < count; ++k) {
    for (int t = split[k]; t < split[k + 1] && t < n; ++t)
      if (Middle(boxes[t]) < startY[k]) {
        // Going up in k matters: split[k + 1] still holds its own index while line k is scanned. A
        // stroke with its middle at 150 in a line started at 200 triggers this.
        split[k] = 0;
        break;
      }
  }
  int len = count + 1;
  for (int i = 1; i < len;) {
    if (split[i] <= split[i - 1]) {
      for (int k = i; k + 1 < len; ++k) split[k] = split[k + 1];
      --len;
    }
    ++i;
  }
  tavExtFree(starts);
  *lines = split;
  // len counts the closing entry, so the number of lines is one less.
  return len - 1;
}

// Word boundaries are absolute stroke indices into ink, like the indices of boxes, not relative to
// first. Returns 0 with *words null on refusal or memory failure; otherwise the caller owns
// *words.
int GetSpaceSeparate(const RCINK *ink, int first, int end, const RCRECT *boxes, int size, int **words) {
  *words = nullptr;
  if (boxes == nullptr || !StrokesUsable(ink, first, end)) return 0;
  const RCRECT all = PointsBox(ink, first, end);
  if (all.right < all.left) {
    *words = Split(first, end);
    return *words != nullptr ? 1 : 0;
  }
  const int bins = (all.right - all.left) / 2 + 1;
  int *profile = Profile(ink, first, end, all.left, bins, false);
  int *starts = static_cast<int *>(tavExtMalloc(sizeof(int) * (bins + 2)));
  int *split = static_cast<int *>(tavExtMalloc(sizeof(int) * (end - first + 2)));
  if (profile == nullptr || starts == nullptr || split == nullptr) {
    tavExtFree(profile);
    tavExtFree(starts);
    tavExtFree(split);
    return 0;
  }
  int nStarts = 0;
  const int lo = bins / 10, hi = 9 * bins / 10;
  // A range of a single bin has nothing between lo and hi, so neither index is set and the gap
  // search is skipped.
  int highest = -1;
  for (int k = lo; k < hi; ++k)
    if (highest < 0 || profile[k] > profile[highest]) highest = k;
  int lowest = -1;
  for (int k = highest < 0 ? hi : highest; k < hi; ++k)
    if (lowest < 0 || profile[k] < profile[lowest]) lowest = k;
  if (highest >= 0 && lowest >= 0) {
    // A gap must be about seven tenths of size wide: size 100 needs 35 bins, which is 70 units.
    const int need = (size / 2) * 7 / 10;
    int empty = -1;
    for (int k = 1; k < bins; ++k) {
      if (profile[k - 1] != 0 && profile[k] == 0) {
        empty = 0;  // the empty bins after the first are counted
        continue;
      }
      if (empty < 0) continue;
      if (profile[k] == 0) {
        ++empty;
      } else {
        // The 1 added is the bin where the gap began, which empty leaves out. The gap is measured
        // only when ink returns, so blank bins at the right end open no word.
        if (empty + 1 >= need) starts[nStarts++] = all.left + 2 * k;
        empty = -1;
      }
    }
  }
  tavExtFree(profile);
  int count = 0;
  split[count++] = first;
  int s = first;
  for (int j = 0; j < nStarts && count <= end - first; ++j) {
    while (s < end && boxes[s].left <= starts[j]) ++s;
    if (s >= end) break;
    split[count++] = s;
  }
  // The loop bound lets count reach at most end - first + 1, so this entry still fits the end -
  // first + 2 allocated.
  split[count] = end;
  tavExtFree(starts);
  *words = split;
  return count;
}

// dst must not be src, because it is cleared before the points are read. Offsets are rebased to
// start at 0: strokes 1 and 2 of starts 0, 5, 9, 12 become 0, 4, 7 with 7 points.
int SeparateInkIndex(RCINK *dst, const RCINK *src, int first, int end) {
  if (dst == nullptr || !StrokesUsable(src, first, end)) return 0;
  const int p0 = src->strokeStart[first];
  TLIB_memset(dst, 0, sizeof(RCINK));
  dst->nStrokes = static_cast<i16>(end - first);
  for (int s = first; s <= end; ++s) dst->strokeStart[s - first] = static_cast<i16>(src->strokeStart[s] - p0);
  dst->nPoints = static_cast<i16>(src->strokeStart[end] - p0);
  for (int p = 0; p < dst->nPoints; ++p) dst->points[p] = src->points[p0 + p];
  return 1;
}

// Judges whether n results, taken in left-to-right order, stand side by side, using only the box
// of each first candidate. 0 means they do not, 1 that all neighbours are apart (or n is 1), 5
// that some touch or overlap slightly.
int tavGetArrangeState(const RCRESULT *results, int n) {
  if (results == nullptr || n <= 0) return 0;
  int minTop = 32767, maxBottom = -32768, minBottom = 32767, minLeft = 32767, maxRight = -32768;
  for (int i = 0; i < n; ++i) {
    const RCRECT &b = results[i].cand[0].box;
    minTop = Min(minTop, b.top);
    maxBottom = Max(maxBottom, b.bottom);
    minBottom = Min(minBottom, b.bottom);
    minLeft = Min(minLeft, b.left);
    maxRight = Max(maxRight, b.right);
  }
  const int middle = minTop + (maxBottom - minTop) / 2;
  // y grows downwards, so this rejects a group in which some box ends at or above the middle of
  // the whole height.
  if (middle >= minBottom) return 0;
  if (n == 1) return 1;
  const int meanWidth = (maxRight - minLeft) / n;
  bool allApart = true;
  for (int i = 0; i + 1 < n; ++i) {
    int overlap = results[i].cand[0].box.right - results[i + 1].cand[0].box.left;
    // Overlap may reach four tenths of the mean width. Three boxes spanning 300 have a mean of
    // 100: an overlap of 40 passes, 41 returns 0. Neighbours count as apart only from a gap of 2
    // units.
    if (10 * overlap > 4 * meanWidth) return 0;
    if (overlap >= -1) allApart = false;
  }
  return allApart ? 1 : 5;
}

namespace {

// Unlike the check for whole ink, this accepts zero strokes; the loops over strokes then simply do
// nothing.
bool InkcUsable(const INKC *ink) {
  if (ink == nullptr || ink->nStrokes < 0 || ink->nStrokes > INKC_MAX_STROKES || ink->nPoints < 0 ||
      ink->nPoints > INKC_MAX_POINTS)
    return false;
  for (int s = 0; s < ink->nStrokes; ++s)
    if (ink->strokeStart[s] < 0 || ink->strokeStart[s] > ink->strokeStart[s + 1] ||
        ink->strokeStart[s + 1] > ink->nPoints)
      return false;
  return true;
}

bool Listed(const int *list, int k, int s) {
  for (int i = 0; i < k; ++i)
    if (list[i] == s) return true;
  return false;
}

}  // namespace

// An empty stroke returns 0 although dst has already been overwritten, so dst is meaningful only
// after a 1.
int GetNthInkData(const INKC *src, INKC *dst, int n) {
  if (dst == nullptr || !InkcUsable(src) || n < 0 || n >= src->nStrokes) return 0;
  const int p0 = src->strokeStart[n], p1 = src->strokeStart[n + 1];
  dst->nStrokes = 1;
  dst->nPoints = static_cast<i16>(p1 - p0);
  dst->strokeStart[0] = 0;
  dst->strokeStart[1] = dst->nPoints;
  for (int p = p0; p < p1; ++p) dst->points[p - p0] = src->points[p];
  return dst->nPoints > 0 ? 1 : 0;
}

// list needs room for every stroke of ink. 0 means no dots, but also refused input or no memory
// for the one-stroke copy.
int GetIndexOfDotStrokes(const INKC *ink, int *list, int side) {
  if (list == nullptr || !InkcUsable(ink)) return 0;
  INKC *one = static_cast<INKC *>(tavExtMalloc(sizeof(INKC)));
  if (one == nullptr) return 0;
  int n = 0;
  for (int s = 0; s < ink->nStrokes; ++s)
    if (GetNthInkData(ink, one, s) && IsDotSize(one, side)) list[n++] = s;
  tavExtFree(one);
  return n;
}

// Lists the later stroke of each pair whose pen-up to pen-down distance is below d. Stroke 0 is
// therefore never listed, which suits joining strokes to the one before.
int GetIndexOfAdjStrokes(const INKC *ink, int *list, int d) {
  if (list == nullptr || !InkcUsable(ink)) return 0;
  int n = 0;
  for (int s = 1; s < ink->nStrokes; ++s) {
    const int last = ink->strokeStart[s] - 1, first = ink->strokeStart[s];
    if (last < ink->strokeStart[s - 1] || first >= ink->strokeStart[s + 1]) continue;  // an empty stroke
    if (newGetPointDist(ink->points[last], ink->points[first]) < d) list[n++] = s;
  }
  return n;
}

// Indices in list refer to the numbering before the call, so a list made earlier is stale
// afterwards. The result is 0 whether or not anything was removed.
int RemoveNthStrokeFromInk(INKC *ink, const int *list, int k) {
  if (list == nullptr || k <= 0 || !InkcUsable(ink)) return 0;
  int strokes = 0, points = 0;
  i16 starts[INKC_MAX_STROKES + 1];
  for (int s = 0; s < ink->nStrokes; ++s) {
    if (Listed(list, k, s)) continue;
    starts[strokes++] = static_cast<i16>(points);
    // Points only move towards the front, so copying forwards within the same array overwrites
    // nothing still to be read. Removing stroke 1 from starts 0, 5, 9, 12 moves points 9 to 11 to
    // 5 to 7 and leaves starts 0, 5, 8.
    for (int p = ink->strokeStart[s]; p < ink->strokeStart[s + 1]; ++p) ink->points[points++] = ink->points[p];
  }
  starts[strokes] = static_cast<i16>(points);
  for (int s = 0; s <= strokes; ++s) ink->strokeStart[s] = starts[s];
  ink->nStrokes = static_cast<i16>(strokes);
  ink->nPoints = static_cast<i16>(points);
  return 0;
}

// Joins by dropping start entries; the points and their count stay as they are. With starts 0, 5,
// 9, 12 and stroke 1 listed, 0, 9, 12 remain, and a run of listed strokes merges into one. The
// result is 0 in every case.
int ConnectNthStrokeToPreStroke(INKC *ink, const int *list, int k) {
  if (list == nullptr || k <= 0 || !InkcUsable(ink)) return 0;
  int strokes = 0;
  for (int s = 0; s <= ink->nStrokes; ++s) {
    // Stroke 0 has no stroke before it; the end entry stays.
    if (s > 0 && s < ink->nStrokes && Listed(list, k, s)) continue;
    ink->strokeStart[strokes++] = ink->strokeStart[s];
  }
  ink->nStrokes = static_cast<i16>(strokes - 1);
  return 0;
}

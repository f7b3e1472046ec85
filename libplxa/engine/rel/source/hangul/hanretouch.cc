// The turning-point record re-cut at a vowel hypothesis, so that the
// initial, the vowel and the final become strokes of their own.
#include <cstdlib>
#include <cstring>

#include "hangul/hanrec.h"

namespace {

// Builds a new stroke record from the turning points, cutting strokes where a vowel hypothesis
// begins or ends inside them. Builder appends strokes through Open, Put or PutCut, and Close, in
// that order. MAIN_RetouchPreprocessedData walks the source strokes, takes the cut points from the
// sampled ink and the rest from the turning points, and writes the vowel's new stroke range back
// to the hypothesis.
struct Builder {
  JASOINK *out;
  int strokeFirst = 0;
  bool ok = true;

  void Open() {
    if (out->nStrokes >= JASO_MAX_STROKES) {
      ok = false;
      return;
    }
    strokeFirst = out->nPoints;
    out->strokeStart[out->nStrokes] = out->nPoints;
  }
  // A stroke counts only once it has received a point, so an opened stroke that stays empty leaves
  // no trace and its slot is reused.
  void Close() {
    if (out->nPoints > strokeFirst) {
      ++out->nStrokes;
      out->strokeStart[out->nStrokes] = out->nPoints;
    }
  }
  void Put(PT8 p, i16 idx) {
    if (out->nPoints >= JASO_MAX_POINTS - 1) {
      ok = false;
      return;
    }
    out->points[out->nPoints] = p;
    out->inkIndex[out->nPoints] = idx;
    ++out->nPoints;
  }
  // A cut point ends the stroke: it replaces a close previous turning
  // point of the same stroke.
  void PutCut(PT8 p, i16 idx) {
    int n = out->nPoints;
    // At least two points must be present, so that the stroke's first point is not overwritten.
    // With a previous point (20, 30) and a cut at (22, 31), the cut takes its place.
    if (n - strokeFirst >= 2) {
      PT8 q = out->points[n - 1];
      if (std::abs(q.x - p.x) <= 3 && std::abs(q.y - p.y) <= 3) {
        out->points[n - 1] = p;
        out->inkIndex[n - 1] = idx;
        return;
      }
    }
    // Skips the cut when the turning point just stored is the same ink point, which would give a
    // zero-length segment.
    if (n > strokeFirst && out->inkIndex[n - 1] == idx) return;
    Put(p, idx);
  }
};

}  // namespace

int MAIN_RetouchPreprocessedData(JUNGCAND *h, const JASOINK *prep, const JASOINK *s, JASOINK *out) {
  std::memset(out, 0, sizeof *out);
  out->aspect = prep->aspect;
  Builder b{out};
  int s0 = h->firstStroke, s1 = h->lastStroke;
  if (s0 < 0 || s1 >= prep->nStrokes || s0 > s1) return 0;
  int v0 = h->firstPoint, v1 = h->lastPoint;
  // A cut is needed only where the vowel's end does not fall on a stroke boundary.
  bool cutStart = v0 != s->strokeStart[s0];
  bool cutEnd = v1 != s->strokeStart[s1 + 1] - 1;
  int c1 = h->choLast, f0 = h->jongFirst;
  int recFirst = -1, recEnd = -1;
  for (int st = 0; st < prep->nStrokes; ++st) {
    int a = prep->strokeStart[st], e = prep->strokeStart[st + 1];
    b.Open();
    if (st == s0) {
      // When choLast equals firstPoint, the shared point is written twice: as the end of the
      // initial and as the start of the vowel.
      if (cutStart && c1 >= 0) {
        for (int k = a; k < e && prep->inkIndex[k] < s->inkIndex[c1]; ++k) b.Put(prep->points[k], prep->inkIndex[k]);
        b.PutCut(s->points[c1], s->inkIndex[c1]);
        b.Close();
        b.Open();
      }
      recFirst = out->nStrokes;
      if (cutStart) b.Put(s->points[v0], s->inkIndex[v0]);
    }
    // Both bounds are exclusive ink indices. With cuts at 40 and 90, turning points at 35 and 90
    // are dropped and 52 is kept; the cut points themselves come from the sampled ink.
    int lo = st == s0 && cutStart ? s->inkIndex[v0] : -1;
    int hi = st == s1 && cutEnd ? s->inkIndex[v1] : 32767;
    for (int k = a; k < e; ++k) {
      if (prep->inkIndex[k] <= lo || prep->inkIndex[k] >= hi) continue;
      b.Put(prep->points[k], prep->inkIndex[k]);
    }
    if (st == s1) {
      if (cutEnd) {
        b.PutCut(s->points[v1], s->inkIndex[v1]);
        b.Close();
        recEnd = out->nStrokes;
        b.Open();
        // With no final, the stroke just opened stays empty and Close drops it.
        if (f0 < s->nPoints) {
          b.Put(s->points[f0], s->inkIndex[f0]);
          for (int k = a; k < e; ++k)
            if (prep->inkIndex[k] > s->inkIndex[f0]) b.Put(prep->points[k], prep->inkIndex[k]);
        }
        b.Close();
      } else {
        b.Close();
        recEnd = out->nStrokes;
      }
    } else {
      b.Close();
    }
    if (!b.ok) return 0;
  }
  // The vowel must have produced at least one stroke. The hypothesis is written only after this
  // test, so a failure leaves it unchanged.
  if (recFirst < 0 || recEnd <= recFirst) return 0;
  h->recFirstStroke = static_cast<signed char>(recFirst);
  h->recEndStroke = static_cast<signed char>(recEnd);
  PREP_SetSegmentType(out->points, out->strokeStart, out->nStrokes, out->segType);
  return 1;
}

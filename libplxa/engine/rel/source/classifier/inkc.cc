/*
 * Turns pen ink into the record that features are computed on. Ink is copied whole or by stroke
 * range into an INKC, then converted to a CVTDATA with points shifted to the ink's own origin and
 * a box for each stroke. The strokes are then resampled to a fixed number of points and, in
 * ResampleInk, scaled to a range of 0 to 100. The resamplers write shared global scratch, so one
 * resampling must end before another starts.
 */
#include "classifier/inkc.h"

#include "classifier/geometry.h"
#include "driver/tlibc.h"

INKC _udInkC;
CVTDATA _cvtData;
CVTDATA *_pcvtData = nullptr;
u16 _unPtDist[INKC_MAX_POINTS];
int32_t _unSumDist[INKC_MAX_POINTS];
RCPOINT _ptNew[CVT_MAX_SAMPLES];

namespace {

// Width and height are at least 1, so a dot still has a size to divide by.
void FinishBox(CVTBOX *b) {
  int w = b->maxX - b->minX;
  int h = b->maxY - b->minY;
  b->width = static_cast<i16>(w > 0 ? w : 1);
  b->height = static_cast<i16>(h > 0 ? h : 1);
  b->size = b->width > b->height ? b->width : b->height;
  b->centerX = static_cast<i16>((b->minX + b->maxX) / 2);
  b->centerY = static_cast<i16>((b->minY + b->maxY) / 2);
}

void Widen(CVTBOX *b, int x, int y) {
  if (x < b->minX) b->minX = static_cast<i16>(x);
  if (y < b->minY) b->minY = static_cast<i16>(y);
  if (x > b->maxX) b->maxX = static_cast<i16>(x);
  if (y > b->maxY) b->maxY = static_cast<i16>(y);
}

// Resamples one stroke to n points (n <= 24) into out; index may be null.
void ResampleStroke(CVTSTROKE *s, int n, RCPOINT *out, i16 *index) {
  // Works on a copy because the loop below overwrites points with interpolated ones. n may not
  // exceed 24, the size of idx.
  RCPOINT pts[INKC_MAX_POINTS] = {};
  int count = s->nPoints;
  if (count < 1) count = 1;  // an empty stroke resamples to its origin
  for (int i = 0; i < s->nPoints; ++i) {
    pts[i].x = s->points[i].x < 0 ? 0 : s->points[i].x;
    pts[i].y = s->points[i].y < 0 ? 0 : s->points[i].y;
  }
  // Repeating the last point gives at least n points, so a one-point stroke can move on by one
  // copy for each output without passing last.
  for (; count < n; ++count) pts[count] = pts[count - 1];
  int last = count - 1;
  u16 *seg = _unPtDist;
  int32_t *arc = _unSumDist;
  for (int t = 1; t <= last; ++t) seg[t] = static_cast<u16>(10 * newGetPointDist(pts[t - 1], pts[t]));
  i16 idx[24] = {};
  idx[n - 1] = static_cast<i16>(last);
  out[0] = pts[0];
  int j = 0;
  for (int m = 1; m <= n - 2; ++m) {
    for (;;) {
      // Measured afresh because pts[j] may now be an interpolated point, which its seg entry does
      // not reflect.
      arc[j + 1] = 10 * newGetPointDist(pts[j], pts[j + 1]);
      for (int t = j + 2; t <= last; ++t) arc[t] = arc[t - 1] + seg[t];
      // The length still ahead is shared among the n - m gaps left. For 1100 tenths and n = 12, m
      // = 1 gives 1100 / 11 = 100; with that used up, m = 2 gives 1000 / 10 = 100 again.
      uint32_t step = static_cast<uint32_t>(arc[last]) / static_cast<uint32_t>(n - m);
      int k = j + 1;
      while (k < last && static_cast<uint32_t>(arc[k]) < step) ++k;
      // A corner needs an input point strictly between j and k, hence the difference of 2. Outputs
      // next to either end do not snap to corners.
      if (m >= 2 && m <= n - 3 && k - j >= 2) {
        int cd = 0, c = 0;
        if (newGetMaxAngle(j, k, pts, &cd, &c) > 0) {
          // cd is in whole units and step in tenths, so the first test asks for less than half a
          // step.
          if (static_cast<uint32_t>(20 * cd) < step && newGetPointDist(pts[k], pts[c]) > cd) {
            // The previous output moves onto the corner; this one again.
            out[m - 1] = pts[c];
            idx[m - 1] = static_cast<i16>(c);
            j = c;
            continue;
          }
          out[m] = pts[c];
          idx[m] = static_cast<i16>(c);
          j = c;
          break;
        }
      }
      // The overshoot past the wanted length: an arc of 130 against a step of 100 leaves 30
      // tenths, passed on as 3 units.
      int e = arc[k] - static_cast<int>(step);
      if (e <= 0) {
        out[m] = pts[k];
        j = k;
      } else {
        RCPOINT inner;
        newFindInnerPoint(pts[k - 1], pts[k], &inner, e / 10);
        out[m] = inner;
        // The new point replaces pts[k - 1], so the next gap is measured from it towards pts[k],
        // and the sample gets the index of the point before it.
        pts[k - 1] = inner;
        j = k - 1;
      }
      idx[m] = static_cast<i16>(j);
      break;
    }
  }
  out[n - 1] = pts[last];
  if (index != nullptr)
    for (int m = 0; m < n; ++m) index[m] = idx[m];
}

}  // namespace

int Ink2InkC(INKC *out, const RCINK *in) {
  if (out == nullptr || in == nullptr) return 0;
  if (in->nPoints > INKC_MAX_POINTS || in->nStrokes > INKC_MAX_STROKES || in->nStrokes < 0 ||
      in->nPoints < 0)
    return 0;
  out->nStrokes = in->nStrokes;
  out->nPoints = in->nPoints;
  for (int i = 0; i <= in->nStrokes; ++i) out->strokeStart[i] = in->strokeStart[i];
  for (int i = 0; i < in->nPoints; ++i) out->points[i] = in->points[i];
  return 1;
}

// Takes strokes first to end - 1 and rebases their starts to 0. With starts 0, 10, 25, 40, first 1
// and end 3 give 30 points and starts 0, 15, 30.
int Ink2InkC2(const RCINK *in, int first, int end, INKC *out) {
  if (in == nullptr || out == nullptr) return 0;
  int n = end - first;
  if (n < 1 || n > INKC_MAX_STROKES || first < 0 || end > in->nStrokes) return 0;
  int p0 = in->strokeStart[first], p1 = in->strokeStart[end];
  int points = p1 - p0;
  if (points <= 0 || points > INKC_MAX_POINTS - 1 || p0 < 0 || p1 > RC_MAX_POINTS) return 0;
  out->nStrokes = static_cast<i16>(n);
  out->nPoints = static_cast<i16>(points);
  for (int i = 0; i <= n; ++i) out->strokeStart[i] = static_cast<i16>(in->strokeStart[first + i] - p0);
  for (int i = 0; i < points; ++i) out->points[i] = in->points[p0 + i];
  return 1;
}

namespace {

// Points become relative to the smallest x and y, while the boxes keep ink coordinates. Stroke
// ranges are checked before cvt is written, but an ink of dots is refused after cvt has been
// filled.
int ConvertInk(const RCMODE *rc, const INKC *ink, CVTDATA *cvt, bool refuseDots) {
  if (rc == nullptr || ink == nullptr || cvt == nullptr) return 0;
  if (ink->nStrokes > CVT_MAX_STROKES || ink->nPoints > CVT_MAX_POINTS || ink->nStrokes <= 0)
    return 0;
  int x0 = 0x7fff, y0 = 0x7fff;
  for (int s = 0; s < ink->nStrokes; ++s) {
    int a = ink->strokeStart[s], b = ink->strokeStart[s + 1];
    if (a < 0 || b > ink->nPoints || a > b) return 0;
    for (int i = a; i < b; ++i) {
      if (ink->points[i].x < x0) x0 = ink->points[i].x;
      if (ink->points[i].y < y0) y0 = ink->points[i].y;
    }
  }
  bool dotRule = refuseDots && (rc->recogMode & 0xc0) && !(rc->recogMode & 0x2000200);
  cvt->box = CVTBOX{0x7fff, 0x7fff, 0, 0, 0, 0, 0, 0, 0};
  int strokes = 0, dots = 0;
  for (int s = 0; s < ink->nStrokes; ++s) {
    int a = ink->strokeStart[s], b = ink->strokeStart[s + 1];
    if (b == a) continue;  // a stroke ended twice holds no point
    // Kept strokes are numbered without gaps, so an index here can differ from the stroke's index
    // in ink.
    CVTSTROKE &st = cvt->stroke[strokes++];
    st.nPoints = static_cast<u16>(b - a);
    st.spare = 0;
    st.box = CVTBOX{ink->points[a].x, ink->points[a].y, ink->points[a].x, ink->points[a].y,
                    0, 0, 0, 0, 0};
    for (int i = a; i < b; ++i) {
      RCPOINT p = ink->points[i];
      st.points[i - a] = RCPOINT{static_cast<i16>(p.x - x0), static_cast<i16>(p.y - y0)};
      Widen(&st.box, p.x, p.y);
    }
    FinishBox(&st.box);
    Widen(&cvt->box, st.box.minX, st.box.minY);
    Widen(&cvt->box, st.box.maxX, st.box.maxY);
    if (dotRule && st.nPoints <= 3 && st.box.width <= 6 && st.box.height <= 6) ++dots;
  }
  cvt->nStrokes = static_cast<unsigned char>(strokes);
  FinishBox(&cvt->box);
  if (dotRule && dots == strokes) return 0;
  return strokes > 0 ? 1 : 0;
}

}  // namespace

int Ink2engData(const RCMODE *rc, const INKC *ink, CVTDATA *cvt) { return ConvertInk(rc, ink, cvt, true); }

int Ink2engDataAll(const RCMODE *rc, const INKC *ink, CVTDATA *cvt) { return ConvertInk(rc, ink, cvt, false); }

int newSetDataBound(CVTDATA *cvt) {
  if (cvt == nullptr || cvt->nStrokes == 0 || cvt->nStrokes > CVT_MAX_STROKES) return 0;
  for (int s = 0; s < cvt->nStrokes; ++s) {
    const CVTSTROKE &st = cvt->stroke[s];
    if (st.nPoints == 0 || st.nPoints > INKC_MAX_POINTS) return 0;
  }
  for (int s = 0; s < cvt->nStrokes; ++s) {
    CVTSTROKE &st = cvt->stroke[s];
    const RCPOINT p0 = st.points[0];
    st.box = CVTBOX{p0.x, p0.y, p0.x, p0.y, 0, 0, 0, 0, 0};
    for (int i = 1; i < st.nPoints; ++i) Widen(&st.box, st.points[i].x, st.points[i].y);
    FinishBox(&st.box);
    if (s == 0) cvt->box = st.box;
    Widen(&cvt->box, st.box.minX, st.box.minY);
    Widen(&cvt->box, st.box.maxX, st.box.maxY);
  }
  FinishBox(&cvt->box);
  return 1;
}

int newSimplyLine(CVTDATA *cvt, int n) {
  for (int s = 0; s < cvt->nStrokes; ++s) {
    CVTSTROKE &st = cvt->stroke[s];
    if (st.nPoints == 0) continue;
    // sampleIndex has CVT_SAMPLES places, so it is filled for that n alone.
    ResampleStroke(&st, n, _ptNew, n == CVT_SAMPLES ? st.sampleIndex : nullptr);
    for (int m = 0; m < n; ++m) st.points[m] = _ptNew[m];
    st.nPoints = static_cast<u16>(n);
  }
  return 1;
}

int newPreprocessing(CVTDATA *cvt) { return newSimplyLine(cvt, CVT_SAMPLES); }

// The larger side maps to 100 and the centre to 50, which keeps the proportions. The point must be
// relative to the box's smallest corner: in a box of 200 by 100, (200, 100) becomes (100, 75).
void SizeNormalize(const CVTDATA *cvt, RCPOINT *point) {
  const CVTBOX &b = cvt->box;
  int s = b.size > 0 ? b.size : 1;
  int x = (point->x - (b.centerX - b.minX)) * 100 / s + 50;
  int y = (point->y - (b.centerY - b.minY)) * 100 / s + 50;
  point->x = static_cast<i16>(x & 0xff);
  point->y = static_cast<i16>(y & 0xff);
}

int CustomSimplyLine(CVTDATA *cvt, int n, RCPOINT (*out)[CVT_MAX_SAMPLES]) {
  if (cvt == nullptr || out == nullptr || n < 2 || n > CVT_MAX_SAMPLES) return 0;
  for (int s = 0; s < cvt->nStrokes; ++s) {
    if (cvt->stroke[s].nPoints == 0) continue;
    ResampleStroke(&cvt->stroke[s], n, out[s], nullptr);
  }
  return 1;
}

int ResampleInk(const RCMODE *rc, const INKC *ink, CVTDATA *cvt, int n) {
  if (n > CVT_MAX_SAMPLES || n < 2 || !Ink2engData(rc, ink, cvt)) return 0;
  static RCPOINT out[CVT_MAX_STROKES][CVT_MAX_SAMPLES];
  // Resampling is done in ink units and scaling follows. Each converted stroke has a point, so
  // every row of the static array read below is written afresh.
  CustomSimplyLine(cvt, n, out);
  for (int s = 0; s < cvt->nStrokes; ++s) {
    CVTSTROKE &st = cvt->stroke[s];
    for (int m = 0; m < n; ++m) {
      st.points[m] = out[s][m];
      SizeNormalize(cvt, &st.points[m]);
    }
    st.nPoints = static_cast<u16>(n);
  }
  return 1;
}

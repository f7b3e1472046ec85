/*
 * Turns preprocessed ink into one record per stroke: 12 points in bytes plus a class word that
 * summarises its shape. GetFeature fills the points first, because the class word is computed from
 * them. ExtractBodyFet leaves out a run of strokes, rescales the rest to their own box and
 * recomputes just the quadrant bits, since equal scaling on both axes leaves the direction as it
 * was.
 */
#include "classifier/feature.h"

FETREC _udFet[CVT_MAX_STROKES];
FETREC *_pFet = _udFet;

int GetDirS2E(const FETREC *f) {
  int a = newGetTwoPtAngleB(f->pts[0], f->pts[CVT_SAMPLES - 1]);
  if (a < 90) return 0;
  if (a < 180) return 1;
  if (a < 270) return 2;
  return 3;
}

int GetPositionCode(int x, int y) {
  if (x < 50) return y < 50 ? 0 : 1;
  return y < 50 ? 2 : 3;
}

// Counts the points where y stops growing, the low ends of downward runs; a descent still running
// at the last point adds one. A level step splits a descent, so y values 10, 20, 20, 30 count
// twice.
int NumDownStroke(const FETREC *f) {
  int downs = 0;
  for (int i = 1; i <= 10; ++i)
    if (f->pts[i - 1].y < f->pts[i].y && f->pts[i].y >= f->pts[i + 1].y) ++downs;
  if (f->pts[10].y < f->pts[11].y) ++downs;
  return downs;
}

// Exactly one bit is set in each group of four: direction, start quadrant, end quadrant, downward
// runs. A straight line from (0,0) to (99,99) has classes 3, 0 and 3 and one run, giving 0x1818.
u16 GetPreClass(const FETREC *f) {
  static const u16 _unBitOp[16] = {0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100,
                                   0x0080, 0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001};
  int d = GetDirS2E(f);
  int qs = GetPositionCode(f->pts[0].x, f->pts[0].y);
  int qe = GetPositionCode(f->pts[11].x, f->pts[11].y);
  int downs = NumDownStroke(f);
  int n = downs <= 1 ? 0 : downs == 2 ? 1 : downs == 3 ? 2 : 3;
  return static_cast<u16>(_unBitOp[d] | _unBitOp[4 + qs] | _unBitOp[8 + qe] | _unBitOp[12 + n]);
}

int GetFeature(CVTDATA *cvt, FETREC *features) {
  newPreprocessing(cvt);
  for (int s = 0; s < cvt->nStrokes; ++s) {
    FETREC &f = features[s];
    f = FETREC{};
    f.length = 2 * CVT_SAMPLES;
    for (int k = 0; k < CVT_SAMPLES; ++k) {
      RCPOINT p = cvt->stroke[s].points[k];
      SizeNormalize(cvt, &p);
      f.pts[k] = PT8{static_cast<unsigned char>(p.x), static_cast<unsigned char>(p.y)};
    }
    f.preClass = GetPreClass(&f);
  }
  return 1;
}

// Dividing both axes by the longer side keeps the proportions, and the shorter axis is then
// centred. In a box 20 wide and 50 high, x offsets 0..19 become 0..38, then 30..68.
void FetSizeNormalize(const FETBOX *box, PT8 *point) {
  int w = box->maxX - box->minX + 1, h = box->maxY - box->minY + 1;
  int m = w > h ? w : h;
  int x = (point->x - box->minX) * 100 / m;
  int y = (point->y - box->minY) * 100 / m;
  if (w < h) x += (100 - w * 100 / h) / 2;
  if (h < w) y += (100 - h * 100 / w) / 2;
  point->x = static_cast<unsigned char>(x);
  point->y = static_cast<unsigned char>(y);
}

void CalcPositionPreclass(FETREC *f) {
  int qs = GetPositionCode(f->pts[0].x, f->pts[0].y);
  int qe = GetPositionCode(f->pts[11].x, f->pts[11].y);
  f->preClass = static_cast<u16>((f->preClass & 0xf00f) | (0x0800 >> qs) | (0x0080 >> qe));
}

int ExtractBodyFet(const FETREC *features, int count, FETREC *out, int from, int to) {
  if (features == nullptr || out == nullptr || count == 0 || count > CVT_MAX_STROKES || from > to ||
      from >= count)
    return 0;
  int kept = 0;
  for (int s = 0; s < count; ++s)
    if (s < from || s > to) out[kept++] = features[s];
  if (kept == 0) return 0;
  // One box spans all kept strokes, so they keep their relative places. It must be complete before
  // the first point is rescaled.
  FETBOX box = {32767, 32767, -32768, -32768};
  for (int s = 0; s < kept; ++s)
    for (const PT8 &p : out[s].pts) {
      if (p.x < box.minX) box.minX = p.x;
      if (p.y < box.minY) box.minY = p.y;
      if (p.x > box.maxX) box.maxX = p.x;
      if (p.y > box.maxY) box.maxY = p.y;
    }
  for (int s = 0; s < kept; ++s) {
    for (PT8 &p : out[s].pts) FetSizeNormalize(&box, &p);
    CalcPositionPreclass(&out[s]);
  }
  return 1;
}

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

int NumDownStroke(const FETREC *f) {
  int downs = 0;
  for (int i = 1; i <= 10; ++i)
    if (f->pts[i - 1].y < f->pts[i].y && f->pts[i].y >= f->pts[i + 1].y) ++downs;
  if (f->pts[10].y < f->pts[11].y) ++downs;
  return downs;
}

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

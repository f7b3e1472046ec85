/*
 * Moves one run of strokes between ink coordinates and the classifier's form. A stroke range is
 * checked and copied into an INKC, whose points then give the lone-dot test and the run's bounding
 * box. That box can be stored in the CVTDATA, while PosX and PosY turn the samples of a stroke
 * back into ink coordinates from the box kept with it.
 */
#include "driver/runonink.h"

#include "driver/charpost.h"

int _bAlnumWordRec = 0;

int WORD_CopyInkToRecdata(const RCINK *ink, INKC *inkC, int start, int end) {
  if (ink == nullptr || inkC == nullptr || start < 0 || end > ink->nStrokes || start >= end) return 0;
  if (end - start > INKC_MAX_STROKES) return 0;
  // Reads strokeStart[end] even when end equals nStrokes, so the table needs one entry past the
  // last stroke.
  int points = ink->strokeStart[end] - ink->strokeStart[start];
  if (points <= 0 || points > INKC_MAX_POINTS - 1) return 0;
  return Ink2InkC2(ink, start, end, inkC);
}

int IsDot(const RCMODE *mode, const INKC *inkC, const RCINK *ink, int start, int end) {
  (void)ink;
  // Without a connected-writing result table to compare with, a lone
  // dot-sized stroke is a dot where the mode answers one.
  return end == start + 1 && FullStopInMode(mode->recogMode) && IsDotSize(inkC, 7) ? 1 : 0;
}

void RUNON_SetCurrentBound(const RCRECT *box, CVTDATA *cvt) {
  if (box == nullptr || cvt == nullptr) return;
  CVTBOX &b = cvt->box;
  b.minX = box->left;
  b.minY = box->top;
  b.maxX = box->right;
  b.maxY = box->bottom;
  b.centerX = static_cast<i16>((box->left + box->right) / 2);
  b.centerY = static_cast<i16>((box->top + box->bottom) / 2);
  int w = box->right - box->left, h = box->bottom - box->top;
  b.width = static_cast<i16>(w < 1 ? 1 : w);
  b.height = static_cast<i16>(h < 1 ? 1 : h);
  b.size = b.width > b.height ? b.width : b.height;
}

RCRECT RUNON_InkBox(const INKC *inkC) {
  // Without points the result stays inverted, with left and top at 32767 and right and bottom at
  // 0.
  RCRECT r{32767, 32767, 0, 0};
  for (int i = 0; i < inkC->nPoints && i < INKC_MAX_POINTS; ++i) {
    const RCPOINT &p = inkC->points[i];
    if (p.y < r.top) r.top = p.y;
    if (p.x < r.left) r.left = p.x;
    if (p.x > r.right) r.right = p.x;
    if (p.y > r.bottom) r.bottom = p.y;
  }
  return r;
}

namespace {
int BoxSide(const CVTBOX &b) {
  const int w = b.width < 1 ? 1 : b.width, h = b.height < 1 ? 1 : b.height;
  return w > h ? w : h;
}
}  // namespace

int PosX(const CVTSTROKE *stroke, int i) {
  const int s = BoxSide(stroke->box);
  // With centerX 200, a longer side of 80 and x 25 this gives 200 + 20 - 40 = 180.
  return stroke->box.centerX + stroke->points[i].x * s / 100 - s / 2;
}

int PosY(const CVTSTROKE *stroke, int i) {
  const int s = BoxSide(stroke->box);
  return stroke->box.centerY + stroke->points[i].y * s / 100 - s / 2;
}

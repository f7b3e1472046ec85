// The sentence driver: which recognizer reads an ink of several
// characters, and the confirmations, case and user-set filter of its
// result.
#include "classifier/inkc.h"
#include "classifier/tavclass.h"
#include "driver/arunon.h"
#include "driver/charpost.h"
#include "driver/mixrunon.h"
#include "driver/tavword.h"
#include "driver/runon.h"
#include "driver/tavpen.h"

namespace {

constexpr int kMaxPositions = 20;
// The class bits a mixed mode moves out of recogMode, and the mixMode
// bits they become.
constexpr u32 kMixedClassBits = 0x40 | 0x80 | 0x100 | 0x2000000 | 0x200 | 0x4000000 | 0x80000000u;

void SetMixedMode(RCMODE *rc) {
  if (SetOneCharMixedMode(rc)) rc->recogMode &= ~kMixedClassBits;
}

}  // namespace

int tavRecognizeSentence(RCMODE *rc, RCINK *ink, RCRESULT *out, int max) {
  if (max <= 0 || rc == nullptr || ink == nullptr || out == nullptr) return 0;
  if (!tavCheckInk(rc, ink)) return 0;
  for (int s = 0; s < ink->nStrokes; ++s)
    if (ink->strokeStart[s] < 0 || ink->strokeStart[s] > ink->strokeStart[s + 1]) return 0;

  // The classifier's stroke data, for the gesture test and every
  // recognizer below.
  _pcvtData = &_cvtData;
  RCMODE copy = *rc;
  SetMixedMode(&copy);

  if (copy.recogMode & RC_MODE_GESTURE) {
    if (Ink2InkC(&_udInkC, ink)) {
      u16 gesture = tavRecognizeGesture(&copy, &_udInkC, nullptr);
      if (gesture != 0) {
        tavInitResult(&out[0]);
        out[0].count = 1;
        out[0].cand[0].code = IsTooShort(&_udInkC, &copy) ? 0 : gesture;
        out[0].cand[0].dist = 0;
        rc->nCand = copy.nCand;
        return 1;
      }
    }
    copy.recogMode &= ~(RC_MODE_GESTURE | 0x20000u);
  }

  if (max > kMaxPositions) max = kMaxPositions;
  int n;
  if (!(copy.recogMode & 0x3c0) && !(copy.euroLang2 & 0x4)) {
    if (copy.mixMode & 0x3f8) {
      n = MIXRUNON_Recognize(&copy, ink, out, max);
      RUNON_ChangeCodeByRecMode(rc, out, n);
    } else {
      n = tavRecognizeSentenceIn(&copy, ink, out, max);
    }
    rc->nCand = copy.nCand;
    return n;
  }

  _nOrgRecMode = copy.recogMode;
  const u32 asked = copy.recogMode;
  if (copy.recogMode & RC_MODE_LOWER) copy.recogMode |= RC_MODE_UPPER;
  else if (copy.recogMode & RC_MODE_UPPER) copy.recogMode |= RC_MODE_LOWER;

  if (((copy.recogMode & 0x1c0) && !(copy.recogMode & 0x2000220)) || (copy.mixMode & 0x4))
    n = ARUNON_WordRecognition(&copy, rc, ink, out, max);
  else
    n = RUNON_WordRecognition(&copy, ink, out, max);

  if (n == 1 && Ink2InkC(&_udInkC, ink)) {
    CHAR_EngPostProcessing(&copy, ink, &out[0], 0, &_udInkC, nullptr);
    CHAR_NumPostProcessing(&copy, &_udInkC, ink, &out[0]);
  }
  copy.recogMode = asked;
  RUNON_ChangeCodeByRecMode(&copy, out, n);
  n = RemoveMismatchCandidateInUserSet(&copy, out, n);
  rc->nCand = copy.nCand;
  return n;
}

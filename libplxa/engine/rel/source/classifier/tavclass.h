// The character classifier: one character's ink against the compiled-in
// models into a ranked list of up to 20 candidates.
#pragma once

#include "classifier/feature.h"
#include "classifier/inkc.h"
#include "driver/rcdef.h"

// The ranked candidate list, best first, in step.
extern u16 _ucMinModels[RC_MAX_CANDS];
extern u16 _unMinDist[RC_MAX_CANDS];
extern u16 _cModelInfo[RC_MAX_CANDS];
extern const INKC *_pOrgInkData;
// A result record the recognizers may use as their work list.
extern RCRESULT _udEngResult;

inline constexpr u16 MODEL_SHARED_SHAPE = 0x80;

// 1 when res's first candidate is a real code, else 0 (res empty).
int tavRecognizeAlnum(RCMODE *rc, const INKC *ink, RCRESULT *res);
// The same for an ink that tavRecognizeAlnum leaves without candidates:
// a flat ink (more than 5 times as wide as high) that is not a straight
// line is matched, and an ink that no record matches gets the nearest
// codes of the records, at distances of 4000 and more.
int tavRecognizeAlnumNearest(RCMODE *rc, const INKC *ink, RCRESULT *res);
// The gesture of a one-stroke ink; 0 when none.
u16 tavRecognizeGesture(RCMODE *rc, const INKC *ink, short *spare);

int newTestLetter(const RCMODE *rc, int type, const FETREC *features, int n,
                  const unsigned char *first, int count, RCRESULT *res, int wide);
int newEvalMatching(const FETREC *features, int n, const unsigned char *modelPoints,
                    int modelLength);
int GetYTurnCount(const FETREC *f);
int GetSharedModel(const RCMODE *rc, u16 *code, u16 attribute);
void EuroCharFilteringByLang(const RCMODE *rc, u16 *codes, u16 *dist, u16 *attr);

int mergeTavResult(RCRESULT *into, const RCRESULT *from);
void tavSortCandidate(RCCAND *cands, int n);
void tavAddResScore(RCRESULT *res, int penalty);
void SetBoundRect(RCRESULT *res, const CVTDATA *cvt);
int PairWiseRecognizer(RCRESULT *res, const INKC *ink, FETREC *features, RCMODE *rc);
void ChangeOrderDevPriority(const RCMODE *rc, RCRESULT *res, int strokes);
// The other-case partner of a Cyrillic code; 0 when it has none.
u16 CyrillicCasePartner(u16 code);
void InsertCyrillicPartners(RCRESULT *res, int wanted);

// The look-alike passes; until they are built they change nothing.
void Eng_Latin1_EX_PairWiseRecognition(const INKC *ink, FETREC *features, RCMODE *rc);
void CyrillicPairWiseRecognition(RCMODE *rc, const INKC *ink, FETREC *features);
void GreekPairWiseRecognition(const INKC *ink, FETREC *features);
void AlnumPairWiseRecognition(RCMODE *rc, const INKC *ink, FETREC *features);
void MIXPAIR_AddShapePenalty(RCMODE *rc, const INKC *ink, const CVTDATA *cvt, FETREC *features,
                             RCRESULT *res);
// The shape penalty of a one-stroke 3: 0, 100 or 200.
int MIXPEN_Confirm_3_1stk(const FETREC *f);

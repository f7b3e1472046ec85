// Working records of the Hangul recognizer: the frame-normalised inks,
// the normalised jamo, the H/V runs and vowel hypotheses, jamo candidates
// and the compiled-in jamo model store.
#pragma once

#include "classifier/geometry.h"
#include "classifier/inkc.h"
#include "driver/rcdef.h"

// Declares the limits, shared records and globals through which the recognizer's stages hand on
// their results. Sampled ink in a JASOINK is cut into HVSEGMENT runs, chains of runs become
// JUNGCAND vowel hypotheses, and a hypothesis then guides the re-cutting of the turning-point
// record. The records refer to one another by point and stroke index, so an index has meaning only
// together with the ink it was taken from. The working state is global, so two recognitions
// running at the same time would overwrite each other.
inline constexpr int JASO_MAX_POINTS = 100;
inline constexpr int JASO_MAX_STROKES = 21;
inline constexpr int FEAT_MAX_POINTS = 40;
// The vowel search tests its stroke counts against a literal 8 and 7, so a change here does not
// carry over to SRCH_CheckJasoStrokeNumber.
inline constexpr int FEAT_MAX_STROKES = 8;
// The vowel search puts this distance into the initial and final slots of a new hypothesis,
// because the zero left by clearing would read as a real match.
inline constexpr int HAN_NOMATCH = 300;
inline constexpr int MAX_JUNGCAND = 50;
// PutRun refuses a run once 49 are stored, so the last slot stays unused. Run positions are kept
// in signed char fields, which bounds how far this can be raised.
inline constexpr int MAX_HVSEGMENT = 50;
// Counts the tree nodes grown from one root run; the stack is refilled from the start for the next
// root. Node numbers are stored in the signed char parent field.
inline constexpr int MAX_SEGSTACK = 80;

// Kinds of a normalised jamo: the three vowel types, initial and final.
inline constexpr int KIND_VERT_VOWEL = 0;
inline constexpr int KIND_HORZ_VOWEL = 1;
inline constexpr int KIND_COMP_VOWEL = 2;
inline constexpr int KIND_INITIAL = 3;
inline constexpr int KIND_VOWEL = 4;
inline constexpr int KIND_FINAL = 5;

struct JASOINK {
  signed char nStrokes;
  // A signed char ends at 127, so JASO_MAX_POINTS cannot grow past that without widening this
  // field and the point indices in HVSEGMENT and JUNGCAND.
  signed char nPoints;
  i16 aspect;  // height x 100 / width; 0 when the aspect was kept
  // Turning-point and sampled records are aligned through this value: the retouching step compares
  // the two to decide which turning points lie before or after a cut.
  i16 inkIndex[JASO_MAX_POINTS];
  // Stroke s covers points strokeStart[s] to strokeStart[s + 1] - 1, and the extra entry closes
  // the last stroke. Starts {0, 5, 9} mean two strokes, points 0 to 4 and 5 to 8.
  signed char strokeStart[JASO_MAX_STROKES + 1];
  PT8 points[JASO_MAX_POINTS];
  // Entry k describes the segment from point k to point k + 1, so the entry at a stroke's last
  // point plays no part in forming runs.
  signed char segType[JASO_MAX_POINTS];  // 0 none, 1 H, 2 V, 3 either
};

struct JASOFEATURE {
  signed char kind;
  signed char nStrokes;
  signed char nPoints;
  signed char strokeStart[FEAT_MAX_STROKES + 1];
  signed char points[FEAT_MAX_POINTS][2];
  i16 inkIndex[FEAT_MAX_POINTS];
  signed char segType[FEAT_MAX_POINTS];
};

struct JASOCAND {
  u16 code;
  u16 info;
  i16 dist;  // 300: none
};

// Serves two tables: a run of the sampled ink in _udHVsegment, and a node of the chain tree in the
// search stack. PutRun fills it by position, so the order of the fields matters.
struct HVSEGMENT {
  signed char first;
  // Inclusive, and shared with the next run when the two touch: runs over points 0 to 2 and 2 to 5
  // meet at point 2.
  signed char end;
  signed char stroke;
  // Stack position of the preceding node in the chain; -1 for a root and for a plain run.
  signed char parent;
  // The run's own position in _udHVsegment. A tree node keeps it so that the search knows where to
  // look for following runs.
  signed char index;
  // Segments jumped over so far, summed along the chain; the last node therefore holds the total
  // that is penalised.
  signed char skipped;
  // For a run, 1 is horizontal and 2 vertical; for a tree node, the state of the vowel automaton,
  // where 1 and 2 mean something else.
  i16 state;
};

struct JUNGCAND {
  signed char firstStroke, lastStroke;
  // Inclusive point indices into the sampled ink, not into the turning-point record.
  signed char firstPoint, lastPoint;
  // Last point of the initial and first point of the final. They equal firstPoint and lastPoint
  // when the jamo are joined in one stroke, and jongFirst is the point count when there is no
  // final.
  signed char choLast, jongFirst;
  // Stroke range of the vowel in the retouched record, end exclusive; filled by
  // MAIN_RetouchPreprocessedData when it succeeds.
  signed char recFirstStroke, recEndStroke;
  unsigned char choW, choH, jungW, jungH, jongW, jongH;
  RCRECT choRect, jongRect, jung2Rect, jung1Rect;
  u16 jungCode;  // low four bits: split flag
  u16 jungInfo;
  // Penalty sum from the vowel search: 6 for a skipped segment and 12 for each doubtful shape.
  i16 jungDist;
  i16 nSeg;
  i16 segStart[5], segEnd[5];
  JASOCAND cho[2];
  JASOCAND jong[2];
};

// Holds the sampled ink by pointer, so that record has to outlive the detail, while the hypothesis
// is held by value.
struct HANGULDETAIL {
  const JASOINK *sampling;
  JUNGCAND best;
};

// Model store: 399 class headers and the records of all classes.
inline constexpr int HAN_CLASSES = 399;
struct CLASSHEADER {
  i16 count;
  u16 bytes;
  u32 offset;
};
extern const CLASSHEADER _udClassHeader[HAN_CLASSES];
// Declared without a bound, so code that sees just this declaration cannot use sizeof on it.
extern const unsigned char _ucModels[];
extern const u32 _ucModelsSize;

// The store the matcher reads; tests point it at a fixture.
struct JAMOSTORE {
  const CLASSHEADER *header;
  const unsigned char *models;
  u32 size;
};
extern JAMOSTORE _udJamoStore;
// 1 when the store is consistent; else 0 with the first fault in why.
int HAN_ValidateStore(const JAMOSTORE *store, char *why, int whyLen);

// Global working state of one recognition.
extern JASOINK _udPrepData, _udSampling, _udRetouched;
// Valid up to _cJungCand, which SRCH_SearchVowel resets to zero before it collects new hypotheses.
extern JUNGCAND _udJungCand[MAX_JUNGCAND];
extern int _cJungCand;
extern HVSEGMENT _udHVsegment[MAX_HVSEGMENT];
extern int _cHVsegment;
extern JASOCAND _udConCand[4];
extern unsigned char _cJasoWidth, _cJasoHeight;
extern RCRECT _udJasoRect;
extern signed char _cMinWLength, _cMinHLength;
extern INKC *_pudNormal;
extern const JASOINK *_pudPdata;

// Preprocessing.
int PREP_Preprocessing(const RCMODE *rc, INKC *ink);
int PREP_SameIntervalSampling(const INKC *ink, const JASOINK *prep, JASOINK *sampled);
int PREP_SameIntervalJasoSampling(const INKC *ink, const JASOINK *record, int first, int end,
                                  JASOFEATURE *feature);
int PREP_CopyChosungSameInterval(const JASOINK *sampled, int n, JASOFEATURE *feature);
int PREP_NormalizeCharacter(const RCMODE *rc, RCPOINT *points, int strokes, int start, int end);
int PREP_NormalizeJaso(const JASOINK *record, int first, int end, JASOFEATURE *feature);
int PREP_CheckXYTurn(const RCPOINT *points, int first, int last);
int PREP_GetSegmentationResult(const RCPOINT *points, int stroke, JASOINK *record, const i16 *turns,
                               int n);
int PREP_GetMiddlePoint(const RCPOINT *points, int a, int b);
void PREP_RemoveHook(JASOINK *record);
int PREP_RemoveStartHook(const PT8 *three);
int PREP_RemoveEndHook(const PT8 *three, int pointCount);
void PREP_SetSegmentType(const PT8 *points, const signed char *starts, int strokes,
                         signed char *types);
int MAIN_RetouchPreprocessedData(JUNGCAND *hyp, const JASOINK *prep, const JASOINK *sampled,
                                 JASOINK *out);
// The vowel search passes end as one past the last point to include.
void PREP_GetBoundingRectangleB(const PT8 *points, int start, int end, RCRECT *box);
int IsStraightLineX_Normal(const RCPOINT *points, int n, int tolerance);
int IsStraightLineY_Normal(const RCPOINT *points, int n, int tolerance);
extern const unsigned char cJasoNormalSize[6][2];
extern i16 _nTurn[100];
extern int _nTurnCount;

// Vowel search.
int SRCH_SearchVowel(const RCMODE *rc, const JASOINK *sampled);
int SRCH_PutHVSegment(const JASOINK *sampled);
void SRCH_ExpandHVSegment(const JASOINK *sampled);
// Returns 0 when the vowel automaton has no continuation for this run type.
int SRCH_GetNextState(int state, int type);

// Classes and matching.
int CLAS_PreClassification(const JASOINK *record, int first, int end, int kind, u16 vowelCode,
                           JASOFEATURE *feature);
int CLAS_GetJungsungType(u16 vowelCode);
int CLAS_GetTurnCount(const unsigned char *coords, int start, int count);
int CLAS_ClassOfPoints(int kind, int strokes, const unsigned char *xy, int points);
void MATCH_ModelMatching(const RCMODE *rc, int cls, const JASOFEATURE *feature, u16 hint);
int MATCH_GetBestMatch(JASOCAND *out, int strokeCount);
int MATCH_PutMatchResult(const unsigned char *model, int distance, int strokeCount);
int MATCH_IsPartialCode(u16 whole, u16 half);
// Returns 0 when the hypothesis table is full or too little ink precedes the vowel, 2 when the
// initial is too small or the final does not fit, and 1 otherwise, whether or not a hypothesis was
// stored.
int SRCH_VerifyPutVowel(const RCMODE *rc, const HVSEGMENT *chain, int n, const JASOINK *sampled, int vowel);
int SRCH_MakeVowelStack(const RCMODE *rc, const HVSEGMENT *tree, int node, const JASOINK *sampled);
int tavRecognizeJasoConsonant(RCMODE *rc, const RCINK *ink, int first, int end, INKC *work, RCRESULT *res);
int tavRecognizeJasoVowel(RCMODE *rc, const RCINK *ink, int first, int end, INKC *work, RCRESULT *res);
int MATCH_SkipModel(const RCMODE *rc, int kind, u16 hint, u16 modelCode);
int MATCH_Elastic_Ang_P05(const unsigned char *modelPts, int ms, int me, const signed char (*pts)[2],
                          int js, int je, int kind);
int HMATCH_FowlerAngle(int x1, int y1, int x2, int y2, int scale);
int MATCH_LigarturePenalty(const int *modelMove, const int *jamoMove);
u32 MATCH_Sqrt(u32 n);
void MATCH_ClearList();
extern int _nMatchNum;
extern const i16 _nAngPenalty[13];
extern const i16 _nCurvePenalty[13];
extern const signed char _cSmoothVal[6][30];

// Ligatures, pair rules and overlap checks.
void LIGAT_RemoveLigarture(JUNGCAND *hyp);
int PAIR_TwoPtAngle(RCPOINT a, RCPOINT b, int kind);
int PAIR_TwoPtAngleB(PT8 a, PT8 b);
int PAIR_ThreePtAngle(RCPOINT a, RCPOINT b, RCPOINT c);
int PAIR_ThreePtAngleB(PT8 a, PT8 b, PT8 c);
int PAIR_DirectionAngle(PT8 a, PT8 b, PT8 c);
void PAIR_ConsonantRules(const INKC *ink16, const JASOINK *record, const JASOFEATURE *feature,
                         JASOCAND *list, int startStroke);
int PAIR_DistinctGiyuk_Niun(const JASOFEATURE *f, u16 g);
int PAIR_PairRIUL_GIYUK(const JASOFEATURE *f, u16 g);
int PAIR_DistinctSiot_Jiut(const JASOFEATURE *f, u16 g);
int PAIR_PairRIUL_TIUT(const JASOFEATURE *f, u16 g);
int PAIR_PairMIUM_BIUP_1(const JASOFEATURE *f, u16 g);
int PAIR_PairMIUM_BIUP_2(const JASOFEATURE *f, u16 g);
int PAIR_DistinctGG1Jiut2(const JASOFEATURE *f, u16 g);
int PAIR_DistinctJiut1GG2(const JASOINK *record, int startStroke);
int PAIR_BetweenAngle(int stroke, int corner);
int PAIR_DistinctDigut_Riul(const JASOINK *record, int stroke, u16 code);
int PAIR_newDistinctDigut_Riul(const JASOINK *record, int startStroke, u16 code);
int PAIR_MakeGoodCand(JASOCAND *list, int *count, int position, u16 winner, const u16 *losers,
                      int nLosers, bool *penalised);
int PAIR_DistinctAA_OO_NIUN(const JASOINK *sampled, u16 code);
void PAIR_JasoConsonantVowelRules(const RCMODE *rc, RCRESULT *res, u16 consonant, u16 vowel, int consonantDist,
                                  INKC *ink, const RCRECT &box);
void PAIR_JasoVowelRules(const RCMODE *rc, RCRESULT *res, INKC *ink, const RCRECT &box);
int PAIR_DistinctAA_OO(const JASOINK *sampled, u16 code);
int PAIR_DistinctEO_UU(const JASOINK *sampled, u16 code);
int PAIR_DistinctEO_UU_GIYUK(const JASOINK *sampled, u16 code, int size);
int PAIR_DistinctEU_II(const INKC *ink);
bool PAIR_IsInCands(const RCRESULT *res, u16 code);
void PAIR_JasoConsonantRules(const RCMODE *rc, RCRESULT *res, const INKC *ink, const RCRECT &box);
int PAIR_DistinctDigut_Riul2(const JASOINK *sampled, u16 code);
int PAIR_DistinctRiul_Tiut(const JASOINK *sampled, const RCRECT &box, u16 code);
void Confirm_2stk_SIOT(const JASOINK *sampled, RCRESULT *res);
int PAIR_DistinctJIUT_YU(const JASOINK *sampled, u16 code);
int PAIR_DistinctPIUP_YU(const JASOINK *sampled, u16 code);
// Not called by the rule sets: 1 when the sampled points turn back more
// than once in x or in y (ㅗ, ㅡ against ㅣ), else 2.
int PAIR_DistinctOO_EU_II(const JASOINK *sampled);
void RestoreOrgXYScale(RCPOINT *points, int count, const RCRECT &box);
void RestoreOrgXYScaleB(PT8 *points, int count, const RCRECT &box);
void PAIR_ConfirmJungAccordCho(const JASOINK *record, JUNGCAND *hyp);
void PAIR_ConfirmJongAccordJung(const JASOINK *record, JUNGCAND *hyp);
void PAIR_CheckCJOverlap(const JASOINK *record, JUNGCAND *hyp, int count, const RCRECT &initial,
                         const RCRECT &vowel);
void PAIR_ConfirmCJCrossingUU(JUNGCAND *hyp, int count);
void PAIR_CheckJJOverlap(const JASOINK *record, JUNGCAND *hyp, int count, const RCRECT &final,
                         const RCRECT &vowel);
int PAIR_GetJJOverlapPenaltyEU(const JUNGCAND *hyp, const RCRECT &final);

// The recognizer.
// Expected sizes: initial [field][vowel type] {w, h no final, w, h with
// final}; vowel [field] {w, h, w, h}; final [field][vowel type] {w, h};
// 127 where the jamo cannot stand. Filled by HAN_InitTables.
extern signed char _cChoSize[32][3][4];
extern signed char _cJungSize[32][4];
extern signed char _cJongSize[32][3][2];
// [vowel field][consonant field]: 1 where the initial (final) may be
// written joined to the vowel in one stroke.
extern signed char _cCJConnectInfo[32][32];
extern signed char _cJJConnectInfo[32][32];
void HAN_InitTables();
int MAIN_WhatTypeVowel(u16 vowel);
void MAIN_DeNormalizeRect(RCRECT *box, int aspect);
int tavAddCandToResult(RCRESULT *res, const RCCAND *cand, int capacity);
int RecResFilter(u16 *codes, int *count);
extern JASOCAND _udHangulCand[20];
extern int _cHangulCount;

// The connected-writing word recognizer: every run of one to six strokes
// ending at every stroke is classified, corrected by the script rules and
// merged into word paths over a sliding window of 7 result rows; the best
// paths then get one case pattern and their single letters are corrected
// by height.
#pragma once

#include "classifier/inkc.h"
#include "driver/rcdef.h"

struct FETREC;

// One word path, or one letter candidate of the run under test.
struct RUNONRES {
  u16 word[20];       // the path's characters, ended by 0; an empty path holds 5 then 0
  int8_t strokes[20];  // strokes of each character
  u16 ch;             // a letter candidate's code; 5 in paths
  i32 dist;           // 25000 = empty path
  i16 top;
  i16 bottom;
  u16 context;  // automaton state after the last character
};

inline constexpr int RUNON_ROWS = 7;
inline constexpr int RUNON_ROW_SIZE = 20;
inline constexpr i32 RUNON_EMPTY_PATH = 25000;
inline constexpr i32 RUNON_FORBIDDEN = 60000;
inline constexpr i32 RUNON_CONFIRMED = 32;

extern RUNONRES _enres[RUNON_ROWS * RUNON_ROW_SIZE];
extern RUNONRES *_pRes[RUNON_ROWS * RUNON_ROW_SIZE];
extern RUNONRES **_ppRes[RUNON_ROWS];
extern RUNONRES ***_pppRes;
extern RUNONRES _curRes[RUNON_ROW_SIZE];

int RUNON_WordRecognition(RCMODE *mode, RCINK *ink, RCRESULT *out, int maxOut);

// The result table.
int RUNON_AllocResult();
void RUNON_InitResult(int first, int last);
void RUNON_ResetResultBuffer(int l);
void RUNON_FreeResult();
inline RUNONRES *RUNON_Row(int r, int k) { return _pppRes[r][k]; }
int RUNON_PathLength(const RUNONRES *p);

void RUNON_MatchLetter(RCMODE *mode, INKC *inkC, RUNONRES *cands, const RCINK *ink, int start, int end);
void RUNON_PathMergingDP(const RCMODE *mode, int end, int extra, int row);
i32 RUNON_GetAccumDist(const RCMODE *mode, u16 *context, int end, int extra, int cand, int path, int row);
void RUNON_SelectBestCand(const RCMODE *mode, i32 dist, u16 context, int end, int extra, int cand,
                          int path, int row);
int RUNON_GetMaxHeight(const RCINK *ink);

// Context automaton and post-processing.
int RUNON_InSet(const u16 *set, u16 code, int count);
int RUNON_GetCharType(u16 code);
i32 RUNON_CheckContext(int state, u16 code, int s);
int RUNON_SetPostPssMode(u16 code, const RUNONRES *path, int position, int length);
int RUNON_GetPostPssInfo(int split[16], const RUNONRES *path, int length);
void RUNON_IntoLower(RUNONRES *path, int from, int to);
void RUNON_IntoUpper(RUNONRES *path, int from, int to);
void RUNON_IntoDigit(RUNONRES *path, int from, int to);
// Top and bottom of each stroke of the word's ink.
struct RUNONBOUND {
  i16 nStrokes;
  i16 top[RC_MAX_STROKES];
  i16 bottom[RC_MAX_STROKES];
};
void RUNON_SetBoundData(const RCINK *ink, RUNONBOUND *bounds);
void RUNON_GetLetterPosY(const RUNONBOUND *bounds, const RUNONRES *path, int from, int to, int *top,
                         int *middle, int *base);
void RUNON_ChangeCase(const RCMODE *mode, const RUNONBOUND *bounds, RUNONRES *path, int from, int to);
void RUNON_CorrectCases(const RCMODE *mode, const RUNONBOUND *bounds, int pattern, RUNONRES *path,
                        int split, int length);
void RUNON_PostProcessing(RCMODE *mode, const RCINK *ink);

// Distance rules (their effect is on _curRes). n strokes in the run.
struct RUNONSTATE {
  u16 prevCode;     // first code of the run tried before
  RCRECT curBox;    // stroke l alone
  u16 curCode;
  RCRECT prevBox;   // stroke l - 1 alone
  u16 prevSingle;
  int height;       // the reference height
  u16 flags[99];    // strokes taken as marks
};
void RUNON_AddPanaltyScore(const RCMODE *mode, int v);
int RUNON_GetOverlapRate(int a1, int b1, int a2, int b2);
int RUNON_HasExternalConnection(int l, int m, const RCINK *ink, int t);
int RUNON_IsOverlapVertical(const RCRECT *A, const RCRECT *B);
// 'H' when the first stroke's first sample lies at most 10 right of the
// leftmost of its first four samples, else 'f'.
u16 RUNON_Pair_fl_from_H(const FETREC *features);
void RUNON_AlnumDistRegulation(int l, int m, const RCMODE *mode, const INKC *inkC, const RUNONSTATE *st);
void RUNON_OverlapedCharRegulation(const RCMODE *mode, const INKC *inkC, int n);
void RUNON_EndLinkedCharRegulation(const RCMODE *mode, const INKC *inkC, int n);
void RUNON_SideLinkedCharRegulation(const INKC *inkC, int n);
void RUNON_LatinDistRegulation(int l, int m, const RCMODE *mode, const RCINK *ink, int h, u16 prevCode);
void RUNON_CyrillicDistRegulation(int l, int m, const RCMODE *mode, const RCINK *ink, int h);
void RUNON_GreekDistRegulation(int l, int m, const RCMODE *mode, const RCINK *ink, int h);
// Whether a Ш or ш may stand after a and before b (the best paths' last
// characters before and at its last stroke) under the model attribute.
int RUNON_CyrillicIsCompositable(u16 a, u16 b, u16 code, u16 attribute);

// Symbols by size and position: the run is strokes l - n + 1 to l; all
// and run get the top and bottom of the ink and of the run.
int RUNON_SymbolDistRegulation(int l, int m, const RCMODE *mode, int row, const INKC *inkC,
                               const RCINK *ink, u16 prevCode);
void RUNON_Confirm_SymbolSizePos(int l, int n, const RCMODE *mode, int row, const INKC *inkC,
                                 const RCINK *ink);
void GetRectInfo(int l, int n, const RCINK *ink, int all[2], int run[2]);
int IsExtremeHighPos(int l, int n, const RCINK *ink);
int IsUnderBarPos(int l, int n, const RCINK *ink);
int IsHighPos(int l, int n, const RCINK *ink);
int IsMidPos(int l, int n, const RCINK *ink);
int IsLowPos(int l, int n, const RCINK *ink);
int GetSizeType(int l, int n, const RCINK *ink);
int Get2strokeGap(const RCINK *ink, int i, int j);
int GetIdxOfCands(u16 code, int count);
// Takes the k codes of set out of the classifier's list of codes and
// their attribute words (RC_MAX_CANDS entries, best first): the later
// entries move up and each place freed at the end holds the empty code.
void RemoveCands(u16 *codes, u16 *attributes, const u16 *set, int k);
void RUNON_PlaceCode(u16 code);

// Marks: umlauts, cedillas and the composed k.
int RUNON_HasTopSideUmlaut(u16 code);
int RUNON_HasLeftSideUmlaut(u16 code);
int RUNON_IsUmlautChar(u16 code);
int RUNON_GetMaxUmlautNum(u16 code);
void RUNON_ConfirmUmlautChar(const RCINK *ink, const RCMODE *mode, int l, int m, u16 *flags);
int RUNON_IsTopSideUmlaut(const RCINK *ink, int s, const RCRECT *box);
int RUNON_IsLeftSideUmlaut(const RCINK *ink, int s, const RCRECT *box);
int RUNON_IsStraightLineX(const RCINK *ink, int s);
void RUNON_CancelUmlautResult(const RCMODE *mode, int l, int s);
int RUNON_HasLatinCedilla(const RCMODE *mode, u16 code);
int RUNON_IsLatinCedilla(const RCMODE *mode, int l, int m, const RCINK *ink);
void RUNON_ConfirmLatinComposition(int l, int m, const RCMODE *mode, u16 prevCode);
int RUNON_GetPrevRecogedInfo(int l, int m, u16 *code, int *strokes);
// The box of the points of strokes [first, end) of the ink.
RCRECT RUNON_StrokesBox(const RCINK *ink, int first, int end);

// Post-processing of candidate lists by what only the writing area tells:
// size against the area (case of look-alike letters), the position of
// small marks, lone dots, superscript digits and the user's classes.
#pragma once

#include "classifier/inkc.h"
#include "driver/rcdef.h"

int tavIsUpperSize(u16 code, const RCRECT *area, const RCRECT *box, int sizeRate);
int IsDotSize(const INKC *ink, int side);
int IsTooShort(const INKC *ink, const RCMODE *rc);
int IsDotPostConfirm(const INKC *ink, int dist);
// The recogMode classes that answer a lone dot as a full stop: the symbol
// classes (0x200, 0x2000000 and those of languages 116 to 119) and digits
// (a decimal point). Letters alone answer no symbol, so a dot-sized
// stroke is read as a letter there.
inline constexpr u32 kFullStopModes = 0x228c300;
// 1 when the dot rules may answer a full stop in this mode (none of
// 0x110000 and one of the symbol classes).
int FullStopInMode(u32 recogMode);
int HasSameShapeUpper(u16 code);
// A new code, 5 (take the second candidate) or 0 (no change).
u16 tavSymbolOfLocation(const RCMODE *rc, u16 code, const RCRECT *box, const RCRECT *area);
void ConfirmSymbolByLocation(RCMODE *rc, RCRESULT *res, const RCINK *ink);
void ConfirmCharBySize(RCMODE *rc, const INKC *inkc, RCRESULT *res);
int ConfirmUpperLowerCode(RCMODE *rc, const INKC *inkc, RCRESULT *res, int *out);
void ChangeCodeByRecogMode(RCRESULT *res, const RCMODE *rc);
// With exactly one case asked (cases 0x40 or 0x80) and a one-stroke ink:
// a plain bar is I among capitals and l among small letters, so a small l
// candidate becomes I and a capital I l, before the change of case would
// make them L and i, whose shapes differ from the bar.
void ReadBarInCase(RCRESULT *res, u32 cases, const INKC *inkc);
int CHAR_EngPostProcessing(RCMODE *rc, const RCINK *ink, RCRESULT *res, int reserved,
                           const INKC *inkc, int *out);
int CHAR_NumPostProcessing(RCMODE *rc, const INKC *inkc, const RCINK *ink, RCRESULT *res);
void VerifySquareNumber(const INKC *inkc, RCRESULT *res);
int CHAR_HanPostProcessing(RCMODE *rc, const RCINK *ink, RCRESULT *res, const INKC *inkc);
int CHAR_GesPostProcessing(RCMODE *rc, const RCINK *ink, RCRESULT *res, int reserved,
                           const INKC *inkc, u16 code);

// Sentence results: the asked single case over the first n positions.
void RUNON_ChangeCodeByRecMode(const RCMODE *rc, RCRESULT *results, int n);
// Drops every position whose first candidate is outside the user set
// (nothing when no set is given); the new number of positions.
int RemoveMismatchCandidateInUserSet(const RCMODE *rc, RCRESULT *results, int n);
// Drops every position whose first candidate is a full stop.
void RemoveDotsFromResult(void *p, RCRESULT *results, int *n);

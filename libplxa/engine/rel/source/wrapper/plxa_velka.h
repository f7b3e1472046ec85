// The velka front: mode conversion, ink conversion, user character sets
// and one recognition from the API's ink into the API's result buffer.
#pragma once

#include "driver/rcdef.h"
#include "wrapper/plxa_api.h"

inline constexpr int USER_SET_MAX = 50;

extern RCMODE _tavRC;
extern u32 _recomode;
extern RCINK _tavInk;
extern RCRESULT _tavRes;

int MCreateHWR();
int MCloseHWR();
int MSetRecogMode(const PLXAMODE *modes, int n);
int MSetUserCharSet(const u16 *codes, int n);
int MSetUserVowelCharSet(const u16 *codes, int n);
int MFreeUserCharSet();
int MFreeUserVowelCharSet();
// The user sets as stored (count 0 when none).
const u16 *MGetUserCharSet(int *count);
const u16 *MGetUserVowelCharSet(int *count);
int MSetUnistrokeState(const int *p);
int MGetUnistrokeState(int *p);
// Recognises the API's ink into buffer; *count is the wanted number of
// candidates on entry and the delivered number on success.
int MRecognize(u16 *buffer, const int *ptype, int *count);
int MInkClear();
int MCheckWordInDict(const u16 *word);
int MLoadLangModel(int slot, const unsigned char *data);
int MGetParam();
int MSetParam();
int MAddPoint(int x, int y);
int MEndStroke();
RCPOINT *MGetInkBuff();
int MGetInkPoints();

// Mode list -> recogMode (also stored at *out), mixMode and the European
// language masks of rc.
void ConvertVelkaMode(const PLXAMODE *modes, u32 *out, int n, RCMODE *rc);
// API ink entries (ending with (-1, -1), at most `entries` read) -> ink.
int ConvertInkToTavInk(const RCPOINT *api, int entries, RCINK *ink);
// Candidate i of every position, in order, as packed 0-terminated strings;
// returns the number of strings (at most `wanted`).
int MakeSentenceStrings(const RCRESULT *pos, int nPos, int wanted, u16 *buffer);

// Outside the recognition path: recognise one character from ink and
// deliver its codes when the result is trusted for `mode`.
int PostSingleRecoByVelka(u16 *buffer, int reserved, int *n, int mode, RCINK *ink);

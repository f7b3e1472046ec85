// Dictionary services: the main dictionary the application handed over,
// parsed again at every lookup, and the mixed-radix counter of the word
// revision.
#pragma once

#include "driver/rcdef.h"
#include "driver/tavdict.h"

extern TDFDICT _systemDict;

// Parses buffer (length len, -1 when not known) into _systemDict when it
// is a valid dictionary; 1 then, else 0.
int tavLoadMainDict(const unsigned char *buffer, int len = -1);
// Forgets the parsed main dictionary; 0.
int tavCloseAllDict();
// 1 when the main dictionary loads and holds the 0-terminated word.
int tavCheckWordInDict(RCMODE *rc, const u16 *word);
// With a European language selected: looks the n-code word up by base
// letters and on success writes the dictionary's spelling into it; 1 then.
int tavCheckWordInDictApprox(RCMODE *rc, u16 *word, int n);
// Longest word length of the main dictionary (1..10), 0 when none loads.
int GetDictMaxWordLen();
// Advances digits (each 0..limits[i]) from the last one backwards; after
// the last combination all are 0.
void WORDREV_GetNextMixCase(int *digits, const int *limits, int len);

struct BSEGMENT;
struct PATHCAND;

// Dictionary revision switch (on from the start).
extern i16 _bRevision;

// With letters and a European language asked: looks the path's n first
// codes up by base letters and writes the dictionary's spelling into the
// characters' first candidates; 1 then.
int WORD_CheckWordApproxInDict(RCMODE *rc, BSEGMENT *head, int n, int maxLen);
// Tries close alternatives of the better paths' characters against the
// dictionary; 1 when a revised path was moved first.
int WORD_CheckWordRevision(RCMODE *rc, PATHCAND *paths, int n);

// The alphanumeric run-on word recognizer: a line of separately written
// letters and digits, one block per stroke, a segmentation matrix per
// word, rules on neighbouring blocks and the N-best path search.
#pragma once

#include "classifier/inkc.h"
#include "driver/rcdef.h"
#include "driver/wordtool.h"

// The boxes of the strokes of the current ink.
extern RCRECT _udRectBound[99];
// The block list of the line being read by a word recognizer.
extern BLOCK *_pudBasicBlock;

int ARUNON_WordRecognition(RCMODE *mode, RCMODE *searchMode, RCINK *ink, RCRESULT *out, int maxOut);
// The first steps of the word recognition: the ink's strokes as blocks,
// cut into words (_udMList, _nWordCount), each with its segmentation
// matrix; 0 when the ink has no block (100 strokes or more, or no
// memory). The caller frees the line with WORD_FreeLine(&_pudBasicBlock).
int ARUNON_SegmentWords(RCMODE *mode, RCINK *ink);
BLOCK *ARUNON_BlockSegment(const RCMODE *mode, const RCINK *ink, int *count);
MCELL *ARUNON_CharacterSegmentation(RCMODE *mode, RCINK *ink, CFORM *form, int size);
void ARUNON_DistRegulation(RCMODE *mode, const INKC *inkC, const CFORM *form, int size, int i, int j,
                           RCRESULT *res, MCELL *matrix);
void ARUNON_NumSymDistRegulation(const CFORM *form, int size, int i, int j, RCRESULT *res);
int ARUNON_IsContainCh(const u16 *codes, int count, u16 code);

// The composition rules; the Latin one answers 1 when it penalised. Each
// script's regulation forwards to its composition analysis.
int ARUNON_CodeAnalysis(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix);
int ARUNON_Cyrillic_CodeAnalysis(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix);
int ARUNON_Greek_CodeAnalysis(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix);
int ARUNON_LatinDistRegulation(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix);
int ARUNON_CyrillicDistRegulation(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix);
int ARUNON_GreekDistRegulation(const CFORM *form, int i, int j, RCRESULT *res, MCELL *matrix);
int ARUNON_Apply3Code_Latin_Rule(u16 prev, u16 code, MCELL *q, const RCRECT *A, const RCRECT *B,
                                 RCRESULT *res);
int ARUNON_Apply3Code_Cyrillic_Rule(u16 prev, u16 code, MCELL *q, const RCRECT *A, const RCRECT *B,
                                    RCRESULT *res);
int ARUNON_Apply3Code_Greek_Rule(u16 prev, u16 code, MCELL *q, const RCRECT *A, const RCRECT *B,
                                 RCRESULT *res);

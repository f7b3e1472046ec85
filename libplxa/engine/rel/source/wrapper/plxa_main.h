// Engine state of the API that the front and the driver read.
#pragma once

#include "driver/rcdef.h"

// The API's ink buffer (PLXA_INK_ENTRIES entries) and the entries in use,
// stroke ends included.
extern RCPOINT *_pInkBuff;
extern int _nInkCount;
// Writing area (default 0, 0, 100, 100) and size rate 1..99 (default 40).
extern RCRECT _rtWritingArea;
extern int _sizeRate;
// The caller's main dictionary (not a copy) and whether it starts "QOXF".
extern const unsigned char *_pMainDict;
extern i16 _bIsTDF;
// The main dictionary's length in bytes when the caller knows it (the JNI
// layer does), else -1.
extern int _nMainDictSize;
// Keeps pMain as the main dictionary, len bytes long (-1 when not known),
// without looking inside; 0. The JNI layer, which knows the length, loads
// through it and leaves the checks to the length-bounded lookups.
int KeepMainDict(const unsigned char *pMain, int len);
// Stored by parameter 7; no recognition step reads it.
extern i16 _bIsRotate;

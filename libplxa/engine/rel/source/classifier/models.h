// The compiled-in model stores. A store is a byte array; for n strokes
// its block begins at 16-bit word base[n - 1]: a record count (u16) and
// the records, each a serial number (u16), code and attribute (one byte
// each in the narrow alphanumeric and gesture stores, u16 each in the
// others) and per stroke a length word (24), a pre-class word and 12
// points of x, y bytes (0..100). All numbers are little-endian.
#pragma once

#include <cstddef>

#include "driver/rcdef.h"

extern const unsigned char _ucAlnumModel[];
extern const u16 _unAlnumModels[6];
extern const u16 _unAlnumModelbase[6];
extern const size_t _ulAlnumModelSize;

extern const unsigned char _ucLatinExAModel[];
extern const u16 _unLatinExAModels[6];
extern const u16 _unLatinExAModelbase[6];
extern const size_t _ulLatinExAModelSize;

extern const unsigned char _ucGreekModel[];
extern const u16 _unGreekModels[6];
extern const u16 _unGreekModelbase[6];
extern const size_t _ulGreekModelSize;

extern const unsigned char _ucCyrillicModel[];
extern const u16 _unCyrillicModels[6];
extern const u16 _unCyrillicModelbase[6];
extern const size_t _ulCyrillicModelSize;

extern const unsigned char _ucGestureModel[];
extern const u16 _unGestureModels[6];
extern const u16 _unGestureModelbase[6];
extern const size_t _ulGestureModelSize;

enum {
  MODEL_ALNUM = 0,
  MODEL_LATINEXA = 1,
  MODEL_GREEK = 2,
  MODEL_CYRILLIC = 3,
  MODEL_GESTURE = 4,
};

// One store with its index arrays.
struct MODELSTORE {
  const char *name;
  const unsigned char *data;
  size_t size;
  const u16 *counts;
  const u16 *base;
  bool wide;
  int blocks;  // stroke counts with a block (the gesture store: 2)
};

const MODELSTORE &GetModelStore(int type);

// Size of one record of a store for n strokes.
inline int ModelRecordSize(bool wide, int n) { return (wide ? 6 : 4) + 28 * n; }

// The store's records for n strokes (1..6): the array, the byte offset of
// the first record ((base[n - 1] + 1) * 2) and the count; other types
// return 1 and set nothing.
int GetCurModelInfo(int type, const RCMODE *rc, const unsigned char **model, int *offset,
                    int *count, int n);

// Checks a store: the byte size and the record counts per stroke count of
// its layout, block places, running serial numbers, length words, point
// ranges, every code within the store's code set and every code of the
// set with at least one record. On failure why names the first fault.
bool ValidateModelStore(const MODELSTORE &store, int type, char *why, int whySize);
// Whether the code belongs to the code set of a store type.
bool ModelCodeAllowed(int type, u16 code);

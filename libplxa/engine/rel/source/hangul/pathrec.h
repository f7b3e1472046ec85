// Path records of the word recognizers' N-best search: the characters of
// a path as a circular list of segments, and one entry of a path table.
#pragma once

#include "driver/rcdef.h"

struct BSEGMENT {
  i16 startBlock;
  i16 endBlock;
  i16 candidate;     // index of the chosen candidate in result
  RCRESULT *result;  // the matrix cell's result, not owned
  BSEGMENT *next;    // the last character points back to the first
};

struct PATHCAND {
  BSEGMENT *path;  // first character
  i16 length;      // characters
  i16 score;       // lower is better
  i16 penalty;
};

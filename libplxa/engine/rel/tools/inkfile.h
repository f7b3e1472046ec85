// Reader of the model generator's ink sample format (libplxa/tools/modelgen):
//     ink <id> <model> <code> <n>
//     <x> <y> <x> <y> ...          (n lines, one per stroke)
// '#' lines and blank lines between samples are ignored.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "driver/rcdef.h"

namespace plxa {

struct InkSample {
  std::string id;
  std::string model;
  long code = 0;
  std::vector<std::vector<RCPOINT>> strokes;
};

enum class InkRead { kSample, kEnd, kError };

// Reads the next sample; on kError, error names the line and the fault.
// line counts the lines read so far.
InkRead ReadInkSample(std::istream &in, InkSample *sample, long *line, std::string *error);

}  // namespace plxa

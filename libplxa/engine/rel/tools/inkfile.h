// Reader of the model generator's ink sample format (libplxa/tools/modelgen):
//     ink <id> <model> <code> <n>
//     <x> <y> <x> <y> ...          (n lines, one per stroke)
// '#' lines and blank lines between samples are ignored.
#pragma once

#include <cstdint>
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

// The smallest and largest x and y of a sample's points.
struct InkBox {
  long left, top, right, bottom;
};
InkBox SampleBox(const InkSample &s);
// The sample as API ink entries (x, y pairs, (-1, 0) after each stroke):
// each point moved by -box.left, -box.top, scaled by num / den, then
// moved by dx, dy.
std::vector<int16_t> ApiInk(const InkSample &s, long num, long den, long dx, long dy);

// Reads the next sample; on kError, error names the line and the fault.
// line counts the lines read so far.
InkRead ReadInkSample(std::istream &in, InkSample *sample, long *line, std::string *error);

// Reads every sample of a file; false (error set) when it cannot be
// opened or read.
bool ReadInkFile(const std::string &path, std::vector<InkSample> *out, std::string *error);

}  // namespace plxa

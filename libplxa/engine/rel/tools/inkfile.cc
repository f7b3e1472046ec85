#include "tools/inkfile.h"

#include <sstream>

namespace plxa {

namespace {

InkRead Fail(long line, const std::string &why, std::string *error) {
  *error = "line " + std::to_string(line) + ": " + why;
  return InkRead::kError;
}

}  // namespace

InkRead ReadInkSample(std::istream &in, InkSample *sample, long *line, std::string *error) {
  std::string text;
  for (;;) {
    if (!std::getline(in, text)) return InkRead::kEnd;
    ++*line;
    size_t p = text.find_first_not_of(" \t\r");
    if (p != std::string::npos && text[p] != '#') break;
  }
  std::istringstream head(text);
  std::string tag, rest;
  long n = 0;
  if (!(head >> tag >> sample->id >> sample->model >> sample->code >> n) || tag != "ink" ||
      (head >> rest))
    return Fail(*line, "expected 'ink <id> <model> <code> <n>'", error);
  if (n < 1 || n > 64) return Fail(*line, "stroke count out of range", error);
  sample->strokes.clear();
  for (long s = 0; s < n; ++s) {
    if (!std::getline(in, text)) return Fail(*line, "sample " + sample->id + ": missing strokes", error);
    ++*line;
    std::istringstream pts(text);
    std::vector<RCPOINT> stroke;
    long x = 0, y = 0;
    while (pts >> x) {
      if (!(pts >> y)) return Fail(*line, "odd point list", error);
      if (x < 0 || y < 0 || x > 32767 || y > 32767) return Fail(*line, "point out of range", error);
      stroke.push_back(RCPOINT{static_cast<i16>(x), static_cast<i16>(y)});
    }
    if (!pts.eof()) return Fail(*line, "bad point", error);
    if (stroke.empty()) return Fail(*line, "stroke without points", error);
    sample->strokes.push_back(std::move(stroke));
  }
  return InkRead::kSample;
}

}  // namespace plxa

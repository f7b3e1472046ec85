/*
 * Turns ink sample text into strokes, and strokes into API point entries. ReadInkFile calls
 * ReadInkSample until it reports the end or an error; the line counter is carried through those
 * calls so that messages name the right line. ApiInk takes its origin from SampleBox.
 */
#include "tools/inkfile.h"

#include <fstream>
#include <sstream>

namespace plxa {

namespace {

InkRead Fail(long line, const std::string &why, std::string *error) {
  *error = "line " + std::to_string(line) + ": " + why;
  return InkRead::kError;
}

}  // namespace

InkBox SampleBox(const InkSample &s) {
  // Points read below lie within 0 to 32767, so the first one replaces all four values; a sample
  // without points keeps this inverted box.
  InkBox b{1L << 30, 1L << 30, -1, -1};
  for (const auto &stroke : s.strokes)
    for (const RCPOINT &p : stroke) {
      if (p.x < b.left) b.left = p.x;
      if (p.y < b.top) b.top = p.y;
      if (p.x > b.right) b.right = p.x;
      if (p.y > b.bottom) b.bottom = p.y;
    }
  return b;
}

std::vector<int16_t> ApiInk(const InkSample &s, long num, long den, long dx, long dy) {
  const InkBox b = SampleBox(s);
  std::vector<int16_t> buf;
  for (const auto &stroke : s.strokes) {
    for (const RCPOINT &p : stroke) {
      // Multiplying before dividing keeps the fraction: an offset of 5 at 298 / 400 gives 1490 /
      // 400 = 3, while dividing first would give 0.
      buf.push_back(static_cast<int16_t>(dx + (p.x - b.left) * num / den));
      buf.push_back(static_cast<int16_t>(dy + (p.y - b.top) * num / den));
    }
    buf.push_back(-1);
    buf.push_back(0);
  }
  return buf;
}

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
  // The last read has to fail: a sixth word on the line rejects it.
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
      // A negative x could be confused with the -1 that ApiInk writes as a stroke end.
      if (x < 0 || y < 0 || x > 32767 || y > 32767) return Fail(*line, "point out of range", error);
      stroke.push_back(RCPOINT{static_cast<i16>(x), static_cast<i16>(y)});
    }
    // The loop stops at the end of the text, which sets eof, or at a word such as the x in "1 2
    // x", which does not.
    if (!pts.eof()) return Fail(*line, "bad point", error);
    if (stroke.empty()) return Fail(*line, "stroke without points", error);
    sample->strokes.push_back(std::move(stroke));
  }
  return InkRead::kSample;
}

bool ReadInkFile(const std::string &path, std::vector<InkSample> *out, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  InkSample s;
  long line = 0;
  // Samples read before an error stay in out.
  InkRead r;
  while ((r = ReadInkSample(in, &s, &line, error)) == InkRead::kSample) out->push_back(s);
  if (r == InkRead::kError) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace plxa

// plxa-features: the classifier's own feature records of written samples,
// for the model generator (libplxa/tools/modelgen).
//
// Reads samples in the generator's ink format on standard input:
//     ink <id> <model> <code> <n>
//     <x> <y> <x> <y> ...          (n lines, one per stroke)
// and answers each, in order, with one line on standard output:
//     fet <id> <n> <pre> <x0> <y0> ... <x11> <y11>   (per converted stroke)
//     refused <id>                                    (the ink converter refused it)
// The ink goes through the same conversion and feature code the recogniser
// runs (Ink2engData, GetFeature). Malformed input: a message naming the
// line on standard error and exit status 1.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "classifier/feature.h"
#include "classifier/inkc.h"
#include "tools/inkfile.h"

namespace {

// Capitals, small letters, digits, symbols, Unicode output; no language
// mask, so only the point and stroke limits refuse an ink.
constexpr u32 kFeatureMode = 0x3C8;

// Writes the answer for one sample; strokes are point lists.
void Answer(const std::string &id, const std::vector<std::vector<RCPOINT>> &strokes) {
  static INKC ink;
  size_t total = 0;
  for (const auto &s : strokes) total += s.size();
  if (strokes.size() > static_cast<size_t>(INKC_MAX_STROKES) ||
      total > static_cast<size_t>(INKC_MAX_POINTS)) {
    std::printf("refused %s\n", id.c_str());
    return;
  }
  ink.nStrokes = static_cast<i16>(strokes.size());
  ink.nPoints = static_cast<i16>(total);
  int at = 0;
  for (size_t s = 0; s < strokes.size(); ++s) {
    ink.strokeStart[s] = static_cast<i16>(at);
    for (const RCPOINT &p : strokes[s]) ink.points[at++] = p;
  }
  ink.strokeStart[strokes.size()] = static_cast<i16>(at);

  RCMODE rc{};
  rc.nCand = 20;
  rc.recogMode = kFeatureMode;
  static CVTDATA cvt;
  if (!Ink2engData(&rc, &ink, &cvt)) {
    std::printf("refused %s\n", id.c_str());
    return;
  }
  FETREC features[CVT_MAX_STROKES];
  GetFeature(&cvt, features);
  std::string out = "fet " + id + " " + std::to_string(cvt.nStrokes);
  char buf[16];
  for (int s = 0; s < cvt.nStrokes; ++s) {
    std::snprintf(buf, sizeof buf, " 0x%04x", features[s].preClass);
    out += buf;
    for (const PT8 &p : features[s].pts) {
      out += ' ' + std::to_string(p.x);
      out += ' ' + std::to_string(p.y);
    }
  }
  std::puts(out.c_str());
}

bool Run(std::istream &in) {
  plxa::InkSample sample;
  long line = 0;
  std::string error;
  for (;;) {
    switch (plxa::ReadInkSample(in, &sample, &line, &error)) {
      case plxa::InkRead::kSample: Answer(sample.id, sample.strokes); break;
      case plxa::InkRead::kEnd: return true;
      case plxa::InkRead::kError:
        std::fprintf(stderr, "plxa-features: %s\n", error.c_str());
        return false;
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s < samples.ink > samples.fet\n", argv[0]);
    return 2;
  }
  (void)argv;
  std::ios::sync_with_stdio(false);
  bool ok = Run(std::cin);
  std::fflush(stdout);
  return ok ? 0 : 1;
}

// hangen: the Hangul recognizer's jamo models, made from written jamo, and
// its benchmark.
//
//   hangen build --out FILE.cc | --check FILE.cc   make (or compare) the store
//   hangen validate                                 check the compiled-in store
//   hangen coverage [--writers N]                   jamo forms with no model
//   hangen codes                                    every syllable's conversions
//   hangen trace HEX [SEED [cursive]]               one syllable, step by step
//   hangen bench [--style train|heldout|cursive|pen] [--writers N] [--stride K]
//                [--set syllables|jamo] [--floor1 P] [--floor5 P] [--rounds R]
//                [--first-writer W]   (writers W .. W + N - 1 of the style)
//
// Every ink comes from hansynth with fixed seeds, so the same command gives
// the same store and the same figures on every run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "classifier/inkc.h"
#include "hangul/hancode.h"
#include "hangul/hangul.h"
#include "hangul/hanrec.h"
#include "hansynth.h"

using namespace hansynth;

namespace {

constexpr int kTrainWriters = 24;
constexpr int kTrainStride = 3;  // each writer writes every third syllable
constexpr int kPerGroup = 5;     // models per (class, code)
constexpr int kHeldOutSeed = 100000;

struct Sample {
  int cls;
  int kind;
  uint16_t code;
  int strokes;
  std::vector<unsigned char> bounds;  // strokes + 1
  std::vector<unsigned char> xy;
};

bool ToInkC(const RCINK &ink, INKC *out) {
  if (ink.nStrokes > INKC_MAX_STROKES || ink.nPoints > INKC_MAX_POINTS) return false;
  return Ink2InkC(out, &ink) != 0 && out->nStrokes == ink.nStrokes;
}

bool Feature(const JASOINK &rec, int first, int end, int kind, uint16_t code, Sample *s) {
  JASOFEATURE f;
  int cls = CLAS_PreClassification(&rec, first, end, kind, code, &f);
  if (cls < 0) return false;
  int n = f.nStrokes, p = f.nPoints;
  if (p > 25 || 8 + n + 2 * p > 64) return false;
  s->cls = cls;
  s->kind = f.kind;
  s->code = code;
  s->strokes = n;
  s->bounds.assign(f.strokeStart, f.strokeStart + n + 1);
  s->xy.clear();
  for (int i = 0; i < p; ++i) {
    s->xy.push_back(static_cast<unsigned char>(f.points[i][0]));
    s->xy.push_back(static_cast<unsigned char>(f.points[i][1]));
  }
  return true;
}

// Parts of written syllables and lone jamo, as the recognizer classes them.
std::vector<Sample> Collect(Style style, int writers, int stride, int seedBase) {
  std::vector<Sample> out;
  std::vector<uint16_t> syl = KscSyllables();
  RCMODE rc{};
  rc.recogMode = 0x28;
  for (int w = 0; w < writers; ++w) {
    Writer wr = MakeWriter(style, static_cast<uint64_t>(seedBase + w));
    for (size_t i = static_cast<size_t>(w % stride); i < syl.size(); i += static_cast<size_t>(stride)) {
      Syllable s;
      INKC inkc;
      if (!WriteSyllable(syl[i], wr, &s) || !ToInkC(s.ink, &inkc)) continue;
      if (!PREP_Preprocessing(&rc, &inkc)) continue;
      Sample a;
      if (s.joined) {
        // Joined parts are cut where the recognizer cuts them: the first
        // hypothesis of the written vowel, its ligatures checked.
        if (!PREP_SameIntervalSampling(&inkc, &_udPrepData, &_udSampling) || !SRCH_SearchVowel(&rc, &_udSampling))
          continue;
        for (int k = 0; k < _cJungCand; ++k) {
          JUNGCAND h = _udJungCand[k];
          if ((h.jungCode & 0x3E0) != s.vowel.code) continue;
          JASOINK r;
          LIGAT_RemoveLigarture(&h);
          if (!MAIN_RetouchPreprocessedData(&h, &_udPrepData, &_udSampling, &r)) continue;
          if (Feature(r, 0, h.recFirstStroke, KIND_INITIAL, s.initial.code, &a)) out.push_back(a);
          if (Feature(r, h.recFirstStroke, h.recEndStroke, KIND_VOWEL, s.vowel.code, &a)) out.push_back(a);
          if (s.final.code != 0 && Feature(r, h.recEndStroke, r.nStrokes, KIND_FINAL, s.final.code, &a))
            out.push_back(a);
          break;
        }
        continue;
      }
      if (Feature(_udPrepData, 0, s.initial.endStroke, KIND_INITIAL, s.initial.code, &a)) out.push_back(a);
      if (Feature(_udPrepData, s.vowel.firstStroke, s.vowel.endStroke, KIND_VOWEL, s.vowel.code, &a))
        out.push_back(a);
      if (s.final.code != 0 &&
          Feature(_udPrepData, s.final.firstStroke, s.final.endStroke, KIND_FINAL, s.final.code, &a))
        out.push_back(a);
    }
    // Lone jamo, framed as the jamo recognizer frames them.
    auto lone = [&](uint16_t c, u32 mode, int kind) {
      RCINK ink;
      INKC inkc;
      if (!WriteJamo(c, wr, &ink) || !ToInkC(ink, &inkc)) return;
      rc.recogMode = mode;
      Sample a;
      if (PREP_Preprocessing(&rc, &inkc) && Feature(_udPrepData, 0, _udPrepData.nStrokes, kind, c, &a))
        out.push_back(a);
    };
    for (uint16_t c : ConsonantCodes()) lone(c, 0x1 | 0x8, KIND_INITIAL);
    for (uint16_t c : VowelCodes()) lone(c, 0x10000000 | 0x8, KIND_VOWEL);
    rc.recogMode = 0x28;
  }
  return out;
}

int SampleDistance(const Sample &model, const Sample &jamo) {
  int sum = 0;
  for (int k = 0; k < model.strokes; ++k) {
    signed char pts[FEAT_MAX_POINTS][2];
    int n = static_cast<int>(jamo.xy.size() / 2);
    for (int i = 0; i < n; ++i) {
      pts[i][0] = static_cast<signed char>(jamo.xy[2 * i]);
      pts[i][1] = static_cast<signed char>(jamo.xy[2 * i + 1]);
    }
    int lm = model.bounds[k + 1] - model.bounds[k], lj = jamo.bounds[k + 1] - jamo.bounds[k];
    if (std::max(lm, lj) > 3 * std::min(lm, lj) - 2) return 600;
    sum += MATCH_Elastic_Ang_P05(model.xy.data(), model.bounds[k], model.bounds[k + 1], pts, jamo.bounds[k],
                                 jamo.bounds[k + 1], jamo.kind);
  }
  return sum * 5 / static_cast<int>((model.xy.size() + jamo.xy.size()) / 2);
}

// Up to k representatives of one group: the sample nearest the others,
// then each time the sample farthest from those already chosen.
std::vector<const Sample *> Choose(const std::vector<const Sample *> &all, int k) {
  std::vector<const Sample *> g;
  size_t step = all.size() > 120 ? all.size() / 120 : 1;
  for (size_t i = 0; i < all.size(); i += step) g.push_back(all[i]);
  std::vector<const Sample *> chosen;
  if (g.empty()) return chosen;
  size_t best = 0;
  long bestSum = -1;
  for (size_t i = 0; i < g.size(); ++i) {
    long s = 0;
    for (size_t j = 0; j < g.size(); j += std::max<size_t>(1, g.size() / 30)) s += SampleDistance(*g[i], *g[j]);
    if (bestSum < 0 || s < bestSum) {
      bestSum = s;
      best = i;
    }
  }
  chosen.push_back(g[best]);
  std::vector<int> near(g.size(), 1 << 20);
  while (static_cast<int>(chosen.size()) < k) {
    size_t far = 0;
    int farD = -1;
    for (size_t i = 0; i < g.size(); ++i) {
      near[i] = std::min(near[i], SampleDistance(*chosen.back(), *g[i]));
      if (near[i] > farD) {
        farD = near[i];
        far = i;
      }
    }
    if (farD < 12) break;
    chosen.push_back(g[far]);
  }
  return chosen;
}

struct Store {
  std::vector<CLASSHEADER> header;
  std::vector<unsigned char> bytes;
};

Store Build() {
  std::vector<Sample> samples = Collect(Style::kTrain, kTrainWriters, kTrainStride, 0);
  std::map<std::pair<int, uint16_t>, std::vector<const Sample *>> groups;
  for (const Sample &s : samples) groups[{s.cls, s.code}].push_back(&s);
  Store st;
  st.header.assign(HAN_CLASSES, CLASSHEADER{0, 0, 0});
  int serial = 0;
  for (int c = 0; c < HAN_CLASSES; ++c) {
    st.header[c].offset = static_cast<u32>(st.bytes.size());
    for (auto &[key, list] : groups) {
      if (key.first != c) continue;
      if (list.size() < 2) continue;  // a form no second writer made
      for (const Sample *s : Choose(list, kPerGroup)) {
        int n = s->strokes, p = static_cast<int>(s->xy.size() / 2);
        uint16_t info = JamoInfo(s->code, n);
        st.bytes.push_back(static_cast<unsigned char>(8 + n + 2 * p));
        st.bytes.push_back(static_cast<unsigned char>(info & 0xFF));
        st.bytes.push_back(static_cast<unsigned char>(info >> 8));
        st.bytes.push_back(static_cast<unsigned char>(s->code & 0xFF));
        st.bytes.push_back(static_cast<unsigned char>(s->code >> 8));
        st.bytes.push_back(static_cast<unsigned char>(serial & 0xFF));
        st.bytes.push_back(static_cast<unsigned char>(serial >> 8));
        ++serial;
        st.bytes.insert(st.bytes.end(), s->bounds.begin(), s->bounds.end());
        st.bytes.insert(st.bytes.end(), s->xy.begin(), s->xy.end());
        ++st.header[c].count;
      }
    }
    st.header[c].bytes = static_cast<u16>(st.bytes.size() - st.header[c].offset);
  }
  return st;
}

std::string Render(const Store &st) {
  std::ostringstream o;
  int records = 0, classes = 0;
  for (const auto &h : st.header) {
    records += h.count;
    classes += h.count > 0;
  }
  o << "// Generated by hangen build (libplxa/tools/modelgen/hangul); do not edit.\n"
    << "// " << records << " jamo models in " << classes << " classes, " << st.bytes.size() << " bytes.\n"
    << "#include \"hangul/hanrec.h\"\n\n"
    << "const CLASSHEADER _udClassHeader[HAN_CLASSES] = {\n";
  for (size_t c = 0; c < st.header.size(); ++c)
    o << "    {" << st.header[c].count << ", " << st.header[c].bytes << ", " << st.header[c].offset << "},\n";
  o << "};\n\nconst unsigned char _ucModels[] = {\n";
  for (size_t i = 0; i < st.bytes.size(); i += 20) {
    o << "   ";
    for (size_t j = i; j < i + 20 && j < st.bytes.size(); ++j) o << " " << static_cast<int>(st.bytes[j]) << ",";
    o << "\n";
  }
  if (st.bytes.empty()) o << "    0,\n";
  o << "};\n\nconst u32 _ucModelsSize = " << st.bytes.size() << ";\n";
  return o.str();
}

int CmdBuild(int argc, char **argv) {
  std::string out, check;
  for (int i = 2; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--out")) out = argv[++i];
    else if (!std::strcmp(argv[i], "--check")) check = argv[++i];
  }
  std::string text = Render(Build());
  if (!check.empty()) {
    std::ifstream f(check);
    std::stringstream ss;
    ss << f.rdbuf();
    if (ss.str() != text) {
      std::printf("%s differs from what hangen build makes\n", check.c_str());
      return 1;
    }
    std::printf("%s is up to date\n", check.c_str());
    return 0;
  }
  if (out.empty()) {
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  std::ofstream f(out);
  f << text;
  return f ? 0 : 1;
}

int CmdValidate() {
  char why[160];
  if (!HAN_ValidateStore(&_udJamoStore, why, sizeof why)) {
    std::printf("store invalid: %s\n", why);
    return 1;
  }
  int records = 0, classes = 0;
  for (int c = 0; c < HAN_CLASSES; ++c) {
    records += _udJamoStore.header[c].count;
    classes += _udJamoStore.header[c].count > 0;
  }
  std::printf("store valid: %d records in %d classes, %u bytes; every record's class matches its points\n",
              records, classes, _udJamoStore.size);
  return 0;
}

std::string JamoName(uint16_t code) {
  uint16_t u = CODE_Ksa2Unicode(static_cast<uint16_t>(code | 0x8000));
  char b[8];
  b[0] = static_cast<char>(0xE0 | u >> 12);
  b[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
  b[2] = static_cast<char>(0x80 | (u & 0x3F));
  b[3] = 0;
  return b;
}

int CmdCoverage(int argc, char **argv) {
  int writers = 8;
  for (int i = 2; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--writers")) writers = std::atoi(argv[++i]);
  std::vector<Sample> s = Collect(Style::kHeldOut, writers, 4, kHeldOutSeed);
  std::map<std::tuple<uint16_t, int, int>, int> missing;
  std::map<std::pair<int, uint16_t>, bool> have;
  for (int c = 0; c < HAN_CLASSES; ++c) {
    const CLASSHEADER &h = _udJamoStore.header[c];
    const unsigned char *m = _udJamoStore.models + h.offset;
    for (int r = 0; r < h.count; ++r, m += m[0]) have[{c, static_cast<uint16_t>(m[3] | m[4] << 8)}] = true;
  }
  int total = 0;
  for (const Sample &x : s) {
    ++total;
    if (!have.count({x.cls, x.code})) ++missing[{x.code, x.strokes, x.cls}];
  }
  int miss = 0;
  for (auto &[k, n] : missing) {
    std::printf("no model: %s strokes %d class %d (%d held-out samples)\n", JamoName(std::get<0>(k)).c_str(),
                std::get<1>(k), std::get<2>(k), n);
    miss += n;
  }
  std::printf("coverage: %d of %d held-out jamo samples fall in a (class, code) with a model (%.1f%%)\n",
              total - miss, total, total ? 100.0 * (total - miss) / total : 0.0);
  return 0;
}

int CmdBench(int argc, char **argv) {
  Style style = Style::kHeldOut;
  int writers = 4, stride = 1, rounds = 1, firstWriter = 0;
  bool jamo = false;
  double floor1 = -1, floor5 = -1;
  for (int i = 2; i + 1 < argc; ++i) {
    std::string a = argv[i];
    std::string v = argv[i + 1];
    if (a == "--style") {
      style = v == "train" ? Style::kTrain
              : v == "cursive" ? Style::kHeldOutCursive
              : v == "pen"     ? Style::kHeldOutPen
                               : Style::kHeldOut;
    } else if (a == "--writers") {
      writers = std::atoi(v.c_str());
    } else if (a == "--first-writer") {
      firstWriter = std::max(0, std::atoi(v.c_str()));
    } else if (a == "--rounds") {
      rounds = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--stride") {
      stride = std::max(1, std::atoi(v.c_str()));
    } else if (a == "--set") {
      jamo = v == "jamo";
    } else if (a == "--floor1") {
      floor1 = std::atof(v.c_str());
    } else if (a == "--floor5") {
      floor5 = std::atof(v.c_str());
    } else {
      continue;
    }
    ++i;
  }
  int seedBase = (style == Style::kTrain ? 0 : kHeldOutSeed) + firstWriter;
  int n = 0, top1 = 0, top5 = 0;
  std::vector<double> us;
  std::map<std::pair<uint16_t, uint16_t>, int> confusions;
  for (int w = 0; w < writers; ++w) {
    Writer wr = MakeWriter(style, static_cast<uint64_t>(seedBase + w));
    std::vector<uint16_t> codes;
    if (jamo) {
      // Compound finals never stand alone: the consonant recognizer
      // leaves their models out.
      for (uint16_t c : ConsonantCodes())
        if (_nKSA2Seq[0][c >> 10] != 0) codes.push_back(c);
      for (uint16_t v : VowelCodes()) codes.push_back(v);
    } else {
      std::vector<uint16_t> all = KscSyllables();
      for (size_t i = static_cast<size_t>(w % stride); i < all.size(); i += static_cast<size_t>(stride))
        codes.push_back(all[i]);
    }
    for (uint16_t code : codes) {
      RCINK ink;
      Syllable s;
      if (jamo) {
        if (!WriteJamo(code, wr, &ink)) continue;
      } else {
        if (!WriteSyllable(code, wr, &s)) continue;
        ink = s.ink;
      }
      INKC inkc;
      if (!ToInkC(ink, &inkc)) continue;
      RCRESULT res;
      tavInitResult(&res);
      RCMODE rc{};
      rc.nCand = 20;
      auto t0 = std::chrono::steady_clock::now();
      if (jamo) {
        rc.recogMode = 0x1 | 0x10000000 | 0x8;
        INKC work;
        tavRecognizeHangulJasoIn(&rc, &ink, 0, ink.nStrokes, &work, &res);
      } else {
        rc.recogMode = 0x28;
        tavRecognizeHangul(&rc, &inkc, &res, nullptr);
      }
      auto t1 = std::chrono::steady_clock::now();
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      uint16_t want = CODE_Ksa2Unicode(static_cast<uint16_t>(code | 0x8000));
      ++n;
      int at = -1;
      for (int k = 0; k < res.count; ++k)
        if (res.cand[k].code == want) {
          at = k;
          break;
        }
      if (at == 0) ++top1;
      if (at >= 0 && at < 5) ++top5;
      if (at != 0) ++confusions[{want, res.count > 0 ? res.cand[0].code : 0}];
    }
  }
  // Further rounds time the same inks again: min and median of the
  // rounds' mean time per sample.
  std::vector<double> roundMeans;
  for (int round = 1; round < rounds; ++round) {
    double total = 0;
    int count = 0;
    for (int w = 0; w < writers; ++w) {
      Writer wr = MakeWriter(style, static_cast<uint64_t>(seedBase + w));
      std::vector<uint16_t> all = KscSyllables();
      for (size_t i = static_cast<size_t>(w % stride); i < all.size() && !jamo; i += static_cast<size_t>(stride)) {
        Syllable s;
        INKC inkc;
        if (!WriteSyllable(all[i], wr, &s) || !ToInkC(s.ink, &inkc)) continue;
        RCRESULT res;
        RCMODE rc{};
        rc.nCand = 20;
        rc.recogMode = 0x28;
        auto t0 = std::chrono::steady_clock::now();
        tavRecognizeHangul(&rc, &inkc, &res, nullptr);
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        ++count;
      }
    }
    if (count > 0) roundMeans.push_back(total / count);
  }
  std::sort(us.begin(), us.end());
  double mean = 0;
  for (double u : us) mean += u;
  mean = us.empty() ? 0 : mean / static_cast<double>(us.size());
  double p1 = n ? 100.0 * top1 / n : 0, p5 = n ? 100.0 * top5 / n : 0;
  std::printf("%s: %d samples, top-1 %.1f%%, top-5 %.1f%%, %.0f us mean, %.0f us median, %.0f us p90 per %s\n",
              jamo ? "jamo" : "syllables", n, p1, p5, mean, us.empty() ? 0 : us[us.size() / 2],
              us.empty() ? 0 : us[us.size() * 9 / 10], jamo ? "jamo" : "syllable");
  if (!roundMeans.empty()) {
    std::sort(roundMeans.begin(), roundMeans.end());
    std::printf("timing rounds %zu: min %.1f us, median %.1f us mean per syllable\n", roundMeans.size(),
                roundMeans.front(), roundMeans[roundMeans.size() / 2]);
  }
  std::vector<std::pair<int, std::pair<uint16_t, uint16_t>>> worst;
  for (auto &[k, c] : confusions) worst.push_back({c, k});
  std::sort(worst.rbegin(), worst.rend());
  for (size_t i = 0; i < worst.size() && i < 8; ++i) {
    auto name = [](uint16_t u) {
      if (u == 0) return std::string("(none)");
      char b[4] = {static_cast<char>(0xE0 | u >> 12), static_cast<char>(0x80 | (u >> 6 & 0x3F)),
                   static_cast<char>(0x80 | (u & 0x3F)), 0};
      return std::string(b);
    };
    std::printf("  %s read as %s: %d\n", name(worst[i].second.first).c_str(), name(worst[i].second.second).c_str(),
                worst[i].first);
  }
  int rc = 0;
  if (floor1 >= 0 && p1 < floor1) {
    std::printf("top-1 %.1f%% is below the floor %.1f%%\n", p1, floor1);
    rc = 1;
  }
  if (floor5 >= 0 && p5 < floor5) {
    std::printf("top-5 %.1f%% is below the floor %.1f%%\n", p5, floor5);
    rc = 1;
  }
  return rc;
}

// Every syllable and compatibility jamo: Unicode, KSA, KSSM, KS X 1001.
int CmdCodes() {
  for (int u = 0x3131; u <= 0xD7A3; ++u) {
    if (u > 0x3163 && u < 0xAC00) continue;
    uint16_t ksa = CODE_Unicode2Ksa(static_cast<uint16_t>(u));
    std::printf("%04X %04X %04X %04X %04X\n", u, ksa, CODE_Ksa2Kssm(ksa), CODE_Ksa2Ksc(ksa, 0),
                CODE_Ksa2Unicode(ksa));
  }
  return 0;
}

// One written syllable through the recognizer, step by step.
int CmdTrace(int argc, char **argv) {
  if (argc < 3) return 2;
  uint16_t u = static_cast<uint16_t>(std::strtol(argv[2], nullptr, 16));
  int seed = argc > 3 ? std::atoi(argv[3]) : 0;
  Style style = argc > 4 && !std::strcmp(argv[4], "cursive") ? Style::kHeldOutCursive : Style::kHeldOut;
  Writer wr = MakeWriter(style, static_cast<uint64_t>(kHeldOutSeed + seed));
  Syllable s;
  INKC inkc;
  if (!WriteSyllable(CODE_Unicode2Ksa(u), wr, &s) || !ToInkC(s.ink, &inkc)) return 1;
  RCMODE rc{};
  rc.nCand = 5;
  rc.recogMode = 0x28;
  RCRESULT res;
  tavInitResult(&res);
  int ok = tavRecognizeHangul(&rc, &inkc, &res, nullptr);
  const JASOINK &S = _udSampling;
  std::printf("strokes %d, sampled points %d, prep points %d\n", S.nStrokes, S.nPoints, _udPrepData.nPoints);
  for (int k = 0; k < S.nStrokes; ++k) {
    std::printf("stroke %d:", k);
    for (int p = S.strokeStart[k]; p < S.strokeStart[k + 1]; ++p)
      std::printf(" %d(%d,%d)t%d", p, S.points[p].x, S.points[p].y, S.segType[p]);
    std::printf("\n");
  }
  for (int i = 0; i < _cHVsegment; ++i)
    std::printf("run %d: %s %d..%d stroke %d\n", i, _udHVsegment[i].state == 1 ? "H" : "V", _udHVsegment[i].first,
                _udHVsegment[i].end, _udHVsegment[i].stroke);
  for (int i = 0; i < _cJungCand; ++i) {
    const JUNGCAND &h = _udJungCand[i];
    std::printf("hyp %d: %s strokes %d-%d points %d-%d cho<=%d jong>=%d dist %d cho %s/%d jong %s/%d\n", i,
                JamoName(static_cast<uint16_t>(h.jungCode & 0x3E0)).c_str(), h.firstStroke, h.lastStroke,
                h.firstPoint, h.lastPoint, h.choLast, h.jongFirst, h.jungDist,
                h.cho[0].code ? JamoName(h.cho[0].code).c_str() : "-", h.cho[0].dist,
                h.jong[0].code ? JamoName(h.jong[0].code).c_str() : "-", h.jong[0].dist);
  }
  for (int i = 0; i < _cJungCand; ++i) {
    JUNGCAND h = _udJungCand[i];
    JASOINK r;
    if (!MAIN_RetouchPreprocessedData(&h, &_udPrepData, &_udSampling, &r)) {
      std::printf("hyp %d: no re-cut\n", i);
      continue;
    }
    JASOFEATURE f;
    int cls = CLAS_PreClassification(&r, 0, h.recFirstStroke, KIND_INITIAL, 0, &f);
    std::printf("hyp %d: re-cut %d strokes, vowel %d-%d, initial class %d (%d models):", i, r.nStrokes,
                h.recFirstStroke, h.recEndStroke, cls, cls >= 0 ? _udJamoStore.header[cls].count : 0);
    for (int p = 0; p < f.nPoints && cls >= 0; ++p) std::printf(" (%d,%d)", f.points[p][0], f.points[p][1]);
    std::printf("\n");
    if (h.recEndStroke < r.nStrokes) {
      int fc = CLAS_PreClassification(&r, h.recEndStroke, r.nStrokes, KIND_FINAL, 0, &f);
      MATCH_ModelMatching(&rc, fc, &f, static_cast<uint16_t>(h.jungCode & 0x3E0));
      std::printf("   final class %d (%d models):", fc, fc >= 0 ? _udJamoStore.header[fc].count : 0);
      JASOCAND c;
      while (MATCH_GetBestMatch(&c, 0)) std::printf(" %s/%d", JamoName(c.code).c_str(), c.dist);
      for (int p = 0; p < f.nPoints && fc >= 0; ++p) std::printf(" (%d,%d)", f.points[p][0], f.points[p][1]);
      std::printf("\n");
    }
  }
  std::printf("result %d:", ok);
  for (int i = 0; i < res.count; ++i) std::printf(" U+%04X/%d", res.cand[i].code, res.cand[i].dist);
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hangen build|validate|coverage|bench ...\n");
    return 2;
  }
  std::string cmd = argv[1];
  if (cmd == "build") return CmdBuild(argc, argv);
  if (cmd == "validate") return CmdValidate();
  if (cmd == "coverage") return CmdCoverage(argc, argv);
  if (cmd == "bench") return CmdBench(argc, argv);
  if (cmd == "codes") return CmdCodes();
  if (cmd == "trace") return CmdTrace(argc, argv);
  std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}

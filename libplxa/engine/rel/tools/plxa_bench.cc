// plxa_bench: accuracy and speed of single-character recognition through
// the library's API, on ink samples in the model generator's format.
//
//   plxa_bench [--confusions K] [--misses] [--floor SET=PERCENT ...] [--pairs-off GROUP ...] [--pairs-on lower-lossy|upper|digits-lossy|symbols-lossy|case-lossy|latin-lossy|cyrillic-lossy|greek-lossy] FILE.ink ...
//
// The writing area is a phone's handwriting pad, 300 x 300 units: each
// sample's box is placed in its middle. Every sample is scored in each
// mode a user could pick that holds its character: a digit under digits
// only and under letters and digits; a capital under capitals only, both
// cases, and letters and digits; a small letter likewise; an ASCII symbol
// under symbols; Latin-1 and Latin Extended-A letters under all Latin
// languages with both cases, Greek and Cyrillic under their languages with
// both cases; gestures under the gesture language. Answers must match the
// written code exactly (case included). Per set it prints top-1 and top-5
// accuracy, the samples with no candidate at all, the median and
// 90th-percentile milliseconds of PLXARecognize, and the K most frequent
// confusions; --misses lists every wrong answer with its first candidates.
// With --floor, a set whose top-1 accuracy lies below its floor makes the
// exit status 1. --pairs-off turns a group of look-alike
// passes off (alnum-steps, accents, latin, case, lower, upper, digits, symbols,
// cyrillic, greek), to measure what each group
// brings; --pairs-on lower-lossy turns on the small-letter rows that are
// off by default, --pairs-on upper the capital rows off by default, --pairs-on
// digits-lossy, symbols-lossy, case-lossy and latin-lossy the digit,
// symbol, case-pair and Latin rows (accents, letters, cedillas, base
// letters) that are off by default, and
// cyrillic-lossy and greek-lossy the Cyrillic and Greek rows off by
// default.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "classifier/pairwise.h"
#include "tools/inkfile.h"
#include "wrapper/plxa_api.h"

namespace {

constexpr int kCands = 10;
constexpr int kArea = 300;  // the pad's side

struct SetInfo {
  const char *name;
  std::vector<PLXAMODE> modes;
};

// Language 130: digits; 0 with type 0x4 / 0x8: capitals / small letters;
// 132: symbols; 31: every language of the first table; 34: Greek; 32, 33
// and 35 to 41: the Cyrillic languages of the second table; 127: gestures.
enum SetId {
  kDigits, kCapital, kSmall, kSymbols, kBothCases, kLettersDigits, kLatin1, kLatinExA, kGreek,
  kCyrillic, kGestures, kSets
};

const SetInfo kSetInfo[kSets] = {
    {"digits", {{130, 0}}},
    {"capitals", {{0, 0x4}}},
    {"small", {{0, 0x8}}},
    {"symbols", {{132, 0}}},
    {"both-cases", {{0, 0xC}}},
    {"letters-digits", {{0, 0xC}, {130, 0}}},
    {"latin1-accented", {{31, 0xC}}},
    {"latin-ext-a", {{31, 0xC}}},
    {"greek", {{34, 0xC}}},
    {"cyrillic",
     {{32, 0xC}, {33, 0xC}, {35, 0xC}, {36, 0xC}, {37, 0xC}, {38, 0xC}, {39, 0xC}, {40, 0xC},
      {41, 0xC}}},
    {"gestures", {{127, 0}}},
};

bool IsAsciiSymbol(long c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// The sets a sample is scored in.
std::vector<int> SetsOf(const plxa::InkSample &s) {
  long c = s.code;
  if (s.model == "alnum") {
    if (c >= '0' && c <= '9') return {kDigits, kLettersDigits};
    if (c >= 'A' && c <= 'Z') return {kCapital, kBothCases, kLettersDigits};
    if (c >= 'a' && c <= 'z') return {kSmall, kBothCases, kLettersDigits};
    if (IsAsciiSymbol(c)) return {kSymbols};
    if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) return {kLatin1};
    return {};
  }
  if (s.model == "latinexa") return {kLatinExA};
  if (s.model == "greek") return {kGreek};
  if (s.model == "cyrillic") return {kCyrillic};
  // The gesture matcher passes over the records of code 11: the library
  // never delivers it.
  if (s.model == "gesture") return c == 11 ? std::vector<int>{} : std::vector<int>{kGestures};
  return {};
}

// What the API delivers for a gesture code of the gesture model.
long DeliveredGesture(long code) { return code == 1 ? 16 : code; }

struct Tally {
  int total = 0, top1 = 0, top5 = 0, unanswered = 0;
  std::vector<double> ms;
  std::map<std::pair<long, long>, int> confusions;  // (written, first answer)
};

void Utf8(long c, std::string *out) {
  if (c < 0x80) {
    out->push_back(c >= 0x20 ? static_cast<char>(c) : '?');
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string Show(long c, int set) {
  char buf[16];
  if (c == 0) return "(none)";
  if (set == kGestures) {
    std::snprintf(buf, sizeof buf, "g%ld", c);
    return buf;
  }
  std::string s;
  Utf8(c, &s);
  std::snprintf(buf, sizeof buf, " U+%04lX", c);
  return s + buf;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[k];
}

// The sample's points moved so that its box sits in the middle of the pad
// (shrunk to fit where it is larger), as API ink entries.
std::vector<int16_t> PadInk(const plxa::InkSample &s) {
  const plxa::InkBox b = plxa::SampleBox(s);
  long side = std::max(b.right - b.left, b.bottom - b.top) + 1;
  long num = side > kArea - 2 ? kArea - 2 : 1, den = side > kArea - 2 ? side : 1;
  long dx = (kArea - 1 - (b.right - b.left) * num / den) / 2, dy = (kArea - 1 - (b.bottom - b.top) * num / den) / 2;
  return plxa::ApiInk(s, num, den, dx, dy);
}

// With --misses, every sample whose first answer is wrong is listed with
// its first five candidates.
bool g_misses = false;

bool Recognize(const plxa::InkSample &s, int set, Tally *t) {
  std::vector<PLXAMODE> modes = kSetInfo[set].modes;
  int ptype = 0, cands = kCands;
  if (PLXASetAttribute(&ptype, modes.data(), static_cast<int>(modes.size()), &cands) != 0)
    return false;
  std::vector<int16_t> buf = PadInk(s);
  if (buf.size() / 2 >= PLXA_INK_ENTRIES) return false;
  PLXAInkClear();
  if (PLXASetInkBuff(buf.data(), static_cast<int>(buf.size() / 2)) != 0) return false;
  uint16_t *result = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  int rc = PLXARecognize(&result);
  auto t1 = std::chrono::steady_clock::now();
  t->ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  long want = set == kGestures ? DeliveredGesture(s.code) : s.code;
  long first = 0;
  bool in5 = false;
  if (rc == 0 && result != nullptr) {
    for (int i = 0; i < cands && i < 5; ++i) {
      long c = result[2 * i];
      if (i == 0) first = c;
      if (c == want) in5 = true;
    }
  }
  ++t->total;
  if (first == 0) ++t->unanswered;
  if (first == want) ++t->top1;
  if (in5) ++t->top5;
  if (first != want) ++t->confusions[{want, first}];
  if (first != want && g_misses) {
    std::printf("miss %s %s n=%zu %s:", kSetInfo[set].name, s.id.c_str(), s.strokes.size(),
                Show(want, set).c_str());
    for (int i = 0; rc == 0 && result != nullptr && i < cands && i < 5 && result[2 * i] != 0; ++i)
      std::printf(" %s", Show(result[2 * i], set).c_str());
    std::printf("\n");
  }
  return true;
}

int Usage(const char *self) {
  std::fprintf(stderr, "usage: %s [--confusions K] [--misses] [--floor SET=PERCENT ...] [--pairs-off GROUP ...] [--pairs-on lower-lossy|upper|digits-lossy|symbols-lossy|case-lossy|latin-lossy|cyrillic-lossy|greek-lossy] FILE.ink ...\n", self);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  int confusions = 8;
  std::map<std::string, double> floors;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--confusions" && i + 1 < argc) {
      confusions = std::atoi(argv[++i]);
    } else if (a == "--misses") {
      g_misses = true;
    } else if (a == "--floor" && i + 1 < argc) {
      std::string f = argv[++i];
      size_t eq = f.find('=');
      if (eq == std::string::npos) return Usage(argv[0]);
      floors[f.substr(0, eq)] = std::atof(f.c_str() + eq + 1);
    } else if (a == "--pairs-off" && i + 1 < argc) {
      std::string g = argv[++i];
      if (g == "alnum-steps") {
        _uPairPassesOff |= kPairAlnumSteps;
      } else if (g == "lower") {
        _uPairPassesOff |= kPairLower;
      } else if (g == "upper") {
        _uPairPassesOff |= kPairUpperRows;
      } else if (g == "digits") {
        _uPairPassesOff |= kPairDigits;
      } else if (g == "symbols") {
        _uPairPassesOff |= kPairSymbols;
      } else if (g == "case") {
        _uPairPassesOff |= kPairCase;
      } else if (g == "accents") {
        _uPairPassesOff |= kPairAccents;
      } else if (g == "latin") {
        _uPairPassesOff |= kPairLatinAccents;
      } else if (g == "cyrillic") {
        _uPairPassesOff |= kPairCyrillic;
      } else if (g == "greek") {
        _uPairPassesOff |= kPairGreek;
      } else {
        std::fprintf(stderr, "unknown pass group %s\n", g.c_str());
        return 2;
      }
    } else if (a == "--pairs-on" && i + 1 < argc && std::string(argv[i + 1]) == "lower-lossy") {
      ++i;
      _uPairPassesOff &= ~kPairLowerLossy;
    } else if (a == "--pairs-on" && i + 1 < argc && std::string(argv[i + 1]) == "upper") {
      ++i;
      _uPairPassesOff &= ~kPairUpper;
    } else if (a == "--pairs-on" && i + 1 < argc && std::string(argv[i + 1]) == "digits-lossy") {
      ++i;
      _uPairPassesOff &= ~kPairDigitsLossy;
    } else if (a == "--pairs-on" && i + 1 < argc && std::string(argv[i + 1]) == "symbols-lossy") {
      ++i;
      _uPairPassesOff &= ~kPairSymbolsLossy;
    } else if (a == "--pairs-on" && i + 1 < argc && std::string(argv[i + 1]) == "case-lossy") {
      ++i;
      _uPairPassesOff &= ~kPairCaseLossy;
    } else if (a == "--pairs-on" && i + 1 < argc && std::string(argv[i + 1]) == "latin-lossy") {
      ++i;
      _uPairPassesOff &= ~kPairLatinLossy;
    } else if (a == "--pairs-on" && i + 1 < argc && std::string(argv[i + 1]) == "cyrillic-lossy") {
      ++i;
      _uPairPassesOff &= ~kPairCyrillicLossy;
    } else if (a == "--pairs-on" && i + 1 < argc && std::string(argv[i + 1]) == "greek-lossy") {
      ++i;
      _uPairPassesOff &= ~kPairGreekLossy;
    } else if (!a.empty() && a[0] == '-') {
      return Usage(argv[0]);
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage(argv[0]);
  for (const auto &f : floors) {
    bool known = false;
    for (const SetInfo &s : kSetInfo) known = known || f.first == s.name;
    if (!known) {
      std::fprintf(stderr, "unknown set %s\n", f.first.c_str());
      return 2;
    }
  }

  if (PLXACreate() != 0 || PLXASetWritingArea(0, 0, kArea - 1, kArea - 1, 40) != 0) {
    std::fprintf(stderr, "PLXACreate failed\n");
    return 1;
  }
  Tally tally[kSets];
  int skipped = 0;
  for (const std::string &name : files) {
    std::ifstream in(name);
    if (!in) {
      std::fprintf(stderr, "cannot open %s\n", name.c_str());
      return 1;
    }
    plxa::InkSample s;
    long line = 0;
    std::string error;
    plxa::InkRead r;
    while ((r = plxa::ReadInkSample(in, &s, &line, &error)) == plxa::InkRead::kSample) {
      std::vector<int> sets = SetsOf(s);
      bool taken = !sets.empty();
      for (int set : sets) taken = Recognize(s, set, &tally[set]) && taken;
      if (!taken) ++skipped;
    }
    if (r == plxa::InkRead::kError) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
      return 1;
    }
  }
  PLXAClose();

  bool below = false;
  std::printf("%-16s %7s %7s %7s %6s %9s %9s\n", "set", "samples", "top-1%", "top-5%", "none",
              "median-ms", "p90-ms");
  for (int set = 0; set < kSets; ++set) {
    const Tally &t = tally[set];
    if (t.total == 0) continue;
    double p1 = 100.0 * t.top1 / t.total, p5 = 100.0 * t.top5 / t.total;
    std::printf("%-16s %7d %7.2f %7.2f %6d %9.4f %9.4f\n", kSetInfo[set].name, t.total, p1, p5,
                t.unanswered, Percentile(t.ms, 0.5), Percentile(t.ms, 0.9));
    auto f = floors.find(kSetInfo[set].name);
    if (f != floors.end() && p1 + 1e-9 < f->second) {
      std::printf("  below the floor of %.1f%%\n", f->second);
      below = true;
    }
  }
  for (const auto &f : floors) {
    bool seen = false;
    for (int set = 0; set < kSets; ++set) seen = seen || (f.first == kSetInfo[set].name && tally[set].total);
    if (!seen) {
      std::printf("no sample of set %s, which has a floor\n", f.first.c_str());
      below = true;
    }
  }
  for (int set = 0; set < kSets && confusions > 0; ++set) {
    const Tally &t = tally[set];
    if (t.confusions.empty()) continue;
    std::vector<std::pair<int, std::pair<long, long>>> worst;
    for (const auto &c : t.confusions) worst.push_back({c.second, c.first});
    std::sort(worst.begin(), worst.end(), [](const auto &a, const auto &b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::printf("%s, worst confusions (written -> first answer, count):", kSetInfo[set].name);
    for (int i = 0; i < confusions && i < static_cast<int>(worst.size()); ++i)
      std::printf("%s %s -> %s %d", i ? "," : "", Show(worst[i].second.first, set).c_str(),
                  Show(worst[i].second.second, set).c_str(), worst[i].first);
    std::printf("\n");
  }
  if (skipped) std::printf("%d samples outside the sets or not accepted by the API\n", skipped);
  return below ? 1 : 0;
}

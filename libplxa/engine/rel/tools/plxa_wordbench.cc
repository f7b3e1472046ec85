// plxa_wordbench: word accuracy and speed of sentence recognition through
// the library's API, on word inks in the model generator's sample format
// (`ink w<k>-<word> word 0 <n>`, python3 -m modelgen.words).
//
//   plxa_wordbench (--dict FILE.tdf | --wordlist LIST) [--rounds R] [--floor-plain P] [--floor-dict P]
//                  [--examples K] [--mode small|both|digits|mixed] [--connected] FILE.ink
//
// --wordlist compiles a word list (one word a line) with the project's
// dictionary compiler first. --mode asks for small letters (the
// default), both cases, digits, or small letters with symbols (which
// the driver reads as a mixed line); the answer must match exactly, case
// included. The writing area is a line of 1200 x 300 units; each word's
// box is placed in its middle (shrunk to fit). Every word is recognised
// in sentence mode, once with the dictionary revision off and once on,
// the two alternating word by word in the same process, for R rounds. It
// prints word and letter accuracy (letters at their place in answers of
// the right length) for both, how many answers were shorter or longer
// than the word, and the min and median over the rounds of the mean
// milliseconds a word. --examples K lists K words read wrong. With a
// floor, accuracy below it makes the exit status 1. --connected reads
// each word with the connected-writing word recognizer alone, called
// as the sentence driver calls it (no dictionary revision there, so
// both rows read alike).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/charpost.h"
#include "driver/runon.h"
#include "driver/tavpen.h"
#include "driver/wordrev.h"
#include "tools/tdf_builder.h"
#include "tools/inkfile.h"
#include "wrapper/plxa_api.h"

namespace {

constexpr int kAreaW = 1200, kAreaH = 300;
constexpr int kCands = 5;

struct Word {
  std::string text;
  std::vector<int16_t> ink;  // API ink entries
};

std::vector<int16_t> LineInk(const plxa::InkSample &s) {
  const plxa::InkBox b = plxa::SampleBox(s);
  long w = b.right - b.left + 1, h = b.bottom - b.top + 1;
  // Scale num / den so the word fits with a margin.
  long num = 1, den = 1;
  if (w * (kAreaH - 4) > h * (kAreaW - 4)) {
    if (w > kAreaW - 4) num = kAreaW - 4, den = w;
  } else if (h > kAreaH - 4) {
    num = kAreaH - 4, den = h;
  }
  long dx = (kAreaW - 1 - (w - 1) * num / den) / 2, dy = (kAreaH - 1 - (h - 1) * num / den) / 2;
  return plxa::ApiInk(s, num, den, dx, dy);
}

struct Tally {
  int words = 0, read = 0, letters = 0, lettersRead = 0, unanswered = 0, shorter = 0, longer = 0;
  std::vector<double> roundMs;  // mean ms a word, per round
};

// Recognises one word; the first string, empty when none.
// The class asked for: small letters, both cases or digits.
PLXAMODE _mode{0, 0x8};
// --mode mixed adds the symbols as a second mode.
PLXAMODE _modes[2] = {{0, 0x8}, {132, 0}};
int _modeCount = 1;
bool _connected = false;

// The word through the connected-writing recognizer, with the case
// widening the sentence driver gives it.
std::string ReadConnected(const Word &w, double *ms) {
  static RCINK ink;
  ink = RCINK{};
  int n = 0;
  for (size_t i = 0; i + 1 < w.ink.size() && ink.nStrokes < RC_MAX_STROKES - 1; i += 2) {
    if (w.ink[i] == -1) {
      if (n > ink.strokeStart[ink.nStrokes]) ink.strokeStart[++ink.nStrokes] = static_cast<int16_t>(n);
      continue;
    }
    if (n >= RC_MAX_POINTS) break;
    ink.points[n++] = RCPOINT{w.ink[i], w.ink[i + 1]};
  }
  if (n > ink.strokeStart[ink.nStrokes] && ink.nStrokes < RC_MAX_STROKES - 1)
    ink.strokeStart[++ink.nStrokes] = static_cast<int16_t>(n);
  ink.nPoints = static_cast<int16_t>(n);
  const u32 asked = _mode.lang == 130 ? RC_MODE_UNICODE | RC_MODE_DIGIT
                    : _mode.type == 0xC ? RC_MODE_UNICODE | RC_MODE_UPPER | RC_MODE_LOWER
                                         : RC_MODE_UNICODE | RC_MODE_LOWER;
  RCMODE rc{};
  rc.nCand = kCands;
  _nOrgRecMode = asked;
  rc.recogMode = asked & RC_MODE_LOWER ? asked | RC_MODE_UPPER : asked;
  RCRESULT out[20];
  for (RCRESULT &r : out) tavInitResult(&r);
  auto t0 = std::chrono::steady_clock::now();
  int count = RUNON_WordRecognition(&rc, &ink, out, 20);
  auto t1 = std::chrono::steady_clock::now();
  *ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  rc.recogMode = asked;
  RUNON_ChangeCodeByRecMode(&rc, out, count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    const u16 c = out[i].cand[0].code;
    text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return text;
}

std::string Read(const Word &w, double *ms) {
  if (_connected) return ReadConnected(w, ms);
  _modes[0] = _mode;
  int ptype = 1, cands = kCands;
  if (PLXASetAttribute(&ptype, _modes, _modeCount, &cands) != 0) return "";
  PLXAInkClear();
  if (PLXASetInkBuff(const_cast<int16_t *>(w.ink.data()), static_cast<int>(w.ink.size() / 2)) != 0)
    return "";
  uint16_t *result = nullptr;
  auto t0 = std::chrono::steady_clock::now();
  int rc = PLXARecognize(&result);
  auto t1 = std::chrono::steady_clock::now();
  *ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  std::string out;
  if (rc != 0 || result == nullptr) return out;
  for (int i = 0; i < 20 && result[i] != 0; ++i) out.push_back(result[i] < 0x80 ? static_cast<char>(result[i]) : '?');
  return out;
}

void Score(const Word &w, const std::string &got, Tally *t) {
  ++t->words;
  t->letters += static_cast<int>(w.text.size());
  if (got.empty()) ++t->unanswered;
  if (got == w.text) ++t->read;
  if (!got.empty() && got.size() < w.text.size()) ++t->shorter;
  if (got.size() > w.text.size()) ++t->longer;
  if (got.size() == w.text.size())
    for (size_t i = 0; i < got.size(); ++i) t->lettersRead += got[i] == w.text[i];
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Usage(const char *self) {
  std::fprintf(stderr,
               "usage: %s (--dict FILE.tdf | --wordlist LIST) [--rounds R] [--floor-plain P] [--floor-dict P] "
               "[--examples K] [--mode small|both|digits|mixed] [--connected] FILE.ink\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dictPath, listPath, inkPath;
  int rounds = 1;
  double floorPlain = -1, floorDict = -1;
  int examples = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dict" && i + 1 < argc) dictPath = argv[++i];
    else if (a == "--wordlist" && i + 1 < argc) listPath = argv[++i];
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--floor-plain" && i + 1 < argc) floorPlain = std::atof(argv[++i]);
    else if (a == "--floor-dict" && i + 1 < argc) floorDict = std::atof(argv[++i]);
    else if (a == "--examples" && i + 1 < argc) examples = std::atoi(argv[++i]);
    else if (a == "--connected") _connected = true;
    else if (a == "--mode" && i + 1 < argc) {
      std::string m = argv[++i];
      if (m == "small") _mode = PLXAMODE{0, 0x8};
      else if (m == "both") _mode = PLXAMODE{0, 0xC};
      else if (m == "digits") _mode = PLXAMODE{130, 0};
      else if (m == "mixed") _modeCount = 2;
      else return Usage(argv[0]);
    }
    else if (!a.empty() && a[0] == '-') return Usage(argv[0]);
    else inkPath = a;
  }
  if (dictPath.empty() == listPath.empty() || inkPath.empty()) return Usage(argv[0]);
  if (!listPath.empty()) {
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/plxa_wordbench.XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
      std::fprintf(stderr, "cannot make a temporary file\n");
      return 1;
    }
    close(fd);
    std::string err;
    bool ok = plxa::CompileWordList(listPath, path, &err);
    std::fputs(err.c_str(), stderr);
    dictPath = path;
    if (!ok) {
      unlink(path.c_str());
      return 1;
    }
  }

  std::ifstream df(dictPath, std::ios::binary);
  std::vector<unsigned char> dict((std::istreambuf_iterator<char>(df)), std::istreambuf_iterator<char>());
  if (!listPath.empty()) unlink(dictPath.c_str());
  if (dict.empty()) {
    std::fprintf(stderr, "cannot read %s\n", dictPath.c_str());
    return 1;
  }
  std::vector<Word> words;
  std::vector<plxa::InkSample> samples;
  std::string error;
  if (!plxa::ReadInkFile(inkPath, &samples, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const plxa::InkSample &s : samples) {
    size_t dash = s.id.find('-');
    if (s.model == "word" && dash != std::string::npos) words.push_back(Word{s.id.substr(dash + 1), LineInk(s)});
  }
  if (words.empty()) {
    std::fprintf(stderr, "no word in %s\n", inkPath.c_str());
    return 1;
  }
  if (PLXACreate() != 0 || PLXASetWritingArea(0, 0, kAreaW - 1, kAreaH - 1, 40) != 0 ||
      PLXALoadDict(dict.data(), nullptr) != 0) {
    std::fprintf(stderr, "PLXACreate or PLXALoadDict failed\n");
    return 1;
  }
  Tally plain, withDict;
  for (int r = 0; r < rounds; ++r) {
    Tally p, d;
    double msPlain = 0, msDict = 0;
    for (const Word &w : words) {
      double ms = 0;
      _bRevision = 0;
      std::string a = Read(w, &ms);
      msPlain += ms;
      _bRevision = 1;
      std::string b = Read(w, &ms);
      msDict += ms;
      Score(w, a, &p);
      Score(w, b, &d);
      if (r == 0 && examples > 0 && a != w.text) {
        std::printf("  %s -> %s / %s\n", w.text.c_str(), a.c_str(), b.c_str());
        --examples;
      }
    }
    p.roundMs = plain.roundMs;
    p.roundMs.push_back(msPlain / static_cast<double>(words.size()));
    d.roundMs = withDict.roundMs;
    d.roundMs.push_back(msDict / static_cast<double>(words.size()));
    plain = p;
    withDict = d;
  }
  PLXAClose();

  std::printf("%-14s %6s %8s %9s %6s %8s %7s %8s %10s\n", "dictionary", "words", "word-%", "letter-%",
              "none", "shorter", "longer", "min-ms", "median-ms");
  bool below = false;
  auto row = [&](const char *name, const Tally &t, double floor) {
    double wp = 100.0 * t.read / t.words, lp = 100.0 * t.lettersRead / t.letters;
    std::printf("%-14s %6d %8.2f %9.2f %6d %8d %7d %8.3f %10.3f\n", name, t.words, wp, lp, t.unanswered,
                t.shorter, t.longer, *std::min_element(t.roundMs.begin(), t.roundMs.end()), Median(t.roundMs));
    if (floor >= 0 && wp + 1e-9 < floor) {
      std::printf("  below the floor of %.2f%%\n", floor);
      below = true;
    }
  };
  row("off", plain, floorPlain);
  row("on", withDict, floorDict);
  return below ? 1 : 0;
}

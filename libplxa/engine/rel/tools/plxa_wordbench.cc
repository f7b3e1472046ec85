// plxa_wordbench: word accuracy and speed of sentence recognition through
// the library's API, on word inks in the model generator's sample format
// (`ink w<k>-<word> word 0 <n>`, python3 -m modelgen.words).
//
//   plxa_wordbench (--dict FILE.tdf | --wordlist LIST) [--rounds R] [--floor-plain P] [--floor-dict P]
//                  [--examples K] [--mode small|both|digits|mixed|letters-digits] [--connected]
//                  [--lost [--cells K] [--cuts OUT]] FILE.ink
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
// both rows read alike). --lost sorts the words read wrong without the
// dictionary by where they are lost, from the segmentation matrices of
// the alphanumeric word recognizer (small letters or both cases; letters
// compared case folded):
//   spacing   the strokes were cut into more than one word;
//   joined    no cut of the strokes into as many characters as the word
//             has letters holds every letter anywhere in its cell's list
//             (letters joined in one stroke, a stroke written later);
//   letters   some cut holds them, none with each letter the first
//             candidate of its cell (the classifier's readings);
//   path      such a cut exists, but the path search chose another one
//             (shorter, longer, or as many characters);
//   case      the path is that cut and only the case differs;
//   post      the path is that cut and letters differ beyond case (the
//             base-line post-processing or the single-character rules).
// It then compares the word figure with the letters': the share of the
// letters of those cuts that are their cell's first candidate, the word
// figure that share would give if each letter were read alike apart
// (over the words whose strokes some cut holds), the letters whose cell
// has its first candidate at the worst distance (5000: the classifier
// rejected the ink, or a composition rule the reading), and
// the letters most often read wrong, as "letter>reading" with the
// strokes of the cell. --cells K lists the cells (each span of blocks
// with its first candidates) of the first K words read wrong. --cuts OUT
// writes a line for each letter of those cuts: the word's id, the
// letter's place in the word, the letter, its cell's first stroke and
// stroke count, the word's stroke count, the cell's first candidate and
// its distance, for sorting the letters of word ink by their reading.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "driver/arunon.h"
#include "driver/charpost.h"
#include "driver/runon.h"
#include "driver/tavpen.h"
#include "driver/wordpath.h"
#include "driver/wordrev.h"
#include "tools/tdf_builder.h"
#include "tools/inkfile.h"
#include "wrapper/plxa_api.h"
#include "wrapper/plxa_velka.h"

namespace {

constexpr int kAreaW = 1200, kAreaH = 300;
constexpr int kCands = 5;

struct Word {
  std::string id;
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
// --mode mixed adds the symbols as a second mode; --mode letters-digits
// reads both cases with the digits as a second mode.
PLXAMODE _modes[2] = {{0, 0x8}, {132, 0}};
int _modeCount = 1;
bool _connected = false;
bool _lost = false;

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

bool Holds(const RCRESULT *r, char want, int depth) {
  if (r == nullptr) return false;
  for (int k = 0; k < r->count && k < depth; ++k) {
    const u16 c = r->cand[k].code;
    if (c < 0x80 && std::tolower(c) == std::tolower(static_cast<unsigned char>(want))) return true;
  }
  return false;
}

// The cut of a word's blocks (end block + 1 of each character) into its
// letters, each among the first `depth` candidates of its cell, of the
// least summed first distance; empty when there is none.
std::vector<int> LetterCut(const MATRIXLST &m, const std::string &text, int depth) {
  const int N = m.count, L = static_cast<int>(text.size());
  std::vector<long> best((N + 1) * (L + 1), -1);
  std::vector<int> from((N + 1) * (L + 1), -1);
  auto at = [L](int b, int k) { return b * (L + 1) + k; };
  best[at(0, 0)] = 0;
  for (int b = 0; b < N; ++b)
    for (int k = 0; k < L; ++k) {
      if (best[at(b, k)] < 0) continue;
      for (int e = b; e < N; ++e) {
        const RCRESULT *r = m.matrix[b * N + e].result;
        if (r == nullptr || r->count <= 0 || !Holds(r, text[k], depth)) continue;
        const long v = best[at(b, k)] + r->cand[0].dist;
        if (best[at(e + 1, k + 1)] < 0 || v < best[at(e + 1, k + 1)]) {
          best[at(e + 1, k + 1)] = v;
          from[at(e + 1, k + 1)] = b;
        }
      }
    }
  std::vector<int> cut;
  if (best[at(N, L)] < 0) return cut;
  for (int b = N, k = L; k > 0; b = from[at(b, k)], --k) cut.insert(cut.begin(), b);
  return cut;
}

// Letters at their place in the least-distance cut that holds every
// letter of the word somewhere in its cell's list, and of those the
// letters that are their cell's first candidate (case folded).
int _cutLetters = 0, _cutLettersFirst = 0;
// Letters of those cuts whose cell's first distance is the worst; the readings
// of the letters that are not first, by "letter>reading sN"; the lengths
// of the words that have such a cut.
int _cutRejected = 0;
std::map<std::string, int> _misread;
std::vector<int> _cutWordLengths;
int _cellWords = 0;  // words whose cells --cells still lists
// --cuts: a line for each letter of those cuts.
FILE *_cuts = nullptr;

char Printable(u16 c) { return c >= 0x21 && c < 0x7f ? static_cast<char>(c) : '?'; }

void PrintCells(const MATRIXLST &m, const std::string &text, const std::string &got) {
  std::printf("  %s -> %s, %d blocks\n", text.c_str(), got.c_str(), m.count);
  for (int b = 0; b < m.count; ++b)
    for (int e = b; e < m.count; ++e) {
      const RCRESULT *r = m.matrix[b * m.count + e].result;
      if (r == nullptr || r->count <= 0) continue;
      std::printf("    %d-%d:", b, e);
      for (int k = 0; k < r->count && k < 6; ++k) std::printf(" %c/%d", Printable(r->cand[k].code), r->cand[k].dist);
      std::printf("\n");
    }
}

// Where a word read wrong (answer `got`) is lost, "" for a word read
// right; the ink and mode are those the API last recognised.
std::string Lost(const Word &w, const std::string &got) {
  RCMODE mode = _tavRC;
  // As the sentence driver widens the case before the word recognizer.
  if (mode.recogMode & RC_MODE_LOWER) mode.recogMode |= RC_MODE_UPPER;
  else if (mode.recogMode & RC_MODE_UPPER) mode.recogMode |= RC_MODE_LOWER;
  std::string where;
  if (!ARUNON_SegmentWords(&mode, &_tavInk)) return got == w.text ? "" : "joined";
  if (_nWordCount == 1 && _udMList[0].matrix != nullptr) {
    const MATRIXLST &m = _udMList[0];
    const std::vector<int> any = LetterCut(m, w.text, RC_MAX_CANDS);
    if (!any.empty()) _cutWordLengths.push_back(static_cast<int>(w.text.size()));
    for (size_t k = 0, b = 0; k < any.size(); b = any[k++]) {
      const RCRESULT *r = m.matrix[b * m.count + any[k] - 1].result;
      if (_cuts != nullptr)
        std::fprintf(_cuts, "%s %zu %c %d %d %d %c %d\n", w.id.c_str(), k, w.text[k], m.form->bounds[b],
                     m.form->bounds[any[k]] - m.form->bounds[b], _tavInk.nStrokes, Printable(r->cand[0].code),
                     r->cand[0].dist);
      ++_cutLetters;
      if (r->cand[0].dist >= RC_WORST_DIST) ++_cutRejected;
      if (Holds(r, w.text[k], 1)) {
        ++_cutLettersFirst;
        continue;
      }
      const int strokes = m.form->bounds[any[k]] - m.form->bounds[b];
      ++_misread[std::string(1, w.text[k]) + ">" + Printable(r->cand[0].code) + " s" + std::to_string(strokes)];
    }
    if (got != w.text && _cellWords > 0) {
      --_cellWords;
      PrintCells(m, w.text, got);
    }
  }
  if (got == w.text) where = "right";
  else if (_nWordCount != 1 || got.find(' ') != std::string::npos) where = "spacing";
  else if (_udMList[0].matrix == nullptr) where = "joined";
  if (where.empty()) {
    const std::vector<int> first = LetterCut(_udMList[0], w.text, 1);
    if (first.empty()) {
      where = LetterCut(_udMList[0], w.text, RC_MAX_CANDS).empty() ? "joined" : "letters";
    } else {
      RCRESULT out[RC_MAX_CANDS];
      WORD_MATRIX2RCRESULT(&_tavRC, _udMList, _nWordCount, out, RC_MAX_CANDS);
      std::vector<int> chosen;
      if (_pudBSegment[0] != nullptr && _pudBSegment[0][0] != nullptr) {
        const BSEGMENT *s = _pudBSegment[0][0];
        do {
          chosen.push_back(s->endBlock + 1);
          s = s->next;
        } while (s != nullptr && s != _pudBSegment[0][0]);
      }
      std::string a = got, b = w.text;
      for (char &c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (char &c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (chosen != first)
        where = chosen.size() < first.size()   ? "path, shorter"
                : chosen.size() > first.size() ? "path, longer"
                                               : "path, as many";
      else
        where = a == b ? "case" : "post";
    }
  }
  WORD_FreeLine(&_pudBasicBlock);
  return where == "right" ? "" : where;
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
               "[--examples K] [--mode small|both|digits|mixed|letters-digits] [--connected] [--lost [--cells K] [--cuts OUT]] "
               "FILE.ink\n",
               self);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dictPath, listPath, inkPath, cutsPath;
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
    else if (a == "--lost") _lost = true;
    else if (a == "--cells" && i + 1 < argc) _cellWords = std::atoi(argv[++i]);
    else if (a == "--cuts" && i + 1 < argc) cutsPath = argv[++i];
    else if (a == "--mode" && i + 1 < argc) {
      std::string m = argv[++i];
      if (m == "small") _mode = PLXAMODE{0, 0x8};
      else if (m == "both") _mode = PLXAMODE{0, 0xC};
      else if (m == "digits") _mode = PLXAMODE{130, 0};
      else if (m == "mixed") _modeCount = 2;
      else if (m == "letters-digits") {
        _mode = PLXAMODE{0, 0xC};
        _modes[1] = PLXAMODE{130, 0};
        _modeCount = 2;
      }
      else return Usage(argv[0]);
    }
    else if (!a.empty() && a[0] == '-') return Usage(argv[0]);
    else inkPath = a;
  }
  if (dictPath.empty() == listPath.empty() || inkPath.empty()) return Usage(argv[0]);
  if (_cellWords > 0 && !_lost) {
    std::fprintf(stderr, "--cells lists the cells of --lost\n");
    return 2;
  }
  if (!cutsPath.empty() && !_lost) {
    std::fprintf(stderr, "--cuts writes the cuts of --lost\n");
    return 2;
  }
  if (_lost && (_connected || _modeCount != 1 || _mode.lang != 0)) {
    std::fprintf(stderr, "--lost reads small letters or both cases with the alphanumeric word recognizer\n");
    return 2;
  }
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
    if (s.model == "word" && dash != std::string::npos) words.push_back(Word{s.id, s.id.substr(dash + 1), LineInk(s)});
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
  if (!cutsPath.empty() && (_cuts = std::fopen(cutsPath.c_str(), "w")) == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", cutsPath.c_str());
    PLXAClose();
    return 1;
  }
  std::map<std::string, int> lost;
  Tally plain, withDict;
  for (int r = 0; r < rounds; ++r) {
    Tally p, d;
    double msPlain = 0, msDict = 0;
    for (const Word &w : words) {
      double ms = 0;
      _bRevision = 0;
      std::string a = Read(w, &ms);
      msPlain += ms;
      if (_lost && r == 0) {
        const std::string where = Lost(w, a);
        if (!where.empty()) ++lost[where];
      }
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
  if (_cuts != nullptr) std::fclose(_cuts);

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
  if (_lost) {
    std::printf("lost without the dictionary (%d of %d words):\n", plain.words - plain.read, plain.words);
    for (const auto &[where, n] : lost)
      std::printf("  %-14s %6d %6.2f%%\n", where.c_str(), n, 100.0 * n / plain.words);
    const double share = _cutLetters ? static_cast<double>(_cutLettersFirst) / _cutLetters : 0.0;
    std::printf("letters of the cuts that hold them, first candidates: %d of %d (%.2f%%)\n", _cutLettersFirst,
                _cutLetters, 100.0 * share);
    double expected = 0;
    for (int n : _cutWordLengths) expected += std::pow(share, n);
    std::printf("words at that share, each letter read alike apart: %.2f%% (%zu words with such a cut)\n",
                100.0 * expected / plain.words, _cutWordLengths.size());
    std::printf("letters of those cuts whose cell's first distance is the worst: %d\n", _cutRejected);
    std::vector<std::pair<int, std::string>> misread;
    for (const auto &[what, n] : _misread) misread.emplace_back(-n, what);
    std::sort(misread.begin(), misread.end());
    std::printf("letters read wrong most often (letter>reading, strokes of the cell):");
    for (size_t k = 0; k < misread.size() && k < 16; ++k)
      std::printf("%s %s %d", k % 4 ? "," : "\n ", misread[k].second.c_str(), -misread[k].first);
    std::printf("\n");
  }
  return below ? 1 : 0;
}

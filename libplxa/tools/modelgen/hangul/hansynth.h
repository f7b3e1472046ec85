// Written Hangul for the jamo model generator, its benchmark and the
// recognizer's tests: each jamo drawn as centre-line strokes in its
// standard stroke order and direction, placed in the initial, vowel and
// final boxes of a syllable, with writer variation from a fixed seed.
#pragma once

#include <cstdint>
#include <vector>

#include "classifier/inkc.h"
#include "driver/rcdef.h"

namespace hansynth {

struct Pt {
  double x, y;
};
using Stroke = std::vector<Pt>;
using Shape = std::vector<Stroke>;

// Deterministic generator (SplitMix64): the same seed gives the same inks
// on every machine; only + - * / are used on doubles.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t Next();
  double Uniform(double lo, double hi);
  int Int(int n);  // 0 .. n - 1

 private:
  uint64_t s_;
};

// Writer styles: the training writers and two held-out families; the
// cursive one joins initials and finals to the vowel where the stroke
// allows it and writes ㄹ in one stroke; the pen one writes the shapes of
// JamoShapePen.
enum class Style { kTrain, kHeldOut, kHeldOutCursive, kHeldOutPen };

struct Writer {
  double size;        // syllable box in ink units
  double slant;       // x shift per unit of height above the middle
  double tilt;        // rise of horizontal bars to the right
  double jitter;      // control-point noise, fraction of the jamo box
  double bend;        // bow of segments, fraction of their length
  double boxJitter;   // jamo box scale noise
  double spacing;     // ink units between points
  int cursiveRiul;    // 1: ㄹ in one stroke
  double joins;       // chance of joining a part to the vowel where writers do
  bool pen;           // the shapes of JamoShapePen
  Rng rng{0};
};

Writer MakeWriter(Style style, uint64_t seed);

// The shape of a jamo in a 0..100 box; variant picks a stroke-count form
// where writers differ (ㄹ). Codes are KSA jamo codes without bit 15
// (consonants in the initial field, vowels in the vowel field).
Shape JamoShape(uint16_t code, int variant);
// Info word of a model of this jamo: bit 14 and bits 12-13 for the halves
// of double consonants and composite vowels; bits 0-1 the variant mark
// that switches on a look-alike test for the jamo (ㅁ/ㅂ and ㄱ, whose two
// tests would each need a mark of their own, carry none).
uint16_t JamoInfo(uint16_t code, int strokes);
// A held-out family of shapes, drawn after the Nanum Pen Script glyphs
// (fonts-nanum-extra): ㄱ and ㅋ with a stem curving to the lower left,
// slanted verticals, rising bars, smaller circles, ㅅ's second stroke
// starting high; the same stroke counts and order. Other jamo as
// JamoShape.
Shape JamoShapePen(uint16_t code, int variant);

struct Part {
  uint16_t code;
  int firstStroke, endStroke;
};
// Whether the parts of a written syllable were joined without pen lifts.


struct Syllable {
  RCINK ink;
  Part initial, vowel, final;  // final.code 0 when none
  bool joined;                 // a part runs on into the next: no stroke ranges
};

// A syllable (KSA code with bit 15) written by the writer; 0 on failure.
int WriteSyllable(uint16_t ksa, Writer &w, Syllable *out);
// A lone jamo (KSA jamo code without bit 15).
int WriteJamo(uint16_t code, Writer &w, RCINK *out);

// The KSA codes of the 2,350 KS X 1001 syllables and of all 11,172.
std::vector<uint16_t> KscSyllables();
std::vector<uint16_t> AllSyllables();
// The 30 consonant and 21 vowel jamo codes.
std::vector<uint16_t> ConsonantCodes();
std::vector<uint16_t> VowelCodes();

}  // namespace hansynth

/*
 * Draws synthetic handwritten Hangul, whole syllables or single letters, as pen strokes in an
 * RCINK. A Writer fixes one hand's habits and carries the random state; a letter code selects a
 * template in a 100 by 100 box, and Render fits it into a part of a 72-unit frame, distorts it,
 * scales it to ink units and samples it into points. Each drawing call advances the Writer's
 * generator, so the same output needs the same style, seed and order of calls. The functions at
 * the end list the codes to draw.
 */
#include "hansynth.h"

#include <cstring>

#include "hangul/hancode.h"
#include "hangul/hanrec.h"
#include "hangul/hanvowel.h"

namespace hansynth {

// SplitMix64: the state advances by a fixed step and the output is a mix of it, so saving and
// restoring the state replays a sequence exactly. WriteSyllable relies on that.
uint64_t Rng::Next() {
  uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, which a double holds exactly, and divides by 2^53, so the factor lies in
// [0, 1). Callers also pass lo = -hi for a symmetric spread.
double Rng::Uniform(double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(Next() >> 11) / 9007199254740992.0;
}

// Gives 0 to n - 1; n must be positive, since zero would divide by zero.
int Rng::Int(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

// The same style and seed give the same writer.
Writer MakeWriter(Style style, uint64_t seed) {
  Writer w;
  w.rng = Rng(seed * 7919 + static_cast<uint64_t>(style) * 104729 + 1);
  // A reference, not a copy: the draws below advance the generator that is returned with the
  // writer, so its later ink continues the same sequence.
  Rng &r = w.rng;
  // Styles other than kTrain get habits a quarter stronger: slant, for one, reaches 0.125 either
  // way instead of 0.10. Size and spacing are not scaled.
  double k = style == Style::kTrain ? 1.0 : 1.25;
  // The order of these draws is part of the result; adding or moving one changes every writer made
  // from an existing seed.
  w.size = r.Uniform(160, 420);
  w.slant = r.Uniform(-0.10, 0.10) * k;
  w.tilt = r.Uniform(-0.02, 0.10) * k;
  w.jitter = r.Uniform(0.01, 0.045) * k;
  w.bend = r.Uniform(0.0, 0.06) * k;
  w.boxJitter = r.Uniform(0.02, 0.10) * k;
  w.spacing = r.Uniform(2.5, 6.0);
  // The cursive style takes no draw here, so its generator stands one step behind that of the
  // other styles from now on.
  w.cursiveRiul = style == Style::kHeldOutCursive ? 1 : r.Int(2);
  // A probability, tested at each place where two letters may be joined. Among training writers,
  // those with an odd seed join at 0.4 and those with an even seed never do.
  w.joins = style == Style::kHeldOutCursive ? 0.5 : (style == Style::kTrain && (seed & 1) ? 0.4 : 0.0);
  w.pen = style == Style::kHeldOutPen;
  return w;
}

namespace {

// Points of a circle drawn counter-clockwise on the page from the top:
// cos and sin of 0, 22.5, ... 337.5 degrees.
const double kCos[16] = {1, 0.92388, 0.70711, 0.38268, 0, -0.38268, -0.70711, -0.92388,
                         -1, -0.92388, -0.70711, -0.38268, 0, 0.38268, 0.70711, 0.92388};

Stroke Circle(double cx, double cy, double rx, double ry) {
  Stroke s;
  // Start at the top, go left (counter-clockwise as seen), close at the top.
  for (int i = 0; i <= 16; ++i) {
    // At i = 0, a is 4 (90 degrees), which gives (cx, cy - ry), the top since y grows downward; at
    // i = 4, a is 8, the leftmost point. i = 16 returns to a = 4 and closes the loop, for 17
    // points in all.
    int a = (4 + i) % 16;  // 90 degrees + i steps
    // The sine is read from the cosine table: 12 steps of 22.5 degrees are 270, and cos(a + 270)
    // equals sin(a).
    s.push_back({cx + rx * kCos[a], cy - ry * kCos[(a + 12) % 16]});
  }
  return s;
}

// Squeezes a template from x 0..100 into x0..x1 and leaves y alone, so paired letters keep their
// full height.
Shape Place(const Shape &s, double x0, double x1) {
  Shape o;
  for (const Stroke &st : s) {
    Stroke n;
    for (Pt p : st) n.push_back({x0 + p.x * (x1 - x0) / 100, p.y});
    o.push_back(n);
  }
  return o;
}

// Sets two letters side by side with a gap of 6 units, all strokes of a before those of b. An x of
// 88 in the left letter becomes 88 * 47 / 100 = 41.36.
Shape Join(const Shape &a, const Shape &b) {
  Shape o = Place(a, 0, 47);
  Shape r = Place(b, 53, 100);
  o.insert(o.end(), r.begin(), r.end());
  return o;
}

}  // namespace

// Each inner list is one stroke in writing order, with y growing downward. Consonants use the same
// code whether initial or final. The variant only affects C_RIUL and the compounds that pass it
// on; a code without a template gives an empty shape, which WriteJamo reports as failure.
Shape JamoShape(uint16_t code, int variant) {
  switch (code) {
    case C_GIYUK: return {{{10, 15}, {88, 15}, {82, 95}}};
    case C_GG: return Join(JamoShape(C_GIYUK, 0), JamoShape(C_GIYUK, 0));
    case C_NIUN: return {{{12, 8}, {12, 85}, {92, 85}}};
    case C_DIGUT: return {{{10, 12}, {90, 12}}, {{10, 16}, {10, 85}, {92, 85}}};
    case C_DD: return Join(JamoShape(C_DIGUT, 0), JamoShape(C_DIGUT, 0));
    case C_RIUL:
      // The whole letter in one stroke of six points, against three strokes below.
      if (variant == 1) return {{{10, 10}, {88, 10}, {88, 46}, {14, 48}, {14, 88}, {92, 88}}};
      return {{{10, 10}, {88, 10}, {88, 46}}, {{14, 48}, {86, 48}}, {{14, 50}, {14, 88}, {92, 88}}};
    case C_MIUM: return {{{12, 12}, {12, 88}}, {{12, 12}, {88, 12}, {88, 88}}, {{14, 88}, {86, 88}}};
    case C_BIUP: return {{{15, 8}, {15, 90}}, {{85, 8}, {85, 90}}, {{17, 48}, {83, 48}}, {{17, 90}, {83, 90}}};
    case C_BB: return Join(JamoShape(C_BIUP, 0), JamoShape(C_BIUP, 0));
    case C_SIOT: return {{{55, 8}, {8, 92}}, {{40, 45}, {92, 92}}};
    case C_SS: return Join(JamoShape(C_SIOT, 0), JamoShape(C_SIOT, 0));
    case C_IEUNG: return {Circle(50, 50, 42, 42)};
    case C_JIUT: return {{{12, 12}, {85, 12}, {10, 92}}, {{48, 50}, {92, 92}}};
    case C_JJ: return Join(JamoShape(C_JIUT, 0), JamoShape(C_JIUT, 0));
    case C_CHIUT: return {{{40, 2}, {62, 12}}, {{12, 28}, {85, 28}, {10, 95}}, {{48, 60}, {92, 95}}};
    case C_KIUK: return {{{10, 12}, {88, 12}, {84, 92}}, {{12, 50}, {86, 50}}};
    case C_TIUT: return {{{10, 10}, {90, 10}}, {{12, 48}, {88, 48}}, {{10, 14}, {10, 88}, {92, 88}}};
    case C_PIUP: return {{{8, 10}, {92, 10}}, {{30, 14}, {34, 86}}, {{70, 14}, {66, 86}}, {{5, 88}, {95, 88}}};
    case C_HIUT: return {{{40, 2}, {60, 12}}, {{12, 26}, {88, 26}}, Circle(50, 66, 30, 28)};
    // Compound finals.
    case 3 << 10: return Join(JamoShape(C_GIYUK, 0), JamoShape(C_SIOT, 0));
    case 5 << 10: return Join(JamoShape(C_NIUN, 0), JamoShape(C_JIUT, 0));
    case 6 << 10: return Join(JamoShape(C_NIUN, 0), JamoShape(C_HIUT, 0));
    case 10 << 10: return Join(JamoShape(C_RIUL, variant), JamoShape(C_GIYUK, 0));
    case 11 << 10: return Join(JamoShape(C_RIUL, variant), JamoShape(C_MIUM, 0));
    // The one-stroke form is used here whatever the variant says, as in finals 14 and 15. It gives
    // 1 + 4 = 5 strokes, where the other form would give 7.
    case 12 << 10: return Join(JamoShape(C_RIUL, 1), JamoShape(C_BIUP, 0));
    case 13 << 10: return Join(JamoShape(C_RIUL, variant), JamoShape(C_SIOT, 0));
    case 14 << 10: return Join(JamoShape(C_RIUL, 1), JamoShape(C_TIUT, 0));
    case 15 << 10: return Join(JamoShape(C_RIUL, 1), JamoShape(C_PIUP, 0));
    case 16 << 10: return Join(JamoShape(C_RIUL, variant), JamoShape(C_HIUT, 0));
    case 20 << 10: return Join(JamoShape(C_BIUP, 0), JamoShape(C_SIOT, 0));
    // Vowels.
    case V_AA: return {{{35, 0}, {35, 100}}, {{38, 45}, {100, 45}}};
    case V_AE: return {{{20, 2}, {20, 98}}, {{22, 45}, {60, 45}}, {{72, 0}, {72, 100}}};
    case V_YA: return {{{35, 0}, {35, 100}}, {{38, 33}, {100, 33}}, {{38, 62}, {100, 62}}};
    case V_YAE: return {{{20, 2}, {20, 98}}, {{22, 33}, {58, 33}}, {{22, 62}, {58, 62}}, {{74, 0}, {74, 100}}};
    case V_EO: return {{{0, 45}, {62, 45}}, {{65, 0}, {65, 100}}};
    case V_E: return {{{0, 45}, {45, 45}}, {{48, 2}, {48, 98}}, {{86, 0}, {86, 100}}};
    case V_YEO: return {{{0, 33}, {62, 33}}, {{0, 62}, {62, 62}}, {{65, 0}, {65, 100}}};
    case V_YE: return {{{0, 33}, {42, 33}}, {{0, 62}, {42, 62}}, {{46, 2}, {46, 98}}, {{86, 0}, {86, 100}}};
    case V_OO: return {{{50, 0}, {50, 70}}, {{0, 80}, {100, 80}}};
    case V_YO: return {{{33, 0}, {33, 70}}, {{66, 0}, {66, 70}}, {{0, 80}, {100, 80}}};
    case V_UU: return {{{0, 25}, {100, 25}}, {{50, 30}, {50, 100}}};
    case V_YU: return {{{0, 25}, {100, 25}}, {{33, 30}, {30, 100}}, {{66, 30}, {68, 100}}};
    case V_EU: return {{{0, 50}, {100, 50}}};
    case V_II: return {{{50, 0}, {50, 100}}};
    case V_WA: return {{{32, 50}, {32, 72}}, {{0, 80}, {62, 77}}, {{78, 0}, {78, 100}}, {{80, 45}, {100, 45}}};
    case V_WAE:
      return {{{28, 50}, {28, 72}}, {{0, 80}, {52, 77}}, {{64, 2}, {64, 98}}, {{66, 45}, {82, 45}}, {{92, 0}, {92, 100}}};
    case V_OE: return {{{35, 50}, {35, 72}}, {{0, 80}, {70, 77}}, {{88, 0}, {88, 100}}};
    case V_WEO: return {{{0, 52}, {62, 52}}, {{32, 55}, {32, 90}}, {{50, 66}, {74, 66}}, {{80, 0}, {80, 100}}};
    case V_WE:
      return {{{0, 52}, {55, 52}}, {{28, 55}, {28, 90}}, {{42, 66}, {60, 66}}, {{66, 2}, {66, 98}}, {{92, 0}, {92, 100}}};
    case V_WI: return {{{0, 52}, {70, 52}}, {{35, 55}, {35, 95}}, {{88, 0}, {88, 100}}};
    case V_EUI: return {{{0, 66}, {75, 66}}, {{88, 0}, {88, 100}}};
    default: return {};
  }
}

// Pen templates, with slanted and uneven lines. Letters not listed fall back to JamoShape, and so
// do the compound finals, whose halves are then the plain templates and not the ones here.
Shape JamoShapePen(uint16_t code, int variant) {
  auto join = [](const Shape &a, const Shape &b) { return Join(a, b); };
  switch (code) {
    case C_GIYUK: return {{{8, 10}, {90, 8}, {80, 50}, {55, 95}}};
    case C_GG: return join(JamoShapePen(C_GIYUK, 0), JamoShapePen(C_GIYUK, 0));
    case C_NIUN: return {{{15, 5}, {12, 80}, {90, 88}}};
    case C_DIGUT: return {{{12, 10}, {88, 8}}, {{14, 14}, {10, 88}, {92, 90}}};
    case C_MIUM: return {{{12, 10}, {16, 90}}, {{12, 10}, {85, 12}, {80, 88}}, {{16, 88}, {82, 84}}};
    case C_SIOT: return {{{45, 5}, {8, 92}}, {{32, 38}, {92, 88}}};
    case C_SS: return join(JamoShapePen(C_SIOT, 0), JamoShapePen(C_SIOT, 0));
    case C_IEUNG: return {Circle(50, 55, 34, 40)};
    case C_KIUK: return {{{10, 12}, {85, 10}, {70, 92}}, {{15, 50}, {78, 46}}};
    case C_PIUP: return {{{10, 12}, {90, 8}}, {{35, 14}, {28, 84}}, {{65, 12}, {72, 84}}, {{5, 90}, {95, 84}}};
    case C_HIUT: return {{{44, 0}, {56, 12}}, {{15, 28}, {85, 24}}, Circle(50, 68, 24, 24)};
    case V_AA: return {{{35, 0}, {32, 100}}, {{35, 45}, {85, 40}}};
    case V_EO: return {{{10, 48}, {60, 44}}, {{65, 0}, {62, 100}}};
    case V_OO: return {{{45, 5}, {50, 65}}, {{0, 80}, {100, 70}}};
    case V_UU: return {{{0, 30}, {100, 20}}, {{50, 28}, {45, 100}}};
    case V_EU: return {{{0, 58}, {100, 42}}};
    case V_II: return {{{46, 0}, {52, 100}}};
    case V_EUI: return {{{0, 76}, {75, 60}}, {{88, 0}, {86, 100}}};
    default: return JamoShape(code, variant);
  }
}

// Packs a mark for a letter from its code and the number of strokes it was written with.
uint16_t JamoInfo(uint16_t code, int strokes) {
  switch (code) {
    case C_GG: case C_DD: case C_BB: case C_SS: case C_JJ:
      // Bits 12 and 13 hold half the stroke count less one, and bit 14 is set: 2 strokes give
      // 0x4000, 4 give 0x5000 and 8 give 0x7000. The mask keeps a larger count from spilling into
      // bit 14.
      return static_cast<uint16_t>(0x4000 | ((strokes / 2 - 1) & 3) << 12);
    case V_WA: case V_WAE: case V_OE: case V_WEO: case V_WE: case V_WI:
      return 0x4000 | 1 << 12;
    case V_EUI:
      return 0x4000;
    // Variant mark 1: the look-alike tests that run on a best jamo of this
    // model (ㄹ/ㅌ of several strokes, ㅅ against ( < and in two strokes,
    // ㅣ against ㅓ, ㅓ and ㅡ against ^).
    case C_RIUL: case C_TIUT:
      return strokes > 1 ? 1 : 0;
    case C_SIOT:
      return strokes <= 2 ? 1 : 0;
    case V_II: case V_EO: case V_EU:
      return strokes == 1 ? 1 : 0;
    default:
      return 0;
  }
}

namespace {

struct Box {
  double x, y, w, h;  // in the 0..71 frame
};

// Sorts vowels by layout: 0 stands to the right of the initial, 1 lies under it, 2 does both. The
// result also indexes the size tables. A code not listed counts as 2.
int VowelType(uint16_t v) {
  switch (v) {
    case V_AA: case V_AE: case V_YA: case V_YAE: case V_EO: case V_E: case V_YEO: case V_YE: case V_II:
      return 0;
    case V_OO: case V_YO: case V_UU: case V_YU: case V_EU:
      return 1;
    default:
      return 2;
  }
}

// Expected sizes (width, height in the frame) of the parts, as the
// recognizer's size tables give them.
struct Size {
  double w, h;
};
// Each table row holds width and height without a final, then width and height with one. The
// tables are initialised before the read, so callers need no set-up of their own; the indexes are
// not checked.
Size ChoSize(int field, int t, bool fin) {
  HAN_InitTables();
  const signed char *r = _cChoSize[field][t];
  return {static_cast<double>(r[fin ? 2 : 0]), static_cast<double>(r[fin ? 3 : 1])};
}
Size JungSize(int field, bool fin) {
  HAN_InitTables();
  const signed char *r = _cJungSize[field];
  return {static_cast<double>(r[fin ? 2 : 0]), static_cast<double>(r[fin ? 3 : 1])};
}
// Rows here need only one pair, as the size applies when a final is present.
Size JongSize(int field, int t) {
  HAN_InitTables();
  const signed char *r = _cJongSize[field][t];
  return {static_cast<double>(r[0]), static_cast<double>(r[1])};
}

// Appends strokes to one ink, which must start zeroed. Once a limit is hit ok turns false and
// stays so, and what does not fit is dropped.
struct Render {
  Writer &w;
  RCINK *ink;
  bool ok = true;
  bool join = false;  // the next stroke goes on without a pen lift

  void Point(double x, double y) {
    if (ink->nPoints >= RC_MAX_POINTS) {
      ok = false;
      return;
    }
    int ix = static_cast<int>(x + 0.5), iy = static_cast<int>(y + 0.5);
    ink->points[ink->nPoints++] = RCPOINT{static_cast<i16>(ix), static_cast<i16>(iy)};
  }

  // Draws a shape into box b of a frame of ink size `scale`.
  void Draw(const Shape &shape, Box b, double scale) {
    Rng &r = w.rng;
    double sj = 1 + r.Uniform(-w.boxJitter, w.boxJitter);
    double bw = b.w * sj, bh = b.h * (1 + r.Uniform(-w.boxJitter, w.boxJitter));
    double bx = b.x + (b.w - bw) / 2 + r.Uniform(-1.5, 1.5), by = b.y + (b.h - bh) / 2 + r.Uniform(-1.5, 1.5);
    for (const Stroke &st : shape) {
      // Stops at RC_MAX_STROKES - 1 strokes, so the closing strokeStart entry that the callers
      // write at index nStrokes stays below RC_MAX_STROKES.
      if (ink->nStrokes >= RC_MAX_STROKES - 1) {
        ok = false;
        return;
      }
      // The request to join applies to one stroke and is then cleared, so just the first stroke of
      // a part is attached. It also needs an earlier point to start from.
      bool joined = join && ink->nPoints > 0;
      join = false;
      if (!joined) ink->strokeStart[ink->nStrokes++] = ink->nPoints;
      std::vector<Pt> cp;
      for (Pt p : st) {
        // Jitter is relative to the template: 0.045 moves a corner by up to 4.5 of its 100 units,
        // before scaling to the box.
        double x = bx + (p.x + r.Uniform(-100, 100) * w.jitter) * bw / 100;
        double y = by + (p.y + r.Uniform(-100, 100) * w.jitter) * bh / 100;
        // Both shears pivot on 36, the middle of the frame, so the parts of a syllable lean
        // together. A positive tilt raises the right side: 0.05 at x = 66 lifts the point by 1.5.
        // The slant then works on the tilted y.
        y -= w.tilt * (x - 36);
        x += w.slant * (36 - y);
        cp.push_back({x * scale / 72, y * scale / 72});
      }
      if (joined) {  // the pen's path from the last point to this stroke
        RCPOINT last = ink->points[ink->nPoints - 1];
        // Stored points carry a margin of 20 that cp lacks, so it is taken off here and added
        // again on output.
        double lx = last.x - 20, ly = last.y - 20;
        // Stops at four fifths of the way, because the loop below emits the stroke's first point
        // itself.
        for (int k = 1; k <= 4; ++k)
          Point(lx + (cp[0].x - lx) * k / 5 + 20, ly + (cp[0].y - ly) * k / 5 + 20);
      }
      // One draw per stroke, so all its segments bow to the same side.
      double bendSign = r.Uniform(-1, 1);
      for (size_t i = 0; i + 1 < cp.size(); ++i) {
        Pt a = cp[i], c = cp[i + 1];
        double dx = c.x - a.x, dy = c.y - a.y;
        // The sum of |dx| and |dy| stands in for the length, so a diagonal gets up to about 1.4
        // times as many points as a level line of the same length.
        double len = dx < 0 ? -dx : dx;
        len += dy < 0 ? -dy : dy;
        int n = static_cast<int>(len / w.spacing);
        if (n < 1) n = 1;
        // Only the 17-point circles are this long. Their interval count is rounded up instead of
        // down: a length of 10 at spacing 4 gives 3 instead of 2.
        if (st.size() > 6) {  // curves are already fine
          n = static_cast<int>(len / w.spacing) + 1;
        }
        double bow = w.bend * bendSign;
        // Later segments skip k = 0, which is the end of the segment before, so corners are not
        // doubled. Segments of 3 and 2 intervals give 4 + 2 = 6 points.
        for (int k = (i == 0 ? 0 : 1); k <= n; ++k) {
          double t = static_cast<double>(k) / n;
          // A parabola that is 0 at both ends and equals bow halfway. Applied along (-dy, dx), it
          // shifts the middle sideways by bow times the segment's length: 6 units for 0.06 and a
          // length of 100.
          double off = 4 * t * (1 - t) * bow;
          double x = a.x + dx * t - dy * off + r.Uniform(-0.4, 0.4);
          double y = a.y + dy * t + dx * off + r.Uniform(-0.4, 0.4);
          Point(x + 20, y + 20);
        }
      }
    }
  }
};

}  // namespace

namespace {

// Lays out, draws and records one syllable; returns 0 if Render had to drop something or nothing
// was drawn.
int WriteSyllableOnce(uint16_t ksa, Writer &w, Syllable *out) {
  // Clears the counts as well, so a repeated attempt does not append to the previous one.
  std::memset(&out->ink, 0, sizeof out->ink);
  // Five bits each for initial, vowel and final, with final 0 meaning none: 2149 = 2 * 1024 + 3 *
  // 32 + 5 splits into 2, 3 and 5.
  int l = ksa >> 10 & 31, v = ksa >> 5 & 31, f = ksa & 31;
  uint16_t vc = static_cast<uint16_t>(v << 5);
  int t = VowelType(vc);
  bool fin = f != 0;
  Size cs = ChoSize(l, t, fin), vs = JungSize(v, fin);
  Box cb, vb, fb{0, 0, 0, 0};
  if (t == 0) {
    vb = {70 - vs.w, fin ? 1.0 : (72 - vs.h) / 2, vs.w, vs.h};
    // The initial is centred between the left margin and the vowel. A vowel 20 wide starts at 50
    // and leaves room for 45, so an initial 35 wide starts at 2 + 5 = 7; one wider than the room
    // starts at 2 and runs towards the vowel.
    double left = 2, room = vb.x - 3 - left;
    cb = {left + (room > cs.w ? (room - cs.w) / 2 : 0), vb.y + (vs.h - cs.h) / 2, cs.w, cs.h};
  } else if (t == 1) {
    cb = {(72 - cs.w) / 2, 1, cs.w, cs.h};
    double vy = cs.h + 3;
    // The lowest start that keeps the vowel inside the frame, or 2 units above the final. With a
    // final 20 high and a vowel 18 high it is 71 - 20 - 18 - 2 = 31, so an initial 30 high has its
    // vowel pulled up from 33 to 31.
    double limit = fin ? 71 - JongSize(f, t).h - vs.h - 2 : 71 - vs.h;
    if (vy > limit) vy = limit;
    vb = {(72 - vs.w) / 2, vy, vs.w, vs.h};
  } else {
    // The boxes may overlap: templates of these vowels leave their upper left empty, and the
    // initial goes there.
    cb = {2, 1, cs.w, cs.h};
    vb = {70 - vs.w, 1, vs.w, vs.h};
  }
  if (fin) {
    Size fs = JongSize(f, t);
    fb = {(72 - fs.w) / 2, 71 - fs.h, fs.w, fs.h};
  }
  Render r{w, &out->ink};
  int variant = w.cursiveRiul;
  out->joined = false;
  out->initial = {static_cast<uint16_t>(l << 10), 0, 0};
  auto shape = [&](uint16_t c) { return w.pen ? JamoShapePen(c, variant) : JamoShape(c, variant); };
  r.Draw(shape(static_cast<uint16_t>(l << 10)), cb, w.size);
  out->initial.endStroke = out->ink.nStrokes;
  HAN_InitTables();
  // The random draw comes last and is skipped when the writer never joins or the table rules out
  // this pair, so the number of draws depends on the letters.
  r.join = w.joins > 0 && _cCJConnectInfo[v][l] && w.rng.Uniform(0, 1) < w.joins;
  out->joined = r.join;
  // Stroke ranges exclude their end. A joined vowel's first stroke belongs to the initial's last
  // one, so a joined vowel of a single stroke has an empty range.
  out->vowel = {vc, out->ink.nStrokes, 0};
  r.Draw(shape(vc), vb, w.size);
  out->vowel.endStroke = out->ink.nStrokes;
  out->final = {static_cast<uint16_t>(f << 10), out->ink.nStrokes, out->ink.nStrokes};
  if (fin) {
    r.join = w.joins > 0 && _cJJConnectInfo[v][f] && w.rng.Uniform(0, 1) < w.joins;
    out->joined = out->joined || r.join;
    r.Draw(shape(static_cast<uint16_t>(f << 10)), fb, w.size);
    out->final.endStroke = out->ink.nStrokes;
  } else {
    out->final.code = 0;
  }
  // Closes the last stroke, so that stroke i runs from strokeStart[i] up to strokeStart[i + 1].
  out->ink.strokeStart[out->ink.nStrokes] = out->ink.nPoints;
  return r.ok && out->ink.nStrokes > 0 ? 1 : 0;
}

}  // namespace

int WriteSyllable(uint16_t ksa, Writer &w, Syllable *out) {
  // A syllable of many strokes may pass the 500 points of the
  // recognizer's ink: the writer then writes it again with sparser points.
  Rng start = w.rng;
  double spacing = w.spacing;
  int ok = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Each attempt starts from the same random state, and the writer moves on from the last
    // attempt alone.
    w.rng = start;
    ok = WriteSyllableOnce(ksa, w, out);
    if (ok && out->ink.nPoints <= INKC_MAX_POINTS && out->ink.nStrokes <= INKC_MAX_STROKES) break;
    w.spacing *= 1.5;
  }
  // The wider spacing was for this syllable; without the reset, it would carry over to all later
  // ones.
  w.spacing = spacing;
  return ok;
}

// Draws one letter alone, without joins. Returns 0, with the ink zeroed, for a code that has no
// template.
int WriteJamo(uint16_t code, Writer &w, RCINK *out) {
  std::memset(out, 0, sizeof *out);
  Render r{w, out};
  Shape s = w.pen ? JamoShapePen(code, w.cursiveRiul) : JamoShape(code, w.cursiveRiul);
  if (s.empty()) return 0;
  // Bits 5 to 9 hold the vowel field; consonant codes sit above them.
  bool vowel = (code & 0x3E0) != 0;
  // Consonants and vowels of type 2 keep this square; upright vowels get a tall narrow box and
  // flat ones a wide low box.
  Box b{6, 6, 60, 60};
  if (vowel) {
    int t = VowelType(code);
    if (t == 0) b = {22, 2, 28, 68};
    if (t == 1) b = {2, 18, 68, 36};
  }
  r.Draw(s, b, w.size);
  out->strokeStart[out->nStrokes] = out->nPoints;
  return r.ok ? 1 : 0;
}

std::vector<uint16_t> KscSyllables() { return std::vector<uint16_t>(uKSC_KSA, uKSC_KSA + 2350); }

// All 11172 precomposed syllables, in Unicode order.
std::vector<uint16_t> AllSyllables() {
  std::vector<uint16_t> v;
  for (int u = 0xAC00; u <= 0xD7A3; ++u) v.push_back(CODE_Unicode2Ksa(static_cast<uint16_t>(u)));
  return v;
}

std::vector<uint16_t> ConsonantCodes() {
  std::vector<uint16_t> v;
  for (int f = 1; f <= 30; ++f) v.push_back(static_cast<uint16_t>(f << 10));
  return v;
}

// The 21 vowel codes; the numbering has gaps at 8, 9, 16, 17, 24 and 25, so a plain range would
// include codes that are not vowels.
std::vector<uint16_t> VowelCodes() {
  std::vector<uint16_t> v;
  for (int f : {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28})
    v.push_back(static_cast<uint16_t>(f << 5));
  return v;
}

}  // namespace hansynth

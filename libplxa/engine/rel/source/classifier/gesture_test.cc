/*
 * Checks the gesture reading with twelve-point strokes built by hand, so that the expected
 * distances can be worked out on paper. The strokes serve as ink features and, packed by Add, as
 * the model records they are compared with. The user character set outlives a call, so Decision
 * clears it before and after its use.
 */
#include "classifier/gesture.h"

#include <gtest/gtest.h>

#include <vector>

#include "classifier/tavclass.h"
#include "wrapper/plxa_velka.h"

namespace {

// pts must hold at least twelve points. The class comes last because it is computed from the
// record just filled.
FETREC FromPoints(const std::vector<PT8> &pts) {
  FETREC f{};
  f.length = 24;
  for (int k = 0; k < 12; ++k) f.pts[k] = pts[k];
  f.preClass = GetPreClass(&f);
  return f;
}

FETREC Horizontal() {
  std::vector<PT8> p;
  for (int k = 0; k < 12; ++k) p.push_back({static_cast<unsigned char>(k * 9), 50});
  return FromPoints(p);
}

FETREC ZigZag() {
  std::vector<PT8> p;
  for (int k = 0; k < 12; ++k)
    p.push_back({static_cast<unsigned char>(k % 2 ? 90 : 10), static_cast<unsigned char>(k * 9)});
  return FromPoints(p);
}

// One narrow record of 32 bytes: an eight-byte head, then 24 coordinate bytes. The serial's high
// byte is fixed at 0, so serials stop at 255.
void Add(std::vector<unsigned char> *m, u16 serial, unsigned char code, const FETREC &shape) {
  m->insert(m->end(), {static_cast<unsigned char>(serial), 0, code, 0, 24, 0, 0xff, 0xff});
  for (const PT8 &p : shape.pts) {
    m->push_back(p.x);
    m->push_back(p.y);
  }
}

TEST(Gesture, Decision) {
  MFreeUserCharSet();
  RCMODE rc{};
  rc.recogMode = 0x400;
  rc.nCand = 5;
  FETREC line = Horizontal();
  std::vector<unsigned char> m;
  Add(&m, 0, 3, line);
  Add(&m, 1, 11, line);  // code 11 is never offered
  u16 attr = 9;
  EXPECT_EQ(newTestGesture(&rc, &line, m.data(), 2, &attr), 3);
  EXPECT_EQ(attr, 0);  // distance 0: no attribute for the confirmation
  // A best distance of 600 is refused unless the code is in the user set.
  FETREC shifted = line;
  for (PT8 &p : shifted.pts) p.y = 50 + 24;
  EXPECT_EQ(newTestGesture(&rc, &shifted, m.data(), 1, &attr), 0);
  // Every point is 24 off in y and 0 in x, and 24 * 24 = 576, so the distance is not a sum over
  // the twelve points.
  EXPECT_EQ(_unMinDist[0], 576);
  const u16 set[] = {3};
  ASSERT_EQ(MSetUserCharSet(set, 1), 0);
  EXPECT_EQ(newTestGesture(&rc, &shifted, m.data(), 1, &attr), 3);
  MFreeUserCharSet();
  // Nothing near, but the stroke reverses often: the delete gesture.
  FETREC zig = ZigZag();
  EXPECT_EQ(isGestureDelete(&zig), 1);
  EXPECT_EQ(isGestureDelete(&line), 0);
  // The one record offered has code 3, so 12 comes from the shape check and not from the store.
  EXPECT_EQ(newTestGesture(&rc, &zig, m.data(), 1, &attr), 12);
}

TEST(Gesture, Confirmation) {
  FETREC line = Horizontal();
  EXPECT_EQ(GestureConfirm(0, 0, &line), 0);
  EXPECT_EQ(GestureConfirm(32, 0, &line), 32);
  EXPECT_EQ(GestureConfirm(0x2190, 0, &line), 0x2190);
  EXPECT_EQ(GestureConfirm(0x2006, 0, &line), 0);  // it is straight along x
  EXPECT_EQ(GestureConfirm(5, 0, &line), 5);       // codes without a check
  FETREC zig = ZigZag();
  EXPECT_EQ(GestureConfirm(32, 0, &zig), 0);
  // A right angle: down, then left (an enter key).
  std::vector<PT8> enter;
  // Six points lead down to the corner (90, 80) at index 5; the second loop starts at 1 so that
  // the corner is not repeated.
  for (int k = 0; k < 6; ++k) enter.push_back({90, static_cast<unsigned char>(k * 16)});
  for (int k = 1; k <= 6; ++k) enter.push_back({static_cast<unsigned char>(90 - k * 15), 80});
  FETREC e = FromPoints(enter);
  EXPECT_EQ(IsRightAng(&e), 1);
  EXPECT_EQ(IsRightAng(&line), 0);
  EXPECT_EQ(IsVerticalEnter(&e), 1);
  EXPECT_EQ(GestureConfirm(13, 1, &e), 13);
  EXPECT_EQ(GestureConfirm(13, 0, &line), 0);
}

TEST(Gesture, OneStrokeOnly) {
  RCMODE rc{};
  rc.recogMode = 0x400;
  rc.nCand = 5;
  _pcvtData = &_cvtData;
  INKC ink{};
  ink.nStrokes = 2;
  EXPECT_EQ(tavRecognizeGesture(&rc, &ink, nullptr), 0);
}

}  // namespace

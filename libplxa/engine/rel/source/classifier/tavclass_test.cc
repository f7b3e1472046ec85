/*
 * Checks the classifier chain step by step, from raw strokes to a ranked candidate list.
 * Conversion tests build an ink from point lists, turn it into a CVTDATA and look at the boxes,
 * the resampled points and the feature records. Matcher tests skip the conversion and feed
 * hand-made features and model records to newTestLetter, so that the expected distances can be
 * worked out by hand. Recognizer tests run the whole chain on the compiled-in models; they point
 * the global _pcvtData at a conversion record before the first call and clear it at the end.
 * Global lists such as _ucMinModels show the latest call only, so they are read straight after it.
 */
#include "classifier/tavclass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classifier/codeclass.h"
#include "classifier/geometry.h"
#include "classifier/models.h"
#include "driver/tavpen.h"
#include "wrapper/plxa_velka.h"

namespace {

// Lays the strokes end to end in one point array and notes where each begins. Nothing is checked
// against the array sizes, so a test has to keep its ink within them. An empty list gives an ink
// with no strokes and no points.
INKC MakeInk(const std::vector<std::vector<RCPOINT>> &strokes) {
  INKC ink{};
  int n = 0;
  for (const auto &s : strokes) {
    ink.strokeStart[ink.nStrokes++] = static_cast<i16>(n);
    for (RCPOINT p : s) ink.points[n++] = p;
  }
  // One entry past the last stroke closes the table, so stroke i runs from strokeStart[i] up to
  // but not including strokeStart[i + 1]. Strokes of 5 and 20 points give 0, 5, 25.
  ink.strokeStart[ink.nStrokes] = static_cast<i16>(n);
  ink.nPoints = static_cast<i16>(n);
  return ink;
}

// Gives n evenly spaced points with both ends included, cut to whole numbers. n must be at least
// 2, because the spacing divides by n - 1. From (0, 0) to (0, 100) with n = 5, y runs 0, 25, 50,
// 75, 100.
std::vector<RCPOINT> Line(RCPOINT a, RCPOINT b, int n) {
  std::vector<RCPOINT> pts;
  for (int i = 0; i < n; ++i)
    pts.push_back({static_cast<i16>(a.x + (b.x - a.x) * i / (n - 1)),
                   static_cast<i16>(a.y + (b.y - a.y) * i / (n - 1))});
  return pts;
}

// Fields other than these two stay zero. In the modes used below, 0x40 asks for capitals, 0x80 for
// small letters, 0x100 for digits and 0x200 for symbols.
RCMODE Mode(u32 recogMode, i16 nCand = 10) {
  RCMODE rc{};
  rc.recogMode = recogMode;
  rc.nCand = nCand;
  return rc;
}

TEST(Geometry, DistancesAndAngles) {
  // The distance is not Euclidean: offsets 3 and 4 give 4, the larger of the two, and not 5.
  EXPECT_EQ(newGetPointDist({0, 0}, {3, 4}), 4);
  EXPECT_EQ(newGetPointDist({0, 0}, {10, 0}), 10);
  EXPECT_EQ(newGetPointDist({5, 5}, {5, -7}), 12);
  // Ink y grows downwards while angles count anticlockwise, so a point up and to the right (y =
  // -10) lies at 45 and one straight below at 270.
  EXPECT_EQ(newGetTwoPtAngle({0, 0}, {10, -10}), 45);
  EXPECT_EQ(newGetTwoPtAngle({0, 0}, {-10, 0}), 180);
  EXPECT_EQ(newGetTwoPtAngle({0, 0}, {0, 10}), 270);
  // Two equal points have no direction; 0 is the agreed answer.
  EXPECT_EQ(newGetTwoPtAngle({0, 0}, {0, 0}), 0);
  EXPECT_EQ(newGetTwoPtAngleB({0, 0}, {100, 100}), 315);
  // Directions 10 then 350 turn by -20, 350 then 10 by +20.
  EXPECT_EQ(newGetThreePtAngle({0, 0}, {100, -18}, {200, 0}), -20);
  // The plain differences, 350 - 10 = 340 and 10 - 350 = -340, are folded into the short way
  // round, which gives -20 and 20.
  EXPECT_EQ(newGetThreePtAngle({0, 0}, {100, 18}, {200, 0}), 20);
  // A leg of no length makes the turn 0, whatever the other leg does.
  EXPECT_EQ(newGetThreePtAngle({0, 0}, {0, 0}, {5, 5}), 0);
  RCPOINT inner;
  // The point is set back from the second end towards the first: 10 - 3 = 7.
  newFindInnerPoint({0, 0}, {10, 0}, &inner, 3);
  EXPECT_EQ(inner.x, 7);
  EXPECT_EQ(inner.y, 0);
}

TEST(InkConversion, RefusedInks) {
  RCMODE letters = Mode(0xc0), withSymbols = Mode(0x2c0);
  CVTDATA cvt;
  // Seven strokes are one too many; a six-stroke ink passes in the far-ink test below.
  std::vector<std::vector<RCPOINT>> seven(7, Line({0, 0}, {10, 10}, 3));
  INKC ink = MakeInk(seven);
  EXPECT_EQ(Ink2engData(&letters, &ink, &cvt), 0);
  // 499 and 498 points pin both sides of the point limit, so a limit moved by one shows up here.
  ink = MakeInk({Line({0, 0}, {400, 400}, 499)});
  EXPECT_EQ(Ink2engData(&letters, &ink, &cvt), 0);
  ink = MakeInk({Line({0, 0}, {400, 400}, 498)});
  EXPECT_EQ(Ink2engData(&letters, &ink, &cvt), 1);
  // Two dots alone: refused for letters, taken when symbols are asked.
  ink = MakeInk({{{10, 10}, {12, 12}}, {{40, 10}}});
  EXPECT_EQ(Ink2engData(&letters, &ink, &cvt), 0);
  EXPECT_EQ(Ink2engData(&withSymbols, &ink, &cvt), 1);
  // Asking for symbols lets dots through, but an ink without strokes is still refused.
  ink = MakeInk({});
  EXPECT_EQ(Ink2engData(&withSymbols, &ink, &cvt), 0);

  RCINK big{};
  big.nStrokes = 22;
  EXPECT_EQ(Ink2InkC(&ink, &big), 0);
}

TEST(InkConversion, BoxesResamplingAndNormalisation) {
  RCMODE rc = Mode(0x1c0);
  CVTDATA cvt;
  INKC ink = MakeInk({Line({100, 50}, {100, 250}, 5), Line({60, 150}, {140, 150}, 20)});
  ASSERT_EQ(Ink2engData(&rc, &ink, &cvt), 1);
  EXPECT_EQ(cvt.nStrokes, 2);
  // The boxes stay in the coordinates of the ink, while the stored points are moved to its
  // top-left corner. Here that corner is (60, 50), so the point (100, 50) is stored as (40, 0)
  // although the box still says minX 100.
  const CVTBOX &s0 = cvt.stroke[0].box;
  EXPECT_EQ(s0.minX, 100);
  // An extent is the plain difference of the edges, but 0 is raised to 1, so code that divides by
  // a width does not meet a zero.
  EXPECT_EQ(s0.width, 1);  // a vertical stroke
  EXPECT_EQ(s0.height, 200);
  EXPECT_EQ(s0.size, 200);
  EXPECT_EQ(cvt.box.minX, 60);
  EXPECT_EQ(cvt.box.maxY, 250);
  EXPECT_EQ(cvt.box.centerX, 100);
  EXPECT_EQ(cvt.box.width, 80);
  EXPECT_EQ(cvt.stroke[0].points[0].x, 40);  // relative to the ink's corner
  EXPECT_EQ(cvt.stroke[0].points[0].y, 0);
  newPreprocessing(&cvt);
  // 5 points padded to 12: resampled evenly, the last point kept.
  EXPECT_EQ(cvt.stroke[0].nPoints, 12);
  EXPECT_EQ(cvt.stroke[0].points[11].y, 200);
  // The sample index counts in the padded stroke of 12; the five original points would end at
  // index 4.
  EXPECT_EQ(cvt.stroke[0].sampleIndex[11], 11);
  // Equal neighbours are allowed, since only going backwards would break the order of the stroke.
  for (int k = 1; k < 12; ++k) EXPECT_GE(cvt.stroke[0].points[k].y, cvt.stroke[0].points[k - 1].y);
  RCPOINT p = cvt.stroke[0].points[0];
  // Both axes share one scale, set by the larger side, and the narrower side is centred. The ink
  // is 80 by 200, so 80 becomes 40 and leaves a margin of 30; x = 40 becomes 20, and 30 + 20 = 50.
  SizeNormalize(&cvt, &p);
  EXPECT_EQ(p.x, 50);  // the centre column
  EXPECT_EQ(p.y, 0);   // the top of the larger side

  // An L keeps its corner among the 12 points.
  ink = MakeInk({[] {
    auto down = Line({0, 0}, {0, 200}, 30);
    auto right = Line({0, 200}, {200, 200}, 7);
    // The first point of the second leg is the corner itself and is skipped, so the corner occurs
    // once. Even steps along this path of length 400 would be about 36.4 long and fall at 181.8
    // and 218.2, missing the corner at 200, so it is found below only if the resampling keeps it
    // on purpose.
    down.insert(down.end(), right.begin() + 1, right.end());
    return down;
  }()});
  ASSERT_EQ(Ink2engData(&rc, &ink, &cvt), 1);
  newPreprocessing(&cvt);
  bool corner = false;
  for (int k = 0; k < 12; ++k)
    corner = corner || (cvt.stroke[0].points[k].x == 0 && cvt.stroke[0].points[k].y == 200);
  EXPECT_TRUE(corner);
}

// Compares the derived fields as well as the edges, so a box with new edges but an old centre,
// size, width or height counts as different.
bool SameBox(const CVTBOX &a, const CVTBOX &b) {
  return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY && a.centerX == b.centerX &&
         a.centerY == b.centerY && a.size == b.size && a.width == b.width && a.height == b.height;
}

// The boxes again from the stored points: after the conversion, the
// conversion's boxes moved to the ink's corner; after normalisation, the
// 0..100 square. A record with a stroke of no point, or with no stroke,
// is refused and left as it was.
TEST(InkConversion, OnePointCopiedBetweenStrokesMovesTheBoxes) {
  RCMODE rc = Mode(0x1c0);
  static CVTDATA cvt;
  // The corner of this ink is (0, 0), so the stored points equal the ink points and the numbers
  // below need no shift.
  INKC ink = MakeInk({Line({0, 0}, {0, 100}, 5), Line({40, 50}, {60, 50}, 3)});
  ASSERT_EQ(Ink2engData(&rc, &ink, &cvt), 1);
  const CVTSTROKE second = cvt.stroke[1];
  // The first stroke's last point (0, 100) takes the second stroke's last.
  RCPOINT &last = cvt.stroke[0].points[cvt.stroke[0].nPoints - 1];
  // The source comes first, the target second. Only the one target point may change, which is why
  // its neighbour and the whole source stroke are checked afterwards.
  newCopyPoint(&cvt.stroke[1].points[2], &last);
  EXPECT_EQ(last.x, 60);
  EXPECT_EQ(last.y, 50);
  EXPECT_EQ(cvt.stroke[0].points[cvt.stroke[0].nPoints - 2].y, 75);  // its neighbour is kept
  ASSERT_EQ(cvt.stroke[1].nPoints, second.nPoints);  // the source is kept
  for (int i = 0; i < second.nPoints; ++i) {
    EXPECT_EQ(cvt.stroke[1].points[i].x, second.points[i].x) << i;
    EXPECT_EQ(cvt.stroke[1].points[i].y, second.points[i].y) << i;
  }
  // The first stroke now has y = 0, 25, 50, 75, 50, so its lowest point is 75 and no longer 100.
  // The second stroke lies at y = 50, so the box of the whole ink shrinks to 75 too.
  ASSERT_EQ(newSetDataBound(&cvt), 1);
  EXPECT_EQ(cvt.stroke[0].box.maxX, 60);
  EXPECT_EQ(cvt.stroke[0].box.maxY, 75);
  EXPECT_EQ(cvt.box.maxY, 75);

  // A null pointer on either side makes the copy do nothing, and the target keeps its values.
  newCopyPoint(nullptr, &last);
  newCopyPoint(&last, nullptr);
  EXPECT_EQ(last.x, 60);
  EXPECT_EQ(last.y, 50);
}

TEST(InkConversion, BoxesFromTheStoredPoints) {
  RCMODE rc = Mode(0x1c0);
  static CVTDATA cvt, converted;
  INKC ink = MakeInk({Line({100, 50}, {100, 250}, 5), Line({60, 150}, {140, 170}, 20), {{130, 61}}});
  ASSERT_EQ(Ink2engData(&rc, &ink, &cvt), 1);
  converted = cvt;
  // The boxes are emptied first, so the comparison below can succeed only if they are rebuilt from
  // the points.
  for (CVTSTROKE &st : cvt.stroke) st.box = CVTBOX{};
  cvt.box = CVTBOX{};
  ASSERT_EQ(newSetDataBound(&cvt), 1);
  // Shifts a box by the corner of this ink, (60, 50). Size, width and height are differences and
  // do not change when a box is moved.
  auto moved = [](CVTBOX b) {
    b.minX -= 60, b.maxX -= 60, b.centerX -= 60;
    b.minY -= 50, b.maxY -= 50, b.centerY -= 50;
    return b;
  };
  for (int s = 0; s < 3; ++s) EXPECT_TRUE(SameBox(cvt.stroke[s].box, moved(converted.stroke[s].box))) << s;
  EXPECT_TRUE(SameBox(cvt.box, moved(converted.box)));
  EXPECT_EQ(cvt.stroke[2].box.width, 1);  // one point
  // The dot at y = 61 lies 11 below the top of the ink at 50.
  EXPECT_EQ(cvt.stroke[2].box.centerY, 11);

  ASSERT_EQ(ResampleInk(&rc, &ink, &cvt, 24), 1);
  ASSERT_EQ(newSetDataBound(&cvt), 1);
  // In the normalised square the ink of 80 by 200 is 40 by 100: the height fills 0 to 100 and the
  // width, centred, runs from 30 to 70.
  EXPECT_TRUE(SameBox(cvt.box, CVTBOX{30, 0, 70, 100, 50, 50, 100, 40, 100}));

  const CVTDATA before = cvt;
  cvt.stroke[1].nPoints = 0;
  // A marker that no real box would hold. Stroke 0 comes before the emptied stroke 1, so the 777
  // shows whether a refused call had already begun to write boxes.
  cvt.stroke[0].box.minX = 777;
  EXPECT_EQ(newSetDataBound(&cvt), 0);
  EXPECT_EQ(cvt.stroke[0].box.minX, 777);
  EXPECT_TRUE(SameBox(cvt.box, before.box));
  cvt.nStrokes = 0;
  EXPECT_EQ(newSetDataBound(&cvt), 0);
  EXPECT_EQ(newSetDataBound(nullptr), 0);
}

// A pre-class word has four hex digits: from the top, the direction, the start quadrant, the end
// quadrant and the class by number of descents. Each digit is 8 shifted right by its class, so
// start quadrant 0 gives 0x0800 and end quadrant 3 gives 0x0010. The quadrants are 0 top left, 1
// bottom left, 2 top right and 3 bottom right.
TEST(Features, PreClassWords) {
  RCMODE rc = Mode(0x1c0);
  CVTDATA cvt;
  FETREC f[6];
  struct Case {
    std::vector<RCPOINT> stroke;
    u16 pre;
  } cases[] = {
      // top-left to bottom-right: direction 3, quadrants 0 and 3, one descent
      {Line({0, 0}, {200, 200}, 20), 0x1000 | 0x0800 | 0x0010 | 0x0008},
      // bottom-left to top-right: direction 0, quadrants 1 and 2, no descent
      {Line({0, 200}, {200, 0}, 20), 0x8000 | 0x0400 | 0x0020 | 0x0008},
      // right to left along the middle: direction 1 (exactly 180 is class 2)
      {Line({200, 100}, {0, 101}, 20), 0x2000 | 0x0100 | 0x0040 | 0x0008},
  };
  for (const Case &c : cases) {
    INKC ink = MakeInk({c.stroke});
    ASSERT_EQ(Ink2engData(&rc, &ink, &cvt), 1);
    GetFeature(&cvt, f);
    // The length counts coordinates and not points: 12 points with an x and a y make 24.
    EXPECT_EQ(f[0].length, 24);
    EXPECT_EQ(f[0].preClass, c.pre) << std::hex << f[0].preClass;
  }
  // A w in one stroke: two turns at the bottom, ending upward: class 1.
  std::vector<RCPOINT> w;
  for (auto seg : {Line({0, 0}, {50, 200}, 10), Line({50, 200}, {100, 60}, 10),
                   Line({100, 60}, {150, 200}, 10), Line({150, 200}, {200, 0}, 10)})
    w.insert(w.end(), seg.begin(), seg.end());
  // The legs of the w are joined as they are, so each of its three inner corners stands twice in a
  // row and the conversion has to accept repeated points.
  INKC ink = MakeInk({w});
  ASSERT_EQ(Ink2engData(&rc, &ink, &cvt), 1);
  GetFeature(&cvt, f);
  EXPECT_EQ(NumDownStroke(&f[0]), 2);
  // The mask keeps only the descent digit: two descents are class 1, and 8 >> 1 = 4. One descent
  // and none share the digit 8.
  EXPECT_EQ(f[0].preClass & 0xf, 0x4);
}

TEST(Models, CompiledInStoresAreWellFormed) {
  char why[128];
  for (int type = MODEL_ALNUM; type <= MODEL_GESTURE; ++type) {
    const MODELSTORE &s = GetModelStore(type);
    EXPECT_TRUE(ValidateModelStore(s, type, why, sizeof(why))) << why;
    // The size follows from the counts.
    size_t size = 0;
    for (int n = 1; n <= s.blocks; ++n) {
      // Every block opens with two bytes that hold its record count, even when the block is empty.
      size += 2;
      // The last block of the gesture store has its two count bytes but no records stored behind
      // them, so its count must not add to the size.
      if (!(type == MODEL_GESTURE && n == s.blocks))
        size += static_cast<size_t>(s.counts[n - 1]) * ModelRecordSize(s.wide, n);
    }
    EXPECT_EQ(size, s.size) << s.name;
  }
  const unsigned char *model = nullptr;
  int offset = -1, count = -1;
  GetCurModelInfo(MODEL_LATINEXA, nullptr, &model, &offset, &count, 6);
  EXPECT_EQ(count, 0);
  // The bases count 16-bit words and the offset counts bytes. The added 1 steps over the count
  // word, so the offset points at the place where the first record would be, although this block
  // has none.
  EXPECT_EQ(offset, (GetModelStore(MODEL_LATINEXA).base[5] + 1) * 2);

  // A damaged copy is caught: serial numbers, codes, counts, size.
  const MODELSTORE &alnum = GetModelStore(MODEL_ALNUM);
  // The damage below is done to the second record, so the first block has to hold at least two.
  ASSERT_GT(alnum.counts[0], 1);
  std::vector<unsigned char> copy(alnum.data, alnum.data + alnum.size);
  MODELSTORE broken = alnum;
  broken.data = copy.data();
  // 2 bytes of count and 32 bytes for the first narrow one-stroke record lead to the second, whose
  // serial number comes first.
  copy[2 + 32 + 0] = 7;  // serial number of the second record
  EXPECT_FALSE(ValidateModelStore(broken, MODEL_ALNUM, why, sizeof(why)));
  copy.assign(alnum.data, alnum.data + alnum.size);
  copy[2 + 2] = '_';  // the low line is not in the alphanumeric set
  EXPECT_FALSE(ValidateModelStore(broken, MODEL_ALNUM, why, sizeof(why)));
  // The copy is restored before the next change, so that the size is the only thing wrong and the
  // refusal cannot come from the earlier damage.
  copy.assign(alnum.data, alnum.data + alnum.size);
  broken.size = alnum.size - 1;
  EXPECT_FALSE(ValidateModelStore(broken, MODEL_ALNUM, why, sizeof(why)));
  // Counts that agree with the blocks but not with the layout.
  const MODELSTORE &gesture = GetModelStore(MODEL_GESTURE);
  std::vector<unsigned char> g(gesture.data, gesture.data + gesture.size);
  MODELSTORE shorter = gesture;
  shorter.data = g.data();
  const u16 fewer[6] = {62, 0, 0, 0, 0, 0};
  // Bases in 16-bit words: one for the count and 16 for each of the 62 records of 32 bytes. The
  // blocks that follow are empty in this made-up table, so they all get the same base.
  const u16 fewerBase[6] = {0, 1 + 62 * 16, 1 + 62 * 16, 1 + 62 * 16, 1 + 62 * 16, 1 + 62 * 16};
  // Cuts out the 63rd record. Erasing moves the tail down in place, so the data pointer taken
  // above stays valid.
  g.erase(g.begin() + 2 + 62 * 32, g.begin() + 2 + 63 * 32);
  // The count in the data has to drop as well; otherwise the store would be refused for a count
  // that disagrees with its block, not for its size.
  g[0] = 62;
  shorter.counts = fewer;
  shorter.base = fewerBase;
  shorter.size = g.size();
  EXPECT_FALSE(ValidateModelStore(shorter, MODEL_GESTURE, why, sizeof(why)));
  // The message is checked too, because a refusal alone would not show which rule caught the
  // store.
  EXPECT_NE(std::string(why).find("byte size"), std::string::npos) << why;
  // A code of the set that lost its records.
  g.assign(gesture.data, gesture.data + gesture.size);
  shorter = gesture;
  shorter.data = g.data();
  // Byte 2 of a record is its code. With all 63 set to 1, the other codes of the gesture set have
  // no record left.
  for (int r = 0; r < 63; ++r) g[2 + 32 * r + 2] = 1;
  EXPECT_FALSE(ValidateModelStore(shorter, MODEL_GESTURE, why, sizeof(why)));
  EXPECT_NE(std::string(why).find("without a record"), std::string::npos) << why;
  EXPECT_TRUE(ModelCodeAllowed(MODEL_CYRILLIC, 0x4E8));
  EXPECT_FALSE(ModelCodeAllowed(MODEL_CYRILLIC, 0x40D));
  EXPECT_FALSE(ModelCodeAllowed(MODEL_ALNUM, 'V'));
  EXPECT_FALSE(ModelCodeAllowed(MODEL_ALNUM, 173));       // soft hyphen
  EXPECT_FALSE(ModelCodeAllowed(MODEL_LATINEXA, 0x108));  // not in the language tables
  EXPECT_TRUE(ModelCodeAllowed(MODEL_LATINEXA, 0x1B0));
}

// A narrow one-stroke record in the store layout.
void AddRecord(std::vector<unsigned char> *m, u16 serial, unsigned char code, unsigned char attr,
               const PT8 (&pts)[12], u16 pre = 0xffff) {
  // Writes 32 bytes: an 8-byte head of serial number, code, attribute, length and pre-class, then
  // 12 x, y pairs. Values of two bytes go low byte first, so the length 24 is written as 24, 0.
  m->push_back(serial & 0xff);
  m->push_back(serial >> 8);
  m->push_back(code);
  m->push_back(attr);
  m->push_back(24);
  m->push_back(0);
  // The default 0xffff has every class bit set, so such a record fits any stroke; a test passes
  // its own word to have a record refused.
  m->push_back(pre & 0xff);
  m->push_back(pre >> 8);
  for (const PT8 &p : pts) {
    m->push_back(p.x);
    m->push_back(p.y);
  }
}

// The distance by the formula: per stroke the rounded mean squared point
// distance, limited to 5000.
int ExpectedDistance(const FETREC &f, const PT8 (&m)[12]) {
  long sum = 0;
  for (int k = 0; k < 12; ++k) {
    long dx = static_cast<long>(f.pts[k].x) - m[k].x, dy = static_cast<long>(f.pts[k].y) - m[k].y;
    sum += dx * dx + dy * dy;
  }
  // Adding 6, half of 12, rounds to the nearest whole number. For the fixture's stroke against
  // vertical_, the sum is 12 * 4 for x plus 1 for the last y, 49 in all, and (49 + 6) / 12 = 4.
  long d = (sum + 6) / 12;
  return static_cast<int>(d > 5000 ? 5000 : d);
}

// Supplies one feature record and three model shapes at clearly different distances from it: 4 for
// vertical_, 54 for slanted_ and 1945 for flat_. The tests build on that order, so a change to a
// shape has to keep it.
class Matcher : public ::testing::Test {
 protected:
  void SetUp() override {
    MFreeUserCharSet();
    for (int k = 0; k < 12; ++k) {
      // k * 100 / 11 spreads the 12 points over 0 to 100 with both ends included.
      vertical_[k] = PT8{50, static_cast<unsigned char>(k * 100 / 11)};
      slanted_[k] = PT8{static_cast<unsigned char>(40 + k), static_cast<unsigned char>(k * 100 / 11)};
      flat_[k] = PT8{static_cast<unsigned char>(k * 100 / 11), 50};
    }
    f_ = FETREC{};
    f_.length = 24;
    // Shares no bit with the pre-class 0x0001 that one test gives to a record, while 0xffff covers
    // all its bits.
    f_.preClass = 0x1108;
    for (int k = 0; k < 12; ++k) f_.pts[k] = PT8{52, static_cast<unsigned char>(k * 9)};
  }
  PT8 vertical_[12], slanted_[12], flat_[12];
  FETREC f_;
};

TEST_F(Matcher, DistancesTiesAndDuplicates) {
  std::vector<unsigned char> m;
  AddRecord(&m, 0, '1', 0, vertical_);
  AddRecord(&m, 1, 'l', 0, vertical_);    // same shape: a tie, placed after '1'
  AddRecord(&m, 2, '1', 0, slanted_);     // the same code again
  AddRecord(&m, 3, '7', 0, flat_);
  AddRecord(&m, 4, 'x', 0, vertical_, 0x0001);  // the pre-class refuses it
  RCMODE rc = Mode(0x1c8);
  RCRESULT res;
  // Five records leave three candidates: the x is refused by its pre-class, and the second record
  // for 1 is folded into the first.
  ASSERT_EQ(newTestLetter(&rc, MODEL_ALNUM, &f_, 1, m.data(), 5, &res, 0), 1);
  int dv = ExpectedDistance(f_, vertical_), ds = ExpectedDistance(f_, slanted_);
  int df = ExpectedDistance(f_, flat_);
  ASSERT_EQ(res.count, 3);
  EXPECT_EQ(res.cand[0].code, '1');
  // A code with several records keeps its smallest distance, here 4 from the first shape and not
  // 54 from the slanted one.
  EXPECT_EQ(res.cand[0].dist, std::min(dv, ds));
  EXPECT_EQ(res.cand[1].code, 'l');
  EXPECT_EQ(res.cand[1].dist, dv);
  EXPECT_EQ(res.cand[2].code, '7');
  EXPECT_EQ(res.cand[2].dist, df);
  // The first 8 bytes are the head of the record, and the points start behind them.
  EXPECT_EQ(newEvalMatching(&f_, 1, m.data() + 8, 24), dv);
  // A length that differs from the stroke's own 24 cannot be compared point by point and gives the
  // limit 5000. With no strokes the sum stays 0.
  EXPECT_EQ(newEvalMatching(&f_, 1, m.data() + 8, 22), 5000);
  EXPECT_EQ(newEvalMatching(&f_, 0, m.data() + 8, 24), 0);
  // Digits only: the letters are left out.
  RCMODE digits = Mode(0x108);
  newTestLetter(&digits, MODEL_ALNUM, &f_, 1, m.data(), 5, &res, 0);
  ASSERT_EQ(res.count, 2);
  EXPECT_EQ(res.cand[1].code, '7');
  // Seven strokes are more than the matcher takes, so it returns 0.
  EXPECT_EQ(newTestLetter(&digits, MODEL_ALNUM, &f_, 7, m.data(), 5, &res, 0), 0);
}

TEST_F(Matcher, SymbolCodesAndTheTurnRule) {
  std::vector<unsigned char> m;
  AddRecord(&m, 0, 26, 0, vertical_);
  AddRecord(&m, 1, 128, 0, slanted_);
  AddRecord(&m, 2, 10, 0, flat_);
  RCMODE rc = Mode(0x208);
  RCRESULT res;
  newTestLetter(&rc, MODEL_ALNUM, &f_, 1, m.data(), 3, &res, 0);
  ASSERT_EQ(res.count, 3);
  EXPECT_EQ(res.cand[0].code, 0x221A);
  EXPECT_EQ(res.cand[1].code, 0x20AC);
  EXPECT_EQ(res.cand[2].code, 0x20A9);
  // The global list holds the converted codes as well, not the bytes of the records.
  EXPECT_EQ(_ucMinModels[1], 0x20AC);
  // A v whose stroke does not go both up and down by more than 20 gets 200.
  std::vector<unsigned char> v;
  AddRecord(&v, 0, 'v', 0, vertical_);
  AddRecord(&v, 1, 'u', 0, vertical_);
  RCMODE small = Mode(0x88);
  // Both records have the same shape and v comes first, so without the extra 200 it would win the
  // tie. The fixture's stroke only goes down, so v ends at 204 behind u at 4.
  newTestLetter(&small, MODEL_ALNUM, &f_, 1, v.data(), 2, &res, 0);
  ASSERT_EQ(res.count, 2);
  EXPECT_EQ(res.cand[0].code, 'u');
  EXPECT_EQ(res.cand[1].code, 'v');
  EXPECT_EQ(res.cand[1].dist, res.cand[0].dist + 200);
  FETREC zig = f_;
  const unsigned char ys[12] = {0, 10, 40, 70, 40, 10, 40, 70, 90, 60, 30, 50};
  for (int k = 0; k < 12; ++k) zig.pts[k].y = ys[k];
  // The stroke reverses at 70, 10, 90 and 30, yet the expected result is 1, so the value must not
  // be read as the number of reversals.
  EXPECT_EQ(GetYTurnCount(&zig), 1);
  EXPECT_EQ(GetYTurnCount(&f_), 0);
}

TEST_F(Matcher, SharedShapes) {
  RCMODE caps = Mode(0x48), capsDigits = Mode(0x148), digits = Mode(0x108);
  u16 c = 'o';
  // One record can serve several characters that look the same. When only capitals are asked for,
  // the record for o answers as O, and the code is rewritten through the pointer.
  EXPECT_EQ(GetSharedModel(&caps, &c, 0x80), 1);
  EXPECT_EQ(c, 'O');
  // A successful call overwrites c, so it is set again before the next one.
  c = 'o';
  EXPECT_EQ(GetSharedModel(&capsDigits, &c, 0x80), 0);
  c = 'l';
  EXPECT_EQ(GetSharedModel(&digits, &c, 0x80), 1);
  EXPECT_EQ(c, '1');
  c = 'o';
  // Without the shared-shape bit the record stands for its own code alone, and a small o does not
  // fit a mode of capitals.
  EXPECT_EQ(GetSharedModel(&caps, &c, 0), 0);
}

TEST(Candidates, MergeSortPenaltyAndDigitFive) {
  RCRESULT a;
  tavInitResult(&a);
  const u16 codes[] = {'a', 'b', 'c'};
  const i16 dists[] = {30, 10, 30};
  a.count = 3;
  for (int i = 0; i < 3; ++i) {
    a.cand[i].code = codes[i];
    a.cand[i].dist = dists[i];
  }
  // Merging a list with a copy of itself must change no more than the order: each code meets its
  // duplicate, and the count stays 3.
  RCRESULT self = a;
  mergeTavResult(&a, &self);
  ASSERT_EQ(a.count, 3);
  EXPECT_EQ(a.cand[0].code, 'b');
  EXPECT_EQ(a.cand[1].code, 'a');  // equal distances keep their order
  EXPECT_EQ(a.cand[2].code, 'c');
  EXPECT_EQ(_ucMinModels[0], 'b');
  // The merge also refreshes the global list and fills the slots behind the last candidate with
  // the empty code.
  EXPECT_EQ(_ucMinModels[3], RC_EMPTY_CODE);

  RCRESULT p;
  tavInitResult(&p);
  p.count = 2;
  p.cand[0] = RCCAND{'x', 200, 0, {}};
  p.cand[1] = RCCAND{'y', 4950, 0, {}};
  // 4950 + 100 passes the limit of 5000, so y is dropped and its slot goes back to the empty code
  // and 5000. The count follows, and x moves from 200 to 300.
  tavAddResScore(&p, 100);
  EXPECT_EQ(p.count, 1);
  EXPECT_EQ(p.cand[1].code, RC_EMPTY_CODE);
  EXPECT_EQ(p.cand[1].dist, 5000);
  EXPECT_EQ(p.cand[0].dist, 300);
  tavAddResScore(&p, -400);
  // 300 - 400 would be negative, and a distance stops at 0.
  EXPECT_EQ(p.cand[0].dist, 0);

  RCMODE rc = Mode(0x1c0);
  RCRESULT five;
  tavInitResult(&five);
  five.count = 2;
  five.cand[0] = RCCAND{'5', 10, 1, {}};
  five.cand[1] = RCCAND{'S', 20, 2, {}};
  // The codes change places but the distances stay with the ranks, so S takes over the 10 of the
  // first place and the list remains sorted.
  ChangeOrderDevPriority(&rc, &five, 1);
  EXPECT_EQ(five.cand[0].code, 'S');
  EXPECT_EQ(five.cand[0].dist, 10);
  EXPECT_EQ(five.cand[1].code, '5');
  five.count = 1;
  five.cand[0].code = '5';
  ChangeOrderDevPriority(&rc, &five, 1);
  // With no S in the list to move up, a lone 5 still gives way, this time to the small s.
  EXPECT_EQ(five.cand[0].code, 's');
}

TEST(Candidates, CyrillicPartners) {
  RCRESULT r;
  tavInitResult(&r);
  r.count = 2;
  r.cand[0] = RCCAND{0x0412, 40, 0, {}};  // В
  r.cand[1] = RCCAND{'7', 60, 0, {}};
  // A partner goes in directly behind its letter with the same distance, 40, so the order by
  // distance still holds. The 7 has no partner and just moves down.
  InsertCyrillicPartners(&r, 10);
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(r.cand[1].code, 0x0432);
  EXPECT_EQ(r.cand[1].dist, 40);
  EXPECT_EQ(r.cand[2].code, '7');
  // At the wanted count the last candidate drops off.
  tavInitResult(&r);
  r.count = 2;
  r.cand[0] = RCCAND{0x0452, 40, 0, {}};
  r.cand[1] = RCCAND{'7', 60, 0, {}};
  // The list already has the wanted two entries, so the partner 0x0402 pushes out the 7 and the
  // count stays 2.
  InsertCyrillicPartners(&r, 2);
  ASSERT_EQ(r.count, 2);
  EXPECT_EQ(r.cand[1].code, 0x0402);
  // A result of 0 means that nothing is to be inserted; the capital 0x0410 gets it although the
  // alphabet has a small form.
  EXPECT_EQ(CyrillicCasePartner(0x0410), 0);
  EXPECT_EQ(CyrillicCasePartner(0x04D9), 0x04D8);
}

TEST(Classifier, ModelShapeComesFirst) {
  // The recognizer works in the record behind this pointer and gives up with 0 while it is null,
  // as the end of this test checks.
  _pcvtData = &_cvtData;
  // A straight stem is the digit one when digits are asked for; with
  // letters too, one, capital I and small l share the shape and stay
  // near the top (the look-alike passes part them).
  RCMODE digits = Mode(0x108);
  RCRESULT res;
  INKC ink = MakeInk({Line({120, 40}, {120, 340}, 30)});
  ASSERT_EQ(tavRecognizeAlnum(&digits, &ink, &res), 1);
  EXPECT_EQ(res.cand[0].code, '1');
  // The candidate's box is in the coordinates of the ink as drawn, not in the 0 to 100 square used
  // for matching.
  EXPECT_EQ(res.cand[0].box.left, 120);
  EXPECT_EQ(res.cand[0].box.bottom, 340);
  RCMODE rc = Mode(0x1c8);
  ASSERT_EQ(tavRecognizeAlnum(&rc, &ink, &res), 1);
  int stems = 0;
  // Two of the three look-alikes among the first four are enough, so new model data may reorder
  // them without failing the test.
  for (int i = 0; i < 4 && i < res.count; ++i)
    stems += res.cand[i].code == '1' || res.cand[i].code == 'I' || res.cand[i].code == 'l';
  EXPECT_GE(stems, 2);
  // The mode is passed by a pointer that can be written through, so the test makes sure the caller
  // gets it back unchanged.
  EXPECT_EQ(rc.recogMode, 0x1c8u);
  // A flat stroke is refused unless symbols are asked for.
  ink = MakeInk({Line({0, 100}, {300, 102}, 30)});
  EXPECT_EQ(tavRecognizeAlnum(&rc, &ink, &res), 0);
  EXPECT_EQ(res.count, 0);
  RCMODE symbols = Mode(0x208);
  ASSERT_EQ(tavRecognizeAlnum(&symbols, &ink, &res), 1);
  // A long flat stroke: one of the dashes.
  EXPECT_TRUE(res.cand[0].code == '-' || res.cand[0].code == 0x2013 || res.cand[0].code == 0x2014)
      << res.cand[0].code;
  _pcvtData = nullptr;
  EXPECT_EQ(tavRecognizeAlnum(&rc, &ink, &res), 0);
}

// A stroke that goes back and forth between a and b, turns times.
std::vector<RCPOINT> Retraced(RCPOINT a, RCPOINT b, int turns) {
  // Makes turns + 1 legs of 6 points each, the even ones from a to b and the odd ones back. An
  // even number of turns therefore ends at b, an odd number at a.
  std::vector<RCPOINT> pts;
  for (int t = 0; t <= turns; ++t) {
    std::vector<RCPOINT> leg = t % 2 == 0 ? Line(a, b, 6) : Line(b, a, 6);
    // Each leg after the first skips its starting point, which is the end of the leg before. Four
    // turns give 6 + 4 * 5 = 26 points.
    pts.insert(pts.end(), leg.begin() + (t == 0 ? 0 : 1), leg.end());
  }
  return pts;
}

TEST(Classifier, InkFarFromEveryRecordStillGetsCandidates) {
  CVTDATA cvt;
  _pcvtData = &cvt;
  // Far inks of the kinds real writers produce: strokes retraced back and
  // forth in every direction, as in an overwritten F.
  const std::vector<std::vector<std::vector<RCPOINT>>> inks = {
      {Retraced({100, 20}, {100, 320}, 4), Retraced({100, 20}, {300, 20}, 5),
       Retraced({100, 170}, {250, 170}, 5), Retraced({300, 320}, {100, 20}, 3)},
      {Retraced({100, 20}, {100, 320}, 2), Retraced({100, 20}, {300, 20}, 2),
       Retraced({100, 170}, {250, 170}, 2), Retraced({100, 20}, {100, 320}, 2)},
      {Retraced({100, 20}, {100, 320}, 3), Retraced({100, 20}, {300, 20}, 3),
       Retraced({100, 170}, {250, 170}, 3), Retraced({100, 20}, {100, 320}, 3)},
      {Retraced({0, 0}, {200, 200}, 2), Retraced({200, 0}, {0, 200}, 2),
       Retraced({0, 100}, {200, 100}, 2), Retraced({100, 0}, {100, 200}, 2),
       Retraced({0, 0}, {200, 0}, 2), Retraced({0, 200}, {200, 200}, 2)},
  };
  // Capitals, small letters, both, and both with digits: the nearest codes have to respect each
  // choice of characters.
  for (u32 mode : {0x48u, 0x88u, 0xc8u, 0x1c8u}) {
    SCOPED_TRACE(mode);
    for (const auto &strokes : inks) {
      INKC ink = MakeInk(strokes);
      RCMODE rc = Mode(mode);
      RCRESULT res;
      EXPECT_EQ(tavRecognizeAlnum(&rc, &ink, &res), 0);
      EXPECT_EQ(res.count, 0);
      // The second recognizer is meant for inks that the first one leaves empty, so the two lines
      // above confirm that state first.
      ASSERT_EQ(tavRecognizeAlnumNearest(&rc, &ink, &res), 1);
      ASSERT_GT(res.count, 0);
      for (int i = 0; i < res.count; ++i) {
        EXPECT_TRUE(IsSameMode(&rc, res.cand[i].code)) << res.cand[i].code;
        // Nearest first, and marked as no real match.
        EXPECT_GE(res.cand[i].dist, 4000);
        // 5000 is the value for no match, so the nearest codes have to stay below it, while 4000
        // and more keeps them behind real matches.
        EXPECT_LT(res.cand[i].dist, 5000);
        if (i > 0) {
          EXPECT_GE(res.cand[i].dist, res.cand[i - 1].dist);
        }
      }
      EXPECT_EQ(rc.recogMode, mode);
      // The one-character recognition answers with them.
      RCINK raw{};
      raw.nStrokes = ink.nStrokes;
      raw.nPoints = ink.nPoints;
      // The loop runs up to and including nStrokes to bring over the closing entry, without which
      // the last stroke would have no end.
      for (int i = 0; i <= ink.nStrokes; ++i) raw.strokeStart[i] = ink.strokeStart[i];
      for (int i = 0; i < ink.nPoints; ++i) raw.points[i] = ink.points[i];
      RCRESULT one;
      ASSERT_EQ(tavRecognizeOneChar(&rc, &raw, &one), 1);
      ASSERT_GT(one.count, 0);
      EXPECT_TRUE(IsSameMode(&rc, one.cand[0].code)) << one.cand[0].code;
    }
  }
  // The record is local to this test, so the global pointer must not keep its address once the
  // test is over.
  _pcvtData = nullptr;
}

TEST(Classifier, FlatLettersAreReadStraightLinesOnlyAsTheNearest) {
  CVTDATA cvt;
  _pcvtData = &cvt;
  // A one-stroke m seven times as wide as high: three arches.
  std::vector<RCPOINT> m = Line({0, 40}, {0, 0}, 4);
  // Each arch is 93 wide: a flat top of 46, then a slope down to y = 40. Dropping the first point
  // of the next top makes the stroke jump from (93, 40) to (104, 0), which forms the upstroke.
  // Three arches are 279 wide and 40 high, nearly 7 to 1.
  for (int arch = 0; arch < 3; ++arch) {
    std::vector<RCPOINT> up = Line({static_cast<i16>(arch * 93), 0}, {static_cast<i16>(arch * 93 + 46), 0}, 5);
    std::vector<RCPOINT> down =
        Line({static_cast<i16>(arch * 93 + 46), 0}, {static_cast<i16>(arch * 93 + 93), 40}, 5);
    m.insert(m.end(), up.begin() + 1, up.end());
    m.insert(m.end(), down.begin() + 1, down.end());
  }
  RCMODE small = Mode(0x88);
  RCRESULT res;
  INKC ink = MakeInk({m});
  EXPECT_EQ(tavRecognizeAlnum(&small, &ink, &res), 0);
  EXPECT_EQ(res.count, 0);
  ASSERT_EQ(tavRecognizeAlnumNearest(&small, &ink, &res), 1);
  EXPECT_GT(res.count, 0);
  // Lines flatter than 5 to 1, wavering by a few hundredths of their
  // length or less, in one stroke or two: refused without symbols, but
  // still given their nearest codes (a written i came out as the second).
  const std::vector<std::vector<std::vector<RCPOINT>>> lines = {
      {Line({0, 100}, {300, 102}, 30)},
      {Line({0, 0}, {750, 52}, 3)},
      {{{0, 10}, {50, 8}, {100, 12}, {150, 9}, {200, 11}, {250, 10}, {300, 8}}},
      {Line({0, 0}, {300, 0}, 10), Line({0, 40}, {300, 40}, 10)},
  };
  // Every one of these inks is more than 5 times as wide as high; the closest to that limit is the
  // pair of lines, 300 by 40, or 7.5 to 1.
  for (const auto &strokes : lines) {
    ink = MakeInk(strokes);
    EXPECT_EQ(tavRecognizeAlnum(&small, &ink, &res), 0);
    EXPECT_EQ(res.count, 0);
    EXPECT_EQ(tavRecognizeAlnumNearest(&small, &ink, &res), 1);
    EXPECT_GT(res.count, 0);
  }
  _pcvtData = nullptr;
}

TEST(Driver, ListOperations) {
  RCRESULT r;
  tavInitResult(&r);
  const u16 c4[] = {'a', 'b', 'c', 'd'};
  auto fill = [&] {
    tavInitResult(&r);
    r.count = 4;
    for (int i = 0; i < 4; ++i) r.cand[i] = RCCAND{c4[i], static_cast<i16>(10 * (i + 1)), 0, {}};
  };
  fill();
  // A code already in the list is moved and not added: the ones before it shift down a rank and
  // the distances stay in place, so the first is still 10 and the last 40.
  MakeFirstCand(&r, 'd', 10);
  EXPECT_EQ(r.cand[0].code, 'd');
  EXPECT_EQ(r.cand[0].dist, 10);
  EXPECT_EQ(r.cand[1].code, 'a');
  EXPECT_EQ(r.cand[3].code, 'c');
  EXPECT_EQ(r.cand[3].dist, 40);
  fill();
  MakeFirstCand(&r, 'z', 10);
  // A new code lengthens the list while the limit, here 10, allows it. The added last rank needs a
  // distance of its own and gets 90, behind the former last of 40.
  ASSERT_EQ(r.count, 5);
  EXPECT_EQ(r.cand[0].code, 'z');
  EXPECT_EQ(r.cand[4].code, 'd');
  EXPECT_EQ(r.cand[4].dist, 90);
  fill();
  // With the limit at 4 the list cannot grow, so the former last code, d, drops out.
  MakeFirstCand(&r, 'z', 4);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.cand[3].code, 'c');
  EXPECT_EQ(r.cand[3].dist, 40);
  tavInitResult(&r);
  MakeFirstCand(&r, 'q', 5);
  EXPECT_EQ(r.count, 1);
  // An empty list has no best distance to take over, and the new entry gets 100.
  EXPECT_EQ(r.cand[0].dist, 100);

  tavInitResult(&r);
  r.count = 3;
  for (int i = 0; i < 3; ++i) r.cand[i].code = 'a';
  EXPECT_EQ(RemoveDupCands(&r), 1);  // a run of three leaves one
  r.count = 6;
  const u16 mixed[6] = {'a', 'b', 'a', 'a', 'b', 'c'};
  for (int i = 0; i < 6; ++i) {
    r.cand[i].code = mixed[i];
    r.cand[i].dist = static_cast<i16>(10 * i);
  }
  // The first entry of each code survives with its own distance, and repeats go even when other
  // codes stand between them: a, b, a, a, b, c leaves a at 0, b at 10 and c at 50.
  ASSERT_EQ(RemoveDupCands(&r), 3);
  EXPECT_EQ(r.cand[0].code, 'a');
  EXPECT_EQ(r.cand[1].code, 'b');
  EXPECT_EQ(r.cand[1].dist, 10);
  EXPECT_EQ(r.cand[2].code, 'c');
  EXPECT_EQ(r.cand[2].dist, 50);

  EXPECT_EQ(tavGetConfidenceLevel(31, 32), 2);
  EXPECT_EQ(tavGetConfidenceLevel(1100, 448), 100);
  EXPECT_EQ(tavGetConfidenceLevel(20, 448), 1);
  EXPECT_EQ(tavGetConfidenceLevel(6000, 0), 4);
}

}  // namespace

namespace {

TEST(Geometry, PreciseAnglesFoldingAndLineDistances) {
  EXPECT_EQ(GetTwoPtAnglePreciseB({0, 100}, {100, 0}), 45);
  EXPECT_EQ(GetTwoPtAnglePreciseB({0, 100}, {100, 90}), 6);  // tan 10/100: first tan >= 10
  EXPECT_EQ(GetTwoPtAnglePreciseB({50, 50}, {40, 50}), 180);
  // A steep line is measured from the vertical: 1 across in 50 up is 2 in 100, and the first whole
  // degree whose tangent reaches that is 2.
  EXPECT_EQ(GetTwoPtAnglePreciseB({50, 50}, {51, 0}), 88);  // 90 - 2
  // The angle is folded to its distance from the nearest axis, so 80 is 10 short of 90 and 350 is
  // 10 short of 360.
  EXPECT_EQ(DegToTblIdx(30), 30);
  EXPECT_EQ(DegToTblIdx(80), 10);
  EXPECT_EQ(DegToTblIdx(200), 20);
  EXPECT_EQ(DegToTblIdx(350), 10);
  EXPECT_EQ(DegToTblIdx(360), 0);
  int slope = 0;
  EXPECT_EQ(DegToSlope(45, &slope), 1);
  // Slopes are in hundredths and follow the downward y axis, so a line rising to the right is
  // negative.
  EXPECT_EQ(slope, -100);
  EXPECT_EQ(DegToSlope(135, &slope), 1);
  EXPECT_EQ(slope, 100);
  // An angle of a full turn or more is out of range: this call refuses 360, and the line distance
  // below answers 400 with 0.
  EXPECT_EQ(DegToSlope(360, &slope), 0);
  PT8 p{10, 50}, q{30, 40};
  EXPECT_EQ(GetPtLineDist(0, &p, &q), 10);  // 10 above a horizontal line
  EXPECT_EQ(GetPtLineDist(400, &p, &q), 0);
  // Offsets 1, 3, 3, 2 from a horizontal line: the peak is the second 3.
  PT8 pts[4] = {{0, 49}, {1, 47}, {2, 47}, {3, 48}};
  PT8 ref{0, 50};
  int dist = 0, index = 0;
  ASSERT_EQ(GetPeakIdxSlope(pts, 0, 3, &ref, 0, 1, &dist, &index), 1);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(dist, 3);
  unsigned char at = 0;
  ASSERT_EQ(GetMaxDistSlope(pts, 0, 3, &ref, 0, 1, &dist, &at), 1);
  EXPECT_EQ(at, 1);  // the first of the largest
  EXPECT_EQ(GetMaxDistSlope(pts, 0, 255, &ref, 0, 1, &dist, &at), 0);
  // The flag before the results picks the side of the line. All four points lie above it, so with
  // 0 none of them counts and the index stays at the start.
  ASSERT_EQ(GetMaxDistSlope(pts, 0, 3, &ref, 0, 0, &dist, &at), 1);
  EXPECT_EQ(at, 0);
}

TEST(Geometry, HooksAndStraightness) {
  PT8 hook[12];
  for (int k = 0; k < 12; ++k) hook[k] = PT8{50, static_cast<unsigned char>(k * 9)};
  hook[0] = PT8{30, 0};  // a start hook bending at point 1
  int index = -1;
  ASSERT_EQ(FindStartHookByAng(hook, 10, &index, 30), 1);
  EXPECT_EQ(index, 1);
  // The second argument is the point from which the search for an end hook begins. From point 1 it
  // meets the bend there; from point 2 there is no bend, and the answer is the last point, 11.
  ASSERT_EQ(FindEndHookByAng(hook, 1, &index, 30), 1);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(FindEndHookByAng(hook, 2, &index, 30), 1);
  EXPECT_EQ(index, 11);  // none from point 2 on
  EXPECT_EQ(FindStartHookByAng(hook, 11, &index, 30), 0);
  // Despite the slanted start this passes, because y never turns back; the check looks for
  // reversals in y, and its counterpart for reversals in x.
  EXPECT_EQ(IsStraightLineX(hook, 0), 1);
  PT8 back[12];
  // y climbs to 50, jumps to 70 and then falls by 5 a step to 45, while x does not move at all.
  for (int k = 0; k < 12; ++k) back[k] = PT8{50, static_cast<unsigned char>(k < 6 ? k * 10 : 100 - k * 5)};
  EXPECT_EQ(IsStraightLineX(back, 2), 0);
  EXPECT_EQ(IsStraightLineX(back, 10), 1);  // steps of 5 stay within the tolerance
  EXPECT_EQ(IsStraightLineY(back, 0), 1);
}

TEST(InkConversion, ResampleTo24) {
  RCMODE rc{};
  rc.recogMode = 0x1c0;
  CVTDATA cvt;
  std::vector<RCPOINT> line;
  for (int i = 0; i <= 40; ++i) line.push_back({100, static_cast<i16>(100 + 5 * i)});
  INKC ink{};
  ink.nStrokes = 1;
  ink.nPoints = static_cast<i16>(line.size());
  ink.strokeStart[1] = ink.nPoints;
  for (size_t i = 0; i < line.size(); ++i) ink.points[i] = line[i];
  ASSERT_EQ(ResampleInk(&rc, &ink, &cvt, 24), 1);
  EXPECT_EQ(cvt.stroke[0].nPoints, 24);
  EXPECT_EQ(cvt.stroke[0].points[0].y, 0);
  // This call normalises as well as resamples: the 200 units of height become 0 to 100, and the
  // line without width is centred at 50.
  EXPECT_EQ(cvt.stroke[0].points[23].y, 100);
  EXPECT_EQ(cvt.stroke[0].points[12].x, 50);
  EXPECT_EQ(ResampleInk(&rc, &ink, &cvt, 25), 0);
}

TEST(Features, BodyWithoutAccent) {
  FETREC f[2] = {};
  for (int k = 0; k < 12; ++k) {
    f[0].pts[k] = PT8{static_cast<unsigned char>(20 + k * 5), 90};       // the body: low and flat
    f[1].pts[k] = PT8{50, static_cast<unsigned char>(k)};                // an accent above
  }
  f[0].preClass = 0x8000 | 0x0400 | 0x0010 | 0x0008;
  FETREC out[6];
  // The last two arguments are the first and last stroke to leave out, here just the accent.
  ASSERT_EQ(ExtractBodyFet(f, 2, out, 1, 1), 1);
  // The body alone fills the square across and is centred down.
  EXPECT_EQ(out[0].pts[0].x, 0);
  EXPECT_EQ(out[0].pts[11].x, 98);
  EXPECT_EQ(out[0].pts[0].y, 49);
  // Start and end quadrants recomputed (0 and 2), the other bits kept.
  EXPECT_EQ(out[0].preClass, 0x8000 | 0x0800 | 0x0020 | 0x0008);
  EXPECT_EQ(ExtractBodyFet(f, 2, out, 0, 1), 0);  // nothing left
  // Stroke 2 does not exist in a character of two strokes, so the range is refused.
  EXPECT_EQ(ExtractBodyFet(f, 2, out, 2, 2), 0);
  EXPECT_EQ(ExtractBodyFet(f, 7, out, 0, 0), 0);
}

}  // namespace

#include "driver/memtool.h"

namespace {

// A lookup hands out the address of the global buffer itself, so whatever is written through it is
// seen by every other user of that buffer. The caller has to know the type behind each number;
// numbers outside the range give null.
TEST(WorkBuffers, Lookup) {
  EXPECT_EQ(GetGetStr(0), static_cast<void *>(&_udInkC));
  EXPECT_EQ(GetGetStr(1), static_cast<void *>(&_udEngResult));
  EXPECT_EQ(GetGetStr(2), static_cast<void *>(&_cvtData));
  EXPECT_EQ(GetGetStr(3), static_cast<void *>(_unPtDist));
  EXPECT_EQ(GetGetStr(5), static_cast<void *>(_ptNew));
  EXPECT_EQ(GetGetStr(6), nullptr);
  EXPECT_EQ(GetGetStr(-1), nullptr);
}

}  // namespace

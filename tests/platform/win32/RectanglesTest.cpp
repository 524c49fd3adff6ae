/*
 * Tests the RECT helpers. IntersectRect and UnionRect are tried on overlapping, touching, distant,
 * empty and inverted rectangles. PtInRect, OffsetRect, InflateRect, CopyRect, IsRectEmpty and
 * SetRectEmpty follow, and then what each does with null pointers. Right and bottom edges are
 * exclusive throughout. A rectangle whose right is not past its left, or whose bottom is not below
 * its top, is empty.
 */
#include <gtest/gtest.h>
#include <windows.h>

namespace {

// EqualRect returns a BOOL; this turns it into a bool for EXPECT_TRUE.
bool Same(const RECT& a, const RECT& b) {
  return EqualRect(&a, &b) != FALSE;
}

TEST(Win32Rectangles, IntersectAndUnionTreatEmptyRectanglesAsNothing) {
  // meets is IntersectRect's result and nonEmptyUnion is UnionRect's. Where a call returns FALSE,
  // the case expects its output set to {0, 0, 0, 0}.
  struct Case {
    const char* name;
    RECT a, b;
    BOOL meets;
    RECT intersection;
    BOOL nonEmptyUnion;
    RECT join;
  } const kCases[] = {
      {"overlapping", {0, 0, 10, 10}, {5, 5, 20, 15}, TRUE, {5, 5, 10, 10}, TRUE, {0, 0, 20, 15}},
      {"one inside the other",
       {0, 0, 10, 10},
       {2, 3, 4, 5},
       TRUE,
       {2, 3, 4, 5},
       TRUE,
       {0, 0, 10, 10}},
      {"touching edges share no pixel",
       {0, 0, 10, 10},
       {10, 0, 20, 10},
       FALSE,
       {0, 0, 0, 0},
       TRUE,
       {0, 0, 20, 10}},
      {"apart", {0, 0, 2, 2}, {5, 5, 7, 7}, FALSE, {0, 0, 0, 0}, TRUE, {0, 0, 7, 7}},
      {"an empty one far away adds nothing",
       {0, 0, 2, 2},
       {50, 50, 50, 60},
       FALSE,
       {0, 0, 0, 0},
       TRUE,
       {0, 0, 2, 2}},
      {"an inverted one is empty",
       {0, 0, 10, 10},
       {8, 8, 2, 2},
       FALSE,
       {0, 0, 0, 0},
       TRUE,
       {0, 0, 10, 10}},
      {"both empty", {3, 3, 3, 3}, {4, 4, 1, 1}, FALSE, {0, 0, 0, 0}, FALSE, {0, 0, 0, 0}},
      {"negative coordinates",
       {-10, -10, 0, 0},
       {-5, -20, 5, -5},
       TRUE,
       {-5, -10, 0, -5},
       TRUE,
       {-10, -20, 5, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The output starts non-zero, so a failing call must be seen to clear it.
    RECT out{1, 2, 3, 4};
    EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.meets);
    EXPECT_TRUE(Same(out, c.intersection));
    // Swapping the arguments must give the same result.
    EXPECT_EQ(IntersectRect(&out, &c.b, &c.a), c.meets);
    out = RECT{1, 2, 3, 4};
    // UnionRect skips an empty input. For {0,0,2,2} and the empty {50,50,50,60} it gives
    // {0,0,2,2}, not a box reaching 60, and it fails only when both inputs are empty.
    EXPECT_EQ(UnionRect(&out, &c.a, &c.b), c.nonEmptyUnion);
    EXPECT_TRUE(Same(out, c.join));
  }
}

TEST(Win32Rectangles, PointsAndMovesKeepRightAndBottomExclusive) {
  RECT r{};
  ASSERT_TRUE(SetRect(&r, 10, 20, 30, 40));
  // (10,20) is the first point inside and (29,39) the last. (30,39) and (29,40) lie on the right
  // and bottom edges and are outside.
  struct Case {
    POINT p;
    BOOL inside;
  } const kCases[] = {{{10, 20}, TRUE},  {{29, 39}, TRUE}, {{30, 39}, FALSE},
                      {{29, 40}, FALSE}, {{9, 20}, FALSE}, {{20, 19}, FALSE}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_EQ(PtInRect(&r, c.p), c.inside);
  }
  EXPECT_TRUE(OffsetRect(&r, -15, 5));
  EXPECT_TRUE(Same(r, RECT{-5, 25, 15, 45}));
  // InflateRect moves each side outward by dx and dy. {-5,25,15,45} with dx 2 and dy -3 becomes
  // {-7,28,17,42}; the negative dy pulls top and bottom in by 3.
  EXPECT_TRUE(InflateRect(&r, 2, -3));
  EXPECT_TRUE(Same(r, RECT{-7, 28, 17, 42}));
  RECT copy{};
  EXPECT_TRUE(CopyRect(&copy, &r));
  EXPECT_TRUE(Same(copy, r));
  EXPECT_FALSE(IsRectEmpty(&copy));
  // A height of 14 shrunk by 7 on each side leaves top and bottom both at 35, so the rectangle is
  // empty.
  EXPECT_TRUE(InflateRect(&copy, 0, -7));
  EXPECT_TRUE(IsRectEmpty(&copy)) << "no height left";
  EXPECT_TRUE(SetRectEmpty(&copy));
  EXPECT_TRUE(Same(copy, RECT{0, 0, 0, 0}));

  // Null pointers fail, and count as empty.
  EXPECT_FALSE(SetRect(nullptr, 0, 0, 1, 1));
  EXPECT_FALSE(CopyRect(nullptr, &r));
  EXPECT_FALSE(OffsetRect(nullptr, 1, 1));
  EXPECT_FALSE(PtInRect(nullptr, POINT{0, 0}));
  // A null rectangle counts as empty, so IsRectEmpty gives TRUE while every other call fails.
  EXPECT_TRUE(IsRectEmpty(nullptr));
  EXPECT_FALSE(EqualRect(nullptr, &r));
  EXPECT_FALSE(IntersectRect(&copy, nullptr, &r));
  EXPECT_FALSE(UnionRect(&copy, &r, nullptr));
}

} // namespace

#include "core/scaling.h"

#include <gtest/gtest.h>

namespace {

TEST(Scaling, SizesRoundHalfToEven) {
  struct Case {
    int design, ppi, expected;
  };
  const Case cases[] = {
      {640, 96, 640},   {74, 96, 74},                      // no change at the design resolution
      {640, 120, 800},  {480, 120, 600},                   // window at 120 ppi
      {74, 120, 92},                                       // 92.5 -> 92
      {90, 120, 112},                                      // 112.5 -> 112
      {136, 120, 170},  {8, 120, 10},    {499, 144, 748},  // 748.5 -> 748
      {37, 144, 56},                                       // 55.5 -> 56
      {640, 192, 1280}, {480, 192, 960}, {232, 192, 464}, {74, 192, 148},
      {400, 192, 800},  {136, 192, 272}, {100, 192, 200}, {5, 100, 5},  // 5.2083 -> 5
      {7, 120, 9},                                                      // 8.75 -> 9
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::scale_size(c.design, c.ppi), c.expected) << c.design << " at " << c.ppi;
}

TEST(Scaling, FontsRoundHalfUp) {
  struct Case {
    int px, ppi, expected;
  };
  const Case cases[] = {
      {11, 96, 11},  {16, 96, 16},  {11, 120, 14},               // 13.75
      {16, 120, 20}, {11, 144, 17},                              // 16.5 -> 17
      {16, 144, 24}, {11, 192, 22}, {16, 192, 32}, {11, 72, 8},  // 8.25
      {15, 112, 18},                                             // 17.5 -> 18
  };
  for (const Case& c : cases)
    EXPECT_EQ(core::scale_font(c.px, c.ppi), c.expected) << c.px << "px at " << c.ppi;
}

TEST(Scaling, ScreenPpiFromToolkitOrScreenSize) {
  EXPECT_EQ(core::screen_ppi(96.0, 1920, 508), 96);
  EXPECT_EQ(core::screen_ppi(120.4, 1920, 508), 120);
  EXPECT_EQ(core::screen_ppi(191.8, 2560, 339), 192);
  // No usable toolkit resolution: pixels over inches.
  EXPECT_EQ(core::screen_ppi(-1.0, 1920, 406), 120);
  EXPECT_EQ(core::screen_ppi(0.0, 2560, 339), 192);
  EXPECT_EQ(core::screen_ppi(-1.0, 1920, 0), 96);
}

}  // namespace

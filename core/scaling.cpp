/*
 * Turns the screen's resolution into pixel sizes, with separate rounding rules for layout and for
 * fonts.
 */
#include "core/scaling.h"

#include <cmath>

namespace core {

namespace {

// nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2, 3.5 gives
// 4.
int round_half_even(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

int screen_ppi(double toolkit_resolution, int width_px, int width_mm) {
  const int ppi = round_half_even(toolkit_resolution);
  if (ppi > 0) return ppi;
  // Avoids dividing by zero when no physical width is known.
  if (width_mm <= 0) return kDesignPpi;
  // 25.4 mm make an inch: 1920 pixels over 508 mm give 96.
  return round_half_even(width_px * 25.4 / width_mm);
}

// Integer arithmetic keeps the halves exact: design * ppi / 96.
int scale_size(int design, int ppi) {
  const long n = static_cast<long>(design) * ppi;
  long q = n / kDesignPpi;
  const long twice_rest = 2 * (n % kDesignPpi);
  // At 144 ppi, 3 is 4.5 and stays 4, while 5 is 7.5 and becomes 8.
  if (twice_rest > kDesignPpi || (twice_rest == kDesignPpi && q % 2 != 0)) ++q;
  return static_cast<int>(q);
}

// Adding half the divisor rounds halves up: 3 at 144 ppi gives 960 / 192 = 5.
int scale_font(int design_px, int ppi) {
  const long n = static_cast<long>(design_px) * ppi;
  return static_cast<int>((2 * n + kDesignPpi) / (2L * kDesignPpi));
}

}  // namespace core

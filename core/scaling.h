#pragma once

namespace core {

/// The resolution everything in the window's design is given for.
inline constexpr int kDesignPpi = 96;

/// The screen's pixels per inch: the toolkit's resolution rounded, or, when
/// that is not positive, the width in pixels over the width in inches.
int screen_ppi(double toolkit_resolution, int width_px, int width_mm);

/// A design position or size at `ppi`: rounded to nearest, halves to even.
int scale_size(int design, int ppi);

/// A design font size in pixels at `ppi`: rounded to nearest, halves up.
int scale_font(int design_px, int ppi);

}  // namespace core

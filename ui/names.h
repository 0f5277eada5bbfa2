#pragma once

namespace ui {

/// The main window's widget name, by which the tests' probe finds it.
inline constexpr const char* kMainWindowName = "Form1";

}  // namespace ui

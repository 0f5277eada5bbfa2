#pragma once

#include <string>

namespace ui {

/// The plain modal message box: empty title, information icon, the text and
/// OK. Returns when it is dismissed (OK, Escape or the close control).
void ShowMessage(const std::string& text);

enum class ErrorChoice { Ok, Abort };

/// The standard error dialog for an error that left a handler, titled
/// `title`. Escape and the close control count as OK.
ErrorChoice ShowErrorDialog(const std::string& title, const std::string& message);

}  // namespace ui

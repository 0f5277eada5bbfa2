#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "core/commands.h"

namespace ui {

/// Runs `words` in the terminal and returns how the command ended, keeping
/// `window` alive meanwhile: it repaints and answers the window manager, shows
/// the watch cursor and takes no input (no click, key or close request reaches
/// it) until the command has ended.
core::Outcome RunWhileBusy(GtkWidget* window, std::string_view words);

}  // namespace ui

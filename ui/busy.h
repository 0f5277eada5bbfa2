#pragma once

#include <gtk/gtk.h>

#include <string>

namespace ui {

/// Runs `command` through the shell runner and returns its result, keeping
/// `window` alive meanwhile: it repaints and answers the window manager, shows
/// the watch cursor and takes no input (no click, key or close request reaches
/// it) until the command has ended.
int RunWhileBusy(GtkWidget* window, const std::string& command);

}  // namespace ui

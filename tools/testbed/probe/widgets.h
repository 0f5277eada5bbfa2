#pragma once

#include <gtk/gtk.h>

#include <string>

namespace probe {

/// The widget named `name` under `root`, or null.
GtkWidget* find_named(GtkWidget* root, const char* name);

/// Writes the main window and every named widget in it: one "window" event,
/// then a "widget" event each.
void dump(GtkWidget* main_window, long exposes);

/// Whether the watch cursor covers the main window's client area.
bool busy_cursor_shown(GtkWidget* main_window);

/// Writes a "dialog" event for a message box that has just been mapped.
void record_dialog(GtkWidget* dialog, GtkWidget* main_window);

/// The button labelled `label` in a dialog's action area, or null.
GtkWidget* dialog_button(GtkWidget* dialog, const std::string& label);

/// Saves the main window's client area, as the screen shows it, as a PNG.
void screenshot(GtkWidget* main_window, const std::string& path);

}  // namespace probe

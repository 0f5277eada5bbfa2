#pragma once

#include <gtk/gtk.h>

#include <string>

namespace probe {

/// Whether the pointer, put at the middle of a button, is over a window of
/// the program's own (another program's window, on a busy machine, can still
/// cover it; while the program is busy, its own cover is there on purpose).
bool pointable(GtkWidget* button);

/// A press and release at the middle of a button, on its input window.
void click(GtkWidget* button);

/// Presses and releases KEY (a key name: Tab, Escape, Return...) in `window`;
/// false when there is no such key.
bool press(GtkWidget* window, const std::string& key);

/// Asks `window` to close, as its close control does.
void send_delete(GtkWidget* window);

/// Sends _NET_WM_PING to `window` as a window manager does; the answer comes
/// as a "pong" event (watch_pongs).
void send_ping(GtkWidget* window);
void watch_pongs();

/// Has the kernel SIGKILL the process at a random moment MIN..MAX
/// microseconds (log-uniform) after the next click reaches the program.
void kill_after_next_click(double min_us, double max_us);

}  // namespace probe

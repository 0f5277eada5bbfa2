#pragma once

#include <gtk/gtk.h>

namespace ui {

/// Keeps the main window at its fixed size: a request to make it fullscreen
/// or maximised (from a window manager's menu or a key) is undone at once,
/// and a size imposed from outside is put back.
/// Message boxes get the same from KeepBoxInView.
void KeepFixedSize(GtkWindow* window);

/// Keeps a message box from disappearing on its own: it is never left
/// minimised while its main window is not (or, without a main window, at
/// all), and a box without a main window gets a taskbar entry. Nor does it
/// stay fullscreen, maximised or resized.
void KeepBoxInView(GtkWindow* box);

/// Shows `window` with its frame, not only its client area, centred on the
/// work area the window manager announces (_NET_WORKAREA: the screen without
/// its panels), or on the screen when it announces none. Under a window
/// manager that tells its frame's size beforehand (_NET_REQUEST_FRAME_EXTENTS),
/// the window is placed before it is mapped, so it never moves once shown.
/// Elsewhere it is centred as GTK centres it.
void ShowCentred(GtkWindow* window);

}  // namespace ui

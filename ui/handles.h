#pragma once

#include <glib-object.h>
#include <gtk/gtk.h>

#include "core/owned.h"

namespace ui {

/// Holds one reference to a GObject (a pixbuf, a loader, a cursor's pixmap...).
template <typename T>
using GObjectPtr = core::Owned<T, g_object_unref>;

/// A string the toolkit handed over to be freed with g_free.
using GCharPtr = core::Owned<gchar, g_free>;

using GErrorPtr = core::Owned<GError, g_error_free>;
using CursorPtr = core::Owned<GdkCursor, gdk_cursor_unref>;
using FontPtr = core::Owned<PangoFontDescription, pango_font_description_free>;
using LoopPtr = core::Owned<GMainLoop, g_main_loop_unref>;

}  // namespace ui

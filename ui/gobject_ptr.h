#pragma once

#include <glib-object.h>

#include <memory>

namespace ui {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
/// Holds one reference to a GObject (a pixbuf, a loader, a cursor's pixmap...).
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
/// A string the toolkit handed over to be freed with g_free.
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace ui

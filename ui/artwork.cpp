#include "ui/artwork.h"

#include "ui/handles.h"

namespace ui::artwork {

namespace {

GdkPixbuf* decode(const unsigned char* data, unsigned long size, const char* type) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
  GError* raw_error = nullptr;
  const bool ok = loader && gdk_pixbuf_loader_write(loader.get(), data, size, &raw_error) &&
                  gdk_pixbuf_loader_close(loader.get(), &raw_error);
  const GErrorPtr error(raw_error);
  if (!ok) {
    g_warning("cannot decode the embedded %s picture: %s", type,
              error ? error->message : "no loader");
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns the pixbuf and drops it when it is freed on return, so the caller needs a
  // reference of its own.
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
}

}  // namespace

GdkPixbuf* banner() { return decode(banner_jpg, banner_jpg_size, "jpeg"); }
GdkPixbuf* icon() { return decode(icon_ico, icon_ico_size, "ico"); }

}  // namespace ui::artwork

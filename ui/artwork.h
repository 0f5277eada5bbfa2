#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

// The banner and the window icon, embedded at build time from ui/artwork.
namespace ui::artwork {

extern const unsigned char banner_jpg[];
extern const unsigned long banner_jpg_size;
extern const unsigned char icon_ico[];
extern const unsigned long icon_ico_size;

/// The banner picture and the window icon, decoded: a new reference, or
/// nullptr (after a warning) when the embedded bytes cannot be decoded.
GdkPixbuf* banner();
GdkPixbuf* icon();

}  // namespace ui::artwork

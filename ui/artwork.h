#pragma once

// The banner and the window icon, embedded at build time from ui/artwork.
namespace ui::artwork {

extern const unsigned char banner_jpg[];
extern const unsigned long banner_jpg_size;
extern const unsigned char icon_ico[];
extern const unsigned long icon_ico_size;

}  // namespace ui::artwork

#!/bin/sh
# Draws the window's banner and icon with ImageMagick. The results are
# committed beside this script and embedded into the executable at build time;
# run it again only to change the artwork.
#   banner.jpg  640 x 90, progressive JPEG, three components
#   icon.ico    96 x 96, 24-bit, a glossy blue star on a blue square
set -eu
cd "$(dirname "$0")"

# Banner: a light-blue gradient, a white streak across the upper-right corner,
# and the heading in large black bold letters.
convert -size 640x90 gradient:'#eaf5ff'-'#9fcdf2' \
  \( -size 640x90 xc:none -fill 'rgba(255,255,255,0.85)' \
     -draw 'polygon 470,0 560,0 640,40 640,75' -blur 0x6 \) -composite \
  -font DejaVu-Sans-Bold -pointsize 38 -fill black -gravity West \
  -annotate +22+0 'Активация репозиториев' \
  -strip -colorspace sRGB -type TrueColor -interlace JPEG -quality 90 \
  -sampling-factor 4:2:0 banner.jpg

# Icon: a blue square, a five-pointed star filled with a vertical blue
# gradient, and a white gloss over the star's upper half.
star='polygon 48,8 57.4,35.1 86,35.6 63.2,52.9 71.5,80.4 48,64 24.5,80.4 32.8,52.9 10,35.6 38.6,35.1'
convert -size 96x96 gradient:'#1f5fbf'-'#0b2f73' \
  \( -size 96x96 gradient:'#a8dcff'-'#1565d8' -alpha set \
     \( -size 96x96 xc:none -fill white -draw "$star" \) \
     -compose DstIn -composite \) -compose Over -composite \
  \( -size 96x96 xc:none -fill 'rgba(255,255,255,0.5)' \
     -draw 'ellipse 48,22 34,20 0,360' \
     \( -size 96x96 xc:none -fill white -draw "$star" \) \
     -compose DstIn -composite \) -compose Over -composite \
  -fill none -stroke '#e8f4ff' -strokewidth 1.5 -draw "$star" \
  -alpha off -type TrueColor BMP3:icon.bmp

# ImageMagick writes ICO images with an alpha channel; wrap the 24-bit bitmap
# in an ICO container by hand: the header, one directory entry, the bitmap
# header with its height doubled, the pixels, and an all-opaque AND mask.
python3 - <<'PY'
import struct
bmp = open("icon.bmp", "rb").read()
dib = bytearray(bmp[14:])
assert struct.unpack_from("<iiHH", dib, 4) == (96, 96, 1, 24)
struct.pack_into("<i", dib, 8, 192)
image = bytes(dib) + bytes(12 * 96)
head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 96, 96, 0, 0, 1, 24, len(image), 22)
open("icon.ico", "wb").write(head + image)
PY
rm -f icon.bmp

# The same icon for the desktop's icon theme, at its own size and smaller.
for size in 96 48 32; do
  convert icon.ico -resize ${size}x${size} -strip "PNG24:icon-$size.png"
done

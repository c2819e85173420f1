/*
 * Pixel-level image helpers: blank canvases, clipped pastes, tiling and mask-to-alpha conversion.
 * The button classes chain these to build their state pictures in memory before turning them into
 * bitmaps.
 */
#include "window/base/dh_compose.h"

#include <cstring>

#include "common/image_util.h"

wxImage DhBlankImage(int width, int height, bool alpha) {
  wxImage image(width, height, true);
  if (alpha) {
    image.InitAlpha();
    // InitAlpha fills a new channel as opaque; zeroing it makes every pixel transparent until
    // something is pasted over it.
    std::memset(image.GetAlpha(), 0, static_cast<size_t>(width) * static_cast<size_t>(height));
  }
  return image;
}

void DhPasteImage(wxImage& dst, const wxImage& src, int x, int y) {
  const bool masked = src.HasMask() && !src.HasAlpha();
  for (int row = 0; row < src.GetHeight(); ++row) {
    const int dy = y + row;
    if (dy < 0 || dy >= dst.GetHeight()) continue;
    for (int col = 0; col < src.GetWidth(); ++col) {
      const int dx = x + col;
      if (dx < 0 || dx >= dst.GetWidth()) continue;
      const unsigned char r = src.GetRed(col, row);
      const unsigned char g = src.GetGreen(col, row);
      const unsigned char b = src.GetBlue(col, row);
      // Mask-coloured pixels are skipped, so dst keeps whatever was under them.
      if (masked && r == src.GetMaskRed() && g == src.GetMaskGreen() && b == src.GetMaskBlue()) {
        continue;
      }
      dst.SetRGB(dx, dy, r, g, b);
      // A source without alpha counts as opaque, so it fully covers the dst pixels it lands on.
      if (dst.HasAlpha()) dst.SetAlpha(dx, dy, src.HasAlpha() ? src.GetAlpha(col, row) : 255);
    }
  }
}

wxImage DhTileImage(const wxImage& pattern, int width, int height) {
  wxImage out = DhBlankImage(width, height, pattern.HasAlpha());
  if (!pattern.IsOk() || pattern.GetWidth() <= 0 || pattern.GetHeight() <= 0) return out;
  for (int y = 0; y < height; y += pattern.GetHeight()) {
    // The last tiles overhang and are cut by the paste's clipping. For example, a pattern 10 wide
    // over a width of 25 is pasted at 0, 10 and 20, and the last paste keeps only 5 columns.
    for (int x = 0; x < width; x += pattern.GetWidth()) DhPasteImage(out, pattern, x, y);
  }
  return out;
}

wxImage DhImageWithAlpha(const wxBitmap& bitmap) {
  wxImage image = bitmap.ConvertToImage();
  if (!image.HasAlpha() && image.HasMask()) ImageUtil::ConvertMaskToAlpha(image);
  return image;
}

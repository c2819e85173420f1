// ImageUtil: picture helpers of the windowed program — theme pictures read
// from Themes/default.zip in the install folder through the virtual file
// system (start-up registers its archive handler), region cuts, mask to
// alpha, and decoding a picture file into packed RGB bytes for previews.
//
// The theme functions run on the user-interface thread; GetImageRGBData
// keeps no shared state and may run on any thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/string.h>

class ImageUtil {
 public:
  ImageUtil() = default;
  ~ImageUtil() = default;

  // The picture `name` of the theme archive; the null bitmap (no message,
  // no log line) when the entry is missing or cannot be decoded.
  static wxBitmap GetBitmapResource(const wxString& name, wxBitmapType type);
  // The same as a new bitmap owned by the caller, or nullptr.
  static wxBitmap* GetBitmapResourceP(const wxString& name, wxBitmapType type);

  // A new bitmap of width x height holding the region (x, y) of source. An
  // alpha channel or mask of the source carries over; parts of the region
  // outside the source are black (and transparent when the source has alpha).
  static wxBitmap GetBackgroundImageFromPosition(const wxBitmap& source, int x, int y, int width,
                                                 int height);
  static wxBitmap* GetBackgroundImageFromPositionP(const wxBitmap& source, int x, int y, int width,
                                                   int height);

  // Replaces the mask of `image` by an alpha channel: mask-coloured pixels
  // get alpha 0, all others 255. The image must have a mask and no alpha.
  static void ConvertMaskToAlpha(wxImage& image);

  // Decodes the picture file at `path` into width x height x 3 bytes (R, G, B
  // per pixel, rows top to bottom), released by the caller with free().
  // nullptr when the file cannot be read or decoded, and, without decoding,
  // when it is not a PNG, GIF, BMP or JPEG whose header claims a size within
  // the preview limits (PictureSizeCanBeDecoded).
  static unsigned char* GetImageRGBData(const wxString& path, int* width, int* height);

  // The location of a theme entry for the virtual file system.
  static wxString ThemeEntryLocation(const wxString& name);
};

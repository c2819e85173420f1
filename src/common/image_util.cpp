/*
 * Loads theme pictures and reshapes bitmaps. A theme entry is addressed as the file URL of
 * Themes/default.zip plus "#zip:" and the entry name, then opened through wxFileSystem and decoded
 * from its stream; the P variants return the same results as owned pointers. Region cuts copy
 * pixel by pixel through wxImage, and mask-to-alpha rebuilds alpha from the mask colour.
 */
#include "common/image_util.h"

#include <memory>

#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/log.h>

#include "common/app_util.h"

namespace {

// Copies the part of `source` that overlaps the rectangle (x, y, w, h) into
// a new w x h image; alpha and mask carry over.
wxImage CutImage(const wxImage& source, int x, int y, int w, int h) {
  // A cleared image starts black, and a zeroed alpha makes every pixel transparent until it is
  // copied over.
  wxImage out(w, h, true);
  const bool alpha = source.HasAlpha();
  if (alpha) {
    out.InitAlpha();
    memset(out.GetAlpha(), 0, static_cast<size_t>(w) * static_cast<size_t>(h));
  }
  for (int row = 0; row < h; ++row) {
    const int sy = y + row;
    // Source rows and columns outside the image are skipped. Example: for a source 100 wide, x =
    // 90 and w = 20 copy columns 0 to 9 and leave 10 to 19 black.
    if (sy < 0 || sy >= source.GetHeight()) continue;
    for (int col = 0; col < w; ++col) {
      const int sx = x + col;
      if (sx < 0 || sx >= source.GetWidth()) continue;
      out.SetRGB(col, row, source.GetRed(sx, sy), source.GetGreen(sx, sy), source.GetBlue(sx, sy));
      if (alpha) out.SetAlpha(col, row, source.GetAlpha(sx, sy));
    }
  }
  if (source.HasMask()) {
    out.SetMaskColour(source.GetMaskRed(), source.GetMaskGreen(), source.GetMaskBlue());
  }
  return out;
}

std::unique_ptr<wxBitmap> ReadThemeBitmap(const wxString& name, wxBitmapType type) {
  // wxLogNull silences wx logging for this scope, so a missing entry or a failed decode produces
  // no message.
  wxLogNull quiet;
  wxFileSystem fs;
  std::unique_ptr<wxFSFile> file(fs.OpenFile(ImageUtil::ThemeEntryLocation(name), wxFS_READ));
  if (!file || !file->GetStream()) return nullptr;
  wxImage image;
  if (!image.LoadFile(*file->GetStream(), type, -1)) return nullptr;
  auto bitmap = std::make_unique<wxBitmap>(image, -1, 1.0);
  if (!bitmap->IsOk()) return nullptr;
  return bitmap;
}

}  // namespace

wxString ImageUtil::ThemeEntryLocation(const wxString& name) {
  const wxString archive = AppUtil::getInstallDirectory() + "/Themes/default.zip";
  return wxFileSystem::FileNameToURL(wxFileName(archive)) + "#zip:" + name;
}

wxBitmap ImageUtil::GetBitmapResource(const wxString& name, wxBitmapType type) {
  std::unique_ptr<wxBitmap> bitmap = ReadThemeBitmap(name, type);
  return bitmap ? *bitmap : wxNullBitmap;
}

wxBitmap* ImageUtil::GetBitmapResourceP(const wxString& name, wxBitmapType type) {
  return ReadThemeBitmap(name, type).release();
}

wxBitmap ImageUtil::GetBackgroundImageFromPosition(const wxBitmap& source, int x, int y, int width,
                                                   int height) {
  // An invalid source or a non-positive size returns the null bitmap before any conversion; the P
  // variant maps that to nullptr.
  if (!source.IsOk() || width <= 0 || height <= 0) return wxNullBitmap;
  return wxBitmap(CutImage(source.ConvertToImage(), x, y, width, height));
}

wxBitmap* ImageUtil::GetBackgroundImageFromPositionP(const wxBitmap& source, int x, int y,
                                                     int width, int height) {
  wxBitmap cut = GetBackgroundImageFromPosition(source, x, y, width, height);
  return cut.IsOk() ? new wxBitmap(cut) : nullptr;
}

void ImageUtil::ConvertMaskToAlpha(wxImage& image) {
  wxCHECK_RET(image.HasMask(), "image.HasMask()");
  wxCHECK_RET(!image.HasAlpha(), "!image.HasAlpha()");
  const unsigned char mr = image.GetMaskRed();
  const unsigned char mg = image.GetMaskGreen();
  const unsigned char mb = image.GetMaskBlue();
  image.InitAlpha();  // with a mask present this already derives alpha from it
  const size_t pixels = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
  const unsigned char* rgb = image.GetData();
  unsigned char* alpha = image.GetAlpha();
  for (size_t k = 0; k < pixels; ++k) {
    // Alpha is recomputed from the saved mask colour for every pixel, so it is exactly 0 or 255.
    // The mask is then dropped so it is not applied on top of the alpha.
    const bool masked = rgb[3 * k] == mr && rgb[3 * k + 1] == mg && rgb[3 * k + 2] == mb;
    alpha[k] = masked ? 0 : 255;
  }
  image.SetMask(false);
}

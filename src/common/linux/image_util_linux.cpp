// Picture decoding for previews: wxImage yields the same packed RGB layout
// the desktop image services give elsewhere, so no conversion is needed.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <wx/image.h>
#include <wx/log.h>

#include "common/image_util.h"
#include "common/picture_dimensions.h"

unsigned char* ImageUtil::GetImageRGBData(const wxString& path, int* width, int* height) {
  // A found picture may claim any size in its header; decoding it would
  // allocate for what it claims before finding out the rest is missing.
  const std::optional<gf::PictureSize> claimed =
      gf::PictureFileDimensions(std::string(path.fn_str()));
  if (!claimed || !gf::PictureSizeCanBeDecoded(*claimed)) return nullptr;
  wxLogNull quiet;
  wxImage image;
  if (!image.LoadFile(path, wxBITMAP_TYPE_ANY) || !image.IsOk()) return nullptr;
  const int w = image.GetWidth();
  const int h = image.GetHeight();
  const size_t size = static_cast<size_t>(w > 0 ? w : 0) * static_cast<size_t>(h > 0 ? h : 0) * 3;
  // malloc(0) may return nullptr, which would read as failure: keep one byte.
  auto* rgb = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
  if (!rgb) return nullptr;
  if (size > 0) std::memcpy(rgb, image.GetData(), size);
  if (width) *width = w;
  if (height) *height = h;
  return rgb;
}

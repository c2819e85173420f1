// Picture composition for the painted buttons, done on wxImage so alpha
// channels survive exactly (no drawing context in between).
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

// A width x height image, black; with `alpha` it is fully transparent.
wxImage DhBlankImage(int width, int height, bool alpha);
// Copies `src` into `dst` at (x, y), colour and alpha, clipped to `dst`.
// A masked source without alpha leaves its mask-coloured pixels out.
void DhPasteImage(wxImage& dst, const wxImage& src, int x, int y);
// `pattern` repeated from the top-left corner over width x height.
wxImage DhTileImage(const wxImage& pattern, int width, int height);
// The image of a bitmap with its mask turned into alpha, so every later step
// handles one kind of transparency.
wxImage DhImageWithAlpha(const wxBitmap& bitmap);

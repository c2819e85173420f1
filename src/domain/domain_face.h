// The theme description: DomainFace::LoadFace reads Themes/face.xml into
// gFaceConfigMap, the process-wide map from a path such as
// "/face/toolwindow/logo" to a rectangle. Colours keep red, green and blue in
// x, y and width; font sizes keep the point size in height; positions and
// sizes use the fields by their names.
//
// The map is filled once at start-up on the user-interface thread, before
// any window exists, and only read afterwards.
#pragma once

#include <cstdint>
#include <map>

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

struct FaceConfigMapCmp {
  bool operator()(const wxString& a, const wxString& b) const { return a.compare(b) < 0; }
};

// Rectangles are held by value: looking up a key the theme lacks gives an
// empty rectangle instead of a pointer nobody set.
using FaceConfigMap = std::map<wxString, wxRect, FaceConfigMapCmp>;
extern FaceConfigMap gFaceConfigMap;

class DomainFace {
 public:
  DomainFace() = default;
  ~DomainFace() = default;

  // -1 when the file cannot be opened (the map is unchanged), else 0, also
  // after a parse error: the entries read before it stay, and the error is
  // reported on standard error.
  static int32_t LoadFace(const wxString& path);

  // Whether the theme has the key; consumers that can do without a value ask.
  static bool HasKey(const wxString& path);
  // The colour kept in x, y, width (alpha 255).
  static wxColour Colour(const wxString& path);
};

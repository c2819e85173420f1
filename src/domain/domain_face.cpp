/*
 * Loads named rectangles from a settings file into the shared gFaceConfigMap and answers lookups
 * against that map. LoadFace feeds the file to the parser in 1024-byte blocks, and the parser's
 * callback stores each key. HasKey and Colour only read the map, so they find entries only after
 * LoadFace has run.
 */
#include "domain/domain_face.h"

#include <cstdio>

#include "common/file_util.h"
#include "domain/face_parser.h"

FaceConfigMap gFaceConfigMap;

int32_t DomainFace::LoadFace(const wxString& path) {
  FILE* file = FileUtil::WXfopen(path.utf8_str(), "r");
  if (!file) return -1;
  FaceParser parser([](const std::string& key, const FaceRect& r) {
    gFaceConfigMap[wxString::FromUTF8(key.c_str())] = wxRect(r.x, r.y, r.width, r.height);
  });
  char block[1024];
  for (;;) {
    const size_t n = std::fread(block, 1, sizeof block, file);
    // A short read marks the final block. A file whose size is an exact multiple of 1024 ends with
    // one more read that feeds 0 bytes as last.
    const bool last = n < sizeof block;
    if (!parser.Feed(block, n, last)) {
      std::fprintf(stderr, "%s at line %lu ->%s\n", parser.ErrorText().c_str(), parser.ErrorLine(),
                   static_cast<const char*>(path.utf8_str()));
      break;
    }
    if (last) break;
  }
  std::fclose(file);
  // Returns -1 only when the file cannot be opened. After a parse error, the entries stored before
  // it stay in the map.
  return 0;
}

bool DomainFace::HasKey(const wxString& path) {
  return gFaceConfigMap.find(path) != gFaceConfigMap.end();
}

wxColour DomainFace::Colour(const wxString& path) {
  const auto it = gFaceConfigMap.find(path);
  if (it == gFaceConfigMap.end()) return *wxBLACK;
  const wxRect& r = it->second;
  // A colour entry keeps red, green and blue in x, y and width; height is ignored and alpha is
  // always 255.
  return wxColour(static_cast<unsigned char>(r.x), static_cast<unsigned char>(r.y),
                  static_cast<unsigned char>(r.width), 255);
}

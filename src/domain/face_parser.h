// FaceParser: reads the theme description (face.xml) with Expat and hands
// each element that has attributes to a callback as a path and a rectangle.
//
// The path of an element is its parent's path + "/" + its name ("/face" for
// the root face). Attribute "x", "y" and "width" set those fields and any
// other attribute sets height; values are read like atoi. Elements without
// attributes report nothing but still name their children's paths. Text is
// ignored. Free of wxWidgets so the parser can be fuzzed on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct FaceRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class FaceParser {
 public:
  using Store = std::function<void(const std::string& path, const FaceRect& rect)>;

  explicit FaceParser(Store store);
  ~FaceParser();
  FaceParser(const FaceParser&) = delete;
  FaceParser& operator=(const FaceParser&) = delete;

  // Feeds one block; `last` ends the document. False after a parse error
  // (the error stays; later calls return false at once).
  bool Feed(const char* data, size_t size, bool last);

  std::string ErrorText() const;
  unsigned long ErrorLine() const;

  // atoi's reading of an attribute value, without its undefined overflow:
  // values beyond the 32-bit range are clamped.
  static int32_t ParseInt(const char* text);

  struct State;  // Expat's user data; defined in the .cpp file

 private:
  std::unique_ptr<State> state_;
};

/*
 * Turns a kind bit set into a comma-joined type list. Bits are tested in table order, so 5 gives
 * the picture names followed by the document names, and bits other than 1, 2 and 4 add nothing.
 */
#include "carve/kinds.h"

namespace carve {

std::string TypeListForKinds(unsigned kinds) {
  static const struct {
    unsigned bit;
    const char* names;
  } kKinds[] = {
      {1, "jpg,png,gif,bmp"},
      {2, "mpg,avi,wmv,mov,wav,vjpeg,rif"},
      {4, "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd"},
  };
  std::string list;
  for (const auto& kind : kKinds) {
    if (!(kinds & kind.bit)) continue;
    if (!list.empty()) list += ",";
    list += kind.names;
  }
  return list;
}

}  // namespace carve

// The type list the recovery service builds from a kind bit set.
#pragma once

#include <string>

namespace carve {

// 1 pictures, 2 media, 4 documents; 0 (or no known bit) gives "" (all types).
std::string TypeListForKinds(unsigned kinds);

}  // namespace carve

// Where quick mode looks for QuickTime files. A movie starts at a block
// boundary with its first atom's size, so the atom's type, which the mov and
// vjpeg headers match, lies 4 bytes into the block; the hit is that type.
#pragma once

#include <cstdint>

#include "carving/carving.h"

// Bytes into a block at which quick mode compares the type's header: 4 for
// the QuickTime types, 0 for every other type.
uint64_t quick_header_shift(const SearchSpec& spec);

#include "carving/extractors.h"
#include "carving/search_spec.h"

const uint8_t* extract_file(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                            uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  // No default: the compiler names a type code that has no case here.
  switch (static_cast<TypeId>(spec->type_id)) {
    case TypeId::kJpeg:
      return extract_jpeg(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kGif:
      return extract_gif(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kBmp:
      return extract_bmp(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kPng:
      return extract_png(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kMpg:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kPdf:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kDoc:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kAvi:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kWmv:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kHtm:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kZip:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kMov:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kXls:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kPpt:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kCpp:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kOle:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kRif:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kWav:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kVjpeg:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kSxw:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kSxc:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kSxi:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kRar:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kExe:
      return nullptr;  // wired when the document and media extractors land
    case TypeId::kWpd:  // no extractor: a wpd header never yields a file
      return nullptr;
  }
  return nullptr;
}

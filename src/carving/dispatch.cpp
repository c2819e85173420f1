/*
 * Routes each header hit to the extractor for its spec's type_id, passing the scanner's arguments
 * through unchanged and returning the extractor's resume position or nullptr. Several types share
 * one extractor that takes a variant name (the OLE, RIFF and ZIP families). Some cases overwrite
 * the spec's extension before the call, so those hits are reported under a shared extension unless
 * the extractor changes it again. A wpd hit, or a type code with no case, yields nullptr.
 */
#include "carving/extractors.h"
#include "carving/search_spec.h"

// Its signature matches Extractor, so it can stand wherever a single extractor is expected.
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
      return extract_mpg(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kPdf:
      return extract_pdf(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kDoc:
      return extract_ole(state, found_offset, found_at, remaining, spec, chunk_offset, "doc");
    case TypeId::kAvi:
      return extract_riff(state, found_offset, found_at, remaining, spec, chunk_offset, "avi");
    case TypeId::kWmv:
      return extract_wmv(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kHtm:
      return extract_htm(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kZip:
      // "all" takes any ZIP archive, while the sxw, sxc and sxi cases below ask the same extractor
      // for one variant only.
      return extract_zip(state, found_offset, found_at, remaining, spec, chunk_offset, "all");
    case TypeId::kMov:
      return extract_mov(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kXls:
      // Unlike doc and ppt, xls files are reported as "ole"; the assignment stays on the spec, so
      // later hits of this type start from it too.
      spec->extension = "ole";
      return extract_ole(state, found_offset, found_at, remaining, spec, chunk_offset, "xls");
    case TypeId::kPpt:
      return extract_ole(state, found_offset, found_at, remaining, spec, chunk_offset, "ppt");
    case TypeId::kCpp:
      return extract_cpp(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kOle:
      spec->extension = "ole";
      return extract_ole(state, found_offset, found_at, remaining, spec, chunk_offset, "all");
    case TypeId::kRif:
      spec->extension = "rif";
      return extract_riff(state, found_offset, found_at, remaining, spec, chunk_offset, "all");
    // WAV hits share the "rif" extension with the generic RIFF case above.
    case TypeId::kWav:
      spec->extension = "rif";
      return extract_riff(state, found_offset, found_at, remaining, spec, chunk_offset, "wav");
    // Reuses the mov extractor, like the kMov case.
    case TypeId::kVjpeg:
      return extract_mov(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kSxw:
      return extract_zip(state, found_offset, found_at, remaining, spec, chunk_offset, "sxw");
    case TypeId::kSxc:
      return extract_zip(state, found_offset, found_at, remaining, spec, chunk_offset, "sxc");
    case TypeId::kSxi:
      return extract_zip(state, found_offset, found_at, remaining, spec, chunk_offset, "sxi");
    case TypeId::kRar:
      return extract_rar(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kExe:
      return extract_exe(state, found_offset, found_at, remaining, spec, chunk_offset);
    case TypeId::kWpd:  // no extractor: a wpd header never yields a file
      return nullptr;
  }
  // Reached only for a type_id value that matches no case, since every case returns.
  return nullptr;
}

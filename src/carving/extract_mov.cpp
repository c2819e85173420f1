// QuickTime movies and ISO media files (MOV, MP4, M4V, 3GP). The hit is the
// type of the file's first atom, so the file starts 4 bytes earlier, with
// that atom's size. The top-level atoms are walked by their sizes while their
// types are ones a movie holds at the top level; a movie counts only when
// one of them was its media data ("mdat").
#include "carving/extract_mov.h"

#include <cstring>

#include "carving/bytes.h"
#include "carving/extract_support.h"
#include "carving/extractors.h"
#include "carving/search_spec.h"

namespace {

constexpr uint64_t kAtomHead = 8;  // size and type

bool is_movie_atom(const uint8_t* type) {
  static const char* const kTypes[] = {"free", "mdat", "wide", "PICT", "trak", "moov",
                                       // ISO media files place these at the top level too.
                                       "skip", "uuid", "meta"};
  for (const char* known : kTypes)
    if (std::memcmp(type, known, 4) == 0) return true;
  return std::memcmp(type, "mp3", 3) == 0;
}

bool is_first_atom(const uint8_t* type) {
  return std::memcmp(type, "ftyp", 4) == 0 || std::memcmp(type, "moov", 4) == 0 ||
         std::memcmp(type, "pnot", 4) == 0;
}

// True when `offset` is where one of the movie's own top-level atoms starts.
bool own_atom_at(const carving::ByteSpan& movie, uint64_t offset) {
  uint64_t atom = 0;
  uint32_t size = 0;
  while (atom < offset && movie.Be32(atom, &size) && size >= kAtomHead) atom += size;
  return atom == offset;
}

// Offset in the movie of the first block after its first where another
// movie starts (its first atom's type 4 bytes into the block), 0 when there
// is none. Such a movie was written over this one after it was deleted.
uint64_t later_movie_inside(const carving::ByteSpan& movie, uint64_t size, uint64_t block,
                            uint64_t input_offset) {
  for (uint64_t at = block - input_offset % block; at + kAtomHead <= size; at += block) {
    uint32_t atom_size = 0;
    if (is_first_atom(movie.data() + at + 4) && movie.Be32(at, &atom_size) &&
        atom_size >= kAtomHead && !own_atom_at(movie, at))
      return at;
  }
  return 0;
}

}  // namespace

uint64_t quick_header_shift(const SearchSpec& spec) {
  TypeId type = static_cast<TypeId>(spec.type_id);
  return type == TypeId::kMov || type == TypeId::kVjpeg ? 4 : 0;
}

const uint8_t* extract_mov(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const uint8_t* past_header = carving::skip_from(found_at, remaining, spec->header_len);
  // The first atom's size lies before the hit; without it there is no movie.
  if (found_offset < 4) return past_header;
  const uint8_t* start = found_at - 4;
  const uint64_t available = remaining + 4;
  carving::ByteSpan movie(start, available);
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);

  uint64_t atom = 0;
  bool mdat_seen = false;
  const uint64_t file_offset = found_offset + chunk_offset - 4;
  auto end_at = [&](uint64_t end) {
    if (!mdat_seen) return start + end;
    uint64_t later =
        later_movie_inside(movie, end, static_cast<uint64_t>(state->block), file_offset);
    if (later != 0) return start + later;
    write_to_disk(state, spec, end, start, file_offset);
    return start + end;
  };
  for (;;) {
    uint32_t size = 0;
    if (!movie.Be32(atom, &size)) return last_buffer ? past_header : nullptr;
    if (size < kAtomHead || size > spec->max_len)
      return carving::skip_from(start, available, atom + kAtomHead);
    uint64_t next = atom + size;
    if (next > available) {
      if (available < spec->max_len && !last_buffer) return nullptr;
      return carving::skip_from(start, available, atom + kAtomHead);
    }
    if (available - next < kAtomHead) {
      // The next atom's head is not in the buffer: more atoms may follow
      // unless this is as far as the input or the window goes.
      if (!last_buffer) return nullptr;
      return end_at(next);
    }
    const uint8_t* type = start + next + 4;
    if (std::memcmp(type, "mdat", 4) == 0) mdat_seen = true;
    if (!is_movie_atom(type)) return end_at(next);
    atom = next;
  }
}

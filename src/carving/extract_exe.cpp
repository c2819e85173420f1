// Windows executables and libraries (PE32 and PE32+). The DOS header points
// at the PE header; the file ends with the furthest of the section data, the
// COFF symbol and string tables and the certificate table (Authenticode
// signatures are appended after the sections).
#include "carving/bytes.h"
#include "carving/extract_support.h"
#include "carving/extractors.h"

namespace {

using carving::ByteSpan;

constexpr uint64_t kMinBuffer = 100;
constexpr uint16_t kMaxPeOffset = 1000;
constexpr uint64_t kCoffHeader = 24;  // "PE\0\0" and the file header
constexpr uint64_t kSectionEntry = 40;
constexpr uint64_t kClassicOptionalHeader = 224;
constexpr uint64_t kMinFile = 512;
constexpr uint64_t kMaxFile = 4194304;
constexpr uint16_t kExecutableImage = 0x0002;
constexpr uint16_t kSystemFile = 0x1000;
constexpr uint16_t kLibrary = 0x2000;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint64_t kSymbolSize = 18;

uint64_t furthest(uint64_t a, uint64_t b) { return a > b ? a : b; }

// End of the section data in the file.
uint64_t sections_end(const ByteSpan& pe, uint64_t table, uint16_t count) {
  uint64_t end = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t raw_size = 0, raw_offset = 0;
    pe.Le32(table + i * kSectionEntry + 16, &raw_size);
    pe.Le32(table + i * kSectionEntry + 20, &raw_offset);
    if (raw_size != 0) end = furthest(end, uint64_t{raw_offset} + raw_size);
  }
  return end;
}

// End of the certificate table (data directory 4), which holds a file
// offset rather than an address; 0 when there is none.
uint64_t certificate_end(const ByteSpan& pe, uint64_t optional, uint16_t optional_size) {
  uint16_t magic = 0;
  if (!pe.Le16(optional, &magic)) return 0;
  uint64_t directories = magic == kPe32Magic ? 96 : magic == kPe32PlusMagic ? 112 : 0;
  if (directories == 0) return 0;
  uint32_t count = 0, offset = 0, size = 0;
  if (!pe.Le32(optional + directories - 4, &count) || count <= 4) return 0;
  uint64_t entry = directories + 4 * 8;
  if (entry + 8 > optional_size) return 0;
  if (!pe.Le32(optional + entry, &offset) || !pe.Le32(optional + entry + 4, &size)) return 0;
  return offset != 0 && size != 0 ? uint64_t{offset} + size : 0;
}

// End of the COFF symbol table and the string table after it (left in by
// GNU tools in builds with debug information); 0 when there is none.
uint64_t symbols_end(const ByteSpan& pe, uint64_t coff, uint64_t data_end) {
  uint32_t pointer = 0, count = 0, strings = 0;
  if (!pe.Le32(coff + 12, &pointer) || !pe.Le32(coff + 16, &count) || pointer == 0) return 0;
  // The tables follow the section data; a pointer into it is a stale field.
  if (pointer < data_end) return 0;
  uint64_t table_end = uint64_t{pointer} + uint64_t{count} * kSymbolSize;
  if (!pe.Le32(table_end, &strings) || strings < 4) return table_end;
  return table_end + strings;
}

}  // namespace

const uint8_t* extract_exe(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset) {
  const bool last_buffer = carving::is_last_buffer(state, found_offset, chunk_offset, remaining);
  auto more_or = [&](const uint8_t* skip) { return last_buffer ? skip : nullptr; };
  if (remaining < kMinBuffer) return more_or(carving::skip_from(found_at, remaining, 2));
  ByteSpan pe(found_at, remaining);

  uint16_t pe_offset = 0;
  pe.Le16(60, &pe_offset);
  if (pe_offset == 0 || pe_offset > kMaxPeOffset)
    return carving::skip_from(found_at, remaining, 60);
  const uint64_t coff = pe_offset;
  const uint8_t* at_coff = carving::skip_from(found_at, remaining, coff);
  uint16_t sections = 0, optional_size = 0, characteristics = 0;
  if (!pe.Le16(coff + 6, &sections) || !pe.Le16(coff + 20, &optional_size) ||
      !pe.Le16(coff + 22, &characteristics))
    return more_or(at_coff);
  if (!pe.Equals(coff, "PE", 2)) return at_coff;
  const uint64_t table = coff + kCoffHeader + optional_size;
  if (!pe.Has(table, uint64_t{sections} * kSectionEntry)) return more_or(at_coff);

  const bool library = (characteristics & kLibrary) != 0;
  if (!library && !(characteristics & (kExecutableImage | kSystemFile))) return at_coff;
  if (sections == 0)
    return carving::skip_from(found_at, remaining,
                              coff + kCoffHeader + kClassicOptionalHeader + 60);

  uint64_t end = sections_end(pe, table, sections);
  const uint64_t after_table = coff + kCoffHeader + kClassicOptionalHeader +
                               (sections > 1 ? sections * kSectionEntry : kSectionEntry);
  if (end < kMinFile || end > kMaxFile)
    return carving::skip_from(found_at, remaining, after_table + 60);
  end = furthest(end, certificate_end(pe, coff + kCoffHeader, optional_size));
  end = furthest(end, symbols_end(pe, coff, end));
  if (end > kMaxFile) return carving::skip_from(found_at, remaining, after_table + 60);
  // The whole file must be in the buffer; the scanner's window for this type
  // covers the largest file accepted here.
  if (end > remaining) return more_or(carving::skip_from(found_at, remaining, after_table + 60));

  if (library) {
    carving::ScopedExtension as_dll(spec, "dll");
    write_to_disk(state, spec, end, found_at, found_offset + chunk_offset);
  } else {
    write_to_disk(state, spec, end, found_at, found_offset + chunk_offset);
  }
  return found_at + end;
}

// The table of carvable types of a run: registration by name, the built-in
// types and the "all" set, and the skip tables of the byte search.
#pragma once

#include <cstdint>

#include "carving/scan_state.h"

// Type codes; they select the extractor in extract_file.
enum class TypeId : int32_t {
  kJpeg = 0,
  kGif = 1,
  kBmp = 2,
  kMpg = 3,
  kPdf = 4,
  kDoc = 5,
  kAvi = 6,
  kWmv = 7,
  kHtm = 8,
  kZip = 9,
  kMov = 10,
  kXls = 11,
  kPpt = 12,
  kWpd = 13,
  kCpp = 14,
  kOle = 15,
  kRif = 17,
  kWav = 18,
  kVjpeg = 19,
  kSxw = 20,
  kSxc = 21,
  kSxi = 22,
  kPng = 24,
  kRar = 25,
  kExe = 26,
};

// Fills the next table entry (copies of name, header and footer; both skip
// tables built), creates its type folder under the run's partition folder and
// returns the entry's index, or -1 when the table is full.
int init_builtin(ScanState* state, int32_t type_id, const char* extension,
                 const uint8_t* header, const uint8_t* footer, int32_t header_len,
                 int32_t footer_len, uint64_t max_len, int32_t case_sensitive);

// With bytes == nullptr clears the entry's markers; otherwise stores the next
// marker and its skip table. Returns false when the index or the marker slots
// are out of range.
bool add_marker(ScanState* state, int index, const uint8_t* bytes, int32_t length);

// Registers the named built-in type ("all" registers the "all" set). A
// max_len of 0 keeps the type's default. Returns 1 when the name is known,
// 0 otherwise (nothing is registered then).
int set_search_def(ScanState* state, const char* name, uint64_t max_len);

// Further byte strings that start a file of the type, looked for where its
// header is looked for, with the type's case rule and no wildcard:
//   mov  "ftyp", the first atom of ISO media files (MOV, MP4, M4V, 3GP);
//   htm  "<!doctype html", which starts most pages written today;
//   rar  "Rar!" 1A 07 01 00, the signature of RAR 5 archives;
//   cpp  "/*" and "//", a source file that opens with a comment.
// Only a type registered with its built-in header has them. Returns their
// count and fills `out`.
struct HeaderBytes {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};
constexpr int kMaxOtherHeaders = 2;
int other_headers(const SearchSpec& spec, HeaderBytes out[kMaxOtherHeaders]);

// True for the names set_search_def accepts.
bool is_known_type(const char* name);

// Registers the 14 types of the "all" set.
void init_all(ScanState* state);

// Skip table of `pattern` (see bm_search_skipn): every entry is the distance
// from the byte's last occurrence to the pattern's end, `length` for bytes
// that do not occur; a wildcard byte resets all entries at its position.
void init_bm_table(const uint8_t* pattern, int32_t* table, int32_t length, int case_sensitive,
                   int reverse, uint8_t wildcard = '?');

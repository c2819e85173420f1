/*
 * Builds the run's table of carvable types. A name is looked up among the built-in types, or "all"
 * expands to a fixed list of them. The entry is copied into the next SearchSpec slot, with skip
 * tables built for its header and footer, and its marker strings are added with their own tables.
 * A type folder is then created under the partition folder when the run has one. other_headers
 * offers a spec's extra start strings only while its header is still the built-in one.
 */
#include "carving/search_spec.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// A byte string with an explicit length, so embedded zero bytes belong to it; kNone (null, 0)
// marks an absent footer or marker.
struct Bytes {
  const char* data;
  int32_t len;
};

struct BuiltinType {
  const char* name;
  const char* alias;      // second accepted name, or nullptr
  TypeId type_id;
  const char* extension;
  Bytes header;
  Bytes footer;
  // In MiB; set_search_def multiplies it by kMiB when no size is passed.
  uint64_t max_len_mib;
  int32_t case_sensitive;
  // Slots not given in an entry stay null and are skipped at registration.
  Bytes markers[4];
};

constexpr Bytes kNone{nullptr, 0};
constexpr Bytes kOleHeader{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0\0\0\0\0", 16};
constexpr Bytes kRiff{"RIFF", 4};
constexpr Bytes kInfo{"INFO", 4};
constexpr Bytes kZipHeader{"PK\x03\x04", 4};
constexpr Bytes kZipFooter{"PK\x05\x06", 4};

// The built-in types. Registration copies an entry into the run's table.
const BuiltinType kBuiltinTypes[] = {
    {"jpg", "jpeg", TypeId::kJpeg, "jpg", {"\xFF\xD8\xFF", 3}, {"\xFF\xD9", 2}, 20, 1, {}},
    {"gif", nullptr, TypeId::kGif, "gif", {"GIF8", 4}, {"\0;", 2}, 1, 1, {{"\0\0;", 3}}},
    {"bmp", nullptr, TypeId::kBmp, "bmp", {"BM", 2}, kNone, 64, 1, {}},
    {"png", nullptr, TypeId::kPng, "png", {"\x89PNG\r\n\x1A\n", 8}, {"IEND", 4}, 20, 1, {}},
    {"mpg", "mpeg", TypeId::kMpg, "mpg", {"\0\0\x01\xBA", 4}, {"\0\0\x01\xB9", 4}, 50, 1,
     {{"\0\0\x01", 3}}},
    {"avi", nullptr, TypeId::kAvi, "avi", kRiff, kInfo, 20, 1, {}},
    {"wav", nullptr, TypeId::kWav, "wav", kRiff, kInfo, 20, 1, {}},
    {"rif", nullptr, TypeId::kRif, "rif", kRiff, kInfo, 20, 1, {}},
    {"wmv", nullptr, TypeId::kWmv, "wmv", {"\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8},
     {"\xA1\xDC\xAB\x8C\x47\xA9", 6}, 20, 1, {}},
    {"mov", nullptr, TypeId::kMov, "mov", {"moov", 4}, kNone, 40, 1, {}},
    {"vjpeg", nullptr, TypeId::kVjpeg, "mov", {"pnot", 4}, kNone, 40, 1, {}},
    {"pdf", nullptr, TypeId::kPdf, "pdf", {"%PDF-1.", 7}, {"%%EOF", 5}, 20, 1,
     {{"/L ", 3}, {"obj", 3}, {"/Linearized", 11}, {"/Length", 7}}},
    {"doc", nullptr, TypeId::kDoc, "doc", kOleHeader, kNone, 20, 1, {}},
    {"xls", nullptr, TypeId::kXls, "xls", kOleHeader, kNone, 10, 1, {}},
    {"ppt", nullptr, TypeId::kPpt, "ppt", kOleHeader, kNone, 10, 1, {}},
    {"ole", "office", TypeId::kOle, "ole", kOleHeader, kNone, 10, 1, {}},
    {"htm", "html", TypeId::kHtm, "htm", {"<html", 5}, {"</html>", 7}, 1, 0, {}},
    {"cpp", nullptr, TypeId::kCpp, "cpp", {"#include", 8}, {"char", 4}, 1, 1, {{"int", 3}}},
    {"zip", nullptr, TypeId::kZip, "zip", kZipHeader, kZipFooter, 100, 1, {}},
    {"sxw", nullptr, TypeId::kSxw, "sxw", kZipHeader, kZipFooter, 10, 1, {}},
    {"sxc", nullptr, TypeId::kSxc, "sxc", kZipHeader, kZipFooter, 10, 1, {}},
    {"sxi", nullptr, TypeId::kSxi, "sxi", kZipHeader, kZipFooter, 10, 1, {}},
    {"rar", nullptr, TypeId::kRar, "rar", {"Rar!\x1A\x07\0", 7}, {"\0\0\0\0\0\0\0\0", 8}, 100, 1,
     {}},
    {"exe", nullptr, TypeId::kExe, "exe", {"MZ", 2}, kNone, 1, 1, {}},
    {"wpd", nullptr, TypeId::kWpd, "wpd", {"\xFFWPC", 4}, kNone, 1, 1, {}},
};

// Further headers of some types (see other_headers).
struct OtherHeaders {
  TypeId type_id;
  Bytes headers[kMaxOtherHeaders];
};
const OtherHeaders kOtherHeaders[] = {
    {TypeId::kMov, {{"ftyp", 4}}},
    {TypeId::kHtm, {{"<!doctype html", 14}}},
    {TypeId::kRar, {{"Rar!\x1A\x07\x01\0", 8}}},
    {TypeId::kCpp, {{"/*", 2}, {"//", 2}}},
};

// The "all" set, in registration order, with the sizes that differ from the
// table's defaults (0 keeps the default).
struct AllSetEntry {
  const char* name;
  uint64_t max_len_mib;
};
// Worked sizes: "wmv" registers with 40 MiB instead of the table's 20, "ole" with 5 instead of 10
// and "pdf" with 40 instead of 20; a 0 reaches set_search_def as 0 and so keeps the table's size.
const AllSetEntry kAllSet[] = {
    {"jpg", 0}, {"gif", 0}, {"bmp", 0}, {"wmv", 40}, {"mov", 0}, {"rif", 0}, {"htm", 0},
    {"ole", 5}, {"zip", 0}, {"rar", 0}, {"exe", 0},  {"png", 0}, {"mpg", 0}, {"pdf", 40},
};

// Linear scan in table order on name or alias, e.g. "jpeg" returns the jpg entry; nullptr when
// nothing matches.
const BuiltinType* FindBuiltin(std::string_view name) {
  for (const BuiltinType& type : kBuiltinTypes) {
    if (name == type.name || (type.alias && name == type.alias)) return &type;
  }
  return nullptr;
}

const uint8_t* AsBytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Each type id occurs in only one entry of kBuiltinTypes, so the first match is the only one.
const BuiltinType* FindBuiltinById(int32_t type_id) {
  for (const BuiltinType& type : kBuiltinTypes)
    if (static_cast<int32_t>(type.type_id) == type_id) return &type;
  return nullptr;
}

// Does nothing when the run has no partition folder. Types sharing an extension, such as mov and
// vjpeg ("mov"), each get a folder of their own; the spec keeps a pointer to it.
void CreateTypeFolder(ScanState* state, SearchSpec* spec) {
  if (!state->partition_folder) return;
  auto* folder = new sPodDir();
  folder->name = spec->extension;
  AppendPodDir(state->partition_folder, folder);
  spec->type_folder = folder;
}

}  // namespace

// Example: "GIF8", non-reverse, gives G=3, I=2, F=1, '8'=0 and 4 for every other byte. With
// reverse set, the shift is the position from the pattern's start instead.
void init_bm_table(const uint8_t* pattern, int32_t* table, int32_t length, int case_sensitive,
                   int reverse, uint8_t wildcard) {
  // Filled before the length check, so an empty pattern leaves every entry at 0.
  for (int i = 0; i < 256; ++i) table[i] = length;
  if (length <= 0) return;
  for (int32_t i = 0; i < length; ++i) {
    int32_t shift = reverse ? i : length - 1 - i;
    uint8_t byte = pattern[i];
    // Example "A?C" with wildcard '?': A gets 2, then the wildcard at position 1 sets all 256
    // entries to 1, overwriting A's 2, and C gets 0.
    if (byte == wildcard) {
      for (int b = 0; b < 256; ++b) table[b] = shift;
    }
    table[byte] = shift;
    // Folding gives the lower- and upper-case forms the same shift, so either case of a letter
    // skips alike.
    if (!case_sensitive) {
      table[static_cast<uint8_t>(std::tolower(byte))] = shift;
      table[static_cast<uint8_t>(std::toupper(byte))] = shift;
    }
  }
}

int init_builtin(ScanState* state, int32_t type_id, const char* extension,
                 const uint8_t* header, const uint8_t* footer, int32_t header_len,
                 int32_t footer_len, uint64_t max_len, int32_t case_sensitive) {
  if (state->spec_count >= kMaxSearchSpecs) return -1;
  int index = state->spec_count;
  // Slots beyond spec_count that already exist are reset and reused rather than appended, so the
  // vector can be longer than spec_count.
  if (static_cast<size_t>(index) < state->search_spec.size())
    state->search_spec[static_cast<size_t>(index)] = SearchSpec();
  else
    state->search_spec.emplace_back();
  SearchSpec& spec = state->search_spec[static_cast<size_t>(index)];
  spec.extension = extension;
  spec.type_id = type_id;
  spec.max_len = max_len;
  // The spec holds its own copies, so the caller's buffers need not outlive the call; the skip
  // tables are built from these copies. With footer_len 0 the footer stays empty and its table is
  // all zeros.
  spec.header.assign(header, header + header_len);
  spec.header_len = header_len;
  if (footer_len > 0) spec.footer.assign(footer, footer + footer_len);
  spec.footer_len = footer_len;
  spec.case_sensitive = case_sensitive;
  init_bm_table(spec.header.data(), spec.header_table, header_len, case_sensitive, 0,
                state->wildcard);
  init_bm_table(spec.footer.data(), spec.footer_table, footer_len, case_sensitive, 0,
                state->wildcard);
  ++state->spec_count;
  CreateTypeFolder(state, &spec);
  return index;
}

bool add_marker(ScanState* state, int index, const uint8_t* bytes, int32_t length) {
  // Only registered indexes are accepted.
  if (index < 0 || index >= state->spec_count) return false;
  SearchSpec& spec = state->search_spec[index];
  if (!bytes) {
    // Only the count is reset; the stored values stay but are no longer used.
    spec.marker_count = 0;
    return true;
  }
  // Fails when every marker slot is taken or the length is negative; a length of 0 is stored.
  if (spec.marker_count >= kMaxMarkers || length < 0) return false;
  Marker& marker = spec.markers[spec.marker_count];
  marker.value.assign(bytes, bytes + length);
  marker.len = length;
  // Markers fold no case, whatever the type's rule.
  init_bm_table(marker.value.data(), marker.table, length, 1, 0, state->wildcard);
  ++spec.marker_count;
  return true;
}

int set_search_def(ScanState* state, const char* name, uint64_t max_len) {
  if (!name) return 0;
  // Returns 1 even when the table fills partway through the set.
  if (std::strcmp(name, "all") == 0) {
    init_all(state);
    return 1;
  }
  const BuiltinType* type = FindBuiltin(name);
  if (!type) return 0;
  // E.g. "jpg" with max_len 0 gets 20 * kMiB.
  uint64_t length = max_len ? max_len : type->max_len_mib * kMiB;
  int index = init_builtin(state, static_cast<int32_t>(type->type_id), type->extension,
                           AsBytes(type->header.data), AsBytes(type->footer.data),
                           type->header.len, type->footer.len, length, type->case_sensitive);
  // A full table makes a known name report 0, and nothing is registered.
  if (index < 0) return 0;
  // add_marker's result is ignored, so a marker that finds no free slot is dropped silently.
  for (const Bytes& marker : type->markers) {
    if (marker.data) add_marker(state, index, AsBytes(marker.data), marker.len);
  }
  return 1;
}

int other_headers(const SearchSpec& spec, HeaderBytes out[kMaxOtherHeaders]) {
  const BuiltinType* type = FindBuiltinById(spec.type_id);
  // A spec whose header was changed from the built-in one, or whose id has no built-in entry, gets
  // no extra headers.
  if (type == nullptr || spec.header.size() != static_cast<size_t>(type->header.len) ||
      std::memcmp(spec.header.data(), type->header.data, spec.header.size()) != 0)
    return 0;
  int count = 0;
  for (const OtherHeaders& entry : kOtherHeaders) {
    if (static_cast<int32_t>(entry.type_id) != spec.type_id) continue;
    // Null slots are skipped, so cpp yields 2 and mov, htm and rar yield 1 each; the count never
    // exceeds kMaxOtherHeaders.
    for (const Bytes& header : entry.headers)
      if (header.data)
        out[count++] = HeaderBytes{AsBytes(header.data), static_cast<uint64_t>(header.len)};
  }
  return count;
}

bool is_known_type(const char* name) {
  return name && (std::strcmp(name, "all") == 0 || FindBuiltin(name) != nullptr);
}

void init_all(ScanState* state) {
  // Registered one by one in list order; once the table is full, the remaining names fail
  // silently.
  for (const AllSetEntry& entry : kAllSet) set_search_def(state, entry.name, entry.max_len_mib * kMiB);
}

// Returns only the requested bits (nonzero if any is set); set_mode only ORs bits in and never
// clears them.
uint64_t get_mode(const ScanState* state, uint64_t bits) { return state->mode & bits; }
void set_mode(ScanState* state, uint64_t bits) { state->mode |= bits; }

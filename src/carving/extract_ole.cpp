// Compound documents (OLE2 structured storage): Word, Excel, PowerPoint,
// Access, Visio, StarOffice and every other program that stores its files in
// this container. The extractor checks the header, gathers the list of FAT
// sectors, walks and parses the directory to name the file by its streams,
// and takes the file's length from the FAT: the file ends with the last
// sector the FAT marks as used.
#include "carving/extract_ole.h"

#include <cstring>
#include <new>

#include "carving/bytes.h"
#include "carving/extract_support.h"
#include "carving/extractors.h"
#include "carving/scan_state.h"

namespace carving {

void* ole_default_allocate(size_t bytes) { return ::operator new(bytes, std::nothrow); }
void ole_default_release(void* block) { ::operator delete(block); }

void OleWorkArea::Reset() {
  fat.reset();
  fat_capacity = 0;
  fat_count = 0;
  std::memset(block_list, 0, sizeof block_list);
  curr_fat_block = -1;
  std::memset(buffer, 0, sizeof buffer);
  dirlist.reset();
  dir_capacity = 0;
  dir_count = 0;
  highblk = 0;
}

OleWorkArea* ole_work_area(ScanState* state) {
  if (!state->ole_work_area) {
    OleWorkArea* area = new (std::nothrow) OleWorkArea;
    if (area == nullptr) return nullptr;
    state->ole_work_area =
        std::shared_ptr<void>(area, [](void* p) { delete static_cast<OleWorkArea*>(p); });
  }
  return static_cast<OleWorkArea*>(state->ole_work_area.get());
}

}  // namespace carving

namespace {

using carving::ByteSpan;
using carving::kOleEntriesPerSector;
using carving::kOleSectorSize;
using carving::OleDirEntry;
using carving::OleWorkArea;

constexpr int32_t kEndOfChain = -2;
constexpr int32_t kFreeSector = -1;
constexpr uint32_t kMaxDirectorySteps = 301;
constexpr uint32_t kMaxFatListSectors = 100;
// The classic limit of 100 FAT sectors covers files up to 6.25 MiB; a type
// with a larger max_len accepts as many FAT sectors as its largest file needs.
constexpr uint32_t kClassicMaxFatSectors = 100;
constexpr uint64_t kBytesPerFatSector = uint64_t{kOleEntriesPerSector} * kOleSectorSize;

// Why a step could not go on.
enum class Step {
  kOk,
  kPastBuffer,  // needs bytes past the buffer: the file may still be whole
  kBad,         // the structure is broken or too large for the type
};

uint64_t round_up(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

uint32_t max_fat_sectors(uint64_t max_len) {
  uint64_t needed = (max_len + kBytesPerFatSector - 1) / kBytesPerFatSector;
  return static_cast<uint32_t>(needed > kClassicMaxFatSectors ? needed : kClassicMaxFatSectors);
}

bool valid_ole_header(const ByteSpan& doc, uint64_t max_len) {
  uint16_t reserved16 = 1, mini_shift = 0, sector_shift = 0;
  uint32_t reserved1 = 1, reserved2 = 1, fat_sectors = 0, fat_list_sectors = 0;
  if (!doc.Le16(34, &reserved16) || !doc.Le32(36, &reserved1) || !doc.Le32(40, &reserved2) ||
      !doc.Le16(32, &mini_shift) || !doc.Le16(30, &sector_shift) || !doc.Le32(44, &fat_sectors) ||
      !doc.Le32(72, &fat_list_sectors))
    return false;
  return reserved16 == 0 && reserved1 == 0 && reserved2 == 0 && mini_shift == 6 &&
         sector_shift == 9 && fat_sectors >= 1 && fat_sectors <= max_fat_sectors(max_len) &&
         fat_list_sectors <= kMaxFatListSectors;
}

// Reads the sectors of one candidate document out of the extractor's buffer.
class OleDocument {
 public:
  OleDocument(ByteSpan doc, OleWorkArea* area, uint64_t max_len)
      : doc_(doc), area_(area), max_len_(max_len) {}

  // Sector n (the header is sector -1) into `out`.
  Step ReadSector(int64_t n, uint8_t* out) {
    if (n < -1) return Step::kBad;
    uint64_t offset = static_cast<uint64_t>(n + 1) * kOleSectorSize;
    if (offset + kOleSectorSize > max_len_) return Step::kBad;
    if (!doc_.Has(offset, kOleSectorSize)) return Step::kPastBuffer;
    std::memcpy(out, doc_.data() + offset, kOleSectorSize);
    if (n + 1 > area_->highblk) area_->highblk = n + 1;
    return Step::kOk;
  }

  // The FAT entry of sector n, loading the FAT sector that holds it.
  Step Link(int64_t n, int32_t* next) {
    if (n < 0) return Step::kBad;
    uint64_t index = static_cast<uint64_t>(n) / kOleEntriesPerSector;
    if (index >= area_->fat_count) return Step::kBad;
    int32_t fat_sector = area_->fat.get()[index];
    if (fat_sector != area_->curr_fat_block) {
      Step read = ReadSector(fat_sector, area_->block_list);
      if (read != Step::kOk) return read;
      area_->curr_fat_block = fat_sector;
    }
    *next =
        static_cast<int32_t>(carving::htoi(area_->block_list + (n % kOleEntriesPerSector) * 4, 1));
    return Step::kOk;
  }

 private:
  ByteSpan doc_;
  OleWorkArea* area_;
  uint64_t max_len_;
};

// Where a call ended: a file of `size` bytes of the given kind, or a skip to
// `skip` bytes after the header, or none.
struct OleResult {
  enum Kind { kFile, kSkip, kNone } what = kNone;
  uint64_t skip = 0;
  uint64_t size = 0;
  const char* kind = nullptr;
};

OleResult skip_to(uint64_t offset) { return {OleResult::kSkip, offset, 0, nullptr}; }
OleResult none() { return {}; }
OleResult fail(Step step, uint64_t offset) {
  return step == Step::kPastBuffer ? none() : skip_to(offset);
}

bool allocate_fat_list(OleWorkArea* area, uint64_t entries) {
  void* block = area->allocate(entries * sizeof(int32_t));
  if (block == nullptr) return false;
  std::memset(block, 0, entries * sizeof(int32_t));
  area->fat.reset(static_cast<int32_t*>(block));
  area->fat_capacity = entries;
  return true;
}

bool allocate_dirlist(OleWorkArea* area, uint64_t entries) {
  void* block = area->allocate(entries * sizeof(OleDirEntry));
  if (block == nullptr) return false;
  std::memset(block, 0, entries * sizeof(OleDirEntry));
  area->dirlist.reset(static_cast<OleDirEntry*>(block));
  area->dir_capacity = entries;
  return true;
}

// The 109 FAT sector numbers of the header, then those of the FAT-list
// sectors. `skip` is moved past every FAT-list sector read.
Step read_fat_list(const ByteSpan& doc, OleDocument* reader, OleWorkArea* area, uint64_t* skip) {
  for (int i = 0; i < 109 && area->fat_count < area->fat_capacity; ++i)
    area->fat.get()[area->fat_count++] =
        static_cast<int32_t>(carving::htoi(doc.data() + 76 + 4 * i, 1));
  uint32_t list_sector = 0, list_count = 0;
  doc.Le32(68, &list_sector);
  doc.Le32(72, &list_count);
  int32_t next = static_cast<int32_t>(list_sector);
  uint8_t sector[kOleSectorSize];
  for (uint32_t i = 0; next > 0 && i < list_count; ++i) {
    Step read = reader->ReadSector(next, sector);
    if (read != Step::kOk) return read;
    if (area->fat_count + 127 > area->fat_capacity) return Step::kBad;
    for (int e = 0; e < 127; ++e)
      area->fat.get()[area->fat_count++] = static_cast<int32_t>(carving::htoi(sector + 4 * e, 1));
    *skip = (static_cast<uint64_t>(next) + 1) * kOleSectorSize;
    next = static_cast<int32_t>(carving::htoi(sector + 4 * 127, 1));
  }
  return Step::kOk;
}

// 1: a full directory sector, 3: the last one (it holds an empty entry).
Step classify_dir_sector(OleDocument* reader, OleWorkArea* area, int64_t n, int* kind) {
  Step read = reader->ReadSector(n, area->buffer);
  if (read != Step::kOk) return read;
  *kind = 1;
  for (int e = 0; e < 4; ++e)
    if (area->buffer[e * 128 + 66] == 0) *kind = 3;
  return Step::kOk;
}

bool is_punctuation(uint8_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// The printable part of a UTF-16 entry name; false when it looks like noise.
bool parse_entry_name(const uint8_t* entry, uint16_t name_len, char* name) {
  const uint8_t* from = static_cast<int8_t>(entry[0]) <= 31 ? entry + 2 : entry;
  int kept = 0, punctuation = 0;
  for (uint16_t i = 0; i < name_len; ++i) {
    uint8_t c = from[i];
    if (c < 0x20 || c > 0x7E) continue;
    // '_' separates the words of many stream names (Outlook's
    // "__substg1.0_0037001F"); it says nothing about noise.
    if (is_punctuation(c) && c != '_' && ++punctuation > 3) return false;
    if (kept < 63) name[kept++] = static_cast<char>(c);
  }
  name[kept] = '\0';
  return std::strstr(name, "Catalog") == nullptr;
}

// Appends the entries of the directory sector in area->buffer.
bool parse_dir_sector(OleWorkArea* area) {
  for (int e = 0; e < 4; ++e) {
    const uint8_t* entry = area->buffer + e * 128;
    int8_t type = static_cast<int8_t>(entry[66]);
    if (type < 0) return false;
    if (type == 0) return true;
    if (area->dir_count >= area->dir_capacity || area->dir_count >= carving::kOleMaxDirEntries)
      return false;
    OleDirEntry* out = area->dirlist.get() + area->dir_count++;
    uint16_t name_len = carving::htos(entry + 64, 1);
    if (name_len < 1 || name_len > 64) return false;
    if (!parse_entry_name(entry, name_len, out->name)) return false;
    out->type = type;
    out->start = carving::htoi(entry + 116, 1);
    out->size = carving::htoi(entry + 120, 1);
    out->right = carving::htoi(entry + 72, 1);
    out->left = carving::htoi(entry + 68, 1);
    out->child = carving::htoi(entry + 76, 1);
    if (type != 2) {
      out->times[0] = carving::htoi(entry + 100, 1);
      out->times[1] = carving::htoi(entry + 108, 1);
      out->times[2] = carving::htoi(entry + 104, 1);
      out->times[3] = carving::htoi(entry + 112, 1);
    }
  }
  return true;
}

// Counts the directory sectors after the root one, following the FAT.
Step count_dir_sectors(OleDocument* reader, OleWorkArea* area, int32_t root, uint32_t* steps) {
  int32_t cur = root;
  *steps = 0;
  while (cur != kEndOfChain) {
    if (*steps >= kMaxDirectorySteps) return Step::kBad;
    int32_t next = 0;
    Step link = reader->Link(cur, &next);
    if (link != Step::kOk) return link;
    if (next == kEndOfChain || next == cur) break;
    ++*steps;
    int kind = 0;
    Step read = classify_dir_sector(reader, area, next, &kind);
    if (read != Step::kOk) return read;
    if (kind == 3) break;
    cur = next;
  }
  return Step::kOk;
}

Step parse_directory(OleDocument* reader, OleWorkArea* area, int32_t root, uint32_t steps) {
  Step read = reader->ReadSector(root, area->buffer);
  if (read != Step::kOk) return read;
  if (!parse_dir_sector(area)) return Step::kBad;
  int32_t cur = root;
  for (uint32_t i = 0; i < steps; ++i) {
    int32_t next = 0;
    Step link = reader->Link(cur, &next);
    if (link != Step::kOk) return link;
    if (next == kEndOfChain) break;
    read = reader->ReadSector(next, area->buffer);
    if (read != Step::kOk) return read;
    if (!parse_dir_sector(area)) return Step::kBad;
    cur = next;
  }
  return Step::kOk;
}

// The length the FAT gives the file: up to the last sector it marks as used.
Step fat_length(const ByteSpan& doc, OleDocument* reader, OleWorkArea* area, uint64_t* length) {
  uint32_t fat_sectors = 0;
  doc.Le32(44, &fat_sectors);
  int64_t last_used = -1;
  uint8_t sector[kOleSectorSize];
  for (uint32_t i = 0; i < fat_sectors && i < area->fat_count; ++i) {
    Step read = reader->ReadSector(area->fat.get()[i], sector);
    if (read != Step::kOk) return read;
    for (int e = kOleEntriesPerSector - 1; e >= 0; --e) {
      if (static_cast<int32_t>(carving::htoi(sector + 4 * e, 1)) != kFreeSector) {
        last_used = int64_t{i} * kOleEntriesPerSector + e;
        break;
      }
    }
  }
  *length = last_used < 0 ? 0 : static_cast<uint64_t>(last_used + 2) * kOleSectorSize;
  return Step::kOk;
}

// The classic estimate from the header counts and the stream sizes, used
// when the FAT marks no sector as used.
uint64_t estimated_length(const ByteSpan& doc, const OleWorkArea& area) {
  uint32_t cutoff = 0, mini_fat = 0, fat_sectors = 0, floor_sectors = 0;
  doc.Le32(56, &cutoff);
  doc.Le32(64, &mini_fat);
  doc.Le32(44, &fat_sectors);
  doc.Le32(60, &floor_sectors);
  uint64_t streams = 0;
  for (size_t i = 0; i < area.dir_count; ++i) {
    const OleDirEntry& entry = area.dirlist.get()[i];
    if (entry.type != 2) continue;
    streams += round_up(entry.size, entry.size > cutoff ? 512 : 64);
  }
  uint64_t estimate = round_up(uint64_t{mini_fat} * 64, 512) + uint64_t{fat_sectors} * 512 +
                      streams + round_up(area.dir_count * 128, 512) + 1024;
  int64_t floor = static_cast<int32_t>(floor_sectors);
  if (area.highblk > 0 && area.highblk + 5 > floor) floor = area.highblk + 5;
  uint64_t floor_bytes = floor > 0 ? static_cast<uint64_t>(floor) * 512 : 0;
  return round_up(estimate > floor_bytes ? estimate : floor_bytes, 512);
}

// Where the search resumes after a document: 2560 bytes before
// the floor of its size (the header's word at 60, or 5 sectors past the
// highest sector read for the directory), 0 when that lies before the start.
uint64_t resume_offset(const ByteSpan& doc, const OleWorkArea& area) {
  uint32_t floor_field = 0;
  doc.Le32(60, &floor_field);
  int64_t floor = static_cast<int32_t>(floor_field);
  if (area.highblk > 0 && area.highblk + 5 > floor) floor = area.highblk + 5;
  int64_t resume = floor * kOleSectorSize - 2560;
  return resume > 0 ? static_cast<uint64_t>(resume) : 0;
}

OleResult examine(const ByteSpan& doc, OleWorkArea* area, uint64_t max_len) {
  if (doc.size() < kOleSectorSize) return none();
  uint64_t skip = kOleSectorSize;
  if (!valid_ole_header(doc, max_len)) return skip_to(skip);

  uint32_t fat_sectors = 0;
  doc.Le32(44, &fat_sectors);
  // A failed allocation only loses this candidate; the run goes on.
  if (!allocate_fat_list(area, (uint64_t{fat_sectors} + 1) * kOleEntriesPerSector))
    return skip_to(skip);
  OleDocument reader(doc, area, max_len);
  Step step = read_fat_list(doc, &reader, area, &skip);
  if (step != Step::kOk) return fail(step, skip);

  uint32_t root_field = 0;
  doc.Le32(48, &root_field);
  int32_t root = static_cast<int32_t>(root_field);
  if (root < 0) return skip_to(10);
  step = reader.ReadSector(root, area->buffer);
  if (step != Step::kOk) return fail(step, skip);
  uint64_t root_skip = (static_cast<uint64_t>(root) + 1) * kOleSectorSize;

  uint32_t steps = 0;
  step = count_dir_sectors(&reader, area, root, &steps);
  if (step != Step::kOk) return fail(step, root_skip);
  if (!allocate_dirlist(area, (uint64_t{steps} + 1) * 4)) return skip_to(root_skip);
  step = parse_directory(&reader, area, root, steps);
  if (step != Step::kOk) return fail(step, root_skip);

  const char* kind = nullptr;
  for (size_t i = 0; i < area->dir_count; ++i) {
    const OleDirEntry& entry = area->dirlist.get()[i];
    if (static_cast<uint8_t>(entry.name[0]) == 0x40) return skip_to(root_skip);
    if (entry.type == 2 && kind == nullptr) kind = check_ole_name(entry.name);
  }

  const uint64_t resume = resume_offset(doc, *area);
  uint64_t length = 0;
  step = fat_length(doc, &reader, area, &length);
  if (step != Step::kOk) return fail(step, root_skip);
  uint64_t read_end = static_cast<uint64_t>(area->highblk + 1) * kOleSectorSize;
  if (length == 0) length = estimated_length(doc, *area);
  if (length < read_end) length = read_end;
  if (length > max_len) return skip_to(root_skip);
  if (length > doc.size()) return none();
  // The search goes on inside the document, near its last directory and FAT
  // sectors: a file written over the end of a deleted document is still met.
  uint64_t next = resume > 0 && resume < length ? resume : length;
  return {OleResult::kFile, next, length, kind != nullptr ? kind : "ole"};
}

}  // namespace

const char* check_ole_name(const char* name) {
  struct Rule {
    const char* part;
    const char* kind;
  };
  static const Rule kRules[] = {
      {"WordDocument", "doc"},      {"Worksheet", "xls"}, {"Book", "xls"},
      {"Workbook", "xls"},          {"Power", "ppt"},     {"Access", "mbd"},
      {"AccessObjSiteData", "mbd"}, {"Visio", "vis"},     {"Sfx", "sdw"},
  };
  for (const Rule& rule : kRules)
    if (std::strstr(name, rule.part) != nullptr) return rule.kind;
  return nullptr;
}

const uint8_t* extract_ole(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset,
                           const char* keep) {
  OleWorkArea* area = carving::ole_work_area(state);
  uint64_t early_skip = remaining < kOleSectorSize ? remaining : kOleSectorSize;
  if (area == nullptr) return found_at + early_skip;
  area->Reset();
  OleResult result = examine(ByteSpan(found_at, remaining), area, spec->max_len);
  if (result.what == OleResult::kNone) return nullptr;
  if (result.what == OleResult::kSkip)
    return found_at + (result.skip < remaining ? result.skip : remaining);
  spec->extension = result.kind;
  if (std::strcmp(keep, "all") == 0 || std::strstr(result.kind, keep) != nullptr)
    write_to_disk(state, spec, result.size, found_at, found_offset + chunk_offset);
  return found_at + result.skip;
}

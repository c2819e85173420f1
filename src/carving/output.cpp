/*
 * Turns a carved hit into an entry of its type's folder. write_to_disk drops a hit when its type
 * has no folder or when it overlaps unreadable sectors. Otherwise it names the file, appends it,
 * raises the run and type counts and tells the progress callback. It returns 1 only when a file
 * was added.
 */
#include <cinttypes>
#include <cstdio>

#include "carving/scan_state.h"

namespace {

std::string FoundFileName(uint64_t offset, uint64_t block, const std::string& extension) {
  char name[128];
  std::snprintf(name, sizeof name, "%llu.%s",
                static_cast<unsigned long long>(block ? offset / block : offset),
                extension.c_str());
  return name;
}

}  // namespace

int write_to_disk(ScanState* state, SearchSpec* spec, uint64_t size, const uint8_t* /*data*/,
                  uint64_t offset) {
  if (!spec->type_folder) return 0;
  // A file with holes where sectors could not be read would reach the user
  // looking whole; it is left out rather than reported.
  if (overlaps_unreadable(state, offset, size)) {
    if (!get_mode(state, kModeQuiet))
      std::fprintf(stderr, "not reported: %s file at offset %" PRIu64 " (%" PRIu64
                           " bytes) includes unreadable sectors\n",
                   spec->extension.c_str(), offset, size);
    return 0;
  }
  auto* file = new sPodFile();
  file->name = FoundFileName(offset, static_cast<uint64_t>(state->block), spec->extension);
  file->size = size;
  file->offset = offset;
  file->block_size = static_cast<uint32_t>(state->block);
  AppendPodFile(spec->type_folder, file);
  // Marks this hit as having produced a file; the scanner clears it before each header search.
  spec->written = 1;
  ++state->files_found;
  ++spec->found_count;
  if (get_mode(state, kModeVerbose))
    std::fprintf(stderr, "found %s in %s at offset %" PRIu64 ", %" PRIu64 " bytes\n",
                 file->name.c_str(), spec->type_folder->name.c_str(), offset, size);
  if (state->callback) state->callback(0, offset, file, state->user_data);
  return 1;
}

// Every extractor of the dispatcher, one per file format, each in its own
// extract_<kind>.cpp. All share the Extractor contract of carving.h; the
// compound-document, ZIP and RIFF extractors take the kind of file to keep
// ("all" keeps every kind they recognise).
#pragma once

#include "carving/scan_state.h"

// Pictures.
const uint8_t* extract_jpeg(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                            uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_gif(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_bmp(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_png(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);

// Media, documents, archives and others.
const uint8_t* extract_mpg(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_pdf(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_ole(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset,
                           const char* keep);
const uint8_t* extract_riff(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                            uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset,
                            const char* keep);
const uint8_t* extract_wmv(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_htm(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_zip(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset,
                           const char* keep);
const uint8_t* extract_mov(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_cpp(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_rar(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);
const uint8_t* extract_exe(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                           uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);

// The dispatcher: runs the extractor of spec->type_id (setting the extension
// and the kind to keep the type calls for). Types without an extractor (wpd)
// give nullptr.
const uint8_t* extract_file(ScanState* state, uint64_t found_offset, const uint8_t* found_at,
                            uint64_t remaining, SearchSpec* spec, uint64_t chunk_offset);

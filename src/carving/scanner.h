// The scanner's steps, for the engine's own tools and tests. The service
// calls `search` (carving.h) only.
#pragma once

#include <string>
#include <vector>

#include "carving/scan_state.h"

// Defaults of a run: quick mode off, chunk 4 MiB, block 512, wildcard "?".
int initialize_state(ScanState* state);

// Parses argv[1..] ("-q", "-t LIST", "-i PATH", "-v", "-Q"; letters may be
// grouped as in "-qv" and a value may follow its letter directly). Registers
// the listed types in order and appends the inputs ("-i" values and plain
// arguments) to *inputs. Returns false with the reason in *error for an
// unknown or unsupported option, a missing value or an unknown type name.
bool process_command_line(int argc, const char* const* argv, ScanState* state,
                          std::vector<std::string>* inputs, std::string* error);

// Scans the input at state->input_file. Returns false with the reason when it
// cannot be resolved or opened.
bool process_file(ScanState* state, std::string* error);

// Scans one opened input from its first byte to its end (or until the
// callback stops the run). Returns false only when the scan buffer cannot be
// allocated.
bool search_stream(ScanState* state, InputDevice* device, std::string* error);

// Reads `size` bytes at input offset `offset` into `buffer`. Sectors that
// cannot be read are zero-filled, recorded in state->unreadable, counted and
// logged, and the read goes on after them; when the device tells that the
// input itself has gone (InputDevice::Vanished), state->input_gone is set and
// nothing more is read. Returns the bytes placed in the buffer: fewer than
// `size` only at the end of the input or when it has gone.
uint64_t read_from_disk(ScanState* state, InputDevice* device, uint64_t offset, uint8_t* buffer,
                        uint64_t size);

// Command line of gleanfield-cli: what the user asked for, or why the words
// make no sense.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gf::cli {

// Exit statuses, one per kind of failure a user can cause.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,       // anything else that went wrong
  kExitUsage = 2,         // the command line makes no sense
  kExitNoHelper = 3,      // no helper reachable
  kExitRightRefused = 4,  // the helper refused this client
  kExitBadSource = 5,     // unknown partition, unreadable image, or the scan could not read it
  kExitBadOutput = 6,     // output folder unusable, on the scanned device, or too small
  kExitIncomplete = 7,    // some found files could not be recovered
};

enum class Command { kDevices, kScan, kHelp };

struct Options {
  Command command = Command::kHelp;
  std::string scan_path;       // scan: partition path, mount point or image file
  int kinds = 0;               // bit set: 1 photos, 2 media, 4 documents; 0 all
  std::string out_dir;         // scan: recover into this folder when set
  std::string helper_path;     // user mode: the GleanfieldHelper executable
  std::string helper_log;      // user mode: where the helper's output goes
  std::string socket_path;     // connect to this socket instead of finding a helper
  bool user_mode = false;      // never use the system helper
  bool force = false;          // recover what fits when the output folder is too small
  bool date_names = false;     // name photos by the date they were taken
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // set when options is empty
};

ParseResult ParseArguments(const std::vector<std::string>& args);

// "photo,media" -> 3; "all" -> 0. Nothing for an unknown word.
std::optional<int> ParseKinds(const std::string& text);

extern const char kUsage[];

}  // namespace gf::cli

// Recovering a scan's found files into a folder through the helper. One copy
// is asked for at a time, so each answer (the path written, or an empty body
// when nothing was written) belongs to a known file; the helper never
// replaces a file and never leaves a partial one, so what this client
// reports is exactly what the folder holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "common/recovery_plan.h"
#include "helper_session.h"

namespace gf::cli {

// The shared rule (common/recovery_plan.h) over the client's found files:
// the same bytes found under two types are kept once, under the more
// specific type, with the other types in `also_types`. Order is kept.
std::vector<FoundFile> OneFilePerByteRange(const std::vector<FoundFile>& files);

// Room kept free for the report of a batch of `files` files.
using gf::ReportReserveBytes;

using gf::SpaceCheck;
// The files and the report against the folder's free space; nothing when
// the folder's file system cannot be asked.
std::optional<SpaceCheck> CheckFreeSpace(const std::string& folder,
                                         const std::vector<FoundFile>& files);

struct RecoveryOutcome {
  size_t recovered = 0;
  size_t failed = 0;    // files with a `not_recovered` reason
  bool stopped = false;
  bool helper_lost = false;
};

struct RecoveryRequest {
  std::string out_dir;      // files go to out_dir/type/name
  bool date_names = false;  // rename photos after their date taken
  uint64_t reserve_bytes = 0;  // left free for the report
};

// Recovers every file of `files`, filling in each one's recovered_path and
// sha256, or its not_recovered reason.
RecoveryOutcome RecoverFiles(HelperSession* session, const RecoveryRequest& request,
                             std::vector<FoundFile>* files);

// The files that were not recovered, one line each with the reason.
std::string NotRecoveredText(const std::vector<FoundFile>& files, const std::string& out_dir);

std::string HumanSize(uint64_t bytes);

}  // namespace gf::cli

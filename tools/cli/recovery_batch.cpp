/*
 * Recovers a batch one file at a time. For each found file it makes the type folder, rechecks free
 * space, sends one copy frame and waits for that copy's answer before moving on. The begin frame
 * rides in front of the first copy actually sent. A Ctrl-C sends a single stop request. Once the
 * helper is lost or a stop is sent, every later file gets a reason without the helper being asked.
 * Afterwards, created folders left empty are removed, and the outcome counts files by whether a
 * recovered path was set. The file also maps found files onto the shared one-per-byte-range and
 * free-space rules.
 */
#include "recovery_batch.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "common/exif_date.h"
#include "common/new_file.h"
#include "file_digest.h"

namespace gf::cli {
namespace {

using gf::protocol::CommandId;

// A copy is answered once its bytes are on the disk; a helper silent for
// this long plus the time the file takes at a slow disk's pace is gone.
constexpr int kCopyAnswerBaseMs = 60000;
// Two thousand bytes per millisecond; a 100 MB file waits 60000 + 50000 = 110000 ms.
constexpr uint64_t kSlowestBytesPerMs = 2000;  // 2 MB/s
// After the stop's answer, the answer of a copy that ran before the stop
// follows within moments (the helper's frames leave a last-in, first-out
// stack); this long without it means the stop came first and it never ran.
constexpr int kQuietAfterStopMs = 500;

int CopyAnswerTimeoutMs(uint64_t size) {
  uint64_t ms = kCopyAnswerBaseMs + size / kSlowestBytesPerMs;
  // Clamped to the largest int, since the wait takes an int.
  return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}

// Callers turn nothing into UINT64_MAX, so unknown space never blocks a copy.
std::optional<uint64_t> FreeBytes(const std::string& folder) {
  std::optional<gf::FolderSpace> space = gf::StatFolderSpace(folder);
  if (!space) return std::nullopt;
  return space->available;
}

// With no '/', npos + 1 wraps to 0 and the whole path is the base name, and FolderOf returns the
// whole path as well.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

// kNotWritten is an empty answer, kDropped is a stop answered with no copy answer after it, and
// kHelperLost is a closed or silent helper.
enum class CopyResult { kWritten, kNotWritten, kDropped, kHelperLost };

struct StopState {
  bool sent = false;
  bool answered = false;
};

void SendStop(HelperSession* session, StopState* stop) {
  // At most one stop per batch; later interrupts only keep the wait going, and the send's error is
  // ignored.
  if (stop->sent) return;
  stop->sent = true;
  std::fprintf(stderr, "stopping the recovery\n");
  std::string ignored;
  int32_t sequence = session->sequence().Next();
  session->Send(gf::protocol::WriteFrame(CommandId::kStopRecoveryFile,
                                         gf::protocol::BracedNumberBody(sequence)),
                &ignored);
}

// Waits for the answer to the one copy in flight.
CopyResult AwaitCopyAnswer(HelperSession* session, uint64_t size, StopState* stop,
                           std::string* written) {
  for (;;) {
    ReceivedFrame received;
    // Once the stop is answered, only the short quiet window is waited: a copy answer within it
    // still counts as written.
    int wait = stop->answered ? kQuietAfterStopMs : CopyAnswerTimeoutMs(size);
    switch (session->Next(&received, wait)) {
      case HelperSession::WaitResult::kFrame:
        if (received.frame.command == CommandId::kRecoverySelectedFile) {
          std::optional<std::string_view> path = gf::protocol::BracedText(received.frame.body);
          // An empty or unreadable braced body means the helper wrote nothing.
          if (!path || path->empty()) return CopyResult::kNotWritten;
          *written = std::string(*path);
          return CopyResult::kWritten;
        }
        // Any other frame is dropped; only the stop's answer changes the wait.
        if (received.frame.command == CommandId::kStopRecoveryFile) stop->answered = true;
        break;
      case HelperSession::WaitResult::kInterrupted:
        SendStop(session, stop);
        break;
      case HelperSession::WaitResult::kTimeout:
        // Without a stop answer, a timeout means the helper was silent for the whole copy
        // allowance.
        return stop->answered ? CopyResult::kDropped : CopyResult::kHelperLost;
      case HelperSession::WaitResult::kClosed:
        return CopyResult::kHelperLost;
    }
  }
}

bool MakeTypeFolder(const std::string& folder, std::set<std::string>* created, std::string* error) {
  if (mkdir(folder.c_str(), 0755) == 0) {
    // Only folders this call made are recorded, so the cleanup never touches folders that already
    // existed.
    created->insert(folder);
    return true;
  }
  struct stat st;
  if (errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error = "cannot make the folder " + folder + ": " + std::strerror(errno == EEXIST ? ENOTDIR : errno);
  return false;
}

// The recovered photo takes the name of its date taken, when it has one.
std::string RenameAfterDateTaken(const std::string& written) {
  std::optional<std::string> date_name = gf::DateTakenFileName(written);
  if (!date_name) return written;
  std::string error;
  std::string renamed = gf::RenameToFreeName(
      FolderOf(written), BaseName(written),
      [&date_name](int attempt) { return gf::NumberedName(*date_name, attempt); }, &error);
  // The lambda gives the name for each attempt; an empty result means the file stays at its
  // written path.
  if (renamed.empty()) {
    std::fprintf(stderr, "gleanfield-cli: %s keeps its name: %s\n", written.c_str(), error.c_str());
    return written;
  }
  return renamed;
}

void TakeWrittenFile(const RecoveryRequest& request, const std::string& written, FoundFile* file) {
  file->recovered_path = written;
  // Only jpg files are renamed, and only when date_names is asked for.
  if (request.date_names && TypeOfFoundFile(*file) == "jpg")
    file->recovered_path = RenameAfterDateTaken(written);
  // A digest that cannot be computed leaves sha256 as it was.
  if (std::optional<std::string> digest = Sha256OfFile(file->recovered_path)) file->sha256 = *digest;
}

std::string NoSpaceReason(const std::string& out_dir, uint64_t free_bytes) {
  return "no space left in " + out_dir + " (" + HumanSize(free_bytes) + " free)";
}

}  // namespace

std::string HumanSize(uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Bytes print without decimals and larger units with one: 1023 gives 1023 B, 1536 gives 1.5 KiB;
  // TiB is the largest unit.
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

namespace {

std::vector<gf::PlannedFile> PlannedFiles(const std::vector<FoundFile>& files) {
  std::vector<gf::PlannedFile> planned;
  planned.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    gf::PlannedFile file;
    file.type = TypeOfFoundFile(files[i]);
    file.name = files[i].name;
    file.offset = files[i].offset;
    file.size = files[i].size;
    file.also_types = files[i].also_types;
    // The index lets each kept plan be mapped back to its found file.
    file.source = i;
    planned.push_back(std::move(file));
  }
  return planned;
}

}  // namespace

std::vector<FoundFile> OneFilePerByteRange(const std::vector<FoundFile>& files) {
  std::vector<FoundFile> kept;
  for (const gf::PlannedFile& planned : gf::OneFilePerByteRange(PlannedFiles(files))) {
    FoundFile file = files[planned.source];
    // Everything but also_types comes from the original found file.
    file.also_types = planned.also_types;
    kept.push_back(std::move(file));
  }
  return kept;
}

std::optional<SpaceCheck> CheckFreeSpace(const std::string& folder,
                                         const std::vector<FoundFile>& files) {
  // The report's reserve grows with the number of files.
  return gf::CheckFreeSpace(folder, PlannedFiles(files), ReportReserveBytes(files.size()));
}

RecoveryOutcome RecoverFiles(HelperSession* session, const RecoveryRequest& request,
                             std::vector<FoundFile>* files) {
  RecoveryOutcome outcome;
  std::string error;
  // The begin frame travels in the first copy's text: the helper runs
  // separate texts newest first, and the two must run in this order.
  std::string begin = gf::protocol::WriteFrame(
      CommandId::kRecoverySelectedFileBegin,
      gf::protocol::BracedNumberBody(static_cast<int32_t>(files->size())));
  StopState stop;
  std::set<std::string> created_folders;
  for (FoundFile& file : *files) {
    // After a lost helper or a sent stop, the remaining files are marked without any frame being
    // sent.
    if (outcome.helper_lost) {
      file.not_recovered = "the helper went away";
      continue;
    }
    if (stop.sent) {
      file.not_recovered = "the recovery was stopped";
      continue;
    }
    std::string type_folder = request.out_dir + "/" + TypeOfFoundFile(file);
    if (!MakeTypeFolder(type_folder, &created_folders, &error)) {
      file.not_recovered = error;
      continue;
    }
    // Re-read before each file, since earlier copies used space: with 10 MB free and a 1 MB
    // reserve, a 9.5 MB file is skipped.
    uint64_t free_bytes = FreeBytes(request.out_dir).value_or(UINT64_MAX);
    if (file.size + request.reserve_bytes > free_bytes) {
      file.not_recovered = NoSpaceReason(request.out_dir, free_bytes);
      continue;
    }
    std::string frame = gf::protocol::WriteFrame(
        CommandId::kRecoverySelectedFile, FoundFileToJson(file, type_folder + "/" + file.name));
    if (!session->Send(begin + frame, &error)) {
      outcome.helper_lost = true;
      file.not_recovered = "the helper went away";
      continue;
    }
    // Cleared only after a successful send; files skipped earlier leave it for the next file that
    // is sent.
    begin.clear();
    std::string written;
    switch (AwaitCopyAnswer(session, file.size, &stop, &written)) {
      case CopyResult::kWritten:
        TakeWrittenFile(request, written, &file);
        break;
      case CopyResult::kNotWritten:
        // A fresh space check after an empty answer tells a full folder apart from another
        // failure.
        free_bytes = FreeBytes(request.out_dir).value_or(UINT64_MAX);
        file.not_recovered = file.size + request.reserve_bytes > free_bytes
                                 ? NoSpaceReason(request.out_dir, free_bytes)
                                 : "the helper could not copy it (its log says why)";
        break;
      case CopyResult::kDropped:
        file.not_recovered = "the recovery was stopped";
        break;
      case CopyResult::kHelperLost:
        outcome.helper_lost = true;
        file.not_recovered = "the helper went away";
        break;
    }
  }
  // A type folder made for files that all failed would look like a result.
  for (const std::string& folder : created_folders) rmdir(folder.c_str());
  // A stop that was sent counts even when it was never answered.
  outcome.stopped = outcome.stopped || stop.sent;
  for (const FoundFile& file : *files) {
    // A file counts as failed exactly when no recovered path was set, whatever its reason.
    if (file.recovered_path.empty()) {
      ++outcome.failed;
    } else {
      ++outcome.recovered;
    }
  }
  return outcome;
}

std::string NotRecoveredText(const std::vector<FoundFile>& files, const std::string& out_dir) {
  std::string text;
  size_t count = 0;
  for (const FoundFile& file : files) {
    if (!file.recovered_path.empty()) continue;
    ++count;
    text += "  " + TypeOfFoundFile(file) + "/" + file.name + " (" + HumanSize(file.size) +
            " at offset " + std::to_string(file.offset) + "): " + file.not_recovered + "\n";
  }
  // When every file was recovered, the text is empty, with no heading.
  if (count == 0) return "";
  return "Not recovered into " + out_dir + " (" + std::to_string(count) + "):\n" + text;
}

}  // namespace gf::cli

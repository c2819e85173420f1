/*
 * Runs the devices and scan commands on top of a HelperSession. Each command opens a session and
 * fetches the helper's device catalogue. A scan then resolves the asked path to a listed
 * partition, or to an image file the helper is told to add. It streams the helper's reports into a
 * ScanOutcome and a ProgressDisplay and, when an output folder was given, copies the files there
 * through RecoverFiles and writes a DFXML report beside them. Every failure is printed through
 * Fail and turned into one ExitStatus.
 */
#include "commands.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "catalogue.h"
#include "dfxml_report.h"
#include "helper_session.h"
#include "output_folder.h"
#include "progress_display.h"
#include "recovery_batch.h"

namespace gf::cli {
namespace {

using gf::protocol::CommandId;

// Limit for one request and its answer; AwaitAnswer applies it to the whole wait, not to each
// frame that arrives meanwhile.
constexpr int kAnswerTimeoutMs = 60000;
// The helper's outgoing frames leave a last-in, first-out stack, so the
// finish frame may overtake file frames still stacked below it; they follow
// within moments, and a pause this long with nothing arriving means none is left.
constexpr int kQuietAfterFinishMs = 500;

// Errors go to stderr with the program prefix, so stdout keeps only listings and summaries.
void Fail(const std::string& message) { std::fprintf(stderr, "gleanfield-cli: %s\n", message.c_str()); }

// Gives the canonical absolute path when realpath succeeds, otherwise fallback; passing "" as
// fallback lets a caller tell the two cases apart.
std::string RealPathOr(const std::string& path, const std::string& fallback) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : fallback;
}

// The helper closed the connection before its first answer: an installed
// helper does that when it refuses the client's right.
int ReportLostHelper(const HelperSession& session, const std::string& error,
                     bool before_first_answer) {
  // A refusal is inferred only for the installed helper; in user mode an early close counts as no
  // helper (kExitNoHelper). Once an answer has arrived, a lost connection is kExitFailure in
  // either mode.
  if (before_first_answer && !session.user_mode()) {
    Fail("the helper refused this client (" + error + "); the right " +
         std::string(gf::protocol::kReadRightAction) + " is needed");
    return kExitRightRefused;
  }
  Fail((before_first_answer ? "no helper reachable: " : "the helper went away: ") + error);
  return before_first_answer ? kExitNoHelper : kExitFailure;
}

// Status is written only on failure, so the caller's kExitOk survives a successful open.
std::unique_ptr<HelperSession> OpenSession(const Options& options, int* status) {
  ExitStatus open_status = kExitFailure;
  std::string error;
  std::unique_ptr<HelperSession> session = HelperSession::Open(options, &open_status, &error);
  if (!session) {
    Fail(error);
    *status = open_status;
  }
  return session;
}

// Always the first exchange of a command, so every send or wait failure is reported as happening
// before the first answer. A Ctrl-C during the wait gives kExitFailure with no message.
std::optional<CatalogueNode> FetchCatalogue(HelperSession* session, int* status) {
  std::string error;
  if (!session->Send(gf::protocol::WriteFrame(CommandId::kGetDeviceList, "{}"), &error)) {
    *status = ReportLostHelper(*session, error, true);
    return std::nullopt;
  }
  std::optional<std::string> answer =
      session->AwaitAnswer(CommandId::kGetDeviceList, kAnswerTimeoutMs, &error);
  if (!answer) {
    *status = error == "interrupted" ? kExitFailure : ReportLostHelper(*session, error, true);
    return std::nullopt;
  }
  std::optional<CatalogueNode> root = ParseCatalogueNode(*answer);
  if (!root) {
    Fail("the helper's device list cannot be read");
    *status = kExitFailure;
  }
  return root;
}

void PrintPartition(const CatalogueNode& partition) {
  // The mount folder is printed only when it differs from the path, followed by any flags.
  std::printf("  %-24s %-7s %10s %10s free  %s", partition.path.c_str(),
              partition.file_type_name.c_str(), HumanSize(partition.size).c_str(),
              HumanSize(partition.free_size).c_str(), partition.name.c_str());
  if (!partition.dir.empty() && partition.dir != partition.path)
    std::printf(" (%s)", partition.dir.c_str());
  if (partition.is_removable) std::printf(" [removable]");
  if (partition.is_readonly) std::printf(" [read-only]");
  std::printf("\n");
}

// --- scan -------------------------------------------------------------------

struct ScanSource {
  std::string partition_path;  // the key the helper finds the partition by
  std::string mount_point;     // "" for an image
  uint64_t size = 0;           // bytes the scan reads; 0 when unknown
};

// Tries the typed path, then its realpath form, against the catalogue. Anything unlisted must be a
// regular file, which the helper is asked to add as an image device; the image's first partition
// becomes the source, with no mount point.
std::optional<ScanSource> ResolveSource(HelperSession* session, const CatalogueNode& root,
                                        const std::string& asked, int* status) {
  std::string resolved = RealPathOr(asked, asked);
  for (const std::string& candidate : {asked, resolved}) {
    if (const CatalogueNode* partition = FindListedPartition(root, candidate)) {
      return ScanSource{partition->path, partition->dir, partition->size};
    }
  }
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0) {
    Fail("unknown partition or missing image file: " + asked);
    *status = kExitBadSource;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    Fail(asked + " is neither a listed partition nor an image file (see gleanfield-cli devices)");
    *status = kExitBadSource;
    return std::nullopt;
  }
  std::string error;
  // The catalogue has already been answered, so a lost helper from here on counts as after the
  // first answer.
  if (!session->Send(gf::protocol::WriteFrame(CommandId::kAddDeviceAndPartition,
                                              gf::protocol::BracedBody(resolved)),
                     &error)) {
    *status = ReportLostHelper(*session, error, false);
    return std::nullopt;
  }
  std::optional<std::string> answer =
      session->AwaitAnswer(CommandId::kAddDeviceAndPartition, kAnswerTimeoutMs, &error);
  if (!answer) {
    *status = ReportLostHelper(*session, error, false);
    return std::nullopt;
  }
  std::optional<CatalogueNode> device = ParseCatalogueNode(*answer);
  // An answer that parses but lists no partition means the helper could not read the image.
  if (!device || device->children.empty()) {
    Fail("cannot read the image file " + asked);
    *status = kExitBadSource;
    return std::nullopt;
  }
  return ScanSource{device->children.front().path, "", device->children.front().size};
}

struct ScanOutcome {
  std::vector<FoundFile> files;
  bool completed = false;
  bool helper_lost = false;
  std::string trouble;  // the helper's error report code, empty when none came
};

// Folds one report into the outcome. File reports that do not parse are dropped, and a later error
// code replaces an earlier one. finished is only ever set, never cleared, so callers can pass a
// throwaway flag.
void TakeScanReport(const gf::protocol::ScanReport& report, ScanOutcome* outcome,
                    ProgressDisplay* display, bool* finished) {
  switch (report.kind) {
    case gf::protocol::ScanReportKind::kFile:
      if (std::optional<FoundFile> file = ParseFoundFile(report.file_json)) {
        display->FileFound(TypeOfFoundFile(*file));
        outcome->files.push_back(std::move(*file));
      }
      break;
    case gf::protocol::ScanReportKind::kPercent:
      display->Percent(report.percent);
      break;
    case gf::protocol::ScanReportKind::kError:
      // A report without a known code still means the scan went wrong.
      outcome->trouble = report.error_code.empty() ? "unknown" : std::string(report.error_code);
      break;
    case gf::protocol::ScanReportKind::kFinish:
      *finished = true;
      break;
  }
}

// Sends the scan request, then reads frames until a finish report or a lost connection. The first
// interrupt sends one stop request with a fresh sequence number and keeps reading, so the
// remaining reports and the finish still arrive. Frames for other commands are skipped.
ScanOutcome RunScanFrames(HelperSession* session, const ScanSource& source, int kinds,
                          ProgressDisplay* display) {
  ScanOutcome outcome;
  std::string error;
  // Kind bits and partition key joined by a colon: kinds 3 and /dev/sdb1 give 3:/dev/sdb1 before
  // BracedBody wraps it.
  std::string body = gf::protocol::BracedBody(std::to_string(kinds) + ":" + source.partition_path);
  if (!session->Send(gf::protocol::WriteFrame(CommandId::kFindRecoveryDirList, body), &error)) {
    outcome.helper_lost = true;
    return outcome;
  }
  bool stop_sent = false;
  bool finished = false;
  while (!finished) {
    ReceivedFrame received;
    HelperSession::WaitResult result = session->Next(&received, -1);
    if (result == HelperSession::WaitResult::kInterrupted && !stop_sent) {
      stop_sent = true;
      std::fprintf(stderr, "\nstopping the scan (Ctrl-C again to quit at once)\n");
      int32_t sequence = session->sequence().Next();
      if (!session->Send(gf::protocol::WriteFrame(CommandId::kStopSearch,
                                                  gf::protocol::BracedNumberBody(sequence)),
                         &error)) {
        outcome.helper_lost = true;
        break;
      }
    } else if (result == HelperSession::WaitResult::kClosed) {
      outcome.helper_lost = true;
      break;
    } else if (result == HelperSession::WaitResult::kFrame &&
               received.frame.command == CommandId::kFindRecoveryDirList) {
      TakeScanReport(gf::protocol::ReadScanReport(received.frame.body), &outcome, display,
                     &finished);
    }
  }
  // Files still stacked behind the finish frame.
  ReceivedFrame late;
  // Runs only after a real finish. Each frame restarts the kQuietAfterFinishMs wait, so the loop
  // ends after the first 500 ms with nothing arriving, or on a close or an interrupt.
  while (finished && session->Next(&late, kQuietAfterFinishMs) == HelperSession::WaitResult::kFrame) {
    if (late.frame.command != CommandId::kFindRecoveryDirList) continue;
    bool ignored = false;
    gf::protocol::ScanReport report = gf::protocol::ReadScanReport(late.frame.body);
    if (report.kind != gf::protocol::ScanReportKind::kFinish)
      TakeScanReport(report, &outcome, display, &ignored);
  }
  display->Finish();
  // A stopped scan, or one that reported an error, is not complete even when its finish arrived.
  // For example, a stop followed by a finish gives false, and ScanEnding prints "stopped".
  outcome.completed = finished && !stop_sent && outcome.trouble.empty();
  return outcome;
}

// Drops the helper's findings for this partition and then its device list. Send errors are ignored
// because every caller returns right after.
void ReleaseFindings(HelperSession* session, const ScanSource& source) {
  std::string ignored;
  session->Send(gf::protocol::WriteFrame(CommandId::kFreeSubPodDir,
                                         gf::protocol::BracedBody(source.partition_path)),
                &ignored);
  session->Send(gf::protocol::WriteFrame(CommandId::kFreeDevicePartition, "{}"), &ignored);
}

// How a scan ended, for its summary line.
const char* ScanEnding(const ScanOutcome& scan) {
  if (scan.trouble == gf::protocol::kScanErrorUnreadable) return "failed: the disk could not be read";
  if (scan.trouble == gf::protocol::kScanErrorGone) return "failed: the device went away";
  if (!scan.trouble.empty()) return "failed";
  return scan.completed ? "completed" : "stopped";
}

void PrintSummary(const std::string& source, const ScanOutcome& scan,
                  const std::map<std::string, int>& counts) {
  std::printf("Scan of %s %s: %zu files found", source.c_str(), ScanEnding(scan),
              scan.files.size());
  if (!counts.empty()) std::printf(" (%s)", ProgressDisplay::CountsText(counts).c_str());
  std::printf("\n");
  std::fflush(stdout);
}

void PrintRecovery(const std::vector<FoundFile>& files, const std::string& out_dir,
                   const RecoveryOutcome& recovery) {
  std::printf("Recovered %zu of %zu files into %s", recovery.recovered, files.size(),
              out_dir.c_str());
  if (recovery.failed) std::printf("; %zu not recovered", recovery.failed);
  if (recovery.stopped) std::printf(" (recovery stopped)");
  std::printf("\n%s", NotRecoveredText(files, out_dir).c_str());
  std::fflush(stdout);
}

// Creates the output folder, but not its parents: a mistyped parent should
// not silently grow a new tree.
std::string PrepareOutputFolder(const std::string& asked, std::string* problem) {
  struct stat st;
  // Only a missing path is created; any other stat failure is left to the checks below.
  if (stat(asked.c_str(), &st) != 0 && errno == ENOENT) {
    if (mkdir(asked.c_str(), 0755) != 0) {
      *problem = errno == ENOENT ? "output folder " + asked + " does not exist, nor does its parent"
                                 : "cannot create the output folder " + asked + ": " +
                                       std::strerror(errno);
      return "";
    }
    std::printf("Created the output folder %s\n", asked.c_str());
  }
  // When realpath fails, the checks still run on the typed path so that their message takes
  // precedence. The partition is not known yet, so RunScan checks the folder again once the source
  // is resolved.
  std::string resolved = RealPathOr(asked, "");
  *problem = CheckOutputFolder(resolved.empty() ? asked : resolved, "", "");
  if (problem->empty() && resolved.empty()) *problem = "output folder " + asked + " does not exist";
  return problem->empty() ? resolved : "";
}

// The recovery batch's files fit into the folder, or the user said to
// recover what fits; false (with the message given) otherwise.
bool EnoughSpaceOrForced(const std::string& out_dir, const std::vector<FoundFile>& files,
                         bool force) {
  // When CheckFreeSpace gives no figure, recovery goes ahead. Only a known shortfall blocks it,
  // for example 3 GB needed with 1 GB free, and --force turns that block into a warning.
  std::optional<SpaceCheck> space = CheckFreeSpace(out_dir, files);
  if (!space || space->fits()) return true;
  std::string message = "the found files need " + HumanSize(space->needed) + " but " + out_dir +
                        " has " + HumanSize(space->available) + " free";
  if (force) {
    std::fprintf(stderr, "gleanfield-cli: %s; recovering what fits (--force)\n", message.c_str());
    return true;
  }
  Fail(message + "; free some space, choose another folder, or add --force to recover what fits");
  return false;
}

}  // namespace

// Prints each device with its partitions indented below it, then releases the helper's device list
// without checking the send.
int RunDevices(const Options& options) {
  int status = kExitOk;
  std::unique_ptr<HelperSession> session = OpenSession(options, &status);
  if (!session) return status;
  std::optional<CatalogueNode> root = FetchCatalogue(session.get(), &status);
  if (!root) return status;
  if (root->children.empty()) std::printf("No mounted partitions found.\n");
  for (const CatalogueNode& device : root->children) {
    std::printf("%s  %s%s\n", device.name.c_str(), device.path.c_str(),
                device.is_removable ? "  [removable]" : "");
    for (const CatalogueNode& partition : device.children) PrintPartition(partition);
  }
  std::string ignored;
  session->Send(gf::protocol::WriteFrame(CommandId::kFreeDevicePartition, "{}"), &ignored);
  return kExitOk;
}

// The output folder is created and checked before any helper starts, so a bad folder fails fast.
// The start time is taken before the session opens. Once the source is known, the folder is
// checked again against the scanned partition and its mount point.
int RunScan(const Options& options, const std::string& command_line) {
  std::string out_dir;
  if (!options.out_dir.empty()) {
    std::string problem;
    out_dir = PrepareOutputFolder(options.out_dir, &problem);
    if (out_dir.empty()) {
      Fail(problem);
      return kExitBadOutput;
    }
  }
  std::string start_time = Iso8601Now();
  int status = kExitOk;
  std::unique_ptr<HelperSession> session = OpenSession(options, &status);
  if (!session) return status;
  std::optional<CatalogueNode> root = FetchCatalogue(session.get(), &status);
  if (!root) return status;
  std::optional<ScanSource> source = ResolveSource(session.get(), *root, options.scan_path, &status);
  if (!source) return status;
  // A helper started as this user reads with this user's rights; a scan of a
  // device it cannot open would just find nothing.
  if (session->user_mode() && access(source->partition_path.c_str(), R_OK) != 0) {
    Fail("cannot read " + source->partition_path + " (" + std::strerror(errno) +
         "); scanning a partition needs the installed helper or root");
    return kExitBadSource;
  }
  if (!out_dir.empty()) {
    std::string problem = CheckOutputFolder(out_dir, source->partition_path, source->mount_point);
    if (!problem.empty()) {
      Fail(problem);
      return kExitBadOutput;
    }
  }

  // The second argument tells the display whether stdout is a terminal; a size of 0 means unknown.
  ProgressDisplay display(stdout, isatty(STDOUT_FILENO) != 0);
  display.SetTotalBytes(source->size);
  ScanOutcome scan = RunScanFrames(session.get(), *source, options.kinds, &display);
  // Nothing is released here, since the helper can no longer be sent anything.
  if (scan.helper_lost) {
    Fail("the helper ended during the scan");
    PrintSummary(source->partition_path, scan, display.counts());
    return kExitFailure;
  }
  if (!scan.trouble.empty()) {
    // Nothing is recovered: a device that went away cannot be read for the
    // copies, and an unreadable one found nothing.
    Fail(scan.trouble == gf::protocol::kScanErrorGone
             ? "the device went away during the scan; the scan is not complete"
             : "the disk could not be read; nothing was scanned");
    PrintSummary(source->partition_path, scan, display.counts());
    ReleaseFindings(session.get(), *source);
    return kExitBadSource;
  }
  PrintSummary(source->partition_path, scan, display.counts());
  // Without an output folder, a stopped scan also ends with kExitOk once its summary is printed.
  if (out_dir.empty()) {
    ReleaseFindings(session.get(), *source);
    return kExitOk;
  }

  // RecoverFiles gets this list by pointer, and the report is built afterwards from the same list.
  std::vector<FoundFile> files = OneFilePerByteRange(scan.files);
  if (!EnoughSpaceOrForced(out_dir, files, options.force)) {
    ReleaseFindings(session.get(), *source);
    return kExitBadOutput;
  }
  RecoveryRequest request;
  request.out_dir = out_dir;
  request.date_names = options.date_names;
  request.reserve_bytes = ReportReserveBytes(files.size());
  RecoveryOutcome recovery = RecoverFiles(session.get(), request, &files);
  ScanReportData report;
  report.source = source->partition_path;
  report.command_line = command_line;
  report.start_time = start_time;
  report.completed = scan.completed;
  report.files = files;
  report.report_folder = out_dir;
  std::string error;
  // The report is written even when some files failed. Its failure is reported only after the
  // recovery summary.
  std::string report_path = WriteDfxmlReport(out_dir, report, &error);
  PrintRecovery(files, out_dir, recovery);
  if (report_path.empty()) {
    Fail("the report could not be written: " + error);
  } else {
    std::printf("Report: %s\n", report_path.c_str());
    std::fflush(stdout);
  }
  if (recovery.helper_lost) {
    Fail("the helper ended during the recovery");
    return kExitFailure;
  }
  ReleaseFindings(session.get(), *source);
  if (report_path.empty()) return kExitFailure;
  // A stopped recovery is not incomplete: failed 2 with stopped false gives kExitIncomplete (7),
  // while failed 2 with stopped true gives kExitOk.
  return recovery.failed > 0 && !recovery.stopped ? kExitIncomplete : kExitOk;
}

}  // namespace gf::cli

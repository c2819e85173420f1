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

namespace gf::cli {
namespace {

using gf::protocol::CommandId;

constexpr int kAnswerTimeoutMs = 60000;
// The helper's outgoing frames leave a last-in, first-out stack, so the
// finish frame may overtake file frames still stacked below it; they follow
// within moments, and a pause this long with nothing arriving means none is left.
constexpr int kQuietAfterFinishMs = 500;
// Copy requests in flight at once; keeps every text the helper reads small.
constexpr size_t kRecoveryWindow = 16;

void Fail(const std::string& message) { std::fprintf(stderr, "gleanfield-cli: %s\n", message.c_str()); }

std::string HumanSize(uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

std::string RealPathOr(const std::string& path, const std::string& fallback) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : fallback;
}

// The helper closed the connection before its first answer: an installed
// helper does that when it refuses the client's right.
int ReportLostHelper(const HelperSession& session, const std::string& error,
                     bool before_first_answer) {
  if (before_first_answer && !session.user_mode()) {
    Fail("the helper refused this client (" + error + "); the right " +
         std::string(gf::protocol::kReadRightAction) + " is needed");
    return kExitRightRefused;
  }
  Fail((before_first_answer ? "no helper reachable: " : "the helper went away: ") + error);
  return before_first_answer ? kExitNoHelper : kExitFailure;
}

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
};

std::optional<ScanSource> ResolveSource(HelperSession* session, const CatalogueNode& root,
                                        const std::string& asked, int* status) {
  std::string resolved = RealPathOr(asked, asked);
  for (const std::string& candidate : {asked, resolved}) {
    if (const CatalogueNode* partition = FindListedPartition(root, candidate)) {
      return ScanSource{partition->path, partition->dir};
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
  if (!device || device->children.empty()) {
    Fail("cannot read the image file " + asked);
    *status = kExitBadSource;
    return std::nullopt;
  }
  return ScanSource{device->children.front().path, ""};
}

struct ScanOutcome {
  std::vector<FoundFile> files;
  bool completed = false;
  bool helper_lost = false;
};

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
    case gf::protocol::ScanReportKind::kFinish:
      *finished = true;
      break;
  }
}

ScanOutcome RunScanFrames(HelperSession* session, const ScanSource& source, int kinds,
                          ProgressDisplay* display) {
  ScanOutcome outcome;
  std::string error;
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
  while (finished && session->Next(&late, kQuietAfterFinishMs) == HelperSession::WaitResult::kFrame) {
    if (late.frame.command != CommandId::kFindRecoveryDirList) continue;
    bool ignored = false;
    gf::protocol::ScanReport report = gf::protocol::ReadScanReport(late.frame.body);
    if (report.kind != gf::protocol::ScanReportKind::kFinish)
      TakeScanReport(report, &outcome, display, &ignored);
  }
  display->Finish();
  outcome.completed = finished && !stop_sent;
  return outcome;
}

struct RecoveryOutcome {
  size_t recovered = 0;
  size_t failed = 0;
  bool stopped = false;
  bool helper_lost = false;
};

bool MakeFolder(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string TargetOf(const std::string& out_dir, const FoundFile& file) {
  return out_dir + "/" + TypeOfFoundFile(file) + "/" + file.name;
}

bool CopyLooksComplete(const std::string& target, uint64_t size) {
  struct stat st;
  return lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) == size;
}

// The recovery batch: the count first, then one copy request per file, a few
// in flight at a time; each answer says the helper is done with one file.
RecoveryOutcome RecoverAll(HelperSession* session, const std::string& out_dir,
                           std::vector<FoundFile>* files) {
  RecoveryOutcome outcome;
  std::set<std::string> types;
  for (const FoundFile& file : *files) types.insert(TypeOfFoundFile(file));
  for (const std::string& type : types) {
    if (!MakeFolder(out_dir + "/" + type)) Fail("cannot make " + out_dir + "/" + type + ": " + std::strerror(errno));
  }
  std::string error;
  if (!session->Send(gf::protocol::WriteFrame(CommandId::kRecoverySelectedFileBegin,
                                              gf::protocol::BracedNumberBody(static_cast<int32_t>(files->size()))),
                     &error)) {
    outcome.helper_lost = true;
    return outcome;
  }
  size_t sent = 0;
  size_t answered = 0;
  bool stop_sent = false;
  while (answered < sent || (!stop_sent && sent < files->size())) {
    while (!stop_sent && sent < files->size() && sent - answered < kRecoveryWindow) {
      const FoundFile& file = (*files)[sent];
      std::string frame = gf::protocol::WriteFrame(CommandId::kRecoverySelectedFile,
                                                   FoundFileToJson(file, TargetOf(out_dir, file)));
      if (!session->Send(frame, &error)) {
        outcome.helper_lost = true;
        return outcome;
      }
      ++sent;
    }
    ReceivedFrame received;
    HelperSession::WaitResult result = session->Next(&received, kAnswerTimeoutMs);
    if (result == HelperSession::WaitResult::kFrame) {
      if (received.frame.command == CommandId::kRecoverySelectedFile) ++answered;
      // After the stop, no further copy runs; its answer ends the batch.
      if (received.frame.command == CommandId::kStopRecoveryFile) break;
    } else if (result == HelperSession::WaitResult::kInterrupted && !stop_sent) {
      stop_sent = true;
      outcome.stopped = true;
      std::fprintf(stderr, "stopping the recovery\n");
      int32_t sequence = session->sequence().Next();
      if (!session->Send(gf::protocol::WriteFrame(CommandId::kStopRecoveryFile,
                                                  gf::protocol::BracedNumberBody(sequence)),
                         &error)) {
        outcome.helper_lost = true;
        break;
      }
    } else if (result != HelperSession::WaitResult::kInterrupted) {
      outcome.helper_lost = true;  // closed, or silent for a minute
      break;
    }
  }
  for (FoundFile& file : *files) {
    std::string target = TargetOf(out_dir, file);
    if (CopyLooksComplete(target, file.size)) {
      file.recovered_path = target;
      ++outcome.recovered;
    } else {
      ++outcome.failed;
    }
  }
  return outcome;
}

void ReleaseFindings(HelperSession* session, const ScanSource& source) {
  std::string ignored;
  session->Send(gf::protocol::WriteFrame(CommandId::kFreeSubPodDir,
                                         gf::protocol::BracedBody(source.partition_path)),
                &ignored);
  session->Send(gf::protocol::WriteFrame(CommandId::kFreeDevicePartition, "{}"), &ignored);
}

void PrintSummary(const std::string& source, const ScanOutcome& scan,
                  const std::map<std::string, int>& counts, const std::string& out_dir,
                  const RecoveryOutcome* recovery) {
  std::printf("Scan of %s %s: %zu files found", source.c_str(),
              scan.completed ? "completed" : "stopped", scan.files.size());
  if (!counts.empty()) std::printf(" (%s)", ProgressDisplay::CountsText(counts).c_str());
  std::printf("\n");
  if (recovery) {
    std::printf("Recovered %zu of %zu files into %s", recovery->recovered, scan.files.size(),
                out_dir.c_str());
    if (recovery->failed) std::printf("; %zu not recovered", recovery->failed);
    if (recovery->stopped) std::printf(" (recovery stopped)");
    std::printf("\nReport: %s/report.xml\n", out_dir.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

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

int RunScan(const Options& options, const std::string& command_line) {
  std::string out_dir;
  if (!options.out_dir.empty()) {
    out_dir = RealPathOr(options.out_dir, "");
    std::string problem = CheckOutputFolder(out_dir.empty() ? options.out_dir : out_dir, "", "");
    if (out_dir.empty() || !problem.empty()) {
      Fail(problem.empty() ? "output folder " + options.out_dir + " does not exist" : problem);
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

  ProgressDisplay display(stdout, isatty(STDOUT_FILENO) != 0);
  ScanOutcome scan = RunScanFrames(session.get(), *source, options.kinds, &display);
  if (scan.helper_lost) {
    Fail("the helper ended during the scan");
    PrintSummary(source->partition_path, scan, display.counts(), "", nullptr);
    return kExitFailure;
  }
  if (out_dir.empty()) {
    PrintSummary(source->partition_path, scan, display.counts(), "", nullptr);
    ReleaseFindings(session.get(), *source);
    return kExitOk;
  }

  RecoveryOutcome recovery = RecoverAll(session.get(), out_dir, &scan.files);
  ScanReportData report;
  report.source = source->partition_path;
  report.command_line = command_line;
  report.start_time = start_time;
  report.completed = scan.completed;
  report.files = scan.files;
  report.report_folder = out_dir;
  std::string error;
  bool report_written = WriteDfxmlReport(out_dir + "/report.xml", report, &error);
  if (!report_written) Fail("cannot write the report: " + error);
  PrintSummary(source->partition_path, scan, display.counts(), out_dir, &recovery);
  if (!recovery.helper_lost) ReleaseFindings(session.get(), *source);
  if (recovery.helper_lost) {
    Fail("the helper ended during the recovery");
    return kExitFailure;
  }
  if (!report_written) return kExitFailure;
  return recovery.failed > 0 && !recovery.stopped ? kExitIncomplete : kExitOk;
}

}  // namespace gf::cli

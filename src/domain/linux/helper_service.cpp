/*
 * Implements the Linux checks and actions behind the helper. It probes for systemd, polkit and
 * installed unit files, all under a configurable root; compares and rewrites the per-user version
 * record; and runs pkexec or pkcheck, mapping their exit statuses to results. RunProgram is the
 * single place where outside programs start: it spawns, waits for the child to end and reports its
 * exit status.
 */
#include "domain/linux/helper_service.h"

#include "common/linux/process_start.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

// Passing environ to posix_spawn gives the child this process's environment.
extern char** environ;

namespace gf::domain {

namespace {

// Version records are compared on at most this many bytes.
constexpr size_t kVersionBytes = 64;
constexpr const char* kReadRight = "com.tarnwick.GleanfieldHelper.read";

// pkcheck's exit statuses: 1 not authorized, 2 authorization needs a
// challenge (no interaction possible), 3 the user dismissed the dialog.
constexpr int kPkcheckNotAuthorized = 1;
constexpr int kPkcheckDismissed = 3;
// pkexec's: 126 the user dismissed the dialog or was not authorized, 127 it
// could not authenticate or run the program.
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecFailed = 127;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// access with X_OK checks against the real user ID, not the effective one.
bool IsExecutable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

bool WriteVersion(const std::string& version_file, const std::string& version, std::string* problem) {
  File out(std::fopen(version_file.c_str(), "w"));
  if (!out) {
    *problem = "cannot write " + version_file + ": " + std::strerror(errno);
    return false;
  }
  // The flush makes a buffered write error show up here, with errno still describing it.
  if (std::fwrite(version.data(), 1, version.size(), out.get()) != version.size() ||
      std::fflush(out.get()) != 0) {
    *problem = "cannot write " + version_file + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string Join(const std::string& root, const char* tail) {
  std::string joined = root;
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  return joined + tail;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The first 64 bytes of `path`, or nothing when it cannot be read.
std::optional<std::string> ReadVersion(const std::string& path) {
  File in(std::fopen(path.c_str(), "r"));
  if (!in) return std::nullopt;
  char stored[kVersionBytes] = {};
  // A shorter file gives a shorter string; a longer one is cut at 64 bytes.
  const size_t length = std::fread(stored, 1, kVersionBytes, in.get());
  if (std::ferror(in.get())) return std::nullopt;
  return std::string(stored, length);
}

}  // namespace

VersionCheck IsDifferentVersion(const std::string& version_file, const std::string& version) {
  VersionCheck check;
  if (File in{std::fopen(version_file.c_str(), "r")}) {
    char stored[kVersionBytes + 1] = {};
    size_t length = std::fread(stored, 1, kVersionBytes, in.get());
    if (std::ferror(in.get())) {
      check.problem = "cannot read " + version_file;
    } else if (std::string(stored, length) == version) {
      check.different = false;
      return check;
    }
  } else if (errno != ENOENT) {
    check.problem = "cannot open " + version_file + ": " + std::strerror(errno);
  }
  std::string write_problem;
  if (!WriteVersion(version_file, version, &write_problem)) {
    // A read problem and a write problem are joined with "; " so that neither is lost.
    check.problem = check.problem.empty() ? write_problem : check.problem + "; " + write_problem;
  }
  return check;
}

bool SystemServiceManagerRuns(const HelperSystemPaths& paths) {
  struct stat info {};
  // lstat means a symbolic link at the runtime folder does not count as a running systemd.
  return lstat(paths.systemd_runtime_dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PolkitAvailable(const HelperSystemPaths& paths) {
  return IsExecutable(paths.pkexec) && IsExecutable(paths.pkcheck);
}

bool IsHelperJobInstalled(const HelperSystemPaths& paths) {
  return IsRegularFile(Join(paths.root, "/etc/systemd/system/com.tarnwick.GleanfieldHelper.socket"));
}

bool IsPackagedHelperOfVersion(const HelperSystemPaths& paths, const std::string& version) {
  constexpr const char* kVendorUnits[] = {
      "/lib/systemd/system/com.tarnwick.GleanfieldHelper.socket",
      "/usr/lib/systemd/system/com.tarnwick.GleanfieldHelper.socket",
  };
  bool unit = false;
  // A socket unit in either vendor folder is enough.
  for (const char* path : kVendorUnits) unit = unit || IsRegularFile(Join(paths.root, path));
  if (!unit) return false;
  const std::optional<std::string> packaged =
      ReadVersion(Join(paths.root, "/usr/lib/gleanfield/helper-version"));
  // A missing or unreadable package record gives false.
  return packaged && *packaged == version;
}

ProgramRun RunProgram(const std::vector<std::string>& argv) {
  ProgramRun run;
  if (argv.empty()) {
    run.error = "no program";
    return run;
  }
  std::vector<char*> args;
  // posix_spawn takes non-const char pointers; the strings in argv live until the call returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a full path such as /usr/bin/pkexec.
  int error = posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) {
    run.error = argv[0] + ": " + std::strerror(error);
    return run;
  }
  run.started = true;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A child killed by a signal leaves exit_status at -1.
  if (waited == pid && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

InstallResult InstallSystemHelper(const HelperSystemPaths& paths) {
  InstallResult result;
  if (!IsExecutable(paths.install_script)) {
    result.description = "install script " + paths.install_script + " is missing";
    return result;
  }
  // pkexec's own statuses 126 and 127 are told apart from the script's failing statuses below.
  ProgramRun run = RunProgram({paths.pkexec, paths.install_script});
  if (!run.started) {
    result.description = run.error;
  } else if (run.exit_status == 0) {
    result.installed = true;
  } else if (run.exit_status == kPkexecNotAuthorized) {
    result.description = "the administrator authentication was dismissed or refused";
  } else if (run.exit_status == kPkexecFailed) {
    result.description = "pkexec could not authenticate or run " + paths.install_script;
  } else {
    result.description = paths.install_script + " failed with status " + std::to_string(run.exit_status);
  }
  return result;
}

RightResult AskReadRight(const HelperSystemPaths& paths, pid_t pid) {
  RightResult result;
  // The start time joins the pid in pkcheck's "pid,start-time,uid" subject, so a reused pid is not
  // mistaken for this process.
  std::optional<uint64_t> start = gf::ProcessStartTicks(pid);
  if (!start) {
    result.status = -1;
    return result;
  }
  const std::string subject =
      std::to_string(pid) + "," + std::to_string(*start) + "," + std::to_string(getuid());
  ProgramRun run = RunProgram(
      {paths.pkcheck, "--action-id", kReadRight, "--process", subject, "--allow-user-interaction"});
  // This is -1 when pkcheck could not start or did not exit normally.
  result.status = run.exit_status;
  if (run.exit_status == 0) {
    result.answer = RightAnswer::kGranted;
  } else if (run.exit_status >= kPkcheckNotAuthorized && run.exit_status <= kPkcheckDismissed) {
    result.answer = RightAnswer::kRefused;
  }
  return result;
}

}  // namespace gf::domain

// How the windowed program installs and reaches the privileged helper on
// Linux: the helper is a systemd socket-activated service whose socket unit,
// service unit, polkit action and program are put in place by the program's
// own install script run through pkexec; the right to use it is a polkit
// action asked for on behalf of this process.
//
// Every outside program runs by absolute path with a fixed argument vector,
// never through a shell, and no text a user typed ends up in an argument.
// No wxWidgets here; called on the user-interface thread during start-up.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gf::domain {

inline constexpr const char* kHelperJobLabel = "com.tarnwick.GleanfieldHelper";
inline constexpr const char* kInstallScriptName = "gleanfield-install-helper";

// Where things are; the defaults are the real system. Tests point them into
// a temporary folder.
struct HelperSystemPaths {
  std::string root = "/";                                 // of the installed units
  std::string systemd_runtime_dir = "/run/systemd/system";  // exists while systemd is PID 1
  std::string pkexec = "/usr/bin/pkexec";
  std::string pkcheck = "/usr/bin/pkcheck";
  std::string install_script;  // the install folder's gleanfield-install-helper
};

// The version rule: `version_file` holds the version last installed. When it
// does not hold exactly `version` (first 64 bytes), it is rewritten with it
// (no line end) and the version counts as different. A file that cannot be
// read counts as different; `problem` then says why, as it does when the file
// cannot be rewritten.
struct VersionCheck {
  bool different = true;
  std::string problem;
};
VersionCheck IsDifferentVersion(const std::string& version_file, const std::string& version);

// A helper installed by the system's package manager: its socket unit is in
// the distribution's unit folder (/lib/systemd/system or /usr/lib/systemd/system
// under `root`) and the package's record /usr/lib/gleanfield/helper-version
// (under `root`) holds exactly `version` (first 64 bytes, no line end, like
// the per-user version file). The package manager keeps that helper in step
// with the program; installing another copy would only shadow it.
bool IsPackagedHelperOfVersion(const HelperSystemPaths& paths, const std::string& version);

// True when a system service manager (systemd) runs this machine.
bool SystemServiceManagerRuns(const HelperSystemPaths& paths);
// True when pkexec and pkcheck can be run.
bool PolkitAvailable(const HelperSystemPaths& paths);
// The socket unit is in place: the helper is installed as a service.
bool IsHelperJobInstalled(const HelperSystemPaths& paths);

// The outcome of running one outside program to its end.
struct ProgramRun {
  bool started = false;
  int exit_status = -1;  // -1 when it did not exit normally
  std::string error;     // why it could not be started
};
ProgramRun RunProgram(const std::vector<std::string>& argv);

// pkexec runs the install script (the user authenticates as administrator).
// `description` tells what went wrong when `installed` is false.
struct InstallResult {
  bool installed = false;
  std::string description;
};
InstallResult InstallSystemHelper(const HelperSystemPaths& paths);

// Asks polkit whether this process holds "com.tarnwick.GleanfieldHelper.read",
// letting the desktop's authentication agent ask the user.
enum class RightAnswer { kGranted, kRefused, kError };
struct RightResult {
  RightAnswer answer = RightAnswer::kError;
  int status = 0;  // pkcheck's exit status, or -1 when it did not run
};
RightResult AskReadRight(const HelperSystemPaths& paths, pid_t pid);

}  // namespace gf::domain

// Reaching the helper at start-up: the version rule, installation through
// pkexec, the right through pkcheck, the system socket and the fall-back to a
// helper in user mode. pkexec and pkcheck are stand-in scripts that record
// their arguments and exit with a chosen status.
#include "domain/linux/helper_connection.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using gf::domain::HelperConnectOptions;
using gf::domain::HelperLink;

namespace {

// Reads the file as raw bytes; a missing file gives an empty string, so tests can compare exact
// contents.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates, so each write replaces earlier content, and adds no line end.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Splits on line ends; a final line end adds no empty last entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TempDir {
 public:
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the created folder's name; on
  // failure the path stays empty.
  TempDir() {
    char pattern[] = "/tmp/gf-connect-XXXXXX";
    path_ = mkdtemp(pattern) ? pattern : "";
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(VersionRule, FileIsRewrittenWhenItDoesNotHoldThisVersion) {
  TempDir temp;
  const std::string file = (temp.path() / "version.txt").string();
  struct Case {
    const char* stored;  // nullptr: no file
    bool different;
  };
  // Only an exact "3.2.19" matches; no file, an older version, a trailing newline or an empty file
  // all count as different.
  const Case cases[] = {
      {nullptr, true}, {"3.2.19", false}, {"3.2.18", true}, {"3.2.19\n", true}, {"", true},
  };
  for (const Case& c : cases) {
    // Each earlier case rewrote the file, so removing it keeps the cases independent.
    fs::remove(file);
    if (c.stored) WriteFile(file, c.stored);
    gf::domain::VersionCheck check = gf::domain::IsDifferentVersion(file, "3.2.19");
    const std::string shown = c.stored ? c.stored : "(none)";
    EXPECT_EQ(check.different, c.different) << shown;
    // problem stays empty whenever the file could be written.
    EXPECT_TRUE(check.problem.empty()) << shown;
    EXPECT_EQ(ReadAll(file), "3.2.19") << shown;  // no line end
  }
}

TEST(VersionRule, UnwritableFileCountsAsDifferentAndSaysWhy) {
  TempDir temp;
  // The parent folder doesn't exist, so the version cannot be written; the check still reports
  // different and explains why.
  gf::domain::VersionCheck check =
      gf::domain::IsDifferentVersion((temp.path() / "missing-dir/version.txt").string(), "3.2.19");
  EXPECT_TRUE(check.different);
  EXPECT_NE(check.problem.find("cannot write"), std::string::npos);
}

class HelperConnection : public ::testing::Test {
 protected:
  // Every machine location the connection code uses is redirected into the temporary folder. The
  // runtime folder exists, so a service manager counts as present, while the helper program path
  // names nothing, so user mode cannot start unless a test replaces it.
  void SetUp() override {
    const fs::path& top = temp_.path();
    fs::create_directories(top / "run-systemd");
    fs::create_directories(top / "root");
    options_.system.root = (top / "root").string();
    options_.system.systemd_runtime_dir = (top / "run-systemd").string();
    options_.system.pkexec = MakeRecorder("pkexec");
    options_.system.pkcheck = MakeRecorder("pkcheck");
    options_.system.install_script = (top / "gleanfield-install-helper").string();
    // pkexec is a recorder, so this script's path only arrives as its argument; the script itself
    // just exits 0.
    WriteFile(options_.system.install_script, "#!/bin/sh\nexit 0\n");
    chmod(options_.system.install_script.c_str(), 0755);
    options_.version_file = (top / "version.txt").string();
    options_.version = "3.2.19";
    options_.helper_program = (top / "no-such-helper").string();
    options_.system_socket_path = (top / "system.socket").string();
    // Both tools succeed by default; a test makes one fail by rewriting its status file.
    SetStatus("pkexec", 0);
    SetStatus("pkcheck", 0);
  }

  // A stand-in for a polkit tool: records its arguments, one per line.
  std::string MakeRecorder(const std::string& name) {
    // The script writes each argument on its own line to name.args, replacing earlier output, and
    // exits with the number read from name.status when it runs, so SetStatus takes effect without
    // rebuilding the script.
    const fs::path script = temp_.path() / name;
    const fs::path dir = temp_.path();
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + (dir / (name + ".args")).string() +
                          "\nexit $(cat " + (dir / (name + ".status")).string() + ")\n");
    chmod(script.c_str(), 0755);
    return script.string();
  }
  void SetStatus(const std::string& name, int status) {
    WriteFile(temp_.path() / (name + ".status"), std::to_string(status));
  }
  // The args file appears only once the tool has run, so tests remove it before a case to ask
  // whether it ran again.
  bool Ran(const std::string& name) { return fs::exists(temp_.path() / (name + ".args")); }
  std::vector<std::string> ArgsOf(const std::string& name) {
    return Lines(ReadAll(temp_.path() / (name + ".args")));
  }
  void InstallUnit() {
    // The unit goes under root's etc/systemd/system, where an installed socket unit is looked for.
    fs::create_directories(fs::path(options_.system.root) / "etc/systemd/system");
    WriteFile(fs::path(options_.system.root) / "etc/systemd/system/com.tarnwick.GleanfieldHelper.socket",
              "[Socket]\n");
  }
  // A listening socket standing in for the system helper's.
  void ListenAsSystemHelper() {
    // Binding creates the socket file at system_socket_path, and listening lets Connect succeed
    // with its greeting queued until the test accepts it.
    listener_ = gf::UniqueFd(socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, options_.system_socket_path.c_str());
    ASSERT_EQ(bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_.get(), 4), 0);
  }
  HelperLink Connect() {
    // Each log line goes to log_, which Logged searches by substring.
    return gf::domain::ConnectToHelperService(options_, [this](const std::string& line) { log_.push_back(line); });
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : log_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  TempDir temp_;
  HelperConnectOptions options_;
  gf::UniqueFd listener_;
  std::vector<std::string> log_;
};

TEST_F(HelperConnection, FirstStartInstallsAsksRightConnectsAndSaysHello) {
  // No unit and no version file, so this is a first start.
  ListenAsSystemHelper();
  HelperLink link = Connect();
  ASSERT_TRUE(link.socket) << ::testing::PrintToString(log_);
  EXPECT_FALSE(link.fatal);
  EXPECT_FALSE(link.user_mode);
  // pkexec got exactly one argument, the install script's path.
  EXPECT_EQ(ArgsOf("pkexec"), std::vector<std::string>{options_.system.install_script});
  EXPECT_EQ(ReadAll(options_.version_file), "3.2.19");

  const std::vector<std::string> right = ArgsOf("pkcheck");
  ASSERT_EQ(right.size(), 5u);
  EXPECT_EQ(right[0], "--action-id");
  EXPECT_EQ(right[1], "com.tarnwick.GleanfieldHelper.read");
  EXPECT_EQ(right[2], "--process");
  // The --process value starts with "pid," and ends with ",uid", so the right is asked for this
  // process and user.
  EXPECT_EQ(right[3].rfind(std::to_string(getpid()) + ",", 0), 0u);
  EXPECT_EQ(right[3].substr(right[3].rfind(',') + 1), std::to_string(getuid()));
  EXPECT_EQ(right[4], "--allow-user-interaction");

  // Connect has already returned; accept takes the connection waiting in the queue.
  gf::UniqueFd accepted(accept(listener_.get(), nullptr, nullptr));
  char hello[44];
  // MSG_WAITALL waits until all 44 bytes of the greeting have arrived.
  ASSERT_EQ(recv(accepted.get(), hello, sizeof hello, MSG_WAITALL), 44);
  uint32_t ids[3];
  // The last twelve bytes hold the effective uid, effective gid and pid as native 32-bit values.
  std::memcpy(ids, hello + 32, sizeof ids);
  EXPECT_EQ(ids[0], geteuid());
  EXPECT_EQ(ids[1], getegid());
  EXPECT_EQ(ids[2], static_cast<uint32_t>(getpid()));
}

TEST_F(HelperConnection, InstalledSameVersionIsNotInstalledAgain) {
  InstallUnit();
  WriteFile(options_.version_file, "3.2.19");
  ListenAsSystemHelper();
  HelperLink link = Connect();
  EXPECT_TRUE(link.socket);
  EXPECT_FALSE(Ran("pkexec"));
  // This log line marks the path where installation is skipped.
  EXPECT_TRUE(Logged("logcatJob is not empty"));
}

TEST_F(HelperConnection, OlderVersionOrMissingUnitIsInstalledAgain) {
  struct Case {
    bool unit;
    const char* stored;
  };
  // Each case lacks one condition, either the current version or the unit, and either lack alone
  // triggers installation.
  for (const Case& c : {Case{true, "3.2.18"}, Case{false, "3.2.19"}}) {
    fs::remove(temp_.path() / "pkexec.args");
    // Removing etc drops the unit left by the previous case.
    fs::remove_all(fs::path(options_.system.root) / "etc");
    if (c.unit) InstallUnit();
    WriteFile(options_.version_file, c.stored);
    Connect();
    EXPECT_TRUE(Ran("pkexec")) << c.stored;
    EXPECT_EQ(ReadAll(options_.version_file), "3.2.19");
  }
}

// The Debian package puts the units in the distribution's unit folder and
// records the helper's version beside it; a new user of that machine has no
// per-user record yet and must still not be asked to install.
TEST_F(HelperConnection, PackagedHelperOfThisVersionIsNotInstalledAgain) {
  struct Case {
    const char* unit_dir;  // nullptr: no packaged unit
    const char* recorded;  // nullptr: no version record
    bool installs;
  };
  // A packaged unit under lib or usr/lib with a record of exactly "3.2.19" skips installing; an
  // older or newline-ended record, no record or no unit installs.
  const Case cases[] = {
      {"lib/systemd/system", "3.2.19", false},
      {"usr/lib/systemd/system", "3.2.19", false},
      {"lib/systemd/system", "3.2.18", true},
      {"lib/systemd/system", "3.2.19\n", true},
      {"lib/systemd/system", nullptr, true},
      {nullptr, "3.2.19", true},
  };
  const fs::path root = options_.system.root;
  for (const Case& c : cases) {
    const std::string shown = std::string(c.unit_dir ? c.unit_dir : "(no unit)") + " " +
                              (c.recorded ? c.recorded : "(no record)");
    // A fresh root each case, with the record's folder recreated so the record can be written.
    fs::remove_all(root);
    fs::create_directories(root / "usr/lib/gleanfield");
    fs::remove(temp_.path() / "pkexec.args");
    fs::remove(options_.version_file);
    log_.clear();
    if (c.unit_dir) {
      fs::create_directories(root / c.unit_dir);
      WriteFile(root / c.unit_dir / "com.tarnwick.GleanfieldHelper.socket", "[Socket]\n");
    }
    if (c.recorded) WriteFile(root / "usr/lib/gleanfield/helper-version", c.recorded);
    Connect();
    EXPECT_EQ(Ran("pkexec"), c.installs) << shown;
    EXPECT_EQ(Logged("logcatJob is not empty"), !c.installs) << shown;
    // The per-user version file is written in every case, installed or not.
    EXPECT_EQ(ReadAll(options_.version_file), "3.2.19") << shown;
  }
}

TEST_F(HelperConnection, FailedInstallIsLoggedAndStartGoesOn) {
  // pkexec fails with 126; the failure is logged and Connect still reaches the listening socket.
  SetStatus("pkexec", 126);
  ListenAsSystemHelper();
  HelperLink link = Connect();
  EXPECT_TRUE(link.socket);
  EXPECT_TRUE(Logged("couldn't install privileged helper: "));
}

TEST_F(HelperConnection, RefusedOrFailedRightEndsTheProgram) {
  struct Case {
    int status;
    const char* message;
  };
  const Case cases[] = {
      {1, "You do not have permission to read administrator logs"},
      {2, "You do not have permission to read administrator logs"},
      {3, "You do not have permission to read administrator logs"},  // dialog dismissed
      {4, "Error 4 occurred reading the log file"},
  };
  // One listener serves all cases; a refused right ends before connecting, so nothing is ever
  // accepted.
  ListenAsSystemHelper();
  for (const Case& c : cases) {
    log_.clear();
    SetStatus("pkcheck", c.status);
    HelperLink link = Connect();
    // Any non-zero pkcheck status is fatal and leaves no socket; 1 to 3 give the permission
    // message, 4 reports its number.
    EXPECT_TRUE(link.fatal) << c.status;
    EXPECT_FALSE(link.socket) << c.status;
    EXPECT_TRUE(Logged(c.message)) << c.status;
  }
}

TEST_F(HelperConnection, WithoutServiceManagerOrPolkitUserModeIsUsed) {
  // The paths are copied and restored each variant so only one change applies at a time.
  const gf::domain::HelperSystemPaths machine = options_.system;
  for (int variant = 0; variant < 2; ++variant) {
    log_.clear();
    options_.system = machine;
    // Variant 0 removes the service manager's runtime folder; variant 1 points pkexec at nothing.
    if (variant == 0) options_.system.systemd_runtime_dir = (temp_.path() / "none").string();
    if (variant == 1) options_.system.pkexec = (temp_.path() / "no-pkexec").string();
    HelperLink link = Connect();
    // No helper program here: nothing at all can be reached.
    EXPECT_TRUE(link.fatal);
    // When the system route is skipped, neither polkit tool runs.
    EXPECT_FALSE(Ran("pkexec"));
    EXPECT_FALSE(Ran("pkcheck"));
    EXPECT_TRUE(Logged("starting the helper in user mode")) << variant;
    EXPECT_TRUE(Logged("couldn't start the helper in user mode")) << variant;
  }
}

TEST_F(HelperConnection, UnreachableSystemHelperFallsBackToUserMode) {
  HelperLink link = Connect();  // nothing listens on the system socket
  // The failed connect is logged before falling back to user mode.
  EXPECT_TRUE(Logged("error connecting to socket: "));
  EXPECT_TRUE(Logged("the system helper cannot be reached"));
  EXPECT_TRUE(link.fatal);  // and no helper program either
}

TEST_F(HelperConnection, UserModeReachesRealHelper) {
  const std::string helper = std::string(GF_BINARY_DIR) + "/bin/GleanfieldHelper";
  // Skips rather than fails when the helper was not built.
  if (access(helper.c_str(), X_OK) != 0) GTEST_SKIP() << "GleanfieldHelper is not built";
  // With allow_system false, Connect goes straight to user mode, with no install or right check.
  options_.allow_system = false;
  options_.helper_program = helper;
  options_.user_log_path = (temp_.path() / "helper.log").string();
  HelperLink link = Connect();
  ASSERT_TRUE(link.socket) << ::testing::PrintToString(log_);
  EXPECT_TRUE(link.user_mode);
  ASSERT_TRUE(link.user_helper);
  EXPECT_TRUE(Logged("helper running in user mode"));
  // The helper answers a device-list request.
  const std::string frame = "COMMAND:GetDeviceList:{}";
  // MSG_NOSIGNAL makes a closed peer give an error return instead of SIGPIPE.
  ASSERT_EQ(send(link.socket.get(), frame.data(), frame.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size()));
  // The buffer is zeroed and one byte is held back, so the reply stays NUL-terminated for
  // std::string.
  char buffer[64] = {};
  // A ten-second receive timeout makes recv fail instead of blocking forever if the helper never
  // answers.
  timeval timeout{10, 0};
  setsockopt(link.socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ASSERT_GT(recv(link.socket.get(), buffer, sizeof buffer - 1, 0), 0);
  // The reply must start with the same command name followed by "{".
  EXPECT_EQ(std::string(buffer).rfind("COMMAND:GetDeviceList:{", 0), 0u);
}

}  // namespace

// Runs packaging/gleanfield-install-helper into a temporary root folder and
// checks what it leaves there.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Packaging folder in the source tree; GF_SOURCE_DIR is set at build time, so the test runs the
// script and unit files exactly as they are kept next to the code.
const fs::path kPackaging = fs::path(GF_SOURCE_DIR) / "packaging";
constexpr const char* kScript = "gleanfield-install-helper";
constexpr const char* kSocketUnit = "com.tarnwick.GleanfieldHelper.socket";
constexpr const char* kServiceUnit = "com.tarnwick.GleanfieldHelper.service";
constexpr const char* kAction = "com.tarnwick.GleanfieldHelper.policy";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs argv[0] by its path, since execv does no PATH search. Returns the child's exit code, or 127
// when exec itself failed in the child. Returns -1 when fork fails, the wait fails or the child
// died by a signal, so -1 never collides with a code the script returns.
int RunProgram(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit rather than exit, so the forked child runs none of the parent's atexit handlers or
    // test-framework clean-up before it ends.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// lstat, not stat, so a symlink reports its own mode and not its target's. Failure gives 0, which
// matches none of the expected modes.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

class InstallScript : public ::testing::Test {
 protected:
  // Each test gets a fresh folder: mkdtemp fills in the six X's. app/ holds copies of the script
  // and its three unit files next to a helper program, and root/ is the empty tree the script
  // installs into.
  void SetUp() override {
    char pattern[] = "/tmp/gf-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    top_ = pattern;
    install_dir_ = top_ / "app";
    root_ = top_ / "root";
    fs::create_directories(install_dir_);
    fs::create_directories(root_);
    for (const char* name : {kScript, kSocketUnit, kServiceUnit, kAction}) {
      fs::copy_file(kPackaging / name, install_dir_ / name);
    }
    // Any bytes do as the helper program; the script must copy them unchanged.
    std::ofstream(install_dir_ / "GleanfieldHelper", std::ios::binary) << "\x7f" "ELF helper stand-in";
  }
  void TearDown() override { fs::remove_all(top_); }

  // Runs the copy in app/ with its full path as argv[0], then the extra arguments. The script
  // reads its pieces from app/, so a test can change or remove them before calling this.
  int Install(std::vector<std::string> extra) {
    std::vector<std::string> argv{(install_dir_ / kScript).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv);
  }
  // An empty root_ is how the refusal tests show that nothing at all was written.
  bool RootIsEmpty() const { return fs::is_empty(root_); }

  fs::path top_, install_dir_, root_;
};

TEST_F(InstallScript, WritesHelperUnitsAndActionWithTheirModes) {
  ASSERT_EQ(Install({"--root", root_.string()}), 0);
  struct Expected {
    fs::path installed;
    const char* source;
    mode_t mode;
  };
  // Paths are relative to root_. The check masks the mode with 07777, dropping the file-type bits
  // so only the permission, setuid, setgid and sticky bits compare; e.g. a regular file's st_mode
  // 0100755 & 07777 = 0755.
  const Expected expected[] = {
      {"usr/local/libexec/gleanfield/GleanfieldHelper", "GleanfieldHelper", 0755},
      {fs::path("etc/systemd/system") / kSocketUnit, kSocketUnit, 0644},
      {fs::path("etc/systemd/system") / kServiceUnit, kServiceUnit, 0644},
      {fs::path("usr/share/polkit-1/actions") / kAction, kAction, 0644},
  };
  for (const Expected& e : expected) {
    const fs::path path = root_ / e.installed;
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(ModeOf(path) & 07777, e.mode) << path;
    EXPECT_EQ(ReadAll(path), ReadAll(install_dir_ / e.source)) << path;
  }
  // Enabled: the socket is wanted by sockets.target.
  const fs::path wants = root_ / "etc/systemd/system/sockets.target.wants" / kSocketUnit;
  // The link is read, not followed: its absolute target names the unit as it will sit under /,
  // which does not exist outside root_.
  ASSERT_TRUE(fs::is_symlink(wants));
  EXPECT_EQ(fs::read_symlink(wants), fs::path("/etc/systemd/system") / kSocketUnit);
}

TEST_F(InstallScript, UnitsDescribeTheHelpersSocketProgramAndLogs) {
  const std::string socket = ReadAll(kPackaging / kSocketUnit);
  // Every setting is searched with a newline on both sides, so it must be a whole line of its own;
  // a trailing space, a comment marker or a setting on the first line would not match.
  EXPECT_NE(socket.find("\nListenStream=/var/run/com.tarnwick.GleanfieldHelper.socket\n"), std::string::npos);
  EXPECT_NE(socket.find("\nSocketMode=0666\n"), std::string::npos);
  EXPECT_NE(socket.find("\nAccept=no\n"), std::string::npos);  // one helper serves one client
  const std::string service = ReadAll(kPackaging / kServiceUnit);
  EXPECT_NE(service.find("\nUser=root\n"), std::string::npos);
  // The program the service runs is the one the script installs.
  EXPECT_NE(service.find("\nExecStart=/usr/local/libexec/gleanfield/GleanfieldHelper\n"), std::string::npos);
  EXPECT_NE(service.find("\nStandardOutput=append:/var/log/com.tarnwick.GleanfieldHelper.out.log\n"),
            std::string::npos);
  EXPECT_NE(service.find("\nStandardError=append:/var/log/com.tarnwick.GleanfieldHelper.err.log\n"),
            std::string::npos);
  const std::string action = ReadAll(kPackaging / kAction);
  EXPECT_NE(action.find("<action id=\"com.tarnwick.GleanfieldHelper.read\">"), std::string::npos);
}

// The second run must overwrite the program the first run installed, not fail on the existing file
// or keep the old bytes.
TEST_F(InstallScript, ReinstallReplacesTheHelper) {
  ASSERT_EQ(Install({"--root", root_.string()}), 0);
  std::ofstream(install_dir_ / "GleanfieldHelper", std::ios::binary | std::ios::trunc) << "newer helper";
  ASSERT_EQ(Install({"--root", root_.string()}), 0);
  EXPECT_EQ(ReadAll(root_ / "usr/local/libexec/gleanfield/GleanfieldHelper"), "newer helper");
}

TEST_F(InstallScript, RefusesOtherArgumentsAndWritesNothing) {
  // A relative root, an unknown option, a missing value and a surplus argument must each exit 2
  // and leave root_ untouched; args[0] labels which case failed.
  const std::vector<std::vector<std::string>> cases = {
      {"--root", "relative/dir"},
      {"--prefix", root_.string()},
      {"--root"},
      {"--root", root_.string(), "extra"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Install(args), 2) << args[0];
    EXPECT_TRUE(RootIsEmpty());
  }
}

TEST_F(InstallScript, MissingPieceStopsBeforeWritingAnything) {
  // With one piece missing the script exits 1, and it checks every piece before it creates
  // anything under root_.
  fs::remove(install_dir_ / kServiceUnit);
  EXPECT_EQ(Install({"--root", root_.string()}), 1);
  EXPECT_TRUE(RootIsEmpty());
}

}  // namespace

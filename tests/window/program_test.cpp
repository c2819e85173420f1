/*
 * Runs the built program twice, each time as a child process whose XDG data and runtime folders
 * point into a scratch folder. Each run waits up to 20 seconds for the program's temporary folder
 * to appear in the runtime folder, then sends SIGTERM. It then requires a normal exit with status
 * 0 and the temporary folder gone, while the data folder must still exist after both runs.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../common/wx_test_env.h"

extern char** environ;

namespace {

// lstat does not follow links, so only a real folder counts, not a link to one.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Polls every 50 ms until the folder exists or the time runs out, returning false on timeout.
bool WaitFor(const std::string& path, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (IsFolder(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The installed program, started as a user would, twice in a row: each run
// makes or finds its folders, shows its window, and on the session's
// SIGTERM closes it, removes its temporary folder and ends with status 0.
TEST(GleanfieldProgramTest, StartsTwiceInARowAndCleansUpOnTerminate) {
  gf_test::ScratchDir scratch;
  const std::string data = scratch.path() + "/data";
  const std::string run = scratch.path() + "/run";
  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  const std::string temp = run + "/com.tarnwick.Gleanfield";
  const std::string program = std::string(GF_BINARY_DIR) + "/gleanfield/Gleanfield";

  for (int attempt = 0; attempt < 2; ++attempt) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    // environ carries the setenv changes above, so the child sees the scratch XDG folders.
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    const bool started = WaitFor(temp, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the window map
    EXPECT_TRUE(started) << "run " << attempt << ": no temporary folder";
    EXPECT_TRUE(IsFolder(data + "/com.tarnwick.Gleanfield")) << "run " << attempt;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // The child is reaped before the temporary folder is checked, so the check sees its final
    // state.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "run " << attempt << " ended by signal " << WTERMSIG(status);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << attempt;
    }
    EXPECT_FALSE(IsFolder(temp)) << "run " << attempt << " left its temporary folder";
  }
  EXPECT_TRUE(IsFolder(data + "/com.tarnwick.Gleanfield")) << "the support folder stays";
}

}  // namespace

// gleanfield-helper-user (what `make run` starts): it prints its socket,
// starts a fresh helper for each client in turn, and on Ctrl-C ends and
// removes its socket folder.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "helper_session.h"

namespace gf::test {
namespace {

using namespace std::chrono_literals;

// Reads the tool's output until `needle` shows up (or 5 s pass).
bool ReadUntil(int fd, const std::string& needle, std::string* out) {
  // The 5 s deadline is checked only between polls, so a call can overrun it by up to one 100 ms
  // poll; a poll timeout or poll error just loops again.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (out->find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    struct pollfd watch {fd, POLLIN, 0};
    if (poll(&watch, 1, 100) <= 0) continue;
    char buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer);
    // End of file (the tool closed its stdout) or a read error ends the search with false, even
    // when some output was already appended.
    if (got <= 0) return false;
    out->append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// One client process: connect, hello, one answered frame, exit.
bool ServeOneClient(const std::string& socket_path) {
  pid_t client = fork();
  if (client == 0) {
    std::string error;
    gf::UniqueFd fd = gf::launcher::ConnectToHelper(socket_path, &error);
    bool ok = fd.valid() && gf::launcher::SendHello(fd.get(), &error) &&
              send(fd.get(), "COMMAND:StopRecoveryFile:{1}", 28, MSG_NOSIGNAL) == 28;
    // The zeroed buffer and the limit of sizeof answer - 1 keep the received bytes NUL-terminated
    // for the string comparison, so an answer longer than 63 bytes or split over reads fails the
    // client.
    char answer[64] = {};
    ok = ok && recv(fd.get(), answer, sizeof answer - 1, 0) > 0 &&
         std::string(answer) == "COMMAND:StopRecoveryFile:{}";
    // The child leaves with _exit so that it does not run the test framework's teardown; the
    // parent learns the result only from the exit status.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return client > 0 && waitpid(client, &status, 0) == client && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST(HelperUserTool, ServesOneHelperPerClientAndCleansUpOnInterrupt) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t tool = fork();
  ASSERT_GE(tool, 0);
  if (tool == 0) {
    // The tool's stdout goes into the pipe so the parent can read the socket line it prints and
    // its per-client status lines.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    std::string path = BinaryPath("gleanfield-helper-user");
    std::string helper = BinaryPath("gf_bridge_fake_helper");
    execl(path.c_str(), path.c_str(), "--helper", helper.c_str(), static_cast<char*>(nullptr));
    // Only reached when execl fails; 127 makes the failure visible as an exit status.
    _exit(127);
  }
  // The parent must close its write end, or ReadUntil would never see end of file after the tool
  // exits.
  close(out[1]);
  std::string output;
  ASSERT_TRUE(ReadUntil(out[0], "Waiting", &output)) << output;
  const std::string prefix = "GleanfieldHelper socket: ";
  size_t at = output.find(prefix);
  ASSERT_NE(at, std::string::npos) << output;
  std::string socket_path = output.substr(at + prefix.size());
  // The path runs from just after the prefix to the end of that line.
  socket_path = socket_path.substr(0, socket_path.find('\n'));

  for (int client = 0; client < 2; ++client) {
    EXPECT_TRUE(ServeOneClient(socket_path)) << "client " << client;
    EXPECT_TRUE(ReadUntil(out[0], "ended with status 0", &output)) << output;
    // Erasing through the matched status line makes the next client's wait need a new "ended with
    // status 0" rather than finding the old one again.
    output.erase(0, output.find("ended with status 0") + 1);
  }
  // SIGINT is what Ctrl-C sends; the tool must then exit with 0 and leave no socket file.
  kill(tool, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(tool, &status, 0), tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(access(socket_path.c_str(), F_OK), -1) << "socket left behind";
  close(out[0]);
}

}  // namespace
}  // namespace gf::test

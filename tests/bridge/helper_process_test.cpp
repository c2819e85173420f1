// The helper as a process: started through the launcher with its socket
// handed over, it takes exactly one client, checks the hello against the
// kernel's view of the peer, and ends with the client.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "helper_session.h"

namespace gf::test {
namespace {

using namespace std::chrono_literals;

// The StopRecoveryFile command carries {1}, but the answer comes back with empty braces. The tests
// use that answer as proof that the helper is serving.
const std::string kStopRecoveryAnswer = "COMMAND:StopRecoveryFile:{}";

// BinaryPath resolves the build-time name under the bin folder of the build tree.
std::string HelperPath() { return BinaryPath(GF_HELPER_UNDER_TEST); }

// Builds the hello by hand: kHelloRightBytes zero bytes, then the three ids as raw uint32 values
// in host byte order. Tests can then send ids that differ from the sender's real ones.
std::string HelloBytes(uint32_t uid, uint32_t gid, uint32_t pid) {
  std::string hello(gf::protocol::kHelloRightBytes, '\0');
  uint32_t ids[3] = {uid, gid, pid};
  hello.append(reinterpret_cast<const char*>(ids), sizeof ids);
  return hello;
}

// The helper is launched before each test; the session's destructor kills and reaps it if it is
// still running.
class HelperProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(session_.Launch(HelperPath(), &error)) << error;
  }
  HelperSession session_;
};

// A nullopt after 100 ms means the helper had not exited by then.
TEST_F(HelperProcess, AcceptsACorrectHelloAndServesFrames) {
  std::string error;
  ASSERT_TRUE(session_.ConnectAndHello(&error)) << error;
  ASSERT_TRUE(session_.SendRaw("COMMAND:StopRecoveryFile:{1}"));
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>(kStopRecoveryAnswer));
  EXPECT_EQ(session_.WaitForExit(100ms), std::nullopt) << "the helper must keep serving";
}

// Each case launches its own helper, because a refused hello ends the process. Only one id is off
// by one in each case, so every field is checked on its own.
TEST(HelperHello, HelloThatDiffersFromTheKernelsIdsEndsWith255) {
  const uint32_t uid = geteuid(), gid = getegid(), pid = static_cast<uint32_t>(getpid());
  struct Case {
    const char* what;
    std::string hello;
  } cases[] = {
      {"user id", HelloBytes(uid + 1, gid, pid)},
      {"group id", HelloBytes(uid, gid + 1, pid)},
      {"process id", HelloBytes(uid, gid, pid + 1)},
  };
  for (const Case& c : cases) {
    HelperSession session;
    std::string error;
    ASSERT_TRUE(session.Launch(HelperPath(), &error)) << error;
    ASSERT_TRUE(session.Connect(&error)) << error;
    ASSERT_TRUE(session.SendRaw(c.hello));
    EXPECT_EQ(session.WaitForExit(5s), std::optional<int>(255)) << c.what;
    EXPECT_NE(session.ReadLog().find("differ from the kernel's"), std::string::npos)
        << c.what << ": " << session.ReadLog();
  }
}

// Shutting down the write side gives the helper end of file, so it sees the hello arrive short
// instead of waiting for more bytes.
TEST_F(HelperProcess, ShortHelloEndsWith255) {
  std::string error;
  ASSERT_TRUE(session_.Connect(&error)) << error;
  ASSERT_TRUE(session_.SendRaw(std::string(20, '\0')));
  shutdown(session_.fd(), SHUT_WR);
  EXPECT_EQ(session_.WaitForExit(5s), std::optional<int>(255));
  EXPECT_NE(session_.ReadLog().find("arrived short"), std::string::npos);
}

// The right bytes are complete and only the id block is cut by two bytes, so a truncated id block
// must be refused as well.
TEST_F(HelperProcess, HelloWhoseIdsArriveShortEndsWith255) {
  std::string error;
  ASSERT_TRUE(session_.Connect(&error)) << error;
  std::string hello = HelloBytes(geteuid(), getegid(), static_cast<uint32_t>(getpid()));
  ASSERT_TRUE(session_.SendRaw(hello.substr(0, hello.size() - 2)));
  shutdown(session_.fd(), SHUT_WR);
  EXPECT_EQ(session_.WaitForExit(5s), std::optional<int>(255));
}

// The fork gives the child its own copy of session_, and the parent never connects, so the child
// is the helper's only client. The time is taken after the child has been reaped, so the 3 s bound
// measures how long the helper needs to end.
TEST_F(HelperProcess, EndsWithStatus0SoonAfterTheClientProcessExits) {
  // The client is a process of its own: connect, hello, one round trip, exit.
  pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    HelperSession& s = session_;
    std::string error;
    bool served = s.ConnectAndHello(&error) && s.SendRaw("COMMAND:StopRecoveryFile:{1}") &&
                  s.ReadFrame(5s) == std::optional<std::string>(kStopRecoveryAnswer);
    _exit(served ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client was not served";
  const auto exited = std::chrono::steady_clock::now();
  EXPECT_EQ(session_.WaitForExit(3s), std::optional<int>(0));
  EXPECT_LT(std::chrono::steady_clock::now() - exited, 3s);
}

// Unlike the test above, only the connection is closed while the client process lives on, and the
// helper must still be running 2.5 s later.
TEST_F(HelperProcess, KeepsServingWhileTheClientLivesAfterClosingItsEnd) {
  std::string error;
  ASSERT_TRUE(session_.ConnectAndHello(&error)) << error;
  ASSERT_TRUE(session_.SendRaw("COMMAND:StopRecoveryFile:{1}"));
  ASSERT_EQ(session_.ReadFrame(5s), std::optional<std::string>(kStopRecoveryAnswer));
  session_.CloseConnection();
  EXPECT_EQ(session_.WaitForExit(2500ms), std::nullopt);
}

// The second connect and hello succeed because the kernel queues the connection. recv with
// MSG_DONTWAIT failing with EAGAIN shows that nothing was sent on it and it was not closed.
TEST_F(HelperProcess, AcceptsOnlyOneConnection) {
  std::string error;
  ASSERT_TRUE(session_.ConnectAndHello(&error)) << error;
  gf::UniqueFd second = gf::launcher::ConnectToHelper(session_.socket_path(), &error);
  ASSERT_TRUE(second.valid()) << error;  // the kernel queues it; nobody accepts it
  ASSERT_TRUE(gf::launcher::SendHello(second.get(), &error)) << error;
  ASSERT_TRUE(session_.SendRaw("COMMAND:StopRecoveryFile:{1}"));
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>(kStopRecoveryAnswer));
  char byte;
  EXPECT_EQ(recv(second.get(), &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_EQ(errno, EAGAIN);
}

// As root the helper may serve a peer of another user only when polkit says
// so. The peer here is "nobody" and no polkit agent can authenticate it (on
// a machine without pkcheck a non-root peer is refused outright).
TEST_F(HelperProcess, PeerWithoutTheRightEndsItWith255) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user's peer";
  const uid_t nobody = 65534;
  // Let "nobody" reach the socket, as the system socket's mode 0666 would.
  ASSERT_EQ(chmod(session_.folder().c_str(), 0711), 0);
  ASSERT_EQ(chmod(session_.socket_path().c_str(), 0666), 0);
  pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    // The group is dropped before the user id, because once the user id is dropped the process may
    // no longer change its group. Exit codes 2 and 3 tell the two setup failures apart.
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(2);
    std::string error;
    HelperSession& s = session_;
    if (!s.ConnectAndHello(&error)) _exit(3);
    char byte;
    (void)recv(s.fd(), &byte, 1, 0);  // returns when the helper has ended
    _exit(0);
  }
  // The 10 s wait leaves time for the polkit check before the refusal.
  EXPECT_EQ(session_.WaitForExit(10s), std::optional<int>(255));
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(session_.ReadLog().find("refused"), std::string::npos) << session_.ReadLog();
}

// The helper is run directly, without the launcher. LISTEN_PID and LISTEN_FDS are cleared so that
// none inherited from the test runner can look like a handed-over socket. If the exec fails, the
// child exits with 127, which fails the check for 255.
TEST(HelperCheckIn, WithoutAHandedOverSocketEndsWith255) {
  pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    std::string path = HelperPath();
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
}  // namespace gf::test

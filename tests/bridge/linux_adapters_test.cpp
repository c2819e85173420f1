// The Linux adapters of the helper and its launcher: the right check, the
// file-system identity switch, the private socket and the socket hand-over.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "bridge/linux/authorization.h"
#include "common/linux/process_start.h"
#include "bridge/linux/launcher.h"
#include "bridge/linux/scoped_fs_identity.h"
#include "bridge/protocol.h"
#include "helper_session.h"

namespace gf::test {
namespace {

using gf::bridge::AuthorizationPolicy;
using gf::bridge::CheckReadRight;
using gf::bridge::PeerCredentials;

void WriteScript(const std::string& path, const std::string& body) {
  // The temporary stream is flushed and closed at the end of this full expression, before chmod
  // makes the script executable.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  // An ASSERT in a void helper only returns from this function; the calling test goes on.
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class RightCheck : public ::testing::Test {
 protected:
  // A stand-in pkcheck that records its arguments and exits with `status`.
  AuthorizationPolicy PolicyWithPkcheck(int status) {
    AuthorizationPolicy policy;
    // A helper uid of 0 differs from the peer's 4242, so by default the decision goes to the
    // script unless a test sets the uids equal.
    policy.helper_uid = 0;
    policy.pkcheck_path = scratch_.path() + "/pkcheck";
    // The script writes all of its arguments on one line to ArgsPath, so a test can compare the
    // exact argument vector or, from the file's absence, tell that the script never ran.
    WriteScript(policy.pkcheck_path,
                "echo \"$@\" > " + ArgsPath() + "\nexit " + std::to_string(status));
    return policy;
  }
  std::string ArgsPath() const { return scratch_.path() + "/args"; }
  PeerCredentials OtherUserPeer() const {
    PeerCredentials peer;
    peer.pid = getpid();  // a live process, so that its start time can be read
    peer.uid = 4242;
    peer.gid = 4242;
    return peer;
  }
  ScratchDir scratch_;
};

TEST_F(RightCheck, HelperRunningAsThePeersUserGrantsWithoutAskingPolkit) {
  AuthorizationPolicy policy = PolicyWithPkcheck(1);
  PeerCredentials peer = OtherUserPeer();
  // With equal uids the right is granted, although the script would have refused with exit status
  // 1, so the grant shows the script was skipped.
  policy.helper_uid = peer.uid;
  EXPECT_TRUE(CheckReadRight(peer, policy).granted);
  EXPECT_EQ(access(ArgsPath().c_str(), F_OK), -1) << "pkcheck must not run";
}

TEST_F(RightCheck, OtherUsersPeerIsDecidedByPkcheckForThatProcess) {
  PeerCredentials peer = OtherUserPeer();
  EXPECT_TRUE(CheckReadRight(peer, PolicyWithPkcheck(0)).granted);
  std::optional<uint64_t> start = gf::ProcessStartTicks(peer.pid);
  ASSERT_TRUE(start);
  // The expected --process value is the pid, the start ticks read from the same process and the
  // uid, joined by commas.
  EXPECT_EQ(Trimmed(ReadFile(ArgsPath())),
            "--action-id com.tarnwick.GleanfieldHelper.read --process " +
                std::to_string(peer.pid) + "," + std::to_string(*start) + ",4242" +
                " --allow-user-interaction");
  // Each nonzero status refuses, and the refusal reason must contain that number, e.g. 126 gives a
  // reason containing "126".
  for (int status : {1, 2, 126}) {
    gf::bridge::AuthorizationResult result = CheckReadRight(peer, PolicyWithPkcheck(status));
    EXPECT_FALSE(result.granted) << status;
    EXPECT_NE(result.reason.find(std::to_string(status)), std::string::npos) << result.reason;
  }
}

TEST_F(RightCheck, PeerArgumentsReachPkcheckUnchangedWithoutAShell) {
  // A process name full of shell syntax must not matter: only numbers are
  // passed, in an argument vector.
  AuthorizationPolicy policy = PolicyWithPkcheck(0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The name holds a closing parenthesis and shell substitution syntax; it still fits the 15
    // bytes that PR_SET_NAME keeps.
    prctl(PR_SET_NAME, "x) 1 $(id) (", 0, 0, 0);
    // pause keeps the child alive until the parent kills it.
    pause();
    _exit(0);
  }
  // The short sleep gives the child time to rename itself before its start time is read and the
  // check runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PeerCredentials peer = OtherUserPeer();
  peer.pid = child;
  std::optional<uint64_t> start = gf::ProcessStartTicks(child);
  gf::bridge::AuthorizationResult result = CheckReadRight(peer, policy);
  // The child is killed and reaped before any ASSERT, so a failing assertion cannot leave it
  // behind.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(start);
  EXPECT_TRUE(result.granted);
  // Only the pid, start ticks and uid reach the script, so the renamed process still yields plain
  // numbers in the recorded arguments.
  EXPECT_NE(ReadFile(ArgsPath()).find(std::to_string(child) + "," + std::to_string(*start) + ","),
            std::string::npos);
}

TEST_F(RightCheck, WithoutPkcheckOnlyARootPeerIsGranted) {
  AuthorizationPolicy policy;
  policy.helper_uid = 1234;
  // The script path does not exist, so no process can be asked: uid 4242 is refused and uid 0 is
  // granted.
  policy.pkcheck_path = scratch_.path() + "/no-such-pkcheck";
  PeerCredentials peer = OtherUserPeer();
  EXPECT_FALSE(CheckReadRight(peer, policy).granted);
  peer.uid = 0;
  EXPECT_TRUE(CheckReadRight(peer, policy).granted);
}

TEST_F(RightCheck, GoneProcessIsRefused) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  // Once reaped, the pid names no live process, so the check refuses even though the script would
  // exit with 0.
  waitpid(child, nullptr, 0);
  PeerCredentials peer = OtherUserPeer();
  peer.pid = child;
  EXPECT_FALSE(CheckReadRight(peer, PolicyWithPkcheck(0)).granted);
}

// ---- ScopedFsIdentity -------------------------------------------------------

TEST(ScopedFsIdentity, FilesAreCreatedOnlyWhereAndAsTheOtherUserCould) {
  if (geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  ScratchDir scratch;
  const uid_t nobody = 65534;
  const std::string closed = scratch.path() + "/closed";  // root's, mode 0755
  const std::string open_dir = scratch.path() + "/open";  // mode 0777
  ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(open_dir.c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask, so chmod sets 0777 explicitly.
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
  // The scratch folder itself must be enterable by the other user, or neither subfolder could be
  // reached.
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  {
    gf::bridge::ScopedFsIdentity identity(nobody, nobody);
    ASSERT_TRUE(identity.active());
    int denied = open((closed + "/x").c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_EQ(denied, -1);
    // EACCES shows a refusal by the permission check under the switched identity, not some other
    // failure.
    EXPECT_EQ(errno, EACCES);
    int fd = open((open_dir + "/x").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  struct stat st {};
  ASSERT_EQ(stat((open_dir + "/x").c_str(), &st), 0);
  // The file made under the switch belongs to the switched uid and gid, not to root.
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_gid, nobody);
  // Back to the helper's own identity once the scope ends.
  int fd = open((closed + "/y").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(stat((closed + "/y").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST(ScopedFsIdentity, SwitchToTheOwnUserIsActiveWithoutPrivilege) {
  gf::bridge::ScopedFsIdentity identity(geteuid(), getegid());
  // Switching to the process's own effective ids needs no privilege, so this runs without root.
  EXPECT_TRUE(identity.active());
}

// ---- launcher -----------------------------------------------------------

TEST(Launcher, PrivateListenerLivesInAFolderOnlyTheUserCanEnter) {
  ScratchDir runtime;
  // Mode 0700 makes the runtime folder private, which is what lets the listener place its folder
  // inside it.
  ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  std::string error;
  std::optional<gf::launcher::PrivateListener> listener = gf::launcher::CreatePrivateListener(&error);
  ASSERT_TRUE(listener) << error;
  // rfind(prefix, 0) == 0 is a starts-with test: the listener folder lies inside the runtime
  // folder.
  EXPECT_EQ(listener->folder().rfind(runtime.path() + "/", 0), 0u) << listener->folder();
  struct stat st {};
  ASSERT_EQ(stat(listener->folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(stat(listener->socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  const std::string folder = listener->folder();
  // Destroying the listener must remove its folder along with the socket.
  listener.reset();
  EXPECT_EQ(access(folder.c_str(), F_OK), -1) << "the folder must go with the listener";

  // A runtime folder others may enter is not used.
  ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
  listener = gf::launcher::CreatePrivateListener(&error);
  ASSERT_TRUE(listener) << error;
  // Listener creation still succeeds, but its folder is placed outside the runtime folder that
  // others may enter.
  EXPECT_NE(listener->folder().rfind(runtime.path() + "/", 0), 0u) << listener->folder();
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(Launcher, HelperGetsTheSocketByTheActivationProtocol) {
  ScratchDir scratch;
  const std::string report = scratch.path() + "/report";
  const std::string helper = scratch.path() + "/helper";
  // The script records LISTEN_PID, LISTEN_FDS, its own pid and what its descriptor 3 refers to.
  WriteScript(helper, "echo \"$LISTEN_PID $LISTEN_FDS $$ $(readlink /proc/$$/fd/3)\" > " + report);
  // Set only around the launch and unset right after; the launch must succeed while it is present.
  setenv("LISTEN_FDNAMES", "stale", 1);
  std::string error;
  gf::launcher::HelperStart start;
  start.helper_path = helper;
  std::optional<gf::launcher::UserHelper> launched = gf::launcher::LaunchUserHelper(start, &error);
  unsetenv("LISTEN_FDNAMES");
  ASSERT_TRUE(launched) << error;
  int status = 0;
  ASSERT_EQ(waitpid(launched->pid, &status, 0), launched->pid);
  std::string pid = std::to_string(launched->pid);
  std::string line = Trimmed(ReadFile(report));
  // E.g. "1234 1 1234 socket:[..." means LISTEN_PID is the launched pid, exactly one descriptor is
  // passed, the script runs as that same process, and descriptor 3 is a socket.
  EXPECT_EQ(line.rfind(pid + " 1 " + pid + " socket:[", 0), 0u) << line;
}

TEST(Launcher, MissingHelperIsReportedNotStarted) {
  std::string error;
  gf::launcher::HelperStart start;
  start.helper_path = "/nonexistent/GleanfieldHelper";
  EXPECT_FALSE(gf::launcher::LaunchUserHelper(start, &error));
  EXPECT_NE(error.find("/nonexistent/GleanfieldHelper"), std::string::npos);
}

TEST(Launcher, HelloIs32BytesThenTheKernelsIdsInHostOrder) {
  std::string error;
  std::optional<gf::launcher::PrivateListener> listener = gf::launcher::CreatePrivateListener(&error);
  ASSERT_TRUE(listener) << error;
  gf::UniqueFd client = gf::launcher::ConnectToHelper(listener->socket_path(), &error);
  ASSERT_TRUE(client.valid()) << error;
  // The server end is taken from the listener, as the helper would take it.
  gf::UniqueFd server(accept(listener->fd(), nullptr, nullptr));
  ASSERT_TRUE(server.valid());
  ASSERT_TRUE(gf::launcher::SendHello(client.get(), &error)) << error;
  // One byte larger than kHelloSize, so a hello longer than expected would show in the byte count.
  unsigned char hello[gf::protocol::kHelloSize + 1];
  // 44 is the 32-byte start plus three 4-byte ids; MSG_DONTWAIT works because SendHello has
  // returned, so the bytes are already queued.
  ASSERT_EQ(recv(server.get(), hello, sizeof hello, MSG_DONTWAIT), 44);
  uint32_t ids[3];
  // memcpy copies the ids into an aligned array; they are compared as sent, with no byte-order
  // conversion.
  std::memcpy(ids, hello + 32, sizeof ids);
  EXPECT_EQ(ids[0], geteuid());
  EXPECT_EQ(ids[1], getegid());
  EXPECT_EQ(ids[2], static_cast<uint32_t>(getpid()));
}

}  // namespace
}  // namespace gf::test

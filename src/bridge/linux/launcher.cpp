/*
 * Gives a client a helper in user mode. It makes a listening Unix socket in a private folder,
 * starts the helper with that socket as descriptor 3 plus the socket-activation variables, and
 * provides the client side that connects and sends the hello. StartHelper builds the environment,
 * the argument vector and an error pipe before fork, so the child in ExecHelper makes only
 * async-signal-safe calls; the parent learns of a failed exec through the pipe. PrivateListener
 * owns the descriptor, the socket file and the folder, and a moved-from listener has empty paths,
 * so it removes nothing.
 */
#include "bridge/linux/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "bridge/protocol.h"

extern char** environ;

namespace gf::launcher {

namespace {

constexpr const char* kSocketName = "helper.socket";
constexpr int kHandedOverFd = 3;

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// $XDG_RUNTIME_DIR when it is a folder only this user can enter.
std::optional<std::string> PrivateRuntimeDir() {
  const char* dir = getenv("XDG_RUNTIME_DIR");
  // A relative or missing $XDG_RUNTIME_DIR is refused, and the caller falls back to the temporary
  // base.
  if (!dir || dir[0] != '/') return std::nullopt;
  struct stat st {};
  // The folder must be a directory owned by the effective user with no group or other permission
  // bits, for example mode 0700.
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return std::string(dir);
}

std::string TemporaryBase() {
  const char* dir = getenv("TMPDIR");
  return dir && dir[0] == '/' ? std::string(dir) : std::string("/tmp");
}

// Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of
// SIGPIPE, and a send of zero bytes counts as failure.
bool SendAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool IsActivationVariable(std::string_view entry) {
  // Each name includes its '=', so "LISTEN_FDS=" does not match a longer name such as
  // "LISTEN_FDSX=".
  for (std::string_view name : {"LISTEN_PID=", "LISTEN_FDS=", "LISTEN_FDNAMES=", "NOTIFY_SOCKET="}) {
    if (entry.compare(0, name.size(), name) == 0) return true;
  }
  return false;
}

// Writes "LISTEN_PID=<pid>" into `out` using only async-signal-safe code.
void FormatListenPid(char* out, size_t size, pid_t pid) {
  const char prefix[] = "LISTEN_PID=";
  size_t n = 0;
  for (; prefix[n] != '\0' && n + 1 < size; ++n) out[n] = prefix[n];
  char digits[24];
  size_t count = 0;
  unsigned long value = static_cast<unsigned long>(pid);
  // Digits come out least significant first and are copied back in reverse: pid 407 is stored as
  // "704" and written as "407". The do-while writes "0" for pid 0.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < sizeof digits);
  while (count > 0 && n + 1 < size) out[n++] = digits[--count];
  out[n] = '\0';
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecHelper(const char* path, char* const* argv, char** envp, char* pid_slot,
                             size_t pid_slot_size, int listen_fd, int log_fd, int error_fd) {
  // The mask and dispositions survive exec. Clearing the mask undoes the launcher's blocking of
  // SIGINT, SIGTERM and SIGCHLD, so the helper receives them normally.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  // Moving the pipe to descriptor 10 or above keeps the dup2 calls onto 1, 2 and 3 from
  // overwriting it.
  int error_pipe = fcntl(error_fd, F_DUPFD_CLOEXEC, 10);
  if (log_fd >= 0) {
    dup2(log_fd, STDOUT_FILENO);
    dup2(log_fd, STDERR_FILENO);
  }
  // dup2 of a descriptor onto itself changes nothing, so a listener that is already 3 would keep
  // its SOCK_CLOEXEC flag; the flag is cleared explicitly.
  if (listen_fd == kHandedOverFd) {
    fcntl(kHandedOverFd, F_SETFD, 0);
  } else {
    dup2(listen_fd, kHandedOverFd);  // dup2 leaves close-on-exec off
  }
  // As descriptor 4 with close-on-exec, the pipe closes when exec succeeds, and the parent's read
  // then sees end of file.
  error_pipe = dup3(error_pipe, kHandedOverFd + 1, O_CLOEXEC);
  // Closes every descriptor from 5 upward, leaving only 0 to 4 in the child.
  close_range(kHandedOverFd + 2, ~0U, 0);
  // Fills the child's own copy of pid_slot, which envp already points to, so LISTEN_PID carries
  // the pid that exec keeps.
  FormatListenPid(pid_slot, pid_slot_size, getpid());
  execve(path, argv, envp);
  int err = errno;
  // exec failed: its errno goes to the parent, and the child exits with 127.
  if (write(error_pipe, &err, sizeof err) < 0) {
    // nothing more can be reported from here
  }
  _exit(127);
}

}  // namespace

PrivateListener::PrivateListener(std::string folder, std::string socket_path, gf::UniqueFd fd)
    : folder_(std::move(folder)), socket_path_(std::move(socket_path)), fd_(std::move(fd)) {}

PrivateListener::~PrivateListener() { Remove(); }

PrivateListener::PrivateListener(PrivateListener&& other) noexcept
    : folder_(std::move(other.folder_)),
      socket_path_(std::move(other.socket_path_)),
      fd_(std::move(other.fd_)) {
  // The cleared paths keep the moved-from object's Remove from unlinking the socket file or
  // removing the folder.
  other.folder_.clear();
  other.socket_path_.clear();
}

PrivateListener& PrivateListener::operator=(PrivateListener&& other) noexcept {
  if (this != &other) {
    Remove();
    folder_ = std::move(other.folder_);
    socket_path_ = std::move(other.socket_path_);
    fd_ = std::move(other.fd_);
    other.folder_.clear();
    other.socket_path_.clear();
  }
  return *this;
}

// The descriptor closes first, then the socket file goes, then the folder. rmdir only succeeds
// once the folder is empty.
void PrivateListener::Remove() {
  fd_.reset();
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
  socket_path_.clear();
  folder_.clear();
}

std::optional<PrivateListener> CreatePrivateListener(std::string* error) {
  gf::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    *error = ErrnoText("socket");
    return std::nullopt;
  }
  std::string base = PrivateRuntimeDir().value_or(TemporaryBase());
  std::string pattern = base + "/gleanfield-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {  // mkdtemp makes the folder with mode 0700
    *error = ErrnoText(("mkdtemp in " + base).c_str());
    return std::nullopt;
  }
  std::string folder(buffer.data());
  std::string path = folder + "/" + kSocketName;
  // From here on the object removes whatever was made if a step fails.
  PrivateListener listener(folder, path, std::move(fd));
  struct sockaddr_un address {};
  // sun_path must also hold the terminating NUL: with Linux's 108-byte sun_path, at most 107 path
  // characters fit.
  if (path.size() >= sizeof address.sun_path) {
    *error = "socket path too long: " + path;
    return std::nullopt;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = ErrnoText(("bind " + path).c_str());
    return std::nullopt;
  }
  if (listen(listener.fd(), 16) != 0) {
    *error = ErrnoText("listen");
    return std::nullopt;
  }
  return listener;
}

std::optional<pid_t> StartHelper(const HelperStart& start, int listen_fd, std::string* error) {
  if (access(start.helper_path.c_str(), X_OK) != 0) {
    *error = ErrnoText(start.helper_path.c_str());
    return std::nullopt;
  }
  gf::UniqueFd log;
  if (!start.log_path.empty()) {
    log.reset(open(start.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!log) {
      *error = ErrnoText(start.log_path.c_str());
      return std::nullopt;
    }
  }
  // Everything the child needs is made before fork: it may only call
  // async-signal-safe functions.
  std::vector<std::string> env_texts;
  // The helper inherits this environment minus any activation variables, plus LISTEN_FDS=1 and the
  // LISTEN_PID that the child fills in.
  for (char** entry = environ; entry && *entry; ++entry) {
    if (!IsActivationVariable(*entry)) env_texts.emplace_back(*entry);
  }
  env_texts.emplace_back("LISTEN_FDS=1");
  // 40 bytes hold the 11-byte prefix, any pid's digits and the terminator.
  char pid_slot[40] = "LISTEN_PID=";
  std::vector<char*> envp;
  for (std::string& text : env_texts) envp.push_back(text.data());
  envp.push_back(pid_slot);
  envp.push_back(nullptr);
  // The copy supplies the non-const char* that argv needs.
  std::string path = start.helper_path;
  std::vector<char*> argv = {path.data(), nullptr};

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    *error = ErrnoText("pipe");
    return std::nullopt;
  }
  gf::UniqueFd error_read(pipe_fds[0]);
  gf::UniqueFd error_write(pipe_fds[1]);
  pid_t pid = fork();
  if (pid < 0) {
    *error = ErrnoText("fork");
    return std::nullopt;
  }
  if (pid == 0) {
    ExecHelper(path.c_str(), argv.data(), envp.data(), pid_slot, sizeof pid_slot, listen_fd,
               log.get(), error_write.get());
  }
  // The parent closes its write end, so the read below ends once the child's copy closes at exec;
  // otherwise it would block.
  error_write.reset();
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(error_read.get(), &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  // A full errno means exec failed; the child has already called _exit(127) and is reaped here. A
  // shorter read, normally end of file, counts as a started helper.
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    waitpid(pid, nullptr, 0);
    *error = start.helper_path + ": " + std::strerror(child_errno);
    return std::nullopt;
  }
  return pid;
}

std::optional<UserHelper> LaunchUserHelper(const HelperStart& start, std::string* error) {
  std::optional<PrivateListener> listener = CreatePrivateListener(error);
  if (!listener) return std::nullopt;
  std::optional<pid_t> pid = StartHelper(start, listener->fd(), error);
  if (!pid) return std::nullopt;
  UserHelper helper;
  helper.listener = std::move(*listener);
  // The helper holds its own copy of the listening descriptor. The socket file stays so that
  // clients can connect.
  helper.listener.CloseDescriptor();
  helper.pid = *pid;
  return helper;
}

gf::UniqueFd ConnectToHelper(const std::string& socket_path, std::string* error) {
  struct sockaddr_un address {};
  if (socket_path.size() >= sizeof address.sun_path) {
    *error = "socket path too long: " + socket_path;
    return gf::UniqueFd();
  }
  gf::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    *error = ErrnoText("socket");
    return fd;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    *error = ErrnoText(("connect " + socket_path).c_str());
    return gf::UniqueFd();
  }
  return fd;
}

bool SendHello(int socket_fd, std::string* error) {
  // The right part stays zeros; the three ids follow it, copied in host byte order.
  unsigned char hello[protocol::kHelloSize] = {};
  uint32_t ids[3] = {static_cast<uint32_t>(geteuid()), static_cast<uint32_t>(getegid()),
                     static_cast<uint32_t>(getpid())};
  std::memcpy(hello + protocol::kHelloRightBytes, ids, sizeof ids);
  if (!SendAll(socket_fd, hello, sizeof hello)) {
    *error = ErrnoText("sending the hello");
    return false;
  }
  return true;
}

}  // namespace gf::launcher

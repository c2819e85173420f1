/*
 * Writes a new file under a hidden temporary name, then gives it a free final name without
 * replacing any existing file. Create opens the folder once, and every later step works on that
 * descriptor through the *at calls. Naming walks a caller's name sequence in ClaimFreeName, which
 * asks ClaimName to take each candidate atomically; RenameToFreeName runs the same search for
 * files that already exist. A NewFile goes through Create, any number of WriteAll calls, then one
 * Publish.
 */
#include "common/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace gf {
namespace {

// Past this many taken names the folder is treated as unusable.
constexpr int kMaxNameAttempts = 10000;
constexpr int kMaxTempAttempts = 100;

std::string TempNameFor(const std::string& final_name) {
  // Atomic, so two calls within the same time-stamp tick still mix in different counter values.
  static std::atomic<uint64_t> counter{0};
  uint64_t stamp = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t unique = stamp ^ (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  char suffix[24];
  // Only the low 48 bits are kept, as 12 hex digits, so the suffix is 18 characters plus the
  // terminator, within the 24-byte buffer.
  std::snprintf(suffix, sizeof suffix, ".%012llx.part",
                static_cast<unsigned long long>(unique & 0xFFFFFFFFFFFFull));
  // Hidden, and kept short enough for any file system's name limit.
  return "." + final_name.substr(0, 200) + suffix;
}

std::string Reason(const std::string& what, const std::string& path) {
  // Reads errno as it is at the call, so it must run before any other call that may change errno.
  return what + " " + path + ": " + std::strerror(errno);
}

enum class Claim { kDone, kTaken, kFailed };

// Gives the file `from` of the folder the name `name`, unless a file has it.
Claim ClaimName(int folder, const std::string& folder_path, const std::string& from,
                const std::string& name, bool* link_fallback, std::string* error) {
  // The flag outlives one call: once the no-replace rename proves unsupported, later candidates of
  // the same search go straight to the link path.
  if (!*link_fallback) {
    if (renameat2(folder, from.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
      return Claim::kDone;
    if (errno == EEXIST) return Claim::kTaken;
    // These errors mean the kernel or file system lacks RENAME_NOREPLACE, not that this name
    // failed.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      *error = Reason("cannot name", folder_path + "/" + name);
      return Claim::kFailed;
    }
    *link_fallback = true;
  }
  // Without a no-replace rename: a hard link is created only where no name
  // exists. File systems without hard links (FAT) get the name reserved by
  // an exclusive create, then replaced by our own file.
  if (linkat(folder, from.c_str(), folder, name.c_str(), 0) == 0) {
    // The new link already holds the name, so dropping the temporary name completes the move.
    unlinkat(folder, from.c_str(), 0);
    return Claim::kDone;
  }
  if (errno == EEXIST) return Claim::kTaken;
  // Errors that mean this file system refuses hard links lead to the placeholder method; any other
  // error ends the search.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) {
    *error = Reason("cannot name", folder_path + "/" + name);
    return Claim::kFailed;
  }
  int reserved =
      openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (reserved < 0) {
    if (errno == EEXIST) return Claim::kTaken;
    *error = Reason("cannot name", folder_path + "/" + name);
    return Claim::kFailed;
  }
  close(reserved);
  if (renameat(folder, from.c_str(), folder, name.c_str()) == 0) return Claim::kDone;
  *error = Reason("cannot name", folder_path + "/" + name);
  // Reason has already read the rename's errno into *error, so removing the placeholder cannot
  // change the reported cause.
  unlinkat(folder, name.c_str(), 0);
  return Claim::kFailed;
}

// The first free name of `names` for `from`; "" with the reason when none.
std::string ClaimFreeName(int folder, const std::string& folder_path, const std::string& from,
                          const NewFile::NameSequence& names, std::string* error) {
  bool link_fallback = false;
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    std::string name = names(attempt);
    // A candidate equal to the current name counts as found, and nothing is renamed.
    if (name == from) return name;  // already called so
    switch (ClaimName(folder, folder_path, from, name, &link_fallback, error)) {
      case Claim::kDone: return name;
      case Claim::kTaken: continue;
      case Claim::kFailed: return "";
    }
  }
  *error = "no free name for " + from + " in " + folder_path;
  return "";
}

}  // namespace

std::string RenameToFreeName(const std::string& folder, const std::string& from,
                             const NewFile::NameSequence& names, std::string* error) {
  UniqueFd folder_fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) {
    *error = Reason("cannot open the folder", folder);
    return "";
  }
  std::string name = ClaimFreeName(folder_fd.get(), folder, from, names, error);
  return name.empty() ? "" : folder + "/" + name;
}

// Inserts " (N)" before the last dot, so "a.tar.gz" with 3 gives "a.tar (3).gz". With no dot or
// only a leading one, the number goes at the end: ".bashrc" gives ".bashrc (2)".
std::string NumberedName(const std::string& name, int attempt) {
  if (attempt <= 1) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(attempt) + ")" + name.substr(dot);
}

std::unique_ptr<NewFile> NewFile::Create(const std::string& folder, const std::string& final_name,
                                         std::string* error) {
  std::unique_ptr<NewFile> file(new NewFile);
  file->folder_ = folder.empty() ? "." : folder;
  file->final_name_ = final_name;
  file->folder_fd_.reset(open(file->folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!file->folder_fd_) {
    *error = Reason("cannot open the folder", file->folder_);
    return nullptr;
  }
  // Only EEXIST is retried with a fresh name; any other error ends creation. temp_name_ stays
  // empty until a file exists, so dropping the object here unlinks nothing.
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    std::string temp = TempNameFor(final_name);
    // O_EXCL: nothing that is already there, a symbolic link included, is opened.
    int fd = openat(file->folder_fd_.get(), temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file->fd_.reset(fd);
      file->temp_name_ = temp;
      return file;
    }
    if (errno != EEXIST) {
      *error = Reason("cannot create a file in", file->folder_);
      return nullptr;
    }
  }
  *error = "cannot create a temporary file in " + file->folder_;
  return nullptr;
}

NewFile::~NewFile() {
  // This also covers a failed Publish, because the temporary file then still carries temp_name_.
  if (!published_ && !temp_name_.empty()) unlinkat(folder_fd_.get(), temp_name_.c_str(), 0);
}

bool NewFile::WriteAll(const char* data, size_t length, std::string* error) {
  while (length > 0) {
    ssize_t n = write(fd_.get(), data, length);
    // A write interrupted before moving any byte is retried. A short write advances and loops. A
    // write of zero bytes would loop forever, so it is reported as a full disk.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      *error = Reason("cannot write", folder_ + "/" + final_name_);
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::string NewFile::Publish(const NameSequence& names, std::string* error) {
  if (published_ || !fd_) {
    *error = "the file was already published";
    return "";
  }
  // The name must not appear before every byte is on the disk.
  if (fsync(fd_.get()) != 0) {
    *error = Reason("cannot flush", folder_ + "/" + final_name_);
    return "";
  }
  // release empties fd_ before close runs, so after this line any later Publish stops at the first
  // check, whether close succeeded or not.
  if (close(fd_.release()) != 0) {
    *error = Reason("cannot close", folder_ + "/" + final_name_);
    return "";
  }
  // When no name can be claimed, published_ stays false and the destructor deletes the temporary
  // file.
  std::string name = ClaimFreeName(folder_fd_.get(), folder_, temp_name_, names, error);
  if (name.empty()) return "";
  published_ = true;
  return folder_ + "/" + name;
}

std::string NewFile::Publish(std::string* error) {
  const std::string& name = final_name_;
  return Publish([&name](int attempt) { return NumberedName(name, attempt); }, error);
}

}  // namespace gf

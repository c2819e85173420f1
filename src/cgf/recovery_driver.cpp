// The service's side of a scan (the engine's argument vector) and of a copy
// (a found file's bytes from the partition into a target file).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cgf/cgf_info.h"
#include "cgf/linux/mount_table.h"
#include "common/new_file.h"
#include "common/unique_fd.h"

namespace {

// One bit of the caller's `kinds` mask and the comma-separated extensions that the bit adds to the
// engine's -t list.
struct KindGroup {
  int bit;
  const char* types;
};

// The order of this table fixes the order of the joined list, so kinds 5 gives the picture types
// first and the document types after them.
constexpr KindGroup kKindGroups[] = {
    {1, "jpg,png,gif,bmp"},
    {2, "mpg,avi,wmv,mov,wav,vjpeg,rif"},
    {4, "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd"},
};

// Bytes per read of a copy. The progress callback is asked before each read, so this also sets how
// often a stop request is noticed.
constexpr size_t kCopyReadSize = 1024;

// Folder part of a path: "a/b/c.jpg" gives "a/b", "/c.jpg" gives "/", and a bare "c.jpg" gives
// ".", so stat always has a folder to look at.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Device and inode together identify one file, however its path is spelled and through whichever
// hard link it is reached.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when a file system whose device number is `dev` holds the bytes being
// read: it is the scanned block device itself, or a loop device backed by the
// scanned image.
bool FileSystemIsSource(const std::string& sysfs_root, dev_t dev, const struct stat& source) {
  // A block-device source is compared by the device it stands for (st_rdev), not by where its node
  // lives. An image file is matched through the loop device's backing file; an empty answer, or a
  // backing file that cannot be stat-ed, counts as not the source.
  if (S_ISBLK(source.st_mode)) return dev == source.st_rdev;
  std::string backing = gf::cgf::LoopBackingFile(sysfs_root, major(dev), minor(dev));
  struct stat backing_stat;
  return !backing.empty() && stat(backing.c_str(), &backing_stat) == 0 &&
         SameFile(backing_stat, source);
}

// Every refusal becomes one stderr line naming the target; callers then return an empty or false
// result.
void LogRefusal(const std::string& target, const char* reason) {
  fprintf(stderr, "RecoveryFile refused %s: %s\n", target.c_str(), reason);
}

// Opens the target for writing without following a final symbolic link and
// without truncating anything that must not be written; see RecoveryFile.
gf::UniqueFd OpenCopyTarget(const std::string& sysfs_root, const std::string& target,
                            const struct stat& source) {
  // The folder is checked before open so that O_CREAT never makes a file on the device being read.
  // A folder that cannot be stat-ed is passed on, and open decides.
  struct stat folder;
  if (stat(FolderOf(target).c_str(), &folder) == 0 &&
      FileSystemIsSource(sysfs_root, folder.st_dev, source)) {
    LogRefusal(target, "its folder lies on the device being read");
    return {};
  }
  // Non-blocking, so that a FIFO planted at the target cannot hang us.
  gf::UniqueFd out(
      open(target.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!out) {
    fprintf(stderr, "RecoveryFile cannot open %s: %s\n", target.c_str(), strerror(errno));
    return {};
  }
  struct stat opened;
  // A directory, device node or other non-regular file at the target is refused here, before
  // truncation, so a refused target keeps its bytes.
  if (fstat(out.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
    LogRefusal(target, "not a regular file");
    return {};
  }
  // The opened file is checked on its own because the target may be the scanned image file itself,
  // which the folder check does not catch.
  if (SameFile(opened, source) || FileSystemIsSource(sysfs_root, opened.st_dev, source)) {
    LogRefusal(target, "it is or lies on the device being read");
    return {};
  }
  // Blocking mode is restored for the writes, so WriteAll does not meet EAGAIN. Truncation comes
  // only after every refusal has been passed.
  fcntl(out.get(), F_SETFL, fcntl(out.get(), F_GETFL) & ~O_NONBLOCK);
  if (ftruncate(out.get(), 0) != 0) {
    fprintf(stderr, "RecoveryFile cannot truncate %s: %s\n", target.c_str(), strerror(errno));
    return {};
  }
  return out;
}

// pread reads at an absolute offset, so the partition stream's own position is neither used nor
// moved. Offsets above INT64_MAX would turn negative as off_t and are refused with EINVAL; EINTR
// retries.
ssize_t ReadAt(int fd, void* buffer, size_t length, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return -1;
  }
  ssize_t n;
  do {
    n = pread(fd, buffer, length, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

// write may take fewer bytes than given, so the loop goes on until all are out. EINTR retries; an
// error or a zero-byte write ends with false.
bool WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Copies until the remainder is used up; false when stopped or short.
// `write_bytes` returns false, with the reason, when bytes cannot be written.
template <typename WriteBytes>
bool CopyFileBytes(int partition_fd, sPodFile* file, const std::string& target,
                   ScanProgressCallback callback, void* user_data, WriteBytes write_bytes) {
  // Example: a 2500-byte file at offset 4096 reads 1024 bytes at 4096, 1024 at 5120 and 452 at
  // 6144, and the callback sees remainders of 2500, 1476 and 452. A zero-size record reads nothing
  // and returns true.
  char buffer[kCopyReadSize];
  uint64_t remainder = file->size;
  uint64_t position = file->offset;
  while (remainder > 0) {
    if (callback(file->size, remainder, file, user_data) == kScanStop) {
      fprintf(stderr, "RecoveryFile: copy of %s stopped\n", target.c_str());
      return false;
    }
    size_t want = remainder < kCopyReadSize ? static_cast<size_t>(remainder) : kCopyReadSize;
    ssize_t got = ReadAt(partition_fd, buffer, want, position);
    // A zero-byte read before the remainder is used up means the record reaches past the end of
    // the partition; the copy is short and reports false.
    if (got <= 0) {
      fprintf(stderr, "RecoveryFile: read at %llu ended early (%s)\n",
              static_cast<unsigned long long>(position), got < 0 ? strerror(errno) : "end of input");
      return false;
    }
    // A failed write must end the copy: going on would leave a hole-free but
    // shifted, silently corrupted file.
    std::string error;
    if (!write_bytes(buffer, static_cast<size_t>(got), &error)) {
      fprintf(stderr, "RecoveryFile: %s\n", error.c_str());
      return false;
    }
    position += static_cast<uint64_t>(got);
    remainder -= static_cast<uint64_t>(got);
  }
  return true;
}

// Replace mode opens and truncates the target in place and writes into it directly. A stopped or
// failed copy leaves the bytes written so far under the target's name.
bool OverwriteTarget(const std::string& sysfs_root, int partition_fd, const struct stat& source,
                     sPodFile* file, const std::string& target, ScanProgressCallback callback,
                     void* user_data) {
  gf::UniqueFd out = OpenCopyTarget(sysfs_root, target, source);
  if (!out) return false;
  int out_fd = out.get();
  return CopyFileBytes(partition_fd, file, target, callback, user_data,
                       [out_fd, &target](const char* data, size_t length, std::string* error) {
                         if (WriteAll(out_fd, data, length)) return true;
                         *error = "writing " + target + " failed: " + strerror(errno);
                         return false;
                       });
}

// The copy lands in a hidden temporary file beside the target and takes the
// target's name (or the first free "NAME (n).EXT") only once it is whole.
std::string CopyIntoNewFile(const std::string& sysfs_root, int partition_fd,
                            const struct stat& source, sPodFile* file, const std::string& target,
                            ScanProgressCallback callback, void* user_data) {
  // With no slash, npos + 1 wraps to 0, so the name is the whole target and the folder is ".".
  std::string folder = FolderOf(target);
  std::string name = target.substr(target.find_last_of('/') + 1);
  struct stat folder_stat;
  // A target ending in "/", or naming "." or "..", is refused before any file is made.
  if (name.empty() || name == "." || name == "..") {
    LogRefusal(target, "it names no file");
    return "";
  }
  if (stat(folder.c_str(), &folder_stat) == 0 &&
      FileSystemIsSource(sysfs_root, folder_stat.st_dev, source)) {
    LogRefusal(target, "its folder lies on the device being read");
    return "";
  }
  std::string error;
  std::unique_ptr<gf::NewFile> out = gf::NewFile::Create(folder, name, &error);
  if (!out) {
    fprintf(stderr, "RecoveryFile: %s\n", error.c_str());
    return "";
  }
  struct stat opened;
  // The new file is checked on its own device because a folder that could not be stat-ed was let
  // through above.
  if (fstat(out->fd(), &opened) != 0 || FileSystemIsSource(sysfs_root, opened.st_dev, source)) {
    LogRefusal(target, "it lies on the device being read");
    return "";
  }
  gf::NewFile* writer = out.get();
  if (!CopyFileBytes(partition_fd, file, target, callback, user_data,
                     [writer](const char* data, size_t length, std::string* why) {
                       return writer->WriteAll(data, length, why);
                     })) {
    return "";
  }
  // Publish gives the path the finished file ended up at, or an empty text with the reason in
  // `error`.
  std::string written = out->Publish(&error);
  if (written.empty()) fprintf(stderr, "RecoveryFile: %s\n", error.c_str());
  return written;
}

}  // namespace

// Groups whose bits are set are joined with commas; bits outside the table are ignored, so kinds 8
// gives an empty list.
std::string KindsToTypeList(int kinds) {
  std::string list;
  for (const KindGroup& group : kKindGroups) {
    if (!(kinds & group.bit)) continue;
    if (!list.empty()) list += ",";
    list += group.types;
  }
  return list;
}

// kinds 0 omits -t and searches every type. Example: kinds 1 on "/dev/sdb1" gives {"search", "-q",
// "-t", "jpg,png,gif,bmp", "-i", "/dev/sdb1"}. A nonzero mask selecting no group gives an empty
// vector.
std::vector<std::string> BuildSearchArguments(int kinds, const std::string& path) {
  if (kinds == 0) return {"search", "-q", "-i", path};
  std::string types = KindsToTypeList(kinds);
  if (types.empty()) return {};
  return {"search", "-q", "-t", types, "-i", path};
}

int SearchRecoveryFileList(CardGleanfieldService* /*service*/, sPodDir* partition, int kinds,
                           ScanProgressCallback callback, void* user_data) {
  if (!partition) {
    fprintf(stderr, "SearchRecoveryFileList: no partition\n");
    return -1;
  }
  std::vector<std::string> arguments = BuildSearchArguments(kinds, partition->path);
  if (arguments.empty()) {
    fprintf(stderr, "SearchRecoveryFileList: kinds %d select no file type\n", kinds);
    return -1;
  }
  // Index 3 holds the type list only when kinds is nonzero; with kinds 0 that slot is the path.
  if (kinds != 0) {
    printf("-t: %s\n", arguments[3].c_str());
    fflush(stdout);
  }
  // argv points into `arguments`, which must stay alive and unchanged until search returns.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::string error;
  int result = search(static_cast<int>(argv.size()), argv.data(), partition, callback, user_data,
                      &error);
  if (result != 0) fprintf(stderr, "search %s: %s\n", partition->path.c_str(), error.c_str());
  return result;
}

// Returns 1 on success and 0 otherwise. `written` is cleared first, so a failure leaves it empty;
// on success it holds the target (kReplace) or the published path.
int RecoveryFile(CardGleanfieldService* service, sPodFile* file, const std::string& target,
                 int partition_fd, ScanProgressCallback callback, void* user_data,
                 CopyTarget mode, std::string* written) {
  if (written) written->clear();
  if (!file || !callback || partition_fd < 0) {
    LogRefusal(target, "no file, callback or partition stream");
    return 0;
  }
  struct stat source;
  // The partition stream's identity (device, inode, represented device) is the source that every
  // target check compares against.
  if (fstat(partition_fd, &source) != 0) {
    LogRefusal(target, "the partition stream is not open");
    return 0;
  }
  const std::string sysfs_root = service ? service->sysfs_root : "/sys";
  if (mode == CopyTarget::kReplace) {
    if (!OverwriteTarget(sysfs_root, partition_fd, source, file, target, callback, user_data))
      return 0;
    if (written) *written = target;
    return 1;
  }
  std::string path = CopyIntoNewFile(sysfs_root, partition_fd, source, file, target, callback,
                                     user_data);
  if (path.empty()) return 0;
  if (written) *written = path;
  return 1;
}

// Only the children and files are released; the node itself stays. A null node is ignored.
void FreeSubPodDir(sPodDir* node) {
  if (node) ReleasePodDirContents(node);
}

void FreeRecoveryDirList(CardGleanfieldService* /*service*/, sPodDir* /*node*/) {}

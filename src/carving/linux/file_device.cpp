/*
 * Opens an image file or block device read-only and serves positioned reads from it. Open stats
 * the path, rejects directories, takes the size and sector size from find_file_size and hints
 * sequential access. ReadAt retries pread on EINTR and keeps the errno of any other failure in
 * last_error_. Vanished reads that errno and, when it alone does not settle the matter, reopens
 * the path and compares it with the stat saved at open.
 */
#include "carving/linux/file_device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace carving {

uint64_t find_file_size(int fd, uint32_t* sector_size, bool report_ioctl_failure) {
  int logical_sector = 0;
  uint64_t bytes = 0;
  // Both ioctls must succeed; on a regular file they fail, and seeking to the end measures it
  // instead.
  if (ioctl(fd, BLKSSZGET, &logical_sector) == 0 && ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
    // A sector answer of zero or less leaves the caller's default, 512 in Open.
    if (sector_size && logical_sector > 0) *sector_size = static_cast<uint32_t>(logical_sector);
    return bytes;
  }
  if (report_ioctl_failure) std::fprintf(stderr, "ioctl: %s\n", std::strerror(errno));
  off_t end = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

std::unique_ptr<FileDevice> FileDevice::Open(const std::string& path, bool report_ioctl_failure,
                                             std::string* error) {
  gf::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    *error = path + ": " + (S_ISDIR(info.st_mode) ? "is a directory" : std::strerror(errno));
    return nullptr;
  }
  uint32_t sector_size = 512;
  uint64_t size = find_file_size(fd.get(), &sector_size, report_ioctl_failure);
  posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<FileDevice>(
      new FileDevice(std::move(fd), path, info, size, sector_size));
}

int64_t FileDevice::ReadAt(uint64_t offset, void* buffer, size_t length) {
  for (;;) {
    ssize_t got = pread(fd_.get(), buffer, length, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) {
      last_error_ = errno;
      return -1;
    }
  }
}

bool FileDevice::Vanished() {
  const int read_error = last_error_;
  if (read_error == ENODEV || read_error == ENXIO) return true;
  // Non-blocking: the path may now name something that would hang an open.
  gf::UniqueFd again(open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!again) {
    bool gone = errno == ENOENT || errno == ENODEV || errno == ENXIO;
    // The failed open overwrote errno; the read's errno is put back for callers that report it.
    errno = read_error;
    return gone;
  }
  struct stat now {};
  bool gone = false;
  if (fstat(again.get(), &now) != 0) {
    // A reopened path that cannot be stat'ed is not taken as gone.
    gone = false;
  } else if (S_ISBLK(opened_.st_mode)) {
    gone = !S_ISBLK(now.st_mode) || now.st_rdev != opened_.st_rdev ||
           find_file_size(again.get(), nullptr, false) == 0;
  } else {
    gone = now.st_dev != opened_.st_dev || now.st_ino != opened_.st_ino;
  }
  errno = read_error;
  return gone;
}

}  // namespace carving

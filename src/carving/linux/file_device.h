// An image file or a block device opened for reading, as an InputDevice.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "carving/carving.h"
#include "common/unique_fd.h"

namespace carving {

// Size of the open input `fd` in bytes: block devices answer BLKGETSIZE64
// (their sector size, BLKSSZGET, goes to *sector_size); anything else is
// measured by seeking to its end. 0 when neither works.
uint64_t find_file_size(int fd, uint32_t* sector_size, bool report_ioctl_failure);

class FileDevice : public InputDevice {
 public:
  // Opens `path` read-only; nullptr with the reason in *error on failure.
  static std::unique_ptr<FileDevice> Open(const std::string& path, bool report_ioctl_failure,
                                          std::string* error);

  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t length) override;
  uint32_t SectorSize() const override { return sector_size_; }
  // The last read failed because the device is gone (ENODEV, ENXIO), or the
  // path no longer opens (ENOENT, ENODEV, ENXIO), now names another device
  // or file, or names a block device with no size left (a detached loop).
  bool Vanished() override;

 private:
  FileDevice(gf::UniqueFd fd, std::string path, const struct stat& opened, uint64_t size,
             uint32_t sector_size)
      : fd_(std::move(fd)), path_(std::move(path)), opened_(opened), size_(size),
        sector_size_(sector_size) {}

  gf::UniqueFd fd_;
  std::string path_;
  struct stat opened_;
  uint64_t size_;
  uint32_t sector_size_;
  int last_error_ = 0;
};

}  // namespace carving

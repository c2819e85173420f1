// An image file or a block device opened for reading, as an InputDevice.
#pragma once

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

 private:
  FileDevice(gf::UniqueFd fd, uint64_t size, uint32_t sector_size)
      : fd_(std::move(fd)), size_(size), sector_size_(sector_size) {}

  gf::UniqueFd fd_;
  uint64_t size_;
  uint32_t sector_size_;
};

}  // namespace carving

/*
 * Closes the held descriptor, if any, before taking the new one.
 */
#include "common/unique_fd.h"

#include <unistd.h>

namespace gf {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace gf

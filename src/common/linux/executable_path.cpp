/*
 * Reads the /proc/self/exe link, doubling a 4096-byte buffer until it fits; empty when unreadable.
 */
#include "common/linux/executable_path.h"

#include <unistd.h>

#include <vector>

wxString RunningExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return wxString();
    // readlink cuts silently at the buffer's size, so a result that fills the buffer may be cut
    // short.
    if (static_cast<size_t>(n) < buffer.size()) {
      return wxString(buffer.data(), *wxConvFileName, static_cast<size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

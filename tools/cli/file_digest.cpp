/*
 * Computes the lower-case hex SHA-256 of a file, reading it in 64 KiB chunks with the nettle
 * library.
 */
#include "file_digest.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>

#include "common/unique_fd.h"

namespace gf::cli {

std::optional<std::string> Sha256OfFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail on a symbolic link, which then yields no digest.
  gf::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct sha256_ctx context;
  sha256_init(&context);
  uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    // Interrupted reads are retried; any other read error discards the partial digest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    sha256_update(&context, static_cast<size_t>(n), buffer);
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // Two hex digits per byte, high nibble first (0xA7 gives "a7"), so the 32-byte digest becomes 64
  // characters.
  for (uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace gf::cli

// SHA-256 of a file's bytes, for the report of recovered files.
#pragma once

#include <optional>
#include <string>

namespace gf::cli {

// Lower-case hex digest of the file at `path`; nothing when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path);

}  // namespace gf::cli

// The date a photo was taken, as its camera wrote it into the Exif block of
// the JPEG file (DateTimeOriginal), and the file name made from it.
// Pure functions over bytes; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gf {

// The bytes of a JPEG file's start that the Exif block must lie in.
inline constexpr size_t kExifSearchBytes = 128 * 1024;

struct DateTaken {
  int year, month, day, hour, minute, second;
};

// DateTimeOriginal of the JPEG whose first bytes are `jpeg`; nothing when
// they are not a JPEG with an Exif block holding a valid date.
std::optional<DateTaken> ReadExifDateTaken(std::string_view jpeg);

// "YYYY-MM-DD HH-MM-SS.jpg" for the JPEG file at `path` when it has a date
// taken; nothing otherwise (or when it cannot be read).
std::optional<std::string> DateTakenFileName(const std::string& path);

}  // namespace gf

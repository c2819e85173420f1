/*
 * Reads the date a JPEG photo was taken from its Exif block and turns it into a file name.
 * DateTakenFileName reads at most kExifSearchBytes from the start of the file. ReadExifDateTaken
 * walks the marker segments to the first Exif APP1 segment, and DateFromTiff follows IFD0's Exif
 * pointer to the DateTimeOriginal entry through a range-checked TiffReader. ParseDateText then
 * checks the text field by field, and any missing or malformed part yields nothing.
 */
#include "common/exif_date.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/unique_fd.h"

namespace gf {
namespace {

constexpr uint16_t kExifIfdPointerTag = 0x8769;
constexpr uint16_t kDateTimeOriginalTag = 0x9003;
constexpr uint16_t kAsciiType = 2;
constexpr size_t kDateTextLength = 19;  // "YYYY:MM:DD HH:MM:SS"
// An IFD claiming more entries than this is treated as corrupt, which bounds the entry loop.
constexpr int kMaxIfdEntries = 1000;

// Reads inside one TIFF block with its byte order; every read checks its
// range first, so that offsets taken from the file cannot reach past it.
class TiffReader {
 public:
  explicit TiffReader(std::string_view tiff) : tiff_(tiff) {}

  // Eight bytes are needed: the four-byte order mark ("II" little-endian, "MM" big-endian, each
  // followed by 42) and the IFD0 offset that comes after it.
  bool ReadOrder() {
    if (tiff_.size() < 8) return false;
    if (tiff_.substr(0, 4) == std::string_view("II*\0", 4)) {
      little_endian_ = true;
    } else if (tiff_.substr(0, 4) == std::string_view("MM\0*", 4)) {
      little_endian_ = false;
    } else {
      return false;
    }
    return true;
  }
  bool U16(size_t offset, uint16_t* value) const {
    // The offset is compared before it is subtracted from the size, so a huge offset from the file
    // cannot wrap the check.
    if (offset > tiff_.size() || tiff_.size() - offset < 2) return false;
    auto b = [&](size_t i) { return static_cast<uint16_t>(static_cast<uint8_t>(tiff_[offset + i])); };
    *value = little_endian_ ? static_cast<uint16_t>(b(0) | b(1) << 8)
                            : static_cast<uint16_t>(b(0) << 8 | b(1));
    return true;
  }
  // Two 16-bit halves are read in the block's byte order; in little-endian data the second half is
  // the high one.
  bool U32(size_t offset, uint32_t* value) const {
    uint16_t first, second;
    if (!U16(offset, &first) || !U16(offset + 2, &second)) return false;
    *value = little_endian_ ? (static_cast<uint32_t>(second) << 16 | first)
                            : (static_cast<uint32_t>(first) << 16 | second);
    return true;
  }
  // An empty view when the range does not fit; ParseDateText rejects it as shorter than 19
  // characters.
  std::string_view Bytes(size_t offset, size_t length) const {
    if (offset > tiff_.size() || tiff_.size() - offset < length) return {};
    return tiff_.substr(offset, length);
  }

  // The entry `tag` of the IFD at `ifd`: its type, count and value field's
  // offset. False when the IFD or the tag is not there.
  bool FindEntry(uint32_t ifd, uint16_t tag, uint16_t* type, uint32_t* count,
                 size_t* value_offset) const {
    // An IFD is a 2-byte entry count followed by 12-byte entries: tag, type, count, then a 4-byte
    // value or offset. Example: for an IFD at 8, entry 3 starts at 8 + 2 + 36 = 46 and its value
    // field is at 54.
    uint16_t entries;
    if (!U16(ifd, &entries) || entries > kMaxIfdEntries) return false;
    for (uint16_t i = 0; i < entries; ++i) {
      size_t entry = static_cast<size_t>(ifd) + 2 + static_cast<size_t>(i) * 12;
      uint16_t entry_tag;
      if (!U16(entry, &entry_tag) || !U16(entry + 2, type) || !U32(entry + 4, count)) return false;
      if (entry_tag == tag) {
        *value_offset = entry + 8;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view tiff_;
  bool little_endian_ = true;
};

// The caller keeps the range inside `text`; ParseDateText's length check covers positions up to
// 18.
bool Digits(std::string_view text, size_t at, size_t length, int* value) {
  *value = 0;
  for (size_t i = at; i < at + length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

std::optional<DateTaken> ParseDateText(std::string_view text) {
  if (text.size() < kDateTextLength) return std::nullopt;
  DateTaken date{};
  if (!Digits(text, 0, 4, &date.year) || text[4] != ':' || !Digits(text, 5, 2, &date.month) ||
      text[7] != ':' || !Digits(text, 8, 2, &date.day) || text[10] != ' ' ||
      !Digits(text, 11, 2, &date.hour) || text[13] != ':' || !Digits(text, 14, 2, &date.minute) ||
      text[16] != ':' || !Digits(text, 17, 2, &date.second)) {
    return std::nullopt;  // cameras write "    :  :     :  :  " when the clock was not set
  }
  // Values are range-checked field by field. A second of 60 is allowed, and the day is checked
  // only against 1 to 31, not against the month's length.
  if (date.year < 1900 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 ||
      date.hour > 23 || date.minute > 59 || date.second > 60) {
    return std::nullopt;
  }
  return date;
}

std::optional<DateTaken> DateFromTiff(std::string_view tiff) {
  TiffReader reader(tiff);
  uint32_t ifd0;
  // IFD0's offset is read from bytes 4 to 7. It and every other offset here count from the start
  // of the TIFF block.
  if (!reader.ReadOrder() || !reader.U32(4, &ifd0)) return std::nullopt;
  uint16_t type;
  uint32_t count;
  size_t value_offset;
  uint32_t exif_ifd;
  if (!reader.FindEntry(ifd0, kExifIfdPointerTag, &type, &count, &value_offset) ||
      !reader.U32(value_offset, &exif_ifd)) {
    return std::nullopt;
  }
  // The count must cover all 19 characters of the date text; a shorter field or a type other than
  // ASCII is rejected.
  if (!reader.FindEntry(exif_ifd, kDateTimeOriginalTag, &type, &count, &value_offset) ||
      type != kAsciiType || count < kDateTextLength) {
    return std::nullopt;
  }
  uint32_t text_offset;
  // Text of more than four bytes cannot sit in the value field, so that field holds the offset of
  // the text instead.
  if (!reader.U32(value_offset, &text_offset)) return std::nullopt;
  return ParseDateText(reader.Bytes(text_offset, kDateTextLength));
}

uint16_t BigEndian16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                               static_cast<uint8_t>(bytes[at + 1]));
}

}  // namespace

// The file must begin with the JPEG start-of-image bytes FF D8.
std::optional<DateTaken> ReadExifDateTaken(std::string_view jpeg) {
  if (jpeg.size() < 4 || static_cast<uint8_t>(jpeg[0]) != 0xFF ||
      static_cast<uint8_t>(jpeg[1]) != 0xD8) {
    return std::nullopt;
  }
  // Walk the marker segments that precede the picture data.
  size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    // A segment is FF, a marker code, and a big-endian length that counts its own two bytes.
    // Example: FF E1 00 10 has a 14-byte body at at + 4, and the next segment starts at at + 18.
    if (static_cast<uint8_t>(jpeg[at]) != 0xFF) return std::nullopt;
    uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // picture data: no Exif came
    size_t length = BigEndian16(jpeg, at + 2);
    // The length includes its own two bytes, so any value below 2 is malformed.
    if (length < 2) return std::nullopt;
    // A segment cut short by the end of what was read may still hold the
    // date: the Exif block's own offsets are checked against what is there.
    std::string_view body = jpeg.substr(at + 4, length - 2);
    // An Exif segment's body starts with the six bytes "Exif\0\0"; the TIFF block follows them.
    if (marker == 0xE1 && body.size() > 6 && body.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      return DateFromTiff(body.substr(6));
    }
    // A segment other than Exif that runs past the bytes read ends the search.
    if (jpeg.size() - (at + 2) < length) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<std::string> DateTakenFileName(const std::string& path) {
  // With O_NOFOLLOW, a symbolic link at `path` fails to open and gives nothing.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  std::string head(kExifSearchBytes, '\0');
  size_t got = 0;
  // read may return fewer bytes than asked, so it is repeated. A short file or an error stops the
  // loop, and resize drops the unread zero padding so the parser only sees real bytes.
  while (got < head.size()) {
    ssize_t n = read(fd.get(), &head[got], head.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  std::optional<DateTaken> date = ReadExifDateTaken(head);
  if (!date) return std::nullopt;
  // After ParseDateText the fields have at most four and two digits, so the 23-character name
  // fits.
  char name[64];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d %02d-%02d-%02d.jpg", date->year, date->month,
                date->day, date->hour, date->minute, date->second);
  return std::string(name);
}

}  // namespace gf

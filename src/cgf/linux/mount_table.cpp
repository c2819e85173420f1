/*
 * Tells which block device each mounted volume comes from, using the kernel's mount table text and
 * sysfs. ParseMountInfo splits the text into lines, and each line into space-separated fields. It
 * undoes octal escapes and keeps only lines with a device number and the type and source fields
 * after the "-" separator; ReadMountTable feeds it the file's whole contents. LookUpBlockDevice
 * resolves an entry's source through sysfs to its device folder, then to its disk and that disk's
 * removable flag. Labels come from libblkid, loop backing files from sysfs, and no state is kept
 * between calls.
 */
#include "cgf/linux/mount_table.h"

#include <blkid/blkid.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace gf::cgf {
namespace {

// Runs of spaces count as one separator, and leading or trailing spaces make no empty field: "a  b
// " gives "a" and "b". The views point into `line`'s text and last only as long as it does.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return fields;
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The kernel writes space, tab, newline and backslash in paths as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // Three octal digits must follow the backslash; a backslash with fewer, or with other
    // characters, is copied unchanged. Example: "\040" gives 0*64 + 4*8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) &&
        IsOctalDigit(field[i + 2]) && IsOctalDigit(field[i + 3])) {
      int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      // Three octal digits reach 0777 (511), so only the low byte is kept.
      out.push_back(static_cast<char>(value & 0xff));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

bool ParseDeviceNumber(std::string_view field, unsigned* major, unsigned* minor) {
  size_t colon = field.find(':');
  // Both numbers must be present, so "8:" and ":1" are rejected.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= field.size()) return false;
  auto parse = [](std::string_view digits, unsigned* out) {
    unsigned long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      // A number that does not fit in 32 bits makes the field invalid.
      if (value > 0xffffffffUL) return false;
    }
    *out = static_cast<unsigned>(value);
    return true;
  };
  return parse(field.substr(0, colon), major) && parse(field.substr(colon + 1), minor);
}

// mountinfo: ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER
std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
  std::vector<std::string_view> fields = SplitFields(line);
  size_t separator = 6;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // With no "-", separator equals the field count and the line is dropped; the super options after
  // the source may be absent.
  if (fields.size() < 6 || separator + 2 >= fields.size()) return std::nullopt;
  MountEntry entry;
  if (!ParseDeviceNumber(fields[2], &entry.major, &entry.minor)) return std::nullopt;
  entry.root = Unescape(fields[3]);
  entry.mount_point = Unescape(fields[4]);
  entry.options = std::string(fields[5]);
  entry.fs_type = Unescape(fields[separator + 1]);
  entry.source = Unescape(fields[separator + 2]);
  if (separator + 3 < fields.size()) entry.super_options = std::string(fields[separator + 3]);
  return entry;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // The result is "" whenever the path cannot be resolved, e.g. when it does not exist.
  if (!realpath(path.c_str(), resolved)) return "";
  return resolved;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // The result is "" when the file cannot be opened; getline drops the trailing newline.
  std::getline(in, line);
  return line;
}

// The sysfs folder of the mounted device, resolved to its place under
// devices/: .../block/sdb/sdb1 for a partition, .../block/sdb for a disk.
std::string FindSysfsDeviceFolder(const std::string& sysfs_root, const MountEntry& entry) {
  std::string node = RealPath(entry.source);  // /dev/mapper/x -> /dev/dm-0
  // When the node cannot be resolved, the source's own last component is tried.
  std::string name = BaseName(node.empty() ? entry.source : node);
  if (!name.empty()) {
    std::string folder = RealPath(sysfs_root + "/class/block/" + name);
    if (!folder.empty()) return folder;
  }
  // /dev/root and other aliases sysfs does not know by name.
  return RealPath(sysfs_root + "/dev/block/" + std::to_string(entry.major) + ":" +
                  std::to_string(entry.minor));
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Lines that do not parse, including empty ones, are skipped. The last line needs no newline,
    // because pos then passes the end.
    if (auto entry = ParseMountInfoLine(text.substr(pos, end - pos))) entries.push_back(*entry);
    pos = end + 1;
  }
  return entries;
}

bool ReadMountTable(const std::string& path, std::vector<MountEntry>* entries) {
  std::ifstream in(path);
  if (!in) {
    // When the stream left errno at 0, a reason is set so that a caller's perror has one to print.
    if (errno == 0) errno = ENOENT;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // bad() after the copy marks a read error, not merely the end of the file.
  if (in.bad()) {
    if (errno == 0) errno = EIO;
    return false;
  }
  *entries = ParseMountInfo(text.str());
  return true;
}

bool HasMountOption(std::string_view options, std::string_view option) {
  size_t pos = 0;
  // The `<=` also checks the empty item after a trailing comma. Only whole items match, so
  // "errors=remount-ro" does not count as "ro".
  while (pos <= options.size()) {
    size_t end = options.find(',', pos);
    if (end == std::string_view::npos) end = options.size();
    if (options.substr(pos, end - pos) == option) return true;
    pos = end + 1;
  }
  return false;
}

std::optional<BlockDeviceInfo> LookUpBlockDevice(const std::string& sysfs_root,
                                                 const MountEntry& entry) {
  // Sources outside /dev/, such as "tmpfs" or "server:/export", yield no device.
  if (entry.source.rfind("/dev/", 0) != 0) return std::nullopt;
  std::string folder = FindSysfsDeviceFolder(sysfs_root, entry);
  if (folder.empty()) return std::nullopt;
  BlockDeviceInfo info;
  info.name = BaseName(folder);
  // A partition's folder holds a "partition" file and sits inside its disk's folder. Example:
  // .../block/sdb/sdb1 gives disk "sdb"; a whole disk is its own disk.
  std::string disk_folder = Exists(folder + "/partition") ? DirName(folder) : folder;
  info.disk_name = BaseName(disk_folder);
  info.removable = ReadFirstLine(disk_folder + "/removable") == "1";
  return info;
}

std::string ReadVolumeLabel(const std::string& path) {
  blkid_probe probe = blkid_new_probe_from_filename(path.c_str());
  if (!probe) return "";
  std::string label;
  blkid_probe_enable_superblocks(probe, 1);
  // Only superblocks are probed, asking just for the label.
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
  const char* value = nullptr;
  // A label is taken only when safeprobe returns 0, so no result or an ambiguous one gives "".
  if (blkid_do_safeprobe(probe) == 0 &&
      blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value) {
    label = value;
  }
  blkid_free_probe(probe);
  return label;
}

std::string LoopBackingFile(const std::string& sysfs_root, unsigned major, unsigned minor) {
  std::string folder = RealPath(sysfs_root + "/dev/block/" + std::to_string(major) + ":" +
                                std::to_string(minor));
  if (folder.empty()) return "";
  // A loop partition's backing file is recorded on its parent loop device's folder.
  if (Exists(folder + "/partition")) folder = DirName(folder);
  return ReadFirstLine(folder + "/loop/backing_file");
}

}  // namespace gf::cgf

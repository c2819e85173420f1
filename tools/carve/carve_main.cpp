// carve [--kinds N | --types LIST] [--out DIR] [--log] IMAGE
//
// Runs the carving engine in-process on an image file or a device, prints one
// line per found file (folder, name, offset, size) and a count per type, and
// with --out copies each found file's bytes to DIR/folder/name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "carve/kinds.h"
#include "carving/carving.h"
#include "carving/linux/file_device.h"
#include "common/unique_fd.h"

namespace {

// types is the comma-separated list handed to the engine after -t; when empty, -t is not passed.
// An empty out_dir means nothing is copied.
struct Options {
  std::string types;  // empty: all types
  std::string out_dir;
  std::string image;
  bool log = false;
};

void Usage() {
  std::fprintf(stderr,
               "usage: carve [--kinds N | --types LIST] [--out DIR] [--log] IMAGE\n"
               "  --kinds N     1 pictures, 2 media, 4 documents (sum them), 0 all\n"
               "  --types LIST  comma-separated type names, e.g. jpg,png\n"
               "  --out DIR     copy each found file to DIR/folder/name\n"
               "  --log         let the engine write its diagnostics to standard error\n");
}

// An option without a following argument falls through to the last branch and fails, as does any
// unknown dash argument or a second image. When --kinds and --types are both given, the later one
// wins. strtoul must consume the whole value, so "3x" is rejected, while "3" gives the picture
// list followed by the media list.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--kinds" && has_value) {
      char* end = nullptr;
      unsigned long kinds = std::strtoul(argv[++i], &end, 10);
      if (!end || *end) return false;
      options->types = carve::TypeListForKinds(static_cast<unsigned>(kinds));
    } else if (arg == "--types" && has_value) {
      options->types = argv[++i];
    } else if (arg == "--out" && has_value) {
      options->out_dir = argv[++i];
    } else if (arg == "--log") {
      options->log = true;
    } else if (!arg.empty() && arg[0] != '-' && options->image.empty()) {
      options->image = arg;
    } else {
      return false;
    }
  }
  return !options->image.empty();
}

// Prints one tab-separated line (folder, name, offset, size) on standard output for each call with
// a file; a null file prints nothing.
int32_t PrintFoundFile(uint64_t, uint64_t, sPodFile* file, void*) {
  if (file)
    std::printf("%s\t%s\t%" PRIu64 "\t%" PRIu64 "\n", file->parent->name.c_str(),
                file->name.c_str(), file->offset, file->size);
  return 0;
}

// Copies in 1 MiB chunks with pread at explicit offsets, so the shared image descriptor's position
// is never used. A short read simply continues from the new offset. A read returning 0 or an
// error, or a short write, returns false and leaves the partly written file in place.
bool CopyRange(int from, uint64_t offset, uint64_t size, const std::string& path) {
  gf::UniqueFd to(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!to) return false;
  std::vector<char> buffer(1 << 20);
  while (size > 0) {
    size_t want = size < buffer.size() ? static_cast<size_t>(size) : buffer.size();
    ssize_t got = pread(from, buffer.data(), want, static_cast<off_t>(offset));
    if (got <= 0) return false;
    if (write(to.get(), buffer.data(), static_cast<size_t>(got)) != got) return false;
    offset += static_cast<uint64_t>(got);
    size -= static_cast<uint64_t>(got);
  }
  return true;
}

// Folders with no files get no directory. mkdir results are ignored, so an existing folder is fine
// and one that cannot be made shows up as a copy failure. Each failure is reported and counted,
// and copying goes on; any failure gives exit status 1.
int CopyFoundFiles(const sPodDir& partition, const Options& options) {
  gf::UniqueFd image(open(options.image.c_str(), O_RDONLY | O_CLOEXEC));
  if (!image) return 1;
  mkdir(options.out_dir.c_str(), 0755);
  int failures = 0;
  for (const sPodDir* folder = partition.first_child; folder; folder = folder->next) {
    if (!folder->first_file) continue;
    std::string dir = options.out_dir + "/" + folder->name;
    mkdir(dir.c_str(), 0755);
    for (const sPodFile* file = folder->first_file; file; file = file->next) {
      if (!CopyRange(image.get(), file->offset, file->size, dir + "/" + file->name)) {
        std::fprintf(stderr, "carve: cannot copy %s: %s\n", file->name.c_str(),
                     std::strerror(errno));
        ++failures;
      }
    }
  }
  return failures ? 1 : 0;
}

}  // namespace

// Exit 2 means a bad command line; 1 means the image could not be opened, the search failed or a
// copy failed.
int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    Usage();
    return 2;
  }
  std::string error;
  auto device = carving::FileDevice::Open(options.image, options.log, &error);
  if (!device) {
    std::fprintf(stderr, "carve: %s\n", error.c_str());
    return 1;
  }
  // The engine takes a command-line style argument list. The -t value points into options.types,
  // which outlives the search call.
  std::vector<const char*> args = {"search", "-q"};
  if (!options.log) args.push_back("-Q");
  if (!options.types.empty()) {
    args.push_back("-t");
    args.push_back(options.types.c_str());
  }
  // After the search, partition holds one child folder per type, each with a linked list of found
  // files; both the counts and the copying walk it.
  sPodDir partition;
  partition.path = options.image;
  ScanSummary summary;
  if (search_device(static_cast<int>(args.size()), args.data(), device.get(), &partition,
                    PrintFoundFile, nullptr, &error, &summary) != 0) {
    std::fprintf(stderr, "carve: %s\n", error.c_str());
    return 1;
  }
  // The summary and the per-type counts go to standard error with a "#" prefix, so standard output
  // holds only the file lines.
  std::fprintf(stderr, "# %" PRIu64 " bytes scanned, %d files, %" PRIu64 " unreadable sectors\n",
               summary.bytes_read, summary.files_found, summary.unreadable_sectors);
  for (const sPodDir* folder = partition.first_child; folder; folder = folder->next) {
    int count = 0;
    for (const sPodFile* file = folder->first_file; file; file = file->next) ++count;
    std::fprintf(stderr, "# %s\t%d\n", folder->name.c_str(), count);
  }
  if (!options.out_dir.empty()) return CopyFoundFiles(partition, options);
  return 0;
}

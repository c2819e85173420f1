// NewFile: writes a file that appears in its folder only once it is whole,
// under a name nobody else holds, and never in place of an existing file.
//
// The bytes go to a hidden temporary file in the target folder. Publish()
// flushes them to the disk and gives the file the first free name of a
// sequence; a NewFile that goes away unpublished removes its temporary file.
// One object per file; not shared between threads.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/unique_fd.h"

namespace gf {

// The attempt-th candidate name for a file meant to be called `name`:
// "NAME.EXT" for 1, then "NAME (2).EXT", "NAME (3).EXT", ...
std::string NumberedName(const std::string& name, int attempt);

class NewFile {
 public:
  // Candidate names, attempt 1, 2, ... (a name must be a plain file name).
  using NameSequence = std::function<std::string(int attempt)>;

  // Creates the temporary file in `folder` for a file to be called
  // `final_name`, with permission bits 0666 minus the umask. Null, with the
  // reason in `*error`, when it cannot be created.
  static std::unique_ptr<NewFile> Create(const std::string& folder,
                                         const std::string& final_name, std::string* error);
  ~NewFile();  // removes the temporary file unless published

  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  int fd() const { return fd_.get(); }
  // False, with the reason, when any byte cannot be written.
  bool WriteAll(const char* data, size_t length, std::string* error);
  // Flushes and closes the file and links it under the first free name of
  // `names`; returns that name's full path, or "" with the reason (the
  // temporary file is then removed).
  std::string Publish(const NameSequence& names, std::string* error);
  // Publish under `final_name`, "NAME (2).EXT", ...
  std::string Publish(std::string* error);

 private:
  NewFile() = default;

  std::string folder_;
  std::string final_name_;
  std::string temp_name_;
  UniqueFd folder_fd_;
  UniqueFd fd_;
  bool published_ = false;
};

// Renames the file `from` of `folder` to the first free name of `names`,
// never replacing a file; returns its new full path, or "" with the reason.
// A name of the sequence equal to `from` ends the search there.
std::string RenameToFreeName(const std::string& folder, const std::string& from,
                             const NewFile::NameSequence& names, std::string* error);

}  // namespace gf

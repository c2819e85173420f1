// Shows a running scan: a one-line progress bar with the percentage and the
// count of found files per type on a terminal, plain lines otherwise.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace gf::cli {

class ProgressDisplay {
 public:
  ProgressDisplay(FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

  void FileFound(const std::string& type);
  void Percent(int percent);
  // Ends the bar's line on a terminal.
  void Finish();

  const std::map<std::string, int>& counts() const { return counts_; }
  int total() const { return total_; }
  int percent() const { return percent_; }

  // "jpg 12, png 3"
  static std::string CountsText(const std::map<std::string, int>& counts);

 private:
  void DrawBar();

  FILE* out_;
  bool terminal_;
  int percent_ = 0;
  int total_ = 0;
  bool bar_drawn_ = false;
  std::map<std::string, int> counts_;
};

}  // namespace gf::cli

// Shows a running scan: a one-line progress bar with the percentage, the
// throughput, the time left and the count of found files per type on a
// terminal, plain lines otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace gf::cli {

class ProgressDisplay {
 public:
  // `now_seconds` is the clock the throughput is measured with.
  ProgressDisplay(FILE* out, bool terminal, std::function<double()> now_seconds = SteadySeconds);

  // The bytes the scan reads in all; without them (0) no throughput is shown.
  void SetTotalBytes(uint64_t bytes) { total_bytes_ = bytes; }
  void FileFound(const std::string& type);
  void Percent(int percent);
  // Ends the bar's line on a terminal.
  void Finish();

  const std::map<std::string, int>& counts() const { return counts_; }
  int total() const { return total_; }
  int percent() const { return percent_; }

  // "jpg 12, png 3"
  static std::string CountsText(const std::map<std::string, int>& counts);
  // "512.0 MiB/s, 1:05 left" once the scan has run a moment; "" before.
  std::string SpeedText() const;

  static double SteadySeconds();

 private:
  void DrawBar();

  FILE* out_;
  bool terminal_;
  std::function<double()> now_seconds_;
  double start_seconds_;
  uint64_t total_bytes_ = 0;
  int percent_ = 0;
  int total_ = 0;
  bool bar_drawn_ = false;
  std::map<std::string, int> counts_;
};

}  // namespace gf::cli

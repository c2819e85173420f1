/*
 * Shows scan progress either as one terminal line redrawn in place or as one plain line per new
 * percentage. FileFound and Percent update the shared counts and percentage. On a terminal both
 * redraw the bar, otherwise only a rising percentage prints. Throughput and time left come from
 * the injected clock, measured from construction, and the byte total set by SetTotalBytes. Finish
 * ends the bar's line only once a bar was drawn.
 */
#include "progress_display.h"

#include <chrono>
#include <utility>

namespace gf::cli {

namespace {
constexpr int kBarWidth = 30;
// Before this, a rate says more about start-up than about the disk.
constexpr double kSettleSeconds = 1.0;

std::string RateText(double bytes_per_second) {
  const char* units[] = {"B/s", "KiB/s", "MiB/s", "GiB/s"};
  int unit = 0;
  // Stops at GiB/s so the index stays in the table; e.g. 1572864 B/s shows as 1.5 MiB/s.
  while (bytes_per_second >= 1024 && unit < 3) {
    bytes_per_second /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", bytes_per_second, units[unit]);
  return text;
}

std::string DurationText(double seconds) {
  // Rounded to the nearest second: 3725.4 s gives 1:02:05, 65 s gives 1:05.
  auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}
}  // namespace

ProgressDisplay::ProgressDisplay(FILE* out, bool terminal, std::function<double()> now_seconds)
    : out_(out),
      terminal_(terminal),
      now_seconds_(std::move(now_seconds)),
      start_seconds_(now_seconds_()) {}

double ProgressDisplay::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ProgressDisplay::SpeedText() const {
  double elapsed = now_seconds_() - start_seconds_;
  // Needing a total and a percentage above zero also keeps the divisions below off zero.
  if (total_bytes_ == 0 || percent_ <= 0 || elapsed < kSettleSeconds) return "";
  double done = static_cast<double>(total_bytes_) * percent_ / 100.0;
  // Bytes done follow from the percentage, and the time left assumes the same pace: 25% of 4 GiB
  // after 10 s gives 102.4 MiB/s and 0:30 left.
  double left = elapsed * (100 - percent_) / percent_;
  return RateText(done / elapsed) + ", " + DurationText(left) + " left";
}

std::string ProgressDisplay::CountsText(const std::map<std::string, int>& counts) {
  std::string text;
  // The map iterates in key order, so types appear sorted by name.
  for (const auto& [type, count] : counts) {
    if (!text.empty()) text += ", ";
    text += type + " " + std::to_string(count);
  }
  return text;
}

void ProgressDisplay::FileFound(const std::string& type) {
  ++counts_[type];
  ++total_;
  if (terminal_) DrawBar();
}

void ProgressDisplay::Percent(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  // The helper's frames leave a last-in, first-out stack: an older, smaller
  // percentage can arrive after a newer one.
  if (percent <= percent_) return;
  percent_ = percent;
  if (terminal_) {
    DrawBar();
    return;
  }
  std::fprintf(out_, "progress %d%%, %d files found", percent_, total_);
  if (total_ > 0) std::fprintf(out_, " (%s)", CountsText(counts_).c_str());
  std::fprintf(out_, "\n");
  std::fflush(out_);
}

void ProgressDisplay::DrawBar() {
  // Rounds down: 50% fills 15 of the 30 cells.
  int filled = percent_ * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  std::string counts = CountsText(counts_);
  std::string speed = SpeedText();
  // \r and erase-to-end-of-line redraw the one line in place.
  std::fprintf(out_, "\r[%s] %3d%%%s%s  %d files%s%s\033[K", bar.c_str(), percent_,
               speed.empty() ? "" : "  ", speed.c_str(), total_, counts.empty() ? "" : ": ",
               counts.c_str());
  std::fflush(out_);
  // Lets Finish skip the newline when no bar line exists.
  bar_drawn_ = true;
}

void ProgressDisplay::Finish() {
  if (terminal_ && bar_drawn_) {
    std::fprintf(out_, "\n");
    std::fflush(out_);
  }
}

}  // namespace gf::cli

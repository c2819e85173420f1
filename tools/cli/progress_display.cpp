#include "progress_display.h"

namespace gf::cli {

namespace {
constexpr int kBarWidth = 30;
}

std::string ProgressDisplay::CountsText(const std::map<std::string, int>& counts) {
  std::string text;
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
  int filled = percent_ * kBarWidth / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  std::string counts = CountsText(counts_);
  // \r and erase-to-end-of-line redraw the one line in place.
  std::fprintf(out_, "\r[%s] %3d%%  %d files%s%s\033[K", bar.c_str(), percent_, total_,
               counts.empty() ? "" : ": ", counts.c_str());
  std::fflush(out_);
  bar_drawn_ = true;
}

void ProgressDisplay::Finish() {
  if (terminal_ && bar_drawn_) {
    std::fprintf(out_, "\n");
    std::fflush(out_);
  }
}

}  // namespace gf::cli

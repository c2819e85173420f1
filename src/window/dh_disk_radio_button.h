// DhDiskRadioButton: one partition of the drive page's list: the disk
// picture, the partition's name and a bar of its used space; a selected
// entry is framed and tinted. The name is shortened with an ellipsis when it
// is wider than the entry (the tool tip keeps it whole).
#pragma once

#include "window/base/dh_radio_button.h"

class ZqDir;

// The width of the used-space bar's filling for `used` of `total` bytes:
// used / total of 180 pixels in single precision, truncated; a result above
// 180, negative, or not a number (a total of 0) gives 178.
int DhUsedSpaceFill(float used, float total);

class DhDiskRadioButton : public DhRadioButton {
 public:
  static constexpr int kBarWidth = 180;
  static constexpr int kBarHeight = 18;

  DhDiskRadioButton();

  void SetUsedSpace(unsigned long long used) { used_space_ = static_cast<float>(used); }
  void SetTotalSpace(unsigned long long total) { total_space_ = static_cast<float>(total); }
  void SetPartition(ZqDir* partition) { partition_ = partition; }
  ZqDir* GetPartition() const { return partition_; }

  // Where the parts are drawn, for the entry's current size.
  int TextX() const;
  wxRect BarRect() const;
  int FillWidth() const { return DhUsedSpaceFill(used_space_, total_space_); }
  // The label as drawn: the name, shortened to the room right of the picture.
  wxString ShownText() const;

 protected:
  void OnPaint(wxPaintEvent& event) override;

 private:
  ZqDir* partition_ = nullptr;  // not owned
  float used_space_ = 0;
  float total_space_ = 100;
};

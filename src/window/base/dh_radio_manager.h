// DhRadioManager: the single-choice group of DhRadioButtons. The radios are
// not owned; the owner adds them in display order, selects one, then calls
// Pack() once. Every later change clears the previously selected radio.
#pragma once

#include <vector>

class DhRadioButton;

class DhRadioManager {
 public:
  DhRadioManager() = default;

  // Appends the radio, gives it the next index and links it to this group.
  DhRadioManager* AddRadio(DhRadioButton* radio);
  // Selects the radio at `index` and clears the previous one; repaints both.
  void AcceptStatusChange(int index);
  // Takes the first selected radio as the current selection.
  void Pack();

  DhRadioButton* GetFirstRadio() const;
  DhRadioButton* GetLastRadio() const;
  DhRadioButton* GetRadio(int index) const;  // nullptr out of range
  DhRadioButton* GetActivedRadio() const;    // nullptr when none is selected
  int GetRadioCount() const { return radio_count_; }

  void Show(bool show);
  bool IsShown() const;

 private:
  int active_index_ = -1;
  int last_index_ = -1;
  std::vector<DhRadioButton*> radios_;
  int radio_count_ = 0;
};

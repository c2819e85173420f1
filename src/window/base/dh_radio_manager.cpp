/*
 * Keeps a non-owning list of radios and the index of the selected one. AddRadio links each radio
 * back here, so its clicks and SetValue(true) reach AcceptStatusChange, which clears the previous
 * selection before setting the new one.
 */
#include "window/base/dh_radio_manager.h"

#include "window/base/dh_radio_button.h"

DhRadioManager* DhRadioManager::AddRadio(DhRadioButton* radio) {
  // The index is the count before the push, which is the radio's position in radios_; GetRadio
  // relies on this.
  radio->SetRadioIndex(radio_count_);
  radio->SetRadioManager(this);
  radios_.push_back(radio);
  radio_count_ = static_cast<int>(radios_.size());
  return this;
}

void DhRadioManager::AcceptStatusChange(int index) {
  DhRadioButton* chosen = GetRadio(index);
  // Out-of-range indices, including -1, are ignored.
  if (!chosen) return;
  // The previous selection is cleared even when Pack() found none, so the
  // group never shows two selected radios.
  if (last_index_ >= 0 && last_index_ != index) {
    if (DhRadioButton* previous = GetRadio(last_index_)) {
      previous->InternalSetValue(false);
      previous->Refresh();
    }
  }
  last_index_ = index;
  chosen->InternalSetValue(true);
  active_index_ = index;
  chosen->Refresh();
}

void DhRadioManager::Pack() {
  for (int i = 0; i < radio_count_; ++i) {
    // If no radio is selected, both indices keep their values (-1 in a fresh group), so
    // GetActivedRadio returns nullptr until a selection arrives.
    if (radios_[static_cast<size_t>(i)]->GetValue()) {
      active_index_ = i;
      last_index_ = i;
      return;
    }
  }
}

DhRadioButton* DhRadioManager::GetFirstRadio() const {
  return radios_.empty() ? nullptr : radios_.front();
}

DhRadioButton* DhRadioManager::GetLastRadio() const {
  return radios_.empty() ? nullptr : radios_.back();
}

DhRadioButton* DhRadioManager::GetRadio(int index) const {
  if (index < 0 || index >= radio_count_) return nullptr;
  return radios_[static_cast<size_t>(index)];
}

DhRadioButton* DhRadioManager::GetActivedRadio() const { return GetRadio(active_index_); }

void DhRadioManager::Show(bool show) {
  for (DhRadioButton* radio : radios_) radio->Show(show);
}

// A group counts as shown when its first radio is shown; an empty group is never shown.
bool DhRadioManager::IsShown() const { return !radios_.empty() && radios_.front()->IsShown(); }

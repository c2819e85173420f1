// Command events of the widget kit's selection controls. Each carries the
// control's window id and no event object.
#pragma once

#include <wx/event.h>

wxDECLARE_EVENT(wxEVT_DH_RADIO_BUTTON_SELECTED, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_DH_CHECK_BUTTON_SELECTED, wxCommandEvent);

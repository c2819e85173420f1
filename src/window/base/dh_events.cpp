/*
 * Defines the two command event types that the selection controls send.
 */
#include "window/base/dh_events.h"

wxDEFINE_EVENT(wxEVT_DH_RADIO_BUTTON_SELECTED, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_DH_CHECK_BUTTON_SELECTED, wxCommandEvent);

// Writes what a window shows on screen to a PNG file.
#pragma once

#include <wx/string.h>
#include <wx/window.h>

bool WriteWindowPng(wxWindow* window, const wxString& path);

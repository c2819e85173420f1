// Opening a web page in the user's default browser, in one place, so that
// tests can see which page would open instead of starting a browser.
#pragma once

#include <functional>

#include <wx/string.h>

// Hands `address` to the default browser; an empty address opens nothing.
void OpenWebPage(const wxString& address);

// Replaces the browser for tests; an empty function restores it.
using WebPageOpener = std::function<void(const wxString& address)>;
void SetWebPageOpener(WebPageOpener opener);

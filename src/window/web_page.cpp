/*
 * Routes every page address through one replaceable opener, falling back to the default browser.
 */
#include "window/web_page.h"

#include <wx/utils.h>

namespace {
// A function-local static, created on first use; an empty std::function means no opener is set.
WebPageOpener& OpenerSlot() {
  static WebPageOpener opener;
  return opener;
}
}  // namespace

void OpenWebPage(const wxString& address) {
  if (address.empty()) return;
  if (OpenerSlot()) {
    OpenerSlot()(address);
    return;
  }
  wxLaunchDefaultBrowser(address);
}

void SetWebPageOpener(WebPageOpener opener) { OpenerSlot() = std::move(opener); }

// Starts a wxApp on the display (Xvfb in the test runs) for GUI tests.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/image.h>

#include "wx_test_env.h"

namespace gf_test {
void FailOnAssert(const wxString&, int, const wxString&, const wxString&, const wxString&);
}

namespace {

// Registered as a global environment, so SetUp runs once before all GUI tests and TearDown once
// after them.
class WxGuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "gf-gui-test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display: run under xvfb-run";
    ASSERT_TRUE(wxTheApp->CallOnInit());
    wxSetAssertHandler(gf_test::FailOnAssert);
    // Registers the archive file-system handler and all image handlers once, so tests can load
    // images and read from archives.
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxInitAllImageHandlers();
  }
  void TearDown() override {
    // OnExit is called here to pair with CallOnInit in SetUp, before wxEntryCleanup shuts the
    // library down.
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
};

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WxGuiEnvironment);

}  // namespace

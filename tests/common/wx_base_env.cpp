// Initialises wxWidgets' base library for tests that need no display.
#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/utils.h>

#include "wx_test_env.h"

namespace gf_test {
void FailOnAssert(const wxString&, int, const wxString&, const wxString&, const wxString&);
}

namespace {

class WxBaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    initializer_ = new wxInitializer;
    ASSERT_TRUE(initializer_->IsOk());
    wxSetAssertHandler(gf_test::FailOnAssert);
  }
  void TearDown() override {
    // A detached thread signals its teardown from its destructor and still
    // runs a few instructions of wx's thread exit afterwards; give it time
    // before the library's thread bookkeeping goes away.
    wxMilliSleep(200);
    delete initializer_;
  }

 private:
  wxInitializer* initializer_ = nullptr;
};

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new WxBaseEnvironment);

}  // namespace

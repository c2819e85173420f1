// Gleanfield's main window and its first two pages, driven as a person uses
// them: the real window under Xvfb, a real GleanfieldHelper in user mode, a
// FAT32 card image made with mkfs.vfat and mtools, mouse clicks through
// wxUIActionSimulator. Only the image file dialog is answered through its
// seam; message boxes are caught by a modal-dialog hook before they show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>

#include "common/app_util.h"
#include "common/image_util.h"
#include "domain/app_config.h"
#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/domain_language.h"
#include "domain/domain_option.h"
#include "domain/linux/helper_service.h"
#include "domain/product_info.h"
#include "window/app_startup.h"
#include "window/base/dh_bottom_word_button.h"
#include "window/base/dh_check_button.h"
#include "window/base/dh_hyperlink_ctrl.h"
#include "window/base/dh_radio_manager.h"
#include "window/base/dh_theme_font.h"
#include "window/base/dh_static_text.h"
#include "window/base/dh_word_button.h"
#include "window/dh_disk_radio_button.h"
#include "window/dh_recovery_file_window.h"
#include "window/dh_splitter_window.h"
#include "window/dh_recovery_partition_window.h"
#include "window/dh_recovery_type_window.h"
#include "window/dh_toolbar.h"
#include "window/main_frame.h"
#include "../common/wx_test_env.h"
#include "window_driver.h"

namespace {

using gf_test::PumpEvents;

// Both roots come from the build, so the tests run the program and samples from the build and
// source trees.
const std::string kInstallFolder = std::string(GF_BINARY_DIR) + "/gleanfield";
const std::string kSamples = std::string(GF_TEST_DATA_DIR) + "/cli/";

using gf_test::Click;
using gf_test::ClickAt;
using gf_test::DialogCatcher;
using gf_test::RunTool;
using gf_test::WaitFor;

// Each test gets a fresh main frame connected to the real helper, while the scratch folder and the
// card image are built once for the whole suite. The file chooser seam returns chosen_ and counts
// its calls. dialogs_ records every message box, and TearDown turns any of them into a failure
// unless the test set expect_dialogs_.
class MainWindowTest : public ::testing::Test {
 protected:
  // The order matters: the scratch folders must exist before the card image is written into them.
  // The helper options must be set before any SetUp creates a frame, since Create connects to the
  // helper.
  static void SetUpTestSuite() {
    scratch_ = new gf_test::ScratchDir;
    ASSERT_TRUE(gf_test::StartInScratchFolders(scratch_->path(), kInstallFolder));

    card_ = new std::string(scratch_->path() + "/card.img");
    // The size argument is in 1 KiB blocks, so the image holds 40 MiB, formatted as FAT32 with the
    // volume label GFCARD.
    ASSERT_EQ(RunTool({"/usr/sbin/mkfs.vfat", "-C", "-F", "32", "-n", "GFCARD", *card_, "40960"}), "");
    // Two photos and two documents go into the image's root folder, matching the Photo and
    // Document ticks the road test uses.
    for (const char* sample : {"Canon_40D.jpg", "32-lens_data.jpeg", "simple.doc", "url.pdf"}) {
      ASSERT_EQ(RunTool({"/usr/bin/mcopy", "-i", *card_, kSamples + sample, "::/"}), "");
    }
    DomainGf::SetConnectOptions(HelperOptions(std::string(GF_BINARY_DIR) + "/bin/GleanfieldHelper"));
  }
  // The chooser lambda installed in SetUp captures a fixture that no longer exists, so the seam is
  // cleared before the startup state and the suite's heap objects go.
  static void TearDownTestSuite() {
    DhRecoveryPartitionWindow::SetImageFileChooser(nullptr);
    gf_test::EndStartup();
    delete card_;
    delete scratch_;
  }

  // Starts from the user-mode options for the scratch folder and swaps only the program path,
  // which lets one test point at a helper that does not exist.
  static gf::domain::HelperConnectOptions HelperOptions(const std::string& helper) {
    gf::domain::HelperConnectOptions options = gf_test::UserModeHelper(scratch_->path());
    options.helper_program = helper;
    return options;
  }

  void SetUp() override {
    frame_ = new MainFrameGLEANFIELD;
    // dialogs_ is a member, so it already catches message boxes while Create runs; a failed start
    // prints their texts.
    ASSERT_TRUE(frame_->Create(2000, "")) << "no helper: " << Joined(dialogs_.messages);
    frame_->Show();
    // Gives the shown frame time to lay out and paint before a test measures or clicks it.
    PumpEvents(300);
    // The lambda reads chosen_ at each call, so a test may change chosen_ just before importing.
    DhRecoveryPartitionWindow::SetImageFileChooser([this](wxWindow*) {
      ++chooser_calls_;
      return chosen_;
    });
    chosen_ = wxString::FromUTF8(card_->c_str());
  }
  void TearDown() override {
    delete frame_;  // releases the helper client first
    // Events the frame queued while closing still run here, so a late message box is counted
    // before the check.
    PumpEvents(50);
    // A message box fails the test only when the test did not announce it.
    EXPECT_TRUE(dialogs_.messages.empty() || expect_dialogs_)
        << "unexpected message boxes: " << Joined(dialogs_.messages);
  }

  // Each text is followed by " | ", for failure output only.
  static std::string Joined(const std::vector<wxString>& texts) {
    std::string all;
    for (const wxString& text : texts) all += std::string(text.utf8_str()) + " | ";
    return all;
  }

  DhRecoveryTypeWindow* kinds() const { return frame_->type_window(); }
  DhRecoveryPartitionWindow* drives() const { return frame_->partition_window(); }
  DhRecoveryFileWindow* scan() const { return frame_->file_window(); }

  // Next on the file-kind page, then the device list.
  void NextToDrives() {
    Click(kinds()->next_button());
    // The device list comes from the helper asynchronously; the page has no list area until that
    // answer is handled.
    ASSERT_TRUE(WaitFor([this] { return drives()->list_window() != nullptr; }))
        << "no device list";
    PumpEvents(100);
  }
  // Next, with the helper's answer replaced by one without devices, as the
  // client reports it (no device tree).
  void NextToDrivesWithoutDevices() {
    // Pressed without running the event loop, so no answer can come between.
    wxCommandEvent next(wxEVT_BUTTON, DhRecoveryTypeWindow::ID_NEXT);
    // ProcessEvent runs the handler synchronously, so the query exists before the loop can deliver
    // anything.
    kinds()->GetEventHandler()->ProcessEvent(next);
    // device_window stays cleared while the tree arrives and is restored only after the tree is
    // deleted. The hand-queued list event then finds device_root null and builds a list from
    // nothing.
    drives()->query()->device_window = nullptr;
    ASSERT_TRUE(WaitFor([this] { return drives()->query()->device_root != nullptr; }));
    delete drives()->query()->device_root;
    drives()->query()->device_root = nullptr;
    drives()->query()->device_window = drives();
    wxQueueEvent(drives(), new wxCommandEvent(wxEVT_GET_DEVICE_LIST, 0));
    ASSERT_TRUE(WaitFor([this] { return drives()->list_window() != nullptr; }));
  }
  // Entries without a partition are skipped; the first entry whose partition path matches is
  // returned, or null if none does.
  DhDiskRadioButton* EntryFor(const wxString& path) const {
    for (DhDiskRadioButton* entry : drives()->Entries()) {
      if (entry->GetPartition() && entry->GetPartition()->path == path) return entry;
    }
    return nullptr;
  }
  // A second press soon after the first on the same spot is a double-click,
  // which the link does not take as a click: wait longer than that.
  void ImportImage() {
    PumpEvents(600);
    Click(drives()->import_link());
  }

  // Created in SetUpTestSuite and deleted in TearDownTestSuite, so they outlive every test in the
  // suite.
  static gf_test::ScratchDir* scratch_;
  static std::string* card_;
  MainFrameGLEANFIELD* frame_ = nullptr;
  DialogCatcher dialogs_;
  bool expect_dialogs_ = false;
  wxString chosen_;
  int chooser_calls_ = 0;
};

gf_test::ScratchDir* MainWindowTest::scratch_ = nullptr;
std::string* MainWindowTest::card_ = nullptr;

// ------------------------------------------------------------ the road

TEST_F(MainWindowTest, KindsAndAddedCardReachTheScanPageAndBackKeepsEverything) {
  EXPECT_TRUE(kinds()->IsShown());
  EXPECT_FALSE(drives()->IsShown());
  EXPECT_FALSE(scan()->IsShown());
  EXPECT_TRUE(kinds()->all_button()->GetValue()) << "All starts ticked";

  // All starts ticked, so it is clicked first to untick it, then Photo and Document are ticked.
  Click(kinds()->all_button());
  Click(kinds()->photo_button());
  Click(kinds()->document_button());
  ASSERT_FALSE(kinds()->all_button()->GetValue());
  NextToDrives();
  EXPECT_FALSE(kinds()->IsShown());
  EXPECT_TRUE(drives()->IsShown());
  // Photo with Document gives 5, the same value KindsBitSetFollowsTheTicks checks.
  EXPECT_EQ(drives()->query()->kinds, 5);

  // The machine's own disks are listed too, so the count is taken before the import and may be
  // zero.
  const size_t before = drives()->Entries().size();
  ImportImage();
  EXPECT_EQ(chooser_calls_, 1);
  ASSERT_TRUE(WaitFor([&] { return drives()->Entries().size() == before + 1; }));
  DhDiskRadioButton* card = EntryFor(chosen_);
  ASSERT_NE(card, nullptr) << "the card's partition is listed under its path";
  EXPECT_EQ(drives()->Entries().back(), card) << "an added image comes last";
  // With no earlier entry there is no selection to keep, since a lone entry becomes the selection.
  if (before > 0) {
    EXPECT_FALSE(card->GetValue()) << "the selection stays where it was";
  }
  EXPECT_TRUE(card->IsShownOnScreen());

  Click(card);
  EXPECT_TRUE(card->GetValue());
  Click(drives()->scan_button());
  EXPECT_FALSE(drives()->IsShown());
  EXPECT_TRUE(scan()->IsShown());
  EXPECT_FALSE(kinds()->IsShown());
  // Both pages must share one query object, which carries the kinds and the chosen partition
  // onward.
  RecoveryQueryObject* query = drives()->query();
  ASSERT_EQ(scan()->query(), query);
  EXPECT_EQ(query->kinds, 5) << "Photo and Document";
  ASSERT_NE(query->partition, nullptr);
  EXPECT_EQ(query->partition, card->GetPartition());
  EXPECT_EQ(query->partition->path, chosen_);
  // The result tree's root is labelled with the partition's name.
  EXPECT_EQ(scan()->browser()->tree()->GetItemText(scan()->browser()->root_item()),
            query->partition->name);

  // Back from the scan page (it stops the scan first): the list as it was,
  // the card still selected.
  Click(scan()->back_button());
  // Back stops the scan first, so the page change is waited for rather than checked at once.
  ASSERT_TRUE(WaitFor([&] { return drives()->IsShown(); }));
  EXPECT_TRUE(drives()->IsShown());
  EXPECT_FALSE(scan()->IsShown());
  EXPECT_EQ(EntryFor(chosen_), card);
  EXPECT_TRUE(card->GetValue());

  // Back from the drive page: the ticks as they were left.
  Click(drives()->back_button());
  EXPECT_TRUE(kinds()->IsShown());
  EXPECT_FALSE(drives()->IsShown());
  // Going back from the drive page drops the list area and the device tree, while the file-kind
  // ticks stay.
  EXPECT_EQ(drives()->list_window(), nullptr);
  EXPECT_EQ(drives()->query()->device_root, nullptr);
  EXPECT_FALSE(kinds()->all_button()->GetValue());
  EXPECT_TRUE(kinds()->photo_button()->GetValue());
  EXPECT_TRUE(kinds()->document_button()->GetValue());
  EXPECT_FALSE(kinds()->media_button()->GetValue());

  // Next again asks for a new list; the added image went with the old one.
  NextToDrives();
  // The new list holds only the machine's devices again, so the count equals the one taken before
  // the import.
  EXPECT_EQ(EntryFor(chosen_), nullptr);
  EXPECT_EQ(drives()->Entries().size(), before);
}

TEST_F(MainWindowTest, KindsBitSetFollowsTheTicks) {
  const struct {
    bool all, photo, media, document;
    int kinds;
  } cases[] = {
      {true, false, false, false, 0},  {false, true, false, true, 5},
      {false, true, true, true, 7},    {true, true, false, false, 0},
      {false, false, false, false, 0}, {false, false, true, false, 2},
  };
  // The buttons are set directly and CheckedKinds is read each time. A ticked All yields 0
  // whatever else is ticked, and no tick at all also yields 0. Media alone gives 2, Photo with
  // Document 5, and all three 7.
  for (const auto& c : cases) {
    kinds()->all_button()->SetValue(c.all);
    kinds()->photo_button()->SetValue(c.photo);
    kinds()->media_button()->SetValue(c.media);
    kinds()->document_button()->SetValue(c.document);
    EXPECT_EQ(kinds()->CheckedKinds(), c.kinds)
        << c.all << c.photo << c.media << c.document;
  }
}

// ------------------------------------------------------------ layout

TEST_F(MainWindowTest, WindowToolbarPagesAndButtonsSitWhereTheThemeSays) {
  // Sizes are taken before the drive page shows; the list area exists only after NextToDrives, so
  // it is measured later.
  const int card = kinds()->all_button()->GetSize().x;
  const int big = drives()->scan_button()->GetSize().y;
  const int back = drives()->back_button()->GetSize().x;
  const wxSize link = drives()->import_link()->GetSize();
  const wxSize stop = scan()->stop_button()->GetSize();
  const wxSize pause = scan()->pause_button()->GetSize();
  const int pause_x = scan()->pause_button()->GetPosition().x;
  NextToDrives();
  // Worked numbers: with card 166 and a gap of 22, the kinds start at x 34, 222, 410 and 598, so
  // Document ends at 764. With big 40, the bottom buttons sit at y 480 - 10 - 40 = 430, and the
  // import link sits 11 pixels lower at 441.
  const struct {
    const char* what;
    wxRect actual;
    wxRect expected;
  } cases[] = {
      {"client area", wxRect(wxPoint(0, 0), frame_->GetClientSize()), wxRect(0, 0, 800, 560)},
      {"toolbar", frame_->toolbar()->GetRect(), wxRect(0, 0, 800, 80)},
      {"file-kind page", kinds()->GetRect(), wxRect(0, 80, 800, 480)},
      {"drive page", drives()->GetRect(), wxRect(0, 80, 800, 480)},
      {"scan page", scan()->GetRect(), wxRect(0, 80, 800, 480)},
      {"All", kinds()->all_button()->GetRect(), wxRect(34, 104, card, 196)},
      {"Photo", kinds()->photo_button()->GetRect(), wxRect(34 + 22 + card, 104, card, 196)},
      {"Media", kinds()->media_button()->GetRect(), wxRect(34 + 2 * (22 + card), 104, card, 196)},
      {"Document", kinds()->document_button()->GetRect(),
       wxRect(34 + 3 * (22 + card), 104, card, 196)},
      {"Next", wxRect(kinds()->next_button()->GetPosition(), wxSize(1, 1)),
       wxRect(30, 480 - 10 - big, 1, 1)},
      {"Back", wxRect(drives()->back_button()->GetPosition(), wxSize(1, 1)),
       wxRect(30, 480 - 10 - big, 1, 1)},
      {"Scan", wxRect(drives()->scan_button()->GetPosition(), wxSize(1, 1)),
       wxRect(30 + back + 10, 480 - 10 - big, 1, 1)},
      {"import link", drives()->import_link()->GetRect(),
       wxRect(800 - 10 - link.x, 480 - 10 - big + 11, link.x, link.y)},
      {"list area", drives()->list_window()->GetRect(), wxRect(24, 48, 800 - 42, 430 - 70)},
      {"list frame", drives()->ListFrameRect(), wxRect(1, 1, 798, 480 - 32 - big)},
      {"scan page Back", wxRect(scan()->back_button()->GetPosition(), wxSize(1, 1)),
       wxRect(30, 480 - 10 - big, 1, 1)},
      {"Recover", wxRect(scan()->recover_button()->GetPosition(), wxSize(1, 1)),
       wxRect(scan()->back_button()->GetSize().x + 40, 480 - 10 - big, 1, 1)},
      {"Stop", scan()->stop_button()->GetRect(),
       wxRect(800 - 10 - stop.x, 12, stop.x, stop.y)},
      {"Pause", scan()->pause_button()->GetRect(),
       wxRect(800 - 10 - stop.x - 10 - pause.x, 12, pause.x, pause.y)},
      {"progress bar", scan()->gauge()->GetRect(),
       wxRect(10, 12 + (stop.y - 12) / 2, pause_x - 60, 12)},
      {"percentage", wxRect(scan()->percent_label()->GetPosition(), wxSize(1, 1)),
       wxRect(pause_x - 40, 12 + (stop.y - 16) / 2, 1, 1)},
      // As far below the progress row as the row is below the page top, and
      // 22 pixels above the buttons.
      {"result browser", scan()->browser()->GetRect(),
       wxRect(3, 2 * 12 + stop.y, 796, 480 - 10 - big - (2 * 12 + stop.y) - 22)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
  // The formulas above hold for any button height, so the theme's value is pinned here separately.
  EXPECT_EQ(big, 40);
  EXPECT_EQ(card, 166) << "the shipped kind pictures";

  const wxRect home = frame_->toolbar()->home_button()->GetRect();
  const wxRect help = frame_->toolbar()->help_button()->GetRect();
  EXPECT_FALSE(home.Intersects(help));
  // GetRight is the last pixel inside, so adding 1 gives the right edge. With the 2-pixel margin,
  // that edge must stay at or left of 798.
  EXPECT_LE(help.GetRight() + 1 + 2, 800) << "Help keeps its 2-pixel margin";
  EXPECT_LE(home.GetBottom(), 80) << "the buttons stay on the toolbar";
}

TEST_F(MainWindowTest, ToolbarButtonsMoveToTheRightEdgeWhenTheirLabelsGrow) {
  DhToolbar* toolbar = frame_->toolbar();
  // The theme's rect gives the home button's place while labels are short.
  const wxRect theme = gFaceConfigMap["/face/toolwindow/home-button"];
  EXPECT_EQ(toolbar->home_button()->GetPosition(), wxPoint(theme.x, theme.y))
      << "short labels stay where the theme puts them";
  const wxFont font = DhThemeFont("/face/toolwindow/home-button/textsize", false);
  // A long label widens Help. The toolbar then pins Help 2 pixels from the right edge and puts
  // Home directly to its left on the same row.
  toolbar->help_button()->SetText(wxString::FromUTF8("Hilfe und Unterstützung im Netz"), font);
  PumpEvents(100);
  const wxRect home = toolbar->home_button()->GetRect();
  const wxRect help = toolbar->help_button()->GetRect();
  EXPECT_EQ(help.GetRight() + 1, 800 - 2);
  EXPECT_EQ(home.GetRight() + 1, help.x);
  EXPECT_EQ(home.y, help.y);
}

TEST_F(MainWindowTest, EntriesDrawTheirPartsAtFixedPlaces) {
  NextToDrives();
  ImportImage();
  ASSERT_TRUE(WaitFor([&] { return EntryFor(chosen_) != nullptr; }));
  // Every entry's size and parts derive from the disk picture. The text starts 14 pixels right of
  // the picture, and the 180-by-18 bar starts at the same x with its top 34 pixels above the
  // entry's bottom edge.
  const wxSize disk = ImageUtil::GetBitmapResource("image/base/disk.png", wxBITMAP_TYPE_PNG).GetSize();
  for (DhDiskRadioButton* entry : drives()->Entries()) {
    EXPECT_EQ(entry->GetSize(), wxSize(disk.x + 200, disk.y + 16));
    EXPECT_EQ(entry->TextX(), disk.x + 10 + 4);
    EXPECT_EQ(entry->BarRect(), wxRect(disk.x + 14, disk.y + 16 - 34, 180, 18));
    // Inside the list's width: the list scrolls only up and down.
    const wxRect in_list(entry->GetPosition(), entry->GetSize());
    EXPECT_LE(in_list.GetRight(), drives()->list_window()->GetClientSize().x);
  }
  // The card is a file: its whole size counts as used.
  EXPECT_EQ(EntryFor(chosen_)->FillWidth(), 180);

  // DhUsedSpaceFill scales used/total to 180 pixels: 375 of 500 GiB gives 0.75 × 180 = 135. A zero
  // total, used above total and a negative used all give 178, and nothing used gives 0.
  const float kGiB = 1024.0f * 1024 * 1024;
  const struct {
    float used, total;
    int fill;
  } bars[] = {
      {375 * kGiB, 500 * kGiB, 135}, {500 * kGiB, 500 * kGiB, 180}, {0, 0, 178},
      {0, 500 * kGiB, 0},            {600 * kGiB, 500 * kGiB, 178}, {-1, 500 * kGiB, 178},
  };
  for (const auto& bar : bars) {
    EXPECT_EQ(DhUsedSpaceFill(bar.used, bar.total), bar.fill) << bar.used << "/" << bar.total;
  }
}

// ------------------------------------------------------------ mended faults

// Text fits under GTK: theme sizes are pixel heights, and every label lies
// inside its control at this screen's resolution.
TEST_F(MainWindowTest, EveryLabelFitsItsControl) {
  // 15 pixels at 96 dpi are 15 × 72 / 96 = 11.25 points; at 72 dpi, pixels and points are equal.
  EXPECT_DOUBLE_EQ(DhPointsForPixels(15, 96), 11.25);
  EXPECT_DOUBLE_EQ(DhPointsForPixels(12, 72), 12.0);
  EXPECT_DOUBLE_EQ(DhPointsForPixels(14, 0), 10.5) << "an unknown resolution counts as 96";

  NextToDrives();
  ImportImage();
  ASSERT_TRUE(WaitFor([&] { return EntryFor(chosen_) != nullptr; }));

  // The label's box, placed at the button's text offset, must end inside the button and not start
  // above it.
  auto word_fits = [](DhWordButton* button, const char* what) {
    const wxSize text = button->GetTextExtent(button->GetText());
    EXPECT_LE(button->GetTextX() + text.x, button->GetSize().x) << what;
    EXPECT_LE(button->GetTextY() + text.y, button->GetSize().y) << what;
    EXPECT_GE(button->GetTextY(), 0) << what;
  };
  word_fits(kinds()->next_button(), "Next");
  word_fits(drives()->back_button(), "Back");
  word_fits(drives()->scan_button(), "Scan");
  word_fits(scan()->back_button(), "scan page Back");
  word_fits(scan()->recover_button(), "Recover");
  // Pause and Stop are native buttons, so they are checked against the size GTK asks for rather
  // than against a drawn label.
  for (wxButton* button : {scan()->pause_button(), scan()->stop_button()}) {
    EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << button->GetLabel();
    EXPECT_GE(button->GetSize().y, button->GetBestSize().y) << button->GetLabel();
  }
  word_fits(frame_->toolbar()->home_button(), "Home");
  word_fits(frame_->toolbar()->help_button(), "Help");

  for (DhCheckButton* check : {kinds()->all_button(), kinds()->photo_button(),
                               kinds()->media_button(), kinds()->document_button()}) {
    const wxSize text = check->GetTextSize();
    EXPECT_LE(text.x, check->GetSize().x) << check->GetNameText();
    EXPECT_LE(check->GetTextY() + text.y, check->GetSize().y) << check->GetNameText();
  }
  // The tip must lie inside the page and end above the row of kind buttons.
  const wxRect tip = kinds()->TipRect();
  EXPECT_TRUE(wxRect(kinds()->GetSize()).Contains(tip));
  EXPECT_LT(tip.GetBottom(), kinds()->all_button()->GetPosition().y) << "tip above the kinds";

  // The product name on the toolbar ends before the buttons.
  wxClientDC dc(frame_->toolbar());
  dc.SetFont(DhThemeFont("/face/toolwindow/titlefont", true));
  // The title is measured with the theme's title font and placed at the theme's text position.
  const wxSize title = dc.GetTextExtent(GetWholeProductAlias());
  const wxRect where = gFaceConfigMap["/face/toolwindow/titletext"];
  EXPECT_LT(where.x + title.x, frame_->toolbar()->home_button()->GetPosition().x);
  EXPECT_LE(where.y + title.y, 80);

  // Native controls get at least their best size.
  EXPECT_GE(drives()->import_link()->GetSize().x, drives()->import_link()->GetBestSize().x);
  EXPECT_GE(drives()->import_link()->GetSize().y, drives()->import_link()->GetBestSize().y);
  // Only the static texts in the list area that are shown are checked.
  for (wxWindow* child : drives()->list_window()->GetChildren()) {
    if (auto* label = dynamic_cast<wxStaticText*>(child)) {
      if (!label->IsShown()) continue;
      EXPECT_GE(label->GetSize().x, label->GetBestSize().x) << label->GetLabel();
      EXPECT_GE(label->GetSize().y, label->GetBestSize().y) << label->GetLabel();
    }
  }
  // ShownText is the text actually drawn, possibly shortened, so it is what gets measured.
  for (DhDiskRadioButton* entry : drives()->Entries()) {
    wxClientDC entry_dc(entry);
    entry_dc.SetFont(entry->GetFont());
    EXPECT_LE(entry->TextX() + entry_dc.GetTextExtent(entry->ShownText()).x, entry->GetSize().x)
        << entry->GetNameText();
  }
}

TEST_F(MainWindowTest, LongPartitionNamesAreShortenedInsideTheirEntry) {
  NextToDrives();
  ImportImage();
  ASSERT_TRUE(WaitFor([&] { return EntryFor(chosen_) != nullptr; }));
  DhDiskRadioButton* entry = EntryFor(chosen_);
  // 120 characters cannot fit, and the entry is shrunk to its minimum size, so the shortening must
  // hold at the smallest width.
  entry->SetText(wxString('x', 120), TEXT_RIGHT);
  entry->SetSize(entry->GetMinSize());
  const wxString shown = entry->ShownText();
  EXPECT_LT(shown.length(), 120u);
  wxClientDC dc(entry);
  dc.SetFont(entry->GetFont());
  EXPECT_LE(entry->TextX() + dc.GetTextExtent(shown).x, entry->GetSize().x);
}

// Fault 1: the display name on Linux.
TEST_F(MainWindowTest, TitleAndAboutItemCarryTheLinuxName) {
  EXPECT_EQ(frame_->GetTitle(), "Tarnwick Gleanfield for Linux");
  // The About item is looked up by its command id in the menu bar.
  wxMenuItem* about = frame_->GetMenuBar()->FindItem(MainFrameGLEANFIELD::ID_MENU_ABOUT);
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->GetItemLabelText(), "About Tarnwick Gleanfield for Linux");
}

// Fault 2: the program's language codes become the framework's languages.
TEST_F(MainWindowTest, StoredLanguageCodeMakesTheRightLocaleAndMenuChoice) {
  EXPECT_EQ(frame_->language(), kLanguageEnglish);
  ASSERT_NE(frame_->locale(), nullptr);
  EXPECT_EQ(frame_->locale()->GetLanguage(), wxLANGUAGE_ENGLISH);
  EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(kLanguageEnglish));

  // The Language menu's German item.
  wxCommandEvent german(wxEVT_MENU, kLanguageGerman);
  // The menu event goes straight to the frame, as choosing the item would send it.
  frame_->GetEventHandler()->ProcessEvent(german);
  EXPECT_EQ(frame_->locale()->GetLanguage(), wxLANGUAGE_GERMAN);
  EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(kLanguageGerman));
  // The choice is written to the language file; its first word is the stored code.
  std::ifstream stored(std::string(GetLanguageFilePath().utf8_str()));
  std::string text;
  stored >> text;
  EXPECT_EQ(text, "89");

  // The next start takes the stored code.
  delete frame_;
  // A new frame reads the stored code back, so the choice outlasts a restart.
  frame_ = new MainFrameGLEANFIELD;
  ASSERT_TRUE(frame_->Create(2000, ""));
  EXPECT_EQ(frame_->language(), kLanguageGerman);
  EXPECT_EQ(frame_->locale()->GetLanguage(), wxLANGUAGE_GERMAN);
  EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(kLanguageGerman));
  // English goes back as the default so later tests start from it, as this test's first check
  // expects.
  DomainLanguage::SetDefaultLanguage(kLanguageEnglish);
}

// Fault 3: a list area without devices still takes an added image; an
// answer for a page that went Back is released unused.
TEST_F(MainWindowTest, ListWithoutDevicesTakesAnAddedImage) {
  NextToDrivesWithoutDevices();
  ASSERT_NE(drives()->list_window(), nullptr) << "the list area exists";
  EXPECT_TRUE(drives()->Entries().empty());
  EXPECT_TRUE(drives()->empty_note()->IsShown());

  // The click is handled synchronously, so the page is checked at once.
  Click(drives()->scan_button());
  EXPECT_TRUE(drives()->IsShown()) << "Scan without an entry does nothing";

  ImportImage();
  ASSERT_TRUE(WaitFor([&] { return EntryFor(chosen_) != nullptr; }));
  EXPECT_TRUE(EntryFor(chosen_)->IsShownOnScreen());
  // The image is the list's only entry, so it becomes the selection without a click.
  EXPECT_TRUE(EntryFor(chosen_)->GetValue()) << "the only entry is the selection";
  EXPECT_FALSE(drives()->empty_note()->IsShown());
  Click(drives()->scan_button());
  EXPECT_TRUE(scan()->IsShown());
  EXPECT_EQ(drives()->query()->partition->path, chosen_);
}

TEST_F(MainWindowTest, AnswersForAPageThatWentBackAreDropped) {
  NextToDrives();
  // Import, and Back before the helper's answer is handled.
  wxHyperlinkEvent link(drives()->import_link(), DhRecoveryPartitionWindow::ID_IMPORT, "");
  // Both events are processed synchronously, so Back runs before the loop can deliver the helper's
  // answer to the import.
  drives()->GetEventHandler()->ProcessEvent(link);
  wxCommandEvent back(wxEVT_BUTTON, DhRecoveryPartitionWindow::ID_BACK);
  drives()->GetEventHandler()->ProcessEvent(back);
  // Leaves time for the late answers to arrive and be dropped.
  PumpEvents(1500);
  EXPECT_TRUE(kinds()->IsShown());
  EXPECT_EQ(drives()->list_window(), nullptr);

  // Next and at once Back: the device list that comes is not kept.
  wxCommandEvent next(wxEVT_BUTTON, DhRecoveryTypeWindow::ID_NEXT);
  kinds()->GetEventHandler()->ProcessEvent(next);
  drives()->GetEventHandler()->ProcessEvent(back);
  PumpEvents(1500);
  EXPECT_EQ(drives()->list_window(), nullptr);
  EXPECT_EQ(drives()->query()->device_root, nullptr) << "released when it came";

  // And the next visit shows the machine's list once, without the image.
  // (Other tests may mount disks meanwhile, so the list is not compared with
  // the first visit's.)
  NextToDrives();
  // In the fresh list, each partition path may appear only once.
  std::set<wxString> partitions;
  for (DhDiskRadioButton* entry : drives()->Entries()) {
    if (entry->GetPartition()) {
      EXPECT_TRUE(partitions.insert(entry->GetPartition()->path).second)
          << entry->GetPartition()->path << " is shown twice";
    }
  }
  EXPECT_EQ(EntryFor(chosen_), nullptr);
}

// Fault 4: clear messages for an image the helper cannot open and for a
// path that cannot travel in a frame.
TEST_F(MainWindowTest, ImagesThatCannotBeAddedAreExplained) {
  expect_dialogs_ = true;
  NextToDrives();
  const size_t before = drives()->Entries().size();

  chosen_ = wxString::FromUTF8((scratch_->path() + "/no-such-card.img").c_str());
  ImportImage();
  // The helper's refusal arrives asynchronously as a message naming the path.
  ASSERT_TRUE(WaitFor([&] { return !dialogs_.messages.empty(); }));
  EXPECT_TRUE(dialogs_.messages[0].Contains("could not be opened")) << dialogs_.messages[0];
  EXPECT_TRUE(dialogs_.messages[0].Contains(chosen_)) << dialogs_.messages[0];

  // A path containing "COMMAND:" is refused right after the click, with no waiting, and the
  // message asks the user to rename the file.
  chosen_ = wxString::FromUTF8((scratch_->path() + "/COMMAND:GetDeviceList.img").c_str());
  ImportImage();
  EXPECT_EQ(chooser_calls_, 2);
  ASSERT_EQ(dialogs_.messages.size(), 2u) << Joined(dialogs_.messages);
  EXPECT_TRUE(dialogs_.messages[1].Contains("COMMAND:")) << dialogs_.messages[1];
  EXPECT_TRUE(dialogs_.messages[1].Contains("Rename")) << dialogs_.messages[1];

  // The extra time shows that neither attempt brings a late message or entry.
  PumpEvents(800);
  EXPECT_EQ(dialogs_.messages.size(), 2u) << "nothing else is said";
  EXPECT_EQ(drives()->Entries().size(), before) << "nothing else changes";
  EXPECT_TRUE(drives()->IsShown());
}

// Fault 5: no helper: the user is told before the program ends.
TEST_F(MainWindowTest, UnreachableHelperIsReportedInAMessageBox) {
  expect_dialogs_ = true;
  // The frame is deleted and nulled, so TearDown has nothing left to delete.
  delete frame_;
  frame_ = nullptr;
  DomainGf::SetConnectOptions(HelperOptions(scratch_->path() + "/missing/GleanfieldHelper"));
  auto* frame = new MainFrameGLEANFIELD;
  // With the helper program missing, Create must fail and report it through HelperFailed.
  EXPECT_FALSE(frame->Create(2000, ""));
  EXPECT_TRUE(frame->HelperFailed());
  delete frame;
  // The real helper is restored before the assertions, so an assertion that ends the test early
  // still leaves later tests with it.
  DomainGf::SetConnectOptions(HelperOptions(std::string(GF_BINARY_DIR) + "/bin/GleanfieldHelper"));
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_TRUE(dialogs_.messages[0].Contains("cannot start its helper")) << dialogs_.messages[0];
  EXPECT_TRUE(dialogs_.messages[0].Contains("user mode")) << "says what went wrong: "
                                                         << dialogs_.messages[0];
}

// Files named on the command line are added when the drive page first shows.
TEST_F(MainWindowTest, StartupImagesAreAddedOnTheFirstDevicePage) {
  // The images are handed to the drive page before its first show.
  drives()->SetStartupImages({chosen_});
  NextToDrives();
  ASSERT_TRUE(WaitFor([&] { return EntryFor(chosen_) != nullptr; }));
  Click(drives()->back_button());
  NextToDrives();
  // Leaves time for any repeated import to arrive before checking that none did.
  PumpEvents(500);
  EXPECT_EQ(EntryFor(chosen_), nullptr) << "only on the first show";
}

}  // namespace

// The scan page, the result browser, the preview and the recovery dialog,
// used as a person uses them: the real main window under Xvfb, a real
// GleanfieldHelper in user mode, a FAT32 card image made with mkfs.vfat and
// mtools with half of its files deleted, clicks through wxUIActionSimulator.
// Only the image and folder choosers are answered through their seams.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include "common/app_util.h"
#include "domain/app_config.h"
#include "domain/client_thread.h"
#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/domain_language.h"
#include "domain/domain_option.h"
#include "domain/zq_tree.h"
#include "window/app_startup.h"
#include "window/base/dh_check_button.h"
#include "window/base/dh_static_text.h"
#include "window/base/dh_word_button.h"
#include "window/dh_disk_radio_button.h"
#include "window/dh_recovery_file_dialog.h"
#include "window/dh_recovery_file_window.h"
#include "window/dh_recovery_partition_window.h"
#include "window/dh_recovery_type_window.h"
#include "window/dh_splitter_window.h"
#include "window/main_frame.h"
#include "window/base/dh_hyperlink_ctrl.h"
#include "../common/wx_test_env.h"
#include "mounted_loop_image.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using gf_test::Click;
using gf_test::ClickAt;
using gf_test::PumpEvents;
using gf_test::RunTool;
using gf_test::WaitFor;

const std::string kInstallFolder = std::string(GF_BINARY_DIR) + "/gleanfield";
const std::string kData = std::string(GF_TEST_DATA_DIR);

// The card: kept files, then deleted ones with the type folder each must
// come back in.
const char* const kKeptSamples[] = {"/photos/olympus-d320l.jpg", "/cli/Simple.xls",
                                    "/cli/apache-rainbow-GIF87a.gif", "/cli/32-lens_data.jpeg"};
const struct {
  const char* sample;
  const char* folder;
} kDeletedSamples[] = {
    {"/photos/DSCN0010.jpg", "jpg"},  {"/cli/Canon_40D.jpg", "jpg"},
    {"/photos/nikon-e950.jpg", "jpg"}, {"/cli/nsis-wizard-llama.bmp", "bmp"},
    {"/cli/poi-simple_image.png", "png"}, {"/cli/url.pdf", "pdf"},
    {"/cli/simple.doc", "doc"},
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

// The helper the program started in user mode.
pid_t HelperPid() { return DomainGf::gf_ ? DomainGf::gf_->user_helper_pid() : -1; }

DhRecoveryFileDialog* OpenRecoveryDialog() {
  for (wxWindow* window : wxTopLevelWindows) {
    if (auto* dialog = dynamic_cast<DhRecoveryFileDialog*>(window)) return dialog;
  }
  return nullptr;
}

// Runs `tick` every 50 ms while it lives, also inside modal loops.
class Ticker {
 public:
  explicit Ticker(std::function<void()> tick) : tick_(std::move(tick)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick_(); });
    timer_.Start(50);
  }

 private:
  wxTimer timer_;
  std::function<void()> tick_;
};

class ScanPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new gf_test::ScratchDir;
    ASSERT_TRUE(gf_test::StartInScratchFolders(scratch_->path(), kInstallFolder));

    card_ = new std::string(scratch_->path() + "/card.img");
    ASSERT_EQ(RunTool({"/usr/sbin/mkfs.vfat", "-C", "-F", "32", "-n", "GFCARD", *card_, "40960"}),
              "");
    // Copied in turn onto a fresh file system, each file lies in one piece.
    for (size_t i = 0; i < std::size(kDeletedSamples); ++i) {
      ASSERT_EQ(RunTool({"/usr/bin/mcopy", "-i", *card_, kData + kDeletedSamples[i].sample, "::/"}),
                "");
      if (i < std::size(kKeptSamples)) {
        ASSERT_EQ(RunTool({"/usr/bin/mcopy", "-i", *card_, kData + kKeptSamples[i], "::/"}), "");
      }
    }
    for (const auto& deleted : kDeletedSamples) {
      const std::string name = fs::path(deleted.sample).filename().string();
      ASSERT_EQ(RunTool({"/usr/bin/mdel", "-i", *card_, "::/" + name}), "");
    }
    // A large, empty disk: a scan of it runs long enough to be paused.
    large_ = new std::string(scratch_->path() + "/large.img");
    {
      std::ofstream create(*large_, std::ios::binary);
    }
    fs::resize_file(*large_, 48ull << 30);

    DomainGf::SetConnectOptions(gf_test::UserModeHelper(scratch_->path()));
  }
  static void TearDownTestSuite() {
    DhRecoveryPartitionWindow::SetImageFileChooser(nullptr);
    DhSplitterWindow::SetFolderChooser(nullptr);
    gf_test::EndStartup();
    delete card_;
    delete large_;
    delete scratch_;
  }

  void SetUp() override {
    dialogs_.answer_all_ = false;
    frame_ = new MainFrameGLEANFIELD;
    ASSERT_TRUE(frame_->Create(2000, ""));
    frame_->Show();
    PumpEvents(300);
    DhRecoveryPartitionWindow::SetImageFileChooser([this](wxWindow*) { return image_; });
    out_ = scratch_->path() + "/out-" + std::to_string(++runs_);
    fs::create_directory(out_);
    DhSplitterWindow::SetFolderChooser([this](const wxString&) {
      ++folder_questions_;
      return wxString::FromUTF8(out_.c_str());
    });
  }
  void TearDown() override {
    delete frame_;
    PumpEvents(50);
  }

  DhRecoveryTypeWindow* kinds() const { return frame_->type_window(); }
  DhRecoveryPartitionWindow* drives() const { return frame_->partition_window(); }
  DhRecoveryFileWindow* scan() const { return frame_->file_window(); }
  DhSplitterWindow* browser() const { return scan()->browser(); }

  DhDiskRadioButton* EntryFor(const wxString& path) const {
    for (DhDiskRadioButton* entry : drives()->Entries()) {
      if (entry->GetPartition() && entry->GetPartition()->path == path) return entry;
    }
    return nullptr;
  }

  // Photo and Document, Next, the image added, Scan.
  void ScanImage(const std::string& image) {
    Click(kinds()->all_button());
    Click(kinds()->photo_button());
    Click(kinds()->document_button());
    Click(kinds()->next_button());
    ASSERT_TRUE(WaitFor([this] { return drives()->list_window() != nullptr; }));
    AddImageOnDrivePage(image);
    Click(drives()->scan_button());
    ASSERT_TRUE(scan()->IsShown());
  }
  void AddImageOnDrivePage(const std::string& image) {
    image_ = wxString::FromUTF8(image.c_str());
    PumpEvents(600);  // a second click soon after another is a double-click
    Click(drives()->import_link());
    ASSERT_TRUE(WaitFor([this] { return EntryFor(image_) != nullptr; }));
    Click(EntryFor(image_));
    ASSERT_TRUE(EntryFor(image_)->GetValue());
  }
  bool ScanEnded() const { return !scan()->stop_button()->IsEnabled() && !StateIs("Stopping..."); }
  bool StateIs(const char* text) const { return scan()->StateLine() == wxGetTranslation(text, "language"); }
  int Percent() const { return scan()->gauge()->GetValue(); }
  // The state line of a scan that ended at the gauge's value.
  bool StateEndedAt(const char* text) const {
    return scan()->StateLine() == wxString::Format(wxGetTranslation(text, "language"), Percent());
  }

  // Clicks a tree item's check box the way the tree reports it.
  void ClickTreeBox(const wxTreeItemId& item) {
    wxTreeEvent click(wxEVT_TREE_STATE_IMAGE_CLICK, browser()->tree(), item);
    browser()->tree()->GetEventHandler()->ProcessEvent(click);
    PumpEvents(50);
  }
  void SelectFolder(const wxString& name) {
    const wxTreeItemId item = browser()->FolderItem(name);
    ASSERT_TRUE(item.IsOk()) << Utf8(name);
    browser()->tree()->SelectItem(item);
    PumpEvents(100);
  }
  // A click on a list row, on its name (x beyond the check box) or its box.
  void ClickRow(int row, bool on_box) {
    wxRect rect;
    ASSERT_TRUE(browser()->list()->GetItemRect(row, rect));
    const int x = on_box ? rect.x + 8 : rect.x + 120;
    ClickAt(browser()->list()->ClientToScreen(wxPoint(x, rect.y + rect.height / 2)));
  }

  // Presses Recover; `on_dialog` runs every 50 ms while the dialog is open
  // and the dialog is closed once it shows its finished view. Returns the
  // finished view's text and the names of the files not recovered.
  struct Finished {
    wxString text;
    wxString failed;
    bool seen = false;
  };
  Finished Recover(const std::function<void(DhRecoveryFileDialog*)>& on_dialog = nullptr) {
    Finished finished;
    Ticker ticker([&] {
      DhRecoveryFileDialog* dialog = OpenRecoveryDialog();
      if (!dialog || !dialog->IsShown()) return;
      if (on_dialog) on_dialog(dialog);
      if (!dialog->finished() || finished.seen) return;
      finished.seen = true;
      finished.text = dialog->finish_label()->GetLabel();
      finished.failed = dialog->failed_list()->GetValue();
      EXPECT_TRUE(dialog->close_button()->IsShown());
      EXPECT_FALSE(dialog->stop_button()->IsShown());
      wxCommandEvent close(wxEVT_BUTTON, DhRecoveryFileDialog::ID_CLOSE);
      close.SetEventObject(dialog->close_button());
      wxPostEvent(dialog, close);
    });
    Click(scan()->recover_button());
    EXPECT_TRUE(WaitFor([&] { return finished.seen && !OpenRecoveryDialog(); }, 30000));
    return finished;
  }

  static gf_test::ScratchDir* scratch_;
  static std::string* card_;
  static std::string* large_;
  static int runs_;
  MainFrameGLEANFIELD* frame_ = nullptr;
  gf_test::DialogCatcher dialogs_;
  wxString image_;
  std::string out_;
  int folder_questions_ = 0;
};

gf_test::ScratchDir* ScanPageTest::scratch_ = nullptr;
std::string* ScanPageTest::card_ = nullptr;
std::string* ScanPageTest::large_ = nullptr;
int ScanPageTest::runs_ = 0;

// ------------------------------------------------------------ the road

TEST_F(ScanPageTest, EveryDeletedPictureAndDocumentComesBackByteForByte) {
  ScanImage(*card_);
  EXPECT_EQ(scan()->pause_button()->GetLabel(), "Pause");
  ASSERT_TRUE(WaitFor([this] { return ScanEnded(); }, 60000));
  EXPECT_TRUE(StateIs("Scan complete.")) << Utf8(scan()->StateLine());
  EXPECT_EQ(Percent(), 100);
  EXPECT_EQ(scan()->percent_label()->GetLabel(), "100%");
  EXPECT_FALSE(scan()->pause_button()->IsEnabled());

  for (const char* folder : {"jpg", "bmp", "png", "pdf", "doc"}) {
    EXPECT_TRUE(browser()->FolderItem(folder).IsOk()) << folder << " in the tree";
  }
  EXPECT_FALSE(browser()->FolderItem("wav").IsOk()) << "media was not asked for";

  // A picture's name shows it in the preview; a document's clears it.
  SelectFolder("jpg");
  ASSERT_GT(browser()->list()->GetItemCount(), 0);
  ClickRow(0, false);
  ASSERT_TRUE(WaitFor([this] { return browser()->preview_image() != nullptr; }, 10000));
  EXPECT_GT(browser()->preview_image()->GetWidth(), 0);
  SelectFolder("pdf");
  ClickRow(0, false);
  EXPECT_EQ(browser()->preview_image(), nullptr);

  // Ticking the root ticks every folder and file; the visible rows follow.
  ClickTreeBox(browser()->root_item());
  for (int row = 0; row < browser()->list()->GetItemCount(); ++row) {
    EXPECT_EQ(browser()->RowPicture(row), 1) << "row " << row;
  }
  Finished done = Recover();
  ASSERT_TRUE(done.seen);
  EXPECT_EQ(folder_questions_, 1);
  EXPECT_TRUE(done.text.Contains("recovered")) << Utf8(done.text);
  EXPECT_FALSE(done.text.Contains("not recovered")) << Utf8(done.text) << Utf8(done.failed);

  for (const auto& deleted : kDeletedSamples) {
    const std::string expected = ReadAll(kData + deleted.sample);
    bool found = false;
    const fs::path folder = fs::path(out_) / deleted.folder;
    if (fs::is_directory(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (ReadAll(entry.path().string()) == expected) found = true;
      }
    }
    EXPECT_TRUE(found) << deleted.sample << " byte for byte in " << deleted.folder;
  }
  for (const auto& entry : fs::recursive_directory_iterator(out_)) {
    EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos)
        << "no hidden temporary file left: " << entry.path();
  }

  // A second Recover into the same folder replaces nothing: the same ticked
  // files come back under new names beside the first ones.
  const size_t before = std::distance(fs::recursive_directory_iterator(out_),
                                      fs::recursive_directory_iterator());
  Finished again = Recover();
  EXPECT_TRUE(again.text.Contains("recovered")) << Utf8(again.text);
  EXPECT_TRUE(fs::exists(fs::path(out_) / "pdf")) << "pdf folder kept";
  const size_t after = std::distance(fs::recursive_directory_iterator(out_),
                                     fs::recursive_directory_iterator());
  EXPECT_GT(after, before);
}

TEST_F(ScanPageTest, NothingTickedSaysSoAndCopiesNothing) {
  ScanImage(*card_);
  ASSERT_TRUE(WaitFor([this] { return ScanEnded(); }, 60000));
  Finished done = Recover();
  EXPECT_EQ(done.text, wxGetTranslation("Nothing selected.", "language"));
  EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(ScanPageTest, PauseHaltsTheScanResumeGoesOnAndBackStartsAfresh) {
  ScanImage(*large_);
  ASSERT_TRUE(WaitFor([this] { return Percent() > 1; })) << "the scan moves";
  Click(scan()->pause_button());
  EXPECT_FALSE(scan()->stop_button()->IsEnabled() && scan()->pause_button()->IsEnabled() &&
               scan()->pause_button()->GetLabel() == "Pause")
      << "the buttons wait for the helper's answer";
  ASSERT_TRUE(WaitFor([this] { return scan()->pause_button()->GetLabel() == "Resume"; }, 10000));
  EXPECT_TRUE(scan()->pause_button()->IsEnabled());
  EXPECT_TRUE(scan()->stop_button()->IsEnabled());
  EXPECT_TRUE(StateIs("Paused."));

  // Another language keeps the state: Resume, in that language.
  auto select_language = [this](int code) {
    wxCommandEvent item(wxEVT_MENU, code);
    frame_->GetEventHandler()->ProcessEvent(item);
    PumpEvents(100);
  };
  select_language(kLanguageGerman);
  EXPECT_EQ(scan()->pause_button()->GetLabel(), "Fortsetzen");
  wxListItem column;
  column.SetMask(wxLIST_MASK_TEXT);
  ASSERT_TRUE(browser()->list()->GetColumn(0, column));
  EXPECT_EQ(column.GetText(), "Nr.");
  EXPECT_TRUE(scan()->pause_button()->GetSize().x >= scan()->pause_button()->GetBestSize().x);
  select_language(kLanguageEnglish);
  EXPECT_EQ(scan()->pause_button()->GetLabel(), "Resume");
  PumpEvents(300);
  const int paused_at = Percent();
  PumpEvents(1500);
  EXPECT_EQ(Percent(), paused_at) << "no progress while paused";
  EXPECT_FALSE(ScanEnded());

  Click(scan()->pause_button());
  ASSERT_TRUE(WaitFor([this] { return scan()->pause_button()->GetLabel() == "Pause"; }, 10000));
  ASSERT_TRUE(WaitFor([&] { return Percent() > paused_at; })) << "Resume goes on";

  // Back stops the scan and returns to the drives once the scan has ended.
  Click(scan()->back_button());
  ASSERT_TRUE(WaitFor([this] { return drives()->IsShown(); }, 10000));
  EXPECT_FALSE(scan()->IsShown());
  EXPECT_EQ(drives()->query()->partition->first_child.load(), nullptr) << "results released";

  // Pressed without running the event loop, so that no report comes between.
  wxCommandEvent press(wxEVT_BUTTON, DhRecoveryPartitionWindow::ID_SCAN);
  drives()->GetEventHandler()->ProcessEvent(press);
  ASSERT_TRUE(scan()->IsShown());
  EXPECT_EQ(scan()->pause_button()->GetLabel(), "Pause");
  EXPECT_TRUE(scan()->pause_button()->IsEnabled());
  EXPECT_TRUE(StateIs("Scanning..."));
  EXPECT_EQ(Percent(), 1) << "a new scan starts at the beginning";
  EXPECT_EQ(scan()->percent_label()->GetLabel(), "1%");
  PumpEvents(300);

  Click(scan()->stop_button());
  ASSERT_TRUE(WaitFor([this] { return ScanEnded(); }, 10000));
  EXPECT_LT(Percent(), 100) << "a stopped scan keeps its last value";
  EXPECT_TRUE(scan()->StateLine().StartsWith("Scan stopped at")) << Utf8(scan()->StateLine());
  EXPECT_FALSE(scan()->pause_button()->IsEnabled());
}

TEST_F(ScanPageTest, AKilledHelperLeavesAUsableWindowThatReconnects) {
  ScanImage(*large_);
  ASSERT_TRUE(WaitFor([this] { return Percent() > 1; }));
  const pid_t helper = HelperPid();
  ASSERT_GT(helper, 0);
  ASSERT_EQ(kill(helper, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([this] { return ScanEnded(); }, 5000)) << "back within a few seconds";
  EXPECT_TRUE(scan()->StateLine().Contains("helper")) << Utf8(scan()->StateLine());
  EXPECT_FALSE(scan()->pause_button()->IsEnabled());

  Click(scan()->back_button());
  ASSERT_TRUE(WaitFor([this] { return drives()->IsShown(); }, 5000));
  ASSERT_NE(drives()->reconnect_button(), nullptr);
  EXPECT_TRUE(drives()->reconnect_button()->IsShown());
  EXPECT_FALSE(drives()->scan_button()->IsEnabled());

  Click(drives()->reconnect_button());
  ASSERT_TRUE(WaitFor([this] { return EntryFor(image_) != nullptr; }))
      << "the added image is listed again";
  EXPECT_FALSE(drives()->reconnect_button()->IsShown());
  ASSERT_NE(HelperPid(), helper);

  // The new helper scans the card; killed during a recovery, the dialog ends.
  AddImageOnDrivePage(*card_);
  Click(drives()->scan_button());
  ASSERT_TRUE(WaitFor([this] { return ScanEnded(); }, 60000));
  EXPECT_TRUE(StateIs("Scan complete."));
  ClickTreeBox(browser()->root_item());
  const pid_t second = HelperPid();
  ASSERT_EQ(kill(second, SIGSTOP), 0);  // the first copy waits for it
  bool killed = false;
  wxStopWatch since_kill;
  Finished done = Recover([&](DhRecoveryFileDialog* dialog) {
    if (killed || dialog->batch() == 0) return;
    killed = true;
    since_kill.Start();
    kill(second, SIGKILL);
  });
  EXPECT_TRUE(killed);
  EXPECT_LT(since_kill.Time(), 5000);
  EXPECT_TRUE(done.text.Contains("helper")) << Utf8(done.text);
  for (const auto& entry : fs::recursive_directory_iterator(out_)) {
    EXPECT_FALSE(entry.is_regular_file()) << "a stopped helper copied nothing: " << entry.path();
  }
}

// A scan that could not read its input, or whose device went away, ends
// short of complete and says why.
TEST_F(ScanPageTest, AScanThatCouldNotReadItsInputSaysWhy) {
  // An image removed after it was added: the helper cannot open it.
  const std::string vanishing = scratch_->path() + "/vanishing.img";
  fs::copy_file(*card_, vanishing, fs::copy_options::overwrite_existing);
  Click(kinds()->next_button());
  ASSERT_TRUE(WaitFor([this] { return drives()->list_window() != nullptr; }));
  AddImageOnDrivePage(vanishing);
  ASSERT_EQ(unlink(vanishing.c_str()), 0);
  Click(drives()->scan_button());
  ASSERT_TRUE(WaitFor([this] { return ScanEnded(); }, 10000));
  EXPECT_TRUE(StateEndedAt("The disk could not be read; the scan ended at %d%%."))
      << Utf8(scan()->StateLine());
  EXPECT_LT(Percent(), 100);
  EXPECT_FALSE(scan()->pause_button()->IsEnabled());

  // The helper's report that the device went away, ahead of the scan's end.
  Click(scan()->back_button());
  ASSERT_TRUE(WaitFor([this] { return drives()->IsShown(); }, 5000));
  AddImageOnDrivePage(*card_);
  // Pressed without running the event loop: the report is queued before
  // anything of the scan can come.
  wxCommandEvent press(wxEVT_BUTTON, DhRecoveryPartitionWindow::ID_SCAN);
  drives()->GetEventHandler()->ProcessEvent(press);
  ASSERT_TRUE(scan()->IsShown());
  auto* report = new wxCommandEvent(wxEVT_SCAN_PARTITION_TASK);
  report->SetInt(kScanTroubleEvent);
  report->SetString("gone");
  wxQueueEvent(scan(), report);
  ASSERT_TRUE(WaitFor([this] { return ScanEnded(); }, 60000));
  EXPECT_TRUE(StateEndedAt("The device went away; the scan ended at %d%%."))
      << Utf8(scan()->StateLine());
}

// The window closed while the helper still sends findings: the client ends
// first, so nothing reaches a page that is gone (ASan watches this one).
TEST_F(ScanPageTest, ClosingTheWindowDuringAScanEndsCleanly) {
  ScanImage(*large_);
  ASSERT_TRUE(WaitFor([this] { return Percent() > 1; }));
  EXPECT_FALSE(ScanEnded());
  delete frame_;
  frame_ = nullptr;
  PumpEvents(500);
  EXPECT_EQ(DomainGf::gf_, nullptr) << "the client went with the window";
}

// Writing recovered files onto the partition being scanned would overwrite
// the deleted files still to be found: such a folder is refused, with a
// message, before anything is written.
TEST_F(ScanPageTest, AFolderOnTheScannedPartitionIsRefused) {
  const std::string missing = gf::test::WhyLoopDevicesAreUnavailable();
  if (!missing.empty()) GTEST_SKIP() << missing;
  gf::test::ScratchDir scratch;
  gf::test::MountedLoopImage disk(scratch);
  const std::string trouble = disk.SetUp();
  if (!trouble.empty()) GTEST_SKIP() << trouble;
  const std::string inside = disk.mount_point() + "/recovered";
  fs::create_directory(inside);

  ScanImage(disk.Partition());
  ASSERT_TRUE(WaitFor([this] { return ScanEnded(); }, 60000));
  ClickTreeBox(browser()->root_item());
  out_ = inside;
  Click(scan()->recover_button());
  PumpEvents(300);
  EXPECT_EQ(folder_questions_, 1);
  EXPECT_EQ(OpenRecoveryDialog(), nullptr) << "no recovery started";
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_TRUE(dialogs_.messages[0].Contains(wxString::FromUTF8(inside.c_str())))
      << Utf8(dialogs_.messages[0]);
  EXPECT_TRUE(fs::is_empty(inside));

  // A folder elsewhere is taken.
  out_ = scratch_->path() + "/elsewhere";
  fs::create_directory(out_);
  Finished done = Recover();
  EXPECT_TRUE(done.seen);
  EXPECT_EQ(dialogs_.messages.size(), 1u);
}

}  // namespace

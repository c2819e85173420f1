// The result browser on its own, under Xvfb, over a result tree built here:
// paging, ticks between tree, list and result tree, and the preview's
// placement and answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include "common/app_util.h"
#include "common/unique_fd.h"
#include "domain/app_config.h"
#include "domain/client_thread.h"
#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/domain_option.h"
#include "domain/zq_tree.h"
#include "window/app_startup.h"
#include "window/dh_splitter_window.h"
#include "../common/wx_test_env.h"

namespace {

using gf_test::PumpEvents;

const std::string kInstallFolder = std::string(GF_BINARY_DIR) + "/gleanfield";

ZqDir* AddFolder(ZqDir* partition, const wxString& name, int files, uint64_t first_offset) {
  auto* folder = new ZqDir;
  folder->name = name;
  for (int i = 0; i < files; ++i) {
    auto* file = new ZqFile;
    file->offset = first_offset + 512ull * i;
    file->size = 1000 + i;
    file->name = wxString::Format("%llu.%s", static_cast<unsigned long long>(file->offset / 512),
                                  name);
    file->parent = folder;
    ZqDir::AppendChildZqFile(folder, file);
  }
  folder->parent = partition;
  ZqDir::AppendChildZqDir(partition, folder);
  partition->folders[name] = folder;
  return folder;
}

// The n-th file (from 0) of a folder.
ZqFile* FileAt(ZqDir* folder, int n) {
  ZqFile* file = folder->first_file;
  while (file && n-- > 0) file = file->next;
  return file;
}

class ResultBrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AppUtil::SetInstallDirectory(kInstallFolder);
    ASSERT_TRUE(PrepareStartup().theme_loaded);
  }
  static void TearDownTestSuite() {
    RemoveAppTempDir();
    delete kOption;
    kOption = nullptr;
    gFaceConfigMap.clear();
    AppUtil::SetInstallDirectory("");
  }

  void SetUp() override {
    // A client whose helper end stays silent: asking for a preview sends a
    // frame nobody answers, and the answers come from the test.
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    helper_end_ = ends[1];
    DomainGf::gf_ = new DomainGf(gf::UniqueFd(ends[0]));
    frame_ = new wxFrame(nullptr, wxID_ANY, "browser", wxDefaultPosition, wxSize(800, 420));
    browser_ = new DhSplitterWindow(frame_, 3, wxPoint(0, 0), wxSize(796, 360), wxSP_LIVE_UPDATE,
                                    "splitter");
    frame_->Show();
    partition_.name = "card.img (vfat)";
    partition_.path = "/images/card.img";
    jpg_ = AddFolder(&partition_, "jpg", 250, 4096);
    pdf_ = AddFolder(&partition_, "pdf", 3, 1 << 20);
    browser_->RefreshRootDir(&partition_);
    browser_->AddFolderToTree(jpg_);
    browser_->AddFolderToTree(pdf_);
    PumpEvents(100);
  }
  void TearDown() override {
    browser_->DeleteTreeAndList();
    frame_->Destroy();
    PumpEvents(50);
    delete DomainGf::gf_;
    close(helper_end_);
  }

  void Select(ZqDir* folder) {
    browser_->SelectItem(folder ? browser_->FolderItem(folder->name) : browser_->root_item());
    PumpEvents(20);
  }
  wxString RowText(int row, int column) const { return browser_->list()->GetItemText(row, column); }
  int TreeState(ZqDir* folder) const {
    return browser_->tree()->GetItemState(folder ? browser_->FolderItem(folder->name)
                                                 : browser_->root_item());
  }
  int TickedFiles(ZqDir* folder) const {
    int ticked = 0;
    for (ZqFile* file = folder->first_file; file; file = file->next) ticked += file->ticked;
    return ticked;
  }

  int helper_end_ = -1;
  wxFrame* frame_ = nullptr;
  DhSplitterWindow* browser_ = nullptr;
  ZqDir partition_;
  ZqDir* jpg_ = nullptr;
  ZqDir* pdf_ = nullptr;
};

TEST_F(ResultBrowserTest, PagesOfAHundredRowsAreCutFromTheFolderStart) {
  Select(jpg_);
  const struct {
    const char* step;
    int rows;
    int page;
    int first_file;  // index in the folder of row 0
  } steps[] = {
      {"select", 100, 1, 0}, {"next", 100, 2, 100}, {"next", 50, 3, 200},
      {"next", 50, 3, 200},  // no file after the last page
      {"prev", 100, 2, 100}, {"prev", 100, 1, 0},   {"prev", 100, 1, 0},
  };
  for (const auto& step : steps) {
    if (std::strcmp(step.step, "next") == 0) browser_->NextPage();
    if (std::strcmp(step.step, "prev") == 0) browser_->PrevPage();
    SCOPED_TRACE(step.step);
    ASSERT_EQ(browser_->list()->GetItemCount(), step.rows);
    EXPECT_EQ(browser_->page_number(), step.page);
    EXPECT_EQ(browser_->page_label()->GetLabel(), wxString::Format("%d", step.page));
    EXPECT_EQ(browser_->RowFile(0), FileAt(jpg_, step.first_file));
    EXPECT_EQ(browser_->RowFile(step.rows - 1), FileAt(jpg_, step.first_file + step.rows - 1));
    EXPECT_EQ(RowText(0, 0), " 1");
    EXPECT_EQ(RowText(step.rows - 1, 0), wxString::Format(" %d", step.rows));
    EXPECT_EQ(RowText(0, 1), FileAt(jpg_, step.first_file)->name);
  }

  // The root and a folder without files leave the list empty on page 1.
  Select(nullptr);
  EXPECT_EQ(browser_->list()->GetItemCount(), 0);
  EXPECT_EQ(browser_->page_label()->GetLabel(), "1");
  browser_->NextPage();
  browser_->PrevPage();
  EXPECT_EQ(browser_->list()->GetItemCount(), 0);

  // Files found after the selection show at the next page turn.
  Select(pdf_);
  ASSERT_EQ(browser_->list()->GetItemCount(), 3);
  auto* late = new ZqFile;
  late->name = "9999.pdf";
  late->parent = pdf_;
  ZqDir::AppendChildZqFile(pdf_, late);
  EXPECT_EQ(browser_->list()->GetItemCount(), 3) << "the list is a snapshot";
  Select(jpg_);
  Select(pdf_);
  EXPECT_EQ(browser_->list()->GetItemCount(), 4);
}

TEST_F(ResultBrowserTest, TicksPassBetweenTreeListAndResultTree) {
  Select(jpg_);
  // One file ticked: its folder and the root become ticked.
  browser_->ClickListBox(3);
  EXPECT_EQ(FileAt(jpg_, 3)->ticked, 1);
  EXPECT_EQ(browser_->RowPicture(3), 1);
  EXPECT_EQ(TreeState(jpg_), 1);
  EXPECT_EQ(jpg_->tick_state, 1);
  EXPECT_EQ(TreeState(nullptr), 1);
  EXPECT_EQ(partition_.tick_state, 1);
  EXPECT_FALSE(jpg_->ticked) << "ticking a file is not a click on its folder";
  // Unticked again: the folders stay ticked.
  browser_->ClickListBox(3);
  EXPECT_EQ(FileAt(jpg_, 3)->ticked, 0);
  EXPECT_EQ(browser_->RowPicture(3), 0);
  EXPECT_EQ(jpg_->tick_state, 1);
  EXPECT_EQ(partition_.tick_state, 1);

  // The root's box: every folder and every file, and the visible rows at once.
  browser_->ClickTreeBox(browser_->root_item());  // 1 -> 0
  browser_->ClickTreeBox(browser_->root_item());  // 0 -> 1
  EXPECT_EQ(TickedFiles(jpg_), 250);
  EXPECT_EQ(TickedFiles(pdf_), 3);
  EXPECT_EQ(TreeState(pdf_), 1);
  for (int row = 0; row < browser_->list()->GetItemCount(); ++row) {
    ASSERT_EQ(browser_->RowPicture(row), 1) << row;
  }
  browser_->NextPage();
  EXPECT_EQ(browser_->RowPicture(0), 1) << "rows of another page come ticked";

  // The jpg folder unticked: its files and folder, not the root; files found
  // later in it arrive unticked.
  browser_->ClickTreeBox(browser_->FolderItem("jpg"));
  EXPECT_EQ(TickedFiles(jpg_), 0);
  EXPECT_EQ(jpg_->tick_state, 0);
  EXPECT_FALSE(jpg_->ticked);
  EXPECT_EQ(partition_.tick_state, 1);
  EXPECT_EQ(TickedFiles(pdf_), 3);
  EXPECT_EQ(browser_->RowPicture(0), 0);
  // Ticked again by its own box: later files arrive ticked.
  browser_->ClickTreeBox(browser_->FolderItem("jpg"));
  EXPECT_TRUE(jpg_->ticked);
  EXPECT_EQ(TickedFiles(jpg_), 250);

  // The root unticked while the jpg folder is selected: its rows follow.
  browser_->ClickTreeBox(browser_->root_item());
  EXPECT_EQ(partition_.tick_state, 0);
  EXPECT_FALSE(jpg_->ticked);
  EXPECT_FALSE(pdf_->ticked);
  for (int row = 0; row < browser_->list()->GetItemCount(); ++row) {
    ASSERT_EQ(browser_->RowPicture(row), 0) << row;
  }

  // A folder added after the root was ticked starts unticked.
  browser_->ClickTreeBox(browser_->root_item());
  ZqDir* gif = AddFolder(&partition_, "gif", 2, 8 << 20);
  browser_->AddFolderToTree(gif);
  EXPECT_EQ(TreeState(gif), 0);
  EXPECT_EQ(gif->tick_state, 0);
}

TEST_F(ResultBrowserTest, PreviewFitsThePanelAndNeverShrinksToNothing) {
  const struct {
    int iw, ih, pw, ph;
    wxRect placed;
  } cases[] = {
      {100, 80, 200, 200, wxRect(50, 60, 100, 80)},
      {400, 300, 200, 200, wxRect(0, 25, 200, 150)},
      {300, 600, 200, 200, wxRect(50, 0, 100, 200)},
      {200, 200, 200, 200, wxRect(0, 0, 200, 200)},
      {4000, 1, 196, 352, wxRect(0, 175, 196, 1)},
      {1, 4000, 196, 352, wxRect(97, 0, 1, 352)},
      {0, 100, 196, 352, wxRect()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewPlacement(c.iw, c.ih, c.pw, c.ph), c.placed)
        << c.iw << "x" << c.ih << " in " << c.pw << "x" << c.ph;
  }
}

// Answers are told apart by the copy they are for: only the awaited one
// shows, a failed decode clears the panel, a late one is dropped.
TEST_F(ResultBrowserTest, PreviewShowsTheSelectedFileOrNothing) {
  auto answer = [&](const wxString& path, int width, int height) {
    auto* event = new wxCommandEvent(wxEVT_PREVIEW_SELECTED_FILE, 0);
    event->SetString(path);
    if (width > 0) {
      auto* record = new PreviewRecord;
      record->width = width;
      record->height = height;
      record->data.reset(static_cast<unsigned char*>(std::calloc(width * height, 3)));
      event->SetClientData(record);
    }
    wxQueueEvent(browser_, event);
    PumpEvents(50);
  };
  const wxString first = "/tmp/first.jpg";
  const wxString second = "/tmp/second.jpg";
  answer(first, 20, 10);
  EXPECT_EQ(browser_->preview_image(), nullptr) << "nothing was asked for";

  Select(jpg_);
  browser_->ClickListName(0);
  const wxString awaited = browser_->awaited_preview();
  ASSERT_FALSE(awaited.empty());
  EXPECT_TRUE(awaited.Contains(FileAt(jpg_, 0)->name));
  answer(second, 20, 10);
  EXPECT_EQ(browser_->preview_image(), nullptr) << "an answer for another copy";
  answer(awaited, 20, 10);
  ASSERT_NE(browser_->preview_image(), nullptr);
  EXPECT_EQ(browser_->preview_image()->GetWidth(), 20);

  browser_->ClickListName(1);
  const wxString next = browser_->awaited_preview();
  EXPECT_NE(next, awaited) << "another file, another copy";
  answer(awaited, 30, 30);
  EXPECT_EQ(browser_->preview_image()->GetWidth(), 20) << "a late answer is dropped";
  answer(next, 0, 0);
  EXPECT_EQ(browser_->preview_image(), nullptr) << "a failed decode clears the panel";

  // A document asks for nothing and leaves the panel empty.
  answer(awaited, 20, 10);
  Select(pdf_);
  browser_->ClickListName(0);
  EXPECT_TRUE(browser_->awaited_preview().empty());
  EXPECT_EQ(browser_->preview_image(), nullptr);
}

TEST_F(ResultBrowserTest, PreviewCopiesAreKeptApartByPartitionAndOffset) {
  ZqDir other;
  other.path = "/images/other.img";
  ZqFile* file = FileAt(jpg_, 0);
  ZqFile same_name;
  same_name.name = file->name;
  same_name.offset = file->offset + 512;
  const wxString here = DomainGf::PreviewPath(&partition_, file);
  EXPECT_TRUE(here.StartsWith(kAppTempDir + "/"));
  EXPECT_NE(here, DomainGf::PreviewPath(&other, file));
  EXPECT_NE(here, DomainGf::PreviewPath(&partition_, &same_name));
  EXPECT_EQ(here, DomainGf::PreviewPath(&partition_, file));
}

}  // namespace

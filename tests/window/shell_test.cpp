// The main window's menu at work: the seven languages, the update check
// against a real HTTP server on loopback, and the About dialog. The real
// window under Xvfb with a real GleanfieldHelper in user mode and the
// catalogs the build compiled; message boxes are answered by a modal-dialog
// hook, and the browser is replaced through its seam.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>

#include "common/app_util.h"
#include "common/string_util.h"
#include "domain/app_config.h"
#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/domain_language.h"
#include "domain/domain_option.h"
#include "domain/linux/helper_service.h"
#include "domain/product_info.h"
#include "domain/update_check.h"
#include "window/about_dialog.h"
#include "window/app_startup.h"
#include "window/base/dh_bottom_word_button.h"
#include "window/base/dh_check_button.h"
#include "window/base/dh_hyperlink_ctrl.h"
#include "window/base/dh_static_bitmap.h"
#include "window/base/dh_static_text.h"
#include "window/base/dh_word_button.h"
#include "window/dh_disk_radio_button.h"
#include "window/dh_recovery_partition_window.h"
#include "window/dh_recovery_type_window.h"
#include "window/dh_toolbar.h"
#include "window/main_frame.h"
#include "window/web_page.h"
#include "../common/loopback_http_server.h"
#include "../common/wx_test_env.h"
#include "window_driver.h"

namespace {

using gf_test::PumpEvents;

// GF_BINARY_DIR comes from the build; the gleanfield folder under it serves as the install
// directory, so start-up reads the theme and catalogs from there.
const std::string kInstallFolder = std::string(GF_BINARY_DIR) + "/gleanfield";
// Written into option.cfg as setting f; both the update question's Yes and the About link must
// hand exactly this address to the browser seam.
const char kHomePage[] = "https://home.example/gleanfield/";

// Polls done() and pumps events 20 ms at a time until it returns true or ms milliseconds pass,
// then returns false so callers can ASSERT on it; with the default, a condition that never comes
// true costs about 20 s before failing.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  wxStopWatch watch;
  while (!done()) {
    if (watch.Time() > ms) return false;
    PumpEvents(20);
  }
  return true;
}

// Converts to a UTF-8 std::string for file paths and for gtest failure messages.
std::string U8(const wxString& text) { return std::string(text.utf8_str()); }

// Answers every modal dialog at once and keeps what it showed.
class DialogCatcher : public wxModalDialogHook {
 public:
  // One record per intercepted dialog; message, yes_label and yes_no stay empty or false unless
  // the dialog is a wxMessageDialog.
  struct Seen {
    wxString title;
    wxString message;
    wxString yes_label;
    bool yes_no = false;
  };
  // Register installs the hook for as long as the object lives, so each fixture's dialogs_ sees
  // every modal dialog opened during its test.
  DialogCatcher() { Register(); }
  std::vector<Seen> seen;
  // Reply given to Yes/No boxes; tests set wxID_YES or wxID_NO before they trigger the update
  // question.
  int answer = wxID_OK;

 protected:
  // Called in place of showing the dialog. Returning anything other than wxID_NONE makes ShowModal
  // return that value at once, so nothing ever waits on the screen.
  int Enter(wxDialog* dialog) override {
    Seen one{dialog->GetTitle(), wxString(), wxString(), false};
    // Only message boxes expose their text and buttons; other dialogs, such as About, are recorded
    // by title alone.
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
      one.message = box->GetMessage();
      one.yes_label = box->GetYesLabel();
      one.yes_no = (box->GetMessageDialogStyle() & wxYES_NO) != 0;
    }
    seen.push_back(one);
    // Boxes without Yes/No always get wxID_OK, whatever answer holds, so a wxID_NO left over from
    // an earlier case never reaches a plain notice.
    return one.yes_no ? answer : wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

using gf_test::Click;
using gf_test::ClickAt;

// What a few places show in each language, as the catalogs translate them.
struct LanguageTexts {
  int code;
  const char* next;
  const char* help;
  const char* all;
  const char* scan;
  const char* check_update;
  const char* about_title;
};

// Order matters. Index 3 is English, the default set in SetUp, and index 2 is German, reused after
// a restart. Japanese comes last, so the first test's closing Choose(kLanguageJapanese) picks the
// language that is already active.
const LanguageTexts kTexts[] = {
    {kLanguageChineseSimplified, "下一步", "帮助", "全部", "扫描", "检查更新", "关于"},
    {kLanguageChineseTraditional, "下一步", "說明", "全部", "掃描", "檢查更新", "關於"},
    {kLanguageGerman, "Weiter", "Hilfe", "Alle", "Scannen", "Nach Updates suchen", "Über"},
    {kLanguageEnglish, "Next", "Help", "All", "Scan", "Check for Update", "About"},
    {kLanguageFrench, "Suivant", "Aide", "Tout", "Analyser", "Rechercher des mises à jour",
     "À propos"},
    {kLanguageItalian, "Avanti", "Guida", "Tutti", "Scansiona", "Controlla aggiornamenti",
     "Informazioni"},
    {kLanguageJapanese, "次へ", "ヘルプ", "すべて", "スキャン", "アップデートを確認",
     "バージョン情報"},
};

// One scratch folder, HTTP server and disk image are shared across the suite through static
// pointers, while each test gets a fresh main frame and a fresh dialog hook.
class ShellTest : public ::testing::Test {
 protected:
  // Runs once before any test. It points the per-user data and runtime folders into the scratch
  // folder, so the stored language file and temporary folder stay out of the real home. It then
  // loads the start-up data and makes a FAT32 image that the drive page can import.
  static void SetUpTestSuite() {
    scratch_ = new gf_test::ScratchDir;
    const std::string run = scratch_->path() + "/run";
    ::mkdir(run.c_str(), 0700);
    ::setenv("XDG_DATA_HOME", (scratch_->path() + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    AppUtil::SetInstallDirectory(kInstallFolder);
    ASSERT_TRUE(PrepareStartup().theme_loaded);
    server_ = new gf_test::LoopbackHttpServer;
    ASSERT_TRUE(server_->ok());

    card_ = new std::string(scratch_->path() + "/card.img");
    // mkfs.vfat -C creates card.img itself with 40960 one-kilobyte blocks and the volume label
    // GFCARD; a non-zero exit stops the suite and prints the tool's error.
    gf::domain::ProgramRun made = gf::domain::RunProgram(
        {"/usr/sbin/mkfs.vfat", "-C", "-F", "32", "-n", "GFCARD", *card_, "40960"});
    ASSERT_TRUE(made.started && made.exit_status == 0) << made.error;

    // Every helper connection made by later frames goes to a helper running in user mode out of
    // the scratch folder.
    DomainGf::SetConnectOptions(gf_test::UserModeHelper(scratch_->path()));
  }
  // Undoes the global state set up above: the image chooser seam, the temporary folder, the option
  // object, the theme map and the install folder, and then frees the shared objects.
  static void TearDownTestSuite() {
    DhRecoveryPartitionWindow::SetImageFileChooser(nullptr);
    RemoveAppTempDir();
    delete kOption;
    kOption = nullptr;
    gFaceConfigMap.clear();
    AppUtil::SetInstallDirectory("");
    delete server_;
    delete card_;
    delete scratch_;
  }

  // Each test starts in English with a fresh option file aimed at the loopback server. The browser
  // seam records addresses into opened_ instead of launching anything.
  void SetUp() override {
    DomainLanguage::SetDefaultLanguage(kLanguageEnglish);
    UseUpdatePrefix(server_->Url("/gleanfield"));
    SetWebPageOpener([this](const wxString& address) { opened_.push_back(address); });
    OpenFrame();
  }
  void TearDown() override {
    delete frame_;  // releases the helper client first
    // Lets events queued by the destroyed frame drain before the next test builds a new one.
    PumpEvents(50);
    SetWebPageOpener(nullptr);
    DomainLanguage::SetDefaultLanguage(kLanguageEnglish);
  }

  // Create must succeed, or the test stops. The frame becomes the top window, and 200 ms of
  // pumping lets the first page lay out before tests read sizes.
  void OpenFrame() {
    frame_ = new MainFrameGLEANFIELD;
    ASSERT_TRUE(frame_->Create(2000, ""));
    wxTheApp->SetTopWindow(frame_);
    frame_->Show();
    PumpEvents(200);
  }
  // Deleting and recreating the frame makes it read the stored language file again, as a new
  // program start would.
  void Restart() {
    delete frame_;
    frame_ = nullptr;
    PumpEvents(50);
    OpenFrame();
  }

  // option.cfg with the update prefix (setting 5) and the home page.
  static void UseUpdatePrefix(const std::string& prefix) {
    // Each call rewrites option.cfg and replaces the global kOption, so a test can aim the update
    // check elsewhere part-way through; Init must accept the file.
    const std::string path = scratch_->path() + "/option.cfg";
    std::ofstream(path) << "<option><pages><a>help</a><b/><c>support</c><d/><e>" << prefix
                        << "</e><f>" << kHomePage << "</f><g/></pages></option>";
    delete kOption;
    kOption = new DomainOption(wxString::FromUTF8(path.c_str()));
    ASSERT_TRUE(kOption->Init());
  }

  // Sends the same wxEVT_MENU a menu click would produce straight to the frame's handler, then
  // pumps 50 ms for follow-up work. Language items use the language code as their id.
  void Choose(int id) {
    wxCommandEvent item(wxEVT_MENU, id);
    frame_->GetEventHandler()->ProcessEvent(item);
    PumpEvents(50);
  }

  // Returns the whole contents of the stored language file, or an empty string when the file is
  // absent.
  static std::string Stored() {
    std::ifstream in(U8(GetLanguageFilePath()), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Returns "(none)" when the id is not in the menu bar, so a lost item fails with a readable
  // value instead of a null dereference.
  wxString MenuLabel(int id) const {
    wxMenuItem* item = frame_->GetMenuBar()->FindItem(id);
    return item ? item->GetItemLabelText() : wxString("(none)");
  }

  DhRecoveryTypeWindow* kinds() const { return frame_->type_window(); }
  DhRecoveryPartitionWindow* drives() const { return frame_->partition_window(); }

  // SCOPED_TRACE tags every failure with the language code being checked.
  void ExpectTexts(const LanguageTexts& texts) {
    SCOPED_TRACE(texts.code);
    EXPECT_EQ(kinds()->next_button()->GetText(), wxString::FromUTF8(texts.next));
    EXPECT_EQ(frame_->toolbar()->help_button()->GetText(), wxString::FromUTF8(texts.help));
    EXPECT_EQ(kinds()->all_button()->GetNameText(), wxString::FromUTF8(texts.all));
    EXPECT_EQ(drives()->scan_button()->GetText(), wxString::FromUTF8(texts.scan));
    EXPECT_EQ(MenuLabel(MainFrameGLEANFIELD::ID_MENU_UPDATE), wxString::FromUTF8(texts.check_update));
    // Menu 0's title is compared with the help text, so the first menu must use the same
    // translated word as the toolbar's Help button.
    EXPECT_EQ(frame_->GetMenuBar()->GetMenuLabelText(0), wxString::FromUTF8(texts.help));
    // The checked radio item is the one whose id equals the language code.
    EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(texts.code));
  }

  // Every label of the toolbar and the two first pages lies inside its
  // control, and the toolbar's buttons neither overlap nor leave it.
  void ExpectLabelsFit(const char* language) {
    SCOPED_TRACE(language);
    // The text must start at x ≥ 0 and end within the button's width and height, measured with the
    // button's own text extent.
    auto word_fits = [](DhWordButton* button, const char* what) {
      const wxSize text = button->GetTextExtent(button->GetText());
      EXPECT_LE(button->GetTextX() + text.x, button->GetSize().x) << what;
      EXPECT_GE(button->GetTextX(), 0) << what;
      EXPECT_LE(button->GetTextY() + text.y, button->GetSize().y) << what;
    };
    word_fits(kinds()->next_button(), "Next");
    word_fits(drives()->back_button(), "Back");
    word_fits(drives()->scan_button(), "Scan");
    word_fits(frame_->toolbar()->home_button(), "Home");
    word_fits(frame_->toolbar()->help_button(), "Help");
    const wxRect home = frame_->toolbar()->home_button()->GetRect();
    const wxRect help = frame_->toolbar()->help_button()->GetRect();
    EXPECT_FALSE(home.Intersects(help));
    // GetRight is inclusive, so +1 gives the first pixel past the button; that pixel may equal the
    // toolbar width but not exceed it.
    EXPECT_LE(help.GetRight() + 1, frame_->toolbar()->GetSize().x);
    // Measures the product name with the toolbar's DC to find where the title text ends; the Home
    // button must begin past that point.
    wxClientDC dc(frame_->toolbar());
    EXPECT_GT(home.x, gFaceConfigMap["/face/toolwindow/titletext"].x +
                          dc.GetTextExtent(GetWholeProductAlias()).x)
        << "the buttons stay clear of the product name";

    const std::vector<DhCheckButton*> checks = {kinds()->all_button(), kinds()->photo_button(),
                                                kinds()->media_button(),
                                                kinds()->document_button()};
    for (DhCheckButton* check : checks) {
      EXPECT_LE(check->GetTextSize().x, check->GetSize().x) << U8(check->GetNameText());
    }
    // The tip area drawn on the kinds page must lie wholly inside the page.
    EXPECT_TRUE(wxRect(kinds()->GetSize()).Contains(kinds()->TipRect()));
    // The import link sits right of Scan and inside the page.
    const wxRect link = drives()->import_link()->GetRect();
    // A link narrower than its best size would clip its label.
    EXPECT_GE(link.width, drives()->import_link()->GetBestSize().x);
    EXPECT_GT(link.x, drives()->scan_button()->GetRect().GetRight());
    EXPECT_LE(link.GetRight() + 1, drives()->GetSize().x);
  }

  static gf_test::ScratchDir* scratch_;
  static gf_test::LoopbackHttpServer* server_;
  static std::string* card_;
  // Owned by the fixture: created in SetUp or Restart and deleted in TearDown.
  MainFrameGLEANFIELD* frame_ = nullptr;
  // Built with the fixture, so the hook is registered before SetUp opens the frame.
  DialogCatcher dialogs_;
  // Addresses the browser seam received, in the order they came.
  std::vector<wxString> opened_;
};

gf_test::ScratchDir* ShellTest::scratch_ = nullptr;
gf_test::LoopbackHttpServer* ShellTest::server_ = nullptr;
std::string* ShellTest::card_ = nullptr;

// ------------------------------------------------------------ languages

TEST_F(ShellTest, EachLanguageIsStoredAndRelabelsEveryWindowWhereItFits) {
  // English is active before any choice is made, from SetUp's default.
  ExpectTexts(kTexts[3]);
  for (const LanguageTexts& texts : kTexts) {
    Choose(texts.code);
    // Each choice is written to the language file as its decimal code, with nothing else in the
    // file.
    EXPECT_EQ(Stored(), std::to_string(texts.code));
    EXPECT_EQ(frame_->language(), texts.code);
    EXPECT_EQ(frame_->locale()->GetLanguage(), ToWxLanguage(texts.code));
    ExpectTexts(texts);
    ExpectLabelsFit(texts.scan);
  }
  // The same language again still rebuilds: a label changed behind the
  // catalog's back comes back.
  kinds()->next_button()->SetText("stale", kinds()->next_button()->GetFont());
  // Japanese is already active from the loop's last pass, yet the stale label must be replaced, so
  // choosing a language rebuilds the labels even when nothing changes.
  Choose(kLanguageJapanese);
  EXPECT_EQ(kinds()->next_button()->GetText(), wxString::FromUTF8("次へ"));
  // Switching languages must not open any dialog.
  EXPECT_TRUE(dialogs_.seen.empty());
}

TEST_F(ShellTest, SwitchingKeepsThePagesStateAndARestartKeepsTheLanguage) {
  // The drive list appears asynchronously, so the test waits for list_window instead of racing the
  // page build.
  Click(kinds()->next_button());
  ASSERT_TRUE(WaitFor([this] { return drives()->list_window() != nullptr; }));
  // The chooser seam returns the card image without showing a dialog, and the hyperlink event
  // stands in for a click on Import.
  DhRecoveryPartitionWindow::SetImageFileChooser(
      [](wxWindow*) { return wxString::FromUTF8(card_->c_str()); });
  wxHyperlinkEvent link(drives()->import_link(), DhRecoveryPartitionWindow::ID_IMPORT, "");
  drives()->GetEventHandler()->ProcessEvent(link);
  DhDiskRadioButton* card = nullptr;
  // Import finishes in the background, so this polls until an entry whose partition path is the
  // card image appears; the last match wins.
  ASSERT_TRUE(WaitFor([&] {
    for (DhDiskRadioButton* entry : drives()->Entries()) {
      if (entry->GetPartition() && entry->GetPartition()->path == wxString::FromUTF8(card_->c_str())) {
        card = entry;
      }
    }
    return card != nullptr;
  }));
  Click(card);
  ASSERT_TRUE(card->GetValue());
  const size_t entries = drives()->Entries().size();

  // Switches language while the drive page is shown with a selection, then checks that the page,
  // the entry count and the selection survive the relabelling.
  Choose(kLanguageGerman);
  EXPECT_TRUE(drives()->IsShown());
  EXPECT_FALSE(kinds()->IsShown());
  EXPECT_EQ(drives()->Entries().size(), entries);
  EXPECT_TRUE(card->GetValue()) << "the chosen drive stays chosen";
  EXPECT_EQ(drives()->back_button()->GetText(), wxString::FromUTF8("Zurück"));
  EXPECT_EQ(drives()->import_link()->GetLabel(), wxString::FromUTF8("Datenträgerabbild importieren >>"));
  ExpectLabelsFit("de, drive page");

  // After a restart, the stored German code is read back and every label is German again.
  Restart();
  EXPECT_EQ(frame_->language(), kLanguageGerman);
  ExpectTexts(kTexts[2]);
  EXPECT_EQ(MenuLabel(MainFrameGLEANFIELD::ID_MENU_ABOUT),
            wxString::FromUTF8("Über Tarnwick Gleanfield for Linux"));
}

TEST_F(ShellTest, UnreadableLanguageFileAndFirstStartTakeTheSystemsLanguage) {
  struct SavedEnv {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<SavedEnv> saved;
  // Clears every locale variable so LANG alone decides the system language; the old values are
  // saved so they can be restored at the end.
  for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? value : "", value != nullptr});
    ::unsetenv(name);
  }
  ::setenv("LANG", "fr_FR.UTF-8", 1);

  // A file that holds no language code makes the frame follow the system (kLanguageSystem), which
  // LANG resolves to French.
  std::ofstream(U8(GetLanguageFilePath()), std::ios::trunc) << "abc";
  Restart();
  EXPECT_EQ(frame_->language(), kLanguageSystem);
  EXPECT_EQ(CodeForWxLanguage(frame_->locale()->GetLanguage()), kLanguageFrench);
  EXPECT_EQ(kinds()->next_button()->GetText(), "Suivant");
  // Falling back must leave the unreadable file as it was.
  EXPECT_EQ(Stored(), "abc") << "nothing chosen, nothing written";

  // No file at all: the system's language is chosen and stored.
  ::setenv("LANG", "ja_JP.UTF-8", 1);
  ::unlink(U8(GetLanguageFilePath()).c_str());
  // With no file at all, the system's language resolves to Japanese and is written out as a
  // concrete code rather than as kLanguageSystem.
  Restart();
  EXPECT_EQ(Stored(), "112");
  EXPECT_EQ(frame_->language(), kLanguageJapanese);
  EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(kLanguageJapanese));
  EXPECT_EQ(kinds()->next_button()->GetText(), wxString::FromUTF8("次へ"));

  // Restores each variable to its saved value, or unsets it if it had none.
  for (const SavedEnv& env : saved) {
    if (env.set) {
      ::setenv(env.name, env.value.c_str(), 1);
    } else {
      ::unsetenv(env.name);
    }
  }
}

// ------------------------------------------------------------ update check

TEST_F(ShellTest, UpdateCheckTellsTheUserWhatTheServerOffers) {
  std::vector<wxString> results;
  // Captures each update result the frame posts. Skip lets the frame's own handler still run and
  // show its dialog. The string carries the version offered, or is empty when the check failed.
  frame_->Bind(wxEVT_CHECK_FOR_UPDATE, [&](wxCommandEvent& event) {
    EXPECT_EQ(event.GetId(), 0);
    results.push_back(event.GetString());
    event.Skip();
  });
  const std::string path = "/gleanfield-update.xml";
  // Builds an update document naming the Linux product with the given version attribute.
  auto offering = [](const char* version) {
    return std::string("<products><product name=\"Tarnwick Gleanfield for Linux\" version=\"") +
           version + "\"/></products>";
  };
  enum Said { kLatest, kQuestion, kFailed };
  // Versions compare part by part as numbers: "3.10" counts as newer than the running 3.2.19
  // although it sorts lower as text, and "3.2.x" is not a version, so it reads as latest. The 404
  // case carries a valid body, so the status alone must make it fail.
  const struct {
    const char* what;
    int status;
    std::string body;
    int answer;
    const char* offered;
    Said said;
  } cases[] = {
      {"the same version", 200, offering("3.2.19"), wxID_OK, "3.2.19", kLatest},
      {"an older version", 200, offering("3.2.9"), wxID_OK, "3.2.9", kLatest},
      {"not a version", 200, offering("3.2.x"), wxID_OK, "3.2.x", kLatest},
      {"a newer version, No", 200, offering("3.2.20"), wxID_NO, "3.2.20", kQuestion},
      {"a newer version, Yes", 200, offering("3.10"), wxID_YES, "3.10", kQuestion},
      {"404", 404, offering("4.0"), wxID_OK, "", kFailed},
      {"a malformed document", 200, "<products><product name=", wxID_OK, "", kFailed},
      {"another product only", 200,
       "<p><q a=\"Tarnwick Gleanfield for Mac\" b=\"9.0\"/></p>", wxID_OK, "", kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server_->Serve(path, c.status, c.body);
    dialogs_.seen.clear();
    dialogs_.answer = c.answer;
    opened_.clear();
    results.clear();
    Choose(MainFrameGLEANFIELD::ID_MENU_UPDATE);
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.seen.empty(); }));
    // Extra pumping after the first dialog gives a second dialog or result event time to appear,
    // so the size checks below catch duplicates.
    PumpEvents(100);
    ASSERT_EQ(dialogs_.seen.size(), 1u);
    const DialogCatcher::Seen& seen = dialogs_.seen[0];
    EXPECT_EQ(seen.title, "Tarnwick Gleanfield for Linux");
    ASSERT_EQ(results.size(), 1u);
    // Failed cases post an empty string, even when the body named a version, as the 404 case does.
    EXPECT_EQ(results[0], c.offered);
    switch (c.said) {
      case kLatest:
        EXPECT_EQ(seen.message,
                  "This version of Tarnwick Gleanfield for Linux(3.2.19) is the latest version.");
        EXPECT_FALSE(seen.yes_no);
        break;
      case kQuestion:
        EXPECT_EQ(seen.message, "A new version of Tarnwick Gleanfield for Linux(" +
                                    wxString(c.offered) +
                                    ") is available. Click Yes to open download page.");
        EXPECT_TRUE(seen.yes_no);
        break;
      case kFailed:
        EXPECT_EQ(seen.message, MainFrame::UpdateFailedMessage());
        EXPECT_FALSE(seen.yes_no);
        break;
    }
    // Only a Yes to the question opens the browser, and it opens the home page from option.cfg,
    // not an address taken from the update document.
    if (c.answer == wxID_YES) {
      EXPECT_EQ(opened_, std::vector<wxString>{kHomePage});
    } else {
      EXPECT_TRUE(opened_.empty());
    }
  }
  // Pins the English catalog's failure text that the failed cases above compared against.
  EXPECT_EQ(MainFrame::UpdateFailedMessage(),
            "Update check failed! Please check whether the network is available.")
      << "the English catalog's wording";

  // Nobody listening.
  UseUpdatePrefix("http://127.0.0.1:" +
                  std::to_string(gf_test::LoopbackHttpServer::RefusingPort()) + "/gleanfield");
  dialogs_.seen.clear();
  Choose(MainFrameGLEANFIELD::ID_MENU_UPDATE);
  ASSERT_TRUE(WaitFor([&] { return !dialogs_.seen.empty(); }));
  EXPECT_EQ(dialogs_.seen[0].message, MainFrame::UpdateFailedMessage());

  // An empty setting 5 gives "-update.xml", which is no address: nothing
  // is fetched and nothing said.
  UseUpdatePrefix("");
  EXPECT_EQ(kOption->GetUpdateAddress(), "-update.xml");
  dialogs_.seen.clear();
  const int requests = server_->requests();
  Choose(MainFrameGLEANFIELD::ID_MENU_UPDATE);
  // No result arrives to wait for, so the test pumps a fixed 700 ms and then checks that neither a
  // dialog nor a request happened.
  PumpEvents(700);
  EXPECT_TRUE(dialogs_.seen.empty());
  EXPECT_EQ(server_->requests(), requests);
}

TEST_F(ShellTest, UpdateQuestionSpeaksTheChosenLanguage) {
  // The element and attribute names differ from the English test's document, yet the check must
  // still find version 3.3.
  server_->Serve("/gleanfield-update.xml", 200,
                 "<r><p a=\"Tarnwick Gleanfield for Linux\" b=\"3.3\"/></r>");
  Choose(kLanguageGerman);
  dialogs_.answer = wxID_NO;
  Choose(MainFrameGLEANFIELD::ID_MENU_UPDATE);
  ASSERT_TRUE(WaitFor([&] { return !dialogs_.seen.empty(); }));
  EXPECT_EQ(dialogs_.seen[0].message,
            wxString::FromUTF8("Eine neue Version von Tarnwick Gleanfield for Linux (3.3) ist "
                               "verfügbar. Klicken Sie auf „Ja“, um die Download-Seite zu öffnen."));
  // The Yes button's label is translated too, not only the message.
  EXPECT_EQ(dialogs_.seen[0].yes_label, "Ja");
}

// ------------------------------------------------------------ About

TEST_F(ShellTest, AboutDialogPlacesItsPartsByTheirMeasuredSizes) {
  // CentredX is (outer − inner) / 2, truncated: 447 with 80 gives 183, with 200 gives 123, and
  // with 451 gives −2, so a part wider than the dialog starts left of its edge.
  const struct {
    int width;
    int x;
  } centred[] = {{80, 183}, {200, 123}, {451, -2}, {447, 0}};
  for (const auto& c : centred) EXPECT_EQ(AboutDialogBase::CentredX(447, c.width), c.x) << c.width;
  // The expected OK button rectangle for a 447×289 dialog whose "OK" label measures 16×14.
  EXPECT_EQ(AboutDialogBase::OkButtonRect(wxSize(447, 289), wxSize(16, 14)),
            wxRect(395, 227, 32, 22));

  // Built without a parent and never shown; the layout is already fixed when Create returns.
  AboutDialog about;
  ASSERT_TRUE(about.Create(nullptr, nullptr, wxID_ANY, "About", wxDefaultPosition,
                           wxSize(447, 289), wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU));
  const wxSize outer = about.GetSize();
  EXPECT_EQ(outer, wxSize(447, 289));
  ASSERT_NE(about.icon(), nullptr);
  EXPECT_EQ(about.icon()->GetSize(), wxSize(80, 80));
  // The icon's x of 183 is CentredX(447, 80).
  EXPECT_EQ(about.icon_control()->GetRect(), wxRect(183, 36, 80, 80));

  // Measures text in the control's own font, the same measure the dialog's layout must use.
  auto measured = [](wxWindow* control, const wxString& text) {
    wxClientDC dc(control);
    dc.SetFont(control->GetFont());
    return dc.GetTextExtent(text);
  };
  const wxString title = about.title_control()->GetLabel();
  EXPECT_EQ(title, "Tarnwick Gleanfield for Linux 3.2.19");
  // The title is centred by its measured width on row 120.
  EXPECT_EQ(about.title_control()->GetPosition(),
            wxPoint((447 - measured(about.title_control(), title).x) / 2, 120));
  EXPECT_EQ(about.title_control()->GetForegroundColour(), *wxBLACK);

  DhHyperLinkCtrl* link = about.link_control();
  EXPECT_EQ(link->GetURL(), kHomePage);
  EXPECT_EQ(link->GetLabel(), kHomePage);
  EXPECT_TRUE(link->GetFont().GetUnderlined());
  // The link is centred by its own width on row 190.
  EXPECT_EQ(link->GetPosition(), wxPoint((447 - link->GetSize().x) / 2, 190));

  const wxString copyright = about.copyright_control()->GetLabel();
  EXPECT_TRUE(copyright.Contains(StringUtil::GetCompileYear())) << U8(copyright);
  EXPECT_TRUE(copyright.Contains("Tarnwick")) << U8(copyright);

  wxButton* ok = about.ok_button();
  EXPECT_EQ(ok->GetId(), wxID_OK);
  EXPECT_EQ(ok->GetLabel(), "OK");
  EXPECT_TRUE(ok->GetFont().GetWeight() == wxFONTWEIGHT_BOLD);
  EXPECT_EQ(ok->GetFont().GetPointSize(), 10);
  // The button's rectangle follows the label size measured in its bold 10 pt font.
  EXPECT_EQ(ok->GetRect(), AboutDialogBase::OkButtonRect(outer, measured(ok, "OK")));

  // Nothing overlaps, and every line lies inside the dialog.
  const wxRect parts[] = {about.icon_control()->GetRect(), about.title_control()->GetRect(),
                          about.copyright_control()->GetRect(), link->GetRect(), ok->GetRect()};
  // Each of the five parts must lie in the client area and no two may intersect; j starts past i,
  // so each pair is checked once.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(wxRect(about.GetClientSize()).Contains(parts[i])) << i;
    for (size_t j = i + 1; j < 5; ++j) EXPECT_FALSE(parts[i].Intersects(parts[j])) << i << j;
  }
}

TEST_F(ShellTest, AboutFromTheMenuSpeaksTheLanguageAndItsLinkOpensTheHomePage) {
  // The hook records the About dialog by its title and closes it at once.
  Choose(MainFrameGLEANFIELD::ID_MENU_ABOUT);
  ASSERT_EQ(dialogs_.seen.size(), 1u);
  EXPECT_EQ(dialogs_.seen[0].title, "About");

  for (const LanguageTexts& texts : kTexts) {
    Choose(texts.code);
    dialogs_.seen.clear();
    Choose(MainFrameGLEANFIELD::ID_MENU_ABOUT);
    ASSERT_EQ(dialogs_.seen.size(), 1u);
    EXPECT_EQ(dialogs_.seen[0].title, wxString::FromUTF8(texts.about_title));

    // A separate dialog is created for each language so its layout can be inspected, since the
    // menu's copy was already closed by the hook.
    AboutDialog about;
    ASSERT_TRUE(about.Create(nullptr, nullptr, wxID_ANY, "", wxDefaultPosition, wxSize(447, 289),
                             wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU));
    EXPECT_EQ(about.title_control()->GetLabel(), "Tarnwick Gleanfield for Linux 3.2.19")
        << "name and version never change";
    const wxRect copyright = about.copyright_control()->GetRect();
    EXPECT_GE(copyright.x, 0) << texts.code << " copyright line wider than the dialog";
    // Every other language must translate the rights notice.
    if (texts.code != kLanguageEnglish) {
      EXPECT_FALSE(about.copyright_control()->GetLabel().Contains("All rights reserved"))
          << texts.code;
    }
  }

  Choose(kLanguageEnglish);
  AboutDialog about;
  ASSERT_TRUE(about.Create(nullptr, nullptr, wxID_ANY, "About", wxDefaultPosition,
                           wxSize(447, 289), wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU));
  // Shown modelessly so that simulated clicks reach its controls; 300 ms lets it map and lay out
  // under Xvfb.
  about.Show();
  PumpEvents(300);
  Click(about.link_control());
  EXPECT_EQ(opened_, std::vector<wxString>{kHomePage});
  Click(about.ok_button());
  // Clicking OK must hide the dialog.
  EXPECT_FALSE(about.IsShown()) << "OK closes it";
}

}  // namespace

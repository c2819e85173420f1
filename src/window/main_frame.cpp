/*
 * Two frames share one fixed frame style: neither one can be resized or maximised. MainFrame sets
 * the application icon and answers update-check results with dialogs. On close it removes the
 * temporary folder, releases the helper client and destroys itself. MainFrameGLEANFIELD sizes
 * itself to the theme's background picture, which is split into a toolbar band and a page area.
 * Three pages sit at the same spot, and the pages are wired to each other as observers. A language
 * choice is stored, swaps the locale, re-labels every page and rebuilds the menu; Create only
 * succeeds once the helper instance is reached.
 */
#include "window/main_frame.h"

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/custombgwin.h>
#include <wx/utils.h>

#include "common/app_util.h"
#include "common/image_util.h"
#include "domain/app_config.h"
#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/domain_language.h"
#include "domain/domain_option.h"
#include "domain/product_info.h"
#include "domain/update_check.h"
#include "window/about_dialog.h"
#include "window/dh_recovery_file_window.h"
#include "window/dh_recovery_partition_window.h"
#include "window/dh_recovery_type_window.h"
#include "window/dh_toolbar.h"
#include "window/page_common.h"
#include "window/web_page.h"

namespace {

// There is no resize border or maximise box, so the client size set from the background picture is
// the size the user keeps.
const long kFrameStyle = wxCAPTION | wxCLIP_CHILDREN | wxBORDER_NONE | wxCLOSE_BOX |
                         wxSYSTEM_MENU | wxMINIMIZE_BOX;

// A language's program code is also its menu item id: SetupMenu appends it under that id and
// Create binds it to OnLanguage.
struct LanguageItem {
  int code;
  const char* label;  // shown as it is, in its own language
};

// The order here is the order of the Language submenu. The labels are UTF-8 byte literals and are
// read with FromUTF8.
const LanguageItem kLanguageItems[] = {
    {kLanguageChineseSimplified, "中文简体"}, {kLanguageChineseTraditional, "中文繁体"},
    {kLanguageGerman, "Deutsch"},            {kLanguageEnglish, "English"},
    {kLanguageFrench, "Français"},           {kLanguageItalian, "Italiano"},
    {kLanguageJapanese, "日本語"},
};

const wxSize kAboutSize(447, 289);

// A message box whose button speaks the program's language, which may not
// be the desktop's.
void Tell(const wxString& text) {
  wxMessageDialog box(nullptr, text, GetWholeProductAlias(), wxOK | wxCENTRE);
  box.SetOKLabel(Tr("OK"));
  box.ShowModal();
}

}  // namespace

// Defines the event type that main_frame.h declares; posting it with a language code as id reaches
// OnLanguage.
wxDEFINE_EVENT(wxEVT_SELECT_LANGUAGE, wxCommandEvent);

// ------------------------------------------------------------------ MainFrame

MainFrame::MainFrame() = default;
MainFrame::~MainFrame() = default;

bool MainFrame::Create(int id, const wxString& title) {
  // Passing wxDefaultSize makes CreateWithSize keep whatever size wx gives the frame.
  return CreateWithSize(id, title, wxDefaultSize);
}

bool MainFrame::CreateWithSize(int id, const wxString& title, const wxSize& size) {
  // The frame is made at default size first, because `size` is meant for the client area, which
  // can only be set once the caption exists.
  if (!wxFrame::Create(nullptr, id, title, wxDefaultPosition, wxDefaultSize, kFrameStyle,
                       wxFrameNameStr)) {
    return false;
  }
  if (size != wxDefaultSize) SetClientSize(size);
  SetAppIcon();
  // OnClose never vetoes, so every close request, even Close(false), ends in Destroy.
  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
  // Results of an update check arrive as this event, with the offered version as its string.
  Bind(wxEVT_CHECK_FOR_UPDATE, &MainFrame::OnCheckForUpdate, this);
  return true;
}

void MainFrame::SetAppIcon() {
  const wxBitmap picture = ThemePicture("application/application.png");
  // Without the icon picture the frame keeps the platform's default icon; this is not an error.
  if (!picture.IsOk()) return;
  wxIcon icon;
  icon.CopyFromBitmap(picture);
  SetIcon(icon);
}

void MainFrame::OnClose(wxCloseEvent&) {
  // The temporary folder goes first, then the helper client, and only then are the windows
  // destroyed. The client's threads must end before the windows they send events to are gone.
  RemoveAppTempDir();
  // The helper client's threads end before the windows its events go to.
  DomainGf::ReleaseInstance();
  Destroy();
}

wxString MainFrame::UpdateFailedMessage() {
  return Tr("Update failed!Please check if the network is available.");
}

wxString MainFrame::LatestVersionMessage() {
  return wxString::Format(Tr("This version of %s(%s) is the latest version."),
                          GetWholeProductAlias(), GetProductVersion());
}

wxString MainFrame::NewVersionMessage(const wxString& offered) {
  return wxString::Format(
      Tr("A new version of %s(%s) is available. Click Yes to open download page."),
      GetWholeProductAlias(), offered);
}

void MainFrame::OnCheckForUpdate(wxCommandEvent& event) {
  const wxString offered = event.GetString();
  // An empty string means the check failed; no version comparison is tried.
  if (offered.empty()) {
    Tell(UpdateFailedMessage());
    return;
  }
  // A running version that compares equal to or greater than the offered one counts as the latest,
  // so nothing is offered.
  if (CompareVersion(GetProductVersion(), offered) >= 0) {
    Tell(LatestVersionMessage());
    return;
  }
  wxMessageDialog question(this, NewVersionMessage(offered), GetWholeProductAlias(),
                           wxYES_NO | wxCENTRE);
  question.SetYesNoLabels(Tr("Yes"), Tr("No"));
  // With no option object, answering Yes opens nothing.
  if (question.ShowModal() == wxID_YES && kOption) OpenWebPage(kOption->GetHomePage());
}

// ------------------------------------------------------------ MainFrameGLEANFIELD

MainFrameGLEANFIELD::MainFrameGLEANFIELD() = default;

MainFrameGLEANFIELD::~MainFrameGLEANFIELD() {
  // The client may still hold the drive page's query; it stops first.
  DomainGf::ReleaseInstance();
  // The page background was handed out as a heap pointer by ImageUtil and is deleted here.
  delete m_pageBackground;
  delete m_locale;
}

wxString MainFrameGLEANFIELD::HelperFailureMessage(const wxString& detail) {
  wxString text = Tr("Gleanfield cannot start its helper, which reads the disks and disk "
                     "images, so it has to close.");
  // The detail is appended after a blank line, and only when the helper reported one.
  if (!detail.empty()) text += "\n\n" + wxString::Format(Tr("What went wrong: %s"), detail);
  return text;
}

bool MainFrameGLEANFIELD::Create(int id, const wxString&) {
  // The stored language is applied before anything is built, so the menu and the page texts are
  // translated from the start.
  m_language = DomainLanguage::GetDefaultLanguage();
  SelectLanguage(m_language);

  const wxBitmap background = ThemePicture("image/base/bg.png");
  // The background picture decides the window size. Without it Create fails before any window
  // exists, and HelperFailed stays false.
  if (!background.IsOk()) return false;
  const int w = background.GetWidth();
  const int h = background.GetHeight();
  if (!CreateWithSize(id, GetWholeProductAlias(), wxSize(w, h))) return false;
  SetupMenu();

  auto* panel = new wxCustomBackgroundWindow<wxPanel>;
  panel->Create(this, wxID_ANY, wxPoint(0, 0), wxSize(w, h), wxBORDER_NONE);
  panel->SetBackgroundBitmap(background);

  // The background is cut at the toolbar height. Example: a 700×500 picture with th = 80 gives the
  // toolbar 700×80 at (0,0) and the pages a 700×420 background at (0,80).
  const int th = gFaceConfigMap["/face/toolwindow"].height;
  m_toolbar = new DhToolbar;
  m_toolbar->Create(ImageUtil::GetBackgroundImageFromPositionP(background, 0, 0, w, th), panel,
                    ID_TOOLBAR, wxPoint(0, 0));
  m_pageBackground = ImageUtil::GetBackgroundImageFromPositionP(background, 0, th, w, h - th);

  // All three pages are created at (0,th). Since a page takes its size from its background, they
  // cover one another exactly.
  m_typeWindow = new DhRecoveryTypeWindow;
  m_typeWindow->Create(m_pageBackground, panel, ID_TYPE_WINDOW, wxPoint(0, th), wxDefaultSize,
                       wxBORDER_SUNKEN);
  m_partitionWindow = new DhRecoveryPartitionWindow;
  m_partitionWindow->Create(m_pageBackground, panel, ID_PARTITION_WINDOW, wxPoint(0, th),
                            wxDefaultSize, wxBORDER_SUNKEN);
  m_fileWindow = new DhRecoveryFileWindow;
  m_fileWindow->Create(m_pageBackground, panel, ID_FILE_WINDOW, wxPoint(0, th), wxDefaultSize,
                       wxBORDER_SUNKEN);
  // Only the type page starts visible; the observer notifications switch pages after that.
  m_partitionWindow->Hide();
  m_fileWindow->Hide();

  // The partition page is the hub: it observes both other pages and both observe it, while the
  // type and file pages do not observe each other.
  m_typeWindow->AddObserver(m_partitionWindow);
  m_partitionWindow->AddObserver(m_typeWindow);
  m_partitionWindow->AddObserver(m_fileWindow);
  m_fileWindow->AddObserver(m_partitionWindow);

  // All five menu ids go to one handler, which dispatches on the event id.
  Bind(wxEVT_MENU, &MainFrameGLEANFIELD::OnMenuItemClick, this, ID_MENU_HELP);
  Bind(wxEVT_MENU, &MainFrameGLEANFIELD::OnMenuItemClick, this, ID_MENU_SUPPORT);
  Bind(wxEVT_MENU, &MainFrameGLEANFIELD::OnMenuItemClick, this, ID_MENU_UPDATE);
  Bind(wxEVT_MENU, &MainFrameGLEANFIELD::OnMenuItemClick, this, ID_MENU_QUIT);
  Bind(wxEVT_MENU, &MainFrameGLEANFIELD::OnMenuItemClick, this, ID_MENU_ABOUT);
  for (const LanguageItem& item : kLanguageItems) {
    Bind(wxEVT_MENU, &MainFrameGLEANFIELD::OnLanguage, this, item.code);
  }
  // Bound without an id, so a language event with any id reaches OnLanguage, which checks the id.
  Bind(wxEVT_SELECT_LANGUAGE, &MainFrameGLEANFIELD::OnLanguage, this);

  Centre(wxBOTH);
  wxString failure;
  // m_helperFailed is set before the message box, so the caller can still read it after Create
  // returns false.
  if (!DomainGf::TryGetInstance(&failure)) {
    m_helperFailed = true;
    wxMessageBox(HelperFailureMessage(failure), GetWholeProductAlias(), wxOK | wxICON_ERROR);
    return false;
  }
  // Attaching the menu bar can take height from the client area; this puts the client area back to
  // the full picture size.
  SetClientSize(w, h);
  return true;
}

void MainFrameGLEANFIELD::SetupMenu() {
  auto* languages = new wxMenu;
  for (const LanguageItem& item : kLanguageItems) {
    languages->AppendRadioItem(item.code, wxString::FromUTF8(item.label));
  }
  // For a code that is not offered, such as kLanguageSystem, no item is checked explicitly, so wx
  // leaves the radio group's first item checked.
  if (IsOfferedLanguage(m_language)) languages->Check(m_language, true);

  auto* menu = new wxMenu;
  menu->Append(ID_MENU_HELP, Tr("Help"));
  menu->AppendSubMenu(languages, Tr("Language"));
  menu->AppendSeparator();
  menu->Append(ID_MENU_SUPPORT, Tr("Support"));
  menu->AppendSeparator();
  menu->Append(ID_MENU_UPDATE, Tr("Check for Update"));
  menu->AppendSeparator();
  // A pattern rather than "About" and the name: some languages put the
  // name first.
  menu->Append(ID_MENU_ABOUT, wxString::Format(Tr("About %s"), GetWholeProductAlias()));

  // A new bar is built each time so that every Tr label is read in the current language. The old
  // bar is deleted only after SetMenuBar has replaced it, so the frame never points at a freed
  // bar.
  auto* bar = new wxMenuBar(wxMB_DOCKABLE);
  bar->Append(menu, Tr("Help"));
  wxMenuBar* previous = GetMenuBar();
  SetMenuBar(bar);
  delete previous;
}

void MainFrameGLEANFIELD::SelectLanguage(int language) {
  // Only one locale object is live at a time; the old one is deleted before its replacement is
  // made.
  delete m_locale;
  m_locale = new wxLocale;
  // A language this system has no locale for still gets the program's own
  // catalogs, and the user is not bothered about it.
  wxLogNull quiet;
  m_locale->Init(LocaleLanguageFor(language), wxLOCALE_LOAD_DEFAULT);
  // The "language" catalog is looked up under install folder + "/Language".
  wxLocale::AddCatalogLookupPathPrefix(AppUtil::getInstallDirectory() + "/Language");
  m_locale->AddCatalog("language");
}

void MainFrameGLEANFIELD::StoreLanguage(int language) {
  DomainLanguage::SetDefaultLanguage(language);
}

void MainFrameGLEANFIELD::OnLanguage(wxCommandEvent& event) {
  // An id that is not an offered language falls back to the system language. Example: a
  // wxEVT_SELECT_LANGUAGE event posted with an unknown id.
  const int language = IsOfferedLanguage(event.GetId()) ? event.GetId() : kLanguageSystem;
  m_language = language;
  // The order matters. The choice is stored first, then the locale is replaced, so the
  // re-labelling and the rebuilt menu that follow read the new catalog.
  StoreLanguage(language);
  SelectLanguage(language);
  ChangeLanguage();
  SetupMenu();
}

void MainFrameGLEANFIELD::ChangeLanguage() {
  m_toolbar->ChangeLanguage();
  m_typeWindow->ChangeLanguage();
  m_partitionWindow->ChangeLanguage();
  m_fileWindow->ChangeLanguage();
}

void MainFrameGLEANFIELD::OnMenuItemClick(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ID_MENU_HELP:
      if (kOption) OpenWebPage(kOption->GetHelpPage());
      break;
    case ID_MENU_SUPPORT:
      if (kOption) OpenWebPage(kOption->GetSupportPage());
      break;
    case ID_MENU_UPDATE:
      // Only starts the check; its result comes back through OnCheckForUpdate.
      if (kOption) kOption->StartCheckVersionNoForUpdate();
      break;
    case ID_MENU_QUIT:
      // A vetoable close, but OnClose never vetoes, so the program ends.
      Close(false);
      break;
    case ID_MENU_ABOUT:
      ShowAboutDialog();
      break;
    default:
      break;
  }
}

void MainFrameGLEANFIELD::ShowAboutDialog() {
  // Results the helper posts meanwhile wait until the dialog is closed.
  wxTheApp->SuspendProcessingOfPendingEvents();
  auto* about = new AboutDialog;
  if (about->Create(nullptr, nullptr, wxID_ANY, Tr("About"), wxDefaultPosition, kAboutSize,
                    wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU)) {
    about->ShowModal();
  }
  wxTheApp->ResumeProcessingOfPendingEvents();
  // Destroy rather than delete, as for any top-level window.
  about->Destroy();
}

/*
 * Runs the drive page. When the type page's kinds arrive, it asks the helper client for devices,
 * and the device-list event builds a scrolled list of partition radio entries grouped under device
 * labels. Image files, picked through the import link or carried over as startup images, are sent
 * to the client one at a time and queued in m_pendingImages; each answer appends a device box to
 * the same list. Scan stores the selected partition in the shared query and notifies observers.
 * Back destroys the list, frees the client's catalogue and then the owned trees, in that order. A
 * helper-gone event swaps the import link for a reconnect button, and reconnecting rebuilds the
 * list and adds the images again.
 */
#include "window/dh_recovery_partition_window.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/product_info.h"
#include "window/base/dh_hyperlink_ctrl.h"
#include "window/base/dh_radio_manager.h"
#include "window/base/dh_theme_font.h"
#include "window/base/dh_word_button.h"
#include "window/dh_disk_radio_button.h"
#include "window/main_frame.h"
#include "window/page_common.h"

namespace {
constexpr int kBottomMargin = 10;
constexpr int kBackX = 30;
constexpr int kButtonGap = 10;
constexpr int kLinkRightMargin = 10;
constexpr int kButtonFontPixels = 14;
constexpr int kHeaderFontPixels = 13;
constexpr int kDeviceFontPixels = 12;
constexpr int kListX = 24;
constexpr int kListY = 48;
constexpr int kListRightMargin = 18;   // with kListX: the list is 42 narrower than the page
constexpr int kListBottomGap = 70;     // between the list's top... and the buttons' top
constexpr int kBorder = 5;
// Space left below the label of a device that has no partitions.
constexpr int kEmptyDeviceSpace = 60;
// Entry window ids count up from here and restart for every device, so entries of two devices can
// share an id.
constexpr int kFirstEntryId = 20;
constexpr int kEntryExtraWidth = 200;
constexpr int kEntryExtraHeight = 16;
constexpr int kEntryTextDistance = 10;
constexpr int kScrollStep = 10;

// A function-local static shared by every page instance. While it is empty, OnAddImageFile falls
// back to the file dialog.
DhRecoveryPartitionWindow::ImageFileChooser& ChooserSlot() {
  static DhRecoveryPartitionWindow::ImageFileChooser chooser;
  return chooser;
}

// The dialog accepts only existing files. Cancel yields an empty text, which OnAddImageFile treats
// as nothing to add.
wxString AskForImageFile(wxWindow* parent) {
  wxFileDialog dialog(parent, Tr("Open disk image file"), wxEmptyString, wxEmptyString,
                      "Disk Image (*)|*", wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return wxString();
  return dialog.GetPath();
}

void Warn(wxWindow* parent, const wxString& text) {
  wxMessageBox(text, GetWholeProductAlias(), wxOK | wxICON_WARNING, parent);
}

DomainGf* Client() { return DomainGf::GetInstance(); }
}  // namespace

void DhRecoveryPartitionWindow::SetImageFileChooser(ImageFileChooser chooser) {
  // Passing an empty function brings the file dialog back, because OnAddImageFile tests the slot
  // for emptiness.
  ChooserSlot() = std::move(chooser);
}

// The query lives as long as the page. Its address goes to the client and, on Scan, to observers,
// so it is never replaced.
DhRecoveryPartitionWindow::DhRecoveryPartitionWindow()
    : m_query(std::make_unique<RecoveryQueryObject>()) {}

// The helper client, which may still point at m_query, is released by the
// main window before its pages go.
DhRecoveryPartitionWindow::~DhRecoveryPartitionWindow() {
  // The list's child windows go with the page as wx children. The manager and the device trees are
  // freed here by hand.
  delete m_radioManager;
  ReleaseDevices();
}

bool DhRecoveryPartitionWindow::Create(wxBitmap* background, wxWindow* parent, int id,
                                       const wxPoint& pos, const wxSize&, long,
                                       const wxValidator& validator) {
  // The background is not owned, and its size fixes the page size whatever size is passed.
  m_background = background;
  m_width = background->GetWidth();
  m_height = background->GetHeight();
  if (!CreatePageControl(this, *background, parent, id, pos, validator)) return false;
  m_lineColour = DomainFace::Colour("/face/partition-window/paint-color/client-rect-line");
  Bind(wxEVT_PAINT, &DhRecoveryPartitionWindow::OnPaint, this);
  Bind(wxEVT_BUTTON, &DhRecoveryPartitionWindow::OnBack, this, ID_BACK);
  Bind(wxEVT_BUTTON, &DhRecoveryPartitionWindow::OnScan, this, ID_SCAN);
  Bind(wxEVT_HYPERLINK, &DhRecoveryPartitionWindow::OnAddImageFile, this, ID_IMPORT);
  // These events are posted in answer to client requests: the device list, an added image device,
  // and the helper going away.
  Bind(wxEVT_GET_DEVICE_LIST, &DhRecoveryPartitionWindow::OnGetDeviceList, this);
  Bind(wxEVT_ADD_DEVICE_PARTITION, &DhRecoveryPartitionWindow::OnAddDevicePartition, this);
  Bind(wxEVT_HELPER_GONE, &DhRecoveryPartitionWindow::OnHelperGone, this);
  Bind(wxEVT_BUTTON, &DhRecoveryPartitionWindow::OnReconnect, this, ID_RECONNECT);
  // The buttons must exist before SetupString gives them text and positions.
  LayoutControlButton();
  SetupString();
  return true;
}

void DhRecoveryPartitionWindow::LayoutControlButton() {
  // Both big buttons start at x 0 on the row above the bottom margin. DoControlScanLayout spreads
  // them out once their sizes are known.
  const int y = m_height - BigButtonHeight() - kBottomMargin;
  m_backButton = MakeBigButton(this, ID_BACK, wxPoint(0, y), *m_background);
  m_scanButton = MakeBigButton(this, ID_SCAN, wxPoint(0, y), *m_background);
  // Re-runs the row layout whenever the scan button is resized, for example when a translated
  // label widens it.
  m_scanButton->Bind(wxEVT_SIZE, &DhRecoveryPartitionWindow::DoControlScanLayout, this);

  m_importLink = new DhHyperLinkCtrl;
  // Starts with a blank label; SetupString sets the real text and then right-aligns the link.
  m_importLink->Create(this, ID_IMPORT, " ", wxEmptyString, wxDefaultPosition, wxDefaultSize,
                       wxHL_ALIGN_LEFT | wxHL_CONTEXTMENU | wxBORDER_NONE);
  const wxColour link = DomainFace::Colour("/face/partition-window/hyperlink/textcolour");
  m_importLink->SetNormalColour(link);
  m_importLink->SetVisitedColour(link);
  m_importLink->SetHoverColour(link);
  m_importLink->SetBg(m_background);
  // The link's y is the button row plus an offset from the face config.
  m_importLink->Move(m_width - kLinkRightMargin - m_importLink->GetSize().x,
                     y + gFaceConfigMap["/face/partition-window/import-file"].y);
}

void DhRecoveryPartitionWindow::SetupString() {
  const wxFont font = DhThemeFont(kButtonFontPixels, true);
  m_backButton->SetText(Tr("Back"), font);
  m_scanButton->SetText(Tr("Scan"), font);
  // A blank size event lays the row out now, whether or not the new text changed the button sizes.
  wxSizeEvent relayout;
  DoControlScanLayout(relayout);

  m_importLink->SetLabel(Tr("If you have disk image,you can import it. >>"));
  const wxSize best = m_importLink->GetBestSize();
  m_importLink->SetMinSize(best);
  m_importLink->SetSize(best);
  // The x is recomputed from the new width so the right edge stays 10 px from the page edge in
  // every language; y is kept.
  m_importLink->Move(m_width - kLinkRightMargin - best.x, m_importLink->GetPosition().y);
  // These controls exist only after the list or helper-gone events, so a language change made
  // before then skips them.
  if (m_emptyNote) m_emptyNote->SetLabel(Tr("No drives or partitions were found."));
  if (m_goneNote) {
    m_goneNote->SetLabel(Tr("Gleanfield's helper has stopped."));
    m_reconnectButton->SetLabel(Tr("Reconnect"));
    PlaceGoneNote();
  }
}

void DhRecoveryPartitionWindow::ChangeLanguage() {
  SetupString();
  Refresh(false);
  Update();
}

void DhRecoveryPartitionWindow::DoControlScanLayout(wxSizeEvent& event) {
  // Skip lets the scan button still handle its own size event.
  event.Skip();
  const int y = m_scanButton->GetPosition().y;
  m_backButton->Move(kBackX, y);
  // For example, with a back button 120 wide, the scan button goes to x 30+120+10=160.
  m_scanButton->Move(kBackX + m_backButton->GetSize().x + kButtonGap, y);
}

void DhRecoveryPartitionWindow::AcceptMessage(CjxSubject* subject, void* payload) {
  // Only NOTIFY_TYPE_NEXT carries a payload, a pointer to the int kinds set, which is copied at
  // once. Any other message just shows the page again.
  if (subject->m_message == NOTIFY_TYPE_NEXT) {
    m_query->kinds = *static_cast<int*>(payload);
    m_query->device_window = this;
    Client()->FindDevicePartition(m_query.get());
  }
  Show(true);
}

wxRect DhRecoveryPartitionWindow::ListFrameRect() const {
  // Inset 1 px on three sides. The bottom leaves 32 px plus the scan button height: a 600x400 page
  // with a 40-high button gives (1,1,598,328).
  return wxRect(1, 1, m_width - 2, m_height - 32 - m_scanButton->GetSize().y);
}

void DhRecoveryPartitionWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.DrawBitmap(*m_background, 0, 0);
  dc.SetPen(wxPen(m_lineColour));
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(ListFrameRect());

  const wxString base = "/face/partition-window/paint-color/";
  dc.SetPen(wxPen(DomainFace::Colour(base + "drive-partition/light-rect")));
  dc.SetBrush(wxBrush(DomainFace::Colour(base + "erase-line")));
  // The header is a light band 42 px narrower than the page, with a 200 px dark block inside it
  // that holds the white title.
  dc.DrawRectangle(21, 11, m_width - 42, 28);
  const wxColour deep = DomainFace::Colour(base + "drive-partition/deep-rect");
  dc.SetPen(wxPen(deep));
  dc.SetBrush(wxBrush(deep));
  dc.DrawRectangle(22, 12, 200, 26);

  dc.SetFont(DhThemeFont(kHeaderFontPixels, false));
  dc.SetTextForeground(*wxWHITE);
  dc.DrawText(Tr("Drivers/Partitions"), 51, 15);
}

// ------------------------------------------------------------------ list

void DhRecoveryPartitionWindow::OnGetDeviceList(wxCommandEvent&) {
  // A hidden page means Back has already run. The root is nulled so that ReleaseDevices does not
  // free it again.
  if (!IsShown()) {
    // The user went Back before the answer came: nobody will show it.
    delete m_query->device_root;
    m_query->device_root = nullptr;
    return;
  }
  // A list is up already; whatever tree the query holds now goes on Back.
  if (m_scrollWindow) return;
  m_radioManager = new DhRadioManager;
  LayoutPartitionButton();
  std::vector<wxString> images;
  // Swapping empties m_startupImages, so a later list answer replays only what OnReconnect stores
  // there.
  images.swap(m_startupImages);
  for (const wxString& path : images) AddImage(path);
}

void DhRecoveryPartitionWindow::LayoutPartitionButton() {
  m_listSizer = new wxBoxSizer(wxVERTICAL);
  // The list starts at (24,48) and ends 70 px above the top of the scan button.
  m_scrollWindow = new wxScrolledWindow(
      this, wxID_ANY, wxPoint(kListX, kListY),
      wxSize(m_width - kListX - kListRightMargin, m_scanButton->GetPosition().y - kListBottomGap),
      wxVSCROLL);
  m_scrollWindow->SetBackgroundColour(*wxWHITE);
  m_scrollWindow->SetSizer(m_listSizer);

  // The note sits first in the sizer. FitList hides it once any entry exists.
  m_emptyNote = new wxStaticText(m_scrollWindow, wxID_ANY, Tr("No drives or partitions were found."));
  m_emptyNote->SetBackgroundColour(*wxWHITE);
  m_listSizer->Add(m_emptyNote, 0, wxALL, 2 * kBorder);

  auto* inner = new wxBoxSizer(wxVERTICAL);
  // The root's children are devices, and each device's children are its partitions.
  if (ZqDir* root = m_query->device_root) ProcessOthersMode(root->first_child, inner);
  // The first entry is selected so that Scan has a target without a click.
  if (DhRadioButton* first = m_radioManager->GetFirstRadio()) {
    first->SetValue(true);
    m_radioManager->Pack();
  }
  m_listSizer->Add(inner, 0, wxEXPAND | wxALL, kBorder);
  FitList();
}

void DhRecoveryPartitionWindow::ProcessOthersMode(ZqDir* device, wxSizer* sizer) {
  const wxBitmap disk = ThemePicture("image/base/disk.png");
  const wxSize entry_size(disk.GetWidth() + kEntryExtraWidth, disk.GetHeight() + kEntryExtraHeight);
  // As many entries to a row as the list's width holds, a scroll bar beside.
  const int room = m_scrollWindow->GetClientSize().x -
                   wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_scrollWindow) - 4 * kBorder;
  // For example, with a client width of 560 and a 17 px scroll bar, room is 523. A 48 px disk
  // gives 248 px entries and 258 px cells, so 2 columns. Narrower lists still get 1 column.
  const int columns = std::max(1, room / (entry_size.x + 2 * kBorder));
  wxFont device_font(wxFontInfo().Bold().Family(wxFONTFAMILY_SWISS).FaceName("Arial"));
  // Keeps the Arial face but takes its size from the 12 px theme font.
  device_font.SetFractionalPointSize(DhThemeFont(kDeviceFontPixels, true).GetFractionalPointSize());

  for (; device; device = device->next) {
    // Non-removable disks are skipped, together with their label and grid, unless fixed disks are
    // supported.
    if (!IsSupportFixedDisk() && device->is_removable == 0) continue;
    auto* label = new wxStaticText(m_scrollWindow, wxID_ANY, device->name);
    label->SetFont(device_font);
    label->SetBackgroundColour(*wxWHITE);
    label->SetMinSize(label->GetBestSize());
    // Zero gaps: the spacing between entries comes from each entry's kBorder.
    auto* grid = new wxFlexGridSizer(columns, 0, 0);
    int id = kFirstEntryId;
    for (ZqDir* partition = device->first_child; partition; partition = partition->next) {
      auto* entry = new DhDiskRadioButton;
      entry->SetImageTextDistance(kEntryTextDistance);
      entry->Create(m_scrollWindow, id++, disk, disk, wxDefaultPosition, entry_size,
                    wxBORDER_NONE);
      entry->SetText(partition->name, TEXT_RIGHT);
      entry->SetMinSize(entry_size);
      entry->SetSize(entry_size);
      entry->SetToolTip(partition->name);
      // Used space is size minus free size, in the tree's own units.
      entry->SetUsedSpace(partition->size - partition->free_size);
      entry->SetTotalSpace(partition->size);
      // The entry keeps a raw pointer into the device tree. This is why ReleaseList runs before
      // ReleaseDevices in OnBack and OnReconnect.
      entry->SetPartition(partition);
      entry->SetBackgroundColour(*wxWHITE);
      grid->Add(entry, 0, wxALL, kBorder);
      m_radioManager->AddRadio(entry);
    }
    const bool empty = device->first_child == nullptr;
    // Only a device with no partitions gets the 60 px gap below its label.
    sizer->Add(label, 0, wxEXPAND | (empty ? wxBOTTOM : 0), empty ? kEmptyDeviceSpace : 0);
    sizer->Add(grid, 0, wxEXPAND);
  }
}

void DhRecoveryPartitionWindow::FitList() {
  // The note shows only when the whole list, startup devices and images included, has no entry.
  m_emptyNote->Show(m_radioManager->GetRadioCount() == 0);
  m_listSizer->Layout();
  m_scrollWindow->SetScrollRate(kScrollStep, kScrollStep);
  // The virtual width equals the client width, so only vertical scrolling happens. The height is
  // the sizer's minimum.
  m_scrollWindow->SetVirtualSize(m_scrollWindow->GetClientSize().x,
                                 m_listSizer->GetMinSize().y);
  m_scrollWindow->Layout();
  m_scrollWindow->FitInside();
}

std::vector<DhDiskRadioButton*> DhRecoveryPartitionWindow::Entries() const {
  std::vector<DhDiskRadioButton*> entries;
  // The manager is null before the first list answer and after Back, so the result is then empty.
  if (!m_radioManager) return entries;
  // Entries come in the order they were registered with the manager, which is the order they are
  // added to the sizers.
  for (int i = 0; i < m_radioManager->GetRadioCount(); ++i) {
    entries.push_back(static_cast<DhDiskRadioButton*>(m_radioManager->GetRadio(i)));
  }
  return entries;
}

// ------------------------------------------------------------------ images

void DhRecoveryPartitionWindow::OnAddImageFile(wxHyperlinkEvent&) {
  // A chooser that has been set replaces the dialog.
  const wxString path = ChooserSlot() ? ChooserSlot()(this) : AskForImageFile(this);
  if (!path.empty()) AddImage(path);
}

void DhRecoveryPartitionWindow::AddImage(const wxString& path) {
  // A false result means the request was not passed on. Nothing is queued, and no answer event
  // will come for it.
  const ClientResult sent = Client()->AddDeviceAndPartition(m_query.get(), path);
  if (!sent) {
    Warn(this, wxString::Format(
                   Tr("The disk image \"%s\" cannot be added: its path contains the text "
                      "\"COMMAND:\", which Gleanfield cannot pass on to its helper.\n\n"
                      "Rename the file or its folder and try again."),
                   path));
    return;
  }
  // Queued only after a successful send, so each queued path expects exactly one answer.
  m_pendingImages.push_back(path);
}

void DhRecoveryPartitionWindow::OnAddDevicePartition(wxCommandEvent& event) {
  // Ownership is taken at once, so every early return below frees the device.
  std::unique_ptr<ZqDir> device(static_cast<ZqDir*>(event.GetClientData()));
  if (!m_scrollWindow) {
    // Back was pressed before the helper answered: there is no list to join.
    m_pendingImages.clear();
    return;
  }
  if (!device) {
    // "{}": the helper could not open the file. The answers carry no path;
    // name the file when only one was asked for.
    wxString text = Tr("The disk image could not be opened. Check that the file is a disk "
                       "image and that you may read it.");
    // Failed answers carry no path, so the oldest request is dropped, as the code takes answers to
    // arrive in request order.
    if (m_pendingImages.size() == 1) text += "\n\n" + m_pendingImages.front();
    if (!m_pendingImages.empty()) m_pendingImages.pop_front();
    Warn(this, text);
    return;
  }
  if (ZqDir* partition = device->first_child) {
    // A successful answer is matched by its first partition's path. Only one occurrence is erased,
    // so a file asked for twice waits for two answers.
    auto asked = std::find(m_pendingImages.begin(), m_pendingImages.end(), partition->path);
    if (asked != m_pendingImages.end()) m_pendingImages.erase(asked);
  }
  const bool had_selection = m_radioManager->GetActivedRadio() != nullptr;
  // The index the new device's first entry will get; with 3 entries already listed, the new ones
  // start at 3.
  const int first_new = m_radioManager->GetRadioCount();
  auto* box = new wxBoxSizer(wxVERTICAL);
  ProcessOthersMode(device.get(), box);
  m_listSizer->Add(box, 0, wxEXPAND | wxALL, kBorder);
  // The page owns the device from here on, and ReleaseDevices frees it.
  m_addedDevices.push_back(device.release());
  // The selection stays; only a list that had nothing to select gets one.
  if (!had_selection) {
    // The null check covers a device that added no entry, such as a filtered fixed disk.
    if (DhRadioButton* added = m_radioManager->GetRadio(first_new)) added->SetValue(true);
  }
  FitList();
}

// ------------------------------------------------------------------ leaving

void DhRecoveryPartitionWindow::OnScan(wxCommandEvent&) {
  // Without a list or a selection, Scan does nothing.
  DhRadioButton* selected = m_radioManager ? m_radioManager->GetActivedRadio() : nullptr;
  if (!selected) return;
  m_query->partition = static_cast<DhDiskRadioButton*>(selected)->GetPartition();
  // The page hides before notifying. The payload is the query, now holding the chosen partition.
  Show(false);
  m_message = NOTIFY_PARTITION_SCAN;
  Notify(m_query.get());
}

void DhRecoveryPartitionWindow::OnBack(wxCommandEvent&) {
  // The list goes first because its entries point into the trees freed below.
  ReleaseList();
  Client()->FreeDevicePartition(m_query.get());
  ReleaseDevices();
  Show(false);
  m_message = NOTIFY_PARTITION_BACK;
  // Back carries no payload; the type page shows itself again on this message.
  Notify(nullptr);
}

// ------------------------------------------------------------------ helper

void DhRecoveryPartitionWindow::OnHelperGone(wxCommandEvent&) {
  // Created once; later helper-gone events reuse the note and the button.
  if (!m_goneNote) {
    m_goneNote = new wxStaticText(this, wxID_ANY, wxEmptyString);
    m_goneNote->SetForegroundColour(*wxRED);
    m_reconnectButton = new wxButton(this, ID_RECONNECT, wxEmptyString);
  }
  // SetupString labels the note and the button and places them beside the scan button.
  SetupString();
  m_goneNote->Show();
  m_reconnectButton->Show();
  m_importLink->Hide();
  // The list stays visible, but Scan is blocked until a reconnect succeeds.
  m_scanButton->Disable();
}

void DhRecoveryPartitionWindow::PlaceGoneNote() {
  m_reconnectButton->SetSize(m_reconnectButton->GetBestSize());
  const wxSize button = m_reconnectButton->GetSize();
  const wxRect scan = m_scanButton->GetRect();
  // Centred on the scan button's height: with a scan button at y 350 that is 40 high and a 24-high
  // button, y is 358.
  const int y = scan.y + (scan.height - button.y) / 2;
  m_reconnectButton->Move(m_width - kLinkRightMargin - button.x, y);
  const wxSize note = m_goneNote->GetBestSize();
  // The note's right edge ends 10 px left of the reconnect button, at the same vertical centre.
  m_goneNote->SetSize(m_reconnectButton->GetPosition().x - 10 - note.x,
                      scan.y + (scan.height - note.y) / 2, note.x, note.y);
}

void DhRecoveryPartitionWindow::OnReconnect(wxCommandEvent&) {
  wxString failure;
  wxBusyCursor busy;
  DomainGf* client = DomainGf::Reconnect(&failure);
  if (!client) {
    // Reconnect fills in the failure text that the message is built from.
    Warn(this, MainFrameGLEANFIELD::HelperFailureMessage(failure));
    return;
  }
  m_goneNote->Hide();
  m_reconnectButton->Hide();
  m_importLink->Show();
  m_scanButton->Enable();
  // The new helper knows none of the old devices: ask again, and add the
  // images again once the list has come.
  std::vector<wxString> images;
  for (ZqDir* device : m_addedDevices) {
    // Each image path is read from its device's first partition, where answer matching also reads
    // it. Devices without partitions are not added again.
    if (device->first_child) images.push_back(device->first_child.load()->path);
  }
  m_pendingImages.clear();
  ReleaseList();
  ReleaseDevices();
  // OnGetDeviceList replays these once the new helper's list arrives.
  m_startupImages = images;
  m_query->device_window = this;
  // The request goes through the client that Reconnect returned.
  client->FindDevicePartition(m_query.get());
}

void DhRecoveryPartitionWindow::ReleaseList() {
  delete m_radioManager;
  m_radioManager = nullptr;
  // Destroying the scrolled window takes the entries, the note and the sizer with it, so only the
  // pointers are reset here.
  if (m_scrollWindow) m_scrollWindow->Destroy();
  m_scrollWindow = nullptr;
  m_listSizer = nullptr;
  m_emptyNote = nullptr;
}

void DhRecoveryPartitionWindow::ReleaseDevices() {
  // Cleared so the query never points into a freed tree.
  m_query->partition = nullptr;
  delete m_query->device_root;
  m_query->device_root = nullptr;
  for (ZqDir* device : m_addedDevices) delete device;
  m_addedDevices.clear();
}

/*
 * Builds and drives the scan result browser: a tree of the scanned partition and its folders on
 * the left, and on the right a paged file list beside a picture preview. Selecting a tree item
 * loads that folder's file chain one page of kPageRows at a time, with m_pageFirst and m_pageLast
 * marking the page bounds. Each row points into m_rows, which owns the row data until ClearList.
 * Ticks flow between tree boxes, list pictures and the ZqDir and ZqFile flags, while clicking a
 * picture file's name asks DomainGf for a preview whose answer returns as an event matched against
 * m_awaitedPreview.
 */
#include "window/dh_splitter_window.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dirdlg.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "common/file_util.h"
#include "common/same_device.h"
#include "domain/client_thread.h"
#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/zq_tree.h"
#include "window/dh_recovery_file_dialog.h"
#include "window/page_common.h"

namespace {

// Side that ScaledThemePicture scales every tree picture to.
constexpr int kTreePicture = 20;
// Side of the two list check box pictures built in SetListStateImageList.
constexpr int kListPicture = 16;
constexpr int kSashPosition = 240;
constexpr int kPageRowHeight = 24;
// Indices into the tree image list built in DhTreeCtrl: 0 to 2 hold the usb picture, 3 to 5
// search, 6 and 7 file, 8 to 10 folder, so the root uses usb pictures and folders use folder
// pictures.
constexpr int kRootPicture = 0;
constexpr int kRootExpandedPicture = 2;
constexpr int kFolderPicture = 8;
constexpr int kFolderSelectedPicture = 9;
const wxColour kSplitterColour(131, 131, 131);

struct ListColumn {
  const char* title;
  int width;
};
// wxTRANSLATE only marks the titles; they pass through Tr when columns are created or relabelled,
// and the order here is the column index InsertFile writes to (0 number, 1 name, 2 size, 3 date).
const ListColumn kListColumns[] = {
    {wxTRANSLATE("No."), 60}, {wxTRANSLATE("Name"), 100}, {wxTRANSLATE("Size"), 80},
    {wxTRANSLATE("Date"), 110}};
// Four, taken from the table above; ChangeLanguage bounds its loop by it.
constexpr int kColumnCount = static_cast<int>(sizeof kListColumns / sizeof kListColumns[0]);

// The chooser lives in a function-local static, built on first use and shared by every browser, so
// SetFolderChooser replaces it for all of them. The default opens the native folder dialog, which
// returns an empty string on cancel.
DhSplitterWindow::FolderChooser& FolderChooserSlot() {
  static DhSplitterWindow::FolderChooser chooser = [](const wxString& message) {
    return wxDirSelector(message, wxEmptyString, wxDD_DEFAULT_STYLE, wxDefaultPosition, nullptr);
  };
  return chooser;
}

// A native check box, unticked or ticked, on a bitmap of `size` whose
// surroundings are `fill` (masked out when `masked`).
wxBitmap CheckBoxPicture(wxWindow* window, const wxSize& size, bool ticked, const wxColour& fill,
                         bool masked) {
  // The box is drawn at the top left, so a bitmap larger than the box keeps fill colour on its
  // right and bottom.
  wxBitmap bitmap(size.x, size.y, 32);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(fill));
    dc.Clear();
    const wxSize box = wxRendererNative::Get().GetCheckBoxSize(window);
    wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(wxPoint(0, 0), box),
                                         ticked ? int(wxCONTROL_CHECKED) : 0);
  }
  // The mask makes every pixel of the fill colour transparent, which hides the tree's black fill;
  // the list passes white unmasked, matching its white background.
  if (masked) bitmap.SetMask(new wxMask(bitmap, fill));
  return bitmap;
}

// A picture that fails to load still yields a bitmap of the right side, so the image list keeps
// its count and the fixed indices stay valid.
wxBitmap ScaledThemePicture(const char* name, int side) {
  wxBitmap picture = ThemePicture(name);
  if (!picture.IsOk()) return wxBitmap(side, side, 32);
  // Already the requested size, so no scaling pass.
  if (picture.GetWidth() == side && picture.GetHeight() == side) return picture;
  return wxBitmap(picture.ConvertToImage().Scale(side, side, wxIMAGE_QUALITY_NORMAL));
}

// Null for an invalid item or one without data, so callers test a single pointer.
DhTreeItemData* ItemData(const wxTreeCtrl* tree, const wxTreeItemId& item) {
  if (!item.IsOk()) return nullptr;
  return static_cast<DhTreeItemData*>(tree->GetItemData(item));
}

// Width and height of the theme rectangle under `key`; its position is ignored.
wxSize ThemeSize(const char* key) {
  const wxRect& rect = gFaceConfigMap[key];
  return wxSize(rect.width, rect.height);
}

}  // namespace

// ------------------------------------------------------------------ tree

DhTreeCtrl::DhTreeCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style)
    : wxTreeCtrl(parent, id, pos, size, style) {
  // State images follow the native check box size: index 0 unticked and 1 ticked, matching the 0
  // and 1 tick_state values passed to SetItemState.
  const wxSize box = wxRendererNative::Get().GetCheckBoxSize(this);
  auto* states = new wxImageList(box.x, box.y, true);
  states->Add(CheckBoxPicture(this, box, false, *wxBLACK, true));
  states->Add(CheckBoxPicture(this, box, true, *wxBLACK, true));
  AssignStateImageList(states);

  auto* pictures = new wxImageList(kTreePicture, kTreePicture, true);
  const wxBitmap usb = ScaledThemePicture("image/base/usb.png", kTreePicture);
  const wxBitmap search = ScaledThemePicture("image/base/search.png", kTreePicture);
  const wxBitmap file = ScaledThemePicture("image/base/file-20.png", kTreePicture);
  const wxBitmap folder = ScaledThemePicture("image/base/folder-20.png", kTreePicture);
  // These repeat counts fix the indices the kRoot and kFolder constants rely on; changing any
  // count shifts every later index.
  for (int i = 0; i < 3; ++i) pictures->Add(usb);
  for (int i = 0; i < 3; ++i) pictures->Add(search);
  for (int i = 0; i < 2; ++i) pictures->Add(file);
  for (int i = 0; i < 3; ++i) pictures->Add(folder);
  AssignImageList(pictures);
}

// ------------------------------------------------------------------ layout

wxRect PreviewPlacement(int iw, int ih, int pw, int ph) {
  // Any non-positive size gives an empty rect, which the paint handler treats as nothing to draw.
  if (iw <= 0 || ih <= 0 || pw <= 0 || ph <= 0) return wxRect();
  // Fits unscaled and is centred: 100 x 50 in 400 x 400 goes at (150, 175).
  if (iw <= pw && ih <= ph) return wxRect((pw - iw) / 2, (ph - ih) / 2, iw, ih);
  int w = pw;
  int h = 0;
  // Height if fitted to the panel width. For 800 x 600 in 400 x 400 it is 300, below 400, giving
  // 400 x 300 at (0, 50); for 600 x 800 it is 533, so the height is capped at 400 and the width
  // becomes 300, giving (50, 0).
  const float fitted_height = static_cast<float>(pw) * ih / iw;
  if (fitted_height >= ph) {
    w = static_cast<int>(static_cast<float>(ph) * iw / ih);
    h = ph;
  } else {
    h = static_cast<int>(fitted_height);
  }
  // A picture of 4000 x 1 would otherwise round to a height of zero.
  w = std::max(w, 1);
  h = std::max(h, 1);
  return wxRect((pw - w) / 2, (ph - h) / 2, w, h);
}

// ------------------------------------------------------------------ browser

void DhSplitterWindow::SetFolderChooser(FolderChooser chooser) {
  // Replaces the shared static chooser, so it affects every browser from now on.
  FolderChooserSlot() = std::move(chooser);
}

DhSplitterWindow::DhSplitterWindow(wxWindow* parent, int id, const wxPoint& pos,
                                   const wxSize& size, long style, const wxString& name)
    : wxSplitterWindow(parent, id, pos, size, style, name) {
  SetBackgroundColour(kSplitterColour);
  // Neither pane can be dragged narrower than 10 pixels.
  SetMinimumPaneSize(10);

  m_tree = new DhTreeCtrl(this, ID_TREE, wxDefaultPosition, wxDefaultSize,
                          wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_FULL_ROW_HIGHLIGHT);

  m_rightPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                             wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* right_sizer = new wxBoxSizer(wxHORIZONTAL);

  // The preview takes its theme size and, added with proportion 0 below, keeps its width while the
  // list stretches.
  m_previewPanel = new wxPanel(m_rightPanel, wxID_ANY, wxDefaultPosition,
                               ThemeSize("/face/file-window/preview-window"),
                               wxTAB_TRAVERSAL | wxBORDER_NONE);
  m_previewPanel->SetBackgroundColour(*wxBLACK);
  // Paint style suppresses background erasing; OnPaintPreviewWindow fills the whole panel itself.
  m_previewPanel->SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_previewPanel->Bind(wxEVT_PAINT, &DhSplitterWindow::OnPaintPreviewWindow, this);

  const wxSize list_size = ThemeSize("/face/file-window/list-window");
  auto* list_panel = new wxPanel(m_rightPanel, wxID_ANY, wxDefaultPosition, list_size);
  list_panel->SetBackgroundColour(*wxWHITE);
  auto* list_sizer = new wxBoxSizer(wxVERTICAL);

  auto* page_row = new wxBoxSizer(wxHORIZONTAL);
  m_pageLabel = new wxStaticText(list_panel, wxID_ANY, wxEmptyString);
  m_pageLabel->SetForegroundColour(*wxBLUE);
  m_prevButton = new wxButton(list_panel, ID_PREV, "<", wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT);
  m_nextButton = new wxButton(list_panel, ID_NEXT, ">", wxDefaultPosition, wxDefaultSize,
                              wxBU_EXACTFIT);
  page_row->AddSpacer(6);
  page_row->Add(m_pageLabel, 0, wxALIGN_CENTER_VERTICAL);
  page_row->AddStretchSpacer(1);
  page_row->Add(m_prevButton, 0, wxALIGN_CENTER_VERTICAL);
  page_row->AddSpacer(6);
  page_row->Add(m_nextButton, 0, wxALIGN_CENTER_VERTICAL);
  page_row->AddSpacer(6);

  // The list is shorter than its panel by the page row height, leaving room for the page row below
  // it.
  m_list = new wxListCtrl(list_panel, ID_LIST, wxDefaultPosition,
                          wxSize(list_size.x, list_size.y - kPageRowHeight),
                          wxLC_REPORT | wxBORDER_NONE);
  m_list->SetBackgroundColour(*wxWHITE);
  // Bound on the list itself because mouse events do not travel to parents; OnListClick decides
  // whether the list still processes the click.
  m_list->Bind(wxEVT_LEFT_DOWN, &DhSplitterWindow::OnListClick, this);
  // The image list has to exist before InsertFile refers to pictures 0 and 1.
  SetListStateImageList();
  CreateListColumn();

  list_sizer->Add(m_list, 1, wxEXPAND);
  list_sizer->Add(page_row, 0, wxEXPAND | wxTOP | wxBOTTOM, 2);
  list_panel->SetSizer(list_sizer);
  right_sizer->Add(list_panel, 1, wxEXPAND);
  right_sizer->Add(m_previewPanel, 0, wxEXPAND);
  m_rightPanel->SetSizer(right_sizer);

  SplitVertically(m_tree, m_rightPanel, kSashPosition);
  SetupString();

  Bind(wxEVT_SPLITTER_SASH_POS_CHANGING, &DhSplitterWindow::OnPositionChanging, this);
  Bind(wxEVT_SIZE, &DhSplitterWindow::OnSize, this);
  Bind(wxEVT_BUTTON, &DhSplitterWindow::OnPrevList, this, ID_PREV);
  Bind(wxEVT_BUTTON, &DhSplitterWindow::OnNextList, this, ID_NEXT);
  // Tree and button events are command events that travel up to this window, so they are bound
  // here with the control's id.
  Bind(wxEVT_TREE_SEL_CHANGED, &DhSplitterWindow::OnSelChanged, this, ID_TREE);
  Bind(wxEVT_TREE_STATE_IMAGE_CLICK, &DhSplitterWindow::OnTreeItemStateClick, this, ID_TREE);
  // The preview client posts its answer to this window, which AskForPreview passes to it.
  Bind(wxEVT_PREVIEW_SELECTED_FILE, &DhSplitterWindow::OnAsyncPreivew, this);
}

DhSplitterWindow::~DhSplitterWindow() = default;

void DhSplitterWindow::SetupString() {
  m_prevButton->SetLabel("<");
  m_nextButton->SetLabel(">");
}

void DhSplitterWindow::ChangeLanguage() {
  SetupString();
  // Fewer than two columns means the list is not set up yet, so there is nothing to relabel.
  if (m_list->GetColumnCount() < 2) return;
  for (int column = 0; column < m_list->GetColumnCount() && column < kColumnCount; ++column) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    item.SetText(Tr(kListColumns[column].title));
    m_list->SetColumn(column, item);
  }
  // Repaints so the "No preview..." text is drawn in the new language.
  m_previewPanel->Refresh(false);
}

void DhSplitterWindow::CreateListColumn() {
  // The guard makes repeated calls add no second set of columns.
  if (m_list->GetColumnCount() > 0) return;
  for (const ListColumn& column : kListColumns) {
    m_list->AppendColumn(Tr(column.title), wxLIST_FORMAT_LEFT, column.width);
  }
}

void DhSplitterWindow::SetListStateImageList() {
  // The list only borrows this image list through SetImageList; index 0 is the unticked box and 1
  // the ticked one, drawn on white like the list.
  m_listImages.Create(kListPicture, kListPicture, false);
  const wxSize side(kListPicture, kListPicture);
  m_listImages.Add(CheckBoxPicture(m_list, side, false, *wxWHITE, false));
  m_listImages.Add(CheckBoxPicture(m_list, side, true, *wxWHITE, false));
  m_list->SetImageList(&m_listImages, wxIMAGE_LIST_SMALL);
}

void DhSplitterWindow::OnPositionChanging(wxSplitterEvent& event) {
  // Resizes the panes during the drag, not only at its end, and relays the right panel so list and
  // preview follow the sash.
  SizeWindows();
  m_rightPanel->Layout();
  // Skipped so the splitter still applies the new position.
  event.Skip();
}

void DhSplitterWindow::OnSize(wxSizeEvent& event) {
  SizeWindows();
  event.Skip();
}

// ------------------------------------------------------------------ tree

void DhSplitterWindow::RefreshRootDir(ZqDir* partition) {
  // `partition` must not be null: it is dereferenced below and kept for preview paths.
  m_partition = partition;
  m_tree->DeleteAllItems();
  m_folderItems.clear();
  // The root's data has kind 0 and carries the partition as its folder, so selecting the root
  // lists the partition's own files and ticking it reaches every file below.
  m_rootItem = m_tree->AddRoot(partition->name, kRootPicture, -1, new DhTreeItemData(0, partition));
  m_tree->SetItemState(m_rootItem, partition->tick_state);
  m_tree->SetItemImage(m_rootItem, kRootExpandedPicture, wxTreeItemIcon_Expanded);
  AddSubFolderToTree(partition, m_rootItem);
  // The flag makes OnSelChanged ignore this selection, so rebuilding the tree does not load the
  // list.
  m_selectingRoot = true;
  m_tree->SelectItem(m_rootItem);
  m_selectingRoot = false;
}

void DhSplitterWindow::AddSubFolderToTree(const ZqDir* folder, wxTreeItemId item) {
  for (ZqDir* child = folder->first_child; child; child = child->next) {
    wxTreeItemId added = m_tree->AppendItem(item, child->name, kFolderPicture,
                                            kFolderSelectedPicture, new DhTreeItemData(1, child));
    m_tree->SetItemState(added, child->tick_state);
    // Only the root's direct children are indexed by name; a later child with the same name
    // replaces the earlier entry.
    if (item == m_rootItem) m_folderItems[child->name] = added;
    AddSubFolderToTree(child, added);
  }
}

void DhSplitterWindow::AddFolderToTree(ZqDir* folder) {
  // Does nothing before RefreshRootDir has made a root, or when a top-level folder of that name is
  // already shown.
  if (!m_rootItem.IsOk() || m_folderItems.count(folder->name)) return;
  wxTreeItemId item = m_tree->AppendItem(m_rootItem, folder->name, kFolderPicture,
                                         kFolderSelectedPicture, new DhTreeItemData(1, folder));
  // The new box starts unticked; the folder's own tick_state is left as it is.
  m_tree->SetItemState(item, 0);
  m_folderItems[folder->name] = item;
  m_tree->Expand(m_rootItem);
}

wxTreeItemId DhSplitterWindow::FolderItem(const wxString& name) const {
  auto found = m_folderItems.find(name);
  // An invalid id for an unknown name; only top-level folders can be found.
  return found == m_folderItems.end() ? wxTreeItemId() : found->second;
}

void DhSplitterWindow::DeleteTreeAndList() {
  ClearList();
  m_tree->DeleteAllItems();
  m_rootItem = wxTreeItemId();
  m_folderItems.clear();
  // With no page bounds, NextPage and PrevPage do nothing until a folder is selected again.
  m_pageFirst = m_pageLast = nullptr;
  m_pageNumber = 0;
  m_pageLabel->SetLabel(wxEmptyString);
  m_partition = nullptr;
  // A preview still on its way belongs to the results just released.
  m_awaitedPreview.clear();
}

void DhSplitterWindow::SelectItem(const wxTreeItemId& item) { m_tree->SelectItem(item); }

void DhSplitterWindow::OnSelChanged(wxTreeEvent& event) {
  // Skipped first so other handlers see the change even when the guard returns.
  event.Skip();
  if (m_selectingRoot) return;
  ClearList();
  DhTreeItemData* data = ItemData(m_tree, event.GetItem());
  // first_file is read through load() because the helper client appends while the user browses; an
  // item without data gives an empty page.
  m_pageFirst = data && data->m_folder ? data->m_folder->first_file.load() : nullptr;
  m_pageLast = nullptr;
  m_pageNumber = 1;
  FillPage();
  ShowPageNumber();
}

// ------------------------------------------------------------------ list

void DhSplitterWindow::ClearList() {
  m_list->DeleteAllItems();
  m_rows.clear();
  // Forgetting the previewed row lets a click on the same row index of a new page ask for its
  // preview.
  m_lastPreviewRow = -1;
}

void DhSplitterWindow::FillPage() {
  // Busy cursor and Freeze cover up to kPageRows insertions as one redraw.
  wxBusyCursor busy;
  m_list->Freeze();
  int row = 0;
  // Walks at most kPageRows files from m_pageFirst; m_pageLast ends on the last file inserted and
  // stays unchanged when the page is empty. Row numbers restart at 1 on every page.
  for (ZqFile* file = m_pageFirst; file && row < kPageRows; file = file->next, ++row) {
    InsertFile(row, row + 1, file);
    m_pageLast = file;
  }
  m_list->Thaw();
}

void DhSplitterWindow::ShowPageNumber() {
  m_pageLabel->SetLabel(wxString::Format("%d", m_pageNumber));
  m_lastPreviewRow = -1;
}

void DhSplitterWindow::InsertFile(int row, int number, ZqFile* file) {
  // Column 0 gets the number and picture 0, the unticked box.
  const long index = m_list->InsertItem(row, wxString::Format(" %d", number), 0);
  m_list->SetItem(index, 1, file->name);
  m_list->SetItem(index, 2, FileUtil::ZLGetFormatSizeFromBytes(file->size));
  m_list->SetItem(index, 3, file->created);
  // m_rows owns the row data; the list keeps only its address, which is valid until ClearList.
  m_rows.push_back(std::make_unique<FileRowData>(FileRowData{file}));
  m_list->SetItemPtrData(index, reinterpret_cast<wxUIntPtr>(m_rows.back().get()));
  if (file->ticked != 0) m_list->SetItemImage(index, 1);
}

ZqFile* DhSplitterWindow::RowFile(int row) const {
  // Out-of-range rows, and rows without data, give null.
  if (row < 0 || row >= m_list->GetItemCount()) return nullptr;
  auto* data = reinterpret_cast<FileRowData*>(m_list->GetItemData(row));
  return data ? data->file : nullptr;
}

int DhSplitterWindow::RowPicture(int row) const {
  wxListItem item;
  item.SetId(row);
  item.SetMask(wxLIST_MASK_IMAGE);
  // -1 when the list cannot report the row.
  if (!m_list->GetItem(item)) return -1;
  return item.GetImage();
}

void DhSplitterWindow::NextPage() {
  // Needs a file after the current page. With 250 files, page 1 ends on file 100 and page 2 starts
  // at 101; on page 3 file 250 has no next, so nothing changes.
  if (!m_pageLast || !m_pageLast->next) return;
  ZqFile* first = m_pageLast->next;
  ClearList();
  m_pageFirst = first;
  ++m_pageNumber;
  FillPage();
  ShowPageNumber();
}

void DhSplitterWindow::PrevPage() {
  if (!m_pageFirst || !m_pageFirst->prev) return;
  ClearList();
  m_pageLast = m_pageFirst->prev;
  --m_pageNumber;
  ZqFile* first = m_pageLast;
  // Walks back at most kPageRows - 1 more files from the file before the page: from a page
  // starting at 201 it starts at 200 and stops at 101, or earlier at the head of the chain.
  for (int walked = 1; walked < kPageRows && first->prev; ++walked) first = first->prev;
  m_pageFirst = first;
  FillPage();
  ShowPageNumber();
}

void DhSplitterWindow::OnNextList(wxCommandEvent&) { NextPage(); }
void DhSplitterWindow::OnPrevList(wxCommandEvent&) { PrevPage(); }

void DhSplitterWindow::OnListClick(wxMouseEvent& event) {
  int flags = 0;
  const long row = m_list->HitTest(event.GetPosition(), flags);
  if (row == wxNOT_FOUND) return;
  // Clicks within kCheckZoneWidth pixels of the left edge toggle the tick; returning without Skip
  // keeps the list from selecting the row.
  if (event.GetPosition().x <= kCheckZoneWidth) {
    ClickListBox(static_cast<int>(row));
    return;  // ticking does not select the row
  }
  // A repeat click on the row already previewed is dropped, also without Skip.
  if (row == m_lastPreviewRow) return;
  ClickListName(static_cast<int>(row));
  event.Skip();
}

void DhSplitterWindow::ClickListBox(int row) {
  ZqFile* file = RowFile(row);
  if (!file) return;
  // Picture 1 means ticked; unticking clears only the file and leaves the tree boxes as they are.
  if (RowPicture(row) == 1) {
    m_list->SetItemImage(row, 0);
    file->ticked = 0;
    return;
  }
  m_list->SetItemImage(row, 1);
  file->ticked = 1;
  // Ticking marks the selected tree item and its unticked ancestors.
  SetTreeItemAndParentState(m_tree->GetSelection(), 1, true);
}

void DhSplitterWindow::ClickListName(int row) {
  ZqFile* file = RowFile(row);
  if (!file) return;
  // Remembered so a repeat click on this row asks for no second preview.
  m_lastPreviewRow = row;
  AskForPreview(file);
}

// ------------------------------------------------------------------ ticks

void DhSplitterWindow::OnTreeItemStateClick(wxTreeEvent& event) { ClickTreeBox(event.GetItem()); }

void DhSplitterWindow::ClickTreeBox(const wxTreeItemId& item) {
  if (!item.IsOk()) return;
  const int current = m_tree->GetItemState(item);
  // Toggles between the two boxes: 0 becomes 1 and 1 becomes 0.
  const int state = current <= 0 ? 1 - current : current - 1;
  // Marks the item and its direct children, storing the choice in each folder's ticked flag.
  ZqDir* folder = SetTreeItemState(item, state, true);
  // Only ticking climbs to the ancestors; the item is already marked, hence false.
  if (state != 0) SetTreeItemAndParentState(item, state, false);
  if (folder) SetChildZqFileState(folder, state);
  // Visible rows follow only when the selection is the clicked item or lies below it.
  if (CoversSelection(item)) SetAllRowPictures(state != 0 ? 1 : 0);
}

ZqDir* DhSplitterWindow::MarkItem(const wxTreeItemId& item, int state) {
  m_tree->SetItemState(item, state);
  DhTreeItemData* data = ItemData(m_tree, item);
  if (!data || !data->m_folder) return nullptr;
  data->m_folder->tick_state = state;
  return data->m_folder;
}

ZqDir* DhSplitterWindow::SetTreeItemState(const wxTreeItemId& item, int state, bool ticked) {
  auto mark = [&](const wxTreeItemId& target) -> ZqDir* {
    ZqDir* folder = MarkItem(target, state);
    // Files found later in the folder arrive as its box shows now.
    if (folder && ticked) folder->ticked.store(state != 0);
    return folder;
  };
  ZqDir* folder = mark(item);
  wxTreeItemIdValue cookie;
  // Only direct children are marked here; deeper folders keep their boxes, though
  // SetChildZqFileState still reaches their files.
  for (wxTreeItemId child = m_tree->GetFirstChild(item, cookie); child.IsOk();
       child = m_tree->GetNextChild(item, cookie)) {
    mark(child);
  }
  return folder;
}

void DhSplitterWindow::SetTreeItemAndParentState(const wxTreeItemId& item, int state,
                                                 bool includeItem) {
  if (!item.IsOk()) return;
  if (includeItem) MarkItem(item, state);
  for (wxTreeItemId up = m_tree->GetItemParent(item); up.IsOk(); up = m_tree->GetItemParent(up)) {
    // Stops at the first ancestor whose box is already non-zero. Ticking a file in an unticked
    // folder under an unticked root sets both to 1.
    if (m_tree->GetItemState(up) != 0) break;
    MarkItem(up, state);
  }
}

void DhSplitterWindow::SetChildZqFileState(ZqDir* folder, int state) {
  // Recurses once per level of folder nesting.
  for (ZqFile* file = folder->first_file; file; file = file->next) file->ticked = state;
  for (ZqDir* child = folder->first_child; child; child = child->next) {
    SetChildZqFileState(child, state);
  }
}

bool DhSplitterWindow::CoversSelection(const wxTreeItemId& item) const {
  for (wxTreeItemId at = m_tree->GetSelection(); at.IsOk(); at = m_tree->GetItemParent(at)) {
    if (at == item) return true;
  }
  return false;
}

void DhSplitterWindow::SetAllRowPictures(int picture) {
  m_list->Freeze();
  // Covers only the rows of the current page.
  for (int row = 0; row < m_list->GetItemCount(); ++row) m_list->SetItemImage(row, picture);
  m_list->Thaw();
}

// ------------------------------------------------------------------ preview

void DhSplitterWindow::AskForPreview(ZqFile* file) {
  const wxString name = file->name;
  // The extension is the text after the last dot, or the whole name when there is no dot.
  const wxString extension = name.Find('.') == wxNOT_FOUND ? name : name.AfterLast('.');
  // The semicolons force a whole match: "a.png" gives ";png;", found, while "a.pn" gives ";pn;",
  // not found; the comparison is case-sensitive.
  if (!wxString(";jpg;png;bmp;gif;").Contains(";" + extension + ";") || !m_partition) {
    // The panel shows the selected file or nothing.
    ClearPreview();
    return;
  }
  // Recorded before the request so the answer can be matched to it.
  m_awaitedPreview = DomainGf::PreviewPath(m_partition, file);
  DomainGf* client = DomainGf::gf_;
  // A missing client or a refused request clears both the wait and the panel.
  if (!client || !client->PreviewFile(file, m_awaitedPreview, this)) {
    m_awaitedPreview.clear();
    ClearPreview();
  }
}

void DhSplitterWindow::ClearPreview() {
  m_previewImage.reset();
  m_previewPanel->Refresh(false);
}

void DhSplitterWindow::OnAsyncPreivew(wxCommandEvent& event) {
  // Taken into a unique_ptr first so the record is freed on every return, stale answers included.
  std::unique_ptr<PreviewRecord> record(static_cast<PreviewRecord*>(event.GetClientData()));
  // A late answer for an earlier selection is not what the user looks at.
  if (m_awaitedPreview.empty() || event.GetString() != m_awaitedPreview) return;
  m_awaitedPreview.clear();
  // A record without pixels or with a non-positive size shows the empty panel.
  if (!record || !record->data || record->width <= 0 || record->height <= 0) {
    ClearPreview();
    return;
  }
  // The image takes over the bytes, which came from malloc as it expects.
  m_previewImage = std::make_unique<wxImage>(record->width, record->height,
                                             record->data.release(), false);
  m_previewPanel->Refresh(false);
}

void DhSplitterWindow::OnPaintPreviewWindow(wxPaintEvent&) {
  // With paint background style nothing is erased for us, so the whole panel is filled black
  // first.
  wxPaintDC dc(m_previewPanel);
  const wxSize panel = m_previewPanel->GetClientSize();
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.DrawRectangle(0, 0, panel.x, panel.y);
  dc.SetTextForeground(*wxWHITE);
  if (m_previewImage && m_previewImage->IsOk()) {
    const wxRect place = PreviewPlacement(m_previewImage->GetWidth(), m_previewImage->GetHeight(),
                                          panel.x, panel.y);
    // Drawn unscaled when the placement keeps the image size; otherwise a scaled copy is drawn,
    // and an empty placement draws nothing.
    if (place.width == m_previewImage->GetWidth() && place.height == m_previewImage->GetHeight()) {
      dc.DrawBitmap(wxBitmap(*m_previewImage), place.x, place.y);
    } else if (!place.IsEmpty()) {
      wxImage scaled = m_previewImage->Scale(place.width, place.height, wxIMAGE_QUALITY_NORMAL);
      dc.DrawBitmap(wxBitmap(scaled), place.x, place.y, true);
    }
    return;
  }
  // Without an image the panel shows centred, translated text.
  const wxString text = Tr("No preview...");
  const wxSize extent = dc.GetTextExtent(text);
  dc.DrawText(text, (panel.x - extent.x) / 2, (panel.y - extent.y) / 2);
}

// ------------------------------------------------------------------ recovery

void DhSplitterWindow::DoCopyFileToComputer(RecoveryQueryObject* query) {
  // An empty answer from the chooser means cancelled.
  const wxString folder = FolderChooserSlot()(Tr("Recovery output dir can not in scanning disk."));
  if (folder.empty()) return;
  // The device check runs only when the query names a partition.
  if (query->partition) {
    if (gf::FolderIsOnScannedDevice(WxToWireText(folder), WxToWireText(query->partition->path),
                                    nullptr)) {
      wxMessageBox(wxString::Format(Tr("The folder %s is on the disk being scanned. Writing there "
                                       "would destroy the deleted files still to be recovered. "
                                       "Choose a folder on another disk."),
                                    folder),
                   Tr("Recover"), wxOK | wxICON_WARNING, this);
      return;
    }
  }
  // The dialog has no parent, so it is centred over this browser by hand.
  auto* dialog = new DhRecoveryFileDialog;
  dialog->Create(nullptr, wxID_ANY, Tr("Recovery progress dialog."), wxDefaultPosition,
                 wxDefaultSize, wxCAPTION);
  const wxPoint origin = GetScreenPosition();
  const wxSize browser = GetSize();
  const wxSize size = dialog->GetSize();
  dialog->Move(origin.x + (browser.x - size.x) / 2, origin.y + (browser.y - size.y) / 2);
  // The output folder is set before SetQuery hands the query to the dialog.
  query->output_folder = folder;
  dialog->SetQuery(query);
  dialog->ShowModal();
  // Destroyed once the modal loop returns, since the dialog was created on the heap.
  dialog->Destroy();
}

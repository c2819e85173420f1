// DhSplitterWindow: the result browser of the scan page. Left of the sash a
// tree with the scanned partition as root and one item per type folder;
// right of it the files of the selected folder, 100 rows a page, and the
// picture preview. Check boxes in the tree and the list tick files for
// recovery; the ticks live in the result tree (ZqDir tick_state and ticked,
// ZqFile ticked), where the recovery batch reads them.
//
// The helper client appends files while the browser walks the folders, so
// the list is a snapshot taken when a folder is selected or a page turned.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/hashmap.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>

class ZqDir;
class ZqFile;
class wxButton;
class wxListCtrl;
class wxPanel;
class wxStaticText;
struct RecoveryQueryObject;

WX_DECLARE_HASH_MAP(wxString, wxTreeItemId, wxStringHash, wxStringEqual, DirNameTreeItemIdHashMap);

class DhTreeItemData : public wxTreeItemData {
 public:
  DhTreeItemData(int kind, ZqDir* folder) : m_kind(kind), m_folder(folder) {}
  int m_kind;         // 0 the partition root, 1 a type folder
  ZqDir* m_folder;    // not owned
};

class DhTreeCtrl : public wxTreeCtrl {
 public:
  DhTreeCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style);
};

// The file shown in one list row.
struct FileRowData {
  ZqFile* file;
};

// Where a picture of iw x ih goes in a panel of pw x ph: unscaled and
// centred when it fits, otherwise fitted with its proportions kept; never
// narrower or lower than one pixel.
wxRect PreviewPlacement(int iw, int ih, int pw, int ph);

class DhSplitterWindow : public wxSplitterWindow {
 public:
  enum { ID_TREE = 1, ID_LIST = 2, ID_PREV = 3, ID_NEXT = 4 };
  static constexpr int kPageRows = 100;
  static constexpr int kCheckZoneWidth = 24;
  // Asks the user for the recovery folder; an empty text when cancelled.
  using FolderChooser = std::function<wxString(const wxString& message)>;

  DhSplitterWindow(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style,
                   const wxString& name);
  ~DhSplitterWindow() override;

  void RefreshRootDir(ZqDir* partition);
  void AddFolderToTree(ZqDir* folder);
  void AddSubFolderToTree(const ZqDir* folder, wxTreeItemId item);
  void DeleteTreeAndList();
  void InsertFile(int row, int number, ZqFile* file);
  ZqDir* SetTreeItemState(const wxTreeItemId& item, int state, bool ticked);
  void SetTreeItemAndParentState(const wxTreeItemId& item, int state, bool includeItem);
  void SetChildZqFileState(ZqDir* folder, int state);
  void SetupString();
  void ChangeLanguage();
  void CreateListColumn();
  void SetListStateImageList();
  void DoCopyFileToComputer(RecoveryQueryObject* query);

  // Replaces the folder chooser of the recovery (tests answer it).
  static void SetFolderChooser(FolderChooser chooser);

  // What the user does, for the page and for tests.
  void ClickTreeBox(const wxTreeItemId& item);
  void ClickListBox(int row);
  void ClickListName(int row);
  void SelectItem(const wxTreeItemId& item);
  void NextPage();
  void PrevPage();

  DhTreeCtrl* tree() const { return m_tree; }
  wxListCtrl* list() const { return m_list; }
  wxPanel* preview_panel() const { return m_previewPanel; }
  wxButton* prev_button() const { return m_prevButton; }
  wxButton* next_button() const { return m_nextButton; }
  wxStaticText* page_label() const { return m_pageLabel; }
  wxTreeItemId root_item() const { return m_rootItem; }
  wxTreeItemId FolderItem(const wxString& name) const;
  int page_number() const { return m_pageNumber; }
  const wxImage* preview_image() const { return m_previewImage.get(); }
  // The copy whose picture the panel waits for; empty when none.
  const wxString& awaited_preview() const { return m_awaitedPreview; }
  ZqFile* RowFile(int row) const;
  int RowPicture(int row) const;

 private:
  void OnPositionChanging(wxSplitterEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnPrevList(wxCommandEvent& event);
  void OnNextList(wxCommandEvent& event);
  void OnSelChanged(wxTreeEvent& event);
  void OnTreeItemStateClick(wxTreeEvent& event);
  void OnListClick(wxMouseEvent& event);
  void OnAsyncPreivew(wxCommandEvent& event);
  void OnPaintPreviewWindow(wxPaintEvent& event);

  void ClearList();
  void FillPage();
  void ShowPageNumber();
  void AskForPreview(ZqFile* file);
  void ClearPreview();
  // True when `item` is the selected item or one of its ancestors.
  bool CoversSelection(const wxTreeItemId& item) const;
  void SetAllRowPictures(int picture);
  // Sets the box of `item` and the tick state of its folder, if any.
  ZqDir* MarkItem(const wxTreeItemId& item, int state);

  DhTreeCtrl* m_tree = nullptr;
  wxListCtrl* m_list = nullptr;
  wxPanel* m_rightPanel = nullptr;
  wxPanel* m_previewPanel = nullptr;
  std::unique_ptr<wxImage> m_previewImage;
  int m_lastPreviewRow = -1;
  wxImageList m_listImages;
  wxButton* m_prevButton = nullptr;
  wxButton* m_nextButton = nullptr;
  wxStaticText* m_pageLabel = nullptr;
  ZqFile* m_pageFirst = nullptr;
  ZqFile* m_pageLast = nullptr;
  int m_pageNumber = 0;
  wxTreeItemId m_rootItem;
  DirNameTreeItemIdHashMap m_folderItems{100};
  bool m_selectingRoot = false;

  ZqDir* m_partition = nullptr;
  wxString m_awaitedPreview;
  std::vector<std::unique_ptr<FileRowData>> m_rows;
};

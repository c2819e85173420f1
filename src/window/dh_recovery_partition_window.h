// DhRecoveryPartitionWindow: the wizard's second page. It asks the helper for
// the devices and partitions, lists each partition as a DhDiskRadioButton
// under its device's name in a scrolled list, lets the user add a disk-image
// file as a further device, and hands the selected partition to the scan page
// with NOTIFY_PARTITION_SCAN. It owns the RecoveryQueryObject the pages share
// with the helper client, and the device tree with the added images.
//
// The list area exists from the device-list answer until Back, also when the
// helper reported no devices, so that an image added then still has a place.
// Back releases the list, the tree and the helper's catalogue; an add answer
// that comes while there is no list is released unused.
//
// When the helper goes away the page says so and offers to reconnect: a new
// helper is reached, the list is asked for again and the images that were
// added are added again.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/control.h>

#include "window/cjx_subject.h"

class DhDiskRadioButton;
class DhHyperLinkCtrl;
class DhRadioManager;
class DhWordButton;
class ZqDir;
class wxScrolledWindow;
class wxSizer;
class wxButton;
class wxStaticText;
class wxHyperlinkEvent;
struct RecoveryQueryObject;

class DhRecoveryPartitionWindow : public wxControl, public CjxObserver, public CjxSubject {
 public:
  enum { ID_BACK = 1, ID_SCAN = 2, ID_IMPORT = 3, ID_RECONNECT = 4 };
  // Asks the user for a disk-image file; an empty text when cancelled.
  using ImageFileChooser = std::function<wxString(wxWindow* parent)>;

  DhRecoveryPartitionWindow();
  ~DhRecoveryPartitionWindow() override;

  bool Create(wxBitmap* background, wxWindow* parent, int id, const wxPoint& pos,
              const wxSize& size = wxDefaultSize, long style = 0,
              const wxValidator& validator = wxDefaultValidator);
  void SetupString();
  void ChangeLanguage();
  void AcceptMessage(CjxSubject* subject, void* payload) override;

  // Image files to add once the first device list has arrived (the files
  // named on the command line).
  void SetStartupImages(const std::vector<wxString>& paths) { m_startupImages = paths; }
  // Replaces the file dialog of the import link (tests answer it).
  static void SetImageFileChooser(ImageFileChooser chooser);

  RecoveryQueryObject* query() const { return m_query.get(); }
  DhWordButton* back_button() const { return m_backButton; }
  DhWordButton* scan_button() const { return m_scanButton; }
  DhHyperLinkCtrl* import_link() const { return m_importLink; }
  wxScrolledWindow* list_window() const { return m_scrollWindow; }
  DhRadioManager* radio_manager() const { return m_radioManager; }
  wxStaticText* empty_note() const { return m_emptyNote; }
  // Shown once the helper has gone: a note and the button that reconnects.
  wxStaticText* gone_note() const { return m_goneNote; }
  wxButton* reconnect_button() const { return m_reconnectButton; }
  // Every entry of the list, in display order.
  std::vector<DhDiskRadioButton*> Entries() const;
  // The frame around the list area, in page coordinates.
  wxRect ListFrameRect() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnBack(wxCommandEvent& event);
  void OnScan(wxCommandEvent& event);
  void OnAddImageFile(wxHyperlinkEvent& event);
  void OnGetDeviceList(wxCommandEvent& event);
  void OnAddDevicePartition(wxCommandEvent& event);
  void OnHelperGone(wxCommandEvent& event);
  void OnReconnect(wxCommandEvent& event);
  void PlaceGoneNote();
  void DoControlScanLayout(wxSizeEvent& event);
  void LayoutControlButton();
  void LayoutPartitionButton();
  void ProcessOthersMode(ZqDir* device, wxSizer* sizer);
  void FitList();
  void AddImage(const wxString& path);
  void ReleaseList();
  void ReleaseDevices();

  wxBitmap* m_background = nullptr;
  wxColour m_lineColour;
  DhWordButton* m_backButton = nullptr;
  DhWordButton* m_scanButton = nullptr;
  DhHyperLinkCtrl* m_importLink = nullptr;
  int m_width = 0;
  int m_height = 0;
  DhRadioManager* m_radioManager = nullptr;
  wxScrolledWindow* m_scrollWindow = nullptr;
  std::unique_ptr<RecoveryQueryObject> m_query;

  wxSizer* m_listSizer = nullptr;       // the list area's outer sizer
  wxStaticText* m_emptyNote = nullptr;  // shown while the list has no entry
  std::vector<ZqDir*> m_addedDevices;   // devices of added images, owned
  std::deque<wxString> m_pendingImages; // asked for, not yet answered
  std::vector<wxString> m_startupImages;
  wxStaticText* m_goneNote = nullptr;
  wxButton* m_reconnectButton = nullptr;
};

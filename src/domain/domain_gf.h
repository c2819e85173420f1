// DomainGf: the windowed program's one link to GleanfieldHelper. The pages
// call its operations to send commands; answers come back as window events
// (see client_thread.h) and as entries of the result tree.
//
// GetInstance() makes the single object on first use, on the user-interface
// thread: it reaches a helper (the system service, installed or updated
// first when needed, else a helper started in user mode), sends the hello
// and starts the receive and work threads. When no helper can be reached, or
// the user refuses the right, the program ends with status 1 after a line in
// the system log.
//
// Operations may be called from the user-interface thread and from the pages'
// worker threads (a scan's start, a recovery batch). Operations that carry a
// path refuse one holding "COMMAND:", which would cut the frame on the wire.
#pragma once

#include <memory>
#include <optional>

#include <wx/string.h>

#include "common/unique_fd.h"
#include "domain/client_thread.h"
#include "domain/linux/helper_connection.h"
#include "domain/zq_tree.h"

// What an operation that may refuse its input returns.
struct ClientResult {
  bool ok = true;
  wxString error;  // why nothing was sent
  explicit operator bool() const { return ok; }
};

class DomainGf {
 public:
  // The single object; the first call connects (see above).
  static DomainGf* GetInstance();
  // The same, except that when no helper can be reached it returns null and
  // puts the last trouble logged into `failure` instead of ending the
  // program, so that the window can tell the user before it ends.
  static DomainGf* TryGetInstance(wxString* failure);
  // How the first GetInstance reaches the helper; the defaults use the
  // program's own folders. Call before the first GetInstance.
  static void SetConnectOptions(const gf::domain::HelperConnectOptions& options);
  static gf::domain::HelperConnectOptions DefaultConnectOptions();
  // Ends the single object's threads and connection; for the program's exit,
  // since the framework waits for every thread still running when it ends.
  static void ReleaseInstance();

  // A client over an already connected socket whose hello has been sent.
  // Starts the two threads. `log` receives dropped answers and troubles.
  explicit DomainGf(gf::UniqueFd connected, ClientLog log = nullptr);
  // Stops both threads and closes the connection. The single object lives
  // until the program ends; other instances (tests) end here.
  virtual ~DomainGf();
  DomainGf(const DomainGf&) = delete;
  DomainGf& operator=(const DomainGf&) = delete;

  // Device list; the answer replaces context->device_root.
  void FindDevicePartition(RecoveryQueryObject* context);
  void FreeDevicePartition(RecoveryQueryObject* context);
  // Adds an image file as a device with one partition.
  ClientResult AddDeviceAndPartition(RecoveryQueryObject* context, const wxString& path);
  // Starts a scan of context->partition for context->kinds.
  ClientResult FindRecoveryDirList(RecoveryQueryObject* context);
  // Releases the helper's findings under `partition`.
  ClientResult DeletePodDirChild(ZqDir* partition);
  void PauseSearch();
  void ResumeSearch();
  void StopSearch();
  void StopRecoveryFile();
  // Shows `file` from a copy at `path`: at once when a copy of the right size
  // is there, else after the helper has made it.
  ClientResult PreviewFile(ZqFile* file, const wxString& path, wxEvtHandler* window);
  // Recovers the ticked files of context->partition into
  // context->output_folder / type / name. Runs on a worker thread and
  // returns when the batch has ended; its events carry the number in
  // context->recovery_batch at its start (see client_thread.h).
  // The same bytes found under two types are copied once, under the more
  // specific type. When the files do not fit into the folder's free space,
  // nothing is sent. Otherwise one type folder is made per type with files
  // to copy, and the files are copied one at a time: each copy's answer says
  // whether (and under which name, "NAME (2).EXT" when the name was taken)
  // the helper wrote it, and is followed by WRITE_FILE_PROGRESS. When the
  // dialog sets gRecoveryFileStatus to 3, the batch waits for the copy in
  // flight, then sends StopRecoveryFile itself and waits for its answer. A
  // type folder it made that stayed empty is removed at the end.
  ClientResult RecoverySelectedFile(RecoveryQueryObject* context);
  void FreeRecoveryDirList(RecoveryQueryObject* context);
  void SendPreviewDataEvent(wxEvtHandler* window, const wxString& path);

  bool user_mode() const { return m_userMode; }
  // The process id of the helper this client started in user mode; -1 for
  // the system service.
  int user_helper_pid() const { return m_userHelper ? m_userHelper->pid : -1; }
  // True once the connection to the helper has ended.
  bool helper_gone() const;
  // Ends the single object (if any) and connects anew as GetInstance does;
  // null with the trouble in `failure` when no helper can be reached.
  static DomainGf* Reconnect(wxString* failure);
  // Where the preview copy of `file` found on `partition` goes: a name in
  // the program's temporary folder that no file of another partition or
  // offset shares.
  static wxString PreviewPath(const ZqDir* partition, const ZqFile* file);

  static DomainGf* gf_;
  static int socket_descriptor;

 private:
  ClientResult _RecoveryFile(ZqFile* file, const wxString& path, const char* name);
  void _ControlSearch(const char* name);
  // Queues one frame for the work thread, unless its body holds the frame
  // marker.
  ClientResult QueueFrame(std::string_view name, std::string_view body);
  void SetRequest(RecoveryQueryObject* context);

  std::unique_ptr<ClientThreadData> m_thread;
  MessageStack m_stack;
  gf::UniqueFd m_socket;
  std::optional<gf::launcher::UserHelper> m_userHelper;
  bool m_userMode = false;
};

// The JSON object of a found file on the wire, with its texts in UTF-8.
std::string ConvertPodFileToJson(const ZqFile* file);

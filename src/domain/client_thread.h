// The helper client's traffic: the records the pages share with it, the
// message stack, the receive and work threads, and the answer handling that
// mirrors the helper's records into the result tree and posts window events.
//
// Threads. The receive thread (DoRecvTask) only cuts the socket's bytes into
// texts and pushes them; when the connection ends it pushes a kHelperGone
// message under everything still queued, so that the answers received before
// are handled first. The work thread (DoWorkTask) is the only consumer of
// the stack: it sends queued frames, handles received texts, builds
// result-tree entries and posts events; pages handle the events on the
// user-interface thread. Any thread may push. Frames reach the socket only
// through SendOnSocket, which serialises writers, so the recovery batch's
// begin frame never interleaves with a frame of the work thread.
//
// Uses wxWidgets' texts, events and threads but no window, so that the
// answer handling can be fuzzed without a display.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "domain/zq_tree.h"

// ------------------------------------------------------------------ events
//
// Every event is a wxCommandEvent with id 0 queued to the target handler.
// GET_DEVICE_LIST: no payload; `device_root` of the context holds the tree.
// ADD_DEVICE_PARTITION: client data = a new device ZqDir with its partition
//   as child, owned by the receiver; none when the helper could not add it.
// SCAN_PARTITION_TASK: integer = percentage; or integer 0 with client data =
//   the first ZqFile of a new type folder (its parent); or integer -1 = end.
//   Integer -2 with a text (a ScanTrouble code, "unreadable" or "gone") comes
//   before the end when the helper could not read the input or its device
//   went away: such a scan did not complete.
// PREVIEW_SELECTED_FILE: client data = a new PreviewRecord owned by the
//   receiver, or none when the picture cannot be read; text = the path of the
//   copy it was read from (see DomainGf::PreviewPath), so that a receiver can
//   drop the late answer to an earlier selection.
// SCAN_CONTROL_ANSWER: the helper has answered a pause, resume or stop;
//   integer = the state it confirms (2 paused, 1 running again, 3 stopped);
//   to the request's scan window. `control_done` is still signalled as well,
//   but a window need not wait on it.
// WRITE_FILE_PROGRESS: one copy of a recovery batch was answered; integer =
//   copies answered so far, extra long = the batch.
// WRITE_FILE_TASK: exactly one per recovery batch, at its end; extra long =
//   the batch. Integer -1 with a translated text when the batch sent nothing
//   (nothing ticked, the files do not fit into the folder's free space, a
//   refused path); otherwise integer 0 with client data = a new
//   RecoveryBatchResult owned by the receiver. It is posted when the batch
//   has ended, never on a helper answer: a StopRecoveryFile answer posts
//   nothing.
// HELPER_GONE: the connection to the helper has ended (it died or was
//   killed); posted once to each window of the current request (scan, device
//   and recovery windows; one handler serving several gets it once). Not
//   posted when the client itself ends the connection (its destructor,
//   ReleaseInstance, Reconnect). After it, frames are dropped quietly.
//
// Recovery events (WRITE_FILE_PROGRESS, WRITE_FILE_TASK) go to the context's
// recovery_window under its window_lock. A dialog clears that window with
// SetRecoveryWindow(context, nullptr) before it is destroyed; the events of
// its batch are then dropped and their payloads freed.
wxDECLARE_EVENT(wxEVT_GET_DEVICE_LIST, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_ADD_DEVICE_PARTITION, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_SCAN_PARTITION_TASK, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_PREVIEW_SELECTED_FILE, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_WRITE_FILE_TASK, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_SCAN_CONTROL_ANSWER, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_WRITE_FILE_PROGRESS, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_HELPER_GONE, wxCommandEvent);

// Integer of a SCAN_PARTITION_TASK event that carries the code of the scan's
// error report (gf::protocol::kScanErrorUnreadable or kScanErrorGone).
constexpr int kScanTroubleEvent = -2;

// How a recovery batch ended.
struct RecoveryBatchResult {
  int32_t batch = 0;
  size_t total = 0;       // files the batch set out to copy (the same bytes once)
  size_t recovered = 0;   // files the helper wrote
  // "type/name" of each file that was not written, in batch order; files
  // never sent because the batch was stopped or the helper went are not here.
  std::vector<wxString> not_recovered;
  bool stopped = false;      // the user stopped it
  bool helper_gone = false;  // the connection ended during the batch
};

// A decoded picture: 3 bytes (R, G, B) per pixel, rows top to bottom.
struct PreviewRecord {
  struct FreeBytes {
    void operator()(unsigned char* bytes) const;
  };
  std::unique_ptr<unsigned char, FreeBytes> data;  // width * height * 3 bytes
  int width = 0;
  int height = 0;
};

// ------------------------------------------------------------------ records

// Status of the running scan: 1 running (set when a scan starts), 2 paused,
// 3 stopped, 4 finished (set by the scan page).
extern std::atomic<int32_t> gOperateFileStatus;
// Status of the recovery batch: 1 running (set when a batch starts), 3
// stopped (set by the recovery dialog).
extern std::atomic<int32_t> gRecoveryFileStatus;
constexpr int32_t kRecoveryStopped = 3;
// Last sequence number sent with a control command; the first sent is 1.
extern std::atomic<int32_t> gTimeStamp;

// The record the pages share with the helper client. Created by the drive
// page; one per run, so answers reach the current pages.
struct RecoveryQueryObject {
  // Targets of the events; set by the pages on the user-interface thread
  // before they ask for anything. A window is a wxEvtHandler.
  wxEvtHandler* preview_window = nullptr;
  wxEvtHandler* recovery_window = nullptr;
  wxEvtHandler* device_window = nullptr;
  wxEvtHandler* scan_window = nullptr;
  // The control hand-shake: a page locks `lock`, asks for a pause, resume or
  // stop, then waits on `control_done`, which the work thread signals under
  // `lock` when the helper has answered (so the signal cannot be missed).
  wxMutex lock;
  wxCondition control_ready{lock};  // created with the record; not used by the client
  wxCondition control_done{lock};
  int32_t kinds = 0;                // 1 photos, 2 media, 4 documents; 0 all
  // Replaced by each device-list answer (work thread; read by the drive page
  // after the event). The drive page releases the previous tree first.
  ZqDir* device_root = nullptr;
  wxString output_folder;           // set by the recovery dialog
  ZqDir* partition = nullptr;       // the chosen partition
  std::atomic<int32_t> pending{0};  // copies of the running recovery batch not yet answered
  // The newest recovery batch: the recovery dialog takes the next number
  // before it starts one; a batch's events carry it.
  std::atomic<int32_t> recovery_batch{0};
  // Guards recovery_window against the dialog going while an event is posted
  // to it; use SetRecoveryWindow.
  std::mutex window_lock;
};

// Sets (or, with null, clears) the target of recovery events.
void SetRecoveryWindow(RecoveryQueryObject* context, wxEvtHandler* window);

// One queued text: a received text, or a complete frame to send.
struct MessageInfo {
  enum Type : int32_t { kToSend = 0, kReceived = 1, kStopWork = 2, kHelperGone = 3 };
  std::string text;
  int32_t reserved = 0;  // always 0
  int32_t type = kToSend;
};
// Last in, first out: the top is the back.
using MessageStack = std::vector<std::unique_ptr<MessageInfo>>;

// Where dropped answers and other client troubles are reported.
using ClientLog = std::function<void(const std::string& line)>;
// Decodes a picture file into a PreviewRecord (none when unreadable).
using PreviewDecoder = std::function<std::unique_ptr<PreviewRecord>(const wxString& path)>;

struct ClientThreadData {
  ClientThreadData(MessageStack* stack, int socket_fd, ClientLog log, PreviewDecoder decoder);

  wxMutex lock;                  // guards *queue
  wxCondition work_ready{lock};  // signalled after each push
  wxCondition spare{lock};       // created with the record; not used
  MessageStack* queue;           // guarded by lock
  int32_t socket;
  // The context of the last operation that set it; answers go to it.
  std::atomic<RecoveryQueryObject*> request{nullptr};

  std::mutex send_lock;          // one writer at a time on `socket`

  // Answers a running recovery batch waits for: it sends one copy at a time,
  // so the answers come in order. Filled by the work thread.
  struct RecoveryAnswers {
    std::mutex lock;
    std::condition_variable changed;  // an answer came, or the helper went
    std::vector<std::string> copies;  // per copy: the path written, "" when none
    int stops = 0;                    // StopRecoveryFile answers
  } recovery_answers;

  // True once the connection has ended; sends then fail quietly.
  std::atomic<bool> helper_gone{false};
  // Set by the owner before it ends the connection itself: that end is not
  // the helper going, and the windows may already be gone.
  std::atomic<bool> closing{false};
  const ClientLog log;
  const PreviewDecoder decode_preview;

  // Threads still running, for an orderly end (tests, a destroyed client).
  std::mutex life_lock;
  std::condition_variable life_changed;
  int running_threads = 0;       // guarded by life_lock
};

// Pushes a message and wakes the work thread.
void PushMessage(ClientThreadData* data, std::unique_ptr<MessageInfo> message);
// Writes one whole frame to the socket; false when the helper is gone.
bool SendOnSocket(ClientThreadData* data, std::string_view frame);

// Thread bodies; the argument is the ClientThreadData. Each counts itself in
// `running_threads` until its thread has fully exited (the creator counts it
// before starting). Run them only on their own threads.
// The receive thread ends when the helper closes the connection; the work
// thread when it takes a kStopWork message.
void DoRecvTask(void* data);
void DoWorkTask(void* data);

// Handles every frame of one received text (work thread).
void HandleReceivedText(ClientThreadData* data, std::string_view text);

// The connection has ended (work thread): marks the client gone, wakes a
// recovery batch and a page waiting on `control_done`, and, unless the owner
// is closing, posts HELPER_GONE to the current request's windows. Once only.
void MarkHelperGone(ClientThreadData* data);

// Decodes the picture at `path` and posts PREVIEW_SELECTED_FILE to `window`.
void SendPreviewDataEvent(ClientThreadData* data, wxEvtHandler* window, const wxString& path);

// Queues an event; without a target it is dropped and a payload the receiver
// would own is released.
void PostClientEvent(wxEvtHandler* target, wxEventType type, int value = 0,
                     void* client_data = nullptr, const wxString& text = wxString(),
                     long extra_long = 0);
// The same to context->recovery_window, under context->window_lock; extra
// long = the batch.
void PostRecoveryEvent(RecoveryQueryObject* context, wxEventType type, int32_t batch, int value,
                       void* client_data = nullptr, const wxString& text = wxString());

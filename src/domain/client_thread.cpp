#include "domain/client_thread.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <rapidjson/document.h>

#include "bridge/protocol.h"

wxDEFINE_EVENT(wxEVT_GET_DEVICE_LIST, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_ADD_DEVICE_PARTITION, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_SCAN_PARTITION_TASK, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_PREVIEW_SELECTED_FILE, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_WRITE_FILE_TASK, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_SCAN_CONTROL_ANSWER, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_WRITE_FILE_PROGRESS, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_HELPER_GONE, wxCommandEvent);

std::atomic<int32_t> gOperateFileStatus{0};
std::atomic<int32_t> gRecoveryFileStatus{0};
std::atomic<int32_t> gTimeStamp{0};

namespace {

namespace protocol = gf::protocol;
using protocol::CommandId;

constexpr size_t kReadSize = 4096;
constexpr int kScanEnded = -1;
constexpr int32_t kScanStopped = 3;

// ---------------------------------------------------------------- helpers

void Log(ClientThreadData* data, const std::string& line) {
  if (data->log) data->log(line);
}

// Drops an answer that cannot be acted on, saying why.
void DropAnswer(ClientThreadData* data, std::string_view frame, const std::string& why) {
  constexpr size_t kShown = 80;
  std::string shown(frame.substr(0, kShown));
  if (frame.size() > kShown) shown += "...";
  Log(data, "dropped helper answer (" + why + "): " + shown);
}

std::optional<rapidjson::Document> ParseObject(std::string_view json, std::string* why) {
  rapidjson::Document document;
  // Iterative: the nesting of a malformed answer cannot exhaust the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
  if (document.HasParseError()) {
    *why = "body is not JSON";
    return std::nullopt;
  }
  if (!document.IsObject()) {
    *why = "body is not a JSON object";
    return std::nullopt;
  }
  return document;
}

// The "children_dir" array of `object`, or null when it has none. A member
// of another type is a shape error.
const rapidjson::Value* ChildrenOf(const rapidjson::Value& object, bool* bad, std::string* why) {
  auto it = object.FindMember("children_dir");
  if (it == object.MemberEnd()) return nullptr;
  if (!it->value.IsArray()) {
    *bad = true;
    *why = "\"children_dir\" is not an array";
    return nullptr;
  }
  return &it->value;
}

// A node for `object` with one child node per element of its "children_dir"
// (one level only), or null with the reason.
std::unique_ptr<ZqDir> ConvertWithChildren(const rapidjson::Value& object, std::string* why) {
  std::unique_ptr<ZqDir> node = ConvertPodDirValueToZqDir(object, why);
  if (!node) return nullptr;
  bool bad = false;
  const rapidjson::Value* children = ChildrenOf(object, &bad, why);
  if (bad) return nullptr;
  if (children) {
    for (const rapidjson::Value& element : children->GetArray()) {
      std::unique_ptr<ZqDir> child = ConvertPodDirValueToZqDir(element, why);
      if (!child) return nullptr;
      ZqDir::AppendChildZqDir(node.get(), child.release());
    }
  }
  return node;
}

RecoveryQueryObject* RequestOrDrop(ClientThreadData* data, std::string_view frame) {
  RecoveryQueryObject* context = data->request.load(std::memory_order_acquire);
  if (!context) DropAnswer(data, frame, "no request is waiting for it");
  return context;
}

// ---------------------------------------------------------------- answers

void HandleDeviceList(ClientThreadData* data, const protocol::Frame& frame) {
  RecoveryQueryObject* context = RequestOrDrop(data, frame.whole);
  if (!context) return;
  // The drive page releases its tree before it asks again; an answer that
  // comes while a tree is still held (a second one for the same request)
  // would orphan that tree, and the page may be reading it.
  if (context->device_root)
    return DropAnswer(data, frame.whole, "the previous device list is still held");
  std::string why;
  std::optional<rapidjson::Document> document = ParseObject(frame.body, &why);
  if (!document) return DropAnswer(data, frame.whole, why);
  bool bad = false;
  const rapidjson::Value* devices = ChildrenOf(*document, &bad, &why);
  if (bad) return DropAnswer(data, frame.whole, why);

  std::unique_ptr<ZqDir> root;
  if (devices) {
    root = ConvertPodDirValueToZqDir(*document, &why);
    if (!root) return DropAnswer(data, frame.whole, "root: " + why);
    for (const rapidjson::Value& element : devices->GetArray()) {
      std::unique_ptr<ZqDir> device = ConvertWithChildren(element, &why);
      if (!device) return DropAnswer(data, frame.whole, "device: " + why);
      ZqDir::AppendChildZqDir(root.get(), device.release());
    }
  }
  context->device_root = root.release();
  PostClientEvent(context->device_window, wxEVT_GET_DEVICE_LIST);
}

void HandleAddedDevice(ClientThreadData* data, const protocol::Frame& frame) {
  RecoveryQueryObject* context = RequestOrDrop(data, frame.whole);
  if (!context) return;
  std::string why;
  std::optional<rapidjson::Document> document = ParseObject(frame.body, &why);
  if (!document) return DropAnswer(data, frame.whole, why);
  if (document->MemberCount() == 0) {
    // The helper could not open the image; the page tells the user.
    Log(data, "the helper could not add the image file");
    PostClientEvent(context->device_window, wxEVT_ADD_DEVICE_PARTITION);
    return;
  }
  std::unique_ptr<ZqDir> device = ConvertWithChildren(*document, &why);
  if (!device) return DropAnswer(data, frame.whole, why);
  PostClientEvent(context->device_window, wxEVT_ADD_DEVICE_PARTITION, 0, device.release());
}

// The type folder of a found file is named after its extension.
wxString ExtensionOf(const wxString& name) { return name.AfterLast('.'); }

void HandleFoundFile(ClientThreadData* data, RecoveryQueryObject* context,
                     const protocol::Frame& frame, std::string_view json) {
  ZqDir* partition = context->partition;
  if (!partition) return DropAnswer(data, frame.whole, "no partition is being scanned");
  std::string why;
  std::optional<rapidjson::Document> document = ParseObject(json, &why);
  if (!document) return DropAnswer(data, frame.whole, why);
  std::unique_ptr<ZqFile> file = ConvertPodFileValueToZqFile(*document, &why);
  if (!file) return DropAnswer(data, frame.whole, why);

  const wxString extension = ExtensionOf(file->name);
  auto found = partition->folders.find(extension);
  if (found == partition->folders.end() || found->second == nullptr) {
    auto* folder = new ZqDir;
    folder->name = extension;
    ZqFile* first = file.release();
    // The folder is complete, first file included, before readers can reach it.
    ZqDir::AppendChildZqFile(folder, first);
    ZqDir::AppendChildZqDir(partition, folder);
    partition->folders[extension] = folder;
    PostClientEvent(context->scan_window, wxEVT_SCAN_PARTITION_TASK, 0, first);
    return;
  }
  ZqDir* folder = found->second;
  if (folder->ticked.load(std::memory_order_relaxed)) file->ticked = 1;
  ZqDir::AppendChildZqFile(folder, file.release());
}

void HandleScanReport(ClientThreadData* data, const protocol::Frame& frame) {
  RecoveryQueryObject* context = RequestOrDrop(data, frame.whole);
  if (!context) return;
  protocol::ScanReport report = protocol::ReadScanReport(frame.body);
  switch (report.kind) {
    case protocol::ScanReportKind::kPercent:
      PostClientEvent(context->scan_window, wxEVT_SCAN_PARTITION_TASK, report.percent);
      return;
    case protocol::ScanReportKind::kFile:
      if (gOperateFileStatus.load() == kScanStopped) break;
      HandleFoundFile(data, context, frame, report.file_json);
      return;
    case protocol::ScanReportKind::kError:
      // The finish frame follows; the page learns first why the scan ends.
      if (report.error_code.empty())
        return DropAnswer(data, frame.whole, "error report without a known code");
      PostClientEvent(context->scan_window, wxEVT_SCAN_PARTITION_TASK, kScanTroubleEvent, nullptr,
                      wxString::FromUTF8(report.error_code.data(), report.error_code.size()));
      return;
    case protocol::ScanReportKind::kFinish:
      if (frame.body.substr(0, 8) == "percent:") {
        return DropAnswer(data, frame.whole, "percentage is not a braced number");
      }
      break;
  }
  PostClientEvent(context->scan_window, wxEVT_SCAN_PARTITION_TASK, kScanEnded);
}

void HandlePreviewCopied(ClientThreadData* data, const protocol::Frame& frame) {
  RecoveryQueryObject* context = RequestOrDrop(data, frame.whole);
  if (!context) return;
  std::optional<std::string_view> path = protocol::BracedText(frame.body);
  if (!path) return DropAnswer(data, frame.whole, "path is not braced");
  SendPreviewDataEvent(data, context->preview_window, WireTextToWx(path->data(), path->size()));
}

// The batch waiting for it counts the copy; it posts the batch's events.
void HandleRecoveredFile(ClientThreadData* data, const protocol::Frame& frame) {
  std::optional<std::string_view> path = protocol::BracedText(frame.body);
  if (!path) return DropAnswer(data, frame.whole, "path is not braced");
  ClientThreadData::RecoveryAnswers& answers = data->recovery_answers;
  std::lock_guard<std::mutex> guard(answers.lock);
  answers.copies.emplace_back(*path);
  answers.changed.notify_all();
}

void HandleRecoveryStopped(ClientThreadData* data, const protocol::Frame&) {
  ClientThreadData::RecoveryAnswers& answers = data->recovery_answers;
  std::lock_guard<std::mutex> guard(answers.lock);
  ++answers.stops;
  answers.changed.notify_all();
}

// The state the helper has confirmed, as the scan page counts it.
int ConfirmedScanState(CommandId command) {
  switch (command) {
    case CommandId::kPauseSearch: return 2;
    case CommandId::kResumeSearch: return 1;
    default: return 3;
  }
}

void HandleControlAnswer(ClientThreadData* data, const protocol::Frame& frame) {
  RecoveryQueryObject* context = RequestOrDrop(data, frame.whole);
  if (!context) return;
  {
    wxMutexLocker locked(context->lock);
    context->control_done.Signal();
  }
  PostClientEvent(context->scan_window, wxEVT_SCAN_CONTROL_ANSWER, ConfirmedScanState(frame.command));
}

void HandleFrame(ClientThreadData* data, std::string_view text) {
  const protocol::Frame frame = protocol::RecognizeFrame(text, protocol::kClientRecognitionOrder);
  switch (frame.command) {
    case CommandId::kGetDeviceList: return HandleDeviceList(data, frame);
    case CommandId::kFindRecoveryDirList: return HandleScanReport(data, frame);
    case CommandId::kAddDeviceAndPartition: return HandleAddedDevice(data, frame);
    case CommandId::kPreviewSelectedFile: return HandlePreviewCopied(data, frame);
    case CommandId::kRecoverySelectedFile: return HandleRecoveredFile(data, frame);
    case CommandId::kStopRecoveryFile: return HandleRecoveryStopped(data, frame);
    case CommandId::kPauseSearch:
    case CommandId::kResumeSearch:
    case CommandId::kStopSearch: return HandleControlAnswer(data, frame);
    case CommandId::kFreeSubPodDir:
    case CommandId::kFreeDevicePartition:
    case CommandId::kRecoverySelectedFileBegin:
    case CommandId::kUnknown: return;  // not an answer the helper sends
  }
}

// ---------------------------------------------------------------- threads

// Counts the calling thread out of `running_threads` when the thread itself
// ends. A TaskThread is detached: after its body returns, the framework still
// destroys the thread object and updates its own thread registry. Counting out
// at the end of the body would let the owner go on, and at the program's end
// tear that registry down, while the thread is still inside it. Thread-local
// objects are destroyed by the C library as the thread exits, after all of
// that, so the owner resumes only when the framework is done with the thread.
class ThreadExitNotice {
 public:
  ~ThreadExitNotice() {
    if (!data_) return;
    std::lock_guard<std::mutex> guard(data_->life_lock);
    --data_->running_threads;
    data_->life_changed.notify_all();
  }
  void Watch(ClientThreadData* data) { data_ = data; }

 private:
  ClientThreadData* data_ = nullptr;
};

// Only ever called on a client thread, once, at the start of its body.
void CountOutAtThreadExit(ClientThreadData* data) {
  thread_local ThreadExitNotice notice;
  notice.Watch(data);
}

std::unique_ptr<MessageInfo> TakeTop(ClientThreadData* data) {
  wxMutexLocker locked(data->lock);
  while (data->queue->empty()) data->work_ready.Wait();
  std::unique_ptr<MessageInfo> top = std::move(data->queue->back());
  data->queue->pop_back();
  return top;
}

}  // namespace

void SetRecoveryWindow(RecoveryQueryObject* context, wxEvtHandler* window) {
  std::lock_guard<std::mutex> guard(context->window_lock);
  context->recovery_window = window;
}

void PreviewRecord::FreeBytes::operator()(unsigned char* bytes) const { std::free(bytes); }

ClientThreadData::ClientThreadData(MessageStack* stack, int socket_fd, ClientLog log_sink,
                                   PreviewDecoder decoder)
    : queue(stack), socket(socket_fd), log(std::move(log_sink)), decode_preview(std::move(decoder)) {}

void PushMessage(ClientThreadData* data, std::unique_ptr<MessageInfo> message) {
  wxMutexLocker locked(data->lock);
  data->queue->push_back(std::move(message));
  data->work_ready.Signal();
}

bool SendOnSocket(ClientThreadData* data, std::string_view frame) {
  if (data->helper_gone.load()) return false;
  std::lock_guard<std::mutex> guard(data->send_lock);
  while (!frame.empty()) {
    // MSG_NOSIGNAL: a helper that has gone must not end the program.
    ssize_t sent = send(data->socket, frame.data(), frame.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    frame.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void DoRecvTask(void* argument) {
  auto* data = static_cast<ClientThreadData*>(argument);
  CountOutAtThreadExit(data);
  protocol::FrameStreamAssembler assembler(protocol::Receiver::kClient);
  char buffer[kReadSize];
  for (;;) {
    ssize_t got = recv(data->socket, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The helper is gone; nothing more will come.
      Log(data, got == 0 ? "the helper closed the connection"
                         : std::string("reading from the helper failed: ") + std::strerror(errno));
      if (!data->closing.load()) {
        // Under everything queued: the answers that came first are handled first.
        auto gone = std::make_unique<MessageInfo>();
        gone->type = MessageInfo::kHelperGone;
        wxMutexLocker locked(data->lock);
        data->queue->insert(data->queue->begin(), std::move(gone));
        data->work_ready.Signal();
      }
      return;
    }
    protocol::FrameStreamAssembler::Result result =
        assembler.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    if (result.dropped_oversize) Log(data, "dropped an oversized text from the helper");
    if (result.text) {
      auto message = std::make_unique<MessageInfo>();
      message->text = std::move(*result.text);
      message->type = MessageInfo::kReceived;
      PushMessage(data, std::move(message));
    }
  }
}

void DoWorkTask(void* argument) {
  auto* data = static_cast<ClientThreadData*>(argument);
  CountOutAtThreadExit(data);
  for (;;) {
    std::unique_ptr<MessageInfo> message = TakeTop(data);
    switch (message->type) {
      case MessageInfo::kStopWork: return;
      case MessageInfo::kToSend: SendOnSocket(data, message->text); break;
      case MessageInfo::kReceived: HandleReceivedText(data, message->text); break;
      case MessageInfo::kHelperGone: MarkHelperGone(data); break;
      default: break;
    }
  }
}

void HandleReceivedText(ClientThreadData* data, std::string_view text) {
  for (std::string_view frame : protocol::CutIntoFrames(text)) HandleFrame(data, frame);
}

void SendPreviewDataEvent(ClientThreadData* data, wxEvtHandler* window, const wxString& path) {
  std::unique_ptr<PreviewRecord> record;
  if (data->decode_preview) record = data->decode_preview(path);
  if (!record) Log(data, "cannot read the preview picture " + WxToWireText(path));
  PostClientEvent(window, wxEVT_PREVIEW_SELECTED_FILE, 0, record.release(), path);
}

void MarkHelperGone(ClientThreadData* data) {
  if (data->helper_gone.exchange(true)) return;
  {
    ClientThreadData::RecoveryAnswers& answers = data->recovery_answers;
    std::lock_guard<std::mutex> guard(answers.lock);
    answers.changed.notify_all();
  }
  RecoveryQueryObject* context = data->request.load(std::memory_order_acquire);
  if (data->closing.load() || !context) return;
  {
    // No answer will release a page waiting for one.
    wxMutexLocker locked(context->lock);
    context->control_done.Broadcast();
  }
  std::vector<wxEvtHandler*> told;
  auto tell = [&told](wxEvtHandler* window) {
    if (!window || std::find(told.begin(), told.end(), window) != told.end()) return;
    told.push_back(window);
    PostClientEvent(window, wxEVT_HELPER_GONE);
  };
  tell(context->scan_window);
  tell(context->device_window);
  std::lock_guard<std::mutex> guard(context->window_lock);
  tell(context->recovery_window);
}

void PostClientEvent(wxEvtHandler* target, wxEventType type, int value, void* client_data,
                     const wxString& text, long extra_long) {
  if (!target) {
    if (type == wxEVT_ADD_DEVICE_PARTITION) delete static_cast<ZqDir*>(client_data);
    if (type == wxEVT_PREVIEW_SELECTED_FILE) delete static_cast<PreviewRecord*>(client_data);
    if (type == wxEVT_WRITE_FILE_TASK) delete static_cast<RecoveryBatchResult*>(client_data);
    return;
  }
  auto* event = new wxCommandEvent(type, 0);
  event->SetInt(value);
  event->SetClientData(client_data);
  event->SetExtraLong(extra_long);
  if (!text.empty()) event->SetString(text);
  wxQueueEvent(target, event);
}

void PostRecoveryEvent(RecoveryQueryObject* context, wxEventType type, int32_t batch, int value,
                       void* client_data, const wxString& text) {
  std::lock_guard<std::mutex> guard(context->window_lock);
  PostClientEvent(context->recovery_window, type, value, client_data, text, batch);
}

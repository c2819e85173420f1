#include "domain/domain_gf.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "bridge/protocol.h"
#include "common/app_util.h"
#include "common/file_util.h"
#include "common/image_util.h"
#include "common/task_thread.h"
#include "domain/app_config.h"
#include "domain/linux/system_log.h"
#include "domain/product_info.h"

namespace protocol = gf::protocol;

DomainGf* DomainGf::gf_ = nullptr;
int DomainGf::socket_descriptor = -1;

namespace {

constexpr int kNothingSent = -1;
constexpr int32_t kRunning = 1;
constexpr int32_t kRecoveryStopped = 3;
constexpr int kFolderMode = 0777;
constexpr auto kThreadEndWait = std::chrono::seconds(10);

std::optional<gf::domain::HelperConnectOptions>& ConnectOptionsSlot() {
  static std::optional<gf::domain::HelperConnectOptions> options;
  return options;
}

std::unique_ptr<PreviewRecord> DecodeWithImageUtil(const wxString& path) {
  auto record = std::make_unique<PreviewRecord>();
  record->data.reset(ImageUtil::GetImageRGBData(path, &record->width, &record->height));
  if (!record->data) return nullptr;
  return record;
}

// Starts one client thread; it is counted as running before it starts.
void StartClientThread(ClientThreadData* data, TaskThread::Callback body) {
  {
    std::lock_guard<std::mutex> guard(data->life_lock);
    ++data->running_threads;
  }
  if (!(new TaskThread(data, body, nullptr, nullptr))->Execute()) {
    if (data->log) data->log("cannot start a helper client thread");
    std::lock_guard<std::mutex> guard(data->life_lock);
    --data->running_threads;
  }
}

struct BatchEntry {
  ZqFile* file;
  wxString path;
};

wxString NothingSelectedText() { return wxGetTranslation("Nothing selected.", "language"); }

}  // namespace

std::string ConvertPodFileToJson(const ZqFile* file) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto text = [&](const char* key, const wxString& value) {
    const std::string bytes = WxToWireText(value);
    writer.Key(key);
    writer.String(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
  };
  writer.StartObject();
  text("name", file->name);
  text("dir", file->dir);
  text("path", file->path);
  writer.Key("offset");
  writer.Uint64(file->offset);
  writer.Key("size");
  writer.Uint64(file->size);
  writer.Key("block_size");
  writer.Uint64(file->block_size);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// ------------------------------------------------------------ the instance

gf::domain::HelperConnectOptions DomainGf::DefaultConnectOptions() {
  const std::string program_dir = WxToWireText(AppUtil::getAppRunDirectory());
  gf::domain::HelperConnectOptions options;
  options.system.install_script = program_dir + "/" + gf::domain::kInstallScriptName;
  options.helper_program = program_dir + "/GleanfieldHelper";
  options.version_file = WxToWireText(kAppSupportDir + "/version.txt");
  options.version = WxToWireText(GetProductVersion());
  options.user_log_path = WxToWireText(kAppSupportDir + "/GleanfieldHelper.log");
  return options;
}

void DomainGf::SetConnectOptions(const gf::domain::HelperConnectOptions& options) {
  ConnectOptionsSlot() = options;
}

DomainGf* DomainGf::GetInstance() {
  wxString failure;
  DomainGf* instance = TryGetInstance(&failure);
  if (!instance) std::exit(1);
  return instance;
}

DomainGf* DomainGf::TryGetInstance(wxString* failure) {
  if (gf_) return gf_;
  const gf::domain::HelperConnectOptions options =
      ConnectOptionsSlot() ? *ConnectOptionsSlot() : DefaultConnectOptions();
  std::string last_line;
  gf::domain::HelperLink link =
      gf::domain::ConnectToHelperService(options, [&last_line](const std::string& line) {
        gf::domain::SystemLogLine(line);
        last_line = line;
      });
  if (link.fatal || !link.socket) {
    if (failure) *failure = wxString::FromUTF8(last_line.c_str());
    return nullptr;
  }
  socket_descriptor = link.socket.get();
  gf_ = new DomainGf(std::move(link.socket), gf::domain::SystemLogLine);
  gf_->m_userHelper = std::move(link.user_helper);
  gf_->m_userMode = link.user_mode;
  return gf_;
}

void DomainGf::ReleaseInstance() {
  delete gf_;  // the destructor clears gf_
  socket_descriptor = -1;
}

DomainGf::DomainGf(gf::UniqueFd connected, ClientLog log) : m_socket(std::move(connected)) {
  m_thread = std::make_unique<ClientThreadData>(&m_stack, m_socket.get(), std::move(log),
                                                DecodeWithImageUtil);
  StartClientThread(m_thread.get(), DoWorkTask);
  StartClientThread(m_thread.get(), DoRecvTask);
}

DomainGf::~DomainGf() {
  // The receive thread ends when its reads fail; the work thread on its stop
  // message (taken before anything still queued, which is dropped).
  shutdown(m_socket.get(), SHUT_RDWR);
  auto stop = std::make_unique<MessageInfo>();
  stop->type = MessageInfo::kStopWork;
  PushMessage(m_thread.get(), std::move(stop));
  std::unique_lock<std::mutex> lock(m_thread->life_lock);
  if (!m_thread->life_changed.wait_for(lock, kThreadEndWait,
                                       [this] { return m_thread->running_threads == 0; })) {
    // A thread is stuck; leave it its data rather than free it under it.
    lock.release();
    (void)m_thread.release();
    (void)m_socket.release();
  }
  if (gf_ == this) gf_ = nullptr;
}

// ------------------------------------------------------------ operations

ClientResult DomainGf::QueueFrame(std::string_view name, std::string_view body) {
  ClientResult result;
  if (body.find(protocol::kFrameMarker) != std::string_view::npos) {
    // The helper would cut the frame at the marker and act on the rest.
    result.ok = false;
    result.error = wxString::Format("cannot send %s: a path or name holds \"COMMAND:\"",
                                    wxString::FromUTF8(name.data(), name.size()));
    if (m_thread->log) m_thread->log(WxToWireText(result.error));
    return result;
  }
  auto message = std::make_unique<MessageInfo>();
  message->text = protocol::WriteFrame(name, body);
  message->type = MessageInfo::kToSend;
  PushMessage(m_thread.get(), std::move(message));
  return result;
}

void DomainGf::SetRequest(RecoveryQueryObject* context) {
  m_thread->request.store(context, std::memory_order_release);
}

void DomainGf::FindDevicePartition(RecoveryQueryObject* context) {
  SetRequest(context);
  QueueFrame("GetDeviceList", "{}");
}

void DomainGf::FreeDevicePartition(RecoveryQueryObject*) { QueueFrame("FreeDevicePartition", "{}"); }

ClientResult DomainGf::AddDeviceAndPartition(RecoveryQueryObject* context, const wxString& path) {
  const std::string body = protocol::BracedBody(WxToWireText(path));
  if (body.find(protocol::kFrameMarker) == std::string::npos) SetRequest(context);
  return QueueFrame("AddDeviceAndPartition", body);
}

ClientResult DomainGf::FindRecoveryDirList(RecoveryQueryObject* context) {
  if (!context->partition) {
    return ClientResult{false, "no partition chosen"};
  }
  const std::string body = protocol::BracedBody(std::to_string(context->kinds) + ":" +
                                                WxToWireText(context->partition->path));
  if (body.find(protocol::kFrameMarker) != std::string::npos) {
    return QueueFrame("FindRecoveryDirList", body);  // refused, with its message
  }
  gOperateFileStatus = kRunning;
  SetRequest(context);
  return QueueFrame("FindRecoveryDirList", body);
}

ClientResult DomainGf::DeletePodDirChild(ZqDir* partition) {
  return QueueFrame("FreeSubPodDir", protocol::BracedBody(WxToWireText(partition->path)));
}

void DomainGf::_ControlSearch(const char* name) {
  QueueFrame(name, protocol::BracedNumberBody(++gTimeStamp));
}

void DomainGf::PauseSearch() { _ControlSearch("PauseSearch"); }
void DomainGf::ResumeSearch() { _ControlSearch("ResumeSearch"); }
void DomainGf::StopSearch() { _ControlSearch("StopSearch"); }
void DomainGf::StopRecoveryFile() { _ControlSearch("StopRecoveryFile"); }

ClientResult DomainGf::_RecoveryFile(ZqFile* file, const wxString& path, const char* name) {
  const wxString previous = file->path;
  file->path = path;
  ClientResult result = QueueFrame(name, ConvertPodFileToJson(file));
  if (!result) file->path = previous;  // nothing was asked for
  return result;
}

ClientResult DomainGf::PreviewFile(ZqFile* file, const wxString& path, wxEvtHandler* window) {
  if (wxFileName::FileExists(path) && wxFileName::GetSize(path) == wxULongLong(file->size)) {
    SendPreviewDataEvent(window, path);
    return ClientResult{};
  }
  return _RecoveryFile(file, path, "PreviewSelectedFile");
}

void DomainGf::SendPreviewDataEvent(wxEvtHandler* window, const wxString& path) {
  ::SendPreviewDataEvent(m_thread.get(), window, path);
}

void DomainGf::FreeRecoveryDirList(RecoveryQueryObject*) {}

ClientResult DomainGf::RecoverySelectedFile(RecoveryQueryObject* context) {
  gRecoveryFileStatus = kRunning;
  ZqDir* partition = context->partition;
  if (!partition || partition->tick_state == 0) {
    PostClientEvent(context->recovery_window, wxEVT_WRITE_FILE_TASK, kNothingSent, nullptr,
                    NothingSelectedText());
    return ClientResult{};
  }
  std::vector<BatchEntry> batch;
  for (ZqDir* folder = partition->first_child; folder && gRecoveryFileStatus != kRecoveryStopped;
       folder = folder->next) {
    if (folder->tick_state == 0) continue;
    const wxString folder_path = context->output_folder + "/" + folder->name + "/";
    FileUtil::Mkdir(folder_path, kFolderMode);
    for (ZqFile* file = folder->first_file; file && gRecoveryFileStatus != kRecoveryStopped;
         file = file->next) {
      if (file->ticked) batch.push_back(BatchEntry{file, folder_path + file->name});
    }
  }
  for (const BatchEntry& entry : batch) {
    if (WxToWireText(entry.path).find(protocol::kFrameMarker) != std::string::npos) {
      // Refuse the whole batch before anything reaches the helper.
      ClientResult refused{false, "cannot recover into a folder whose path holds \"COMMAND:\""};
      if (m_thread->log) m_thread->log(WxToWireText(refused.error));
      PostClientEvent(context->recovery_window, wxEVT_WRITE_FILE_TASK, kNothingSent, nullptr,
                      refused.error);
      return refused;
    }
  }
  context->pending = static_cast<int32_t>(batch.size());
  if (batch.empty()) {
    PostClientEvent(context->recovery_window, wxEVT_WRITE_FILE_TASK, kNothingSent, nullptr,
                    NothingSelectedText());
    return ClientResult{};
  }
  SetRequest(context);
  // Straight to the socket, so that it is ahead of the batch's frames.
  SendOnSocket(m_thread.get(),
               protocol::WriteFrame("kRecoverySelectedFileBegin",
                                    protocol::BracedNumberBody(static_cast<int32_t>(batch.size()))));
  for (const BatchEntry& entry : batch) {
    if (gRecoveryFileStatus == kRecoveryStopped) break;
    _RecoveryFile(entry.file, entry.path, "RecoverySelectedFile");
  }
  return ClientResult{};
}

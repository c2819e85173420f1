#include "domain/domain_gf.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "bridge/protocol.h"
#include "common/app_util.h"
#include "common/file_util.h"
#include "common/image_util.h"
#include "common/recovery_plan.h"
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

DomainGf* DomainGf::Reconnect(wxString* failure) {
  ReleaseInstance();
  return TryGetInstance(failure);
}

bool DomainGf::helper_gone() const { return m_thread->helper_gone.load(); }

wxString DomainGf::PreviewPath(const ZqDir* partition, const ZqFile* file) {
  // FNV-1a: the same partition path gives the same name in every run.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : WxToWireText(partition ? partition->path : wxString())) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return kAppTempDir + "/" + wxString::Format("%016llx-%llu-", static_cast<unsigned long long>(hash),
                                              static_cast<unsigned long long>(file->offset)) +
         file->name;
}

DomainGf::DomainGf(gf::UniqueFd connected, ClientLog log) : m_socket(std::move(connected)) {
  m_thread = std::make_unique<ClientThreadData>(&m_stack, m_socket.get(), std::move(log),
                                                DecodeWithImageUtil);
  StartClientThread(m_thread.get(), DoWorkTask);
  StartClientThread(m_thread.get(), DoRecvTask);
}

DomainGf::~DomainGf() {
  // The receive thread ends when its reads fail; the work thread on its stop
  // message (taken before anything still queued, which is dropped). This end
  // is not the helper going: no window hears of it.
  m_thread->closing = true;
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

// ------------------------------------------------------------ recovery batch

namespace {

// After a StopRecoveryFile answer that the batch did not ask for, the answer
// of the copy in flight follows within moments (the helper's frames leave a
// last-in, first-out stack); this long without it means the stop came first
// and the copy never ran.
constexpr auto kQuietAfterStop = std::chrono::milliseconds(500);
// The helper answers a stop at once; past this it is taken as stuck and the
// batch ends without its answer, so the dialog is not held forever.
constexpr auto kStopAnswerWait = std::chrono::seconds(30);

// One ticked file of the batch and where it goes.
struct BatchFile {
  gf::PlannedFile plan;
  const ZqFile* file = nullptr;
  wxString path;  // output folder / type / name
};

enum class CopyAnswer { kAnswered, kNeverRan, kHelperGone };

// Clears what an earlier batch left, so that answers belong to this one.
void ResetRecoveryAnswers(ClientThreadData* data) {
  ClientThreadData::RecoveryAnswers& answers = data->recovery_answers;
  std::lock_guard<std::mutex> guard(answers.lock);
  answers.copies.clear();
  answers.stops = 0;
}

// Waits for the answer to the one copy in flight.
CopyAnswer AwaitCopyAnswer(ClientThreadData* data, std::string* written) {
  ClientThreadData::RecoveryAnswers& answers = data->recovery_answers;
  std::unique_lock<std::mutex> lock(answers.lock);
  auto answered = [&] { return !answers.copies.empty() || data->helper_gone.load(); };
  if (answers.stops > 0) {
    // A stop sent by someone else: the helper drops copies that come after it.
    if (!answers.changed.wait_for(lock, kQuietAfterStop, answered)) return CopyAnswer::kNeverRan;
  } else {
    answers.changed.wait(lock, [&] { return answered() || answers.stops > 0; });
    if (answers.copies.empty() && !data->helper_gone.load()) {
      lock.unlock();
      return AwaitCopyAnswer(data, written);  // a stop came: wait the short way
    }
  }
  if (answers.copies.empty()) return CopyAnswer::kHelperGone;
  *written = std::move(answers.copies.front());
  answers.copies.erase(answers.copies.begin());
  return CopyAnswer::kAnswered;
}

// Waits for the answer to the batch's own StopRecoveryFile; false when the
// helper went (or is stuck) first.
bool AwaitStopAnswer(ClientThreadData* data, int stops_before) {
  ClientThreadData::RecoveryAnswers& answers = data->recovery_answers;
  std::unique_lock<std::mutex> lock(answers.lock);
  return answers.changed.wait_for(lock, kStopAnswerWait, [&] {
    return answers.stops > stops_before || data->helper_gone.load();
  }) && answers.stops > stops_before;
}

int StopsSoFar(ClientThreadData* data) {
  std::lock_guard<std::mutex> guard(data->recovery_answers.lock);
  return data->recovery_answers.stops;
}

// Every ticked file of every ticked type folder, in tree order.
std::vector<BatchFile> TickedFiles(const ZqDir* partition) {
  std::vector<BatchFile> ticked;
  for (ZqDir* folder = partition->first_child; folder; folder = folder->next) {
    if (folder->tick_state == 0) continue;
    for (ZqFile* file = folder->first_file; file; file = file->next) {
      if (!file->ticked) continue;
      BatchFile entry;
      entry.plan.type = WxToWireText(folder->name);
      entry.plan.name = WxToWireText(file->name);
      entry.plan.offset = file->offset;
      entry.plan.size = file->size;
      entry.plan.source = ticked.size();
      entry.file = file;
      ticked.push_back(std::move(entry));
    }
  }
  return ticked;
}

// The files to copy: the same bytes once, under the more specific type.
std::vector<BatchFile> FilesToCopy(const std::vector<BatchFile>& ticked, const wxString& folder) {
  std::vector<gf::PlannedFile> plans;
  for (const BatchFile& entry : ticked) plans.push_back(entry.plan);
  std::vector<BatchFile> batch;
  for (gf::PlannedFile& plan : gf::OneFilePerByteRange(plans)) {
    BatchFile entry = ticked[plan.source];
    entry.plan = std::move(plan);
    entry.path = folder + "/" + WireTextToWx(entry.plan.type.data(), entry.plan.type.size()) +
                 "/" + entry.file->name;
    batch.push_back(std::move(entry));
  }
  return batch;
}

wxString NoRoomText(const gf::SpaceCheck& space) {
  return wxString::Format(
      wxGetTranslation("The ticked files need %s, but the folder has only %s free.", "language"),
      FileUtil::ZLGetFormatSizeFromBytes(space.needed),
      FileUtil::ZLGetFormatSizeFromBytes(space.available));
}

// The frame that has the helper copy `entry` to its path.
std::string CopyFrame(const BatchFile& entry) {
  ZqFile target;
  target.name = entry.file->name;
  target.dir = entry.file->dir;
  target.path = entry.path;
  target.offset = entry.file->offset;
  target.size = entry.file->size;
  target.block_size = entry.file->block_size;
  return protocol::WriteFrame("RecoverySelectedFile", ConvertPodFileToJson(&target));
}

}  // namespace

ClientResult DomainGf::RecoverySelectedFile(RecoveryQueryObject* context) {
  const int32_t batch_id = context->recovery_batch.load();
  gRecoveryFileStatus = kRunning;
  ClientThreadData* data = m_thread.get();
  auto end_without_sending = [&](const wxString& text) {
    PostRecoveryEvent(context, wxEVT_WRITE_FILE_TASK, batch_id, kNothingSent, nullptr, text);
  };
  auto result = std::make_unique<RecoveryBatchResult>();
  result->batch = batch_id;
  if (data->helper_gone.load()) {
    result->helper_gone = true;
    PostRecoveryEvent(context, wxEVT_WRITE_FILE_TASK, batch_id, 0, result.release());
    return ClientResult{};
  }
  ZqDir* partition = context->partition;
  if (!partition || partition->tick_state == 0) {
    end_without_sending(NothingSelectedText());
    return ClientResult{};
  }
  const std::vector<BatchFile> batch = FilesToCopy(TickedFiles(partition), context->output_folder);
  if (batch.empty()) {
    end_without_sending(NothingSelectedText());
    return ClientResult{};
  }
  for (const BatchFile& entry : batch) {
    if (WxToWireText(entry.path).find(protocol::kFrameMarker) != std::string::npos) {
      // Refuse the whole batch before anything reaches the helper.
      ClientResult refused{false, "cannot recover into a folder whose path holds \"COMMAND:\""};
      if (data->log) data->log(WxToWireText(refused.error));
      end_without_sending(refused.error);
      return refused;
    }
  }
  std::vector<gf::PlannedFile> plans;
  for (const BatchFile& entry : batch) plans.push_back(entry.plan);
  // Without an answer from the folder's file system the copies go ahead:
  // each one that fails is reported.
  std::optional<gf::SpaceCheck> space =
      gf::CheckFreeSpace(WxToWireText(context->output_folder), plans, 0);
  if (space && !space->fits()) {
    end_without_sending(NoRoomText(*space));
    return ClientResult{};
  }

  std::vector<wxString> created_folders;
  for (const BatchFile& entry : batch) {
    const wxString folder = entry.path.BeforeLast('/');
    if (std::find(created_folders.begin(), created_folders.end(), folder) != created_folders.end())
      continue;
    if (FileUtil::Mkdir(folder, kFolderMode)) created_folders.push_back(folder);
  }

  SetRequest(context);
  ResetRecoveryAnswers(data);
  result->total = batch.size();
  context->pending = static_cast<int32_t>(batch.size());
  // Straight to the socket, like every frame of the batch, so that each
  // answer belongs to the one copy in flight. The helper takes separate texts
  // newest first: a first copy sent apart from the begin frame could run
  // before it, still under an earlier batch's stop, and never be answered.
  // In one text the two frames run in order.
  std::string begin = protocol::WriteFrame(
      "kRecoverySelectedFileBegin", protocol::BracedNumberBody(static_cast<int32_t>(batch.size())));
  bool lost = false;
  for (const BatchFile& entry : batch) {
    if (gRecoveryFileStatus == kRecoveryStopped) {
      result->stopped = true;
      break;
    }
    if (!SendOnSocket(data, begin + CopyFrame(entry))) {
      lost = true;
      break;
    }
    begin.clear();
    std::string written;
    const CopyAnswer answer = AwaitCopyAnswer(data, &written);
    if (answer == CopyAnswer::kHelperGone) {
      lost = true;
      break;
    }
    if (answer == CopyAnswer::kNeverRan) {
      result->stopped = true;
      break;
    }
    --context->pending;
    if (written.empty()) {
      result->not_recovered.push_back(WireTextToWx(entry.plan.type.data(), entry.plan.type.size()) +
                                      "/" + entry.file->name);
    } else {
      ++result->recovered;
    }
    const size_t answered = result->recovered + result->not_recovered.size();
    PostRecoveryEvent(context, wxEVT_WRITE_FILE_PROGRESS, batch_id, static_cast<int>(answered));
  }
  if (result->stopped && !lost) {
    const int stops_before = StopsSoFar(data);
    if (SendOnSocket(data, protocol::WriteFrame("StopRecoveryFile",
                                                protocol::BracedNumberBody(++gTimeStamp)))) {
      AwaitStopAnswer(data, stops_before);
    }
  }
  result->helper_gone = lost || data->helper_gone.load();
  context->pending = 0;
  // A type folder made for files that were not written would look like a result.
  for (const wxString& folder : created_folders) ::rmdir(folder.fn_str());
  PostRecoveryEvent(context, wxEVT_WRITE_FILE_TASK, batch_id, 0, result.release());
  return ClientResult{};
}

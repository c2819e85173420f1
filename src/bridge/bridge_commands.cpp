// The dispatcher's commands: each received frame is recognised by name and
// run here, on the dispatcher thread. Frames whose body does not have the
// form its command needs are not run; each such frame gets one log line.

#include <charconv>

#include "bridge/bridge_server.h"
#include "bridge/linux/scoped_fs_identity.h"

using gf::protocol::CommandId;
using gf::protocol::Frame;

namespace {

// The catalogue is built with this recovery type; the listing ignores it.
constexpr int kCatalogueRecoveryType = 8;

void LogMalformed(CommandId command, std::string_view why) {
  std::string line = "malformed ";
  line.append(gf::protocol::CommandName(command)).append(" frame not run: ").append(why);
  LogHelperLine(line);
}

// The dispatcher queues its own answers without signalling: it looks at the
// stack again before it waits.
void Answer(DhThreadData* data, CommandId command, std::string_view body) {
  QueueFrame(data, gf::protocol::CommandName(command), gf::protocol::WriteFrame(command, body),
             false);
}

bool LiesUnder(const sPodDir* node, const sPodDir* root) {
  for (; node; node = node->parent) {
    if (node == root) return true;
  }
  return false;
}

bool ScanActive(const DhThreadData* data) {
  int32_t state = data->scan_state.load();
  return state == kScanRunning || state == kScanPaused || state == kScanStopping;
}

void RunGetDeviceList(DhThreadData* data) {
  CardGleanfieldService* service = data->service;
  sPodDir* root = service->ops.GetDeviceList
                      ? service->ops.GetDeviceList(service, kCatalogueRecoveryType)
                      : nullptr;
  if (!root) {
    // The mount table could not be read (the service said why): the client
    // still gets a catalogue, one without devices.
    root = new sPodDir();
    root->name = "root";
  }
  // The catalogue replaced is released (after stopping a scan on one of its
  // partitions): kept, it would hold its memory and its open devices until
  // the daemon ends.
  if (data->device_list && data->device_list != root) ReleaseCatalogue(data);
  data->device_list = root;
  Answer(data, CommandId::kGetDeviceList, ConvertPodDirToJson(root));
}

void RunAddDeviceAndPartition(DhThreadData* data, std::string_view body) {
  constexpr CommandId kCommand = CommandId::kAddDeviceAndPartition;
  // Always answered: "{}" tells the client that nothing was added.
  std::optional<std::string_view> path = gf::protocol::BracedText(body);
  if (!path || path->empty()) {
    LogMalformed(kCommand, "the body is not a braced path");
    Answer(data, kCommand, "{}");
    return;
  }
  if (!data->device_list) {
    LogMalformed(kCommand, "no catalogue yet (GetDeviceList first)");
    Answer(data, kCommand, "{}");
    return;
  }
  CardGleanfieldService* service = data->service;
  sPodDir* device = nullptr;
  {
    // The image is opened as the client, so it can add only what it may read.
    gf::bridge::ScopedFsIdentity identity(data->uid, data->gid);
    if (!identity.active()) {
      LogHelperLine("AddDeviceAndPartition: cannot take the client's file-system identity");
    } else if (service->ops.AddDeviceAndPartition) {
      device = service->ops.AddDeviceAndPartition(data->device_list, std::string(*path));
    }
  }
  Answer(data, kCommand, device ? ConvertPodDirToJson(device) : std::string("{}"));
}

void RunFreeSubPodDir(DhThreadData* data, std::string_view body) {
  std::optional<std::string_view> path = gf::protocol::BracedText(body);
  if (!path) {
    LogMalformed(CommandId::kFreeSubPodDir, "the body is not a braced path");
    return;
  }
  sPodDir* partition = data->device_list ? FindPartition(data->device_list, *path) : nullptr;
  if (!partition) return;
  // The scan thread appends under its partition; it must be done first.
  if (data->scan_partition.load() == partition) StopAndJoinScan(data);
  if (data->service->ops.FreeSubPodDir) data->service->ops.FreeSubPodDir(partition);
}

void RunFreeDevicePartition(DhThreadData* data) {
  if (!data->device_list) return;
  ReleaseCatalogue(data);
}

void RunFindRecoveryDirList(DhThreadData* data, std::string_view body) {
  constexpr CommandId kCommand = CommandId::kFindRecoveryDirList;
  std::optional<std::string_view> inner = gf::protocol::BracedText(body);
  size_t colon = inner ? inner->find(':') : std::string_view::npos;
  int32_t kinds = 0;
  sPodDir* partition = nullptr;
  if (colon != std::string_view::npos) {
    std::string_view digits = inner->substr(0, colon);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), kinds);
    if (error == std::errc() && end == digits.data() + digits.size() && data->device_list) {
      partition = FindPartition(data->device_list, inner->substr(colon + 1));
    }
  }
  if (!partition) {
    // No scan starts; the finish frame alone keeps the client from waiting.
    LogMalformed(kCommand, "the body names no partition of the catalogue as kinds:path");
    QueueFrame(data, gf::protocol::CommandName(kCommand), gf::protocol::WriteScanFinishFrame(),
               false);
    return;
  }
  if (ScanActive(data)) {
    // The running scan's own finish frame will come; two scans would write
    // into the same tree.
    LogHelperLine("FindRecoveryDirList: a scan is already running; not started");
    return;
  }
  auto argument = std::make_unique<MessageInfo>();
  argument->text = std::string(*inner);
  argument->owner = data;
  argument->type = kMessageReceived;
  argument->progress = 0;
  StartScan(data, std::move(argument), partition, kinds);
}

void RunRecoveryBatchBegin(DhThreadData* data, std::string_view body) {
  if (!gf::protocol::BracedNumber(body)) {
    LogMalformed(CommandId::kRecoverySelectedFileBegin, "the body is not a braced number");
    return;
  }
  data->recovery_stopped = 0;
}

void RunRecoverySelectedFile(DhThreadData* data, std::string_view body) {
  if (data->recovery_stopped == 1) return;  // the batch was stopped: no copy, no answer
  _RecoveryFile(data, body, CommandId::kRecoverySelectedFile);
}

void RunStopRecoveryFile(DhThreadData* data, std::string_view body) {
  if (!gf::protocol::BracedNumber(body)) {
    LogMalformed(CommandId::kStopRecoveryFile, "the body is not a braced number");
    return;
  }
  data->recovery_stopped = 1;
  Answer(data, CommandId::kStopRecoveryFile, "{}");
}

void RunScanControl(DhThreadData* data, CommandId command, std::string_view body) {
  std::optional<int32_t> sequence = gf::protocol::BracedNumber(body);
  if (!sequence) {
    LogMalformed(command, "the body is not a braced sequence number");
    return;
  }
  // A late frame overtaken by a newer one is dropped without an answer.
  if (!gf::protocol::AcceptSequenceNumber(&data->last_sequence, *sequence)) return;
  RunScanHandshake(data, command);
  Answer(data, command, "{}");
}

void RunFrame(DhThreadData* data, const Frame& frame) {
  switch (frame.command) {
    case CommandId::kGetDeviceList: RunGetDeviceList(data); return;
    case CommandId::kFindRecoveryDirList: RunFindRecoveryDirList(data, frame.body); return;
    case CommandId::kAddDeviceAndPartition: RunAddDeviceAndPartition(data, frame.body); return;
    case CommandId::kFreeSubPodDir: RunFreeSubPodDir(data, frame.body); return;
    case CommandId::kFreeDevicePartition: RunFreeDevicePartition(data); return;
    case CommandId::kPreviewSelectedFile:
      _RecoveryFile(data, frame.body, CommandId::kPreviewSelectedFile);
      return;
    case CommandId::kRecoverySelectedFileBegin: RunRecoveryBatchBegin(data, frame.body); return;
    case CommandId::kRecoverySelectedFile: RunRecoverySelectedFile(data, frame.body); return;
    case CommandId::kStopRecoveryFile: RunStopRecoveryFile(data, frame.body); return;
    case CommandId::kPauseSearch:
    case CommandId::kResumeSearch:
    case CommandId::kStopSearch: RunScanControl(data, frame.command, frame.body); return;
    case CommandId::kUnknown: return;  // unknown frames are ignored
  }
}

// The progress callback of a copy: a copy goes on unless the client has gone,
// since nobody could be told of the file then.
int32_t RecoverCallbackServer(uint64_t, uint64_t, sPodFile*, void* user) {
  auto* data = static_cast<DhThreadData*>(user);
  return data && data->client_gone.load() ? kScanStop : 0;
}

}  // namespace

void RunTextCommands(DhThreadData* data, std::string_view text) {
  for (std::string_view piece : gf::protocol::CutIntoFrames(text)) {
    RunFrame(data, gf::protocol::RecognizeFrame(piece, gf::protocol::kDaemonRecognitionOrder));
  }
}

void ReleaseCatalogue(DhThreadData* data) {
  sPodDir* root = data->device_list;
  sPodDir* scanned = data->scan_partition.load();
  if (scanned && LiesUnder(scanned, root)) {
    StopAndJoinScan(data);
    data->scan_partition.store(nullptr);  // later copies must not read a released partition
  }
  CardGleanfieldService* service = data->service;
  if (service->ops.FreeDeviceList) {
    service->ops.FreeDeviceList(root);
  } else {
    delete root;
  }
  if (service->device_list == root) service->device_list = nullptr;
  data->device_list = nullptr;
}

void _RecoveryFile(DhThreadData* data, std::string_view body, CommandId command) {
  std::unique_ptr<sPodFile> file = ConvertJsonToPodFile(body);
  if (!file) {
    LogMalformed(command, "the body is not a file object with its six members");
    return;
  }
  if (file->path.empty()) {
    LogMalformed(command, "the file object names no target path");
    return;
  }
  // A preview goes into the program's own folder and is redrawn from there;
  // a recovered file must never replace anything and never be left half.
  const bool recovery = command == CommandId::kRecoverySelectedFile;
  std::string written;
  sPodDir* partition = data->scan_partition.load();
  CardGleanfieldService* service = data->service;
  if (!partition) {
    LogHelperLine(std::string(gf::protocol::CommandName(command)) +
                  ": no scan on this connection yet; nothing copied");
  } else {
    // The target is created as the client: only where it may write, owned by it.
    gf::bridge::ScopedFsIdentity identity(data->uid, data->gid);
    if (!identity.active()) {
      LogHelperLine(std::string(gf::protocol::CommandName(command)) +
                    ": cannot take the client's file-system identity; nothing copied");
    } else if (service->ops.RecoveryFile) {
      std::lock_guard<std::mutex> copying(data->copy_lock);
      service->ops.RecoveryFile(service, file.get(), file->path, partition->copy_handle.get(),
                                RecoverCallbackServer, data,
                                recovery ? CopyTarget::kNewFile : CopyTarget::kReplace, &written);
    }
  }
  if (recovery) {
    // The path the file was written to, or an empty body when it was not.
    Answer(data, command, written.empty() ? std::string("{}") : gf::protocol::BracedBody(written));
  } else {
    Answer(data, command, gf::protocol::BracedBody(file->path));
  }
}

// The scan task: one thread per scan runs the service's search and turns the
// engine's callback into file and percentage frames, and into the point
// where a scan obeys pause, resume and stop.
//
// Hand-shake: the dispatcher changes scan_state under scan_lock and waits on
// scan_ack until the scan thread has counted an acknowledgement (scan_acks)
// or the scan has finished; the scan thread reads the state, acknowledges
// and parks under the same lock. Counting acknowledgements makes the wait
// immune to spurious wake-ups, and the scan thread's final state is also set
// under the lock, so a hand-shake never waits for a scan that has gone.

#include <cstdio>

#include "bridge/bridge_server.h"

using gf::protocol::CommandId;

namespace {

// Caller holds scan_lock.
void Acknowledge(DhThreadData* data) {
  ++data->scan_acks;
  data->scan_ack.notify_all();
}

bool HandshakeApplies(CommandId command, int32_t state) {
  switch (command) {
    case CommandId::kPauseSearch: return state == kScanRunning;
    case CommandId::kResumeSearch: return state == kScanPaused;
    case CommandId::kStopSearch: return state == kScanRunning || state == kScanPaused;
    default: return false;
  }
}

int32_t StateAfter(CommandId command) {
  switch (command) {
    case CommandId::kPauseSearch: return kScanPaused;
    case CommandId::kResumeSearch: return kScanRunning;
    default: return kScanStopping;
  }
}

// Parks a paused scan and reports whether it must stop. Takes scan_lock.
bool ObeyPauseAndStop(DhThreadData* data) {
  std::unique_lock<std::mutex> lock(data->scan_lock);
  if (data->scan_state.load() == kScanPaused) {
    Acknowledge(data);
    data->scan_resume.wait(lock, [data] { return data->scan_state.load() != kScanPaused; });
    if (data->scan_state.load() == kScanRunning) Acknowledge(data);
  }
  if (data->scan_state.load() == kScanStopping) {
    Acknowledge(data);
    return true;
  }
  return false;
}

int32_t WholePercent(uint64_t total, uint64_t position) {
  float ratio = static_cast<float>(position) / static_cast<float>(total);
  int32_t percent = static_cast<int32_t>(ratio * 100.0f);
  return percent > 100 ? 100 : percent;
}

// The error report's code for a search result, or nothing when the input
// was not at fault (a normal end, a stop, a refused search).
std::string_view TroubleCode(int search_result) {
  switch (search_result) {
    case kSearchInputUnreadable: return gf::protocol::kScanErrorUnreadable;
    case kSearchInputGone: return gf::protocol::kScanErrorGone;
    default: return {};
  }
}

void DoScanTask(std::unique_ptr<MessageInfo> argument, sPodDir* partition, int32_t kinds) {
  DhThreadData* data = argument->owner;
  CardGleanfieldService* service = data->service;
  int result = 0;
  if (service->ops.SearchRecoveryFileList) {
    result = service->ops.SearchRecoveryFileList(service, partition, kinds, ScanCallbackServer,
                                                 argument.get());
  }
  {
    std::lock_guard<std::mutex> lock(data->scan_lock);
    data->scan_state.store(kScanFinished);
    data->scan_ack.notify_all();  // releases a hand-shake waiting for a scan that has ended
  }
  // An error report travels in one text with the finish frame behind it: the
  // stack is last-in, first-out, so two queued frames could leave in either
  // order, and the finish must stay the last word for clients that know
  // nothing else.
  std::string frames;
  const std::string_view trouble = TroubleCode(result);
  if (!trouble.empty()) frames = gf::protocol::WriteScanErrorFrame(trouble);
  frames += gf::protocol::WriteScanFinishFrame();
  QueueFrame(data, gf::protocol::CommandName(CommandId::kFindRecoveryDirList), std::move(frames),
             true);
}

}  // namespace

int32_t ScanCallbackServer(uint64_t total, uint64_t position, sPodFile* file, void* user) {
  auto* argument = static_cast<MessageInfo*>(user);
  DhThreadData* data = argument->owner;
  // The engine calls very often; only a scan asked to change takes the lock.
  if (data->scan_state.load() != kScanRunning && ObeyPauseAndStop(data)) return kScanStop;

  const std::string_view name = gf::protocol::CommandName(CommandId::kFindRecoveryDirList);
  if (file) {
    QueueFrame(data, name, gf::protocol::WriteScanFileFrame(ConvertPodFileToJson(file)), true);
  }
  if (total != 0 && position != 0) {
    int32_t percent = WholePercent(total, position);
    if (percent > argument->progress) {
      argument->progress = percent;
      QueueFrame(data, name, gf::protocol::WriteScanPercentFrame(percent), true);
    }
  }
  return 0;
}

void StartScan(DhThreadData* data, std::unique_ptr<MessageInfo> argument, sPodDir* partition,
               int32_t kinds) {
  if (data->scan_thread.joinable()) data->scan_thread.join();  // the last scan has finished
  {
    // Set before the thread runs, so that a control frame right behind this
    // one finds the scan running.
    std::lock_guard<std::mutex> lock(data->scan_lock);
    data->scan_state.store(kScanRunning);
  }
  data->scan_partition.store(partition);
  data->scan_thread = std::thread(DoScanTask, std::move(argument), partition, kinds);
}

void RunScanHandshake(DhThreadData* data, CommandId command) {
  std::unique_lock<std::mutex> lock(data->scan_lock);
  if (!HandshakeApplies(command, data->scan_state.load())) return;
  const uint64_t acks_before = data->scan_acks;
  data->scan_state.store(StateAfter(command));
  if (command != CommandId::kPauseSearch) data->scan_resume.notify_all();
  data->scan_ack.wait(lock, [data, acks_before] {
    return data->scan_acks != acks_before || data->scan_state.load() == kScanFinished;
  });
}

void StopAndJoinScan(DhThreadData* data) {
  if (!data->scan_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(data->scan_lock);
    int32_t state = data->scan_state.load();
    if (state == kScanRunning || state == kScanPaused) {
      data->scan_state.store(kScanStopping);
      data->scan_resume.notify_all();
    }
  }
  data->scan_thread.join();
}

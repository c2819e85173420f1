// The helper daemon's connection: one client per process, served by three
// threads.
//
//   main thread   receive loop: cuts the byte stream into texts and pushes
//                 them on the message stack (RunReceiveLoop)
//   dispatcher    DoTask: pops the newest message, runs its commands or sends
//                 its frame; the only thread that writes to the socket
//   client watch  MonitorProcess: ends the process with status 0 once the
//                 client process has gone
//   scan thread   DoScanTask, one per scan (bridge_scan.cpp)
//
// The daemon reaches the recovery service only through the operation table
// of the CardGleanfieldService it is given, so tests can hand it their own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/protocol.h"
#include "cgf/cgf_info.h"

struct DhThreadData;

enum : int32_t {
  kMessageToSend = 0,    // `frame` goes out on the socket
  kMessageReceived = 1,  // `text` holds received frames to run
};

// One queued message, received or to be sent.
struct MessageInfo {
  std::string text;   // received: the whole text; outgoing: the command's name (informational)
  std::string frame;  // outgoing: the complete frame
  DhThreadData* owner = nullptr;
  int32_t type = kMessageToSend;
  int32_t progress = 0;  // scan argument only: the last percentage sent
};

enum ScanStateValue : int32_t {
  kScanIdle = 0,
  kScanRunning = 1,
  kScanPaused = 2,
  kScanStopping = 3,
  kScanFinished = 4,
};

// The one connection of the process. Created before any thread starts and
// never destroyed while the process serves.
struct DhThreadData {
  // queue_lock guards `queue` and nothing else; it is held only to push or
  // pop. Producers other than the dispatcher signal queue_ready.
  std::mutex queue_lock;
  std::condition_variable queue_ready;
  std::vector<std::unique_ptr<MessageInfo>> queue;  // a stack: the back is the top

  // scan_lock guards every change of scan_state and scan_acks and the waits
  // of the pause/resume/stop hand-shake. Never held together with queue_lock.
  std::mutex scan_lock;
  std::condition_variable scan_resume;  // a paused scan thread waits on it
  std::condition_variable scan_ack;     // the dispatcher waits on it in a hand-shake
  std::atomic<int32_t> scan_state{kScanIdle};  // written under scan_lock; read lock-free as a hint
  uint64_t scan_acks = 0;                      // acknowledgements given by the scan thread

  CardGleanfieldService* service = nullptr;

  // Dispatcher thread only.
  sPodDir* device_list = nullptr;  // catalogue of the last GetDeviceList
  int32_t last_sequence = 0;       // highest accepted control sequence number
  int32_t recovery_stopped = 0;    // 1 after StopRecoveryFile until the next batch begins
  std::thread scan_thread;         // the running or last scan

  // Set by the scan thread when it starts (the dispatcher has joined any
  // earlier scan before), read by the dispatcher's copy task.
  std::atomic<sPodDir*> scan_partition{nullptr};

  // Set once the client has gone (its end of the socket closed, or its
  // process ended); a copy then stops and removes its unfinished file.
  // copy_lock is held for the whole of each copy, so that the client watch
  // can wait for that clean-up before it ends the process.
  std::atomic<bool> client_gone{false};
  std::mutex copy_lock;

  // Fixed once the connection is in service.
  int socket = -1;
  uint32_t uid = 0;  // the client's ids as the kernel reports them
  uint32_t gid = 0;
};

// One line on standard error (the helper's error log).
void LogHelperLine(std::string_view line);

// Queueing (lock, push, unlock). `signal` is false only for the dispatcher
// queueing its own replies: it will look at the stack before it waits.
void PushMessage(DhThreadData* data, std::unique_ptr<MessageInfo> message, bool signal);
void QueueFrame(DhThreadData* data, std::string_view command_name, std::string frame, bool signal);
// Takes the newest message, waiting while the stack is empty.
std::unique_ptr<MessageInfo> PopMessage(DhThreadData* data);

// Runs every frame of a received text in text order (dispatcher thread).
void RunTextCommands(DhThreadData* data, std::string_view text);
// Handles one popped message: runs a received text or sends a frame.
void HandleMessage(DhThreadData* data, std::unique_ptr<MessageInfo> message);
// Thread body of the dispatcher; never returns.
[[noreturn]] void DoTask(DhThreadData* data);

// Sends a whole frame, riding out partial sends; a failure loses the frame.
void SendFrame(int socket_fd, std::string_view frame);

// Reads the socket forever, pushing each complete text. When the client
// closes its end the loop stops reading and waits for the client watch.
[[noreturn]] void RunReceiveLoop(DhThreadData* data);

// Thread body of the client watch: ends the process with status 0 when the
// process `pid` has gone, once a copy in progress has cleaned up.
[[noreturn]] void MonitorProcess(DhThreadData* data, pid_t pid);

// Runs the pause, resume or stop hand-shake with the scan thread; returns
// once the scan has acknowledged (or ended), or at once when the scan is not
// in a state the command applies to. Dispatcher thread only.
void RunScanHandshake(DhThreadData* data, gf::protocol::CommandId command);
// Starts a scan thread for `partition` (FindRecoveryDirList). `argument`
// carries the body's text and becomes the callback's user data.
void StartScan(DhThreadData* data, std::unique_ptr<MessageInfo> argument, sPodDir* partition,
               int32_t kinds);
// The engine's callback during a scan: reports files and progress, parks
// while paused, returns kScanStop when asked to stop. Scan thread only.
int32_t ScanCallbackServer(uint64_t total, uint64_t position, sPodFile* file, void* argument);
// Copies one found file for PreviewSelectedFile or RecoverySelectedFile and
// queues the answer, which is sent whether or not the copy worked: a preview
// answers with its target, a recovered file with the path it was written to
// (a free name when the target's was taken), or "{}" when it was not written.
void _RecoveryFile(DhThreadData* data, std::string_view body, gf::protocol::CommandId command);

// Stops a running scan (if any) and waits for its thread to end, so that the
// catalogue it works on may be changed. Dispatcher thread only.
void StopAndJoinScan(DhThreadData* data);
// Releases the catalogue and forgets everything that pointed into it.
void ReleaseCatalogue(DhThreadData* data);

// The whole daemon: check-in, one connection, hello and right, then serving.
// Returns 255 when anything fails before the connection is in service; once
// serving it never returns.
int RunHelperDaemon(CardGleanfieldService* service);

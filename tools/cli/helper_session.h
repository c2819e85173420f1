// One connection to a GleanfieldHelper: reaching it (system socket, or a
// helper started in user mode), sending frames, and waiting for the helper's
// frames while watching for Ctrl-C. Single-threaded.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/linux/launcher.h"
#include "bridge/protocol.h"
#include "cli_options.h"
#include "common/unique_fd.h"

namespace gf::cli {

// Ctrl-C handling: the first interrupt is reported to the session's waits,
// a second one ends the program at once.
void InstallInterruptHandler();
int InterruptCount();

struct ReceivedFrame {
  std::string text;
  gf::protocol::Frame frame;  // views into `text`
};

class HelperSession {
 public:
  // Reaches a helper as `options` say; on failure nothing, with `*status`
  // the exit status to use and `*error` the reason.
  static std::unique_ptr<HelperSession> Open(const Options& options, ExitStatus* status,
                                             std::string* error);
  ~HelperSession();

  bool Send(std::string_view frame, std::string* error);

  enum class WaitResult { kFrame, kInterrupted, kClosed, kTimeout };
  // Waits up to `timeout_ms` (-1: no limit) for the next frame. A pending
  // interrupt is reported once.
  WaitResult Next(ReceivedFrame* out, int timeout_ms);

  // Waits for the answer of `command`, dropping other frames; nothing on
  // timeout or when the helper goes away.
  std::optional<std::string> AwaitAnswer(gf::protocol::CommandId command, int timeout_ms,
                                         std::string* error);

  gf::protocol::SequenceCounter& sequence() { return sequence_; }
  bool user_mode() const { return helper_.has_value(); }
  // A system helper closes the connection at once when it refuses the
  // client's right.
  bool system_helper() const { return system_helper_; }

 private:
  HelperSession() = default;
  bool ReadMore(int timeout_ms, WaitResult* result);

  gf::UniqueFd socket_;
  std::optional<gf::launcher::UserHelper> helper_;
  gf::protocol::FrameStreamAssembler assembler_{gf::protocol::Receiver::kClient};
  std::deque<std::string> pending_frames_;
  gf::protocol::SequenceCounter sequence_;
  bool interrupt_reported_ = false;
  bool system_helper_ = false;
};

}  // namespace gf::cli

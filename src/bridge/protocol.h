// The helper's wire protocol, shared by the daemon and every client (the
// windowed program, the command-line client, tests). See PROTOCOL.md beside
// this file for the format itself.
//
// Everything here is pure text handling: no sockets, no threads, no global
// state. The functions may be called from any thread; a FrameStreamAssembler
// belongs to the one thread that reads its socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gf::protocol {

inline constexpr std::string_view kFrameMarker = "COMMAND:";
inline constexpr std::string_view kSystemSocketPath =
    "/var/run/com.tarnwick.GleanfieldHelper.socket";
// The right a client must hold before the daemon serves it.
inline constexpr std::string_view kReadRightAction = "com.tarnwick.GleanfieldHelper.read";

// The hello: the 32-byte external form of an authorization reference, then
// the client's user id, group id and process id as 4-byte host-order ints.
inline constexpr size_t kHelloRightBytes = 32;
inline constexpr size_t kHelloSize = kHelloRightBytes + 3 * 4;

// A single received text larger than this is dropped (and logged by the
// owner of the stream): no legitimate frame comes near it.
inline constexpr size_t kMaxTextSize = 16u * 1024u * 1024u;

enum class CommandId {
  kGetDeviceList,
  kFindRecoveryDirList,
  kAddDeviceAndPartition,
  kFreeSubPodDir,
  kFreeDevicePartition,
  kPreviewSelectedFile,
  kRecoverySelectedFileBegin,
  kRecoverySelectedFile,
  kStopRecoveryFile,
  kPauseSearch,
  kResumeSearch,
  kStopSearch,
  kUnknown,
};

// The name a command travels under.
std::string_view CommandName(CommandId id);

// Recognition order of each side. A name is compared over its own length
// only, so the first listed name the frame's name starts with wins.
inline constexpr std::array<CommandId, 12> kDaemonRecognitionOrder = {
    CommandId::kGetDeviceList,         CommandId::kFindRecoveryDirList,
    CommandId::kAddDeviceAndPartition, CommandId::kFreeSubPodDir,
    CommandId::kFreeDevicePartition,   CommandId::kPreviewSelectedFile,
    CommandId::kRecoverySelectedFileBegin, CommandId::kRecoverySelectedFile,
    CommandId::kStopRecoveryFile,      CommandId::kPauseSearch,
    CommandId::kResumeSearch,          CommandId::kStopSearch,
};
inline constexpr std::array<CommandId, 9> kClientRecognitionOrder = {
    CommandId::kGetDeviceList,       CommandId::kFindRecoveryDirList,
    CommandId::kAddDeviceAndPartition, CommandId::kPreviewSelectedFile,
    CommandId::kRecoverySelectedFile, CommandId::kStopRecoveryFile,
    CommandId::kPauseSearch,         CommandId::kResumeSearch,
    CommandId::kStopSearch,
};

// Which end reads a stream; it decides which frames carry JSON bodies.
enum class Receiver { kDaemon, kClient };

// One frame of a text, as views into that text.
struct Frame {
  std::string_view whole;  // from "COMMAND:" to just before the next one
  CommandId command = CommandId::kUnknown;
  std::string_view body;   // from position 8 + name length + 1; may be empty
};

// "COMMAND:" + name + ":" + body, nothing added.
std::string WriteFrame(std::string_view name, std::string_view body);
std::string WriteFrame(CommandId id, std::string_view body);
// "{" + text + "}"
std::string BracedBody(std::string_view text);
// "{%d}"
std::string BracedNumberBody(int32_t number);

// Cuts a text into frames: each starts at a "COMMAND:"; the next one is
// searched from 8 characters after it. Text before the first marker is
// ignored.
std::vector<std::string_view> CutIntoFrames(std::string_view text);

// Recognises a frame's command over each name's length in `order`; the body
// starts right after the name and one (unchecked) separator character.
template <size_t N>
Frame RecognizeFrame(std::string_view frame, const std::array<CommandId, N>& order);
Frame RecognizeFrame(std::string_view frame, const CommandId* order, size_t count);

// The text between a body's braces, or nothing when the body is not braced.
std::optional<std::string_view> BracedText(std::string_view body);
// The signed decimal number of a "{digits}" body, or nothing when the body is
// not exactly that or the number does not fit.
std::optional<int32_t> BracedNumber(std::string_view body);

// The daemon's rule for control sequence numbers: a number is taken only when
// it is greater than the last one taken, which it then replaces.
bool AcceptSequenceNumber(int32_t* last_sequence, int32_t number);

// The client's counter for the sequence numbers it sends; the first is 1.
class SequenceCounter {
 public:
  int32_t Next() { return ++last_; }

 private:
  int32_t last_ = 0;
};

// The scan's report frames (daemon to client), all under FindRecoveryDirList.
std::string WriteScanFileFrame(std::string_view file_json);
std::string WriteScanPercentFrame(int32_t percent);
std::string WriteScanFinishFrame();
// Sent just before the finish frame when the scan could not read its input
// or the input's device went away; `code` is one of the codes below.
std::string WriteScanErrorFrame(std::string_view code);

// Codes of the scan's error report.
inline constexpr std::string_view kScanErrorUnreadable = "unreadable";
inline constexpr std::string_view kScanErrorGone = "gone";

enum class ScanReportKind { kPercent, kFile, kError, kFinish };
struct ScanReport {
  ScanReportKind kind = ScanReportKind::kFinish;
  int32_t percent = 0;          // kPercent
  std::string_view file_json;   // kFile
  std::string_view error_code;  // kError: a known code; empty when the report is malformed
};
// Reads the body of a FindRecoveryDirList frame received by a client. Any
// body that is neither a percentage, a file nor an error report counts as the
// end of the scan.
ScanReport ReadScanReport(std::string_view body);

// True when `frame` (recognised by `receiver`'s order) carries a JSON object
// as its body, which the stream assembler must see balanced before it
// believes the frame complete.
bool FrameCarriesJson(Receiver receiver, const Frame& frame);

// Turns the reads of a stream socket into complete texts. A text is complete
// when the read that ends it ends with "}" and the text's last frame is
// complete: a JSON body must be balanced outside its strings, any other body
// ends at the read's final "}". Work is linear in the bytes fed.
class FrameStreamAssembler {
 public:
  explicit FrameStreamAssembler(Receiver receiver, size_t max_text_size = kMaxTextSize);

  struct Result {
    std::optional<std::string> text;  // a complete text, when one ended with this read
    bool dropped_oversize = false;    // the text in progress grew past the limit
  };
  // Feeds the bytes of one read (up to their first NUL, as the texts are
  // C texts on both ends).
  Result Feed(std::string_view read);
  // Forgets the text in progress (the peer closed, or a read failed).
  void Reset();
  size_t pending_size() const { return text_.size(); }

 private:
  void FindLastFrameStart(size_t old_size);
  bool LastFrameComplete();
  bool AdvanceJsonScan();

  Receiver receiver_;
  size_t max_text_size_;
  std::string text_;
  // State of the text's last frame, kept across reads so that each byte is
  // looked at a bounded number of times.
  std::optional<size_t> last_frame_start_;
  bool last_frame_recognised_ = false;
  bool last_frame_json_ = false;
  size_t json_scan_pos_ = 0;
  int64_t json_depth_ = 0;
  bool json_in_string_ = false;
  bool json_escape_ = false;
  bool json_started_ = false;
};

template <size_t N>
Frame RecognizeFrame(std::string_view frame, const std::array<CommandId, N>& order) {
  return RecognizeFrame(frame, order.data(), order.size());
}

}  // namespace gf::protocol

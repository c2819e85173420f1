/*
 * Builds and reads the helper's text frames. Writers join the marker, a command name, a separator
 * and a body. Readers cut a received text at each marker, match the name against one side's
 * recognition order, and pull braced numbers, texts or scan reports out of bodies.
 * FrameStreamAssembler sits in front of those readers: Feed appends each socket read,
 * FindLastFrameStart tracks where the last frame begins, and LastFrameComplete with
 * AdvanceJsonScan decides whether that frame has ended. A whole text is handed out only once its
 * final frame is finished, and only the assembler keeps state between calls.
 */
#include "bridge/protocol.h"

#include <charconv>
#include <cstring>

namespace gf::protocol {

namespace {

// These prefixes in a FindRecoveryDirList body tell the client which scan report follows. A body
// with none of them, such as "finish:{}", is read as the end of the scan.
constexpr std::string_view kScanPercentTag = "percent:";
constexpr std::string_view kScanFileTag = "file:";
constexpr std::string_view kScanErrorTag = "error:";

// The size is checked first, so compare never reads past a shorter text.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The spelling returned here is both what WriteFrame sends and what RecognizeFrame compares
// against, so changing it changes the wire format for both ends.
std::string_view CommandName(CommandId id) {
  switch (id) {
    case CommandId::kGetDeviceList: return "GetDeviceList";
    case CommandId::kFindRecoveryDirList: return "FindRecoveryDirList";
    case CommandId::kAddDeviceAndPartition: return "AddDeviceAndPartition";
    case CommandId::kFreeSubPodDir: return "FreeSubPodDir";
    case CommandId::kFreeDevicePartition: return "FreeDevicePartition";
    case CommandId::kPreviewSelectedFile: return "PreviewSelectedFile";
    case CommandId::kRecoverySelectedFileBegin: return "kRecoverySelectedFileBegin";
    case CommandId::kRecoverySelectedFile: return "RecoverySelectedFile";
    case CommandId::kStopRecoveryFile: return "StopRecoveryFile";
    case CommandId::kPauseSearch: return "PauseSearch";
    case CommandId::kResumeSearch: return "ResumeSearch";
    case CommandId::kStopSearch: return "StopSearch";
    case CommandId::kUnknown: return "";
  }
  return "";
}

// The exact final length is reserved first, so the frame is built with one allocation. For
// example, name "StopSearch" and body "{3}" give "COMMAND:StopSearch:{3}", which is 22 bytes.
std::string WriteFrame(std::string_view name, std::string_view body) {
  std::string frame;
  frame.reserve(kFrameMarker.size() + name.size() + 1 + body.size());
  frame.append(kFrameMarker).append(name).append(1, ':').append(body);
  return frame;
}

std::string WriteFrame(CommandId id, std::string_view body) {
  return WriteFrame(CommandName(id), body);
}

std::string BracedBody(std::string_view text) {
  std::string body;
  body.reserve(text.size() + 2);
  body.append(1, '{').append(text).append(1, '}');
  return body;
}

std::string BracedNumberBody(int32_t number) { return BracedBody(std::to_string(number)); }

// Each frame runs from its marker to just before the next marker, and the last one runs to the end
// of the text. For "xCOMMAND:A:1COMMAND:B:2" this gives "COMMAND:A:1" and "COMMAND:B:2", and the
// leading "x" is dropped.
std::vector<std::string_view> CutIntoFrames(std::string_view text) {
  std::vector<std::string_view> frames;
  size_t start = text.find(kFrameMarker);
  while (start != std::string_view::npos) {
    // Searching again from past the marker just found keeps the loop from finding the same marker
    // twice.
    size_t next = text.find(kFrameMarker, start + kFrameMarker.size());
    size_t end = next == std::string_view::npos ? text.size() : next;
    frames.push_back(text.substr(start, end - start));
    start = next;
  }
  return frames;
}

// Names are tried in `order` and compared as prefixes of the text after the marker, so the first
// match wins. A frame without the marker, or one that matches no name, keeps command kUnknown and
// an empty body.
Frame RecognizeFrame(std::string_view frame, const CommandId* order, size_t count) {
  Frame result;
  result.whole = frame;
  if (!StartsWith(frame, kFrameMarker)) return result;
  std::string_view after_marker = frame.substr(kFrameMarker.size());
  for (size_t i = 0; i < count; ++i) {
    std::string_view name = CommandName(order[i]);
    if (!StartsWith(after_marker, name)) continue;
    result.command = order[i];
    // The separator after the name is skipped without being checked. For "COMMAND:StopSearch:{3}"
    // the body starts at 8 + 10 + 1 = 19 and is "{3}". A frame that ends at or before that index
    // keeps an empty body.
    size_t body_start = kFrameMarker.size() + name.size() + 1;
    if (body_start < frame.size()) result.body = frame.substr(body_start);
    return result;
  }
  return result;
}

std::optional<std::string_view> BracedText(std::string_view body) {
  // Both braces must be present, so "{}" gives an empty inner text and "{" gives nothing.
  if (body.size() < 2 || body.front() != '{' || body.back() != '}') return std::nullopt;
  return body.substr(1, body.size() - 2);
}

std::optional<int32_t> BracedNumber(std::string_view body) {
  std::optional<std::string_view> inner = BracedText(body);
  // An empty inner text is refused here rather than read as 0.
  if (!inner || inner->empty()) return std::nullopt;
  int32_t number = 0;
  const char* first = inner->data();
  const char* last = first + inner->size();
  // std::from_chars takes an optional minus sign but no plus sign or spaces, and it reports values
  // beyond int32_t as out of range. So "{-7}" gives -7, while "{+7}", "{7x}" and "{2147483648}"
  // give nothing.
  auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last) return std::nullopt;
  return number;
}

// Equal and smaller numbers are both refused, so a repeated or older control message changes
// nothing. With 5 as the last number, 5 is refused and 6 is taken and becomes the new last number.
bool AcceptSequenceNumber(int32_t* last_sequence, int32_t number) {
  if (number <= *last_sequence) return false;
  *last_sequence = number;
  return true;
}

// The file's JSON follows the tag directly with no braces added, which is why the assembler looks
// for the object's brace right after "file:".
std::string WriteScanFileFrame(std::string_view file_json) {
  std::string body(kScanFileTag);
  body.append(file_json);
  return WriteFrame(CommandId::kFindRecoveryDirList, body);
}

std::string WriteScanPercentFrame(int32_t percent) {
  std::string body(kScanPercentTag);
  body.append(BracedNumberBody(percent));
  return WriteFrame(CommandId::kFindRecoveryDirList, body);
}

std::string WriteScanFinishFrame() {
  return WriteFrame(CommandId::kFindRecoveryDirList, "finish:{}");
}

std::string WriteScanErrorFrame(std::string_view code) {
  std::string body(kScanErrorTag);
  body.append(BracedBody(code));
  return WriteFrame(CommandId::kFindRecoveryDirList, body);
}

// Tags are tried in the order error, percent, file. An error whose code is neither known code
// keeps kind kError with an empty code. A percentage that does not parse leaves the kind at its
// default, kFinish, so that frame reads as the end of the scan.
ScanReport ReadScanReport(std::string_view body) {
  ScanReport report;
  if (StartsWith(body, kScanErrorTag)) {
    report.kind = ScanReportKind::kError;
    std::optional<std::string_view> code = BracedText(body.substr(kScanErrorTag.size()));
    if (code && (*code == kScanErrorUnreadable || *code == kScanErrorGone)) report.error_code = *code;
    return report;
  }
  if (StartsWith(body, kScanPercentTag)) {
    std::optional<int32_t> percent = BracedNumber(body.substr(kScanPercentTag.size()));
    if (percent) {
      report.kind = ScanReportKind::kPercent;
      report.percent = *percent;
    }
    return report;
  }
  if (StartsWith(body, kScanFileTag)) {
    report.kind = ScanReportKind::kFile;
    // The JSON is handed on as a view into `body`, without any check of its own.
    report.file_json = body.substr(kScanFileTag.size());
  }
  return report;
}

bool FrameCarriesJson(Receiver receiver, const Frame& frame) {
  // On the daemon side only the preview and recovery requests carry an object. On the client side
  // device lists, added devices and scan file reports do; scan file reports are told apart from
  // other scan reports by the "file:" tag.
  if (receiver == Receiver::kDaemon) {
    return frame.command == CommandId::kPreviewSelectedFile ||
           frame.command == CommandId::kRecoverySelectedFile;
  }
  return frame.command == CommandId::kGetDeviceList ||
         frame.command == CommandId::kAddDeviceAndPartition ||
         (frame.command == CommandId::kFindRecoveryDirList &&
          StartsWith(frame.body, kScanFileTag));
}

// ---------------------------------------------------------------------------

FrameStreamAssembler::FrameStreamAssembler(Receiver receiver, size_t max_text_size)
    : receiver_(receiver), max_text_size_(max_text_size) {}

// Reset also runs after a complete text has been moved out of text_, so the moved-from string
// starts the next text empty.
void FrameStreamAssembler::Reset() {
  text_.clear();
  last_frame_start_.reset();
  last_frame_recognised_ = false;
  last_frame_json_ = false;
  json_scan_pos_ = 0;
  json_depth_ = 0;
  json_in_string_ = false;
  json_escape_ = false;
  json_started_ = false;
}

FrameStreamAssembler::Result FrameStreamAssembler::Feed(std::string_view read) {
  Result result;
  if (read.empty()) return result;
  // This is judged on the read's own last byte, before the read is cut at a NUL.
  const bool read_ends_frame = read.back() == '}';
  size_t nul = read.find('\0');
  if (nul != std::string_view::npos) read = read.substr(0, nul);

  // The limit covers what is pending plus this read. With the default of 16 MiB, 16 MiB − 10 bytes
  // pending plus an 11-byte read drops both, and the stream starts over empty.
  if (text_.size() + read.size() > max_text_size_) {
    Reset();
    result.dropped_oversize = true;
    return result;
  }
  size_t old_size = text_.size();
  text_.append(read);
  // Only the appended bytes, plus up to 7 older ones, are searched for a newer last frame.
  FindLastFrameStart(old_size);

  // Both conditions are needed. A read ending in "}" may close only an inner object of a JSON
  // body, and a finished frame is still held back until some read ends in "}".
  if (!read_ends_frame || !LastFrameComplete()) return result;
  result.text = std::move(text_);
  Reset();
  return result;
}

// Moves the last frame's start to the last marker that arrived with the new
// bytes (a marker may straddle two reads), restarting its analysis.
void FrameStreamAssembler::FindLastFrameStart(size_t old_size) {
  // Starting 7 bytes before the old end finds a marker split across reads, for example old text
  // ending in "COMM" and a read starting with "AND:". Starting past the known last marker keeps
  // that marker from being found again and its analysis from restarting.
  const size_t overlap = kFrameMarker.size() - 1;
  size_t from = old_size > overlap ? old_size - overlap : 0;
  if (last_frame_start_) from = std::max(from, *last_frame_start_ + kFrameMarker.size());
  std::string_view text(text_);
  size_t found = text.find(kFrameMarker, from);
  std::optional<size_t> newest;
  while (found != std::string_view::npos) {
    newest = found;
    found = text.find(kFrameMarker, found + kFrameMarker.size());
  }
  // Without a newer marker, the current frame's recognition and JSON scan carry on from where they
  // stopped.
  if (!newest) return;
  last_frame_start_ = newest;
  last_frame_recognised_ = false;
  last_frame_json_ = false;
  json_depth_ = 0;
  json_in_string_ = false;
  json_escape_ = false;
  json_started_ = false;
}

bool FrameStreamAssembler::LastFrameComplete() {
  if (!last_frame_start_) return true;  // no frame at all: old rule, the cutter drops it
  // Recognition runs once per frame, on the first read ending in "}" after its marker, and its
  // answer is kept for later reads.
  if (!last_frame_recognised_) {
    std::string_view frame = std::string_view(text_).substr(*last_frame_start_);
    Frame recognised = receiver_ == Receiver::kDaemon
                           ? RecognizeFrame(frame, kDaemonRecognitionOrder)
                           : RecognizeFrame(frame, kClientRecognitionOrder);
    last_frame_recognised_ = true;
    last_frame_json_ = FrameCarriesJson(receiver_, recognised);
    if (last_frame_json_) {
      size_t brace = recognised.body.find('{');
      // A JSON body must open with its object; anything else is judged by
      // the plain rule and later refused as malformed by its reader.
      if (brace != 0 && !(receiver_ == Receiver::kClient &&
                          recognised.command == CommandId::kFindRecoveryDirList &&
                          brace == kScanFileTag.size())) {
        last_frame_json_ = false;
      } else {
        // The body is a view into text_, so its distance from text_.data() plus the brace offset
        // is the brace's absolute index, where the scan starts. For a client scan report the brace
        // is 5 bytes into the body.
        json_scan_pos_ = static_cast<size_t>(recognised.body.data() - text_.data()) + brace;
      }
    }
  }
  if (!last_frame_json_) return true;
  return AdvanceJsonScan();
}

// Scans the JSON body from where the last scan stopped; complete when the
// whole object has closed outside any string.
bool FrameStreamAssembler::AdvanceJsonScan() {
  // The scan resumes at json_scan_pos_ and leaves it at the end of the text, so each byte is
  // looked at once even when the object arrives over many reads.
  for (; json_scan_pos_ < text_.size(); ++json_scan_pos_) {
    char c = text_[json_scan_pos_];
    json_started_ = true;
    if (json_escape_) {
      json_escape_ = false;
    } else if (json_in_string_) {
      if (c == '\\') json_escape_ = true;
      else if (c == '"') json_in_string_ = false;
    } else if (c == '"') {
      json_in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++json_depth_;
    } else if (c == '}' || c == ']') {
      --json_depth_;
    }
  }
  // json_started_ keeps a scan that has looked at no byte yet from counting as balanced. For
  // {"a":"}"} the quoted brace is skipped inside the string, and the depth returns to 0 only at
  // the last byte.
  return json_started_ && !json_in_string_ && json_depth_ <= 0;
}

}  // namespace gf::protocol

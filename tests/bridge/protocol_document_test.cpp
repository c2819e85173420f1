// PROTOCOL.md beside the daemon's code must say what the code does: its
// name orders, constants and example frames are checked here, and the
// control examples are played against a running helper.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/protocol.h"
#include "cgf/pod_records.h"
#include "fake_helper_fixture.h"

namespace gf::test {
namespace {

using namespace std::chrono_literals;
using gf::protocol::CommandId;
using gf::protocol::CommandName;

// GF_SOURCE_DIR comes from the build, so the document is read from the source tree, not the build
// folder.
std::string Document() { return ReadFile(std::string(GF_SOURCE_DIR) + "/src/bridge/PROTOCOL.md"); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each newline; a final line without one is still kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names of the numbered list that follows the line `heading`.
std::vector<std::string> NumberedNames(const std::string& heading) {
  std::vector<std::string> lines = Lines(Document()), names;
  bool in_list = false;
  for (const std::string& line : lines) {
    // The heading must match a whole line exactly, so trailing spaces would make the list not
    // found.
    if (line == heading) {
      in_list = true;
      continue;
    }
    if (!in_list) continue;
    // An item is found by ". `"; its name lies between that backtick and the line's last one, e.g.
    // "1. `GetDeviceList` ..." gives GetDeviceList.
    size_t open = line.find(". `");
    if (open == std::string::npos) {
      // Lines before the first item are skipped; the first non-item line after items ends the
      // list.
      if (!names.empty()) break;
      continue;
    }
    names.push_back(line.substr(open + 3, line.rfind('`') - open - 3));
  }
  return names;
}

template <size_t N>
std::vector<std::string> CodeNames(const std::array<CommandId, N>& order) {
  std::vector<std::string> names;
  // Names are taken in table order, so the comparison with the document checks order as well as
  // membership.
  for (CommandId id : order) names.emplace_back(CommandName(id));
  return names;
}

std::vector<std::string> Examples(const std::string& prefix) {
  std::vector<std::string> frames;
  for (const std::string& line : Lines(Document())) {
    // Only lines that begin with the prefix, such as "C> ", count, and the prefix is removed.
    if (line.rfind(prefix, 0) == 0) frames.push_back(line.substr(prefix.size()));
  }
  return frames;
}

// Whether `body` has the form `command` takes from a client.
bool ClientBodyHasItsForm(CommandId command, std::string_view body) {
  switch (command) {
    case CommandId::kGetDeviceList:
    case CommandId::kFreeDevicePartition: return body == "{}";
    case CommandId::kFindRecoveryDirList: {
      auto inner = gf::protocol::BracedText(body);
      // The braced text must contain a colon somewhere inside.
      return inner && inner->find(':') != std::string_view::npos;
    }
    case CommandId::kAddDeviceAndPartition:
    case CommandId::kFreeSubPodDir: return gf::protocol::BracedText(body).has_value();
    case CommandId::kPreviewSelectedFile:
    case CommandId::kRecoverySelectedFile: return ConvertJsonToPodFile(body) != nullptr;
    case CommandId::kRecoverySelectedFileBegin:
    case CommandId::kStopRecoveryFile:
    case CommandId::kPauseSearch:
    case CommandId::kResumeSearch:
    // These commands take a braced int32, as checked by BracedNumber.
    case CommandId::kStopSearch: return gf::protocol::BracedNumber(body).has_value();
    case CommandId::kUnknown: return false;
  }
  // Covers enum values outside the listed cases.
  return false;
}

TEST(ProtocolDocument, NameOrdersAreTheCodes) {
  EXPECT_EQ(NumberedNames("Daemon order:"), CodeNames(gf::protocol::kDaemonRecognitionOrder));
  EXPECT_EQ(NumberedNames("Client order:"), CodeNames(gf::protocol::kClientRecognitionOrder));
}

TEST(ProtocolDocument, ConstantsAreTheCodes) {
  const std::string doc = Document();
  EXPECT_NE(doc.find("`" + std::string(gf::protocol::kSystemSocketPath) + "`"), std::string::npos);
  EXPECT_NE(doc.find("sends " + std::to_string(gf::protocol::kHelloSize) + " bytes"),
            std::string::npos);
  EXPECT_NE(doc.find(std::to_string(gf::protocol::kMaxTextSize / (1024 * 1024)) + " MiB"),
            std::string::npos);
  EXPECT_NE(doc.find("`" + std::string(gf::protocol::kReadRightAction) + "`"), std::string::npos);
}

TEST(ProtocolDocument, EveryClientExampleIsOneWellFormedFrameAndEveryCommandHasOne) {
  std::set<CommandId> seen;
  for (const std::string& example : Examples("C> ")) {
    // Client examples are recognized with the daemon's order, since the daemon is their reader.
    gf::protocol::Frame frame = gf::protocol::RecognizeFrame(example, gf::protocol::kDaemonRecognitionOrder);
    ASSERT_NE(frame.command, CommandId::kUnknown) << example;
    EXPECT_TRUE(ClientBodyHasItsForm(frame.command, frame.body)) << example;
    gf::protocol::FrameStreamAssembler assembler(gf::protocol::Receiver::kDaemon);
    // Fed as one read to a daemon-side assembler, each example must come back unchanged as one
    // complete text.
    EXPECT_EQ(assembler.Feed(example).text, std::optional<std::string>(example));
    seen.insert(frame.command);
  }
  // Every seen id comes from the daemon table, so equal sizes mean each command in it has at least
  // one example.
  EXPECT_EQ(seen.size(), gf::protocol::kDaemonRecognitionOrder.size());
}

TEST(ProtocolDocument, EveryDaemonExampleIsWhatTheWritersProduce) {
  std::set<CommandId> seen;
  for (const std::string& example : Examples("D> ")) {
    gf::protocol::Frame frame = gf::protocol::RecognizeFrame(example, gf::protocol::kClientRecognitionOrder);
    ASSERT_NE(frame.command, CommandId::kUnknown) << example;
    seen.insert(frame.command);
    if (frame.command == CommandId::kFindRecoveryDirList) {
      // Each scan report example must equal what the writer produces from its own parsed content.
      gf::protocol::ScanReport report = gf::protocol::ReadScanReport(frame.body);
      if (report.kind == gf::protocol::ScanReportKind::kPercent) {
        EXPECT_EQ(example, gf::protocol::WriteScanPercentFrame(report.percent));
      } else if (report.kind == gf::protocol::ScanReportKind::kFile) {
        std::unique_ptr<sPodFile> file = ConvertJsonToPodFile(report.file_json);
        ASSERT_TRUE(file) << example;
        // The file object is parsed and written again, so the example must already be in exactly
        // the converter's form.
        EXPECT_EQ(example, gf::protocol::WriteScanFileFrame(ConvertPodFileToJson(file.get())));
      } else if (report.kind == gf::protocol::ScanReportKind::kError) {
        ASSERT_FALSE(report.error_code.empty()) << example;
        EXPECT_EQ(example, gf::protocol::WriteScanErrorFrame(report.error_code));
      } else {
        EXPECT_EQ(example, gf::protocol::WriteScanFinishFrame());
      }
    } else if (frame.command == CommandId::kGetDeviceList) {
      sPodDir root;
      root.name = "root";
      // The device list example must be the JSON of an otherwise empty directory named "root".
      EXPECT_EQ(example, gf::protocol::WriteFrame(CommandId::kGetDeviceList, ConvertPodDirToJson(&root)));
    }
  }
  EXPECT_EQ(seen.size(), gf::protocol::kClientRecognitionOrder.size());
}

// The examples that need no catalogue, played against a helper: the answer
// each gets is the document's.
class ProtocolDocumentLive : public FakeHelperTest {};

TEST_F(ProtocolDocumentLive, ControlExamplesGetTheDocumentedAnswers) {
  Start();
  std::vector<std::string> sent = Examples("C> ");
  std::vector<std::string> answers = Examples("D> ");
  // Returns the first example starting with the prefix; when none does, a "missing:" text that
  // cannot match, so the failure names the absent prefix.
  auto example = [](const std::vector<std::string>& all, const std::string& prefix) {
    for (const std::string& e : all) {
      if (e.rfind(prefix, 0) == 0) return e;
    }
    return std::string("missing: ") + prefix;
  };
  // Each pair is a request prefix and the prefix of the answer example expected for it.
  const std::vector<std::pair<std::string, std::string>> exchanges = {
      {"COMMAND:AddDeviceAndPartition:", "COMMAND:AddDeviceAndPartition:"},
      {"COMMAND:FindRecoveryDirList:", "COMMAND:FindRecoveryDirList:finish:"},
      // Before any scan nothing can be copied: the answer says not written.
      {"COMMAND:RecoverySelectedFile:", "COMMAND:RecoverySelectedFile:{}"},
      {"COMMAND:StopRecoveryFile:", "COMMAND:StopRecoveryFile:"},
      {"COMMAND:PauseSearch:", "COMMAND:PauseSearch:"},
      {"COMMAND:ResumeSearch:", "COMMAND:ResumeSearch:"},
      {"COMMAND:StopSearch:", "COMMAND:StopSearch:"},
      {"COMMAND:PreviewSelectedFile:", "COMMAND:PreviewSelectedFile:"},
  };
  for (const auto& [request, answer] : exchanges) {
    std::string frame = example(sent, request);
    ASSERT_TRUE(session_.SendRaw(frame)) << frame;
    // Answers are read one per request, in order, each within 5 s, and must equal the document's
    // text exactly.
    EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>(example(answers, answer))) << frame;
  }
}

}  // namespace
}  // namespace gf::test

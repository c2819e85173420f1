// The protocol library: frames, cutting, recognition, bodies and the stream
// assembler that turns socket reads into complete texts.
#include "bridge/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gf::protocol {
namespace {

// Copies the views into strings so gtest can compare and print them.
std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

TEST(WriteFrame, JoinsMarkerNameColonAndBodyWithNothingAdded) {
  // A frame is "COMMAND:", the name, ":" and the body, with no terminator.
  EXPECT_EQ(WriteFrame(CommandId::kGetDeviceList, "{}"), "COMMAND:GetDeviceList:{}");
  EXPECT_EQ(WriteFrame(CommandId::kPauseSearch, BracedNumberBody(3)), "COMMAND:PauseSearch:{3}");
  EXPECT_EQ(WriteFrame("AddDeviceAndPartition", BracedBody("/tmp/a.img")),
            "COMMAND:AddDeviceAndPartition:{/tmp/a.img}");
  // Scan reports add a kind word and a colon between the name and the body.
  EXPECT_EQ(WriteScanPercentFrame(37), "COMMAND:FindRecoveryDirList:percent:{37}");
  EXPECT_EQ(WriteScanFinishFrame(), "COMMAND:FindRecoveryDirList:finish:{}");
  EXPECT_EQ(WriteScanFileFrame("{\"name\":\"1.jpg\"}"),
            "COMMAND:FindRecoveryDirList:file:{\"name\":\"1.jpg\"}");
}

TEST(CutIntoFrames, SplitsAtEachMarkerAndIgnoresLeadingText) {
  struct Case {
    std::string text;
    std::vector<std::string> frames;
  } cases[] = {
      {"", {}},
      {"no marker at all}", {}},
      {"COMMAND:GetDeviceList:{}", {"COMMAND:GetDeviceList:{}"}},
      {"junk COMMAND:PauseSearch:{4}COMMAND:ResumeSearch:{5}",
       {"COMMAND:PauseSearch:{4}", "COMMAND:ResumeSearch:{5}"}},
      // The next marker is searched from 8 characters on, so a marker right
      // behind another starts a frame of its own.
      {"COMMAND:COMMAND:X:{}", {"COMMAND:", "COMMAND:X:{}"}},
  };
  for (const Case& c : cases) {
    // CutIntoFrames returns views into c.text, so they are copied while the case still exists.
    EXPECT_EQ(Strings(CutIntoFrames(c.text)), c.frames) << c.text;
  }
}

TEST(RecognizeFrame, ComparesEachNameOverItsLengthInTableOrder) {
  struct Case {
    std::string frame;
    CommandId command;
    std::string body;
  } cases[] = {
      {"COMMAND:GetDeviceList:{}", CommandId::kGetDeviceList, "{}"},
      {"COMMAND:GetDeviceListX:{}", CommandId::kGetDeviceList, ":{}"},
      {"COMMAND:kRecoverySelectedFileBegin:{2}", CommandId::kRecoverySelectedFileBegin, "{2}"},
      {"COMMAND:RecoverySelectedFile:{}", CommandId::kRecoverySelectedFile, "{}"},
      {"COMMAND:StopRecoveryFile:{1}", CommandId::kStopRecoveryFile, "{1}"},
      {"COMMAND:StopSearch:{9}", CommandId::kStopSearch, "{9}"},
      {"COMMAND:FreeSubPodDir:{/dev/sda1}", CommandId::kFreeSubPodDir, "{/dev/sda1}"},
      {"COMMAND:GetDevice", CommandId::kUnknown, ""},
      {"COMMAND:GetDeviceList", CommandId::kGetDeviceList, ""},
      {"COMMAND:Bogus:{}", CommandId::kUnknown, ""},
      {"COMMAN:GetDeviceList:{}", CommandId::kUnknown, ""},
  };
  for (const Case& c : cases) {
    // Each name is compared over its own length, so "GetDeviceListX:{}" matches GetDeviceList and
    // the body starts one character after the name, giving ":{}"; "COMMAND:GetDevice" is too short
    // for any name, and a frame ending right after the name gets an empty body.
    Frame frame = RecognizeFrame(c.frame, kDaemonRecognitionOrder);
    EXPECT_EQ(frame.command, c.command) << c.frame;
    EXPECT_EQ(frame.body, c.body) << c.frame;
  }
}

TEST(RecognizeFrame, ClientOrderDoesNotKnowTheDaemonOnlyCommands) {
  // FreeSubPodDir is not in the client table, so clients see it as unknown.
  EXPECT_EQ(RecognizeFrame("COMMAND:FreeSubPodDir:{/x}", kClientRecognitionOrder).command,
            CommandId::kUnknown);
  EXPECT_EQ(RecognizeFrame("COMMAND:StopRecoveryFile:{}", kClientRecognitionOrder).command,
            CommandId::kStopRecoveryFile);
}

TEST(Bodies, BracedTextAndBracedNumberAcceptOnlyTheirForm) {
  EXPECT_EQ(BracedText("{/dev/sda1}"), std::optional<std::string_view>("/dev/sda1"));
  EXPECT_EQ(BracedText("{}"), std::optional<std::string_view>(""));
  // Only the first and last characters must be braces; a "}" inside is kept, as in "a}b".
  EXPECT_EQ(BracedText("{a}b}"), std::optional<std::string_view>("a}b"));
  for (std::string_view bad : {"", "{", "}", "x}", "{x"}) {
    EXPECT_FALSE(BracedText(bad)) << bad;
  }
  EXPECT_EQ(BracedNumber("{12}"), std::optional<int32_t>(12));
  EXPECT_EQ(BracedNumber("{-3}"), std::optional<int32_t>(-3));
  EXPECT_EQ(BracedNumber("{2147483647}"), std::optional<int32_t>(2147483647));
  // 2147483647 is accepted and one more is refused; spaces, empty braces, trailing characters and
  // missing braces fail too.
  for (std::string_view bad : {"{}", "{x}", "{12x}", "{ 1}", "12", "{2147483648}", "{1"}) {
    EXPECT_FALSE(BracedNumber(bad)) << bad;
  }
}

TEST(SequenceNumbers, OnlyANumberGreaterThanTheLastIsTaken) {
  int32_t last = 0;
  // A number must be strictly greater than the last, so 0 fails when the last is 0; gaps such as 0
  // to 4 are fine, and the last value moves only on acceptance.
  EXPECT_FALSE(AcceptSequenceNumber(&last, 0));
  EXPECT_TRUE(AcceptSequenceNumber(&last, 4));
  EXPECT_TRUE(AcceptSequenceNumber(&last, 5));
  EXPECT_FALSE(AcceptSequenceNumber(&last, 3));
  EXPECT_FALSE(AcceptSequenceNumber(&last, 5));
  EXPECT_EQ(last, 5);
  SequenceCounter counter;
  // A new counter hands out 1 first, then counts up by one.
  EXPECT_EQ(counter.Next(), 1);
  EXPECT_EQ(counter.Next(), 2);
}

TEST(ScanReports, ClientTellsPercentFileAndFinishApart) {
  ScanReport percent = ReadScanReport("percent:{37}");
  EXPECT_EQ(percent.kind, ScanReportKind::kPercent);
  EXPECT_EQ(percent.percent, 37);
  ScanReport file = ReadScanReport("file:{\"name\":\"8.jpg\"}");
  EXPECT_EQ(file.kind, ScanReportKind::kFile);
  EXPECT_EQ(file.file_json, "{\"name\":\"8.jpg\"}");
  EXPECT_EQ(ReadScanReport("finish:{}").kind, ScanReportKind::kFinish);
  // Any body that is not percent, file or error reads as finish.
  EXPECT_EQ(ReadScanReport("anything").kind, ScanReportKind::kFinish);
}

TEST(ScanReports, ErrorReportCarriesAKnownCodeOrNone) {
  EXPECT_EQ(WriteScanErrorFrame(kScanErrorGone), "COMMAND:FindRecoveryDirList:error:{gone}");
  struct Case {
    std::string_view body;
    std::string_view code;  // empty: malformed
  };
  const Case cases[] = {
      {"error:{unreadable}", kScanErrorUnreadable},
      {"error:{gone}", kScanErrorGone},
      {"error:{}", ""},
      {"error:{full}", ""},           // unknown code
      {"error:gone", ""},             // not braced
      {"error:{gone", ""},
      {"error:{unreadable}x", ""},
      {"error:", ""},
  };
  // Every "error:" body is of kind error; malformed or unknown codes leave error_code empty.
  for (const Case& c : cases) {
    ScanReport report = ReadScanReport(c.body);
    EXPECT_EQ(report.kind, ScanReportKind::kError) << c.body;
    EXPECT_EQ(report.error_code, c.code) << c.body;
  }
  // Written and read back, every code survives.
  for (std::string_view code : {kScanErrorUnreadable, kScanErrorGone}) {
    std::string frame = WriteScanErrorFrame(code);
    Frame recognised = RecognizeFrame(frame, kClientRecognitionOrder);
    // The frame passes recognition and reading unchanged, so the code comes back as written.
    EXPECT_EQ(ReadScanReport(recognised.body).error_code, code);
  }
}

// ---- the stream assembler -------------------------------------------------

std::vector<std::string> FeedAll(FrameStreamAssembler& assembler,
                                 const std::vector<std::string>& reads) {
  std::vector<std::string> texts;
  for (const std::string& read : reads) {
    // Only reads that complete a text add one; the others stay pending inside the assembler.
    auto result = assembler.Feed(read);
    if (result.text) texts.push_back(*result.text);
  }
  return texts;
}

// A file object of about 10 KiB whose strings are full of "}".
std::string LargeFileObject() {
  std::string dir;
  while (dir.size() < 10 * 1024) dir += "a}b{c}";
  return "{\"name\":\"8.jpg\",\"dir\":\"" + dir +
         "\",\"path\":\"/tmp/out/8.jpg\",\"offset\":4096,\"size\":512,\"block_size\":512}";
}

// Cuts `text` into reads that each end just after one of its "}" characters.
std::vector<std::string> ReadsEndingOnInnerBraces(const std::string& text, size_t every) {
  std::vector<std::string> reads;
  size_t start = 0, seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A read ends after every every-th "}", but never on the last character, so the final read is
    // not empty; e.g. every 2 on "x}y}z}" gives "x}y}" and "z}".
    if (text[i] == '}' && ++seen % every == 0 && i + 1 < text.size()) {
      reads.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  reads.push_back(text.substr(start));
  return reads;
}

TEST(FrameStreamAssembler, FrameSplitOverReadsBecomesOneText) {
  FrameStreamAssembler assembler(Receiver::kDaemon);
  EXPECT_EQ(FeedAll(assembler, {"COMMAND:Pause", "Search:{", "4}"}),
            std::vector<std::string>{"COMMAND:PauseSearch:{4}"});
  // Once the text is handed out nothing stays pending.
  EXPECT_EQ(assembler.pending_size(), 0u);
}

TEST(FrameStreamAssembler, TwoFramesInOneReadBecomeOneText) {
  FrameStreamAssembler assembler(Receiver::kDaemon);
  // Two complete frames in one read come out as one text; splitting them is left to CutIntoFrames.
  EXPECT_EQ(FeedAll(assembler, {"COMMAND:PauseSearch:{4}COMMAND:ResumeSearch:{5}"}),
            std::vector<std::string>{"COMMAND:PauseSearch:{4}COMMAND:ResumeSearch:{5}"});
}

TEST(FrameStreamAssembler, JsonFrameWaitsUntilBalancedWhateverTheReadsEndOn) {
  const std::string frame = WriteFrame(CommandId::kRecoverySelectedFile, LargeFileObject());
  ASSERT_GT(frame.size(), 10u * 1024);
  // every 1 ends a read on every inner "}", the case with the most reads.
  for (size_t every : {1, 7, 300}) {
    FrameStreamAssembler assembler(Receiver::kDaemon);
    std::vector<std::string> reads = ReadsEndingOnInnerBraces(frame, every);
    // More than two reads proves the frame really was split.
    ASSERT_GT(reads.size(), 2u);
    EXPECT_EQ(FeedAll(assembler, reads), std::vector<std::string>{frame}) << every;
  }
}

TEST(FrameStreamAssembler, ClientSeesJsonAnswersAndFileReportsWhole) {
  const std::string device_list =
      WriteFrame(CommandId::kGetDeviceList,
                 "{\"name\":\"root\",\"children_dir\":[{\"name\":\"a}\"},{\"name\":\"b\"}]}");
  const std::string file_report = WriteScanFileFrame(LargeFileObject());
  for (const std::string& frame : {device_list, file_report}) {
    FrameStreamAssembler assembler(Receiver::kClient);
    // The client side must also wait for whole JSON answers and file reports, even when names
    // inside hold "}".
    EXPECT_EQ(FeedAll(assembler, ReadsEndingOnInnerBraces(frame, 1)),
              std::vector<std::string>{frame});
  }
}

TEST(FrameStreamAssembler, PlainBodyEndsAtTheReadsFinalBrace) {
  // A braced text is not JSON: the read's final "}" ends it, as it always did.
  FrameStreamAssembler assembler(Receiver::kDaemon);
  // The first read ends on "}" and becomes a text by itself; the rest of the path then arrives as
  // a second text.
  EXPECT_EQ(FeedAll(assembler, {"COMMAND:AddDeviceAndPartition:{/tmp/a}", "b.img}"}),
            (std::vector<std::string>{"COMMAND:AddDeviceAndPartition:{/tmp/a}", "b.img}"}));
}

TEST(FrameStreamAssembler, OnlyTheLastFrameDecidesCompleteness) {
  // A broken JSON frame followed by a complete one: the text completes and
  // the broken frame is left for its reader to refuse.
  FrameStreamAssembler assembler(Receiver::kDaemon);
  // The first frame's JSON is never closed, yet the text completes because the last frame does.
  std::vector<std::string> texts =
      FeedAll(assembler, {"COMMAND:PreviewSelectedFile:{\"name\":\"x}", "COMMAND:GetDeviceList:{}"});
  EXPECT_EQ(texts, std::vector<std::string>{
                       "COMMAND:PreviewSelectedFile:{\"name\":\"x}COMMAND:GetDeviceList:{}"});
}

TEST(FrameStreamAssembler, MarkerSplitAcrossReadsIsFound) {
  FrameStreamAssembler assembler(Receiver::kDaemon);
  const std::string frame = WriteFrame(CommandId::kPreviewSelectedFile, "{\"a\":\"}\"}");
  // The first read ends inside a marker ("COMM"), so its text is not yet complete and joins the
  // next frame into one text.
  std::vector<std::string> texts =
      FeedAll(assembler, {"COMMAND:GetDeviceList:{}COMM", frame.substr(4, 30), frame.substr(34)});
  EXPECT_EQ(texts, std::vector<std::string>{"COMMAND:GetDeviceList:{}" + frame});
}

TEST(FrameStreamAssembler, OversizeTextIsDroppedAndTheStreamRecovers) {
  // A limit of 100 bytes: the first read is 77 bytes, still within it, and stays pending.
  FrameStreamAssembler assembler(Receiver::kDaemon, 100);
  auto first = assembler.Feed("COMMAND:PreviewSelectedFile:{\"name\":\"" + std::string(40, 'x'));
  EXPECT_FALSE(first.text);
  // 41 more bytes make 118, over the limit, so the whole pending text is dropped with no text
  // returned.
  auto second = assembler.Feed(std::string(40, 'y') + "}");
  EXPECT_TRUE(second.dropped_oversize);
  EXPECT_FALSE(second.text);
  EXPECT_EQ(assembler.pending_size(), 0u);
  // After the drop the next frame is assembled as usual.
  EXPECT_EQ(FeedAll(assembler, {"COMMAND:GetDeviceList:{}"}),
            std::vector<std::string>{"COMMAND:GetDeviceList:{}"});
}

TEST(FrameStreamAssembler, BytesAfterANulInAReadAreNotKept) {
  FrameStreamAssembler assembler(Receiver::kDaemon);
  std::string read = "COMMAND:FreeSubPodDir:{/a";
  read.push_back('\0');
  read += "/b}";
  auto result = assembler.Feed(read);
  ASSERT_TRUE(result.text);
  // The read is cut at the NUL, and the remaining "COMMAND:FreeSubPodDir:{/a" is handed out as a
  // text although it has no closing brace.
  EXPECT_EQ(*result.text, "COMMAND:FreeSubPodDir:{/a");
}

}  // namespace
}  // namespace gf::protocol

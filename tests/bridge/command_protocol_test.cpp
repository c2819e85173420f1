// The command protocol over a real socket, against the daemon's real
// receive loop and dispatcher serving a fake recovery service.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_helper_fixture.h"
#include "fake_service.h"

namespace gf::test {
namespace {

using namespace std::chrono_literals;
using gf::protocol::CommandId;
using gf::protocol::WriteFrame;

// compare returns 0 only when the first prefix.size() characters match; a shorter text does not
// match.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Skips "COMMAND:" (8 characters), the command name and the colon. Example: for GetDeviceList the
// body starts at 8 + 13 + 1 = 22.
std::string JsonBody(const std::string& frame, CommandId command) {
  return frame.substr(8 + gf::protocol::CommandName(command).size() + 1);
}

// A file object as the client writes it, with `dir` and `path` filled in.
std::string FileObject(const std::string& dir, const std::string& path) {
  // dir and path are pasted in unescaped, so they must not contain quotes.
  return "{\"name\":\"8.jpg\",\"dir\":\"" + dir + "\",\"path\":\"" + path +
         "\",\"offset\":4096,\"size\":512,\"block_size\":512}";
}

void MakeFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A failed ASSERT here ends only this helper, not the calling test.
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, "image", 5), 5);
  close(fd);
}

class CommandProtocol : public FakeHelperTest {};

// A command name with extra trailing letters is answered as GetDeviceList, and the fake service
// sees exactly one GetDeviceList call, with 8.
TEST_F(CommandProtocol, GetDeviceListXIsTakenAsGetDeviceList) {
  Start();
  ASSERT_TRUE(session_.SendRaw("COMMAND:GetDeviceListX:{}"));
  std::optional<std::string> frame = session_.ReadFrame(5s);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(StartsWith(*frame, "COMMAND:GetDeviceList:{"));
  rapidjson::Document root;
  root.Parse(JsonBody(*frame, CommandId::kGetDeviceList).c_str());
  ASSERT_TRUE(root.IsObject());
  EXPECT_STREQ(root["name"].GetString(), "root");
  EXPECT_STREQ(root["children_dir"][0]["children_dir"][0]["path"].GetString(), kFakePartition);
  EXPECT_EQ(Operations(), std::vector<std::string>{"GetDeviceList 8"});
}

TEST_F(CommandProtocol, FrameSplitOverSeveralReadsArrivesWhole) {
  Start();
  std::string pause = "COMMAND:PauseSearch:{" + std::to_string(NextSequence()) + "}";
  // The frame arrives in three reads: "COMMA", "ND:PauseSear" and the rest, "ch:{N}".
  ASSERT_TRUE(session_.SendInReads({pause.substr(0, 5), pause.substr(5, 12), pause.substr(17)}));
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:PauseSearch:{}"));
}

TEST_F(CommandProtocol, SeveralFramesInOneReadAllRunInTextOrder) {
  Start();
  const int32_t pause = NextSequence(), resume = NextSequence();
  // Were ResumeSearch run first, the PauseSearch behind it would be stale and
  // go unanswered.
  ASSERT_TRUE(session_.SendRaw(WriteFrame(CommandId::kPauseSearch, "{" + std::to_string(pause) + "}") +
                               WriteFrame(CommandId::kResumeSearch, "{" + std::to_string(resume) + "}")));
  std::vector<std::string> answers;
  for (int i = 0; i < 2; ++i) answers.push_back(session_.ReadFrame(5s).value_or("none"));
  // Sorted because only the presence of both answers is checked, not the order in which they
  // arrive.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers,
            (std::vector<std::string>{"COMMAND:PauseSearch:{}", "COMMAND:ResumeSearch:{}"}));
}

TEST_F(CommandProtocol, TenKibJsonFrameInReadsEndingOnInnerBracesArrivesWhole) {
  Start();
  std::string dir;
  while (dir.size() < 10 * 1024) dir += "x}y{z}";
  const std::string target = scratch_.path() + "/preview.jpg";
  const std::string frame = WriteFrame(CommandId::kPreviewSelectedFile, FileObject(dir, target));
  std::vector<std::string> reads;
  size_t start = 0, braces = 0;
  // The text is cut after every 150th closing brace, about every 450 characters. The frame's own
  // final brace is never a cut point, so the last read holds the tail.
  for (size_t i = 0; i + 1 < frame.size(); ++i) {
    if (frame[i] == '}' && ++braces % 150 == 0) {
      reads.push_back(frame.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  reads.push_back(frame.substr(start));
  ASSERT_GE(reads.size(), 10u);
  // The reads go out 20 ms apart, so the receiver sees them as separate reads.
  ASSERT_TRUE(session_.SendInReads(reads, 20ms));
  // The answer names the target, which lies behind the 10 KiB: only a whole
  // frame parses into a file object.
  EXPECT_EQ(session_.ReadFrame(5s),
            std::optional<std::string>("COMMAND:PreviewSelectedFile:{" + target + "}"));
  // The frame is whole: no "malformed" line may appear in the log.
  EXPECT_EQ(CountInLog("malformed"), 0u) << session_.ReadLog();
}

TEST_F(CommandProtocol, ControlFrameWithOldSequenceNumberIsDroppedWithoutAnswer) {
  Start();
  const int32_t newest = NextSequence() + 5;
  sequence_ = newest;
  ASSERT_TRUE(session_.SendRaw(WriteFrame(CommandId::kPauseSearch, "{" + std::to_string(newest) + "}")));
  ASSERT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:PauseSearch:{}"));
  // Both newest − 2 and newest itself count as stale: a number equal to the last accepted one is
  // dropped too.
  for (int32_t stale : {newest - 2, newest}) {
    ASSERT_TRUE(session_.SendRaw(WriteFrame(CommandId::kResumeSearch, "{" + std::to_string(stale) + "}") +
                                 WriteFrame(CommandId::kStopSearch, "{" + std::to_string(stale) + "}")));
  }
  std::vector<std::string> answered = RoundTrip();
  std::vector<std::string> later = RoundTrip();  // an answer queued late would show here
  answered.insert(answered.end(), later.begin(), later.end());
  // Neither the Resume nor the Stop frames may be answered, in either round trip.
  EXPECT_EQ(answered, std::vector<std::string>{});
}

// The dispatcher is held inside GetDeviceList; three texts arrive meanwhile.
TEST_F(CommandProtocol, ThreeMessagesQueuedWhileTheDispatcherIsBusyAreHandledNewestFirst) {
  // With GF_FAKE_GATE set, the fake GetDeviceList blocks on this FIFO until a byte is written to
  // it.
  const std::string gate = scratch_.path() + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  setenv("GF_FAKE_GATE", gate.c_str(), 1);
  Start();
  ASSERT_TRUE(session_.SendRaw("COMMAND:GetDeviceList:{}"));
  // Opening the FIFO for writing succeeds once the operation has opened it.
  int gate_fd = -1;
  // A non-blocking open for writing fails until a reader has the FIFO open; it is tried up to 500
  // times, 10 ms apart, about 5 s.
  for (int tries = 0; tries < 500 && gate_fd < 0; ++tries) {
    gate_fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    if (gate_fd < 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(gate_fd, 0) << "GetDeviceList never reached the gate";
  std::vector<std::string> texts;
  for (const char* name : {"a.img", "b.img", "c.img"}) {
    MakeFile(scratch_.path() + "/" + name);
    texts.push_back(WriteFrame(CommandId::kAddDeviceAndPartition,
                               "{" + scratch_.path() + "/" + name + "}"));
  }
  // The three adds are sent 150 ms apart, in the order a, b, c, while the dispatcher is still
  // held.
  ASSERT_TRUE(session_.SendInReads(texts, 150ms));
  // One byte releases the held GetDeviceList.
  ASSERT_EQ(write(gate_fd, "g", 1), 1);
  close(gate_fd);

  std::vector<std::string> order;
  for (int i = 0; i < 4; ++i) {
    std::optional<std::string> frame = session_.ReadFrame(5s);
    ASSERT_TRUE(frame);
    if (StartsWith(*frame, "COMMAND:GetDeviceList:")) {
      order.push_back("list");
      continue;
    }
    rapidjson::Document device;
    device.Parse(JsonBody(*frame, CommandId::kAddDeviceAndPartition).c_str());
    ASSERT_TRUE(device.IsObject()) << *frame;
    order.push_back(device["name"].GetString());
  }
  // The list comes first, then the queued adds, newest first: c, b, a.
  EXPECT_EQ(order, (std::vector<std::string>{"list", "c.img", "b.img", "a.img"}));
}

TEST_F(CommandProtocol, UnknownAndMalformedFramesChangeNothing) {
  Start();
  GetDeviceListAnswer();
  const std::string valid_copy =
      WriteFrame(CommandId::kRecoverySelectedFile, FileObject("", scratch_.path() + "/out.jpg"));
  // `logged` says whether a frame must add a "malformed" log line. Unknown command names are
  // ignored without one.
  struct Case {
    std::string frame;
    bool logged;
  } cases[] = {
      {"COMMAND:Bogus:{}", false},
      {"COMMAND:GetDevice:{}", false},
      {"COMMAND:FreeSubPodDir:" + std::string(kFakePartition), true},
      {"COMMAND:PreviewSelectedFile:{\"name\":\"1.jpg\"}", true},
      {"COMMAND:RecoverySelectedFile:[1,2]", true},
      {"COMMAND:RecoverySelectedFile:" + FileObject("", ""), true},
      {"COMMAND:kRecoverySelectedFileBegin:{x}", true},
      {"COMMAND:StopRecoveryFile:{}", true},
      {"COMMAND:PauseSearch:{abc}", true},
      {"COMMAND:ResumeSearch:{99999999999}", true},
  };
  // Junk ending in a brace comes before the first frame and must be skipped, not run.
  std::string text = "leading junk}";
  size_t logged = 0;
  for (const Case& c : cases) {
    text += c.frame;
    logged += c.logged ? 1 : 0;
  }
  ASSERT_TRUE(session_.SendRaw(text));
  // The last frame of the text is logged: once all lines are there, the whole
  // text has run, and the round trip's answer comes after anything it sent.
  EXPECT_EQ(WaitForCountInLog("malformed", logged, 5s), logged) << session_.ReadLog();
  EXPECT_EQ(RoundTrip(), std::vector<std::string>{}) << "malformed frames were answered";
  EXPECT_EQ(CountInLog("malformed"), logged) << session_.ReadLog();
  // Only the fixture's initial GetDeviceList ever reached the service.
  EXPECT_EQ(Operations(), std::vector<std::string>{"GetDeviceList 8"});
  // The malformed StopRecoveryFile left the batch running: the copy is
  // answered (not written, as no scan has run yet).
  ASSERT_TRUE(session_.SendRaw(valid_copy));
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:RecoverySelectedFile:{}"));
}

TEST_F(CommandProtocol, AddDeviceAndPartitionAnswersTheDeviceOrAnEmptyBody) {
  Start();
  const std::string image = scratch_.path() + "/card.img";
  MakeFile(image);
  const std::string add = WriteFrame(CommandId::kAddDeviceAndPartition, "{" + image + "}");
  ASSERT_TRUE(session_.SendRaw(add));
  // Before any GetDeviceList there is no catalogue to add to, so the answer is an empty body.
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:AddDeviceAndPartition:{}"))
      << "no catalogue yet";
  GetDeviceListAnswer();
  ASSERT_TRUE(session_.SendRaw(add));
  std::optional<std::string> frame = session_.ReadFrame(5s);
  ASSERT_TRUE(frame);
  rapidjson::Document device;
  device.Parse(JsonBody(*frame, CommandId::kAddDeviceAndPartition).c_str());
  ASSERT_TRUE(device.IsObject()) << *frame;
  // The added device, and its single partition, both carry the image's path.
  EXPECT_EQ(device["path"].GetString(), image);
  EXPECT_EQ(device["children_dir"][0]["path"].GetString(), image);
  ASSERT_TRUE(session_.SendRaw(
      WriteFrame(CommandId::kAddDeviceAndPartition, "{" + scratch_.path() + "/missing.img}")));
  // A file that does not exist gets the empty body too.
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:AddDeviceAndPartition:{}"));
}

TEST_F(CommandProtocol, StoppedRecoveryBatchCopiesAndAnswersNothingUntilTheNextBegins) {
  Start();
  const std::string target = scratch_.path() + "/out.jpg";
  const std::string copy = WriteFrame(CommandId::kRecoverySelectedFile, FileObject("", target));
  ASSERT_TRUE(session_.SendRaw("COMMAND:StopRecoveryFile:{" + std::to_string(NextSequence()) + "}"));
  ASSERT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:StopRecoveryFile:{}"));
  ASSERT_TRUE(session_.SendRaw(copy));
  // After StopRecoveryFile, copies get no answer at all.
  EXPECT_EQ(RoundTrip(), std::vector<std::string>{});
  // Answered again (not written, as no scan has run yet).
  ASSERT_TRUE(session_.SendRaw("COMMAND:kRecoverySelectedFileBegin:{1}" + copy));
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:RecoverySelectedFile:{}"));
}

TEST_F(CommandProtocol, FreeCommandsReleaseThroughTheServiceAndIgnoreUnknownPaths) {
  Start();
  GetDeviceListAnswer();
  // An unknown path is dropped before the service. WaitForOperations(2) therefore counts
  // GetDeviceList plus the known partition's free.
  ASSERT_TRUE(session_.SendRaw("COMMAND:FreeSubPodDir:{/dev/nowhere}"));
  ASSERT_TRUE(session_.SendRaw("COMMAND:FreeSubPodDir:{" + std::string(kFakeOtherPartition) + "}"));
  WaitForOperations(2);
  ASSERT_TRUE(session_.SendRaw("COMMAND:FreeDevicePartition:{}"));
  WaitForOperations(3);
  // The catalogue is already freed, so this call must not reach the service.
  ASSERT_TRUE(session_.SendRaw("COMMAND:FreeDevicePartition:{}"));  // nothing left to free
  RoundTrip();
  RoundTrip();  // the free may run after the first round trip's pause
  EXPECT_EQ(Operations(),
            (std::vector<std::string>{"GetDeviceList 8",
                                      "FreeSubPodDir " + std::string(kFakeOtherPartition),
                                      "FreeDeviceList"}));
}

TEST_F(CommandProtocol, CatalogueReplacedByANewGetDeviceListIsReleased) {
  Start();
  GetDeviceListAnswer();
  GetDeviceListAnswer();
  // The new catalogue is fetched before the old one is freed, so FreeDeviceList comes after the
  // second GetDeviceList.
  EXPECT_EQ(Operations(),
            (std::vector<std::string>{"GetDeviceList 8", "GetDeviceList 8", "FreeDeviceList"}));
}

}  // namespace
}  // namespace gf::test

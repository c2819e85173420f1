// Scans and copies over a real socket: the daemon's scan thread and callback
// driven by a fake search that calls the callback in a loop, the pause,
// resume and stop hand-shakes, and the copy task.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cgf/pod_records.h"
#include "fake_helper_fixture.h"
#include "fake_service.h"

namespace gf::test {
namespace {

using namespace std::chrono_literals;
using gf::protocol::CommandId;
using gf::protocol::WriteFrame;

// Tests compare whole frames with this exact finish report, so any change to the frame format must
// change it too.
const std::string kFinish = "COMMAND:FindRecoveryDirList:finish:{}";
// Percent, file, finish and error reports all share this head; Classify strips it before parsing,
// and a frame without it goes to `others`.
const std::string kReportPrefix = "COMMAND:FindRecoveryDirList:";

// Sorts one scan's frames into buckets so that tests can compare each kind on its own.
struct ScanFrames {
  std::vector<int32_t> percents;
  std::vector<std::string> files;  // names
  // A scan that ends normally yields exactly one finish, which the tests check.
  int finishes = 0;
  // Holds frames that are not scan reports, plus error reports; a clean scan leaves it empty.
  std::vector<std::string> others;
};

// Sorts each frame by the kind that ReadScanReport returns. The input order is kept within each
// bucket, but tests that care about order sort or compare as sets.
ScanFrames Classify(const std::vector<std::string>& frames) {
  ScanFrames result;
  for (const std::string& frame : frames) {
    // rfind with position 0 only matches at the start, so this is a prefix test without scanning
    // the whole frame.
    if (frame.rfind(kReportPrefix, 0) != 0) {
      result.others.push_back(frame);
      continue;
    }
    gf::protocol::ScanReport report =
        gf::protocol::ReadScanReport(std::string_view(frame).substr(kReportPrefix.size()));
    switch (report.kind) {
      case gf::protocol::ScanReportKind::kPercent: result.percents.push_back(report.percent); break;
      case gf::protocol::ScanReportKind::kFile: {
        std::unique_ptr<sPodFile> file = ConvertJsonToPodFile(report.file_json);
        // A file report whose JSON cannot be turned into a file record still takes a slot, tagged
        // with the whole frame, so the name comparison fails and shows the frame.
        result.files.push_back(file ? file->name : "unreadable: " + frame);
        break;
      }
      case gf::protocol::ScanReportKind::kFinish: ++result.finishes; break;
      case gf::protocol::ScanReportKind::kError: result.others.push_back(frame); break;
    }
  }
  return result;
}

class ScanTask : public FakeHelperTest {
 protected:
  // A scan body is only accepted for a partition in the catalogue, so tests that scan load the
  // device list first.
  void StartWithCatalogue() {
    Start();
    GetDeviceListAnswer();
  }
  // The body is "{kinds:partition}", so the defaults give "{5:<kFakePartition>}"; the operation
  // log records the same partition and kinds.
  void StartScan(const std::string& partition = kFakePartition, int kinds = 5) {
    ASSERT_TRUE(session_.SendRaw(WriteFrame(CommandId::kFindRecoveryDirList,
                                            "{" + std::to_string(kinds) + ":" + partition + "}")));
  }
  // Each control frame carries a fresh sequence number, while the daemon's answer to it has an
  // empty body (see Answer).
  std::string Control(CommandId command) {
    return WriteFrame(command, "{" + std::to_string(NextSequence()) + "}");
  }
  std::string Answer(CommandId command) { return WriteFrame(command, "{}"); }

  // Frames until the finish report, then whatever follows within a short
  // quiet window (frames queued earlier may leave after the finish).
  std::vector<std::string> FramesOfWholeScan() {
    std::vector<std::string> frames;
    EXPECT_TRUE(session_.ReadUntilFrame(kFinish, 10s, &frames)) << "no finish frame";
    // The awaited finish is appended by hand so that Classify counts it exactly once.
    frames.push_back(kFinish);
    // Reports queued before the finish may arrive after it; a 300 ms window collects them.
    std::vector<std::string> late = session_.DrainFrames(300ms);
    frames.insert(frames.end(), late.begin(), late.end());
    return frames;
  }
  // Sends a control frame and waits for its answer; frames read meanwhile go
  // to `seen`.
  void Handshake(CommandId command, std::vector<std::string>* seen) {
    ASSERT_TRUE(session_.SendRaw(Control(command)));
    ASSERT_TRUE(session_.ReadUntilFrame(Answer(command), 10s, seen))
        << gf::protocol::CommandName(command) << " was not acknowledged";
  }
  // Matches by prefix, because logged operations carry trailing details such as step numbers.
  bool OperationLogged(const std::string& prefix) const {
    for (const std::string& line : Operations()) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(ScanTask, ReportsEveryFileEachGrownPercentageAndOneFinish) {
  setenv("GF_FAKE_SCAN_STEPS", "50", 1);
  setenv("GF_FAKE_FILE_EVERY", "10", 1);
  StartWithCatalogue();
  StartScan();
  ScanFrames scan = Classify(FramesOfWholeScan());
  std::set<int32_t> expected_percents;
  // 50 steps give the percentages 2, 4, ..., 100: step 1 gives 2 and step 50 gives 100.
  for (int step = 1; step <= 50; ++step) expected_percents.insert(step * 2);
  // The stack may reorder frames, so compare as sets: each grown value once.
  EXPECT_EQ(std::set<int32_t>(scan.percents.begin(), scan.percents.end()), expected_percents);
  // Set equality hides duplicates; the size check makes each percentage appear exactly once.
  EXPECT_EQ(scan.percents.size(), expected_percents.size());
  // Files may arrive in any order, so they are sorted before the comparison; one every 10 of 50
  // steps gives five names.
  std::sort(scan.files.begin(), scan.files.end());
  EXPECT_EQ(scan.files, (std::vector<std::string>{"10.jpg", "20.jpg", "30.jpg", "40.jpg", "50.jpg"}));
  EXPECT_EQ(scan.finishes, 1);
  EXPECT_EQ(scan.others, std::vector<std::string>{});
  EXPECT_TRUE(OperationLogged("SearchRecoveryFileList " + std::string(kFakePartition) + " 5"));
  EXPECT_TRUE(OperationLogged("search completed"));
}

// With an unknown input size no percentage can be computed; 20 steps with a file every 5 still
// give 4 files (5, 10, 15, 20).
TEST_F(ScanTask, InputOfUnknownSizeSendsNoPercentage) {
  setenv("GF_FAKE_SCAN_STEPS", "20", 1);
  setenv("GF_FAKE_FILE_EVERY", "5", 1);
  setenv("GF_FAKE_UNKNOWN_SIZE", "1", 1);
  StartWithCatalogue();
  StartScan(kFakePartition, 0);
  ScanFrames scan = Classify(FramesOfWholeScan());
  EXPECT_EQ(scan.percents, std::vector<int32_t>{});
  EXPECT_EQ(scan.files.size(), 4u);
  EXPECT_EQ(scan.finishes, 1);
}

TEST_F(ScanTask, PauseHaltsResumeContinuesAndStopWhilePausedEndsTheScan) {
  setenv("GF_FAKE_SCAN_STEPS", "3000", 1);
  setenv("GF_FAKE_SCAN_STEP_US", "2000", 1);  // 6 s unless halted
  StartWithCatalogue();
  StartScan();
  std::vector<std::string> seen;
  // Waiting for a first report makes sure the scan thread is running before the pause is sent.
  std::optional<std::string> first = session_.ReadFrame(5s);
  ASSERT_TRUE(first) << "the scan reports nothing";
  seen.push_back(*first);

  Handshake(CommandId::kPauseSearch, &seen);
  // Frames queued before the scan parked may still leave; then silence.
  std::vector<std::string> stragglers = session_.DrainFrames(300ms);
  seen.insert(seen.end(), stragglers.begin(), stragglers.end());
  // After the stragglers, 800 ms of silence shows that the scan thread is parked rather than still
  // reporting.
  EXPECT_EQ(session_.DrainFrames(800ms), std::vector<std::string>{}) << "a paused scan went on";
  ScanFrames before = Classify(seen);
  ASSERT_FALSE(before.percents.empty());
  const int32_t paused_at = *std::max_element(before.percents.begin(), before.percents.end());
  // A pause taken below 100 leaves room for the resumed scan to report a larger value.
  ASSERT_LT(paused_at, 100);

  std::vector<std::string> after_resume;
  Handshake(CommandId::kResumeSearch, &after_resume);
  std::optional<std::string> next = session_.ReadFrame(5s);
  ASSERT_TRUE(next) << "a resumed scan reports nothing";
  after_resume.push_back(*next);
  ScanFrames resumed = Classify(after_resume);
  ASSERT_FALSE(resumed.percents.empty());
  // A higher percentage after the resume shows that the scan continued from where it parked.
  EXPECT_GT(*std::max_element(resumed.percents.begin(), resumed.percents.end()), paused_at);

  std::vector<std::string> rest;
  Handshake(CommandId::kPauseSearch, &rest);
  // Stop is sent while paused; its answer and the finish may come in either order, so the loop
  // reads until both are seen, up to 200 frames.
  ASSERT_TRUE(session_.SendRaw(Control(CommandId::kStopSearch)));
  const std::string stop_answer = Answer(CommandId::kStopSearch);
  bool stop_answered = false, finished = false;
  for (int i = 0; i < 200 && !(stop_answered && finished); ++i) {
    std::optional<std::string> frame = session_.ReadFrame(5s);
    ASSERT_TRUE(frame) << "stop while paused: answer " << stop_answered << ", finish " << finished;
    stop_answered |= *frame == stop_answer;
    finished |= *frame == kFinish;
  }
  EXPECT_TRUE(stop_answered && finished);
  EXPECT_TRUE(OperationLogged("search stopped at step"));
  // A stopped scan logs where it stopped and never logs completion.
  EXPECT_FALSE(OperationLogged("search completed"));
}

TEST_F(ScanTask, StopWhileRunningIsAcknowledgedAndTheScanFinishes) {
  setenv("GF_FAKE_SCAN_STEPS", "3000", 1);
  setenv("GF_FAKE_SCAN_STEP_US", "2000", 1);
  StartWithCatalogue();
  StartScan();
  ASSERT_TRUE(session_.ReadFrame(5s));
  std::vector<std::string> seen;
  Handshake(CommandId::kStopSearch, &seen);
  // The finish may already have come before the stop answer, in which case it is in `seen`;
  // otherwise it is awaited.
  if (std::find(seen.begin(), seen.end(), kFinish) == seen.end()) {
    EXPECT_TRUE(session_.ReadUntilFrame(kFinish, 5s));
  }
  EXPECT_TRUE(OperationLogged("search stopped at step"));
}

TEST_F(ScanTask, ControlFramesThatDoNotApplyAreAnsweredAtOnceAndChangeNothing) {
  setenv("GF_FAKE_SCAN_STEPS", "200", 1);
  setenv("GF_FAKE_SCAN_STEP_US", "2000", 1);
  StartWithCatalogue();
  std::vector<std::string> seen;
  // Each of these three control frames meets a state it does not apply to, yet Handshake still
  // needs its answer within the timeout.
  Handshake(CommandId::kPauseSearch, &seen);   // no scan yet
  Handshake(CommandId::kResumeSearch, &seen);  // nothing paused
  StartScan();
  Handshake(CommandId::kResumeSearch, &seen);  // running: nothing to resume
  std::vector<std::string> frames = FramesOfWholeScan();
  frames.insert(frames.end(), seen.begin(), seen.end());
  ScanFrames scan = Classify(frames);
  // The scan still reaches 100 after the stray resume, so that resume did not disturb it.
  EXPECT_EQ(*std::max_element(scan.percents.begin(), scan.percents.end()), 100);
  // Stop after the finish must still be answered.
  Handshake(CommandId::kStopSearch, &seen);  // finished: nothing to stop
  EXPECT_TRUE(OperationLogged("search completed"));
}

TEST_F(ScanTask, ScanBodyNamingNoPartitionOfTheCatalogueIsAnsweredWithTheFinishAlone) {
  Start();
  const std::vector<std::string> bodies = {
      "{5:" + std::string(kFakePartition) + "}",  // before any catalogue
      "{5" + std::string(kFakePartition) + "}",   // no ":"
      "{5:/dev/nowhere}",                         // in no catalogue
      "{five:" + std::string(kFakePartition) + "}",
      "{5:/dev/fake0}",  // a device, not a partition
  };
  for (size_t i = 0; i < bodies.size(); ++i) {
    // The catalogue is loaded only after the first body, so the first body fails only for lacking
    // a catalogue and the others fail on their own content.
    if (i == 1) GetDeviceListAnswer();
    ASSERT_TRUE(session_.SendRaw(WriteFrame(CommandId::kFindRecoveryDirList, bodies[i])));
    EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>(kFinish)) << bodies[i];
    // RoundTrip returning nothing shows that no other frame was queued behind the finish.
    EXPECT_EQ(RoundTrip(), std::vector<std::string>{}) << bodies[i];
  }
  EXPECT_FALSE(OperationLogged("SearchRecoveryFileList"));
  // Each of the five bodies is logged as malformed once.
  EXPECT_EQ(CountInLog("malformed FindRecoveryDirList"), bodies.size());
}

TEST_F(ScanTask, SecondScanWhileOneRunsIsNotStarted) {
  setenv("GF_FAKE_SCAN_STEPS", "500", 1);
  setenv("GF_FAKE_SCAN_STEP_US", "2000", 1);
  StartWithCatalogue();
  StartScan();
  // The second scan is sent right after the first, which runs about 1 s (500 steps of 2 ms), so it
  // finds a scan running.
  StartScan(kFakeOtherPartition);
  ScanFrames scan = Classify(FramesOfWholeScan());
  EXPECT_EQ(scan.finishes, 1);
  std::vector<std::string> ops = Operations();
  // Only the first scan reached the search operation.
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(),
                          [](const std::string& l) { return l.rfind("SearchRecoveryFileList", 0) == 0; }),
            1);
  EXPECT_EQ(CountInLog("a scan is already running"), 1u);
}

TEST_F(ScanTask, CopiesReadTheScannedPartitionAndAreAlwaysAnswered) {
  setenv("GF_FAKE_SCAN_STEPS", "10", 1);
  StartWithCatalogue();
  const std::string preview = scratch_.path() + "/preview.jpg";
  // The shared tail of a file record; the copy should read 512 bytes at offset 4096 of the scanned
  // partition.
  const std::string file_object_tail = "\",\"offset\":4096,\"size\":512,\"block_size\":512}";
  auto copy_frame = [&](CommandId command, const std::string& target) {
    return WriteFrame(command, "{\"name\":\"8.jpg\",\"dir\":\"\",\"path\":\"" + target + file_object_tail);
  };
  // Before any scan there is no partition to read: answered, nothing copied.
  ASSERT_TRUE(session_.SendRaw(copy_frame(CommandId::kPreviewSelectedFile, preview)));
  // Without a scanned partition the preview is still answered with its target path, but nothing is
  // copied or created.
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:PreviewSelectedFile:{" + preview + "}"));
  EXPECT_FALSE(OperationLogged("RecoveryFile"));
  EXPECT_EQ(access(preview.c_str(), F_OK), -1);

  StartScan();
  // The scan is run to its finish so that the copy has a partition to read from.
  FramesOfWholeScan();
  ASSERT_TRUE(session_.SendRaw(copy_frame(CommandId::kPreviewSelectedFile, preview)));
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:PreviewSelectedFile:{" + preview + "}"));
  // The fake copy writes the offset and size it was given, which proves that the frame's values
  // reached it.
  EXPECT_EQ(ReadFile(preview), "offset=4096 size=512");
  struct stat st {};
  ASSERT_EQ(stat(preview.c_str(), &st), 0);
  // The copied file belongs to the test's effective user.
  EXPECT_EQ(st.st_uid, geteuid());

  // A target the copy cannot open: nothing written, still answered, with an
  // empty body.
  const std::string unwritable = scratch_.path() + "/no-such-folder/1.jpg";
  // Two frames go out in one write; only the copy's answer is expected back, with an empty body
  // because the folder does not exist.
  ASSERT_TRUE(session_.SendRaw("COMMAND:kRecoverySelectedFileBegin:{1}" +
                               copy_frame(CommandId::kRecoverySelectedFile, unwritable)));
  EXPECT_EQ(session_.ReadFrame(5s), std::optional<std::string>("COMMAND:RecoverySelectedFile:{}"));
  // The preview target existed from the previous copy and is logged as replace; the missing target
  // is logged as new.
  EXPECT_TRUE(OperationLogged("RecoveryFile " + preview +
                              " offset=4096 size=512 partition_fd=open replace"));
  EXPECT_TRUE(OperationLogged("RecoveryFile " + unwritable +
                              " offset=4096 size=512 partition_fd=open new"));
}

TEST_F(ScanTask, RecoveredFileAnswerCarriesThePathWrittenOrAnEmptyBody) {
  StartWithCatalogue();
  StartScan();
  FramesOfWholeScan();
  const std::string taken = scratch_.path() + "/8.jpg";
  // The target name is already taken by an unrelated file that must survive every copy.
  std::ofstream(taken) << "the user's own file";
  struct Case {
    uint64_t size;
    std::string answer;
  } cases[] = {
      {512, "{" + scratch_.path() + "/8 (2).jpg}"},  // the name is taken: the next free one
      {kFakeFailingCopySize, "{}"},                   // not written
      {512, "{" + scratch_.path() + "/8 (3).jpg}"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(session_.SendRaw(
        "COMMAND:kRecoverySelectedFileBegin:{1}" +
        WriteFrame(CommandId::kRecoverySelectedFile,
                   "{\"name\":\"8.jpg\",\"dir\":\"\",\"path\":\"" + taken +
                       "\",\"offset\":4096,\"size\":" + std::to_string(c.size) +
                       ",\"block_size\":512}")));
    EXPECT_EQ(session_.ReadFrame(5s),
              std::optional<std::string>("COMMAND:RecoverySelectedFile:" + c.answer));
  }
  EXPECT_EQ(ReadFile(taken), "the user's own file");
}

TEST_F(ScanTask, ReleasingTheScannedPartitionStopsItsScanFirst) {
  setenv("GF_FAKE_SCAN_STEPS", "3000", 1);
  setenv("GF_FAKE_SCAN_STEP_US", "2000", 1);
  StartWithCatalogue();
  StartScan();
  ASSERT_TRUE(session_.ReadFrame(5s));
  // Releasing the partition being scanned must end the scan, shown by the finish report.
  ASSERT_TRUE(session_.SendRaw("COMMAND:FreeSubPodDir:{" + std::string(kFakePartition) + "}"));
  EXPECT_TRUE(session_.ReadUntilFrame(kFinish, 5s));
  std::vector<std::string> ops = Operations();
  auto stopped = std::find_if(ops.begin(), ops.end(),
                              [](const std::string& l) { return l.rfind("search stopped", 0) == 0; });
  auto freed = std::find(ops.begin(), ops.end(), "FreeSubPodDir " + std::string(kFakePartition));
  ASSERT_NE(stopped, ops.end());
  ASSERT_NE(freed, ops.end());
  // Comparing positions in the operation log shows that the scan stopped before the partition was
  // freed.
  EXPECT_LT(stopped - ops.begin(), freed - ops.begin()) << "released while the scan ran";
}

TEST_F(ScanTask, AfterTheCatalogueIsReleasedCopiesHaveNoPartitionToReadFrom) {
  setenv("GF_FAKE_SCAN_STEPS", "3000", 1);
  setenv("GF_FAKE_SCAN_STEP_US", "2000", 1);
  StartWithCatalogue();
  StartScan();
  ASSERT_TRUE(session_.ReadFrame(5s));
  // Releasing the whole catalogue also stops the running scan.
  ASSERT_TRUE(session_.SendRaw("COMMAND:FreeDevicePartition:{}"));
  EXPECT_TRUE(session_.ReadUntilFrame(kFinish, 5s));
  const std::string target = scratch_.path() + "/late.jpg";
  ASSERT_TRUE(session_.SendRaw(WriteFrame(
      CommandId::kPreviewSelectedFile,
      "{\"name\":\"8.jpg\",\"dir\":\"\",\"path\":\"" + target +
          "\",\"offset\":0,\"size\":512,\"block_size\":512}")));
  // The preview is answered with its path but reads nothing, since the scanned partition went with
  // the catalogue.
  EXPECT_TRUE(session_.ReadUntilFrame("COMMAND:PreviewSelectedFile:{" + target + "}", 5s));
  EXPECT_FALSE(OperationLogged("RecoveryFile"));
  EXPECT_TRUE(OperationLogged("search stopped at step"));
  EXPECT_TRUE(OperationLogged("FreeDeviceList"));
}

}  // namespace
}  // namespace gf::test

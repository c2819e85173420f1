// DomainGf against a socketpair that stands in for the helper: the frames it
// sends, and what it does with answers, well-formed and not.
#include "domain/domain_gf.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/app.h>
#include <wx/init.h>

#include "bridge/protocol.h"
#include "domain/app_config.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class WxEnvironment : public ::testing::Environment {
 public:
  // Runs once before the first test: the client posts wx events, and the recorder delivers them
  // through the application object, so a wx console application must exist for the whole run.
  void SetUp() override {
    initializer_ = std::make_unique<wxInitializer>();
    // The recorder dereferences wxAppConsole::GetInstance() without a check, so a missing
    // application object stops the run here instead of crashing later.
    ASSERT_TRUE(initializer_->IsOk());
    ASSERT_NE(wxAppConsole::GetInstance(), nullptr);
    // The preview tests save PNG files and expect the client to decode them, which needs the image
    // handlers registered.
    wxInitAllImageHandlers();
  }
  // Shuts wx down after the last test, once every fixture and its client are gone.
  void TearDown() override { initializer_.reset(); }

 private:
  std::unique_ptr<wxInitializer> initializer_;
};
// The variable exists only so the registration runs during static initialization; gtest takes
// ownership of the environment and calls its SetUp before any test.
const auto* const kWx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// A copy of the parts of a wxCommandEvent the tests check. `data` is the event's raw client data;
// for three event types the recorder frees it, for the others it points into memory owned
// elsewhere.
struct SeenEvent {
  wxEventType type;
  int value;
  void* data;
  wxString text;
  long extra;
};

// Collects the client's events the way a page would, on this thread.
class EventRecorder : public wxEvtHandler {
 public:
  // Binds one handler to the eight event types the client posts; an event of any other type
  // reaches this handler never and is not recorded.
  EventRecorder() {
    for (const wxEventTypeTag<wxCommandEvent>& type :
         {wxEVT_GET_DEVICE_LIST, wxEVT_ADD_DEVICE_PARTITION, wxEVT_SCAN_PARTITION_TASK,
          wxEVT_PREVIEW_SELECTED_FILE, wxEVT_WRITE_FILE_TASK, wxEVT_SCAN_CONTROL_ANSWER,
          wxEVT_WRITE_FILE_PROGRESS, wxEVT_HELPER_GONE}) {
      Bind(type, &EventRecorder::OnEvent, this);
    }
  }
  // Frees the payloads of preview, added-device and batch-end events. Scan events carry pointers
  // into the partition's tree, which this destructor leaves alone.
  ~EventRecorder() override {
    for (SeenEvent& event : seen) {
      if (event.type == wxEVT_PREVIEW_SELECTED_FILE) delete static_cast<PreviewRecord*>(event.data);
      if (event.type == wxEVT_ADD_DEVICE_PARTITION) delete static_cast<ZqDir*>(event.data);
      if (event.type == wxEVT_WRITE_FILE_TASK) delete static_cast<RecoveryBatchResult*>(event.data);
    }
  }
  // Returns copies whose `data` pointers still belong to the recorder, so callers must not delete
  // them.
  std::vector<SeenEvent> Of(wxEventType type) const {
    std::vector<SeenEvent> matching;
    for (const SeenEvent& event : seen) {
      if (event.type == type) matching.push_back(event);
    }
    return matching;
  }
  // Handles queued events until `count` have arrived or two seconds passed.
  bool WaitFor(size_t count) {
    // `count` is compared with the total number seen so far, not with new arrivals, so a test that
    // already holds one event waits for two with WaitFor(2). Returns true as soon as the total is
    // reached, even if more arrive afterwards.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
      DeliverQueued();
      if (seen.size() >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  // Gives stray events a moment to arrive, then reports how many there are.
  size_t SettledCount() {
    // A fixed 100 ms pause followed by one delivery pass: an event posted later than that is not
    // counted, so a test uses this to show that nothing beyond the expected events arrived.
    std::this_thread::sleep_for(100ms);
    DeliverQueued();
    return seen.size();
  }
  std::vector<SeenEvent> seen;

 private:
  // Through the application, as the event loop does: a handler's own
  // ProcessPendingEvents must only be called when it has events.
  static void DeliverQueued() { wxAppConsole::GetInstance()->ProcessPendingEvents(); }

  // Copies the string and the extra value out at once; client data is kept only as a pointer.
  void OnEvent(wxCommandEvent& event) {
    seen.push_back({event.GetEventType(), event.GetInt(), event.GetClientData(), event.GetString(),
                    event.GetExtraLong()});
  }
};

// The helper's end of the connection.
class FakeHelper {
 public:
  // Takes ownership of the descriptor; destroying the object closes it, which is how tests make
  // the helper go away mid-request.
  explicit FakeHelper(int fd) : fd_(fd) {}
  ~FakeHelper() { close(fd_); }

  // The next `count` frames the client sent (each ends with "}").
  std::vector<std::string> ReadFrames(size_t count) {
    // Keeps reading into pending_ until it holds at least `count` whole frames and the last byte
    // is the closing brace, so a frame only half received is never taken. `count` must be at least
    // one. On a two-second timeout it returns an empty vector and leaves pending_ as it was.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::vector<std::string_view> frames = gf::protocol::CutIntoFrames(pending_);
      if (frames.size() >= count && !pending_.empty() && pending_.back() == '}') {
        // The frames are copied into strings before the erase below, which would leave the views
        // dangling.
        std::vector<std::string> taken(frames.begin(), frames.begin() + static_cast<long>(count));
        // The bytes consumed run to the end of the count-th frame, found from its offset inside
        // pending_. Example: pending_ "COMMAND:A:{}COMMAND:B:{1}" with count 1 gives a view at
        // offset 0 of size 12, so 12 bytes go and "COMMAND:B:{1}" stays for the next call.
        size_t used = static_cast<size_t>(frames[count - 1].data() - pending_.data()) +
                      frames[count - 1].size();
        pending_.erase(0, used);
        return taken;
      }
      // Waits up to 20 ms for more bytes before cutting again.
      ReadSome(20);
    }
    return {};
  }
  // An empty string on timeout lets EXPECT_EQ comparisons fail with a message instead of indexing
  // an empty vector.
  std::string ReadFrame() {
    std::vector<std::string> frames = ReadFrames(1);
    return frames.empty() ? std::string() : frames[0];
  }
  // True when the client sends nothing for a while.
  bool Silent() {
    // One 150 ms wait; the result is false if anything is buffered, including leftovers from
    // earlier reads, so callers must have consumed every earlier frame first.
    ReadSome(150);
    return pending_.empty();
  }
  // The bytes of the client's next send, on a record socket.
  std::string ReadOneSend() {
    // Reads straight from the socket and bypasses pending_. Only with SOCK_SEQPACKET does one recv
    // return exactly one send of the client; a stream socket could merge or split sends. A record
    // longer than 8192 bytes would be cut short. Returns "" on a two-second timeout or a closed
    // socket.
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0) return "";
    char buffer[8192];
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }
  void Write(const std::string& text) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE and
    // killing the test process. The ASSERT returns only from Write; the calling test goes on.
    ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }

 private:
  // One poll and at most one recv of up to 4096 bytes; a timeout, end of stream or error adds
  // nothing.
  void ReadSome(int timeout_ms) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return;
    char buffer[4096];
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) pending_.append(buffer, static_cast<size_t>(got));
  }
  int fd_;
  std::string pending_;
};

// Left without its closing brace so callers can append `,"children_dir":[...]}` and give the disk
// its partitions.
const std::string kDisk =
    R"({"name":"Disk","dir":"","path":"/dev/sdb","free_size":0,"size":1000,"block_size":512,)"
    R"("file_type_name":"","is_readonly":0,"is_removable":1)";
// Ends with the closing brace, so Partition() yields a complete object.
const std::string kPartitionFields =
    R"("dir":"/media/u","free_size":5,"size":900,"block_size":512,"file_type_name":"vfat",)"
    R"("is_readonly":0,"is_removable":1})";
std::string Partition(const std::string& name, const std::string& path) {
  return R"({"name":")" + name + R"(","path":")" + path + R"(",)" + kPartitionFields;
}
// A scan result frame named "<block>.<ext>". The 512ull factor keeps the offset in 64 bits: block
// 4096 gives offset 2097152, the value the scan test checks on the last jpg file.
std::string FileFrame(unsigned block, const std::string& ext, uint64_t size = 1000) {
  return "COMMAND:FindRecoveryDirList:file:{\"name\":\"" + std::to_string(block) + "." + ext +
         "\",\"dir\":\"\",\"path\":\"\",\"offset\":" + std::to_string(block * 512ull) +
         ",\"size\":" + std::to_string(size) + ",\"block_size\":512}";
}

// The found file a client frame carries after `prefix`.
std::unique_ptr<ZqFile> FileOfFrame(const std::string& frame, const std::string& prefix) {
  // A frame with any other prefix yields nullptr, so ASSERT_TRUE on the result catches a frame of
  // the wrong command.
  if (frame.compare(0, prefix.size(), prefix) != 0) return nullptr;
  rapidjson::Document document;
  document.Parse(frame.c_str() + prefix.size());
  // Parses the JSON after the prefix and turns it into a file record with
  // ConvertPodFileValueToZqFile, so a test can compare the fields the client sent.
  return ConvertPodFileValueToZqFile(document);
}

class DomainGfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    // pair[0] becomes the client's connection and pair[1] the fake helper's. The socket type comes
    // from a virtual call, so a subclass can ask for record sockets.
    ASSERT_EQ(socketpair(AF_UNIX, SocketType() | SOCK_CLOEXEC, 0, pair), 0);
    helper_ = std::make_unique<FakeHelper>(pair[1]);
    // The log callback can run on the client's threads, so the list it fills is guarded by
    // log_lock_.
    client_ = std::make_unique<DomainGf>(gf::UniqueFd(pair[0]), [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(log_lock_);
      log_.push_back(line);
    });
    // All four window slots point at one recorder, so every event the client posts lands in one
    // ordered list.
    context_.device_window = context_.scan_window = &events_;
    context_.preview_window = context_.recovery_window = &events_;
    // These globals outlive a single test: a scan start sets gOperateFileStatus to 1 and tests set
    // 3 to stop, so each test starts from 0.
    gOperateFileStatus = 0;
    gRecoveryFileStatus = 0;
    gTimeStamp = 0;
    char pattern[] = "/tmp/gf-domain-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp_ = pattern;
  }
  // A record socket shows each send of the client as one record.
  virtual int SocketType() const { return SOCK_STREAM; }
  void TearDown() override {
    client_.reset();  // threads end before the context and the tree go
    // The device tree built from a GetDeviceList answer belongs to the test once the client is
    // gone; partition_ is a member and dies with the fixture.
    delete context_.device_root;
    fs::remove_all(temp_);
  }
  size_t LogCount() {
    // Reads under the same lock as the client's log callback.
    std::lock_guard<std::mutex> guard(log_lock_);
    return log_.size();
  }
  std::string LastLog() {
    std::lock_guard<std::mutex> guard(log_lock_);
    return log_.empty() ? std::string() : log_.back();
  }
  // The client's dispatcher takes the newest text first, so a frame written
  // after another may be handled before it. Tests that need one frame handled
  // before the next is sent wait for its effect on the tree.
  static bool WaitUntil(const std::function<bool()>& done) {
    // The predicates read tree fields through load(), so polling them from the test thread while
    // the client writes them is well defined. Gives up after two seconds and returns false.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  // A partition node chosen for a scan, owned by the test.
  ZqDir* ChoosePartition() {
    // partition_ lives as long as the fixture, so pointers the client keeps to it stay valid until
    // TearDown has ended the client's threads.
    partition_.path = "/dev/sdb1";
    context_.partition = &partition_;
    return &partition_;
  }

  EventRecorder events_;
  RecoveryQueryObject context_;
  ZqDir partition_;
  std::unique_ptr<FakeHelper> helper_;
  std::unique_ptr<DomainGf> client_;
  fs::path temp_;
  std::mutex log_lock_;
  std::vector<std::string> log_;
};

TEST_F(DomainGfTest, DeviceListAnswerBecomesTreeAndEvent) {
  // Sends the request, then answers as the helper would: an unnamed root holding one disk with two
  // partitions.
  client_->FindDevicePartition(&context_);
  EXPECT_EQ(helper_->ReadFrame(), "COMMAND:GetDeviceList:{}");
  helper_->Write(R"(COMMAND:GetDeviceList:{"name":"","dir":"","path":"","free_size":0,"size":0,)"
                 R"("block_size":0,"file_type_name":"","is_readonly":0,"is_removable":0,)"
                 R"("children_dir":[)" + kDisk + R"(,"children_dir":[)" + Partition("A", "/dev/sdb1") +
                 "," + Partition("B", "/dev/sdb2") + "]}]}");
  // One event for the whole list, however many devices and partitions it holds.
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.seen[0].type, wxEVT_GET_DEVICE_LIST);
  ASSERT_NE(context_.device_root, nullptr);
  ZqDir* disk = context_.device_root->first_child;
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->name, "Disk");
  ZqDir* first = disk->first_child;
  ASSERT_NE(first, nullptr);
  // A partition's name gets its file_type_name added in parentheses.
  EXPECT_EQ(first->name, "A (vfat)");
  EXPECT_EQ(first->path, "/dev/sdb1");
  EXPECT_EQ(first->next.load()->name, "B (vfat)");
  // The last child ends the sibling list.
  EXPECT_EQ(disk->last_child.load()->next.load(), nullptr);
}

// A second answer while the page still holds the first tree would orphan
// that tree (or free it under the page's feet): it is dropped and logged.
TEST_F(DomainGfTest, SecondDeviceListWhileTheTreeIsHeldIsDropped) {
  client_->FindDevicePartition(&context_);
  helper_->ReadFrame();
  const std::string answer =
      R"(COMMAND:GetDeviceList:{"name":"","dir":"","path":"","free_size":0,"size":0,)"
      R"("block_size":0,"file_type_name":"","is_readonly":0,"is_removable":0,)"
      R"("children_dir":[)" + kDisk + R"(,"children_dir":[)" + Partition("A", "/dev/sdb1") + "]}]}";
  helper_->Write(answer);
  ASSERT_TRUE(events_.WaitFor(1));
  ZqDir* held = context_.device_root;
  ASSERT_NE(held, nullptr);
  // The drop is seen only through the log, so the test records the count first and then polls, for
  // up to 200 × 10 ms, for a new line.
  const size_t logged = LogCount();
  helper_->Write(answer);
  for (int i = 0; i < 200 && LogCount() == logged; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(LogCount(), logged);
  // The root the page holds is kept, and the second tree is not swapped in.
  EXPECT_EQ(context_.device_root, held);
  // Still only the first answer's event.
  EXPECT_EQ(events_.SettledCount(), 1u);
}

TEST_F(DomainGfTest, DeviceListWithoutChildrenLeavesNoTreeButPostsEvent) {
  client_->FindDevicePartition(&context_);
  helper_->ReadFrame();
  // A root with no children_dir builds no tree, but an event is still posted with device_root left
  // null.
  helper_->Write(R"(COMMAND:GetDeviceList:{"name":"","dir":"","path":"","free_size":0,"size":0,)"
                 R"("block_size":0,"file_type_name":"","is_readonly":0,"is_removable":0})");
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.seen[0].type, wxEVT_GET_DEVICE_LIST);
  EXPECT_EQ(context_.device_root, nullptr);
}

TEST_F(DomainGfTest, AddedImageComesAsDeviceWithItsPartition) {
  // The path holds a two-byte UTF-8 character; the frame carries its bytes as they are between
  // braces, and the partition path must come back equal after FromUTF8.
  ASSERT_TRUE(client_->AddDeviceAndPartition(&context_, wxString::FromUTF8("/tmp/b\xc3\xa4r.img")));
  EXPECT_EQ(helper_->ReadFrame(), "COMMAND:AddDeviceAndPartition:{/tmp/b\xc3\xa4r.img}");
  helper_->Write("COMMAND:AddDeviceAndPartition:" + kDisk + R"(,"children_dir":[)" +
                 Partition("img", "/tmp/b\xc3\xa4r.img") + "]}");
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.seen[0].type, wxEVT_ADD_DEVICE_PARTITION);
  // The event's data is the new device node, which the recorder frees in its destructor.
  auto* device = static_cast<ZqDir*>(events_.seen[0].data);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(device->first_child.load(), nullptr);
  EXPECT_EQ(device->first_child.load()->path, wxString::FromUTF8("/tmp/b\xc3\xa4r.img"));
}

TEST_F(DomainGfTest, ImageTheHelperCouldNotOpenGivesDeviceEventWithoutDevice) {
  ASSERT_TRUE(client_->AddDeviceAndPartition(&context_, "/tmp/missing.img"));
  helper_->ReadFrame();
  // An empty object is the helper's answer when it couldn't open the image: the event still comes,
  // without a device.
  helper_->Write("COMMAND:AddDeviceAndPartition:{}");
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.seen[0].type, wxEVT_ADD_DEVICE_PARTITION);
  EXPECT_EQ(events_.seen[0].data, nullptr);
}

TEST_F(DomainGfTest, PathHoldingFrameMarkerIsRefusedAndNotSent) {
  // A path holding the text "COMMAND:" is refused by each of the four calls below before anything
  // reaches the socket.
  const wxString bad = "/tmp/x/COMMAND:FreeDevicePartition:{}";
  ClientResult added = client_->AddDeviceAndPartition(&context_, bad);
  EXPECT_FALSE(added.ok);
  EXPECT_NE(added.error.Find("COMMAND:"), wxNOT_FOUND);

  ZqFile file;
  file.name = "8.jpg";
  file.size = 10;
  EXPECT_FALSE(client_->PreviewFile(&file, bad + "/8.jpg", &events_).ok);
  // PreviewFile sets the file's path only when it asks for a copy, so an empty path shows that no
  // request was made.
  EXPECT_TRUE(file.path.empty());  // nothing was asked for

  ZqDir* partition = ChoosePartition();
  partition->path = bad;
  EXPECT_FALSE(client_->FindRecoveryDirList(&context_).ok);
  EXPECT_EQ(gOperateFileStatus.load(), 0);  // no scan was started
  EXPECT_FALSE(client_->DeletePodDirChild(partition).ok);

  // Nothing reached the socket, at least one log line came from each refusal, and no event was
  // posted.
  EXPECT_TRUE(helper_->Silent());
  EXPECT_GE(LogCount(), 4u);
  EXPECT_EQ(events_.SettledCount(), 0u);
}

TEST_F(DomainGfTest, MalformedAnswersAreDroppedAndLogged) {
  ChoosePartition();
  // The answers below are sent while a GetDeviceList request is outstanding, so each one is
  // handled and judged instead of being ignored.
  client_->FindDevicePartition(&context_);  // a request the answers go to
  helper_->ReadFrame();
  // Each entry breaks the form in one way: text that isn't JSON, children_dir of the wrong type, a
  // root or device missing members, a negative offset, a percent that isn't a number, an error
  // code the client doesn't know, or a frame without its opening brace.
  const std::string bad_answers[] = {
      "COMMAND:GetDeviceList:{not json}",
      R"(COMMAND:GetDeviceList:{"children_dir":"x"})",
      R"(COMMAND:GetDeviceList:{"children_dir":[]})",                 // root lacks its members
      R"(COMMAND:GetDeviceList:{"name":"","dir":"","path":"","free_size":0,"size":0,"block_size":0,)"
      R"("file_type_name":"","is_removable":0,"children_dir":[{"name":"x"}]})",  // device lacks members
      R"(COMMAND:GetDeviceList:{"name":"","dir":"","path":"","free_size":0,"size":0,"block_size":0,)"
      R"("file_type_name":"","is_removable":0,"children_dir":7})",
      "COMMAND:AddDeviceAndPartition:{\"name\":3}",
      "COMMAND:AddDeviceAndPartition:" + kDisk + R"(,"children_dir":[{"path":1}]})",
      "COMMAND:FindRecoveryDirList:file:{\"name\":\"1.jpg\"}",
      "COMMAND:FindRecoveryDirList:file:{\"name\":\"1.jpg\",\"dir\":\"\",\"path\":\"\",\"offset\":-5,"
      "\"size\":1,\"block_size\":512}",
      "COMMAND:FindRecoveryDirList:percent:{x}",
      "COMMAND:FindRecoveryDirList:error:{full}",  // no code this client knows
      "COMMAND:FindRecoveryDirList:error:gone}",
      "COMMAND:PreviewSelectedFile:/no/braces}",
  };
  for (const std::string& answer : bad_answers) {
    const size_t logged = LogCount();
    helper_->Write(answer);
    // Each answer waits for its own log line before the next is written, which also keeps the
    // newest-first dispatcher from reordering them.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (LogCount() == logged && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    // Exactly one log line per bad answer, and that line must be the drop message.
    EXPECT_EQ(LogCount(), logged + 1) << answer;
    EXPECT_NE(LastLog().find("dropped helper answer"), std::string::npos) << answer;
  }
  // No bad answer posted an event, built a device tree or added a folder to the partition.
  EXPECT_EQ(events_.SettledCount(), 0u);
  EXPECT_EQ(context_.device_root, nullptr);
  EXPECT_EQ(partition_.first_child.load(), nullptr);

  // The client is still in service.
  helper_->Write("COMMAND:FindRecoveryDirList:percent:{37}");
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.seen[0].value, 37);
}

TEST_F(DomainGfTest, ScanFramesFillTypeFoldersAndPostEvents) {
  ZqDir* partition = ChoosePartition();
  // `kinds` goes into the request ahead of the partition path, as the expected frame below shows.
  context_.kinds = 5;
  ASSERT_TRUE(client_->FindRecoveryDirList(&context_));
  EXPECT_EQ(gOperateFileStatus.load(), 1);
  EXPECT_EQ(helper_->ReadFrame(), "COMMAND:FindRecoveryDirList:{5:/dev/sdb1}");

  helper_->Write(FileFrame(2048, "jpg"));
  // The first file of a new type makes its folder and posts an event; the second jpg below posts
  // none.
  ASSERT_TRUE(events_.WaitFor(1));
  helper_->Write(FileFrame(4096, "jpg"));   // same folder: no event
  // folders is keyed by extension; operator[] would insert null for a missing key, which the
  // ASSERT catches.
  ZqDir* jpg = partition->folders["jpg"];
  ASSERT_NE(jpg, nullptr);
  // With no event to wait for, the test waits until the second file is linked, so it is handled
  // before the percent frame goes out.
  ASSERT_TRUE(WaitUntil([jpg] { return jpg->last_file.load() != jpg->first_file.load(); }));
  helper_->Write("COMMAND:FindRecoveryDirList:percent:{37}");
  ASSERT_TRUE(events_.WaitFor(2));
  helper_->Write(FileFrame(8192, "pdf"));
  ASSERT_TRUE(events_.WaitFor(3));
  helper_->Write("COMMAND:FindRecoveryDirList:finish:{}");
  ASSERT_TRUE(events_.WaitFor(4));
  EXPECT_EQ(events_.SettledCount(), 4u);

  auto* first = static_cast<ZqFile*>(events_.seen[0].data);
  ASSERT_NE(first, nullptr);
  // A file event carries 0 in its value and the found file as data; the percent event carries the
  // percent; the finish event carries -1.
  EXPECT_EQ(events_.seen[0].value, 0);
  EXPECT_EQ(first->name, "2048.jpg");
  EXPECT_EQ(first->parent->name, "jpg");
  EXPECT_EQ(events_.seen[1].value, 37);
  EXPECT_EQ(static_cast<ZqFile*>(events_.seen[2].data)->name, "8192.pdf");
  EXPECT_EQ(events_.seen[3].value, -1);
  for (const SeenEvent& event : events_.seen) EXPECT_EQ(event.type, wxEVT_SCAN_PARTITION_TASK);

  // Folders are appended in the order their first file arrived: jpg first, pdf last.
  EXPECT_EQ(jpg, partition->first_child.load());
  EXPECT_EQ(jpg->first_file.load()->next.load()->name, "4096.jpg");
  EXPECT_EQ(jpg->last_file.load()->offset, 4096u * 512u);
  EXPECT_EQ(partition->last_child.load()->name, "pdf");
}

TEST_F(DomainGfTest, ErrorReportPostsTheTroubleBeforeTheEnd) {
  // The same partition is scanned once per error code; events from the last round are cleared
  // first.
  for (std::string_view code : {gf::protocol::kScanErrorUnreadable, gf::protocol::kScanErrorGone}) {
    events_.seen.clear();
    ChoosePartition();
    ASSERT_TRUE(client_->FindRecoveryDirList(&context_));
    helper_->ReadFrame();
    // As the helper sends them: both frames in one text.
    helper_->Write("COMMAND:FindRecoveryDirList:error:{" + std::string(code) +
                   "}COMMAND:FindRecoveryDirList:finish:{}");
    ASSERT_TRUE(events_.WaitFor(2)) << code;
    EXPECT_EQ(events_.SettledCount(), 2u) << code;
    EXPECT_EQ(events_.seen[0].type, wxEVT_SCAN_PARTITION_TASK);
    // The trouble event carries kScanTroubleEvent as its value and the error code as its text.
    EXPECT_EQ(events_.seen[0].value, kScanTroubleEvent);
    EXPECT_EQ(events_.seen[0].text, wxString::FromUTF8(code.data(), code.size()));
    EXPECT_EQ(events_.seen[1].value, -1) << code;
  }
}

TEST_F(DomainGfTest, FilesJoiningTickedFolderStartTicked) {
  // A file takes the folder's ticked state at the moment it arrives, and a later change to the
  // folder doesn't reach files already linked: 1 arrives unticked, 2 while ticked, 3 after
  // unticking.
  ZqDir* partition = ChoosePartition();
  ASSERT_TRUE(client_->FindRecoveryDirList(&context_));
  helper_->ReadFrame();
  helper_->Write(FileFrame(1, "png"));
  ASSERT_TRUE(events_.WaitFor(1));
  ZqDir* png = partition->folders["png"];
  png->ticked = true;
  helper_->Write(FileFrame(2, "png"));
  ASSERT_TRUE(WaitUntil([png] { return png->last_file.load() != png->first_file.load(); }));
  ZqFile* second = png->last_file;
  png->ticked = false;  // the user unticked the folder
  helper_->Write(FileFrame(3, "png"));
  ASSERT_TRUE(WaitUntil([png, second] { return png->last_file.load() != second; }));
  helper_->Write("COMMAND:FindRecoveryDirList:finish:{}");
  // Two events: one for the png folder's first file and one for the finish.
  ASSERT_TRUE(events_.WaitFor(2));
  EXPECT_EQ(png->first_file.load()->ticked, 0);
  EXPECT_EQ(second->ticked, 1);
  EXPECT_EQ(png->last_file.load()->ticked, 0);
}

TEST_F(DomainGfTest, FileFrameAfterStopAddsNothingAndEndsScan) {
  ZqDir* partition = ChoosePartition();
  ASSERT_TRUE(client_->FindRecoveryDirList(&context_));
  helper_->ReadFrame();
  // 3 stands for a stop made while the scan runs; the next file frame is dropped and ends the
  // scan.
  gOperateFileStatus = 3;
  helper_->Write(FileFrame(7, "gif"));
  ASSERT_TRUE(events_.WaitFor(1));
  // The only event is the end, and the partition gained no folder.
  EXPECT_EQ(events_.seen[0].value, -1);
  EXPECT_EQ(partition->first_child.load(), nullptr);
}

TEST_F(DomainGfTest, ControlCommandsCarryRisingNumbersAndReleaseWaitingCaller) {
  ChoosePartition();
  ASSERT_TRUE(client_->FindRecoveryDirList(&context_));
  helper_->ReadFrame();
  struct Step {
    // Pointers to the three control calls, so one loop can check each call's frame and answer.
    void (DomainGf::*call)();
    const char* name;
  };
  const Step steps[] = {{&DomainGf::PauseSearch, "PauseSearch"},
                        {&DomainGf::ResumeSearch, "ResumeSearch"},
                        {&DomainGf::StopSearch, "StopSearch"}};
  int number = 0;
  for (const Step& step : steps) {
    // The caller holds context_.lock across the call and the wait; WaitTimeout releases the lock
    // while waiting, so the client's answer handler can take it and signal control_done.
    wxMutexLocker locked(context_.lock);
    (client_.get()->*step.call)();
    // Each control frame carries a number that rises by one per command: 1, 2, 3 here.
    EXPECT_EQ(helper_->ReadFrame(),
              std::string("COMMAND:") + step.name + ":{" + std::to_string(++number) + "}");
    helper_->Write(std::string("COMMAND:") + step.name + ":{}");
    EXPECT_EQ(context_.control_done.WaitTimeout(2000), wxCOND_NO_ERROR) << step.name;
  }
  // The scan window hears each answer with the state it confirms.
  ASSERT_TRUE(events_.WaitFor(3));
  std::vector<int> confirmed;
  for (const SeenEvent& event : events_.seen) {
    EXPECT_EQ(event.type, wxEVT_SCAN_CONTROL_ANSWER);
    confirmed.push_back(event.value);
  }
  // Pause confirms 2, resume 1 and stop 3; 1 and 3 match gOperateFileStatus after a scan start and
  // after a stop elsewhere in this file.
  EXPECT_EQ(confirmed, (std::vector<int>{2, 1, 3}));
  // Without an answer the caller is not released.
  wxMutexLocker locked(context_.lock);
  // The number keeps rising across commands (4 here); without an answer control_done is never
  // signalled and the wait times out.
  client_->PauseSearch();
  EXPECT_EQ(helper_->ReadFrame(), "COMMAND:PauseSearch:{4}");
  EXPECT_EQ(context_.control_done.WaitTimeout(200), wxCOND_TIMEOUT);
}

class RecoveryBatchTest : public DomainGfTest {
 protected:
  // jpg (ticked folder) with files 1, 2, 3 of which 1 and 3 are ticked; png
  // (ticked) with 4 ticked; gif (folder not ticked) with 5 ticked.
  void BuildResults() {
    // A ticked partition makes its ticked folders' ticked files the selection: 1.jpg, 3.jpg and
    // 4.png. File 5 is ticked, but its folder is not, so the batch skips it.
    ZqDir* partition = ChoosePartition();
    partition->tick_state = 1;
    auto add_folder = [&](const char* ext, int tick_state) {
      auto* folder = new ZqDir;
      folder->name = ext;
      folder->tick_state = tick_state;
      ZqDir::AppendChildZqDir(partition, folder);
      return folder;
    };
    auto add_file = [](ZqDir* folder, int block, int ticked) {
      auto* file = new ZqFile;
      // Names follow the scan's "<block>.<ext>" form, for example "1.jpg", with the block times
      // 512 as the offset.
      file->name = wxString::Format("%d.%s", block, folder->name);
      file->offset = static_cast<uint64_t>(block) * 512;
      file->size = 100;
      file->block_size = 512;
      file->ticked = ticked;
      ZqDir::AppendChildZqFile(folder, file);
    };
    ZqDir* jpg = add_folder("jpg", 1);
    add_file(jpg, 1, 1);
    add_file(jpg, 2, 0);
    add_file(jpg, 3, 1);
    add_file(add_folder("png", 1), 4, 1);
    add_file(add_folder("gif", 0), 5, 1);
    // The batch writes under temp_/out, which exists before it starts.
    context_.output_folder = wxString::FromUTF8((temp_ / "out").c_str());
    fs::create_directory(temp_ / "out");
  }
  std::string Out() const { return (temp_ / "out").string(); }
};

TEST_F(RecoveryBatchTest, NothingTickedPostsNothingSelectedAndSendsNothing) {
  BuildResults();
  // An unticked partition selects nothing, whatever its files say.
  partition_.tick_state = 0;
  context_.recovery_batch = 4;
  // Called on the test thread: with nothing to copy no answer is awaited, so the call returns at
  // once.
  ASSERT_TRUE(client_->RecoverySelectedFile(&context_));
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.seen[0].type, wxEVT_WRITE_FILE_TASK);
  EXPECT_EQ(events_.seen[0].value, -1);
  EXPECT_EQ(events_.seen[0].text, "Nothing selected.");
  // The end event echoes recovery_batch in its extra value.
  EXPECT_EQ(events_.seen[0].extra, 4);
  EXPECT_TRUE(helper_->Silent());

  // Ticked partition whose folders hold no ticked file: the same.
  partition_.tick_state = 1;
  // Unticks every file; the partition itself stays ticked.
  for (ZqDir* folder = partition_.first_child; folder; folder = folder->next) {
    for (ZqFile* file = folder->first_file; file; file = file->next) file->ticked = 0;
  }
  ASSERT_TRUE(client_->RecoverySelectedFile(&context_));
  ASSERT_TRUE(events_.WaitFor(2));
  EXPECT_EQ(events_.seen[1].text, "Nothing selected.");
  EXPECT_TRUE(helper_->Silent());
  // No type folder was left behind either.
  EXPECT_TRUE(fs::is_empty(temp_ / "out"));
}

// The batch, run on its own thread as the recovery dialog does.
class RunningBatch {
 public:
  // RecoverySelectedFile blocks while it waits for each answer, so it runs on its own thread while
  // the test plays the helper. Joining in the destructor keeps a failing ASSERT from destroying a
  // joinable std::thread, which would call std::terminate.
  RunningBatch(DomainGf* client, RecoveryQueryObject* context)
      : thread_([client, context] { client->RecoverySelectedFile(context); }) {}
  ~RunningBatch() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

TEST_F(RecoveryBatchTest, CopiesGoOneAtATimeAndTheEndCountsWhatWasWritten) {
  BuildResults();
  context_.recovery_batch = 9;
  RunningBatch batch(client_.get(), &context_);
  // The begin frame carries the number of files the batch will ask for: three.
  EXPECT_EQ(helper_->ReadFrame(), "COMMAND:kRecoverySelectedFileBegin:{3}");
  struct Copy {
    std::string target;   // asked for
    std::string answer;   // the path written, "" for none
  };
  // An empty answer means nothing was written, and an answer path that differs from the target
  // means the copy was written under another name.
  const Copy copies[] = {{Out() + "/jpg/1.jpg", Out() + "/jpg/1.jpg"},
                         {Out() + "/jpg/3.jpg", ""},
                         {Out() + "/png/4.png", Out() + "/png/4 (2).png"}};
  for (const Copy& copy : copies) {
    std::unique_ptr<ZqFile> file = FileOfFrame(helper_->ReadFrame(), "COMMAND:RecoverySelectedFile:");
    ASSERT_TRUE(file);
    EXPECT_EQ(WxToWireText(file->path), copy.target);
    // The client sends no further copy until this one is answered.
    EXPECT_TRUE(helper_->Silent()) << "the next copy waits for this one's answer";
    helper_->Write("COMMAND:RecoverySelectedFile:{" + copy.answer + "}");
  }
  batch.Join();
  EXPECT_TRUE(helper_->Silent());
  ASSERT_TRUE(events_.WaitFor(4));
  EXPECT_EQ(events_.SettledCount(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events_.seen[i].type, wxEVT_WRITE_FILE_PROGRESS);
    // One progress event per answered copy, counting 1 to 3, each tagged with the batch number.
    EXPECT_EQ(events_.seen[i].value, i + 1);
    EXPECT_EQ(events_.seen[i].extra, 9);
  }
  const SeenEvent& end = events_.seen[3];
  ASSERT_EQ(end.type, wxEVT_WRITE_FILE_TASK);
  EXPECT_EQ(end.value, 0);
  EXPECT_EQ(end.extra, 9);
  auto* result = static_cast<RecoveryBatchResult*>(end.data);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->batch, 9);
  EXPECT_EQ(result->total, 3u);
  // Both written copies count, including the renamed 4 (2).png; only 3.jpg, listed relative to the
  // output folder, failed.
  EXPECT_EQ(result->recovered, 2u);
  EXPECT_EQ(result->not_recovered, (std::vector<wxString>{"jpg/3.jpg"}));
  EXPECT_FALSE(result->stopped);
  EXPECT_FALSE(result->helper_gone);
  // This stand-in wrote nothing: the type folders the batch made stayed
  // empty and are gone again; the unticked folder was never made.
  EXPECT_TRUE(fs::is_empty(temp_ / "out"));
}

TEST_F(RecoveryBatchTest, StopWaitsForTheCopyInFlightThenStopsTheHelper) {
  BuildResults();
  // Made before the batch starts, so the batch must not remove it when it tidies its empty
  // folders.
  fs::create_directory(temp_ / "out/jpg");  // not made by the batch: stays
  RunningBatch batch(client_.get(), &context_);
  EXPECT_EQ(helper_->ReadFrame(), "COMMAND:kRecoverySelectedFileBegin:{3}");
  ASSERT_NE(helper_->ReadFrame().find("/jpg/1.jpg"), std::string::npos);
  gRecoveryFileStatus = 3;  // the dialog's Stop, while the first copy runs
  helper_->Write("COMMAND:RecoverySelectedFile:{" + Out() + "/jpg/1.jpg}");
  // After the copy in flight is answered, the client sends a stop instead of the next copy and
  // waits for the stop's answer before posting the end.
  EXPECT_EQ(helper_->ReadFrame(), "COMMAND:StopRecoveryFile:{1}");
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.SettledCount(), 1u) << "no end before the stop is answered";
  EXPECT_EQ(events_.seen[0].type, wxEVT_WRITE_FILE_PROGRESS);
  helper_->Write("COMMAND:StopRecoveryFile:{}");
  batch.Join();
  ASSERT_TRUE(events_.WaitFor(2));
  EXPECT_EQ(events_.SettledCount(), 2u);
  ASSERT_EQ(events_.seen[1].type, wxEVT_WRITE_FILE_TASK);
  auto* result = static_cast<RecoveryBatchResult*>(events_.seen[1].data);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->stopped);
  EXPECT_EQ(result->total, 3u);
  EXPECT_EQ(result->recovered, 1u);
  // Files never sent count toward total but not toward not_recovered.
  EXPECT_TRUE(result->not_recovered.empty()) << "files never sent are not failures";
  EXPECT_TRUE(fs::is_directory(temp_ / "out/jpg"));
}

class RecoveryBatchSendsTest : public RecoveryBatchTest {
 protected:
  // Record sockets let ReadOneSend see each send of the client as it was made.
  int SocketType() const override { return SOCK_SEQPACKET; }
};

// The helper runs separate texts newest first: a first copy sent apart from
// the begin frame could run before it, under the last batch's stop, and the
// batch would wait for an answer that never comes.
TEST_F(RecoveryBatchSendsTest, BeginTravelsInTheFirstCopysText) {
  BuildResults();
  RunningBatch batch(client_.get(), &context_);
  // The begin frame and the first copy must share one send.
  const std::string first = helper_->ReadOneSend();
  std::vector<std::string_view> frames = gf::protocol::CutIntoFrames(first);
  ASSERT_EQ(frames.size(), 2u) << first;
  EXPECT_EQ(frames[0], "COMMAND:kRecoverySelectedFileBegin:{3}");
  ASSERT_NE(frames[1].find("COMMAND:RecoverySelectedFile:{"), std::string::npos);
  EXPECT_NE(frames[1].find("/jpg/1.jpg"), std::string::npos);
  for (const char* next : {"/jpg/1.jpg", "/jpg/3.jpg"}) {
    helper_->Write(std::string("COMMAND:RecoverySelectedFile:{") + Out() + next + "}");
    // Each later copy goes alone, without a second begin.
    const std::string copy = helper_->ReadOneSend();
    EXPECT_EQ(gf::protocol::CutIntoFrames(copy).size(), 1u) << copy;
    EXPECT_EQ(copy.find("kRecoverySelectedFileBegin"), std::string::npos) << copy;
  }
  // The third answer ends the batch: three copies for the three selected files.
  helper_->Write("COMMAND:RecoverySelectedFile:{" + Out() + "/png/4.png}");
  batch.Join();
  ASSERT_TRUE(events_.WaitFor(4));
  EXPECT_EQ(events_.seen.back().type, wxEVT_WRITE_FILE_TASK);
}

TEST_F(RecoveryBatchTest, HelperGoingEndsTheWaitingBatchAndTellsTheWindowsOnce) {
  BuildResults();
  // The batch reports to a separate dialog recorder, so the tests can tell what the dialog hears
  // from what the page hears.
  context_.recovery_window = nullptr;
  EventRecorder dialog;
  SetRecoveryWindow(&context_, &dialog);
  RunningBatch batch(client_.get(), &context_);
  EXPECT_EQ(helper_->ReadFrame(), "COMMAND:kRecoverySelectedFileBegin:{3}");
  ASSERT_FALSE(helper_->ReadFrame().empty());
  // Closing the helper's end while the batch waits for its first answer.
  helper_.reset();  // the helper dies during the first copy
  batch.Join();
  EXPECT_TRUE(client_->helper_gone());
  ASSERT_TRUE(dialog.WaitFor(2));
  EXPECT_EQ(dialog.SettledCount(), 2u);
  ASSERT_EQ(dialog.Of(wxEVT_WRITE_FILE_TASK).size(), 1u);
  auto* result = static_cast<RecoveryBatchResult*>(dialog.Of(wxEVT_WRITE_FILE_TASK)[0].data);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->helper_gone);
  EXPECT_EQ(result->recovered, 0u);
  // The dialog gets exactly one batch end, marked helper_gone, and one helper-gone notice.
  EXPECT_EQ(dialog.Of(wxEVT_HELPER_GONE).size(), 1u);
  // The page serving as scan and device window hears it once.
  ASSERT_TRUE(events_.WaitFor(1));
  // The page fills three window slots but hears the notice once.
  EXPECT_EQ(events_.SettledCount(), 1u);
  EXPECT_EQ(events_.seen[0].type, wxEVT_HELPER_GONE);

  // Later sends fail quietly; a new batch ends at once, saying why.
  client_->PauseSearch();
  ASSERT_TRUE(client_->RecoverySelectedFile(&context_));
  ASSERT_TRUE(dialog.WaitFor(3));
  auto* second = static_cast<RecoveryBatchResult*>(dialog.seen.back().data);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->helper_gone);
  EXPECT_EQ(second->total, 0u);
  // Cleared before the dialog, a local, is destroyed while the client still exists.
  SetRecoveryWindow(&context_, nullptr);
}

TEST_F(RecoveryBatchTest, ClearedRecoveryWindowReceivesNothing) {
  BuildResults();
  SetRecoveryWindow(&context_, nullptr);  // the dialog went
  RunningBatch batch(client_.get(), &context_);
  helper_->ReadFrame();
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<ZqFile> file = FileOfFrame(helper_->ReadFrame(), "COMMAND:RecoverySelectedFile:");
    ASSERT_TRUE(file);
    // Answers each copy with its own target path so the batch runs to its end.
    helper_->Write("COMMAND:RecoverySelectedFile:{" + WxToWireText(file->path) + "}");
  }
  batch.Join();
  EXPECT_EQ(events_.SettledCount(), 0u);  // and the dropped result is freed (ASan)
}

TEST_F(RecoveryBatchTest, OutputFolderHoldingFrameMarkerRefusesWholeBatch) {
  BuildResults();
  // A marker inside the output folder refuses the batch before any frame is sent: the end event
  // carries -1 and text naming the marker.
  context_.output_folder = wxString::FromUTF8((temp_ / "COMMAND:x").c_str());
  EXPECT_FALSE(client_->RecoverySelectedFile(&context_).ok);
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.seen[0].value, -1);
  EXPECT_NE(events_.seen[0].text.Find("COMMAND:"), wxNOT_FOUND);
  EXPECT_TRUE(helper_->Silent());
}

class PreviewTest : public DomainGfTest {
 protected:
  // A 2 x 1 picture: one red, one blue pixel.
  std::string WritePicture(const char* name) {
    // The ExpectRedBlue check compares against these two pixels.
    wxImage image(2, 1);
    image.SetRGB(0, 0, 255, 0, 0);
    image.SetRGB(1, 0, 0, 0, 255);
    const std::string path = (temp_ / name).string();
    EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
    return path;
  }
  static void ExpectRedBlue(const SeenEvent& event) {
    ASSERT_EQ(event.type, wxEVT_PREVIEW_SELECTED_FILE);
    auto* record = static_cast<PreviewRecord*>(event.data);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->width, 2);
    ASSERT_EQ(record->height, 1);
    // Row-major RGB bytes: the red pixel then the blue one. The ASSERTs above return only from
    // this helper.
    const std::vector<unsigned char> rgb(record->data.get(), record->data.get() + 6);
    EXPECT_EQ(rgb, (std::vector<unsigned char>{255, 0, 0, 0, 0, 255}));
  }
};

TEST_F(PreviewTest, MissingCopyIsAskedForAndAnswerDecoded) {
  ZqFile file;
  file.name = "16.png";
  file.offset = 8192;
  file.size = 70;
  file.block_size = 512;
  const std::string target = (temp_ / "16.png").string();
  // With no copy at the target, the client asks for one, sending the file's fields as JSON with
  // path set to the target, and records that path on the file.
  ASSERT_TRUE(client_->PreviewFile(&file, target, &events_));
  EXPECT_EQ(helper_->ReadFrame(),
            "COMMAND:PreviewSelectedFile:{\"name\":\"16.png\",\"dir\":\"\",\"path\":\"" + target +
                "\",\"offset\":8192,\"size\":70,\"block_size\":512}");
  EXPECT_EQ(file.path, target);
  // The test writes the picture itself, standing where the helper's copy would be, before
  // answering with its path.
  WritePicture("16.png");  // the helper's copy
  client_->FindDevicePartition(&context_);  // answers need a request
  helper_->ReadFrame();
  helper_->Write("COMMAND:PreviewSelectedFile:{" + target + "}");
  ASSERT_TRUE(events_.WaitFor(1));
  ExpectRedBlue(events_.seen[0]);
  // The event text is the path the answer named; the record holds the decoded pixels.
  EXPECT_EQ(events_.seen[0].text, target);
}

TEST_F(PreviewTest, CopyOfRightSizeIsShownWithoutAskingHelper) {
  const std::string path = WritePicture("32.png");
  ZqFile file;
  file.name = "32.png";
  // A file already at the path with the expected size is decoded and shown without asking the
  // helper.
  file.size = fs::file_size(path);
  ASSERT_TRUE(client_->PreviewFile(&file, path, &events_));
  ASSERT_TRUE(events_.WaitFor(1));
  ExpectRedBlue(events_.seen[0]);
  EXPECT_EQ(events_.seen[0].text, path);
  EXPECT_TRUE(helper_->Silent());

  // The path is the same but the size no longer matches, so the client asks for a fresh copy.
  file.size += 1;  // a copy of another size is asked for again
  ASSERT_TRUE(client_->PreviewFile(&file, path, &events_));
  EXPECT_NE(helper_->ReadFrame().find("COMMAND:PreviewSelectedFile:{"), std::string::npos);
}

TEST_F(PreviewTest, UnreadablePictureGivesEventWithoutRecord) {
  const std::string path = (temp_ / "bad.jpg").string();
  FILE* out = fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs("not a picture", out);
  fclose(out);
  client_->FindDevicePartition(&context_);
  helper_->ReadFrame();
  // A file that doesn't decode as a picture still gives an event, with no record and the path as
  // its text.
  helper_->Write("COMMAND:PreviewSelectedFile:{" + path + "}");
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.seen[0].type, wxEVT_PREVIEW_SELECTED_FILE);
  EXPECT_EQ(events_.seen[0].data, nullptr);
  EXPECT_EQ(events_.seen[0].text, path);
}

TEST(PreviewPathTest, SharedOnlyBySamePartitionAndOffset) {
  ZqDir card;
  card.path = "/dev/sdb1";
  ZqDir other;
  other.path = "/home/ann/card.img";
  ZqFile file;
  file.name = "16.jpg";
  file.offset = 8192;
  ZqFile moved;
  moved.name = "16.jpg";
  moved.offset = 8704;
  // PreviewPath is computed, not looked up: the same partition and file give the same path, while
  // another partition path or another offset gives a different one.
  const wxString path = DomainGf::PreviewPath(&card, &file);
  EXPECT_EQ(path, DomainGf::PreviewPath(&card, &file));
  EXPECT_NE(path, DomainGf::PreviewPath(&other, &file));
  EXPECT_NE(path, DomainGf::PreviewPath(&card, &moved));
  EXPECT_TRUE(path.StartsWith(kAppTempDir + "/")) << path;
  // The path sits under kAppTempDir and ends in "-<offset>-<name>".
  EXPECT_TRUE(path.EndsWith("-8192-16.jpg")) << path;
}

TEST_F(DomainGfTest, HelperGoneReleasesTheWaitingPageAndIsToldOnce) {
  client_->FindDevicePartition(&context_);
  helper_->ReadFrame();
  {
    wxMutexLocker locked(context_.lock);
    // Taken under the lock like a page's control call, so the wait below can be released.
    client_->PauseSearch();
    helper_->ReadFrame();
    helper_.reset();  // closes the helper's end before it answers
    // The connection closing releases the waiting caller just as an answer would.
    EXPECT_EQ(context_.control_done.WaitTimeout(2000), wxCOND_NO_ERROR);
  }
  EXPECT_TRUE(client_->helper_gone());
  // The scope above has released the lock; with no helper this command is dropped, and neither
  // blocks nor posts.
  client_->ResumeSearch();  // no helper: dropped without a fuss
  ASSERT_TRUE(events_.WaitFor(1));
  EXPECT_EQ(events_.SettledCount(), 1u);
  EXPECT_EQ(events_.seen[0].type, wxEVT_HELPER_GONE);
  // One helper-gone event in all, and the log names the closed connection.
  EXPECT_NE(LastLog().find("closed the connection"), std::string::npos);
}

TEST_F(DomainGfTest, ClosingTheClientIsNotTheHelperGoing) {
  client_->FindDevicePartition(&context_);
  helper_->ReadFrame();
  // Ending the client closes its own end; that posts no helper-gone event.
  client_.reset();
  EXPECT_EQ(events_.SettledCount(), 0u);
}

}  // namespace

namespace {

TEST(DomainGfStart, NoHelperAtAllEndsProgramWithStatusOne) {
  // The threadsafe style runs the test afresh in a child process, so no threads from earlier tests
  // are forked. The statement inside EXPECT_EXIT runs only in the child, so these options never
  // reach the rest of the run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  gf::domain::HelperConnectOptions options;
  // System mode is barred and the helper path doesn't exist, so starting the helper fails; the
  // child must exit with status 1 and print that message.
  options.allow_system = false;
  options.helper_program = "/nonexistent/GleanfieldHelper";
  EXPECT_EXIT(
      {
        DomainGf::SetConnectOptions(options);
        DomainGf::GetInstance();
      },
      ::testing::ExitedWithCode(1), "couldn't start the helper in user mode");
}

TEST(DomainGfStart, DefaultsLookBesideTheProgram) {
  gf::domain::HelperConnectOptions options = DomainGf::DefaultConnectOptions();
  // Defaults are resolved from the running program's own folder, read through /proc/self/exe.
  const std::string folder = fs::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(options.helper_program, folder + "/GleanfieldHelper");
  EXPECT_EQ(options.system.install_script, folder + "/gleanfield-install-helper");
  // System mode is allowed unless a caller turns it off, as the test above does.
  EXPECT_TRUE(options.allow_system);
  EXPECT_EQ(options.version, "3.2.19");
  EXPECT_EQ(fs::path(options.version_file).filename(), "version.txt");
}

}  // namespace

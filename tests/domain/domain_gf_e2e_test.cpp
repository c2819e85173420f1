// DomainGf end to end: a real GleanfieldHelper started in user mode, a FAT32
// image made with mkfs.vfat and mtools from sample files, and a wx event loop
// (under Xvfb) delivering the client's events to a window, as the pages get
// them. The tests run in order and share the image, the helper and the tree.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/timer.h>

#include "carving/carving.h"
#include "cgf/cgf_info.h"
#include "domain/domain_gf.h"
#include "domain/linux/helper_service.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kSamples = fs::path(GF_TEST_DATA_DIR) / "domain";
const char* const kJpegs[] = {"Canon_40D.jpg", "32-lens_data.jpeg", "nikon-e950.jpg"};
const char* const kPng = "poi-simple_image.png";
constexpr int kPictures = 1;  // the kinds bit of photos

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SeenEvent {
  wxEventType type;
  int value;
  void* data;
  wxString text;
};

// Stands in for the pages: a real window that receives the client's events.
class PageStandIn : public wxFrame {
 public:
  PageStandIn() : wxFrame(nullptr, wxID_ANY, "pages") {
    for (const wxEventTypeTag<wxCommandEvent>& type :
         {wxEVT_GET_DEVICE_LIST, wxEVT_ADD_DEVICE_PARTITION, wxEVT_SCAN_PARTITION_TASK,
          wxEVT_PREVIEW_SELECTED_FILE, wxEVT_WRITE_FILE_TASK}) {
      Bind(type, [this](wxCommandEvent& event) {
        seen.push_back({event.GetEventType(), event.GetInt(), event.GetClientData(), event.GetString()});
      });
    }
  }
  std::vector<SeenEvent> Of(wxEventType type) const {
    std::vector<SeenEvent> matching;
    for (const SeenEvent& event : seen) {
      if (event.type == type) matching.push_back(event);
    }
    return matching;
  }
  // Counts events as they are queued, on whatever thread queues them.
  void QueueEvent(wxEvent* event) override {
    ++queued;
    wxFrame::QueueEvent(event);
  }
  std::vector<SeenEvent> seen;
  std::atomic<int> queued{0};
};

// Runs an event loop until `done` holds or the time is up.
bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
  wxGUIEventLoop loop;
  wxTimer timer;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (done() || std::chrono::steady_clock::now() > deadline) loop.Exit();
  });
  timer.Start(10);
  loop.Run();
  timer.Stop();
  return done();
}

// Lets late events arrive.
void RunLoopFor(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  RunLoopUntil([&] { return std::chrono::steady_clock::now() >= until; }, time + 1s);
}

std::string RunTool(const std::vector<std::string>& argv) {
  gf::domain::ProgramRun run = gf::domain::RunProgram(argv);
  if (!run.started) return run.error;
  if (run.exit_status != 0) return argv[0] + " exited with " + std::to_string(run.exit_status);
  return "";
}

// What the carving engine itself finds in the image for the same kinds: the
// tree must hold exactly these (type folder -> name -> offset, size).
using Findings = std::map<std::string, std::map<std::string, std::pair<uint64_t, uint64_t>>>;

Findings EngineFindings(const std::string& image, int kinds) {
  std::vector<std::string> arguments = BuildSearchArguments(kinds, image);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  sPodDir partition;
  std::string error;
  search(static_cast<int>(argv.size()), argv.data(), &partition,
         [](uint64_t, uint64_t, sPodFile*, void*) -> int32_t { return 0; }, nullptr, &error);
  Findings findings;
  for (sPodDir* folder = partition.first_child; folder; folder = folder->next) {
    for (sPodFile* file = folder->first_file; file; file = file->next) {
      findings[folder->name][file->name] = {file->offset, file->size};
    }
  }
  return findings;
}

Findings TreeFindings(ZqDir* partition) {
  Findings findings;
  for (ZqDir* folder = partition->first_child; folder; folder = folder->next) {
    for (ZqFile* file = folder->first_file; file; file = file->next) {
      findings[WxToWireText(folder->name)][WxToWireText(file->name)] = {file->offset, file->size};
    }
  }
  return findings;
}

size_t FileCount(const Findings& findings) {
  size_t count = 0;
  for (const auto& folder : findings) count += folder.second.size();
  return count;
}

class DomainGfEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/gf-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    temp_ = new fs::path(pattern);
    image_ = new std::string((*temp_ / "card.img").string());
    ASSERT_EQ(RunTool({"/usr/sbin/mkfs.vfat", "-C", "-F", "32", "-n", "GFTEST", *image_, "40960"}), "");
    int index = 0;
    std::vector<std::string> names(std::begin(kJpegs), std::end(kJpegs));
    names.push_back(kPng);
    for (const std::string& name : names) {
      ASSERT_EQ(RunTool({"/usr/bin/mcopy", "-i", *image_, (kSamples / name).string(),
                     "::/f" + std::to_string(index++) + fs::path(name).extension().string()}),
                "");
    }
    expected_ = new Findings(EngineFindings(*image_, kPictures));

    gf::domain::HelperConnectOptions options;
    options.allow_system = false;  // tests never touch the system service
    options.helper_program = std::string(GF_BINARY_DIR) + "/bin/GleanfieldHelper";
    options.version_file = (*temp_ / "version.txt").string();
    options.version = "3.2.19";
    options.user_log_path = (*temp_ / "helper.log").string();
    DomainGf::SetConnectOptions(options);
    client_ = DomainGf::GetInstance();
    page_ = new PageStandIn;
    context_ = new RecoveryQueryObject;
    context_->device_window = context_->scan_window = page_;
    context_->preview_window = context_->recovery_window = page_;
  }
  static void TearDownTestSuite() {
    DomainGf::ReleaseInstance();
    delete context_->device_root;
    delete context_;
    delete added_device_;
    page_->Destroy();
    fs::remove_all(*temp_);
    delete temp_;
    delete image_;
    delete expected_;
  }
  void SetUp() override {
    ASSERT_NE(client_, nullptr);
    ASSERT_TRUE(client_->user_mode());
    page_->seen.clear();
  }

  // The found file that holds the sample `name`, by where its bytes lie (a
  // file system puts each file at a block boundary).
  static ZqFile* FoundSample(const std::string& name) {
    const std::string sample = ReadAll(kSamples / name);
    static const std::string image = ReadAll(*image_);
    if (!partition_ || sample.empty()) return nullptr;
    for (size_t at = 0; at + sample.size() <= image.size(); at += 512) {
      if (image.compare(at, sample.size(), sample) != 0) continue;
      for (ZqDir* folder = partition_->first_child; folder; folder = folder->next) {
        for (ZqFile* file = folder->first_file; file; file = file->next) {
          if (file->offset == at) return file;
        }
      }
    }
    return nullptr;
  }
  static void ReleaseScanResults() {
    client_->DeletePodDirChild(partition_);
    partition_->DeleteChild();
    partition_->folders.clear();
  }

  static fs::path* temp_;
  static std::string* image_;
  static Findings* expected_;
  static DomainGf* client_;
  static PageStandIn* page_;
  static RecoveryQueryObject* context_;
  static ZqDir* added_device_;
  static ZqDir* partition_;
};

fs::path* DomainGfEndToEnd::temp_ = nullptr;
std::string* DomainGfEndToEnd::image_ = nullptr;
Findings* DomainGfEndToEnd::expected_ = nullptr;
DomainGf* DomainGfEndToEnd::client_ = nullptr;
PageStandIn* DomainGfEndToEnd::page_ = nullptr;
RecoveryQueryObject* DomainGfEndToEnd::context_ = nullptr;
ZqDir* DomainGfEndToEnd::added_device_ = nullptr;
ZqDir* DomainGfEndToEnd::partition_ = nullptr;

TEST_F(DomainGfEndToEnd, DeviceListThenImageAddedAsDeviceWithPartition) {
  client_->FindDevicePartition(context_);
  ASSERT_TRUE(RunLoopUntil([] { return !page_->Of(wxEVT_GET_DEVICE_LIST).empty(); }));
  // The catalogue of this machine's volumes: whatever it holds, it is a tree
  // of devices with their partitions under one root.
  if (ZqDir* root = context_->device_root) {
    for (ZqDir* device = root->first_child; device; device = device->next) {
      EXPECT_EQ(device->parent, root);
      for (ZqDir* partition = device->first_child; partition; partition = partition->next) {
        EXPECT_EQ(partition->parent, device);
        EXPECT_FALSE(partition->path.empty());
      }
    }
  }

  ASSERT_TRUE(client_->AddDeviceAndPartition(context_, wxString::FromUTF8(image_->c_str())));
  ASSERT_TRUE(RunLoopUntil([] { return !page_->Of(wxEVT_ADD_DEVICE_PARTITION).empty(); }));
  added_device_ = static_cast<ZqDir*>(page_->Of(wxEVT_ADD_DEVICE_PARTITION)[0].data);
  ASSERT_NE(added_device_, nullptr);
  partition_ = added_device_->first_child;
  ASSERT_NE(partition_, nullptr);
  EXPECT_EQ(partition_->next.load(), nullptr);  // one partition
  EXPECT_EQ(WxToWireText(partition_->path), *image_);
  EXPECT_EQ(partition_->size, fs::file_size(*image_));
}

TEST_F(DomainGfEndToEnd, ScanFillsTreeWithExactlyTheFilesFound) {
  ASSERT_NE(partition_, nullptr);
  ASSERT_GE(FileCount(*expected_), 4u);
  context_->partition = partition_;
  context_->kinds = kPictures;
  ASSERT_TRUE(client_->FindRecoveryDirList(context_));
  auto ended = [] {
    for (const SeenEvent& event : page_->seen) {
      if (event.value == -1) return true;
    }
    return false;
  };
  ASSERT_TRUE(RunLoopUntil(ended, 60s));
  // Frames overtake each other on the way (both ends stack them), so file
  // frames may still arrive after the end.
  RunLoopUntil([] { return FileCount(TreeFindings(partition_)) >= FileCount(*expected_); }, 10s);
  RunLoopFor(200ms);

  EXPECT_EQ(TreeFindings(partition_), *expected_);

  std::set<wxString> announced;
  std::vector<int> percentages;
  for (const SeenEvent& event : page_->seen) {
    ASSERT_EQ(event.type, wxEVT_SCAN_PARTITION_TASK);
    if (event.data) {
      EXPECT_EQ(event.value, 0);
      auto* file = static_cast<ZqFile*>(event.data);
      EXPECT_TRUE(announced.insert(file->parent->name).second) << "folder announced twice";
      EXPECT_EQ(file->parent->first_file.load(), file);  // the folder's first file
    } else if (event.value > 0) {
      percentages.push_back(event.value);
    }
  }
  std::set<wxString> folders;
  for (ZqDir* folder = partition_->first_child; folder; folder = folder->next) folders.insert(folder->name);
  EXPECT_EQ(announced, folders);  // one scan event per new type folder
  ASSERT_FALSE(percentages.empty());
  // Each percentage frame is sent when the value has grown, so no value
  // comes twice; they lie between 1 and 100.
  std::vector<int> sorted = percentages;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_GE(sorted.front(), 1);
  EXPECT_LE(sorted.back(), 100);
  std::cout << "percentages in arrival order:";
  for (int value : percentages) std::cout << ' ' << value;
  std::cout << '\n';
}

TEST_F(DomainGfEndToEnd, PreviewIsDecodedOriginalAndSecondComesFromCopy) {
  ZqFile* found = FoundSample(kJpegs[0]);
  ASSERT_NE(found, nullptr);
  fs::create_directories(*temp_ / "preview");
  const wxString target = wxString::FromUTF8((*temp_ / "preview" / "copy.jpg").c_str());
  ASSERT_TRUE(client_->PreviewFile(found, target, page_));
  ASSERT_TRUE(RunLoopUntil([] { return !page_->Of(wxEVT_PREVIEW_SELECTED_FILE).empty(); }));

  wxImage original;
  ASSERT_TRUE(original.LoadFile(wxString::FromUTF8((kSamples / kJpegs[0]).c_str())));
  auto check_record = [&](const SeenEvent& event) {
    std::unique_ptr<PreviewRecord> record(static_cast<PreviewRecord*>(event.data));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->width, original.GetWidth());
    ASSERT_EQ(record->height, original.GetHeight());
    const size_t bytes = static_cast<size_t>(record->width) * static_cast<size_t>(record->height) * 3;
    EXPECT_EQ(std::memcmp(record->data.get(), original.GetData(), bytes), 0);
  };
  check_record(page_->Of(wxEVT_PREVIEW_SELECTED_FILE)[0]);

  struct stat before {};
  ASSERT_EQ(stat(target.utf8_str(), &before), 0);
  page_->seen.clear();
  const int queued_before = page_->queued;
  ASSERT_TRUE(client_->PreviewFile(found, target, page_));
  // Queued by the call itself, before any answer could have come back.
  EXPECT_EQ(page_->queued, queued_before + 1);
  RunLoopFor(300ms);
  ASSERT_EQ(page_->Of(wxEVT_PREVIEW_SELECTED_FILE).size(), 1u);
  check_record(page_->Of(wxEVT_PREVIEW_SELECTED_FILE)[0]);
  struct stat after {};
  ASSERT_EQ(stat(target.utf8_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);  // the helper did not copy again
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(DomainGfEndToEnd, BatchOfThreeTickedFilesWritesOriginals) {
  ASSERT_NE(partition_, nullptr);
  std::vector<ZqFile*> chosen;
  for (const char* name : kJpegs) {
    ZqFile* found = FoundSample(name);
    ASSERT_NE(found, nullptr) << name;
    ASSERT_EQ(found->size, fs::file_size(kSamples / name)) << name;
    chosen.push_back(found);
  }
  for (ZqDir* folder = partition_->first_child; folder; folder = folder->next) {
    folder->tick_state = 0;
    for (ZqFile* file = folder->first_file; file; file = file->next) file->ticked = 0;
  }
  partition_->tick_state = 1;
  for (ZqFile* file : chosen) {
    file->ticked = 1;
    file->parent->tick_state = 1;
  }
  context_->output_folder = wxString::FromUTF8((*temp_ / "out").c_str());
  fs::create_directories(*temp_ / "out");

  ClientResult result;
  std::thread worker([&] { result = client_->RecoverySelectedFile(context_); });
  worker.join();
  ASSERT_TRUE(result.ok);
  ASSERT_TRUE(RunLoopUntil([] { return !page_->Of(wxEVT_WRITE_FILE_TASK).empty(); }));
  RunLoopFor(300ms);
  ASSERT_EQ(page_->Of(wxEVT_WRITE_FILE_TASK).size(), 1u);  // after the third answer only
  EXPECT_EQ(page_->Of(wxEVT_WRITE_FILE_TASK)[0].value, 0);
  EXPECT_EQ(context_->pending.load(), 0);

  for (size_t i = 0; i < chosen.size(); ++i) {
    const fs::path written = *temp_ / "out" / "jpg" / WxToWireText(chosen[i]->name);
    EXPECT_EQ(ReadAll(written), ReadAll(kSamples / kJpegs[i])) << written;
  }
  size_t written_files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(*temp_ / "out")) {
    if (entry.is_regular_file()) ++written_files;
  }
  EXPECT_EQ(written_files, 3u);
}

TEST_F(DomainGfEndToEnd, BatchWithNothingTickedSaysSoAndWritesNothing) {
  ASSERT_NE(partition_, nullptr);
  partition_->tick_state = 0;
  context_->output_folder = wxString::FromUTF8((*temp_ / "out-none").c_str());
  fs::create_directories(*temp_ / "out-none");
  context_->pending = 7;
  ClientResult result;
  std::thread worker([&] { result = client_->RecoverySelectedFile(context_); });
  worker.join();
  ASSERT_TRUE(RunLoopUntil([] { return !page_->Of(wxEVT_WRITE_FILE_TASK).empty(); }));
  RunLoopFor(300ms);
  ASSERT_EQ(page_->seen.size(), 1u);
  EXPECT_EQ(page_->seen[0].value, -1);
  EXPECT_EQ(page_->seen[0].text, "Nothing selected.");
  EXPECT_EQ(context_->pending.load(), 7);  // no batch was set up
  EXPECT_TRUE(fs::is_empty(*temp_ / "out-none"));
}

TEST_F(DomainGfEndToEnd, PauseResumeAndStopReleaseTheWaitingCaller) {
  ASSERT_NE(partition_, nullptr);
  ReleaseScanResults();
  ASSERT_TRUE(client_->FindRecoveryDirList(context_));
  struct Step {
    void (DomainGf::*call)();
    const char* name;
  };
  for (const Step& step : {Step{&DomainGf::PauseSearch, "pause"}, Step{&DomainGf::ResumeSearch, "resume"},
                           Step{&DomainGf::StopSearch, "stop"}}) {
    if (step.call == &DomainGf::StopSearch) gOperateFileStatus = 3;  // as the scan page does
    wxMutexLocker locked(context_->lock);
    (client_->*step.call)();
    EXPECT_EQ(context_->control_done.WaitTimeout(10000), wxCOND_NO_ERROR) << step.name;
  }
  // The stopped scan still ends with the end event.
  EXPECT_TRUE(RunLoopUntil([] {
    for (const SeenEvent& event : page_->seen) {
      if (event.type == wxEVT_SCAN_PARTITION_TASK && event.value == -1) return true;
    }
    return false;
  }));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "cannot start wxWidgets (no display?)\n";
    return 1;
  }
  wxInitAllImageHandlers();
  int result = RUN_ALL_TESTS();
  wxEntryCleanup();
  return result;
}

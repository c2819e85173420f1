// DomainGf end to end: a real GleanfieldHelper started in user mode, a FAT32
// image made with mkfs.vfat and mtools from sample files, and a wx event loop
// (under Xvfb) delivering the client's events to a window, as the pages get
// them. The tests run in order and share the image, the helper and the tree.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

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
#include "common/file_util.h"
#include "domain/domain_gf.h"
#include "domain/linux/helper_service.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kSamples = fs::path(GF_TEST_DATA_DIR) / "domain";
const char* const kJpegs[] = {"Canon_40D.jpg", "32-lens_data.jpeg", "nikon-e950.jpg"};
const char* const kPng = "poi-simple_image.png";
// Media whose bytes the engine finds under two types (AVI and WAV are RIFF).
const fs::path kMediaSamples = fs::path(GF_TEST_DATA_DIR) / "cli";
const char* const kMedia[] = {"msmpeg4v2_cinepak_like.avi", "pcm_u8_mono_8k.wav"};
constexpr int kPictures = 1;  // the kinds bit of photos
constexpr int kMediaKinds = 2;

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
  long extra;
};

// Stands in for the pages: a real window that receives the client's events.
class PageStandIn : public wxFrame {
 public:
  PageStandIn() : wxFrame(nullptr, wxID_ANY, "pages") {
    for (const wxEventTypeTag<wxCommandEvent>& type :
         {wxEVT_GET_DEVICE_LIST, wxEVT_ADD_DEVICE_PARTITION, wxEVT_SCAN_PARTITION_TASK,
          wxEVT_PREVIEW_SELECTED_FILE, wxEVT_WRITE_FILE_TASK, wxEVT_SCAN_CONTROL_ANSWER,
          wxEVT_WRITE_FILE_PROGRESS, wxEVT_HELPER_GONE}) {
      Bind(type, [this](wxCommandEvent& event) {
        seen.push_back({event.GetEventType(), event.GetInt(), event.GetClientData(), event.GetString(),
                        event.GetExtraLong()});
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
  // Counts events as they are queued, on whatever thread queues them, and
  // lets a test act at that moment (set only while no client thread posts).
  void QueueEvent(wxEvent* event) override {
    ++queued;
    if (on_queue) on_queue(*event);
    wxFrame::QueueEvent(event);
  }
  std::vector<SeenEvent> seen;
  std::atomic<int> queued{0};
  std::function<void(const wxEvent&)> on_queue;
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
    for (const char* name : kMedia) {
      ASSERT_EQ(RunTool({"/usr/bin/mcopy", "-i", *image_, (kMediaSamples / name).string(),
                         "::/m" + std::to_string(index++) + fs::path(name).extension().string()}),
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
  // Scans the image for `kinds` into a fresh tree, to the end.
  static void Rescan(int kinds) {
    ReleaseScanResults();
    // The client's stack sends the newest frame first: a scan asked for at
    // once could overtake the release, which would then stop it. A person
    // going back and scanning again leaves far more time than this.
    RunLoopFor(300ms);
    page_->seen.clear();
    context_->kinds = kinds;
    ASSERT_TRUE(client_->FindRecoveryDirList(context_));
    ASSERT_TRUE(RunLoopUntil([] { return !ScanEnds().empty(); }, 60s));
    RunLoopFor(500ms);  // file frames may overtake the end
    page_->seen.clear();
  }
  static std::vector<SeenEvent> ScanEnds() {
    std::vector<SeenEvent> ends;
    for (const SeenEvent& event : page_->Of(wxEVT_SCAN_PARTITION_TASK)) {
      if (event.value == -1) ends.push_back(event);
    }
    return ends;
  }
  // Ticks exactly `files` (and their folders); all of them when empty and
  // `all` is set.
  static void TickOnly(const std::vector<ZqFile*>& files, bool all = false) {
    for (ZqDir* folder = partition_->first_child; folder; folder = folder->next) {
      folder->tick_state = all ? 1 : 0;
      for (ZqFile* file = folder->first_file; file; file = file->next) file->ticked = all ? 1 : 0;
    }
    partition_->tick_state = 1;
    for (ZqFile* file : files) {
      file->ticked = 1;
      file->parent->tick_state = 1;
    }
  }
  // Runs a batch into `out` on a worker thread, as the recovery dialog does,
  // and hands back its one end event (the test fails on a second one).
  static SeenEvent RunBatch(const fs::path& out) {
    page_->seen.clear();
    fs::create_directories(out);
    context_->output_folder = wxString::FromUTF8(out.c_str());
    const int32_t batch = ++context_->recovery_batch;
    SetRecoveryWindow(context_, page_);
    std::thread worker([] { client_->RecoverySelectedFile(context_); });
    worker.join();
    page_->on_queue = nullptr;
    EXPECT_TRUE(RunLoopUntil([] { return !page_->Of(wxEVT_WRITE_FILE_TASK).empty(); }));
    RunLoopFor(300ms);
    std::vector<SeenEvent> ends = page_->Of(wxEVT_WRITE_FILE_TASK);
    EXPECT_EQ(ends.size(), 1u) << "one end event per batch";
    if (ends.empty()) return SeenEvent{wxEVT_NULL, 0, nullptr, wxString(), 0};
    EXPECT_EQ(ends[0].extra, batch);
    for (const SeenEvent& event : page_->Of(wxEVT_WRITE_FILE_PROGRESS)) EXPECT_EQ(event.extra, batch);
    return ends[0];
  }
  // The result of a batch that sent files; owned by the caller.
  static std::unique_ptr<RecoveryBatchResult> ResultOf(const SeenEvent& end) {
    EXPECT_EQ(end.value, 0);
    return std::unique_ptr<RecoveryBatchResult>(static_cast<RecoveryBatchResult*>(end.data));
  }
  static std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  static std::vector<int> ProgressValues() {
    std::vector<int> values;
    for (const SeenEvent& event : page_->Of(wxEVT_WRITE_FILE_PROGRESS)) values.push_back(event.value);
    return values;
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
  TickOnly(chosen);
  std::unique_ptr<RecoveryBatchResult> result = ResultOf(RunBatch(*temp_ / "out"));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->total, 3u);
  EXPECT_EQ(result->recovered, 3u);
  EXPECT_TRUE(result->not_recovered.empty());
  EXPECT_FALSE(result->stopped || result->helper_gone);
  EXPECT_EQ(ProgressValues(), (std::vector<int>{1, 2, 3}));

  for (size_t i = 0; i < chosen.size(); ++i) {
    const fs::path written = *temp_ / "out" / "jpg" / WxToWireText(chosen[i]->name);
    EXPECT_EQ(ReadAll(written), ReadAll(kSamples / kJpegs[i])) << written;
  }
  EXPECT_EQ(FilesUnder(*temp_ / "out").size(), 3u);
}

// What the batch reports is what the folder holds, also when a name is taken
// or a copy cannot be written.
TEST_F(DomainGfEndToEnd, BatchCountsWhatTheFolderHolds) {
  ZqFile* canon = FoundSample(kJpegs[0]);
  ZqFile* png = FoundSample(kPng);
  ASSERT_TRUE(canon && png);
  const std::string canon_name = WxToWireText(canon->name);
  const std::string png_name = WxToWireText(png->name);
  const std::string canon_stem = canon_name.substr(0, canon_name.rfind('.'));
  struct Case {
    const char* what;
    std::function<void(const fs::path& out)> prepare;
    size_t recovered;
    std::vector<wxString> not_recovered;
    std::map<std::string, std::string> holds;  // path under out -> bytes
  };
  const std::string older = "an older file of the same name";
  const Case cases[] = {
      {"a file of the found name is there",
       [&](const fs::path& out) {
         fs::create_directories(out / "jpg");
         std::ofstream(out / "jpg" / canon_name) << older;
       },
       2, {},
       {{"jpg/" + canon_name, older},
        {"jpg/" + canon_stem + " (2).jpg", ReadAll(kSamples / kJpegs[0])},
        {"png/" + png_name, ReadAll(kSamples / kPng)}}},
      {"the png folder cannot be made (a file holds its name)",
       [&](const fs::path& out) { std::ofstream(out / "png") << "not a folder"; },
       1, {wxString::FromUTF8(("png/" + png_name).c_str())},
       {{"jpg/" + canon_name, ReadAll(kSamples / kJpegs[0])}, {"png", "not a folder"}}},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path out = *temp_ / ("out-case-" + std::to_string(index++));
    fs::create_directories(out);
    c.prepare(out);
    TickOnly({canon, png});
    std::unique_ptr<RecoveryBatchResult> result = ResultOf(RunBatch(out));
    ASSERT_NE(result, nullptr) << c.what;
    EXPECT_EQ(result->total, 2u) << c.what;
    EXPECT_EQ(result->recovered, c.recovered) << c.what;
    EXPECT_EQ(result->not_recovered, c.not_recovered) << c.what;
    EXPECT_EQ(ProgressValues(), (std::vector<int>{1, 2})) << c.what;
    std::vector<fs::path> expected;
    for (const auto& [path, bytes] : c.holds) {
      EXPECT_EQ(ReadAll(out / path), bytes) << c.what << ": " << path;
      expected.push_back(out / path);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesUnder(out), expected) << c.what;
  }
}

TEST_F(DomainGfEndToEnd, BatchWithNothingTickedSaysSoAndWritesNothing) {
  ASSERT_NE(partition_, nullptr);
  partition_->tick_state = 0;
  const SeenEvent end = RunBatch(*temp_ / "out-none");
  ASSERT_EQ(page_->seen.size(), 1u);
  EXPECT_EQ(end.value, -1);
  EXPECT_EQ(end.text, "Nothing selected.");
  EXPECT_EQ(end.data, nullptr);
  EXPECT_TRUE(fs::is_empty(*temp_ / "out-none"));
}

// A small file system of its own (needs root to mount; skipped otherwise).
TEST_F(DomainGfEndToEnd, FilesThatDoNotFitAreNotSent) {
  const fs::path small = *temp_ / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { umount(at.c_str()); }
  } unmount{small};
  std::vector<ZqFile*> chosen;
  uint64_t needed = 0;
  for (const char* name : kJpegs) {
    chosen.push_back(FoundSample(name));
    ASSERT_NE(chosen.back(), nullptr);
    needed += (chosen.back()->size + 4095) / 4096 * 4096;  // tmpfs blocks are pages
  }
  TickOnly(chosen);
  const SeenEvent end = RunBatch(small);
  EXPECT_EQ(end.value, -1);
  EXPECT_EQ(end.data, nullptr);
  EXPECT_EQ(end.text, wxString::Format("The ticked files need %s, but the folder has only %s free.",
                                       FileUtil::ZLGetFormatSizeFromBytes(needed),
                                       FileUtil::ZLGetFormatSizeFromBytes(64 * 1024)));
  EXPECT_TRUE(page_->Of(wxEVT_WRITE_FILE_PROGRESS).empty());
  EXPECT_TRUE(fs::is_empty(small));
}

TEST_F(DomainGfEndToEnd, StopDuringBatchEndsOnceWithCountsOfTheFolder) {
  std::vector<ZqFile*> chosen;
  for (const char* name : kJpegs) chosen.push_back(FoundSample(name));
  chosen.push_back(FoundSample(kPng));
  for (ZqFile* file : chosen) ASSERT_NE(file, nullptr);
  TickOnly(chosen);
  // The dialog's Stop, pressed when the first copy has been answered.
  page_->on_queue = [](const wxEvent& event) {
    if (event.GetEventType() == wxEVT_WRITE_FILE_PROGRESS) gRecoveryFileStatus = 3;
  };
  const fs::path out = *temp_ / "out-stopped";
  std::unique_ptr<RecoveryBatchResult> result = ResultOf(RunBatch(out));
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->stopped);
  EXPECT_EQ(result->total, 4u);
  EXPECT_EQ(result->recovered, 1u);
  EXPECT_TRUE(result->not_recovered.empty());
  EXPECT_EQ(FilesUnder(out).size(), result->recovered);
  size_t folders = 0;
  for (const auto& entry : fs::directory_iterator(out)) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1u) << "type folders left empty are removed";

  // The helper took the stop and is ready for the next batch.
  TickOnly({chosen[0]});
  std::unique_ptr<RecoveryBatchResult> next = ResultOf(RunBatch(*temp_ / "out-after-stop"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->recovered, 1u);
  EXPECT_FALSE(next->stopped);
}

TEST_F(DomainGfEndToEnd, ClearedRecoveryWindowReceivesNothing) {
  TickOnly({FoundSample(kPng)});
  const fs::path out = *temp_ / "out-closed";
  fs::create_directories(out);
  context_->output_folder = wxString::FromUTF8(out.c_str());
  page_->seen.clear();
  SetRecoveryWindow(context_, nullptr);  // the dialog has gone
  std::thread worker([] { client_->RecoverySelectedFile(context_); });
  worker.join();
  RunLoopFor(300ms);
  EXPECT_TRUE(page_->seen.empty());  // and the dropped result is freed (ASan)
  EXPECT_EQ(FilesUnder(out).size(), 1u);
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
  EXPECT_TRUE(RunLoopUntil([] { return !ScanEnds().empty(); }));
  // The scan window heard each answer with the state it confirms.
  std::vector<int> confirmed;
  for (const SeenEvent& event : page_->Of(wxEVT_SCAN_CONTROL_ANSWER)) confirmed.push_back(event.value);
  EXPECT_EQ(confirmed, (std::vector<int>{2, 1, 3}));
  gOperateFileStatus = 4;
}

TEST_F(DomainGfEndToEnd, SameBytesUnderTwoTypesAreCopiedOnce) {
  Rescan(kMediaKinds);
  std::set<std::pair<uint64_t, uint64_t>> ranges;
  size_t found = 0;
  for (ZqDir* folder = partition_->first_child; folder; folder = folder->next) {
    for (ZqFile* file = folder->first_file; file; file = file->next, ++found)
      ranges.insert({file->offset, file->size});
  }
  ASSERT_GT(found, ranges.size()) << "the engine reports some bytes under two types";
  TickOnly({}, true);
  const fs::path out = *temp_ / "out-media";
  std::unique_ptr<RecoveryBatchResult> result = ResultOf(RunBatch(out));
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->total, ranges.size());
  EXPECT_EQ(result->recovered, ranges.size());
  std::map<std::string, int> copies;  // bytes -> files holding them
  for (const fs::path& file : FilesUnder(out)) ++copies[ReadAll(file)];
  for (const char* name : kMedia) EXPECT_EQ(copies[ReadAll(kMediaSamples / name)], 1) << name;
  for (const auto& [bytes, count] : copies) EXPECT_EQ(count, 1);
}

// The helper process of this client, as the kernel lists it.
bool HelperIsDead(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Last: the helper is killed while a batch runs; then the client connects
// anew.
TEST_F(DomainGfEndToEnd, KilledHelperEndsTheBatchAndTellsTheWindows) {
  const int pid = client_->user_helper_pid();
  ASSERT_GT(pid, 0);
  TickOnly({}, true);
  // Killed once the first copy has been answered.
  page_->on_queue = [pid](const wxEvent& event) {
    if (event.GetEventType() != wxEVT_WRITE_FILE_PROGRESS) return;
    kill(pid, SIGKILL);
    for (int i = 0; i < 500 && !HelperIsDead(pid); ++i) std::this_thread::sleep_for(10ms);
  };
  std::unique_ptr<RecoveryBatchResult> result = ResultOf(RunBatch(*temp_ / "out-killed"));
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->helper_gone);
  EXPECT_FALSE(result->stopped);
  EXPECT_GE(result->total, 2u);
  EXPECT_EQ(result->recovered, 1u);
  EXPECT_EQ(page_->Of(wxEVT_HELPER_GONE).size(), 1u) << "once, though the page is every window";
  EXPECT_TRUE(client_->helper_gone());

  delete context_->device_root;
  context_->device_root = nullptr;
  delete added_device_;  // its partition's tree is the helper's no more
  added_device_ = nullptr;
  partition_ = nullptr;
  context_->partition = nullptr;
  wxString failure;
  client_ = DomainGf::Reconnect(&failure);
  ASSERT_NE(client_, nullptr) << failure;
  EXPECT_FALSE(client_->helper_gone());
  EXPECT_NE(client_->user_helper_pid(), pid);
  page_->seen.clear();
  client_->FindDevicePartition(context_);
  EXPECT_TRUE(RunLoopUntil([] { return !page_->Of(wxEVT_GET_DEVICE_LIST).empty(); }));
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

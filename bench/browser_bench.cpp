// browser-bench
//
// How the result browser copes with a big find: 100 000 files in one type
// folder. Needs a display (run it under xvfb-run -a). Prints figures with the
// goal beside each; it passes or fails nothing.
//
// 1. On a result tree built here: selecting the folder, turning a page at
//    its start and at its end, and ticking its box (which walks every file).
//    Each action is timed up to the list and tree having painted, after the
//    events of the previous one have been handled.
// 2. A scan's file reports arriving from a helper over a real socket pair
//    into the real client (receive and work threads): how long the 100 000
//    take, and how long the user-interface thread is kept from its events
//    meanwhile, seen by a 5 ms timer and by timing every event handler.
// 3. Part 1's actions again while a (paced) scan is still delivering files.
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/protocol.h"
#include "common/app_util.h"
#include "common/unique_fd.h"
#include "domain/app_config.h"
#include "domain/client_thread.h"
#include "domain/domain_face.h"
#include "domain/domain_gf.h"
#include "domain/domain_option.h"
#include "domain/zq_tree.h"
#include "window/app_startup.h"
#include "window/dh_splitter_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 100000;
constexpr int kRepetitions = 20;
constexpr double kActionGoalMs = 50;
constexpr double kUiBusyGoalMs = 100;
constexpr int kTickMs = 5;
const wxString kBigFolder = "jpg";

double MsSince(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// ------------------------------------------------------------------ the application

// Times every event handler the framework calls; only the outermost one of
// nested calls counts, since an inner handler's time is part of its caller's.
class BenchApp : public wxApp {
 public:
  void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor,
                        wxEvent& event) const override {
    if (depth_++ > 0) {
      wxApp::CallEventHandler(handler, functor, event);
      --depth_;
      return;
    }
    const Clock::time_point start = Clock::now();
    wxApp::CallEventHandler(handler, functor, event);
    --depth_;
    const double ms = MsSince(start);
    if (event.GetEventType() == wxEVT_PAINT) ++paints_;
    if (ms > longest_ms_) {
      longest_ms_ = ms;
      longest_type_ = event.GetEventType();
    }
  }

  void ResetLongestHandler() const {
    longest_ms_ = 0;
    longest_type_ = wxEVT_NULL;
  }
  double longest_handler_ms() const { return longest_ms_; }
  wxEventType longest_handler_type() const { return longest_type_; }
  // Paint handlers run so far: shows that a timed action included painting.
  long paints() const { return paints_; }

 private:
  mutable int depth_ = 0;
  mutable long paints_ = 0;
  mutable double longest_ms_ = 0;
  mutable wxEventType longest_type_ = wxEVT_NULL;
};

BenchApp& App() { return *static_cast<BenchApp*>(wxTheApp); }

std::string EventName(wxEventType type) {
  if (type == wxEVT_TIMER) return "timer";
  if (type == wxEVT_SCAN_PARTITION_TASK) return "scan report";
  if (type == wxEVT_PAINT) return "paint";
  if (type == wxEVT_NULL) return "none";
  return "event type " + std::to_string(type);
}

// Lets the framework handle what is queued, paint included: the X server
// answers asynchronously, so a single pass is not enough.
void SettleEvents(int ms = 30) {
  const Clock::time_point start = Clock::now();
  do {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (MsSince(start) < ms);
}

// ------------------------------------------------------------------ figures

struct Spread {
  double min = 0, median = 0, max = 0;
  size_t count = 0;
};

Spread SpreadOf(std::vector<double> samples) {
  Spread spread;
  spread.count = samples.size();
  if (samples.empty()) return spread;
  std::sort(samples.begin(), samples.end());
  spread.min = samples.front();
  spread.median = samples[samples.size() / 2];
  spread.max = samples.back();
  return spread;
}

void PrintHeader(const char* title) {
  std::printf("\n%s\n", title);
  std::printf("  %-44s %9s %9s %9s %4s   %s\n", "action", "min ms", "median ms", "max ms", "n",
              "goal");
}

void PrintSpread(const char* action, const std::vector<double>& samples, double goal_ms) {
  const Spread s = SpreadOf(samples);
  std::printf("  %-44s %9.2f %9.2f %9.2f %4zu   < %.0f ms%s\n", action, s.min, s.median, s.max,
              s.count, goal_ms, s.count && s.max >= goal_ms ? "  (max above goal)" : "");
}

// ------------------------------------------------------------------ the browser

// A file as the client makes it from a report, so that rows look real.
ZqFile* NewFile(const wxString& extension, uint64_t offset) {
  auto* file = new ZqFile;
  file->offset = offset;
  file->size = 24576 + offset % 4096;
  file->block_size = 512;
  file->name = wxString::Format("%" PRIu64 ".%s", offset / 512, extension);
  file->created = file->modified = "2024-05-01";
  return file;
}

ZqDir* AddFolder(ZqDir* partition, const wxString& name, int files, uint64_t first_offset) {
  auto* folder = new ZqDir;
  folder->name = name;
  for (int i = 0; i < files; ++i) {
    ZqDir::AppendChildZqFile(folder, NewFile(name, first_offset + 512ull * 64 * i));
  }
  folder->parent = partition;
  ZqDir::AppendChildZqDir(partition, folder);
  partition->folders[name] = folder;
  return folder;
}

// The scan page's result browser in a window of its own size.
struct BrowserWindow {
  BrowserWindow() {
    frame = new wxFrame(nullptr, wxID_ANY, "browser-bench", wxDefaultPosition, wxSize(800, 420));
    browser = new DhSplitterWindow(frame, 3, wxPoint(0, 0), wxSize(796, 360), wxSP_LIVE_UPDATE,
                                   "splitter");
    frame->Show();
    SettleEvents(100);
  }
  ~BrowserWindow() {
    browser->DeleteTreeAndList();
    frame->Destroy();
    SettleEvents(50);
  }
  wxFrame* frame = nullptr;
  DhSplitterWindow* browser = nullptr;
};

// Timed actions so far, and the paint handlers that ran inside them.
long gTimedActions = 0;
long gTimedPaints = 0;

// Runs `action` and paints the list and the tree (whose boxes a tick
// changes): what the user waits for.
double TimeAction(DhSplitterWindow* browser, const std::function<void()>& action) {
  const long paints = App().paints();
  const Clock::time_point start = Clock::now();
  action();
  browser->list()->Update();
  browser->tree()->Update();
  const double ms = MsSince(start);
  ++gTimedActions;
  gTimedPaints += App().paints() - paints;
  return ms;
}

// `action` timed kRepetitions times, each after the previous one's events
// have settled; `before` (untimed) puts the browser back where it starts.
std::vector<double> Repeat(DhSplitterWindow* browser, const std::function<void()>& before,
                           const std::function<void()>& action) {
  std::vector<double> samples;
  for (int i = 0; i < kRepetitions; ++i) {
    if (before) before();
    SettleEvents();
    samples.push_back(TimeAction(browser, action));
  }
  return samples;
}

void MeasureStillBrowser(BrowserWindow* window) {
  DhSplitterWindow* browser = window->browser;
  ZqDir partition;
  partition.name = "bench.img (vfat)";
  partition.path = "/images/bench.img";
  const Clock::time_point built = Clock::now();
  ZqDir* big = AddFolder(&partition, kBigFolder, kFiles, 1 << 20);
  AddFolder(&partition, "pdf", 3, 1ull << 36);
  const double build_ms = MsSince(built);
  browser->RefreshRootDir(&partition);
  browser->AddFolderToTree(big);
  browser->AddFolderToTree(partition.folders["pdf"]);
  SettleEvents(100);
  const wxTreeItemId item = browser->FolderItem(kBigFolder);
  auto select_root = [&] { browser->SelectItem(browser->root_item()); };
  auto select_big = [&] { browser->SelectItem(item); };
  auto next = [&] { browser->NextPage(); };
  auto prev = [&] { browser->PrevPage(); };
  auto tick = [&] { browser->ClickTreeBox(item); };

  std::printf("\n1. Result browser, %d files in the folder \"%s\" (result tree built in %.0f ms)\n",
              kFiles, static_cast<const char*>(kBigFolder.utf8_str()), build_ms);
  PrintHeader("   each timed up to list and tree painted, after the previous events settled");
  PrintSpread("select the folder (fills 100 rows)", Repeat(browser, select_root, select_big),
              kActionGoalMs);
  std::vector<double> forth, back;
  for (int i = 0; i < kRepetitions; ++i) {
    select_big();
    SettleEvents();
    forth.push_back(TimeAction(browser, next));
    SettleEvents();
    back.push_back(TimeAction(browser, prev));
  }
  PrintSpread("\">\" then \"<\": \">\" page 1 -> 2", forth, kActionGoalMs);
  PrintSpread("\">\" then \"<\": \"<\" page 2 -> 1", back, kActionGoalMs);

  const Clock::time_point walk = Clock::now();
  int turns = 0;
  for (int page = -1; page != browser->page_number(); ++turns) {
    page = browser->page_number();
    next();
  }
  const double walk_ms = MsSince(walk);
  const int last_page = browser->page_number();
  std::vector<double> end_back, end_forth;
  for (int i = 0; i < kRepetitions; ++i) {
    SettleEvents();
    end_back.push_back(TimeAction(browser, prev));
    SettleEvents();
    end_forth.push_back(TimeAction(browser, next));
  }
  if (browser->page_number() != last_page) std::printf("  ! not back on the last page\n");
  char action[64];
  std::snprintf(action, sizeof action, "\"<\" at the end: page %d -> %d", last_page, last_page - 1);
  PrintSpread(action, end_back, kActionGoalMs);
  std::snprintf(action, sizeof action, "\">\" at the end: page %d -> %d", last_page - 1, last_page);
  PrintSpread(action, end_forth, kActionGoalMs);
  PrintSpread("tick / untick the folder's box (walks all)", Repeat(browser, nullptr, tick),
              kActionGoalMs);
  std::printf("  (reaching page %d took %d turns, %.0f ms in all, %.2f ms a turn unpainted)\n",
              last_page, turns - 1, walk_ms, walk_ms / std::max(1, turns - 1));
  std::printf("  (%ld paint handlers ran inside the %ld timed actions)\n", gTimedPaints,
              gTimedActions);
  browser->DeleteTreeAndList();
  SettleEvents();
}

// ------------------------------------------------------------------ a scan's reports

// The frames a scan finding kFiles files sends: most under one type, one file
// in forty spread over 24 other types so that new-folder events come along
// the way, and a percentage every thousand files.
std::vector<std::string> ScanFrames() {
  static const char* const kOtherTypes[] = {
      "png", "gif", "bmp",  "tif", "heic", "cr2", "nef",  "dng", "mp4",  "mov", "avi", "mkv",
      "mp3", "wav", "flac", "ogg", "pdf",  "doc", "docx", "xls", "xlsx", "zip", "rtf", "psd"};
  std::vector<std::string> frames;
  frames.reserve(kFiles + kFiles / 1000 + 1);
  char json[256];
  for (int i = 0; i < kFiles; ++i) {
    const char* type = i % 40 == 39 ? kOtherTypes[(i / 40) % 24] : "jpg";
    const uint64_t offset = (1ull << 20) + 32768ull * i;
    std::snprintf(json, sizeof json,
                  "{\"name\":\"%" PRIu64 ".%s\",\"dir\":\"\",\"path\":\"\",\"offset\":%" PRIu64
                  ",\"size\":%d,\"block_size\":512}",
                  offset / 512, type, offset, 24576 + i % 4096);
    frames.push_back(gf::protocol::WriteScanFileFrame(json));
    if ((i + 1) % 1000 == 0) frames.push_back(gf::protocol::WriteScanPercentFrame((i + 1) / 1000));
  }
  return frames;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The helper's end: takes the client's scan request, then sends the reports,
// one write a frame as the helper does. `pause_every` files it sleeps
// `pause` to pace the scan (0: as fast as the socket takes them).
struct FakeHelperEnd {
  int fd = -1;
  int pause_every = 0;
  std::chrono::milliseconds pause{0};
  std::atomic<bool> ok{true};
  Clock::time_point first_write;
  double write_ms = 0;

  void Run(const std::vector<std::string>& frames) {
    std::string request;
    char buffer[4096];
    while (request.empty() || request.back() != '}') {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return ok.store(false);
      request.append(buffer, static_cast<size_t>(n));
    }
    first_write = Clock::now();
    int files = 0;
    for (const std::string& frame : frames) {
      if (!WriteAll(fd, frame)) return ok.store(false);
      if (pause_every && frame.find(":file:") != std::string::npos && ++files % pause_every == 0) {
        std::this_thread::sleep_for(pause);
      }
    }
    if (!WriteAll(fd, gf::protocol::WriteScanFinishFrame())) ok.store(false);
    write_ms = MsSince(first_write);
  }
};

// Counts the files that have reached the result tree, reading only those
// appended since the last count: the lists only grow while a scan runs.
class ArrivalCounter {
 public:
  explicit ArrivalCounter(ZqDir* partition) : partition_(partition) {}
  int Count() {
    for (ZqDir* folder = partition_->first_child; folder; folder = folder->next) {
      ZqFile*& seen = last_seen_[folder];
      for (ZqFile* file = seen ? seen->next.load() : folder->first_file.load(); file;
           file = file->next) {
        seen = file;
        ++count_;
      }
    }
    return count_;
  }

 private:
  ZqDir* partition_;
  std::map<ZqDir*, ZqFile*> last_seen_;
  int count_ = 0;
};

// The user's side of a scan: does what the scan page does with the reports
// (a new type folder goes into the tree; percentages are left aside, the
// gauge is not part of the browser), watches the gaps between 5 ms timer
// ticks and, when asked, works the browser like part 1 while files arrive.
class ScanWatcher : public wxEvtHandler {
 public:
  ScanWatcher(DhSplitterWindow* browser, ZqDir* partition, bool browse)
      : browser_(browser), counter_(partition), browse_(browse) {
    Bind(wxEVT_SCAN_PARTITION_TASK, &ScanWatcher::OnScanReport, this);
    Bind(wxEVT_TIMER, &ScanWatcher::OnTick, this);
  }

  // Runs the event loop until every file has arrived and the scan has ended.
  void RunUntilDone(Clock::time_point start) {
    start_ = start;
    last_tick_ = Clock::now();
    timer_.SetOwner(this);
    timer_.Start(kTickMs);
    loop_.Run();
    timer_.Stop();
  }

  double all_arrived_ms = -1;  // from the first frame written
  bool finished = false;
  double longest_gap_ms = 0;  // beyond the nominal tick
  double longest_report_ms = 0;
  int folder_events = 0;
  int percent_events = 0;
  int ticks = 0;
  std::vector<double> select_ms, next_ms, prev_ms, tick_ms;

 private:
  void OnScanReport(wxCommandEvent& event) {
    const Clock::time_point start = Clock::now();
    if (auto* file = static_cast<ZqFile*>(event.GetClientData())) {
      browser_->AddFolderToTree(file->parent);
      ++folder_events;
    } else if (event.GetInt() == -1) {
      finished = true;
    } else {
      ++percent_events;
    }
    longest_report_ms = std::max(longest_report_ms, MsSince(start));
  }

  void OnTick(wxTimerEvent&) {
    const Clock::time_point now = Clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - last_tick_).count();
    longest_gap_ms = std::max(longest_gap_ms, gap - kTickMs);
    last_tick_ = now;
    ++ticks;
    const bool all_here = counter_.Count() >= kFiles;
    if (all_here && all_arrived_ms < 0) all_arrived_ms = MsSince(start_);
    if (browse_ && !all_here && ticks % 10 == 0) BrowseStep();
    if ((all_here && finished) || MsSince(start_) > 300000) loop_.Exit();
  }

  // One user action every tenth tick, in the order of part 1.
  void BrowseStep() {
    const wxTreeItemId item = browser_->FolderItem(kBigFolder);
    if (!item.IsOk()) return;
    switch (step_++ % 6) {
      case 0:
        browser_->SelectItem(browser_->root_item());
        break;
      case 1:
        select_ms.push_back(TimeAction(browser_, [&] { browser_->SelectItem(item); }));
        break;
      case 2:
        next_ms.push_back(TimeAction(browser_, [&] { browser_->NextPage(); }));
        break;
      case 3:
        prev_ms.push_back(TimeAction(browser_, [&] { browser_->PrevPage(); }));
        break;
      default:
        tick_ms.push_back(TimeAction(browser_, [&] { browser_->ClickTreeBox(item); }));
    }
  }

  DhSplitterWindow* browser_;
  ArrivalCounter counter_;
  bool browse_;
  int step_ = 0;
  wxTimer timer_;
  wxGUIEventLoop loop_;
  Clock::time_point start_;
  Clock::time_point last_tick_;
};

// One scan's reports through a real client into the browser.
struct ScanRun {
  bool ok = false;
  double write_ms = 0;
  double longest_handler_ms = 0;
  wxEventType longest_handler_type = wxEVT_NULL;
  std::unique_ptr<ScanWatcher> watcher;
};

ScanRun RunScan(DhSplitterWindow* browser, const std::vector<std::string>& frames, bool browse,
                int pause_every, std::chrono::milliseconds pause) {
  ScanRun run;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return run;
  DomainGf::gf_ = new DomainGf(gf::UniqueFd(ends[0]));
  ZqDir partition;
  partition.name = "bench.img (vfat)";
  partition.path = "/images/bench.img";
  browser->RefreshRootDir(&partition);
  SettleEvents(100);

  run.watcher = std::make_unique<ScanWatcher>(browser, &partition, browse);
  RecoveryQueryObject query;
  query.partition = &partition;
  query.scan_window = run.watcher.get();
  FakeHelperEnd helper;
  helper.fd = ends[1];
  helper.pause_every = pause_every;
  helper.pause = pause;
  std::thread sender([&] { helper.Run(frames); });
  // The clock starts a little before the first frame; the sender resets it.
  const Clock::time_point requested = Clock::now();
  DomainGf::gf_->FindRecoveryDirList(&query);
  App().ResetLongestHandler();
  run.watcher->RunUntilDone(requested);
  run.longest_handler_ms = App().longest_handler_ms();
  run.longest_handler_type = App().longest_handler_type();
  sender.join();
  // Re-base on the first write now that the sender has recorded it.
  const double lead_ms =
      std::chrono::duration<double, std::milli>(helper.first_write - requested).count();
  if (run.watcher->all_arrived_ms >= 0) run.watcher->all_arrived_ms -= lead_ms;
  run.write_ms = helper.write_ms;
  run.ok = helper.ok && run.watcher->finished && run.watcher->all_arrived_ms >= 0;

  // The client goes first so that nothing appends to the tree released
  // below, and its last queued events are handled while that tree lives.
  delete DomainGf::gf_;
  DomainGf::gf_ = nullptr;
  ::close(ends[1]);
  SettleEvents();
  browser->DeleteTreeAndList();
  SettleEvents();
  return run;
}

void MeasureArrivingScan(BrowserWindow* window, const std::vector<std::string>& frames) {
  std::printf(
      "\n2. A scan's reports through the helper client: %d files (%d in \"%s\"), "
      "%zu frames\n",
      kFiles, kFiles - kFiles / 40, static_cast<const char*>(kBigFolder.utf8_str()),
      frames.size() + 1);
  ScanRun run = RunScan(window->browser, frames, false, 0, std::chrono::milliseconds(0));
  const ScanWatcher& w = *run.watcher;
  if (!run.ok) std::printf("  ! the scan did not complete\n");
  std::printf("  %-52s %10.0f ms\n", "helper end: all frames written in", run.write_ms);
  std::printf("  %-52s %10.0f ms\n", "all files in the result tree after", w.all_arrived_ms);
  std::printf("  %-52s %10.0f /s\n", "files a second",
              w.all_arrived_ms > 0 ? kFiles * 1000.0 / w.all_arrived_ms : 0.0);
  std::printf("  %-52s %10.1f ms   goal < %.0f ms%s\n", "longest user-interface gap (5 ms timer)",
              w.longest_gap_ms, kUiBusyGoalMs,
              w.longest_gap_ms >= kUiBusyGoalMs ? "  (above goal)" : "");
  std::printf("  %-52s %10.1f ms   goal < %.0f ms (%s)\n", "longest single event handler",
              run.longest_handler_ms, kUiBusyGoalMs, EventName(run.longest_handler_type).c_str());
  std::printf("  %-52s %10.2f ms\n", "longest scan-report handler", w.longest_report_ms);
  std::printf("  %-52s %10d / %d / %d\n", "new-folder events / percent events / timer ticks",
              w.folder_events, w.percent_events, w.ticks);
}

void MeasureBrowsingDuringScan(BrowserWindow* window, const std::vector<std::string>& frames) {
  // Paced so that the user has a few seconds of arriving files to browse in.
  const int pause_every = 1000;
  const auto pause = std::chrono::milliseconds(40);
  ScanRun run = RunScan(window->browser, frames, true, pause_every, pause);
  const ScanWatcher& w = *run.watcher;
  std::printf(
      "\n3. Part 1 while a scan delivers its files (a pause of %lld ms every %d files; "
      "all arrived after %.0f ms)\n",
      static_cast<long long>(pause.count()), pause_every, w.all_arrived_ms);
  if (!run.ok) std::printf("  ! the scan did not complete\n");
  PrintHeader("   one action every 10th timer tick, timed up to list and tree painted");
  PrintSpread("select the folder (fills 100 rows)", w.select_ms, kActionGoalMs);
  PrintSpread("\">\" page 1 -> 2", w.next_ms, kActionGoalMs);
  PrintSpread("\"<\" page 2 -> 1", w.prev_ms, kActionGoalMs);
  PrintSpread("tick / untick the folder's box (walks all)", w.tick_ms, kActionGoalMs);
  std::printf("  %-52s %10.1f ms   (the actions above included)\n",
              "longest user-interface gap (5 ms timer)", w.longest_gap_ms);
}

// ------------------------------------------------------------------ set-up

bool LoadTheme() {
  AppUtil::SetInstallDirectory(std::string(GF_BINARY_DIR) + "/gleanfield");
  return PrepareStartup().theme_loaded;
}

void ReleaseStartup() {
  RemoveAppTempDir();
  delete kOption;
  kOption = nullptr;
  gFaceConfigMap.clear();
}

// A broken framework contract is reported, not turned into a dialog that
// would stall the run.
void PrintAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                 const wxString& msg) {
  std::fprintf(stderr, "wx assertion %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()),
               line, static_cast<const char*>(func.utf8_str()),
               static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(msg.utf8_str()));
}

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new BenchApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "browser-bench: no display (run it under xvfb-run -a)\n");
    return 2;
  }
  wxSetAssertHandler(PrintAssert);
  int status = 0;
  if (!LoadTheme()) {
    std::fprintf(stderr, "browser-bench: the theme under %s/gleanfield did not load\n",
                 GF_BINARY_DIR);
    status = 2;
  } else {
    std::printf("browser-bench: %d repetitions per action; figures in milliseconds\n",
                kRepetitions);
    const std::vector<std::string> frames = ScanFrames();
    {
      BrowserWindow window;
      MeasureStillBrowser(&window);
      MeasureArrivingScan(&window, frames);
      MeasureBrowsingDuringScan(&window, frames);
    }
    std::fflush(stdout);
  }
  ReleaseStartup();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return status;
}

// End to end with real processes: FAT32 card images made with mkfs.vfat and
// mtools, files deleted with mdel, gleanfield-cli and GleanfieldHelper run as
// the user would run them, and the helper's socket spoken to directly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/protocol.h"
#include "catalogue.h"
#include "cli_options.h"
#include "helper_session.h"
#include "../../cgf/mounted_loop_image.h"
#include "../../cgf/scratch_dir.h"

namespace fs = std::filesystem;
using gf::protocol::CommandId;
using gf::test::ReadFile;
using gf::test::ScratchDir;
using gf::test::WriteFile;

namespace {

// Paths fixed at build time: both programs come from the build tree, and the samples from the test
// data folder.
const std::string kCli = GF_BINARY_DIR "/bin/gleanfield-cli";
const std::string kHelper = GF_BINARY_DIR "/bin/GleanfieldHelper";
const std::string kSamples = GF_TEST_DATA_DIR "/cli";

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  // Sends SIGINT once a line of standard output contains this text.
  std::string interrupt_when;
  uid_t run_as = 0;  // 0: as we are
};

// One read of up to 4096 bytes. End of file or a read error marks the pipe closed, so the poll
// loop stops watching it.
std::string ReadAvailable(int fd, bool* open) {
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    *open = false;
    return "";
  }
  return std::string(buffer, static_cast<size_t>(n));
}

// Runs args with a PATH lookup and returns its stdout, stderr and status. Both pipes are drained
// together through poll, so a child that fills one pipe while the parent waits on the other cannot
// stall. O_CLOEXEC keeps the pipe ends out of the started program; the copies dup2 places on 1 and
// 2 do not carry the flag.
ProcessResult RunProcess(const std::vector<std::string>& args, const RunOptions& options = {}) {
  int out_pipe[2];
  int err_pipe[2];
  ProcessResult result;
  // If a pipe cannot be made, no child is started and status stays -1.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The group goes first, because once the uid is dropped the process may no longer change its
    // group. The same number serves as uid and gid, so 65534 gives 65534:65534. Exit 126 tells a
    // failed switch apart from a failed exec (127).
    if (options.run_as != 0 && (setgid(options.run_as) != 0 || setuid(options.run_as) != 0))
      _exit(126);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent closes its write ends so that each pipe reaches end of file once the child closes
  // its copies; otherwise the loop below would never end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  bool out_open = true;
  bool err_open = true;
  bool interrupted = false;
  while (out_open || err_open) {
    // poll ignores a negative descriptor, so a closed pipe drops out of the watch without
    // rebuilding the array.
    struct pollfd watch[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                              {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    if (poll(watch, 2, -1) < 0) continue;
    if (watch[0].revents) result.out += ReadAvailable(out_pipe[0], &out_open);
    if (watch[1].revents) result.err += ReadAvailable(err_pipe[0], &err_open);
    // SIGINT goes at most once, as soon as the marker appears anywhere in the collected output;
    // because the whole output is searched, a marker split over two reads is still found.
    if (!interrupted && !options.interrupt_when.empty() &&
        result.out.find(options.interrupt_when) != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal maps to 128 + signal, as a shell reports it; e.g. SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Asks the shell's command -v for each tool; any one missing makes SetUp skip the test.
bool ToolsAvailable() {
  for (const char* tool : {"mkfs.vfat", "mcopy", "mdel"}) {
    if (RunProcess({"sh", "-c", std::string("command -v ") + tool}).status != 0) return false;
  }
  return true;
}

// SOURCES.md is not a sample. Sorting fixes the order, so the same files are deleted on every run.
std::vector<std::string> SampleFiles() {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    if (entry.path().filename() != "SOURCES.md") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A FAT32 card holding `files`, of which every second one (from the first)
// is then deleted. Returns the deleted files.
std::vector<std::string> MakeCard(const std::string& image, int megabytes,
                                  const std::vector<std::string>& files) {
  std::vector<std::string> deleted;
  // truncate makes a sparse image of the given MiB, mkfs.vfat -F 32 formats it as FAT32, and the
  // mtools -i option works on the image without mounting it.
  EXPECT_EQ(RunProcess({"truncate", "-s", std::to_string(megabytes) + "M", image}).status, 0);
  ProcessResult made = RunProcess({"mkfs.vfat", "-F", "32", "-n", "GFCARD", image});
  EXPECT_EQ(made.status, 0) << made.err;
  for (const std::string& file : files) {
    ProcessResult copied = RunProcess({"mcopy", "-i", image, file, "::/"});
    EXPECT_EQ(copied.status, 0) << copied.err;
  }
  // Indices 0, 2, 4 and so on are deleted; with 7 files, files 0, 2, 4 and 6 are deleted and 3
  // stay.
  for (size_t i = 0; i < files.size(); i += 2) {
    ProcessResult removed =
        RunProcess({"mdel", "-i", image, "::/" + fs::path(files[i]).filename().string()});
    EXPECT_EQ(removed.status, 0) << removed.err;
    deleted.push_back(files[i]);
  }
  return deleted;
}

// Keyed by content, so a sample can be found by its bytes whatever name recovery gave it;
// report.xml is left out. Two recovered files with equal bytes collapse into one entry.
std::map<std::string, std::string> RecoveredFiles(const std::string& out_dir) {
  std::map<std::string, std::string> recovered;  // bytes -> path
  for (const auto& entry : fs::recursive_directory_iterator(out_dir)) {
    if (entry.is_regular_file() && entry.path().filename() != "report.xml")
      recovered[ReadFile(entry.path().string())] = entry.path().string();
  }
  return recovered;
}

// SetUp skips when the tools are missing and fails when either built program is absent; scratch_
// gives each test its own folder.
class CliEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ToolsAvailable()) GTEST_SKIP() << "needs mkfs.vfat and mtools";
    ASSERT_TRUE(fs::exists(kCli)) << kCli;
    ASSERT_TRUE(fs::exists(kHelper)) << kHelper;
    fs::create_directories(scratch_ / "out");
  }

  // Puts the client's path first and adds user mode, the helper from the build tree and a helper
  // log inside scratch_ to every call.
  std::vector<std::string> Cli(std::vector<std::string> args) const {
    args.insert(args.begin(), kCli);
    args.insert(args.end(), {"--user-mode", "--helper", kHelper, "--helper-log", scratch_ / "helper.log"});
    return args;
  }

  std::string Image() const { return scratch_ / "card.img"; }

  ScratchDir scratch_;
};

// Every sample, whether deleted or still present, must come back with exactly its bytes. The
// assertion of at least 4 deleted files needs at least 7 samples.
TEST_F(CliEndToEnd, ScanRecoversEveryDeletedFileByteForByte) {
  std::vector<std::string> files = SampleFiles();
  std::vector<std::string> deleted = MakeCard(Image(), 64, files);
  ASSERT_GE(deleted.size(), 4u);

  ProcessResult run = RunProcess(Cli({"scan", Image(), "--kinds", "all", "--out", scratch_ / "out"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("completed"), std::string::npos) << run.out;

  std::map<std::string, std::string> recovered = RecoveredFiles(scratch_ / "out");
  for (const std::string& file : files) {
    EXPECT_EQ(recovered.count(ReadFile(file)), 1u)
        << fs::path(file).filename() << " did not come back byte for byte";
  }
  for (const auto& [bytes, path] : recovered) {
    // DIR/extension/name: the folder is the name's extension.
    fs::path p(path);
    // Recovered files sit in folders named after their extension: out/jpg/123.jpg has extension
    // ".jpg", which is "." + "jpg".
    EXPECT_EQ(p.extension().string(), "." + p.parent_path().filename().string()) << path;
  }

  std::string report = ReadFile(scratch_ / "out/report.xml");
  size_t objects = 0;
  // Counts opening tags; at + 1 starts the next search past the match just found, so that match is
  // not counted again.
  for (size_t at = report.find("<fileobject>"); at != std::string::npos;
       at = report.find("<fileobject>", at + 1))
    ++objects;
  EXPECT_EQ(objects, recovered.size());
  std::regex recovered_path("<gf:recovered_path>([^<]+)</gf:recovered_path>");
  size_t listed = 0;
  for (std::sregex_iterator it(report.begin(), report.end(), recovered_path), end; it != end; ++it) {
    // Each recovered_path is relative to the output folder and must exist there, and the report
    // must list as many paths as there are files on disk.
    EXPECT_TRUE(fs::exists(scratch_ / "out/" + (*it)[1].str())) << (*it)[1].str();
    ++listed;
  }
  EXPECT_EQ(listed, recovered.size());
}

// Each mistake a user can make has its own exit status and a stderr message containing the quoted
// text. The helper path in the no-helper case does not exist, and scan without a source is a usage
// error.
TEST_F(CliEndToEnd, FailuresAUserCanCauseEndWithTheirOwnStatus) {
  MakeCard(Image(), 34, {SampleFiles().front()});
  WriteFile(scratch_ / "plain.txt", "not a folder");
  fs::create_directories(scratch_ / "a-folder");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {Cli({"scan", scratch_ / "missing.img"}), gf::cli::kExitBadSource, "missing image"},
      {Cli({"scan", scratch_ / "a-folder"}), gf::cli::kExitBadSource, "neither a listed partition"},
      {Cli({"scan", "/dev/gf-no-such-partition"}), gf::cli::kExitBadSource, "unknown partition"},
      {Cli({"scan", Image(), "--out", scratch_ / "missing/deeper"}), gf::cli::kExitBadOutput,
       "does not exist, nor does its parent"},
      {Cli({"scan", Image(), "--out", scratch_ / "plain.txt"}), gf::cli::kExitBadOutput, "not a folder"},
      {{kCli, "devices", "--user-mode", "--helper", scratch_ / "no-helper"}, gf::cli::kExitNoHelper,
       "no helper reachable"},
      {{kCli, "scan"}, gf::cli::kExitUsage, "usage"},
  };
  for (const Case& c : cases) {
    ProcessResult run = RunProcess(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[1] << " " << c.args[2] << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

TEST_F(CliEndToEnd, ImageOrOutputFolderTheUserCannotUseIsRefused) {
  // Only root can switch to another user; 65534 serves as an unprivileged uid and gid.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
  const uid_t nobody = 65534;
  std::string shared = scratch_ / "shared";
  fs::create_directories(shared);
  // scratch_ at 0755 lets the other user pass through, and shared at 0777 lets it write the helper
  // log there, while secret.img at 0600 stays readable by its root owner only.
  chmod(scratch_.path().c_str(), 0755);
  chmod(shared.c_str(), 0777);
  WriteFile(shared + "/secret.img", std::string(1 << 20, '\0'));
  chmod((shared + "/secret.img").c_str(), 0600);
  RunOptions as_nobody;
  as_nobody.run_as = nobody;
  ProcessResult run = RunProcess({kCli, "scan", shared + "/secret.img", "--user-mode", "--helper", kHelper,
                           "--helper-log", shared + "/helper.log"},
                          as_nobody);
  EXPECT_EQ(run.status, gf::cli::kExitBadSource) << run.out << run.err;
  EXPECT_NE(run.err.find("cannot read the image"), std::string::npos) << run.err;

  // Now the image is readable, so the source check passes. root-only, made by root with mode 0755,
  // is not writable by the other user, so the output check must fail before anything is written
  // into it.
  chmod((shared + "/secret.img").c_str(), 0644);
  fs::create_directories(scratch_ / "root-only");
  chmod((scratch_ / "root-only").c_str(), 0755);
  run = RunProcess({kCli, "scan", shared + "/secret.img", "--out", scratch_ / "root-only",
                    "--user-mode", "--helper", kHelper, "--helper-log", shared + "/helper.log"},
                   as_nobody);
  EXPECT_EQ(run.status, gf::cli::kExitBadOutput) << run.out << run.err;
  EXPECT_NE(run.err.find("cannot write into the output folder"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(scratch_ / "root-only"));
}

// A fake helper that reads the whole hello and then hangs up without answering; the client must
// report this as a refused right.
TEST_F(CliEndToEnd, HelperClosingAfterTheHelloIsARefusedRight) {
  std::string socket_path = scratch_ / "refusing.socket";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::thread refuser([listener] {
    int client = accept(listener, nullptr, nullptr);
    char hello[gf::protocol::kHelloSize];
    size_t got = 0;
    // Reads until kHelloSize bytes have arrived, since a stream socket may deliver the hello in
    // parts; it stops early if the client closes.
    while (got < sizeof hello) {
      ssize_t n = read(client, hello + got, sizeof hello - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(client);  // what a helper does when the right check fails
  });
  // --socket connects the client to this listener instead of starting a helper.
  ProcessResult run = RunProcess({kCli, "devices", "--socket", socket_path});
  refuser.join();
  close(listener);
  EXPECT_EQ(run.status, gf::cli::kExitRightRefused) << run.err;
  EXPECT_NE(run.err.find("refused"), std::string::npos) << run.err;
}

// A 768 MiB card keeps the scan running when the first progress line appears and SIGINT arrives.
// The run still exits 0, says it stopped, and the report marks the scan as not completed.
TEST_F(CliEndToEnd, CtrlCStopsTheScanAndKeepsWhatWasFound) {
  MakeCard(Image(), 768, SampleFiles());
  RunOptions options;
  options.interrupt_when = "progress";
  ProcessResult run =
      RunProcess(Cli({"scan", Image(), "--kinds", "all", "--out", scratch_ / "out"}), options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("stopped"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("progress 100%"), std::string::npos) << "the scan ran to its end";
  std::string report = ReadFile(scratch_ / "out/report.xml");
  EXPECT_NE(report.find("<gf:scan completed=\"0\""), std::string::npos) << report;
}

// --- recovery that loses nothing ----------------------------------------------

struct ReportEntry {
  std::string name;
  // Start of the file's run on the card, from img_offset; 0 when the entry has none.
  uint64_t offset = 0;
  // Length of that run, from len; 0 when the entry has none.
  uint64_t size = 0;
  std::string recovered_path;  // relative to the output folder
  std::string sha256;
  std::vector<std::string> types;  // gf:type, then gf:also_type
  // True when a gf:not_recovered element with text is present.
  bool not_recovered = false;
};

// Returns the text of the first element with this tag, allowing attributes but no nested tags; ""
// when there is none. tag goes into the pattern as it is, and the names used here contain only
// letters, ':' and '_'.
std::string Element(const std::string& xml, const std::string& tag) {
  std::smatch match;
  std::regex pattern("<" + tag + "[^>]*>([^<]*)</" + tag + ">");
  return std::regex_search(xml, match, pattern) ? match[1].str() : "";
}

std::vector<ReportEntry> ReportEntries(const std::string& xml) {
  std::vector<ReportEntry> entries;
  // [\s\S]*? matches across lines and lazily, so each match ends at the nearest closing tag and
  // one object never swallows the next.
  std::regex object("<fileobject>([\\s\\S]*?)</fileobject>");
  for (std::sregex_iterator it(xml.begin(), xml.end(), object), end; it != end; ++it) {
    std::string body = (*it)[1].str();
    ReportEntry entry;
    entry.name = Element(body, "filename");
    entry.recovered_path = Element(body, "gf:recovered_path");
    entry.sha256 = Element(body, "hashdigest");
    entry.not_recovered = !Element(body, "gf:not_recovered").empty();
    std::smatch run;
    // Only the first img_offset/len pair of an object is read.
    if (std::regex_search(body, run, std::regex("img_offset=\"(\\d+)\" len=\"(\\d+)\""))) {
      entry.offset = std::stoull(run[1].str());
      entry.size = std::stoull(run[2].str());
    }
    // One pattern takes both tags in document order; the two halves are separate, so a mismatched
    // open and close tag also matches.
    std::regex type("<gf:(?:also_)?type>([^<]*)</gf:(?:also_)?type>");
    for (std::sregex_iterator t(body.begin(), body.end(), type), tend; t != tend; ++t)
      entry.types.push_back((*t)[1].str());
    entries.push_back(entry);
  }
  return entries;
}

// Every file and folder under `folder`, relative, hidden ones included.
std::set<std::string> TreeNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

// Looks only at the last component of each name, so "jpg/.x" and a hidden folder both count. An
// empty name is not expected from TreeNames.
bool AnyHidden(const std::set<std::string>& names) {
  for (const std::string& name : names) {
    if (fs::path(name).filename().string().front() == '.') return true;
  }
  return false;
}

// The first 64 characters of sha256sum's output are the hex digest, before the file name.
std::string Sha256Sum(const std::string& path) {
  ProcessResult run = RunProcess({"sha256sum", path});
  return run.out.substr(0, 64);
}

// Each recovered file of the report is in the folder, byte for byte the run
// of the card it came from, with the report's digest.
void ExpectRecoveredFilesAreWhole(const std::string& out_dir, const std::string& report_name,
                                  const std::string& image, size_t* recovered,
                                  size_t* not_recovered) {
  // The whole card is read into memory once, so each recovered file can be compared with the run
  // at its offset.
  std::string card = ReadFile(image);
  *recovered = *not_recovered = 0;
  for (const ReportEntry& entry : ReportEntries(ReadFile(out_dir + "/" + report_name))) {
    // An entry without a path was not written, and it must say so.
    if (entry.recovered_path.empty()) {
      EXPECT_TRUE(entry.not_recovered) << entry.name << " has neither a path nor a reason";
      ++*not_recovered;
      continue;
    }
    ++*recovered;
    std::string path = out_dir + "/" + entry.recovered_path;
    // An entry that runs past the end of the card stops the check, since substr would return a
    // shorter run without failing.
    ASSERT_LE(entry.offset + entry.size, card.size());
    EXPECT_EQ(ReadFile(path), card.substr(entry.offset, entry.size)) << path;
    EXPECT_EQ(entry.sha256, Sha256Sum(path)) << path;
  }
}

// A tmpfs of a few hundred KiB, mounted for one test.
class SmallDisk {
 public:
  // Mounts a tmpfs of the given size on folder. mounted_ records whether that worked, and error_
  // keeps the stderr text for the skip message.
  SmallDisk(const std::string& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder);
    ProcessResult run = RunProcess({"mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", folder});
    mounted_ = run.status == 0;
    error_ = run.err;
  }
  // Unmounts only what this object mounted, when the test ends.
  ~SmallDisk() {
    if (mounted_) RunProcess({"umount", folder_});
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string error_;
};

// Without --force the scan must refuse the small folder and write nothing. With --force it ends
// with kExitIncomplete and writes only whole files. It names each file that did not fit and leaves
// no hidden file or empty folder behind.
TEST_F(CliEndToEnd, SmallDiskGetsOnlyWholeFilesAndIsToldWhatDidNotFit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  SmallDisk disk(scratch_ / "small", "512k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  MakeCard(Image(), 64, SampleFiles());

  ProcessResult refused = RunProcess(Cli({"scan", Image(), "--out", scratch_ / "small"}));
  EXPECT_EQ(refused.status, gf::cli::kExitBadOutput) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("free; free some space, choose another folder, or add --force"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(fs::is_empty(scratch_ / "small")) << "written although refused";

  ProcessResult forced = RunProcess(Cli({"scan", Image(), "--out", scratch_ / "small", "--force"}));
  EXPECT_EQ(forced.status, gf::cli::kExitIncomplete) << forced.out << forced.err;
  EXPECT_NE(forced.out.find("Not recovered into"), std::string::npos) << forced.out;
  EXPECT_NE(forced.out.find("Report: " + scratch_ / "small/report.xml"), std::string::npos)
      << forced.out;
  size_t recovered = 0;
  size_t not_recovered = 0;
  ExpectRecoveredFilesAreWhole(scratch_ / "small", "report.xml", Image(), &recovered,
                               &not_recovered);
  EXPECT_GT(recovered, 0u);
  EXPECT_GT(not_recovered, 0u);
  for (const ReportEntry& entry : ReportEntries(ReadFile(scratch_ / "small/report.xml"))) {
    if (entry.recovered_path.empty()) {
      // A file that did not fit is named in the output as type folder, '/', name and " (", e.g.
      // "jpg/123.jpg (".
      EXPECT_NE(forced.out.find(entry.types[0] + "/" + entry.name + " ("), std::string::npos)
          << entry.name << " is not named as not recovered:\n" << forced.out;
    }
  }
  // Nothing but the recovered files, their folders and the report.
  std::set<std::string> names = TreeNames(scratch_ / "small");
  EXPECT_FALSE(AnyHidden(names));
  size_t files = 0;
  for (const std::string& name : names) {
    if (fs::is_regular_file(scratch_ / "small/" + name)) {
      ++files;
    } else {
      EXPECT_FALSE(fs::is_empty(scratch_ / "small/" + name)) << "an empty folder: " << name;
    }
  }
  // Plus one for the report itself.
  EXPECT_EQ(files, recovered + 1);
}

// A second run into the same folder writes report-2.xml and changes no existing file. A name that
// is taken gets " (2)": for jpg_name "1234.jpg" the stem is "1234", giving "1234 (2).jpg".
TEST_F(CliEndToEnd, NothingInTheFolderIsReplacedAndASecondRunKeepsTheFirst) {
  MakeCard(Image(), 34, {kSamples + "/Canon_40D.jpg", kSamples + "/poi-simple_image.png",
                         kSamples + "/url.pdf", kSamples + "/simple.doc"});
  const std::string out = scratch_ / "out";
  ProcessResult first = RunProcess(Cli({"scan", Image(), "--kinds", "all", "--out", out}));
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // The user's own file under a found file's name.
  std::string jpg_name;
  // The card holds one jpg, so the jpg folder holds one file, whose name this loop keeps.
  for (const auto& entry : fs::directory_iterator(out + "/jpg")) jpg_name = entry.path().filename();
  ASSERT_FALSE(jpg_name.empty());
  // Replaces the recovered jpg with other bytes, so the second run finds that name taken by a file
  // it did not write.
  WriteFile(out + "/jpg/" + jpg_name, "the user's own picture");
  std::map<std::string, std::string> before;
  for (const std::string& name : TreeNames(out)) {
    if (fs::is_regular_file(out + "/" + name)) before[name] = ReadFile(out + "/" + name);
  }

  ProcessResult second = RunProcess(Cli({"scan", Image(), "--kinds", "all", "--out", out}));
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("Report: " + out + "/report-2.xml"), std::string::npos) << second.out;
  for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(out + "/" + name), bytes) << name;
  std::string stem = jpg_name.substr(0, jpg_name.size() - 4);
  EXPECT_EQ(ReadFile(out + "/jpg/" + stem + " (2).jpg"), ReadFile(kSamples + "/Canon_40D.jpg"));
  size_t recovered = 0;
  size_t not_recovered = 0;
  ExpectRecoveredFilesAreWhole(out, "report-2.xml", Image(), &recovered, &not_recovered);
  // before holds every file of the first run plus report.xml; without the report, each file must
  // be written once more.
  EXPECT_EQ(recovered, before.size() - 1) << "every file of the first run, once more";
  EXPECT_EQ(not_recovered, 0u);
  EXPECT_FALSE(AnyHidden(TreeNames(out)));
}

// The same bytes must be written once even when found under two types, whether all kinds or a list
// of kinds is asked for. With the list, the avi entry is reported as type avi and also as rif.
TEST_F(CliEndToEnd, SameBytesFoundUnderTwoTypesAreWrittenOnce) {
  MakeCard(Image(), 34, {kSamples + "/msmpeg4v2_cinepak_like.avi", kSamples + "/simple.doc",
                         kSamples + "/pcm_u8_mono_8k.wav"});
  for (const char* kinds : {"all", "photo,media,document"}) {
    const std::string out = scratch_ / (std::string("out-") + kinds);
    ProcessResult run = RunProcess(Cli({"scan", Image(), "--kinds", kinds, "--out", out}));
    ASSERT_EQ(run.status, 0) << kinds << "\n" << run.out << run.err;
    std::map<std::string, int> copies;  // bytes -> how many files hold them
    for (const std::string& name : TreeNames(out)) {
      // rfind(..., 0) == 0 is a prefix test, so the report files are left out of the count.
      if (fs::is_regular_file(out + "/" + name) && name.rfind("report", 0) != 0)
        ++copies[ReadFile(out + "/" + name)];
    }
    for (const char* sample : {"msmpeg4v2_cinepak_like.avi", "simple.doc", "pcm_u8_mono_8k.wav"})
      EXPECT_EQ(copies[ReadFile(kSamples + "/" + sample)], 1) << kinds << ": " << sample;
    for (const ReportEntry& entry : ReportEntries(ReadFile(out + "/report.xml"))) {
      if (entry.name.size() > 4 && entry.name.substr(entry.name.size() - 4) == ".avi" &&
          std::string(kinds) != "all") {
        EXPECT_EQ(entry.types, (std::vector<std::string>{"avi", "rif"})) << entry.name;
      }
    }
  }
}

// With --names date, photos that have a date taken are named "YYYY-MM-DD HH-MM-SS.jpg" inside jpg;
// the photo without one keeps a number name. The report's filename stays the number name in both
// cases.
TEST_F(CliEndToEnd, CameraPhotosAreNamedByTheirDateTaken) {
  const std::string photos = GF_TEST_DATA_DIR "/photos";
  MakeCard(Image(), 34, {kSamples + "/Canon_40D.jpg", photos + "/DSCN0010.jpg",
                         photos + "/nikon-e950.jpg", photos + "/olympus-d320l.jpg",
                         kSamples + "/poi-simple_image.png"});
  const std::string out = scratch_ / "out";
  ProcessResult run =
      RunProcess(Cli({"scan", Image(), "--kinds", "photo", "--out", out, "--names", "date"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::map<std::string, std::string> dated = {
      {"2008-05-30 15-56-01.jpg", kSamples + "/Canon_40D.jpg"},
      {"2008-10-22 16-28-39.jpg", photos + "/DSCN0010.jpg"},
      {"2001-04-06 11-51-40.jpg", photos + "/nikon-e950.jpg"},
  };
  for (const auto& [name, original] : dated)
    EXPECT_EQ(ReadFile(out + "/jpg/" + name), ReadFile(original)) << name;
  std::set<std::string> block_named;
  for (const auto& entry : fs::directory_iterator(out + "/jpg")) {
    std::string name = entry.path().filename();
    if (!dated.count(name)) block_named.insert(name);
  }
  ASSERT_EQ(block_named.size(), 1u) << "the Olympus photo has no date taken";
  EXPECT_TRUE(std::regex_match(*block_named.begin(), std::regex("[0-9]+\\.jpg")))
      << *block_named.begin();
  // The number-named file must equal the start of the Olympus photo up to its own length, so a
  // file recovered shorter than the original also passes.
  EXPECT_EQ(ReadFile(out + "/jpg/" + *block_named.begin()),
            ReadFile(photos + "/olympus-d320l.jpg").substr(0, fs::file_size(out + "/jpg/" + *block_named.begin())));
  for (const ReportEntry& entry : ReportEntries(ReadFile(out + "/report.xml"))) {
    EXPECT_TRUE(std::regex_match(entry.name, std::regex("[0-9]+\\.(jpg|png)"))) << entry.name;
    if (dated.count(fs::path(entry.recovered_path).filename())) {
      EXPECT_EQ(fs::path(entry.recovered_path).parent_path(), "jpg") << entry.recovered_path;
    }
  }
}

// SIGINT goes once "Scan of" appears, after the scan and while files are being written. Whatever
// is left must be whole, and at least one file must be listed as not recovered.
TEST_F(CliEndToEnd, RecoveryStoppedWithCtrlCLeavesOnlyWholeFiles) {
  MakeCard(Image(), 64, SampleFiles());
  RunOptions options;
  options.interrupt_when = "Scan of";
  const std::string out = scratch_ / "out";
  ProcessResult run = RunProcess(Cli({"scan", Image(), "--out", out}), options);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("(recovery stopped)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the recovery was stopped"), std::string::npos) << run.out;
  size_t recovered = 0;
  size_t not_recovered = 0;
  ExpectRecoveredFilesAreWhole(out, "report.xml", Image(), &recovered, &not_recovered);
  EXPECT_GT(not_recovered, 0u);
  EXPECT_FALSE(AnyHidden(TreeNames(out)));
}

// --- a real block device -------------------------------------------------------

class CliOnBlockDevice : public CliEndToEnd {
 protected:
  // IsSkipped stops here when the base SetUp already skipped. Missing loop devices or a failed
  // set-up skip the test rather than fail it.
  void SetUp() override {
    CliEndToEnd::SetUp();
    if (IsSkipped()) return;
    std::string why = gf::test::WhyLoopDevicesAreUnavailable();
    if (!why.empty()) GTEST_SKIP() << "needs root and loop devices: " << why;
    why = loop_.SetUp();
    if (!why.empty()) GTEST_SKIP() << "loop device set-up failed: " << why;
  }
  // Built from scratch_, which the base class declares and so constructs first.
  gf::test::MountedLoopImage loop_{scratch_};
};

TEST_F(CliOnBlockDevice, DevicesListsTheMountedPartitionUnderItsDisk) {
  ProcessResult run = RunProcess(Cli({"devices"}));
  ASSERT_EQ(run.status, 0) << run.err;
  // A disk line is the disk's name, two spaces and its device path, alone on its line.
  std::regex disk_line("(^|\n)" + loop_.DiskName() + "  " + loop_.Disk() + "\n");
  EXPECT_TRUE(std::regex_search(run.out, disk_line)) << run.out;
  // A partition line starts with two spaces and runs up to the next newline.
  size_t line_start = run.out.find("  " + loop_.Partition() + " ");
  ASSERT_NE(line_start, std::string::npos) << run.out;
  std::string line = run.out.substr(line_start, run.out.find('\n', line_start) - line_start);
  EXPECT_NE(line.find("EXT4"), std::string::npos) << line;
  EXPECT_NE(line.find("GFLOOP (" + loop_.mount_point() + ")"), std::string::npos) << line;
}

TEST_F(CliOnBlockDevice, PartitionTheUserCannotReadIsRefusedInUserMode) {
  std::string shared = scratch_ / "shared";
  fs::create_directories(shared);
  chmod(scratch_.path().c_str(), 0755);
  chmod(shared.c_str(), 0777);
  RunOptions as_nobody;
  as_nobody.run_as = 65534;
  ProcessResult run = RunProcess({kCli, "scan", loop_.Partition(), "--user-mode", "--helper", kHelper,
                                  "--helper-log", shared + "/helper.log"},
                                 as_nobody);
  EXPECT_EQ(run.status, gf::cli::kExitBadSource) << run.out << run.err;
  EXPECT_NE(run.err.find("cannot read " + loop_.Partition()), std::string::npos) << run.err;
}

// Copies the samples onto the mounted ext4 and deletes every second one. It syncs after each step
// and flushes the partition's buffers, so that reads of the device see what was written.
TEST_F(CliOnBlockDevice, MountedPartitionIsScannedAndFolderOnItRefused) {
  std::vector<std::string> files = SampleFiles();
  for (const std::string& file : files)
    fs::copy_file(file, loop_.mount_point() + "/" + fs::path(file).filename().string());
  sync();
  for (size_t i = 0; i < files.size(); i += 2)
    fs::remove(loop_.mount_point() + "/" + fs::path(files[i]).filename().string());
  sync();
  gf::test::RunAndRead("blockdev --flushbufs " + loop_.Partition());
  fs::create_directories(loop_.mount_point() + "/out");

  // Refused before anything is scanned: the folder lies on what is read.
  for (const std::string& source : {loop_.Partition(), loop_.mount_point(), loop_.image()}) {
    ProcessResult refused = RunProcess(Cli({"scan", source, "--out", loop_.mount_point() + "/out"}));
    EXPECT_EQ(refused.status, gf::cli::kExitBadOutput) << source << "\n" << refused.err;
    EXPECT_NE(refused.err.find("lies on the scanned device"), std::string::npos) << refused.err;
  }

  // The mount point names the listed partition; the deleted files come back.
  ProcessResult run =
      RunProcess(Cli({"scan", loop_.mount_point(), "--kinds", "all", "--out", scratch_ / "out"}));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Scan of " + loop_.Partition() + " completed"), std::string::npos) << run.out;
  std::map<std::string, std::string> recovered = RecoveredFiles(scratch_ / "out");
  for (size_t i = 0; i < files.size(); i += 2) {
    EXPECT_EQ(recovered.count(ReadFile(files[i])), 1u)
        << "deleted " << fs::path(files[i]).filename() << " did not come back byte for byte";
  }
}

// --- the helper's socket, spoken to directly ----------------------------------

class HelperSocket : public CliEndToEnd {
 protected:
  // Opens a session as the client does, in user mode with the built helper; the tests then speak
  // frames to it directly.
  void SetUp() override {
    CliEndToEnd::SetUp();
    if (IsSkipped()) return;
    gf::cli::Options options;
    options.user_mode = true;
    options.helper_path = kHelper;
    options.helper_log = scratch_ / "helper.log";
    gf::cli::ExitStatus status;
    std::string error;
    session_ = gf::cli::HelperSession::Open(options, &status, &error);
    ASSERT_TRUE(session_) << error;
  }

  void Send(CommandId command, const std::string& body) {
    std::string error;
    ASSERT_TRUE(session_->Send(gf::protocol::WriteFrame(command, body), &error)) << error;
  }

  // Adds the image to the catalogue and starts a scan of all kinds.
  void StartScan() {
    // The device list comes first; its answer is awaited but its content is not checked.
    Send(CommandId::kGetDeviceList, "{}");
    std::string error;
    ASSERT_TRUE(session_->AwaitAnswer(CommandId::kGetDeviceList, 30000, &error)) << error;
    Send(CommandId::kAddDeviceAndPartition, gf::protocol::BracedBody(Image()));
    std::optional<std::string> device =
        session_->AwaitAnswer(CommandId::kAddDeviceAndPartition, 30000, &error);
    ASSERT_TRUE(device) << error;
    // An answer of "{}" would mean no device was added.
    ASSERT_NE(*device, "{}");
    // The body "0:" followed by the image path starts a scan of that source.
    Send(CommandId::kFindRecoveryDirList, gf::protocol::BracedBody("0:" + Image()));
  }

  // Every frame that arrives within `quiet_ms` of the previous one.
  std::vector<std::string> FramesUntilQuiet(int quiet_ms) {
    std::vector<std::string> frames;
    gf::cli::ReceivedFrame received;
    while (session_->Next(&received, quiet_ms) == gf::cli::HelperSession::WaitResult::kFrame)
      frames.push_back(received.text);
    return frames;
  }

  // Waits for one report frame of the scan.
  bool NextScanFrame(int timeout_ms, std::vector<std::string>* frames) {
    // Polls in 200 ms steps until the deadline, keeping every frame it sees. It returns true on
    // the first frame of the scan's command.
    gf::cli::ReceivedFrame received;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (session_->Next(&received, 200) != gf::cli::HelperSession::WaitResult::kFrame) continue;
      frames->push_back(received.text);
      if (received.frame.command == CommandId::kFindRecoveryDirList) return true;
    }
    return false;
  }

  // Waits for the answer frame of `command` while collecting the others.
  bool AwaitControlAnswer(CommandId command, std::vector<std::string>* others, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      gf::cli::ReceivedFrame received;
      if (session_->Next(&received, 200) != gf::cli::HelperSession::WaitResult::kFrame) continue;
      // The answer is this command's frame with the body "{}"; every other frame is kept in others
      // for later checks.
      if (received.frame.command == command && received.frame.body == "{}") return true;
      others->push_back(received.text);
    }
    return false;
  }

  std::unique_ptr<gf::cli::HelperSession> session_;
};

// The exact text of the scan's finish frame.
bool IsFinish(const std::string& frame) { return frame == "COMMAND:FindRecoveryDirList:finish:{}"; }

TEST_F(HelperSocket, ScanSendsFileFramesPercentagesAndOneFinish) {
  MakeCard(Image(), 40, SampleFiles());
  StartScan();
  std::vector<std::string> frames;
  // Up to 600 rounds of at least 100 ms each, so the wait ends after a minute or more even if
  // finish never comes.
  for (int waited = 0; waited < 600 && std::none_of(frames.begin(), frames.end(), IsFinish); ++waited) {
    std::vector<std::string> more = FramesUntilQuiet(100);
    frames.insert(frames.end(), more.begin(), more.end());
  }
  // Frames stacked behind the finish frame.
  std::vector<std::string> late = FramesUntilQuiet(500);
  frames.insert(frames.end(), late.begin(), late.end());

  std::regex file_frame(
      R"re(COMMAND:FindRecoveryDirList:file:\{"name":"(\d+)\.([a-z0-9]+)","dir":"","path":"",)re"
      R"re("offset":(\d+),"size":(\d+),"block_size":512\})re");
  std::regex percent_frame(R"(COMMAND:FindRecoveryDirList:percent:\{(\d+)\})");
  int finishes = 0;
  size_t files = 0;
  std::set<int> percents;
  size_t percent_frames = 0;
  for (const std::string& frame : frames) {
    std::smatch match;
    if (IsFinish(frame)) {
      ++finishes;
    } else if (std::regex_match(frame, match, file_frame)) {
      ++files;
      // A file's number is its block: the name 2048.jpg must come with offset 2048 * 512 =
      // 1048576.
      EXPECT_EQ(std::stoull(match[1]) * 512, std::stoull(match[3])) << frame;
    } else if (std::regex_match(frame, match, percent_frame)) {
      ++percent_frames;
      percents.insert(std::stoi(match[1]));
    } else {
      ADD_FAILURE() << "unexpected frame " << frame;
    }
  }
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(files, SampleFiles().size());
  // The number of distinct values equals the number of frames, so no percentage repeats. The
  // smallest must be above 0 and the largest exactly 100.
  EXPECT_EQ(percents.size(), percent_frames) << "each percentage is sent once";
  ASSERT_FALSE(percents.empty());
  EXPECT_GT(*percents.begin(), 0);
  EXPECT_EQ(*percents.rbegin(), 100);
}

TEST_F(HelperSocket, PauseHaltsTheScanResumeGoesOnStopWhilePausedEndsIt) {
  // A 2048 MiB card keeps the scan running through the pause, resume and stop below.
  MakeCard(Image(), 2048, SampleFiles());
  StartScan();
  // Gives each control frame a new number; a number that is not new gets no answer.
  gf::protocol::SequenceCounter sequence;
  std::vector<std::string> frames;
  ASSERT_TRUE(NextScanFrame(10000, &frames)) << "the scan reports nothing";

  Send(CommandId::kPauseSearch, gf::protocol::BracedNumberBody(sequence.Next()));
  ASSERT_TRUE(AwaitControlAnswer(CommandId::kPauseSearch, &frames, 30000));
  ASSERT_TRUE(std::none_of(frames.begin(), frames.end(), IsFinish))
      << "the image is too small to outlast the test";
  FramesUntilQuiet(300);  // reports queued before the scan parked
  // After draining the reports queued before the pause, 1.5 s of silence is required.
  std::vector<std::string> while_paused = FramesUntilQuiet(1500);
  EXPECT_TRUE(while_paused.empty()) << "a paused scan reported " << while_paused.front();

  Send(CommandId::kResumeSearch, gf::protocol::BracedNumberBody(sequence.Next()));
  ASSERT_TRUE(AwaitControlAnswer(CommandId::kResumeSearch, &frames, 30000));
  EXPECT_TRUE(NextScanFrame(10000, &frames)) << "the resumed scan reports nothing";

  Send(CommandId::kPauseSearch, gf::protocol::BracedNumberBody(sequence.Next()));
  ASSERT_TRUE(AwaitControlAnswer(CommandId::kPauseSearch, &frames, 30000));
  ASSERT_TRUE(std::none_of(frames.begin(), frames.end(), IsFinish))
      << "the image is too small to outlast the test";
  int32_t stop_number = sequence.Next();
  // A control frame whose number is not new is dropped without an answer.
  Send(CommandId::kResumeSearch, gf::protocol::BracedNumberBody(stop_number - 1));
  Send(CommandId::kStopSearch, gf::protocol::BracedNumberBody(stop_number));
  std::vector<std::string> after_stop;
  ASSERT_TRUE(AwaitControlAnswer(CommandId::kStopSearch, &after_stop, 30000));
  std::vector<std::string> tail = FramesUntilQuiet(1000);
  after_stop.insert(after_stop.end(), tail.begin(), tail.end());
  EXPECT_EQ(std::count_if(after_stop.begin(), after_stop.end(), IsFinish), 1);
  for (const std::string& frame : after_stop) {
    EXPECT_EQ(frame.find("COMMAND:ResumeSearch"), std::string::npos) << "stale resume answered";
    EXPECT_EQ(frame.find("percent:{100}"), std::string::npos) << "the stopped scan ran to its end";
  }
}

}  // namespace

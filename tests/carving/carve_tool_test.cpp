// End to end: pictures copied onto a real FAT file system (mkfs.vfat and
// mcopy), then carved back out of the raw image by the carve tool.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each picture is copied onto the card and must be carved back exactly once.
const char* const kPictures[] = {"Canon_40D.jpg", "DSCN0010.jpg", "32-lens_data.jpeg",
                                 "png_ffmpeg_frame.png", "tk-earth.gif",
                                 "apache-rainbow-GIF87a.gif", "nsis-wizard-llama.bmp"};

// GF_TEST_DATA_DIR is supplied at build time.
std::string DataPath(const std::string& name) {
  return std::string(GF_TEST_DATA_DIR) + "/carving/" + name;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs argv and returns its exit status; standard output goes to *out.
int RunCommand(const std::vector<std::string>& argv, std::string* out = nullptr) {
  std::string command;
  for (const std::string& arg : argv) command += "'" + arg + "' ";
  command += "2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    if (out) out->append(buffer, got);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CarveTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's to give each test its own folder, which TearDown removes.
    char dir[] = "/tmp/gf-carve-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    image_ = dir_ + "/card.img";
  }
  void TearDown() override { RunCommand({"rm", "-rf", dir_}); }

  std::string dir_;
  std::string image_;
};

TEST_F(CarveTool, PicturesOnAFatCardComeBackByteForByte) {
  // FAT32 with 512-byte sectors and one sector per cluster puts every file at a 512-byte boundary,
  // which the offset checks below depend on.
  ASSERT_EQ(RunCommand({"mkfs.vfat", "-C", "-F", "32", "-S", "512", "-s", "1", image_, "65536"}), 0);
  for (const char* picture : kPictures)
    ASSERT_EQ(RunCommand({"mcopy", "-i", image_, DataPath(picture), std::string("::") + picture}), 0);

  std::string listing;
  std::string out = dir_ + "/out";
  ASSERT_EQ(RunCommand({GF_BINARY_DIR "/tools/carve/carve", "--kinds", "1", "--out", out, image_},
                &listing),
            0);

  // Every listed file was copied out; each picture is among them exactly once.
  std::map<std::string, int> copies;
  std::istringstream lines(listing);
  std::string folder, name, offset, size;
  // Each listing line holds a folder, a name, an offset and a size, with the folder named after
  // the file type.
  while (lines >> folder >> name >> offset >> size) {
    std::string bytes = ReadFile(out + "/" + folder + "/" + name);
    EXPECT_EQ(std::to_string(bytes.size()), size) << name;
    EXPECT_EQ(std::stoull(offset) % 512, 0u);
    // A file is named after its starting sector; for example, a jpg at offset 1048576 is
    // "2048.jpg" in folder jpg.
    EXPECT_EQ(name, std::to_string(std::stoull(offset) / 512) + "." + folder);
    for (const char* picture : kPictures)
      if (bytes == ReadFile(DataPath(picture))) ++copies[picture];
  }
  for (const char* picture : kPictures) EXPECT_EQ(copies[picture], 1) << picture;
}

TEST_F(CarveTool, UnknownTypeIsAnErrorNotACrash) {
  ASSERT_EQ(RunCommand({"truncate", "-s", "1M", image_}), 0);
  // Both an unsupported type list and a missing image must end with exit status 1.
  EXPECT_EQ(RunCommand({GF_BINARY_DIR "/tools/carve/carve", "--types", "jpg,tif", image_}), 1);
  EXPECT_EQ(RunCommand({GF_BINARY_DIR "/tools/carve/carve", dir_ + "/missing.img"}), 1);
}

}  // namespace

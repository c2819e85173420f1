/*
 * Tests the catalogue tree and its JSON forms. Directories hold doubly linked lists of child
 * directories and of files, each with a parent link, and the helpers build such trees by
 * appending. Directory trees are written to JSON without their files. File records go both ways
 * and are parsed strictly, giving null on any malformed input. FindPartition looks up nodes by
 * device path at the partition level only.
 */
#include "cgf/pod_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Heap-allocates a node and links it only when a parent is given, so a null parent yields a
// free-standing node.
sPodDir* NewDir(sPodDir* parent, const std::string& name, const std::string& path = "") {
  auto* dir = new sPodDir;
  dir->name = name;
  dir->path = path;
  if (parent) AppendPodDir(parent, dir);
  return dir;
}

// Every file made here has a 512-byte block size and is appended at the end of the folder's file
// list.
sPodFile* NewFile(sPodDir* folder, const std::string& name, uint64_t offset, uint64_t size) {
  auto* file = new sPodFile;
  file->name = name;
  file->offset = offset;
  file->size = size;
  file->block_size = 512;
  AppendPodFile(folder, file);
  return file;
}

// Three appends must keep insertion order, set first/last on the parent, and link prev/next both
// ways with null at the two ends.
TEST(PodTree, AppendKeepsOrderAndLinksBothWays) {
  sPodDir root;
  sPodDir* a = NewDir(&root, "a");
  sPodDir* b = NewDir(&root, "b");
  sPodDir* c = NewDir(&root, "c");
  EXPECT_EQ(root.first_child, a);
  EXPECT_EQ(root.last_child, c);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, c);
  EXPECT_EQ(c->prev, b);
  EXPECT_EQ(b->prev, a);
  EXPECT_EQ(a->prev, nullptr);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(b->parent, &root);

  sPodFile* f1 = NewFile(c, "1.jpg", 512, 10);
  sPodFile* f2 = NewFile(c, "2.jpg", 1024, 10);
  EXPECT_EQ(c->first_file, f1);
  EXPECT_EQ(c->last_file, f2);
  EXPECT_EQ(f1->next, f2);
  EXPECT_EQ(f2->prev, f1);
  EXPECT_EQ(f2->parent, c);
}

// Releasing a partition's contents empties its child list but leaves the node linked under its
// device, so it is still found by path and keeps its name.
TEST(PodTree, ReleasingContentsKeepsTheNode) {
  sPodDir root;
  sPodDir* device = NewDir(&root, "disk0");
  sPodDir* partition = NewDir(device, "vol", "/dev/sda1");
  sPodDir* folder = NewDir(partition, "jpg");
  NewFile(folder, "1.jpg", 512, 10);
  ReleasePodDirContents(partition);
  EXPECT_EQ(partition->first_child, nullptr);
  EXPECT_EQ(partition->last_child, nullptr);
  EXPECT_EQ(FindPartition(&root, "/dev/sda1"), partition);
  EXPECT_EQ(partition->name, "vol");
}

// Members come in a fixed order. children_dir appears only on nodes that have children, so the
// volume, a leaf, ends after is_removable.
TEST(PodDirJson, CatalogueWithOneDiskAndOneVolume) {
  sPodDir root;
  root.name = "root";
  sPodDir* disk = NewDir(&root, "disk0", "/dev/sda");
  disk->dir = "/dev/";
  sPodDir* volume = NewDir(disk, "Macintosh HD", "/dev/sda2");
  volume->dir = "/";
  volume->free_size = 700;
  volume->size = 900;
  volume->block_size = 512;
  volume->file_type_name = "HFS+";
  EXPECT_EQ(ConvertPodDirToJson(&root),
            R"({"name":"root","dir":"","path":"","free_size":0,"size":0,"block_size":0,)"
            R"("file_type_name":"","is_readonly":0,"is_removable":0,"children_dir":[)"
            R"({"name":"disk0","dir":"/dev/","path":"/dev/sda","free_size":0,"size":0,)"
            R"("block_size":0,"file_type_name":"","is_readonly":0,"is_removable":0,)"
            R"("children_dir":[{"name":"Macintosh HD","dir":"/","path":"/dev/sda2",)"
            R"("free_size":700,"size":900,"block_size":512,"file_type_name":"HFS+",)"
            R"("is_readonly":0,"is_removable":0}]}]})");
}

// Files hang off the folder, yet neither their names nor any children_dir member appear in its
// JSON.
TEST(PodDirJson, LeafHasNoChildrenMemberAndFilesAreNeverWritten) {
  sPodDir folder;
  folder.name = "jpg";
  NewFile(&folder, "1.jpg", 512, 10);
  std::string json = ConvertPodDirToJson(&folder);
  EXPECT_EQ(json.find("children_dir"), std::string::npos);
  EXPECT_EQ(json.find("1.jpg"), std::string::npos);
}

// A double quote and a backslash in a text are each written with a preceding backslash.
TEST(PodDirJson, TextsAreEscaped) {
  sPodDir dir;
  dir.name = "a \"quoted\" \\ name";
  EXPECT_NE(ConvertPodDirToJson(&dir).find(R"("name":"a \"quoted\" \\ name")"), std::string::npos);
}

// A parsed record carries only the six written members; its tree links stay null because JSON
// holds no links.
TEST(PodFileJson, FoundFileRoundTrips) {
  sPodDir folder;
  sPodFile* file = NewFile(&folder, "2048.jpg", 1048576, 24576);
  std::string json = ConvertPodFileToJson(file);
  EXPECT_EQ(json,
            R"({"name":"2048.jpg","dir":"","path":"","offset":1048576,"size":24576,"block_size":512})");
  auto back = ConvertJsonToPodFile(json);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->name, "2048.jpg");
  EXPECT_EQ(back->offset, 1048576u);
  EXPECT_EQ(back->size, 24576u);
  EXPECT_EQ(back->block_size, 512u);
  EXPECT_TRUE(back->path.empty());
  EXPECT_EQ(back->parent, nullptr);
  EXPECT_EQ(back->next, nullptr);
}

// 4294967808 is 2^32 + 512, so keeping the low 32 bits leaves 512. Unknown members such as "extra"
// are ignored, and an empty name is accepted.
TEST(PodFileJson, ReadsMembersInAnyOrderAndKeepsLow32BitsOfBlockSize) {
  auto file = ConvertJsonToPodFile(
      R"({"block_size":4294967808,"size":3,"offset":7,"path":"/tmp/x","dir":"d","name":"","extra":1})");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->block_size, 512u);
  EXPECT_EQ(file->path, "/tmp/x");
  EXPECT_EQ(file->dir, "d");
  EXPECT_TRUE(file->name.empty());
  EXPECT_EQ(file->offset, 7u);
  EXPECT_EQ(file->size, 3u);
}

TEST(PodFileJson, MalformedObjectsGiveNoRecord) {
  // Each case breaks one rule: not an object, cut short, a missing block_size, a wrong member
  // type, a negative, fractional or quoted number, a null text, or trailing text after the object.
  const char* cases[] = {
      "",
      "{",
      "[]",
      "\"text\"",
      R"({"name":"a","dir":"","path":"","offset":1,"size":2})",                    // member missing
      R"({"name":1,"dir":"","path":"","offset":1,"size":2,"block_size":512})",     // name not a string
      R"({"name":"a","dir":"","path":"","offset":-1,"size":2,"block_size":512})",  // negative
      R"({"name":"a","dir":"","path":"","offset":1.5,"size":2,"block_size":512})", // fraction
      R"({"name":"a","dir":"","path":"","offset":"1","size":2,"block_size":512})", // string number
      R"({"name":"a","dir":null,"path":"","offset":1,"size":2,"block_size":512})",
      R"({"name":"a","dir":"","path":"","offset":1,"size":2,"block_size":512} trailing)",
  };
  for (const char* text : cases) {
    EXPECT_EQ(ConvertJsonToPodFile(text), nullptr) << text;
  }
}

// Only nodes two levels below the root count as partitions. Matching needs the exact path, and
// with duplicates the first disk in list order wins.
TEST(FindPartition, MatchesPartitionsOnlyAndTheFirstInDeviceOrder) {
  sPodDir root;
  root.path = "/dev/root";
  sPodDir* disk0 = NewDir(&root, "disk0", "/dev/sda");
  sPodDir* first = NewDir(disk0, "a", "/dev/sda1");
  sPodDir* disk1 = NewDir(&root, "disk1", "/dev/sdb");
  sPodDir* second = NewDir(disk1, "b", "/dev/sda1");  // same path again
  NewDir(second, "jpg", "/dev/typefolder");
  EXPECT_EQ(FindPartition(&root, "/dev/sda1"), first);
  EXPECT_EQ(FindPartition(&root, "/dev/sda"), nullptr);
  EXPECT_EQ(FindPartition(&root, "/dev/root"), nullptr);
  EXPECT_EQ(FindPartition(&root, "/dev/typefolder"), nullptr);
  EXPECT_EQ(FindPartition(&root, "/dev/sda1x"), nullptr);
  EXPECT_EQ(FindPartition(nullptr, "/dev/sda1"), nullptr);
}

}  // namespace

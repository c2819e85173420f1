/*
 * Tests the node tree of zq_tree.h from three sides. JSON objects describing partitions and found
 * files are converted into ZqDir and ZqFile nodes, and a malformed shape is refused with a reason.
 * Wire strings go to wxString and back byte for byte. Children sit in doubly linked lists, filled
 * with AppendChildZqFile or AppendChildZqDir and read through atomic pointers. A node taken out
 * with RepairLink is deleted by the test itself, while DeleteChild empties a parent's lists. The
 * last test appends on one thread while another walks the same list, and relies on each node being
 * complete before it becomes reachable.
 */
#include "domain/zq_tree.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace {

// Parse errors are not checked: every JSON text in these tests is well formed, so any refusal
// comes from the converters' checks of keys and types, not from the parser.
rapidjson::Document Parse(const char* json) {
  rapidjson::Document document;
  document.Parse(json);
  return document;
}

// A partition as the converter expects it, with every key it reads, sizes as non-negative JSON
// integers and is_removable as the number 1.
const char* kPartitionJson =
    R"({"name":"Untitled","dir":"/media/u","path":"/dev/sdb1","free_size":10,"size":20,)"
    R"("block_size":512,"file_type_name":"HFS+","is_readonly":0,"is_removable":1})";

ZqFile* NewFile(const wxString& name) {
  auto* file = new ZqFile;
  file->name = name;
  return file;
}

// path is what LookupDirByPath matches; it is left empty for nodes that are only looked up by
// name.
ZqDir* NewDir(const wxString& name, const wxString& path = wxString()) {
  auto* dir = new ZqDir;
  dir->name = name;
  dir->path = path;
  return dir;
}

// Follows next from first_file; each step loads the atomic link as it stands at that moment.
std::vector<wxString> FileNames(const ZqDir& folder) {
  std::vector<wxString> names;
  for (ZqFile* file = folder.first_file; file; file = file->next) names.push_back(file->name);
  return names;
}

// The name becomes "name (type)": "Untitled" with "HFS+" gives "Untitled (HFS+)". created is set
// at conversion as a 10-character date, and modified is the same value.
TEST(ZqTreeConversion, PartitionNameCarriesFileSystemType) {
  auto document = Parse(kPartitionJson);
  auto node = ConvertPodDirValueToZqDir(document);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->name, "Untitled (HFS+)");
  EXPECT_EQ(node->dir, "/media/u");
  EXPECT_EQ(node->path, "/dev/sdb1");
  EXPECT_EQ(node->free_size, 10u);
  EXPECT_EQ(node->size, 20u);
  EXPECT_EQ(node->block_size, 512u);
  EXPECT_EQ(node->is_removable, 1);
  EXPECT_FALSE(node->ticked);
  EXPECT_EQ(node->created.length(), 10u);  // YYYY-MM-DD
  EXPECT_EQ(node->created, node->modified);
}

// With an empty file_type_name no " ()" suffix is added, and an empty dir stays empty.
TEST(ZqTreeConversion, DeviceWithoutTypeKeepsItsName) {
  auto document = Parse(
      R"({"name":"Disk","dir":"","path":"/dev/sdb","free_size":0,"size":5,"block_size":512,)"
      R"("file_type_name":"","is_readonly":0,"is_removable":0})");
  auto node = ConvertPodDirValueToZqDir(document);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->name, "Disk");
  EXPECT_TRUE(node->dir.empty());
}

// Each case must be refused and must fill why: an array, an object without keys, a name that is a
// number, a negative free_size, is_removable as a string, and block_size missing.
TEST(ZqTreeConversion, DirectoryObjectOfWrongShapeIsRefused) {
  const char* cases[] = {
      "[]",
      "{}",
      R"({"name":1,"dir":"","path":"","free_size":0,"size":0,"block_size":0,"file_type_name":"","is_removable":0})",
      R"({"name":"a","dir":"","path":"","free_size":-1,"size":0,"block_size":0,"file_type_name":"","is_removable":0})",
      R"({"name":"a","dir":"","path":"","free_size":0,"size":0,"block_size":0,"file_type_name":"","is_removable":"0"})",
      R"({"name":"a","dir":"","path":"","free_size":0,"size":0,"file_type_name":"","is_removable":0})",
  };
  for (const char* json : cases) {
    auto document = Parse(json);
    std::string why;
    EXPECT_FALSE(ConvertPodDirValueToZqDir(document, &why)) << json;
    EXPECT_FALSE(why.empty()) << json;
  }
}

// Found files arrive unticked (0) with an empty path; an offset given as a string is refused, as
// in the partition cases.
TEST(ZqTreeConversion, FoundFileObjectBecomesUntickedFile) {
  auto document = Parse(
      R"({"name":"2048.jpg","dir":"","path":"","offset":1048576,"size":24576,"block_size":512})");
  auto file = ConvertPodFileValueToZqFile(document);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "2048.jpg");
  EXPECT_EQ(file->offset, 1048576u);
  EXPECT_EQ(file->size, 24576u);
  EXPECT_EQ(file->block_size, 512u);
  EXPECT_EQ(file->ticked, 0);
  EXPECT_TRUE(file->path.empty());

  auto bad = Parse(R"({"name":"2048.jpg","dir":"","path":"","offset":"1","size":2,"block_size":512})");
  EXPECT_FALSE(ConvertPodFileValueToZqFile(bad));
}

// Wire text to wxString and back must give the same bytes for a UTF-8 path, for bytes that are not
// UTF-8 and for the empty string; valid UTF-8 must also decode to the same wxString that FromUTF8
// gives.
TEST(ZqTreeConversion, WireTextGoesBackByteForByte) {
  const std::string texts[] = {"/dev/sdb1", "/home/u/Bilder/\xc3\xa4pfel.img",
                               std::string("/tmp/bad-\xff\xfe-utf8"), ""};
  for (const std::string& text : texts) {
    EXPECT_EQ(WxToWireText(WireTextToWx(text.data(), text.size())), text);
  }
  EXPECT_EQ(WireTextToWx("\xc3\xa4", 2), wxString::FromUTF8("\xc3\xa4"));
}

// Appending keeps insertion order: the first file has no prev, the last file's prev is the second,
// and each file gets the folder as its parent.
TEST(ZqTreeLists, AppendKeepsOrderAndLinksBothWays) {
  ZqDir folder;
  for (const char* name : {"1.jpg", "2.jpg", "3.jpg"}) ZqDir::AppendChildZqFile(&folder, NewFile(name));
  EXPECT_EQ(FileNames(folder), (std::vector<wxString>{"1.jpg", "2.jpg", "3.jpg"}));
  ZqFile* last = folder.last_file;
  EXPECT_EQ(last->name, "3.jpg");
  EXPECT_EQ(last->prev.load()->name, "2.jpg");
  EXPECT_EQ(last->parent, &folder);
  EXPECT_EQ(folder.first_file.load()->prev.load(), nullptr);
}

// Unlinks the first, middle or last of a, b, c. The neighbours are joined, the folder's first or
// last pointer moves when an end is removed, and the new last file has no next. RepairLink only
// unlinks, so each case deletes the node itself.
TEST(ZqTreeLists, RepairLinkJoinsNeighboursAndMovesEnds) {
  struct Case {
    int unlink;
    std::vector<wxString> left;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {2, {"a", "b"}, "a", "b"},  // last: the folder's last pointer moves to the second
      {0, {"b", "c"}, "b", "c"},
      {1, {"a", "c"}, "a", "c"},
  };
  for (const Case& c : cases) {
    ZqDir folder;
    ZqFile* files[3];
    int i = 0;
    for (const char* name : {"a", "b", "c"}) {
      files[i] = NewFile(name);
      ZqDir::AppendChildZqFile(&folder, files[i++]);
    }
    files[c.unlink]->RepairLink();
    EXPECT_EQ(FileNames(folder), c.left);
    EXPECT_EQ(folder.first_file.load()->name, c.first);
    EXPECT_EQ(folder.last_file.load()->name, c.last);
    EXPECT_EQ(folder.last_file.load()->next.load(), nullptr);
    delete files[c.unlink];
  }

  // Unlinking the only child folder must leave both of the parent's ends null.
  ZqDir parent;
  ZqDir* only = NewDir("only");
  ZqDir::AppendChildZqDir(&parent, only);
  only->RepairLink();
  EXPECT_EQ(parent.first_child.load(), nullptr);
  EXPECT_EQ(parent.last_child.load(), nullptr);
  delete only;
}

// The tree is root with disk1 (holding part) and disk2 (holding other, then target). A lookup
// walks start and its following siblings, descending into each node's children depth first. found
// stays as it was on a miss, and a null start is a miss.
TEST(ZqTreeLookup, FindsGrandchildDepthFirst) {
  ZqDir root;
  ZqDir* disk1 = NewDir("disk1", "/dev/sda");
  ZqDir* disk2 = NewDir("disk2", "/dev/sdb");
  ZqDir::AppendChildZqDir(&root, disk1);
  ZqDir::AppendChildZqDir(&root, disk2);
  ZqDir::AppendChildZqDir(disk1, NewDir("part", "/dev/sda1"));
  ZqDir* deep = NewDir("target", "/dev/sdb2");
  ZqDir::AppendChildZqDir(disk2, NewDir("other", "/dev/sdb1"));
  ZqDir::AppendChildZqDir(disk2, deep);

  ZqDir* found = nullptr;
  EXPECT_TRUE(ZqDir::LookupDirByName(root.first_child, "target", &found));
  EXPECT_EQ(found, deep);
  found = nullptr;
  EXPECT_TRUE(ZqDir::LookupDirByPath(root.first_child, "/dev/sda1", &found));
  EXPECT_EQ(found->name, "part");
  found = nullptr;
  EXPECT_FALSE(ZqDir::LookupDirByName(root.first_child, "missing", &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_FALSE(ZqDir::LookupDirByName(nullptr, "target", &found));
  // The search covers the chain from `start` on, not the nodes before it.
  EXPECT_FALSE(ZqDir::LookupDirByName(disk2, "part", &found));
}

// DeleteChild empties the child lists but leaves the node's own name and its folders map as they
// were.
TEST(ZqTreeRelease, DeleteChildEmptiesPartitionButKeepsIt) {
  ZqDir partition;
  partition.name = "p";
  for (const char* ext : {"jpg", "pdf"}) {
    ZqDir* folder = NewDir(ext);
    ZqDir::AppendChildZqDir(&partition, folder);
    // folders is keyed by the extension here, with that extension's folder node as the value.
    partition.folders[ext] = folder;
    for (int i = 0; i < 5; ++i) ZqDir::AppendChildZqFile(folder, NewFile(wxString::Format("%d.%s", i, ext)));
  }
  partition.DeleteChild();
  EXPECT_EQ(partition.first_child.load(), nullptr);
  EXPECT_EQ(partition.last_child.load(), nullptr);
  EXPECT_EQ(partition.first_file.load(), nullptr);
  EXPECT_EQ(partition.name, "p");
  EXPECT_EQ(partition.folders.size(), 2u);  // the caller clears the map
  // A missing key read through the index operator is inserted as none.
  EXPECT_EQ(partition.folders["gif"], nullptr);
  EXPECT_EQ(partition.folders.size(), 3u);
}

// A reader walking the list while another thread appends must only ever meet
// nodes whose fields are complete.
TEST(ZqTreeConcurrency, ReaderNeverSeesHalfBuiltFile) {
  // 20000 appends give the reader many chances to meet a node just as it is being linked.
  constexpr int kFiles = 20000;
  ZqDir folder;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < kFiles; ++i) {
      // Every field is set before AppendChildZqFile links the node; the reader's checks depend on
      // this order.
      auto* file = new ZqFile;
      file->name = wxString::Format("%d.jpg", i);
      file->size = static_cast<uint64_t>(i) + 1;
      file->offset = file->size * 512;
      ZqDir::AppendChildZqFile(&folder, file);
    }
    done = true;
  });
  int bad = 0;
  int walks = 0;
  // walks == 0 forces at least one full walk, even when the writer finishes before the reader
  // starts.
  while (!done || walks == 0) {
    int index = 0;
    // index is the position from the first node, so node i must have size i + 1, offset (i + 1) *
    // 512 and name "i.jpg"; e.g. index 2 gives size 3, offset 1536, "2.jpg". A node seen with
    // missing fields, or out of order, counts as bad.
    for (ZqFile* file = folder.first_file; file; file = file->next, ++index) {
      if (file->size != static_cast<uint64_t>(index) + 1 || file->offset != file->size * 512 ||
          file->name != wxString::Format("%d.jpg", index)) {
        ++bad;
      }
    }
    ++walks;
  }
  writer.join();
  EXPECT_EQ(bad, 0);
  // After the join the whole list must hold every appended file, in order.
  EXPECT_EQ(FileNames(folder).size(), static_cast<size_t>(kFiles));
}

}  // namespace

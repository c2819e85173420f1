// The device catalogue built from fixture mount tables and sysfs trees, and
// image files added to it.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cgf/cgf_info.h"
#include "cgf/linux/mount_table.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;
using gf::test::ScratchDir;
using gf::test::WriteFile;

namespace {

struct ServiceDeleter {
  void operator()(CardGleanfieldService* service) const { FreeCardGleanfieldService(service); }
};
using ServicePtr = std::unique_ptr<CardGleanfieldService, ServiceDeleter>;
struct CatalogueDeleter {
  void operator()(sPodDir* root) const { FreeDeviceList(root); }
};
using CataloguePtr = std::unique_ptr<sPodDir, CatalogueDeleter>;

// Direct children in sibling order, which is the order the catalogue builds them in.
std::vector<const sPodDir*> Children(const sPodDir* node) {
  std::vector<const sPodDir*> children;
  for (const sPodDir* child = node->first_child; child; child = child->next) children.push_back(child);
  return children;
}

// A sysfs tree as the kernel lays it out: devices/.../block/DISK[/PART] with
// class/block/NAME and dev/block/MAJ:MIN links into it.
class FixtureSysfs {
 public:
  explicit FixtureSysfs(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }

  void AddDisk(const std::string& disk, bool removable) {
    // The removable flag lives in the disk's own folder; partitions inherit it in the catalogue.
    std::string folder = root_ + "/devices/pci0/block/" + disk;
    WriteFile(folder + "/removable", removable ? "1\n" : "0\n");
    // Relative link targets resolve from class/block back to the sysfs root, as in a real tree.
    Link("class/block/" + disk, "../../devices/pci0/block/" + disk);
  }
  void AddPartition(const std::string& disk, const std::string& partition,
                    const std::string& device_number) {
    std::string relative = "devices/pci0/block/" + disk + "/" + partition;
    // Partitions sit inside their disk's folder, which is how the catalogue can find the owning
    // disk of a partition.
    WriteFile(root_ + "/" + relative + "/partition", "1\n");
    Link("class/block/" + partition, "../../" + relative);
    // The MAJ:MIN link lets a mount entry be matched to a partition by its device number alone.
    Link("dev/block/" + device_number, "../../" + relative);
  }

 private:
  void Link(const std::string& at, const std::string& target) {
    // create_symlink does not create missing parent folders, so they are made first.
    fs::create_directories(fs::path(root_ + "/" + at).parent_path());
    fs::create_symlink(target, root_ + "/" + at);
  }
  std::string root_;
};

class CatalogueFromFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty scratch path would place the fixture tree at the filesystem root.
    ASSERT_FALSE(scratch_.path().empty());
    // Two disks: sdx is fixed with two partitions and sdy is removable with one, using the device
    // numbers that the mount lines below give.
    sysfs_.AddDisk("sdx", false);
    sysfs_.AddPartition("sdx", "sdx1", "8:241");
    sysfs_.AddPartition("sdx", "sdx2", "8:242");
    sysfs_.AddDisk("sdy", true);
    sysfs_.AddPartition("sdy", "sdy1", "8:257");
    // Mount points must exist, because a volume whose mount point is gone is dropped; "my card"
    // checks the unescaping of spaces.
    for (const char* name : {"a", "b", "card", "share", "run", "bind", "my card"})
      fs::create_directories(scratch_ / (std::string("mnt/") + name));
    // Points the service at the fixture rather than the running system.
    service_->sysfs_root = sysfs_.root();
    service_->mountinfo_path = scratch_ / "mountinfo";
  }

  std::string Mount(const std::string& name) const { return scratch_ / ("mnt/" + name); }

  // One mountinfo line; spaces in the mount point are written as \040.
  std::string Line(int id, const std::string& dev, const std::string& mount_point,
                   const std::string& options, const std::string& type,
                   const std::string& source) const {
    std::string escaped;
    for (char c : mount_point) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
    // The fields in order are mount id, parent id, device, root, mount point, options, one
    // optional tag, the "-" separator, type, source and super options.
    return std::to_string(id) + " 1 " + dev + " / " + escaped + " " + options +
           " shared:1 - " + type + " " + source + " rw\n";
  }

  CataloguePtr List() {
    return CataloguePtr(GetDeviceList(service_.get(), 8));
  }

  // Declared before sysfs_, so the scratch folder exists when sysfs_ is built from its path.
  ScratchDir scratch_;
  FixtureSysfs sysfs_{scratch_ / "sys"};
  ServicePtr service_{CreateCardGleanfieldService()};
};

TEST_F(CatalogueFromFixture, GroupsVolumesByDiskAndSkipsNonBlockMounts) {
  // The proc, nfs4 and tmpfs lines have device numbers absent from dev/block, so none of them may
  // appear in the catalogue.
  WriteFile(service_->mountinfo_path,
            Line(20, "0:20", "/proc", "rw", "proc", "proc") +
            Line(21, "8:241", Mount("a"), "rw,relatime", "ext4", "/dev/sdx1") +
            Line(22, "0:40", Mount("share"), "rw", "nfs4", "server:/export") +
            Line(23, "0:41", Mount("run"), "rw", "tmpfs", "tmpfs") +
            Line(24, "8:257", Mount("card"), "ro,nosuid", "msdos", "/dev/sdy1") +
            Line(25, "8:242", Mount("my card"), "rw", "hfsplus", "/dev/sdx2") +
            Line(26, "8:241", Mount("bind"), "rw", "ext4", "/dev/sdx1"));
  CataloguePtr root = List();
  ASSERT_NE(root, nullptr);
  // The service also keeps the list it built in device_list.
  EXPECT_EQ(service_->device_list, root.get());
  EXPECT_EQ(root->name, "root");

  std::vector<const sPodDir*> disks = Children(root.get());
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0]->name, "sdx");
  EXPECT_EQ(disks[0]->dir, "/dev/");
  EXPECT_EQ(disks[0]->path, "/dev/sdx");
  EXPECT_EQ(disks[0]->is_removable, 0);
  EXPECT_EQ(disks[1]->name, "sdy");
  EXPECT_EQ(disks[1]->is_removable, 1);

  std::vector<const sPodDir*> sdx = Children(disks[0]);
  // The bind mount repeats 8:241; the first mount point, "a", is the one kept.
  ASSERT_EQ(sdx.size(), 2u) << "the bind mount of sdx1 is listed once";
  EXPECT_EQ(sdx[0]->path, "/dev/sdx1");
  // A volume is named after the last part of its mount point.
  EXPECT_EQ(sdx[0]->name, "a");
  EXPECT_EQ(sdx[0]->dir, Mount("a"));
  EXPECT_EQ(sdx[0]->file_type_name, "EXT4");
  EXPECT_EQ(sdx[0]->is_readonly, 0);
  EXPECT_EQ(sdx[1]->path, "/dev/sdx2");
  EXPECT_EQ(sdx[1]->name, "my card");
  EXPECT_EQ(sdx[1]->dir, Mount("my card"));
  // Type names are upper-cased, and hfsplus is shown as "HFS+".
  EXPECT_EQ(sdx[1]->file_type_name, "HFS+");

  std::vector<const sPodDir*> sdy = Children(disks[1]);
  ASSERT_EQ(sdy.size(), 1u);
  EXPECT_EQ(sdy[0]->file_type_name, "MSDOS");
  // Read-only comes from the "ro" entry in the mount options.
  EXPECT_EQ(sdy[0]->is_readonly, 1);
  EXPECT_EQ(sdy[0]->is_removable, 1);
  // The fixture devices have no nodes: listed, but without streams.
  EXPECT_FALSE(sdy[0]->read_handle.valid());
  EXPECT_FALSE(sdy[0]->copy_handle.valid());
}

TEST_F(CatalogueFromFixture, SizesComeFromTheVolume) {
  WriteFile(service_->mountinfo_path, Line(21, "8:241", Mount("a"), "rw", "ext4", "/dev/sdx1"));
  struct statvfs volume;
  ASSERT_EQ(statvfs(Mount("a").c_str(), &volume), 0);
  CataloguePtr root = List();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->first_child, nullptr);
  const sPodDir* partition = root->first_child->first_child;
  ASSERT_NE(partition, nullptr);
  // The fragment size is used when set, with the block size as a fallback; 4096 times 1000 blocks
  // gives a size of 4096000.
  uint64_t block = volume.f_frsize ? volume.f_frsize : volume.f_bsize;
  EXPECT_EQ(partition->block_size, block);
  EXPECT_EQ(partition->size, block * volume.f_blocks);
  // Free space moves with other writers; it is bounded by the size.
  EXPECT_GT(partition->free_size, 0u);
  EXPECT_LE(partition->free_size, partition->size);
}

TEST_F(CatalogueFromFixture, AliasSourceIsFoundByDeviceNumber) {
  // "/dev/root" names no sysfs device, so the partition must be found through the 8:257 link.
  WriteFile(service_->mountinfo_path, Line(21, "8:257", Mount("a"), "rw", "vfat", "/dev/root"));
  CataloguePtr root = List();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(root->first_child, nullptr);
  EXPECT_EQ(root->first_child->name, "sdy");
  ASSERT_NE(root->first_child->first_child, nullptr);
  EXPECT_EQ(root->first_child->first_child->path, "/dev/sdy1");
}

TEST_F(CatalogueFromFixture, VolumeWhoseMountPointIsGoneIsSkipped) {
  WriteFile(service_->mountinfo_path,
            Line(21, "8:241", Mount("vanished"), "rw", "ext4", "/dev/sdx1") +
            Line(22, "8:257", Mount("card"), "rw", "vfat", "/dev/sdy1"));
  CataloguePtr root = List();
  ASSERT_NE(root, nullptr);
  std::vector<const sPodDir*> disks = Children(root.get());
  // sdx had only the vanished volume, so the disk itself is not listed.
  ASSERT_EQ(disks.size(), 1u);
  EXPECT_EQ(disks[0]->name, "sdy");
}

TEST_F(CatalogueFromFixture, UnreadableMountTableGivesNoCatalogueAndAnErrorLine) {
  service_->mountinfo_path = scratch_ / "missing";
  testing::internal::CaptureStderr();
  sPodDir* root = GetDeviceList(service_.get(), 8);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(root, nullptr);
  // No tree is built, and the failure is reported on stderr.
  EXPECT_NE(err.find("GetDeviceList failed"), std::string::npos) << err;
}

TEST_F(CatalogueFromFixture, BridgeAnswersAnEmptyRootWhenTheMountTableIsUnreadable) {
  service_->mountinfo_path = scratch_ / "missing";
  sPodDir* raw = nullptr;
  testing::internal::CaptureStderr();
  // The raw root is handed back through the out pointer and is owned by the caller.
  std::string json = BridgeGetDeviceList(service_.get(), "8", &raw);
  testing::internal::GetCapturedStderr();
  CataloguePtr root(raw);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(json,
            "{\"name\":\"root\",\"dir\":\"\",\"path\":\"\",\"free_size\":0,\"size\":0,"
            "\"block_size\":0,\"file_type_name\":\"\",\"is_readonly\":0,\"is_removable\":0}");
  // Images can still be added to it.
  WriteFile(scratch_ / "card.img", std::string(4096, 'x'));
  // "{}" is the bridge's answer for a refused image, so any other answer means it was added.
  EXPECT_NE(BridgeAddDeviceAndPartition(service_.get(), root.get(), scratch_ / "card.img"), "{}");
  // The bridge frees the tree and also clears the service's pointer to it.
  BridgeFreeDeviceList(service_.get(), root.release());
  EXPECT_EQ(service_->device_list, nullptr);
}

TEST_F(CatalogueFromFixture, AddedImagesComeAfterTheDisks) {
  WriteFile(service_->mountinfo_path, Line(21, "8:241", Mount("a"), "rw", "ext4", "/dev/sdx1"));
  WriteFile(scratch_ / "images/card.img", std::string(5000, 'c'));
  WriteFile(scratch_ / "images/other.img", std::string(1024, 'o'));
  CataloguePtr root = List();
  ASSERT_NE(root, nullptr);
  // Each image becomes a device with one partition, appended after the disks in call order.
  sPodDir* card = AddDeviceAndPartition(root.get(), scratch_ / "images/card.img");
  sPodDir* other = AddDeviceAndPartition(root.get(), scratch_ / "images/other.img");
  ASSERT_NE(card, nullptr);
  ASSERT_NE(other, nullptr);

  std::vector<const sPodDir*> devices = Children(root.get());
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0]->name, "sdx");
  EXPECT_EQ(devices[1], card);
  EXPECT_EQ(devices[2], other);

  EXPECT_EQ(card->name, "card.img");
  EXPECT_EQ(card->path, scratch_ / "images/card.img");
  EXPECT_EQ(card->dir, "");
  // Images count as removable, with an empty folder, so as not to look like mounted disks.
  EXPECT_EQ(card->is_removable, 1);
  const sPodDir* partition = card->first_child;
  ASSERT_NE(partition, nullptr);
  EXPECT_EQ(partition->next, nullptr);
  EXPECT_EQ(partition->name, "card.img");
  EXPECT_EQ(partition->path, scratch_ / "images/card.img");
  EXPECT_EQ(partition->dir, scratch_ / "images/card.img");
  // The size is the file length; free space is 0 and block size 512, since an image has no mounted
  // volume to ask.
  EXPECT_EQ(partition->size, 5000u);
  EXPECT_EQ(partition->free_size, 0u);
  EXPECT_EQ(partition->block_size, 512u);
  EXPECT_EQ(partition->file_type_name, "UNKNOW");
  EXPECT_EQ(partition->is_readonly, 1);
  EXPECT_EQ(partition->is_removable, 1);
  EXPECT_TRUE(partition->read_handle.valid());
  EXPECT_TRUE(partition->copy_handle.valid());
  // FindPartition looks partitions up by path across all devices, including added images.
  EXPECT_EQ(FindPartition(root.get(), scratch_ / "images/card.img"), partition);
}

TEST_F(CatalogueFromFixture, ImageThatCannotBeReadIsNotAdded) {
  ScratchDir& s = scratch_;
  fs::create_directories(s / "folder");
  ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);  // open() would block on it
  WriteFile(s / "secret.img", "x");
  chmod((s / "secret.img").c_str(), 0);
  // Each of these must be refused: missing, a folder, a FIFO, an empty path, and a file without
  // read permission.
  std::vector<std::string> paths = {s / "missing.img", s / "folder", s / "fifo", ""};
  if (geteuid() != 0) paths.push_back(s / "secret.img");  // root reads it anyway
  sPodDir root;
  for (const std::string& path : paths) {
    EXPECT_EQ(AddDeviceAndPartition(&root, path), nullptr) << path;
    EXPECT_EQ(BridgeAddDeviceAndPartition(service_.get(), &root, path), "{}") << path;
  }
  EXPECT_EQ(root.first_child, nullptr);
  // A null root is refused too.
  EXPECT_EQ(BridgeAddDeviceAndPartition(service_.get(), nullptr, s / "secret.img"), "{}");
}

TEST(CaseMapping, ChangesBytesInPlaceAndLeavesNullAlone) {
  char text[] = "hfsplus-Vfat_9";
  WyToUpper(text);
  EXPECT_STREQ(text, "HFSPLUS-VFAT_9");
  WyToLower(text);
  EXPECT_STREQ(text, "hfsplus-vfat_9");
  // A null pointer must be accepted without a crash.
  WyToUpper(nullptr);
  char empty[] = "";
  WyToLower(empty);
  EXPECT_STREQ(empty, "");
}

TEST(MountInfoParser, ReadsFieldsAroundOptionalTagsAndUndoesEscapes) {
  auto entries = gf::cgf::ParseMountInfo(
      "36 35 98:0 /mnt1 /mnt/my\\040disk rw,noatime master:1 shared:2 - ext3 /dev/root "
      "rw,errors=continue\n"
      "garbage line\n"
      "37 35 8:1 / /boot ro - vfat /dev/sda1\n"
      "38 35 x:1 / /x rw - ext4 /dev/sdb1 rw\n"
      "39 35 8:2 / /y rw shared:3\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].major, 98u);
  EXPECT_EQ(entries[0].minor, 0u);
  EXPECT_EQ(entries[0].root, "/mnt1");
  EXPECT_EQ(entries[0].mount_point, "/mnt/my disk");
  EXPECT_EQ(entries[0].options, "rw,noatime");
  EXPECT_EQ(entries[0].fs_type, "ext3");
  EXPECT_EQ(entries[0].source, "/dev/root");
  EXPECT_EQ(entries[0].super_options, "rw,errors=continue");
  EXPECT_EQ(entries[1].mount_point, "/boot");
  EXPECT_EQ(entries[1].source, "/dev/sda1");
  // Options are matched as whole comma-separated entries, so "root" does not count as "ro".
  EXPECT_TRUE(gf::cgf::HasMountOption(entries[1].options, "ro"));
  EXPECT_FALSE(gf::cgf::HasMountOption("rw,nosuid,root", "ro"));
}

}  // namespace

// The disks people keep, as other systems make them: partitions (primary,
// logical, faulty, GPT), VHD images by qemu-img, DMF diskettes, DOS 1
// diskettes without a BPB, block devices. Every write is judged by
// fsck.fat (and the VHD checks), and what lies outside the drive's own
// volume is compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/fat/image_drive.h"
#include "platform/drives/file_system.h"
#include "platform/settings.h"
#include "tests/support/disk_oracle.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace dos {
namespace {

using testing_support::bytes_of;
using testing_support::extract;
using testing_support::fsck_complaints;
using testing_support::make_image;
using testing_support::mkfs_in;
using testing_support::mtype;
using testing_support::run_tool;
using testing_support::TempDir;
using testing_support::volume_at;

constexpr uint8_t kDriveA = 0;
constexpr uint8_t kDriveE = 4;
constexpr uint64_t kMiB = 1 << 20;

std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 241);
  return s;
}

class ImageDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::have_fat_tools())
      GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools are not installed";
    disk_ = dir_.path() + "/disk.img";
  }
  // The image as a drive, afresh; partition 0 is the default.
  FileSystem& mount(uint8_t letter, const std::string& image,
                    uint32_t partition = 0) {
    platform::Settings s;
    s.start_dir = host_.path();
    s.drives[2] = host_.path();
    s.drives[letter] = image;
    if (partition != 0) s.partitions[letter] = partition;
    fs_.reset();
    fs_ = std::make_unique<FileSystem>(s);
    letter_ = letter;
    return *fs_;
  }
  std::string path(const std::string& name) const {
    return std::string(1, static_cast<char>('A' + letter_)) + ":\\" + name;
  }
  Status put(const std::string& name, const std::string& bytes) {
    auto file = fs_->create(path(name).c_str(), 0);
    for (size_t at = 0; file && at < bytes.size(); at += 32768) {
      const auto n =
          static_cast<uint16_t>(std::min<size_t>(32768, bytes.size() - at));
      auto put = file.value->write(
          reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
      if (!put || put.value != n)
        return Status{put ? Error::DiskFull : put.error};
    }
    return file ? Status{} : Status{file.error};
  }
  std::string get(const std::string& name) {
    auto file = fs_->open(path(name).c_str(), 0);
    if (!file) return "error " + std::to_string(int(file.error));
    std::string out;
    std::vector<uint8_t> buffer(32768);
    for (;;) {
      auto got =
          file.value->read(buffer.data(), static_cast<uint16_t>(buffer.size()));
      if (!got) return "error " + std::to_string(int(got.error));
      if (got.value == 0) return out;
      out.append(buffer.begin(), buffer.begin() + got.value);
    }
  }
  std::string trouble() {
    auto* drive = dynamic_cast<ImageDrive*>(fs_->drive(letter_));
    return drive != nullptr ? drive->trouble() : "not an image drive";
  }
  void mcopy(const std::string& volume, const std::string& name,
             const std::string& bytes) {
    const std::string file = host_.write("in.tmp", bytes);
    ASSERT_EQ(
        run_tool({"mcopy", "-o", "-i", volume, file, "::/" + name}).status, 0);
  }
  // mkfs.fat on a new image file of its own (an old one of that name
  // goes first).
  std::string fresh_image(const std::string& name, unsigned kilobytes,
                          const std::vector<std::string>& args = {}) {
    const std::string image = dir_.path() + "/" + name;
    unlink(image.c_str());
    return make_image(image, kilobytes, args);
  }
  // The usual writes of a command: a large file, a folder, files in it.
  void write_like_a_user(const std::string& big) {
    ASSERT_TRUE(put("BIG.DAT", big));
    ASSERT_TRUE(fs_->make_directory(path("SUB").c_str()));
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(
          put("SUB\\F" + std::to_string(i) + ".TXT", std::to_string(i)));
  }

  TempDir dir_, host_;
  std::string disk_;
  std::unique_ptr<FileSystem> fs_;
  uint8_t letter_ = kDriveE;
};

// A 20 MB FAT16 whose partition gives it 4 MiB, a Linux partition after
// it: the drive holds no usable DOS disk, and no byte of the disk changes.
TEST_F(ImageDisks, AVolumeLargerThanItsPartitionIsRefused) {
  if (!testing_support::have_sfdisk()) GTEST_SKIP() << "sfdisk is missing";
  ASSERT_TRUE(testing_support::make_partitioned(
      disk_, 32,
      "start=2048, size=8192, type=6\nstart=10240, size=40960, type=83\n"));
  const std::string fs20 = fresh_image("fs20.img", 20480, {"-F", "16"});
  ASSERT_FALSE(fs20.empty());
  std::vector<uint8_t> disk = testing_support::image_bytes(disk_);
  const std::vector<uint8_t> head = bytes_of(fs20, 0, 4 * kMiB);
  std::copy(head.begin(), head.end(), disk.begin() + kMiB);
  const std::string linux_data = pattern(20 * kMiB, 'L');
  std::copy(linux_data.begin(), linux_data.end(), disk.begin() + 10240 * 512);
  testing_support::write_image_bytes(disk_, disk);
  // dosfstools refuses it too.
  EXPECT_NE(
      fsck_complaints(extract(disk_, kMiB, 4 * kMiB, dir_.path() + "/p1.img")),
      "");
  for (uint32_t partition : {0u, 1u}) {
    FileSystem& fs = mount(kDriveE, disk_, partition);
    EXPECT_EQ(put("BIG.DAT", pattern(10 * kMiB, 'b')).error,
              Error::UnknownMedia);
    EXPECT_FALSE(fs.make_directory("E:\\NEW"));
    EXPECT_EQ(trouble(), "partition 1 holds a file system larger than itself");
  }
  EXPECT_TRUE(testing_support::image_bytes(disk_) == disk);
}

// p1 FAT, p2 extended holding logical drives 5 and 6: each is a drive by
// its number, the state a child inherits names it, and a write to one
// leaves the others' bytes as they were.
TEST_F(ImageDisks, AnyPartitionByItsNumber) {
  if (!testing_support::have_sfdisk()) GTEST_SKIP() << "sfdisk is missing";
  ASSERT_TRUE(
      testing_support::make_partitioned(disk_, 32,
                                        "start=2048, size=8192, type=6\n"
                                        "start=10240, size=49152, type=5\n"
                                        "start=12288, size=8192, type=6\n"
                                        "start=22528, size=36864, type=e\n"));
  const uint64_t firsts[] = {2048, 12288, 22528};
  const uint64_t sizes[] = {8192, 8192, 36864};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(mkfs_in(disk_, firsts[i], sizes[i]));
    mcopy(volume_at(disk_, firsts[i]), "WHO.TXT",
          "partition " + std::to_string(i));
  }
  const struct {
    uint32_t setting;
    const char* who;
  } choices[] = {{0, "partition 0"},
                 {1, "partition 0"},
                 {5, "partition 1"},
                 {6, "partition 2"}};
  for (const auto& c : choices) {
    SCOPED_TRACE(c.setting);
    mount(kDriveE, disk_, c.setting);
    EXPECT_EQ(get("WHO.TXT"), c.who);
  }
  const std::vector<uint8_t> before_p6 = bytes_of(disk_, 0, 22528 * 512);
  FileSystem& fs = mount(kDriveE, disk_, 6);
  const std::string big = pattern(3 * kMiB, 's');
  write_like_a_user(big);
  EXPECT_TRUE(bytes_of(disk_, 0, 22528 * 512) == before_p6);
  EXPECT_EQ(fsck_complaints(extract(disk_, 22528 * 512, 36864 * 512,
                                    dir_.path() + "/p6.img")),
            "");
  EXPECT_EQ(mtype(volume_at(disk_, 22528), "::/BIG.DAT"), big);
  // A child program sees the same partition.
  platform::Settings child;
  child.inherited.state = fs.export_state();
  FileSystem inherited(child);
  auto file = inherited.open("E:\\SUB\\F7.TXT", 0);
  ASSERT_TRUE(file);
  uint8_t byte = 0;
  EXPECT_EQ(file.value->read(&byte, 1).value, 1);
  EXPECT_EQ(byte, '7');
}

TEST_F(ImageDisks, PartitionsThatCannotBeDrivesSayWhy) {
  if (!testing_support::have_sfdisk()) GTEST_SKIP() << "sfdisk is missing";
  const std::string gpt = dir_.path() + "/gpt.img";
  ASSERT_TRUE(testing_support::make_partitioned(
      gpt, 8, "label: gpt\nstart=2048, size=8192\n"));
  ASSERT_TRUE(testing_support::make_partitioned(
      disk_, 8, "start=2048, size=8192, type=83\n"));
  const std::string bare = fresh_image("bare.img", 1440);
  const struct {
    const std::string& image;
    uint32_t partition;
    const char* trouble;
  } cases[] = {
      {gpt, 0,
       "is a GPT disk; only the partitions of an MBR disk can be drives"},
      {gpt, 1,
       "is a GPT disk; only the partitions of an MBR disk can be drives"},
      {disk_, 0, "is not a DOS disk"},
      {disk_, 1, "is not a DOS disk"},
      {disk_, 5, "has no partition 5"},
      {bare, 2, "has no partition table, so no partition 2"},
      {bare, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image + " " + std::to_string(c.partition));
    mount(kDriveE, c.image, c.partition);
    EXPECT_EQ(trouble(), c.trouble);
  }
}

// Each kind as qemu-img writes it, named as an ordinary image: read what
// it holds, write as a user does, and the VHD stays one that qemu-img
// reads, with its checksums and footer copies right, holding a clean FAT.
TEST_F(ImageDisks, FixedAndDynamicVhdImagesAreDrives) {
  if (!testing_support::have_qemu_img()) GTEST_SKIP() << "qemu-img is missing";
  for (const char* subformat : {"fixed", "dynamic"}) {
    SCOPED_TRACE(subformat);
    const std::string raw = fresh_image("raw.img", 16384, {"-F", "16"});
    ASSERT_FALSE(raw.empty());
    mcopy(raw, "OLD.TXT", "made before");
    ASSERT_TRUE(testing_support::raw_to_vhd(raw, disk_, subformat));
    const uint64_t made = testing_support::image_bytes(disk_).size();
    mount(kDriveE, disk_);
    EXPECT_EQ(get("OLD.TXT"), "made before");
    const std::string big = pattern(5 * kMiB + 3, 'v');
    write_like_a_user(big);
    EXPECT_EQ(testing_support::vhd_complaints(disk_), "");
    const std::string back = dir_.path() + "/back.raw";
    ASSERT_TRUE(testing_support::vhd_to_raw(disk_, back));
    EXPECT_EQ(fsck_complaints(back), "");
    EXPECT_EQ(mtype(back, "::/BIG.DAT"), big);
    EXPECT_EQ(mtype(back, "::/SUB/F19.TXT"), "19");
    const uint64_t now = testing_support::image_bytes(disk_).size();
    if (std::string(subformat) == "dynamic")
      EXPECT_GT(now, made + 4 * kMiB);  // blocks were allocated
    else
      EXPECT_EQ(now, made);
    // Read afresh, by the table as written.
    mount(kDriveE, disk_);
    EXPECT_EQ(get("BIG.DAT"), big);
  }
}

// A child program of the family allocates blocks of a dynamic VHD; the
// parent, reloading its drives after it, allocates after the child's
// blocks and not over them.
TEST_F(ImageDisks, ADynamicVhdGrownByAChildIsReadAfresh) {
  if (!testing_support::have_qemu_img()) GTEST_SKIP() << "qemu-img is missing";
  const std::string raw = fresh_image("raw.img", 32768, {"-F", "16"});
  ASSERT_TRUE(testing_support::raw_to_vhd(raw, disk_, "dynamic"));
  FileSystem& parent = mount(kDriveE, disk_);
  ASSERT_TRUE(put("FIRST.DAT", pattern(3 * kMiB, '1')));
  platform::Settings child_settings;
  child_settings.inherited.state = parent.export_state();
  {
    FileSystem child(child_settings);
    auto file = child.create("E:\\CHILD.DAT", 0);
    ASSERT_TRUE(file);
    const std::string data = pattern(32768, 'c');
    for (int i = 0; i < 160; ++i)
      ASSERT_TRUE(file.value->write(
          reinterpret_cast<const uint8_t*>(data.data()), 32768));
  }
  parent.reload_drives();
  ASSERT_TRUE(put("AFTER.DAT", pattern(3 * kMiB, 'a')));
  EXPECT_EQ(testing_support::vhd_complaints(disk_), "");
  const std::string back = dir_.path() + "/back.raw";
  ASSERT_TRUE(testing_support::vhd_to_raw(disk_, back));
  EXPECT_EQ(fsck_complaints(back), "");
  EXPECT_EQ(mtype(back, "::/FIRST.DAT"), pattern(3 * kMiB, '1'));
  EXPECT_EQ(mtype(back, "::/AFTER.DAT"), pattern(3 * kMiB, 'a'));
  std::string child_data;
  for (int i = 0; i < 160; ++i) child_data += pattern(32768, 'c');
  EXPECT_EQ(mtype(back, "::/CHILD.DAT"), child_data);
}

// The VHD footer's disk type set to differencing (qemu-img makes none),
// and a table entry that points into the header: refused, unchanged.
TEST_F(ImageDisks, DifferencingAndDamagedVhdsAreRefused) {
  if (!testing_support::have_qemu_img()) GTEST_SKIP() << "qemu-img is missing";
  const std::string raw = fresh_image("raw.img", 16384, {"-F", "16"});
  ASSERT_TRUE(testing_support::raw_to_vhd(raw, disk_, "dynamic"));
  const std::vector<uint8_t> good = testing_support::image_bytes(disk_);
  std::vector<uint8_t> differencing = good;
  ASSERT_TRUE(testing_support::set_vhd_disk_type(differencing, 4));
  std::vector<uint8_t> damaged = good;  // table at 1536: block 0 at sector 1
  damaged[1536] = damaged[1537] = damaged[1538] = 0;
  damaged[1539] = 1;
  const struct {
    const char* what;
    const std::vector<uint8_t>& bytes;
    const char* trouble;
  } cases[] = {
      {"differencing", differencing,
       "is a differencing VHD, which needs its parent image; not supported"},
      {"damaged", damaged, "is a damaged VHD image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::write_image_bytes(disk_, c.bytes);
    FileSystem& fs = mount(kDriveE, disk_);
    EXPECT_EQ(put("NEW.TXT", "x").error, Error::UnknownMedia);
    EXPECT_FALSE(fs.make_directory("E:\\NEW"));
    EXPECT_EQ(trouble(), c.trouble);
    EXPECT_TRUE(testing_support::image_bytes(disk_) == c.bytes);
  }
}

// The distribution diskettes of 21 sectors a track, as mkfs.fat makes
// them with 1024- and 2048-byte clusters, and as FORMAT makes one.
TEST_F(ImageDisks, DmfDiskettesAreReadWrittenAndFormatted) {
  for (const char* cluster_sectors : {"2", "4"}) {
    SCOPED_TRACE(cluster_sectors);
    const std::string dmf =
        fresh_image("dmf.img", 1680,
                    {"-f", "2", "-r", "16", "-s", cluster_sectors, "-g", "2/21",
                     "-M", "0xF0", "-R", "1"});
    ASSERT_FALSE(dmf.empty());
    mcopy(dmf, "SETUP.EXE", pattern(300000, 'd'));
    mount(kDriveA, dmf);
    EXPECT_EQ(get("SETUP.EXE"), pattern(300000, 'd'));
    write_like_a_user(pattern(900000, 'w'));
    EXPECT_EQ(fsck_complaints(dmf), "");
    EXPECT_EQ(mtype(dmf, "::/BIG.DAT"), pattern(900000, 'w'));
    EXPECT_EQ(fs_->free_space(kDriveA + 1).bytes_per_sector *
                  fs_->free_space(kDriveA + 1).sectors_per_cluster,
              512 * std::stoi(cluster_sectors));
  }
  const std::string blank = dir_.path() + "/blank.img";
  testing_support::write_image_bytes(blank, std::vector<uint8_t>(1'720'320, 0));
  mount(kDriveA, blank);
  Drive* drive = fs_->drive(kDriveA);
  ASSERT_TRUE(drive->format(FormatRequest{}));
  EXPECT_EQ(fsck_complaints(blank), "");
  const std::string info = run_tool({"minfo", "-i", blank, "::"}).output;
  for (const char* field :
       {"cluster size: 4 sectors", "max available root directory slots: 16",
        "sectors per fat: 3", "sectors per track: 21", "heads: 2"})
    EXPECT_NE(info.find(field), std::string::npos) << info;
  mount(kDriveA, blank);
  write_like_a_user(pattern(1'500'000, 'f'));
  EXPECT_EQ(fsck_complaints(blank), "");
}

// The DOS 1 diskettes with their boot sector zeroed or filled with
// noise: known by the media byte at the start of the FAT and the size.
// fsck.fat judges a copy given its BPB back.
TEST_F(ImageDisks, DiskettesWithoutABpbAreKnownByTheirFat) {
  const struct {
    unsigned kilobytes;
    std::vector<std::string> mkfs_args;
  } formats[] = {
      {160, {"-M", "0xFE", "-s", "1", "-r", "64", "-g", "1/8"}},
      {180, {"-M", "0xFC", "-s", "1", "-r", "64", "-g", "1/9"}},
      {320, {"-M", "0xFF", "-s", "2", "-r", "112", "-g", "2/8"}},
      {360, {"-M", "0xFD", "-s", "2", "-r", "112", "-g", "2/9"}},
  };
  for (const auto& f : formats) {
    for (const int fill : {0x00, 0xF6}) {
      SCOPED_TRACE(std::to_string(f.kilobytes) + "K, boot sector " +
                   std::to_string(fill));
      const std::string image =
          fresh_image("old.img", f.kilobytes, f.mkfs_args);
      ASSERT_FALSE(image.empty());
      mcopy(image, "OLD.TXT", "from 1981");
      std::vector<uint8_t> bytes = testing_support::image_bytes(image);
      const std::vector<uint8_t> boot(bytes.begin(), bytes.begin() + 512);
      std::fill_n(bytes.begin(), 512, static_cast<uint8_t>(fill));
      testing_support::write_image_bytes(image, bytes);
      mount(kDriveA, image);
      EXPECT_EQ(get("OLD.TXT"), "from 1981");
      write_like_a_user(pattern(40000, 'o'));
      // The boot sector is left as it was; a copy given its BPB back is
      // a clean DOS 2 diskette.
      std::vector<uint8_t> after = testing_support::image_bytes(image);
      EXPECT_TRUE(
          std::equal(after.begin(), after.begin() + 512, bytes.begin()));
      std::copy(boot.begin(), boot.end(), after.begin());
      const std::string judged = dir_.path() + "/judged.img";
      testing_support::write_image_bytes(judged, after);
      EXPECT_EQ(fsck_complaints(judged), "");
      EXPECT_EQ(mtype(judged, "::/BIG.DAT"), pattern(40000, 'o'));
    }
  }
}

TEST_F(ImageDisks, WithoutABpbOnlyAValidFatMakesADosDisk) {
  const std::string image = fresh_image(
      "old.img", 360, {"-M", "0xFD", "-s", "2", "-r", "112", "-g", "2/9"});
  ASSERT_FALSE(image.empty());
  std::vector<uint8_t> good = testing_support::image_bytes(image);
  std::fill_n(good.begin(), 512, 0);
  std::vector<uint8_t> wrong_media = good;
  wrong_media[512] = 0xF9;  // a 720K diskette's, on a 360K one
  std::vector<uint8_t> broken_fat = good;
  broken_fat[514] = 0x00;
  std::vector<uint8_t> wrong_size = good;
  wrong_size.resize(wrong_size.size() + 512);
  std::vector<uint8_t> noise = good;
  uint32_t seed = 7;
  for (size_t i = 0; i < 4096; ++i)
    noise[i] = static_cast<uint8_t>((seed = seed * 69069 + 1) >> 24);
  for (const auto* bytes : {&wrong_media, &broken_fat, &wrong_size, &noise}) {
    testing_support::write_image_bytes(image, *bytes);
    mount(kDriveA, image);
    EXPECT_EQ(put("NEW.TXT", "x").error, Error::UnknownMedia);
    EXPECT_EQ(trouble(), "is not a DOS disk");
    EXPECT_TRUE(testing_support::image_bytes(image) == *bytes);
  }
}

// Block devices, where the machine lets a test make a loop device: one
// the system holds (mounted, or open exclusively) is refused and left
// alone; one that is ours cannot be mounted meanwhile; one that goes
// away mid-command answers with DOS errors.
class BlockDevices : public ImageDisks {
 protected:
  void SetUp() override {
    ImageDisks::SetUp();
    if (IsSkipped()) return;
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    backing_ = fresh_image("stick.img", 1440);
    ASSERT_FALSE(backing_.empty());
    loop_ = std::make_unique<testing_support::LoopDevice>(backing_);
    if (loop_->path().empty()) GTEST_SKIP() << "no loop device can be made";
  }
  std::string backing_;
  std::unique_ptr<testing_support::LoopDevice> loop_;
};

TEST_F(BlockDevices, AMountedDeviceIsRefusedAndOursCannotBeMounted) {
  const std::string ext2 = dir_.path() + "/ext2.img";
  testing_support::write_image_bytes(ext2, std::vector<uint8_t>(4 * kMiB, 0));
  ASSERT_EQ(run_tool({"mkfs.ext2", "-q", ext2}).status, 0);
  testing_support::LoopDevice mounted(ext2);
  ASSERT_FALSE(mounted.path().empty());
  testing_support::MountPoint point(mounted.path(), dir_.path() + "/mnt");
  if (!point.mounted()) GTEST_SKIP() << "this machine mounts nothing";
  const std::vector<uint8_t> before = testing_support::image_bytes(ext2);
  FileSystem& fs = mount(kDriveE, mounted.path());
  EXPECT_EQ(put("NEW.TXT", "x").error, Error::SharingViolation);
  EXPECT_FALSE(fs.make_directory("E:\\NEW"));
  EXPECT_EQ(trouble(), "is in use by the system (mounted)");
  EXPECT_TRUE(testing_support::image_bytes(ext2) == before);
  // Ours: written, and claimed by nobody else meanwhile (a mount claims
  // the device exclusively, as this open does).
  mount(kDriveE, loop_->path());
  ASSERT_TRUE(put("OURS.TXT", "ours"));
  errno = 0;
  EXPECT_LT(open(loop_->path().c_str(), O_RDONLY | O_EXCL), 0);
  EXPECT_EQ(errno, EBUSY);
  fs_.reset();
  EXPECT_EQ(fsck_complaints(backing_), "");
  EXPECT_EQ(mtype(backing_, "::/OURS.TXT"), "ours");
}

// The device detached and its medium gone (its backing file emptied)
// while a file on it is open: reads and writes fail at once.
TEST_F(BlockDevices, ADeviceThatGoesAwayGivesDosErrors) {
  mcopy(backing_, "LONG.DAT", pattern(600000, 'g'));
  mount(kDriveE, loop_->path());
  auto file = fs_->open("E:\\LONG.DAT", 0);
  ASSERT_TRUE(file);
  uint8_t buffer[4096];
  ASSERT_TRUE(file.value->read(buffer, sizeof buffer));
  loop_->detach();
  ASSERT_EQ(truncate(backing_.c_str(), 0), 0);
  Result<uint16_t> got{};
  for (int i = 0; i < 200 && got; ++i) got = file.value->read(buffer, 4096);
  EXPECT_FALSE(got);
  EXPECT_FALSE(put("NEW.DAT", pattern(100000, 'n')));
}

}  // namespace
}  // namespace dos

// Disk-image drives against the host's FAT tools: images that mkfs.fat
// and mtools made are read as they wrote them, and after each of our
// writes fsck.fat finds the image clean and mtools reads it back.
#include "platform/drives/fat/image_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/hdr/search_record.h"
#include "platform/drives/file_system.h"
#include "platform/settings.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace dos {
namespace {

using testing_support::fsck_complaints;
using testing_support::make_image;
using testing_support::mtype;
using testing_support::run_tool;
using testing_support::TempDir;

class ImageDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::have_fat_tools())
      GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools are not installed";
    image_ = dir_.path() + "/disk.img";
  }
  // Mounts the image as A: (and C: a folder), afresh.
  FileSystem& files(const std::string& state = "") {
    platform::Settings s;
    s.start_dir = host_.path();
    s.drives[2] = host_.path();
    s.drives[0] = image_;
    if (!state.empty()) s.inherited.state = state;
    fs_.reset();
    fs_ = std::make_unique<FileSystem>(s);
    return *fs_;
  }
  void mtools(std::vector<std::string> argv) {
    argv.insert(argv.begin() + 1, {"-i", image_});
    const auto run = run_tool(argv);
    ASSERT_EQ(run.status, 0) << argv[0] << ": " << run.output;
  }
  std::string host_file(const std::string& name, const std::string& bytes) {
    return host_.write(name, bytes);
  }
  // The names a search finds, in the order found, blank separated.
  std::string names(const char* pattern, uint8_t attributes = 0) {
    std::string found;
    uint8_t dta[dta::kRecordSize] = {};
    for (Status s = fs_->find_first(pattern, attributes, dta); s;
         s = fs_->find_next(dta)) {
      if (!found.empty()) found += ' ';
      found += reinterpret_cast<const char*>(dta + dta::kName);
    }
    return found;
  }
  std::string read(const char* path) {
    auto file = fs_->open(path, 0);
    if (!file) return "error " + std::to_string(int(file.error));
    std::string out;
    uint8_t buffer[700];
    for (;;) {
      auto got = file.value->read(buffer, sizeof buffer);
      if (!got) return "error " + std::to_string(int(got.error));
      if (got.value == 0) return out;
      out.append(reinterpret_cast<char*>(buffer), got.value);
    }
  }
  Status write(const char* path, const std::string& bytes) {
    auto file = fs_->create(path, 0);
    if (!file) return Status{file.error};
    for (size_t at = 0; at < bytes.size(); at += 1000) {
      const auto n =
          static_cast<uint16_t>(std::min<size_t>(1000, bytes.size() - at));
      auto put = file.value->write(
          reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
      if (!put) return Status{put.error};
      if (put.value != n) return Status{Error::DiskFull};
    }
    return {};
  }
  // mdir's bare listing of a folder of the image.
  std::string mdir(const std::string& folder) {
    return run_tool({"mdir", "-b", "-i", image_, "::" + folder}).output;
  }

  TempDir dir_, host_;
  std::string image_;
  std::unique_ptr<FileSystem> fs_;
};

std::string pattern_bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

TEST_F(ImageDrives, ReadWhatOtherSystemsWrote) {
  ASSERT_FALSE(
      make_image(image_, 1440, {"-n", "OURDISK", "-i", "1234ABCD"}).empty());
  const std::string long_data = pattern_bytes(5000, 'a');
  mtools({"mcopy", host_file("A long file name.txt", long_data), "::/"});
  mtools({"mmd", "::/SUB"});
  mtools({"mcopy", host_file("inner.txt", "inside\r\n"), "::/SUB/INNER.TXT"});
  for (const char* name :
       {"HIDDEN.TXT", "READONLY.TXT", "SYSTEM.SYS", "GONE.TXT"})
    mtools({"mcopy", host_file(name, name), std::string("::/") + name});
  mtools({"mattrib", "+h", "::/HIDDEN.TXT"});
  mtools({"mattrib", "+r", "::/READONLY.TXT"});
  mtools({"mattrib", "+s", "::/SYSTEM.SYS"});
  mtools({"mdel", "::/GONE.TXT"});

  FileSystem& fs = files();
  EXPECT_EQ(names("A:\\*.*"), "ALONGF~1.TXT READONLY.TXT");
  EXPECT_EQ(names("A:\\*.*", attr::kHidden | attr::kSystem | attr::kDirectory),
            "ALONGF~1.TXT SUB HIDDEN.TXT READONLY.TXT SYSTEM.SYS");
  EXPECT_EQ(names("A:\\SUB\\*.*", attr::kDirectory), ". .. INNER.TXT");
  EXPECT_EQ(read("A:\\ALONGF~1.TXT"), long_data);
  EXPECT_EQ(read("A:\\SUB\\INNER.TXT"), "inside\r\n");
  EXPECT_EQ(fs.attributes("A:\\READONLY.TXT").value & 0x07, attr::kReadOnly);
  EXPECT_EQ(fs.attributes("A:\\HIDDEN.TXT").value & 0x07, attr::kHidden);
  EXPECT_EQ(fs.attributes("A:\\SUB").value, attr::kDirectory);
  EXPECT_EQ(fs.volume_label(1).value, "OURDISK");
  EXPECT_EQ(fs.serial_number(1).value, 0x1234ABCDu);
  EXPECT_EQ(fs.open("A:\\READONLY.TXT", 1).error, Error::AccessDenied);
  EXPECT_EQ(fs.open("A:\\GONE.TXT", 0).error, Error::FileNotFound);
  // Free space as the FAT counts it: 2847 clusters less the files' own.
  const FreeSpace space = fs.free_space(1);
  EXPECT_EQ(space.total_clusters, 2847);
  EXPECT_EQ(space.bytes_per_sector, 512);
  EXPECT_EQ(space.available_clusters, 2847 - 10 - 1 - 1 - 3);
}

class ImageWrites : public ImageDrives,
                    public ::testing::WithParamInterface<const char*> {};

TEST_P(ImageWrites, EveryWritePathLeavesACleanImage) {
  const std::string fat = GetParam();
  ASSERT_FALSE(make_image(image_,
                          fat == "12"   ? 1440
                          : fat == "16" ? 16384
                                        : 40000,
                          {"-F", fat})
                   .empty());
  mtools({"mcopy", host_file("A long file name.txt", "long"), "::/"});
  mtools({"mmd", "::/SUB"});
  FileSystem& fs = files();
  const std::string big = pattern_bytes(70000, 'b');
  struct Step {
    const char* what;
    std::function<Status()> act;
  };
  const std::vector<Step> steps = {
      {"copy in", [&] { return write("A:\\BIG.DAT", big); }},
      {"overwrite smaller", [&] { return write("A:\\BIG.DAT", "small"); }},
      {"copy into a folder", [&] { return write("A:\\SUB\\NEW.TXT", "new"); }},
      {"move into a folder",
       [&] { return fs.rename("A:\\BIG.DAT", "A:\\SUB\\MOVED.DAT"); }},
      {"rename a long name",
       [&] { return fs.rename("A:\\ALONGF~1.TXT", "A:\\SHORT.TXT"); }},
      {"make a folder", [&] { return fs.make_directory("A:\\SUB\\DEEP"); }},
      {"fill a folder past a cluster",
       [&] {
         for (int i = 0; i < 40; ++i)
           if (Status s =
                   write(("A:\\SUB\\DEEP\\F" + std::to_string(i)).c_str(),
                         std::to_string(i));
               !s)
             return s;
         return Status{};
       }},
      {"delete", [&] { return fs.remove("A:\\SUB\\DEEP\\F7"); }},
      {"remove a full folder (refused)",
       [&] {
         return fs.remove_directory("A:\\SUB\\DEEP").error ==
                        Error::AccessDenied
                    ? Status{}
                    : Status{Error::InvalidFunction};
       }},
      {"make and remove a folder",
       [&] {
         Status s = fs.make_directory("A:\\GONE");
         return s ? fs.remove_directory("A:\\GONE") : s;
       }},
      {"label", [&] { return fs.set_volume_label(1, "NEW LABEL"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(step.act());
    EXPECT_EQ(fsck_complaints(image_), "");
  }
  EXPECT_EQ(mdir("/"), "::/SHORT.TXT\n::/SUB/\n");
  EXPECT_EQ(mdir("/SUB"), "::/SUB/NEW.TXT\n::/SUB/MOVED.DAT\n::/SUB/DEEP/\n");
  EXPECT_EQ(mtype(image_, "::/SUB/MOVED.DAT"), "small");
  EXPECT_EQ(mtype(image_, "::/SHORT.TXT"), "long");
  EXPECT_EQ(mtype(image_, "::/SUB/DEEP/F39"), "39");
  const std::string label =
      run_tool({"mlabel", "-s", "-i", image_, "::"}).output;
  EXPECT_NE(label.find("NEW LABEL"), std::string::npos) << label;
}

INSTANTIATE_TEST_SUITE_P(FatTypes, ImageWrites,
                         ::testing::Values("12", "16", "32"));

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// A FAT32 hard disk as another system partitions and fills it: an MBR
// with one partition at 1 MB, long names, a folder.
// A handle only for reading reads ahead: small reads, bytes taken from its
// window as the kernel takes them, large reads and seeks all see the
// file's bytes at the position they expect, and the end reads as 0.
TEST_F(ImageDrives, SmallReadsComeFromAWindowThatKeepsThePosition) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  const std::string data = pattern_bytes(150000, 'q');
  mtools({"mcopy", host_file("big.dat", data), "::/BIG.DAT"});
  files();
  auto file = fs_->open("A:\\BIG.DAT", 0);
  ASSERT_TRUE(file);
  OpenFile& f = *file.value;
  std::string got;
  uint8_t buffer[8000];
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(f.read(buffer, 1).value, 1);
    got += static_cast<char>(buffer[0]);
  }
  ReadWindow* window = f.read_window();
  ASSERT_NE(window, nullptr);
  ASSERT_GE(window->end - window->next, 10u);
  got.append(reinterpret_cast<const char*>(window->data + window->next), 10);
  window->next += 10;
  EXPECT_EQ(f.seek(0, 1).value, 110u);
  ASSERT_EQ(f.read(buffer, 5000).value, 5000);
  got.append(reinterpret_cast<char*>(buffer), 5000);
  EXPECT_EQ(got, data.substr(0, got.size()));
  ASSERT_EQ(f.seek(70000, 0).value, 70000u);
  ASSERT_EQ(f.read(buffer, 3).value, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3),
            data.substr(70000, 3));
  ASSERT_EQ(f.seek(-2, 2).value, 149998u);
  EXPECT_EQ(f.read(buffer, 10).value, 2);
  EXPECT_EQ(f.read(buffer, 1).value, 0);
  EXPECT_EQ(read("A:\\BIG.DAT"), data);
  EXPECT_EQ(fs_->open("A:\\BIG.DAT", 2).value->read_window(), nullptr);
}

TEST_F(ImageDrives, ReadsTheFirstPartitionOfAHardDisk) {
  constexpr unsigned kOffsetSectors = 2048;
  const std::string fs_image = dir_.path() + "/part.fs";
  ASSERT_FALSE(make_image(fs_image, 40000, {"-F", "32"}).empty());
  {
    std::ifstream in(fs_image, std::ios::binary);
    std::vector<char> fs{std::istreambuf_iterator<char>(in), {}};
    std::vector<char> disk(kOffsetSectors * 512, 0);
    char* e = disk.data() + 446;
    e[4] = 0x0C;
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<char>((kOffsetSectors >> (8 * i)) & 0xFF);
      e[12 + i] = static_cast<char>(((fs.size() / 512) >> (8 * i)) & 0xFF);
    }
    disk[510] = 0x55;
    disk[511] = static_cast<char>(0xAA);
    disk.insert(disk.end(), fs.begin(), fs.end());
    std::ofstream out(image_, std::ios::binary);
    out.write(disk.data(), static_cast<std::streamsize>(disk.size()));
  }
  const std::string at = image_ + "@@" + std::to_string(kOffsetSectors * 512);
  const std::string data = pattern_bytes(100000, 'z');
  for (const auto& argv : std::vector<std::vector<std::string>>{
           {"mmd", "-i", at, "::/Program Files"},
           {"mcopy", "-i", at, host_file("Read me first.txt", data),
            "::/Program Files/"}})
    ASSERT_EQ(run_tool(argv).status, 0);
  files();
  EXPECT_EQ(names("A:\\*.*", attr::kDirectory), "PROGRA~1");
  EXPECT_EQ(names("A:\\PROGRA~1\\*.*"), "README~1.TXT");
  EXPECT_EQ(read("A:\\PROGRA~1\\README~1.TXT"), data);
}

// Hostile images: every service answers with an error or an end, and
// nothing hangs or reads past the image.
TEST_F(ImageDrives, HostileImagesGiveErrors) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  mtools({"mmd", "::/SUB"});
  mtools({"mcopy", host_file("f.txt", pattern_bytes(3000, 'q')), "::/F.TXT"});
  std::ifstream in(image_, std::ios::binary);
  const std::vector<char> good{std::istreambuf_iterator<char>(in), {}};
  const auto fat_at = [](std::vector<char>& b, size_t copy, size_t offset) {
    return &b[512 + copy * 9 * 512 + offset];
  };
  std::vector<std::pair<const char*, std::vector<char>>> cases;
  std::vector<char> noise(good.size());
  uint32_t seed = 99;
  for (char& c : noise) c = static_cast<char>((seed = seed * 69069 + 1) >> 24);
  cases.emplace_back("random", noise);
  cases.emplace_back("truncated",
                     std::vector<char>(good.begin(), good.begin() + 20000));
  std::vector<char> ones = good;
  for (size_t copy = 0; copy < 2; ++copy)
    std::fill_n(fat_at(ones, copy, 3), 9 * 512 - 3, static_cast<char>(0xFF));
  cases.emplace_back("all-ones FAT", ones);
  std::vector<char> loop = good;  // F.TXT's chain (clusters 3..8) loops
  for (size_t copy = 0; copy < 2; ++copy) {
    char* pair = fat_at(loop, copy, 10);  // cluster 7, odd: high nibbles
    pair[0] = static_cast<char>((pair[0] & 0x0F) | 0x30);  // -> 3
    pair[1] = 0;
  }
  cases.emplace_back("looping chain", loop);
  std::vector<char> self = good;  // SUB's "." entry is a folder named LOOP
  std::copy_n("LOOP       ", 11, &self[512 * 33]);
  cases.emplace_back("folder inside itself", self);
  for (auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    {
      std::ofstream out(image_, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    FileSystem& fs = files();
    names("A:\\*.*", 0x16);
    names("A:\\SUB\\LOOP\\LOOP\\LOOP\\LOOP\\LOOP\\LOOP\\LOOP\\*.*", 0x16);
    read("A:\\F.TXT");
    // On a damaged image any answer will do, as long as it is one.
    static_cast<void>(write("A:\\NEW.TXT", pattern_bytes(5000, 'n')));
    static_cast<void>(fs.make_directory("A:\\SUB\\LOOP\\NEWDIR"));
    static_cast<void>(fs.remove("A:\\F.TXT"));
    fs.free_space(1);
    static_cast<void>(fs.volume_label(1));
  }
  // The looping file reads up to its loop at most, then fails.
  std::ofstream(image_, std::ios::binary | std::ios::trunc)
      .write(loop.data(), static_cast<std::streamsize>(loop.size()));
  files();
  EXPECT_EQ(read("A:\\F.TXT"),
            "error " + std::to_string(int(Error::DataError)));
  EXPECT_EQ(names("A:\\*.*", 0x16), "SUB F.TXT");
}

TEST_F(ImageDrives, AWriteTheImageRefusesIsADosError) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  // Cut after the root: the FATs are there, the data area is not.
  ASSERT_EQ(truncate(image_.c_str(), 33 * 512 + 1024), 0);
  files();
  EXPECT_EQ(write("A:\\BIG.DAT", pattern_bytes(4000, 'w')).error,
            Error::SectorNotFound);
  // The first 1000 bytes fitted in the two clusters there are; nothing
  // more was taken for the lost rest.
  EXPECT_EQ(fs_->free_space(1).available_clusters, 2845);
  files();
  EXPECT_EQ(fs_->free_space(1).available_clusters, 2845);
  EXPECT_EQ(read("A:\\BIG.DAT"), pattern_bytes(1000, 'w'));
}

TEST_F(ImageDrives, AnImageHeldElsewhereIsRefusedAndTheFamilyShares) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  {
    const int other = open(image_.c_str(), O_RDWR);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    files();
    EXPECT_EQ(names("A:\\*.*"), "");
    ImageDrive drive(image_, true);
    EXPECT_EQ(drive.volume_label().error, Error::NotReady);
    close(other);
  }
  FileSystem& parent = files();
  ASSERT_TRUE(write("A:\\PARENT.TXT", "from the parent"));
  // A child started now inherits the descriptor named in the state.
  const std::string state = parent.export_state();
  ASSERT_EQ(parent.shared_descriptors().size(), 1u);
  platform::Settings child_settings;
  child_settings.inherited.state = state;
  FileSystem child(child_settings);
  auto file = child.create("A:\\CHILD.TXT", 0);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file.value->write(reinterpret_cast<const uint8_t*>("c"), 1));
  file.value.reset();
  parent.reload_drives();
  EXPECT_EQ(names("A:\\*.*"), "PARENT.TXT CHILD.TXT");
  EXPECT_EQ(fsck_complaints(image_), "");
  // The interpreter between a menu and a tool never touches the drive; it
  // still hands the family's descriptor on to the tool it starts.
  FileSystem between(child_settings);
  ASSERT_EQ(between.shared_descriptors().size(), 1u);
  platform::Settings tool_settings;
  tool_settings.inherited.state = between.export_state();
  FileSystem tool(tool_settings);
  EXPECT_TRUE(tool.create("A:\\TOOL.TXT", 0));
  parent.reload_drives();
  EXPECT_EQ(names("A:\\*.*"), "PARENT.TXT CHILD.TXT TOOL.TXT");
  // A descriptor named in the state that is not this image is not used:
  // the lock stays the parent's and the stranger's drive is not ready.
  const std::string decoy = make_image(dir_.path() + "/decoy.img", 360);
  const int other = open(decoy.c_str(), O_RDWR);
  const std::string fd = std::to_string(parent.shared_descriptors()[0]);
  std::string forged = state;
  forged.replace(forged.rfind("," + fd), fd.size() + 1,
                 "," + std::to_string(other));
  platform::Settings stranger_settings;
  stranger_settings.inherited.state = forged;
  FileSystem stranger(stranger_settings);
  EXPECT_EQ(stranger.open("A:\\PARENT.TXT", 0).error, Error::NotReady);
  close(other);
}

// The label is the root's label entry: a label another system erased
// there is gone, whatever the boot sector still holds; "NO NAME" in the
// root is a label like any other.
TEST_F(ImageDrives, TheLabelIsTheRootsEntryAlone) {
  constexpr size_t kRootAt = 19 * 512;  // of a 1.44M diskette
  const struct {
    const char* root_entry;  // 11 bytes, or nullptr for none
    const char* label;
  } cases[] = {
      {nullptr, ""}, {"NO NAME    ", "NO NAME"}, {"OURS       ", "OURS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    unlink(image_.c_str());
    ASSERT_FALSE(make_image(image_, 1440, {"-n", "OURDISK"}).empty());
    std::vector<uint8_t> bytes = testing_support::image_bytes(image_);
    if (c.root_entry == nullptr)
      bytes[kRootAt] = 0xE5;
    else
      std::copy_n(c.root_entry, 11, bytes.begin() + kRootAt);
    testing_support::write_image_bytes(image_, bytes);
    FileSystem& fs = files();
    EXPECT_EQ(fs.volume_label(1).value, c.label);
    EXPECT_EQ(names("A:\\*.*", attr::kVolume),
              c.root_entry ? std::string(c.label) : "");
  }
}

// Function 36h's figures give the exact free bytes wherever its 16-bit
// fields can hold them, and DOS's cap of 65,535 units of 32K above it.
TEST_F(ImageDrives, FreeSpaceIsExactOrDosCap) {
  const struct {
    unsigned kib;
    std::vector<std::string> mkfs;
    uint64_t capped;  // 0 for the exact free bytes
  } cases[] = {
      {1440, {}, 0},
      {40000, {"-F", "32", "-s", "1"}, 0},  // 78,735 clusters free
      {3u << 20, {"-F", "32"}, 2'147'450'880},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kib);
    unlink(image_.c_str());
    ASSERT_FALSE(make_image(image_, c.kib, c.mkfs).empty());
    std::string listing = run_tool({"mdir", "-i", image_, "::"}).output;
    std::erase(listing, ' ');
    const size_t end = listing.find("bytesfree");
    ASSERT_NE(end, std::string::npos) << listing;
    const size_t start = listing.find_last_not_of("0123456789", end - 1) + 1;
    const uint64_t exact = std::stoull(listing.substr(start, end - start));
    const FreeSpace space = files().free_space(1);
    EXPECT_EQ(uint64_t{space.sectors_per_cluster} * space.bytes_per_sector *
                  space.available_clusters,
              c.capped != 0 ? c.capped : exact);
    EXPECT_LE(uint32_t{space.sectors_per_cluster} * space.bytes_per_sector,
              32768u);
    EXPECT_GE(space.total_clusters, space.available_clusters);
  }
}

// A rename writes DOS's name in capitals: the lower-case flags another
// system set for the old name go, in the folder and on a move out of it.
TEST_F(ImageDrives, ARenameDropsTheLowerCaseFlags) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  mtools({"mmd", "::/SUB"});
  mtools({"mcopy", host_file("abc.txt", "abc"), "::/abc.txt"});
  mtools({"mcopy", host_file("def.txt", "def"), "::/def.txt"});
  ASSERT_EQ(mdir("/"), "::/SUB/\n::/abc.txt\n::/def.txt\n");
  FileSystem& fs = files();
  ASSERT_TRUE(fs.rename("A:\\ABC.TXT", "A:\\NEW.TXT"));
  ASSERT_TRUE(fs.rename("A:\\DEF.TXT", "A:\\SUB\\MOVED.TXT"));
  EXPECT_EQ(mdir("/"), "::/SUB/\n::/NEW.TXT\n");
  EXPECT_EQ(mdir("/SUB"), "::/SUB/MOVED.TXT\n");
  EXPECT_EQ(mtype(image_, "::/SUB/MOVED.TXT"), "def");
  EXPECT_EQ(fsck_complaints(image_), "");
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// Another program writes the image while this one holds it (mtools takes
// no lock): the next step reads the FAT and the folders afresh, so that
// nothing it wrote is taken or hidden.
TEST_F(ImageDrives, WhatAnotherProgramWroteIsReadAfresh) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  mtools({"mmd", "::/SUB"});
  mtools({"mcopy", host_file("a.txt", "a"), "::/SUB/A.TXT"});
  FileSystem& fs = files();
  const std::string ours = pattern_bytes(20000, 'o');
  const std::string theirs = pattern_bytes(30000, 't');
  fs.begin_step();
  ASSERT_TRUE(write("A:\\OURS1.DAT", ours));
  EXPECT_EQ(names("A:\\SUB\\*.*"), "A.TXT");
  fs.end_step();
  // Between two files of one command, and across a key wait.
  for (const bool key_wait : {false, true}) {
    SCOPED_TRACE(key_wait);
    const std::string name = key_wait ? "THEIRS2.DAT" : "THEIRS1.DAT";
    if (key_wait) fs.settle();
    mtools({"mcopy", host_file(name, theirs), "::/" + name});
    mtools({"mren", key_wait ? "::/SUB/B.TXT" : "::/SUB/A.TXT",
            key_wait ? "::/SUB/C.TXT" : "::/SUB/B.TXT"});
    fs.begin_step();
    const std::string mine = key_wait ? "A:\\OURS3.DAT" : "A:\\OURS2.DAT";
    ASSERT_TRUE(write(mine.c_str(), ours));
    EXPECT_EQ(names("A:\\SUB\\*.*"), key_wait ? "C.TXT" : "B.TXT");
    fs.end_step();
    EXPECT_EQ(fsck_complaints(image_), "");
    EXPECT_TRUE(mtype(image_, "::/" + name) == theirs) << name;
  }
  for (const char* name : {"OURS1.DAT", "OURS2.DAT", "OURS3.DAT"})
    EXPECT_TRUE(mtype(image_, std::string("::/") + name) == ours) << name;
}

// Within the clock's tick a write may leave the image's times as they
// were; after a key wait the FAT held is compared with the disk's. An
// image in memory keeps one mark whatever is written to it.
TEST_F(ImageDrives, AChangedFatIsSeenAfterAKeyWaitWhateverTheTimes) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  auto memory =
      std::make_shared<fat::MemoryImage>(testing_support::image_bytes(image_));
  ImageDrive drive(memory, "memory", true);
  const auto put = [](Drive& d, const char* name, const std::string& bytes) {
    auto file = d.create({*parse_name(name, false)}, 0);
    ASSERT_TRUE(file);
    ASSERT_TRUE(
        file.value->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint16_t>(bytes.size())));
  };
  put(drive, "OURS1.DAT", pattern_bytes(9000, 'o'));
  drive.end_step();
  ASSERT_TRUE(drive.sync());
  // The other program: a drive of its own on the same bytes.
  ImageDrive other(memory, "other", true);
  put(other, "THEIRS.DAT", pattern_bytes(9000, 't'));
  put(drive, "OURS2.DAT", pattern_bytes(9000, 'p'));
  testing_support::write_image_bytes(image_, memory->bytes());
  EXPECT_EQ(fsck_complaints(image_), "");
  EXPECT_TRUE(mtype(image_, "::/THEIRS.DAT") == pattern_bytes(9000, 't'));
  EXPECT_TRUE(mtype(image_, "::/OURS2.DAT") == pattern_bytes(9000, 'p'));
}

// Folders nested `levels` deep under the root, each named `name`, in the
// order mmd makes them; the DOS path of the deepest is in `dos_path`.
std::vector<std::string> nested(const std::string& name, int levels,
                                std::string& dos_path) {
  std::vector<std::string> made;
  std::string at = "::";
  dos_path = "A:";
  for (int i = 0; i < levels; ++i) {
    at += "/" + name;
    dos_path += "\\" + name;
    made.push_back(at);
  }
  return made;
}

// The two paths of a rename hold more folder listings than the drive keeps
// at once: the rename still works in what it read, nothing freed under it.
TEST_F(ImageDrives, ARenameBetweenDeepTreesWorksInWhatItRead) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  std::string from, to;
  std::vector<std::string> mmd = {"mmd"};
  for (const char* name : {"A", "B"}) {
    std::string& deepest = *name == 'A' ? from : to;
    const std::vector<std::string> tree = nested(name, 24, deepest);
    mmd.insert(mmd.end(), tree.begin(), tree.end());
  }
  mtools(mmd);
  const std::string unix_from = from.substr(2);
  std::string source = "::" + unix_from + "/F";
  std::replace(source.begin(), source.end(), '\\', '/');
  mtools({"mcopy", host_file("f", "the only copy"), source});
  files();
  ASSERT_TRUE(fs_->rename((from + "\\F").c_str(), (to + "\\G").c_str()));
  EXPECT_EQ(fsck_complaints(image_), "");
  std::string target = "::" + to.substr(2) + "/G";
  std::replace(target.begin(), target.end(), '\\', '/');
  EXPECT_EQ(mtype(image_, target), "the only copy");
  EXPECT_EQ(read((from + "\\F").c_str()),
            "error " + std::to_string(int(Error::FileNotFound)));
}

// Damage in a chain past the clusters a file's size needs leaves the file
// readable to its size, as other systems read it, though not writable;
// damage within them is still an error. A folder whose chain breaks lists
// the entries of its sound clusters.
TEST_F(ImageDrives, DamagePastWhatIsNeededLeavesTheRestReadable) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  const std::string data = pattern_bytes(1500, 'd');  // clusters 2, 3, 4
  mtools({"mcopy", host_file("f", data), "::/F.DAT"});
  mtools({"mmd", "::/SUB"});  // cluster 5, grown to a second by its files
  for (int i = 0; i < 20; ++i)
    mtools({"mcopy", host_file("s", "s"), "::/SUB/S" + std::to_string(i)});
  // F.DAT's last cluster leads to a free cluster; SUB's first does too.
  ASSERT_TRUE(testing_support::set_fat_entries(image_, {{4, 2000}, {5, 2001}}));
  files();
  EXPECT_EQ(read("A:\\F.DAT"), data);
  EXPECT_EQ(fs_->open("A:\\F.DAT", 2).error, Error::DataError);
  std::string expected;
  for (int i = 0; i < 14; ++i)  // 16 slots, less "." and ".."
    expected += (i == 0 ? "S" : " S") + std::to_string(i);
  EXPECT_EQ(names("A:\\SUB\\*.*"), expected);
  EXPECT_EQ(read("A:\\SUB\\S3"), "s");
  EXPECT_EQ(fs_->make_directory("A:\\SUB\\MORE").error, Error::DataError);
  ASSERT_TRUE(testing_support::set_fat_entries(image_, {{3, 2000}}));
  files();
  EXPECT_EQ(read("A:\\F.DAT"),
            "error " + std::to_string(int(Error::DataError)));
}

// A file whose chain runs on past its size into another file's clusters:
// removing it (the end of a Move) frees only what its size needs, and the
// other file keeps its clusters.
TEST_F(ImageDrives, RemovingAFileFreesOnlyWhatItsSizeNeeds) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  const std::string f = pattern_bytes(1500, 'f');  // clusters 2, 3, 4
  const std::string g = pattern_bytes(1500, 'g');  // clusters 5, 6, 7
  mtools({"mcopy", host_file("f", f), "::/F.DAT"});
  mtools({"mcopy", host_file("g", g), "::/G.DAT"});
  ASSERT_TRUE(testing_support::set_fat_entries(image_, {{4, 6}}));
  files();
  EXPECT_EQ(read("A:\\F.DAT"), f);
  ASSERT_TRUE(fs_->remove("A:\\F.DAT"));
  EXPECT_EQ(read("A:\\G.DAT"), g);
  fs_.reset();
  EXPECT_EQ(fsck_complaints(image_), "");
  EXPECT_EQ(mtype(image_, "::/G.DAT"), g);
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// A drive whose image another program held is tried again once it is
// free, without a reload; an image no one may write is write-protected,
// even for root.
TEST_F(ImageDrives, ABusyImageIsTriedAgainAndAReadOnlyModeProtects) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  const int other = open(image_.c_str(), O_RDWR);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  files();
  EXPECT_EQ(fs_->open("A:\\X.TXT", 0).error, Error::NotReady);
  close(other);
  EXPECT_TRUE(write("A:\\X.TXT", "x"));
  EXPECT_EQ(read("A:\\X.TXT"), "x");
  ASSERT_EQ(chmod(image_.c_str(), 0444), 0);
  files();
  EXPECT_EQ(read("A:\\X.TXT"), "x");
  EXPECT_EQ(write("A:\\Y.TXT", "y").error, Error::WriteProtect);
  ImageDrive drive(image_, true);
  EXPECT_TRUE(drive.write_protected());
  fs_.reset();
  EXPECT_EQ(fsck_complaints(image_), "");
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// Entries other systems write: a name whose first byte is 05h (standing
// for E5h, the deleted mark) and a short name Linux shows in lower case
// (the case flags of byte 12) open like any other.
TEST_F(ImageDrives, NamesOtherSystemsWriteOpenLikeAnyOther) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  mtools({"mcopy", host_file("lower.txt", "lower"), "::/lower.txt"});
  mtools({"mcopy", host_file("x", "sigma"), "::/XIGMA.TXT"});
  std::vector<uint8_t> bytes = testing_support::image_bytes(image_);
  const size_t root = 19 * 512;
  ASSERT_EQ(bytes[root + 12] & 0x18, 0x18) << "mtools set no case flags";
  ASSERT_EQ(bytes[root + 32], 'X');
  bytes[root + 32] = 0x05;
  testing_support::write_image_bytes(image_, bytes);
  files();
  EXPECT_EQ(names("A:\\*.*"), "LOWER.TXT \xE5IGMA.TXT");
  EXPECT_EQ(read("A:\\LOWER.TXT"), "lower");
  EXPECT_EQ(read("A:\\\xE5IGMA.TXT"), "sigma");
  EXPECT_EQ(read("A:\\\xE5igma.txt"), "sigma");
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

DosPath dos_path(std::initializer_list<const char*> names) {
  DosPath path;
  for (const char* name : names) path.push_back(*parse_name(name, false));
  return path;
}

// Every entry of a folder a search finds: name, size, attributes.
std::string listing_of(Drive& drive, const DosPath& folder,
                       const char* pattern = "*.*") {
  SearchStep step;
  step.pattern = *parse_name(pattern, true);
  step.attributes = 0x16;
  std::string out;
  FoundEntry found;
  while (drive.find(folder, step, found))
    out += display_name(found.name) + " " + std::to_string(found.size) + " " +
           std::to_string(found.attributes) + "\n";
  return out;
}

// The drive keeps the folders it listed across its own writes (an image
// in memory keeps one mark, so no step reads them afresh): after each
// write they show what a drive mounted afresh on the same bytes reads,
// sizes written through a handle too, and a removed folder is not listed
// from clusters a file took.
TEST_F(ImageDrives, ListingsFollowTheDrivesOwnWrites) {
  ASSERT_FALSE(make_image(image_, 1440).empty());
  mtools({"mcopy", host_file("A long file name.txt", "long"), "::/"});
  mtools({"mmd", "::/SUB"});
  auto memory =
      std::make_shared<fat::MemoryImage>(testing_support::image_bytes(image_));
  ImageDrive drive(memory, "memory", true);
  const auto put = [&](const DosPath& path, const std::string& bytes,
                       bool append) {
    auto file = append ? drive.open(path, 1) : drive.create(path, 0);
    ASSERT_TRUE(file);
    if (append) {
      ASSERT_TRUE(file.value->seek(0, 2));
    }
    ASSERT_TRUE(
        file.value->write(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint16_t>(bytes.size())));
  };
  const DosPath root, sub = dos_path({"SUB"}), deep = dos_path({"SUB", "D"});
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Step> steps = {
      {"files into a folder past its first cluster",
       [&] {
         for (int i = 0; i < 20; ++i)
           put(dos_path({"SUB", ("F" + std::to_string(i)).c_str()}),
               std::string(static_cast<size_t>(i + 1), 'x'), false);
       }},
      {"appended through a handle",
       [&] {
         put(dos_path({"SUB", "F3"}), std::string(700, 'y'), true);
       }},
      {"emptied by a create",
       [&] {
         put(dos_path({"SUB", "F4"}), "", false);
       }},
      {"removed",
       [&] {
         ASSERT_TRUE(drive.remove(dos_path({"SUB", "F5"})));
       }},
      {"a removed slot taken again",
       [&] {
         put(dos_path({"SUB", "NEW"}), "new", false);
       }},
      {"renamed in place, a long name",
       [&] {
         ASSERT_TRUE(
             drive.rename(dos_path({"ALONGF~1.TXT"}), dos_path({"SHORT.TXT"})));
       }},
      {"moved to another folder",
       [&] {
         ASSERT_TRUE(drive.rename(dos_path({"SHORT.TXT"}),
                                  dos_path({"SUB", "MOVED.TXT"})));
       }},
      {"attributes",
       [&] {
         ASSERT_TRUE(drive.set_attributes(dos_path({"SUB", "F6"}),
                                          attr::kHidden | attr::kReadOnly));
       }},
      {"a folder listed, removed, its cluster taken by a file",
       [&] {
         ASSERT_TRUE(drive.make_directory(deep));
         EXPECT_EQ(listing_of(drive, deep).substr(0, 2), ". ");
         ASSERT_TRUE(drive.remove_directory(deep));
         put(dos_path({"DATA"}), std::string(512, '\0'), false);
         EXPECT_FALSE(drive.is_directory(deep));
       }},
      {"a label", [&] { ASSERT_TRUE(drive.set_volume_label("SOME LABEL")); }},
  };
  // Listed first, so that every step works on listings held.
  EXPECT_NE(listing_of(drive, sub), "");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    drive.begin_step();
    step.act();
    drive.end_step();
    ImageDrive fresh(memory, "fresh", true);
    for (const DosPath& folder : {root, sub}) {
      EXPECT_EQ(listing_of(drive, folder), listing_of(fresh, folder));
      // A plain name is looked up, not matched: the same answers.
      for (const char* name : {"F3", "F5", "NEW", "MOVED.TXT", "DATA", "D"})
        EXPECT_EQ(listing_of(drive, folder, name),
                  listing_of(fresh, folder, name))
            << name;
    }
  }
  testing_support::write_image_bytes(image_, memory->bytes());
  EXPECT_EQ(fsck_complaints(image_), "");
}

}  // namespace
}  // namespace dos

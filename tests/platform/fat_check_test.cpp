// The disk check on images filled by the host's tools and then damaged by
// editing their FATs and entries; repaired, fsck.fat finds them clean.
#include "platform/drives/fat/fat_check.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/dir_entry.h"
#include "platform/dos/hdr/fsinfo.h"
#include "platform/dos/hdr/lfn_entry.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/drives/fat/fat_directory.h"
#include "platform/drives/fat/fat_image.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace dos::fat {
namespace {

using testing_support::fsck_complaints;
using testing_support::mtype;
using testing_support::run_tool;
using testing_support::TempDir;

// An image in memory, mounted, written back to its file on demand.
class CheckedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::have_fat_tools())
      GTEST_SKIP() << "dosfstools and mtools are needed";
  }
  // A 1.44M image holding A.TXT (3 clusters), B.TXT (2), a folder with one
  // file, and a hidden file.
  void make(const std::vector<std::string>& mkfs = {}, unsigned kib = 1440) {
    path_ = dir_.path() + "/disk.img";
    std::remove(path_.c_str());  // a case of a table before
    ASSERT_FALSE(testing_support::make_image(path_, kib, mkfs).empty());
    put("A.TXT", std::string(1300, 'a'));
    put("B.TXT", std::string(700, 'b'));
    put("HIDDEN.SYS", "hidden\n");
    ASSERT_EQ(run_tool({"mattrib", "-i", path_, "+h", "::HIDDEN.SYS"}).status,
              0);
    ASSERT_EQ(run_tool({"mmd", "-i", path_, "::SUB"}).status, 0);
    put("SUB/C.TXT", "see\n");
    mount();
  }
  void put(const std::string& dos_path, const std::string& text) {
    const std::string host = dir_.write("host.tmp", text);
    ASSERT_EQ(run_tool({"mcopy", "-i", path_, host, "::" + dos_path}).status,
              0);
  }
  void mount() {
    image_ = std::make_unique<MemoryImage>(testing_support::image_bytes(path_));
    auto mounted = Volume::mount(*image_);
    ASSERT_TRUE(mounted);
    volume_ = mounted.value;
  }
  void save() { testing_support::write_image_bytes(path_, image_->bytes()); }
  // The root item of a name.
  Item item(const char* name) {
    Directory root = read_directory(*volume_, kRoot).value;
    for (const Item& it : items_of(root))
      if (display_name(it.entry.name) == name) return it;
    ADD_FAILURE() << name << " not found";
    return {};
  }
  std::vector<uint32_t> chain(const char* name) {
    return volume_->chain(item(name).entry.cluster).value;
  }
  void set_fat(uint32_t cluster, uint32_t value) {
    ASSERT_TRUE(volume_->set_entry(cluster, value));
    ASSERT_TRUE(volume_->flush());
  }
  // Changes a root entry's bytes in place.
  template <class Edit>
  void edit_entry(const char* name, Edit edit) {
    Directory root = read_directory(*volume_, kRoot).value;
    Slot slot = root.slots[item(name).slot];
    edit(slot.bytes.data());
    ASSERT_TRUE(write_slot(*volume_, slot));
  }
  // Changes a folder's slots (SUB's unless told), written back whole.
  template <class Edit>
  void edit_folder(Edit edit, const char* folder = "SUB") {
    Directory dir =
        read_directory(*volume_, folder ? item(folder).entry.cluster : kRoot)
            .value;
    edit(dir);
    for (const Slot& slot : dir.slots) ASSERT_TRUE(write_slot(*volume_, slot));
  }
  // Changes the boot sector, and its FAT32 backup alike.
  template <class Edit>
  void edit_boot(Edit edit) {
    const Bpb& bpb = volume_->bpb();
    for (uint32_t sector : {0u, uint32_t{bpb.backup_boot}}) {
      uint8_t boot[512];
      ASSERT_TRUE(volume_->read_sectors(sector, 1, boot));
      edit(boot);
      ASSERT_TRUE(volume_->write_sectors(sector, 1, boot));
      if (bpb.backup_boot == 0) break;
    }
  }
  uint32_t label_offset() const { return volume_->bpb().label_offset(); }
  // Flips bits of a byte of the first FAT sector, in every copy.
  void flip_fat_bits(uint32_t at, uint8_t bits) {
    const Bpb& bpb = volume_->bpb();
    for (uint32_t copy = 0; copy < bpb.fat_count; ++copy) {
      uint8_t sector[512];
      const uint32_t first = bpb.reserved_sectors + copy * bpb.sectors_per_fat;
      ASSERT_TRUE(volume_->read_sectors(first, 1, sector));
      sector[at] ^= bits;
      ASSERT_TRUE(volume_->write_sectors(first, 1, sector));
    }
  }
  static std::vector<Finding> kinds(const DiskCheck& check) {
    std::vector<Finding> out;
    for (const CheckFinding& p : check.findings) out.push_back(p.kind);
    return out;
  }
  // Checks without repairing (nothing may change), then repairs; the
  // repaired image must satisfy fsck.fat.
  DiskCheck check_and_repair() {
    const std::vector<uint8_t> before = image_->bytes();
    DiskCheck look = check_volume(*volume_, false);
    EXPECT_TRUE(image_->bytes() == before) << "a check without /F wrote";
    DiskCheck fixed = check_volume(*volume_, true);
    EXPECT_EQ(kinds(look), kinds(fixed));
    save();
    EXPECT_EQ(fsck_complaints(path_), "");
    mount();
    EXPECT_TRUE(check_volume(*volume_, false).findings.empty());
    return fixed;
  }

  TempDir dir_;
  std::string path_;
  std::unique_ptr<MemoryImage> image_;
  std::shared_ptr<Volume> volume_;
};

TEST_F(CheckedImage, ACleanDiskGivesItsRealFigures) {
  make();
  DiskCheck check = check_volume(*volume_, false);
  EXPECT_TRUE(check.findings.empty());
  EXPECT_EQ(check.cluster_bytes, 512u);
  EXPECT_EQ(check.total_clusters, 2847u);
  EXPECT_EQ(check.hidden_files, 1u);
  EXPECT_EQ(check.hidden_bytes, 512u);
  EXPECT_EQ(check.directories, 1u);
  EXPECT_EQ(check.directory_bytes, 512u);
  EXPECT_EQ(check.user_files, 3u);  // A, B and SUB\C
  EXPECT_EQ(check.user_bytes, (3u + 2u + 1u) * 512u);
  std::string listing = run_tool({"mdir", "-i", path_, "::"}).output;
  std::erase(listing, ' ');
  EXPECT_NE(
      listing.find(std::to_string(check.free_clusters * 512) + "bytesfree"),
      std::string::npos)
      << listing;
}

TEST_F(CheckedImage, LostChainsBecomeFilesInTheRoot) {
  make();
  set_fat(2000, 2001);
  set_fat(2001, volume_->end_mark());
  set_fat(2100, volume_->end_mark());
  set_fat(2200, 2200);  // a chain that comes round to itself
  save();
  ASSERT_NE(fsck_complaints(path_), "");
  DiskCheck check = check_and_repair();
  ASSERT_EQ(kinds(check), std::vector<Finding>{Finding::LostChains});
  EXPECT_EQ(check.findings[0].amount, 4u);
  EXPECT_EQ(check.findings[0].count, 3u);
  EXPECT_TRUE(check.findings[0].repaired);
  EXPECT_EQ(check.user_files, 3u + 3u);
  const std::string listing =
      run_tool({"mdir", "-b", "-i", path_, "::"}).output;
  for (const char* name : {"FILE0000.CHK", "FILE0001.CHK", "FILE0002.CHK"})
    EXPECT_NE(listing.find(name), std::string::npos) << listing;
  EXPECT_EQ(mtype(path_, "::A.TXT"), std::string(1300, 'a'));
}

TEST_F(CheckedImage, ACrossLinkIsUndoneByCopying) {
  make();
  const std::vector<uint32_t> a = chain("A.TXT");
  const std::vector<uint32_t> b = chain("B.TXT");
  set_fat(b[0], a[1]);  // B runs into A's second cluster; its own is lost
  save();
  DiskCheck check = check_and_repair();
  EXPECT_EQ(kinds(check),
            (std::vector<Finding>{Finding::CrossLinked, Finding::CrossLinked,
                                  Finding::LostChains}));
  EXPECT_EQ(check.findings[0].path, "A.TXT");  // the file that holds it
  EXPECT_EQ(check.findings[1].path, "B.TXT");
  EXPECT_EQ(check.findings[0].amount, a[1]);
  EXPECT_EQ(mtype(path_, "::A.TXT"), std::string(1300, 'a'));
  EXPECT_EQ(mtype(path_, "::B.TXT"),
            std::string(512, 'b') + std::string(700 - 512, 'a'));
  EXPECT_EQ(mtype(path_, "::FILE0000.CHK"),
            std::string(700 - 512, 'b') + std::string(1024 - 700, '\0'));
}

TEST_F(CheckedImage, SizesAreMadeToMatchTheirChains) {
  make();
  edit_entry("A.TXT",
             [](uint8_t* e) { put32(e + dir_entry::kFileSize, 9000); });
  edit_entry("B.TXT", [](uint8_t* e) { put32(e + dir_entry::kFileSize, 100); });
  save();
  DiskCheck check = check_and_repair();
  EXPECT_EQ(kinds(check),
            (std::vector<Finding>{Finding::SizeWrong, Finding::SizeWrong}));
  EXPECT_EQ(check.findings[0].amount, 3u * 512u);
  EXPECT_EQ(mtype(path_, "::B.TXT"), std::string(100, 'b'));
  EXPECT_EQ(mtype(path_, "::A.TXT").substr(0, 1300), std::string(1300, 'a'));
}

TEST_F(CheckedImage, ChainsThatLoopOrLeaveTheDiskAreEnded) {
  make();
  const std::vector<uint32_t> a = chain("A.TXT");
  const std::vector<uint32_t> b = chain("B.TXT");
  set_fat(a[1], a[0]);   // A comes round after two clusters
  set_fat(b[0], 0xFF0);  // B leaves the data area after one
  save();
  DiskCheck check = check_and_repair();
  EXPECT_EQ(kinds(check),
            (std::vector<Finding>{Finding::BadChain, Finding::BadChain,
                                  Finding::LostChains}));
  EXPECT_EQ(check.findings[0].amount, 2u);
  EXPECT_EQ(mtype(path_, "::A.TXT"), std::string(1024, 'a'));
  EXPECT_EQ(mtype(path_, "::B.TXT"), std::string(512, 'b'));
}

TEST_F(CheckedImage, DifferingCopiesAndBadEntriesAreMended) {
  make();
  const Bpb& bpb = volume_->bpb();
  uint8_t sector[512];
  ASSERT_TRUE(volume_->read_sectors(bpb.reserved_sectors + bpb.sectors_per_fat,
                                    1, sector));
  sector[100] ^= 0x5A;
  ASSERT_TRUE(volume_->write_sectors(bpb.reserved_sectors + bpb.sectors_per_fat,
                                     1, sector));
  edit_entry("B.TXT", [](uint8_t* e) { e[1] = '?'; });
  save();
  DiskCheck check = check_and_repair();
  EXPECT_EQ(kinds(check), (std::vector<Finding>{Finding::FatCopiesDiffer,
                                                Finding::BadEntry}));
  EXPECT_EQ(mtype(path_, "::B_.TXT"), std::string(700, 'b'));
}

TEST_F(CheckedImage, Fat32FreeCountAndLostClustersAreMended) {
  make({"-F", "32", "-s", "1"}, 40 * 1024);
  set_fat(5000, volume_->end_mark());
  const Bpb& bpb = volume_->bpb();
  uint8_t info[512];
  ASSERT_TRUE(volume_->read_sectors(bpb.fsinfo_sector, 1, info));
  put32(info + fsinfo::kFreeCount, 12);
  ASSERT_TRUE(volume_->write_sectors(bpb.fsinfo_sector, 1, info));
  save();
  mount();
  DiskCheck check = check_and_repair();
  EXPECT_EQ(kinds(check), (std::vector<Finding>{Finding::FreeCountWrong,
                                                Finding::LostChains}));
  EXPECT_EQ(mtype(path_, "::SUB/C.TXT"), "see\n");
}

TEST_F(CheckedImage, AFolderThatHoldsItselfIsRemoved) {
  make();
  ASSERT_EQ(run_tool({"mmd", "-i", path_, "::SUB/LOOP"}).status, 0);
  mount();
  const uint32_t sub = item("SUB").entry.cluster;
  Directory folder = read_directory(*volume_, sub).value;
  for (const Item& it : items_of(folder)) {
    if (display_name(it.entry.name) != "LOOP") continue;
    Slot slot = folder.slots[it.slot];
    put16(slot.bytes.data() + dir_entry::kClusterLow,
          static_cast<uint16_t>(sub));
    ASSERT_TRUE(write_slot(*volume_, slot));
  }
  save();
  DiskCheck check = check_and_repair();
  EXPECT_EQ(kinds(check),
            (std::vector<Finding>{Finding::CrossLinked, Finding::CrossLinked,
                                  Finding::LostChains}));
  EXPECT_EQ(check.findings[1].path, "SUB\\LOOP\\");
  EXPECT_EQ(mtype(path_, "::SUB/C.TXT"), "see\n");
}

// Long-name entries of no file: a piece whose start a cut-short delete
// left, and a long name whose short entry another system renamed. Each
// folder is named with how many; /F removes them and keeps the files.
TEST_F(CheckedImage, LongNamesOfNoFileAreRemoved) {
  make();
  put("A long file name.txt", "root");
  put("SUB/Another long name.txt", "sub");
  mount();
  edit_entry("ALONGF~1.TXT", [](uint8_t* e) { std::memcpy(e, "SHORT   ", 8); });
  const uint32_t sub = item("SUB").entry.cluster;
  Directory folder = read_directory(*volume_, sub).value;
  for (const Item& it : items_of(folder)) {
    if (it.first == it.slot) continue;
    Slot start = folder.slots[it.first];
    start.bytes[0] = dir_entry::kDeleted;
    ASSERT_TRUE(write_slot(*volume_, start));
  }
  save();
  const auto fsck_names = [this] {
    const std::string said = run_tool({"fsck.fat", "-n", path_}).output;
    return said.find("Wrong checksum") != std::string::npos &&
           said.find("fragment") != std::string::npos;
  };
  ASSERT_TRUE(fsck_names());
  const DiskCheck check = check_and_repair();
  ASSERT_EQ(kinds(check), (std::vector<Finding>{Finding::LongNameFragment,
                                                Finding::LongNameFragment}));
  EXPECT_EQ(check.findings[0].path, "");
  EXPECT_EQ(check.findings[0].amount, 2u);
  EXPECT_EQ(check.findings[1].path, "SUB\\");
  EXPECT_EQ(check.findings[1].amount, 1u);
  EXPECT_EQ(run_tool({"fsck.fat", "-n", path_}).output.find("long file name"),
            std::string::npos);
  EXPECT_EQ(mtype(path_, "::SHORT.TXT"), "root");
  EXPECT_EQ(mtype(path_, "::SUB/ANOTHE~1.TXT"), "sub");
}

// Slots past the end mark are never entries: a file the repair adds there
// must not bring the bytes after it to light.
TEST_F(CheckedImage, LeftoversPastTheEndMarkStayHidden) {
  make();
  Directory root = read_directory(*volume_, kRoot).value;
  const size_t end = items_of(root).size() + 1;  // a slot past the end mark
  Slot leftover = root.slots[end];
  std::memcpy(leftover.bytes.data(), "OLD?ENTRYXX\x10", 12);
  ASSERT_TRUE(write_slot(*volume_, leftover));
  set_fat(2500, volume_->end_mark());
  save();
  const DiskCheck check = check_and_repair();
  EXPECT_EQ(kinds(check), std::vector<Finding>{Finding::LostChains});
  EXPECT_EQ(run_tool({"mdir", "-b", "-i", path_, "::"}).output.find("OLD"),
            std::string::npos);
}

// Two entries of one name: the later one is renamed as fsck.fat renames
// it, so that both files can be read, the long name staying its own.
TEST_F(CheckedImage, TheSecondEntryOfANameIsRenamed) {
  make();
  put("SUB/first long name.txt", "first");
  put("SUB/second long name.txt", "second");
  mount();
  edit_entry("B.TXT", [](uint8_t* e) { std::memcpy(e, "A       TXT", 11); });
  // The second long-named file takes the first one's short name, its long
  // name made to match it, as a system that gives a name twice leaves it.
  edit_folder([](Directory& dir) {
    const std::vector<Item> items = items_of(dir);
    const auto named = [&](const char16_t* name) {
      return *std::find_if(items.begin(), items.end(),
                           [&](const Item& i) { return i.long_name == name; });
    };
    const Name11 taken = named(u"first long name.txt").entry.name;
    const Item second = named(u"second long name.txt");
    std::copy(taken.begin(), taken.end(), dir.slots[second.slot].bytes.begin());
    for (size_t i = second.first; i < second.slot; ++i)
      dir.slots[i].bytes[lfn::kChecksum] = lfn_checksum(taken);
  });
  save();
  ASSERT_NE(fsck_complaints(path_), "");
  const DiskCheck check = check_and_repair();
  ASSERT_EQ(kinds(check), (std::vector<Finding>{Finding::DuplicateName,
                                                Finding::DuplicateName}));
  EXPECT_EQ(check.findings[0].path, "A.TXT");
  EXPECT_EQ(check.findings[0].name, "FSCK0000.000");
  EXPECT_EQ(check.findings[1].path.substr(0, 4), "SUB\\");
  EXPECT_EQ(mtype(path_, "::A.TXT"), std::string(1300, 'a'));
  EXPECT_EQ(mtype(path_, "::FSCK0000.000"), std::string(700, 'b'));
  EXPECT_EQ(mtype(path_, "::SUB/first long name.txt"), "first");
  EXPECT_EQ(mtype(path_, "::SUB/second long name.txt"), "second");
}

// Bad names that mend to one name still get one each, past the ten the
// digits give, so that no name is there twice after the repair.
TEST_F(CheckedImage, BadNamesMendToNamesOfTheirOwn) {
  make();
  const std::string bad = "*+,:;<=>?[]|";
  for (size_t i = 0; i < bad.size(); ++i)
    put("BAD" + std::to_string(i) + ".TXT", std::to_string(i));
  mount();
  for (size_t i = 0; i < bad.size(); ++i) {
    const std::string name = "BAD" + std::to_string(i) + ".TXT";
    edit_entry(name.c_str(), [&](uint8_t* e) {
      std::memcpy(e, "B       TXT", 11);
      e[1] = static_cast<uint8_t>(bad[i]);
    });
  }
  save();
  const DiskCheck check = check_and_repair();
  EXPECT_EQ(kinds(check), std::vector<Finding>(bad.size(), Finding::BadEntry));
  std::string listing = run_tool({"mdir", "-b", "-i", path_, "::"}).output;
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3 + 12)
      << listing;
}

// A folder begins with "." and "..", naming itself and its parent, and the
// root holds neither: each way of breaking that is mended, nothing lost.
TEST_F(CheckedImage, DotEntriesAreMadeTheFirstTwoOfTheirFolder) {
  const struct {
    const char* what;
    const char* folder;  // nullptr for the root
    void (*edit)(Directory&);
  } cases[] = {
      {"dot after a file", "SUB",
       [](Directory& d) { std::swap(d.slots[0].bytes, d.slots[2].bytes); }},
      {"no dot-dot", "SUB",
       [](Directory& d) { d.slots[1].bytes[0] = dir_entry::kDeleted; }},
      {"dot-dot names another folder", "SUB",
       [](Directory& d) {
         put16(d.slots[1].bytes.data() + dir_entry::kClusterLow, 2);
       }},
      {"a second dot", "SUB",
       [](Directory& d) { d.slots[3].bytes = d.slots[0].bytes; }},
      {"a dot in the root", nullptr,
       [](Directory& d) {
         const size_t end = items_of(d).size();
         d.slots[end].bytes.fill(0);
         std::memcpy(d.slots[end].bytes.data(), ".          \x10", 12);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make();
    edit_folder(c.edit, c.folder);
    save();
    ASSERT_NE(fsck_complaints(path_), "");
    const DiskCheck check = check_and_repair();
    ASSERT_EQ(kinds(check), std::vector<Finding>{Finding::DotsMisplaced});
    EXPECT_EQ(check.findings[0].path, c.folder ? "SUB\\" : "");
    EXPECT_EQ(mtype(path_, "::SUB/C.TXT"), "see\n");
    EXPECT_EQ(mtype(path_, "::A.TXT"), std::string(1300, 'a'));
  }
}

// The volume's own records: the media byte in the FAT, the marks another
// system leaves on a volume it has not closed, the boot sector's copy of
// the label (the root's entry is the label).
TEST_F(CheckedImage, TheVolumesOwnRecordsAreMended) {
  const auto in_use = [this] {
    edit_boot([](uint8_t* b) { b[boot::kVolumeState] |= boot::kStateInUse; });
  };
  const auto boot_label = [this](const char* label) {
    const uint32_t at = label_offset();
    edit_boot([&](uint8_t* b) { std::memcpy(b + at, label, 11); });
  };
  const struct {
    const char* what;
    std::vector<std::string> mkfs;
    unsigned kib;
    Finding kind;
    std::function<void()> edit;
  } cases[] = {
      {"media byte",
       {},
       1440,
       Finding::MediaByteWrong,
       [this] { flip_fat_bits(0, 0x08); }},
      {"FAT12 in use", {}, 1440, Finding::NotClosed, in_use},
      {"FAT16 in use", {"-F", "16"}, 16384, Finding::NotClosed, in_use},
      {"FAT16 not shut down cleanly",
       {"-F", "16"},
       16384,
       Finding::NotClosed,
       [this] { flip_fat_bits(3, 0x80); }},
      {"FAT32 not shut down cleanly",
       {"-F", "32"},
       40960,
       Finding::NotClosed,
       [this] { flip_fat_bits(7, 0x08); }},
      {"labels differ",
       {"-n", "ROOTLAB"},
       1440,
       Finding::LabelsDiffer,
       [&] { boot_label("BOOTLAB    "); }},
      {"label in the boot sector only",
       {},
       1440,
       Finding::LabelsDiffer,
       [&] { boot_label("BOOTLAB    "); }},
      {"FAT32 label in the boot sector only",
       {"-F", "32"},
       40960,
       Finding::LabelsDiffer,
       [&] { boot_label("BOOTLAB    "); }},
      {"label in the root only",
       {"-n", "ROOTLAB"},
       1440,
       Finding::LabelsDiffer,
       [&] { boot_label("NO NAME    "); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make(c.mkfs, c.kib);
    c.edit();
    save();
    mount();
    ASSERT_EQ(kinds(check_volume(*volume_, false)),
              std::vector<Finding>{c.kind});
    const DiskCheck check = check_and_repair();
    EXPECT_TRUE(check.findings[0].repaired);
    const std::string label =
        run_tool({"mlabel", "-s", "-i", path_, "::"}).output;
    const bool labelled = !c.mkfs.empty() && c.mkfs[0] == "-n";
    EXPECT_NE(label.find(labelled ? "ROOTLAB" : "has no label"),
              std::string::npos)
        << label;
  }
}

// A volume left open stays marked so while a folder cannot be read: the
// check that would close it did not see everything.
TEST_F(CheckedImage, AVolumeStaysOpenWhileAFolderCannotBeRead) {
  make({"-F", "16"}, 16 * 1024);
  put("FILLER.DAT", std::string(15'000'000, 'f'));
  ASSERT_EQ(run_tool({"mmd", "-i", path_, "::LAST"}).status, 0);
  ASSERT_EQ(run_tool({"mdel", "-i", path_, "::FILLER.DAT"}).status, 0);
  mount();
  const uint64_t cut = volume_->cluster_offset(item("LAST").entry.cluster);
  std::vector<uint8_t> bytes = image_->bytes();
  bytes[boot::kVolumeState] |= boot::kStateInUse;
  bytes.resize(cut);
  image_ = std::make_unique<MemoryImage>(bytes);
  volume_ = Volume::mount(*image_).value;
  const DiskCheck check = check_volume(*volume_, true);
  ASSERT_EQ(kinds(check), (std::vector<Finding>{Finding::NotClosed,
                                                Finding::FolderUnreadable}));
  EXPECT_FALSE(check.findings[0].repaired);
  EXPECT_EQ(image_->bytes()[boot::kVolumeState] & boot::kStateInUse,
            boot::kStateInUse);
}

// The figures add up to the total on every FAT type; FAT32's root takes
// clusters of a folder.
TEST_F(CheckedImage, TheFiguresAddUpOnEveryFatType) {
  for (const char* fat : {"12", "16", "32"}) {
    SCOPED_TRACE(fat);
    const bool fat32 = fat[0] == '3';
    make({"-F", fat}, fat32                            ? 40 * 1024
                      : fat[0] == '1' && fat[1] == '6' ? 16 * 1024
                                                       : 1440);
    const DiskCheck c = check_volume(*volume_, false);
    EXPECT_TRUE(c.findings.empty());
    EXPECT_EQ(c.hidden_bytes + c.directory_bytes + c.user_bytes + c.bad_bytes +
                  c.free_bytes(),
              c.total_bytes());
    EXPECT_EQ(c.directories, fat32 ? 2u : 1u);
  }
}

}  // namespace
}  // namespace dos::fat

namespace dos::fat {
namespace {

// The peak memory of this process so far, in KiB.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs work in a child process, which starts with the parent's memory in
// use as its peak; the child's peak in KiB, -1 when the work failed.
template <class Work>
long in_child(Work work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const long peak = work() ? peak_kib() : -1;
    _exit(write(fds[1], &peak, sizeof peak) == sizeof peak ? 0 : 1);
  }
  close(fds[1]);
  long peak = -1;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return peak;
}

// A tree deeper than any DOS path, made by mmd: fsck.fat finds it clean,
// and so does the check, to the bottom.
TEST_F(CheckedImage, ATreeOfAnyDepthIsWalkedToTheBottom) {
  path_ = dir_.path() + "/deep.img";
  ASSERT_FALSE(testing_support::make_image(path_, 1440).empty());
  std::vector<std::string> mmd = {"mmd", "-i", path_};
  std::string at = "::";
  for (int level = 0; level < 36; ++level) mmd.push_back(at += "/L");
  ASSERT_EQ(run_tool(mmd).status, 0);
  put(at.substr(2) + "/BOTTOM.TXT", "bottom");
  ASSERT_EQ(fsck_complaints(path_), "");
  mount();
  const DiskCheck fixed = check_and_repair();
  EXPECT_TRUE(fixed.findings.empty()) << fixed.findings.front().path;
  EXPECT_EQ(fixed.directories, 36u);
  EXPECT_EQ(fixed.user_files, 1u);
  EXPECT_EQ(mtype(path_, at + "/BOTTOM.TXT"), "bottom");
}

// An image cut short: the folder whose clusters are gone is named, and
// nothing it may hold is taken for lost or freed, even under repair.
TEST_F(CheckedImage, WhatAFolderThatCannotBeReadHoldsIsLeftAlone) {
  make();
  for (int i = 0; i < 30; ++i) put("SUB/F" + std::to_string(i), "f");
  mount();
  const uint32_t sub = item("SUB").entry.cluster;
  std::vector<uint8_t> bytes = image_->bytes();
  bytes.resize(volume_->cluster_offset(sub));  // SUB's clusters and after
  image_ = std::make_unique<MemoryImage>(bytes);
  volume_ = Volume::mount(*image_).value;
  ASSERT_TRUE(volume_);
  const DiskCheck fixed = check_volume(*volume_, true);
  ASSERT_FALSE(fixed.findings.empty());
  EXPECT_EQ(fixed.findings.front().path, "SUB\\");
  EXPECT_EQ(fixed.findings.front().kind, Finding::FolderUnreadable);
  EXPECT_FALSE(fixed.findings.front().repaired);
  const std::vector<Finding> found = kinds(fixed);
  EXPECT_EQ(std::count(found.begin(), found.end(), Finding::LostChains), 0);
  EXPECT_TRUE(image_->bytes() == bytes) << "a repair changed what it missed";
}

// A sparse FAT32 image of a few kilobytes whose boot sector claims 268
// million clusters and whose root chain comes round (2 -> 3 -> 2): a
// listing and a check cost what the image holds, not what it claims.
TEST_F(CheckedImage, AHugeClaimOnATinyImageCostsLittle) {
  constexpr uint32_t kClusters = 268000000;
  constexpr uint32_t kFatSectors = (uint64_t{kClusters} + 2) * 4 / 512 + 1;
  constexpr uint32_t kTotal = 32 + 2 * kFatSectors + kClusters;
  path_ = dir_.path() + "/sparse.img";
  std::vector<uint8_t> boot(512);
  boot[0] = 0xEB, boot[1] = 0x58, boot[2] = 0x90;
  put16(&boot[11], 512);
  boot[13] = 1;
  put16(&boot[14], 32);
  boot[16] = 2;
  boot[21] = 0xF8;
  put32(&boot[32], kTotal);
  put32(&boot[36], kFatSectors);
  put32(&boot[44], 2);
  put16(&boot[48], 1);
  boot[510] = 0x55, boot[511] = 0xAA;
  const uint8_t fat[16] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F,
                           3,    0,    0,    0,    2,    0,    0,    0};
  {
    FILE* out = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(boot.data(), 1, boot.size(), out);
    std::fseek(out, 32 * 512, SEEK_SET);
    std::fwrite(fat, 1, sizeof fat, out);
    std::fclose(out);
    ASSERT_EQ(truncate(path_.c_str(), off_t{kTotal} * 512), 0);
  }
  const long before = peak_kib();
  const long grown = in_child([this] {
    OpenFailure failure{};
    std::unique_ptr<HostImage> image = HostImage::open(path_, -1, failure);
    if (!image) return false;
    auto volume = Volume::mount(*image);
    if (!volume) return false;
    Result<Directory> root = read_directory(*volume.value, kRoot);
    if (!root || root.value.clusters.size() != 2) return false;
    if (!volume.value->free_clusters()) return false;
    const DiskCheck look = check_volume(*volume.value, false);
    return !look.findings.empty() && look.free_clusters == kClusters - 2;
  });
  ASSERT_GE(grown, 0) << "the child failed";
  EXPECT_LT(grown - before, 200 * 1024) << "KiB of memory at most";
}

}  // namespace
}  // namespace dos::fat

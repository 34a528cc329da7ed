// FAT volumes made by the host's mkfs.fat and mtools: found, typed and
// read; chains followed with their guards; FAT changes reach every copy.
#include "platform/drives/fat/fat_volume.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/little_endian.h"
#include "platform/dos/hdr/partition.h"
#include "platform/drives/fat/fat_check.h"
#include "platform/drives/fat/fat_directory.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"
#include "tests/support/stopping_image.h"

namespace dos::fat {
namespace {

using testing_support::fsck_complaints;
using testing_support::make_image;
using testing_support::run_tool;
using testing_support::TempDir;

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FatVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::have_fat_tools())
      GTEST_SKIP() << "mkfs.fat, fsck.fat and mtools are not installed";
  }
  std::string image(const std::string& name) const {
    return dir_.path() + "/" + name;
  }
  // Mounts an image file from memory, kept in image_.
  Result<std::shared_ptr<Volume>> mount(const std::string& path) {
    memory_ = std::make_unique<MemoryImage>(slurp(path));
    return Volume::mount(*memory_);
  }
  TempDir dir_;
  std::unique_ptr<MemoryImage> memory_;
};

struct Geometry {
  unsigned kilobytes;
  std::vector<std::string> mkfs_args;
  FatType type;
  unsigned diskette;  // kilobytes of the standard diskette, 0 for none
};

TEST_F(FatVolume, RecognisesTheDisketteSizesAndTheFatTypes) {
  const std::vector<Geometry> cases = {
      {160,
       {"-M", "0xFE", "-s", "1", "-r", "64", "-g", "1/8"},
       FatType::Fat12,
       160},
      {180,
       {"-M", "0xFC", "-s", "1", "-r", "64", "-g", "1/9"},
       FatType::Fat12,
       180},
      {320,
       {"-M", "0xFF", "-s", "2", "-r", "112", "-g", "2/8"},
       FatType::Fat12,
       320},
      {360, {}, FatType::Fat12, 360},
      {720, {}, FatType::Fat12, 720},
      {1200, {}, FatType::Fat12, 1200},
      {1440, {}, FatType::Fat12, 1440},
      {2880, {}, FatType::Fat12, 2880},
      {16384, {"-F", "16"}, FatType::Fat16, 0},
      {66000, {"-F", "32"}, FatType::Fat32, 0},
  };
  for (const Geometry& g : cases) {
    SCOPED_TRACE(g.kilobytes);
    const std::string path = image(std::to_string(g.kilobytes) + ".img");
    ASSERT_FALSE(make_image(path, g.kilobytes, g.mkfs_args).empty());
    auto volume = mount(path);
    ASSERT_TRUE(volume);
    const Bpb& bpb = volume.value->bpb();
    EXPECT_EQ(bpb.type, g.type);
    EXPECT_EQ(uint64_t{bpb.total_sectors} * 512, g.kilobytes * 1024ull);
    const DisketteFormat* d = diskette_format_of(bpb);
    EXPECT_EQ(d != nullptr ? d->kilobytes : 0, g.diskette);
    auto free = volume.value->free_clusters();
    ASSERT_TRUE(free);
    // Only the root of FAT32 takes a cluster.
    EXPECT_EQ(free.value, bpb.clusters - (g.type == FatType::Fat32));
  }
}

// An MBR disk: one partition of the given type at sector 2048.
std::vector<uint8_t> mbr_disk(const std::vector<uint8_t>& volume,
                              uint8_t type) {
  std::vector<uint8_t> disk(2048 * 512, 0);
  uint8_t* e = disk.data() + mbr::kTable + mbr::kEntrySize;  // second slot
  e[mbr::kType] = type;
  put32(e + mbr::kFirstLba, 2048);
  put32(e + mbr::kSectorCount, static_cast<uint32_t>(volume.size() / 512));
  disk[boot::kSignature] = boot::kSignature0;
  disk[boot::kSignature + 1] = boot::kSignature1;
  disk.insert(disk.end(), volume.begin(), volume.end());
  return disk;
}

TEST_F(FatVolume, FindsTheFirstFatPartitionOfAnMbrDisk) {
  const std::string path = image("part.img");
  ASSERT_FALSE(make_image(path, 40000, {"-F", "32"}).empty());
  const std::vector<uint8_t> fs = slurp(path);
  for (int type : {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x83}) {
    SCOPED_TRACE(type);
    MemoryImage disk(mbr_disk(fs, static_cast<uint8_t>(type)));
    uint64_t offset = 0;
    Result<Bpb> bpb = find_volume(disk, offset);
    if (type == 0x83) {
      EXPECT_EQ(bpb.error, Error::UnknownMedia);
      continue;
    }
    ASSERT_TRUE(bpb);
    EXPECT_EQ(offset, 2048u * 512);
    EXPECT_EQ(bpb.value.type, FatType::Fat32);
  }
}

TEST_F(FatVolume, FollowsAChainAndListsLongNamesOfOtherSystems) {
  const std::string path = image("a.img");
  ASSERT_FALSE(make_image(path, 1440).empty());
  const std::string data(5000, 'x');
  TempDir host;
  const std::string file = host.write("A long file name.txt", data);
  ASSERT_EQ(run_tool({"mcopy", "-i", path, file, "::/"}).status, 0);
  ASSERT_EQ(run_tool({"mcopy", "-i", path, file, "::/SHORT.TXT"}).status, 0);
  ASSERT_EQ(run_tool({"mdel", "-i", path, "::/SHORT.TXT"}).status, 0);
  auto volume = mount(path);
  ASSERT_TRUE(volume);
  auto root = read_directory(*volume.value, kRoot);
  ASSERT_TRUE(root);
  const std::vector<Item> items = items_of(root.value);
  ASSERT_EQ(items.size(), 1u);  // the deleted one is gone
  EXPECT_EQ(items[0].long_name, u"A long file name.txt");
  EXPECT_EQ(std::string(items[0].entry.name.data(), 11), "ALONGF~1TXT");
  EXPECT_LT(items[0].first, items[0].slot);
  auto chain = volume.value->chain(items[0].entry.cluster);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain.value.size(), (data.size() + 511) / 512);
}

TEST_F(FatVolume, ChainsThatLoopOrLeaveTheDiskAreErrors) {
  const std::string path = image("a.img");
  ASSERT_FALSE(make_image(path, 1440).empty());
  const struct {
    uint32_t first;
    std::vector<std::pair<uint32_t, uint32_t>> links;
  } cases[] = {
      {5, {{5, 5}}},                  // itself
      {5, {{5, 6}, {6, 7}, {7, 5}}},  // a ring
      {5, {{5, 4000}}},               // past the last cluster
      {5, {{5, 1}}},                  // a reserved number
      {5, {{5, 0}}},                  // into a free cluster
      {5, {{5, 0xFF7}}},              // a bad cluster
      {1, {}},                        // not a data cluster at all
  };
  for (const auto& c : cases) {
    // Each case on the image as made: the links stay in the cache, unflushed.
    auto volume = mount(path);
    ASSERT_TRUE(volume);
    Volume& v = *volume.value;
    for (auto [from, to] : c.links) ASSERT_TRUE(v.set_entry(from, to));
    EXPECT_EQ(v.chain(c.first).error, Error::DataError);
    EXPECT_TRUE(v.free_chain(c.first));  // stops, too
  }
}

TEST_F(FatVolume, WritesEveryFatCopyAndKeepsTheFsinfoCount) {
  for (const char* type : {"12", "16", "32"}) {
    SCOPED_TRACE(type);
    const std::string path = image(std::string("w") + type + ".img");
    ASSERT_FALSE(make_image(path, 40000, {"-F", type}).empty());
    OpenFailure failure{};
    auto host = HostImage::open(path, -1, failure);
    ASSERT_TRUE(host);
    auto volume = Volume::mount(*host);
    ASSERT_TRUE(volume);
    Volume& v = *volume.value;
    const uint32_t free_before = v.free_clusters().value;
    auto first = v.allocate(3, 0);
    ASSERT_TRUE(first);
    ASSERT_TRUE(v.flush());
    EXPECT_EQ(v.free_clusters().value, free_before - 3);
    for (uint8_t copy = 0; copy < v.bpb().fat_count; ++copy)
      EXPECT_TRUE(v.is_end(
          v.entry_in_copy(copy, v.chain(first.value).value.back()).value));
    // Claimed clusters no entry owns are lost: the oracle sees them.
    EXPECT_NE(fsck_complaints(path), "");
    ASSERT_TRUE(v.free_chain(first.value));
    ASSERT_TRUE(v.flush());
    EXPECT_EQ(fsck_complaints(path), "");
  }
}

// A FAT12 entry that lies across two FAT sectors (cluster 341 of a 1.44M
// diskette) is never half written, whichever write is the last: the chain
// that grows into it still ends where it ended, or runs whole into the
// new clusters, in every copy.
TEST_F(FatVolume, AFat12EntryAcrossTwoSectorsIsNeverTorn) {
  const std::string path = image("a.img");
  ASSERT_FALSE(make_image(path, 1440).empty());
  ASSERT_TRUE(mount(path));
  {
    auto v = Volume::mount(*memory_).value;
    for (uint32_t c = 2; c < 340; ++c) ASSERT_TRUE(v->set_entry(c, c + 1));
    ASSERT_TRUE(v->set_entry(340, v->end_mark()));
    ASSERT_TRUE(v->flush());
  }
  const std::vector<uint8_t> base = memory_->bytes();
  for (size_t limit = 0;; ++limit) {
    SCOPED_TRACE(limit);
    auto inner = std::make_shared<MemoryImage>(base);
    testing_support::StoppingImage stopping(inner, limit);
    auto v = Volume::mount(stopping).value;
    ASSERT_EQ(v->allocate(2, 340).value, 341u);
    (void)v->flush();
    auto after = Volume::mount(*inner).value;
    for (uint8_t copy = 0; copy < 2; ++copy) {
      const uint32_t link = after->entry_in_copy(copy, 340).value;
      const uint32_t torn = after->entry_in_copy(copy, 341).value;
      EXPECT_TRUE(torn == 0 || torn == 342) << torn;
      if (link == 341) {
        EXPECT_EQ(torn, 342u);
        EXPECT_TRUE(after->is_end(after->entry_in_copy(copy, 342).value));
      } else {
        EXPECT_TRUE(after->is_end(link)) << link;
      }
    }
    if (stopping.asked() <= limit) break;  // every write was taken
  }
}

// A FAT32 volume that keeps FAT 2 active without mirroring: files are
// chained in that FAT alone, the other copy stays as it was, and CHKDSK
// never copies it over the active one.
TEST_F(FatVolume, WithoutMirroringOnlyTheActiveFatIsUsed) {
  const std::string path = image("a.img");
  ASSERT_FALSE(make_image(path, 40000, {"-F", "32"}).empty());
  std::vector<uint8_t> bytes = slurp(path);
  for (uint32_t sector : {0u, 6u})
    put16(bytes.data() + sector * 512 + boot::kExtFlags,
          boot::kNotMirrored | 1);
  testing_support::write_image_bytes(path, bytes);
  OpenFailure failure{};
  std::shared_ptr<Image> host = HostImage::open(path, -1, failure);
  ASSERT_TRUE(host);
  auto v = Volume::mount(*host).value;
  const Bpb& bpb = v->bpb();
  ASSERT_FALSE(bpb.mirrored);
  ASSERT_EQ(bpb.active_fat, 1);
  const auto first_fat = [&] {
    std::vector<uint8_t> fat(size_t{bpb.sectors_per_fat} * 512);
    EXPECT_TRUE(
        v->read_sectors(bpb.fat_sector(0), bpb.sectors_per_fat, fat.data()));
    return fat;
  };
  const std::vector<uint8_t> untouched = first_fat();
  auto first = v->allocate(5, 0);
  ASSERT_TRUE(first);
  ASSERT_TRUE(v->flush());
  EXPECT_TRUE(first_fat() == untouched);
  EXPECT_TRUE(v->is_end(v->entry_in_copy(1, first.value + 4).value));
  EXPECT_EQ(v->entry_in_copy(0, first.value).value, 0u);
  const DiskCheck found = check_volume(*v, true);
  ASSERT_EQ(found.findings.size(), 1u);
  EXPECT_EQ(found.findings[0].kind, Finding::LostChains);
  EXPECT_TRUE(first_fat() == untouched);
  // Read afresh, the chain is the active FAT's.
  auto again = Volume::mount(*host).value;
  EXPECT_EQ(again->chain(first.value).value.size(), 5u);
}

TEST_F(FatVolume, HostileBootSectorsAreNotDosDisks) {
  std::vector<uint8_t> zeros(1474560, 0);
  std::vector<uint8_t> noise(1474560);
  uint32_t seed = 12345;
  for (uint8_t& b : noise)
    b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const std::string path = image("a.img");
  ASSERT_FALSE(make_image(path, 1440).empty());
  std::vector<uint8_t> zero_sizes = slurp(path);
  put16(zero_sizes.data() + boot::kBytesPerSector, 0);
  std::vector<uint8_t> short_image = slurp(path);
  short_image.resize(4096);  // the FATs are cut off
  for (auto* bytes : {&zeros, &noise, &zero_sizes, &short_image}) {
    MemoryImage memory(*bytes);
    EXPECT_EQ(Volume::mount(memory).error, Error::UnknownMedia);
  }
}

}  // namespace
}  // namespace dos::fat

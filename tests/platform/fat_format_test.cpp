// Fresh file systems, judged by the host's own FAT tools.
#include "platform/drives/fat/fat_format.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/dos/hdr/boot_sector.h"
#include "platform/dos/hdr/little_endian.h"
#include "tests/support/fat_oracle.h"
#include "tests/support/session.h"

namespace dos::fat {
namespace {

using testing_support::run_tool;
using testing_support::TempDir;
using testing_support::ToolRun;

class FatFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::have_fat_tools())
      GTEST_SKIP() << "dosfstools and mtools are needed";
  }
  // An image file of this many bytes, all zero.
  std::string image(uint64_t bytes, const char* name = "disk.img") {
    std::string path = dir_.path() + "/" + name;
    std::ofstream(path, std::ios::binary).close();
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
    return path;
  }
  static uint64_t size_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }
  static void expect_clean(const std::string& path) {
    EXPECT_EQ(testing_support::fsck_complaints(path), "");
    ToolRun listing = run_tool({"mdir", "-i", path, "::"});
    EXPECT_EQ(listing.status, 0) << listing.output;
  }
  static std::string info(const std::string& path) {
    return run_tool({"minfo", "-i", path, "::"}).output;
  }

  TempDir dir_;
  VolumeId id_{"", 0x1234ABCD, {}};
};

// The standard layouts of the diskette sizes.
struct DisketteCase {
  uint64_t bytes;
  int media;
  int sectors_per_cluster;
  int root_entries;
  int fat_sectors;
};
constexpr DisketteCase kDiskettes[] = {
    {163'840, 0xFE, 1, 64, 1},    {184'320, 0xFC, 1, 64, 2},
    {327'680, 0xFF, 2, 112, 1},   {368'640, 0xFD, 2, 112, 2},
    {737'280, 0xF9, 2, 112, 3},   {1'228'800, 0xF9, 1, 224, 7},
    {1'474'560, 0xF0, 1, 224, 9}, {2'949'120, 0xF0, 2, 240, 9},
};

TEST_F(FatFormat, DisketteSizesGetTheirStandardLayout) {
  for (const DisketteCase& c : kDiskettes) {
    SCOPED_TRACE(c.bytes);
    std::string path = image(c.bytes);
    ASSERT_TRUE(format_image_file(path, id_));
    expect_clean(path);
    const std::string text = info(path);
    char expected[64];
    std::snprintf(expected, sizeof expected, "media descriptor byte: 0x%x",
                  c.media);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(
        text.find("cluster size: " + std::to_string(c.sectors_per_cluster)),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("root directory slots: " + std::to_string(c.root_entries)),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("sectors per fat: " + std::to_string(c.fat_sectors)),
              std::string::npos)
        << text;
    EXPECT_EQ(size_of(path), c.bytes);
  }
}

// The same free space as the host's formatter gives the sizes it knows.
TEST_F(FatFormat, FreeSpaceMatchesTheHostFormatter) {
  for (unsigned kib : {360u, 720u, 1200u, 1440u, 2880u}) {
    SCOPED_TRACE(kib);
    std::string ours = image(uint64_t{kib} * 1024, "ours.img");
    ASSERT_TRUE(format_image_file(ours, id_));
    std::string theirs = dir_.path() + "/theirs.img";
    unlink(theirs.c_str());
    ASSERT_FALSE(testing_support::make_image(theirs, kib).empty());
    auto free_line = [](const std::string& path) {
      std::string listing = run_tool({"mdir", "-i", path, "::"}).output;
      return listing.substr(listing.rfind("bytes free") - 16);
    };
    EXPECT_EQ(free_line(ours), free_line(theirs));
  }
}

struct FixedCase {
  uint64_t bytes;
  const char* type;  // the boot sector's type name
};
constexpr FixedCase kFixed[] = {
    {1'000'000, "FAT12   "},  // no diskette size
    {20ull << 20, "FAT16   "},
    {300ull << 20, "FAT16   "},
    {(512ull << 20) + 4096, "FAT32   "},
    {3ull << 30, "FAT32   "},
};

TEST_F(FatFormat, FixedDisksTakeTheirTypeBySize) {
  for (const FixedCase& c : kFixed) {
    SCOPED_TRACE(c.bytes);
    std::string path = image(c.bytes);
    ASSERT_TRUE(format_image_file(path, id_));
    expect_clean(path);
    EXPECT_EQ(size_of(path), c.bytes);
    std::ifstream in(path, std::ios::binary);
    char sector[512];
    in.read(sector, sizeof sector);
    const bool fat32 = std::strcmp(c.type, "FAT32   ") == 0;
    EXPECT_EQ(
        std::string(sector + (fat32 ? boot::kFsType32 : boot::kFsType), 8),
        c.type);
    const std::string data(300'000, 'x');
    std::string file = dir_.write("data.bin", data);
    ASSERT_EQ(run_tool({"mcopy", "-i", path, file, "::DATA.BIN"}).status, 0);
    EXPECT_EQ(testing_support::mtype(path, "::DATA.BIN"), data);
    expect_clean(path);
  }
}

TEST_F(FatFormat, LabelAndSerialAreSeenByTheHostTools) {
  std::string path = image(kNewImageBytes);
  id_.label = "WORK DISK";
  id_.stamp =
      FileTime{(10 << 11) | (30 << 5), ((2024 - 1980) << 9) | (5 << 5) | 17};
  ASSERT_TRUE(format_image_file(path, id_));
  expect_clean(path);
  EXPECT_NE(
      run_tool({"mlabel", "-s", "-i", path, "::"}).output.find("WORK DISK"),
      std::string::npos);
  const std::string text = info(path);
  EXPECT_NE(text.find("serial number: 1234ABCD"), std::string::npos) << text;
  EXPECT_NE(text.find("disk type=\"FAT12   \""), std::string::npos) << text;
  EXPECT_NE(text.find("disk label=\"WORK DISK  \""), std::string::npos) << text;
}

TEST_F(FatFormat, AMissingImageIsCreatedAsA144MDiskette) {
  std::string path = dir_.path() + "/new.img";
  ASSERT_TRUE(format_image_file(path, id_));
  EXPECT_EQ(size_of(path), kNewImageBytes);
  expect_clean(path);
  EXPECT_NE(info(path).find("media descriptor byte: 0xf0"), std::string::npos);
}

TEST_F(FatFormat, AFormattedImageTakesFilesAndForgetsTheOldOnes) {
  std::string path = image(kNewImageBytes);
  ASSERT_EQ(run_tool({"mformat", "-i", path, "-f", "1440", "::"}).status, 0);
  std::string file = dir_.write("memo.txt", "remember\n");
  ASSERT_EQ(run_tool({"mcopy", "-i", path, file, "::OLD.TXT"}).status, 0);
  ASSERT_TRUE(format_image_file(path, id_));
  EXPECT_EQ(run_tool({"mdir", "-b", "-i", path, "::"}).output, "");
  ASSERT_EQ(run_tool({"mcopy", "-i", path, file, "::NEW.TXT"}).status, 0);
  EXPECT_EQ(testing_support::mtype(path, "::NEW.TXT"), "remember\n");
  expect_clean(path);
}

TEST_F(FatFormat, SizesNoFatCanUseAreRefusedUntouched) {
  std::string path = image(100'000);
  EXPECT_EQ(format_image_file(path, id_).error, Error::BadFormat);
  EXPECT_EQ(size_of(path), 100'000u);
  EXPECT_EQ(dir_.read("disk.img"), std::string(100'000, '\0'));
  EXPECT_FALSE(choose_layout(3ull << 41));  // past 32-bit sectors
}

// The boot program: the jump lands on it, it loads the address of its
// message, and the message ends inside the sector.
TEST(FatBootSector, TheJumpAndTheMessageStayInsideTheSector) {
  for (uint64_t bytes : {kNewImageBytes, uint64_t{4} << 30}) {
    auto layout = choose_layout(bytes);
    ASSERT_TRUE(layout);
    uint8_t sector[kSectorBytes];
    build_boot_sector(*layout, VolumeId{}, sector);
    ASSERT_EQ(sector[0], 0xEB);
    const uint32_t code = sector[1] + 2u;
    EXPECT_EQ(code, layout->type == FatType::Fat32 ? 90u : 62u);
    EXPECT_EQ(sector[code], 0xFA);       // cli
    ASSERT_EQ(sector[code + 11], 0xBE);  // mov si, message
    const uint32_t message = get16(sector + code + 12) - 0x7C00u;
    ASSERT_LT(message, 510u);
    const char* text = reinterpret_cast<const char*>(sector + message);
    EXPECT_NE(std::string(text).find("not a system disk"), std::string::npos);
    EXPECT_LT(message + std::strlen(text), 510u);
    EXPECT_EQ(get16(sector + boot::kSignature), 0xAA55);
  }
}

}  // namespace
}  // namespace dos::fat

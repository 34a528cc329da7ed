// VHD files from the input: a file that opens as a VHD reads anywhere in
// its disk without reaching past the file, and what is written through it
// is what the file, opened afresh, reads back: the footer, the table and
// the blocks stay a sound VHD.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/drives/fat/fat_vhd.h"
#include "tests/fuzz/fat_fuzz_support.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using dos::fat::VhdImage;
using dos::fat::VhdKind;

std::unique_ptr<VhdImage> opened(std::shared_ptr<fuzz::SparseImage> file) {
  VhdKind kind = VhdKind::None;
  return VhdImage::open(std::move(file), kind);
}

// Offsets to write at, from the input's first bytes: within the disk.
std::vector<uint64_t> write_offsets(const uint8_t* data, size_t size,
                                    uint64_t disk) {
  std::vector<uint64_t> offsets;
  for (size_t i = 0; i + 4 <= std::min<size_t>(size, 16); i += 4) {
    const uint64_t n = uint64_t{data[i]} | uint64_t{data[i + 1]} << 8 |
                       uint64_t{data[i + 2]} << 16 |
                       uint64_t{data[i + 3]} << 24;
    if (disk > 600) offsets.push_back(n * 509 % (disk - 600));
  }
  return offsets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = std::make_shared<fuzz::SparseImage>(size);
  // The image is the input's size: the write lies within it.
  if (size != 0) static_cast<void>(file->write(0, data, size));
  std::unique_ptr<VhdImage> disk = opened(file);
  if (!disk) return 0;
  std::vector<uint8_t> buffer(600);
  (void)disk->read(0, buffer.data(), buffer.size());
  (void)disk->read(disk->size() / 2, buffer.data(), buffer.size());
  fuzz::check(!disk->read(disk->size(), buffer.data(), 1),
              "nothing is read past the disk");
  const std::vector<uint64_t> offsets = write_offsets(data, size, disk->size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    std::fill(buffer.begin(), buffer.end(), static_cast<uint8_t>(i + 1));
    fuzz::check(static_cast<bool>(
                    disk->write(offsets[i], buffer.data(), buffer.size())),
                "a write inside the disk is taken");
  }
  // The last write to each byte is what a fresh opening reads.
  std::unique_ptr<VhdImage> again = opened(file);
  fuzz::check(again != nullptr, "the file is still a VHD");
  fuzz::check(again->size() == disk->size(), "its disk keeps its size");
  for (size_t i = 0; i < offsets.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < offsets.size(); ++j)
      later = later || (offsets[j] < offsets[i] + buffer.size() &&
                        offsets[i] < offsets[j] + buffer.size());
    if (later) continue;
    std::vector<uint8_t> back(buffer.size());
    fuzz::check(
        static_cast<bool>(again->read(offsets[i], back.data(), back.size())),
        "what was written reads back");
    fuzz::check(std::all_of(back.begin(), back.end(),
                            [&](uint8_t b) { return b == i + 1; }),
                "it reads back as written");
  }
  return 0;
}

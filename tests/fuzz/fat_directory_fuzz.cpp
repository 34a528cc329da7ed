// Directories from the input: the root of a small FAT12 volume (bare and
// in a partition) and the
// clusters after it, with a FAT from the input too. Every item lies inside
// its directory with its long-name slots before it; walking the folders
// found ends, however they point at each other.
#include <cstdint>
#include <set>
#include <string_view>

#include "platform/drives/fat/fat_directory.h"
#include "tests/fuzz/fat_fuzz_support.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kDeepest = 8;

void walk(dos::fat::Volume& v, uint32_t cluster, int depth,
          std::set<uint32_t>& seen) {
  auto dir = dos::fat::read_directory(v, cluster);
  if (!dir) return;
  fuzz::check(dir.value.slots.size() <= dos::fat::kMaxSlots,
              "a directory holds no more than DOS allows");
  for (const dos::fat::Item& item : dos::fat::items_of(dir.value)) {
    fuzz::check(item.first <= item.slot && item.slot < dir.value.slots.size(),
                "an item lies inside its directory");
    fuzz::check(item.long_name.size() <= 13 * 31,
                "a long name has at most 31 pieces");
    const bool folder = (item.entry.attributes & 0x18) == 0x10;
    if (folder && depth < kDeepest && seen.insert(item.entry.cluster).second)
      walk(v, item.entry.cluster, depth + 1, seen);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const fuzz::Template& t : fuzz::layouts(fuzz::small_volume(0))) {
    fuzz::SparseImage image(t.disk_bytes());
    fuzz::fill_from_input(image, t, fuzz::bytes_of(data, size), false);
    auto mounted = dos::fat::Volume::mount(image);
    fuzz::check(static_cast<bool>(mounted), "the template mounts");
    std::set<uint32_t> seen;
    walk(*mounted.value, dos::fat::kRoot, 0, seen);
  }
  return 0;
}

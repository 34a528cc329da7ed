// FATs from the input on a small volume of each FAT type, bare and in a
// partition: every chain is followed to an end or an error within the
// cluster count and the data area; freeing and taking clusters keeps the
// free count true and every FAT copy alike.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/drives/fat/fat_volume.h"
#include "tests/fuzz/fat_fuzz_support.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_chain(dos::fat::Volume& v, uint32_t first) {
  auto chain = v.chain(first);
  if (!chain) return;
  fuzz::check(chain.value.size() <= v.bpb().clusters, "a chain never loops");
  for (uint32_t c : chain.value)
    fuzz::check(v.is_data_cluster(c), "a chain stays in the data area");
}

uint32_t count_free(dos::fat::Volume& v) {
  uint32_t free = 0;
  for (uint32_t c = 2; c <= v.bpb().last_cluster(); ++c)
    if (v.entry(c).value == 0) ++free;
  return free;
}

// The chains, frees and allocations on the input's FAT laid out as t.
// The input is both FAT copies: where the product writes, they must stay
// alike; where it writes nothing, they are alike already.
void exercise(const fuzz::Template& t, std::string_view fat) {
  fuzz::SparseImage image(t.disk_bytes());
  fuzz::put_boot(image, t);
  const std::string_view table = fat.substr(0, uint64_t{t.fat_sectors} * 512);
  for (uint32_t copy = 0; copy < 2; ++copy)
    fuzz::put_at(image, t.base + t.fat_sector + copy * t.fat_sectors, table);
  auto mounted = dos::fat::Volume::mount(image);
  fuzz::check(static_cast<bool>(mounted), "the template mounts");
  dos::fat::Volume& v = *mounted.value;
  const uint32_t last = v.bpb().last_cluster();
  for (uint32_t c : {2u, 3u, 5u, 17u, 100u, last, last + 1, 0u, 1u})
    check_chain(v, c);
  // Counted again by hand only on the smaller FATs, to keep runs quick.
  const bool recount = v.bpb().clusters < 5000;
  auto free = v.free_clusters();
  fuzz::check(free && (!recount || free.value == count_free(v)),
              "the free count is true");
  std::vector<uint32_t> touched = {2u, 3u, 4u, last};
  if (auto taken = v.allocate(3, 0)) {
    check_chain(v, taken.value);
    auto chain = v.chain(taken.value);
    fuzz::check(chain.value.size() == 3, "three were taken");
    touched.insert(touched.end(), chain.value.begin(), chain.value.end());
    fuzz::check(static_cast<bool>(v.free_chain(taken.value)),
                "a chain just taken is freed");
  }
  // Cluster 2 may hold anything here; what counts is the free count after.
  static_cast<void>(v.free_chain(2));
  fuzz::check(!recount || v.free_clusters().value == count_free(v),
              "the free count follows frees");
  fuzz::check(static_cast<bool>(v.flush()), "the FAT is written");
  for (uint32_t c : touched)
    fuzz::check(v.entry_in_copy(0, c).value == v.entry_in_copy(1, c).value,
                "both FAT copies agree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  for (const fuzz::Template& t : fuzz::layouts(fuzz::small_volume(data[0] % 3)))
    exercise(t, fuzz::bytes_of(data + 1, size - 1));
  return 0;
}

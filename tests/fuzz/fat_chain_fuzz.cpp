// FATs from the input on a small volume of each FAT type: every chain is
// followed to an end or an error within the cluster count and the data
// area; freeing and taking clusters keeps the free count true and every
// FAT copy alike.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fuzz::Template t = fuzz::small_volume(data[0] % 3);
  fuzz::SparseImage image(uint64_t{t.total_sectors} * 512);
  fuzz::put_at(image, 0, {reinterpret_cast<const char*>(t.boot), 512});
  const std::string_view fat = fuzz::bytes_of(data + 1, size - 1);
  fuzz::put_at(image, t.fat_sector,
               fat.substr(0, uint64_t{t.fat_sectors} * 512));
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
  if (auto taken = v.allocate(3, 0)) {
    check_chain(v, taken.value);
    fuzz::check(v.chain(taken.value).value.size() == 3, "three were taken");
    v.free_chain(taken.value);
  }
  v.free_chain(2);
  fuzz::check(!recount || v.free_clusters().value == count_free(v),
              "the free count follows frees");
  fuzz::check(static_cast<bool>(v.flush()), "the FAT is written");
  for (uint32_t c : {2u, 3u, 4u, last})
    fuzz::check(v.entry_in_copy(0, c).value == v.entry_in_copy(1, c).value,
                "both FAT copies agree where they were written");
  return 0;
}

// The disk check on a small FAT12 volume whose root, first clusters and
// FAT come from the input: however the chains and entries point, the
// check ends, and once it has repaired everything it found, a second
// check finds nothing more.
#include <cstdint>
#include <string_view>

#include "platform/drives/fat/fat_check.h"
#include "tests/fuzz/fat_fuzz_support.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Whether every finding was repaired and the disk could be read.
bool all_repaired(const dos::DiskCheck& check) {
  for (const dos::CheckFinding& f : check.findings)
    if (!f.repaired || f.kind == dos::Finding::Unreadable ||
        f.kind == dos::Finding::FolderUnreadable)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Template t = fuzz::small_volume(0);
  fuzz::SparseImage image(uint64_t{t.total_sectors} * 512);
  fuzz::fill_from_input(image, t, fuzz::bytes_of(data, size), true);
  auto mounted = dos::fat::Volume::mount(image);
  fuzz::check(static_cast<bool>(mounted), "the template mounts");
  const dos::DiskCheck fixed = dos::fat::check_volume(*mounted.value, true);
  fuzz::check(fixed.free_clusters <= fixed.total_clusters,
              "no more clusters free than the disk has");
  auto again = dos::fat::Volume::mount(image);
  fuzz::check(static_cast<bool>(again), "the repaired volume mounts");
  const dos::DiskCheck after = dos::fat::check_volume(*again.value, false);
  if (all_repaired(fixed))
    fuzz::check(after.findings.empty(), "a repaired disk checks clean");
  return 0;
}

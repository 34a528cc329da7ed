// The disk check on a small FAT12 volume, bare and in a partition, whose root,
// first clusters and FAT come from the input: however the chains and entries
// point, the check ends, and once it has repaired everything it found, a second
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

// The check and a second one after it, on the input laid out as t.
void check_twice(const fuzz::Template& t, std::string_view input) {
  fuzz::SparseImage image(t.disk_bytes());
  fuzz::fill_from_input(image, t, input, true);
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const fuzz::Template& t : fuzz::layouts(fuzz::small_volume(0)))
    check_twice(t, fuzz::bytes_of(data, size));
  return 0;
}

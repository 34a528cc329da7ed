/*
 * Makes disk serial numbers from the clock and tells by host location whether one drive's disk
 * lies on another's.
 */
#include "platform/drives/drive.h"

#include <ctime>

#include "platform/drives/dos_time.h"

namespace dos {

uint32_t clock_serial(uint64_t seed) {
  timespec now{};
  // Under a fixed clock the same seed gives the same serial number.
  if (const std::optional<time_t> fixed = fixed_clock())
    now.tv_sec = *fixed;
  else
    clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t mixed =
      seed ^ (uint64_t(now.tv_sec) << 20) ^ uint64_t(now.tv_nsec);
  // The low bit is set so that the result cannot be 0.
  return uint32_t(mixed ^ (mixed >> 32)) | 1u;
}

bool disk_holds(const Drive& outer, const Drive& inner) {
  const std::string out = outer.location();
  const std::string in = inner.location();
  if (out.empty() || in.empty()) return false;
  if (in == out) return true;
  // The slash keeps "/disks/ab" from counting as inside "/disks/a"; the root already ends in one.
  const std::string prefix = out == "/" ? out : out + "/";
  return in.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace dos

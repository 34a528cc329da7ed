// DOS file times: the packed date and time of a directory entry, and the
// host clock they are read from.
#pragma once

#include <ctime>
#include <optional>

#include "platform/drives/open_file.h"

namespace dos {

// 1 January 1980 0:00, the oldest time DOS can give a file.
inline constexpr FileTime kOldestTime{0, (1 << 5) | 1};

// The packed DOS date and time of a host time, in local time, seconds
// rounded down to even; a time before 1980 reads as 1 January 1980 00:00.
FileTime pack_host_time(time_t when);
// The host time (local time) a packed DOS date and time stands for.
time_t unpack_dos_time(FileTime when);

// The one library-wide clock setting: a fixed time (SOURCE_DATE_EPOCH, in
// seconds since 1970 UTC) that every time written takes instead of the
// host clock, so the same inputs give the same disk. Set once at start.
void fix_clock(std::optional<time_t> epoch);
// The fixed time, when one is set.
std::optional<time_t> fixed_clock();

// The time a file or label written now gets: the host clock in local
// time, or the fixed time in UTC (the same on every host).
FileTime dos_time_now();
// A time carried over from elsewhere (a copy's source): under a fixed
// clock a later one becomes the fixed time, so a fresh checkout's times
// do not reach the disk; otherwise it stands.
FileTime clamped_to_clock(FileTime when);

}  // namespace dos

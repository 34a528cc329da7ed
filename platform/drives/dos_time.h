// DOS file times: the packed date and time of a directory entry, and the
// host clock they are read from.
#pragma once

#include <ctime>

#include "platform/drives/open_file.h"

namespace dos {

// 1 January 1980 0:00, the oldest time DOS can give a file.
inline constexpr FileTime kOldestTime{0, (1 << 5) | 1};

// The packed DOS date and time of a host time, in local time, seconds
// rounded down to even; a time before 1980 reads as 1 January 1980 00:00.
FileTime pack_host_time(time_t when);
// The host time (local time) a packed DOS date and time stands for.
time_t unpack_dos_time(FileTime when);

// The time a file or label written now gets.
FileTime dos_time_now();

}  // namespace dos

#include "platform/drives/dos_time.h"

#include <algorithm>

namespace dos {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

constexpr FileTime kLatestTime{
    (23 << 11) | (59 << 5) | 29,
    uint16_t(((kLastYear - kFirstYear) << 9) | (12 << 5) | 31)};

// Set once, before any drive is opened, and only read afterwards.
std::optional<time_t> g_fixed_clock;

// A broken-down time packed, kept inside the years DOS can give; nullptr
// (a time the C library could not break down) is the oldest.
FileTime pack(const tm* t) {
  if (t == nullptr || t->tm_year + 1900 < kFirstYear) return kOldestTime;
  if (t->tm_year + 1900 > kLastYear) return kLatestTime;
  const auto time = static_cast<uint16_t>((t->tm_hour << 11) |
                                          (t->tm_min << 5) | (t->tm_sec / 2));
  const auto date =
      static_cast<uint16_t>(((t->tm_year + 1900 - kFirstYear) << 9) |
                            ((t->tm_mon + 1) << 5) | t->tm_mday);
  return FileTime{time, date};
}

// The fixed time packed in UTC.
FileTime pack_utc(time_t when) {
  tm t{};
  return pack(gmtime_r(&when, &t));
}

}  // namespace

FileTime pack_host_time(time_t when) {
  tm t{};
  return pack(localtime_r(&when, &t));
}

time_t unpack_dos_time(FileTime when) {
  tm t{};
  t.tm_year = (when.date >> 9) + kFirstYear - 1900;
  t.tm_mon = std::max(((when.date >> 5) & 0x0F) - 1, 0);
  t.tm_mday = std::max(when.date & 0x1F, 1);
  t.tm_hour = when.time >> 11;
  t.tm_min = (when.time >> 5) & 0x3F;
  t.tm_sec = (when.time & 0x1F) * 2;
  // The zone's offset at that moment comes from local time itself: the
  // zone is read once, not at every conversion as mktime reads it.
  const time_t as_utc = timegm(&t);
  time_t guess = as_utc;
  for (int round = 0; round < 2; ++round) {
    tm local{};
    if (localtime_r(&guess, &local) == nullptr) break;
    guess = as_utc - local.tm_gmtoff;
  }
  return guess;
}

void fix_clock(std::optional<time_t> epoch) { g_fixed_clock = epoch; }

std::optional<time_t> fixed_clock() { return g_fixed_clock; }

FileTime dos_time_now() {
  if (g_fixed_clock) return pack_utc(*g_fixed_clock);
  return pack_host_time(std::time(nullptr));
}

FileTime clamped_to_clock(FileTime when) {
  if (!g_fixed_clock) return when;
  // A file time is local time: compared as the moment it stands for.
  return unpack_dos_time(when) > *g_fixed_clock ? pack_utc(*g_fixed_clock)
                                                : when;
}

}  // namespace dos

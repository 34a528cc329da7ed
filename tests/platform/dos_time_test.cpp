// The fixed clock of SOURCE_DATE_EPOCH: every time written is the epoch
// read as UTC, a carried time later than it becomes it, and a serial
// number made under it is the same every time.
#include "platform/drives/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/drives/drive.h"

namespace {

using dos::FileTime;

// 14 November 2023 22:13:20 UTC.
constexpr time_t kEpoch = 1700000000;
constexpr FileTime kEpochTime{(22 << 11) | (13 << 5) | 10,
                              (43 << 9) | (11 << 5) | 14};

// The clock fixed, in a zone far from UTC, for as long as it lives.
class FixedClock {
 public:
  FixedClock() {
    if (const char* zone = std::getenv("TZ")) zone_ = zone;
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    dos::fix_clock(kEpoch);
  }
  ~FixedClock() {
    dos::fix_clock(std::nullopt);
    if (zone_)
      ::setenv("TZ", zone_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

 private:
  std::optional<std::string> zone_;
};

bool same(FileTime a, FileTime b) {
  return a.date == b.date && a.time == b.time;
}

TEST(FixedClock, TimesWrittenAreTheEpochInUtc) {
  const FixedClock fixed;
  EXPECT_TRUE(same(dos::dos_time_now(), kEpochTime));
  const FileTime earlier{0, (40 << 9) | (1 << 5) | 1};
  const FileTime later{0, (44 << 9) | (1 << 5) | 1};
  EXPECT_TRUE(same(dos::clamped_to_clock(earlier), earlier));
  EXPECT_TRUE(same(dos::clamped_to_clock(later), kEpochTime));
}

TEST(FixedClock, SerialNumbersComeFromTheEpochAndTheSeed) {
  const FixedClock fixed;
  EXPECT_EQ(dos::clock_serial(0), dos::clock_serial(0));
  EXPECT_EQ(dos::clock_serial(0x1234), dos::clock_serial(0x1234));
  EXPECT_NE(dos::clock_serial(0), dos::clock_serial(0x1234));
  EXPECT_NE(dos::clock_serial(0), 0u);
}

TEST(FixedClock, WithoutItTheClockStands) {
  const FileTime later{0, (127 << 9) | (1 << 5) | 1};
  EXPECT_TRUE(same(dos::clamped_to_clock(later), later));
  EXPECT_FALSE(dos::fixed_clock());
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/console/paint_schedule.h"

namespace console {
namespace {

constexpr uint64_t kStart = 10000;

// A painter thread on a simulated clock: paints whenever the schedule is
// due. Returns the times of the paints.
struct Simulated {
  std::vector<uint64_t> paints;
  uint64_t longest_wait_ms = 0;  // from a change to the paint that showed it
};

Simulated simulate(const std::vector<uint64_t>& changes, uint64_t until) {
  PaintSchedule schedule;
  Simulated run;
  size_t next = 0;
  uint64_t oldest_unpainted = 0;
  for (uint64_t now = kStart; now <= until; ++now) {
    for (; next < changes.size() && changes[next] == now; ++next) {
      if (!schedule.pending()) oldest_unpainted = now;
      schedule.changed(now);
    }
    if (const auto due = schedule.due(); due && now >= *due) {
      schedule.painted(now);
      run.paints.push_back(now);
      run.longest_wait_ms =
          std::max(run.longest_wait_ms, now - oldest_unpainted);
    }
  }
  return run;
}

TEST(PaintScheduleTest, NothingChangedNothingIsDue) {
  PaintSchedule schedule;
  EXPECT_FALSE(schedule.due());
  schedule.changed(kStart);
  schedule.painted(kStart + 5);
  EXPECT_FALSE(schedule.due());
}

TEST(PaintScheduleTest, OutputThatKeepsComingIsPaintedAboutThirtyTimesASecond) {
  std::vector<uint64_t> changes;
  for (uint64_t t = kStart; t < kStart + 2000; ++t) changes.push_back(t);
  const Simulated run = simulate(changes, kStart + 2100);
  EXPECT_GE(run.paints.size(), 55u);
  EXPECT_LE(run.paints.size(), 62u);  // 2 s at most 30 a second, and the last
  for (size_t i = 1; i < run.paints.size(); ++i)
    EXPECT_GE(run.paints[i] - run.paints[i - 1], PaintSchedule::kGapMs);
  EXPECT_LE(run.longest_wait_ms, 50u);
}

TEST(PaintScheduleTest, AChangeAfterQuietIsPaintedSoonEvenIfNothingFollows) {
  struct {
    const char* name;
    std::vector<uint64_t> changes;
    uint64_t painted_at;
  } cases[] = {
      // A progress line, then a long copy with no output at all.
      {"first change", {kStart + 100}, kStart + 100 + PaintSchedule::kSettleMs},
      // A screen drawn in a few bursts is painted once, whole.
      {"burst",
       {kStart + 100, kStart + 101, kStart + 104},
       kStart + 100 + PaintSchedule::kSettleMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Simulated run = simulate(c.changes, kStart + 5000);
    ASSERT_EQ(run.paints.size(), 1u);
    EXPECT_EQ(run.paints[0], c.painted_at);
  }
}

TEST(PaintScheduleTest, AChangeRightAfterAPaintWaitsOnlyForTheGap) {
  PaintSchedule schedule;
  schedule.changed(kStart);
  schedule.painted(kStart + 8);  // a key wait painted it
  schedule.changed(kStart + 9);  // then the program printed a line
  ASSERT_TRUE(schedule.due());
  EXPECT_EQ(*schedule.due(), kStart + 8 + PaintSchedule::kGapMs);
  EXPECT_LE(*schedule.due() - (kStart + 9), 50u);
}

}  // namespace
}  // namespace console

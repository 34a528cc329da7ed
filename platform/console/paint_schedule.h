// When the host terminal is painted while work runs: soon after a change,
// at most about 30 times a second while changes keep coming. A pure class
// told the time, so the timing is tested without a clock.
#pragma once

#include <cstdint>
#include <optional>

namespace console {

class PaintSchedule {
 public:
  // A change waits this long for the rest of its drawing to follow.
  static constexpr uint64_t kSettleMs = 8;
  // Paints are at least this far apart (about 30 a second).
  static constexpr uint64_t kGapMs = 33;

  // The screen changed at now_ms.
  void changed(uint64_t now_ms) {
    if (!pending_) pending_since_ = now_ms;
    pending_ = true;
  }
  // The screen was painted at now_ms; nothing is pending any more.
  void painted(uint64_t now_ms) {
    pending_ = false;
    last_paint_ = now_ms;
    painted_once_ = true;
  }
  bool pending() const { return pending_; }
  // When the pending change is to be painted; nothing when none is.
  std::optional<uint64_t> due() const {
    if (!pending_) return std::nullopt;
    const uint64_t settled = pending_since_ + kSettleMs;
    if (!painted_once_) return settled;
    const uint64_t spaced = last_paint_ + kGapMs;
    return settled > spaced ? settled : spaced;
  }

 private:
  bool pending_ = false;
  bool painted_once_ = false;
  uint64_t pending_since_ = 0;
  uint64_t last_paint_ = 0;
};

}  // namespace console

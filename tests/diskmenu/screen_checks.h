// What the disk menu's screen tests share: its colours and how to find
// the screens a run left.
#pragma once

#include <algorithm>
#include <cstdint>

#include "tests/support/session.h"

namespace diskmenu_tests {

using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;

inline constexpr uint8_t kCyan = 0x1B;   // bright cyan on blue
inline constexpr uint8_t kWhite = 0x1F;  // bright white on blue
inline constexpr uint8_t kBar = 0x30;    // black on cyan

// Whether the screen shows the menu's title.
inline bool is_menu(const Screen& s) {
  return s.text(3, 26, 27) == "Voskari Disk Utilities v1.0";
}

// The first screen that waits in the pause, or nullptr.
inline const Screen* find_pause(const RunResult& r) {
  for (const Screen& s : r.screens) {
    if (s.text(25, 2, 17) == "Enter to Continue") return &s;
  }
  return nullptr;
}

}  // namespace diskmenu_tests

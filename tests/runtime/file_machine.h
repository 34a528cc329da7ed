// A machine on temporary drive folders A:, B: and C: (C: current, at its
// root) with a headless console and the run-time started, for the tests of
// the file run-time and the queries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "runtime/runtime.h"
#include "tests/support/session.h"

namespace file_machine {

// The packed DOS forms of a date and a time.
constexpr uint16_t pack_date(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr uint16_t pack_time(int hours, int minutes, int seconds) {
  return static_cast<uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

class FileMachine : public ::testing::Test {
 protected:
  FileMachine() {
    settings.keys = "";
    settings.drives[0] = a.path();
    settings.drives[1] = b.path();
    settings.drives[2] = c.path();
    settings.home = c.path();
    settings.start_dir = c.path();
    settings.data_dir = data.path();
    settings.tools_dir = tools.path();
  }

  // Boots on first use, so a test may change the settings before.
  scriptrt::Runtime& rt() {
    if (!runtime_) {
      machine_ = std::make_unique<platform::Machine>(settings);
      runtime_ = std::make_unique<scriptrt::Runtime>(*machine_);
      runtime_->process.start_up();
    }
    return *runtime_;
  }
  scriptrt::Files& files() { return rt().files; }
  dos::Dos& dos() { return rt().machine.dos(); }

  // Sets a file's DOS date and time through a handle.
  void stamp(const char* path, uint16_t date, uint16_t time) {
    const auto handle = dos().open(path, 1);
    ASSERT_TRUE(handle) << path;
    EXPECT_TRUE(dos().set_file_time(handle.value, dos::FileTime{time, date}));
    EXPECT_TRUE(dos().close(handle.value));
  }
  dos::FileTime time_of(const char* path) {
    const auto handle = dos().open(path, 0);
    EXPECT_TRUE(handle) << path;
    if (!handle) return {};
    const auto when = dos().file_time(handle.value);
    EXPECT_TRUE(dos().close(handle.value));
    return when.value;
  }

  // Every full path a search yields, sorted (the order is the platform's).
  std::vector<std::string> all_found(const char* pattern) {
    std::vector<std::string> found;
    for (bool more = files().find_first(pattern); more;
         more = files().find_next()) {
      found.emplace_back(files().found_path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // Row 1 to 25 of the screen model, as characters.
  std::string screen_row(int row) {
    const console::Screen& screen = rt().machine.console().screen();
    std::string text;
    for (int col = 0; col < console::kCols; ++col) {
      text += static_cast<char>(screen.at(row - 1, col).ch);
    }
    return text;
  }

  testing_support::TempDir a, b, c, data, tools;
  platform::Settings settings;

 private:
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<scriptrt::Runtime> runtime_;
};

}  // namespace file_machine

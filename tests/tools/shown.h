// What the disk tool tests read of a run.
#pragma once

#include <string>

#include "tests/support/session.h"

namespace tools_tests {

// Everything the tool showed, row by row, from its last screen.
inline std::string shown(const testing_support::RunResult& run) {
  if (run.screens.empty()) return run.output;
  std::string all;
  for (const auto& row : run.last().rows) all += row + "\n";
  return all;
}

}  // namespace tools_tests

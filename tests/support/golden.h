// Golden screen dumps: a whole screen kept as a text file in the tests
// folder, readable in a diff, instead of many positioned checks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/session.h"

namespace testing_support {

// The screen as a golden dump: the cursor, the 25 rows of text, then the
// foreground and the background colour of every cell as one hex digit
// each (a background of 8 to F blinks).
std::string golden_text(const Screen& screen);

// Whether the screen matches the reference dump `name` in the folder
// (tests/golden by default). A mismatch writes the actual dump beside the
// reference as name.actual and names the lines that differ; a missing
// reference fails the same way. Nothing is ever approved automatically:
// a new or changed reference is the .actual file, looked at and renamed.
::testing::AssertionResult matches_golden(const Screen& screen,
                                          const std::string& name,
                                          const std::string& folder = "");

}  // namespace testing_support

// The screen dump of a headless console: what the screen shows, as text
// that screen tests read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console.h"

namespace console {

// One dump: "=== screen N REASON cursor ROW,COL beeps B", 25 rows of 80
// UTF-8 glyphs, "--- attributes", 25 rows of 160 hex digits; each line
// ends in a line feed. Row and column are 1-based.
std::string format_dump(const SharedBlock& block, uint32_t index,
                        std::string_view reason);

}  // namespace console

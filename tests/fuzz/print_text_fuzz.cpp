// print_text on both output paths, and read_decimal on its own: whatever a
// text holds, the cursor stays on the screen, plain text lands in the
// cells as it stands, and a decimal escape's value is its digits, wrapped.
#include <cstdint>
#include <string>

#include "runtime/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// read_decimal against the digits read as one big number modulo 65536.
void check_read_decimal(const std::string& text) {
  for (size_t at = 0; at < text.size(); ++at) {
    if (!is_digit(text[at])) continue;
    uint64_t value = 0;
    size_t end = at;
    for (; end < text.size() && is_digit(text[end]); ++end)
      value = (value * 10 + static_cast<uint64_t>(text[end] - '0')) % 65536;
    const scriptrt::Decimal got = scriptrt::read_decimal(text.c_str() + at);
    fuzz::check(got.next == text.c_str() + end,
                "read_decimal stops at the first non-digit");
    fuzz::check(got.value == value, "read_decimal wraps at 16 bits");
    at = end;
  }
}

// Text without backslashes and control bytes is shown cell for cell.
bool is_plain(const std::string& text) {
  if (text.size() >= console::kCols * (console::kRows - 1)) return false;
  for (const char c : text)
    if (c == '\\' || static_cast<uint8_t>(c) < 32) return false;
  return true;
}

void check_plain_cells(const console::Screen& screen, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const console::Cell cell = screen.at(static_cast<int>(i) / console::kCols,
                                         static_cast<int>(i) % console::kCols);
    fuzz::check(cell.ch == static_cast<uint8_t>(text[i]),
                "plain text reaches the screen as it stands");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::text_of(fuzz::bytes_of(data, size));
  check_read_decimal(text);

  fuzz::World& world = fuzz::World::get();
  scriptrt::Console& console = world.rt().console;
  console::Screen& screen = world.screen();

  world.reset_screen();
  console.use_dos_output();
  console.print_text(text.c_str());
  fuzz::check_cursor(screen);
  if (is_plain(text)) check_plain_cells(screen, text);

  world.reset_screen();
  console.use_bios_output();
  console.print_text(text.c_str());
  fuzz::check_cursor(screen);
  if (is_plain(text)) check_plain_cells(screen, text);
  console.use_dos_output();
  return 0;
}

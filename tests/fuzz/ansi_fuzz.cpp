// The console's ANSI interpreter fed raw CON output: the cursor never
// leaves the screen, nothing but the screen changes, and whatever came
// before, an ESC starts a clean sequence, so the programs' own colour and
// clear sequences always work afterwards.
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/console/ansi.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint8_t kBrightCyanOnBlue = 0x1B;

void feed(console::AnsiInterpreter& ansi, std::string_view bytes) {
  for (const char byte : bytes) ansi.feed(static_cast<uint8_t>(byte));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // On the heap, so a write past the cells or the block is caught.
  auto block = std::make_unique<console::SharedBlock>();
  block->video_mode = 3;
  block->keys_head = 7;
  block->keys_tail = 9;
  console::Screen screen(*block);
  console::AnsiInterpreter ansi(screen);

  for (size_t i = 0; i < size; ++i) {
    ansi.feed(data[i]);
    fuzz::check_cursor(screen);
  }
  fuzz::check(block->video_mode == 3 && block->keys_head == 7 &&
                  block->keys_tail == 9 && block->scan_pending == 0 &&
                  block->screens_dumped == 0,
              "CON output touches only the screen");

  feed(ansi, "\x1b[0m\x1b[2J\x1b[44;36;1mX");
  fuzz::check(screen.attribute() == kBrightCyanOnBlue,
              "colour sequence after any output selects its colours");
  fuzz::check(screen.at(0, 0) == console::Cell{'X', kBrightCyanOnBlue},
              "clear and colour after any output: the next glyph at home");
  fuzz::check(screen.row() == 0 && screen.col() == 1,
              "the cursor is just past that glyph");
  for (int cell = 1; cell < console::kRows * console::kCols; ++cell) {
    fuzz::check(screen.at(cell / console::kCols, cell % console::kCols) ==
                    console::Cell{' ', console::kStartAttribute},
                "a clear after a reset blanks every cell in the start colours");
  }
  return 0;
}

/*
 * Checks how script text, cursor moves and typed keys pass through the runtime's console to a
 * headless machine. Output takes one of two paths: the DOS path turns escapes into bytes for
 * standard output, where the console driver acts on them, while the BIOS path interprets a few
 * sequences itself. Tests judge the first by redirecting handle 1 into a file, and both by reading
 * the screen's cells and cursor. A fixture test calls start() before anything else, since the
 * machine and runtime do not exist until then. Scripts count rows and columns from 1, the screen
 * from 0.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tests/support/session.h"

namespace scriptrt {
namespace {

using namespace std::string_literals;

// A headless machine on a temporary drive C: with a key script.
class ConsoleTest : public ::testing::Test {
 protected:
  // Settings are filled in before the machine is built from them, and the runtime comes last
  // because it works on that machine. The key script therefore has to be given here, before any
  // read. Called once per test.
  void start(const std::string& keys = "") {
    settings_.drives[2] = drive_c_.path();
    settings_.home = drive_c_.path();
    settings_.start_dir = drive_c_.path();
    settings_.data_dir = data_.path();
    settings_.tools_dir = tools_.path();
    settings_.keys = keys;
    machine_ = std::make_unique<platform::Machine>(settings_);
    rt_ = std::make_unique<Runtime>(*machine_);
  }

  Console& console() { return rt_->console; }
  const console::Screen& screen() { return machine_->console().screen(); }

  // The row's characters as a string, zero-based.
  std::string row_text(int row) {
    std::string text;
    for (int col = 0; col < console::kCols; ++col)
      text += static_cast<char>(screen().at(row, col).ch);
    return text;
  }

  // The bytes the body sends to standard output, caught in a file the way
  // the scripts redirect it.
  std::string dos_bytes(const std::function<void()>& body) {
    // Handle 1 is duplicated before it is pointed at the file, so the console can be put back
    // after the body. The file is read only once handle 1 has left it and both extra handles are
    // closed. Each call creates OUT.TXT again, so one case's bytes do not run into the next.
    dos::Dos& dos = machine_->dos();
    const auto file = dos.create("C:\\OUT.TXT", 0);
    const auto saved = dos.duplicate(1);
    EXPECT_TRUE(file && saved);
    EXPECT_TRUE(dos.force_duplicate(file.value, 1));
    body();
    EXPECT_TRUE(dos.force_duplicate(saved.value, 1));
    EXPECT_TRUE(dos.close(saved.value));
    EXPECT_TRUE(dos.close(file.value));
    return drive_c_.read("out.txt");
  }

  // Prints in whichever output mode is set, so callers select the DOS path beforehand.
  std::string dos_bytes_of(const char* text) {
    return dos_bytes([&] { console().print_text(text); });
  }

  // A cleared screen with the cursor home, for the next BIOS case.
  void reset_screen() {
    machine_->bios().set_video_mode(3);
    machine_->bios().set_cursor(0, 0, 0);
  }

  // Members are destroyed in reverse order: the runtime goes before the machine it refers to, and
  // the machine before its settings and the folders behind its drives. Keep this order of
  // declaration.
  testing_support::TempDir drive_c_;
  testing_support::TempDir data_;
  testing_support::TempDir tools_;
  platform::Settings settings_;
  std::unique_ptr<platform::Machine> machine_;
  std::unique_ptr<Runtime> rt_;
};

// The value wraps at 16 bits, so 65538 gives 2, yet all five digits are consumed. With no digit
// the value is 0 and next stays at the start, which is how a caller can tell "x" from "0".
TEST(ReadDecimal, ReadsTheWholeRunModulo65536) {
  struct {
    const char* text;
    uint16_t value;
    size_t length;
  } cases[] = {
      {"27[", 27, 2},           {"65535", 65535, 5}, {"65536", 0, 5},
      {"65538J", 2, 5},         {"x", 0, 0},         {"", 0, 0},
      {"000000000012", 12, 12},
  };
  for (const auto& c : cases) {
    const Decimal d = read_decimal(c.text);
    EXPECT_EQ(d.value, c.value) << c.text;
    EXPECT_EQ(d.next, c.text + c.length) << c.text;
  }
}

TEST_F(ConsoleTest, DosPathSendsEscapesAsBytes) {
  start();
  console().use_dos_output();
  // In these C++ literals "\\\\27" is two backslashes and 27. The number is cut to 16 bits, then
  // to a byte: 2710 is 10 * 256 + 150, so 0x96 is sent. Expected zero bytes need the s suffix, as
  // a plain literal would end at them and compare as empty.
  struct {
    const char* text;
    std::string bytes;
  } cases[] = {
      // The decimal escape and the ESC escape.
      {"\\\\27[2J", "\x1b[2J"},
      {"\\\\27[0m\\\\27[44;36;1m", "\x1b[0m\x1b[44;36;1m"},
      {"\\\\16", "\x10"},
      {"\\#x", "\x1bx"},
      {"\\#", "\x1b"},
      // Wrapping: 16 bits, then the low 8 bits.
      {"\\\\256", "\0"s},
      {"\\\\321", "A"},
      {"\\\\65536", "\0"s},
      {"\\\\0", "\0"s},
      // Every following digit belongs to the escape.
      {"\\\\2710", "\x96"},
      // A backslash that starts no escape is itself, and the next byte may
      // start one.
      {"\\\\\\27", "\\\x1b"},
      {"\\\\\\#", "\\\\\x1b"},
      {"\\\\x", "\\\\x"},
      {"\\\\", "\\\\"},
      {"\\", "\\"},
      {"a\\", "a\\"},
      // ESC and every other byte pass unchanged.
      {"\x1b[0m\x1b[K", "\x1b[0m\x1b[K"},
      {"\x07\x0a\x0d\xc4\xcd", "\x07\x0a\x0d\xc4\xcd"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos_bytes_of(c.text), c.bytes) << '"' << c.text << '"';
}

TEST_F(ConsoleTest, DosPathReachesTheConsoleDriver) {
  start();
  console().use_dos_output();
  // One string covers both escapes: colours, a zero byte that still takes up a cell, so B lands in
  // column 2, and a move to 3;5, which is cell (2, 4). The B also ends the digits of the zero
  // escape.
  console().print_text("\\\\27[0m\\\\27[44;36;1mA\\\\0B\\#[3;5HC");
  EXPECT_EQ(screen().at(0, 0).ch, 'A');
  EXPECT_EQ(screen().at(0, 0).attr, 0x1B);  // bright cyan on blue
  EXPECT_EQ(screen().at(0, 1).ch, 0);       // byte 0, an empty cell
  EXPECT_EQ(screen().at(0, 2).ch, 'B');
  EXPECT_EQ(screen().at(2, 4).ch, 'C');
}

TEST_F(ConsoleTest, BiosPathIsTheModeAtLoad) {
  start();
  EXPECT_EQ(console().output_mode(), 1);
  console().print_text("Hi");
  EXPECT_EQ(screen().at(0, 0).ch, 'H');
  // No colour has been set yet, so 15, bright white on black, is the starting attribute.
  EXPECT_EQ(screen().at(0, 0).attr, 15);
  EXPECT_EQ(screen().at(0, 1).ch, 'i');
  EXPECT_EQ(screen().col(), 2);
}

TEST_F(ConsoleTest, BiosPathInterpretsItsOwnSequences) {
  start();
  struct {
    const char* text;
    std::string shown;  // the start of row 1
    int row;            // cursor afterwards, zero-based
    int col;
  } cases[] = {
      // Cursor position: parameters default to 1, a third is dropped.
      {"\x1b[5;10H", "", 4, 9},
      {"\x1b[5H", "", 4, 0},
      {"ab\x1b[H", "ab", 0, 0},
      {"\x1b[5;10;7H", "", 4, 9},
      {"\\#[3;4H", "", 2, 3},
      // Sequences without effect print only what follows the parameters.
      {"\x1b[J", "J", 0, 1},
      {"\x1b[1J", "J", 0, 1},
      {"\x1b[0m", "m", 0, 1},
      {"\x1b[36;44;1m", "m", 0, 1},
      {"\x1b[;5H", ";5H", 0, 3},
      {"x\x1b[", "x", 0, 1},
      {"\x1b[3", "", 0, 0},
      // The ESC escape opens a sequence only before '['.
      {"\\#x", "\\#x", 0, 3},
      // A decimal 27 is a glyph, never a sequence.
      {"\\\\27[2J", "\x1b[2J", 0, 4},
      {"\x1bq", "\x1bq", 0, 2},
  };
  for (const auto& c : cases) {
    // Cases move the cursor and leave characters behind, so each needs a blank screen and the
    // cursor home.
    reset_screen();
    console().print_text(c.text);
    // One cell more than the expected text is compared, so a stray character printed after it
    // fails the case.
    EXPECT_EQ(row_text(0).substr(0, c.shown.size() + 1), c.shown + " ")
        << '"' << c.text << '"';
    EXPECT_EQ(screen().row(), c.row) << '"' << c.text << '"';
    EXPECT_EQ(screen().col(), c.col) << '"' << c.text << '"';
  }
}

TEST_F(ConsoleTest, BiosClearScreenResetsTheVideoMode) {
  start();
  // The first parameter decides, modulo 65536: 65538 wraps to 2 and clears, and the 9 after the
  // semicolon is ignored.
  const char* clears[] = {"\x1b[2J", "\\#[2J", "\x1b[65538J", "\x1b[2;9J"};
  for (const char* clear : clears) {
    reset_screen();
    // Gives the clear something to erase and moves the cursor off home, so both effects can be
    // seen.
    console().print_text("XYZ");
    console().print_text(clear);
    EXPECT_EQ(row_text(0).substr(0, 4), "    ") << '"' << clear << '"';
    EXPECT_EQ(screen().row(), 0);
    EXPECT_EQ(screen().col(), 0);
    EXPECT_EQ(machine_->bios().video_mode(), 3);
  }
}

TEST_F(ConsoleTest, BiosColourIsTheLowByteOfTheNumber) {
  start();
  struct {
    const char* text;
    uint8_t attribute;
  } cases[] = {{"30", 30}, {"287", 31}, {"-1", 255}, {"", 0}};
  // Only eight bits are kept: 287 - 256 is 31, -1 becomes 255, and empty text counts as 0.
  for (const auto& c : cases) {
    reset_screen();
    console().set_bios_colour(c.text);
    console().print_text("A");
    EXPECT_EQ(screen().at(0, 0).attr, c.attribute) << c.text;
  }
}

TEST_F(ConsoleTest, SavedModeComesBack) {
  start();
  console().use_dos_output();
  console().save_output_mode();
  console().use_bios_output();
  console().restore_output_mode();
  EXPECT_EQ(console().output_mode(), 2);
  // On the DOS path a colour sequence shows nothing.
  EXPECT_EQ(dos_bytes_of("\x1b[0m"), "\x1b[0m");
  // Handle 1 is the console again here, so the driver takes the sequence as a colour change. The
  // BIOS path would have printed the "m" and left the cursor in column 1.
  console().print_text("\x1b[0m");
  EXPECT_EQ(screen().col(), 0);
}

TEST_F(ConsoleTest, RestoreWithoutSaveMeansDosOutput) {
  start();
  // Mode 0 is the saved value before any save, and it sends bytes to standard output just as mode
  // 2 does.
  console().restore_output_mode();
  EXPECT_EQ(console().output_mode(), 0);
  EXPECT_EQ(dos_bytes_of("\\#[0m"), "\x1b[0m");
}

TEST_F(ConsoleTest, LocateSendsNormalisedNumbers) {
  start();
  console().use_dos_output();
  struct {
    uint8_t buffer;
    const char* row;
    const char* col;
    std::string bytes;
  } cases[] = {
      {kFileMenuLocateBuffer, "25", "1", "\x1b[25;1H"},
      {kFileMenuLocateBuffer, "3", "26", "\x1b[3;26H"},
      {kFileMenuLocateBuffer, " 07", "+5", "\x1b[7;5H"},
      {kFileMenuLocateBuffer, "", "x", "\x1b[0;0H"},
      {kFileMenuLocateBuffer, "-1", "5", "\x1b[-1;5H"},
      // Nine characters fit the 14-byte buffer, ten do not.
      {kFileMenuLocateBuffer, "12345", "6789", "\x1b[12345;6789H"},
      {kFileMenuLocateBuffer, "123456", "6789", ""},
      // Five fit the 10-byte buffer, six do not.
      {kDiskMenuLocateBuffer, "25", "80", "\x1b[25;80H"},
      {kDiskMenuLocateBuffer, "12", "345", "\x1b[12;345H"},
      {kDiskMenuLocateBuffer, "-12", "34", "\x1b[-12;34H"},
      {kDiskMenuLocateBuffer, "-123", "34", ""},
      {kDiskMenuLocateBuffer, "0012", "0345", "\x1b[12;345H"},
  };
  for (const auto& c : cases) {
    console().set_locate_buffer_size(c.buffer);
    // The buffer size is widened to int for the message, as a uint8_t would print as a character.
    EXPECT_EQ(dos_bytes([&] { console().locate(c.row, c.col); }), c.bytes)
        << '"' << c.row << "\" \"" << c.col << "\" in " << int{c.buffer};
  }
}

TEST_F(ConsoleTest, LocateMovesTheCursorOnBothPaths) {
  start();
  console().locate("5", "10");
  EXPECT_EQ(screen().row(), 4);
  EXPECT_EQ(screen().col(), 9);
  console().use_dos_output();
  console().locate("22", "40");
  EXPECT_EQ(screen().row(), 21);
  EXPECT_EQ(screen().col(), 39);
  console().locate("100000", "100000");  // too long: nothing happens
  EXPECT_EQ(screen().row(), 21);
  EXPECT_EQ(screen().col(), 39);
}

TEST_F(ConsoleTest, ReadKeyStoresTheKeyCode) {
  start("{Esc}{F1}{Enter}c{F10}{Up}{Del}{F12}");
  // Plain keys give their character code, extended keys their scan code times 256: F1 is 59 * 256
  // = 15104.
  struct {
    uint16_t code;
    const char* text;
  } cases[] = {
      {27, "27"},       {15104, "15104"}, {13, "13"},       {99, "99"},
      {17408, "17408"}, {18432, "18432"}, {21248, "21248"}, {34304, "34304"},
  };
  for (const auto& c : cases) {
    rt_->console.read_key();
    EXPECT_EQ(rt_->status.value, c.code);
    TextSlot text;
    status_to_text(rt_->status, text);
    EXPECT_STREQ(text.c_str(), c.text);
  }
  // Keys are not echoed.
  EXPECT_EQ(row_text(0), std::string(console::kCols, ' '));
}

TEST_F(ConsoleTest, InputLineReadsTheTypedLine) {
  start("hello{Enter}{Enter}   {Enter}");
  console().use_dos_output();
  console().locate("5", "10");
  // A marker value: reading a line must leave the status alone, unlike read_key, which stores its
  // result there.
  rt_->status.value = 77;
  struct {
    const char* expected;
    int row_after;  // zero-based, column 0 afterwards
  } cases[] = {{"hello", 5}, {"", 6}, {"   ", 7}};
  for (const auto& c : cases) {
    // The slot starts with old text so that an empty line is seen to replace it.
    TextSlot line("old");
    console().input_line(line);
    EXPECT_STREQ(line.c_str(), c.expected);
    EXPECT_EQ(screen().row(), c.row_after);
    EXPECT_EQ(screen().col(), 0);
  }
  // Typed characters are echoed where locate put the cursor, row 5 and column 10, which is cell
  // (4, 9).
  EXPECT_EQ(row_text(4).substr(9, 6), "hello ");
  EXPECT_EQ(rt_->status.value, 77);
}

TEST_F(ConsoleTest, InputLineTakes127Characters) {
  // Three more keys than a line holds: the extra ones are dropped, and Enter still ends the input.
  const std::string typed(130, 'k');
  start(typed + "{Enter}");
  console().use_dos_output();
  TextSlot line;
  console().input_line(line);
  EXPECT_EQ(std::string(line.c_str()), std::string(127, 'k'));
}

}  // namespace
}  // namespace scriptrt

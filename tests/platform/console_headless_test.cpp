// The headless console: key scripts, screen dumps, key waits, line input,
// Ctrl-C, and a child console on its parent's shared block.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/device.h"
#include "platform/console/key_script.h"
#include "platform/settings.h"
#include "tests/support/session.h"

namespace console {
namespace {

using testing_support::parse_dumps;

std::string ext(uint8_t scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

TEST(KeyScriptTest, NamedKeysAndCharacters) {
  struct {
    const char* script;
    std::string want;
  } cases[] = {
      {"abc", "abc"},
      {"{Enter}{Esc}{Tab}{Backspace}", "\r\x1b\t\b"},
      {"{F1}{F10}{F11}{F12}", ext(59) + ext(68) + ext(133) + ext(134)},
      {"{Up}{Down}{Left}{Right}", ext(72) + ext(80) + ext(75) + ext(77)},
      {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
       ext(71) + ext(79) + ext(73) + ext(81) + ext(82) + ext(83)},
      {"{Ctrl-C}{Ctrl-Z}", "\x03\x1a"},
      // Braces: doubled for a literal one; a name that is no key stays.
      {"{{Enter}", "{Enter}"},
      {"a{Nope}b", "a{Nope}b"},
      {"}{", "}{"},
      // UTF-8 of code page 437 characters gives their byte.
      {"é─", "\x82\xc4"},
      {"€", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(parse_key_script(c.script), c.want);
  }
}

class HeadlessTest : public ::testing::Test {
 protected:
  std::unique_ptr<Console> open(const std::string& keys,
                                std::optional<int> inherited_fd = {}) {
    platform::Settings settings;
    settings.keys = keys;
    settings.screen_dump = dump_path;
    settings.inherited.console_fd = inherited_fd;
    return Console::open(settings);
  }
  void print(Console& console, const std::string& bytes) {
    for (char ch : bytes) console.write(static_cast<uint8_t>(ch));
  }
  std::vector<testing_support::Screen> dumps() const {
    return parse_dumps(dir.read("screens.txt"));
  }
  // Reads a line of at most capacity - 1 characters.
  std::string read_line(Console& console, uint8_t capacity = 128) {
    uint8_t buffer[2 + 256] = {capacity};
    console.read_line(buffer);
    EXPECT_EQ(buffer[2 + buffer[1]], '\r');
    return std::string(reinterpret_cast<char*>(buffer + 2), buffer[1]);
  }

  testing_support::TempDir dir;
  std::string dump_path = dir.path() + "/screens.txt";
};

TEST_F(HeadlessTest, DumpShowsGlyphsAttributesCursorAndBeeps) {
  auto console = open("x");
  print(*console, "\x1b[0m\x1b[44;36;1m\x1b[2J\x1b[3;5HAb\x1b[37;44m\x10\a");
  print(*console, std::string("\x1b[4;1H\xc4\xcd\0!", 10));
  EXPECT_EQ(console->read_byte(), 'x');
  console->shutdown();

  // The header and the size of the dump, byte for byte.
  const std::string text = dir.read("screens.txt");
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "=== screen 1 wait cursor 4,5 beeps 1");
  const std::string second = text.substr(text.find("=== screen 2"));
  EXPECT_EQ(second.substr(0, second.find('\n')),
            "=== screen 2 exit cursor 4,5 beeps 1");
  const std::string first = text.substr(0, text.find("=== screen 2"));
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 52);
  EXPECT_NE(first.find("\n--- attributes\n"), std::string::npos);

  const auto screens = dumps();
  ASSERT_EQ(screens.size(), 2u);
  const auto& s = screens[0];
  EXPECT_EQ(s.reason, "wait");
  EXPECT_EQ(s.row, 4);
  EXPECT_EQ(s.col, 5);
  EXPECT_EQ(s.beeps, 1u);
  EXPECT_EQ(s.text(3, 5, 3), "Ab\x10");
  EXPECT_EQ(s.text(4, 1, 4), "\xc4\xcd !");  // byte 0 shows as a blank
  EXPECT_EQ(s.attr(3, 5), 0x1B);
  EXPECT_EQ(s.attr(3, 7), 0x1F);
  EXPECT_EQ(s.attr(25, 80), 0x1B);  // cleared in the current colours
  EXPECT_EQ(screens[1].reason, "exit");
}

TEST_F(HeadlessTest, ExtendedKeyIsZeroThenScanCodeWithOneDump) {
  auto console = open("{F1}q{Right}");
  EXPECT_EQ(console->read_byte(), 0);
  EXPECT_EQ(console->read_byte(), 59);
  EXPECT_EQ(console->read_byte(), 'q');
  EXPECT_EQ(console->read_byte(), 0);
  EXPECT_EQ(console->read_byte(), 77);
  console->shutdown();
  const auto screens = dumps();
  ASSERT_EQ(screens.size(), 4u);  // three key waits and the exit
  EXPECT_EQ(screens[2].index, 3);
  EXPECT_EQ(screens[3].reason, "exit");
}

TEST_F(HeadlessTest, ScriptRunningOutEndsAsCtrlC) {
  EXPECT_EXIT(
      {
        auto console = open("a");
        console->read_byte();
        console->read_byte();
      },
      testing::KilledBySignal(SIGINT), "");
  const auto screens = dumps();
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[1].reason, "wait");
  EXPECT_EQ(screens[2].reason, "exit");
  EXPECT_EQ(screens[2].text(1, 1, 2), "^C");
  EXPECT_EQ(screens[2].row, 2);
  EXPECT_EQ(screens[2].col, 1);
}

TEST_F(HeadlessTest, CtrlCEndsTheProgramAtAKeyWaitAndInLineInput) {
  EXPECT_EXIT(
      {
        auto console = open("{Ctrl-C}never read");
        console->read_byte();
      },
      testing::KilledBySignal(SIGINT), "");
  EXPECT_EXIT(
      {
        auto console = open("ab{Ctrl-C}{Enter}");
        read_line(*console);
      },
      testing::KilledBySignal(SIGINT), "");
  const auto screens = dumps();
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens.back().reason, "exit");
  EXPECT_EQ(screens.back().text(1, 1, 4), "ab^C");
}

TEST_F(HeadlessTest, LineInputEditing) {
  struct {
    const char* keys;
    std::string want;
    std::string shown;  // the field on screen, then the rest of the row
  } cases[] = {
      {"{Enter}", "", "        "},
      {"abc{Enter}", "abc", "abc     "},
      {"   {Enter}", "   ", "        "},
      {"abc{Backspace}d{Enter}", "abd", "abd     "},
      {"ab{Backspace}{Backspace}{Backspace}x{Enter}", "x", "x       "},
      {"abcdef{Esc}xy{Enter}", "xy", "xy      "},
      {"{F1}a{Left}{Del}b{Enter}", "ab", "ab      "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto console = open(c.keys);
    print(*console, "\x1b[2J\x1b[5;10H");
    EXPECT_EQ(read_line(*console), c.want);
    EXPECT_EQ(console->screen().row(), 4);  // carriage return: same row
    EXPECT_EQ(console->screen().col(), 0);
    std::string shown;
    for (int col = 9; col < 17; ++col)
      shown += static_cast<char>(console->screen().at(4, col).ch);
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(HeadlessTest, LineInputEchoesInTheCurrentAttributeAndDumpsEachKey) {
  auto console = open("ab{Enter}");
  print(*console, "\x1b[30;46m\x1b[2;3H");
  EXPECT_EQ(read_line(*console), "ab");
  EXPECT_EQ(console->screen().at(1, 2).attr, 0x30);
  console->shutdown();
  const auto screens = dumps();
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_EQ(screens[1].text(2, 3, 1), "a");
  EXPECT_EQ(screens[2].col, 5);
}

// A script's keys are all in the type-ahead at once, as a paste is: the
// extra keys beep once.
TEST_F(HeadlessTest, LineInputTakes127CharactersThenBeepsOnce) {
  const std::string typed(130, 'k');
  auto console = open(typed + "{Enter}");
  EXPECT_EQ(read_line(*console), std::string(127, 'k'));
  EXPECT_EQ(console->screen().beeps(), 1u);
}

TEST_F(HeadlessTest, LineInputHonoursASmallCapacity) {
  auto console = open("abcde{Backspace}xy{Enter}");
  EXPECT_EQ(read_line(*console, 4), "abx");
  // Once for "de", once more for "y" after the line took "x".
  EXPECT_EQ(console->screen().beeps(), 2u);
}

// Keys typed by hand come one at a time: each extra one beeps; keys that
// came together (a paste) beep once.
TEST(FullLineBellTest, RingsOncePerPasteAndForEveryKeyTypedByHand) {
  struct {
    std::vector<bool> came_with_previous;  // the extra keys, in turn
    std::vector<bool> rings;
  } cases[] = {
      {{false, false, false}, {true, true, true}},
      {{false, true, true, true}, {true, false, false, false}},
      {{true, true, false, true}, {true, false, true, false}},
  };
  for (const auto& c : cases) {
    FullLineBell bell;
    std::vector<bool> rang;
    for (const bool with : c.came_with_previous)
      rang.push_back(bell.rings(with));
    EXPECT_EQ(rang, c.rings);
    bell.took();
    EXPECT_TRUE(bell.rings(true));  // after a key the line took
  }
}

TEST_F(HeadlessTest, LineInputThatScrollsStillErasesWhatItTyped) {
  auto console = open(std::string(20, 'w') + "{Esc}z{Enter}");
  print(*console, "\x1b[2J\x1b[1;1Htop\x1b[25;71H");
  EXPECT_EQ(read_line(*console), "z");
  const Screen& screen = console->screen();
  // The line wrapped at column 80 and scrolled the screen by one row.
  EXPECT_NE(screen.at(0, 0).ch, 't');
  EXPECT_EQ(screen.at(23, 70).ch, 'z');
  for (int col = 71; col < 80; ++col) EXPECT_EQ(screen.at(23, col).ch, ' ');
  for (int col = 0; col < 80; ++col) EXPECT_EQ(screen.at(24, col).ch, ' ');
  EXPECT_EQ(screen.row(), 23);
}

// A script longer than the type-ahead ring is read to its end, a child
// reading on where its parent stopped.
TEST_F(HeadlessTest, AScriptOfAnyLengthIsReadToItsEnd) {
  std::string script;
  for (int i = 0; i < 40000; ++i) script += static_cast<char>('a' + i % 26);
  platform::Settings settings;
  settings.keys = script + "{Enter}";
  auto parent = Console::open(settings);
  std::string read;
  for (int i = 0; i < 20000; ++i)
    read += static_cast<char>(parent->read_byte());
  settings.inherited.console_fd = parent->shared_fd();
  auto child = Console::open(settings);
  for (int i = 0; i < 20000; ++i) read += static_cast<char>(child->read_byte());
  EXPECT_EQ(child->read_byte(), '\r');
  EXPECT_EQ(read, script);
}

TEST_F(HeadlessTest, ChildContinuesOnItsParentsBlock) {
  auto parent = open("{Right}x");
  print(*parent, "\x1b[37;44m\x1b[2Jparent");
  ASSERT_GE(parent->shared_fd(), 0);
  EXPECT_EQ(parent->read_byte(), 0);  // the scan code stays pending

  // The child's own script is not loaded: the parent's ring goes on.
  auto child = open("zzz", parent->shared_fd());
  EXPECT_EQ(child->screen().at(0, 0).ch, 'p');
  EXPECT_EQ(child->screen().col(), 6);
  EXPECT_EQ(child->screen().attribute(), 0x17);
  EXPECT_EQ(child->read_byte(), 77);
  print(*child, " child");
  child->shutdown();
  child.reset();

  EXPECT_EQ(parent->screen().at(0, 7).ch, 'c');
  EXPECT_EQ(parent->read_byte(), 'x');
  parent->shutdown();
  const auto screens = dumps();
  // Parent wait, child exit, parent wait, parent exit, counted together.
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_EQ(screens[1].reason, "exit");
  EXPECT_EQ(screens[3].index, 4);
  EXPECT_TRUE(screens[3].contains("parent child"));
}

}  // namespace
}  // namespace console

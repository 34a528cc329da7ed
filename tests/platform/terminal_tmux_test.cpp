// The console on a real terminal: tmux runs a small program on it (this
// test binary itself, asked by an environment variable) or filemenu, and
// the tests read the screen with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/console/console.h"
#include "platform/settings.h"
#include "tests/support/session.h"
#include "tests/support/tmux.h"

namespace {

constexpr char kHelperVariable[] = "VOSKARI_TERMINAL_HELPER";

void print(console::Console& con, const std::string& text) {
  for (char ch : text) con.write(static_cast<uint8_t>(ch));
}

// The helper: a menu-like screen, then every key shown as its code; "l"
// reads a line (and "s" one of five characters) and shows it with the
// beeps so far, "q" leaves the way the menus do. Its process number goes
// to the file the variable names.
[[noreturn]] void run_helper(const char* pid_file) {
  std::ofstream(pid_file) << getpid() << "\n";
  platform::Settings settings;
  auto con = console::Console::open(settings);
  print(*con, "\x1b[0m\x1b[44;36;1m\x1b[2J\x1b[3;26HTerminal Check");
  print(*con, "\x1b[4;26H\xc4\xc4\xc4\xc4\x1b[6;2H\x1b[37;44m\x10\x1e");
  for (;;) {
    int key = con->read_byte();
    if (key == 0) key = con->read_byte() * 256;
    if (key == 'q') break;
    if (key == 'l' || key == 's') {
      print(*con, "\x1b[12;1H\x1b[K");
      uint8_t buffer[2 + 128] = {static_cast<uint8_t>(key == 'l' ? 128 : 6)};
      con->read_line(buffer);
      const std::string line(reinterpret_cast<char*>(buffer + 2), buffer[1]);
      print(*con, "\x1b[13;1H\x1b[Kline [" + line + "] beeps " +
                      std::to_string(con->screen().beeps()));
      continue;
    }
    print(*con, "\x1b[10;1H\x1b[Kkey " + std::to_string(key));
  }
  print(*con, "\x1b[0m\x1b[37;44m\n\r\x1b[2J");
  con->shutdown();
  std::exit(0);
}

const bool helper_ran = [] {
  if (const char* pid_file = std::getenv(kHelperVariable)) run_helper(pid_file);
  return false;
}();

std::string self_path() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

using testing_support::Tmux;

// Commands in the pane run without the settings other tests of this
// process left in its environment (a key script there would make it
// headless).
const std::string kClean =
    "unset $(env | grep -o \"^VOSKARI_[A-Z_]*\"); export LANG=C.UTF-8; ";

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tmux is not installed";
  }
  // The helper started in a shell that records the terminal's settings
  // before and after it, then stays so that the screen can be read.
  std::string helper_command(const std::string& term = {}) const {
    const std::string d = dir.path();
    const std::string as = term.empty() ? "" : "export TERM=" + term + "; ";
    return kClean + as + "stty -g > " + d + "/before; env " + kHelperVariable +
           "=" + d + "/pid " + self_path() + "; echo \"exit $?\" > " + d +
           "/status; stty -g > " + d + "/after; sleep 60";
  }
  std::string file(const std::string& name) const { return dir.read(name); }
  // The shell makes a file before its command writes it: wait for bytes.
  bool wait_for_file(const std::string& name) const {
    return testing_support::wait_for_file(dir.path() + "/" + name, 10);
  }

  testing_support::TempDir dir;
};

TEST_F(TerminalTest, PaintsGlyphsAndColours) {
  Tmux tmux(helper_command());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("Terminal Check"));
  const std::string text = tmux.screen();
  EXPECT_NE(text.find("\n                         ────\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find(" ►▲"), std::string::npos) << text;
  // Bright cyan on blue, then bright white: CGA bits turned into ANSI.
  const std::string colours = tmux.screen(true);
  EXPECT_NE(colours.find("96"), std::string::npos) << colours;
  EXPECT_NE(colours.find("44"), std::string::npos) << colours;
  EXPECT_NE(colours.find("97"), std::string::npos) << colours;
}

// Descriptions with delays in their sequences ("$<5>" in vt100's) and
// without alternate screens: the first paint holds no delay as text, every
// cell stands where it belongs, and the end leaves no colour behind.
TEST_F(TerminalTest, EveryDescriptionPaintsCellsInPlace) {
  for (const char* term :
       {"vt100", "vt102", "xterm", "screen", "linux", "tmux-256color"}) {
    SCOPED_TRACE(term);
    const std::string bytes = dir.path() + "/bytes-" + term;
    Tmux tmux("sleep 0.3; " + helper_command(term));
    ASSERT_TRUE(tmux.started());
    tmux.record_output(bytes);
    ASSERT_TRUE(tmux.wait_for_text("Terminal Check"));
    std::istringstream rows(tmux.screen());
    std::string row;
    for (int i = 0; i < 3; ++i) std::getline(rows, row);
    EXPECT_EQ(row.find("Terminal Check"), 25u) << tmux.screen();
    EXPECT_EQ(file("bytes-" + std::string(term)).find("$<"), std::string::npos);
    tmux.keys({"q"});
    EXPECT_TRUE(wait_for_file("status"));
    // The shell's screen back, or (without an alternate screen) the
    // terminal cleared in its own colours, not the program's blue.
    EXPECT_TRUE(tmux.wait_for(
        [&](const std::string&) {
          return tmux.screen(true).find("44m") == std::string::npos;
        },
        "the terminal's own colours"));
    unlink((dir.path() + "/status").c_str());
  }
}

TEST_F(TerminalTest, KeysArriveAsDosCodes) {
  Tmux tmux(helper_command());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("Terminal Check"));
  struct {
    const char* keys;
    const char* shown;
  } cases[] = {
      {"x", "key 120"},      {"F1", "key 15104"},  {"F10", "key 17408"},
      {"F12", "key 34304"},  {"Up", "key 18432"},  {"Left", "key 19200"},
      {"Home", "key 18176"}, {"End", "key 20224"}, {"PageDown", "key 20736"},
      {"DC", "key 21248"},   {"Enter", "key 13"},  {"BSpace", "key 8"},
      {"Escape", "key 27"},  {"M-x", "key 11520"}, {"C-Left", "key 29440"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    tmux.keys({c.keys});
    EXPECT_TRUE(tmux.wait_for_text(std::string(c.shown) + "\n"));
  }
}

TEST_F(TerminalTest, LineInputEditsOnTheScreen) {
  Tmux tmux(helper_command());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("Terminal Check"));
  tmux.keys({"l"});
  tmux.type("hello wrld");
  ASSERT_TRUE(tmux.wait_for_text("hello wrld"));
  tmux.keys({"BSpace", "BSpace", "BSpace"});
  tmux.type("orld");
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.wait_for_text("line [hello world]"));
}

// Under UTF-8 a character of the code page types its byte, shown again
// as the same character; one it lacks is refused with a beep; a paste
// longer than the line beeps once.
TEST_F(TerminalTest, TypedLettersAreCodePageBytesOrBeep) {
  Tmux tmux(helper_command());
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("Terminal Check"));
  struct {
    const char* line;  // "l" or "s", the short one
    const char* typed;
    const char* shown;  // with the beeps so far
  } cases[] = {
      {"l", "éßñÄ£¥απ░═", "line [éßñÄ£¥απ░═] beeps 0"},
      {"l", "aж", "line [a] beeps 1"},
      {"l", "€", "line [] beeps 2"},
      {"s", "abcdefghijklmnop", "line [abcde] beeps 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    tmux.keys({c.line});
    tmux.type(c.typed);
    tmux.keys({"Enter"});
    EXPECT_TRUE(tmux.wait_for_text(c.shown));
  }
}

TEST_F(TerminalTest, TerminalIsGivenBackOnEveryWayOut) {
  struct {
    const char* name;
    const char* keys;  // or none: a signal is sent
    int signal;
    const char* status;
  } cases[] = {
      {"leaving", "q", 0, "exit 0"},
      {"Ctrl-C", "C-c", 0, "exit 130"},
      {"SIGTERM", nullptr, SIGTERM, "exit 143"},
      {"SIGHUP", nullptr, SIGHUP, "exit 129"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((dir.path() + "/after").c_str());
    Tmux tmux(helper_command());
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text("Terminal Check"));
    if (c.keys != nullptr)
      tmux.keys({c.keys});
    else
      kill(std::stoi(file("pid")), c.signal);
    ASSERT_TRUE(wait_for_file("after"));
    EXPECT_EQ(file("status"), std::string(c.status) + "\n");
    EXPECT_EQ(file("after"), file("before"));
    // The program's screen goes with it: the shell's screen is back.
    EXPECT_TRUE(tmux.wait_for_gone("Terminal Check"));
  }
}

TEST_F(TerminalTest, SmallTerminalGetsAMessageUntilItGrows) {
  Tmux tmux(helper_command(), 70, 20);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text(
      "Voskari needs a terminal of at least 80 x 24; this one is 70 x 20."));
  tmux.resize(80, 25);
  EXPECT_TRUE(tmux.wait_for_text("Terminal Check"));
  tmux.keys({"x"});
  EXPECT_TRUE(tmux.wait_for_text("key 120"));
}

TEST_F(TerminalTest, FilemenuPaintsItsMenuAndLeavesWithEsc) {
  const std::string exe = std::string(VOSKARI_BIN_DIR) + "/filemenu";
  if (access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << exe << " is not built";
  const std::string d = dir.path();
  Tmux tmux(kClean + "cd " + d + " && HOME=" + d + " XDG_DATA_HOME=" + d + " " +
            exe + "; echo \"exit $?\" > " + d + "/status; sleep 60");
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("Voskari File Utilities v1.0"));
  EXPECT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
  tmux.keys({"Escape"});
  ASSERT_TRUE(wait_for_file("status"));
  EXPECT_EQ(file("status"), "exit 0\n");
  EXPECT_EQ(tmux.screen().find("Voskari File Utilities"), std::string::npos);
}

}  // namespace

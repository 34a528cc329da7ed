// The programs on a real terminal under faults: ended by Ctrl-C or a
// signal at each kind of wait, a child that crashes, a terminal resized in
// the middle of a command or too small, Ctrl-Z, Ctrl-C during a copy. Each run
// starts from a shell in a tmux pane that records the terminal's settings
// before and after the program and then stays for more commands.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/session.h"
#include "tests/support/tmux.h"

namespace {

using testing_support::shell_quoted;
using testing_support::TempDir;
using testing_support::Tmux;

constexpr char kFileMenuTitle[] = "Voskari File Utilities v1.0";
constexpr char kDiskMenuTitle[] = "Voskari Disk Utilities v1.0";

// A child that draws over the screen and then dies by the signal it names;
// it records the terminal settings it was handed.
std::string crash_script(const std::string& stty_file, const char* signal) {
  return "#!/bin/sh\nulimit -c 0\nstty -a > " + shell_quoted(stty_file) +
         "\nprintf '\\033[2J\\033[1;1HCHILD GARBAGE\\n'\nkill -" + signal +
         " $$\n";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether stty -a output shows the setting on ("icanon", not "-icanon").
bool setting_on(const std::string& stty, const std::string& name) {
  std::istringstream words(stty);
  std::string word;
  bool on = false;
  while (words >> word) {
    if (!word.empty() && word.back() == ';') word.pop_back();
    if (word == name) on = true;
    if (word == "-" + name) return false;
  }
  return on;
}

class TerminalFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::tmux_available())
      GTEST_SKIP() << "tmux is not installed";
    for (const char* folder : {"a", "b", "c", "d", "data", "log"})
      root.mkdir(folder);
  }

  std::string at(const std::string& folder) const {
    return root.path() + "/" + folder;
  }
  std::string log(const std::string& name) const { return at("log/" + name); }
  std::string read_log(const std::string& name) const {
    return root.read("log/" + name);
  }

  // The settings of a program on the drive folders.
  std::map<std::string, std::string> program_env() const {
    std::map<std::string, std::string> env = {
        {"HOME", at("c")},
        {"XDG_DATA_HOME", at("data")},
        {"VOSKARI_DRIVE_A", at("a")},
        {"VOSKARI_DRIVE_B", at("b")},
        {"VOSKARI_DRIVE_D", at("d")},
        {"VOSKARI_PRINTER", at("data") + "/printer.txt"},
    };
    for (const auto& [name, value] : extra_env) env[name] = value;
    return env;
  }

  // filemenu or diskmenu from a shell in the pane, on the drive folders.
  std::string pane_command(const std::string& program) const {
    return testing_support::program_in_shell(
        at("log"), at("c"), program_env(),
        {std::string(VOSKARI_BIN_DIR) + "/" + program});
  }

  // A pane command that starts once the pane's output is recorded, so
  // that not a byte of the program's is missed.
  std::string after_recording(const std::string& command) const {
    return "while [ ! -e " + log("recording") + " ]; do sleep 0.02; done; " +
           command;
  }
  void record_then_start(const Tmux& tmux) {
    tmux.record_output(log("bytes"));
    root.write("log/recording", "");
  }

  bool wait_for_log(const std::string& name) const {
    return testing_support::wait_for_file(log(name));
  }

  // After the program: the terminal as it was, and a shell that works.
  void expect_terminal_given_back(const Tmux& tmux,
                                  const std::string& status) const {
    ASSERT_TRUE(wait_for_log("after")) << tmux.screen();
    EXPECT_EQ(read_log("status"), status + "\n");
    const std::string after = read_log("after");
    EXPECT_TRUE(setting_on(after, "icanon")) << after;
    EXPECT_TRUE(setting_on(after, "echo")) << after;
    EXPECT_TRUE(setting_on(after, "isig")) << after;
    EXPECT_EQ(after, read_log("before"));
    // Typed as a cooked terminal takes it; only the shell's answer shows 42.
    tmux.type("echo marker-$((6*7))");
    tmux.keys({"Enter"});
    EXPECT_TRUE(tmux.wait_for_text("marker-42"));
    // The cursor shown again, and the shell's text in the terminal's own
    // colours.
    EXPECT_EQ(tmux.format("#{cursor_flag}"), "1");
    const std::string text = tmux.screen();
    const size_t marker = text.find("\nmarker-42");
    ASSERT_NE(marker, std::string::npos) << text;
    const auto row = static_cast<int>(std::count(text.begin(),
                                                 text.begin() + marker, '\n')) +
                     1;
    // What the program left on the screen stays beside it.
    const std::string coloured = tmux.row_in_colour(row);
    EXPECT_EQ(coloured.rfind("marker-42", 0), 0u) << coloured;
  }

  TempDir root;
  std::map<std::string, std::string> extra_env;
};

TEST_F(TerminalFaults, EndedAtEveryKindOfWaitGivesTheTerminalBack) {
  root.write("c/long.txt", [] {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
  }());
  struct Wait {
    const char* name;
    const char* program;
    const char* title;
    std::vector<std::string> keys;
    const char* shown;  // on the screen once the program waits
  } waits[] = {
      {"menu", "filemenu", kFileMenuTitle, {}, "[ESC]  To Exit"},
      {"line entry", "filemenu", kFileMenuTitle, {"c"}, "(Include Colon : )"},
      {"confirmation bar",
       "filemenu",
       kFileMenuTitle,
       {"c", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter"},
       "[Enter] To Proceed"},
      {"view page prompt",
       "filemenu",
       kFileMenuTitle,
       {"v", "Enter", "Enter", "long.txt", "Enter", "Enter"},
       "Press Any Key To View The Next Screen"},
      {"continue pause",
       "diskmenu",
       kDiskMenuTitle,
       {"s", "C:", "Enter"},
       "Enter to Continue"},
  };
  struct WayOut {
    const char* name;
    int signal;  // 0: Ctrl-C typed
    const char* status;
  } ways[] = {
      {"Ctrl-C", 0, "exit 130"},
      {"SIGTERM", SIGTERM, "exit 143"},
      {"SIGHUP", SIGHUP, "exit 129"},
  };
  for (const Wait& wait : waits) {
    for (const WayOut& way : ways) {
      SCOPED_TRACE(std::string(wait.name) + ", " + way.name);
      for (const char* name : {"before", "after", "status", "pid"})
        unlink(log(name).c_str());
      Tmux tmux(pane_command(wait.program));
      ASSERT_TRUE(tmux.started());
      ASSERT_TRUE(tmux.wait_for_text(wait.title));
      if (!wait.keys.empty()) tmux.keys(wait.keys);
      ASSERT_TRUE(tmux.wait_for_text(wait.shown));
      if (way.signal == 0) {
        tmux.keys({"C-c"});
      } else {
        ASSERT_TRUE(wait_for_log("pid"));
        ASSERT_EQ(kill(std::stoi(read_log("pid")), way.signal), 0);
      }
      expect_terminal_given_back(tmux, way.status);
    }
  }
}

TEST_F(TerminalFaults, ResizedInACommandShowsTheMessageThenTheSameScreen) {
  Tmux tmux(pane_command("filemenu"));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text(kFileMenuTitle));
  // In the middle of the copy panel, with a drive half typed.
  tmux.keys({"c", "a"});
  ASSERT_TRUE(tmux.wait_for(
      [](const std::string& s) {
        return s.find("(Include Colon : )") != std::string::npos &&
               s.find("► a:") != std::string::npos;
      },
      "the copy panel with a typed drive"));
  const std::string before = tmux.screen(true);

  tmux.resize(60, 20);
  ASSERT_TRUE(tmux.wait_for_text("needs a terminal of at least 80 x 24"));
  EXPECT_EQ(tmux.screen().find("Include Colon"), std::string::npos);

  tmux.resize(80, 25);
  EXPECT_TRUE(tmux.wait_for(
      [&](const std::string&) { return tmux.screen(true) == before; },
      "the screen as it was before the resize"));
  // The entry goes on where it stood.
  tmux.keys({"Enter"});
  EXPECT_TRUE(tmux.wait_for_text("► A:"));
  EXPECT_TRUE(tmux.wait_for_text("(Include Backslashes \\ )"));
}

TEST_F(TerminalFaults, ChildThatCrashesLeavesTheMenuWorking) {
  struct {
    const char* name;
    const char* program;
    const char* title;
    const char* variable;  // what sends the program to the crashing child
    const char* value;
    const char* child;
    const char* signal;
    std::vector<std::string> keys;
    const char* after_child;
  } cases[] = {
      {"interpreter killed by SIGSEGV",
       "filemenu",
       kFileMenuTitle,
       "VOSKARI_COMSPEC",
       "D:\\CRASH.COM",
       "CRASH.COM",
       "SEGV",
       {"F1", "Enter", "Enter", "Enter"},
       "Any Key to Continue"},
      {"interpreter killed by SIGKILL",
       "filemenu",
       kFileMenuTitle,
       "VOSKARI_COMSPEC",
       "D:\\CRASH.COM",
       "CRASH.COM",
       "KILL",
       {"F1", "Enter", "Enter", "Enter"},
       "Any Key to Continue"},
      {"disk check killed by SIGSEGV",
       "diskmenu",
       kDiskMenuTitle,
       "VOSKARI_PATH",
       "D:\\;Z:\\",
       "CHKDSK.EXE",
       "SEGV",
       {"c", "C:", "Enter", "n"},
       "Enter to Continue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"before", "after", "status", "child-stty"})
      unlink(log(name).c_str());
    const std::string child = root.write(
        std::string("d/") + c.child, crash_script(log("child-stty"), c.signal));
    chmod(child.c_str(), 0755);
    extra_env = {{c.variable, c.value}};

    Tmux tmux(pane_command(c.program));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text(c.title));
    tmux.keys(c.keys);
    // The child's drawing is painted over with the program's screen.
    ASSERT_TRUE(tmux.wait_for_text(c.after_child));
    EXPECT_TRUE(tmux.wait_for_gone("CHILD GARBAGE"));
    ASSERT_TRUE(wait_for_log("child-stty"));
    EXPECT_TRUE(setting_on(read_log("child-stty"), "icanon"))
        << "the child got a raw terminal:\n"
        << read_log("child-stty");

    // One key without Enter reaches the program: raw mode is back.
    tmux.keys({"x"});
    ASSERT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
    ASSERT_TRUE(tmux.wait_for_gone(c.after_child));
    tmux.keys({"Escape"});
    expect_terminal_given_back(tmux, "exit 0");
  }
}

// The interpreter waits at its own page prompt, holding the terminal in
// its raw mode, when it is ended: by Ctrl-C, which is its key, or killed.
TEST_F(TerminalFaults, ChildEndedAtItsOwnWaitLeavesTheMenuWorking) {
  for (int i = 0; i < 40; ++i)
    root.write("c/file" + std::to_string(i) + ".txt", "x");
  struct {
    const char* name;
    int signal;  // 0: Ctrl-C typed
  } cases[] = {
      {"Ctrl-C", 0},
      {"SIGKILL", SIGKILL},
      {"SIGTERM", SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"before", "after", "status", "pid"})
      unlink(log(name).c_str());
    Tmux tmux(pane_command("filemenu"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text(kFileMenuTitle));
    tmux.keys({"F1", "Enter", "Enter", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Press any key to continue . . ."));
    if (c.signal == 0) {
      tmux.keys({"C-c"});
    } else {
      ASSERT_TRUE(wait_for_log("pid"));
      const std::string pid =
          read_log("pid").substr(0, read_log("pid").find('\n'));
      const std::string children =
          read_file("/proc/" + pid + "/task/" + pid + "/children");
      if (children.empty()) GTEST_SKIP() << "no list of child processes";
      ASSERT_EQ(kill(std::stoi(children), c.signal), 0);
    }
    ASSERT_TRUE(tmux.wait_for_text("Any Key to Continue"));
    tmux.keys({"x"});
    ASSERT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
    tmux.keys({"Escape"});
    expect_terminal_given_back(tmux, "exit 0");
  }
}

}  // namespace

namespace {

using testing_support::env_command;

std::string process_children(const std::string& pid) {
  return read_file("/proc/" + pid + "/task/" + pid + "/children");
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

// The process of that name below pid, however many shells lie between
// (a pane's command runs through the user's shell, which may fork); empty
// when there is none or the host lists no children.
std::string descendant_named(const std::string& pid, const std::string& name) {
  std::vector<std::string> queue{pid};
  for (size_t at = 0; at < queue.size(); ++at) {
    std::istringstream children(process_children(queue[at]));
    for (std::string child; children >> child;) {
      if (first_line(read_file("/proc/" + child + "/comm")) == name)
        return child;
      queue.push_back(child);
    }
  }
  return "";
}

// Below 80 x 24 no key reaches the program: the Delete keystrokes of a
// user who cannot see the screen delete nothing.
TEST_F(TerminalFaults, TooSmallWindowTakesNoKeysAndGrowingBringsTheMenuBack) {
  root.write("c/JUNK.TXT", "keep me");
  Tmux tmux(after_recording(pane_command("filemenu")), 79, 25);
  ASSERT_TRUE(tmux.started());
  record_then_start(tmux);
  ASSERT_TRUE(tmux.wait_for_text(
      "Voskari needs a terminal of at least 80 x 24; this one is 79 x 25."));
  EXPECT_TRUE(tmux.wait_for_text(
      "Make the window at least 80 x 24, or press Ctrl-C to leave."));
  // It asked the terminal for 80 x 25 first, as xterm can be asked.
  EXPECT_NE(read_log("bytes").find("\x1b[8;25;80t"), std::string::npos);
  for (const char* key :
       {"d", "Enter", "Enter", "JUNK.TXT", "Enter", "Enter", "Enter"})
    tmux.keys({key});
  tmux.resize(80, 25);
  ASSERT_TRUE(tmux.wait_for_text(kFileMenuTitle));
  EXPECT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
  EXPECT_TRUE(root.exists("c/JUNK.TXT"));
  // Ctrl-C still ends it while it is too small.
  tmux.resize(79, 25);
  ASSERT_TRUE(tmux.wait_for_text("this one is 79 x 25"));
  tmux.keys({"C-c"});
  expect_terminal_given_back(tmux, "exit 130");
  EXPECT_TRUE(root.exists("c/JUNK.TXT"));
}

// One row of a captured screen (zero-based), empty past its end.
std::string screen_row(const std::string& screen, int row) {
  std::istringstream rows(screen);
  std::string line;
  for (int i = 0; i <= row; ++i)
    if (!std::getline(rows, line)) return {};
  return line;
}

// A window of 80 x 24 is not asked to grow, and shows each screen without
// one blank row: the menu without its blank first row, a viewer page
// (lines from row 1, the prompt in row 25) without its blank row 24.
TEST_F(TerminalFaults, TwentyFourRowsShowEveryScreenWithoutABlankRow) {
  std::string text;
  for (int line = 1; line <= 30; ++line)
    text += "line " + std::to_string(line) + "\r\n";
  root.write("c/LONG.TXT", text);
  Tmux tmux("sleep 0.3; " + pane_command("filemenu"), 80, 24);
  ASSERT_TRUE(tmux.started());
  tmux.record_output(log("bytes"));
  ASSERT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
  // The window is left as the user made it.
  EXPECT_EQ(read_log("bytes").find("\x1b[8;25;80t"), std::string::npos);
  EXPECT_NE(screen_row(tmux.screen(), 1).find(kFileMenuTitle),
            std::string::npos)
      << tmux.screen();
  for (const char* key : {"v", "Enter", "Enter", "LONG.TXT", "Enter"})
    tmux.keys({key});
  ASSERT_TRUE(tmux.wait_for_text("[Enter] To Proceed"));
  tmux.keys({"Enter"});
  ASSERT_TRUE(tmux.wait_for_text("Press Any Key To View The Next Screen"));
  const std::string page = tmux.screen();
  EXPECT_EQ(screen_row(page, 0), "line 1") << page;
  EXPECT_EQ(screen_row(page, 22), "line 23") << page;
  EXPECT_EQ(screen_row(page, 23).rfind("Press Any Key", 0), 0u) << page;
  tmux.keys({"x"});
  ASSERT_TRUE(tmux.wait_for_text("Any Key to Continue"));
  EXPECT_NE(tmux.screen().find("line 30"), std::string::npos);
  tmux.keys({"x"});
  ASSERT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
  tmux.keys({"Escape"});
  expect_terminal_given_back(tmux, "exit 0");
}

// Ctrl-Z in an interactive shell: the shell says Stopped and has its
// cooked terminal and its own screen; fg brings the screen back whole and
// the program takes keys. With a tool running, the whole family stops.
TEST_F(TerminalFaults, CtrlZStopsTheProgramAndFgRepaintsIt) {
  if (std::system("command -v bash >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "bash is not installed";
  struct {
    const char* program;
    std::vector<std::string> keys;
    const char* shown;  // the wait Ctrl-Z is typed at
    std::vector<std::string> next;
    const char* after;  // what the next keys bring
    bool sent = false;  // SIGTSTP sent to the menu alone, not Ctrl-Z typed
  } cases[] = {
      // Esc leaves, and the shell's own text is there again.
      {"filemenu", {}, "[ESC]  To Exit", {"Escape"}, "$ fg\n"},
      {"diskmenu",
       {"f", "a", "n"},
       "and press ENTER when ready...",
       {"Enter"},
       "Format another (Y/N)?"},
      // The menu passes the stop on to FORMAT, which has the terminal.
      {"diskmenu",
       {"f", "a", "n"},
       "and press ENTER when ready...",
       {"Enter"},
       "Format another (Y/N)?",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.sent ? ", SIGTSTP sent" : ""));
    unlink(log("stopped").c_str());
    Tmux tmux(
        "env -i PATH=\"$PATH\" TERM=screen LANG=C.UTF-8 PS1='$ ' "
        "bash --norc --noprofile -i");
    ASSERT_TRUE(tmux.started());
    tmux.type("echo shell-text-$((6*7))");
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("shell-text-42"));
    tmux.type(env_command(program_env(),
                          {std::string(VOSKARI_BIN_DIR) + "/" + c.program}));
    tmux.keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Voskari"));
    if (!c.keys.empty()) tmux.keys(c.keys);
    ASSERT_TRUE(tmux.wait_for_text(c.shown));
    const std::string before = tmux.screen(true);

    if (c.sent) {
      const std::string menu =
          descendant_named(tmux.format("#{pane_pid}"), c.program);
      if (menu.empty()) GTEST_SKIP() << "no list of child processes";
      ASSERT_EQ(kill(std::stoi(menu), SIGTSTP), 0);
    } else {
      tmux.keys({"C-z"});
    }
    ASSERT_TRUE(tmux.wait_for_text("Stopped"));
    EXPECT_TRUE(tmux.wait_for_text("shell-text-42"));
    EXPECT_EQ(tmux.screen().find(c.shown), std::string::npos);
    tmux.type("stty -a > " + log("stopped"));
    tmux.keys({"Enter"});
    ASSERT_TRUE(wait_for_log("stopped"));
    EXPECT_TRUE(setting_on(read_log("stopped"), "icanon"));
    EXPECT_TRUE(setting_on(read_log("stopped"), "echo"));

    tmux.type("fg");
    tmux.keys({"Enter"});
    EXPECT_TRUE(tmux.wait_for(
        [&](const std::string&) { return tmux.screen(true) == before; },
        "the screen as it was before the stop"));
    tmux.keys(c.next);
    EXPECT_TRUE(tmux.wait_for_text(c.after));
  }
}

// Ctrl-C typed during a long Copy ends the program at once, inside the
// file being copied too: the target it was making goes, every target
// there is whole, and the rest is not begun.
TEST_F(TerminalFaults, CtrlCDuringACopyLeavesOnlyWholeTargets) {
  constexpr int kFiles = 40;
  constexpr off_t kSize = 16 << 20;
  root.mkdir("c/src");
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c/src/f%02d.dat", i);
    const std::string path = root.write(name, "");
    ASSERT_EQ(truncate(path.c_str(), kSize), 0);  // sparse: quick to make
  }
  Tmux tmux(pane_command("filemenu"));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text(kFileMenuTitle));
  tmux.keys({"c", "c", "Enter"});
  tmux.type("\\src");
  tmux.keys({"Enter", "*.*", "Enter", "d", "Enter", "Enter", "Enter"});
  ASSERT_TRUE(tmux.wait_for_text("[Enter] To Proceed"));
  tmux.keys({"Enter"});
  // The progress line is on the screen while its file is copied.
  ASSERT_TRUE(tmux.wait_for_text("Copy File  C:\\SRC\\F0"));
  tmux.keys({"C-c"});
  ASSERT_TRUE(wait_for_log("status"));
  EXPECT_EQ(read_log("status"), "exit 130\n");
  int copied = 0;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/d/f%02d.dat", i);
    struct stat st {};
    if (stat(at(name).c_str(), &st) != 0) continue;
    ++copied;
    EXPECT_EQ(st.st_size, kSize) << name << " is not whole";
  }
  EXPECT_LT(copied, kFiles);
}

// A signal that ends the program while a tool waits at its prompt ends
// the tool first: nothing stays behind on the terminal.
TEST_F(TerminalFaults, SignalsToTheMenuEndTheToolItRuns) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    for (const char* name : {"before", "after", "status", "pid"})
      unlink(log(name).c_str());
    Tmux tmux(pane_command("diskmenu"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text(kDiskMenuTitle));
    tmux.keys({"f", "a", "n"});
    ASSERT_TRUE(tmux.wait_for_text("and press ENTER when ready..."));
    ASSERT_TRUE(wait_for_log("pid"));
    const std::string pid = first_line(read_log("pid"));
    const std::string child = first_line(process_children(pid));
    if (child.empty()) GTEST_SKIP() << "no list of child processes";
    ASSERT_EQ(kill(std::stoi(pid), sig), 0);
    expect_terminal_given_back(tmux, "exit " + std::to_string(128 + sig));
    EXPECT_FALSE(std::ifstream("/proc/" + child + "/stat").good())
        << "the tool outlived the menu";
  }
}

// Every signal that ends a program gives the terminal back first.
TEST_F(TerminalFaults, FatalSignalsGiveTheTerminalBack) {
  for (const int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT, SIGSEGV}) {
    SCOPED_TRACE(sig);
    for (const char* name : {"before", "after", "status", "pid"})
      unlink(log(name).c_str());
    Tmux tmux(pane_command("filemenu"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
    ASSERT_TRUE(wait_for_log("pid"));
    ASSERT_EQ(kill(std::stoi(read_log("pid")), sig), 0);
    expect_terminal_given_back(tmux, "exit " + std::to_string(128 + sig));
    EXPECT_EQ(tmux.screen().find(kFileMenuTitle), std::string::npos);
  }
}

// Over a slow link the rest of F1 comes late: ESC, 120 ms, "OP" is F1.
// F1 over a link that sends it byte by byte: each byte comes within the
// delay of the one before, all three not within the delay of the Esc. The
// gaps leave a loaded machine room on both sides (the decoder's own timing
// is tested on a fake clock).
TEST_F(TerminalFaults, SlowF1IsStillF1) {
  extra_env = {{"VOSKARI_ESC_DELAY", "4000"}};
  Tmux tmux(pane_command("filemenu"));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
  const auto gap = std::chrono::milliseconds(2500);
  tmux.keys({"Escape"});
  std::this_thread::sleep_for(gap);
  tmux.type("O");
  std::this_thread::sleep_for(gap);
  tmux.type("P");
  EXPECT_TRUE(tmux.wait_for_text("[Directory]"));
}

}  // namespace

namespace {

// In the C locale no byte above 127 reaches the terminal, and every text
// stays at its column: the lines are drawn with stand-ins of one column.
TEST_F(TerminalFaults, CLocaleGetsPlainAsciiInTheSamePlaces) {
  extra_env = {{"LANG", "C"}, {"LC_ALL", "C"}};
  Tmux tmux(after_recording(pane_command("filemenu")));
  ASSERT_TRUE(tmux.started());
  record_then_start(tmux);
  ASSERT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
  const std::string text = tmux.screen();
  EXPECT_NE(
      text.find("\n                         Voskari File Utilities "
                "v1.0\n                         ---------------------------\n"),
      std::string::npos)
      << text;
  tmux.keys({"Escape"});
  expect_terminal_given_back(tmux, "exit 0");
  const std::string bytes = read_log("bytes");
  EXPECT_NE(bytes.find("Voskari File Utilities"), std::string::npos);
  for (const char ch : bytes)
    ASSERT_LT(static_cast<unsigned char>(ch), 128u) << "a byte above 127";
}

}  // namespace

namespace {

// A tool started from a shell writes like a command-line program: below
// the shell's text, nothing cleared; at the end of its input it says so
// and ends with its own exit code; a line feed is Enter.
TEST_F(TerminalFaults, ToolsFromAShellWriteLinesBelowTheShellsText) {
  const std::string tools = VOSKARI_TOOLS_DIR;
  const auto run = [&](const std::string& line) {
    return env_command(program_env(), {"sh", "-c", line});
  };
  Tmux tmux(run("echo first-line; echo second-line; " + tools +
                "/chkdsk.exe q:; echo \"exit $?\"; " + tools +
                "/format.com a: </dev/null; echo \"exit $?\"; printf '\\nn' "
                "| " +
                tools +
                "/format.com a: >/dev/null; echo \"exit $?\"; "
                "sleep 60"));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("exit 0"));
  const std::string text = tmux.screen();
  EXPECT_EQ(text.rfind("first-line\nsecond-line\nInvalid drive specification\n"
                       "exit 4\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("and press ENTER when ready...\n"
                      "End of input: FORMAT stopped.\nexit 3\nexit 0\n"),
            std::string::npos)
      << text;
}

}  // namespace

namespace {

// A setting that cannot be used is named before the full screen hides it,
// and again once the program has given the terminal back.
TEST_F(TerminalFaults, StartUpWarningsAreSaidAgainAtTheEnd) {
  for (const char* name : {"before", "after", "status", "pid"})
    unlink(log(name).c_str());
  extra_env = {{"VOSKARI_ESC_DELAY", "soon"}};
  Tmux tmux(pane_command("filemenu"));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("[ESC]  To Exit"));
  tmux.keys({"Escape"});
  ASSERT_TRUE(wait_for_log("status"));
  const std::string warning = "filemenu: VOSKARI_ESC_DELAY=soon: ";
  EXPECT_TRUE(tmux.wait_for(
      [&](const std::string& text) {
        const size_t first = text.find(warning);
        return first != std::string::npos &&
               text.find(warning, first + 1) != std::string::npos;
      },
      "the warning said twice"));
}

// A menu whose input or output is no terminal says so and ends with exit
// code 1, the terminal's modes untouched; its screen is never drawn.
TEST_F(TerminalFaults, MenusWithoutATerminalSaySoAndTouchNothing) {
  const std::string menu = std::string(VOSKARI_BIN_DIR) + "/filemenu";
  const std::string out = at("log") + "/out";
  Tmux tmux(env_command(program_env(),
                        {"sh", "-c",
                         "stty -a > " + log("before") + "; " + menu +
                             " < /dev/null; echo \"exit $?\"; " + menu + " > " +
                             out + "; echo \"exit $?\"; (" + menu +
                             "; echo \"exit $?\") | cat; stty -a > " +
                             log("after") + "; echo done; sleep 60"}));
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.wait_for_text("done"));
  const std::string text = tmux.screen();
  EXPECT_NE(text.find("filemenu: standard input is not a terminal\nexit 1\n"
                      "filemenu: standard output is not a terminal\nexit 1\n"
                      "filemenu: standard output is not a terminal\nexit 1\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(kFileMenuTitle), std::string::npos);
  EXPECT_EQ(root.read("log/out"), "");
  EXPECT_EQ(read_log("before"), read_log("after"));
}

// A terminal that cannot place the cursor gets one line on stderr and
// exit code 1, not a broken screen.
TEST_F(TerminalFaults, TerminalThatCannotPlaceTheCursorIsRefused) {
  for (const char* term : {"dumb", ""}) {
    SCOPED_TRACE(term);
    for (const char* name : {"before", "after", "status", "pid"})
      unlink(log(name).c_str());
    extra_env = {{"TERM", term}};
    Tmux tmux(pane_command("filemenu"));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(wait_for_log("status"));
    EXPECT_EQ(read_log("status"), "exit 1\n");
    EXPECT_TRUE(tmux.wait_for_text("filemenu: "));
    EXPECT_TRUE(tmux.wait_for_text("; use a terminal such as xterm."));
    EXPECT_EQ(tmux.screen().find(kFileMenuTitle), std::string::npos);
  }
}

}  // namespace

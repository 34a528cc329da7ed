// The programs under faults: a full host disk, a diskette that fills up,
// files the user may not read or write, a source gone before its copy, a
// printer that is not there, a crashing child, Ctrl-C at every wait and
// entry fields filled to the brim. Each ends with nothing lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/session.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunResult;
using testing_support::Screen;
using testing_support::Session;
using testing_support::shell_quoted;
using testing_support::TempDir;

constexpr uint32_t kDisketteBytes = 1457664;
constexpr char kMenuBar[] = "[ESC]  To Exit";

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Every file and folder below a folder, by relative path: a file's bytes,
// or "<dir>" for a folder.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      entries[relative] = "<dir>";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      entries[relative].assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

// A program that ended on its own: exit code 0, no sanitizer report.
void expect_clean_exit(const RunResult& result) {
  EXPECT_EQ(result.signal, 0) << result.output;
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output.find("runtime error"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos)
      << result.output;
}

// The menu screen at the last key wait, where Esc was read.
void expect_menu_at_the_end(const RunResult& result) {
  ASSERT_GE(result.screens.size(), 2u) << result.output;
  const Screen& last_wait = result.screens[result.screens.size() - 2];
  EXPECT_TRUE(last_wait.contains(kMenuBar)) << last_wait.picture();
}

std::string bytes_of(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + static_cast<char>(i % 61));
  return bytes;
}

// Copy (c) or Move (m) from the menu: the six fields, then the bar.
std::string copy_keys(char command, const std::string& source_name,
                      const std::string& target_drive,
                      const std::string& target_dir,
                      const std::string& target_name) {
  return std::string(1, command) + "{Enter}{Enter}" + source_name + "{Enter}" +
         target_drive + "{Enter}" + target_dir + "{Enter}" + target_name +
         "{Enter}{Enter}";
}

struct Command {
  char key;
  const char* name;
  bool moving;
  const char* not_done;  // the progress line's end for a file kept
};
constexpr Command kCopyAndMove[] = {
    {'c', "Copy", false, "- Not Copied"},
    {'m', "Move", true, "- Not Moved"},
};

// The progress line that names a path; empty when none does.
std::string progress_line(const Screen& screen, const std::string& path) {
  for (int row = 1; row <= 25; ++row) {
    const std::string line = screen.text(row);
    if (line.find(path + " ") != std::string::npos) return line;
  }
  return {};
}

// The host files of a host folder by name.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file())
      names.push_back(entry.path().filename().string());
  return names;
}

// A host file size limit for the programs started while it lives;
// SIGXFSZ is the platform's to ignore.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

// File modes do not stop root: as root, the programs started while this
// lives run as nobody, who owns the given folders meanwhile.
class OrdinaryUser {
 public:
  explicit OrdinaryUser(const std::vector<std::string>& folders) {
    if (geteuid() != 0) {
      ready_ = true;
      return;
    }
    for (const std::string& folder : folders) {
      if (lchown(folder.c_str(), kNobody, kNobody) != 0) return;
      for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) return;
    }
    // Real and effective ids both, so that the child is no set-user-ID
    // program; the saved id stays root's, to come back to.
    if (setresgid(kNobody, kNobody, 0) != 0) return;
    if (setresuid(kNobody, kNobody, 0) != 0) {
      [[maybe_unused]] const int group = setresgid(0, 0, 0);
      return;
    }
    dropped_ = true;
    ready_ =
        access((std::string(VOSKARI_BIN_DIR) + "/filemenu").c_str(), X_OK) == 0;
    for (const std::string& folder : folders)
      ready_ = ready_ && access(folder.c_str(), R_OK | W_OK | X_OK) == 0;
  }
  ~OrdinaryUser() {
    if (!dropped_) return;
    [[maybe_unused]] const int user = setresuid(0, 0, 0);
    [[maybe_unused]] const int group = setresgid(0, 0, 0);
  }
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;
  // Whether file modes now hold for the programs.
  bool ready() const { return ready_; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool dropped_ = false;
  bool ready_ = false;
};

// Drives A:, B:, C: and D: as folders of one sandbox, so that anything a
// program writes outside its drives shows in the sandbox.
class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* drive : {"a", "b", "c", "d"}) sandbox.mkdir(drive);
    session.set("HOME", drive('C'));
    session.set("VOSKARI_DRIVE_A", drive('A'));
    session.set("VOSKARI_DRIVE_B", drive('B'));
    session.set("VOSKARI_DRIVE_C", drive('C'));
    session.set("VOSKARI_DRIVE_D", drive('D'));
    session.start_in(drive('C'));
  }

  std::string drive(char letter) const {
    return sandbox.path() + "/" + static_cast<char>(letter - 'A' + 'a');
  }
  // A file on a drive, written now; returns its host path.
  std::string write(char letter, const std::string& name,
                    const std::string& bytes) const {
    return sandbox.write(
        std::string(1, static_cast<char>(letter - 'A' + 'a')) + "/" + name,
        bytes);
  }
  // The host path of a name on a drive, matched in any case, since DOS
  // creates lower-case host names; empty when there is none.
  std::string host_path(char letter, const std::string& name) const {
    fs::path path = drive(letter);
    for (const auto& part : fs::path(name)) {
      fs::path match;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(path, ec))
        if (same_ignoring_case(entry.path().filename().string(), part.string()))
          match = entry.path();
      if (match.empty()) return {};
      path = match;
    }
    return path.string();
  }
  std::string read(char letter, const std::string& name) const {
    const std::string path = host_path(letter, name);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(char letter, const std::string& name) const {
    return !host_path(letter, name).empty();
  }
  // Each source reached A: whole or not at all, and under Move is gone
  // only when it did; returns how many reached A:.
  int expect_whole_or_kept(const std::map<std::string, std::string>& sources,
                           const std::string& source_folder,
                           bool moving) const {
    int on_diskette = 0;
    for (const auto& [name, bytes] : sources) {
      SCOPED_TRACE(name);
      const bool copied = exists('A', name);
      if (copied) {
        ++on_diskette;
        EXPECT_EQ(read('A', name), bytes);
      }
      const std::string source = source_folder + name;
      EXPECT_EQ(exists('C', source), !(moving && copied));
      if (exists('C', source)) {
        EXPECT_EQ(read('C', source), bytes);
      }
    }
    return on_diskette;
  }
  // A program to run from D:, a shell script.
  void program(const std::string& name, const std::string& body) const {
    const std::string path = write('D', name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
  }

  TempDir sandbox;
  Session session;
};

// --- A host disk that is full --------------------------------------------

TEST_F(Faults, HostDiskFullKeepsTheSourceAndLeavesNoPartialCopy) {
  constexpr size_t kLimit = 256 * 1024;
  const std::string big = bytes_of(4 * kLimit, 'a');
  const std::string small = bytes_of(1000, 'b');
  for (const Command& command : kCopyAndMove) {
    SCOPED_TRACE(command.name);
    write('C', "BIG.DAT", big);
    write('C', "SMALL.DAT", small);
    fs::remove_all(drive('C') + "/out");
    sandbox.mkdir("c/out");
    RunResult result;
    {
      FileSizeLimit limit(kLimit);
      ASSERT_TRUE(limit.set());
      result = session.run(
          "filemenu",
          copy_keys(command.key, "*.DAT", "", "\\OUT", "") + "k{Esc}");
    }
    expect_clean_exit(result);
    EXPECT_EQ(read('C', "BIG.DAT"), big);
    EXPECT_FALSE(exists('C', "OUT/BIG.DAT"));
    EXPECT_EQ(names_in(drive('C') + "/out").size(), 1u);
    EXPECT_EQ(read('C', "OUT/SMALL.DAT"), small);
    EXPECT_EQ(exists('C', "SMALL.DAT"), !command.moving);

    const Screen* done = result.first_with("File(s) Copied");
    ASSERT_NE(done, nullptr) << result.last().picture();
    EXPECT_NE(progress_line(*done, "C:\\BIG.DAT").find(command.not_done),
              std::string::npos)
        << done->picture();
    EXPECT_NE(progress_line(*done, "C:\\SMALL.DAT").find("- Done"),
              std::string::npos)
        << done->picture();
  }
}

// --- A diskette that fills up --------------------------------------------

TEST_F(Faults, DisketteFullStopsBeforeTheFileThatDoesNotFit) {
  // Three files of 600,000 bytes: two fit on a diskette, the third not.
  const std::map<std::string, std::string> sources = {
      {"ONE.DAT", bytes_of(600000, '1')},
      {"TWO.DAT", bytes_of(600000, '2')},
      {"THREE.DAT", bytes_of(600000, '3')},
  };
  for (const Command& command : kCopyAndMove) {
    SCOPED_TRACE(command.name);
    fs::remove_all(drive('A'));
    sandbox.mkdir("a");
    for (const auto& [name, bytes] : sources) write('C', name, bytes);

    const RunResult result = session.run(
        "filemenu", copy_keys(command.key, "*.DAT", "A:", "", "") + "k{Esc}");
    expect_clean_exit(result);
    EXPECT_NE(result.first_with("Insufficient Space For Copy/Move"), nullptr)
        << result.last().picture();

    // What reached A: is whole; a moved source is gone only then.
    EXPECT_EQ(expect_whole_or_kept(sources, "", command.moving), 2);
    EXPECT_EQ(names_in(drive('A')).size(), 2u);
  }
}

TEST_F(Faults, DisketteThatFillsInsideAStepKeepsWhatDidNotFit) {
  // The space check weighs bytes, the diskette whole clusters: 900 bytes
  // pass against 1,024 free, but the third 300-byte file finds no cluster.
  const std::string filler = bytes_of(kDisketteBytes - 1024, 'f');
  const std::map<std::string, std::string> sources = {
      {"ONE.DAT", bytes_of(300, '1')},
      {"TWO.DAT", bytes_of(300, '2')},
      {"THREE.DAT", bytes_of(300, '3')},
  };
  for (const Command& command : kCopyAndMove) {
    SCOPED_TRACE(command.name);
    fs::remove_all(drive('A'));
    sandbox.mkdir("a");
    write('A', "FILLER.BIN", filler);
    for (const auto& [name, bytes] : sources) write('C', "DIR/" + name, bytes);

    const RunResult result =
        session.run("filemenu", copy_keys(command.key, "DIR", "A:", "", "*.*") +
                                    "y{Enter}k{Esc}");
    expect_clean_exit(result);
    const Screen* done = result.first_with("File(s) Copied");
    ASSERT_NE(done, nullptr) << result.last().picture();
    EXPECT_TRUE(done->contains(command.not_done)) << done->picture();
    EXPECT_EQ(read('A', "FILLER.BIN"), filler);

    EXPECT_EQ(expect_whole_or_kept(sources, "DIR/", command.moving), 2);
  }
}

// --- Files the user may not read or write --------------------------------

TEST_F(Faults, ReadOnlyTargetAndUnreadableSourceAreKept) {
  for (const Command& command : kCopyAndMove) {
    SCOPED_TRACE(command.name);
    fs::remove_all(drive('A'));
    fs::remove_all(drive('C'));
    sandbox.mkdir("a");
    sandbox.mkdir("c");
    write('C', "NEW.TXT", "the newer text");
    write('C', "PLAIN.TXT", "plain");
    write('C', "SECRET.TXT", "secret");
    const std::string old_target = write('A', "NEW.TXT", "old");
    fs::last_write_time(
        old_target, fs::file_time_type::clock::now() - std::chrono::hours(48));
    chmod(old_target.c_str(), 0444);
    chmod((drive('C') + "/SECRET.TXT").c_str(), 0);

    RunResult result;
    {
      OrdinaryUser user({sandbox.path(), session.drive('x').path()});
      if (!user.ready())
        GTEST_SKIP() << "cannot run as an ordinary user who reaches the "
                        "program and its folders";
      result = session.run(
          "filemenu",
          copy_keys(command.key, "*.TXT", "A:", "", "") + "y{Enter}k{Esc}");
    }
    expect_clean_exit(result);
    EXPECT_EQ(read('A', "NEW.TXT"), "old");
    EXPECT_EQ(read('A', "PLAIN.TXT"), "plain");
    EXPECT_FALSE(exists('A', "SECRET.TXT"));
    EXPECT_EQ(read('C', "NEW.TXT"), "the newer text");
    EXPECT_TRUE(exists('C', "SECRET.TXT"));
    EXPECT_EQ(exists('C', "PLAIN.TXT"), !command.moving);

    const Screen* done = result.first_with("File(s) Copied");
    ASSERT_NE(done, nullptr) << result.last().picture();
    for (const char* kept : {"C:\\NEW.TXT", "C:\\SECRET.TXT"}) {
      EXPECT_NE(progress_line(*done, kept).find(command.not_done),
                std::string::npos)
          << kept << "\n"
          << done->picture();
    }
  }
}

// --- A source gone between the question and its copy ---------------------

// The program waits at the overwrite question in a real terminal while a
// source goes; then the answer comes.
TEST_F(Faults, SourceRemovedWhileTheQuestionWaitsIsPassedOver) {
  if (!testing_support::tmux_available()) GTEST_SKIP() << "no tmux";
  struct {
    const char* name;
    char command;
    const char* source_name;  // typed into the source name field
    const char* copied;       // what A: holds afterwards besides OLD.TXT
    const char* count;
  } cases[] = {
      {"Copy of a wildcard", 'c', "*.TXT", "ONE.TXT THREE.TXT",
       "2 File(s) Copied"},
      {"Move of a wildcard", 'm', "*.TXT", "ONE.TXT THREE.TXT",
       "2 File(s) Copied"},
      // The one step finds nothing to copy: said, and not counted.
      {"Copy of that one file", 'c', "TWO.TXT", "", "0 File(s) Copied"},
  };
  sandbox.mkdir("log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(drive('A'));
    fs::remove_all(drive('C'));
    sandbox.mkdir("a");
    sandbox.mkdir("c");
    for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.TXT"})
      write('C', name, std::string("text of ") + name);
    write('A', "OLD.TXT", "old");
    if (std::string(c.source_name) == "TWO.TXT") {
      write('A', "TWO.TXT", "older two");
      fs::last_write_time(
          drive('A') + "/TWO.TXT",
          fs::file_time_type::clock::now() - std::chrono::hours(48));
    }
    std::map<std::string, std::string> env = {
        {"HOME", drive('C')},
        {"XDG_DATA_HOME", session.drive('x').path()},
        {"VOSKARI_DRIVE_A", drive('A')},
        {"VOSKARI_DRIVE_B", drive('B')},
    };
    testing_support::Tmux tmux(testing_support::program_in_shell(
        sandbox.path() + "/log", drive('C'), env,
        {std::string(VOSKARI_BIN_DIR) + "/filemenu"}));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(tmux.wait_for_text(kMenuBar));
    tmux.keys({std::string(1, c.command), "Enter", "Enter", c.source_name,
               "Enter", "A:", "Enter", "Enter", "*.*", "Enter", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Overwrite Existing File(s) (Y,N) ??"));
    fs::remove(drive('C') + "/TWO.TXT");
    tmux.keys({"y", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Any Key to Continue"));
    EXPECT_NE(tmux.screen().find(c.count), std::string::npos) << tmux.screen();
    tmux.keys({"x"});
    ASSERT_TRUE(tmux.wait_for_text(kMenuBar));
    tmux.keys({"Escape"});
    ASSERT_TRUE(testing_support::wait_for_file(sandbox.path() + "/log/status"));
    EXPECT_EQ(sandbox.read("log/status"), "exit 0\n");

    std::string copied;
    for (const char* name : {"ONE.TXT", "THREE.TXT"}) {
      if (!exists('A', name)) continue;
      EXPECT_EQ(read('A', name), std::string("text of ") + name);
      copied += copied.empty() ? name : std::string(" ") + name;
      EXPECT_EQ(exists('C', name), c.command != 'm');
    }
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(read('A', "OLD.TXT"), "old");
    if (std::string(c.source_name) == "TWO.TXT") {
      EXPECT_EQ(read('A', "TWO.TXT"), "older two");
    } else {
      EXPECT_FALSE(exists('A', "TWO.TXT"));
    }
    fs::remove(sandbox.path() + "/log/status");
  }
}

// --- A printer that is not there -----------------------------------------

TEST_F(Faults, PrinterThatCannotBeReachedLeavesTheScreenTheConsole) {
  write('C', "NOTE.TXT", "a note\r\n");
  const std::string folder = sandbox.mkdir("printer-folder");
  struct {
    const char* name;
    std::string printer;
  } cases[] = {
      {"missing command", "|/nonexistent/lp"},
      {"a folder for a file", folder},
      {"command that fails at once", "|/bin/false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.set("VOSKARI_PRINTER", c.printer);
    const std::string keys = "p{Enter}{Enter}NOTE.TXT{Enter}{Enter}k{Esc}";
    const RunResult result = session.run("filemenu", keys);
    expect_clean_exit(result);
    expect_menu_at_the_end(result);
    EXPECT_EQ(read('C', "NOTE.TXT"), "a note\r\n");
    // Nothing of the file or the menu went to standard output.
    EXPECT_EQ(result.output.find("a note"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Voskari"), std::string::npos)
        << result.output;
    const Screen* message = result.first_with("Printer Not Ready");
    ASSERT_NE(message, nullptr) << result.last().picture();
    EXPECT_EQ(message->text(25, 1, 39),
              "Printer Not Ready - Any Key to Continue");
    EXPECT_EQ(message->reason, "wait");
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// --- A child program that crashes ----------------------------------------

TEST_F(Faults, CrashingChildOfTheInterpreterLetsTheBatchGoOn) {
  write('D', "GO.BAT", "@ECHO OFF\r\nD:\\CRASH\r\nECHO still here\r\n");
  for (const char* signal : {"SEGV", "KILL"}) {
    SCOPED_TRACE(signal);
    program("CRASH.COM", std::string("ulimit -c 0\nkill -") + signal + " $$\n");
    const RunResult result =
        session.run("command.com", "", {"/C", "D:\\GO.BAT"});
    expect_clean_exit(result);
    ASSERT_FALSE(result.screens.empty()) << result.output;
    EXPECT_TRUE(result.last().contains("still here"))
        << result.last().picture();
  }
}

TEST_F(Faults, CrashingInterpreterLeavesTheMenuWorking) {
  session.set("VOSKARI_COMSPEC", "D:\\CRASH.COM");
  for (const char* signal : {"SEGV", "KILL"}) {
    SCOPED_TRACE(signal);
    program("CRASH.COM", std::string("ulimit -c 0\nkill -") + signal + " $$\n");
    const RunResult result =
        session.run("filemenu", "{F1}{Enter}{Enter}{Enter}k{Esc}");
    expect_clean_exit(result);
    expect_menu_at_the_end(result);
    const Screen* pause = result.first_with("Any Key to Continue");
    ASSERT_NE(pause, nullptr) << result.last().picture();
    EXPECT_EQ(pause->text(25, 1, 19), "Any Key to Continue");
  }
}

// The platform ignores SIGPIPE and SIGXFSZ for itself; a host program it
// starts must get them as a fresh program does, or a pipe in a script
// ends in errors instead of quietly.
TEST_F(Faults, ChildProgramStartsWithDefaultSignals) {
  program("SHOW.COM", "grep SigIgn /proc/self/status > " +
                          shell_quoted(drive('C') + "/signals.txt") + "\n");
  struct {
    const char* name;
    const char* program;
    std::string keys;
    std::vector<std::string> args;
  } cases[] = {
      {"from the menu as the interpreter",
       "filemenu",
       "{F1}{Enter}{Enter}{Enter}k{Esc}",
       {}},
      {"by name through the interpreter",
       "command.com",
       "",
       {"/C", "D:\\SHOW"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(drive('C') + "/signals.txt");
    session.set("VOSKARI_COMSPEC", c.program == std::string("filemenu")
                                       ? "D:\\SHOW.COM"
                                       : "Z:\\COMMAND.COM");
    const RunResult result = session.run(c.program, c.keys, c.args);
    expect_clean_exit(result);
    const std::string line = read('C', "signals.txt");
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    const uint64_t ignored = std::stoull(line.substr(7), nullptr, 16);
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGTERM}) {
      EXPECT_EQ(ignored & (uint64_t{1} << (signal - 1)), 0u)
          << "signal " << signal << " is ignored: " << line;
    }
  }
}

// --- Ctrl-C at every kind of wait ----------------------------------------

TEST_F(Faults, CtrlCAtEveryWaitEndsWithSigintAndAFinalDump) {
  std::string long_text;
  for (int i = 1; i <= 30; ++i)
    long_text += "line " + std::to_string(i) + "\r\n";
  write('C', "LONG.TXT", long_text);
  write('C', "KEEP.TXT", "kept");
  struct {
    const char* name;
    const char* program;
    const char* keys;   // {Ctrl-C} follows
    const char* shown;  // on the screen of the last wait
  } cases[] = {
      {"menu", "filemenu", "", kMenuBar},
      {"line entry", "filemenu", "cC:", "(Include Colon : )"},
      {"confirmation bar", "filemenu",
       "c{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}", "[Enter] To Proceed"},
      {"overwrite question", "filemenu",
       "c{Enter}{Enter}KEEP.TXT{Enter}{Enter}{Enter}{Enter}{Enter}",
       "Overwrite Existing File(s) (Y,N) ??"},
      {"view page prompt", "filemenu", "v{Enter}{Enter}LONG.TXT{Enter}{Enter}",
       "Press Any Key To View The Next Screen"},
      {"continue pause", "diskmenu", "sC:{Enter}", "Enter to Continue"},
      {"disk menu entry", "diskmenu", "mC:", "Enter the Drive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = snapshot(sandbox.path());
    const RunResult result =
        session.run(c.program, std::string(c.keys) + "{Ctrl-C}");
    EXPECT_EQ(result.signal, SIGINT) << result.output;
    EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos)
        << result.output;
    ASSERT_GE(result.screens.size(), 2u) << result.output;
    EXPECT_EQ(result.last().reason, "exit");
    const Screen& waiting = result.screens[result.screens.size() - 2];
    EXPECT_EQ(waiting.reason, "wait");
    EXPECT_TRUE(waiting.contains(c.shown)) << waiting.picture();
    EXPECT_TRUE(result.last().contains("^C")) << result.last().picture();
    EXPECT_EQ(snapshot(sandbox.path()), before);
  }
}

// --- Entry fields filled to the brim -------------------------------------

// 127 characters, the most a field takes: plain letters, and a mix of
// parent folders, wildcards and drives that passes the colon and backslash
// tests. Neither holds a letter that names a command, since what is left
// of a key script may reach the menu.
const std::vector<std::pair<const char*, std::string>>& fillers() {
  static const std::vector<std::pair<const char*, std::string>> table = [] {
    std::string mixed;
    while (mixed.size() < 127) mixed += "..\\*?X:";
    mixed.resize(127);
    return std::vector<std::pair<const char*, std::string>>{
        {"letters", std::string(127, 'X')},
        {"parents, wildcards and drives", mixed},
    };
  }();
  return table;
}

// --- Matches too long for a path ------------------------------------------

// A folder of 55 characters below C:\ holds XY.TXT (63 characters in all)
// and two names that do not fit: every command names those two with
// "- Path Too Long", does nothing to them, and does its work on XY.TXT.
TEST_F(Faults, MatchesTooLongForAPathAreNamedNotPassedOver) {
  const std::string host =
      "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/";
  const std::string dir =
      "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF";
  const std::string source = "c{Enter}" + dir + "{Enter}";
  session.set("VOSKARI_PRINTER", sandbox.path() + "/printed.txt");
  struct {
    const char* title;
    std::string keys;
    const char* screen;  // a text of the screen that shows the lines
    const char* left;    // what is left of XY.TXT in its folder
  } cases[] = {
      {"Copy File", "c" + source + "*.*{Enter}a{Enter}{Enter}{Enter}{Enter}",
       "1 File(s) Copied", "XY.TXT"},
      {"Move File", "m" + source + "*.*{Enter}b{Enter}{Enter}{Enter}{Enter}",
       "1 File(s) Copied", ""},
      {"Delete File", "d" + source + "*.*{Enter}{Enter}{Enter}",
       "Any Key to Continue", ""},
      {"Rename File", "r" + source + "*.TXT{Enter}*.BAK{Enter}{Enter}",
       "Renaming", "XY.BAK"},
      {"View Text File", "v" + source + "*.*{Enter}{Enter}",
       "Any Key to Continue", "XY.TXT"},
      {"Print Text File", "p" + source + "*.*{Enter}{Enter}",
       "Any Key to Continue", "XY.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const char* name : {"XY.TXT", "XYZ.TXT", "ABCDEFGH.TXT"})
      write('C', host + name, name);
    const RunResult result = session.run("filemenu", c.keys + "k{Esc}");
    expect_clean_exit(result);
    const Screen* shown = result.first_with(c.screen);
    ASSERT_NE(shown, nullptr) << result.last().picture();
    std::string all;
    for (const std::string& row : shown->rows) all += row;
    for (const std::string name : {"XYZ.TXT", "ABCDEFGH.TXT"}) {
      const std::string line =
          std::string(c.title) + "  C:" + dir + "\\" + name;
      const size_t at = all.find(line);
      ASSERT_NE(at, std::string::npos) << name << "\n" << shown->picture();
      EXPECT_EQ(all.substr(at + line.size() + 2, 15), "- Path Too Long")
          << shown->picture();
      EXPECT_EQ(read('C', host + name), name);
    }
    EXPECT_EQ(exists('C', host + "XY.TXT"), std::string(c.left) == "XY.TXT");
    if (*c.left != '\0') {
      EXPECT_TRUE(exists('C', host + c.left));
    }
    fs::remove_all(drive('C') + "/AAAAAAAA");
  }
  EXPECT_EQ(read('A', "XY.TXT"), "XY.TXT");
  EXPECT_EQ(read('B', "XY.TXT"), "XY.TXT");
  EXPECT_EQ(sandbox.read("printed.txt"), "XY.TXT\f");
}

TEST_F(Faults, FileMenuFieldsOf127Characters) {
  write('C', "ONE.TXT", "one");
  write('A', "TWO.TXT", "two");
  // Every field of the panels, as Copy asks them, and the field of each
  // other command whose text goes furthest (a name, a command tail).
  struct {
    const char* name;
    const char* key;
    int fields;
    bool confirm;  // a confirmation bar after the fields
    int filled;    // 1-based
  } cases[] = {
      {"Copy", "c", 6, true, 1},          {"Copy", "c", 6, true, 2},
      {"Copy", "c", 6, true, 3},          {"Copy", "c", 6, true, 4},
      {"Copy", "c", 6, true, 5},          {"Copy", "c", 6, true, 6},
      {"Rename", "r", 4, true, 4},        {"Delete", "d", 3, true, 3},
      {"View", "v", 3, true, 3},          {"Print", "p", 3, true, 3},
      {"Directory", "{F1}", 3, false, 2}, {"Directory", "{F1}", 3, false, 3},
  };
  const auto before = snapshot(sandbox.path());
  for (const auto& c : cases) {
    for (const auto& [kind, filler] : fillers()) {
      SCOPED_TRACE(std::string(c.name) + ", field " + std::to_string(c.filled) +
                   ", " + kind);
      std::string keys = c.key;
      for (int field = 1; field <= c.fields; ++field)
        keys += (field == c.filled ? filler : "") + "{Enter}";
      if (c.confirm) keys += "{Enter}";
      // Esc cancels a bar or dismisses a message, N answers a question;
      // at the menu the first Esc leaves.
      const RunResult result =
          session.run("filemenu", keys + "{Esc}n{Enter}{Esc}");
      expect_clean_exit(result);
      expect_menu_at_the_end(result);
      EXPECT_EQ(snapshot(sandbox.path()), before);
    }
  }
  // A line of blanks is an empty entry: the default, here C:.
  const RunResult blanks = session.run(
      "filemenu", "c" + std::string(127, ' ') +
                      "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}{Esc}");
  expect_clean_exit(blanks);
  const Screen* drive = blanks.first_with("(Include Backslashes");
  ASSERT_NE(drive, nullptr) << blanks.last().picture();
  EXPECT_EQ(drive->text(3, 40, 3), "C: ") << drive->picture();
}

TEST_F(Faults, DiskMenuEntriesOf127Characters) {
  write('C', "KEEP/ONE.TXT", "one");
  const std::string long_drive = std::string(126, 'X') + ":";
  std::string parents = "\\";
  while (parents.size() + 3 <= 127) parents += "..\\";
  parents.resize(127, '.');
  // As long as the messages allow, but far beyond a DOS path.
  const std::string fitting_parents = parents.substr(0, 100) + "ESCAPE";
  struct {
    const char* name;
    std::string keys;
  } cases[] = {
      {"Check Disk drive", "c" + long_drive + "{Enter}n"},
      {"Free Disk Space drive", "s" + long_drive + "{Enter}"},
      {"Rename Volume drive", "v" + long_drive + "{Enter}"},
      {"Make Directory drive", "m" + long_drive + "{Enter}\\NEW{Enter}"},
      {"Make Directory folder", "mC:{Enter}" + parents + "{Enter}"},
      {"Make Directory far up", "mC:{Enter}" + fitting_parents + "{Enter}"},
      {"Remove Directory drive", "r" + long_drive + "{Enter}\\KEEP{Enter}"},
      {"Remove Directory folder", "rC:{Enter}" + parents + "{Enter}"},
      {"Remove Directory far up", "rC:{Enter}" + fitting_parents + "{Enter}"},
  };
  const auto before = snapshot(sandbox.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = session.run("diskmenu", c.keys + "k{Esc}");
    expect_clean_exit(result);
    expect_menu_at_the_end(result);
    EXPECT_EQ(snapshot(sandbox.path()), before);
  }
}

}  // namespace

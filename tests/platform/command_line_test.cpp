// --help, --version and refused arguments: the function itself, then the
// two menu programs run on a pseudo-terminal of their own.
#include "platform/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/session.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace {

// The expected help text below is built from these: the name after "Usage:", the title and
// description joined by a colon, and the key lines under "Keys:".
const platform::ProgramText kText = {"prog", "Prog Title", "about it\n",
                                     "  K  a key\n"};

// An empty code means the arguments settled nothing and the program should go on to start, as with
// no arguments at all.
struct Answer {
  std::optional<int> code;
  std::string out;
  std::string err;
};

// Calls answer_arguments in this process, with memory streams in place of stdout and stderr. The
// argument vector points into the strings of args, so args must not change once it is built.
Answer answer(std::vector<std::string> args) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // As in a real main, a null pointer follows the last argument and is not counted in argc.
  argv.push_back(nullptr);
  char* out_text = nullptr;
  char* err_text = nullptr;
  size_t out_size = 0;
  size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  Answer a;
  a.code = platform::answer_arguments(static_cast<int>(args.size()),
                                      argv.data(), kText, out, err);
  // Closing flushes the stream and settles its text pointer and size, so both must be closed
  // before the texts are copied. The buffers stay ours to free.
  std::fclose(out);
  std::fclose(err);
  a.out.assign(out_text, out_size);
  a.err.assign(err_text, err_size);
  std::free(out_text);
  std::free(err_text);
  return a;
}

TEST(CommandLine, HelpAndVersionOnStdoutAnythingElseRefusedOnStderr) {
  const std::string try_help = "Try 'prog --help'.\n";
  struct {
    std::vector<std::string> args;
    std::optional<int> code;
    std::string out;  // what stdout starts with
    std::string err;
  } cases[] = {
      {{}, std::nullopt, "", ""},
      {{"--help"},
       0,
       "Usage: prog [--help | --version]\n\nProg Title: about it\n\n"
       "Keys:\n  K  a key\n\nSettings",
       ""},
      {{"--version"}, 0, "prog (Prog Title) 1.0\n", ""},
      {{"--bogus"}, 2, "", "prog: unknown argument: --bogus\n" + try_help},
      {{"-h"}, 2, "", "prog: unknown argument: -h\n" + try_help},
      {{"A:"}, 2, "", "prog: unknown argument: A:\n" + try_help},
      {{"--help", "x"}, 2, "", "prog: unknown argument: x\n" + try_help},
      {{"--help", "--version"},
       2,
       "",
       "prog: --help and --version go alone\n" + try_help},
  };
  for (const auto& c : cases) {
    const Answer a = answer(c.args);
    // The first case has no arguments, so there is no args[0] to show.
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(a.code, c.code) << shown;
    // Only the start of stdout is compared, because the help goes on after "Settings".
    EXPECT_EQ(a.out.substr(0, c.out.size()), c.out) << shown;
    // An empty prefix matches any text, so this line is what makes "" mean that nothing was
    // printed.
    EXPECT_EQ(a.out.empty(), c.out.empty()) << shown;
    EXPECT_EQ(a.err, c.err) << shown;
  }
}

TEST(CommandLine, HelpNamesEverySettingAndExitCode) {
  const std::string help = answer({"--help"}).out;
  for (const char* text : {"VOSKARI_DRIVE_A ... VOSKARI_DRIVE_Z",
                           "disk image file",
                           "or block device",
                           ".img or .ima",
                           "VOSKARI_PARTITION_A ... VOSKARI_PARTITION_Z",
                           "5 and up the logical drives",
                           "VOSKARI_PRINTER",
                           "|lp",
                           "printer.txt",
                           "VOSKARI_EMS_PAGES",
                           "VOSKARI_PATH",
                           "Default: Z:\\\n",
                           "VOSKARI_COMSPEC",
                           "Default: Z:\\COMMAND.COM",
                           "VOSKARI_ESC_DELAY",
                           "Default: 200",
                           "At least 80 x 24",
                           "keys typed meanwhile are dropped",
                           "\n  0 ",
                           "\n  1 ",
                           "\n  2 ",
                           "\n  129 ",
                           "\n  130  ended by Ctrl-C",
                           "\n  143  ended by SIGTERM"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  // The lambda cuts the help at its newlines, so that each line can be measured and shown on
  // failure.
  for (const std::string& line : [&] {
         std::vector<std::string> lines;
         size_t start = 0;
         for (size_t end; (end = help.find('\n', start)) != std::string::npos;
              start = end + 1)
           lines.push_back(help.substr(start, end - start));
         return lines;
       }()) {
    // 79 columns leave the last one of an 80-column terminal free.
    EXPECT_LE(line.size(), 79u) << line;
  }
}

// --- The programs ---------------------------------------------------------

struct Ran {
  // Stays -1 when the terminal or pipe could not be made, a value no finished program gives.
  int code = -1;
  std::string out;  // what reached the terminal
  std::string err;  // standard error, a pipe
  bool modes_kept = false;
};

// Reads until nothing is left. The descriptor must be non-blocking: read then fails when the data
// runs out, which ends the loop, where a blocking one would hang while the program is silent.
void drain(int fd, std::string& into) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    into.append(buffer, static_cast<size_t>(n));
}

// The program's standard input and output are a terminal of its own; its
// environment is ours without VOSKARI_ settings, plus `extra`.
Ran run_on_terminal(const std::string& program, const char* argument,
                    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> env;
  // Drops our own settings, so those of whoever runs the tests cannot change the outcome.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "VOSKARI_", 8) != 0) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  // The pointers are taken only after the list is complete, since growing the vector could move
  // the strings. All of this is ready before the fork, leaving the child only system calls to
  // make.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string path = std::string(VOSKARI_BIN_DIR) + "/" + program;

  int master = -1;
  int slave = -1;
  int err_pipe[2] = {-1, -1};
  Ran ran;
  // Both pipe ends close on exec, so the program does not inherit them; the copy that dup2 puts on
  // descriptor 2 does not carry that flag and stays open.
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0)
    return ran;
  // The modes are read before the fork, so the program has had no chance to change them.
  termios before{};
  ::tcgetattr(slave, &before);
  const pid_t pid = ::fork();
  // The order matters: only a session leader can take a controlling terminal, so setsid comes
  // before TIOCSCTTY. If the program cannot be started, the child leaves with 127, as a shell
  // would report it.
  if (pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(err_pipe[1], 2);
    // A null argument ends the list early, so the program then runs with no arguments.
    char* argv[] = {const_cast<char*>(path.c_str()),
                    const_cast<char*>(argument), nullptr};
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  ::fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  int status = 0;
  // Output is collected while the program runs; otherwise it could fill the terminal's or the
  // pipe's buffer and block for good. The poll sleeps at most 50 ms, so an exit without output is
  // noticed soon.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    pollfd fds[2] = {{master, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    ::poll(fds, 2, 50);
    drain(master, ran.out);
    drain(err_pipe[0], ran.err);
  }
  // Picks up what was written between the last round and the exit.
  drain(master, ran.out);
  drain(err_pipe[0], ran.err);
  // Our own slave descriptor has kept the terminal open, so its modes can still be read after the
  // program has gone.
  termios after{};
  ::tcgetattr(slave, &after);
  ran.modes_kept = before.c_lflag == after.c_lflag &&
                   before.c_iflag == after.c_iflag &&
                   before.c_oflag == after.c_oflag;
  // Follows the shell's rule for signals: SIGTERM, number 15, gives 143.
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (int fd : {master, slave, err_pipe[0]}) ::close(fd);
  return ran;
}

TEST(CommandLine, ProgramsAnswerWithoutTouchingTheTerminal) {
  // The version line is expected with "\r\n" because the terminal turns each newline written to it
  // into that pair.
  struct {
    const char* argument;
    int code;
    const char* out;  // in what reached the terminal; "" for nothing
    const char* err;  // "" for nothing
  } cases[] = {
      {"--help", 0, "[--help | --version]", ""},
      {"--version", 0, " 1.0\r\n", ""},
      {"--bogus", 2, "", "unknown argument: --bogus\n"},
  };
  for (const char* program : {"filemenu", "diskmenu"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.argument);
      const Ran ran = run_on_terminal(program, c.argument);
      EXPECT_EQ(ran.code, c.code) << ran.out << ran.err;
      EXPECT_TRUE(ran.modes_kept);
      // Without an ESC byte, no screen control sequence was sent.
      EXPECT_EQ(ran.out.find('\x1b'), std::string::npos) << ran.out;
      // Needed beside the search below, which finds "" in any text.
      EXPECT_EQ(ran.out.empty(), *c.out == '\0');
      EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
      EXPECT_EQ(ran.err.empty(), *c.err == '\0');
      EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
      // An error must open with the program's name, at position 0; with no error the name must not
      // be found at all.
      EXPECT_EQ(ran.err.find(program), *c.err ? 0u : std::string::npos);
    }
  }
}

TEST(CommandLine, SettingsThatCannotBeUsedAreNamedAtStartUp) {
  // Gives the program a data folder of its own, removed with the test, in place of the user's.
  testing_support::TempDir data;
  const Ran ran =
      run_on_terminal("filemenu", nullptr,
                      {"VOSKARI_KEYS={Esc}", "VOSKARI_SCREEN_DUMP=/dev/null",
                       "XDG_DATA_HOME=" + data.path(), "VOSKARI_EMS_PAGES=abc",
                       "VOSKARI_DRIVE_Q=" + data.path() + "/missing",
                       "VOSKARI_PRINTER=|voskari-no-such-printer"});
  // Settings that cannot be used are reported but do not stop the program, so it still ends with
  // 0.
  EXPECT_EQ(ran.code, 0) << ran.err;
  // The whole text is compared, order included: drive, printer, then expanded memory, although the
  // environment above lists them differently.
  EXPECT_EQ(ran.err,
            "filemenu: VOSKARI_DRIVE_Q=" + data.path() +
                "/missing: no such folder, disk image or device; drive Q: is "
                "not ready\n"
                "filemenu: VOSKARI_PRINTER=|voskari-no-such-printer: command "
                "not found: voskari-no-such-printer; print jobs will be kept "
                "in the data folder\n"
                "filemenu: VOSKARI_EMS_PAGES=abc: not a number from 0 to "
                "65535; no expanded memory\n");
}

}  // namespace

namespace {

// Returns the command's standard output only; standard error is included just where the command
// redirects it.
std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// A page as man shows it in the C locale, on lines long enough that no
// word is broken.
const std::string kShown =
    "LC_ALL=C groff -man -Tascii -P-cbou -rLL=2000n -rHY=0 ";

// The man pages are plain ASCII and groff escapes: groff warns of nothing,
// and man in the C locale keeps every word, the drive range too. They say
// what a small terminal does and what Ctrl-C does.
TEST(ManPages, AreAsciiWithoutWarningsAndSayWhatTheTerminalNeeds) {
  // The shell's own lookup decides; without groff the test is skipped, not failed.
  if (std::system("command -v groff >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "groff is not installed";
  const std::string doc = std::string(VOSKARI_GOLDEN_DIR) + "/../../doc/";
  for (const char* page : {"filemenu.1", "diskmenu.1", "voskari-tools.1"}) {
    SCOPED_TRACE(page);
    const std::string path = doc + page;
    std::ifstream in(path, std::ios::binary);
    const std::string source{std::istreambuf_iterator<char>(in), {}};
    // A page that could not be opened reads as empty, and the loop over its bytes would then check
    // nothing, so the test stops here.
    ASSERT_FALSE(source.empty());
    for (const char ch : source)
      EXPECT_LT(static_cast<unsigned char>(ch), 0x80u);
    // The order of the redirections matters: standard error goes to the pipe first, then standard
    // output is dropped, so only groff's warnings are captured.
    EXPECT_EQ(
        shell_output("groff -ww -man -Tascii " + path + " 2>&1 >/dev/null"),
        "");
    const std::string shown = shell_output(kShown + path);
    // The dots and spaces must come through exactly as in the help text.
    EXPECT_NE(shown.find("VOSKARI_DRIVE_A ... VOSKARI_DRIVE_Z"),
              std::string::npos);
    EXPECT_NE(shown.find("Ctrl-C"), std::string::npos);
  }
  // The window size and dropped keys are asked only of the two menu programs' pages, not of
  // voskari-tools.1.
  for (const char* page : {"filemenu.1", "diskmenu.1"}) {
    SCOPED_TRACE(page);
    // These phrases span several words, so they are found only because the long output line keeps
    // groff from breaking them across lines.
    const std::string shown = shell_output(kShown + doc + page);
    for (const char* text : {"at least 80 columns by 24 rows",
                             "Keys typed while the window is too small are "
                             "dropped"})
      EXPECT_NE(shown.find(text), std::string::npos) << text;
  }
}

}  // namespace

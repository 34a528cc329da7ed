/*
 * Drives a private tmux server from a test by starting one short-lived tmux client process per
 * request. The constructor starts the server with its window, and later calls reach the same
 * server through the socket name kept in the object. Keys, resizes and captures pass through one
 * helper that returns what the client printed and drops its success flag, so a failed request
 * looks like empty text. The waits poll the captured screen until a condition holds or time runs
 * out. Separate helpers build the quoted shell commands that run in the window.
 */
#include "tests/support/tmux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

extern char** environ;

namespace testing_support {

namespace {

// Runs a program without a shell; its standard output, or nothing when it
// failed to start or ended with an error.
bool run_program(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> pointers;
  for (const std::string& word : argv)
    pointers.push_back(const_cast<char*>(word.c_str()));
  // posix_spawnp finds the end of the arguments by this null pointer. The other pointers borrow
  // from argv, which outlives the call.
  pointers.push_back(nullptr);

  int pipe_ends[2] = {-1, -1};
  if (pipe(pipe_ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, pointers[0], &actions, nullptr,
                                 pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go before the read loop: while it stays open, read
  // never reports end of file and the loop would hang.
  close(pipe_ends[1]);
  std::string text;
  if (error == 0) {
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(pipe_ends[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(chunk, static_cast<size_t>(n));
    }
  }
  close(pipe_ends[0]);
  if (error != 0) return false;
  int status = 0;
  // Reaps the child so that no zombie stays behind; a signal that interrupts the wait only repeats
  // it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The text is handed over whatever the exit status; only the return value tells success from
  // failure.
  if (output != nullptr) *output = std::move(text);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int next_serial() {
  static int serial = 0;
  return ++serial;
}

}  // namespace

bool tmux_available() { return run_program({"tmux", "-V"}, nullptr); }

// Inside single quotes the shell treats every character as plain except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char ch : text) {
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  return out + "'";
}

std::string env_command(const std::map<std::string, std::string>& variables,
                        const std::vector<std::string>& argv) {
  // A user's terminal: a description and a UTF-8 locale.
  std::map<std::string, std::string> all = {{"TERM", "screen"},
                                            {"LANG", "C.UTF-8"}};
  for (const char* kept : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(kept)) all[kept] = value;
  // Applied last, so a caller's value replaces the default or the host's value of the same name.
  for (const auto& [name, value] : variables) all[name] = value;
  std::string command = "env -i";
  for (const auto& [name, value] : all)
    command += " " + shell_quoted(name + "=" + value);
  for (const std::string& word : argv) command += " " + shell_quoted(word);
  return command;
}

std::string program_in_shell(const std::string& log_folder,
                             const std::string& start_folder,
                             const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& argv) {
  const auto log = [&](const char* name) {
    return shell_quoted(log_folder + "/" + name);
  };
  const std::string script_path = log_folder + "/run.sh";
  // The temporary stream closes at the end of the statement, so the script is complete on disk
  // before its command is returned. The inner sh writes its own process id and then uses exec,
  // which keeps that id through env to the program; "$?" is therefore the program's own status.
  std::ofstream(script_path)
      << "cd " << shell_quoted(start_folder) << "\n"
      << "stty -a > " << log("before") << "\n"
      << "sh -c 'echo $$ > \"$1\"; shift; exec \"$@\"' sh " << log("pid") << " "
      << env_command(env, argv) << "\n"
      << "echo \"exit $?\" > " << log("status") << "\n"
      << "stty -a > " << log("after") << "\n"
      << "PS1='$ ' exec sh -i\n";
  return "sh " + shell_quoted(script_path);
}

bool wait_for_file(const std::string& path, int seconds) {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    struct stat st {};
    // A shell redirection creates the file before anything is written to it, so existence alone
    // would be too early a sign.
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Process id and serial together keep sockets apart between test processes and within one. The
// empty configuration keeps the user's tmux settings out.
Tmux::Tmux(const std::string& command, int cols, int rows)
    : socket_("voskari-test-" + std::to_string(getpid()) + "-" +
              std::to_string(next_serial())) {
  started_ = run_program(
      {"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x",
       std::to_string(cols), "-y", std::to_string(rows), command},
      nullptr);
}

Tmux::~Tmux() { tmux({"kill-server"}); }

std::string Tmux::tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {"tmux", "-L", socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  run_program(argv, &output);
  return output;
}

void Tmux::keys(const std::vector<std::string>& names) const {
  std::vector<std::string> arguments = {"send-keys"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  tmux(arguments);
}

void Tmux::type(const std::string& text) const {
  // With -l, "Enter" is typed as five letters instead of pressing the key.
  tmux({"send-keys", "-l", text});
}

void Tmux::record_output(const std::string& file) const {
  // tmux hands this command to a shell, hence the quoting; -o opens the pipe only if the pane has
  // none yet.
  tmux({"pipe-pane", "-o", "cat >> " + shell_quoted(file)});
}

void Tmux::resize(int cols, int rows) const {
  tmux({"resize-window", "-x", std::to_string(cols), "-y",
        std::to_string(rows)});
}

std::string Tmux::screen(bool colours) const {
  if (colours) return tmux({"capture-pane", "-p", "-e"});
  return tmux({"capture-pane", "-p"});
}

std::string Tmux::row_in_colour(int row) const {
  return tmux({"capture-pane", "-p", "-e", "-S", std::to_string(row), "-E",
               std::to_string(row)});
}

std::string Tmux::format(const std::string& text) const {
  std::string value = tmux({"display-message", "-p", text});
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

bool Tmux::wait_for(const std::function<bool(const std::string&)>& holds,
                    const std::string& what, int seconds) const {
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string last;
  for (;;) {
    last = screen();
    if (holds(last)) return true;
    // The clock is read after the check, so the screen is tested at least once, even with a
    // time-out of 0.
    if (std::chrono::steady_clock::now() >= give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "timed out waiting for " << what << "; the screen:\n"
                << last;
  return false;
}

bool Tmux::wait_for_text(const std::string& text, int seconds) const {
  return wait_for(
      [&](const std::string& s) { return s.find(text) != std::string::npos; },
      "\"" + text + "\"", seconds);
}

// An empty capture also counts as gone, so this says something only once the text has been seen.
bool Tmux::wait_for_gone(const std::string& text, int seconds) const {
  return wait_for(
      [&](const std::string& s) { return s.find(text) == std::string::npos; },
      "\"" + text + "\" to go", seconds);
}

}  // namespace testing_support

// Tests on a real terminal: a tmux server on a private socket runs one
// shell command in a window of a fixed size; keys go in with send-keys and
// the screen comes back with capture-pane.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// True when a tmux program is on the PATH; tests skip without it.
bool tmux_available();

// A text quoted for the shell, so that it reaches a command as one word.
std::string shell_quoted(const std::string& text);

// A shell command that runs argv with these variables and no others but
// TERM, a UTF-8 LANG and the host's PATH and sanitizer options.
std::string env_command(const std::map<std::string, std::string>& variables,
                        const std::vector<std::string>& argv);

// The pane command of a program started from a shell, as a user starts
// it: the shell writes into log_folder "before" and "after" (stty -a
// around the program), "pid" (the program's) and "status" ("exit N"),
// then stays as an interactive shell. The script is log_folder/run.sh.
std::string program_in_shell(const std::string& log_folder,
                             const std::string& start_folder,
                             const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& argv);

// Waits until a file exists and is not empty; false after the time-out.
bool wait_for_file(const std::string& path, int seconds = 5);

// One tmux server (socket voskari-test-<pid>-<n>) with one window; the
// server is killed when the object goes.
class Tmux {
 public:
  // Runs the shell command in a new window of cols x rows.
  explicit Tmux(const std::string& command, int cols = 80, int rows = 25);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Whether the server and its window came up.
  bool started() const { return started_; }
  // Keys by tmux's names ("Enter", "C-c", "F1", "y"), sent in order.
  void keys(const std::vector<std::string>& names) const;
  // Text typed literally, character by character.
  void type(const std::string& text) const;
  // Appends every byte the program writes to the pane to a file, from now.
  void record_output(const std::string& file) const;
  // Changes the window's size, as a user dragging the terminal does.
  void resize(int cols, int rows) const;
  // The pane's text now, one line per row; with colours, the escape
  // sequences of its attributes too.
  std::string screen(bool colours = false) const;
  // One row of the pane (0-based), with the escape sequences of its
  // attributes when they are not the terminal's own.
  std::string row_in_colour(int row) const;
  // A tmux format of the pane, such as "#{cursor_flag}".
  std::string format(const std::string& text) const;
  // Polls the screen until it holds; on time-out adds a test failure that
  // shows the last screen, and returns false.
  bool wait_for(const std::function<bool(const std::string&)>& holds,
                const std::string& what, int seconds = 5) const;
  // wait_for of a text appearing anywhere on the screen.
  bool wait_for_text(const std::string& text, int seconds = 5) const;
  // wait_for of a text gone from the screen.
  bool wait_for_gone(const std::string& text, int seconds = 5) const;

 private:
  std::string tmux(const std::vector<std::string>& arguments) const;

  std::string socket_;
  bool started_ = false;
};

}  // namespace testing_support

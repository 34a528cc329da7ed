// Screen tests: run a program headless on temporary drive folders with a
// key script, then read its screen dumps and its files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Whether a user other than the owner may pass through every folder from
// the root down to path.
bool others_can_pass(const std::string& path);

// A folder under the system's temporary folder, removed at the end; for
// root, one that other users can reach when the temporary folder allows.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Creates a file (and its folders) below the folder; returns its path.
  std::string write(const std::string& relative,
                    const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  std::string mkdir(const std::string& relative) const;

 private:
  std::string path_;
};

// One screen dump: 25 rows of 80 code page 437 bytes and their attributes.
struct Screen {
  int index = 0;
  std::string reason;  // "wait" or "exit"
  int row = 1;         // cursor, 1-based
  int col = 1;
  uint32_t beeps = 0;
  std::array<std::string, 25> rows;
  std::array<std::array<uint8_t, 80>, 25> attrs{};

  // Text of a row from a 1-based column, len cells (to the end by default).
  std::string text(int at_row, int at_col = 1,
                   std::size_t len = std::string::npos) const;
  uint8_t attr(int at_row, int at_col) const {
    return attrs[at_row - 1][at_col - 1];
  }
  bool contains(const std::string& text) const;
  // The whole screen as 25 lines, for failure messages.
  std::string picture() const;
};

std::vector<Screen> parse_dumps(const std::string& dump_text);

struct RunResult {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::vector<Screen> screens;
  std::string output;  // what the program wrote to stdout and stderr
  const Screen& last() const { return screens.back(); }
  // The screen at the last key wait (the last one when there is none).
  const Screen& last_wait() const;
  // The first screen that shows a text, or nullptr.
  const Screen* first_with(const std::string& text) const;
};

// A program run: drives A:, B: and C: are temporary folders unless set.
class Session {
 public:
  Session();

  TempDir& drive(char letter);  // the folder of A:, B: or C:
  // Sets an environment variable for the program (VOSKARI_…).
  void set(const std::string& name, const std::string& value) {
    env_[name] = value;
  }
  // The start folder (cwd) of the program; C:'s root unless set.
  void start_in(const std::string& host_folder) { start_ = host_folder; }
  // Runs build/bin/<program> (or a tool of Z:) with a key script.
  RunResult run(const std::string& program, const std::string& keys,
                const std::vector<std::string>& args = {});
  // Runs it as a script does: standard input from the bytes, standard
  // output to a file, no key script and no screens; output is what it
  // wrote.
  RunResult run_piped(const std::string& program, const std::string& input,
                      const std::vector<std::string>& args = {});

 private:
  RunResult start(const std::string& program,
                  const std::vector<std::string>& args, const std::string* keys,
                  const std::string& input);

  TempDir a_, b_, c_, data_;
  std::map<std::string, std::string> env_;
  std::string start_;
};

}  // namespace testing_support

// The interpreter's command lines: the internal commands (DIR, ECHO, REM,
// PAUSE), programs found as the run-time finds them, and batch files.
#pragma once

#include <string>
#include <string_view>

namespace scriptrt {
struct Runtime;
}

namespace command {

class Output;

inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kOnlyRestarts =
    "Batch file only starts itself - batch job ended";
// The longest command line a DOS program's tail can carry.
inline constexpr size_t kMaxLine = 126;

class Interpreter {
 public:
  Interpreter(scriptrt::Runtime& rt, Output& out) : rt_(rt), out_(out) {}

  // Runs one command line, and the batch files it leads to; returns the
  // exit code of the last command.
  int run(std::string_view line);

 private:
  int execute(std::string_view line);
  int echo(std::string_view arguments);
  int run_external(const std::string& name, std::string_view arguments);
  // Runs the lines of a batch file until it ends or hands over to another.
  int run_batch(const std::string& path);
  // After a Ctrl-C between two lines: whether the user ends the job.
  bool terminate_batch();
  std::string prompt() const;

  scriptrt::Runtime& rt_;
  Output& out_;
  bool echo_on_ = true;
  std::string next_batch_;  // a batch file that takes over, as in DOS
};

}  // namespace command

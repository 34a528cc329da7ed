// The interpreter's command lines: the internal commands, programs found
// as the run-time finds them, and batch files with their parameters,
// labels and conditions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/command/environment.h"
#include "tools/command/words.h"

namespace scriptrt {
struct Runtime;
}

namespace command {

class Output;

inline constexpr std::string_view kBadCommand = "Bad command or file name";
inline constexpr std::string_view kOnlyRestarts =
    "Batch file only starts itself - batch job ended";
inline constexpr std::string_view kLabelNotFound = "Label not found";
// The longest command line a DOS program's tail can carry.
inline constexpr size_t kMaxLine = 126;

// A batch file being run: its lines, the next one, its parameters.
struct Batch {
  std::string path;
  std::vector<std::string> lines;
  size_t next = 0;
  std::vector<std::string> parameters;  // %0 (the name typed), %1, ...
  int commands_run = 0;                 // before a hand-over
};

class Interpreter {
 public:
  Interpreter(scriptrt::Runtime& rt, Output& out)
      : rt_(rt), out_(out), environment_(rt) {}

  // Runs one command line, and the batch files it leads to; returns the
  // error level it leaves.
  int run(std::string_view line);
  // Whether EXIT was given.
  bool exit_requested() const { return exit_; }
  int error_level() const { return error_level_; }
  // The prompt, "C:\DIR>".
  std::string prompt() const;

 private:
  using Handler = int (Interpreter::*)(std::string_view);
  struct Internal {
    std::string_view name;
    Handler handler;
    bool sets_level;  // flow commands leave the error level for IF
  };
  static const Internal* internal_named(std::string_view word);

  // A line with its redirections in force.
  void execute(std::string_view line);
  // A line without redirections: an internal command or a program.
  void dispatch(std::string_view line);
  int run_external(const std::string& name, std::string_view arguments);
  Context context();

  // The internal commands kept here: the language and the environment.
  int echo(std::string_view arguments);
  int set(std::string_view arguments);
  int path(std::string_view arguments);
  int exit(std::string_view arguments);
  int shift(std::string_view arguments);
  int go_to(std::string_view arguments);
  int call(std::string_view arguments);
  int if_command(std::string_view arguments);
  int pause(std::string_view arguments);
  int remark(std::string_view arguments);
  int dir(std::string_view arguments);
  // A command of its own module, given this line's context.
  template <int (*Command)(Context&, std::string_view)>
  int with_context(std::string_view arguments) {
    Context here = context();
    return Command(here, arguments);
  }

  // Batch files (batch.cpp).
  // Starts the batch file as the current one's successor or, called, on
  // top of it; false when it cannot be read.
  bool start_batch(const std::string& path, std::string_view arguments,
                   bool called);
  // Runs batch lines until no batch is left.
  void run_batches();
  // One line of the innermost batch; false when it had none left.
  bool run_batch_line();
  // The line with %0-%9, %NAME% and %% put in.
  std::string expanded(std::string_view line, const Batch& batch) const;
  // After a Ctrl-C between two lines: whether the user ends the job.
  bool terminate_batch();

  // IF (conditions.cpp): the condition's truth, or false with the rest
  // of the line empty after a syntax error.
  bool condition(std::string_view& rest, bool& valid);

  scriptrt::Runtime& rt_;
  Output& out_;
  DosEnvironment environment_;
  bool echo_on_ = true;
  bool exit_ = false;
  bool calling_ = false;  // a batch file named now is CALLed
  int error_level_ = 0;
  std::vector<Batch> batches_;  // innermost last
};

}  // namespace command

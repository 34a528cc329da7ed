/*
 * Turns one command line into an action and an error level. execute cleans the line and puts its
 * redirections in force, then dispatch chooses between a drive change, an internal command from a
 * table, and a program or batch file. Starting a batch file is separate from running its lines:
 * run lets the first line finish, then has run_batches work through what is in batches_.
 * error_level_ carries the result from line to line, and calling_ tells run_external whether CALL
 * named the batch file it starts.
 */
#include "tools/command/interpreter.h"

#include <cctype>
#include <cstdint>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/drives/dos_names.h"
#include "platform/machine.h"
#include "runtime/runtime.h"
#include "tools/command/directory_commands.h"
#include "tools/command/file_commands.h"
#include "tools/command/listing.h"
#include "tools/command/output.h"
#include "tools/command/redirection.h"

namespace command {
namespace {

using dos::ascii_upper;

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view trim_leading(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  text = trim_leading(text);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// What may follow an internal command's name: "CD\", "ECHO." and
// "DIR/W" are that command with arguments.
bool ends_command_name(char ch) {
  return std::string_view(" \t/\\.,;=+[]\"").find(ch) != std::string_view::npos;
}

// The extension of a path's last component, without its dot; nullopt when
// the name has none.
std::optional<std::string_view> extension_of(std::string_view path) {
  // Looking only behind the last separator keeps a dot in a directory name from counting: A.B\RUN
  // has no extension. A name that ends in its dot has an empty extension, which is not the same as
  // nullopt.
  const size_t component = path.find_last_of("\\/:");
  const std::string_view name =
      component == std::string_view::npos ? path : path.substr(component + 1);
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_batch_name(std::string_view path) {
  const std::optional<std::string_view> extension = extension_of(path);
  return extension && ascii_upper(*extension) == "BAT";
}

}  // namespace

// Matches whole names exactly, so the caller passes the word in upper case. The table is static,
// which keeps the returned pointer good after the call; nullptr means the word is no internal
// command.
const Interpreter::Internal* Interpreter::internal_named(
    std::string_view word) {
  static constexpr Internal kInternal[] = {
      {"DIR", &Interpreter::dir, true},
      {"COPY", &Interpreter::with_context<copy_command>, true},
      {"DEL", &Interpreter::with_context<delete_command>, true},
      {"ERASE", &Interpreter::with_context<delete_command>, true},
      {"REN", &Interpreter::with_context<rename_command>, true},
      {"RENAME", &Interpreter::with_context<rename_command>, true},
      {"TYPE", &Interpreter::with_context<type_command>, true},
      {"MD", &Interpreter::with_context<make_directory_command>, true},
      {"MKDIR", &Interpreter::with_context<make_directory_command>, true},
      {"RD", &Interpreter::with_context<remove_directory_command>, true},
      {"RMDIR", &Interpreter::with_context<remove_directory_command>, true},
      {"CD", &Interpreter::with_context<change_directory_command>, true},
      {"CHDIR", &Interpreter::with_context<change_directory_command>, true},
      {"VOL", &Interpreter::with_context<volume_command>, true},
      {"SET", &Interpreter::set, true},
      {"PATH", &Interpreter::path, true},
      {"ECHO", &Interpreter::echo, false},
      {"REM", &Interpreter::remark, false},
      {"PAUSE", &Interpreter::pause, false},
      {"IF", &Interpreter::if_command, false},
      {"GOTO", &Interpreter::go_to, false},
      {"CALL", &Interpreter::call, false},
      {"SHIFT", &Interpreter::shift, false},
      {"EXIT", &Interpreter::exit, false},
  };
  for (const Internal& internal : kInternal)
    if (internal.name == word) return &internal;
  return nullptr;
}

int Interpreter::run(std::string_view line) {
  execute(line);
  run_batches();
  return error_level_;
}

void Interpreter::execute(std::string_view line) {
  line = trim_leading(line);
  if (!line.empty() && line.front() == '@') line = trim_leading(line.substr(1));
  if (line.empty() || line.front() == ':') return;  // a label
  // Measured after leading blanks and the @ are gone but before redirections are split off: 126
  // characters pass, 127 do not.
  if (line.size() > kMaxLine) {
    out_.line("Line too long");
    error_level_ = 1;
    return;
  }
  const Redirects redirects = split_redirections(line);
  if (redirects.output.empty() && redirects.input.empty()) {
    dispatch(line);
    return;
  }
  // Kept as a named local so that it lives until dispatch has returned. A problem with it stops
  // the command from being run at all.
  const Redirection redirection(rt_.machine.dos(), redirects);
  if (!redirection.problem().empty()) {
    out_.line(redirection.problem());
    error_level_ = 1;
    return;
  }
  dispatch(trim_leading(redirects.line));
}

void Interpreter::dispatch(std::string_view line) {
  if (line.empty()) return;
  const std::string_view first = line.substr(0, line.find_first_of(" \t"));
  // Only a drive alone on its line changes the drive; with more words after it the line goes on to
  // be looked up as a command.
  if (is_drive_change(first) && trim(line) == first) {
    Context here = context();
    error_level_ = change_drive(here, first);
    return;
  }
  // The name is the leading run of letters, and the character after it decides: CD\DOS gives CD
  // with \DOS, while COPY2 is left whole for run_external because 2 cannot end a name.
  size_t letters = 0;
  while (letters < line.size() &&
         std::isalpha(static_cast<unsigned char>(line[letters])))
    ++letters;
  const Internal* internal =
      letters == line.size() || ends_command_name(line[letters])
          ? internal_named(ascii_upper(line.substr(0, letters)))
          : nullptr;
  if (internal != nullptr) {
    const int level = (this->*internal->handler)(line.substr(letters));
    // ECHO returns 0, for example, but the level of the command before it must survive for a later
    // IF.
    if (internal->sets_level) error_level_ = level;
    return;
  }
  // A slash ends the name too, so PROG/X runs PROG with /X as its arguments, slash included.
  const size_t end = line.find_first_of(" \t/");
  const std::string name(line.substr(0, end));
  error_level_ =
      run_external(name, end == std::string_view::npos ? std::string_view{}
                                                       : line.substr(end));
}

Context Interpreter::context() {
  return Context{rt_, out_, environment_, !batches_.empty()};
}

// Tries a program first and a batch file second; a name with a wildcard goes straight to the error
// message. A started batch returns the present error level, so dispatch stores back what was
// already there.
int Interpreter::run_external(const std::string& name,
                              std::string_view arguments) {
  if (name.find_first_of("*?") == std::string::npos) {
    scriptrt::CommandTail tail;
    scriptrt::copy_text(std::string(arguments).c_str(), tail.text);
    // When this succeeds, only the low byte of the status becomes the level: 0x0102 gives 2.
    if (rt_.process.run_found_program(name.c_str(), tail))
      return rt_.status.value & 0xFF;
    // Programs first in every directory; then a batch file of the name.
    const std::string batch = extension_of(name) ? name : name + ".BAT";
    const char* found = is_batch_name(batch)
                            ? rt_.process.locate_on_path(batch.c_str())
                            : nullptr;
    if (found != nullptr) {
      const std::string path = found;
      return start_batch(path, name + std::string(arguments), calling_)
                 ? error_level_
                 : 1;
    }
  }
  out_.line(kBadCommand);
  return 1;
}

// Shows or switches the echo state, or prints the text. ON and OFF are recognized trimmed and in
// either case, but text is printed with its blanks: ECHO followed by three blanks and HI prints
// two blanks and HI.
int Interpreter::echo(std::string_view arguments) {
  // "ECHO." is an empty line; "ECHO.text" the text.
  if (!arguments.empty() && arguments.front() == '.') {
    out_.line(arguments.substr(1));
    return 0;
  }
  // The one delimiter after ECHO is not part of the text.
  const std::string_view text =
      arguments.empty() ? arguments : arguments.substr(1);
  const std::string word = ascii_upper(trim(text));
  if (word.empty()) {
    out_.line(echo_on_ ? "ECHO is on" : "ECHO is off");
  } else if (word == "OFF") {
    echo_on_ = false;
  } else if (word == "ON") {
    echo_on_ = true;
  } else {
    out_.line(text);
  }
  return 0;
}

// Lists the environment or sets one variable. The first equals sign divides the text, so A=B=C
// gives A the value B=C. Blanks around the name are dropped, those in the value are kept.
int Interpreter::set(std::string_view arguments) {
  const std::string_view text = trim_leading(arguments);
  if (text.empty()) {
    for (const std::string& entry : environment_.entries()) out_.line(entry);
    return 0;
  }
  const size_t equals = text.find('=');
  // Without an equals sign the name comes out empty, so the check below also keeps substr from
  // being reached with npos + 1, which would wrap to 0 and take the whole text as the value.
  const std::string_view name =
      trim(text.substr(0, equals == std::string_view::npos ? 0 : equals));
  if (name.empty()) {
    out_.line(kSyntaxError);
    return 1;
  }
  if (environment_.set(name, text.substr(equals + 1))) return 0;
  out_.line(kOutOfEnvironment);
  return 1;
}

int Interpreter::path(std::string_view arguments) {
  const std::string_view text = trim(arguments);
  if (text.empty()) {
    const std::optional<std::string> value = environment_.get("PATH");
    out_.line(value ? "PATH=" + *value : std::string("No Path"));
    return 0;
  }
  // "PATH ;" clears it.
  const std::string value = text == ";" ? std::string() : ascii_upper(text);
  if (environment_.set("PATH", value)) return 0;
  out_.line(kOutOfEnvironment);
  return 1;
}

// Dropping the batches leaves run_batches nothing to go on with, at whatever depth EXIT was given.
int Interpreter::exit(std::string_view /*arguments*/) {
  exit_ = true;
  batches_.clear();
  return 0;
}

int Interpreter::call(std::string_view arguments) {
  // A batch file named here runs on top of this one, which goes on after.
  calling_ = true;
  // The rest of the line goes through the same steps as a typed one and sets error_level_ itself.
  // The flag must drop again afterwards, or a batch file named later without CALL would be started
  // as a called one.
  execute(arguments);
  calling_ = false;
  return error_level_;
}

int Interpreter::pause(std::string_view /*arguments*/) {
  out_.pause();
  return 0;
}

// The text is ignored, but redirections on the line have already been split off and applied by
// execute.
int Interpreter::remark(std::string_view /*arguments*/) { return 0; }

int Interpreter::dir(std::string_view arguments) {
  return list_directory(rt_.machine.dos(), out_, arguments);
}

// The directory comes without its leading backslash, so one is put in here; at the root it is
// empty and the prompt is just C:\>.
std::string Interpreter::prompt() const {
  dos::Dos& dos = rt_.machine.dos();
  char directory[64] = {};
  // The current drive always has a current directory.
  static_cast<void>(dos.current_directory(0, directory));
  return std::string(1, static_cast<char>('A' + dos.current_drive())) + ":\\" +
         directory + ">";
}

}  // namespace command
